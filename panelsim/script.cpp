/*
 * Turns the text of a touch script into timed samples, gesture descriptions and marks. Parser
 * splits the text into lines and checks each command's arguments and the finger's state, then
 * drives Builder, which holds the clock and appends the samples. Gestures such as a tap or a drag
 * are built from the same down, move, up and wait steps. The first bad line ends the parse with
 * its number and a message, and the samples gathered so far are discarded. Positions are packed as
 * fractions of the desktop's sides, so the desktop must be settled before the first touch.
 */
#include "panelsim/script.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace panelsim {

namespace {

constexpr int MAX_SIDE_PX = 32768;  // the engine's scaling is exact up to this side
constexpr int MAX_RATE = 1000;
// Bounds each time argument on its own; MAX_TIMELINE_MS bounds their sum and is checked after each
// line.
constexpr uint32_t MAX_MS_ARG = 600000;
constexpr uint32_t MAX_TIMELINE_MS = 3600000;

struct Point {
  int x;
  int y;
};

std::string Describe(Point p) {
  return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
}

// The tokens are views into the caller's text, which must outlive them. A carriage return counts
// as a blank, so files with CRLF line ends parse the same.
std::vector<std::string_view> Tokenize(std::string_view line) {
  std::vector<std::string_view> tokens;
  // A hash starts a comment even inside a word: "wait 50#0" reads as "wait 50".
  size_t hash = line.find('#');
  if (hash != std::string_view::npos) line = line.substr(0, hash);
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}

// Whole non-negative decimal number, bounded, without the locale or exceptions getting a say.
bool ParseCount(std::string_view token, uint32_t limit, uint32_t* value) {
  // Nine digits reach at most 999999999, which fits 32 bits, so the sum cannot wrap before the
  // limit check. Leading zeros count towards the nine.
  if (token.empty() || token.size() > 9) return false;
  uint32_t v = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint32_t(c - '0');
  }
  if (v > limit) return false;
  *value = v;
  return true;
}

// "640" is a pixel, "50%" or "12.5%" a share of the side; both must land on the screen.
bool ParseCoordinate(std::string_view token, int side, int* pixel) {
  // "12.5%" of a 640 px side: whole is 12, the fraction adds 0.5, and 12.5 * 640 / 100 gives pixel
  // 80.
  if (!token.empty() && token.back() == '%') {
    std::string_view number = token.substr(0, token.size() - 1);
    size_t dot = number.find('.');
    std::string_view whole = number.substr(0, dot);
    std::string_view frac = dot == std::string_view::npos ? std::string_view() : number.substr(dot + 1);
    uint32_t w = 0;
    // Refuses a bare "%"; ".5%" passes with a whole part of 0, while "50.%" is refused below.
    if (whole.empty() && frac.empty()) return false;
    if (!whole.empty() && !ParseCount(whole, 100, &w)) return false;
    double share = w;
    double scale = 0.1;
    if (dot != std::string_view::npos && frac.empty()) return false;
    for (char c : frac) {
      if (c < '0' || c > '9') return false;
      share += scale * (c - '0');
      scale /= 10;
    }
    // The whole part alone was capped at 100, so "100.5%" gets this far and is caught here.
    if (share > 100.0) return false;
    *pixel = int(std::lround(share * side / 100.0));
    return true;
  }
  uint32_t v = 0;
  // The side itself is allowed: 640 on a 640 px side is the far edge, which packs as 65535.
  if (!ParseCount(token, uint32_t(side), &v)) return false;
  *pixel = int(v);
  return true;
}

// Holds the script being built, its clock and the finger. It does not check the finger's state
// itself; Parser does that with NeedUp and NeedDown before calling Down, MoveTo or Up.
class Builder {
 public:
  explicit Builder(Desktop desktop) {
    script_.desktop = desktop;
    script_.rate = DEFAULT_RATE;
    script_.durationMs = 0;
  }

  Script& script() { return script_; }
  uint32_t now() const { return now_; }
  bool fingerDown() const { return down_; }
  uint32_t settleMs() const { return settleMs_; }
  void SetSettle(uint32_t ms) { settleMs_ = ms; }
  void SetRate(int rate) { script_.rate = rate; }
  bool anySample() const { return !script_.samples.empty(); }

  // Passes time without a sample. The duration follows the clock, so a wait at the end of a script
  // still counts.
  void Advance(uint32_t ms) {
    now_ += ms;
    if (now_ > script_.durationMs) script_.durationMs = now_;
  }

  void Down(Point p) {
    down_ = true;
    at_ = p;
    Emit(STATE_DOWN, p);
  }

  // One sample per interval at the rate, skipping steps that land on the position already
  // posted: a driver reports new positions only.
  void MoveTo(Point to, uint32_t ms) {
    Point from = at_;
    // Rounds to the nearest whole number of samples: 25 ms at rate 100 gives (2500 + 500) / 1000 =
    // 3 steps. A move too short for one sample still takes one step, so it reaches its target.
    uint32_t steps = uint32_t((uint64_t(ms) * uint32_t(script_.rate) + 500) / 1000);
    if (steps == 0) steps = 1;
    uint32_t start = now_;
    for (uint32_t k = 1; k <= steps; ++k) {
      double f = double(k) / steps;
      // Each point is computed from the starting point, so rounding errors do not add up, and the
      // last step, with f equal to 1, lands exactly on the target.
      Point p{int(std::lround(from.x + (to.x - from.x) * f)), int(std::lround(from.y + (to.y - from.y) * f))};
      // Emit stamps samples with now_, so the clock is set for each step. The three steps of a 25
      // ms move fall at 8, 17 and 25 ms after the start.
      now_ = start + uint32_t((uint64_t(ms) * k + steps / 2) / steps);
      if (PackPosition(p.x, p.y, script_.desktop) != lastPacked_) Emit(STATE_DOWN, p);
      at_ = p;
    }
    // Goes back to the start and advances by the full time, so the duration is raised even if the
    // last steps posted nothing.
    now_ = start;
    Advance(ms);
  }

  // Lifts at the last position reached, so the up sample never moves the finger.
  void Up() {
    down_ = false;
    Emit(STATE_UP, at_);
  }

  Point position() const { return at_; }

 private:
  // Every sample passes through here, which keeps lastPacked_ equal to the position last posted;
  // MoveTo relies on that to skip repeats.
  void Emit(uint32_t state, Point p) {
    lastPacked_ = PackPosition(p.x, p.y, script_.desktop);
    script_.samples.push_back(Sample{now_, state, lastPacked_});
    if (now_ > script_.durationMs) script_.durationMs = now_;
  }

  Script script_;
  uint32_t now_ = 0;
  uint32_t settleMs_ = DEFAULT_SETTLE_MS;
  bool down_ = false;
  Point at_{0, 0};
  uint32_t lastPacked_ = 0;
};

// Serves one script: Run moves the finished script out of the builder. The helpers that return
// bool set error_ through Fail before returning false, and Run turns that into the result.
class Parser {
 public:
  Parser(Desktop desktop) : b_(desktop) {}

  ParseResult Run(std::string_view text) {
    int lineNo = 0;
    size_t pos = 0;
    // The `<=` gives empty text one pass, which yields a valid script without samples. Setting pos
    // to end + 1 steps past the size after the last line and ends the loop.
    while (pos <= text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      ++lineNo;
      // Set before the command runs, because Record stores it in the gesture and Failure reports
      // it.
      line_ = lineNo;
      std::vector<std::string_view> tokens = Tokenize(text.substr(pos, end - pos));
      if (!tokens.empty() && !Command(tokens)) return Failure();
      if (b_.now() > MAX_TIMELINE_MS) {
        error_ = "the script runs longer than an hour";
        return Failure();
      }
      pos = end + 1;
    }
    if (b_.fingerDown()) {
      // Points the error at the `down` command rather than at the last line of the script.
      line_ = downLine_;
      error_ = "the finger put down here is still down at the end of the script (add `up`)";
      return Failure();
    }
    ParseResult r;
    r.ok = true;
    r.script = std::move(b_.script());
    r.errorLine = 0;
    return r;
  }

 private:
  ParseResult Failure() {
    ParseResult r;
    r.ok = false;
    r.script = Script{};
    r.errorLine = line_;
    r.error = error_;
    return r;
  }

  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  // The command word is t[0], so arguments number one less than tokens. Run passes no empty list,
  // so the subtraction cannot wrap.
  bool Arity(const std::vector<std::string_view>& t, size_t least, size_t most, const char* usage) {
    if (t.size() - 1 < least || t.size() - 1 > most) return Fail(std::string("usage: ") + usage);
    return true;
  }

  bool Ms(std::string_view token, uint32_t* ms) {
    if (!ParseCount(token, MAX_MS_ARG, ms))
      return Fail("`" + std::string(token) + "` is not a time in milliseconds (0.." + std::to_string(MAX_MS_ARG) + ")");
    return true;
  }

  bool OptionalMs(const std::vector<std::string_view>& t, size_t index, uint32_t fallback, uint32_t* ms) {
    if (t.size() <= index) {
      *ms = fallback;
      return true;
    }
    return Ms(t[index], ms);
  }

  bool Coord(std::string_view token, bool vertical, int* pixel) {
    // Uses the desktop in force now, so percentages after a `desktop` command refer to the new
    // sides.
    int side = vertical ? b_.script().desktop.height : b_.script().desktop.width;
    if (!ParseCoordinate(token, side, pixel))
      return Fail("`" + std::string(token) + "` is not a " + (vertical ? "y" : "x") + " coordinate on a side of " +
                  std::to_string(side) + " px (0.." + std::to_string(side) + " or 0%..100%)");
    return true;
  }

  // Reads two tokens without a bounds check, so Arity must have passed first.
  bool At(const std::vector<std::string_view>& t, size_t index, Point* p) {
    return Coord(t[index], false, &p->x) && Coord(t[index + 1], true, &p->y);
  }

  bool NeedUp(std::string_view command) {
    if (b_.fingerDown()) return Fail("`" + std::string(command) + "` needs the finger up (add `up` first)");
    return true;
  }

  bool NeedDown(std::string_view command) {
    if (!b_.fingerDown()) return Fail("`" + std::string(command) + "` needs the finger down (add `down x y` first)");
    return true;
  }

  // Call it after the gesture's samples are posted: the end is the time of the newest sample,
  // which leaves out the settle time that follows.
  void Record(uint32_t start, std::string text) {
    uint32_t end = b_.script().samples.empty() ? start : b_.script().samples.back().atMs;
    b_.script().gestures.push_back(Gesture{start, end, line_, std::move(text)});
  }

  // Idle time after a complete gesture, which keeps the next one apart from it. The single steps
  // `down`, `move` and `up` do not settle, so their spacing is left to the script.
  void Settle() { b_.Advance(b_.settleMs()); }

  void Tap(Point p) {
    b_.Down(p);
    b_.Advance(TAP_HOLD_MS);
    b_.Up();
  }

  bool Command(const std::vector<std::string_view>& t) {
    std::string_view c = t[0];
    uint32_t start = b_.now();
    if (c == "rate") {
      uint32_t rate = 0;
      if (!Arity(t, 1, 1, "rate SAMPLES_PER_SECOND")) return false;
      // ParseCount accepts 0, so it is refused here; `move` divides by the rate for its default
      // time.
      if (!ParseCount(t[1], MAX_RATE, &rate) || rate == 0) return Fail("rate must be 1..1000 samples per second");
      b_.SetRate(int(rate));
      return true;
    }
    if (c == "desktop") {
      uint32_t w = 0, h = 0;
      if (!Arity(t, 2, 2, "desktop WIDTH HEIGHT")) return false;
      if (!ParseCount(t[1], MAX_SIDE_PX, &w) || !ParseCount(t[2], MAX_SIDE_PX, &h) || w == 0 || h == 0)
        return Fail("desktop sides must be 1..32768 px");
      // Samples already posted were packed against the old sides and would no longer match.
      if (b_.anySample()) return Fail("`desktop` must come before the first touch");
      b_.script().desktop = Desktop{int(w), int(h)};
      return true;
    }
    if (c == "settle") {
      uint32_t ms = 0;
      if (!Arity(t, 1, 1, "settle MS") || !Ms(t[1], &ms)) return false;
      b_.SetSettle(ms);
      return true;
    }
    if (c == "wait") {
      uint32_t ms = 0;
      if (!Arity(t, 1, 1, "wait MS") || !Ms(t[1], &ms)) return false;
      b_.Advance(ms);
      return true;
    }
    // Both store a name at the current time and use up none; the flag tells them apart.
    if (c == "mark" || c == "await") {
      if (!Arity(t, 1, 1, c == "mark" ? "mark NAME" : "await NAME")) return false;
      b_.script().marks.push_back(Mark{b_.now(), std::string(t[1]), c == "await"});
      return true;
    }
    if (c == "down") {
      Point p{};
      if (!Arity(t, 2, 2, "down X Y") || !NeedUp(c) || !At(t, 1, &p)) return false;
      b_.Down(p);
      // Kept for the check at the end of Run. The other gestures lift the finger themselves, so
      // `down` is the one command that can leave it down.
      downLine_ = line_;
      Record(start, "finger down at " + Describe(p));
      return true;
    }
    if (c == "move") {
      Point p{};
      uint32_t ms = 0;
      if (!Arity(t, 2, 3, "move X Y [MS]") || !NeedDown(c) || !At(t, 1, &p)) return false;
      // Without a time the move takes one sample interval, rounded down: 10 ms at rate 100, 3 ms
      // at rate 300. The rate limit of 1000 keeps it at 1 ms or more.
      if (!OptionalMs(t, 3, uint32_t(1000 / b_.script().rate), &ms)) return false;
      b_.MoveTo(p, ms);
      Record(start, "finger slides to " + Describe(p) + " in " + std::to_string(ms) + " ms");
      return true;
    }
    if (c == "up") {
      if (!Arity(t, 0, 0, "up") || !NeedDown(c)) return false;
      b_.Up();
      Record(start, "finger lifted at " + Describe(b_.position()));
      return true;
    }
    if (c == "tap") {
      Point p{};
      if (!Arity(t, 2, 2, "tap X Y") || !NeedUp(c) || !At(t, 1, &p)) return false;
      Tap(p);
      Record(start, "tap at " + Describe(p));
      Settle();
      return true;
    }
    if (c == "doubletap") {
      Point p{};
      if (!Arity(t, 2, 2, "doubletap X Y") || !NeedUp(c) || !At(t, 1, &p)) return false;
      Tap(p);
      b_.Advance(SECOND_TOUCH_GAP_MS);
      Tap(p);
      Record(start, "double tap at " + Describe(p));
      Settle();
      return true;
    }
    if (c == "drag") {
      Point from{}, to{};
      uint32_t ms = 0;
      // All arguments are checked before the first sample is posted; the same holds for the other
      // gestures.
      if (!Arity(t, 4, 5, "drag X1 Y1 X2 Y2 [MS]") || !NeedUp(c) || !At(t, 1, &from) || !At(t, 3, &to) ||
          !OptionalMs(t, 5, DEFAULT_DRAG_MS, &ms))
        return false;
      // A tap, then a second touch that stays down. The finger rests before it moves and again
      // before it lifts, so the move is separate from both the touch and the release.
      Tap(from);
      b_.Advance(SECOND_TOUCH_GAP_MS);
      b_.Down(from);
      b_.Advance(DRAG_GRAB_MS);
      b_.MoveTo(to, ms);
      b_.Advance(DRAG_RELEASE_HOLD_MS);
      b_.Up();
      Record(start, "tap and hold, drag from " + Describe(from) + " to " + Describe(to) + " in " +
                        std::to_string(ms) + " ms");
      Settle();
      return true;
    }
    if (c == "longpress") {
      Point p{};
      uint32_t ms = 0;
      if (!Arity(t, 2, 3, "longpress X Y [MS]") || !NeedUp(c) || !At(t, 1, &p) ||
          !OptionalMs(t, 3, DEFAULT_LONG_PRESS_MS, &ms))
        return false;
      b_.Down(p);
      b_.Advance(ms);
      b_.Up();
      Record(start, "long press at " + Describe(p) + " for " + std::to_string(ms) + " ms");
      Settle();
      return true;
    }
    if (c == "swipe") {
      Point from{}, to{};
      uint32_t ms = 0;
      if (!Arity(t, 4, 5, "swipe X1 Y1 X2 Y2 [MS]") || !NeedUp(c) || !At(t, 1, &from) || !At(t, 3, &to) ||
          !OptionalMs(t, 5, DEFAULT_SWIPE_MS, &ms))
        return false;
      b_.Down(from);
      b_.MoveTo(to, ms);
      b_.Up();
      Record(start, "swipe from " + Describe(from) + " to " + Describe(to) + " in " + std::to_string(ms) + " ms");
      Settle();
      return true;
    }
    if (c == "scroll") {
      if (!Arity(t, 3, 4, "scroll right|bottom FROM TO [MS]") || !NeedUp(c)) return false;
      // The strip fixes one axis and FROM and TO run along the other. On a 640 by 480 desktop,
      // "scroll right 100 300" keeps x at 640 - STRIP_INSET_PX while y goes from 100 to 300.
      bool right = t[1] == "right";
      if (!right && t[1] != "bottom") return Fail("scroll runs in the `right` or the `bottom` strip");
      int a = 0, z = 0;
      uint32_t ms = 0;
      // In the right strip FROM and TO are heights; in the bottom strip they are x positions.
      if (!Coord(t[2], right, &a) || !Coord(t[3], right, &z) || !OptionalMs(t, 4, DEFAULT_SCROLL_MS, &ms))
        return false;
      Desktop d = b_.script().desktop;
      Point from = right ? Point{d.width - STRIP_INSET_PX, a} : Point{a, d.height - STRIP_INSET_PX};
      Point to = right ? Point{from.x, z} : Point{z, from.y};
      // A side shorter than the inset gives a negative position, which PixelToFraction would
      // quietly turn into 0.
      if (from.x < 0 || from.y < 0) return Fail("the desktop is too small for a scroll strip");
      b_.Down(from);
      b_.MoveTo(to, ms);
      b_.Up();
      Record(start, std::string("scroll in the ") + (right ? "right" : "bottom") + " strip from " + Describe(from) +
                        " to " + Describe(to) + " in " + std::to_string(ms) + " ms");
      Settle();
      return true;
    }
    return Fail("unknown command `" + std::string(c) + "`");
  }

  Builder b_;
  int line_ = 0;
  int downLine_ = 0;
  std::string error_;
};

}  // namespace

// Rounds up so that FractionToPixel, which rounds down, returns the same pixel. Pixel 320 of 640
// becomes 32768, which scales back to 320, while 32767 would give 319. Pixels outside the side are
// clamped to 0 or 65535.
uint16_t PixelToFraction(int pixel, int side) {
  if (side <= 0 || pixel <= 0) return 0;
  if (pixel >= side) return 65535;
  // Smallest fraction whose scaled pixel reaches `pixel`; below the next pixel as long as
  // side <= 65535.
  int64_t f = (int64_t(pixel) * 65535 + side - 1) / side;
  return uint16_t(f);
}

// The full fraction 65535 gives the side itself, one past the last pixel.
int FractionToPixel(uint16_t fraction, int side) { return int((int64_t(side) * fraction) / 65535); }

// x takes the low 16 bits and y the high 16: the point (320, 240) on 640 by 480 packs as
// 0x80008000.
uint32_t PackPosition(int x, int y, Desktop desktop) {
  return uint32_t(PixelToFraction(x, desktop.width)) | (uint32_t(PixelToFraction(y, desktop.height)) << 16);
}

ParseResult ParseScript(std::string_view text, Desktop desktop) {
  if (desktop.width <= 0 || desktop.height <= 0 || desktop.width > MAX_SIDE_PX || desktop.height > MAX_SIDE_PX) {
    ParseResult r{};
    r.ok = false;
    r.errorLine = 0;
    r.error = "desktop sides must be 1..32768 px";
    return r;
  }
  Parser parser(desktop);
  return parser.Run(text);
}

ParseResult ParseScriptFile(const std::string& path, Desktop desktop) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ParseResult r{};
    r.ok = false;
    r.errorLine = 0;
    r.error = "cannot read " + path;
    return r;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // The temporary string lives until ParseScript returns, as the token views need; names and texts
  // kept in the result are built as strings of their own.
  return ParseScript(text.str(), desktop);
}

}  // namespace panelsim
