// "Settings...": the settings file in the user's editor for .ini files, started as a child of
// the desktop's shell so that it runs with the user's ordinary rights, never with ours.
#pragma once

#include "platform/win.h"

// Starts the "open" command of .ini files (Notepad where none is set) with the settings file's
// full path; false when nothing was started. What was started, or why not, goes to the log.
bool OpenSettingsInEditor();

// The command line for `path` from an association's command: environment variables expanded,
// %1 and %L replaced by the path, %* by nothing; a command without %1 or %L gets the path
// appended in quotes. False when it does not fit.
bool BuildEditorCommand(LPCSTR association, LPCSTR path, LPSTR commandLine, DWORD size);
