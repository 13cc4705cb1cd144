#include "shell/settings.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>


namespace {

char const kSection[] = "Palmdex";

// Large enough for "%f" of any finite double (309 integer digits, point, six decimals).
size_t const kLongRealText = 330;
// A load reads at most this many characters of a real (a 16-byte buffer).
size_t const kReadableRealText = 15;

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool SameName(char const* a, size_t aLength, char const* b) {
  if (aLength != std::strlen(b)) return false;
  for (size_t i = 0; i < aLength; ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

// The section's entries as the file holds them, quotes included (GetPrivateProfileStringA
// drops a pair of quotes, so "250" would otherwise pass for 250 and never be put in the
// program's form). Taken once per load by reading the file itself, so a section of any size
// costs one pass; only the first entry of each name counts, as for the profile functions.
// Names and values longer than any the program writes cannot be its keys or its text: they
// are kept out, which at worst costs a write that changes nothing.
size_t const kHeldText = 24;
struct HeldEntry {
  char name[kHeldText];
  char value[kHeldText];
  bool valueFits;
};
struct HeldSection {
  HeldEntry entries[64];  // far more than the program's keys; past it, keys are simply written
  size_t count;
  bool taken;
};
HeldSection held;

HeldEntry* FindHeld(char const* key, size_t keyLength) {
  for (size_t i = 0; i < held.count; ++i)
    if (SameName(key, keyLength, held.entries[i].name)) return &held.entries[i];
  return nullptr;
}

void Hold(char const* name, size_t nameLength, char const* value, size_t valueLength,
          bool valueFits) {
  if (nameLength == 0 || nameLength >= kHeldText) return;
  HeldEntry* entry = FindHeld(name, nameLength);
  if (entry == nullptr) {
    if (held.count == sizeof held.entries / sizeof held.entries[0]) return;
    entry = &held.entries[held.count++];
    std::memcpy(entry->name, name, nameLength);
    entry->name[nameLength] = '\0';
  }
  entry->valueFits = valueFits && valueLength < kHeldText;
  size_t const kept = entry->valueFits ? valueLength : 0;
  std::memcpy(entry->value, value, kept);
  entry->value[kept] = '\0';
}

// One line of the file as the section scan sees it: its first bytes, enough for any name and
// value the program writes, and whether it went on past them.
struct ScanLine {
  char text[64];
  size_t length;
  bool cut;
  bool closesBracket;  // a ']' anywhere on the line, kept or not
};

struct Scan {
  ScanLine line;
  bool inSection;
  bool sectionSeen;  // only the first section of the name is read and written
};

void EndLine(Scan& scan) {
  ScanLine& line = scan.line;
  char const* text = line.text;
  size_t length = line.length;
  while (length > 0 && IsBlank(*text)) {
    ++text;
    --length;
  }
  if (length > 0 && *text == '[' && line.closesBracket) {
    char const* close = static_cast<char const*>(std::memchr(text, ']', length));
    char const* name = text + 1;
    size_t nameLength = close == nullptr ? 0 : static_cast<size_t>(close - name);
    while (nameLength > 0 && IsBlank(*name)) {
      ++name;
      --nameLength;
    }
    while (nameLength > 0 && IsBlank(name[nameLength - 1])) --nameLength;
    // A header whose bracket lies past the kept bytes names some other, longer section.
    bool const ours = close != nullptr && !scan.sectionSeen && SameName(name, nameLength, kSection);
    scan.sectionSeen = scan.sectionSeen || ours;
    scan.inSection = ours;
  } else if (scan.inSection && length > 0) {
    char const* equals = static_cast<char const*>(std::memchr(text, '=', length));
    if (equals != nullptr) {
      size_t nameLength = static_cast<size_t>(equals - text);
      while (nameLength > 0 && IsBlank(text[nameLength - 1])) --nameLength;
      char const* value = equals + 1;
      size_t valueLength = length - static_cast<size_t>(value - text);
      while (valueLength > 0 && IsBlank(*value)) {
        ++value;
        --valueLength;
      }
      while (valueLength > 0 && IsBlank(value[valueLength - 1])) --valueLength;
      if (nameLength < kHeldText && FindHeld(text, nameLength) == nullptr)
        Hold(text, nameLength, value, valueLength, !line.cut);
    }
  }
  line.length = 0;
  line.cut = false;
  line.closesBracket = false;
}

void ScanChar(Scan& scan, char c) {
  ScanLine& line = scan.line;
  if (c == ']') line.closesBracket = true;
  if (line.length < sizeof line.text) {
    line.text[line.length++] = c;
  } else {
    line.cut = true;
  }
}

// Reads the file once and holds what its section says. CR, LF and CR LF end lines; a file that
// starts with a UTF-16 LE mark is read as such, the program's text being plain ASCII.
void TakeHeldSection() {
  held.count = 0;
  held.taken = true;
  HANDLE const file = CreateFileA(kSettingsFile, GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  Scan scan = {};
  char chunk[512];
  DWORD got = 0;
  bool first = true, utf16 = false, lowByteWaiting = false;
  char lowByte = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    DWORD at = 0;
    if (first && got >= 2 && chunk[0] == '\xFF' && chunk[1] == '\xFE') {
      utf16 = true;
      at = 2;
    }
    first = false;
    for (; at < got; ++at) {
      char c = chunk[at];
      if (utf16) {
        if (!lowByteWaiting) {
          lowByte = c;
          lowByteWaiting = true;
          continue;
        }
        lowByteWaiting = false;
        c = (c == '\0' && static_cast<unsigned char>(lowByte) < 0x80) ? lowByte : '?';
      }
      if (c == '\r' || c == '\n') {
        EndLine(scan);
      } else {
        ScanChar(scan, c);
      }
    }
  }
  EndLine(scan);
  (void)CloseHandle(file);
}

// Whether the section's first entry of `key` is written exactly as `text`.
bool FileHolds(LPCSTR key, LPCSTR text) {
  if (!held.taken) TakeHeldSection();
  HeldEntry const* entry = FindHeld(key, std::strlen(key));
  return entry != nullptr && entry->valueFits && std::strcmp(entry->value, text) == 0;
}

bool deferWriteBack;
bool writeBackDue;

// Writes the value back only when the file does not already hold exactly this text, so a
// load over a complete, canonical file leaves the file (and its watchers) alone.
void WriteBack(LPCSTR key, LPCSTR text) {
  // The scan alone can be fooled: a line holding a NUL byte reads as one entry to it and as
  // none to the profile functions.
  char read[kReadableRealText + 2];
  (void)GetPrivateProfileStringA(kSection, key, "", read, sizeof read, kSettingsFile);
  if (std::strcmp(read, text) == 0 && FileHolds(key, text)) return;
  if (deferWriteBack) {
    writeBackDue = true;
    return;
  }
  if (WritePrivateProfileStringA(kSection, key, text, kSettingsFile))
    Hold(key, std::strlen(key), text, std::strlen(text), true);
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
// The file is opened for writing only when there is a mark to mend, and then only while no
// other program holds it for writing (the mend waits for the write-back otherwise), sharing
// delete either way: an editor's rename onto the file must never fail because of us.
void UncoverHeaderBehindByteOrderMark() {
  DWORD const share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE file = CreateFileA(kSettingsFile, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  char head[16];
  DWORD got = 0;
  bool hidden = false;
  if (ReadFile(file, head, sizeof head, &got, nullptr) && got >= 4 && head[0] == '\xEF' &&
      head[1] == '\xBB' && head[2] == '\xBF') {
    DWORD at = 3;
    while (at < got && IsBlank(head[at])) ++at;
    hidden = at < got && head[at] == '[';
  }
  (void)CloseHandle(file);
  if (!hidden) return;
  if (deferWriteBack) {
    writeBackDue = true;
    return;
  }
  file =
      CreateFileA(kSettingsFile, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0)
    (void)WriteFile(file, " \r\n", 3, &written, nullptr);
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
  return ReadBoundedIntSetting(key, defaultValue, INT_MIN, INT_MAX);
}

INT ReadBoundedIntSetting(LPCSTR key, INT defaultValue, INT lowest, INT highest) {
  INT value = static_cast<INT>(GetPrivateProfileIntA(kSection, key, defaultValue, kSettingsFile));
  if (value < lowest) value = lowest;
  if (value > highest) value = highest;
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  WriteBack(key, text);
  return value;
}

double ReadRealSetting(LPCSTR key, double defaultValue) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%f", defaultValue);
  (void)GetPrivateProfileStringA(kSection, key, buffer, buffer, sizeof buffer, kSettingsFile);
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

void DeferSettingsWriteBack(bool defer) { deferWriteBack = defer; }

bool TakeSettingsWriteBackDue() {
  bool const due = writeBackDue;
  writeBackDue = false;
  return due;
}

SettingsFileSize CheckSettingsFileSize() {
  HANDLE const file = CreateFileA(kSettingsFile, GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD const error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
               ? SettingsFileSize::Missing
               : SettingsFileSize::Unreadable;
  }
  LARGE_INTEGER size;
  BOOL const known = GetFileSizeEx(file, &size);
  (void)CloseHandle(file);
  if (!known) return SettingsFileSize::Unreadable;
  return size.QuadPart > kLargestSettingsFile ? SettingsFileSize::TooLarge : SettingsFileSize::Fits;
}

void LoadSettingsAtStart() {
  if (CheckSettingsFileSize() == SettingsFileSize::TooLarge) return;
  LoadSettings();
  LoadHotkeySettings();
}

void LoadSettings(SettingsRecord* into) {
  UncoverHeaderBehindByteOrderMark();
  held.taken = false;  // the section is read afresh, once, at the first key
  SettingsRecord& r = *into;
  r.LeftClickTime = ReadIntSetting("LeftClickTime", DefaultSettings.LeftClickTime);
  r.LeftClickArea = ReadIntSetting("LeftClickArea", DefaultSettings.LeftClickArea);
  r.RightClickTime = ReadIntSetting("RightClickTime", DefaultSettings.RightClickTime);
  r.RightClickArea = ReadIntSetting("RightClickArea", DefaultSettings.RightClickArea);
  r.VerticalScrollArea = ReadIntSetting("VerticalScrollArea", DefaultSettings.VerticalScrollArea);
  r.HorizontalScrollArea =
      ReadIntSetting("HorizontalScrollArea", DefaultSettings.HorizontalScrollArea);
  r.PointerSpeed = ReadRealSetting("PointerSpeed", DefaultSettings.PointerSpeed);
  r.PointerAcceleration =
      ReadRealSetting("PointerAcceleration", DefaultSettings.PointerAcceleration);
  r.ScrollSpeed = ReadRealSetting("ScrollSpeed", DefaultSettings.ScrollSpeed);
  r.ScrollAcceleration = ReadRealSetting("ScrollAcceleration", DefaultSettings.ScrollAcceleration);
}

void LoadHotkeySettings(SettingsRecord* into) {
  SettingsRecord& r = *into;
  r.HookKeyCode = ReadIntSetting("HookKeyCode", DefaultSettings.HookKeyCode);
  r.HookKeyAction = ReadIntSetting("HookKeyAction", DefaultSettings.HookKeyAction);
  r.HookKeyTime = ReadIntSetting("HookKeyTime", DefaultSettings.HookKeyTime);
  // Read last, so that a new file lists them after the keys every version has had. Bounded:
  // a glide of hours would keep its timer running, a lock of days the left button held.
  r.ScrollGlide =
      ReadBoundedIntSetting("ScrollGlide", DefaultSettings.ScrollGlide, 0, kLongestScrollGlide);
  r.DragLockTime =
      ReadBoundedIntSetting("DragLockTime", DefaultSettings.DragLockTime, 0, kLongestDragLockTime);
  r.TouchMonitor = ReadIntSetting("TouchMonitor", DefaultSettings.TouchMonitor);
}
