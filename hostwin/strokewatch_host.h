// Test-side controls of Strokewatch.dll on the host: HookStart and HookEnd run the real
// library over the model's low-level keyboard hook and thread timer; tests hand the hook key
// events and say when the thread pumps at a given tick.
#pragma once

#include <vector>

#include "platform/win.h"
#include "strokewatch/strokewatch.h"

enum StrokewatchHostCallKind { STROKEWATCH_HOOK_START, STROKEWATCH_HOOK_END };

// One call of HookStart or HookEnd, arguments as received (HookEnd leaves them 0).
struct StrokewatchHostCall {
  StrokewatchHostCallKind kind;
  unsigned long keyCode;
  unsigned long action;
  unsigned long time;  // ms
  HWND window;
  unsigned int message;
  int result;  // what HookStart returned
};

// One message the library posted (always with wParam 0 and lParam 0).
struct StrokewatchHostPost {
  HWND window;
  UINT message;
  DWORD tick;  // time stamp (ms) of the key event or timer tick that completed the gesture
};

// A key event as the low-level hook reports it: vk tells left from right (VK_LCONTROL 162,
// VK_RCONTROL 163), an auto-repeat is another down without an up, now is its time stamp.
// Ignored while no watch is set. A key that finds the program's thread blocked for longer
// than LowLevelHooksTimeout from `now` on removes the watch, as Windows removes the hook.
// The model's clock stays where it is (the library sets its timer from it).
void StrokewatchHostKey(DWORD vk, bool down, DWORD now);

// The installing thread pumps messages at `now` (the clock moves there first when behind):
// the hold timer's procedure runs if the timer is set and its time-out has elapsed, and
// whatever else waits in the queue is dispatched too.
void StrokewatchHostTick(DWORD now);

// True between a HookStart that returned 1 and the next HookEnd.
bool StrokewatchHostActive();

// True while the hold timer is set; *due (may be NULL) receives the tick (ms) at which it
// next fires.
bool StrokewatchHostTimerSet(DWORD* due);

const std::vector<StrokewatchHostCall>& StrokewatchHostCalls();
const std::vector<StrokewatchHostPost>& StrokewatchHostPosts();

// Between tests: ends any watch without logging a call, and empties both logs.
void StrokewatchHostReset();
