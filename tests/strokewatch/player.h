// Plays key-event scripts against the host stand-in and compares what it posted with what a
// script expects.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "scripts.h"
#include "hostwin/strokewatch_host.h"

// Plays the events in order and returns the gesture states they went through, as
// "Idle | Down 162 @0 -> Pressed | Up 162 @120 -> Idle", for failure messages.
std::string Play(const std::vector<ScriptEvent>& events);

// Compares the ticks of every post so far with `expected`, entry by entry; a mismatch names
// the index and "(missing)" or "(spurious)". Each post must also carry window and message.
::testing::AssertionResult PostedAt(const std::vector<DWORD>& expected, HWND window,
                                    unsigned int message);

// Rows print as their names, in failure messages and in the listing ctest reads.
void PrintTo(const GestureScript& script, std::ostream* os);
