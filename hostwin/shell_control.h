// Test controls of the stand-in's shell-facing parts: resources, menus, atoms, the
// notification area, dynamic libraries and the directory watch.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hostwin/hostwin.h"

namespace hostwin {

// The compiled resources (.res) that LoadStringA, LoadIconA and class menus read. Kept
// across Reset.
void UseResourceFile(const std::string& path);

// The user's interface language (GetUserDefaultUILanguage) and the system's ANSI code page
// (GetACP); Japanese (0x0411) and 932 until set, and again after Reset.
void SetUserLanguage(LANGID interfaceLanguage, UINT ansiCodePage);

// ---- atoms ----------------------------------------------------------------------------------
// References held on the global atom of that name (0: absent).
int AtomReferences(const std::string& name);

// ---- notification area ----------------------------------------------------------------------
struct TrayCall {
  DWORD message;
  NOTIFYICONDATAA data;  // a copy of the record as passed
  BOOL result;
};
const std::vector<TrayCall>& TrayCalls();
// Runs `observer` after each Shell_NotifyIconA call, so a test can look at the rest of the
// system at that moment (empty: none).
void ObserveTrayCalls(std::function<void(const TrayCall&)> observer);
void ClearTrayCalls();
// Scripts the answers of the next Shell_NotifyIconA calls, in order: result, the error that
// GetLastError then reports, whether the call took effect anyway (an add that times out may
// still have added the icon), and how long (ms) the call blocked the thread before it came
// back (a call that times out has waited for a busy shell).
struct TrayAnswer {
  BOOL result;
  DWORD error;
  bool takesEffect;
  DWORD ms = 0;
};
void ScriptTrayAnswers(std::vector<TrayAnswer> answers);
// Refuses every add of an icon named by GUID (as Windows does for a program moved away from
// the path that first registered the GUID), with this error.
void RefuseGuidIcons(DWORD error);
struct TrayIcon {
  bool byGuid;
  HWND window;
  UINT id;
  HICON icon;
  std::string tip;
  UINT callbackMessage;
};
// Icons in the notification area now.
std::vector<TrayIcon> TrayIcons();
// The shell restarts: every icon is gone and "TaskbarCreated" is broadcast (sent) to every
// top-level window.
void RestartTaskbar();
// Sleep calls the program made, in ms.
const std::vector<DWORD>& Sleeps();

// ---- menus -----------------------------------------------------------------------------------
struct MenuItemView {
  UINT id;
  bool separator;
  bool checked;
  std::string text;  // UTF-8
};
// Items of the window menu's popup `position`.
std::vector<MenuItemView> PopupItems(HWND window, int position);
// What TrackPopupMenu does while the menu is open: `whileOpen` runs (it may dispatch
// messages, as the modal loop does), then the menu closes with `choice` (0: dismissed).
void ScriptPopupMenu(UINT choice, std::function<void()> whileOpen = {});
struct PopupCall {
  UINT flags;
  int x, y;
  HWND window;
  bool foregroundFirst;  // SetForegroundWindow(window) came right before
};
const std::vector<PopupCall>& PopupCalls();
void SetCursorPosition(LONG x, LONG y);

// ---- libraries -------------------------------------------------------------------------------
// Whether user32 offers ChangeWindowMessageFilter and ChangeWindowMessageFilterEx, and the
// calls made to the first.
void SetMessageFilterAvailable(bool available);
struct FilterCall {
  UINT message;
  DWORD flag;
};
const std::vector<FilterCall>& MessageFilterCalls();
// Libraries loaded through LoadLibraryA and not yet freed; LoadLibraryA calls since Reset.
int LoadedLibraries();
int LibraryLoadsByName();
// Whether kernel32 offers SetDefaultDllDirectories (Windows 8 and later; Windows 7 with
// KB2533623), and the calls that narrowed the program's search for libraries, in order:
// "SetDefaultDllDirectories 0x00000A00", "SetDllDirectoryA \"\"" and so on.
void SetDefaultDllDirectoriesAvailable(bool available);
const std::vector<std::string>& DllSearchCalls();

// ---- directory watch ---------------------------------------------------------------------------
// Makes CreateFileA on a directory fail (as for a directory that cannot be opened).
void SetDirectoryOpenFails(bool fails);
// Makes the next ReadDirectoryChangesW calls fail.
void SetDirectoryWatchFails(bool fails);
int OpenDirectoryHandles();
bool DirectoryRequestPending();
// Regular files held open through CreateFileA.
int OpenFileHandles();

// When the system reports a last-write change of a file written through WriteFile: at each
// write (as Wine does), or once its data reaches the disk, at FlushFileBuffers or at the
// writer's close (as Windows does; NTFS updates the directory entry lazily).
enum class LastWriteReports { AtEachWrite, AtFlushOrClose };
void SetLastWriteReports(LastWriteReports when);
// A folder on a server that has gone away (sleep, a VPN dropped): pending directory requests
// complete with ERROR_NETNAME_DELETED, the watch's handle is dead for good, and every open
// fails with ERROR_BAD_NETPATH until it is reachable again.
void SetFolderUnreachable(bool unreachable);
// Completes every pending directory request with `error` and no records.
void FailDirectoryRequests(DWORD error);
// Opens of the file of this name (any case) fail with ERROR_ACCESS_DENIED, as for a file whose
// permissions shut the program out; the profile functions then read nothing of it.
void SetFileDenied(const std::string& name, bool denied);
// Runs `what` the next time the program opens the file of this name, right after the open
// succeeds and while the program holds the handle: another program acting at that moment.
void WhileNextOpen(const std::string& name, std::function<void()> what);

}  // namespace hostwin
