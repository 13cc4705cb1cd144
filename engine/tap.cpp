#include "engine/tap.h"

#include "engine/cursors.h"
#include "engine/display.h"
#include "engine/settings_record.h"
#include "resources/resource.h"

namespace {

// The state is kept explicitly rather than read from the ticks being non-zero: a tick count
// of exactly 0 (once every 49.7 days) is a valid touch-down or lift time.
TapState tapState = TAP_IDLE;
DWORD touchDownTick;   // ms: first pressed sample of the contact (kept through a second touch)
DWORD tapReleaseTick;  // ms: lift at which the contact qualified as a tap
LONG touchDownX;       // px
LONG touchDownY;       // px
INT contactConsumed;     // first contact: moved or right-clicked; second touch: dragging
INT pressFeedbackShown;  // the long-press cursor is up
INT secondContact;       // a pressed sample came while a tap was pending
DWORD dragLockTick;      // ms: lift that started the drag lock

INPUT leftClickInputs[2] = {
    {INPUT_MOUSE, {{0, 0, 0, MOUSEEVENTF_LEFTDOWN, 0, 0}}},
    {INPUT_MOUSE, {{0, 0, 0, MOUSEEVENTF_LEFTUP, 0, 0}}},
};
INPUT rightClickInputs[2] = {
    {INPUT_MOUSE, {{0, 0, 0, MOUSEEVENTF_RIGHTDOWN, 0, 0}}},
    {INPUT_MOUSE, {{0, 0, 0, MOUSEEVENTF_RIGHTUP, 0, 0}}},
};

void Send(INPUT* first, UINT count) { (void)SendInput(count, first, sizeof(INPUT)); }
void LeftClick() { Send(leftClickInputs, 2); }
void LeftDown() { Send(&leftClickInputs[0], 1); }
void LeftUp() { Send(&leftClickInputs[1], 1); }
void RightClick() { Send(rightClickInputs, 2); }

// Elapsed ms since `tick`, modulo 2^32 and signed, so the counter's wrap is harmless.
INT Since(DWORD now, DWORD tick) { return static_cast<INT>(now - tick); }

long long Distance(LONG a, LONG b) {
  long long const d = static_cast<long long>(a) - b;
  return d < 0 ? -d : d;
}

void GoIdle() {
  tapState = TAP_IDLE;
  touchDownTick = 0;
  tapReleaseTick = 0;
  secondContact = 0;
  contactConsumed = 0;
  pressFeedbackShown = 0;
}

void HideLongPressCursor() {
  if (pressFeedbackShown) {
    RestoreFeedbackCursors();
    pressFeedbackShown = 0;
  }
}

bool Moved(LONG x, LONG y) {
  return BeyondArea(Distance(x, touchDownX), Settings.RightClickArea) >= 0 ||
         BeyondArea(Distance(y, touchDownY), Settings.RightClickArea) >= 0;
}

// The drag's end by any road: no button held, the drag cursors back.
void EndDrag() {
  SetDragCursors(0);
  LeftUp();
  GoIdle();
}

// Unsigned: a lift long ago (a sleep of weeks) is over, never a negative time that would
// overflow the rest below. A lock left this way outlasts its time by at most the lock itself.
DWORD DragLockElapsed(DWORD now) { return now - dragLockTick; }
DWORD DragLockLength() {
  return Settings.DragLockTime > 0 ? static_cast<DWORD>(Settings.DragLockTime) : 0;
}
bool DragLockOver(DWORD now) { return DragLockElapsed(now) >= DragLockLength(); }

bool IsTap(DWORD now, LONG x, LONG y) {
  return Since(now, touchDownTick) <= Settings.LeftClickTime &&
         BeyondArea(Distance(x, touchDownX), Settings.LeftClickArea) <= 0 &&
         BeyondArea(Distance(y, touchDownY), Settings.LeftClickArea) <= 0;
}

void OnPressed(DWORD now, LONG x, LONG y) {
  switch (tapState) {
    case TAP_DRAG_LOCKED:
      if (!DragLockOver(now)) {
        touchDownX = x;
        touchDownY = y;
        tapState = TAP_LOCK_TOUCH;
        return;
      }
      // The lock ran out before its timer said so: this is a new contact.
      EndDrag();
      [[fallthrough]];
    case TAP_IDLE:
      touchDownTick = now;
      touchDownX = x;
      touchDownY = y;
      contactConsumed = 0;
      tapState = TAP_PRESSING;
      return;
    case TAP_PRESSING:
    case TAP_LONG_PRESS_PENDING:
      if (Moved(x, y)) {
        HideLongPressCursor();
        contactConsumed = 1;
        tapState = TAP_CONSUMED;
      } else if (tapState == TAP_PRESSING && Since(now, touchDownTick) >= Settings.LeftClickTime) {
        // The cursor and the right click never come on the same sample.
        ShowFeedbackCursor(IDC_LONG_PRESS);
        pressFeedbackShown = 1;
        tapState = TAP_LONG_PRESS_PENDING;
      } else if (Since(now, touchDownTick) >= Settings.RightClickTime) {
        HideLongPressCursor();
        contactConsumed = 1;
        RightClick();
        tapState = TAP_CONSUMED;
      }
      return;
    case TAP_CONSUMED:
    case TAP_DRAGGING:
      return;
    case TAP_LOCK_TOUCH:
      // Moved as far as a tap may not: the drag goes on with this touch.
      if (BeyondArea(Distance(x, touchDownX), Settings.LeftClickArea) > 0 ||
          BeyondArea(Distance(y, touchDownY), Settings.LeftClickArea) > 0)
        tapState = TAP_DRAGGING;
      return;
    case TAP_TAP_PENDING:
    case TAP_SECOND_TOUCH:
      // No distance test here: a second touch may wander and still double-click or drag.
      secondContact = 1;
      if (Since(now, tapReleaseTick) < Settings.LeftClickTime) {
        tapState = TAP_SECOND_TOUCH;
        return;
      }
      SetDragCursors(1);
      contactConsumed = 1;
      LeftDown();
      tapState = TAP_DRAGGING;
      return;
  }
}

void OnReleased(DWORD now, LONG x, LONG y) {
  switch (tapState) {
    case TAP_IDLE:
      return;
    case TAP_PRESSING:
    case TAP_LONG_PRESS_PENDING:
      HideLongPressCursor();
      if (IsTap(now, x, y)) {
        // The click waits for the next released sample, so a quick second touch can still
        // turn it into a double click or a drag.
        tapReleaseTick = now;
        tapState = TAP_TAP_PENDING;
      } else {
        GoIdle();
      }
      return;
    case TAP_CONSUMED:
      GoIdle();
      return;
    case TAP_TAP_PENDING:
      LeftClick();
      GoIdle();
      return;
    case TAP_SECOND_TOUCH:
      LeftClick();
      LeftClick();
      GoIdle();
      return;
    case TAP_DRAGGING:
      if (Settings.DragLockTime > 0) {
        // The button stays down, and so do the drag cursors: a touch soon can carry on.
        dragLockTick = now;
        tapState = TAP_DRAG_LOCKED;
        return;
      }
      EndDrag();
      return;
    case TAP_DRAG_LOCKED:
      // The release fed again: the lock may have run out since the lift.
      if (DragLockOver(now)) EndDrag();
      return;
    case TAP_LOCK_TOUCH:
      // A tap within the lock drops what is dragged, without a click.
      EndDrag();
      return;
  }
}

}  // namespace

void RecognizeTap(DWORD now, INT touching, LONG x, LONG y) {
  if (touching)
    OnPressed(now, x, y);
  else
    OnReleased(now, x, y);
}

DWORD ExpireDragLock(DWORD now) {
  switch (tapState) {
    case TAP_DRAG_LOCKED:
      if (DragLockOver(now)) break;
      return DragLockLength() - DragLockElapsed(now);
    case TAP_IDLE:
    case TAP_PRESSING:
    case TAP_LONG_PRESS_PENDING:
    case TAP_CONSUMED:
    case TAP_TAP_PENDING:
    case TAP_SECOND_TOUCH:
    case TAP_DRAGGING:
    case TAP_LOCK_TOUCH:
      return 0;
  }
  EndDrag();
  return 0;
}

void EndTapContact() {
  switch (tapState) {
    case TAP_DRAGGING:
    case TAP_DRAG_LOCKED:
    case TAP_LOCK_TOUCH:
      SetDragCursors(0);
      LeftUp();
      break;
    case TAP_LONG_PRESS_PENDING:
      HideLongPressCursor();
      break;
    case TAP_IDLE:
    case TAP_PRESSING:
    case TAP_CONSUMED:
    case TAP_TAP_PENDING:
    case TAP_SECOND_TOUCH:
      break;
  }
  GoIdle();
}

TapState CurrentTapState() { return tapState; }

const char* TapStateToString(TapState state) {
  switch (state) {
    case TAP_IDLE: return "Idle";
    case TAP_PRESSING: return "Pressing";
    case TAP_LONG_PRESS_PENDING: return "Long press pending";
    case TAP_CONSUMED: return "Consumed";
    case TAP_TAP_PENDING: return "Tap pending";
    case TAP_SECOND_TOUCH: return "Second touch";
    case TAP_DRAGGING: return "Dragging";
    case TAP_DRAG_LOCKED: return "Drag locked";
    case TAP_LOCK_TOUCH: return "Touch in the lock";
  }
  return "?";
}
