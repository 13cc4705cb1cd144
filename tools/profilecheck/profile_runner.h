// The one runner of the ini case table: the host tests judge what it gives against each case,
// profilecheck prints it for the comparison with Windows (under Wine).
#pragma once

#include "profile_cases.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace profilecheck {

// What one call of a case gave.
struct Outcome {
  DWORD returned;  // ReadInt: the UINT; Write: the BOOL; ReadString, ReadSection: the count
  std::string out;  // ReadString: the buffer's text up to its NUL; ReadSection: the listing,
                    // a comma between its strings
  size_t touched;   // ReadString, ReadSection: bytes up to the last one the call changed, the
                    // guard bytes past the buffer included
};

struct CaseResult {
  std::vector<Outcome> calls;
  std::optional<std::string> after;  // the file's bytes; no value: there is no file
  bool written;  // the file exists and the calls rewrote it (or made it)
};

// Runs the case in the current directory, which holds no Palmdex.ini: writes the file before,
// makes the calls on ".\Palmdex.ini", reads the file after.
CaseResult RunCase(const Case& c);

// Whether the call wrote past the buffer it was given.
bool Overran(const Call& call, const Outcome& got);

// One line naming the call and what it gave, in the form run.sh compares between builds.
std::string Describe(const Call& call, const Outcome& got);

// Text in double quotes, control and non-ASCII bytes escaped; "NULL" for nullptr.
std::string Escaped(const char* text, size_t size);
std::string Escaped(const char* text);

}  // namespace profilecheck
