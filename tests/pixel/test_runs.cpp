// The run-compressed transparent form: the stored layout (read back by an
// independent decoder and pinned by literal count sequences), building from
// surfaces of every orientation, the check of blocks from outside, and the
// four blits, which must give exactly what the ordinary blits give from the
// uncompressed pixels, for wide sprites and any clip.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/seams.h"
#include "pixel/ink.h"
#include "pixel/pixel_engine.h"
#include "pixel/runs.h"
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

uint32_t Read32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
void Write32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// ---- An independent reader of the stored form ----

// Reads a block as the layout describes it into `out` (transparent pixels
// become `key`), checking every offset against `size`.
::testing::AssertionResult DecodeForm(const uint8_t* block, size_t size, Format f, int w, int h, uint32_t key,
                                      Image* out) {
  const size_t bpp = pxmodel::BytesOf(f);
  *out = Image(f, w, h);
  out->transparentValue = key;
  if (size < 4) return ::testing::AssertionFailure() << "no total size";
  const uint32_t total = Read32(block);
  if (total > size) return ::testing::AssertionFailure() << "total size " << total << " > " << size;
  const size_t table = 8 * static_cast<size_t>(h);
  size_t counts = 4 + table;
  if (Read32(block + 4) != table) return ::testing::AssertionFailure() << "first counts offset " << Read32(block + 4);
  size_t pixels = 4 + Read32(block + 8);
  const size_t pixelStart = pixels;
  for (int y = 0; y < h; ++y) {
    const uint8_t* entry = block + 4 + 8 * static_cast<size_t>(y);
    if (4 + Read32(entry) != counts || 4 + Read32(entry + 4) != pixels)
      return ::testing::AssertionFailure() << "row " << y << " entry {" << Read32(entry) << ", " << Read32(entry + 4)
                                           << "}, expected {" << counts - 4 << ", " << pixels - 4 << "}";
    int x = 0;
    while (x < w) {
      if (counts + 2 > pixelStart) return ::testing::AssertionFailure() << "row " << y << " pairs reach the pixels";
      const int skip = block[counts], copy = block[counts + 1];
      counts += 2;
      if (x + skip + copy > w) return ::testing::AssertionFailure() << "row " << y << " pairs pass the width";
      for (int i = 0; i < skip; ++i) out->At(x++, y) = key;
      for (int i = 0; i < copy; ++i, pixels += bpp) {
        if (pixels + bpp > total) return ::testing::AssertionFailure() << "row " << y << " pixels pass the total";
        uint32_t v = 0;
        std::memcpy(&v, block + pixels, bpp);
        out->At(x++, y) = v;
      }
    }
  }
  if (counts != pixelStart) return ::testing::AssertionFailure() << "counts end at " << counts << ", pixels start at " << pixelStart;
  if (pixels != total) return ::testing::AssertionFailure() << "pixels end at " << pixels << ", total " << total;
  return ::testing::AssertionSuccess();
}

// A run-compressed image: the form of a surface's pixels, built through the
// surface's op row into a block of exactly its total size that ends against an
// inaccessible page, and a source descriptor over it as an attached image has.
struct RunImage {
  uint32_t header[3] = {};
  std::unique_ptr<pxtest::Block> block;
  PixelDescriptor d{};

  explicit RunImage(const PixelDescriptor* surface) {
    EXPECT_NE(velm::pixel::MeasureRunCompressed(surface, header), 0u);
    block.reset(new pxtest::Block(header[0], true));
    std::memcpy(block->data(), header, 12);
    EXPECT_EQ(velm::pixel::BuildRunCompressed(surface, block->data()), 1);
    d = *surface;
    d.bitsBlock = d.bits = block->data();
    d.pitch = d.rowStep = 0;
    d.alphaBlock = d.alphaBits = nullptr;
    d.opRow = &BlitOnlyOpTable[surface->depthRow];
  }
  const uint8_t* data() const { return block->data(); }
  size_t size() const { return block->size(); }
};

// ---- Sprites ----

// An opaque value of the format: never the key; at 32 bits sometimes the key
// with another fourth byte, at 15 bits the key with bit 15 flipped.
uint32_t OpaqueValue(std::mt19937& rng, Format f, uint32_t key) {
  const unsigned pick = rng() % 8;
  uint32_t v = pxtest::RandomValue(rng, f);
  if (pick == 0 && f == pxmodel::F32) v = key ^ 0x01000000u;
  if (pick == 0 && f == pxmodel::F15) v = key ^ 0x8000u;
  if (v == key) v ^= 1;
  return v;
}

// A sprite of alternating transparent and opaque runs (the first possibly
// empty), mixing short runs with runs around 255 and longer.
Image RandomSprite(std::mt19937& rng, Format f, int w, int h, uint32_t key) {
  static const int kLong[] = {254, 255, 256, 257, 300, 509, 510, 511, 600};
  Image img(f, w, h);
  img.transparentValue = key;
  for (int y = 0; y < h; ++y) {
    bool transparent = rng() % 2 == 0;
    for (int x = 0; x < w;) {
      const unsigned pick = rng() % 10;
      int n = pick < 2 ? kLong[rng() % 9] : pick < 5 ? 1 + static_cast<int>(rng() % 3) : 1 + static_cast<int>(rng() % 40);
      if (n > w - x) n = w - x;
      for (int i = 0; i < n; ++i, ++x) img.At(x, y) = transparent ? key : OpaqueValue(rng, f, key);
      transparent = !transparent;
    }
  }
  return img;
}

// ---- Literal encodings ----

// A row described as runs: "T10 O5" is 10 transparent then 5 opaque pixels.
std::vector<bool> ParseRow(const std::string& text) {
  std::vector<bool> transparent;
  std::istringstream in(text);
  std::string token;
  while (in >> token)
    transparent.insert(transparent.end(), std::stoi(token.substr(1)), token[0] == 'T');
  return transparent;
}

TEST(RunForm, RowsAreStoredAsSkipCopyPairsWithLongRunsSplit) {
  struct {
    const char* row;
    std::vector<uint8_t> counts;
  } cases[] = {
      {"T10", {10, 0}},
      {"O600", {0, 255, 0, 255, 0, 90}},
      {"T300 O10", {255, 0, 45, 10}},
      {"T7 O300", {7, 255, 0, 45}},
      {"O255", {0, 255}},
      {"T255 O1", {255, 1}},
      {"T256", {255, 0, 1, 0}},
      {"O256", {0, 255, 0, 1}},
      {"T510", {255, 0, 255, 0}},
      {"O511", {0, 255, 0, 255, 0, 1}},
      {"O1 T1 O1", {0, 1, 1, 1}},
      {"T3 O2 T4", {3, 2, 4, 0}},
  };
  for (Format f : kFormats)
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << pxmodel::NameOf(f) << "-bit row " << c.row);
      const std::vector<bool> row = ParseRow(c.row);
      const int w = static_cast<int>(row.size());
      PixelBuffer src(f, w, 1, pxtest::kTopDown);
      const uint32_t key = f == pxmodel::F8 ? 0x11 : 0x1111;
      int opaque = 0;
      for (int x = 0; x < w; ++x) {
        src.Set(x, 0, row[x] ? key : 0x20 + (x & 0x3F));
        opaque += row[x] ? 0 : 1;
      }
      src.d()->transparentValue = key;
      RunImage form(src.d());
      const uint32_t countBytes = static_cast<uint32_t>(c.counts.size());
      EXPECT_EQ(form.header[0], 4 + 8 + countBytes + opaque * pxmodel::BytesOf(f));
      EXPECT_EQ(form.header[1], 8u);
      EXPECT_EQ(form.header[2], 8 + countBytes);
      EXPECT_EQ(std::vector<uint8_t>(form.data() + 12, form.data() + 12 + countBytes), c.counts);
      Image decoded;
      ASSERT_TRUE(DecodeForm(form.data(), form.size(), f, w, 1, key, &decoded));
      for (int x = 0; x < w; ++x) EXPECT_EQ(decoded.At(x, 0), src.Get(x, 0)) << "pixel " << x;
    }
}

// Transparency is equality over the pixel's whole stored width, no more.
TEST(RunForm, TransparencyComparesThePixelsWholeWidth) {
  struct {
    Format f;
    uint32_t key;
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> counts;
  } cases[] = {
      // The fourth byte counts at 32 bits.
      {pxmodel::F32, 0x00123456, {0x00123456, 0x01123456, 0x00123456}, {1, 1, 1, 0}},
      {pxmodel::F32, 0xFF000000, {0x00000000, 0xFF000000}, {0, 1, 1, 0}},
      // Three bytes at 24 bits: the next pixel's first byte is not compared.
      {pxmodel::F24, 0x00123456, {0x123456, 0x0000AB, 0x123456}, {1, 1, 1, 0}},
      // The whole word at 15 bits, the colourless top bit included.
      {pxmodel::F15, 0x1234, {0x1234, 0x9234}, {1, 1}},
      {pxmodel::F16, 0xF800, {0xF800, 0xF801}, {1, 1}},
      {pxmodel::F8, 0x00, {0x00, 0x00, 0xFF}, {2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << pxmodel::NameOf(c.f) << "-bit key 0x" << std::hex << c.key);
    const int w = static_cast<int>(c.pixels.size());
    PixelBuffer src(c.f, w, 1, pxtest::kTightGuard);
    for (int x = 0; x < w; ++x) src.Set(x, 0, c.pixels[x]);
    src.d()->transparentValue = c.key;
    RunImage form(src.d());
    EXPECT_EQ(std::vector<uint8_t>(form.data() + 12, form.data() + 12 + c.counts.size()), c.counts);
    EXPECT_EQ(form.header[2], 8 + c.counts.size());
  }
}

TEST(RunForm, FullyOpaqueImageTakesTwoCountBytesPerRow) {
  constexpr int w = 17, h = 5;
  for (Format f : kFormats) {
    PixelBuffer src(f, w, h, pxtest::kTopDown);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) src.Set(x, y, 1 + x + y);
    src.d()->transparentValue = 0;
    uint32_t header[3];
    velm::pixel::MeasureRunCompressed(src.d(), header);
    EXPECT_EQ(header[0], 4u + 8 * h + 2 * h + w * h * pxmodel::BytesOf(f)) << pxmodel::NameOf(f);
  }
}

// Building reads row y at bits + y x rowStep: padded top-down rows are not
// shifted and bottom-up surfaces keep their visual order; the measured header
// is what building uses, and nothing past the total size is written.
TEST(RunForm, BuildingKeepsEveryRowOfEveryOrientation) {
  std::mt19937 rng(11);
  for (Format f : kFormats)
    for (Layout layout : kLayouts) {
      SCOPED_TRACE(testing::Message() << pxmodel::NameOf(f) << "-bit, " << pxtest::LayoutName(layout));
      const int w = 300 + static_cast<int>(rng() % 400), h = 2 + static_cast<int>(rng() % 6);
      const uint32_t key = pxtest::RandomValue(rng, f);
      const Image sprite = RandomSprite(rng, f, w, h, key);
      PixelBuffer src(f, w, h, layout);
      src.Load(sprite);
      RunImage form(src.d());  // a write past the total faults at the guard page
      Image decoded;
      ASSERT_TRUE(DecodeForm(form.data(), form.size(), f, w, h, key, &decoded));
      EXPECT_TRUE(src.Matches(decoded));
      EXPECT_TRUE(src.PaddingIntact());
      EXPECT_EQ(velm::pixel::ValidateRunCompressed(form.data(), form.size(), w, h, pxmodel::DepthOf(f)), 0);
    }
}

// The measure and build columns of the full rows: 15-bit and 16-bit share
// theirs; a surface over a run-compressed block has none, so it cannot be
// measured again.
TEST(RunForm, OnlyFullRowsMeasureAndBuild) {
  EXPECT_EQ(PixelOpTable[PXD_15].rleSize, PixelOpTable[PXD_16].rleSize);
  EXPECT_EQ(PixelOpTable[PXD_15].rleBuild, PixelOpTable[PXD_16].rleBuild);
  PixelBuffer src(pxmodel::F32, 4, 2, pxtest::kTopDown);
  RunImage form(src.d());
  uint32_t header[3] = {1, 2, 3};
  EXPECT_EQ(velm::pixel::MeasureRunCompressed(&form.d, header), 0u);
  EXPECT_EQ(header[0], 0u);
  EXPECT_EQ(velm::pixel::BuildRunCompressed(&form.d, form.block->data()), 0);
}

// Pixels whose form would pass 4 GB cannot be stored: the total size word
// would wrap and a block allocated from it would be overrun by building.
TEST(RunForm, FormTooLargeForItsSizeWordMeasuresZero) {
  // One opaque row of 65536 32-bit pixels, read again for every row (row step
  // 0). A row takes 8 table bytes, 516 count bytes (0, then 257 times 255, 0,
  // then 1) and 262144 pixel bytes.
  std::vector<uint32_t> row(65536, 0x00FFFFFF);
  const uint8_t* pixels = reinterpret_cast<const uint8_t*>(row.data());
  constexpr uint64_t kRowBytes = 8 + 516 + 262144;
  uint32_t header[3] = {1, 1, 1};
  PixelOpTable[PXD_32].rleSize(header, pixels, 65536, 16351, 0, 0);
  EXPECT_EQ(header[0], 4 + 16351 * kRowBytes);
  EXPECT_EQ(header[1], 8u * 16351);
  EXPECT_EQ(header[2], (8u + 516u) * 16351);
  PixelOpTable[PXD_32].rleSize(header, pixels, 65536, 16352, 0, 0);
  EXPECT_EQ(header[0], 0u);
  EXPECT_EQ(header[1], 0u);
  EXPECT_EQ(header[2], 0u);
}

// ---- Checking blocks from outside ----

// A hand-made 8-bit block of three rows of width 6: {T2 O4}, {O6}, {T6}.
// Block offsets: row table 4-27, counts 28-33, pixels 34-43 (4 of row 0,
// 6 of row 1); entries {24, 30}, {26, 34}, {28, 40}.
std::vector<uint8_t> HandBlock() {
  std::vector<uint8_t> b(28, 0);
  const uint32_t entries[3][2] = {{24, 30}, {26, 34}, {28, 40}};
  for (int y = 0; y < 3; ++y) {
    Write32(&b[4 + 8 * y], entries[y][0]);
    Write32(&b[8 + 8 * y], entries[y][1]);
  }
  for (uint8_t c : {2, 4, 0, 6, 6, 0}) b.push_back(c);
  for (int i = 0; i < 10; ++i) b.push_back(static_cast<uint8_t>(0x60 + i));
  Write32(&b[0], static_cast<uint32_t>(b.size()));
  return b;
}

TEST(RunForm, CorruptBlocksAreRefused) {
  {
    std::vector<uint8_t> good = HandBlock();
    ASSERT_EQ(good.size(), 44u);
    ASSERT_EQ(velm::pixel::ValidateRunCompressed(good.data(), good.size(), 6, 3, 8), 0);
    // Bytes after the total size are not part of the block.
    good.resize(60, 0xEE);
    ASSERT_EQ(velm::pixel::ValidateRunCompressed(good.data(), good.size(), 6, 3, 8), 0);
  }
  struct Args {
    std::vector<uint8_t> b;
    size_t size;
    int w, h, depth;
  };
  struct Case {
    const char* what;
    void (*corrupt)(Args& a);
  } cases[] = {
      {"total size past the data", [](Args& a) { Write32(&a.b[0], 45); }},
      {"data shorter than the total", [](Args& a) { a.size = 43; }},
      {"total inside the row table", [](Args& a) { Write32(&a.b[0], 20); }},
      {"data shorter than the row table", [](Args& a) { a.size = 20; }},
      {"no room for the total size", [](Args& a) { a.size = 3; }},
      {"first counts offset inside the table", [](Args& a) { Write32(&a.b[4], 16); }},
      {"first counts offset past the table", [](Args& a) { Write32(&a.b[4], 25); }},
      {"second row's counts offset off by one", [](Args& a) { Write32(&a.b[12], 27); }},
      {"third row's pixels offset back by one", [](Args& a) { Write32(&a.b[24], 39); }},
      {"pixels offset past the total", [](Args& a) { Write32(&a.b[8], 5000); }},
      {"pixels start inside the counts", [](Args& a) {
         Write32(&a.b[8], 28);
         Write32(&a.b[16], 32);
         Write32(&a.b[24], 38);
       }},
      {"pair passes the width", [](Args& a) { a.b[28] = 3; }},
      {"last row falls short of the width", [](Args& a) { a.b[32] = 5; }},
      {"copy run past the pixel bytes", [](Args& a) { a.b[32] = 0, a.b[33] = 6; }},
      {"pixel bytes missing", [](Args& a) { Write32(&a.b[0], 43), a.size = 43; }},
      {"narrower than the block's rows", [](Args& a) { a.w = 5; }},
      {"wider than the block's rows", [](Args& a) { a.w = 7; }},
      {"more rows than the table", [](Args& a) { a.h = 4; }},
      {"deeper pixels than stored", [](Args& a) { a.depth = 16; }},
      {"depth outside 0-32", [](Args& a) { a.depth = 33; }},
      {"negative depth", [](Args& a) { a.depth = -8; }},
      {"no width", [](Args& a) { a.w = 0; }},
      {"no height", [](Args& a) { a.h = 0; }},
      {"height whose table passes 4 GB", [](Args& a) { a.h = 0x20000001; }},
  };
  for (const Case& c : cases) {
    Args a{HandBlock(), 44, 6, 3, 8};
    c.corrupt(a);
    EXPECT_EQ(velm::pixel::ValidateRunCompressed(a.b.data(), a.size, a.w, a.h, a.depth),
              ERR_BAD_DATA)
        << c.what;
  }
  EXPECT_EQ(velm::pixel::ValidateRunCompressed(nullptr, 100, 6, 3, 8), ERR_BAD_DATA);
}

// Random damage to built blocks: whatever the check accepts, the blits read
// only inside the block (which ends against an inaccessible page) and write
// only inside their rectangle.
TEST(RunForm, AcceptedBlocksNeverTakeTheBlitsOutside) {
  std::mt19937 rng(21);
  int accepted = 0, refused = 0;
  for (Format f : kFormats)
    for (int trial = 0; trial < 60; ++trial) {
      const int w = 1 + static_cast<int>(rng() % 300), h = 1 + static_cast<int>(rng() % 4);
      const uint32_t key = pxtest::RandomValue(rng, f);
      PixelBuffer src(f, w, h, pxtest::kTopDown);
      src.Load(RandomSprite(rng, f, w, h, key));
      RunImage form(src.d());
      // Damage: a few random bytes, or a shortened block.
      std::vector<uint8_t> damaged(form.data(), form.data() + form.size());
      const int edits = 1 + static_cast<int>(rng() % 3);
      for (int i = 0; i < edits; ++i) {
        const size_t at = rng() % damaged.size();
        damaged[at] = rng() % 3 == 0 ? static_cast<uint8_t>(damaged[at] + 1) : static_cast<uint8_t>(rng());
      }
      if (rng() % 4 == 0) damaged.resize(damaged.size() - 1 - rng() % damaged.size() / 2);
      if (damaged.empty()) continue;
      pxtest::Block guarded(damaged.size(), true);
      std::memcpy(guarded.data(), damaged.data(), damaged.size());
      if (velm::pixel::ValidateRunCompressed(guarded.data(), guarded.size(), w, h, pxmodel::DepthOf(f)) != 0) {
        ++refused;
        continue;
      }
      ++accepted;
      PixelDescriptor s = form.d;
      s.bits = s.bitsBlock = guarded.data();
      PixelBuffer dst(f, w, h, pxtest::kTightGuard);
      const int sx = static_cast<int>(rng() % w), sy = static_cast<int>(rng() % h);
      BlitOnlyOpTable[f].blitTransparent(dst.d(), sx, sy, &s, sx, sy, w - sx, h - sy);
      BlitOnlyOpTable[f].copy(dst.d(), 0, 0, &s, 0, 0, w, h);
      EXPECT_TRUE(dst.PaddingIntact());
    }
  // Both outcomes occurred, so the property was exercised.
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
}

// ---- Blits ----

// A test ink: every layout and both sets have routines that give values
// telling the set and the layout apart, with the constant row consistent with
// the pixel routine for the source's transparent value; count 0 is recorded.
struct InkLog {
  int setups = 0, rows = 0, constantRows = 0, emptyRuns = 0;
  InkContext context{};
};
InkLog g_ink;

uint32_t InkKey(int layout, bool mmx, uint32_t parameter) {
  return parameter * 7 + static_cast<uint32_t>(layout) * 0x01010101u + (mmx ? 0x5A5A5A5Au : 0);
}

template <int kLayout, bool kMmx>
struct TestInk {
  static constexpr int kBytes = kLayout == INK_LAYOUT_8 ? 1 : kLayout == INK_LAYOUT_24 ? 3 : kLayout == INK_LAYOUT_32 ? 4 : 2;
  static void Setup(InkContext* c) {
    ++g_ink.setups;
    g_ink.context = *c;
    c->work[0] = InkKey(kLayout, kMmx, c->parameter);
    c->destinationWeight = c->parameter;  // for the inline 32-bit blend
  }
  static uint32_t Pixel(InkContext* c, uint32_t s, uint32_t d) { return (s + c->work[0]) ^ (d >> 1); }
  static void Row(InkContext* c, const uint8_t** s, uint8_t** d, int count) {
    ++g_ink.rows;
    if (count < 1) ++g_ink.emptyRuns;
    for (int i = 0; i < count; ++i, *s += kBytes, *d += kBytes) {
      uint32_t sv = 0, dv = 0;
      std::memcpy(&sv, *s, kBytes);
      std::memcpy(&dv, *d, kBytes);
      const uint32_t r = Pixel(c, sv, dv);
      std::memcpy(*d, &r, kBytes);
    }
  }
  static void RowConstant(InkContext* c, uint8_t** d, int count) {
    ++g_ink.constantRows;
    if (count < 1) ++g_ink.emptyRuns;
    const uint32_t mask = kBytes == 4 ? 0xFFFFFFFFu : (1u << (8 * kBytes)) - 1;
    for (int i = 0; i < count; ++i, *d += kBytes) {
      uint32_t dv = 0;
      std::memcpy(&dv, *d, kBytes);
      const uint32_t r = Pixel(c, c->sourceTransparentValue & mask, dv);
      std::memcpy(*d, &r, kBytes);
    }
  }
};

template <bool kMmx>
InkRoutineSet MakeTestInkSet() {
  InkRoutineSet set{};
  const InkRoutines byLayout[INK_LAYOUT_COUNT] = {
      {TestInk<0, kMmx>::Setup, TestInk<0, kMmx>::Pixel, TestInk<0, kMmx>::Row, TestInk<0, kMmx>::RowConstant},
      {TestInk<1, kMmx>::Setup, TestInk<1, kMmx>::Pixel, TestInk<1, kMmx>::Row, TestInk<1, kMmx>::RowConstant},
      {TestInk<2, kMmx>::Setup, TestInk<2, kMmx>::Pixel, TestInk<2, kMmx>::Row, TestInk<2, kMmx>::RowConstant},
      {TestInk<3, kMmx>::Setup, TestInk<3, kMmx>::Pixel, TestInk<3, kMmx>::Row, TestInk<3, kMmx>::RowConstant},
      {TestInk<4, kMmx>::Setup, TestInk<4, kMmx>::Pixel, TestInk<4, kMmx>::Row, TestInk<4, kMmx>::RowConstant},
  };
  for (int l = 0; l < INK_LAYOUT_COUNT; ++l)
    for (int code = 1; code < INK_CODE_COUNT; ++code)
      if (code != INK_NOP) set.byCode[l][code] = byLayout[l];
  return set;
}
const InkRoutineSet g_plainInk = MakeTestInkSet<false>();
const InkRoutineSet g_mmxInk = MakeTestInkSet<true>();

// A 256-entry palette of random colours (entry 0 black) with its cache.
SharedPalette* CachedRandomPalette(std::mt19937& rng) {
  SharedPalette* p = velmtest::RandomPalette(rng);
  BuildPaletteCache(p);
  return p;
}

// The current pixels of a buffer as a model image.
Image Snapshot(const PixelBuffer& b, Format f) {
  Image img(f, b.width(), b.height());
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) img.At(x, y) = b.Get(x, y);
  return img;
}

enum BlitKind { kTransparent, kTransparentInk, kCopy, kCopyInk };
const char* KindName(BlitKind k) {
  static const char* names[] = {"transparent", "transparent with ink", "copy", "copy with ink"};
  return names[k];
}

// One blit of the run form and the ordinary blit of the same pixels, on two
// equal destinations.
struct BlitCase {
  Format f;
  BlitKind kind;
  int dx, dy, sx, sy, w, h;
  int effect;
  uint32_t parameter;
};

::testing::AssertionResult RunBlitMatchesOrdinary(const BlitCase& c, PixelBuffer& src, const RunImage& form,
                                                  PixelBuffer& expected, PixelBuffer& actual) {
  const PixelOpRow& full = PixelOpTable[c.f];
  const PixelOpRow& runs = BlitOnlyOpTable[c.f];
  // The 8-bit colour effects fill the destination palette's nearest-index
  // cache, whose 5-bit keys join black with colours near it, so a result can
  // depend on what the cache met before: both blits start from the same cache.
  uint8_t* cache = actual.d()->palette ? actual.d()->palette->cache : nullptr;
  std::vector<uint8_t> cacheBefore;
  if (cache) cacheBefore.assign(cache, cache + 32768);
  switch (c.kind) {
    case kTransparent:
      full.blitTransparent(expected.d(), c.dx, c.dy, src.d(), c.sx, c.sy, c.w, c.h);
      if (cache) std::memcpy(cache, cacheBefore.data(), cacheBefore.size());
      runs.blitTransparent(actual.d(), c.dx, c.dy, &form.d, c.sx, c.sy, c.w, c.h);
      break;
    case kCopy:
      full.copy(expected.d(), c.dx, c.dy, src.d(), c.sx, c.sy, c.w, c.h);
      if (cache) std::memcpy(cache, cacheBefore.data(), cacheBefore.size());
      runs.copy(actual.d(), c.dx, c.dy, &form.d, c.sx, c.sy, c.w, c.h);
      break;
    case kTransparentInk:
      full.blitTransparentInk(expected.d(), c.dx, c.dy, src.d(), c.sx, c.sy, c.w, c.h, c.effect, c.parameter);
      if (cache) std::memcpy(cache, cacheBefore.data(), cacheBefore.size());
      runs.blitTransparentInk(actual.d(), c.dx, c.dy, &form.d, c.sx, c.sy, c.w, c.h, c.effect, c.parameter);
      break;
    case kCopyInk:
      full.copyInk(expected.d(), c.dx, c.dy, src.d(), c.sx, c.sy, c.w, c.h, c.effect, c.parameter);
      if (cache) std::memcpy(cache, cacheBefore.data(), cacheBefore.size());
      runs.copyInk(actual.d(), c.dx, c.dy, &form.d, c.sx, c.sy, c.w, c.h, c.effect, c.parameter);
      break;
  }
  ::testing::AssertionResult same = actual.Matches(Snapshot(expected, c.f));
  if (!same) return same;
  return actual.PaddingIntact();
}

class RunBlits : public velmtest::PaletteTest {
 protected:
  void TearDown() override {
    velm::ink::SetInkTableForTest(nullptr, nullptr);
    velm::SetWideVectorsForTest(-1);
    PaletteTest::TearDown();
  }

  // Random wide sprites and clips: each blit kind from the run form equals the
  // ordinary blit from the same pixels. `effects` are the ink codes tried;
  // `skip` leaves out combinations whose results legitimately differ.
  void CompareWithOrdinaryBlits(uint32_t seed, int trials, const std::vector<int>& effects,
                                bool (*skip)(Format f, bool mmx, BlitKind kind, int effect)) {
    std::mt19937 rng(seed);
    for (Format f : kFormats)
      for (bool mmx : {false, true})
        for (Layout layout : kLayouts)
          for (int trial = 0; trial < trials; ++trial) {
            const int iw = 257 + static_cast<int>(rng() % 500), ih = 1 + static_cast<int>(rng() % 5);
            const uint32_t key = pxtest::RandomValue(rng, f);
            const Image sprite = RandomSprite(rng, f, iw, ih, key);
            // Source of either orientation; 16-bit rows hold 15-bit sources too.
            PixelBuffer src(f, iw, ih, trial % 2 ? pxtest::kBottomUp : pxtest::kTopDown);
            src.Load(sprite);
            src.d()->transparentColor = 0x00123456;
            if (mmx) src.d()->flags |= kSurfaceMmx;
            RunImage form(src.d());
            // Clip: whole rows in a third of the trials, else random.
            BlitCase c{f, kTransparent, 0, 0, 0, 0, iw, ih, 0, 0};
            if (trial % 3 != 0) {
              c.sx = static_cast<int>(rng() % iw);
              c.w = 1 + static_cast<int>(rng() % (iw - c.sx));
              c.sy = static_cast<int>(rng() % ih);
              c.h = 1 + static_cast<int>(rng() % (ih - c.sy));
            }
            const int dw = c.w + 9, dh = c.h + 3;
            c.dx = layout == pxtest::kTightGuard ? dw - c.w : static_cast<int>(rng() % 10);
            c.dy = layout == pxtest::kTightGuard ? dh - c.h : static_cast<int>(rng() % 4);
            const Image background = pxtest::RandomImage(rng, f, dw, dh, pxtest::RandomValue(rng, f));
            SharedPalette* dstPalette = f == pxmodel::F8 ? Keep(CachedRandomPalette(rng)) : nullptr;
            for (BlitKind kind : {kTransparent, kCopy, kTransparentInk, kCopyInk}) {
              const bool ink = kind == kTransparentInk || kind == kCopyInk;
              for (int effect : ink ? effects : std::vector<int>{0}) {
                if (skip && skip(f, mmx, kind, effect)) continue;
                c.kind = kind;
                c.effect = effect;
                c.parameter = effect == INK_BLEND_COLOR || effect == INK_BLEND_KEYED
                                  ? ((rng() % 129) << 24) | (rng() & 0xFFFFFF)
                                  : effect == INK_BLEND ? rng() % 129 : rng() & 0xFF;
                PixelBuffer expected(f, dw, dh, layout), actual(f, dw, dh, layout);
                expected.Load(background);
                actual.Load(background);
                for (PixelBuffer* b : {&expected, &actual}) {
                  b->d()->palette = dstPalette;
                  if (mmx) b->d()->flags |= kSurfaceMmx;
                }
                EXPECT_TRUE(RunBlitMatchesOrdinary(c, src, form, expected, actual))
                    << pxmodel::NameOf(f) << "-bit " << KindName(kind) << " effect " << effect << ", "
                    << (mmx ? "MMX" : "plain") << ", destination " << pxtest::LayoutName(layout) << ", image " << iw
                    << "x" << ih << ", source (" << c.sx << ", " << c.sy << ") " << c.w << "x" << c.h << " at ("
                    << c.dx << ", " << c.dy << ")";
              }
            }
          }
  }
};

TEST_F(RunBlits, WideSpritesWithRandomClipsMatchTheOrdinaryBlits) {
  velm::ink::SetInkTableForTest(&g_plainInk, &g_mmxInk);
  g_ink = InkLog{};
  CompareWithOrdinaryBlits(31, 12, {INK_ADD, INK_XOR}, nullptr);
  EXPECT_EQ(g_ink.emptyRuns, 0) << "a row routine was called for no pixels";
  EXPECT_GT(g_ink.rows, 0);
  EXPECT_GT(g_ink.constantRows, 0);
}

// Every window of a small image with runs of every kind at both edges: each
// start and end inside transparent and opaque runs, and split long runs.
TEST_F(RunBlits, EveryWindowOfAnImageMatchesTheOrdinaryBlits) {
  velm::ink::SetInkTableForTest(&g_plainInk, &g_mmxInk);
  const char* rows[] = {"T3 O4 T1 O2 T2", "O5 T5 O2", "T12", "O12", "O1 T10 O1"};
  const char* wide[] = {"T300 O10 T202", "T2 O300 T210", "O256 T256", "T511 O1"};
  for (Format f : kFormats)
    for (bool isWide : {false, true}) {
      const auto& spec = isWide ? wide : rows;
      const int rowCount = isWide ? 4 : 5;
      const int w = static_cast<int>(ParseRow(spec[0]).size());
      Image img(f, w, rowCount);
      img.transparentValue = 0x21;
      for (int y = 0; y < rowCount; ++y) {
        const std::vector<bool> t = ParseRow(spec[y]);
        ASSERT_EQ(static_cast<int>(t.size()), w);
        for (int x = 0; x < w; ++x) img.At(x, y) = t[x] ? 0x21 : 0x40 + ((x * 7 + y) & 0x3F);
      }
      PixelBuffer src(f, w, rowCount, pxtest::kTopDown);
      src.Load(img);
      RunImage form(src.d());
      std::vector<int> starts;
      for (int x = 0; x < w; ++x)
        if (!isWide || x < 4 || (x % 37) == 0 || (x > 250 && x < 260) || (x > 296 && x < 304) || x > w - 4)
          starts.push_back(x);
      for (int sx : starts)
        for (int ex : starts) {
          if (ex < sx) continue;
          for (BlitKind kind : {kTransparent, kCopy, kTransparentInk, kCopyInk}) {
            const int sy = sx % 2;
            BlitCase c{f, kind, 1, 0, sx, sy, ex - sx + 1, rowCount - sy, INK_OR, 3};
            PixelBuffer expected(f, w + 2, rowCount, pxtest::kTopDown), actual(f, w + 2, rowCount, pxtest::kTopDown);
            for (int y = 0; y < rowCount; ++y)
              for (int x = 0; x < w + 2; ++x) expected.Set(x, y, 0x33), actual.Set(x, y, 0x33);
            ASSERT_TRUE(RunBlitMatchesOrdinary(c, src, form, expected, actual))
                << pxmodel::NameOf(f) << "-bit " << KindName(kind) << ", columns " << sx << " to " << ex;
          }
        }
    }
}

// With the library's own ink routines, whatever of them exist: the run blits
// give what the ordinary ink blits give, for every effect and both sets. The
// plain 15-bit and 16-bit blends take the transparent colour at full
// precision for transparent runs, so their copy form differs by design.
TEST_F(RunBlits, LibraryInksMatchTheOrdinaryInkBlits) {
  velm::ink::SetInkTableForTest(nullptr, nullptr);
  CompareWithOrdinaryBlits(41, 3, {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12}, [](Format f, bool mmx, BlitKind kind, int e) {
    return kind == kCopyInk && e == INK_BLEND && !mmx && (f == pxmodel::F15 || f == pxmodel::F16);
  });
}

// The ink forms pick the set by the destination's MMX flag and, on 16-bit
// rows, 5:6:5 or 5:5:5 by the source's depth; they fill the context, call the
// setup once per blit and draw nothing for codes without routines.
TEST_F(RunBlits, InkFormsChooseTheirRoutinesOnce) {
  velm::ink::SetInkTableForTest(&g_plainInk, &g_mmxInk);
  struct {
    Format f;
    int srcDepth;
    bool dstMmx;
    int layout;
  } cases[] = {
      {pxmodel::F16, 16, false, INK_LAYOUT_565}, {pxmodel::F16, 15, true, INK_LAYOUT_555},
      {pxmodel::F15, 15, false, INK_LAYOUT_555}, {pxmodel::F24, 24, true, INK_LAYOUT_24},
      {pxmodel::F32, 32, true, INK_LAYOUT_32},   {pxmodel::F8, 8, false, INK_LAYOUT_8},
  };
  std::mt19937 rng(5);
  for (const auto& c : cases)
    for (bool copy : {false, true}) {
      SCOPED_TRACE(testing::Message() << pxmodel::NameOf(c.f) << " source depth " << c.srcDepth << (copy ? " copy" : ""));
      PixelBuffer src(c.f, 6, 2, pxtest::kTopDown);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) src.Set(x, y, x == 2 ? 0x33 : 0x40 + x);
      src.d()->depth = c.srcDepth;
      src.d()->transparentColor = 0x00ABCDEF;
      src.d()->transparentValue = 0x33;
      RunImage form(src.d());
      PixelBuffer dst(c.f, 6, 2, pxtest::kTopDown);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) dst.Set(x, y, 0x10);
      if (c.dstMmx) dst.d()->flags |= kSurfaceMmx;
      SharedPalette* pal = c.f == pxmodel::F8 ? Keep(CachedRandomPalette(rng)) : nullptr;
      dst.d()->palette = pal;
      g_ink = InkLog{};
      const PixelOpRow& row = BlitOnlyOpTable[c.f];
      (copy ? row.copyInk : row.blitTransparentInk)(dst.d(), 0, 0, &form.d, 0, 0, 6, 2, INK_ADD, 9);
      EXPECT_EQ(g_ink.setups, 1);
      EXPECT_EQ(g_ink.context.palette, pal);
      EXPECT_EQ(g_ink.context.parameter, 9u);
      EXPECT_EQ(g_ink.context.sourceTransparentColor, 0x00ABCDEFu);
      EXPECT_EQ(g_ink.context.sourceTransparentValue, 0x33u);
      const uint32_t key = InkKey(c.layout, c.dstMmx, 9);
      const uint32_t mask = pxmodel::MaskOf(c.f);
      EXPECT_EQ(dst.Get(4, 1), ((0x44u + key) ^ (0x10u >> 1)) & mask);
      EXPECT_EQ(dst.Get(2, 1), copy ? ((0x33u + key) ^ (0x10u >> 1)) & mask : 0x10u);
    }

  // Codes without routines, and effects whose routines are still empty.
  InkRoutineSet partial = g_plainInk;
  partial.byCode[INK_LAYOUT_32][INK_ADD].row = nullptr;
  partial.byCode[INK_LAYOUT_32][INK_SUB].rowConstant = nullptr;
  velm::ink::SetInkTableForTest(&partial, &partial);
  struct {
    int code;
    bool copy;
  } none[] = {{INK_NONE, false}, {INK_NOP, true},  {INK_SHADER, false}, {14, true},
              {-1, false},       {4096, true},     {INK_ADD, false},    {INK_ADD, true}, {INK_SUB, true}};
  for (const auto& n : none) {
    PixelBuffer src(pxmodel::F32, 3, 1, pxtest::kTopDown);
    for (int x = 0; x < 3; ++x) src.Set(x, 0, 5 * x);
    RunImage form(src.d());
    PixelBuffer dst(pxmodel::F32, 3, 1, pxtest::kTopDown);
    for (int x = 0; x < 3; ++x) dst.Set(x, 0, 9);
    g_ink = InkLog{};
    const PixelOpRow& row = BlitOnlyOpTable[PXD_32];
    (n.copy ? row.copyInk : row.blitTransparentInk)(dst.d(), 0, 0, &form.d, 0, 0, 3, 1, n.code, 0);
    EXPECT_EQ(g_ink.setups, 0) << "code " << n.code;
    for (int x = 0; x < 3; ++x) EXPECT_EQ(dst.Get(x, 0), 9u) << "code " << n.code;
  }
}

// The 32-bit ink forms blend in the walk under the MMX flag: per colour byte
// s + ((d - s) x k >> 7), equal to (s x (128 - k) + d x k) >> 7; the fourth
// byte is the source's. The row routine is not used; transparent runs of the
// copy form still go through the constant row.
TEST_F(RunBlits, ThirtyTwoBitMmxBlendIsComputedInTheWalk) {
  velm::ink::SetInkTableForTest(&g_plainInk, &g_mmxInk);
  std::mt19937 rng(9);
  const uint32_t key = 0x00010203;
  // Only the vector widths the processor has: forcing a wider one would run
  // instructions it lacks.
  for (int wide : velmtest::VectorLevels()) {
    velm::SetWideVectorsForTest(wide);
    for (uint32_t k : {0u, 1u, 63u, 64u, 127u, 128u, 0x808080u, 200u}) {
      const int kk = (k & 0xFF) > 128 ? 128 : static_cast<int>(k & 0xFF);
      for (bool copy : {false, true}) {
        SCOPED_TRACE(testing::Message() << "k " << k << (copy ? " copy" : "") << ", "
                                        << velmtest::VectorLevelName(wide));
        constexpr int w = 40;
        PixelBuffer src(pxmodel::F32, w, 1, pxtest::kTopDown);
        PixelBuffer dst(pxmodel::F32, w, 1, pxtest::kTopDown);
        std::vector<uint32_t> s(w), d(w);
        for (int x = 0; x < w; ++x) {
          s[x] = x % 13 == 3 || x == 30 ? key : rng();  // opaque runs of 1 to 12
          d[x] = rng();
          if (x == 0) s[x] = 0xFFFFFFFF, d[x] = 0;
          if (x == 1) s[x] = 0x00000000, d[x] = 0xFFFFFFFF;
          src.Set(x, 0, s[x]);
          dst.Set(x, 0, d[x]);
        }
        src.d()->transparentValue = key;
        RunImage form(src.d());
        dst.d()->flags |= kSurfaceMmx;
        g_ink = InkLog{};
        const PixelOpRow& row = BlitOnlyOpTable[PXD_32];
        (copy ? row.copyInk : row.blitTransparentInk)(dst.d(), 0, 0, &form.d, 0, 0, w, 1, INK_BLEND, k);
        EXPECT_EQ(g_ink.rows, 0);
        for (int x = 0; x < w; ++x) {
          uint32_t want;
          if (s[x] == key) {
            want = copy ? ((key + InkKey(INK_LAYOUT_32, true, k)) ^ (d[x] >> 1)) : d[x];
          } else {
            want = s[x] & 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
              const uint32_t sc = (s[x] >> shift) & 0xFF, dc = (d[x] >> shift) & 0xFF;
              want |= ((sc * (128 - kk) + dc * kk) >> 7) << shift;
            }
          }
          EXPECT_EQ(dst.Get(x, 0), want) << "pixel " << x;
        }
      }
    }
  }
}

}  // namespace
