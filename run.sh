#!/usr/bin/env bash
# Installs what is needed, builds, creates the demo database when missing and starts the server.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install.sh
./scripts/build.sh
exec ./scripts/start-demo.sh "$@"
