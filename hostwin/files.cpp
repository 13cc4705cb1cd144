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
// checks them (delete access and FILE_SHARE_DELETE included), so a test can play another
// program that holds the settings file open. A file deleted while handles are open is
// delete-pending, as on Windows: its name stays until the last handle closes, and every open
// of it fails meanwhile. Names are looked up without regard to case and kept as written when
// a file is made; a change record carries the name as stored. Last-write changes of files
// written through WriteFile are reported at each write (Wine) or at flush and close (Windows),
// as the test chooses. Directory handles carry their share mode too.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
  int thread;  // the one that issued it, where its routine runs
};

struct Change {
  std::string name;
  DWORD action;
};

struct Directory {
  int fd = -1;
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  DWORD access = 0;
  DWORD share = 0;
  bool dead = false;  // its folder went away: no request is accepted again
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
  std::string path;  // as stored on disk
  bool unreported = false;  // written since the last report of its change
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
  hostwin::LastWriteReports reports = hostwin::LastWriteReports::AtEachWrite;
  bool unreachable = false;
  std::vector<std::string> denied;  // names, folded to lower case
  std::map<std::string, std::function<void()>> whileNextOpen;  // by name folded to lower case
  std::map<std::pair<dev_t, ino_t>, std::string> deletePending;  // file -> its path
  std::string unreported;  // a name whose modification records are held back for now
};

State f;

DWORD const kShareAllForDelete = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE NewHandle() {
  uintptr_t const handle = f.next;
  f.next += 4;
  return reinterpret_cast<HANDLE>(handle);
}

std::string HostPath(LPCSTR name) {
  std::string path(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  // An existing file is found whatever the case of the name; a new one keeps the case written.
  std::string const onDisk = hostwin_OnDiskPath(path.c_str());
  return onDisk.empty() ? path : onDisk;
}

std::string Folded(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

std::string BaseName(const std::string& path) {
  size_t const slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  size_t const slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool Denied(const std::string& path) {
  std::string const name = Folded(BaseName(path));
  for (const std::string& d : f.denied)
    if (d == name) return true;
  return false;
}

bool DeletePending(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && f.deletePending.count({st.st_dev, st.st_ino}) != 0;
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
  hostwin::detail::QueueApcTo(request.thread, [request, error, bytes] {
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
  if (change.action == FILE_ACTION_MODIFIED && change.name == f.unreported) return;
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

// Windows' share check between two opens of one file: each must allow what the other asks
// for. Listing a directory is reading it.
bool Compatible(DWORD access, DWORD share, DWORD otherAccess, DWORD otherShare) {
  DWORD const reads = GENERIC_READ | FILE_LIST_DIRECTORY;
  if ((access & GENERIC_WRITE) && !(otherShare & FILE_SHARE_WRITE)) return false;
  if ((access & reads) && !(otherShare & FILE_SHARE_READ)) return false;
  if ((access & DELETE) && !(otherShare & FILE_SHARE_DELETE)) return false;
  if ((otherAccess & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return false;
  if ((otherAccess & reads) && !(share & FILE_SHARE_READ)) return false;
  if ((otherAccess & DELETE) && !(share & FILE_SHARE_DELETE)) return false;
  return true;
}

// The new open must allow what every open of the file already does, and every open of the
// file must allow what the new one asks for.
bool SharingAllows(const struct stat& st, DWORD access, DWORD share) {
  for (const auto& [handle, open] : f.files)
    if (SameFile(open, st) && !Compatible(access, share, open.access, open.share)) return false;
  for (const auto& [handle, dir] : f.directories)
    if (dir.device == st.st_dev && dir.inode == st.st_ino &&
        !Compatible(access, share, dir.access, dir.share))
      return false;
  return true;
}

// The system's record of a file written through a handle, once its data counts as on disk.
void ReportWritten(OpenFile& file) {
  if (!file.unreported) return;
  file.unreported = false;
  char folder[4096];
  if (realpath(FolderOf(file.path).c_str(), folder) == nullptr) return;
  for (auto& [handle, dir] : f.directories) {
    char watched[4096];
    if (!dir.watching || !(dir.request.filter & FILE_NOTIFY_CHANGE_LAST_WRITE) ||
        realpath(dir.path.c_str(), watched) == nullptr || std::strcmp(folder, watched) != 0)
      continue;
    Notice(dir, Change{BaseName(file.path), FILE_ACTION_MODIFIED});
  }
}

// Reads the changes a write has just made; with reports at flush and close, its own
// modification is held back until then.
void NoteWrite(OpenFile& file) {
  if (f.reports == hostwin::LastWriteReports::AtFlushOrClose) {
    file.unreported = true;
    f.unreported = BaseName(file.path);
  }
  hostwin::detail::NoteFileChanges();
  f.unreported.clear();
}

HANDLE OpenDirectory(const std::string& path, DWORD access, DWORD share) {
  if (f.openFails) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (!SharingAllows(st, access, share)) {
    SetLastError(ERROR_SHARING_VIOLATION);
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
  dir.device = st.st_dev;
  dir.inode = st.st_ino;
  dir.access = access;
  dir.share = share;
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
  if (existed && (Denied(path) || f.deletePending.count({st.st_dev, st.st_ino}))) {
    SetLastError(ERROR_ACCESS_DENIED);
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
  bool const truncated =
      existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
  if (truncated && ftruncate(fd, 0) != 0) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  (void)fstat(fd, &st);
  HANDLE const handle = NewHandle();
  OpenFile& file = f.files[reinterpret_cast<uintptr_t>(handle)] =
      OpenFile{fd, st.st_dev, st.st_ino, access, share, 0, path};
  if (truncated) {
    NoteWrite(file);
  } else {
    hostwin::detail::NoteFileChanges();
  }
  auto const action = f.whileNextOpen.find(Folded(BaseName(path)));
  if (action != f.whileNextOpen.end()) {
    std::function<void()> const what = std::move(action->second);
    f.whileNextOpen.erase(action);
    what();
  }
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

bool Reachable(const char* path) {
  return !f.unreachable && !Denied(path) && !DeletePending(path);
}

std::string OnDisk(const char* path) { return HostPath(path); }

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
    ReportWritten(it->second);
    close(it->second.fd);
    std::pair<dev_t, ino_t> const id{it->second.device, it->second.inode};
    f.files.erase(it);
    // The last handle of a delete-pending file takes its name with it.
    auto const pending = f.deletePending.find(id);
    bool stillOpen = false;
    for (const auto& [other, open] : f.files)
      stillOpen = stillOpen || (open.device == id.first && open.inode == id.second);
    if (pending != f.deletePending.end() && !stillOpen) {
      (void)unlink(pending->second.c_str());
      f.deletePending.erase(pending);
      NoteFileChanges();
    }
    return true;
  }
  return f.timers.erase(key) != 0;
}

namespace {
[[maybe_unused]] bool const hooked =
    (profileFileHooks = ProfileFileHooks{NoteFileChanges, SharingAllows, Reachable, OnDisk, FileCallCost}, true);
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
void SetLastWriteReports(LastWriteReports when) { f.reports = when; }

void SetFolderUnreachable(bool unreachable) {
  f.unreachable = unreachable;
  if (!unreachable) return;
  for (auto& [handle, dir] : f.directories) {
    dir.dead = true;
    if (dir.pending) Complete(dir, ERROR_NETNAME_DELETED, 0);
  }
}

void FailDirectoryRequests(DWORD error) {
  for (auto& [handle, dir] : f.directories)
    if (dir.pending) Complete(dir, error, 0);
}

void SetFileDenied(const std::string& name, bool denied) {
  std::string const folded = Folded(name);
  f.denied.erase(std::remove(f.denied.begin(), f.denied.end(), folded), f.denied.end());
  if (denied) f.denied.push_back(folded);
}

void WhileNextOpen(const std::string& name, std::function<void()> what) {
  f.whileNextOpen[Folded(name)] = std::move(what);
}

}  // namespace hostwin

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                          DWORD disposition, DWORD flags, HANDLE) {
  if (!name) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  hostwin::detail::FileCallCost();
  if (f.unreachable) {
    SetLastError(ERROR_BAD_NETPATH);
    return INVALID_HANDLE_VALUE;
  }
  std::string const path = HostPath(name);
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    // A directory opens only with backup semantics, and only as it stands.
    if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || disposition != OPEN_EXISTING) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    return OpenDirectory(path, access, share);
  }
  if (f.openFails && (flags & FILE_FLAG_BACKUP_SEMANTICS)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return OpenRegularFile(path, access, share, disposition);
}

BOOL WINAPI WriteFile(HANDLE handle, LPCVOID data, DWORD size, LPDWORD written,
                      LPOVERLAPPED overlapped) {
  hostwin::detail::FileCallCost();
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
  NoteWrite(file);
  return done == size;
}

BOOL WINAPI ReadFile(HANDLE handle, LPVOID data, DWORD size, LPDWORD read,
                     LPOVERLAPPED overlapped) {
  hostwin::detail::FileCallCost();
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

BOOL WINAPI GetFileSizeEx(HANDLE handle, LARGE_INTEGER* size) {
  auto it = f.files.find(reinterpret_cast<uintptr_t>(handle));
  struct stat st;
  if (it == f.files.end() || size == nullptr || fstat(it->second.fd, &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  size->QuadPart = st.st_size;
  return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD method) {
  auto it = f.files.find(reinterpret_cast<uintptr_t>(handle));
  if (it == f.files.end() || distanceHigh != nullptr || (method != FILE_BEGIN && method != FILE_END)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  struct stat st;
  off_t const base = method == FILE_END && fstat(it->second.fd, &st) == 0 ? st.st_size : 0;
  if (base + distance < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  it->second.position = base + distance;
  return static_cast<DWORD>(it->second.position);
}

BOOL WINAPI FlushFileBuffers(HANDLE handle) {
  auto it = f.files.find(reinterpret_cast<uintptr_t>(handle));
  if (it == f.files.end() || !(it->second.access & GENERIC_WRITE)) {
    SetLastError(it == f.files.end() ? ERROR_INVALID_HANDLE : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  ReportWritten(it->second);
  return TRUE;
}

namespace {

// Removing or replacing a name takes delete access on that file: every handle open on it must
// share delete.
bool DeleteAllowed(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) != 0 || SharingAllows(st, DELETE, kShareAllForDelete);
}

}  // namespace

BOOL WINAPI DeleteFileA(LPCSTR name) {
  if (f.unreachable) {
    SetLastError(ERROR_BAD_NETPATH);
    return FALSE;
  }
  std::string const path = HostPath(name);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (!DeleteAllowed(path)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  for (const auto& [handle, open] : f.files) {
    if (SameFile(open, st)) {
      f.deletePending[{st.st_dev, st.st_ino}] = path;
      return TRUE;
    }
  }
  (void)unlink(path.c_str());
  hostwin::detail::NoteFileChanges();
  return TRUE;
}

BOOL WINAPI MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  if (f.unreachable) {
    SetLastError(ERROR_BAD_NETPATH);
    return FALSE;
  }
  std::string const source = HostPath(from);
  std::string const target = HostPath(to);
  struct stat st;
  if (stat(source.c_str(), &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  bool const targetExists = stat(target.c_str(), &st) == 0;
  if (targetExists && !(flags & MOVEFILE_REPLACE_EXISTING)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  // The file system opens the target's folder for writing to enter the new name: a handle on
  // that folder that does not share writing makes every rename into it fail.
  struct stat folder;
  bool const folderShared = stat(FolderOf(target).c_str(), &folder) != 0 ||
                            SharingAllows(folder, GENERIC_WRITE, kShareAllForDelete);
  if (!folderShared || !DeleteAllowed(source) || (targetExists && !DeleteAllowed(target))) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  if (targetExists && DeletePending(target)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The name takes the case it is given, also over a file that differs from it in case only.
  std::string asGiven(to);
  for (char& c : asGiven)
    if (c == '\\') c = '/';
  std::string destination = asGiven;
  if (targetExists) {
    destination = FolderOf(target) + "/" + BaseName(asGiven);
    if (BaseName(target) != BaseName(asGiven)) (void)unlink(target.c_str());
  }
  if (rename(source.c_str(), destination.c_str()) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  hostwin::detail::NoteFileChanges();
  return TRUE;
}

BOOL WINAPI ReplaceFileA(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD, LPVOID,
                         LPVOID) {
  if (backup != nullptr && !MoveFileExA(replaced, backup, MOVEFILE_REPLACE_EXISTING)) return FALSE;
  return MoveFileExA(replacement, replaced, MOVEFILE_REPLACE_EXISTING);
}

BOOL WINAPI ReadDirectoryChangesW(HANDLE handle, LPVOID buffer, DWORD length, BOOL, DWORD filter,
                                  LPDWORD, LPOVERLAPPED overlapped,
                                  LPOVERLAPPED_COMPLETION_ROUTINE routine) {
  auto it = f.directories.find(reinterpret_cast<uintptr_t>(handle));
  if (it == f.directories.end() || f.watchFails || it->second.pending) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (it->second.dead) {
    SetLastError(ERROR_NETNAME_DELETED);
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
  dir.request = Request{static_cast<BYTE*>(buffer), length, filter, overlapped, routine,
                        hostwin::detail::CurrentThread()};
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
  int const thread = hostwin::detail::CurrentThread();
  hostwin::ScheduleIn(ms, [key, generation, routine, argument, thread] {
    auto timer = f.timers.find(key);
    if (timer == f.timers.end() || timer->second.generation != generation) return;
    if (routine)
      hostwin::detail::QueueApcTo(thread, [routine, argument] { routine(argument, 0, 0); });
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
  if (hostwin::detail::CloseSyncHandle(handle)) return TRUE;
  if (hostwin::detail::CloseDesktopHandle(handle)) return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
