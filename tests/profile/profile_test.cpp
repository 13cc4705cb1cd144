// The ini-file functions of the host stand-in: the case table that tools/profilecheck also
// runs under Wine, held here to Windows' answers, and what the table cannot say (paths, the
// current directory, failing writes, rewriting in place).
#include "profile_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>

namespace fs = std::filesystem;
using namespace profilecheck;

namespace {

const char kFile[] = ".\\Palmdex.ini";
const char kHostFile[] = "Palmdex.ini";
// Fills output buffers before a call, so that a terminator the call failed to write shows up as
// 0xcc instead of passing for a zero.
const char kSentinel = static_cast<char>(0xcc);

// Each test runs in a fresh directory of its own, which is the current directory meanwhile.
class ProfileTest : public ::testing::Test {
 protected:
  // home_ is saved before anything can fail, because gtest runs TearDown even after a fatal
  // failure here, and TearDown goes back to it.
  void SetUp() override {
    home_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "profile_test.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs the writable buffer of a string and not a
    // literal.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
  }

  // The current directory belongs to the whole process, so it is put back for the next test, and
  // before the directory it points to is removed. The error code keeps a failed cleanup from
  // throwing.
  void TearDown() override {
    fs::current_path(home_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Binary mode keeps \r\n as given. The temporary stream closes at the end of the statement, so
  // the bytes are in the file before the next call reads it.
  static void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // A file that cannot be opened gives nullopt, which differs from the empty string of an empty
  // file; a comparison with expected text therefore fails for a missing file.
  static std::optional<std::string> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path home_;
  fs::path dir_;
};

// ---- the case table -------------------------------------------------------------------

class ProfileTable : public ProfileTest, public ::testing::WithParamInterface<const Case*> {};

// RunCase makes all the calls of a case first, and only then are the outcomes compared, each at
// the index of its call. The file is judged once, by its state after the last call.
TEST_P(ProfileTable, AnswersAndLeavesFileAsWindows) {
  const Case& c = *GetParam();
  CaseResult const result = RunCase(c);

  for (size_t i = 0; i < c.calls.size(); ++i) {
    const Call& call = c.calls[i];
    const Outcome& got = result.calls[i];
    SCOPED_TRACE(::testing::Message() << "call " << i << ": " << Describe(call, got));
    EXPECT_EQ(got.returned, call.returns);
    // Only these two kinds fill a caller's buffer, so for the others the returned value is all
    // there is to compare.
    if (call.kind == CallKind::ReadString || call.kind == CallKind::ReadSection) {
      EXPECT_EQ(got.out, call.out);
      EXPECT_FALSE(Overran(call, got)) << "bytes written past the buffer";
    }
  }

  EXPECT_EQ(result.after, c.after);
  // Checked apart from the content, since a rewrite with the same bytes would not show in
  // result.after.
  EXPECT_EQ(result.written, c.written) << "whether the file was rewritten";
}

// The pointers become test parameters and are used when the tests run, long after this returns.
// Cases() must therefore hand out storage that lasts for the whole run, not a temporary.
std::vector<const Case*> AllCases() {
  std::vector<const Case*> all;
  for (const Case& c : Cases()) all.push_back(&c);
  return all;
}

}  // namespace

namespace profilecheck {
// Failures name the case rather than print its address.
void PrintTo(const Case* c, std::ostream* os) { *os << c->name; }
}  // namespace profilecheck

namespace {

INSTANTIATE_TEST_SUITE_P(Cases, ProfileTable, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<const Case*>& info) {
                           // gtest builds the test's name from this, so a case name must be unique
                           // and consist of letters, digits and underscores; spaces or hyphens are
                           // refused.
                           return std::string(info.param->name);
                         });

// ---- paths and the current directory ---------------------------------------------------

TEST_F(ProfileTest, EachCall_UsesFileOfCurrentDirectory_WhenDirectoryChangesBetweenCalls) {
  fs::create_directory("a");
  fs::create_directory("b");
  WriteBytes("a/Palmdex.ini", "[Palmdex]\r\nLeftClickTime=111\r\n");
  WriteBytes("b/Palmdex.ini", "[Palmdex]\r\nLeftClickTime=222\r\n");

  // The same relative path is used throughout, and only the directory changes. A path resolved
  // once, or values cached by file name, would give 111 again in b.
  fs::current_path(dir_ / "a");
  EXPECT_EQ(GetPrivateProfileIntA("Palmdex", "LeftClickTime", 300, kFile), 111u);
  fs::current_path(dir_ / "b");
  EXPECT_EQ(GetPrivateProfileIntA("Palmdex", "LeftClickTime", 300, kFile), 222u);
  EXPECT_TRUE(WritePrivateProfileStringA("Palmdex", "LeftClickTime", "333", kFile));

  // Read through the absolute dir_, because the current directory is b by now. The unchanged 111
  // shows that the write went to b alone.
  EXPECT_EQ(ReadBytes(dir_ / "a/Palmdex.ini"), "[Palmdex]\r\nLeftClickTime=111\r\n");
  EXPECT_EQ(ReadBytes(dir_ / "b/Palmdex.ini"), "[Palmdex]\r\nLeftClickTime=333\r\n");
}

TEST_F(ProfileTest, Backslashes_SeparateDirectories_WhenFileIsInSubdirectory) {
  fs::create_directory("conf");

  // On the host a backslash is an ordinary character in a file name, so without translation this
  // would create one oddly named file in the current directory. Reading conf/p.ini back shows that
  // it landed in the subdirectory.
  EXPECT_TRUE(WritePrivateProfileStringA("Palmdex", "LeftClickTime", "250", ".\\conf\\p.ini"));

  EXPECT_EQ(ReadBytes("conf/p.ini"), "[Palmdex]\r\nLeftClickTime=250\r\n");
  EXPECT_EQ(GetPrivateProfileIntA("Palmdex", "LeftClickTime", 300, ".\\conf\\p.ini"), 250u);
}

TEST_F(ProfileTest, BareFileName_StopsTheRun_BecauseWindowsWouldUseItsOwnDirectory) {
  // EXPECT_DEATH runs the call in a child process and matches the text against what it prints to
  // stderr, so the test itself goes on to the second call.
  EXPECT_DEATH(GetPrivateProfileIntA("Palmdex", "LeftClickTime", 300, "Palmdex.ini"),
               "Windows directory");
  EXPECT_DEATH(WritePrivateProfileStringA("Palmdex", "LeftClickTime", "300", "Palmdex.ini"),
               "Windows directory");
}

// ---- failing writes ---------------------------------------------------------------------

TEST_F(ProfileTest, Write_FailsAndCreatesNothing_WhenDirectoryMissing) {
  EXPECT_FALSE(WritePrivateProfileStringA("Palmdex", "LeftClickTime", "300", ".\\gone\\p.ini"));

  EXPECT_FALSE(fs::exists("gone"));
  // Reading a file that does not exist is no error: the caller's default comes back.
  EXPECT_EQ(GetPrivateProfileIntA("Palmdex", "LeftClickTime", 300, ".\\gone\\p.ini"), 300u);
}

TEST_F(ProfileTest, Write_Fails_WhenFileCannotBeOpenedForWriting) {
  // A directory in the file's place cannot be opened for writing, even by root.
  fs::create_directory(kHostFile);

  EXPECT_FALSE(WritePrivateProfileStringA("Palmdex", "LeftClickTime", "300", kFile));
  EXPECT_TRUE(fs::is_directory(kHostFile));
}

// ---- how the file is rewritten ----------------------------------------------------------

TEST_F(ProfileTest, Write_RewritesSameFileToNewLength_WhenValueGrowsOrShrinks) {
  // A directory watcher must see a modification of this file, not a new file renamed over it.
  WriteBytes(kHostFile, "[Palmdex]\r\nLeftClickTime=250\r\nPointerSpeed=1.234567\r\n");
  struct stat before {};
  ASSERT_EQ(stat(kHostFile, &before), 0);

  // The first write lengthens the file by three digits, the second shortens it by seven
  // characters. If the file were not cut to its new length, the tail of the old text would remain
  // behind the last line.
  EXPECT_TRUE(WritePrivateProfileStringA("Palmdex", "LeftClickTime", "250000", kFile));
  EXPECT_TRUE(WritePrivateProfileStringA("Palmdex", "PointerSpeed", "2", kFile));

  struct stat after {};
  ASSERT_EQ(stat(kHostFile, &after), 0);
  // Writing into the file keeps its inode number, whereas a new file renamed over it would bring
  // its own.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadBytes(kHostFile), "[Palmdex]\r\nLeftClickTime=250000\r\nPointerSpeed=2\r\n");
}

// ---- Unicode files ------------------------------------------------------------------------

std::string Utf16Le(std::u16string_view text) {
  // Starts with the byte order mark FF FE and then writes each unit low byte first, so U+8A2D
  // becomes 2D 8A. Characters are appended singly because ASCII text has a zero as every second
  // byte, which would end a C string. Surrogate pairs pass through as two units.
  std::string out = "\xFF\xFE";
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

TEST_F(ProfileTest, Utf16LeFile_IsReadAsUnicode_AndWrittenBackInUtf16_EveryOtherUnitKept) {
  // A comment in Japanese, a character beyond the BMP, a value the code page cannot hold.
  std::u16string const text =
      u"; \u8a2d\u5b9a \U0001F600\r\n[Palmdex]\r\nLeftClickTime=250\r\nName=\u00e9t\u00e9\r\n";
  WriteBytes(kHostFile, Utf16Le(text));

  EXPECT_EQ(GetPrivateProfileIntA("Palmdex", "LeftClickTime", 300, kFile), 250u);
  char buffer[16];
  // The length leaves out the terminator. Each character the code page lacks is read as one
  // question mark, yet the file keeps the real letters when other keys are written.
  EXPECT_EQ(GetPrivateProfileStringA("Palmdex", "Name", "", buffer, sizeof buffer, kFile), 3u);
  EXPECT_STREQ(buffer, "?t?");

  EXPECT_TRUE(WritePrivateProfileStringA("Palmdex", "LeftClickTime", "260", kFile));
  EXPECT_TRUE(WritePrivateProfileStringA("Palmdex", "PointerSpeed", "2.000000", kFile));
  EXPECT_EQ(ReadBytes(kHostFile),
            Utf16Le(u"; \u8a2d\u5b9a \U0001F600\r\n[Palmdex]\r\nLeftClickTime=260\r\n"
                    u"Name=\u00e9t\u00e9\r\nPointerSpeed=2.000000\r\n"));
}

// ---- the section as written ---------------------------------------------------------------

TEST_F(ProfileTest, SectionList_GivesEachEntryAsWritten_QuotesKept_LinesWithoutEqualsSignAsTheyStand) {
  // Spaces around name and value go, and the comment line is left out, while quotes and the line
  // without an equals sign stay. The entry under [Other] shows that the list ends with its
  // section.
  WriteBytes(kHostFile, "[Palmdex]\r\n LeftClickTime = \"250\" \r\n; note\r\nNoValue\r\nA='x'\r\n"
                        "[Other]\r\nB=1\r\n");
  std::string buffer(64, kSentinel);
  DWORD const length = GetPrivateProfileSectionA("Palmdex", buffer.data(), 64, kFile);
  std::string const expected =
      std::string("LeftClickTime=\"250\"") + '\0' + "NoValue" + '\0' + "A='x'" + '\0';
  // The length counts the terminator of each entry, 20 + 8 + 6 = 34, but not the extra zero that
  // closes the list, hence length + 1 in the next check.
  EXPECT_EQ(length, expected.size());
  EXPECT_EQ(buffer.substr(0, length + 1), expected + '\0');

  std::string small(10, kSentinel);
  // When the list does not fit, it is cut to leave room for two zeros: with 10 bytes, eight
  // characters are stored and 8 is returned.
  EXPECT_EQ(GetPrivateProfileSectionA("Palmdex", small.data(), 10, kFile), 8u);
  EXPECT_EQ(small, std::string("LeftClic\0\0", 10));

  EXPECT_EQ(GetPrivateProfileSectionA("Missing", buffer.data(), 64, kFile), 0u);
  // The buffer still holds the first list, so the two zeros must have been written by this call.
  EXPECT_EQ(buffer.substr(0, 2), std::string("\0\0", 2));
}

// ---- another program holding the file -----------------------------------------------------

TEST_F(ProfileTest, FileHeldByAnotherProgram_ReadsAndWritesAsItsShareModeAllows) {
  WriteBytes(kHostFile, "[Palmdex]\r\nLeftClickTime=250\r\n");
  struct Case {
    const char* name;
    DWORD share;  // of the other program's open for writing
    UINT read;
    BOOL written;
  };
  // The share mode decides what others may do while the file is held. Without write sharing the
  // write is refused, and without any sharing the read cannot open the file either and falls back
  // to its default, 300.
  Case const cases[] = {
      {"shares reading and writing", FILE_SHARE_READ | FILE_SHARE_WRITE, 250, TRUE},
      {"shares reading only", FILE_SHARE_READ, 250, FALSE},
      {"shares nothing: reads as missing", 0, 300, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE const held = CreateFileA(kFile, GENERIC_WRITE, c.share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetPrivateProfileIntA("Palmdex", "LeftClickTime", 300, kFile), c.read);
    EXPECT_EQ(WritePrivateProfileStringA("Palmdex", "LeftClickArea", "3", kFile), c.written);
    // The probe the settings reload makes: refused whatever the holder shares.
    HANDLE const probe = CreateFileA(kFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    // The probe allows others only to read, which conflicts with the write access already held,
    // even in the row that shares everything.
    EXPECT_EQ(probe, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
    // Closed before the call below, which deletes the key by passing a null value. That way each
    // row starts from the same file, including after the row whose write succeeds.
    EXPECT_TRUE(CloseHandle(held));
    (void)WritePrivateProfileStringA("Palmdex", "LeftClickArea", nullptr, kFile);
  }
  // The same probe succeeds once all handles are closed, so the refusals in the loop came from the
  // holder, and the profile functions left no handle of their own open.
  HANDLE const probe = CreateFileA(kFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(probe, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(probe));
}

}  // namespace
