// Hoistel against the host stand-in, which starts real host processes: the probe program,
// installed as Palmdex.exe, records how it was started, so each test sees what the launcher
// actually began.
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
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "hostwin/control.h"
#include "hostwin/process.h"
#include "hostwin/shell_control.h"
#include "tests/launcher/images.h"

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
    // A folder with blanks, as under "Program Files".
    probeDir_ = root_ / "probe dir";
    probe_ = probeDir_ / "Palmdex.exe";
    fs::create_directory(probeDir_);
    // The system's folders, with the libraries every program imports.
    windowsDir_ = root_ / "Windows";
    systemDir_ = windowsDir_ / "System32";
    fs::create_directories(systemDir_);
    fs::create_directory(windowsDir_ / "System");
    for (const char* library : {"kernel32.dll", "msvcrt.dll", "user32.dll"}) {
      images::Write(systemDir_ / library, images::Build({}).bytes);
    }
    hostwin::SetSystemFolders(windowsDir_.string(), systemDir_.string());
    // Every image the launcher starts runs as the probe.
    hostwin::SetImageRunner(HOISTEL_PROBE);
    images::Write(probe_, images::Build({"KERNEL32.dll", "msvcrt.dll"}).bytes);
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
    hostwin::SetSystemFolders("/windows", "/windows/system32");
    hostwin::SetImageRunner("");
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

  // Whether a launch since the first `callsBefore` start calls started the probe, which it then
  // waits for.
  bool StartedProbe(size_t callsBefore) {
    auto const& calls = hostwin::ProcessStartCalls();
    bool const started = calls.size() > callsBefore && calls.back().started;
    if (started) {
      EXPECT_EQ(WaitForStartedProbe(), 0);
    }
    EXPECT_EQ(started, fs::exists(record_));
    return started;
  }

  // The debug lines of the last launch: none when it started the program, one saying why when
  // it did not.
  void ExpectOneReasonUnlessStarted(size_t linesBefore, bool started) {
    auto const& lines = hostwin::DebugLines();
    ASSERT_EQ(lines.size(), linesBefore + (started ? 0 : 1));
    if (!started) {
      std::string const& line = lines.back();
      EXPECT_EQ(line.rfind("Hoistel: ", 0), 0u) << line;
      EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    }
  }

  fs::path root_, probeDir_, probe_, workDir_, record_, savedCwd_, windowsDir_, systemDir_;
  std::string savedPath_;
};

struct LaunchCase {
  const char* what;
  std::string commandLine;
  bool starts;
};

// Only Palmdex.exe of the launcher's own folder starts, however its path is written, and always
// under the same whole path with exactly that path, quoted, as its command line: no text of the
// request reaches the program. The installed folder also holds the set-up program and the
// uninstaller, which must not get the launcher's UI access.
TEST_F(HoistelTest, Launch_StartsOnlyPalmdexOfItsOwnFolder_UnderItsWholePathAlone) {
  std::string const full = probe_.string();
  std::string const root = root_.string();
  std::string const folder = probeDir_.string();
  for (const char* program : {"UserSetup.exe", "Uninstall.exe", "other.exe", "Palmdex.exe.bak"}) {
    fs::copy_file(probe_, probeDir_ / program);
  }
  // Palmdex.exe outside the launcher's folder: beside it, and below it.
  for (fs::path other : {root_ / "other dir", probeDir_ / "sub"}) {
    fs::create_directory(other);
    fs::copy_file(probe_, other / "Palmdex.exe");
  }
  // The 8.3 names NTFS would give them.
  ASSERT_TRUE(hostwin::SetShortName(full, "PALMDE~1.EXE"));
  ASSERT_TRUE(hostwin::SetShortName(folder, "PROBED~1"));
  ASSERT_TRUE(hostwin::SetShortName((probeDir_ / "UserSetup.exe").string(), "USERSE~1.EXE"));
  LaunchCase const cases[] = {
      {"full path with blanks, no quotes", full, true},
      {"relative path, completed with the current directory", "../probe dir/Palmdex.exe", true},
      {".. segments that end in the launcher's folder", root + "/work/../probe dir/Palmdex.exe",
       true},
      {"a switch-like segment undone by ..", folder + "/start/../Palmdex.exe", true},
      {"the other separator", root + "\\probe dir\\Palmdex.exe", true},
      {"folder and name in another case", root + "/PROBE DIR/PALMDEX.EXE", true},
      {"8.3 short name of the program", folder + "/PALMDE~1.EXE", true},
      {"8.3 short name of the folder", root + "/probed~1/Palmdex.exe", true},
      {"the set-up program beside it", folder + "/UserSetup.exe", false},
      {"the uninstaller beside it", folder + "/Uninstall.exe", false},
      {"another program beside it", folder + "/other.exe", false},
      {"a name that only begins with Palmdex.exe", folder + "/Palmdex.exe.bak", false},
      {"the set-up program behind a switch-like segment", folder + "/start/../UserSetup.exe",
       false},
      {"the same with the other separator", root + "\\probe dir\\start\\..\\UserSetup.exe", false},
      {"8.3 short name of the set-up program", folder + "/USERSE~1.EXE", false},
      {"program in another folder", root + "/other dir/Palmdex.exe", false},
      {"relative path into another folder", "../other dir/Palmdex.exe", false},
      {".. segments that leave the launcher's folder", full + "/../../other dir/Palmdex.exe", false},
      {"program in a folder below the launcher's", folder + "/sub/Palmdex.exe", false},
      {"full path in quotes", "\"" + full + "\"", false},
      {"full path followed by an argument", full + " --tray", false},
      {"empty command line", "", false},
      {"name found only on the search path", "Palmdex.exe", false},
      {"name without its extension", folder + "/Palmdex", false},
      {"folder instead of a program", folder, false},
  };
  setenv("PATH", (folder + ":" + savedPath_).c_str(), 1);

  for (LaunchCase const& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(record_);
    size_t const callsBefore = hostwin::ProcessStartCalls().size();
    size_t const linesBefore = hostwin::DebugLines().size();

    EXPECT_EQ(Launch(c.commandLine), 0);

    EXPECT_EQ(hostwin::OpenProcessHandles(), 0u) << "token or process handle left open";
    ExpectOneReasonUnlessStarted(linesBefore, c.starts);
    if (c.starts) {
      ASSERT_EQ(hostwin::ProcessStartCalls().size(), callsBefore + 1);
      hostwin::ProcessStartCall const& call = hostwin::ProcessStartCalls().back();
      EXPECT_EQ(call.application, full);
      EXPECT_TRUE(call.commandLineGiven);
      EXPECT_EQ(call.commandLine, "\"" + full + "\"");
      EXPECT_EQ(WaitForStartedProbe(), 0);
      auto record = ReadRecord(record_);
      EXPECT_EQ(record["argc"], "1");
      EXPECT_EQ(record["argv0"], "\"" + full + "\"");
    } else {
      EXPECT_EQ(hostwin::ProcessStartCalls().size(), callsBefore) << "a start was tried";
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
  EXPECT_TRUE(call.commandLineGiven);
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

// Where the loader would find each library the program imports at load time decides whether
// the program may start: a copy the user put in the working folder (the settings folder) or
// on PATH would otherwise run with the launcher's UI access. A library the launcher cannot
// open where the loader would take it from (another program holds it locked) is never
// stood in for by a copy further along the search.
TEST_F(HoistelTest, Launch_StartsOnlyWhenEveryLibraryComesFromTheProgramsFolderOrTheSystem) {
  fs::path const pathDir = root_ / "path dir";
  fs::create_directory(pathDir);
  setenv("PATH", (pathDir.string() + ":" + savedPath_).c_str(), 1);
  enum class Where { ProgramFolder, System, System16, Windows, Work, Path };
  struct Library {
    std::string name;
    Where where;
    std::vector<std::string> imports;  // of the library itself
    bool locked = false;               // held open by another program, sharing nothing
  };
  struct {
    const char* what;
    std::vector<std::string> imports;  // of the program
    std::vector<Library> libraries;    // beside the system's own
    bool starts;
  } const cases[] = {
      {"system libraries only", {"KERNEL32.dll", "msvcrt.dll"}, {}, true},
      {"system library named in another case", {"KERNEL32.DLL", "USER32.dll"}, {}, true},
      {"driver library beside the program",
       {"XTouch32EX.dll", "KERNEL32.dll"},
       {{"XTouch32EX.dll", Where::ProgramFolder, {"KERNEL32.dll"}}},
       true},
      {"driver library in the system folder",
       {"XTouch32EX.dll"},
       {{"XTouch32EX.dll", Where::System, {}}},
       true},
      {"driver library in the 16-bit system folder",
       {"XTouch32EX.dll"},
       {{"XTouch32EX.dll", Where::System16, {}}},
       true},
      {"driver library in the Windows folder",
       {"XTouch32EX.dll"},
       {{"XTouch32EX.dll", Where::Windows, {}}},
       true},
      {"API-set name, found nowhere on disk", {"api-ms-win-crt-runtime-l1-1-0.dll"}, {}, true},
      {"libraries beside the program that import each other",
       {"Strokewatch.dll", "XTouch32EX.dll"},
       {{"Strokewatch.dll", Where::ProgramFolder, {"XTouch32EX.dll", "KERNEL32.dll"}},
        {"XTouch32EX.dll", Where::ProgramFolder, {"Strokewatch.dll"}}},
       true},
      {"driver library only in the working folder",
       {"KERNEL32.dll", "XTouch32EX.dll"},
       {{"XTouch32EX.dll", Where::Work, {}}},
       false},
      {"driver library only on PATH",
       {"XTouch32EX.dll", "KERNEL32.dll"},
       {{"XTouch32EX.dll", Where::Path, {}}},
       false},
      {"driver library nowhere", {"XTouch32EX.dll"}, {}, false},
      {"library beside the program imports one only in the working folder",
       {"Strokewatch.dll"},
       {{"Strokewatch.dll", Where::ProgramFolder, {"KERNEL32.dll", "helper.dll"}},
        {"helper.dll", Where::Work, {}}},
       false},
      {"library named by a relative path",
       {"..\\work\\XTouch32EX.dll"},
       {{"XTouch32EX.dll", Where::Work, {}}},
       false},
      {"library named by a full path",
       {(workDir_ / "XTouch32EX.dll").string()},
       {{"XTouch32EX.dll", Where::Work, {}}},
       false},
      {"driver library beside the program locked, a copy in the system folder",
       {"XTouch32EX.dll"},
       {{"XTouch32EX.dll", Where::ProgramFolder, {}, true}, {"XTouch32EX.dll", Where::System, {}}},
       false},
      {"driver library in the system folder locked, a copy in the Windows folder",
       {"XTouch32EX.dll"},
       {{"XTouch32EX.dll", Where::System, {}, true}, {"XTouch32EX.dll", Where::Windows, {}}},
       false},
  };

  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path const program = probe_;
    images::Write(program, images::Build(c.imports).bytes);
    std::vector<fs::path> placed;
    std::vector<HANDLE> locks;
    for (Library const& library : c.libraries) {
      fs::path const folder = library.where == Where::ProgramFolder ? probeDir_
                              : library.where == Where::System      ? systemDir_
                              : library.where == Where::System16    ? windowsDir_ / "System"
                              : library.where == Where::Windows     ? windowsDir_
                              : library.where == Where::Work        ? workDir_
                                                                    : pathDir;
      placed.push_back(folder / library.name);
      images::Write(placed.back(), images::Build(library.imports).bytes);
      if (library.locked) {
        locks.push_back(CreateFileA(placed.back().c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
        ASSERT_NE(locks.back(), INVALID_HANDLE_VALUE);
      }
    }
    fs::remove(record_);
    size_t const callsBefore = hostwin::ProcessStartCalls().size();
    size_t const linesBefore = hostwin::DebugLines().size();

    EXPECT_EQ(Launch(program.string()), 0);

    EXPECT_EQ(StartedProbe(callsBefore), c.starts);
    ExpectOneReasonUnlessStarted(linesBefore, c.starts);
    EXPECT_EQ(hostwin::OpenProcessHandles(), 0u);
    EXPECT_EQ(hostwin::OpenFileHandles(), static_cast<int>(locks.size())) << "an image left open";
    for (HANDLE lock : locks) {
      CloseHandle(lock);
    }
    for (fs::path const& file : placed) {
      fs::remove(file);
    }
  }
}

// The images are files anyone may have made: whatever their content, the launcher reads
// within them, starts nothing for one it cannot read through, and still ends with 0.
TEST_F(HoistelTest, Launch_StartsNothing_WhenAnImportTableCannotBeReadThrough) {
  using images::Put16;
  using images::Put32;
  struct {
    const char* what;
    std::function<void(images::Image&)> breakIt;
  } const cases[] = {
      {"sound, as a control", [](images::Image&) {}},
      {"not an image",
       [](images::Image& i) {
         i.bytes.assign({'t', 'e', 'x', 't'});
       }},
      {"cut inside the section table",
       [](images::Image& i) { i.bytes.resize(i.sectionTable + 20); }},
      {"PE header beyond the end", [](images::Image& i) { Put32(i.bytes, 0x3C, 0x7FFFFFF0); }},
      {"PE header offset near 4 GiB", [](images::Image& i) { Put32(i.bytes, 0x3C, 0xFFFFFFF0); }},
      {"unknown optional header",
       [](images::Image& i) { Put16(i.bytes, images::kOptionalHeader, 0x107); }},
      {"no sections", [](images::Image& i) { Put16(i.bytes, images::kPeHeader + 6, 0); }},
      {"65535 sections", [](images::Image& i) { Put16(i.bytes, images::kPeHeader + 6, 0xFFFF); }},
      {"import table outside every section",
       [](images::Image& i) { Put32(i.bytes, i.importField, 0x9000); }},
      {"import table at the top of the address space",
       [](images::Image& i) { Put32(i.bytes, i.importField, 0xFFFFFFFC); }},
      {"section data beyond the end of the file",
       [](images::Image& i) { Put32(i.bytes, i.sectionTable + 20, 0xFFFFFF00); }},
      {"library name outside every section",
       [](images::Image& i) { Put32(i.bytes, i.descriptors + 12, 0x8000); }},
      {"library name without its end inside the section",
       [](images::Image& i) {
         // The last byte of the section, made a letter; the empty entry still ends the table.
         uint32_t const last = static_cast<uint32_t>(i.bytes.size()) - 1;
         i.bytes[last] = 'x';
         Put32(i.bytes, i.descriptors + 12, images::kSectionAddress + last - images::kSectionRaw);
       }},
      {"library name longer than any file name",
       [](images::Image& i) { i = images::Build({std::string(300, 'x') + ".dll"}); }},
      {"import table without its empty last entry",
       [](images::Image& i) {
         i.bytes.resize(i.bytes.size() - 20);
         images::EndSectionWithFile(i);
       }},
      {"more libraries than any program imports",
       [](images::Image& i) { i = images::Build(std::vector<std::string>(300, "KERNEL32.dll")); }},
  };

  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path const program = probe_;
    images::Image image = images::Build({"KERNEL32.dll", "msvcrt.dll"});
    c.breakIt(image);
    images::Write(program, image.bytes);
    fs::remove(record_);
    size_t const callsBefore = hostwin::ProcessStartCalls().size();

    EXPECT_EQ(Launch(program.string()), 0);

    bool const control = std::string(c.what) == "sound, as a control";
    EXPECT_EQ(StartedProbe(callsBefore), control);
    EXPECT_EQ(hostwin::OpenFileHandles(), 0) << "an image left open";
  }
}

TEST_F(HoistelTest, Launch_ReadsA64BitImageAsWell) {
  fs::path const program = probe_;
  for (bool planted : {false, true}) {
    SCOPED_TRACE(planted ? "driver library only in the working folder" : "system libraries only");
    images::Write(program,
                  images::Build({"KERNEL32.dll", planted ? "XTouch32EX.dll" : "msvcrt.dll"},
                                /*wide=*/true)
                      .bytes);
    images::Write(workDir_ / "XTouch32EX.dll", images::Build({}, true).bytes);
    fs::remove(record_);
    size_t const callsBefore = hostwin::ProcessStartCalls().size();

    EXPECT_EQ(Launch(program.string()), 0);

    EXPECT_EQ(StartedProbe(callsBefore), !planted);
  }
}

}  // namespace
