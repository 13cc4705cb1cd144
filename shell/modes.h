// Touchpad mode (panel bound to the engine) and touch-panel mode (panel back with its
// driver), the menu commands and the hotkey that switch them.
#pragma once

#include "platform/win.h"

enum ModeValue : LONG {
  MODE_TOUCHPAD = 2,
  MODE_TOUCHPANEL = 3,
};

UINT const WM_APP_HOTKEY = 0x8002;

extern LONG Mode;

void EnterTouchpadMode(HWND window, LPCSTR name);
void EnterTouchPanelMode(HWND window, LPCSTR name);
void DeleteModeAtom(LPCSTR name);

LRESULT OnCommand(HWND window, WPARAM wParam, LPARAM lParam);
LRESULT OnHotkey(HWND window);
