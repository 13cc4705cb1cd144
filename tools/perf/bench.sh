#!/usr/bin/env bash
# Time per sample of every stream (Google Benchmark), then the allocation check over
# 1,000,000 samples of the mixed stream. Extra arguments go to the benchmark, e.g.
#   tools/perf/bench.sh --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
set -euo pipefail
source "$(dirname "$0")/common.sh"
perf_build palmdex_bench palmdex_alloc
machine
"$build/bench/palmdex_bench" "$@"
echo
"$build/bench/palmdex_alloc" 1000000 mixed
