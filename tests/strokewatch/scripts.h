// The gesture scripts: key events with their time stamps and the ticks at which the hook
// library must post. The host tests play them through the stand-in; the Wine conformance
// program plays the ones without pumps through the real DLL with injected keys.
#pragma once

#include <vector>

#include "platform/win.h"

// Virtual-key codes as the low-level hook reports them.
DWORD const kLeftCtrl = 162;
DWORD const kRightCtrl = 163;
DWORD const kLeftShift = 160;
DWORD const kKeyA = 0x41;
// Generic codes, which the hook never reports.
DWORD const kGenericShift = 16;
DWORD const kGenericCtrl = 17;

unsigned int const kHotkeyMessage = 0x8002;

enum ScriptEventKind { SCRIPT_KEY_DOWN, SCRIPT_KEY_UP, SCRIPT_PUMP };

struct ScriptEvent {
  ScriptEventKind kind;
  DWORD vk;  // not used by a pump
  DWORD at;  // tick (ms)
};

inline ScriptEvent Down(DWORD vk, DWORD at) { return {SCRIPT_KEY_DOWN, vk, at}; }
inline ScriptEvent Up(DWORD vk, DWORD at) { return {SCRIPT_KEY_UP, vk, at}; }
// The hook's thread pumps messages at `at`: a due hold timer fires.
inline ScriptEvent Pump(DWORD at) { return {SCRIPT_PUMP, 0, at}; }

struct GestureScript {
  const char* name;  // result and condition, in test-name form
  DWORD key;
  DWORD action;
  DWORD time;  // ms
  std::vector<ScriptEvent> events;
  std::vector<DWORD> postsAt;  // ticks (ms)
};

extern std::vector<GestureScript> const kTapScripts;
extern std::vector<GestureScript> const kDoubleTapScripts;
extern std::vector<GestureScript> const kHoldScripts;
