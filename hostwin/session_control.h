// Test controls of the stand-in's power, session and device events, the end of a session, and
// the end of the program's process from outside.
#pragma once

#include <string>
#include <vector>

#include "hostwin/hostwin.h"

namespace hostwin {

// WM_POWERBROADCAST with `event` (PBT_...), sent to every top-level window, as Windows
// broadcasts it. A resume comes as PBT_APMRESUMEAUTOMATIC, then, when a user woke the machine,
// PBT_APMRESUMESUSPEND.
void PowerEvent(WPARAM event);
// WM_WTSSESSION_CHANGE with `event` (WTS_...) and the session id 1, sent to every window
// registered with WTSRegisterSessionNotification and to no other.
void SessionChange(WPARAM event);
// WM_DEVICECHANGE with DBT_DEVNODES_CHANGED, sent to every top-level window: a device was added
// to or removed from the system. It needs no registration.
void DevNodesChanged();
// The session ends (a logoff, `reason` ENDSESSION_LOGOFF; a shutdown or restart, 0):
// WM_QUERYENDSESSION goes to every top-level window, then WM_ENDSESSION to each with TRUE when
// every one agreed (the result is TRUE) and FALSE otherwise. When the session ends, the program
// is ended right after (EndProgram): Windows destroys nothing of it. Returns whether it ended.
bool EndSession(LPARAM reason);
// The program's process ends: from outside (a crash, a kill, the end of the session) while it
// runs, or by itself after WinMain returned. Its windows, classes, timers, hooks and queue go
// without any message to it, so a start after it is a fresh process's start. The host cannot stop
// the program's thread, so a message loop still running is answered with WM_QUIT at its next
// look at the queue; nothing else of the program runs any more.
void EndProgram();

// Windows registered for session notifications now.
size_t SessionNotificationWindows();
// Every name given to LoadLibraryA for wtsapi32.dll, as given.
const std::vector<std::string>& SessionLibraryLoads();
// SystemParametersInfoA(SPI_SETCURSORS) calls: each puts the user's own cursor scheme back.
long CursorSchemeReloads();

}  // namespace hostwin
