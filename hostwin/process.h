// Tokens and processes of the host stand-in. The token calls model one user's own token;
// CreateProcessAsUserA starts a real host process, so a test can watch a program being started.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "hostwin/hostwin.h"

// CloseHandle hands every handle it does not know itself to this module first: true when
// `handle` was one of its token, process or thread handles, which is now closed.
bool hostwin_CloseProcessHandle(HANDLE handle);

// The name under which the file that `path` names is found on the host's disk, whatever the
// ASCII case the path was written in, or "" when there is no such file. Relative paths stay
// relative.
std::string hostwin_OnDiskPath(const char* path);

// Forgets every short name given (ResetProcesses calls it).
void hostwin_ForgetShortNames();

namespace hostwin {

// Forgets every handle of this module, every recorded call and debug line, the module file
// name and every short name; processes already started run on.
void ResetProcesses();

// Makes one of the token calls fail (with ERROR_ACCESS_DENIED) until reset.
enum class TokenFault { None, OpenProcessToken, DuplicateTokenEx };
void SetTokenFault(TokenFault fault);

// The file GetModuleFileNameA(NULL, ...) names as the running program's own; "" (the
// default) for the real executable of the test.
void SetModuleFileName(const std::string& path);

// Gives the existing file or folder `path` (a host path) the 8.3 short name `shortName` in its
// folder, as NTFS does when it makes short names: the path functions, CreateFileA and
// CreateProcessAsUserA then find it by either name. False when `path` does not exist.
bool SetShortName(const std::string& path, const std::string& shortName);

// What GetSystemWindowsDirectoryA and GetSystemDirectoryA name; "/windows" and
// "/windows/system32" until set (kept across ResetProcesses).
void SetSystemFolders(const std::string& windows, const std::string& system);

// The host program that runs every image CreateProcessAsUserA starts, as Wine runs Windows
// programs on Linux: it gets the image's name as its only argument. "" (the default): no
// image can be run.
void SetImageRunner(const std::string& path);

// Token, process and thread handles handed out and not yet closed.
size_t OpenProcessHandles();

// One CreateProcessAsUserA call, as the program made it, whatever its outcome.
struct ProcessStartCall {
  std::string application;  // "(null)" when no name was given
  bool commandLineGiven;
  std::string commandLine;  // as given, "" when none was
  bool tokenIsPrimary;  // the token was a live primary token
  DWORD tokenAccess;    // what that token grants
  bool inheritHandles;
  DWORD creationFlags;
  bool environmentGiven;
  bool directoryGiven;
  STARTUPINFOA startup;  // a copy of the record passed (all zero when none was)
  bool started;
  pid_t pid;  // the host process started, 0 when none was
};
const std::vector<ProcessStartCall>& ProcessStartCalls();

}  // namespace hostwin
