# Sourced by the scripts of tools/perf: the Release host build they measure.
#   PALMDEX_PERF_BUILD  build directory (default build/perf-host)
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build=${PALMDEX_PERF_BUILD:-build/perf-host}
perf_build() {  # perf_build TARGET...
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  local target
  for target in "$@"; do cmake --build "$build" --target "$target" -j2 >/dev/null; done
}
machine() {
  echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(uname -sr)"
}
