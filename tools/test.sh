#!/usr/bin/env bash
# The whole test run, as CI runs it on a fresh machine: installs what is missing, then
#   1. host build: unit and behaviour tests (ctest),
#   2. win32 build (the shipped one), the checks of its files, and under wine32 (native, or
#      qemu-i386 where the kernel refuses 32-bit code): its numeric tables and the ini table,
#   3. the Windows model's table of rules, the Hoistel table, Strokewatch and the end-to-end
#      scenarios: on the shipped win32 build where wine32 runs natively, on win64 under wine64
#      where wine32 would run only under emulation (too slow to carry them; the win64 build then
#      comes before them); the summary says which on a line of its own (tools/lib/wine.sh:
#      wine_build),
#   4. the release files and the real 32-bit installer under Wine; while it waits on Wine, the
#      stages that only compute run beside it (the win64 build, a check of 64-bit cleanliness,
#      where nothing needed it earlier; the fuzzers' replay), their output shown after it,
#   5. the soak, alone (it measures the loop's real sleeps).
# Every stage runs even when an earlier one failed; the summary line says how many passed.
#
#   tools/test.sh [STAGE...]
#
# With no STAGE, the whole gate. A STAGE names one to run alone, in the gate's order (each takes
# the builds as the earlier stages left them): host, win32, checks, numeric, win64, ini, model,
# hoistel, strokewatch, e2e, installer, and the extra stages by their file name in tools/test.d
# (fuzz, soak). `e2e:NAME,NAME` runs only those end-to-end scenarios (e2e/scenarios.py list).
set -uo pipefail
cd "$(dirname "$0")/.."

wanted=()
e2e_only=()
for arg in "$@"; do
  case $arg in
    -h|--help) sed -n '2,23p' "$0"; exit 0 ;;
    e2e:*) wanted+=(e2e); IFS=, read -r -a e2e_only <<<"${arg#e2e:}" ;;
    *) wanted+=("$arg") ;;
  esac
done
# wants KEY: whether this run includes the stage KEY.
wants() {
  ((${#wanted[@]} == 0)) && return 0
  local w
  for w in "${wanted[@]}"; do [ "$w" = "$1" ] && return 0; done
  return 1
}

bash tools/install-deps.sh || exit 1

# busy_ticks: the machine's busy CPU time so far (all cores, in clock ticks, /proc/stat); a
# stage's figure is the difference, so it counts the daemons it started (the Wine server), and
# whatever else runs beside it.
busy_ticks() {
  local cpu user nice system idle iowait irq softirq steal
  read -r cpu user nice system idle iowait irq softirq steal _ </proc/stat
  echo $((user + nice + system + irq + softirq + steal))
}
cpu_since() {
  echo ", CPU busy $((($(busy_ticks) - $1) / $(getconf CLK_TCK))) s"
}

passed=0
failed=0
failures=()
notes=()
stage() {
  local key=$1 name=$2
  shift 2
  wants "$key" || return 0
  ran_keys+=("$key")
  echo
  echo "=== $name"
  local began=$SECONDS cpu_began log ok=1
  cpu_began=$(busy_ticks)
  log=$(mktemp)
  # A stage that is named runs or fails: a script that is not there is a failure, never a pass.
  if [[ $1 == */* && ! -e $1 ]]; then
    echo "not run: $1 is missing" | tee "$log"
    ok=0
  elif ! "$@" 2>&1 | tee "$log"; then
    ok=0
  fi
  # A stage that ran less than all of itself on this machine says so on a "note:" line; the
  # summary repeats it.
  while IFS= read -r line; do notes+=("$name: ${line#note: }"); done < <(grep -o '^note: .*' "$log")
  if ((ok)); then
    passed=$((passed + 1))
    echo "=== $name: passed ($((SECONDS - began)) s$(cpu_since "$cpu_began"))"
  else
    failed=$((failed + 1))
    # A stage that could not run says why on a "not run:" line; the summary repeats it.
    failures+=("$name$(grep -m1 -o 'not run: .*' "$log" | sed 's/^/ -- /')")
    echo "=== $name: FAILED ($((SECONDS - began)) s$(cpu_since "$cpu_began"))"
  fi
  rm -f "$log"
}

# background_stages FILE STAGE...: runs the stages named (win64, or an extra of tools/test.d) one
# after another in the background, their output held in FILE; background_join shows it and counts
# them. Only stages that compute and nothing else go there: they run while the installer stage
# waits on Wine, never beside the end-to-end scenarios, whose timings they would disturb.
background_pid=
background_log=
background_stages() {
  background_log=$1
  shift
  (
    passed=0 failed=0 failures=() notes=() ran_keys=()
    local key
    for key in "$@"; do
      if [ "$key" = win64 ]; then
        stage win64 "win64: build" cmake --workflow --preset win64
      else
        stage "$key" "$key" bash "tools/test.d/$key.sh"
      fi
    done
    {
      echo "background_passed=$passed background_failed=$failed"
      declare -p failures notes ran_keys | sed 's/^declare -a /background_/'
    } >"$background_log.state"
  ) >"$background_log" 2>&1 &
  background_pid=$!
}
background_join() {
  [ -n "$background_pid" ] || return 0
  wait "$background_pid"
  background_pid=
  cat "$background_log"
  local background_passed=0 background_failed=0 background_failures=() background_notes=() background_ran_keys=()
  # shellcheck disable=SC1090
  [ -f "$background_log.state" ] && source "$background_log.state"
  passed=$((passed + background_passed))
  failed=$((failed + background_failed))
  failures+=("${background_failures[@]}")
  notes+=("${background_notes[@]}")
  ran_keys+=("${background_ran_keys[@]}")
  rm -f "$background_log" "$background_log.state"
}
trap 'background_pid=; kill 0' INT TERM

shopt -s nullglob
extras=()
for extra in tools/test.d/*.sh; do extras+=("$(basename "$extra" .sh)"); done
shopt -u nullglob
# The soak measures the loop's real sleeps, so it runs alone, last; the other extras compute only.
computing_extras=()
for key in "${extras[@]}"; do [ "$key" = soak ] || computing_extras+=("$key"); done

# Where the Wine stages run the shipped win32 build, nothing needs the win64 build before the
# installer stage, so it is built while the installer runs; where they take win64 it comes first.
# wine_build's choice on its first line, why on the next.
wine_build_said=$(bash -c 'source tools/lib/wine.sh && wine_build 2>&1')
wine_build_kind=$(head -n1 <<<"$wine_build_said")
wine_build_note=$(sed -n '2s/^wine: //p' <<<"$wine_build_said")

ran_keys=()
stage host "host: build and tests" cmake --workflow --preset host
stage win32 "win32: build" cmake --workflow --preset win32
stage checks "win32: checks of the built files" python3 tools/check-pe.py build/win32
stage numeric "numeric tables: host, and the win32 build under wine32" tools/numcheck/run.sh
[ "$wine_build_kind" = win32 ] || stage win64 "win64: build" cmake --workflow --preset win64
stage ini "ini conformance: win32 build under wine32" tools/profilecheck/run.sh
stage model "Windows model's rules under Wine" tools/modelcheck/run.sh
stage hoistel "Hoistel under Wine" tests/launcher/wine-conformance.sh
stage strokewatch "Strokewatch: win32 build under wine32" strokewatch/check-wine.sh build/win32/strokewatch
stage e2e "Palmdex end to end under Wine" e2e/run-scenarios.sh "${e2e_only[@]}"
beside=()
[ "$wine_build_kind" != win32 ] || ! wants win64 || beside+=(win64)
for key in "${computing_extras[@]}"; do wants "$key" && beside+=("$key"); done
((${#beside[@]} == 0)) || background_stages "$(mktemp)" "${beside[@]}"
stage installer "release files and the 32-bit installer under Wine" tools/release.sh --test
background_join
for key in "${extras[@]}"; do
  [[ " ${computing_extras[*]} " == *" $key "* ]] || stage "$key" "$key" bash "tools/test.d/$key.sh"
done
for w in "${wanted[@]}"; do
  [[ " ${ran_keys[*]} " == *" $w "* ]] || { echo "tools/test.sh: no stage named $w" >&2; failed=$((failed + 1)); failures+=("$w (no such stage)"); }
done

echo
echo "model table, Hoistel table and end to end ran on $wine_build_note"
((${#notes[@]})) && printf 'note: %s\n' "${notes[@]}"
((failed)) && printf 'failed stage: %s\n' "${failures[@]}"
echo "stages: $passed passed, $failed failed"
((failed == 0))
