// The notification-area icon, its menu and the settings balloon.
#pragma once

#include "platform/win.h"

UINT const WM_APP_TRAY = 0x8001;
UINT const TRAY_ICON_ID = 105;
extern GUID const TRAY_ICON_GUID;
// While the notification area is busy the add is tried again each second, from this timer of
// the main window: the hotkey's hook lives on the main thread, which must never sit waiting.
UINT_PTR const TIMER_TRAY_RETRY = 101;
UINT const TRAY_RETRY_MS = 1000;

// The number RegisterWindowMessageA("TaskbarCreated") gave at window creation; 0 before.
extern UINT taskbarCreatedMessage;

// The tray menu (the popup of IDR_TRAY_MENU) in the user's language: Japanese for a Japanese
// interface language, English for every other; NULL if the resource cannot be loaded.
HMENU LoadTrayMenu(HINSTANCE instance);
// The menu's language (Japanese for a Japanese interface language), and whether text that the
// program composes in the ANSI code page may be Japanese (that, and code page 932).
bool JapaneseUser();
bool JapaneseAnsiText();

void AddTrayIcon(HWND window);
LRESULT OnTrayRetryTimer(HWND window);
void DeleteTrayIcon(HWND window);
void UpdateModeIndicators(HWND window);
void ShowSettingsBalloon(HWND window);
// The settings file was refused unread (larger than any real one); the settings in force stay.
void ShowSettingsRefusedBalloon(HWND window);
// Says that the touch panel did not come back, in the user's language (once, when Palmdex gives
// up waiting for it and falls back to touch-panel mode).
void ShowPanelNotFoundBalloon(HWND window);
void ShowTrayMenu(HWND window);
LRESULT OnTrayMessage(HWND window, WPARAM iconId, LPARAM event);
// WM_DPICHANGED and WM_DISPLAYCHANGE: the panel's monitor and its DPI found again, the tray
// icon at the size for the new DPI.
LRESULT OnDisplayChanged(HWND window);
