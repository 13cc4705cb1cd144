// The one place where the build decides what "Windows" is. Product code includes this
// header and nothing else of the platform.
#pragma once

#if defined(_WIN32)
#define OEMRESOURCE  // the OCR_ ids of the system cursors
#include <windows.h>
#include <shellapi.h>
#else
#include "hostwin/hostwin.h"
#endif
