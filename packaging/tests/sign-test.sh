#!/usr/bin/env bash
# Signing with a throwaway self-signed code-signing certificate made here and thrown away at the
# end: tools/sign.sh signs so that osslsigncode verifies the file against that certificate, and
# not against another; leaves files untouched, successfully, without a certificate; and fails,
# leaving the file untouched, with a wrong password or a missing certificate file.
#
#   packaging/tests/sign-test.sh [FILE.exe]
#
# Without FILE a small Windows program is compiled with mingw-w64 to be signed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
sign="$here/../../tools/sign.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

check_log=$tmp/log
source "$(cd "$(dirname "$0")/../.." && pwd)/tools/lib/check.sh"

# The throwaway signer, and a second certificate that must not verify the signature.
for who in signer stranger; do
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Palmdex test $who" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
    -keyout "$tmp/$who.key" -out "$tmp/$who.pem" 2>>"$tmp/log"
done
openssl rand -hex 16 >"$tmp/password"
chmod 600 "$tmp/password"
openssl pkcs12 -export -inkey "$tmp/signer.key" -in "$tmp/signer.pem" -out "$tmp/signer.pfx" \
  -passout "file:$tmp/password"
echo wrong >"$tmp/wrong-password"
chmod 600 "$tmp/wrong-password"

if [ $# -ge 1 ]; then
  cp "$1" "$tmp/program.exe"
else
  printf '%s\n' '#include <windows.h>' \
    'int WINAPI WinMain(HINSTANCE a, HINSTANCE b, LPSTR c, int d) { (void)a; (void)b; (void)c; (void)d; return 0; }' \
    >"$tmp/program.c"
  i686-w64-mingw32-gcc -mwindows -o "$tmp/program.exe" "$tmp/program.c"
fi
cp "$tmp/program.exe" "$tmp/original.exe"

unset PALMDEX_SIGN_PFX PALMDEX_SIGN_PASSWORD_FILE PALMDEX_SIGN_TIMESTAMP_URL

# No certificate: success, the file untouched, and the output says it is unsigned.
check "runs without a certificate" bash -c "'$sign' '$tmp/program.exe' >'$tmp/out'"
check "says the file is unsigned" grep -q "UNSIGNED program.exe" "$tmp/out"
check "leaves the file untouched without a certificate" cmp "$tmp/program.exe" "$tmp/original.exe"

# Unusable certificates: failure, and the file untouched.
check "refuses a wrong password" fails env PALMDEX_SIGN_PFX="$tmp/signer.pfx" \
  PALMDEX_SIGN_PASSWORD_FILE="$tmp/wrong-password" "$sign" "$tmp/program.exe"
check "refuses a missing certificate file" fails env PALMDEX_SIGN_PFX="$tmp/none.pfx" \
  PALMDEX_SIGN_PASSWORD_FILE="$tmp/password" "$sign" "$tmp/program.exe"
check "leaves the file untouched when signing fails" cmp "$tmp/program.exe" "$tmp/original.exe"
check "leaves no partial file behind" fails ls "$tmp"/program.exe.signing

# A time-stamping server that cannot be reached: failure, not a signature without a stamp.
check "refuses to sign when the time-stamping server fails" fails env \
  PALMDEX_SIGN_PFX="$tmp/signer.pfx" PALMDEX_SIGN_PASSWORD_FILE="$tmp/password" \
  PALMDEX_SIGN_TIMESTAMP_URL=http://127.0.0.1:9/ "$sign" "$tmp/program.exe"
check "leaves the file untouched when time-stamping fails" cmp "$tmp/program.exe" \
  "$tmp/original.exe"

# The certificate given: a signature that verifies against it and only against it, and a
# loud word that it carries no time stamp.
check "signs with the certificate" bash -c "PALMDEX_SIGN_PFX='$tmp/signer.pfx' \
  PALMDEX_SIGN_PASSWORD_FILE='$tmp/password' '$sign' '$tmp/program.exe' 2>'$tmp/err'"
check "says loudly that the signature has no time stamp" grep -q "WITHOUT A TIME STAMP" \
  "$tmp/err"
check "verifies against the signer" osslsigncode verify -CAfile "$tmp/signer.pem" \
  -in "$tmp/program.exe"
check "does not verify against another certificate" fails osslsigncode verify \
  -CAfile "$tmp/stranger.pem" -in "$tmp/program.exe"
check "the unsigned original does not verify" fails osslsigncode verify \
  -CAfile "$tmp/signer.pem" -in "$tmp/original.exe"

check_summary sign-test || { cat "$tmp/log" >&2; exit 1; }
