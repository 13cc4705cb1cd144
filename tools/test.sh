#!/usr/bin/env bash
# The whole test run, as CI runs it on a fresh machine: installs what is missing, then
#   1. host build: unit and behaviour tests (ctest),
#   2. win32 build (the shipped one), the checks of its files, and under wine32 (native, or
#      qemu-i386 where the kernel refuses 32-bit code): its numeric tables, the ini table,
#      Strokewatch, the release files and the real 32-bit installer,
#   3. win64 build (a check of 64-bit cleanliness), then the Windows model's table of rules,
#      the Hoistel table and the end-to-end
#      scenarios: on the shipped win32 build where wine32 runs natively, on win64 under wine64
#      where wine32 would run only under emulation (too slow to carry them); the summary says
#      which on a line of its own (tools/lib/wine.sh: wine_build).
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
    -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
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

ran_keys=()
stage host "host: build and tests" cmake --workflow --preset host
stage win32 "win32: build" cmake --workflow --preset win32
stage checks "win32: checks of the built files" python3 tools/check-pe.py build/win32
stage numeric "numeric tables: host, and the win32 build under wine32" tools/numcheck/run.sh
stage win64 "win64: build" cmake --workflow --preset win64
stage ini "ini conformance: win32 build under wine32" tools/profilecheck/run.sh
stage model "Windows model's rules under Wine" tools/modelcheck/run.sh
wine_build_note=$(bash -c 'source tools/lib/wine.sh && wine_build 2>&1 >/dev/null' | sed 's/^wine: //')
stage hoistel "Hoistel under Wine" tests/launcher/wine-conformance.sh
stage strokewatch "Strokewatch: win32 build under wine32" strokewatch/check-wine.sh build/win32/strokewatch
stage e2e "Palmdex end to end under Wine" e2e/run-scenarios.sh "${e2e_only[@]}"
stage installer "release files and the 32-bit installer under Wine" tools/release.sh --test
shopt -s nullglob
for extra in tools/test.d/*.sh; do
  stage "$(basename "$extra" .sh)" "$(basename "$extra" .sh)" bash "$extra"
done
shopt -u nullglob
for w in "${wanted[@]}"; do
  [[ " ${ran_keys[*]} " == *" $w "* ]] || { echo "tools/test.sh: no stage named $w" >&2; failed=$((failed + 1)); failures+=("$w (no such stage)"); }
done

echo
echo "model table, Hoistel table and end to end ran on $wine_build_note"
((${#notes[@]})) && printf 'note: %s\n' "${notes[@]}"
((failed)) && printf 'failed stage: %s\n' "${failures[@]}"
echo "stages: $passed passed, $failed failed"
((failed == 0))
