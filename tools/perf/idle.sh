#!/usr/bin/env bash
# The live message loop: wake-ups over 10 idle seconds after the last contact and over a
# 2-second resting press, then a settings save from outside (about 15 s of real time).
#   tools/perf/idle.sh [IDLE_SECONDS [PRESS_SECONDS]]
set -euo pipefail
source "$(dirname "$0")/common.sh"
perf_build palmdex_idle
machine
"$build/bench/palmdex_idle" "${1:-10}" "${2:-2}"
