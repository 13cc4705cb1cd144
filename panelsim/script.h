// Gesture scripts: short text files that say what a finger does on the touch panel, turned
// into the timed samples a touch-panel driver would post. The host tests of the engine and the
// stand-in driver DLL under Wine read scripts through this one parser, so a script means the
// same thing everywhere.
//
// Portable C++17, no platform calls. The grammar is in panelsim/README.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace panelsim {

// Contact states as the driver posts them in wParam.
constexpr uint32_t STATE_UP = 0;
constexpr uint32_t STATE_DOWN = 1;

// One driver message: state in wParam, packed position in lParam (x fraction in the low 16 bits,
// y fraction in the high 16 bits, 0..65535 across the screen). A lift carries the position of
// the last down sample, as drivers do.
struct Sample {
  uint32_t atMs;  // from the start of the replay
  uint32_t state;
  uint32_t lParam;
};

// `mark NAME`: a point in the timeline a runner can wait for (the stand-in driver logs it).
// `await NAME` is a mark at which a live replay also holds until the runner says go on; the
// timeline after it moves by the time held. Players in simulated time pass it as a mark.
struct Mark {
  uint32_t atMs;
  std::string name;
  bool awaits = false;
};

// One command of the script, described in plain words for logs and narration.
struct Gesture {
  uint32_t startMs;
  uint32_t endMs;  // last sample of the command; the settle pause after it is not included
  int line;
  std::string text;  // "tap at (512, 384)"
};

struct Desktop {
  int width;   // pixels
  int height;  // pixels
};

struct Script {
  Desktop desktop;  // the one pixel coordinates were read against
  int rate;         // samples per second while a finger moves
  std::vector<Sample> samples;
  std::vector<Mark> marks;
  std::vector<Gesture> gestures;
  uint32_t durationMs;  // end of the timeline, settle pauses and waits included
};

struct ParseResult {
  bool ok;
  Script script;
  int errorLine;  // 1-based; 0 when ok
  std::string error;
};

// Timings of the composite gestures, chosen so that the engine with its default settings reads
// each one as intended (tap within 300 ms and 3 px, second touch before the 100 ms re-fed
// release, drag clock at 300 ms after the first lift, right click at 1000 ms still).
constexpr uint32_t TAP_HOLD_MS = 60;          // down to lift of every tap
constexpr uint32_t SECOND_TOUCH_GAP_MS = 40;  // first lift to second touch-down
constexpr uint32_t DRAG_GRAB_MS = 400;        // second touch held still before it moves
constexpr uint32_t DRAG_RELEASE_HOLD_MS = 100;  // still at the drop point before the lift
constexpr uint32_t DEFAULT_DRAG_MS = 500;
constexpr uint32_t DEFAULT_LONG_PRESS_MS = 1300;
constexpr uint32_t DEFAULT_SWIPE_MS = 300;
constexpr uint32_t DEFAULT_SCROLL_MS = 400;
constexpr uint32_t DEFAULT_SETTLE_MS = 500;  // after each composite gesture, so the next starts afresh
constexpr int STRIP_INSET_PX = 20;           // how far inside the edge `scroll` runs the finger
constexpr int DEFAULT_RATE = 100;

// desktop is the size used until the script names its own with `desktop W H`.
ParseResult ParseScript(std::string_view text, Desktop desktop);

// Reads and parses a file; a file that cannot be read is an error on line 0.
ParseResult ParseScriptFile(const std::string& path, Desktop desktop);

// Pixel to driver fraction, chosen so that the engine's scaling, (side * fraction) / 65535
// truncated, gives back exactly the pixel for every 0 <= pixel <= side.
uint16_t PixelToFraction(int pixel, int side);
uint32_t PackPosition(int x, int y, Desktop desktop);

// The engine's scaling of a fraction, for tests and tools that want the pixel a sample lands on.
int FractionToPixel(uint16_t fraction, int side);

}  // namespace panelsim
