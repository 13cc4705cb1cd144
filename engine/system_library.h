// Libraries the program looks up at run time come from the system folder, by their full path:
// a copy of the same name in the working folder (the user's settings folder) or on PATH must
// never be loaded, whatever the search order in force.
#pragma once

#include "platform/win.h"

// LoadLibraryA of <system folder>\<name>; null when the path does not fit or the load fails.
HMODULE LoadSystemLibrary(const char* name);
