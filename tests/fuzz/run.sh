#!/usr/bin/env bash
# Builds the WebSocket message fuzzer with clang (libFuzzer + AddressSanitizer) and runs it.
#   tests/fuzz/run.sh [seconds=60]
set -euo pipefail
cd "$(dirname "$0")/../.."
command -v clang++ >/dev/null || { echo "clang++ is not installed: skipped"; exit 0; }
out=${BUILD_DIR:-build}/fuzz
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I. \
  tests/fuzz/ws_message_fuzz.cpp platform/web/page/protocol.cpp -o "$out/ws_message_fuzz"
cp tests/fuzz/corpus/* "$out/corpus/" 2>/dev/null || true
"$out/ws_message_fuzz" -max_total_time="${1:-60}" -max_len=4096 "$out/corpus"
