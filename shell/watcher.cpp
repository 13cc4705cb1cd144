#include "shell/watcher.h"

#include <cstring>

#include "shell/settings.h"
#include "shell/modes.h"
#include "shell/tray.h"
#include "strokewatch/strokewatch.h"

namespace {

HWND notifyWindow;
HANDLE directoryHandle = INVALID_HANDLE_VALUE;
OVERLAPPED request;
// FILE_NOTIFY_INFORMATION records; room for three records of a name as long as ours.
alignas(4) BYTE changeBuffer[128];

// Only last-write changes: with last-access in the filter, the program's own reads of the
// file (the reload itself) would come back as changes where the file system records access
// times, and every reload would trigger the next.
DWORD const kChangeFilter = FILE_NOTIFY_CHANGE_LAST_WRITE;
size_t const kFileNameOffset = 12;

bool WatchOpen() { return directoryHandle != INVALID_HANDLE_VALUE && directoryHandle != nullptr; }

// The first record's name against "Palmdex.ini", case-sensitive, terminating zero included;
// the zero comes from the buffer's zeroing, as the system does not write one.
bool FirstRecordIsSettingsFile() {
  static WCHAR const kName[] = {'P', 'a', 'l', 'm', 'd', 'e', 'x', '.', 'i', 'n', 'i', 0};
  for (size_t i = 0; i < sizeof kName / sizeof kName[0]; ++i) {
    WCHAR c;
    std::memcpy(&c, changeBuffer + kFileNameOffset + i * sizeof(WCHAR), sizeof c);
    if (c != kName[i]) return false;
  }
  return true;
}

}  // namespace

BOOL StartSettingsWatch(HWND window) {
  notifyWindow = window;
  directoryHandle = CreateFileA(".", FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  if (!WatchOpen()) return FALSE;
  std::memset(&request, 0, sizeof request);
  return ArmSettingsWatch();
}

BOOL ArmSettingsWatch() {
  std::memset(changeBuffer, 0, sizeof changeBuffer);
  if (!ReadDirectoryChangesW(directoryHandle, changeBuffer, sizeof changeBuffer, FALSE,
                             kChangeFilter, nullptr, &request, SettingsWatchRoutine)) {
    (void)CloseHandle(directoryHandle);
    directoryHandle = INVALID_HANDLE_VALUE;
    return FALSE;
  }
  return TRUE;
}

void CALLBACK SettingsWatchRoutine(DWORD, DWORD, OVERLAPPED*) {
  if (!WatchOpen()) return;  // the watch was stopped; this is the cancelled request
  if (FirstRecordIsSettingsFile()) (void)PostMessageA(notifyWindow, WM_APP_SETTINGS, 0, 0);
  (void)ArmSettingsWatch();
}

void StopSettingsWatch() {
  if (!WatchOpen()) return;
  (void)CancelIo(directoryHandle);
  (void)CloseHandle(directoryHandle);
  directoryHandle = INVALID_HANDLE_VALUE;
}

LRESULT OnSettingsChanged(HWND window) {
  ShowSettingsBalloon(window);
  LoadSettings();
  LoadHotkeySettings();
  HookEnd();
  (void)HookStart(static_cast<unsigned long>(Settings.HookKeyCode),
                  static_cast<unsigned long>(Settings.HookKeyAction),
                  static_cast<unsigned long>(Settings.HookKeyTime), window, WM_APP_HOTKEY);
  return 0;
}
