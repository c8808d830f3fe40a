#!/usr/bin/env bash
# Installs the Debian packages and the npm front-end packages the project needs.
# Idempotent: does nothing slow when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

DEBIAN_PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates openssl
  libboost1.81-dev libboost-context1.81-dev
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils firebird3.0-server
  libcurl4-openssl-dev nlohmann-json3-dev
  libcairo2-dev libpango1.0-dev fonts-liberation fonts-dejavu-core
  libqrencode-dev libpng-dev
  zlib1g-dev libbrotli-dev fonttools python3-brotli
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nodejs chromium zbar-tools poppler-utils
  haproxy systemd
)

missing=()
for p in "${DEBIAN_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Front-end libraries and the browser-test driver, pinned by package-lock.json.
if [ -f package-lock.json ]; then
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
  fi
fi
