// Threads beside the program's main thread, events, critical sections.
//
// A thread the program creates runs its function on a real host thread, but the model runs one
// thread at a time, deterministically: the main thread holds the turn, and hands it to the
// other threads only while it waits (its message wait, a wait for an object) or when a test
// asks (`RunThreads`). Each of them then runs until it blocks, in a wait for an object, an
// alertable wait, a file call that takes time on a slow folder, or its end, and hands the turn
// back. So a blocked thread costs the main thread nothing, every interleaving is the one the
// model chooses, and simulated time stays the only time.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hostwin/control.h"
#include "hostwin/internal.h"

namespace {

struct ModelThread {
  int id = 0;
  std::thread host;
  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID argument = nullptr;
  bool ended = false;
  bool abandoned = false;  // left behind by a Reset: never runs again
  std::function<bool()> wake;  // what lets it go on; empty: it may run now
  std::deque<std::function<void()>> apcs;
  ModelThread() = default;
  ModelThread(const ModelThread&) = delete;
  ModelThread& operator=(const ModelThread&) = delete;
  // A thread that ended is joined; one still blocked waits for a turn that never comes.
  ~ModelThread() {
    if (!host.joinable()) return;
    if (ended)
      host.join();
    else
      host.detach();
  }
};

struct Event {
  bool manualReset = false;
  bool signalled = false;
};

struct State {
  std::vector<std::unique_ptr<ModelThread>> threads;
  std::map<uintptr_t, int> threadHandles;  // handle -> thread id
  std::map<uintptr_t, Event> events;
  uintptr_t next = 0x70000000;
  DWORD fileCallMs = 0;
  std::vector<std::string> debugLines;
};

State t;
int lastThreadId = 0;  // never reused, not even across Reset: a host thread left behind keeps its id

// The turn: the id of the thread that may run; 0 is the main thread.
// Never destroyed: a thread abandoned by a Reset, or left blocked when a test ended the program
// without its shut-down, still waits on them when the test process exits, and destroying a
// condition variable that has waiters blocks the exit for good.
std::mutex& turnLock = *new std::mutex;
std::condition_variable& turnChanged = *new std::condition_variable;
int turn = 0;
thread_local int current = 0;

ModelThread* Find(int id) {
  for (auto& thread : t.threads)
    if (thread->id == id) return thread.get();
  return nullptr;
}

// Gives the turn to `id` and waits until it comes back to this thread.
void HandTurnTo(int id) {
  std::unique_lock<std::mutex> lock(turnLock);
  turn = id;
  turnChanged.notify_all();
  int const me = current;
  turnChanged.wait(lock, [me] { return turn == me; });
}

// The calling thread, not the main one, waits until `wake` holds.
void BlockOtherThread(std::function<bool()> wake) {
  ModelThread* self = Find(current);
  if (self == nullptr) {
    std::fprintf(stderr, "hostwin: a thread the model does not know blocks\n");
    std::abort();
  }
  self->wake = std::move(wake);
  HandTurnTo(0);
  self->wake = nullptr;
}

bool Reached(DWORD due) { return static_cast<int32_t>(hostwin::Tick() - due) >= 0; }

// The main thread waits until `done` holds or `ms` pass: the other threads run, the clock moves
// to each stop on the way, and the time counts as the main thread not answering.
bool MainThreadWaits(const std::function<bool()>& done, DWORD ms) {
  DWORD const deadline = hostwin::Tick() + ms;
  for (;;) {
    hostwin::RunThreads();
    if (done()) return true;
    if (ms != INFINITE && Reached(deadline)) return false;
    DWORD stop;
    bool const hasStop = hostwin::detail::NextStopTick(&stop);
    if (ms != INFINITE && (!hasStop || static_cast<int32_t>(stop - deadline) > 0)) stop = deadline;
    else if (!hasStop) {
      std::fprintf(stderr, "hostwin: the main thread waits for something that never comes\n");
      std::abort();
    }
    DWORD const now = hostwin::Tick();
    if (static_cast<int32_t>(stop - now) > 0) hostwin::detail::BlockThread(stop - now);
    hostwin::detail::RunDueEvents();
  }
}

bool Signalled(HANDLE handle, bool take) {
  uintptr_t const key = reinterpret_cast<uintptr_t>(handle);
  if (auto it = t.threadHandles.find(key); it != t.threadHandles.end()) {
    ModelThread const* thread = Find(it->second);
    return thread == nullptr || thread->ended;
  }
  if (auto it = t.events.find(key); it != t.events.end()) {
    bool const on = it->second.signalled;
    if (on && take && !it->second.manualReset) it->second.signalled = false;
    return on;
  }
  return false;
}

bool RunOwnApcs() {
  std::deque<std::function<void()>>& apcs = Find(current)->apcs;
  if (apcs.empty()) return false;
  while (!apcs.empty()) {
    std::function<void()> routine = std::move(apcs.front());
    apcs.pop_front();
    routine();
  }
  return true;
}

}  // namespace

namespace hostwin {

void RunThreads() {
  if (current != 0) return;
  for (;;) {
    bool ran = false;
    for (size_t i = 0; i < t.threads.size(); ++i) {
      ModelThread& thread = *t.threads[i];
      if (thread.ended || thread.abandoned || (thread.wake && !thread.wake())) continue;
      HandTurnTo(thread.id);
      ran = true;
    }
    if (!ran) return;
  }
}

size_t RunningThreads() {
  size_t count = 0;
  for (auto const& thread : t.threads) count += thread->ended ? 0 : 1;
  return count;
}

void SetFileCallTime(DWORD ms) { t.fileCallMs = ms; }

const std::vector<std::string>& DebugLines() { return t.debugLines; }

namespace detail {

int CurrentThread() { return current; }

void QueueApcTo(int thread, std::function<void()> routine) {
  if (thread == 0) {
    QueueApc(std::move(routine));
    return;
  }
  ModelThread* target = Find(thread);
  if (target != nullptr && !target->ended) target->apcs.push_back(std::move(routine));
}

void FileCallCost() {
  DWORD const ms = t.fileCallMs;
  if (ms == 0) return;
  if (current == 0) {
    BlockThread(ms);
    return;
  }
  DWORD const due = hostwin::Tick() + ms;
  hostwin::ScheduleAt(due, [] {});
  BlockOtherThread([due] { return Reached(due); });
}

void ResetThreads() {
  // A thread still blocked is left behind for good; its host thread waits for a turn that
  // never comes, and the test goes on without it.
  for (auto& thread : t.threads) thread->abandoned = true;
  t = State{};
}

bool CloseSyncHandle(HANDLE handle) {
  uintptr_t const key = reinterpret_cast<uintptr_t>(handle);
  return t.threadHandles.erase(key) + t.events.erase(key) > 0;
}

}  // namespace detail
}  // namespace hostwin

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start,
                           LPVOID argument, DWORD flags, LPDWORD id) {
  if (flags != 0 || start == nullptr) {
    std::fprintf(stderr, "hostwin: only threads that start at once are modelled\n");
    std::abort();
  }
  auto thread = std::make_unique<ModelThread>();
  ModelThread* const self = thread.get();
  self->id = ++lastThreadId;
  self->start = start;
  self->argument = argument;
  int const myId = self->id;
  self->host = std::thread([self, myId] {
    current = myId;
    {
      std::unique_lock<std::mutex> lock(turnLock);
      turnChanged.wait(lock, [myId] { return turn == myId; });
    }
    (void)self->start(self->argument);
    std::unique_lock<std::mutex> lock(turnLock);
    self->ended = true;
    turn = 0;
    turnChanged.notify_all();
  });
  t.threads.push_back(std::move(thread));
  HANDLE const handle = reinterpret_cast<HANDLE>(t.next);
  t.next += 4;
  t.threadHandles[reinterpret_cast<uintptr_t>(handle)] = myId;
  if (id) *id = static_cast<DWORD>(myId);
  return handle;
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState,
                           LPCSTR name) {
  if (name) {
    std::fprintf(stderr, "hostwin: only unnamed events are modelled\n");
    std::abort();
  }
  HANDLE const handle = reinterpret_cast<HANDLE>(t.next);
  t.next += 4;
  t.events[reinterpret_cast<uintptr_t>(handle)] = Event{manualReset != FALSE, initialState != FALSE};
  return handle;
}

BOOL WINAPI SetEvent(HANDLE handle) {
  auto it = t.events.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.events.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  it->second.signalled = true;
  return TRUE;
}

DWORD WINAPI WaitForSingleObjectEx(HANDLE handle, DWORD ms, BOOL alertable) {
  uintptr_t const key = reinterpret_cast<uintptr_t>(handle);
  if (!t.threadHandles.count(key) && !t.events.count(key)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  if (current == 0) {
    // The main thread's completion routines run in its message wait only.
    if (alertable) {
      std::fprintf(stderr, "hostwin: alertable waits of the main thread go through its message wait\n");
      std::abort();
    }
    return MainThreadWaits([handle] { return Signalled(handle, true); }, ms) ? WAIT_OBJECT_0
                                                                             : WAIT_TIMEOUT;
  }
  DWORD const deadline = hostwin::Tick() + ms;
  if (ms != INFINITE) hostwin::ScheduleAt(deadline, [] {});
  for (;;) {
    if (alertable && RunOwnApcs()) return WAIT_IO_COMPLETION;
    if (Signalled(handle, true)) return WAIT_OBJECT_0;
    if (ms != INFINITE && Reached(deadline)) return WAIT_TIMEOUT;
    int const me = current;
    BlockOtherThread([handle, alertable, ms, deadline, me] {
      return (alertable && !Find(me)->apcs.empty()) || Signalled(handle, false) ||
             (ms != INFINITE && Reached(deadline));
    });
  }
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD ms) {
  return WaitForSingleObjectEx(handle, ms, FALSE);
}

void WINAPI InitializeCriticalSection(CRITICAL_SECTION* section) {
  section->owner = 0;
  section->depth = 0;
}

void WINAPI EnterCriticalSection(CRITICAL_SECTION* section) {
  int const me = current + 1;  // 0 is "nobody"
  if (section->depth > 0 && section->owner != me) {
    if (current == 0)
      (void)MainThreadWaits([section] { return section->depth == 0; }, INFINITE);
    else
      BlockOtherThread([section] { return section->depth == 0; });
  }
  section->owner = me;
  ++section->depth;
}

void WINAPI LeaveCriticalSection(CRITICAL_SECTION* section) {
  if (--section->depth == 0) section->owner = 0;
}

void WINAPI DeleteCriticalSection(CRITICAL_SECTION* section) { section->depth = 0; }

void WINAPI OutputDebugStringA(LPCSTR text) { t.debugLines.emplace_back(text ? text : ""); }
