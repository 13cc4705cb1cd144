// The watch runs on a thread of its own, the settings worker: the change requests, the timers,
// every open, read and write of the file. The main thread carries the touch samples and the
// keyboard hook and must never wait on a file (a slow network folder, a file grown to any
// size): the worker hands it each finished record through one small slot and a posted
// WM_APP_SETTINGS, and the main thread only copies the record and applies it.
#include "shell/watcher.h"

#include <cstdint>
#include <cstring>

#include "shell/log.h"
#include "shell/settings.h"
#include "shell/modes.h"
#include "shell/tray.h"
#include "shell/hook_guard.h"

namespace {

DWORD const kRecordHeader = 12;  // NextEntryOffset, Action, FileNameLength

// What the file held when the program last loaded or wrote it: a reload of the very same bytes
// (the program's own write-back coming back, a late or lost record, another file's change
// taken for a possible save) changes nothing and shows nothing.
struct Fingerprint {
  uint64_t hash;  // FNV-1a over every byte
  uint64_t size;
  bool operator==(Fingerprint const& other) const {
    return hash == other.hash && size == other.size;
  }
};

// What the worker hands over. Filled and emptied under the lock, which guards nothing but these
// few bytes: no file call is ever made while it is held.
struct Handoff {
  CRITICAL_SECTION lock;
  bool full;            // a WM_APP_SETTINGS is on its way for what is here
  bool hasRecord;
  SettingsRecord record;  // a complete record, every key as loaded
  bool announce;        // new text from the user: show the balloon, restart the hook
  bool refused;         // the file was refused unread: say so, keep the settings in force
  bool unreadable;      // the file could not be read: the log hears it, with its error
  DWORD unreadableError;
};
Handoff handoff;

// The main thread's hold on the worker. The stop event is made before the worker starts and
// only read by it.
struct Worker {
  HANDLE thread;
  HANDLE stopEvent;
};
Worker worker;

// The worker's own state, from its start to its end; the main thread fills the first fields
// before it starts the worker and touches nothing of it afterwards.
struct WatchState {
  HWND notifyWindow;
  bool stopping;  // the worker's own note, once it has seen the stop
  bool refusalShown;  // one balloon for a file refused, until a file is loaded again
  bool unreadableTold;  // the log heard that the file could not be read, until a read succeeds
  HANDLE directoryHandle = INVALID_HANDLE_VALUE;
  OVERLAPPED request;
  // FILE_NOTIFY_INFORMATION records: room for any one record, whatever its name's length.
  alignas(4) BYTE changeBuffer[kRecordHeader + MAX_PATH * sizeof(WCHAR)];
  Fingerprint loaded;
  bool loadedKnown;
  // A reload found the file short of keys or values in the program's form; the write waits
  // until the file has been quiet for kQuietMs and no other program holds it for writing.
  bool writeBackDue;
  bool quietReached;
  // One timer for every wait on the file: the quiet time, then the writer's hold. Its routine
  // runs in the worker's alertable wait.
  HANDLE fileTimer;
  bool fileTimerSet;
  int fileWaits;  // checks of a busy file so far, for the back-off
  // Brings the watch back after the folder was lost (a network drive gone after sleep).
  HANDLE watchTimer;
  DWORD watchRetryMs;
};
WatchState w;

// Last-write changes, and names: an editor that saves through a temporary file renames it
// onto ours. Last-access is left out: with it, the program's own reads of the file (the
// reload itself) would come back as changes where the file system records access times,
// and every reload would trigger the next (NTFS no longer records them by default anyway).
DWORD const kChangeFilter = FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME;
DWORD const kQuietMs = 1000;
// A busy file is asked again every 100 ms during the first second, then once a second.
DWORD const kBusyFirstMs = 100;
int const kBusyFirstChecks = 10;
DWORD const kBusyLaterMs = 1000;
DWORD const kWatchRetryFirstMs = 1000;
DWORD const kWatchRetryLongestMs = 60000;
// Every open of the file lets others read, write, rename and delete it: the program's opens
// must never make an editor's save fail.
DWORD const kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool WatchOpen() {
  return w.directoryHandle != INVALID_HANDLE_VALUE && w.directoryHandle != nullptr;
}

WCHAR FoldCase(WCHAR c) { return (c >= 'A' && c <= 'Z') ? static_cast<WCHAR>(c - 'A' + 'a') : c; }

// A record's name against the settings file's, ignoring case as the file system does: a file
// saved as "palmdex.ini" is the one the profile functions read.
bool NamesSettingsFile(BYTE const* name, DWORD nameBytes) {
  size_t const length = std::strlen(kSettingsFileName);
  if (nameBytes != length * sizeof(WCHAR)) return false;
  for (size_t i = 0; i < length; ++i) {
    WCHAR c;
    std::memcpy(&c, name + i * sizeof(WCHAR), sizeof c);
    if (FoldCase(c) != FoldCase(static_cast<WCHAR>(kSettingsFileName[i]))) return false;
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
    if (at + kRecordHeader > bytes || at + kRecordHeader > sizeof w.changeBuffer) return false;
    DWORD next, action, nameBytes;
    std::memcpy(&next, w.changeBuffer + at, sizeof next);
    std::memcpy(&action, w.changeBuffer + at + 4, sizeof action);
    std::memcpy(&nameBytes, w.changeBuffer + at + 8, sizeof nameBytes);
    if (nameBytes <= sizeof w.changeBuffer - at - kRecordHeader && LeavesNewText(action) &&
        NamesSettingsFile(w.changeBuffer + at + kRecordHeader, nameBytes))
      return true;
    if (next == 0) return false;
    at += next;
  }
}

enum class FileRead { Read, Missing, Busy, Unreadable, TooLarge };

// Reads the whole file once, in small pieces, into its fingerprint; a file larger than any real
// one is refused by its size before a byte is read, and a read that finds it grown since stops
// at the limit.
FileRead ReadFingerprint(Fingerprint* print) {
  HANDLE const file = CreateFileA(kSettingsFile, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD const error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return FileRead::Missing;
    // Held by a program that lets nobody read it: its close is reported as a change only
    // where the system reports at close, so the file is asked again.
    if (error == ERROR_SHARING_VIOLATION) return FileRead::Busy;
    return FileRead::Unreadable;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) {
    (void)CloseHandle(file);
    return FileRead::Unreadable;
  }
  if (size.QuadPart > kLargestSettingsFile) {
    (void)CloseHandle(file);
    return FileRead::TooLarge;
  }
  print->hash = 14695981039346656037ull;
  print->size = 0;
  BYTE chunk[4096];
  DWORD got = 0;
  bool ok;
  while ((ok = ReadFile(file, chunk, sizeof chunk, &got, nullptr) != FALSE) && got > 0) {
    for (DWORD i = 0; i < got; ++i) print->hash = (print->hash ^ chunk[i]) * 1099511628211ull;
    print->size += got;
    if (print->size > kLargestSettingsFile) break;
  }
  (void)CloseHandle(file);
  if (!ok) return FileRead::Unreadable;
  return print->size > kLargestSettingsFile ? FileRead::TooLarge : FileRead::Read;
}

// Whether another program has the file open for writing: an open that shares reading only is
// refused while anyone holds it with write access, whatever sharing that one allows. It
// shares delete, so an editor's rename onto the file still succeeds while we hold it.
bool WriterHoldsFile() {
  HANDLE const file = CreateFileA(kSettingsFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    (void)CloseHandle(file);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

void CheckSettingsFile();

void CALLBACK FileTimerRoutine(LPVOID quietTime, DWORD, DWORD) {
  w.fileTimerSet = false;
  if (w.stopping) return;
  if (quietTime != nullptr) w.quietReached = true;
  CheckSettingsFile();
}

bool SetRelativeTimer(HANDLE* timer, DWORD ms, PTIMERAPCROUTINE routine, LPVOID argument) {
  if (*timer == nullptr) *timer = CreateWaitableTimerA(nullptr, FALSE, nullptr);
  if (*timer == nullptr) return false;
  LARGE_INTEGER due;
  due.QuadPart = -static_cast<int64_t>(ms) * 10000;  // relative, in 100 ns units
  return SetWaitableTimer(*timer, &due, 0, routine, argument, FALSE) != FALSE;
}

// The file has to be asked again later: soon at first, then about once a second, so a long
// hold costs one wake-up a second.
bool AskAgainLater() {
  DWORD const ms = w.fileWaits < kBusyFirstChecks ? kBusyFirstMs : kBusyLaterMs;
  ++w.fileWaits;
  w.fileTimerSet = SetRelativeTimer(&w.fileTimer, ms, FileTimerRoutine, nullptr);
  return w.fileTimerSet;
}

void StartQuietTime() {
  static int quietTime;  // any address: tells the routine which wait ended
  w.quietReached = false;
  w.fileWaits = 0;
  w.fileTimerSet = SetRelativeTimer(&w.fileTimer, kQuietMs, FileTimerRoutine, &quietTime);
}

bool SameHotkey(SettingsRecord const& a, SettingsRecord const& b) {
  return a.HookKeyCode == b.HookKeyCode && a.HookKeyAction == b.HookKeyAction &&
         a.HookKeyTime == b.HookKeyTime;
}

// Worker side: puts what it found into the slot, and posts only when the slot was empty, so
// the main thread gets one message for however much piled up meanwhile; a newer record
// replaces an older one.
void HandOver(SettingsRecord const* record, bool announce, bool refused) {
  EnterCriticalSection(&handoff.lock);
  bool const post = !handoff.full;
  handoff.full = true;
  if (record != nullptr) {
    handoff.hasRecord = true;
    handoff.record = *record;
    handoff.refused = false;
  }
  handoff.announce = handoff.announce || announce;
  handoff.refused = handoff.refused || refused;
  LeaveCriticalSection(&handoff.lock);
  if (post) (void)PostMessageA(w.notifyWindow, WM_APP_SETTINGS, 0, 0);
}

// Only for the log: the settings in force stay, and the user is not bothered.
void HandOverUnreadable(DWORD error) {
  EnterCriticalSection(&handoff.lock);
  bool const post = !handoff.full;
  handoff.full = true;
  handoff.unreadable = true;
  handoff.unreadableError = error;
  LeaveCriticalSection(&handoff.lock);
  if (post) (void)PostMessageA(w.notifyWindow, WM_APP_SETTINGS, 0, 0);
}

FileRead NoteLoaded() {
  FileRead const read = ReadFingerprint(&w.loaded);
  w.loadedKnown = read == FileRead::Read;
  return read;
}

bool OpenWatch() {
  w.directoryHandle = CreateFileA(".", FILE_LIST_DIRECTORY, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  if (!WatchOpen()) return false;
  std::memset(&w.request, 0, sizeof w.request);
  return ArmSettingsWatch() != FALSE;
}

void CALLBACK WatchTimerRoutine(LPVOID, DWORD, DWORD) {
  if (w.stopping || WatchOpen()) return;
  if (OpenWatch()) {
    w.watchRetryMs = kWatchRetryFirstMs;
    // Saves made while the folder was out of reach were never reported.
    CheckSettingsFile();
    return;
  }
  w.watchRetryMs = w.watchRetryMs * 2 > kWatchRetryLongestMs ? kWatchRetryLongestMs
                                                              : w.watchRetryMs * 2;
  (void)SetRelativeTimer(&w.watchTimer, w.watchRetryMs, WatchTimerRoutine, nullptr);
}

// The worker's look at the file after a change was reported, a wait ended or the watch came
// back: a refusal, a record of new text, or the write-back once the file has been quiet.
void CheckSettingsFile() {
  Fingerprint now;
  switch (ReadFingerprint(&now)) {
    case FileRead::Read:
      break;
    case FileRead::Busy:
      if (!w.fileTimerSet) (void)AskAgainLater();
      return;
    case FileRead::TooLarge:
      // Larger than any settings file: nothing of it is read or written back, and whatever
      // write-back waited is dropped; the settings in force stay. The user hears it once.
      w.writeBackDue = false;
      w.loadedKnown = false;  // a sane save afterwards is new text, whatever it holds
      if (!w.refusalShown) HandOver(nullptr, false, true);
      w.refusalShown = true;
      return;
    case FileRead::Missing:
      // Removed, or between the two steps of a replacement: a load would write a file of
      // defaults in its place. The file's return is reported as a change of its own.
      return;
    case FileRead::Unreadable: {
      // Out of reach (a network folder gone) or refused: the settings in force stay. The
      // folder's return is reported by the watch. The log hears it once until a read succeeds.
      DWORD const error = GetLastError();
      if (!w.unreadableTold) HandOverUnreadable(error);
      w.unreadableTold = true;
      return;
    }
  }
  w.refusalShown = false;
  w.unreadableTold = false;
  SettingsRecord record;
  if (!w.loadedKnown || !(now == w.loaded)) {
    // New text: in force at once, read while an editor may still hold the file (reading is
    // safe then); only the write-back waits, so it never lands in the middle of a save.
    w.loaded = now;
    w.loadedKnown = true;
    DeferSettingsWriteBack(true);
    LoadSettings(&record);
    LoadHotkeySettings(&record);
    DeferSettingsWriteBack(false);
    w.writeBackDue = TakeSettingsWriteBackDue();
    HandOver(&record, true, false);
    if (w.writeBackDue) StartQuietTime();
    return;
  }
  if (!w.writeBackDue) return;
  if (!w.quietReached) {
    if (!w.fileTimerSet) StartQuietTime();
    return;
  }
  if (WriterHoldsFile()) {
    if (!w.fileTimerSet) (void)AskAgainLater();
    return;
  }
  // Quiet for a second, the same bytes as the reload read, nobody writing: the file is read
  // once more and completed.
  w.writeBackDue = false;
  w.fileWaits = 0;
  LoadSettings(&record);
  LoadHotkeySettings(&record);
  (void)NoteLoaded();
  HandOver(&record, false, false);
}

void CancelFileTimers() {
  if (w.fileTimer != nullptr) {
    (void)CancelWaitableTimer(w.fileTimer);
    (void)CloseHandle(w.fileTimer);
    w.fileTimer = nullptr;
    w.fileTimerSet = false;
  }
  if (w.watchTimer != nullptr) {
    (void)CancelWaitableTimer(w.watchTimer);
    (void)CloseHandle(w.watchTimer);
    w.watchTimer = nullptr;
  }
}

DWORD WINAPI SettingsWorker(LPVOID) {
  // The load at start has just written what it had to, or refused the file.
  if (NoteLoaded() == FileRead::TooLarge) {
    w.refusalShown = true;
    HandOver(nullptr, false, true);
  }
  if (OpenWatch()) {
    // Every routine of the watch runs in this wait, on this thread.
    while (WaitForSingleObjectEx(worker.stopEvent, INFINITE, TRUE) != WAIT_OBJECT_0) {
    }
  }
  w.stopping = true;
  CancelFileTimers();
  if (WatchOpen()) {
    (void)CancelIo(w.directoryHandle);
    (void)CloseHandle(w.directoryHandle);
    w.directoryHandle = INVALID_HANDLE_VALUE;
  }
  return 0;
}

// At the end the worker gets this long to finish what it does (a write-back under way) before
// the program goes on without it; more would hold the exit, and the hook, on a slow folder.
DWORD const kWorkerEndMs = 500;

}  // namespace

BOOL StartSettingsWatch(HWND window) {
  w = WatchState{};
  w.notifyWindow = window;
  w.watchRetryMs = kWatchRetryFirstMs;
  std::memset(&handoff, 0, sizeof handoff);
  InitializeCriticalSection(&handoff.lock);
  worker.stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (worker.stopEvent == nullptr) return FALSE;
  worker.thread = CreateThread(nullptr, 0, SettingsWorker, nullptr, 0, nullptr);
  if (worker.thread == nullptr) {
    (void)CloseHandle(worker.stopEvent);
    worker.stopEvent = nullptr;
    return FALSE;
  }
  return TRUE;
}

BOOL ArmSettingsWatch() {
  std::memset(w.changeBuffer, 0, sizeof w.changeBuffer);
  if (!ReadDirectoryChangesW(w.directoryHandle, w.changeBuffer, sizeof w.changeBuffer, FALSE,
                             kChangeFilter, nullptr, &w.request, SettingsWatchRoutine)) {
    (void)CloseHandle(w.directoryHandle);
    w.directoryHandle = INVALID_HANDLE_VALUE;
    return FALSE;
  }
  return TRUE;
}

void CALLBACK SettingsWatchRoutine(DWORD error, DWORD bytes, OVERLAPPED*) {
  if (w.stopping || !WatchOpen()) return;  // the cancelled request of the end
  // A completion with an error carries no records: the folder's state is unknown, so the file
  // is looked at (a load that finds the same bytes, or none it can read, changes nothing).
  if (error != ERROR_SUCCESS || CompletionReportsSave(bytes)) CheckSettingsFile();
  if (ArmSettingsWatch()) return;
  // The folder went away under the watch; it is opened again once it is back.
  (void)SetRelativeTimer(&w.watchTimer, w.watchRetryMs, WatchTimerRoutine, nullptr);
}

void StopSettingsWatch() {
  if (worker.thread == nullptr) return;
  (void)SetEvent(worker.stopEvent);
  // A worker still held by a slow file is left to the end of the process, its handles with it.
  if (WaitForSingleObject(worker.thread, kWorkerEndMs) != WAIT_OBJECT_0) {
    worker = Worker{};
    return;
  }
  (void)CloseHandle(worker.thread);
  (void)CloseHandle(worker.stopEvent);
  worker = Worker{};
  DeleteCriticalSection(&handoff.lock);
}

LRESULT OnSettingsChanged(HWND window) {
  if (worker.thread == nullptr) return 0;
  EnterCriticalSection(&handoff.lock);
  Handoff const taken = handoff;
  handoff.full = false;
  handoff.hasRecord = false;
  handoff.announce = false;
  handoff.refused = false;
  handoff.unreadable = false;
  LeaveCriticalSection(&handoff.lock);
  if (taken.unreadable) LogSettingsRefused(taken.unreadableError);
  if (taken.refused) {
    ShowSettingsRefusedBalloon(window);
    OutputDebugStringA("Palmdex: Palmdex.ini is larger than 64 KB; it was not read\n");
    LogLine("settings file larger than 64 KiB: not read, the settings in force stay");
  }
  if (!taken.hasRecord) return 0;
  bool const hotkeyChanged = !SameHotkey(taken.record, Settings);
  Settings = taken.record;
  if (taken.announce) ShowSettingsBalloon(window);
  if (taken.announce || hotkeyChanged) RestartHotkeyHook(window);
  return 0;
}
