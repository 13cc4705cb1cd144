// The tunables, read from ".\Palmdex.ini" and written back so the file always lists every key
// with the value in force.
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
};

// The settings file as every part of the program opens it; its name alone, as the folder's
// change records carry it, starts after the ".\\".
char const kSettingsFile[] = ".\\Palmdex.ini";
char const* const kSettingsFileName = kSettingsFile + 2;

extern SettingsRecord Settings;
extern SettingsRecord const DefaultSettings;

INT ReadIntSetting(LPCSTR key, INT defaultValue);
double ReadRealSetting(LPCSTR key, double defaultValue);
void LoadSettings();
void LoadHotkeySettings();

// Whether loads write their values back at once (the load at start, and the watcher's write-back)
// or only find out whether the file needs them (a reload: the file may be half saved, and a
// write now would land in the middle of the save). Off until switched on.
void DeferSettingsWriteBack(bool defer);
// Whether a deferred load since the last call met a key missing or not in the program's form;
// clears the note.
bool TakeSettingsWriteBackDue();

// The number at the start of `text` as the settings file means it: blanks skipped, then an
// optional sign, digits with an optional point, an optional exponent; 0 when there is none.
// Independent of the locale (the decimal separator is always the point).
double ParseLeadingReal(LPCSTR text);
