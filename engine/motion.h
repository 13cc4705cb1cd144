// Relative pointer motion and the edge strips that turn the wheels.
#pragma once

#include "platform/win.h"

enum MotionZone : INT {
  ZONE_POINTER = 1,
  ZONE_SCROLL_VERTICAL = 2,
  ZONE_SCROLL_HORIZONTAL = 3,
};

// `now`: the sample's tick in ms, for the glide's measure of the wheel's speed.
void TrackMotion(LONG x, LONG y, INT touching, DWORD now);
// Speed and acceleration curve: `delta` pixels in, pixels (or 1/120 wheel notches) out.
LONG ApplyGain(LONG delta, double speed, double acceleration);

// Ends the contact in progress, if any, as a release would but without a glide; used when
// the engine stops receiving samples in mid-contact.
void EndMotionContact();

// For tests and invariants: whether a contact is in progress.
bool MotionContactInProgress();
