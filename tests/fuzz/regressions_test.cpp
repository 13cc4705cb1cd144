// What the fuzz targets (fuzz/) found, each cut down to the smallest case that shows it.
#include <climits>
#include <fstream>
#include <sstream>

#include "hostwin/control.h"
#include "shell/settings.h"
#include "support/app.h"
#include "support/touch.h"

namespace {

// engine_fuzz: the strip test at a contact's first sample subtracted the strip width from the
// desktop's edge in 32 bits, which overflows for widths near INT_MIN (undefined behaviour; in
// practice the edge wrapped to a large negative number and every contact scrolled).
struct StripCase {
  const char* name;
  INT verticalArea;
  INT horizontalArea;
  const char* expected;  // what a pointer-sized move from the middle of the screen sends
};

StripCase const kExtremeStrips[] = {
    {"vertical strip of INT_MIN is off", INT_MIN, 0, "move(0,6)"},
    {"vertical strip of INT_MIN + 1 is off", INT_MIN + 1, 0, "move(0,6)"},
    {"horizontal strip of INT_MIN is off", 0, INT_MIN, "move(0,6)"},
    {"vertical strip of INT_MAX covers the screen", INT_MAX, 0, "wheel(-55)"},
};

class ExtremeStripTest : public testsupport::TouchTest {};

TEST_F(ExtremeStripTest, StripWidthsAtTheEndsOfTheIntRange_DoNotWrapTheEdge) {
  Settings.LeftClickArea = -1;  // the move is no tap
  for (const StripCase& c : kExtremeStrips) {
    SCOPED_TRACE(c.name);
    Settings.VerticalScrollArea = c.verticalArea;
    Settings.HorizontalScrollArea = c.horizontalArea;
    Down(960, 540);
    Move(960, 545);
    EXPECT_EVENTS({c.expected});
    Up();
    Wait(200);
    EXPECT_NO_EVENTS();
  }
}

// ini_fuzz: a real whose "%f" text is longer than the 15 characters a load reads is written
// back whole, and the next load reads only its first 15 characters: a reload without any
// change to the file puts another value in force and rewrites the file (so the watcher sees
// a change the user never made).
class LongRealTest : public testsupport::AppTest {
 protected:
  std::string LoadAndRead() {
    LoadSettings();
    LoadHotkeySettings();
    return ReadFile("Palmdex.ini");
  }
};

TEST_F(LongRealTest, SecondLoad_KeepsTheValueAndWritesNothing_ForRealsTooLongToReadBack) {
  char const* const values[] = {"1e15", "-1e14", "1234567890123.4"};
  for (const char* value : values) {
    SCOPED_TRACE(value);
    WriteFile("Palmdex.ini", std::string("[Palmdex]\r\nScrollSpeed=") + value + "\r\n");
    Settings = DefaultSettings;
    std::string const afterFirst = LoadAndRead();
    double const inForce = Settings.ScrollSpeed;
    EXPECT_EQ(inForce, std::strtod(value, nullptr));
    EXPECT_EQ(LoadAndRead(), afterFirst);
    EXPECT_EQ(Settings.ScrollSpeed, inForce);
  }
}

// ini_fuzz: a line holding a NUL byte lists (GetPrivateProfileSectionA) as two entries, the
// second of which spelled the key, so the write-back took the key for present while a read
// found no such key: the load left the key out of the file.
TEST_F(LongRealTest, Load_WritesTheKey_WhenOnlyALineWithANulByteSpellsIt) {
  WriteFile("Palmdex.ini", std::string("[Palmdex]\r\n\xff\0LeftClickTime=300\r\n", 32));
  Settings = DefaultSettings;
  std::string const after = LoadAndRead();
  EXPECT_NE(after.find("\r\nLeftClickTime=300\r\n"), std::string::npos) << after;
}

// engine_fuzz, in the stand-in: Advance set the clock to its target at the end even when the
// program had slept past it on the way (a busy notification area makes the tray add sleep), so
// the program's clock went back.
TEST(StandInClock, Advance_NeverMovesTheClockBack_WhenTheProgramSleepsPastTheTarget) {
  hostwin::Reset();
  hostwin::SetTick(50000);
  hostwin::ScheduleIn(10, [] { Sleep(1000); });
  bool ranLate = false;
  hostwin::ScheduleIn(500, [&] { ranLate = true; });
  hostwin::Advance(100);
  EXPECT_EQ(hostwin::Tick(), 51010u);
  EXPECT_TRUE(ranLate);  // slept past it: due now
}

}  // namespace
