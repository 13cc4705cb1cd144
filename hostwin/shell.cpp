// Shell-facing parts of the stand-in: the program's resources (read from the real .res
// that windres compiles), menus, global atoms, the notification area, user32 loaded at run
// time and the calls that narrow where later loads by name look.
//
// Resources by language: FindResourceExA finds a resource only in exactly the language asked
// for (the program asks only for languages it holds, so no fallback is modelled), and
// LoadMenuIndirectA takes only a template that LockResource handed out. A class menu, loaded
// by name alone, is the first of that name in the file, whatever its language (windres
// writes languages in ascending order); Windows would choose by the thread's language.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hostwin/control.h"
#include "hostwin/internal.h"
#include "hostwin/resfile.h"
#include "hostwin/shell_control.h"

namespace {

// One menu item as the model keeps it: type holds MFT_SEPARATOR or 0, state starts as MFS_CHECKED
// or 0, and submenu is null unless the item opens a popup.
struct MenuItemRecord {
  UINT id;
  UINT type;
  UINT state;
  std::string text;
  HMENU submenu;
};

// A menu has no handle of its own: its HMENU is kMenuBase plus its index in State::menus, so menus
// must not be removed or reordered while a handle is in use.
struct Menu {
  std::vector<MenuItemRecord> items;
};

// The value stays the same while references is above zero; GlobalDeleteAtom takes the entry out of
// the table when the count reaches zero.
struct Atom {
  ATOM value;
  int references;
};

// The guid identifies the icon only when view.byGuid is set; otherwise the window and id in the
// view do. FindIcon keeps the two kinds apart.
struct Icon {
  hostwin::TrayIcon view;
  GUID guid;
};

struct State {
  std::vector<Menu> menus;
  // Found by a name lowered on the stack, and a deleted atom's entry kept for the next add, so
  // that a program adding and deleting an atom as it goes costs the model no allocation.
  std::map<std::string, Atom, std::less<>> atoms;
  std::vector<std::map<std::string, Atom, std::less<>>::node_type> spareAtoms;
  ATOM nextAtom = 0xC001;
  std::vector<hostwin::TrayCall> trayCalls;
  std::function<void(const hostwin::TrayCall&)> trayObserver;
  // Used from the front, one for each Shell_NotifyIconA call; once the list is empty, the model's
  // own rules decide again.
  std::vector<hostwin::TrayAnswer> trayAnswers;
  bool refuseGuid = false;
  DWORD refuseGuidError = 0;
  std::vector<Icon> icons;
  std::vector<DWORD> sleeps;
  UINT popupChoice = 0;
  std::function<void()> popupWhileOpen;
  std::vector<hostwin::PopupCall> popupCalls;
  // The window last passed to SetForegroundWindow. TrackPopupMenu compares it with its owner
  // window and then clears it, so one call vouches for one popup only.
  HWND lastForeground = nullptr;
  POINT cursor{400, 300};
  bool filterAvailable = true;
  std::vector<hostwin::FilterCall> filterCalls;
  // The process-wide message filter, a set and not a count: a message added twice is closed again
  // by a single MSGFLT_REMOVE.
  std::set<UINT> openedToLowerSenders;
  int loadedLibraries = 0;
  int loadsByName = 0;
  bool defaultDllDirectoriesAvailable = true;
  std::vector<std::string> dllSearchCalls;
  LANGID interfaceLanguage = 0x0411;
  UINT ansiCodePage = 932;
};

State s;
// The resource path and the parsed entries stay outside State, so ResetShell keeps them and the
// next test need not parse the file again.
std::string resourceFile;
std::vector<hostwin::res::Entry> resources;
std::string loadedResourceFile;

HMODULE const kProgramModule = reinterpret_cast<HMODULE>(0x400000);
HMODULE const kUser32 = reinterpret_cast<HMODULE>(0x77000000);
HMODULE const kKernel32 = reinterpret_cast<HMODULE>(0x75800000);  // apart from wtsapi32's (session.cpp)
HMODULE const kShcore = reinterpret_cast<HMODULE>(0x75000000);
// Handle of the menu at index 0; the third menu built, for example, gets 0x7002.
uintptr_t const kMenuBase = 0x7000;

// Parses the file only when the path has changed. A failed read is remembered too, as an empty
// list, and is not tried again for the same path. A reload replaces the vector, so resource
// handles and data pointers taken from the former file must not be used after it.
const std::vector<hostwin::res::Entry>& Resources() {
  if (loadedResourceFile != resourceFile) {
    resources = hostwin::res::ReadResFile(resourceFile);
    loadedResourceFile = resourceFile;
  }
  return resources;
}

std::string Lower(const char* text) {
  std::string lower(text ? text : "");
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// An atom's name as the table keys it, in `buffer`; names are at most 255 characters.
std::string_view AtomKey(const char* name, char (&buffer)[256]) {
  // A null name gives an empty key. The view points into the caller's buffer and is valid only as
  // long as that buffer is.
  size_t length = 0;
  for (; name && name[length] && length < sizeof buffer; ++length)
    buffer[length] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[length])));
  return std::string_view(buffer, length);
}

// Turns a handle back into its menu, or null if the value lies outside the menus built so far. The
// pointer goes into a vector that BuildMenu grows, so it must not be kept across a call that
// builds a menu.
Menu* MenuOf(HMENU menu) {
  uintptr_t value = reinterpret_cast<uintptr_t>(menu);
  if (value < kMenuBase || value >= kMenuBase + s.menus.size()) return nullptr;
  return &s.menus[value - kMenuBase];
}

// Builds a menu and, by recursion, its popups, and returns the handle of the outermost one. With
// no menus yet, a bar with two plain popups gets 0x7000 and its popups 0x7001 and 0x7002. An empty
// item list still gives a valid handle, to an empty menu.
HMENU BuildMenu(const std::vector<hostwin::res::MenuItem>& items) {
  s.menus.push_back(Menu{});
  // The index is held instead of a reference, because the recursive calls below push to the same
  // vector and may move its elements. For the same reason the records are gathered in a local
  // vector and stored only after the loop.
  size_t const index = s.menus.size() - 1;
  std::vector<MenuItemRecord> records;
  for (const hostwin::res::MenuItem& item : items) {
    MenuItemRecord record{};
    record.id = item.id;
    record.type = (item.flags & hostwin::res::kMenuSeparator) ? MFT_SEPARATOR : 0;
    record.state = (item.flags & hostwin::res::kMenuChecked) ? MFS_CHECKED : 0;
    record.text = hostwin::res::Utf16ToUtf8(item.text);
    if (item.flags & hostwin::res::kMenuPopup) record.submenu = BuildMenu(item.children);
    records.push_back(record);
  }
  s.menus[index].items = std::move(records);
  return reinterpret_cast<HMENU>(kMenuBase + index);
}

// By command id, searching submenus too, as Windows does for by-command lookups.
MenuItemRecord* FindItem(HMENU menu, UINT item, BOOL byPosition) {
  Menu* m = MenuOf(menu);
  if (!m) return nullptr;
  // By position, only this menu is looked at, and separators and popups count as places like any
  // other item.
  if (byPosition) return item < m->items.size() ? &m->items[item] : nullptr;
  for (MenuItemRecord& record : m->items) {
    // Popups and separators carry id 0 from the template, so they are left out of the match;
    // otherwise a lookup of id 0 would return one of them.
    if (!record.submenu && record.type != MFT_SEPARATOR && record.id == item) return &record;
    if (record.submenu)
      if (MenuItemRecord* inner = FindItem(record.submenu, item, FALSE)) return inner;
  }
  return nullptr;
}

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// An icon added with NIF_GUID is found only by calls that also set NIF_GUID, whatever their window
// and id; one added without it is found only by the same window and id pair. The result is null
// when nothing matches.
Icon* FindIcon(const NOTIFYICONDATAA& data) {
  bool const byGuid = (data.uFlags & NIF_GUID) != 0;
  for (Icon& icon : s.icons) {
    if (byGuid ? (icon.view.byGuid && SameGuid(icon.guid, data.guidItem))
               : (!icon.view.byGuid && icon.view.window == data.hWnd && icon.view.id == data.uID))
      return &icon;
  }
  return nullptr;
}

// Changes the icon list without judging the call: the caller must have ruled out adding an icon
// that is present. The icon may be null, in which case a delete or a change does nothing. An add
// or a delete alters the vector, so the caller's icon pointer must not be used afterwards.
void ApplyTray(DWORD message, const NOTIFYICONDATAA& data, Icon* icon) {
  switch (message) {
    case NIM_ADD: {
      Icon added{};
      added.view.byGuid = (data.uFlags & NIF_GUID) != 0;
      added.view.window = data.hWnd;
      added.view.id = data.uID;
      added.guid = data.guidItem;
      s.icons.push_back(added);
      // The new icon then goes through the same field copying as a change, so only the fields
      // named in uFlags are taken over.
      icon = &s.icons.back();
      break;
    }
    case NIM_DELETE:
      // The icon is picked out by its address, so exactly the one FindIcon returned goes.
      s.icons.erase(std::remove_if(s.icons.begin(), s.icons.end(),
                                   [&](const Icon& i) { return &i == icon; }),
                    s.icons.end());
      return;
    default:
      break;
  }
  if (!icon || message == NIM_SETVERSION) return;
  if (data.uFlags & NIF_ICON) icon->view.icon = data.hIcon;
  // The length is bounded by the array, so a tip that fills szTip without a terminator is still
  // read only to its end.
  if (data.uFlags & NIF_TIP) icon->view.tip = std::string(data.szTip, strnlen(data.szTip, sizeof data.szTip));
  if (data.uFlags & NIF_MESSAGE) icon->view.callbackMessage = data.uCallbackMessage;
}

// The folders a later load by name may search: any mix of the program's folder, the user's
// added folders, the system folder, or the three together; nothing else is accepted.
BOOL WINAPI StandInSetDefaultDllDirectories(DWORD flags) {
  char line[64];
  std::snprintf(line, sizeof line, "SetDefaultDllDirectories 0x%08X", static_cast<unsigned>(flags));
  // Recorded before the flags are checked, so refused calls show up in DllSearchCalls as well.
  s.dllSearchCalls.push_back(line);
  // The accepted bits together are 0x1E00: 0x0A00 passes, while 0x2000 has a bit outside the mask
  // and is refused, as is 0.
  DWORD const known = 0x200 | 0x400 | 0x800 | 0x1000;
  if (flags == 0 || (flags & ~known) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI StandInChangeWindowMessageFilter(UINT message, DWORD flag) {
  // Calls with an unknown flag are recorded too, though they change nothing and fail.
  s.filterCalls.push_back(hostwin::FilterCall{message, flag});
  if (flag == MSGFLT_ADD)
    s.openedToLowerSenders.insert(message);
  else if (flag == MSGFLT_REMOVE)
    s.openedToLowerSenders.erase(message);
  else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

// The per-window filter. It is kept with the window rather than in this file's state, and these
// calls do not appear in MessageFilterCalls. The last parameter is ignored.
BOOL WINAPI StandInChangeWindowMessageFilterEx(HWND window, UINT message, DWORD action,
                                               PCHANGEFILTERSTRUCT) {
  if (action != MSGFLT_ALLOW && action != MSGFLT_DISALLOW && action != MSGFLT_RESET) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!hostwin::detail::ChangeWindowFilter(window, message, action)) {
    SetLastError(1400);  // invalid window handle
    return FALSE;
  }
  return TRUE;
}

}  // namespace

// ---- controls ------------------------------------------------------------------------------
namespace hostwin {

namespace detail {

// Every menu handle, atom, icon, script and record goes at once, and numbering starts afresh, so a
// handle from before the reset may later name a different menu.
void ResetShell() { s = State{}; }

bool ProcessAllowsMessage(UINT message) { return s.openedToLowerSenders.count(message) != 0; }

// Builds a new menu at each call, so windows given menus this way do not share check marks. Only a
// menu named by number is supported; a string name gives null.
HMENU LoadMenuForClass(HINSTANCE instance, LPCSTR menuName) {
  if (!instance || !menuName || !IS_INTRESOURCE(menuName)) return nullptr;
  const res::Entry* entry =
      res::Find(Resources(), res::kMenu, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(menuName)));
  if (!entry) return nullptr;
  return BuildMenu(res::ParseMenu(entry->data));
}

}  // namespace detail

void UseResourceFile(const std::string& path) { resourceFile = path; }

bool detail::ManifestDeclaresPerMonitorDpi() {
  // Read once per resource file: the desktop's rectangle asks at every sample.
  static std::string readFor = "\n";
  static bool declares = false;
  if (readFor != resourceFile) {
    readFor = resourceFile;
    const res::Entry* entry = res::Find(Resources(), res::kManifest, 1);
    std::string const manifest = entry ? std::string(entry->data.begin(), entry->data.end()) : "";
    declares = manifest.find("PerMonitorV2") != std::string::npos ||
               manifest.find("true/pm") != std::string::npos;
  }
  return declares;
}

const std::vector<int>& detail::GroupImageSizes(bool cursor, unsigned id) {
  // Read once per resource file and group: a load at every contact must allocate nothing.
  static std::string readFor = "\n";
  // A map keeps its elements in place when others are added, so a returned reference stays valid
  // until a call made after the resource file has changed clears the cache.
  static std::map<unsigned, std::vector<int>> cache;
  if (readFor != resourceFile) {
    readFor = resourceFile;
    cache.clear();
  }
  // Icon and cursor groups may share a number: icon group 5 is cached under 5 and cursor group 5
  // under 0x10005.
  unsigned const key = id | (cursor ? 0x10000u : 0u);
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  // The entry is created before the lookup, so a missing or too short group is cached as an empty
  // list and not searched for again.
  std::vector<int>& sizes = cache[key];
  const res::Entry* group =
      res::Find(Resources(), cursor ? res::kGroupCursor : res::kGroupIcon, static_cast<uint16_t>(id));
  if (!group || group->data.size() < 6) return sizes;
  const std::vector<uint8_t>& b = group->data;
  // The count is the little-endian word at offset 4 of the 6-byte header. A group of two entries
  // needs 6 + 14 * 2 = 34 bytes; if the data is shorter, the loop stops at the last whole entry.
  size_t const count = b[4] | (b[5] << 8);
  // Each entry is 14 bytes: an icon's width is one byte (0 for 256), a cursor's two.
  for (size_t i = 0; i < count && 6 + 14 * (i + 1) <= b.size(); ++i) {
    size_t const at = 6 + 14 * i;
    int const width = cursor ? (b[at] | (b[at + 1] << 8)) : (b[at] == 0 ? 256 : b[at]);
    sizes.push_back(width);
  }
  return sizes;
}

void SetUserLanguage(LANGID interfaceLanguage, UINT ansiCodePage) {
  s.interfaceLanguage = interfaceLanguage;
  s.ansiCodePage = ansiCodePage;
}

int AtomReferences(const std::string& name) {
  auto it = s.atoms.find(Lower(name.c_str()));
  return it == s.atoms.end() ? 0 : it->second.references;
}

const std::vector<TrayCall>& TrayCalls() { return s.trayCalls; }
void ClearTrayCalls() { s.trayCalls.clear(); }
void ObserveTrayCalls(std::function<void(const TrayCall&)> observer) {
  s.trayObserver = std::move(observer);
}
void ScriptTrayAnswers(std::vector<TrayAnswer> answers) { s.trayAnswers = std::move(answers); }
void RefuseGuidIcons(DWORD error) {
  s.refuseGuid = true;
  s.refuseGuidError = error;
}
std::vector<TrayIcon> TrayIcons() {
  std::vector<TrayIcon> views;
  for (const Icon& icon : s.icons) views.push_back(icon.view);
  return views;
}
void RestartTaskbar() {
  // The icons must be gone before the broadcast: a program that adds its icon again while handling
  // the message would otherwise be refused, since the icon would still be present.
  s.icons.clear();
  UINT const message = RegisterWindowMessageA("TaskbarCreated");
  AsProcessAt(Integrity::Medium, [message] {
    detail::SendToTopLevelWindows(message, 0, 0);
  });
}
const std::vector<DWORD>& Sleeps() { return s.sleeps; }

std::vector<MenuItemView> PopupItems(HWND window, int position) {
  std::vector<MenuItemView> views;
  Menu* popup = MenuOf(GetSubMenu(GetMenu(window), position));
  if (!popup) return views;
  for (const MenuItemRecord& item : popup->items)
    views.push_back(MenuItemView{item.id, item.type == MFT_SEPARATOR,
                                 (item.state & MFS_CHECKED) != 0, item.text});
  return views;
}

// The script serves one popup: the next TrackPopupMenu that gets a valid menu and window uses it
// up.
void ScriptPopupMenu(UINT choice, std::function<void()> whileOpen) {
  s.popupChoice = choice;
  s.popupWhileOpen = std::move(whileOpen);
}
const std::vector<PopupCall>& PopupCalls() { return s.popupCalls; }
void SetCursorPosition(LONG x, LONG y) { s.cursor = POINT{x, y}; }

void SetMessageFilterAvailable(bool available) { s.filterAvailable = available; }
const std::vector<FilterCall>& MessageFilterCalls() { return s.filterCalls; }
int LoadedLibraries() { return s.loadedLibraries; }
int LibraryLoadsByName() { return s.loadsByName; }
void SetDefaultDllDirectoriesAvailable(bool available) {
  s.defaultDllDirectoriesAvailable = available;
}
const std::vector<std::string>& DllSearchCalls() { return s.dllSearchCalls; }

}  // namespace hostwin

// ---- kernel32 ---------------------------------------------------------------------------------
// The thread blocks: nothing is dispatched, but the world's clock runs on.
void WINAPI Sleep(DWORD ms) {
  s.sleeps.push_back(ms);
  hostwin::detail::BlockThread(ms);
}

// kernel32 is in every process, and user32 in the program's: it imports both at load time.
HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
  // A null name means the program itself. Other names are compared whole, without regard to case,
  // so a name with a path or without the extension is not found.
  if (!name) return kProgramModule;
  std::string const lower = Lower(name);
  if (lower == "kernel32.dll") return kKernel32;
  if (lower == "user32.dll") return kUser32;
  if (lower == "xtouch32ex.dll") return hostwin::detail::DriverModule();
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HMODULE WINAPI LoadLibraryA(LPCSTR name) {
  // A full path is no search; a bare name is looked for along the search order.
  if (!name || std::strpbrk(name, "\\/") == nullptr) ++s.loadsByName;
  if (HMODULE const wtsapi32 = hostwin::detail::LoadSessionLibrary(name)) return wtsapi32;
  // shcore is found by its full name in the system folder. It is counted apart: a program
  // may keep it for the run, as it keeps the functions it found there.
  char system[MAX_PATH];
  // Only the full system path gives shcore; the bare name falls through to the error below.
  UINT const length = GetSystemDirectoryA(system, MAX_PATH);
  std::string const inSystem = Lower((std::string(system, length) + "\\shcore.dll").c_str());
  if (Lower(name) == inSystem) return kShcore;
  if (Lower(name) != "user32.dll") {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // Balanced by FreeLibrary, so LoadedLibraries returns to 0 when the program frees user32 as
  // often as it loaded it.
  ++s.loadedLibraries;
  return kUser32;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
  // This holds only while wtsapi32 is loaded; after its last FreeLibrary the same handle matches
  // no branch and the lookup fails.
  if (hostwin::detail::IsSessionLibrary(module)) {
    if (FARPROC const proc = hostwin::detail::SessionLibraryProc(name)) return proc;
    SetLastError(127);  // procedure not found
    return nullptr;
  }
  if (module == kKernel32 && s.defaultDllDirectoriesAvailable && name && !IS_INTRESOURCE(name) &&
      std::strcmp(name, "SetDefaultDllDirectories") == 0)
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&StandInSetDefaultDllDirectories));
  if ((module == kShcore || module == kUser32) && name && !IS_INTRESOURCE(name)) {
    // An ordinal is not a pointer to text, hence the IS_INTRESOURCE test before the name is used.
    // A name the display part does not know falls through to the message filter functions.
    FARPROC const display =
        hostwin::detail::DisplayProc(module == kShcore ? "shcore.dll" : "user32.dll", name);
    if (display) return display;
  }
  if (module == kUser32 && s.filterAvailable && name && !IS_INTRESOURCE(name)) {
    if (std::strcmp(name, "ChangeWindowMessageFilter") == 0)
      return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&StandInChangeWindowMessageFilter));
    if (std::strcmp(name, "ChangeWindowMessageFilterEx") == 0)
      return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&StandInChangeWindowMessageFilterEx));
  }
  SetLastError(127);  // procedure not found
  return nullptr;
}

// "" takes the current folder out of the search, NULL puts it back; any other folder is
// searched before the system's.
BOOL WINAPI SetDllDirectoryA(LPCSTR folder) {
  // The quotes tell an empty folder from NULL in the record: one reads SetDllDirectoryA "" and the
  // other SetDllDirectoryA NULL.
  s.dllSearchCalls.push_back(folder == nullptr ? "SetDllDirectoryA NULL"
                                               : "SetDllDirectoryA \"" + std::string(folder) + "\"");
  return TRUE;
}

BOOL WINAPI FreeLibrary(HMODULE module) {
  if (hostwin::detail::IsSessionLibrary(module)) {
    hostwin::detail::FreeSessionLibrary();
    return TRUE;
  }
  // A free without a matching load fails, so the count cannot go below zero.
  if (module != kUser32 || s.loadedLibraries == 0) return FALSE;
  --s.loadedLibraries;
  return TRUE;
}

// Names match without regard to case. Adding a name that is present returns the same value with
// one more reference; a new name takes the next value, 0xC001 first, even if that name was added
// and deleted before.
ATOM WINAPI GlobalAddAtomA(LPCSTR name) {
  char buffer[256];
  std::string_view const key = AtomKey(name, buffer);
  auto it = s.atoms.find(key);
  if (it != s.atoms.end()) {
    ++it->second.references;
    return it->second.value;
  }
  ATOM const value = s.nextAtom++;
  if (s.spareAtoms.empty()) {
    s.atoms.emplace(std::string(key), Atom{value, 1});
    return value;
  }
  // A spare entry may have held any name. Its key can be rewritten only because the node is
  // outside the map; once it is inserted, the order of the map depends on the key.
  auto node = std::move(s.spareAtoms.back());
  s.spareAtoms.pop_back();
  node.key().assign(key);
  node.mapped() = Atom{value, 1};
  s.atoms.insert(std::move(node));
  return value;
}

ATOM WINAPI GlobalFindAtomA(LPCSTR name) {
  char buffer[256];
  auto it = s.atoms.find(AtomKey(name, buffer));
  // Finding an atom adds no reference, so it needs no matching delete.
  return it == s.atoms.end() ? 0 : it->second.value;
}

ATOM WINAPI GlobalDeleteAtom(ATOM atom) {
  for (auto it = s.atoms.begin(); it != s.atoms.end(); ++it) {
    if (it->second.value != atom) continue;
    // Extracting ends the iterator's use in this map, which is why the function returns right
    // after it. Success is 0 even when other references keep the atom alive.
    if (--it->second.references == 0) s.spareAtoms.push_back(s.atoms.extract(it));
    return 0;
  }
  return atom;  // failure: the atom itself comes back
}

LANGID WINAPI GetUserDefaultUILanguage() { return s.interfaceLanguage; }

UINT WINAPI GetACP() { return s.ansiCodePage; }

HRSRC WINAPI FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
  if (module != kProgramModule || !IS_INTRESOURCE(type) || !IS_INTRESOURCE(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  for (const hostwin::res::Entry& entry : Resources()) {
    if (entry.typeName.empty() && entry.name.empty() &&
        entry.typeId == reinterpret_cast<uintptr_t>(type) &&
        entry.nameId == reinterpret_cast<uintptr_t>(name) && entry.language == language) {
      // The handle is the address of the entry itself, which LoadResource casts back.
      return reinterpret_cast<HRSRC>(const_cast<hostwin::res::Entry*>(&entry));
    }
  }
  SetLastError(1815);  // ERROR_RESOURCE_LANG_NOT_FOUND
  return nullptr;
}

HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource) {
  if (module != kProgramModule || !resource) return nullptr;
  auto* entry = reinterpret_cast<hostwin::res::Entry*>(resource);
  // No copy is made: LoadMenuIndirectA recognises a template by this very address, so a program
  // that passes a copy of the bytes is refused.
  return entry->data.data();
}

LPVOID WINAPI LockResource(HGLOBAL data) { return data; }

// ---- user32 -----------------------------------------------------------------------------------
int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  if (instance != kProgramModule || !buffer || size <= 0) return 0;
  std::string const text = hostwin::res::Utf16ToUtf8(hostwin::res::FindString(Resources(), static_cast<uint16_t>(id)));
  if (text.empty()) {
    buffer[0] = '\0';
    return 0;
  }
  // One byte is kept for the terminator: with size 5, "Hello" becomes "Hell" and the result is 4.
  // The length counts the bytes of the UTF-8 text.
  size_t const length = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

HMENU WINAPI LoadMenuIndirectA(const void* menuTemplate) {
  for (const hostwin::res::Entry& entry : Resources()) {
    if (entry.typeName.empty() && entry.typeId == hostwin::res::kMenu &&
        entry.data.data() == menuTemplate) {
      std::vector<hostwin::res::MenuItem> const items = hostwin::res::ParseMenu(entry.data);
      // A template that yields no items leaves the loop for the common failure below instead of
      // giving an empty menu.
      if (items.empty()) break;
      return BuildMenu(items);
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

HMENU WINAPI GetMenu(HWND window) { return hostwin::detail::WindowMenu(window); }

HMENU WINAPI GetSubMenu(HMENU menu, int position) {
  Menu* m = MenuOf(menu);
  // An item without a popup also gives null, through its empty submenu field.
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return nullptr;
  return m->items[static_cast<size_t>(position)].submenu;
}

BOOL WINAPI GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOA* info) {
  if (!info || info->cbSize != sizeof(MENUITEMINFOA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  MenuItemRecord* record = FindItem(menu, item, byPosition);
  if (!record) return FALSE;
  if (info->fMask & MIIM_STATE) info->fState = record->state;
  if (info->fMask & MIIM_ID) info->wID = record->id;
  if (info->fMask & MIIM_FTYPE) info->fType = record->type;
  if (info->fMask & MIIM_SUBMENU) info->hSubMenu = record->submenu;
  return TRUE;
}

BOOL WINAPI SetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info) {
  if (!info || info->cbSize != sizeof(MENUITEMINFOA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  MenuItemRecord* record = FindItem(menu, item, byPosition);
  if (!record) return FALSE;
  // The whole state is replaced, not merged, so a caller that wants to keep other bits must read
  // them first. The other mask bits are not acted on.
  if (info->fMask & MIIM_STATE) record->state = info->fState;
  return TRUE;
}

BOOL WINAPI GetCursorPos(LPPOINT point) {
  *point = s.cursor;
  return TRUE;
}

BOOL WINAPI SetForegroundWindow(HWND window) {
  // Noted even when the window is not valid; only the result tells the difference.
  s.lastForeground = window;
  return IsWindow(window);
}

BOOL WINAPI TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND window, const RECT*) {
  if (!MenuOf(menu) || !IsWindow(window)) return FALSE;
  // The last field records whether the owner was made the foreground window since the previous
  // popup.
  s.popupCalls.push_back(hostwin::PopupCall{flags, x, y, window, s.lastForeground == window});
  s.lastForeground = nullptr;
  // The script is taken out of the state before the callback runs, so the callback may script the
  // next popup without disturbing this one's choice.
  std::function<void()> whileOpen = std::move(s.popupWhileOpen);
  UINT const choice = s.popupChoice;
  s.popupChoice = 0;
  if (whileOpen) whileOpen();
  // Without TPM_RETURNCMD the chosen command reaches the window as a posted WM_COMMAND.
  if (choice) PostMessageA(window, WM_COMMAND, choice, 0);
  return TRUE;
}

// ---- shell32 ----------------------------------------------------------------------------------
BOOL WINAPI Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data) {
  // The data is copied at entry, so the record shows what the program passed; the result is filled
  // in at the end.
  hostwin::TrayCall call{message, *data, FALSE};
  Icon* icon = FindIcon(*data);
  BOOL result;
  if (!s.trayAnswers.empty()) {
    hostwin::TrayAnswer const answer = s.trayAnswers.front();
    s.trayAnswers.erase(s.trayAnswers.begin());
    // Whether the call takes effect is separate from its result, so a script can have an icon
    // appear although the program is told the call failed. An add of a present icon is not
    // applied, as it would leave two icons with one identity.
    if (answer.takesEffect && !(message == NIM_ADD && icon)) ApplyTray(message, *data, icon);
    // The call waited for the shell that long before it came back.
    if (answer.ms) hostwin::detail::BlockThread(answer.ms);
    // Set after the wait, so that nothing done while the thread was blocked can replace the
    // scripted error.
    SetLastError(answer.error);
    result = answer.result;
  } else if (data->cbSize != NOTIFYICONDATAA_V3_SIZE && data->cbSize != sizeof(NOTIFYICONDATAA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    result = FALSE;
  } else if (message == NIM_ADD && (data->uFlags & NIF_GUID) && s.refuseGuid) {
    // Only adds by GUID are refused; the program can still add the icon by window and id.
    SetLastError(s.refuseGuidError);
    result = FALSE;
  } else if ((message == NIM_ADD) == (icon != nullptr)) {
    // The comparison covers both cases: for an add with the icon present both sides are true, and
    // for any other message with the icon absent both are false.
    SetLastError(ERROR_INVALID_PARAMETER);
    result = FALSE;  // adding a present icon, or changing an absent one
  } else {
    ApplyTray(message, *data, icon);
    SetLastError(ERROR_SUCCESS);
    result = TRUE;
  }
  call.result = result;
  s.trayCalls.push_back(call);
  // The observer runs last, when the icon list and the recorded calls already include this call.
  if (s.trayObserver) s.trayObserver(call);
  return result;
}
