// Runs the table of private-profile cases against the Windows this program is built for (the
// host stand-in, or Windows itself under Wine) and prints what each call returned and what
// became of the file, in a text form that run.sh compares between the two. It prints what
// happened, not whether that was expected: the host tests judge the stand-in.
//
// Every case runs in a fresh directory of its own under the current one, reached through
// ".\Palmdex.ini" as the program names its file.
#include "profile_cases.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace fs = std::filesystem;
using namespace profilecheck;

namespace {

const char kFile[] = ".\\Palmdex.ini";
const char kHostFile[] = "Palmdex.ini";
const unsigned char kSentinel = 0xcc;
const DWORD kGuardBytes = 16;

std::string Escaped(const char* text, size_t size) {
  std::string out = "\"";
  for (size_t i = 0; i < size; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char buffer[8];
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
          std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
          out += buffer;
        }
    }
  }
  return out + "\"";
}

std::string Escaped(const char* text) {
  return text == nullptr ? "NULL" : Escaped(text, std::char_traits<char>::length(text));
}

// The listing of GetPrivateProfileSectionA with a comma for each NUL between its strings.
std::string Listed(const std::string& buffer, DWORD count) {
  std::string listed = buffer.substr(0, count > 0 ? count - 1 : 0);
  for (char& c : listed)
    if (c == '\0') c = ',';
  return listed;
}

void RunCall(const Call& call) {
  switch (call.kind) {
    case CallKind::ReadInt: {
      UINT got = GetPrivateProfileIntA(call.section, call.key, call.intDefault, kFile);
      std::printf("GetPrivateProfileIntA(%s, %s, %d) = %d\n", Escaped(call.section).c_str(),
                  Escaped(call.key).c_str(), call.intDefault, static_cast<INT>(got));
      break;
    }
    case CallKind::ReadString: {
      std::string buffer(call.size + kGuardBytes, static_cast<char>(kSentinel));
      LPCSTR def = call.text;
      if (call.defaultInBuffer) {
        std::snprintf(buffer.data(), call.size, "%s", call.text);
        def = buffer.data();
      }
      std::string shownDefault = Escaped(call.text) + (call.defaultInBuffer ? " in buffer" : "");
      DWORD got =
          GetPrivateProfileStringA(call.section, call.key, def, buffer.data(), call.size, kFile);
      size_t touched = buffer.size();
      while (touched > 0 && static_cast<unsigned char>(buffer[touched - 1]) == kSentinel) --touched;
      size_t length = 0;
      while (length < buffer.size() && buffer[length] != '\0') ++length;
      std::printf("GetPrivateProfileStringA(%s, %s, %s, %lu) = %lu %s touched %zu\n",
                  Escaped(call.section).c_str(), Escaped(call.key).c_str(),
                  shownDefault.c_str(), static_cast<unsigned long>(call.size),
                  static_cast<unsigned long>(got), Escaped(buffer.data(), length).c_str(), touched);
      break;
    }
    case CallKind::ReadSection: {
      std::string buffer(call.size + kGuardBytes, static_cast<char>(kSentinel));
      DWORD got = GetPrivateProfileSectionA(call.section, buffer.data(), call.size, kFile);
      std::string const listed = Listed(buffer, got);
      std::printf("GetPrivateProfileSectionA(%s, %lu) = %lu %s\n", Escaped(call.section).c_str(),
                  static_cast<unsigned long>(call.size), static_cast<unsigned long>(got),
                  Escaped(listed.data(), listed.size()).c_str());
      break;
    }
    case CallKind::Write: {
      BOOL got = WritePrivateProfileStringA(call.section, call.key, call.text, kFile);
      std::printf("WritePrivateProfileStringA(%s, %s, %s) = %d\n", Escaped(call.section).c_str(),
                  Escaped(call.key).c_str(), Escaped(call.text).c_str(), got);
      break;
    }
  }
}

bool RunCase(const Case& c, const fs::path& dir) {
  std::error_code error;
  fs::remove_all(dir, error);
  if (!fs::create_directory(dir, error)) {
    std::fprintf(stderr, "profilecheck: cannot create %s\n", dir.string().c_str());
    return false;
  }
  const fs::path home = fs::current_path();
  fs::current_path(dir);

  // An old modification time shows whether the calls rewrote the file, without waiting. Whole
  // seconds, so Windows' 100 ns file times hold it exactly.
  const auto past = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now()) -
                    std::chrono::hours(48);
  if (c.before) {
    std::ofstream(kHostFile, std::ios::binary) << *c.before;
    fs::last_write_time(kHostFile, past);
  }

  std::printf("== %s\n", c.name);
  for (const Call& call : c.calls) RunCall(call);

  if (std::ifstream in{kHostFile, std::ios::binary}) {
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    bool written = !c.before || fs::last_write_time(kHostFile) != past;
    std::printf("file %s\nwritten %s\n", Escaped(bytes.data(), bytes.size()).c_str(),
                written ? "yes" : "no");
  } else {
    std::printf("file (none)\nwritten no\n");
  }
  std::fflush(stdout);
  fs::current_path(home);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::current_path();
  int index = 0;
  for (const Case& c : Cases()) {
    char name[32];
    std::snprintf(name, sizeof name, "case%02d", ++index);
    if (!RunCase(c, work / name)) return 2;
  }
  // The table ran to its end (run.sh tells a run cut short from one that finished by this).
  std::printf("== end\n");
  return 0;
}
