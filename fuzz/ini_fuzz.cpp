// The settings load under libFuzzer: the input's bytes are .\Palmdex.ini (in a private current
// directory), loaded with LoadSettings and LoadHotkeySettings as the program does. Afterwards:
//
// 1. The first section named Palmdex (names compare without regard to case) holds an entry for
//    each of the fifteen keys, and the first such entry's value is the text of the value in
//    force: "%d" for an integer, "%f" for a finite real whose "%f" text a load reads back
//    whole (15 characters; what is written for a longer one is the program's choice).
// 2. Everything else is kept byte for byte. Precisely: split the file into lines, each with its
//    terminator (CR LF, LF, a lone CR, or none at the end of the file). The key lines are, in
//    the first Palmdex section, the first entry line of each of the fifteen keys. All other
//    lines, in order, are the same before and after the load, with two allowances that belong
//    to the ini writer and not to the program: a last line without a terminator may gain
//    CR LF, and when the file had no Palmdex section, the header the load appends is new.
// 3. A second load writes nothing: the file's bytes stay as the first load left them, and it
//    puts the same values in force (the integers exactly; a real as its "%f" text reads, where
//    that text is short enough to be read back).
//
// Lines are parsed as the private-profile functions do (hostwin/profile.cpp, which
// tools/profilecheck holds to Windows): blanks are spaces and tabs; a line whose trimmed text
// begins with '[' and has a ']' is a section header; otherwise one with '=' is an entry. A file
// behind a UTF-16 LE mark is Unicode text, compared as UTF-8. A UTF-8 mark right before a
// header (blanks between allowed, within the first 16 bytes) is the load's to replace with a
// line holding a blank, so the file before counts as having that line already.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/engine_input.h"
#include "fuzz/private_dir.h"
#include "hostwin/control.h"
#include "shell/settings.h"

namespace {

// The keys, in the file's order: the engine target's list.
int const kKeyCount = enginefuzz::kFieldCount;
char const* const* const kKeys = enginefuzz::kFieldNames;

// Characters of a real's text that a load reads (a 16-byte buffer).
int const kReadBack = 15;

enum class Kind { Blank, Section, Entry, Other };

struct Line {
  std::string text;        // without the terminator
  std::string terminator;  // "\r\n", "\n", "\r" or ""
  Kind kind;
  std::string name;   // section name or key, trimmed
  std::string value;  // entry value, trimmed
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::vector<Line> SplitLines(const std::string& file) {
  std::vector<Line> lines;
  size_t at = 0;
  while (at < file.size()) {
    size_t end = at;
    while (end < file.size() && file[end] != '\r' && file[end] != '\n') ++end;
    Line line;
    line.text = file.substr(at, end - at);
    if (end + 1 < file.size() && file[end] == '\r' && file[end + 1] == '\n')
      line.terminator = "\r\n";
    else if (end < file.size())
      line.terminator = file.substr(end, 1);
    at = end + line.terminator.size();

    std::string_view const content = Trim(line.text);
    if (content.empty()) {
      line.kind = Kind::Blank;
    } else if (content.front() == '[') {
      size_t const close = content.find(']');
      line.kind = close == std::string_view::npos ? Kind::Other : Kind::Section;
      if (close != std::string_view::npos)
        line.name = std::string(Trim(content.substr(1, close - 1)));
    } else if (size_t const eq = content.find('='); eq != std::string_view::npos) {
      line.kind = Kind::Entry;
      line.name = std::string(Trim(content.substr(0, eq)));
      line.value = std::string(Trim(content.substr(eq + 1)));
    } else {
      line.kind = Kind::Other;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// The file's text as the load sees it (see the top of this file).
std::string AsLoadSeesIt(const std::string& file) {
  if (file.size() >= 2 && file[0] == '\xFF' && file[1] == '\xFE')
    return hostwin::Utf16LeToUtf8(file.substr(2));
  size_t const head = file.size() < 16 ? file.size() : 16;
  if (head >= 4 && file.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    size_t at = 3;
    while (at < head && (file[at] == ' ' || file[at] == '\t')) ++at;
    if (at < head && file[at] == '[') return " \r\n" + file.substr(3);
  }
  return file;
}

struct Layout {
  std::vector<Line> lines;
  long section = -1;  // index of the first Palmdex header, -1 without one
  long keyLine[kKeyCount];   // index of each key's line in that section, -1 when absent
};

Layout Parse(const std::string& file) {
  Layout layout;
  layout.lines = SplitLines(file);
  for (long& k : layout.keyLine) k = -1;
  for (size_t i = 0; i < layout.lines.size(); ++i) {
    if (layout.lines[i].kind == Kind::Section && SameName(layout.lines[i].name, "Palmdex")) {
      layout.section = static_cast<long>(i);
      break;
    }
  }
  if (layout.section < 0) return layout;
  for (size_t i = static_cast<size_t>(layout.section) + 1;
       i < layout.lines.size() && layout.lines[i].kind != Kind::Section; ++i) {
    if (layout.lines[i].kind != Kind::Entry) continue;
    for (int k = 0; k < kKeyCount; ++k)
      if (layout.keyLine[k] < 0 && SameName(layout.lines[i].name, kKeys[k]))
        layout.keyLine[k] = static_cast<long>(i);
  }
  return layout;
}

bool IsKeyLine(const Layout& layout, size_t index) {
  for (long k : layout.keyLine)
    if (k == static_cast<long>(index)) return true;
  return false;
}

// The value as the read functions hand it to the program: without a pair of enclosing quotes,
// up to the first zero byte (the program sees a C string).
std::string ValueAsRead(const std::string& value) {
  std::string v = value;
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return std::string(v.c_str());
}

[[noreturn]] void Fail(const std::string& file, const char* what, const char* detail = "") {
  std::fprintf(stderr, "\nini_fuzz: %s %s\nfile after the load (%zu bytes):\n", what, detail,
               file.size());
  for (unsigned char c : file) {
    if (c == '\n' || (c >= 0x20 && c < 0x7f))
      std::fputc(c, stderr);
    else
      std::fprintf(stderr, "\\x%02x", c);
  }
  std::fprintf(stderr, "\n");
  std::abort();
}

std::string ReadFile() {
  std::ifstream in("Palmdex.ini", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const uint8_t* data, size_t size) {
  FILE* file = std::fopen("Palmdex.ini", "wb");
  if (!file) std::abort();
  if (size) (void)std::fwrite(data, 1, size, file);
  (void)std::fclose(file);
}

void Load() {
  LoadSettings();
  LoadHotkeySettings();
}

void CheckKeysHoldValuesInForce(const std::string& file, const Layout& after) {
  if (after.section < 0) Fail(file, "no [Palmdex] section after the load");
  INT const ints[kKeyCount] = {Settings.LeftClickTime,
                        Settings.LeftClickArea,
                        Settings.RightClickTime,
                        Settings.RightClickArea,
                        Settings.VerticalScrollArea,
                        Settings.HorizontalScrollArea,
                        0,
                        0,
                        0,
                        0,
                        Settings.HookKeyCode,
                        Settings.HookKeyAction,
                        Settings.HookKeyTime,
                        Settings.ScrollGlide,
                        Settings.DragLockTime,
                        Settings.TouchMonitor};
  double const reals[kKeyCount] = {0,
                            0,
                            0,
                            0,
                            0,
                            0,
                            Settings.PointerSpeed,
                            Settings.PointerAcceleration,
                            Settings.ScrollSpeed,
                            Settings.ScrollAcceleration,
                            0,
                            0,
                            0,
                            0,
                            0,
                            0};
  for (int k = 0; k < kKeyCount; ++k) {
    if (after.keyLine[k] < 0) Fail(file, "key missing after the load:", kKeys[k]);
    std::string const value = ValueAsRead(after.lines[static_cast<size_t>(after.keyLine[k])].value);
    char expected[400];
    bool const real = k >= 6 && k <= 9;
    if (real && !std::isfinite(reals[k])) continue;  // the file keeps the text that was read
    if (real && std::snprintf(expected, sizeof expected, "%f", reals[k]) > kReadBack) continue;
    if (!real) std::snprintf(expected, sizeof expected, "%d", ints[k]);
    if (value != expected) Fail(file, "the file does not hold the value in force for", kKeys[k]);
  }
}

void CheckOtherLinesKept(const std::string& file, const Layout& before, const Layout& after) {
  std::vector<const Line*> kept;
  for (size_t i = 0; i < before.lines.size(); ++i)
    if (!IsKeyLine(before, i)) kept.push_back(&before.lines[i]);
  std::vector<const Line*> now;
  for (size_t i = 0; i < after.lines.size(); ++i)
    if (!IsKeyLine(after, i) && !(before.section < 0 && static_cast<long>(i) == after.section))
      now.push_back(&after.lines[i]);
  if (kept.size() != now.size()) Fail(file, "lines other than the keys' were added or removed");
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i]->text != now[i]->text) Fail(file, "a line other than the keys' changed");
    bool const lastUnterminated = kept[i] == &before.lines.back() && kept[i]->terminator.empty();
    if (kept[i]->terminator != now[i]->terminator &&
        !(lastUnterminated && now[i]->terminator == "\r\n"))
      Fail(file, "a line's end changed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzdir::Setup(argc, argv, "palmdex-ini-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzdir::Enter();
  std::string const original(reinterpret_cast<const char*>(data), size);
  WriteFile(data, size);
  Settings = DefaultSettings;
  Load();
  SettingsRecord const first = Settings;
  std::string const loaded = ReadFile();

  Layout const before = Parse(AsLoadSeesIt(original));
  Layout const after = Parse(AsLoadSeesIt(loaded));
  CheckKeysHoldValuesInForce(loaded, after);
  CheckOtherLinesKept(loaded, before, after);
  if (Settings.ScrollGlide < 0 || Settings.ScrollGlide > kLongestScrollGlide)
    Fail(loaded, "ScrollGlide in force lies outside its range");
  if (Settings.DragLockTime < 0 || Settings.DragLockTime > kLongestDragLockTime)
    Fail(loaded, "DragLockTime in force lies outside its range");

  Load();
  if (ReadFile() != loaded)
    Fail(ReadFile(), "a second load rewrote the file; after the first load it was:\n",
         loaded.c_str());
  INT const a[12] = {first.LeftClickTime,  first.LeftClickArea,      first.RightClickTime,
                     first.RightClickArea, first.VerticalScrollArea, first.HorizontalScrollArea,
                     first.HookKeyCode,    first.HookKeyAction,      first.HookKeyTime,
                     first.ScrollGlide,    first.DragLockTime,       first.TouchMonitor};
  INT const b[12] = {
      Settings.LeftClickTime,  Settings.LeftClickArea,      Settings.RightClickTime,
      Settings.RightClickArea, Settings.VerticalScrollArea, Settings.HorizontalScrollArea,
      Settings.HookKeyCode,    Settings.HookKeyAction,      Settings.HookKeyTime,
      Settings.ScrollGlide,    Settings.DragLockTime,       Settings.TouchMonitor};
  if (std::memcmp(a, b, sizeof a) != 0) Fail(loaded, "a second load changed an integer in force");
  double const r1[4] = {first.PointerSpeed, first.PointerAcceleration, first.ScrollSpeed,
                        first.ScrollAcceleration};
  double const r2[4] = {Settings.PointerSpeed, Settings.PointerAcceleration, Settings.ScrollSpeed,
                        Settings.ScrollAcceleration};
  for (int i = 0; i < 4; ++i) {
    if (!std::isfinite(r1[i])) {
      if (r2[i] != r1[i]) Fail(loaded, "a second load changed an infinite real:", kKeys[6 + i]);
      continue;
    }
    char text[400];
    if (std::snprintf(text, sizeof text, "%f", r1[i]) > kReadBack) continue;
    if (r2[i] != std::strtod(text, nullptr))
      Fail(loaded, "a second load put another real in force:", kKeys[6 + i]);
  }
  fuzzdir::Leave();
  return 0;
}
