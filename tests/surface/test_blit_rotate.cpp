// Rotation on cSurfaceImplementation: quarter turns, the free rotation in
// nearest and bilinear form with its outside colour and key, and the
// bounding box of a turned rectangle.
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>
#include <vector>

#include "core/processor_features.h"
#include "support/guard.h"
#include "support/vector_levels.h"
#include "surface/nearest_index_memo.h"
#include "test_blit_surface.h"

using blittest::AllFormats;
using blittest::BlitTest;
using blittest::TestSurface;
using pxmodel::Format;
using pxmodel::Image;

namespace {

using Rotation = BlitTest;

// ---- Bounds ----

TEST_F(Rotation, RotatedBoundsOfTurnedRectangles) {
  struct {
    const char* what;
    int w, h;
    bool hot;
    int hx, hy;
    float angle;
    int ew, eh, ehx, ehy;
  } cases[] = {
      {"quarter turn about the corner", 10, 20, true, 0, 0, 90.0f, 20, 10, 0, 10},
      {"quarter turn without hot spot", 10, 20, false, 0, 0, 90.0f, 20, 10, 0, 0},
      {"half turn", 10, 20, true, 0, 0, 180.0f, 10, 20, 10, 20},
      {"three quarters", 10, 20, true, 0, 0, 270.0f, 20, 10, 20, 0},
      {"no turn keeps the hot spot", 10, 20, true, 3, 4, 0.0f, 10, 20, 3, 4},
      {"45 degrees about the centre", 10, 10, true, 5, 5, 45.0f, 14, 14, 7, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RECT r{-7, 9, c.w, c.h};
    POINT hot{c.hx, c.hy};
    EXPECT_EQ(GetRotatedBounds(&r, c.hot ? &hot : nullptr, nullptr, c.angle), &r);
    EXPECT_EQ(r.left, -7) << "the first two words are left alone";
    EXPECT_EQ(r.top, 9);
    EXPECT_EQ(r.right, c.ew);
    EXPECT_EQ(r.bottom, c.eh);
    if (c.hot) {
      EXPECT_EQ(hot.x, c.ehx);
      EXPECT_EQ(hot.y, c.ehy);
    }
  }
}

TEST_F(Rotation, RotatedBoundsPlaceASecondPointInTheTurnedBox) {
  struct {
    int px, py, ex, ey;
  } cases[] = {{10, 0, 0, 0}, {0, 20, 20, 10}, {0, 0, 0, 10}, {10, 20, 20, 0}};
  for (const auto& c : cases) {
    RECT r{0, 0, 10, 20};
    POINT hot{0, 0}, point{c.px, c.py};
    GetRotatedBounds(&r, &hot, &point, 90.0f);
    EXPECT_EQ(point.x, c.ex) << c.px << ", " << c.py;
    EXPECT_EQ(point.y, c.ey) << c.px << ", " << c.py;
  }
  EXPECT_EQ(GetRotatedBounds(nullptr, nullptr, nullptr, 30.0f), nullptr);
  // Sizes whose turned corners leave the int range end clamped, not wrapped.
  RECT huge{0, 0, INT_MAX, INT_MAX};
  POINT distant{INT_MIN, INT_MIN};
  GetRotatedBounds(&huge, &distant, nullptr, 45.0f);
  EXPECT_GT(huge.right, 0);
  EXPECT_GT(huge.bottom, 0);
}

// ---- Quarter turns ----

// Values a..f of a 3 x 2 source in a format.
uint32_t Letter(Format f, int i) {
  const uint32_t v = 0x11111111u * static_cast<uint32_t>(i + 1) ^ 0x00A05000u;
  return v & pxmodel::MaskOf(f);
}

TEST_F(Rotation, QuarterTurnsInBothDirections) {
  for (Format f : AllFormats())
    for (bool clockwise : {true, false}) {
      SCOPED_TRACE(::testing::Message() << pxmodel::NameOf(f) << (clockwise ? "-bit, clockwise" : "-bit, counter"));
      TestSurface* src = Make(f, 3, 2, clockwise);
      src->CreateAlphaPlane();
      for (int i = 0; i < 6; ++i) {
        src->Set(i % 3, i / 3, Letter(f, i));
        src->Alpha(i % 3, i / 3) = static_cast<uint8_t>(10 + i);
      }
      // Into a larger destination: the turn sits at its right edge
      // (clockwise) or bottom edge (counter-clockwise).
      TestSurface* dst = Make(f, 4, 5);
      ASSERT_EQ(src->Rotate90(dst, clockwise ? 1 : 0), 1);
      ASSERT_NE(dst->alphaBits, nullptr);
      // a b c / d e f clockwise: d a / e b / f c; counter-clockwise: c f / b e / a d.
      const int cw[3][2] = {{3, 0}, {4, 1}, {5, 2}}, ccw[3][2] = {{2, 5}, {1, 4}, {0, 3}};
      const int left = clockwise ? 2 : 0, top = clockwise ? 0 : 2;
      Image expected(f, 4, 5);
      expected.alpha.assign(20, 0);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) {
          const int letter = clockwise ? cw[y][x] : ccw[y][x];
          expected.At(left + x, top + y) = Letter(f, letter);
          expected.alpha[(top + y) * 4 + left + x] = static_cast<uint8_t>(10 + letter);
        }
      EXPECT_TRUE(dst->Matches(expected));
    }
}

// Pictures larger than the pieces the turn works in, with sizes that are not
// multiples of them: every pixel and alpha byte lands where the turn puts it.
TEST_F(Rotation, QuarterTurnsOfPicturesLargerThanOnePiece) {
  std::mt19937 rng(31);
  const int sizes[][2] = {{70, 37}, {33, 65}, {64, 32}};
  for (Format f : AllFormats())
    for (const auto& size : sizes)
      for (bool clockwise : {true, false}) {
        const int w = size[0], h = size[1];
        SCOPED_TRACE(::testing::Message() << pxmodel::NameOf(f) << "-bit " << w << "x" << h
                                          << (clockwise ? ", clockwise" : ", counter"));
        Image img = blittest::Random(rng, f, w, h, 0);
        img.alpha.resize(static_cast<size_t>(w) * h);
        for (uint8_t& a : img.alpha) a = static_cast<uint8_t>(rng());
        TestSurface* src = Make(f, w, h, clockwise);
        src->Load(img);
        TestSurface* dst = Make(f, h, w);
        ASSERT_EQ(dst->CreateAlphaPlane() != nullptr, true);
        ASSERT_EQ(src->Rotate90(dst, clockwise ? 1 : 0), 1);
        // Clockwise, source (x, y) goes to (h - 1 - y, x); counter-clockwise to
        // (y, w - 1 - x).
        Image expected(f, h, w);
        expected.alpha.assign(static_cast<size_t>(w) * h, 0);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            const int tx = clockwise ? h - 1 - y : y, ty = clockwise ? x : w - 1 - x;
            expected.At(tx, ty) = img.At(x, y);
            expected.alpha[static_cast<size_t>(ty) * h + tx] = img.alpha[static_cast<size_t>(y) * w + x];
          }
        EXPECT_TRUE(dst->Matches(expected));
      }
}

TEST_F(Rotation, QuarterTurnRefusesADestinationTooSmallForIt) {
  velm::SetGuardPageMode(true);
  TestSurface* src = Make(pxmodel::F32, 3, 2);
  src->Fill(0x00123456);
  // 3 x 2 turned needs 2 x 3: a 3 x 2 destination whose rows end against an
  // inaccessible page must be refused, not overrun.
  auto* small = new TestSurface(3, 2, 32, false, true);
  owned_.emplace_back(small);
  ASSERT_TRUE(velmtest::IsInaccessible(small->bitsBlock + 3 * 4 * 2));
  EXPECT_EQ(src->Rotate90(small, 1), 0);
  EXPECT_EQ(src->Rotate90(small, 0), 0);
  EXPECT_EQ(small->Get(0, 0), 0u);
  TestSurface* other = Make(pxmodel::F24, 2, 3);
  EXPECT_EQ(src->Rotate90(other, 1), 0) << "other depth";
  TestSurface* module = Make(pxmodel::F32, 2, 3);
  module->classCode = 30;
  EXPECT_EQ(src->Rotate90(module, 1), 0) << "a display module's surface";
  TestSurface* dcOnly = Make(pxmodel::F32, 2, 3);
  dcOnly->dcOnly = true;
  EXPECT_EQ(src->Rotate90(dcOnly, 1), 0);
  EXPECT_EQ(src->Rotate90(nullptr, 1), 0);
  EXPECT_EQ(src->Rotate90(src, 1), 0) << "onto itself";
  TestSurface* fits = Make(pxmodel::F32, 2, 3);
  fits->failLock = true;
  EXPECT_EQ(src->Rotate90(fits, 1), 0);
  fits->failLock = false;
  EXPECT_EQ(src->Rotate90(fits, 1), 1);
  EXPECT_EQ(fits->Get(1, 0), 0x00123456u);
}

// ---- Free rotation ----

RotationRequest Request(cSurfaceImplementation* destination, float angle, bool interpolate, uint32_t outside,
                        bool keyed) {
  RotationRequest r;
  r.destination = destination;
  r.angle = angle;
  r.interpolate = interpolate;
  r.outsideColor = outside;
  r.keyed = keyed;
  return r;
}

TEST_F(Rotation, ZeroAndHalfTurnsCopyAndMirror) {
  for (Format f : AllFormats()) {
    SCOPED_TRACE(pxmodel::NameOf(f));
    TestSurface* src = Make(f, 3, 2);
    src->CreateAlphaPlane();
    for (int i = 0; i < 6; ++i) {
      src->Set(i % 3, i / 3, Letter(f, i));
      src->Alpha(i % 3, i / 3) = static_cast<uint8_t>(10 + i);
    }
    for (float angle : {0.0f, 180.0f}) {
      TestSurface* dst = Make(f, 4, 3);
      const RotationRequest r = Request(dst, angle, true, 0x00FFFFFF, false);
      ASSERT_EQ(src->RotateBlit(&r), 1);
      Image expected(f, 4, 3);
      expected.alpha.assign(12, 0);
      for (int i = 0; i < 6; ++i) {
        const int j = angle == 0.0f ? i : 5 - i;  // f e d / c b a
        expected.At(i % 3, i / 3) = Letter(f, j);
        expected.alpha[(i / 3) * 4 + i % 3] = static_cast<uint8_t>(10 + j);
      }
      EXPECT_TRUE(dst->Matches(expected)) << angle;
    }
  }
}

TEST_F(Rotation, ExactQuarterTurnOfAnOddSquareMatchesRotate90) {
  std::mt19937 rng(29);
  for (Format f : AllFormats())
    for (bool interpolate : {false, true}) {
      if (interpolate && f == pxmodel::F32) continue;  // bilinear results keep the destination's fourth byte
      SCOPED_TRACE(::testing::Message() << pxmodel::NameOf(f) << (interpolate ? "-bit, bilinear" : "-bit, nearest"));
      SharedPalette* greys = Greys();
      TestSurface* src = Make(f, 5, 5, false, greys);
      Image img = blittest::Random(rng, f, 5, 5, 0);
      if (f == pxmodel::F15)
        for (uint32_t& v : img.pixels) v &= 0x7FFF;  // bit 15 is not colour
      src->Load(img);
      TestSurface* turned = Make(f, 5, 5, false, greys);
      TestSurface* quarter = Make(f, 5, 5, false, greys);
      for (auto angle : {90.0f, 270.0f}) {
        const RotationRequest r = Request(turned, angle, interpolate, 0, false);
        ASSERT_EQ(src->RotateBlit(&r), 1);
        ASSERT_EQ(src->Rotate90(quarter, angle == 90.0f ? 0 : 1), 1);
        EXPECT_TRUE(turned->Matches(quarter->Image())) << angle;
      }
    }
}

// Nearest and bilinear, with and without the key, at every depth, odd sizes
// and angles all round, with 256-bit vectors off and (where the processor has
// them) on; the alpha plane turns along (bilinear, no key). Sources whose rows
// end exactly at the guard page catch reads past a row's last pixel.
TEST_F(Rotation, FreeRotationMatchesTheModel) {
  velm::SetGuardPageMode(true);
  std::mt19937 rng(31);
  const float angles[] = {30.0f, 33.3f, -47.0f, 200.0f, 90.5f, 311.0f};
  struct {
    int w, h;
  } sources[] = {{9, 7}, {12, 5}};
  const std::vector<int> vectorModes = velmtest::VectorLevels(velm::kVectors256);
  for (int vectors : vectorModes)
  for (const auto& z : sources)
  for (Format f : AllFormats())
    for (bool interpolate : {false, true})
      for (bool keyed : {false, true})
        for (float angle : angles) {
          velm::SetWideVectorsForTest(vectors);
          SCOPED_TRACE(::testing::Message() << pxmodel::NameOf(f) << "-bit, " << z.w << "x" << z.h << ", " << angle
                                            << " degrees" << (interpolate ? ", bilinear" : ", nearest")
                                            << (keyed ? ", keyed" : "") << (vectors ? ", 256-bit vectors" : ""));
          SharedPalette* palette = Rainbow();
          TestSurface* src = Make(f, z.w, z.h, false, palette);
          const uint32_t outside = f == pxmodel::F8 ? pxmodel::Rgb(palette->entries[5].peRed, palette->entries[5].peGreen,
                                                                   palette->entries[5].peBlue)
                                                    : RGB(0, 248, 0);
          Image srcModel = blittest::Random(rng, f, z.w, z.h, 0);
          // Pixels of the outside colour, so that the key has work.
          for (size_t i = 0; i < srcModel.pixels.size(); i += 4)
            srcModel.pixels[i] = f == pxmodel::F8 ? 5 : pxmodel::Pack(f, outside);
          if (f == pxmodel::F24 && angle == 33.3f) srcModel.alpha = pxtest::RandomAlpha(rng, z.w, z.h);
          src->Load(srcModel);
          // 11 columns and 13 rows: groups of eight and of four, and rests.
          TestSurface* dst = Make(f, 11, 13, false, palette);
          Image expected = blittest::Random(rng, f, 11, 13, 0);
          dst->Load(expected);
          if (f == pxmodel::F8) BuildPaletteCache(palette);
          pxmodel::Palette model;
          if (f == pxmodel::F8) {
            model = pxmodel::Palette::From(palette);
            srcModel.palette = expected.palette = &model;
          }
          auto nearest = [&](uint32_t colour) { return model.NearestCached(colour); };
          const double radians = static_cast<double>(angle) * 3.141592653589 / 180.0;
          pxmodel::Rotate(expected, srcModel, std::cos(radians), std::sin(radians), interpolate, outside,
                          keyed && srcModel.alpha.empty(), nearest);
          if (!srcModel.alpha.empty()) {
            Image alphaSource(pxmodel::F24, z.w, z.h), alphaTurned(pxmodel::F24, 11, 13);
            for (size_t i = 0; i < srcModel.alpha.size(); ++i) alphaSource.pixels[i] = srcModel.alpha[i] * 0x010101u;
            pxmodel::Rotate(alphaTurned, alphaSource, std::cos(radians), std::sin(radians), interpolate, 0, false,
                            nearest);
            expected.alpha.resize(alphaTurned.pixels.size());
            for (size_t i = 0; i < alphaTurned.pixels.size(); ++i)
              expected.alpha[i] = static_cast<uint8_t>(alphaTurned.pixels[i]);
          }
          const RotationRequest r = Request(dst, angle, interpolate, outside, keyed);
          ASSERT_EQ(src->RotateBlit(&r), 1);
          EXPECT_TRUE(dst->Matches(expected));
        }
}

// The 8-bit bilinear results remember their nearest indexes for the call and
// must answer as the palette's cache would at that moment: a colour whose
// search gave index 0 takes the index that a later colour of the same cache
// slot stored there.
TEST_F(Rotation, RememberedNearestIndexesAnswerAsThePaletteCache) {
  // Sixteen entries (a search over fewer than 256 may answer 0): black, entry
  // 9 a dark grey outside the cache slot of the darkest colours, the others
  // white.
  LogPalette256 lp{};
  lp.palVersion = 0x300;
  lp.palNumEntries = 16;
  for (int i = 1; i < 16; ++i) lp.palPalEntry[i] = i == 9 ? PALETTEENTRY{8, 8, 8, 0} : PALETTEENTRY{255, 255, 255, 0};
  SharedPalette* palette = AcquireSharedPalette(reinterpret_cast<const LOGPALETTE*>(&lp));
  ASSERT_NE(palette, nullptr);
  ASSERT_EQ(BuildPaletteCache(palette), 1);
  velm::blit::NearestIndexMemo memo(palette);
  const struct {
    COLORREF colour;
    uint32_t index;
  } asked[] = {
      {RGB(2, 2, 2), 0},        // nearest black: searched, the slot stays empty
      {RGB(7, 7, 7), 9},        // the same slot, nearest entry 9: stored there
      {RGB(2, 2, 2), 9},        // now read from the slot
      {RGB(0, 0, 0), 0},        // black
      {RGB(255, 255, 255), 15},   // the last of the white entries
      {RGB(7, 7, 7), 9},
  };
  for (const auto& a : asked) EXPECT_EQ(memo(a.colour), a.index) << std::hex << a.colour;
  ReleasePalette(palette);
}

TEST_F(Rotation, PointsOutsideTheSourceTakeTheOutsideColour) {
  SharedPalette* greys = Greys();
  for (Format f : AllFormats())
    for (bool interpolate : {false, true}) {
      SCOPED_TRACE(::testing::Message() << pxmodel::NameOf(f) << (interpolate ? "-bit, bilinear" : "-bit, nearest"));
      const uint32_t colour = RGB(200, 96, 40), outside = RGB(50, 50, 50);
      const uint32_t inside = f == pxmodel::F8 ? 200 : pxmodel::Pack(f, colour);
      const uint32_t outsideValue = f == pxmodel::F8 ? 50 : pxmodel::Pack(f, outside);
      TestSurface* src = Make(f, 9, 9, false, greys);
      src->Fill(inside);
      TestSurface* dst = Make(f, 9, 9, true, greys);
      const RotationRequest r = Request(dst, 30.0f, interpolate, outside, false);
      ASSERT_EQ(src->RotateBlit(&r), 1);
      EXPECT_EQ(dst->Get(0, 0), outsideValue);
      EXPECT_EQ(dst->Get(8, 8), outsideValue);
      EXPECT_EQ(dst->Get(4, 4), inside);
      // A uniform image stays uniform: nothing but its colour and the
      // outside colour appears.
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
          const uint32_t v = dst->Get(x, y);
          ASSERT_TRUE(v == inside || v == outsideValue) << std::hex << v << " at " << std::dec << x << ", " << y;
        }
      EXPECT_TRUE(src->LocksBalanced() && dst->LocksBalanced());
    }
}

TEST_F(Rotation, TheKeyKeepsTheOutsideColourFromBlendingIntoTheImage) {
  const uint32_t red = 0x0000FF, key = RGB(0, 255, 0);
  for (bool keyed : {false, true}) {
    SCOPED_TRACE(keyed ? "keyed" : "not keyed");
    TestSurface* src = Make(pxmodel::F24, 12, 12);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) src->Set(x, y, pxmodel::Pack(pxmodel::F24, (x + y) % 5 < 2 ? key : red));
    TestSurface* dst = Make(pxmodel::F24, 12, 12);
    const RotationRequest r = Request(dst, 33.0f, true, key, keyed);
    ASSERT_EQ(src->RotateBlit(&r), 1);
    std::set<uint32_t> seen;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) seen.insert(pxmodel::Unpack(pxmodel::F24, dst->Get(x, y)));
    if (keyed)
      EXPECT_EQ(seen, (std::set<uint32_t>{red, key}));
    else
      EXPECT_GT(seen.size(), 2u) << "without the key the edges blend";
  }
}

TEST_F(Rotation, BilinearKeepsTheFourthByteAndTurnsTheAlphaPlane) {
  TestSurface* src = Make(pxmodel::F32, 8, 8);
  src->Fill(0xEE102030);
  src->CreateAlphaPlane();
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) src->Alpha(x, y) = 200;
  for (bool interpolate : {false, true}) {
    TestSurface* dst = Make(pxmodel::F32, 8, 8);
    dst->Fill(0x7F000000);
    const RotationRequest r = Request(dst, 20.0f, interpolate, 0x00FFFFFF, true);
    ASSERT_EQ(src->RotateBlit(&r), 1);
    ASSERT_NE(dst->alphaBits, nullptr);
    EXPECT_EQ(dst->Get(4, 4), interpolate ? 0x7F102030u : 0xEE102030u);
    EXPECT_EQ(dst->Get(0, 0), 0x00FFFFFFu) << "outside: fourth byte 0";
    EXPECT_EQ(dst->Alpha(4, 4), 200);
    EXPECT_EQ(dst->Alpha(0, 0), 0);
  }
}

TEST_F(Rotation, FreeRotationRefusals) {
  TestSurface* src = Make(pxmodel::F16, 6, 6);
  src->Fill(0x1234);
  TestSurface* dst = Make(pxmodel::F16, 6, 6);
  TestSurface* other = Make(pxmodel::F24, 6, 6);
  TestSurface* dcOnly = Make(pxmodel::F16, 6, 6);
  dcOnly->dcOnly = true;
  EXPECT_EQ(src->RotateBlit(nullptr), 0);
  for (cSurfaceImplementation* d : {static_cast<cSurfaceImplementation*>(nullptr),
                                    static_cast<cSurfaceImplementation*>(other),
                                    static_cast<cSurfaceImplementation*>(dcOnly),
                                    static_cast<cSurfaceImplementation*>(src)}) {
    const RotationRequest r = Request(d, 45.0f, false, 0, false);
    EXPECT_EQ(src->RotateBlit(&r), 0);
  }
  dst->failLock = true;
  const RotationRequest r = Request(dst, 45.0f, false, 0, false);
  EXPECT_EQ(src->RotateBlit(&r), 0);
  EXPECT_TRUE(src->LocksBalanced());
  dst->failLock = false;
  EXPECT_EQ(dst->Get(3, 3), 0u);
  // 8-bit blending needs both palettes.
  auto* bare = new TestSurface(6, 6, 8);
  owned_.emplace_back(bare);
  TestSurface* indexed = Make(pxmodel::F8, 6, 6);
  const RotationRequest blend = Request(bare, 45.0f, true, 0, false);
  EXPECT_EQ(indexed->RotateBlit(&blend), 0);
  const RotationRequest nearest = Request(bare, 45.0f, false, 0, false);
  EXPECT_EQ(indexed->RotateBlit(&nearest), 1);
}

}  // namespace
