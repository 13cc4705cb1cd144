// The touch-panel vendor's driver library, XTouch32EX. It exports its functions by ordinal
// only (plus one by name), so the names here are ours; XTouch32EX.def maps them to the
// library's ordinals for the import library. Handles and registrations are opaque 32-bit
// values to us.
#pragma once

#include "platform/win.h"

typedef DWORD XtDevice;
typedef DWORD XtRegistration;

// Called once per panel during XtEnumerateDevices, on the calling thread. Only the name is
// meaningful; the other two arguments are the driver's own.
typedef LONG(WINAPI* XtDeviceEnumProc)(LONG first, LPCSTR name, LONG third);

extern "C" {
LONG WINAPI XtEnumerateDevices(LONG first, LONG second, XtDeviceEnumProc proc);  // ordinal 19
LONG WINAPI XtSetDriverSwitch(XtDevice device, LONG on);                        // ordinal 20
LONG WINAPI XtWriteModeWord(XtDevice device, DWORD* word);                      // ordinal 22
LONG WINAPI XtReadModeWord(XtDevice device, DWORD* word);                       // ordinal 23
XtDevice WINAPI XtOpenDevice(LPCSTR name);                                      // ordinal 37
LONG WINAPI XtCloseDevice(XtDevice device);                                     // ordinal 38
LONG WINAPI XtAcquireDevice(XtDevice device);                                   // ordinal 39
LONG WINAPI XtUnacquireDevice(XtDevice device);                                 // ordinal 40
XtRegistration WINAPI XtRegisterWindow(XtDevice device, HWND window, UINT message);  // ordinal 44
LONG WINAPI XtUnregisterWindow(XtDevice device, XtRegistration registration);  // _UnRegisterHookCmd@8
}
