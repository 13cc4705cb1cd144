// The table's rig on the host: the stand-in's simulated clock, no real time.
#include "hostwin/control.h"
#include "model_cases.h"

namespace modelcheck::rig {

void Fresh() { hostwin::Reset(); }

void PumpFor(DWORD ms, const std::function<bool()>& done) {
  hostwin::Pump();  // what is there now, even for no time at all
  for (DWORD waited = 0; waited < ms && !(done && done()); ++waited) hostwin::Advance(1);
}

void RestoreSystemCursors() {}

void WaitAlertable(DWORD ms, const std::function<bool()>& done) {
  DWORD const start = hostwin::Tick();
  while (!done() && hostwin::Tick() - start < ms) {
    hostwin::ScheduleIn(1, [] {});  // the stand-in's waits end only at an event
    (void)MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_ALERTABLE);
  }
}

void AsSender(Integrity program, Integrity sender, const std::function<void()>& what) {
  hostwin::SetProgramIntegrity(static_cast<hostwin::Integrity>(program));
  hostwin::AsProcessAt(static_cast<hostwin::Integrity>(sender), what);
}

}  // namespace modelcheck::rig
