// Loading the settings file: what is in force afterwards and what the file then holds.
#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>

#include "support/app.h"
#include "shell/settings.h"
#include "tools/numcheck/numeric_rows.h"

using testsupport::AppTest;

namespace {

// Puts a Palmdex.ini in the working directory, runs the two loaders on it, and compares the global
// Settings and the exact bytes of the file afterwards. A table covers missing, malformed,
// out-of-range and foreign content, each case starting from default settings and its own file. Two
// further tests show that a file already in the program's form is left untouched, one by its
// modification time, the other by the number of profile writes. The last two tests run the number
// reader and printer over row tables without touching a file.
std::string const kDefaultFile =
    "[Palmdex]\r\nLeftClickTime=300\r\nLeftClickArea=3\r\nRightClickTime=1000\r\n"
    "RightClickArea=8\r\nVerticalScrollArea=80\r\nHorizontalScrollArea=0\r\n"
    "PointerSpeed=1.200000\r\nPointerAcceleration=0.000000\r\nScrollSpeed=3.000000\r\n"
    "ScrollAcceleration=5.000000\r\nHookKeyCode=162\r\nHookKeyAction=2\r\nHookKeyTime=500\r\nScrollGlide=0\r\nDragLockTime=0\r\nTouchMonitor=0\r\n";

// The default file with one key's line replaced.
std::string WithLine(const std::string& key, const std::string& value) {
  // Works on a copy, so the shared default text stays as it is for the next case.
  std::string file = kDefaultFile;
  // The key has to be one of the default file's: for an unknown one the search gives npos, and
  // replace throws std::out_of_range.
  size_t const at = file.find(key + "=");
  size_t const end = file.find("\r\n", at);
  // Replaces up to the line end but not the CR LF itself, so the following lines keep their
  // places. ("ScrollGlide", "300") turns ScrollGlide=0 into ScrollGlide=300; the value goes in as
  // given, quotes and all.
  return file.replace(at, end - at, key + "=" + value);
}

class SettingsTest : public AppTest {
 protected:
  // The expected file contents hold after both loaders have run, in this order; a test that calls
  // just one of them cannot use the table's results.
  void Load() {
    LoadSettings();
    LoadHotkeySettings();
  }
};

// One load: the file it starts from, the file it must leave, and a check of the values in force.
// Both texts are whole files, so key order and line ends count.
struct ProfileCase {
  const char* name;
  std::string before;   // file content; "-" for no file
  std::string after;
  // Runs after the load and reads the global Settings, which is why the lambdas capture nothing.
  std::function<void()> check;
};

}  // namespace

TEST_F(SettingsTest, Load_GivesTheValuesInForceAndTheFileAfter_ForEachCase) {
  // The value in force and the text in the file are judged separately, as they can differ.
  // 0.12345678901234567 is cut after 15 characters to 0.1234567890123, which stays in force, while
  // the file gets 0.123457. 123456789 with six decimals would take 16 characters, one more than a
  // load reads, so it is written without them. Clamping is tried on both sides of a limit: 3001
  // becomes 3000, and 3000 stays. HookKeyTime has no such range and keeps -5.
  std::vector<ProfileCase> const cases = {
      {"no file: created with every key in order", "-", kDefaultFile,
       [] { EXPECT_EQ(Settings.LeftClickTime, 300); EXPECT_EQ(Settings.PointerSpeed, 1.2); }},
      {"missing keys are added behind the present ones",
       "[Palmdex]\r\nScrollSpeed=4.000000\r\nLeftClickTime=250\r\n",
       "[Palmdex]\r\nScrollSpeed=4.000000\r\nLeftClickTime=250\r\nLeftClickArea=3\r\n"
       "RightClickTime=1000\r\nRightClickArea=8\r\nVerticalScrollArea=80\r\n"
       "HorizontalScrollArea=0\r\nPointerSpeed=1.200000\r\nPointerAcceleration=0.000000\r\n"
       "ScrollAcceleration=5.000000\r\nHookKeyCode=162\r\nHookKeyAction=2\r\nHookKeyTime=500\r\nScrollGlide=0\r\nDragLockTime=0\r\nTouchMonitor=0\r\n",
       [] { EXPECT_EQ(Settings.LeftClickTime, 250); EXPECT_EQ(Settings.ScrollSpeed, 4.0); }},
      {"the glide and drag-lock times are read like the others",
       WithLine("ScrollGlide", "300"), WithLine("ScrollGlide", "300"),
       [] { EXPECT_EQ(Settings.ScrollGlide, 300); EXPECT_EQ(Settings.DragLockTime, 0); }},
      // The two keys beyond a plain touchpad have ranges (ms): glide 0-3000, drag lock 0-5000.
      {"a glide past its range is clamped, and written back so",
       WithLine("ScrollGlide", "3001"), WithLine("ScrollGlide", "3000"),
       [] { EXPECT_EQ(Settings.ScrollGlide, 3000); }},
      {"a glide at the end of its range stays", WithLine("ScrollGlide", "3000"),
       WithLine("ScrollGlide", "3000"), [] { EXPECT_EQ(Settings.ScrollGlide, 3000); }},
      {"a negative glide is off", WithLine("ScrollGlide", "-1"), WithLine("ScrollGlide", "0"),
       [] { EXPECT_EQ(Settings.ScrollGlide, 0); }},
      {"the largest drag lock there is", WithLine("DragLockTime", "2147483647"),
       WithLine("DragLockTime", "5000"), [] { EXPECT_EQ(Settings.DragLockTime, 5000); }},
      {"a drag lock one past its range", WithLine("DragLockTime", "5001"),
       WithLine("DragLockTime", "5000"), [] { EXPECT_EQ(Settings.DragLockTime, 5000); }},
      {"the smallest drag lock there is", WithLine("DragLockTime", "-2147483648"),
       WithLine("DragLockTime", "0"), [] { EXPECT_EQ(Settings.DragLockTime, 0); }},
      {"the hotkey's time keeps its reading", WithLine("HookKeyTime", "-5"),
       WithLine("HookKeyTime", "-5"), [] { EXPECT_EQ(Settings.HookKeyTime, -5); }},
      {"a number followed by text", WithLine("LeftClickTime", "300ms"), kDefaultFile,
       [] { EXPECT_EQ(Settings.LeftClickTime, 300); }},
      {"text without a number", WithLine("RightClickArea", "wide"), WithLine("RightClickArea", "0"),
       [] { EXPECT_EQ(Settings.RightClickArea, 0); }},
      {"a negative integer", WithLine("VerticalScrollArea", "-20"), WithLine("VerticalScrollArea", "-20"),
       [] { EXPECT_EQ(Settings.VerticalScrollArea, -20); }},
      {"a real with a comma", WithLine("PointerSpeed", "1,5"), WithLine("PointerSpeed", "1.000000"),
       [] { EXPECT_EQ(Settings.PointerSpeed, 1.0); }},
      {"a real without a number", WithLine("ScrollSpeed", "fast"), WithLine("ScrollSpeed", "0.000000"),
       [] { EXPECT_EQ(Settings.ScrollSpeed, 0.0); }},
      {"a real read from its first 15 characters", WithLine("PointerAcceleration", "0.12345678901234567"),
       WithLine("PointerAcceleration", "0.123457"),
       [] { EXPECT_EQ(Settings.PointerAcceleration, 0.1234567890123); }},
      {"more than six decimals: full precision now, rounded in the file",
       WithLine("PointerAcceleration", "0.0000004"), WithLine("PointerAcceleration", "0.000000"),
       [] { EXPECT_EQ(Settings.PointerAcceleration, 0.0000004); }},
      {"a real too long for six decimals is written in a form a load reads back",
       WithLine("ScrollSpeed", "123456789"), WithLine("ScrollSpeed", "123456789"),
       [] { EXPECT_EQ(Settings.ScrollSpeed, 123456789.0); }},
      {"a negative real too long for six decimals", WithLine("ScrollSpeed", "-12345678.5"),
       WithLine("ScrollSpeed", "-12345678.5"),
       [] { EXPECT_EQ(Settings.ScrollSpeed, -12345678.5); }},
      {"a huge real is written with an exponent", WithLine("ScrollSpeed", "1e20"),
       WithLine("ScrollSpeed", "1e+20"), [] { EXPECT_EQ(Settings.ScrollSpeed, 1e20); }},
      {"an exponent beyond a double keeps its text", WithLine("ScrollSpeed", "1e999"),
       WithLine("ScrollSpeed", "1e999"),
       [] { EXPECT_TRUE(std::isinf(Settings.ScrollSpeed)); }},
      {"nan and inf are no numbers", WithLine("ScrollAcceleration", "nan"),
       WithLine("ScrollAcceleration", "0.000000"),
       [] { EXPECT_EQ(Settings.ScrollAcceleration, 0.0); }},
      {"a quoted value is put in the program's form", WithLine("LeftClickTime", "\"250\""),
       WithLine("LeftClickTime", "250"), [] { EXPECT_EQ(Settings.LeftClickTime, 250); }},
      {"a quoted real likewise", WithLine("PointerSpeed", "'2.000000'"),
       WithLine("PointerSpeed", "2.000000"), [] { EXPECT_EQ(Settings.PointerSpeed, 2.0); }},
      {"a UTF-8 byte-order mark right before the header gives way to a blank line",
       "\xEF\xBB\xBF" + WithLine("LeftClickTime", "250"), " \r\n" + WithLine("LeftClickTime", "250"),
       [] { EXPECT_EQ(Settings.LeftClickTime, 250); }},
      {"other sections, keys and comments are kept",
       "; mine\r\n[Other]\r\nA=1\r\n\r\n" + kDefaultFile + "Extra=yes\r\n",
       "; mine\r\n[Other]\r\nA=1\r\n\r\n" + kDefaultFile + "Extra=yes\r\n", [] {}},
  };
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away what the previous case left, which the case without a file depends on.
    std::remove("Palmdex.ini");
    if (c.before != "-") WriteFile("Palmdex.ini", c.before);
    // Without this reset, a value left from an earlier case could satisfy the check even if the
    // load had read nothing.
    Settings = DefaultSettings;
    Load();
    c.check();
    // Compared after the load as a whole, so an unwanted change to another key, a comment or a
    // foreign section fails too.
    EXPECT_EQ(ReadFile("Palmdex.ini"), c.after);
  }
}

TEST_F(SettingsTest, SecondLoad_WritesNothing_OnceTheFileIsCanonical) {
  // Not yet in the program's form, since reals of this size are kept with six decimals. The first
  // load may therefore write; the second is the one under test.
  WriteFile("Palmdex.ini", WithLine("PointerSpeed", "2.5"));
  Load();
  struct stat first;
  ASSERT_EQ(stat("Palmdex.ini", &first), 0);
  std::string const text = ReadFile("Palmdex.ini");
  // Make any rewrite visible in the modification time, whatever the clock's resolution.
  struct timespec const old[2] = {{1000000, 0}, {1000000, 0}};
  // Has to come between the two loads: set earlier, the time could be overwritten by the first
  // load's own write.
  ASSERT_EQ(utimensat(AT_FDCWD, "Palmdex.ini", old, 0), 0);
  Load();
  struct stat second;
  ASSERT_EQ(stat("Palmdex.ini", &second), 0);
  // Catches a rewrite with identical bytes, which the comparison of the text below would miss.
  EXPECT_EQ(second.st_mtim.tv_sec, 1000000);
  EXPECT_EQ(ReadFile("Palmdex.ini"), text);
  // Shows that the form written by the first load reads back as the same number.
  EXPECT_EQ(Settings.PointerSpeed, 2.5);
}

// Notes, lines without an equals sign and keys of the user's own, in the section and out of
// it: a canonical file of any size loads without a single write.
TEST_F(SettingsTest, CanonicalFileWithALongSection_LoadsWithoutAWrite) {
  // Builds 100 lines without an equals sign and 80 unknown keys, about 6,700 bytes. Appended
  // straight after the default keys, they belong to the [Palmdex] section and make it long.
  std::string notes;
  for (int i = 0; i < 100; ++i)
    notes += "note " + std::to_string(i) + ": the user's own words, kept beside the settings\r\n";
  for (int i = 0; i < 80; ++i) notes += "Mine" + std::to_string(i) + "=kept\r\n";
  // The LeftClickTime=1 under [Other] is a decoy: a reader that ran past the end of its section,
  // or ignored sections, could pick up 1 where 300 is expected.
  std::string const text = "; mine\r\n" + kDefaultFile + notes + "[Other]\r\nLeftClickTime=1\r\n";
  // Guards the test's own premise: if the notes were shortened, the section would no longer be
  // long and the test would prove little.
  ASSERT_GT(notes.size(), 5000u);
  WriteFile("Palmdex.ini", text);
  // Taken right before the load and compared as a difference, so writes counted earlier do not
  // matter.
  long const writes = hostwin::ProfileWriteCalls();
  Load();
  EXPECT_EQ(hostwin::ProfileWriteCalls(), writes);
  EXPECT_EQ(ReadFile("Palmdex.ini"), text);
  EXPECT_EQ(Settings.LeftClickTime, 300);
}

// Needs no fixture, as neither a file nor the program's state is involved. A failing row does not
// stop the loop, so one run reports all the rows that disagree.
TEST(ParseLeadingReal, ReadsTheSettingsGrammar_AndNothingElse) {
  // Reused for each row. It has no initial content and is streamed just when a check fails, so
  // Check must fill it before returning false.
  char why[256];
  for (const numericrows::RealRow& row : numericrows::kRealRows)
    EXPECT_TRUE(numericrows::Check(row, why, sizeof why)) << why;
}

// The opposite direction, from number to text. The row type selects the Check overload, so a new
// form to cover is a new row in the table and needs no change here.
TEST(SettingsText, RealsArePrintedInTheFormsWrittenBack) {
  char why[256];
  for (const numericrows::TextRow& row : numericrows::kTextRows)
    EXPECT_TRUE(numericrows::Check(row, why, sizeof why)) << why;
}
