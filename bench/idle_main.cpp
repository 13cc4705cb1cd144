// The live message loop, measured: the real WinMain runs on the stand-in in live mode (real
// clock, real sleeps) in a scratch directory, and the world's events are scheduled at real
// times. It measures how often the loop wakes during a resting press and after the last
// contact has ended; then a thread of this program (not of Palmdex, and touching nothing of
// the stand-in) saves the settings file, as an editor would, to show that the directory
// watch alone wakes the sleeping loop. The save turns the wheel's glide on; a flick in the
// right strip then glides, and once the glide is over no timer is left and the loop sleeps.
//   palmdex_idle [IDLE_SECONDS [PRESS_SECONDS]]    default 10 and 2
// Exit status 0 when the loop stays asleep once idle and ticks once per 100 ms, and no more,
// while a finger rests.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "hostwin/control.h"
#include "hostwin/shell_control.h"
#include "hostwin/xtouch_control.h"
#include "resources/resource.h"
#include "shell/settings.h"
#include "hostwin/strokewatch_host.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);

namespace {

struct Probe {
  DWORD tick = 0;
  long wakeups = 0;
  long timerMessages = 0;
  long sleeps = 0;
  double cpuMs = 0;
};

Probe Take() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  Probe p;
  p.tick = hostwin::Tick();
  p.wakeups = hostwin::WaitWakeups();
  p.timerMessages = hostwin::TimerMessages();
  p.sleeps = hostwin::LiveSleeps();
  p.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
            (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  return p;
}

// Waits between two probes that something other than the second probe ended: the second
// probe runs inside the wait that was entered after the first one returned.
long WakeupsBetween(const Probe& a, const Probe& b) { return b.wakeups - a.wakeups - 1; }
// The same for the thread's real sleeps in ppoll.
long SleepsBetween(const Probe& a, const Probe& b) { return b.sleeps - a.sleeps - 1; }

}  // namespace

int main(int argc, char** argv) {
  DWORD const idleMs = static_cast<DWORD>((argc > 1 ? std::atof(argv[1]) : 10.0) * 1000);
  DWORD const pressMs = static_cast<DWORD>((argc > 2 ? std::atof(argv[2]) : 2.0) * 1000);

  char pattern[] = "/tmp/palmdex-idle-XXXXXX";
  if (!mkdtemp(pattern)) return 2;
  std::filesystem::path const previous = std::filesystem::current_path();
  std::filesystem::current_path(pattern);

  hostwin::Reset();
  hostwin::xtouch::Reset();
  StrokewatchHostReset();
  hostwin::UseResourceFile(PALMDEX_RES_FILE);
  hostwin::SetTick(50000);
  Settings = DefaultSettings;
  hostwin::SetRecording(false);
  hostwin::SetLive(true);

  Probe pressFrom, pressTo, idleFrom, idleTo, saved, glideFrom, glideIdleFrom, glideIdleTo;
  double speedAfterSave = 0;
  size_t timersAfterRelease = 99;
  size_t timersAfterGlide = 99;
  bool gliding = false;
  long wheelsAtLift = 0;
  long wheelsAfterGlide = 0;
  hostwin::InputCounts sent{};
  DWORD const start = hostwin::Tick();
  DWORD const pressAt = start + 300;
  // Between two re-feeds, so the window holds whole 100 ms periods.
  DWORD const pressFromAt = pressAt + 250;
  DWORD const releaseAt = pressFromAt + pressMs;
  DWORD const idleFromAt = releaseAt + 500;  // the re-fed release comes 100 ms after the lift
  DWORD const saveAt = idleFromAt + idleMs + 300;
  DWORD const savedAt = saveAt + 500;
  // A flick up the strip, 3 px every 10 ms, lifted moving: about a second of glide at 300 ms.
  DWORD const flickAt = savedAt + 100;
  DWORD const liftAt = flickAt + 150;
  DWORD const glideIdleFromAt = liftAt + 1800;
  DWORD const glideIdleToAt = glideIdleFromAt + 1000;

  hostwin::ScheduleAt(pressAt, [] { hostwin::xtouch::PostSampleAt(1, 0.5, 0.5); });
  hostwin::ScheduleAt(pressFromAt, [&] { pressFrom = Take(); });
  hostwin::ScheduleAt(releaseAt, [&] {
    pressTo = Take();
    hostwin::xtouch::PostSample(0, 0);
  });
  hostwin::ScheduleAt(idleFromAt, [&] {
    idleFrom = Take();
    timersAfterRelease = hostwin::ActiveTimers();
  });
  hostwin::ScheduleAt(idleFromAt + idleMs, [&] {
    idleTo = Take();
    sent = hostwin::CountedInput();
  });
  hostwin::ScheduleAt(savedAt, [&] {
    saved = Take();
    speedAfterSave = Settings.PointerSpeed;
  });
  for (int i = 0; i <= 15; ++i)
    hostwin::ScheduleAt(flickAt + 10 * i, [i] { hostwin::xtouch::PostSampleAt(1, 0.99, 0.6 - i * 3.0 / 1080); });
  hostwin::ScheduleAt(liftAt, [&] {
    hostwin::xtouch::PostSample(0, 0);
    wheelsAtLift = hostwin::CountedInput().wheels;
  });
  hostwin::ScheduleAt(liftAt + 1, [&] {
    glideFrom = Take();
    gliding = hostwin::ActiveTimers() == 2;  // the glide's and the release's re-feed
  });
  hostwin::ScheduleAt(glideIdleFromAt, [&] {
    glideIdleFrom = Take();
    timersAfterGlide = hostwin::ActiveTimers();
    wheelsAfterGlide = hostwin::CountedInput().wheels;
  });
  hostwin::ScheduleAt(glideIdleToAt, [&] {
    glideIdleTo = Take();
    PostMessageA(FindWindowA("Palmdex", "Palmdex"), WM_COMMAND, IDM_EXIT, 0);
  });
  auto const realStart = std::chrono::steady_clock::now();
  std::thread editor([&] {
    std::this_thread::sleep_until(realStart + std::chrono::milliseconds(saveAt - start));
    std::ofstream("Palmdex.ini", std::ios::binary)
        << "[Palmdex]\r\nPointerSpeed=2.500000\r\nScrollGlide=300\r\n";
  });

  int const exitCode = WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), 10);
  editor.join();
  hostwin::SetLive(false);
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(pattern);

  long const pressTicks = pressTo.timerMessages - pressFrom.timerMessages;
  long const pressWakeups = WakeupsBetween(pressFrom, pressTo);
  long const pressSleeps = SleepsBetween(pressFrom, pressTo);
  long const idleWakeups = WakeupsBetween(idleFrom, idleTo);
  long const idleSleeps = SleepsBetween(idleFrom, idleTo);
  long const idleTicks = idleTo.timerMessages - idleFrom.timerMessages;
  long const expectedTicks = static_cast<long>(pressMs / 100);

  std::printf(
      "resting press, %.1f s: %ld repeat-timer ticks (%ld expected, one per 100 ms), "
      "%ld wake-ups (%ld of the thread), %.1f ms CPU\n",
      (pressTo.tick - pressFrom.tick) / 1000.0, pressTicks, expectedTicks, pressWakeups,
      pressSleeps, pressTo.cpuMs - pressFrom.cpuMs);
  std::printf("after the last contact: %zu timers left 400 ms after the re-fed release\n",
              timersAfterRelease);
  std::printf("idle, %.1f s: %ld wake-ups (%ld of the thread), %ld timer ticks, %.2f ms CPU\n",
              (idleTo.tick - idleFrom.tick) / 1000.0, idleWakeups, idleSleeps, idleTicks,
              idleTo.cpuMs - idleFrom.cpuMs);
  std::printf(
      "settings saved from outside the loop: PointerSpeed %.1f in force %u ms later, "
      "%ld wake-ups (the save, and the program's own write-back of the other keys)\n",
      speedAfterSave, savedAt - saveAt, WakeupsBetween(idleTo, saved));
  std::printf(
      "(wake-ups: returns of the program's wait; of the thread: real sleeps in ppoll;\n"
      " neither counts the one that each closing probe itself ends)\n");
  long const glideIdleWakeups = WakeupsBetween(glideIdleFrom, glideIdleTo);
  long const glideIdleSleeps = SleepsBetween(glideIdleFrom, glideIdleTo);
  std::printf(
      "glide after a flick (ScrollGlide 300): %s, %ld wheel turns and %ld timer ticks after the "
      "lift; then %zu timers left, and over %.1f s %ld wake-ups (%ld of the thread)\n",
      gliding ? "its timer ran" : "NO glide timer", wheelsAfterGlide - wheelsAtLift,
      glideIdleFrom.timerMessages - glideFrom.timerMessages, timersAfterGlide,
      (glideIdleTo.tick - glideIdleFrom.tick) / 1000.0, glideIdleWakeups, glideIdleSleeps);
  std::printf("input sent: %ld right clicks, %ld left downs, %ld moves; exit code %d\n",
              sent.rightDowns, sent.leftDowns, sent.moves, exitCode);

  // A busy machine may run a tick late and push one or two out of the window; more ticks than
  // 100 ms periods, or a wake-up that is not a tick, would be the loop's own doing.
  bool const ok = exitCode == 0 && timersAfterRelease == 0 && idleWakeups == 0 && idleSleeps == 0 &&
                  idleTicks == 0 && speedAfterSave == 2.5 && pressTicks >= expectedTicks - 2 &&
                  pressTicks <= expectedTicks + 1 && pressWakeups == pressTicks &&
                  pressSleeps == pressTicks && gliding && wheelsAfterGlide - wheelsAtLift > 10 &&
                  timersAfterGlide == 0 && glideIdleWakeups == 0 && glideIdleSleeps == 0;
  std::printf(ok ? "live loop: as expected\n" : "FAIL: live loop\n");
  return ok ? 0 : 1;
}
