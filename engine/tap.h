// Taps, double taps, tap-and-hold drags and long presses, from the stream of samples.
#pragma once

#include "platform/win.h"

enum TapState : INT {
  TAP_IDLE,
  TAP_PRESSING,
  TAP_LONG_PRESS_PENDING,
  TAP_CONSUMED,
  TAP_TAP_PENDING,
  TAP_SECOND_TOUCH,
  TAP_DRAGGING,
  TAP_DRAG_LOCKED,  // a drag lifted: the left button stays down for DragLockTime
  TAP_LOCK_TOUCH,   // a touch within the lock: it moves on with the drag or, still, ends it
};

void RecognizeTap(DWORD now, INT touching, LONG x, LONG y);

// Ends whatever the recognizer holds without waiting for more samples: a held left button
// is released and the long-press and drag cursors go back; a pending tap is dropped.
void EndTapContact();

// The drag lock's clock, from its timer: at `now` (ms), a lock whose time has passed lets the
// button go. Returns the ms left of a lock still running, else 0.
DWORD ExpireDragLock(DWORD now);

TapState CurrentTapState();
const char* TapStateToString(TapState state);
