// Temporary: filled in with the shell-facing stand-ins.
#include "hostwin/internal.h"
namespace hostwin::detail {
void ResetShell() {}
void ResetFiles() {}
void PollFiles() {}
bool CloseFileHandle(HANDLE) { return false; }
HMENU LoadMenuForClass(HINSTANCE, LPCSTR) { return nullptr; }
}
HMODULE WINAPI GetModuleHandleA(LPCSTR) { return reinterpret_cast<HMODULE>(0x400000); }
