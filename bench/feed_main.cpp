// Replays a stream for a given number of samples and nothing else: the program that
// tools/perf/callgrind.sh runs under callgrind, twice per stream, to count instructions.
//   palmdex_feed STREAM SAMPLES
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/streams.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s STREAM SAMPLES\n", argv[0]);
    return 2;
  }
  bench::Stream const stream = bench::BuildStream(argv[1]);
  bench::Replay replay(stream, /*recording=*/false);
  size_t const samples = std::strtoul(argv[2], nullptr, 10);
  replay.Feed(samples);
  hostwin::InputCounts const sent = hostwin::CountedInput();
  std::printf("%s: %zu samples, %ld SendInput calls\n", argv[1], samples, sent.calls);
  return 0;
}
