#!/usr/bin/env bash
# Moves what exploring found into the checked-in corpus: of fuzz/corpus/TARGET and the kept
# build/fuzz/corpus/TARGET together, only the inputs that each add coverage stay (libFuzzer's
# merge), so the test stage's replay grows with every exploration and stays short.
#
#   fuzz/keep.sh engine|ini|...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build/fuzz}
[ $# -eq 1 ] || { echo "usage: fuzz/keep.sh TARGET" >&2; exit 2; }
target=$1
binary=$build/${target}_fuzz
[ -x "$binary" ] || { echo "fuzz/keep.sh: no $binary (run fuzz/build.sh)" >&2; exit 2; }
kept=$root/fuzz/corpus/$target
merged=$(mktemp -d)
trap 'rm -rf "$merged"' EXIT
mkdir -p "$kept" "$build/corpus/$target"
max_len=4096
[ "$target" != hoistel ] || max_len=32768  # as fuzz/run.sh: images need the room
"$binary" -merge=1 -max_len="$max_len" -detect_leaks=0 "$merged" "$kept" "$build/corpus/$target" \
  >"$build/logs/$target.keep.log" 2>&1
rm -rf "$kept" && mkdir -p "$kept" && cp "$merged"/* "$kept"/ 2>/dev/null || true
echo "$target: $(ls "$kept" | wc -l) inputs kept in fuzz/corpus/$target"
