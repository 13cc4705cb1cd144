#include "shell/tray.h"

#include <cstring>

#include "resources/resource.h"
#include "shell/app.h"
#include "shell/modes.h"

// Fixed for all time: the notification area remembers the icon by it across runs.
GUID const TRAY_ICON_GUID = {0x6d1f2a83, 0x4b7e, 0x4c21, {0x9a, 0x5d, 0x31, 0xe8, 0x70, 0x2c, 0xb4, 0x19}};
UINT taskbarCreatedMessage;

namespace {

UINT const NIN_KEYSELECT_EVENT = 0x0401;
DWORD const TRAY_ADD_TIMEOUT_ERROR = 1460;  // ERROR_TIMEOUT
UINT const BALLOON_TIMEOUT = 20;

// "設定ファイルが更新されました" in code page 932, passed through the ANSI call unchanged.
char const kSettingsBalloonTextJapanese[] =
    "\x90\xdd\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x8d\x58\x90\x56"
    "\x82\xb3\x82\xea\x82\xdc\x82\xb5\x82\xbd";
static_assert(sizeof kSettingsBalloonTextJapanese == 28 + 1, "14 double-byte characters");
// ASCII, so the same bytes in every ANSI code page.
char const kSettingsBalloonTextEnglish[] = "Settings file updated";

UINT const JAPANESE_CODE_PAGE = 932;

}  // namespace

// The texts follow the user's interface language, decided here once and explicitly rather
// than by the loader's own choice among the resource's languages.
bool JapaneseUser() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE; }

// Windows reads ANSI text in the ANSI code page: Japanese bytes mean Japanese only where that
// page is 932. A Japanese interface on another page gets the English text rather than garbage.
bool JapaneseAnsiText() { return JapaneseUser() && GetACP() == JAPANESE_CODE_PAGE; }

namespace {

const char* SettingsBalloonText() {
  return JapaneseAnsiText() ? kSettingsBalloonTextJapanese : kSettingsBalloonTextEnglish;
}

// The record sizes the notification area and the menu manager expect of a 32-bit program.
static_assert(sizeof(void*) != 4 || NOTIFYICONDATAA_V3_SIZE == 504, "notify record V3 size");
static_assert(sizeof(void*) != 4 || sizeof(MENUITEMINFOA) == 48, "menu item record size");

// Windows ties an icon named by GUID to the path of the program that first showed it; a
// copy elsewhere is refused. The icon then goes by window and id for the rest of the run,
// so the menu stays reachable.
bool trayIconByGuid = true;

void FillRecord(NOTIFYICONDATAA* record, HWND window, UINT flags) {
  std::memset(record, 0, sizeof *record);
  record->cbSize = NOTIFYICONDATAA_V3_SIZE;
  record->hWnd = window;
  record->uID = TRAY_ICON_ID;
  record->uFlags = flags | (trayIconByGuid ? NIF_GUID : 0u);
  record->guidItem = TRAY_ICON_GUID;
}

// Cut to the field's size, always terminated.
void CopyText(char* to, size_t size, const char* text) {
  size_t i = 0;
  for (; i + 1 < size && text[i]; ++i) to[i] = text[i];
  to[i] = '\0';
}

HICON ModeIcon(UINT id) { return LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id)); }

}  // namespace

namespace {

void FillAddRecord(NOTIFYICONDATAA* record, HWND window) {
  AppName name;
  LoadAppName(&name);
  FillRecord(record, window, NIF_MESSAGE | NIF_ICON | NIF_TIP);
  record->uCallbackMessage = WM_APP_TRAY;
  record->hIcon = ModeIcon(IDI_TOUCHPAD_MODE);
  CopyText(record->szTip, sizeof record->szTip, name.text);
  record->uVersion = NOTIFYICON_VERSION;
}

// The notification area may be busy (Explorer starting): an add that times out may have
// taken effect anyway, which a modify settles at once; otherwise the add is still to do.
bool AddStillToDo(BOOL added, NOTIFYICONDATAA* record) {
  return !added && GetLastError() == TRAY_ADD_TIMEOUT_ERROR &&
         !Shell_NotifyIconA(NIM_MODIFY, record);
}

// Whatever became of the icon, the version is asked for once the add is over.
void EndAdd(HWND window, NOTIFYICONDATAA* record) {
  (void)KillTimer(window, TIMER_TRAY_RETRY);
  (void)Shell_NotifyIconA(NIM_SETVERSION, record);
}

}  // namespace

HMENU LoadTrayMenu(HINSTANCE instance) {
  WORD const language = JapaneseUser() ? MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)
                                       : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  HRSRC const found = FindResourceExA(instance, RT_MENU, MAKEINTRESOURCEA(IDR_TRAY_MENU), language);
  if (!found) return nullptr;
  HGLOBAL const loaded = LoadResource(instance, found);
  void const* menuTemplate = loaded ? LockResource(loaded) : nullptr;
  return menuTemplate ? LoadMenuIndirectA(menuTemplate) : nullptr;
}

void AddTrayIcon(HWND window) {
  trayIconByGuid = true;
  NOTIFYICONDATAA record;
  FillAddRecord(&record, window);

  BOOL added = Shell_NotifyIconA(NIM_ADD, &record);
  if (!added && GetLastError() != TRAY_ADD_TIMEOUT_ERROR) {
    // Still there (a "TaskbarCreated" from a shell that kept its icons): a modify suffices.
    // Otherwise the GUID itself was refused, and the icon goes by window and id instead.
    added = Shell_NotifyIconA(NIM_MODIFY, &record);
    if (!added) {
      trayIconByGuid = false;
      record.uFlags &= ~static_cast<UINT>(NIF_GUID);
      added = Shell_NotifyIconA(NIM_ADD, &record);
    }
  }
  // A timer, not a sleep: the thread keeps answering the hook and the rest of the world.
  if (AddStillToDo(added, &record)) {
    (void)SetTimer(window, TIMER_TRAY_RETRY, TRAY_RETRY_MS, nullptr);
    return;
  }
  EndAdd(window, &record);
}

LRESULT OnTrayRetryTimer(HWND window) {
  NOTIFYICONDATAA record;
  FillAddRecord(&record, window);
  if (AddStillToDo(Shell_NotifyIconA(NIM_ADD, &record), &record)) return 0;
  EndAdd(window, &record);
  // The mode's picture was set while the icon was missing (at start, or at a later change);
  // a sleeping add would have finished before it.
  UpdateModeIndicators(window);
  return 0;
}

void DeleteTrayIcon(HWND window) {
  NOTIFYICONDATAA record;
  FillRecord(&record, window, 0);
  (void)Shell_NotifyIconA(NIM_DELETE, &record);
}

void UpdateModeIndicators(HWND window) {
  HMENU const menu = GetSubMenu(GetMenu(window), 0);
  bool const touchpad = Mode == MODE_TOUCHPAD;
  NOTIFYICONDATAA record;
  FillRecord(&record, window, NIF_ICON);
  record.hIcon = ModeIcon(touchpad ? IDI_TOUCHPAD_MODE : IDI_TOUCHPANEL_MODE);
  (void)Shell_NotifyIconA(NIM_MODIFY, &record);

  struct Check {
    UINT command;
    bool checked;
  };
  Check const checks[2] = {{IDM_TOUCHPANEL, !touchpad}, {IDM_TOUCHPAD, touchpad}};
  for (const Check& check : checks) {
    // Read before write, so only the check bit changes.
    MENUITEMINFOA info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE;
    (void)GetMenuItemInfoA(menu, check.command, FALSE, &info);
    if (check.checked)
      info.fState |= MFS_CHECKED;
    else
      info.fState &= ~static_cast<UINT>(MFS_CHECKED);
    (void)SetMenuItemInfoA(menu, check.command, FALSE, &info);
  }
}

void ShowSettingsBalloon(HWND window) {
  AppName name;
  LoadAppName(&name);
  NOTIFYICONDATAA record;
  FillRecord(&record, window, NIF_INFO);
  CopyText(record.szInfoTitle, sizeof record.szInfoTitle, name.text);
  CopyText(record.szInfo, sizeof record.szInfo, SettingsBalloonText());
  record.uTimeout = BALLOON_TIMEOUT;
  record.dwInfoFlags = NIIF_INFO;
  (void)Shell_NotifyIconA(NIM_MODIFY, &record);
}

void ShowTrayMenu(HWND window) {
  HMENU const menu = GetSubMenu(GetMenu(window), 0);
  POINT point = {0, 0};
  (void)GetCursorPos(&point);
  // Without the foreground the menu would not close when the user clicks elsewhere.
  (void)SetForegroundWindow(window);
  (void)TrackPopupMenu(menu, TPM_BOTTOMALIGN, point.x, point.y, 0, window, nullptr);
}

LRESULT OnTrayMessage(HWND window, WPARAM iconId, LPARAM event) {
  if (iconId != TRAY_ICON_ID) return 0;
  UINT const what = static_cast<UINT>(event);
  if (what == WM_CONTEXTMENU || what == WM_RBUTTONDOWN || what == NIN_KEYSELECT_EVENT)
    ShowTrayMenu(window);
  return 0;
}
