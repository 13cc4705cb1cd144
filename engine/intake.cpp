#include "engine/intake.h"

#include "engine/display.h"
#include "engine/glide.h"
#include "engine/motion.h"
#include "engine/settings_record.h"
#include "engine/tap.h"

namespace {

DWORD sampleState;     // wParam of the latest WM_APP_TOUCH: 0 lifted, otherwise touching
DWORD samplePosition;  // packed position of the latest state-1 sample
RECT desktopRect;      // px of the virtual screen: the panel's monitor, read afresh while touching
// The sample path, kept in this file so that both handlers take it without a call.
inline void Feed(DWORD packedPosition, DWORD state) {
  INT const touching = state != 0 ? 1 : 0;
  if (!touching)
    desktopRect.left = 0;
  else if (desktopRect.left == 0)
    (void)ReadPanelRect(&desktopRect);

  // 64-bit products keep the scaling exact on desktops of any size; up to 32768 pixels a
  // side this is the same as the 32-bit arithmetic.
  long long const xf = packedPosition & 0xFFFF;
  long long const yf = packedPosition >> 16;
  LONG const x = static_cast<LONG>((static_cast<long long>(desktopRect.right) - desktopRect.left) * xf / 65535);
  LONG const y = static_cast<LONG>((static_cast<long long>(desktopRect.bottom) - desktopRect.top) * yf / 65535);

  DWORD const now = GetTickCount();
  RecognizeTap(now, touching, x, y);
  TrackMotion(x, y, touching, now);
}

bool glideTimerOn;
bool dragLockTimerOn;

// Starts or stops the glide and drag-lock timers as the engine's state now asks. Both only
// ever start at a lift and stop on the state's change, so with both settings 0 nothing runs.
void FollowGestureTimers(HWND window) {
  bool const glide = CurrentGlideState() == GLIDE_GLIDING;
  if (glide != glideTimerOn) {
    glideTimerOn = glide;
    if (glide)
      (void)SetTimer(window, TIMER_SCROLL_GLIDE, GLIDE_TICK_MS, nullptr);
    else
      (void)KillTimer(window, TIMER_SCROLL_GLIDE);
  }
  bool const locked = CurrentTapState() == TAP_DRAG_LOCKED;
  if (locked != dragLockTimerOn) {
    dragLockTimerOn = locked;
    if (locked)
      (void)SetTimer(window, TIMER_DRAG_LOCK, static_cast<UINT>(Settings.DragLockTime), nullptr);
    else
      (void)KillTimer(window, TIMER_DRAG_LOCK);
  }
}

// Only a lift starts a glide or a drag lock, and only a sample while one runs can end it: the
// sliding finger's samples skip the check.
void FollowGestureTimersAfter(HWND window, DWORD state) {
  if (state == 0 || glideTimerOn || dragLockTimerOn) FollowGestureTimers(window);
}

LRESULT OnGestureTimer(HWND window, WPARAM timerId) {
  if (timerId == TIMER_SCROLL_GLIDE) {
    GlideTick();
  } else {
    // A timer may come a little before its time by the tick count: wait out the rest.
    DWORD const left = ExpireDragLock(GetTickCount());
    if (left != 0) (void)SetTimer(window, TIMER_DRAG_LOCK, left, nullptr);
  }
  FollowGestureTimers(window);
  return 0;
}

}  // namespace

LRESULT OnTouchSample(HWND window, WPARAM state, LPARAM packedPosition) {
  sampleState = static_cast<DWORD>(state);
  if (sampleState == 1) samplePosition = static_cast<DWORD>(packedPosition);
  Feed(samplePosition, sampleState);
  FollowGestureTimersAfter(window, sampleState);
  // Replacing the timer restarts its countdown: it only ticks after 100 ms of silence.
  (void)SetTimer(window, TIMER_SAMPLE_REPEAT, SAMPLE_REPEAT_MS, nullptr);
  return 0;
}

LRESULT OnSampleTimer(HWND window, WPARAM timerId) {
  if (timerId == TIMER_SCROLL_GLIDE || timerId == TIMER_DRAG_LOCK)
    return OnGestureTimer(window, timerId);
  if (timerId != TIMER_SAMPLE_REPEAT) return 0;
  // After a lift the release is fed a second time, once; that is where a lone tap clicks.
  if (sampleState == 0) (void)KillTimer(window, TIMER_SAMPLE_REPEAT);
  Feed(samplePosition, sampleState);
  FollowGestureTimersAfter(window, sampleState);
  return 0;
}

void FeedSample(DWORD packedPosition, DWORD state) { Feed(packedPosition, state); }

void EndContact(HWND window) {
  (void)KillTimer(window, TIMER_SAMPLE_REPEAT);
  sampleState = 0;
  EndTapContact();
  EndMotionContact();
  FollowGestureTimers(window);
}

void StopScrollGlide(HWND window) {
  StopGlide();
  FollowGestureTimers(window);
}
