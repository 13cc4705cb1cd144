#include "engine/cursor_mark.h"

namespace {

// A global atom: it lives in the window station, exactly as the system cursors do, so it is
// seen by the next start in the same session and gone at logoff, when the cursors come back by
// themselves. No file or registry value is left behind for good.
char const kCursorMarkName[] = "Palmdex cursors replaced";

bool marked;

void DeleteMark() {
  for (ATOM atom = GlobalFindAtomA(kCursorMarkName); atom != 0; atom = GlobalFindAtomA(kCursorMarkName))
    if (GlobalDeleteAtom(atom) != 0) return;  // not ours to delete: leave it rather than spin
}

}  // namespace

void NoteCursorsReplaced(bool replaced) {
  if (replaced == marked) return;
  marked = replaced;
  if (replaced)
    (void)GlobalAddAtomA(kCursorMarkName);
  else
    DeleteMark();
}

void RestoreCursorsLeftReplaced() {
  marked = false;
  if (GlobalFindAtomA(kCursorMarkName) == 0) return;
  (void)SystemParametersInfoA(SPI_SETCURSORS, 0, nullptr, 0);
  DeleteMark();
}
