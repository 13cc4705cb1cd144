#!/usr/bin/env bash
# End-to-end scenarios: Palmdex under Wine with the stand-in touch-panel driver, on a virtual X
# display, each judged from the driver's log and the probe's record. The shipped
# win32 build under wine32 where the kernel runs 32-bit code, else the win64 build under wine64
# (tools/lib/wine.sh: wine_build; PALMDEX_WINE_BUILD=win32|win64 chooses).
#
# usage: e2e/run-scenarios.sh [--build-dir DIR] [--no-build] [--app palmdex|baseline]
#                             [--out DIR] [--keep-prefix] [SCENARIO...]
#   --build-dir DIR  the build to use (default build/win32 or build/win64, configured if needed)
#   --no-build       take the build as it is
#   --app baseline   run the rig against its own baseline program instead of Palmdex
#   --out DIR        where each scenario leaves its logs (default <build-dir>/e2e-runs)
#
# The Wine prefix is made once per run in a temporary folder, with the pointer acceleration
# switched off (HKCU\Control Panel\Mouse: MouseSpeed, MouseThreshold1, MouseThreshold2 all 0) so
# that the steps between pointer positions the probe sees are exactly the amounts injected.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=tools/lib/wine-options.sh
source "$root/tools/lib/wine-options.sh"
wine_options run-scenarios 16 --app= --keep-prefix -- "$@"
app=${values[--app]:-palmdex}
keep_prefix=0
[[ " ${flags[*]} " != *" --keep-prefix "* ]] || keep_prefix=1
scenarios=("${words[@]}")

# shellcheck source=e2e/wine-session.sh
source "$root/e2e/wine-session.sh"
e2e_choose_build "$build_dir" || exit 1
build_dir=${build_dir:-$root/build/$e2e_build_kind}
out=${out:-$build_dir/e2e-runs}

if ((do_build)); then
  e2e_build "$build_dir"
fi
bin=$out/bin
e2e_stage "$build_dir" "$bin" "$app"

export E2E_BIN=$bin E2E_OUT=$out E2E_APP=$app
if ((${#scenarios[@]} == 0)); then
  read -r -a scenarios <<<"$(python3 "$root/e2e/scenarios.py" list)"
fi

trap 'exit 130' INT TERM
started=$SECONDS
e2e_make_prefix "$keep_prefix"

# One Wine session (one X display, one wineserver with its services) carries the scenarios one
# after another: each starts and ends its own programs. A scenario that fails, or leaves a
# program of its own behind, may have left the session in any state, so the next one gets a
# fresh session.
passed=0
skipped=0
failed=()
session_up=0
for name in "${scenarios[@]}"; do
  if ((!session_up)); then
    e2e_start_display 1024x768
    session_up=1
  fi
  # A scenario that hangs is cut off; its own waits are much shorter than this. Nothing is run
  # twice: a program or helper that stops answering is a failure to look at, not to retry.
  rc=0
  timeout --kill-after=5 120 python3 "$root/e2e/scenarios.py" run "$name" || rc=$?
  case $rc in
    0) passed=$((passed + 1)) ;;
    3) skipped=$((skipped + 1))  # the scenario said why on its "skip" line
       echo "note: e2e: $name skipped" ;;
    4) echo "note: e2e: $name hung (a program or helper stopped answering)"
       failed+=("$name") ;;
    124|137) echo "FAIL $name: timed out"
       echo "note: e2e: $name hung: cut off after 120 s"
       failed+=("$name") ;;
    *) failed+=("$name") ;;
  esac
  left=$(wine_pids_running "$bin/" | tr '\n' ' ')
  if [ -n "$left" ]; then
    echo "note: e2e: $name left programs running (pids $left); ended them and the session"
    kill -9 $left 2>/dev/null || true
    ((rc != 0)) || { failed+=("$name"); passed=$((passed - 1)); }
  fi
  if ((rc != 0)) || [ -n "$left" ]; then
    e2e_stop_display
    session_up=0
  fi
done
((!session_up)) || e2e_stop_display

echo "e2e ($app, $e2e_build_kind build) took $((SECONDS - started)) s; logs in $out${failed:+; failed: ${failed[*]}}"
echo "e2e: $passed passed, ${#failed[@]} failed, $skipped skipped"
((${#failed[@]} == 0))
