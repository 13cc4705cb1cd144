// The notification-area icon, its menu and the settings balloon.
#pragma once

#include "platform/win.h"

UINT const WM_APP_TRAY = 0x8001;
UINT const TRAY_ICON_ID = 105;
extern GUID const TRAY_ICON_GUID;

// The number RegisterWindowMessageA("TaskbarCreated") gave at window creation; 0 before.
extern UINT taskbarCreatedMessage;

void AddTrayIcon(HWND window);
void DeleteTrayIcon(HWND window);
void UpdateModeIndicators(HWND window);
void ShowSettingsBalloon(HWND window);
void ShowTrayMenu(HWND window);
LRESULT OnTrayMessage(HWND window, WPARAM iconId, LPARAM event);
