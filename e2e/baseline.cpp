// Baseline: the least a program must do to turn the stand-in panel's samples into mouse input.
// It binds the panel with the same calls in the same order as Palmdex, answers to the same
// window class and title (so the scenario helpers drive it alike), and sends input straight
// from each sample: relative moves through the linear pointer gain, wheel turns in the right
// strip through the scroll gain, and a left click at the lift of a short still contact (no
// re-feed timer, so no double tap, drag or long press). Two uses: proving the rig without
// Palmdex, and the latency floor of "driver posts, program sends, desktop sees" to hold
// Palmdex's own latency against.
#include <windows.h>

#include <cmath>
#include <cstdlib>

#include "platform/xtouch.h"

namespace {

constexpr char APP_NAME[] = "Palmdex";
constexpr UINT WM_APP_TOUCH = 0x8000;
constexpr double POINTER_SPEED = 1.2;
constexpr double SCROLL_SPEED = 3;
constexpr double SCROLL_ACCELERATION = 5;
constexpr int SCROLL_STRIP_PX = 80;
constexpr LONG TAP_AREA_PX = 3;
constexpr DWORD TAP_TIME_MS = 300;

struct Binding {
  char deviceName[1024];
  XtDevice device;
  DWORD savedModeWord;
  XtRegistration registration;
};

struct Contact {
  bool down;
  bool scrolling;
  LONG x, y;          // previous sample, pixels
  LONG startX, startY;
  DWORD startTick;
  bool moved;
};

Binding binding;
Contact contact;

LONG WINAPI EnumProc(LONG, LPCSTR name, LONG) {
  lstrcpynA(binding.deviceName, name, sizeof binding.deviceName);
  return 1;
}

bool Bind(HWND window) {
  ZeroMemory(binding.deviceName, sizeof binding.deviceName);
  XtEnumerateDevices(0, 0, EnumProc);
  if (binding.deviceName[0] == 0) return false;
  binding.device = XtOpenDevice(binding.deviceName);
  if (binding.device == 0) return false;
  if (XtAcquireDevice(binding.device) == 0) {
    // Half-made: nothing was read from this device, so nothing is written back to it.
    XtCloseDevice(binding.device);
    binding.device = 0;
    return false;
  }
  XtSetDriverSwitch(binding.device, 0);
  DWORD word = 0;
  XtReadModeWord(binding.device, &word);
  binding.savedModeWord = word;
  word |= 0x80000000u;
  XtWriteModeWord(binding.device, &word);
  binding.registration = XtRegisterWindow(binding.device, window, WM_APP_TOUCH);
  return true;
}

void Release() {
  if (binding.device == 0) return;
  XtWriteModeWord(binding.device, &binding.savedModeWord);
  // The one export the library names; this program's import library knows it by that name only.
  auto unregister = reinterpret_cast<decltype(&XtUnregisterWindow)>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("XTouch32EX.dll"), "_UnRegisterHookCmd@8")));
  if (unregister != nullptr) unregister(binding.device, binding.registration);
  XtUnacquireDevice(binding.device);
  XtSetDriverSwitch(binding.device, 1);
  XtCloseDevice(binding.device);
  binding.device = 0;
}

LONG Gain(LONG delta, double speed, double acceleration) {
  if (acceleration < 0.01) return LONG(delta * speed);
  double size = std::fabs(double(delta));
  double m = std::fabs(((speed + speed) - acceleration) * size + ((acceleration - speed) * size) * size);
  return LONG(delta < 0 ? -m : m);
}

void Send(DWORD flags, LONG dx, LONG dy, DWORD data) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = dx;
  input.mi.dy = dy;
  input.mi.mouseData = data;
  input.mi.dwFlags = flags;
  SendInput(1, &input, sizeof input);
}

void OnSample(WPARAM state, LPARAM packed) {
  RECT desk{};
  GetWindowRect(GetDesktopWindow(), &desk);
  LONG x = LONG((desk.right - desk.left) * LONG(packed & 0xffff) / 65535);
  LONG y = LONG((desk.bottom - desk.top) * LONG((packed >> 16) & 0xffff) / 65535);
  if (state == 0) {
    if (contact.down && !contact.moved && !contact.scrolling && GetTickCount() - contact.startTick <= TAP_TIME_MS) {
      Send(MOUSEEVENTF_LEFTDOWN, 0, 0, 0);
      Send(MOUSEEVENTF_LEFTUP, 0, 0, 0);
    }
    contact.down = false;
    return;
  }
  if (!contact.down) {
    contact = Contact{true, x > desk.right - SCROLL_STRIP_PX, x, y, x, y, GetTickCount(), false};
    return;
  }
  if (std::labs(x - contact.startX) > TAP_AREA_PX || std::labs(y - contact.startY) > TAP_AREA_PX) contact.moved = true;
  if (contact.scrolling) {
    if (y != contact.y) Send(MOUSEEVENTF_WHEEL, 0, 0, DWORD(-Gain(y - contact.y, SCROLL_SPEED, SCROLL_ACCELERATION)));
  } else if (x != contact.x || y != contact.y) {
    Send(MOUSEEVENTF_MOVE, Gain(x - contact.x, POINTER_SPEED, 0), Gain(y - contact.y, POINTER_SPEED, 0), 0);
  }
  contact.x = x;
  contact.y = y;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      if (!Bind(window)) return -1;
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == 101) {
        DestroyWindow(window);
        return 0;
      }
      break;
    case WM_APP_TOUCH:
      OnSample(wParam, lParam);
      return 0;
    case WM_DESTROY:
      Release();
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  if (FindWindowA(APP_NAME, APP_NAME) != nullptr) return 0;
  WNDCLASSA wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = APP_NAME;
  if (RegisterClassA(&wc) == 0) return 0;
  if (CreateWindowExA(0, APP_NAME, APP_NAME, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, nullptr, nullptr,
                      instance, nullptr) == nullptr) {
    Release();
    return 0;
  }
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  return int(msg.wParam);
}
