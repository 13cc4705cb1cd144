// Palmdex as a whole: start, modes, tray, hotkey and shut-down through the real WinMain,
// window procedure and message loop.
#include <iconv.h>

#include <cctype>
#include <cstring>
#include <ostream>

#include "engine/intake.h"
#include "resources/resource.h"
#include "shell/modes.h"
#include "shell/settings.h"
#include "shell/tray.h"
#include "hostwin/strokewatch_host.h"
#include "support/app.h"

using testsupport::AppTest;

namespace {

std::vector<std::string> const kBindCalls = {
    "call 19 first=0 second=0 panels=1",
    "call 37 name=\"XTouchPanel0\" -> 0x00001234 open_devices=1",
    "call 39 device=0x00001234 -> 1",
    "call 20 device=0x00001234 on=0",
    "call 23 device=0x00001234 -> word=0x00000005",
    "call 22 device=0x00001234 word=0x80000005",
    "call 44 device=0x00001234 window=0x1000 message=0x8000 -> 0x00005150"};

std::vector<std::string> const kReleaseCalls = {
    "call 22 device=0x00001234 word=0x00000005",
    "call _UnRegisterHookCmd@8 device=0x00001234 registration=0x00005150",
    "call 40 device=0x00001234", "call 20 device=0x00001234 on=1", "call 38 device=0x00001234"};

// The notification-area calls of a run, as "ADD flags icon" lines.
std::vector<std::string> TrayLines() {
  std::vector<std::string> lines;
  for (const hostwin::TrayCall& call : hostwin::TrayCalls()) {
    static const char* const kNames[] = {"ADD", "MODIFY", "DELETE", "?", "SETVERSION"};
    char line[96];
    std::snprintf(line, sizeof line, "%s 0x%02X", kNames[call.message], call.data.uFlags);
    std::string text = line;
    if (call.data.uFlags & NIF_ICON)
      text += " icon" + std::to_string(hostwin::ViewOf(call.data.hIcon).image ==
                                               "icon:" + std::to_string(IDI_TOUCHPAD_MODE)
                                           ? IDI_TOUCHPAD_MODE
                                           : IDI_TOUCHPANEL_MODE);
    lines.push_back(text);
  }
  return lines;
}

// The mode items that carry a check mark ("Start at logon" carries its own).
std::string CheckedItem(HWND window) {
  std::string checked;
  for (const hostwin::MenuItemView& item : hostwin::PopupItems(window, 0))
    if (item.checked && item.id != IDM_START_AT_LOGON)
      checked += (checked.empty() ? "" : ",") + item.text;
  return checked;
}

}  // namespace

TEST_F(AppTest, StartWithAPanel_BindsAddsTheIconAndStartsHookAndWatch_CloseEndsCleanly) {
  At(10, [&] {
    window = MainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(TakeDriverCalls(), kBindCalls);
    EXPECT_EQ(Mode, MODE_TOUCHPAD);
    EXPECT_EQ(hostwin::AtomReferences("Palmdex"), 0);
    EXPECT_EQ(CheckedItem(window), "タッチパッド");
    ASSERT_EQ(hostwin::TrayIcons().size(), 1u);
    EXPECT_EQ(hostwin::TrayIcons()[0].tip, "Palmdex");
    EXPECT_TRUE(StrokewatchHostActive());
    EXPECT_TRUE(hostwin::DirectoryRequestPending());
    // The shut-down's steps in their order, seen at its two tray calls.
    hostwin::ObserveTrayCalls([&](const hostwin::TrayCall& call) {
      if (call.message == NIM_MODIFY) {  // the indicators: after the mode and the atom
        EXPECT_EQ(Mode, MODE_TOUCHPANEL);
        EXPECT_EQ(hostwin::xtouch::OpenDevices(), 0);
        EXPECT_EQ(hostwin::AtomReferences("Palmdex"), 0);
        EXPECT_TRUE(StrokewatchHostActive());
        EXPECT_EQ(hostwin::OpenDirectoryHandles(), 1);
      } else {  // the icon goes last but for the quit request
        EXPECT_EQ(call.message, DWORD{NIM_DELETE});
        EXPECT_FALSE(StrokewatchHostActive());
        EXPECT_EQ(hostwin::OpenDirectoryHandles(), 0);
        EXPECT_EQ(hostwin::QueuedMessages(), 0u);
        EXPECT_EQ(hostwin::LiveWindows(), 1u);
      }
    });
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
  hostwin::ObserveTrayCalls({});
  EXPECT_EQ(TakeDriverCalls(), kReleaseCalls);
  EXPECT_EQ(hostwin::xtouch::ModeWord(), 0x5u);
  EXPECT_EQ(hostwin::xtouch::OpenDevices(), 0);
  EXPECT_EQ(hostwin::AtomReferences("Palmdex"), 0);
  EXPECT_TRUE(hostwin::TrayIcons().empty());
  EXPECT_EQ(hostwin::LiveWindows(), 0u);
  EXPECT_FALSE(StrokewatchHostActive());
  EXPECT_EQ(hostwin::OpenDirectoryHandles(), 0);
  EXPECT_EQ(hostwin::ActiveTimers(), 0u);
  EXPECT_EQ(TrayLines(), (std::vector<std::string>{
                             "DELETE 0x20",            // a previous run's icon, by GUID
                             "ADD 0x27 icon104", "SETVERSION 0x27 icon104",
                             "MODIFY 0x22 icon104",    // touchpad mode
                             "MODIFY 0x22 icon103",    // shut-down enters touch-panel mode
                             "DELETE 0x20"}));
  ASSERT_EQ(hostwin::MessageFilterCalls().size(), 2u);
  EXPECT_EQ(hostwin::MessageFilterCalls()[0].message, 0x8002u);
  EXPECT_EQ(hostwin::MessageFilterCalls()[0].flag, DWORD{MSGFLT_ADD});
  EXPECT_EQ(hostwin::MessageFilterCalls()[1].message, RegisterWindowMessageA("TaskbarCreated"));
  EXPECT_EQ(hostwin::MessageFilterCalls()[1].flag, DWORD{MSGFLT_ADD});
  EXPECT_EQ(hostwin::LoadedLibraries(), 0);
  // The settings file was created with every key before the window existed.
  EXPECT_NE(ReadFile("Palmdex.ini").find("HookKeyTime=500"), std::string::npos);
}

TEST_F(AppTest, AddRecord_HoldsEveryFieldAsTheNotificationAreaNeedsIt) {
  At(10, [&] { Close(); });
  RunPalmdex();
  const NOTIFYICONDATAA& add = hostwin::TrayCalls().at(1).data;
  EXPECT_EQ(hostwin::TrayCalls()[1].message, DWORD{NIM_ADD});
  EXPECT_EQ(add.cbSize, NOTIFYICONDATAA_V3_SIZE);
  EXPECT_NE(add.hWnd, nullptr);
  EXPECT_EQ(add.uID, 105u);
  EXPECT_EQ(add.uFlags, UINT{NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_GUID});
  EXPECT_EQ(add.uCallbackMessage, 0x8001u);
  EXPECT_STREQ(add.szTip, "Palmdex");
  EXPECT_EQ(add.uVersion, 3u);
  EXPECT_EQ(std::memcmp(&add.guidItem, &TRAY_ICON_GUID, sizeof(GUID)), 0);
  const NOTIFYICONDATAA& deleteAtStart = hostwin::TrayCalls().at(0).data;
  EXPECT_EQ(deleteAtStart.hWnd, nullptr);
  EXPECT_EQ(std::memcmp(&deleteAtStart.guidItem, &TRAY_ICON_GUID, sizeof(GUID)), 0);
}

TEST_F(AppTest, StartWithoutAPanel_EndsAtOnceWithExitCodeZero_AndLeavesNothingBehind) {
  hostwin::xtouch::SetPanels({});
  hostwin::SetMessageFilterAvailable(false);
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_EQ(DriverCalls(), (std::vector<std::string>{"call 19 first=0 second=0 panels=0"}));
  EXPECT_EQ(hostwin::LiveWindows(), 0u);
  EXPECT_EQ(hostwin::AtomReferences("Palmdex"), 0);
  EXPECT_TRUE(hostwin::TrayIcons().empty());
  EXPECT_FALSE(StrokewatchHostActive());
  EXPECT_EQ(hostwin::OpenDirectoryHandles(), 0);
  EXPECT_TRUE(hostwin::MessageFilterCalls().empty());

  // A class that cannot be registered ends the start the same way.
  hostwin::Reset();
  hostwin::xtouch::Reset();
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "Palmdex";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_TRUE(DriverCalls().empty());
}

TEST_F(AppTest, RefusedOpenOrAcceptance_EndsTheProgram_AndClosesWhatWasOpened) {
  hostwin::xtouch::SetOpenResult(0);
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_EQ(DriverCalls(), (std::vector<std::string>{
                               "call 19 first=0 second=0 panels=1",
                               "call 37 name=\"XTouchPanel0\" -> 0x00000000"}));

  hostwin::Reset();
  hostwin::xtouch::Reset();
  hostwin::xtouch::SetAcceptResult(0);
  EXPECT_EQ(RunPalmdex(), 0);
  // Half-made: closed at shut-down, no mode word written that was never read.
  EXPECT_EQ(DriverCalls(), (std::vector<std::string>{
                               "call 19 first=0 second=0 panels=1",
                               "call 37 name=\"XTouchPanel0\" -> 0x00001234 open_devices=1",
                               "call 39 device=0x00001234 -> 0", "call 38 device=0x00001234"}));
  EXPECT_EQ(hostwin::xtouch::OpenDevices(), 0);
  EXPECT_EQ(hostwin::LiveWindows(), 0u);
}

TEST_F(AppTest, SecondInstance_ExitsAtOnce_AndTheFirstKeepsItsIcon) {
  At(10, [&] {
    hostwin::ClearTrayCalls();
    hostwin::xtouch::ClearCalls();
    EXPECT_EQ(RunPalmdex(), 0);  // a second start while the first runs
    EXPECT_TRUE(hostwin::TrayCalls().empty());
    EXPECT_TRUE(DriverCalls().empty());
    EXPECT_EQ(hostwin::TrayIcons().size(), 1u);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

// Libraries loaded by name after the start (by the vendor's library, or by Windows for us)
// would otherwise be looked for in the current folder, the user's settings folder, and on
// PATH. The search is narrowed before anything else: even a start that ends at once, because
// another instance runs, has narrowed it. Without SetDefaultDllDirectories the current folder
// at least leaves the search. Nothing is loaded by name at all: user32 is already there.
TEST_F(AppTest, LibrarySearch_IsNarrowedFirstOfAll_AndNothingIsLoadedByName) {
  struct {
    const char* what;
    bool available;
    std::string call;
  } const cases[] = {
      {"SetDefaultDllDirectories offered", true, "SetDefaultDllDirectories 0x00000A00"},
      {"SetDefaultDllDirectories missing", false, "SetDllDirectoryA \"\""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    hostwin::Reset();
    hostwin::xtouch::Reset();
    hostwin::SetTick(start);
    hostwin::SetDefaultDllDirectoriesAvailable(c.available);
    At(10, [&] {
      hostwin::ClearTrayCalls();
      EXPECT_EQ(RunPalmdex(), 0);  // a second start while the first runs
      EXPECT_TRUE(hostwin::TrayCalls().empty());
      EXPECT_EQ(hostwin::DllSearchCalls(), (std::vector<std::string>{c.call, c.call}));
      Close();
    });
    EXPECT_EQ(RunPalmdex(), 0);
    EXPECT_EQ(hostwin::DllSearchCalls().size(), 2u);
    EXPECT_EQ(hostwin::LibraryLoadsByName(), 0);
    EXPECT_EQ(hostwin::MessageFilterCalls().size(), 2u);
  }
}

TEST_F(AppTest, OtherWindowsNamedLikeUs_DoNotStopAStart) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "Other";
  RegisterClassExA(&wc);
  CreateWindowExA(0, "Other", "Palmdex", 0, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
  // Another program's window of our class name with another title.
  wc.hInstance = reinterpret_cast<HINSTANCE>(0x10000000);
  wc.lpszClassName = "Palmdex";
  RegisterClassExA(&wc);
  CreateWindowExA(0, "Palmdex", "Other", 0, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
  At(10, [&] {
    EXPECT_NE(MainWindow(), nullptr);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_FALSE(DriverCalls().empty());
}

TEST_F(AppTest, StartWithTheModeAtomPresent_BeginsInTouchPanelMode_WithoutBinding) {
  GlobalAddAtomA("Palmdex");  // left by a run that ended without its shut-down,
  GlobalAddAtomA("Palmdex");  // and by another program
  At(10, [&] {
    EXPECT_EQ(Mode, MODE_TOUCHPANEL);
    EXPECT_TRUE(DriverCalls().empty());
    EXPECT_EQ(hostwin::AtomReferences("Palmdex"), 2);
    EXPECT_EQ(CheckedItem(MainWindow()), "タッチパネル");
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_TRUE(DriverCalls().empty());  // a release while unbound calls nothing
  EXPECT_EQ(hostwin::AtomReferences("Palmdex"), 0);
}

TEST_F(AppTest, Hotkey_TogglesBetweenTheModes_WithIconChecksAndAtom) {
  At(10, [&] {
    TakeDriverCalls();
    hostwin::ClearTrayCalls();
    CtrlDoubleTap();
  });
  At(20, [&] {
    EXPECT_EQ(Mode, MODE_TOUCHPANEL);
    EXPECT_EQ(TakeDriverCalls(), kReleaseCalls);
    EXPECT_EQ(hostwin::AtomReferences("Palmdex"), 1);
    EXPECT_EQ(CheckedItem(MainWindow()), "タッチパネル");
    EXPECT_EQ(TrayLines(), (std::vector<std::string>{"MODIFY 0x22 icon103"}));
    hostwin::ClearTrayCalls();
    CtrlDoubleTap();
  });
  At(30, [&] {
    EXPECT_EQ(Mode, MODE_TOUCHPAD);
    EXPECT_EQ(TakeDriverCalls(), kBindCalls);
    EXPECT_EQ(hostwin::AtomReferences("Palmdex"), 0);
    EXPECT_EQ(CheckedItem(MainWindow()), "タッチパッド");
    EXPECT_EQ(TrayLines(), (std::vector<std::string>{"MODIFY 0x22 icon104"}));
    PostMessageA(MainWindow(), WM_APP_HOTKEY, 123, 456);  // any parameters toggle
  });
  At(40, [&] {
    EXPECT_EQ(Mode, MODE_TOUCHPANEL);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_EQ(hostwin::AtomReferences("Palmdex"), 0);
}

TEST_F(AppTest, MenuCommands_RunTheirSequence_WhetherOrNotTheModeIsInForce) {
  At(10, [&] {
    TakeDriverCalls();
    Command(IDM_TOUCHPAD);  // already in touchpad mode: the binding stays as it is
  });
  At(20, [&] {
    EXPECT_TRUE(TakeDriverCalls().empty());
    EXPECT_EQ(hostwin::xtouch::OpenDevices(), 1);
    Command((1u << 16) | IDM_TOUCHPANEL);  // the high word is not looked at
  });
  At(30, [&] {
    EXPECT_EQ(TakeDriverCalls(), kReleaseCalls);
    Command(IDM_TOUCHPANEL);
  });
  At(40, [&] {
    EXPECT_TRUE(TakeDriverCalls().empty());
    EXPECT_EQ(hostwin::AtomReferences("Palmdex"), 1);
    EXPECT_EQ(SendMessageA(MainWindow(), WM_COMMAND, 9999, 0), 0);
    EXPECT_EQ(hostwin::DefaultProcessed().back(), UINT{WM_COMMAND});
    Command(IDM_TOUCHPAD);
  });
  At(50, [&] {
    EXPECT_EQ(TakeDriverCalls(), kBindCalls);
    Command(IDM_EXIT);
  });
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_EQ(TakeDriverCalls(), kReleaseCalls);
  EXPECT_EQ(hostwin::AtomReferences("Palmdex"), 0);
}

TEST_F(AppTest, TouchpadChosenWithoutAPanel_EndsTheProgram) {
  At(10, [&] { Command(IDM_TOUCHPANEL); });
  At(20, [&] {
    hostwin::xtouch::SetPanels({});
    CtrlDoubleTap();
  });
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_EQ(hostwin::LiveWindows(), 0u);
  EXPECT_EQ(hostwin::AtomReferences("Palmdex"), 0);
  EXPECT_TRUE(hostwin::TrayIcons().empty());
}

TEST_F(AppTest, TrayMessages_OpenTheMenuAtTheCursor_OnlyForRightClickKeyboardAndContextMenu) {
  struct Case {
    WPARAM id;
    LPARAM event;
    bool opens;
  };
  Case const cases[] = {
      {105, WM_RBUTTONDOWN, true},  {105, WM_CONTEXTMENU, true}, {105, 0x0401, true},
      {105, WM_LBUTTONDOWN, false}, {105, WM_LBUTTONDBLCLK, false}, {105, WM_MOUSEMOVE, false},
      {105, 0x0402, false},        {104, WM_RBUTTONDOWN, false},
  };
  hostwin::SetCursorPosition(1700, 1060);
  At(10, [&] {
    for (const Case& c : cases) {
      size_t const before = hostwin::PopupCalls().size();
      EXPECT_EQ(SendMessageA(MainWindow(), WM_APP_TRAY, c.id, c.event), 0);
      EXPECT_EQ(hostwin::PopupCalls().size(), before + (c.opens ? 1 : 0))
          << "id " << c.id << " event 0x" << std::hex << c.event;
    }
    const hostwin::PopupCall& call = hostwin::PopupCalls().at(0);
    EXPECT_EQ(call.flags, UINT{TPM_BOTTOMALIGN});
    EXPECT_EQ(call.x, 1700);
    EXPECT_EQ(call.y, 1060);
    EXPECT_TRUE(call.foregroundFirst);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

// For a Japanese user, the stand-in's default.
TEST_F(AppTest, TrayMenu_ListsItsJapaneseItems_AndTheChosenCommandArrives) {
  At(10, [&] {
    std::vector<hostwin::MenuItemView> const items = hostwin::PopupItems(MainWindow(), 0);
    ASSERT_EQ(items.size(), 8u);  // the design's four, then a separator and the three tools
    EXPECT_EQ(items[0].text, "アプリケーションの終了(&X)");
    EXPECT_EQ(items[0].id, 101u);
    EXPECT_TRUE(items[1].separator);
    EXPECT_EQ(items[2].text, "タッチパネル");
    EXPECT_EQ(items[3].text, "タッチパッド");
    hostwin::ScriptPopupMenu(IDM_EXIT);
    PostMessageA(MainWindow(), WM_APP_TRAY, 105, WM_RBUTTONDOWN);
  });
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_EQ(hostwin::AtomReferences("Palmdex"), 0);
}

// What each user sees: the menu by the interface language, the balloon's bytes as Windows
// reads them in the ANSI code page (the tooltip and the balloon's title are "Palmdex", ASCII).
struct LanguageCase {
  const char* who;
  LANGID interfaceLanguage;
  UINT ansiCodePage;
  bool japaneseMenu;
  bool japaneseBalloon;
};

std::ostream& operator<<(std::ostream& out, const LanguageCase& c) { return out << c.who; }

// `text` (UTF-8) in code page 932, the bytes a Japanese Windows reads as that text.
std::string InCodePage932(std::string text) {
  iconv_t const convert = iconv_open("CP932", "UTF-8");
  EXPECT_NE(convert, reinterpret_cast<iconv_t>(-1));
  char out[256] = {};
  char* in = text.data();
  char* to = out;
  size_t inLeft = text.size();
  size_t outLeft = sizeof out - 1;
  EXPECT_NE(iconv(convert, &in, &inLeft, &to, &outLeft), static_cast<size_t>(-1));
  iconv_close(convert);
  return out;
}

class TrayLanguageTest : public AppTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(TrayLanguageTest, MenuAndBalloon_SpeakTheUsersLanguage_InBytesItsCodePageReads) {
  LanguageCase const& c = GetParam();
  hostwin::SetUserLanguage(c.interfaceLanguage, c.ansiCodePage);
  std::vector<std::string> const menu =
      c.japaneseMenu ? std::vector<std::string>{"アプリケーションの終了(&X)", "", "タッチパネル",
                                                "タッチパッド", "", "設定(&S)...",
                                                "ログオン時に起動(&L)",
                                                "Palmdex のバージョン情報(&A)"}
                     : std::vector<std::string>{"E&xit", "", "Touch panel", "Touchpad", "",
                                                "&Settings...", "Start at &logon",
                                                "&About Palmdex"};
  std::string const balloon =
      c.japaneseBalloon ? InCodePage932("設定ファイルが更新されました") : "Settings file updated";
  std::string const notFound =
      c.japaneseBalloon
          ? InCodePage932("タッチパネルが見つかりません。接続されたら、メニューで「タッチパッド」を選んでください。")
          : "Touch panel not found. Once it is back, choose Touchpad in the menu.";
  At(10, [&] {
    std::vector<std::string> texts;
    for (const hostwin::MenuItemView& item : hostwin::PopupItems(MainWindow(), 0))
      texts.push_back(item.text);
    EXPECT_EQ(texts, menu);
    EXPECT_EQ(CheckedItem(MainWindow()), menu[3]);
    // The commands are the same whatever the language.
    Command(IDM_TOUCHPANEL);
  });
  At(20, [&] {
    EXPECT_EQ(CheckedItem(MainWindow()), menu[2]);
    ShowSettingsBalloon(MainWindow());
    const NOTIFYICONDATAA& shown = hostwin::TrayCalls().back().data;
    EXPECT_STREQ(shown.szInfoTitle, "Palmdex");
    EXPECT_EQ(std::string(shown.szInfo), balloon);
    ShowPanelNotFoundBalloon(MainWindow());
    EXPECT_EQ(std::string(hostwin::TrayCalls().back().data.szInfo), notFound);
    ASSERT_EQ(hostwin::TrayIcons().size(), 1u);
    EXPECT_EQ(hostwin::TrayIcons()[0].tip, "Palmdex");
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Users, TrayLanguageTest,
    ::testing::Values(
        LanguageCase{"Japanese Windows", 0x0411, 932, true, true},
        LanguageCase{"Japanese interface on a code-page-1252 Windows", 0x0411, 1252, true, false},
        LanguageCase{"English Windows", 0x0409, 1252, false, false},
        LanguageCase{"German Windows", 0x0407, 1252, false, false},
        LanguageCase{"English interface on a Japanese Windows", 0x0409, 932, false, false},
        LanguageCase{"Chinese Windows", 0x0804, 936, false, false}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) {
      std::string name;
      bool upper = true;
      for (const char* p = info.param.who; *p; ++p) {
        unsigned char const c = static_cast<unsigned char>(*p);
        if (std::isalnum(c)) name += static_cast<char>(upper ? std::toupper(c) : c);
        upper = c == ' ';
      }
      return name;
    });

TEST_F(AppTest, TouchSamplesWhileTheMenuIsOpen_AreHandledInsideIt) {
  At(10, [&] {
    hostwin::ScriptPopupMenu(0, [] {
      hostwin::xtouch::PostSampleAt(1, 0.5, 0.5);
      hostwin::xtouch::PostSampleAt(1, 0.51, 0.5);
      hostwin::Pump();
    });
    SendMessageA(MainWindow(), WM_APP_TRAY, 105, WM_RBUTTONDOWN);
    EXPECT_EVENTS({"move(22,0)"});  // 19 px at the default speed
    hostwin::xtouch::PostSample(0, 0);
  });
  At(500, [&] { Close(); });
  EXPECT_EQ(RunPalmdex(), 0);
}

TEST_F(AppTest, AddThatTimesOut_IsSettledByAModify_OrRetriedEachSecond_WhileTheHotkeyWorks) {
  hostwin::ScriptTrayAnswers({
      {TRUE, 0, true},               // the delete of an earlier run's icon
      {FALSE, ERROR_TIMEOUT, true},  // add timed out but the icon is there
      {TRUE, 0, true},               // so the modify succeeds at once
  });
  At(10, [&] {
    EXPECT_EQ(hostwin::TrayIcons().size(), 1u);
    EXPECT_FALSE(hostwin::TimerActive(MainWindow(), TIMER_TRAY_RETRY));
    Close();
  });
  RunPalmdex();
  EXPECT_EQ(TrayLines()[2], "MODIFY 0x27 icon104");

  // Busy at a start in touch-panel mode: once added, the icon shows that mode's picture.
  hostwin::Reset();
  hostwin::xtouch::Reset();
  hostwin::SetTick(start);
  GlobalAddAtomA("Palmdex");
  hostwin::ScriptTrayAnswers({{TRUE, 0, true}, {FALSE, ERROR_TIMEOUT, false}, {FALSE, ERROR_TIMEOUT, false}});
  At(1500, [&] {
    ASSERT_EQ(hostwin::TrayIcons().size(), 1u);
    EXPECT_EQ(TrayLines().back(), "MODIFY 0x22 icon103");
    Close();
  });
  RunPalmdex();

  // Explorer restarts and stays busy, each call waiting 200 ms for it: between the tries
  // the thread is free, so the hook (installed by now) keeps answering the keyboard.
  hostwin::Reset();
  hostwin::xtouch::Reset();
  StrokewatchHostReset();
  hostwin::SetTick(start);
  At(10, [&] {
    hostwin::ScriptTrayAnswers({
        {FALSE, ERROR_TIMEOUT, false, 200}, {FALSE, ERROR_TIMEOUT, false, 200},  // add, modify
        {FALSE, ERROR_TIMEOUT, false, 200}, {FALSE, ERROR_TIMEOUT, false, 200},  // a second later
        {TRUE, 0, true},                                                         // the third add
    });
    hostwin::ClearTrayCalls();
    hostwin::RestartTaskbar();
  });
  At(700, [&] {  // a lone Ctrl press, no gesture
    StrokewatchHostKey(162, true, start + 700);
    StrokewatchHostKey(162, false, start + 760);
  });
  At(1500, [&] { EXPECT_TRUE(hostwin::TrayIcons().empty()); });
  At(3000, [&] {
    EXPECT_EQ(hostwin::TrayIcons().size(), 1u);
    EXPECT_FALSE(hostwin::TimerActive(MainWindow(), TIMER_TRAY_RETRY));
    EXPECT_TRUE(StrokewatchHostActive());
    CtrlDoubleTap();
  });
  At(3500, [&] {
    EXPECT_EQ(Mode, MODE_TOUCHPANEL);
    Close();
  });
  RunPalmdex();
  EXPECT_TRUE(hostwin::Sleeps().empty());
  std::vector<std::string> const lines = TrayLines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
            (std::vector<std::string>{"ADD 0x27 icon104", "MODIFY 0x27 icon104",
                                      "ADD 0x27 icon104", "MODIFY 0x27 icon104",
                                      "ADD 0x27 icon104", "SETVERSION 0x27 icon104"}));
}

TEST_F(AppTest, TaskbarRestartedAtMediumLevel_ReachesTheProgramRunningHigh) {
  hostwin::SetProgramIntegrity(hostwin::Integrity::High);  // started through Hoistel
  At(10, [&] {
    hostwin::AsProcessAt(hostwin::Integrity::Medium, [&] {
      EXPECT_FALSE(PostMessageA(MainWindow(), WM_APP_TRAY, 105, WM_RBUTTONDOWN));
      EXPECT_TRUE(PostMessageA(MainWindow(), WM_APP_HOTKEY, 0, 0));
    });
  });
  At(20, [&] {
    EXPECT_EQ(Mode, MODE_TOUCHPANEL);
    EXPECT_TRUE(hostwin::PopupCalls().empty());
    hostwin::RestartTaskbar();
    EXPECT_EQ(hostwin::TrayIcons().size(), 1u);
    EXPECT_EQ(hostwin::FilteredMessages(), 1);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

TEST_F(AppTest, RefusedGuidIcon_IsAddedByWindowAndId_SoTheMenuStaysReachable) {
  hostwin::RefuseGuidIcons(5 /* access denied */);
  At(10, [&] {
    ASSERT_EQ(hostwin::TrayIcons().size(), 1u);
    EXPECT_FALSE(hostwin::TrayIcons()[0].byGuid);
    CtrlDoubleTap();
  });
  At(20, [&] {
    EXPECT_EQ(hostwin::TrayCalls().back().result, TRUE);  // the picture follows the mode
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_TRUE(hostwin::TrayIcons().empty());

  // Refused by window and id as well: no icon, but the version is still asked for.
  hostwin::Reset();
  hostwin::xtouch::Reset();
  hostwin::RefuseGuidIcons(5);
  hostwin::ScriptTrayAnswers({{TRUE, 0, true}, {FALSE, 5, false}, {FALSE, 5, false}, {FALSE, 5, false}});
  At(10, [&] { Close(); });
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_EQ(hostwin::TrayCalls().at(4).message, DWORD{NIM_SETVERSION});
}

TEST_F(AppTest, TaskbarRestart_AddsTheIconAgain_WithTheTouchpadPictureOnly) {
  At(10, [&] { Command(IDM_TOUCHPANEL); });
  At(20, [&] {
    hostwin::ClearTrayCalls();
    hostwin::RestartTaskbar();
    EXPECT_EQ(TrayLines(), (std::vector<std::string>{"ADD 0x27 icon104", "SETVERSION 0x27 icon104"}));
    EXPECT_EQ(CheckedItem(MainWindow()), "タッチパネル");
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

TEST_F(AppTest, TaskbarCreatedWhileTheIconIsStillThere_KeepsOneIcon) {
  At(10, [&] {
    SendMessageA(MainWindow(), RegisterWindowMessageA("TaskbarCreated"), 0, 0);
    ASSERT_EQ(hostwin::TrayIcons().size(), 1u);
    EXPECT_TRUE(hostwin::TrayIcons()[0].byGuid);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_TRUE(hostwin::TrayIcons().empty());
}

TEST_F(AppTest, TimerWithAnotherIdentifier_ReturnsZeroWithoutDefaultProcessing) {
  At(10, [&] {
    size_t const before = hostwin::DefaultProcessed().size();
    EXPECT_EQ(SendMessageA(MainWindow(), WM_TIMER, 42, 0), 0);
    EXPECT_EQ(hostwin::DefaultProcessed().size(), before);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

// A tray call that waits seconds for a hung Explorer, in the handler of a mode command: the
// keyboard hook's thread answers no key meanwhile and Windows drops the hook. Once the
// handler is done the hook is installed again, so the hotkey works on.
TEST_F(AppTest, HandlerThatStallsTheThread_CostsTheHookOnlyUntilItReturns) {
  At(10, [&] {
    hostwin::ScriptTrayAnswers({{TRUE, 0, true, 3000}});
    Command(IDM_TOUCHPANEL);
  });
  // A key pressed while the handler waits, reaching the hooks there were then: it found no
  // answer for more than a second.
  At(1500, [&] {
    StrokewatchHostKey(65, true, start + 1500);
    StrokewatchHostKey(65, false, start + 1550);
  });
  At(3100, [&] {
    EXPECT_EQ(Mode, MODE_TOUCHPANEL);
    EXPECT_TRUE(StrokewatchHostActive());
    CtrlDoubleTap();
  });
  At(3500, [&] {
    EXPECT_EQ(Mode, MODE_TOUCHPAD);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

TEST_F(AppTest, TrayIcon_IsLoadedAtTheSmallIconSizeForTheDpi_FromAnImageOfThatSize) {
  // The notification area shows 16, 20, 24 and 32-pixel icons at 100, 125, 150 and 200 %.
  struct Case {
    UINT dpi;
    int size;
  };
  Case const cases[] = {{144, 24}, {96, 16}, {120, 20}, {192, 32}};
  // 150 % at sign-in, then each scale in turn while running.
  hostwin::SetMonitors({hostwin::MonitorSpec{{0, 0, 2560, 1440}, cases[0].dpi, 1}});
  At(10, [&] {
    ASSERT_EQ(hostwin::TrayIcons().size(), 1u);
    for (Case c : cases) {
      SCOPED_TRACE("dpi " + std::to_string(c.dpi));
      if (c.dpi != cases[0].dpi) hostwin::ChangeMonitorDpi(1, c.dpi);
      hostwin::ImageView sent;
      for (const hostwin::TrayCall& call : hostwin::TrayCalls())
        if (call.data.uFlags & NIF_ICON) sent = hostwin::ViewOf(call.data.hIcon);
      EXPECT_EQ(sent.size, c.size);
      // The icon file holds an image of that size: nothing is squeezed into the tray.
      EXPECT_TRUE(sent.drawn);
      EXPECT_EQ(hostwin::ViewOf(hostwin::TrayIcons()[0].icon).size, c.size);
    }
  });
  At(20, [&] { Close(); });
  EXPECT_EQ(RunPalmdex(), 0);
  // Every size's picture was let go with the icon.
  EXPECT_EQ(hostwin::OwnedIconHandles(), 0u);
}
