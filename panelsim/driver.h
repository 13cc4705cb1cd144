// The stand-in touch-panel driver's core, shared by the host's stand-in (hostwin/xtouch_sim.cpp)
// and the Wine rig's XTouch32EX.dll (e2e/xtouch_sim.cpp): the device state a real driver keeps
// (open handles, acquisition, the driver switch, the one mode word, the registered window), the
// rules for calls that name no open device, and the wording of every log line. Sample delivery
// (posted messages, a replay thread) stays with each stand-in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace panelsim {

struct DriverConfig {
  std::vector<std::string> panels;  // names the enumeration reports, in order
  uint32_t modeWord = 0x00000005;   // the device's mode word before anyone changes it
  bool refuseOpen = false;
  bool refuseAcquire = false;
  // Whether an open may name a panel the enumeration did not report: the Wine rig's driver
  // refuses one; the host's tests judge the name a program asks for (a cut one, say) themselves.
  bool opensAnyName = false;
  // Handles and registrations are numbered from these by the slot a device takes, so a panel
  // opened again after a close gets the same handle.
  uint32_t handleBase = 0x5A000001;
  uint32_t registrationBase = 0x7E000001;
};

struct DriverDevice {
  uint32_t handle = 0;  // 0: slot free
  std::string name;
  bool acquired = false;
  int32_t driverSwitch = 1;
  uint32_t registration = 0;  // 0: no window registered
  uintptr_t window = 0;
  uint32_t message = 0;
};

class Driver {
 public:
  static constexpr int kMaxDevices = 8;
  // Receives each log line without its time and process, e.g.
  // "call 38 device=0x5a000001", "fault device 0x5a000001 closed with a window still registered".
  using Log = std::function<void(const std::string& line)>;

  Driver() = default;
  void Reset(DriverConfig config, Log log);
  const DriverConfig& Config() const { return config_; }
  // What the next calls find (panels, refusals, numbering), leaving open devices as they are.
  void Reconfigure(DriverConfig config) { config_ = std::move(config); }
  void SetModeWord(uint32_t word) { modeWord_ = word; }
  // The driver starts over, as a resume from sleep or an unplugged panel may make it: every open
  // device is forgotten (its handle names nothing any more, its window gets no more samples)
  // and the mode word is back at its power-on value. Logged as "lost devices=N (why)".
  void LoseDevices(const char* why);

  // The calls, ordinal by ordinal: each logs its line and returns what the driver returns.
  // The enumeration logs its start; each callback's answer is logged by Enumerated.
  void EnumerateStart(int32_t first, int32_t second);
  void Enumerated(const std::string& name, int32_t callbackResult, long stackOffBy);
  uint32_t Open(const char* name);
  int32_t Acquire(uint32_t handle);
  int32_t SetDriverSwitch(uint32_t handle, int32_t on);
  int32_t ReadModeWord(uint32_t handle, uint32_t* word);
  int32_t WriteModeWord(uint32_t handle, const uint32_t* word);
  // A registration that replaces one without an unregister is a fault; *replaced says so, for
  // the caller to stop what it delivered to the old one.
  uint32_t RegisterWindow(uint32_t handle, uintptr_t window, uint32_t message, bool* replaced);
  int32_t UnregisterWindow(uint32_t handle, uint32_t registration);
  int32_t Unacquire(uint32_t handle);
  // A close with a window still registered is a fault; *wasRegistered says so.
  int32_t Close(uint32_t handle, bool* wasRegistered);

  // The slot (0 .. kMaxDevices-1) of an open device, or -1.
  int SlotOf(uint32_t handle) const;
  const DriverDevice& Slot(int slot) const { return devices_[slot]; }
  int OpenDevices() const;
  uint32_t ModeWord() const { return modeWord_; }
  const std::string& LastOpenedName() const { return lastOpened_; }

 private:
  DriverDevice* Find(uint32_t handle);
  void Write(const char* format, ...);

  DriverConfig config_;
  Log log_;
  DriverDevice devices_[kMaxDevices];
  uint32_t modeWord_ = 0x00000005;
  std::string lastOpened_;
};

}  // namespace panelsim
