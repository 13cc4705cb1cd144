#!/usr/bin/env bash
# Authenticode-signs Windows files in place with osslsigncode.
#
#   tools/sign.sh FILE...
#
# The certificate comes only from settings, never from this repository:
#   PALMDEX_SIGN_PFX            PKCS#12 file holding the code-signing certificate and its key
#   PALMDEX_SIGN_PASSWORD_FILE  file whose first line is the PKCS#12 password (optional when
#                               the PKCS#12 file has none)
#   PALMDEX_SIGN_TIMESTAMP_URL  RFC 3161 time-stamping server; without it the signature is valid
#                               only while the certificate is, and every signed file says so
# The CMake cache variables of the same names are handed to this script through the
# environment by the packaging targets.
#
# Without PALMDEX_SIGN_PFX every file is left as it is and the script says so; that is not an
# error, so builds without a certificate still succeed. A certificate that is named but cannot
# be used is an error: nothing is half-signed and the exit status is 1.
set -euo pipefail

if (($# == 0)); then
  echo "usage: $0 FILE..." >&2
  exit 2
fi

pfx=${PALMDEX_SIGN_PFX:-}
if [ -z "$pfx" ]; then
  for f in "$@"; do
    echo "sign: UNSIGNED $(basename "$f") (no certificate: set PALMDEX_SIGN_PFX to sign)"
  done
  exit 0
fi

fail() {
  echo "sign: $*" >&2
  exit 1
}

command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (tools/install-deps.sh)"
[ -f "$pfx" ] && [ -r "$pfx" ] || fail "PALMDEX_SIGN_PFX names no readable file: $pfx"

password_file=${PALMDEX_SIGN_PASSWORD_FILE:-}
if [ -n "$password_file" ]; then
  [ -f "$password_file" ] && [ -r "$password_file" ] ||
    fail "PALMDEX_SIGN_PASSWORD_FILE names no readable file: $password_file"
  # A password others can read protects nothing; say so rather than refuse.
  if [ -n "$(find "$password_file" -perm /o=r 2>/dev/null)" ]; then
    echo "sign: warning: $password_file can be read by every user" >&2
  fi
else
  # The password goes through a file in every case, never on a command line.
  password_file=/dev/null
fi

timestamp=()
if [ -n "${PALMDEX_SIGN_TIMESTAMP_URL:-}" ]; then
  timestamp=(-ts "$PALMDEX_SIGN_TIMESTAMP_URL")
fi

for f in "$@"; do
  [ -f "$f" ] || fail "no such file: $f"
  signed="$f.signing"
  rm -f "$signed"
  if ! osslsigncode sign -pkcs12 "$pfx" -readpass "$password_file" -h sha256 -n "Palmdex" \
    "${timestamp[@]}" -in "$f" -out "$signed" >"$signed.log" 2>&1; then
    cat "$signed.log" >&2
    rm -f "$signed" "$signed.log"
    fail "could not sign $f"
  fi
  rm -f "$signed.log"
  mv -f "$signed" "$f"
  if ((${#timestamp[@]})); then
    echo "sign: signed $(basename "$f"), time-stamped"
  else
    echo "sign: signed $(basename "$f") WITHOUT A TIME STAMP: the signature ends with the" \
      "certificate (set PALMDEX_SIGN_TIMESTAMP_URL)" >&2
  fi
done
