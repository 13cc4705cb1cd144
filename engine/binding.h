// Taking the touch panel from its vendor driver (touchpad mode) and handing it back.
#pragma once

#include "platform/win.h"

BOOL BindTouchPanel(HWND window);
void ReleaseTouchPanel();
LONG WINAPI TouchPanelEnumProc(LONG first, LPCSTR name, LONG third);

// True between a successful bind and the next release: the driver posts samples to us.
bool TouchPanelBound();

// Whether the driver still holds the panel for us: false when unbound, and when the driver has
// forgotten the binding (reset at a resume, the panel unplugged). Asks the driver once (it reads
// the mode word back), so it is for the rare moments that may have cost the binding, never for
// samples.
bool TouchPanelStillBound();
