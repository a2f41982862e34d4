// Palette mapping: the nearest-entry search in both of its forms over random
// palettes of every size, and the palette-to-palette remap table.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "core/seams.h"
#include "palette/palettes.h"
#include "support/guard.h"
#include "velm/palette.h"
#include "velm/palette_remap.h"

namespace {

PALETTEENTRY Entry(COLORREF c, BYTE flags = 0) { return PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), flags}; }

long Distance(const PALETTEENTRY& e, COLORREF c) {
  const long dr = e.peRed - GetRValue(c), dg = e.peGreen - GetGValue(c), db = e.peBlue - GetBValue(c);
  return dr * dr + dg * dg + db * db;
}

// ---- Nearest-entry search ----

TEST(NearestSearch, BothFormsFindANearestEntryOfRandomPalettes) {
  // Palettes of every size with repeated colours and extra black entries;
  // colours of full precision, many far from every entry. Whatever the form,
  // the answer is an entry at the least distance; an exact match is the first
  // one; the plain form takes the highest of equally near entries; with 256
  // entries black is 0 and nothing else is.
  std::mt19937 rng(4321);
  const int counts[] = {1, 2, 3, 4, 5, 16, 17, 100, 255, 256};
  for (int mode : {0, static_cast<int>(velm::kCpuMmx)}) {
    velm::SetCpuFeatureOverride(mode);
    for (int round = 0; round < 40; ++round)
      for (int count : counts) {
        std::vector<PALETTEENTRY> entries(count);
        for (PALETTEENTRY& e : entries) {
          const unsigned pick = rng() % 10;
          if (pick == 0)
            e = Entry(0);
          else if (pick == 1 && &e != &entries[0])
            e = (&e)[-1];
          else
            e = Entry(rng() & 0xFFFFFF, static_cast<BYTE>(rng()));  // flags bytes never count
        }
        for (int n = 0; n < 20; ++n) {
          COLORREF colour = rng() & 0xFFFFFF;
          if (n == 0) colour = 0;
          if (n == 1) colour = RGB(1, 0, 0);
          if (n == 2) colour = RGB(entries[count / 2].peRed, entries[count / 2].peGreen, entries[count / 2].peBlue);
          const int result = velm::FindNearestPaletteEntry(entries.data(), count, colour);
          SCOPED_TRACE(::testing::Message() << (mode ? "pairs" : "plain") << ", " << count << " entries, colour 0x"
                                            << std::hex << colour);
          if (count == 256 && colour == 0) {
            ASSERT_EQ(result, 0);
            continue;
          }
          const int first = count == 256 ? 1 : 0;
          ASSERT_GE(result, first);
          ASSERT_LT(result, count);
          long best = LONG_MAX;
          int firstExact = -1, lastBest = -1;
          for (int i = first; i < count; ++i) {
            const long d = Distance(entries[i], colour);
            if (d == 0 && firstExact < 0) firstExact = i;
            if (d <= best) best = d, lastBest = i;
          }
          ASSERT_EQ(Distance(entries[result], colour), best) << "index " << result;
          if (firstExact >= 0) {
            ASSERT_EQ(result, firstExact);
          } else if (mode == 0) {
            ASSERT_EQ(result, lastBest);
          }
        }
      }
  }
}

// ---- Remap tables ----

LogPalette256 MakePalette(const std::vector<COLORREF>& colours) {
  LogPalette256 p{};
  p.palVersion = 0x300;
  p.palNumEntries = static_cast<WORD>(colours.size());
  for (size_t i = 0; i < colours.size(); ++i) p.palPalEntry[i] = Entry(colours[i]);
  return p;
}
const LOGPALETTE* Log(const LogPalette256& p) { return reinterpret_cast<const LOGPALETTE*>(&p); }

// 256 distinct colours, entry 0 black.
std::vector<COLORREF> DistinctColours() {
  std::vector<COLORREF> c(256);
  for (int i = 1; i < 256; ++i) c[i] = RGB(i, 255 - i, (i * 7) & 0xFF);
  return c;
}

TEST(PaletteRemap, EqualColoursNeedNoTable) {
  const LogPalette256 a = MakePalette(DistinctColours());
  LogPalette256 flagsOnly = a;
  for (PALETTEENTRY& e : flagsOnly.palPalEntry) e.peFlags = PC_NOCOLLAPSE;
  for (int flag : {0, 1})
    for (const LogPalette256* other : {&a, static_cast<const LogPalette256*>(&flagsOnly)}) {
      uint8_t table[256];
      std::memset(table, 0xEE, sizeof(table));
      EXPECT_EQ(BuildPaletteRemap(table, Log(a), Log(*other), flag), 0);
      for (uint8_t b : table) ASSERT_EQ(b, 0xEE) << "the table was touched";
    }
}

TEST(PaletteRemap, MapsEachSourceEntryToTheDestinationEntryOfItsColour) {
  // The destination holds the source's colours in another order (entry 0
  // stays black): the table is that permutation, with and without the flag.
  const std::vector<COLORREF> source = DistinctColours();
  std::vector<int> where(256);
  std::vector<COLORREF> destination(256);
  for (int i = 0; i < 256; ++i) where[i] = i == 0 ? 0 : 1 + (i * 37) % 255;
  for (int i = 0; i < 256; ++i) destination[where[i]] = source[i];
  const LogPalette256 s = MakePalette(source), d = MakePalette(destination);
  for (int flag : {0, 1}) {
    uint8_t table[256] = {};
    ASSERT_EQ(BuildPaletteRemap(table, Log(d), Log(s), flag), 1);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], where[i]) << "entry " << i << " flag " << flag;
  }
}

TEST(PaletteRemap, TableIsWholeWhenTheSourceHasFewerEntries) {
  // A 16-colour source: its entries are mapped, every index beyond them keeps
  // its value, whatever the table held before.
  std::vector<COLORREF> colours = DistinctColours();
  const LogPalette256 destination = MakePalette(colours);
  colours.resize(16);
  std::swap(colours[3], colours[9]);
  const LogPalette256 source = MakePalette(colours);
  for (int flag : {0, 1}) {
    uint8_t table[256];
    std::memset(table, 0xEE, sizeof(table));
    ASSERT_EQ(BuildPaletteRemap(table, Log(destination), Log(source), flag), 1);
    for (int i = 0; i < 256; ++i) {
      const int expected = i == 3 ? 9 : i == 9 ? 3 : i;
      ASSERT_EQ(table[i], expected) << "entry " << i << " flag " << flag;
    }
  }
}

TEST(PaletteRemap, FlagKeepsEveryEntryButTheFirstOffIndexZero) {
  // A small destination whose entry 0 is black and whose others are far from
  // black: without the flag dark source colours land on 0, with it only
  // source entry 0 does.
  const LogPalette256 destination = MakePalette({RGB(0, 0, 0), RGB(200, 0, 0), RGB(0, 90, 0), RGB(255, 255, 255)});
  const LogPalette256 source = MakePalette({RGB(0, 0, 0), RGB(2, 2, 2), RGB(0, 0, 0), RGB(0, 80, 0), RGB(250, 0, 0)});
  const struct {
    int flag;
    uint8_t expected[5];
  } cases[] = {{0, {0, 0, 0, 2, 1}}, {1, {0, 2, 2, 2, 1}}};
  for (const auto& c : cases) {
    uint8_t table[256] = {};
    ASSERT_EQ(BuildPaletteRemap(table, Log(destination), Log(source), c.flag), 1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(table[i], c.expected[i]) << "entry " << i << " flag " << c.flag;
  }
}

TEST(PaletteRemap, DegenerateInputs) {
  const LogPalette256 one = MakePalette({RGB(9, 9, 9)});
  const LogPalette256 empty = MakePalette({});
  const LogPalette256 some = MakePalette({RGB(0, 0, 0), RGB(1, 2, 3), RGB(50, 60, 70)});
  uint8_t table[256];
  std::memset(table, 0xEE, sizeof(table));
  EXPECT_EQ(BuildPaletteRemap(nullptr, Log(one), Log(some), 0), 0);
  EXPECT_EQ(BuildPaletteRemap(table, nullptr, Log(some), 0), 0);
  EXPECT_EQ(BuildPaletteRemap(table, Log(one), nullptr, 0), 0);
  EXPECT_EQ(BuildPaletteRemap(table, Log(empty), Log(some), 1), 0) << "no destination entry to map to";
  EXPECT_EQ(table[0], 0xEE);
  // One destination entry: with the flag there is no entry 1 and up to search,
  // so every colour takes the one entry.
  for (int flag : {0, 1}) {
    ASSERT_EQ(BuildPaletteRemap(table, Log(one), Log(some), flag), 1);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[1], 0);
    EXPECT_EQ(table[2], 0);
    EXPECT_EQ(table[3], 3);
  }
}

TEST(PaletteRemap, EntryCountsAboveTheTableAreNotFollowed) {
  // A count word that claims more entries than a palette can hold: the 256
  // entries are read and nothing past them (the block ends at a guard page).
  auto* block = static_cast<LogPalette256*>(velm::GuardAlloc(sizeof(LogPalette256), 1));
  ASSERT_TRUE(velmtest::IsInaccessible(reinterpret_cast<uint8_t*>(block) + sizeof(LogPalette256)));
  *block = MakePalette(DistinctColours());
  block->palNumEntries = 0xFFFF;
  const LogPalette256 reversed = [] {
    std::vector<COLORREF> c = DistinctColours();
    std::reverse(c.begin() + 1, c.end());
    return MakePalette(c);
  }();
  uint8_t table[256] = {};
  EXPECT_EQ(BuildPaletteRemap(table, Log(reversed), reinterpret_cast<const LOGPALETTE*>(block), 0), 1);
  EXPECT_EQ(table[1], 255);
  EXPECT_EQ(table[255], 1);
  EXPECT_EQ(BuildPaletteRemap(table, reinterpret_cast<const LOGPALETTE*>(block), Log(reversed), 0), 1);
  EXPECT_EQ(table[2], 254);
  velm::GuardFree(block);
}

}  // namespace
