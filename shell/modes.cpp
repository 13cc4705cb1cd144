#include "shell/modes.h"

#include "engine/binding.h"
#include "engine/cursor_mark.h"
#include "engine/intake.h"
#include "resources/resource.h"
#include "shell/about.h"
#include "shell/app.h"
#include "shell/launch.h"
#include "shell/log.h"
#include "shell/logon.h"
#include "shell/tray.h"

LONG Mode = MODE_TOUCHPAD;

void EnterTouchpadMode(HWND window, LPCSTR name) {
  Mode = MODE_TOUCHPAD;
  // Without a panel there is nothing to do: the program ends (nested destruction).
  if (!BindTouchPanel(window)) DestroyWindow(window);
  DeleteModeAtom(name);
}

// Takes `window` besides the name so the contact in progress can be ended with the binding:
// samples stop arriving, so a held button or one of our cursors would otherwise stay.
void EnterTouchPanelMode(HWND window, LPCSTR name) {
  Mode = MODE_TOUCHPANEL;
  ReleaseTouchPanel();
  EndContact(window);
  if (GlobalFindAtomA(name) == 0) (void)GlobalAddAtomA(name);
}

void DeleteModeAtom(LPCSTR name) {
  DeleteGlobalAtomReferences(name);
}

LRESULT OnCommand(HWND window, WPARAM wParam, LPARAM lParam) {
  AppName name;
  switch (LOWORD(wParam)) {
    case IDM_EXIT:
      DestroyWindow(window);
      return 0;
    case IDM_TOUCHPAD:
      LoadAppName(&name);
      LogLine("mode: touchpad, by the menu");
      EnterTouchpadMode(window, name.text);
      UpdateModeIndicators(window);
      return 0;
    case IDM_TOUCHPANEL:
      LoadAppName(&name);
      LogLine("mode: touch panel, by the menu");
      EnterTouchPanelMode(window, name.text);
      UpdateModeIndicators(window);
      return 0;
    case IDM_SETTINGS:
      (void)OpenSettingsInEditor();
      return 0;
    case IDM_START_AT_LOGON:
      (void)ToggleStartAtLogon(window);
      return 0;
    case IDM_ABOUT:
      ShowAbout(window);
      return 0;
    default:
      return DefWindowProcA(window, WM_COMMAND, wParam, lParam);
  }
}

LRESULT OnHotkey(HWND window) {
  AppName name;
  LoadAppName(&name);
  LogLine("mode: %s, by the hotkey", Mode == MODE_TOUCHPAD ? "touch panel" : "touchpad");
  if (Mode == MODE_TOUCHPAD)
    EnterTouchPanelMode(window, name.text);
  else
    EnterTouchpadMode(window, name.text);
  UpdateModeIndicators(window);
  return 0;
}
