// The host's stand-in for the vendor driver library: the driver core of the Wine rig's stand-in
// (panelsim/driver.h: device state, the rules for unknown devices, the log's wording), with
// panels, results and the mode word the test's to choose, and samples reaching the registered
// window as posted messages, exactly as the driver delivers them.
#include <string>
#include <vector>

#include "platform/xtouch.h"
#include "hostwin/xtouch_control.h"
#include "panelsim/driver.h"

namespace {

std::vector<std::string> calls;
std::vector<std::string> faults;
panelsim::Driver driver;

void Log(const std::string& line) {
  if (line.rfind("call ", 0) == 0) calls.push_back(line);
  if (line.rfind("fault ", 0) == 0) faults.push_back(line);
}

// The first device open is the one whose window gets the samples.
const panelsim::DriverDevice* Registered() {
  for (int slot = 0; slot < panelsim::Driver::kMaxDevices; ++slot) {
    const panelsim::DriverDevice& device = driver.Slot(slot);
    if (device.handle != 0 && device.registration != 0) return &device;
  }
  return nullptr;
}

template <typename Change>
void Reconfigure(Change change) {
  panelsim::DriverConfig config = driver.Config();
  change(config);
  driver.Reconfigure(std::move(config));
}

}  // namespace

namespace hostwin::xtouch {

void Reset() {
  calls.clear();
  faults.clear();
  panelsim::DriverConfig config;
  config.panels = {"XTouchPanel0"};
  // The numbers the host's tests know: every open of the one panel gets 0x1234.
  config.handleBase = 0x1234;
  config.registrationBase = 0x5150;
  config.opensAnyName = true;
  driver.Reset(std::move(config), Log);
}
void SetPanels(std::vector<std::string> names) {
  Reconfigure([&](panelsim::DriverConfig& c) { c.panels = std::move(names); });
}
void SetOpenResult(DWORD handle) {
  Reconfigure([&](panelsim::DriverConfig& c) {
    c.refuseOpen = handle == 0;
    if (handle != 0) c.handleBase = handle;
  });
}
void SetAcceptResult(LONG result) {
  Reconfigure([&](panelsim::DriverConfig& c) { c.refuseAcquire = result == 0; });
}
void SetModeWord(DWORD word) { driver.SetModeWord(word); }
void ResetDriver() { driver.LoseDevices("reset"); }
void UnplugPanel() {
  SetPanels({});
  driver.LoseDevices("unplugged");
}
void PlugPanel() { SetPanels({"XTouchPanel0"}); }
DWORD ModeWord() { return driver.ModeWord(); }
const std::vector<std::string>& Calls() { return calls; }
void ClearCalls() { calls.clear(); }
const std::vector<std::string>& Faults() { return faults; }
std::string LastOpenedName() { return driver.LastOpenedName(); }
int OpenDevices() { return driver.OpenDevices(); }
HWND RegisteredWindow() {
  const panelsim::DriverDevice* device = Registered();
  return device != nullptr ? reinterpret_cast<HWND>(device->window) : nullptr;
}

bool PostSample(DWORD state, DWORD packedPosition) {
  const panelsim::DriverDevice* device = Registered();
  if (device == nullptr) return false;
  return PostMessageA(reinterpret_cast<HWND>(device->window), device->message, state,
                      static_cast<LPARAM>(packedPosition)) != FALSE;
}

bool PostSampleAt(DWORD state, double xFraction, double yFraction) {
  auto fraction = [](double f) { return static_cast<DWORD>(f * 65535.0 + 0.5) & 0xFFFF; };
  return PostSample(state, fraction(xFraction) | (fraction(yFraction) << 16));
}

}  // namespace hostwin::xtouch

extern "C" {

LONG WINAPI XtEnumerateDevices(LONG first, LONG second, XtDeviceEnumProc proc) {
  driver.EnumerateStart(first, second);
  std::vector<std::string> const panels = driver.Config().panels;
  LONG index = 0;
  for (const std::string& name : panels) {
    LONG const result = proc(index++, name.c_str(), static_cast<LONG>(panels.size()));
    driver.Enumerated(name, result, 0);  // one calling convention on the host
  }
  return static_cast<LONG>(panels.size());
}

XtDevice WINAPI XtOpenDevice(LPCSTR name) { return driver.Open(name); }
LONG WINAPI XtAcquireDevice(XtDevice device) { return driver.Acquire(device); }
LONG WINAPI XtSetDriverSwitch(XtDevice device, LONG on) {
  return driver.SetDriverSwitch(device, on);
}
LONG WINAPI XtReadModeWord(XtDevice device, DWORD* word) {
  return driver.ReadModeWord(device, word);
}
LONG WINAPI XtWriteModeWord(XtDevice device, DWORD* word) {
  return driver.WriteModeWord(device, word);
}

XtRegistration WINAPI XtRegisterWindow(XtDevice device, HWND window, UINT message) {
  bool replaced = false;
  return driver.RegisterWindow(device, reinterpret_cast<uintptr_t>(window), message, &replaced);
}

LONG WINAPI XtUnregisterWindow(XtDevice device, XtRegistration registration) {
  return driver.UnregisterWindow(device, registration);
}

LONG WINAPI XtUnacquireDevice(XtDevice device) { return driver.Unacquire(device); }

LONG WINAPI XtCloseDevice(XtDevice device) {
  bool wasRegistered = false;
  return driver.Close(device, &wasRegistered);
}

}  // extern "C"
