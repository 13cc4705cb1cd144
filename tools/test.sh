#!/usr/bin/env bash
# The whole test run, as CI runs it on a fresh machine: installs what is missing, then
#   - host build: unit and behaviour tests (ctest);
#   - win32 build (the shipped one) and the checks of its files;
#   - under Wine: the Windows model's table of rules, the Hoistel table, Strokewatch and the
#     end-to-end scenarios, on the shipped win32 build where wine32 runs natively, on win64
#     under wine64 where wine32 would run only under emulation (too slow to carry them; the win64
#     build then comes before them); the summary says which on a line of its own
#     (tools/lib/wine.sh: wine_build);
#   - the release files and the real 32-bit installer under Wine;
#   - the numeric tables and the ini table on the host build and the win32 build under wine32
#     (native, or qemu-i386 where the kernel refuses 32-bit code);
#   - the extra stages of tools/test.d: the fuzzers' replay, and the soak.
# Stages that only compute (the host build and tests, the win64 build where the Wine stages take
# win32, the fuzzers' replay) run from the start in the background at idle priority, taking the
# CPU that the other stages leave. From the win32 build on, two more run beside the rest: the
# prefix stage makes the win32 prefix that the wine32 stages copy and keeps a wine32 session up
# for Strokewatch and the numeric and ini tables (under qemu-i386 each session's start costs a
# minute); the installer, which waits on Wine, a step below the others in priority. What runs
# beside shows its output once it is done.
# Every stage runs even when an earlier one failed; the summary line says how many passed.
#
#   tools/test.sh [STAGE...]
#
# With no STAGE, the whole gate. A STAGE names one to run alone (each takes the builds as the
# earlier stages left them): host, win32, win64, prefix, checks, model, hoistel, strokewatch,
# e2e, installer, numeric, ini, and the extra stages by their file name in tools/test.d (fuzz,
# soak).
# `e2e:NAME,NAME` runs only those end-to-end scenarios (e2e/scenarios.py list).
set -uo pipefail
cd "$(dirname "$0")/.."

wanted=()
e2e_only=()
for arg in "$@"; do
  case $arg in
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1' "$0"; exit 0 ;;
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

# busy_ticks: the machine's busy CPU time so far (all cores, in clock ticks, /proc/stat).
busy_ticks() {
  local cpu user nice system idle iowait irq softirq steal
  read -r cpu user nice system idle iowait irq softirq steal _ </proc/stat
  echo $((user + nice + system + irq + softirq + steal))
}
busy_began=$(busy_ticks)
began_all=$SECONDS

passed=0
failed=0
failures=()
notes=()
ran_keys=()
stage() {
  local key=$1 name=$2
  shift 2
  wants "$key" || return 0
  ran_keys+=("$key")
  echo
  echo "=== $name"
  local began=$SECONDS log ok=1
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
    echo "=== $name: passed ($((SECONDS - began)) s)"
  else
    failed=$((failed + 1))
    # A stage that could not run says why on a "not run:" line; the summary repeats it.
    failures+=("$name$(grep -m1 -o 'not run: .*' "$log" | sed 's/^/ -- /')")
    echo "=== $name: FAILED ($((SECONDS - began)) s)"
  fi
  rm -f "$log"
}

# run_stage KEY: the stage KEY, as the gate runs it.
e2e_flags=()
installer_flags=()
run_stage() {
  case $1 in
    host) stage host "host: build and tests" cmake --workflow --preset host ;;
    win32) stage win32 "win32: build" cmake --workflow --preset win32 ;;
    win64) stage win64 "win64: build" cmake --workflow --preset win64 ;;
    prefix) stage prefix "wine32 prefix, and a session kept up for Strokewatch and the tables" tools/wine32-session.sh start "$wine32_session" ;;
    checks) stage checks "win32: checks of the built files" python3 tools/check-pe.py build/win32 ;;
    model) stage model "Windows model's rules under Wine" tools/modelcheck/run.sh ;;
    hoistel) stage hoistel "Hoistel under Wine" tests/launcher/wine-conformance.sh ;;
    strokewatch) stage strokewatch "Strokewatch: win32 build under wine32" "${in_session[@]}" strokewatch/check-wine.sh build/win32/strokewatch ;;
    e2e) stage e2e "Palmdex end to end under Wine" e2e/run-scenarios.sh "${e2e_flags[@]}" "${e2e_only[@]}" ;;
    installer) stage installer "release files and the 32-bit installer under Wine" tools/release.sh "${installer_flags[@]}" --test ;;
    numeric) stage numeric "numeric tables: host, and the win32 build under wine32" "${in_session[@]}" tools/numcheck/run.sh ;;
    ini) stage ini "ini conformance: win32 build under wine32" "${in_session[@]}" tools/profilecheck/run.sh ;;
    *) stage "$1" "$1" bash "tools/test.d/$1.sh" ;;
  esac
}

# beside GROUP PRIORITY KEY...: runs those stages one after another in the background, their
# output held until `joined GROUP` shows it and counts them. PRIORITY: idle (SCHED_IDLE: only
# the CPU time nothing else wants) or a nice value.
declare -A beside_pids=() beside_logs=()
beside() {
  local group=$1 priority=$2 log
  shift 2
  log=$(mktemp)
  beside_logs[$group]=$log
  (
    if [ "$priority" = idle ]; then
      chrt --idle -p 0 "$BASHPID" >/dev/null
    else
      renice -n "$priority" -p "$BASHPID" >/dev/null
    fi
    passed=0 failed=0 failures=() notes=() ran_keys=()
    local key
    for key in "$@"; do
      run_stage "$key"
      : >"$log.$key.done"
    done
    {
      echo "beside_passed=$passed beside_failed=$failed"
      declare -p failures notes ran_keys | sed 's/^declare -a /beside_/'
    } >"$log.state"
  ) >"$log" 2>&1 &
  beside_pids[$group]=$!
}
joined() {
  local group=$1 log=${beside_logs[$1]:-}
  [ -n "$log" ] || return 0
  wait "${beside_pids[$group]}"
  unset "beside_pids[$group]" "beside_logs[$group]"
  cat "$log"
  local beside_passed=0 beside_failed=0 beside_failures=() beside_notes=() beside_ran_keys=()
  # shellcheck disable=SC1090
  [ -f "$log.state" ] && source "$log.state"
  passed=$((passed + beside_passed))
  failed=$((failed + beside_failed))
  failures+=("${beside_failures[@]}")
  notes+=("${beside_notes[@]}")
  ran_keys+=("${beside_ran_keys[@]}")
  rm -f "$log" "$log.state" "$log".*.done
}
# awaited GROUP KEY: waits until the stage KEY of that group has run (at once when the group
# does not run it, or has ended).
awaited() {
  local log=${beside_logs[$1]:-}
  [ -n "$log" ] || return 0
  until [ -e "$log.$2.done" ] || ! kill -0 "${beside_pids[$1]}" 2>/dev/null; do sleep 1; done
}
# The wine32 session that the prefix stage keeps up (tools/wine32-session.sh), for Strokewatch
# and the numeric and ini tables; where that stage does not run, each makes its own prefix.
wine32_session=$(mktemp -u "${TMPDIR:-/tmp}/palmdex-wine32-session.XXXXXX")
in_session=(env PALMDEX_WINE32_SESSION="$wine32_session")
trap '[ ! -d "$wine32_session" ] || tools/wine32-session.sh stop "$wine32_session"' EXIT
trap 'beside_pids=(); kill 0' INT TERM

shopt -s nullglob
extras=()
for extra in tools/test.d/*.sh; do extras+=("$(basename "$extra" .sh)"); done
shopt -u nullglob

# wine_build's choice on its first line, why on the next.
wine_build_said=$(bash -c 'source tools/lib/wine.sh && wine_build 2>&1')
wine_build_kind=$(head -n1 <<<"$wine_build_said")
wine_build_note=$(sed -n '2s/^wine: //p' <<<"$wine_build_said")

computing=()
for key in host "${extras[@]}"; do [ "$key" = soak ] || ! wants "$key" || computing+=("$key"); done
[ "$wine_build_kind" != win32 ] || ! wants win64 || computing+=(win64)
((${#computing[@]} == 0)) || beside compute idle "${computing[@]}"
run_stage win32
# The win32 prefix that every wine32 stage copies is made from here, beside the rest, at full
# priority: under qemu-i386 it takes minutes, and a stage below in priority that made it first
# (the installer) held up every stage waiting on its lock. Not beside the win32 build, which the
# installer waits for. The session kept up on it is joined by Strokewatch and the tables.
wants prefix && beside prefix 0 prefix
# The installer spends its time waiting on Wine (under emulation, on qemu-i386): it runs beside
# the rest from here, below it in priority. Where this run built the win32 tree, it only makes the
# distribution there, and the end-to-end scenarios build nothing, so that nothing writes the
# tree's build files while the other stages use it.
wants win32 && installer_flags+=(--built)
wants installer && beside installer 10 installer
[ "$wine_build_kind" = win32 ] || run_stage win64
run_stage checks
# Where the stages from the model on run the win32 build, they copy the prefix: awaited here.
[ "$wine_build_kind" != win32 ] || joined prefix
run_stage model
run_stage hoistel
joined prefix
run_stage strokewatch
wants "$wine_build_kind" && e2e_flags+=(--no-build)
run_stage e2e
joined installer
# These take the host build as well; the soak, on the CPU it needs (what runs beside it is at
# idle priority), measures the loop's real sleeps and wake-ups.
awaited compute host
# Each runs one program in the kept wine32 session: side by side.
wants ini && beside ini 0 ini
run_stage numeric
joined ini
run_stage soak
joined compute
for w in "${wanted[@]}"; do
  [[ " ${ran_keys[*]} " == *" $w "* ]] || { echo "tools/test.sh: no stage named $w" >&2; failed=$((failed + 1)); failures+=("$w (no such stage)"); }
done

echo
echo "model table, Hoistel table and end to end ran on $wine_build_note"
((${#notes[@]})) && printf 'note: %s\n' "${notes[@]}"
((failed)) && printf 'failed stage: %s\n' "${failures[@]}"
echo "stages: $passed passed, $failed failed, in $((SECONDS - began_all)) s (the CPU busy for $((($(busy_ticks) - busy_began) / $(getconf CLK_TCK))) s of $((SECONDS - began_all)) s on each of $(nproc) cores)"
((failed == 0))
