#include "shell/app.h"

#include "engine/binding.h"
#include "engine/cursor_mark.h"
#include "engine/display.h"
#include "engine/intake.h"
#include "resources/resource.h"
#include "shell/hook_guard.h"
#include "shell/log.h"
#include "shell/logon.h"
#include "shell/modes.h"
#include "shell/session.h"
#include "shell/settings.h"
#include "shell/tray.h"
#include "shell/watcher.h"
#include "strokewatch/strokewatch.h"

namespace {

typedef BOOL(WINAPI* ChangeWindowMessageFilterProc)(UINT message, DWORD flag);
typedef BOOL(WINAPI* SetDefaultDllDirectoriesProc)(DWORD flags);

// Libraries loaded by name after the start (by the panel vendor's library, or by Windows on
// our behalf) would otherwise be looked for in the current folder, which is the user's
// settings folder, and on PATH: both writable by anything running as the user, and through
// Hoistel we run with UI access. Only the system folder and our own folder remain. The
// function is looked up because systems before Windows 8 may lack it; there the current
// folder at least leaves the search. kernel32 is in every process, so naming it searches
// nothing.
void RestrictLibrarySearch() {
  FARPROC const proc = GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories");
  if (proc) {
    SetDefaultDllDirectoriesProc const narrow =
        reinterpret_cast<SetDefaultDllDirectoriesProc>(reinterpret_cast<void*>(proc));
    if (narrow(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_APPLICATION_DIR)) return;
  }
  (void)SetDllDirectoryA("");
}

// Senders of lower integrity level may reach us only with the messages opened here. The
// hook library's message, and the taskbar's "TaskbarCreated": Explorer runs at medium level,
// and started through Hoistel we run high, so without it the icon (and with it the exit) would
// be gone for good after Explorer restarts. The filter function is looked up because older
// systems lack it. user32 is one of our load-time imports: asked for by handle, it is never
// searched for.
void OpenMessagesToLowerSenders() {
  HMODULE const user32 = GetModuleHandleA("user32.dll");
  if (!user32) return;
  FARPROC const proc = GetProcAddress(user32, "ChangeWindowMessageFilter");
  if (proc) {
    ChangeWindowMessageFilterProc const allow =
        reinterpret_cast<ChangeWindowMessageFilterProc>(reinterpret_cast<void*>(proc));
    (void)allow(WM_APP_HOTKEY, MSGFLT_ADD);
    (void)allow(RegisterWindowMessageA("TaskbarCreated"), MSGFLT_ADD);
  }
}

LRESULT OnCreate(HWND window) {
  RefreshPanelDisplay();
  taskbarCreatedMessage = RegisterWindowMessageA("TaskbarCreated");
  AddTrayIcon(window);
  AppName name;
  LoadAppName(&name);
  bool const carriedOver = GlobalFindAtomA(name.text) != 0;
  LogLine("mode: %s, at start%s", carriedOver ? "touch panel" : "touchpad",
          carriedOver ? " (the mode atom carried it over)" : "");
  if (carriedOver)
    EnterTouchPanelMode(window, name.text);
  else
    EnterTouchpadMode(window, name.text);
  // Without a panel the window is already destroyed and its shut-down has run: starting the
  // hook and the watch now would leave both running for a window that is gone.
  if (!IsWindow(window)) return 0;
  UpdateModeIndicators(window);
  ShowStartAtLogon(window);
  long const hooked = StartHotkeyHook(window);
  LogLine("hook: started with HookKeyCode %d, HookKeyAction %d, HookKeyTime %d (answer %ld)",
          Settings.HookKeyCode, Settings.HookKeyAction, Settings.HookKeyTime, hooked);
  (void)StartSettingsWatch(window);
  StartSessionWatch(window);
  return 0;
}

LRESULT OnDestroy(HWND window) {
  AppName name;
  LoadAppName(&name);
  // Touch-panel mode hands the panel back and ends any contact: no button held, no cursor
  // of ours left in force after the program is gone.
  EnterTouchPanelMode(window, name.text);
  DeleteModeAtom(name.text);
  UpdateModeIndicators(window);
  StopSettingsWatch();
  StopSessionWatch(window);
  HookEnd();
  LogLine("hook: ended");
  DeleteTrayIcon(window);
  LogLine("end");
  CloseLog();
  PostQuitMessage(0);
  return 0;
}

int RunMessageLoop(HWND window) {
  MSG msg;
  for (;;) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!GetMessageA(&msg, nullptr, 0, 0)) return static_cast<int>(msg.wParam);
      (void)TranslateMessage(&msg);
      DWORD const began = GetTickCount();
      (void)DispatchMessageA(&msg);
      NoteDispatchTime(window, GetTickCount() - began);
      continue;
    }
    // Alertable, so the settings watch's completion routine runs here, and only here.
    (void)MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_ALERTABLE);
  }
}

}  // namespace

void LoadAppName(AppName* name) {
  name->text[0] = '\0';
  (void)LoadStringA(GetModuleHandleA(nullptr), IDS_APP_NAME, name->text, sizeof name->text);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: return OnCreate(window);
    case WM_DESTROY: return OnDestroy(window);
    case WM_COMMAND: return OnCommand(window, wParam, lParam);
    case WM_TIMER:
      if (wParam == TIMER_REBIND) return OnRebindTimer(window);
      return wParam == TIMER_TRAY_RETRY ? OnTrayRetryTimer(window) : OnSampleTimer(window, wParam);
    // Samples still queued when the panel was handed back belong to the driver now.
    case WM_APP_TOUCH: return TouchPanelBound() ? OnTouchSample(window, wParam, lParam) : 0;
    case WM_APP_TRAY: return OnTrayMessage(window, wParam, lParam);
    case WM_APP_HOTKEY: return OnHotkey(window);
    case WM_DPICHANGED:
    case WM_DISPLAYCHANGE: return OnDisplayChanged(window);
    case WM_APP_SETTINGS: {
      // The new settings may turn the glide off or change its pace: it ends rather than run on.
      StopScrollGlide(window);
      SettingsRecord const before = Settings;
      LRESULT const result = OnSettingsChanged(window);
      LogSettingsChanges(before);
      return result;
    }
    case WM_POWERBROADCAST: return OnPowerBroadcast(window, wParam, lParam);
    case WM_WTSSESSION_CHANGE: return OnSessionChange(window, wParam, lParam);
    case WM_DEVICECHANGE: return OnDeviceChange(window, wParam, lParam);
    // Nothing here stands in the way of a logoff or a shutdown; the end itself is handled.
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION: return OnEndSession(window, wParam, lParam);
    default: break;
  }
  if (message == taskbarCreatedMessage && taskbarCreatedMessage != 0) {
    AddTrayIcon(window);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  RestrictLibrarySearch();
  AppName name;
  (void)LoadStringA(instance, IDS_APP_NAME, name.text, sizeof name.text);
  if (FindWindowA(name.text, name.text)) return 0;
  DeleteTrayIcon(nullptr);
  // After the instance test: a running instance's cursors are its own to put back.
  RestoreCursorsLeftReplaced();
  OpenMessagesToLowerSenders();
  LoadSettingsAtStart();
  OpenLog();
  LogStart();

  WNDCLASSEXA wc;
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = MainWindowProc;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = 0;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_APP));
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  wc.lpszMenuName = MAKEINTRESOURCEA(IDR_TRAY_MENU);
  wc.lpszClassName = name.text;
  wc.hIconSm = nullptr;
  if (!RegisterClassExA(&wc)) {
    LogLine("end: the window class was refused (error %lu)", static_cast<unsigned long>(GetLastError()));
    CloseLog();
    return 0;
  }

  // Never shown: no WS_VISIBLE and no ShowWindow, whatever show command we were given. The
  // menu in the user's language; should it fail to load, the class menu stands in.
  HWND const window =
      CreateWindowExA(0, name.text, name.text, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT,
                      0, nullptr, LoadTrayMenu(instance), instance, nullptr);
  // Without a window its destruction has logged the end, or creation failed before WM_CREATE.
  if (!window) {
    LogLine("end: no window");
    CloseLog();
    return 0;
  }
  return RunMessageLoop(window);
}
