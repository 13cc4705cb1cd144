/*
 * Checks how gesture scripts become timed touch samples. A typical test hands a script text to
 * Parse, which records a failure on a parse error, and then compares the samples either as a
 * whole, through ExpectSamples, or contact by contact, through Downs and Lifts. Positions travel
 * as 16-bit fractions of the desktop sides packed into one value, so expected pixels hold only for
 * the desktop the script was read against. The tests of composite gestures measure the gaps
 * between samples against copies of the engine's time limits kept here, so a change of those
 * defaults has to be repeated in this place.
 */
#include "panelsim/script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using panelsim::Desktop;
using panelsim::ParseResult;
using panelsim::Sample;
using panelsim::STATE_DOWN;
using panelsim::STATE_UP;

namespace {

// Parse and ExpectSamples both fall back to this size. A test that gives one of them another
// desktop must give it to the other too, or fractions are scaled back with the wrong sides.
constexpr Desktop FULL_HD{1920, 1080};

// The engine's defaults that the composite gestures have to satisfy.
constexpr uint32_t LEFT_CLICK_TIME_MS = 300;
constexpr uint32_t RIGHT_CLICK_TIME_MS = 1000;
constexpr uint32_t REPEAT_MS = 100;  // the engine re-feeds the last sample after this much silence

// A sample in pixels, as a reader would write it. The real one holds its position packed in
// lParam, and ExpectSamples unpacks that before comparing.
struct Expected {
  uint32_t atMs;
  uint32_t state;
  int x;
  int y;
};

// Both sides of a comparison go through this text, so a mismatch prints time, state and position
// together. A state other than STATE_DOWN shows as "up".
std::string Show(uint32_t at, uint32_t state, int x, int y) {
  char text[80];
  std::snprintf(text, sizeof text, "%u ms %s (%d, %d)", at, state == STATE_DOWN ? "down" : "up", x, y);
  return text;
}

// Whole-sequence comparison; a mismatch names the index and whether a sample is missing or spurious.
void ExpectSamples(const std::vector<Sample>& actual, const std::vector<Expected>& expected, Desktop d = FULL_HD) {
  // Running to the longer length reports surplus samples on either side; stopping at the shorter
  // would let a truncated sequence pass.
  size_t n = std::max(actual.size(), expected.size());
  for (size_t i = 0; i < n; ++i) {
    if (i >= actual.size()) {
      const Expected& e = expected[i];
      ADD_FAILURE() << "sample " << i << ": " << Show(e.atMs, e.state, e.x, e.y) << " (missing)";
      continue;
    }
    const Sample& a = actual[i];
    // The low 16 bits are x, scaled by the width, and the high 16 bits are y, scaled by the
    // height.
    std::string got = Show(a.atMs, a.state, panelsim::FractionToPixel(uint16_t(a.lParam & 0xffff), d.width),
                           panelsim::FractionToPixel(uint16_t(a.lParam >> 16), d.height));
    if (i >= expected.size()) {
      ADD_FAILURE() << "sample " << i << ": " << got << " (spurious)";
      continue;
    }
    const Expected& e = expected[i];
    EXPECT_EQ(Show(e.atMs, e.state, e.x, e.y), got) << "sample " << i;
  }
}

// The check is an EXPECT because gtest's ASSERT macros return without a value and so cannot stand
// in a function that returns one. After a parse error the test therefore goes on with the script
// that came back.
panelsim::Script Parse(const std::string& text, Desktop d = FULL_HD) {
  ParseResult r = panelsim::ParseScript(text, d);
  EXPECT_TRUE(r.ok) << "line " << r.errorLine << ": " << r.error;
  return r.script;
}

// Finds the sample that opens each contact. Moves carry STATE_DOWN as well, so a pressed sample
// counts only when it is the first of all or follows a lift: in down, move, up, down the hits are
// indexes 0 and 3. The pointers lead into s.samples, so the script must outlive them unchanged;
// callers also step from them to neighbouring samples.
std::vector<const Sample*> Downs(const panelsim::Script& s) {
  std::vector<const Sample*> out;
  for (size_t i = 0; i < s.samples.size(); ++i)
    if (s.samples[i].state == STATE_DOWN && (i == 0 || s.samples[i - 1].state == STATE_UP)) out.push_back(&s.samples[i]);
  return out;
}

// Entry i belongs with entry i of Downs as long as each contact ends in exactly one STATE_UP
// sample. These pointers also lead into the script's own samples.
std::vector<const Sample*> Lifts(const panelsim::Script& s) {
  std::vector<const Sample*> out;
  for (const Sample& sample : s.samples)
    if (sample.state == STATE_UP) out.push_back(&sample);
  return out;
}

// The loop includes pixel == side, because the fraction 65535 stands for the full side and not for
// the last pixel before it. Even the largest side, 32768, has fewer pixels than there are
// fractions, so each pixel can have one of its own.
TEST(Fraction, EngineScalingGivesBackEveryPixel_OnOddAndEvenSides) {
  for (int side : {1, 7, 768, 1024, 1080, 1366, 1920, 32768}) {
    for (int pixel = 0; pixel <= side; ++pixel) {
      ASSERT_EQ(pixel, panelsim::FractionToPixel(panelsim::PixelToFraction(pixel, side), side))
          << "pixel " << pixel << " of " << side;
    }
  }
}

// Scaling is fraction * side / 65535, rounded down. On 1920 px, 34 gives 0.996 and so pixel 0,
// while 35 gives 1.025 and so pixel 1. Dividing by 65536 instead would turn 65535 into 1919 and
// never reach the edge.
TEST(Fraction, ScalesLikeTheEngine_AtItsWorkedValues) {
  struct Row {
    uint16_t fraction;
    int side;
    int pixel;
  } rows[] = {{0, 1920, 0}, {34, 1920, 0}, {35, 1920, 1}, {32768, 1920, 960}, {65535, 1920, 1920}, {30000, 1080, 494}};
  for (const Row& r : rows) EXPECT_EQ(r.pixel, panelsim::FractionToPixel(r.fraction, r.side)) << r.fraction;
  EXPECT_EQ(0x0000ffffu, panelsim::PackPosition(1920, 0, FULL_HD)) << "x in the low half";
  EXPECT_EQ(0xffff0000u, panelsim::PackPosition(0, 1080, FULL_HD)) << "y in the high half";
}

TEST(Script, Tap_DownThenLiftInPlace_ThenSettles) {
  panelsim::Script s = Parse("tap 100 200\n");
  ExpectSamples(s.samples, {{0, STATE_DOWN, 100, 200}, {60, STATE_UP, 100, 200}});
  // The script lasts beyond its last sample: the settle time after the lift at 60 ms counts as
  // part of it.
  EXPECT_EQ(60u + panelsim::DEFAULT_SETTLE_MS, s.durationMs);
}

TEST(Script, LowLevelCommands_TakeOnlyTheTimeTheyAreGiven) {
  // Steps are 10 ms apart and positions round to the nearest pixel. Going from 10 to 12 in 100 ms,
  // x is 10.6 at 30 ms and 11.6 at 80 ms, which are the first steps to round to 11 and 12; steps
  // that repeat a pixel post nothing. The move ends at 100 ms and the wait at 150. A move without
  // a time takes a single step, hence 160, and the lift adds no time.
  panelsim::Script s = Parse(
      "down 10 10\n"
      "move 12 10 100   # 10 steps at 100/s; only two land on new pixels\n"
      "wait 50\n"
      "move 20 10\n"
      "up\n");
  ExpectSamples(s.samples, {{0, STATE_DOWN, 10, 10},
                            {30, STATE_DOWN, 11, 10},
                            {80, STATE_DOWN, 12, 10},
                            {160, STATE_DOWN, 20, 10},
                            {160, STATE_UP, 20, 10}});
}

TEST(Script, Swipe_PostsOneSamplePerIntervalAtTheRate) {
  // A rate of 50 per second means 20 ms between samples, so 100 ms make five steps of 20 px across
  // and 10 px down. The lift shares its time with the last step.
  panelsim::Script s = Parse("rate 50\nswipe 0 0 100 50 100\n");
  ExpectSamples(s.samples, {{0, STATE_DOWN, 0, 0},
                            {20, STATE_DOWN, 20, 10},
                            {40, STATE_DOWN, 40, 20},
                            {60, STATE_DOWN, 60, 30},
                            {80, STATE_DOWN, 80, 40},
                            {100, STATE_DOWN, 100, 50},
                            {100, STATE_UP, 100, 50}});
}

TEST(Script, Scroll_RunsTheFingerInsideTheChosenStrip) {
  // The finger runs 20 px inside the edge: x = 1920 - 20 on the right, y = 1080 - 20 at the
  // bottom. The script gives only the coordinates along the strip, so the shares in the bottom
  // case are of the width: 50% is 960 and 25% is 480.
  panelsim::Script right = Parse("rate 10\nscroll right 100 300 200\n");
  ExpectSamples(right.samples, {{0, STATE_DOWN, 1900, 100},
                                {100, STATE_DOWN, 1900, 200},
                                {200, STATE_DOWN, 1900, 300},
                                {200, STATE_UP, 1900, 300}});
  panelsim::Script bottom = Parse("rate 10\nscroll bottom 50% 25% 100\n");
  ExpectSamples(bottom.samples, {{0, STATE_DOWN, 960, 1060}, {100, STATE_DOWN, 480, 1060}, {100, STATE_UP, 480, 1060}});
}

// Shares are rounded to the nearest pixel: .5% of 1920 is 9.6 and becomes 10. The full side,
// written as 100% or as 1920, is still a valid coordinate.
TEST(Script, Coordinates_InPixelsOrShares) {
  struct Row {
    const char* script;
    int x;
    int y;
  } rows[] = {
      {"tap 50% 25%", 960, 270}, {"tap 12.5% 100%", 240, 1080}, {"tap .5% 0%", 10, 0}, {"tap 1920 1080", 1920, 1080},
  };
  for (const Row& r : rows) {
    panelsim::Script s = Parse(r.script);
    ASSERT_FALSE(s.samples.empty()) << r.script;
    EXPECT_EQ(panelsim::PackPosition(r.x, r.y, FULL_HD), s.samples[0].lParam) << r.script;
  }
}

// The size in the script overrides the one passed to the parser: 50% is 512 here, where FULL_HD
// would give 960.
TEST(Script, DesktopLine_SetsTheSizeCoordinatesAreReadAgainst) {
  panelsim::Script s = Parse("desktop 1024 768\ntap 50% 768\n");
  EXPECT_EQ(1024, s.desktop.width);
  EXPECT_EQ(768, s.desktop.height);
  EXPECT_EQ(panelsim::PackPosition(512, 768, Desktop{1024, 768}), s.samples[0].lParam);
}

// Each composite gesture, checked against what the engine with its default settings needs in
// order to read it as intended.
TEST(Script, DoubleTap_SecondTouchBeforeTheRefedRelease_AndLiftedBeforeADragStarts) {
  panelsim::Script s = Parse("doubletap 500 500\n");
  auto downs = Downs(s);
  auto lifts = Lifts(s);
  ASSERT_EQ(2u, downs.size());
  ASSERT_EQ(2u, lifts.size());
  EXPECT_LE(lifts[0]->atMs - downs[0]->atMs, LEFT_CLICK_TIME_MS) << "first contact must be a tap";
  // Strictly less, since at REPEAT_MS of silence the engine feeds the release again, and the
  // second touch has to come before that.
  EXPECT_LT(downs[1]->atMs - lifts[0]->atMs, REPEAT_MS) << "second touch must beat the re-fed release";
  // No pressed sample, the engine's re-feeds included, may reach the drag clock.
  EXPECT_LT(lifts[1]->atMs - lifts[0]->atMs, LEFT_CLICK_TIME_MS);
  // Two downs and two lifts make up all four samples, so no move can slip in between.
  EXPECT_EQ(4u, s.samples.size()) << "a still finger posts nothing between down and lift";
}

TEST(Script, Drag_ButtonGoesDownBeforeTheFingerMoves_AndMovesArriveWhileHeld) {
  panelsim::Script s = Parse("drag 100 100 400 300 500\n");
  auto downs = Downs(s);
  auto lifts = Lifts(s);
  ASSERT_EQ(2u, downs.size());
  ASSERT_EQ(2u, lifts.size());
  EXPECT_LT(downs[1]->atMs - lifts[0]->atMs, REPEAT_MS);
  // The engine's re-feeds of the resting second touch come every REPEAT_MS after it landed; the
  // first of them at or past LEFT_CLICK_TIME_MS after the first lift presses the button.
  uint32_t landed = downs[1]->atMs - lifts[0]->atMs;
  // Rounds the time left until LEFT_CLICK_TIME_MS up to whole repeat periods, counted from the
  // second touch. Landing 50 ms after the lift leaves 250 ms, which takes three re-feeds, so the
  // button goes down at 50 + 300 = 350 ms after the lift. The subtraction is unsigned and needs
  // landed to be no more than LEFT_CLICK_TIME_MS, which the check above covers.
  uint32_t buttonDown = landed + ((LEFT_CLICK_TIME_MS - landed + REPEAT_MS - 1) / REPEAT_MS) * REPEAT_MS;
  // Steps to the sample that follows the second touch. The assertion on its state makes sure it is
  // a move and not already the lift.
  const Sample* firstMove = downs[1] + 1;
  ASSERT_EQ(STATE_DOWN, firstMove->state);
  EXPECT_GT(firstMove->atMs - lifts[0]->atMs, buttonDown);
  EXPECT_EQ(panelsim::PackPosition(400, 300, FULL_HD), lifts[1]->lParam);
  EXPECT_EQ(lifts[1]->lParam, (lifts[1] - 1)->lParam) << "finger rests at the drop point before the lift";
}

TEST(Script, LongPress_StaysStillPastTheRightClickTime) {
  panelsim::Script s = Parse("longpress 300 300\n");
  ExpectSamples(s.samples, {{0, STATE_DOWN, 300, 300}, {1300, STATE_UP, 300, 300}});
  // The re-feed that right-clicks comes within one repeat period after RIGHT_CLICK_TIME_MS.
  EXPECT_GE(s.samples[1].atMs, RIGHT_CLICK_TIME_MS + REPEAT_MS);
}

TEST(Script, CompositeGestures_EachStartAfterTheLastOneSettled) {
  panelsim::Script s = Parse("tap 10 10\ntap 10 10\nsettle 1000\nlongpress 10 10 1200\ntap 10 10\n");
  auto downs = Downs(s);
  auto lifts = Lifts(s);
  ASSERT_EQ(4u, downs.size());
  // A gesture starts when the settle time of the one before has passed, counted from that lift.
  // The `settle` line changes only gestures after it, so the long press still starts after the
  // default pause and the last tap is the first to wait 1000 ms.
  EXPECT_EQ(lifts[0]->atMs + panelsim::DEFAULT_SETTLE_MS, downs[1]->atMs);
  EXPECT_EQ(lifts[1]->atMs + panelsim::DEFAULT_SETTLE_MS, downs[2]->atMs) << "settle applies after the gesture";
  EXPECT_EQ(lifts[2]->atMs + 1000, downs[3]->atMs);
}

TEST(Script, CommentsBlankLinesMarksAndAwaits_AndGesturesNamedInPlainWords) {
  panelsim::Script s = Parse(
      "# a tour\n"
      "\n"
      "  mark start   # trailing comment\n"
      "\ttap 50% 50%\n"
      "mark after\n"
      "await go\n");
  ASSERT_EQ(1u, s.gestures.size());
  EXPECT_EQ(4, s.gestures[0].line);
  EXPECT_EQ("tap at (960, 540)", s.gestures[0].text);
  ASSERT_EQ(3u, s.marks.size());
  EXPECT_EQ(0u, s.marks[0].atMs);
  EXPECT_EQ("after", s.marks[1].name);
  // A mark takes the time the script has reached, which after a tap includes the settle time.
  EXPECT_EQ(60u + panelsim::DEFAULT_SETTLE_MS, s.marks[1].atMs);
  EXPECT_FALSE(s.marks[1].awaits);
  // A held point in the timeline is a mark that awaits; it takes no time of the script's own.
  EXPECT_EQ("go", s.marks[2].name);
  EXPECT_TRUE(s.marks[2].awaits);
  EXPECT_EQ(s.marks[1].atMs, s.marks[2].atMs);
}

TEST(Script, Errors_NameTheLineAndTheFault) {
  struct Row {
    const char* script;
    int line;
    const char* message;
  } rows[] = {
      {"tap 1 1\njump 1 1\n", 2, "unknown command `jump`"},
      {"tap 10\n", 1, "usage: tap X Y"},
      {"tap 1921 5\n", 1, "`1921` is not a x coordinate"},
      {"tap 5 100.5%\n", 1, "`100.5%` is not a y coordinate"},
      {"tap -5 5\n", 1, "`-5` is not a x coordinate"},
      {"tap 5 5%%\n", 1, "`5%%` is not a y coordinate"},
      {"move 5 5\n", 1, "`move` needs the finger down"},
      {"up\n", 1, "`up` needs the finger down"},
      {"down 1 1\ntap 2 2\n", 2, "`tap` needs the finger up"},
      {"down 1 1\ndown 2 2\n", 2, "`down` needs the finger up"},
      {"wait 10\ndown 1 1\nmove 5 5\n\n", 2, "still down at the end"},
      {"rate 0\n", 1, "rate must be 1..1000"},
      {"rate 1001\n", 1, "rate must be 1..1000"},
      {"wait 1s\n", 1, "`1s` is not a time"},
      {"scroll left 1 2\n", 1, "`right` or the `bottom` strip"},
      {"tap 1 1\ndesktop 800 600\n", 2, "`desktop` must come before the first touch"},
      {"desktop 0 600\n", 1, "desktop sides must be 1..32768"},
  };
  for (const Row& r : rows) {
    ParseResult result = panelsim::ParseScript(r.script, FULL_HD);
    EXPECT_FALSE(result.ok) << r.script;
    EXPECT_EQ(r.line, result.errorLine) << r.script;
    EXPECT_NE(std::string::npos, result.error.find(r.message)) << r.script << " gave: " << result.error;
    EXPECT_TRUE(result.script.samples.empty()) << r.script;
  }
}

// Lines count from 1, so 0 says that the file itself is at fault and no line in it.
TEST(Script, UnreadableFile_IsAnErrorOnLineZero) {
  ParseResult r = panelsim::ParseScriptFile("/nonexistent/tour.gesture", FULL_HD);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(0, r.errorLine);
  EXPECT_NE(std::string::npos, r.error.find("/nonexistent/tour.gesture"));
}

// The demo replays this file under Wine; a mistake in it should show here first.
TEST(Script, DemoTour_ParsesForTheDemoScreen_WithEveryGestureKind) {
  // The macro must expand to a string literal, because it is joined to the path at compile time.
  // The size is that of the demo screen, so coordinates beyond 1024x768 fail here.
  ParseResult r = panelsim::ParseScriptFile(PALMDEX_SOURCE_DIR "/e2e/tour.gesture", Desktop{1024, 768});
  ASSERT_TRUE(r.ok) << "line " << r.errorLine << ": " << r.error;
  std::string all;
  for (const panelsim::Gesture& g : r.script.gestures) all += g.text + "\n";
  for (const char* kind : {"tap at", "double tap", "drag from", "long press", "swipe", "right strip", "bottom strip"})
    EXPECT_NE(std::string::npos, all.find(kind)) << kind << " missing from the tour:\n" << all;
}

}  // namespace
