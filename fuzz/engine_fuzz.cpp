// Palmdex as a whole program under libFuzzer: each input is a start (the world before it) and a
// sequence of world events (driver samples, waits and clock leaps, menu commands, hotkeys, tray
// clicks, settings changes, taskbar restarts, closes), format in fuzz/engine_input.h. The real
// WinMain runs its real message loop on the host stand-in; the events are scheduled on the
// stand-in's clock one burst at a time, and each burst first checks what must hold between two
// messages. A broken invariant aborts with a message, so libFuzzer keeps the input.
//
// PALMDEX_FUZZ_TRACE=1 prints every decoded event, for turning a finding into a test.
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/binding.h"
#include "engine/glide.h"
#include "engine/intake.h"
#include "engine/motion.h"
#include "engine/tap.h"
#include "fuzz/engine_input.h"
#include "fuzz/private_dir.h"
#include "hostwin/control.h"
#include "hostwin/shell_control.h"
#include "hostwin/xtouch_control.h"
#include "shell/modes.h"
#include "shell/settings.h"
#include "shell/tray.h"
#include "shell/watcher.h"
#include "hostwin/strokewatch_host.h"
#include "tests/support/contact_end.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);

namespace {

using namespace enginefuzz;

char const kAppName[] = "Palmdex";
int const kEventsPerBurst = 32;
DWORD const kLongestMenuWait = 5000;  // ms: the world's waits while the tray menu is open

// Front-to-back reader; past the end every read gives zeros.
class Reader {
 public:
  void Reset(const uint8_t* data, size_t size) {
    data_ = data;
    left_ = size;
  }
  bool Empty() const { return left_ == 0; }
  uint8_t U8() {
    if (!left_) return 0;
    --left_;
    return *data_++;
  }
  uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
  uint32_t U32() { return U16() | (static_cast<uint32_t>(U16()) << 16); }
  uint64_t U64() { return U32() | (static_cast<uint64_t>(U32()) << 32); }

 private:
  const uint8_t* data_ = nullptr;
  size_t left_ = 0;
};

Reader in;
bool tracing;

// What the checks know of the run so far.
struct RunWatch {
  HWND window;
  DWORD lastTick;
  bool leftHeld;         // from the balance of left-down and left-up records sent
  bool touchPosted;      // some WM_APP_TOUCH was posted in this run
  DWORD lastTouchState;  // wParam of the latest WM_APP_TOUCH posted
  DWORD lastTouchTick;   // ms, by when the program has handled it: its burst's end, or sooner
  bool touchInBurst;     // a WM_APP_TOUCH was posted in the burst now running
  bool trayScripted;     // the notification area was told to answer otherwise than it would
  int menuDepth;         // bursts running inside the open tray menu
  bool closePosted;
  bool gliding;          // the glide ran at the last check
  // The session ended (WM_ENDSESSION with TRUE): the panel is handed back while the mode stays
  // touchpad, for Windows ends the process next. Until something binds it again.
  bool sessionEnded;
  DWORD glideSince;      // ms: the check at which it was first seen running
};
RunWatch run;

// The longest a glide can run: from the largest wheel turn down to below one unit, decaying with
// the longest time constant a load allows, ln(2^31) x 3000 ms, about 65 s.
DWORD const kLongestGlideMs = 70000;

[[noreturn]] void Fail(const char* format, ...) {
  std::fprintf(stderr, "\nengine_fuzz: broken at tick %" PRIu32 ": ", hostwin::Tick());
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr, "\n");
  std::abort();
}

void Trace(const char* format, ...) {
  if (!tracing) return;
  std::fprintf(stderr, "[%10" PRIu32 "] ", hostwin::Tick());
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr, "\n");
}

// ---- checks ---------------------------------------------------------------------------------

// Every SendInput call since the last check: well formed, and the left button's balance.
void CheckInputSent() {
  for (const hostwin::InputCall& call : hostwin::InputCalls()) {
    if (call.sizeArgument != static_cast<int>(sizeof(INPUT)))
      Fail("SendInput with a wrong record size");
    if (call.records.empty() || call.records.size() > 2)
      Fail("SendInput with %zu records", call.records.size());
    for (size_t i = 0; i < call.records.size(); ++i) {
      const INPUT& record = call.records[i];
      if (record.type != INPUT_MOUSE) Fail("an input record that is not a mouse record");
      DWORD const flags = record.mi.dwFlags;
      if (flags & MOUSEEVENTF_ABSOLUTE) Fail("an absolute mouse record");
      if (flags & MOUSEEVENTF_LEFTDOWN) {
        if (run.leftHeld) Fail("left button pressed while already held");
        run.leftHeld = true;
      }
      if (flags & MOUSEEVENTF_LEFTUP) {
        if (!run.leftHeld) Fail("left button released while not held");
        run.leftHeld = false;
      }
      bool const rightPair = call.records.size() == 2 &&
                             call.records[0].mi.dwFlags == MOUSEEVENTF_RIGHTDOWN &&
                             call.records[1].mi.dwFlags == MOUSEEVENTF_RIGHTUP;
      if ((flags & (MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_RIGHTUP)) && !rightPair)
        Fail("a right button event outside a right click");
    }
  }
  hostwin::ClearInput();
}

// A contact has ended once its release was handled and the 100 ms re-feed had its chance, or
// when the panel is not ours (touch-panel mode ends any contact).
bool ContactEnded() {
  if (Mode == MODE_TOUCHPANEL || !run.touchPosted) return true;
  return run.lastTouchState == 0 && static_cast<int32_t>(hostwin::Tick() - run.lastTouchTick) >
                                        static_cast<int32_t>(SAMPLE_REPEAT_MS);
}

// Between two messages of a running program.
void CheckRunning() {
  DWORD const now = hostwin::Tick();
  if (static_cast<int32_t>(now - run.lastTick) < 0)
    Fail("the clock went back from %" PRIu32, run.lastTick);
  run.lastTick = now;
  if (!hostwin::CursorFaults().empty())
    Fail("cursor fault: %s", hostwin::CursorFaults()[0].c_str());
  CheckInputSent();

  switch (Mode) {
    case MODE_TOUCHPANEL:
      if (TouchPanelBound() || hostwin::xtouch::RegisteredWindow())
        Fail("touch-panel mode with the panel still bound");
      if (hostwin::AtomReferences(kAppName) < 1) Fail("touch-panel mode without the mode atom");
      break;
    case MODE_TOUCHPAD:
      if (run.sessionEnded && TouchPanelBound()) run.sessionEnded = false;
      if (run.sessionEnded) {
        if (hostwin::xtouch::RegisteredWindow()) Fail("the session ended with the panel still bound");
        break;
      }
      if (!TouchPanelBound() || hostwin::xtouch::RegisteredWindow() != run.window)
        Fail("touchpad mode without the panel bound to the window");
      break;
    default: Fail("Mode is %ld", static_cast<long>(Mode));
  }

  // No setting may leave a timer running for ever or a button held for days.
  bool const gliding = CurrentGlideState() == GLIDE_GLIDING;
  // Only a lift starts a glide: with touches in the last burst, this may be a new one.
  if (gliding && (!run.gliding || run.touchInBurst)) run.glideSince = now;
  run.gliding = gliding;
  if (gliding && now - run.glideSince > kLongestGlideMs)
    Fail("a glide has run for %" PRIu32 " ms", now - run.glideSince);
  if (CurrentTapState() == TAP_DRAG_LOCKED) {
    for (const hostwin::TimerInfo& timer : hostwin::Timers())
      if (timer.window == run.window && timer.id == TIMER_DRAG_LOCK &&
          static_cast<int32_t>(timer.due - now) > kLongestDragLockTime)
        Fail("the drag lock's timer is due in %" PRId32 " ms",
             static_cast<int32_t>(timer.due - now));
  }

  using contactend::Contact;
  if (const char* broken = contactend::Broken(
          run.window, ContactEnded() ? Contact::Settled : Contact::InProgress, run.leftHeld))
    Fail("%s (the recognizer in \"%s\")", broken, TapStateToString(CurrentTapState()));

  // Only the input sent is checked over time; keep the other records from growing.
  hostwin::xtouch::ClearCalls();
  hostwin::ClearTrayCalls();
  hostwin::ClearSetSystemCursorCalls();
}

// After WinMain returned.
void CheckEnded(int exitCode) {
  if (exitCode != 0) Fail("exit code %d", exitCode);
  CheckInputSent();
  if (run.leftHeld) Fail("the left button is held after the end");
  if (hostwin::LiveWindows() != 0) Fail("a window outlives the program");
  if (hostwin::xtouch::OpenDevices() != 0) Fail("the panel is still open after the end");
  if (TouchPanelBound()) Fail("the panel is still bound after the end");
  if (hostwin::AtomReferences(kAppName) != 0)
    Fail("%d references to the atom after the end", hostwin::AtomReferences(kAppName));
  if (!hostwin::SystemCursorsInForce()) Fail("a cursor of ours is in force after the end");
  if (!hostwin::CursorFaults().empty())
    Fail("cursor fault: %s", hostwin::CursorFaults()[0].c_str());
  if (hostwin::OwnedCursorHandles() != 0)
    Fail("%zu cursor handles leaked", hostwin::OwnedCursorHandles());
  if (StrokewatchHostActive()) Fail("the hook still runs after the end");
  if (hostwin::OpenDirectoryHandles() != 0)
    Fail("the watched directory is still open after the end");
  if (hostwin::ActiveTimers() != 0) Fail("a timer outlives the program");
  if (CurrentTapState() != TAP_IDLE)
    Fail("the recognizer ends in \"%s\"", TapStateToString(CurrentTapState()));
  if (MotionContactInProgress()) Fail("a motion contact outlives the program");
  if (!run.trayScripted && !hostwin::TrayIcons().empty()) Fail("a tray icon outlives the program");
}

// ---- the world's events -----------------------------------------------------------------------

void PostToWindow(UINT message, WPARAM wParam, LPARAM lParam) {
  (void)PostMessageA(run.window, message, wParam, lParam);
}

void Sample(bool raw) {
  uint8_t const kind = in.U8() % 4;
  DWORD state = 0;
  DWORD position = 0;
  switch (kind) {
    case SAMPLE_LIFTED: break;
    case SAMPLE_TOUCHING:
      state = 1;
      position = in.U32();
      break;
    case SAMPLE_TOUCHING_NO_POSITION: state = 2; break;
    case SAMPLE_ANY_STATE:
      state = in.U32();
      position = in.U32();
      break;
  }
  bool posted;
  if (raw) {
    posted = PostMessageA(run.window, WM_APP_TOUCH, state, static_cast<LPARAM>(position)) != FALSE;
  } else {
    posted = hostwin::xtouch::PostSample(state, position);
  }
  Trace("%s sample state %" PRIu32 " at (%u, %u)%s", raw ? "raw" : "driver", state,
        position & 0xFFFF, position >> 16, posted ? "" : ", not posted");
  if (!posted) return;
  run.touchPosted = true;
  run.lastTouchState = state;
  run.touchInBurst = true;
  // An event later in the burst may pump (a hook tick), so the program can handle it at once.
  run.lastTouchTick = hostwin::Tick();
}

INT IntValue() {
  uint8_t const kind = in.U8() % 8;
  switch (kind) {
    case 0: return 0;
    case 1: return 1;
    case 2: return -1;
    case 3: return std::numeric_limits<INT>::min();
    case 4: return std::numeric_limits<INT>::max();
    case 5: return static_cast<int8_t>(in.U8());
    case 6: return static_cast<INT>(in.U32());
    default: return 300;
  }
}

double RealValue() {
  uint8_t const kind = in.U8() % 10;
  switch (kind) {
    case 0: return 0.0;
    case 1: return -0.0;
    case 2: return std::numeric_limits<double>::quiet_NaN();
    case 3: return std::numeric_limits<double>::infinity();
    case 4: return -std::numeric_limits<double>::infinity();
    case 5: return 0.01;
    case 6: return 1e308;
    case 7: return -1e308;
    case 8: return static_cast<int8_t>(in.U8()) / 8.0;
    default: {
      uint64_t const bits = in.U64();
      double value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
  }
}

void SetField() {
  int const field = in.U8() % kFieldCount;
  if (FieldIsReal(field)) {
    double const value = RealValue();
    Trace("Settings.%s = %.17g", kFieldNames[field], value);
    double* const reals[] = {&Settings.PointerSpeed, &Settings.PointerAcceleration,
                             &Settings.ScrollSpeed, &Settings.ScrollAcceleration};
    *reals[field - 6] = value;
    return;
  }
  INT value = IntValue();
  // The load keeps these two in their ranges; the engine may count on it.
  INT const highest = field == 13 ? kLongestScrollGlide : field == 14 ? kLongestDragLockTime : 0;
  if (highest != 0) value = value < 0 ? 0 : value > highest ? highest : value;
  Trace("Settings.%s = %d", kFieldNames[field], value);
  INT* const ints[] = {&Settings.LeftClickTime,
                       &Settings.LeftClickArea,
                       &Settings.RightClickTime,
                       &Settings.RightClickArea,
                       &Settings.VerticalScrollArea,
                       &Settings.HorizontalScrollArea,
                       nullptr,
                       nullptr,
                       nullptr,
                       nullptr,
                       &Settings.HookKeyCode,
                       &Settings.HookKeyAction,
                       &Settings.HookKeyTime,
                       &Settings.ScrollGlide,
                       &Settings.DragLockTime,
                       &Settings.TouchMonitor};
  *ints[field] = value;
}

// Texts a user might leave in the file, beyond what the number forms give.
char const* const kIniTexts[16] = {
    "",     "1e999",  "-1e999",  "-2147483648", "4294967297", "0x7fffffff", "1,5",    "nan",
    "1e22", "  12  ", "\"300\"", "-0",          "0.01",       "2147483648", "1e-320", "300ms"};

// A settings file as the user might save it: the section and up to seven entries.
std::string IniText(int entries) {
  std::string text = "[Palmdex]\r\n";
  for (int i = 0; i < entries; ++i) {
    int const field = in.U8() % kFieldCount;
    uint8_t const form = in.U8() % 4;
    char value[64];
    switch (form) {
      case 0: std::snprintf(value, sizeof value, "%d", static_cast<int>(in.U32())); break;
      case 1: {
        uint64_t const bits = in.U64();
        double real;
        std::memcpy(&real, &bits, sizeof real);
        std::snprintf(value, sizeof value, "%.17g", real);
        break;
      }
      case 2: {
        size_t const length = in.U8() % 24;
        for (size_t j = 0; j < length; ++j) value[j] = static_cast<char>(in.U8());
        value[length] = '\0';
        text += std::string(kFieldNames[field]) + "=" + std::string(value, length) + "\r\n";
        continue;
      }
      default: std::snprintf(value, sizeof value, "%s", kIniTexts[in.U8() % 16]); break;
    }
    text += std::string(kFieldNames[field]) + "=" + value + "\r\n";
  }
  return text;
}

void WriteIni(const std::string& text) {
  FILE* file = std::fopen("Palmdex.ini", "wb");
  if (!file) Fail("cannot write Palmdex.ini in the fuzzer's directory");
  (void)std::fwrite(text.data(), 1, text.size(), file);
  (void)std::fclose(file);
}

void WriteIniEvent() {
  uint8_t const n = in.U8();
  std::string const text = IniText(n & 7);
  Trace("Palmdex.ini saved (%zu bytes)%s", text.size(), (n & 8) ? ", WM_APP_SETTINGS posted" : "");
  WriteIni(text);
  if (n & 8) PostToWindow(WM_APP_SETTINGS, 0, 0);
}

void RunMenuBursts(int bursts);

void TrayEvent() {
  uint8_t const a = in.U8();
  uint8_t const b = in.U8();
  static UINT const kEvents[6] = {WM_CONTEXTMENU, WM_RBUTTONDOWN, NIN_KEYSELECT,
                                  0x0201,         0x0200,         WM_USER};
  static UINT const kChoices[8] = {0, 101, 106, 107, 0, 106, 107, 0xFFFF};
  WPARAM const icon = (a & 3) ? TRAY_ICON_ID : (a >> 2);
  UINT const event = kEvents[(a >> 2) % 6];
  UINT const choice = kChoices[b & 7];
  int const bursts = (b >> 4) & 3;
  // One menu at a time: Windows refuses a second popup while one is open.
  if (run.menuDepth > 0) return;
  Trace("tray message icon %u event 0x%X; the menu, if opened, sees %d bursts and closes with %u",
        static_cast<unsigned>(icon), event, bursts, choice);
  if (bursts)
    hostwin::ScriptPopupMenu(choice, [bursts] { RunMenuBursts(bursts); });
  else
    hostwin::ScriptPopupMenu(choice);
  PostToWindow(WM_APP_TRAY, icon, event);
}

void TrayTrouble() {
  int const count = (in.U8() & 3) + 1;
  std::vector<hostwin::TrayAnswer> answers;
  for (int i = 0; i < count; ++i) {
    uint8_t const a = in.U8();
    DWORD const error = (a & 2) ? ERROR_TIMEOUT : ((a & 4) ? 0u : 5u);
    answers.push_back(hostwin::TrayAnswer{static_cast<BOOL>(a & 1), error, (a & 8) != 0});
  }
  Trace("the next %d notification-area calls get scripted answers", count);
  hostwin::ScriptTrayAnswers(answers);
  run.trayScripted = true;
}

void DriverEvent() {
  uint8_t const what = in.U8();
  switch (what % 8) {
    case 0: hostwin::xtouch::SetPanels({}); break;
    case 1: hostwin::xtouch::SetPanels({"XTouchPanel0"}); break;
    case 2: hostwin::xtouch::SetPanels({"XTouchPanelA", "XTouchPanelB"}); break;
    case 3: hostwin::xtouch::SetPanels({std::string(2000, 'P')}); break;
    case 4: hostwin::xtouch::SetOpenResult(0); break;
    case 5: hostwin::xtouch::SetOpenResult(0x1234); break;
    case 6: hostwin::xtouch::SetAcceptResult((what >> 3) & 1); break;
    default: hostwin::xtouch::SetModeWord(in.U32()); break;
  }
  Trace("driver change %u", what % 8);
}

// The desktop window's rectangle is a screen's: from the origin, neither side negative.
void DesktopEvent() {
  uint8_t const what = in.U8() % 4;
  static LONG const kSizes[8][2] = {{1920, 1080}, {1024, 768},  {0, 0},         {1, 1},
                                    {3840, 2160}, {7680, 4320}, {32768, 32768}, {65535, 65535}};
  switch (what) {
    case 0: {
      LONG const width = in.U16();
      LONG const height = in.U16();
      hostwin::SetDesktopSize(width, height);
      Trace("desktop %ld x %ld", static_cast<long>(width), static_cast<long>(height));
      break;
    }
    case 1: {
      const LONG* size = kSizes[in.U8() % 8];
      hostwin::SetDesktopSize(size[0], size[1]);
      Trace("desktop %ld x %ld", static_cast<long>(size[0]), static_cast<long>(size[1]));
      break;
    }
    case 2:
      hostwin::SetWindowRectFails(true);
      Trace("GetWindowRect fails from now on");
      break;
    default:
      hostwin::SetWindowRectFails(false);
      Trace("GetWindowRect works again");
      break;
  }
}

void OtherMessage() {
  uint8_t const which = in.U8() % 8;
  DWORD wParam = in.U32();
  DWORD const lParam = in.U32();
  static UINT const kMessages[8] = {WM_TIMER, 0,      WM_QUERYENDSESSION, WM_ENDSESSION,
                                    WM_USER,  0x8004, WM_TIMER,           WM_COMMAND};
  UINT const message = kMessages[which];
  if (which == 6) wParam = TIMER_SAMPLE_REPEAT;  // a stray tick of our own timer's id
  Trace("message 0x%X (0x%" PRIX32 ", 0x%" PRIX32 ") posted", message, wParam, lParam);
  PostToWindow(message, wParam, static_cast<LPARAM>(lParam));
  if (message == WM_ENDSESSION && wParam != 0 && (lParam & ENDSESSION_CLOSEAPP) == 0)
    run.sessionEnded = true;
}

void Command() {
  uint8_t const c = in.U8();
  WPARAM command;
  switch (c % 8) {
    case 0: command = 101; break;
    case 1: command = 106; break;
    case 2: command = 107; break;
    case 3: command = 106 | (static_cast<WPARAM>(in.U8()) << 16); break;
    case 4: command = in.U16(); break;
    case 5: command = 0; break;
    case 6: command = 105; break;
    default: command = 107 | (static_cast<WPARAM>(in.U8()) << 16); break;
  }
  Trace("WM_COMMAND 0x%lX posted", static_cast<unsigned long>(command));
  PostToWindow(WM_COMMAND, command, 0);
}

void KeyEvent() {
  uint8_t const k = in.U8();
  DWORD const kKeys[8] = {162, 163, 17, 65, 160, static_cast<DWORD>(Settings.HookKeyCode), 0, 255};
  DWORD const vk = kKeys[k & 7];
  bool const down = (k & 8) != 0;
  Trace("key %" PRIu32 " %s", vk, down ? "down" : "up");
  StrokewatchHostKey(vk, down, hostwin::Tick());
}

void SecondStart() {
  size_t const windows = hostwin::LiveWindows();
  Trace("second start");
  int const code = WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), 10);
  if (code != 0) Fail("a second start ended with %d", code);
  if (hostwin::LiveWindows() != windows) Fail("a second start changed the windows");
}

// Performs events up to the next wait and returns the wait (ms, at least 1).
DWORD PerformEvents() {
  bool const inMenu = run.menuDepth > 0;
  // An event that pumps (a hook tick) may end the program: the world after it is not its to
  // answer for, and the end's checks follow.
  for (int i = 0; i < kEventsPerBurst && !in.Empty() && IsWindow(run.window); ++i) {
    switch (static_cast<Op>(in.U8() % OP_COUNT)) {
      case OP_WAIT: return 1 + 4u * in.U8();
      case OP_WAIT_LONG: return 1 + (in.U16() & 0x3FFFu);
      case OP_JUMP: {
        DWORD const leap = in.U32() & 0x7FFFFFFFu;
        // The stand-in's Advance, which runs the world while the menu is open, moves the clock
        // itself; a leap there is an ordinary wait.
        if (inMenu) return 1 + leap % kLongestMenuWait;
        Trace("the clock leaps %" PRIu32 " ms", leap);
        hostwin::SetTick(hostwin::Tick() + leap);
        run.lastTick = hostwin::Tick();
        return 1;
      }
      case OP_SAMPLE: Sample(false); break;
      case OP_SAMPLE_RAW: Sample(true); break;
      case OP_COMMAND: Command(); break;
      case OP_HOTKEY: {
        uint8_t const p = in.U8();
        Trace("WM_APP_HOTKEY posted");
        PostToWindow(WM_APP_HOTKEY, p, static_cast<LPARAM>(p * 0x01010101u));
        break;
      }
      case OP_KEY: KeyEvent(); break;
      case OP_HOOK_TICK: StrokewatchHostTick(hostwin::Tick()); break;
      case OP_SET_FIELD: SetField(); break;
      case OP_WRITE_INI: WriteIniEvent(); break;
      case OP_RELOAD:
        Trace("WM_APP_SETTINGS posted");
        PostToWindow(WM_APP_SETTINGS, 0, 0);
        break;
      case OP_TRAY: TrayEvent(); break;
      case OP_TASKBAR:
        Trace("taskbar restart");
        hostwin::RestartTaskbar();
        break;
      case OP_TRAY_TROUBLE: TrayTrouble(); break;
      case OP_DRIVER: DriverEvent(); break;
      case OP_DESKTOP: DesktopEvent(); break;
      case OP_MESSAGE: OtherMessage(); break;
      case OP_CLOSE:
        Trace("WM_CLOSE posted");
        PostToWindow(WM_CLOSE, 0, 0);
        break;
      case OP_SECOND_START: SecondStart(); break;
      case OP_FOREIGN_ATOM:
        Trace("another program adds the atom");
        (void)GlobalAddAtomA(kAppName);
        break;
      case OP_COUNT: break;
    }
  }
  return 1;
}

// The program handles what a burst posted once the burst is over, after any clock leap in it.
DWORD PerformUntilWait() {
  run.touchInBurst = false;
  DWORD const wait = PerformEvents();
  if (run.touchInBurst) run.lastTouchTick = hostwin::Tick();
  run.lastTick = hostwin::Tick();  // the program may have slept (tray retries) in the burst
  return wait;
}

// One burst of events on the program's own loop, then the next one is scheduled.
void RunBurst() {
  if (!run.window) run.window = FindWindowA(kAppName, kAppName);
  if (!IsWindow(run.window)) return;  // ending: the loop reads the quit request next
  if (run.menuDepth > 0) {
    // The menu's own loop hands out what is waiting before the world moves on: timers that
    // fell due while the program slept (a busy notification area) included.
    (void)hostwin::Pump();
    if (!IsWindow(run.window)) return;
  }
  Trace("-- burst%s", run.menuDepth ? " (the tray menu is open)" : "");
  CheckRunning();
  if (in.Empty()) {
    if (!run.closePosted) {
      Trace("end of input: WM_CLOSE posted");
      PostToWindow(WM_CLOSE, 0, 0);
      run.closePosted = true;
    }
    hostwin::ScheduleIn(1000, [] {
      if (IsWindow(run.window)) Fail("WM_CLOSE did not end the program");
    });
    return;
  }
  DWORD const wait = PerformUntilWait();
  hostwin::ScheduleIn(wait, RunBurst);
}

// Bursts while the modal tray menu is open: the world goes on, and the menu's own loop
// dispatches what arrives. That loop starts with whatever is waiting, overdue timers included.
void RunMenuBursts(int bursts) {
  ++run.menuDepth;
  for (int i = 0; i < bursts && IsWindow(run.window) && !in.Empty(); ++i) {
    (void)hostwin::Pump();
    if (!IsWindow(run.window)) break;
    Trace("-- burst in the tray menu");
    CheckRunning();
    DWORD const wait = PerformUntilWait();
    hostwin::Advance(wait < kLongestMenuWait ? wait : kLongestMenuWait);
  }
  --run.menuDepth;
}

// ---- between inputs ---------------------------------------------------------------------------

// A new process starts with every global at its first value. Within one fuzzing process the
// program's globals carry over from the previous input; those not set afresh at every start
// are brought back through the program's own operations (a sample at the origin and the end
// of its contact; an icon added while nothing refuses GUIDs), and the stand-in is reset after.
void ResetWorld() {
  hostwin::Reset();
  hostwin::xtouch::Reset();
  StrokewatchHostReset();
  Settings = DefaultSettings;
  Mode = MODE_TOUCHPAD;
  (void)OnTouchSample(nullptr, 1, 0);
  EndContact(nullptr);
  AddTrayIcon(nullptr);
  hostwin::Reset();
  hostwin::xtouch::Reset();
  StrokewatchHostReset();
  (void)std::remove("Palmdex.ini");
  run = RunWatch{};
}

void ApplyStart(uint8_t flags) {
  if (flags & START_FOREIGN_ATOM) (void)GlobalAddAtomA(kAppName);
  if (flags & START_NO_PANEL) hostwin::xtouch::SetPanels({});
  if (flags & START_OPEN_REFUSED) hostwin::xtouch::SetOpenResult(0);
  if (flags & START_ACQUIRE_REFUSED) hostwin::xtouch::SetAcceptResult(0);
  if (flags & START_NO_FILTER) hostwin::SetMessageFilterAvailable(false);
  if (flags & START_GUID_REFUSED) hostwin::RefuseGuidIcons(5);
  if (flags & START_NO_WATCH) hostwin::SetDirectoryOpenFails(true);
  if (flags & START_INI) WriteIni(IniText(in.U8() & 7));
  Trace("start: flags 0x%02X", flags);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tracing = std::getenv("PALMDEX_FUZZ_TRACE") != nullptr;
  fuzzdir::Setup(argc, argv, "palmdex-engine-fuzz");
  hostwin::UseResourceFile(PALMDEX_RES_FILE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzdir::Enter();
  ResetWorld();
  in.Reset(data, size);
  uint8_t const flags = in.U8();
  DWORD const startTick = in.U32();
  ApplyStart(flags);
  hostwin::SetTick(startTick);
  run.lastTick = startTick;
  hostwin::ScheduleAt(startTick + 1, RunBurst);
  int const exitCode = WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), 10);
  CheckEnded(exitCode);
  fuzzdir::Leave();
  return 0;
}
