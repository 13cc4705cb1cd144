#include "engine/motion.h"

#include <cmath>

#include "engine/cursors.h"
#include "engine/display.h"
#include "engine/glide.h"
#include "engine/settings_record.h"
#include "engine/tap.h"
#include "resources/resource.h"

namespace {

// Previous sample of the contact in progress, in desktop pixels; both -1 between contacts.
LONG lastX = -1;
LONG lastY = -1;
// Chosen at a contact's first sample and kept until the next contact's first sample.
INT motionZone = 0;
// px: the panel's monitor as last read. A failed read keeps it, as the intake does: a
// rectangle of width 0 would put every contact in the scroll strip.
RECT desktopRect = {0, 0, 0, 0};

INPUT moveInput = {INPUT_MOUSE, {{0, 0, 0, MOUSEEVENTF_MOVE, 0, 0}}};
INPUT verticalWheelInput = {INPUT_MOUSE, {{0, 0, 0, MOUSEEVENTF_WHEEL, 0, 0}}};
INPUT horizontalWheelInput = {INPUT_MOUSE, {{0, 0, 0, MOUSEEVENTF_HWHEEL, 0, 0}}};

double const kLargestMagnitude = 2147483647.0;

// Truncation toward zero with a defined answer for every double, so that every build and
// processor sends the same amount: out-of-range values clamp, NaN becomes 0.
LONG ToLong(double value) {
  if (std::isnan(value)) return 0;
  if (value >= kLargestMagnitude) return 2147483647;
  if (value <= -kLargestMagnitude) return -2147483647;
  return static_cast<LONG>(value);
}

void Send(INPUT* record) { (void)SendInput(1, record, sizeof(INPUT)); }

// The curve on a step of any size; the value before its conversion to an amount.
double Gain(double d, double speed, double acceleration) {
  if (acceleration < 0.01) return d * speed;
  if (d == 0) return 0;
  // The curve is defined on the step's size; a step backwards gets the same magnitude with
  // its own sign, so moving back and forth by the same amount is symmetric.
  double const size = std::fabs(d);
  double const q = ((acceleration - speed) * size) * size;
  double const l = ((speed + speed) - acceleration) * size;
  double m = std::fabs(l + q);
  if (m > kLargestMagnitude) m = kLargestMagnitude;
  return d < 0 ? -m : m;
}

// A step of physical pixels through the curve as the pixels at 96 DPI it is. The pointer's
// amount goes back to physical pixels; a wheel amount is in wheel units at any DPI.
LONG ScaledGain(LONG delta, double speed, double acceleration, bool backToPixels) {
  double const value = Gain(static_cast<double>(delta) * DESIGN_DPI / panelDpi, speed, acceleration);
  return ToLong(backToPixels ? value * panelDpi / DESIGN_DPI : value);
}

}  // namespace

LONG ApplyGain(LONG delta, double speed, double acceleration) {
  return ToLong(Gain(static_cast<double>(delta), speed, acceleration));
}

namespace {

// At 96 DPI nothing is converted, so every amount is exactly the curve's, at its old cost.
inline LONG GainAtPanelDpi(LONG delta, double speed, double acceleration, bool backToPixels) {
  if (panelDpi == DESIGN_DPI) return ApplyGain(delta, speed, acceleration);
  return ScaledGain(delta, speed, acceleration, backToPixels);
}

}  // namespace

void TrackMotion(LONG x, LONG y, INT touching, DWORD now) {
  if (!touching) {
    if (lastY != -1) {
      RestoreFeedbackCursors();
      EndScrollTracking(now);
    }
    lastX = -1;
    lastY = -1;
    return;
  }

  if (lastX == -1 && lastY == -1) {
    // A new touch stops a glide at once, whatever the touch goes on to do.
    StopGlide();
    RECT read;
    if (ReadPanelRect(&read)) desktopRect = read;
    RefreshPanelDpi();
    // Positions run from the panel's own left and top edges: the strips lie that far from
    // its width and height, wherever the monitor sits on the virtual screen. In 64 bits, so a
    // width near the ends of the int range cannot wrap around the edge: any width of 0 or
    // less is no strip at all.
    long long const right = static_cast<long long>(desktopRect.right) - desktopRect.left;
    long long const bottom = static_cast<long long>(desktopRect.bottom) - desktopRect.top;
    if (CurrentTapState() == TAP_LOCK_TOUCH) {
      // A touch that picks up a locked drag carries the drag wherever it lands: in a strip it
      // would turn the wheel with the button held.
      motionZone = ZONE_POINTER;
    } else if (BeyondArea(right - x, Settings.VerticalScrollArea) < 0) {
      motionZone = ZONE_SCROLL_VERTICAL;
      ShowFeedbackCursor(IDC_SCROLL_VERTICAL);
      if (Settings.ScrollGlide > 0) BeginScrollTracking(now, true);
    } else if (BeyondArea(bottom - y, Settings.HorizontalScrollArea) < 0) {
      motionZone = ZONE_SCROLL_HORIZONTAL;
      ShowFeedbackCursor(IDC_SCROLL_HORIZONTAL);
      if (Settings.ScrollGlide > 0) BeginScrollTracking(now, false);
    } else {
      motionZone = ZONE_POINTER;
    }
    lastX = x;
    lastY = y;
    return;
  }

  // Differences wrap like the 32-bit subtraction they are.
  LONG const dx = static_cast<LONG>(static_cast<DWORD>(x) - static_cast<DWORD>(lastX));
  LONG const dy = static_cast<LONG>(static_cast<DWORD>(y) - static_cast<DWORD>(lastY));
  switch (motionZone) {
    case ZONE_SCROLL_VERTICAL:
      if (dy != 0) {
        // Finger down the strip turns the wheel toward the user: negative amounts.
        LONG const amount =
            GainAtPanelDpi(dy, Settings.ScrollSpeed, Settings.ScrollAcceleration, false);
        verticalWheelInput.mi.mouseData = static_cast<DWORD>(0u - static_cast<DWORD>(amount));
        Send(&verticalWheelInput);
        NoteWheelTurn(now, static_cast<LONG>(verticalWheelInput.mi.mouseData));
      }
      break;
    case ZONE_SCROLL_HORIZONTAL:
      if (dx != 0) {
        LONG const amount =
            GainAtPanelDpi(dx, Settings.ScrollSpeed, Settings.ScrollAcceleration, false);
        horizontalWheelInput.mi.mouseData = static_cast<DWORD>(amount);
        Send(&horizontalWheelInput);
        NoteWheelTurn(now, amount);
      }
      break;
    default:
      if (dx != 0 || dy != 0) {
        moveInput.mi.dx = GainAtPanelDpi(dx, Settings.PointerSpeed, Settings.PointerAcceleration, true);
        moveInput.mi.dy = GainAtPanelDpi(dy, Settings.PointerSpeed, Settings.PointerAcceleration, true);
        Send(&moveInput);
      }
      break;
  }
  lastX = x;
  lastY = y;
}

void EndMotionContact() {
  // Ended from outside, the contact did not lift: nothing glides.
  StopGlide();
  TrackMotion(lastX, lastY, 0, 0);
}

bool MotionContactInProgress() { return lastX != -1 || lastY != -1; }
