#!/usr/bin/env bash
# The whole test run, as CI runs it on a fresh machine: installs what is missing, then
#   1. host build: unit and behaviour tests (ctest),
#   2. win32 build (the shipped one), the checks of its files, and under wine32 (native, or
#      qemu-i386 where the kernel refuses 32-bit code): its numeric tables, the ini table,
#      Strokewatch, the release files and the real 32-bit installer,
#   3. win64 build (a check of 64-bit cleanliness), the Windows model's table of rules under
#      wine64, then the Hoistel table and the end-to-end
#      scenarios: on the shipped win32 build where wine32 runs natively, on win64 under wine64
#      where wine32 would run only under emulation (too slow to carry them); the summary says
#      which on a line of its own (tools/lib/wine.sh: wine_build).
# Every stage runs even when an earlier one failed; the summary line says how many passed.
set -uo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh || exit 1

passed=0
failed=0
failures=()
notes=()
stage() {
  local name=$1
  shift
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

stage "host: build and tests" cmake --workflow --preset host
stage "win32: build" cmake --workflow --preset win32
stage "win32: checks of the built files" python3 tools/check-pe.py build/win32
stage "numeric tables: host, and the win32 build under wine32" tools/numcheck/run.sh
stage "win64: build" cmake --workflow --preset win64
stage "ini conformance: win32 build under wine32" tools/profilecheck/run.sh
stage "Windows model's rules under wine64" tools/modelcheck/run.sh
wine_build_note=$(bash -c 'source tools/lib/wine.sh && wine_build 2>&1 >/dev/null' | sed 's/^wine: //')
stage "Hoistel under Wine" tests/launcher/wine-conformance.sh
stage "Strokewatch: win32 build under wine32" strokewatch/check-wine.sh build/win32/strokewatch
stage "Palmdex end to end under Wine" e2e/run-scenarios.sh
stage "release files and the 32-bit installer under Wine" tools/release.sh --test
shopt -s nullglob
for extra in tools/test.d/*.sh; do
  stage "$(basename "$extra" .sh)" bash "$extra"
done
shopt -u nullglob

echo
echo "Hoistel table and end to end ran on $wine_build_note"
((${#notes[@]})) && printf 'note: %s\n' "${notes[@]}"
((failed)) && printf 'failed stage: %s\n' "${failures[@]}"
echo "stages: $passed passed, $failed failed"
((failed == 0))
