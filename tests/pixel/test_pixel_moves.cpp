// The direct routines of the pixel engine: overlap-safe moves, the vertical
// row swap, the transparency tests, opaque bounds, index remapping and the
// nearest-pixel stretchers, against the reference model.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pixel/pixel_engine.h"
#include "support/pixel_buffer.h"
#include "support/pixel_model.h"
#include "support/vector_levels.h"
#include "velm/pixel.h"

using pxmodel::Format;
using pxmodel::Image;
using pxtest::PixelBuffer;
namespace px = velm::pixel;

namespace {

const auto& kFormats = pxtest::kAllFormats;

// Advances the caller's generator by reference, one draw after another in storage order, so two
// calls in a row give different images. Source and destination therefore never start out as copies
// of each other by construction.
Image Filled(std::mt19937& rng, Format f, int w, int h) {
  Image img(f, w, h);
  for (uint32_t& v : img.pixels) v = pxtest::RandomValue(rng, f);
  return img;
}

TEST(PixelMoves, OverlappingMovesMatchACopyThroughATemporary) {
  struct Move {
    // Destination comes before source, in the argument order of MoveRectOverlapped and of the
    // model's Move. A new entry must keep both rectangles inside the 12x6 surface made below: {2,
    // 1, 0, 0, 7, 4}, for example, ends at column 9 and row 5.
    int dx, dy, sx, sy, w, h;
  } moves[] = {
      {1, 0, 0, 0, 9, 3},   // one pixel right inside the same rows
      {0, 0, 1, 0, 9, 3},   // one pixel left
      {0, 1, 0, 0, 10, 4},  // one row down
      {0, 0, 0, 1, 10, 4},  // one row up
      {2, 1, 0, 0, 7, 4},   // down and right
      {0, 2, 3, 0, 6, 3},   // down and left
      {3, 0, 0, 3, 5, 2},   // up and right
      {5, 3, 0, 0, 4, 2},   // apart
      {4, 2, 4, 2, 5, 3},   // onto itself
      {1, 0, 0, 0, 1, 1},   // single pixel
  };
  std::mt19937 rng(7);
  for (Format f : kFormats)
    for (pxtest::Layout layout : {pxtest::kTopDown, pxtest::kBottomUp})
      for (const Move& m : moves) {
        SCOPED_TRACE(testing::Message() << pxmodel::NameOf(f) << "-bit " << pxtest::LayoutName(layout) << " move ("
                                        << m.sx << "," << m.sy << ") to (" << m.dx << "," << m.dy << ") " << m.w
                                        << "x" << m.h);
        // Buffer and model are made anew for each move, so a wrong result in one entry can't spill
        // into the next one's comparison.
        PixelBuffer buf(f, 12, 6, layout);
        Image model = Filled(rng, f, 12, 6);
        buf.Load(model);
        px::MoveRectOverlapped(buf.d(), m.dx, m.dy, m.sx, m.sy, m.w, m.h);
        pxmodel::Move(model, m.dx, m.dy, m.sx, m.sy, m.w, m.h);
        // The whole surface is compared, not just the moved rectangle, so a stray write beside the
        // destination fails too.
        EXPECT_TRUE(buf.Matches(model));
        EXPECT_TRUE(buf.PaddingIntact());
      }
}

// Rows long enough for the vector moves: the kept block of a scroll step
// moved by fewer bytes than one vector, by more, and by whole steps of 64
// bytes, each way, with rests after the 64-byte steps of every length, up to
// the buffer's last byte.
TEST(PixelMoves, LongRowsMoveLikeACopyThroughATemporary) {
  // The fixed seed gives the same generator sequence on every run, which lets a failing trace be
  // run again.
  std::mt19937 rng(9);
  // The height is one row more than the moved block of height - 1 = 4 rows, which leaves room for
  // a step of one row up or down. With no vertical step the fifth row must stay as it was.
  const int width = 120, height = 5;
  for (Format f : kFormats)
    for (pxtest::Layout layout : pxtest::kAllLayouts)
      for (int shift : {1, 3, 4, 5, 16, 17, 33})
        for (int w : {16, 21, 64 - shift, 99 - shift, width - shift})
          for (int vertical : {-1, 0, 1}) {
            // Left and up, then right and down: (sx, sy) to (dx, dy).
            const int sy = vertical < 0 ? 1 : 0, dy = vertical > 0 ? 1 : 0;
            // Shifts and widths count pixels, so one entry covers several byte distances: shift 4
            // is 4 bytes at 8 bits and 16 at 32 bits. The width 120 - shift makes the block reach
            // the last column: with shift 33 it is 87 wide, and 33 + 87 = 120 is the source's
            // right edge when moving left and the destination's when moving right.
            for (bool right : {false, true}) {
              const int sx = right ? 0 : shift, dx = right ? shift : 0;
              SCOPED_TRACE(testing::Message() << pxmodel::NameOf(f) << "-bit " << pxtest::LayoutName(layout)
                                              << " move (" << sx << "," << sy << ") to (" << dx << "," << dy << ") "
                                              << w << "x" << height - 1);
              PixelBuffer buf(f, width, height, layout);
              Image model = Filled(rng, f, width, height);
              buf.Load(model);
              px::MoveRectOverlapped(buf.d(), dx, dy, sx, sy, w, height - 1);
              pxmodel::Move(model, dx, dy, sx, sy, w, height - 1);
              // ASSERT leaves the test at the first mismatch. There are 7 * 5 * 3 * 2 = 210 moves
              // per format and layout, and one broken move would otherwise flood the log.
              ASSERT_TRUE(buf.Matches(model));
              ASSERT_TRUE(buf.PaddingIntact());
            }
          }
}

TEST(PixelMoves, SwapRowsExchangesTopAndBottomAndKeepsTheMiddleRow) {
  std::mt19937 rng(8);
  // The routine has to give the same result at each vector level the helper lists, so the level is
  // the outermost loop and is part of the trace.
  for (int level : velmtest::VectorLevels())
  for (Format f : kFormats)
    for (pxtest::Layout layout : {pxtest::kTopDown, pxtest::kBottomUp, pxtest::kTightGuard})
      for (int h : {2, 3, 4, 5})
        // Rows shorter than one exchange block, between blocks, and several
        // blocks with a rest.
        for (int w : {1, 5, 47, 90}) {
          // The level is global state that outlives this iteration, so it must be set before the
          // call under test and reset after the loops.
          velm::SetWideVectorsForTest(level);
          SCOPED_TRACE(testing::Message() << pxmodel::NameOf(f) << "-bit " << pxtest::LayoutName(layout) << " " << w
                                          << "x" << h << ", " << velmtest::VectorLevelName(level));
          // The rectangle starts at column 3 and row 1, so three columns on its left and one row
          // above it belong to the surface but not to the swap, and must keep their random values.
          const int width = w + 3, height = h + 1;
          PixelBuffer buf(f, width, height, layout);
          Image model = Filled(rng, f, width, height);
          buf.Load(model);
          const int x = 3, y = 1;  // the rectangle ends at the buffer's last byte
          // The last argument is the row's length in bytes, not pixels: w = 5 at 32 bits passes
          // 20.
          px::SwapRowsVertical(buf.d(), x, y, buf.d()->rowStep, w, h, w * buf.d()->bytesPerPixel);
          // Swaps h / 2 pairs from the outside in. For h = 5 these are rows 0 and 4, then 1 and 3,
          // and row 2 stays; for h = 2 there is one pair.
          for (int i = 0; i < h / 2; ++i)
            for (int c = 0; c < w; ++c) std::swap(model.At(x + c, y + i), model.At(x + c, y + h - 1 - i));
          EXPECT_TRUE(buf.Matches(model));
          EXPECT_TRUE(buf.PaddingIntact());
        }
  // Reached even after a mismatch because the loops use EXPECT. An ASSERT in there would return
  // early and leave the forced level on for later tests.
  velm::SetWideVectorsForTest(-1);
}

TEST(PixelMoves, TransparencyTestsLookAtEveryPixelOfItsWidth) {
  // Each case: a surface of the transparent value with at most one pixel
  // changed to `other`.
  struct {
    Format f;
    uint32_t transparent;
    uint32_t other;  // stored at (3, 1) unless it equals `transparent`
    // Expected answers of IsAllTransparent and HasNoTransparentPixel. `none` is false throughout
    // the table, since at least 26 of the 27 pixels hold the transparent value; the loop after the
    // table covers the opposite answer.
    bool all, none;
  } cases[] = {
      {pxmodel::F8, 0, 0, true, false},
      {pxmodel::F8, 0, 1, false, false},
      {pxmodel::F8, 7, 7, true, false},
      {pxmodel::F8, 7, 0, false, false},
      {pxmodel::F15, 0, 0x8000, false, false},  // bit 15 counts as a difference
      {pxmodel::F16, 0x1234, 0x1235, false, false},
      {pxmodel::F24, 0, 0x010000, false, false},
      {pxmodel::F24, 0x00FF00, 0x00FF00, true, false},
      {pxmodel::F24, 0x00FF00, 0x00FF01, false, false},
      {pxmodel::F32, 0x00112233, 0x01112233, false, false},  // only the fourth byte differs
      {pxmodel::F32, 0, 0xFF000000, false, false},
      {pxmodel::F32, 0x80000000, 0x80000000, true, false},
  };
  for (const auto& c : cases)
    for (pxtest::Layout layout : {pxtest::kTopDown, pxtest::kBottomUp, pxtest::kTightGuard}) {
      SCOPED_TRACE(testing::Message() << pxmodel::NameOf(c.f) << "-bit transparent 0x" << std::hex << c.transparent
                                      << " other 0x" << c.other << " " << pxtest::LayoutName(layout));
      PixelBuffer buf(c.f, 9, 3, layout);
      Image img(c.f, 9, 3);
      for (uint32_t& v : img.pixels) v = c.transparent;
      // Where `other` equals `transparent` this changes nothing and the surface stays uniform,
      // which is why those entries expect `all`.
      img.At(3, 1) = c.other;
      // Must be set before Load: the descriptor's own key isn't written here, so the test relies
      // on Load to carry it over.
      img.transparentValue = c.transparent;
      buf.Load(img);
      EXPECT_EQ(px::IsAllTransparent(buf.d()), c.all ? 1 : 0);
      EXPECT_EQ(px::HasNoTransparentPixel(buf.d()), c.none ? 1 : 0);
    }
  // No pixel transparent at all, and a single transparent one among others.
  for (Format f : kFormats) {
    PixelBuffer buf(f, 9, 3, pxtest::kTopDown);
    Image img(f, 9, 3);
    // 0x05 fits every format and differs from the key 0, so not one pixel is transparent.
    for (uint32_t& v : img.pixels) v = 0x05;
    img.transparentValue = 0;
    buf.Load(img);
    EXPECT_EQ(px::HasNoTransparentPixel(buf.d()), 1) << pxmodel::NameOf(f);
    EXPECT_EQ(px::IsAllTransparent(buf.d()), 0) << pxmodel::NameOf(f);
    // (8, 2) is the last pixel of the last row, so a scan that stops one pixel or one row early
    // still answers 1 and fails.
    buf.Set(8, 2, 0);
    EXPECT_EQ(px::HasNoTransparentPixel(buf.d()), 0) << pxmodel::NameOf(f);
  }
}

TEST(PixelMoves, TransparencyTestsAgreeWithTheModelOnRandomImages) {
  std::mt19937 rng(9);
  for (Format f : kFormats)
    for (int round = 0; round < 40; ++round) {
      // Odd rounds use key 0 and even rounds a random key. The layout below alternates on the same
      // parity, so bottom-up surfaces get key 0 and tight ones the random key.
      const uint32_t key = round % 2 ? 0 : pxtest::RandomValue(rng, f);
      Image img(f, 11, 4);
      img.transparentValue = key;
      // About one pixel in 50 gets a random value and the rest the key. With 44 pixels, many
      // rounds come out fully transparent and others with only a few opaque pixels, which puts the
      // bounds in varied places.
      for (uint32_t& v : img.pixels) v = (rng() % 50) ? key : pxtest::RandomValue(rng, f);
      // Every third round overwrites the image with the reverse mix. The `| 1` keeps the random
      // values from being 0, so in rounds with key 0, such as 3 and 9, only the pixels set to the
      // key on purpose are transparent.
      if (round % 3 == 0)
        for (uint32_t& v : img.pixels) v = (rng() % 50) ? pxtest::RandomValue(rng, f) | 1 : key;
      PixelBuffer buf(f, 11, 4, round % 2 ? pxtest::kBottomUp : pxtest::kTightGuard);
      buf.Load(img);
      EXPECT_EQ(px::IsAllTransparent(buf.d()) != 0, pxmodel::AllTransparent(img)) << pxmodel::NameOf(f) << " " << round;
      EXPECT_EQ(px::HasNoTransparentPixel(buf.d()) != 0, pxmodel::NoTransparent(img)) << pxmodel::NameOf(f) << " " << round;
      pxmodel::Rect expected{};
      // -9 can't be a bound of an 11x4 image, so finding it afterwards shows that the rectangle
      // wasn't written.
      px::PixelRect got{-9, -9, -9, -9};
      const bool has = pxmodel::OpaqueBounds(img, &expected);
      ASSERT_EQ(px::FindOpaqueBounds(buf.d(), &got), has ? 1 : 0) << pxmodel::NameOf(f) << " " << round;
      if (has) {
        EXPECT_EQ(got.left, expected.x);
        EXPECT_EQ(got.top, expected.y);
        // The model's Rect carries edges here: its w and h hold the right and bottom edge, not a
        // size.
        EXPECT_EQ(got.right, expected.w);
        EXPECT_EQ(got.bottom, expected.h);
      } else {
        EXPECT_EQ(got.left, -9) << "the rectangle is left alone";
      }
    }
}

TEST(PixelMoves, OpaqueBounds) {
  struct {
    int w, h;
    std::vector<std::pair<int, int>> opaque;
    int result;
    // Right and bottom are exclusive: the single pixel (2, 1) gives {2, 1, 3, 2}. Edges may come
    // from different pixels: with (3, 0) and (0, 2), left 0 and bottom 3 come from the second, top
    // 0 and right 4 from the first.
    px::PixelRect rect;
  } cases[] = {
      {4, 4, {{2, 1}}, 1, {2, 1, 3, 2}},
      {4, 4, {{0, 0}, {3, 3}}, 1, {0, 0, 4, 4}},
      {4, 4, {{3, 0}, {0, 2}}, 1, {0, 0, 4, 3}},
      {4, 4, {}, 0, {-1, -1, -1, -1}},  // nothing opaque: no bounds, rectangle untouched
      {0, 4, {}, 0, {-1, -1, -1, -1}},
      {4, 0, {}, 0, {-1, -1, -1, -1}},
  };
  for (Format f : kFormats)
    for (const auto& c : cases) {
      // Memory is made for at least one pixel each way, and the descriptor is then narrowed to the
      // case's size, so a zero width or height is tested on a real buffer.
      PixelBuffer buf(f, c.w > 0 ? c.w : 1, c.h > 0 ? c.h : 1, pxtest::kTopDown);
      buf.d()->width = c.w;
      buf.d()->height = c.h;
      buf.d()->transparentValue = 0;
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) buf.Set(x, y, 0);
      for (const auto& p : c.opaque) buf.Set(p.first, p.second, 0x21);
      px::PixelRect r{-1, -1, -1, -1};
      EXPECT_EQ(px::FindOpaqueBounds(buf.d(), &r), c.result) << pxmodel::NameOf(f) << " " << c.w << "x" << c.h;
      EXPECT_EQ(r.left, c.rect.left);
      EXPECT_EQ(r.top, c.rect.top);
      EXPECT_EQ(r.right, c.rect.right);
      EXPECT_EQ(r.bottom, c.rect.bottom);
    }
}

TEST(PixelMoves, RemapIndexesReplacesEveryByteThroughTheTable) {
  uint8_t table[256];
  // The reversed table has no fixed point, as 255 - i never equals i for a whole number, so a byte
  // that was skipped always shows.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
  for (pxtest::Layout layout : {pxtest::kTopDown, pxtest::kBottomUp, pxtest::kTightGuard}) {
    PixelBuffer buf(pxmodel::F8, 7, 3, layout);
    Image img(pxmodel::F8, 7, 3);
    // The 21 pixels get the distinct values 0, 11, ... 220, so a byte written to the wrong place
    // shows as well.
    for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<uint32_t>(i * 11 % 256);
    buf.Load(img);
    px::RemapIndexes8(buf.d(), buf.d()->rowStep, 7, 3, nullptr);
    EXPECT_TRUE(buf.Matches(img)) << "a null table changes nothing";
    px::RemapIndexes8(buf.d(), buf.d()->rowStep, 7, 3, table);
    for (uint32_t& v : img.pixels) v = 255 - v;
    EXPECT_TRUE(buf.Matches(img)) << pxtest::LayoutName(layout);
    EXPECT_TRUE(buf.PaddingIntact());
  }
}

// One row of 1-byte pixels 0, 1, 2, ... stretched to `dw`.
std::vector<int> StretchOneRow(int sw, int dw) {
  PixelBuffer src(pxmodel::F8, sw, 1, pxtest::kTightGuard);
  PixelBuffer dst(pxmodel::F8, dw, 1, pxtest::kTightGuard);
  // Values wrap at 256 to fit a byte, so in rows longer than that a value no longer names one
  // source pixel.
  for (int x = 0; x < sw; ++x) src.Set(x, 0, static_cast<uint32_t>(x % 256));
  // The destination size comes before the source size, while this helper takes the source width
  // first.
  px::StretchPixels(dst.d(), 0, 0, src.d(), 0, 0, dw, 1, sw, 1);
  std::vector<int> out;
  for (int x = 0; x < dw; ++x) out.push_back(static_cast<int>(dst.Get(x, 0)));
  return out;
}

TEST(PixelMoves, RowStretchPicksSourcePixels) {
  struct {
    int sw, dw;
    // The expected picks aren't x * sw / dw rounded down. That would give 0, 1, 3 for 5 to 3 and
    // 0, 0, 0, 1, 1, 2, 2 for 3 to 7, so a simpler index formula fails here.
    std::vector<int> pixels;
  } cases[] = {
      {2, 4, {0, 0, 1, 1}},
      {4, 2, {0, 2}},
      {3, 7, {0, 0, 1, 1, 2, 2, 2}},  // 2, 2 and 2 copies, then one more of the last
      {1, 3, {0, 0, 0}},
      {3, 2, {0, 2}},                  // the short row ends with the open group's first pixel
      {5, 3, {0, 2, 4}},
      {4, 4, {0, 1, 2, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(StretchOneRow(c.sw, c.dw), c.pixels) << c.sw << " to " << c.dw;
}

TEST(PixelMoves, ShrinkingARowNeverReadsPastIt) {
  // 1000 to 999: the last source pixel closes a group and one destination
  // pixel is still missing; the row's last pixel fills it. The source row ends
  // right before an inaccessible page.
  const std::vector<int> row = StretchOneRow(1000, 999);
  ASSERT_EQ(row.size(), 999u);
  EXPECT_EQ(row[998], 999 % 256);
  // The model takes the destination length first and returns plain indexes, so it says 999 where
  // the 8-bit row above holds 999 % 256 = 231.
  EXPECT_EQ(pxmodel::StretchIndexes(999, 1000).back(), 999);
}

TEST(PixelMoves, OneSourceRowFillsEveryDestinationRow) {
  PixelBuffer src(pxmodel::F16, 2, 1, pxtest::kTopDown);
  // The destination is stored bottom-up and the source top-down, so a routine that steps both the
  // same way fills the wrong rows.
  PixelBuffer dst(pxmodel::F16, 4, 3, pxtest::kBottomUp);
  src.Set(0, 0, 0x1111);
  src.Set(1, 0, 0x2222);
  px::StretchPixels(dst.d(), 0, 0, src.d(), 0, 0, 4, 3, 2, 1);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(dst.Get(0, y), 0x1111u);
    EXPECT_EQ(dst.Get(1, y), 0x1111u);
    EXPECT_EQ(dst.Get(2, y), 0x2222u);
    EXPECT_EQ(dst.Get(3, y), 0x2222u);
  }
  EXPECT_TRUE(dst.PaddingIntact());
}

TEST(PixelMoves, StretchesMatchTheModel) {
  std::mt19937 rng(10);
  const int sizes[][4] = {{5, 3, 5, 3},  {10, 6, 3, 2}, {3, 2, 10, 7}, {7, 7, 3, 9},
                          {9, 4, 9, 11}, {1, 1, 6, 5},  {6, 5, 1, 1},  {13, 8, 4, 3}};
  for (Format f : kFormats)
    for (const auto& s : sizes)
      for (bool clipped : {false, true}) {
        const int sw = s[0], sh = s[1], dw = s[2], dh = s[3];
        SCOPED_TRACE(testing::Message() << pxmodel::NameOf(f) << "-bit " << sw << "x" << sh << " to " << dw << "x"
                                        << dh << (clipped ? " clipped" : ""));
        // The target sits at (2, 1), which leaves two columns on each side, one row above and two
        // below. They hold random pixels that must survive the stretch.
        const int W = dw + 4, H = dh + 3;
        PixelBuffer src(f, sw + 2, sh + 1, pxtest::kBottomUp);
        PixelBuffer dst(f, W, H, pxtest::kTopDown);
        Image srcImg = Filled(rng, f, sw + 2, sh + 1);
        Image dstImg = Filled(rng, f, W, H);
        src.Load(srcImg);
        dst.Load(dstImg);
        const int dx = 2, dy = 1;
        pxmodel::Rect clipEdges{0, 0, W, H};
        if (clipped) {
          // Cuts one column on the left, one row on top and, for dw > 2, one column on the right;
          // w and h again hold edges. For dw = 3 this leaves the single column from 3 to 4. For
          // the 1x1 target the clip is empty, 3 to 3 and 2 to 2, and nothing may be drawn.
          clipEdges = pxmodel::Rect{dx + 1, dy + 1, dx + dw - (dw > 2 ? 1 : 0), dy + dh};
          dst.d()->clipLeft = clipEdges.x;
          dst.d()->clipTop = clipEdges.y;
          dst.d()->clipRight = clipEdges.w;
          dst.d()->clipBottom = clipEdges.h;
          px::StretchPixelsClipped(dst.d(), dx, dy, src.d(), 1, 1, dw, dh, sw, sh);
        } else {
          px::StretchPixels(dst.d(), dx, dy, src.d(), 1, 1, dw, dh, sw, sh);
        }
        pxmodel::Stretch(dstImg, dx, dy, srcImg, 1, 1, dw, dh, sw, sh, clipped ? &clipEdges : nullptr);
        EXPECT_TRUE(dst.Matches(dstImg));
        EXPECT_TRUE(dst.PaddingIntact());
      }
}

TEST(PixelMoves, ClippedStretchRestretchesARowWhosePredecessorWasNotDrawn) {
  // One source row to three destination rows with the clip starting one row
  // below: the first row is not written, the second gets the stretched row.
  PixelBuffer src(pxmodel::F32, 2, 1, pxtest::kTopDown);
  PixelBuffer dst(pxmodel::F32, 4, 3, pxtest::kTopDown);
  src.Set(0, 0, 0xA);
  src.Set(1, 0, 0xB);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) dst.Set(x, y, 0xEE);
  // Row 0 now keeps its 0xEE filler. All three rows come from the same source row, so a stretcher
  // that fills row 1 by copying the row above would bring in 0xEE instead of 0xA and 0xB.
  dst.d()->clipTop = 1;
  px::StretchPixelsClipped(dst.d(), 0, 0, src.d(), 0, 0, 4, 3, 2, 1);
  const uint32_t expected[3][4] = {{0xEE, 0xEE, 0xEE, 0xEE}, {0xA, 0xA, 0xB, 0xB}, {0xA, 0xA, 0xB, 0xB}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.Get(x, y), expected[y][x]) << x << "," << y;
}

TEST(PixelMoves, StretchOfAnEmptySizeDoesNothing) {
  PixelBuffer src(pxmodel::F8, 2, 2, pxtest::kTopDown);
  PixelBuffer dst(pxmodel::F8, 2, 2, pxtest::kTopDown);
  Image before(pxmodel::F8, 2, 2);
  for (uint32_t& v : before.pixels) v = 3;
  dst.Load(before);
  // Each list is dw, dh, sw, sh with one of them zero. The first is spelled out as a vector
  // because the plain braces after it give the compiler no element type to deduce.
  for (const auto& s : {std::vector<int>{0, 2, 2, 2}, {2, 0, 2, 2}, {2, 2, 0, 2}, {2, 2, 2, 0}}) {
    px::StretchPixels(dst.d(), 0, 0, src.d(), 0, 0, s[0], s[1], s[2], s[3]);
    px::StretchPixelsClipped(dst.d(), 0, 0, src.d(), 0, 0, s[0], s[1], s[2], s[3]);
  }
  EXPECT_TRUE(dst.Matches(before));
}

}  // namespace
