#!/usr/bin/env bash
# Runs the table of ini-file cases on the host stand-in and on Windows' own profile functions
# under wine64, and fails on any difference that known-differences.txt does not list.
#
# Builds both programs from this folder alone (build/profilecheck-host, build/profilecheck-win64),
# unless PROFILECHECK_HOST_BIN and PROFILECHECK_WIN64_BIN name programs built elsewhere.
# Needs cmake, g++, x86_64-w64-mingw32-g++ and wine64 (tools/install-deps.sh); no display.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
wine_dir=/usr/lib/wine

scratch=$(mktemp -d "${TMPDIR:-/tmp}/profilecheck.XXXXXX")
cleanup() {
  WINEPREFIX="$scratch/prefix" "$wine_dir/wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

build() {
  local dir=$1
  shift
  if ! { cmake -S "$here" -B "$dir" "$@" && cmake --build "$dir" --target profilecheck -j2; } \
    >"$scratch/build.log" 2>&1; then
    cat "$scratch/build.log" >&2
    echo "profilecheck: build in $dir failed" >&2
    exit 1
  fi
}

host_bin=${PROFILECHECK_HOST_BIN:-}
if [ -z "$host_bin" ]; then
  build "$root/build/profilecheck-host" -DCMAKE_BUILD_TYPE=Debug
  host_bin=$root/build/profilecheck-host/profilecheck
fi
win_bin=${PROFILECHECK_WIN64_BIN:-}
if [ -z "$win_bin" ]; then
  build "$root/build/profilecheck-win64" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake"
  win_bin=$root/build/profilecheck-win64/profilecheck.exe
fi

mkdir -p "$scratch/host" "$scratch/wine"
(cd "$scratch/host" && "$host_bin") >"$scratch/host.txt"

# A fresh prefix each run: nothing cached from an earlier run can colour the answers. Mono and
# Gecko are not wanted by a console program, and asking for them would stall a headless run.
(
  cd "$scratch/wine"
  export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all WINELOADER="$wine_dir/wine64" \
    WINEDLLOVERRIDES="mscoree,mshtml="
  "$wine_dir/wine64" "$win_bin" >"$scratch/wine.txt" 2>"$scratch/wine.log"
) || {
  cat "$scratch/wine.log" >&2
  echo "profilecheck: the Windows build did not run under wine64" >&2
  exit 1
}

python3 "$here/compare.py" "$scratch/host.txt" "$scratch/wine.txt" "$here/known-differences.txt"
