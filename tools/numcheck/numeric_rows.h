// The one table of the arithmetic every build must share: the pointer and scroll gain, the
// settings' reals read from text, and the texts the runtime prints for them. The host tests
// run it (tests/motion_test.cpp, tests/settings_test.cpp) and so does numcheck, on the host
// and on the shipped 32-bit build under wine32. A row that differs says what the build got
// and what the design gives, bit patterns included, so a difference between builds is a value
// and not a feel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/motion.h"
#include "shell/settings.h"

namespace numericrows {

struct GainRow {
  double speed;
  double acceleration;
  LONG delta;
  LONG expected;
};

// The worked values of the curve, plus the sign rule and the conversions we define.
inline constexpr GainRow kGainRows[] = {
    // pointer defaults, linear (where extended intermediates would truncate 5 x 1.2 to 5)
    {1.2, 0, 1, 1}, {1.2, 0, 2, 2}, {1.2, 0, 3, 3}, {1.2, 0, 4, 4}, {1.2, 0, 5, 6},
    {1.2, 0, 10, 12}, {1.2, 0, -1, -1}, {1.2, 0, -5, -6}, {1.2, 0, -10, -12}, {1.2, 0, 0, 0},
    // scroll defaults, curved
    {3, 5, 1, 3}, {3, 5, 2, 10}, {3, 5, 3, 21}, {3, 5, 5, 55}, {3, 5, 10, 210},
    // a step backwards gets the forward step's magnitude
    {3, 5, -1, -3}, {3, 5, -5, -55}, {3, 5, 0, 0},
    {1, 2, 1, 1}, {1, 2, 2, 4}, {1, 2, 3, 9}, {1, 2, 5, 25},
    {3, 3, 1, 3}, {3, 3, 2, 6}, {3, 3, 5, 15},
    {2, 1, 1, 2}, {2, 1, 2, 2}, {2, 1, 3, 0}, {2, 1, 4, 4}, {2, 1, 5, 10}, {2, 1, -4, -4},
    // 0.01 is already the curved path
    {1.2, 0.01, 1, 1}, {1.2, 0.01, 2, 0}, {1.2, 0.01, 3, 3}, {1.2, 0.01, 4, 9},
    // negative acceleration is linear
    {2, -3, 4, 8},
    // curved magnitudes clamp; linear products beyond 32 bits clamp the same way
    {1, 1e6, 100000, 2147483647}, {1, 1e6, -100000, -2147483647},
    {1e12, 0, 5, 2147483647}, {1e12, 0, -5, -2147483647},
};

struct RealRow {
  char const* text;
  double expected;
};

// The settings grammar and nothing else: a leading real, no "nan", "inf", hex or comma; and
// reals that must come back to the very bits on every build.
inline constexpr RealRow kRealRows[] = {
    {"1.5", 1.5},     {"1.2", 1.2},   {"  -2.25x", -2.25}, {"+.5", 0.5},  {"5.", 5.0},
    {"1e3", 1000.0},  {"1e", 1.0},    {"1e+", 1.0},        {"2E-2", 0.02}, {"", 0.0},
    {".", 0.0},       {"-", 0.0},     {"nan", 0.0},        {"inf", 0.0},  {"0x10", 0.0},
    {"1,5", 1.0},     {"0.1", 0.1},   {"3.0000001", 3.0000001},           {"1e+20", 1e20},
    {"123456789", 123456789.0},       {"2.2250738585072014e-308", 2.2250738585072014e-308},
};

struct TextRow {
  char const* format;
  double value;
  char const* expected;
};

// The forms the settings are written back in: six decimals, and the shorter precise forms of
// large magnitudes.
inline constexpr TextRow kTextRows[] = {
    {"%f", 1.2, "1.200000"},         {"%f", 0.1 + 0.2, "0.300000"}, {"%f", 5.0, "5.000000"},
    {"%f", 0.0000005, "0.000000"},   {"%f", 2.5e-7, "0.000000"},    {"%f", -3.0000005, "-3.000001"},
    {"%f", 123456789.0, "123456789.000000"}, {"%.15g", 1e20, "1e+20"},
    {"%.9g", 123456789.0, "123456789"},      {"%.17g", 0.1, "0.10000000000000001"},
};

inline uint64_t Bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Each Check runs one row: true when the build gives the design's value; otherwise false, with
// what it got and what the design gives in `why`.
inline bool Check(const GainRow& r, char* why, size_t size) {
  LONG const got = ApplyGain(r.delta, r.speed, r.acceleration);
  if (got == r.expected) return true;
  std::snprintf(why, size, "ApplyGain(%ld, %.17g, %.17g) = %ld, design %ld",
                static_cast<long>(r.delta), r.speed, r.acceleration, static_cast<long>(got),
                static_cast<long>(r.expected));
  return false;
}

inline bool Check(const RealRow& r, char* why, size_t size) {
  double const got = ParseLeadingReal(r.text);
  if (Bits(got) == Bits(r.expected)) return true;
  std::snprintf(why, size, "ParseLeadingReal(\"%s\") = %.17g (0x%016llx), design %.17g (0x%016llx)",
                r.text, got, static_cast<unsigned long long>(Bits(got)), r.expected,
                static_cast<unsigned long long>(Bits(r.expected)));
  return false;
}

inline bool Check(const TextRow& r, char* why, size_t size) {
  char got[64];
  std::snprintf(got, sizeof got, r.format, r.value);
  if (std::strcmp(got, r.expected) == 0) return true;
  std::snprintf(why, size, "\"%s\" of %.17g gives \"%s\", design \"%s\"", r.format, r.value, got,
                r.expected);
  return false;
}

}  // namespace numericrows
