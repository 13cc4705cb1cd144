// Stand-in XTouch32EX.dll for end-to-end runs under Wine: a touch panel that exists only as a
// gesture script. The device state a real driver keeps, the rules for calls on unknown devices
// and the wording of the log are panelsim/driver.h's, shared with the host's stand-in; this file
// adds the log file, the stack check of the enumeration callback, and, once a window is
// registered, the replay of the script to it from a thread of its own as posted 0x8000
// messages, with real timing.
//
// Configuration, read from the environment at load:
//   PALMDEX_SIM_SCRIPT    gesture script replayed after every registration (none: post nothing)
//   PALMDEX_SIM_LOG       log file, appended to (none: no log)
//   PALMDEX_SIM_PANEL     panel names reported by the enumeration, ';' between several; empty
//                         or "none" means no panel (default "XTouch Panel 0")
//   PALMDEX_SIM_MODEWORD  the device's mode word before anyone changes it (default 0x00000005)
//   PALMDEX_SIM_REFUSE    "open" or "acquire": that call refuses
//
// Log lines: "<microseconds> <pid> <event> <details>", the time from QueryPerformanceCounter so
// lines of different processes on the machine (the probe's) share one clock.
#include "platform/xtouch.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/rigline.h"
#include "panelsim/driver.h"
#include "panelsim/script.h"

namespace {

// What each device slot of the driver has running: the replay of the script to its window.
struct Replaying {
  HANDLE replayThread;
  HANDLE stopReplay;
};

// Module state. The critical section guards the log: calls come on the caller's thread, posts
// on the replay thread.
CRITICAL_SECTION lock;
HANDLE logFile = INVALID_HANDLE_VALUE;
std::string scriptPath;
panelsim::Driver driver;
Replaying replays[panelsim::Driver::kMaxDevices];

std::string Env(const char* name, bool* present) {
  const char* value = std::getenv(name);
  *present = value != nullptr;
  return value != nullptr ? std::string(value) : std::string();
}

// One WriteFile per line, so lines of several processes appending to one file never interleave.
void LogAt(long long at, const char* format, ...) {
  if (logFile == INVALID_HANDLE_VALUE) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  int n = rigline::Format(line, int(sizeof line), at, format, args);
  va_end(args);
  DWORD written = 0;
  EnterCriticalSection(&lock);
  WriteFile(logFile, line, DWORD(n), &written, nullptr);
  LeaveCriticalSection(&lock);
}

#define LOG(...) LogAt(rigline::NowMicroseconds(), __VA_ARGS__)

struct Replay {
  HWND window;
  UINT message;
  HANDLE stop;
  panelsim::Script script;
};

// Waits until `atMs` after `start`; false when told to stop first.
bool WaitUntil(long long startUs, uint32_t atMs, HANDLE stop) {
  for (;;) {
    long long remainingUs = startUs + (long long)atMs * 1000 - rigline::NowMicroseconds();
    if (remainingUs <= 0) return WaitForSingleObject(stop, 0) != WAIT_OBJECT_0;
    DWORD ms = DWORD((remainingUs + 999) / 1000);
    if (WaitForSingleObject(stop, ms) == WAIT_OBJECT_0) return false;
  }
}

// Holds the replay at an `await NAME` until the runner creates <script>.NAME; false when told
// to stop first. A go-ahead that never comes is a fault after 60 s, and the replay goes on.
bool AwaitGoAhead(const std::string& name, HANDLE stop) {
  std::string const path = scriptPath + "." + name;
  long long const began = rigline::NowMicroseconds();
  while (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (rigline::NowMicroseconds() - began > 60 * 1000000LL) {
      LOG("fault await %s: no go-ahead (%s) within 60 s", name.c_str(), path.c_str());
      return true;
    }
    if (WaitForSingleObject(stop, 10) == WAIT_OBJECT_0) return false;
  }
  return true;
}

DWORD WINAPI ReplayThread(LPVOID parameter) {
  Replay* r = static_cast<Replay*>(parameter);
  const panelsim::Script& s = r->script;
  RECT screen{};
  GetWindowRect(GetDesktopWindow(), &screen);
  long long start = rigline::NowMicroseconds();
  LogAt(start, "replay start samples=%u duration_ms=%u", unsigned(s.samples.size()), unsigned(s.durationMs));
  size_t sample = 0, gesture = 0, mark = 0;
  bool stopped = false;
  enum class Next { Nothing, Gesture, Mark, Sample };
  while (!stopped) {
    // Next event in time: gesture and mark notes go before samples of the same millisecond.
    uint32_t at = UINT32_MAX;
    Next next = Next::Nothing;
    if (gesture < s.gestures.size() && s.gestures[gesture].startMs < at) {
      at = s.gestures[gesture].startMs;
      next = Next::Gesture;
    }
    if (mark < s.marks.size() && s.marks[mark].atMs < at) {
      at = s.marks[mark].atMs;
      next = Next::Mark;
    }
    if (sample < s.samples.size() && s.samples[sample].atMs < at) {
      at = s.samples[sample].atMs;
      next = Next::Sample;
    }
    if (next == Next::Nothing) {
      stopped = !WaitUntil(start, s.durationMs, r->stop);
      break;
    }
    if (!WaitUntil(start, at, r->stop)) {
      stopped = true;
      break;
    }
    if (next == Next::Gesture) {
      const panelsim::Gesture& g = s.gestures[gesture++];
      LOG("gesture line=%d at_ms=%u end_ms=%u %s", g.line, unsigned(g.startMs), unsigned(g.endMs), g.text.c_str());
    } else if (next == Next::Mark) {
      const panelsim::Mark& m = s.marks[mark++];
      LOG("mark %s at_ms=%u", m.name.c_str(), unsigned(m.atMs));
      if (m.awaits) {
        long long const held = rigline::NowMicroseconds();
        if (!AwaitGoAhead(m.name, r->stop)) {
          stopped = true;
          break;
        }
        start += rigline::NowMicroseconds() - held;
        LOG("go %s", m.name.c_str());
      }
    } else {
      const panelsim::Sample& p = s.samples[sample++];
      long long at = rigline::NowMicroseconds();
      BOOL posted = PostMessageA(r->window, r->message, WPARAM(p.state), LPARAM(p.lParam));
      int x = panelsim::FractionToPixel(uint16_t(p.lParam & 0xffff), int(screen.right - screen.left));
      int y = panelsim::FractionToPixel(uint16_t(p.lParam >> 16), int(screen.bottom - screen.top));
      LogAt(at, "post state=%u lparam=0x%08x x=%d y=%d at_ms=%u late_us=%lld%s", unsigned(p.state),
            unsigned(p.lParam), x, y, unsigned(p.atMs), at - start - (long long)p.atMs * 1000,
            posted ? "" : " failed");
    }
  }
  LOG("replay %s", stopped ? "stopped" : "end");
  delete r;
  return 0;
}

void StartReplay(int slot) {
  if (scriptPath.empty()) return;
  const panelsim::DriverDevice& d = driver.Slot(slot);
  Replaying* r0 = &replays[slot];
  RECT screen{};
  GetWindowRect(GetDesktopWindow(), &screen);
  panelsim::Desktop desktop{int(screen.right - screen.left), int(screen.bottom - screen.top)};
  panelsim::ParseResult parsed = panelsim::ParseScriptFile(scriptPath, desktop);
  if (!parsed.ok) {
    LOG("fault script %s line %d: %s", scriptPath.c_str(), parsed.errorLine, parsed.error.c_str());
    return;
  }
  if (parsed.script.desktop.width != desktop.width || parsed.script.desktop.height != desktop.height)
    LOG("warning script desktop %dx%d, screen %dx%d: positions scale", parsed.script.desktop.width,
        parsed.script.desktop.height, desktop.width, desktop.height);
  r0->stopReplay = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Replay* r = new Replay{HWND(d.window), UINT(d.message), r0->stopReplay, std::move(parsed.script)};
  r0->replayThread = CreateThread(nullptr, 0, ReplayThread, r, 0, nullptr);
  if (r0->replayThread == nullptr) {
    LOG("fault cannot start the replay thread");
    delete r;
  }
}

// Nothing is posted once this returns.
void StopReplay(int slot) {
  Replaying* r = &replays[slot];
  if (r->replayThread != nullptr) {
    SetEvent(r->stopReplay);
    WaitForSingleObject(r->replayThread, INFINITE);
    CloseHandle(r->replayThread);
    r->replayThread = nullptr;
  }
  if (r->stopReplay != nullptr) {
    CloseHandle(r->stopReplay);
    r->stopReplay = nullptr;
  }
}

void LoadConfig() {
  bool present = false;
  panelsim::DriverConfig config;
  scriptPath = rigline::WindowsPath(Env("PALMDEX_SIM_SCRIPT", &present));
  std::string panels = Env("PALMDEX_SIM_PANEL", &present);
  if (!present) panels = "XTouch Panel 0";
  if (panels == "none") panels.clear();
  size_t start = 0;
  while (start < panels.size()) {
    size_t end = panels.find(';', start);
    if (end == std::string::npos) end = panels.size();
    if (end > start) config.panels.push_back(panels.substr(start, end - start));
    start = end + 1;
  }
  std::string word = Env("PALMDEX_SIM_MODEWORD", &present);
  config.modeWord = present ? DWORD(std::strtoul(word.c_str(), nullptr, 0)) : 0x00000005;
  std::string refuse = Env("PALMDEX_SIM_REFUSE", &present);
  config.refuseOpen = refuse == "open";
  config.refuseAcquire = refuse == "acquire";
  driver.Reset(config, [](const std::string& line) { LOG("%s", line.c_str()); });

  std::string log = rigline::WindowsPath(Env("PALMDEX_SIM_LOG", &present));
  if (!log.empty())
    logFile = CreateFileA(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Calls the program's enumeration callback and returns by how many bytes the stack pointer
// differs afterwards from the convention's promise. On 32-bit Windows the callback is stdcall
// and pops its own 12 bytes of arguments; a callback compiled cdecl would leave them, which the
// vendor's driver would not survive. Only this build can tell: 64-bit has one convention.
LONG CallEnumProc(XtDeviceEnumProc proc, LONG first, LPCSTR name, LONG third, long* offBy) {
#if defined(__i386__)
  struct Call {
    XtDeviceEnumProc proc;
    LONG first;
    LPCSTR name;
    LONG third;
  } call = {proc, first, name, third};
  LONG result;
  unsigned long before;
  unsigned long after;
  // ebx, esi and edi survive the call under either convention; esp is put back either way.
  __asm__ volatile(
      "movl %%esp, %%esi\n\t"
      "pushl 12(%%ebx)\n\t"
      "pushl 8(%%ebx)\n\t"
      "pushl 4(%%ebx)\n\t"
      "call *(%%ebx)\n\t"
      "movl %%esp, %%edi\n\t"
      "movl %%esi, %%esp\n\t"
      : "=a"(result), "=&S"(before), "=&D"(after)
      : "b"(&call)
      : "ecx", "edx", "memory", "cc");
  *offBy = long(before - after);
  return result;
#else
  *offBy = 0;
  return proc(first, name, third);
#endif
}

}  // namespace

extern "C" {

LONG WINAPI XtEnumerateDevices(LONG first, LONG second, XtDeviceEnumProc proc) {
  driver.EnumerateStart(first, second);
  const std::vector<std::string>& panels = driver.Config().panels;
  LONG index = 0;
  for (const std::string& name : panels) {
    long offBy = 0;
    LONG result = CallEnumProc(proc, index++, name.c_str(), LONG(panels.size()), &offBy);
    driver.Enumerated(name, result, offBy);
  }
  return LONG(panels.size());
}

XtDevice WINAPI XtOpenDevice(LPCSTR name) { return driver.Open(name); }

LONG WINAPI XtAcquireDevice(XtDevice device) { return driver.Acquire(device); }

LONG WINAPI XtSetDriverSwitch(XtDevice device, LONG on) { return driver.SetDriverSwitch(device, on); }

LONG WINAPI XtReadModeWord(XtDevice device, DWORD* word) {
  uint32_t value = 0;
  LONG const result = driver.ReadModeWord(device, &value);
  if (result && word != nullptr) *word = value;
  return result;
}

LONG WINAPI XtWriteModeWord(XtDevice device, DWORD* word) {
  uint32_t value = word != nullptr ? *word : 0;
  return driver.WriteModeWord(device, word != nullptr ? &value : nullptr);
}

XtRegistration WINAPI XtRegisterWindow(XtDevice device, HWND window, UINT message) {
  bool replaced = false;
  XtRegistration const registration = driver.RegisterWindow(device, uintptr_t(window), message, &replaced);
  if (registration == 0) return 0;
  int const slot = driver.SlotOf(device);
  if (replaced) StopReplay(slot);
  StartReplay(slot);
  return registration;
}

LONG WINAPI XtUnregisterWindow(XtDevice device, XtRegistration registration) {
  int const slot = driver.SlotOf(device);
  LONG const result = driver.UnregisterWindow(device, registration);
  if (result) StopReplay(slot);
  return result;
}

LONG WINAPI XtUnacquireDevice(XtDevice device) { return driver.Unacquire(device); }

LONG WINAPI XtCloseDevice(XtDevice device) {
  int const slot = driver.SlotOf(device);
  bool wasRegistered = false;
  LONG const result = driver.Close(device, &wasRegistered);
  if (wasRegistered) StopReplay(slot);
  return result;
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    InitializeCriticalSection(&lock);
    LoadConfig();
    char exe[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    LOG("load exe=%s panels=%u modeword=0x%08lx script=%s", exe, unsigned(driver.Config().panels.size()),
        (unsigned long)driver.Config().modeWord, scriptPath.empty() ? "(none)" : scriptPath.c_str());
  } else if (reason == DLL_PROCESS_DETACH) {
    // What the driver is left with: a released panel has nothing open, acquired or registered,
    // its own handling switched on and the mode word it started with.
    int open = 0, acquired = 0, registered = 0, switchedOff = 0;
    for (int slot = 0; slot < panelsim::Driver::kMaxDevices; ++slot) {
      const panelsim::DriverDevice& d = driver.Slot(slot);
      open += d.handle != 0;
      acquired += d.handle != 0 && d.acquired;
      registered += d.handle != 0 && d.registration != 0;
      switchedOff += d.handle != 0 && d.driverSwitch == 0;
    }
    // At process exit the replay thread is already gone, maybe holding the lock: write unlocked.
    if (logFile != INVALID_HANDLE_VALUE) {
      char line[256];
      int n = std::snprintf(line, sizeof line,
                            "%lld %lu unload exiting=%d open=%d acquired=%d registered=%d switched_off=%d "
                            "modeword=0x%08lx\n",
                            rigline::NowMicroseconds(), (unsigned long)GetCurrentProcessId(), reserved != nullptr ? 1 : 0,
                            open, acquired, registered, switchedOff, (unsigned long)driver.ModeWord());
      DWORD written = 0;
      WriteFile(logFile, line, DWORD(n), &written, nullptr);
      CloseHandle(logFile);
    }
  }
  return TRUE;
}
