// The tray menu's tools beside the design's items: the settings file in the user's editor,
// the About window, the per-user start at logon, and the diagnostic log they and the rest of
// the program write.
#include <iconv.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/binding.h"
#include "hostwin/desktop_control.h"
#include "palmdex_version.h"
#include "resources/resource.h"
#include "shell/launch.h"
#include "shell/log.h"
#include "shell/logon.h"
#include "shell/modes.h"
#include "shell/settings.h"
#include "support/app.h"

using testsupport::AppTest;

namespace {

// Runs the program on a simulated Windows desktop and checks what the tray tools leave behind:
// started processes, dialog text, the clipboard, registry values and log lines. A test prepares
// that desktop first, queues steps with At at rising ticks, and then calls RunPalmdex, which
// returns once the program has ended. Checks on passing state, such as a menu tick, therefore sit
// inside a step, while those on the finished log follow the run. The fixture keeps the log in a
// folder of the test's own and strips its time stamps, so lines compare as plain text. A few tests
// need no run and call one function or read one file directly.
std::string FromCp932(const std::string& bytes) {
  iconv_t const convert = iconv_open("UTF-8", "CP932");
  // A half-width katakana is one byte in CP932 and three in UTF-8, the largest growth there is, so
  // three times the input is enough room. Five bytes get a buffer of 16.
  std::string out(bytes.size() * 3 + 1, '\0');
  // iconv takes a pointer to non-const input, but it only moves the pointer and leaves the bytes
  // alone.
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* to = &out[0];
  size_t outLeft = out.size();
  (void)iconv(convert, &in, &inLeft, &to, &outLeft);
  iconv_close(convert);
  // outLeft is what iconv did not use: 16 bytes with 10 left give a text of 6. Input it cannot
  // convert ends the text early, which the caller's comparison then shows.
  out.resize(out.size() - outLeft);
  return out;
}

class ToolsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    local = directory + "/local";
    std::filesystem::create_directory(local);
    // Must be set before the run, so that the program writes its log where LogFile() looks for it.
    hostwin::SetEnvironment("LOCALAPPDATA", local);
    // US English with code page 1252. A test that wants another language sets it again before its
    // run.
    hostwin::SetUserLanguage(0x0409, 1252);
  }
  std::string LogFile() { return local + "/Palmdex/Palmdex.log"; }
  std::string LogText() { return ReadFile(LogFile()); }
  // The log's lines without their time stamps.
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    std::istringstream in(LogText());
    std::string line;
    while (std::getline(in, line)) {
      // getline splits at the line feed only, so the carriage return of each CR LF is still at the
      // end.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // The stamp with its closing blank takes 24 characters, so a line of 27 ending in "end"
      // gives "end". A line of 24 or fewer is kept whole and so shows up in a comparison.
      lines.push_back(line.size() > 24 ? line.substr(24) : line);
    }
    return lines;
  }
  // Matches the beginning of a line after its stamp and ignores what follows, so callers can leave
  // out a changing tail. The file is read again at each call.
  bool LogHas(const std::string& start) {
    for (const std::string& line : LogLines())
      if (line.rfind(start, 0) == 0) return true;
    return false;
  }
  std::string SettingsPath() { return directory + "/Palmdex.ini"; }
  // Reads the tick from the popup of the window stored in the fixture, so a step must set window
  // from MainWindow() first.
  bool Checked(UINT command) {
    for (const hostwin::MenuItemView& item : hostwin::PopupItems(window, 0))
      if (item.id == command) return item.checked;
    // Without this failure a missing item would return false and satisfy a caller that expects an
    // unticked one.
    ADD_FAILURE() << "no item " << command;
    return false;
  }
  std::string local;
};

}  // namespace

// ---- Settings... ------------------------------------------------------------------------------

TEST_F(ToolsTest, Settings_StartsTheIniEditorAsTheShellsChild_WithItsTokenNotOurs) {
  struct Case {
    const char* name;
    std::string association;  // "" none
    std::string expected;     // with PATH for the file's full path
  };
  Case const cases[] = {
      {"Windows' own association, unquoted", "%SystemRoot%\\system32\\NOTEPAD.EXE %1",
       "C:\\Windows\\system32\\NOTEPAD.EXE PATH"},
      {"an editor of the user's, quoted, with options", "\"C:\\Ed\\ed.exe\" -n \"%L\" %*",
       "\"C:\\Ed\\ed.exe\" -n \"PATH\" "},
      {"a command without a place for the file", "C:\\Ed\\ed.exe", "C:\\Ed\\ed.exe \"PATH\""},
      {"no association: Notepad", "", "\"/windows/system32\\notepad.exe\" PATH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh desktop and log. The framework has already run SetUp, so TearDown
    // comes first, and its own last TearDown then pairs with the last SetUp here.
    TearDown();
    SetUp();
    // Gives %SystemRoot% in the first association its value; the expected command holds the
    // expanded path.
    hostwin::SetEnvironment("SystemRoot", "C:\\Windows");
    hostwin::SetAssociation(".ini", c.association);
    // Started through Hoistel: UI access, high integrity. The shell runs at medium.
    hostwin::SetProgramIntegrity(hostwin::Integrity::High);
    hostwin::SetProgramUIAccess(true);
    At(10, [&] { Command(IDM_SETTINGS); });
    At(20, [&] { Close(); });
    EXPECT_EQ(RunPalmdex(), 0);
    // Stops the case here if nothing was started, because the next line takes the first element.
    ASSERT_EQ(hostwin::StartedProcesses().size(), 1u);
    const hostwin::StartedProcess& editor = hostwin::StartedProcesses()[0];
    std::string expected = c.expected;
    // Puts the full path in place of the one PATH in the row. A new row must contain that word, or
    // find returns npos and replace throws.
    expected.replace(expected.find("PATH"), 4, SettingsPath());
    // Compared exactly, blanks included: in the quoted row %* expands to nothing, but the blank
    // before it stays at the end.
    EXPECT_EQ(editor.commandLine, expected);
    EXPECT_EQ(editor.parentId, hostwin::SHELL_PROCESS_ID);
    EXPECT_FALSE(editor.uiAccess);
    // Medium is the shell's level. High here would mean the editor had inherited the program's own
    // token.
    EXPECT_EQ(editor.level, hostwin::Integrity::Medium);
    EXPECT_FALSE(editor.inheritHandles);
    EXPECT_EQ(hostwin::OpenDesktopHandles(), 0u);
    EXPECT_TRUE(hostwin::DesktopFaults().empty());
    EXPECT_TRUE(LogHas("settings: editor started as the shell's child: " + expected));
  }
}

TEST_F(ToolsTest, Settings_WithoutAShell_StartsNothing_RatherThanWithOurToken) {
  hostwin::SetProgramUIAccess(true);
  // Takes away the process whose token the editor should get. What remains is the program's own
  // token with UI access, so the editor must not start at all.
  hostwin::SetShellProcess(false);
  At(10, [&] { Command(IDM_SETTINGS); });
  At(20, [&] { Close(); });
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_TRUE(hostwin::StartedProcesses().empty());
  EXPECT_EQ(hostwin::OpenDesktopHandles(), 0u);
  EXPECT_TRUE(LogHas("settings: editor not started: no shell process"));
}

TEST(EditorCommand, TooLongForItsBuffer_IsRefused) {
  char out[16];
  // The finished command would be 33 characters and a terminator, 34 bytes against the buffer's
  // 16.
  EXPECT_FALSE(BuildEditorCommand("ed.exe %1", "C:\\a\\long\\path\\Palmdex.ini", out, sizeof out));
  // Eleven characters and the terminator make 12 bytes, which fit.
  EXPECT_TRUE(BuildEditorCommand("ed %1", "C:\\x.ini", out, sizeof out));
  EXPECT_STREQ(out, "ed C:\\x.ini");
}

// ---- About ------------------------------------------------------------------------------------

TEST_F(ToolsTest, About_ListsVersionBuildSettingsPanelDriverAndLog_AndCopiesThem) {
  hostwin::SetDriverLibraryPath("C:\\Windows\\SysWOW64\\XTouch32EX.dll");
  std::string shown;
  // Registered before the run and played when the dialog opens. It fills shown by reference, so
  // the text outlives the dialog.
  hostwin::ScriptDialog([&](HWND dialog) {
    shown = hostwin::DialogItemText(dialog, IDC_ABOUT_TEXT);
    // The menu is still there while the window is open: chosen again, it opens no second one.
    Command(IDM_ABOUT);
    (void)hostwin::Pump();
    // Copy has to come before OK, which closes the dialog.
    hostwin::PressDialogButton(dialog, IDC_ABOUT_COPY);
    hostwin::PressDialogButton(dialog, IDOK);
  });
  At(10, [&] { Command(IDM_ABOUT); });
  At(20, [&] { Close(); });
  EXPECT_EQ(RunPalmdex(), 0);
  // The pointer size tells the build: 4 bytes give 32, 8 bytes give 64.
  std::string const bits = std::to_string(sizeof(void*) * 8);
  EXPECT_EQ(shown, std::string("Palmdex version ") + PALMDEX_VERSION_STRING + " (" + bits +
                       "-bit build)\r\n"
                       "Settings file: " +
                       SettingsPath() +
                       "\r\n"
                       "Touch panel: in use (XTouchPanel0)\r\n"
                       "Driver library: C:\\Windows\\SysWOW64\\XTouch32EX.dll\r\n"
                       "Log: " +
                       local + "\\Palmdex\\Palmdex.log\r\n");
  EXPECT_EQ(hostwin::ClipboardText(), shown);
  EXPECT_FALSE(hostwin::ClipboardOpen());
  // One call in all shows that the second choice from the menu opened no further window.
  ASSERT_EQ(hostwin::DialogCalls().size(), 1u);
  EXPECT_EQ(hostwin::DialogCalls()[0].result, IDOK);
  EXPECT_EQ(hostwin::OpenDesktopHandles(), 0u);  // the clipboard owns the copy
  EXPECT_TRUE(hostwin::DesktopFaults().empty());
}

TEST_F(ToolsTest, About_InJapanese_InTouchPanelMode_WithoutDriverOrLog) {
  hostwin::SetUserLanguage(0x0411, 932);
  hostwin::SetEnvironment("LOCALAPPDATA", "");
  std::string shown;
  hostwin::ScriptDialog(
      [&](HWND dialog) { shown = hostwin::DialogItemText(dialog, IDC_ABOUT_TEXT); });
  // Leaving touchpad mode releases the panel, so the window opened by the next step reports it as
  // not in use.
  At(10, [&] { Command(IDM_TOUCHPANEL); });
  At(20, [&] { Command(IDM_ABOUT); });
  At(30, [&] { Close(); });
  EXPECT_EQ(RunPalmdex(), 0);
  std::string const bits = std::to_string(sizeof(void*) * 8);
  // The dialog's text is in code page 932 and this source is UTF-8, so one side must be converted
  // before they compare.
  EXPECT_EQ(FromCp932(shown), std::string("Palmdex バージョン ") + PALMDEX_VERSION_STRING + " (" +
                                  bits +
                                  " ビット版)\r\n"
                                  "設定ファイル: " +
                                  SettingsPath() +
                                  "\r\n"
                                  "タッチパネル: 未使用\r\n"
                                  "ドライバー ライブラリ: 読み込まれていません\r\n"
                                  "ログ: なし\r\n");
  // Closed with Esc: nothing copied.
  EXPECT_EQ(hostwin::ClipboardText(), "");
  ASSERT_EQ(hostwin::DialogCalls().size(), 1u);
  EXPECT_EQ(hostwin::DialogCalls()[0].result, IDCANCEL);
}

// ---- Start at logon ---------------------------------------------------------------------------

TEST_F(ToolsTest, StartAtLogon_IsTheUsersOwnValue_TickedUntilUnticked) {
  At(10, [&] {
    // The window exists only while the program runs, so it is looked up inside the step.
    window = MainWindow();
    EXPECT_TRUE(Checked(IDM_START_AT_LOGON));  // nothing stored: the machine's choice
    Command(IDM_START_AT_LOGON);
  });
  At(20, [&] {
    EXPECT_FALSE(Checked(IDM_START_AT_LOGON));
    // Neither 0 nor 1, so a read that leaves the variable untouched cannot pass for a stored
    // value.
    DWORD value = 7;
    EXPECT_TRUE(hostwin::RegistryDword(HKEY_CURRENT_USER, kUserKey, kStartAtLogonValue, &value));
    EXPECT_EQ(value, 0u);
    Command(IDM_START_AT_LOGON);
  });
  At(30, [&] {
    EXPECT_TRUE(Checked(IDM_START_AT_LOGON));
    DWORD value = 7;
    EXPECT_TRUE(hostwin::RegistryDword(HKEY_CURRENT_USER, kUserKey, kStartAtLogonValue, &value));
    EXPECT_EQ(value, 1u);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_TRUE(LogHas("start at logon: off by the menu"));
  EXPECT_TRUE(LogHas("start at logon: on by the menu"));
  EXPECT_EQ(hostwin::OpenDesktopHandles(), 0u);
}

TEST_F(ToolsTest, StartAtLogon_StoredOff_IsUntickedAtStart) {
  // Registry names ignore case on Windows, so the value must be found although key and name are
  // spelled in a case of their own.
  hostwin::SetRegistryDword(HKEY_CURRENT_USER, "SOFTWARE\\PALMDEX", "startatlogon", 0);
  At(10, [&] {
    window = MainWindow();
    EXPECT_FALSE(Checked(IDM_START_AT_LOGON));
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

// UserSetup.exe /start reads the very key and value the menu writes.
TEST(StartAtLogonStore, UserSetupReadsTheValueTheMenuWrites) {
  // If the script cannot be opened the text stays empty, and the search below fails instead of
  // passing unnoticed.
  std::ifstream in(PALMDEX_SOURCE_DIR "/packaging/UserSetup.nsi");
  std::stringstream text;
  text << in.rdbuf();
  // The whole instruction is searched for literally, so changing the register, the spacing or
  // either constant on one side alone fails the test.
  std::string const read =
      std::string("ReadRegDWORD $3 HKCU \"") + kUserKey + "\" \"" + kStartAtLogonValue + "\"";
  EXPECT_NE(text.str().find(read), std::string::npos) << read;
}

// ---- the log ----------------------------------------------------------------------------------

TEST_F(ToolsTest, Log_RecordsStartModesHookAndEnd) {
  // Two monitors side by side span 3840 pixels, yet the start line is expected to give 1920x1080,
  // the size of the first, beside the count of 2.
  hostwin::SetMonitors({hostwin::MonitorSpec{{0, 0, 1920, 1080}, 144, 1},
                        hostwin::MonitorSpec{{1920, 0, 3840, 1080}, 144, 2}});
  // This value and the next four are joined in the start line: 10, 0, 22631, 2861 and 23H2 become
  // "10.0.22631.2861 23H2".
  hostwin::SetRegistryDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                            "CurrentMajorVersionNumber", 10);
  hostwin::SetRegistryDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                            "CurrentMinorVersionNumber", 0);
  hostwin::SetRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                             "CurrentBuild", "22631");
  hostwin::SetRegistryDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                            "UBR", 2861);
  hostwin::SetRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                             "DisplayVersion", "23H2");
  // The program starts in touchpad mode with the panel bound, so the double tap releases it, the
  // menu binds it again, and closing releases it a last time.
  At(10, [&] { CtrlDoubleTap(); });
  At(1000, [&] { Command(IDM_TOUCHPAD); });
  At(2000, [&] { Close(); });
  EXPECT_EQ(RunPalmdex(), 0);
  std::string const bits = std::to_string(sizeof(void*) * 8);
  std::vector<std::string> const expected = {
      std::string("start: Palmdex ") + PALMDEX_VERSION_STRING + " (" + bits +
          "-bit), Windows 10.0.22631.2861 23H2, 144 dpi, 2 monitor(s), desktop 1920x1080, "
          "settings " +
          SettingsPath(),
      "mode: touchpad, at start",
      "binding made; device \"XTouchPanel0\" handle 0x00001234 mode word 0x00000005 "
      "registration 0x00005150",
      "hook: started with HookKeyCode 162, HookKeyAction 2, HookKeyTime 500 (answer 1)",
      "mode: touch panel, by the hotkey",
      "binding released; device \"XTouchPanel0\" handle 0x00001234 mode word 0x00000005 "
      "registration 0x00005150",
      "mode: touchpad, by the menu",
      "binding made; device \"XTouchPanel0\" handle 0x00001234 mode word 0x00000005 "
      "registration 0x00005150",
      "binding released; device \"XTouchPanel0\" handle 0x00001234 mode word 0x00000005 "
      "registration 0x00005150",
      "hook: ended",
      "end",
  };
  // The whole list is compared, so an extra, missing or reordered line fails. Each mode line
  // stands before the binding change it causes.
  EXPECT_EQ(LogLines(), expected);
  // Stamped with the local time: the clock's tick from a fixed day in the stand-in.
  EXPECT_EQ(LogText().substr(0, 11), "2026-12-18 ");
}

TEST_F(ToolsTest, Log_AFailedBindingAtStart_EndsSilently_ButLeavesItsReason) {
  struct Case {
    const char* name;
    std::function<void()> fault;
    std::string reason;
  };
  Case const cases[] = {
      {"no panel", [] { hostwin::xtouch::SetPanels({}); },
       "binding failed: the driver named no touch panel; device \"\""},
      {"open refused", [] { hostwin::xtouch::SetOpenResult(0); },
       "binding failed: the driver did not open the panel; device \"XTouchPanel0\""},
      {"panel kept", [] { hostwin::xtouch::SetAcceptResult(0); },
       "binding failed: the driver did not hand the panel over; device \"XTouchPanel0\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // Goes in after the fresh SetUp and before the run, because the binding is tried right at the
    // start.
    c.fault();
    // No step closes the program here: the failed binding ends it, and still with exit code 0.
    EXPECT_EQ(RunPalmdex(), 0);
    EXPECT_TRUE(hostwin::TrayIcons().empty());
    EXPECT_TRUE(hostwin::DialogCalls().empty());
    std::vector<std::string> const lines = LogLines();
    // The start line, the mode, the reason and the end make four. The check also guards the
    // indexing below.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "mode: touchpad, at start");
    // Only the beginning is compared, as the line may go on with more details of the device.
    EXPECT_EQ(lines[2].substr(0, c.reason.size()), c.reason);
    EXPECT_EQ(lines.back(), "end");
  }
}

TEST_F(ToolsTest, Log_AReload_NamesTheKeysThatChanged_AndARefusedFileWhy) {
  At(10, [&] {
    std::string text = ReadFile("Palmdex.ini");
    // 21 is the length of "PointerSpeed=1.200000", and 15 below that of "HookKeyCode=162". Both
    // edits go out in one write, so one reload line can name both keys.
    text.replace(text.find("PointerSpeed=1.200000"), 21, "PointerSpeed=2.5");
    text.replace(text.find("HookKeyCode=162"), 15, "HookKeyCode=163");
    WriteFile("Palmdex.ini", text);
  });
  At(3000, [&] {
    hostwin::SetFileDenied("Palmdex.ini", true);
    // Completes the watch's request with an error, which makes the program try the file again
    // although nobody saved it. ERROR_ACCESS_DENIED is the 5 in the expected line.
    hostwin::FailDirectoryRequests(ERROR_ACCESS_DENIED);
  });
  At(4000, [&] { Close(); });
  EXPECT_EQ(RunPalmdex(), 0);
  EXPECT_TRUE(LogHas("settings reloaded: PointerSpeed 1.2 -> 2.5, HookKeyCode 162 -> 163"));
  EXPECT_TRUE(LogHas("settings file not read (access denied, 5): the settings in force stay"));
}

TEST_F(ToolsTest, Log_PastItsBound_BecomesTheOlderFile_AndStaysBounded) {
  std::filesystem::create_directory(local + "/Palmdex");
  WriteFile(LogFile() + ".1", "the oldest\r\n");
  // Leaves only 100 bytes below the bound, so the first lines of this run already carry the log
  // past it.
  std::string const old(LOG_LIMIT_BYTES - 100, 'x');
  WriteFile(LogFile(), old);
  // A run of mode changes, each worth two lines or more.
  for (DWORD t = 10; t < 2000; t += 10) At(t, [&] { CtrlDoubleTap(); });
  At(3000, [&] { Close(); });
  EXPECT_EQ(RunPalmdex(), 0);
  // The former older file has been replaced. That it still equals the old text also shows the log
  // moved over just once, since a second time would have put this run's lines there.
  EXPECT_EQ(ReadFile(LogFile() + ".1"), old);
  EXPECT_LE(std::filesystem::file_size(LogFile()), LOG_LIMIT_BYTES);
  EXPECT_EQ(LogLines().back(), "end");
}

TEST_F(ToolsTest, Log_WritesNothingPerSample) {
  uintmax_t before = 0;
  // Taken after the program's opening lines, so those do not count as growth.
  At(10, [&] { before = std::filesystem::file_size(LogFile()); });
  // Posts 248 samples, from tick 20 to 1996, moving from 0.302 to 0.4996. t is captured by value
  // because the loop has ended by the time the steps run.
  for (DWORD t = 20; t < 2000; t += 8)
    At(t, [t] { hostwin::xtouch::PostSampleAt(1, 0.3 + t / 10000.0, 0.5); });
  At(2000, [&] { hostwin::xtouch::PostSample(0, 0); });
  At(2500, [&] {
    // Rules out an empty log, for which the equality below would prove nothing.
    EXPECT_GT(before, 0u);
    EXPECT_EQ(std::filesystem::file_size(LogFile()), before);
    Close();
  });
  EXPECT_EQ(RunPalmdex(), 0);
}

// ---- the model --------------------------------------------------------------------------------

// The program names its files ".\\name", as Windows reads them.
TEST(HostwinPaths, FullPathName_TakesBackslashesAsSeparators) {
  char full[MAX_PATH];
  // The "." drops out and "b" is cancelled by "..", which leaves "a" and the file name. Zero is
  // the call's sign of failure, and the file need not exist.
  ASSERT_GT(GetFullPathNameA("a\\.\\b\\..\\Palmdex.ini", sizeof full, full, nullptr), 0u);
  EXPECT_EQ(std::string(full), std::filesystem::current_path().string() + "/a/Palmdex.ini");
}
