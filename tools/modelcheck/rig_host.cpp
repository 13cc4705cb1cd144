// The table's rig on the host: the stand-in's simulated clock, no real time.
#include "hostwin/control.h"
#include "model_cases.h"

namespace modelcheck::rig {

void Fresh() { hostwin::Reset(); }

void PumpFor(DWORD ms, const std::function<bool()>& done) {
  for (DWORD waited = 0; waited < ms && !(done && done()); ++waited) hostwin::Advance(1);
}

void RestoreSystemCursors() {}

}  // namespace modelcheck::rig
