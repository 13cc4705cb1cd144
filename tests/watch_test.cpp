// Saving the settings file while Palmdex runs.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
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

TEST_F(WatchTest, SaveThatTheWriteBackCompletes_GivesAtMostOneMoreReload) {
  At(10, [&] { SetKey("ScrollSpeed", "4"); });
  At(5000, [&] {
    EXPECT_EQ(Balloons(), 2);
    EXPECT_NE(ReadFile("Palmdex.ini").find("ScrollSpeed=4.000000\r\n"), std::string::npos);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

TEST_F(WatchTest, ChangesToOtherNames_PostNothing) {
  At(10, [&] {
    WriteFile("Palmdex.ini.bak", "x");
    WriteFile("palmdex.ini", "x");  // other letter case
    mkdir("sub", 0755);
    WriteFile("sub/Palmdex.ini", "x");
  });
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

// ---- saves as real editors make them -------------------------------------------------------

namespace {

std::string const kUserText =
    "; my touchpad\r\n[Palmdex]\r\nLeftClickTime=250\r\nLeftClickArea=3\r\n"
    "RightClickTime=1000\r\nRightClickArea=8\r\nVerticalScrollArea=80\r\n"
    "HorizontalScrollArea=0\r\nPointerSpeed=2.000000\r\nPointerAcceleration=0.000000\r\n"
    "ScrollSpeed=3.000000\r\nScrollAcceleration=5.000000\r\nHookKeyCode=162\r\n"
    "HookKeyAction=2\r\nHookKeyTime=500\r\n";

// A user's text with two of the keys, and the file once a load has added the others in the
// program's form.
std::string const kShortText =
    "[Palmdex]\r\nLeftClickTime=250\r\nPointerSpeed=2.000000\r\n";
std::string const kShortTextCompleted =
    kShortText +
    "LeftClickArea=3\r\nRightClickTime=1000\r\nRightClickArea=8\r\nVerticalScrollArea=80\r\n"
    "HorizontalScrollArea=0\r\nPointerAcceleration=0.000000\r\nScrollSpeed=3.000000\r\n"
    "ScrollAcceleration=5.000000\r\nHookKeyCode=162\r\nHookKeyAction=2\r\nHookKeyTime=500\r\n";

std::string Utf16WithMark(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// The editor: another program writing through the system, so its opens carry share modes.
HANDLE EditorOpen(const char* name, DWORD share) {
  return CreateFileA(name, GENERIC_WRITE, share, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

void EditorWrite(HANDLE file, const std::string& text) {
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
  EXPECT_EQ(written, text.size());
}

struct EditorSave {
  const char* name;
  std::string saved;  // the bytes the user saves
  // Schedules the editor's steps, the first at 10 ms, the last before 5 s.
  std::function<void(WatchTest&, const std::string& saved)> save;
  std::string after;  // the file once the save has settled
};

// One write call, or the text cut into `chunks` parts with `pause` ms between them, with the
// editor holding the file from the first write until `close` ms after the last.
auto InPlace(int chunks, DWORD pause, DWORD share, DWORD close = 0) {
  return [=](WatchTest& t, const std::string& saved) {
    auto file = std::make_shared<HANDLE>(INVALID_HANDLE_VALUE);
    size_t const part = (saved.size() + chunks - 1) / chunks;
    for (int i = 0; i < chunks; ++i) {
      t.At(10 + i * pause, [=] {
        if (i == 0) *file = EditorOpen("Palmdex.ini", share);
        ASSERT_NE(*file, INVALID_HANDLE_VALUE);
        EditorWrite(*file, saved.substr(i * part, part));
      });
    }
    t.At(10 + (chunks - 1) * pause + close, [=] { CloseHandle(*file); });
  };
}

// Through a temporary file, then onto Palmdex.ini: renamed over it, or with the old file
// first moved to a backup or removed (`pause` ms before the temporary file takes its name).
enum class Replace { RenameOver, KeepBackup, RemoveFirst };
auto ThroughTemporary(Replace how, DWORD pause = 0) {
  return [=](WatchTest& t, const std::string& saved) {
    t.At(10, [=] {
      HANDLE const file = EditorOpen("Palmdex.ini.tmp", FILE_SHARE_READ);
      EditorWrite(file, saved);
      CloseHandle(file);
      if (how == Replace::KeepBackup) {
        ASSERT_EQ(std::rename("Palmdex.ini", "Palmdex.ini.bak"), 0);
      }
      if (how == Replace::RemoveFirst) {
        ASSERT_EQ(std::remove("Palmdex.ini"), 0);
      }
    });
    t.At(10 + pause, [] { ASSERT_EQ(std::rename("Palmdex.ini.tmp", "Palmdex.ini"), 0); });
  };
}

void PrintTo(const EditorSave& save, std::ostream* out) { *out << save.name; }

DWORD const kShareRead = FILE_SHARE_READ;
DWORD const kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

class EditorSaveTest : public WatchTest, public ::testing::WithParamInterface<EditorSave> {};

}  // namespace

TEST_P(EditorSaveTest, SettledSave_PutsTheUsersValuesInForce_KeepsTheirText_AndReloadsStop) {
  const EditorSave& c = GetParam();
  c.save(*this, c.saved);
  int balloons = 0;
  At(6000, [&] {
    EXPECT_EQ(Settings.LeftClickTime, 250);
    EXPECT_EQ(Settings.PointerSpeed, 2.0);
    EXPECT_EQ(ReadFile("Palmdex.ini"), c.after);
    EXPECT_EQ(hostwin::OpenFileHandles(), 0);
    balloons = Balloons();
    EXPECT_GE(balloons, 1);
  });
  At(9000, [&] {
    EXPECT_EQ(Balloons(), balloons);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Editors, EditorSaveTest,
    ::testing::Values(
        EditorSave{"NotepadOneWrite", kUserText, InPlace(1, 0, kShareRead), kUserText},
        EditorSave{"TwoChunks300msApart_OthersMayWrite", kUserText,
                   InPlace(2, 300, kShareReadWrite), kUserText},
        EditorSave{"TwoChunks2sApart_OthersMayWrite", kUserText,
                   InPlace(2, 2000, kShareReadWrite), kUserText},
        EditorSave{"ChunksWithoutWriteSharing_HeldAfterwards", kUserText,
                   InPlace(3, 200, kShareRead, 1500), kUserText},
        EditorSave{"MissingKeys_AppendedInTheProgramsForm", kShortText,
                   InPlace(2, 300, kShareReadWrite), kShortTextCompleted},
        EditorSave{"TemporaryFileRenamedOver", kUserText, ThroughTemporary(Replace::RenameOver),
                   kUserText},
        EditorSave{"ReplacedKeepingABackup", kUserText, ThroughTemporary(Replace::KeepBackup),
                   kUserText},
        EditorSave{"RemovedThenTemporaryFileRenamed", kUserText,
                   ThroughTemporary(Replace::RemoveFirst, 500), kUserText},
        EditorSave{"Utf16LeWithByteOrderMark", Utf16WithMark(kUserText),
                   InPlace(1, 0, kShareRead), Utf16WithMark(kUserText)},
        EditorSave{"Utf16LeMissingKeys_AppendedInUtf16", Utf16WithMark(kShortText),
                   InPlace(1, 0, kShareRead), Utf16WithMark(kShortTextCompleted)},
        // The mark is text of the first line to Windows: harmless before a comment.
        EditorSave{"Utf8WithByteOrderMark", "\xEF\xBB\xBF" + kUserText,
                   InPlace(1, 0, kShareRead), "\xEF\xBB\xBF" + kUserText},
        // Right before the header, the mark would hide it from Windows: it gives way to a
        // line holding a blank.
        EditorSave{"Utf8WithByteOrderMarkBeforeTheHeader", "\xEF\xBB\xBF" + kShortText,
                   InPlace(1, 0, kShareRead), " \r\n" + kShortTextCompleted}),
    [](const ::testing::TestParamInfo<EditorSave>& info) { return std::string(info.param.name); });
