// The tunables, read from ".\Palmdex.ini" and written straight back so the file always lists
// every key with the value in force.
#pragma once

#include "engine/settings_record.h"
#include "platform/win.h"

INT ReadIntSetting(LPCSTR key, INT defaultValue);
double ReadRealSetting(LPCSTR key, double defaultValue);
void LoadSettings();
void LoadHotkeySettings();

// The number at the start of `text` as the settings file means it: blanks skipped, then an
// optional sign, digits with an optional point, an optional exponent; 0 when there is none.
// Independent of the locale (the decimal separator is always the point).
double ParseLeadingReal(LPCSTR text);
