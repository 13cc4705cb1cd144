/*
 * Builds a short report on the running program and shows it in a modal dialog that can copy it to
 * the clipboard. ShowAbout has ComposeAboutText fill the shared buffer, then opens the dialog; its
 * procedure reads that same buffer both for the text control and for the copy button. The text is
 * therefore a snapshot taken at opening and does not follow later changes. The open flag keeps a
 * second call from rewriting the buffer while the dialog uses it.
 */
#include "shell/about.h"

#include <cstdio>
#include <cstring>

#include "engine/binding.h"
#include "palmdex_version.h"
#include "resources/resource.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/tray.h"

namespace {

// Both tables fill these fields by position, so a new or moved field must change in each. The
// labels carry their own spaces and colons, because the format strings add none: "-bit build"
// after 64 gives "64-bit build".
struct AboutLabels {
  LPCSTR version;  // before the number
  LPCSTR bits;     // after the word size
  LPCSTR settings;
  LPCSTR panel;
  LPCSTR bound;
  LPCSTR unbound;
  LPCSTR driver;
  LPCSTR noDriver;
  LPCSTR log;
  LPCSTR noLog;
};

AboutLabels const kEnglish = {
    "version ",   "-bit build",       "Settings file: ", "Touch panel: ", "in use",
    "not in use", "Driver library: ", "not loaded",      "Log: ",         "none",
};

// Code page 932 bytes, passed through the ANSI calls unchanged.
AboutLabels const kJapanese = {
    // "バージョン "
    "\x83\x6f\x81\x5b\x83\x57\x83\x87\x83\x93\x20",
    // " ビット版"
    "\x20\x83\x72\x83\x62\x83\x67\x94\xc5",
    // "設定ファイル: "
    "\x90\xdd\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b\x3a\x20",
    // "タッチパネル: "
    "\x83\x5e\x83\x62\x83\x60\x83\x70\x83\x6c\x83\x8b\x3a\x20",
    // "使用中"
    "\x8e\x67\x97\x70\x92\x86",
    // "未使用"
    "\x96\xa2\x8e\x67\x97\x70",
    // "ドライバー ライブラリ: "
    "\x83\x68\x83\x89\x83\x43\x83\x6f\x81\x5b\x20\x83\x89\x83\x43\x83\x75\x83\x89\x83\x8a\x3a\x20",
    // "読み込まれていません"
    "\x93\xc7\x82\xdd\x8d\x9e\x82\xdc\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1",
    // "ログ: "
    "\x83\x8d\x83\x4f\x3a\x20",
    // "なし"
    "\x82\xc8\x82\xb5",
};

char aboutText[2048];
// The tray menu stays reachable while the window is open: a second choice of it shows nothing.
bool aboutOpen;

// Appends a part whole or not at all; the extra 1 is for the terminator. On refusal text and count
// stay as they were, so a later, shorter part may still fit.
bool Add(LPSTR text, size_t size, size_t* used, LPCSTR part) {
  size_t const length = std::strlen(part);
  if (*used + length + 1 > size) return false;
  std::memcpy(text + *used, part, length + 1);
  *used += length;
  return true;
}

// The clipboard owns what it is given: the one block of memory the program allocates, and the
// system frees it, not us. Refused, it stays ours to free.
void CopyToClipboard(HWND dialog, LPCSTR text) {
  if (!OpenClipboard(dialog)) return;
  (void)EmptyClipboard();
  size_t const size = std::strlen(text) + 1;
  // SetClipboardData requires movable memory, hence the lock around the copy.
  HGLOBAL const memory = GlobalAlloc(GMEM_MOVEABLE, size);
  void* const bytes = memory ? GlobalLock(memory) : nullptr;
  if (bytes) {
    std::memcpy(bytes, text, size);
    (void)GlobalUnlock(memory);
    if (!SetClipboardData(CF_TEXT, memory)) (void)GlobalFree(memory);
  } else if (memory) {
    (void)GlobalFree(memory);
  }
  (void)CloseClipboard();
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: (void)SetDlgItemTextA(dialog, IDC_ABOUT_TEXT, aboutText); return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_ABOUT_COPY: CopyToClipboard(dialog, aboutText); return TRUE;
        case IDOK:
        // Esc and the title bar's close button arrive as IDCANCEL, even without a button of that
        // id.
        case IDCANCEL: (void)EndDialog(dialog, LOWORD(wParam)); return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}

}  // namespace

size_t ComposeAboutText(LPSTR text, size_t size) {
  AboutLabels const& labels = JapaneseAnsiText() ? kJapanese : kEnglish;
  size_t used = 0;
  // Makes the buffer a valid empty string before the first Add, so size must be at least 1.
  text[0] = '\0';
  // The 64 bytes beyond a full path hold the label, CR LF and terminator; the longest path label,
  // the Japanese driver one, takes 23.
  char line[MAX_PATH + 64];

  std::snprintf(line, sizeof line, "Palmdex %s%s (%d%s)\r\n", labels.version,
                PALMDEX_VERSION_STRING, static_cast<int>(sizeof(void*) * 8), labels.bits);
  (void)Add(text, size, &used, line);

  char path[MAX_PATH];
  DWORD const pathLength = GetFullPathNameA(kSettingsFile, sizeof path, path, nullptr);
  // Zero means failure, and a result of the buffer's size or more means the path did not fit;
  // either way the bare file name is shown.
  if (pathLength == 0 || pathLength >= sizeof path)
    std::snprintf(path, sizeof path, "%s", kSettingsFile);
  std::snprintf(line, sizeof line, "%s%s\r\n", labels.settings, path);
  (void)Add(text, size, &used, line);

  LPCSTR const panel = BoundTouchPanelName();
  if (panel[0])
    std::snprintf(line, sizeof line, "%s%s (%s)\r\n", labels.panel, labels.bound, panel);
  else
    std::snprintf(line, sizeof line, "%s%s\r\n", labels.panel, labels.unbound);
  (void)Add(text, size, &used, line);

  // Finds the library only if it is already in the process; it neither loads it nor adds a
  // reference to release.
  HMODULE const driver = GetModuleHandleA("XTouch32EX.dll");
  DWORD const driverLength = driver ? GetModuleFileNameA(driver, path, sizeof path) : 0;
  std::snprintf(line, sizeof line, "%s%s\r\n", labels.driver,
                driverLength > 0 && driverLength < sizeof path ? path : labels.noDriver);
  (void)Add(text, size, &used, line);

  std::snprintf(line, sizeof line, "%s%s\r\n", labels.log, LogPath()[0] ? LogPath() : labels.noLog);
  (void)Add(text, size, &used, line);
  return used;
}

void ShowAbout(HWND owner) {
  if (aboutOpen) return;
  (void)ComposeAboutText(aboutText, sizeof aboutText);
  HINSTANCE const instance = GetModuleHandleA(nullptr);
  WORD const language = JapaneseUser() ? MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)
                                       : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  // The language is asked for explicitly, so the dialog follows JapaneseUser rather than the
  // thread's own language.
  HRSRC const found = FindResourceExA(instance, RT_DIALOG, MAKEINTRESOURCEA(IDD_ABOUT), language);
  HGLOBAL const loaded = found ? LoadResource(instance, found) : nullptr;
  void const* const dialogTemplate = loaded ? LockResource(loaded) : nullptr;
  // Leaving before the flag is set lets a later call try again.
  if (!dialogTemplate) return;
  aboutOpen = true;
  (void)DialogBoxIndirectParamA(instance, static_cast<LPCDLGTEMPLATEA>(dialogTemplate), owner,
                                AboutProc, 0);
  // The dialog call returns only after closing or failing to open, so the flag is cleared in both
  // cases.
  aboutOpen = false;
}
