#!/usr/bin/env bash
# Starts the test doubles of the outside services on loopback for the demo and points
# the settings file at them:
#   payment API + home page (http), company registry and postal codes (https, test CA).
#   scripts/start-doubles.sh [start|stop]
# Ports: PORTAL_PAYMENT_PORT, PORTAL_CNPJ_PORT, PORTAL_CEP_PORT (default 0: any free one).
# State, logs and the test CA go to var/doubles (PORTAL_DOUBLES_DIR). The settings file is
# PORTAL_SETTINGS_FILE or settings.ini in the working directory; only the addresses and
# the CA file are written, other keys are kept.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
DIR=${PORTAL_DOUBLES_DIR:-$ROOT/var/doubles}
SETTINGS=${PORTAL_SETTINGS_FILE:-$ROOT/settings.ini}
NAMES=(payment-api cnpj cep)

stop_all() {
  for name in "${NAMES[@]}"; do
    local pidfile="$DIR/$name.pid"
    if [ -f "$pidfile" ]; then
      local pid
      pid=$(cat "$pidfile")
      kill "$pid" 2>/dev/null || true
      rm -f "$pidfile"
    fi
  done
}

# start NAME SCRIPT ARGS... : runs the double in the background, waits for its port line.
start_one() {
  local name=$1 out="$DIR/$1.out"
  shift
  : >"$out"
  setsid node "$@" >"$out" 2>"$DIR/$name.log" </dev/null &
  echo $! >"$DIR/$name.pid"
  for _ in $(seq 1 150); do
    if grep -q 'listening on' "$out" 2>/dev/null; then
      grep -m1 -o '[0-9]*$' "$out"
      return 0
    fi
    kill -0 "$(cat "$DIR/$name.pid")" 2>/dev/null || break
    sleep 0.1
  done
  echo "start-doubles: $name did not start; see $DIR/$name.log" >&2
  return 1
}

setting() {  # current value of a settings key, or the given default
  node tools/ini.mjs get "$SETTINGS" "$1" "$2" 2>/dev/null || echo "$3"
}

case "${1:-start}" in
  stop)
    stop_all
    exit 0
    ;;
  start) ;;
  *)
    echo "usage: $0 [start|stop]" >&2
    exit 2
    ;;
esac

mkdir -p "$DIR"
stop_all
tools/make-test-cert.sh "$DIR/tls"

# The double accepts the credentials the portal will send (environment, file, default).
PORTAL_PAYMENT_USER=${PORTAL_PAYMENT_USER:-$(setting payment_api user quorbelt)}
PORTAL_PAYMENT_PASSWORD=${PORTAL_PAYMENT_PASSWORD:-$(setting payment_api password 'k@ru&p@lo7-e=3')}
export PORTAL_PAYMENT_USER PORTAL_PAYMENT_PASSWORD
pay_port=$(start_one payment-api tools/payment-api-double.mjs --port "${PORTAL_PAYMENT_PORT:-0}")
cnpj_port=$(start_one cnpj tools/lookup-double.mjs --service cnpj --tls-dir "$DIR/tls" --port "${PORTAL_CNPJ_PORT:-0}")
cep_port=$(start_one cep tools/lookup-double.mjs --service cep --tls-dir "$DIR/tls" --port "${PORTAL_CEP_PORT:-0}")

node tools/ini.mjs set "$SETTINGS" \
  payment_api home_page "http://127.0.0.1:$pay_port/" \
  payment_api fallback_host 127.0.0.1 \
  lookups cnpj_url "https://127.0.0.1:$cnpj_port" \
  lookups cep_url "https://127.0.0.1:$cep_port" \
  lookups ca_file "$DIR/tls/ca.pem"

echo "payment API double: http://127.0.0.1:$pay_port/ (control: /_control/log)"
echo "company registry double: https://127.0.0.1:$cnpj_port/v1/cnpj/11222333000181"
echo "postal code double: https://127.0.0.1:$cep_port/ws/01001000/json/"
echo "settings written to $SETTINGS (stop the doubles with: $0 stop)"
