# shellcheck shell=bash
# The end-to-end rig's part of a Wine session, shared by e2e/run-scenarios.sh, tools/demo.sh and
# the measurements in tools/perf/: build, stage the programs, set up the prefix, start and stop
# virtual displays. Sourced, not run, with $root set to the top of the tree. The environment, the
# prefix and the clean-up on exit are tools/lib/wine.sh's; this file registers its own clean-up
# (the display) there, so callers set no EXIT trap of their own.
: "${root:?set root to the top of the tree before sourcing wine-session.sh}"

# shellcheck source=tools/lib/wine.sh
source "$root/tools/lib/wine.sh"
# The rig's Python reads the loader from WINE64.
export WINE64=$wine

e2e_prefix=
e2e_keep_prefix=0
wine_on_exit e2e_cleanup

# e2e_choose_build [DIR]: sets e2e_build_kind (win32 or win64) and the Wine loader for it. The
# kind of DIR's build when DIR is configured, else tools/lib/wine.sh's choice (wine_build): the
# shipped win32 files wherever wine32 runs natively, win64 where it would only run emulated.
e2e_choose_build() {
  local dir=${1:-}
  if [ -n "$dir" ] && [ -f "$dir/CMakeCache.txt" ]; then
    if grep -qE '^CMAKE_(TOOLCHAIN_FILE|C_COMPILER_AR):.*i686' "$dir/CMakeCache.txt"; then
      e2e_build_kind=win32
    else
      e2e_build_kind=win64
    fi
  else
    e2e_build_kind=$(wine_build) || return 1
  fi
  wine_use_build "$e2e_build_kind" || return 1
  export WINE64=$wine
}

# e2e_build DIR: configure (once) and build the programs the rig needs, of e2e_build_kind.
e2e_build() {
  local dir=$1 targets=(e2e) t kind=${e2e_build_kind:-win64}
  local toolchain=$root/cmake/mingw-x86_64.cmake
  [ "$kind" = win64 ] || toolchain=$root/cmake/mingw-i686.cmake
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    if [ "$dir" = "$root/build/$kind" ]; then
      (cd "$root" && cmake --preset "$kind" >/dev/null)
    else
      cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
    fi
  fi
  local available
  available=$(cmake --build "$dir" --target help 2>/dev/null || true)
  for t in Palmdex strokewatch Hoistel; do
    grep -qE "^\.\.\. $t( |$)" <<<"$available" && targets+=("$t")
  done
  cmake --build "$dir" -j2 --target "${targets[@]}"
}

# e2e_stage BUILD BIN APP: gathers the programs into one folder, as they would be installed.
e2e_stage() {
  local build=$1 bin=$2 app=$3 f found
  rm -rf "$bin"
  mkdir -p "$bin"
  cp "$build"/e2e/{XTouch32EX.dll,probe.exe,pdxctl.exe,baseline.exe} "$bin/"
  [ ! -f "$build/e2e/editor.exe" ] || cp "$build/e2e/editor.exe" "$bin/"
  # Where the build puts them: a search of the tree could find an older copy first (the release
  # stage's stripped files in dist/stage).
  for f in shell/Palmdex.exe strokewatch/Strokewatch.dll launcher/Hoistel.exe; do
    found=$build/$f
    f=$(basename "$f")
    if [ -f "$found" ]; then
      cp "$found" "$bin/"
    elif [ "$app" = palmdex ] && [ "$f" != Hoistel.exe ]; then
      echo "e2e: $f is not in $build (build target missing?)" >&2
      return 1
    fi
  done
}

# e2e_start_display WxH: a fresh X server (tools/lib/wine.sh), and the Wine session brought up.
e2e_start_display() {
  wine_start_display "$1" || return 1
  # Bring the Wine session up (wineserver, services, the desktop) before anything is measured;
  # programs started together into a cold session can hang in start-up.
  if [ -n "$e2e_prefix" ] && [ -n "${E2E_BIN:-}" ]; then
    timeout 60 "$wine" "$E2E_BIN/pdxctl.exe" windows >/dev/null 2>&1 || true
  fi
}

e2e_stop_display() {
  if [ -n "$e2e_prefix" ]; then
    timeout 30 "$wineserver" -k 2>/dev/null || true
    timeout 10 "$wineserver" -w 2>/dev/null || true
  fi
  wine_stop_display
}

# e2e_make_prefix KEEP: the session's prefix (tools/lib/wine.sh's), made with the settings the
# rig relies on; KEEP=1 leaves it in place on exit.
e2e_make_prefix() {
  e2e_keep_prefix=${1:-0}
  wine_keep=$e2e_keep_prefix
  e2e_prefix=$WINEPREFIX
  mkdir -p "$e2e_prefix"
  local reg=$wine_tmp/palmdex-e2e.reg
  cat >"$reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Control Panel\Mouse]
"MouseSpeed"="0"
"MouseThreshold1"="0"
"MouseThreshold2"="0"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

; Japanese menu text: the fonts Wine falls back to for it, served by the IPA Gothic package.
[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"MS UI Gothic"="IPAGothic"
"MS Gothic"="IPAGothic"
"MS PGothic"="IPAPGothic"
REG
  e2e_start_display 1024x768
  timeout 120 "$wine" wineboot -i >/dev/null 2>&1
  timeout 60 "$wine" regedit /S "Z:${reg//\//\\}" >/dev/null 2>&1
  e2e_stop_display
}

# Runs on exit (wine_on_exit); the prefix itself goes, or stays, with tools/lib/wine.sh's folder.
e2e_cleanup() { e2e_stop_display; }
