// The one place where the build decides what "Windows" is. Product code includes this
// header and nothing else of the platform.
#pragma once

#if defined(_WIN32)
#define OEMRESOURCE  // the OCR_ ids of the system cursors
#include <windows.h>
#include <shellapi.h>
#include <dbt.h>       // DBT_DEVNODES_CHANGED
#include <wtsapi32.h>  // NOTIFY_FOR_THIS_SESSION; the functions are looked up at run time
#include <shlwapi.h>
#include <cfloat>
// Doubles must be computed as doubles: extended x87 intermediates change truncated results
// (5 * 1.2 -> 5). cmake/mingw-i686.cmake selects SSE2 arithmetic for the 32-bit build.
static_assert(FLT_EVAL_METHOD == 0, "floating-point expressions must be evaluated in their own type");
#else
#include "hostwin/hostwin.h"
#endif
