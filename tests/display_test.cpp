// The panel's monitor and its DPI: every pixel figure of the settings is a pixel at 96 DPI of
// that monitor, so a finger's physical travel does the same at every scale.
#include <algorithm>
#include <iostream>
#include <string>

#include "engine/display.h"
#include "hostwin/shell_control.h"
#include "support/touch.h"

using testsupport::FractionFor;
using testsupport::SentEvents;
using testsupport::TouchTest;

namespace {

// A monitor of `width` x `height` physical pixels at `dpi`, the primary.
hostwin::MonitorSpec Primary(LONG width, LONG height, UINT dpi) {
  return hostwin::MonitorSpec{{0, 0, width, height}, dpi, 1};
}

class DisplayTest : public TouchTest {
 protected:
  // The program is as aware of DPI as its real manifest says.
  void SetUp() override {
    TouchTest::SetUp();
    hostwin::UseResourceFile(PALMDEX_RES_FILE);
  }
  // The monitors at sign-in; the samples' fractions then address `panel`'s physical pixels.
  void UseMonitors(const std::vector<hostwin::MonitorSpec>& monitors, const hostwin::MonitorSpec& panel) {
    hostwin::SetMonitors(monitors);
    width = panel.rect.right - panel.rect.left;
    height = panel.rect.bottom - panel.rect.top;
    RefreshPanelDisplay();
  }
  bool Clicked() {
    std::vector<std::string> const events = SentEvents();
    return std::find(events.begin(), events.end(), "left-down+left-up") != events.end();
  }
};

// px at 96 DPI in physical px of `dpi`, for the figures below that divide exactly.
LONG At(LONG px96, UINT dpi) { return static_cast<LONG>(px96 * static_cast<LONG>(dpi) / 96); }

UINT const kDpis[] = {96, 120, 144, 192};

}  // namespace

TEST_F(DisplayTest, SamePhysicalTravel_MovesThePointerAndTurnsTheWheelAlike_AtEveryDpi) {
  for (UINT dpi : kDpis) {
    SCOPED_TRACE("dpi " + std::to_string(dpi));
    UseMonitors({Primary(2560, 1440, dpi)}, Primary(2560, 1440, dpi));
    // 20 px at 96 DPI: the pointer goes 24 px at 96 DPI, in physical pixels.
    Down(500, 500);
    Move(500 + At(20, dpi), 500 - At(20, dpi));
    Up();
    EXPECT_EVENTS({"move(" + std::to_string(At(24, dpi)) + "," + std::to_string(-At(24, dpi)) + ")"});
    // 8 px at 96 DPI down the strip: 136 wheel units at every scale, the curve's value.
    Down(2550, 500);
    Move(2550, 500 + At(8, dpi));
    Up();
    EXPECT_EVENTS({"wheel(-136)"});
    Wait(1000);
  }
}

TEST_F(DisplayTest, StripsAndTapAreas_HaveTheSamePhysicalSize_AtEveryDpi) {
  for (UINT dpi : kDpis) {
    SCOPED_TRACE("dpi " + std::to_string(dpi));
    UseMonitors({Primary(2560, 1440, dpi)}, Primary(2560, 1440, dpi));
    // The vertical strip is 80 px at 96 DPI wide: its first pixel scrolls, the one left of it
    // moves the pointer.
    LONG const strip = 2560 - At(80, dpi);
    Down(strip + 1, 500);
    Move(strip + 1, 520);
    Up();
    EXPECT_EQ(SentEvents().size(), 1u);
    EXPECT_EQ(SentEvents()[0].rfind("wheel(", 0), 0u) << SentEvents()[0];
    hostwin::ClearInput();
    Down(strip, 500);
    Move(strip, 520);
    Up();
    EXPECT_EQ(SentEvents().size(), 1u);
    EXPECT_EQ(SentEvents()[0].rfind("move(", 0), 0u) << SentEvents()[0];
    hostwin::ClearInput();
    Wait(1000);

    // LeftClickArea 3 px at 96 DPI: a tap that moves the most whole pixels within it clicks,
    // one pixel more does not.
    LONG const within = 3 * static_cast<LONG>(dpi) / 96;
    for (LONG moved : {within, within + 1}) {
      SCOPED_TRACE("moved " + std::to_string(moved));
      Down(500, 500);
      Move(500 + moved, 500);
      Wait(50);
      Up();
      Wait(100);
      EXPECT_EQ(Clicked(), moved == within);
      hostwin::ClearInput();
      Wait(1000);
    }
  }
}

TEST_F(DisplayTest, NamedTouchMonitor_GivesItsSizeAndDpi_AnAbsentOneThePrimary) {
  // A 1920x1080 touch monitor at 96 DPI right of a 3840x2160 primary at 150 %.
  hostwin::MonitorSpec const primary = Primary(3840, 2160, 144);
  hostwin::MonitorSpec const touch{{3840, 0, 5760, 1080}, 96, 2};
  struct Case {
    const char* name;
    INT touchMonitor;
    const hostwin::MonitorSpec& panel;
    LONG travel;  // px the pointer moves for a finger across the whole panel
  };
  Case const cases[] = {
      {"named", 2, touch, 2304},       // 1920 x 1.2
      {"absent", 3, primary, 4608},    // 3840 x 1.2: the primary's width, in its pixels
      {"primary", 0, primary, 4608},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings.TouchMonitor = c.touchMonitor;
    UseMonitors({primary, touch}, c.panel);
    EXPECT_EQ(panelDpi, c.panel.dpi);
    hostwin::ClearInput();
    LONG travel = 0;
    SampleRaw(1, 0 | (32768u << 16));
    for (DWORD f = 4096; f <= 65536; f += 4096) {
      SampleRaw(1, std::min<DWORD>(f, 65535) | (32768u << 16));
    }
    for (const hostwin::InputCall& call : hostwin::InputCalls()) travel += call.records[0].mi.dx;
    EXPECT_EQ(travel, c.travel);
    Up();
    hostwin::ClearInput();
    // The strip lies along the panel's own right edge.
    Down(width - 79, 500);
    Move(width - 79, 520);
    Up();
    ASSERT_EQ(SentEvents().size(), 1u);
    EXPECT_EQ(SentEvents()[0].rfind("wheel(", 0), 0u) << SentEvents()[0];
    hostwin::ClearInput();
    Wait(1000);
  }
}

TEST_F(DisplayTest, DpiChangeWhileRunning_TakesEffectAtTheNextContact) {
  hostwin::SetDpiAwareness(hostwin::DpiAwareness::PerMonitor);
  UseMonitors({Primary(2560, 1440, 96)}, Primary(2560, 1440, 96));
  Down(2550, 500);
  Move(2550, 520);
  Up();
  EXPECT_EVENTS({"wheel(-820)"});  // a 20 px step at 96 DPI
  Wait(1000);
  hostwin::ChangeMonitorDpi(1, 192);
  Down(2550, 500);
  Move(2550, 520);
  Up();
  EXPECT_EVENTS({"wheel(-210)"});  // the same step is 10 px at 96 DPI now
}

// What the same finger does with and without the declaration of DPI awareness: without it,
// Windows scales the panel's positions to a 96-DPI desktop while relative moves stay in
// physical pixels. Whole pixels are dropped at every step, so the unaware figures come out a
// little off the plain ratios (0.77 for 0.8 at 150 %).
TEST_F(DisplayTest, UnawareBuildComparedWithThisOne_PointerRatioAndScrollAmounts) {
  struct Case {
    UINT dpi;
    hostwin::DpiAwareness awareness;
    double ratio;   // pointer travel per finger travel, physical
    LONG wheel;     // wheel units for a 10-physical-px step, averaged over the steps
  };
  Case const cases[] = {
      {96, hostwin::DpiAwareness::Unaware, 1.2, 210},
      {144, hostwin::DpiAwareness::Unaware, 0.8, 92},
      {192, hostwin::DpiAwareness::Unaware, 0.6, 55},
      {96, hostwin::DpiAwareness::PerMonitor, 1.2, 210},
      {144, hostwin::DpiAwareness::PerMonitor, 1.2, 95},
      {192, hostwin::DpiAwareness::PerMonitor, 1.2, 55},
  };
  std::cout << "dpi  aware  pointer/finger  wheel per 10 physical px\n";
  for (const Case& c : cases) {
    bool const aware = c.awareness == hostwin::DpiAwareness::PerMonitor;
    SCOPED_TRACE(std::to_string(c.dpi) + (aware ? " aware" : " unaware"));
    hostwin::SetDpiAwareness(c.awareness);
    UseMonitors({Primary(2560, 1440, c.dpi)}, Primary(2560, 1440, c.dpi));
    // The finger in physical pixels: 30 steps of 10 px, as fractions of the panel.
    auto fingerAt = [](LONG x, LONG y) { return FractionFor(x, 2560) | (FractionFor(y, 1440) << 16); };
    hostwin::ClearInput();
    for (LONG step = 0; step <= 30; ++step) SampleRaw(1, fingerAt(600 + 10 * step, 700));
    Up();
    long pointer = 0;
    for (const hostwin::InputCall& call : hostwin::InputCalls()) pointer += call.records[0].mi.dx;
    double const ratio = pointer / 300.0;
    hostwin::ClearInput();
    Wait(1000);
    for (LONG step = 0; step <= 30; ++step) SampleRaw(1, fingerAt(2555, 100 + 10 * step));
    Up();
    long wheel = 0;
    for (const hostwin::InputCall& call : hostwin::InputCalls())
      wheel -= static_cast<int32_t>(call.records[0].mi.mouseData);
    long const perStep = (wheel + 15) / 30;
    hostwin::ClearInput();
    Wait(1000);
    std::cout << c.dpi << "  " << (aware ? "yes" : "no ") << "    " << ratio << "             " << perStep
              << "\n";
    EXPECT_NEAR(ratio, c.ratio, 0.05);
    EXPECT_NEAR(perStep, c.wheel, 5);
  }
}

TEST_F(DisplayTest, FeedbackCursors_AreLoadedAtTheCursorSizeForThePanelsDpi_FromAnImageOfThatSize) {
  struct Case {
    UINT dpi;
    int size;  // of the drawn sizes (32, 48, 64) the nearest to the system's cursor size
  };
  for (Case c : {Case{96, 32}, Case{120, 48}, Case{144, 48}, Case{192, 64}}) {
    SCOPED_TRACE("dpi " + std::to_string(c.dpi));
    UseMonitors({Primary(2560, 1440, c.dpi)}, Primary(2560, 1440, c.dpi));
    Down(2550, 500);
    EXPECT_EQ(hostwin::CursorInForce(OCR_NORMAL), "res:108");
    EXPECT_EQ(hostwin::CursorSizeInForce(OCR_NORMAL), c.size);
    // The cursor file holds an image of that size: the system does not stretch one.
    EXPECT_TRUE(hostwin::CursorDrawnInForce(OCR_NORMAL));
    Up();
    Wait(1000);
  }
  // The panel's own DPI, not the system's: a 200 % touch monitor beside a 100 % primary.
  Settings.TouchMonitor = 2;
  hostwin::MonitorSpec const touch{{1920, 0, 3840, 1080}, 192, 2};
  UseMonitors({Primary(1920, 1080, 96), touch}, touch);
  Down(1910, 500);
  EXPECT_EQ(hostwin::CursorSizeInForce(OCR_NORMAL), 64);
  Up();
  Wait(1000);
  // The user's pointer size, 48 px at 96 DPI: 48 on a 100 % panel.
  Settings.TouchMonitor = 0;
  hostwin::SetPointerBaseSize(48);
  UseMonitors({Primary(1920, 1080, 96)}, Primary(1920, 1080, 96));
  Down(1910, 500);
  EXPECT_EQ(hostwin::CursorSizeInForce(OCR_NORMAL), 48);
  Up();
  EXPECT_EQ(hostwin::OpenRegistryKeys(), 0);
}
