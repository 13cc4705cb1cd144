// Taking the touch panel from its vendor driver (touchpad mode) and handing it back.
#pragma once

#include "platform/win.h"

BOOL BindTouchPanel(HWND window);
void ReleaseTouchPanel();
LONG WINAPI TouchPanelEnumProc(LONG first, LPCSTR name, LONG third);

// True between a successful bind and the next release: the driver posts samples to us.
bool TouchPanelBound();
