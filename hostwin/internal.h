// Shared between the stand-in's own modules; tests use control.h instead.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hostwin/hostwin.h"

namespace hostwin::detail {

// Completion routines wait here until the program waits alertably.
void QueueApc(std::function<void()> routine);
// Threads (threads.cpp): the one running now (0: the main thread), completion routines queued
// to the thread that issued the request, the time a file call takes on a slow folder, and the
// Reset of them all.
int CurrentThread();
void QueueApcTo(int thread, std::function<void()> routine);
void FileCallCost();
void ResetThreads();
bool CloseSyncHandle(HANDLE handle);
// The clock's next stop (a timer or a scheduled event), and the scheduled events now due, for a
// thread that waits outside the message loop.
bool NextStopTick(DWORD* at);
void RunDueEvents();

// Called whenever the program is about to wait, so event sources (file watches) can queue
// their completions first.
void PollSources();

std::vector<HWND> LiveWindowHandles();
// Sends `message` to every window there is, as Windows broadcasts to top-level windows (all of
// the model's windows are top-level).
void SendToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam);
HMENU& WindowMenu(HWND hwnd);
HMENU LoadMenuForClass(HINSTANCE instance, LPCSTR menuName);

// wtsapi32, as LoadLibraryA, GetProcAddress and FreeLibrary reach it (session.cpp).
HMODULE LoadSessionLibrary(LPCSTR name);
bool IsSessionLibrary(HMODULE module);
FARPROC SessionLibraryProc(LPCSTR name);
void FreeSessionLibrary();
// The program's windows are gone without a message: their session registrations go with them.
void ForgetSessionWindows();

// Per-module resets, called by hostwin::Reset.
void ResetSession();
void ResetCursors();
void ResetShell();
void ResetFiles();
void ResetDisplays();

// The desktop window's rectangle as the program sees it (virtualised when it is not aware of
// DPI); the primary monitor's physical size.
RECT DesktopRectAsSeen();
void SetPrimarySize(LONG width, LONG height);
// Whether the program's compiled manifest declares per-monitor DPI awareness (v2, or the
// older per-monitor form).
bool ManifestDeclaresPerMonitorDpi();
// Functions of the display libraries that GetProcAddress finds: shcore's GetDpiForMonitor,
// user32's GetSystemMetricsForDpi; null for any other.
FARPROC DisplayProc(const char* library, const char* name);
// Widths of the images an icon (or cursor) group of the program's resources holds.
const std::vector<int>& GroupImageSizes(bool cursor, unsigned id);
// The size the next load of a cursor is given when it asks for the system's size.
int DefaultCursorSize();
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
  void (*cost)();  // the time each profile call takes on a slow folder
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
// driver library's module and file, and the program's integrity level (core.cpp).
void ResetDesktop();
bool CloseDesktopHandle(HANDLE handle);
HMODULE DriverModule();
const std::string& DriverModulePath();
}  // namespace hostwin::detail

namespace hostwin {
enum class Integrity;
namespace detail {
Integrity ProgramIntegrity();
}
}  // namespace hostwin
