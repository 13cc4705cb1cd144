// The three gestures as key-event scripts (scripts.cpp): each row starts a watch, plays its
// events through the host stand-in and expects posts at exactly the ticks it lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostwin/control.h"
#include "player.h"
#include "scripts.h"

namespace {

HWND const kWindow = reinterpret_cast<HWND>(0x4711);

std::string RowName(const ::testing::TestParamInfo<GestureScript>& info) {
  return info.param.name;
}

class Gesture : public ::testing::TestWithParam<GestureScript> {
 protected:
  void SetUp() override {
    hostwin::Reset();
    StrokewatchHostReset();
  }
  void TearDown() override { StrokewatchHostReset(); }
};

TEST_P(Gesture, Script) {
  const GestureScript& s = GetParam();
  // The thread's clock starts at the script's first event (some start just before the wrap).
  if (!s.events.empty()) hostwin::SetTick(s.events.front().at);
  ASSERT_EQ(1, HookStart(s.key, s.action, s.time, kWindow, kHotkeyMessage));
  std::string const trace = Play(s.events);
  EXPECT_TRUE(PostedAt(s.postsAt, kWindow, kHotkeyMessage)) << trace;
}

INSTANTIATE_TEST_SUITE_P(Tap, Gesture, ::testing::ValuesIn(kTapScripts), RowName);
INSTANTIATE_TEST_SUITE_P(DoubleTap, Gesture, ::testing::ValuesIn(kDoubleTapScripts), RowName);
INSTANTIATE_TEST_SUITE_P(Hold, Gesture, ::testing::ValuesIn(kHoldScripts), RowName);

}  // namespace
