// The panel's monitor: where its fractions land on the virtual screen and how many physical
// pixels make one pixel of the design. Every pixel figure of the settings (strip widths, tap
// and right-click areas, the gain curves' steps) is a pixel at 96 DPI of this monitor.
#pragma once

#include "platform/win.h"

UINT const DESIGN_DPI = 96;

// Finds the monitor that Settings.TouchMonitor names (0 or one that is absent: the primary)
// and reads its DPI and the primary's. At start, after a settings load, and when Windows
// announces a change of displays or DPI.
void RefreshPanelDisplay();
// Reads the DPI of the panel's monitor again (a contact's first sample): a change of scale on
// a monitor our hidden window is not on is announced to nobody.
void RefreshPanelDpi();

// The TouchMonitor value for which the panel is known to be on the primary monitor; any other
// value (a named monitor, a setting not yet looked up) takes the slow road.
extern INT panelOnPrimaryFor;
BOOL ReadNamedPanelRect(RECT* rect);

// The panel's rectangle in virtual-screen pixels, read afresh: the desktop window's for the
// primary monitor, the named monitor's own otherwise. FALSE leaves `rect` untouched. Inline:
// the intake reads it at every touching sample.
#include "engine/settings_record.h"
inline BOOL ReadPanelRect(RECT* rect) {
  if (Settings.TouchMonitor == panelOnPrimaryFor) return GetWindowRect(GetDesktopWindow(), rect);
  return ReadNamedPanelRect(rect);
}

// DPI of the panel's monitor (96 until the first refresh), and of the primary monitor, whose
// taskbar holds the notification area.
extern UINT panelDpi;
UINT PrimaryDpi();

// Sign of `distance` (physical px) minus `area` (px at 96 DPI) converted to physical pixels,
// exactly: no rounding of the converted area. At 96 DPI the same as distance - area.
inline long long BeyondArea(long long distance, INT area) {
  return distance * DESIGN_DPI - static_cast<long long>(area) * panelDpi;
}

// Square cursor size (px) for the panel's DPI and the user's pointer size, and the small
// icon size for the primary monitor's DPI.
int FeedbackCursorSize();
int TrayIconSize();
