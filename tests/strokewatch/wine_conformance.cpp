// The gesture scripts against the real Strokewatch.dll, under Wine (or Windows): each row
// without pumps is injected with SendInput, its own time stamps kept, and the posts that
// reach a window are counted; they must match the host stand-in's count for the row. Rows
// with pumps need the thread timer to run on simulated time and are left to the host; a
// few real-time checks cover the timer instead.
//
//   wine64 strokewatch_conformance.exe      (strokewatch/check-wine.sh runs it)
#include <cstdio>
#include <vector>

#include "platform/win.h"
#include "scripts.h"
#include "strokewatch/strokewatch.h"

namespace {

HWND window = NULL;
int failures = 0;

// Counts our message while pumping for `ms` of real time.
int PumpFor(DWORD ms) {
  int posts = 0;
  DWORD const start = GetTickCount();
  while (GetTickCount() - start < ms) {
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
      if (msg.message == kHotkeyMessage && msg.hwnd == window && msg.wParam == 0 &&
          msg.lParam == 0) {
        ++posts;
      }
      DispatchMessageA(&msg);
    }
    (void)MsgWaitForMultipleObjects(0, NULL, FALSE, 5, QS_ALLINPUT);
  }
  return posts;
}

INPUT KeyInput(DWORD vk, bool down, DWORD stamp) {
  INPUT in = {};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = static_cast<WORD>(vk);
  in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  in.ki.time = stamp;  // 0 lets the system stamp it
  return in;
}

void Send(std::vector<INPUT>& inputs) {
  if (inputs.empty()) return;
  (void)SendInput(static_cast<UINT>(inputs.size()), &inputs[0], sizeof(INPUT));
}

// Keys a row leaves down go up again while nothing watches, so the next row starts clean.
void ReleaseKeys(const std::vector<ScriptEvent>& events) {
  std::vector<INPUT> ups;
  for (const ScriptEvent& e : events) {
    if (e.kind == SCRIPT_KEY_DOWN) ups.push_back(KeyInput(e.vk, false, 0));
  }
  Send(ups);
  (void)PumpFor(30);
}

void Check(const char* name, int expected, int got) {
  if (expected == got) {
    std::printf("ok   %s\n", name);
  } else {
    std::printf("FAIL %s: %d posts expected, %d seen\n", name, expected, got);
    ++failures;
  }
}

bool HasPump(const GestureScript& s) {
  for (const ScriptEvent& e : s.events) {
    if (e.kind == SCRIPT_PUMP) return true;
  }
  return false;
}

void RunScripts(const char* group, const std::vector<GestureScript>& scripts) {
  for (const GestureScript& s : scripts) {
    if (HasPump(s)) {
      std::printf("skip %s/%s (needs simulated time)\n", group, s.name);
      continue;
    }
    std::vector<INPUT> inputs;
    // +1 keeps every stamp non-zero, which would ask for the system's own; differences and
    // the wrap rows' crossing of 0 stay as written.
    for (const ScriptEvent& e : s.events) {
      inputs.push_back(KeyInput(e.vk, e.kind == SCRIPT_KEY_DOWN, e.at + 1));
    }
    int const started = HookStart(s.key, s.action, s.time, window, kHotkeyMessage);
    Send(inputs);
    int const posts = PumpFor(150);
    HookEnd();
    ReleaseKeys(s.events);
    char name[160];
    std::snprintf(name, sizeof name, "%s/%s", group, s.name);
    Check(name, started == 1 ? static_cast<int>(s.postsAt.size()) : -1, posts);
  }
}

// The hold timer and the life cycle, in real time with wide margins.
void RunRealTimeChecks() {
  std::vector<INPUT> down = {KeyInput(kLeftCtrl, true, 0)};
  std::vector<INPUT> up = {KeyInput(kLeftCtrl, false, 0)};
  std::vector<INPUT> doubleTap = {KeyInput(kLeftCtrl, true, 0), KeyInput(kLeftCtrl, false, 0),
                                  KeyInput(kLeftCtrl, true, 0), KeyInput(kLeftCtrl, false, 0)};

  (void)HookStart(kLeftCtrl, 3, 200, window, kHotkeyMessage);
  Send(down);
  Check("Hold/PostsOnce_WhenTimerRunsWhileKeyIsHeld", 1, PumpFor(700));
  Send(up);
  Check("Hold/Nothing_AfterRelease", 0, PumpFor(300));
  Send(down);
  (void)PumpFor(50);
  Send(up);
  Check("Hold/Nothing_WhenReleasedWellBeforeTime", 0, PumpFor(400));
  Send(down);
  HookEnd();
  Check("Hold/Nothing_WhenHookEndCameDuringHold", 0, PumpFor(400));
  Send(up);
  (void)PumpFor(30);

  HookEnd();
  Check("HookEnd/ReturnsQuietly_WhenNoWatchRuns", 0, PumpFor(30));
  Send(doubleTap);
  Check("HookEnd/Nothing_WhenNoWatchRuns", 0, PumpFor(150));
  Check("HookStart/ReturnsZero_ForUnknownAction", 0,
        HookStart(kLeftCtrl, 4, 500, window, kHotkeyMessage));
  Send(doubleTap);
  Check("HookStart/Nothing_ForUnknownAction", 0, PumpFor(150));

  (void)HookStart(kLeftCtrl, 2, 500, window, kHotkeyMessage);
  HookEnd();
  Check("Reload/ReturnsOne_ForNewValues", 1,
        HookStart(kRightCtrl, 1, 500, window, kHotkeyMessage));
  Send(doubleTap);
  Check("Reload/Nothing_ForOldGesture", 0, PumpFor(150));
  std::vector<INPUT> rightTap = {KeyInput(kRightCtrl, true, 0), KeyInput(kRightCtrl, false, 0)};
  Send(rightTap);
  Check("Reload/Posts_ForNewGesture", 1, PumpFor(150));
  HookEnd();
}

}  // namespace

int main() {
  window = CreateWindowExA(0, "STATIC", "strokewatch conformance", 0, 0, 0, 0, 0, HWND_MESSAGE,
                           NULL, NULL, NULL);
  if (window == NULL) {
    std::printf("FAIL no window\n");
    return 2;
  }
  RunScripts("Tap", kTapScripts);
  RunScripts("DoubleTap", kDoubleTapScripts);
  RunScripts("Hold", kHoldScripts);
  RunRealTimeChecks();
  std::printf("%s: %d failed\n", failures == 0 ? "PASSED" : "FAILED", failures);
  return failures == 0 ? 0 : 1;
}
