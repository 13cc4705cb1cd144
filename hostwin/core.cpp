// Clock, message queue, timers, windows and synthesized input of the host stand-in.
//
// One thread, as in Palmdex: sent messages are plain calls of the window procedure, posted
// messages wait in one FIFO queue, and a timer produces WM_TIMER only when the queue has
// nothing else, at most one message however many expiries passed while it waited, as Windows
// does.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hostwin/control.h"
#include "hostwin/internal.h"
#include "hostwin/process.h"
#include "hostwin/session_control.h"

namespace hostwin::detail {
// live.cpp: the real clock and the real sleep of live mode.
void LiveStart(DWORD tick);
void LiveStop();
DWORD LiveTick();
void LiveSignal();
void LiveSleep(bool hasDeadline, DWORD deadline);
// cursors.cpp
void SetCursorRecording(bool on);
}  // namespace hostwin::detail

namespace {

struct WindowClassRecord {
  WNDCLASSEXA wc;
  std::string name;
};

struct Window {
  std::string className;
  std::string title;
  WNDPROC proc = nullptr;
  HMENU menu = nullptr;
  bool alive = true;
  bool destroying = false;
  bool visible = false;
  std::set<UINT> openedToLowerSenders;  // ChangeWindowMessageFilterEx
};

struct Timer {
  HWND window;  // NULL: a thread timer
  UINT_PTR id;
  UINT interval;
  DWORD due;
  TIMERPROC proc;
};

struct KeyboardHook {
  HHOOK handle;
  HOOKPROC proc;
  DWORD installed;  // tick
};

// A stretch of blocking calls with no pumping in between, [start, end) in ticks.
struct Block {
  DWORD start;
  DWORD end;
};

struct Scheduled {
  DWORD tick;
  long order;
  std::function<void()> what;
};

struct State {
  DWORD tick = 0;
  DWORD lastError = 0;
  bool windowRectFails = false;
  std::deque<MSG> queue;
  bool quitPosted = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  std::vector<KeyboardHook> keyboardHooks;
  std::vector<WindowClassRecord> classes;
  std::vector<Window> windows;
  std::vector<Scheduled> scheduled;
  long scheduleOrder = 0;
  std::deque<std::function<void()>> apcs;
  std::vector<hostwin::InputCall> input;
  std::map<std::string, UINT> registeredMessages;
  long wakeups = 0;
  long wakeupsThisTick = 0;
  DWORD lastWakeTick = 0;
  bool recording = true;
  hostwin::InputCounts inputCounts{};
  long timerMessages = 0;
  bool live = false;
  hostwin::Integrity programLevel = hostwin::Integrity::Medium;
  hostwin::Integrity senderLevel = hostwin::Integrity::Medium;
  bool otherSender = false;  // inside AsProcessAt
  long filtered = 0;
  std::vector<Block> blocks;
  bool pumpedSinceBlock = true;
  std::vector<UINT> defaultProcessed;
};

State g;

// Thread timer ids and hook handles are never reused, not even across Reset: a library that
// still holds one from before must not reach a new one.
UINT_PTR lastThreadTimerId = 0;
uintptr_t lastHookHandle = 0;
std::function<void(HWND, UINT, WPARAM, LPARAM)> postWatch;
int systemCallbackDepth = 0;

// Counts the model's calls of a timer or hook procedure while they run.
struct SystemCallback {
  SystemCallback() { ++systemCallbackDepth; }
  ~SystemCallback() { --systemCallbackDepth; }
  SystemCallback(const SystemCallback&) = delete;
  SystemCallback& operator=(const SystemCallback&) = delete;
};

HWND const kDesktopWindow = reinterpret_cast<HWND>(0x10);
uintptr_t const kWindowBase = 0x1000;

Window* FindWindowRecord(HWND hwnd) {
  uintptr_t value = reinterpret_cast<uintptr_t>(hwnd);
  if (value < kWindowBase || value >= kWindowBase + g.windows.size()) return nullptr;
  return &g.windows[value - kWindowBase];
}

Window* LiveWindow(HWND hwnd) {
  Window* w = FindWindowRecord(hwnd);
  return (w && w->alive) ? w : nullptr;
}

// Live mode: the clock is the real one, read afresh wherever the stand-in looks at it.
void SyncClock() {
  if (g.live) g.tick = hostwin::detail::LiveTick();
}

bool Reached(DWORD due, DWORD now) { return static_cast<int32_t>(now - due) >= 0; }

Timer* DueTimer() {
  Timer* best = nullptr;
  for (Timer& t : g.timers) {
    if (!Reached(t.due, g.tick)) continue;
    if (!best || static_cast<int32_t>(t.due - best->due) < 0) best = &t;
  }
  return best;
}

// Earliest future stop: a timer or a scheduled event. Returns false when there is none.
bool NextStop(DWORD* at) {
  bool found = false;
  DWORD best = 0;
  auto consider = [&](DWORD tick) {
    if (!found || static_cast<int32_t>(tick - g.tick) < static_cast<int32_t>(best - g.tick)) {
      best = tick;
      found = true;
    }
  };
  for (const Timer& t : g.timers) consider(t.due);
  for (const Scheduled& s : g.scheduled) consider(s.tick);
  if (found) *at = best;
  return found;
}

// Runs the scheduled events that are due, in their order. Live, a wake-up that comes late can
// find events of several ticks due: only those of the earliest tick run, and the program handles
// what they posted before the next wait runs the later ones, as a timely wake-up would have had
// it (and as the simulated clock, which stops at each of those ticks, always has it).
bool RunScheduled() {
  bool ran = false;
  DWORD ranTick = 0;
  for (;;) {
    auto due = g.scheduled.end();
    for (auto it = g.scheduled.begin(); it != g.scheduled.end(); ++it) {
      if (!Reached(it->tick, g.tick)) continue;
      if (due == g.scheduled.end() || static_cast<int32_t>(it->tick - due->tick) < 0 ||
          (it->tick == due->tick && it->order < due->order))
        due = it;
    }
    if (due == g.scheduled.end()) return ran;
    if (ran && g.live && due->tick != ranTick) return ran;
    ranTick = due->tick;
    std::function<void()> what = std::move(due->what);
    g.scheduled.erase(due);
    what();
    ran = true;
  }
}

// A reader's range of message numbers: 0 and 0 take every message; WM_QUIT is taken
// whatever the range.
struct MessageRange {
  UINT first = 0;
  UINT last = 0;
  bool Holds(UINT message) const {
    return (first == 0 && last == 0) || (message >= first && message <= last);
  }
};

bool TakeMessage(MSG* msg, bool remove, MessageRange range = MessageRange{}) {
  for (auto it = g.queue.begin(); it != g.queue.end(); ++it) {
    if (!range.Holds(it->message)) continue;
    *msg = *it;
    if (remove) g.queue.erase(it);
    return true;
  }
  if (g.quitPosted) {
    *msg = MSG{};
    msg->message = WM_QUIT;
    msg->wParam = static_cast<WPARAM>(g.quitCode);
    if (remove) g.quitPosted = false;
    return true;
  }
  Timer* t = range.Holds(WM_TIMER) ? DueTimer() : nullptr;
  if (t) {
    *msg = MSG{};
    msg->hwnd = t->window;
    msg->message = WM_TIMER;
    msg->wParam = t->id;
    msg->lParam = reinterpret_cast<LPARAM>(t->proc);
    msg->time = g.tick;
    if (remove) {
      // The timer runs on from its expiry, not from the reading of its message; expiries
      // that passed while the message waited leave no message of their own.
      DWORD const periods = (g.tick - t->due) / t->interval + 1;
      t->due += periods * t->interval;
      ++g.timerMessages;
    }
    return true;
  }
  return false;
}

// A message from another process at a lower integrity level passes only when opened.
bool PassesFilter(const Window& w, UINT message) {
  if (!g.otherSender || g.senderLevel >= g.programLevel || message < WM_USER) return true;
  if (w.openedToLowerSenders.count(message) || hostwin::detail::ProcessAllowsMessage(message))
    return true;
  ++g.filtered;
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

void MarkPumped() { g.pumpedSinceBlock = true; }

void RemoveTimersOf(HWND hwnd) {
  g.timers.erase(std::remove_if(g.timers.begin(), g.timers.end(),
                                [&](const Timer& t) { return t.window == hwnd; }),
                 g.timers.end());
}

}  // namespace

// ---- test controls ------------------------------------------------------------------------
namespace hostwin {

void Reset() {
  if (g.live) detail::LiveStop();
  detail::ResetThreads();
  g = State{};
  // The model's own lists start with room to spare, so that their growth never shows in a
  // test's figures of the program's heap (the soak compares them over 100,000 samples).
  g.timers.reserve(64);
  g.scheduled.reserve(64);
  detail::ResetCursors();
  detail::ResetShell();
  detail::ResetDisplays();
  detail::ResetFiles();
  detail::ResetSession();
  ResetProcesses();
  detail::ResetDesktop();
}

void SetTick(DWORD tick) {
  g.tick = tick;
  if (g.live) detail::LiveStart(tick);
}
DWORD Tick() {
  SyncClock();
  return g.tick;
}
void SetDesktopSize(LONG width, LONG height) { detail::SetPrimarySize(width, height); }
void SetWindowRectFails(bool fails) { g.windowRectFails = fails; }

void ScheduleAt(DWORD tick, std::function<void()> what) {
  g.scheduled.push_back(Scheduled{tick, g.scheduleOrder++, std::move(what)});
}
void ScheduleIn(DWORD ms, std::function<void()> what) {
  SyncClock();
  ScheduleAt(g.tick + ms, std::move(what));
}

int Pump() {
  MarkPumped();
  int dispatched = 0;
  MSG msg;
  while (TakeMessage(&msg, true)) {
    if (msg.message == WM_QUIT) {
      // A test pumping by hand has no loop to end; keep the request for a real loop.
      g.quitPosted = true;
      g.quitCode = static_cast<int>(msg.wParam);
      break;
    }
    DispatchMessageA(&msg);
    ++dispatched;
  }
  return dispatched;
}

void Advance(DWORD ms) {
  DWORD const target = g.tick + ms;
  detail::PollSources();
  RunScheduled();
  Pump();
  // The program may sleep (Sleep moves the clock) in what runs on the way: a stop it slept
  // past is due now, and the clock never goes back, not even to the target.
  for (;;) {
    DWORD stop;
    if (!NextStop(&stop) || static_cast<int32_t>(stop - target) > 0) break;
    if (static_cast<int32_t>(stop - g.tick) > 0) g.tick = stop;
    RunScheduled();
    Pump();
  }
  if (static_cast<int32_t>(target - g.tick) > 0) g.tick = target;
  RunScheduled();
  Pump();
}

size_t QueuedMessages() { return g.queue.size(); }

bool Idle() {
  return g.queue.empty() && !g.quitPosted && !DueTimer() && g.apcs.empty() && g.scheduled.empty();
}

long WaitWakeups() { return g.wakeups; }

void EndProgram() {
  bool running = false;
  for (Window& w : g.windows) {
    running = running || w.alive;
    w.alive = false;
  }
  g.classes.clear();  // a process's classes go with it
  g.timers.clear();
  g.keyboardHooks.clear();
  g.queue.clear();
  g.apcs.clear();
  detail::ForgetSessionWindows();
  // A loop still running is stopped; after a loop that returned there is nothing to stop.
  g.quitPosted = running;
  g.quitCode = 0;
}

void SetProgramIntegrity(Integrity level) { g.programLevel = level; }
Integrity detail::ProgramIntegrity() { return g.programLevel; }

void AsProcessAt(Integrity level, const std::function<void()>& what) {
  Integrity const level0 = g.senderLevel;
  bool const other0 = g.otherSender;
  g.senderLevel = level;
  g.otherSender = true;
  what();
  g.senderLevel = level0;
  g.otherSender = other0;
}

long FilteredMessages() { return g.filtered; }

DWORD UnresponsiveFrom(DWORD tick) {
  for (const Block& b : g.blocks)
    if (Reached(b.start, tick) && !Reached(b.end, tick)) return b.end - tick;
  return 0;
}

const std::vector<UINT>& DefaultProcessed() { return g.defaultProcessed; }

bool TimerActive(HWND window, UINT_PTR id) {
  return std::any_of(g.timers.begin(), g.timers.end(),
                     [&](const Timer& t) { return t.window == window && t.id == id; });
}
size_t ActiveTimers() { return g.timers.size(); }
std::vector<TimerInfo> Timers() {
  std::vector<TimerInfo> timers;
  for (const Timer& t : g.timers) timers.push_back({t.window, t.id, t.interval, t.due, t.proc});
  return timers;
}

void KeyEvent(DWORD vk, bool down, DWORD time) {
  // Hooks may come and go while they are called; each hook present at the start is called once.
  std::vector<KeyboardHook> const hooks(g.keyboardHooks.rbegin(), g.keyboardHooks.rend());
  bool const timedOut = UnresponsiveFrom(time) > LOW_LEVEL_HOOKS_TIMEOUT;
  for (const KeyboardHook& hook : hooks) {
    auto it = std::find_if(g.keyboardHooks.begin(), g.keyboardHooks.end(),
                           [&](const KeyboardHook& h) { return h.handle == hook.handle; });
    if (it == g.keyboardHooks.end()) continue;
    // A key the test hands in late, stamped with a time before this hook existed, happened
    // while only the hooks before it were there.
    if (static_cast<int32_t>(time - hook.installed) < 0) continue;
    if (timedOut) {
      g.keyboardHooks.erase(it);
      continue;
    }
    KBDLLHOOKSTRUCT key{};
    key.vkCode = vk;
    key.flags = down ? 0 : LLKHF_UP;
    key.time = time;
    SystemCallback const inCallback;
    (void)hook.proc(HC_ACTION, down ? WM_KEYDOWN : WM_KEYUP, reinterpret_cast<LPARAM>(&key));
  }
}
size_t KeyboardHooks() { return g.keyboardHooks.size(); }

void WatchPosts(std::function<void(HWND, UINT, WPARAM, LPARAM)> watch) {
  postWatch = std::move(watch);
}
bool InSystemCallback() { return systemCallbackDepth > 0; }

size_t LiveWindows() {
  return static_cast<size_t>(std::count_if(g.windows.begin(), g.windows.end(),
                                           [](const Window& w) { return w.alive; }));
}

const std::vector<InputCall>& InputCalls() { return g.input; }
void ClearInput() { g.input.clear(); }

void SetRecording(bool on) {
  g.recording = on;
  detail::SetCursorRecording(on);
}
InputCounts CountedInput() { return g.inputCounts; }
long TimerMessages() { return g.timerMessages; }

void SetLive(bool live) {
  if (live == g.live) return;
  g.live = live;
  if (live)
    detail::LiveStart(g.tick);
  else
    detail::LiveStop();
}
bool Live() { return g.live; }

namespace detail {

void QueueApc(std::function<void()> routine) { g.apcs.push_back(std::move(routine)); }

void PollSources() {
  PollFiles();
  hostwin::RunThreads();
}

bool NextStopTick(DWORD* at) { return NextStop(at); }

void RunDueEvents() { (void)RunScheduled(); }

void BlockThread(DWORD ms) {
  SyncClock();
  if (!g.pumpedSinceBlock && !g.blocks.empty() && g.blocks.back().end == g.tick) {
    g.blocks.back().end += ms;
  } else {
    // Only the recent past matters to a hook call; keep the record small on long runs.
    if (g.blocks.size() >= 64) g.blocks.erase(g.blocks.begin());
    g.blocks.push_back(Block{g.tick, g.tick + ms});
  }
  g.pumpedSinceBlock = false;
  hostwin::SetTick(g.tick + ms);
}

bool ChangeWindowFilter(HWND window, UINT message, DWORD action) {
  Window* w = LiveWindow(window);
  if (!w) return false;
  if (action == MSGFLT_ALLOW)
    w->openedToLowerSenders.insert(message);
  else if (action == MSGFLT_DISALLOW)
    w->openedToLowerSenders.erase(message);
  else
    w->openedToLowerSenders.clear();
  return true;
}

HMENU& WindowMenu(HWND hwnd);

std::vector<HWND> LiveWindowHandles() {
  std::vector<HWND> handles;
  for (size_t i = 0; i < g.windows.size(); ++i)
    if (g.windows[i].alive) handles.push_back(reinterpret_cast<HWND>(kWindowBase + i));
  return handles;
}

void SendToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam) {
  for (HWND window : LiveWindowHandles()) SendMessageA(window, message, wParam, lParam);
}

}  // namespace detail
}  // namespace hostwin

// ---- kernel32 -------------------------------------------------------------------------------
DWORD WINAPI GetTickCount() {
  SyncClock();
  return g.tick;
}
DWORD WINAPI GetLastError() { return g.lastError; }
void WINAPI SetLastError(DWORD error) { g.lastError = error; }


// ---- user32: windows ------------------------------------------------------------------------
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXA) || !wc->lpfnWndProc || !wc->lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A class belongs to the module that registered it: another program's class of the same
  // name is no obstacle.
  for (const WindowClassRecord& c : g.classes)
    if (c.wc.hInstance == wc->hInstance && strcasecmp(c.name.c_str(), wc->lpszClassName) == 0)
      return 0;  // class already exists
  g.classes.push_back(WindowClassRecord{*wc, wc->lpszClassName});
  return static_cast<ATOM>(0xC000 + g.classes.size());
}

namespace hostwin::detail {
HMENU LoadMenuForClass(HINSTANCE instance, LPCSTR menuName);
}

HWND WINAPI CreateWindowExA(DWORD, LPCSTR className, LPCSTR title, DWORD style, int, int, int,
                            int, HWND, HMENU menu, HINSTANCE instance, LPVOID) {
  const WindowClassRecord* cls = nullptr;
  for (const WindowClassRecord& c : g.classes)
    if (className && strcasecmp(c.name.c_str(), className) == 0 &&
        (!cls || c.wc.hInstance == instance))
      cls = &c;
  if (!cls) {
    SetLastError(1407);  // class does not exist
    return nullptr;
  }
  Window w;
  w.className = cls->name;
  w.title = title ? title : "";
  w.proc = cls->wc.lpfnWndProc;
  w.menu = menu ? menu : hostwin::detail::LoadMenuForClass(cls->wc.hInstance, cls->wc.lpszMenuName);
  w.visible = (style & WS_VISIBLE) != 0;
  g.windows.push_back(w);
  HWND hwnd = reinterpret_cast<HWND>(kWindowBase + g.windows.size() - 1);
  LRESULT created = SendMessageA(hwnd, WM_CREATE, 0, 0);
  Window* record = FindWindowRecord(hwnd);
  if (created == -1 && record->alive) DestroyWindow(hwnd);
  return record->alive ? hwnd : nullptr;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
  Window* w = LiveWindow(hwnd);
  if (!w || w->destroying) return FALSE;
  w->destroying = true;
  SendMessageA(hwnd, WM_DESTROY, 0, 0);
  // The last message a window receives.
  SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
  w = FindWindowRecord(hwnd);
  w->alive = false;
  RemoveTimersOf(hwnd);
  return TRUE;
}

BOOL WINAPI IsWindow(HWND hwnd) { return LiveWindow(hwnd) != nullptr; }
BOOL WINAPI IsWindowVisible(HWND hwnd) {
  Window* w = LiveWindow(hwnd);
  return w && w->visible;
}

HWND WINAPI FindWindowA(LPCSTR className, LPCSTR title) {
  for (size_t i = 0; i < g.windows.size(); ++i) {
    const Window& w = g.windows[i];
    if (!w.alive) continue;
    if (className && strcasecmp(w.className.c_str(), className) != 0) continue;
    if (title && w.title != title) continue;
    return reinterpret_cast<HWND>(kWindowBase + i);
  }
  return nullptr;
}

LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM, LPARAM) {
  if (g.recording) g.defaultProcessed.push_back(message);
  if (message == WM_CLOSE) DestroyWindow(hwnd);
  // Nothing here objects to the session ending.
  if (message == WM_QUERYENDSESSION) return TRUE;
  return 0;
}

LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = LiveWindow(hwnd);
  if (!w || !PassesFilter(*w, message)) return 0;
  // What the window procedure does in turn comes from the program itself.
  bool const other0 = g.otherSender;
  g.otherSender = false;
  LRESULT const result = w->proc(hwnd, message, wParam, lParam);
  g.otherSender = other0;
  return result;
}

BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (postWatch) postWatch(hwnd, message, wParam, lParam);
  Window* w = LiveWindow(hwnd);
  if (!w) {
    SetLastError(1400);  // invalid window handle
    return FALSE;
  }
  if (!PassesFilter(*w, message)) return FALSE;
  SyncClock();
  MSG msg{};
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = g.tick;
  g.queue.push_back(msg);
  if (g.live) hostwin::detail::LiveSignal();
  return TRUE;
}

void WINAPI PostQuitMessage(int exitCode) {
  g.quitPosted = true;
  g.quitCode = exitCode;
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND, UINT first, UINT last, UINT remove) {
  SyncClock();
  MarkPumped();
  return TakeMessage(msg, (remove & PM_REMOVE) != 0, MessageRange{first, last}) ? TRUE : FALSE;
}

BOOL WINAPI GetMessageA(LPMSG msg, HWND, UINT first, UINT last) {
  SyncClock();
  MarkPumped();
  while (!TakeMessage(msg, true, MessageRange{first, last}))
    MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, 0);
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WINAPI TranslateMessage(const MSG*) { return FALSE; }

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  // A timer with a procedure: its WM_TIMER goes to the procedure, not the window's, with the
  // tick it was read at. Only a procedure the timer was set with is called.
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    auto it = std::find_if(g.timers.begin(), g.timers.end(), [&](const Timer& t) {
      return t.window == msg->hwnd && t.id == msg->wParam &&
             reinterpret_cast<LPARAM>(t.proc) == msg->lParam;
    });
    if (it == g.timers.end()) return 0;
    TIMERPROC const proc = it->proc;
    SystemCallback const inCallback;
    proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  if (!msg->hwnd) return 0;
  return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// The live wait: the same order of business as the simulated one below, but when nothing is
// due it sleeps for real, until the next timer or scheduled event or until a posted message
// or a watched directory wakes it; a sleep that ends with nothing to do sleeps again.
namespace {

// What a wait finds before it would sleep: completion routines (alertable waits only), then
// a message, or a scheduled event that is due. False when there is nothing.
bool WaitFindsWork(DWORD flags, DWORD* result) {
  hostwin::detail::PollSources();
  if ((flags & MWMO_ALERTABLE) && !g.apcs.empty()) {
    while (!g.apcs.empty()) {
      std::function<void()> routine = std::move(g.apcs.front());
      g.apcs.pop_front();
      routine();
    }
    *result = WAIT_IO_COMPLETION;
    return true;
  }
  MSG peek;
  *result = WAIT_OBJECT_0;
  return TakeMessage(&peek, false) || RunScheduled();
}

DWORD LiveWait(DWORD flags) {
  for (;;) {
    SyncClock();
    DWORD result;
    if (WaitFindsWork(flags, &result)) return result;
    DWORD stop = 0;
    bool const hasStop = NextStop(&stop);
    hostwin::detail::LiveSleep(hasStop, stop);
  }
}

}  // namespace

// The simulated wait: completion routines first (alertable waits only), then whatever the
// queue already holds; otherwise the clock jumps to the next timer or scheduled event. A
// wait with nothing left that could ever wake it would block the program forever.
DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD, DWORD,
                                         DWORD flags) {
  SyncClock();
  MarkPumped();
  ++g.wakeups;
  // A program that keeps waking without time passing is spinning (a reload that triggers
  // the next, say); stop it rather than hang the test.
  g.wakeupsThisTick = g.lastWakeTick == g.tick ? g.wakeupsThisTick + 1 : 0;
  g.lastWakeTick = g.tick;
  if (g.wakeupsThisTick > 100000) {
    std::fprintf(stderr, "hostwin: the program keeps waking up without time passing\n");
    std::abort();
  }
  // Windows reads `count` handles: with none given it fails at once, so a loop spins.
  if (count != 0 && !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  if (g.live) return LiveWait(flags);
  DWORD result;
  if (WaitFindsWork(flags, &result)) return result;
  DWORD stop;
  if (NextStop(&stop)) {
    g.tick = stop;
    RunScheduled();
    return WAIT_OBJECT_0;
  }
  std::fprintf(stderr, "hostwin: the program waits with nothing that could ever wake it\n");
  std::abort();
}

UINT WINAPI RegisterWindowMessageA(LPCSTR name) {
  std::string key(name ? name : "");
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = g.registeredMessages.find(key);
  if (it != g.registeredMessages.end()) return it->second;
  UINT id = 0xC000 + static_cast<UINT>(g.registeredMessages.size()) + 0x100;
  g.registeredMessages[key] = id;
  return id;
}

// A window's timer keeps the id it is given; a thread timer (no window) with an id that names
// none of the thread's timers gets a new id, which SetTimer returns.
UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc) {
  if (hwnd && !LiveWindow(hwnd)) return 0;
  SyncClock();
  if (ms < USER_TIMER_MINIMUM) ms = USER_TIMER_MINIMUM;
  if (ms > USER_TIMER_MAXIMUM) ms = USER_TIMER_MAXIMUM;
  for (Timer& t : g.timers) {
    if (t.window == hwnd && t.id == id) {
      t.interval = ms;
      t.due = g.tick + ms;
      t.proc = proc;
      return id;
    }
  }
  if (!hwnd) id = ++lastThreadTimerId;
  g.timers.push_back(Timer{hwnd, id, ms, g.tick + ms, proc});
  return id;
}

HHOOK WINAPI SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId) {
  // Only the global low-level keyboard hook is modelled.
  if (idHook != WH_KEYBOARD_LL || !proc || threadId != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HHOOK const handle = reinterpret_cast<HHOOK>(++lastHookHandle);
  SyncClock();
  g.keyboardHooks.push_back(KeyboardHook{handle, proc, g.tick});
  return handle;
}

BOOL WINAPI UnhookWindowsHookEx(HHOOK hook) {
  auto it = std::find_if(g.keyboardHooks.begin(), g.keyboardHooks.end(),
                         [&](const KeyboardHook& h) { return h.handle == hook; });
  if (it == g.keyboardHooks.end()) {
    SetLastError(1404);  // invalid hook handle
    return FALSE;
  }
  g.keyboardHooks.erase(it);
  return TRUE;
}

LRESULT WINAPI CallNextHookEx(HHOOK, int, WPARAM, LPARAM) { return 0; }

BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR id) {
  auto it = std::find_if(g.timers.begin(), g.timers.end(),
                         [&](const Timer& t) { return t.window == hwnd && t.id == id; });
  if (it == g.timers.end()) return FALSE;
  g.timers.erase(it);
  return TRUE;
}

HWND WINAPI GetDesktopWindow() { return kDesktopWindow; }

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
  if (hwnd != kDesktopWindow || g.windowRectFails) return FALSE;
  *rect = hostwin::detail::DesktopRectAsSeen();
  return TRUE;
}

UINT WINAPI SendInput(UINT count, LPINPUT inputs, int size) {
  hostwin::InputCounts& counts = g.inputCounts;
  ++counts.calls;
  for (UINT i = 0; i < count; ++i) {
    DWORD const flags = inputs[i].mi.dwFlags;
    ++counts.records;
    if (flags & MOUSEEVENTF_LEFTDOWN) ++counts.leftDowns;
    if (flags & MOUSEEVENTF_LEFTUP) ++counts.leftUps;
    if (flags & MOUSEEVENTF_RIGHTDOWN) ++counts.rightDowns;
    if (flags & MOUSEEVENTF_RIGHTUP) ++counts.rightUps;
    if (flags & MOUSEEVENTF_MOVE) ++counts.moves;
    if (flags & (MOUSEEVENTF_WHEEL | MOUSEEVENTF_HWHEEL)) ++counts.wheels;
  }
  if (!g.recording) return count;
  hostwin::InputCall call;
  call.sizeArgument = size;
  call.records.assign(inputs, inputs + count);
  g.input.push_back(std::move(call));
  return count;
}

HMENU& hostwin::detail::WindowMenu(HWND hwnd) {
  static HMENU none = nullptr;
  Window* w = LiveWindow(hwnd);
  none = nullptr;
  return w ? w->menu : none;
}
