#!/usr/bin/env bash
# Runs the table of ini-file cases on the host stand-in and on Windows' own profile functions,
# as the shipped 32-bit build calls them, under wine32; fails on any difference that
# known-differences.txt does not list.
#
# Runs the host and win32 preset builds' programs (building the target where it is missing),
# unless PROFILECHECK_HOST_BIN and PROFILECHECK_WIN32_BIN name programs built elsewhere.
# Needs cmake, g++, i686-w64-mingw32-g++ and wine32 (tools/install-deps.sh); no display.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/tools/lib/wine.sh"
scratch=$wine_tmp

# The preset builds' programs (the host's and the shipped win32 one), built if they are missing.
build() {
  local preset=$1
  if ! { { [ -f "$root/build/$preset/CMakeCache.txt" ] || (cd "$root" && cmake --preset "$preset"); } &&
    cmake --build "$root/build/$preset" --target profilecheck -j2; } >"$scratch/build.log" 2>&1; then
    cat "$scratch/build.log" >&2
    echo "profilecheck: build of the $preset preset failed" >&2
    exit 1
  fi
}

host_bin=${PROFILECHECK_HOST_BIN:-}
if [ -z "$host_bin" ]; then
  build host
  host_bin=$root/build/host/tools/profilecheck/profilecheck
fi
win_bin=${PROFILECHECK_WIN32_BIN:-}
if [ -z "$win_bin" ]; then
  build win32
  win_bin=$root/build/win32/tools/profilecheck/profilecheck.exe
fi

mkdir -p "$scratch/host" "$scratch/wine"
(cd "$scratch/host" && "$host_bin") >"$scratch/host.txt"

# A fresh prefix each run (a copy of a freshly made one), or the gate's kept wine32 session, in
# which nothing else writes an ini file or maps one in the registry: nothing an earlier run wrote
# can colour the answers.
wine32_prepare
if ! (cd "$scratch/wine" &&
  wine_run_to_end 240 "$scratch/wine.txt" "$scratch/wine.log" '== end' "$win_bin"); then
  echo "profilecheck: the Windows build did not run to its end under wine32 ($wine32_via)" >&2
  exit 1
fi

python3 "$here/compare.py" "$scratch/host.txt" "$scratch/wine.txt" "$here/known-differences.txt"
