// The arithmetic every build must share, row by row: a row that differs prints what it got and
// what the design gives, bit patterns included, so a difference between builds is a value and
// not a feel. The last line is "numcheck: N rows, N failed".
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/motion.h"
#include "shell/settings.h"

namespace {

int rows = 0;
int failed = 0;

uint64_t Bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

struct GainRow {
  double speed;
  double acceleration;
  LONG delta;
  LONG expected;
};

// The design's worked values: the pointer's linear defaults (where extended intermediates
// truncate 5 * 1.2 to 5), the scroll curve's defaults, and the clamps.
GainRow const kGainRows[] = {
    {1.2, 0, 1, 1},   {1.2, 0, 2, 2},    {1.2, 0, 3, 3},     {1.2, 0, 5, 6},
    {1.2, 0, 10, 12}, {1.2, 0, -5, -6},  {1.2, 0, -10, -12}, {1.2, 0, 0, 0},
    {3, 5, 1, 3},     {3, 5, 2, 10},     {3, 5, 3, 21},      {3, 5, 5, 55},
    {3, 5, 10, 210},  {3, 5, -5, -55},   {2, 1, 3, 0},       {2, 1, 5, 10},
    {1.2, 0.01, 2, 0}, {1.2, 0.01, 4, 9}, {2, -3, 4, 8},
    {1, 1e6, 100000, 2147483647},        {1e12, 0, -5, -2147483647},
};

struct RealRow {
  char const* text;
  double expected;
};

RealRow const kRealRows[] = {
    {"1.2", 1.2},     {"  -2.25x", -2.25}, {"+.5", 0.5},   {"5.", 5.0},     {"1e3", 1000.0},
    {"1e", 1.0},      {"2E-2", 0.02},      {"", 0.0},      {"nan", 0.0},    {"0x10", 0.0},
    {"0.1", 0.1},     {"3.0000001", 3.0000001}, {"1e+20", 1e20}, {"123456789", 123456789.0},
    {"2.2250738585072014e-308", 2.2250738585072014e-308},
};

struct TextRow {
  char const* format;
  double value;
  char const* expected;
};

// The forms the settings are written back in: six decimals, and the shorter precise forms of
// large magnitudes.
TextRow const kTextRows[] = {
    {"%f", 1.2, "1.200000"},         {"%f", 0.1 + 0.2, "0.300000"}, {"%f", 5.0, "5.000000"},
    {"%f", 0.0000005, "0.000000"},   {"%f", 2.5e-7, "0.000000"},    {"%f", -3.0000005, "-3.000001"},
    {"%f", 123456789.0, "123456789.000000"}, {"%.15g", 1e20, "1e+20"},
    {"%.9g", 123456789.0, "123456789"},      {"%.17g", 0.1, "0.10000000000000001"},
};

}  // namespace

int main() {
  for (GainRow const& r : kGainRows) {
    ++rows;
    LONG const got = ApplyGain(r.delta, r.speed, r.acceleration);
    if (got != r.expected) {
      ++failed;
      std::printf("FAIL ApplyGain(%ld, %.17g, %.17g) = %ld, design %ld\n", static_cast<long>(r.delta),
                  r.speed, r.acceleration, static_cast<long>(got), static_cast<long>(r.expected));
    }
  }
  for (RealRow const& r : kRealRows) {
    ++rows;
    double const got = ParseLeadingReal(r.text);
    if (Bits(got) != Bits(r.expected)) {
      ++failed;
      std::printf("FAIL ParseLeadingReal(\"%s\") = %.17g (0x%016llx), design %.17g (0x%016llx)\n",
                  r.text, got, static_cast<unsigned long long>(Bits(got)), r.expected,
                  static_cast<unsigned long long>(Bits(r.expected)));
    }
  }
  for (TextRow const& r : kTextRows) {
    ++rows;
    char got[64];
    std::snprintf(got, sizeof got, r.format, r.value);
    if (std::strcmp(got, r.expected) != 0) {
      ++failed;
      std::printf("FAIL \"%s\" of %.17g gives \"%s\", design \"%s\"\n", r.format, r.value, got,
                  r.expected);
    }
  }
  std::printf("numcheck: %d rows, %d failed\n", rows, failed);
  return failed == 0 ? 0 : 1;
}
