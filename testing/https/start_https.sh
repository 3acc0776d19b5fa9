#!/usr/bin/env bash
# Starts the loopback HTTPS servers of the web tests: start_https.sh DIR.
# Makes a test CA and a server certificate for 127.0.0.1 and localhost with
# Debian's openssl (and a second, untrusted CA with its own server
# certificate), puts a page beside them and starts https_server.py in the
# background. Waits until it writes its ports; stop_https.sh DIR ends it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(realpath -m "$1")"
if [ -f "$out/pid" ]; then kill "$(cat "$out/pid")" 2>/dev/null || true; fi
rm -rf "$out"
mkdir -p "$out/pages"
cd "$out"

make_ca() {  # name
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quavel test $1" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$1.key" -out "$1.crt" 2>/dev/null
}
make_server() {  # ca name
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$2.key" -out "$2.csr" 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' >"$2.ext"
  openssl x509 -req -in "$2.csr" -CA "$1.crt" -CAkey "$1.key" -CAcreateserial -days 2 -extfile "$2.ext" \
    -out "$2.crt" 2>/dev/null
  cat "$2.crt" "$2.key" >"$2.pem"
}
make_ca ca
make_ca stranger
make_server ca trusted
make_server stranger untrusted
openssl x509 -in ca.crt -outform DER -out ca.der

printf '<html><head><title>Secure page</title><script>track()</script></head><body><h1>Over TLS</h1><p>Read through the system&#39;s HTTPS client &amp; its certificate store.</p></body></html>\n' \
  >pages/secure.html

/usr/bin/python3 "$here/https_server.py" "$out" >server.log 2>&1 &
echo $! >pid
for _ in $(seq 1 300); do
  [ -f ports ] && exit 0
  kill -0 "$(cat pid)" 2>/dev/null || { cat server.log; exit 1; }
  sleep 0.1
done
echo "the HTTPS server did not start" >&2
exit 1
