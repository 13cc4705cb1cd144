// Hoistel: starts Palmdex with a primary token duplicated from its own, and ends at once. Its
// manifest asks for UI access; the duplicate carries that access on, so Palmdex can send input
// to elevated windows too.
//
// UI access is granted only to signed programs in protected folders, because a program that has
// it can drive elevated windows. Hoistel therefore lends it to one program only: the file
// Palmdex.exe in its own folder (installed, that is under Program Files beside it). Any other
// program, even one installed beside it, could be borrowed: the set-up program there loads a
// plug-in it unpacks into the user's temporary folder, where anything running as the user can
// replace it first.
//
// The path it is given is made whole before it is judged: full (".." and "/" resolved) and long
// (8.3 short names resolved), its folder compared with Hoistel's own folder, made whole the same
// way, and its name with "Palmdex.exe", without regard to case. The program is then started
// under that path, with exactly that path in quotes as its command line: nothing of the text it
// was given (a segment such as "/start/..") reaches the program's own option parser.
//
// Its folder is not enough: a library it imports at load time that is in neither its folder
// nor a system folder is looked for in the working folder (the user's own settings folder) and
// on PATH, where the user can put anything, and would run with the same UI access. So Hoistel
// reads the import tables itself and starts the program only when every library would come
// from the program's folder or a system folder.
//
// Nothing is shown, whatever happens, and the exit code is always 0; why nothing started goes
// to the debugger's channel (OutputDebugStringA), one line beginning "Hoistel: ".
#include <cstring>

#include "platform/win.h"

namespace {

// The one program Hoistel starts, as it lies in Hoistel's folder.
char const kProgramName[] = "Palmdex.exe";

// One line on the debugger's channel: "Hoistel: <what>: <subject>", the subject cut to fit
// and its control characters shown as '?', so a path cannot break the line.
void Say(LPCSTR what, LPCSTR subject) {
  char line[512];
  size_t length = 0;
  LPCSTR const parts[] = {"Hoistel: ", what, ": ", subject};
  for (LPCSTR part : parts) {
    for (size_t i = 0; part[i] != '\0' && length < sizeof line - 2; ++i) {
      BYTE const c = static_cast<BYTE>(part[i]);
      line[length++] = c < 0x20 || c == 0x7F ? '?' : part[i];
    }
  }
  line[length++] = '\n';
  line[length] = '\0';
  OutputDebugStringA(line);
}

// `value` in decimal, into `out`.
void Decimal(DWORD value, char (&out)[11]) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = 0; i < count; ++i) {
    out[i] = digits[count - 1 - i];
  }
  out[count] = '\0';
}

// The long, full form of `path` (relative to the current directory), or false when it names
// no existing file or does not fit.
bool LongFullPath(LPCSTR path, char (&out)[MAX_PATH]) {
  char full[MAX_PATH];
  LPSTR filePart = NULL;
  DWORD const length = GetFullPathNameA(path, MAX_PATH, full, &filePart);
  if (length == 0 || length >= MAX_PATH) {
    return false;
  }
  // Also turns 8.3 short names into the long ones, so both forms of a name compare equal.
  DWORD const longLength = GetLongPathNameA(full, out, MAX_PATH);
  return longLength != 0 && longLength < MAX_PATH;
}

// Length of the folder part of a full path, its last separator included.
size_t FolderLength(LPCSTR path) {
  size_t folder = 0;
  for (size_t i = 0; path[i] != '\0'; ++i) {
    if (IsDBCSLeadByte(static_cast<BYTE>(path[i])) && path[i + 1] != '\0') {
      ++i;  // a trail byte may look like a separator
    } else if (path[i] == '\\' || path[i] == '/') {
      folder = i + 1;
    }
  }
  return folder;
}

// Compares as the file system names folders: ordinally, ignoring the case of ASCII letters.
// Other characters must match byte for byte (a differing case there only refuses a start), and
// no locale rule may make two different names equal.
bool SameFolder(LPCSTR a, size_t aLength, LPCSTR b, size_t bLength) {
  if (aLength != bLength) {
    return false;
  }
  for (size_t i = 0; i < aLength; ++i) {
    BYTE x = static_cast<BYTE>(a[i]);
    BYTE y = static_cast<BYTE>(b[i]);
    if (IsDBCSLeadByte(x)) {
      // The pair is one character: both bytes must match exactly.
      if (x != y || i + 1 >= aLength || a[i + 1] != b[i + 1]) {
        return false;
      }
      ++i;
      continue;
    }
    if (x >= 'a' && x <= 'z') {
      x = static_cast<BYTE>(x - 'a' + 'A');
    }
    if (y >= 'a' && y <= 'z') {
      y = static_cast<BYTE>(y - 'a' + 'A');
    }
    if (x != y) {
      return false;
    }
  }
  return true;
}

bool SameNameIgnoringAsciiCase(LPCSTR a, LPCSTR b) {
  size_t const length = strlen(a);
  return length == strlen(b) && SameFolder(a, length, b, length);
}

// True when `target` names Palmdex.exe in the folder this program was started from. `program`
// then holds the path to start it under: our own folder in its long full form, and the name as
// it is shipped, so nothing of the text given is passed on. Says why when it is false.
bool IsPalmdexBesideUs(LPCSTR target, char (&program)[MAX_PATH]) {
  char module[MAX_PATH];
  DWORD const length = GetModuleFileNameA(NULL, module, MAX_PATH);
  char own[MAX_PATH];
  if (length == 0 || length >= MAX_PATH || !LongFullPath(module, own)) {
    Say("refused, own file name unknown", length != 0 && length < MAX_PATH ? module : "");
    return false;
  }
  char wanted[MAX_PATH];
  if (!LongFullPath(target, wanted)) {
    Say("refused, no such file", target);
    return false;
  }
  size_t const ownFolder = FolderLength(own);
  size_t const wantedFolder = FolderLength(wanted);
  if (ownFolder == 0 || !SameFolder(own, ownFolder, wanted, wantedFolder)) {
    Say("refused, not in Hoistel's own folder", wanted);
    return false;
  }
  if (!SameNameIgnoringAsciiCase(wanted + wantedFolder, kProgramName)) {
    Say("refused, not Palmdex.exe", wanted);
    return false;
  }
  if (ownFolder + sizeof kProgramName > MAX_PATH) {
    Say("refused, path too long", wanted);
    return false;
  }
  memcpy(program, own, ownFolder);
  memcpy(program + ownFolder, kProgramName, sizeof kProgramName);
  return true;
}

// ---- Where the libraries of the program would come from ----------------------------------
//
// The loader's search for a library named by a plain file name: API-set names never touch the
// disk; KnownDLLs are mapped from the system folder; otherwise the program's folder, the
// system folder, the 16-bit system folder, the Windows folder, and only then the working
// folder and PATH. A library found in one of the first four cannot be overtaken by a copy
// planted later in the last two, and only administrators can write to any of the four.

// Bounds on what a file we did not write may make us read.
DWORD const kMaxSections = 96;           // the format's own limit
DWORD const kMaxImportsPerImage = 256;   // libraries named by one import table
DWORD const kMaxFollowed = 32;           // images read: the program and libraries beside it
DWORD const kMaxNameLength = 128;        // characters of one library's file name
DWORD const kMaxHeaderOffset = 0x10000;  // where a linker puts the PE header, with room to spare

struct Section {
  DWORD address;  // relative to the image base
  DWORD rawSize;
  DWORD rawOffset;
};

struct Image {
  HANDLE file;
  Section sections[kMaxSections];
  DWORD sectionCount;
};

DWORD Read16(BYTE const* p) { return static_cast<DWORD>(p[0] | (p[1] << 8)); }

DWORD Read32(BYTE const* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
         (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

// Up to `size` bytes from `offset`; how many came in `got`.
bool ReadSome(HANDLE file, DWORD offset, BYTE* to, DWORD size, DWORD* got) {
  *got = 0;
  if (offset > 0x7FFFFFFFu ||
      SetFilePointer(file, static_cast<LONG>(offset), NULL, FILE_BEGIN) != offset) {
    return false;
  }
  return ReadFile(file, to, size, got, NULL) != FALSE && *got <= size;
}

bool ReadExactly(HANDLE file, DWORD offset, BYTE* to, DWORD size) {
  DWORD got = 0;
  return ReadSome(file, offset, to, size, &got) && got == size;
}

// The file offset of `rva` and how many bytes of its section's file data follow it.
bool FileOffsetOf(Image const& image, DWORD rva, DWORD* offset, DWORD* left) {
  for (DWORD i = 0; i < image.sectionCount; ++i) {
    Section const& section = image.sections[i];
    if (rva >= section.address && rva - section.address < section.rawSize) {
      DWORD const into = rva - section.address;
      if (section.rawOffset > 0xFFFFFFFFu - into) {
        return false;
      }
      *offset = section.rawOffset + into;
      *left = section.rawSize - into;
      return true;
    }
  }
  return false;
}

// Reads the section table and the import directory's address (0 when there are no imports).
bool ReadHeaders(Image* image, DWORD* importRva) {
  BYTE dos[64];
  if (!ReadExactly(image->file, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') {
    return false;
  }
  DWORD const header = Read32(dos + 0x3C);
  BYTE file[24];
  if (header > kMaxHeaderOffset || !ReadExactly(image->file, header, file, sizeof file) ||
      file[0] != 'P' || file[1] != 'E' || file[2] != 0 || file[3] != 0) {
    return false;
  }
  DWORD const sectionCount = Read16(file + 4 + 2);
  DWORD const optionalSize = Read16(file + 4 + 16);
  // PE32 and PE32+ differ in where the data directories start.
  BYTE optional[240];
  DWORD const optionalRead = optionalSize < sizeof optional ? optionalSize : sizeof optional;
  if (sectionCount == 0 || sectionCount > kMaxSections || optionalRead < 2 ||
      !ReadExactly(image->file, header + 24, optional, optionalRead)) {
    return false;
  }
  DWORD directories = 0;
  if (Read16(optional) == 0x10B) {
    directories = 96;
  } else if (Read16(optional) == 0x20B) {
    directories = 112;
  } else {
    return false;
  }
  *importRva = 0;
  // The import directory is the second; an image whose header stops short has none.
  if (optionalRead >= directories && Read32(optional + directories - 4) >= 2) {
    if (optionalRead < directories + 16) {
      return false;
    }
    *importRva = Read32(optional + directories + 8);
  }
  DWORD const table = header + 24 + optionalSize;
  for (DWORD i = 0; i < sectionCount; ++i) {
    BYTE entry[40];
    if (!ReadExactly(image->file, table + 40 * i, entry, sizeof entry)) {
      return false;
    }
    image->sections[i].address = Read32(entry + 12);
    image->sections[i].rawSize = Read32(entry + 16);
    image->sections[i].rawOffset = Read32(entry + 20);
  }
  image->sectionCount = sectionCount;
  return true;
}

// A library named by a bare file name, as the loader searches for it; anything holding a
// folder, a drive or characters no file name has could lead the loader elsewhere.
bool IsPlainLibraryName(LPCSTR name) {
  bool dot = false;
  for (size_t i = 0; name[i] != '\0'; ++i) {
    BYTE const c = static_cast<BYTE>(name[i]);
    if (c < 0x20 || c == '\\' || c == '/' || c == ':' || c == '"' || c == '<' || c == '>' ||
        c == '|' || c == '?' || c == '*') {
      return false;
    }
    dot = dot || c == '.';
  }
  // Without an extension the loader adds one: not a form our programs use.
  return name[0] != '\0' && name[0] != '.' && dot;
}

// "api-" and "ext-" name API sets, which the loader resolves from its own table.
bool IsApiSetName(LPCSTR name) {
  char prefix[5];
  for (int i = 0; i < 4; ++i) {
    char c = name[i];
    if (c == '\0') {
      return false;
    }
    prefix[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  prefix[4] = '\0';
  return strcmp(prefix, "api-") == 0 || strcmp(prefix, "ext-") == 0;
}

// `folder` and `name` joined; false when the result would not fit.
bool JoinPath(LPCSTR folder, LPCSTR name, char (&out)[MAX_PATH]) {
  size_t const folderLength = strlen(folder);
  size_t const nameLength = strlen(name);
  bool const separator =
      folderLength != 0 && folder[folderLength - 1] != '\\' && folder[folderLength - 1] != '/';
  if (folderLength + separator + nameLength + 1 > MAX_PATH) {
    return false;
  }
  memcpy(out, folder, folderLength);
  if (separator) {
    out[folderLength] = '\\';
  }
  memcpy(out + folderLength + separator, name, nameLength + 1);
  return true;
}

HANDLE OpenForReading(LPCSTR path) {
  return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
}

// Whether a folder holds a library. One that is there but cannot be opened (another program
// holds it locked, or it shuts us out) is neither: the loader would still take it, or fail,
// but never go on to a copy of the same name further along the search.
enum Presence { kAbsent, kPresent, kUnreadable };

Presence LookFor(LPCSTR folder, LPCSTR name) {
  char path[MAX_PATH];
  if (!JoinPath(folder, name, path)) {
    return kUnreadable;
  }
  HANDLE const file = OpenForReading(path);
  if (file != INVALID_HANDLE_VALUE) {
    (void)CloseHandle(file);
    return kPresent;
  }
  DWORD const error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? kAbsent : kUnreadable;
}

// The folders searched after the program's own, as this process sees them (the same bitness
// as the program, so the same redirection of the system folder applies). The Windows folder
// is the shared one: a per-user one under Terminal Services is not the loader's.
struct SystemFolders {
  char system[MAX_PATH];
  char system16[MAX_PATH];
  char windows[MAX_PATH];
};

bool FindSystemFolders(SystemFolders* folders) {
  UINT const system = GetSystemDirectoryA(folders->system, MAX_PATH);
  UINT const windows = GetSystemWindowsDirectoryA(folders->windows, MAX_PATH);
  return system != 0 && system < MAX_PATH && windows != 0 && windows < MAX_PATH &&
         JoinPath(folders->windows, "System", folders->system16);
}

// Where the loader would take `name` from after the program's folder: the first system folder
// that holds it, which must then be readable.
bool FoundInSystemFolder(SystemFolders const& system, LPCSTR name) {
  LPCSTR const folders[] = {system.system, system.system16, system.windows};
  for (LPCSTR folder : folders) {
    Presence const presence = LookFor(folder, name);
    if (presence != kAbsent) {
      return presence == kPresent;
    }
  }
  return false;
}

struct Followed {
  char names[kMaxFollowed][kMaxNameLength + 1];
  DWORD count;
};

// Checks each library the image at `path` imports; those found beside the program are added to
// `followed`, to be read in turn. Says why when it is false.
bool ImportsAreProtected(LPCSTR path, LPCSTR programFolder, SystemFolders const& system,
                         Followed* followed) {
  Image image;
  image.file = OpenForReading(path);
  if (image.file == INVALID_HANDLE_VALUE) {
    Say("refused, cannot open the image", path);
    return false;
  }
  image.sectionCount = 0;
  DWORD importRva = 0;
  bool ok = ReadHeaders(&image, &importRva);
  if (!ok) {
    Say("refused, cannot read the image's headers", path);
  }
  for (DWORD i = 0; ok && importRva != 0; ++i) {
    // The table ends at an entry without a name; one that never ends is refused.
    BYTE entry[20];
    DWORD offset = 0;
    DWORD left = 0;
    if (i == kMaxImportsPerImage || importRva > 0xFFFFFFFFu - 20 * i ||
        !FileOffsetOf(image, importRva + 20 * i, &offset, &left) || left < sizeof entry ||
        !ReadExactly(image.file, offset, entry, sizeof entry)) {
      Say("refused, cannot read the image's import table", path);
      ok = false;
      break;
    }
    DWORD const nameRva = Read32(entry + 12);
    if (nameRva == 0) {
      break;
    }
    char name[kMaxNameLength + 1];
    DWORD got = 0;
    if (!FileOffsetOf(image, nameRva, &offset, &left) ||
        !ReadSome(image.file, offset, reinterpret_cast<BYTE*>(name),
                  left < kMaxNameLength + 1 ? left : kMaxNameLength + 1, &got) ||
        memchr(name, '\0', got) == NULL || !IsPlainLibraryName(name)) {
      Say("refused, an imported library's name is unreadable or not a plain file name", path);
      ok = false;
      break;
    }
    if (IsApiSetName(name)) {
      continue;
    }
    Presence const beside = LookFor(programFolder, name);
    if (beside == kUnreadable) {
      Say("refused, a library beside Palmdex cannot be opened", name);
      ok = false;
      break;
    }
    if (beside == kPresent) {
      bool known = false;
      for (DWORD k = 0; k < followed->count && !known; ++k) {
        known = SameNameIgnoringAsciiCase(followed->names[k], name);
      }
      if (!known) {
        if (followed->count == kMaxFollowed) {
          Say("refused, too many libraries beside Palmdex", name);
          ok = false;
          break;
        }
        memcpy(followed->names[followed->count++], name, strlen(name) + 1);
      }
      continue;
    }
    ok = FoundInSystemFolder(system, name);
    if (!ok) {
      Say("refused, a library would come from neither Palmdex's folder nor a system folder",
          name);
    }
  }
  (void)CloseHandle(image.file);
  return ok;
}

// True when every library that `program` imports at load time, and every library those found
// beside it import in turn, would come from the program's folder or a system folder. A file
// that cannot be read as an image counts as one that would not.
bool LibrariesAreProtected(LPCSTR program) {
  SystemFolders system;
  if (!FindSystemFolders(&system)) {
    Say("refused, system folders unknown", program);
    return false;
  }
  char folder[MAX_PATH];
  size_t const folderLength = FolderLength(program);
  memcpy(folder, program, folderLength);
  folder[folderLength] = '\0';
  Followed followed;
  followed.count = 0;
  if (!ImportsAreProtected(program, folder, system, &followed)) {
    return false;
  }
  for (DWORD i = 0; i < followed.count; ++i) {
    char path[MAX_PATH];
    if (!JoinPath(folder, followed.names[i], path)) {
      Say("refused, path too long", followed.names[i]);
      return false;
    }
    if (!ImportsAreProtected(path, folder, system, &followed)) {
      return false;
    }
  }
  return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR cmdLine, int) {
  char program[MAX_PATH];
  if (!IsPalmdexBesideUs(cmdLine, program) || !LibrariesAreProtected(program)) {
    return 0;
  }
  // Exactly the path, quoted: the program's own parser sees one argument, its own name.
  char commandLine[MAX_PATH + 2];
  size_t const length = strlen(program);
  commandLine[0] = '"';
  memcpy(commandLine + 1, program, length);
  commandLine[length + 1] = '"';
  commandLine[length + 2] = '\0';

  // Everything zero but the size: the program gets our window station, desktop and the
  // default show state.
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started = {};

  // Neither result is tested: a failure leaves its handle NULL, and CreateProcessAsUserA
  // then fails in turn and starts nothing.
  HANDLE token = NULL;
  (void)OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &token);
  HANDLE primary = NULL;
  (void)DuplicateTokenEx(token, MAXIMUM_ALLOWED, NULL, SecurityImpersonation, TokenPrimary,
                         &primary);

  // The application name is the whole path, so the command line is never searched for a
  // program. No environment or directory: the program gets our environment and current
  // directory, which holds its settings file.
  if (CreateProcessAsUserA(primary, program, commandLine, NULL, NULL, FALSE, 0, NULL, NULL,
                           &startup, &started)) {
    // We never wait for it.
    (void)CloseHandle(started.hThread);
    (void)CloseHandle(started.hProcess);
  } else {
    char error[11];
    Decimal(GetLastError(), error);
    Say("could not start Palmdex.exe, error", error);
  }

  if (primary != NULL) {
    (void)CloseHandle(primary);
  }
  if (token != NULL) {
    (void)CloseHandle(token);
  }
  return 0;
}
