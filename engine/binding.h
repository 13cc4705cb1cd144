// Taking the touch panel from its vendor driver (touchpad mode) and handing it back.
#pragma once

#include "platform/win.h"

BOOL BindTouchPanel(HWND window);
void ReleaseTouchPanel();
LONG WINAPI TouchPanelEnumProc(LONG first, LPCSTR name, LONG third);

// True between a successful bind and the next release: the driver posts samples to us.
bool TouchPanelBound();

// Whether the driver still holds the panel for us: false when unbound, and when the driver has
// forgotten the binding (reset at a resume, the panel unplugged). Asks the driver once (it reads
// the mode word back), so it is for the rare moments that may have cost the binding, never for
// samples.
bool TouchPanelStillBound();
// The panel's name as the driver enumerated it while bound; "" otherwise.
LPCSTR BoundTouchPanelName();

// What a bind or a release came to, with the driver's answers, for the diagnostic log. Told
// only at a bind and a release, never per sample.
enum BindingEvent {
  BINDING_NO_PANEL,         // the enumeration named no panel
  BINDING_OPEN_REFUSED,     // the driver gave no handle for the panel's name
  BINDING_ACQUIRE_REFUSED,  // opened, but the driver kept the panel
  BINDING_MADE,
  BINDING_RELEASED,
};
struct BindingReport {
  BindingEvent event;
  LPCSTR device;
  DWORD handle;
  DWORD modeWord;  // as read from the device before we changed it
  DWORD registration;
};
typedef void (*BindingObserver)(const BindingReport* report);
void SetBindingObserver(BindingObserver observer);
