#!/usr/bin/env bash
# Signs a Windows program in place with osslsigncode (Authenticode, SHA-256)
# when GEMBROKE_SIGN_PKCS12 names a PKCS#12 file; otherwise says loudly that
# the program stays unsigned. The password in GEMBROKE_SIGN_PASSWORD reaches
# osslsigncode through a pipe (printf is a shell builtin), never through a
# command line, which every user sees in ps, nor through a file on disk. With GEMBROKE_SIGN_TIMESTAMP_URL
# the signature is time-stamped by that RFC 3161 server; without it the
# signing time is SOURCE_DATE_EPOCH, so that signing with one certificate
# gives the same bytes every time.
#
#   bash scripts/sign-windows.sh PROGRAM.exe
set -euo pipefail
program=$1

if [ -z "${GEMBROKE_SIGN_PKCS12:-}" ]; then
  echo "WARNING: $(basename "$program") is NOT signed: no certificate given (set GEMBROKE_SIGN_PKCS12 and" \
    "GEMBROKE_SIGN_PASSWORD; doc/development.md, Making a release)." >&2
  exit 0
fi
[ -f "$GEMBROKE_SIGN_PKCS12" ] || { echo "ERROR: GEMBROKE_SIGN_PKCS12: no such file: $GEMBROKE_SIGN_PKCS12" >&2; exit 2; }
[ -n "${GEMBROKE_SIGN_PASSWORD+set}" ] || { echo "ERROR: GEMBROKE_SIGN_PASSWORD is not set" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/gembroke-sign-XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 2' INT TERM HUP

options=(-pkcs12 "$GEMBROKE_SIGN_PKCS12" -readpass /dev/fd/3 -h sha256 -n GembrokeConfig)
if [ -n "${GEMBROKE_SIGN_TIMESTAMP_URL:-}" ]; then
  options+=(-ts "$GEMBROKE_SIGN_TIMESTAMP_URL")
elif [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  options+=(-time "$SOURCE_DATE_EPOCH")
fi
if ! osslsigncode sign "${options[@]}" -in "$program" -out "$work/signed.exe" >"$work/log" 2>&1 \
  3< <(printf '%s' "$GEMBROKE_SIGN_PASSWORD"); then
  cat "$work/log" >&2
  echo "ERROR: could not sign $program" >&2
  exit 2
fi
# The signed program replaces the unsigned one only once it is complete.
mv "$work/signed.exe" "$program"
echo "signed $(basename "$program") with the certificate in $GEMBROKE_SIGN_PKCS12" >&2
