// The host's stand-in for the vendor driver library: panels, results and the mode word are
// the test's to choose, every call is logged, and samples reach the registered window as
// posted messages, exactly as the driver delivers them.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/xtouch.h"
#include "hostwin/xtouch_control.h"

namespace {

struct State {
  std::vector<std::string> panels{"XTouchPanel0"};
  DWORD openResult = 0x1234;
  LONG acceptResult = 1;
  DWORD modeWord = 0x00000005;
  bool driverSwitch = true;
  std::vector<std::string> calls;
  std::string lastOpened;
  int openDevices = 0;
  HWND window = nullptr;
  UINT message = 0;
  DWORD nextRegistration = 0x5150;
};

State d;

std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

void Log(std::string line) { d.calls.push_back(std::move(line)); }

}  // namespace

namespace hostwin::xtouch {

void Reset() { d = State{}; }
void SetPanels(std::vector<std::string> names) { d.panels = std::move(names); }
void SetOpenResult(DWORD handle) { d.openResult = handle; }
void SetAcceptResult(LONG result) { d.acceptResult = result; }
void SetModeWord(DWORD word) { d.modeWord = word; }
DWORD ModeWord() { return d.modeWord; }
const std::vector<std::string>& Calls() { return d.calls; }
void ClearCalls() { d.calls.clear(); }
std::string LastOpenedName() { return d.lastOpened; }
int OpenDevices() { return d.openDevices; }
HWND RegisteredWindow() { return d.window; }

bool PostSample(DWORD state, DWORD packedPosition) {
  if (!d.window) return false;
  return PostMessageA(d.window, d.message, state, static_cast<LPARAM>(packedPosition)) != FALSE;
}

bool PostSampleAt(DWORD state, double xFraction, double yFraction) {
  auto fraction = [](double f) { return static_cast<DWORD>(f * 65535.0 + 0.5) & 0xFFFF; };
  return PostSample(state, fraction(xFraction) | (fraction(yFraction) << 16));
}

}  // namespace hostwin::xtouch

extern "C" {

LONG WINAPI XtEnumerateDevices(LONG first, LONG second, XtDeviceEnumProc proc) {
  Log("19 enumerate " + std::to_string(first) + " " + std::to_string(second));
  for (const std::string& name : d.panels) proc(0, name.c_str(), 0);
  return static_cast<LONG>(d.panels.size());
}

XtDevice WINAPI XtOpenDevice(LPCSTR name) {
  d.lastOpened = name ? name : "";
  Log("37 open name=" + (d.lastOpened.size() > 40 ? d.lastOpened.substr(0, 40) + "..." : d.lastOpened));
  if (d.openResult) ++d.openDevices;
  return d.openResult;
}

LONG WINAPI XtAcquireDevice(XtDevice device) {
  Log("39 acquire " + Hex(device));
  return d.acceptResult;
}

LONG WINAPI XtSetDriverSwitch(XtDevice device, LONG on) {
  Log("20 switch " + Hex(device) + " " + std::to_string(on));
  d.driverSwitch = on != 0;
  return 1;
}

LONG WINAPI XtReadModeWord(XtDevice device, DWORD* word) {
  Log("23 read-mode " + Hex(device));
  *word = d.modeWord;
  return 1;
}

LONG WINAPI XtWriteModeWord(XtDevice device, DWORD* word) {
  Log("22 write-mode " + Hex(device) + " " + Hex(*word));
  d.modeWord = *word;
  return 1;
}

XtRegistration WINAPI XtRegisterWindow(XtDevice device, HWND window, UINT message) {
  Log("44 register " + Hex(device) + " message=" + Hex(message));
  d.window = window;
  d.message = message;
  return d.nextRegistration;
}

LONG WINAPI XtUnregisterWindow(XtDevice device, XtRegistration registration) {
  Log("unregister " + Hex(device) + " " + Hex(registration));
  if (registration == d.nextRegistration) d.window = nullptr;
  return 1;
}

LONG WINAPI XtUnacquireDevice(XtDevice device) {
  Log("40 unacquire " + Hex(device));
  return 1;
}

LONG WINAPI XtCloseDevice(XtDevice device) {
  Log("38 close " + Hex(device));
  --d.openDevices;
  return 1;
}

}  // extern "C"
