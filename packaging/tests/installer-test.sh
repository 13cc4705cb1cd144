#!/usr/bin/env bash
# Installs Palmdex silently into a fresh Wine prefix, checks what the installer put where, then
# uninstalls silently and checks that nothing it added is left but the user's settings.
#
#   packaging/tests/installer-test.sh [STAGE]
#
# STAGE is a folder filled by packaging/make_dist.py (build/win32/dist/stage after the dist
# target); without it, placeholder programs and the real text files are staged here. The
# installer is built from packaging/Palmdex.nsi with the 64-bit stub, because a 64-bit-only
# Wine cannot run the 32-bit stub of the shipped installer; the script is the same.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/tools/lib/wine.sh"
unset DISPLAY
tmp=$wine_tmp

check_log=$tmp/log
source "$root/tools/lib/check.sh"

# Runs a Windows program and waits until every process of the prefix has ended (the
# uninstaller hands over to a copy of itself in the temp folder).
run_windows() {
  timeout 180 "$wine" "$@" >>"$tmp/log" 2>&1
  timeout 120 "$wineserver" -w
}

# ---- the installer ---------------------------------------------------------------------
stage=${1:-}
if [ -z "$stage" ]; then
  mkdir -p "$tmp/built"
  for f in Palmdex.exe Hoistel.exe Strokewatch.dll; do
    echo "placeholder for $f" >"$tmp/built/$f"
  done
  python3 "$root/packaging/make_dist.py" --stage-only --palmdex "$tmp/built/Palmdex.exe" \
    --hoistel "$tmp/built/Hoistel.exe" --strokewatch "$tmp/built/Strokewatch.dll" \
    --out-dir "$tmp/dist" --version 0.0.0 >>"$tmp/log"
  stage="$tmp/dist/stage"
fi
stage=$(cd "$stage" && pwd)
# Signed with a throwaway certificate, to see that the uninstaller the installer writes out is
# signed as well.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Palmdex installer test" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$tmp/signer.key" -out "$tmp/signer.pem" \
  2>>"$tmp/log"
openssl rand -hex 16 >"$tmp/password"
chmod 600 "$tmp/password"
openssl pkcs12 -export -inkey "$tmp/signer.key" -in "$tmp/signer.pem" -out "$tmp/signer.pfx" \
  -passout "file:$tmp/password"
PALMDEX_SIGN_PFX="$tmp/signer.pfx" PALMDEX_SIGN_PASSWORD_FILE="$tmp/password" \
  makensis -V2 -WX -DSTAGE="$stage" -DOUTFILE="$tmp/Palmdex-test-setup.exe" -DVERSION=0.0.0 \
  -DSIGN="$root/tools/sign.sh" -DTARGET=amd64-unicode "$root/packaging/Palmdex.nsi" >>"$tmp/log"
check "signs the installer" osslsigncode verify -CAfile "$tmp/signer.pem" \
  -in "$tmp/Palmdex-test-setup.exe"

# ---- a fresh prefix --------------------------------------------------------------------
timeout 300 "$wine" wineboot -i >>"$tmp/log" 2>&1
timeout 120 "$wineserver" -w
c="$WINEPREFIX/drive_c"
user_dir=$(find "$c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)
user=$(basename "$user_dir")
roaming="$user_dir/AppData/Roaming"
programs="$roaming/Microsoft/Windows/Start Menu/Programs"
settings="$roaming/Palmdex"
# Everything but the temp folders, where Windows keeps what it deletes at the next restart.
snapshot() {
  (cd "$c" && find . \( -path "./users/$user/Temp" -o -path ./windows/temp \) -prune -o -print |
    sort)
}
snapshot >"$tmp/before"

# ---- install ---------------------------------------------------------------------------
run_windows "$tmp/Palmdex-test-setup.exe" /S
install_dir="$c/Program Files/Palmdex"
check "installs into Program Files" test -d "$install_dir"
check "installs exactly the program, its texts and the uninstaller" same \
  "$(cd "$install_dir" && ls | sort | tr '\n' ' ')" \
  "Hoistel.exe Palmdex.exe Palmdex.sample.ini README.en.txt README.ja.txt Strokewatch.dll Uninstall.exe "
for f in Palmdex.exe Hoistel.exe Strokewatch.dll README.en.txt README.ja.txt; do
  check "installs $f as staged" cmp "$stage/$f" "$install_dir/$f"
done
check "keeps the sample settings beside the program" cmp "$stage/Palmdex.ini" \
  "$install_dir/Palmdex.sample.ini"
check "creates the user's settings from the sample" cmp "$stage/Palmdex.ini" "$settings/Palmdex.ini"
check "installs a signed uninstaller" osslsigncode verify -CAfile "$tmp/signer.pem" \
  -in "$install_dir/Uninstall.exe"
check "ships no vendor driver library" same "$(find "$c" -iname xtouch32ex.dll)" ""

win_install='C:\Program Files\Palmdex'
win_settings="C:\\users\\$user\\AppData\\Roaming\\Palmdex"
for link in "$programs/Palmdex/Palmdex.lnk" "$programs/StartUp/Palmdex.lnk"; do
  name=${link#"$programs/"}
  fields=$(python3 "$here/lnk.py" "$link" 2>>"$tmp/log" || true)
  field() { sed -n "s/^$1=//p" <<<"$fields"; }
  check "$name starts Hoistel" same "$(field target)" "$win_install\\Hoistel.exe"
  check "$name gives Hoistel the full, unquoted path of Palmdex" same "$(field arguments)" \
    "$win_install\\Palmdex.exe"
  check "$name starts in the user's settings folder" same "$(field workdir)" "$win_settings"
done

reg_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Palmdex'
timeout 60 "$wine" reg query "$reg_key" >"$tmp/reg" 2>>"$tmp/log" || true
timeout 60 "$wineserver" -w
reg_value() { sed -n "s/^ *$1 *REG_SZ *//p" "$tmp/reg" | tr -d '\r'; }
check "registers the uninstaller" same "$(reg_value UninstallString)" "\"$win_install\\Uninstall.exe\""
check "registers the install location" same "$(reg_value InstallLocation)" "$win_install"
check "registers a silent uninstall" grep -q "QuietUninstallString.*Uninstall.exe\" /S" "$tmp/reg"
check "registers the display name" grep -q "DisplayName.*Palmdex" "$tmp/reg"

# ---- install again over the user's own settings ----------------------------------------
printf '; my own line\r\n' >>"$settings/Palmdex.ini"
cp "$settings/Palmdex.ini" "$tmp/user.ini"
run_windows "$tmp/Palmdex-test-setup.exe" /S
check "a second install keeps the user's settings" cmp "$tmp/user.ini" "$settings/Palmdex.ini"

# ---- uninstall -------------------------------------------------------------------------
run_windows "$install_dir/Uninstall.exe" /S
snapshot >"$tmp/after"
check "uninstalling leaves only the user's settings behind" same \
  "$(comm -13 "$tmp/before" "$tmp/after" | tr '\n' ' ')" \
  "./users/$user/AppData/Roaming/Palmdex ./users/$user/AppData/Roaming/Palmdex/Palmdex.ini "
check "uninstalling removes nothing that was there before" same \
  "$(comm -23 "$tmp/before" "$tmp/after")" ""
check "uninstalling keeps the settings as the user left them" cmp "$tmp/user.ini" \
  "$settings/Palmdex.ini"
check "uninstalling removes the uninstall entry" fails timeout 60 "$wine" reg query "$reg_key"

check_summary installer-test || { tail -n 40 "$tmp/log" >&2; exit 1; }
