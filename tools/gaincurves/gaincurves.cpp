// What a finger step becomes through the program's own gain function, for the defaults and a
// few settings worth trying: the numbers behind the READMEs' picture of the gain curves
// (draw.py). One line per curve: "pointer|scroll SPEED ACCELERATION", then the amount sent for
// steps of 0 to 10 pixels (pointer: pixels; scroll: 1/120 wheel notches).
#include <cstdio>

#include "engine/motion.h"

namespace {

struct Curve {
  char const* kind;
  double speed;
  double acceleration;
};

// The first of each kind is the shipped default.
Curve const kCurves[] = {
    {"pointer", 1.2, 0.0}, {"pointer", 2.0, 0.0}, {"pointer", 1.2, 1.8},
    {"pointer", 1.2, 2.4}, {"scroll", 3.0, 5.0},  {"scroll", 2.0, 3.0},
    {"scroll", 3.0, 0.0},
};

int const kLargestStep = 10;  // px

}  // namespace

int main() {
  for (Curve const& c : kCurves) {
    std::printf("%s %g %g", c.kind, c.speed, c.acceleration);
    for (LONG step = 0; step <= kLargestStep; ++step) {
      std::printf(" %ld", static_cast<long>(ApplyGain(step, c.speed, c.acceleration)));
    }
    std::printf("\n");
  }
  return 0;
}
