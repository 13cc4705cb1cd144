// Test controls of the desktop around the program: the shell's process and the token a program
// started through it gets, file associations, the environment, the per-user registry, the
// clipboard, modal dialogs, monitors and the system's DPI.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hostwin/control.h"
#include "hostwin/hostwin.h"

namespace hostwin {

// ---- tokens and the desktop's shell ------------------------------------------------------------
// The program's own token: UI access (as started through Hoistel) or not; its integrity level is
// SetProgramIntegrity's. Without UI access after Reset.
void SetProgramUIAccess(bool uiAccess);
// The process that runs the desktop (Explorer): whether there is one (GetShellWindow finds its
// window), and its level. Running at medium, without UI access, after Reset.
void SetShellProcess(bool running, Integrity level = Integrity::Medium);
DWORD const SHELL_PROCESS_ID = 4242;

// One CreateProcessA call that started a process: the process is not run, it is recorded with
// the token it got (its parent's: the caller's own, or the process named as its parent).
struct StartedProcess {
  std::string commandLine;
  bool applicationGiven;
  DWORD parentId;  // SHELL_PROCESS_ID, or 0 for the program itself
  Integrity level;
  bool uiAccess;
  bool inheritHandles;
};
const std::vector<StartedProcess>& StartedProcesses();
// Handles of this module (keys, processes, attribute lists) not yet closed or deleted, and
// memory from GlobalAlloc neither freed nor given to the clipboard.
size_t OpenDesktopHandles();
// Misuse that Windows would punish: an attribute list used before its initialization or after
// its deletion, memory used after the clipboard took it, a dialog left open.
const std::vector<std::string>& DesktopFaults();

// ---- associations and environment --------------------------------------------------------------
// The command of the "open" verb for files of `extension` (".ini"); "" removes it.
void SetAssociation(const std::string& extension, const std::string& command);
// An environment variable of the program ("" value: unset). None is set after Reset.
void SetEnvironment(const std::string& name, const std::string& value);

// ---- registry ---------------------------------------------------------------------------------
// Values under HKEY_CURRENT_USER (the user running the program) or HKEY_LOCAL_MACHINE; paths as
// the program writes them, compared without regard to ASCII case.
void SetRegistryDword(HKEY root, const std::string& path, const std::string& name, DWORD value);
void SetRegistryString(HKEY root, const std::string& path, const std::string& name,
                       const std::string& value);
// False when the value does not exist or is not a DWORD.
bool RegistryDword(HKEY root, const std::string& path, const std::string& name, DWORD* value);

// ---- clipboard --------------------------------------------------------------------------------
// The CF_TEXT on the clipboard, up to its terminating zero ("" when none).
std::string ClipboardText();
bool ClipboardOpen();

// ---- modal dialogs ----------------------------------------------------------------------------
// What happens while the next dialog is open, after its WM_INITDIALOG: `whileOpen` runs (it may
// press buttons); a dialog still open after it is closed with Esc (IDCANCEL), as a user would.
void ScriptDialog(std::function<void(HWND dialog)> whileOpen);
std::string DialogItemText(HWND dialog, int item);
// A click on a push button: WM_COMMAND with its id, to the dialog procedure.
void PressDialogButton(HWND dialog, int item);
struct DialogCall {
  HWND owner;
  INT_PTR result;
};
const std::vector<DialogCall>& DialogCalls();

// ---- display and the driver library ------------------------------------------------------------
// The file that the driver library's module was loaded from ("": not loaded).
void SetDriverLibraryPath(const std::string& path);

}  // namespace hostwin
