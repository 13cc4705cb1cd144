// Files, directory handles, overlapped directory-change requests and waitable timers.
//
// Directory changes come from inotify and are delivered as Windows delivers them: a pending
// request completes at the first change, with that one record; changes that come while no
// request is pending wait in a buffer as large as the first request's, one record per change
// (repeated writes are not folded), and the next request completes at once with all of them;
// when they outgrow that buffer they are dropped and the next request completes with 0 bytes.
// Records are laid as FILE_NOTIFY_INFORMATION, DWORD-aligned between records only. Each
// completion's routine is queued as an asynchronous procedure call, so it only runs inside
// the program's alertable wait.
//
// Regular files opened with CreateFileA carry their access and share mode, checked as Windows
// checks them, so a test can play another program that holds the settings file open.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
  bool watching = false;  // a first request has named the filter
  DWORD bufferLength = 0;  // the first request's, as Windows sizes its own buffer by it
  bool pending = false;
  Request request{};
  std::vector<Change> buffered;  // changes while no request was pending
  bool overflow = false;
};

struct OpenFile {
  int fd;
  dev_t device;
  ino_t inode;
  DWORD access;
  DWORD share;
  off_t position;
};

struct WaitableTimer {
  unsigned generation = 0;  // a new setting or a cancel makes earlier expiries void
};

struct State {
  std::map<uintptr_t, Directory> directories;
  std::map<uintptr_t, OpenFile> files;
  std::map<uintptr_t, WaitableTimer> timers;
  uintptr_t next = 0x9000;
  bool openFails = false;
  bool watchFails = false;
};

State f;

HANDLE NewHandle() {
  uintptr_t const handle = f.next;
  f.next += 4;
  return reinterpret_cast<HANDLE>(handle);
}

std::string HostPath(LPCSTR name) {
  std::string path(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// Which inotify events stand for which of the program's filter bits.
uint32_t MaskFor(DWORD filter) {
  uint32_t mask = 0;
  if (filter & FILE_NOTIFY_CHANGE_LAST_WRITE) mask |= IN_MODIFY;
  if (filter & FILE_NOTIFY_CHANGE_LAST_ACCESS) mask |= IN_ACCESS;
  if (filter & FILE_NOTIFY_CHANGE_FILE_NAME) mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  return mask;
}

DWORD ActionFor(uint32_t mask) {
  if (mask & IN_CREATE) return FILE_ACTION_ADDED;
  if (mask & IN_DELETE) return FILE_ACTION_REMOVED;
  if (mask & IN_MOVED_FROM) return FILE_ACTION_RENAMED_OLD_NAME;
  if (mask & IN_MOVED_TO) return FILE_ACTION_RENAMED_NEW_NAME;
  return FILE_ACTION_MODIFIED;
}

std::u16string Utf16(const std::string& name) {
  std::u16string wide;
  for (unsigned char c : name) wide.push_back(static_cast<char16_t>(c));  // names are ASCII here
  return wide;
}

size_t RecordSize(const Change& change) { return 12 + change.name.size() * 2; }
size_t Aligned(size_t size) { return (size + 3) & ~size_t{3}; }

// Bytes the records take: each but the last padded to a DWORD boundary.
size_t LaidSize(const std::vector<Change>& changes) {
  size_t total = 0;
  for (const Change& change : changes) total = Aligned(total) + RecordSize(change);
  return total;
}

void Lay(const std::vector<Change>& changes, BYTE* buffer) {
  size_t at = 0;
  for (size_t i = 0; i < changes.size(); ++i) {
    std::u16string const name = Utf16(changes[i].name);
    size_t const size = RecordSize(changes[i]);
    DWORD const next = i + 1 < changes.size() ? static_cast<DWORD>(Aligned(size)) : 0;
    DWORD const action = changes[i].action, length = static_cast<DWORD>(name.size() * 2);
    std::memcpy(buffer + at, &next, 4);
    std::memcpy(buffer + at + 4, &action, 4);
    std::memcpy(buffer + at + 8, &length, 4);
    std::memcpy(buffer + at + 12, name.data(), name.size() * 2);
    at += next;
  }
}

void Complete(Directory& dir, DWORD error, DWORD bytes) {
  Request const request = dir.request;
  dir.pending = false;
  hostwin::detail::QueueApc([request, error, bytes] {
    request.routine(error, bytes, request.overlapped);
  });
}

// Completes the pending request with these records, or with 0 bytes when they do not fit.
void Deliver(Directory& dir, const std::vector<Change>& changes) {
  size_t const size = LaidSize(changes);
  if (size > dir.request.length) {
    Complete(dir, ERROR_NOTIFY_ENUM_DIR, 0);
    return;
  }
  Lay(changes, dir.request.buffer);
  Complete(dir, ERROR_SUCCESS, static_cast<DWORD>(size));
}

void Notice(Directory& dir, const Change& change) {
  if (dir.pending) {
    Deliver(dir, {change});
    return;
  }
  if (dir.overflow) return;
  dir.buffered.push_back(change);
  if (LaidSize(dir.buffered) > dir.bufferLength) {
    dir.buffered.clear();
    dir.overflow = true;
  }
}

void ReadEvents(Directory& dir) {
  if (!dir.watching) return;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t const got = read(dir.fd, buffer, sizeof buffer);
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      auto* event = reinterpret_cast<inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->len == 0 || (event->mask & IN_ISDIR)) continue;
      Notice(dir, Change{event->name, ActionFor(event->mask)});
    }
  }
}

bool SameFile(const OpenFile& open, const struct stat& st) {
  return open.device == st.st_dev && open.inode == st.st_ino;
}

// Windows' share check: the new open must allow what every open of the file already does,
// and every open of the file must allow what the new one asks for.
bool SharingAllows(const struct stat& st, DWORD access, DWORD share) {
  for (const auto& [handle, open] : f.files) {
    if (!SameFile(open, st)) continue;
    if ((access & GENERIC_WRITE) && !(open.share & FILE_SHARE_WRITE)) return false;
    if ((access & GENERIC_READ) && !(open.share & FILE_SHARE_READ)) return false;
    if ((open.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return false;
    if ((open.access & GENERIC_READ) && !(share & FILE_SHARE_READ)) return false;
  }
  return true;
}

HANDLE OpenDirectory(const std::string& path) {
  if (f.openFails) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  int const fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  // Nothing is collected before the first request names its filter, as on Windows.
  if (inotify_add_watch(fd, path.c_str(), IN_ONLYDIR | IN_DELETE_SELF) < 0) {
    close(fd);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE const handle = NewHandle();
  Directory dir;
  dir.fd = fd;
  dir.path = path;
  f.directories[reinterpret_cast<uintptr_t>(handle)] = dir;
  return handle;
}

HANDLE OpenRegularFile(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  struct stat st;
  bool const existed = stat(path.c_str(), &st) == 0;
  if (existed && disposition == CREATE_NEW) {
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
  }
  if (!existed && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (existed && !SharingAllows(st, access, share)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  int flags = O_CLOEXEC | (existed ? 0 : O_CREAT);
  if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) {
    flags |= O_RDWR;
  } else if (access & GENERIC_WRITE) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  int const fd = open(path.c_str(), flags, 0666);
  if (fd < 0) {
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING)) {
    if (ftruncate(fd, 0) != 0) {
      close(fd);
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
  }
  (void)fstat(fd, &st);
  HANDLE const handle = NewHandle();
  f.files[reinterpret_cast<uintptr_t>(handle)] = OpenFile{fd, st.st_dev, st.st_ino, access, share, 0};
  hostwin::detail::NoteFileChanges();
  return handle;
}

}  // namespace

namespace hostwin {

namespace detail {

void ResetFiles() {
  for (auto& [handle, dir] : f.directories)
    if (dir.fd >= 0) close(dir.fd);
  for (auto& [handle, file] : f.files) close(file.fd);
  f = State{};
}

void PollFiles() { NoteFileChanges(); }

void NoteFileChanges() {
  for (auto& [handle, dir] : f.directories) ReadEvents(dir);
}

bool SharingAllows(const char* path, DWORD access, DWORD share) {
  struct stat st;
  if (stat(path, &st) != 0) return true;
  return ::SharingAllows(st, access, share);
}

std::vector<int> PendingWatchDescriptors() {
  std::vector<int> fds;
  for (const auto& [handle, dir] : f.directories)
    if (dir.pending) fds.push_back(dir.fd);
  return fds;
}

bool CloseFileHandle(HANDLE handle) {
  uintptr_t const key = reinterpret_cast<uintptr_t>(handle);
  if (auto it = f.directories.find(key); it != f.directories.end()) {
    if (it->second.fd >= 0) close(it->second.fd);
    f.directories.erase(it);
    return true;
  }
  if (auto it = f.files.find(key); it != f.files.end()) {
    close(it->second.fd);
    f.files.erase(it);
    return true;
  }
  return f.timers.erase(key) != 0;
}

namespace {
[[maybe_unused]] bool const hooked =
    (profileFileHooks = ProfileFileHooks{NoteFileChanges, SharingAllows}, true);
}  // namespace

}  // namespace detail

void SetDirectoryOpenFails(bool fails) { f.openFails = fails; }
void SetDirectoryWatchFails(bool fails) { f.watchFails = fails; }
int OpenDirectoryHandles() { return static_cast<int>(f.directories.size()); }
bool DirectoryRequestPending() {
  for (const auto& [handle, dir] : f.directories)
    if (dir.pending) return true;
  return false;
}
int OpenFileHandles() { return static_cast<int>(f.files.size()); }

}  // namespace hostwin

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                          DWORD disposition, DWORD flags, HANDLE) {
  if (!name) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Found whatever the case of its ASCII letters, as Windows' file system finds it.
  std::string path = HostPath(name);
  std::string const onDisk = hostwin_OnDiskPath(path.c_str());
  if (!onDisk.empty()) path = onDisk;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    // A directory opens only with backup semantics, and only as it stands.
    if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || disposition != OPEN_EXISTING) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    return OpenDirectory(path);
  }
  if (f.openFails && (flags & FILE_FLAG_BACKUP_SEMANTICS)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return OpenRegularFile(path, access, share, disposition);
}

BOOL WINAPI WriteFile(HANDLE handle, LPCVOID data, DWORD size, LPDWORD written,
                      LPOVERLAPPED overlapped) {
  auto it = f.files.find(reinterpret_cast<uintptr_t>(handle));
  if (it == f.files.end() || overlapped != nullptr || !(it->second.access & GENERIC_WRITE)) {
    SetLastError(it == f.files.end() ? ERROR_INVALID_HANDLE : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  OpenFile& file = it->second;
  if (written) *written = 0;
  DWORD done = 0;
  while (done < size) {
    ssize_t const n = pwrite(file.fd, static_cast<const char*>(data) + done, size - done,
                             file.position + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<DWORD>(n);
  }
  file.position += done;
  if (written) *written = done;
  // Read the change at once, so the next write's is a record of its own.
  hostwin::detail::NoteFileChanges();
  return done == size;
}

BOOL WINAPI ReadFile(HANDLE handle, LPVOID data, DWORD size, LPDWORD read,
                     LPOVERLAPPED overlapped) {
  auto it = f.files.find(reinterpret_cast<uintptr_t>(handle));
  if (it == f.files.end() || overlapped != nullptr || !(it->second.access & GENERIC_READ)) {
    SetLastError(it == f.files.end() ? ERROR_INVALID_HANDLE : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  OpenFile& file = it->second;
  ssize_t n;
  do {
    n = pread(file.fd, data, size, file.position);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  file.position += n;
  if (read) *read = static_cast<DWORD>(n);
  return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD method) {
  auto it = f.files.find(reinterpret_cast<uintptr_t>(handle));
  if (it == f.files.end() || distanceHigh != nullptr || method != FILE_BEGIN || distance < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  it->second.position = distance;
  return static_cast<DWORD>(distance);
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
  if (!dir.watching) {
    dir.watching = true;
    dir.bufferLength = length;
  }
  dir.pending = true;
  dir.request = Request{static_cast<BYTE*>(buffer), length, filter, overlapped, routine};
  if (dir.overflow) {
    dir.overflow = false;
    Complete(dir, ERROR_NOTIFY_ENUM_DIR, 0);
  } else if (!dir.buffered.empty()) {
    std::vector<Change> const changes = std::move(dir.buffered);
    dir.buffered.clear();
    Deliver(dir, changes);
  }
  return TRUE;
}

BOOL WINAPI CancelIo(HANDLE handle) {
  auto it = f.directories.find(reinterpret_cast<uintptr_t>(handle));
  if (it == f.directories.end()) return FALSE;
  // The cancelled request still completes, with an error, at the next alertable wait.
  if (it->second.pending) Complete(it->second, ERROR_OPERATION_ABORTED, 0);
  return TRUE;
}

HANDLE WINAPI CreateWaitableTimerA(LPSECURITY_ATTRIBUTES, BOOL manualReset, LPCSTR name) {
  if (manualReset || name) {
    std::fprintf(stderr, "hostwin: only unnamed synchronization timers are modelled\n");
    std::abort();
  }
  HANDLE const handle = NewHandle();
  f.timers[reinterpret_cast<uintptr_t>(handle)] = WaitableTimer{};
  return handle;
}

BOOL WINAPI SetWaitableTimer(HANDLE handle, const LARGE_INTEGER* due, LONG period,
                             PTIMERAPCROUTINE routine, LPVOID argument, BOOL) {
  uintptr_t const key = reinterpret_cast<uintptr_t>(handle);
  auto it = f.timers.find(key);
  if (it == f.timers.end() || due == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (due->QuadPart > 0 || period != 0) {
    std::fprintf(stderr, "hostwin: only relative one-shot waitable timers are modelled\n");
    std::abort();
  }
  unsigned const generation = ++it->second.generation;
  // Relative times are in 100 ns units; the clock counts whole milliseconds.
  DWORD const ms = static_cast<DWORD>((-due->QuadPart + 9999) / 10000);
  hostwin::ScheduleIn(ms, [key, generation, routine, argument] {
    auto timer = f.timers.find(key);
    if (timer == f.timers.end() || timer->second.generation != generation) return;
    if (routine) hostwin::detail::QueueApc([routine, argument] { routine(argument, 0, 0); });
  });
  return TRUE;
}

BOOL WINAPI CancelWaitableTimer(HANDLE handle) {
  auto it = f.timers.find(reinterpret_cast<uintptr_t>(handle));
  if (it == f.timers.end()) return FALSE;
  ++it->second.generation;
  return TRUE;
}

BOOL WINAPI CloseHandle(HANDLE handle) {
  if (hostwin::detail::CloseFileHandle(handle)) return TRUE;
  if (hostwin_CloseProcessHandle(handle)) return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
