// Monitors and DPI as Windows presents them to a program, after Microsoft's documentation of
// DPI awareness and virtualisation: each monitor has a rectangle on the virtual screen in
// physical pixels and a DPI; the system DPI is the primary's when the user signed in and does
// not follow later changes. A program that is not aware of DPI sees every coordinate and
// metric scaled to 96 DPI (the desktop window, monitor rectangles, GetDeviceCaps, the
// metrics, GetDpiForMonitor all answer as at 96 DPI), while its relative input moves are
// not scaled at all. A per-monitor aware program sees physical pixels and true DPIs.
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostwin/control.h"
#include "hostwin/internal.h"

namespace {

struct State {
  std::vector<hostwin::MonitorSpec> monitors{hostwin::MonitorSpec{{0, 0, 1920, 1080}, 96, 1}};
  UINT systemDpi = 96;
  hostwin::DpiAwareness awareness = hostwin::DpiAwareness::FromManifest;
  bool shcoreAvailable = true;
  bool perDpiMetricsAvailable = true;
  long dpiQueries = 0;
};

State d;

uintptr_t const kMonitorBase = 0x9000;
HDC const kScreenDc = reinterpret_cast<HDC>(0x9800);

bool Aware() {
  switch (d.awareness) {
    case hostwin::DpiAwareness::Unaware: return false;
    case hostwin::DpiAwareness::PerMonitor: return true;
    case hostwin::DpiAwareness::FromManifest: break;
  }
  return hostwin::detail::ManifestDeclaresPerMonitorDpi();
}

// MulDiv's rounding: to the nearest, halves away from zero.
LONG Scale(LONG value, UINT to, UINT from) {
  long long const product = static_cast<long long>(value) * to;
  long long const half = from / 2;
  return static_cast<LONG>(product >= 0 ? (product + half) / from : -((-product + half) / from));
}

RECT AsSeen(const hostwin::MonitorSpec& m) {
  if (Aware() || m.dpi == 96) return m.rect;
  return RECT{Scale(m.rect.left, 96, m.dpi), Scale(m.rect.top, 96, m.dpi),
              Scale(m.rect.right, 96, m.dpi), Scale(m.rect.bottom, 96, m.dpi)};
}

int Primary() {
  for (size_t i = 0; i < d.monitors.size(); ++i)
    if (d.monitors[i].rect.left == 0 && d.monitors[i].rect.top == 0) return static_cast<int>(i);
  return 0;
}

const hostwin::MonitorSpec* MonitorOf(HMONITOR monitor) {
  uintptr_t const value = reinterpret_cast<uintptr_t>(monitor);
  if (value < kMonitorBase || value >= kMonitorBase + d.monitors.size()) return nullptr;
  return &d.monitors[value - kMonitorBase];
}

HMONITOR HandleOf(size_t index) { return reinterpret_cast<HMONITOR>(kMonitorBase + index); }

// The metric at `dpi`: Windows' sizes at 96 DPI scaled as its own tables scale them.
int MetricAt(int index, UINT dpi) {
  switch (index) {
    case SM_CXSMICON:
    case SM_CYSMICON: return Scale(16, dpi, 96);
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return Scale(32, dpi, 96);
    default: return 0;
  }
}

LONG WINAPI StandInGetDpiForMonitor(HMONITOR monitor, int type, UINT* x, UINT* y) {
  const hostwin::MonitorSpec* m = MonitorOf(monitor);
  if (!m || type != 0 || !x || !y) return static_cast<LONG>(0x80070057);  // E_INVALIDARG
  ++d.dpiQueries;
  *x = *y = Aware() ? m->dpi : 96;
  return 0;
}

int WINAPI StandInGetSystemMetricsForDpi(int index, UINT dpi) { return MetricAt(index, dpi); }

// The DPI fixed at sign-in; a process that declares no awareness is told 96.
UINT WINAPI StandInGetDpiForSystem() { return Aware() ? d.systemDpi : 96; }

}  // namespace

namespace hostwin {

namespace detail {
void ResetDisplays() { d = State{}; }

RECT DesktopRectAsSeen() { return AsSeen(d.monitors[Primary()]); }

void SetPrimarySize(LONG width, LONG height) {
  MonitorSpec& primary = d.monitors[Primary()];
  primary.rect.right = width;
  primary.rect.bottom = height;
}

FARPROC DisplayProc(const char* library, const char* name) {
  if (std::strcmp(library, "shcore.dll") == 0 && d.shcoreAvailable &&
      std::strcmp(name, "GetDpiForMonitor") == 0)
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&StandInGetDpiForMonitor));
  if (std::strcmp(library, "user32.dll") == 0 && d.perDpiMetricsAvailable &&
      std::strcmp(name, "GetDpiForSystem") == 0)
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&StandInGetDpiForSystem));
  if (std::strcmp(library, "user32.dll") == 0 && d.perDpiMetricsAvailable &&
      std::strcmp(name, "GetSystemMetricsForDpi") == 0)
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&StandInGetSystemMetricsForDpi));
  return nullptr;
}

int DefaultCursorSize() { return GetSystemMetrics(SM_CXCURSOR); }
}  // namespace detail

void SetDpiAwareness(DpiAwareness awareness) { d.awareness = awareness; }

void SetMonitors(const std::vector<MonitorSpec>& monitors) {
  d.monitors = monitors;
  d.systemDpi = d.monitors[Primary()].dpi;
}

void ChangeMonitors(const std::vector<MonitorSpec>& monitors) {
  UINT const systemDpi = d.systemDpi;
  SetMonitors(monitors);
  d.systemDpi = systemDpi;
  RECT const primary = detail::DesktopRectAsSeen();
  hostwin::detail::SendToTopLevelWindows(WM_DISPLAYCHANGE, 32,
                    static_cast<LPARAM>((static_cast<DWORD>(primary.bottom) << 16) |
                                        (static_cast<DWORD>(primary.right) & 0xFFFF)));
}

void ChangeMonitorDpi(int number, UINT dpi) {
  for (MonitorSpec& m : d.monitors) {
    if (m.number != number) continue;
    m.dpi = dpi;
    // The program's windows are hidden on the primary monitor: only its change reaches them,
    // and only a program aware of per-monitor DPI is told.
    if (&m != &d.monitors[Primary()] || !Aware()) return;
    RECT suggested = m.rect;
    hostwin::detail::SendToTopLevelWindows(WM_DPICHANGED, (static_cast<WPARAM>(dpi) << 16) | dpi,
                      reinterpret_cast<LPARAM>(&suggested));
    return;
  }
}


void SetShcoreAvailable(bool available) { d.shcoreAvailable = available; }
void SetPerDpiMetricsAvailable(bool available) { d.perDpiMetricsAvailable = available; }
long DpiQueries() { return d.dpiQueries; }
bool ProgramIsDpiAware() { return Aware(); }

}  // namespace hostwin

BOOL WINAPI EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM data) {
  if (dc || clip || !proc) return FALSE;
  for (size_t i = 0; i < d.monitors.size(); ++i) {
    RECT seen = AsSeen(d.monitors[i]);
    if (!proc(HandleOf(i), nullptr, &seen, data)) break;
  }
  return TRUE;
}

BOOL WINAPI GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info) {
  const hostwin::MonitorSpec* m = MonitorOf(monitor);
  if (!m || !info) return FALSE;
  bool const extended = info->cbSize == sizeof(MONITORINFOEXA);
  if (!extended && info->cbSize != sizeof(MONITORINFO)) return FALSE;
  info->rcMonitor = AsSeen(*m);
  info->rcWork = info->rcMonitor;
  info->dwFlags = m == &d.monitors[Primary()] ? MONITORINFOF_PRIMARY : 0;
  if (extended) {
    std::string const name = "\\\\.\\DISPLAY" + std::to_string(m->number);
    MONITORINFOEXA* ex = reinterpret_cast<MONITORINFOEXA*>(info);
    std::memset(ex->szDevice, 0, sizeof ex->szDevice);
    std::memcpy(ex->szDevice, name.c_str(), name.size() < CCHDEVICENAME ? name.size() : CCHDEVICENAME - 1);
  }
  return TRUE;
}

HMONITOR WINAPI MonitorFromPoint(POINT point, DWORD flags) {
  for (size_t i = 0; i < d.monitors.size(); ++i) {
    RECT const r = AsSeen(d.monitors[i]);
    if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
      return HandleOf(i);
  }
  if (flags == MONITOR_DEFAULTTONULL) return nullptr;
  return HandleOf(static_cast<size_t>(Primary()));
}

HDC WINAPI GetDC(HWND window) { return window ? nullptr : kScreenDc; }
int WINAPI ReleaseDC(HWND, HDC dc) { return dc == kScreenDc ? 1 : 0; }

int WINAPI GetDeviceCaps(HDC dc, int index) {
  if (dc != kScreenDc) return 0;
  if (index != LOGPIXELSX && index != LOGPIXELSY) return 0;
  return Aware() ? static_cast<int>(d.systemDpi) : 96;
}

int WINAPI GetSystemMetrics(int index) {
  RECT const desktop = hostwin::detail::DesktopRectAsSeen();
  if (index == SM_CXSCREEN) return desktop.right - desktop.left;
  if (index == SM_CYSCREEN) return desktop.bottom - desktop.top;
  if (index == SM_CMONITORS) return static_cast<int>(d.monitors.size());
  return MetricAt(index, Aware() ? d.systemDpi : 96);
}

