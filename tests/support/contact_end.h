// What must hold of a contact's end, checked by the soak (tests/soak) and the engine fuzzer
// (fuzz/engine_fuzz.cpp) alike: the button, the cursors and the timers a contact leaves behind.
#pragma once

#include "engine/glide.h"
#include "engine/intake.h"
#include "engine/motion.h"
#include "engine/tap.h"
#include "hostwin/control.h"

namespace contactend {

// How far the caller knows the contact to be over.
enum class Contact {
  InProgress,  // touching, or lifted but its release may still be on its way
  Lifted,      // no motion contact in progress; the re-feed may still come
  Settled,     // the release was handled and the re-feed had its chance, or the panel is not ours
};

// The invariants at that point; nullptr when they hold, else what broke. `leftHeld` is the
// caller's balance of the left button's records sent.
inline const char* Broken(HWND window, Contact contact, bool leftHeld) {
  if (hostwin::TimerActive(window, TIMER_SCROLL_GLIDE) != (CurrentGlideState() == GLIDE_GLIDING))
    return "the glide's timer and the glide out of step";
  if (contact == Contact::InProgress) return nullptr;
  if (CurrentTapState() == TAP_DRAG_LOCKED) {
    // A lifted drag under DragLockTime: the button and the drag cursors stay, and the lock's own
    // timer runs to let them go.
    if (!leftHeld) return "a drag lock holds no left button";
    if (!hostwin::TimerActive(window, TIMER_DRAG_LOCK)) return "a drag lock runs without its timer";
  } else {
    if (leftHeld) return "the left button is held after the contact ended";
    if (!hostwin::SystemCursorsInForce()) return "a cursor of ours is in force after the contact ended";
    if (hostwin::OwnedCursorHandles() != 0) return "cursor handles kept after the contact ended";
  }
  if (contact == Contact::Lifted) return nullptr;
  if (CurrentTapState() != TAP_DRAG_LOCKED) {
    if (CurrentTapState() != TAP_IDLE) return "the recognizer is not idle after the contact ended";
    if (hostwin::TimerActive(window, TIMER_DRAG_LOCK))
      return "the drag lock's timer runs without a drag lock";
  }
  if (hostwin::TimerActive(window, TIMER_SAMPLE_REPEAT))
    return "the repeat timer runs after the contact ended";
  if (MotionContactInProgress()) return "a motion contact is in progress after the contact ended";
  return nullptr;
}

}  // namespace contactend
