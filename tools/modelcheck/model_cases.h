// One table of rules the host stand-in claims Windows keeps (timers, window lifetime, cursor
// ownership, directory changes, the integrity filter on messages), run by modelcheck on the
// host against the stand-in and, built for Windows, under Wine, so the stand-in's claims are
// held to something other than itself. A case does what the program would and says what it
// saw in lines of text; `rule` is what Windows shows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win.h"

namespace modelcheck {

using Lines = std::vector<std::string>;

struct Case {
  const char* name;  // also names the case in known-differences.txt
  Lines (*run)();
  Lines rule;
};

const std::vector<Case>& Cases();

// What differs between the stand-in and a real Windows, one definition for each
// (rig_host.cpp, rig_win.cpp).
namespace rig {
// Before each case: the host's stand-in is booted afresh; Windows keeps running.
void Fresh();
// Reads and dispatches the thread's messages for `ms` ms, or until `done` says so.
void PumpFor(DWORD ms, const std::function<bool()>& done = nullptr);
// Puts the system's own cursors back after a case replaced one.
void RestoreSystemCursors();
// Waits alertably (completion routines run) for `ms` ms, or until `done` says so.
void WaitAlertable(DWORD ms, const std::function<bool()>& done);
// Mandatory integrity levels (the values of the stand-in's hostwin::Integrity).
enum class Integrity { Low = 1, Medium = 2, High = 3 };
// Runs `what` as another process at `sender` while the program runs at `program`. Windows
// under Wine has no integrity levels and no second process here: `what` runs as the program.
void AsSender(Integrity program, Integrity sender, const std::function<void()>& what);
}  // namespace rig

}  // namespace modelcheck
