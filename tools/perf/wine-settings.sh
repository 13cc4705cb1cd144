#!/usr/bin/env bash
# The main thread's time on a settings change under Wine: move samples every 10 ms through
# Palmdex while Palmdex.ini is saved at 4 KiB and at 64 KiB and grown to 200 GiB (sparse, which
# is refused), ROUNDS times each (default 3); the longest delay from a sample's post to its move
# after each kind of change, against the longest away from them (tools/perf/wine-perf.py
# settings). About a minute. A measurement, not a test: record its figures in WINE-RESULTS.md.
#
# usage: tools/perf/wine-settings.sh [--build-dir DIR] [--no-build] [--out DIR] [ROUNDS]
# Exit status: 0 target met, 1 target missed, 2 the measurement failed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/tools/lib/wine-options.sh"
wine_options wine-settings 9 -- "$@"
rounds=("${words[@]}")
source "$root/tools/perf/wine-session.sh"
rc=0
timeout --kill-after=5 $((60 * ${rounds[0]:-3} + 240)) \
  python3 "$root/tools/perf/wine-perf.py" settings "${rounds[@]}" || rc=$?
echo "after: $(uptime)"
exit "$rc"
