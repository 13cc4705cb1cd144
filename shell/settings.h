// The tunables, read from ".\Palmdex.ini" and written back so the file always lists every key
// with the value in force.
#pragma once

#include "engine/settings_record.h"
#include "platform/win.h"

// The settings file as every part of the program opens it; its name alone, as the folder's
// change records carry it, starts after the ".\\".
char const kSettingsFile[] = ".\\Palmdex.ini";
char const* const kSettingsFileName = kSettingsFile + 2;

// No real settings file comes near this size; a larger one is refused unread (bytes).
DWORD const kLargestSettingsFile = 64 * 1024;

// The ranges of the two keys beyond a plain touchpad (ms): a value outside is used, and written
// back, as the nearer end. 0 turns either off.
INT const kLongestScrollGlide = 3000;
INT const kLongestDragLockTime = 5000;

INT ReadIntSetting(LPCSTR key, INT defaultValue);
// As ReadIntSetting, with the value clamped to [lowest, highest] before it is written back.
INT ReadBoundedIntSetting(LPCSTR key, INT defaultValue, INT lowest, INT highest);
double ReadRealSetting(LPCSTR key, double defaultValue);
// Both fill `into`, the record in force unless told otherwise; the settings worker loads into a
// record of its own.
void LoadSettings(SettingsRecord* into = &Settings);
void LoadHotkeySettings(SettingsRecord* into = &Settings);

// The load at start: both loads, unless the file is larger than any real one; then the defaults
// stay in force and nothing is written (the watch says so once it runs).
void LoadSettingsAtStart();

// The settings file's size, from its metadata, read before anything of its text.
enum class SettingsFileSize { Fits, TooLarge, Missing, Unreadable };
SettingsFileSize CheckSettingsFileSize();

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
