// The main blit and its relatives on cSurfaceImplementation: clipping in every
// mode and depth against the reference model, refusals, effect
// normalisation, the ink paths, the alpha-plane copy, depth conversion, the
// callback blits and their block readers, the smoothing pass, moves and
// mirrors.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "pixel/ink.h"
#include "surface/blit_internal.h"
#include "test_blit_surface.h"
#include "velm/effect.h"

using blittest::AllFormats;
using blittest::BlitTest;
using blittest::TestSurface;
using pxmodel::Format;
using pxmodel::Image;

namespace {

// ---- A stand-in ink table: every effect XORs source and destination with
// a key made of the parameter, and records what it was called with. ----

struct InkLog {
  // Tells whether a blit reached the ink routines at all: the tests expect one setup for each
  // inked blit, whatever its number of rows, and none for a refused, plain or invisible one.
  int setups = 0;
  // The parameter of the latest Setup, so it shows the value after normalisation and not the one
  // the caller passed.
  uint32_t parameter = 0;
};
// The ink routines are plain function pointers in a table and have nowhere of their own to report
// to, hence a global. SetUp clears it for each test; a loop that counts per blit must clear it
// again itself.
InkLog g_ink;

// One ink routine set for pixels of kBytes bytes. Setup leaves the key in the context's work[0],
// and Pixel and Row read it from there, so Setup has to run first.
template <int kBytes>
struct XorInk {
  static void Setup(InkContext* c) {
    ++g_ink.setups;
    g_ink.parameter = c->parameter;
    // Repeats a one-byte parameter in all four bytes, so every byte of a pixel changes at every
    // depth: 0x21 gives 0x21212121. XorModel must use the same formula.
    c->work[0] = c->parameter * 0x01010101u;
  }
  static uint32_t Pixel(InkContext* c, uint32_t s, uint32_t d) { return s ^ d ^ c->work[0]; }
  // Both pointers are passed by address and are left just past the last pixel handled, count *
  // kBytes further on.
  static void Row(InkContext* c, const uint8_t** s, uint8_t** d, int count) {
    for (int i = 0; i < count; ++i, *s += kBytes, *d += kBytes) {
      // Cleared first because memcpy fills only the low kBytes; for 1 to 3-byte pixels the rest
      // must be 0. Copying by bytes also allows 24-bit pixels at unaligned addresses, and the
      // store writes exactly kBytes, so the neighbouring pixel is not touched.
      uint32_t sv = 0, dv = 0;
      std::memcpy(&sv, *s, kBytes);
      std::memcpy(&dv, *d, kBytes);
      const uint32_t r = sv ^ dv ^ c->work[0];
      std::memcpy(*d, &r, kBytes);
    }
  }
};

// Builds the table that replaces the real ink routines. The rows of byLayout follow the order of
// the ink layouts, two of which have 2-byte pixels. Code 0 and INK_NOP keep the null entries of
// the empty set, so a blit that looked up a routine for either would find none.
InkRoutineSet MakeXorInkSet() {
  InkRoutineSet set{};
  const InkRoutines byLayout[INK_LAYOUT_COUNT] = {
      {XorInk<1>::Setup, XorInk<1>::Pixel, XorInk<1>::Row, nullptr},
      {XorInk<2>::Setup, XorInk<2>::Pixel, XorInk<2>::Row, nullptr},
      {XorInk<2>::Setup, XorInk<2>::Pixel, XorInk<2>::Row, nullptr},
      {XorInk<3>::Setup, XorInk<3>::Pixel, XorInk<3>::Row, nullptr},
      {XorInk<4>::Setup, XorInk<4>::Pixel, XorInk<4>::Row, nullptr},
  };
  for (int l = 0; l < INK_LAYOUT_COUNT; ++l)
    for (int code = 1; code < INK_CODE_COUNT; ++code)
      if (code != INK_NOP) set.byCode[l][code] = byLayout[l];
  return set;
}
// Has static lifetime because SetUp hands out its address, and the pointer stays installed until
// TearDown.
const InkRoutineSet g_xorInk = MakeXorInkSet();

// The expected ink result, given to the reference model. It repeats the key formula of
// XorInk::Setup but takes the parameter the test expects, so a wrongly normalised parameter shows
// up as wrong pixels too.
pxmodel::InkFn XorModel(uint32_t parameter) {
  return [parameter](uint32_t s, uint32_t d) { return s ^ d ^ (parameter * 0x01010101u); };
}

// A shader-effect description: the blits read its colour word (its index).
using ShaderDescription = CEffectEx;

// Fixture that runs each test with the XOR routines installed. With them the tests check which
// pixels are inked and with what parameter, independently of the arithmetic of the real effects.
class Blits : public BlitTest {
 protected:
  void SetUp() override {
    BlitTest::SetUp();
    // The same set goes in for both tables, so the result doesn't depend on which of the two a
    // blit picks.
    velm::ink::SetInkTableForTest(&g_xorInk, &g_xorInk);
    g_ink = InkLog{};
  }
  void TearDown() override {
    velm::ink::SetInkTableForTest(nullptr, nullptr);
    BlitTest::TearDown();
  }
  // Model palettes of an 8-bit pair, taken once the destination palette has
  // its cache (as the blit makes sure of).
  void AttachModelPalettes(TestSurface* src, TestSurface* dst, Image* srcModel, Image* dstModel) {
    // At the other depths a pixel holds its colour itself, so the models are left without a
    // palette.
    if (src->depthRow != PXD_8) return;
    BuildPaletteCache(dst->palette);
    srcPalette_ = pxmodel::Palette::From(src->palette);
    dstPalette_ = pxmodel::Palette::From(dst->palette);
    srcModel->palette = &srcPalette_;
    dstModel->palette = &dstPalette_;
  }
  // Members and not locals, because the model images keep pointers to them. Each call of
  // AttachModelPalettes overwrites both, so images attached by an earlier call then see the newer
  // palettes.
  pxmodel::Palette srcPalette_, dstPalette_;
};

// A blit request with its hand-worked outcome. A negative source start moves the destination start
// by the same amount: x 3 with sx -5 and width 10 draws 5 pixels from source column 0 at x 8. In
// the clipped row, x -1 and width 20 end at 19, so the clip start 2 skips 3 source columns and
// leaves 17; y 10 to the clip's bottom 14 leaves 4 rows.
struct Placement {
  const char* name;
  int x, y, sx, sy, w, h;
  bool clip;                   // destination clip rectangle (2, 2) 18 x 12
  int ex, ey, esx, esy, ew, eh;  // the rectangle that must be drawn
};
// Source 20 x 12, destination 24 x 16.
const Placement kPlacements[] = {
    {"inside", 3, 2, 1, 1, 10, 8, false, 3, 2, 1, 1, 10, 8},
    {"negative source x", 3, 2, -5, 0, 10, 8, false, 8, 2, 0, 0, 5, 8},
    {"negative source y, cut at the source's right edge", 1, 1, 12, -3, 20, 10, false, 1, 4, 12, 0, 8, 7},
    {"clipped on every side", -1, 10, 0, 0, 20, 12, true, 2, 10, 3, 0, 17, 4},
};

// ---- The blit table ----

TEST_F(Blits, EveryModeDepthAndPlacementMatchesTheModel) {
  // The fixed seed gives the same pictures in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (Format f : AllFormats())
    for (int mode : {0, 1})
      for (bool alpha : {false, true})
        for (bool upwards : {false, true})
          for (const Placement& p : kPlacements) {
            if (alpha && mode == 0) continue;  // mode 0 ignores the plane (its copy is tested below)
            std::ostringstream what;
            what << pxmodel::NameOf(f) << "-bit, mode " << mode << (alpha ? ", alpha plane" : "")
                 << (upwards ? ", bottom-up" : "") << ", " << p.name;
            SCOPED_TRACE(what.str());
            TestSurface* src = Make(f, 20, 12, upwards);
            // Stored the other way up than the source, so the two surfaces step through their rows
            // in opposite directions in every case.
            TestSurface* dst = Make(f, 24, 16, !upwards);
            // Masked to the bits the format really stores, because the key is compared with stored
            // pixel values. 8-bit surfaces use palette index 3.
            const uint32_t key = blittest::Value(f, f == pxmodel::F8 ? 3 : 0x00FF00FF) & pxmodel::MaskOf(f);
            Image srcModel = blittest::Random(rng, f, 20, 12, key);
            if (alpha) srcModel.alpha = pxtest::RandomAlpha(rng, 20, 12);
            srcModel.mmx = (src->flags & kSurfaceMmx) != 0;
            Image dstModel = blittest::Random(rng, f, 24, 16, 0);
            src->Load(srcModel);
            dst->Load(dstModel);
            if (p.clip) dst->SetClipRect(2, 2, 18, 12);
            // Must come before the copy into expected, which takes over the model's palette
            // pointer with the pixels.
            AttachModelPalettes(src, dst, &srcModel, &dstModel);
            Image expected = dstModel;
            if (mode == 0)
              pxmodel::Copy(expected, p.ex, p.ey, srcModel, p.esx, p.esy, p.ew, p.eh);
            else
              pxmodel::BlitTransparent(expected, p.ex, p.ey, srcModel, p.esx, p.esy, p.ew, p.eh);
            EXPECT_EQ(src->Blit(dst, p.x, p.y, p.sx, p.sy, p.w, p.h, mode, 0, 0, 0), 1);
            EXPECT_TRUE(dst->Matches(expected));
            EXPECT_EQ(dst->alphaBits, nullptr) << "no plane without flag bit 1";
            EXPECT_TRUE(src->LocksBalanced() && dst->LocksBalanced());
          }
}

TEST_F(Blits, RefusedBlitsReturnZeroAndDrawNothing) {
  TestSurface* src = Make(pxmodel::F16, 8, 8);
  // Not 0, so that a pixel drawn by mistake differs from the untouched destinations, which read 0.
  src->Fill(0x1234);
  TestSurface* dst = Make(pxmodel::F16, 8, 8);
  TestSurface* dcOnly = Make(pxmodel::F16, 8, 8);
  dcOnly->dcOnly = true;
  // Each row breaks one condition. 0x100E is the alpha bit 0x1000 together with code 14, so the
  // bit must not hide a bad code. A source x of -8 uses up all 8 columns and leaves width 0. In
  // the last row x + w exceeds the range of int, so a wrapped sum could pass for a position inside
  // the surface.
  struct {
    const char* what;
    cSurfaceImplementation* destination;
    int x, y, sx, sy, w, h, mode, effect;
  } cases[] = {
      {"blit mode 2", dst, 0, 0, 0, 0, 8, 8, 2, 0},
      {"negative blit mode", dst, 0, 0, 0, 0, 8, 8, -1, 0},
      {"effect 14", dst, 0, 0, 0, 0, 8, 8, 0, 14},
      {"effect 14 with the alpha bit", dst, 0, 0, 0, 0, 8, 8, 0, 0x100E},
      {"effect 4095", dst, 0, 0, 0, 0, 8, 8, 1, 0xFFF},
      {"no destination", nullptr, 0, 0, 0, 0, 8, 8, 0, 0},
      {"device-context-only destination", dcOnly, 0, 0, 0, 0, 8, 8, 0, 0},
      {"right of the clip rectangle", dst, 8, 0, 0, 0, 8, 8, 0, 0},
      {"source start past the source", dst, 0, 0, 8, 0, 8, 8, 0, 0},
      {"zero width", dst, 0, 0, 0, 0, 0, 8, 0, 0},
      {"negative source x past the width", dst, 0, 0, -8, 0, 8, 8, 0, 0},
      {"huge sizes", dst, INT_MAX, INT_MAX, 0, 0, INT_MAX, INT_MAX, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(src->Blit(c.destination, c.x, c.y, c.sx, c.sy, c.w, c.h, c.mode, c.effect, 0, 0), 0);
    EXPECT_EQ(dst->Get(0, 0), 0u);
    EXPECT_EQ(dcOnly->Get(0, 0), 0u);
  }
  // Bad effects are turned down before any ink routine is set up.
  EXPECT_EQ(g_ink.setups, 0);
}

// ---- Effects ----

TEST_F(Blits, EffectsAreNormalisedAsTheDrawingOperationsUseThem) {
  // The top byte of a description's colour word is its alpha, so the first three stand for half,
  // no and full opacity. The fourth is left as constructed and has to draw plainly, not count as
  // alpha 0.
  ShaderDescription halfShader, clearShader, solidShader, fresh;
  halfShader.SetIndex(static_cast<int32_t>(0x80123456u));
  clearShader.SetIndex(0x00FFFFFF);
  solidShader.SetIndex(static_cast<int32_t>(0xFF000000u));
  const uintptr_t half = reinterpret_cast<uintptr_t>(&halfShader);
  const uintptr_t clear = reinterpret_cast<uintptr_t>(&clearShader);
  const uintptr_t solid = reinterpret_cast<uintptr_t>(&solidShader);
  const uintptr_t unset = reinterpret_cast<uintptr_t>(&fresh);
  using S = cSurfaceImplementation;
  // Blend parameters run from 0, plain drawing, to 128, nothing visible, which is opposite to
  // alpha. The expected values are (255 - alpha) / 2 rounded down: alpha 0x80 gives 127 / 2 = 63 =
  // 0x3F, and alpha 0x02 gives 253 / 2 = 126 = 0x7E. Alpha 255 gives 0 and so becomes a plain
  // draw; alpha 0 would give 127 and is reported as nothing to draw instead.
  struct {
    const char* what;
    int effect;
    uintptr_t parameter;
    int result, code;
    uintptr_t value;
  } cases[] = {
      {"no effect", 0, 77, S::kEffectDraw, 0, 77},
      {"blend 0 draws plainly", INK_BLEND, 0, S::kEffectDraw, 0, 0},
      {"blend 128 changes nothing", INK_BLEND, 128, S::kEffectNothingToDraw, 0, 0},
      {"blend 40 stays", INK_BLEND, 40, S::kEffectDraw, INK_BLEND, 40},
      {"XOR stays", INK_XOR, 9, S::kEffectDraw, INK_XOR, 9},
      {"high bits of the word dropped", 0x2000 | INK_OR, 9, S::kEffectDraw, INK_OR, 9},
      {"alpha bit, alpha 0", 0x1000, 0x00FFFFFF, S::kEffectNothingToDraw, 0, 0},
      {"alpha bit, alpha 0x80", 0x1000, 0x80FFFFFF, S::kEffectDraw, INK_BLEND, 0x3F},
      {"alpha bit, alpha 0x02", 0x1000, 0x02000000, S::kEffectDraw, INK_BLEND, 0x7E},
      {"alpha bit, full alpha", 0x1000, 0xFF000000, S::kEffectDraw, 0, 0},
      {"shader without description", INK_SHADER, 0, S::kEffectDraw, 0, 0},
      {"shader at alpha 0x80", INK_SHADER, half, S::kEffectDraw, INK_BLEND, 0x3F},
      {"shader at alpha 0", INK_SHADER, clear, S::kEffectNothingToDraw, 0, 0},
      {"shader at alpha 255", INK_SHADER, solid, S::kEffectDraw, 0, 0},
      {"shader description never given a colour", INK_SHADER, unset, S::kEffectDraw, 0, 0},
      {"code 14", 14, 0, S::kEffectRefused, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Copies, because NormalizeEffect rewrites both values through the pointers.
    int effect = c.effect;
    uintptr_t parameter = c.parameter;
    ASSERT_EQ(S::NormalizeEffect(&effect, &parameter), c.result);
    // Code and value mean something only when there is drawing to do; the zeros in the other rows
    // of the table are fillers and are not compared.
    if (c.result != S::kEffectDraw) continue;
    EXPECT_EQ(effect, c.code);
    EXPECT_EQ(parameter, c.value);
  }
}

TEST_F(Blits, EffectsThatChangeNothingReturnOneWithoutDrawing) {
  TestSurface* src = Make(pxmodel::F32, 4, 4);
  src->Fill(0x00ABCDEF);
  TestSurface* dst = Make(pxmodel::F32, 4, 4);
  ShaderDescription clear;
  // A top byte of 0 means alpha 0, so the shader has nothing visible to draw whatever its colour.
  clear.index = 0x00123456;
  struct {
    int effect;
    uintptr_t parameter;
  } cases[] = {{INK_BLEND, 128}, {0x1000, 0x00FFFFFF}, {INK_SHADER, reinterpret_cast<uintptr_t>(&clear)}};
  for (const auto& c : cases)
    for (int mode : {0, 1}) {
      // The result 1 separates success with no visible effect from a refusal, which returns 0. The
      // stretch has to make the same decision as the blit.
      EXPECT_EQ(src->Blit(dst, 0, 0, 0, 0, 4, 4, mode, c.effect, c.parameter, 0), 1);
      EXPECT_EQ(src->Stretch(dst, 0, 0, 3, 3, 0, 0, 4, 4, mode, c.effect, c.parameter, 0), 1);
    }
  // A newly made model image is all zeros, as the destination was before the calls, while the
  // source was filled with another colour.
  EXPECT_TRUE(dst->Matches(Image(pxmodel::F32, 4, 4)));
  EXPECT_EQ(g_ink.setups, 0);
  EXPECT_EQ(src->locks, 0) << "nothing is locked when nothing is drawn";
}

TEST_F(Blits, InkEffectsGoThroughTheInkRoutinesWithTheNormalisedParameter) {
  std::mt19937 rng(11);
  // The third row reaches the ink routines as a blend although the caller passed only the alpha
  // bit: alpha 0x80 arrives as 0x3F. The last has the key 0, so it checks that a parameter of 0 is
  // no reason to skip an effect other than blend.
  struct {
    int effect;
    uintptr_t parameter;
    uint32_t seen;  // the parameter the ink routines get
  } cases[] = {{INK_XOR, 0x21, 0x21}, {INK_BLEND, 40, 40}, {0x1000, 0x80FFFFFF, 0x3F}, {INK_AND_NOT, 0, 0}};
  for (Format f : AllFormats())
    for (int mode : {0, 1})
      for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << pxmodel::NameOf(f) << "-bit, mode " << mode << ", effect " << c.effect);
        TestSurface* src = Make(f, 12, 6);
        TestSurface* dst = Make(f, 10, 8);
        Image srcModel = blittest::Random(rng, f, 12, 6, 0);
        Image dstModel = blittest::Random(rng, f, 10, 8, 0);
        src->Load(srcModel);
        dst->Load(dstModel);
        g_ink = InkLog{};
        Image expected = dstModel;
        // Called with x - 5 = -2 and source x -5, the start moves back to 3 and the width drops
        // from 10 to 5. The source has only 6 rows, which cuts the height from 8 to 6. That is the
        // rectangle (3, 2) 5 x 6 given to the model.
        const Placement& p = kPlacements[1];  // negative source x
        if (mode == 0)
          pxmodel::CopyInk(expected, 3, 2, srcModel, 0, 0, 5, 6, XorModel(c.seen));
        else
          pxmodel::BlitTransparentInk(expected, 3, 2, srcModel, 0, 0, 5, 6, XorModel(c.seen));
        EXPECT_EQ(src->Blit(dst, p.x - 5, p.y, p.sx, p.sy, p.w, p.h, mode, c.effect, c.parameter, 0), 1);
        // One setup for the whole blit, not one for each of its 6 rows.
        EXPECT_EQ(g_ink.setups, 1);
        EXPECT_EQ(g_ink.parameter, c.seen);
        EXPECT_TRUE(dst->Matches(expected));
      }
}

TEST_F(Blits, EightBitInkNeedsADestinationPalette) {
  TestSurface* src = Make(pxmodel::F8, 4, 4);
  src->Fill(5);
  // Made directly instead of through Make so that it has no palette; owned_ then takes it over
  // with the fixture's other surfaces.
  auto* bare = new TestSurface(4, 4, 8);  // no palette
  owned_.emplace_back(bare);
  // This call and the plain copy below differ only in the effect and its parameter, so the refusal
  // comes from the ink path. The plain copy moves the index 5 as it is and needs no colours.
  EXPECT_EQ(src->Blit(bare, 0, 0, 0, 0, 4, 4, 0, INK_XOR, 1, 0), 0);
  EXPECT_EQ(bare->Get(1, 1), 0u);
  EXPECT_EQ(src->Blit(bare, 0, 0, 0, 0, 4, 4, 0, 0, 0, 0), 1) << "a plain copy needs no palette";
  EXPECT_EQ(bare->Get(1, 1), 5u);
}

// ---- Alpha plane ----

TEST_F(Blits, FlagBitOneCopiesTheAlphaRectangleAndMakesTheDestinationPlane) {
  std::mt19937 rng(3);
  for (Format f : AllFormats()) {
    SCOPED_TRACE(pxmodel::NameOf(f));
    TestSurface* src = Make(f, 20, 12);
    TestSurface* dst = Make(f, 24, 16, true);
    Image srcModel = blittest::Random(rng, f, 20, 12, 0);
    srcModel.alpha = pxtest::RandomAlpha(rng, 20, 12);
    src->Load(srcModel);
    dst->SetClipRect(2, 2, 18, 12);
    const Placement& p = kPlacements[3];
    // The last argument holds the flags; 2 is bit 1. With mode 0 the pixels are copied whatever
    // their alpha, so the plane is carried along but does not affect the colours.
    ASSERT_EQ(src->Blit(dst, p.x, p.y, p.sx, p.sy, p.w, p.h, 0, 0, 0, 2), 1);
    ASSERT_NE(dst->alphaBits, nullptr);
    Image expected(f, 24, 16);
    // The destination had no plane before, so outside the copied rectangle the new one must read
    // 0. The loop below then fills in the rectangle, with rows of 24 in the destination and 20 in
    // the source.
    expected.alpha.assign(24 * 16, 0);
    pxmodel::Copy(expected, p.ex, p.ey, srcModel, p.esx, p.esy, p.ew, p.eh);
    for (int y = 0; y < p.eh; ++y)
      for (int x = 0; x < p.ew; ++x)
        expected.alpha[(p.ey + y) * 24 + p.ex + x] = srcModel.alpha[(p.esy + y) * 20 + p.esx + x];
    EXPECT_TRUE(dst->Matches(expected));
  }
}

TEST_F(Blits, AFailedDestinationPlaneLeavesTheDestinationUnchanged) {
  TestSurface* src = Make(pxmodel::F24, 6, 6);
  src->Fill(0x112233);
  // Without a plane in the source there would be none to copy, and the destination would not have
  // to make one.
  src->CreateAlphaPlane();
  TestSurface* dst = Make(pxmodel::F24, 6, 6);
  // Armed only now, after both surfaces and the source plane exist, so the failure hits the
  // destination's plane. That has to be made before the first pixel is drawn, or the refused blit
  // would leave a changed picture behind.
  velm::InjectAllocFailures(0, 2);
  EXPECT_EQ(src->Blit(dst, 0, 0, 0, 0, 6, 6, 0, 0, 0, 2), 0);
  velm::ClearAllocFailures();
  EXPECT_EQ(dst->Get(2, 2), 0u);
  EXPECT_EQ(dst->alphaBits, nullptr);
}

// ---- Depth conversion ----

TEST_F(Blits, EightToSixteenBitsGoesThroughTheConverter) {
  SharedPalette* palette = MakePalette([](int i) { return i == 1 ? RGB(4, 4, 4) : RGB(i, 255 - i, i / 2); });
  TestSurface* src = Make(pxmodel::F8, 4, 2, false, palette);
  // Row 0: black (0), near-black that packs to 0 (1), two colours; row 1 key.
  const uint32_t row0[] = {0, 1, 200, 31};
  for (int x = 0; x < 4; ++x) {
    src->Set(x, 0, row0[x]);
    src->Set(x, 1, 7);
  }
  // Row 1 consists of index 7 only, so the keyed blit below must leave that whole row alone, while
  // mode 0 draws it like any other.
  src->SetTransparentColor(src->GetPaletteColor(7));
  TestSurface* dst = Make(pxmodel::F16, 4, 2);
  dst->Fill(0xAAAA);
  // The converter's rule for 16-bit values: 0 is kept for black, and any other colour that would
  // pack to 0 becomes 1. Otherwise a very dark pixel could not be told from black, which matters
  // when 0 is the transparent value.
  auto pack = [&](int index) {
    const uint32_t c = src->GetPaletteColor(index);
    const uint32_t v = pxmodel::Pack(pxmodel::F16, c);
    return c == 0 ? 0u : v == 0 ? 1u : v;
  };
  EXPECT_EQ(src->Blit(dst, 0, 0, 0, 0, 4, 2, 0, 0, 0, 0), 1);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(dst->Get(x, 0), pack(row0[x])) << x;
  EXPECT_EQ(dst->Get(0, 1), pack(7));
  // Mode 1 goes through a surface of the destination's depth and skips the
  // transparent row.
  dst->Fill(0xAAAA);
  EXPECT_EQ(src->Blit(dst, 0, 0, 0, 0, 4, 2, 1, 0, 0, 0), 1);
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(dst->Get(x, 0), pack(row0[x])) << x;
    EXPECT_EQ(dst->Get(x, 1), 0xAAAAu) << x;
  }
  // One surface for both blits together: the keyed one needs it, so the mode 0 blit must have
  // converted straight into the destination.
  EXPECT_EQ(TestSurface::created, 1);
}

// ---- Per-pixel callback blit ----

uint32_t MixCallback(uint32_t destination, uint32_t source, intptr_t user) {
  // Takes the low half of each channel from the destination and the high half from the source, so
  // swapped arguments change the result. With user 0, destination 0x123456 and source 0xABCDEF
  // give 0x020406 | 0xA0C0E0 = 0xA2C4E6.
  return ((destination & 0x0F0F0F) | (source & 0xF0F0F0)) ^ static_cast<uint32_t>(user);
}

TEST_F(Blits, PixelCallbackBlitsMatchTheModel) {
  std::mt19937 rng(5);
  for (Format f : AllFormats())
    for (int mode : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << pxmodel::NameOf(f) << "-bit, mode " << mode);
      TestSurface* src = Make(f, 20, 12);
      TestSurface* dst = Make(f, 24, 16);
      Image srcModel = blittest::Random(rng, f, 20, 12, f == pxmodel::F8 ? 3 : 0);
      Image dstModel = blittest::Random(rng, f, 24, 16, 0);
      src->Load(srcModel);
      dst->Load(dstModel);
      dst->SetClipRect(2, 2, 18, 12);
      AttachModelPalettes(src, dst, &srcModel, &dstModel);
      const Placement& p = kPlacements[3];
      Image expected = dstModel;
      // The callback works on colours, not on stored pixels. At 8 bits its result has to be turned
      // back into an index, and the model uses the same cached nearest-colour search as the
      // surface so that ties fall the same way.
      pxmodel::BlitCallback(expected, p.ex, p.ey, srcModel, p.esx, p.esy, p.ew, p.eh, mode == 1,
                            [](uint32_t d, uint32_t s) { return MixCallback(d, s, 0x102030); },
                            [&](uint32_t c) { return GetNearestPaletteIndexCached(dst->palette, c); });
      EXPECT_EQ(src->BlitPixelCallback(dst, p.x, p.y, p.sx, p.sy, p.w, p.h, mode, MixCallback, 0x102030), 1);
      EXPECT_TRUE(dst->Matches(expected));
    }
}

TEST_F(Blits, PixelCallbackBlitReportsFailures) {
  TestSurface* src = Make(pxmodel::F32, 4, 4);
  src->Fill(0x00FFFFFF);
  TestSurface* dst = Make(pxmodel::F32, 4, 4);
  TestSurface* other = Make(pxmodel::F16, 4, 4);
  EXPECT_EQ(src->BlitPixelCallback(dst, 0, 0, 0, 0, 4, 4, 0, nullptr, 0), 0) << "no callback";
  EXPECT_EQ(src->BlitPixelCallback(other, 0, 0, 0, 0, 4, 4, 0, MixCallback, 0), 0) << "other depth";
  // Column 4 is the first one past a 4-pixel-wide destination, so clipping leaves nothing.
  EXPECT_EQ(src->BlitPixelCallback(dst, 4, 0, 0, 0, 4, 4, 0, MixCallback, 0), 0) << "nothing inside";
  src->failLock = true;
  EXPECT_EQ(src->BlitPixelCallback(dst, 0, 0, 0, 0, 4, 4, 0, MixCallback, 0), 0) << "source lock failed";
  src->failLock = false;
  // The source lock succeeds this time and the destination lock fails, so the blit has to undo the
  // first one before it returns.
  dst->failLock = true;
  EXPECT_EQ(src->BlitPixelCallback(dst, 0, 0, 0, 0, 4, 4, 0, MixCallback, 0), 0) << "destination lock failed";
  EXPECT_TRUE(src->LocksBalanced()) << "the source is unlocked again";
  dst->failLock = false;
  // Checked once at the end for all the calls above; the white source would have left a mark if
  // one of them had drawn.
  EXPECT_EQ(dst->Get(0, 0), 0u);
}

// ---- Neighbourhood callback blit and the block readers ----

// The callbacks store one element of a block, so that the result shows
// which pixels the block held.
uint32_t DestinationTopLeft(const uint32_t* destination, const uint32_t*, intptr_t) { return destination[0]; }
// Blocks are stored row by row, so element 8 of a 3 x 3 block is the pixel one to the right of and
// one below the position being computed, given margins of 1.
uint32_t SourceBottomRight(const uint32_t*, const uint32_t* source, intptr_t) { return source[8]; }

TEST_F(Blits, NeighbourhoodBlocksComeFromTheDestinationAsItWasAndClampAtItsEdges) {
  TestSurface* src = Make(pxmodel::F32, 5, 4);
  TestSurface* dst = Make(pxmodel::F32, 6, 5);
  // Each pixel gets its own colour from its column and row, so a wrong result tells which pixel
  // was read instead.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) dst->Set(x, y, 0x010000u * x + 0x000100u * y + 7);
  // Taken before the call, because the blit overwrites the pixels it reads. Reading from the live
  // destination would spread the first pixel along the row.
  const Image before = dst->Image();
  // The whole destination, margins 1: every position's new colour is the old
  // pixel up and left of it, clamped into the destination; pixels already
  // rewritten in this call are not what the blocks see.
  ASSERT_EQ(src->BlitWithCallback(dst, 0, 0, 0, 0, 5, 4, 3, 3, 1, 1, 1, 1, DestinationTopLeft, 0), 1);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      // Position (0, 0) has no pixel above or to the left and repeats itself; (3, 2) must show the
      // old (2, 1).
      const int ox = x - 1 < 0 ? 0 : x - 1, oy = y - 1 < 0 ? 0 : y - 1;
      EXPECT_EQ(dst->Get(x, y), before.At(ox, oy)) << x << ", " << y;
    }
  EXPECT_TRUE(src->LocksBalanced() && dst->LocksBalanced());
}

TEST_F(Blits, NeighbourhoodSourceBlocksGiveTheTransparentColourOutsideTheSource) {
  TestSurface* src = Make(pxmodel::F24, 3, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) src->Set(x, y, 0x100000u * (x + 1) + 0x1000u * (y + 1));
  // Not the colour of any pixel in the source, so a block element that fell outside is recognised
  // by its value.
  src->SetTransparentColor(RGB(1, 2, 3));
  TestSurface* dst = Make(pxmodel::F24, 8, 8);
  ASSERT_EQ(src->BlitWithCallback(dst, 2, 2, 0, 0, 3, 3, 3, 3, 1, 1, 1, 1, SourceBottomRight, 0), 1);
  // Position (x, y) shows source pixel (x - 2 + 1, y - 2 + 1).
  for (int y = 1; y <= 5; ++y)
    for (int x = 1; x <= 5; ++x) {
      // The rectangle (2, 2) 3 x 3 grows by the margin of 1 to positions 1 to 5. Position (1, 1)
      // shows source (0, 0), while (5, 5) would need source (4, 4), which doesn't exist, and gets
      // the transparent colour.
      const int sx = x - 1, sy = y - 1;
      const uint32_t expected = sx < 3 && sy < 3 ? pxmodel::Unpack(pxmodel::F24, src->Get(sx, sy)) : RGB(1, 2, 3);
      EXPECT_EQ(pxmodel::Unpack(pxmodel::F24, dst->Get(x, y)), expected) << x << ", " << y;
    }
  EXPECT_EQ(dst->Get(0, 0), 0u) << "outside the margins";
  EXPECT_EQ(dst->Get(6, 6), 0u);
}

TEST_F(Blits, NeighbourhoodBlitRefusals) {
  TestSurface* src = Make(pxmodel::F16, 4, 4);
  TestSurface* dst = Make(pxmodel::F16, 4, 4);
  TestSurface* other = Make(pxmodel::F32, 4, 4);
  // The calls break one argument at a time: block width 0, block height -1, a negative margin, no
  // callback, a different depth, and a position that lies outside even with the margin added.
  EXPECT_EQ(src->BlitWithCallback(dst, 0, 0, 0, 0, 4, 4, 0, 3, 1, 1, 1, 1, SourceBottomRight, 0), 0);
  EXPECT_EQ(src->BlitWithCallback(dst, 0, 0, 0, 0, 4, 4, 3, -1, 1, 1, 1, 1, SourceBottomRight, 0), 0);
  EXPECT_EQ(src->BlitWithCallback(dst, 0, 0, 0, 0, 4, 4, 3, 3, 1, 1, -1, 1, SourceBottomRight, 0), 0);
  EXPECT_EQ(src->BlitWithCallback(dst, 0, 0, 0, 0, 4, 4, 3, 3, 1, 1, 1, 1, nullptr, 0), 0);
  EXPECT_EQ(src->BlitWithCallback(other, 0, 0, 0, 0, 4, 4, 3, 3, 1, 1, 1, 1, SourceBottomRight, 0), 0);
  EXPECT_EQ(src->BlitWithCallback(dst, 9, 0, 0, 0, 4, 4, 3, 3, 1, 1, 1, 1, SourceBottomRight, 0), 0);
  // The block would hold 2 to the power 60 pixels. In 32-bit arithmetic that product wraps to 0,
  // so the size has to be worked out more widely to be noticed as too large.
  EXPECT_EQ(src->BlitWithCallback(dst, 0, 0, 0, 0, 4, 4, 0x40000000, 0x40000000, 1, 1, 1, 1, SourceBottomRight, 0),
            0)
      << "blocks too large to allocate";
  // Makes the next surface creation fail. The blit needs a work surface to keep the old
  // destination pixels apart from the new ones.
  TestSurface::failCreations = 1;
  EXPECT_EQ(src->BlitWithCallback(dst, 0, 0, 0, 0, 4, 4, 3, 3, 1, 1, 1, 1, SourceBottomRight, 0), 0)
      << "no work surface";
  EXPECT_TRUE(src->LocksBalanced() && dst->LocksBalanced());
}

TEST_F(Blits, BlockReadersClampOrKeyOutsideTheClipRectangle) {
  SharedPalette* greys = Greys();
  TestSurface* s = Make(pxmodel::F8, 4, 4, false, greys);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) s->Set(x, y, 10 * (y + 1) + x);
  // Both readers treat this rectangle as the edge, not the surface's own bounds. The pixels around
  // it exist, with values such as 10 to 13 in row 0, and must not appear in a block.
  s->SetClipRect(1, 1, 2, 2);  // pixels (1..2, 1..2)
  s->SetTransparentColor(RGB(7, 7, 7));
  auto grey = [](int v) { return static_cast<uint32_t>(RGB(v, v, v)); };
  uint32_t block[9];
  // The block starts one pixel above and left of the clip rectangle, so its first row and column
  // repeat the nearest ones inside: (0, 0) and (1, 0) both give pixel (1, 1), which is 10 * 2 + 1
  // = 21.
  s->GetPixelBlockClamped(0, 0, 3, 3, block);
  const uint32_t clamped[9] = {grey(21), grey(21), grey(22), grey(21), grey(21), grey(22), grey(31), grey(31), grey(32)};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(block[i], clamped[i]) << i;
  s->GetPixelBlockKeyed(0, 0, 3, 3, block);
  const uint32_t t = grey(7);
  const uint32_t keyed[9] = {t, t, t, t, grey(21), grey(22), t, grey(31), grey(32)};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(block[i], keyed[i]) << i;
  // x + 2 goes past INT_MAX within this block, so the reader has to clamp without a wrapping sum.
  // Far right and far up is the corner (2, 1), value 22.
  s->GetPixelBlockClamped(INT_MAX - 1, INT_MIN, 3, 1, block);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(block[i], grey(22)) << "far positions clamp to the nearest corner";
}

// ---- Smoothing pass ----

TEST_F(Blits, SmoothingSoftensOnlyBackgroundPixelsAtInnerCorners) {
  // An L of three white pixels on a grey background: the background pixel in
  // the L's inner corner has drawn pixels on both axes and becomes the
  // weighted average (12 x 100 + 5 x 255 + 7 x 100) / 24 = 132. The pass
  // follows the blitted rectangle, also when it is a part of a larger source.
  struct Case {
    const char* name;
    int size, offset;  // source size; the L's 4x4 block starts at (offset, offset)
  } cases[] = {{"whole source", 4, 0}, {"part of a larger source", 9, 4}};
  for (const Case& c : cases) {
    // The untouched pixels stay 0 and count as transparent in the keyed blit, so only the three
    // white ones are drawn.
    TestSurface* src = Make(pxmodel::F24, c.size, c.size);
    src->Set(c.offset + 1, c.offset + 1, 0xFFFFFF);
    src->Set(c.offset + 2, c.offset + 1, 0xFFFFFF);
    src->Set(c.offset + 1, c.offset + 2, 0xFFFFFF);
    TestSurface* dst = Make(pxmodel::F24, 10, 10);
    dst->Fill(0x646464);
    // Flag 1 asks for the smoothing pass. The block's (1, 1) lands on (6, 6), and the inner
    // corner, (2, 2) of the block, on (7, 7).
    ASSERT_EQ(src->Blit(dst, 5, 5, c.offset, c.offset, 4, 4, 1, 0, 0, 1), 1) << c.name;
    Image expected(pxmodel::F24, 10, 10);
    for (uint32_t& v : expected.pixels) v = 0x646464;
    expected.At(6, 6) = expected.At(7, 6) = expected.At(6, 7) = 0xFFFFFF;
    expected.At(7, 7) = 0x848484;
    EXPECT_TRUE(dst->Matches(expected)) << c.name;
    EXPECT_TRUE(src->LocksBalanced() && dst->LocksBalanced()) << c.name;
  }
}

// The smoothing pass of a blit gives what the neighbourhood blit gives with
// the edge routine after the plain blit, at every depth: random shapes with
// the transparent colour, the destination clipped, the source's own clip
// rectangle keying its outside, 15-bit pixels with the unused top bit set and
// 32-bit pixels with fourth bytes.
TEST_F(Blits, SmoothingPassMatchesTheNeighbourhoodBlitWithTheEdgeRoutine) {
  velm::SetGuardPageMode(true);
  std::mt19937 rng(53);
  // The second case starts left of and above the destination; the last runs past its right edge,
  // since 12 + 13 = 25 is more than 24. The two clip rectangles are switched separately.
  struct {
    int x, y, sourceX, sourceY, w, h;
    bool clip, sourceClip;
  } cases[] = {{3, 2, 0, 0, 13, 11, false, false},
               {-2, -1, 1, 2, 12, 9, true, false},
               {5, 4, 2, 1, 11, 10, true, true},
               {12, 9, 0, 0, 13, 11, false, true}};
  for (Format f : AllFormats())
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << pxmodel::NameOf(f) << "-bit, at " << c.x << ", " << c.y);
      SharedPalette* palette = Rainbow();
      TestSurface* src = Make(f, 15, 13, false, palette);
      // The key has to survive storage at every depth. 248 has its low three bits clear, so
      // cutting a channel to 5 or 6 bits loses nothing; at 8 bits the exact colour of palette
      // entry 7 is taken.
      const uint32_t keyColour = f == pxmodel::F8 ? pxmodel::Rgb(palette->entries[7].peRed,
                                                                 palette->entries[7].peGreen,
                                                                 palette->entries[7].peBlue)
                                                  : RGB(0, 248, 0);
      Image shape = blittest::Random(rng, f, 15, 13, 0);
      // A fixed ragged pattern of transparent pixels laid over the random ones, giving corners,
      // gaps and single pixels. In row 0, x 1 gives (1 + 0 + 1) % 7 = 2 and is transparent, x 2
      // gives (4 + 0 + 2) % 7 = 6 and stays drawn.
      for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 15; ++x)
          if ((x * x + 2 * y * y + (x ^ y)) % 7 < 3)
            shape.At(x, y) = f == pxmodel::F8 ? 7 : pxmodel::Pack(f, keyColour) | (f == pxmodel::F15 ? 0x8000 : 0);
      src->Load(shape);
      src->SetTransparentColor(keyColour);
      if (c.sourceClip) src->SetClipRect(1, 1, 12, 10);
      // Both destinations load this same picture, since smoothing mixes background pixels into the
      // result.
      const Image background = blittest::Random(rng, f, 24, 20, 0);
      TestSurface* viaPass = Make(f, 24, 20, false, palette);
      TestSurface* viaBlocks = Make(f, 24, 20, false, palette);
      for (TestSurface* d : {viaPass, viaBlocks}) {
        d->Load(background);
        if (c.clip) d->SetClipRect(1, 2, 20, 15);
      }
      ASSERT_EQ(src->Blit(viaPass, c.x, c.y, c.sourceX, c.sourceY, c.w, c.h, 1, 0, 0, 1), 1);
      // The plain blit must come first: the edge routine averages the destination block, which has
      // to hold the drawn pixels already.
      ASSERT_EQ(src->Blit(viaBlocks, c.x, c.y, c.sourceX, c.sourceY, c.w, c.h, 1, 0, 0, 0), 1);
      ASSERT_EQ(src->BlitWithCallback(viaBlocks, c.x, c.y, c.sourceX, c.sourceY, c.w, c.h, 3, 3, 1, 1, 1, 1,
                                      velm::blit::SmoothTransparentEdge, static_cast<intptr_t>(src->transparentColor)),
                1);
      EXPECT_TRUE(viaPass->Matches(viaBlocks->Image()));
      EXPECT_TRUE(src->LocksBalanced() && viaPass->LocksBalanced());
    }
}

TEST_F(Blits, EdgeSmoothingRoutines) {
  const uint32_t g = 0x646464, w = 0xFFFFFF, k = 0x000001;  // grey, white, key
  // The first block holds the colours to average, the second tells which pixels are drawn: not
  // equal to the key, or 1 in a mask. A pixel changes only if it isn't drawn itself and has a
  // drawn neighbour both horizontally and vertically. The weights are 12 for the centre, 2 for
  // each side and 1 for each corner, 24 in all. Red 255 at one corner and two sides gives 5 * 255
  // / 24 = 53 = 0x35.
  struct {
    const char* what;
    bool masked;
    uint32_t colours[9], second[9];
    intptr_t user;
    uint32_t result;
  } cases[] = {
      {"opaque centre stays", false, {g, g, g, g, w, g, g, g, g}, {k, k, k, k, w, k, k, k, k}, k, w},
      {"background between two drawn pixels stays", false,
       {g, w, g, g, g, g, g, w, g}, {k, w, k, k, k, k, k, w, k}, k, g},
      {"background with both vertical neighbours transparent stays", false,
       {g, g, g, w, g, g, g, g, g}, {k, k, k, w, k, k, k, k, k}, k, g},
      {"inner corner averages", false,
       {w, w, g, w, g, g, g, g, g}, {w, w, k, w, k, k, k, k, k}, k, 0x848484},
      {"channels average apart", false,
       {0x0000FF, 0x0000FF, 0, 0x0000FF, 0, 0, 0, 0, 0}, {w, w, k, w, k, k, k, k, k}, k, 0x000035},
      {"masked: key replaces black first", true,
       {w, w, 0, w, 0, 0, 0, 0, 0}, {1, 1, 0, 1, 0, 0, 0, 0, 0}, 0x000064, 0x353584},
      {"masked: without key black stays black", true,
       {w, w, 0, w, 0, 0, 0, 0, 0}, {1, 1, 0, 1, 0, 0, 0, 0, 0}, 0, 0x353535},
      {"masked: inside the mask unchanged", true,
       {w, w, 0, w, g, 0, 0, 0, 0}, {1, 1, 0, 1, 1, 0, 0, 0, 0}, 0, g},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // For the masked routine the user value is a colour that takes the place of black before
    // averaging. With 0x000064, red becomes (5 * 255 + 19 * 100) / 24 = 132 = 0x84, while green
    // and blue average with 0 and give 0x35.
    const uint32_t r = c.masked ? velm::blit::SmoothMaskedEdge(c.colours, c.second, c.user)
                                : velm::blit::SmoothTransparentEdge(c.colours, c.second, c.user);
    EXPECT_EQ(r, c.result) << std::hex << r;
  }
}

// ---- Moves and mirrors ----

TEST_F(Blits, MoveRectIsOverlapSafeAndRefusesRectanglesLeavingTheSurface) {
  std::mt19937 rng(9);
  TestSurface* s = Make(pxmodel::F24, 10, 8, true);
  const Image start = blittest::Random(rng, pxmodel::F24, 10, 8, 0);
  // The first four moves cover overlaps to the right, down, up-left and diagonally; copying in a
  // fixed order would overwrite source pixels before they are read in some of them. The others are
  // refused outright, not clipped: 1 + 10 passes the width 10, and 5 + 4 passes the height 8.
  struct {
    int dx, dy, sx, sy, w, h, result;
  } cases[] = {
      {1, 0, 0, 0, 9, 8, 1}, {0, 1, 0, 0, 10, 7, 1}, {0, 0, 1, 1, 9, 7, 1}, {2, 3, 3, 2, 5, 4, 1},
      {1, 0, 0, 0, 10, 8, 0}, {0, 0, -1, 0, 4, 4, 0}, {0, 0, 0, 5, 4, 4, 0}, {0, 0, 0, 0, 0, 4, 0},
      {0, 0, 0, 0, INT_MAX, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dx << "," << c.dy << " <- " << c.sx << "," << c.sy << " " << c.w << "x"
                                      << c.h);
    // Loaded again because the previous case may have moved pixels. For a refused move, expected
    // stays equal to this picture.
    s->Load(start);
    Image expected = start;
    if (c.result) pxmodel::Move(expected, c.dx, c.dy, c.sx, c.sy, c.w, c.h);
    EXPECT_EQ(s->MoveRect(c.dx, c.dy, c.sx, c.sy, c.w, c.h), c.result);
    EXPECT_TRUE(s->Matches(expected));
  }
  s->failLock = true;
  EXPECT_EQ(s->MoveRect(1, 0, 0, 0, 4, 4), 0) << "a failed lock is a failure";
}

TEST_F(Blits, MirrorsTurnPixelsAndAlphaInsideTheClipRectangle) {
  std::mt19937 rng(13);
  for (Format f : AllFormats())
    for (bool vertical : {false, true}) {
      SCOPED_TRACE(::testing::Message() << pxmodel::NameOf(f) << (vertical ? "-bit, MirrorY" : "-bit, MirrorX"));
      TestSurface* s = Make(f, 9, 7, vertical);
      Image img = blittest::Random(rng, f, 9, 7, 0);
      img.alpha = pxtest::RandomAlpha(rng, 9, 7);
      s->Load(img);
      s->SetClipRect(1, 1, 7, 5);
      // Asked for (-2, 0, 8, 5): mirrored over (1, 1)-(6, 5).
      Image expected = img;
      // The request covers columns -2 to 5 and rows 0 to 4; the clip rectangle starting at (1, 1)
      // leaves 5 columns and 4 rows. The mirror axis is the middle of that remaining part, not of
      // the rectangle asked for.
      for (int y = 1; y < 5; ++y)
        for (int x = 1; x < 6; ++x) {
          // Column 1 takes its pixel from column 5 and column 3 stays in place. With 4 rows there
          // is no middle one: row 1 swaps with 4 and row 2 with 3.
          const int mx = vertical ? x : 1 + 5 - x;
          const int my = vertical ? 1 + 4 - y : y;
          expected.At(x, y) = img.At(mx, my);
          expected.alpha[y * 9 + x] = img.alpha[my * 9 + mx];
        }
      EXPECT_EQ(vertical ? s->MirrorY(-2, 0, 8, 5) : s->MirrorX(-2, 0, 8, 5), 1);
      EXPECT_TRUE(s->Matches(expected));
    }
}

TEST_F(Blits, MirrorEdgeCases) {
  TestSurface* s = Make(pxmodel::F16, 4, 4);
  for (int x = 0; x < 4; ++x) s->Set(x, 0, x + 1);
  EXPECT_EQ(s->MirrorX(4, 0, 2, 2), 0) << "wholly outside";
  EXPECT_EQ(s->MirrorX(-3, 0, 3, 2), 0) << "wholly outside on the left";
  EXPECT_EQ(s->MirrorY(0, 0, 2, 0), 0) << "empty";
  s->SetClipRect(2, 2, 2, 2);
  EXPECT_EQ(s->MirrorX(0, 0, 2, 2), 0) << "nothing inside the clip rectangle";
  // Without this the next calls would still be limited to the 2 x 2 clip rectangle.
  s->ResetClipRect();
  EXPECT_EQ(s->MirrorX(1, 0, 1, 4), 1) << "one column: nothing to swap";
  EXPECT_EQ(s->MirrorY(0, 1, 4, 1), 1) << "one row";
  // Neither the refusals nor the mirrors with a single row or column have locked the surface; all
  // of them are decided from the rectangle alone.
  EXPECT_EQ(s->locks, 0);
  s->failLock = true;
  EXPECT_EQ(s->MirrorX(0, 0, 4, 4), 0);
  EXPECT_EQ(s->MirrorY(0, 0, 4, 4), 0);
  s->failLock = false;
  EXPECT_EQ(s->MirrorX(0, 0, 4, 1), 1);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(s->Get(x, 0), static_cast<uint32_t>(4 - x));
}

// ---- Display-module destinations ----

// A destination that draws blits and stretches itself and records what it
// was handed.
class ModuleSurface : public TestSurface {
 public:
  ModuleSurface() : TestSurface(10, 10, 32) {}
  // The arguments of the latest call in their order, all widened to intptr_t so that the source
  // pointer fits and one comparison covers the lot.
  std::vector<intptr_t> got;
  int DisplayOp89() override { return 1; }
  int DisplayOp90(cSurfaceImplementation* source, int x, int y, int sx, int sy, int w, int h, int mode, int effect,
                  uintptr_t parameter, int flags) override {
    got = {reinterpret_cast<intptr_t>(source), x, y, sx, sy, w, h, mode, effect, static_cast<intptr_t>(parameter),
           flags};
    // Neither 0 nor 1, so the test can see that the caller gets the module's own result back; the
    // stretch returns 8 to tell the two apart.
    return 7;
  }
  int DisplayOp91() override { return 1; }
  int DisplayOp92(cSurfaceImplementation* source, int x, int y, int w, int h, int sx, int sy, int sw, int sh, int mode,
                  int effect, uintptr_t parameter, int flags) override {
    got = {reinterpret_cast<intptr_t>(source), x, y, w, h, sx, sy, sw, sh, mode, effect,
           static_cast<intptr_t>(parameter), flags};
    return 8;
  }
};

TEST_F(Blits, DisplayModuleDestinationsTakeTheClippedBlitAndTheWholeStretch) {
  TestSurface* src = Make(pxmodel::F32, 20, 12);
  auto* module = new ModuleSurface;
  owned_.emplace_back(module);
  module->SetClipRect(2, 2, 6, 6);
  const intptr_t s = reinterpret_cast<intptr_t>(src);
  // The effect word goes on as the caller gave it.
  EXPECT_EQ(src->Blit(module, 0, 1, -1, 0, 9, 9, 1, 0x1000, 0x80000000u, 3), 7);
  // Source x -1 moves the start to 1, and the clip edge at 2 takes another column: x 2, source x
  // 1. The width is then cut to the 6 columns of the clip rectangle. The rows go from 1 to 2 in
  // the same way. The effect is still 0x1000, not a blend.
  EXPECT_EQ(module->got, (std::vector<intptr_t>{s, 2, 2, 1, 1, 6, 6, 1, 0x1000, static_cast<intptr_t>(0x80000000u), 3}));
  EXPECT_EQ(src->Stretch(module, -3, 0, 30, 7, 1, 2, 4, 5, 0, INK_XOR, 5, 4), 8);
  // The stretch arrives unclipped, with x -3 and a width of 30 on a surface 10 wide, so clipping
  // is left to the module.
  EXPECT_EQ(module->got, (std::vector<intptr_t>{s, -3, 0, 30, 7, 1, 2, 4, 5, 0, INK_XOR, 5, 4}));
  EXPECT_EQ(g_ink.setups, 0);
}

// ---- Run-compressed sources ----

TEST_F(Blits, RunCompressedSourcesDrawAsTheirPlainPixels) {
  std::mt19937 rng(37);
  TestSurface* plain = Make(pxmodel::F16, 12, 9);
  const Image img = blittest::Random(rng, pxmodel::F16, 12, 9, 0x0421);
  plain->Load(img);
  uint32_t header[3];
  // Measures before building: afterwards header[0] holds the size from which the buffer is
  // allocated. rleBuild must get the same pixels, size, pitch and transparent value, or the runs
  // would not fit that size.
  velm::pixel::PixelOpTable[PXD_16].rleSize(header, plain->bits, 12, 9, plain->pitch, plain->transparentValue);
  std::vector<uint8_t> block(header[0] + 16);
  // The header goes to the front of the block before the runs are built.
  std::memcpy(block.data(), header, sizeof(header));
  velm::pixel::PixelOpTable[PXD_16].rleBuild(block.data(), plain->bits, 12, 9, plain->pitch, plain->transparentValue);
  TestSurface* runs = Make(pxmodel::F16, 12, 9);
  // The runs were made with this key, so the second surface has to carry the same one for both to
  // draw alike.
  runs->transparentValue = plain->transparentValue;
  runs->compressed = true;
  runs->opRow = &velm::pixel::BlitOnlyOpTable[PXD_16];
  // Points into the local vector, which must not be resized or released while the surface is still
  // drawn from.
  runs->bits = block.data();
  // Draws once from the plain surface and once from the runs, over the same random background, and
  // compares the two results. This needs no model: the plain path is the reference.
  auto same = [&](auto draw) {
    TestSurface* a = Make(pxmodel::F16, 20, 16);
    TestSurface* b = Make(pxmodel::F16, 20, 16);
    const Image background = blittest::Random(rng, pxmodel::F16, 20, 16, 0);
    a->Load(background);
    b->Load(background);
    EXPECT_EQ(draw(plain, a), 1);
    EXPECT_EQ(draw(runs, b), 1);
    return b->Matches(a->Image());
  };
  // Starts at source (1, 1), so the decoder has to skip a row and enter another one part of the
  // way in.
  EXPECT_TRUE(same([](cSurfaceImplementation* s, cSurfaceImplementation* d) {
    return s->Blit(d, 2, 3, 1, 1, 10, 7, 1, 0, 0, 1);
  })) << "keyed blit with smoothing";
  EXPECT_TRUE(same([](cSurfaceImplementation* s, cSurfaceImplementation* d) {
    return s->Stretch(d, -2, 1, 19, 13, 1, 0, 11, 9, 1, 0, 0, 0);
  })) << "stretch";
  EXPECT_TRUE(same([](cSurfaceImplementation* s, cSurfaceImplementation* d) {
    return s->BlitPixelCallback(d, 4, 4, 0, 2, 12, 7, 1, MixCallback, 0x30);
  })) << "callback blit";
}

}  // namespace
