// The diagnostic log, %LOCALAPPDATA%\Palmdex\Palmdex.log: one line at each rare moment (the
// start, a binding, a mode change, a reload, a refused settings file, the hook's start and end,
// the end), never one per sample. Bounded: past LOG_LIMIT_BYTES the file becomes
// Palmdex.log.1 (replacing the older one) and a new file starts. Failures are silent: without
// a log the program runs on unchanged.
#pragma once

#include "engine/settings_record.h"
#include "platform/win.h"

DWORD const LOG_LIMIT_BYTES = 256 * 1024;
// Under the user's local application data: %LOCALAPPDATA%\<folder>\<file>. Hoistel writes its
// refusals to the same file.
char const kLogFolder[] = "Palmdex";
char const kLogFile[] = "Palmdex.log";
char const kOldLogSuffix[] = ".1";

// Opens (or starts) the log; lines before it and after CloseLog go nowhere.
void OpenLog();
void CloseLog();
// The log's full path, "" when there is none.
LPCSTR LogPath();

// One line, stamped with the local time: "2026-12-18 09:30:00.125 text". Cut to 480 bytes.
void LogLine(LPCSTR format, ...) __attribute__((format(printf, 1, 2)));

// The start: version and build, Windows version, DPI and monitors, the settings file.
void LogStart();
// A reload (or a write-back's read) that changed keys: each key with its old and new value.
void LogSettingsChanges(const SettingsRecord& before);
// The settings file could not be read (`error` as GetLastError gave it): the settings in force
// stay.
void LogSettingsRefused(DWORD error);
