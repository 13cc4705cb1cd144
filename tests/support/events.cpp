/*
 * Turns the input the program sent into short strings and compares them with the expected list.
 * SentEvents makes one string per recorded call, joining its records through DescribeRecord, so
 * two records in one call read differently from two calls. SequenceMatches then compares the lists
 * index by index.
 */
#include "support/events.h"

#include <sstream>

namespace testsupport {

std::string DescribeRecord(const INPUT& record) {
  if (record.type != INPUT_MOUSE) return "non-mouse";
  const MOUSEINPUT& mi = record.mi;
  std::ostringstream out;
  // Every engine record is relative, with no time stamp or extra information.
  if (mi.time != 0 || mi.dwExtraInfo != 0 || (mi.dwFlags & MOUSEEVENTF_ABSOLUTE)) out << "odd:";
  // The flags must match a case exactly; a combination falls to the default. A move with the
  // absolute flag reads "odd:flags(0x8001)".
  switch (mi.dwFlags) {
    case MOUSEEVENTF_MOVE: out << "move(" << mi.dx << "," << mi.dy << ")"; break;
    // mouseData is unsigned, so a turn of -120 is stored as 4294967176; the cast brings the sign
    // back.
    case MOUSEEVENTF_WHEEL: out << "wheel(" << static_cast<int32_t>(mi.mouseData) << ")"; break;
    case MOUSEEVENTF_HWHEEL: out << "hwheel(" << static_cast<int32_t>(mi.mouseData) << ")"; break;
    case MOUSEEVENTF_LEFTDOWN: out << "left-down"; break;
    case MOUSEEVENTF_LEFTUP: out << "left-up"; break;
    case MOUSEEVENTF_RIGHTDOWN: out << "right-down"; break;
    case MOUSEEVENTF_RIGHTUP: out << "right-up"; break;
    default: out << "flags(0x" << std::hex << mi.dwFlags << ")"; break;
  }
  // True for wheel records as well: anything but a plain move should carry no delta.
  bool const buttonOnly = mi.dwFlags != MOUSEEVENTF_MOVE;
  if (buttonOnly && (mi.dx != 0 || mi.dy != 0)) out << "+delta";
  return out.str();
}

std::vector<std::string> SentEvents() {
  std::vector<std::string> events;
  for (const hostwin::InputCall& call : hostwin::InputCalls()) {
    std::string line;
    for (const INPUT& record : call.records) {
      if (!line.empty()) line += "+";
      line += DescribeRecord(record);
    }
    if (call.sizeArgument != static_cast<int>(sizeof(INPUT))) line += " (bad size)";
    events.push_back(line);
  }
  return events;
}

::testing::AssertionResult SequenceMatches(const std::vector<std::string>& expected,
                                           const std::vector<std::string>& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  std::ostringstream out;
  size_t const n = std::max(expected.size(), actual.size());
  // Entries are paired by position, without realignment: expecting a, b, c and getting a, c
  // reports a difference at 1 and a missing entry at 2.
  for (size_t i = 0; i < n; ++i) {
    if (i >= actual.size())
      out << "\n  " << i << ": expected " << expected[i] << " (missing)";
    else if (i >= expected.size())
      out << "\n  " << i << ": got " << actual[i] << " (spurious)";
    else if (expected[i] != actual[i])
      out << "\n  " << i << ": expected " << expected[i] << ", got " << actual[i];
  }
  return ::testing::AssertionFailure() << "event sequence differs:" << out.str();
}

}  // namespace testsupport
