#!/usr/bin/env bash
# Palmdex at rest under Wine: the build wine_build picks (tools/lib/wine.sh), with the stand-in
# panel, one swipe that comes and goes, then the CPU time of its process (utime + stime, /proc/PID/stat) and of the session's
# wineserver over an idle window; then WM_CLOSE, which must end it with exit code 0.
# About a minute: a fresh prefix (~15 s), the start and the swipe (~8 s), the window (30 s).
#
# usage: tools/perf/wine-idle.sh [--build-dir DIR] [--no-build] [--out DIR] [--gestures] [IDLE_SECONDS]
#   --build-dir DIR  build to measure (default build/win32 where wine32 runs natively, else
#                    build/win64: tools/lib/wine.sh's wine_build; configured and built as the
#                    e2e rig does)
#   --no-build       take the build as it is
#   --out DIR        where the logs stay (default <build-dir>/wine-perf)
#   --gestures       ScrollGlide and DragLockTime on, and before the window a drag lifted into
#                    its lock and a flick that glides: both must leave nothing running
# Exit status: 0 target met, 1 target missed, 2 the measurement failed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/tools/lib/wine-options.sh"
wine_options wine-idle 15 --gestures -- "$@"
seconds=${words[0]:-30}
gestures=("${flags[@]}")
source "$root/tools/perf/wine-session.sh"
rc=0
timeout --kill-after=5 "$((${seconds%.*} + 90))" \
  python3 "$root/tools/perf/wine-perf.py" idle "$seconds" "${gestures[@]}" || rc=$?
echo "after: $(uptime)"
exit "$rc"
