// The font caches: fonts made once per font-bank handle and smoothing mode,
// the stock font when there is none, the choice of the entry a 21st font
// replaces (however large the counts), and the release of every font.
#include <gtest/gtest.h>

#include <vector>

#include "scene/frames/font_caches.h"
#include "support/object_pass.h"
#include "velm/bank.h"

namespace {

class FontCaches : public ::testing::Test {
 protected:
  void SetUp() override {
    pass_.Start();
    velm::FreeFontCaches();
  }
  void TearDown() override { velm::FreeFontCaches(); }
  // A distinct font of the bank: its handle.
  uint32_t AddFont(int height) {
    FontInfoW info = {};
    info.font.lfHeight = -height;
    info.font.lfWeight = FW_NORMAL;
    wcscpy(info.font.lfFaceName, L"Tahoma");
    return AddFontW(pass_.Context(), 0, &info, 0, 0);
  }
  velmtest::ObjectPass pass_;
};

HFONT Stock() { return static_cast<HFONT>(GetStockObject(SYSTEM_FONT)); }

TEST_F(FontCaches, MadeOncePerHandleAndMode) {
  const uint32_t font = AddFont(12);
  const HFONT smooth = velm::GetCachedFont(font, 0);
  ASSERT_NE(Stock(), smooth);
  EXPECT_EQ(smooth, velm::GetCachedFont(font, 0));
  EXPECT_EQ(2u, velm::FontCacheEntries(0)[0].Uses);
  const HFONT rough = velm::GetCachedFont(font, 1);
  ASSERT_NE(smooth, rough);
  LOGFONTW made = {};
  ASSERT_EQ(static_cast<int>(sizeof made), GetObjectW(rough, sizeof made, &made));
  EXPECT_EQ(NONANTIALIASED_QUALITY, made.lfQuality);
  EXPECT_EQ(-12, made.lfHeight);
  // No font, or a handle the bank does not hold: the stock font, nothing cached.
  EXPECT_EQ(Stock(), velm::GetCachedFont(0, 0));
  EXPECT_EQ(Stock(), velm::GetCachedFont(font + 100, 0));
  EXPECT_EQ(0u, velm::FontCacheEntries(0)[1].Handle);
  // Releasing drops that entry and deletes its font.
  velm::ReleaseCachedFont(font, 1);
  EXPECT_EQ(0u, velm::FontCacheEntries(1)[0].Handle);
  EXPECT_EQ(0u, GetObjectType(rough));
  EXPECT_EQ(smooth, velm::FontCacheEntries(0)[0].Font);
  velm::ReleaseCachedFont(0, 0);
  velm::ReleaseCachedFont(font + 100, 0);
}

TEST_F(FontCaches, TwentyFirstFontReplacesTheLeastUsed) {
  struct Case {
    const char* what;
    uint32_t uses;       // of every entry
    int lighter;         // an entry used less (-1: none)
    int replaced;
  };
  const Case cases[] = {
      {"equal counts: the last entry", 2, -1, 19},
      {"the smallest count", 3, 7, 7},
      {"counts beyond 32767", 40000, -1, 19},
      {"counts beyond 32767, one smaller", 40000, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    velm::FreeFontCaches();
    std::vector<uint32_t> fonts;
    for (int i = 0; i < 21; ++i) fonts.push_back(AddFont(8 + i));
    std::vector<HFONT> made;
    for (int i = 0; i < 20; ++i) {
      const uint32_t uses = i == c.lighter ? c.uses - 1 : c.uses;
      for (uint32_t n = 0; n < uses; ++n) velm::GetCachedFont(fonts[i], 0);
      made.push_back(velm::FontCacheEntries(0)[i].Font);
    }
    velm::GetCachedFont(fonts[20], 0);
    const velm::FontCacheEntry* entries = velm::FontCacheEntries(0);
    EXPECT_EQ(fonts[20], entries[c.replaced].Handle);
    EXPECT_EQ(1u, entries[c.replaced].Uses);
    EXPECT_EQ(0u, GetObjectType(made[c.replaced]));
    for (int i = 0; i < 20; ++i) {
      if (i == c.replaced) continue;
      EXPECT_EQ(fonts[i], entries[i].Handle) << i;
    }
  }
}

TEST_F(FontCaches, FreeingDeletesEveryFontPastAHole) {
  std::vector<HFONT> made;
  for (int i = 0; i < 6; ++i) made.push_back(velm::GetCachedFont(AddFont(9 + i), i % 2));
  velm::ReleaseCachedFont(velm::FontCacheEntries(0)[1].Handle, 0);
  velm::FreeFontCaches();
  for (HFONT font : made) EXPECT_EQ(0u, GetObjectType(font));
  for (int i = 0; i < velm::kFontCacheSize; ++i) {
    EXPECT_EQ(0u, velm::FontCacheEntries(0)[i].Handle);
    EXPECT_EQ(0u, velm::FontCacheEntries(1)[i].Handle);
  }
}

}  // namespace
