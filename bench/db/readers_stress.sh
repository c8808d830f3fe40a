#!/usr/bin/env bash
# Runs the readers-and-updaters test many times, several db_tests processes at a time, and counts
# the runs that read a short result (a select that missed a committed row).
#
#   bench/db/readers_stress.sh [RUNS] [AT_ONCE]        (defaults: 1000 runs, 8 at a time)
#
# FILTER picks the tests (default: both read modes of the readers-and-updaters test, each run
# does both); BUILD_DIR the build (build/). Each run is one process with its own temporary
# folder and Firebird lock folder. Prints one line per 100 runs, then the totals: runs, failed
# runs, runs with a short result, selects that gave up (every run of the select met a writer,
# so it failed saying so), and the load average at start and end. Failing runs' output is kept
# in the folder it names.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD_DIR:-$(pwd)/build}
RUNS=${1:-1000}
AT_ONCE=${2:-8}
FILTER=${FILTER:-Concurrency/ReadersAndUpdaters.*}
TESTS=$BUILD/tests/db/db_tests
[ -x "$TESTS" ] || { echo "missing $TESTS: build first" >&2; exit 1; }

WORK=$(mktemp -d /tmp/readers-stress-XXXXXX)
KEPT=$WORK/failed
mkdir -p "$KEPT"
# A copy: a rebuild meanwhile changes nothing of this run.
cp "$TESTS" "$WORK/db_tests"
TESTS=$WORK/db_tests
export TESTS FILTER WORK KEPT

run_one() {
  local i=$1 dir="$WORK/run$1" rc=0
  mkdir -p "$dir"
  PORTAL_TEST_TMP=$dir FIREBIRD_LOCK=$dir/lock "$TESTS" --gtest_filter="$FILTER" \
    --gtest_output="xml:$dir/out.xml" >"$dir/log" 2>&1 || rc=$?
  local short=0 given_up
  grep -q 'short_results' "$dir/log" && short=1
  given_up=$(grep -o 'name="given_up" value="[0-9]*"' "$dir/out.xml" 2>/dev/null |
    awk -F'"' '{s += $4} END {print s + 0}')
  echo "$i $rc $short $given_up" >>"$WORK/results"
  if [ "$rc" != 0 ]; then cp "$dir/log" "$KEPT/run$i.log"; fi
  rm -rf "$dir"
  if [ $((i % 100)) = 0 ]; then
    echo "$(date -u +%H:%M:%S) run $i, load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  fi
}
export -f run_one

start=$(date +%s)
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
seq 1 "$RUNS" | xargs -P "$AT_ONCE" -I{} bash -c 'run_one {}'
load_end=$(cut -d' ' -f1-3 /proc/loadavg)

awk -v secs=$(($(date +%s) - start)) -v l0="$load_start" -v l1="$load_end" \
  -v at_once="$AT_ONCE" -v filter="$FILTER" '
  { runs++; if ($2 != 0) failed++; short += $3; given_up += $4 }
  END {
    printf "%s: %d runs, %d at a time, %d s; failed runs %d, runs with a short result %d, " \
           "selects given up %d; load average %s -> %s\n",
           filter, runs, at_once, secs, failed + 0, short + 0, given_up + 0, l0, l1
  }' "$WORK/results"
if [ -n "$(ls -A "$KEPT")" ]; then
  echo "failed runs' output: $KEPT" >&2
else
  rm -rf "$WORK"
fi
