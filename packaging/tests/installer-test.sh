#!/usr/bin/env bash
# The installer, checked as far as this machine can: built under LC_ALL=C it keeps its Japanese
# texts; the shipped programs are stripped and carry their version; then, in a fresh Wine
# prefix for each kind of Windows, the real 32-bit installer installs per machine, gives the
# installing account and a second user their settings, refuses a folder outside Program Files,
# starts from the Start menu after the user deleted the settings folder, upgrades over a
# Palmdex.exe held open (never exit code 0 over an old file: the file is put in place at the
# next restart) for a German user (English texts) leaving out "Start at logon", and its
# uninstaller removes all it added but the users' settings. The unsigned installer is installed
# too: only under Program Files as well, without Hoistel.exe.
#
# The kinds of Windows: 64-bit (a win64 prefix running 32-bit programs: Program Files (x86),
# the 32-bit registry view, SysWOW64), in full; 32-bit (a win32 prefix), in full where the
# kernel runs 32-bit code, and where wine32 runs only under qemu-i386 in a short pass (the
# signed installer's install and uninstall), which the output names on a "note:" line.
#
#   [PALMDEX_INSTALLER_TEST_ONLY=win64|win32] packaging/tests/installer-test.sh STAGE [INSTALLER]
#
# PALMDEX_INSTALLER_TEST_ONLY names the one kind of Windows to check (the table below).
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

# Runs a Windows program and waits until every process of the prefix has ended (the
# uninstaller hands over to a copy of itself in the temp folder; the installer runs UserSetup).
# Its exit code is left in $exit_code. A session that does not end within 30 s after the program
# returned is ended and named on a "note:" line; a program that does not come back in its time
# fails its check ("came back"), with a note. It runs once more only where qemu-i386 says it
# crashed a guest process (wine_emulator_crashed), never because it hung; the note says so.
# Its time: 240 s, and 600 s where the 32-bit programs run under qemu-i386, which takes minutes
# over one (an install took 223 s there beside the other Wine stages).
program_seconds=240
wine32_native || program_seconds=600
run_windows() {
  local attempt began=$SECONDS run_log=$tmp/run.log
  for attempt in 1 2; do
    exit_code=0
    timeout "$program_seconds" "$wine" "$@" >"$run_log" 2>&1 || exit_code=$?
    cat "$run_log" >>"$tmp/log"
    wine_session_end "$*" | tee -a "$tmp/log" || true
    if [ "$attempt" = 1 ] && ((exit_code != 0)) && wine_emulator_crashed "$run_log"; then
      echo "note: installer-test: $*: qemu-i386 crashed a guest process; ran it once more" |
        tee -a "$tmp/log"
      timeout 30 "$wineserver" -k || true
      continue
    fi
    break
  done
  echo "installer-test: $((SECONDS - began)) s: $*" >>"$tmp/log"
  if ((exit_code == 124)); then
    echo "note: installer-test: $* hung: no end within $program_seconds s" | tee -a "$tmp/log"
    check "${w[kind]}: $* came back within $program_seconds s" false
  fi
  return 0
}
# wait_for SECONDS CMD...: until CMD succeeds, asking five times a second, for at most SECONDS;
# fails when it never did (the check that follows says what was awaited).
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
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
# holder.exe PATH READY RELEASE [gone]: holds PATH open as a running program holds its image
# (others may read it, not write or delete it), makes READY, and lets go once RELEASE exists
# (with "gone": once RELEASE no longer exists).
printf '%s\n' '#include <string.h>' '#include <windows.h>' \
  'int main(int argc, char** argv) {' \
  '  if (argc != 4 && argc != 5) return 2;' \
  '  BOOL untilGone = argc == 5 && strcmp(argv[4], "gone") == 0;' \
  '  HANDLE held = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);' \
  '  if (held == INVALID_HANDLE_VALUE) return 1;' \
  '  CloseHandle(CreateFileA(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL));' \
  '  for (int i = 0; i < 3000 && (GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES) != untilGone; ++i) Sleep(200);' \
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
uninstall_sub='Microsoft\Windows\CurrentVersion\Uninstall\Palmdex'
# The stand-in driver the win32 build makes beside its release files.
sim_driver="$(dirname "$(dirname "$stage")")/e2e/XTouch32EX.dll"
lnk_field() { python3 "$here/lnk.py" "$1" 2>>"$tmp/log" | sed -n "s/^$2=//p"; }

# ---- the kinds of Windows -----------------------------------------------------------------
# One record a kind: its key (PALMDEX_INSTALLER_TEST_ONLY) | its name | the prefix's folder |
# the function that makes the prefix (tools/lib/wine.sh) | the Program Files a 32-bit program
# is installed to | the registry view of its machine entries (HKLM) and of the Active Setup mark
# (HKCU) | its system folder | its pass where wine32 runs only under qemu-i386.
# 64-bit: a win64 prefix that runs 32-bit programs (Program Files (x86), the 32-bit view
# Wow6432Node, SysWOW64), where nearly every user is: in full everywhere. 32-bit: a win32
# prefix with none of these redirections: in full where the kernel runs 32-bit code, else (every
# one of wine32's own processes emulated, and now and then hanging) in the short pass.
windows_kinds=(
  'win64|64-bit Windows|prefix64|wine64_with_wow|Program Files (x86)|Software\Wow6432Node|syswow64|full'
  'win32|32-bit Windows|prefix|wine32_prepare|Program Files|Software|system32|short'
)

# use_kind RECORD: makes that kind's prefix and fills w, the one record every step reads: the
# record's fields, and the places in the prefix that follow from them.
declare -A w
use_kind() {
  w=()
  IFS='|' read -r w[key] w[kind] w[prefix] w[make] w[program_files] w[view] w[system] \
    w[emulated_pass] <<<"$1"
  export WINEPREFIX=$tmp/${w[prefix]}
  "${w[make]}" >>"$tmp/log" 2>&1 || true
  w[c]=$WINEPREFIX/drive_c
}

# the_places: the rest of w, once the prefix is there (the account's folder comes with it).
the_places() {
  local c=${w[c]}
  w[user_dir]=$(find "$c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)
  w[user]=$(basename "${w[user_dir]}")
  w[settings]="${w[user_dir]}/AppData/Roaming/Palmdex"
  w[common]="$c/ProgramData/Microsoft/Windows/Start Menu/Programs"
  w[install_dir]="$c/${w[program_files]}/Palmdex"
  w[win_install]="C:\\${w[program_files]}\\Palmdex"
  w[entry]="HKLM\\${w[view]}\\${active_setup#Software?}"
  w[mark]="HKCU\\${w[view]}\\${active_setup#Software?}"
  w[uninstall_key]="HKLM\\${w[view]}\\$uninstall_sub"
  w[start_link]="${w[common]}/Palmdex/Palmdex.lnk"
}

# table RECORD: the installer's checks in a fresh prefix of that kind, in full or in the short
# pass: the signed installer's install and uninstall alone.
table() {
  local pass=full began=$SECONDS
  use_kind "$1"
  if [ "${w[emulated_pass]}" != full ] && ! wine32_native; then
    pass=${w[emulated_pass]}
    echo "note: installer table: ${w[kind]} in the $pass pass only (install, entries, uninstall): wine32 runs only under qemu-i386 here"
  fi
  echo "installer-test: ${w[kind]}: prefix made in $((SECONDS - began)) s"
  rm -f "$tmp/user.ini" "$tmp/second.ini"
  wine_session_end "${w[kind]}: making the prefix" | tee -a "$tmp/log" || true
  if [ ! -e "${w[c]}/windows/${w[system]}/kernel32.dll" ]; then
    # Every later step would fail the same way, slowly.
    check "${w[kind]}: makes its Wine prefix (${w[make]})" false
    return 0
  fi
  if [ "${w[program_files]}" = "Program Files" ]; then
    check "${w[kind]}: the prefix is a 32-bit one" same "$(ls -d "${w[c]}/Program Files (x86)" 2>/dev/null)" ""
  fi
  the_places
  snapshot >"$tmp/before"

  if [ "$pass" = full ]; then refusal "$signed_setup" ""; fi
  install_signed
  if [ "$pass" = full ]; then
    second_user
    start_from_start_menu
    logon_choice
    upgrade_over_file_in_use
    restart_after_upgrade
  fi
  uninstall_signed
  if [ "$pass" = full ]; then unsigned; fi
  timeout 30 "$wineserver" -k || true
}

# Everything but the temp folders, where Windows keeps what it deletes at the next restart,
# and the precompiled .inf files Windows' device set-up leaves whenever it runs.
snapshot() {
  (cd "${w[c]}" && find . \( -path "./users/${w[user]}/Temp" -o -path ./windows/temp -o -name '*.pnf' \) \
    -prune -o -print |
    sort)
}

# refusal SETUP LABEL: a silent install into a folder outside Program Files.
refusal() {
  run_windows "$1" /S '/D=C:\Palmdex'
  check "${w[kind]}: ${2}refuses a folder outside Program Files, with exit code 2" same \
    "$exit_code/$(test -e "${w[c]}/Palmdex" && echo installed)" "2/"
  check "${w[kind]}: ${2}registers nothing when it refuses the folder" fails reg "${w[entry]}"
}

# check_start_links LABEL: the Start menu's and the Startup folder's shortcuts each run the
# per-user step first, in the program's folder, which is always there.
check_start_links() {
  local link arguments
  for link in "${w[start_link]}" "${w[common]}/StartUp/Palmdex.lnk"; do
    # The Startup folder's start asks for the user's own choice (Palmdex's "Start at logon").
    arguments=/start
    [ "$link" = "${w[start_link]}" ] || arguments="/start /logon"
    check "${w[kind]}: ${1}all users' ${link#"${w[common]}/"} makes the settings folder and starts Palmdex" \
      same "$(lnk_field "$link" target)|$(lnk_field "$link" arguments)|$(lnk_field "$link" workdir)" \
      "${w[win_install]}\\UserSetup.exe|$arguments|${w[win_install]}"
  done
}

# ---- the signed installer: Hoistel shortcuts, only under Program Files ------------------
install_signed() {
  run_windows "$signed_setup" /S
  check "${w[kind]}: installs exactly the program, its texts, the per-user step and the uninstaller" same \
    "$(cd "${w[install_dir]}" 2>/dev/null && ls | sort | tr '\n' ' ')" \
    "Hoistel.exe Palmdex.exe Palmdex.sample.ini Palmdex.sample.ja.ini README.en.txt README.ja.txt Strokewatch.dll Uninstall.exe UserSetup.exe gain-curves.png "
  if [ "${w[program_files]}" != "Program Files" ]; then
    check "${w[kind]}: installs nothing into the 64-bit Program Files" fails test -e \
      "${w[c]}/Program Files/Palmdex"
  fi
  for f in Palmdex.exe Hoistel.exe Strokewatch.dll README.en.txt README.ja.txt gain-curves.png; do
    check "${w[kind]}: installs $f as staged" cmp "$stage/$f" "${w[install_dir]}/$f"
  done
  check "${w[kind]}: keeps the English sample settings beside the program" cmp "$stage/Palmdex.ini" \
    "${w[install_dir]}/Palmdex.sample.ini"
  check "${w[kind]}: keeps the Japanese sample settings beside the program" cmp "$stage/Palmdex.ja.ini" \
    "${w[install_dir]}/Palmdex.sample.ja.ini"
  for f in Uninstall.exe UserSetup.exe; do
    check "${w[kind]}: installs a signed $f, up to the certificate authority" signed_up_to_ca \
      "${w[install_dir]}/$f"
  done
  check "${w[kind]}: ships no vendor driver library" same "$(find "${w[c]}" -iname xtouch32ex.dll)" ""
  check "${w[kind]}: puts no shortcut in the installing account's own Start menu" same \
    "$(find "${w[user_dir]}" -iname 'Palmdex*.lnk')" ""
  check_start_links ""
  check "${w[kind]}: all users' settings shortcut makes the settings folder and opens Palmdex.ini" same \
    "$(lnk_field "${w[common]}/Palmdex/Palmdex.ini.lnk" target)|$(lnk_field "${w[common]}/Palmdex/Palmdex.ini.lnk" arguments)" \
    "${w[win_install]}\\UserSetup.exe|/settings"
  check "${w[kind]}: registers the per-user step with Active Setup" same \
    "$(reg "${w[entry]}" StubPath)|$(reg "${w[entry]}" Version)|$(reg "${w[entry]}" IsInstalled)" \
    "\"${w[win_install]}\\UserSetup.exe\"|${version//./,}|1"
  check "${w[kind]}: gives the installing account its settings at once" cmp "$stage/Palmdex.ini" \
    "${w[settings]}/Palmdex.ini"
  # Active Setup reads a 32-bit entry's per-user mark from the view the entry is in.
  check "${w[kind]}: marks the step done for the installing account, as Active Setup does, in that view only" \
    same "$(reg "${w[mark]}" Version)|$( [ "${w[view]}" = Software ] || reg "HKCU\\$active_setup" || true)" \
    "${version//./,}|"
  check "${w[kind]}: registers the uninstaller" same "$(reg "${w[uninstall_key]}" UninstallString)" \
    "\"${w[win_install]}\\Uninstall.exe\""
  check "${w[kind]}: registers a silent uninstall" same "$(reg "${w[uninstall_key]}" QuietUninstallString)" \
    "\"${w[win_install]}\\Uninstall.exe\" /S"
}

# ---- a second user's first logon -------------------------------------------------------
second_user() {
  if [ "${w[view]}" = Software ]; then
    w[second]="${w[c]}/users/second/AppData/Roaming"
    mkdir -p "${w[second]}"
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders]\r\n"AppData"="C:\\\\users\\\\second\\\\AppData\\\\Roaming"\r\n\r\n' \
      >"${w[c]}/second.reg"
  else
    # Wine's 32-bit programs under WoW64 keep the account's own AppData whatever User Shell
    # Folders says, so here the second user is the installing account after a reset: its
    # settings folder and its Active Setup mark gone.
    w[second]="${w[user_dir]}/AppData/Roaming"
    rm -rf "${w[settings]}"
    printf 'REGEDIT4\r\n\r\n' >"${w[c]}/second.reg"
  fi
  printf '[-HKEY_CURRENT_USER\\%s]\r\n' "${w[mark]#HKCU?}" >>"${w[c]}/second.reg"
  run_windows regedit /S 'C:\second.reg'
  rm "${w[c]}/second.reg"
  local stub
  stub=$(reg "${w[entry]}" StubPath || true)
  stub=${stub#\"}
  stub=${stub%\"}
  check "${w[kind]}: the Active Setup step names an installed program" test -n "$stub"
  # Wine takes the user's language from the locale variables (LC_ALL first); the host need
  # not have that locale.
  (export LC_ALL=ja_JP.UTF-8 LANG=ja_JP.UTF-8 2>/dev/null; run_windows "${stub:-missing}") \
    2>>"$tmp/log"
  check "${w[kind]}: gives a second, Japanese user their own settings at first logon" cmp \
    "$stage/Palmdex.ja.ini" "${w[second]}/Palmdex/Palmdex.ini"
  if [ "${w[second]}" != "${w[user_dir]}/AppData/Roaming" ]; then
    check "${w[kind]}: leaves the first user's settings alone" cmp "$stage/Palmdex.ini" \
      "${w[settings]}/Palmdex.ini"
  fi
}

# ---- the second user deleted the settings folder and starts Palmdex from the Start menu ------
# As Windows would: the shortcut's working folder must exist, then its target runs. The
# vendor's library goes where the README says (the system folder), since Hoistel starts nothing
# whose libraries could come from a folder the user can write: here the stand-in driver with
# no panel, so Palmdex ends on its own, and the driver's log names the program that loaded it.
start_from_start_menu() {
  rm -rf "${w[second]}/Palmdex"
  local workdir
  check "${w[kind]}: the stand-in driver is built beside the release files" test -f "$sim_driver"
  cp "$sim_driver" "${w[c]}/windows/${w[system]}/" 2>>"$tmp/log" || true
  rm -f "$tmp/driver.log"
  workdir=$(lnk_field "${w[start_link]}" workdir)
  check "${w[kind]}: the Start menu shortcut's working folder is there without the settings folder" \
    test -d "${w[c]}/$(sed 's/^C://; s|\\|/|g' <<<"$workdir")"
  (export LC_ALL=ja_JP.UTF-8 LANG=ja_JP.UTF-8 PALMDEX_SIM_PANEL=none \
    PALMDEX_SIM_LOG="$tmp/driver.log" 2>/dev/null
    run_windows "$(lnk_field "${w[start_link]}" target)" $(lnk_field "${w[start_link]}" arguments)) \
    2>>"$tmp/log"
  rm -f "${w[c]}/windows/${w[system]}/XTouch32EX.dll"
  check "${w[kind]}: the Start menu shortcut makes the settings folder again, with the sample settings" \
    cmp "$stage/Palmdex.ja.ini" "${w[second]}/Palmdex/Palmdex.ini"
  check "${w[kind]}: the Start menu shortcut then starts Palmdex.exe (through Hoistel)" grep -qF \
    " load exe=${w[win_install]}\\Palmdex.exe " "$tmp/driver.log"
}

# ---- a user who unticked "Start at logon" in Palmdex's menu, and a user who did not ----------
# The menu keeps the choice in the user's own hive (HKCU\Software\Palmdex, StartAtLogon 0);
# the Startup folder's shortcut has UserSetup read it, the Start menu's does not. Each user here
# is this account's hive with or without that value, written by the 32-bit regedit as the
# 32-bit Palmdex writes it: Wine, unlike Windows, gives 32-bit programs HKCU\Software\Wow6432Node
# once that key exists (the installer makes it for the Active Setup mark), and Palmdex and
# UserSetup, both 32-bit, meet there. The stand-in driver's log shows whether Palmdex was
# started (with no panel it ends on its own).
logon_choice() {
  local logon_link="${w[common]}/StartUp/Palmdex.lnk" who value link starts
  # A 32-bit Windows has only the one regedit; a 64-bit one keeps the 32-bit one in SysWOW64.
  local regedit32=regedit
  [ "${w[system]}" = system32 ] || regedit32="C:\\windows\\${w[system]}\\regedit.exe"
  cp "$sim_driver" "${w[c]}/windows/${w[system]}/" 2>>"$tmp/log" || true
  for who in "unticked:startup:0" "unticked:start menu:1" "did not untick:startup:1"; do
    value=
    [ "${who%%:*}" = unticked ] && value='"StartAtLogon"=dword:00000000'
    printf 'REGEDIT4\r\n\r\n[-HKEY_CURRENT_USER\\Software\\Palmdex]\r\n\r\n[HKEY_CURRENT_USER\\Software\\Palmdex]\r\n%s\r\n\r\n' \
      "$value" >"${w[c]}/choice.reg"
    run_windows "$regedit32" /S 'C:\choice.reg'
    rm -f "${w[c]}/choice.reg" "$tmp/driver.log"
    check "${w[kind]}: a user who ${who%%:*} \"Start at logon\" has that choice in their hive" same \
      "$(reg "HKCU\\${w[view]}\\Palmdex" StartAtLogon || true)" "$( [ -z "$value" ] || echo 0)"
    link=$logon_link
    [ "$(cut -d: -f2 <<<"$who")" = startup ] || link=${w[start_link]}
    (export PALMDEX_SIM_PANEL=none PALMDEX_SIM_LOG="$tmp/driver.log" 2>/dev/null
      run_windows "$(lnk_field "$link" target)" $(lnk_field "$link" arguments)) 2>>"$tmp/log"
    starts=$(grep -cF " load exe=${w[win_install]}\\Palmdex.exe " "$tmp/driver.log" 2>/dev/null || true)
    check "${w[kind]}: a user who ${who%%:*} \"Start at logon\": the $(cut -d: -f2 <<<"$who") shortcut starts Palmdex ${who##*:} time(s)" \
      same "${starts:-0}" "${who##*:}"
  done
  rm -f "${w[c]}/windows/${w[system]}/XTouch32EX.dll"
  printf 'REGEDIT4\r\n\r\n[-HKEY_CURRENT_USER\\Software\\Palmdex]\r\n\r\n' >"${w[c]}/choice.reg"
  run_windows "$regedit32" /S 'C:\choice.reg'
  rm -f "${w[c]}/choice.reg"
}

# ---- upgrade over a Palmdex.exe in use, for a German user, without "Start at logon" ---------
upgrade_over_file_in_use() {
  printf '; my own line\r\n' >>"${w[settings]}/Palmdex.ini"
  cp "${w[settings]}/Palmdex.ini" "$tmp/user.ini"
  cp "${w[second]}/Palmdex/Palmdex.ini" "$tmp/second.ini"
  # An older Palmdex.exe, held open as another session's running Palmdex holds it.
  printf 'older' >>"${w[install_dir]}/Palmdex.exe"
  rm -f "${w[c]}/held.ready" "${w[c]}/held.release"
  "$wine" "$tmp/holder.exe" "${w[win_install]}\\Palmdex.exe" 'C:\held.ready' 'C:\held.release' \
    >>"$tmp/log" 2>&1 &
  wait_for 300 test -e "${w[c]}/held.ready" || true
  check "${w[kind]}: holds the installed Palmdex.exe open" test -e "${w[c]}/held.ready"
  exit_code=0
  (export LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 2>/dev/null
    timeout "$program_seconds" "$wine" "$signed_setup" /S /NOLOGON >>"$tmp/log" 2>&1) \
    2>>"$tmp/log" || exit_code=$?
  : >"${w[c]}/held.release"
  wine_session_end "${w[kind]}: the upgrade over a file in use" | tee -a "$tmp/log" || true
  rm -f "${w[c]}/held.ready" "${w[c]}/held.release"
  # Wine hands on the Windows exit code as a Unix exit status: its low byte (3010 & 255 = 194).
  check "${w[kind]}: an upgrade over a Palmdex.exe in use says a restart completes it (3010), never 0" \
    same "$exit_code" $((3010 & 255))
  check "${w[kind]}: the upgrade registers the new Palmdex.exe for the next restart" reg \
    'HKLM\System\CurrentControlSet\Control\Session Manager' PendingFileRenameOperations
  run_windows wineboot -r
  check "${w[kind]}: after the restart the new Palmdex.exe is in place" cmp "$stage/Palmdex.exe" \
    "${w[install_dir]}/Palmdex.exe"
  check "${w[kind]}: an upgrade keeps every user's settings" same \
    "$(cmp "$tmp/user.ini" "${w[settings]}/Palmdex.ini" && cmp "$tmp/second.ini" "${w[second]}/Palmdex/Palmdex.ini" && echo kept)" kept
  check "${w[kind]}: a German user gets the English README shortcut (English is the fallback)" same \
    "$(lnk_field "${w[common]}/Palmdex/README.lnk" target)" "${w[win_install]}\\README.en.txt"
  check "${w[kind]}: an upgrade with /NOLOGON takes the Startup shortcut away and keeps the Start menu's" \
    same "$(test -e "${w[common]}/StartUp/Palmdex.lnk" && echo startup)|$(test -e "${w[start_link]}" && echo start)" \
    "|start"
}

# ---- upgrade while this session's Palmdex runs: it is ended, and started again after ------
# Palmdex needs a desktop to run on (an X server), and the stand-in driver with a panel keeps
# it running; the driver's log shows each process that loads it, and each that ends.
restart_after_upgrade() {
  cp "$sim_driver" "${w[c]}/windows/${w[system]}/" 2>>"$tmp/log" || true
  rm -f "$tmp/driver.log"
  if ! wine_start_display 1024x768 >>"$tmp/log" 2>&1; then
    check "${w[kind]}: starts an X server for Palmdex (Xvfb)" false
    return 0
  fi
  export PALMDEX_SIM_LOG="$tmp/driver.log"
  "$wine" "$(lnk_field "${w[start_link]}" target)" $(lnk_field "${w[start_link]}" arguments) \
    >>"$tmp/log" 2>&1 &
  loads() { grep -cF " load exe=${w[win_install]}\\Palmdex.exe " "$tmp/driver.log" 2>/dev/null; }
  loaded() { [ "$(loads)" = "$1" ]; }
  wait_for 120 loaded 1 || true
  check "${w[kind]}: Palmdex runs, started from the Start menu" same "$(loads)" 1
  exit_code=0
  timeout "$program_seconds" "$wine" "$signed_setup" /S /NOLOGON >>"$tmp/log" 2>&1 || exit_code=$?
  wait_for 120 loaded 2 || true
  check "${w[kind]}: an upgrade with nothing else holding its files replaces them at once (0)" same \
    "$exit_code" 0
  # load (the first process), its unload, then a load by another process.
  check "${w[kind]}: the upgrade ends this session's Palmdex and starts it again for the user" same \
    "$(awk '$3 == "load" { n++; pid[n] = $2 } $3 == "unload" && $2 == pid[1] { ended = n }
            END { print n, ended, (pid[2] != pid[1]) }' "$tmp/driver.log")" "2 1 1"
  unset PALMDEX_SIM_LOG
  timeout 30 "$wineserver" -k || true
  timeout 30 "$wineserver" -w || true
  wine_stop_display
  rm -f "${w[c]}/windows/${w[system]}/XTouch32EX.dll"
}

# ---- uninstall -------------------------------------------------------------------------
uninstall_signed() {
  run_windows "${w[install_dir]}/Uninstall.exe" /S
  snapshot >"$tmp/after"
  # Palmdex's diagnostic log stays too, where Palmdex ran (the full pass).
  local log=
  [ "$pass" != full ] ||
    log="./users/${w[user]}/AppData/Local/Palmdex ./users/${w[user]}/AppData/Local/Palmdex/Palmdex.log "
  check "${w[kind]}: uninstalling leaves only the users' settings and logs behind" same \
    "$(comm -13 "$tmp/before" "$tmp/after" | grep -v '^./users/second' | tr '\n' ' ')" \
    "${log}./users/${w[user]}/AppData/Roaming/Palmdex ./users/${w[user]}/AppData/Roaming/Palmdex/Palmdex.ini "
  check "${w[kind]}: uninstalling removes nothing that was there before" same \
    "$(comm -23 "$tmp/before" "$tmp/after")" ""
  if [ -e "$tmp/user.ini" ]; then
    check "${w[kind]}: uninstalling keeps every user's settings as they left them" same \
      "$(cmp "$tmp/user.ini" "${w[settings]}/Palmdex.ini" && cmp "$tmp/second.ini" "${w[second]}/Palmdex/Palmdex.ini" && echo kept)" kept
  fi
  check "${w[kind]}: uninstalling removes the uninstall entry" fails reg "${w[uninstall_key]}"
  check "${w[kind]}: uninstalling removes the Active Setup entry and its own mark" same \
    "$(reg "${w[entry]}" || true)$(reg "${w[mark]}" || true)" ""
}

# ---- the unsigned installer: only under Program Files too, without Hoistel ----------------
unsigned() {
  refusal "$unsigned_setup" "unsigned: "
  run_windows "$unsigned_setup" /S
  check "${w[kind]}: unsigned: installs under Program Files, without Hoistel" same \
    "$(cd "${w[install_dir]}" 2>/dev/null && ls | sort | tr '\n' ' ')" \
    "Palmdex.exe Palmdex.sample.ini Palmdex.sample.ja.ini README.en.txt README.ja.txt Strokewatch.dll Uninstall.exe UserSetup.exe gain-curves.png "
  check_start_links "unsigned: "
  check "${w[kind]}: unsigned: registers the per-user step in the view of its entries" same \
    "$(reg "${w[entry]}" StubPath)" "\"${w[win_install]}\\UserSetup.exe\""
  # Uninstalling while Palmdex.exe is held open, as another session's Palmdex holds it: the
  # uninstaller (its copy in the temp folder) removes all else, and the held file and the
  # folder go at the next restart. Its exit code is the launcher's, which hands over to that
  # copy and ends, so it cannot say so.
  rm -f "${w[c]}/held.ready"
  "$wine" "$tmp/holder.exe" "${w[win_install]}\\Palmdex.exe" 'C:\held.ready' \
    "${w[win_install]}\\Uninstall.exe" gone >>"$tmp/log" 2>&1 &
  wait_for 300 test -e "${w[c]}/held.ready" || true
  check "${w[kind]}: unsigned: holds the installed Palmdex.exe open" test -e "${w[c]}/held.ready"
  run_windows "${w[install_dir]}/Uninstall.exe" /S
  rm -f "${w[c]}/held.ready"
  check "${w[kind]}: unsigned: uninstalling over a Palmdex.exe in use leaves only it, for the restart" \
    same "$(cd "${w[install_dir]}" 2>/dev/null && ls | tr '\n' ' ')" "Palmdex.exe "
  # Palmdex.exe, then the folder: three mentions of Palmdex.
  check "${w[kind]}: unsigned: and registers it and the folder for removal at the next restart" same \
    "$(reg 'HKLM\System\CurrentControlSet\Control\Session Manager' PendingFileRenameOperations | grep -oi palmdex | wc -l)" \
    3
  run_windows wineboot -r
  check "${w[kind]}: unsigned: after the restart its folder, its entry and the mark are gone" same \
    "$(test -e "${w[install_dir]}" && echo folder)$(reg "${w[entry]}" || true)$(reg "${w[mark]}" || true)" ""
}

# The kinds of Windows run side by side, each in a folder of its own (its prefix, with its own
# Wine server, its log and its scratch files; the installers and certificates made above are
# shared), since each spends most of its time waiting on Wine. Their lines and counts are
# gathered once both are done.
shared=$tmp
kinds_run=()
for record in "${windows_kinds[@]}"; do
  key=${record%%|*}
  only=${PALMDEX_INSTALLER_TEST_ONLY:-}
  [ -z "$only" ] || [ "$key" = "$only" ] || continue
  kinds_run+=("$key")
  (
    tmp=$shared/kind-$key
    mkdir -p "$tmp"
    for f in "$shared"/*; do
      [ -f "$f" ] && [ "$(basename "$f")" != log ] && ln -s "$f" "$tmp/"
    done
    check_log=$tmp/log
    passes=0 failures=0
    began=$SECONDS
    table "$record"
    echo "installer-test: ${w[kind]}: $((SECONDS - began)) s in all"
    echo "$passes $failures" >"$tmp/counts"
  ) >"$shared/kind-$key.out" 2>&1 &
done
wait
for key in "${kinds_run[@]}"; do
  cat "$shared/kind-$key.out"
  read -r kind_passes kind_failures <"$shared/kind-$key/counts" 2>/dev/null ||
    { kind_passes=0 kind_failures=1; echo "FAIL: $key: its table did not finish" >&2; }
  passes=$((passes + kind_passes))
  failures=$((failures + kind_failures))
  cat "$shared/kind-$key/log" >>"$tmp/log" 2>/dev/null || true
done
# The whole log stays beside the stage, for a look at what each step did and how long it took.
log_copy=$(dirname "$stage")/installer-test.log
cp "$tmp/log" "$log_copy" && echo "installer-test: log in $log_copy"
check_summary installer-test || { tail -n 40 "$tmp/log" >&2; exit 1; }
