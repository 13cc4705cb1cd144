// Start-up, the hidden main window and its message loop.
#pragma once

#include "platform/win.h"

// The application name (string 100), loaded afresh wherever it is needed.
struct AppName {
  char text[100];
};
void LoadAppName(AppName* name);

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
