// The one door for touch samples: the driver's WM_APP_TOUCH and the 100 ms repeat timer.
#pragma once

#include "platform/win.h"

UINT const WM_APP_TOUCH = 0x8000;
UINT_PTR const TIMER_SAMPLE_REPEAT = 100;
UINT const SAMPLE_REPEAT_MS = 100;
// The gestures that outlive the contact keep time with timers of their own, running only
// while a glide turns the wheel or a drag lock holds the button.
UINT_PTR const TIMER_SCROLL_GLIDE = 102;
UINT_PTR const TIMER_DRAG_LOCK = 103;

LRESULT OnTouchSample(HWND window, WPARAM state, LPARAM packedPosition);
// The engine's timers: the sample repeat, the glide and the drag lock.
LRESULT OnSampleTimer(HWND window, WPARAM timerId);
void FeedSample(DWORD packedPosition, DWORD state);

// Ends the contact in progress at once, for leaving touchpad mode and for shut-down: no
// button stays held, the system's own cursors are back, the repeat timer is stopped and the
// recognizer and motion are idle. Unlike a lift it clicks nothing: a tap still waiting for its
// click, or a second touch waiting to become a double click, is dropped.
void EndContact(HWND window);

// Stops a glide at once (a settings reload; a new touch and EndContact stop it too).
void StopScrollGlide(HWND window);
