// What the session does around Palmdex: sleep and resume, lock and unlock, the console changing
// hands, the session's end, a panel unplugged and plugged in again, and a start after a run that
// was killed while its cursors were shown.
#include <ostream>

#include "engine/intake.h"
#include "engine/tap.h"
#include "hostwin/session_control.h"
#include "resources/resource.h"
#include "shell/modes.h"
#include "shell/session.h"
#include "support/app.h"

using testsupport::AppTest;

namespace {

std::vector<std::string> const kRelease = {"22", "_UnRegisterHookCmd@8", "40", "20", "38"};
std::vector<std::string> const kBind = {"19", "37", "39", "20", "23", "22", "44"};
char const kCursorMark[] = "Palmdex cursors replaced";

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const std::vector<std::string>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class SessionTest : public AppTest {
 protected:
  // The driver's calls since the last look, by ordinal (or name): "19", "_UnRegisterHookCmd@8".
  std::vector<std::string> TakeCallIds() {
    std::vector<std::string> ids;
    for (const std::string& call : TakeDriverCalls()) {
      size_t const end = call.find(' ', 5);
      ids.push_back(call.substr(5, end - 5));
    }
    return ids;
  }
  // A tap, then a second touch held until the drag starts.
  void StartDrag() {
    At(10, [] { hostwin::xtouch::PostSampleAt(1, 0.5, 0.5); });
    At(60, [] { hostwin::xtouch::PostSample(0, 0); });
    At(110, [] { hostwin::xtouch::PostSampleAt(1, 0.5, 0.5); });
    At(500, [&] {
      EXPECT_EVENTS({"left-down"});
      EXPECT_FALSE(hostwin::SystemCursorsInForce());
      hostwin::xtouch::ClearCalls();
    });
  }
  void ExpectContactEnded() {
    EXPECT_EVENTS({"left-up"});
    EXPECT_TRUE(hostwin::SystemCursorsInForce());
    EXPECT_FALSE(hostwin::TimerActive(MainWindow(), TIMER_SAMPLE_REPEAT));
    EXPECT_EQ(std::string(TapStateToString(CurrentTapState())), "Idle");
  }
  // A tap from `ms` on clicks once, a little after its lift: the panel is ours.
  void TapClicksAt(DWORD ms) {
    At(ms, [] { EXPECT_TRUE(hostwin::xtouch::PostSampleAt(1, 0.3, 0.3)); });
    At(ms + 50, [] { hostwin::xtouch::PostSample(0, 0); });
    At(ms + 400, [&] { EXPECT_EVENTS({"left-down+left-up"}); });
  }
  size_t Balloons() {
    size_t balloons = 0;
    for (const hostwin::TrayCall& call : hostwin::TrayCalls()) balloons += (call.data.uFlags & NIF_INFO) != 0;
    return balloons;
  }
};

// ---- whatever ends or suspends the use of the panel, in the middle of a drag ----------------------

struct InterruptionCase {
  const char* what;
  void (*event)();
  bool handsBack;  // the panel goes back to its driver
  bool ends;       // the program is ended right after
};

std::ostream& operator<<(std::ostream& out, const InterruptionCase& c) { return out << c.what; }

class InterruptionTest : public SessionTest, public ::testing::WithParamInterface<InterruptionCase> {};

TEST_P(InterruptionTest, DuringADrag_ReleasesTheButtonAndCursorsAtOnce_AndNothingOfTheContactComesBack) {
  InterruptionCase const& c = GetParam();
  StartDrag();
  At(510, [&] {
    c.event();
    ExpectContactEnded();
    // The user's mode is kept for their return.
    EXPECT_EQ(Mode, MODE_TOUCHPAD);
    EXPECT_EQ(hostwin::AtomReferences("Palmdex"), 0);
    EXPECT_EQ(TakeCallIds(), c.handsBack ? kRelease : std::vector<std::string>{});
    EXPECT_EQ(hostwin::xtouch::OpenDevices(), c.handsBack ? 0 : 1);
  });
  if (!c.ends) {
    // The finger is still down as far as the driver knew: no long press, no drag, no repeat.
    At(3000, [&] {
      EXPECT_NO_EVENTS();
      EXPECT_EQ(hostwin::ActiveTimers(), 0u);
      Close();
    });
  }
  EXPECT_EQ(RunPalmdex(), 0);
  if (c.ends) {
    EXPECT_EQ(hostwin::LiveWindows(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Events, InterruptionTest,
    ::testing::Values(
        InterruptionCase{"Lock", [] { hostwin::SessionChange(WTS_SESSION_LOCK); }, false, false},
        InterruptionCase{"Sleep", [] { hostwin::PowerEvent(PBT_APMSUSPEND); }, false, false},
        InterruptionCase{"RemoteDisconnect", [] { hostwin::SessionChange(WTS_REMOTE_DISCONNECT); }, false, false},
        InterruptionCase{"ConsoleDisconnect", [] { hostwin::SessionChange(WTS_CONSOLE_DISCONNECT); }, true, false},
        InterruptionCase{"Logoff", [] { EXPECT_TRUE(hostwin::EndSession(ENDSESSION_LOGOFF)); }, true, true},
        InterruptionCase{"Shutdown", [] { EXPECT_TRUE(hostwin::EndSession(0)); }, true, true}),
    [](const ::testing::TestParamInfo<InterruptionCase>& info) { return std::string(info.param.what); });

TEST_F(SessionTest, LockThenUnlock_TheNextTouchStartsAfresh_AndATapClicks) {
  StartDrag();
  At(510, [] { hostwin::SessionChange(WTS_SESSION_LOCK); });
  At(520, [&] { EXPECT_EVENTS({"left-up"}); });
  // The lift of the contact that was cut off arrives after the unlock: it lifts nothing.
  At(2000, [] { hostwin::SessionChange(WTS_SESSION_UNLOCK); });
  At(2010, [] { hostwin::xtouch::PostSample(0, 0); });
  At(2500, [&] { EXPECT_NO_EVENTS(); });
  TapClicksAt(3000);
  At(4000, [&] { Close(); });
  EXPECT_EQ(RunPalmdex(), 0);
}

// ---- taking the panel again -------------------------------------------------------------------

struct ReturnCase {
  const char* what;
  bool driverReset;           // the driver forgot the binding before the event
  void (*event)();
  std::vector<std::string> calls;  // the driver's, from the event on
};

std::ostream& operator<<(std::ostream& out, const ReturnCase& c) { return out << c.what; }

class ReturnTest : public SessionTest, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(ReturnTest, TakesThePanelAgainOnlyWhenItWasLost_AndATapThenClicks) {
  ReturnCase const& c = GetParam();
  At(100, [&] {
    hostwin::xtouch::ClearCalls();
    if (c.driverReset) hostwin::xtouch::ResetDriver();
    c.event();
    EXPECT_EQ(TakeCallIds(), c.calls);
    EXPECT_EQ(hostwin::xtouch::RegisteredWindow(), MainWindow());
    EXPECT_EQ(hostwin::ActiveTimers(), 0u);
  });
  TapClicksAt(500);
  At(2000, [&] { Close(); });
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_TRUE(hostwin::xtouch::Faults().empty());
}

void Resume() {
  hostwin::PowerEvent(PBT_APMRESUMEAUTOMATIC);
  hostwin::PowerEvent(PBT_APMRESUMESUSPEND);
}

INSTANTIATE_TEST_SUITE_P(
    Events, ReturnTest,
    ::testing::Values(
        ReturnCase{"UnlockKept", false, [] { hostwin::SessionChange(WTS_SESSION_UNLOCK); }, {"23"}},
        ReturnCase{"UnlockLost", true, [] { hostwin::SessionChange(WTS_SESSION_UNLOCK); },
                   Joined({{"23"}, kRelease, kBind})},
        // A resume binds anew whatever the driver says: it may have been reset.
        ReturnCase{"ResumeKept", false, Resume, Joined({kRelease, kBind, {"23"}})},
        ReturnCase{"ResumeLost", true, Resume, Joined({kRelease, kBind, {"23"}})},
        ReturnCase{"ConsoleBack", false,
                   [] {
                     hostwin::SessionChange(WTS_CONSOLE_DISCONNECT);
                     hostwin::SessionChange(WTS_CONSOLE_CONNECT);
                   },
                   Joined({kRelease, kBind})},
        ReturnCase{"DeviceChangeKept", false, [] { hostwin::DevNodesChanged(); }, {"23"}},
        ReturnCase{"DeviceChangeLost", true, [] { hostwin::DevNodesChanged(); },
                   Joined({{"23"}, kRelease, kBind})}),
    [](const ::testing::TestParamInfo<ReturnCase>& info) { return std::string(info.param.what); });

TEST_F(SessionTest, TouchPanelMode_StaysReleasedThroughResumeUnlockAndDeviceChanges) {
  At(100, [&] {
    Command(IDM_TOUCHPANEL);
  });
  At(200, [&] {
    hostwin::xtouch::ClearCalls();
    Resume();
    hostwin::SessionChange(WTS_SESSION_UNLOCK);
    hostwin::SessionChange(WTS_CONSOLE_CONNECT);
    hostwin::DevNodesChanged();
    EXPECT_EQ(TakeCallIds(), std::vector<std::string>{});
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

TEST_F(SessionTest, ResumeWithThePanelBackAfter5s_BindsItOnTheBackOff) {
  At(500, [] {
    hostwin::xtouch::UnplugPanel();
    Resume();
    EXPECT_EQ(hostwin::xtouch::RegisteredWindow(), nullptr);
  });
  At(5500, [] { hostwin::xtouch::PlugPanel(); });
  // Tried again 1, 3 and 7 s after the resume.
  At(7499, [&] {
    EXPECT_EQ(hostwin::xtouch::RegisteredWindow(), nullptr);
    EXPECT_TRUE(hostwin::TimerActive(MainWindow(), TIMER_REBIND));
  });
  At(7501, [&] {
    EXPECT_EQ(hostwin::xtouch::RegisteredWindow(), MainWindow());
    EXPECT_EQ(hostwin::ActiveTimers(), 0u);
    EXPECT_EQ(Mode, MODE_TOUCHPAD);
    EXPECT_EQ(Balloons(), 0u);
  });
  TapClicksAt(8000);
  At(9000, [&] { Close(); });
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_TRUE(hostwin::xtouch::Faults().empty());
}

TEST_F(SessionTest, ResumeWithoutThePanelForGood_GivesUpAfterTwoMinutes_InTouchPanelModeWithOneBalloon) {
  At(500, [] {
    hostwin::xtouch::UnplugPanel();
    hostwin::PowerEvent(PBT_APMRESUMEAUTOMATIC);
    hostwin::xtouch::ClearCalls();
  });
  // The last retry comes 121 s after the resume.
  At(121499, [&] {
    EXPECT_EQ(Mode, MODE_TOUCHPAD);
    EXPECT_TRUE(hostwin::TimerActive(MainWindow(), TIMER_REBIND));
  });
  At(121501, [&] {
    EXPECT_EQ(Mode, MODE_TOUCHPANEL);
    EXPECT_EQ(hostwin::AtomReferences("Palmdex"), 1);
    ASSERT_EQ(hostwin::TrayIcons().size(), 1u);
    EXPECT_EQ(hostwin::ViewOf(hostwin::TrayIcons()[0].icon).image,
              "icon:" + std::to_string(IDI_TOUCHPANEL_MODE));
    EXPECT_EQ(hostwin::ActiveTimers(), 0u);
    size_t enumerations = 0;
    for (const std::string& id : TakeCallIds()) enumerations += id == "19";
    EXPECT_EQ(enumerations, 8u);
  });
  At(600000, [&] {
    EXPECT_EQ(Balloons(), 1u);
    const NOTIFYICONDATAA& shown = hostwin::TrayCalls().back().data;
    EXPECT_STREQ(shown.szInfoTitle, "Palmdex");
    EXPECT_EQ(shown.dwInfoFlags, static_cast<DWORD>(NIIF_WARNING));
    // Still in the tray: the user picks Touchpad once the panel is back.
    hostwin::xtouch::PlugPanel();
    Command(IDM_TOUCHPAD);
  });
  At(600010, [&] {
    EXPECT_EQ(Mode, MODE_TOUCHPAD);
    EXPECT_EQ(hostwin::xtouch::RegisteredWindow(), MainWindow());
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

TEST_F(SessionTest, PanelUnpluggedMidTouchAndPluggedInAgain_EndsTheContactAndTakesItBack) {
  At(100, [] { hostwin::xtouch::PostSampleAt(1, 0.5, 0.5); });
  At(300, [&] {
    hostwin::xtouch::UnplugPanel();
    hostwin::DevNodesChanged();
    EXPECT_FALSE(hostwin::TimerActive(MainWindow(), TIMER_SAMPLE_REPEAT));
    EXPECT_TRUE(hostwin::TimerActive(MainWindow(), TIMER_REBIND));
  });
  // No long press from the finger that was on the panel when it went.
  At(2000, [&] {
    EXPECT_NO_EVENTS();
    EXPECT_TRUE(hostwin::SystemCursorsInForce());
    hostwin::xtouch::PlugPanel();
    hostwin::DevNodesChanged();
    EXPECT_EQ(hostwin::xtouch::RegisteredWindow(), MainWindow());
    EXPECT_EQ(hostwin::ActiveTimers(), 0u);
  });
  TapClicksAt(2500);
  At(3500, [&] { Close(); });
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_TRUE(hostwin::xtouch::Faults().empty());
}

TEST_F(SessionTest, SessionNotifications_FromTheSystemFolder_ForTheWindowsLifetime) {
  At(10, [&] {
    EXPECT_EQ(hostwin::SessionLibraryLoads(), std::vector<std::string>{"/windows/system32\\wtsapi32.dll"});
    EXPECT_EQ(hostwin::SessionNotificationWindows(), 1u);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_EQ(hostwin::SessionNotificationWindows(), 0u);
}

TEST_F(SessionTest, QueryEndSession_IsGranted) {
  At(10, [&] {
    EXPECT_EQ(SendMessageA(MainWindow(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    // A logoff that another program refused: nothing was ended, the panel is still ours.
    SendMessageA(MainWindow(), WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
    EXPECT_EQ(hostwin::xtouch::RegisteredWindow(), MainWindow());
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

TEST_F(SessionTest, EndSessionForTheProgramAlone_ClosesItAsWmCloseDoes) {
  At(10, [&] {
    EXPECT_EQ(SendMessageA(MainWindow(), WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP), TRUE);
    SendMessageA(MainWindow(), WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP);
  });
  bool stillRunning = false;
  At(20, [&] {
    stillRunning = true;
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_FALSE(stillRunning);
  EXPECT_EQ(hostwin::LiveWindows(), 0u);
  EXPECT_EQ(hostwin::xtouch::OpenDevices(), 0);
  EXPECT_EQ(hostwin::AtomReferences("Palmdex"), 0);
  EXPECT_TRUE(hostwin::TrayIcons().empty());
}

// ---- the user's cursors after a run that did not end ----------------------------------------------

TEST_F(SessionTest, StartAfterARunKilledWithFeedbackCursorsShown_ReloadsTheUsersCursors) {
  At(10, [] { hostwin::xtouch::PostSampleAt(1, 0.99, 0.5); });  // in the scroll strip
  At(500, [] {
    EXPECT_EQ(hostwin::AtomReferences(kCursorMark), 1);
    hostwin::EndProgram();
  });
  RunPalmdex();
  EXPECT_FALSE(hostwin::SystemCursorsInForce());
  EXPECT_EQ(hostwin::CursorSchemeReloads(), 0);

  bool ran = false;
  hostwin::ScheduleIn(10, [&] {
    ran = true;
    EXPECT_EQ(hostwin::CursorSchemeReloads(), 1);
    EXPECT_TRUE(hostwin::SystemCursorsInForce());
    EXPECT_EQ(hostwin::AtomReferences(kCursorMark), 0);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(hostwin::SystemCursorsInForce());
}

TEST_F(SessionTest, StartAfterACleanRun_ReloadsNothing_AndTheMarkLastsOnlyWhileCursorsAreOurs) {
  At(10, [] { hostwin::xtouch::PostSampleAt(1, 0.99, 0.5); });
  At(500, [] { EXPECT_EQ(hostwin::AtomReferences(kCursorMark), 1); });
  At(510, [] { hostwin::xtouch::PostSample(0, 0); });
  At(1000, [&] {
    EXPECT_TRUE(hostwin::SystemCursorsInForce());
    EXPECT_EQ(hostwin::AtomReferences(kCursorMark), 0);
    hostwin::xtouch::PostSampleAt(1, 0.99, 0.5);
  });
  // Ended with the scroll cursor shown: the shut-down puts it back and takes the mark away.
  At(1100, [&] { Close(); });
  EXPECT_EQ(RunPalmdex(), 0);
  hostwin::EndProgram();
  EXPECT_EQ(hostwin::AtomReferences(kCursorMark), 0);

  bool ran = false;
  hostwin::ScheduleIn(10, [&] {
    ran = true;
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_TRUE(ran);
  EXPECT_EQ(hostwin::CursorSchemeReloads(), 0);
}

}  // namespace
