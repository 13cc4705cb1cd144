// The cases print judgements ("at most one a 10 ms") rather than raw times: under Wine the
// clock is real and a loaded machine is late, so only what no lateness can blur is compared.
#include "model_cases.h"

#include <algorithm>

namespace modelcheck {

namespace {

// Shared by NewWindow, which registers it, and by the cases that call CreateWindowExA themselves;
// those call NewWindow first so that the class exists.
const char kClass[] = "ModelcheckRecorder";

// The tick is taken when the window procedure runs, so for a timer it says when the message was
// dispatched, not when the timer expired.
struct Seen {
  UINT message;
  DWORD tick;
};
// One record for every window of the class, with no note of which window got a message. A case
// clears it just before the part it wants to measure.
std::vector<Seen> seen;
bool refuseCreation = false;

// Records before it decides anything, so a refused WM_CREATE is in the record too. Returning -1
// from WM_CREATE makes Windows destroy the window and CreateWindowExA return null.
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  seen.push_back({message, GetTickCount()});
  if (message == WM_CREATE && refuseCreation) return -1;
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND NewWindow() {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = RecordingProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kClass;
  RegisterClassExA(&wc);  // fails harmlessly where an earlier case registered it
  HWND const window =
      CreateWindowExA(0, kClass, "", 0, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
  // Creation sends its messages straight to RecordingProc before CreateWindowExA returns, so
  // clearing here leaves the caller an empty record.
  seen.clear();
  return window;
}

size_t Count(UINT message) {
  return static_cast<size_t>(
      std::count_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.message == message; }));
}

const char* YesNo(bool yes) { return yes ? "yes" : "no"; }

// The lifetime messages the program handles; Windows sends others around them (sizes,
// activation), which are nobody's rule here.
std::string Lifetime() {
  std::string out;
  for (const Seen& s : seen) {
    const char* name = s.message == WM_CREATE      ? "WM_CREATE"
                       : s.message == WM_DESTROY   ? "WM_DESTROY"
                       : s.message == WM_NCDESTROY ? "WM_NCDESTROY"
                                                   : nullptr;
    // Other messages leave name null and are skipped. The space goes before every name but the
    // first, giving for example "WM_DESTROY WM_NCDESTROY".
    if (name) out += out.empty() ? name : std::string(" ") + name;
  }
  return out;
}

// Takes the WM_TIMER messages waiting now, without waiting for more.
size_t TakeWaitingTimers() {
  size_t taken = 0;
  MSG msg;
  // The filter lets through WM_TIMER alone, for any window of this thread, and PeekMessageA
  // returns at once when none is due.
  while (PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
    DispatchMessageA(&msg);
    ++taken;
  }
  return taken;
}

// Asks for a 1 ms period, which taken literally could give up to 200 messages in 200 ms. With the
// period raised to 10 ms there is room for 200 / 10 = 20, hence the bound below.
Lines TimerMinimum() {
  HWND const window = NewWindow();
  SetTimer(window, 1, 1, nullptr);
  rig::PumpFor(200);
  KillTimer(window, 1);
  size_t const n = Count(WM_TIMER);
  DestroyWindow(window);
  return {std::string("some arrived: ") + YesNo(n > 0),
          std::string("at most one a 10 ms: ") + YesNo(n <= 20)};
}

Lines TimerLateExpiries() {
  HWND const window = NewWindow();
  SetTimer(window, 1, 100, nullptr);
  // With a 100 ms period the expiries fall at 100, 200 and 300 ms; the fourth is due at 400 ms, so
  // 350 leaves 50 ms on either side.
  Sleep(350);  // the thread reads its queue late, three expiries missed
  size_t const waiting = TakeWaitingTimers();
  KillTimer(window, 1);
  DestroyWindow(window);
  return {"messages waiting after three expiries: " + std::to_string(waiting)};
}

// The timer expires at 400 ms and is read at about 600. If the period runs from the expiry, the
// next message is due at 800, 200 ms after the reading; if it runs from the reading, at 1000, 400
// ms after. The 300 ms limit below lies midway between the two.
Lines TimerPeriodFromExpiry() {
  HWND const window = NewWindow();
  SetTimer(window, 1, 400, nullptr);
  Sleep(600);  // read 200 ms after the expiry
  TakeWaitingTimers();
  DWORD const read = GetTickCount();
  // Drops the message just taken; otherwise the condition below would hold at once and the pump
  // would end without waiting for the next one.
  seen.clear();
  rig::PumpFor(2000, [] { return Count(WM_TIMER) > 0; });
  KillTimer(window, 1);
  std::string next = "none";
  // The pump ends at the first WM_TIMER, so the last entry is the one to time. The unsigned
  // subtraction stays right even when the tick count wraps round to zero between the two readings.
  if (!seen.empty()) next = seen.back().tick - read < 300 ? "the expiry" : "the reading";
  DestroyWindow(window);
  return {"next message one period after: " + next};
}

struct TimerCall {
  HWND window;
  UINT_PTR id;
};
std::vector<TimerCall> timerCalls;
// DispatchMessage calls this in place of the window procedure when a timer was set with a
// procedure, so such a timer leaves nothing in seen. For a thread timer the window is null.
void CALLBACK RecordingTimerProc(HWND window, UINT, UINT_PTR id, DWORD) {
  timerCalls.push_back({window, id});
}

Lines TimerProcedure() {
  HWND const window = NewWindow();
  timerCalls.clear();
  Lines out;
  out.push_back("window timer keeps its id: " +
                std::string(YesNo(SetTimer(window, 7, 50, RecordingTimerProc) == 7)));
  // Without a window Windows ignores the 7 and picks an id of its own, so the returned value is
  // kept and used from here on to name the timer.
  UINT_PTR const thread = SetTimer(nullptr, 7, 30, RecordingTimerProc);
  out.push_back("thread timer made: " + std::string(YesNo(thread != 0)));
  // The two calls expected are the thread timer's at 30 ms and the window timer's at 50 ms, ahead
  // of the thread timer's second at 60 ms. The 2000 ms is only a ceiling.
  rig::PumpFor(2000, [] { return timerCalls.size() >= 2; });
  bool threadCalled = false, windowCalled = false;
  for (const TimerCall& c : timerCalls) {
    threadCalled |= c.window == nullptr && c.id == thread;
    windowCalled |= c.window == window && c.id == 7;
  }
  out.push_back("procedure called for the thread timer: " + std::string(YesNo(threadCalled)));
  out.push_back("procedure called for the window timer: " + std::string(YesNo(windowCalled)));
  out.push_back("WM_TIMER to the window procedure: " + std::to_string(Count(WM_TIMER)));
  // Passing an existing thread timer's id replaces that timer, now with a 100 ms period, and
  // returns the same id, so one KillTimer below is enough.
  out.push_back("the thread timer's id again names it: " +
                std::string(YesNo(SetTimer(nullptr, thread, 100, RecordingTimerProc) == thread)));
  // The three kills are statements of their own because their order matters: the second kill of
  // timer 7 must come after the first to show 0.
  BOOL const threadKilled = KillTimer(nullptr, thread);
  BOOL const windowKilled = KillTimer(window, 7);
  BOOL const killedAgain = KillTimer(window, 7);
  out.push_back("KillTimer: " + std::to_string(threadKilled) + " " + std::to_string(windowKilled) +
                ", again: " + std::to_string(killedAgain));
  // Forgets the calls made so far, then pumps for 250 ms, longer than both periods (100 and 50
  // ms), so a timer that outlived its kill would show up.
  timerCalls.clear();
  rig::PumpFor(250);
  out.push_back("calls after the kill: " + std::to_string(timerCalls.size()));
  DestroyWindow(window);
  return out;
}

Lines WindowLifetime() {
  seen.clear();
  HWND const window = NewWindow();
  // NewWindow cleared what creation sent; create a second one to see it.
  HWND const second = CreateWindowExA(0, kClass, "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                      GetModuleHandleA(nullptr), nullptr);
  std::string const created = Lifetime();
  seen.clear();
  BOOL const destroyed = DestroyWindow(second);
  // Elements in braces are evaluated from left to right, so the sent messages and IsWindow are
  // read before the last element tries to destroy the window a second time.
  Lines out{"created: " + created,
            "DestroyWindow: " + std::to_string(destroyed) + ", sent: " + Lifetime(),
            std::string("a window after it: ") + YesNo(IsWindow(second)),
            "destroyed again: " + std::to_string(DestroyWindow(second))};
  DestroyWindow(window);
  return out;
}

Lines WindowRefusedByCreate() {
  // Made while creation is still allowed: it registers the class and leaves the record empty for
  // the refused window.
  HWND const window = NewWindow();
  refuseCreation = true;
  HWND const refused = CreateWindowExA(0, kClass, "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                       GetModuleHandleA(nullptr), nullptr);
  // Put back straight after the one creation it is meant for, as every later window of the class
  // would be refused too.
  refuseCreation = false;
  // Which messages come between the refused WM_CREATE and WM_NCDESTROY is left open: the
  // stand-in sends WM_DESTROY, Wine does not, and no Windows documentation settles it.
  Lines out{std::string("CreateWindowExA returns a window: ") + YesNo(refused != nullptr),
            std::string("WM_NCDESTROY last: ") +
                YesNo(!seen.empty() && seen.back().message == WM_NCDESTROY)};
  // Comes after the lines are built, because destroying this window adds its own WM_NCDESTROY to
  // the record.
  DestroyWindow(window);
  return out;
}

Lines CursorShared() {
  HCURSOR const arrow = LoadCursorA(nullptr, IDC_ARROW);
  Lines out{std::string("the same handle each load: ") +
                YesNo(arrow != nullptr && LoadCursorA(nullptr, IDC_ARROW) == arrow),
            "DestroyCursor: " + std::to_string(DestroyCursor(arrow))};
  // Copying serves as the test of the handle: CopyIcon returns null for a cursor that no longer
  // exists. The copy is not shared, so it is destroyed below.
  HCURSOR const copy = CopyIcon(arrow);
  out.push_back(std::string("usable after it: ") + YesNo(copy != nullptr));
  if (copy) DestroyCursor(copy);
  return out;
}

// Unlike the shared arrow, a copy really goes away: the first DestroyCursor gives 1 and the
// second, on the same handle, gives 0.
Lines CursorCopy() {
  HCURSOR const copy = CopyIcon(LoadCursorA(nullptr, IDC_ARROW));
  Lines out{std::string("a handle of its own: ") +
            YesNo(copy != nullptr && copy != LoadCursorA(nullptr, IDC_ARROW))};
  out.push_back("DestroyCursor: " + std::to_string(DestroyCursor(copy)));
  out.push_back("DestroyCursor again: " + std::to_string(DestroyCursor(copy)));
  return out;
}

Lines CursorTakenBySystem() {
  // A copy is handed over because SetSystemCursor takes ownership of its handle, and the shared
  // arrow is not the program's to give.
  HCURSOR const copy = CopyIcon(LoadCursorA(nullptr, IDC_ARROW));
  Lines out{"SetSystemCursor: " + std::to_string(SetSystemCursor(copy, OCR_NORMAL))};
  // The system destroys the handle it replaces, and owns this one from now on.
  out.push_back("DestroyCursor of the handle given: " + std::to_string(DestroyCursor(copy)));
  // The replaced arrow is a system-wide setting that would outlast this case.
  rig::RestoreSystemCursors();
  return out;
}

// A message at or above WM_USER from a process of a lower integrity level is refused unless
// the program opened it, for the process or for the window; below WM_USER it passes.
enum class Opened { No, ForProcess, ForWindow };
typedef BOOL(WINAPI* FilterProc)(UINT, DWORD);
typedef BOOL(WINAPI* FilterExProc)(HWND, UINT, DWORD, PCHANGEFILTERSTRUCT);

// Tries one message both ways, posted and sent, from a process at the sender's level. The "opened"
// line appears only when a filter was asked to let the message in, which is why the expected lines
// for those cases go through Opening.
Lines Filtered(rig::Integrity program, rig::Integrity sender, UINT message, Opened opened) {
  HWND const window = NewWindow();
  HMODULE const user32 = LoadLibraryA("user32.dll");
  FilterProc const filter = reinterpret_cast<FilterProc>(
      reinterpret_cast<void*>(GetProcAddress(user32, "ChangeWindowMessageFilter")));
  FilterExProc const filterEx = reinterpret_cast<FilterExProc>(
      reinterpret_cast<void*>(GetProcAddress(user32, "ChangeWindowMessageFilterEx")));
  Lines out;
  if (!filter || !filterEx) {
    FreeLibrary(user32);
    DestroyWindow(window);
    return {"ChangeWindowMessageFilter(Ex) missing"};
  }
  if (opened == Opened::ForProcess)
    out.push_back("opened: " + std::to_string(filter(message, MSGFLT_ADD)));
  if (opened == Opened::ForWindow)
    out.push_back("opened: " + std::to_string(filterEx(window, message, MSGFLT_ALLOW, nullptr)));
  rig::AsSender(program, sender, [&] {
    // A successful post does not set the error, so without this an older value could appear beside
    // a 1.
    SetLastError(0);
    BOOL const posted = PostMessageA(window, message, 0, 0);
    out.push_back("PostMessageA: " + std::to_string(posted) + ", error " +
                  std::to_string(GetLastError()));
    // Its result is not compared; whether it arrived shows in the received count, since a sent
    // message goes straight to RecordingProc.
    SendMessageA(window, message, 0, 0);
  });
  // Dispatches the posted message, which waits in the queue until now.
  rig::PumpFor(0);
  out.push_back("received: " + std::to_string(Count(message)));
  // The process-wide filter would otherwise stay open for the cases that follow and let through
  // messages they expect to be refused.
  if (opened == Opened::ForProcess) filter(message, MSGFLT_REMOVE);
  if (opened == Opened::ForWindow) filterEx(window, message, MSGFLT_RESET, nullptr);
  FreeLibrary(user32);
  DestroyWindow(window);
  return out;
}

// A watch of the current folder as the program arms it; each case's files are its own and
// are deleted again.
struct Watch {
  HANDLE dir = INVALID_HANDLE_VALUE;
  bool stopping = false;
  // ReadDirectoryChangesW wants a DWORD-aligned buffer. The buffer and the request below must stay
  // in place until the request completes, so they live in a global and not on a case's stack.
  alignas(4) BYTE buffer[1024];
  OVERLAPPED request{};
};
Watch watch;
std::vector<DWORD> completions;  // the error of each completed request
Lines records;                   // of every completion, in order

// Declared ahead because Arm names the routine and the routine calls Arm.
void CALLBACK WatchRoutine(DWORD error, DWORD bytes, LPOVERLAPPED);

// Starts one request for this folder without its subfolders. Buffer and request are reused, so it
// may be called only when no earlier request is pending: at the start, or from the completion of
// the previous one. The routine runs only while the thread waits alertably.
bool Arm() {
  watch.request = OVERLAPPED{};
  return ReadDirectoryChangesW(watch.dir, watch.buffer, sizeof watch.buffer, FALSE,
                               FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME,
                               nullptr, &watch.request, WatchRoutine) != FALSE;
}

// As the program does: takes the records and arms again at once. How changes are split
// among completions is not compared, only which records arrive.
void CALLBACK WatchRoutine(DWORD error, DWORD bytes, LPOVERLAPPED) {
  // Noted before the early return, so that StopWatch also sees the completion of the request it
  // ended.
  completions.push_back(error);
  if (error != 0 || watch.stopping) return;
  size_t offset = 0;
  // Goes on only while a whole fixed-size record fits in the bytes delivered; with 0 bytes nothing
  // is read and the watch is simply armed again.
  while (offset + sizeof(FILE_NOTIFY_INFORMATION) <= bytes) {
    auto const* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(watch.buffer + offset);
    std::string name;
    // The length is in bytes and the name has no terminator: "Watched.ini" is 22 bytes, so 22 / 2
    // = 11 characters. Keeping the low byte of each is enough for the plain ASCII names used here.
    for (DWORD i = 0; i < info->FileNameLength / sizeof(WCHAR); ++i)
      name += static_cast<char>(info->FileName[i]);
    records.push_back("action " + std::to_string(info->Action) + " " + name);
    if (info->NextEntryOffset == 0) break;
    // The offset counts from the start of this record, not of the buffer, so it is added up.
    offset += info->NextEntryOffset;
  }
  // Only after the records are read, since the new request writes into the same buffer.
  Arm();
}

bool Recorded(const char* record) {
  return std::find(records.begin(), records.end(), record) != records.end();
}

bool StartWatch() {
  completions.clear();
  records.clear();
  watch.stopping = false;
  // Windows opens a directory only with FILE_FLAG_BACKUP_SEMANTICS, and the overlapped flag is
  // what lets the request complete later through the routine.
  watch.dir = CreateFileA(
      ".", FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  return watch.dir != INVALID_HANDLE_VALUE && Arm();
}

void StopWatch() {
  // Set before the handle is closed, so that a completion arriving during the wait does not arm
  // the watch again. The count is likewise taken before closing, to tell the last completion from
  // earlier ones.
  watch.stopping = true;
  size_t const before = completions.size();
  CloseHandle(watch.dir);
  // The closed request completes with an error, alertably; let it before the next case.
  rig::WaitAlertable(100, [before] { return completions.size() > before; });
}

bool MakeFile(const char* name) {
  HANDLE const file =
      CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL const ok = WriteFile(file, "x=1\r\n", 5, &written, nullptr);
  CloseHandle(file);
  return ok != FALSE;
}

Lines WatchWrite() {
  // The file is made before the watch starts, so its creation is not reported and the first record
  // is the change made below: action 3, FILE_ACTION_MODIFIED.
  if (!MakeFile("Watched.ini")) return {"no file"};
  Lines out{std::string("armed: ") + YesNo(StartWatch())};
  HANDLE const file = CreateFileA("Watched.ini", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, "y=2\r\n", 5, &written, nullptr);
  CloseHandle(file);
  rig::WaitAlertable(2000, [] { return !completions.empty(); });
  out.push_back("completed: " + std::string(YesNo(!completions.empty())) + ", error " +
                std::to_string(completions.empty() ? 0 : completions[0]));
  out.push_back("first record: " + (records.empty() ? std::string("none") : records[0]));
  // The watch ends before the file is deleted, as the deletion is a change it would report as
  // well.
  StopWatch();
  DeleteFileA("Watched.ini");
  return out;
}

Lines WatchRename() {
  if (!MakeFile("Watched.ini") || !MakeFile("Watched.ini.new")) return {"no file"};
  Lines out{std::string("armed: ") + YesNo(StartWatch())};
  out.push_back("MoveFileExA: " + std::to_string(MoveFileExA("Watched.ini.new", "Watched.ini",
                                                             MOVEFILE_REPLACE_EXISTING)));
  // Waits for both names, since they may come in separate completions. Action 4 is
  // FILE_ACTION_RENAMED_OLD_NAME and 5 is FILE_ACTION_RENAMED_NEW_NAME.
  rig::WaitAlertable(2000, [] {
    return Recorded("action 4 Watched.ini.new") && Recorded("action 5 Watched.ini");
  });
  bool const oldName = Recorded("action 4 Watched.ini.new");
  bool const newName = Recorded("action 5 Watched.ini");
  out.push_back(std::string("old name reported: ") + YesNo(oldName));
  out.push_back(std::string("new name reported: ") + YesNo(newName));
  StopWatch();
  DeleteFileA("Watched.ini");
  return out;
}

// The program's start reads a global atom named as its window class: Windows keeps class names
// in a table of their own, so registering the class must not make that atom appear.
Lines ClassNameAtom() {
  // A name of its own, apart from kClass, so that no other case has registered it already.
  char const name[] = "ModelcheckAtomClass";
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = name;
  bool const registered = RegisterClassExA(&wc) != 0;
  bool const found = GlobalFindAtomA(name) != 0;
  return {std::string("registered: ") + YesNo(registered),
          std::string("a global atom of that name: ") + YesNo(found)};
}

using rig::Integrity;
// Two received are the posted and the sent copy of one message in Filtered. In the refused lines,
// error 5 is ERROR_ACCESS_DENIED.
Lines const kDelivered{"PostMessageA: 1, error 0", "received: 2"};
Lines const kRefused{"PostMessageA: 0, error 5", "received: 0"};
Lines Opening(const Lines& rest) {
  Lines out{"opened: 1"};
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

}  // namespace

// Built once, at the first call. Each rule must repeat its case's lines word for word and in
// order, so a changed text in a case needs the same change here. The lambdas capture nothing,
// which is what lets them convert to the plain function pointer in Case.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"Timer_HasTheTenMillisecondMinimum",
       TimerMinimum,
       {"some arrived: yes", "at most one a 10 ms: yes"}},
      {"Timer_ExpiriesMissedGiveOneMessage",
       TimerLateExpiries,
       {"messages waiting after three expiries: 1"}},
      {"Timer_KeepsItsPeriodFromTheExpiry",
       TimerPeriodFromExpiry,
       {"next message one period after: the expiry"}},
      {"Timer_WithAProcedure_CallsItInsteadOfTheWindow",
       TimerProcedure,
       {"window timer keeps its id: yes", "thread timer made: yes",
        "procedure called for the thread timer: yes", "procedure called for the window timer: yes",
        "WM_TIMER to the window procedure: 0", "the thread timer's id again names it: yes",
        "KillTimer: 1 1, again: 0", "calls after the kill: 0"}},
      {"Window_CreateThenDestroyThenNcDestroy",
       WindowLifetime,
       {"created: WM_CREATE", "DestroyWindow: 1, sent: WM_DESTROY WM_NCDESTROY",
        "a window after it: no", "destroyed again: 0"}},
      {"Window_RefusedByItsCreateMessage_IsDestroyed",
       WindowRefusedByCreate,
       {"CreateWindowExA returns a window: no", "WM_NCDESTROY last: yes"}},
      {"Cursor_SharedLoad_SurvivesDestroyCursor",
       CursorShared,
       {"the same handle each load: yes", "DestroyCursor: 1", "usable after it: yes"}},
      {"Cursor_Copy_BelongsToTheProgram",
       CursorCopy,
       {"a handle of its own: yes", "DestroyCursor: 1", "DestroyCursor again: 0"}},
      {"Cursor_SetSystemCursor_TakesTheHandle",
       CursorTakenBySystem,
       {"SetSystemCursor: 1", "DestroyCursor of the handle given: 0"}},
      {"Watch_WriteAndClose_ReportsTheFileModified",
       WatchWrite,
       {"armed: yes", "completed: yes, error 0", "first record: action 3 Watched.ini"}},
      {"Watch_RenameOntoTheName_ReportsBothNames",
       WatchRename,
       {"armed: yes", "MoveFileExA: 1", "old name reported: yes", "new name reported: yes"}},
      {"Filter_FromMedium_RefusesWmUser",
       [] { return Filtered(Integrity::High, Integrity::Medium, WM_USER, Opened::No); }, kRefused},
      {"Filter_FromMedium_PassesBelowWmUser",
       [] { return Filtered(Integrity::High, Integrity::Medium, WM_USER - 1, Opened::No); },
       kDelivered},
      {"Filter_FromMedium_RefusesWmApp",
       [] { return Filtered(Integrity::High, Integrity::Medium, 0x8002, Opened::No); }, kRefused},
      {"Filter_FromMedium_RefusesARegisteredMessage",
       [] {
         // Windows hands out registered messages from 0xC000 to 0xFFFF, above WM_USER, so the
         // filter applies to them as well. The number is asked for when the case runs, as it is
         // not fixed in advance.
         return Filtered(Integrity::High, Integrity::Medium,
                         RegisterWindowMessageA("SomeBroadcast"), Opened::No);
       },
       kRefused},
      {"Filter_FromLow_PassesARegisteredMessageOpenedForTheProcess",
       [] {
         return Filtered(Integrity::High, Integrity::Low, RegisterWindowMessageA("SomeBroadcast"),
                         Opened::ForProcess);
       },
       Opening(kDelivered)},
      {"Filter_FromMedium_PassesWmAppOpenedForTheWindow",
       [] { return Filtered(Integrity::High, Integrity::Medium, 0x8002, Opened::ForWindow); },
       Opening(kDelivered)},
      {"Filter_SameLevel_PassesWmApp",
       [] { return Filtered(Integrity::Medium, Integrity::Medium, 0x8002, Opened::No); },
       kDelivered},
      {"Filter_FromHigher_PassesWmApp",
       [] { return Filtered(Integrity::Medium, Integrity::High, 0x8002, Opened::No); }, kDelivered},
      {"Atom_AClassNameIsNotAGlobalAtom", ClassNameAtom,
       {"registered: yes", "a global atom of that name: no"}},
  };
  return cases;
}

}  // namespace modelcheck
