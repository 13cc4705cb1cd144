// Strokewatch on Windows: a low-level keyboard hook feeds the gesture logic. The hook runs
// on the thread that installed it, Palmdex's main thread, while that thread pumps messages;
// the hold timer is a thread timer of the same thread, so nothing here needs a lock.
#include "platform/win.h"
#include "strokewatch/gesture.h"
#include "strokewatch/strokewatch.h"

namespace {

struct Watch {
  HHOOK hook;          // NULL while nothing is watched
  UINT_PTR holdTimer;  // thread timer id, 0 while no hold is pending
  HWND window;
  UINT message;
};

HINSTANCE dllInstance = NULL;
Watch watch = {NULL, 0, NULL, 0};

void CALLBACK HoldTimerProc(HWND, UINT, UINT_PTR id, DWORD now);

void PostGesture() {
  // A window that is gone just misses the post; nothing else could be done about it.
  (void)PostMessageA(watch.window, watch.message, 0, 0);
}

// The timer runs exactly while a hold is pending, set to what remains of it. Auto-repeat
// alone would not do: injected keys never repeat, and the first repeat may come long after
// a short hold time.
void UpdateHoldTimer(DWORD now) {
  DWORD const due = GestureMsUntilDue(now);
  if (watch.holdTimer != 0) {
    (void)KillTimer(NULL, watch.holdTimer);
    watch.holdTimer = 0;
  }
  if (due != 0) watch.holdTimer = SetTimer(NULL, 0, due, HoldTimerProc);
}

void CALLBACK HoldTimerProc(HWND, UINT, UINT_PTR id, DWORD now) {
  // KillTimer leaves a WM_TIMER that is already queued in place; a stale one is dropped.
  if (id != watch.holdTimer) return;
  if (GestureOnTick(now)) PostGesture();
  // A timer that fired a little early is set again for the rest of the hold.
  UpdateHoldTimer(now);
}

LRESULT CALLBACK KeyboardProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    KBDLLHOOKSTRUCT const* key = reinterpret_cast<KBDLLHOOKSTRUCT const*>(lParam);
    // Injected events count like typed ones (LLKHF_INJECTED is not looked at): on-screen
    // keyboards and remote-control tools type that way, and so do our end-to-end runs.
    bool const down = (key->flags & LLKHF_UP) == 0;
    if (GestureOnKey(key->vkCode, down, key->time)) PostGesture();
    UpdateHoldTimer(key->time);
  }
  return CallNextHookEx(watch.hook, code, wParam, lParam);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // A global low-level hook wants the module that holds its procedure.
  if (reason == DLL_PROCESS_ATTACH) dllInstance = instance;
  return TRUE;
}

extern "C" int WINAPI HookStart(unsigned long keyCode, unsigned long action, unsigned long time,
                                HWND window, unsigned int message) {
  HookEnd();
  GestureAction const gesture = GestureActionFromSetting(action);
  if (gesture == GESTURE_NONE) return 0;
  GestureReset(keyCode, gesture, time);
  watch.window = window;
  watch.message = message;
  watch.hook = SetWindowsHookExA(WH_KEYBOARD_LL, KeyboardProc, dllInstance, 0);
  if (watch.hook == NULL) {
    HookEnd();
    return 0;
  }
  return 1;
}

extern "C" void WINAPI HookEnd() {
  if (watch.hook != NULL) (void)UnhookWindowsHookEx(watch.hook);
  if (watch.holdTimer != 0) (void)KillTimer(NULL, watch.holdTimer);
  watch = {NULL, 0, NULL, 0};
  GestureReset(0, GESTURE_NONE, 0);
}
