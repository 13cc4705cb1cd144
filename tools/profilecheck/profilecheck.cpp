// Runs the table of private-profile cases against the Windows this program is built for (the
// host stand-in, or Windows itself under Wine) and prints what each call returned and what
// became of the file, in a text form that run.sh compares between the two. It prints what
// happened, not whether that was expected: the host tests judge the stand-in.
//
// Every case runs in a fresh directory of its own under the current one, reached through
// ".\Palmdex.ini" as the program names its file.
#include "profile_runner.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;
using namespace profilecheck;

namespace {

bool RunCaseIn(const Case& c, const fs::path& dir) {
  std::error_code error;
  fs::remove_all(dir, error);
  if (!fs::create_directory(dir, error)) {
    std::fprintf(stderr, "profilecheck: cannot create %s\n", dir.string().c_str());
    return false;
  }
  const fs::path home = fs::current_path();
  // Named before it runs, so a run that dies in a case says which.
  std::printf("== %s\n", c.name);
  std::fflush(stdout);
  fs::current_path(dir);
  CaseResult const result = RunCase(c);
  fs::current_path(home);

  for (size_t i = 0; i < c.calls.size(); ++i)
    std::printf("%s\n", Describe(c.calls[i], result.calls[i]).c_str());
  if (result.after) {
    std::printf("file %s\nwritten %s\n", Escaped(result.after->data(), result.after->size()).c_str(),
                result.written ? "yes" : "no");
  } else {
    std::printf("file (none)\nwritten no\n");
  }
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::current_path();
  int index = 0;
  for (const Case& c : Cases()) {
    char name[32];
    std::snprintf(name, sizeof name, "case%02d", ++index);
    if (!RunCaseIn(c, work / name)) return 2;
  }
  // The table ran to its end (run.sh tells a run cut short from one that finished by this).
  std::printf("== end\n");
  return 0;
}
