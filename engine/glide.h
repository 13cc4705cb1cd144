// The wheel's glide after a flick in a scroll strip: the strip's last wheel velocity keeps
// turning the same wheel from a timer of its own, slowing down exponentially.
#pragma once

#include "platform/win.h"

UINT const GLIDE_TICK_MS = 16;  // about 60 turns a second

enum GlideState : INT {
  GLIDE_IDLE,      // no scroll contact, no glide
  GLIDE_TRACKING,  // a scroll contact is down: its recent wheel turns are kept
  GLIDE_GLIDING,   // the contact lifted moving: the timer turns the wheel
};

// Called by the motion tracker for a scroll contact, with the sample's tick in ms: its first
// sample, every wheel amount it sends (1/120 notches, as sent), and its lift.
void BeginScrollTracking(DWORD now, bool vertical);
void NoteWheelTurn(DWORD now, LONG amount);
void EndScrollTracking(DWORD now);

// One turn of the glide, at each tick of its timer; ends the glide when the amount due falls
// below one wheel unit.
void GlideTick();
// Ends a glide or a tracked contact at once, sending nothing more.
void StopGlide();

GlideState CurrentGlideState();
const char* GlideStateToString(GlideState state);
