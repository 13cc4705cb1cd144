#include "shell/session.h"

#include "engine/binding.h"
#include "engine/intake.h"
#include "engine/system_library.h"
#include "shell/app.h"
#include "shell/modes.h"
#include "shell/tray.h"

namespace {

typedef BOOL(WINAPI* RegisterSessionNotificationProc)(HWND window, DWORD flags);
typedef BOOL(WINAPI* UnRegisterSessionNotificationProc)(HWND window);

// Waits between the retries of a lost binding, ms: about two minutes in all, for a panel that
// comes back late after a resume or a dock, then touch-panel mode.
UINT const kRebindDelaysMs[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
int const kRebindTries = sizeof kRebindDelaysMs / sizeof kRebindDelaysMs[0];

struct SessionState {
  HMODULE wtsapi32;
  UnRegisterSessionNotificationProc unregister;
  // The session is away from the console (another user's, or a remote connection's): the panel
  // is not ours to hold, though the user's mode stays touchpad for their return.
  bool awayFromConsole;
  bool ending;  // WM_ENDSESSION said the session ends: nothing is taken again
  int rebindTry;  // retries made on the back-off; -1 while none is waiting
};

SessionState session = {nullptr, nullptr, false, false, -1};

void StopBackOff(HWND window) {
  if (session.rebindTry < 0) return;
  session.rebindTry = -1;
  (void)KillTimer(window, TIMER_REBIND);
}

// The binding is taken only in touchpad mode, with the session at the console and going on.
bool PanelWanted() { return Mode == MODE_TOUCHPAD && !session.awayFromConsole && !session.ending; }

// A binding that was lost may have left a contact behind whose lift never comes; a half-made
// one (the driver refused the panel) is closed at once rather than held through the wait.
bool BindAfresh(HWND window) {
  ReleaseTouchPanel();
  EndContact(window);
  if (BindTouchPanel(window)) return true;
  ReleaseTouchPanel();
  return false;
}

// `always`: a resume may have reset the driver in ways the binding's own check cannot see, so it
// binds anew whatever the check says. `restart`: a new event gives the panel its full time again;
// a device change only tries now and leaves a running back-off as it is.
void TakePanelAgain(HWND window, bool always, bool restart) {
  if (!PanelWanted()) return;
  if (!always && TouchPanelStillBound()) return;
  if (BindAfresh(window)) {
    StopBackOff(window);
    return;
  }
  if (session.rebindTry >= 0 && !restart) return;
  session.rebindTry = 0;
  (void)SetTimer(window, TIMER_REBIND, kRebindDelaysMs[0], nullptr);
}

void HandBack(HWND window) {
  StopBackOff(window);
  ReleaseTouchPanel();
  EndContact(window);
}

}  // namespace

void StartSessionWatch(HWND window) {
  // A new window starts in a session at the console that goes on.
  session = SessionState{nullptr, nullptr, false, false, -1};
  HMODULE const module = LoadSystemLibrary("wtsapi32.dll");
  if (!module) return;
  FARPROC const registerProc = GetProcAddress(module, "WTSRegisterSessionNotification");
  FARPROC const unregisterProc = GetProcAddress(module, "WTSUnRegisterSessionNotification");
  RegisterSessionNotificationProc const registerWindow =
      reinterpret_cast<RegisterSessionNotificationProc>(reinterpret_cast<void*>(registerProc));
  if (!registerProc || !unregisterProc || !registerWindow(window, NOTIFY_FOR_THIS_SESSION)) {
    (void)FreeLibrary(module);
    return;
  }
  session.wtsapi32 = module;
  session.unregister =
      reinterpret_cast<UnRegisterSessionNotificationProc>(reinterpret_cast<void*>(unregisterProc));
}

void StopSessionWatch(HWND window) {
  StopBackOff(window);
  if (!session.wtsapi32) return;
  (void)session.unregister(window);
  (void)FreeLibrary(session.wtsapi32);
  session.wtsapi32 = nullptr;
  session.unregister = nullptr;
}

LRESULT OnPowerBroadcast(HWND window, WPARAM event, LPARAM lParam) {
  switch (event) {
    // The lid closes on the finger: its lift never comes.
    case PBT_APMSUSPEND:
      EndContact(window);
      return TRUE;
    // Every resume brings this one; the driver may have been reset meanwhile.
    case PBT_APMRESUMEAUTOMATIC:
      TakePanelAgain(window, true, true);
      return TRUE;
    // Follows the one above when a user woke the machine: by then the binding is checked only.
    case PBT_APMRESUMESUSPEND:
      TakePanelAgain(window, false, true);
      return TRUE;
    default:
      return DefWindowProcA(window, WM_POWERBROADCAST, event, lParam);
  }
}

LRESULT OnSessionChange(HWND window, WPARAM event, LPARAM) {
  switch (event) {
    case WTS_SESSION_LOCK:
    case WTS_REMOTE_DISCONNECT:
      EndContact(window);
      break;
    case WTS_SESSION_UNLOCK:
      TakePanelAgain(window, false, true);
      break;
    // Another user's session, or a remote connection to this one, now has the console and
    // with it the panel.
    case WTS_CONSOLE_DISCONNECT:
      session.awayFromConsole = true;
      HandBack(window);
      break;
    case WTS_CONSOLE_CONNECT:
      session.awayFromConsole = false;
      TakePanelAgain(window, false, true);
      break;
    default:
      break;
  }
  return 0;
}

// Windows may end the process as soon as this returns, without any destruction: the panel goes
// back to its driver for the sign-in screen and the next user now. The mode, its atom and the
// tray stay as they are; what the session ends takes them with it.
LRESULT OnEndSession(HWND window, WPARAM ending, LPARAM reason) {
  if (!ending) return 0;
  // Not the session: the program alone is asked to close (Restart Manager, for an update), as
  // WM_CLOSE asks it.
  if (static_cast<DWORD>(reason) & ENDSESSION_CLOSEAPP) {
    DestroyWindow(window);
    return 0;
  }
  session.ending = true;
  HandBack(window);
  return 0;
}

LRESULT OnDeviceChange(HWND window, WPARAM event, LPARAM lParam) {
  if (event != DBT_DEVNODES_CHANGED) return DefWindowProcA(window, WM_DEVICECHANGE, event, lParam);
  TakePanelAgain(window, false, false);
  return TRUE;
}

LRESULT OnRebindTimer(HWND window) {
  (void)KillTimer(window, TIMER_REBIND);
  if (session.rebindTry < 0) return 0;
  if (!PanelWanted() || TouchPanelBound()) {
    session.rebindTry = -1;
    return 0;
  }
  if (BindAfresh(window)) {
    session.rebindTry = -1;
    return 0;
  }
  if (++session.rebindTry < kRebindTries) {
    (void)SetTimer(window, TIMER_REBIND, kRebindDelaysMs[session.rebindTry], nullptr);
    return 0;
  }
  // Given up: the user is told once and can choose Touchpad when the panel is back.
  session.rebindTry = -1;
  AppName name;
  LoadAppName(&name);
  EnterTouchPanelMode(window, name.text);
  UpdateModeIndicators(window);
  ShowPanelNotFoundBalloon(window);
  return 0;
}
