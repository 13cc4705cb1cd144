// A small model of the Win32 subset that Palmdex calls, for the Linux host build.
// Declarations are written from what the program expects of Windows; layouts follow the
// documented field order of each record. The host is 64-bit, so LONG and DWORD are fixed
// at 32 bits explicitly and pointer-sized types follow the host.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define APIENTRY
// A preprocessor test of this name sees the value only after the header has been included; placed
// earlier in a source, the name is undefined and #if takes it as 0.
#define PALMDEX_HOSTWIN 1

// An int rather than bool, because some calls return more than two values: GetMessageA gives -1 on
// error and 0 for WM_QUIT, so a loop that only tests for nonzero would keep running on an error.
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef unsigned int UINT;
typedef int INT;
typedef char CHAR;
// Two bytes per unit, as in Windows UTF-16. The host's wchar_t is four bytes wide, so L"" literals
// and the wcs functions do not work on this type.
typedef char16_t WCHAR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t INT_PTR;
typedef uintptr_t DWORD_PTR;
typedef intptr_t LONG_PTR;
typedef WORD ATOM;
typedef void* LPVOID;
typedef size_t SIZE_T;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef DWORD* LPDWORD;

// These structs are never completed here; each exists so that its pointer is a separate type and
// the compiler refuses, say, an HMENU where an HWND is wanted.
struct HWND__;
struct HINSTANCE__;
struct HICON__;
struct HMENU__;
struct HBRUSH__;
typedef HWND__* HWND;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef HICON__* HICON;
// The same type as HICON, which is why CopyIcon can take a cursor and its result can go straight
// to SetSystemCursor.
typedef HICON HCURSOR;
typedef HMENU__* HMENU;
typedef HBRUSH__* HBRUSH;
// Typed handles convert to this implicitly, but not back: the HANDLE that LoadImageA returns needs
// a cast before it can be used as an HICON or HCURSOR.
typedef void* HANDLE;
typedef HANDLE* PHANDLE;

// A placeholder signature. The result of GetProcAddress must be cast to the function's real type
// before the call, since calling through a mismatched type is undefined.
typedef INT_PTR(WINAPI* FARPROC)();
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
struct HHOOK__;
typedef HHOOK__* HHOOK;
// A negative code has to go to CallNextHookEx unprocessed. For a low-level keyboard hook, a
// nonzero result swallows the key, so the usual path returns what CallNextHookEx returns.
typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);

#define TRUE 1
#define FALSE 0
#define INFINITE 0xFFFFFFFFu
// All bits set, not null. CreateFileA reports failure with this value while CreateEventA,
// CreateThread and CreateWaitableTimerA report it with null, so each result needs the test that
// matches its call.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
// Packs a 16-bit number into a string pointer; the WORD cast drops higher bits. The result must
// never be read as text, so code that accepts either form checks IS_INTRESOURCE first.
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
// True when nothing is set above bit 15. MAKEINTRESOURCEA(32512) gives the address 0x7F00, which
// shifts to 0 and counts as a number. A null pointer also passes, so test for null separately.
#define IS_INTRESOURCE(p) ((((ULONG_PTR)(p)) >> 16) == 0)
#define RT_MENU MAKEINTRESOURCEA(4)

typedef WORD LANGID;
// The low 10 bits hold the primary language and the 6 above them the sublanguage. English with
// SUBLANG_ENGLISH_US is (1 << 10) | 0x09 = 0x0409, and PRIMARYLANGID masks that back to 0x09.
#define MAKELANGID(primary, sub) ((WORD)((((WORD)(sub)) << 10) | (WORD)(primary)))
#define PRIMARYLANGID(language) ((WORD)(language) & 0x3FF)
#define LANG_ENGLISH 0x09
#define LANG_JAPANESE 0x11
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_ENGLISH_US 0x01

struct HRSRC__;
typedef HRSRC__* HRSRC;
typedef void* HGLOBAL;
// The result is unsigned. A signed coordinate packed in an LPARAM needs a further cast to a 16-bit
// signed type: -10 comes out as 65526 otherwise.
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))

// The right and bottom edges are exclusive, so width is right - left with no + 1. Coordinates may
// be negative, as on a monitor placed left of the primary one.
struct RECT {
  LONG left, top, right, bottom;
};
typedef RECT* LPRECT;
struct POINT {
  LONG x, y;
};
typedef POINT* LPPOINT;

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
typedef MSG* LPMSG;

// ---- messages and window constants ------------------------------------------------
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
// Asks whether the session may end; WM_ENDSESSION then reports the outcome, and its wParam is zero
// if the ending was called off. Final clean-up therefore belongs to the second message.
#define WM_QUERYENDSESSION 0x0011
#define WM_ENDSESSION 0x0016
#define WM_CONTEXTMENU 0x007B
#define WM_COMMAND 0x0111
#define WM_TIMER 0x0113
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_NCDESTROY 0x0082
#define WM_USER 0x0400
// Start of the range for an application's private messages. Numbers from WM_USER up to here belong
// to the window class, and standard controls use some of them for their own purposes.
#define WM_APP 0x8000

// Power, session and device events: values as Windows documents them.
#define WM_POWERBROADCAST 0x0218
#define PBT_APMSUSPEND 0x0004
#define PBT_APMRESUMESUSPEND 0x0007
// Sent on every resume, with PBT_APMRESUMESUSPEND following when a user is present, so one wake-up
// can bring both and a handler must tolerate running twice.
#define PBT_APMRESUMEAUTOMATIC 0x0012
#define WM_DEVICECHANGE 0x0219
#define DBT_DEVNODES_CHANGED 0x0007
#define WM_WTSSESSION_CHANGE 0x02B1
// The WTS codes are consecutive numbers, not bits: 0x3 is a remote connect, not 0x1 and 0x2
// together. Compare them with ==.
#define WTS_CONSOLE_CONNECT 0x1
#define WTS_CONSOLE_DISCONNECT 0x2
#define WTS_REMOTE_CONNECT 0x3
#define WTS_REMOTE_DISCONNECT 0x4
#define WTS_SESSION_LOGON 0x5
#define WTS_SESSION_LOGOFF 0x6
#define WTS_SESSION_LOCK 0x7
#define WTS_SESSION_UNLOCK 0x8
#define NOTIFY_FOR_THIS_SESSION 0
// The ENDSESSION values are bits in lParam that can arrive together, so test each with &. With
// none set, the system is shutting down or restarting.
#define ENDSESSION_CLOSEAPP 0x00000001u
#define ENDSESSION_CRITICAL 0x40000000u
#define ENDSESSION_LOGOFF 0x80000000u
#define SPI_SETCURSORS 0x0057

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define QS_ALLINPUT 0x04FF
// Lets queued completion routines and timer callbacks run during MsgWaitForMultipleObjectsEx.
// Without it, a thread that waits only there would never see its directory-change or
// waitable-timer callbacks.
#define MWMO_ALERTABLE 0x0002
#define WAIT_OBJECT_0 0x00000000u
// The wait ended because a callback ran, not because a handle was signalled or time ran out; a
// loop should recompute its remaining time and wait again.
#define WAIT_IO_COMPLETION 0x000000C0u
#define WAIT_FAILED 0xFFFFFFFFu
#define WAIT_TIMEOUT 0x00000102u

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define COLOR_WINDOW 5
#define WS_OVERLAPPEDWINDOW 0x00CF0000L
#define WS_VISIBLE 0x10000000L
// The cast makes this the most negative int, -2147483648, to match the signed position and size
// parameters of CreateWindowExA.
#define CW_USEDEFAULT ((int)0x80000000)

#define MSGFLT_ADD 1
#define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x200
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x800
#define MSGFLT_REMOVE 2
// Two sets of codes overlap here: ADD and REMOVE are 1 and 2, and so are ALLOW and DISALLOW. RESET
// exists only in the second set.
#define MSGFLT_RESET 0
#define MSGFLT_ALLOW 1
#define MSGFLT_DISALLOW 2
// SetTimer raises shorter intervals to this value, so a request for 1 ms fires no faster than
// every 10 ms.
#define USER_TIMER_MINIMUM 0x0000000Au
#define WH_KEYBOARD_LL 13
#define HC_ACTION 0
#define LLKHF_UP 0x00000080u
#define DLL_PROCESS_ATTACH 1
#define USER_TIMER_MAXIMUM 0x7FFFFFFFu

struct KBDLLHOOKSTRUCT {
  DWORD vkCode;
  DWORD scanCode;
  DWORD flags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
};

struct CHANGEFILTERSTRUCT {
  DWORD cbSize;
  DWORD ExtStatus;
};
typedef CHANGEFILTERSTRUCT* PCHANGEFILTERSTRUCT;

// cbSize must hold sizeof(WNDCLASSEXA) before RegisterClassExA is called, and unused members
// should be zeroed, since stray values would be taken as real handles or extra byte counts.
struct WNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
};

// ---- input ------------------------------------------------------------------------
#define INPUT_MOUSE 0
#define INPUT_KEYBOARD 1
#define MOUSEEVENTF_MOVE 0x0001
#define MOUSEEVENTF_LEFTDOWN 0x0002
#define MOUSEEVENTF_LEFTUP 0x0004
#define MOUSEEVENTF_RIGHTDOWN 0x0008
#define MOUSEEVENTF_RIGHTUP 0x0010
#define MOUSEEVENTF_WHEEL 0x0800
#define MOUSEEVENTF_HWHEEL 0x1000
// With this flag dx and dy are positions from 0 to 65535 across the primary screen, not pixels or
// steps. On a 1920-pixel width, x = 960 becomes 960 * 65535 / 1919, about 32784.
#define MOUSEEVENTF_ABSOLUTE 0x8000

struct MOUSEINPUT {
  LONG dx;
  LONG dy;
  // Unsigned, yet wheel movement is signed: one notch towards the user is -120, stored as
  // 0xFFFFFF88.
  DWORD mouseData;
  DWORD dwFlags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
};
struct KEYBDINPUT {
  WORD wVk;
  WORD wScan;
  DWORD dwFlags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
};
// The type member says which union member is live. The union is sized by MOUSEINPUT, the larger
// one, so a keyboard entry takes the same space; SendInput needs sizeof(INPUT) as its size
// argument.
struct INPUT {
  DWORD type;
  union {
    MOUSEINPUT mi;
    KEYBDINPUT ki;
  };
};
typedef INPUT* LPINPUT;

// ---- cursors and icons ------------------------------------------------------------
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
#define IDC_SIZENWSE MAKEINTRESOURCEA(32642)
#define IDC_SIZENESW MAKEINTRESOURCEA(32643)
#define IDC_SIZEWE MAKEINTRESOURCEA(32644)
#define IDC_SIZENS MAKEINTRESOURCEA(32645)
#define IDC_HAND MAKEINTRESOURCEA(32649)
// The OCR numbers equal the IDC ones, but as plain integers: SetSystemCursor takes a DWORD id,
// while LoadCursorA takes the MAKEINTRESOURCEA form.
#define OCR_NORMAL 32512
#define OCR_IBEAM 32513
#define OCR_CROSS 32515
#define OCR_SIZENWSE 32642
#define OCR_SIZENESW 32643
#define OCR_SIZEWE 32644
#define OCR_SIZENS 32645
#define OCR_HAND 32649
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTSIZE 0x00000040
// A shared image belongs to the system and must not be passed to DestroyCursor or DestroyIcon.
// Copy it first if the receiver will destroy it.
#define LR_SHARED 0x00008000

// ---- menus ------------------------------------------------------------------------
#define MF_BYCOMMAND 0x0000
#define MF_CHECKED 0x0008
#define MF_POPUP 0x0010
#define MF_SEPARATOR 0x0800
#define MF_END 0x0080
#define MFS_CHECKED 0x0008
#define MIIM_STATE 0x0001
#define MIIM_ID 0x0002
#define MIIM_SUBMENU 0x0004
#define MIIM_FTYPE 0x0100
#define MIIM_STRING 0x0040
#define MFT_SEPARATOR 0x0800
// Zero, like TPM_LEFTBUTTON, so these are defaults that cannot be detected with &; only
// TPM_BOTTOMALIGN changes the combined value.
#define TPM_LEFTALIGN 0x0000
#define TPM_LEFTBUTTON 0x0000
#define TPM_BOTTOMALIGN 0x0020

struct MENUITEMINFOA {
  UINT cbSize;
  // Selects which members are read or filled in; the rest are ignored. Changing a check mark needs
  // MIIM_STATE here, with cbSize set as well.
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  void* hbmpChecked;
  void* hbmpUnchecked;
  ULONG_PTR dwItemData;
  LPSTR dwTypeData;
  // When text is fetched, this carries the buffer size in and the text length out, without the
  // terminator. A first query with a null dwTypeData gives the length, and the second needs room
  // for one more character.
  UINT cch;
  void* hbmpItem;
};

// ---- notification area ------------------------------------------------------------
#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIM_SETVERSION 0x00000004
#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004
#define NIF_INFO 0x00000010
#define NIF_GUID 0x00000020
#define NIIF_INFO 0x00000001
#define NIIF_WARNING 0x00000002
#define NOTIFYICON_VERSION 3
#define NIN_KEYSELECT (WM_USER + 1)

struct NOTIFYICONDATAA {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  CHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  CHAR szInfo[256];
  // One slot with two uses: NIM_SETVERSION reads it as uVersion, and a balloon request reads it as
  // uTimeout.
  union {
    UINT uTimeout;
    UINT uVersion;
  };
  CHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  GUID guidItem;
  HICON hBalloonIcon;
};
// The size of the record without hBalloonIcon, for cbSize. On a 64-bit host guidItem starts at 504
// and takes 16 bytes, giving 520 where sizeof the whole record is 528.
#define NOTIFYICONDATAA_V3_SIZE (offsetof(NOTIFYICONDATAA, guidItem) + sizeof(GUID))

// ---- errors -------------------------------------------------------------------------
#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_SHARING_VIOLATION 32
#define ERROR_BAD_NETPATH 53
#define ERROR_NETNAME_DELETED 64
#define ERROR_FILE_EXISTS 80
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_ALREADY_EXISTS 183
#define ERROR_INVALID_NAME 123
#define ERROR_MOD_NOT_FOUND 126
#define ERROR_OPERATION_ABORTED 995
// Too many changes came at once to be listed. The individual names are lost, so the watcher has to
// scan the directory again.
#define ERROR_NOTIFY_ENUM_DIR 1022
#define ERROR_TIMEOUT 1460

// ---- files and directory changes --------------------------------------------------
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_LIST_DIRECTORY 0x0001
#define DELETE 0x00010000u
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_BEGIN 0
#define FILE_END 2
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
// Needed to open a directory with CreateFileA; without it the open fails and there is no handle to
// give ReadDirectoryChangesW.
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000
#define FILE_FLAG_OVERLAPPED 0x40000000
#define FILE_NOTIFY_CHANGE_FILE_NAME 0x00000001
#define FILE_NOTIFY_CHANGE_LAST_WRITE 0x00000010
#define FILE_NOTIFY_CHANGE_LAST_ACCESS 0x00000020
// Consecutive codes, not flags: MODIFIED is 3, which equals ADDED | REMOVED. A rename within the
// watched folder is reported as an old-name record followed by a new-name record.
#define FILE_ACTION_ADDED 0x00000001
#define FILE_ACTION_REMOVED 0x00000002
#define FILE_ACTION_MODIFIED 0x00000003
#define FILE_ACTION_RENAMED_OLD_NAME 0x00000004
#define FILE_ACTION_RENAMED_NEW_NAME 0x00000005

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// Must be zeroed before use and stay at the same address until its operation completes, because
// the system writes to it meanwhile. A local that goes out of scope earlier would corrupt the
// stack.
struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};
typedef OVERLAPPED* LPOVERLAPPED;
typedef void(CALLBACK* LPOVERLAPPED_COMPLETION_ROUTINE)(DWORD, DWORD, LPOVERLAPPED);

// Both views share eight bytes. For SetWaitableTimer a negative QuadPart means a delay in 100 ns
// units: one second is -10000000, seen through u as HighPart -1 and LowPart 0xFF676980.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  int64_t QuadPart;
};
typedef void(CALLBACK* PTIMERAPCROUTINE)(LPVOID argument, DWORD timerLow, DWORD timerHigh);

struct FILE_NOTIFY_INFORMATION {
  // Bytes from the start of this record to the next, and 0 in the last one. Advance a byte pointer
  // by it; sizeof the struct is no guide, as names vary in length.
  DWORD NextEntryOffset;
  DWORD Action;
  // In bytes, not characters, and the name has no terminator: "a.txt" gives 10, so divide by
  // sizeof(WCHAR) for 5 units and copy exactly that many.
  DWORD FileNameLength;
  WCHAR FileName[1];
};

// ---- processes and tokens -----------------------------------------------------------
#define MAX_PATH 260
#define TOKEN_ALL_ACCESS 0xF01FFu
#define MAXIMUM_ALLOWED 0x02000000u
enum SECURITY_IMPERSONATION_LEVEL {
  SecurityAnonymous,
  SecurityIdentification,
  SecurityImpersonation,
  SecurityDelegation
};
enum TOKEN_TYPE { TokenPrimary = 1, TokenImpersonation };

struct STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput, hStdOutput, hStdError;
};
// A successful launch returns two open handles, and the caller must close both even if it never
// uses them.
struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};

// ---- functions ----------------------------------------------------------------------
// kernel32
DWORD WINAPI GetTickCount();
// Read it straight after the failing call, before clean-up such as CloseHandle, which may replace
// the value.
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD error);
void WINAPI Sleep(DWORD ms);
HMODULE WINAPI GetModuleHandleA(LPCSTR name);
HMODULE WINAPI LoadLibraryA(LPCSTR name);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
BOOL WINAPI SetDllDirectoryA(LPCSTR folder);
void WINAPI OutputDebugStringA(LPCSTR text);
BOOL WINAPI FreeLibrary(HMODULE module);
HANDLE WINAPI GetCurrentProcess();
// A name that does not fit is cut and the return value equals size, so treat a result of size as
// failure, not as a length.
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR name, DWORD size);
DWORD WINAPI GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart);
DWORD WINAPI GetLongPathNameA(LPCSTR shortPath, LPSTR longPath, DWORD size);
UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size);
UINT WINAPI GetSystemWindowsDirectoryA(LPSTR buffer, UINT size);
// Path scans need this: in a double-byte code page such as 932 a trail byte can be 0x5C, the
// backslash, so a scan must step over both bytes of a pair.
BOOL WINAPI IsDBCSLeadByte(BYTE c);
LANGID WINAPI GetUserDefaultUILanguage();
UINT WINAPI GetACP();
HRSRC WINAPI FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language);
HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource);
LPVOID WINAPI LockResource(HGLOBAL data);
BOOL WINAPI CloseHandle(HANDLE handle);
// Global atoms are counted and outlive the process, so each successful add needs its own
// GlobalDeleteAtom. Zero means failure.
ATOM WINAPI GlobalAddAtomA(LPCSTR name);
ATOM WINAPI GlobalFindAtomA(LPCSTR name);
ATOM WINAPI GlobalDeleteAtom(ATOM atom);
UINT WINAPI GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT def, LPCSTR file);
DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out,
                                      DWORD size, LPCSTR file);
// A null value deletes the key and a null key deletes the whole section, so an unchecked null
// pointer here removes settings.
BOOL WINAPI WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);
HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                          DWORD disposition, DWORD flags, HANDLE templ);
// With a completion routine the call only starts the watch. The buffer must be DWORD-aligned and,
// like the OVERLAPPED, stay alive until the routine runs, which happens on this thread during an
// alertable wait. Each call reports once, so the watch must be issued again.
BOOL WINAPI ReadDirectoryChangesW(HANDLE dir, LPVOID buffer, DWORD length, BOOL subtree,
                                  DWORD filter, LPDWORD returned, LPOVERLAPPED overlapped,
                                  LPOVERLAPPED_COMPLETION_ROUTINE routine);
// Cancels only what the calling thread started, and does not finish it at once: the routine still
// arrives with ERROR_OPERATION_ABORTED, and the buffer may be freed only after that.
BOOL WINAPI CancelIo(HANDLE handle);
BOOL WINAPI WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written,
                      LPOVERLAPPED overlapped);
BOOL WINAPI ReadFile(HANDLE file, LPVOID data, DWORD size, LPDWORD read, LPOVERLAPPED overlapped);
DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
BOOL WINAPI FlushFileBuffers(HANDLE file);
BOOL WINAPI DeleteFileA(LPCSTR name);
BOOL WINAPI MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
BOOL WINAPI ReplaceFileA(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD flags,
                         LPVOID exclude, LPVOID reserved);
// Fills out with "key=value" strings, each ending in a zero, and an extra zero after the last. A
// return value of size - 2 means the list was cut short.
DWORD WINAPI GetPrivateProfileSectionA(LPCSTR section, LPSTR out, DWORD size, LPCSTR file);
HANDLE WINAPI CreateWaitableTimerA(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, LPCSTR name);
BOOL WINAPI SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* due, LONG period,
                             PTIMERAPCROUTINE routine, LPVOID argument, BOOL resume);
BOOL WINAPI CancelWaitableTimer(HANDLE timer);
BOOL WINAPI GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
void WINAPI OutputDebugStringA(LPCSTR text);
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID argument);
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                           LPVOID argument, DWORD flags, LPDWORD id);
HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState,
                           LPCSTR name);
BOOL WINAPI SetEvent(HANDLE event);
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD ms);
DWORD WINAPI WaitForSingleObjectEx(HANDLE handle, DWORD ms, BOOL alertable);
// Opaque to the program, as Windows' own is.
struct CRITICAL_SECTION {
  int owner;
  int depth;
};
void WINAPI InitializeCriticalSection(CRITICAL_SECTION* section);
// The owning thread may enter again without blocking, but must leave as many times as it entered
// before another thread can get in.
void WINAPI EnterCriticalSection(CRITICAL_SECTION* section);
void WINAPI LeaveCriticalSection(CRITICAL_SECTION* section);
void WINAPI DeleteCriticalSection(CRITICAL_SECTION* section);

// user32
int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);
HWND WINAPI FindWindowA(LPCSTR className, LPCSTR title);
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc);
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x,
                            int y, int w, int h, HWND parent, HMENU menu, HINSTANCE instance,
                            LPVOID param);
BOOL WINAPI DestroyWindow(HWND window);
BOOL WINAPI IsWindow(HWND window);
BOOL WINAPI IsWindowVisible(HWND window);
LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void WINAPI PostQuitMessage(int exitCode);
BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT first, UINT last, UINT remove);
BOOL WINAPI GetMessageA(LPMSG msg, HWND window, UINT first, UINT last);
BOOL WINAPI TranslateMessage(const MSG* msg);
LRESULT WINAPI DispatchMessageA(const MSG* msg);
DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD ms,
                                         DWORD wakeMask, DWORD flags);
UINT WINAPI RegisterWindowMessageA(LPCSTR name);
UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT ms, TIMERPROC timerProc);
BOOL WINAPI KillTimer(HWND window, UINT_PTR id);
// A low-level keyboard hook is called through the message loop of the thread that installed it. If
// that thread stops pumping messages, keyboard input stalls for the whole desktop.
HHOOK WINAPI SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
BOOL WINAPI UnhookWindowsHookEx(HHOOK hook);
LRESULT WINAPI CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
HWND WINAPI GetDesktopWindow();
BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
UINT WINAPI SendInput(UINT count, LPINPUT inputs, int size);
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);
HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name);
HANDLE WINAPI LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);
HICON WINAPI CopyIcon(HICON icon);
BOOL WINAPI DestroyCursor(HCURSOR cursor);
// Takes over the cursor and destroys it, so pass a fresh copy from CopyIcon each time and never
// use that handle again.
BOOL WINAPI SetSystemCursor(HCURSOR cursor, DWORD id);
HMENU WINAPI LoadMenuIndirectA(const void* menuTemplate);
HMENU WINAPI GetMenu(HWND window);
HMENU WINAPI GetSubMenu(HMENU menu, int position);
BOOL WINAPI GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOA* info);
BOOL WINAPI SetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info);
BOOL WINAPI TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND window,
                           const RECT* rect);
BOOL WINAPI GetCursorPos(LPPOINT point);
// Call this on the owner window before TrackPopupMenu for a notification icon; otherwise the menu
// may stay open when the user clicks elsewhere.
BOOL WINAPI SetForegroundWindow(HWND window);
BOOL WINAPI SystemParametersInfoA(UINT action, UINT param, LPVOID data, UINT flags);

// shell32
BOOL WINAPI Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data);

// advapi32
BOOL WINAPI OpenProcessToken(HANDLE process, DWORD access, PHANDLE token);
BOOL WINAPI DuplicateTokenEx(HANDLE token, DWORD access, LPSECURITY_ATTRIBUTES sa,
                             SECURITY_IMPERSONATION_LEVEL level, TOKEN_TYPE type,
                             PHANDLE newToken);
BOOL WINAPI CreateProcessAsUserA(HANDLE token, LPCSTR application, LPSTR commandLine,
                                 LPSECURITY_ATTRIBUTES processAttributes,
                                 LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit,
                                 DWORD flags, LPVOID environment, LPCSTR directory,
                                 STARTUPINFOA* startup, PROCESS_INFORMATION* info);

// ---- monitors and DPI ----------------------------------------------------------------
struct HMONITOR__;
typedef HMONITOR__* HMONITOR;
struct HDC__;
typedef HDC__* HDC;
#define WM_DISPLAYCHANGE 0x007E
#define WM_DPICHANGED 0x02E0
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002
#define MONITORINFOF_PRIMARY 0x00000001
#define CCHDEVICENAME 32

struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};
typedef MONITORINFO* LPMONITORINFO;
// The same leading fields and the device name, as the extended record lays them out.
struct MONITORINFOEXA {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
  CHAR szDevice[CCHDEVICENAME];
};
// Return TRUE to go on to the next monitor; FALSE ends the enumeration early.
typedef BOOL(CALLBACK* MONITORENUMPROC)(HMONITOR monitor, HDC dc, LPRECT rect, LPARAM data);

BOOL WINAPI EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM data);
BOOL WINAPI GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info);
HMONITOR WINAPI MonitorFromPoint(POINT point, DWORD flags);
// Each context obtained here must go back through ReleaseDC with the same window, not be deleted.
HDC WINAPI GetDC(HWND window);
int WINAPI ReleaseDC(HWND window, HDC dc);
int WINAPI GetDeviceCaps(HDC dc, int index);
int WINAPI GetSystemMetrics(int index);
BOOL WINAPI DestroyIcon(HICON icon);

// ---- the user's registry (the pointer size) -------------------------------------------
struct HKEY__;
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;
// The LONG cast makes the value negative, so widening sign-extends it to 0xFFFFFFFF80000001 on a
// 64-bit host, the form Windows uses for predefined keys.
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define KEY_QUERY_VALUE 0x0001
#define REG_DWORD 4
// The registry calls return the error code itself, with ERROR_SUCCESS being 0, so success tests
// are the reverse of those for BOOL functions.
LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, DWORD access, PHKEY result);
// size is the buffer's capacity going in and the bytes stored coming out, so reset it before each
// call. A stored string may lack its terminator, so leave room to add one.
LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, BYTE* data,
                             LPDWORD size);
LONG WINAPI RegCloseKey(HKEY key);
// ---- the desktop's shell, per-user registry, clipboard, dialogs (hostwin/desktop.cpp) ----------
typedef DWORD REGSAM;
typedef LONG HRESULT;
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#define KEY_SET_VALUE 0x0002
#define KEY_READ 0x00020019
#define KEY_WRITE 0x00020006
#define REG_SZ 1
#define REG_OPTION_NON_VOLATILE 0
#define S_OK 0
#define ERROR_MORE_DATA 234

LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                            REGSAM access, LPSECURITY_ATTRIBUTES sa, PHKEY result,
                            LPDWORD disposition);
// For REG_SZ, size counts the terminator: "abc" needs 4.
LONG WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                           DWORD size);

typedef ULONG_PTR SIZE_T;
typedef SIZE_T* PSIZE_T;
#define PROCESS_CREATE_PROCESS 0x0080
#define EXTENDED_STARTUPINFO_PRESENT 0x00080000
#define PROC_THREAD_ATTRIBUTE_PARENT_PROCESS 0x00020000
struct PROC_THREAD_ATTRIBUTE_LIST_;
typedef PROC_THREAD_ATTRIBUTE_LIST_* LPPROC_THREAD_ATTRIBUTE_LIST;
// StartupInfo comes first so that its address can be passed as a STARTUPINFOA pointer. Its cb must
// be the size of this larger struct, and the flags must include EXTENDED_STARTUPINFO_PRESENT.
struct STARTUPINFOEXA {
  STARTUPINFOA StartupInfo;
  LPPROC_THREAD_ATTRIBUTE_LIST lpAttributeList;
};
// Called twice: with a null list it fails but stores the bytes needed in size, then with a block
// of that size it sets the list up.
BOOL WINAPI InitializeProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD count,
                                              DWORD flags, PSIZE_T size);
// Keeps the value pointer instead of copying what it points to, so the parent handle variable must
// live until DeleteProcThreadAttributeList.
BOOL WINAPI UpdateProcThreadAttribute(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD flags,
                                      DWORD_PTR attribute, LPVOID value, SIZE_T size,
                                      LPVOID previous, PSIZE_T returnSize);
void WINAPI DeleteProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list);
BOOL WINAPI CreateProcessA(LPCSTR application, LPSTR commandLine,
                           LPSECURITY_ATTRIBUTES processAttributes,
                           LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags,
                           LPVOID environment, LPCSTR directory, STARTUPINFOA* startup,
                           PROCESS_INFORMATION* info);
HWND WINAPI GetShellWindow();
DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD processId);
HANDLE WINAPI OpenProcess(DWORD access, BOOL inherit, DWORD processId);
DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD size);
DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
BOOL WINAPI CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES sa);

typedef DWORD ASSOCF;
enum ASSOCSTR { ASSOCSTR_COMMAND = 1, ASSOCSTR_EXECUTABLE = 2 };
#define ASSOCF_NONE 0
// Returns an HRESULT, where S_OK is 0, so a plain truth test would read success as failure.
// outSize holds the buffer's capacity going in.
HRESULT WINAPI AssocQueryStringA(ASSOCF flags, ASSOCSTR what, LPCSTR association, LPCSTR extra,
                                 LPSTR out, DWORD* outSize);

#define CF_TEXT 1
#define GMEM_MOVEABLE 0x0002
BOOL WINAPI OpenClipboard(HWND owner);
BOOL WINAPI EmptyClipboard();
// On success the system owns the memory, and the caller must neither free nor write to it. On
// failure the caller still owns it and has to call GlobalFree. The block should come from
// GlobalAlloc with GMEM_MOVEABLE and be unlocked first.
HANDLE WINAPI SetClipboardData(UINT format, HANDLE data);
BOOL WINAPI CloseClipboard();
HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID WINAPI GlobalLock(HGLOBAL memory);
BOOL WINAPI GlobalUnlock(HGLOBAL memory);
HGLOBAL WINAPI GlobalFree(HGLOBAL memory);

struct DLGTEMPLATE;
typedef const DLGTEMPLATE* LPCDLGTEMPLATEA;
// Unlike a window procedure, it returns FALSE for messages it does not handle and does not call
// DefWindowProcA.
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
#define WM_INITDIALOG 0x0110
#define IDOK 1
#define IDCANCEL 2
#define RT_DIALOG MAKEINTRESOURCEA(5)
// Blocks until the dialog procedure calls EndDialog, then returns the result given there. param
// reaches the procedure as the lParam of WM_INITDIALOG.
INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialogTemplate,
                                       HWND owner, DLGPROC proc, LPARAM param);
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
BOOL WINAPI SetDlgItemTextA(HWND dialog, int item, LPCSTR text);

#define SM_CMONITORS 80
struct SYSTEMTIME {
  // wMonth runs from 1 to 12 and wDayOfWeek from 0 for Sunday, unlike struct tm, whose months
  // start at 0.
  WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};
void WINAPI GetLocalTime(SYSTEMTIME* time);
