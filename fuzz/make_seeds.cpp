// Seed corpora for the fuzz targets, generated rather than committed:
//
//   fuzz_seeds ROOT OUT
//
// writes OUT/engine/*: gesture scripts turned by panelsim's own parser into the driver samples
// they stand for (the same timings the host tests and the Wine rig use), alone, across the tick
// wrap, and around the moments the program's tests care about (leaving touchpad mode in mid-
// contact, a reload in mid-contact, the tray menu open while the finger moves);
// OUT/ini/*: every "before" file of the ini case table (tools/profilecheck), the sample
// settings file that ships (packaging/Palmdex.ini), and the edge cases of the settings load;
// and OUT/hoistel/*: the images of the real builds found under ROOT/build/win32 and win64
// (Palmdex.exe with the libraries beside it, Hoistel.exe, Strokewatch.dll), each cut down to
// its headers and the section that holds its import table, plus small made images, whole and
// cut short at each header's edge.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fuzz/engine_input.h"
#include "fuzz/hoistel_input.h"
#include "panelsim/script.h"
#include "profile_cases.h"
#include "tests/launcher/images.h"

namespace {

using enginefuzz::InputWriter;

panelsim::Desktop const kDesktop = {1920, 1080};  // the stand-in's desktop

int written = 0;

void Save(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) {
    std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
    std::exit(1);
  }
  ++written;
}

// The script's samples at their times, after `lead` ms.
void AppendScript(InputWriter& input, const std::string& text, uint32_t lead = 10) {
  panelsim::ParseResult const parsed = panelsim::ParseScript(text, kDesktop);
  if (!parsed.ok) {
    std::fprintf(stderr, "fuzz_seeds: script line %d: %s\n", parsed.errorLine,
                 parsed.error.c_str());
    std::exit(1);
  }
  uint32_t now = 0;
  input.Wait(lead);
  for (const panelsim::Sample& sample : parsed.script.samples) {
    input.Wait(sample.atMs - now);
    now = sample.atMs;
    input.Sample(sample.state, sample.lParam);
  }
  input.Wait(parsed.script.durationMs - now + 200);
}

struct Script {
  const char* name;
  const char* text;
};

Script const kScripts[] = {
    {"tap", "tap 50% 50%\n"},
    {"doubletap", "doubletap 960 540\n"},
    {"drag", "drag 400 300 900 700 400\n"},
    {"longpress", "longpress 960 540\n"},
    {"swipe", "swipe 300 300 1500 800 300\n"},
    {"scroll_right", "scroll right 200 900\n"},
    {"scroll_bottom", "scroll bottom 300 1500\n"},
    {"tap_at_the_edge", "tap 1919 1079\n"},
    {"drag_into_the_strip", "drag 1800 500 1900 600 300\n"},
    {"tour",
     "tap 50% 50%\ndoubletap 30% 30%\ndrag 400 300 700 500\nlongpress 60% 60%\n"
     "swipe 100 100 1000 900\nscroll right 100 900\n"},
};

void EngineSeeds(const std::string& out) {
  for (const Script& script : kScripts) {
    InputWriter plain;
    AppendScript(plain, script.text);
    Save(out + "/" + script.name, plain.bytes());

    // The same gesture while the tick count wraps to 0.
    InputWriter wrapping(0, 0xFFFFFFFFu - 150);
    AppendScript(wrapping, script.text);
    Save(out + "/" + script.name + "_across_the_wrap", wrapping.bytes());
  }

  // A horizontal strip of 60 px, saved in the file before the start.
  {
    InputWriter input(enginefuzz::START_INI);
    input.U8(1).U8(5).U8(0).U32(60);  // one entry: HorizontalScrollArea, "%d" of 60
    AppendScript(input, "scroll bottom 300 1500\nscroll right 100 900\n");
    Save(out + "/scroll_with_both_strips", input.bytes());
  }

  uint32_t const center = panelsim::PackPosition(960, 540, kDesktop);

  // Tap, then a second touch held until the drag starts; then the mode is left in mid-drag.
  auto startDrag = [&](InputWriter& input) {
    input.Wait(10).Sample(1, center).Wait(50).Sample(0, center).Wait(50).Sample(1, center).Wait(
        390);
  };
  // Both opt-in gestures on in the file before the start (ScrollGlide 300, DragLockTime 500):
  // a flick in the right strip that glides on, then a drag lifted and resumed within the lock.
  {
    InputWriter input(enginefuzz::START_INI);
    input.U8(2).U8(13).U8(0).U32(300).U8(14).U8(0).U32(500);
    AppendScript(input, "scroll right 100 900 150\n");
    input.Wait(1000);
    startDrag(input);
    input.Sample(1, panelsim::PackPosition(1000, 560, kDesktop)).Wait(21).Sample(0, 0).Wait(200);
    input.Sample(1, panelsim::PackPosition(1000, 560, kDesktop)).Wait(21);
    input.Sample(1, panelsim::PackPosition(1100, 600, kDesktop)).Wait(21).Sample(0, 0).Wait(1000);
    Save(out + "/glide_then_drag_lock", input.bytes());
  }
  {
    InputWriter input;
    startDrag(input);
    input.Op(enginefuzz::OP_HOTKEY).U8(0).Wait(500).Sample(1, center).Wait(1000);
    input.Op(enginefuzz::OP_HOTKEY).U8(0).Wait(200);
    AppendScript(input, "tap 50% 50%\n");
    Save(out + "/hotkey_during_a_drag", input.bytes());
  }
  {
    InputWriter input;
    startDrag(input);
    // The left Ctrl double tap, as the hook sees it.
    input.Op(enginefuzz::OP_KEY).U8(8).Wait(61).Op(enginefuzz::OP_KEY).U8(0).Wait(89);
    input.Op(enginefuzz::OP_KEY).U8(8).Wait(61).Op(enginefuzz::OP_KEY).U8(0).Wait(500);
    Save(out + "/ctrl_double_tap_during_a_drag", input.bytes());
  }
  {
    InputWriter input;
    startDrag(input);
    input.Op(enginefuzz::OP_COMMAND).U8(0);  // IDM_EXIT
    Save(out + "/exit_during_a_drag", input.bytes());
  }
  {
    InputWriter input;
    input.Wait(10).Sample(1, panelsim::PackPosition(1900, 540, kDesktop)).Wait(500);
    input.Op(enginefuzz::OP_CLOSE);
    Save(out + "/close_during_a_long_press_in_the_strip", input.bytes());
  }
  {
    InputWriter input;
    input.Wait(10).Sample(1, panelsim::PackPosition(500, 500, kDesktop)).Wait(21);
    input.Sample(1, panelsim::PackPosition(505, 500, kDesktop)).Wait(21);
    // PointerSpeed becomes 4 in the file, in mid-contact.
    input.Op(enginefuzz::OP_WRITE_INI).U8(1).U8(6).U8(0).U32(4).Wait(21);
    input.Sample(1, panelsim::PackPosition(510, 500, kDesktop)).Wait(21);
    input.Sample(1, panelsim::PackPosition(515, 500, kDesktop)).Wait(21).Sample(0, 0).Wait(400);
    Save(out + "/reload_in_mid_contact", input.bytes());
  }
  {
    InputWriter input;
    input.Wait(10).Sample(1, center).Wait(21);
    // The tray menu opens; two bursts of the world happen while it is open; it closes with
    // "touch panel".
    input.Op(enginefuzz::OP_TRAY).U8(1).U8(3 | (2 << 4)).Wait(1);
    input.Sample(1, panelsim::PackPosition(970, 540, kDesktop)).Wait(101);
    input.Sample(0, 0).Wait(401);
    input.Op(enginefuzz::OP_TRAY).U8(1).U8(2).Wait(401);
    AppendScript(input, "tap 50% 50%\n");
    Save(out + "/tray_menu_open_while_touching", input.bytes());
  }
  {
    InputWriter input;
    input.Op(enginefuzz::OP_TRAY_TROUBLE).U8(1).U8(2).U8(2).Op(enginefuzz::OP_TASKBAR).Wait(2001);
    AppendScript(input, "tap 50% 50%\n");
    Save(out + "/taskbar_restart_while_busy", input.bytes());
  }
  {
    InputWriter input(enginefuzz::START_FOREIGN_ATOM);
    input.Wait(100).Sample(1, center).Wait(100).Op(enginefuzz::OP_COMMAND).U8(1).Wait(100);
    AppendScript(input, "doubletap 960 540\n");
    Save(out + "/start_in_touch_panel_mode", input.bytes());
  }
  {
    InputWriter input;
    input.Wait(10).Sample(1, center).Wait(50).Op(enginefuzz::OP_JUMP).U32(0x7FFFFFFF).Wait(1);
    input.Sample(0, 0).Wait(300);
    Save(out + "/suspend_in_mid_contact", input.bytes());
  }

  {
    // The tray menu open while the notification area is busy: the tray add sleeps in the
    // middle of the world's wait.
    InputWriter input;
    input.Wait(9).Op(enginefuzz::OP_TRAY).U8(1).U8(2 << 4).Wait(1);
    input.Op(enginefuzz::OP_WAIT_LONG).U16(499);
    input.Op(enginefuzz::OP_TRAY_TROUBLE).U8(1).U8(2).U8(2).Op(enginefuzz::OP_TASKBAR).Wait(201);
    input.Wait(41);
    Save(out + "/taskbar_restart_while_the_menu_is_open", input.bytes());
  }

  // Findings, cut down (tests/fuzz has them as host tests): a strip width of INT_MIN in the
  // file, then one touch.
  for (int field : {4, 5}) {
    InputWriter input(enginefuzz::START_INI);
    input.U8(1).U8(static_cast<uint8_t>(field)).U8(0).U32(0x80000000u);
    input.Wait(10).Sample(1, center).Wait(21).Sample(1, panelsim::PackPosition(960, 545, kDesktop));
    input.Wait(21).Sample(0, 0).Wait(200);
    Save(out + "/strip_of_int_min_" + std::to_string(field), input.bytes());
  }
}

void IniSeeds(const std::string& root, const std::string& out) {
  std::set<std::string> files;
  for (const profilecheck::Case& c : profilecheck::Cases())
    if (c.before) files.insert(*c.before);

  std::ifstream sample(root + "/packaging/Palmdex.ini", std::ios::binary);
  if (sample)
    files.insert(
        std::string(std::istreambuf_iterator<char>(sample), std::istreambuf_iterator<char>()));

  std::string const canonical =
      "[Palmdex]\r\nLeftClickTime=300\r\nLeftClickArea=3\r\nRightClickTime=1000\r\n"
      "RightClickArea=8\r\nVerticalScrollArea=80\r\nHorizontalScrollArea=0\r\n"
      "PointerSpeed=1.200000\r\nPointerAcceleration=0.000000\r\nScrollSpeed=3.000000\r\n"
      "ScrollAcceleration=5.000000\r\nHookKeyCode=162\r\nHookKeyAction=2\r\nHookKeyTime=500\r\n";
  files.insert(canonical);
  files.insert("");
  char const* const edgeValues[][2] = {
      {"LeftClickTime", "300ms"},
      {"RightClickArea", "wide"},
      {"VerticalScrollArea", "-20"},
      {"PointerSpeed", "1,5"},
      {"ScrollSpeed", "fast"},
      {"PointerAcceleration", "0.12345678901234567"},
      {"PointerAcceleration", "0.0000004"},
      {"ScrollSpeed", "123456789"},
      {"ScrollSpeed", "-12345678.5"},
      {"ScrollSpeed", "1e999"},
      {"ScrollAcceleration", "nan"},
      {"HookKeyCode", "0x41"},
      {"LeftClickTime", "4294967297"},
      {"HookKeyTime", "\"500\""},
  };
  for (const auto& edge : edgeValues) {
    std::string file = canonical;
    size_t const at = file.find(std::string(edge[0]) + "=");
    size_t const end = file.find("\r\n", at);
    files.insert(file.replace(at, end - at, std::string(edge[0]) + "=" + edge[1]));
  }
  files.insert("; mine\r\n[Other]\r\nA=1\r\n\r\n" + canonical + "Extra=yes\r\n");
  // A finding, cut down: a real whose "%f" text is too long to be read back.
  files.insert("[Palmdex]\r\nScrollSpeed=1e15\r\n");
  files.insert("[palmdex]\nScrollSpeed=4\n[Other]\nx=1\n[Palmdex]\nLeftClickTime=1");

  int n = 0;
  for (const std::string& file : files) {
    char name[32];
    std::snprintf(name, sizeof name, "/case%03d.ini", n++);
    Save(out + name, file);
  }
}

uint32_t Get16(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}

uint32_t Get32(const std::string& b, size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }

void Set32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// A real image as Hoistel reads it, without the code and data it never reads: its headers and
// section table as they are, then the raw data of the section holding the import table moved
// up behind them; every other section keeps its place in memory but no bytes in the file. ""
// when the image is not one this can cut.
std::string CutToImports(const std::string& image) {
  if (image.size() < 64 || image.compare(0, 2, "MZ") != 0) return "";
  size_t const header = Get32(image, 0x3C);
  if (header + 24 > image.size() || image.compare(header, 4, std::string("PE\0\0", 4)) != 0)
    return "";
  uint32_t const sections = Get16(image, header + 6);
  uint32_t const optionalSize = Get16(image, header + 20);
  size_t const optional = header + 24;
  size_t const table = optional + optionalSize;
  if (table + 40 * sections > image.size() || optionalSize < 2) return "";
  uint32_t const magic = Get16(image, optional);
  size_t const directories = magic == 0x20B ? 112 : 96;
  if (optionalSize < directories + 16) return "";
  uint32_t const imports = Get32(image, optional + directories + 8);
  size_t const end = (table + 40 * sections + 0x1FF) & ~size_t{0x1FF};
  std::string cut = image.substr(0, table + 40 * sections);
  cut.resize(end, '\0');
  bool found = false;
  for (uint32_t i = 0; i < sections; ++i) {
    size_t const entry = table + 40 * i;
    uint32_t const address = Get32(image, entry + 12);
    uint32_t const rawSize = Get32(image, entry + 16);
    uint32_t const rawOffset = Get32(image, entry + 20);
    if (!found && imports >= address && imports - address < rawSize &&
        rawOffset + static_cast<size_t>(rawSize) <= image.size()) {
      found = true;
      Set32(cut, entry + 20, static_cast<uint32_t>(cut.size()));
      cut += image.substr(rawOffset, rawSize);
    } else {
      Set32(cut, entry + 16, 0);
      Set32(cut, entry + 20, 0);
    }
  }
  return found ? cut : "";
}

// The first file of this name under `folder`, by the shortest path (the build's own, not a
// copy staged for a release); "" when there is none.
std::string FindBuilt(const std::string& folder, const std::string& name) {
  std::string best;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    std::string const path = it->path().string();
    if (it->path().filename() == name && it->is_regular_file() &&
        (best.empty() || path.size() < best.size()))
      best = path;
  }
  return best;
}

std::string CutImage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return CutToImports(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

std::string Bytes(const images::Image& image) {
  return std::string(image.bytes.begin(), image.bytes.end());
}

void HoistelSeeds(const std::string& root, const std::string& out) {
  int real = 0;
  for (const char* kind : {"win32", "win64"}) {
    std::string const build = root + "/build/" + kind;
    if (!std::filesystem::is_directory(build)) continue;
    std::vector<std::string> beside;
    for (const char* name : hoistelfuzz::kFileNames) {
      std::string const path = FindBuilt(build, name);
      std::string const cut = path.empty() ? "" : CutImage(path);
      if (cut.empty()) break;
      beside.push_back(cut);
    }
    if (!beside.empty()) {
      Save(out + "/" + kind + "_palmdex_and_libraries", hoistelfuzz::Join(beside));
      Save(out + "/" + kind + "_palmdex_alone", beside[0]);
      ++real;
    }
    for (const char* name : {"Hoistel.exe", "Strokewatch.dll"}) {
      std::string const path = FindBuilt(build, name);
      std::string const cut = path.empty() ? "" : CutImage(path);
      if (cut.empty()) continue;
      Save(out + "/" + kind + "_" + name, cut);
      ++real;
    }
  }
  if (real == 0)
    std::fprintf(stderr, "fuzz_seeds: no win32 or win64 build under %s/build: Hoistel's seeds "
                         "are the made ones only\n", root.c_str());

  for (bool wide : {false, true}) {
    std::string const prefix = out + (wide ? "/made64_" : "/made32_");
    images::Image const palmdex =
        images::Build({"KERNEL32.dll", "msvcrt.dll", "Strokewatch.dll", "XTouch32EX.dll"}, wide);
    std::string const strokewatch = Bytes(images::Build({"KERNEL32.dll", "XTouch32EX.dll"}, wide));
    std::string const driver = Bytes(images::Build({"KERNEL32.dll"}, wide));
    Save(prefix + "palmdex_and_libraries",
         hoistelfuzz::Join({Bytes(palmdex), strokewatch, driver}));
    // Cut short at each header's edge, and one byte either side.
    std::string const whole = Bytes(palmdex);
    std::set<size_t> cuts;
    for (size_t edge : {size_t{2}, size_t{0x3C}, size_t{64}, size_t{images::kPeHeader + 4},
                        size_t{images::kOptionalHeader}, size_t{images::kOptionalHeader + 2},
                        size_t{palmdex.importField}, size_t{palmdex.sectionTable},
                        size_t{palmdex.sectionTable + 20}, size_t{images::kSectionRaw},
                        size_t{palmdex.firstName}, size_t{palmdex.descriptors},
                        size_t{palmdex.descriptors + 12}, whole.size() - 1}) {
      for (size_t cut : {edge - 1, edge, edge + 1})
        if (cut < whole.size()) cuts.insert(cut);
    }
    for (size_t cut : cuts) Save(prefix + "cut_at_" + std::to_string(cut), whole.substr(0, cut));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seeds ROOT OUT\n");
    return 2;
  }
  std::string const root = argv[1];
  std::string const out = argv[2];
  std::filesystem::create_directories(out + "/engine");
  std::filesystem::create_directories(out + "/ini");
  std::filesystem::create_directories(out + "/hoistel");
  EngineSeeds(out + "/engine");
  IniSeeds(root, out + "/ini");
  HoistelSeeds(root, out + "/hoistel");
  std::printf("fuzz_seeds: %d seeds in %s\n", written, out.c_str());
  return 0;
}
