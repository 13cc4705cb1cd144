#!/usr/bin/env bash
# tools/check-pe.py against small Windows files built here with mingw-w64: stand-ins of
# Palmdex.exe, Hoistel.exe and Strokewatch.dll that have what the real ones must have pass, and
# each broken variant fails with the fault named. Signatures are checked against a certificate
# authority and a time-stamping authority made here for the test.
#
#   packaging/tests/check-pe-test.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
check_pe="$here/../../tools/check-pe.py"
resources="$here/../../resources"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

cc=i686-w64-mingw32-gcc
cxx=i686-w64-mingw32-g++
windres=i686-w64-mingw32-windres
dlltool=i686-w64-mingw32-dlltool

# ---- fixture sources ---------------------------------------------------------------------
python3 - <<'EOF'
import struct
def image(kind):
    bmp = struct.pack("<IiiHHIIiiII", 40, 1, 2, 1, 32, 0, 8, 0, 0, 0, 0) + bytes(8)
    entry = struct.pack("<BBBBHHII", 1, 1, 0, 0, 1, 32, len(bmp), 22)
    return struct.pack("<HHH", 0, kind, 1) + entry + bmp
open("i.ico", "wb").write(image(1))
open("c.cur", "wb").write(image(2))
open("a.ani", "wb").write(b"RIFF" + struct.pack("<I", 4) + b"ACON")
EOF

manifest() {
  cat <<EOF
<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3"><security><requestedPrivileges>
    <requestedExecutionLevel level="asInvoker" uiAccess="$1"/>
  </requestedPrivileges></security></trustInfo>
</assembly>
EOF
}
manifest false >false.manifest
manifest true >true.manifest

# The real version resource script, with the version a test gives it.
# version_rc NAME DESCRIPTION TYPE [VERSION]
version_rc() {
  local version=${4:-1.2.3}
  mkdir -p "v$version"
  printf '#define PALMDEX_VERSION_%s %s\n' MAJOR "${version%%.*}" MINOR \
    "$(cut -d. -f2 <<<"$version")" PATCH "${version##*.}" >"v$version/palmdex_version.h"
  printf '#define PALMDEX_VERSION_STRING "%s"\n' "$version" >>"v$version/palmdex_version.h"
  printf '#define VERSION_FILENAME "%s"\n#define VERSION_DESCRIPTION "%s"\n' "$1" "$2"
  printf '#define VERSION_FILETYPE %s\n#include "versioninfo.rc"\n' "$3"
}
windres_version() {  # windres with the version folder and the real resources on its path
  "$windres" -I"v${VERSION:-1.2.3}" -I"$resources" "$@"
}

# palmdex_rc LANGUAGE MANIFEST LAST_CURSOR CODEPAGE (the one the script says it is written in)
palmdex_rc() {
  printf '#pragma code_page(%s)\nLANGUAGE %s\n' "$4" "$1"
  cat <<'EOF'
STRINGTABLE
BEGIN
  100 "Palmdex"
END
102 ICON "i.ico"
103 ICON "i.ico"
104 ICON "i.ico"
105 MENU
BEGIN
  POPUP "ファイル(&F)"
  BEGIN
    MENUITEM "アプリケーションの終了(&X)", 101
    MENUITEM SEPARATOR
    MENUITEM "タッチパネル", 107
    MENUITEM "タッチパッド", 106, CHECKED
    MENUITEM SEPARATOR
    MENUITEM "設定(&S)...", 120
    MENUITEM "ログオン時に起動(&L)", 121, CHECKED
    MENUITEM "Palmdex のバージョン情報(&A)", 122
  END
END
109 21 "a.ani"
EOF
  for id in 108 $(seq 110 "$3"); do echo "$id CURSOR \"c.cur\""; done
  echo "1 24 \"$2\""
  [ -n "${NO_VERSION:-}" ] || version_rc Palmdex.exe "Palmdex" 1 "${VERSION:-}"
  # The English menu beside the one above, unless that one already claims English.
  [ -n "${NO_ENGLISH_MENU:-}" ] || [ "$1" = "0x09, 0x01" ] || cat <<'EOF'
LANGUAGE 0x09, 0x01
105 MENU
BEGIN
  POPUP "&File"
  BEGIN
    MENUITEM "E&xit", 101
    MENUITEM SEPARATOR
    MENUITEM "Touch panel", 107
    MENUITEM "Touchpad", 106, CHECKED
    MENUITEM SEPARATOR
    MENUITEM "&Settings...", 120
    MENUITEM "Start at &logon", 121, CHECKED
    MENUITEM "&About Palmdex", 122
  END
END
EOF
}

# xtouch_def EXTRA_ORDINAL_LINE
xtouch_def() {
  printf 'LIBRARY XTouch32EX.dll\nEXPORTS\n'
  local n=0
  for ordinal in 19 20 22 23 37 38 39 40 44; do
    echo "  Xt$n@0 @$ordinal NONAME"
    n=$((n + 1))
  done
  echo "  _UnRegisterHookCmd@8"
  echo "$1"
}

palmdex_c() {
  echo '#include <windows.h>'
  for n in 0 1 2 3 4 5 6 7 8; do echo "LONG WINAPI Xt$n(void);"; done
  echo "LONG WINAPI _UnRegisterHookCmd(DWORD, DWORD);"
  echo "int WINAPI HookStart(DWORD, DWORD, DWORD, HWND, UINT); void WINAPI HookEnd(void);"
  [ -z "$1" ] || echo "LONG WINAPI $1(void);"
  echo 'int WINAPI WinMain(HINSTANCE a, HINSTANCE b, LPSTR c, int show) {'
  echo '  (void)a; (void)b; (void)c; if (show != 12345) return 0;'
  for n in 0 1 2 3 4 5 6 7 8; do echo "  Xt$n();"; done
  echo '  _UnRegisterHookCmd(0, 0); HookStart(0, 0, 0, 0, 0); HookEnd();'
  [ -z "$1" ] || echo "  $1();"
  echo '  return 0; }'
}

cat >hoistel.cpp <<'EOF'
#include <windows.h>
#include <string>
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR cmdLine, int) {
  std::string name(cmdLine);  // pulls in the C++ runtime
  HANDLE token = NULL, primary = NULL;
  OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &token);
  DuplicateTokenEx(token, MAXIMUM_ALLOWED, NULL, SecurityImpersonation, TokenPrimary, &primary);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  CreateProcessAsUserA(primary, name.c_str(), NULL, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi);
  return 0;
}
EOF

printf '%s\n' '#include <windows.h>' \
  'int WINAPI HookStart(DWORD a, DWORD b, DWORD c, HWND d, UINT e) { (void)a; (void)b; (void)c; (void)d; (void)e; return 1; }' \
  'void WINAPI HookEnd(void) {}' 'void WINAPI HookExtra(void) {}' >strokewatch.c
printf 'LIBRARY Strokewatch.dll\nEXPORTS\n  HookStart@20\n  HookEnd@0\n' >strokewatch.def
printf 'LIBRARY Strokewatch.dll\nEXPORTS\n  HookStart@20\n  HookEnd@0\n  HookExtra@0\n' \
  >strokewatch-extra.def
"$dlltool" -k -d strokewatch.def -l libstrokewatch.a

# The fixtures' code, compiled once: each variant below differs in its resources, its imports
# or how it is linked. Palmdex's with debug information too, for the variant that keeps it;
# Hoistel's once for each compiler.
xtouch_def "" >xtouch.def
"$dlltool" -d xtouch.def -l libxtouch.a
palmdex_c "" >p.c
"$cc" -c -o p.o p.c
"$cc" -c -g -o p-g.o p.c
xtouch_def "  XtExtra@0 @21 NONAME" >xtouch-extra.def
"$dlltool" -d xtouch-extra.def -l libxtouch-extra.a
palmdex_c XtExtra >p-extra.c
"$cc" -c -o p-extra.o p-extra.c
for compiler in "$cxx" x86_64-w64-mingw32-g++; do
  "$compiler" -c -o "hoistel-${compiler%%-*}.o" hoistel.cpp
done
"$cc" -c -o strokewatch.o strokewatch.c

# ---- builders: each makes one file in the folder given first -----------------------------
# build_palmdex DIR [LANGUAGE] [MANIFEST] [LAST_CURSOR] [WINDRES_CODEPAGE] [extra]
# ("extra": it imports an ordinal of XTouch32EX.dll too many, 21). DEBUG=1 keeps debug
# information and symbols.
build_palmdex() {
  local dir=$1 lang=${2:-"0x11, 0x01"} man=${3:-false.manifest} last=${4:-117}
  local codepage=${5:-65001} code=p.o xtouch=libxtouch.a strip=-s
  [ -z "${6:-}" ] || { code=p-extra.o xtouch=libxtouch-extra.a; }
  [ -z "${DEBUG:-}" ] || { code=p-g.o strip=; }
  mkdir -p "$dir"
  palmdex_rc "$lang" "$man" "$last" "$codepage" >"$dir/p.rc"
  windres_version -I. "$dir/p.rc" -O coff -o "$dir/p.res.o"
  "$cc" -mwindows $strip -o "$dir/Palmdex.exe" "$code" "$dir/p.res.o" "$xtouch" libstrokewatch.a
}
# build_hoistel DIR COMPILER MANIFEST LINK_FLAGS...
build_hoistel() {
  local dir=$1 compiler=$2 man=$3
  shift 3
  mkdir -p "$dir"
  echo "1 24 \"$man\"" >"$dir/h.rc"
  version_rc Hoistel.exe "Hoistel" 1 >>"$dir/h.rc"
  "${compiler%-g++}-windres" -I"v1.2.3" -I"$resources" -I. "$dir/h.rc" -O coff -o "$dir/h.res.o"
  "$compiler" -mwindows -s -o "$dir/Hoistel.exe" "hoistel-${compiler%%-*}.o" "$dir/h.res.o" \
    -ladvapi32 "$@"
}
# build_strokewatch DIR DEF
build_strokewatch() {
  mkdir -p "$1"
  version_rc Strokewatch.dll "Strokewatch" 2 >"$1/s.rc"
  windres_version "$1/s.rc" -O coff -o "$1/s.res.o"
  "$cc" -shared -mwindows -s -Wl,--kill-at -o "$1/Strokewatch.dll" strokewatch.o "$1/s.res.o" "$2"
}

build_palmdex good
build_hoistel good "$cxx" true.manifest -static -static-libgcc -static-libstdc++
build_strokewatch good strokewatch.def

failures=0
passes=0
note() {
  if [ "$1" = ok ]; then passes=$((passes + 1)); else
    echo "FAIL: $2" >&2
    failures=$((failures + 1))
  fi
}

if python3 "$check_pe" --require-all --expect-version 1.2.3 --expect-stripped good \
  >"$tmp/out" 2>&1; then note ok; else
  cat "$tmp/out" >&2
  note bad "files with everything they need pass"
fi

# ---- broken variants: the check fails and names the fault -------------------------------
# rejects WHAT EXPECTED_TEXT FILE [CHECK_PE_OPTIONS...]
rejects() {
  local what=$1 expected=$2 file=$3
  shift 3
  if python3 "$check_pe" "$@" "$file" >"$tmp/out" 2>&1; then
    note bad "$what: passed"
  elif ! grep -qF -- "$expected" "$tmp/out"; then
    note bad "$what: failed without saying \"$expected\""
    cat "$tmp/out" >&2
  else
    note ok
  fi
}

build_palmdex menu-ansi "0x11, 0x01" false.manifest 117 1252
rejects "menu texts compiled in the wrong code page" "menu 105 holds" menu-ansi/Palmdex.exe
build_palmdex menu-english "0x09, 0x01"
rejects "menu in English only" "not 105 in languages 1041 and 1033" menu-english/Palmdex.exe
NO_ENGLISH_MENU=1 build_palmdex menu-japanese
rejects "menu in Japanese only" "not 105 in languages 1041 and 1033" menu-japanese/Palmdex.exe
build_palmdex extra-ordinal "0x11, 0x01" false.manifest 117 65001 extra
rejects "an ordinal of XTouch32EX.dll too many" "imports from XTouch32EX.dll" \
  extra-ordinal/Palmdex.exe
build_palmdex ui-access "0x11, 0x01" true.manifest
rejects "Palmdex asking for UI access" "manifest 1 asks" ui-access/Palmdex.exe
build_palmdex cursor-missing "0x11, 0x01" false.manifest 116
rejects "cursor 117 missing" "not 108 and 110-117" cursor-missing/Palmdex.exe

build_hoistel no-ui-access "$cxx" false.manifest -static -static-libgcc -static-libstdc++
rejects "Hoistel without UI access" "manifest 1 asks" no-ui-access/Hoistel.exe
build_hoistel runtime "$cxx" true.manifest
rejects "the C++ runtime as a DLL" "compiler runtime DLL" runtime/Hoistel.exe
build_hoistel x64 x86_64-w64-mingw32-g++ true.manifest -static
rejects "a 64-bit image" "not PE32" x64/Hoistel.exe
rejects "no signature where one is expected" "no Authenticode signature" good/Hoistel.exe \
  --expect-signed

NO_VERSION=1 build_palmdex no-version
rejects "no version resource" "0 version resources" no-version/Palmdex.exe
VERSION=1.2.4 build_palmdex other-version
rejects "another version than the release's" "version 1.2.4, not 1.2.3" \
  other-version/Palmdex.exe --expect-version 1.2.3
DEBUG=1 build_palmdex debug-info
rejects "debug information where stripped files are expected" "debug sections" \
  debug-info/Palmdex.exe --expect-stripped
rejects "a symbol table where stripped files are expected" "a symbol table" \
  debug-info/Palmdex.exe --expect-stripped

build_strokewatch extra-export strokewatch-extra.def
rejects "Strokewatch exporting a third function" "exports" extra-export/Strokewatch.dll

# ---- signatures: the chain up to the test's authority, and the time stamp ----------------
cat >ext.cnf <<'EOF2'
[palmdex_ca]
basicConstraints=critical,CA:true
keyUsage=critical,keyCertSign,cRLSign
subjectKeyIdentifier=hash
[palmdex_signer]
basicConstraints=CA:false
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
authorityKeyIdentifier=keyid
[palmdex_tsa]
basicConstraints=CA:false
keyUsage=critical,digitalSignature
extendedKeyUsage=critical,timeStamping
authorityKeyIdentifier=keyid
EOF2
# authority NAME: a root; issued NAME ROOT KIND: a certificate of KIND (signer, tsa) from ROOT
authority() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Palmdex test $1" \
    -config <(cat /etc/ssl/openssl.cnf ext.cnf) -extensions palmdex_ca -keyout "$1.key" \
    -out "$1.pem" 2>/dev/null
}
issued() {
  openssl req -newkey rsa:2048 -nodes -subj "/CN=Palmdex test $1" -keyout "$1.key" \
    -out "$1.csr" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 2 \
    -extfile ext.cnf -extensions "palmdex_$3" -out "$1.pem" 2>/dev/null
  cat "$1.pem" "$2.pem" >"$1.chain.pem"
}
authority ca
authority other-ca
issued signer ca signer
issued tsa ca tsa
issued other-tsa other-ca tsa
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Palmdex test self-signed" \
  -config <(cat /etc/ssl/openssl.cnf ext.cnf) -extensions palmdex_signer -keyout self.key \
  -out self.pem 2>/dev/null
cp self.pem self.chain.pem
# sign_copy OUT SIGNER [TSA]: the good Hoistel.exe signed by SIGNER, time-stamped by TSA
sign_copy() {
  mkdir -p "$(dirname "$1")"
  osslsigncode sign -certs "$2.chain.pem" -key "$2.key" -h sha256 -n Palmdex \
    ${3:+-TSA-certs "$3.chain.pem" -TSA-key "$3.key"} -in good/Hoistel.exe -out "$1" \
    >/dev/null
}
sign_copy signed/Hoistel.exe signer
sign_copy stamped/Hoistel.exe signer tsa
sign_copy self/Hoistel.exe self
sign_copy other-stamp/Hoistel.exe signer other-tsa
mkdir -p tampered && cp signed/Hoistel.exe tampered/Hoistel.exe
printf 'x' | dd of=tampered/Hoistel.exe bs=1 seek=1024 conv=notrunc 2>/dev/null
mkdir -p installer && cp stamped/Hoistel.exe installer/Palmdex-1.2.3-setup.exe

# accepts WHAT FILE CHECK_PE_OPTIONS...
accepts() {
  local what=$1 file=$2
  shift 2
  if python3 "$check_pe" "$@" "$file" >"$tmp/out" 2>&1; then note ok; else
    cat "$tmp/out" >&2
    note bad "$what"
  fi
}
accepts "a signature up to the test's authority" signed/Hoistel.exe --expect-signed \
  --ca-file ca.pem
accepts "a signature and time stamp up to the test's authorities" stamped/Hoistel.exe \
  --expect-signed --expect-timestamp --ca-file ca.pem --tsa-ca-file ca.pem
accepts "any file's signature alone (an installer)" installer/Palmdex-1.2.3-setup.exe \
  --signature-only --expect-timestamp --ca-file ca.pem --tsa-ca-file ca.pem
rejects "a signature from another authority" "does not verify up to other-ca.pem" \
  signed/Hoistel.exe --expect-signed --ca-file other-ca.pem
rejects "a self-signed signature" "does not verify up to ca.pem" self/Hoistel.exe \
  --expect-signed --ca-file ca.pem
rejects "a file changed after it was signed" "does not verify" tampered/Hoistel.exe \
  --expect-signed --ca-file ca.pem
rejects "no time stamp where one is expected" "no time stamp" signed/Hoistel.exe \
  --expect-signed --expect-timestamp --ca-file ca.pem --tsa-ca-file ca.pem
rejects "a time stamp from another authority" "no time stamp that verifies up to ca.pem" \
  other-stamp/Hoistel.exe --expect-signed --expect-timestamp --ca-file ca.pem --tsa-ca-file ca.pem
rejects "an unsigned installer" "no Authenticode signature" good/Hoistel.exe --signature-only

echo "check-pe-test: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
