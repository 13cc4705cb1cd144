#include "engine/cursors.h"

#include "engine/cursor_mark.h"
#include "engine/display.h"
#include "resources/resource.h"

namespace {

// The system's own cursors, copied before our replacements went in; null while a set is at
// rest. Each set is judged saved by its first slot alone.
HCURSOR savedFeedbackCursors[3];
HCURSOR savedDragCursors[7];

DWORD const kFeedbackSystemIds[3] = {OCR_NORMAL, OCR_IBEAM, OCR_HAND};

// The drag set in the order it is saved, replaced and restored.
DWORD const kDragSystemIds[7] = {OCR_NORMAL, OCR_SIZENESW, OCR_SIZENS, OCR_SIZENWSE,
                                 OCR_SIZEWE, OCR_IBEAM,    OCR_CROSS};
UINT const kDragResourceIds[7] = {IDC_DRAG_NORMAL, IDC_DRAG_SIZENESW, IDC_DRAG_SIZENS,
                                  IDC_DRAG_SIZENWSE, IDC_DRAG_SIZEWE, IDC_DRAG_IBEAM,
                                  IDC_DRAG_CROSS};

// A fresh, unshared handle of our resource cursor: the system destroys what it is given,
// so a shared LoadCursorA handle must never reach it. Loaded at the size drawn for the
// panel's DPI and the user's pointer size, never the system DPI's default.
HCURSOR LoadOwnCursor(UINT resourceId) {
  int const size = FeedbackCursorSize();
  return static_cast<HCURSOR>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(resourceId),
                                         IMAGE_CURSOR, size, size, 0));
}

// A copy of the system's own cursor `systemId`. When the other set has it replaced right now,
// the current cursor is one of ours, so the other set's saved copy is the system's own one.
HCURSOR CopySystemCursor(DWORD systemId, HCURSOR const* otherSaved, DWORD const* otherIds,
                         int otherCount) {
  if (otherSaved[0]) {
    for (int i = 0; i < otherCount; ++i)
      if (otherIds[i] == systemId && otherSaved[i]) return CopyIcon(otherSaved[i]);
  }
  return CopyIcon(LoadCursorA(nullptr, MAKEINTRESOURCEA(systemId)));
}

}  // namespace

void ShowFeedbackCursor(UINT cursorId) {
  if (cursorId == 0) {
    RestoreFeedbackCursors();
    return;
  }
  NoteCursorsReplaced(true);
  if (!savedFeedbackCursors[0]) {
    for (int i = 0; i < 3; ++i)
      savedFeedbackCursors[i] =
          CopySystemCursor(kFeedbackSystemIds[i], savedDragCursors, kDragSystemIds, 7);
  }
  for (DWORD systemId : kFeedbackSystemIds) (void)SetSystemCursor(LoadOwnCursor(cursorId), systemId);
}

void RestoreFeedbackCursors() {
  if (!savedFeedbackCursors[0]) return;
  for (int i = 0; i < 3; ++i) {
    (void)SetSystemCursor(savedFeedbackCursors[i], kFeedbackSystemIds[i]);
    savedFeedbackCursors[i] = nullptr;  // the system owns it now
  }
  NoteCursorsReplaced(savedDragCursors[0] != nullptr);
}

void SetDragCursors(INT on) {
  if (on == 1) {
    NoteCursorsReplaced(true);
    if (!savedDragCursors[0]) {
      for (int i = 0; i < 7; ++i)
        savedDragCursors[i] =
            CopySystemCursor(kDragSystemIds[i], savedFeedbackCursors, kFeedbackSystemIds, 3);
    }
    for (int i = 0; i < 7; ++i)
      (void)SetSystemCursor(LoadOwnCursor(kDragResourceIds[i]), kDragSystemIds[i]);
    return;
  }
  if (!savedDragCursors[0]) return;
  for (int i = 0; i < 7; ++i) {
    (void)SetSystemCursor(savedDragCursors[i], kDragSystemIds[i]);
    savedDragCursors[i] = nullptr;
  }
  NoteCursorsReplaced(savedFeedbackCursors[0] != nullptr);
}
