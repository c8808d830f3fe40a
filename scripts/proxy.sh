#!/usr/bin/env bash
# The TLS reverse proxy (HAProxy, installed by scripts/install.sh) in front of portal-server
# processes.
#
#   scripts/proxy.sh config --listen ADDR:PORT --cert PEM --backend HOST:PORT [--backend ...]
#                           [--stats-socket PATH]
#       prints the configuration of deploy/haproxy/portal.cfg.in for these processes
#       (PEM: certificate chain and private key in one file; the administration socket
#       defaults to Debian's /run/haproxy/admin.sock). Install it as
#       /etc/haproxy/haproxy.cfg for the system's service, or run it with `run`.
#   scripts/proxy.sh run CONFIG
#       checks the configuration and runs HAProxy with it in the foreground.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    sed -n '5,12p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

config() {
    local listen="" cert="" servers="" n=0 stats_socket=/run/haproxy/admin.sock
    while (($#)); do
        case "$1" in
            --listen) listen=${2:?}; shift 2 ;;
            --cert) cert=${2:?}; shift 2 ;;
            --stats-socket) stats_socket=${2:?}; shift 2 ;;
            --backend)
                n=$((n + 1))
                servers+="    server p$n ${2:?} cookie p$n"$'\n'
                shift 2 ;;
            *) usage ;;
        esac
    done
    [ -n "$listen" ] && [ -n "$cert" ] && ((n > 0)) || usage
    local line
    while IFS= read -r line; do
        case "$line" in
            @SERVERS@) printf '%s' "$servers" ;;
            *)
                line=${line//@LISTEN@/$listen}
                line=${line//@STATS_SOCKET@/$stats_socket}
                printf '%s\n' "${line//@CERT@/$cert}" ;;
        esac
    done <deploy/haproxy/portal.cfg.in
}

run() {
    local cfg=${1:?}
    command -v haproxy >/dev/null || { echo "proxy: haproxy is not installed (scripts/install.sh)" >&2; exit 1; }
    haproxy -c -q -f "$cfg"
    exec haproxy -db -f "$cfg"
}

case "${1:-}" in
    config) shift; config "$@" ;;
    run) shift; run "$@" ;;
    *) usage ;;
esac
