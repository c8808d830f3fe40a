#!/usr/bin/env bash
# Makes the working directory of each portal-server process behind the proxy, holding only
# what is that process's own: settings.ini (a copy of SETTINGS: the secrets, the outside
# services and the [server] lines, the same for every process) and Login.ini (the database).
# Config.ini, sql/ and downloads/ each process makes itself; the shipped files (wwwroot/,
# img/) it finds where it is installed.
#
#   scripts/portal-workdirs.sh --settings SETTINGS --database HOST:PATH --root ROOT
#                              [--owner USER] NAME...
#       makes ROOT/NAME for each NAME (the systemd unit portal@PORT names them by port;
#       mode 700, settings.ini mode 600; owned by USER when given: the user the processes
#       run as) and prints each folder made. A folder that exists already is refused:
#       nothing in it is replaced.
set -euo pipefail

usage() {
    sed -n '8,13p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}
fail() {
    echo "portal-workdirs: $*" >&2
    exit 1
}

settings="" database="" root="" owner="" names=()
while (($#)); do
    case "$1" in
        --settings) settings=${2:?}; shift 2 ;;
        --database) database=${2:?}; shift 2 ;;
        --root) root=${2:?}; shift 2 ;;
        --owner) owner=${2:?}; shift 2 ;;
        -*) usage ;;
        *) names+=("$1"); shift ;;
    esac
done
[ -n "$settings" ] && [ -n "$database" ] && [ -n "$root" ] && ((${#names[@]})) || usage
[ -r "$settings" ] || fail "cannot read $settings"
case "$database" in
    ?*:/*) ;;
    *) fail "$database is not HOST:PATH (several processes need a Firebird server, e.g. 127.0.0.1:/var/lib/firebird/data/portal.fdb)" ;;
esac
for name in "${names[@]}"; do
    [[ "$name" =~ ^[A-Za-z0-9_][A-Za-z0-9._-]*$ ]] || fail "'$name' is not a folder name"
    [ ! -e "$root/$name" ] || fail "$root/$name exists already"
done
[ -z "$owner" ] || id "$owner" >/dev/null 2>&1 || fail "no user $owner"

mkdir -p "$root"
for name in "${names[@]}"; do
    dir=$root/$name
    mkdir -m 700 "$dir"
    install -m 600 "$settings" "$dir/settings.ini"
    printf '[SERVIDOR]\r\nNOME=%s\r\n' "$database" >"$dir/Login.ini"
    chmod 600 "$dir/Login.ini"
    [ -z "$owner" ] || chown -R "$owner:" "$dir"
    echo "$dir"
done
