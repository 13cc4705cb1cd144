// The tunables in force: one field per key of the settings file, named as the key. The shell
// fills the record (shell/settings.cpp) and the engine reads it at every use, so a reload takes
// effect at the next sample. It lives here, below both, so the engine never reaches the shell.
#pragma once

#include "platform/win.h"

struct SettingsRecord {
  INT LeftClickTime;         // ms: longest tap, long-press cursor delay, drag delay
  INT LeftClickArea;         // px per axis: largest movement that is still a tap
  INT RightClickTime;        // ms: still-press time that right-clicks
  INT RightClickArea;        // px per axis: movement from which a press counts as moved
  INT VerticalScrollArea;    // px: width of the vertical-wheel strip at the right edge
  INT HorizontalScrollArea;  // px: height of the horizontal-wheel strip at the bottom (0: none)
  double PointerSpeed;
  double PointerAcceleration;
  double ScrollSpeed;
  double ScrollAcceleration;
  INT HookKeyCode;    // virtual-key code handed to the hook library (162: left Ctrl)
  INT HookKeyAction;  // gesture kind, the hook library's meaning
  INT HookKeyTime;    // ms, the hook library's meaning
  INT ScrollGlide;    // ms: time constant of the wheel's glide after a flick in a strip (0: off)
  INT DragLockTime;   // ms: a lifted drag keeps the left button held this long (0: off)
  INT TouchMonitor;   // the panel's monitor: N is Windows' \\.\DISPLAYN, 0 (or absent) the primary
};

extern SettingsRecord Settings;
extern SettingsRecord const DefaultSettings;
