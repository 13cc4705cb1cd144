// Runs the table of the stand-in's rules against the Windows this program is built for (the
// host stand-in, or Windows itself under Wine) and prints what each case saw. With --check
// (the host's ctest) it fails on any case that does not see its rule; with --rules FILE it
// writes the rules to FILE in the same form, which run.sh compares with what Wine showed.
#include <cstdio>
#include <cstring>

#include "model_cases.h"

using namespace modelcheck;

int main(int argc, char** argv) {
  bool const check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
  if (argc > 2 && std::strcmp(argv[1], "--rules") == 0) {
    FILE* rules = std::fopen(argv[2], "w");
    if (!rules) return 2;
    for (const Case& c : Cases()) {
      std::fprintf(rules, "== %s\n", c.name);
      for (const std::string& line : c.rule) std::fprintf(rules, "%s\n", line.c_str());
    }
    std::fprintf(rules, "== end\n");
    std::fclose(rules);
  }
  int failures = 0;
  for (const Case& c : Cases()) {
    rig::Fresh();
    Lines const saw = c.run();
    std::printf("== %s\n", c.name);
    for (const std::string& line : saw) std::printf("%s\n", line.c_str());
    if (check && saw != c.rule) {
      std::printf("FAIL %s: the rule is\n", c.name);
      for (const std::string& line : c.rule) std::printf("    %s\n", line.c_str());
      ++failures;
    }
    std::fflush(stdout);
  }
  std::printf("== end\n");
  return failures ? 1 : 0;
}
