// Key-event scripts for the hook library: play key events and pumps against the host
// stand-in, then compare what it posted with what a script expects.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strokewatch/strokewatch_host.h"

// Virtual-key codes as the low-level hook reports them.
DWORD const VK_LEFT_CTRL = 162;
DWORD const VK_RIGHT_CTRL = 163;
DWORD const VK_LEFT_SHIFT = 160;
DWORD const VK_KEY_A = 0x41;

unsigned int const WM_APP_HOTKEY_FOR_TEST = 0x8002;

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

// Plays the events in order and returns the gesture states they went through, as
// "Idle | Down 162 @0 -> Pressed | Up 162 @120 -> Idle", for failure messages.
std::string Play(const std::vector<ScriptEvent>& events);

// Compares the ticks of every post so far with `expected`, entry by entry; a mismatch names
// the index and "(missing)" or "(spurious)". Each post must also carry window and message.
::testing::AssertionResult PostedAt(const std::vector<DWORD>& expected, HWND window,
                                    unsigned int message);
