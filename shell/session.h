// What the session does around the program: sleep and resume, lock and unlock, the session
// leaving and coming back to the console, its end (logoff, shutdown), and devices coming and
// going. Each ends the contact in progress, hands the panel back or takes it again; a panel that
// does not come back at once is waited for on a back-off.
#pragma once

#include "platform/win.h"

// Retries the binding after a resume, an unlock, a return to the console or a device change
// that found it lost.
UINT_PTR const TIMER_REBIND = 104;

// Session notifications (lock, unlock, console connect and disconnect) for the main window:
// started at creation, stopped in the destruction sequence.
void StartSessionWatch(HWND window);
void StopSessionWatch(HWND window);

LRESULT OnPowerBroadcast(HWND window, WPARAM event, LPARAM lParam);
LRESULT OnSessionChange(HWND window, WPARAM event, LPARAM lParam);
LRESULT OnEndSession(HWND window, WPARAM ending, LPARAM lParam);
LRESULT OnDeviceChange(HWND window, WPARAM event, LPARAM lParam);
LRESULT OnRebindTimer(HWND window);
