// Directory handles and overlapped directory-change requests, backed by inotify. A
// completion is laid into the caller's buffer as Windows lays FILE_NOTIFY_INFORMATION
// records and its routine is queued as an asynchronous procedure call, so it only runs
// inside the program's alertable wait.
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hostwin/control.h"
#include "hostwin/internal.h"
#include "hostwin/process.h"
#include "hostwin/shell_control.h"

namespace {

struct Request {
  BYTE* buffer;
  DWORD length;
  DWORD filter;
  LPOVERLAPPED overlapped;
  LPOVERLAPPED_COMPLETION_ROUTINE routine;
};

struct Change {
  std::string name;
  DWORD action;
};

struct Directory {
  int fd = -1;
  std::string path;
  bool pending = false;
  Request request{};
  std::vector<Change> changes;  // noticed, not yet delivered
};

struct State {
  std::map<uintptr_t, Directory> directories;
  uintptr_t next = 0x9000;
  bool openFails = false;
  bool watchFails = false;
};

State f;

DWORD const kOperationAborted = 995;

// Which inotify events stand for which of the program's filter bits.
uint32_t MaskFor(DWORD filter) {
  uint32_t mask = 0;
  if (filter & FILE_NOTIFY_CHANGE_LAST_WRITE) mask |= IN_MODIFY;
  if (filter & FILE_NOTIFY_CHANGE_LAST_ACCESS) mask |= IN_ACCESS;
  if (filter & FILE_NOTIFY_CHANGE_FILE_NAME) mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  return mask;
}

std::u16string Utf16(const std::string& name) {
  std::u16string wide;
  for (unsigned char c : name) wide.push_back(static_cast<char16_t>(c));  // names are ASCII here
  return wide;
}

void ReadEvents(Directory& dir) {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t const got = read(dir.fd, buffer, sizeof buffer);
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      auto* event = reinterpret_cast<inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->len == 0 || (event->mask & IN_ISDIR)) continue;
      Change change{event->name, FILE_ACTION_MODIFIED};
      // Windows folds a burst of changes to one file into one record.
      if (!dir.changes.empty() && dir.changes.back().name == change.name) continue;
      dir.changes.push_back(change);
    }
  }
}

void Complete(Directory& dir, DWORD error, DWORD bytes) {
  Request const request = dir.request;
  dir.pending = false;
  hostwin::detail::QueueApc([request, error, bytes] {
    request.routine(error, bytes, request.overlapped);
  });
}

// Lays the records as Windows does; when they do not all fit, none is delivered and the
// buffer is left as it was (the caller then sees a completion of 0 bytes).
void Deliver(Directory& dir) {
  std::vector<BYTE> laid;
  size_t previous = 0;
  for (const Change& change : dir.changes) {
    std::u16string const name = Utf16(change.name);
    size_t const size = (12 + name.size() * 2 + 3) & ~size_t{3};
    size_t const at = laid.size();
    if (at) {
      DWORD const next = static_cast<DWORD>(at - previous);
      std::memcpy(&laid[previous], &next, 4);
    }
    laid.resize(at + size, 0);
    DWORD const zero = 0, action = change.action, length = static_cast<DWORD>(name.size() * 2);
    std::memcpy(&laid[at], &zero, 4);
    std::memcpy(&laid[at + 4], &action, 4);
    std::memcpy(&laid[at + 8], &length, 4);
    std::memcpy(&laid[at + 12], name.data(), name.size() * 2);
    previous = at;
  }
  dir.changes.clear();
  if (laid.size() > dir.request.length) {
    Complete(dir, 0, 0);
    return;
  }
  std::memcpy(dir.request.buffer, laid.data(), laid.size());
  Complete(dir, 0, static_cast<DWORD>(laid.size()));
}

}  // namespace

namespace hostwin {

namespace detail {

void ResetFiles() {
  for (auto& [handle, dir] : f.directories)
    if (dir.fd >= 0) close(dir.fd);
  f = State{};
}

void PollFiles() {
  for (auto& [handle, dir] : f.directories) {
    if (!dir.pending) continue;
    ReadEvents(dir);
    if (!dir.changes.empty()) Deliver(dir);
  }
}

std::vector<int> PendingWatchDescriptors() {
  std::vector<int> fds;
  for (const auto& [handle, dir] : f.directories)
    if (dir.pending) fds.push_back(dir.fd);
  return fds;
}

bool CloseFileHandle(HANDLE handle) {
  auto it = f.directories.find(reinterpret_cast<uintptr_t>(handle));
  if (it == f.directories.end()) return false;
  if (it->second.fd >= 0) close(it->second.fd);
  f.directories.erase(it);
  return true;
}

}  // namespace detail

void SetDirectoryOpenFails(bool fails) { f.openFails = fails; }
void SetDirectoryWatchFails(bool fails) { f.watchFails = fails; }
int OpenDirectoryHandles() { return static_cast<int>(f.directories.size()); }
bool DirectoryRequestPending() {
  for (const auto& [handle, dir] : f.directories)
    if (dir.pending) return true;
  return false;
}

}  // namespace hostwin

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition,
                          DWORD flags, HANDLE) {
  // Only directories opened for change notification are modelled.
  if (f.openFails || !name || disposition != OPEN_EXISTING || !(flags & FILE_FLAG_BACKUP_SEMANTICS)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string path(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  int const fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  // Nothing is collected before the first request names its filter, as on Windows.
  if (inotify_add_watch(fd, path.c_str(), IN_ONLYDIR | IN_DELETE_SELF) < 0) {
    close(fd);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  uintptr_t const handle = f.next;
  f.next += 4;
  Directory dir;
  dir.fd = fd;
  dir.path = path;
  f.directories[handle] = dir;
  return reinterpret_cast<HANDLE>(handle);
}

BOOL WINAPI ReadDirectoryChangesW(HANDLE handle, LPVOID buffer, DWORD length, BOOL, DWORD filter,
                                  LPDWORD, LPOVERLAPPED overlapped,
                                  LPOVERLAPPED_COMPLETION_ROUTINE routine) {
  auto it = f.directories.find(reinterpret_cast<uintptr_t>(handle));
  if (it == f.directories.end() || f.watchFails || it->second.pending) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Directory& dir = it->second;
  // Adding the same directory again replaces the watch's mask with the request's filter.
  (void)inotify_add_watch(dir.fd, dir.path.c_str(), IN_ONLYDIR | MaskFor(filter));
  dir.pending = true;
  dir.request = Request{static_cast<BYTE*>(buffer), length, filter, overlapped, routine};
  return TRUE;
}

BOOL WINAPI CancelIo(HANDLE handle) {
  auto it = f.directories.find(reinterpret_cast<uintptr_t>(handle));
  if (it == f.directories.end()) return FALSE;
  // The cancelled request still completes, with an error, at the next alertable wait.
  if (it->second.pending) Complete(it->second, kOperationAborted, 0);
  return TRUE;
}

BOOL WINAPI CloseHandle(HANDLE handle) {
  if (hostwin::detail::CloseFileHandle(handle)) return TRUE;
  if (hostwin_CloseProcessHandle(handle)) return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
