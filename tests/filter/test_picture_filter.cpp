// The base of picture-filter objects without a plug-in: the row converter for
// every pair of depths, the nearest palette index, the output format with its
// index map and inverse table, palettes and pitches.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/seams.h"
#include "support/vector_levels.h"
#include "velm/filter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A filter object with the plug-in's operations stubbed, to reach the base.
class Filter : public CFilterImpl {
 public:
  // Sets by hand the picture fields that the tests need, since Open is stubbed here. Height stays
  // 1 because most tests convert single rows; a test that needs more sets the field itself.
  Filter(int pictureDepth, int w = 4) {
    depth = pictureDepth;
    width = w;
    height = 1;
  }
  // Does nothing because the tests keep their filters on the stack, where scope exit ends them.
  void Release() override {}
  uint32_t GetID() override { return 0; }
  int ReservedOpB() override { return 0; }
  int CanRead(CInputFile*) override { return 0; }
  int Open(CInputFile*) override { return 0; }
  int ReadPixels(CInputFile*, uint8_t*, int, uint8_t*, int) override { return 0; }

  // AllocPalette has to run first, as it provides the block the loop writes into. A failed ASSERT
  // leaves just this helper, not the calling test.
  void SetPictureColours(std::initializer_list<COLORREF> colours) {
    ASSERT_EQ(AllocPalette(static_cast<int>(colours.size())), 1);
    int i = 0;
    for (COLORREF c : colours) palette->palPalEntry[i++] = {GetRValue(c), GetGValue(c), GetBValue(c), 0};
  }
  // The row gets four spare bytes and everything is filled with 0xEE, so a write just past the row
  // shows up in the first spare byte. Output bytes that ConvertRow leaves alone come back as 0xEE,
  // which the test without a picture palette relies on.
  Bytes Convert(const Bytes& source, int count, int outBytes) {
    Bytes out(static_cast<size_t>(count * outBytes) + 4, 0xEE);
    ConvertRow(out.data(), source.data(), count);
    EXPECT_EQ(out[static_cast<size_t>(count * outBytes)], 0xEE) << "wrote past the row";
    out.resize(static_cast<size_t>(count * outBytes));
    return out;
  }
};

// Has the memory layout of LOGPALETTE, but with room for 256 entries where the Windows type
// declares one. Log() casts the whole object, so the three fields must keep their order and types,
// and nothing may be put before them.
struct Palette {
  WORD version = 0x300;
  WORD count = 0;
  PALETTEENTRY entries[256] = {};
  Palette(std::initializer_list<COLORREF> colours) {
    // count is both the write index and the final size: the first colour lands in entry 0 and
    // leaves count at 1. The list may hold at most 256 colours.
    for (COLORREF c : colours) entries[count++] = {GetRValue(c), GetGValue(c), GetBValue(c), 0};
  }
  LOGPALETTE* Log() { return reinterpret_cast<LOGPALETTE*>(this); }
};

// Lays out 16-bit pixels low byte first, as they sit in a row: 0x0821 becomes 0x21, 0x08.
Bytes Le16(std::initializer_list<unsigned> values) {
  Bytes out;
  for (unsigned v : values) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  return out;
}

// ---- ConvertRow ----

struct RowCase {
  const char* name;
  int from, to;
  Bytes source;
  Bytes expected;
};

// Direct colour is stored blue first. For 24 to 15, the bytes 0x08, 0x10, 0x18 lose three bits
// each and give blue 1, green 2, red 3, so 3 << 10 | 2 << 5 | 1 = 0x0C41. For 15 to 16, 0x7FFF
// becomes 0xFFDF because green gains a low bit that is left at zero.
TEST(ConvertRow, DirectColourBetweenEveryPairOfDepths) {
  const RowCase cases[] = {
      {"16 to 24 widens with zero low bits", 16, 24, Le16({0xFFFF, 0x0821}), {0xF8, 0xFC, 0xF8, 0x08, 0x04, 0x08}},
      {"15 to 16 moves red and green up", 15, 16, Le16({0x7FFF, 0x0421}), Le16({0xFFDF, 0x0841})},
      {"16 to 15 drops green's low bit", 16, 15, Le16({0xFFFF, 0x0841}), Le16({0x7FFF, 0x0421})},
      {"15 to 24", 15, 24, Le16({0x7C00, 0x001F}), {0x00, 0x00, 0xF8, 0xF8, 0x00, 0x00}},
      {"15 to 32 adds a zero byte", 15, 32, Le16({0x03E0}), {0x00, 0xF8, 0x00, 0x00}},
      {"16 to 32", 16, 32, Le16({0x07E0}), {0x00, 0xFC, 0x00, 0x00}},
      {"24 to 16 drops low bits", 24, 16, {0xFF, 0xFF, 0xFF, 0x07, 0x03, 0x07}, Le16({0xFFFF, 0x0000})},
      {"24 to 15", 24, 15, {0x08, 0x10, 0x18}, Le16({0x0C41})},
      {"32 to 15", 32, 15, {0x08, 0x10, 0x18, 0x99}, Le16({0x0C41})},
      {"32 to 16", 32, 16, {0xF8, 0x00, 0x00, 0x99}, Le16({0x001F})},
      {"24 to 32", 24, 32, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 0, 4, 5, 6, 0}},
      {"32 to 24 keeps three bytes", 32, 24, {1, 2, 3, 9, 4, 5, 6, 9}, {1, 2, 3, 4, 5, 6}},
      {"24 to 24 copies", 24, 24, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {"32 to 32 copies", 32, 32, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"15 to 15 copies", 15, 15, Le16({0x7FFF}), Le16({0x7FFF})},
      {"16 to 16 copies", 16, 16, Le16({0xFFFF}), Le16({0xFFFF})},
  };
  for (const RowCase& c : cases) {
    Filter f(c.from);
    ASSERT_EQ(f.SetOutputFormat(c.to, nullptr), 0) << c.name;
    // Adding one makes 15 bits count as two bytes, while 16, 24 and 32 still give 2, 3 and 4. The
    // pixel count then follows from the expected bytes, so a case needs no count of its own.
    const int outBytes = (c.to + 1) / 8;
    const int count = static_cast<int>(c.expected.size()) / outBytes;
    EXPECT_EQ(f.Convert(c.source, count, outBytes), c.expected) << c.name;
  }
}

// Pixel 1 is red 0x1F, green 0x10, blue 0x0F. At 15 bits that is 0x0C00 | 0x0040 | 1 = 0x0C41,
// where 0x18 is red with its low three bits already cleared; at 16 bits it is 0x1800 | 0x0080 | 1
// = 0x1881.
TEST(ConvertRow, EightBitsThroughThePicturePalette) {
  const RowCase cases[] = {
      {"to 15", 8, 15, {1, 0}, Le16({(0x18 << 7) | (0x10 << 2) | (0x0F >> 3), 0})},
      {"to 16", 8, 16, {1, 0}, Le16({(0x1F >> 3) << 11 | (0x10 >> 2) << 5 | (0x0F >> 3), 0})},
      {"to 24", 8, 24, {1, 0}, {0x0F, 0x10, 0x1F, 0, 0, 0}},
      {"to 32", 8, 32, {1}, {0x0F, 0x10, 0x1F, 0}},
  };
  for (const RowCase& c : cases) {
    Filter f(8);
    f.SetPictureColours({RGB(0, 0, 0), RGB(0x1F, 0x10, 0x0F)});
    ASSERT_EQ(f.SetOutputFormat(c.to, nullptr), 0) << c.name;
    const int outBytes = (c.to + 1) / 8;
    const int count = static_cast<int>(c.expected.size()) / outBytes;
    EXPECT_EQ(f.Convert(c.source, count, outBytes), c.expected) << c.name;
  }
  // Without a picture palette nothing is written.
  Filter bare(8);
  // A missing picture palette does not make SetOutputFormat fail; it shows in the conversion,
  // where Convert's 0xEE fill survives.
  ASSERT_EQ(bare.SetOutputFormat(24, nullptr), 0);
  EXPECT_EQ(bare.Convert({1}, 1, 3), (Bytes{0xEE, 0xEE, 0xEE}));
}

// Rows through the index map at every vector width the processor offers, on
// random maps and odd widths. Both rows end against a guard page, so a byte
// read or written past either end faults.
TEST(ConvertRow, IndexMapRowsAtEveryVectorWidth) {
  Filter f(8);
  f.SetPictureColours({RGB(0, 0, 0), RGB(255, 0, 0)});
  Palette target = {RGB(0, 0, 0), RGB(0, 255, 0), RGB(250, 0, 0)};
  // The target differs from the picture's palette, which is what makes the filter build an index
  // map. The test then overwrites that map in place.
  ASSERT_EQ(f.SetOutputFormat(8, target.Log()), 0);
  ASSERT_NE(f.indexMap, nullptr);
  // A fixed seed repeats the same maps and rows in each run, so a failure can be reproduced.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // Takes the top byte because the low bits of such a generator, which wraps at 2^32, repeat
    // after short periods.
    return static_cast<uint8_t>(seed >> 24);
  };
  for (int round = 0; round < 4; ++round) {
    // Every entry a random value, so each part of the table is looked at.
    for (int k = 0; k < 256; ++k) f.indexMap[k] = next();
    // The widths sit just below, on and above 8, 64, 128 and 256, where a vector loop hands over
    // to its remainder. Long widths also need (i * 7) % n to hit distinct places: with 259 = 7 *
    // 37 the places would repeat after 37 steps and later values would overwrite earlier ones.
    for (int n : {1, 3, 7, 8, 9, 63, 64, 65, 127, 128, 129, 191, 255, 256, 653}) {
      auto* source = static_cast<uint8_t*>(velm::GuardAlloc(static_cast<size_t>(n), 1));
      auto* out = static_cast<uint8_t*>(velm::GuardAlloc(static_cast<size_t>(n), 1));
      ASSERT_TRUE(source && out);
      for (int i = 0; i < n; ++i) source[i] = next();
      // Every byte value appears in the longer rows.
      if (n >= 256)
        for (int i = 0; i < 256; ++i) source[(i * 7) % n] = static_cast<uint8_t>(i);
      for (int level : velmtest::VectorLevels()) {
        velm::SetWideVectorsForTest(level);
        // Refilled for each level, so that correct bytes left by the previous level cannot hide a
        // row that was not written.
        std::memset(out, 0xEE, static_cast<size_t>(n));
        // Calls ConvertRow directly, since Convert's own buffer has spare bytes and would not end
        // at the guard page.
        f.ConvertRow(out, source, n);
        for (int i = 0; i < n; ++i)
          ASSERT_EQ(out[i], f.indexMap[source[i]])
              << "width " << n << ", byte " << i << ", " << velmtest::VectorLevelName(level);
      }
      // Resets the override once the levels are done, so the last one tried does not carry over to
      // later rows and tests.
      velm::SetWideVectorsForTest(-1);
      velm::GuardFree(source);
      velm::GuardFree(out);
    }
  }
}

// ---- NearestPaletteIndex ----

TEST(NearestPaletteIndex, SumOfChannelDistancesWithTiesToTheLowerIndex) {
  Palette p = {RGB(10, 0, 0), RGB(0, 10, 0), RGB(0, 0, 10), RGB(5, 5, 5)};
  // This also tells the measure from squared distance, under which entry 3 would win with 75
  // against 100.
  EXPECT_EQ(NearestPaletteIndex(p.Log(), 0, 0, 0), 0);     // 0, 1 and 2 tie at 10; 3 is at 15
  EXPECT_EQ(NearestPaletteIndex(p.Log(), 5, 5, 0), 3);     // 0 and 1 at 10, 3 at 5
  EXPECT_EQ(NearestPaletteIndex(p.Log(), 0, 0, 10), 2);    // exact
  Palette tie = {RGB(50, 50, 50), RGB(20, 0, 0), RGB(0, 20, 0)};
  // Entry 0 is 130 away, so the answer 1 comes from the tie and not from a default of 0.
  EXPECT_EQ(NearestPaletteIndex(tie.Log(), 10, 10, 0), 1);  // 1 and 2 tie at 20
  Palette empty = {};
  // An empty or null palette answers 0, which a caller cannot tell from a real match at index 0.
  EXPECT_EQ(NearestPaletteIndex(empty.Log(), 1, 2, 3), 0);
  EXPECT_EQ(NearestPaletteIndex(nullptr, 1, 2, 3), 0);
}

// ---- Output format ----

TEST(OutputFormat, EightBitsWithThePicturesOwnPaletteCopiesRows) {
  Filter f(8);
  f.SetPictureColours({RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0)});
  ASSERT_EQ(f.SetOutputFormat(8, f.palette), 0);
  EXPECT_EQ(f.conversionNeeded, 0);
  EXPECT_EQ(f.indexMap, nullptr);
  EXPECT_EQ(f.targetPalette, nullptr);
  // An equal copy also converts nothing and builds no map.
  Palette same = {RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0)};
  // This palette lies at another address, so equality has to be judged by the entries and not by
  // the pointer.
  ASSERT_EQ(f.SetOutputFormat(8, same.Log()), 0);
  EXPECT_EQ(f.conversionNeeded, 0);
  EXPECT_EQ(f.indexMap, nullptr);
  EXPECT_EQ(f.Convert({2, 1, 0}, 3, 1), (Bytes{2, 1, 0}));
}

TEST(OutputFormat, AChangedTargetEntryRebuildsTheIndexMap) {
  Filter f(8);
  f.SetPictureColours({RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0)});
  Palette target = {RGB(0, 0, 0), RGB(0, 250, 0), RGB(250, 0, 0)};
  ASSERT_EQ(f.SetOutputFormat(8, target.Log()), 0);
  EXPECT_EQ(f.conversionNeeded, 1);
  ASSERT_NE(f.indexMap, nullptr);
  // Picture red (255, 0, 0) is 5 away from target entry 2, and green is 5 away from entry 1, so
  // the two indexes swap.
  EXPECT_EQ(f.Convert({0, 1, 2}, 3, 1), (Bytes{0, 2, 1}));
  // The same target again keeps the map.
  ASSERT_EQ(f.SetOutputFormat(8, target.Log()), 0);
  EXPECT_EQ(f.Convert({0, 1, 2}, 3, 1), (Bytes{0, 2, 1}));
  // One entry changed: the map follows at the next SetOutputFormat.
  target.entries[2] = {0, 0, 250, 0};
  target.entries[1] = {250, 0, 0, 0};
  // The pointer is the same as before, so the change can be noticed only by comparing contents.
  // Red now matches entry 1 at distance 5; green is 255 from black and 505 from the other two, so
  // it falls to 0.
  ASSERT_EQ(f.SetOutputFormat(8, target.Log()), 0);
  EXPECT_EQ(f.Convert({0, 1, 2}, 3, 1), (Bytes{0, 1, 0}));
}

TEST(OutputFormat, DirectColourToEightBitsThroughTheInverseTable) {
  Palette target = {RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 255, 0)};
  for (int from : {15, 16, 24, 32}) {
    Filter f(from);
    ASSERT_EQ(f.SetOutputFormat(8, target.Log()), 0) << from;
    ASSERT_NE(f.inverseTable, nullptr);
    Bytes red, blue;
    if (from == 15) {
      // The second pixel is a darker red with field value 24 of 31, still nearer to full red than
      // to black. It checks a colour that is not itself in the palette.
      red = Le16({0x7C00, 0x6000});
      blue = Le16({0x001F});
    } else if (from == 16) {
      red = Le16({0xF800, 0xC000});
      blue = Le16({0x001F});
    } else {
      red = from == 24 ? Bytes{0, 0, 255, 0, 0, 200} : Bytes{0, 0, 255, 0, 0, 0, 200, 0};
      blue = from == 24 ? Bytes{255, 0, 0} : Bytes{255, 0, 0, 0};
    }
    EXPECT_EQ(f.Convert(red, 2, 1), (Bytes{1, 1})) << from;
    EXPECT_EQ(f.Convert(blue, 1, 1), (Bytes{2})) << from;
  }
}

TEST(OutputFormat, AColourWhoseNearestIndexIs253ConvertsEveryTime) {
  // Index 253 is also the mark of a table entry not computed yet.
  Palette target = {};
  for (int i = 0; i < 256; ++i) target.entries[i] = {0, 0, 200, 0};
  target.entries[253] = {100, 100, 100, 0};
  target.entries[7] = {200, 0, 0, 0};
  // The entries were written directly, so the count has to be set by hand; it would otherwise stay
  // 0.
  target.count = 256;
  Filter f(24);
  ASSERT_EQ(f.SetOutputFormat(8, target.Log()), 0);
  const Bytes grey = {100, 100, 100};
  // Blue 98, green 101 and red 103 are 2 + 1 + 3 = 6 away from entry 253.
  const Bytes nearGrey = {98, 101, 103};
  const Bytes red = {0, 0, 201};
  // The second pass meets table entries that the first has already visited. A result of 253 reads
  // like an uncomputed entry and must still come out right, while 7 is an ordinary value beside
  // it.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(f.Convert(grey, 1, 1), (Bytes{253}));
    EXPECT_EQ(f.Convert(nearGrey, 1, 1), (Bytes{253}));
    EXPECT_EQ(f.Convert(red, 1, 1), (Bytes{7}));
  }
}

TEST(OutputFormat, RefusedDepthsAndPalettes) {
  Filter f(24);
  EXPECT_EQ(f.SetOutputFormat(8, nullptr), kPictureBadArguments);
  Palette big = {RGB(1, 2, 3)};
  // One more than the block can hold, so the count must be refused before any entry past 255 is
  // read.
  big.count = 257;
  EXPECT_EQ(f.SetOutputFormat(8, big.Log()), kPictureBadArguments);
  for (int depth : {0, 1, 4, 12, 33}) EXPECT_EQ(f.SetOutputFormat(depth, nullptr), kPictureBadArguments) << depth;
  // The refusals above leave the object usable: a valid depth is still accepted afterwards.
  EXPECT_EQ(f.SetOutputFormat(32, nullptr), 0);
  EXPECT_EQ(f.outputBytesPerPixel, 4);
}

TEST(OutputFormat, OutOfMemoryForTheInverseTableIsReported) {
  Palette target = {RGB(0, 0, 0), RGB(255, 255, 255)};
  Filter f(24);
  velm::InjectAllocFailures(0, 2);
  EXPECT_EQ(f.SetOutputFormat(8, target.Log()), kPictureNoMemory);
  velm::ClearAllocFailures();
  // The same object is tried again, so the failed call must not leave it looking as if this format
  // were already set up.
  EXPECT_EQ(f.SetOutputFormat(8, target.Log()), 0);
  EXPECT_EQ(f.Convert({255, 255, 255}, 1, 1), (Bytes{1}));
}

// ---- Palettes and pitch ----

TEST(AllocPalette, ClampsTheEntryCountToTheBlock) {
  Filter f(8);
  ASSERT_EQ(f.AllocPalette(1000), 1);
  EXPECT_EQ(f.palette->palNumEntries, 256);
  EXPECT_EQ(f.palette->palVersion, 0x300);
  f.palette->palPalEntry[7].peRed = 9;
  ASSERT_EQ(f.AllocPalette(16), 1);
  EXPECT_EQ(f.palette->palNumEntries, 16);
  // Entry 7 lies within the new 16 entries, so reading 0 instead of 9 shows that AllocPalette
  // clears the old contents.
  EXPECT_EQ(f.palette->palPalEntry[7].peRed, 0);
  ASSERT_EQ(f.AllocPalette(-3), 1);
  EXPECT_EQ(f.palette->palNumEntries, 0);
}

// Bytes per pixel follow (depth + 1) / 8, which gives 0 below 8 bits, so those row sizes cannot
// come from width times bytes per pixel. Rows are not padded to four bytes: five 24-bit pixels
// take 15.
TEST(ComputePitch, RowBytesAndBytesPerPixelByDepth) {
  struct Case {
    int depth, width, rowBytes, bytesPerPixel;
  } cases[] = {{1, 1, 2, 0},   {1, 17, 4, 0},  {4, 5, 3, 0},   {8, 5, 5, 1},    {15, 5, 10, 2},
               {16, 5, 10, 2}, {24, 5, 15, 3}, {32, 5, 20, 4}, {12, 5, 5, 1}};
  for (const Case& c : cases) {
    Filter f(c.depth, c.width);
    f.ComputePitch();
    EXPECT_EQ(f.rowBytes, c.rowBytes) << c.depth << " x " << c.width;
    EXPECT_EQ(f.bytesPerPixel, c.bytesPerPixel) << c.depth;
  }
}

TEST(Defaults, PropertiesOfANewFilterObject) {
  Filter f(24, 7);
  f.height = 3;
  // Larger than the 21 bytes that seven 24-bit pixels fill, so the image size of 72 below proves
  // to be pitch times height, 24 * 3.
  f.pitch = 24;
  EXPECT_EQ(f.frameCount, 1);
  EXPECT_EQ(f.GetSaveDepths(), kSaveDepthAll);
  EXPECT_EQ(f.GetImageSize(), 72);
  EXPECT_EQ(f.GetPropertyD(), 1);
  RECT r;
  f.GetFrameRect(&r);
  EXPECT_TRUE(r.left == 0 && r.top == 0 && r.right == 7 && r.bottom == 3);
  COLORREF colour = 5;
  EXPECT_EQ(f.GetTransparentColor(&colour), 0);
  // The base refuses to save or animate even with null streams and pixels, so it has to answer
  // without touching its arguments.
  EXPECT_EQ(f.SaveImage(nullptr, nullptr, 1, 1, 24, 3, nullptr, nullptr, 0), kPictureCannotSave);
  EXPECT_EQ(f.BeginAnimation(nullptr, 1, 1, 24, 0, 0, 0, 0, 0, 0), kPictureCannotSave);
}

}  // namespace
