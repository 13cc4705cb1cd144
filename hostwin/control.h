// Test-side controls of the host stand-in: drive the clock, run the message loop, and read
// back what the program did to "Windows" (input sent, cursors in force, timers, windows).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hostwin/hostwin.h"

namespace hostwin {

// Back to a freshly booted system: clock, queue, windows, timers, input log, cursors, atoms,
// tray, files being watched. Tests call it in their fixture's SetUp.
void Reset();

// ---- time ----------------------------------------------------------------------------
void SetTick(DWORD tick);
DWORD Tick();

// ---- desktop ---------------------------------------------------------------------------
void SetDesktopSize(LONG width, LONG height);
// Makes GetWindowRect fail (returns FALSE, leaves the rectangle untouched).
void SetWindowRectFails(bool fails);

// ---- monitors and DPI ------------------------------------------------------------------
// A monitor: its rectangle on the virtual screen in physical pixels (the one at 0,0 is the
// primary), its DPI, and the number N of its device name \\.\DISPLAYN. After Reset: one
// 1920x1080 monitor at 96 DPI, number 1. SetDesktopSize sets the primary's size.
struct MonitorSpec {
  RECT rect;
  UINT dpi;
  int number;
};
// How the program is aware of DPI: as its compiled manifest declares (after Reset), or as a
// test says, to see what a build without the declaration would do.
enum class DpiAwareness { FromManifest, Unaware, PerMonitor };
void SetDpiAwareness(DpiAwareness awareness);
bool ProgramIsDpiAware();
// The monitors as at sign-in: the primary's DPI becomes the system DPI.
void SetMonitors(const std::vector<MonitorSpec>& monitors);
// While running: the new set of monitors, then WM_DISPLAYCHANGE sent to every window. The
// system DPI stays.
void ChangeMonitors(const std::vector<MonitorSpec>& monitors);
// The user changes a monitor's scale: WM_DPICHANGED reaches the program's (hidden, primary)
// windows only for the primary and only when the program is per-monitor aware.
void ChangeMonitorDpi(int number, UINT dpi);
// Older systems: no shcore's GetDpiForMonitor (before 8.1), no GetSystemMetricsForDpi
// (before 10 1607).
void SetShcoreAvailable(bool available);
void SetPerDpiMetricsAvailable(bool available);
// GetDpiForMonitor calls since Reset.
long DpiQueries();
// The user's pointer size (Settings > Accessibility > Mouse pointer), as Windows keeps it in
// HKCU\\Control Panel\\Cursors CursorBaseSize, px at 96 DPI; 0 (after Reset): no such value.
void SetPointerBaseSize(DWORD size);
// Registry keys the program holds open.
int OpenRegistryKeys();

// ---- the world outside the program ------------------------------------------------------
// Runs `what` when the simulated clock reaches `tick`, from inside the program's wait (or
// from Advance). Events at the same tick run in the order they were scheduled.
void ScheduleAt(DWORD tick, std::function<void()> what);
void ScheduleIn(DWORD ms, std::function<void()> what);

// Dispatches every message available now, timers that are due included, as a message loop
// would; returns the number dispatched. Does not move the clock.
int Pump();
// Moves the clock forward by `ms`, stopping at every due timer and scheduled event on the
// way, and pumps at each stop.
void Advance(DWORD ms);
// Posted messages waiting in the queue (timers not counted).
size_t QueuedMessages();
// True when no message, due timer, scheduled event or completion routine is pending.
bool Idle();

// Number of times the program's wait returned (woke up).
long WaitWakeups();

// ---- integrity levels ---------------------------------------------------------------------
// Mandatory integrity levels of processes. The program runs at medium after Reset; started
// with UI access it runs high.
enum class Integrity { Low = 1, Medium = 2, High = 3 };
void SetProgramIntegrity(Integrity level);
// Runs `what` as another process at `level`: what it sends or posts to the program's windows
// comes from that process. A message at or above WM_USER from a lower level is dropped (the
// call fails with ERROR_ACCESS_DENIED) unless the program opened it, for the whole process
// (ChangeWindowMessageFilter) or for the window (ChangeWindowMessageFilterEx).
void AsProcessAt(Integrity level, const std::function<void()>& what);
// Messages the filter has dropped since Reset.
long FilteredMessages();

// ---- a thread that does not answer -----------------------------------------------------------
// Windows removes a low-level hook, silently, when the thread that installed it leaves a call
// unanswered for longer than LowLevelHooksTimeout; since Windows 10 1709 the setting is capped
// at 1000 ms, the most lenient value a user can have.
DWORD const LOW_LEVEL_HOOKS_TIMEOUT = 1000;
// How long, from `tick` on, the program's thread stayed inside blocking calls (Sleep, a tray
// call that waited for a busy shell) without pumping its queue: 0 when it was free at `tick`.
DWORD UnresponsiveFrom(DWORD tick);

// ---- other threads of the program --------------------------------------------------------------
// The threads the program created run one at a time with the main thread, which hands them the
// turn while it waits (or here): each runs until it blocks or ends. Returns at once when called
// from such a thread.
void RunThreads();
// Threads the program created that have not ended.
size_t RunningThreads();
// A slow folder (a network share): each open, read and write of a file, and each profile call,
// takes `ms` of the clock for the thread that makes it; on the main thread that is time in
// which it answers nothing. 0 (after Reset): no time.
void SetFileCallTime(DWORD ms);

// Lines given to OutputDebugStringA since Reset.
const std::vector<std::string>& DebugLines();

// ---- default processing ------------------------------------------------------------------------
// Messages handed to DefWindowProcA since Reset (recorded while recording is on).
const std::vector<UINT>& DefaultProcessed();

// ---- timers -----------------------------------------------------------------------------
bool TimerActive(HWND window, UINT_PTR id);
size_t ActiveTimers();
// Every timer that runs: a window's, or the thread's (window NULL), with its procedure (NULL
// when its WM_TIMER goes to the window procedure) and the tick at which it next expires.
struct TimerInfo {
  HWND window;
  UINT_PTR id;
  UINT interval;  // ms, after the minimum and maximum
  DWORD due;
  TIMERPROC proc;
};
std::vector<TimerInfo> Timers();

// ---- low-level keyboard hooks -------------------------------------------------------------
// A key event reaches every low-level keyboard hook of the program, the last installed first,
// as Windows calls them on the installing thread: wParam WM_KEYDOWN or WM_KEYUP, a
// KBDLLHOOKSTRUCT with vkCode, LLKHF_UP on a release, and `time` as its time stamp (an
// auto-repeat is another down without an up). A hook whose thread stayed unresponsive from
// `time` on for longer than LOW_LEVEL_HOOKS_TIMEOUT is removed without a call, as Windows 7
// and later remove it. Does not move the clock.
void KeyEvent(DWORD vk, bool down, DWORD time);
size_t KeyboardHooks();

// ---- posts ---------------------------------------------------------------------------------
// `watch` (may be empty) sees every PostMessageA call, to a window or not, before it is judged.
// Kept across Reset: it belongs to whoever installed it.
void WatchPosts(std::function<void(HWND window, UINT message, WPARAM wParam, LPARAM lParam)> watch);
// True while the model runs a timer procedure or a low-level hook procedure: code that the
// system called, as a library's posts are made.
bool InSystemCallback();

// ---- windows ----------------------------------------------------------------------------
size_t LiveWindows();

// ---- synthesized input ------------------------------------------------------------------
struct InputCall {
  std::vector<INPUT> records;
  int sizeArgument;
};
const std::vector<InputCall>& InputCalls();
void ClearInput();

// ---- cursors ------------------------------------------------------------------------------
// Name of the image in force for a system cursor: "sys:32512" for the system's own arrow,
// "res:108" for the program's resource cursor 108.
std::string CursorInForce(DWORD systemCursorId);
// Size (px, square) of the image in force for a system cursor, and whether the program's
// resource held an image of that size (false: the loader stretched another).
int CursorSizeInForce(DWORD systemCursorId);
bool CursorDrawnInForce(DWORD systemCursorId);
// What a cursor or icon handle shows: "icon:102", "res:108", "sys:32512"; its size and
// whether it was drawn at that size. Empty for a handle the model does not know.
struct ImageView {
  std::string image;
  int size = 0;
  bool drawn = false;
};
ImageView ViewOf(HANDLE image);
// True when every system cursor shows the system's own image.
bool SystemCursorsInForce();
struct SetSystemCursorCall {
  DWORD id;
  std::string image;
};
const std::vector<SetSystemCursorCall>& SetSystemCursorCalls();
void ClearSetSystemCursorCalls();
// Misuse that would leak or crash on Windows: a handle given to the system twice, a handle
// used after the system took it, an unknown handle.
const std::vector<std::string>& CursorFaults();
// Cursor handles the program owns (copies and non-shared loads not yet given away).
size_t OwnedCursorHandles();
// Icons the program loaded at a size of its own and has not destroyed.
size_t OwnedIconHandles();

// ---- long runs and measurements -----------------------------------------------------------
// Whether SendInput and SetSystemCursor calls are kept for InputCalls and
// SetSystemCursorCalls (on after Reset). Off, for long runs and measurements: nothing is kept,
// so the stand-in allocates nothing for those calls, and cursor handles the system has
// destroyed are forgotten (their table entries reused), so memory stays flat however many
// cursors come and go. A destroyed handle used again then shows as "unknown handle".
void SetRecording(bool on);
// What SendInput was given since Reset, recorded or not.
struct InputCounts {
  long calls;
  long records;
  long leftDowns, leftUps, rightDowns, rightUps;
  long moves, wheels;  // records carrying MOUSEEVENTF_MOVE, and either wheel
};
InputCounts CountedInput();
// WM_TIMER messages handed to the program since Reset.
long TimerMessages();

// ---- live mode -------------------------------------------------------------------------------
// From the current tick on, the clock follows the real monotonic clock, and the program's
// wait truly sleeps until a message is posted, a timer or scheduled event falls due, or a
// watched directory changes; nothing polls. ScheduleAt then names real times. For
// measurements of the real message loop only: tests stay in simulated time. Reset ends it.
void SetLive(bool live);
bool Live();
// Live mode: real sleeps of the thread in the wait so far. A sleep that ends with nothing for
// the program (a signal, say) sleeps again without returning, so this counts the thread's
// real wake-ups where WaitWakeups counts the program's.
long LiveSleeps();

// ---- ini files -------------------------------------------------------------------------------
// WritePrivateProfileStringA calls so far, whether or not they changed the file: Windows may
// rewrite the file for a value it already holds. Tests compare two counts.
long ProfileWriteCalls();

// ---- text ------------------------------------------------------------------------------------
// UTF-16 LE units (no byte-order mark) as UTF-8, as the ini functions read a Unicode file; a
// lone surrogate is carried as its own three bytes, an odd last byte is dropped.
std::string Utf16LeToUtf8(const std::string& bytes);

}  // namespace hostwin
