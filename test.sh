#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: C++ (CTest) and browser (node --test).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install.sh
CMAKE_ARGS="-DPORTAL_WERROR=ON" ./scripts/build.sh
export PORTAL_TEST_TMP=$(mktemp -d /tmp/portal-test.XXXXXX)
trap 'rm -rf "$PORTAL_TEST_TMP"' EXIT
export FIREBIRD_LOCK="$PORTAL_TEST_TMP/fblock"
if [ -x scripts/test-services.sh ]; then
  source scripts/test-services.sh
fi
(cd build && ctest --output-on-failure -j "$(nproc)" --timeout 300)
if compgen -G "tests/e2e/*.test.mjs" >/dev/null; then
  node --test --test-concurrency=4 tests/e2e/
fi
