// HookStart and HookEnd as Palmdex calls them: at window creation, around every settings
// reload, at shut-down, and when no watch was ever started.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "hostwin/control.h"
#include "player.h"
#include "scripts.h"

namespace {

DWORD const L = kLeftCtrl;
DWORD const R = kRightCtrl;
DWORD const A = kKeyA;
unsigned int const HOTKEY = kHotkeyMessage;

HWND const kWindow = reinterpret_cast<HWND>(0x4711);
HWND const kOtherWindow = reinterpret_cast<HWND>(0x4712);

// Every gesture on the left Ctrl key, so a watch of any action would post at least once.
std::vector<ScriptEvent> const kEveryGesture = {
    Down(L, 0),   Up(L, 100),    Down(L, 200),   Up(L, 300),  // tap, then double tap
    Down(L, 400), Pump(2000),    Up(L, 2100),                 // hold
};

class Hook : public ::testing::Test {
 protected:
  // The library's timer and hook live in the Windows model: each test starts on its fresh clock.
  void SetUp() override {
    hostwin::Reset();
    StrokewatchHostReset();
  }
  void TearDown() override { StrokewatchHostReset(); }
};

// The one result value serves as the expected return of HookStart and, compared with 1, as whether
// a watch is active and whether the script posts.
struct ActionCase {
  const char* name;
  unsigned long action;
  int result;
};

// GoogleTest finds this by argument-dependent lookup. Without it the struct would print as raw
// bytes, pointer included, so the text could differ from run to run.
void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

// Hook already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class HookStartAction : public Hook, public ::testing::WithParamInterface<ActionCase> {};

// The time of 1000 lets kEveryGesture satisfy each valid action: its taps last 100 ms, and the
// hold begun at 400 is due at 1400, before the pump at 2000. A rejected action must leave no watch
// and no post from the same events.
TEST_P(HookStartAction, ReturnsOneAndWatchesOnlyForActionsOneToThree) {
  const ActionCase& c = GetParam();
  EXPECT_EQ(c.result, HookStart(L, c.action, 1000, kWindow, HOTKEY));
  EXPECT_EQ(c.result == 1, StrokewatchHostActive());
  std::string const trace = Play(kEveryGesture);
  EXPECT_EQ(c.result == 1, !StrokewatchHostPosts().empty()) << trace;
}

INSTANTIATE_TEST_SUITE_P(
    Action, HookStartAction,
    ::testing::Values(ActionCase{"Tap", 1, 1}, ActionCase{"DoubleTap", 2, 1},
                      ActionCase{"Hold", 3, 1}, ActionCase{"Zero", 0, 0},
                      ActionCase{"Four", 4, 0},
                      // HookKeyAction=-1 in the settings file, passed on bit for bit
                      ActionCase{"MinusOne", static_cast<unsigned long>(-1), 0}),
    [](const ::testing::TestParamInfo<ActionCase>& info) { return info.param.name; });

// A rejected start is not a no-op: the tap released at 100 would have been posted by the first
// watch, so an empty list shows that watch is gone.
TEST_F(Hook, HookStart_EndsOldWatch_WhenNewActionIsUnknown) {
  ASSERT_EQ(1, HookStart(L, 1, 500, kWindow, HOTKEY));
  EXPECT_EQ(0, HookStart(L, 9, 500, kWindow, HOTKEY));
  EXPECT_FALSE(StrokewatchHostActive());
  std::string const trace = Play({Down(L, 0), Up(L, 100)});
  EXPECT_TRUE(PostedAt({}, kWindow, HOTKEY)) << trace;
}

// The tap before HookEnd is half of a double tap, and a complete double tap follows. A remembered
// half would post at 300 and a watch still running would post too, so neither can hide.
TEST_F(Hook, HookEnd_StopsPosting_WhenGestureIsHalfDone) {
  ASSERT_EQ(1, HookStart(L, 2, 500, kWindow, HOTKEY));
  std::string trace = Play({Down(L, 0), Up(L, 100)});
  HookEnd();
  EXPECT_FALSE(StrokewatchHostActive());
  trace += " || HookEnd || " + Play({Down(L, 200), Up(L, 300), Down(L, 400), Up(L, 500)});
  EXPECT_TRUE(PostedAt({}, kWindow, HOTKEY)) << trace;
}

// The hold is due at 500. The pump at 500 would fire a leftover timer, and the later key down at
// 530, with no release before it, checks that the key still being held starts nothing.
TEST_F(Hook, HookEnd_StopsPendingHold_WhenKeyIsStillDown) {
  ASSERT_EQ(1, HookStart(L, 3, 500, kWindow, HOTKEY));
  std::string trace = Play({Down(L, 0)});
  ASSERT_TRUE(StrokewatchHostTimerSet(nullptr));
  HookEnd();
  EXPECT_FALSE(StrokewatchHostTimerSet(nullptr));
  trace += " || HookEnd || " + Play({Pump(500), Down(L, 530), Up(L, 600)});
  EXPECT_TRUE(PostedAt({}, kWindow, HOTKEY)) << trace;
}

TEST_F(Hook, HookEnd_IsHarmless_WhenNoWatchWasStarted) {
  HookEnd();
  HookEnd();
  EXPECT_FALSE(StrokewatchHostActive());
  std::string trace = Play(kEveryGesture);
  EXPECT_TRUE(PostedAt({}, kWindow, HOTKEY)) << trace;

  // Ending twice with no watch must not block a later start. These events begin at 3000 because
  // kEveryGesture has already moved the clock to 2100 and it does not run backwards.
  ASSERT_EQ(1, HookStart(L, 1, 500, kWindow, HOTKEY));
  trace += " || HookStart || " + Play({Down(L, 3000), Up(L, 3100)});
  EXPECT_TRUE(PostedAt({3100}, kWindow, HOTKEY)) << trace;
}

// The two watches differ in all five arguments, so a value carried over from the first shows up in
// the second. PostedAt checks every post against one window and message, so the posts are compared
// field by field here.
TEST_F(Hook, Reload_ReplacesKeyActionTimeWindowAndMessage) {
  ASSERT_EQ(1, HookStart(L, 2, 500, kWindow, HOTKEY));
  std::string trace = Play({Down(L, 0), Up(L, 100), Down(L, 200), Up(L, 300)});
  HookEnd();
  ASSERT_EQ(1, HookStart(R, 1, 300, kOtherWindow, HOTKEY + 1));
  trace += " || reload || " + Play({
                                  Down(L, 1000), Up(L, 1100), Down(L, 1200), Up(L, 1300),  // old
                                  Down(R, 2000), Up(R, 2300),  // new, exactly 300 ms
                                  Down(R, 3000), Up(R, 3301),  // one ms too long
                              });
  const std::vector<StrokewatchHostPost>& posts = StrokewatchHostPosts();
  // An ASSERT, because the lines below index both posts.
  ASSERT_EQ(2u, posts.size()) << trace;
  EXPECT_EQ(300u, posts[0].tick);
  EXPECT_EQ(kWindow, posts[0].window);
  EXPECT_EQ(HOTKEY, posts[0].message);
  EXPECT_EQ(2300u, posts[1].tick);
  EXPECT_EQ(kOtherWindow, posts[1].window);
  EXPECT_EQ(HOTKEY + 1, posts[1].message);
}

// The expected tick tells the outcomes apart: had the tap at 0 to 100 survived, the release at 300
// would complete the pair. Forgotten, the pair is 200 to 300 and 400 to 500, which posts at 500.
TEST_F(Hook, Reload_ForgetsFirstTap_WhenItCameBeforeTheReload) {
  ASSERT_EQ(1, HookStart(L, 2, 500, kWindow, HOTKEY));
  std::string trace = Play({Down(L, 0), Up(L, 100)});
  HookEnd();
  ASSERT_EQ(1, HookStart(L, 2, 500, kWindow, HOTKEY));
  trace += " || reload || " + Play({Down(L, 200), Up(L, 300), Down(L, 400), Up(L, 500)});
  EXPECT_TRUE(PostedAt({500}, kWindow, HOTKEY)) << trace;
}

// The left tap would post at 100 if the first watch lived on beside the second; only the right
// one, released at 300, may post.
TEST_F(Hook, HookStart_ReplacesWatch_WhenCalledWithoutHookEnd) {
  ASSERT_EQ(1, HookStart(L, 1, 500, kWindow, HOTKEY));
  ASSERT_EQ(1, HookStart(R, 1, 500, kWindow, HOTKEY));
  std::string const trace = Play({Down(L, 0), Up(L, 100), Down(R, 200), Up(R, 300)});
  EXPECT_TRUE(PostedAt({300}, kWindow, HOTKEY)) << trace;
}

TEST_F(Hook, HoldTimer_IsSetOnlyWhileHoldIsPending) {
  DWORD due = 0;
  ASSERT_EQ(1, HookStart(L, 1, 500, kWindow, HOTKEY));
  Play({Down(L, 0)});
  EXPECT_FALSE(StrokewatchHostTimerSet(nullptr)) << "a tap needs no timer";

  ASSERT_EQ(1, HookStart(L, 3, 500, kWindow, HOTKEY));
  // The left key was never released after tick 0, yet this must count as a fresh press for the new
  // watch: due at 1000 + 500 = 1500.
  Play({Down(L, 1000)});
  ASSERT_TRUE(StrokewatchHostTimerSet(&due));
  EXPECT_EQ(1500u, due);
  // Restarting the timer on this repeat would move the deadline to 1300 + 500 = 1800.
  Play({Down(L, 1300)});
  ASSERT_TRUE(StrokewatchHostTimerSet(&due));
  EXPECT_EQ(1500u, due) << "an auto-repeat must not push the deadline back";
  Play({Up(L, 1400)});
  EXPECT_FALSE(StrokewatchHostTimerSet(nullptr)) << "released";
  Play({Down(L, 2000), Down(A, 2100)});
  EXPECT_FALSE(StrokewatchHostTimerSet(nullptr)) << "broken by another key";
  // Both keys come up first so that the press at 3000 starts a new hold. The pump lands exactly on
  // its deadline, 3000 + 500, and the timer must not stay set after firing.
  Play({Up(A, 2200), Up(L, 2300), Down(L, 3000), Pump(3500)});
  EXPECT_FALSE(StrokewatchHostTimerSet(nullptr)) << "hold reported";
}

// Calls that achieve nothing are logged as well: the first HookEnd has no watch to end, and the
// start with action 7 is kept with result 0 and its key code unchanged.
TEST_F(Hook, CallLog_RecordsEveryCallWithItsArgumentsAndResult) {
  HookEnd();
  HookStart(162, 2, 500, kWindow, HOTKEY);
  HookEnd();
  HookStart(static_cast<unsigned long>(-1), 7, 0, kOtherWindow, HOTKEY);
  const std::vector<StrokewatchHostCall>& calls = StrokewatchHostCalls();
  ASSERT_EQ(4u, calls.size());
  EXPECT_EQ(STROKEWATCH_HOOK_END, calls[0].kind);
  EXPECT_EQ(STROKEWATCH_HOOK_START, calls[1].kind);
  EXPECT_EQ(162ul, calls[1].keyCode);
  EXPECT_EQ(2ul, calls[1].action);
  EXPECT_EQ(500ul, calls[1].time);
  EXPECT_EQ(kWindow, calls[1].window);
  EXPECT_EQ(HOTKEY, calls[1].message);
  EXPECT_EQ(1, calls[1].result);
  EXPECT_EQ(STROKEWATCH_HOOK_END, calls[2].kind);
  EXPECT_EQ(STROKEWATCH_HOOK_START, calls[3].kind);
  EXPECT_EQ(static_cast<unsigned long>(-1), calls[3].keyCode);
  EXPECT_EQ(7ul, calls[3].action);
  EXPECT_EQ(kOtherWindow, calls[3].window);
  EXPECT_EQ(0, calls[3].result);
}

LRESULT CALLBACK QuietWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// The other tests use made-up window handles; this one needs a real window so that the post can be
// read back from a message queue.
TEST_F(Hook, Gesture_PostsMessageWithZeroParameters_IntoWindowQueue) {
  hostwin::Reset();
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = QuietWindowProc;
  wc.lpszClassName = "StrokewatchTest";
  ASSERT_NE(0, RegisterClassExA(&wc));
  HWND const window = CreateWindowExA(0, "StrokewatchTest", "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                      nullptr, nullptr);
  ASSERT_NE(nullptr, window);
  ASSERT_EQ(1, HookStart(L, 2, 500, window, HOTKEY));
  Play({Down(L, 0), Up(L, 100), Down(L, 200), Up(L, 300)});

  MSG msg;
  // No window or message filter is set, so a stray message of another kind would fail the checks
  // too. PM_REMOVE takes this one out, which lets the second peek detect a duplicate.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(window, msg.hwnd);
  EXPECT_EQ(HOTKEY, msg.message);
  EXPECT_EQ(0u, msg.wParam);
  EXPECT_EQ(0, msg.lParam);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "posted more than once";
  hostwin::Reset();
}

}  // namespace
