// Resource and command identifiers of Palmdex. Shared by the resource script and the code,
// so plain #defines only (windres reads this file too).
#pragma once

#define IDS_APP_NAME 100
#define IDM_EXIT 101
#define IDI_APP 102
#define IDI_TOUCHPANEL_MODE 103
#define IDI_TOUCHPAD_MODE 104
#define IDR_TRAY_MENU 105
#define IDM_TOUCHPAD 106
#define IDM_TOUCHPANEL 107
#define IDC_SCROLL_VERTICAL 108
#define IDC_LONG_PRESS 109
#define IDC_DRAG_NORMAL 110
#define IDC_SCROLL_HORIZONTAL 111
#define IDC_DRAG_SIZENESW 112
#define IDC_DRAG_SIZENWSE 113
#define IDC_DRAG_SIZEWE 114
#define IDC_DRAG_SIZENS 115
#define IDC_DRAG_IBEAM 116
#define IDC_DRAG_CROSS 117
// The tray menu's own tools, after the design's items; the About window's dialog and controls.
#define IDM_SETTINGS 120
#define IDM_START_AT_LOGON 121
#define IDM_ABOUT 122
#define IDD_ABOUT 123
#define IDC_ABOUT_TEXT 1001
#define IDC_ABOUT_COPY 1002
