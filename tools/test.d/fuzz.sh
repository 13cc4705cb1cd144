#!/usr/bin/env bash
# Test stage: builds the fuzz targets with clang and fuzzes each for a minute, from the seeds
# and the corpus kept in build/fuzz (Hoistel's seeds come from the win32 and win64 builds that
# the earlier stages made); fails on any finding (fuzz/README.md).
set -uo pipefail
cd "$(dirname "$0")/../.."

bash fuzz/build.sh || exit 1
status=0
for target in engine ini hoistel; do
  bash fuzz/run.sh "$target" 60 || status=1
done
exit "$status"
