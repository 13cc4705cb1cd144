// Saving the settings file while Palmdex runs.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/modes.h"
#include "shell/settings.h"
#include "hostwin/strokewatch_host.h"
#include "support/app.h"

using testsupport::AppTest;

namespace {

class WatchTest : public AppTest {
 public:
  // The file a load at start leaves, with this LeftClickTime.
  static std::string kDefaultText(const std::string& leftClickTime) {
    return "[Palmdex]\r\nLeftClickTime=" + leftClickTime +
           "\r\nLeftClickArea=3\r\nRightClickTime=1000\r\n"
           "RightClickArea=8\r\nVerticalScrollArea=80\r\nHorizontalScrollArea=0\r\n"
           "PointerSpeed=1.200000\r\nPointerAcceleration=0.000000\r\nScrollSpeed=3.000000\r\n"
           "ScrollAcceleration=5.000000\r\nHookKeyCode=162\r\nHookKeyAction=2\r\n"
           "HookKeyTime=500\r\n";
  }

  // The editors below script the world from outside the fixture.
  using AppTest::At;
  using AppTest::WriteFile;

 protected:
  // Balloons shown so far.
  int Balloons() {
    int count = 0;
    for (const hostwin::TrayCall& call : hostwin::TrayCalls())
      if (call.message == NIM_MODIFY && (call.data.uFlags & NIF_INFO)) ++count;
    return count;
  }

 public:
  void SetKey(const std::string& key, const std::string& value) {
    std::string text = ReadFile("Palmdex.ini");
    size_t const at = text.find(key + "=");
    size_t const end = text.find("\r\n", at);
    WriteFile("Palmdex.ini", text.replace(at, end - at, key + "=" + value));
  }
};

}  // namespace

TEST_F(WatchTest, SavingTheFile_ShowsOneBalloonAndReloads_BeforeTheNextSample) {
  At(10, [&] { SetKey("PointerSpeed", "2.000000"); });
  At(20, [&] {
    EXPECT_EQ(Settings.PointerSpeed, 2.0);
    EXPECT_EQ(Balloons(), 1);
    const NOTIFYICONDATAA& balloon = hostwin::TrayCalls().back().data;
    EXPECT_STREQ(balloon.szInfoTitle, "Palmdex");
    EXPECT_STREQ(balloon.szInfo,
                 "\x90\xdd\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x8d\x58\x90\x56"
                 "\x82\xb3\x82\xea\x82\xdc\x82\xb5\x82\xbd");
    EXPECT_EQ(balloon.uTimeout, 20u);
    EXPECT_EQ(balloon.dwInfoFlags, DWORD{NIIF_INFO});
    hostwin::xtouch::PostSampleAt(1, 0.5, 0.5);
    hostwin::xtouch::PostSampleAt(1, 0.5 + 10.0 / 1920, 0.5);
  });
  At(30, [&] {
    EXPECT_EVENTS({"move(20,0)"});
    hostwin::xtouch::PostSample(0, 0);
  });
  At(5000, [&] { Close(); });
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_EQ(Balloons(), 1);  // the reload wrote nothing, so nothing followed
}

// The write-back's own change comes back as a record; the bytes are the ones it left.
TEST_F(WatchTest, SaveThatTheWriteBackCompletes_ShowsOneBalloon_AndIsCompletedOnceQuiet) {
  At(10, [&] { SetKey("ScrollSpeed", "4"); });
  At(20, [&] {
    EXPECT_EQ(Settings.ScrollSpeed, 4.0);
    EXPECT_NE(ReadFile("Palmdex.ini").find("ScrollSpeed=4\r\n"), std::string::npos);
  });
  At(5000, [&] {
    EXPECT_EQ(Balloons(), 1);
    EXPECT_NE(ReadFile("Palmdex.ini").find("ScrollSpeed=4.000000\r\n"), std::string::npos);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

// A name of 200 characters is a record of over 400 bytes.
TEST_F(WatchTest, ChangesToOtherNames_ReloadNothing_HoweverLongTheirNames) {
  At(10, [&] {
    WriteFile("Palmdex.ini.bak", "x");
    WriteFile(std::string(200, 'n') + ".txt", "x");
    mkdir("sub", 0755);
    WriteFile("sub/Palmdex.ini", "x");
  });
  At(2000, [&] { WriteFile(std::string(200, 'n') + ".txt", "xy"); });
  At(5000, [&] {
    EXPECT_EQ(Balloons(), 0);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

TEST_F(WatchTest, NewHookKeyCode_ReplacesTheGesture_WithoutARestart) {
  At(10, [&] { SetKey("HookKeyCode", "163"); });
  At(20, [&] {
    const auto& calls = StrokewatchHostCalls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[calls.size() - 2].kind, STROKEWATCH_HOOK_END);
    EXPECT_EQ(calls.back().kind, STROKEWATCH_HOOK_START);
    EXPECT_EQ(calls.back().keyCode, 163u);
    EXPECT_EQ(calls.back().message, 0x8002u);
    CtrlDoubleTap();  // the left Ctrl no longer toggles
  });
  At(30, [&] {
    EXPECT_EQ(Mode, MODE_TOUCHPAD);
    DWORD const now = hostwin::Tick();
    StrokewatchHostKey(163, true, now);
    StrokewatchHostKey(163, false, now + 50);
    StrokewatchHostKey(163, true, now + 100);
    StrokewatchHostKey(163, false, now + 150);
  });
  At(40, [&] {
    EXPECT_EQ(Mode, MODE_TOUCHPANEL);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

TEST_F(WatchTest, HotkeyFromTheFile_IsInForceFromTheStart) {
  WriteFile("Palmdex.ini", "[Palmdex]\r\nHookKeyCode=65\r\nHookKeyAction=1\r\nHookKeyTime=250\r\n");
  At(10, [&] {
    const StrokewatchHostCall& start = StrokewatchHostCalls().at(0);
    EXPECT_EQ(start.keyCode, 65u);
    EXPECT_EQ(start.action, 1u);
    EXPECT_EQ(start.time, 250u);
    EXPECT_EQ(Balloons(), 0);  // the load at start completed the file before the watch began
  });
  At(3000, [&] {
    EXPECT_EQ(Balloons(), 0);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

TEST_F(WatchTest, DirectoryThatCannotBeOpened_RunsWithoutReloads) {
  hostwin::SetDirectoryOpenFails(true);
  At(10, [&] { WriteFile("Palmdex.ini", "[Palmdex]\r\nLeftClickTime=1\r\n"); });
  At(3000, [&] {
    EXPECT_EQ(Settings.LeftClickTime, 300);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

TEST_F(WatchTest, RequestThatCannotBeIssued_ClosesTheWatchForGood) {
  hostwin::SetDirectoryWatchFails(true);
  At(10, [&] {
    EXPECT_EQ(hostwin::OpenDirectoryHandles(), 0);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

// What the user sees when the save shares the watch with changes to other files.
TEST_F(WatchTest, SaveAmongOtherChanges_IsLoaded_WhereverItsRecordLands) {
  struct Case {
    const char* name;
    std::function<void(WatchTest&)> changes;  // all at once, the save among them
  };
  std::string const longName = "a-rather-long-file-name-for-a-change-record-";
  std::vector<Case> const cases = {
      {"the save first, then two long names",
       [&](WatchTest& t) {
         t.SetKey("LeftClickTime", "250");
         t.WriteFile(longName + "1.txt", "x");
         t.WriteFile(longName + "2.txt", "x");
       }},
      // The first change completes the request; the next two wait for the next one, which
      // carries both records, another file's first.
      {"behind another file's change in one completion",
       [&](WatchTest& t) {
         t.WriteFile("a.txt", "x");
         t.WriteFile("b.txt", "x");
         t.SetKey("LeftClickTime", "250");
       }},
      // The two waiting records do not fit the 128 bytes: the system drops them both.
      {"in records that did not fit",
       [&](WatchTest& t) {
         t.WriteFile(longName + "1.txt", "x");
         t.WriteFile(longName + "2.txt", "x");
         t.SetKey("LeftClickTime", "250");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    At(10, [&] { c.changes(*this); });
    At(1000, [&] {
      EXPECT_EQ(Settings.LeftClickTime, 250);
      EXPECT_GE(Balloons(), 1);
      Close();
    });
    EXPECT_EQ(RunPalmdex(), 0);
  }
}

// The removal's record is lost with another file's, so the watch reports a possible save
// while the file is gone; an editor that removes the file before renaming its new text onto
// the name must not find a file of defaults in the way.
TEST_F(WatchTest, RemovedFile_IsNotWrittenAnew_EvenWhenItsRecordWasLost) {
  At(10, [&] { SetKey("LeftClickTime", "250"); });
  At(100, [&] {
    ASSERT_EQ(Settings.LeftClickTime, 250);
    WriteFile("a-rather-long-file-name-for-a-change-record-1.txt", "x");
    WriteFile("a-rather-long-file-name-for-a-change-record-2.txt", "x");
    std::remove("Palmdex.ini");
  });
  At(3000, [&] {
    EXPECT_EQ(Settings.LeftClickTime, 250);
    EXPECT_FALSE(std::ifstream("Palmdex.ini").good());
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

// The settings in force stay whenever the file cannot be read for a reason other than its
// absence; nothing is shown.
TEST_F(WatchTest, ErrorCompletionOrUnreadableFile_KeepsTheSettings_AndShowsNothing) {
  struct Case {
    const char* name;
    std::function<void()> fault;
  };
  std::vector<Case> const cases = {
      {"an error completion", [] { hostwin::FailDirectoryRequests(ERROR_ACCESS_DENIED); }},
      {"a file the program may not open",
       [] {
         hostwin::SetFileDenied("Palmdex.ini", true);
         hostwin::FailDirectoryRequests(ERROR_ACCESS_DENIED);
       }},
      {"a folder on a server gone away", [] { hostwin::SetFolderUnreachable(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    At(10, [&] { SetKey("LeftClickTime", "250"); });
    At(100, [&] {
      ASSERT_EQ(Settings.LeftClickTime, 250);
      c.fault();
    });
    At(3000, [&] {
      EXPECT_EQ(Settings.LeftClickTime, 250);
      EXPECT_EQ(Settings.PointerSpeed, 1.2);
      EXPECT_EQ(Balloons(), 1);
      Close();
    });
    EXPECT_EQ(RunPalmdex(), 0);
  }
}

// The watch's handle dies with the folder; once the folder is back the watch is opened again,
// asking less and less often, and a save made meanwhile is loaded.
TEST_F(WatchTest, LostFolder_WatchComesBack_WithABackOff_AndLoadsWhatWasSavedMeanwhile) {
  At(100, [&] { hostwin::SetFolderUnreachable(true); });
  At(200, [&] { EXPECT_EQ(hostwin::OpenDirectoryHandles(), 0); });
  long wakeups = 0;
  At(30000, [&] { wakeups = hostwin::WaitWakeups(); });
  At(60000, [&] {
    // Tries 1, 2, 4, 8, 16, 32 s apart: one of them in these 30 s, at most two wake-ups (the
    // timer's call, and the wait that follows).
    EXPECT_LE(hostwin::WaitWakeups() - wakeups, 2 * 2);
    hostwin::SetFolderUnreachable(false);
    SetKey("LeftClickTime", "250");
  });
  At(130000, [&] {
    EXPECT_EQ(hostwin::OpenDirectoryHandles(), 1);
    EXPECT_EQ(Settings.LeftClickTime, 250);
    SetKey("LeftClickTime", "260");
  });
  At(130100, [&] {
    EXPECT_EQ(Settings.LeftClickTime, 260);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

// An office program holds the document open for writing long after its save: the values are in
// force at once, the file is left alone while it is held, waiting costs about one wake-up a
// second after the first second, and the missing keys are added once it is closed.
TEST_F(WatchTest, SaveHeldOpenForWriting_IsInForceAtOnce_AndWrittenBackOnlyOnceClosed) {
  std::string const saved = "[Palmdex]\r\nLeftClickTime=250\r\nPointerSpeed=2.000000\r\n";
  for (auto reports : {hostwin::LastWriteReports::AtEachWrite,
                       hostwin::LastWriteReports::AtFlushOrClose}) {
    SCOPED_TRACE(reports == hostwin::LastWriteReports::AtEachWrite ? "at each write"
                                                                    : "at flush and close");
    TearDown();
    SetUp();
    hostwin::SetLastWriteReports(reports);
    auto file = std::make_shared<HANDLE>(INVALID_HANDLE_VALUE);
    At(10, [&, file] {
      *file = CreateFileA("Palmdex.ini", GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(*file, INVALID_HANDLE_VALUE);
      DWORD written = 0;
      EXPECT_TRUE(::WriteFile(*file, saved.data(), static_cast<DWORD>(saved.size()), &written,
                              nullptr));
      EXPECT_TRUE(FlushFileBuffers(*file));
    });
    long wakeups = 0;
    At(1010, [&] {
      EXPECT_EQ(Settings.LeftClickTime, 250);
      EXPECT_EQ(Settings.PointerSpeed, 2.0);
      EXPECT_EQ(ReadFile("Palmdex.ini"), saved);
    });
    At(3000, [&] { wakeups = hostwin::WaitWakeups(); });
    At(9000, [&] {
      // A check a second for 6 s, each the timer's call and the message it posts.
      EXPECT_LE(hostwin::WaitWakeups() - wakeups, 2 * 7);
      EXPECT_EQ(ReadFile("Palmdex.ini"), saved);
      EXPECT_EQ(Balloons(), 1);
    });
    At(9010, [file] { CloseHandle(*file); });
    At(12000, [&] {
      std::string const text = ReadFile("Palmdex.ini");
      EXPECT_EQ(text.substr(0, saved.size()), saved);
      EXPECT_NE(text.find("HookKeyTime=500\r\n"), std::string::npos);
      EXPECT_EQ(Balloons(), 1);
      Close();
    });
    EXPECT_EQ(RunPalmdex(), 0);
  }
}

// Every open of the file lets an editor rename its new text onto the name meanwhile.
TEST_F(WatchTest, RenameOntoTheFile_WhileTheProgramHoldsIt_Succeeds) {
  At(10, [&] { WriteFile("Palmdex.ini.tmp", kDefaultText("250")); });
  At(20, [&] {
    hostwin::WhileNextOpen("Palmdex.ini", [] {
      EXPECT_TRUE(MoveFileExA("Palmdex.ini.tmp", "Palmdex.ini", MOVEFILE_REPLACE_EXISTING))
          << GetLastError();
    });
    SetKey("PointerSpeed", "2.000000");
  });
  At(2000, [&] {
    EXPECT_FALSE(std::ifstream("Palmdex.ini.tmp").good());
    EXPECT_EQ(Settings.LeftClickTime, 250);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

// ---- saves as real editors make them -------------------------------------------------------

namespace {

std::string const kUserText =
    "; my touchpad\r\n[Palmdex]\r\nLeftClickTime=250\r\nLeftClickArea=3\r\n"
    "RightClickTime=1000\r\nRightClickArea=8\r\nVerticalScrollArea=80\r\n"
    "HorizontalScrollArea=0\r\nPointerSpeed=2.000000\r\nPointerAcceleration=0.000000\r\n"
    "ScrollSpeed=3.000000\r\nScrollAcceleration=5.000000\r\nHookKeyCode=162\r\n"
    "HookKeyAction=2\r\nHookKeyTime=500\r\nScrollGlide=0\r\nDragLockTime=0\r\nTouchMonitor=0\r\n";

// A user's text with two of the keys, and the file once a load has added the others in the
// program's form.
std::string const kShortText =
    "[Palmdex]\r\nLeftClickTime=250\r\nPointerSpeed=2.000000\r\n";
std::string const kShortTextCompleted =
    kShortText +
    "LeftClickArea=3\r\nRightClickTime=1000\r\nRightClickArea=8\r\nVerticalScrollArea=80\r\n"
    "HorizontalScrollArea=0\r\nPointerAcceleration=0.000000\r\nScrollSpeed=3.000000\r\n"
    "ScrollAcceleration=5.000000\r\nHookKeyCode=162\r\nHookKeyAction=2\r\nHookKeyTime=500\r\nScrollGlide=0\r\nDragLockTime=0\r\nTouchMonitor=0\r\n";

std::string Utf16WithMark(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// The user's text followed, inside the section, by over 5 KB of notes: lines without an
// equals sign, as e2e/editors.py writes them too.
std::string LongText() {
  std::string text = kUserText;
  for (int i = 0; i < 100; ++i)
    text += "note " + std::to_string(i) + ": the user's own words, kept beside the settings\r\n";
  return text;
}

// The bytes a row's editor saves, and the bytes the file holds once the save has settled.
struct Form {
  std::string saved;
  std::string after;
};

Form FormNamed(const std::string& name) {
  std::string const withoutComment = kUserText.substr(kUserText.find("[Palmdex]"));
  std::string quoted = kUserText;
  quoted.replace(quoted.find("2.000000"), 8, "\"2.000000\"");
  if (name == "full") return {kUserText, kUserText};
  if (name == "short") return {kShortText, kShortTextCompleted};
  if (name == "long") return {LongText(), LongText()};
  // The mark is text of the first line to Windows: harmless before a comment.
  if (name == "utf8-bom-comment") return {"\xEF\xBB\xBF" + kUserText, "\xEF\xBB\xBF" + kUserText};
  // Right before the header, the mark would hide it from Windows: it gives way to a line
  // holding a blank.
  if (name == "utf8-bom") return {"\xEF\xBB\xBF" + withoutComment, " \r\n" + withoutComment};
  if (name == "utf16-bom") return {Utf16WithMark(kUserText), Utf16WithMark(kUserText)};
  if (name == "utf16-bom-short")
    return {Utf16WithMark(kShortText), Utf16WithMark(kShortTextCompleted)};
  if (name == "quoted") return {quoted, kUserText};
  ADD_FAILURE() << "no text form " << name;
  return {};
}

struct EditorSave {
  std::string name;
  std::vector<std::string> how;  // the way, then its words
  std::string file;              // the name the editor writes
  std::string form;
  DWORD lasts;                   // ms
};

std::vector<EditorSave> ReadEditorSaves() {
  std::vector<EditorSave> rows;
  std::ifstream in(PALMDEX_EDITOR_SAVES);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream tabs(line);
    for (std::string field; std::getline(tabs, field, '\t');) fields.push_back(field);
    if (fields.size() != 6) {
      ADD_FAILURE() << "editor-saves row without six fields: " << line;
      continue;
    }
    EditorSave row{fields[0], {}, fields[2], fields[3], static_cast<DWORD>(std::stoul(fields[4]))};
    std::stringstream words(fields[1]);
    for (std::string word; words >> word;) row.how.push_back(word);
    rows.push_back(row);
  }
  if (rows.empty()) ADD_FAILURE() << "no rows in " << PALMDEX_EDITOR_SAVES;
  return rows;
}

// The editor: another program writing through the system, so its opens carry share modes.
HANDLE EditorOpen(const std::string& name, DWORD share, DWORD disposition = CREATE_ALWAYS) {
  return CreateFileA(name.c_str(), GENERIC_WRITE, share, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

void EditorWrite(HANDLE file, const std::string& text) {
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
  EXPECT_EQ(written, text.size());
}

void WriteTemporary(const std::string& name, const std::string& text) {
  HANDLE const file = EditorOpen(name, FILE_SHARE_READ);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EditorWrite(file, text);
  CloseHandle(file);
}

DWORD Word(const EditorSave& row, size_t i) {
  return i < row.how.size() ? static_cast<DWORD>(std::stoul(row.how[i])) : 0;
}

// Schedules the row's steps as e2e/editor.cpp makes them, the first at 10 ms.
void ScheduleSave(WatchTest& t, const EditorSave& row, const std::string& saved) {
  std::string const& way = row.how.at(0);
  std::string const target = row.file, temporary = row.file + ".tmp";
  if (way == "inplace") {
    int const chunks = static_cast<int>(Word(row, 1));
    DWORD const pause = Word(row, 2), hold = Word(row, 4);
    DWORD const share = row.how.at(3) == "rw" ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
    bool const flush = row.how.size() > 5 && row.how[5] == "flush";
    auto file = std::make_shared<HANDLE>(INVALID_HANDLE_VALUE);
    size_t const part = (saved.size() + chunks - 1) / chunks;
    for (int i = 0; i < chunks; ++i) {
      t.At(10 + i * pause, [=] {
        if (i == 0) *file = EditorOpen(target, share);
        ASSERT_NE(*file, INVALID_HANDLE_VALUE);
        EditorWrite(*file, saved.substr(i * part, part));
        if (i == chunks - 1 && flush) {
          EXPECT_TRUE(FlushFileBuffers(*file));
        }
      });
    }
    t.At(10 + (chunks - 1) * pause + hold, [=] { CloseHandle(*file); });
  } else if (way == "rename") {
    t.At(10, [=] {
      WriteTemporary(temporary, saved);
      EXPECT_TRUE(MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING));
    });
  } else if (way == "replace") {
    t.At(10, [=] {
      WriteTemporary(temporary, saved);
      EXPECT_TRUE(ReplaceFileA(target.c_str(), temporary.c_str(), (target + ".bak").c_str(), 0,
                               nullptr, nullptr));
    });
  } else if (way == "removefirst") {
    t.At(10, [=] {
      WriteTemporary(temporary, saved);
      EXPECT_TRUE(DeleteFileA(kSettingsFile));
    });
    t.At(10 + Word(row, 1), [=] {
      EXPECT_TRUE(MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING));
    });
  } else if (way == "lines") {
    DWORD const pause = Word(row, 1);
    DWORD at = 10;
    for (size_t from = 0, i = 0; from < saved.size(); ++i, at += pause) {
      size_t const end = saved.find('\n', from);
      std::string const line = saved.substr(from, end == std::string::npos ? end : end + 1 - from);
      from = end == std::string::npos ? saved.size() : end + 1;
      t.At(at, [=] {
        HANDLE const file = EditorOpen(target, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       i == 0 ? CREATE_ALWAYS : OPEN_ALWAYS);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        SetFilePointer(file, 0, nullptr, FILE_END);
        EditorWrite(file, line);
        CloseHandle(file);
      });
    }
  } else {
    ADD_FAILURE() << "no editor way " << way;
  }
}

struct EditorCase {
  EditorSave row;
  hostwin::LastWriteReports reports;
};

void PrintTo(const EditorCase& c, std::ostream* out) {
  *out << c.row.name
       << (c.reports == hostwin::LastWriteReports::AtEachWrite ? " (reports at each write)"
                                                                : " (reports at flush and close)");
}

std::vector<EditorCase> EditorCases() {
  std::vector<EditorCase> cases;
  for (const EditorSave& row : ReadEditorSaves())
    for (auto reports : {hostwin::LastWriteReports::AtEachWrite,
                         hostwin::LastWriteReports::AtFlushOrClose})
      cases.push_back({row, reports});
  return cases;
}

class EditorSaveTest : public WatchTest, public ::testing::WithParamInterface<EditorCase> {};

}  // namespace

TEST_P(EditorSaveTest, SettledSave_PutsTheUsersValuesInForce_KeepsTheirText_AndReloadsStop) {
  const EditorSave& row = GetParam().row;
  hostwin::SetLastWriteReports(GetParam().reports);
  Form const form = FormNamed(row.form);
  ScheduleSave(*this, row, form.saved);
  int balloons = 0;
  DWORD const settled = row.lasts + 4000;
  At(settled, [&] {
    EXPECT_EQ(Settings.LeftClickTime, 250);
    EXPECT_EQ(Settings.PointerSpeed, 2.0);
    EXPECT_EQ(ReadFile(row.file), form.after);
    EXPECT_EQ(hostwin::OpenFileHandles(), 0);
    balloons = Balloons();
    EXPECT_GE(balloons, 1);
  });
  At(settled + 3000, [&] {
    EXPECT_EQ(Balloons(), balloons);
    EXPECT_EQ(ReadFile(row.file), form.after);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Editors, EditorSaveTest, ::testing::ValuesIn(EditorCases()),
    [](const ::testing::TestParamInfo<EditorCase>& info) {
      std::string name;
      for (char c : info.param.row.name)
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
      return name + (info.param.reports == hostwin::LastWriteReports::AtEachWrite ? "_AtEachWrite"
                                                                                  : "_AtFlushOrClose");
    });

// Any program of the user's can grow the file without bound: past 64 KiB it is refused by its
// size, unread. The settings in force stay, nothing is written back, the user is told once,
// the pointer keeps working meanwhile, and a sane save afterwards is loaded as ever.
TEST_F(WatchTest, FileGrownPastTheLimit_IsRefusedUnread_SettingsKept_NothingWritten_TapsStillClick) {
  std::string const refusedText =
      "\x90\xdd\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x91\xe5\x82\xab\x82\xb7"
      "\x82\xac\x82\xe9\x82\xbd\x82\xdf\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xdc\x82\xb9"
      "\x82\xf1\x82\xc5\x82\xb5\x82\xbd";
  // Values a load would take, and a key short of the program's form that it would write back.
  std::string const head = "[Palmdex]\r\nLeftClickTime=1\r\nScrollSpeed=4\r\n";
  std::string const atTheLimit = head + "; " + std::string(64 * 1024 - head.size() - 4, 'x') + "\r\n";
  std::string const pastTheLimit = atTheLimit + "x";
  ASSERT_EQ(atTheLimit.size(), 64u * 1024);
  At(10, [&] { SetKey("LeftClickTime", "250"); });
  At(100, [&] {
    ASSERT_EQ(Settings.LeftClickTime, 250);
    WriteFile("Palmdex.ini", pastTheLimit);
  });
  At(110, [&] {
    EXPECT_EQ(Settings.LeftClickTime, 250);
    EXPECT_EQ(Balloons(), 2);
    EXPECT_EQ(std::string(hostwin::TrayCalls().back().data.szInfo), refusedText);
    hostwin::xtouch::PostSampleAt(1, 0.5, 0.5);
  });
  At(150, [&] { hostwin::xtouch::PostSample(0, 0); });
  At(300, [&] { EXPECT_EVENTS({"left-down+left-up"}); });
  At(400, [&] { WriteFile("Palmdex.ini", pastTheLimit + "y"); });  // touched again: no new word
  At(5000, [&] {
    EXPECT_EQ(ReadFile("Palmdex.ini"), pastTheLimit + "y");
    EXPECT_EQ(Settings.LeftClickTime, 250);
    EXPECT_EQ(Settings.ScrollSpeed, 3.0);
    EXPECT_EQ(Balloons(), 2);
    WriteFile("Palmdex.ini", atTheLimit);  // at the limit exactly: a settings file like any
  });
  At(5010, [&] {
    EXPECT_EQ(Settings.LeftClickTime, 1);
    EXPECT_EQ(Settings.ScrollSpeed, 4.0);
    EXPECT_EQ(Balloons(), 3);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

// Too large at start: the defaults are in force, nothing is written, and once the window is
// there the user is told.
TEST_F(WatchTest, FileTooLargeAtStart_KeepsTheDefaults_WritesNothing_AndSaysSo) {
  std::string const text = "[Palmdex]\r\nLeftClickTime=1\r\n;" + std::string(64 * 1024, 'x');
  WriteFile("Palmdex.ini", text);
  At(10, [&] {
    EXPECT_EQ(Settings.LeftClickTime, 300);
    EXPECT_EQ(Balloons(), 1);
    ASSERT_FALSE(hostwin::DebugLines().empty());
    EXPECT_NE(hostwin::DebugLines().back().find("larger than 64 KB"), std::string::npos);
  });
  At(3000, [&] { Close(); });
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_EQ(ReadFile("Palmdex.ini"), text);
}

// A settings folder on a slow share: every file call takes seconds. The file work waits for
// it; the pointer and the hotkey never do, and the save is in force once it has been read.
TEST_F(WatchTest, SlowFolder_StallsNeitherTapsNorTheHotkey_AndTheSaveStillLoads) {
  At(10, [&] {
    hostwin::SetFileCallTime(3000);
    SetKey("LeftClickTime", "250");
  });
  At(100, [&] { hostwin::xtouch::PostSampleAt(1, 0.5, 0.5); });
  At(150, [&] { hostwin::xtouch::PostSample(0, 0); });
  At(300, [&] {
    EXPECT_EVENTS({"left-down+left-up"});
    CtrlDoubleTap();
  });
  At(600, [&] {
    EXPECT_EQ(Mode, MODE_TOUCHPANEL);
    EXPECT_EQ(hostwin::UnresponsiveFrom(10), 0u);
  });
  // Dozens of file calls of 3 s each: a load reads, and writes back, key by key.
  At(240000, [&] {
    EXPECT_EQ(Settings.LeftClickTime, 250);
    EXPECT_EQ(hostwin::KeyboardHooks(), 1u);
    hostwin::SetFileCallTime(0);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}
