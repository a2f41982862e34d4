// The image bank: one picture added from every source form into every stored
// form reads back and draws the same; sharing; image queries; masks; and
// damaged images of every form, which are refused without reading past them.
#include <windows.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bank/bank_fixture.h"
#include "bank/bank_store.h"
#include "bank/image_surface.h"
#include "bank/pixel_runs.h"
#include "core/seams.h"
#include "pixel/convert.h"
#include "velm/compress.h"
#include "velm/mask.h"
#include "velm/memory.h"
#include "velm/palette.h"
#include "velm/stream.h"
#include "velm/surface_handle.h"

namespace {

using Bytes = std::vector<uint8_t>;
using velmtest::BankTest;

// The width is odd and no multiple of 4, so padding comes into play: alpha rows take 24 bytes for
// 21 pixels, and mask rows take 4 bytes for 21 bits.
constexpr int kW = 21, kH = 7;

// A 32-bit picture: transparent (0) on the left and in the middle, opaque runs
// of varying colours elsewhere.
Bytes Picture32() {
  Bytes p(4 * kW * kH, 0);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // Row y starts with y transparent pixels, so row 0 has none on the left, and columns 9 to 11
      // are transparent in each row. The rows therefore differ in their runs.
      if (x < y || (x >= 9 && x < 12)) continue;
      uint8_t* px = &p[4 * (y * kW + x)];
      // No opaque pixel can turn out as the transparent 0: the second byte stays between 146 and
      // 200, and the third is made odd. The fourth byte remains 0, which the alpha tests rely on.
      px[0] = static_cast<uint8_t>(10 + x * 7);
      px[1] = static_cast<uint8_t>(200 - y * 9);
      px[2] = static_cast<uint8_t>((x * y) | 1);
    }
  return p;
}

Bytes Alpha() {
  // Rows are rounded up to a multiple of 4 bytes, here 24, with zeros in the padding. The largest
  // value is 20 * 12 + 6 = 246, so nothing wraps.
  Bytes a(((kW + 3) & ~3) * kH, 0);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) a[y * ((kW + 3) & ~3) + x] = static_cast<uint8_t>(x * 12 + y);
  return a;
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The LZ4 source form: N (bytes after this word), the unpacked size, the block.
Bytes LZ4Source(const Bytes& plain) {
  COutputMemFile stream;
  EXPECT_EQ(stream.Create(512), 0);
  EXPECT_EQ(CompressLZ4(&stream, plain.data(), static_cast<int>(plain.size()), 1), 0);
  // The first word counts the size word and the block but not itself. A block of 50 bytes gives
  // 54, and the whole source is then 58 bytes long.
  const uint32_t n = static_cast<uint32_t>(stream.GetSize()) + 4, size = static_cast<uint32_t>(plain.size());
  Bytes out(8);
  std::memcpy(&out[0], &n, 4);
  std::memcpy(&out[4], &size, 4);
  return Cat(out, Bytes(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize()));
}

Bytes PixelRuns(const Bytes& plain, int option) {
  // The size is asked for first with the same option, because the buffer is exactly as long as the
  // packed form. Options 1, 2 and 4 go with the AddImage flags 0x100, 0x200 and 0x400.
  Bytes out(velm::GetPixelRunsSize(plain.data(), plain.size(), option));
  velm::PackPixelRuns(out.data(), plain.data(), plain.size(), option);
  return out;
}

// Tests run in a 32-bit context unless they call Mode themselves. The helpers add the common
// picture, reach its stored header, and read or draw it, so that different stored forms can be
// compared by their results.
class ImageBankTest : public BankTest {
 protected:
  void SetUp() override {
    BankTest::SetUp();
    Mode(kModeRGB32);
  }
  // The pointer goes straight into the bank's item, with the stored data right behind the header
  // at Image(h) + 1. It is null for a handle without an item, so tests check the handle before
  // using it.
  ImageHeader* Image(uint32_t h) { return reinterpret_cast<ImageHeader*>(GetBankItem(context, BANK_IMAGES, h)); }
  // The hot spot (3, -2) and the action point (5, 6) are fixed here, and the query and mask tests
  // expect these numbers.
  uint32_t Add(uint32_t flags, const void* data, COLORREF transparent = 0) {
    return AddImage(context, kW, kH, 3, -2, 5, 6, transparent, flags, data, nullptr);
  }
  Bytes Pixels(uint32_t h, int options = 0) {
    // A null buffer asks only for the size. A size of 0 or less gives an empty result, and the
    // second call must report the same size as the first.
    const int size = GetImagePixels(context, h, options, nullptr);
    Bytes out(size > 0 ? size : 0);
    if (size > 0) {
      EXPECT_EQ(GetImagePixels(context, h, options, out.data()), size);
    }
    return out;
  }
  // What drawing the image onto a grey 32-bit surface gives, as colours.
  std::vector<COLORREF> Drawn(uint32_t h, int mode, int effect, uint32_t parameter, int flags) {
    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, 32, SURF_TYPE_MEMORY, SURF_DRIVER_NONE);
    cSurfaceHandle target, shown;
    // The target is 4 pixels larger each way and the image is drawn at (2, 1), which leaves a
    // border on every side. Since the whole target is returned, drawing outside the image's
    // rectangle shows up as a difference.
    EXPECT_TRUE(target.Create(kW + 4, kH + 4, prototype));
    target.Impl()->FillRect(0, 0, kW + 4, kH + 4, RGB(90, 100, 110));
    EXPECT_EQ(CreateSurfaceFromImage(context, h, &shown, 0), 1);
    EXPECT_EQ(shown.Impl()->Blit(target.Impl(), 2, 1, 0, 0, kW, kH, mode, effect, parameter, flags), 1);
    std::vector<COLORREF> colours;
    for (int y = 0; y < kH + 4; ++y)
      for (int x = 0; x < kW + 4; ++x) {
        // Cleared for each pixel, so a failed read gives 0 and not the colour of the pixel before.
        uint32_t c = 0;
        target.Impl()->GetPixel(x, y, &c);
        colours.push_back(c);
      }
    return colours;
  }
};

// One way of adding the picture: the AddImage flags, the source in that form,
// and the stored form expected.
struct FormCase {
  const char* name;
  uint32_t flags;
  Bytes source;
  uint32_t stored;
};

TEST_F(ImageBankTest, EveryStoredFormReadsBackAndDrawsLikeThePlainPicture) {
  const Bytes plain = Picture32();
  const uint32_t reference = Add(0, plain.data());
  ASSERT_NE(reference, 0u);
  EXPECT_EQ(Image(reference)->flags, 0u);
  // The plain form has no padding at 32 bits: 21 * 7 * 4 = 588 bytes.
  EXPECT_EQ(Image(reference)->head.dataSize, plain.size());
  // This image supplies a valid run-compressed block, which is copied out below and then serves as
  // a source itself.
  const uint32_t runsStored = Add(kAddStoreRuns, plain.data());
  ASSERT_NE(runsStored, 0u);
  const Bytes runsBlock(reinterpret_cast<uint8_t*>(Image(runsStored) + 1),
                        reinterpret_cast<uint8_t*>(Image(runsStored) + 1) + Image(runsStored)->head.dataSize);
  const Bytes lz4 = LZ4Source(plain);
  // The last case cuts the run-compressed block at 4 plus its third word, since the 8 * kH added
  // and subtracted cancel out. What lies before the cut, the row table and the counts, stays as it
  // is; the pixels behind it are packed as runs of bytes.
  const FormCase cases[] = {
      {"plain", 0, plain, 0},
      {"pixel runs of bytes", 0x100, PixelRuns(plain, 1), 0},
      {"pixel runs of 16-bit units", 0x200, PixelRuns(plain, 2), 0},
      {"pixel runs of 24-bit units", 0x400, PixelRuns(plain, 4), 0},
      {"LZ4 kept", kAddSourceLZ4 | kAddStoreLZ4, lz4, kImageLZ4},
      {"LZ4 unpacked", kAddSourceLZ4, lz4, 0},
      {"stored LZ4", kAddStoreLZ4, plain, kImageLZ4},
      {"stored run-compressed", kAddStoreRuns, plain, kImageRuns},
      {"run-compressed kept", kAddSourceRuns | kAddStoreRuns, runsBlock, kImageRuns},
      {"run-compressed expanded", kAddSourceRuns, runsBlock, 0},
      {"run-compressed with packed pixels", kAddSourceRuns | kAddStoreRuns | 0x100,
       Cat(Bytes(runsBlock.begin(), runsBlock.begin() + 4 + 8 * kH + (reinterpret_cast<const uint32_t*>(
                                                                          runsBlock.data())[2] - 8 * kH)),
           PixelRuns(Bytes(runsBlock.begin() + 4 + reinterpret_cast<const uint32_t*>(runsBlock.data())[2],
                           runsBlock.end()),
                     1)),
       kImageRuns},
  };
  // The plain image is drawn once in each of three ways, and each case must give the same colours,
  // border included.
  const auto keyed = Drawn(reference, 1, 0, 0, 0);
  const auto ink = Drawn(reference, 1, 1, 64, 0);
  const auto copied = Drawn(reference, 0, 11, 0x202020, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t h = Add(c.flags, c.source.data());
    ASSERT_NE(h, 0u);
    EXPECT_EQ(Image(h)->flags, c.stored);
    EXPECT_EQ(Image(h)->mode, kModeRGB32);
    // The pixels come back unpacked whatever the stored form is, so one expected value serves all
    // cases.
    EXPECT_EQ(Pixels(h), plain);
    EXPECT_EQ(Drawn(h, 1, 0, 0, 0), keyed);
    EXPECT_EQ(Drawn(h, 1, 1, 64, 0), ink);
    EXPECT_EQ(Drawn(h, 0, 11, 0x202020, 0), copied);
  }
}

TEST_F(ImageBankTest, AlphaFormsKeepTheirPlane) {
  const Bytes plain = Picture32(), alpha = Alpha();
  // 32-bit pixels with alpha in the fourth byte, split when unpacked.
  Bytes packed = plain;
  // The two indexes differ because alpha rows are padded and pixel rows are not: pixel (0, 1) is
  // number 21, while its alpha is byte 24 of the plane.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) packed[4 * (y * kW + x) + 3] = alpha[y * ((kW + 3) & ~3) + x];
  Bytes swapped = packed;
  // Exchanging bytes 0 and 2 swaps blue and red and leaves the alpha in byte 3.
  for (size_t i = 0; i < swapped.size(); i += 4) std::swap(swapped[i], swapped[i + 2]);
  const uint32_t reference = Add(kAddAlpha, Cat(plain, alpha).data());
  ASSERT_NE(reference, 0u);
  EXPECT_EQ(Image(reference)->flags, kImageAlpha);
  const auto blended = Drawn(reference, 1, 0, 0, 2);
  // The flag for alpha inside the pixels is expected only where the LZ4 block is kept as it came.
  // Unpacking on adding splits the alpha off at once, so kImageAlpha alone remains.
  const FormCase cases[] = {
      {"stored LZ4", kAddAlpha | kAddStoreLZ4, Cat(plain, alpha), kImageLZ4 | kImageAlpha},
      {"LZ4 with alpha in the pixels", kAddAlpha | kAddSourceLZ4 | kAddLZ4AlphaPacked, LZ4Source(packed),
       kImageAlpha},
      {"LZ4 kept, split when shown", kAddAlpha | kAddSourceLZ4 | kAddStoreLZ4 | kAddLZ4AlphaPacked,
       LZ4Source(packed), kImageLZ4 | kImageAlpha | kImageAlphaPacked},
      {"LZ4 kept, red and blue exchanged", kAddAlpha | kAddSourceLZ4 | kAddStoreLZ4 | kAddLZ4AlphaSwapped,
       LZ4Source(swapped), kImageLZ4 | kImageAlpha | kImageAlphaSwapped},
      {"pixel runs", kAddAlpha | 0x100, PixelRuns(Cat(plain, alpha), 1), kImageAlpha},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t h = Add(c.flags, c.source.data());
    ASSERT_NE(h, 0u);
    EXPECT_EQ(Image(h)->flags, c.stored);
    // The fourth byte of each pixel is 0 in the expected data. Forms that carry alpha there must
    // therefore move it to the plane and clear it, also when the split happens only on reading.
    EXPECT_EQ(Pixels(h), Cat(plain, alpha));
    EXPECT_EQ(Drawn(h, 1, 0, 0, 2), blended);
  }
}

// A freed item of 256 KB or more is kept for the next one of its size, its
// bytes still those of the image before. Each case adds a large image from a
// source, marks every byte after the item's header, releases it and adds the
// same image again, which takes the same block and must hold what the first
// add wrote: each context depth, rows with and without padding (widths 256
// and 257), and each way of adding.
TEST_F(ImageBankTest, AnImageAddedIntoAFreedBlockKeepsNothingOfTheOldOne) {
  // With 256 pixels of 8 bits, the smallest plain image here has 256 * 1024 = 262144 bytes, which
  // just reaches the 256 KB from which freed items are kept.
  constexpr int kTall = 1024;
  struct Case {
    const char* name;
    uint32_t flags;
    bool pixels = true;
  };
  // Mode bits in the flags give the source's own depth, so the pixels are converted to the
  // context's. Cases without them have their source in the context's mode. With 5 modes and 2
  // widths, the 12 cases make 120 rounds.
  const Case cases[] = {
      {"same format", 0},
      {"from 32 bits", kModeRGB32},
      {"from 24 bits", kModeRGB24},
      {"from 16 bits", kModeRGB16},
      {"from 15 bits", kModeRGB15},
      {"from 8 bits", kModePalette},
      {"from 32 bits with alpha", kModeRGB32 | kAddAlpha},
      {"pixel runs", 0x100},
      {"LZ4 kept", kAddSourceLZ4 | kAddStoreLZ4},
      {"LZ4 unpacked from 32 bits", kModeRGB32 | kAddSourceLZ4},
      {"run-compressed expanded", kAddSourceRuns},
      {"without pixels", 0, false},
  };
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 rng(46);
  for (int mode : {kModePalette, kModeRGB15, kModeRGB16, kModeRGB24, kModeRGB32}) {
    Mode(mode);
    for (int width : {256, 257})
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode) + ", width " + std::to_string(width));
        // The source size follows the source's depth, not the context's, or the converted cases
        // would read past their data.
        const int sourceMode = (c.flags & kAddSourceMode) ? static_cast<int>(c.flags & kAddSourceMode) : mode;
        const size_t rowBytes = velm::ImageRowBytes(width, velm::ModeDepth(sourceMode));
        // Noise, with a band of transparent (0) pixels in each row.
        Bytes plain(rowBytes * kTall);
        for (auto& b : plain) b = static_cast<uint8_t>(rng());
        // The band moves 2 bytes to the right with each row and starts over after 64 rows. It ends
        // at byte 126 + 60 = 186 at the latest, which is inside even the shortest row of 256
        // bytes.
        for (int y = 0; y < kTall; ++y) std::memset(&plain[y * rowBytes + (y % 64) * 2], 0, 60);
        // The plane has to be joined on before the packing below, which works on pixels and alpha
        // as one piece.
        if (c.flags & kAddAlpha) {
          Bytes alpha(velm::ImageAlphaBytes(width, kTall));
          for (auto& b : alpha) b = static_cast<uint8_t>(rng());
          plain = Cat(plain, alpha);
        }
        Bytes source = plain;
        if (c.flags & 0x100) source = PixelRuns(plain, 1);
        if (c.flags & kAddSourceLZ4) source = LZ4Source(plain);
        if (c.flags & kAddSourceRuns) {
          // The run-compressed source is taken from a helper image. The assertion on its flags
          // matters because an image can also end up stored plain, and its bytes would then not be
          // a run-compressed source.
          const uint32_t runs = AddImage(context, width, kTall, 0, 0, 0, 0, 0, kAddStoreRuns, plain.data(), nullptr);
          ASSERT_NE(runs, 0u);
          ASSERT_EQ(Image(runs)->flags, kImageRuns);
          const uint8_t* form = reinterpret_cast<uint8_t*>(Image(runs) + 1);
          source.assign(form, form + Image(runs)->head.dataSize);
          // Released before the compaction below, so that the helper's freed block is not handed
          // to the first add.
          ReleaseImage(context, runs);
        }
        auto add = [&] {
          return AddImage(context, width, kTall, 1, 2, 3, 4, 0, c.flags, c.pixels ? source.data() : nullptr, nullptr);
        };
        // If the first image took over an old block, it could hold leftovers itself, and the
        // comparison would then accept them as correct.
        MemCompact();  // the first add takes fresh memory
        const uint32_t first = add();
        ASSERT_NE(first, 0u);
        ImageHeader* block = Image(first);
        const size_t itemBytes = sizeof(ImageHeader) + block->head.dataSize;
        const uint8_t* start = reinterpret_cast<uint8_t*>(block);
        // The copy takes in the header and the row padding, so both must come out the same in the
        // second add, not just the visible pixels.
        const Bytes written(start, start + itemBytes);
        // Marking goes to the end of the allocation, which may be longer than the item. The header
        // is spared because ReleaseImage still needs it.
        std::memset(block + 1, 0xA5, MemSize(block) - sizeof(ImageHeader));
        ReleaseImage(context, first);
        const uint32_t again = add();
        ASSERT_NE(again, 0u);
        // The test proves something only if the marked block is used again, since fresh memory
        // would hide a byte that was never written. It also makes reading through start valid
        // again after the release.
        ASSERT_EQ(Image(again), block) << "the freed block is taken again";
        EXPECT_EQ(Bytes(start, start + itemBytes), written);
        ReleaseImage(context, again);
        // One failure ends the test, as the remaining rounds would mostly repeat it with large
        // dumps of bytes.
        if (HasFailure()) return;
      }
  }
}

TEST_F(ImageBankTest, SixteenColourSourcesBecomeIndexes) {
  // These two source forms are converted to 8-bit indexes, so the context has to be in the palette
  // mode.
  Mode(kModePalette);
  Bytes packed4(velm::Packed4SourceBytes(kW, kH, 0)), planar4(velm::Planar4SourceBytes(kW, kH, 0));
  for (size_t i = 0; i < packed4.size(); ++i) packed4[i] = static_cast<uint8_t>(i * 37);
  for (size_t i = 0; i < planar4.size(); ++i) planar4[i] = static_cast<uint8_t>(i * 91);
  const int black = GetBlackPaletteIndex(context);
  // The converters get 16 bytes of room beyond the image. These are cut off again below, so that
  // only the image's own bytes are compared.
  Bytes expected2(velm::ComputeImageDataSize(kW, kH, 8) + 16), expected5(expected2.size());
  velm::ConvertPacked4To8(expected2.data(), packed4.data(), kW, kH, 0, black);
  velm::ConvertPlanar4To8(expected5.data(), planar4.data(), kW, kH, 0, black);
  expected2.resize(expected2.size() - 16);
  expected5.resize(expected5.size() - 16);
  const uint32_t a = Add(kModeFourBit, packed4.data());
  // This source is also stored as LZ4, which shows that the conversion to indexes comes before the
  // packing: reading it back gives the converted pixels.
  const uint32_t b = Add(kModeFourBitAlt | kAddStoreLZ4, planar4.data());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(Image(a)->mode, kModePalette);
  EXPECT_EQ(Pixels(a), expected2);
  EXPECT_EQ(Image(b)->flags, kImageLZ4);
  EXPECT_EQ(Pixels(b), expected5);
}

TEST_F(ImageBankTest, SharingHeaderValuesAndQueries) {
  const Bytes plain = Picture32();
  const uint32_t a = Add(kAddShare, plain.data());
  const uint32_t b = Add(kAddShare, plain.data());
  EXPECT_EQ(a, b);
  EXPECT_EQ(Image(a)->head.refCount, 2u);
  // The pixels are the same and only the transparent colour differs, yet the image must not be
  // shared.
  EXPECT_NE(Add(kAddShare, plain.data(), RGB(1, 2, 3)), a) << "the header takes part";
  EXPECT_EQ(ReleaseImage(context, a), 1);

  ImageInfo info;
  // The filler shows which bytes the query leaves alone: spare[0] is expected to keep its 0xEE.
  std::memset(&info, 0xEE, sizeof(info));
  ASSERT_EQ(GetImageInfo(context, a, &info), 1);
  EXPECT_EQ(info.width, kW);
  EXPECT_EQ(info.height, kH);
  EXPECT_EQ(info.hotX, 3);
  EXPECT_EQ(info.hotY, -2);
  EXPECT_EQ(info.actionX, 5);
  EXPECT_EQ(info.mode, kModeRGB32);
  EXPECT_EQ(info.spare[0], 0xEE);
  EXPECT_EQ(info.checksum, Image(a)->head.checksum);
  // The scales 2.0 and 0.5 turn 21 x 7 into 42 x 3, as half of 7 is cut to 3, and move the hot
  // spot from (3, -2) to (6, -1). The checksum is 0 because the result is not a stored image.
  ASSERT_EQ(GetTransformedImageInfo(context, a, 0.0f, 2.0f, 0.5f, &info), 1);
  EXPECT_EQ(info.width, 2 * kW);
  EXPECT_EQ(info.height, kH / 2);
  EXPECT_EQ(info.hotX, 6);
  EXPECT_EQ(info.hotY, -1);
  EXPECT_EQ(info.checksum, 0u);
  EXPECT_EQ(GetImageInfo(context, 99, &info), 0);

  // Width 0x10000 has no low 16 bits; 0x10001 makes a 1-pixel-wide image.
  EXPECT_EQ(AddImage(context, 0x10000, 4, 0, 0, 0, 0, 0, 0, nullptr, nullptr), 0u);
  // Only the low 16 bits of the width count, so 0x10001 becomes 1. Null data is accepted and gives
  // an image whose checksum stays 0.
  const uint32_t thin = AddImage(context, 0x10001, 4, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
  ASSERT_NE(thin, 0u);
  EXPECT_EQ(Image(thin)->width, 1);
  EXPECT_EQ(Image(thin)->head.checksum, 0u);

  // Turned a quarter, the image's sides exchange.
  ASSERT_EQ(GetTransformedImageInfo(context, a, 90.0f, 1.0f, 1.0f, &info), 1);
  EXPECT_EQ(info.width, kH);
  EXPECT_EQ(info.height, kW);

  // Flag 0x10000 puts an image after the last used handle, not in a gap.
  ReleaseImage(context, thin);
  const uint32_t last = GetBankCount(context, BANK_IMAGES);
  // Freeing handle 1 leaves a gap at the front. The add with kAddAfterLast passes over it, and the
  // next one without the flag fills it.
  ReleaseImage(context, 1);
  EXPECT_EQ(AddImage(context, 2, 2, 0, 0, 0, 0, 0, kAddAfterLast, nullptr, nullptr), last);
  EXPECT_EQ(AddImage(context, 2, 2, 0, 0, 0, 0, 0, 0, nullptr, nullptr), 1u);

  // Five 24-bit pixels take 15 bytes, padded to 18 a row, so two rows make 36.
  EXPECT_EQ(GetImageDataSize(5, 2, kModeRGB24), 36);
  // The pixel rows take 6 bytes and the alpha rows 8, which gives 12 + 16 for two rows.
  EXPECT_EQ(GetImageDataSize(5, 2, kModePalette | kAddAlpha), 12 + 16);
  // The width is cut to its low 16 bits, 5, so two rows of 10 bytes make 20.
  EXPECT_EQ(GetImageDataSize(0x10005, 2, kModeRGB16), 20);
}

TEST_F(ImageBankTest, TransparentColourFollowsTheContext) {
  // The colour is reduced to what the mode can hold. With 15 bits each part keeps its upper five
  // bits, so 0xFF becomes 0xF8; with 16 bits green keeps six and becomes 0xFC. 24 bits change
  // nothing, and 0 stays 0.
  struct {
    int mode;
    COLORREF given, stored;
  } cases[] = {{kModeRGB15, 0xFFFFFF, 0xF8F8F8}, {kModeRGB16, 0xFFFFFF, 0xF8FCF8}, {kModeRGB24, 0x123456, 0x123456},
               {kModeRGB16, 0, 0}};
  for (const auto& c : cases) {
    Mode(c.mode);
    const uint32_t h = AddImage(context, 2, 2, 0, 0, 0, 0, c.given, 0, nullptr, nullptr);
    EXPECT_EQ(Image(h)->transparentColor, c.stored) << c.mode;
  }
}

TEST_F(ImageBankTest, MasksLiveUnderTheImageHandleAndGoWithTheImage) {
  const Bytes plain = Picture32();
  // The image is stored run-compressed, so the mask has to be right for a form whose pixels do not
  // lie in plain rows.
  const uint32_t h = Add(kAddStoreRuns, plain.data());
  auto* mask = static_cast<CollisionMask*>(GetImageMask(context, h, 0));
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->width, kW);
  EXPECT_EQ(mask->bytesPerRow, 4);
  // The mask carries the image's hot spot in its reserved words. They are read as signed here
  // because the second one is negative.
  EXPECT_EQ(static_cast<int32_t>(mask->reserved[0]), 3);
  EXPECT_EQ(static_cast<int32_t>(mask->reserved[1]), -2);
  const uint8_t* rows = reinterpret_cast<uint8_t*>(mask) + kCollisionMaskHeaderSize;
  EXPECT_EQ(rows[0], 0xFF) << "row 0: pixels 0-7 opaque";
  // The lowest bit of a byte is its leftmost pixel. In the second byte, pixel 8 is bit 0, so
  // pixels 9 to 11 are bits 1 to 3, or 0x0E.
  EXPECT_EQ(rows[1] & 0x0E, 0) << "pixels 9-11 transparent";
  EXPECT_EQ(GetImageMask(context, h, 0), mask) << "built once";
  ASSERT_NE(GetImageMask(context, h, 1), nullptr);
  // The added reference makes the count 2. The first release must leave the masks in place, and
  // only the one that brings it to 0 frees them with the image.
  AddImageRef(context, h);
  EXPECT_EQ(ReleaseImage(context, h), 1);
  EXPECT_NE(GetBankItem(context, BANK_IMAGE_MASKS, h), nullptr);
  EXPECT_EQ(ReleaseImage(context, h), 0);
  EXPECT_EQ(GetBankItem(context, BANK_IMAGE_MASKS, h), nullptr);
  EXPECT_EQ(GetBankItem(context, BANK_PLATFORM_MASKS, h), nullptr);
  // A handle without an image gives -1, which tells it apart from the 0 of a last release.
  EXPECT_EQ(ReleaseImage(context, 50), -1);
}

TEST_F(ImageBankTest, ARunCompressedFormWithoutMemoryKeepsThePlainImage) {
  const Bytes plain = Picture32();
  ASSERT_NE(Add(0, plain.data()), 0u);  // the bank exists
  // The item succeeds; the form's buffer fails, also after the heap is
  // compacted.
  velm::InjectAllocFailures(1, 2);
  const uint32_t h = Add(kAddStoreRuns, plain.data());
  // Cleared before any check, because reading the pixels back must be able to allocate.
  velm::ClearAllocFailures();
  ASSERT_NE(h, 0u);
  EXPECT_EQ(Image(h)->flags, 0u);
  EXPECT_EQ(Pixels(h), plain);
}

TEST_F(ImageBankTest, DibsAreAddedWithTheirPixelsAndTheAlphaAfterThem) {
  // A 24-bit bottom-up DIB of 3 x 2 pixels, rows of 12 bytes, then the alpha
  // plane (rows of 4 bytes).
  Bytes dib(sizeof(BITMAPINFOHEADER) + 24 + 8, 0);
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = 3;
  header->biHeight = 2;
  header->biPlanes = 1;
  header->biBitCount = 24;
  // A 24-bit DIB has no colour table here, so the pixels start right behind the header.
  uint8_t* bits = dib.data() + sizeof(BITMAPINFOHEADER);
  // The positive height means that the bottom row comes first in memory. The rows are coloured in
  // different channels so that a wrong row order or swapped channels would show.
  for (int x = 0; x < 3; ++x) {
    bits[3 * x] = static_cast<uint8_t>(10 + x);        // bottom row: blue
    bits[12 + 3 * x + 2] = static_cast<uint8_t>(20 + x);  // top row: red
  }
  const Bytes alpha = {1, 2, 3, 0, 4, 5, 6, 0};
  // The pixels take 2 * 12 = 24 bytes, and the alpha plane is expected directly after them.
  std::copy(alpha.begin(), alpha.end(), bits + 24);
  ImageInfo info = {};
  info.hotX = 1;
  info.actionY = -4;
  const uint32_t h = AddImageFromDib(context, &info, dib.data(), 0, kAddAlpha);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(Image(h)->hotX, 1);
  EXPECT_EQ(Image(h)->actionY, -4);
  EXPECT_EQ(Image(h)->flags, kImageAlpha);
  EXPECT_NE(Image(h)->head.checksum, 0u);
  // The top row comes first now, with 20 to 22 in the red byte, and each pixel has grown to 4
  // bytes. The alpha rows are not turned over: they come back in the order they were given.
  const Bytes expected = {0, 0, 20, 0, 0, 0, 21, 0, 0, 0, 22, 0, 10, 0, 0, 0, 11, 0, 0, 0, 12, 0, 0, 0};
  EXPECT_EQ(Pixels(h), Cat(expected, alpha));
  // The default form shares an identical image.
  const uint32_t a = AddImageFromDibDefault(context, &info, dib.data());
  EXPECT_EQ(AddImageFromDibDefault(context, &info, dib.data()), a);
  EXPECT_EQ(Image(a)->head.refCount, 2u);
  EXPECT_EQ(AddImageFromDib(context, &info, nullptr, 0, 0), 0u);
}

TEST_F(ImageBankTest, PalettesRemapTablesAndPremultiplying) {
  // An 8-bit source in a 32-bit context takes its colours from a given
  // 256-entry palette.
  LogPalette256 palette = {};
  palette.palVersion = 0x300;
  palette.palNumEntries = 256;
  // Palette entries are written red, green, blue, while pixels store blue first. Index 1 therefore
  // becomes 50, 100, 200, and index 0, an entry left at zero, becomes black.
  palette.palPalEntry[1] = {200, 100, 50, 0};
  palette.palPalEntry[2] = {1, 2, 3, 0};
  const Bytes indexes = {1, 2, 0, 0};  // 3 x 1, rows of 4 bytes
  const uint32_t colours =
      AddImage(context, 3, 1, 0, 0, 0, 0, 0, kModePalette, indexes.data(), &palette);
  ASSERT_NE(colours, 0u);
  EXPECT_EQ(Pixels(colours), (Bytes{50, 100, 200, 0, 3, 2, 1, 0, 0, 0, 0, 0}));
  // Premultiplied by the alpha plane when the pixels are converted (here
  // from an LZ4 source).
  const Bytes pixels = {100, 100, 100, 0, 100, 100, 100, 0}, alpha = {0, 255, 0, 0};
  // The first pixel has alpha 0 and turns black; the second has 255 and keeps its 100s. The plane
  // itself is stored unchanged.
  const uint32_t premultiplied = AddImage(context, 2, 1, 0, 0, 0, 0, 0,
                                          kAddAlpha | kAddPremultiply | kAddSourceLZ4,
                                          LZ4Source(Cat(pixels, alpha)).data(), nullptr);
  ASSERT_NE(premultiplied, 0u);
  EXPECT_EQ(Pixels(premultiplied), Cat(Bytes{0, 0, 0, 0, 100, 100, 100, 0}, alpha));
  // In the 8-bit mode an index table remaps an 8-bit source.
  Mode(kModePalette);
  uint8_t table[256];
  // The reversed table sends 1 to 254, 2 to 253 and 0 to 255, so an index that was not remapped
  // cannot pass by chance.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
  // In this mode the last argument is a table of 256 bytes and not a palette. The fourth byte of
  // the row is padding and is expected as 0, not as the 255 the table would give.
  const uint32_t remapped = AddImage(context, 3, 1, 0, 0, 0, 0, 0, 0, indexes.data(), table);
  ASSERT_NE(remapped, 0u);
  EXPECT_EQ(Pixels(remapped), (Bytes{254, 253, 255, 0}));
}

TEST_F(ImageBankTest, PackedPixelsComeBackInTheUnitAsked) {
  const Bytes plain = Picture32();
  const uint32_t h = Add(kAddStoreRuns, plain.data());
  // The image is stored in another compressed form, so it has to be expanded first and then packed
  // in the unit asked for.
  EXPECT_EQ(Pixels(h, 2), PixelRuns(plain, 2));
  EXPECT_EQ(Pixels(h, 4), PixelRuns(plain, 4));
}

// ---- Damaged images ----

// A source copied to the end of a guard block, so reading one byte past it
// faults.
struct Guarded {
  // The block is one byte longer than the source, and that byte is 0. The source thus lies
  // directly before the end of the block, whatever its length.
  explicit Guarded(const Bytes& bytes) : data(static_cast<uint8_t*>(velm::GuardAlloc(bytes.size() + 1, 1))) {
    std::memcpy(data, bytes.data(), bytes.size());
    data[bytes.size()] = 0;
  }
  ~Guarded() { velm::GuardFree(data); }
  uint8_t* data;
};

void Put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

// The damaged sources of every form, each with the flags it comes with.
struct Damaged {
  const char* name;
  uint32_t flags;
  Bytes source;
};
// Each entry starts from a valid form and damages one thing, so that a refusal can be traced to a
// single check. Both arguments must be intact forms of the same picture.
std::vector<Damaged> DamagedSources(const Bytes& plain, const Bytes& runs) {
  std::vector<Damaged> out;
  // Pixel runs that unpack to more than the image.
  out.push_back({"runs past the image", 0x100, PixelRuns(Cat(plain, plain), 1)});
  Bytes literal = PixelRuns(plain, 4);
  // Inserted ahead of the last byte, the repeat follows runs that have already filled the image.
  literal.insert(literal.end() - 1, {0x7F, 1, 2, 3});
  out.push_back({"a repeat past the image", 0x400, literal});
  // LZ4 whose unpacked size is not the image's, or whose block is broken.
  Bytes lz4 = LZ4Source(plain);
  Bytes big = lz4;
  // The word at offset 4 is the unpacked size. It now claims 2352 bytes where the image holds 588.
  Put32(big, 4, static_cast<uint32_t>(plain.size() * 4));
  out.push_back({"LZ4 size too large", kAddSourceLZ4, big});
  out.push_back({"LZ4 size too large, kept", kAddSourceLZ4 | kAddStoreLZ4, big});
  Bytes small = lz4;
  Put32(small, 4, 8);
  out.push_back({"LZ4 size too small", kAddSourceLZ4, small});
  Bytes broken = lz4;
  // The damage starts at offset 8, behind the two size words. These stay correct, so the fault can
  // only be found in the block itself.
  for (size_t i = 8; i < broken.size(); i += 3) broken[i] ^= 0xA5;
  out.push_back({"LZ4 block broken", kAddSourceLZ4, broken});
  out.push_back({"LZ4 block broken, kept", kAddSourceLZ4 | kAddStoreLZ4, broken});
  // Run-compressed blocks: a row that passes its width, a row entry out of
  // place, a table larger than the block.
  Bytes wide = runs;
  // The row table takes 8 bytes for each of the 7 rows behind the leading total, so offset 60 is
  // the first count of the first row. It claims 200 pixels in a row of 21.
  wide[4 + 8 * kH] = 200;
  out.push_back({"runs: counts past the width", kAddSourceRuns, wide});
  Bytes moved = runs;
  // Offset 12 is where the second row's entry begins. The first row stays valid, so checking that
  // one alone would not be enough.
  Put32(moved, 4 + 8, 0x7FFFFF00);
  out.push_back({"runs: row entry out of place", kAddSourceRuns | kAddStoreRuns, moved});
  Bytes shortTotal = runs;
  // A total of 12 cannot even hold the table, which needs 56 bytes.
  Put32(shortTotal, 0, 12);
  out.push_back({"runs: total smaller than the table", kAddSourceRuns, shortTotal});
  // Only the first three words are left, and the third one, the length of the part before the
  // pixels, is made huge. It has to be checked against the total before it is used to find the
  // packed data.
  Bytes packedRuns(runs.begin(), runs.begin() + 12);
  Put32(packedRuns, 8, 0x7FFFFFF0);
  out.push_back({"runs with packed pixels: lead past the total", kAddSourceRuns | 0x100, packedRuns});
  // Packed pixels of the run-compressed form hold no alpha plane: an alpha
  // plane asked of them is refused, wherever it might lie.
  uint32_t leadLength;
  std::memcpy(&leadLength, &runs[8], 4);
  // The length does not count the total in front of it, hence the 4. It is widened first so that
  // the sum is made in size_t.
  const size_t lead = size_t{leadLength} + 4;
  const Bytes packedForm =
      Cat(Bytes(runs.begin(), runs.begin() + lead), PixelRuns(Bytes(runs.begin() + lead, runs.end()), 1));
  out.push_back({"runs with packed pixels and an alpha plane", kAddSourceRuns | 0x100 | kAddAlpha,
                 Cat(packedForm, Alpha())});
  return out;
}

TEST_F(ImageBankTest, DamagedSourcesOfEveryFormAreRefused) {
  const Bytes plain = Picture32();
  const uint32_t runsImage = Add(kAddStoreRuns, plain.data());
  const Bytes runs(reinterpret_cast<uint8_t*>(Image(runsImage) + 1),
                   reinterpret_cast<uint8_t*>(Image(runsImage) + 1) + Image(runsImage)->head.dataSize);
  // Handles above this count can only come from the loop below, so an item found there would be
  // one that a refused add left behind.
  const uint32_t before = GetBankCount(context, BANK_IMAGES);
  velm::SetGuardPageMode(true);
  for (const Damaged& d : DamagedSources(plain, runs)) {
    Guarded source(d.source);
    // The dimensions passed are the right ones for the picture, so the refusal has to come from
    // the damaged source or its flags.
    EXPECT_EQ(Add(d.flags, source.data), 0u) << d.name;
  }
  velm::SetGuardPageMode(false);
  for (uint32_t h = before + 1; h <= GetBankCount(context, BANK_IMAGES); ++h)
    EXPECT_EQ(GetBankItem(context, BANK_IMAGES, h), nullptr) << "no image left behind";
}

TEST_F(ImageBankTest, DamagedStoredImagesAreNotShown) {
  const Bytes plain = Picture32();
  struct {
    const char* name;
    uint32_t flags;
    // The damage is done to the copy made below. The lambdas capture nothing, so they fit a plain
    // function pointer.
    void (*damage)(ImageHeader*);
  } cases[] = {
      {"plain: huge size", 0, [](ImageHeader* i) { i->width = i->height = 65535; }},
      {"plain: data short", 0, [](ImageHeader* i) { i->head.dataSize -= 1; }},
      {"plain: alpha plane missing", 0, [](ImageHeader* i) { i->flags |= kImageAlpha; }},
      {"LZ4: size word", kAddStoreLZ4, [](ImageHeader* i) { reinterpret_cast<uint32_t*>(i + 1)[0] += 4; }},
      {"LZ4: size of 65535 x 65535 x 4",
       kAddStoreLZ4, [](ImageHeader* i) { i->width = i->height = 65535; }},
      {"LZ4: alpha flag without the plane", kAddStoreLZ4, [](ImageHeader* i) { i->flags |= kImageAlpha; }},
      {"runs: total", kAddStoreRuns, [](ImageHeader* i) { reinterpret_cast<uint32_t*>(i + 1)[0] += 100; }},
      {"runs: height", kAddStoreRuns, [](ImageHeader* i) { i->height += 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t h = Add(c.flags, plain.data());
    ASSERT_NE(h, 0u);
    ImageHeader* image = Image(h);
    // The stored item copied to the end of a guard block and damaged there.
    const size_t size = image->head.headerSize + image->head.dataSize;
    velm::SetGuardPageMode(true);
    auto* copy = static_cast<ImageHeader*>(velm::GuardAlloc(size, 1));
    std::memcpy(copy, image, size);
    c.damage(copy);
    cImageSurface shown;
    // The surface is set up from the copy's address and not from a handle, since the copy is not
    // in the bank. For 65535 x 65535 x 4 the byte count is above 17 thousand million and does not
    // fit in 32 bits, so a wrapped product must not pass the size check.
    EXPECT_EQ(shown.InitOverImage(context, copy), 0);
    EXPECT_EQ(shown.HasPixels(), 0);
    velm::GuardFree(copy);
    velm::SetGuardPageMode(false);
  }
}

}  // namespace
