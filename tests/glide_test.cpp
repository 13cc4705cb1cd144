// The wheel's glide after a flick in a scroll strip, in simulated time.
#include <cmath>

#include "engine/glide.h"
#include "engine/motion.h"
#include "support/touch.h"

using testsupport::TouchTest;

namespace {

class GlideTest : public TouchTest {
 protected:
  // A flick: a touch-down at (x, y), then `samples` moves of (dx, dy) px every `intervalMs`,
  // lifted at the last move's tick. Clears the contact's own wheel turns.
  void Flick(LONG x, LONG y, LONG dx, LONG dy, DWORD intervalMs, int samples) {
    Down(x, y);
    for (int i = 1; i <= samples; ++i) {
      Wait(intervalMs);
      Move(x + i * dx, y + i * dy);
    }
    Up();
    hostwin::ClearInput();
  }
  // Every wheel amount sent from now until nothing more comes; the glide has ended then.
  std::vector<LONG> GlideAmounts() {
    std::vector<LONG> amounts;
    for (int tick = 0; tick < 10000 && hostwin::TimerActive(window, TIMER_SCROLL_GLIDE); ++tick) {
      Wait(GLIDE_TICK_MS);
      for (const hostwin::InputCall& call : hostwin::InputCalls())
        for (const INPUT& record : call.records)
          if (record.mi.dwFlags & (MOUSEEVENTF_WHEEL | MOUSEEVENTF_HWHEEL))
            amounts.push_back(static_cast<LONG>(record.mi.mouseData));
      hostwin::ClearInput();
    }
    return amounts;
  }
  std::string State() { return GlideStateToString(CurrentGlideState()); }
};

// What the glide adds up to: a velocity v (1/120 notches per ms) decaying with the time
// constant T gives per tick of P ms the amounts a1 r^(k-1), r = exp(-P/T), a1 = v T (1 - r);
// the turns go on while an amount is at least 1, so N of them, summing a1 (1 - r^N) / (1 - r).
long ClosedFormTotal(double velocity, double timeConstant) {
  double const r = std::exp(-static_cast<double>(GLIDE_TICK_MS) / timeConstant);
  double const a1 = velocity * timeConstant * (1 - r);
  if (std::fabs(a1) < 1) return 0;
  double const n = std::floor(std::log(std::fabs(a1)) * timeConstant / GLIDE_TICK_MS) + 1;
  return static_cast<long>(a1 * (1 - std::pow(r, n)) / (1 - r));
}

struct GlideCase {
  const char* name;
  INT timeConstant;  // ms
  LONG x, y;         // touch-down, px
  LONG dx, dy;       // px per sample
  DWORD intervalMs;
  int samples;       // moves after the touch-down
  bool horizontal;   // the bottom strip's wheel
};

}  // namespace

TEST_F(GlideTest, Glide_SumsToTheGeometricSeries_ForEachFlickAndTimeConstant) {
  GlideCase const cases[] = {
      {"up the strip, 2 px per 10 ms, 300 ms", 300, 1900, 800, 0, -2, 10, 15, false},
      {"down the strip, 5 px per 10 ms, 150 ms", 150, 1900, 200, 0, 5, 10, 15, false},
      {"slow: fractions of a unit carried, 1 px per 20 ms, 1000 ms", 1000, 1900, 800, 0, -1, 20, 15, false},
      {"along the bottom, 3 px per 10 ms, 250 ms", 250, 300, 1060, 3, 0, 10, 15, true},
      {"younger than 100 ms: 4 moves, 2 px per 10 ms, 300 ms", 300, 1900, 800, 0, -2, 10, 4, false},
      {"one move of 9 px in 5 ms, 200 ms", 200, 1900, 800, 0, -9, 5, 1, false},
  };
  for (const GlideCase& c : cases) {
    SCOPED_TRACE(c.name);
    Settings.ScrollGlide = c.timeConstant;
    Settings.HorizontalScrollArea = c.horizontal ? 80 : 0;
    Flick(c.x, c.y, c.dx, c.dy, c.intervalMs, c.samples);
    EXPECT_EQ(State(), "Gliding");
    ASSERT_TRUE(hostwin::TimerActive(window, TIMER_SCROLL_GLIDE));

    // The contact's own amount per sample, as sent, over the time it took.
    LONG const perSample = c.horizontal ? ApplyGain(c.dx, 3, 5) : -ApplyGain(c.dy, 3, 5);
    double const velocity = static_cast<double>(perSample) / c.intervalMs;
    std::vector<LONG> const amounts = GlideAmounts();
    long total = 0;
    for (size_t i = 0; i < amounts.size(); ++i) {
      total += amounts[i];
      EXPECT_GT(amounts[i] * perSample, 0) << "turn " << i << " has the flick's direction";
      if (i > 0) {
        EXPECT_LE(std::labs(amounts[i]), std::labs(amounts[i - 1]) + 1) << "turn " << i;
      }
    }
    EXPECT_EQ(total, ClosedFormTotal(velocity, c.timeConstant));
    EXPECT_EQ(State(), "Idle");
    EXPECT_EQ(hostwin::ActiveTimers(), 0u) << "no timer is left once the glide ends";
    for (const hostwin::InputCall& call : hostwin::InputCalls())
      ADD_FAILURE() << "after the glide: " << testsupport::DescribeRecord(call.records[0]);
    hostwin::ClearInput();
  }
}

TEST_F(GlideTest, FlickOfTheLargestTurns_GlidesWithTurnsThatFitTheRecord_InItsDirection) {
  // Each of the flick's turns is as large as a wheel record carries; per tick the glide would
  // be about 17 of them.
  Settings.ScrollGlide = 1000;
  Settings.ScrollSpeed = 1e9;
  Settings.ScrollAcceleration = 0;
  for (LONG const dy : {-5, 5}) {
    SCOPED_TRACE(dy);
    Flick(1900, 540, 0, dy, 1, 3);
    ASSERT_EQ(State(), "Gliding");
    Wait(GLIDE_TICK_MS);
    ASSERT_EQ(hostwin::InputCalls().size(), 1u);
    LONG const first = static_cast<LONG>(hostwin::InputCalls()[0].records[0].mi.mouseData);
    EXPECT_EQ(first, dy < 0 ? 2147483646 : -2147483646);
    StopScrollGlide(window);
    hostwin::ClearInput();
  }
}

TEST_F(GlideTest, GlideTurns_ComeEvery16ms_OnTheStripsWheel) {
  Settings.ScrollGlide = 300;
  Flick(1900, 800, 0, -2, 10, 15);
  Wait(15);
  EXPECT_NO_EVENTS();
  Wait(1);
  EXPECT_EVENTS({"wheel(15)"});  // 1 unit per ms x 300 ms x (1 - exp(-16/300)) = 15.6
  Wait(16);
  EXPECT_EVENTS({"wheel(15)"});  // 14.8 plus the 0.6 carried
}

TEST_F(GlideTest, StillBeforeTheLift_OrGlideOff_NothingGlides) {
  struct {
    const char* name;
    INT timeConstant;
    DWORD stillMs;  // between the last move and the lift, driver silent
  } const cases[] = {
      {"still for 100 ms", 300, 100},
      {"still for 400 ms", 300, 400},
      {"glide off", 0, 0},
      {"a negative time constant is off too", -300, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings.ScrollGlide = c.timeConstant;
    Down(1900, 800);
    for (int i = 1; i <= 15; ++i) {
      Wait(10);
      Move(1900, 800 - 2 * i);
    }
    Wait(c.stillMs);
    Up();
    hostwin::ClearInput();
    EXPECT_EQ(State(), "Idle");
    EXPECT_FALSE(hostwin::TimerActive(window, TIMER_SCROLL_GLIDE));
    Wait(2000);
    EXPECT_NO_EVENTS();
    EXPECT_EQ(hostwin::ActiveTimers(), 0u);
  }
}

TEST_F(GlideTest, PointerContact_NeverGlides) {
  Settings.ScrollGlide = 300;
  Flick(500, 800, 0, -20, 10, 15);
  EXPECT_EQ(State(), "Idle");
  Wait(2000);
  EXPECT_NO_EVENTS();
  EXPECT_EQ(hostwin::ActiveTimers(), 0u);
}

TEST_F(GlideTest, NewTouch_StopsTheGlideAtOnce_WhereverItLands) {
  for (LONG const x : {500, 1900}) {
    SCOPED_TRACE(x);
    Settings.ScrollGlide = 300;
    Flick(1900, 800, 0, -2, 10, 15);
    Wait(GLIDE_TICK_MS * 3);
    EXPECT_EQ(hostwin::InputCalls().size(), 3u);
    hostwin::ClearInput();
    Down(x, 500);
    EXPECT_EQ(State(), x == 1900 ? "Tracking" : "Idle");
    EXPECT_FALSE(hostwin::TimerActive(window, TIMER_SCROLL_GLIDE));
    Wait(50);
    Up();
    Wait(1000);
    EXPECT_EVENTS({"left-down+left-up"});  // the touch was a tap, wherever it landed
    EXPECT_EQ(hostwin::ActiveTimers(), 0u);
  }
}

TEST_F(GlideTest, EndContactAndStop_EndTheGlide_AndEndingAContactNeverStartsOne) {
  Settings.ScrollGlide = 300;
  Flick(1900, 800, 0, -2, 10, 15);
  Wait(GLIDE_TICK_MS);
  hostwin::ClearInput();
  StopScrollGlide(window);
  EXPECT_FALSE(hostwin::TimerActive(window, TIMER_SCROLL_GLIDE));
  Wait(1000);
  EXPECT_NO_EVENTS();

  // A flick still down when the engine stops getting samples did not lift: no glide.
  Down(1900, 800);
  for (int i = 1; i <= 15; ++i) {
    Wait(10);
    Move(1900, 800 - 2 * i);
  }
  hostwin::ClearInput();
  EndContact(window);
  EXPECT_EQ(State(), "Idle");
  Wait(1000);
  EXPECT_NO_EVENTS();
  EXPECT_EQ(hostwin::ActiveTimers(), 0u);
}
