#include "engine/binding.h"

#include <cstring>

#include "engine/intake.h"
#include "platform/xtouch.h"

namespace {

enum BindingState {
  BINDING_UNBOUND,
  BINDING_OPENED,  // opened, but the driver refused to hand the panel over
  BINDING_BOUND,
};

char deviceName[1024];  // as the enumeration last reported it, cut to 1023 characters
XtDevice deviceHandle;
DWORD savedModeWord;  // as read before we changed the device; restored at release
XtRegistration registration;
BindingState bindingState = BINDING_UNBOUND;
BindingObserver bindingObserver;

// Bit 31 of the mode word is set while we hold the panel; the other bits stay the driver's.
DWORD const kHeldByUs = 0x80000000u;

void Tell(BindingEvent event) {
  if (!bindingObserver) return;
  BindingReport const report = {event, deviceName, deviceHandle, savedModeWord, registration};
  bindingObserver(&report);
}

}  // namespace

void SetBindingObserver(BindingObserver observer) { bindingObserver = observer; }

LPCSTR BoundTouchPanelName() { return bindingState == BINDING_BOUND ? deviceName : ""; }

LONG WINAPI TouchPanelEnumProc(LONG, LPCSTR name, LONG) {
  if (!name) return 1;
  size_t length = std::strlen(name);
  if (length > sizeof deviceName - 1) length = sizeof deviceName - 1;
  std::memcpy(deviceName, name, length);
  deviceName[length] = '\0';
  return 1;
}

BOOL BindTouchPanel(HWND window) {
  // Binding again would read the mode word we wrote ourselves and lose the driver's own.
  if (bindingState == BINDING_BOUND) return TRUE;
  if (bindingState == BINDING_OPENED) ReleaseTouchPanel();

  std::memset(deviceName, 0, sizeof deviceName);
  (void)XtEnumerateDevices(0, 0, TouchPanelEnumProc);
  if (deviceName[0] == '\0') {
    Tell(BINDING_NO_PANEL);
    return FALSE;
  }

  deviceHandle = XtOpenDevice(deviceName);
  if (deviceHandle == 0) {
    Tell(BINDING_OPEN_REFUSED);
    return FALSE;
  }
  bindingState = BINDING_OPENED;
  if (XtAcquireDevice(deviceHandle) == 0) {
    Tell(BINDING_ACQUIRE_REFUSED);
    return FALSE;
  }

  (void)XtSetDriverSwitch(deviceHandle, 0);
  DWORD word = 0;
  (void)XtReadModeWord(deviceHandle, &word);
  savedModeWord = word;
  word |= kHeldByUs;
  (void)XtWriteModeWord(deviceHandle, &word);
  registration = XtRegisterWindow(deviceHandle, window, WM_APP_TOUCH);
  bindingState = BINDING_BOUND;
  Tell(BINDING_MADE);
  return TRUE;
}

void ReleaseTouchPanel() {
  switch (bindingState) {
    case BINDING_UNBOUND:
      return;
    case BINDING_OPENED:
      // Nothing was read, written or registered for this device: only close it.
      (void)XtCloseDevice(deviceHandle);
      break;
    case BINDING_BOUND:
      (void)XtWriteModeWord(deviceHandle, &savedModeWord);
      (void)XtUnregisterWindow(deviceHandle, registration);
      (void)XtUnacquireDevice(deviceHandle);
      (void)XtSetDriverSwitch(deviceHandle, 1);
      (void)XtCloseDevice(deviceHandle);
      Tell(BINDING_RELEASED);
      break;
  }
  deviceHandle = 0;
  bindingState = BINDING_UNBOUND;
}

bool TouchPanelBound() { return bindingState == BINDING_BOUND; }

bool TouchPanelStillBound() {
  if (bindingState != BINDING_BOUND) return false;
  // A driver that started over no longer knows our handle and leaves the word unread, or reads
  // back its power-on word: either way our bit is gone.
  DWORD word = 0;
  (void)XtReadModeWord(deviceHandle, &word);
  return (word & kHeldByUs) != 0;
}
