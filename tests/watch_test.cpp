// Saving the settings file while Palmdex runs.
#include <sys/stat.h>

#include <fstream>

#include "shell/modes.h"
#include "shell/settings.h"
#include "strokewatch/strokewatch_host.h"
#include "support/app.h"

using testsupport::AppTest;

namespace {

class WatchTest : public AppTest {
 protected:
  // Balloons shown so far.
  int Balloons() {
    int count = 0;
    for (const hostwin::TrayCall& call : hostwin::TrayCalls())
      if (call.message == NIM_MODIFY && (call.data.uFlags & NIF_INFO)) ++count;
    return count;
  }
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

TEST_F(WatchTest, CompletionWhoseRecordsDidNotFit_PostsNothing_AndTheWatchGoesOn) {
  At(10, [&] {
    SetKey("LeftClickTime", "200");
    WriteFile("a-rather-long-file-name-for-a-change-record-1.txt", "x");
    WriteFile("a-rather-long-file-name-for-a-change-record-2.txt", "x");
  });
  At(1000, [&] {
    EXPECT_EQ(Balloons(), 0);  // three records of these names exceed the 128-byte buffer
    EXPECT_EQ(Settings.LeftClickTime, 300);
    SetKey("LeftClickTime", "250");
  });
  At(2000, [&] {
    EXPECT_EQ(Balloons(), 1);
    EXPECT_EQ(Settings.LeftClickTime, 250);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}
