#!/usr/bin/env bash
# Creates a throw-away test CA and a server certificate for 127.0.0.1 / localhost in DIR:
#   ca.pem (trust this one: settings [lookups] ca_file), server.pem, server.key, and
#   haproxy.pem (certificate and key in the one file HAProxy's `crt` wants, mode 600).
# Does nothing when DIR already holds them.
set -euo pipefail
dir=${1:?usage: make-test-cert.sh DIR}
mkdir -p "$dir"
one_pem() {
    [ -s "$dir/haproxy.pem" ] && return 0
    (umask 077 && cat "$dir/server.pem" "$dir/server.key" >"$dir/.haproxy.pem.tmp")
    mv "$dir/.haproxy.pem.tmp" "$dir/haproxy.pem"
}
if [ -s "$dir/ca.pem" ] && [ -s "$dir/server.pem" ] && [ -s "$dir/server.key" ]; then
    one_pem
    exit 0
fi
work=$(mktemp -d "$dir/.tmp.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout ca.key -out ca.pem -days 3650 -subj "/CN=Portal Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout server.key -out server.csr -subj "/CN=localhost" 2>/dev/null
cat > ext.cnf <<'CNF'
subjectAltName=IP:127.0.0.1,DNS:localhost
basicConstraints=CA:FALSE
keyUsage=digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
CNF
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
  -out server.pem -days 825 -extfile ext.cnf 2>/dev/null
# The key and certificate go in first and the CA last: a reader that finds ca.pem finds all.
mv server.key server.pem "$dir/"
one_pem
mv ca.pem "$dir/"
