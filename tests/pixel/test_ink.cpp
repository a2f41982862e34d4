// Ink effects: every effect in every layout, from the plain and the MMX
// routine sets, compared pixel by pixel with the reference model of
// support/pixel_model.h: the pixel routine, the row routine and the constant
// row called directly on rows that end against an inaccessible page, and the
// two ink operations of the op table on rectangles in top-down, bottom-up and
// tight buffers. Then the cases the effects are known by, and the table.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "core/processor_features.h"
#include "pixel/ink.h"
#include "pixel/pixel_engine.h"
#include "support/palette_test.h"
#include "support/pixel_buffer.h"
#include "support/pixel_model.h"
#include "support/vector_levels.h"
#include "velm/palette.h"
#include "velm/pixel.h"

using pxmodel::Format;
using pxmodel::Image;
using pxtest::PixelBuffer;
using velm::pixel::PixelOpTable;

namespace {

const auto& kFormats = pxtest::kAllFormats;
const int kEffects[] = {INK_BLEND, INK_INVERT, INK_XOR, INK_AND, INK_OR, INK_BLEND_COLOR,
                        INK_AND_NOT, INK_ADD, INK_MONO, INK_SUB, INK_BLEND_KEYED};

const char* EffectName(int effect) {
  static const char* names[] = {"none", "blend", "invert", "XOR", "AND", "OR", "blend colour",
                                "nop", "AND NOT", "add", "mono", "sub", "keyed blend"};
  return names[effect];
}

int LayoutOf(Format f) {
  static const int layouts[] = {INK_LAYOUT_8, INK_LAYOUT_555, INK_LAYOUT_565, INK_LAYOUT_24, INK_LAYOUT_32};
  return layouts[f];
}

const InkRoutines& RoutinesOf(Format f, bool mmx, int effect) {
  const InkRoutines* r = velm::ink::FindInkRoutines(LayoutOf(f), mmx, effect);
  EXPECT_NE(r, nullptr);
  static const InkRoutines none{};
  return r ? *r : none;
}


// Parameters worth trying for an effect: the weight's ends, values between,
// and values above 128 (which count as 128). The colour effects carry the
// weight in the top byte and a colour below it.
std::vector<uint32_t> ParametersOf(int effect, uint32_t colour) {
  if (effect == INK_BLEND) return {0, 1, 37, 64, 127, 128, 129, 255, 0x12345678, 0xFFFFFFFF};
  if (effect == INK_BLEND_COLOR || effect == INK_BLEND_KEYED) {
    std::vector<uint32_t> out;
    for (uint32_t k : {0u, 1u, 50u, 128u, 129u, 255u}) out.push_back((k << 24) | (colour & 0xFFFFFF));
    return out;
  }
  return {0x5A5A5A5A};
}

// A 256-entry palette of random colours (entry 0 black, the others never).
LogPalette256 RandomLogPalette(std::mt19937& rng) {
  LogPalette256 lp{};
  lp.palVersion = 0x300;
  lp.palNumEntries = 256;
  for (int i = 1; i < 256; ++i) {
    uint32_t c = rng() & 0xFFFFFF;
    if (c == 0) c = 0x010101;
    lp.palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16), 0};
  }
  return lp;
}

class InkEffects : public velmtest::PaletteTest {
 protected:
  void TearDown() override {
    velm::SetWideVectorsForTest(-1);
    PaletteTest::TearDown();
  }

  // Source and destination palettes of the 8-bit cases (different colours,
  // so that reading an index in the wrong one shows), the destination's with
  // its cache as the blits make sure of, and the model's copies.
  struct Palettes {
    SharedPalette* source = nullptr;
    SharedPalette* destination = nullptr;
    pxmodel::Palette sourceModel, destinationModel;
  };
  void MakePalettes(std::mt19937& rng, Palettes* p) {
    LogPalette256 src = RandomLogPalette(rng), dst = RandomLogPalette(rng);
    // A destination entry one step from the key entry 7, for the keyed blend.
    dst.palPalEntry[8] = dst.palPalEntry[7];
    dst.palPalEntry[8].peBlue ^= 1;
    p->source = Acquire(src);
    p->destination = Acquire(dst);
    ASSERT_TRUE(p->source && p->destination);
    ASSERT_TRUE(BuildPaletteCache(p->destination));
    p->sourceModel = pxmodel::Palette::From(p->source);
    p->destinationModel = pxmodel::Palette::From(p->destination);
  }
};

::testing::AssertionResult SameCache(const SharedPalette* real, const pxmodel::Palette& model) {
  if (!real || !real->cache) return ::testing::AssertionSuccess();
  for (int k = 0; k < 32768; ++k)
    if (real->cache[k] != model.cache[k])
      return ::testing::AssertionFailure() << "cache byte " << k << " is " << int(real->cache[k]) << ", expected "
                                           << int(model.cache[k]);
  return ::testing::AssertionSuccess();
}

// Destination values for a row: random, with the values the colour effects
// look for (the source's transparent value, the key colour, a value one step
// from the key) mixed in.
std::vector<uint32_t> DestinationValues(std::mt19937& rng, Format f, int n, uint32_t transparentValue,
                                        uint32_t keyValue) {
  std::vector<uint32_t> v(n);
  for (int i = 0; i < n; ++i) {
    switch (rng() % 7) {
      case 0: v[i] = transparentValue; break;
      case 1: v[i] = keyValue; break;
      case 2: v[i] = f == pxmodel::F8 ? 8 : keyValue ^ 1; break;
      case 3: v[i] = f == pxmodel::F8 ? 0 : pxtest::RandomValue(rng, f) | 0x8000; break;
      default: v[i] = pxtest::RandomValue(rng, f); break;
    }
    v[i] &= pxmodel::MaskOf(f);
  }
  return v;
}

// ---- Every effect, layout and set against the model ----

// The three routines called directly on one row of n pixels that ends against
// an inaccessible page: the row routine (in two calls: one pixel, then the
// rest), the pixel routine for each pair, the constant row (in two calls).
// Positions must advance by exactly the count of each call.
TEST_F(InkEffects, RoutinesMatchTheModel) {
  // Vector groups and an odd rest; at 24 bits the second call's 61 pixels
  // leave more than 64 bytes after a 96-byte group; 150 pixels take 8-bit
  // steps of 64.
  uint32_t seed = 100;
  for (int n : {45, 62, 150})
    for (int vectors : velmtest::VectorLevels())
      for (Format f : kFormats)
        for (bool mmx : {false, true})
          for (int effect : kEffects) {
            std::mt19937 rng(++seed);
            Palettes pal;
            if (f == pxmodel::F8) MakePalettes(rng, &pal);
            const uint32_t keyColour = f == pxmodel::F8 ? pal.destinationModel.colours[7] : rng() & 0xFFFFFF;
            const uint32_t keyValue = f == pxmodel::F8 ? 7 : pxmodel::Pack(f, keyColour);
            for (uint32_t parameter : ParametersOf(effect, keyColour))
              for (bool zeroConstant : {false, true}) {
                SCOPED_TRACE(testing::Message() << EffectName(effect) << ", " << pxmodel::NameOf(f) << "-bit, "
                                                << (mmx ? "MMX" : "plain") << " set, parameter 0x" << std::hex
                                                << parameter << (zeroConstant ? ", constant 0" : "")
                                                << ", " << velmtest::VectorLevelName(vectors) << ", " << std::dec
                                                << n << " pixels");
                velm::SetWideVectorsForTest(vectors);
                const uint32_t transparentValue = zeroConstant ? 0 : pxtest::RandomValue(rng, f) | 1;
                pxmodel::InkParams p;
                p.effect = effect;
                p.parameter = parameter;
                p.transparentColour = rng() & 0xFFFFFF;
                p.transparentValue = transparentValue;
                p.mmx = mmx;
                p.sourcePalette = f == pxmodel::F8 ? &pal.sourceModel : nullptr;
                p.destinationPalette = f == pxmodel::F8 ? &pal.destinationModel : nullptr;

                std::vector<uint32_t> source(n);
                for (uint32_t& v : source) v = pxtest::RandomValue(rng, f);
                const std::vector<uint32_t> before = DestinationValues(rng, f, n, transparentValue, keyValue);
                const InkRoutines& ink = RoutinesOf(f, mmx, effect);
                ASSERT_TRUE(ink.setup && ink.pixel && ink.row && ink.rowConstant);

                auto context = [&] {
                  InkContext c{};
                  c.palette = pal.destination;
                  c.parameter = parameter;
                  c.sourceTransparentColor = p.transparentColour;
                  c.sourceTransparentValue = transparentValue;
                  c.sourcePalette = pal.source;
                  ink.setup(&c);
                  return c;
                };
                PixelBuffer src(f, n, 1, pxtest::kTightGuard), dst(f, n, 1, pxtest::kTightGuard);
                const int bytes = pxmodel::BytesOf(f);
                for (int x = 0; x < n; ++x) src.Set(x, 0, source[x]);

                // Row routine.
                for (int x = 0; x < n; ++x) dst.Set(x, 0, before[x]);
                InkContext c = context();
                const uint8_t* s = src.At(0, 0);
                uint8_t* d = dst.At(0, 0);
                ink.row(&c, &s, &d, 1);
                EXPECT_EQ(s, src.At(1, 0));
                EXPECT_EQ(d, dst.At(1, 0));
                ink.row(&c, &s, &d, n - 1);
                EXPECT_EQ(s, src.At(0, 0) + n * bytes);
                EXPECT_EQ(d, dst.At(0, 0) + n * bytes);
                for (int x = 0; x < n; ++x)
                  ASSERT_EQ(dst.Get(x, 0), pxmodel::InkPixel(f, p, source[x], before[x]))
                      << "row, pixel " << x << ": 0x" << std::hex << source[x] << " over 0x" << before[x];

                // Pixel routine.
                c = context();
                for (int x = 0; x < n; ++x)
                  ASSERT_EQ(ink.pixel(&c, source[x], before[x]), pxmodel::InkPixel(f, p, source[x], before[x]))
                      << "pixel " << x << ": 0x" << std::hex << source[x] << " over 0x" << before[x];

                // Constant row.
                for (int x = 0; x < n; ++x) dst.Set(x, 0, before[x]);
                c = context();
                d = dst.At(0, 0);
                ink.rowConstant(&c, &d, 1);
                EXPECT_EQ(d, dst.At(1, 0));
                ink.rowConstant(&c, &d, n - 1);
                EXPECT_EQ(d, dst.At(0, 0) + n * bytes);
                for (int x = 0; x < n; ++x)
                  ASSERT_EQ(dst.Get(x, 0), pxmodel::InkConstant(f, p, before[x]))
                      << "constant row, pixel " << x << " over 0x" << std::hex << before[x];

                EXPECT_TRUE(SameCache(pal.destination, pal.destinationModel));
              }
          }
}

// The 8-bit vector rows take a whole step (8 or 64 pixels) from the
// nearest-index cache only when every colour of the step is answered there.
// With a cache in which every key has been looked up, nearly every step is:
// the row and the constant row on rows of steps of 64, steps of 8 and a rest,
// ending against an inaccessible page. (A wrong key then reads a wrong index
// instead of an empty byte.)
TEST_F(InkEffects, EightBitRowsWithAFullCacheMatchTheModel) {
  constexpr int n = 200;
  uint32_t seed = 900;
  for (int vectors : velmtest::VectorLevels())
    for (bool mmx : {false, true})
      for (int effect : {INK_BLEND, INK_ADD, INK_SUB, INK_MONO}) {
        SCOPED_TRACE(testing::Message() << EffectName(effect) << (mmx ? ", MMX set, " : ", plain set, ")
                                        << velmtest::VectorLevelName(vectors));
        velm::SetWideVectorsForTest(vectors);
        std::mt19937 rng(++seed);
        Palettes pal;
        MakePalettes(rng, &pal);
        for (int key = 0; key < 32768; ++key)
          GetNearestIndexFromCache(pal.destination,
                                   RGB((key >> 10) << 3, ((key >> 5) & 31) << 3, (key & 31) << 3));
        pal.destinationModel = pxmodel::Palette::From(pal.destination);
        pxmodel::InkParams p;
        p.effect = effect;
        p.parameter = 37;
        p.transparentValue = 1 + rng() % 255;
        p.mmx = mmx;
        p.sourcePalette = &pal.sourceModel;
        p.destinationPalette = &pal.destinationModel;
        const InkRoutines& ink = RoutinesOf(pxmodel::F8, mmx, effect);
        InkContext c{};
        c.palette = pal.destination;
        c.sourcePalette = pal.source;
        c.parameter = p.parameter;
        c.sourceTransparentValue = p.transparentValue;
        ink.setup(&c);

        PixelBuffer src(pxmodel::F8, n, 1, pxtest::kTightGuard), dst(pxmodel::F8, n, 1, pxtest::kTightGuard);
        std::vector<uint32_t> source(n), before(n);
        for (int x = 0; x < n; ++x) {
          source[x] = rng() & 0xFF;
          before[x] = rng() & 0xFF;
          src.Set(x, 0, source[x]);
        }
        for (int x = 0; x < n; ++x) dst.Set(x, 0, before[x]);
        const uint8_t* s = src.At(0, 0);
        uint8_t* d = dst.At(0, 0);
        ink.row(&c, &s, &d, n);
        EXPECT_EQ(d, dst.At(0, 0) + n);
        for (int x = 0; x < n; ++x)
          ASSERT_EQ(dst.Get(x, 0), pxmodel::InkPixel(pxmodel::F8, p, source[x], before[x])) << "row, pixel " << x;
        for (int x = 0; x < n; ++x) dst.Set(x, 0, before[x]);
        d = dst.At(0, 0);
        ink.rowConstant(&c, &d, n);
        EXPECT_EQ(d, dst.At(0, 0) + n);
        for (int x = 0; x < n; ++x)
          ASSERT_EQ(dst.Get(x, 0), pxmodel::InkConstant(pxmodel::F8, p, before[x])) << "constant row, pixel " << x;
        EXPECT_TRUE(SameCache(pal.destination, pal.destinationModel));
      }
}

// The two ink operations of the op table with the library's routines, on
// rectangles of padded top-down and bottom-up buffers and at the end of tight
// buffers: PXOP_COPY_INK (every pixel) and PXOP_BLIT_TRANSPARENT_INK (pixels
// other than the source's transparent value). The destination's MMX flag picks
// the set; 8-bit sources are read in their own palette.
TEST_F(InkEffects, InkOperationsMatchTheModel) {
  constexpr int kW = 40, kH = 5;
  const pxtest::Layout layouts[] = {pxtest::kTopDown, pxtest::kBottomUp, pxtest::kTightGuard};
  uint32_t seed = 5000;
  for (Format f : kFormats)
    for (bool mmx : {false, true})
      for (int effect : kEffects)
        for (pxtest::Layout layout : layouts)
          for (bool copy : {false, true}) {
            SCOPED_TRACE(testing::Message() << EffectName(effect) << ", " << pxmodel::NameOf(f) << "-bit, "
                                            << (mmx ? "MMX" : "plain") << ", " << pxtest::LayoutName(layout)
                                            << (copy ? ", copy" : ", keyed blit"));
            std::mt19937 rng(++seed);
            Palettes pal;
            if (f == pxmodel::F8) MakePalettes(rng, &pal);
            const uint32_t keyColour = f == pxmodel::F8 ? pal.destinationModel.colours[7] : rng() & 0xFFFFFF;
            const uint32_t parameter = effect == INK_BLEND ? 45 : (70u << 24) | keyColour;
            PixelBuffer src(f, kW, kH, layout == pxtest::kBottomUp ? pxtest::kTopDown : layout == pxtest::kTopDown
                                                                                            ? pxtest::kBottomUp
                                                                                            : layout);
            PixelBuffer dst(f, kW, kH, layout);
            const uint32_t key = pxtest::RandomValue(rng, f);
            Image srcModel = pxtest::RandomImage(rng, f, kW, kH, key);
            Image dstModel = pxtest::RandomImage(rng, f, kW, kH, key);
            src.Load(srcModel);
            dst.Load(dstModel);
            src.d()->transparentColor = rng() & 0xFFFFFF;
            src.d()->palette = pal.source;
            dst.d()->palette = pal.destination;
            if (mmx) dst.d()->flags |= kSurfaceMmx;

            pxmodel::InkParams p;
            p.effect = effect;
            p.parameter = parameter;
            p.transparentColour = src.d()->transparentColor;
            p.transparentValue = key;
            p.mmx = mmx;
            p.sourcePalette = f == pxmodel::F8 ? &pal.sourceModel : nullptr;
            p.destinationPalette = f == pxmodel::F8 ? &pal.destinationModel : nullptr;
            const pxmodel::InkFn model = [&](uint32_t s, uint32_t d) { return pxmodel::InkPixel(f, p, s, d); };

            const int w = 33, h = 4;
            const int dx = layout == pxtest::kTightGuard ? kW - w : 2, dy = layout == pxtest::kTightGuard ? kH - h : 1;
            const int sx = layout == pxtest::kTightGuard ? kW - w : 5, sy = layout == pxtest::kTightGuard ? kH - h : 0;
            if (copy) {
              PixelOpTable[f].copyInk(dst.d(), dx, dy, src.d(), sx, sy, w, h, effect, parameter);
              pxmodel::CopyInk(dstModel, dx, dy, srcModel, sx, sy, w, h, model);
            } else {
              PixelOpTable[f].blitTransparentInk(dst.d(), dx, dy, src.d(), sx, sy, w, h, effect, parameter);
              pxmodel::BlitTransparentInk(dstModel, dx, dy, srcModel, sx, sy, w, h, model);
            }
            EXPECT_TRUE(dst.Matches(dstModel));
            EXPECT_TRUE(dst.PaddingIntact());
            EXPECT_TRUE(src.Matches(srcModel)) << "the source changed";
            EXPECT_TRUE(SameCache(pal.destination, pal.destinationModel));
          }
}

// ---- The cases the effects are known by ----

// One pixel through the pixel routine and through the row routine (which must
// agree), 8-bit with `palette` as source and destination palette.
uint32_t Apply(Format f, bool mmx, int effect, uint32_t parameter, uint32_t s, uint32_t d,
               SharedPalette* palette = nullptr, uint32_t transparentValue = 0x4321) {
  const InkRoutines& ink = RoutinesOf(f, mmx, effect);
  InkContext c{};
  c.palette = palette;
  c.parameter = parameter;
  c.sourceTransparentValue = transparentValue & pxmodel::MaskOf(f);
  ink.setup(&c);
  const uint32_t byPixel = ink.pixel(&c, s, d);
  PixelBuffer src(f, 1, 1, pxtest::kTightGuard), dst(f, 1, 1, pxtest::kTightGuard);
  src.Set(0, 0, s);
  dst.Set(0, 0, d);
  const uint8_t* sp = src.At(0, 0);
  uint8_t* dp = dst.At(0, 0);
  ink.row(&c, &sp, &dp, 1);
  EXPECT_EQ(dst.Get(0, 0), byPixel) << "the row and the pixel routine differ";
  return byPixel;
}

// A palette whose colours all fall into different cache cells, so that a
// colour of the palette maps back to its own index: white, red, blue, and the
// greys 79 and 31 at 255 down to 251.
SharedPalette* SpreadPalette() {
  LogPalette256 lp{};
  lp.palVersion = 0x300;
  lp.palNumEntries = 256;
  for (int i = 1; i < 256; ++i)
    lp.palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>((i & 7) * 32 + 16), static_cast<BYTE>(((i >> 3) & 7) * 32 + 16),
                                     static_cast<BYTE>((i >> 6) * 64 + 16), 0};
  lp.palPalEntry[255] = PALETTEENTRY{255, 255, 255, 0};
  lp.palPalEntry[254] = PALETTEENTRY{255, 0, 0, 0};
  lp.palPalEntry[253] = PALETTEENTRY{0, 0, 255, 0};
  lp.palPalEntry[252] = PALETTEENTRY{79, 79, 79, 0};
  lp.palPalEntry[251] = PALETTEENTRY{31, 31, 31, 0};
  return AcquireSharedPalette(reinterpret_cast<const LOGPALETTE*>(&lp));
}

TEST_F(InkEffects, KnownResults) {
  SharedPalette* pal = Keep(SpreadPalette());
  ASSERT_TRUE(pal && BuildPaletteCache(pal));
  const uint32_t white8 = 255, red8 = 254, blue8 = 253, grey79 = 252, grey31 = 251, black8 = 0;
  struct {
    const char* what;
    Format f;
    int effect;
    uint32_t parameter, s, d, expected;
  } cases[] = {
      {"mono of pure red: grey 79", pxmodel::F24, INK_MONO, 0, 0xFF0000, 0x123456, 0x4F4F4F},
      {"mono of pure blue: grey 31", pxmodel::F24, INK_MONO, 0, 0x0000FF, 0x123456, 0x1F1F1F},
      {"mono of pure red, 32-bit", pxmodel::F32, INK_MONO, 0, 0xFFFF0000, 0x123456, 0x4F4F4F},
      {"mono of red, 8-bit", pxmodel::F8, INK_MONO, 0, red8, 3, grey79},
      {"mono of blue, 8-bit", pxmodel::F8, INK_MONO, 0, blue8, 3, grey31},
      // 16-bit: grey 79 = red and blue field 9 (79 >> 3), green field 19 (79 >> 2).
      {"mono of red, 5:6:5: 6-bit green", pxmodel::F16, INK_MONO, 0, 0xF800, 0, (9u << 11) | (19u << 5) | 9},
      {"mono of red, 5:5:5", pxmodel::F15, INK_MONO, 0, 0x7C00, 0, (9u << 10) | (9u << 5) | 9},
      {"add of white, 8-bit", pxmodel::F8, INK_ADD, 0, white8, 17, white8},
      {"add of white, 5:5:5", pxmodel::F15, INK_ADD, 0, 0x7FFF, 0x1234, 0x7FFF},
      {"add of white, 5:6:5", pxmodel::F16, INK_ADD, 0, 0xFFFF, 0x1234, 0xFFFF},
      {"add of white, 24-bit", pxmodel::F24, INK_ADD, 0, 0xFFFFFF, 0x123456, 0xFFFFFF},
      {"add of white, 32-bit", pxmodel::F32, INK_ADD, 0, 0xFFFFFF, 0x80123456, 0xFFFFFF},
      {"add clamps each channel alone", pxmodel::F24, INK_ADD, 0, 0x80F001, 0x902002, 0xFFFF03},
      {"add clamps 5:6:5 fields", pxmodel::F16, INK_ADD, 0, (20u << 11) | (40u << 5) | 3,
       (20u << 11) | (30u << 5) | 4, (31u << 11) | (63u << 5) | 7},
      {"sub: brighter source gives black", pxmodel::F24, INK_SUB, 0, 0xFFFFFF, 0x123456, 0},
      {"sub: destination minus source", pxmodel::F24, INK_SUB, 0, 0x102030, 0x20FF10, 0x10DF00},
      {"sub: brighter source gives black, 8-bit", pxmodel::F8, INK_SUB, 0, white8, red8, black8},
      {"sub on 5:5:5 fields", pxmodel::F15, INK_SUB, 0, (3u << 10) | (9u << 5) | 1, (5u << 10) | (4u << 5) | 1,
       2u << 10},
      {"XOR of indexes 5 and 3", pxmodel::F8, INK_XOR, 0, 5, 3, 6},
      {"AND of indexes", pxmodel::F8, INK_AND, 0, 0x0C, 0x0A, 0x08},
      {"OR of indexes", pxmodel::F8, INK_OR, 0, 0x0C, 0x0A, 0x0E},
      {"AND NOT: destination AND NOT source", pxmodel::F8, INK_AND_NOT, 0, 0x0C, 0x0A, 0x02},
      {"invert of an index", pxmodel::F8, INK_INVERT, 0, 0x0F, 0x77, 0xF0},
      {"invert of a 5:5:5 word sets bit 15", pxmodel::F15, INK_INVERT, 0, 0x0001, 0, 0xFFFE},
      {"invert at 24 bits", pxmodel::F24, INK_INVERT, 0, 0x00FF00, 5, 0xFF00FF},
      {"invert at 32 bits: the colour bytes", pxmodel::F32, INK_INVERT, 0, 0x1200FF00, 5, 0x12FF00FF},
      {"XOR of whole 32-bit pixels", pxmodel::F32, INK_XOR, 0, 0x80000001, 0x01000003, 0x81000002},
      {"blend k 64 of white and black", pxmodel::F24, INK_BLEND, 64, 0xFFFFFF, 0, 0x7F7F7F},
      {"blend k 1 truncates", pxmodel::F24, INK_BLEND, 1, 0xFFFFFF, 0, 0xFDFDFD},
      {"blend k 127 truncates", pxmodel::F24, INK_BLEND, 127, 0xFFFFFF, 0, 0x010101},
  };
  for (const auto& c : cases)
    for (bool mmx : {false, true})
      EXPECT_EQ(Apply(c.f, mmx, c.effect, c.parameter, c.s, c.d, pal), c.expected)
          << c.what << (mmx ? " (MMX set)" : "");
}

// A blend with weight 0 gives the source and with 128 the destination, at
// every depth and in both sets (8-bit through a palette whose colours map back
// to their own indexes; the fourth byte of 32-bit pixels is not colour).
TEST_F(InkEffects, BlendEndsGiveSourceAndDestination) {
  SharedPalette* pal = Keep(SpreadPalette());
  ASSERT_TRUE(pal && BuildPaletteCache(pal));
  std::mt19937 rng(9);
  for (Format f : kFormats)
    for (bool mmx : {false, true})
      for (int i = 0; i < 50; ++i) {
        uint32_t s = pxtest::RandomValue(rng, f), d = pxtest::RandomValue(rng, f);
        if (f == pxmodel::F8) s |= 1, d |= 1;  // not index 0, whose black is searched anew
        const uint32_t colour = f == pxmodel::F15 ? 0x7FFF : f == pxmodel::F32 ? 0xFFFFFF : pxmodel::MaskOf(f);
        SCOPED_TRACE(testing::Message() << pxmodel::NameOf(f) << "-bit, " << (mmx ? "MMX" : "plain") << ", 0x"
                                        << std::hex << s << " over 0x" << d);
        EXPECT_EQ(Apply(f, mmx, INK_BLEND, 0, s, d, pal) & colour, s & colour);
        EXPECT_EQ(Apply(f, mmx, INK_BLEND, 128, s, d, pal) & colour, d & colour);
      }
}

// The keyed blend leaves a destination pixel of exactly the key colour and
// blends one a step away from it, at every depth.
TEST_F(InkEffects, KeyedBlendKeepsTheKeyColour) {
  SharedPalette* pal = Keep(SpreadPalette());
  ASSERT_TRUE(pal && BuildPaletteCache(pal));
  const PALETTEENTRY& e = pal->entries[145];
  const uint32_t keyColour = RGB(e.peRed, e.peGreen, e.peBlue);
  const uint32_t key24 = pxmodel::Pack(pxmodel::F24, keyColour);
  struct {
    Format f;
    uint32_t key, nearKey, source;
  } cases[] = {
      {pxmodel::F8, 145, 146, 255},
      {pxmodel::F15, pxmodel::Pack(pxmodel::F15, keyColour), pxmodel::Pack(pxmodel::F15, keyColour) ^ 1, 0x7FFF},
      {pxmodel::F16, pxmodel::Pack(pxmodel::F16, keyColour), pxmodel::Pack(pxmodel::F16, keyColour) ^ 1, 0xFFFF},
      {pxmodel::F24, key24, key24 ^ 1, 0xFFFFFF},
      {pxmodel::F32, key24, key24 ^ 1, 0xFFFFFF},
      {pxmodel::F32, 0x7F000000 | key24, 0x7F000000 | (key24 ^ 1), 0xFFFFFF},  // the fourth byte is no colour
  };
  for (const auto& c : cases)
    for (bool mmx : {false, true}) {
      SCOPED_TRACE(testing::Message() << pxmodel::NameOf(c.f) << "-bit" << (mmx ? ", MMX" : ""));
      const uint32_t parameter = (64u << 24) | keyColour;
      EXPECT_EQ(Apply(c.f, mmx, INK_BLEND_KEYED, parameter, c.source, c.key, pal), c.key);
      EXPECT_NE(Apply(c.f, mmx, INK_BLEND_KEYED, parameter, c.source, c.nearKey, pal), c.nearKey);
    }
}

// ---- Faults that the effects must not have ----

// The colour of the blend with a colour is a COLORREF (red in the low byte) at
// every depth: a pure red parameter colour gives red where the destination is
// the source's transparent value, at 24 and 32 bits as well.
TEST_F(InkEffects, BlendColourIsTheSameColourAtEveryDepth) {
  SharedPalette* pal = Keep(SpreadPalette());
  ASSERT_TRUE(pal && BuildPaletteCache(pal));
  const uint32_t red = RGB(255, 0, 0);
  struct {
    Format f;
    uint32_t transparentValue, redValue;
  } cases[] = {
      {pxmodel::F8, 0, 254}, {pxmodel::F15, 0x1234, 0x7C00}, {pxmodel::F16, 0x1234, 0xF800},
      {pxmodel::F24, 0x123456, 0xFF0000}, {pxmodel::F32, 0x123456, 0xFF0000},
  };
  for (const auto& c : cases)
    for (bool mmx : {false, true}) {
      SCOPED_TRACE(testing::Message() << pxmodel::NameOf(c.f) << "-bit" << (mmx ? ", MMX" : ""));
      // Weight 128: the destination side only, which is the colour here.
      EXPECT_EQ(Apply(c.f, mmx, INK_BLEND_COLOR, (128u << 24) | red, 5, c.transparentValue, pal, c.transparentValue),
                c.redValue);
      // A destination that is not the transparent value keeps its own colour.
      EXPECT_EQ(Apply(c.f, mmx, INK_BLEND_COLOR, (128u << 24) | red, 5, 3, pal, c.transparentValue), 3u);
    }
}

// 8-bit colour effects read the source index in the source's palette: index
// 1 is red there and blue in the destination's palette.
TEST_F(InkEffects, EightBitSourceIndexesAreReadInTheSourcePalette) {
  SharedPalette* dstPal = Keep(SpreadPalette());
  ASSERT_TRUE(dstPal && BuildPaletteCache(dstPal));
  LogPalette256 lp{};
  lp.palVersion = 0x300;
  lp.palNumEntries = 256;
  for (int i = 1; i < 256; ++i) lp.palPalEntry[i] = PALETTEENTRY{1, 2, static_cast<BYTE>(i), 0};
  lp.palPalEntry[1] = PALETTEENTRY{255, 0, 0, 0};
  SharedPalette* srcPal = Acquire(lp);
  ASSERT_TRUE(srcPal);
  struct {
    int effect;
    uint32_t parameter, expected;
  } cases[] = {
      {INK_MONO, 0, 252},                         // grey 79 of red
      {INK_ADD, 0, 254},                          // red onto black
      {INK_BLEND, 0, 254},                        // the source alone
      {INK_BLEND_COLOR, 0, 254},                  // weight 0: the source alone
      {INK_BLEND_KEYED, RGB(1, 1, 1), 254},
  };
  for (const auto& c : cases)
    for (bool mmx : {false, true}) {
      const InkRoutines& ink = RoutinesOf(pxmodel::F8, mmx, c.effect);
      InkContext context{};
      context.palette = dstPal;
      context.sourcePalette = srcPal;
      context.parameter = c.parameter;
      ink.setup(&context);
      EXPECT_EQ(ink.pixel(&context, 1, 0), c.expected) << EffectName(c.effect) << (mmx ? ", MMX" : "");
      // The constant of a constant row is a source index too.
      context.sourceTransparentValue = 1;
      uint8_t row[3] = {0, 0, 0};
      uint8_t* d = row;
      ink.rowConstant(&context, &d, 3);
      EXPECT_EQ(row[2], c.expected) << EffectName(c.effect) << " constant row" << (mmx ? ", MMX" : "");
    }
}

// Weights above 128 count as 128 (destination only) instead of wrapping.
TEST_F(InkEffects, WeightsAbove128CountAs128) {
  for (Format f : kFormats) {
    if (f == pxmodel::F8) continue;
    for (bool mmx : {false, true}) {
      const uint32_t s = pxmodel::Pack(f, RGB(200, 100, 50)), d = pxmodel::Pack(f, RGB(10, 20, 30));
      for (uint32_t parameter : {129u, 200u, 255u, 256u, 0x8000u, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_EQ(Apply(f, mmx, INK_BLEND, parameter, s, d), d)
            << pxmodel::NameOf(f) << "-bit, parameter 0x" << std::hex << parameter;
      for (uint32_t top : {129u, 200u, 255u}) {
        const uint32_t key = RGB(1, 2, 3);
        EXPECT_EQ(Apply(f, mmx, INK_BLEND_KEYED, (top << 24) | key, s, d), d) << pxmodel::NameOf(f) << " keyed " << top;
        EXPECT_EQ(Apply(f, mmx, INK_BLEND_COLOR, (top << 24) | key, s, d), d) << pxmodel::NameOf(f) << " colour " << top;
      }
    }
  }
}

// The 8-bit routines stay safe when the caller has no palette to give.
TEST_F(InkEffects, EightBitEffectsWithoutPaletteDoNotFault) {
  for (int effect : kEffects)
    for (bool mmx : {false, true}) {
      const InkRoutines& ink = RoutinesOf(pxmodel::F8, mmx, effect);
      InkContext c{};
      c.parameter = 0x40FFFFFF;
      c.sourceTransparentValue = 9;
      ink.setup(&c);
      uint8_t src[4] = {1, 2, 3, 4}, dst[4] = {5, 6, 7, 8};
      const uint8_t* s = src;
      uint8_t* d = dst;
      ink.row(&c, &s, &d, 4);
      d = dst;
      ink.rowConstant(&c, &d, 4);
      ink.pixel(&c, 1, 2);
      EXPECT_EQ(d, dst + 4);
    }
}

// ---- The table ----

TEST_F(InkEffects, TableHasEveryRoutineButCodeSeven) {
  for (int layout = 0; layout < INK_LAYOUT_COUNT; ++layout)
    for (int set = 0; set < 2; ++set) {
      for (int effect : kEffects) {
        const InkRoutines* r = velm::ink::FindInkRoutines(layout, set == 1, effect);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->setup && r->pixel && r->row && r->rowConstant) << "layout " << layout << " code " << effect;
        // The MMX set differs from the plain one in the blend only.
        const InkRoutines& plain = velm::ink::InkRoutineTable[0].byCode[layout][effect];
        const InkRoutines& other = velm::ink::InkRoutineTable[1].byCode[layout][effect];
        if (effect != INK_BLEND) {
          EXPECT_EQ(std::memcmp(&plain, &other, sizeof(plain)), 0) << "layout " << layout << " code " << effect;
        }
      }
      const InkRoutines& seven = velm::ink::InkRoutineTable[set].byCode[layout][INK_NOP];
      EXPECT_TRUE(!seven.setup && !seven.pixel && !seven.row && !seven.rowConstant);
      for (int code : {int{INK_NONE}, int{INK_NOP}, int{INK_SHADER}, 14, -1})
        EXPECT_EQ(velm::ink::FindInkRoutines(layout, set == 1, code), nullptr) << "code " << code;
    }
  EXPECT_EQ(velm::ink::FindInkRoutines(-1, false, INK_BLEND), nullptr);
  EXPECT_EQ(velm::ink::FindInkRoutines(INK_LAYOUT_COUNT, false, INK_BLEND), nullptr);
}

}  // namespace
