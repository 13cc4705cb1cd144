// Hoistel against the host stand-in, which starts real host processes: the probe program
// records how it was started, so each test sees what the launcher actually began.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "hostwin/process.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR cmdLine, int);

namespace {

namespace fs = std::filesystem;

// The record the probe leaves, key by key.
std::map<std::string, std::string> ReadRecord(const fs::path& file) {
  std::map<std::string, std::string> record;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    record[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return record;
}

class HoistelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostwin::ResetProcesses();
    char pattern[] = "/tmp/hoistel-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // A folder and a program name with blanks, as under "Program Files".
    probeDir_ = root_ / "probe dir";
    probe_ = probeDir_ / "probe app";
    fs::create_directory(probeDir_);
    fs::copy_file(HOISTEL_PROBE, probe_);
    fs::permissions(probe_, fs::perms::owner_all);
    // The launcher lies beside the program it starts, as installed.
    fs::path const launcher = probeDir_ / "Hoistel.exe";
    std::ofstream(launcher) << "launcher";
    hostwin::SetModuleFileName(launcher.string());
    // The launcher's own working directory, where the settings file would live.
    workDir_ = root_ / "work";
    fs::create_directory(workDir_);
    record_ = root_ / "record";
    savedCwd_ = fs::current_path();
    savedPath_ = getenv("PATH") != nullptr ? getenv("PATH") : "";
    fs::current_path(workDir_);
    setenv("HOISTEL_PROBE_RECORD", record_.c_str(), 1);
    setenv("HOISTEL_PROBE_MARK", "passed-on", 1);
    unsetenv("HOISTEL_PROBE_GATE");
  }

  void TearDown() override {
    fs::current_path(savedCwd_);
    setenv("PATH", savedPath_.c_str(), 1);
    unsetenv("HOISTEL_PROBE_RECORD");
    unsetenv("HOISTEL_PROBE_MARK");
    unsetenv("HOISTEL_PROBE_GATE");
    unsetenv("HOISTEL_PROBE_FD");
    // A test that failed midway may leave a probe running; it ends by its own alarm.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    fs::remove_all(root_);
  }

  int Launch(std::string commandLine) { return WinMain(nullptr, nullptr, commandLine.data(), 1); }

  // The probe the last launch started; waits for it to end (it cannot outlive its alarm).
  int WaitForStartedProbe() {
    const auto& calls = hostwin::ProcessStartCalls();
    EXPECT_FALSE(calls.empty());
    if (calls.empty() || calls.back().pid == 0) {
      return -1;
    }
    int status = 0;
    EXPECT_EQ(waitpid(calls.back().pid, &status, 0), calls.back().pid);
    return status;
  }

  // True when this process has no child at all, running or ended.
  static bool NoChildProcess() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

  fs::path root_, probeDir_, probe_, workDir_, record_, savedCwd_;
  std::string savedPath_;
};

struct LaunchCase {
  const char* what;
  std::string commandLine;
  bool starts;
};

TEST_F(HoistelTest, Launch_StartsOnlyTheExactNameOfAnExistingProgramInItsOwnFolder) {
  std::string const full = probe_.string();
  std::string const root = root_.string();
  fs::copy_file(probe_, probeDir_ / "other.exe");
  // The same program outside the launcher's folder: beside it, and below it.
  for (fs::path folder : {root_ / "other dir", probeDir_ / "sub"}) {
    fs::create_directory(folder);
    fs::copy_file(probe_, folder / "probe app");
  }
  LaunchCase const cases[] = {
      {"full path with blanks, no quotes", full, true},
      {"relative path, completed with the current directory", "../probe dir/probe app", true},
      {".. segments that end in the launcher's folder", root + "/work/../probe dir/probe app",
       true},
      {"folder written in another case", root + "/PROBE DIR/Probe App", true},
      {"program in another folder", root + "/other dir/probe app", false},
      {"relative path into another folder", "../other dir/probe app", false},
      {".. segments that leave the launcher's folder", full + "/../../other dir/probe app", false},
      {"program in a folder below the launcher's", (probeDir_ / "sub/probe app").string(), false},
      {"full path in quotes", "\"" + full + "\"", false},
      {"full path followed by an argument", full + " --tray", false},
      {"empty command line", "", false},
      {"name found only on the search path", "probe app", false},
      {"name without the extension the file has", (probeDir_ / "other").string(), false},
      {"folder instead of a program", probeDir_.string(), false},
  };
  setenv("PATH", (probeDir_.string() + ":" + savedPath_).c_str(), 1);

  for (LaunchCase const& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(record_);
    size_t const callsBefore = hostwin::ProcessStartCalls().size();

    EXPECT_EQ(Launch(c.commandLine), 0);

    EXPECT_EQ(hostwin::OpenProcessHandles(), 0u) << "token or process handle left open";
    if (c.starts) {
      ASSERT_EQ(hostwin::ProcessStartCalls().size(), callsBefore + 1);
      EXPECT_EQ(hostwin::ProcessStartCalls().back().application, c.commandLine);
      EXPECT_EQ(WaitForStartedProbe(), 0);
      auto record = ReadRecord(record_);
      EXPECT_EQ(record["argc"], "1");
      EXPECT_EQ(record["argv0"], c.commandLine);
    } else {
      bool const tried = hostwin::ProcessStartCalls().size() > callsBefore;
      EXPECT_FALSE(tried && hostwin::ProcessStartCalls().back().started);
      EXPECT_TRUE(NoChildProcess());
      EXPECT_FALSE(fs::exists(record_));
    }
  }
}

TEST_F(HoistelTest, Launch_StartsNothing_WhenItsOwnFileNameIsUnknown) {
  struct {
    const char* what;
    std::string module;
  } const cases[] = {
      {"own file no longer there", (probeDir_ / "gone.exe").string()},
      {"own name longer than MAX_PATH", probeDir_.string() + "/" + std::string(300, 'x')},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    hostwin::SetModuleFileName(c.module);

    EXPECT_EQ(Launch(probe_.string()), 0);

    EXPECT_TRUE(hostwin::ProcessStartCalls().empty());
    EXPECT_TRUE(NoChildProcess());
  }
}

TEST_F(HoistelTest, Launch_PassesOnDirectoryAndEnvironmentButNoDescriptor) {
  int const open = ::open(record_.c_str(), O_WRONLY | O_CREAT, 0600);  // inheritable
  ASSERT_NE(open, -1);
  setenv("HOISTEL_PROBE_FD", std::to_string(open).c_str(), 1);
  fs::remove(record_);

  EXPECT_EQ(Launch(probe_.string()), 0);
  EXPECT_EQ(WaitForStartedProbe(), 0);
  close(open);

  auto record = ReadRecord(record_);
  EXPECT_EQ(record["cwd"], workDir_.string());
  EXPECT_EQ(record["mark"], "passed-on");
  EXPECT_EQ(record["inherited"], "no");
}

TEST_F(HoistelTest, Launch_ReturnsWhileTheStartedProgramStillRuns) {
  fs::path const gatePath = root_ / "gate";
  ASSERT_EQ(mkfifo(gatePath.c_str(), 0600), 0);
  setenv("HOISTEL_PROBE_GATE", gatePath.c_str(), 1);
  // Held open until the probe has ended, so the byte below waits in the fifo for its reader.
  int const gate = open(gatePath.c_str(), O_RDWR);
  ASSERT_NE(gate, -1);

  EXPECT_EQ(Launch(probe_.string()), 0);

  // The probe cannot end before it reads the byte written below, so a launcher that waited
  // for it would have returned only after the probe's alarm killed it.
  pid_t const pid = hostwin::ProcessStartCalls().back().pid;
  ASSERT_NE(pid, 0);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the started program has already ended";
  ASSERT_EQ(write(gate, "x", 1), 1);
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  close(gate);
  EXPECT_TRUE(fs::exists(record_));
}

TEST_F(HoistelTest, Launch_StartsWithAPrimaryDuplicateAndAnEmptyStartupRecord) {
  EXPECT_EQ(Launch(probe_.string()), 0);
  EXPECT_EQ(WaitForStartedProbe(), 0);

  ASSERT_EQ(hostwin::ProcessStartCalls().size(), 1u);
  hostwin::ProcessStartCall const& call = hostwin::ProcessStartCalls()[0];
  EXPECT_TRUE(call.tokenIsPrimary);
  EXPECT_EQ(call.tokenAccess, TOKEN_ALL_ACCESS);
  EXPECT_FALSE(call.commandLineGiven);
  EXPECT_FALSE(call.inheritHandles);
  EXPECT_EQ(call.creationFlags, 0u);
  EXPECT_FALSE(call.environmentGiven);
  EXPECT_FALSE(call.directoryGiven);
  STARTUPINFOA empty = {};
  empty.cb = sizeof(STARTUPINFOA);
  EXPECT_EQ(memcmp(&call.startup, &empty, sizeof empty), 0)
      << "startup record: cb " << call.startup.cb << ", flags " << call.startup.dwFlags << ", show "
      << call.startup.wShowWindow;
}

TEST_F(HoistelTest, Launch_StartsNothingAndLeavesNoHandle_WhenTheTokenIsRefused) {
  struct {
    const char* what;
    hostwin::TokenFault fault;
  } const cases[] = {
      {"own token cannot be opened", hostwin::TokenFault::OpenProcessToken},
      {"own token cannot be duplicated", hostwin::TokenFault::DuplicateTokenEx},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    hostwin::ResetProcesses();
    hostwin::SetModuleFileName((probeDir_ / "Hoistel.exe").string());
    hostwin::SetTokenFault(c.fault);

    EXPECT_EQ(Launch(probe_.string()), 0);

    ASSERT_EQ(hostwin::ProcessStartCalls().size(), 1u);
    EXPECT_FALSE(hostwin::ProcessStartCalls()[0].started);
    EXPECT_TRUE(NoChildProcess());
    EXPECT_EQ(hostwin::OpenProcessHandles(), 0u);
  }
}

}  // namespace
