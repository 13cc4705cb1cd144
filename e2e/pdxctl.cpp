// Small Windows-side helper for the scenarios: asks the window system things a shell script
// cannot, and pokes Palmdex's main window the way the desktop would.
//
//   pdxctl atom [NAME]              "present 0xC0DE" or "absent" (default name Palmdex)
//   pdxctl atom-add NAME            adds a reference to a global atom, as another program might
//   pdxctl atom-clash               "shared" when a window class name shows up in the global
//                                   atom table (Wine does this; Windows keeps them apart), else
//                                   "separate"
//   pdxctl send WHAT [HWND]         to the window of class and title Palmdex, or to HWND: exit (WM_COMMAND
//                                   101), touchpad (106), touchpanel (107), close (WM_CLOSE),
//                                   hotkey (0x8002), tray-menu (the icon's right-button callback),
//                                   and what Windows sends around the session: suspend, resume
//                                   (WM_POWERBROADCAST: PBT_APMRESUMEAUTOMATIC, then
//                                   PBT_APMRESUMESUSPEND), lock, unlock, console-disconnect,
//                                   console-connect (WM_WTSSESSION_CHANGE), devnodes
//                                   (WM_DEVICECHANGE, DBT_DEVNODES_CHANGED), logoff
//                                   (WM_QUERYENDSESSION, whose answer it prints as "query=N", then
//                                   WM_ENDSESSION with TRUE and ENDSESSION_LOGOFF)
//   pdxctl wait-window SECONDS      exit 0 once Palmdex's window exists, 1 at the time-out
//   pdxctl wait-gone SECONDS        exit 0 once it is gone, 1 at the time-out
//   pdxctl windows                  every visible window, children indented: class, title,
//                                   rectangle in screen pixels
//   pdxctl click X Y left|right|none   moves the pointer there and clicks, as a mouse would (none:
//                                   only moves it)
//   pdxctl screenshot OUT.bmp [X Y W H]   the screen, or a part of it, as a 24-bit BMP
//   pdxctl metrics                  "dpi=N smicon=N cursor=N": the system's DPI and the small
//                                   icon and cursor sizes, as a DPI-aware program sees them
#include <windows.h>
#include <dbt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/rigline.h"

namespace {

constexpr char APP_NAME[] = "Palmdex";
constexpr UINT WM_APP_TRAY = 0x8001;
constexpr UINT WM_APP_HOTKEY = 0x8002;
constexpr WPARAM TRAY_ICON_ID = 105;

int Atom(const char* name) {
  ATOM atom = GlobalFindAtomA(name);
  if (atom != 0) std::printf("present 0x%04x\n", unsigned(atom));
  else std::printf("absent\n");
  return 0;
}

int AtomClash() {
  char name[64];
  std::snprintf(name, sizeof name, "PalmdexAtomProbe%lu", (unsigned long)GetCurrentProcessId());
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = name;
  if (RegisterClassA(&wc) == 0) return 1;
  bool shared = GlobalFindAtomA(name) != 0;
  UnregisterClassA(name, wc.hInstance);
  std::printf("%s\n", shared ? "shared" : "separate");
  return 0;
}

int Send(const char* what, const char* handle) {
  HWND window = handle != nullptr ? HWND(UINT_PTR(std::strtoull(handle, nullptr, 0))) : FindWindowA(APP_NAME, APP_NAME);
  if (window == nullptr || !IsWindow(window)) {
    std::fprintf(stderr, "pdxctl: no Palmdex window\n");
    return 1;
  }
  // Commands are sent, as a menu choice arrives; the tray callback is posted because it opens a
  // modal menu that would hold this call until the menu closes.
  if (std::strcmp(what, "exit") == 0) SendMessageA(window, WM_COMMAND, 101, 0);
  else if (std::strcmp(what, "touchpad") == 0) SendMessageA(window, WM_COMMAND, 106, 0);
  else if (std::strcmp(what, "touchpanel") == 0) SendMessageA(window, WM_COMMAND, 107, 0);
  else if (std::strcmp(what, "close") == 0) SendMessageA(window, WM_CLOSE, 0, 0);
  else if (std::strcmp(what, "hotkey") == 0) PostMessageA(window, WM_APP_HOTKEY, 0, 0);
  else if (std::strcmp(what, "tray-menu") == 0) PostMessageA(window, WM_APP_TRAY, TRAY_ICON_ID, WM_RBUTTONDOWN);
  else if (std::strcmp(what, "suspend") == 0) SendMessageA(window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
  else if (std::strcmp(what, "resume") == 0) {
    SendMessageA(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
    SendMessageA(window, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
  } else if (std::strcmp(what, "lock") == 0) SendMessageA(window, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 1);
  else if (std::strcmp(what, "unlock") == 0) SendMessageA(window, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 1);
  else if (std::strcmp(what, "console-disconnect") == 0)
    SendMessageA(window, WM_WTSSESSION_CHANGE, WTS_CONSOLE_DISCONNECT, 1);
  else if (std::strcmp(what, "console-connect") == 0)
    SendMessageA(window, WM_WTSSESSION_CHANGE, WTS_CONSOLE_CONNECT, 1);
  else if (std::strcmp(what, "devnodes") == 0) SendMessageA(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  else if (std::strcmp(what, "logoff") == 0) {
    LRESULT const query = SendMessageA(window, WM_QUERYENDSESSION, 0, LPARAM(ENDSESSION_LOGOFF));
    std::printf("query=%ld\n", long(query));
    SendMessageA(window, WM_ENDSESSION, query != 0, LPARAM(ENDSESSION_LOGOFF));
  }
  else {
    std::fprintf(stderr, "pdxctl: unknown message %s\n", what);
    return 2;
  }
  return 0;
}

int WaitWindow(double seconds, bool present) {
  ULONGLONG deadline = GetTickCount64() + ULONGLONG(seconds * 1000);
  for (;;) {
    if ((FindWindowA(APP_NAME, APP_NAME) != nullptr) == present) return 0;
    if (GetTickCount64() >= deadline) return 1;
    Sleep(50);
  }
}

BOOL CALLBACK ListWindow(HWND window, LPARAM child) {
  if (!IsWindowVisible(window)) return TRUE;
  if (child && GetAncestor(window, GA_PARENT) == GetDesktopWindow()) return TRUE;
  char className[256] = "", title[256] = "";
  GetClassNameA(window, className, sizeof className);
  GetWindowTextA(window, title, sizeof title);
  RECT r{};
  GetWindowRect(window, &r);
  std::printf("%s class=\"%s\" title=\"%s\" rect=%ld,%ld,%ld,%ld\n", child ? "  child" : "window", className, title,
              r.left, r.top, r.right, r.bottom);
  if (!child) EnumChildWindows(window, ListWindow, 1);
  return TRUE;
}

int Click(int x, int y, const char* button) {
  bool right = std::strcmp(button, "right") == 0;
  if (std::strcmp(button, "none") == 0) return SetCursorPos(x, y) ? 0 : 1;
  if (!right && std::strcmp(button, "left") != 0) return 2;
  SetCursorPos(x, y);
  INPUT inputs[2]{};
  inputs[0].type = inputs[1].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
  inputs[1].mi.dwFlags = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
  return SendInput(2, inputs, sizeof inputs[0]) == 2 ? 0 : 1;
}

int Screenshot(const char* out, int x, int y, int w, int h) {
  RECT screen{};
  GetWindowRect(GetDesktopWindow(), &screen);
  if (w <= 0 || h <= 0) {
    x = screen.left;
    y = screen.top;
    w = screen.right - screen.left;
    h = screen.bottom - screen.top;
  }
  HDC screenDc = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screenDc);
  HBITMAP bitmap = CreateCompatibleBitmap(screenDc, w, h);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, screenDc, x, y, SRCCOPY);
  SelectObject(memory, old);

  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = w;
  header.biHeight = h;  // bottom-up, as BMP files are
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  DWORD stride = (DWORD(w) * 3 + 3) & ~3u;
  std::vector<BYTE> pixels(size_t(stride) * h);
  int lines = GetDIBits(memory, bitmap, 0, UINT(h), pixels.data(), reinterpret_cast<BITMAPINFO*>(&header),
                        DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screenDc);
  if (lines != h) {
    std::fprintf(stderr, "pdxctl: screen capture failed\n");
    return 1;
  }
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = DWORD(file.bfOffBits + pixels.size());
  header.biSizeImage = DWORD(pixels.size());
  std::FILE* f = std::fopen(rigline::WindowsPath(out).c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "pdxctl: cannot write %s\n", out);
    return 1;
  }
  bool ok = std::fwrite(&file, sizeof file, 1, f) == 1 && std::fwrite(&header, sizeof header, 1, f) == 1 &&
            std::fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size();
  ok = std::fclose(f) == 0 && ok;
  std::printf("screenshot %dx%d at %d,%d\n", w, h, x, y);
  return ok ? 0 : 1;
}

int Metrics() {
  // Palmdex declares itself aware of DPI; an unaware program may be shown 96-DPI figures.
  using SetAware = BOOL(WINAPI*)();
  auto const setAware = reinterpret_cast<SetAware>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("user32.dll"), "SetProcessDPIAware")));
  if (setAware != nullptr) setAware();
  HDC screen = GetDC(nullptr);
  int const dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  std::printf("dpi=%d smicon=%d cursor=%d\n", dpi, GetSystemMetrics(SM_CXSMICON),
              GetSystemMetrics(SM_CXCURSOR));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc >= 2 ? argv[1] : "";
  if (command == "atom" && argc <= 3) return Atom(argc == 3 ? argv[2] : APP_NAME);
  if (command == "atom-add" && argc == 3) return GlobalAddAtomA(argv[2]) != 0 ? Atom(argv[2]) : 1;
  if (command == "atom-clash" && argc == 2) return AtomClash();
  if (command == "send" && (argc == 3 || argc == 4)) return Send(argv[2], argc == 4 ? argv[3] : nullptr);
  if (command == "wait-window" && argc == 3) return WaitWindow(std::atof(argv[2]), true);
  if (command == "wait-gone" && argc == 3) return WaitWindow(std::atof(argv[2]), false);
  if (command == "windows" && argc == 2) return EnumWindows(ListWindow, 0) ? 0 : 1;
  if (command == "click" && argc == 5) return Click(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
  if (command == "metrics" && argc == 2) return Metrics();
  if (command == "screenshot" && (argc == 3 || argc == 7)) {
    if (argc == 3) return Screenshot(argv[2], 0, 0, 0, 0);
    return Screenshot(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
  }
  std::fprintf(stderr,
               "usage: pdxctl atom [NAME] | atom-add NAME | atom-clash |\n"
               "       send exit|touchpad|touchpanel|close|hotkey|tray-menu|suspend|resume|lock|unlock|\n"
               "            console-disconnect|console-connect|devnodes|logoff [HWND] |\n"
               "       wait-window SECONDS | wait-gone SECONDS | windows | click X Y left|right|none |\n"
               "       screenshot OUT.bmp [X Y W H] | metrics\n");
  return 2;
}
