// A long random run of the whole program: random driver samples (any state value, any
// position), mode switches by menu and hotkey at random moments (some with samples still
// queued around them), settings files full of odd values saved at random, and the exit
// command at the end, all through the real WinMain, message loop and stand-in driver, in
// simulated time. Seeded, so a failure names the seed and step that reproduce it.
//
//   PALMDEX_SOAK_SAMPLES  driver samples delivered to the program (default 50,000)
//   PALMDEX_SOAK_SEED     seed of the run (default 1)
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

#include "bench/heap_probe.h"
#include "engine/glide.h"
#include "engine/intake.h"
#include "engine/motion.h"
#include "engine/tap.h"
#include "resources/resource.h"
#include "shell/modes.h"
#include "shell/settings.h"
#include "hostwin/strokewatch_host.h"
#include "support/app.h"
#include "support/contact_end.h"

namespace {

long EnvNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

DWORD const kDriverOwnHandling = 0x80000000u;

struct Memory {
  long long heap = 0;  // bytes in use
  size_t rss = 0;      // bytes resident
};

Memory MeasureMemory() {
  Memory m;
  m.heap = heapprobe::BytesInUse();
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  m.rss = static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return m;
}

// The one record that grows in a long run: the stand-in hook library keeps every HookStart and
// HookEnd, two for each settings reload.
long long HookLogBytes() {
  const std::vector<StrokewatchHostCall>& log = StrokewatchHostCalls();
  return log.empty() ? 0
                     : static_cast<long long>(
                           malloc_usable_size(const_cast<StrokewatchHostCall*>(log.data())));
}

class SoakTest : public testsupport::AppTest {
 protected:
  void Run();

  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(rng() % n); }
  bool PerMille(uint32_t n) { return Below(1000) < n; }

  void Step();
  void PostRandomSample();
  void SwitchMode();
  void SaveRandomSettings();
  DWORD Gap();
  std::string RandomInt();
  std::string RandomReal();

  // Invariants, checked after every step once the program has handled what came before.
  void Check();
  void ReadDriverLog();
  void Fail(const std::string& what);

  long samples = 0;  // to deliver
  unsigned long seed = 1;
  std::mt19937 rng;

  long delivered = 0;
  long steps = 0;
  long modeSwitches = 0;
  long settingsSaves = 0;
  uint32_t x = 32768, y = 32768;  // packed-position fractions of the finger
  std::string failure;

  // The driver's mode word as the program's calls have left it, and what a bind read.
  DWORD word = 0;
  DWORD readAtBind = 0;
  bool bindWriteDue = false;
  int devicesOpen = 0;
  long binds = 0, releases = 0;

  Memory memoryBefore, memoryAfter;
  long long hookLogBefore = 0, hookLogAfter = 0;  // bytes
};

void SoakTest::Fail(const std::string& what) {
  if (!failure.empty()) return;
  std::ostringstream text;
  text << what << " (seed " << seed << ", step " << steps << ", sample " << delivered << ")";
  failure = text.str();
}

void SoakTest::ReadDriverLog() {
  for (const std::string& call : hostwin::xtouch::Calls()) {
    if (call.rfind("call 37 ", 0) == 0) {
      if (++devicesOpen > 1) Fail("a device opened while another is open");
    } else if (call.rfind("call 38 ", 0) == 0) {
      if (--devicesOpen < 0) Fail("a device closed that was not open");
    } else if (call.rfind("call 23 ", 0) == 0) {
      readAtBind = word;
      bindWriteDue = true;
    } else if (call.rfind("call 22 ", 0) == 0) {
      DWORD const value = static_cast<DWORD>(
          std::strtoul(call.substr(call.rfind("word=") + 5).c_str(), nullptr, 16));
      if (bindWriteDue) {
        ++binds;
        if (value != (readAtBind | kDriverOwnHandling)) Fail("bind wrote " + call);
      } else {
        ++releases;
        if (value != readAtBind) Fail("release wrote " + call + ", not the word read at the bind");
      }
      bindWriteDue = false;
      word = value;
    }
  }
  hostwin::xtouch::ClearCalls();
  if (word != hostwin::xtouch::ModeWord())
    Fail("the mode word changed outside the program's calls");
}

void SoakTest::Check() {
  ReadDriverLog();
  if (hostwin::xtouch::OpenDevices() != devicesOpen)
    Fail("the driver's open count disagrees with its calls");

  hostwin::InputCounts const sent = hostwin::CountedInput();
  long const leftHeld = sent.leftDowns - sent.leftUps;
  if (leftHeld < 0 || leftHeld > 1) Fail("left button downs and ups out of step");
  if (sent.rightDowns != sent.rightUps) Fail("a right click that is not a pair");
  using contactend::Contact;
  if (const char* broken = contactend::Broken(
          MainWindow(), MotionContactInProgress() ? Contact::InProgress : Contact::Lifted,
          leftHeld == 1))
    Fail(broken);
  if (!hostwin::CursorFaults().empty()) Fail("cursor misuse: " + hostwin::CursorFaults().front());
  int const atom = hostwin::AtomReferences("Palmdex");
  if (atom != (Mode == MODE_TOUCHPANEL ? 1 : 0)) Fail("mode atom does not match the mode");
  if (Mode == MODE_TOUCHPAD && devicesOpen != 1) Fail("touchpad mode without the panel");

  if (steps % 1000 == 0) {
    if (hostwin::LiveWindows() != 1) Fail("windows come and go");
    if (hostwin::OpenDirectoryHandles() != 1) Fail("the settings watch is not open once");
    if (hostwin::TrayIcons().size() != 1) Fail("not exactly one tray icon");
    if (hostwin::LoadedLibraries() != 0) Fail("a library left loaded");
  }
  hostwin::ClearTrayCalls();
}

DWORD SoakTest::Gap() {
  uint32_t const kind = Below(1000);
  if (kind < 700) return 1 + Below(20);     // a moving finger
  if (kind < 900) return 20 + Below(100);   // a slow one, or a quick lift and touch
  if (kind < 980) return 120 + Below(280);  // re-feeds in between
  return 400 + Below(1100);                 // long presses, drags, idle
}

void SoakTest::PostRandomSample() {
  uint32_t const kind = Below(100);
  DWORD state = 0;
  if (kind >= 35) state = 1;
  if (kind >= 85) {
    state = static_cast<DWORD>(rng());  // finger down with no new position
    if (state < 2) state += 2;
  }
  auto wander = [&](uint32_t& f) {
    uint32_t const how = Below(100);
    long next = f;
    if (how < 60)
      next += static_cast<long>(Below(241)) - 120;  // about 3 px either way
    else if (how < 85)
      next += static_cast<long>(Below(6001)) - 3000;
    else
      next = Below(65536);
    f = static_cast<uint32_t>(next < 0 ? 0 : next > 65535 ? 65535 : next);
  };
  wander(x);
  wander(y);
  // The driver's lParam carries a position whatever the state; only state 1 uses it.
  if (hostwin::xtouch::PostSample(state, x | (y << 16))) ++delivered;
}

void SoakTest::SwitchMode() {
  ++modeSwitches;
  // Samples may be queued on either side of the switch: the ones behind it arrive once the
  // panel is handed back, and must be dropped.
  for (uint32_t n = Below(3); n > 0; --n) PostRandomSample();
  switch (Below(3)) {
    case 0: Command(IDM_TOUCHPAD); break;
    case 1: Command(IDM_TOUCHPANEL); break;
    default: PostMessageA(MainWindow(), WM_APP_HOTKEY, 0, 0); break;
  }
  for (uint32_t n = Below(3); n > 0; --n) PostRandomSample();
}

std::string SoakTest::RandomInt() {
  switch (Below(9)) {
    case 0: return std::to_string(Below(2000));
    case 1: return std::to_string(Below(20));
    case 2: return "-" + std::to_string(1 + Below(100000));
    case 3: return "2147483647";
    case 4: return "-2147483648";
    case 5: return "99999999999999";
    case 6: return "abc";
    case 7: return "";
    default: return std::to_string(Below(100)) + "px";
  }
}

std::string SoakTest::RandomReal() {
  switch (Below(11)) {
    case 0: return std::to_string(Below(5000) / 1000.0);
    case 1: return "-" + std::to_string(Below(5000) / 1000.0);
    case 2: return "1e308";
    case 3: return "1e400";
    case 4: return "-1e400";
    case 5: return "nan";
    case 6: return "inf";
    case 7: return "abc";
    case 8: return "";
    case 9: return "0.01";
    default: return "1e-9";
  }
}

void SoakTest::SaveRandomSettings() {
  ++settingsSaves;
  static const char* const kInts[] = {
      "LeftClickTime",  "LeftClickArea",      "RightClickTime",
      "RightClickArea", "VerticalScrollArea", "HorizontalScrollArea",
      "HookKeyCode",    "HookKeyAction",      "HookKeyTime",
      "ScrollGlide",    "DragLockTime",       "TouchMonitor"};
  static const char* const kReals[] = {"PointerSpeed", "PointerAcceleration", "ScrollSpeed",
                                       "ScrollAcceleration"};
  std::string text = "[Palmdex]\r\n";
  for (const char* key : kInts)
    if (PerMille(800)) text += std::string(key) + "=" + RandomInt() + "\r\n";
  for (const char* key : kReals)
    if (PerMille(800)) text += std::string(key) + "=" + RandomReal() + "\r\n";
  if (PerMille(100)) text += "no equals sign here\r\n[Other]\r\nLeftClickTime=1\r\n";
  // Saving the file is all it takes: the watch notices it and the program reloads.
  WriteFile("Palmdex.ini", text);
}

void SoakTest::Step() {
  ++steps;
  Check();
  if (!failure.empty() || delivered >= samples) {
    // At the same point of a step as the first figures: nothing queued, nothing scheduled.
    memoryAfter = MeasureMemory();
    hookLogAfter = HookLogBytes();
    Command(IDM_EXIT);
    return;
  }
  if (delivered >= samples / 10 && memoryBefore.heap == 0) {
    memoryBefore = MeasureMemory();
    hookLogBefore = HookLogBytes();
  }

  if (Mode == MODE_TOUCHPANEL) {
    // The driver's own mode word may change while it has the panel.
    if (devicesOpen == 0 && PerMille(100)) {
      word = static_cast<DWORD>(rng());
      hostwin::xtouch::SetModeWord(word);
    }
    if (PerMille(50)) SwitchMode();
  } else if (PerMille(4)) {
    SwitchMode();
  } else if (PerMille(2)) {
    SaveRandomSettings();
  } else {
    PostRandomSample();
  }
  hostwin::ScheduleIn(Gap(), [this] { Step(); });
}

void SoakTest::Run() {
  samples = EnvNumber("PALMDEX_SOAK_SAMPLES", 50000);
  seed = static_cast<unsigned long>(EnvNumber("PALMDEX_SOAK_SEED", 1));
  rng.seed(seed);
  // Nothing recorded call by call: the counts, the driver log (read and cleared at every
  // step) and the stand-in's state say everything the invariants need, in flat memory.
  hostwin::SetRecording(false);
  word = hostwin::xtouch::ModeWord();

  At(10, [this] { Step(); });
  int const exitCode = RunPalmdex();
  ReadDriverLog();

  EXPECT_EQ(failure, "");
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(delivered, samples);
  // Every device opened was closed once, and the driver's word is the one it had before the
  // last bind, so its own mode is back.
  EXPECT_EQ(hostwin::xtouch::OpenDevices(), 0);
  EXPECT_EQ(devicesOpen, 0);
  EXPECT_EQ(binds, releases);
  EXPECT_GT(binds, 1);
  EXPECT_EQ(hostwin::xtouch::ModeWord(), readAtBind);
  EXPECT_EQ(hostwin::AtomReferences("Palmdex"), 0);
  EXPECT_TRUE(hostwin::SystemCursorsInForce());
  EXPECT_TRUE(hostwin::CursorFaults().empty());
  EXPECT_EQ(hostwin::OwnedCursorHandles(), 0u);
  hostwin::InputCounts const sent = hostwin::CountedInput();
  EXPECT_EQ(sent.leftDowns, sent.leftUps);
  EXPECT_EQ(sent.rightDowns, sent.rightUps);
  EXPECT_EQ(hostwin::LiveWindows(), 0u);
  EXPECT_EQ(hostwin::ActiveTimers(), 0u);
  EXPECT_EQ(hostwin::OpenDirectoryHandles(), 0);
  EXPECT_TRUE(hostwin::TrayIcons().empty());

  // Memory stays flat: the heap in use grows by no more than the hook library's call log.
  long long const heapGrowth = memoryAfter.heap - memoryBefore.heap;
  long long const hookLogGrowth = hookLogAfter - hookLogBefore;
  EXPECT_LE(heapGrowth, hookLogGrowth) << "heap grew by " << heapGrowth << " bytes";

  std::printf(
      "soak: seed %lu, %ld samples delivered in %ld steps, %ld mode switches, %ld "
      "settings saves, %ld binds; sent %ld moves, %ld wheel turns, %ld left clicks or "
      "drags, %ld right clicks\n",
      seed, delivered, steps, modeSwitches, settingsSaves, binds, sent.moves, sent.wheels,
      sent.leftDowns, sent.rightDowns);
  std::printf(
      "soak: from sample %ld to the end: heap in use %+lld bytes (hook call log %+lld), "
      "resident %+lld kB (%zu kB at the end)\n",
      samples / 10, heapGrowth, hookLogGrowth,
      (static_cast<long long>(memoryAfter.rss) - static_cast<long long>(memoryBefore.rss)) / 1024,
      memoryAfter.rss / 1024);
}

}  // namespace

TEST_F(SoakTest, RandomSamplesModeSwitchesAndSettings_KeepEveryInvariant) { Run(); }
