// The real compiled resources of Palmdex and Hoistel: what the program loads by id must be
// there, with the exact texts, flags, image formats and hotspots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostwin/resfile.h"
#include "resources/resource.h"

namespace res = hostwin::res;

namespace {

// Reads the compiled resource files whose paths the build supplies as macros, and checks their raw
// bytes against tables of expected values. The fixture loads Palmdex's file afresh before each
// test; the tests then pick entries by type and id and decode little-endian fields at fixed
// offsets. Icons and cursors take two steps: a group resource lists the images, and the id in each
// list entry leads to the image resource, whose length and header must agree with the list. An
// empty Palmdex path skips the tests, while a file that yields no entries fails them before their
// bodies run.
constexpr uint16_t kJapanese = 0x0411;  // 1041
constexpr uint16_t kEnglish = 0x0409;   // 1033, United States

class CompiledResources : public ::testing::Test {
 protected:
  // An empty path gives an empty list, so callers have to assert that the result holds something
  // before they look anything up.
  static std::vector<res::Entry> Load(const char* path) {
    if (std::string(path).empty()) return {};
    return res::ReadResFile(path);
  }

  // Both the skip and the fatal assertion leave SetUp early and keep the test body from running,
  // so every body may rely on palmdex_ having entries.
  void SetUp() override {
    if (std::string(PALMDEX_RES_FILE).empty()) {
      GTEST_SKIP() << "no mingw-w64 windres at configure time (tools/install-deps.sh)";
    }
    palmdex_ = Load(PALMDEX_RES_FILE);
    ASSERT_FALSE(palmdex_.empty()) << "cannot read " << PALMDEX_RES_FILE;
  }

  // A miss records a failure without stopping the test and hands back an entry with no data.
  // Callers can therefore bind .data at once; the size assertions on a group then end the test
  // before any byte is indexed.
  const res::Entry& Get(uint16_t type, uint16_t id) {
    const res::Entry* e = res::Find(palmdex_, type, id);
    if (!e) {
      ADD_FAILURE() << "no resource of type " << type << " and id " << id;
      // Static because the function returns a reference, which must outlive the call.
      static const res::Entry none{};
      return none;
    }
    return *e;
  }

  // Joins two bytes, low one first: 0x11 0x04 gives 0x0411. The last readable offset is size - 2;
  // beyond it the result is 0xCCCC, so a truncated resource shows up as a failed comparison and
  // not as a read outside the vector.
  static uint16_t Word(const std::vector<uint8_t>& d, size_t at) {
    return at + 2 <= d.size() ? static_cast<uint16_t>(d[at] | (d[at + 1] << 8)) : 0xCCCC;
  }

  // The low half comes first, and each half has its own bounds check. The cast before the shift
  // matters: a uint16_t would be promoted to int, and 0xCCCC shifted by 16 does not fit there.
  static uint32_t Dword(const std::vector<uint8_t>& d, size_t at) {
    return Word(d, at) | (static_cast<uint32_t>(Word(d, at + 2)) << 16);
  }

  std::vector<res::Entry> palmdex_;
};

TEST_F(CompiledResources, AppName_IsPalmdex) {
  EXPECT_EQ(res::FindString(palmdex_, IDS_APP_NAME), u"Palmdex");
}

// The same menu in Japanese and in English: the same ids and flags, each text in its language.
// The design's four items first, as they were; the tools after them.
TEST_F(CompiledResources, TrayMenu_IsJapaneseAndEnglish_TheDesignsFourItemsThenTheTools) {
  struct Text {
    const char* language;
    uint16_t id;
    std::u16string popup, exit, touchPanel, touchpad, settings, logon, about;
  } const languages[] = {
      {"Japanese", kJapanese, u"ファイル(&F)", u"アプリケーションの終了(&X)", u"タッチパネル",
       u"タッチパッド", u"設定(&S)...", u"ログオン時に起動(&L)", u"Palmdex のバージョン情報(&A)"},
      {"English", kEnglish, u"&File", u"E&xit", u"Touch panel", u"Touchpad", u"&Settings...",
       u"Start at &logon", u"&About Palmdex"},
  };
  size_t menus = 0;
  // Each comparison adds 0 or 1. With the total fixed at two and one menu found per language
  // below, there can be neither a duplicate nor a menu in a third language.
  for (const res::Entry& e : palmdex_) menus += e.typeId == res::kMenu;
  EXPECT_EQ(menus, std::size(languages));

  for (const Text& t : languages) {
    SCOPED_TRACE(t.language);
    // The search is written out because the language has to match too, and the lookup by type and
    // id has no argument for it.
    const res::Entry* menu = nullptr;
    for (const res::Entry& e : palmdex_)
      if (e.typeId == res::kMenu && e.nameId == IDR_TRAY_MENU && e.language == t.id) menu = &e;
    ASSERT_NE(menu, nullptr);
    std::vector<res::MenuItem> bar = res::ParseMenu(menu->data);

    // The bar holds a single popup, which is therefore also the last item of its level and carries
    // the end flag along with the popup flag.
    ASSERT_EQ(bar.size(), 1u);
    EXPECT_EQ(bar[0].flags, res::kMenuPopup | res::kMenuEnd);
    EXPECT_EQ(bar[0].text, t.popup);
    // Flags are compared as whole values, so a stray bit fails as well. Separators have id 0 and
    // no text, and just the last row carries the end flag.
    const struct {
      uint16_t flags;
      uint16_t id;
      std::u16string text;
    } expected[] = {
        {0, IDM_EXIT, t.exit},
        {res::kMenuSeparator, 0, u""},
        {0, IDM_TOUCHPANEL, t.touchPanel},
        {res::kMenuChecked, IDM_TOUCHPAD, t.touchpad},
        {res::kMenuSeparator, 0, u""},
        {0, IDM_SETTINGS, t.settings},
        {res::kMenuChecked, IDM_START_AT_LOGON, t.logon},
        {res::kMenuEnd, IDM_ABOUT, t.about},
    };
    const std::vector<res::MenuItem>& items = bar[0].children;
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(items.size(), std::size(expected));
    for (size_t i = 0; i < items.size(); ++i) {
      SCOPED_TRACE("item " + std::to_string(i + 1) + " " + res::Utf16ToUtf8(expected[i].text));
      EXPECT_EQ(items[i].flags, expected[i].flags);
      EXPECT_EQ(items[i].id, expected[i].id);
      EXPECT_EQ(items[i].text, expected[i].text);
      EXPECT_TRUE(items[i].children.empty());
    }
  }
}

// An icon group lists an image of every size the tray asks for from 100 to 300 % (the program
// icon also Explorer's sizes up to 256): 256-colour DIBs, the 256-pixel one a PNG.
TEST_F(CompiledResources, Icons_HoldEverySize_256Colours_The256PixelOneAPng) {
  std::vector<int> const tray = {16, 20, 24, 32, 48};
  const struct {
    uint16_t id;
    std::vector<int> sizes;
  } icons[] = {{IDI_APP, {16, 20, 24, 32, 40, 48, 64, 256}},
               {IDI_TOUCHPANEL_MODE, tray},
               {IDI_TOUCHPAD_MODE, tray}};
  for (const auto& icon : icons) {
    const std::vector<uint8_t>& group = Get(res::kGroupIcon, icon.id).data;
    // A 6-byte header and 14 bytes per image: the five tray sizes make 76 bytes, the program
    // icon's eight make 118. It is an assertion because the single bytes below are indexed without
    // a bounds check.
    ASSERT_EQ(group.size(), 6u + 14u * icon.sizes.size()) << "icon " << icon.id;
    EXPECT_EQ(Word(group, 2), 1);  // icons
    EXPECT_EQ(Word(group, 4), icon.sizes.size());
    for (size_t i = 0; i < icon.sizes.size(); ++i) {
      int const size = icon.sizes[i];
      SCOPED_TRACE("icon " + std::to_string(icon.id) + " at " + std::to_string(size));
      // Entry 2, for example, starts at 34. Offsets from there: width 0, height 1, colour count 2,
      // bits per pixel 6, byte length 8, image id 12. The images must come in the order of the
      // sizes table.
      size_t const at = 6 + 14 * i;
      EXPECT_EQ(group[at], size % 256);  // 0 means 256
      EXPECT_EQ(group[at + 1], size % 256);
      EXPECT_EQ(group[at + 2], 0);  // colour count: 0 means 256 or more
      const std::vector<uint8_t>& image = Get(res::kIcon, Word(group, at + 12)).data;
      EXPECT_EQ(image.size(), Dword(group, at + 8));
      // A PNG has no bitmap header, so this image is recognised by its signature and leaves the
      // loop before the DIB fields are read.
      if (size == 256) {
        EXPECT_EQ(Word(group, at + 6), 32);
        ASSERT_GE(image.size(), 8u);
        EXPECT_EQ(std::string(image.begin() + 1, image.begin() + 4), "PNG");
        continue;
      }
      EXPECT_EQ(Word(group, at + 6), 8);
      EXPECT_EQ(Dword(image, 4), static_cast<uint32_t>(size));      // biWidth
      EXPECT_EQ(Dword(image, 8), static_cast<uint32_t>(2 * size));  // biHeight: image and mask
      EXPECT_EQ(Word(image, 14), 8);                                // biBitCount
    }
  }
}

// A cursor group lists its 32, 48 and 64-pixel images; each image resource starts with its
// hotspot, then the 16-colour DIB.
TEST_F(CompiledResources, Cursors_Hold32_48And64At16Colours_WithTheirHotspots) {
  struct Hotspot {
    uint16_t x, y;
  };
  // Hotspots are listed for each size because they do not scale evenly: IDC_DRAG_SIZEWE has y at
  // 13, 16 and 26.
  const struct {
    uint16_t id;
    Hotspot at[3];  // at 32, 48 and 64 pixels
  } cursors[] = {
      {IDC_SCROLL_VERTICAL, {{12, 15}, {16, 20}, {24, 30}}},
      {IDC_SCROLL_HORIZONTAL, {{15, 11}, {22, 16}, {30, 22}}},
      {IDC_DRAG_NORMAL, {{10, 13}, {16, 20}, {20, 26}}},
      {IDC_DRAG_SIZENESW, {{7, 13}, {10, 18}, {14, 26}}},
      {IDC_DRAG_SIZENS, {{5, 13}, {8, 16}, {10, 26}}},
      {IDC_DRAG_SIZENWSE, {{7, 13}, {10, 18}, {14, 26}}},
      {IDC_DRAG_SIZEWE, {{10, 13}, {16, 16}, {20, 26}}},
      {IDC_DRAG_IBEAM, {{5, 9}, {8, 14}, {10, 18}}},
      {IDC_DRAG_CROSS, {{5, 12}, {8, 18}, {10, 24}}},
  };
  int const sizes[] = {32, 48, 64};
  for (const auto& c : cursors) {
    const std::vector<uint8_t>& group = Get(res::kGroupCursor, c.id).data;
    ASSERT_EQ(group.size(), 6u + 14u * 3) << "cursor " << c.id;
    EXPECT_EQ(Word(group, 2), 2);  // cursors
    EXPECT_EQ(Word(group, 4), 3);
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE("cursor " + std::to_string(c.id) + " at " + std::to_string(sizes[i]));
      size_t const at = 6 + 14 * i;
      // Width and height are 16-bit here, at offsets 0 and 2, where an icon entry has single
      // bytes. The length at 8 and the id at 12 are placed as for icons.
      EXPECT_EQ(Word(group, at), sizes[i]);
      EXPECT_EQ(Word(group, at + 2), 2 * sizes[i]);  // image and mask
      const std::vector<uint8_t>& image = Get(res::kCursor, Word(group, at + 12)).data;
      // The length in the group counts the four hotspot bytes as well as the DIB.
      EXPECT_EQ(image.size(), Dword(group, at + 8));
      EXPECT_EQ(Word(image, 0), c.at[i].x);
      EXPECT_EQ(Word(image, 2), c.at[i].y);
      // The hotspot moves each DIB field on by 4: the width from 4 to 8, the bit count from 14 to
      // 18.
      EXPECT_EQ(Dword(image, 4 + 4), static_cast<uint32_t>(sizes[i]));  // biWidth
      EXPECT_EQ(Word(image, 4 + 14), 4);                                // biBitCount
    }
  }
}

TEST_F(CompiledResources, LongPress_IsAnAnimatedCursorOnly) {
  const std::vector<uint8_t>& ani = Get(res::kAniCursor, IDC_LONG_PRESS).data;
  ASSERT_GE(ani.size(), 12u);
  EXPECT_EQ(std::string(ani.begin(), ani.begin() + 4), "RIFF");
  // The RIFF length leaves out the tag and the length field itself, 8 bytes together: a resource
  // of 1000 bytes records 992. Trailing padding would fail here too.
  EXPECT_EQ(Dword(ani, 4) + 8u, ani.size());
  EXPECT_EQ(std::string(ani.begin() + 8, ani.begin() + 12), "ACON");
  // LoadCursor finds it by type RT_ANICURSOR; no static cursor may shadow the id.
  EXPECT_EQ(res::Find(palmdex_, res::kGroupCursor, IDC_LONG_PRESS), nullptr);
}

TEST_F(CompiledResources, Manifests_RunAsInvoker_AndOnlyHoistelAsksForUiAccess) {
  // SetUp looks at Palmdex's path alone, so this file needs its own check; an empty path fails
  // here and does not skip.
  std::vector<res::Entry> hoistel = Load(HOISTEL_RES_FILE);
  ASSERT_FALSE(hoistel.empty()) << "cannot read " << HOISTEL_RES_FILE;
  const struct {
    const char* program;
    const std::vector<res::Entry>* entries;
    const char* uiAccess;
  } cases[] = {
      {"Palmdex", &palmdex_, "uiAccess=\"false\""},
      {"Hoistel", &hoistel, "uiAccess=\"true\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    // Id 1 is where Windows looks for the manifest of an executable.
    const res::Entry* manifest = res::Find(*c.entries, res::kManifest, 1);
    ASSERT_NE(manifest, nullptr);
    std::string text(manifest->data.begin(), manifest->data.end());
    // Level and uiAccess are searched for as one string, so their order and the single space
    // between them count. Reformatting the manifest means changing this text as well.
    EXPECT_NE(text.find("<requestedExecutionLevel level=\"asInvoker\" " + std::string(c.uiAccess)),
              std::string::npos)
        << text;
  }
}

}  // namespace
