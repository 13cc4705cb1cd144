#include "engine/tap.h"
#include "support/touch.h"

using testsupport::TouchTest;

namespace {

class IntakeTest : public TouchTest {
 protected:
  void SetUp() override {
    TouchTest::SetUp();
    Settings.PointerSpeed = 1;  // moves then carry the exact pixel differences
    Settings.VerticalScrollArea = 0;
    Settings.LeftClickArea = -1;  // no contact is a tap, so only moves are sent
  }
};

struct ScaleCase {
  LONG side;
  DWORD fraction;
  LONG pixel;
};

}  // namespace

TEST_F(IntakeTest, Scaling_MapsFractionsToPixels_ForTheWorkedValuesAndWideDesktops) {
  ScaleCase const cases[] = {
      {1920, 0, 0},        {1920, 34, 0},        {1920, 35, 1},        {1920, 32768, 960},
      {1920, 65535, 1920}, {1080, 30000, 494},   {32768, 65535, 32768}, {40000, 65535, 40000},
      {40000, 32768, 20000}, {100000, 65534, 99998},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "side " << c.side << " fraction " << c.fraction);
    hostwin::SetDesktopSize(c.side, c.side);
    SampleRaw(1, 0);
    SampleRaw(1, c.fraction | (c.fraction << 16));
    Up();
    Wait(200);
    if (c.pixel == 0)
      EXPECT_NO_EVENTS();
    else
      EXPECT_EVENTS({"move(" + std::to_string(c.pixel) + "," + std::to_string(c.pixel) + ")"});
  }
}

TEST_F(IntakeTest, SampleWithoutPosition_IsFedAtTheStoredPosition_AndItsLParamIsNotStored) {
  Down(100, 100);
  Sample(2, 900, 900);  // state 2: touching, lParam ignored
  EXPECT_NO_EVENTS();
  Sample(7, 900, 900);
  EXPECT_NO_EVENTS();
  Move(110, 100);
  EXPECT_EVENTS({"move(10,0)"});
  Up();
}

TEST_F(IntakeTest, Release_IsFedAtTheLastPressedPosition_WhateverItsLParam) {
  Settings.LeftClickArea = 3;
  Down(500, 500);
  hostwin::SetDesktopSize(3840, 2160);  // and scaled as that sample was, not on the new desktop
  SampleRaw(0, 0xFFFFFFFF);  // would be 1420 px away if it were used
  Wait(100);
  EXPECT_EVENTS({"left-down+left-up"});
}

TEST_F(IntakeTest, RepeatTimer_StopsAfterFeedingTheReleaseOnce) {
  Down(500, 500);
  Wait(30);
  Up();
  EXPECT_TRUE(hostwin::TimerActive(window, TIMER_SAMPLE_REPEAT));
  Wait(100);
  EXPECT_FALSE(hostwin::TimerActive(window, TIMER_SAMPLE_REPEAT));
  EXPECT_EQ(hostwin::ActiveTimers(), 0u);
  EXPECT_TRUE(hostwin::Idle());
}

TEST_F(IntakeTest, TimerWithAnotherIdentifier_ChangesNothing) {
  Settings.LeftClickArea = 3;
  Down(500, 500);
  Wait(50);
  EXPECT_EQ(SendMessageA(window, WM_TIMER, 7, 0), 0);
  Up();
  EXPECT_EQ(SendMessageA(window, WM_TIMER, 101, 0), 0);
  EXPECT_NO_EVENTS();
  EXPECT_EQ(std::string(TapStateToString(CurrentTapState())), "Tap pending");
  EXPECT_TRUE(hostwin::TimerActive(window, TIMER_SAMPLE_REPEAT));
}

TEST_F(IntakeTest, EveryDriverSample_PushesTheNextRepeatTickBack) {
  Down(500, 500);
  for (int i = 0; i < 10; ++i) {  // a sample every 90 ms, 900 ms in all: no re-feed
    Wait(90);
    Sample(2, 0, 0);
  }
  EXPECT_EQ(std::string(TapStateToString(CurrentTapState())), "Long press pending");
  Wait(99);
  EXPECT_NO_EVENTS();
  Wait(1);  // the first re-feed, 100 ms after the last sample, right-clicks
  EXPECT_EVENTS({"right-down+right-up"});
  Up();
}
