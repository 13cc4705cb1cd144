// Keeps the hotkey's keyboard hook alive through a stall of the main thread.
#pragma once

#include "platform/win.h"

// Windows removes a low-level hook, silently, whose thread leaves a key unanswered for longer
// than LowLevelHooksTimeout (at most 1 s). A dispatch that took this long (ms) may have cost
// the hook, so it is installed again.
DWORD const kHookStallMs = 200;

// Called by the message loop after each dispatch with the time it took (ms).
void NoteDispatchTime(HWND window, DWORD ms);

// HookStart with the hotkey settings in force, for `window`; the library's answer.
long StartHotkeyHook(HWND window);
// HookEnd, then StartHotkeyHook.
void RestartHotkeyHook(HWND window);
