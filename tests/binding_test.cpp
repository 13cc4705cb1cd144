// Taking the panel from its driver and handing it back, call by call.
#include <gtest/gtest.h>

#include "engine/binding.h"
#include "hostwin/control.h"
#include "hostwin/xtouch_control.h"

namespace {

// Every test starts from a freshly reset fake driver and ends unbound. The binding itself lives
// outside the fixture, so one left over would make the next test's BindTouchPanel keep it and call
// nothing.
class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostwin::Reset();
    hostwin::xtouch::Reset();
  }
  // Also runs after a failed ASSERT; where the test has already released, this second release does
  // nothing.
  void TearDown() override { ReleaseTouchPanel(); }
  // Hands over the calls made since the last take and empties the log, so each expectation covers
  // one step only.
  std::vector<std::string> TakeCalls() {
    std::vector<std::string> calls = hostwin::xtouch::Calls();
    hostwin::xtouch::ClearCalls();
    return calls;
  }
  // Just a recognisable value, never a created window; it comes back as window=0x1000 in call 44.
  HWND const window = reinterpret_cast<HWND>(0x1000);
};

}  // namespace

TEST_F(BindingTest, BindThenRelease_MakeExactlyTheDriversCalls_AndRestoreTheModeWord) {
  // Bit 31 is clear here, so binding has to write 0x12 | 0x80000000 = 0x80000012, and release has
  // to put 0x12 back.
  hostwin::xtouch::SetModeWord(0x00000012);
  EXPECT_TRUE(BindTouchPanel(window));
  EXPECT_EQ(TakeCalls(),
            (std::vector<std::string>{
                "call 19 first=0 second=0 panels=1",
                "call 37 name=\"XTouchPanel0\" -> 0x00001234 open_devices=1",
                "call 39 device=0x00001234 -> 1", "call 20 device=0x00001234 on=0",
                "call 23 device=0x00001234 -> word=0x00000012",
                "call 22 device=0x00001234 word=0x80000012",
                "call 44 device=0x00001234 window=0x1000 message=0x8000 -> 0x00005150"}));
  EXPECT_EQ(hostwin::xtouch::RegisteredWindow(), window);
  ReleaseTouchPanel();
  // The order counts: the saved word goes back first, and call 38, which closes the device, comes
  // last because the others still use its handle.
  EXPECT_EQ(TakeCalls(),
            (std::vector<std::string>{
                "call 22 device=0x00001234 word=0x00000012",
                "call _UnRegisterHookCmd@8 device=0x00001234 registration=0x00005150",
                "call 40 device=0x00001234", "call 20 device=0x00001234 on=1",
                "call 38 device=0x00001234"}));
  EXPECT_EQ(hostwin::xtouch::ModeWord(), 0x12u);
  ReleaseTouchPanel();  // unbound: nothing
  EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(BindingTest, ModeWordWithBit31AlreadySet_IsWrittenAndRestoredUnchanged) {
  hostwin::xtouch::SetModeWord(0x80000001);
  ASSERT_TRUE(BindTouchPanel(window));
  EXPECT_EQ(hostwin::xtouch::ModeWord(), 0x80000001u);
  ReleaseTouchPanel();
  EXPECT_EQ(hostwin::xtouch::ModeWord(), 0x80000001u);
}

TEST_F(BindingTest, BindReleaseBind_ReadsTheModeWordAfresh) {
  ASSERT_TRUE(BindTouchPanel(window));
  ReleaseTouchPanel();
  // Differs from the 0x5 that Reset leaves, so a word kept from the first binding would show up as
  // 0x5 at the end.
  hostwin::xtouch::SetModeWord(0x40);  // the driver changed it while we were away
  ASSERT_TRUE(BindTouchPanel(window));
  ReleaseTouchPanel();
  EXPECT_EQ(hostwin::xtouch::ModeWord(), 0x40u);
}

TEST_F(BindingTest, BindWhileBound_KeepsTheBinding_AndTheFirstSavedWord) {
  hostwin::xtouch::SetModeWord(0x7);
  ASSERT_TRUE(BindTouchPanel(window));
  // Drops the first bind's calls, so the empty log below speaks for the second bind alone.
  TakeCalls();
  EXPECT_TRUE(BindTouchPanel(window));
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_EQ(hostwin::xtouch::OpenDevices(), 1);
  ReleaseTouchPanel();
  EXPECT_EQ(hostwin::xtouch::ModeWord(), 0x7u);  // not the 0x80000007 we wrote
  EXPECT_EQ(hostwin::xtouch::OpenDevices(), 0);
}

TEST_F(BindingTest, PanelsReported_DecideWhatIsOpened) {
  struct Case {
    const char* name;
    std::vector<std::string> panels;
    bool bound;
    std::string opened;
  };
  std::vector<Case> const cases = {
      {"no panel: enumeration only", {}, false, ""},
      {"two panels: the last reported", {"PanelA", "PanelB"}, true, "PanelB"},
      {"a name longer than the buffer is cut to 1023", {std::string(5000, 'n')}, true,
       std::string(1023, 'n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole test, so each case clears the previous one's calls and opened
    // name itself.
    hostwin::xtouch::Reset();
    hostwin::xtouch::SetPanels(c.panels);
    EXPECT_EQ(BindTouchPanel(window) != FALSE, c.bound);
    EXPECT_EQ(hostwin::xtouch::LastOpenedName(), c.opened);
    if (!c.bound) {
      EXPECT_EQ(hostwin::xtouch::Calls(),
                (std::vector<std::string>{"call 19 first=0 second=0 panels=0"}));
    }
    // Needed before the next case: a bind while still bound would open nothing, and the name check
    // would fail.
    ReleaseTouchPanel();
    EXPECT_EQ(hostwin::xtouch::OpenDevices(), 0);
  }
}

TEST_F(BindingTest, RefusedAcceptance_LeavesAHalfMadeBinding_ThatReleaseOnlyCloses) {
  // Acceptance is call 39, ahead of the calls that read and write the mode word, so no saved word
  // exists yet.
  hostwin::xtouch::SetAcceptResult(0);
  EXPECT_FALSE(BindTouchPanel(window));
  EXPECT_FALSE(TouchPanelBound());
  TakeCalls();
  // The device is still open although TouchPanelBound says no, so release cannot go by that answer
  // alone.
  ReleaseTouchPanel();
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"call 38 device=0x00001234"}));
  EXPECT_EQ(hostwin::xtouch::ModeWord(), 0x5u);  // never written
}
