// Depth conversion: the row converters on the values that matter (black,
// colours that pack to 0, the widest fields), the convert-copy op of every
// source format into every destination format, at each vector width, against
// the reference model in padded top-down and bottom-up buffers and at the end
// of tight buffers before an inaccessible page, and the expansion of
// 16-colour rows into 8-bit indexes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "core/seams.h"
#include "palette/palettes.h"
#include "pixel/convert.h"
#include "pixel/pixel_engine.h"
#include "support/guard.h"
#include "support/palette_test.h"
#include "support/pixel_buffer.h"
#include "support/pixel_model.h"
#include "support/vector_levels.h"
#include "velm/palette.h"
#include "velm/pixel.h"

using pxmodel::Format;
using pxmodel::Image;
using pxtest::Layout;
using pxtest::PixelBuffer;
using velm::pixel::ConvertRowTable;
using velm::pixel::PixelOpTable;

namespace {

const auto& kFormats = pxtest::kAllFormats;
const auto& kLayouts = pxtest::kAllLayouts;

PALETTEENTRY Entry(COLORREF c) {
  return PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), 0};
}

// A palette record made by hand, so that it may hold what shared palettes
// never do (a second pure black entry); with or without the nearest-index
// cache.
struct HandPalette {
  SharedPalette palette{};
  std::vector<uint8_t> cache;
  explicit HandPalette(bool withCache) {
    palette.version = 0x300;
    palette.entryCount = 256;
    for (PALETTEENTRY& e : palette.entries) e = Entry(RGB(200, 200, 200));
    palette.entries[0] = Entry(0);
    if (withCache) {
      cache.assign(kPaletteCacheSize, 0);
      palette.cache = cache.data();
    }
  }
};

using velmtest::RandomPalette;

class Convert : public velmtest::PaletteTest {};

// One pixel through the row converter of (from, to); the result as the bytes
// of the destination pixel read as a number.
uint32_t ConvertOne(Format from, Format to, uint32_t value, SharedPalette* palette) {
  uint8_t src[8] = {}, dst[8];
  std::memset(dst, 0xA5, sizeof(dst));
  std::memcpy(src, &value, pxmodel::BytesOf(from));
  ConvertRowTable[from][to](src, dst, 1, palette);
  uint32_t out = 0;
  std::memcpy(&out, dst, pxmodel::BytesOf(to));
  EXPECT_EQ(dst[pxmodel::BytesOf(to)], 0xA5) << "wrote past the pixel";
  return out;
}

// ---- Single pixels ----

TEST_F(Convert, BlackStaysZeroAndNoOtherColourBecomesZero) {
  HandPalette source(false);
  source.palette.entries[1] = Entry(RGB(1, 2, 3));        // packs to 0
  source.palette.entries[2] = Entry(RGB(0x12, 0x34, 0x56));
  source.palette.entries[3] = Entry(RGB(255, 255, 255));
  HandPalette destination(false);
  destination.palette.entries[5] = Entry(RGB(248, 248, 248));
  destination.palette.entries[6] = Entry(RGB(8, 8, 8));
  struct Case {
    const char* what;
    Format from, to;
    uint32_t value, expected;
  };
  const Case cases[] = {
      {"5:5:5 white to 24 bits: 248, 248, 248", pxmodel::F15, pxmodel::F24, 0x7FFF, 0xF8F8F8},
      {"5:6:5 white to 24 bits: green 252", pxmodel::F16, pxmodel::F24, 0xFFFF, 0xF8FCF8},
      {"5:5:5 to 32 bits: fourth byte 0, bit 15 no colour", pxmodel::F15, pxmodel::F32, 0xFC00, 0x00F80000},
      {"5:6:5 to 32 bits", pxmodel::F16, pxmodel::F32, 0x07E0, 0x0000FC00},
      {"24-bit (4, 4, 4) to 15 bits is 1, not 0", pxmodel::F24, pxmodel::F15, 0x040404, 1},
      // Green keeps six bits at 16 bits: (4, 4, 4) has a green field of 1 there.
      {"24-bit (4, 4, 4) to 16 bits keeps its green bit", pxmodel::F24, pxmodel::F16, 0x040404, 0x0020},
      {"24-bit (3, 3, 3) to 16 bits is 1, not 0", pxmodel::F24, pxmodel::F16, 0x030303, 1},
      {"24-bit black to 15 bits", pxmodel::F24, pxmodel::F15, 0, 0},
      {"24-bit black to 16 bits", pxmodel::F24, pxmodel::F16, 0, 0},
      {"24 to 16 bits drops low bits", pxmodel::F24, pxmodel::F16, 0xFFFFFF, 0xFFFF},
      {"32-bit black with a fourth byte is no black: 1", pxmodel::F32, pxmodel::F15, 0xFF000000, 1},
      {"32-bit black with a fourth byte to 16 bits: 1", pxmodel::F32, pxmodel::F16, 0x01000000, 1},
      {"32-bit all-zero to 16 bits", pxmodel::F32, pxmodel::F16, 0, 0},
      {"32-bit near black to 15 bits", pxmodel::F32, pxmodel::F15, 0x00070707, 1},
      {"32 to 24 bits drops the fourth byte", pxmodel::F32, pxmodel::F24, 0x80123456, 0x123456},
      {"24 to 32 bits: fourth byte 0", pxmodel::F24, pxmodel::F32, 0xABCDEF, 0x00ABCDEF},
      {"16-bit green low bit alone to 15 bits is 1", pxmodel::F16, pxmodel::F15, 0x0020, 1},
      {"16 to 15 bits drops green's low bit", pxmodel::F16, pxmodel::F15, 0xFFFF, 0x7FFF},
      {"16 to 15 bits keeps black", pxmodel::F16, pxmodel::F15, 0, 0},
      {"15 to 16 bits widens green", pxmodel::F15, pxmodel::F16, 0x7FFF, 0xFFDF},
      {"15 to 16 bits: bit 15 alone is black", pxmodel::F15, pxmodel::F16, 0x8000, 0},
      {"15 to 16 bits: lowest blue", pxmodel::F15, pxmodel::F16, 0x0001, 0x0001},
      {"8 to 15 bits: black entry", pxmodel::F8, pxmodel::F15, 0, 0},
      {"8 to 15 bits: entry that packs to 0 is 1", pxmodel::F8, pxmodel::F15, 1, 1},
      {"8 to 16 bits: entry that packs to 0 is 1", pxmodel::F8, pxmodel::F16, 1, 1},
      {"8 to 16 bits", pxmodel::F8, pxmodel::F16, 3, 0xFFFF},
      {"8 to 15 bits", pxmodel::F8, pxmodel::F15, 2, (0x12 >> 3) << 10 | (0x34 >> 3) << 5 | (0x56 >> 3)},
      {"8 to 24 bits: blue, green, red", pxmodel::F8, pxmodel::F24, 2, 0x123456},
      {"8 to 32 bits: fourth byte 0", pxmodel::F8, pxmodel::F32, 2, 0x00123456},
      {"15-bit 0 to 8 bits", pxmodel::F15, pxmodel::F8, 0, 0},
      {"15-bit white to its exact entry", pxmodel::F15, pxmodel::F8, 0x7FFF, 5},
      {"16-bit lowest colour to the nearest entry, not 0", pxmodel::F16, pxmodel::F8, 0x0001, 6},
      {"24-bit black to 8 bits", pxmodel::F24, pxmodel::F8, 0, 0},
      {"32-bit black with a fourth byte to 8 bits is black", pxmodel::F32, pxmodel::F8, 0xFF000000, 0},
      {"32-bit near black to 8 bits", pxmodel::F32, pxmodel::F8, 0xFF010101, 6},
  };
  for (const Case& c : cases) {
    SharedPalette* palette = c.from == pxmodel::F8 ? &source.palette : &destination.palette;
    EXPECT_EQ(ConvertOne(c.from, c.to, c.value, palette), c.expected) << c.what;
  }
}

TEST_F(Convert, SecondBlackEntryTakesTheColoursNearBlack) {
  // Entries 0 and 7 are both black and nothing else is near black: black
  // itself is 0, every other colour that lands on black lands on 7.
  for (bool withCache : {false, true}) {
    HandPalette p(withCache);
    p.palette.entries[7] = Entry(0);
    p.palette.entries[100] = Entry(RGB(210, 200, 200));
    const struct {
      COLORREF colour;
      int index;
    } cases[] = {{RGB(0, 0, 0), 0}, {RGB(1, 1, 1), 7}, {RGB(4, 0, 8), 7}, {RGB(210, 200, 200), 100}};
    for (int mmx : {0, static_cast<int>(velm::kCpuMmx)}) {
      velm::SetCpuFeatureOverride(mmx);
      for (const auto& c : cases) {
        const std::string what = std::string(withCache ? "cached, " : "") + (mmx ? "pairs" : "plain");
        EXPECT_EQ(velm::FindNearestPaletteEntry(p.palette.entries, 256, c.colour), c.index) << what;
        EXPECT_EQ(ConvertOne(pxmodel::F24, pxmodel::F8, pxmodel::Pack(pxmodel::F24, c.colour), &p.palette), c.index)
            << what;
        // Twice, so that a cache byte filled by the first is read by the second.
        EXPECT_EQ(ConvertOne(pxmodel::F24, pxmodel::F8, pxmodel::Pack(pxmodel::F24, c.colour), &p.palette), c.index)
            << what;
      }
    }
  }
}

TEST_F(Convert, SameDepthConvertersWriteNothing) {
  for (Format f : kFormats) EXPECT_EQ(ConvertOne(f, f, 0x12345678u & pxmodel::MaskOf(f), nullptr), 0xA5A5A5A5u & pxmodel::MaskOf(f));
}

// ---- The convert-copy op ----

struct CopyCase {
  Format from, to;
  Layout layout;
  int w;
  std::string Name() const {
    std::ostringstream s;
    s << pxmodel::NameOf(from) << " to " << pxmodel::NameOf(to) << " bits, " << pxtest::LayoutName(layout)
      << ", width " << w;
    return s.str();
  }
};

// Values that the random ones seldom hit: black, colours that pack to 0, a
// black with a fourth byte, a 5:5:5 word with only bit 15, lone low fields.
uint32_t SpecialValue(std::mt19937& rng, Format f) {
  static const uint32_t values[] = {0, 0x00070707, 0xFF000000, 0x8000, 0x0020, 0x0001, 0xFFFFFFFF, 0x00010000};
  return values[rng() % 8] & pxmodel::MaskOf(f);
}

TEST_F(Convert, ConvertCopyMatchesTheModelForEveryPairOfFormats) {
  constexpr int kW = 40, kH = 6, kRectH = 4;
  const int widths[] = {1, 2, 3, 7, 8, 17, 34};
  std::mt19937 rng(2024);
  for (int level : velmtest::VectorLevels(velm::kVectors256))
  for (Format from : kFormats)
    for (Format to : kFormats)
      for (Layout layout : kLayouts)
        for (int w : widths)
          for (bool cache : {false, true}) {
            if (cache && to != pxmodel::F8) continue;
            velm::SetWideVectorsForTest(level);
            const CopyCase c{from, to, layout, w};
            SCOPED_TRACE(c.Name() + (cache ? ", with cache, " : ", ") + velmtest::VectorLevelName(level));
            // The source runs the other way in memory from the destination;
            // tight buffers put both rectangles against the guard page.
            const Layout srcLayout = layout == pxtest::kTopDown    ? pxtest::kBottomUp
                                     : layout == pxtest::kBottomUp ? pxtest::kTopDown
                                                                   : pxtest::kTightGuard;
            PixelBuffer src(from, kW, kH, srcLayout);
            PixelBuffer dst(to, kW, kH, layout);
            int dx = 2, dy = 1, sx = (kW - w) / 2, sy = 2;
            if (layout == pxtest::kTightGuard) dx = sx = kW - w, dy = sy = kH - kRectH;

            Image srcModel = pxtest::RandomImage(rng, from, kW, kH, pxtest::RandomValue(rng, from));
            for (uint32_t& v : srcModel.pixels)
              if (rng() % 4 == 0) v = SpecialValue(rng, from);
            Image dstModel = pxtest::RandomImage(rng, to, kW, kH, 0);
            src.Load(srcModel);
            dst.Load(dstModel);

            pxmodel::Palette srcPal, dstPal;
            if (from == pxmodel::F8) {
              SharedPalette* p = Keep(RandomPalette(rng));
              src.d()->palette = p;
              srcPal = pxmodel::Palette::From(p);
            }
            SharedPalette* dstPalette = nullptr;
            if (to == pxmodel::F8) {
              dstPalette = Keep(RandomPalette(rng));
              if (cache) {
                ASSERT_TRUE(BuildPaletteCache(dstPalette));
              }
              dst.d()->palette = dstPalette;
              dstPal = pxmodel::Palette::From(dstPalette);
            }
            srcModel.palette = &srcPal;
            dstModel.palette = &dstPal;

            PixelOpTable[from].convertCopy(dst.d(), dx, dy, w * pxmodel::BytesOf(to), src.d(), sx, sy, w, kRectH);
            pxmodel::ConvertCopy(dstModel, dx, dy, srcModel, sx, sy, w, kRectH);

            EXPECT_TRUE(dst.Matches(dstModel));
            EXPECT_TRUE(dst.PaddingIntact());
            EXPECT_TRUE(src.Matches(srcModel)) << "the source changed";
            if (dstPalette && dstPalette->cache) {
              EXPECT_EQ(0, std::memcmp(dstPalette->cache, dstPal.cache.data(), kPaletteCacheSize))
                  << "the cache holds other answers than the model's";
            }
            if (HasFailure()) return;
          }
  velm::SetWideVectorsForTest(-1);
}

TEST_F(Convert, MissingPaletteWritesNothing) {
  // An 8-bit side without its palette has no colours to convert from or to:
  // the destination stays as it was rather than reading through null.
  const struct {
    Format from, to;
  } cases[] = {{pxmodel::F8, pxmodel::F16}, {pxmodel::F8, pxmodel::F32}, {pxmodel::F24, pxmodel::F8},
               {pxmodel::F15, pxmodel::F8}};
  std::mt19937 rng(7);
  for (const auto& c : cases) {
    PixelBuffer src(c.from, 5, 3, pxtest::kTopDown);
    PixelBuffer dst(c.to, 5, 3, pxtest::kTopDown);
    const Image srcModel = pxtest::RandomImage(rng, c.from, 5, 3, 1);
    const Image dstModel = pxtest::RandomImage(rng, c.to, 5, 3, 2);
    src.Load(srcModel);
    dst.Load(dstModel);
    PixelOpTable[c.from].convertCopy(dst.d(), 0, 0, 5 * pxmodel::BytesOf(c.to), src.d(), 0, 0, 5, 3);
    EXPECT_TRUE(dst.Matches(dstModel)) << pxmodel::NameOf(c.from) << " to " << pxmodel::NameOf(c.to);
  }
}

// ---- 16-colour rows ----

// An exactly sized block whose last byte lies before an inaccessible page.
class GuardBlock {
 public:
  explicit GuardBlock(size_t size) : p_(static_cast<uint8_t*>(velm::GuardAlloc(size, 1))) {}
  ~GuardBlock() { velm::GuardFree(p_); }
  GuardBlock(const GuardBlock&) = delete;
  GuardBlock& operator=(const GuardBlock&) = delete;
  uint8_t* data() { return p_; }

 private:
  uint8_t* p_;
};

// The expansion rules written per pixel: colour number c of pixel x, then
// 0-7 stay, 8-15 become 248-255; with the mask a masked pixel is 0 and a kept
// 0 the replacement. Padding bytes of odd rows are 0.
std::vector<uint8_t> Expand4Model(const std::vector<uint8_t>& src, int width, int height, bool planar, bool mask,
                                  uint8_t replacement) {
  const int rowBytes = (width + 1) & ~1;
  const int plane = (width + 15) / 16 * 2;
  const int packedRow = ((width + 3) & ~3) / 2;
  const int srcRow = planar ? plane * 4 : packedRow;
  const size_t maskStart = static_cast<size_t>(srcRow) * height;
  std::vector<uint8_t> out(static_cast<size_t>(rowBytes) * height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* row = src.data() + static_cast<size_t>(y) * srcRow;
      int c = 0;
      bool masked = false;
      if (planar) {
        for (int p = 0; p < 4; ++p) c |= ((row[p * plane + x / 8] >> (7 - x % 8)) & 1) << p;
        if (mask) masked = (src[maskStart + static_cast<size_t>(y) * plane + x / 8] >> (7 - x % 8)) & 1;
      } else {
        c = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15;
        if (mask) {
          const uint8_t m = src[maskStart + static_cast<size_t>(y) * packedRow + x / 2];
          masked = ((x % 2 == 0 ? m >> 4 : m & 15) & 8) != 0;
        }
      }
      uint8_t index = static_cast<uint8_t>(c < 8 ? c : c + 240);
      if (mask) index = masked ? 0 : index == 0 ? replacement : index;
      out[static_cast<size_t>(y) * rowBytes + x] = index;
    }
  return out;
}

TEST(Expand4, PlanarWidthOneReadsTwoBytesPerPlaneAndWritesRowsOfTwo) {
  ASSERT_EQ(velm::Planar4SourceBytes(1, 2, 0), 16u);
  ASSERT_EQ(velm::Expanded8Bytes(1, 2), 4u);
  // Row 0: colour 9 (planes 0 and 3); row 1: colour 6 (planes 1 and 2). The
  // second byte of each plane holds bits of no pixel.
  const uint8_t source[16] = {0x80, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x80, 0xFF,
                              0x00, 0xFF, 0x80, 0xFF, 0x80, 0xFF, 0x00, 0xFF};
  GuardBlock in(16), out(4);
  ASSERT_TRUE(velmtest::IsInaccessible(in.data() + 16) && velmtest::IsInaccessible(out.data() + 4));
  std::memcpy(in.data(), source, 16);
  std::memset(out.data(), 0xA5, 4);
  velm::ConvertPlanar4To8(out.data(), in.data(), 1, 2, 0, 77);
  const uint8_t expected[4] = {249, 0, 6, 0};
  EXPECT_EQ(0, std::memcmp(out.data(), expected, 4));
}

TEST(Expand4, MaskMakesPixelsTransparentAndKeptBlackTakesTheReplacement) {
  // Packed, width 4, one row: colours 0, 9, 0, 3; mask nibbles 8 (masked),
  // 0, 0, 15 (top bit set: masked).
  const uint8_t packed[4] = {0x09, 0x03, 0x80, 0x0F};
  uint8_t out[4] = {};
  velm::ConvertPacked4To8(out, packed, 4, 1, 1, 77);
  const uint8_t expected[4] = {0, 249, 77, 0};
  EXPECT_EQ(0, std::memcmp(out, expected, 4));
  // Without the mask flag, colour 0 stays 0 and nothing after the pixels is read.
  velm::ConvertPacked4To8(out, packed, 4, 1, 0, 77);
  const uint8_t unmasked[4] = {0, 249, 0, 3};
  EXPECT_EQ(0, std::memcmp(out, unmasked, 4));
}

TEST(Expand4, BothFormsMatchTheModelAndStayInsideTheirBlocks) {
  std::mt19937 rng(99);
  const int widths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64};
  for (bool planar : {false, true})
    for (bool mask : {false, true})
      for (int width : widths)
        for (int height : {1, 3}) {
          SCOPED_TRACE(std::string(planar ? "planar" : "packed") + (mask ? ", mask" : "") + ", width " +
                       std::to_string(width) + ", height " + std::to_string(height));
          const size_t inSize = static_cast<size_t>(planar ? velm::Planar4SourceBytes(width, height, mask)
                                                           : velm::Packed4SourceBytes(width, height, mask));
          const size_t outSize = static_cast<size_t>(velm::Expanded8Bytes(width, height));
          std::vector<uint8_t> source(inSize);
          for (uint8_t& b : source) b = static_cast<uint8_t>(rng());
          GuardBlock in(inSize), out(outSize);
          std::memcpy(in.data(), source.data(), inSize);
          std::memset(out.data(), 0xA5, outSize);
          const uint8_t replacement = static_cast<uint8_t>(1 + rng() % 254);
          if (planar)
            velm::ConvertPlanar4To8(out.data(), in.data(), width, height, mask, replacement);
          else
            velm::ConvertPacked4To8(out.data(), in.data(), width, height, mask, replacement);
          const std::vector<uint8_t> expected = Expand4Model(source, width, height, planar, mask, replacement);
          ASSERT_EQ(expected.size(), outSize);
          for (size_t i = 0; i < outSize; ++i)
            ASSERT_EQ(out.data()[i], expected[i]) << "byte " << i;
        }
}

TEST(Expand4, SizesAndEmptyImages) {
  const struct {
    int width, height, mask;
    uint64_t planar, packed, expanded;
  } cases[] = {
      {1, 1, 0, 8, 2, 2},           {16, 1, 0, 8, 8, 16},   {17, 2, 0, 32, 20, 36},
      {17, 2, 1, 40, 40, 36},       {0, 5, 1, 0, 0, 0},     {5, 0, 0, 0, 0, 0},
      {-3, 4, 0, 0, 0, 0},          {65535, 65535, 1, 65536ull / 8 * 5 * 65535, 32768ull * 2 * 65535, 65536ull * 65535},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(velm::Planar4SourceBytes(c.width, c.height, c.mask), c.planar) << c.width << "x" << c.height;
    EXPECT_EQ(velm::Packed4SourceBytes(c.width, c.height, c.mask), c.packed) << c.width << "x" << c.height;
    EXPECT_EQ(velm::Expanded8Bytes(c.width, c.height), c.expanded) << c.width << "x" << c.height;
  }
  // Empty sizes touch nothing (null buffers would fault).
  velm::ConvertPlanar4To8(nullptr, nullptr, 0, 3, 1, 1);
  velm::ConvertPacked4To8(nullptr, nullptr, 4, -1, 0, 1);
}

}  // namespace
