// Palmdex as a whole program on the stand-in: WinMain runs its real message loop in a
// temporary current directory, and the test scripts the world (driver samples, keys, file
// saves, closes) at simulated times.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hostwin/control.h"
#include "hostwin/shell_control.h"
#include "hostwin/xtouch_control.h"
#include "support/events.h"

namespace testsupport {

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs WinMain to its end; the scheduled world events drive it. Returns the exit code.
  int RunPalmdex();
  // What the world does at `ms` after the start of the run.
  void At(DWORD ms, std::function<void()> what) { hostwin::ScheduleAt(start + ms, std::move(what)); }
  HWND MainWindow() const { return FindWindowA("Palmdex", "Palmdex"); }
  void Close() { PostMessageA(MainWindow(), WM_CLOSE, 0, 0); }
  void Command(WPARAM command) { PostMessageA(MainWindow(), WM_COMMAND, command, 0); }
  // A double tap of the left Ctrl key, as the keyboard hook would report it, from `now` on
  // (the keys' own time, even when the program's thread gets to them late).
  void CtrlDoubleTap(DWORD now);
  void CtrlDoubleTap() { CtrlDoubleTap(hostwin::Tick()); }
  void WriteFile(const std::string& name, const std::string& text);
  std::string ReadFile(const std::string& name);

  std::vector<std::string> DriverCalls();  // as the driver logs them, e.g. "call 22 device=..."
  std::vector<std::string> TakeDriverCalls();

  std::string directory;
  std::string previousDirectory;
  DWORD start = 50000;
  HWND window = nullptr;  // the main window seen during the run
};

}  // namespace testsupport
