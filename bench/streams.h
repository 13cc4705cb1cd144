// Touch streams for the measurements. Each stream is a driver script for one kind of use
// (pointer motion, a scroll strip, taps, a drag, a long press, or all of them mixed), turned
// once into the exact sequence of intake calls that the stand-in's message loop makes of it:
// the driver's samples (OnTouchSample) and the repeat timer's re-feeds (OnSampleTimer), each
// at its tick. Replaying that sequence feeds the engine through the same two handlers as the
// window procedure, with the clock set per call and nothing of the message queue in between.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/intake.h"
#include "hostwin/control.h"

namespace bench {

enum class Handler : unsigned char { TouchSample, SampleTimer };

// One call of an intake handler; a "sample" in every per-sample figure.
struct IntakeCall {
  DWORD at;  // ms from the start of the cycle
  Handler handler;
  DWORD state;   // TouchSample: the driver's wParam
  DWORD packed;  // TouchSample: the driver's lParam
};

struct Stream {
  std::string name;
  DWORD period = 0;  // ms; a cycle ends with the engine idle, so cycles follow seamlessly
  std::vector<IntakeCall> calls;
  hostwin::InputCounts perCycle{};   // what one cycle sends
  size_t cursorChangesPerCycle = 0;  // SetSystemCursor calls in one cycle
};

// pointer, scroll-right, scroll-bottom, tap, double-tap, drag, long-press, mixed.
const std::vector<std::string>& StreamNames();

// The world every stream runs in: a fresh stand-in, a 1920 x 1080 desktop, the default
// settings with a 60 px bottom strip (HorizontalScrollArea), the stand-in's recording on.
void PrepareWorld();

// Records one cycle of the named stream through the stand-in's real message loop and checks
// that it ends idle. Leaves the world prepared afresh, recording on.
Stream BuildStream(const std::string& name);

// Feeds a stream's calls in a loop, cycle after cycle, into an engine window of its own.
class Replay {
 public:
  // Prepares the world afresh; `recording` as hostwin::SetRecording.
  Replay(const Stream& stream, bool recording);
  // Ends the cycle in progress: the engine's own state outlives the stand-in's next Reset,
  // so it must be idle (no saved cursor handles) before the world is prepared afresh.
  ~Replay() { FinishCycle(); }
  Replay(const Replay&) = delete;
  Replay& operator=(const Replay&) = delete;

  void Next() {
    const IntakeCall& call = calls_[index_];
    hostwin::SetTick(cycleStart_ + call.at);
    if (call.handler == Handler::TouchSample)
      (void)OnTouchSample(window_, call.state, static_cast<LPARAM>(call.packed));
    else
      (void)OnSampleTimer(window_, TIMER_SAMPLE_REPEAT);
    if (++index_ == calls_.size()) {
      index_ = 0;
      cycleStart_ += period_;
    }
  }
  void Feed(size_t samples) {
    for (size_t i = 0; i < samples; ++i) Next();
  }
  // Feeds up to the end of the current cycle.
  void FinishCycle() {
    while (index_ != 0) Next();
  }

 private:
  std::vector<IntakeCall> calls_;
  DWORD period_;
  HWND window_ = nullptr;
  size_t index_ = 0;
  DWORD cycleStart_;
};

}  // namespace bench
