#include "engine/tap.h"
#include "support/touch.h"

using testsupport::TouchTest;

namespace {

class TapTest : public TouchTest {
 protected:
  // A still press at (500, 500), driver silent until the lift after `ms`.
  void Press(DWORD ms) {
    Down(500, 500);
    Wait(ms);
  }
  std::string State() { return TapStateToString(CurrentTapState()); }
};

}  // namespace

TEST_F(TapTest, Tap_ClicksAtTheRefedRelease_WhenLiftedWithin300ms) {
  Down(500, 500);
  Wait(80);
  Up();
  EXPECT_NO_EVENTS();
  EXPECT_EQ(State(), "Tap pending");
  Wait(99);
  EXPECT_NO_EVENTS();
  Wait(1);  // the repeat timer feeds the release again
  EXPECT_EVENTS({"left-down+left-up"});
  EXPECT_FALSE(hostwin::TimerActive(window, TIMER_SAMPLE_REPEAT));
  Wait(1000);
  EXPECT_NO_EVENTS();
}

TEST_F(TapTest, DoubleTap_SendsExactlyFourEvents_AtTheSecondLift) {
  Down(500, 500);
  Wait(60);
  Up();
  Wait(50);
  Down(520, 480);  // no distance test on a second touch
  Wait(60);
  EXPECT_NO_EVENTS();
  Up();
  EXPECT_EVENTS({"left-down+left-up", "left-down+left-up"});
  Wait(500);
  EXPECT_NO_EVENTS();
  EXPECT_EQ(State(), "Idle");
}

TEST_F(TapTest, TapAndHold_DragsFrom300msAfterTheFirstLift_WithTheDragCursors) {
  Down(500, 500);
  Wait(50);
  Up();
  Wait(90);
  Down(500, 500);  // lands 90 ms after the lift
  Wait(209);
  Move(500, 500);  // 299 ms after the lift: not yet
  EXPECT_NO_EVENTS();
  EXPECT_TRUE(hostwin::SystemCursorsInForce());
  Wait(1);
  Move(500, 500);  // 300 ms after the lift: the button goes down
  EXPECT_EVENTS({"left-down"});
  EXPECT_EQ(hostwin::CursorInForce(OCR_NORMAL), "res:110");
  EXPECT_EQ(hostwin::CursorInForce(OCR_SIZENESW), "res:112");
  EXPECT_EQ(hostwin::CursorInForce(OCR_SIZENS), "res:115");
  EXPECT_EQ(hostwin::CursorInForce(OCR_SIZENWSE), "res:113");
  EXPECT_EQ(hostwin::CursorInForce(OCR_SIZEWE), "res:114");
  EXPECT_EQ(hostwin::CursorInForce(OCR_IBEAM), "res:116");
  EXPECT_EQ(hostwin::CursorInForce(OCR_CROSS), "res:117");
  Move(530, 500);
  EXPECT_EVENTS({"move(36,0)"});
  Up();
  EXPECT_EVENTS({"left-up"});
  EXPECT_TRUE(hostwin::SystemCursorsInForce());
  Wait(200);
  EXPECT_NO_EVENTS();
}

TEST_F(TapTest, LongPress_ShowsTheAnimatedCursorAt300ms_AndRightClicksAt1000ms) {
  Press(299);
  EXPECT_TRUE(hostwin::SystemCursorsInForce());
  Wait(1);
  EXPECT_EQ(hostwin::CursorInForce(OCR_NORMAL), "res:109");
  EXPECT_EQ(hostwin::CursorInForce(OCR_IBEAM), "res:109");
  EXPECT_EQ(hostwin::CursorInForce(OCR_HAND), "res:109");
  Wait(699);
  EXPECT_NO_EVENTS();
  Wait(1);
  EXPECT_EVENTS({"right-down+right-up"});
  EXPECT_TRUE(hostwin::SystemCursorsInForce());
  Wait(3000);  // finger stays: nothing more
  Up();
  Wait(200);
  EXPECT_NO_EVENTS();
}

TEST_F(TapTest, StillPressLiftedBetweenTheCursorAndTheRightClick_SendsNothing) {
  Press(600);
  Up();
  EXPECT_TRUE(hostwin::SystemCursorsInForce());
  Wait(200);
  EXPECT_NO_EVENTS();
  // Moving once the cursor is up: the cursors go back at once, and no right click follows.
  Press(400);
  Move(508, 500);
  EXPECT_TRUE(hostwin::SystemCursorsInForce());
  Wait(1000);
  EXPECT_EVENTS({"move(9,0)"});
  Up();
}

TEST_F(TapTest, PressLiftedFourToSevenPixelsAway_IsNeitherMovedNorATap) {
  Down(500, 500);
  Move(507, 500);
  Wait(20);
  Up();
  Wait(200);
  EXPECT_EVENTS({"move(8,0)"});  // the movement itself, no button
  Down(500, 500);
  Move(505, 495);
  Wait(1000);  // held: still a candidate for the long press
  EXPECT_EVENTS({"move(6,-6)", "right-down+right-up"});
  Up();
}

TEST_F(TapTest, ContactThatMovedEightPixels_NeverClicks_EvenBackAtItsStart) {
  Down(500, 500);
  Move(500, 508);
  Move(500, 500);
  EXPECT_EQ(State(), "Consumed");
  Wait(1500);
  Up();
  Wait(200);
  EXPECT_EVENTS({"move(0,9)", "move(0,-9)"});
  EXPECT_TRUE(hostwin::SystemCursorsInForce());
}

TEST_F(TapTest, SecondTouchAfterTheRefedRelease_IsANewFirstContact) {
  Down(500, 500);
  Wait(50);
  Up();
  Wait(100);
  EXPECT_EVENTS({"left-down+left-up"});
  Down(500, 500);
  Wait(50);
  Up();
  Wait(100);
  EXPECT_EVENTS({"left-down+left-up"});
}

TEST_F(TapTest, ShortLeftClickTime_StartsTheDragAtTheSecondTouchsFirstSample) {
  Settings.LeftClickTime = 50;
  Down(500, 500);
  Wait(20);
  Up();
  Wait(60);
  Down(500, 500);
  EXPECT_EVENTS({"left-down"});
  Up();
  EXPECT_EVENTS({"left-up"});
}

TEST_F(TapTest, RightClickTimeBelowLeftClickTime_RightClicksWithoutTheCursor) {
  Settings.RightClickTime = 200;
  Press(200);
  EXPECT_EVENTS({"right-down+right-up"});
  EXPECT_TRUE(hostwin::SetSystemCursorCalls().empty());
  Up();
}

TEST_F(TapTest, FirstSamplePastBothTimes_OnlyShowsTheCursor_RightClickComesNext) {
  Settings.RightClickTime = 250;
  Down(500, 500);
  Wait(300);  // re-feeds at 100 and 200 ms do nothing; the one at 300 ms is past both times
  EXPECT_EQ(State(), "Long press pending");
  EXPECT_NO_EVENTS();
  Wait(100);
  EXPECT_EVENTS({"right-down+right-up"});
  Up();
}

// Thresholds at their boundary and one unit past it.
struct ThresholdCase {
  const char* name;
  DWORD holdMs;       // first contact: touch-down to lift
  LONG liftDx;        // first contact: offset of the last pressed sample
  LONG liftDy;
  DWORD gapMs;        // lift to second touch (0: no second touch)
  DWORD secondHoldMs; // second touch: down to its next driver sample, then the lift
  std::vector<std::string> expected;
};

class TapThresholdTest : public TapTest {};

TEST_F(TapThresholdTest, TapAndDragThresholds_AtTheBoundaryAndOnePast) {
  std::vector<ThresholdCase> const cases = {
      {"lift after exactly 300 ms is a tap", 300, 0, 0, 0, 0, {"left-down+left-up"}},
      {"lift after 301 ms is no tap", 301, 0, 0, 0, 0, {}},
      {"lift exactly 3 px away is a tap", 50, 3, 0, 0, 0, {"move(3,0)", "left-down+left-up"}},
      {"lift 3 px up and left is a tap", 50, -3, -3, 0, 0, {"move(-3,-3)", "left-down+left-up"}},
      {"lift 4 px away is no tap", 50, 4, 0, 0, 0, {"move(4,0)"}},
      {"lift 4 px to the left is no tap", 50, -4, 0, 0, 0, {"move(-4,0)"}},
      {"lift 4 px down is no tap", 50, 0, 4, 0, 0, {"move(0,4)"}},
      {"second touch sampled 299 ms after the lift double-clicks", 50, 0, 0, 50, 249,
       {"left-down+left-up", "left-down+left-up"}},
      {"second touch sampled 300 ms after the lift drags", 50, 0, 0, 50, 250,
       {"left-down", "left-up"}},
  };
  for (const ThresholdCase& c : cases) {
    SCOPED_TRACE(c.name);
    Down(500, 500);
    if (c.liftDx || c.liftDy) Move(500 + c.liftDx, 500 + c.liftDy);
    Wait(c.holdMs);
    Up();
    if (c.gapMs) {
      Wait(c.gapMs);
      Down(500, 500);
      Wait(c.secondHoldMs);
      Move(500, 500);
      Up();
    }
    Wait(300);
    EXPECT_EVENTS(c.expected);
    EXPECT_TRUE(hostwin::SystemCursorsInForce());
  }
}

TEST_F(TapThresholdTest, MovedThreshold_EightPixelsConsumes_SevenDoesNot) {
  Down(500, 500);
  Move(500, 507);
  Wait(1000);
  EXPECT_EVENTS({"move(0,8)", "right-down+right-up"});
  Up();
  Wait(200);
  Down(500, 500);
  Move(500, 508);
  Wait(1000);
  EXPECT_EVENTS({"move(0,9)"});
  Up();
  Wait(200);
  Down(500, 500);
  Move(492, 500);  // either axis, either direction
  Wait(1000);
  EXPECT_EVENTS({"move(-9,0)"});
  Up();
}

// The tick counter wraps every 49.7 days; a contact across the wrap, or one that touches
// down or lifts at tick 0 exactly, behaves as any other.
class TapWrapTest : public TapTest {};

TEST_F(TapWrapTest, GesturesAcrossTheTickWrap_BehaveAsAnyOther) {
  struct WrapCase {
    const char* name;
    DWORD start;
  };
  WrapCase const cases[] = {
      {"tap across the wrap", 0xFFFFFFFFu - 40},
      {"touch-down at tick 0", 0},
      {"lift at tick 0", 0xFFFFFFFFu - 49},
      {"re-fed release at tick 0", 0xFFFFFFFFu - 149},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.name);
    hostwin::SetTick(c.start);
    Down(500, 500);
    Wait(50);
    Up();
    Wait(100);
    EXPECT_EVENTS({"left-down+left-up"});
    hostwin::SetTick(c.start);
    Down(500, 500);
    Wait(1000);
    EXPECT_EVENTS({"right-down+right-up"});
    Up();
    Wait(200);
    EXPECT_NO_EVENTS();
  }
}

TEST_F(TapTest, EndTapContact_ReleasesAHeldButton_AndPutsTheCursorsBack) {
  Down(500, 500);
  Wait(50);
  Up();
  Wait(50);
  Down(500, 500);
  Wait(300);
  EXPECT_EVENTS({"left-down"});
  EndContact(window);
  EXPECT_EVENTS({"left-up"});
  EXPECT_TRUE(hostwin::SystemCursorsInForce());
  EXPECT_FALSE(hostwin::TimerActive(window, TIMER_SAMPLE_REPEAT));
  EXPECT_EQ(State(), "Idle");
}
