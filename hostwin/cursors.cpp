// System cursors and icons with Windows' ownership rules: SetSystemCursor takes the handle
// it is given and destroys the one it replaces; LoadCursorA hands out shared handles that
// the program must never give away; copies and non-shared loads belong to the program.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hostwin/control.h"
#include "hostwin/internal.h"
#include "hostwin/session_control.h"

namespace {

enum class Kind { SharedSystem, SharedResource, SharedIcon, Owned, TakenBySystem, Destroyed };

struct Handle {
  Kind kind;
  std::string image;  // for SharedSystem: the system cursor id, resolved at use
  DWORD systemId = 0;
  int size = 32;       // px, square
  bool drawn = true;   // false: no image of that size in the resource, so it was stretched
  bool icon = false;   // an icon of the program's (the tray's), not a cursor
};

struct Slot {
  std::string image;
  uintptr_t handle = 0;  // the program-made handle the system now holds, 0 for its own
  int size = 32;
  bool drawn = true;
};

struct State {
  bool recording = true;
  std::map<uintptr_t, Handle> handles;
  // Not recording: table entries of destroyed handles, kept for the next handle made.
  std::vector<std::map<uintptr_t, Handle>::node_type> spare;
  std::map<DWORD, Slot> slots;
  std::map<DWORD, uintptr_t> sharedSystem;
  std::map<std::string, uintptr_t> sharedResource;
  uintptr_t next = 0x5000;
  std::vector<hostwin::SetSystemCursorCall> calls;
  std::vector<std::string> faults;
  long schemeReloads = 0;
};

State s;

DWORD const kSystemCursors[] = {32512, 32513, 32514, 32515, 32516, 32640, 32641, 32642,
                                32643, 32644, 32645, 32646, 32648, 32649, 32650, 32651};

bool IsCursorResource(uintptr_t id) { return id >= 108 && id <= 117; }
bool IsIconResource(uintptr_t id) { return id >= 102 && id <= 104; }

uintptr_t NewHandle(Handle h) {
  uintptr_t value = s.next;
  s.next += 4;
  if (!s.spare.empty()) {
    auto node = std::move(s.spare.back());
    s.spare.pop_back();
    node.key() = value;
    node.mapped() = std::move(h);
    s.handles.insert(std::move(node));
    return value;
  }
  s.handles[value] = std::move(h);
  return value;
}

std::string ImageOf(const Handle& h) {
  return h.kind == Kind::SharedSystem ? s.slots[h.systemId].image : h.image;
}

Handle* Lookup(uintptr_t value, const char* use) {
  auto it = s.handles.find(value);
  if (it == s.handles.end()) {
    s.faults.push_back(std::string(use) + ": unknown handle");
    return nullptr;
  }
  if (it->second.kind == Kind::TakenBySystem) {
    s.faults.push_back(std::string(use) + ": handle used after the system took it");
    return nullptr;
  }
  if (it->second.kind == Kind::Destroyed) {
    s.faults.push_back(std::string(use) + ": handle used after it was destroyed");
    return nullptr;
  }
  return &it->second;
}

uintptr_t Shared(std::map<std::string, uintptr_t>& table, const std::string& image, Kind kind) {
  auto it = table.find(image);
  if (it != table.end()) return it->second;
  uintptr_t value = NewHandle(Handle{kind, image});
  table[image] = value;
  return value;
}

}  // namespace

namespace hostwin {

namespace detail {
void ResetCursors() {
  s = State{};
  for (DWORD id : kSystemCursors) s.slots[id] = Slot{"sys:" + std::to_string(id), 0};
}
void SetCursorRecording(bool on) { s.recording = on; }
}  // namespace detail

std::string CursorInForce(DWORD id) {
  auto it = s.slots.find(id);
  return it == s.slots.end() ? std::string() : it->second.image;
}

int CursorSizeInForce(DWORD id) {
  auto it = s.slots.find(id);
  return it == s.slots.end() ? 0 : it->second.size;
}

bool CursorDrawnInForce(DWORD id) {
  auto it = s.slots.find(id);
  return it != s.slots.end() && it->second.drawn;
}

ImageView ViewOf(HANDLE image) {
  auto it = s.handles.find(reinterpret_cast<uintptr_t>(image));
  if (it == s.handles.end()) return ImageView{};
  return ImageView{it->second.image, it->second.size, it->second.drawn};
}

bool SystemCursorsInForce() {
  for (const auto& [id, slot] : s.slots)
    if (slot.image != "sys:" + std::to_string(id)) return false;
  return true;
}

const std::vector<SetSystemCursorCall>& SetSystemCursorCalls() { return s.calls; }
void ClearSetSystemCursorCalls() { s.calls.clear(); }
const std::vector<std::string>& CursorFaults() { return s.faults; }

long CursorSchemeReloads() { return s.schemeReloads; }

size_t OwnedCursorHandles() {
  size_t owned = 0;
  for (const auto& [value, h] : s.handles)
    if (h.kind == Kind::Owned && !h.icon) ++owned;
  return owned;
}

size_t OwnedIconHandles() {
  size_t owned = 0;
  for (const auto& [value, h] : s.handles)
    if (h.kind == Kind::Owned && h.icon) ++owned;
  return owned;
}

}  // namespace hostwin

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
  uintptr_t id = reinterpret_cast<uintptr_t>(name);
  if (!IS_INTRESOURCE(name)) return nullptr;
  if (!instance) {
    if (!s.slots.count(static_cast<DWORD>(id))) return nullptr;
    auto it = s.sharedSystem.find(static_cast<DWORD>(id));
    if (it != s.sharedSystem.end()) return reinterpret_cast<HCURSOR>(it->second);
    uintptr_t value = NewHandle(Handle{Kind::SharedSystem, "", static_cast<DWORD>(id)});
    s.sharedSystem[static_cast<DWORD>(id)] = value;
    return reinterpret_cast<HCURSOR>(value);
  }
  if (!IsCursorResource(id)) {
    SetLastError(1813);  // resource type not found
    return nullptr;
  }
  return reinterpret_cast<HCURSOR>(
      Shared(s.sharedResource, "res:" + std::to_string(id), Kind::SharedResource));
}

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name) {
  uintptr_t id = reinterpret_cast<uintptr_t>(name);
  if (!instance || !IS_INTRESOURCE(name) || !IsIconResource(id)) return nullptr;
  return reinterpret_cast<HICON>(
      Shared(s.sharedResource, "icon:" + std::to_string(id), Kind::SharedIcon));
}

HANDLE WINAPI LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
  if (flags & LR_SHARED) {
    return type == IMAGE_CURSOR ? static_cast<HANDLE>(LoadCursorA(instance, name))
                                : static_cast<HANDLE>(LoadIconA(instance, name));
  }
  uintptr_t id = reinterpret_cast<uintptr_t>(name);
  if (!instance || !IS_INTRESOURCE(name)) return nullptr;
  bool const cursor = type == IMAGE_CURSOR;
  if (cursor ? !IsCursorResource(id) : (type != IMAGE_ICON || !IsIconResource(id))) return nullptr;
  // A size of 0 is the system's size with LR_DEFAULTSIZE and the first image's without; the
  // loader picks the image of the size asked for and stretches the nearest when there is none.
  int size = cx != 0 ? cx : cy;
  const std::vector<int>& drawn = hostwin::detail::GroupImageSizes(cursor, static_cast<unsigned>(id));
  if (size == 0)
    size = (flags & LR_DEFAULTSIZE) ? (cursor ? hostwin::detail::DefaultCursorSize()
                                              : GetSystemMetrics(SM_CXICON))
                                    : (drawn.empty() ? 32 : drawn.front());
  Handle h{Kind::Owned, (cursor ? "res:" : "icon:") + std::to_string(id)};
  h.size = size;
  // An animated cursor carries its frames' sizes inside; the model does not read them.
  h.drawn = drawn.empty() || std::find(drawn.begin(), drawn.end(), size) != drawn.end();
  h.icon = !cursor;
  return reinterpret_cast<HANDLE>(NewHandle(h));
}

HICON WINAPI CopyIcon(HICON icon) {
  Handle* h = Lookup(reinterpret_cast<uintptr_t>(icon), "CopyIcon");
  if (!h) return nullptr;
  Handle copy{Kind::Owned, ImageOf(*h)};
  copy.size = h->kind == Kind::SharedSystem ? s.slots[h->systemId].size : h->size;
  copy.drawn = h->kind == Kind::SharedSystem ? s.slots[h->systemId].drawn : h->drawn;
  return reinterpret_cast<HICON>(NewHandle(copy));
}

BOOL WINAPI DestroyCursor(HCURSOR cursor) {
  Handle* h = Lookup(reinterpret_cast<uintptr_t>(cursor), "DestroyCursor");
  if (!h) return FALSE;
  if (h->kind != Kind::Owned) return TRUE;  // shared handles survive a destroy
  h->kind = Kind::Destroyed;
  return TRUE;
}

BOOL WINAPI DestroyIcon(HICON icon) { return DestroyCursor(icon); }

BOOL WINAPI SetSystemCursor(HCURSOR cursor, DWORD id) {
  uintptr_t value = reinterpret_cast<uintptr_t>(cursor);
  auto it = s.handles.find(value);
  if (it != s.handles.end() && it->second.kind == Kind::TakenBySystem) {
    s.faults.push_back("SetSystemCursor: handle given to the system twice");
    return FALSE;
  }
  Handle* h = Lookup(value, "SetSystemCursor");
  if (!h) return FALSE;
  if (h->kind != Kind::Owned) {
    // The system would destroy a handle that every LoadCursorA caller shares.
    s.faults.push_back("SetSystemCursor: shared handle given to the system");
    return FALSE;
  }
  auto slot = s.slots.find(id);
  if (slot == s.slots.end()) return FALSE;
  if (slot->second.handle) {
    if (s.recording) {
      s.handles[slot->second.handle].kind = Kind::Destroyed;
    } else {
      auto destroyed = s.handles.find(slot->second.handle);
      if (destroyed != s.handles.end()) s.spare.push_back(s.handles.extract(destroyed));
    }
  }
  slot->second.image = h->image;
  slot->second.size = h->size;
  slot->second.drawn = h->drawn;
  slot->second.handle = value;
  h->kind = Kind::TakenBySystem;
  if (s.recording) s.calls.push_back(hostwin::SetSystemCursorCall{id, slot->second.image});
  return TRUE;
}

// SPI_SETCURSORS reloads the user's cursor scheme: every system cursor shows its own image
// again, and the system destroys the handles it had been given for them.
BOOL WINAPI SystemParametersInfoA(UINT action, UINT, LPVOID, UINT) {
  if (action != SPI_SETCURSORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ++s.schemeReloads;
  for (auto& [id, slot] : s.slots) {
    if (slot.handle) s.handles[slot.handle].kind = Kind::Destroyed;
    slot = Slot{"sys:" + std::to_string(id), 0};
  }
  return TRUE;
}
