// Power, session and device events as Windows delivers them to a program's windows, the session
// notifications of wtsapi32 (loaded at run time), and the end of a session.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "hostwin/control.h"
#include "hostwin/internal.h"
#include "hostwin/session_control.h"

namespace {

HMODULE const kWtsapi32 = reinterpret_cast<HMODULE>(0x76000000);

struct State {
  std::set<HWND> registered;
  std::vector<std::string> loads;
  int loadCount = 0;
};

State s;

std::string Lower(const char* text) {
  std::string lower(text ? text : "");
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

BOOL WINAPI StandInRegisterSessionNotification(HWND window, DWORD flags) {
  if (!IsWindow(window) || flags > 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  s.registered.insert(window);
  return TRUE;
}

BOOL WINAPI StandInUnRegisterSessionNotification(HWND window) {
  s.registered.erase(window);
  return TRUE;
}

}  // namespace

namespace hostwin {

namespace detail {

void ResetSession() { s = State{}; }

// The library by its file name, wherever the name says it lies: the caller's choice of folder
// is what a test reads back.
HMODULE LoadSessionLibrary(LPCSTR name) {
  std::string const lower = Lower(name);
  size_t const slash = lower.find_last_of("\\/");
  if ((slash == std::string::npos ? lower : lower.substr(slash + 1)) != "wtsapi32.dll") return nullptr;
  s.loads.push_back(name);
  ++s.loadCount;
  return kWtsapi32;
}

bool IsSessionLibrary(HMODULE module) { return module == kWtsapi32 && s.loadCount > 0; }

FARPROC SessionLibraryProc(LPCSTR name) {
  if (!name || IS_INTRESOURCE(name)) return nullptr;
  if (std::strcmp(name, "WTSRegisterSessionNotification") == 0)
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&StandInRegisterSessionNotification));
  if (std::strcmp(name, "WTSUnRegisterSessionNotification") == 0)
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&StandInUnRegisterSessionNotification));
  return nullptr;
}

void FreeSessionLibrary() { --s.loadCount; }

void ForgetSessionWindows() { s.registered.clear(); }

}  // namespace detail

void PowerEvent(WPARAM event) { detail::SendToTopLevelWindows(WM_POWERBROADCAST, event, 0); }

void SessionChange(WPARAM event) {
  // A copy: a window may unregister while it handles the notification.
  std::set<HWND> const registered = s.registered;
  for (HWND window : registered)
    if (IsWindow(window)) SendMessageA(window, WM_WTSSESSION_CHANGE, event, 1);
}

void DevNodesChanged() { detail::SendToTopLevelWindows(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0); }

bool EndSession(LPARAM reason) {
  std::vector<HWND> const windows = detail::LiveWindowHandles();
  bool agreed = true;
  for (HWND window : windows) agreed = SendMessageA(window, WM_QUERYENDSESSION, 0, reason) != 0 && agreed;
  for (HWND window : windows) SendMessageA(window, WM_ENDSESSION, agreed ? TRUE : FALSE, reason);
  if (agreed) EndProgram();
  return agreed;
}

size_t SessionNotificationWindows() { return s.registered.size(); }
const std::vector<std::string>& SessionLibraryLoads() { return s.loads; }

}  // namespace hostwin
