#include "shell/launch.h"

#include <cstdio>
#include <cstring>

#include "shell/log.h"
#include "shell/settings.h"

namespace {

// A program we start inherits our token, and with it the UI access Hoistel gave us, which
// lets it drive elevated windows. The editor comes from the user's file associations, which
// any program of the user's may change, so it starts as a child of the desktop's shell: the
// system gives a child its parent's token, the shell's ordinary one.
char commandLine[2 * MAX_PATH + 64];

// Room for a list of one attribute on either build (the system says how much it needs).
alignas(8) BYTE attributeListSpace[128];

bool Put(LPSTR out, DWORD size, DWORD* used, LPCSTR text, size_t length) {
  if (*used + length + 1 > size) return false;
  std::memcpy(out + *used, text, length);
  *used += static_cast<DWORD>(length);
  out[*used] = '\0';
  return true;
}

void DefaultEditor(LPSTR command, DWORD size) {
  char system[MAX_PATH];
  UINT const length = GetSystemDirectoryA(system, sizeof system);
  if (length == 0 || length >= sizeof system) {
    std::snprintf(command, size, "notepad.exe %%1");
    return;
  }
  std::snprintf(command, size, "\"%s\\notepad.exe\" %%1", system);
}

// The shell's process, opened so that it can be named the parent of a new one; null when the
// desktop has no shell (Explorer not running) or it is refused.
HANDLE OpenShellProcess() {
  HWND const shell = GetShellWindow();
  if (!shell) return nullptr;
  DWORD processId = 0;
  (void)GetWindowThreadProcessId(shell, &processId);
  if (processId == 0) return nullptr;
  return OpenProcess(PROCESS_CREATE_PROCESS, FALSE, processId);
}

}  // namespace

bool BuildEditorCommand(LPCSTR association, LPCSTR path, LPSTR out, DWORD size) {
  char expanded[2 * MAX_PATH];
  DWORD const needed = ExpandEnvironmentStringsA(association, expanded, sizeof expanded);
  if (needed == 0 || needed > sizeof expanded) return false;
  DWORD used = 0;
  out[0] = '\0';
  bool pathPlaced = false;
  for (LPCSTR c = expanded; *c; ++c) {
    if (c[0] == '%' && (c[1] == '1' || c[1] == 'L' || c[1] == 'l')) {
      if (!Put(out, size, &used, path, std::strlen(path))) return false;
      pathPlaced = true;
      ++c;
    } else if (c[0] == '%' && c[1] == '*') {
      ++c;
    } else if (!Put(out, size, &used, c, 1)) {
      return false;
    }
  }
  if (pathPlaced) return true;
  return Put(out, size, &used, " \"", 2) && Put(out, size, &used, path, std::strlen(path)) &&
         Put(out, size, &used, "\"", 1);
}

bool OpenSettingsInEditor() {
  char path[MAX_PATH];
  DWORD const pathLength = GetFullPathNameA(kSettingsFile, sizeof path, path, nullptr);
  if (pathLength == 0 || pathLength >= sizeof path) {
    LogLine("settings: no full path for %s", kSettingsFile);
    return false;
  }
  char association[2 * MAX_PATH];
  DWORD associationSize = sizeof association;
  // A packaged editor (or none) has no command line here: Notepad stands in.
  if (AssocQueryStringA(ASSOCF_NONE, ASSOCSTR_COMMAND, ".ini", "open", association,
                        &associationSize) != S_OK ||
      association[0] == '\0')
    DefaultEditor(association, sizeof association);
  if (!BuildEditorCommand(association, path, commandLine, sizeof commandLine)) {
    LogLine("settings: the editor's command is too long: %s", association);
    return false;
  }

  HANDLE shell = OpenShellProcess();
  if (!shell) {
    // Never with our own token instead.
    LogLine("settings: editor not started: no shell process to start it from (error %lu)",
            static_cast<unsigned long>(GetLastError()));
    return false;
  }
  LPPROC_THREAD_ATTRIBUTE_LIST const list =
      reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeListSpace);
  SIZE_T listSize = 0;
  (void)InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  bool started = false;
  DWORD error = 0;
  if (listSize <= sizeof attributeListSpace &&
      InitializeProcThreadAttributeList(list, 1, 0, &listSize)) {
    if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_PARENT_PROCESS, &shell,
                                  sizeof shell, nullptr, nullptr)) {
      STARTUPINFOEXA startup;
      std::memset(&startup, 0, sizeof startup);
      startup.StartupInfo.cb = sizeof startup;
      startup.lpAttributeList = list;
      PROCESS_INFORMATION process;
      std::memset(&process, 0, sizeof process);
      started = CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE,
                               EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                               &process) != FALSE;
      error = started ? 0 : GetLastError();
      if (started) {
        (void)CloseHandle(process.hThread);
        (void)CloseHandle(process.hProcess);
      }
    } else {
      error = GetLastError();
    }
    DeleteProcThreadAttributeList(list);
  } else {
    error = GetLastError();
  }
  (void)CloseHandle(shell);
  if (started)
    LogLine("settings: editor started as the shell's child: %s", commandLine);
  else
    LogLine("settings: editor not started (error %lu): %s", static_cast<unsigned long>(error),
            commandLine);
  return started;
}
