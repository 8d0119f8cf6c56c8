#!/usr/bin/env bash
# package/sign.sh --pkcs12 FILE (--password-file FILE | --password-env NAME)
#                 (--timestamp URL | --no-timestamp) [--description TEXT] [--url URL]
#                 [--osslsigncode PROGRAM] IN OUT
# Authenticode-signs a DLL or a package with osslsigncode, SHA-256, and a timestamp from the given
# RFC 3161 server. A signature without a timestamp stops being valid when the certificate expires,
# so going without one has to be asked for. The description and the URL go into the signature
# (osslsigncode -n and -i): Windows names a signed package by its description in the elevation
# prompt, which otherwise shows the package's temporary file name. The password never stands on a
# command line, where every user of the machine can read it: osslsigncode reads it from a file,
# and one held in an environment variable is first written to a file only this user can read,
# removed when the script ends.
set -euo pipefail

usage() {
  echo "usage: sign.sh --pkcs12 FILE (--password-file FILE | --password-env NAME)" \
       "(--timestamp URL | --no-timestamp) [--description TEXT] [--url URL] IN OUT" >&2
  exit 2
}

pkcs12='' passwordFile='' passwordEnv='' timestampUrl='' noTimestamp='' description='' url=''
osslsigncode=osslsigncode
while [ $# -gt 2 ]; do
  if [ "$1" = --no-timestamp ]; then
    noTimestamp=yes
    shift
    continue
  fi
  [ $# -ge 4 ] || usage
  case "$1" in
    --pkcs12) pkcs12=$2 ;;
    --password-file) passwordFile=$2 ;;
    --password-env) passwordEnv=$2 ;;
    --timestamp) timestampUrl=$2 ;;
    --description) description=$2 ;;
    --url) url=$2 ;;
    --osslsigncode) osslsigncode=$2 ;;
    *) usage ;;
  esac
  shift 2
done
[ $# -eq 2 ] || usage
in=$1 out=$2

[ -n "$pkcs12" ] || usage
if [ -n "$timestampUrl" ] && [ -n "$noTimestamp" ]; then
  echo "sign.sh: give a timestamp server or --no-timestamp, not both" >&2
  exit 2
fi
if [ -z "$timestampUrl" ] && [ -z "$noTimestamp" ]; then
  echo "sign.sh: no timestamp server: a signature without a timestamp stops being valid when the" \
       "certificate expires; give --timestamp URL (the certificate issuer's server), or" \
       "--no-timestamp to sign without one" >&2
  exit 2
fi
[ -f "$pkcs12" ] || { echo "sign.sh: no PKCS#12 file at $pkcs12" >&2; exit 1; }
if [ -n "$passwordFile" ] && [ -n "$passwordEnv" ]; then
  echo "sign.sh: give the password in a file or in an environment variable, not both" >&2
  exit 2
fi
if [ -n "$passwordEnv" ]; then
  [[ $passwordEnv =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] || { echo "sign.sh: '$passwordEnv' is no variable name" >&2; exit 2; }
  [ -n "${!passwordEnv+set}" ] || { echo "sign.sh: the environment variable $passwordEnv is not set" >&2; exit 1; }
  passwordFile=$(umask 077 && mktemp)
  trap 'rm -f "$passwordFile"' EXIT
  printf '%s' "${!passwordEnv}" >"$passwordFile"
elif [ -z "$passwordFile" ]; then
  usage
elif [ ! -r "$passwordFile" ]; then
  echo "sign.sh: cannot read the password file $passwordFile" >&2
  exit 1
fi

timestamp=()
[ -n "$timestampUrl" ] && timestamp=(-ts "$timestampUrl")
named=()
[ -n "$description" ] && named+=(-n "$description")
[ -n "$url" ] && named+=(-i "$url")

# Into a file beside the output first: a failed signing leaves no half-written OUT behind.
partial=$out.partial
rm -f "$partial"
if ! "$osslsigncode" sign -pkcs12 "$pkcs12" -readpass "$passwordFile" -h sha256 "${timestamp[@]}" "${named[@]}" \
       -in "$in" -out "$partial" >"$partial.log" 2>&1; then
  cat "$partial.log" >&2
  rm -f "$partial" "$partial.log"
  echo "sign.sh: signing $in failed" >&2
  exit 1
fi
rm -f "$partial.log"
mv -f "$partial" "$out"
echo "signed: $out"
