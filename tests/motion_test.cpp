#include <cmath>
#include <limits>

#include "engine/motion.h"
#include "support/touch.h"
#include "tools/numcheck/numeric_rows.h"

using testsupport::TouchTest;

TEST(ApplyGain, GivesTheWorkedValues_ForEveryRow) {
  char why[256];
  for (const numericrows::GainRow& row : numericrows::kGainRows)
    EXPECT_TRUE(numericrows::Check(row, why, sizeof why)) << why;
}

TEST(ApplyGain, GivesZeroOrClampedAmounts_ForValuesThatAreNotFinite) {
  double const nan = std::numeric_limits<double>::quiet_NaN();
  double const inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(ApplyGain(3, nan, 0), 0);
  EXPECT_EQ(ApplyGain(3, 1, nan), 0);  // NaN acceleration takes the curved path
  EXPECT_EQ(ApplyGain(3, inf, 0), 2147483647);
  EXPECT_EQ(ApplyGain(-3, inf, 0), -2147483647);
  EXPECT_EQ(ApplyGain(3, -inf, 0), -2147483647);
  EXPECT_EQ(ApplyGain(0, inf, 0), 0);  // 0 x inf is NaN on the linear path
}

class MotionTest : public TouchTest {};

TEST_F(MotionTest, PointerContact_SendsOneMovePerSample_NothingAtFirstSample) {
  Down(500, 500);
  EXPECT_NO_EVENTS();
  Move(503, 500);
  Move(503, 505);
  Move(503, 505);  // no movement, nothing sent
  Move(493, 500);
  EXPECT_EVENTS({"move(3,0)", "move(0,6)", "move(-12,-6)"});
  Up();
  EXPECT_NO_EVENTS();
  EXPECT_TRUE(hostwin::SystemCursorsInForce());
}

struct ZoneCase {
  const char* name;
  INT verticalArea;
  INT horizontalArea;
  LONG x, y;
  LONG moveX, moveY;  // second sample
  const char* expected;  // nullptr: nothing sent
  const char* cursor;    // image over the arrow during the contact
};

ZoneCase const kZoneCases[] = {
    {"vertical strip, first pixel inside", 80, 0, 1841, 500, 1841, 505, "wheel(-55)", "res:108"},
    {"just left of the vertical strip", 80, 0, 1840, 500, 1840, 505, "move(0,6)", "sys:32512"},
    {"vertical strip, finger moving up", 80, 0, 1900, 500, 1900, 499, "wheel(3)", "res:108"},
    {"vertical strip ignores sideways movement", 80, 0, 1900, 500, 1850, 500, nullptr, "res:108"},
    {"vertical strip off at 0", 0, 0, 1920, 500, 1920, 505, "move(0,6)", "sys:32512"},
    {"horizontal strip off by default", 80, 0, 500, 1079, 505, 1079, "move(6,0)", "sys:32512"},
    {"horizontal strip, first pixel inside", 80, 100, 500, 981, 502, 981, "hwheel(10)", "res:111"},
    {"just above the horizontal strip", 80, 100, 500, 980, 502, 980, "move(2,0)", "sys:32512"},
    {"horizontal strip ignores vertical movement", 80, 100, 500, 1000, 500, 990, nullptr, "res:111"},
    {"corner in both strips scrolls vertically", 80, 100, 1900, 1050, 1900, 1048, "wheel(10)", "res:108"},
    {"negative strip width is off", -5, 0, 1919, 500, 1919, 501, "move(0,1)", "sys:32512"},
};

TEST_F(MotionTest, ContactZone_IsChosenAtTheFirstSample_ForEveryStripCase) {
  Settings.LeftClickArea = -1;  // small moves are no taps here
  for (const ZoneCase& c : kZoneCases) {
    SCOPED_TRACE(c.name);
    Settings.VerticalScrollArea = c.verticalArea;
    Settings.HorizontalScrollArea = c.horizontalArea;
    Down(c.x, c.y);
    EXPECT_NO_EVENTS();
    EXPECT_EQ(hostwin::CursorInForce(OCR_NORMAL), c.cursor);
    Move(c.moveX, c.moveY);
    EXPECT_EQ(hostwin::CursorInForce(OCR_NORMAL), c.cursor);  // until the lift, however far
    if (c.expected)
      EXPECT_EVENTS({c.expected});
    else
      EXPECT_NO_EVENTS();
    Up();
    Wait(200);  // re-fed release; the moved contact sends nothing more
    EXPECT_NO_EVENTS();
    EXPECT_TRUE(hostwin::SystemCursorsInForce());
  }
}

TEST_F(MotionTest, ScrollContact_KeepsScrolling_WhenItLeavesTheStrip) {
  Down(1900, 300);
  Move(1000, 303);  // far out of the strip: still the wheel, from the vertical part only
  Settings.ScrollSpeed = 2;
  Settings.ScrollAcceleration = 1;
  Move(1000, 306);  // the curve gives 0 for 3 px: the turn is still sent
  EXPECT_EVENTS({"wheel(-21)", "wheel(0)"});
  Up();
}

TEST_F(MotionTest, PointerContact_KeepsMovingThePointer_WhenItSlidesIntoTheStrip) {
  Down(1800, 300);
  Move(1900, 300);
  EXPECT_EVENTS({"move(120,0)"});
  Up();
}

TEST_F(MotionTest, SettingsChangedMidContact_ApplyFromTheNextSample_ZoneStays) {
  Down(500, 500);
  Move(505, 500);
  Settings.PointerSpeed = 2;
  Settings.VerticalScrollArea = 2000;  // would make every new contact a scroll contact
  Move(510, 500);
  Settings.PointerAcceleration = 1;
  Move(513, 500);  // the curve gives 0 for 3 px: the move is still sent
  EXPECT_EVENTS({"move(6,0)", "move(10,0)", "move(0,0)"});
  Up();
}

TEST_F(MotionTest, FailedDesktopRead_KeepsTheLastGoodRectangle) {
  Down(500, 500);
  Up();
  Wait(200);
  EXPECT_EVENTS({"left-down+left-up"});
  hostwin::SetWindowRectFails(true);
  Down(500, 500);
  Move(505, 500);  // a pointer contact, not one in a strip of a desktop 0 px wide
  EXPECT_EVENTS({"move(6,0)"});
  Up();
  hostwin::SetWindowRectFails(false);
}

TEST_F(MotionTest, ReleaseWithoutContact_LeavesTheCursorsAlone) {
  Up();
  Wait(100);
  EXPECT_TRUE(hostwin::SetSystemCursorCalls().empty());
}
