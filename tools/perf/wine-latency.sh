#!/usr/bin/env bash
# Input latency under Wine: from the stand-in driver's post of a touch sample to the probe's
# record of the mouse move it caused, both stamped with QueryPerformanceCounter in one Wine
# session. 10,000 move samples at 200 a second go through Palmdex and as many, from the same
# script, through e2e's baseline program (which calls SendInput straight from each sample);
# every move is matched in order with its sample, none may be lost or doubled. The two take
# turns in four rounds (Palmdex, baseline, baseline, Palmdex, Palmdex, ...) of 2,500 samples
# each, so that a change in the machine's load weighs on both alike. Median, p90, p99 and max
# of each, and the ratio of the medians. About three minutes.
#
# usage: tools/perf/wine-latency.sh [--build-dir DIR] [--no-build] [--out DIR] [--watched-logs]
#                                   [SAMPLES [RATE [ROUNDS]]]
#   --build-dir DIR  build to measure (default build/win32 where wine32 runs natively, else
#                    build/win64: tools/lib/wine.sh's wine_build; configured and built as the
#                    e2e rig does)
#   --no-build       take the build as it is
#   --out DIR        where the logs stay (default <build-dir>/wine-perf)
#   --watched-logs   run the programs in the folder the logs go to, as the e2e scenarios once
#                    did (Palmdex's settings watch then sees every log line written)
#   SAMPLES, RATE, ROUNDS  move samples per program (default 10000), samples per second
#                    (default 200), rounds of turns (default 4); SAMPLES / ROUNDS a multiple of 500
# Exit status: 0 target met, 1 target missed, 2 the measurement failed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/tools/lib/wine-options.sh"
wine_options wine-latency 22 --watched-logs -- "$@"
numbers=("${words[@]}")
watched=("${flags[@]}")
source "$root/tools/perf/wine-session.sh"
# Two programs' worth of samples/rate seconds, plus starts, exits and a margin for a busy machine.
limit=$((2 * ${numbers[0]:-10000} / ${numbers[1]:-200} + 240))
rc=0
timeout --kill-after=5 "$limit" \
  python3 "$root/tools/perf/wine-perf.py" latency "${numbers[@]}" "${watched[@]}" || rc=$?
echo "after: $(uptime)"
exit "$rc"
