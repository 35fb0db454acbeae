#!/bin/sh
# Makes the certificates of the HTTPS test servers in the folder $1:
#   ca.pem              the test CA that the tests trust
#   server.{pem,key}    127.0.0.1 and localhost, issued by the test CA
#   foreign.{pem,key}   127.0.0.1, issued by a CA nobody trusts
#   wronghost.{pem,key} another host name only, issued by the test CA
#   cadir/              the test CA under its hash name (a CA folder)
set -e
cd "$1"
cat > san-local.ext <<'EXT'
subjectAltName=IP:127.0.0.1,DNS:localhost
basicConstraints=CA:FALSE
keyUsage=digitalSignature
extendedKeyUsage=serverAuth
EXT
cat > san-other.ext <<'EXT'
subjectAltName=DNS:other.invalid
basicConstraints=CA:FALSE
keyUsage=digitalSignature
extendedKeyUsage=serverAuth
EXT
newkey="-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
make_ca() {  # name subject
    openssl req -x509 $newkey -keyout "$1.key" -out "$1.pem" -days 3650 -subj "/CN=$2" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
        2>/dev/null
}
issue() {  # name ca extfile
    openssl req $newkey -keyout "$1.key" -out "$1.csr" -subj "/CN=$1" 2>/dev/null
    openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -set_serial "0x$(openssl rand -hex 8)" \
        -days 3650 -extfile "$3" -out "$1.pem" 2>/dev/null
}
make_ca ca "Varnholt Test CA"
make_ca foreign-ca "Unknown Test CA"
issue server ca san-local.ext
issue foreign foreign-ca san-local.ext
issue wronghost ca san-other.ext
mkdir cadir
cp ca.pem cadir/
openssl rehash cadir
