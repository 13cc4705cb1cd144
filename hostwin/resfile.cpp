#include "hostwin/resfile.h"

#include <cstddef>
#include <fstream>
#include <iterator>

namespace hostwin::res {
namespace {

// A little-endian reader over a byte range that turns every overrun into a failure.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }
  size_t left() const { return ok_ ? size_ - pos_ : 0; }

  uint16_t Word() {
    if (!Need(2)) return 0;
    uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }

  uint32_t Dword() {
    uint32_t low = Word();
    uint32_t high = Word();
    return low | (high << 16);
  }

  // A zero-terminated UTF-16 string; the terminator is consumed.
  std::u16string String() {
    std::u16string s;
    for (uint16_t c = Word(); ok_ && c != 0; c = Word()) s.push_back(static_cast<char16_t>(c));
    return s;
  }

  // A type or name field: 0xFFFF and a number, or a UTF-16 name.
  void IdOrName(uint16_t* id, std::u16string* name) {
    if (!Need(2)) return;
    if (data_[pos_] == 0xFF && data_[pos_ + 1] == 0xFF) {
      pos_ += 2;
      *id = Word();
    } else {
      *id = 0;
      *name = String();
    }
  }

  void Skip(size_t n) {
    if (Need(n)) pos_ += n;
  }

  void AlignDword() { Skip((4 - pos_ % 4) % 4); }

 private:
  bool Need(size_t n) {
    if (!ok_ || size_ - pos_ < n) ok_ = false;
    return ok_;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Header: DataSize, HeaderSize, TYPE, NAME, (align), DataVersion, MemoryFlags, LanguageId,
// Version, Characteristics; then the data, padded to a DWORD boundary.
bool ReadEntry(Reader& file, const std::vector<uint8_t>& bytes, Entry* entry) {
  size_t start = file.pos();
  uint32_t dataSize = file.Dword();
  uint32_t headerSize = file.Dword();
  file.IdOrName(&entry->typeId, &entry->typeName);
  file.IdOrName(&entry->nameId, &entry->name);
  file.AlignDword();
  file.Skip(4);  // DataVersion
  file.Skip(2);  // MemoryFlags
  entry->language = file.Word();
  file.Skip(8);  // Version, Characteristics
  if (!file.ok() || file.pos() - start != headerSize) return false;
  if (file.left() < dataSize) return false;
  entry->data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(file.pos()),
                     bytes.begin() + static_cast<std::ptrdiff_t>(file.pos() + dataSize));
  file.Skip(dataSize);
  // The last entry may end the file without its padding.
  if (file.left() > 0) file.AlignDword();
  return file.ok();
}

bool ParseItems(Reader& r, int depth, std::vector<MenuItem>* items) {
  // Popups nest; a depth limit keeps a malformed template from recursing without end.
  if (depth > 16) return false;
  for (;;) {
    MenuItem item{};
    item.flags = r.Word();
    if (!(item.flags & kMenuPopup)) item.id = r.Word();
    item.text = r.String();
    if (!r.ok()) return false;
    if (!(item.flags & kMenuPopup) && item.id == 0 && item.text.empty()) {
      item.flags |= kMenuSeparator;
    }
    if ((item.flags & kMenuPopup) && !ParseItems(r, depth + 1, &item.children)) return false;
    bool last = (item.flags & kMenuEnd) != 0;
    items->push_back(std::move(item));
    if (last) return true;
  }
}

void AppendUtf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::vector<Entry> ReadResFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  Reader file(bytes.data(), bytes.size());

  // A .res file opens with an empty entry: no data, a 32-byte header, type and name 0. It
  // tells a 32-bit resource file from a 16-bit one.
  Entry first{};
  if (!ReadEntry(file, bytes, &first) || !first.data.empty() || first.typeId != 0 ||
      first.nameId != 0 || !first.typeName.empty() || !first.name.empty() ||
      file.pos() != 32) {
    return {};
  }
  std::vector<Entry> entries;
  while (file.left() > 0) {
    Entry entry{};
    if (!ReadEntry(file, bytes, &entry)) return {};
    entries.push_back(std::move(entry));
  }
  return entries;
}

const Entry* Find(const std::vector<Entry>& entries, uint16_t typeId, uint16_t nameId) {
  for (const Entry& e : entries) {
    if (e.typeName.empty() && e.name.empty() && e.typeId == typeId && e.nameId == nameId) {
      return &e;
    }
  }
  return nullptr;
}

std::u16string FindString(const std::vector<Entry>& entries, uint16_t stringId) {
  const Entry* block = Find(entries, kString, static_cast<uint16_t>((stringId >> 4) + 1));
  if (!block) return {};
  // Sixteen counted strings, each a length in UTF-16 units and no terminator.
  Reader r(block->data.data(), block->data.size());
  for (int i = 0; i < (stringId & 15); ++i) r.Skip(2u * r.Word());
  uint16_t length = r.Word();
  std::u16string text;
  for (uint16_t i = 0; i < length && r.ok(); ++i) text.push_back(static_cast<char16_t>(r.Word()));
  return r.ok() ? text : std::u16string();
}

std::vector<MenuItem> ParseMenu(const std::vector<uint8_t>& data) {
  Reader r(data.data(), data.size());
  uint16_t version = r.Word();
  uint16_t headerSize = r.Word();  // bytes between the header and the first item
  if (!r.ok() || version != 0) return {};
  r.Skip(headerSize);
  std::vector<MenuItem> items;
  if (!ParseItems(r, 0, &items)) return {};
  return items;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;  // a lone surrogate
    }
    AppendUtf8(c, &out);
  }
  return out;
}

}  // namespace hostwin::res
