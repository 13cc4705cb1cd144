// The tunables, read from ".\Palmdex.ini" and written back so the file always lists every key
// with the value in force.
#pragma once

#include "engine/settings_record.h"
#include "platform/win.h"

// The settings file as every part of the program opens it; its name alone, as the folder's
// change records carry it, starts after the ".\\".
char const kSettingsFile[] = ".\\Palmdex.ini";
char const* const kSettingsFileName = kSettingsFile + 2;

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
