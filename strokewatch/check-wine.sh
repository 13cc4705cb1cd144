#!/usr/bin/env bash
# Runs the gesture scripts against the real Strokewatch.dll under Wine: a build's
# strokewatch_conformance.exe, on a throwaway X display unless one is set. Exit code 0 when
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

run=("$wine" "$exe")
if [ -z "${DISPLAY:-}" ]; then run=(xvfb-run -a "${run[@]}"); fi
# Wine's first start in a new prefix prints set-up chatter; only the program's lines matter.
"${run[@]}" 2> >(grep -v -e '^wine: ' -e 'X connection to' >&2)
