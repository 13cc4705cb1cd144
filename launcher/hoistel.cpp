// Hoistel: starts the program named on its command line with a primary token duplicated from
// its own, and ends at once. Its manifest asks for UI access; the duplicate carries that access
// on, so the program it starts (Palmdex) can send input to elevated windows too.
//
// The command line is the application name exactly as given: no quotes are removed and no
// arguments are split off, so only an unquoted full or relative path of an existing program,
// extension included, starts anything. Nothing is shown, whatever happens, and the exit code
// is always 0.
#include "platform/win.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR cmdLine, int) {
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

  // No command line, environment or directory: the program gets the application name as its
  // command line, and our environment and current directory, which holds its settings file.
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
