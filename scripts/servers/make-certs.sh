#!/usr/bin/env bash
# usage: make-certs.sh DIR -> DIR/{ca,server,client,other-ca}.{crt,key}
# The server certificate is valid for localhost, 127.0.0.1 and ::1; the client certificate's CN is "certuser"
# (override with CLIENT_CN). other-ca.crt is an unrelated CA for "wrong CA" tests.
set -euo pipefail
d=$1; mkdir -p "$d"; cd "$d"
sub() { openssl req -new -newkey rsa:2048 -nodes -keyout "$1.key" -subj "/CN=$2" -out "$1.csr" 2>/dev/null; }
ca() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -keyout "$1.key" -out "$1.crt" -subj "/CN=$2" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
ca ca "Korvanta Test CA" & ca other-ca "Untrusted CA" & sub server localhost & sub client "${CLIENT_CN:-certuser}" &
wait
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' >server.ext
openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 3650 -extfile server.ext -out server.crt 2>/dev/null
printf 'extendedKeyUsage=clientAuth\nbasicConstraints=CA:FALSE\n' >client.ext
openssl x509 -req -in client.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 3650 -extfile client.ext -out client.crt 2>/dev/null
rm -f ./*.csr ./*.ext ./*.srl
chmod 600 ./*.key
chmod 644 ./*.crt
openssl verify -CAfile ca.crt server.crt client.crt >/dev/null
