// The host build's Strokewatch: the real library (strokewatch/strokewatch_win.cpp) over the
// model's low-level keyboard hook and thread timer, with its two entry points renamed so that
// HookStart and HookEnd here can record each call on its way in.
#include "hostwin/strokewatch_host.h"

#include "hostwin/control.h"

// strokewatch_win.cpp, compiled with HookStart and HookEnd renamed to these.
extern "C" int WINAPI StrokewatchLibraryHookStart(unsigned long keyCode, unsigned long action,
                                                  unsigned long time, HWND window,
                                                  unsigned int message);
extern "C" void WINAPI StrokewatchLibraryHookEnd();
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace {

std::vector<StrokewatchHostCall> calls;
std::vector<StrokewatchHostPost> posts;
bool attached = false;

// The library is loaded with the program: attached once, its posts watched from then on.
void Attach() {
  if (attached) return;
  attached = true;
  (void)DllMain(reinterpret_cast<HINSTANCE>(0x10000000), DLL_PROCESS_ATTACH, nullptr);
  hostwin::WatchPosts([](HWND window, UINT message, WPARAM, LPARAM) {
    // The library posts only from its hook and timer procedures, and only the message of the
    // watch it runs, to that watch's window; the program may post the same message itself.
    if (!hostwin::InSystemCallback()) return;
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      if (it->kind != STROKEWATCH_HOOK_START) continue;
      if (it->result == 1 && it->window == window && it->message == message)
        posts.push_back({window, message, hostwin::Tick()});
      return;
    }
  });
}

// The program's thread catches up with a time stamp that lies ahead of the clock; a time in
// the past leaves the clock where it is.
void CatchUp(DWORD now) {
  if (static_cast<int32_t>(now - hostwin::Tick()) > 0) hostwin::SetTick(now);
}

// The library's hold timer: its one thread timer, the one with a procedure.
bool HoldTimer(hostwin::TimerInfo* found) {
  for (const hostwin::TimerInfo& t : hostwin::Timers()) {
    if (t.window == nullptr && t.proc != nullptr) {
      *found = t;
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int WINAPI HookStart(unsigned long keyCode, unsigned long action, unsigned long time,
                                HWND window, unsigned int message) {
  Attach();
  // Windows' unsigned long is 32 bits; the host's is wider, so pass on what the DLL would see.
  int const result = StrokewatchLibraryHookStart(static_cast<DWORD>(keyCode),
                                                 static_cast<DWORD>(action),
                                                 static_cast<DWORD>(time), window, message);
  calls.push_back({STROKEWATCH_HOOK_START, keyCode, action, time, window, message, result});
  return result;
}

extern "C" void WINAPI HookEnd() {
  Attach();
  StrokewatchLibraryHookEnd();
  calls.push_back({STROKEWATCH_HOOK_END, 0, 0, 0, nullptr, 0, 0});
}

void StrokewatchHostKey(DWORD vk, bool down, DWORD now) {
  // The hook is called with the key's own time stamp, whenever the thread gets to it.
  hostwin::KeyEvent(vk, down, now);
}

void StrokewatchHostTick(DWORD now) {
  CatchUp(now);
  (void)hostwin::Pump();
}

bool StrokewatchHostActive() { return hostwin::KeyboardHooks() != 0; }

bool StrokewatchHostTimerSet(DWORD* due) {
  hostwin::TimerInfo timer{};
  if (!HoldTimer(&timer)) return false;
  if (due != nullptr) *due = timer.due;
  return true;
}

const std::vector<StrokewatchHostCall>& StrokewatchHostCalls() { return calls; }
const std::vector<StrokewatchHostPost>& StrokewatchHostPosts() { return posts; }

void StrokewatchHostReset() {
  Attach();
  StrokewatchLibraryHookEnd();
  calls.clear();
  posts.clear();
}
