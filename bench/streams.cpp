#include "bench/streams.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/motion.h"
#include "engine/tap.h"
#include "shell/settings.h"

namespace bench {

namespace {

LONG const kWidth = 1920;
LONG const kHeight = 1080;
DWORD const kStartTick = 10000;
// Between the last re-feed of one cycle and the first sample of the next.
DWORD const kIdleGap = 300;  // ms

// A driver script: what the panel posts, when.
struct DriverSample {
  DWORD at;  // ms
  DWORD state;
  LONG x, y;  // px
};

struct Script {
  std::vector<DriverSample> samples;
  DWORD t = 0;  // ms, the time of the next sample
  LONG x = 0, y = 0;

  void Wait(DWORD ms) { t += ms; }
  void Down(LONG atX, LONG atY) {
    x = atX;
    y = atY;
    samples.push_back({t, 1, x, y});
  }
  void MoveTo(LONG toX, LONG toY) { Down(toX, toY); }
  // The lift repeats the last position, so it adds no movement of its own.
  void Up() { samples.push_back({t, 0, x, y}); }
  // A cycle ends after the last lift's re-feed and a quiet gap.
  DWORD Period() const { return t + 100 + kIdleGap; }
  // The other script starts one full period after this one's start. Appending a tap to a tap puts
  // the second contact at 60 + 100 + 300 = 460 ms and leaves t at 520.
  void Append(const Script& other) {
    DWORD const offset = Period();
    for (DriverSample s : other.samples) {
      s.at += offset;
      samples.push_back(s);
    }
    t = offset + other.t;
  }
};

// Driver samples 8 ms apart, as a 125 Hz panel reports a moving finger.
DWORD const kSampleMs = 8;

Script Pointer() {
  Script s;
  s.Down(600, 500);
  // A figure of eight: steps from 0 to about 16 px per sample on each axis.
  for (int i = 1; i <= 80; ++i) {
    s.Wait(kSampleMs);
    s.MoveTo(600 + static_cast<LONG>(std::lround(200 * std::sin(i * 0.08))),
             500 + static_cast<LONG>(std::lround(150 * std::sin(i * 0.16))));
  }
  s.Wait(kSampleMs);
  s.Up();
  return s;
}

Script ScrollRight() {
  Script s;
  s.Down(1890, 150);
  for (int i = 1; i <= 60; ++i) {
    s.Wait(kSampleMs);
    // Each step is 3 to 7 px, 300 px in all, so y ends at 450 while x stays between 1889 and 1891.
    s.MoveTo(1890 + (i % 3) - 1, s.y + 3 + i % 5);  // down the strip, wobbling sideways
  }
  s.Wait(kSampleMs);
  s.Up();
  return s;
}

Script ScrollBottom() {
  Script s;
  s.Down(200, 1050);
  for (int i = 1; i <= 60; ++i) {
    s.Wait(kSampleMs);
    // Steps of 4 to 9 px add up to 390, so x ends at 590; y stays within 1049 to 1051, inside the
    // 60 px bottom strip.
    s.MoveTo(s.x + 4 + i % 6, 1050 + (i % 3) - 1);
  }
  s.Wait(kSampleMs);
  s.Up();
  return s;
}

Script Tap() {
  Script s;
  s.Down(900, 400);
  s.Wait(60);
  s.Up();
  return s;
}

Script DoubleTap() {
  Script s;
  s.Down(900, 400);
  s.Wait(60);
  s.Up();
  s.Wait(60);
  // The second contact lands 60 ms after the first lift and 2 px and 1 px away from it, as a real
  // finger would not hit the same pixel twice.
  s.Down(902, 401);
  s.Wait(60);
  s.Up();
  return s;
}

Script Drag() {
  Script s;
  s.Down(900, 400);
  s.Wait(60);
  s.Up();
  s.Wait(60);
  s.Down(900, 400);
  // The finger rests; the re-feed 360 ms after the lift presses the button.
  s.Wait(310);
  // The lift was at 60 ms, so the pressing re-feed falls at 420 and the first move at 430. The
  // last of the 50 moves is at 822 and the final lift at 830, at (1150, 550).
  for (int i = 1; i <= 50; ++i) {
    s.MoveTo(s.x + 5, s.y + 3);
    s.Wait(kSampleMs);
  }
  s.Up();
  return s;
}

Script LongPress() {
  Script s;
  s.Down(900, 400);
  s.Wait(1150);  // cursor at the 300 ms re-feed, right click at the 1000 ms one
  s.Up();
  return s;
}

Script Mixed() {
  Script s = Pointer();
  s.Append(Tap());
  s.Append(ScrollRight());
  s.Append(Pointer());
  s.Append(DoubleTap());
  s.Append(ScrollBottom());
  s.Append(Tap());
  s.Append(Drag());
  s.Append(Pointer());
  s.Append(LongPress());
  return s;
}

Script ScriptFor(const std::string& name) {
  if (name == "pointer") return Pointer();
  if (name == "scroll-right") return ScrollRight();
  if (name == "scroll-bottom") return ScrollBottom();
  if (name == "tap") return Tap();
  if (name == "double-tap") return DoubleTap();
  if (name == "drag") return Drag();
  if (name == "long-press") return LongPress();
  if (name == "mixed") return Mixed();
  std::fprintf(stderr, "no stream named %s\n", name.c_str());
  std::exit(2);
}

// The packed-position fraction that scales back to exactly `pixel` on a side of `side` px.
DWORD FractionFor(LONG pixel, LONG side) {
  // Rounds up, because scaling back truncates. Pixel 600 of 1920 gives 20480, which returns 600;
  // rounding down would give 20479, which returns 599.
  return static_cast<DWORD>((static_cast<long long>(pixel) * 65535 + side - 1) / side);
}

// Null except while BuildStream advances the clock, so a Replay's window adds nothing to a stream.
std::vector<IntakeCall>* recorded;  // while BuildStream records

LRESULT CALLBACK EngineWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_APP_TOUCH:
      if (recorded)
        recorded->push_back({hostwin::Tick() - kStartTick, Handler::TouchSample,
                             static_cast<DWORD>(wParam), static_cast<DWORD>(lParam)});
      return OnTouchSample(window, wParam, lParam);
    case WM_TIMER:
      // Only the repeat timer is recorded, as Replay plays every SampleTimer entry back with that
      // one id; other timers still reach the handler.
      if (recorded && wParam == TIMER_SAMPLE_REPEAT)
        recorded->push_back({hostwin::Tick() - kStartTick, Handler::SampleTimer, 0, 0});
      return OnSampleTimer(window, wParam);
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

// Both callers prepare the world first: registering a class name that already exists fails, and a
// failure aborts here.
HWND CreateEngineWindow() {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = EngineWindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "PalmdexBench";
  if (!RegisterClassExA(&wc)) std::abort();
  HWND const window = CreateWindowExA(0, "PalmdexBench", "PalmdexBench", 0, 0, 0, 0, 0, nullptr,
                                      nullptr, wc.hInstance, nullptr);
  if (!window) std::abort();
  return window;
}

void Fail(const std::string& stream, const char* what) {
  std::fprintf(stderr, "stream %s: %s\n", stream.c_str(), what);
  std::exit(3);
}

}  // namespace

const std::vector<std::string>& StreamNames() {
  static const std::vector<std::string> names = {"pointer",    "scroll-right", "scroll-bottom",
                                                 "tap",        "double-tap",   "drag",
                                                 "long-press", "mixed"};
  return names;
}

void PrepareWorld() {
  hostwin::Reset();
  hostwin::SetDesktopSize(kWidth, kHeight);
  hostwin::SetTick(kStartTick);
  Settings = DefaultSettings;
  Settings.HorizontalScrollArea = 60;
}

Stream BuildStream(const std::string& name) {
  Script const script = ScriptFor(name);
  Stream stream;
  stream.name = name;
  stream.period = script.Period();

  PrepareWorld();
  HWND const window = CreateEngineWindow();
  for (const DriverSample& s : script.samples) {
    // x goes in the low 16 bits and y in the high 16, the layout of the driver's lParam.
    DWORD const packed = FractionFor(s.x, kWidth) | (FractionFor(s.y, kHeight) << 16);
    hostwin::ScheduleAt(kStartTick + s.at, [window, s, packed] {
      PostMessageA(window, WM_APP_TOUCH, s.state, static_cast<LPARAM>(packed));
    });
  }
  recorded = &stream.calls;
  // Runs the whole period, not just up to the last sample, so the re-feeds after the final lift
  // are recorded too.
  hostwin::Advance(stream.period);
  recorded = nullptr;

  // A contact left open here would carry over into the next cycle and change what it sends.
  if (CurrentTapState() != TAP_IDLE || MotionContactInProgress())
    Fail(name, "cycle ends in a contact");
  if (hostwin::ActiveTimers() != 0) Fail(name, "cycle ends with the repeat timer running");
  if (!hostwin::SystemCursorsInForce()) Fail(name, "cycle ends with a cursor of ours in force");
  if (!hostwin::CursorFaults().empty()) Fail(name, hostwin::CursorFaults().front().c_str());
  stream.perCycle = hostwin::CountedInput();
  stream.cursorChangesPerCycle = hostwin::SetSystemCursorCalls().size();
  PrepareWorld();
  return stream;
}

// Copies the calls, so the Stream need not outlive the Replay. Cycle time starts at the tick
// PrepareWorld sets, and recording is chosen after it because preparing the world turns recording
// on.
Replay::Replay(const Stream& stream, bool recording)
    : calls_(stream.calls), period_(stream.period), cycleStart_(kStartTick) {
  PrepareWorld();
  hostwin::SetRecording(recording);
  window_ = CreateEngineWindow();
}

}  // namespace bench
