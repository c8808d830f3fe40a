#!/usr/bin/env bash
# Where a running process's threads wait: records the scheduler's switches and wake-ups of its
# threads for a few seconds (perf, with call graphs), then prints the time they spent blocked
# and queued for a processor, per thread name and per stack (offcpu.py).
#
#   bench/load/offcpu.sh PID [SECONDS] [OUT_DIR]      (default 3 s; OUT_DIR keeps the data)
#
# Meant to run beside bench/load/run.sh in its steady window (`pgrep -n portal-server`). Needs
# perf and the right to trace (root, or kernel.perf_event_paranoid <= -1).
set -euo pipefail
PID=${1:?PID}
SECS=${2:-3}
OUT=${3:-$(mktemp -d /tmp/offcpu-XXXXXX)}
mkdir -p "$OUT"
ls "/proc/$PID/task" >"$OUT/tids"
perf record -q -p "$PID" -o "$OUT/stacks.data" --call-graph dwarf,16384 \
  -e sched:sched_switch -- sleep "$SECS" 2>"$OUT/stacks.log" &
perf record -q -a -o "$OUT/times.data" -e sched:sched_switch -e sched:sched_wakeup \
  -- sleep "$SECS" 2>"$OUT/times.log"
wait
ls "/proc/$PID/task" >>"$OUT/tids" 2>/dev/null || true
perf script -i "$OUT/times.data" 2>/dev/null >"$OUT/times.txt"
perf script -i "$OUT/stacks.data" 2>/dev/null >"$OUT/stacks.txt"
python3 "$(dirname "$0")/offcpu.py" "$OUT/times.txt" "$OUT/stacks.txt" "$OUT/tids" "${FRAMES:-8}"
echo "data kept in $OUT" >&2
