// The desktop around the program: the shell's process and the tokens of processes started
// through it, file associations, the environment, the per-user registry, the clipboard,
// modal dialogs, monitors and DPI. The rules modelled are the ones the program relies on:
// - a process created with PROC_THREAD_ATTRIBUTE_PARENT_PROCESS gets the token of that parent
//   (its level, and no UI access unless the parent had it), and without one the caller's own;
//   the parent must have been opened with PROCESS_CREATE_PROCESS, which a process at a lower
//   integrity level than the target is refused (no write up);
// - an attribute list is sized by a first call that fails with ERROR_INSUFFICIENT_BUFFER, and
//   must be initialized before use and deleted after;
// - AssocQueryStringA gives the verb's command as registered (variables unexpanded), sized in
//   characters with the terminating zero, E_POINTER when the buffer is too small;
// - memory given to SetClipboardData belongs to the clipboard: the caller must not free it;
//   memory the clipboard refused stays the caller's;
// - registry keys and values are found whatever the ASCII case of their names.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostwin/desktop_control.h"
#include "hostwin/internal.h"

namespace {

// Handle values here are looked up or compared and not dereferenced, so they only need to be
// non-null and distinct among values of their own sort.
HWND const kShellWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5E11));
uintptr_t const kDialogBase = 0xD1A0;
HMODULE const kDriverModule = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x10000000));

DWORD const kErrorEnvVarNotFound = 203;
DWORD const kErrorClipboardNotOpen = 1418;
// The casts keep the top bit set, so both results are negative and FAILED() holds for them.
HRESULT const kNoAssociation = static_cast<HRESULT>(0x80070483u);
HRESULT const kPointerTooSmall = static_cast<HRESULT>(0x80004003u);
// The size reported to the sizing call. The caller's buffer is not written to; its address alone
// identifies the list.
SIZE_T const kAttributeListSize = 48;

// The bytes are kept raw in a std::string, which may hold zeros. Their count is what
// RegQueryValueExA reports, so a REG_SZ must include its terminating zero.
struct RegValue {
  DWORD type;
  std::string bytes;
};
// Values by lowered name; the empty name is the key's default value.
typedef std::map<std::string, RegValue> RegKey;

enum class Kind { Key, Process, Thread, Memory };
// One record serves all four kinds, and which fields mean something depends on the kind. Go
// through Find, which checks the kind, so that a process handle is not accepted as a registry key.
struct Handle {
  Kind kind;
  std::string keyPath;  // Key: root and path, lowered
  // Keys use this as well: RegQueryValueExA and RegSetValueExA test the rights asked for when the
  // key was opened.
  DWORD access;         // Process
  // The entry stays in the table after the clipboard takes the block, so that a later lock or free
  // can be recognised and recorded as a fault.
  bool ownedBySystem;   // Memory given to the clipboard
  // GlobalLock gives out a pointer into this string, so it must not be resized or replaced while
  // the handle exists.
  std::string memory;
};

// Entries outlive their dialog, so its texts can still be read with DialogItemText once it has
// ended.
struct Dialog {
  DLGPROC proc;
  bool ended;
  INT_PTR result;
  std::map<int, std::string> texts;
};

// Everything the model remembers lives here, with its starting values as member initializers:
// ResetDesktop assigns a fresh State, so a new field needs a sensible default.
struct State {
  bool programUIAccess = false;
  bool shellRunning = true;
  hostwin::Integrity shellLevel = hostwin::Integrity::Medium;
  std::vector<hostwin::StartedProcess> started;
  std::vector<std::string> faults;
  std::map<std::string, std::string> associations;
  std::map<std::string, std::string> environment;  // names lowered
  // A flat table by full lowered path, such as "hkcu\control panel\cursors". Parents are not
  // implied by their children.
  std::map<std::string, RegKey> registry;
  std::map<uintptr_t, std::unique_ptr<Handle>> handles;
  // Values are not reused before a reset, so a closed handle is reported as unknown instead of
  // matching a newer object.
  uintptr_t nextHandle = 0x6000;
  // A null parent means the list is initialized but names no parent, and CreateProcessA then uses
  // the program's own token.
  std::map<void*, HANDLE> attributeLists;  // initialized lists and the parent each names
  bool clipboardOpen = false;
  std::string clipboardText;
  std::function<void(HWND)> dialogScript;
  std::map<HWND, Dialog> dialogs;
  std::vector<hostwin::DialogCall> dialogCalls;
  std::string driverPath;
};

State d;

std::string Lower(std::string text) {
  // tolower is undefined for negative values other than EOF, hence the step through unsigned char
  // for characters above 127.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The empty result also means "not a predefined root"; KeyPath and RegCloseKey rely on that to
// tell roots from opened keys.
std::string RootName(HKEY root) {
  if (root == HKEY_CURRENT_USER) return "hkcu";
  if (root == HKEY_LOCAL_MACHINE) return "hklm";
  return "";
}

// Values go up in steps of 4: 0x6000, 0x6004, 0x6008.
HANDLE NewHandle(Handle handle) {
  uintptr_t const value = d.nextHandle;
  d.nextHandle += 4;
  d.handles[value] = std::make_unique<Handle>(std::move(handle));
  return reinterpret_cast<HANDLE>(value);
}

// Returns null for an unknown handle and for one of another kind alike. The pointer is good until
// the handle is erased.
Handle* Find(const void* handle, Kind kind) {
  auto const it = d.handles.find(reinterpret_cast<uintptr_t>(handle));
  return it != d.handles.end() && it->second->kind == kind ? it->second.get() : nullptr;
}

// The key a handle (or a predefined root) and a subkey name.
std::string KeyPath(HKEY key, LPCSTR subKey) {
  // An opened key contributes its stored path, so subkeys can be opened step by step. An unknown
  // handle gives "", which callers turn into ERROR_INVALID_HANDLE.
  std::string base = RootName(key);
  if (base.empty()) {
    Handle* const handle = Find(key, Kind::Key);
    if (handle == nullptr) return "";
    base = handle->keyPath;
  }
  // A null or empty subkey names the key itself. The base is already lowered, so only the new part
  // needs it.
  return subKey && *subKey ? base + "\\" + Lower(subKey) : base;
}

// For the control functions, which start from a predefined root; handles of opened keys are not
// resolved here.
std::string KeyPath(HKEY root, const std::string& path) {
  return RootName(root) + "\\" + Lower(path);
}

}  // namespace

namespace hostwin {

void SetProgramUIAccess(bool uiAccess) { d.programUIAccess = uiAccess; }
void SetShellProcess(bool running, Integrity level) {
  d.shellRunning = running;
  d.shellLevel = level;
}
const std::vector<StartedProcess>& StartedProcesses() { return d.started; }
size_t OpenDesktopHandles() {
  // Initialized attribute lists count too, so a missing DeleteProcThreadAttributeList shows up as
  // something left open.
  size_t open = d.attributeLists.size();
  // Memory the clipboard took is no longer the program's to release, so it is left out.
  for (auto const& entry : d.handles) open += !entry.second->ownedBySystem;
  return open;
}
const std::vector<std::string>& DesktopFaults() { return d.faults; }
void SetAssociation(const std::string& extension, const std::string& command) {
  // An empty command removes the association, after which AssocQueryStringA answers
  // kNoAssociation.
  if (command.empty())
    d.associations.erase(Lower(extension));
  else
    d.associations[Lower(extension)] = command;
}
void SetEnvironment(const std::string& name, const std::string& value) {
  // An empty value removes the variable, so a variable that is set but empty cannot be
  // represented.
  if (value.empty())
    d.environment.erase(Lower(name));
  else
    d.environment[Lower(name)] = value;
}
void SetRegistryDword(HKEY root, const std::string& path, const std::string& name, DWORD value) {
  // Subscripting creates the key when needed, but just that one path: after setting a value under
  // "a\b", opening "a" still fails unless it was created too.
  d.registry[KeyPath(root, path)][Lower(name)] =
      RegValue{REG_DWORD, std::string(reinterpret_cast<const char*>(&value), sizeof value)};
}
void SetRegistryString(HKEY root, const std::string& path, const std::string& name,
                       const std::string& value) {
  // The terminating zero is part of the data, so "abc" is stored as 4 bytes.
  d.registry[KeyPath(root, path)][Lower(name)] = RegValue{REG_SZ, value + std::string(1, '\0')};
}
// Returns false, leaving the output untouched, when the key or value is absent or is not a
// four-byte REG_DWORD. Uses find rather than subscripts, so that asking does not create the key.
bool RegistryDword(HKEY root, const std::string& path, const std::string& name, DWORD* value) {
  auto const key = d.registry.find(KeyPath(root, path));
  if (key == d.registry.end()) return false;
  auto const found = key->second.find(Lower(name));
  if (found == key->second.end() || found->second.type != REG_DWORD ||
      found->second.bytes.size() != sizeof(DWORD))
    return false;
  std::memcpy(value, found->second.bytes.data(), sizeof(DWORD));
  return true;
}
// The clipboard holds the whole memory block. Going through c_str() cuts it at the first zero, so
// a 16-byte block holding "hi" reads back as 2 characters.
std::string ClipboardText() { return d.clipboardText.c_str(); }
bool ClipboardOpen() { return d.clipboardOpen; }
// The script serves one dialog: DialogBoxIndirectParamA takes it and clears it.
void ScriptDialog(std::function<void(HWND dialog)> whileOpen) {
  d.dialogScript = std::move(whileOpen);
}
std::string DialogItemText(HWND dialog, int item) {
  auto const it = d.dialogs.find(dialog);
  if (it == d.dialogs.end()) return "";
  auto const text = it->second.texts.find(item);
  return text == it->second.texts.end() ? "" : text->second;
}
// Sends the WM_COMMAND a click would send; the dialog closes only if its procedure calls
// EndDialog. Unknown or ended dialogs are ignored.
void PressDialogButton(HWND dialog, int item) {
  auto const it = d.dialogs.find(dialog);
  if (it == d.dialogs.end() || it->second.ended) return;
  (void)it->second.proc(dialog, WM_COMMAND, static_cast<WPARAM>(item), 0);
}
const std::vector<DialogCall>& DialogCalls() { return d.dialogCalls; }
void SetDriverLibraryPath(const std::string& path) { d.driverPath = path; }
int OpenRegistryKeys() {
  int open = 0;
  for (auto const& entry : d.handles) open += entry.second->kind == Kind::Key;
  return open;
}
void SetPointerBaseSize(DWORD size) {
  SetRegistryDword(HKEY_CURRENT_USER, "Control Panel\\Cursors", "CursorBaseSize", size);
}

}  // namespace hostwin

namespace hostwin::detail {

// Handle numbering restarts too, so a handle kept from before the reset may match a new object.
void ResetDesktop() { d = State{}; }

// Closes process and thread handles only. Registry keys and memory have release calls of their
// own, and for them this returns false and changes nothing.
bool CloseDesktopHandle(HANDLE handle) {
  Handle* const process = Find(handle, Kind::Process);
  Handle* const thread = Find(handle, Kind::Thread);
  if (process == nullptr && thread == nullptr) return false;
  d.handles.erase(reinterpret_cast<uintptr_t>(handle));
  return true;
}


HMODULE DriverModule() { return d.driverPath.empty() ? nullptr : kDriverModule; }
const std::string& DriverModulePath() { return d.driverPath; }

}  // namespace hostwin::detail

// ---- advapi32: registry -----------------------------------------------------------------------
LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
  std::string const path = KeyPath(key, subKey);
  if (path.empty()) return ERROR_INVALID_HANDLE;
  if (d.registry.find(path) == d.registry.end()) return ERROR_FILE_NOT_FOUND;
  *result = static_cast<HKEY>(NewHandle(Handle{Kind::Key, path, access, false, {}}));
  return ERROR_SUCCESS;
}

LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access,
                            LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
  std::string const path = KeyPath(key, subKey);
  if (path.empty()) return ERROR_INVALID_HANDLE;
  // Must be looked up before the next line, whose subscript inserts an empty key if there is none.
  bool const existed = d.registry.find(path) != d.registry.end();
  d.registry[path];
  if (disposition) *disposition = existed ? 2 : 1;  // opened, created
  *result = static_cast<HKEY>(NewHandle(Handle{Kind::Key, path, access, false, {}}));
  return ERROR_SUCCESS;
}

LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, BYTE* data,
                             LPDWORD size) {
  Handle* const handle = Find(key, Kind::Key);
  if (handle == nullptr) return ERROR_INVALID_HANDLE;
  if ((handle->access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  // The subscript assumes the key exists, which opening or creating it ensured.
  RegKey& values = d.registry[handle->keyPath];
  auto const found = values.find(Lower(name ? name : ""));
  if (found == values.end()) return ERROR_FILE_NOT_FOUND;
  // Set before the size checks, so a caller learns the type even from a sizing call or one that
  // ends in ERROR_MORE_DATA.
  if (type) *type = found->second.type;
  DWORD const needed = static_cast<DWORD>(found->second.bytes.size());
  if (data == nullptr) {
    if (size) *size = needed;
    return ERROR_SUCCESS;
  }
  if (size == nullptr) return ERROR_INVALID_PARAMETER;
  // A short buffer is left unwritten and the size needed is reported: for "abc" stored as REG_SZ,
  // a size of 3 becomes 4.
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  std::memcpy(data, found->second.bytes.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

LONG WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  Handle* const handle = Find(key, Kind::Key);
  if (handle == nullptr) return ERROR_INVALID_HANDLE;
  if ((handle->access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  // Replaces both type and data of an existing value. The bytes are copied exactly as counted by
  // size, so a string's caller must count the terminating zero.
  d.registry[handle->keyPath][Lower(name ? name : "")] =
      RegValue{type, std::string(reinterpret_cast<const char*>(data), size)};
  return ERROR_SUCCESS;
}

LONG WINAPI RegCloseKey(HKEY key) {
  // Predefined roots have no table entry; closing one succeeds and does nothing.
  if (RootName(key).size()) return ERROR_SUCCESS;
  if (Find(key, Kind::Key) == nullptr) return ERROR_INVALID_HANDLE;
  d.handles.erase(reinterpret_cast<uintptr_t>(key));
  return ERROR_SUCCESS;
}

// ---- kernel32: processes ----------------------------------------------------------------------
HWND WINAPI GetShellWindow() { return d.shellRunning ? kShellWindow : nullptr; }

DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD processId) {
  if (window != kShellWindow || !d.shellRunning) {
    SetLastError(1400);  // invalid window handle
    return 0;
  }
  if (processId) *processId = hostwin::SHELL_PROCESS_ID;
  return hostwin::SHELL_PROCESS_ID + 1;
}

HANDLE WINAPI OpenProcess(DWORD access, BOOL, DWORD processId) {
  if (processId != hostwin::SHELL_PROCESS_ID || !d.shellRunning) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The comparison relies on Integrity's values rising with the level. Equal levels pass; a shell
  // above the program is refused. Without PROCESS_CREATE_PROCESS the level is not checked, but
  // CreateProcessA then rejects the handle as a parent.
  if ((access & PROCESS_CREATE_PROCESS) &&
      static_cast<int>(hostwin::detail::ProgramIntegrity()) < static_cast<int>(d.shellLevel)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return NewHandle(Handle{Kind::Process, "", access, false, {}});
}

BOOL WINAPI InitializeProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD count,
                                              DWORD flags, PSIZE_T size) {
  if (count != 1 || flags != 0 || size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Both the sizing call with a null list and a buffer that is too small end here, with the size
  // to allocate in *size.
  if (list == nullptr || *size < kAttributeListSize) {
    *size = kAttributeListSize;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Initializing the same address again drops any parent it named.
  d.attributeLists[list] = nullptr;
  return TRUE;
}

BOOL WINAPI UpdateProcThreadAttribute(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD, DWORD_PTR attribute,
                                      LPVOID value, SIZE_T size, LPVOID, PSIZE_T) {
  auto const it = d.attributeLists.find(list);
  if (it == d.attributeLists.end()) {
    d.faults.push_back("attribute list updated before its initialization");
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (attribute != PROC_THREAD_ATTRIBUTE_PARENT_PROCESS || size != sizeof(HANDLE) || !value) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The handle is read from the caller's variable now but looked up only in CreateProcessA, so the
  // parent must still be open then.
  it->second = *static_cast<HANDLE*>(value);
  return TRUE;
}

void WINAPI DeleteProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list) {
  if (d.attributeLists.erase(list) == 0) d.faults.push_back("attribute list deleted twice");
}

BOOL WINAPI CreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES,
                           LPSECURITY_ATTRIBUTES, BOOL inherit, DWORD flags, LPVOID, LPCSTR,
                           STARTUPINFOA* startup, PROCESS_INFORMATION* info) {
  if (startup == nullptr || info == nullptr || (application == nullptr && commandLine == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Starts as a plain child: no named parent (0), and the program's own level and UI access. A
  // parent named in the attribute list overrides these below.
  hostwin::StartedProcess started{
      commandLine ? commandLine : "",      application != nullptr, 0,
      hostwin::detail::ProgramIntegrity(), d.programUIAccess,      inherit != FALSE};
  if (flags & EXTENDED_STARTUPINFO_PRESENT) {
    // The size check must precede the cast below, since lpAttributeList lies beyond the end of a
    // plain STARTUPINFOA.
    if (startup->cb != sizeof(STARTUPINFOEXA)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    LPPROC_THREAD_ATTRIBUTE_LIST const list =
        reinterpret_cast<STARTUPINFOEXA*>(startup)->lpAttributeList;
    auto const it = d.attributeLists.find(list);
    if (list != nullptr && it == d.attributeLists.end()) {
      d.faults.push_back("attribute list used before its initialization or after its deletion");
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // A null list is allowed and means no parent. The null test also keeps the end iterator from
    // being dereferenced.
    if (list != nullptr && it->second != nullptr) {
      Handle* const parent = Find(it->second, Kind::Process);
      if (parent == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
      }
      if ((parent->access & PROCESS_CREATE_PROCESS) == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
      }
      started.parentId = hostwin::SHELL_PROCESS_ID;
      started.level = d.shellLevel;
      // The shell has no UI access in this model, so its child gets none even when the program has
      // it.
      started.uiAccess = false;
    }
  } else if (startup->cb != sizeof(STARTUPINFOA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Recorded only once every check has passed, and before the ids are made: the first process is
  // 5001.
  d.started.push_back(started);
  // The caller owns both handles and must close each one; until then OpenDesktopHandles counts
  // them.
  info->hProcess = NewHandle(Handle{Kind::Process, "", 0, false, {}});
  info->hThread = NewHandle(Handle{Kind::Thread, "", 0, false, {}});
  info->dwProcessId = 5000 + static_cast<DWORD>(d.started.size());
  info->dwThreadId = info->dwProcessId + 1;
  return TRUE;
}

DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  auto const it = d.environment.find(Lower(name ? name : ""));
  if (it == d.environment.end()) {
    SetLastError(kErrorEnvVarNotFound);
    return 0;
  }
  DWORD const length = static_cast<DWORD>(it->second.size());
  // The two returns count differently: a short buffer gets the size needed with the zero, success
  // the length without it. For "abc", size 3 returns 4 and size 4 returns 3.
  if (buffer == nullptr || size <= length) return length + 1;
  std::memcpy(buffer, it->second.c_str(), length + 1);
  return length;
}

DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD size) {
  std::string out;
  std::string const text = source ? source : "";
  for (size_t i = 0; i < text.size();) {
    // A name runs to the next percent sign. If it is unknown, only the first sign is copied and
    // the scan moves on one character, so the closing sign can open another name: in "%a%b%" with
    // only b defined, "%a" stays and "%b%" is replaced.
    size_t const end = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
    auto const it = end != std::string::npos
                        ? d.environment.find(Lower(text.substr(i + 1, end - i - 1)))
                        : d.environment.end();
    if (it != d.environment.end()) {
      out += it->second;
      i = end + 1;
    } else {
      out += text[i++];
    }
  }
  DWORD const needed = static_cast<DWORD>(out.size() + 1);
  // The text is copied whole or not at all; the count returned includes the zero either way.
  if (destination != nullptr && size >= needed) std::memcpy(destination, out.c_str(), needed);
  return needed;
}

BOOL WINAPI CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
  std::string host = path ? path : "";
  std::replace(host.begin(), host.end(), '\\', '/');
  // Makes a real directory on the host, hence the slashes. Parents are not created.
  if (mkdir(host.c_str(), 0755) == 0) return TRUE;
  struct stat st;
  // Anything already at the path, even a file, gives ERROR_ALREADY_EXISTS; every other failure is
  // reported as a missing path.
  SetLastError(stat(host.c_str(), &st) == 0 ? ERROR_ALREADY_EXISTS : ERROR_PATH_NOT_FOUND);
  return FALSE;
}

// ---- shlwapi ----------------------------------------------------------------------------------
HRESULT WINAPI AssocQueryStringA(ASSOCF, ASSOCSTR what, LPCSTR association, LPCSTR extra, LPSTR out,
                                 DWORD* outSize) {
  if (what != ASSOCSTR_COMMAND || outSize == nullptr) return static_cast<HRESULT>(0x80070057u);
  // A null verb is treated as "open"; other verbs have no command.
  if (extra != nullptr && Lower(extra) != "open") return kNoAssociation;
  auto const it = d.associations.find(Lower(association ? association : ""));
  if (it == d.associations.end()) return kNoAssociation;
  DWORD const needed = static_cast<DWORD>(it->second.size() + 1);
  if (out == nullptr || *outSize < needed) {
    *outSize = needed;
    return out == nullptr ? S_OK : kPointerTooSmall;
  }
  std::memcpy(out, it->second.c_str(), needed);
  *outSize = needed;
  return S_OK;
}

// ---- user32: clipboard and global memory -------------------------------------------------------
BOOL WINAPI OpenClipboard(HWND) {
  // One flag stands for the whole clipboard, so a second open is refused until CloseClipboard,
  // even for the same caller.
  if (d.clipboardOpen) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  d.clipboardOpen = true;
  return TRUE;
}

BOOL WINAPI EmptyClipboard() {
  if (!d.clipboardOpen) {
    SetLastError(kErrorClipboardNotOpen);
    return FALSE;
  }
  d.clipboardText.clear();
  return TRUE;
}

HANDLE WINAPI SetClipboardData(UINT format, HANDLE data) {
  Handle* const memory = Find(data, Kind::Memory);
  // Ownership changes only after all of these pass, so after a null return a block that was still
  // the caller's must be freed by the caller.
  if (!d.clipboardOpen || format != CF_TEXT || memory == nullptr || memory->ownedBySystem) {
    SetLastError(d.clipboardOpen ? ERROR_INVALID_PARAMETER : kErrorClipboardNotOpen);
    return nullptr;
  }
  memory->ownedBySystem = true;
  // Copied at this moment: later writes through a pointer locked earlier do not reach
  // ClipboardText.
  d.clipboardText = memory->memory;
  return data;
}

BOOL WINAPI CloseClipboard() {
  if (!d.clipboardOpen) {
    SetLastError(kErrorClipboardNotOpen);
    return FALSE;
  }
  d.clipboardOpen = false;
  return TRUE;
}

HGLOBAL WINAPI GlobalAlloc(UINT, SIZE_T bytes) {
  // Zero-filled whatever the flags, so text shorter than the block is already terminated.
  return NewHandle(Handle{Kind::Memory, "", 0, false, std::string(bytes, '\0')});
}

LPVOID WINAPI GlobalLock(HGLOBAL memory) {
  Handle* const handle = Find(memory, Kind::Memory);
  if (handle == nullptr) return nullptr;
  if (handle->ownedBySystem) d.faults.push_back("memory locked after the clipboard took it");
  // The pointer stays valid until GlobalFree. Locking a block the clipboard took is recorded as a
  // fault but still returns the pointer.
  return &handle->memory[0];
}

BOOL WINAPI GlobalUnlock(HGLOBAL memory) {
  // Moveable memory is unlocked for good when the count reaches 0: FALSE with no error.
  SetLastError(Find(memory, Kind::Memory) != nullptr ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
  return FALSE;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL memory) {
  Handle* const handle = Find(memory, Kind::Memory);
  // Null means freed; getting the handle back means failure.
  if (handle == nullptr) return memory;
  if (handle->ownedBySystem) {
    d.faults.push_back("memory freed after the clipboard took it");
    return memory;
  }
  d.handles.erase(reinterpret_cast<uintptr_t>(memory));
  return nullptr;
}

// ---- user32: modal dialogs --------------------------------------------------------------------
INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE, LPCDLGTEMPLATEA dialogTemplate, HWND owner,
                                       DLGPROC proc, LPARAM param) {
  if (dialogTemplate == nullptr || proc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // Dialogs run one after another get 0xD1A0, 0xD1A4 and so on, so each keeps its own entry.
  HWND const dialog = reinterpret_cast<HWND>(kDialogBase + d.dialogCalls.size() * 4);
  // Must exist before WM_INITDIALOG, whose handler may already set texts or end the dialog.
  d.dialogs[dialog] = Dialog{proc, false, 0, {}};
  (void)proc(dialog, WM_INITDIALOG, 0, param);
  std::function<void(HWND)> const script = std::move(d.dialogScript);
  // Cleared before the script runs, so the script may set one for the following dialog; a
  // moved-from function is not guaranteed to be empty.
  d.dialogScript = nullptr;
  if (script && !d.dialogs[dialog].ended) script(dialog);
  // Stands for the user pressing Esc, so a dialog that neither its procedure nor the script ended
  // does not wait forever.
  if (!d.dialogs[dialog].ended) (void)proc(dialog, WM_COMMAND, IDCANCEL, 0);
  if (!d.dialogs[dialog].ended) d.faults.push_back("dialog left open after Esc");
  // Remains 0 if the dialog was not ended at all.
  INT_PTR const result = d.dialogs[dialog].result;
  d.dialogCalls.push_back(hostwin::DialogCall{owner, result});
  return result;
}

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
  auto const it = d.dialogs.find(dialog);
  // The first call decides the result; later ones return FALSE. The entry is only marked, and
  // DialogBoxIndirectParamA returns once the procedure and script have.
  if (it == d.dialogs.end() || it->second.ended) return FALSE;
  it->second.ended = true;
  it->second.result = result;
  return TRUE;
}

BOOL WINAPI SetDlgItemTextA(HWND dialog, int item, LPCSTR text) {
  auto const it = d.dialogs.find(dialog);
  if (it == d.dialogs.end() || it->second.ended) return FALSE;
  it->second.texts[item] = text ? text : "";
  return TRUE;
}


// The wall clock follows the simulated tick from a fixed day, so log lines are reproducible.
void WINAPI GetLocalTime(SYSTEMTIME* time) {
  // Read once, so that all the fields belong to the same instant. A tick of 3723004 gives
  // 01:02:03.004.
  DWORD const tick = GetTickCount();
  std::memset(time, 0, sizeof *time);
  time->wYear = 2026;
  time->wMonth = 12;
  time->wDay = 18;
  time->wDayOfWeek = 5;
  // Wraps to 0 after 24 simulated hours while the date stays the same, so times from longer runs
  // do not keep rising.
  time->wHour = static_cast<WORD>((tick / 3600000) % 24);
  time->wMinute = static_cast<WORD>((tick / 60000) % 60);
  time->wSecond = static_cast<WORD>((tick / 1000) % 60);
  time->wMilliseconds = static_cast<WORD>(tick % 1000);
}
