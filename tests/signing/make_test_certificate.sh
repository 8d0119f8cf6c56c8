#!/usr/bin/env bash
# tests/signing/make_test_certificate.sh FOLDER [NAME [PURPOSE]]
# A throw-away certificate authority NAME (default "Corvane Test CA") and a certificate it issued
# for PURPOSE (codeSigning, the default, or timeStamping), made with openssl into FOLDER: ca.pem
# (the authority's certificate), signer.pem and signer.p12 (the certificate; with its key and the
# authority's certificate) and password.txt (the PKCS#12 file's password, random). The authority's
# key is deleted at once: nothing else is ever signed with it.
set -euo pipefail
folder=$1
name=${2:-Corvane Test CA}
purpose=${3:-codeSigning}
case "$purpose" in
  # A code-signing certificate lives a year, as bought ones do; a timestamp authority much longer.
  codeSigning) usage='extendedKeyUsage=codeSigning' days=365 ;;
  timeStamping) usage='extendedKeyUsage=critical,timeStamping' days=3650 ;;  # RFC 3161 wants it critical
  *) echo "make_test_certificate.sh: no such purpose: $purpose" >&2; exit 2 ;;
esac
rm -rf "$folder"
mkdir -p "$folder"
umask 077
cd "$folder"

openssl req -x509 -newkey rsa:2048 -sha256 -nodes -days 3650 -keyout ca.key -out ca.pem -subj "/CN=$name" \
  -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign' 2>/dev/null
openssl req -newkey rsa:2048 -sha256 -nodes -keyout signer.key -out signer.csr \
  -subj "/CN=$name $purpose" 2>/dev/null
printf '%s\n' 'basicConstraints=critical,CA:FALSE' 'keyUsage=critical,digitalSignature' \
  "$usage" >signer.ext
openssl x509 -req -sha256 -days "$days" -in signer.csr -CA ca.pem -CAkey ca.key -set_serial "0x$(openssl rand -hex 16)" \
  -extfile signer.ext -out signer.pem 2>/dev/null
openssl rand -hex 24 >password.txt
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -passout file:password.txt -out signer.p12
rm -f ca.key signer.key signer.csr signer.ext
echo "made: $folder/ca.pem, signer.p12, password.txt"
