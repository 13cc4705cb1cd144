// Strokewatch: the hook library that watches the keyboard for Palmdex's hotkey gesture and
// posts a message to Palmdex's window each time the user performs it.
#pragma once

#include "platform/win.h"

// Starts watching for the gesture: keyCode is the virtual-key code (left and right variants
// differ; the generic 16, 17 and 18 mean either side of Shift, Ctrl and Alt), action 1 = tap, 2 = double tap, 3 = hold, time in ms. Each completed gesture
// posts `message` to `window` with wParam 0 and lParam 0. Replaces any watch already
// running. Returns 1 when the watch is set, 0 when action names no gesture or the hook
// could not be installed; nothing is watched then.
extern "C" int WINAPI HookStart(unsigned long keyCode, unsigned long action, unsigned long time,
                                HWND window, unsigned int message);

// Stops watching; nothing is posted after it returns. Harmless when nothing runs.
extern "C" void WINAPI HookEnd();
