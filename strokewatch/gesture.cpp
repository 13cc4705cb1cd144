#include "strokewatch/gesture.h"

namespace {

struct Gesture {
  DWORD key;  // virtual-key code as the low-level hook reports it, so left and right differ
  GestureAction action;
  DWORD time;  // ms
  GestureState state;
  DWORD since;  // tick (ms) of the press or release that the current state is timed from
};

Gesture gesture = {0, GESTURE_NONE, 0, GESTURE_IDLE, 0};

struct Transition {
  GestureState next;
  bool completes;
};

// Ticks wrap every 49.7 days; the unsigned difference stays right across the wrap.
DWORD Elapsed(DWORD now) { return now - gesture.since; }

bool WithinTime(DWORD now) { return Elapsed(now) <= gesture.time; }

bool HoldIsDue(DWORD now) { return gesture.action == GESTURE_HOLD && Elapsed(now) >= gesture.time; }

// A press that starts a gesture. A hold of 0 ms is complete the moment the key goes down.
Transition FirstPress() {
  if (gesture.action == GESTURE_HOLD && gesture.time == 0) return {GESTURE_SPENT, true};
  return {GESTURE_PRESSED, false};
}

Transition FromIdle(GestureInput input) {
  switch (input) {
    case GESTURE_KEY_DOWN:
      return FirstPress();
    case GESTURE_KEY_UP:  // a key that was already down when the watch began
    case GESTURE_OTHER_KEY:
    case GESTURE_TICK:
      return {GESTURE_IDLE, false};
  }
  return {GESTURE_IDLE, false};
}

Transition FromSpent(GestureInput input) {
  switch (input) {
    case GESTURE_KEY_UP:
      return {GESTURE_IDLE, false};
    case GESTURE_KEY_DOWN:  // auto-repeat: not a new press
    case GESTURE_OTHER_KEY:
    case GESTURE_TICK:
      return {GESTURE_SPENT, false};
  }
  return {GESTURE_SPENT, false};
}

Transition ReleaseAfterFirstPress(DWORD now) {
  switch (gesture.action) {
    case GESTURE_TAP:
      return {GESTURE_IDLE, WithinTime(now)};
    case GESTURE_DOUBLE_TAP:
      if (WithinTime(now)) return {GESTURE_RELEASED, false};
      return {GESTURE_IDLE, false};
    case GESTURE_HOLD:  // released before the hold was due
    case GESTURE_NONE:
      return {GESTURE_IDLE, false};
  }
  return {GESTURE_IDLE, false};
}

Transition FromPressed(GestureInput input, DWORD now) {
  // The hold's deadline is judged before the input: its timer may reach us late, behind
  // key events stamped after the deadline, and the hold was complete by then all the same.
  if (HoldIsDue(now)) return {FromSpent(input).next, true};
  switch (input) {
    case GESTURE_KEY_DOWN:  // auto-repeat
    case GESTURE_TICK:
      return {GESTURE_PRESSED, false};
    case GESTURE_KEY_UP:
      return ReleaseAfterFirstPress(now);
    case GESTURE_OTHER_KEY:
      return {GESTURE_SPENT, false};
  }
  return {GESTURE_PRESSED, false};
}

Transition FromReleased(GestureInput input, DWORD now) {
  switch (input) {
    case GESTURE_KEY_DOWN:
      if (WithinTime(now)) return {GESTURE_PRESSED_AGAIN, false};
      return FirstPress();  // too late for a second tap, but it may be the first of a new pair
    case GESTURE_KEY_UP:
    case GESTURE_OTHER_KEY:
      return {GESTURE_IDLE, false};
    case GESTURE_TICK:
      return {GESTURE_RELEASED, false};
  }
  return {GESTURE_RELEASED, false};
}

Transition FromPressedAgain(GestureInput input, DWORD now) {
  switch (input) {
    case GESTURE_KEY_DOWN:  // auto-repeat
    case GESTURE_TICK:
      return {GESTURE_PRESSED_AGAIN, false};
    case GESTURE_KEY_UP:
      return {GESTURE_IDLE, WithinTime(now)};
    case GESTURE_OTHER_KEY:
      return {GESTURE_SPENT, false};
  }
  return {GESTURE_PRESSED_AGAIN, false};
}

Transition Decide(GestureInput input, DWORD now) {
  switch (gesture.state) {
    case GESTURE_IDLE:
      return FromIdle(input);
    case GESTURE_PRESSED:
      return FromPressed(input, now);
    case GESTURE_RELEASED:
      return FromReleased(input, now);
    case GESTURE_PRESSED_AGAIN:
      return FromPressedAgain(input, now);
    case GESTURE_SPENT:
      return FromSpent(input);
  }
  return {gesture.state, false};
}

bool Step(GestureInput input, DWORD now) {
  if (gesture.action == GESTURE_NONE) return false;
  Transition const t = Decide(input, now);
  // Every state that times something starts its clock on entry; an auto-repeat that keeps
  // the state must not restart it.
  if (t.next != gesture.state) gesture.since = now;
  gesture.state = t.next;
  return t.completes;
}

}  // namespace

const char* GestureActionToString(GestureAction action) {
  switch (action) {
    case GESTURE_NONE:
      return "None";
    case GESTURE_TAP:
      return "Tap";
    case GESTURE_DOUBLE_TAP:
      return "DoubleTap";
    case GESTURE_HOLD:
      return "Hold";
  }
  return "?";
}

const char* GestureStateToString(GestureState state) {
  switch (state) {
    case GESTURE_IDLE:
      return "Idle";
    case GESTURE_PRESSED:
      return "Pressed";
    case GESTURE_RELEASED:
      return "Released";
    case GESTURE_PRESSED_AGAIN:
      return "PressedAgain";
    case GESTURE_SPENT:
      return "Spent";
  }
  return "?";
}

const char* GestureInputToString(GestureInput input) {
  switch (input) {
    case GESTURE_KEY_DOWN:
      return "KeyDown";
    case GESTURE_KEY_UP:
      return "KeyUp";
    case GESTURE_OTHER_KEY:
      return "OtherKey";
    case GESTURE_TICK:
      return "Tick";
  }
  return "?";
}

GestureAction GestureActionFromSetting(DWORD action) {
  switch (action) {
    case 1:
      return GESTURE_TAP;
    case 2:
      return GESTURE_DOUBLE_TAP;
    case 3:
      return GESTURE_HOLD;
    default:
      return GESTURE_NONE;
  }
}

void GestureReset(DWORD key, GestureAction action, DWORD time) {
  gesture = {key, action, time, GESTURE_IDLE, 0};
}

namespace {

// The generic Shift, Ctrl and Alt codes, and the first of each key's left/right pair.
DWORD const kGenericShift = 16;
DWORD const kGenericCtrl = 17;
DWORD const kGenericAlt = 18;
DWORD const kLeftShift = 160;
DWORD const kLeftCtrl = 162;
DWORD const kLeftAlt = 164;

// The low-level hook reports the left and right keys apart (160-165) and never the generic
// codes, so a generic code in the settings stands for either side of its key.
bool IsWatchedKey(DWORD vk) {
  if (vk == gesture.key) return true;
  DWORD left = 0;
  if (gesture.key == kGenericShift) left = kLeftShift;
  if (gesture.key == kGenericCtrl) left = kLeftCtrl;
  if (gesture.key == kGenericAlt) left = kLeftAlt;
  return left != 0 && (vk == left || vk == left + 1);
}

}  // namespace

bool GestureOnKey(DWORD vk, bool down, DWORD now) {
  GestureInput const input = !IsWatchedKey(vk) ? GESTURE_OTHER_KEY
                             : down            ? GESTURE_KEY_DOWN
                                               : GESTURE_KEY_UP;
  return Step(input, now);
}

bool GestureOnTick(DWORD now) { return Step(GESTURE_TICK, now); }

DWORD GestureMsUntilDue(DWORD now) {
  if (gesture.action != GESTURE_HOLD || gesture.state != GESTURE_PRESSED) return 0;
  DWORD const elapsed = Elapsed(now);
  return elapsed >= gesture.time ? 1 : gesture.time - elapsed;
}

GestureState GestureCurrentState() { return gesture.state; }
