// The byte format of engine_fuzz's inputs, shared by the target (which decodes it) and the
// seed generator (which writes gesture scripts in it).
//
// An input is a start and a sequence of world events, read front to back; a read past the end
// gives zero bytes, and the end of the input closes the program.
//
//   start:  flags (1 byte, START_*), start tick (4 bytes, little-endian),
//           [settings file written before the start, as OP_WRITE_INI's operand, if START_INI]
//   events: op (1 byte, taken modulo OP_COUNT) and its operand
//
// Events up to the next wait happen at the same tick, in order; the program handles its queue
// only during a wait. Every wait is at least 1 ms.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace enginefuzz {

enum StartFlag : uint8_t {
  START_FOREIGN_ATOM = 0x01,     // an atom "Palmdex" exists: the start is in touch-panel mode
  START_NO_PANEL = 0x02,         // the driver enumerates no panel
  START_OPEN_REFUSED = 0x04,     // the driver refuses to open the panel
  START_ACQUIRE_REFUSED = 0x08,  // the driver refuses to hand the panel over
  START_NO_FILTER = 0x10,        // user32 without ChangeWindowMessageFilter
  START_GUID_REFUSED = 0x20,     // the notification area refuses icons named by GUID
  START_NO_WATCH = 0x40,         // the current directory cannot be opened for the watch
  START_INI = 0x80,              // a settings file exists before the start
};

enum Op : uint8_t {
  OP_WAIT,          // u8 b: the world waits 1 + 4*b ms
  OP_WAIT_LONG,     // u16 w: the world waits 1 + (w & 0x3FFF) ms
  OP_JUMP,          // u32 d: the clock leaps (d & 0x7FFFFFFF) ms ahead (suspend, tick wrap)
  OP_SAMPLE,        // u8 kind, [u32 position when kind gives state 1]: the driver posts a sample
  OP_SAMPLE_RAW,    // as OP_SAMPLE, posted straight to the main window by another program
  OP_COMMAND,       // u8 c, [u16 when c picks a raw command]: WM_COMMAND posted
  OP_HOTKEY,        // u8 p: WM_APP_HOTKEY posted with parameters p
  OP_KEY,           // u8 k: a key event reaches the hook (key = k & 7 picks, k & 8: down)
  OP_HOOK_TICK,     // the hook's thread pumps its timer now
  OP_SET_FIELD,     // u8 field, value: a Settings field changes behind the file's back
  OP_WRITE_INI,     // u8 n (entries n & 7, bit 3: also post WM_APP_SETTINGS), n entries
  OP_RELOAD,        // WM_APP_SETTINGS posted
  OP_TRAY,          // u8 icon/event, u8 menu choice (low 3 bits) and bursts while open (bits 4-5)
  OP_TASKBAR,       // the taskbar restarts and broadcasts "TaskbarCreated"
  OP_TRAY_TROUBLE,  // u8 n: the next (n & 3) + 1 notification-area calls get scripted answers
  OP_DRIVER,        // u8 what, [u32 mode word]: the panel or its driver changes
  OP_DESKTOP,       // u8 what, [u16 width, u16 height]: the screen changes
  OP_MESSAGE,       // u8 which, u32 wParam, u32 lParam: some other message is posted
  OP_CLOSE,         // WM_CLOSE posted
  OP_SECOND_START,  // Palmdex is started a second time
  OP_FOREIGN_ATOM,  // another program adds a reference to the atom "Palmdex"
  OP_COUNT
};

// OP_SAMPLE kinds (u8 % 4).
enum SampleKind : uint8_t {
  SAMPLE_LIFTED,
  SAMPLE_TOUCHING,
  SAMPLE_TOUCHING_NO_POSITION,
  SAMPLE_ANY_STATE
};

// The 16 Settings fields, in the file's order; OP_SET_FIELD and OP_WRITE_INI pick one with u8 % 16.
int const kFieldCount = 16;
char const* const kFieldNames[kFieldCount] = {
    "LeftClickTime",      "LeftClickArea",        "RightClickTime", "RightClickArea",
    "VerticalScrollArea", "HorizontalScrollArea", "PointerSpeed",   "PointerAcceleration",
    "ScrollSpeed",        "ScrollAcceleration",   "HookKeyCode",    "HookKeyAction",
    "HookKeyTime",        "ScrollGlide",          "DragLockTime",   "TouchMonitor"};
inline bool FieldIsReal(int field) { return field >= 6 && field <= 9; }

// OP_SET_FIELD value: u8 kind, then for an integer field kind % 8 == 6 takes a u32, for a real
// field kind % 10 == 9 takes a u64 (the double's bits); other kinds pick from tables.
// OP_WRITE_INI entry: u8 field, u8 form; form % 4: 0 "%d" of a u32, 1 "%.17g" of a u64's
// double, 2 u8 length (% 24) and that many raw bytes, 3 u8 picking a text from a table.

// Writing inputs, for the seed generator and the regression tests.
class InputWriter {
 public:
  explicit InputWriter(uint8_t flags = 0, uint32_t startTick = 50000) {
    U8(flags);
    U32(startTick);
  }
  InputWriter& U8(uint8_t v) {
    bytes_.push_back(static_cast<char>(v));
    return *this;
  }
  InputWriter& U16(uint16_t v) {
    return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8));
  }
  InputWriter& U32(uint32_t v) {
    return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16));
  }
  InputWriter& U64(uint64_t v) {
    return U32(static_cast<uint32_t>(v)).U32(static_cast<uint32_t>(v >> 32));
  }

  // Waits of any length, as OP_WAIT_LONG pieces and a last OP_WAIT.
  InputWriter& Wait(uint32_t ms) {
    while (ms > 1 + 0x3FFF) {
      U8(OP_WAIT_LONG).U16(0x3FFF);
      ms -= 1 + 0x3FFF;
    }
    if (ms == 0) return *this;
    if ((ms - 1) % 4 == 0 && (ms - 1) / 4 <= 255)
      return U8(OP_WAIT).U8(static_cast<uint8_t>((ms - 1) / 4));
    return U8(OP_WAIT_LONG).U16(static_cast<uint16_t>(ms - 1));
  }
  InputWriter& Sample(uint32_t state, uint32_t position) {
    if (state == 0) return U8(OP_SAMPLE).U8(SAMPLE_LIFTED);
    if (state == 1) return U8(OP_SAMPLE).U8(SAMPLE_TOUCHING).U32(position);
    return U8(OP_SAMPLE).U8(SAMPLE_TOUCHING_NO_POSITION);
  }
  InputWriter& Op(enginefuzz::Op op) { return U8(op); }

  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace enginefuzz
