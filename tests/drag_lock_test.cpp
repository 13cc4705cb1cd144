// Drag lock: a drag lifted briefly keeps its button, in simulated time.
#include "engine/intake.h"
#include "engine/tap.h"
#include "support/touch.h"

using testsupport::TouchTest;

namespace {

class DragLockTest : public TouchTest {
 protected:
  void SetUp() override {
    TouchTest::SetUp();
    Settings.DragLockTime = 500;
  }
  // Tap, then a second touch held until the drag starts (its next sample sends left-down).
  void TapAndHold() {
    Down(500, 500);
    Wait(50);
    Up();
    Wait(50);
    Down(500, 500);
    Wait(300);
  }
  // The drag started and moved; lifted at the end.
  void DragAndLift() {
    TapAndHold();
    Move(500, 500);
    Move(530, 500);
    EXPECT_EVENTS({"left-down", "move(36,0)"});
    Up();
  }
  std::string State() { return TapStateToString(CurrentTapState()); }
  bool DragCursorsShown() { return hostwin::CursorInForce(OCR_NORMAL) == "res:110"; }
};

}  // namespace

TEST_F(DragLockTest, LiftedDrag_KeepsTheButtonAndCursors_UntilTheLockTimePasses) {
  DragAndLift();
  EXPECT_NO_EVENTS();
  EXPECT_EQ(State(), "Drag locked");
  EXPECT_TRUE(DragCursorsShown());
  EXPECT_TRUE(hostwin::TimerActive(window, TIMER_DRAG_LOCK));
  Wait(499);  // the repeat timer's second release on the way changes nothing
  EXPECT_NO_EVENTS();
  EXPECT_EQ(State(), "Drag locked");
  Wait(1);
  EXPECT_EVENTS({"left-up"});
  EXPECT_EQ(State(), "Idle");
  EXPECT_TRUE(hostwin::SystemCursorsInForce());
  EXPECT_EQ(hostwin::ActiveTimers(), 0u);
  Wait(1000);
  EXPECT_NO_EVENTS();
}

TEST_F(DragLockTest, TouchWithinTheLock_ContinuesTheDrag_AndItsLiftLocksAgain) {
  DragAndLift();
  Wait(499);
  Down(800, 600);  // anywhere: the drag goes on from where the pointer is
  EXPECT_EQ(State(), "Touch in the lock");
  EXPECT_FALSE(hostwin::TimerActive(window, TIMER_DRAG_LOCK));
  Wait(10);
  Move(804, 600);  // past LeftClickArea: the touch carries the drag
  EXPECT_EVENTS({"move(4,0)"});
  EXPECT_EQ(State(), "Dragging");
  Wait(2000);  // a finger resting in the drag keeps the button however long
  EXPECT_NO_EVENTS();
  Up();
  EXPECT_EQ(State(), "Drag locked");
  EXPECT_TRUE(DragCursorsShown());
  Wait(499);
  EXPECT_NO_EVENTS();
  Wait(1);
  EXPECT_EVENTS({"left-up"});
  EXPECT_EQ(hostwin::ActiveTimers(), 0u);
}

TEST_F(DragLockTest, TouchWithinTheLock_LandingInAScrollStrip_DragsOnWithoutTurningTheWheel) {
  DragAndLift();
  Wait(100);
  Down(1900, 500);  // inside the right strip (80 px of 1920)
  Wait(10);
  Move(1896, 500);
  EXPECT_EVENTS({"move(-4,0)"});
  EXPECT_EQ(State(), "Dragging");
  EXPECT_TRUE(DragCursorsShown());
  Up();
  EXPECT_EQ(State(), "Drag locked");
}

TEST_F(DragLockTest, TapWithinTheLock_EndsTheDrag_WithoutAClick) {
  DragAndLift();
  Wait(200);
  Down(800, 600);
  Wait(40);
  Move(803, 597);  // within LeftClickArea: still a tap
  Wait(40);
  Up();
  EXPECT_EVENTS({"move(3,-3)", "left-up"});
  EXPECT_EQ(State(), "Idle");
  EXPECT_TRUE(hostwin::SystemCursorsInForce());
  Wait(2000);
  EXPECT_NO_EVENTS();
  EXPECT_EQ(hostwin::ActiveTimers(), 0u);
}

TEST_F(DragLockTest, TouchAfterTheLock_IsANewContact) {
  DragAndLift();
  Wait(500);
  EXPECT_EVENTS({"left-up"});
  Down(800, 600);
  EXPECT_EQ(State(), "Pressing");
  Wait(50);
  Up();
  Wait(100);
  EXPECT_EVENTS({"left-down+left-up"});  // an ordinary tap's click
}

TEST_F(DragLockTest, LockTimeBoundaries_ForTheTimerAndForATouchLandingAsItEnds) {
  struct {
    const char* name;
    INT lockMs;
    DWORD touchAfterMs;  // after the lift
    const char* stateAfterTouch;
    std::vector<std::string> eventsAtTouch;
  } const cases[] = {
      {"one ms before the end", 500, 499, "Touch in the lock", {}},
      {"a lock shorter than the release's re-feed ends at it", 60, 100, "Pressing", {}},
      {"lock time 0: no lock", 0, 50, "Pressing", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings.DragLockTime = c.lockMs;
    TapAndHold();
    Move(500, 500);
    Up();
    std::vector<std::string> const atLift = c.lockMs == 0 ? std::vector<std::string>{"left-down", "left-up"}
                                                          : std::vector<std::string>{"left-down"};
    EXPECT_EVENTS(atLift);
    Wait(c.touchAfterMs);
    if (c.lockMs == 60) EXPECT_EVENTS({"left-up"});  // its timer, or the re-fed release
    Down(700, 700);
    EXPECT_EQ(State(), c.stateAfterTouch);
    EXPECT_EVENTS(c.eventsAtTouch);
    EndContact(window);
    hostwin::ClearInput();
    Wait(1000);
  }
}

// The lock's timer came after a sleep of more than 24.8 days (the clock's signed half): the
// lock ran out long ago, whatever its length; its rest is never a time of weeks.
TEST_F(DragLockTest, LockSeenAgainAfterALongSleep_EndsAtOnce_AtItsLongestLength) {
  Settings.DragLockTime = 5000;
  DragAndLift();
  EXPECT_EQ(State(), "Drag locked");
  DWORD const lift = hostwin::Tick();
  for (DWORD const slept : {0x80000000u, 0xFFFFFFFFu - 4000u}) {
    SCOPED_TRACE(slept);
    EXPECT_EQ(ExpireDragLock(lift + slept), 0u);
    EXPECT_EVENTS({"left-up"});
    EXPECT_EQ(State(), "Idle");
    DragAndLift();
  }
}
