#include "shell/tray.h"

#include <cstring>

#include "engine/display.h"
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
// "設定ファイルが大きすぎるため読み込みませんでした" in code page 932.
char const kRefusedBalloonTextJapanese[] =
    "\x90\xdd\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x91\xe5\x82\xab\x82\xb7"
    "\x82\xac\x82\xe9\x82\xbd\x82\xdf\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xdc\x82\xb9"
    "\x82\xf1\x82\xc5\x82\xb5\x82\xbd";
static_assert(sizeof kRefusedBalloonTextJapanese == 48 + 1, "24 double-byte characters");
char const kRefusedBalloonTextEnglish[] = "Settings file larger than 64 KB: not loaded";

// "タッチパネルが見つかりません。接続されたら、メニューで「タッチパッド」を選んでください。" in code
// page 932.
char const kPanelNotFoundTextJapanese[] =
    "\x83\x5e\x83\x62\x83\x60\x83\x70\x83\x6c\x83\x8b\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8"
    "\x82\xdc\x82\xb9\x82\xf1\x81\x42\x90\xda\x91\xb1\x82\xb3\x82\xea\x82\xbd\x82\xe7\x81\x41"
    "\x83\x81\x83\x6a\x83\x85\x81\x5b\x82\xc5\x81\x75\x83\x5e\x83\x62\x83\x60\x83\x70\x83\x62"
    "\x83\x68\x81\x76\x82\xf0\x91\x49\x82\xf1\x82\xc5\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42";
static_assert(sizeof kPanelNotFoundTextJapanese == 88 + 1, "44 double-byte characters");
char const kPanelNotFoundTextEnglish[] = "Touch panel not found. Once it is back, choose Touchpad in the menu.";

UINT const JAPANESE_CODE_PAGE = 932;

}  // namespace

// The texts follow the user's interface language, decided here once and explicitly rather
// than by the loader's own choice among the resource's languages.
bool JapaneseUser() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE; }

// Windows reads ANSI text in the ANSI code page: Japanese bytes mean Japanese only where that
// page is 932. A Japanese interface on another page gets the English text rather than garbage.
bool JapaneseAnsiText() { return JapaneseUser() && GetACP() == JAPANESE_CODE_PAGE; }

namespace {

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

// The two mode icons at the notification area's size for the primary monitor's DPI, drawn at
// that size (16, 20, 24, 32 or 48 px): a system-sized icon would be squeezed and blurred.
// Loaded again when the size changes; the area keeps copies of its own.
struct SizedIcon {
  UINT id;
  int size;
  HICON icon;
};
SizedIcon modeIcons[2] = {{IDI_TOUCHPAD_MODE, 0, nullptr}, {IDI_TOUCHPANEL_MODE, 0, nullptr}};
// Our icon deleted at shut-down: a later mode change (a hotkey that found no panel) has no
// icon to update and loads no picture for it.
bool trayIconDeleted;

HICON ModeIcon(UINT id) {
  SizedIcon& cached = modeIcons[id == IDI_TOUCHPAD_MODE ? 0 : 1];
  int const size = TrayIconSize();
  if (cached.icon && cached.size == size) return cached.icon;
  HICON const loaded = static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr),
                                                     MAKEINTRESOURCEA(id), IMAGE_ICON, size, size, 0));
  if (!loaded) return LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id));
  if (cached.icon) (void)DestroyIcon(cached.icon);
  cached.icon = loaded;
  cached.size = size;
  return loaded;
}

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
  trayIconDeleted = false;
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
  // Our own icon gone, its pictures go too (the start's delete of a leftover has none).
  if (!window) return;
  trayIconDeleted = true;
  for (SizedIcon& cached : modeIcons) {
    if (cached.icon) (void)DestroyIcon(cached.icon);
    cached.icon = nullptr;
    cached.size = 0;
  }
}

void UpdateModeIndicators(HWND window) {
  HMENU const menu = GetSubMenu(GetMenu(window), 0);
  bool const touchpad = Mode == MODE_TOUCHPAD;
  if (!trayIconDeleted) {
    NOTIFYICONDATAA record;
    FillRecord(&record, window, NIF_ICON);
    record.hIcon = ModeIcon(touchpad ? IDI_TOUCHPAD_MODE : IDI_TOUCHPANEL_MODE);
    (void)Shell_NotifyIconA(NIM_MODIFY, &record);
  }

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

namespace {

void ShowBalloon(HWND window, const char* text, DWORD icon) {
  AppName name;
  LoadAppName(&name);
  NOTIFYICONDATAA record;
  FillRecord(&record, window, NIF_INFO);
  CopyText(record.szInfoTitle, sizeof record.szInfoTitle, name.text);
  CopyText(record.szInfo, sizeof record.szInfo, text);
  record.uTimeout = BALLOON_TIMEOUT;
  record.dwInfoFlags = icon;
  (void)Shell_NotifyIconA(NIM_MODIFY, &record);
}

}  // namespace

void ShowSettingsBalloon(HWND window) {
  ShowBalloon(window, JapaneseAnsiText() ? kSettingsBalloonTextJapanese : kSettingsBalloonTextEnglish,
              NIIF_INFO);
}

void ShowSettingsRefusedBalloon(HWND window) {
  ShowBalloon(window, JapaneseAnsiText() ? kRefusedBalloonTextJapanese : kRefusedBalloonTextEnglish,
              NIIF_WARNING);
}

void ShowPanelNotFoundBalloon(HWND window) {
  ShowBalloon(window, JapaneseAnsiText() ? kPanelNotFoundTextJapanese : kPanelNotFoundTextEnglish,
              NIIF_WARNING);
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

LRESULT OnDisplayChanged(HWND window) {
  RefreshPanelDisplay();
  UpdateModeIndicators(window);
  return 0;
}
