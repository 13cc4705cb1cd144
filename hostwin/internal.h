// Shared between the stand-in's own modules; tests use control.h instead.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hostwin/hostwin.h"

namespace hostwin::detail {

// Completion routines wait here until the program waits alertably.
void QueueApc(std::function<void()> routine);
// Called whenever the program is about to wait, so event sources (file watches) can queue
// their completions first.
void PollSources();

std::vector<HWND> LiveWindowHandles();
HMENU& WindowMenu(HWND hwnd);
HMENU LoadMenuForClass(HINSTANCE instance, LPCSTR menuName);

// Per-module resets, called by hostwin::Reset.
void ResetCursors();
void ResetShell();
void ResetFiles();
void PollFiles();

// Reads what has changed in watched directories now, so each change of a write made through
// the stand-in is a record of its own (inotify folds identical events left unread).
void NoteFileChanges();
// Whether an open of `path` with this access and share mode would pass the share check
// against the files held open through CreateFileA (true when the file does not exist).
bool SharingAllows(const char* path, DWORD access, DWORD share);

// The two above, as the profile functions reach them: set by the files module when it is
// linked. profile.cpp also builds alone (tools/profilecheck), where nothing is watched and no
// file is held open, and the hooks stay empty.
// `reachable` says whether the file can be opened at all (not denied, not on a folder that has
// gone away, not waiting for its deletion), and `onDisk` gives the name under which it is
// stored, whatever the case it was asked for in.
struct ProfileFileHooks {
  void (*changed)();
  bool (*sharingAllows)(const char* path, DWORD access, DWORD share);
  bool (*reachable)(const char* path);
  std::string (*onDisk)(const char* path);
};
extern ProfileFileHooks profileFileHooks;

// The inotify descriptors of directory watches with a request pending, for a live wait.
std::vector<int> PendingWatchDescriptors();

// The thread blocks for `ms`: the clock moves on and nothing is pumped meanwhile.
void BlockThread(DWORD ms);
// The message filter: opened for the whole process (shell.cpp), or for one window (core.cpp,
// MSGFLT_ALLOW, MSGFLT_DISALLOW or MSGFLT_RESET; false for a window that does not exist).
bool ProcessAllowsMessage(UINT message);
bool ChangeWindowFilter(HWND window, UINT message, DWORD action);

// Handles of the kinds the files module hands out; true when `handle` was one and is now closed.
bool CloseFileHandle(HANDLE handle);

// The desktop module (desktop.cpp): its reset, its handles as CloseHandle meets them, the
// stand-in of user32's GetDpiForSystem (offered while a DPI is set), the driver library's
// module and file, and the program's integrity level (core.cpp).
void ResetDesktop();
bool CloseDesktopHandle(HANDLE handle);
UINT WINAPI StandInGetDpiForSystem();
bool SystemDpiAvailable();
HMODULE DriverModule();
const std::string& DriverModulePath();
}  // namespace hostwin::detail

namespace hostwin {
enum class Integrity;
namespace detail {
Integrity ProgramIntegrity();
}
}  // namespace hostwin
