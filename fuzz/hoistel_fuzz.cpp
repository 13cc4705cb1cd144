// Hoistel's reading of images it did not write: the input holds Palmdex.exe and the libraries
// beside it (format in hoistel_input.h), laid into Hoistel's folder, and the real WinMain is
// asked to start Palmdex.exe, as a user of the machine may ask it with files of their making.
//
// Checked after every input, beyond the sanitizers:
// - the exit code is 0, and no file, token or process handle is left open;
// - exactly one line went to the debugger's channel, "Hoistel: ..." and ending in its only
//   line feed: the reason for a refusal, or the failed start (no image runs here);
// - a start was tried at most once, with Palmdex.exe of the folder as the application and that
//   path in quotes as the whole command line, and only for a file with an MZ header whose PE
//   signature lies where the header says;
// - a second run over the same files decides the same way and says the same.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/hoistel_input.h"
#include "fuzz/private_dir.h"
#include "hostwin/control.h"
#include "hostwin/process.h"
#include "hostwin/shell_control.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR cmdLine, int);

namespace {

// What the system folder holds: the libraries the real builds import.
const char* const kSystemLibraries[] = {"kernel32.dll", "msvcrt.dll", "user32.dll",
                                        "shell32.dll",  "advapi32.dll", "gdi32.dll",
                                        "ntdll.dll",    "ole32.dll",  "comctl32.dll"};

std::string folder;  // Hoistel's, in the private directory

struct Outcome {
  bool tried;
  std::string application;
  std::string commandLine;
  std::vector<std::string> lines;
};

[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "\nhoistel_fuzz: broken: %s %s\n", what, detail.c_str());
  std::abort();
}

void Save(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) Fail("cannot write", path);
}

Outcome Launch(const std::string& palmdex) {
  hostwin::ResetProcesses();
  hostwin::SetModuleFileName(folder + "/Hoistel.exe");
  std::string request = palmdex;
  // The debugger's channel keeps every line of the process: this run's are the ones after it.
  size_t const linesBefore = hostwin::DebugLines().size();
  int const code = WinMain(nullptr, nullptr, request.data(), 1);
  if (code != 0) Fail("exit code", std::to_string(code));
  if (hostwin::OpenFileHandles() != 0) Fail("a file handle left open");
  if (hostwin::OpenProcessHandles() != 0) Fail("a token or process handle left open");
  Outcome outcome{};
  auto const& calls = hostwin::ProcessStartCalls();
  if (calls.size() > 1) Fail("more than one start");
  outcome.tried = calls.size() == 1;
  if (outcome.tried) {
    outcome.application = calls[0].application;
    outcome.commandLine = calls[0].commandLine;
  }
  outcome.lines.assign(hostwin::DebugLines().begin() + static_cast<std::ptrdiff_t>(linesBefore),
                       hostwin::DebugLines().end());
  return outcome;
}

// The least an image needs before anything may start: its MZ header and, where that header
// says, the PE signature.
bool LooksLikeAnImage(const std::string& bytes) {
  if (bytes.size() < 64 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
  uint32_t header = 0;
  for (int i = 3; i >= 0; --i) header = (header << 8) | static_cast<unsigned char>(bytes[0x3C + i]);
  return header <= bytes.size() - 4 && bytes.compare(header, 4, std::string("PE\0\0", 4)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzdir::Setup(argc, argv, "palmdex-hoistel-fuzz");
  std::string const root = fuzzdir::Directory();
  folder = root + "/Palmdex";
  std::string const windows = root + "/Windows";
  for (const std::string& made : {folder, windows, windows + "/System32", windows + "/System"}) {
    if (mkdir(made.c_str(), 0700) != 0) Fail("cannot make", made);
  }
  Save(folder + "/Hoistel.exe", "the launcher");
  for (const char* library : kSystemLibraries) Save(windows + "/System32/" + library, "");
  hostwin::SetSystemFolders(windows, windows + "/System32");
  hostwin::SetImageRunner("");  // nothing is ever run
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzdir::Enter();
  std::vector<std::string> const parts = hoistelfuzz::Split(data, size);
  for (size_t i = 0; i < hoistelfuzz::kParts; ++i) {
    std::string const path = folder + "/" + hoistelfuzz::kFileNames[i];
    if (i < parts.size()) {
      Save(path, parts[i]);
    } else {
      std::remove(path.c_str());
    }
  }
  std::string const palmdex = folder + "/Palmdex.exe";

  Outcome const first = Launch(palmdex);
  // What Hoistel said of the input, for a look at one input (fuzz/README.md).
  if (std::getenv("PALMDEX_FUZZ_TRACE") != nullptr)
    for (const std::string& said : first.lines) std::fputs(said.c_str(), stderr);
  if (first.lines.size() != 1) Fail("debug lines:", std::to_string(first.lines.size()));
  std::string const& line = first.lines[0];
  if (line.rfind("Hoistel: ", 0) != 0 || line.find('\n') != line.size() - 1)
    Fail("debug line not one line of Hoistel's:", line);
  if (first.tried) {
    if (first.application != palmdex) Fail("started another file:", first.application);
    if (first.commandLine != "\"" + palmdex + "\"") Fail("command line:", first.commandLine);
    if (!LooksLikeAnImage(parts[0])) Fail("tried to start what is no image");
  }

  Outcome const second = Launch(palmdex);
  if (second.tried != first.tried || second.lines != first.lines)
    Fail("a second run decided otherwise:", second.lines.empty() ? "" : second.lines[0]);
  fuzzdir::Leave();
  return 0;
}
