#!/usr/bin/env bash
# A stage of tools/test.sh, on the host build its first stage made: the soak at three more
# seeds (100,000 samples each; ctest runs seed 1 with 50,000), and the live message loop in
# short form (1 idle second, a 1-second resting press, a settings save, a glide: about 8 s of
# real time). The long forms are tools/perf/soak.sh and tools/perf/idle.sh.
set -uo pipefail
cd "$(dirname "$0")/../.."
build=${PALMDEX_HOST_BUILD:-build/host}

status=0
for seed in 2 3 4; do
  PALMDEX_SOAK_SAMPLES=100000 PALMDEX_SOAK_SEED=$seed "$build/tests/soak/palmdex_soak" \
    --gtest_brief=1 >"/tmp/palmdex-soak-$$.log" 2>&1 || status=1
  grep -E "^soak:|Failure|Which is|FAILED" "/tmp/palmdex-soak-$$.log"
done
rm -f "/tmp/palmdex-soak-$$.log"
"$build/bench/palmdex_idle" 1 1 || status=1
exit $status
