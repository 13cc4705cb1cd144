#!/usr/bin/env bash
# Test stage: builds the fuzz targets with clang and replays every kept input of each (the
# checked-in corpus, build/fuzz's own and the seeds; Hoistel's seeds come from the win32 and
# win64 builds that the earlier stages made) under the sanitizers and the program's
# invariants; fails on any finding (fuzz/README.md). Exploring is not the gate's job: it runs
# by hand or in the background (fuzz/run.sh TARGET SECONDS, then fuzz/keep.sh TARGET).
set -uo pipefail
cd "$(dirname "$0")/../.."

bash fuzz/build.sh || exit 1
status=0
for target in engine ini hoistel; do
  bash fuzz/run.sh "$target" 0 || status=1
done
exit "$status"
