#include "shell/settings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>


namespace {

char const kSection[] = "Palmdex";
char const kFile[] = ".\\Palmdex.ini";

// Large enough for "%f" of any finite double (309 integer digits, point, six decimals).
size_t const kLongRealText = 330;
// A load reads at most this many characters of a real (a 16-byte buffer).
size_t const kReadableRealText = 15;

// Room for the section as GetPrivateProfileSectionA lists it; a longer section is simply
// written to, which is never wrong, only not quiet.
size_t const kSectionText = 4096;

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Whether the section's first entry of `key` is written exactly as `text`. The file's own
// text is asked for, quotes included: GetPrivateProfileStringA drops a pair of quotes, so
// "250" would otherwise pass for 250 and never be put in the program's form.
bool FileHolds(LPCSTR key, LPCSTR text) {
  static char section[kSectionText];
  DWORD const length = GetPrivateProfileSectionA(kSection, section, sizeof section, kFile);
  if (length >= sizeof section - 2) return false;
  size_t const keyLength = std::strlen(key);
  for (char const* entry = section; *entry != '\0'; entry += std::strlen(entry) + 1) {
    char const* equals = std::strchr(entry, '=');
    if (equals == nullptr) continue;
    char const* nameEnd = equals;
    while (nameEnd > entry && IsBlank(nameEnd[-1])) --nameEnd;
    char const* name = entry;
    while (name < nameEnd && IsBlank(*name)) ++name;
    if (static_cast<size_t>(nameEnd - name) != keyLength) continue;
    bool same = true;
    for (size_t i = 0; i < keyLength && same; ++i) same = FoldCase(name[i]) == FoldCase(key[i]);
    if (!same) continue;
    char const* value = equals + 1;
    while (IsBlank(*value)) ++value;
    size_t valueLength = std::strlen(value);
    while (valueLength > 0 && IsBlank(value[valueLength - 1])) --valueLength;
    return valueLength == std::strlen(text) && std::memcmp(value, text, valueLength) == 0;
  }
  return false;
}

// Writes the value back only when the file does not already hold exactly this text, so a
// load over a complete, canonical file leaves the file (and its watchers) alone.
void WriteBack(LPCSTR key, LPCSTR text) {
  // The listing alone can be fooled: a line holding a NUL byte lists as two entries, the
  // second of which looks like the key, while a read finds no such key.
  char read[kReadableRealText + 2];
  (void)GetPrivateProfileStringA(kSection, key, "", read, sizeof read, kFile);
  if (std::strcmp(read, text) == 0 && FileHolds(key, text)) return;
  (void)WritePrivateProfileStringA(kSection, key, text, kFile);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text a real is written back as: its six-decimal form, or, for a magnitude whose
// six-decimal form is longer than a load reads (1e8 and more), the most precise shorter form
// that fits. Either way the next load reads back this very number and writes nothing.
void FormatReal(double value, char* text, size_t size) {
  std::snprintf(text, size, "%f", value);
  for (int precision = 15; std::strlen(text) > kReadableRealText && precision > 0; --precision)
    std::snprintf(text, size, "%.*g", precision, value);
}

// Windows' profile functions take a UTF-8 byte-order mark for text of the first line, so a
// section header right behind it goes unseen: the load would use the defaults and its
// write-back would add a second section. The mark is overwritten in place with a line holding
// a blank, so the header starts a line of its own and every other byte stays where it was.
void UncoverHeaderBehindByteOrderMark() {
  HANDLE const file = CreateFileA(kFile, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  char head[16];
  DWORD got = 0;
  if (ReadFile(file, head, sizeof head, &got, nullptr) && got >= 4 && head[0] == '\xEF' &&
      head[1] == '\xBB' && head[2] == '\xBF') {
    DWORD at = 3;
    while (at < got && IsBlank(head[at])) ++at;
    DWORD written = 0;
    if (at < got && head[at] == '[' && SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0)
      (void)WriteFile(file, " \r\n", 3, &written, nullptr);
  }
  (void)CloseHandle(file);
}

}  // namespace

double ParseLeadingReal(LPCSTR text) {
  LPCSTR p = text;
  while (*p == ' ' || *p == '\t') ++p;
  LPCSTR const start = p;
  if (*p == '+' || *p == '-') ++p;
  LPCSTR const digitsStart = p;
  while (IsDigit(*p)) ++p;
  bool sawDigits = p != digitsStart;
  if (*p == '.') {
    ++p;
    LPCSTR const fraction = p;
    while (IsDigit(*p)) ++p;
    sawDigits = sawDigits || p != fraction;
  }
  if (!sawDigits) return 0.0;
  if (*p == 'e' || *p == 'E') {
    LPCSTR q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (IsDigit(*q)) {
      while (IsDigit(*q)) ++q;
      p = q;
    }
  }
  // strtod alone would also take "nan", "inf" and hex forms; hand it only the prefix that
  // the settings grammar admits.
  char number[64];
  size_t length = static_cast<size_t>(p - start);
  if (length >= sizeof number) length = sizeof number - 1;
  std::memcpy(number, start, length);
  number[length] = '\0';
  return std::strtod(number, nullptr);
}

INT ReadIntSetting(LPCSTR key, INT defaultValue) {
  INT const value = static_cast<INT>(GetPrivateProfileIntA(kSection, key, defaultValue, kFile));
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  WriteBack(key, text);
  return value;
}

double ReadRealSetting(LPCSTR key, double defaultValue) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%f", defaultValue);
  (void)GetPrivateProfileStringA(kSection, key, buffer, buffer, sizeof buffer, kFile);
  double const value = ParseLeadingReal(buffer);
  if (std::isfinite(value)) {
    char text[kLongRealText];
    FormatReal(value, text, sizeof text);
    WriteBack(key, text);
  } else {
    // An exponent beyond the range of a double; its "%f" text differs between C runtimes
    // and reads back as 0, so the file keeps the text that was read.
    WriteBack(key, buffer);
  }
  return value;
}

void LoadSettings() {
  UncoverHeaderBehindByteOrderMark();
  Settings.LeftClickTime = ReadIntSetting("LeftClickTime", DefaultSettings.LeftClickTime);
  Settings.LeftClickArea = ReadIntSetting("LeftClickArea", DefaultSettings.LeftClickArea);
  Settings.RightClickTime = ReadIntSetting("RightClickTime", DefaultSettings.RightClickTime);
  Settings.RightClickArea = ReadIntSetting("RightClickArea", DefaultSettings.RightClickArea);
  Settings.VerticalScrollArea =
      ReadIntSetting("VerticalScrollArea", DefaultSettings.VerticalScrollArea);
  Settings.HorizontalScrollArea =
      ReadIntSetting("HorizontalScrollArea", DefaultSettings.HorizontalScrollArea);
  Settings.PointerSpeed = ReadRealSetting("PointerSpeed", DefaultSettings.PointerSpeed);
  Settings.PointerAcceleration =
      ReadRealSetting("PointerAcceleration", DefaultSettings.PointerAcceleration);
  Settings.ScrollSpeed = ReadRealSetting("ScrollSpeed", DefaultSettings.ScrollSpeed);
  Settings.ScrollAcceleration =
      ReadRealSetting("ScrollAcceleration", DefaultSettings.ScrollAcceleration);
}

void LoadHotkeySettings() {
  Settings.HookKeyCode = ReadIntSetting("HookKeyCode", DefaultSettings.HookKeyCode);
  Settings.HookKeyAction = ReadIntSetting("HookKeyAction", DefaultSettings.HookKeyAction);
  Settings.HookKeyTime = ReadIntSetting("HookKeyTime", DefaultSettings.HookKeyTime);
  // Read last, so that a new file lists them after the keys every version has had.
  Settings.ScrollGlide = ReadIntSetting("ScrollGlide", DefaultSettings.ScrollGlide);
  Settings.DragLockTime = ReadIntSetting("DragLockTime", DefaultSettings.DragLockTime);
}
