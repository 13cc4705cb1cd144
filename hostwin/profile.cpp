// Private-profile (ini file) functions on real files, behaving as Windows does for the
// settings file of Palmdex. The file is read afresh at every call and edited as text, so
// every byte the program does not ask to change stays as it was, and a write of the value
// already present leaves the file (and its modification time) alone: the settings watcher
// must not see the write-back of an unchanged load as a new save.
//
// Windows' rules followed here:
// - Lines end with CR LF, LF or a lone CR; new lines are always written with CR LF.
// - "[name]" opens a section, "key=value" is an entry; a line without '=' is no entry and a
//   '[' without its ']' opens no section. Listing a section gives its entries and its other
//   lines as they stand, comments (';' first) left out.
//   Names and values are compared and returned without surrounding blanks; names compare
//   without regard to case. The first section of a name, and in it the first entry of a
//   key, is the one read and written.
// - A value enclosed in a matching pair of double or single quotes is returned without them.
// - A file that starts with a UTF-16 LE byte-order mark is Unicode text: read as such (the
//   ANSI functions receive values in the code page, '?' for what it lacks) and written back in
//   UTF-16 LE with its mark. A UTF-8 byte-order mark is not recognised: it is part of the first
//   line, so a section header on that line is not a header.
// - The file is opened as Windows' share check allows; how Windows itself opens it is not
//   documented, so the stand-in takes the most permissive reading (read and write sharing):
//   another program's writes can then interleave with the program's, the worst case for it.
//   A file another program holds without read sharing reads as missing, one held without
//   write sharing cannot be written.
// - A new key goes behind the last non-blank line of its section, a new section at the end
//   of the file, without a blank line before it.
#include "hostwin/control.h"
#include "hostwin/hostwin.h"
#include "hostwin/internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace hostwin::detail {
ProfileFileHooks profileFileHooks{};
}  // namespace hostwin::detail

namespace {
long profileWriteCalls;
}  // namespace

long hostwin::ProfileWriteCalls() { return profileWriteCalls; }

namespace {

enum class LineKind { Blank, Section, Entry, Other };

struct Line {
  size_t begin;  // first byte of the line
  size_t end;    // first byte of the line's terminator (or of the next line when it has none)
  size_t next;   // first byte of the next line
  LineKind kind;
  std::string_view name;   // section name or key, without surrounding blanks
  std::string_view value;  // entry value as written, without surrounding blanks
};

struct Profile {
  std::string text;  // UTF-8 when the file is UTF-16, so every byte of it round-trips
  std::vector<Line> lines;
  bool utf16 = false;
};

// Extent of one section: its header line and the lines up to the next header.
struct SectionSpan {
  size_t header;
  size_t end;  // one past the last line that belongs to the section
};

constexpr size_t kNone = static_cast<size_t>(-1);
constexpr std::string_view kNewLine = "\r\n";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

// The program names its file ".\Palmdex.ini": relative to the current directory at the moment
// of the call, with Windows' separator. A name without any directory part means the Windows
// directory to Windows, which the stand-in does not have; reading the current directory
// instead would hide exactly that fault, so it stops the run.
std::string HostPath(LPCSTR file) {
  std::string path(file);
  bool hasDirectory = false;
  for (char& c : path) {
    if (c == '\\') c = '/';
    if (c == '/') hasDirectory = true;
  }
  if (!hasDirectory) {
    std::fprintf(stderr,
                 "hostwin: profile file \"%s\" has no directory part; Windows would look for it "
                 "in the Windows directory, which the stand-in does not model\n",
                 file);
    std::abort();
  }
  auto const onDisk = hostwin::detail::profileFileHooks.onDisk;
  return onDisk == nullptr ? path : onDisk(path.c_str());
}

// A file denied to the program, on a folder gone away or waiting for its deletion cannot be
// opened: it reads as missing, and a write fails.
bool Reachable(const std::string& path) {
  auto const reachable = hostwin::detail::profileFileHooks.reachable;
  return reachable == nullptr || reachable(path.c_str());
}

void ParseLines(Profile& profile) {
  std::string_view text = profile.text;
  size_t pos = 0;
  while (pos < text.size()) {
    Line line{};
    line.begin = pos;
    size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    line.end = end;
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
      line.next = end + 2;
    } else {
      line.next = end < text.size() ? end + 1 : end;
    }

    std::string_view content = Trim(text.substr(pos, end - pos));
    if (content.empty()) {
      line.kind = LineKind::Blank;
    } else if (content.front() == '[') {
      // Without its closing bracket the line opens no section.
      size_t close = content.find(']');
      line.kind = close == std::string_view::npos ? LineKind::Other : LineKind::Section;
      if (close != std::string_view::npos) line.name = Trim(content.substr(1, close - 1));
    } else if (size_t eq = content.find('='); eq != std::string_view::npos) {
      line.kind = LineKind::Entry;
      line.name = Trim(content.substr(0, eq));
      line.value = Trim(content.substr(eq + 1));
    } else {
      line.kind = LineKind::Other;
    }
    profile.lines.push_back(line);
    pos = line.next;
  }
}

bool SharingAllows(const std::string& path, DWORD access) {
  auto const check = hostwin::detail::profileFileHooks.sharingAllows;
  return check == nullptr || check(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE);
}

DWORD const kReadAccess = GENERIC_READ;
DWORD const kWriteAccess = GENERIC_READ | GENERIC_WRITE;

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16 LE to UTF-8; a lone surrogate is carried as its own three bytes, so the text goes
// back to the very same units (an odd last byte is dropped).
std::string Utf16ToUtf8(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t c = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      uint32_t const low =
          static_cast<unsigned char>(bytes[i + 2]) | static_cast<unsigned char>(bytes[i + 3]) << 8;
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    AppendUtf8(out, c);
  }
  return out;
}

// Decodes one UTF-8 sequence at text[i]; a byte that starts none is taken as '?'.
uint32_t NextCodePoint(std::string_view text, size_t& i) {
  unsigned char const b = static_cast<unsigned char>(text[i]);
  size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (length == 0 || i + length > text.size()) {
    ++i;
    return '?';
  }
  uint32_t c = length == 1 ? b : b & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += length;
  return c;
}

std::string Utf8ToUtf16WithMark(std::string_view text) {
  std::string out = "\xFF\xFE";
  auto unit = [&out](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (size_t i = 0; i < text.size();) {
    uint32_t const c = NextCodePoint(text, i);
    if (c >= 0x10000) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

// What an ANSI function receives of Unicode text: ASCII stays, the rest is '?' (the stand-in
// has no code page tables).
std::string ToCodePage(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    uint32_t const c = NextCodePoint(text, i);
    out += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return out;
}

// A file that cannot be read counts as empty, as for Windows: reads give their defaults and
// the first write creates it.
bool LoadProfile(const std::string& path, Profile& profile) {
  profile.text.clear();
  profile.lines.clear();
  profile.utf16 = false;
  if (!Reachable(path) || !SharingAllows(path, kReadAccess)) return false;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  char chunk[4096];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    profile.text.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  if (profile.text.size() >= 2 && profile.text[0] == '\xFF' && profile.text[1] == '\xFE') {
    profile.text = Utf16ToUtf8(std::string_view(profile.text).substr(2));
    profile.utf16 = true;
  }
  ParseLines(profile);
  return true;
}

// Rewritten in place rather than renamed over, as Windows does, so a directory watcher sees a
// modification of this very file; one write call keeps the window of a half-written file small.
bool StoreProfile(const std::string& path, const std::string& text) {
  if (!Reachable(path)) return false;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    ssize_t n = pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (ok && ftruncate(fd, static_cast<off_t>(text.size())) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (hostwin::detail::profileFileHooks.changed) hostwin::detail::profileFileHooks.changed();
  return ok;
}

SectionSpan FindSection(const Profile& profile, std::string_view name) {
  for (size_t i = 0; i < profile.lines.size(); ++i) {
    if (profile.lines[i].kind != LineKind::Section || !SameName(profile.lines[i].name, name)) {
      continue;
    }
    size_t end = i + 1;
    while (end < profile.lines.size() && profile.lines[end].kind != LineKind::Section) ++end;
    return {i, end};
  }
  return {kNone, kNone};
}

size_t FindEntry(const Profile& profile, SectionSpan section, std::string_view key) {
  if (section.header == kNone) return kNone;
  for (size_t i = section.header + 1; i < section.end; ++i) {
    const Line& line = profile.lines[i];
    if (line.kind == LineKind::Entry && SameName(line.name, key)) return i;
  }
  return kNone;
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// The entry's value as the read functions return it, or false when section or key is missing.
bool LookUp(LPCSTR section, LPCSTR key, LPCSTR file, std::string& value) {
  Profile profile;
  if (!LoadProfile(HostPath(file), profile)) return false;
  size_t entry = FindEntry(profile, FindSection(profile, section), key);
  if (entry == kNone) return false;
  value = std::string(Unquote(profile.lines[entry].value));
  if (profile.utf16) value = ToCodePage(value);
  return true;
}

// Windows converts the value as its run-time library's RtlCharToInteger does with base 0:
// blanks skipped, one sign, a 0x / 0o / 0b prefix choosing the base, digits up to the first
// character that is not one, accumulated modulo 2^32 (so 4294967297 reads as 1).
UINT ParseProfileInt(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    negative = s[i] == '-';
    ++i;
  }
  unsigned base = 10;
  if (i + 1 < s.size() && s[i] == '0') {
    switch (s[i + 1]) {
      case 'x': base = 16; break;
      case 'o': base = 8; break;
      case 'b': base = 2; break;
      default: break;
    }
    if (base != 10) i += 2;
  }
  uint32_t value = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'z') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'Z') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      break;
    }
    if (digit >= base) break;
    value = value * base + digit;
  }
  return negative ? 0u - value : value;
}

// Where a new entry of the section goes: behind its last non-blank line, so blank lines that
// separate it from the next section stay where they are.
size_t InsertionOffset(const Profile& profile, SectionSpan section, std::string& text) {
  size_t last = section.header;
  for (size_t i = section.header + 1; i < section.end; ++i) {
    if (profile.lines[i].kind != LineKind::Blank) last = i;
  }
  const Line& line = profile.lines[last];
  if (line.next == line.end) {
    // The file ends on this line without a line break: end the line first.
    text.insert(line.end, kNewLine);
    return line.end + kNewLine.size();
  }
  return line.next;
}

}  // namespace

UINT WINAPI GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT def, LPCSTR file) {
  if (hostwin::detail::profileFileHooks.cost) hostwin::detail::profileFileHooks.cost();
  std::string value;
  if (section == nullptr || key == nullptr || file == nullptr) return static_cast<UINT>(def);
  if (!LookUp(section, key, file, value) || value.empty()) return static_cast<UINT>(def);
  return ParseProfileInt(value);
}

DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out,
                                      DWORD size, LPCSTR file) {
  if (hostwin::detail::profileFileHooks.cost) hostwin::detail::profileFileHooks.cost();
  if (out == nullptr || size == 0) return 0;
  if (section == nullptr || key == nullptr) {
    // Listing the sections or keys of a file is not something Palmdex asks for.
    std::fprintf(stderr, "hostwin: GetPrivateProfileStringA without section or key is not "
                         "modelled\n");
    std::abort();
  }
  std::string value;
  if (file == nullptr || !LookUp(section, key, file, value)) {
    std::string_view fallback = def != nullptr ? def : "";
    while (!fallback.empty() && IsBlank(fallback.back())) fallback.remove_suffix(1);
    value = std::string(fallback);
  }
  size_t copied = value.size() < size - 1 ? value.size() : size - 1;
  value.copy(out, copied);
  out[copied] = '\0';
  return static_cast<DWORD>(copied);
}

BOOL WINAPI WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  if (hostwin::detail::profileFileHooks.cost) hostwin::detail::profileFileHooks.cost();
  ++profileWriteCalls;
  if (section == nullptr || file == nullptr) return FALSE;
  const std::string path = HostPath(file);
  if (!SharingAllows(path, kWriteAccess)) return FALSE;
  Profile profile;
  const bool existed = LoadProfile(path, profile);
  std::string text = profile.text;
  const SectionSpan span = FindSection(profile, section);

  if (key == nullptr) {
    if (span.header == kNone) return TRUE;
    size_t from = profile.lines[span.header].begin;
    size_t to = span.end < profile.lines.size() ? profile.lines[span.end].begin : text.size();
    text.erase(from, to - from);
  } else {
    const size_t entry = FindEntry(profile, span, key);
    if (value == nullptr) {
      if (entry == kNone) return TRUE;
      const Line& line = profile.lines[entry];
      text.erase(line.begin, line.next - line.begin);
    } else if (entry != kNone) {
      const Line& line = profile.lines[entry];
      if (line.value == value) return TRUE;
      std::string replacement = std::string(line.name) + "=" + value;
      text.replace(line.begin, line.end - line.begin, replacement);
    } else if (span.header != kNone) {
      size_t at = InsertionOffset(profile, span, text);
      text.insert(at, std::string(key) + "=" + value + std::string(kNewLine));
    } else {
      if (!text.empty() && text.back() != '\n' && text.back() != '\r') text += kNewLine;
      text += std::string("[") + section + "]" + std::string(kNewLine) + key + "=" + value +
              std::string(kNewLine);
    }
  }

  if (existed && text == profile.text) return TRUE;
  return StoreProfile(path, profile.utf16 ? Utf8ToUtf16WithMark(text) : text) ? TRUE : FALSE;
}

DWORD WINAPI GetPrivateProfileSectionA(LPCSTR section, LPSTR out, DWORD size, LPCSTR file) {
  if (hostwin::detail::profileFileHooks.cost) hostwin::detail::profileFileHooks.cost();
  if (out == nullptr || size < 2) return 0;
  // "key=value\0" for each entry, as written (quotes kept), and each other line of the section
  // as it stands, as Windows lists them.
  std::string list;
  Profile profile;
  if (section != nullptr && file != nullptr && LoadProfile(HostPath(file), profile)) {
    SectionSpan const span = FindSection(profile, section);
    for (size_t i = span.header == kNone ? span.end : span.header + 1; i < span.end; ++i) {
      const Line& line = profile.lines[i];
      if (line.kind == LineKind::Entry) {
        list += std::string(line.name) + "=" + std::string(line.value);
      } else if (std::string_view const text = Trim(std::string_view(profile.text).substr(
                     line.begin, line.end - line.begin));
                 line.kind == LineKind::Other && text.front() != ';') {
        list += std::string(text);
      } else {
        continue;
      }
      list += '\0';
    }
    if (profile.utf16) list = ToCodePage(list);
  }
  if (list.size() + 1 > size) {
    // Cut to fit, every string still ended, as Windows does: the count is then size - 2.
    list.copy(out, size - 2);
    out[size - 2] = '\0';
    out[size - 1] = '\0';
    return size - 2;
  }
  list.copy(out, list.size());
  out[list.size()] = '\0';
  if (list.empty()) out[1] = '\0';
  return static_cast<DWORD>(list.size());
}

std::string hostwin::Utf16LeToUtf8(const std::string& bytes) { return Utf16ToUtf8(bytes); }
