#!/usr/bin/env bash
# Starts or stops a local Firebird 3 server (TCP, 127.0.0.1:3050) for the tests that
# need a real server. No systemd: the server runs under start-stop-daemon as user firebird.
#
#   scripts/firebird-server.sh start   installs firebird3.0-server when missing, starts the
#                                      server, sets SYSDBA's password to
#                                      $PORTAL_FB_SERVER_PASSWORD (when unset it keeps the one
#                                      the package made at install, random, so that test runs
#                                      sharing the server never change it under each other),
#                                      makes a database folder owned by firebird and prints
#                                      the variables to export (KEY=VALUE lines).
#   scripts/firebird-server.sh stop    stops the server this script started.
#
# The password is written only to /etc/firebird/3.0/SYSDBA.password (root-only), the file
# that the package keeps in step with the security database.
set -euo pipefail

STATE_DIR=${PORTAL_FB_SERVER_STATE:-/tmp/portal-firebird-server}
PIDFILE=$STATE_DIR/firebird.pid
PASSWORD_FILE=/etc/firebird/3.0/SYSDBA.password

log() { echo "firebird-server: $*" >&2; }

current_password() {
    sed -n 's/^ISC_PASSWORD=//p' "$PASSWORD_FILE" | tr -d '"'
}

running() {
    # The pid must still be a Firebird server (a stale file may name a reused pid).
    [ -f "$PIDFILE" ] && [ "$(cat "/proc/$(cat "$PIDFILE")/comm" 2>/dev/null)" = firebird ]
}

wait_for_port() {
    for _ in $(seq 1 100); do
        if (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; then return 0; fi
        sleep 0.1
    done
    log "server did not open port 3050"
    return 1
}

start() {
    if ! dpkg-query -W -f='${Status}' firebird3.0-server 2>/dev/null | grep -q 'install ok installed'; then
        log "installing firebird3.0-server"
        export DEBIAN_FRONTEND=noninteractive
        apt-get install -y -qq --no-install-recommends firebird3.0-server >/dev/null ||
            { apt-get update -qq && apt-get install -y -qq --no-install-recommends firebird3.0-server >/dev/null; }
    fi
    mkdir -p "$STATE_DIR/lock"
    chown firebird:firebird "$STATE_DIR/lock"
    if running; then
        :
    elif (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; then
        # The package's own service (or another run's server): use it, never stop it.
        log "using the Firebird server already listening on 3050"
    else
        env -u FIREBIRD_LOCK FIREBIRD_LOCK="$STATE_DIR/lock" \
            start-stop-daemon --start --background --make-pidfile --pidfile "$PIDFILE" \
            --chuid firebird --exec "$(command -v firebird)"
        wait_for_port
        touch "$STATE_DIR/started-here"
    fi

    local data_dir=${PORTAL_FB_SERVER_DIR:-$STATE_DIR/data}
    mkdir -p "$data_dir"
    chown firebird:firebird "$data_dir"
    # Each folder above it must let the server's user through.
    local d
    d=$(dirname "$data_dir")
    while [ "$d" != "/" ]; do
        chmod o+x "$d" 2>/dev/null || true
        d=$(dirname "$d")
    done

    local old_password new_password
    old_password=$(current_password)
    new_password=${PORTAL_FB_SERVER_PASSWORD:-$old_password}
    if [ -z "$new_password" ]; then
        new_password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
    fi
    if [ "$new_password" != "$old_password" ]; then
        local setup_db="$data_dir/password-setup.fdb"
        rm -f "$setup_db"
        isql-fb -q -b -user SYSDBA -password "$old_password" >/dev/null <<SQL
create database 'localhost:$setup_db';
alter user sysdba password '$new_password';
commit;
drop database;
SQL
        sed -i "s/^ISC_PASSWORD=.*/ISC_PASSWORD=\"$new_password\"/" "$PASSWORD_FILE"
    fi
    echo "PORTAL_FB_SERVER_HOST=127.0.0.1"
    echo "PORTAL_FB_SERVER_PORT=3050"
    echo "PORTAL_FB_SERVER_PASSWORD=$new_password"
    echo "PORTAL_FB_SERVER_DIR=$data_dir"
}

stop() {
    if running && [ -f "$STATE_DIR/started-here" ]; then
        start-stop-daemon --stop --pidfile "$PIDFILE" --signal TERM --retry 10 >/dev/null || true
    fi
    rm -f "$PIDFILE" "$STATE_DIR/started-here"
}

case "${1:-}" in
    start) start ;;
    stop) stop ;;
    *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
