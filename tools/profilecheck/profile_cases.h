// One table of private-profile cases, run by the host tests against the stand-in and by
// profilecheck both against the stand-in and against Windows (under Wine), so the stand-in's
// ini behaviour is held to what Windows does. Each case: the settings file before (or none),
// calls on ".\Palmdex.ini" in the order given with what each returns, the file after.
#pragma once

#include "platform/win.h"

#include <optional>
#include <string>
#include <vector>

namespace profilecheck {

enum class CallKind { ReadInt, ReadString, Write, ReadSection };

struct Call {
  CallKind kind;
  const char* section;
  const char* key;      // nullptr: the whole section (Write only)
  const char* text;     // ReadString: the default; Write: the value, nullptr deletes the key
  INT intDefault;       // ReadInt only
  DWORD size;           // ReadString and ReadSection: buffer size in bytes
  bool defaultInBuffer; // ReadString only: the default is passed in the output buffer itself
  DWORD returns;        // ReadInt: the UINT returned; Write: the BOOL; ReadString, ReadSection:
                        // the count
  const char* out;      // ReadString: the text the buffer receives; ReadSection: the listing,
                        // a comma between its strings
};

struct IntRead {
  INT def;
  INT returns;
  const char* section = "Palmdex";
};

struct StringRead {
  const char* def;
  DWORD size;
  const char* out;  // what the buffer receives; the count returned is its length
  // As the settings load passes it: the default text already in the buffer, which is then
  // both the default and the destination.
  bool defaultInBuffer = false;
  const char* section = "Palmdex";
};

Call Int(const char* key, IntRead read);
Call Str(const char* key, StringRead read);
Call Write(const char* key, const char* value, const char* section = "Palmdex");
Call Delete(const char* key, const char* section = "Palmdex");
Call DeleteSection(const char* section);
// GetPrivateProfileSectionA into a buffer of `size` bytes.
Call Section(const char* section, DWORD size, const char* listed, DWORD returns);

struct Case {
  const char* name;               // also names the case in known-differences.txt
  std::optional<std::string> before;  // no value: the file does not exist
  std::vector<Call> calls;
  std::optional<std::string> after;
  bool written;  // whether the calls rewrite the file (its modification time changes)
};

const std::vector<Case>& Cases();

}  // namespace profilecheck
