// Watches the current directory and reloads every setting when ".\Palmdex.ini" is saved, on a
// thread of its own (the settings worker).
#pragma once

#include "platform/win.h"

UINT const WM_APP_SETTINGS = 0x8003;

BOOL StartSettingsWatch(HWND window);
BOOL ArmSettingsWatch();
void CALLBACK SettingsWatchRoutine(DWORD error, DWORD bytes, OVERLAPPED* request);
void StopSettingsWatch();
// Applies what the settings worker handed over: the record, the balloon, the hook's restart.
LRESULT OnSettingsChanged(HWND window);
