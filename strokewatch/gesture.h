// The key gesture that toggles Palmdex's mode, as plain logic: key events and timer ticks
// go in with their time stamps, "the gesture is complete" comes out. Nothing here talks to
// the system, so the hook library and the host stand-in share it unchanged.
#pragma once

#include "platform/win.h"

// The three gestures a settings file can ask for, numbered as HookKeyAction.
enum GestureAction {
  GESTURE_NONE,        // any other HookKeyAction: nothing is watched
  GESTURE_TAP,         // 1: press and release within `time` ms
  GESTURE_DOUBLE_TAP,  // 2: two taps, the second press within `time` ms of the first release
  GESTURE_HOLD,        // 3: the key held alone for `time` ms
};

enum GestureState {
  GESTURE_IDLE,           // the key is up and nothing is pending
  GESTURE_PRESSED,        // a first press that may still become a tap or a hold
  GESTURE_RELEASED,       // double tap: the first tap is done, the second press may follow
  GESTURE_PRESSED_AGAIN,  // double tap: the second press, waiting for its release
  GESTURE_SPENT,          // the key is down but this press can complete nothing more
};

enum GestureInput {
  GESTURE_KEY_DOWN,   // the watched key went down, or auto-repeats while held
  GESTURE_KEY_UP,     // the watched key went up
  GESTURE_OTHER_KEY,  // any event of any other key
  GESTURE_TICK,       // the hold timer fired
};

const char* GestureActionToString(GestureAction action);
const char* GestureStateToString(GestureState state);
const char* GestureInputToString(GestureInput input);

// Maps HookKeyAction to a gesture; unknown numbers give GESTURE_NONE.
GestureAction GestureActionFromSetting(DWORD action);

// Starts watching afresh: nothing that happened before counts. time is in milliseconds.
void GestureReset(DWORD key, GestureAction action, DWORD time);

// Feeds one keyboard event with its time stamp (ms). Returns true when it completes the
// gesture, which happens at most once per completed gesture.
bool GestureOnKey(DWORD vk, bool down, DWORD now);

// Feeds a timer tick. Returns true when a hold has lasted its time by `now`.
bool GestureOnTick(DWORD now);

// Milliseconds from `now` until a pending hold completes, or 0 when no hold is pending:
// the caller runs a timer for exactly as long as this is non-zero.
DWORD GestureMsUntilDue(DWORD now);

GestureState GestureCurrentState();
