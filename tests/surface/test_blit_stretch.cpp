// Stretch on cSurfaceImplementation: the nearest-pixel stretch against the
// reference model, clipping, the transparent mode, the size limits, the
// resampling passes with their transparency-aware form, and the alpha plane.
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <sstream>
#include <vector>

#include "core/processor_features.h"
#include "support/guard.h"
#include "support/vector_levels.h"
#include "test_blit_surface.h"

using blittest::AllFormats;
using blittest::BlitTest;
using blittest::TestSurface;
using pxmodel::Format;
using pxmodel::Image;

namespace {

using Stretching = BlitTest;

TEST_F(Stretching, NearestThreeToSevenRepeatsEachPixelTwiceAndTheLastOnceMore) {
  TestSurface* src = Make(pxmodel::F24, 3, 1);
  src->Set(0, 0, 0xAA0000);
  src->Set(1, 0, 0x00BB00);
  src->Set(2, 0, 0x0000CC);
  TestSurface* dst = Make(pxmodel::F24, 7, 3);
  ASSERT_EQ(src->Stretch(dst, 0, 0, 7, 3, 0, 0, 3, 1, 0, 0, 0, 0), 1);
  const uint32_t row[7] = {0xAA0000, 0xAA0000, 0x00BB00, 0x00BB00, 0x0000CC, 0x0000CC, 0x0000CC};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(dst->Get(x, y), row[x]) << x << ", " << y;
}

TEST_F(Stretching, NearestStretchMatchesTheModelInEveryDepthAndSize) {
  std::mt19937 rng(17);
  struct {
    int sw, sh, w, h;
  } sizes[] = {{5, 4, 11, 9}, {12, 10, 5, 3}, {7, 3, 4, 8}, {1, 1, 6, 2}, {9, 9, 9, 4}};
  for (Format f : AllFormats())
    for (const auto& z : sizes)
      for (bool clip : {false, true}) {
        SCOPED_TRACE(::testing::Message() << pxmodel::NameOf(f) << "-bit, " << z.sw << "x" << z.sh << " to " << z.w
                                          << "x" << z.h << (clip ? ", clipped" : ""));
        TestSurface* src = Make(f, 14, 12, true);
        TestSurface* dst = Make(f, 16, 12);
        Image srcModel = blittest::Random(rng, f, 14, 12, 0);
        srcModel.alpha = pxtest::RandomAlpha(rng, 14, 12);
        src->Load(srcModel);
        Image expected = blittest::Random(rng, f, 16, 12, 0);
        dst->Load(expected);
        expected.alpha.assign(16 * 12, 0);
        // Placed at (-1, 2) when clipped: the clip rectangle (1, 3)-(15, 10).
        const int x = clip ? -1 : 2, y = clip ? 2 : 1;
        if (clip) dst->SetClipRect(1, 3, 14, 7);
        const pxmodel::Rect edges{clip ? 1 : 0, clip ? 3 : 0, clip ? 15 : 16, clip ? 10 : 12};
        pxmodel::Stretch(expected, x, y, srcModel, 2, 1, z.w, z.h, z.sw, z.sh, &edges);
        Image alphaSource(pxmodel::F8, 14, 12), alphaExpected(pxmodel::F8, 16, 12);
        for (size_t i = 0; i < srcModel.alpha.size(); ++i) alphaSource.pixels[i] = srcModel.alpha[i];
        pxmodel::Stretch(alphaExpected, x, y, alphaSource, 2, 1, z.w, z.h, z.sw, z.sh, &edges);
        for (size_t i = 0; i < expected.alpha.size(); ++i) expected.alpha[i] = static_cast<uint8_t>(alphaExpected.pixels[i]);
        EXPECT_EQ(src->Stretch(dst, x, y, z.w, z.h, 2, 1, z.sw, z.sh, 0, 0, 0, 4), 1);
        EXPECT_TRUE(dst->Matches(expected));
        EXPECT_TRUE(src->LocksBalanced() && dst->LocksBalanced());
      }
}

// Rows wide enough for the shuffled and permuted row picks (16-byte blocks
// from 32-byte windows, 64-byte blocks from 128-byte windows): enlarged,
// reduced (down to pixels too far apart for one window), by whole and by odd
// factors (130 to 64: at 8 bits the first block's pixels span one byte more
// than the wide window), rows shorter and longer than the wide window, drawn
// whole, clipped and keyed, at every vector level the processor has. The
// source rows end at the guard page, so a window read past a row's end faults.
TEST_F(Stretching, NearestStretchesOfWideRowsMatchTheModel) {
  velm::SetGuardPageMode(true);
  std::mt19937 rng(29);
  struct {
    int sw, sh, w, h;
  } sizes[] = {{40, 3, 60, 4},   {64, 4, 32, 2},   {52, 2, 13, 2},  {36, 2, 108, 3}, {44, 3, 44, 3},
               {48, 2, 47, 5},   {150, 3, 227, 3}, {257, 2, 128, 2}, {130, 2, 31, 2}, {100, 2, 301, 2},
               {97, 3, 64, 2},   {21, 2, 85, 3},   {130, 2, 64, 2}};
  enum { kWhole, kClipped, kKeyed };
  const std::vector<int> vectorModes = velmtest::VectorLevels();
  for (int vectors : vectorModes)
  for (Format f : AllFormats())
    for (const auto& z : sizes)
      for (int mode : {kWhole, kClipped, kKeyed}) {
        velm::SetWideVectorsForTest(vectors);
        SCOPED_TRACE(::testing::Message() << pxmodel::NameOf(f) << "-bit, " << z.sw << "x" << z.sh << " to " << z.w
                                          << "x" << z.h << ", mode " << mode << ", "
                                          << velmtest::VectorLevelName(vectors));
        const uint32_t key = f == pxmodel::F8 ? 4 : pxmodel::Pack(f, 0x00FF00FF);
        TestSurface* src = Make(f, z.sw, z.sh);
        Image srcModel = blittest::Random(rng, f, z.sw, z.sh, key);
        // Runs of the key colour, so that the keyed rows have work.
        for (size_t i = 0; i < srcModel.pixels.size(); i += 5) srcModel.pixels[i] = key;
        src->Load(srcModel);
        const int W = z.w + 6, H = z.h + 2;
        TestSurface* dst = Make(f, W, H);
        Image expected = blittest::Random(rng, f, W, H, 0);
        dst->Load(expected);
        int x = 2, y = 1;
        pxmodel::Rect edges{0, 0, W, H};
        if (mode == kClipped) {
          // Cut on both sides: from the fourth column to five before the end.
          x = -1;
          edges = pxmodel::Rect{3, 1, z.w - 5, H};
          dst->SetClipRect(3, 1, z.w - 8, H - 1);
        }
        if (mode == kKeyed) {
          Image scaled(f, z.w, z.h);
          pxmodel::Stretch(scaled, 0, 0, srcModel, 0, 0, z.w, z.h, z.sw, z.sh);
          for (int j = 0; j < z.h; ++j)
            for (int i = 0; i < z.w; ++i)
              if (scaled.At(i, j) != key) expected.At(x + i, y + j) = scaled.At(i, j);
        } else {
          pxmodel::Stretch(expected, x, y, srcModel, 0, 0, z.w, z.h, z.sw, z.sh, &edges);
        }
        EXPECT_EQ(src->Stretch(dst, x, y, z.w, z.h, 0, 0, z.sw, z.sh, mode == kKeyed ? 1 : 0, 0, 0, 0), 1);
        EXPECT_TRUE(dst->Matches(expected));
      }
}

// What a stretch prepares from its sizes is kept for the next call: calls in a
// row with the same sizes but another visible part (the same width shifted,
// then a narrower one), another depth of the same or another pixel size, and
// keyed after plain (at 24 bits too, where a plain pick splits pixels between
// blocks and a keyed one cannot), each match the model.
TEST_F(Stretching, NearestStretchesInARowWithTheSameSizesMatchTheModel) {
  std::mt19937 rng(31);
  constexpr int kSw = 300, kSh = 3, kW = 150, kH = 2;
  struct {
    Format f;
    int clipLeft, clipRight;  // destination columns drawn
    bool keyed;
  } calls[] = {{pxmodel::F8, 0, kW, false},         {pxmodel::F8, 0, kW, true},
               {pxmodel::F8, 10, kW - 10, false},   {pxmodel::F8, 20, kW, false},
               {pxmodel::F8, 20, kW - 30, false},   {pxmodel::F15, 20, kW - 30, false},
               {pxmodel::F16, 20, kW - 30, false},  {pxmodel::F16, 20, kW - 30, true},
               {pxmodel::F24, 20, kW - 30, false},  {pxmodel::F24, 20, kW - 30, true},
               {pxmodel::F24, 20, kW - 30, false},  {pxmodel::F32, 20, kW - 30, false},
               {pxmodel::F32, 20, kW - 30, false},  {pxmodel::F8, 20, kW - 30, false}};
  for (int vectors : velmtest::VectorLevels()) {
    velm::SetWideVectorsForTest(vectors);
    for (const auto& c : calls) {
      SCOPED_TRACE(::testing::Message() << pxmodel::NameOf(c.f) << "-bit, columns " << c.clipLeft << " to "
                                        << c.clipRight << (c.keyed ? ", keyed, " : ", ")
                                        << velmtest::VectorLevelName(vectors));
      const uint32_t key = c.f == pxmodel::F8 ? 4 : pxmodel::Pack(c.f, 0x00FF00FF);
      TestSurface* src = Make(c.f, kSw, kSh);
      Image srcModel = blittest::Random(rng, c.f, kSw, kSh, key);
      for (size_t i = 0; i < srcModel.pixels.size(); i += 7) srcModel.pixels[i] = key;
      src->Load(srcModel);
      const int W = kW + 20, H = kH + 2;
      TestSurface* dst = Make(c.f, W, H);
      Image expected = blittest::Random(rng, c.f, W, H, 0);
      dst->Load(expected);
      dst->SetClipRect(c.clipLeft, 0, c.clipRight - c.clipLeft, H);
      Image scaled(c.f, kW, kH);
      pxmodel::Stretch(scaled, 0, 0, srcModel, 0, 0, kW, kH, kSw, kSh);
      for (int j = 0; j < kH; ++j)
        for (int i = c.clipLeft; i < c.clipRight && i < kW; ++i)
          if (!c.keyed || scaled.At(i, j) != key) expected.At(i, j + 1) = scaled.At(i, j);
      EXPECT_EQ(src->Stretch(dst, 0, 1, kW, kH, 0, 0, kSw, kSh, c.keyed ? 1 : 0, 0, 0, 0), 1);
      EXPECT_TRUE(dst->Matches(expected));
    }
  }
}

TEST_F(Stretching, EqualSizesBehaveExactlyAsBlit) {
  std::mt19937 rng(19);
  for (int mode : {0, 1}) {
    TestSurface* src = Make(pxmodel::F16, 10, 8);
    Image img = blittest::Random(rng, pxmodel::F16, 10, 8, 0x1234);
    img.alpha = pxtest::RandomAlpha(rng, 10, 8);
    src->Load(img);
    TestSurface* viaStretch = Make(pxmodel::F16, 12, 12);
    TestSurface* viaBlit = Make(pxmodel::F16, 12, 12);
    const Image background = blittest::Random(rng, pxmodel::F16, 12, 12, 0);
    viaStretch->Load(background);
    viaBlit->Load(background);
    // A negative source x is accepted here exactly as Blit accepts it.
    EXPECT_EQ(src->Stretch(viaStretch, 3, 2, 6, 5, -2, 1, 6, 5, mode, 0, 0, 4),
              src->Blit(viaBlit, 3, 2, -2, 1, 6, 5, mode, 0, 0, 2));
    EXPECT_TRUE(viaStretch->Matches(viaBlit->Image()));
  }
}

// Library surfaces of one format draw each stretched row keyed straight onto
// the destination; other sources (here a class code of a display module) go
// through one temporary surface of the visible size. Both skip exactly the
// stretched pixels equal to the transparent value (at 32 bits all four bytes:
// a pixel that differs only in its fourth byte is drawn), enlarging and
// shrinking, with odd widths and every side clipped.
TEST_F(Stretching, TransparentModeSkipsTheStretchedTransparentPixels) {
  velm::SetGuardPageMode(true);
  std::mt19937 rng(23);
  struct {
    int sw, sh, x, y, w, h;
  } cases[] = {{6, 5, 2, 1, 13, 9}, {19, 11, -3, -2, 9, 7}, {7, 4, 1, 3, 23, 5}, {5, 9, -4, 0, 21, 14}};
  for (Format f : AllFormats())
    for (const auto& c : cases)
      for (bool library : {true, false}) {
        SCOPED_TRACE(::testing::Message() << pxmodel::NameOf(f) << "-bit, " << c.sw << "x" << c.sh << " to " << c.w
                                          << "x" << c.h << (library ? "" : ", through a copy"));
        const uint32_t key = f == pxmodel::F8 ? 4 : pxmodel::Pack(f, 0x00FF00FF);
        TestSurface* src = Make(f, c.sw + 2, c.sh + 1);
        src->classCode = library ? 1 : 21;
        Image srcModel = blittest::Random(rng, f, c.sw + 2, c.sh + 1, key);
        if (f == pxmodel::F32)
          for (size_t i = 0; i < srcModel.pixels.size(); i += 7) srcModel.pixels[i] = key | 0x01000000u;
        src->Load(srcModel);
        TestSurface* dst = Make(f, 16, 12);
        const Image background = blittest::Random(rng, f, 16, 12, 0);
        dst->Load(background);
        dst->SetClipRect(1, 1, 13, 10);
        Image scaled(f, c.w, c.h);
        pxmodel::Stretch(scaled, 0, 0, srcModel, 1, 1, c.w, c.h, c.sw, c.sh);
        Image expected = background;
        for (int y = 0; y < c.h; ++y)
          for (int x = 0; x < c.w; ++x) {
            const int px = c.x + x, py = c.y + y;
            if (px >= 1 && px < 14 && py >= 1 && py < 11 && scaled.At(x, y) != key) expected.At(px, py) = scaled.At(x, y);
          }
        TestSurface::created = 0;
        EXPECT_EQ(src->Stretch(dst, c.x, c.y, c.w, c.h, 1, 1, c.sw, c.sh, 1, 0, 0, 0), 1);
        EXPECT_TRUE(dst->Matches(expected));
        EXPECT_EQ(TestSurface::created, library ? 0 : 1) << "one temporary surface of the visible size";
      }
}

TEST_F(Stretching, RefusalsLeaveTheDestinationUnchanged) {
  TestSurface* src = Make(pxmodel::F8, 8, 8, false, Greys());
  src->Fill(9);
  TestSurface* dst = Make(pxmodel::F8, 8, 8);
  TestSurface* dcOnly = Make(pxmodel::F8, 8, 8);
  dcOnly->dcOnly = true;
  struct {
    const char* what;
    cSurfaceImplementation* destination;
    int x, y, w, h, sx, sy, sw, sh, mode, effect;
  } cases[] = {
      {"blit mode 2", dst, 0, 0, 4, 4, 0, 0, 8, 8, 2, 0},
      {"effect 14", dst, 0, 0, 4, 4, 0, 0, 8, 8, 0, 14},
      {"no destination", nullptr, 0, 0, 4, 4, 0, 0, 8, 8, 0, 0},
      {"device-context-only destination", dcOnly, 0, 0, 4, 4, 0, 0, 8, 8, 0, 0},
      {"negative source x", dst, 0, 0, 4, 4, -1, 0, 8, 8, 0, 0},
      {"negative source y", dst, 0, 0, 4, 4, 0, -1, 8, 8, 0, 0},
      {"empty source", dst, 0, 0, 4, 4, 0, 0, 0, 8, 0, 0},
      {"source leaving the surface", dst, 0, 0, 4, 4, 1, 0, 8, 8, 0, 0},
      {"source of INT_MAX rows", dst, 0, 0, 4, 4, 0, 1, 8, INT_MAX, 0, 0},
      {"empty destination", dst, 0, 0, 0, 4, 0, 0, 8, 8, 0, 0},
      {"negative destination size", dst, 0, 0, -3, 4, 0, 0, 8, 8, 0, 0},
      {"outside the clip rectangle", dst, 8, 0, 4, 4, 0, 0, 8, 8, 0, 0},
      {"width of 65536", dst, 0, 0, 65536, 4, 0, 0, 8, 8, 0, 0},
      {"height of 65536", dst, 0, 0, 4, 65536, 0, 0, 8, 8, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int flags : {0, 1}) {
      EXPECT_EQ(src->Stretch(c.destination, c.x, c.y, c.w, c.h, c.sx, c.sy, c.sw, c.sh, c.mode, c.effect, 0, flags), 0);
      EXPECT_EQ(dst->Get(0, 0), 0u);
    }
  }
}

TEST_F(Stretching, SizesStayBelowTheFixedPointLimit) {
  // A 1-pixel source stretched to 70000 columns would need a step of
  // 70000 x 65536: the stretch is refused instead of writing a wrong row.
  TestSurface* dot = Make(pxmodel::F8, 1, 1, false, Greys());
  dot->Set(0, 0, 200);
  TestSurface* wide = Make(pxmodel::F8, 70000, 1, false, Greys());
  EXPECT_EQ(dot->Stretch(wide, 0, 0, 70000, 1, 0, 0, 1, 1, 0, 0, 0, 0), 0);
  EXPECT_EQ(wide->Get(0, 0), 0u);
  EXPECT_EQ(wide->Get(69999, 0), 0u);
  // A source of 65536 columns is refused; 65535 is the widest accepted.
  TestSurface* small = Make(pxmodel::F8, 8, 1, false, Greys());
  EXPECT_EQ(wide->Stretch(small, 0, 0, 8, 1, 0, 0, 65536, 1, 0, 0, 0, 0), 0);
  wide->Set(0, 0, 77);
  EXPECT_EQ(wide->Stretch(small, 0, 0, 8, 1, 0, 0, 65535, 1, 0, 0, 0, 0), 1);
  EXPECT_EQ(small->Get(0, 0), 77u);
}

// ---- Resampling ----

uint32_t Grey(int v) { return static_cast<uint32_t>(v) * 0x010101u; }

TEST_F(Stretching, ResamplingFollowsTheWeights) {
  struct {
    const char* what;
    int sw, dw;
    int in[4], out[4];
  } cases[] = {
      // Enlarging: the new pixels between two old ones take a third of each
      // (normalised to a half); the ends repeat.
      {"two to four", 2, 4, {0, 255}, {0, 128, 255, 255}},
      // Shrinking by two: radius 2, weights 1/2 and 1/6 of the nearest
      // pixels, normalised.
      {"four to two", 4, 2, {0, 100, 200, 255}, {25, 191}},
  };
  for (const auto& c : cases)
    for (bool vertical : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.what << (vertical ? ", columns" : ", rows"));
      TestSurface* src = Make(pxmodel::F24, vertical ? 1 : c.sw, vertical ? c.sw : 1);
      for (int i = 0; i < c.sw; ++i) src->Set(vertical ? 0 : i, vertical ? i : 0, Grey(c.in[i]));
      TestSurface* dst = Make(pxmodel::F24, vertical ? 1 : c.dw, vertical ? c.dw : 1);
      ASSERT_EQ(src->Stretch(dst, 0, 0, vertical ? 1 : c.dw, vertical ? c.dw : 1, 0, 0, vertical ? 1 : c.sw,
                             vertical ? c.sw : 1, 0, 0, 0, 1),
                1);
      for (int i = 0; i < c.dw; ++i) EXPECT_EQ(dst->Get(vertical ? 0 : i, vertical ? i : 0), Grey(c.out[i])) << i;
    }
}

// Every depth, both axes or one, enlarging and shrinking, odd widths (the
// vector taps and their tails), without transparency, with the transparent
// colour and with an alpha plane, placed inside or across the clip rectangle,
// the source rectangle inside the source or in its last columns and rows.
TEST_F(Stretching, ResamplingMatchesTheModelInEveryDepth) {
  // Work memory ends against an inaccessible page, and so do the source's
  // rows, which are exactly its pixels.
  velm::SetGuardPageMode(true);
  std::mt19937 rng(41);
  struct {
    int sw, sh, w, h;
  } sizes[] = {{13, 9, 20, 14}, {21, 14, 9, 6}, {11, 7, 11, 12}, {11, 7, 5, 7}, {7, 5, 23, 3}, {6, 6, 3, 13},
               // Exact shrinking, where every output away from the edges has
               // the same weights: by 2 (wide enough for runs of such outputs
               // and a tail), by 3 and by 4; by 2 on both axes (one table for
               // both passes), with a run of outputs that is not a multiple
               // of eight.
               {52, 34, 26, 17}, {48, 12, 16, 4}, {64, 12, 16, 3}, {42, 42, 21, 21},
               // Rows of one and two outputs made taller.
               {5, 3, 1, 7}, {4, 2, 2, 9}};
  enum { kPlain, kKeyed, kAlphaPlane };
  // Blit mode 0, and mode 1 (the scaled pixels drawn keyed) without alpha
  // plane; each case at every vector level the processor has, one after the
  // other (what one call prepares may be kept for the next of the same sizes).
  const std::vector<int> vectorModes = velmtest::VectorLevels();
  for (int mode : {0, 1})
  for (Format f : AllFormats())
    for (const auto& z : sizes)
      for (int transparency : {kPlain, kKeyed, kAlphaPlane})
        for (bool clip : {false, true})
        for (bool corner : {false, true})
        for (int vectors : vectorModes) {
          if (mode == 1 && transparency == kAlphaPlane) continue;
          if (clip && z.w <= 2) continue;  // wholly left of the destination
          velm::SetWideVectorsForTest(vectors);
          SCOPED_TRACE(::testing::Message() << pxmodel::NameOf(f) << "-bit, " << z.sw << "x" << z.sh << " to " << z.w
                                            << "x" << z.h << ", transparency " << transparency << ", mode " << mode
                                            << (clip ? ", clipped" : "") << (corner ? ", at the corner" : "")
                                            << ", " << velmtest::VectorLevelName(vectors));
          // At the corner the rectangle's last row is the last in memory,
          // against the guard page.
          const int sx = corner ? 3 : 2, sy = corner ? 2 : 1;
          const int fullW = z.sw + 3, fullH = z.sh + 2;
          auto* src = new TestSurface(fullW, fullH, pxmodel::DepthOf(f), false, true);
          owned_.emplace_back(src);
          if (f == pxmodel::F8) src->SetPalette(Rainbow(), 0);
          const uint32_t keyColour = f == pxmodel::F8 ? 0 : RGB(0, 248, 0);
          Image srcModel = blittest::Random(rng, f, fullW, fullH, 0);
          if (f != pxmodel::F8) {
            // Runs of the key colour, so that taps mix both kinds.
            for (int y = 0; y < fullH; ++y)
              for (int x = 0; x < fullW; ++x)
                if ((x / 2 + y) % 3 == 0) srcModel.At(x, y) = pxmodel::Pack(f, keyColour);
          } else {
            for (int y = 0; y < fullH; ++y)
              for (int x = 0; x < fullW; ++x)
                if ((x / 2 + y) % 3 == 0) srcModel.At(x, y) = 0;
          }
          if (transparency == kAlphaPlane) {
            srcModel.alpha = pxtest::RandomAlpha(rng, fullW, fullH);
            for (int i = 0; i < fullW * fullH; i += 3) srcModel.alpha[static_cast<size_t>(i)] = 0;
          }
          src->Load(srcModel);
          src->SetTransparentColor(keyColour);
          if (f == pxmodel::F8) BuildPaletteCache(src->palette);
          pxmodel::Palette palette;
          if (f == pxmodel::F8) {
            palette = pxmodel::Palette::From(src->palette);
            srcModel.palette = &palette;
          }
          srcModel.transparentValue = src->transparentValue;
          TestSurface* dst = Make(f, 30, 20, false, f == pxmodel::F8 ? src->palette : nullptr);
          Image expected = blittest::Random(rng, f, 30, 20, 0);
          dst->Load(expected);
          const int x = clip ? -2 : 1, y = clip ? 3 : 2;
          if (clip) dst->SetClipRect(0, 5, 30, 9);
          const Image scaled = pxmodel::Resample(srcModel, sx, sy, z.sw, z.sh, z.w, z.h,
                                                 transparency != kPlain, src->transparentColor);
          for (int j = 0; j < z.h; ++j)
            for (int i = 0; i < z.w; ++i) {
              const int px = x + i, py = y + j;
              if (px < 0 || px >= 30 || py < (clip ? 5 : 0) || py >= (clip ? 14 : 20)) continue;
              if (mode == 1 && srcModel.Transparent(scaled.At(i, j))) continue;
              expected.At(px, py) = scaled.At(i, j);
            }
          const int flags = transparency == kKeyed ? 2 : 1;
          ASSERT_EQ(src->Stretch(dst, x, y, z.w, z.h, sx, sy, z.sw, z.sh, mode, 0, 0, flags), 1);
          EXPECT_TRUE(dst->Matches(expected));
          EXPECT_TRUE(src->LocksBalanced() && dst->LocksBalanced());
        }
  velm::SetWideVectorsForTest(-1);
}

// Rows long enough for many 64-byte blocks (and the same sizes at 32 bits):
// enlarging, shrinking a little (entries of up to four taps), shrinking by
// two (a run of outputs with the same weights and the outputs around it),
// each with the source rectangle inside the source or ending at its last
// column and row in memory (against the guard page), and with the
// destination cut on the left or on the right.
TEST_F(Stretching, ResamplingOfWideRowsMatchesTheModel) {
  velm::SetGuardPageMode(true);
  std::mt19937 rng(43);
  struct {
    int sw, sh, w, h;
  } sizes[] = {{200, 6, 300, 9}, {200, 6, 150, 4}, {256, 8, 128, 4}, {101, 5, 257, 7}, {90, 4, 91, 4}, {75, 9, 70, 3}};
  enum { kWhole, kCutLeft, kCutRight };
  for (int vectors : velmtest::VectorLevels())
    for (Format f : {pxmodel::F24, pxmodel::F32})
      for (const auto& z : sizes)
        for (bool corner : {false, true})
          for (int cut : {kWhole, kCutLeft, kCutRight}) {
            velm::SetWideVectorsForTest(vectors);
            SCOPED_TRACE(::testing::Message() << pxmodel::NameOf(f) << "-bit, " << z.sw << "x" << z.sh << " to " << z.w
                                              << "x" << z.h << (corner ? ", at the corner" : "") << ", cut " << cut
                                              << ", " << velmtest::VectorLevelName(vectors));
            const int sx = 3, sy = 2;
            const int fullW = z.sw + sx + (corner ? 0 : 4), fullH = z.sh + sy + (corner ? 0 : 1);
            auto* src = new TestSurface(fullW, fullH, pxmodel::DepthOf(f), false, true);
            owned_.emplace_back(src);
            const Image srcModel = blittest::Random(rng, f, fullW, fullH, 0);
            src->Load(srcModel);
            const int W = z.w + 4, H = z.h + 2;
            const int left = cut == kCutLeft ? 5 : 0, right = cut == kCutRight ? W - 7 : W;
            TestSurface* dst = Make(f, W, H);
            Image expected = blittest::Random(rng, f, W, H, 0);
            dst->Load(expected);
            const int x = cut == kCutLeft ? -3 : 2, y = 1;
            if (cut != kWhole) dst->SetClipRect(left, 0, right - left, H);
            const Image scaled = pxmodel::Resample(srcModel, sx, sy, z.sw, z.sh, z.w, z.h, false, 0);
            for (int j = 0; j < z.h; ++j)
              for (int i = 0; i < z.w; ++i)
                if (x + i >= left && x + i < right && y + j < H) expected.At(x + i, y + j) = scaled.At(i, j);
            ASSERT_EQ(src->Stretch(dst, x, y, z.w, z.h, sx, sy, z.sw, z.sh, 0, 0, 0, 1), 1);
            EXPECT_TRUE(dst->Matches(expected));
          }
  velm::SetWideVectorsForTest(-1);
}

TEST_F(Stretching, ResamplingKeepsAUniformImageUniform) {
  struct {
    int sw, sh, w, h;
  } sizes[] = {{3, 3, 10, 7}, {10, 7, 3, 3}, {9, 4, 2, 13}, {1, 1, 5, 5}, {40, 1, 1, 1}};
  for (const auto& z : sizes) {
    SCOPED_TRACE(::testing::Message() << z.sw << "x" << z.sh << " to " << z.w << "x" << z.h);
    TestSurface* src = Make(pxmodel::F24, z.sw, z.sh);
    src->Fill(0xFF10C8);
    TestSurface* dst = Make(pxmodel::F24, z.w, z.h);
    ASSERT_EQ(src->Stretch(dst, 0, 0, z.w, z.h, 0, 0, z.sw, z.sh, 0, 0, 0, 1), 1);
    for (int y = 0; y < z.h; ++y)
      for (int x = 0; x < z.w; ++x) ASSERT_EQ(dst->Get(x, y), 0xFF10C8u) << x << ", " << y;
  }
}

// With transparency, transparent pixels take no part in the averages: every
// result is either the transparent colour or a colour of the opaque pixels,
// never a mix of the two.
TEST_F(Stretching, TransparencyAwareResamplingNeverMixesInTheTransparentColour) {
  const uint32_t red = 0x0000FF, green = RGB(0, 255, 0);  // green is the transparent colour
  struct {
    int sw, sh, w, h;
    bool alphaPlane;
  } cases[] = {{6, 5, 13, 11, false}, {13, 11, 5, 4, false}, {7, 7, 3, 17, false}, {6, 5, 13, 11, true},
               {13, 11, 4, 6, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " to " << c.w << "x" << c.h
                                      << (c.alphaPlane ? ", alpha plane" : ""));
    TestSurface* src = Make(pxmodel::F24, c.sw, c.sh);
    src->SetTransparentColor(green);
    if (c.alphaPlane) src->CreateAlphaPlane();
    for (int y = 0; y < c.sh; ++y)
      for (int x = 0; x < c.sw; ++x) {
        const bool transparent = (x + 2 * y) % 3 == 0;
        if (c.alphaPlane) {
          src->Set(x, y, pxmodel::Pack(pxmodel::F24, transparent ? 0x808080 : red));
          src->Alpha(x, y) = transparent ? 0 : 255;
        } else {
          src->Set(x, y, pxmodel::Pack(pxmodel::F24, transparent ? green : red));
        }
      }
    TestSurface* dst = Make(pxmodel::F24, c.w, c.h);
    ASSERT_EQ(src->Stretch(dst, 0, 0, c.w, c.h, 0, 0, c.sw, c.sh, 0, 0, 0, 2), 1);
    int transparentCount = 0, redCount = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const uint32_t colour = pxmodel::Unpack(pxmodel::F24, dst->Get(x, y));
        ASSERT_TRUE(colour == red || colour == green) << std::hex << colour << " at " << std::dec << x << ", " << y;
        (colour == red ? redCount : transparentCount)++;
      }
    EXPECT_GT(redCount, 0);
    EXPECT_GT(transparentCount, 0);
  }
}

TEST_F(Stretching, ExtremeShrinkingWithTransparencyGivesSaneColours) {
  const uint32_t red = 0x0000FF, green = RGB(0, 255, 0);
  TestSurface* src = Make(pxmodel::F24, 65535, 1);
  src->SetTransparentColor(green);
  for (int pattern = 0; pattern < 3; ++pattern) {
    SCOPED_TRACE(pattern);
    for (int x = 0; x < 65535; ++x) {
      const bool transparent = pattern == 0 || (pattern == 1 && x % 2 == 0) || (pattern == 2 && x != 40000);
      src->Set(x, 0, pxmodel::Pack(pxmodel::F24, transparent ? green : red));
    }
    for (int w : {1, 3}) {
      TestSurface* dst = Make(pxmodel::F24, w, 1);
      ASSERT_EQ(src->Stretch(dst, 0, 0, w, 1, 0, 0, 65535, 1, 0, 0, 0, 2), 1);
      const Image expected = pxmodel::Resample(src->Image(), 0, 0, 65535, 1, w, 1, true, green);
      for (int x = 0; x < w; ++x) {
        const uint32_t colour = pxmodel::Unpack(pxmodel::F24, dst->Get(x, 0));
        EXPECT_EQ(dst->Get(x, 0), expected.At(x, 0)) << x;
        // Half the weight opaque: red, its zero channels rounded up by
        // 0x8000 / (opaque weight) at most 1.
        EXPECT_TRUE((colour & 0x00FEFEFF) == red || colour == green) << std::hex << colour;
        if (pattern != 1) {
          EXPECT_EQ(colour, green) << "mostly transparent";
        }
      }
    }
  }
}

// Shrinking 1000 rows of 3400 pixels to 2: each output row takes more source
// rows than the pass keeps converted at once (16 MiB of rows), so the rows are
// summed one after the other; the results are the same.
TEST_F(Stretching, ResamplingWithMoreTapsThanKeptRowsMatchesTheModel) {
  std::mt19937 rng(43);
  const int sw = 3400, sh = 1000;
  TestSurface* src = Make(pxmodel::F24, sw, sh);
  Image srcModel = blittest::Random(rng, pxmodel::F24, sw, sh, 0);
  const uint32_t key = RGB(0, 248, 0);
  for (size_t i = 0; i < srcModel.pixels.size(); i += 3) srcModel.pixels[i] = pxmodel::Pack(pxmodel::F24, key);
  src->Load(srcModel);
  src->SetTransparentColor(key);
  for (int flags : {1, 2}) {
    SCOPED_TRACE(flags);
    TestSurface* dst = Make(pxmodel::F24, sw, 2);
    ASSERT_EQ(src->Stretch(dst, 0, 0, sw, 2, 0, 0, sw, sh, 0, 0, 0, flags), 1);
    EXPECT_TRUE(dst->Matches(pxmodel::Resample(srcModel, 0, 0, sw, sh, sw, 2, flags == 2, key)));
  }
}

TEST_F(Stretching, ResamplingStretchesTheAlphaPlaneAlongWithFlagBitTwo) {
  TestSurface* src = Make(pxmodel::F24, 4, 4);
  src->Fill(0x123456);
  src->CreateAlphaPlane();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src->Alpha(x, y) = x < 2 ? 0 : 200;
  TestSurface* dst = Make(pxmodel::F24, 8, 8);
  ASSERT_EQ(src->Stretch(dst, 0, 0, 8, 8, 0, 0, 4, 4, 0, 0, 0, 4 | 1), 1);
  ASSERT_NE(dst->alphaBits, nullptr);
  for (int y = 0; y < 8; ++y) {
    // Columns 0-2 come from alpha 0 only, 4-7 from 200 only; 3 lies between.
    for (int x : {0, 1, 2}) EXPECT_EQ(dst->Alpha(x, y), 0) << x;
    for (int x : {4, 5, 6, 7}) EXPECT_EQ(dst->Alpha(x, y), 200) << x;
    EXPECT_EQ(dst->Alpha(3, y), 100);
  }
  // Without flag bit 2 (mode 0) the destination gets no plane.
  TestSurface* plain = Make(pxmodel::F24, 8, 8);
  ASSERT_EQ(src->Stretch(plain, 0, 0, 8, 8, 0, 0, 4, 4, 0, 0, 0, 1), 1);
  EXPECT_EQ(plain->alphaBits, nullptr);
}

TEST_F(Stretching, ResamplingReportsEveryFailedAllocationAndLeavesTheDestinationUnchanged) {
  // Each surface the stretch makes, failing in turn: the scaled surface
  // (not needed when it would only be copied onto a destination of the same
  // format, 8-bit apart, or drawn keyed at 24 and 32 bits), and the work
  // surface between the passes of an 8-bit source (other depths make the rows
  // of the first pass as the second needs them).
  struct {
    Format format;
    int mode, creations;
  } makers[] = {{pxmodel::F16, 1, 1}, {pxmodel::F8, 0, 2}, {pxmodel::F16, 0, 0}, {pxmodel::F24, 1, 0}};
  for (const auto& m : makers) {
    SCOPED_TRACE(::testing::Message() << pxmodel::NameOf(m.format) << "-bit, mode " << m.mode);
    SharedPalette* greys = Greys();
    TestSurface* from = Make(m.format, 4, 4, false, greys);
    from->Fill(m.format == pxmodel::F8 ? 9 : 0x123456);
    TestSurface* to = Make(m.format, 8, 8, false, greys);
    for (int pass = 0; pass < m.creations; ++pass) {
      TestSurface::passCreations = pass;
      TestSurface::failCreations = 1;
      EXPECT_EQ(from->Stretch(to, 0, 0, 8, 8, 0, 0, 4, 4, m.mode, 0, 0, 1), 0) << pass;
      TestSurface::failCreations = 0;
      EXPECT_EQ(to->Get(0, 0), 0u);
    }
    TestSurface::created = 0;
    EXPECT_EQ(from->Stretch(to, 0, 0, 8, 8, 0, 0, 4, 4, m.mode, 0, 0, 1), 1);
    EXPECT_EQ(TestSurface::created, m.creations);
    EXPECT_NE(to->Get(7, 7), 0u);
  }
  TestSurface* src = Make(pxmodel::F24, 4, 4);
  src->Fill(0x123456);
  TestSurface* dst = Make(pxmodel::F24, 8, 8);
  // Every heap request in turn (surfaces, weight tables, work rows).
  bool succeeded = false;
  for (int skip = 0; !succeeded && skip < 64; ++skip) {
    SCOPED_TRACE(skip);
    velm::InjectAllocFailures(skip, 2);
    const int result = src->Stretch(dst, 0, 0, 8, 8, 0, 0, 4, 4, 0, 0, 0, 1);
    velm::ClearAllocFailures();
    succeeded = result == 1;
    EXPECT_EQ(dst->Get(7, 7), succeeded ? 0x123456u : 0u);
  }
  EXPECT_TRUE(succeeded);
  EXPECT_TRUE(src->LocksBalanced() && dst->LocksBalanced());
}

TEST_F(Stretching, ResamplingPassesWriteOnlyInsideTheDestination) {
  // Rows end against an inaccessible page: a pass asked for more columns or
  // rows than the destination has must stop at its edges.
  velm::SetGuardPageMode(true);
  TestSurface* src = Make(pxmodel::F24, 4, 3);
  src->Fill(0x405060);
  auto* dst = new TestSurface(3, 2, 24, false, true);
  owned_.emplace_back(dst);
  ASSERT_TRUE(velmtest::IsInaccessible(dst->bitsBlock + 3 * 3 * 2));
  cSurfaceImplementation::ResampleHorizontal(src, 0, 0, 4, 3, dst, 9, 3, 0, 0);
  cSurfaceImplementation::ResampleVertical(src, 0, 0, 4, 3, dst, 4, 7, 0, 0);
  cSurfaceImplementation::StretchSmooth(src, 0, 0, 4, 3, dst, 11, 5, 1, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(dst->Get(x, y), 0x405060u);
  // A source rectangle that leaves the source is not read.
  dst->Fill(0);
  cSurfaceImplementation::ResampleHorizontal(src, 2, 0, 4, 3, dst, 3, 3, 0, 0);
  cSurfaceImplementation::StretchSmooth(src, 0, 1, 4, 3, dst, 3, 2, 0, 0);
  EXPECT_EQ(dst->Get(0, 0), 0u);
  cSurfaceImplementation::StretchSmooth(nullptr, 0, 0, 4, 3, dst, 3, 2, 0, 0);
}

TEST_F(Stretching, ResamplingOtherDepthsGoesThroughTheConverter) {
  for (Format f : {pxmodel::F8, pxmodel::F15, pxmodel::F16, pxmodel::F32}) {
    SCOPED_TRACE(pxmodel::NameOf(f));
    TestSurface* src = Make(f, 3, 3, false, Greys());
    const uint32_t colour = RGB(200, 200, 200);
    src->Fill(f == pxmodel::F8 ? 200 : pxmodel::Pack(f, colour));
    TestSurface* dst = Make(f, 7, 5, false, Greys());
    ASSERT_EQ(src->Stretch(dst, 0, 0, 7, 5, 0, 0, 3, 3, 0, 0, 0, 1), 1);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) EXPECT_EQ(dst->Get(x, y), src->Get(0, 0)) << x << ", " << y;
  }
}

TEST_F(Stretching, NearestStretchBetweenDepthsGoesThroughTheConverter) {
  TestSurface* src = Make(pxmodel::F16, 2, 1);
  src->Set(0, 0, pxmodel::Pack(pxmodel::F16, RGB(248, 0, 0)));
  src->Set(1, 0, pxmodel::Pack(pxmodel::F16, RGB(0, 0, 248)));
  TestSurface* dst = Make(pxmodel::F32, 4, 2);
  ASSERT_EQ(src->Stretch(dst, 0, 0, 4, 2, 0, 0, 2, 1, 0, 0, 0, 0), 1);
  const uint32_t row[4] = {0xF80000, 0xF80000, 0x0000F8, 0x0000F8};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst->Get(x, y), row[x]) << x << ", " << y;
}

}  // namespace
