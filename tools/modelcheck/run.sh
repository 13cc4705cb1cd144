#!/usr/bin/env bash
# Runs the table of the host stand-in's rules (timers, window lifetime, cursors, directory
# changes, message filter, class names and atoms) on Windows' own functions under Wine; fails on
# any case where Wine does not show the rule unless known-differences.txt lists it, and on a
# listed case that Wine now shows.
# The host's ctest (model.rules_table) holds the stand-in to the same rules.
#
# Runs the preset build's modelcheck.exe of the kind the other Wine stages take
# (tools/lib/wine.sh: wine_build: win32 under wine32 where the kernel runs 32-bit code, else win64
# under wine64), building that target if it is missing, unless MODELCHECK_BIN names one built
# elsewhere. Needs cmake, mingw-w64 and Wine (tools/install-deps.sh); Xvfb where no display is set.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/tools/lib/wine.sh"
scratch=$wine_tmp
kind=$(wine_build)
wine_use_build "$kind" >"$scratch/prepare.log" 2>&1 || { cat "$scratch/prepare.log"; exit 1; }

win_bin=${MODELCHECK_BIN:-}
if [ -z "$win_bin" ]; then
  dir=$root/build/$kind
  win_bin=$dir/tools/modelcheck/modelcheck.exe
  if [ ! -f "$win_bin" ]; then
    if ! { { [ -f "$dir/CMakeCache.txt" ] || (cd "$root" && cmake --preset "$kind"); } &&
      cmake --build "$dir" --target modelcheck -j2; } >"$scratch/build.log" 2>&1; then
      cat "$scratch/build.log" >&2
      echo "modelcheck: build in $dir failed" >&2
      exit 1
    fi
  fi
fi

mkdir -p "$scratch/run"
# Windows need a display driver under Wine: a throw-away X display unless one is set.
if [ -z "${DISPLAY:-}" ]; then wine_start_display 1024x768; fi
if ! (cd "$scratch/run" && wine_run_to_end 120 "$scratch/wine.txt" "$scratch/wine.log" '== end' \
  "$win_bin" --rules rules.txt); then
  echo "modelcheck: the $kind build did not run to its end under Wine" >&2
  exit 1
fi

python3 "$root/tools/profilecheck/compare.py" --name modelcheck --sides rule,Wine \
  "$scratch/run/rules.txt" "$scratch/wine.txt" "$here/known-differences.txt"
