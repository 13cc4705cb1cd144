/*
 * Plays a case's calls against a real file and records what each gave and what became of the file.
 * RunCase sets up the file, hands the calls to RunCall in order, then reads the file back. The
 * calls share state through that file, so a read sees what earlier writes left. Overran and the
 * text functions work afterwards from the recorded outcomes and touch no file.
 */
#include "profile_runner.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace profilecheck {

namespace {

// The leading ".\" keeps the profile functions in the current directory; Windows looks for a bare
// name in its own directory.
const char kFile[] = ".\\Palmdex.ini";
const char kHostFile[] = "Palmdex.ini";
const unsigned char kSentinel = 0xcc;
const DWORD kGuardBytes = 16;

// How far a call changed a buffer that was all sentinels before it.
size_t Touched(const std::string& buffer) {
  // Scans back from the end, so sentinel values inside the changed part still count: "abc" with
  // its NUL gives 4, an untouched buffer 0.
  size_t touched = buffer.size();
  while (touched > 0 && static_cast<unsigned char>(buffer[touched - 1]) == kSentinel) --touched;
  return touched;
}

// The listing of GetPrivateProfileSectionA with a comma for each NUL between its strings.
std::string Listed(const std::string& buffer, DWORD count) {
  // The count includes the last string's own NUL, dropped here: "a=1" and "b=2" count 8 and give
  // "a=1,b=2". Testing for 0 keeps the unsigned subtraction from wrapping.
  std::string listed = buffer.substr(0, count > 0 ? count - 1 : 0);
  for (char& c : listed)
    if (c == '\0') c = ',';
  return listed;
}

Outcome RunCall(const Call& call) {
  switch (call.kind) {
    case CallKind::ReadInt:
      return {GetPrivateProfileIntA(call.section, call.key, call.intDefault, kFile), "", 0};
    case CallKind::ReadString: {
      std::string buffer(call.size + kGuardBytes, static_cast<char>(kSentinel));
      LPCSTR def = call.text;
      if (call.defaultInBuffer) {
        // Comes after the sentinel fill, so the default's bytes count as touched even where the
        // call leaves them alone.
        std::snprintf(buffer.data(), call.size, "%s", call.text);
        def = buffer.data();
      }
      DWORD const got =
          GetPrivateProfileStringA(call.section, call.key, def, buffer.data(), call.size, kFile);
      return {got, std::string(buffer.c_str()), Touched(buffer)};
    }
    case CallKind::ReadSection: {
      std::string buffer(call.size + kGuardBytes, static_cast<char>(kSentinel));
      DWORD const got = GetPrivateProfileSectionA(call.section, buffer.data(), call.size, kFile);
      return {got, Listed(buffer, got), Touched(buffer)};
    }
    case CallKind::Write:
      return {static_cast<DWORD>(WritePrivateProfileStringA(call.section, call.key, call.text, kFile)),
              "", 0};
  }
  return {};
}

}  // namespace

CaseResult RunCase(const Case& c) {
  // An old modification time shows whether the calls rewrote the file, without waiting. Whole
  // seconds, so Windows' 100 ns file times hold it exactly.
  const auto past = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now()) -
                    std::chrono::hours(48);
  if (c.before) {
    // The temporary stream closes at the end of this statement, so no later flush can disturb the
    // time set next.
    std::ofstream(kHostFile, std::ios::binary) << *c.before;
    fs::last_write_time(kHostFile, past);
  }

  CaseResult result{};
  for (const Call& call : c.calls) result.calls.push_back(RunCall(call));

  if (std::ifstream in{kHostFile, std::ios::binary}) {
    result.after = std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    result.written = !c.before || fs::last_write_time(kHostFile) != past;
  }
  return result;
}

// For a size of 8, touching 8 bytes fits and 9 is an overrun. Calls without a buffer record 0 and
// so pass.
bool Overran(const Call& call, const Outcome& got) { return got.touched > call.size; }

std::string Escaped(const char* text, size_t size) {
  std::string out = "\"";
  for (size_t i = 0; i < size; ++i) {
    // Unsigned, so that byte 0xe9 prints as \xe9; a negative char would be sign-extended to
    // ffffffe9.
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c >= 0x20 && c < 0x7f) {
          out += static_cast<char>(c);
        } else {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
          out += buffer;
        }
    }
  }
  return out + "\"";
}

std::string Escaped(const char* text) {
  // NULL stays unquoted, which tells a null pointer from the text "NULL".
  return text == nullptr ? "NULL" : Escaped(text, std::char_traits<char>::length(text));
}

std::string Describe(const Call& call, const Outcome& got) {
  std::string const args = Escaped(call.section) + ", " + Escaped(call.key);
  std::string const out = Escaped(got.out.data(), got.out.size());
  switch (call.kind) {
    case CallKind::ReadInt:
      // The cast back to signed prints a returned -1 as -1, not 4294967295.
      return "GetPrivateProfileIntA(" + args + ", " + std::to_string(call.intDefault) +
             ") = " + std::to_string(static_cast<INT>(got.returned));
    case CallKind::ReadString:
      return "GetPrivateProfileStringA(" + args + ", " + Escaped(call.text) +
             (call.defaultInBuffer ? " in buffer" : "") + ", " + std::to_string(call.size) +
             ") = " + std::to_string(got.returned) + " " + out + " touched " +
             std::to_string(got.touched);
    case CallKind::ReadSection:
      return "GetPrivateProfileSectionA(" + Escaped(call.section) + ", " +
             std::to_string(call.size) + ") = " + std::to_string(got.returned) + " " + out;
    case CallKind::Write:
      return "WritePrivateProfileStringA(" + args + ", " + Escaped(call.text) +
             ") = " + std::to_string(static_cast<BOOL>(got.returned));
  }
  return "";
}

}  // namespace profilecheck
