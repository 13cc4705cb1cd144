#include "engine/cursor_mark.h"

namespace {

// A global atom: it lives in the window station, exactly as the system cursors do, so it is
// seen by the next start in the same session and gone at logoff, when the cursors come back by
// themselves. No file or registry value is left behind for good.
char const kCursorMarkName[] = "Palmdex cursors replaced";

bool marked;

void DeleteMark() { DeleteGlobalAtomReferences(kCursorMarkName); }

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

void DeleteGlobalAtomReferences(LPCSTR name) {
  for (ATOM atom = GlobalFindAtomA(name); atom != 0; atom = GlobalFindAtomA(name))
    if (GlobalDeleteAtom(atom) != 0) return;  // not ours to delete: leave it rather than spin
}
