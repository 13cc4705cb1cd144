#!/usr/bin/env bash
# End-to-end scenarios: Palmdex under Wine with the stand-in touch-panel driver, each scenario on
# a fresh virtual X display, judged from the driver's log and the probe's record. The shipped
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
build_dir=
do_build=1
app=palmdex
out=
keep_prefix=0
scenarios=()
while (($#)); do
  case $1 in
    --build-dir) build_dir=$(realpath -m "$2"); shift 2 ;;
    --no-build) do_build=0; shift ;;
    --app) app=$2; shift 2 ;;
    --out) out=$(realpath -m "$2"); shift 2 ;;
    --keep-prefix) keep_prefix=1; shift ;;
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    -*) echo "run-scenarios: unknown option $1" >&2; exit 2 ;;
    *) scenarios+=("$1"); shift ;;
  esac
done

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

passed=0
skipped=0
failed=()
for name in "${scenarios[@]}"; do
  e2e_start_display 1024x768
  # A scenario that hangs is cut off; its own waits are much shorter than this. Nothing is run
  # twice: a program or helper that stops answering is a failure to look at, not to retry.
  rc=0
  timeout --kill-after=5 120 python3 "$root/e2e/scenarios.py" run "$name" || rc=$?
  e2e_stop_display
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
done

echo "e2e ($app, $e2e_build_kind build) took $((SECONDS - started)) s; logs in $out${failed:+; failed: ${failed[*]}}"
echo "e2e: $passed passed, ${#failed[@]} failed, $skipped skipped"
((${#failed[@]} == 0))
