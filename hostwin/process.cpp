// Tokens and processes: the caller's own token, duplicates of it, and CreateProcessAsUserA
// starting a real host process. The rules modelled are the ones a launcher relies on:
// - the application name is taken as a file name exactly: a relative one is completed with the
//   current directory, the search path is not used, no extension is added, and quotes are
//   characters of the name, so a quoted path or a path followed by arguments names nothing;
//   like every file name it is found whatever the case of its ASCII letters;
// - only an image starts (an "MZ" header whose PE header carries its signature); anything else
//   fails with ERROR_BAD_EXE_FORMAT. The image runs as the host program set as the image
//   runner, the way Wine runs Windows programs; the imports it names are not resolved here;
// - the new process gets the caller's environment and current directory, and as its only
//   argument the command line it would read on Windows (GetCommandLine): the one given, else
//   the application name; it inherits nothing but the standard streams;
// - the token must be a live primary token allowing query, duplication and primary assignment;
// - nobody waits for the new process, and its handles are ours until closed.
// OutputDebugStringA, the debugger's channel, keeps what it is given for the test to read.
#include "hostwin/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

enum class HandleKind { Free, Token, Process, Thread };

struct HandleSlot {
  HandleKind kind;
  TOKEN_TYPE tokenType;
  DWORD access;
  pid_t pid;
};

// Handles are the addresses of their slots, so they can never be mistaken for handles of the
// other modules.
HandleSlot slots[64];
std::vector<hostwin::ProcessStartCall> startCalls;
hostwin::TokenFault tokenFault = hostwin::TokenFault::None;
std::string imageRunner;

HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

DWORD const kTokenAssignPrimary = 0x0001;
DWORD const kTokenDuplicate = 0x0002;
DWORD const kTokenQuery = 0x0008;

DWORD const kErrorAccessDenied = 5;
DWORD const kErrorNotEnoughMemory = 8;
DWORD const kErrorCallNotImplemented = 120;
DWORD const kErrorBadExeFormat = 193;
DWORD const kErrorBadTokenType = 1349;

HandleSlot* Slot(HANDLE handle) {
  for (HandleSlot& slot : slots) {
    if (handle == static_cast<HANDLE>(&slot)) {
      return slot.kind == HandleKind::Free ? nullptr : &slot;
    }
  }
  return nullptr;
}

HANDLE NewHandle(HandleSlot const& content) {
  for (HandleSlot& slot : slots) {
    if (slot.kind == HandleKind::Free) {
      slot = content;
      return &slot;
    }
  }
  return nullptr;
}

size_t FreeSlots() {
  size_t free = 0;
  for (HandleSlot const& slot : slots) {
    free += slot.kind == HandleKind::Free;
  }
  return free;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Why the file cannot be started, or ERROR_SUCCESS when it can.
DWORD CheckStartable(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) {
    return ERROR_FILE_NOT_FOUND;
  }
  if (!S_ISREG(st.st_mode)) {
    return kErrorAccessDenied;
  }
  int const fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return kErrorAccessDenied;
  }
  unsigned char dos[64] = {};
  unsigned char signature[4] = {};
  bool image = pread(fd, dos, sizeof dos, 0) == sizeof dos && dos[0] == 'M' && dos[1] == 'Z';
  if (image) {
    off_t const header =
        dos[0x3C] | (dos[0x3D] << 8) | (dos[0x3E] << 16) | (static_cast<off_t>(dos[0x3F]) << 24);
    image = pread(fd, signature, sizeof signature, header) == sizeof signature &&
            memcmp(signature, "PE\0\0", 4) == 0;
  }
  close(fd);
  return image ? ERROR_SUCCESS : kErrorBadExeFormat;
}

}  // namespace

bool hostwin_CloseProcessHandle(HANDLE handle) {
  HandleSlot* slot = Slot(handle);
  if (slot == nullptr) {
    return false;
  }
  slot->kind = HandleKind::Free;
  return true;
}

namespace hostwin {

void ResetProcesses() {
  for (HandleSlot& slot : slots) {
    slot = HandleSlot{};
  }
  startCalls.clear();
  tokenFault = TokenFault::None;
  SetModuleFileName("");
  hostwin_ForgetShortNames();
}

void SetTokenFault(TokenFault fault) { tokenFault = fault; }

void SetImageRunner(const std::string& path) { imageRunner = path; }

size_t OpenProcessHandles() { return sizeof(slots) / sizeof(slots[0]) - FreeSlots(); }

const std::vector<ProcessStartCall>& ProcessStartCalls() { return startCalls; }

}  // namespace hostwin

HANDLE WINAPI GetCurrentProcess() { return kCurrentProcess; }

BOOL WINAPI OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) {
  if (process != kCurrentProcess) {
    return Fail(ERROR_INVALID_HANDLE);
  }
  if (tokenFault == hostwin::TokenFault::OpenProcessToken) {
    return Fail(kErrorAccessDenied);
  }
  HANDLE handle = NewHandle(HandleSlot{HandleKind::Token, TokenPrimary, access, 0});
  if (handle == nullptr) {
    return Fail(kErrorNotEnoughMemory);
  }
  *token = handle;
  return TRUE;
}

BOOL WINAPI DuplicateTokenEx(HANDLE token, DWORD access, LPSECURITY_ATTRIBUTES,
                             SECURITY_IMPERSONATION_LEVEL level, TOKEN_TYPE type,
                             PHANDLE newToken) {
  HandleSlot* source = Slot(token);
  if (source == nullptr || source->kind != HandleKind::Token) {
    return Fail(ERROR_INVALID_HANDLE);
  }
  if ((source->access & kTokenDuplicate) == 0 ||
      tokenFault == hostwin::TokenFault::DuplicateTokenEx) {
    return Fail(kErrorAccessDenied);
  }
  if (level < SecurityAnonymous || level > SecurityDelegation ||
      (type != TokenPrimary && type != TokenImpersonation)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // The caller owns its token, so the most it may ask for is all of it.
  DWORD granted = access == MAXIMUM_ALLOWED ? TOKEN_ALL_ACCESS : access;
  HANDLE handle = NewHandle(HandleSlot{HandleKind::Token, type, granted, 0});
  if (handle == nullptr) {
    return Fail(kErrorNotEnoughMemory);
  }
  *newToken = handle;
  return TRUE;
}

BOOL WINAPI CreateProcessAsUserA(HANDLE token, LPCSTR application, LPSTR commandLine,
                                 LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL inherit,
                                 DWORD flags, LPVOID environment, LPCSTR directory,
                                 STARTUPINFOA* startup, PROCESS_INFORMATION* info) {
  HandleSlot* tokenSlot = Slot(token);
  bool primary = tokenSlot != nullptr && tokenSlot->kind == HandleKind::Token &&
                 tokenSlot->tokenType == TokenPrimary;
  startCalls.push_back(hostwin::ProcessStartCall{});
  hostwin::ProcessStartCall& call = startCalls.back();
  call.application = application != nullptr ? application : "(null)";
  call.commandLineGiven = commandLine != nullptr;
  call.commandLine = commandLine != nullptr ? commandLine : "";
  call.tokenIsPrimary = primary;
  call.tokenAccess = tokenSlot != nullptr ? tokenSlot->access : 0;
  call.inheritHandles = inherit != FALSE;
  call.creationFlags = flags;
  call.environmentGiven = environment != nullptr;
  call.directoryGiven = directory != nullptr;
  if (startup != nullptr) {
    call.startup = *startup;
  }

  if (tokenSlot == nullptr || tokenSlot->kind != HandleKind::Token) {
    return Fail(ERROR_INVALID_HANDLE);
  }
  if (!primary) {
    return Fail(kErrorBadTokenType);
  }
  DWORD const needed = kTokenAssignPrimary | kTokenDuplicate | kTokenQuery;
  if ((tokenSlot->access & needed) != needed) {
    return Fail(kErrorAccessDenied);
  }
  if (startup == nullptr || info == nullptr || application == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // Another environment or another directory: nothing here asks for them, so the model
  // refuses rather than guess.
  if (environment != nullptr || directory != nullptr) {
    return Fail(kErrorCallNotImplemented);
  }
  std::string const onDisk = hostwin_OnDiskPath(application);
  if (onDisk.empty()) {
    return Fail(ERROR_FILE_NOT_FOUND);
  }
  DWORD const unstartable = CheckStartable(onDisk.c_str());
  if (unstartable != ERROR_SUCCESS) {
    return Fail(unstartable);
  }

  if (FreeSlots() < 2) {
    return Fail(kErrorNotEnoughMemory);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!inherit) {
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  }
  char* argv[] = {commandLine != nullptr ? commandLine : const_cast<char*>(application), nullptr};
  pid_t pid = 0;
  int const spawned = imageRunner.empty() ? ENOEXEC
                                          : posix_spawn(&pid, imageRunner.c_str(), &actions,
                                                        nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return Fail(kErrorBadExeFormat);
  }

  info->hProcess = NewHandle(HandleSlot{HandleKind::Process, TokenPrimary, 0, pid});
  info->hThread = NewHandle(HandleSlot{HandleKind::Thread, TokenPrimary, 0, pid});
  info->dwProcessId = static_cast<DWORD>(pid);
  info->dwThreadId = static_cast<DWORD>(pid);
  call.started = true;
  call.pid = pid;
  return TRUE;
}
