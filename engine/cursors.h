// System-wide cursor feedback: one resource cursor over the arrow, I-beam and hand while a
// contact scrolls or a still press heads for a right click, and the grabbing hands while a
// drag holds the button.
#pragma once

#include "platform/win.h"

void ShowFeedbackCursor(UINT cursorId);
void RestoreFeedbackCursors();
void SetDragCursors(INT on);
