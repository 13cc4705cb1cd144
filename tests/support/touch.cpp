#include "support/touch.h"

#include "engine/cursors.h"
#include "engine/display.h"

namespace testsupport {

namespace {

LRESULT CALLBACK EngineWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_APP_TOUCH: return OnTouchSample(hwnd, wParam, lParam);
    case WM_TIMER: return OnSampleTimer(hwnd, wParam);
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace

DWORD FractionFor(LONG pixel, LONG side) {
  // Smallest fraction f with side * f / 65535 >= pixel.
  return static_cast<DWORD>((static_cast<long long>(pixel) * 65535 + side - 1) / side);
}

void TouchTest::SetUp() {
  hostwin::Reset();
  hostwin::SetTick(10000);
  hostwin::SetDesktopSize(width, height);
  Settings = DefaultSettings;
  // The engine keeps the monitor it found across tests: find it again in this one's world.
  RefreshPanelDisplay();
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = EngineWindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "EngineTest";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  window = CreateWindowExA(0, "EngineTest", "EngineTest", 0, 0, 0, 0, 0, nullptr, nullptr,
                           wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
}

void TouchTest::TearDown() {
  // Leave the engine's program-lifetime state idle for the next test in this process.
  EndContact(window);
  RestoreFeedbackCursors();
  SetDragCursors(0);
  EXPECT_TRUE(hostwin::CursorFaults().empty()) << hostwin::CursorFaults().front();
}

void TouchTest::Sample(DWORD state, LONG x, LONG y) {
  SampleRaw(state, FractionFor(x, width) | (FractionFor(y, height) << 16));
}

void TouchTest::SampleRaw(DWORD state, DWORD packed) {
  PostMessageA(window, WM_APP_TOUCH, state, static_cast<LPARAM>(packed));
  hostwin::Pump();
}

}  // namespace testsupport
