// The table's rig on Windows (under Wine): real time, a real message loop.
#include "model_cases.h"

namespace modelcheck::rig {

void Fresh() {}

void PumpFor(DWORD ms, const std::function<bool()>& done) {
  DWORD const start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    DWORD const elapsed = GetTickCount() - start;
    if (elapsed >= ms || (done && done())) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - elapsed, QS_ALLINPUT);
  }
}

// A case gives the system a copy of the arrow; on a real Windows the user gets theirs back.
void RestoreSystemCursors() { SystemParametersInfoA(SPI_SETCURSORS, 0, nullptr, 0); }

void WaitAlertable(DWORD ms, const std::function<bool()>& done) {
  DWORD const start = GetTickCount();
  while (!done() && GetTickCount() - start < ms)
    MsgWaitForMultipleObjectsEx(0, nullptr, ms - (GetTickCount() - start), QS_ALLINPUT,
                                MWMO_ALERTABLE);
}

void AsSender(Integrity, Integrity, const std::function<void()>& what) { what(); }

}  // namespace modelcheck::rig
