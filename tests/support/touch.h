// A gesture reads like the gesture: Down, Wait, Up, then the exact events. The driver's
// samples are posted to a window whose procedure hands them to the engine, and time only
// moves when the test says so.
#pragma once

#include <gtest/gtest.h>

#include "engine/intake.h"
#include "hostwin/control.h"
#include "shell/settings.h"
#include "support/events.h"

namespace testsupport {

// The packed-position fraction that scales back to exactly `pixel` on a side of `side` px.
DWORD FractionFor(LONG pixel, LONG side);

class TouchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // One driver sample each, dispatched at the current tick.
  void Down(LONG x, LONG y) { Sample(1, x, y); }
  void Move(LONG x, LONG y) { Sample(1, x, y); }
  void Up() { Sample(0, 0, 0); }
  void Sample(DWORD state, LONG x, LONG y);
  void SampleRaw(DWORD state, DWORD packed);
  void Wait(DWORD ms) { hostwin::Advance(ms); }

  HWND window = nullptr;
  LONG width = 1920;
  LONG height = 1080;
};

}  // namespace testsupport
