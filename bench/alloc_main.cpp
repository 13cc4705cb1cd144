// Heap allocations per sample, counted by the heap probe (bench/heap_probe.h); counting is on only while the
// stream is fed, so it covers the intake handlers, the engine and the stand-in calls they make
// (with the stand-in's recording off), and nothing of the set-up.
//   palmdex_alloc [SAMPLES [STREAM...]]    default: 100000 samples of every stream
// Exit status 0 when no stream allocated, 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/heap_probe.h"
#include "bench/streams.h"

namespace {

long CountWhile(bench::Replay& replay, size_t samples) {
  heapprobe::ClearAllocations();
  heapprobe::SetCounting(true);
  replay.Feed(samples);
  heapprobe::SetCounting(false);
  return heapprobe::Allocations();
}

}  // namespace

int main(int argc, char** argv) {
  size_t const samples = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  std::vector<std::string> names;
  for (int i = 2; i < argc; ++i) names.push_back(argv[i]);
  if (names.empty()) names = bench::StreamNames();

  // The counter must see what it is meant to see: with the recorder on, every SendInput
  // call is kept in a vector, so the same replay allocates.
  {
    bench::Replay recorded(bench::BuildStream("pointer"), /*recording=*/true);
    long const seen = CountWhile(recorded, 1000);
    if (seen == 0) {
      std::printf("FAIL: the counter saw no allocation with the stand-in recording\n");
      return 1;
    }
    std::printf("check: %ld allocations in 1000 pointer samples with the recorder on\n", seen);
  }

  bool clean = true;
  for (const std::string& name : names) {
    bench::Stream const stream = bench::BuildStream(name);
    bench::Replay replay(stream, /*recording=*/false);
    // The stand-in fills its tables at its first uses (the shared system cursors, the table
    // entries that destroyed cursor handles leave for reuse); the engine has no first time.
    // Warm up until a whole cycle allocates nothing, so only the stand-in's start is left out.
    long warmUp = 0;
    int warmUpCycles = 0;
    for (long cycle = 1; cycle != 0 && warmUpCycles < 10; ++warmUpCycles) {
      cycle = CountWhile(replay, stream.calls.size());
      warmUp += cycle;
    }
    long const counted = CountWhile(replay, samples);
    std::printf("%-14s %ld allocations in %zu samples (warm-up: %ld in %d cycles of %zu)\n",
                name.c_str(), counted, samples, warmUp, warmUpCycles, stream.calls.size());
    if (counted != 0) clean = false;
  }
  std::printf(clean ? "no allocation per sample\n" : "FAIL: allocations per sample\n");
  return clean ? 0 : 1;
}
