#!/usr/bin/env bash
# Prepares the demo and starts the portal:
#   1. the demo database var/demo.fdb, created when missing (PORTAL_DEMO_DB names another
#      file, PORTAL_DEMO_CUSTOMERS sets its size);
#   2. Login.ini in the working directory pointing at it, only when the file is missing
#      or its [SERVIDOR] NOME is blank (an administrator's own setting is kept);
#      PORTAL_LOGIN_INI names another file;
#   3. the test doubles of the outside services;
#   4. the server, which takes over this process.
# PORTAL_DEMO_SETUP_ONLY=1 stops after step 2.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-build}
DEMO_DB=${PORTAL_DEMO_DB:-$ROOT/var/demo.fdb}

# --- 1. demo database -------------------------------------------------------------
if [ ! -f "$DEMO_DB" ]; then
  mkdir -p "$(dirname "$DEMO_DB")"
  args=()
  [ -n "${PORTAL_DEMO_CUSTOMERS:-}" ] && args+=(--customers "$PORTAL_DEMO_CUSTOMERS")
  "$BUILD_DIR/db/portal-demo-db" "${args[@]}" "$DEMO_DB" >/dev/null
fi

# --- 2. Login.ini -----------------------------------------------------------------
# Sets [SERVIDOR] NOME=<path> when the key is missing or blank; leaves any other value.
set_login_ini() {
  local file=${PORTAL_LOGIN_INI:-Login.ini} path=$1 tmp
  tmp=$(mktemp "$file.XXXXXX")
  if [ -f "$file" ]; then
    awk -v path="$path" '
      function trim(s) { sub(/\r$/, "", s); gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
      function add_key() { if (in_sec && !has_key) { print "NOME=" path; has_key = 1 } }
      {
        line = trim($0)
        if (line ~ /^\[.*\]$/) {
          add_key()
          in_sec = (toupper(line) == "[SERVIDOR]")
          if (in_sec) seen_sec = 1
          print; next
        }
        if (in_sec && toupper(line) ~ /^NOME[ \t]*=/) {
          has_key = 1
          value = line; sub(/^[^=]*=/, "", value)
          if (trim(value) == "") { print "NOME=" path; next }
        }
        print
      }
      END {
        add_key()
        if (!seen_sec) { print "[SERVIDOR]"; print "NOME=" path }
      }' "$file" >"$tmp"
  else
    printf '[SERVIDOR]\nNOME=%s\n' "$path" >"$tmp"
  fi
  chmod 644 "$tmp"
  mv "$tmp" "$file"
}
set_login_ini "$DEMO_DB"
echo "demo database ready: $DEMO_DB"
[ "${PORTAL_DEMO_SETUP_ONLY:-}" = 1 ] && exit 0

# --- 3. test doubles of the outside services ---------------------------------------
# The payment API with its home page, the company registry and the postal codes on loopback;
# settings.ini is pointed at them. PORTAL_DEMO_NO_DOUBLES=1 keeps settings.ini as it is.
if [ "${PORTAL_DEMO_NO_DOUBLES:-}" != 1 ]; then
  scripts/start-doubles.sh start
  # The doubles end with the server.
  trap 'scripts/start-doubles.sh stop >/dev/null 2>&1 || true' EXIT
fi

# --- 4. server --------------------------------------------------------------------
if [ -x "$BUILD_DIR/server/portal-server" ]; then
  "$BUILD_DIR/server/portal-server" "$@"
fi
