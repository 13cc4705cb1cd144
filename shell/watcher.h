// Watches the current directory and reloads every setting when ".\Palmdex.ini" is saved.
#pragma once

#include "platform/win.h"

UINT const WM_APP_SETTINGS = 0x8003;

BOOL StartSettingsWatch(HWND window);
BOOL ArmSettingsWatch();
void CALLBACK SettingsWatchRoutine(DWORD error, DWORD bytes, OVERLAPPED* request);
void StopSettingsWatch();
LRESULT OnSettingsChanged(HWND window);
