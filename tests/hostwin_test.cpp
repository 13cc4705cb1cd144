// The stand-in where the program depends on Windows behaving as Windows does, beyond the rules
// of the model's table (tools/modelcheck: timers, window lifetime, cursors, directory changes,
// the integrity filter on messages, run on the host as model.rules_table and under Wine): the
// timers' exact ticks on the simulated clock, window visibility, default processing, message
// reading, a hook that is lost when its thread stops answering, resources by language, the
// system folders and DPI.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hostwin/control.h"
#include "hostwin/process.h"
#include "hostwin/shell_control.h"
#include "hostwin/strokewatch_host.h"
#include "hostwin/xtouch_control.h"
#include "platform/xtouch.h"
#include "resources/resource.h"

namespace {

std::vector<UINT> received;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  received.push_back(message);
  return DefWindowProcA(window, message, wParam, lParam);
}

// A window of a class of its own that records every message it receives; nullptr when the
// class or the window could not be made.
HWND NewRecordingWindow(const char* className) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = RecordingProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = className;
  if (!RegisterClassExA(&wc)) return nullptr;
  HWND const window =
      CreateWindowExA(0, className, "", 0, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
  received.clear();
  return window;
}

class HostwinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostwin::Reset();
    StrokewatchHostReset();
    received.clear();
    window = NewRecordingWindow("Recorder");
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override { StrokewatchHostReset(); }

  // Ticks at which WM_TIMER arrived.
  std::vector<DWORD> TimerTicks(DWORD until) {
    std::vector<DWORD> ticks;
    while (hostwin::Tick() < until) {
      size_t const before = received.size();
      hostwin::Advance(1);
      for (size_t i = before; i < received.size(); ++i)
        if (received[i] == WM_TIMER) ticks.push_back(hostwin::Tick());
    }
    return ticks;
  }

  HWND window = nullptr;
};

// The timer rules themselves are rows of the model's table (tools/modelcheck, which the host
// runs as model.rules_table and Wine runs as well); what only the simulated clock can show is
// here: the very ticks at which each expiry arrives.
TEST_F(HostwinTest, Timer_HasTheTenMillisecondMinimum_OnExactTicks) {
  SetTimer(window, 1, 1, nullptr);
  EXPECT_EQ(TimerTicks(25), (std::vector<DWORD>{10, 20}));
}

TEST_F(HostwinTest, Timer_KeepsItsPeriodFromTheExpiry_AndLateExpiriesGiveOneMessage_OnExactTicks) {
  SetTimer(window, 1, 100, nullptr);
  hostwin::SetTick(150);  // the thread reads its queue late
  EXPECT_EQ(hostwin::Pump(), 1);
  EXPECT_EQ(TimerTicks(201), (std::vector<DWORD>{200}));
  hostwin::SetTick(1050);
  EXPECT_EQ(hostwin::Pump(), 1);
  EXPECT_EQ(TimerTicks(1101), (std::vector<DWORD>{1100}));
}

struct TimerCall {
  HWND window;
  UINT_PTR id;
  DWORD time;
  bool operator==(const TimerCall& o) const {
    return window == o.window && id == o.id && time == o.time;
  }
};
std::vector<TimerCall> timerCalls;
void CALLBACK RecordingTimerProc(HWND window, UINT, UINT_PTR id, DWORD time) {
  timerCalls.push_back({window, id, time});
}

TEST_F(HostwinTest, TimerProcedures_AreCalledInTheOrderOfTheirTicks_WithTheTickAsTheirTime) {
  timerCalls.clear();
  ASSERT_EQ(SetTimer(window, 7, 50, RecordingTimerProc), 7u);
  UINT_PTR const thread = SetTimer(nullptr, 7, 30, RecordingTimerProc);
  hostwin::Advance(50);
  EXPECT_EQ(timerCalls, (std::vector<TimerCall>{{nullptr, thread, 30}, {window, 7, 50}}));
}

TEST_F(HostwinTest, Driver_RefusesCallsOnAHandleItNeverOpened_AndNamesThemUnknown) {
  hostwin::xtouch::Reset();
  EXPECT_EQ(XtCloseDevice(0x9999), 0);
  EXPECT_EQ(XtAcquireDevice(0x9999), 0);
  EXPECT_EQ(hostwin::xtouch::OpenDevices(), 0);
  EXPECT_EQ(hostwin::xtouch::Calls(),
            (std::vector<std::string>{"call 38 device=0x00009999 (unknown device)",
                                      "call 39 device=0x00009999 -> 0 (unknown device)"}));
  // A close that leaves a window registered is the driver's fault line, as under Wine.
  XtDevice const device = XtOpenDevice("XTouchPanel0");
  ASSERT_NE(XtRegisterWindow(device, window, 0x8000), 0u);
  EXPECT_EQ(XtCloseDevice(device), 1);
  EXPECT_EQ(hostwin::xtouch::Faults(),
            (std::vector<std::string>{
                "fault device 0x00001234 closed with a window still registered"}));
  hostwin::xtouch::Reset();
}

TEST_F(HostwinTest, Window_IsVisibleOnlyWhenCreatedVisible) {
  EXPECT_FALSE(IsWindowVisible(window));
  HWND const shown = CreateWindowExA(0, "Recorder", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0,
                                     0, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  EXPECT_TRUE(IsWindowVisible(shown));
  DestroyWindow(shown);
  EXPECT_FALSE(IsWindowVisible(shown));
}

TEST_F(HostwinTest, DefaultProcessing_AgreesToEndTheSession) {
  EXPECT_EQ(DefWindowProcA(window, WM_QUERYENDSESSION, 0, 0), TRUE);
}

TEST_F(HostwinTest, MessageReading_KeepsToTheRange_AndAWaitWithoutItsHandlesFails) {
  PostMessageA(window, WM_USER, 0, 0);
  PostMessageA(window, WM_TIMER + 0x1000, 0, 0);
  PostQuitMessage(3);
  MSG msg;
  EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 1, 0xFFFF, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT{WM_TIMER + 0x1000});
  EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 1));  // WM_QUIT whatever the range
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, UINT{WM_USER});
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, nullptr, INFINITE, QS_ALLINPUT, 0), WAIT_FAILED);
}

// Live mode (the soak's measurements of the real loop): a wake-up that comes late and finds
// events of two ticks due runs the earlier one's only, so the program handles what it posted
// before the later one looks; events of one tick run together. Both are due at once here, so
// nothing sleeps.
TEST_F(HostwinTest, LiveWait_LateWakeUp_RunsOneTicksEventsAndLetsTheProgramAnswerFirst) {
  DWORD const now = hostwin::Tick();
  bool answeredFirst = false;
  int sameTick = 0;
  hostwin::SetLive(true);
  hostwin::ScheduleAt(now - 3, [&] { PostMessageA(window, WM_USER, 0, 0); });
  hostwin::ScheduleAt(now - 3, [&] { ++sameTick; });
  hostwin::ScheduleAt(now - 2, [&] {
    answeredFirst = std::count(received.begin(), received.end(), UINT{WM_USER}) == 1;
  });
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, 0), WAIT_OBJECT_0);
  EXPECT_EQ(sameTick, 1);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, 0), WAIT_OBJECT_0);
  hostwin::SetLive(false);
  EXPECT_TRUE(answeredFirst);
}

TEST_F(HostwinTest, BlockingCalls_CostTheirTime_AndAKeyUnansweredPastTheLimitLosesTheHook) {
  struct Case {
    std::vector<DWORD> sleeps;  // ms, one after the other
    bool pumpBetween;
    bool hookKept;
  };
  Case const cases[] = {
      {{1000}, false, true},  // answered right at the limit
      {{1001}, false, false},
      {{600, 600}, false, false},  // no pumping in between: one long block
      {{600, 600}, true, true},
  };
  for (const Case& c : cases) {
    hostwin::Reset();
    StrokewatchHostReset();
    hostwin::SetTick(5000);
    ASSERT_EQ(HookStart(162, 1, 500, window, 0x8002), 1);
    DWORD total = 0;
    for (DWORD ms : c.sleeps) {
      if (c.pumpBetween) hostwin::Pump();
      Sleep(ms);
      total += ms;
    }
    EXPECT_EQ(hostwin::Tick(), 5000 + total);
    StrokewatchHostKey(162, true, 5000);  // pressed as the thread went to sleep
    EXPECT_EQ(StrokewatchHostActive(), c.hookKept) << "sleeps " << c.sleeps.size() << " of "
                                                   << c.sleeps[0] << " ms";
  }
}

TEST_F(HostwinTest, Resources_AreFoundInExactlyTheLanguageAskedFor_AndMenusLoadFromThem) {
  hostwin::UseResourceFile(PALMDEX_RES_FILE);
  HMODULE const program = GetModuleHandleA(nullptr);
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0411);  // until a test says otherwise
  EXPECT_EQ(GetACP(), 932u);
  hostwin::SetUserLanguage(0x0407, 1252);
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0407);
  EXPECT_EQ(GetACP(), 1252u);

  for (WORD language : {WORD{0x0411}, WORD{0x0409}}) {
    SCOPED_TRACE(language);
    HRSRC const found =
        FindResourceExA(program, RT_MENU, MAKEINTRESOURCEA(IDR_TRAY_MENU), language);
    ASSERT_NE(found, nullptr);
    HMENU const menu = LoadMenuIndirectA(LockResource(LoadResource(program, found)));
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE;
    ASSERT_TRUE(GetMenuItemInfoA(GetSubMenu(menu, 0), IDM_TOUCHPAD, FALSE, &info));
    EXPECT_EQ(info.fState & MFS_CHECKED, UINT{MFS_CHECKED});
  }
  // German is not among them, nor is the neutral language: no fallback.
  for (WORD language : {WORD{0x0407}, WORD{0x0000}}) {
    SetLastError(0);
    EXPECT_EQ(FindResourceExA(program, RT_MENU, MAKEINTRESOURCEA(IDR_TRAY_MENU), language),
              nullptr);
    EXPECT_EQ(GetLastError(), 1815u);  // ERROR_RESOURCE_LANG_NOT_FOUND
  }
  char const notATemplate[16] = {};
  EXPECT_EQ(LoadMenuIndirectA(notATemplate), nullptr);
}

TEST_F(HostwinTest, SystemFolders_ComeWithoutASeparator_AndATooSmallBufferGetsTheSizeNeeded) {
  hostwin::SetSystemFolders("/w", "/w/system32");
  char buffer[32];
  EXPECT_EQ(GetSystemDirectoryA(buffer, sizeof buffer), 11u);
  EXPECT_STREQ(buffer, "/w/system32");
  EXPECT_EQ(GetSystemWindowsDirectoryA(buffer, sizeof buffer), 2u);
  EXPECT_STREQ(buffer, "/w");
  std::memset(buffer, 0xCC, sizeof buffer);
  EXPECT_EQ(GetSystemDirectoryA(buffer, 11), 12u);  // the terminating zero included
  EXPECT_EQ(static_cast<unsigned char>(buffer[0]), 0xCC);
  hostwin::SetSystemFolders("/windows", "/windows/system32");
}

}  // namespace

// DPI as Microsoft documents it: a program unaware of DPI sees a 96-DPI desktop and 96-DPI
// answers everywhere; a per-monitor aware one sees physical pixels, each monitor's own DPI,
// and the system DPI (the primary's at sign-in) in the system-wide answers.
TEST_F(HostwinTest, Dpi_UnawareProgramSeesAVirtualisedDesktop_AwareOneThePhysicalPixels) {
  hostwin::SetMonitors({hostwin::MonitorSpec{{0, 0, 2560, 1440}, 144, 1},
                        hostwin::MonitorSpec{{2560, 0, 4480, 1080}, 96, 2}});
  struct Case {
    hostwin::DpiAwareness awareness;
    RECT desktop;
    int logPixels, smallIcon, cursor, primaryDpi;
    RECT second;
  };
  Case const cases[] = {
      {hostwin::DpiAwareness::Unaware, {0, 0, 1707, 960}, 96, 16, 32, 96, {2560, 0, 4480, 1080}},
      {hostwin::DpiAwareness::PerMonitor, {0, 0, 2560, 1440}, 144, 24, 48, 144, {2560, 0, 4480, 1080}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.awareness == hostwin::DpiAwareness::Unaware ? "unaware" : "per-monitor");
    hostwin::SetDpiAwareness(c.awareness);
    RECT desktop{};
    ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &desktop));
    EXPECT_EQ(desktop.right, c.desktop.right);
    EXPECT_EQ(desktop.bottom, c.desktop.bottom);
    HDC const screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), c.logPixels);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), c.smallIcon);
    EXPECT_EQ(GetSystemMetrics(SM_CXCURSOR), c.cursor);

    char system[MAX_PATH];
    std::string const shcorePath = std::string(system, GetSystemDirectoryA(system, MAX_PATH)) + "\\shcore.dll";
    typedef LONG(WINAPI * DpiProc)(HMONITOR, int, UINT*, UINT*);
    DpiProc const dpiFor = reinterpret_cast<DpiProc>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryA(shcorePath.c_str()), "GetDpiForMonitor")));
    ASSERT_NE(dpiFor, nullptr);
    UINT x = 0, y = 0;
    POINT const origin = {0, 0};
    ASSERT_EQ(dpiFor(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY), 0, &x, &y), 0);
    EXPECT_EQ(x, static_cast<UINT>(c.primaryDpi));

    // The second monitor by its device name, at 96 DPI either way.
    struct Found {
      HMONITOR monitor;
    } found{nullptr};
    EnumDisplayMonitors(nullptr, nullptr, [](HMONITOR m, HDC, LPRECT, LPARAM data) -> BOOL {
      MONITORINFOEXA info;
      info.cbSize = sizeof info;
      GetMonitorInfoA(m, reinterpret_cast<MONITORINFO*>(&info));
      if (std::strcmp(info.szDevice, "\\\\.\\DISPLAY2") != 0) return TRUE;
      reinterpret_cast<Found*>(data)->monitor = m;
      return FALSE;
    }, reinterpret_cast<LPARAM>(&found));
    ASSERT_NE(found.monitor, nullptr);
    MONITORINFO info;
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoA(found.monitor, &info));
    EXPECT_EQ(info.rcMonitor.left, c.second.left);
    EXPECT_EQ(info.rcMonitor.right, c.second.right);
    EXPECT_EQ(info.dwFlags, 0u);
  }
}

TEST_F(HostwinTest, Dpi_ChangeOfThePrimarysScale_IsAnnouncedOnlyToAnAwareProgram) {
  for (bool aware : {false, true}) {
    SCOPED_TRACE(aware ? "per-monitor" : "unaware");
    hostwin::Reset();
    received.clear();
    hostwin::SetDpiAwareness(aware ? hostwin::DpiAwareness::PerMonitor : hostwin::DpiAwareness::Unaware);
    ASSERT_NE(NewRecordingWindow("DpiRecorder"), nullptr);
    hostwin::ChangeMonitorDpi(1, 192);
    EXPECT_EQ(std::count(received.begin(), received.end(), static_cast<UINT>(WM_DPICHANGED)), aware ? 1 : 0);
    hostwin::ChangeMonitors({hostwin::MonitorSpec{{0, 0, 1280, 720}, 192, 1}});
    EXPECT_EQ(std::count(received.begin(), received.end(), static_cast<UINT>(WM_DISPLAYCHANGE)), 1);
  }
}
