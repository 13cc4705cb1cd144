#include "support/app.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/cursors.h"
#include "engine/intake.h"
#include "shell/settings.h"
#include "hostwin/strokewatch_host.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);

namespace testsupport {

void AppTest::SetUp() {
  char pattern[] = "/tmp/palmdex-app-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  directory = pattern;
  previousDirectory = std::filesystem::current_path();
  std::filesystem::current_path(directory);
  hostwin::Reset();
  hostwin::xtouch::Reset();
  StrokewatchHostReset();
  hostwin::UseResourceFile(PALMDEX_RES_FILE);
  hostwin::SetTick(start);
  Settings = DefaultSettings;
}

void AppTest::TearDown() {
  // Leave the directory before deleting it, so the process is not left with a current directory
  // that no longer exists.
  std::filesystem::current_path(previousDirectory);
  std::filesystem::remove_all(directory);
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(hostwin::CursorFaults().empty()) << hostwin::CursorFaults().front();
}

int AppTest::RunPalmdex() {
  return WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), 10 /* SW_SHOWDEFAULT */);
}

// Two presses of 60 ms with a 90 ms gap: down at 0, up at 60, down at 150, up at 210, counted from
// `now`.
void AppTest::CtrlDoubleTap(DWORD now) {
  StrokewatchHostKey(162, true, now);
  StrokewatchHostKey(162, false, now + 60);
  StrokewatchHostKey(162, true, now + 150);
  StrokewatchHostKey(162, false, now + 210);
}

void AppTest::WriteFile(const std::string& name, const std::string& text) {
  std::ofstream out(name, std::ios::binary);
  out << text;
}

std::string AppTest::ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> AppTest::DriverCalls() { return hostwin::xtouch::Calls(); }

std::vector<std::string> AppTest::TakeDriverCalls() {
  std::vector<std::string> calls = hostwin::xtouch::Calls();
  hostwin::xtouch::ClearCalls();
  return calls;
}

}  // namespace testsupport
