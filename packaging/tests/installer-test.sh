#!/usr/bin/env bash
# The installer, checked as far as this machine can: built under LC_ALL=C it keeps its Japanese
# texts; the shipped programs are stripped and carry their version; then, in a fresh 32-bit
# Wine prefix, the real 32-bit installer installs per machine, gives the installing account and
# a second user their settings, refuses a folder outside Program Files, starts from the Start
# menu after the user deleted the settings folder, upgrades over a Palmdex.exe held open
# (never exit code 0 over an old file: the file is put in place at the next restart) for a
# German user (English texts) leaving out "Start at logon", and its uninstaller removes all it
# added but the users' settings. The unsigned installer is installed too: only under Program
# Files as well, without Hoistel.exe. First, in a 64-bit prefix (wine64_with_wow), the
# unsigned installer installs into Program Files (x86) and writes and removes its Active Setup
# mark in the view 64-bit Windows reads it from.
#
#   [PALMDEX_INSTALLER_TEST_ONLY=wow64] packaging/tests/installer-test.sh STAGE [INSTALLER]
#
# PALMDEX_INSTALLER_TEST_ONLY=wow64 stops after the 64-bit prefix's checks.
#
# STAGE is the folder packaging/make_dist.py filled (build/win32/dist/stage). A signed
# installer is built here from it with a throwaway certificate; INSTALLER, when given, is the
# shipped one and is checked as well (its name says whether it is the -unsigned one). Without
# INSTALLER an unsigned one is built here.
#
# Simulated: the second user is the same Wine account with another AppData folder (its User
# Shell Folders entry) and no Active Setup mark, on whom the Active Setup step (StubPath) runs
# as Windows runs it at that user's first logon, with a Japanese user language. A program that
# holds a file open (holder.exe, built here) stands for a Palmdex of another session.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 STAGE [INSTALLER]" >&2; exit 2; }
stage=$(cd "$1" && pwd)
shipped=${2:+$(cd "$(dirname "$2")" && pwd)/$(basename "$2")}

source "$root/tools/lib/wine.sh"
unset DISPLAY
tmp=$wine_tmp
check_log=$tmp/log
source "$root/tools/lib/check.sh"

# The shipped installer is 32-bit and runs in a fresh 32-bit prefix (wine32_prepare: the
# native loader, or qemu-i386 where the kernel refuses 32-bit code).
make_prefix() { wine32_prepare >>"$tmp/log" 2>&1; }

# Runs a Windows program and waits until every process of the prefix has ended (the
# uninstaller hands over to a copy of itself in the temp folder; the installer runs UserSetup).
# Its exit code is left in $exit_code.
# Under qemu-i386 a Wine session's own start-up (wineboot, services) now and then hangs: a
# session that does not end in time is ended, and a program that never came back is run once
# more in a new session (the run's one retry: wine_retry_once). The checks that follow judge
# what the program did.
run_windows() {
  local attempt
  for attempt in 1 2; do
    exit_code=0
    timeout 420 "$wine" "$@" >>"$tmp/log" 2>&1 || exit_code=$?
    timeout 300 "$wineserver" -w && return 0
    echo "installer-test: the Wine session did not end after $* (exit $exit_code); ended it" \
      >>"$tmp/log"
    timeout 30 "$wineserver" -k || true
    ((exit_code == 124)) && wine_retry_once || return 0
  done
}
reg() { python3 "$here/wine_reg.py" "$WINEPREFIX" "$@" 2>>"$tmp/log"; }
japanese_texts=("ログオン時に起動する" "Palmdex 本体とスタートメニュー")

# ---- files ------------------------------------------------------------------------------
version=$(sed -n 's/^project(Palmdex VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
check "stages stripped programs carrying version $version" python3 "$root/tools/check-pe.py" \
  --require-all --expect-stripped --expect-version "$version" "$stage"

# A throwaway certificate authority and a signer it issued, so the signatures of the signed
# (Hoistel) installer, its uninstaller and the per-user step can be checked up to a root.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Palmdex installer test CA" \
  -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign" \
  -keyout "$tmp/ca.key" -out "$tmp/ca.pem" 2>>"$tmp/log"
openssl req -newkey rsa:2048 -nodes -subj "/CN=Palmdex installer test" -keyout "$tmp/signer.key" \
  -out "$tmp/signer.csr" 2>>"$tmp/log"
printf 'extendedKeyUsage=codeSigning\nkeyUsage=critical,digitalSignature\n' >"$tmp/signer.ext"
openssl x509 -req -in "$tmp/signer.csr" -CA "$tmp/ca.pem" -CAkey "$tmp/ca.key" -CAcreateserial \
  -days 2 -extfile "$tmp/signer.ext" -out "$tmp/signer.pem" 2>>"$tmp/log"
openssl rand -hex 16 >"$tmp/password"
chmod 600 "$tmp/password"
openssl pkcs12 -export -inkey "$tmp/signer.key" -in "$tmp/signer.pem" -certfile "$tmp/ca.pem" \
  -out "$tmp/signer.pfx" -passout "file:$tmp/password"
signed_up_to_ca() { python3 "$root/tools/check-pe.py" --signature-only --ca-file "$tmp/ca.pem" "$@"; }
nsis() {  # OUTFILE [-DUNSIGNED]: built under the C locale, as a bare build machine would
  LC_ALL=C makensis -V2 -WX -INPUTCHARSET UTF8 -DSTAGE="$stage" -DOUTFILE="$1" \
    -DVERSION="$version" -DSIGN="$root/tools/sign.sh" "${@:2}" "$root/packaging/Palmdex.nsi" \
    >>"$tmp/log" 2>&1
}
signed_setup=$tmp/Palmdex-test-setup.exe
build_signed() {
  PALMDEX_SIGN_PFX="$tmp/signer.pfx" PALMDEX_SIGN_PASSWORD_FILE="$tmp/password" \
    PALMDEX_SIGN_TIMESTAMP_URL= nsis "$signed_setup"
}
check "builds the signed installer under LC_ALL=C" build_signed
# holder.exe PATH READY RELEASE: holds PATH open as a running program holds its image (others
# may read it, not write or delete it), makes READY, and lets go once RELEASE exists.
printf '%s\n' '#include <windows.h>' \
  'int main(int argc, char** argv) {' \
  '  if (argc != 4) return 2;' \
  '  HANDLE held = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);' \
  '  if (held == INVALID_HANDLE_VALUE) return 1;' \
  '  CloseHandle(CreateFileA(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL));' \
  '  for (int i = 0; i < 3000 && GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(200);' \
  '  CloseHandle(held);' \
  '  return 0;' \
  '}' >"$tmp/holder.c"
check "builds the program that holds a file open" i686-w64-mingw32-gcc -O2 -o "$tmp/holder.exe" \
  "$tmp/holder.c"
check "signs the installer, up to the certificate authority" signed_up_to_ca "$signed_setup"
unsigned_setup=$shipped
if [ -z "$unsigned_setup" ] || [ "${unsigned_setup%-unsigned.exe}" = "$unsigned_setup" ]; then
  unsigned_setup=$tmp/Palmdex-test-setup-unsigned.exe
  check "builds the unsigned installer under LC_ALL=C" nsis "$unsigned_setup" -DUNSIGNED
fi
for setup in "$signed_setup" "$unsigned_setup" ${shipped:+"$shipped"}; do
  check "$(basename "$setup") keeps its Japanese texts in UTF-16" \
    python3 "$here/nsis_header.py" "$setup" "${japanese_texts[@]}"
done
if [ -n "$shipped" ]; then
  signature=yes
  osslsigncode verify -in "$shipped" >/dev/null 2>&1 || signature=no
  check "$(basename "$shipped"): named -unsigned exactly when it carries no signature" same \
    "$signature/$(basename "$shipped" | sed -n 's/.*-unsigned\.exe$/unsigned/p')" \
    "$([ $signature = yes ] && echo yes/ || echo no/unsigned)"
fi

active_setup='Software\Microsoft\Active Setup\Installed Components\{5F1C2B7E-8A43-4C1D-9E2B-3D7A6C0F4B91}'

# ---- 64-bit Windows: the 32-bit installer in a win64 prefix, once in and out ------------
# Active Setup reads the per-user mark of a 32-bit program's entry (which lands in HKLM's
# Wow6432Node) from the Wow6432Node of the user's hive.
wow_prefix=$tmp/prefix64
wine64_with_wow "$wow_prefix" >>"$tmp/log" 2>&1 || true
wow_c="$wow_prefix/drive_c"
wow_entry="HKLM\\Software\\Wow6432Node\\${active_setup#Software?}"
wow_mark="HKCU\\Software\\Wow6432Node\\${active_setup#Software?}"
if [ ! -e "$wow_c/windows/syswow64/kernel32.dll" ]; then
  check "makes a 64-bit Wine prefix that runs 32-bit programs (wine64_with_wow)" false
else
  run_windows "$unsigned_setup" /S
  check "64-bit Windows: installs into Program Files (x86)" same \
    "$exit_code|$(cd "$wow_c/Program Files (x86)/Palmdex" 2>/dev/null && ls Palmdex.exe)|$(test -e "$wow_c/Program Files/Palmdex" && echo 'Program Files')" \
    "0|Palmdex.exe|"
  check "64-bit Windows: registers the per-user step in the 32-bit view" same \
    "$(reg "$wow_entry" StubPath)" '"C:\Program Files (x86)\Palmdex\UserSetup.exe"'
  check "64-bit Windows: marks the step done under the user's Wow6432Node, and only there" same \
    "$(reg "$wow_mark" Version)|$(reg "HKCU\\$active_setup" || true)" "${version//./,}|"
  run_windows "$wow_c/Program Files (x86)/Palmdex/Uninstall.exe" /S
  check "64-bit Windows: uninstalling removes the program, its entry and the mark" same \
    "$(test -e "$wow_c/Program Files (x86)/Palmdex" && echo folder)$(reg "$wow_entry" || true)$(reg "$wow_mark" || true)" \
    ""
fi
timeout 30 "$wineserver" -k || true
export WINEPREFIX=$tmp/prefix
if [ "${PALMDEX_INSTALLER_TEST_ONLY:-}" = wow64 ]; then
  check_summary installer-test || { tail -n 40 "$tmp/log" >&2; exit 1; }
  exit 0
fi

# ---- a fresh 32-bit prefix -------------------------------------------------------------
make_prefix || true
timeout 300 "$wineserver" -w || timeout 30 "$wineserver" -k || true
c="$WINEPREFIX/drive_c"
if [ ! -e "$c/windows/system32/kernel32.dll" ]; then
  # Every later step would fail the same way, slowly.
  check "makes a 32-bit Wine prefix (wineboot with $wine)" false
  check_summary installer-test || { tail -n 20 "$tmp/log" >&2; exit 1; }
fi
check "the prefix is a 32-bit one" same "$(ls -d "$c/Program Files (x86)" 2>/dev/null)" ""
user_dir=$(find "$c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)
user=$(basename "$user_dir")
settings="$user_dir/AppData/Roaming/Palmdex"
common="$c/ProgramData/Microsoft/Windows/Start Menu/Programs"
install_dir="$c/Program Files/Palmdex"
win_install='C:\Program Files\Palmdex'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Palmdex'
# Everything but the temp folders, where Windows keeps what it deletes at the next restart,
# and the precompiled .inf files Windows' device set-up leaves whenever it runs.
snapshot() {
  (cd "$c" && find . \( -path "./users/$user/Temp" -o -path ./windows/temp -o -name '*.pnf' \) \
    -prune -o -print |
    sort)
}
snapshot >"$tmp/before"

# ---- the signed installer: Hoistel shortcuts, only under Program Files ------------------
run_windows "$signed_setup" /S '/D=C:\Palmdex'
check "refuses a folder outside Program Files, with exit code 2" same \
  "$exit_code/$(test -e "$c/Palmdex" && echo installed)" "2/"
check "registers nothing when it refuses the folder" fails reg "HKLM\\$active_setup"

run_windows "$signed_setup" /S
check "installs exactly the program, its texts, the per-user step and the uninstaller" same \
  "$(cd "$install_dir" && ls | sort | tr '\n' ' ')" \
  "Hoistel.exe Palmdex.exe Palmdex.sample.ini Palmdex.sample.ja.ini README.en.txt README.ja.txt Strokewatch.dll Uninstall.exe UserSetup.exe gain-curves.png "
for f in Palmdex.exe Hoistel.exe Strokewatch.dll README.en.txt README.ja.txt gain-curves.png; do
  check "installs $f as staged" cmp "$stage/$f" "$install_dir/$f"
done
check "keeps the English sample settings beside the program" cmp "$stage/Palmdex.ini" \
  "$install_dir/Palmdex.sample.ini"
check "keeps the Japanese sample settings beside the program" cmp "$stage/Palmdex.ja.ini" \
  "$install_dir/Palmdex.sample.ja.ini"
for f in Uninstall.exe UserSetup.exe; do
  check "installs a signed $f, up to the certificate authority" signed_up_to_ca "$install_dir/$f"
done
check "ships no vendor driver library" same "$(find "$c" -iname xtouch32ex.dll)" ""

lnk_field() { python3 "$here/lnk.py" "$1" 2>>"$tmp/log" | sed -n "s/^$2=//p"; }
check "puts no shortcut in the installing account's own Start menu" same \
  "$(find "$user_dir" -iname 'Palmdex*.lnk')" ""
# Each runs the per-user step first, in the program's folder, which is always there.
for link in "$common/Palmdex/Palmdex.lnk" "$common/StartUp/Palmdex.lnk"; do
  name="all users' ${link#"$common/"}"
  check "$name makes the settings folder and starts Palmdex" same \
    "$(lnk_field "$link" target)|$(lnk_field "$link" arguments)|$(lnk_field "$link" workdir)" \
    "$win_install\\UserSetup.exe|/start|$win_install"
done
check "all users' settings shortcut makes the settings folder and opens Palmdex.ini" same \
  "$(lnk_field "$common/Palmdex/Palmdex.ini.lnk" target)|$(lnk_field "$common/Palmdex/Palmdex.ini.lnk" arguments)" \
  "$win_install\\UserSetup.exe|/settings"

check "registers the per-user step with Active Setup" same \
  "$(reg "HKLM\\$active_setup" StubPath)|$(reg "HKLM\\$active_setup" Version)|$(reg "HKLM\\$active_setup" IsInstalled)" \
  "\"$win_install\\UserSetup.exe\"|${version//./,}|1"
check "gives the installing account its settings at once" cmp "$stage/Palmdex.ini" \
  "$settings/Palmdex.ini"
check "marks the step done for the installing account, as Active Setup does" same \
  "$(reg "HKCU\\$active_setup" Version)" "${version//./,}"
check "registers the uninstaller" same "$(reg "$uninstall_key" UninstallString)" \
  "\"$win_install\\Uninstall.exe\""
check "registers a silent uninstall" same "$(reg "$uninstall_key" QuietUninstallString)" \
  "\"$win_install\\Uninstall.exe\" /S"

# ---- a second user's first logon -------------------------------------------------------
second="$c/users/second/AppData/Roaming"
mkdir -p "$second"
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders]\r\n"AppData"="C:\\\\users\\\\second\\\\AppData\\\\Roaming"\r\n\r\n[-HKEY_CURRENT_USER\\%s]\r\n' \
  "$active_setup" >"$tmp/second.reg"
cp "$tmp/second.reg" "$c/second.reg"
run_windows regedit /S 'C:\second.reg'
rm "$c/second.reg"
stub=$(reg "HKLM\\$active_setup" StubPath || true)
stub=${stub#\"}
stub=${stub%\"}
check "the Active Setup step names an installed program" test -n "$stub"
# Wine takes the user's language from the locale variables (LC_ALL first); the host need not
# have that locale.
(export LC_ALL=ja_JP.UTF-8 LANG=ja_JP.UTF-8 2>/dev/null; run_windows "${stub:-missing}") \
  2>>"$tmp/log"
check "gives a second, Japanese user their own settings at first logon" cmp \
  "$stage/Palmdex.ja.ini" "$second/Palmdex/Palmdex.ini"
check "leaves the first user's settings alone" cmp "$stage/Palmdex.ini" "$settings/Palmdex.ini"

# ---- the second user deleted the settings folder and starts Palmdex from the Start menu ------
# As Windows would: the shortcut's working folder must exist, then its target runs. The
# vendor's library goes where the README says (the system folder), since Hoistel starts nothing
# whose libraries could come from a folder the user can write: here the stand-in driver with
# no panel, so Palmdex ends on its own, and the driver's log names the program
# that loaded it.
rm -rf "$second/Palmdex"
sim_driver="$(dirname "$(dirname "$stage")")/e2e/XTouch32EX.dll"
check "the stand-in driver is built beside the release files" test -f "$sim_driver"
cp "$sim_driver" "$c/windows/system32/" 2>>"$tmp/log" || true
rm -f "$tmp/driver.log"
start_link="$common/Palmdex/Palmdex.lnk"
workdir=$(lnk_field "$start_link" workdir)
check "the Start menu shortcut's working folder is there without the settings folder" test -d \
  "$c/$(sed 's/^C://; s|\\|/|g' <<<"$workdir")"
(export LC_ALL=ja_JP.UTF-8 LANG=ja_JP.UTF-8 PALMDEX_SIM_PANEL=none \
  PALMDEX_SIM_LOG="$tmp/driver.log" 2>/dev/null
  run_windows "$(lnk_field "$start_link" target)" $(lnk_field "$start_link" arguments)) \
  2>>"$tmp/log"
rm -f "$c/windows/system32/XTouch32EX.dll"
check "the Start menu shortcut makes the settings folder again, with the sample settings" cmp \
  "$stage/Palmdex.ja.ini" "$second/Palmdex/Palmdex.ini"
check "the Start menu shortcut then starts Palmdex.exe (through Hoistel)" grep -q \
  ' load exe=C:.Program Files.Palmdex.Palmdex\.exe ' "$tmp/driver.log"

# ---- upgrade over a Palmdex.exe in use, for a German user, without "Start at logon" ---------
printf '; my own line\r\n' >>"$settings/Palmdex.ini"
cp "$settings/Palmdex.ini" "$tmp/user.ini"
cp "$second/Palmdex/Palmdex.ini" "$tmp/second.ini"
# An older Palmdex.exe, held open as another session's running Palmdex holds it.
printf 'older' >>"$install_dir/Palmdex.exe"
rm -f "$c/held.ready" "$c/held.release"
"$wine" "$tmp/holder.exe" "$win_install\\Palmdex.exe" 'C:\held.ready' 'C:\held.release' \
  >>"$tmp/log" 2>&1 &
for _ in $(seq 300); do [ -e "$c/held.ready" ] && break; sleep 1; done
check "holds the installed Palmdex.exe open" test -e "$c/held.ready"
exit_code=0
(export LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 2>/dev/null
  timeout 420 "$wine" "$signed_setup" /S /NOLOGON >>"$tmp/log" 2>&1) 2>>"$tmp/log" ||
  exit_code=$?
: >"$c/held.release"
timeout 300 "$wineserver" -w || timeout 30 "$wineserver" -k || true
rm -f "$c/held.ready" "$c/held.release"
# Wine hands on the Windows exit code as a Unix exit status: its low byte (3010 & 255 = 194).
check "an upgrade over a Palmdex.exe in use says a restart completes it (3010), never 0" same \
  "$exit_code" $((3010 & 255))
check "the upgrade registers the new Palmdex.exe for the next restart" reg \
  'HKLM\System\CurrentControlSet\Control\Session Manager' PendingFileRenameOperations
run_windows wineboot -r
check "after the restart the new Palmdex.exe is in place" cmp "$stage/Palmdex.exe" \
  "$install_dir/Palmdex.exe"
check "an upgrade keeps every user's settings" same \
  "$(cmp "$tmp/user.ini" "$settings/Palmdex.ini" && cmp "$tmp/second.ini" "$second/Palmdex/Palmdex.ini" && echo kept)" kept
check "a German user gets the English README shortcut (English is the fallback)" same \
  "$(lnk_field "$common/Palmdex/README.lnk" target)" "$win_install\\README.en.txt"
check "an upgrade with /NOLOGON takes the Startup shortcut away and keeps the Start menu's" same \
  "$(test -e "$common/StartUp/Palmdex.lnk" && echo startup)|$(test -e "$start_link" && echo start)" \
  "|start"

# ---- uninstall -------------------------------------------------------------------------
run_windows "$install_dir/Uninstall.exe" /S
snapshot >"$tmp/after"
check "uninstalling leaves only the users' settings behind" same \
  "$(comm -13 "$tmp/before" "$tmp/after" | grep -v '^./users/second' | tr '\n' ' ')" \
  "./users/$user/AppData/Roaming/Palmdex ./users/$user/AppData/Roaming/Palmdex/Palmdex.ini "
check "uninstalling removes nothing that was there before" same \
  "$(comm -23 "$tmp/before" "$tmp/after")" ""
check "uninstalling keeps every user's settings as they left them" same \
  "$(cmp "$tmp/user.ini" "$settings/Palmdex.ini" && cmp "$tmp/second.ini" "$second/Palmdex/Palmdex.ini" && echo kept)" kept
check "uninstalling removes the uninstall entry" fails reg "$uninstall_key"
check "uninstalling removes the Active Setup entry and its own mark" same \
  "$(reg "HKLM\\$active_setup" || true)$(reg "HKCU\\$active_setup" || true)" ""

# ---- the unsigned installer: only under Program Files too, without Hoistel ----------------
run_windows "$unsigned_setup" /S '/D=C:\Palmdex'
check "unsigned: refuses a folder outside Program Files, with exit code 2" same \
  "$exit_code/$(test -e "$c/Palmdex" && echo installed)" "2/"
check "unsigned: registers nothing when it refuses the folder" fails reg "HKLM\\$active_setup"
run_windows "$unsigned_setup" /S
check "unsigned: installs under Program Files, without Hoistel" same \
  "$(cd "$install_dir" 2>/dev/null && ls | sort | tr '\n' ' ')" \
  "Palmdex.exe Palmdex.sample.ini Palmdex.sample.ja.ini README.en.txt README.ja.txt Strokewatch.dll Uninstall.exe UserSetup.exe gain-curves.png "
for link in "$common/Palmdex/Palmdex.lnk" "$common/StartUp/Palmdex.lnk"; do
  name="unsigned: all users' ${link#"$common/"}"
  check "$name makes the settings folder and starts Palmdex" same \
    "$(lnk_field "$link" target)|$(lnk_field "$link" arguments)|$(lnk_field "$link" workdir)" \
    "$win_install\\UserSetup.exe|/start|$win_install"
done
run_windows "$install_dir/Uninstall.exe" /S
check "unsigned: uninstalling removes its folder" fails test -e "$install_dir"

check_summary installer-test || { tail -n 40 "$tmp/log" >&2; exit 1; }
