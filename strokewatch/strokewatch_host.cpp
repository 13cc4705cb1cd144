// The host build's Strokewatch: HookStart and HookEnd over the same gesture logic as the DLL,
// with the keyboard hook and the thread timer modelled as test-driven calls.
#include "strokewatch/strokewatch_host.h"

#include "hostwin/control.h"
#include "strokewatch/gesture.h"

namespace {

struct HostWatch {
  bool active;
  HWND window;
  UINT message;
  bool timerSet;
  DWORD timerSetAt;  // tick (ms)
  DWORD timerElapse;  // ms
};

HostWatch watch = {false, nullptr, 0, false, 0, 0};
std::vector<StrokewatchHostCall> calls;
std::vector<StrokewatchHostPost> posts;

// What SetTimer makes of a requested time-out (ms).
DWORD TimerElapse(DWORD ms) {
  DWORD const minimum = 10;
  DWORD const maximum = 0x7FFFFFFF;
  if (ms < minimum) return minimum;
  if (ms > maximum) return maximum;
  return ms;
}

void PostGesture(DWORD now) {
  posts.push_back({watch.window, watch.message, now});
  (void)PostMessageA(watch.window, watch.message, 0, 0);
}

// Same rule as the DLL: the timer runs exactly while a hold is pending.
void UpdateHoldTimer(DWORD now) {
  DWORD const due = GestureMsUntilDue(now);
  watch.timerSet = due != 0;
  watch.timerSetAt = now;
  watch.timerElapse = TimerElapse(due);
}

void EndWatch() {
  watch = {false, nullptr, 0, false, 0, 0};
  GestureReset(0, GESTURE_NONE, 0);
}

}  // namespace

extern "C" int WINAPI HookStart(unsigned long keyCode, unsigned long action, unsigned long time,
                                HWND window, unsigned int message) {
  EndWatch();
  // Windows' unsigned long is 32 bits; the host's is wider, so take what the DLL would see.
  GestureAction const gesture = GestureActionFromSetting(static_cast<DWORD>(action));
  int result = 0;
  if (gesture != GESTURE_NONE) {
    GestureReset(static_cast<DWORD>(keyCode), gesture, static_cast<DWORD>(time));
    watch.active = true;
    watch.window = window;
    watch.message = message;
    result = 1;
  }
  calls.push_back({STROKEWATCH_HOOK_START, keyCode, action, time, window, message, result});
  return result;
}

extern "C" void WINAPI HookEnd() {
  EndWatch();
  calls.push_back({STROKEWATCH_HOOK_END, 0, 0, 0, nullptr, 0, 0});
}

void StrokewatchHostKey(DWORD vk, bool down, DWORD now) {
  if (!watch.active) return;
  // The hook's call waits on the installing thread; left unanswered past the limit, Windows
  // (7 and later) removes the hook without a word, until the next HookStart.
  if (hostwin::UnresponsiveFrom(now) > hostwin::LOW_LEVEL_HOOKS_TIMEOUT) {
    EndWatch();
    return;
  }
  if (GestureOnKey(vk, down, now)) PostGesture(now);
  UpdateHoldTimer(now);
}

void StrokewatchHostTick(DWORD now) {
  if (!watch.active || !watch.timerSet || now - watch.timerSetAt < watch.timerElapse) return;
  if (GestureOnTick(now)) PostGesture(now);
  UpdateHoldTimer(now);
}

bool StrokewatchHostActive() { return watch.active; }

bool StrokewatchHostTimerSet(DWORD* due) {
  if (due != nullptr) *due = watch.timerSetAt + watch.timerElapse;
  return watch.timerSet;
}

const std::vector<StrokewatchHostCall>& StrokewatchHostCalls() { return calls; }
const std::vector<StrokewatchHostPost>& StrokewatchHostPosts() { return posts; }

void StrokewatchHostReset() {
  EndWatch();
  calls.clear();
  posts.clear();
}
