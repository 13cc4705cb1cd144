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

// Every call, one line each with its arguments and result, worded as the Wine rig's stand-in
// logs it (panelsim/driver.h), e.g. "call 37 name=\"XTouchPanel0\" -> 0x00001234 open_devices=1",
// "call 22 device=0x00001234 word=0x80000005", a call on a handle no open device has ends in
// " (unknown device)". The first open gets the handle 0x1234, the registration is 0x5150.
const std::vector<std::string>& Calls();
void ClearCalls();
// Faults the driver noticed since Reset, e.g. "fault device 0x00001234 closed with a window still
// registered".
const std::vector<std::string>& Faults();
std::string LastOpenedName();
// Devices opened and not yet closed.
int OpenDevices();

// The driver is reset, as a resume from sleep may leave it: every open device is forgotten
// (handles name nothing, no window is registered) and the mode word is back at its power-on
// value. The panel is still there.
void ResetDriver();
// The panel is unplugged: the enumeration reports none and the driver forgets every open device,
// as ResetDriver. PlugPanel puts the default panel back (the driver's devices stay forgotten).
void UnplugPanel();
void PlugPanel();

// The registered window, or null when nothing is registered.
HWND RegisteredWindow();
// Posts a sample as the driver would (never sent); false when nothing is registered.
bool PostSample(DWORD state, DWORD packedPosition);
bool PostSampleAt(DWORD state, double xFraction, double yFraction);

}  // namespace hostwin::xtouch
