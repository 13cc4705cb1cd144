// Leaving touchpad mode, or ending the program, in the middle of a contact.
#include "engine/intake.h"
#include "engine/tap.h"
#include "resources/resource.h"
#include "support/app.h"

using testsupport::AppTest;

namespace {

class ContactEndTest : public AppTest {
 protected:
  // A tap, then a second touch held until the drag starts.
  void StartDrag() {
    At(10, [] { hostwin::xtouch::PostSampleAt(1, 0.5, 0.5); });
    At(60, [] { hostwin::xtouch::PostSample(0, 0); });
    At(110, [] { hostwin::xtouch::PostSampleAt(1, 0.5, 0.5); });
    At(500, [] {
      EXPECT_EVENTS({"left-down"});
      EXPECT_FALSE(hostwin::SystemCursorsInForce());
    });
  }
  void ExpectContactEnded() {
    EXPECT_EVENTS({"left-up"});
    EXPECT_TRUE(hostwin::SystemCursorsInForce());
    EXPECT_FALSE(hostwin::TimerActive(MainWindow(), TIMER_SAMPLE_REPEAT));
    EXPECT_EQ(std::string(TapStateToString(CurrentTapState())), "Idle");
  }
};

}  // namespace

TEST_F(ContactEndTest, HotkeyDuringADrag_ReleasesTheButtonAndPutsTheCursorsBack) {
  StartDrag();
  At(510, [&] { CtrlDoubleTap(); });
  At(520, [&] {
    ExpectContactEnded();
    // A sample the driver had queued before the release belongs to the driver now.
    PostMessageA(MainWindow(), 0x8000, 1, 0x80008000);
  });
  At(3000, [&] {
    EXPECT_NO_EVENTS();
    EXPECT_EQ(hostwin::ActiveTimers(), 0u);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

TEST_F(ContactEndTest, ExitDuringADrag_LeavesNoButtonHeldAndNoCursorOfOurs) {
  StartDrag();
  At(510, [&] { Command(IDM_EXIT); });
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_EVENTS({"left-up"});
  EXPECT_TRUE(hostwin::SystemCursorsInForce());
  EXPECT_EQ(hostwin::OwnedCursorHandles(), 0u);
}

TEST_F(ContactEndTest, CloseDuringALongPress_PutsTheSystemsCursorsBack) {
  At(10, [] { hostwin::xtouch::PostSampleAt(1, 0.99, 0.5); });  // in the scroll strip
  At(500, [&] {
    EXPECT_EQ(hostwin::CursorInForce(OCR_NORMAL), "res:109");
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_NO_EVENTS();
  EXPECT_TRUE(hostwin::SystemCursorsInForce());
}
