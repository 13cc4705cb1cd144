// The real compiled resources of Palmdex and Hoistel: what the program loads by id must be
// there, with the exact texts, flags, image formats and hotspots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostwin/resfile.h"
#include "resources/resource.h"

namespace res = hostwin::res;

namespace {

constexpr uint16_t kJapanese = 0x0411;  // 1041
constexpr uint16_t kEnglish = 0x0409;   // 1033, United States

class CompiledResources : public ::testing::Test {
 protected:
  static std::vector<res::Entry> Load(const char* path) {
    if (std::string(path).empty()) return {};
    return res::ReadResFile(path);
  }

  void SetUp() override {
    if (std::string(PALMDEX_RES_FILE).empty()) {
      GTEST_SKIP() << "no mingw-w64 windres at configure time (tools/install-deps.sh)";
    }
    palmdex_ = Load(PALMDEX_RES_FILE);
    ASSERT_FALSE(palmdex_.empty()) << "cannot read " << PALMDEX_RES_FILE;
  }

  const res::Entry& Get(uint16_t type, uint16_t id) {
    const res::Entry* e = res::Find(palmdex_, type, id);
    if (!e) {
      ADD_FAILURE() << "no resource of type " << type << " and id " << id;
      static const res::Entry none{};
      return none;
    }
    return *e;
  }

  static uint16_t Word(const std::vector<uint8_t>& d, size_t at) {
    return at + 2 <= d.size() ? static_cast<uint16_t>(d[at] | (d[at + 1] << 8)) : 0xCCCC;
  }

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
  for (const res::Entry& e : palmdex_) menus += e.typeId == res::kMenu;
  EXPECT_EQ(menus, std::size(languages));

  for (const Text& t : languages) {
    SCOPED_TRACE(t.language);
    const res::Entry* menu = nullptr;
    for (const res::Entry& e : palmdex_)
      if (e.typeId == res::kMenu && e.nameId == IDR_TRAY_MENU && e.language == t.id) menu = &e;
    ASSERT_NE(menu, nullptr);
    std::vector<res::MenuItem> bar = res::ParseMenu(menu->data);

    ASSERT_EQ(bar.size(), 1u);
    EXPECT_EQ(bar[0].flags, res::kMenuPopup | res::kMenuEnd);
    EXPECT_EQ(bar[0].text, t.popup);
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

// Icon groups list one 32x32 256-colour image; the image itself is a DIB of 8 bits a pixel.
TEST_F(CompiledResources, Icons_AreOne32x32ImageOf256Colours) {
  for (uint16_t id : {IDI_APP, IDI_TOUCHPANEL_MODE, IDI_TOUCHPAD_MODE}) {
    SCOPED_TRACE("icon " + std::to_string(id));
    const std::vector<uint8_t>& group = Get(res::kGroupIcon, id).data;
    ASSERT_EQ(group.size(), 6u + 14u);
    EXPECT_EQ(Word(group, 2), 1);  // icons
    EXPECT_EQ(Word(group, 4), 1);  // one image
    EXPECT_EQ(group[6], 32);
    EXPECT_EQ(group[7], 32);
    EXPECT_EQ(group[8], 0);  // colour count: 0 means 256
    EXPECT_EQ(Word(group, 12), 8);
    const std::vector<uint8_t>& image = Get(res::kIcon, Word(group, 18)).data;
    EXPECT_EQ(image.size(), Dword(group, 14));
    EXPECT_EQ(Dword(image, 4), 32u);  // biWidth
    EXPECT_EQ(Dword(image, 8), 64u);  // biHeight: image and mask
    EXPECT_EQ(Word(image, 14), 8);    // biBitCount
  }
}

// A cursor image resource starts with its hotspot, then the 16-colour DIB.
TEST_F(CompiledResources, Cursors_Are32x32At16Colours_WithTheirHotspots) {
  const struct {
    uint16_t id;
    uint16_t x, y;
  } cursors[] = {
      {IDC_SCROLL_VERTICAL, 12, 15}, {IDC_SCROLL_HORIZONTAL, 15, 11},
      {IDC_DRAG_NORMAL, 10, 13},     {IDC_DRAG_SIZENESW, 7, 13},
      {IDC_DRAG_SIZENS, 5, 13},      {IDC_DRAG_SIZENWSE, 7, 13},
      {IDC_DRAG_SIZEWE, 10, 13},     {IDC_DRAG_IBEAM, 5, 9},
      {IDC_DRAG_CROSS, 5, 12},
  };
  for (const auto& c : cursors) {
    SCOPED_TRACE("cursor " + std::to_string(c.id));
    const std::vector<uint8_t>& group = Get(res::kGroupCursor, c.id).data;
    ASSERT_EQ(group.size(), 6u + 14u);
    EXPECT_EQ(Word(group, 2), 2);  // cursors
    EXPECT_EQ(Word(group, 4), 1);  // one image
    EXPECT_EQ(Word(group, 6), 32);
    EXPECT_EQ(Word(group, 8), 64);  // image and mask
    const std::vector<uint8_t>& image = Get(res::kCursor, Word(group, 18)).data;
    EXPECT_EQ(image.size(), Dword(group, 14));
    EXPECT_EQ(Word(image, 0), c.x);
    EXPECT_EQ(Word(image, 2), c.y);
    EXPECT_EQ(Dword(image, 4 + 4), 32u);  // biWidth
    EXPECT_EQ(Word(image, 4 + 14), 4);    // biBitCount
  }
}

TEST_F(CompiledResources, LongPress_IsAnAnimatedCursorOnly) {
  const std::vector<uint8_t>& ani = Get(res::kAniCursor, IDC_LONG_PRESS).data;
  ASSERT_GE(ani.size(), 12u);
  EXPECT_EQ(std::string(ani.begin(), ani.begin() + 4), "RIFF");
  EXPECT_EQ(Dword(ani, 4) + 8u, ani.size());
  EXPECT_EQ(std::string(ani.begin() + 8, ani.begin() + 12), "ACON");
  // LoadCursor finds it by type RT_ANICURSOR; no static cursor may shadow the id.
  EXPECT_EQ(res::Find(palmdex_, res::kGroupCursor, IDC_LONG_PRESS), nullptr);
}

TEST_F(CompiledResources, Manifests_RunAsInvoker_AndOnlyHoistelAsksForUiAccess) {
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
    const res::Entry* manifest = res::Find(*c.entries, res::kManifest, 1);
    ASSERT_NE(manifest, nullptr);
    std::string text(manifest->data.begin(), manifest->data.end());
    EXPECT_NE(text.find("<requestedExecutionLevel level=\"asInvoker\" " + std::string(c.uiAccess)),
              std::string::npos)
        << text;
  }
}

}  // namespace
