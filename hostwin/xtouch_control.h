// Test controls of the stand-in touch-panel driver (the host build's XTouch32EX).
#pragma once

#include <string>
#include <vector>

#include "hostwin/hostwin.h"

namespace hostwin::xtouch {

void Reset();
// Panels the enumeration reports, in order; empty for no panel.
void SetPanels(std::vector<std::string> names);
// 0 makes the open (or the acceptance, ordinal 39) refuse.
void SetOpenResult(DWORD handle);
void SetAcceptResult(LONG result);
void SetModeWord(DWORD word);
DWORD ModeWord();

// Every call, one line each with its arguments, e.g. "37 open name=Panel0",
// "22 write-mode 0x80000001", "unregister registration=0x5150".
const std::vector<std::string>& Calls();
void ClearCalls();
std::string LastOpenedName();
// Devices opened and not yet closed.
int OpenDevices();

// The registered window, or null when nothing is registered.
HWND RegisteredWindow();
// Posts a sample as the driver would (never sent); false when nothing is registered.
bool PostSample(DWORD state, DWORD packedPosition);
bool PostSampleAt(DWORD state, double xFraction, double yFraction);

}  // namespace hostwin::xtouch
