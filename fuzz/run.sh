#!/usr/bin/env bash
# Fuzzes one target for a while and says what it found:
#
#   fuzz/run.sh engine|ini|hoistel SECONDS [libFuzzer flags...]
#
# SECONDS 0 replays what is kept and explores nothing: every input of the checked-in corpus
# (fuzz/corpus/TARGET), the kept one and the seeds runs once (the test stage does this). Inputs
# that add coverage are kept in build/fuzz/corpus/TARGET from run to run (fuzz/keep.sh moves the
# ones worth keeping into the checked-in corpus); the seeds come from build/fuzz/seeds/TARGET
# (fuzz/build.sh writes them). A finding (sanitizer report,
# broken invariant, crash, hang) stops the run and lands in build/fuzz/findings/TARGET-*; the
# whole log is build/fuzz/logs/TARGET.log. Exits non-zero on any finding.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build/fuzz}
if [ $# -lt 2 ]; then
  echo "usage: fuzz/run.sh engine|ini|hoistel SECONDS [libFuzzer flags...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2

binary=$build/${target}_fuzz
[ -x "$binary" ] || { echo "fuzz/run.sh: no $binary (run fuzz/build.sh)" >&2; exit 2; }
corpus=$build/corpus/$target
findings=$build/findings
log=$build/logs/$target.log
mkdir -p "$corpus" "$findings" "$build/logs"

# A kept corpus grows with every run, and replaying it all eats into a short run: past 1500
# inputs it is cut down to the ones that each add coverage.
if [ "$(ls "$corpus" | wc -l)" -gt 1500 ]; then
  rm -rf "$corpus.merged" && mkdir -p "$corpus.merged"
  if "$binary" -merge=1 -detect_leaks=0 -artifact_prefix="$findings/$target-" \
      "$corpus.merged" "$corpus" >"$build/logs/$target.merge.log" 2>&1; then
    rm -rf "$corpus" && mv "$corpus.merged" "$corpus"
  else
    rm -rf "$corpus.merged"
  fi
fi

list_findings() { find "$findings" -maxdepth 1 -type f -name "$target-*" | sort; }
before=$(list_findings)
began=$SECONDS

# Hoistel's inputs are images, cut down to what it reads of them: three, with the import tables
# of the real builds, take some ten kilobytes.
max_len=4096
[ "$target" != hoistel ] || max_len=32768

# Leak checks stay off: the program allocates nothing, and libFuzzer would re-run inputs only
# to look at the stand-in's containers.
kept=$root/fuzz/corpus/$target
dirs=("$corpus" "$build/seeds/$target")
[ -d "$kept" ] && dirs+=("$kept")
if [ "$seconds" = 0 ]; then
  limit=(-runs=0)
else
  limit=(-max_total_time="$seconds")
fi
# The first folder takes what a run finds; the checked-in corpus is only read.
"$binary" "${limit[@]}" -max_len="$max_len" -timeout=30 -detect_leaks=0 \
  -print_final_stats=1 -artifact_prefix="$findings/$target-" "$@" \
  "${dirs[@]}" >"$log" 2>&1
status=$?

executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
new=$(comm -13 <(echo "$before") <(list_findings) | sed '/^$/d')
count=$(echo -n "$new" | grep -c . || true)
echo "$target: ${executions:-?} executions in $((SECONDS - began)) s (corpus: $(ls "$corpus" | wc -l) inputs), findings: $count"
if [ "$count" -gt 0 ] || [ "$status" -ne 0 ]; then
  # What broke, without the stack frames.
  grep -a -E 'engine_fuzz: broken|ini_fuzz:|hoistel_fuzz: broken|runtime error|ERROR: (AddressSanitizer|libFuzzer)|SUMMARY' "$log" | head -5
  echo "$new" | sed '/^$/d; s/^/  finding: /'
  echo "  log: $log"
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
