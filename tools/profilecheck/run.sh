#!/usr/bin/env bash
# Runs the table of ini-file cases on the host stand-in and on Windows' own profile functions,
# as the shipped 32-bit build calls them, under wine32; fails on any difference that
# known-differences.txt does not list.
#
# Builds both programs from this folder alone (build/profilecheck-host, build/profilecheck-win32),
# unless PROFILECHECK_HOST_BIN and PROFILECHECK_WIN32_BIN name programs built elsewhere.
# Needs cmake, g++, i686-w64-mingw32-g++ and wine32 (tools/install-deps.sh); no display.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/tools/lib/wine.sh"
scratch=$wine_tmp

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
win_bin=${PROFILECHECK_WIN32_BIN:-}
if [ -z "$win_bin" ]; then
  build "$root/build/profilecheck-win32" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
  win_bin=$root/build/profilecheck-win32/profilecheck.exe
fi

mkdir -p "$scratch/host" "$scratch/wine"
(cd "$scratch/host" && "$host_bin") >"$scratch/host.txt"

# A fresh prefix each run (a copy of a freshly made one): nothing an earlier run wrote can
# colour the answers.
wine32_prepare
if ! (cd "$scratch/wine" &&
  wine_run_to_end 240 "$scratch/wine.txt" "$scratch/wine.log" '== end' "$win_bin"); then
  echo "profilecheck: the Windows build did not run to its end under wine32 ($wine32_via)" >&2
  exit 1
fi

python3 "$here/compare.py" "$scratch/host.txt" "$scratch/wine.txt" "$here/known-differences.txt"
