#!/usr/bin/env bash
# Runs one load scenario against the portal and against the bare WebSocket floor, with the same
# driver, and prints one markdown table row (with the header when HEADER=1).
#
#   bench/load/run.sh SCENARIO
#
# SCENARIO   sessions  sign-ins/s  events/s each  steady window
#   500         500        50          1            30 s
#   2000       2000       100          0.5          40 s
#   5000       5000        50          0.2          60 s
#   10000     10000       170          0.2          60 s   (the burst of 170 sign-ins/s)
#   burst340  10000       340          0.2          60 s
#   custom     from SESSIONS, SIGN_IN_RATE, EVENT_RATE, STEADY
# Any scenario's figures can be overridden with those variables; THREADS sets the driver's I/O
# threads (4), CUSTOMERS the demo database's size (its default), NO_FLOOR=1 skips the floor,
# KEEP=DIR keeps the JSON results and the server's log there. MAX_SERVER_RSS_MB (8000) stops a
# server that grows beyond it, so a collapsing server cannot take a shared machine's memory.
# LOAD_DEFLATE=1 makes the driver's sessions offer permessage-deflate as browsers do;
# LOAD_EDITS=1 makes them take updates as edits and keep the last render of their 3 most recent
# forms, as the page script does (without it they take whole pages).
# CLIENT_ADDRESSES (100) spreads the sessions over that many loopback addresses, 127.1.0.1 on,
# as users come from many addresses (1: all from 127.0.0.1).
# BESIDE="--cpu 2" runs `stress-ng --cpu 2` (any stress-ng options) for the whole of both runs,
# the portal's and the floor's: processors taken by other work (stress-ng is installed when
# missing). OFFCPU=SECONDS records where the server's threads wait for that long in the middle
# of the steady window (bench/load/offcpu.sh; the report goes to standard error and, with KEEP,
# to offcpu.txt).
#
# Builds nothing: uses build/ (BUILD_DIR). Everything runs on loopback, in a fresh temporary
# folder with its own demo database, and is stopped at the end. Each session holds a socket in
# the driver and one in the server: each process's open-file limit must exceed the sessions
# plus a few hundred (this script raises the soft limit to the hard one, `ulimit -Hn`).
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
BUILD=${BUILD_DIR:-$ROOT/build}
SCENARIO=${1:-}

case "$SCENARIO" in
  500)      d=(500 50 1 30) ;;
  2000)     d=(2000 100 0.5 40) ;;
  5000)     d=(5000 50 0.2 60) ;;
  10000|burst170) d=(10000 170 0.2 60) ;;
  burst340) d=(10000 340 0.2 60) ;;
  custom)   d=(500 50 1 30) ;;
  *) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
esac
SESSIONS=${SESSIONS:-${d[0]}}
SIGN_IN_RATE=${SIGN_IN_RATE:-${d[1]}}
EVENT_RATE=${EVENT_RATE:-${d[2]}}
STEADY=${STEADY:-${d[3]}}
THREADS=${THREADS:-4}
CLIENT_ADDRESSES=${CLIENT_ADDRESSES:-100}

for exe in server/portal-server db/portal-demo-db bench/load/load_driver bench/load/ws_floor; do
  [ -x "$BUILD/$exe" ] || { echo "missing $BUILD/$exe: build first (scripts/build.sh)" >&2; exit 1; }
done
ulimit -n "$(ulimit -Hn)"
if [ "$(ulimit -n)" -lt $((SESSIONS + 500)) ]; then
  echo "open-file limit $(ulimit -n) is too low for $SESSIONS sessions" >&2
  exit 1
fi

if [ -n "${BESIDE:-}" ] && ! command -v stress-ng >/dev/null; then
  echo "installing stress-ng" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends stress-ng >/dev/null ||
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -qq --no-install-recommends stress-ng >/dev/null; }
fi

WORK=$(mktemp -d /tmp/portal-bench-load-XXXXXX)
SERVER_PID=
BESIDE_PID=
cleanup() {
  if [ -n "$SERVER_PID" ]; then stop_server; fi
  if [ -n "$BESIDE_PID" ]; then kill "$BESIDE_PID" 2>/dev/null || true; wait "$BESIDE_PID" 2>/dev/null || true; fi
  if [ -n "${KEEP:-}" ]; then mkdir -p "$KEEP"; cp "$WORK"/*.json "$WORK"/*.log "$WORK"/*.txt "$KEEP"/ 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# Waits for "listening on port N" in a log; prints N.
wait_port() {
  local log=$1 pid=$2
  for _ in $(seq 1 600); do
    local port
    port=$(sed -n 's/.*listening on port \([0-9][0-9]*\).*/\1/p' "$log" | head -1)
    if [ -n "$port" ]; then echo "$port"; return 0; fi
    kill -0 "$pid" 2>/dev/null || { echo "server ended: $(tail -5 "$log")" >&2; return 1; }
    sleep 0.1
  done
  echo "server did not start: $(tail -5 "$log")" >&2
  return 1
}

# Kills the server when its resident set passes MAX_SERVER_RSS_MB; leaves a note in $WORK.
WATCH_PID=
watch_memory() {
  local pid=$1 cap_kb=$(( ${MAX_SERVER_RSS_MB:-8000} * 1024 )) rss
  while kill -0 "$pid" 2>/dev/null; do
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    if [ "${rss:-0}" -gt "$cap_kb" ]; then
      echo "server $pid passed MAX_SERVER_RSS_MB (resident $((rss / 1024)) MB): killed" | tee -a "$WORK/notes" >&2
      kill -KILL "$pid"
      return
    fi
    sleep 0.5
  done
}

start_watch() {
  watch_memory "$SERVER_PID" &
  WATCH_PID=$!
}

stop_server() {
  kill "$SERVER_PID" 2>/dev/null || true
  wait "$SERVER_PID" 2>/dev/null || true
  SERVER_PID=
  if [ -n "$WATCH_PID" ]; then kill "$WATCH_PID" 2>/dev/null || true; wait "$WATCH_PID" 2>/dev/null || true; fi
  WATCH_PID=
}

drive() {
  "$BUILD/bench/load/load_driver" run --port "$1" --server-pid "$SERVER_PID" \
    --sessions "$SESSIONS" --sign-in-rate "$SIGN_IN_RATE" --event-rate "$EVENT_RATE" \
    --steady "$STEADY" --threads "$THREADS" --client-addresses "$CLIENT_ADDRESSES" \
    --out "$2" "${@:3}" >/dev/null
}

# Off-CPU record of the portal in the middle of its steady window: the sign-in ramp, the grace
# for the last sign-ins (about 2 s here) and half the window after it.
OFFCPU_PID=
start_offcpu() {
  [ -n "${OFFCPU:-}" ] || return 0
  local at
  at=$(awk -v s="$SESSIONS" -v r="$SIGN_IN_RATE" -v w="$STEADY" -v d="$OFFCPU" \
    'BEGIN { x = s / r + 4 + w / 2 - d / 2; print (x > 0 ? x : 0) }')
  (sleep "$at" && "$ROOT/bench/load/offcpu.sh" "$SERVER_PID" "$OFFCPU" "$WORK/offcpu" \
    >"$WORK/offcpu.txt" 2>/dev/null; cat "$WORK/offcpu.txt" >&2) &
  OFFCPU_PID=$!
}

if [ -n "${BESIDE:-}" ]; then
  # shellcheck disable=SC2086  # stress-ng's options, as words
  stress-ng $BESIDE --quiet </dev/null >"$WORK/stress-ng.log" 2>&1 &
  BESIDE_PID=$!
  echo "stress-ng $BESIDE beside the servers (pid $BESIDE_PID)" >&2
fi

# --- the portal, on a fresh demo database in its own working folder ------------------------
export FIREBIRD_LOCK=$WORK/fblock
mkdir -p "$WORK/portal"
ln -s "$ROOT/wwwroot" "$WORK/portal/wwwroot"
demo_args=()
[ -n "${CUSTOMERS:-}" ] && demo_args+=(--customers "$CUSTOMERS")
"$BUILD/db/portal-demo-db" "${demo_args[@]}" "$WORK/portal/demo.fdb" >/dev/null
printf '[SERVIDOR]\r\nNOME=%s\r\n' "$WORK/portal/demo.fdb" >"$WORK/portal/Login.ini"
(cd "$WORK/portal" && exec "$BUILD/server/portal-server" --port 0 --workdir "$WORK/portal" \
  </dev/null >"$WORK/portal.log" 2>&1) &
SERVER_PID=$!
PORT=$(wait_port "$WORK/portal.log" "$SERVER_PID")
start_watch
echo "portal on port $PORT (pid $SERVER_PID): $SESSIONS sessions, $SIGN_IN_RATE sign-ins/s," \
  "$EVENT_RATE events/s each, $STEADY s; load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
start_offcpu
drive "$PORT" "$WORK/portal.json"
if [ -n "$OFFCPU_PID" ]; then wait "$OFFCPU_PID" || true; fi
stop_server

# --- the floor: the same driver against a bare WebSocket server with the portal's reply sizes
echo "portal done; load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
if [ "${NO_FLOOR:-}" != 1 ]; then
  # shellcheck disable=SC2046  # the options are words without blanks
  "$BUILD/bench/load/ws_floor" $("$BUILD/bench/load/load_driver" floor-args "$WORK/portal.json") \
    </dev/null >"$WORK/floor.log" 2>&1 &
  SERVER_PID=$!
  PORT=$(wait_port "$WORK/floor.log" "$SERVER_PID")
  start_watch
  echo "floor on port $PORT (pid $SERVER_PID)" >&2
  drive "$PORT" "$WORK/floor.json" --floor
  stop_server
else
  cp "$WORK/portal.json" "$WORK/floor.json"
fi

header=()
[ "${HEADER:-}" = 1 ] && header=(--header)
"$BUILD/bench/load/load_driver" row "${header[@]}" "$WORK/portal.json" "$WORK/floor.json"
if [ -f "$WORK/notes" ]; then sed 's/^/note: /' "$WORK/notes"; fi
