// The stand-in's files where the settings watcher depends on Windows' rules: names without
// regard to case, share modes with delete access, delete-pending files, when last-write changes
// are reported, the directory handle's own share mode, and a folder that goes away.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostwin/control.h"
#include "hostwin/shell_control.h"

namespace {

std::vector<std::string> Entries() {
  std::vector<std::string> names;
  DIR* dir = opendir(".");
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  closedir(dir);
  return names;
}

struct Completion {
  DWORD error;
  DWORD bytes;
};
// Global because Routine is a plain callback with no access to the fixture. Cleared in SetUp, and
// again by tests that count completions per case.
std::vector<Completion> completions;

// Runs inside an alertable wait, that is, inside Wait(). It does not ask for the next change, so
// one Arm gives at most one entry here.
void CALLBACK Routine(DWORD error, DWORD bytes, LPOVERLAPPED) {
  completions.push_back({error, bytes});
}

class HostwinFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostwin::Reset();
    completions.clear();
    char pattern[] = "/tmp/hostwin-files-XXXXXX";
    // mkdtemp overwrites the X's in place, so the pattern has to be a writable array and holds the
    // real folder name afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    previous = std::filesystem::current_path();
    std::filesystem::current_path(directory);
  }
  void TearDown() override {
    hostwin::Reset();
    // Leaves the temporary folder before deleting it, so the next test starts from a directory
    // that exists.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(directory);
  }

  static HANDLE Open(const char* name, DWORD access, DWORD share,
                     DWORD disposition = OPEN_EXISTING) {
    return CreateFileA(name, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  // Runs the completion routines that are due, as the program's alertable wait does; a
  // millisecond later at most, when there are none.
  static void Wait() {
    // An event that does nothing, there only to give the INFINITE wait something to end on.
    hostwin::ScheduleIn(1, [] {});
    (void)MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_ALERTABLE);
  }
  // Shares everything, so the watch itself keeps no writer or rename out. Backup semantics are
  // what let CreateFileA open a folder, and the overlapped flag is what lets the request finish
  // through Routine. The caller closes the handle.
  HANDLE Watch() {
    HANDLE const dir = CreateFileA(
        ".", FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    EXPECT_NE(dir, INVALID_HANDLE_VALUE);
    Arm(dir);
    return dir;
  }
  // Buffer and request exist once per test, so call this again only after the previous request has
  // completed.
  void Arm(HANDLE dir) {
    EXPECT_TRUE(ReadDirectoryChangesW(dir, buffer, sizeof buffer, FALSE,
                                      FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME,
                                      nullptr, &request, Routine));
  }

  std::string directory;
  std::filesystem::path previous;
  // ReadDirectoryChangesW needs a DWORD-aligned buffer. It and the OVERLAPPED are members because
  // they must outlive the call until the request completes.
  alignas(4) BYTE buffer[1024];
  OVERLAPPED request{};
};

}  // namespace

TEST_F(HostwinFilesTest, Names_AreFoundWhateverTheirCase_AndKeepTheCaseTheyWereMadeIn) {
  HANDLE file = Open("palmdex.ini", GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  // 30 is the exact length: 11 bytes for the section line and 19 for the value line, line ends
  // included.
  ASSERT_TRUE(WriteFile(file, "[Palmdex]\r\nLeftClickTime=250\r\n", 30, &written, nullptr));
  // The file was opened with share mode 0, so the next open can succeed only after this close.
  CloseHandle(file);
  file = Open(".\\Palmdex.ini", GENERIC_READ, FILE_SHARE_READ);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  // The default of 300 differs from the stored 250, so a file that was not found would show.
  EXPECT_EQ(GetPrivateProfileIntA("Palmdex", "LeftClickTime", 300, ".\\PALMDEX.INI"), 250u);
  EXPECT_TRUE(WritePrivateProfileStringA("Palmdex", "LeftClickArea", "3", ".\\Palmdex.ini"));
  EXPECT_EQ(Entries(), std::vector<std::string>{"palmdex.ini"});
  // A rename onto the name in other letters replaces the file and takes the case given.
  std::ofstream("new.tmp") << "x";
  EXPECT_TRUE(MoveFileExA("new.tmp", "Palmdex.ini", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Entries(), std::vector<std::string>{"Palmdex.ini"});
}

TEST_F(HostwinFilesTest, RenameAndDelete_NeedEveryHandleToShareDelete_AndLeaveAFileDeletePending) {
  struct Case {
    const char* name;
    DWORD heldShare;  // of a read handle held on Palmdex.ini meanwhile
    bool allowed;
  };
  Case const cases[] = {
      {"held sharing reading only", FILE_SHARE_READ, false},
      {"held sharing delete too", FILE_SHARE_READ | FILE_SHARE_DELETE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream("Palmdex.ini") << "old";
    std::ofstream("Palmdex.ini.tmp") << "new";
    HANDLE const held = Open("Palmdex.ini", GENERIC_READ, c.heldShare);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(MoveFileExA("Palmdex.ini.tmp", "Palmdex.ini", MOVEFILE_REPLACE_EXISTING), c.allowed);
    if (!c.allowed) {
      EXPECT_EQ(GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
      // Succeeds only if the refused rename left its source where it was.
      EXPECT_TRUE(DeleteFileA("Palmdex.ini.tmp"));
    }
    CloseHandle(held);
  }
  // Deleted while a handle sharing delete is open: the name stays, nobody may open it, and it
  // goes with the last handle.
  std::ofstream("Palmdex.ini") << "x";
  HANDLE const held = Open("Palmdex.ini", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
  EXPECT_TRUE(DeleteFileA("Palmdex.ini"));
  EXPECT_EQ(Entries(), std::vector<std::string>{"Palmdex.ini"});
  // This open shares all that the held handle needs, so the refusal comes from the pending delete:
  // access denied, not a sharing violation.
  EXPECT_EQ(Open("Palmdex.ini", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
  CloseHandle(held);
  EXPECT_TRUE(Entries().empty());
}

TEST_F(HostwinFilesTest, LastWrite_IsReportedAtEachWrite_OrAtFlushAndClose) {
  struct Case {
    const char* name;
    hostwin::LastWriteReports reports;
    // Running totals. At each write: the write gives 1, the flush adds nothing, the second write
    // makes 2. At flush or close: the write gives 0, the flush 1, the close 2.
    size_t afterWrite, afterFlush, afterClose;  // completions so far
  };
  Case const cases[] = {
      {"at each write (Wine)", hostwin::LastWriteReports::AtEachWrite, 1, 1, 2},
      {"at flush and close (Windows)", hostwin::LastWriteReports::AtFlushOrClose, 0, 1, 2},
  };
  std::ofstream("Palmdex.ini") << "x";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hostwin::Reset();
    completions.clear();
    hostwin::SetLastWriteReports(c.reports);
    HANDLE const file = Open("Palmdex.ini", GENERIC_WRITE, FILE_SHARE_READ);
    HANDLE const dir = Watch();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "yy", 2, &written, nullptr));
    Wait();
    EXPECT_EQ(completions.size(), c.afterWrite);
    // The write used up the request, so a new one is needed to see what follows.
    if (completions.size() == 1) Arm(dir);
    ASSERT_TRUE(FlushFileBuffers(file));
    Wait();
    EXPECT_EQ(completions.size(), c.afterFlush);
    // Only when the flush was what completed the request. If the write had done so, the request
    // armed after it is still pending and must not be issued twice.
    if (completions.size() == 1 && c.afterWrite == 0) Arm(dir);
    ASSERT_TRUE(WriteFile(file, "z", 1, &written, nullptr));
    CloseHandle(file);
    Wait();
    EXPECT_EQ(completions.size(), c.afterClose);
    CloseHandle(dir);
  }
}

TEST_F(HostwinFilesTest, DirectoryHandle_KeepsOutWritersAndRenames_ThatItsShareModeDoesNotAllow) {
  struct Case {
    const char* name;
    DWORD share;
    bool othersMayWrite;
  };
  Case const cases[] = {
      {"sharing reading and delete", FILE_SHARE_READ | FILE_SHARE_DELETE, false},
      {"sharing everything", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE const dir = CreateFileA(".", FILE_LIST_DIRECTORY, c.share, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(dir, INVALID_HANDLE_VALUE);
    // Tries a write open of the folder that shares everything itself, so only the share mode of
    // the first handle can refuse it.
    HANDLE const other =
        CreateFileA(".", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_EQ(other != INVALID_HANDLE_VALUE, c.othersMayWrite);
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    // A rename enters its name through a write open of the folder.
    std::ofstream("new.tmp") << "x";
    EXPECT_EQ(MoveFileExA("new.tmp", "Palmdex.ini", MOVEFILE_REPLACE_EXISTING) != FALSE,
              c.othersMayWrite);
    // Which of the two names exists depends on whether the rename went through; removing a missing
    // file is no error here.
    std::filesystem::remove("new.tmp");
    std::filesystem::remove("Palmdex.ini");
    CloseHandle(dir);
  }
}

TEST_F(HostwinFilesTest, UnreachableFolder_FailsTheRequest_TheWatchAndEveryOpen_UntilItIsBack) {
  std::ofstream("Palmdex.ini") << "[Palmdex]\r\nLeftClickTime=250\r\n";
  HANDLE const dir = Watch();
  hostwin::SetFolderUnreachable(true);
  // The request already pending ends with an error through Routine, whereas the new one below
  // fails at the call.
  Wait();
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_EQ(completions[0].error, DWORD{ERROR_NETNAME_DELETED});
  EXPECT_FALSE(ReadDirectoryChangesW(dir, buffer, sizeof buffer, FALSE,
                                     FILE_NOTIFY_CHANGE_LAST_WRITE, nullptr, &request, Routine));
  EXPECT_EQ(Open("Palmdex.ini", GENERIC_READ, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_BAD_NETPATH});
  // An unreachable file reads as the default, 300; the 250 further down shows the contents were
  // untouched.
  EXPECT_EQ(GetPrivateProfileIntA("Palmdex", "LeftClickTime", 300, ".\\Palmdex.ini"), 300u);
  hostwin::SetFolderUnreachable(false);
  EXPECT_EQ(GetPrivateProfileIntA("Palmdex", "LeftClickTime", 300, ".\\Palmdex.ini"), 250u);
  CloseHandle(dir);
}
