#include "shell/watcher.h"

#include <cstdint>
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
// Brings a reload back once the file is no longer being written; created at its first use.
HANDLE retryTimer;

// Last-write changes, and names: an editor that saves through a temporary file renames it
// onto ours. Last-access is left out: with it, the program's own reads of the file (the
// reload itself) would come back as changes where the file system records access times,
// and every reload would trigger the next (NTFS no longer records them by default anyway).
DWORD const kChangeFilter = FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME;
DWORD const kRecordHeader = 12;  // NextEntryOffset, Action, FileNameLength
DWORD const kRetryMs = 100;
char const kSettingsFile[] = ".\\Palmdex.ini";

bool WatchOpen() { return directoryHandle != INVALID_HANDLE_VALUE && directoryHandle != nullptr; }

// A record's name against "Palmdex.ini", case-sensitive and of the same length.
bool NamesSettingsFile(BYTE const* name, DWORD nameBytes) {
  static WCHAR const kName[] = {'P', 'a', 'l', 'm', 'd', 'e', 'x', '.', 'i', 'n', 'i'};
  if (nameBytes != sizeof kName) return false;
  for (size_t i = 0; i < sizeof kName / sizeof kName[0]; ++i) {
    WCHAR c;
    std::memcpy(&c, name + i * sizeof(WCHAR), sizeof c);
    if (c != kName[i]) return false;
  }
  return true;
}

// Actions after which the file holds new text under our name; removing it or renaming it
// away leaves nothing to load, and the save that follows is reported in turn.
bool LeavesNewText(DWORD action) {
  return action == FILE_ACTION_MODIFIED || action == FILE_ACTION_ADDED ||
         action == FILE_ACTION_RENAMED_NEW_NAME;
}

// Every record of the completion, not only the first: another file's change may come first.
bool CompletionReportsSave(DWORD bytes) {
  // The system dropped records that did not fit: the file may have been among them.
  if (bytes == 0) return true;
  DWORD at = 0;
  for (;;) {
    if (at + kRecordHeader > bytes || at + kRecordHeader > sizeof changeBuffer) return false;
    DWORD next, action, nameBytes;
    std::memcpy(&next, changeBuffer + at, sizeof next);
    std::memcpy(&action, changeBuffer + at + 4, sizeof action);
    std::memcpy(&nameBytes, changeBuffer + at + 8, sizeof nameBytes);
    if (nameBytes <= sizeof changeBuffer - at - kRecordHeader && LeavesNewText(action) &&
        NamesSettingsFile(changeBuffer + at + kRecordHeader, nameBytes))
      return true;
    if (next == 0) return false;
    at += next;
  }
}

enum class SettingsFileState { Free, BeingWritten, Missing };

// Whether another program still has the file open for writing: a read that shares reading
// only is refused while anyone holds it with write access, whatever sharing that one allows.
SettingsFileState ProbeSettingsFile() {
  HANDLE const file = CreateFileA(kSettingsFile, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    (void)CloseHandle(file);
    return SettingsFileState::Free;
  }
  DWORD const error = GetLastError();
  if (error == ERROR_SHARING_VIOLATION) return SettingsFileState::BeingWritten;
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
    return SettingsFileState::Missing;
  return SettingsFileState::Free;
}

void CALLBACK SettingsRetryRoutine(LPVOID, DWORD, DWORD) {
  if (!WatchOpen()) return;  // the watch was stopped meanwhile
  (void)PostMessageA(notifyWindow, WM_APP_SETTINGS, 0, 0);
}

// Asks again later, from a timer whose routine runs in the message loop's alertable wait:
// the main thread owns the keyboard hook and must never sit waiting for the writer.
bool RetryLater() {
  if (retryTimer == nullptr) retryTimer = CreateWaitableTimerA(nullptr, FALSE, nullptr);
  if (retryTimer == nullptr) return false;
  LARGE_INTEGER due;
  due.QuadPart = -static_cast<int64_t>(kRetryMs) * 10000;  // relative, in 100 ns units
  return SetWaitableTimer(retryTimer, &due, 0, SettingsRetryRoutine, nullptr, FALSE) != FALSE;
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

void CALLBACK SettingsWatchRoutine(DWORD, DWORD bytes, OVERLAPPED*) {
  if (!WatchOpen()) return;  // the watch was stopped; this is the cancelled request
  if (CompletionReportsSave(bytes)) (void)PostMessageA(notifyWindow, WM_APP_SETTINGS, 0, 0);
  (void)ArmSettingsWatch();
}

void StopSettingsWatch() {
  if (retryTimer != nullptr) {
    (void)CancelWaitableTimer(retryTimer);
    (void)CloseHandle(retryTimer);
    retryTimer = nullptr;
  }
  if (!WatchOpen()) return;
  (void)CancelIo(directoryHandle);
  (void)CloseHandle(directoryHandle);
  directoryHandle = INVALID_HANDLE_VALUE;
}

LRESULT OnSettingsChanged(HWND window) {
  // Loading while an editor is still writing would read half its text, and the write-back
  // would land in the middle of its save.
  switch (ProbeSettingsFile()) {
    case SettingsFileState::Free:
      break;
    case SettingsFileState::BeingWritten:
      if (RetryLater()) return 0;
      break;  // without a timer, a load now beats no load at all
    case SettingsFileState::Missing:
      // Removed, or between the two steps of a replacement: a load would write a file of
      // defaults in its place. The file's return is reported as a change of its own.
      return 0;
  }
  ShowSettingsBalloon(window);
  LoadSettings();
  LoadHotkeySettings();
  HookEnd();
  (void)HookStart(static_cast<unsigned long>(Settings.HookKeyCode),
                  static_cast<unsigned long>(Settings.HookKeyAction),
                  static_cast<unsigned long>(Settings.HookKeyTime), window, WM_APP_HOTKEY);
  return 0;
}
