#!/usr/bin/env bash
# Runs the gesture scripts against the real Strokewatch.dll under Wine: a build's
# strokewatch_conformance.exe, on a throwaway X display (Xvfb) unless one is set. Exit code 0 when
# the DLL agrees with the host stand-in on every row it can play.
#
#   strokewatch/check-wine.sh build/win64/strokewatch   # under wine64
#   strokewatch/check-wine.sh build/win32/strokewatch   # the shipped build, under wine32
#
# Runs in a throwaway Wine prefix that is removed, with its wineserver, at the end.
set -euo pipefail

dir=${1:?usage: $0 <directory holding strokewatch_conformance.exe and Strokewatch.dll>}
exe=$dir/strokewatch_conformance.exe
if [ ! -f "$exe" ] || [ ! -f "$dir/Strokewatch.dll" ]; then
  echo "check-wine: nothing built in $dir" >&2
  exit 2
fi

source "$(cd "$(dirname "$0")/.." && pwd)/tools/lib/wine.sh"
# The shipped 32-bit build runs under wine32 (natively or under qemu-i386), the 64-bit one under wine64.
if [ "$(od -An -tx1 -j"$(($(od -An -tu4 -j60 -N4 "$exe")+4))" -N2 "$exe" | tr -d ' ')" = 4c01 ]; then
  wine32_prepare
fi

if [ -z "${DISPLAY:-}" ]; then wine_start_display 1024x768; fi
out=$wine_tmp/conformance.txt
# The program's last line says how many rows failed; the loader's exit code does not decide, as
# Wine under emulation may fail on its way out after the program is done.
ran=1
wine_run_to_end 240 "$out" "$wine_tmp/conformance.err" '(PASSED|FAILED): [0-9]+ failed' "$exe" || ran=0
cat "$out"
if ((!ran)); then
  echo "check-wine: $(basename "$exe") did not run to its end under Wine"
  exit 1
fi
grep -qx 'PASSED: 0 failed' "$out"
