/*
 * Keeps a fixed table of simulated panel devices and answers driver calls against it, handing a
 * text line for each call to the log callback. Open puts a device in a free slot and returns a
 * handle made from the slot number; later calls turn that handle back into the slot through Find.
 * The mode word is shared by all devices, so a write through one handle is read through any other.
 * Reset installs the configuration and the log, and until a log is set every line is dropped.
 */
#include "panelsim/driver.h"

#include <cstdarg>
#include <cstdio>

namespace panelsim {

namespace {

// Appended to a call's log line when the handle names no open device.
const char* UnknownNote(const DriverDevice* d) { return d == nullptr ? " (unknown device)" : ""; }

}  // namespace

// Unlike LoseDevices, this writes no line about the devices it forgets. The mode word is read from
// config_ because the parameter has already been moved from.
void Driver::Reset(DriverConfig config, Log log) {
  config_ = std::move(config);
  log_ = std::move(log);
  for (DriverDevice& d : devices_) d = DriverDevice{};
  modeWord_ = config_.modeWord;
  lastOpened_.clear();
}

void Driver::LoseDevices(const char* why) {
  // Logged first, since the count comes from the slots cleared on the next line.
  Write("lost devices=%d (%s)", OpenDevices(), why);
  for (DriverDevice& d : devices_) d = DriverDevice{};
  modeWord_ = config_.modeWord;
}

void Driver::Write(const char* format, ...) {
  // Lines longer than 1023 characters are cut. Callers cast their integers to long or unsigned
  // long because the %ld and %lx conversions require those types.
  if (!log_) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  log_(line);
}

// The pointer leads into devices_ itself, so writes through it change the device; null means no
// open device has the handle.
DriverDevice* Driver::Find(uint32_t handle) {
  int const slot = SlotOf(handle);
  return slot < 0 ? nullptr : &devices_[slot];
}

int Driver::SlotOf(uint32_t handle) const {
  // Free slots hold handle 0, so without the zero test a zero handle would match the first free
  // one.
  for (int i = 0; i < kMaxDevices; ++i)
    if (handle != 0 && devices_[i].handle == handle) return i;
  return -1;
}

int Driver::OpenDevices() const {
  int open = 0;
  for (const DriverDevice& d : devices_) open += d.handle != 0;
  return open;
}

void Driver::EnumerateStart(int32_t first, int32_t second) {
  Write("call 19 first=%ld second=%ld panels=%u", long(first), long(second),
        unsigned(config_.panels.size()));
}

void Driver::Enumerated(const std::string& name, int32_t callbackResult, long stackOffBy) {
  Write("enumerated \"%s\" callback=%ld", name.c_str(), long(callbackResult));
  if (stackOffBy != 0)
    Write("fault enumeration callback left the stack pointer %ld bytes off (not stdcall)", stackOffBy);
}

uint32_t Driver::Open(const char* name) {
  std::string const wanted = name != nullptr ? name : "";
  // Recorded before any check, so a refused open also changes LastOpenedName.
  lastOpened_ = wanted;
  bool known = false;
  for (const std::string& panel : config_.panels) known = known || panel == wanted;
  known = known || config_.opensAnyName;
  int slot = -1;
  for (int i = 0; i < kMaxDevices && slot < 0; ++i)
    if (devices_[i].handle == 0) slot = i;
  // Only an unknown name gets a note; a configured refusal or a full table logs a bare zero.
  if (!known || config_.refuseOpen || slot < 0) {
    Write("call 37 name=\"%s\" -> 0x00000000%s", wanted.c_str(), known ? "" : " (no such panel)");
    return 0;
  }
  DriverDevice& d = devices_[slot];
  d = DriverDevice{};
  // With the default base, slot 2 gives 0x5A000003. Opening one panel twice takes two slots and
  // gives two handles.
  d.handle = config_.handleBase + uint32_t(slot);
  d.name = wanted;
  Write("call 37 name=\"%s\" -> 0x%08lx open_devices=%d", wanted.c_str(), (unsigned long)d.handle,
        OpenDevices());
  return d.handle;
}

int32_t Driver::Acquire(uint32_t handle) {
  DriverDevice* d = Find(handle);
  int32_t const result = d != nullptr && !config_.refuseAcquire ? 1 : 0;
  if (result) d->acquired = true;
  Write("call 39 device=0x%08lx -> %ld%s", (unsigned long)handle, long(result), UnknownNote(d));
  return result;
}

int32_t Driver::SetDriverSwitch(uint32_t handle, int32_t on) {
  DriverDevice* d = Find(handle);
  // The value is kept as passed, not reduced to 0 or 1.
  if (d != nullptr) d->driverSwitch = on;
  Write("call 20 device=0x%08lx on=%ld%s", (unsigned long)handle, long(on), UnknownNote(d));
  return d != nullptr;
}

// An unknown handle leaves *word untouched, though the log line still shows the current mode word.
int32_t Driver::ReadModeWord(uint32_t handle, uint32_t* word) {
  DriverDevice* d = Find(handle);
  if (d != nullptr && word != nullptr) *word = modeWord_;
  Write("call 23 device=0x%08lx -> word=0x%08lx%s", (unsigned long)handle, (unsigned long)modeWord_,
        UnknownNote(d));
  return d != nullptr;
}

// A null word is logged as 0 and changes nothing; the result depends on the handle alone.
int32_t Driver::WriteModeWord(uint32_t handle, const uint32_t* word) {
  DriverDevice* d = Find(handle);
  uint32_t const value = word != nullptr ? *word : 0;
  if (d != nullptr && word != nullptr) modeWord_ = value;
  Write("call 22 device=0x%08lx word=0x%08lx%s", (unsigned long)handle, (unsigned long)value,
        UnknownNote(d));
  return d != nullptr;
}

uint32_t Driver::RegisterWindow(uint32_t handle, uintptr_t window, uint32_t message, bool* replaced) {
  *replaced = false;
  DriverDevice* d = Find(handle);
  if (d == nullptr) {
    Write("call 44 device=0x%08lx window=0x%llx message=0x%x -> 0x00000000 (unknown device)",
          (unsigned long)handle, (unsigned long long)window, unsigned(message));
    return 0;
  }
  if (d->registration != 0) {
    Write("fault window registered again on 0x%08lx without an unregister", (unsigned long)handle);
    *replaced = true;
  }
  // The number depends on the slot alone, so a replacing registration gets the same number as the
  // one before it.
  d->registration = config_.registrationBase + uint32_t(SlotOf(handle));
  d->window = window;
  d->message = message;
  Write("call 44 device=0x%08lx window=0x%llx message=0x%x -> 0x%08lx", (unsigned long)handle,
        (unsigned long long)window, unsigned(message), (unsigned long)d->registration);
  return d->registration;
}

int32_t Driver::UnregisterWindow(uint32_t handle, uint32_t registration) {
  DriverDevice* d = Find(handle);
  // The nonzero test keeps registration 0 from matching a device that has no window.
  bool const matches = d != nullptr && d->registration != 0 && d->registration == registration;
  Write("call _UnRegisterHookCmd@8 device=0x%08lx registration=0x%08lx%s", (unsigned long)handle,
        (unsigned long)registration,
        d == nullptr ? " (unknown device)" : (matches ? "" : " (not the registration)"));
  if (matches) {
    d->registration = 0;
    d->window = 0;
  }
  return matches;
}

int32_t Driver::Unacquire(uint32_t handle) {
  DriverDevice* d = Find(handle);
  if (d != nullptr) d->acquired = false;
  Write("call 40 device=0x%08lx%s", (unsigned long)handle, UnknownNote(d));
  return d != nullptr;
}

int32_t Driver::Close(uint32_t handle, bool* wasRegistered) {
  *wasRegistered = false;
  DriverDevice* d = Find(handle);
  // Written before the unknown-handle return and before the fault line, so each close is logged
  // and its fault follows it.
  Write("call 38 device=0x%08lx%s", (unsigned long)handle, UnknownNote(d));
  if (d == nullptr) return 0;
  if (d->registration != 0) {
    Write("fault device 0x%08lx closed with a window still registered", (unsigned long)handle);
    *wasRegistered = true;
  }
  *d = DriverDevice{};
  return 1;
}

}  // namespace panelsim
