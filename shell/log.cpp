/*
 * Appends time-stamped lines to one size-limited text file, held open in the shared logState.
 * LogLine formats a line and hands it to Write, which rotates a full file, moves to its end and
 * writes. OpenLog must succeed first: before it, and again after CloseLog, LogLine returns at
 * once. OpenLog also makes LogBinding the engine's binding observer, and CloseLog removes it. The
 * start and reload lines gather their details with small helpers and go through LogLine too.
 */
#include "shell/log.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "engine/binding.h"
#include "palmdex_version.h"
#include "shell/settings.h"

namespace {

// The log is kept on the local disk, never beside the settings: a settings folder may be on a
// slow share, and every line written there would also wake the folder's watch. The file stays
// open for the run and is written through the system's cache (no write-through, no flush), so
// a line costs a copy into memory at the rare moments it is written.
struct Log {
  HANDLE file = INVALID_HANDLE_VALUE;
  char path[MAX_PATH];
  DWORD size;  // bytes in the file, as far as we know
};
Log logState;

// Sharing writes lets Hoistel append while we hold the file open, and sharing deletion lets the
// file be renamed while a handle opened this way exists.
DWORD const kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Adds the whole text or nothing: false leaves `to` as it was. `to` must already be a terminated
// string, and size counts the whole buffer, so 3 characters plus 2 more need a size of 6.
bool Append(char* to, size_t size, LPCSTR text) {
  size_t const used = std::strlen(to);
  size_t const length = std::strlen(text);
  if (used + length + 1 > size) return false;
  std::memcpy(to + used, text, length + 1);
  return true;
}

bool OpenFile() {
  logState.file = CreateFileA(logState.path, GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (logState.file == INVALID_HANDLE_VALUE) return false;
  DWORD const end = SetFilePointer(logState.file, 0, nullptr, FILE_END);
  logState.size = end == INVALID_SET_FILE_POINTER ? 0 : end;
  return true;
}

// The full file becomes the older one, replacing the one before it.
void Rotate() {
  (void)CloseHandle(logState.file);
  logState.file = INVALID_HANDLE_VALUE;
  // Room for the suffix on the longest path: 259 characters, 2 for ".1" and the terminator make
  // 262, which is MAX_PATH + 2.
  char older[MAX_PATH + 2];
  older[0] = '\0';
  (void)Append(older, sizeof older, logState.path);
  (void)Append(older, sizeof older, kOldLogSuffix);
  (void)MoveFileExA(logState.path, older, MOVEFILE_REPLACE_EXISTING);
  (void)OpenFile();
}

void Write(LPCSTR line, DWORD length) {
  if (logState.file == INVALID_HANDLE_VALUE) return;
  // A line that lands exactly on the limit still fits: 262,084 + 60 = 262,144 is written, one byte
  // more rotates first.
  if (logState.size + length > LOG_LIMIT_BYTES) {
    // If the rename fails, the full file is opened again, this line still goes into it and the
    // next one tries to rotate anew. If the file cannot be reopened, this line and later ones are
    // dropped until OpenLog runs again.
    Rotate();
    if (logState.file == INVALID_HANDLE_VALUE) return;
  }
  // Hoistel may have added a line since: ours goes after it.
  DWORD const end = SetFilePointer(logState.file, 0, nullptr, FILE_END);
  if (end != INVALID_SET_FILE_POINTER) logState.size = end;
  DWORD written = 0;
  (void)WriteFile(logState.file, line, length, &written, nullptr);
  logState.size += written;
}

LPCSTR BindingEventText(BindingEvent event) {
  switch (event) {
    case BINDING_NO_PANEL: return "failed: the driver named no touch panel";
    case BINDING_OPEN_REFUSED: return "failed: the driver did not open the panel";
    case BINDING_ACQUIRE_REFUSED: return "failed: the driver did not hand the panel over";
    case BINDING_MADE: return "made";
    case BINDING_RELEASED: return "released";
  }
  return "?";
}

void LogBinding(const BindingReport* report) {
  LogLine("binding %s; device \"%s\" handle 0x%08lX mode word 0x%08lX registration 0x%08lX",
          BindingEventText(report->event), report->device,
          static_cast<unsigned long>(report->handle), static_cast<unsigned long>(report->modeWord),
          static_cast<unsigned long>(report->registration));
}

// One row describes one setting by its place in SettingsRecord, so DescribeChange can compare a
// key without code of its own. `real` must match the field's type: true reads a double, false an
// INT.
struct KeyField {
  LPCSTR name;
  size_t offset;
  bool real;
};
KeyField const kKeys[] = {
    {"LeftClickTime", offsetof(SettingsRecord, LeftClickTime), false},
    {"LeftClickArea", offsetof(SettingsRecord, LeftClickArea), false},
    {"RightClickTime", offsetof(SettingsRecord, RightClickTime), false},
    {"RightClickArea", offsetof(SettingsRecord, RightClickArea), false},
    {"VerticalScrollArea", offsetof(SettingsRecord, VerticalScrollArea), false},
    {"HorizontalScrollArea", offsetof(SettingsRecord, HorizontalScrollArea), false},
    {"PointerSpeed", offsetof(SettingsRecord, PointerSpeed), true},
    {"PointerAcceleration", offsetof(SettingsRecord, PointerAcceleration), true},
    {"ScrollSpeed", offsetof(SettingsRecord, ScrollSpeed), true},
    {"ScrollAcceleration", offsetof(SettingsRecord, ScrollAcceleration), true},
    {"HookKeyCode", offsetof(SettingsRecord, HookKeyCode), false},
    {"HookKeyAction", offsetof(SettingsRecord, HookKeyAction), false},
    {"HookKeyTime", offsetof(SettingsRecord, HookKeyTime), false},
    {"ScrollGlide", offsetof(SettingsRecord, ScrollGlide), false},
    {"DragLockTime", offsetof(SettingsRecord, DragLockTime), false},
};
// Only the rows are counted: a new field in SettingsRecord needs its own row and a new number here
// by hand.
static_assert(sizeof kKeys / sizeof kKeys[0] == 15, "one row per key of the settings file");

// "Key old -> new", or "" when the key kept its value.
void DescribeChange(const KeyField& key, const SettingsRecord& before, char* text, size_t size) {
  // Settings must already hold the new values, with `before` a copy taken ahead of the reload.
  // Both are read at the same byte offset, so the two values belong to the same field.
  unsigned char const* const was = reinterpret_cast<unsigned char const*>(&before) + key.offset;
  unsigned char const* const is = reinterpret_cast<unsigned char const*>(&Settings) + key.offset;
  text[0] = '\0';
  if (key.real) {
    double a, b;
    std::memcpy(&a, was, sizeof a);
    std::memcpy(&b, is, sizeof b);
    // %g prints six significant digits, so a smaller change still gets an entry but shows equal
    // numbers: 1.0000001 to 1.0000002 reads "1 -> 1".
    if (a != b) std::snprintf(text, size, "%s %g -> %g", key.name, a, b);
  } else {
    INT a, b;
    std::memcpy(&a, was, sizeof a);
    std::memcpy(&b, is, sizeof b);
    if (a != b) std::snprintf(text, size, "%s %d -> %d", key.name, a, b);
  }
}

LPCSTR ErrorText(DWORD error) {
  switch (error) {
    case 5: return "access denied";
    case 53: return "network path not found";
    case 64: return "network name no longer available";
    case 67: return "network name not found";
    default: return "error";
  }
}

// The true version where the registry has it (GetVersionEx reports 6.2 to a program whose
// manifest names no later system).
void WindowsVersion(char* text, size_t size) {
  std::snprintf(text, size, "unknown");
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return;
  // A number the registry lacks keeps its default, so these query results can be ignored. Major
  // 10, minor 0, build 19045, revision 3803 and release 22H2 give "10.0.19045.3803 22H2".
  DWORD major = 0, minor = 0, revision = 0;
  char build[32] = "?";
  char release[32] = "";
  DWORD length = sizeof major;
  (void)RegQueryValueExA(key, "CurrentMajorVersionNumber", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(&major), &length);
  length = sizeof minor;
  (void)RegQueryValueExA(key, "CurrentMinorVersionNumber", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(&minor), &length);
  length = sizeof revision;
  (void)RegQueryValueExA(key, "UBR", nullptr, nullptr, reinterpret_cast<BYTE*>(&revision), &length);
  // One byte is held back because a registry string may be stored without its terminator; the last
  // byte is set to zero below. A failed query may leave the buffer undefined, hence the "?" put
  // back.
  length = sizeof build - 1;
  if (RegQueryValueExA(key, "CurrentBuild", nullptr, nullptr, reinterpret_cast<BYTE*>(build),
                       &length) != ERROR_SUCCESS)
    std::snprintf(build, sizeof build, "?");
  build[sizeof build - 1] = '\0';
  length = sizeof release - 1;
  if (RegQueryValueExA(key, "DisplayVersion", nullptr, nullptr, reinterpret_cast<BYTE*>(release),
                       &length) != ERROR_SUCCESS)
    release[0] = '\0';
  release[sizeof release - 1] = '\0';
  (void)RegCloseKey(key);
  std::snprintf(text, size, "%lu.%lu.%s.%lu%s%s", static_cast<unsigned long>(major),
                static_cast<unsigned long>(minor), build, static_cast<unsigned long>(revision),
                release[0] ? " " : "", release);
}

typedef UINT(WINAPI* GetDpiForSystemProc)();

// Looked up: older systems lack it (0 then).
UINT SystemDpi() {
  FARPROC const proc = GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForSystem");
  return proc ? reinterpret_cast<GetDpiForSystemProc>(reinterpret_cast<void*>(proc))() : 0;
}

}  // namespace

void OpenLog() {
  if (logState.file != INVALID_HANDLE_VALUE) return;
  logState.path[0] = '\0';
  char folder[MAX_PATH];
  // On success the length excludes the terminator; a buffer too small gives the size needed
  // instead. Zero, or a length not below the buffer's size, therefore means no folder and no log.
  DWORD const length = GetEnvironmentVariableA("LOCALAPPDATA", folder, sizeof folder);
  if (length == 0 || length >= sizeof folder) return;
  if (!Append(folder, sizeof folder, "\\") || !Append(folder, sizeof folder, kLogFolder)) return;
  (void)CreateDirectoryA(folder, nullptr);  // there already, but for the first run
  char path[MAX_PATH];
  path[0] = '\0';
  if (!Append(path, sizeof path, folder) || !Append(path, sizeof path, "\\") ||
      !Append(path, sizeof path, kLogFile))
    return;
  std::memcpy(logState.path, path, sizeof path);
  if (!OpenFile()) {
    logState.path[0] = '\0';
    return;
  }
  SetBindingObserver(LogBinding);
}

void CloseLog() {
  // Detached first, so no binding report arrives once the file is closed. The path stays, and
  // LogPath still names the file.
  SetBindingObserver(nullptr);
  if (logState.file == INVALID_HANDLE_VALUE) return;
  (void)CloseHandle(logState.file);
  logState.file = INVALID_HANDLE_VALUE;
}

LPCSTR LogPath() { return logState.path; }

void LogLine(LPCSTR format, ...) {
  if (logState.file == INVALID_HANDLE_VALUE) return;
  char line[512];
  SYSTEMTIME now;
  GetLocalTime(&now);
  int const stamp =
      std::snprintf(line, sizeof line, "%04u-%02u-%02u %02u:%02u:%02u.%03u ", now.wYear, now.wMonth,
                    now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  if (stamp < 0) return;
  // The stamp takes 24 characters, leaving vsnprintf 512 - 2 - 24 = 486 bytes: 485 of text and a
  // terminator. The 2 held back keep room for the line end even when the text is cut.
  va_list arguments;
  va_start(arguments, format);
  (void)std::vsnprintf(line + stamp, sizeof line - 2 - static_cast<size_t>(stamp), format,
                       arguments);
  va_end(arguments);
  (void)Append(line, sizeof line, "\r\n");
  Write(line, static_cast<DWORD>(std::strlen(line)));
}

void LogStart() {
  char windows[96];
  WindowsVersion(windows, sizeof windows);
  RECT desktop = {0, 0, 0, 0};
  (void)GetWindowRect(GetDesktopWindow(), &desktop);
  char settings[MAX_PATH];
  if (GetFullPathNameA(kSettingsFile, sizeof settings, settings, nullptr) == 0)
    std::snprintf(settings, sizeof settings, "%s", kSettingsFile);
  LogLine(
      "start: Palmdex %s (%d-bit), Windows %s, %u dpi, %d monitor(s), desktop %ldx%ld, settings %s",
      PALMDEX_VERSION_STRING, static_cast<int>(sizeof(void*) * 8), windows, SystemDpi(),
      GetSystemMetrics(SM_CMONITORS), static_cast<long>(desktop.right - desktop.left),
      static_cast<long>(desktop.bottom - desktop.top), settings);
}

void LogSettingsChanges(const SettingsRecord& before) {
  // 400 bytes keep the list clear of LogLine's cut: 399 characters and the 19 of "settings
  // reloaded: " come to 418, under 485. A change that does not fit is left out whole.
  char changes[400];
  changes[0] = '\0';
  int count = 0;
  for (const KeyField& key : kKeys) {
    char change[96];
    DescribeChange(key, before, change, sizeof change);
    if (!change[0]) continue;
    if (count++ > 0) (void)Append(changes, sizeof changes, ", ");
    (void)Append(changes, sizeof changes, change);
  }
  if (count > 0) LogLine("settings reloaded: %s", changes);
}

void LogSettingsRefused(DWORD error) {
  LogLine("settings file not read (%s, %lu): the settings in force stay", ErrorText(error),
          static_cast<unsigned long>(error));
}
