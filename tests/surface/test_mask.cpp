// Collision masks built by surfaces (the byte format, plain and platform
// masks, the transparency rule of every depth, alpha planes and the
// run-compressed form) and the pixel-exact overlap test.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "pixel/pixel_engine.h"
#include "support/guard.h"
#include "test_blit_surface.h"
#include "velm/mask.h"

using blittest::AllFormats;
using blittest::BlitTest;
using blittest::TestSurface;
using pxmodel::Format;

namespace {

using Masks = BlitTest;

// A mask buffer of exactly the size the surface asks for, ending against an
// inaccessible page in guard-page mode.
struct MaskBuffer {
  void* block = nullptr;
  // The block is filled with 0xA5 so that a byte the mask builder fails to write shows up, above
  // all in the zero words of the header and in the row padding.
  explicit MaskBuffer(int size) { EXPECT_TRUE(MemAlloc(static_cast<size_t>(size), &block)); std::memset(block, 0xA5, size); }
  ~MaskBuffer() { MemFree(&block); }
  const uint8_t* bytes() const { return static_cast<const uint8_t*>(block); }
  uint32_t Word(int offset) const {
    uint32_t v;
    std::memcpy(&v, bytes() + offset, 4);
    return v;
  }
  // Rows start after the 44-byte header, and the lowest bit of a byte is its leftmost pixel. With
  // 4 bytes per row, pixel (17, 1) is bit 1 of byte 44 + 4 + 2 = 50.
  bool Bit(int rowBytes, int x, int y) const { return (bytes()[44 + y * rowBytes + (x >> 3)] >> (x & 7)) & 1; }
};

// The set bits of a mask as (x, y) pairs.
std::set<std::pair<int, int>> SetBits(const MaskBuffer& m, int width, int height, int rowBytes) {
  // Columns are scanned to the end of the row's bytes and not just to the width, so a padding bit
  // that is wrongly set turns up as an extra pair and breaks the comparison.
  std::set<std::pair<int, int>> bits;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < rowBytes * 8; ++x)
      if (m.Bit(rowBytes, x, y)) bits.insert({x, y});
  return bits;
}

TEST_F(Masks, SeventeenPixelsTakeFourBytesPerRowWithClearPadding) {
  // Has to be on before the mask buffer is allocated, since the guard page is placed at
  // allocation.
  velm::SetGuardPageMode(true);
  TestSurface* s = Make(pxmodel::F16, 17, 3);
  s->Fill(0x7777);  // every pixel opaque (transparent value 0)
  // A null buffer asks only for the size: the header and three rows of four bytes, 56 in all.
  EXPECT_EQ(s->BuildCollisionMask(nullptr, 0), 44 + 3 * 4);
  EXPECT_EQ(s->locks, 0) << "the size needs no lock";
  MaskBuffer m(44 + 3 * 4);
  // Confirms that the page right behind the last mask byte is guarded, so an overrun in the build
  // below would fault and not go unnoticed.
  ASSERT_TRUE(velmtest::IsInaccessible(m.bytes() + 44 + 12));
  ASSERT_EQ(s->BuildCollisionMask(m.block, 0), 44 + 3 * 4);
  // The first word equals the offset at which the rows start; width, height and bytes per row
  // follow.
  EXPECT_EQ(m.Word(0), 44u);
  EXPECT_EQ(m.Word(4), 17u);
  EXPECT_EQ(m.Word(8), 3u);
  EXPECT_EQ(m.Word(12), 4u);
  for (int offset = 16; offset < 44; offset += 4) EXPECT_EQ(m.Word(offset), 0u) << offset;
  for (int y = 0; y < 3; ++y) {
    // Seventeen pixels fill two bytes and one bit of the third; the fourth exists only to complete
    // the 16-bit word.
    const uint8_t* row = m.bytes() + 44 + 4 * y;
    EXPECT_EQ(row[0], 0xFF);
    EXPECT_EQ(row[1], 0xFF);
    EXPECT_EQ(row[2], 0x01) << "column 16 only; columns 17 to 23 clear";
    EXPECT_EQ(row[3], 0x00);
  }
}

TEST_F(Masks, RowBytesAreWholeSixteenBitWords) {
  const struct {
    // Widths round up to the next multiple of 16: 17 pixels take two words, or 4 bytes, and 33
    // take three, or 6. A width of 0 leaves just the header.
    int width, rowBytes;
  } cases[] = {{0, 0}, {1, 2}, {16, 2}, {17, 4}, {32, 4}, {33, 6}};
  for (const auto& c : cases) {
    EXPECT_EQ(velm::CollisionMaskRowBytes(c.width), c.rowBytes) << c.width;
    TestSurface* s = Make(pxmodel::F8, c.width, 5);
    EXPECT_EQ(s->BuildCollisionMask(nullptr, 0), 44 + 5 * c.rowBytes) << c.width;
  }
}

TEST_F(Masks, PlatformMasksKeepTheTopSixOpaquePixelsOfEachColumn) {
  TestSurface* s = Make(pxmodel::F8, 3, 10);
  // Column 0 transparent, column 1 solid, column 2 opaque in seven rows with
  // gaps: only the first six of them count.
  const int column2[] = {0, 2, 3, 5, 6, 8, 9};
  for (int y = 0; y < 10; ++y) s->Set(1, y, 1);
  for (int y : column2) s->Set(2, y, 1);
  MaskBuffer platform(44 + 10 * 2), plain(44 + 10 * 2);
  // The platform form has the same size and layout as the plain one; only the set bits differ.
  ASSERT_EQ(s->BuildCollisionMask(platform.block, kPlatformMask), 44 + 20);
  ASSERT_EQ(s->BuildCollisionMask(plain.block, 0), 44 + 20);
  std::set<std::pair<int, int>> expectPlatform, expectPlain;
  for (int y = 0; y < 10; ++y) {
    expectPlain.insert({1, y});
    // The solid column keeps rows 0 to 5. Column 2 keeps rows 0, 2, 3, 5, 6 and 8 and loses row 9,
    // so the limit counts opaque pixels and not rows.
    if (y < 6) expectPlatform.insert({1, y});
  }
  for (int i = 0; i < 7; ++i) {
    expectPlain.insert({2, column2[i]});
    if (i < 6) expectPlatform.insert({2, column2[i]});
  }
  EXPECT_EQ(SetBits(platform, 3, 10, 2), expectPlatform);
  EXPECT_EQ(SetBits(plain, 3, 10, 2), expectPlain);
}

TEST_F(Masks, EachDepthComparesItsWholePixelWithTheTransparentValue) {
  struct {
    Format format;
    uint32_t key, close;  // `close` differs from the key in a way that counts
  } cases[] = {
      {pxmodel::F8, 7, 6},
      {pxmodel::F15, 0x1234, 0x9234},  // bit 15 is part of the 16-bit value
      {pxmodel::F16, 0x1234, 0x1235},
      {pxmodel::F24, 0x123456, 0x123457},
      {pxmodel::F32, 0x00123456, 0x01123456},  // the fourth byte counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(pxmodel::NameOf(c.format));
    // Built bottom-up, so the mask has to follow the surface's row step; reading memory in plain
    // order would swap the two rows.
    TestSurface* s = Make(c.format, 5, 2, true);
    s->Fill(c.key);
    s->transparentValue = c.key;
    // Two opposite corners differ from the key, so a flip in either direction would also move the
    // expected bits.
    s->Set(4, 0, c.close);
    s->Set(0, 1, c.close);
    MaskBuffer m(44 + 2 * 2);
    ASSERT_EQ(s->BuildCollisionMask(m.block, 0), 48);
    EXPECT_EQ(SetBits(m, 5, 2, 2), (std::set<std::pair<int, int>>{{4, 0}, {0, 1}}));
  }
}

TEST_F(Masks, AnAlphaPlaneDecidesWhenThereIsOne) {
  TestSurface* s = Make(pxmodel::F32, 4, 2);
  // Without the plane all eight pixels would count as opaque, so the two set bits can only come
  // from the alpha bytes.
  s->Fill(0x00FFFFFF);  // opaque by value everywhere
  s->CreateAlphaPlane();
  // The smallest alpha above zero is enough to make a pixel solid.
  s->Alpha(1, 0) = 1;
  s->Alpha(3, 1) = 255;
  MaskBuffer m(44 + 2 * 2);
  ASSERT_EQ(s->BuildCollisionMask(m.block, 0), 48);
  EXPECT_EQ(SetBits(m, 4, 2, 2), (std::set<std::pair<int, int>>{{1, 0}, {3, 1}}));
}

// A run-compressed 10 x 3 image: row 0 transparent 2, opaque 3, transparent
// 5; row 1 opaque 10; row 2 transparent 10.
std::vector<uint8_t> RunBlock() {
  std::vector<uint8_t> b(49, 0);
  auto put32 = [&](int offset, uint32_t v) { std::memcpy(b.data() + offset, &v, 4); };
  put32(0, 49);
  // Both offsets count from byte 4, just behind the total size. Row 1 has its pairs at 4 + 28 = 32
  // and its pixels at 4 + 35 = 39; row 2 has no pixels, and its offset 45 gives 49, the end of the
  // block.
  const uint32_t counts[3] = {24, 28, 30}, pixels[3] = {32, 35, 45};
  for (int r = 0; r < 3; ++r) {
    put32(4 + 8 * r, counts[r]);
    put32(8 + 8 * r, pixels[r]);
  }
  // Pairs of a transparent and an opaque run length. Row 0 uses two of them, (2, 3) and (5, 0);
  // the other rows use one each.
  const uint8_t pairs[] = {2, 3, 5, 0, 0, 10, 10, 0};
  std::memcpy(b.data() + 4 + 24, pairs, sizeof(pairs));
  for (int i = 0; i < 13; ++i) b[4 + 32 + i] = static_cast<uint8_t>(i + 1);
  return b;
}

TEST_F(Masks, RunCompressedPixelsAreOpaqueInsideCopyRuns) {
  std::vector<uint8_t> block = RunBlock();
  TestSurface* s = Make(pxmodel::F8, 10, 3);
  s->compressed = true;
  s->opRow = &velm::pixel::BlitOnlyOpTable[PXD_8];
  // Only bits is redirected. The destructor frees bitsBlock, the surface's own allocation, so the
  // vector keeps its memory and must outlive the build.
  s->bits = block.data();
  MaskBuffer m(44 + 3 * 2);
  ASSERT_EQ(s->BuildCollisionMask(m.block, 0), 50);
  std::set<std::pair<int, int>> expected = {{2, 0}, {3, 0}, {4, 0}};
  for (int x = 0; x < 10; ++x) expected.insert({x, 1});
  EXPECT_EQ(SetBits(m, 10, 3, 2), expected);
}

TEST_F(Masks, ADamagedRunBlockFailsWithoutReadingPastIt) {
  struct {
    const char* what;
    int offset;
    uint32_t value;
  } damage[] = {
      {"total size cuts a row's pairs", 0, 30},
      {"total size smaller than the row table", 0, 10},
      {"counts offset far past the block", 4 + 8, 0xFFFFFFF0u},
  };
  for (const auto& d : damage) {
    SCOPED_TRACE(d.what);
    std::vector<uint8_t> block = RunBlock();
    std::memcpy(block.data() + d.offset, &d.value, 4);
    TestSurface* s = Make(pxmodel::F8, 10, 3);
    s->compressed = true;
    s->opRow = &velm::pixel::BlitOnlyOpTable[PXD_8];
    s->bits = block.data();
    MaskBuffer m(50);
    EXPECT_EQ(s->BuildCollisionMask(m.block, 0), 0);
    // The early way out on damaged data must undo its lock just as a finished build does.
    EXPECT_TRUE(s->LocksBalanced());
  }
}

TEST_F(Masks, AMaskNeedsTheLock) {
  TestSurface* s = Make(pxmodel::F8, 4, 4);
  s->failLock = true;
  MaskBuffer m(44 + 8);
  EXPECT_EQ(s->BuildCollisionMask(m.block, 0), 0);
  // The size follows from width and height alone: 44 + 4 rows of 2 bytes.
  EXPECT_EQ(s->BuildCollisionMask(nullptr, 0), 52) << "the size alone is still known";
}

// ---- Overlap test ----

TEST_F(Masks, CollisionsArePixelExact) {
  velm::SetGuardPageMode(true);
  auto tight = [this](int depth) {
    // Tight rows leave no slack behind the last pixel, so with guard pages a read past the surface
    // faults. The list takes ownership, as Make does.
    auto* s = new TestSurface(4, 4, depth, false, true);
    owned_.emplace_back(s);
    return s;
  };
  TestSurface* a = tight(16);
  TestSurface* b = tight(16);
  a->Set(1, 1, 0x4444);
  b->Set(2, 2, 0x5555);
  // (x, y) is the start in a and (ox, oy) the start in b, and both advance together. In the first
  // case one step reaches a's (1, 1) and b's (2, 2), a hit. With x = -1 and ox = 0 the same pair
  // meets after two steps, so cutting the negative part must move both starts equally.
  struct {
    const char* what;
    int ox, oy, x, y, w, h, result;
  } cases[] = {
      {"aligned opaque pixels", 1, 1, 0, 0, 4, 4, 1},
      {"opaque against transparent", 0, 0, 0, 0, 4, 4, 0},
      {"rectangle too small to reach them", 1, 1, 0, 0, 1, 1, 0},
      {"running past both surfaces", 2, 2, 1, 1, 10, 10, 1},
      {"negative start cut on both", 0, 0, -1, -1, 4, 4, 1},
      {"other rectangle wholly outside", 4, 4, 0, 0, 4, 4, 0},
      {"negative size", 1, 1, 0, 0, -4, 4, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(a->CollidesWith(b, c.ox, c.oy, c.x, c.y, c.w, c.h), c.result) << c.what;
  EXPECT_TRUE(a->LocksBalanced() && b->LocksBalanced());
}

// Surfaces that cannot be compared pixel by pixel are taken to overlap, even
// where every pixel is transparent.
TEST_F(Masks, CollisionTestsThatCannotCompareAnswerYes) {
  TestSurface* a = Make(pxmodel::F16, 4, 4);
  a->Fill(0);
  TestSurface* indexed = Make(pxmodel::F8, 4, 4);
  indexed->Fill(0);
  EXPECT_EQ(a->CollidesWith(indexed, 0, 0, 0, 0, 4, 4), 1) << "8-bit against 16-bit";
  EXPECT_EQ(a->CollidesWith(nullptr, 0, 0, 0, 0, 4, 4), 0);
  TestSurface* b = Make(pxmodel::F15, 4, 4);
  b->Fill(0);
  EXPECT_EQ(a->CollidesWith(b, 0, 0, 0, 0, 4, 4), 0) << "15 and 16 bits have the same pixel size";
  b->failLock = true;
  EXPECT_EQ(a->CollidesWith(b, 0, 0, 0, 0, 4, 4), 1) << "lock failed";
  // When the second lock fails, the first one has already been taken and must be undone before the
  // answer is given.
  EXPECT_TRUE(a->LocksBalanced());
  b->failLock = false;
  // The same with the other surface failing, so neither order of locking may leave a lock behind.
  a->failLock = true;
  EXPECT_EQ(a->CollidesWith(b, 0, 0, 0, 0, 4, 4), 1) << "lock failed";
  a->failLock = false;
  EXPECT_TRUE(a->LocksBalanced() && b->LocksBalanced());
}

TEST_F(Masks, CollisionTransparencyInEveryDepth) {
  struct {
    Format format;
    uint32_t key, other;
  } cases[] = {{pxmodel::F8, 5, 6},
               {pxmodel::F24, 0x00FF00, 0x00FF01},
               {pxmodel::F32, 0x00FF00, 0x01FF00}};  // the fourth byte counts
  for (const auto& c : cases) {
    SCOPED_TRACE(pxmodel::NameOf(c.format));
    TestSurface* a = Make(c.format, 3, 1);
    TestSurface* b = Make(c.format, 3, 1);
    a->Fill(c.key);
    b->Fill(c.key);
    a->transparentValue = b->transparentValue = c.key;
    EXPECT_EQ(a->CollidesWith(b, 0, 0, 0, 0, 3, 1), 0);
    a->Set(2, 0, c.other);
    // One opaque pixel against a transparent one is no collision; both surfaces must be opaque at
    // the same place, which the next change brings about.
    EXPECT_EQ(a->CollidesWith(b, 0, 0, 0, 0, 3, 1), 0);
    b->Set(2, 0, c.other);
    EXPECT_EQ(a->CollidesWith(b, 0, 0, 0, 0, 3, 1), 1);
  }
}

}  // namespace
