// Leaving touchpad mode, or ending the program, in the middle of a contact or of a gesture
// that outlives one.
#include "engine/intake.h"
#include "engine/tap.h"
#include "resources/resource.h"
#include "shell/settings.h"
#include "support/app.h"

using testsupport::AppTest;

namespace {

// The times given to At() run from the start of RunPalmdex, so each test first lays out its whole
// script and then runs the program. EXPECT_EVENTS uses up what it has seen: after StartDrag has
// checked the press, a later check lists only newer input.
class ContactEndTest : public AppTest {
 protected:
  // A tap, then a second touch held until the drag starts.
  void StartDrag() {
    At(10, [] { hostwin::xtouch::PostSampleAt(1, 0.5, 0.5); });
    At(60, [] { hostwin::xtouch::PostSample(0, 0); });
    // No sample is posted after this one, so by 500 ms the press must have come from the program's
    // own timing of a resting finger.
    At(110, [] { hostwin::xtouch::PostSampleAt(1, 0.5, 0.5); });
    At(500, [] {
      EXPECT_EVENTS({"left-down"});
      EXPECT_FALSE(hostwin::SystemCursorsInForce());
    });
  }
  // Call it only while a drag holds the button, since it expects exactly one release.
  void ExpectContactEnded() {
    EXPECT_EVENTS({"left-up"});
    EXPECT_TRUE(hostwin::SystemCursorsInForce());
    // A repeat timer left running would go on feeding the ended contact.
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
  // The sample posted at 520 ms is handled only after that step returns. By now it must have
  // pressed nothing and started no timer; closing earlier could hide either.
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
  // The release happens on the way out, so the checks can only follow the run.
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_EVENTS({"left-up"});
  EXPECT_TRUE(hostwin::SystemCursorsInForce());
  EXPECT_EQ(hostwin::OwnedCursorHandles(), 0u);
}

TEST_F(ContactEndTest, CloseDuringALongPress_PutsTheSystemsCursorsBack) {
  At(10, [] { hostwin::xtouch::PostSampleAt(1, 0.99, 0.5); });  // in the scroll strip
  At(500, [&] {
    // The long-press cursor is up but its right click has not been sent yet. No button is down
    // either, so closing must restore the cursors without sending any input.
    EXPECT_EQ(hostwin::CursorInForce(OCR_NORMAL), "res:109");
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_NO_EVENTS();
  EXPECT_TRUE(hostwin::SystemCursorsInForce());
}

// ---- the gestures that outlive a contact: the wheel's glide and the drag lock ----------------

namespace {

class OutlivingGestureTest : public ContactEndTest {
 protected:
  void SetUp() override {
    ContactEndTest::SetUp();
    // Written before the run so that the program starts with both gestures on; with a DragLockTime
    // of 0 the lift would release the button at once.
    WriteFile("Palmdex.ini", "[Palmdex]\r\nScrollGlide=300\r\nDragLockTime=500\r\n");
  }
  // A flick up the right strip, lifted at 160 ms; the glide's first turns come by 200 ms.
  void Flick() {
    At(10, [] { hostwin::xtouch::PostSampleAt(1, 0.99, 0.8); });
    // Fifteen steps of 3 px on a 1080 px high panel, 45 px in all, from 20 to 160 ms. The last
    // step shares its time with the lift and is scheduled before it.
    for (int i = 1; i <= 15; ++i)
      At(10 + 10 * i, [i] { hostwin::xtouch::PostSampleAt(1, 0.99, 0.8 - i * 3.0 / 1080); });
    At(160, [] { hostwin::xtouch::PostSample(0, 0); });
    At(200, [&] {
      EXPECT_TRUE(hostwin::TimerActive(MainWindow(), TIMER_SCROLL_GLIDE));
      // Drops the wheel input of the flick and of the glide's first turns.
      hostwin::ClearInput();
    });
  }
  // Clears the input as well, so it has to come before ExpectNoWheelSince, which would otherwise
  // count the turns made between 200 ms and the stop.
  void ExpectGlideStopped() {
    EXPECT_FALSE(hostwin::TimerActive(MainWindow(), TIMER_SCROLL_GLIDE));
    hostwin::ClearInput();
  }
  // Looks at the wheel flags alone, so other input in the log does not fail the test.
  void ExpectNoWheelSince() {
    for (const hostwin::InputCall& call : hostwin::InputCalls())
      for (const INPUT& record : call.records)
        EXPECT_EQ(record.mi.dwFlags & (MOUSEEVENTF_WHEEL | MOUSEEVENTF_HWHEEL), 0u);
  }
};

}  // namespace

TEST_F(OutlivingGestureTest, ModeChangeFromTheMenu_StopsTheGlide) {
  Flick();
  At(210, [&] { Command(IDM_TOUCHPANEL); });
  At(211, [&] { ExpectGlideStopped(); });
  At(3000, [&] {
    ExpectNoWheelSince();
    EXPECT_EQ(hostwin::ActiveTimers(), 0u);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

TEST_F(OutlivingGestureTest, Hotkey_StopsTheGlide) {
  Flick();
  At(210, [&] { CtrlDoubleTap(); });
  At(211, [&] { ExpectGlideStopped(); });
  At(3000, [&] {
    ExpectNoWheelSince();
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

TEST_F(OutlivingGestureTest, SettingsReload_StopsTheGlide_AndTheNextFlickGlides) {
  Flick();
  At(210, [&] {
    // ScrollGlide stays at 300, so it is the reload itself that stops the glide, not a setting
    // that turns it off.
    WriteFile("Palmdex.ini", "[Palmdex]\r\nScrollGlide=300\r\nDragLockTime=500\r\nPointerSpeed=2\r\n");
  });
  At(220, [&] {
    // Proves that the new file was loaded before the glide is judged.
    EXPECT_EQ(Settings.PointerSpeed, 2.0);
    ExpectGlideStopped();
  });
  At(3000, [&] {
    ExpectNoWheelSince();
    hostwin::xtouch::PostSampleAt(1, 0.99, 0.8);
  });
  At(3010, [&] {
    // A hundredth of the height, 10.8 px of 1080, then lifted at once: enough to start a new
    // glide.
    hostwin::xtouch::PostSampleAt(1, 0.99, 0.79);
    hostwin::xtouch::PostSample(0, 0);
  });
  At(3011, [&] { EXPECT_TRUE(hostwin::TimerActive(MainWindow(), TIMER_SCROLL_GLIDE)); });
  At(6000, [&] { Close(); });
  EXPECT_EQ(RunPalmdex(), 0);
}

TEST_F(OutlivingGestureTest, ModeChangeOrExitDuringTheDragLock_ReleaseTheButtonAndCursors) {
  StartDrag();
  At(510, [] { hostwin::xtouch::PostSample(0, 0); });
  // The lift at 510 ms locks the drag until 1010 ms, so the release seen at 601 ms comes from the
  // mode change and not from the lock running out.
  At(600, [&] {
    EXPECT_NO_EVENTS();  // locked: the button stays down
    EXPECT_FALSE(hostwin::SystemCursorsInForce());
    EXPECT_TRUE(hostwin::TimerActive(MainWindow(), TIMER_DRAG_LOCK));
    Command(IDM_TOUCHPANEL);
  });
  At(601, [&] {
    ExpectContactEnded();
    EXPECT_EQ(hostwin::ActiveTimers(), 0u);
    // The second round needs touchpad mode again, or its touches would not be turned into a drag.
    Command(IDM_TOUCHPAD);
  });
  // Locked again, then the program ends.
  At(1000, [] { hostwin::xtouch::PostSampleAt(1, 0.5, 0.5); });
  At(1060, [] { hostwin::xtouch::PostSample(0, 0); });
  At(1100, [] { hostwin::xtouch::PostSampleAt(1, 0.5, 0.5); });
  At(1500, [&] { EXPECT_EVENTS({"left-down"}); });
  At(1510, [] { hostwin::xtouch::PostSample(0, 0); });
  // Again inside the lock, which would last from 1510 to 2010 ms, so the exit has to release the
  // button.
  At(1600, [&] { Command(IDM_EXIT); });
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_EVENTS({"left-up"});
  EXPECT_TRUE(hostwin::SystemCursorsInForce());
  EXPECT_EQ(hostwin::OwnedCursorHandles(), 0u);
}
