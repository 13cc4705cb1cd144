// What reaches the desktop: a low-level mouse hook that writes every mouse event to a file, one
// line each, written at once, with the same QueryPerformanceCounter clock the stand-in driver
// logs with. Also injects keys for the hotkey scenarios.
//
//   probe record OUT [--stop FILE] [--timeout SECONDS] [--canvas]
//       Parks the pointer in the middle of the screen, hooks the mouse, writes "ready", and
//       records until FILE exists or the time-out passes. --canvas puts a plain window over the
//       screen so clicks land on something harmless.
//   probe keys STEPS
//       Injects keys and ends. STEPS: comma-separated steps, "lctrl-doubletap", "down:VK",
//       "up:VK" (VK in decimal or 0x hex) or "wait:MS".
//
// A hook sees absolute positions only. With the pointer acceleration of the prefix off, the
// step between two successive positions is the amount injected, as long as the pointer is not
// held at a screen edge; "clamped=1" marks events at an edge, whose deltas are not to be trusted.
// Lines: "<microseconds> <pid> <kind> key=value ..."; events before the "ready" line belong to
// the set-up.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "e2e/rigline.h"

namespace {

struct Recorder {
  HANDLE file = INVALID_HANDLE_VALUE;
  POINT last{};
  RECT screen{};
  std::string stopFile;
  ULONGLONG deadline = 0;
};

Recorder recorder;

void Write(long long at, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  int n = rigline::Format(line, int(sizeof line), at, format, args);
  va_end(args);
  DWORD written = 0;
  WriteFile(recorder.file, line, DWORD(n), &written, nullptr);
}

const char* ButtonEvent(WPARAM message, DWORD mouseData) {
  switch (message) {
    case WM_LBUTTONDOWN: return "ldown";
    case WM_LBUTTONUP: return "lup";
    case WM_RBUTTONDOWN: return "rdown";
    case WM_RBUTTONUP: return "rup";
    case WM_MBUTTONDOWN: return "mdown";
    case WM_MBUTTONUP: return "mup";
    case WM_XBUTTONDOWN: return HIWORD(mouseData) == XBUTTON1 ? "x1down" : "x2down";
    case WM_XBUTTONUP: return HIWORD(mouseData) == XBUTTON1 ? "x1up" : "x2up";
    default: return nullptr;
  }
}

LRESULT CALLBACK MouseHook(int code, WPARAM message, LPARAM lParam) {
  if (code == HC_ACTION) {
    long long at = rigline::NowMicroseconds();
    const MSLLHOOKSTRUCT* e = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
    int injected = (e->flags & LLMHF_INJECTED) ? 1 : 0;
    if (message == WM_MOUSEMOVE) {
      long dx = e->pt.x - recorder.last.x, dy = e->pt.y - recorder.last.y;
      int clamped = e->pt.x <= recorder.screen.left || e->pt.y <= recorder.screen.top ||
                    e->pt.x >= recorder.screen.right - 1 || e->pt.y >= recorder.screen.bottom - 1;
      Write(at, "move x=%ld y=%ld dx=%ld dy=%ld injected=%d clamped=%d time=%lu", e->pt.x, e->pt.y, dx, dy,
            injected, clamped, (unsigned long)e->time);
      recorder.last = e->pt;
    } else if (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL) {
      Write(at, "%s amount=%d x=%ld y=%ld injected=%d time=%lu", message == WM_MOUSEWHEEL ? "wheel" : "hwheel",
            int(short(HIWORD(e->mouseData))), e->pt.x, e->pt.y, injected, (unsigned long)e->time);
    } else if (const char* button = ButtonEvent(message, e->mouseData)) {
      Write(at, "%s x=%ld y=%ld injected=%d time=%lu", button, e->pt.x, e->pt.y, injected, (unsigned long)e->time);
    } else {
      Write(at, "other message=0x%x injected=%d", unsigned(message), injected);
    }
  }
  return CallNextHookEx(nullptr, code, message, lParam);
}

LRESULT CALLBACK CanvasProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(window, message, wParam, lParam);
}

bool StopRequested() {
  if (!recorder.stopFile.empty() && GetFileAttributesA(recorder.stopFile.c_str()) != INVALID_FILE_ATTRIBUTES)
    return true;
  return GetTickCount64() >= recorder.deadline;
}

int Record(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string out = rigline::WindowsPath(argv[2]);
  double timeoutSeconds = 60;
  bool canvas = false;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--stop") == 0 && i + 1 < argc) recorder.stopFile = rigline::WindowsPath(argv[++i]);
    else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) timeoutSeconds = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--canvas") == 0) canvas = true;
    else return 2;
  }
  recorder.deadline = GetTickCount64() + ULONGLONG(timeoutSeconds * 1000);
  recorder.file = CreateFileA(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (recorder.file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "probe: cannot write %s\n", out.c_str());
    return 1;
  }
  GetWindowRect(GetDesktopWindow(), &recorder.screen);
  if (canvas) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = CanvasProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
    wc.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
    wc.lpszClassName = "PalmdexProbeCanvas";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, wc.lpszClassName, "probe canvas", WS_POPUP | WS_VISIBLE, recorder.screen.left,
                                  recorder.screen.top, recorder.screen.right - recorder.screen.left,
                                  recorder.screen.bottom - recorder.screen.top, nullptr, nullptr, wc.hInstance, nullptr);
    (void)window;  // lives until the process ends
  }
  HHOOK hook = SetWindowsHookExA(WH_MOUSE_LL, MouseHook, GetModuleHandleA(nullptr), 0);
  if (hook == nullptr) {
    Write(rigline::NowMicroseconds(), "fault cannot hook the mouse error=%lu", GetLastError());
    return 1;
  }
  // Park the pointer where steps in every direction have room. The display reports the jump
  // back a little later as a move of its own; it is recorded, but before "ready", which is
  // where the record of interest starts.
  SetCursorPos((recorder.screen.left + recorder.screen.right) / 2, (recorder.screen.top + recorder.screen.bottom) / 2);
  MSG msg;
  ULONGLONG settled = GetTickCount64() + 300;
  while (GetTickCount64() < settled) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  GetCursorPos(&recorder.last);
  Write(rigline::NowMicroseconds(), "ready x=%ld y=%ld screen=%ldx%ld", recorder.last.x, recorder.last.y,
        recorder.screen.right - recorder.screen.left, recorder.screen.bottom - recorder.screen.top);
  UINT_PTR timer = SetTimer(nullptr, 0, 20, nullptr);
  (void)timer;
  bool timedOut = false;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER && StopRequested()) {
      timedOut = GetTickCount64() >= recorder.deadline;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  UnhookWindowsHookEx(hook);
  Write(rigline::NowMicroseconds(), "end %s", timedOut ? "timeout" : "stopped");
  CloseHandle(recorder.file);
  return 0;
}

void Key(WORD vk, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &input, sizeof input);
}

int Keys(const char* plan) {
  std::string steps = plan;
  size_t start = 0;
  while (start <= steps.size()) {
    size_t end = steps.find(',', start);
    if (end == std::string::npos) end = steps.size();
    std::string step = steps.substr(start, end - start);
    start = end + 1;
    if (step.empty()) continue;
    if (step == "lctrl-doubletap") {
      // Two quick presses of the left Ctrl key, well inside the default 500 ms.
      for (int i = 0; i < 2; ++i) {
        Key(VK_LCONTROL, false);
        Sleep(40);
        Key(VK_LCONTROL, true);
        Sleep(80);
      }
    } else if (step.rfind("down:", 0) == 0) {
      Key(WORD(std::strtoul(step.c_str() + 5, nullptr, 0)), false);
    } else if (step.rfind("up:", 0) == 0) {
      Key(WORD(std::strtoul(step.c_str() + 3, nullptr, 0)), true);
    } else if (step.rfind("wait:", 0) == 0) {
      Sleep(DWORD(std::strtoul(step.c_str() + 5, nullptr, 0)));
    } else {
      std::fprintf(stderr, "probe: unknown key step %s\n", step.c_str());
      return 2;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "record") == 0) return Record(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "keys") == 0) return Keys(argv[2]);
  std::fprintf(stderr,
               "usage: probe record OUT [--stop FILE] [--timeout SECONDS] [--canvas]\n"
               "       probe keys lctrl-doubletap|down:VK|up:VK|wait:MS[,...]\n");
  return 2;
}
