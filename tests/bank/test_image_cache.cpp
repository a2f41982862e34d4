// Image surfaces (layout, unpacking, the blit-only form, mode codes without a
// depth) and the image surface cache of bank 4 with its atlases and purges,
// served by the test display module.
#include <windows.h>

#include <cstring>
#include <vector>

#include "bank/bank_fixture.h"
#include "bank/bank_store.h"
#include "bank/image_cache.h"
#include "bank/image_surface.h"
#include "drivers/display_modules.h"
#include "drivers/testmodule/testmodule.h"
#include "velm/compress.h"
#include "velm/display_module.h"
#include "velm/memory.h"
#include "velm/stream.h"
#include "velm/surface_handle.h"

namespace {

using velmtest::BankTest;

// The pitch is the byte length of a row with its padding. Five RGB24 pixels fill 15 bytes but the
// row takes 18, the room of six pixels, and five palette pixels take 6. RGB15 and RGB32 get no
// padding here: 5 x 2 = 10 and 3 x 4 = 12.
TEST_F(BankTest, ImageRowsFollowTheImageLayout) {
  struct {
    int mode, width, pitch;
  } cases[] = {{kModeRGB24, 5, 18}, {kModePalette, 5, 6}, {kModeRGB15, 5, 10}, {kModeRGB32, 3, 12}};
  std::vector<uint8_t> pixels(64);
  for (const auto& c : cases) {
    Mode(c.mode);
    cImageSurface surface;
    // No compression and no alpha plane are asked for, so the surface describes the caller's
    // buffer directly and its flags stay 0. The 64 bytes cover the largest case, two rows of 18.
    ASSERT_EQ(surface.InitOverBuffer(context, c.width, 2, 0, pixels.data(), nullptr), 1);
    EXPECT_EQ(surface.GetPitch(), c.pitch) << c.mode;
    EXPECT_EQ(surface.IsCompressed(), 0);
    EXPECT_EQ(surface.flags, 0);
  }
  // Other depths take whole bytes of width x depth bits per row.
  EXPECT_EQ(velm::ComputeImageDataSize(10, 3, 12), 45u);
  // The product is 17179344900, well past 32 bits, so the size has to be computed and returned in
  // a wider type. The line above gives 10 x 12 = 120 bits, or 15 bytes per row, times 3 rows.
  EXPECT_EQ(velm::ComputeImageDataSize(65535, 65535, 32), 65535ull * 65535 * 4);
}

TEST(ImageSurface, SplitImageAlphaKeysOrMovesTheFourthBytes) {
  // Two pixels of 32 bits: blue 1, green 2, red 3, alpha 0 / 200.
  const uint8_t source[8] = {1, 2, 3, 0, 1, 2, 3, 200};
  struct {
    int plane, swap;
    std::vector<uint8_t> result;
  } cases[] = {
      // Alpha 0 becomes the transparent colour RGB(0x10, 0x20, 0x30) in the
      // native form, whatever the swap; the others lose their alpha byte.
      {0, 0, {0x30, 0x20, 0x10, 0, 1, 2, 3, 0}},
      {0, 1, {0x30, 0x20, 0x10, 0, 3, 2, 1, 0}},
      // With a plane the alpha bytes move behind the pixels (a row of 4).
      {1, 0, {1, 2, 3, 0, 1, 2, 3, 0, 0, 200, 0, 0}},
      {1, 1, {3, 2, 1, 0, 3, 2, 1, 0, 0, 200, 0, 0}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> pixels(source, source + 8);
    // The split works in place, so the buffer needs room behind the 8 pixel bytes for an alpha
    // row. Two alpha bytes still take a row of 4, which makes 12.
    pixels.resize(12, 0);
    velm::SplitImageAlpha(pixels.data(), 2, 1, c.plane, c.swap, RGB(0x10, 0x20, 0x30));
    // Cases without a plane expect 8 bytes only, so the spare tail is cut off before the
    // comparison.
    pixels.resize(c.result.size());
    EXPECT_EQ(pixels, c.result) << c.plane << c.swap;
  }
}

TEST_F(BankTest, ModeCodesWithoutADepthGiveNoImageSurface) {
  std::vector<uint8_t> pixels(64);
  // These codes name no pixel depth, so no row size can be worked out. Both ways in must refuse
  // them: the surface stays without pixels, and AddImage returns 0, which is no valid handle.
  for (int code : {0, 9, 10, 15}) {
    context->modeWord = static_cast<uint16_t>(code);
    cImageSurface surface;
    EXPECT_EQ(surface.InitOverBuffer(context, 4, 4, 0, pixels.data(), nullptr), 0) << code;
    EXPECT_EQ(surface.HasPixels(), 0);
    EXPECT_EQ(AddImage(context, 4, 4, 0, 0, 0, 0, 0, 0, pixels.data(), nullptr), 0u) << code;
  }
  // The codes were written straight into the context, so a code that has a depth is put back
  // before the fixture's teardown runs.
  context->modeWord = kModePalette;
}

TEST_F(BankTest, LZ4ImageWithAlphaOwnsPixelsAndPlane) {
  Mode(kModeRGB32);
  // The pixels take 4 x 5 x 3 = 60 bytes. The alpha plane follows with its rows of 5 padded to 8,
  // so 3 rows add 24.
  std::vector<uint8_t> data(4 * 5 * 3 + 8 * 3, 7);
  const uint32_t h = AddImage(context, 5, 3, 0, 0, 0, 0, 0, kAddStoreLZ4 | kAddAlpha, data.data(), nullptr);
  auto* image = reinterpret_cast<ImageHeader*>(GetBankItem(context, BANK_IMAGES, h));
  ASSERT_EQ(image->flags, kImageLZ4 | kImageAlpha);
  cImageSurface surface;
  ASSERT_EQ(surface.InitOverImage(context, image), 1);
  // The image holds packed data, so the surface unpacks it into a block of its own. Pixels and
  // alpha plane share that single block of 84 bytes, with the plane starting at byte 60, and must
  // be released together.
  EXPECT_EQ(surface.ownsBlock, 1);
  EXPECT_EQ(MemSize(surface.bitsBlock), 60u + 24u);
  EXPECT_EQ(surface.alphaBits, surface.bitsBlock + 60);
}

TEST_F(BankTest, RunCompressedImagesAreBlitOnlyAndTypeOneGivesAPlainCopy) {
  Mode(kModeRGB16);
  std::vector<uint8_t> data(2 * 6 * 4, 0);
  // Byte 4 is the low byte of pixel 2 in the first row, at 2 bytes per pixel. Its five lowest bits
  // are the blue channel, and 31 widened to eight bits is 0xF8, which a COLORREF keeps in its top
  // colour byte: 0xF80000.
  data[4] = 0x1F;
  const uint32_t h = AddImage(context, 6, 4, 0, 0, 0, 0, 0, kAddStoreRuns, data.data(), nullptr);
  cSurfaceHandle shown;
  ASSERT_EQ(CreateSurfaceFromImage(context, h, &shown, 0), 1);
  EXPECT_NE(shown.Impl()->IsCompressed(), 0);
  uint32_t colour = 0;
  EXPECT_EQ(shown.Impl()->GetPixel(2, 0, &colour), 0) << "the form cannot be read pixel by pixel";
  // The same handle object is filled a second time. Type 1 unpacks the runs into ordinary pixels,
  // so GetPixel works where it returned 0 for the type 0 surface.
  ASSERT_EQ(CreateSurfaceFromImage(context, h, &shown, 1), 1);
  EXPECT_EQ(shown.Impl()->IsCompressed(), 0);
  ASSERT_NE(shown.Impl()->GetPixel(2, 0, &colour), 0);
  EXPECT_EQ(colour, 0xF80000u);
  // Only one image was added, so the next handle refers to nothing and the call reports failure.
  EXPECT_EQ(CreateSurfaceFromImage(context, h + 1, &shown, 1), 0);
}

// ---- The cache with a display module ----

class ImageCacheTest : public BankTest {
 protected:
  // Display modules still loaded from an earlier test are dropped before the folder is redirected,
  // so that the next mode change loads from the test folder.
  void SetUp() override {
    BankTest::SetUp();
    UnloadDisplayModules();
    velmtest::SetTestModuleBehaviour(L"");
    velm::SetDisplayModuleFolderForTest(velmtest::TestModuleFolder().c_str());
  }
  // The images are freed first, while the context and the module that serves their cached surfaces
  // still exist. The module is unloaded after the base teardown, and the folder override is lifted
  // last.
  void TearDown() override {
    FreeBank(context, BANK_IMAGES);
    BankTest::TearDown();
    UnloadDisplayModules();
    velm::SetDisplayModuleFolderForTest(nullptr);
  }
  // The buffer holds 4 bytes per pixel, so a 32-bit mode must be set before this is called. The
  // result is the image handle, or 0 when the image was refused.
  uint32_t AddPicture(int width, int height) {
    std::vector<uint8_t> pixels(4 * static_cast<size_t>(width) * height, 0x40);
    return AddImage(context, width, height, 0, 0, 0, 0, 0, 0, pixels.data(), nullptr);
  }
  // A cached surface is filed under the same handle as its image. Its record lies directly behind
  // the BankItem header, hence item + 1. Null means that nothing is cached for the image, which is
  // how the tests detect a purge.
  CachedSurfaceEntry* Entry(uint32_t h) {
    BankItem* item = GetBankItem(context, BANK_IMAGE_SURFACES, h);
    return item ? reinterpret_cast<CachedSurfaceEntry*>(item + 1) : nullptr;
  }
};

// The cache reads its time from here once a test has installed TestClock. Time stands still until
// the test assigns a new value, so ages are exact.
uint32_t g_now = 0;
uint32_t TestClock() { return g_now; }

TEST_F(ImageCacheTest, WithoutADisplayModuleNothingIsCached) {
  Mode(kModeRGB32);
  EXPECT_EQ(GetCachedImageSurface(context, AddPicture(4, 4), 0), nullptr);
}

TEST_F(ImageCacheTest, StandaloneSurfacesAreMadeOnceAndPurgedByAgeAndFrame) {
  ASSERT_EQ(SetDisplayMode(context, kModeRGB32 | kModeDisplayModule), kModeRGB32 | kModeDisplayModule);
  velm::SetCacheClockForTest(TestClock);
  g_now = 1000;
  const uint32_t h = AddPicture(8, 5);
  cSurfaceImplementation* surface = GetCachedImageSurface(context, h, 0);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->GetWidth(), 8);
  // The second request returns the same pointer, so the surface was found in the cache and not
  // built again.
  EXPECT_EQ(GetCachedImageSurface(context, h, 0), surface);
  ASSERT_NE(Entry(h), nullptr);
  // Flag value 2 marks a standalone surface, as opposed to 0 for one placed in an atlas.
  EXPECT_EQ(Entry(h)->flags, 2u);
  EXPECT_EQ(Entry(h)->lastUseTime, 1000u);
  // A handle over it comes from the cached surface.
  cSurfaceHandle shown;
  EXPECT_EQ(CreateSurfaceFromImage(context, h, &shown, 2), 1);
  EXPECT_EQ(shown.GetWidth(), 8);
  // Kept entries are never purged; others after 10 s or 4 frames.
  const uint32_t kept = AddPicture(3, 3);
  // The last argument 1 asks for an entry that both purges leave alone.
  ASSERT_NE(GetCachedImageSurface(context, kept, 1), nullptr);
  // The entry was last used at 1000, so its age is exactly 10000 ms here and it survives. One
  // millisecond later it is past the limit and goes.
  g_now = 11000;
  velm::PurgeSurfaceCacheByTime(context);
  EXPECT_NE(Entry(h), nullptr);
  g_now = 11001;
  velm::PurgeSurfaceCacheByTime(context);
  EXPECT_EQ(Entry(h), nullptr);
  EXPECT_NE(Entry(kept), nullptr);
  ASSERT_NE(GetCachedImageSurface(context, h, 0), nullptr);
  // Five frames pass after the surface was made again, one more than the four an unused entry may
  // last.
  context->drawnFrames += 5;
  velm::PurgeSurfaceCacheByFrame(0, reinterpret_cast<intptr_t>(context));
  EXPECT_EQ(Entry(h), nullptr);
  EXPECT_NE(Entry(kept), nullptr);
  // Releasing the image releases its cached surface.
  ASSERT_NE(GetCachedImageSurface(context, h, 0), nullptr);
  EXPECT_EQ(ReleaseImage(context, h), 0);
  EXPECT_EQ(Entry(h), nullptr);
}

TEST_F(ImageCacheTest, TheTimedPurgeVisitsAtMost101EntriesPerCall) {
  ASSERT_EQ(SetDisplayMode(context, kModeRGB32 | kModeDisplayModule), kModeRGB32 | kModeDisplayModule);
  velm::SetCacheClockForTest(TestClock);
  g_now = 0;
  // All 250 entries are stamped with time 0, so at 20000 each one is old enough to go, and the
  // number left shows only how many entries a call visited.
  for (int i = 0; i < 250; ++i) ASSERT_NE(GetCachedImageSurface(context, AddPicture(2, 2), 0), nullptr);
  g_now = 20000;
  auto cached = [&] {
    int n = 0;
    // The bank starts empty and hands out handles from 1 upwards, so 1 to 250 covers all the
    // pictures.
    for (uint32_t h = 1; h <= 250; ++h) n += Entry(h) != nullptr;
    return n;
  };
  velm::PurgeSurfaceCacheByTime(context);
  // The counts fall by 101 per call: 250 - 101 = 149, then 149 - 101 = 48, and the third call
  // takes the rest. The context remembers where a call stopped, and the position returns to 0 once
  // the end is reached.
  EXPECT_EQ(cached(), 149);
  velm::PurgeSurfaceCacheByTime(context);
  EXPECT_EQ(cached(), 48);
  velm::PurgeSurfaceCacheByTime(context);
  EXPECT_EQ(cached(), 0);
  EXPECT_EQ(context->purgePosition, 0);
}

TEST_F(ImageCacheTest, Direct3D11ImagesWithAlphaInTheirPixelsGoToTheModuleAsData) {
  const int mode = kModeRGB32 | kModeDisplayModule | kModeDirect3D11;
  ASSERT_EQ(SetDisplayMode(context, mode), mode);
  // 4 x 4 pixels of 0x80112233 (alpha 0x80), kept LZ4-packed.
  std::vector<uint8_t> pixels(64);
  // The bytes are stored blue first and alpha last.
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 0x33;
    pixels[i + 1] = 0x22;
    pixels[i + 2] = 0x11;
    pixels[i + 3] = 0x80;
  }
  COutputMemFile stream;
  ASSERT_EQ(stream.Create(512), 0);
  ASSERT_EQ(CompressLZ4(&stream, pixels.data(), 64, 1), 0);
  std::vector<uint8_t> source(8);
  // LZ4 source data starts with two 32-bit numbers. The first counts what follows it, the packed
  // bytes plus the 4 bytes of the second number; the second is the unpacked size, 64.
  const uint32_t n = static_cast<uint32_t>(stream.GetSize()) + 4, size = 64;
  std::memcpy(&source[0], &n, 4);
  std::memcpy(&source[4], &size, 4);
  source.insert(source.end(), stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
  const uint32_t h = AddImage(context, 4, 4, 0, 0, 0, 0, 0, kAddSourceLZ4 | kAddStoreLZ4 | kAddLZ4AlphaPacked,
                              source.data(), nullptr);
  ASSERT_NE(h, 0u);
  cSurfaceImplementation* placed = GetCachedImageSurface(context, h, 0);
  ASSERT_NE(placed, nullptr);
  // Class code 26 identifies a surface that sits in an atlas of the module.
  EXPECT_EQ(placed->GetClassCode(), 26);
  uint32_t colour = 0;
  ASSERT_NE(placed->GetPixel(1, 1, &colour), 0);
  EXPECT_EQ(colour, RGB(0x11, 0x22, 0x33)) << "the module gets the image data as stored";
  // Flag 2 demands a surface outside the atlases, built from the same stored image. Its colours
  // must match those of the placed one.
  cSurfaceImplementation* standalone = GetCachedImageSurface(context, h, 2);
  ASSERT_NE(standalone, nullptr);
  EXPECT_NE(standalone->GetClassCode(), 26);
  ASSERT_NE(standalone->GetPixel(2, 3, &colour), 0);
  EXPECT_EQ(colour, RGB(0x11, 0x22, 0x33));
}

TEST_F(ImageCacheTest, Direct3D11ImagesGoIntoAtlasesWithinTheirLimits) {
  const int mode = kModeRGB32 | kModeDisplayModule | kModeDirect3D11;
  ASSERT_EQ(SetDisplayMode(context, mode), mode);
  struct {
    int width, height;
    // The pairs sit on both sides of each limit: widths up to 1533 and heights up to 1535 fit, one
    // more does not. A side of 2 is too small, while 4 is accepted.
    bool atlas;
  } cases[] = {{1533, 4, true}, {1534, 4, false}, {4, 1535, true}, {4, 1536, false}, {2, 8, false}, {8, 2, false}};
  for (const auto& c : cases) {
    const uint32_t h = AddPicture(c.width, c.height);
    cSurfaceImplementation* surface = GetCachedImageSurface(context, h, 0);
    ASSERT_NE(surface, nullptr) << c.width << "x" << c.height;
    EXPECT_EQ(surface->GetClassCode() == 26, c.atlas) << c.width << "x" << c.height;
    EXPECT_EQ(Entry(h)->flags, c.atlas ? 0u : 2u);
  }
  // Flag 2 replaces an atlas entry by a standalone surface.
  const uint32_t first = 1;
  cSurfaceImplementation* standalone = GetCachedImageSurface(context, first, 2);
  ASSERT_NE(standalone, nullptr);
  EXPECT_NE(standalone->GetClassCode(), 26);
  // Purging bank 4 empties the atlases and drops what lived in them.
  const uint32_t small = AddPicture(5, 5);
  ASSERT_EQ(GetCachedImageSurface(context, small, 0)->GetClassCode(), 26);
  EXPECT_EQ(PurgeBank(context, BANK_IMAGE_SURFACES), 0);
  EXPECT_EQ(Entry(small), nullptr);
  // Handle 1 became standalone above, so it does not depend on an atlas and outlives the purge,
  // while the 5 x 5 picture goes together with its atlas.
  EXPECT_NE(Entry(first), nullptr);
  for (cSurfaceImplementation* atlas : context->atlas) EXPECT_EQ(atlas, nullptr);
}

}  // namespace
