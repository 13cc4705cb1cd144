// Hoistel: starts the program named on its command line with a primary token duplicated from
// its own, and ends at once. Its manifest asks for UI access; the duplicate carries that access
// on, so the program it starts (Palmdex) can send input to elevated windows too.
//
// UI access is granted only to signed programs in protected folders, because a program that has
// it can drive elevated windows. Hoistel therefore starts only a program lying in its own
// folder (installed, that is under Program Files beside it): otherwise any program of the user
// could run itself through Hoistel and get UI access.
//
// The command line is the application name exactly as given: no quotes are removed and no
// arguments are split off, so only an unquoted full or relative path of an existing program,
// extension included, starts anything. Nothing is shown, whatever happens, and the exit code
// is always 0.
#include "platform/win.h"

namespace {

// The long, full form of `path` (relative to the current directory, as CreateProcessAsUserA
// reads an application name), or false when it names no existing file or does not fit.
bool LongFullPath(LPCSTR path, char (&out)[MAX_PATH]) {
  char full[MAX_PATH];
  LPSTR filePart = NULL;
  DWORD const length = GetFullPathNameA(path, MAX_PATH, full, &filePart);
  if (length == 0 || length >= MAX_PATH) {
    return false;
  }
  // Also turns 8.3 short names into the long ones, so both forms of a folder compare equal.
  DWORD const longLength = GetLongPathNameA(full, out, MAX_PATH);
  return longLength != 0 && longLength < MAX_PATH;
}

// Length of the folder part of a full path, its last separator included.
size_t FolderLength(LPCSTR path) {
  size_t folder = 0;
  for (size_t i = 0; path[i] != '\0'; ++i) {
    if (IsDBCSLeadByte(static_cast<BYTE>(path[i])) && path[i + 1] != '\0') {
      ++i;  // a trail byte may look like a separator
    } else if (path[i] == '\\' || path[i] == '/') {
      folder = i + 1;
    }
  }
  return folder;
}

// Compares as the file system names folders: ordinally, ignoring the case of ASCII letters.
// Other characters must match byte for byte (a differing case there only refuses a start), and
// no locale rule may make two different names equal.
bool SameFolder(LPCSTR a, size_t aLength, LPCSTR b, size_t bLength) {
  if (aLength != bLength) {
    return false;
  }
  for (size_t i = 0; i < aLength; ++i) {
    BYTE x = static_cast<BYTE>(a[i]);
    BYTE y = static_cast<BYTE>(b[i]);
    if (IsDBCSLeadByte(x)) {
      // The pair is one character: both bytes must match exactly.
      if (x != y || i + 1 >= aLength || a[i + 1] != b[i + 1]) {
        return false;
      }
      ++i;
      continue;
    }
    if (x >= 'a' && x <= 'z') {
      x = static_cast<BYTE>(x - 'a' + 'A');
    }
    if (y >= 'a' && y <= 'z') {
      y = static_cast<BYTE>(y - 'a' + 'A');
    }
    if (x != y) {
      return false;
    }
  }
  return true;
}

// True when `target` names an existing file in the folder this program was started from.
bool LiesBesideUs(LPCSTR target) {
  char module[MAX_PATH];
  DWORD const length = GetModuleFileNameA(NULL, module, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return false;
  }
  char own[MAX_PATH];
  char wanted[MAX_PATH];
  if (!LongFullPath(module, own) || !LongFullPath(target, wanted)) {
    return false;
  }
  size_t const ownFolder = FolderLength(own);
  size_t const wantedFolder = FolderLength(wanted);
  return ownFolder != 0 && SameFolder(own, ownFolder, wanted, wantedFolder);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR cmdLine, int) {
  if (!LiesBesideUs(cmdLine)) {
    return 0;
  }

  // Everything zero but the size: the program gets our window station, desktop and the
  // default show state.
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started = {};

  // Neither result is tested: a failure leaves its handle NULL, and CreateProcessAsUserA
  // then fails in turn and starts nothing.
  HANDLE token = NULL;
  (void)OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &token);
  HANDLE primary = NULL;
  (void)DuplicateTokenEx(token, MAXIMUM_ALLOWED, NULL, SecurityImpersonation, TokenPrimary,
                         &primary);

  // The name goes on as given: it resolves against the same current directory as the check
  // above, and the program gets it as its command line. No command line, environment or
  // directory: the program gets our environment and current directory, which holds its
  // settings file.
  if (CreateProcessAsUserA(primary, cmdLine, NULL, NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                           &started)) {
    // We never wait for it.
    (void)CloseHandle(started.hThread);
    (void)CloseHandle(started.hProcess);
  }

  if (primary != NULL) {
    (void)CloseHandle(primary);
  }
  if (token != NULL) {
    (void)CloseHandle(token);
  }
  return 0;
}
