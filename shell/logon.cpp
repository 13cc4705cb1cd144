/*
 * Keeps a per-user start choice in the registry and mirrors it as a check mark in the window's
 * menu. The registry holds the only lasting state: StartAtLogon reads it at each call, and
 * ToggleStartAtLogon writes the opposite of what it reads.
 */
#include "shell/logon.h"

#include <cstring>

#include "resources/resource.h"
#include "shell/log.h"

namespace {

void SetCheck(HWND window, bool checked) {
  HMENU const menu = GetSubMenu(GetMenu(window), 0);
  MENUITEMINFOA info;
  std::memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  // The item's state is read first so that only the check bit changes and the other bits, such as
  // a disabled item's, survive.
  info.fMask = MIIM_STATE;
  (void)GetMenuItemInfoA(menu, IDM_START_AT_LOGON, FALSE, &info);
  if (checked)
    info.fState |= MFS_CHECKED;
  else
    info.fState &= ~static_cast<UINT>(MFS_CHECKED);
  (void)SetMenuItemInfoA(menu, IDM_START_AT_LOGON, FALSE, &info);
}

}  // namespace

bool StartAtLogon() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kUserKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return true;
  DWORD value = 1;
  DWORD type = 0;
  DWORD size = sizeof value;
  LONG const read = RegQueryValueExA(key, kStartAtLogonValue, nullptr, &type,
                                     reinterpret_cast<BYTE*>(&value), &size);
  (void)RegCloseKey(key);
  // Anything but a stored 0 leaves the machine's choice in force.
  return read != ERROR_SUCCESS || type != REG_DWORD || value != 0;
}

bool ToggleStartAtLogon(HWND window) {
  bool const wanted = !StartAtLogon();
  HKEY key;
  LONG result = RegCreateKeyExA(HKEY_CURRENT_USER, kUserKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_SET_VALUE, nullptr, &key, nullptr);
  if (result == ERROR_SUCCESS) {
    DWORD const value = wanted ? 1 : 0;
    result = RegSetValueExA(key, kStartAtLogonValue, 0, REG_DWORD,
                            reinterpret_cast<const BYTE*>(&value), sizeof value);
    (void)RegCloseKey(key);
  }
  LogLine("start at logon: %s by the menu%s", wanted ? "on" : "off",
          result == ERROR_SUCCESS ? "" : " (not stored)");
  // Read back rather than taken from `wanted`: if the store failed, the check mark and the result
  // show the choice still in force.
  bool const now = StartAtLogon();
  SetCheck(window, now);
  return now;
}

void ShowStartAtLogon(HWND window) { SetCheck(window, StartAtLogon()); }
