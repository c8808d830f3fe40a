#!/usr/bin/env bash
# Checks the portal's bounds from outside, each on a fresh server and demo database:
#
#   bench/limits/run.sh flood     # 20 000 cookieless GET / in 5 s while a signed-in user clicks
#   bench/limits/run.sh dialogs   # 1 000 sessions left in a modal popup: the server's threads
#   bench/limits/run.sh memory    # 2 000 sessions sign in, navigate, end; resident after expiry
#   bench/limits/run.sh inputs    # 250 visitors send 250 KiB into each sign-in input; ANA signs in
#   bench/limits/run.sh slots     # one address holds 300 visitors with open pages (caps 300/50)
#   bench/limits/run.sh pages     # 1 015 pages on one session, server at 1 024 descriptors
#   bench/limits/run.sh honest    # an office of 50 behind one address, 8 tabs, a reconnect
#   bench/limits/run.sh queue     # pages that never read ask for the whole page again and again
#   bench/limits/run.sh inflate   # compressed events that inflate to 250 KiB each
#   bench/limits/run.sh all
#
# REQUESTS, SECONDS_, CONNECTIONS, ADDRESSES (flood: one loopback address per connection up to
# ADDRESSES, from 127.0.0.2), DIALOGS (dialogs), SESSIONS, THREADS, LATER (memory), VISITORS,
# KIB (inputs), PAGE_SESSIONS, PAGES (pages), USERS (honest), QUEUE_PAGES, HELLOS (queue),
# INFLATE_CONNECTIONS, EVENT_KIB, RATE (inflate) change the figures; SERVER_ENV="NAME=VALUE ..."
# adds to the memory and queue checks' server environment; KEEP=DIR keeps the servers' logs. Builds nothing: uses build/
# (BUILD_DIR; SERVER_BUILD_DIR takes the server from another build).
# Loopback only.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
BUILD=${BUILD_DIR:-$ROOT/build}
SERVER_BUILD=${SERVER_BUILD_DIR:-$BUILD}  # another build's server (a before/after comparison)
for exe in "$SERVER_BUILD/server/portal-server" "$SERVER_BUILD/db/portal-demo-db" "$BUILD/bench/limits/limits_driver"; do
  [ -x "$exe" ] || { echo "missing $exe: build first (scripts/build.sh)" >&2; exit 1; }
done
ulimit -n "$(ulimit -Hn)"

WORK=$(mktemp -d /tmp/portal-bench-limits-XXXXXX)
SERVER_PID=
stop_server() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  SERVER_PID=
}
cleanup() {
  stop_server
  if [ -n "${KEEP:-}" ]; then mkdir -p "$KEEP"; cp "$WORK"/*.log "$KEEP"/ 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
export FIREBIRD_LOCK=$WORK/fblock
mkdir -p "$WORK/portal"
ln -s "$ROOT/wwwroot" "$WORK/portal/wwwroot"
"$SERVER_BUILD/db/portal-demo-db" "$WORK/portal/demo.fdb" >/dev/null
printf '[SERVIDOR]\r\nNOME=%s\r\n' "$WORK/portal/demo.fdb" >"$WORK/portal/Login.ini"

# Starts the server with the environment given as arguments (NAME=VALUE ...); sets PORT.
start_server() {
  local log=$WORK/$1.log
  shift
  # shellcheck disable=SC2086  # SERVER_PREFIX: a command and its words (prlimit ...)
  (cd "$WORK/portal" && exec env "$@" ${SERVER_PREFIX:-} "$SERVER_BUILD/server/portal-server" --port 0 --workdir "$WORK/portal" \
    </dev/null >"$log" 2>&1) &
  SERVER_PID=$!
  PORT=
  for _ in $(seq 1 600); do
    PORT=$(sed -n 's/.*listening on port \([0-9][0-9]*\).*/\1/p' "$log" | head -1)
    [ -n "$PORT" ] && break
    kill -0 "$SERVER_PID" 2>/dev/null || { echo "server ended: $(tail -5 "$log")" >&2; exit 1; }
    sleep 0.1
  done
  [ -n "$PORT" ] || { echo "server did not start" >&2; exit 1; }
  echo "== $(basename "$log" .log): server pid $SERVER_PID on port $PORT; $*" >&2
}

driver() { "$BUILD/bench/limits/limits_driver" "$@" --port "$PORT" --server-pid "$SERVER_PID"; }

run_flood() {
  start_server flood
  driver flood --requests "${REQUESTS:-20000}" --seconds "${SECONDS_:-5}" \
    --connections "${CONNECTIONS:-64}" --addresses "${ADDRESSES:-1}"
  echo "sessions in the server at the end: $(grep -o 'Active sessions: [0-9]*' "$WORK/flood.log" | tail -1)"
  stop_server
}

run_dialogs() {
  # A short guess-delay step: the dialogs' sign-ins all come from one address.
  start_server dialogs PORTAL_LOGIN_DELAY_MS=1
  driver dialogs --sessions "${DIALOGS:-1000}"
  stop_server
}

run_memory() {
  # shellcheck disable=SC2086  # SERVER_ENV: NAME=VALUE words
  start_server memory PORTAL_SESSION_IDLE_TIMEOUT=5 PORTAL_VISITOR_IDLE_TIMEOUT=5 \
    PORTAL_ATTACHMENT_IDLE_LIFETIME=5 ${SERVER_ENV:-}
  driver cycle --sessions "${SESSIONS:-2000}" --threads "${THREADS:-8}" --wait 60 \
    --later "${LATER:-40}" --log "$WORK/memory.log"
  stop_server
}

run_inputs() {
  start_server inputs
  driver inputs --visitors "${VISITORS:-250}" --kib "${KIB:-250}" --threads "${THREADS:-8}"
  stop_server
}

run_slots() {
  start_server slots PORTAL_MAX_VISITOR_SESSIONS=300 PORTAL_MAX_VISITOR_SESSIONS_PER_ADDRESS=50
  driver slots --visitors "${VISITORS:-300}"
  stop_server
}

run_pages() {
  SERVER_PREFIX="prlimit --nofile=1024:1024" start_server pages
  driver pages --sessions "${PAGE_SESSIONS:-1}" --pages "${PAGES:-1015}"
  stop_server
}

run_honest() {
  start_server honest
  driver honest --users "${USERS:-50}"
  stop_server
}

run_queue() {
  # shellcheck disable=SC2086  # SERVER_ENV: NAME=VALUE words
  start_server queue ${SERVER_ENV:-}
  driver queue --pages "${QUEUE_PAGES:-6}" --hellos "${HELLOS:-250}"
  stop_server
}

run_inflate() {
  start_server inflate
  driver inflate --connections "${INFLATE_CONNECTIONS:-3}" --event-kib "${EVENT_KIB:-250}" --rate "${RATE:-100}"
  stop_server
}

case "${1:-}" in
  flood) run_flood ;;
  dialogs) run_dialogs ;;
  memory) run_memory ;;
  inputs) run_inputs ;;
  slots) run_slots ;;
  pages) run_pages ;;
  honest) run_honest ;;
  queue) run_queue ;;
  inflate) run_inflate ;;
  all) run_flood; run_dialogs; run_memory; run_inputs; run_slots; run_pages; run_honest; run_queue; run_inflate ;;
  *) sed -n "2,$(grep -n '^# Loopback only' "$0" | cut -d: -f1)p" "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
esac
