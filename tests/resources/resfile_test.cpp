// The .res reader on small hand-made files: layout rules, malformed input, menu templates,
// string blocks and UTF-16 conversion.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "hostwin/resfile.h"

namespace res = hostwin::res;

namespace {

using Bytes = std::vector<uint8_t>;

// Resource files are little-endian, so the low byte goes first: 0x1030 is stored as 30 10.
void Word(Bytes* b, uint16_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}

// Low word first, which makes the four bytes little-endian as a whole: 0x12345678 becomes 78 56 34
// 12.
void Dword(Bytes* b, uint32_t v) {
  Word(b, static_cast<uint16_t>(v));
  Word(b, static_cast<uint16_t>(v >> 16));
}

// Writes the units and a zero word to end them, so an empty text still takes two bytes.
void Text(Bytes* b, const std::u16string& s) {
  for (char16_t c : s) Word(b, c);
  Word(b, 0);
}

// Pads to a multiple of four counted from the start of this vector. For a header built on its own
// that matches the file's alignment, because the header follows two 4-byte sizes at an aligned
// position.
void Align(Bytes* b) {
  while (b->size() % 4) b->push_back(0);
}

// A type or name: by number when the text is empty.
void IdOrName(Bytes* b, uint16_t id, const std::u16string& name) {
  // The word 0xFFFF announces that a number follows instead of text. When a name is given, the id
  // is ignored.
  if (name.empty()) {
    Word(b, 0xFFFF);
    Word(b, id);
  } else {
    Text(b, name);
  }
}

// Appends one entry: both sizes, type, name, fixed fields, data and padding. The file must already
// end on a multiple of four, which the final Align ensures for the next call.
void AddEntry(Bytes* file, uint16_t typeId, const std::u16string& typeName, uint16_t nameId,
              const std::u16string& name, uint16_t language, const Bytes& data) {
  // Built separately because its length has to be written in front of it.
  Bytes header;
  IdOrName(&header, typeId, typeName);
  IdOrName(&header, nameId, name);
  Align(&header);
  Dword(&header, 0);       // DataVersion
  Word(&header, 0x1030);   // MemoryFlags
  Word(&header, language);
  Dword(&header, 0);       // Version
  Dword(&header, 0);       // Characteristics
  // The data size leaves out the padding that Align adds after the data, so 3 bytes are recorded
  // as 3 though they take up 4.
  Dword(file, static_cast<uint32_t>(data.size()));
  // The header size includes the two size fields themselves, hence the 8. With numbered type and
  // name it is 4 + 4 + 16 + 8 = 32.
  Dword(file, static_cast<uint32_t>(header.size() + 8));
  file->insert(file->end(), header.begin(), header.end());
  file->insert(file->end(), data.begin(), data.end());
  Align(file);
}

// A .res file begins with an empty entry, 32 bytes long. The reader insists on it but does not
// return it, so tests expect one entry fewer than they added in all.
Bytes EmptyResFile() {
  Bytes file;
  AddEntry(&file, 0, u"", 0, u"", 0, {});
  return file;
}

class ResFileTest : public ::testing::Test {
 protected:
  // Each call replaces the same file, so a file has to be read before the next one is written. The
  // stream closes on return, which puts all bytes on disk before the caller opens the path.
  std::string Write(const Bytes& bytes) {
    std::string path = ::testing::TempDir() + "resfile_test.res";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

TEST_F(ResFileTest, ReadResFile_ReadsNamedAndNumberedEntries_AcrossOddDataPadding) {
  Bytes file = EmptyResFile();
  // An odd name length and odd data size exercise both alignment rules.
  AddEntry(&file, 0, u"PICTURE", 0, u"ODD", 0x0409, {1, 2, 3});
  AddEntry(&file, res::kManifest, u"", 1, u"", 0, {'<', 'a', '/', '>'});

  std::vector<res::Entry> entries = res::ReadResFile(Write(file));

  ASSERT_EQ(entries.size(), 2u);
  // An entry identified by name reports the number 0 for its type and id, and a numbered one
  // reports an empty name.
  EXPECT_EQ(entries[0].typeId, 0);
  EXPECT_EQ(entries[0].typeName, u"PICTURE");
  EXPECT_EQ(entries[0].nameId, 0);
  EXPECT_EQ(entries[0].name, u"ODD");
  EXPECT_EQ(entries[0].language, 0x0409);
  EXPECT_EQ(entries[0].data, (Bytes{1, 2, 3}));
  EXPECT_EQ(entries[1].typeId, res::kManifest);
  EXPECT_TRUE(entries[1].typeName.empty());
  EXPECT_EQ(entries[1].nameId, 1);
  EXPECT_EQ(entries[1].data, (Bytes{'<', 'a', '/', '>'}));
  // A named entry never answers a lookup by number.
  EXPECT_EQ(res::Find(entries, 0, 0), nullptr);
  EXPECT_EQ(res::Find(entries, res::kManifest, 1), &entries[1]);
}

TEST_F(ResFileTest, ReadResFile_IsEmpty_ForMalformedFiles) {
  Bytes good = EmptyResFile();
  AddEntry(&good, res::kString, u"", 7, u"", 0, {0, 0, 0, 0});

  Bytes truncatedData = good;
  // Removes half of the four data bytes while the size field still says 4.
  truncatedData.resize(truncatedData.size() - 2);

  Bytes sizePastEnd = good;
  // The empty entry takes up bytes 0 to 31, so the second entry's sizes are at 32 and 36. The data
  // size now claims 200 bytes where 4 are left.
  sizePastEnd[32] = 200;  // DataSize of the second entry

  Bytes wrongHeaderSize = good;
  wrongHeaderSize[36] += 4;  // HeaderSize of the second entry

  Bytes firstNotEmpty;
  AddEntry(&firstNotEmpty, res::kString, u"", 7, u"", 0, {0, 0, 0, 0});

  Bytes strayBytes = good;
  strayBytes.push_back(0);
  strayBytes.push_back(0);

  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"no bytes", {}},
      {"data cut short", truncatedData},
      {"data size past the end", sizePastEnd},
      {"header size not the header's", wrongHeaderSize},
      {"no empty first entry", firstNotEmpty},
      {"stray bytes after the last entry", strayBytes},
  };
  // The intact file has to yield its entry first; otherwise the broken copies could come out empty
  // for a reason they all share.
  ASSERT_EQ(res::ReadResFile(Write(good)).size(), 1u);
  for (const auto& c : cases) {
    EXPECT_TRUE(res::ReadResFile(Write(c.bytes)).empty()) << c.name;
  }
  // A missing file gives the same empty result as a malformed one, so callers cannot tell the two
  // apart.
  EXPECT_TRUE(res::ReadResFile(::testing::TempDir() + "no-such-file.res").empty());
}

TEST_F(ResFileTest, FindString_IndexesBlocksOfSixteen) {
  // Block 2 holds strings 16..31: 16 is "A", 31 is "last", the others are absent.
  Bytes block;
  // A block holds sixteen strings, each a length word followed by that many units without a
  // terminator. The loop writes the fourteen zero lengths for 17 to 30, which keep "last" in the
  // final slot; leaving one out would shift it to 30.
  Word(&block, 1);
  Word(&block, u'A');
  for (int i = 17; i < 31; ++i) Word(&block, 0);
  Word(&block, 4);
  for (char16_t c : std::u16string(u"last")) Word(&block, c);
  Bytes file = EmptyResFile();
  AddEntry(&file, res::kString, u"", 2, u"", 0, block);
  std::vector<res::Entry> entries = res::ReadResFile(Write(file));

  // The block number is id / 16 + 1 and the slot is id % 16, so 16 and 31 are the first and last
  // slots of block 2, while 15 belongs to block 1 and 32 to block 3.
  EXPECT_EQ(res::FindString(entries, 16), u"A");
  EXPECT_EQ(res::FindString(entries, 31), u"last");
  EXPECT_EQ(res::FindString(entries, 17), u"");
  EXPECT_EQ(res::FindString(entries, 15), u"");  // block 1 is missing
  EXPECT_EQ(res::FindString(entries, 32), u"");  // block 3 is missing
}

// Items are joined without padding, since their flags alone give the nesting. A popup's children
// are simply the items that come after it.
Bytes MenuTemplate(const std::vector<Bytes>& items) {
  Bytes data;
  Word(&data, 0);  // version
  Word(&data, 0);  // offset to the items
  for (const Bytes& item : items) data.insert(data.end(), item.begin(), item.end());
  return data;
}

// A popup has no id word, unlike Item: its text follows the flags directly, so the reader must
// look at kMenuPopup before it knows the layout.
Bytes Popup(uint16_t flags, const std::u16string& text) {
  Bytes b;
  Word(&b, static_cast<uint16_t>(flags | res::kMenuPopup));
  Text(&b, text);
  return b;
}

Bytes Item(uint16_t flags, uint16_t id, const std::u16string& text) {
  Bytes b;
  Word(&b, flags);
  Word(&b, id);
  Text(&b, text);
  return b;
}

TEST(ParseMenuTest, ReadsNestedPopups_AndMarksSeparators) {
  // Each kMenuEnd closes the innermost open list: "one" ends Recent, "Quit" ends File and "Help"
  // ends the top level. The unnamed item after "one" is therefore the third child of File.
  Bytes data = MenuTemplate({
      Popup(0, u"File"),
      Item(0, 10, u"Open"),
      Popup(0, u"Recent"),
      Item(res::kMenuEnd, 11, u"one"),
      Item(0, 0, u""),
      Item(res::kMenuEnd, 12, u"Quit"),
      Item(res::kMenuEnd, 20, u"Help"),
  });

  std::vector<res::MenuItem> menu = res::ParseMenu(data);

  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[0].flags, res::kMenuPopup);
  EXPECT_EQ(menu[0].text, u"File");
  ASSERT_EQ(menu[0].children.size(), 4u);
  EXPECT_EQ(menu[0].children[0].id, 10);
  EXPECT_EQ(menu[0].children[1].flags, res::kMenuPopup);
  ASSERT_EQ(menu[0].children[1].children.size(), 1u);
  EXPECT_EQ(menu[0].children[1].children[0].text, u"one");
  // An item with no flags, id 0 and no text is a separator, and the parser reports it as such
  // although the template does not set that flag.
  EXPECT_EQ(menu[0].children[2].flags, res::kMenuSeparator);
  EXPECT_EQ(menu[0].children[3].flags, res::kMenuEnd);
  EXPECT_EQ(menu[0].children[3].id, 12);
  EXPECT_EQ(menu[1].flags, res::kMenuEnd);
  EXPECT_EQ(menu[1].id, 20);
  EXPECT_EQ(menu[1].text, u"Help");
}

TEST(ParseMenuTest, IsEmpty_ForMalformedTemplates) {
  Bytes noEnd = MenuTemplate({Item(0, 1, u"a"), Item(0, 2, u"b")});
  // The popup ends the top level, but its own child lacks the end flag, so the data runs out while
  // the inner list is still open.
  Bytes popupWithoutEnd = MenuTemplate({Popup(res::kMenuEnd, u"p"), Item(0, 1, u"a")});
  Bytes unterminated = MenuTemplate({Item(res::kMenuEnd, 1, u"abc")});
  // Cuts off exactly the zero word that ends the text.
  unterminated.resize(unterminated.size() - 2);
  Bytes extended = MenuTemplate({Item(res::kMenuEnd, 1, u"a")});
  extended[0] = 1;  // MENUEX templates are version 1
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"no item ends the menu", noEnd},
      {"no item ends the popup", popupWithoutEnd},
      {"text without its terminator", unterminated},
      {"extended template", extended},
  };
  for (const auto& c : cases) EXPECT_TRUE(res::ParseMenu(c.bytes).empty()) << c.name;
}

TEST(Utf16ToUtf8Test, EncodesEveryPlane) {
  const struct {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"Palmdex", "Palmdex"},
      {u"\u00e9", "\xc3\xa9"},
      {u"\u30d5\u30a1\u30a4\u30eb(&F)", "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab(&F)"},
      {u"\U0001F446", "\xf0\x9f\x91\x86"},     // a surrogate pair
      {u"a\xd83d" u"b", "a\xef\xbf\xbd" "b"},  // a lone high surrogate
      {u"\xdc46", "\xef\xbf\xbd"},             // a lone low surrogate
  };
  // Half of a surrogate pair on its own becomes U+FFFD, EF BF BD, and the text after it is kept.
  // That literal is split in two because a hex escape would otherwise swallow the letter b as
  // another digit.
  for (const auto& c : cases) EXPECT_EQ(res::Utf16ToUtf8(c.in), c.out) << c.out;
}

}  // namespace
