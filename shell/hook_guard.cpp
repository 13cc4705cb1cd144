#include "shell/hook_guard.h"

#include "shell/watcher.h"

void NoteDispatchTime(HWND window, DWORD ms) {
  // A window gone means the program is ending, its hook already ended for good.
  if (ms < kHookStallMs || !IsWindow(window)) return;
  RestartHotkeyHook(window);
}
