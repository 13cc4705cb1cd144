#include "engine/display.h"

#include "engine/settings_record.h"
#include "engine/system_library.h"

UINT panelDpi = DESIGN_DPI;
INT panelOnPrimaryFor = -2147483647 - 1;

namespace {

// The monitor TouchMonitor names, null for the primary (then the desktop window's rectangle
// is the panel's, as it always was).
HMONITOR panelMonitor;
// The TouchMonitor the monitor was found for: a reload that names another is looked up at the
// next read of the rectangle.
bool resolved;
INT resolvedNumber;
UINT primaryDpi = DESIGN_DPI;
// px: the feedback cursors' size, chosen again at the first load after the DPI changed or the
// displays were announced (the registry is not worth reading at every contact).
int cursorSize = 32;
bool cursorSizeStale = true;

typedef LONG(WINAPI* GetDpiForMonitorProc)(HMONITOR monitor, int dpiType, UINT* dpiX, UINT* dpiY);
typedef int(WINAPI* GetSystemMetricsForDpiProc)(int index, UINT dpi);
int const MDT_EFFECTIVE_DPI_TYPE = 0;

// Looked up once: shcore (Windows 8.1) and the per-DPI metrics (Windows 10 1607) are missing
// on the older systems we still run on.
bool lookedUp;
GetDpiForMonitorProc getDpiForMonitor;
GetSystemMetricsForDpiProc getSystemMetricsForDpi;

FARPROC ProcOf(HMODULE module, const char* name) { return module ? GetProcAddress(module, name) : nullptr; }

void LookUpOnce() {
  if (lookedUp) return;
  lookedUp = true;
  getDpiForMonitor = reinterpret_cast<GetDpiForMonitorProc>(
      reinterpret_cast<void*>(ProcOf(LoadSystemLibrary("shcore.dll"), "GetDpiForMonitor")));
  getSystemMetricsForDpi = reinterpret_cast<GetSystemMetricsForDpiProc>(reinterpret_cast<void*>(
      ProcOf(GetModuleHandleA("user32.dll"), "GetSystemMetricsForDpi")));
}

// The system DPI: what the whole desktop was scaled by before monitors had scales of their
// own, and what GetSystemMetrics answers for.
UINT SystemDpi() {
  HDC const screen = GetDC(nullptr);
  int const dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen) (void)ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : DESIGN_DPI;
}

UINT MonitorDpi(HMONITOR monitor) {
  UINT x = 0;
  UINT y = 0;
  if (getDpiForMonitor && monitor && getDpiForMonitor(monitor, MDT_EFFECTIVE_DPI_TYPE, &x, &y) == 0 &&
      x > 0)
    return x;
  return SystemDpi();
}

HMONITOR PrimaryMonitor() {
  POINT const origin = {0, 0};
  return MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
}

// "\\.\DISPLAY<number>", the name Windows gives the display it numbers so.
void DisplayName(INT number, char* name) {
  char const prefix[] = "\\\\.\\DISPLAY";
  int length = 0;
  for (const char* c = prefix; *c; ++c) name[length++] = *c;
  char digits[12];
  int count = 0;
  for (UINT n = static_cast<UINT>(number); n != 0 || count == 0; n /= 10)
    digits[count++] = static_cast<char>('0' + n % 10);
  while (count) name[length++] = digits[--count];
  name[length] = '\0';
}

bool SameNameIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char ca = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
    char cb = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 32) : *b;
    if (ca != cb) return false;
  }
  return *a == *b;
}

struct Search {
  char name[CCHDEVICENAME];
  HMONITOR found;
};

BOOL CALLBACK MatchMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  Search* search = reinterpret_cast<Search*>(data);
  MONITORINFOEXA info;
  info.cbSize = sizeof info;
  if (!GetMonitorInfoA(monitor, reinterpret_cast<MONITORINFO*>(&info))) return TRUE;
  if (!SameNameIgnoringCase(info.szDevice, search->name)) return TRUE;
  search->found = monitor;
  return FALSE;
}

HMONITOR FindNamedMonitor(INT number) {
  if (number <= 0) return nullptr;
  Search search;
  DisplayName(number, search.name);
  search.found = nullptr;
  (void)EnumDisplayMonitors(nullptr, nullptr, MatchMonitor, reinterpret_cast<LPARAM>(&search));
  // The primary named by its number is the primary: the desktop window serves it.
  if (search.found && search.found == PrimaryMonitor()) return nullptr;
  return search.found;
}

int MetricForDpi(int index, UINT dpi) {
  if (getSystemMetricsForDpi) return getSystemMetricsForDpi(index, dpi);
  long long const atSystem = GetSystemMetrics(index);
  return static_cast<int>(atSystem * dpi / SystemDpi());
}

// The user's pointer size at 96 DPI (Windows 10 1903 and later keep it here), 0 without one.
int PointerBaseSize() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Cursors", 0, KEY_QUERY_VALUE, &key) != 0)
    return 0;
  DWORD value = 0;
  DWORD type = 0;
  DWORD size = sizeof value;
  LONG const read =
      RegQueryValueExA(key, "CursorBaseSize", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  (void)RegCloseKey(key);
  return read == 0 && type == REG_DWORD && size == sizeof value && value > 0 && value <= 1024
             ? static_cast<int>(value)
             : 0;
}

// The size the system's own cursors have at the panel's DPI and the user's pointer size.
int ChooseCursorSize() {
  int const base = PointerBaseSize();
  int const wanted = base > 0 ? static_cast<int>(static_cast<long long>(base) * panelDpi / DESIGN_DPI)
                              : MetricForDpi(SM_CXCURSOR, panelDpi);
  // The sizes the cursors are drawn at: the nearest one, so none is ever stretched.
  int const drawn[3] = {32, 48, 64};
  int best = drawn[0];
  for (int size : drawn) {
    int const off = size > wanted ? size - wanted : wanted - size;
    int const bestOff = best > wanted ? best - wanted : wanted - best;
    if (off <= bestOff) best = size;
  }
  return best;
}

}  // namespace

void RefreshPanelDisplay() {
  LookUpOnce();
  resolved = true;
  resolvedNumber = Settings.TouchMonitor;
  panelMonitor = FindNamedMonitor(resolvedNumber);
  panelOnPrimaryFor = panelMonitor ? -2147483647 - 1 : resolvedNumber;
  primaryDpi = MonitorDpi(PrimaryMonitor());
  panelDpi = panelMonitor ? MonitorDpi(panelMonitor) : primaryDpi;
  cursorSizeStale = true;
}

void RefreshPanelDpi() {
  LookUpOnce();
  UINT const dpi = MonitorDpi(panelMonitor ? panelMonitor : PrimaryMonitor());
  // The cursors' size is chosen again only when the DPI moved: choosing reads the registry,
  // which is no work for every contact.
  if (dpi != panelDpi) cursorSizeStale = true;
  panelDpi = dpi;
}

BOOL ReadNamedPanelRect(RECT* rect) {
  if (!resolved || Settings.TouchMonitor != resolvedNumber) RefreshPanelDisplay();
  if (panelMonitor) {
    MONITORINFO info;
    info.cbSize = sizeof info;
    if (GetMonitorInfoA(panelMonitor, &info)) {
      *rect = info.rcMonitor;
      return TRUE;
    }
    // Gone before Windows told us: the primary until the announcement finds it again.
    panelMonitor = nullptr;
    panelOnPrimaryFor = resolvedNumber;
  }
  return GetWindowRect(GetDesktopWindow(), rect);
}

UINT PrimaryDpi() { return primaryDpi; }

int FeedbackCursorSize() {
  if (cursorSizeStale) {
    cursorSize = ChooseCursorSize();
    cursorSizeStale = false;
  }
  return cursorSize;
}

int TrayIconSize() {
  LookUpOnce();
  primaryDpi = MonitorDpi(PrimaryMonitor());
  return MetricForDpi(SM_CXSMICON, primaryDpi);
}
