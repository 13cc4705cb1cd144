// Reading back what the program sent as input, one entry per SendInput call, and comparing
// whole sequences the way a gesture reads: "left-down+left-up" is one call with two records.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostwin/control.h"

namespace testsupport {

std::string DescribeRecord(const INPUT& record);
// Each SendInput call since the last clear, as "record+record".
std::vector<std::string> SentEvents();

// Wine's ok_seq in spirit: prints every index that differs, "(missing)" or "(spurious)".
::testing::AssertionResult SequenceMatches(const std::vector<std::string>& expected,
                                           const std::vector<std::string>& actual);

}  // namespace testsupport

// Asserts the exact calls sent since the last check, then forgets them, so the next check
// also proves that nothing else happened in between.
#define EXPECT_EVENTS(...)                                                                 \
  do {                                                                                     \
    EXPECT_TRUE(testsupport::SequenceMatches(std::vector<std::string>(__VA_ARGS__),        \
                                             testsupport::SentEvents()));                  \
    hostwin::ClearInput();                                                                 \
  } while (0)
#define EXPECT_NO_EVENTS() EXPECT_EVENTS(std::vector<std::string>())
