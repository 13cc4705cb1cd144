#!/usr/bin/env bash
# The long soak: the whole program under 1,000,000 random samples, mode switches and
# settings saves (tests/soak/soak_test.cpp), on the Release host build. The test command
# runs the same test with 50,000 samples.
#   tools/perf/soak.sh [SAMPLES [SEED]]
set -euo pipefail
source "$(dirname "$0")/common.sh"
perf_build palmdex_soak
machine
PALMDEX_SOAK_SAMPLES=${1:-1000000} PALMDEX_SOAK_SEED=${2:-1} "$build/tests/soak/palmdex_soak"
