#!/usr/bin/env bash
# Instructions per sample of every stream, counted by callgrind on the Release host build:
#   (Ir of a run of 1,000,000 samples - Ir of a run of 1,000) / 999,000
# so everything that a run does once (start-up, building the stream) cancels out.
#
# What is counted ("own"): collection starts at the entry of an intake handler
# (OnTouchSample, OnSampleTimer; FeedSample, RecognizeTap, TrackMotion and the cursor code
# run inside them) and is switched off again for the duration of every stand-in function that
# the engine calls (callgrind --toggle-collect flips collection at both the entry and the exit
# of a matching function). That is the program's own code, as it would run on Windows with
# the system's calls costing whatever they cost there. The "with stand-in" column keeps the
# stand-in's functions in (its recording off), for comparison.
#
# Usage: tools/perf/callgrind.sh [STREAM...]      (default: every stream)
# Env:   PALMDEX_PERF_BUILD  build directory (default build/perf-host, configured as Release)
#        Several streams run one after another; about 10 s of valgrind each.
set -euo pipefail
source "$(dirname "$0")/common.sh"
command -v valgrind >/dev/null || { echo "valgrind is missing (tools/install-deps.sh)"; exit 1; }
perf_build palmdex_feed
feed=$build/bench/palmdex_feed

streams=("$@")
((${#streams[@]})) || streams=(pointer scroll-right scroll-bottom tap double-tap drag long-press mixed)

handlers=(--toggle-collect='OnTouchSample(*' --toggle-collect='OnSampleTimer(*')
standin=()
for f in GetTickCount GetDesktopWindow GetWindowRect SetTimer KillTimer SendInput \
         SetSystemCursor CopyIcon LoadCursorA LoadImageA GetModuleHandleA \
         MonitorFromPoint GetMonitorInfoA GetDC ReleaseDC GetDeviceCaps GetSystemMetrics \
         RegOpenKeyExA RegQueryValueExA RegCloseKey GlobalAddAtomA GlobalFindAtomA GlobalDeleteAtom; do
  standin+=(--toggle-collect="$f(*")
done
# The display functions the program looks up at run time (shcore, user32's per-DPI metrics).
standin+=(--toggle-collect='*StandInGetDpiForMonitor(*' --toggle-collect='*StandInGetSystemMetricsForDpi(*')

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Ir collected in one run: ir STREAM SAMPLES OUTFILE TOGGLES...
ir() {
  local stream=$1 samples=$2 out=$3
  shift 3
  valgrind --tool=callgrind --collect-atstart=no "$@" --callgrind-out-file="$out" \
    "$feed" "$stream" "$samples" >/dev/null 2>"$out.log" || { cat "$out.log"; exit 1; }
  awk '/^summary:/ { print $2 }' "$out"
}

echo "$(machine), $(valgrind --version)"
printf '%-14s %12s %18s\n' stream "own Ir/sample" "with stand-in"
own_min= own_max= fail=0
for s in "${streams[@]}"; do
  own_big=$(ir "$s" 1000000 "$work/$s.own.big" "${handlers[@]}" "${standin[@]}")
  own_small=$(ir "$s" 1000 "$work/$s.own.small" "${handlers[@]}" "${standin[@]}")
  all_big=$(ir "$s" 1000000 "$work/$s.all.big" "${handlers[@]}")
  all_small=$(ir "$s" 1000 "$work/$s.all.small" "${handlers[@]}")
  own=$(awk -v b="$own_big" -v s="$own_small" 'BEGIN { printf "%.1f", (b - s) / 999000 }')
  all=$(awk -v b="$all_big" -v s="$all_small" 'BEGIN { printf "%.1f", (b - s) / 999000 }')
  printf '%-14s %12s %18s\n' "$s" "$own" "$all"
  own_min=$(awk -v a="${own_min:-$own}" -v b="$own" 'BEGIN { print (b < a ? b : a) }')
  own_max=$(awk -v a="${own_max:-$own}" -v b="$own" 'BEGIN { print (b > a ? b : a) }')
  awk -v o="$own" 'BEGIN { exit !(o > 300) }' && fail=1
done

ratio=$(awk -v a="$own_max" -v b="$own_min" 'BEGIN { printf "%.2f", a / b }')
echo "costliest / cheapest: $own_max / $own_min = $ratio"

# Where the mixed stream's own instructions go, per function (inclusive of nothing: self cost).
last=${streams[${#streams[@]}-1]}
echo
echo "own instructions of '$last' (1,000,000 samples) by function:"
callgrind_annotate --threshold=100 "$work/$last.own.big" 2>/dev/null |
  awk '/file:function/ { on = 1; next } on && NF && !/^-/ && $1 != "." { print }' | head -12

awk -v r="$ratio" 'BEGIN { exit !(r > 2) }' && fail=1
if ((fail)); then
  echo "FAIL: a stream costs more than 300 instructions per sample, or more than twice the cheapest"
  exit 1
fi
echo "targets met: every stream <= 300 instructions per sample, costliest within 2x of the cheapest"
