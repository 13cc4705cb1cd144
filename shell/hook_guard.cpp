#include "shell/hook_guard.h"

#include "engine/settings_record.h"
#include "shell/modes.h"
#include "strokewatch/strokewatch.h"

void NoteDispatchTime(HWND window, DWORD ms) {
  // A window gone means the program is ending, its hook already ended for good.
  if (ms < kHookStallMs || !IsWindow(window)) return;
  RestartHotkeyHook(window);
}

long StartHotkeyHook(HWND window) {
  return HookStart(static_cast<unsigned long>(Settings.HookKeyCode),
                   static_cast<unsigned long>(Settings.HookKeyAction),
                   static_cast<unsigned long>(Settings.HookKeyTime), window, WM_APP_HOTKEY);
}

void RestartHotkeyHook(HWND window) {
  HookEnd();
  (void)StartHotkeyHook(window);
}
