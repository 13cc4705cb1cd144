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
};

void RecognizeTap(DWORD now, INT touching, LONG x, LONG y);

// Ends whatever the recognizer holds without waiting for more samples: a held left button
// is released and the long-press and drag cursors go back; a pending tap is dropped.
void EndTapContact();

TapState CurrentTapState();
const char* TapStateToString(TapState state);
