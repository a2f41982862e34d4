// The pixel op table and the per-format pixel operations, compared pixel by
// pixel with the reference model over every format, with and without the MMX
// flag, for rectangles inside padded top-down and bottom-up buffers and at the
// end of tight buffers whose last byte lies before an inaccessible page.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "core/seams.h"
#include "palette/palettes.h"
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
using pxtest::Layout;
using pxtest::PixelBuffer;
using velm::pixel::BlitOnlyOpTable;
using velm::pixel::PixelOpTable;

namespace {

const auto& kFormats = pxtest::kAllFormats;
const auto& kLayouts = pxtest::kAllLayouts;
const int kWidths[] = {1, 3, 17, 34};
constexpr int kW = 40, kH = 6, kRectH = 4;

// One case of the tables: format, MMX flag, layout and rectangle width, with
// the rectangles' places (at the far end of tight buffers, so the last pixel
// touched is the last byte before the guard page).
struct Case {
  Format format;
  bool mmx;
  Layout layout;
  int w;
  int dx, dy, sx, sy;

  std::string Name() const {
    std::ostringstream s;
    s << pxmodel::NameOf(format) << "-bit, " << (mmx ? "MMX flag" : "plain") << ", " << pxtest::LayoutName(layout)
      << ", width " << w;
    return s.str();
  }
};

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (Format f : kFormats)
    for (bool mmx : {false, true})
      for (Layout l : kLayouts)
        for (int w : kWidths) {
          Case c{f, mmx, l, w, 2, 1, (kW - w) / 2, 2};
          if (l == pxtest::kTightGuard) c.dx = c.sx = kW - w, c.dy = c.sy = kH - kRectH;
          cases.push_back(c);
        }
  return cases;
}

using velmtest::RandomPalette;

::testing::AssertionResult SameCache(const SharedPalette* real, const pxmodel::Palette& model) {
  if (!real->cache) return ::testing::AssertionSuccess();
  for (int k = 0; k < 32768; ++k)
    if (real->cache[k] != model.cache[k])
      return ::testing::AssertionFailure() << "cache byte " << k << " is " << int(real->cache[k]) << ", expected "
                                           << int(model.cache[k]);
  return ::testing::AssertionSuccess();
}

// ---- A test ink effect: every layout and both sets have routines that
// record the context and give values that tell the set and layout apart. ----
struct InkLog {
  int setups = 0;
  int pixels = 0;
  int rows = 0;
  InkContext context{};
};
InkLog g_ink;

uint32_t InkKey(int layout, bool mmx, uint32_t parameter) {
  return parameter * 3 + static_cast<uint32_t>(layout) * 0x1111 + (mmx ? 0x5A5A5A5Au : 0);
}

template <int kLayout, bool kMmx>
struct TestInk {
  static constexpr int kBytes = kLayout == INK_LAYOUT_8 ? 1 : kLayout == INK_LAYOUT_24 ? 3 : kLayout == INK_LAYOUT_32 ? 4 : 2;
  static void Setup(InkContext* c) {
    ++g_ink.setups;
    g_ink.context = *c;
    c->work[0] = InkKey(kLayout, kMmx, c->parameter);
  }
  static uint32_t Pixel(InkContext* c, uint32_t s, uint32_t d) {
    ++g_ink.pixels;
    return s ^ d ^ c->work[0];
  }
  static void Row(InkContext* c, const uint8_t** s, uint8_t** d, int count) {
    ++g_ink.rows;
    for (int i = 0; i < count; ++i, *s += kBytes, *d += kBytes) {
      uint32_t sv = 0, dv = 0;
      std::memcpy(&sv, *s, kBytes);
      std::memcpy(&dv, *d, kBytes);
      const uint32_t r = sv ^ dv ^ c->work[0];
      std::memcpy(*d, &r, kBytes);
    }
  }
};

template <bool kMmx>
InkRoutineSet MakeTestInkSet() {
  InkRoutineSet set{};
  const InkRoutines byLayout[INK_LAYOUT_COUNT] = {
      {TestInk<0, kMmx>::Setup, TestInk<0, kMmx>::Pixel, TestInk<0, kMmx>::Row, nullptr},
      {TestInk<1, kMmx>::Setup, TestInk<1, kMmx>::Pixel, TestInk<1, kMmx>::Row, nullptr},
      {TestInk<2, kMmx>::Setup, TestInk<2, kMmx>::Pixel, TestInk<2, kMmx>::Row, nullptr},
      {TestInk<3, kMmx>::Setup, TestInk<3, kMmx>::Pixel, TestInk<3, kMmx>::Row, nullptr},
      {TestInk<4, kMmx>::Setup, TestInk<4, kMmx>::Pixel, TestInk<4, kMmx>::Row, nullptr},
  };
  for (int l = 0; l < INK_LAYOUT_COUNT; ++l)
    for (int code = 1; code < INK_CODE_COUNT; ++code)
      if (code != INK_NOP) set.byCode[l][code] = byLayout[l];
  return set;
}
const InkRoutineSet g_plainInk = MakeTestInkSet<false>();
const InkRoutineSet g_mmxInk = MakeTestInkSet<true>();

int InkLayoutOf(Format source) {
  switch (source) {
    case pxmodel::F8: return INK_LAYOUT_8;
    case pxmodel::F15: return INK_LAYOUT_555;
    case pxmodel::F16: return INK_LAYOUT_565;
    case pxmodel::F24: return INK_LAYOUT_24;
    default: return INK_LAYOUT_32;
  }
}

// A test callback: a mix of both colours that depends on their order, and a
// record of the user value.
intptr_t g_callbackUser = 0;
uint32_t MixCallback(uint32_t destination, uint32_t source, intptr_t user) {
  g_callbackUser = user;
  return ((destination & 0x0F0F0F) | (source & 0xF0F0F0)) ^ 0x102030;
}
pxmodel::CallbackFn MixModel() {
  return [](uint32_t d, uint32_t s) { return ((d & 0x0F0F0F) | (s & 0xF0F0F0)) ^ 0x102030; };
}

using velmtest::VectorLevelName;
using velmtest::VectorLevels;

class PixelOps : public velmtest::PaletteTest {
 protected:
  void SetUp() override {
    PaletteTest::SetUp();
    velm::ink::SetInkTableForTest(&g_plainInk, &g_mmxInk);
    g_ink = InkLog{};
  }
  void TearDown() override {
    velm::ink::SetInkTableForTest(nullptr, nullptr);
    velm::SetWideVectorsForTest(-1);
    PaletteTest::TearDown();
  }

  // Source and destination of a blit case, real and modelled. The model
  // images point at the model palettes; the 8-bit destination palette has its
  // nearest-index cache, as the blits make sure of.
  struct Pair {
    std::unique_ptr<PixelBuffer> src, dst;
    Image srcModel, dstModel;
    SharedPalette* srcPalette = nullptr;
    SharedPalette* dstPalette = nullptr;
    pxmodel::Palette srcPal, dstPal;
  };

  Pair MakePair(const Case& c, bool alpha, uint32_t seed) {
    std::mt19937 rng(seed);
    Pair p;
    const Layout srcLayout = c.layout == pxtest::kTopDown ? pxtest::kBottomUp
                             : c.layout == pxtest::kBottomUp ? pxtest::kTopDown
                                                             : pxtest::kTightGuard;
    p.src.reset(new PixelBuffer(c.format, kW, kH, srcLayout, alpha));
    p.dst.reset(new PixelBuffer(c.format, kW, kH, c.layout));
    const uint32_t key = pxtest::RandomValue(rng, c.format);
    p.srcModel = pxtest::RandomImage(rng, c.format, kW, kH, key);
    p.dstModel = pxtest::RandomImage(rng, c.format, kW, kH, pxtest::RandomValue(rng, c.format));
    if (alpha) p.srcModel.alpha = pxtest::RandomAlpha(rng, kW, kH);
    p.srcModel.mmx = p.dstModel.mmx = c.mmx;
    p.src->Load(p.srcModel);
    p.dst->Load(p.dstModel);
    p.src->d()->transparentColor = 0x123456;
    if (c.format == pxmodel::F8) {
      p.srcPalette = Keep(RandomPalette(rng));
      p.dstPalette = Keep(RandomPalette(rng));
      BuildPaletteCache(p.dstPalette);
      p.src->d()->palette = p.srcPalette;
      p.dst->d()->palette = p.dstPalette;
      p.srcPal = pxmodel::Palette::From(p.srcPalette);
      p.dstPal = pxmodel::Palette::From(p.dstPalette);
    }
    return p;
  }
  // Model palettes must be attached after the Pair has its final address.
  static void AttachModelPalettes(Pair& p) {
    p.srcModel.palette = &p.srcPal;
    p.dstModel.palette = &p.dstPal;
  }

  static void ExpectPairMatches(const Pair& p) {
    EXPECT_TRUE(p.dst->Matches(p.dstModel));
    EXPECT_TRUE(p.dst->PaddingIntact());
    EXPECT_TRUE(p.src->Matches(p.srcModel)) << "the source changed";
    EXPECT_TRUE(p.src->PaddingIntact());
    if (p.dstPalette) {
      EXPECT_TRUE(SameCache(p.dstPalette, p.dstPal));
    }
  }
};

// ---- The table itself ----

TEST_F(PixelOps, FifteenAndSixteenBitRowsShareExactlyTheFormatFreeColumns) {
  const std::set<int> own = {PXOP_SET_PIXEL, PXOP_GET_PIXEL, PXOP_FILL, PXOP_BLIT_CALLBACK_KEYED, PXOP_BLIT_CALLBACK};
  for (int op = 0; op < PXOP_COUNT; ++op) {
    const void* e15 = PixelOpTable[PXD_15].Entry(op);
    const void* e16 = PixelOpTable[PXD_16].Entry(op);
    if (own.count(op))
      EXPECT_NE(e15, e16) << "op " << op;
    else
      EXPECT_EQ(e15, e16) << "op " << op;
  }
  // The opaque copy is one routine for all rows.
  for (int row = 0; row < PXD_COUNT; ++row)
    EXPECT_EQ(PixelOpTable[row].Entry(PXOP_COPY), PixelOpTable[0].Entry(PXOP_COPY));
}

TEST_F(PixelOps, DepthsSelectTheirRows) {
  struct {
    int depth, row;
  } cases[] = {{0, 0}, {1, 0}, {4, 0}, {8, 0}, {9, 1}, {12, 1}, {15, 1}, {16, 2},
               {17, 3}, {20, 3}, {24, 3}, {25, 4}, {32, 4}, {-1, -1}, {33, -1}};
  for (const auto& c : cases) EXPECT_EQ(velm::pixel::DepthRow(c.depth), c.row) << "depth " << c.depth;
  const int depths[] = {8, 15, 16, 24, 32};
  for (int row = 0; row < PXD_COUNT; ++row) EXPECT_EQ(velm::pixel::PixelDepthList[row], depths[row]);
}

TEST_F(PixelOps, BlitOnlyRowsOfferNothingButTheBlitColumns) {
  for (int row = 0; row < PXD_COUNT; ++row)
    for (int op = 0; op < PXOP_COUNT; ++op)
      if (op < PXOP_BLIT_TRANSPARENT || op > PXOP_COPY_INK) {
        EXPECT_EQ(BlitOnlyOpTable[row].Entry(op), nullptr) << "row " << row << " op " << op;
      }
}

TEST_F(PixelOps, FullRowsFillEveryColumnTheirFormatOffers) {
  for (int row = 0; row < PXD_COUNT; ++row)
    for (int op = 0; op <= PXOP_REPLACE_COLOR; ++op)
      EXPECT_NE(PixelOpTable[row].Entry(op), nullptr) << "row " << row << " op " << op;
}

// ---- Conversions of single pixels ----

TEST_F(PixelOps, ReadingPixelsWidensEachFieldWithZeroLowBits) {
  struct {
    Format f;
    uint32_t stored, colour;
  } cases[] = {
      {pxmodel::F16, 0xFFFF, RGB(248, 252, 248)},
      {pxmodel::F15, 0x7FFF, RGB(248, 248, 248)},
      {pxmodel::F15, 0xFFFF, RGB(248, 248, 248)},  // bit 15 is no colour
      {pxmodel::F15, 0x8000, RGB(0, 0, 0)},
      {pxmodel::F16, 0x0020, RGB(0, 4, 0)},
      {pxmodel::F16, 0xF800, RGB(248, 0, 0)},
      {pxmodel::F24, 0x123456, RGB(0x12, 0x34, 0x56)},
      {pxmodel::F32, 0x80123456, RGB(0x12, 0x34, 0x56)},  // fourth byte dropped
  };
  for (const auto& c : cases) {
    PixelBuffer buf(c.f, 2, 1, pxtest::kTopDown);
    buf.Set(1, 0, c.stored);
    EXPECT_EQ(PixelOpTable[c.f].getPixel(buf.d(), 1, 0), c.colour)
        << pxmodel::NameOf(c.f) << "-bit 0x" << std::hex << c.stored;
  }
}

TEST_F(PixelOps, StoringPixelsNarrowsByDroppingLowBits) {
  struct {
    Format f;
    uint32_t colour, stored;
  } cases[] = {
      {pxmodel::F15, 0x010000FF, 0x7C00},  // bit 24 means nothing above 8 bits: pure red
      {pxmodel::F15, RGB(7, 7, 7), 0},     // packs to 0 like black, nothing rounds
      {pxmodel::F16, RGB(255, 255, 255), 0xFFFF},
      {pxmodel::F16, RGB(7, 3, 7), 0},
      {pxmodel::F16, RGB(8, 4, 8), 0x0821},
      {pxmodel::F24, RGB(0x12, 0x34, 0x56), 0x123456},
      {pxmodel::F24, 0xFF000000 | RGB(1, 2, 3), 0x010203},  // top byte ignored
  };
  for (const auto& c : cases) {
    PixelBuffer buf(c.f, 2, 1, pxtest::kTopDown);
    PixelOpTable[c.f].setPixel(buf.d(), 1, 0, c.colour);
    EXPECT_EQ(buf.Get(1, 0), c.stored) << pxmodel::NameOf(c.f) << "-bit colour 0x" << std::hex << c.colour;
    EXPECT_TRUE(buf.PaddingIntact());
  }
}

TEST_F(PixelOps, EightBitSetPixelTakesAnIndexWhenBit24IsSet) {
  // No palette at all: an index is stored without any palette search.
  PixelBuffer buf(pxmodel::F8, 2, 1, pxtest::kTopDown);
  PixelOpTable[PXD_8].setPixel(buf.d(), 0, 0, 0x010000FF);
  EXPECT_EQ(buf.Get(0, 0), 255u);
}

TEST_F(PixelOps, FourthByteOfThirtyTwoBitPixels) {
  // SetPixel keeps it; Fill and ReplaceColor write 0 there.
  PixelBuffer buf(pxmodel::F32, 3, 1, pxtest::kTopDown);
  for (int x = 0; x < 3; ++x) buf.Set(x, 0, 0x80000000u | 0x112233);
  PixelOpTable[PXD_32].setPixel(buf.d(), 0, 0, RGB(1, 2, 3));
  EXPECT_EQ(buf.Get(0, 0), 0x80010203u);
  PixelOpTable[PXD_32].fill(buf.d(), 1, 0, buf.d()->rowStep, 1, 1, RGB(1, 2, 3));
  EXPECT_EQ(buf.Get(1, 0), 0x00010203u);
  PixelOpTable[PXD_32].replaceColor(buf.d(), 2, 0, 1, 1, 4, RGB(9, 9, 9), RGB(0x11, 0x22, 0x33));
  EXPECT_EQ(buf.Get(2, 0), 0x00090909u);
}

// ---- Operations on one surface ----

TEST_F(PixelOps, SingleSurfaceOperationsMatchTheModel) {
  uint32_t seed = 1;
  for (const Case& c : AllCases()) {
    SCOPED_TRACE(c.Name());
    const PxSetPixelFn setPixel = PixelOpTable[c.format].setPixel;
    enum Op { kSet, kGet, kFill, kMirror, kReplace };
    for (int op = kSet; op <= kReplace; ++op) {
      SCOPED_TRACE(op);
      std::mt19937 rng(++seed);
      PixelBuffer buf(c.format, kW, kH, c.layout);
      Image model = pxtest::RandomImage(rng, c.format, kW, kH, 0);
      model.mmx = c.mmx;
      buf.Load(model);
      SharedPalette* palette = nullptr;
      pxmodel::Palette modelPalette;
      if (c.format == pxmodel::F8) {
        palette = Keep(RandomPalette(rng));
        if (op == kSet && (seed & 1)) BuildPaletteCache(palette);
        buf.d()->palette = palette;
        modelPalette = pxmodel::Palette::From(palette);
      }
      auto nearest = [&](uint32_t colour) { return modelPalette.NearestCached(colour); };
      const pxmodel::Rect r{c.dx, c.dy, c.w, kRectH};
      PixelDescriptor* d = buf.d();
      switch (op) {
        case kSet:
          for (int i = 0; i < 12; ++i) {
            const int x = r.x + static_cast<int>(rng() % r.w), y = r.y + static_cast<int>(rng() % r.h);
            uint32_t colour = rng();
            if (i % 3 == 0) colour &= 0x00FFFFFF;  // no bit 24
            if (i == 4 && palette)                  // a palette colour at its own index
              colour = modelPalette.colours[77] & 0x00FFFFFF;
            setPixel(d, x, y, colour);
            pxmodel::SetPixel(model, x, y, colour, nearest);
          }
          break;
        case kGet:
          for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
              ASSERT_EQ(PixelOpTable[c.format].getPixel(d, x, y), pxmodel::GetPixel(model, x, y)) << x << "," << y;
          break;
        case kFill: {
          const uint32_t colour = rng();
          PixelOpTable[c.format].fill(d, r.x, r.y, d->rowStep, r.w, r.h, colour);
          pxmodel::Fill(model, r, colour);
          break;
        }
        case kMirror:
          PixelOpTable[c.format].mirrorRows(d, r.x, r.y, d->rowStep, r.w, r.h);
          pxmodel::MirrorRows(model, r);
          break;
        case kReplace: {
          // Replace a colour that occurs in the rectangle (at 32 bits pixels of
          // that colour with another fourth byte match too).
          const uint32_t old = model.At(r.x + r.w / 2, r.y + 1);
          if (c.format == pxmodel::F32) model.At(r.x, r.y) = old ^ 0x7F000000u, buf.Set(r.x, r.y, model.At(r.x, r.y));
          const uint32_t oldColour = c.format == pxmodel::F8 ? old : pxmodel::Unpack(c.format, old);
          const uint32_t newColour = c.format == pxmodel::F8 ? (rng() & 0xFF) : (rng() & 0xFFFFFF);
          if (c.format == pxmodel::F8)
            velm::pixel::ReplaceColor8(d, r.x, r.y, r.w, r.h, newColour, oldColour);
          else
            PixelOpTable[c.format].replaceColor(d, r.x, r.y, r.w, r.h, r.w * d->bytesPerPixel, newColour,
                                                oldColour);
          pxmodel::ReplaceColor(model, r, newColour, oldColour);
          break;
        }
      }
      EXPECT_TRUE(buf.Matches(model));
      EXPECT_TRUE(buf.PaddingIntact());
      if (palette) {
        EXPECT_TRUE(SameCache(palette, modelPalette));
      }
    }
  }
}

TEST_F(PixelOps, NarrowFillsWriteExactlyTheirPixelsOnEveryRow) {
  // A 16-bit fill of width 3 writes three pixels per row and the next row
  // starts at the same x, with and without the MMX flag; the same for every
  // format and the widths around the vector sizes.
  for (Format f : kFormats)
    for (bool mmx : {false, true})
      for (int w : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33}) {
        SCOPED_TRACE(testing::Message() << pxmodel::NameOf(f) << "-bit width " << w << (mmx ? " MMX" : ""));
        PixelBuffer buf(f, kW, 3, pxtest::kTopDown);
        Image model(f, kW, 3);
        buf.Load(model);
        if (mmx) buf.d()->flags |= kSurfaceMmx;
        PixelOpTable[f].fill(buf.d(), 3, 0, buf.d()->rowStep, w, 3, RGB(200, 100, 50));
        pxmodel::Fill(model, pxmodel::Rect{3, 0, w, 3}, RGB(200, 100, 50));
        EXPECT_TRUE(buf.Matches(model));
        EXPECT_TRUE(buf.PaddingIntact());
      }
}

TEST_F(PixelOps, MirrorKeepsTheMiddlePixelOfAnOddWidth) {
  struct {
    int w;
    std::vector<uint32_t> before, after;
  } cases[] = {{2, {1, 2}, {2, 1}}, {5, {1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}}, {1, {7}, {7}}};
  for (Format f : kFormats)
    for (const auto& c : cases) {
      PixelBuffer buf(f, c.w, 1, pxtest::kTopDown);
      for (int x = 0; x < c.w; ++x) buf.Set(x, 0, c.before[x]);
      PixelOpTable[f].mirrorRows(buf.d(), 0, 0, buf.d()->rowStep, c.w, 1);
      for (int x = 0; x < c.w; ++x) EXPECT_EQ(buf.Get(x, 0), c.after[x]) << pxmodel::NameOf(f) << " w" << c.w;
    }
}

// ---- Blits ----

TEST_F(PixelOps, BlitsMatchTheModel) {
  enum Op { kCopy, kKeyed, kAlpha, kInkKeyed, kInkAlpha, kCopyInk, kCallbackKeyed, kCallback };
  const char* names[] = {"copy",           "keyed blit",    "alpha blit",   "ink keyed blit",
                         "ink alpha blit", "ink copy",      "keyed callback blit", "callback blit"};
  for (int vectors : VectorLevels()) {
  velm::SetWideVectorsForTest(vectors);
  uint32_t seed = 1000;
  for (const Case& c : AllCases())
    for (int op = kCopy; op <= kCallback; ++op) {
      SCOPED_TRACE(testing::Message() << names[op] << ", " << c.Name() << ", " << VectorLevelName(vectors));
      const bool alpha = op == kAlpha || op == kInkAlpha;
      Pair p = MakePair(c, alpha, ++seed);
      AttachModelPalettes(p);
      const PixelOpRow& row = PixelOpTable[c.format];
      PixelDescriptor* dst = p.dst->d();
      const PixelDescriptor* src = p.src->d();
      const uint32_t parameter = seed & 0xFFFF;
      const uint32_t key = InkKey(InkLayoutOf(c.format), c.mmx, parameter);
      const pxmodel::InkFn ink = [key](uint32_t s, uint32_t d) { return s ^ d ^ key; };
      auto nearest = [&p](uint32_t colour) { return p.dstPal.NearestCached(colour); };
      g_ink = InkLog{};
      switch (op) {
        case kCopy:
          row.copy(dst, c.dx, c.dy, src, c.sx, c.sy, c.w, kRectH);
          pxmodel::Copy(p.dstModel, c.dx, c.dy, p.srcModel, c.sx, c.sy, c.w, kRectH);
          break;
        case kKeyed:
        case kAlpha:
          row.blitTransparent(dst, c.dx, c.dy, src, c.sx, c.sy, c.w, kRectH);
          pxmodel::BlitTransparent(p.dstModel, c.dx, c.dy, p.srcModel, c.sx, c.sy, c.w, kRectH);
          break;
        case kInkKeyed:
        case kInkAlpha:
          row.blitTransparentInk(dst, c.dx, c.dy, src, c.sx, c.sy, c.w, kRectH, INK_XOR, parameter);
          pxmodel::BlitTransparentInk(p.dstModel, c.dx, c.dy, p.srcModel, c.sx, c.sy, c.w, kRectH, ink);
          EXPECT_EQ(g_ink.setups, 1);
          break;
        case kCopyInk:
          row.copyInk(dst, c.dx, c.dy, src, c.sx, c.sy, c.w, kRectH, INK_XOR, parameter);
          pxmodel::CopyInk(p.dstModel, c.dx, c.dy, p.srcModel, c.sx, c.sy, c.w, kRectH, ink);
          EXPECT_EQ(g_ink.setups, 1);
          EXPECT_EQ(g_ink.rows, kRectH);
          break;
        case kCallbackKeyed:
        case kCallback:
          (op == kCallbackKeyed ? row.blitCallbackKeyed : row.blitCallback)(dst, c.dx, c.dy, src, c.sx, c.sy, c.w,
                                                                            kRectH, MixCallback, 0x5151);
          pxmodel::BlitCallback(p.dstModel, c.dx, c.dy, p.srcModel, c.sx, c.sy, c.w, kRectH, op == kCallbackKeyed,
                                MixModel(), nearest);
          EXPECT_EQ(g_callbackUser, 0x5151);
          break;
      }
      ExpectPairMatches(p);
    }
  }
}

// Keyed ink blits over rows much longer than the groups in which run ends are
// looked for: drawn and transparent runs of many lengths, across group
// boundaries, at the start and the end of rows, on rows longer than the span
// whose words are made at once, at every vector width. Every fifth drawn
// pixel differs from the key in one byte only: the fourth at 32 bits, each
// colour byte in turn at 24.
TEST_F(PixelOps, KeyedInkBlitFindsEveryRunOfLongRows) {
  // Lengths of alternating runs, repeated along the row; rows 0-2 start with
  // a drawn run, rows 3-5 with a transparent one.
  const std::vector<int> patterns[] = {
      {1, 1, 2, 3, 63, 64, 65, 1, 127, 129, 2, 1},
      {64, 64, 1, 62, 3, 200, 15, 16, 17},
      {1000},
  };
  constexpr int kLongW = 1301, kRows = 6;
  const uint32_t parameter = 0x1357;
  for (int vectors : VectorLevels())
    for (Format f : kFormats)
      for (Layout layout : {pxtest::kTopDown, pxtest::kTightGuard}) {
        velm::SetWideVectorsForTest(vectors);
        SCOPED_TRACE(testing::Message() << pxmodel::NameOf(f) << "-bit, " << pxtest::LayoutName(layout) << ", "
                                        << VectorLevelName(vectors));
        std::mt19937 rng(77);
        const uint32_t mask = pxmodel::MaskOf(f);
        const uint32_t key = pxtest::RandomValue(rng, f);
        Image srcModel(f, kLongW, kRows), dstModel(f, kLongW, kRows);
        srcModel.transparentValue = key;
        for (int y = 0; y < kRows; ++y) {
          const std::vector<int>& runs = patterns[y % 3];
          bool drawn = y < 3;
          size_t next = 0;
          int left = runs[0], drawnCount = 0;
          for (int x = 0; x < kLongW; ++x) {
            while (left == 0) {
              next = (next + 1) % runs.size();
              left = runs[next];
              drawn = !drawn;
            }
            --left;
            uint32_t v = key;
            if (drawn) {
              v = pxtest::RandomValue(rng, f);
              if (++drawnCount % 5 == 0) {
                if (f == pxmodel::F32) v = key ^ 0x01000000u;
                if (f == pxmodel::F24) v = key ^ (1u << (8 * (drawnCount / 5 % 3)));
              }
              if (((v ^ key) & mask) == 0) v ^= 1;
            }
            srcModel.At(x, y) = v;
            dstModel.At(x, y) = pxtest::RandomValue(rng, f);
          }
        }
        PixelBuffer src(f, kLongW, kRows, layout), dst(f, kLongW, kRows, layout);
        src.Load(srcModel);
        dst.Load(dstModel);
        const uint32_t inkKey = InkKey(InkLayoutOf(f), false, parameter);
        PixelOpTable[f].blitTransparentInk(dst.d(), 0, 0, src.d(), 0, 0, kLongW, kRows, INK_XOR, parameter);
        pxmodel::BlitTransparentInk(dstModel, 0, 0, srcModel, 0, 0, kLongW, kRows,
                                    [inkKey](uint32_t s, uint32_t d) { return s ^ d ^ inkKey; });
        EXPECT_TRUE(dst.Matches(dstModel));
        EXPECT_TRUE(dst.PaddingIntact());
      }
}

TEST_F(PixelOps, ThirtyTwoBitAlphaFormulas) {
  // White over black and black over white by the plain formula and by the
  // MMX formula (the source's flag chooses).
  struct {
    uint32_t s, d;
    int a;
    bool mmx;
    uint32_t expected;
  } cases[] = {
      {0x00FFFFFF, 0x00000000, 128, false, 0x007F7F7F}, {0x00FFFFFF, 0x00000000, 128, true, 0x007F7F7F},
      {0x00FFFFFF, 0x00000000, 3, false, 0x00020202},   {0x00FFFFFF, 0x00000000, 3, true, 0x00010101},
      {0x00000000, 0x00FFFFFF, 3, false, 0x00FCFCFC},   {0x00000000, 0x00FFFFFF, 3, true, 0x00FDFDFD},
      {0xAAFFFFFF, 0x55000000, 128, false, 0x007F7F7F},  // plain: fourth byte 0
      {0xAAFFFFFF, 0x55000000, 128, true, 0x557F7F7F},   // MMX: the destination's fourth byte
      {0xAA123456, 0x55000000, 255, false, 0xAA123456},  // 255: the source whole
      {0xAA123456, 0x55000000, 255, true, 0xAA123456},
      {0xAA123456, 0x55ABCDEF, 0, false, 0x55ABCDEF},    // 0: the destination untouched
      {0xAA123456, 0x55ABCDEF, 1, true, 0x55ABCDEF},     // MMX: a >> 1 is 0
  };
  for (int vectors : VectorLevels())
  for (bool mixed : {true, false})
  for (const auto& c : cases) {
    velm::SetWideVectorsForTest(vectors);
    // Eight pixels make one vector group; the pixel under test sits in it
    // among pixels of the same colours, with alphas of 0 and 255 or with its
    // own alpha.
    PixelBuffer src(pxmodel::F32, 8, 1, pxtest::kTopDown, true);
    PixelBuffer dst(pxmodel::F32, 8, 1, pxtest::kTopDown);
    for (int x = 0; x < 8; ++x) {
      src.Set(x, 0, c.s);
      dst.Set(x, 0, c.d);
      src.Alpha(x, 0) = static_cast<uint8_t>(x == 5 || !mixed ? c.a : (x & 1 ? 0 : 255));
    }
    src.d()->transparentValue = c.s;  // the alpha path makes no transparent test
    if (c.mmx) src.d()->flags |= kSurfaceMmx;
    PixelOpTable[PXD_32].blitTransparent(dst.d(), 0, 0, src.d(), 0, 0, 8, 1);
    EXPECT_EQ(dst.Get(5, 0), c.expected) << std::hex << c.s << " over " << c.d << " alpha " << std::dec << c.a
                                         << (c.mmx ? " MMX" : " plain") << (mixed ? "" : " in a group of one alpha")
                                         << ", " << VectorLevelName(vectors);
  }
}

// Every alpha value under both formulas, for channel pairs that include the
// extremes, in groups of eight pixels sharing one alpha and in groups where
// the alpha changes from pixel to pixel.
TEST_F(PixelOps, ThirtyTwoBitAlphaBlendOfEveryAlphaValue) {
  const uint32_t values[] = {0x00000000, 0xFFFFFFFF, 0x00FF00FF, 0xFF00FF00, 0x80808080, 0x7F7F7F7F, 0x01FE02FD, 0x12345678};
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (uint32_t sv : values)
    for (uint32_t dv : values) pairs.push_back({sv, dv});
  const int n = static_cast<int>(pairs.size());
  for (int vectors : VectorLevels())
  for (bool mmx : {false, true})
    for (bool uniform : {true, false}) {
      velm::SetWideVectorsForTest(vectors);
      SCOPED_TRACE(testing::Message() << (mmx ? "MMX" : "plain") << (uniform ? ", one alpha per group" : "") << ", "
                                      << VectorLevelName(vectors));
      const int width = 256 * 8;
      PixelBuffer src(pxmodel::F32, width, n, pxtest::kTopDown, true);
      PixelBuffer dst(pxmodel::F32, width, n, pxtest::kTopDown);
      Image srcModel(pxmodel::F32, width, n), dstModel(pxmodel::F32, width, n);
      srcModel.alpha.resize(static_cast<size_t>(width) * n);
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < width; ++x) {
          srcModel.At(x, y) = pairs[y].first;
          dstModel.At(x, y) = pairs[y].second;
          srcModel.alpha[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(uniform ? x / 8 : x * 37 + y);
        }
      srcModel.mmx = mmx;
      srcModel.transparentValue = 0x12345678;
      src.Load(srcModel);
      dst.Load(dstModel);
      PixelOpTable[PXD_32].blitTransparent(dst.d(), 0, 0, src.d(), 0, 0, width, n);
      pxmodel::BlitTransparent(dstModel, 0, 0, srcModel, 0, 0, width, n);
      EXPECT_TRUE(dst.Matches(dstModel));
    }
}

TEST_F(PixelOps, KeyedThirtyTwoBitSourceComparesTheFourthByte) {
  PixelBuffer src(pxmodel::F32, 2, 1, pxtest::kTopDown);
  PixelBuffer dst(pxmodel::F32, 2, 1, pxtest::kTopDown);
  src.Set(0, 0, 0x00112233);
  src.Set(1, 0, 0x01112233);
  dst.Set(0, 0, 0xDEADBEEF);
  dst.Set(1, 0, 0xDEADBEEF);
  src.d()->transparentValue = 0x00112233;
  PixelOpTable[PXD_32].blitTransparent(dst.d(), 0, 0, src.d(), 0, 0, 2, 1);
  EXPECT_EQ(dst.Get(0, 0), 0xDEADBEEFu);
  EXPECT_EQ(dst.Get(1, 0), 0x01112233u);
}

// Keyed blits without alpha plane over rows of every length around the
// vectors' widths (16 to 64 pixels a vector): whole vectors, whole vectors and
// some pixels more, fewer pixels than one vector; at every vector width and
// in every layout (tight rows end against the guard page, and the rectangle
// ends with the row).
TEST_F(PixelOps, KeyedBlitRowsAroundTheVectorWidths) {
  const int widths[] = {1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 200};
  constexpr int kRows = 3, kColumn = 3;
  uint32_t seed = 77;
  for (int vectors : VectorLevels())
    for (Format f : kFormats)
      for (Layout l : kLayouts)
        for (int w : widths) {
          velm::SetWideVectorsForTest(vectors);
          SCOPED_TRACE(testing::Message() << pxmodel::NameOf(f) << "-bit, " << pxtest::LayoutName(l) << ", width " << w
                                          << ", " << VectorLevelName(vectors));
          std::mt19937 rng(++seed);
          const int width = kColumn + w;
          PixelBuffer src(f, width, kRows, l == pxtest::kBottomUp ? pxtest::kTopDown : l);
          PixelBuffer dst(f, width, kRows, l);
          Image srcModel = pxtest::RandomImage(rng, f, width, kRows, pxtest::RandomValue(rng, f));
          Image dstModel = pxtest::RandomImage(rng, f, width, kRows, pxtest::RandomValue(rng, f));
          src.Load(srcModel);
          dst.Load(dstModel);
          PixelOpTable[f].blitTransparent(dst.d(), kColumn, 0, src.d(), kColumn, 0, w, kRows);
          pxmodel::BlitTransparent(dstModel, kColumn, 0, srcModel, kColumn, 0, w, kRows);
          EXPECT_TRUE(dst.Matches(dstModel));
          EXPECT_TRUE(dst.PaddingIntact());
        }
}

// The 8-bit alpha blend reads the source index in the source palette and the
// destination index in the destination palette, and keeps its cache misses in
// the destination palette's cache, searched among the destination's entries.
TEST_F(PixelOps, EightBitAlphaBlendReadsEachIndexInItsOwnPalette) {
  LogPalette256 a{}, b{};
  a.palVersion = b.palVersion = 0x300;
  a.palNumEntries = b.palNumEntries = 256;
  for (int i = 1; i < 256; ++i) {
    a.palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>(i), 0, 0, 0};    // source: reds
    b.palPalEntry[i] = PALETTEENTRY{0, 0, static_cast<BYTE>(i), 0};    // destination: blues
  }
  SharedPalette* srcPal = Acquire(a);
  SharedPalette* dstPal = Acquire(b);
  ASSERT_TRUE(srcPal && dstPal && BuildPaletteCache(dstPal));
  PixelBuffer src(pxmodel::F8, 1, 1, pxtest::kTopDown, true);
  PixelBuffer dst(pxmodel::F8, 1, 1, pxtest::kTopDown);
  src.d()->palette = srcPal;
  dst.d()->palette = dstPal;
  src.Set(0, 0, 200);   // red 200
  dst.Set(0, 0, 240);   // blue 240
  src.Alpha(0, 0) = 128;
  // Red 100, blue 120: a colour that no destination entry holds exactly.
  const int key = velm::PaletteCacheKey(RGB(100, 0, 120));
  ASSERT_EQ(dstPal->cache[key], 0);
  const int expected = velm::FindNearestPaletteEntry(dstPal->entries, 256, RGB(100, 0, 120));
  PixelOpTable[PXD_8].blitTransparent(dst.d(), 0, 0, src.d(), 0, 0, 1, 1);
  EXPECT_EQ(dst.Get(0, 0), static_cast<uint32_t>(expected));
  EXPECT_EQ(dstPal->cache[key], expected) << "the miss is kept in the destination's cache";
  EXPECT_EQ(srcPal->cache, nullptr) << "the source palette gets no cache";
  // A second blit of the same colours takes the index from the cache.
  dstPal->cache[key] = 17;
  dst.Set(0, 0, 240);
  PixelOpTable[PXD_8].blitTransparent(dst.d(), 0, 0, src.d(), 0, 0, 1, 1);
  EXPECT_EQ(dst.Get(0, 0), 17u);
}

TEST_F(PixelOps, EightBitCallbackBlitReadsEachIndexInItsOwnPalette) {
  LogPalette256 a{}, b{};
  a.palVersion = b.palVersion = 0x300;
  a.palNumEntries = b.palNumEntries = 256;
  for (int i = 1; i < 256; ++i) {
    a.palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>(i), 1, 0, 0};
    b.palPalEntry[i] = PALETTEENTRY{0, 2, static_cast<BYTE>(i), 0};
  }
  SharedPalette* srcPal = Acquire(a);
  SharedPalette* dstPal = Acquire(b);
  PixelBuffer src(pxmodel::F8, 1, 1, pxtest::kTopDown);
  PixelBuffer dst(pxmodel::F8, 1, 1, pxtest::kTopDown);
  src.d()->palette = srcPal;
  dst.d()->palette = dstPal;
  src.d()->transparentValue = 0;
  src.Set(0, 0, 50);
  dst.Set(0, 0, 60);
  static uint32_t seenDestination, seenSource;
  auto record = [](uint32_t d, uint32_t s, intptr_t) -> uint32_t {
    seenDestination = d;
    seenSource = s;
    return d;
  };
  for (auto fn : {PixelOpTable[PXD_8].blitCallbackKeyed, PixelOpTable[PXD_8].blitCallback}) {
    seenDestination = seenSource = 0;
    fn(dst.d(), 0, 0, src.d(), 0, 0, 1, 1, record, 0);
    EXPECT_EQ(seenDestination, RGB(0, 2, 60)) << "destination first, in the destination's palette";
    EXPECT_EQ(seenSource, RGB(50, 1, 0)) << "source in the source's palette";
    EXPECT_EQ(dst.Get(0, 0), 60u);
  }
}

TEST_F(PixelOps, CallbackReturningTheDestinationLeavesItExceptTheFourthByte) {
  auto first = [](uint32_t d, uint32_t, intptr_t) { return d; };
  struct {
    Format f;
    uint32_t before, after;
  } cases[] = {
      {pxmodel::F15, 0x7BDE, 0x7BDE}, {pxmodel::F16, 0xF7DE, 0xF7DE}, {pxmodel::F24, 0xABCDEF, 0xABCDEF},
      {pxmodel::F32, 0x7FABCDEF, 0x00ABCDEF},
  };
  for (const auto& c : cases) {
    PixelBuffer src(c.f, 1, 1, pxtest::kTopDown);
    PixelBuffer dst(c.f, 1, 1, pxtest::kTopDown);
    src.Set(0, 0, 1);
    src.d()->transparentValue = 0;
    dst.Set(0, 0, c.before);
    PixelOpTable[c.f].blitCallbackKeyed(dst.d(), 0, 0, src.d(), 0, 0, 1, 1, first, 0);
    EXPECT_EQ(dst.Get(0, 0), c.after) << pxmodel::NameOf(c.f);
  }
}

// The ink blits pick the set by the destination's MMX flag and, for 15/16-bit
// pixels, the 5:6:5 or 5:5:5 routines by the source's depth; they fill the
// context's first four fields and call the setup once.
TEST_F(PixelOps, InkBlitsChooseTheirRoutinesAndFillTheContext) {
  struct {
    Format f;
    int srcDepth;
    bool dstMmx, srcMmx;
    int layout;
  } cases[] = {
      {pxmodel::F16, 16, false, true, INK_LAYOUT_565}, {pxmodel::F16, 15, true, false, INK_LAYOUT_555},
      {pxmodel::F15, 15, false, false, INK_LAYOUT_555}, {pxmodel::F32, 32, true, false, INK_LAYOUT_32},
      {pxmodel::F8, 8, false, true, INK_LAYOUT_8},
  };
  std::mt19937 rng(5);
  for (const auto& c : cases)
    for (bool copy : {false, true}) {
      SCOPED_TRACE(testing::Message() << pxmodel::NameOf(c.f) << " source depth " << c.srcDepth << (copy ? " copy" : ""));
      PixelBuffer src(c.f, 4, 1, pxtest::kTopDown);
      PixelBuffer dst(c.f, 4, 1, pxtest::kTopDown);
      src.d()->depth = c.srcDepth;
      src.d()->transparentColor = 0x00ABCDEF;
      src.d()->transparentValue = 0x33;
      if (c.dstMmx) dst.d()->flags |= kSurfaceMmx;
      if (c.srcMmx) src.d()->flags |= kSurfaceMmx;
      SharedPalette* pal = c.f == pxmodel::F8 ? Keep(RandomPalette(rng)) : nullptr;
      dst.d()->palette = pal;
      for (int x = 0; x < 4; ++x) src.Set(x, 0, 0x40 + x), dst.Set(x, 0, 0x10);
      g_ink = InkLog{};
      if (copy)
        PixelOpTable[c.f].copyInk(dst.d(), 0, 0, src.d(), 0, 0, 4, 1, INK_ADD, 9);
      else
        PixelOpTable[c.f].blitTransparentInk(dst.d(), 0, 0, src.d(), 0, 0, 4, 1, INK_ADD, 9);
      EXPECT_EQ(g_ink.setups, 1);
      EXPECT_EQ(g_ink.context.palette, pal);
      EXPECT_EQ(g_ink.context.parameter, 9u);
      EXPECT_EQ(g_ink.context.sourceTransparentColor, 0x00ABCDEFu);
      EXPECT_EQ(g_ink.context.sourceTransparentValue, 0x33u);
      const uint32_t key = InkKey(c.layout, c.dstMmx, 9);
      EXPECT_EQ(dst.Get(2, 0), ((0x42u ^ 0x10u ^ key) & pxmodel::MaskOf(c.f)));
    }
}

TEST_F(PixelOps, InkBlitsDrawNothingForCodesWithoutRoutines) {
  for (int code : {int{INK_NONE}, int{INK_NOP}, int{INK_SHADER}, 14, -1, 4096}) {
    for (Format f : kFormats) {
      PixelBuffer src(f, 3, 1, pxtest::kTopDown);
      PixelBuffer dst(f, 3, 1, pxtest::kTopDown);
      for (int x = 0; x < 3; ++x) src.Set(x, 0, 5), dst.Set(x, 0, 9);
      g_ink = InkLog{};
      PixelOpTable[f].blitTransparentInk(dst.d(), 0, 0, src.d(), 0, 0, 3, 1, code, 0);
      PixelOpTable[f].copyInk(dst.d(), 0, 0, src.d(), 0, 0, 3, 1, code, 0);
      EXPECT_EQ(g_ink.setups, 0) << "code " << code;
      EXPECT_EQ(dst.Get(1, 0), 9u) << "code " << code;
    }
  }
  // With the library's own table, a code without routines leaves the
  // destination alone as well.
  velm::ink::SetInkTableForTest(nullptr, nullptr);
  PixelBuffer src(pxmodel::F32, 3, 1, pxtest::kTopDown);
  PixelBuffer dst(pxmodel::F32, 3, 1, pxtest::kTopDown);
  dst.Set(1, 0, 9);
  PixelOpTable[PXD_32].copyInk(dst.d(), 0, 0, src.d(), 0, 0, 3, 1, INK_NOP, 64);
  EXPECT_EQ(dst.Get(1, 0), 9u);
}

// ---- The row copier ----

TEST_F(PixelOps, RowCopierWritesExactlyTheRowsBytesAtEveryAlignment) {
  // Every short length, then lengths around the 16- and 32-byte steps of the
  // inline copy and around its limit, where rows go to memmove again.
  std::vector<int> lengths;
  for (int n = 0; n <= 21; ++n) lengths.push_back(n);
  for (int n : {31, 32, 33, 47, 48, 49, 128, 1023, 1024, 1025}) lengths.push_back(n);
  for (int n : lengths)
    for (int srcOffset = 0; srcOffset < 4; ++srcOffset)
      for (int dstOffset = 0; dstOffset < 4; ++dstOffset) {
        SCOPED_TRACE(testing::Message() << "n " << n << " from remainder " << srcOffset << " to " << dstOffset);
        const int h = 3, stride = n < 24 ? 32 : n + 8;
        std::vector<uint8_t> src(stride * h + 8), dst(stride * h + 8, 0xEE);
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 1);
        velm::pixel::CopyRows(src.data() + srcOffset, dst.data() + dstOffset, n, h, stride - n, stride - n,
                              velm::pixel::kRowsForward);
        for (int y = 0; y < h; ++y)
          for (int i = 0; i < stride; ++i) {
            const uint8_t got = dst[y * stride + dstOffset + i];
            const uint8_t want = i < n ? src[y * stride + srcOffset + i] : 0xEE;
            ASSERT_EQ(got, want) << "row " << y << " byte " << i;
          }
      }
}

// A row moved a few bytes inside itself (a horizontal scroll) comes out as
// memmove leaves it, at lengths the inline copy would otherwise take.
TEST_F(PixelOps, RowCopierMovesARowOntoItself) {
  for (int n : {16, 40, 128, 1024})
    for (int shift : {-17, -5, -1, 1, 5, 17}) {
      SCOPED_TRACE(testing::Message() << "n " << n << " shift " << shift);
      std::vector<uint8_t> row(static_cast<size_t>(n) + 64), want;
      for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 13 + 5);
      want = row;
      std::memmove(want.data() + 32 + shift, want.data() + 32, static_cast<size_t>(n));
      velm::pixel::CopyRows(row.data() + 32, row.data() + 32 + shift, n, 1, 0, 0, velm::pixel::kRowsForward);
      EXPECT_EQ(row, want);
    }
}

TEST_F(PixelOps, CopyRectMovesBottomUpRowsInTheirVisualOrder) {
  PixelBuffer src(pxmodel::F24, 5, 4, pxtest::kTopDown);
  PixelBuffer dst(pxmodel::F24, 5, 4, pxtest::kBottomUp);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) src.Set(x, y, static_cast<uint32_t>(y * 16 + x));
  velm::pixel::CopyRect(dst.d(), 1, 0, src.d(), 0, 1, 3, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(dst.Get(1 + x, y), static_cast<uint32_t>((y + 1) * 16 + x));
  EXPECT_TRUE(dst.PaddingIntact());
}

}  // namespace
