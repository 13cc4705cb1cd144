#!/usr/bin/env bash
# Runs the table of the host stand-in's rules (timers, window lifetime, cursors, directory
# changes, message filter) on Windows' own functions, built for x86_64, under wine64; fails on
# any case where Wine does not show the rule unless known-differences.txt lists it, and on a
# listed case that Wine now shows.
# The host's ctest (model.rules_table) holds the stand-in to the same rules.
#
# Builds the program from this folder alone (build/modelcheck-win64) unless MODELCHECK_WIN64_BIN
# names one built elsewhere. Needs cmake, x86_64-w64-mingw32-g++ and wine64
# (tools/install-deps.sh); Xvfb where no display is set.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/tools/lib/wine.sh"
scratch=$wine_tmp

win_bin=${MODELCHECK_WIN64_BIN:-}
if [ -z "$win_bin" ]; then
  dir=$root/build/modelcheck-win64
  if ! { cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" &&
    cmake --build "$dir" --target modelcheck -j2; } >"$scratch/build.log" 2>&1; then
    cat "$scratch/build.log" >&2
    echo "modelcheck: build in $dir failed" >&2
    exit 1
  fi
  win_bin=$dir/modelcheck.exe
fi

mkdir -p "$scratch/run"
# Windows need a display driver under Wine: a throw-away X display unless one is set.
if [ -z "${DISPLAY:-}" ]; then wine_start_display 1024x768; fi
if ! (cd "$scratch/run" && wine_run_to_end 120 "$scratch/wine.txt" "$scratch/wine.log" '== end' \
  "$win_bin" --rules rules.txt); then
  echo "modelcheck: the Windows build did not run to its end under wine64" >&2
  exit 1
fi

python3 "$root/tools/profilecheck/compare.py" --name modelcheck --sides rule,Wine \
  "$scratch/run/rules.txt" "$scratch/wine.txt" "$here/known-differences.txt"
