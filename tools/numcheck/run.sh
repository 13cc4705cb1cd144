#!/usr/bin/env bash
# The numeric tables on the host build and on the shipped 32-bit build under wine32; both must
# pass every row. Uses build/host and build/win32 as the presets make them (built if missing).
#
# usage: tools/numcheck/run.sh
#   PALMDEX_WINE32_FORCE_QEMU=1  take the qemu-i386 way even where the kernel runs 32-bit code
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
for preset in host win32; do
  [ -f "$root/build/$preset/CMakeCache.txt" ] || (cd "$root" && cmake --preset "$preset" >/dev/null)
  cmake --build "$root/build/$preset" --target numcheck -j2 >/dev/null
done

echo "host:"
"$root/build/host/tools/numcheck/numcheck"

source "$root/tools/lib/wine.sh"
wine32_prepare
echo "win32 ($wine32_via):"
out=$wine_tmp/numcheck.txt
ran=1
wine_run_to_end 240 "$out" "$wine_tmp/numcheck.err" 'numcheck: .*' \
  "$root/build/win32/tools/numcheck/numcheck.exe" || ran=0
cat "$out"
if ((!ran)); then
  echo "not run: numcheck.exe printed no summary under wine32 ($wine32_via)"
  exit 1
fi
grep -q '^numcheck: [0-9]* rows, 0 failed$' "$out"
