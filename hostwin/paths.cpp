// Path names: the running program's own file name and the full and long forms of a path. The
// host's paths are POSIX paths ('/' separates folders, a full path starts with '/'); the rules
// modelled are the ones Windows documents for its file system:
// - names are looked up without regard to the case of ASCII letters, and a lookup keeps the
//   case the caller wrote;
// - a file or folder may also answer to an 8.3 short name, as on NTFS with short names made
//   (the host has none of its own: a test gives them, hostwin::SetShortName); a short name
//   opens its file like the long one;
// - GetFullPathNameA takes '\' as a separator as well as '/', and writes the host's own ('/'),
//   as Windows writes '\' for either; it completes a relative name with the current directory
//   and removes "." and ".." segments by the text alone, whether or not the file exists, and
//   leaves short names as they are;
// - GetLongPathNameA turns each short name into the long one and leaves every other name as
//   written; it fails for a path that does not exist;
// - a buffer too small gets nothing from the path functions, which return the size needed
//   (terminating zero included); GetModuleFileNameA truncates instead and returns the size;
// - the system and the Windows folder are named without a trailing separator.
// The host's code page is a single-byte one: no byte leads a double-byte character.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "hostwin/internal.h"
#include "hostwin/process.h"

namespace {

DWORD const kErrorPathNotFound = 3;

std::string moduleFileName;
std::string windowsFolder = "/windows";
std::string systemFolder = "/windows/system32";

// Short names by the folder that holds them and the short name folded to lower case.
std::map<std::tuple<dev_t, ino_t, std::string>, std::string> shortNames;

std::string Folded(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return name;
}

// The long name of the entry of `folder` whose short name `name` is, or "".
std::string LongNameOf(const std::string& folder, const std::string& name) {
  struct stat st;
  if (stat(folder.empty() ? "/" : folder.c_str(), &st) != 0) {
    return "";
  }
  auto const found = shortNames.find({st.st_dev, st.st_ino, Folded(name)});
  if (found == shortNames.end()) {
    return "";
  }
  std::string const entry = folder + "/" + found->second;
  return lstat(entry.c_str(), &st) == 0 ? found->second : "";
}

std::vector<std::string> Segments(const std::string& path) {
  std::vector<std::string> segments;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) {
      end = path.size();
    }
    segments.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

// The entry of `folder` that `name` names regardless of ASCII case, or "" when there is none;
// an entry of exactly that name wins over one that differs in case.
std::string FindEntry(const std::string& folder, const std::string& name) {
  struct stat st;
  std::string const exact = folder + "/" + name;
  if (lstat(exact.c_str(), &st) == 0) {
    return name;
  }
  DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
  if (dir == nullptr) {
    return "";
  }
  std::string found;
  while (dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found.empty() ? LongNameOf(folder, name) : found;
}

// Copies `text` out as the path functions do: all of it or nothing.
DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size) {
  if (buffer == nullptr || text.size() + 1 > size) {
    return static_cast<DWORD>(text.size() + 1);
  }
  memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

}  // namespace

namespace {

// Walks `path` name by name on the disk: `onDisk` gets the names as found there, `longForm`
// the names as written but for short names, which become long. False when a name is missing.
bool Walk(const char* path, std::string* onDisk, std::string* longForm) {
  if (path == nullptr || path[0] == '\0') {
    return false;
  }
  std::string name = path;
  std::string folder;
  if (name[0] == '/') {
    name.erase(0, 1);
  } else {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
      return false;
    }
    folder = cwd;
  }
  size_t const base = folder.size();
  std::string written = folder;
  for (std::string const& segment : Segments(name)) {
    if (segment.empty() || segment == "." || segment == "..") {
      folder += "/" + segment;
      written += "/" + segment;
      continue;
    }
    std::string const entry = FindEntry(folder, segment);
    if (entry.empty()) {
      return false;
    }
    std::string const longName = LongNameOf(folder, segment);
    folder += "/" + entry;
    written += "/" + (longName.empty() || Folded(entry) == Folded(segment) ? segment : entry);
  }
  *onDisk = path[0] == '/' ? folder : folder.substr(base + 1);
  *longForm = path[0] == '/' ? written : written.substr(base + 1);
  return true;
}

}  // namespace

std::string hostwin_OnDiskPath(const char* path) {
  std::string onDisk, longForm;
  return Walk(path, &onDisk, &longForm) ? onDisk : "";
}

void hostwin_ForgetShortNames() { shortNames.clear(); }

namespace hostwin {

void SetModuleFileName(const std::string& path) { moduleFileName = path; }

bool SetShortName(const std::string& path, const std::string& shortName) {
  size_t const slash = path.rfind('/');
  struct stat folder;
  struct stat entry;
  if (slash == std::string::npos || lstat(path.c_str(), &entry) != 0 ||
      stat(slash == 0 ? "/" : path.substr(0, slash).c_str(), &folder) != 0) {
    return false;
  }
  shortNames[{folder.st_dev, folder.st_ino, Folded(shortName)}] = path.substr(slash + 1);
  return true;
}

void SetSystemFolders(const std::string& windows, const std::string& system) {
  windowsFolder = windows;
  systemFolder = system;
}

}  // namespace hostwin

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR name, DWORD size) {
  if (module != nullptr && module == hostwin::detail::DriverModule()) {
    std::string const& path = hostwin::detail::DriverModulePath();
    DWORD const copied = static_cast<DWORD>(path.size() < size ? path.size() : size - 1);
    std::memcpy(name, path.c_str(), copied);
    name[copied] = '\0';
    return copied;
  }
  if (module != nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  std::string own = moduleFileName;
  if (own.empty()) {
    char exe[4096];
    ssize_t const length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return 0;
    }
    own.assign(exe, static_cast<size_t>(length));
  }
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (own.size() >= size) {
    memcpy(name, own.data(), size - 1);
    name[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  memcpy(name, own.c_str(), own.size() + 1);
  return static_cast<DWORD>(own.size());
}

DWORD WINAPI GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (name[0] == '\0') {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  std::string path = name;
  for (char& c : path) {
    if (c == '\\') {
      c = '/';
    }
  }
  if (path[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
      SetLastError(kErrorPathNotFound);
      return 0;
    }
    path = std::string(cwd) + "/" + path;
  }
  std::vector<std::string> kept;
  std::vector<std::string> const segments = Segments(path.substr(1));
  for (std::string const& segment : segments) {
    if (segment == "..") {
      if (!kept.empty()) {
        kept.pop_back();
      }
    } else if (!segment.empty() && segment != ".") {
      kept.push_back(segment);
    }
  }
  std::string full;
  for (std::string const& segment : kept) {
    full += "/" + segment;
  }
  // A name ending in a separator (or in "." or "..") names a folder, and keeps its separator.
  std::string const& last = segments.back();
  if (full.empty() || last.empty() || last == "." || last == "..") {
    full += "/";
  }
  DWORD const result = CopyOut(full, buffer, size);
  if (result < size && filePart != nullptr) {
    size_t const slash = full.rfind('/');
    *filePart = slash + 1 < full.size() ? buffer + slash + 1 : nullptr;
  }
  return result;
}

DWORD WINAPI GetLongPathNameA(LPCSTR shortPath, LPSTR longPath, DWORD size) {
  if (shortPath == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string onDisk, longForm;
  if (!Walk(shortPath, &onDisk, &longForm)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  return CopyOut(longForm, longPath, size);
}

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) {
  return CopyOut(systemFolder, buffer, size);
}

UINT WINAPI GetSystemWindowsDirectoryA(LPSTR buffer, UINT size) {
  return CopyOut(windowsFolder, buffer, size);
}

BOOL WINAPI IsDBCSLeadByte(BYTE) { return FALSE; }
