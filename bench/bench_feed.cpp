// The engine's cost per sample: every stream replayed through the intake handlers, with the
// stand-in's recording off so the loop measures the program and the few stand-in calls it
// makes (clock, desktop rectangle, SendInput, SetTimer, cursors), not the recorder.
#include <benchmark/benchmark.h>

#include "bench/streams.h"

namespace {

void FeedSample(benchmark::State& state, const std::string& name) {
  bench::Stream const stream = bench::BuildStream(name);
  bench::Replay replay(stream, /*recording=*/false);
  for (auto _ : state) replay.Next();
  state.SetItemsProcessed(state.iterations());
  double const samples = static_cast<double>(stream.calls.size());
  state.counters["SendInput/sample"] = static_cast<double>(stream.perCycle.calls) / samples;
  state.counters["cursors/sample"] = static_cast<double>(stream.cursorChangesPerCycle) / samples;
  state.counters["samples/cycle"] = samples;
}

}  // namespace

BENCHMARK_CAPTURE(FeedSample, pointer, std::string("pointer"));
BENCHMARK_CAPTURE(FeedSample, scroll_right, std::string("scroll-right"));
BENCHMARK_CAPTURE(FeedSample, scroll_bottom, std::string("scroll-bottom"));
BENCHMARK_CAPTURE(FeedSample, tap, std::string("tap"));
BENCHMARK_CAPTURE(FeedSample, double_tap, std::string("double-tap"));
BENCHMARK_CAPTURE(FeedSample, drag, std::string("drag"));
BENCHMARK_CAPTURE(FeedSample, long_press, std::string("long-press"));
BENCHMARK_CAPTURE(FeedSample, mixed, std::string("mixed"));

BENCHMARK_MAIN();
