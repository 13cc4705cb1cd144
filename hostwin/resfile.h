// Reader of compiled resource files (.res, as windres -O res writes them), so host tests can
// load the program's real strings, menus, icons, cursors and manifest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostwin::res {

// Resource types by number.
constexpr uint16_t kCursor = 1;
constexpr uint16_t kIcon = 3;
constexpr uint16_t kMenu = 4;
constexpr uint16_t kString = 6;
constexpr uint16_t kGroupCursor = 12;
constexpr uint16_t kGroupIcon = 14;
constexpr uint16_t kAniCursor = 21;
constexpr uint16_t kManifest = 24;

// Option bits of a menu template item.
constexpr uint16_t kMenuChecked = 0x0008;
constexpr uint16_t kMenuPopup = 0x0010;
constexpr uint16_t kMenuEnd = 0x0080;
constexpr uint16_t kMenuSeparator = 0x0800;

// One resource. A type or name given by number has its id set and its text empty; one given
// by name has id 0 and the text.
struct Entry {
  uint16_t typeId;
  std::u16string typeName;
  uint16_t nameId;
  std::u16string name;
  uint16_t language;
  std::vector<uint8_t> data;
};

// Every resource of the file, in file order, without the empty entry that opens it. Empty
// when the file cannot be read or any entry is malformed or runs past the end.
std::vector<Entry> ReadResFile(const std::string& path);

// The first resource of that numbered type and name, whatever its language; null if none.
const Entry* Find(const std::vector<Entry>& entries, uint16_t typeId, uint16_t nameId);

// The text of a string-table string (tables hold blocks of 16); empty if absent.
std::u16string FindString(const std::vector<Entry>& entries, uint16_t stringId);

// One item of a menu template. flags holds the template's option bits, MF_END included. A
// separator, which resource compilers write as an item with id 0 and no text, is given
// kMenuSeparator as well, as the system's menu loader does. Popups have id 0 and children.
struct MenuItem {
  uint16_t flags;
  uint16_t id;
  std::u16string text;
  std::vector<MenuItem> children;
};

// The top-level items of a standard menu template (not MENUEX); empty if malformed.
std::vector<MenuItem> ParseMenu(const std::vector<uint8_t>& data);

std::string Utf16ToUtf8(const std::u16string& text);

}  // namespace hostwin::res
