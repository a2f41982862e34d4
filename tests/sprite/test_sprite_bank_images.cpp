// Sprites drawing the images of the context's image bank, through the
// engine's default image and mask lookups, against the same images blitted
// straight onto the background.
#include <vector>

#include "bank/image_surface.h"
#include "sprite_fixture.h"
#include "velm/bank.h"

namespace velmtest {
namespace {

class SpriteBankImageTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    velm::UseBankSpriteImages();
  }

  // A w x h 32-bit image in the given stored form: a colour gradient with a
  // transparent (black) diagonal band.
  uint32_t AddBankImage(int width, int height, int hotX, int hotY, uint32_t seed, uint32_t storeFlags) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        pixels[static_cast<size_t>(y) * width + x] =
            ((x + y) % 5 == 0) ? 0u : (seed + static_cast<uint32_t>(x * 0x0B0301 + y * 0x030B07)) & 0xFFFFFF;
    const uint32_t handle =
        ::AddImage(context_, width, height, hotX, hotY, 0, 0, 0, storeFlags, pixels.data(), nullptr);
    EXPECT_NE(handle, 0u);
    return handle;
  }

  // The background with each image blitted transparently at (x - hot spot).
  cSurfaceImplementation* DirectBlits(const std::vector<std::vector<int>>& placed) {
    cSurfaceImplementation* out = MakeSurface(kWidth, kHeight);
    background_->Blit(out, 0, 0, 0, 0, kWidth, kHeight, 0, 0, 0, 0);
    for (const auto& p : placed) {
      ImageHeader* image = velm::FindImage(context_, static_cast<uint32_t>(p[0]));
      cImageSurface shown;
      EXPECT_TRUE(shown.InitOverImage(context_, image));
      shown.Blit(out, p[1] - image->hotX, p[2] - image->hotY, 0, 0, image->width, image->height, 1, 0, 0, 0);
    }
    return out;
  }
};

TEST_F(SpriteBankImageTest, SpritesDrawBankImagesOfEveryStoredFormLikeADirectBlit) {
  const uint32_t plain = AddBankImage(17, 11, 0, 0, 0x204080, 0);
  const uint32_t packed = AddBankImage(23, 9, 4, 3, 0x402010, kAddStoreLZ4);
  const uint32_t runs = AddBankImage(12, 20, 11, 19, 0x104020, kAddStoreRuns);
  ASSERT_TRUE(velm::FindImage(context_, runs)->flags & kImageRuns);
  ASSERT_TRUE(velm::FindImage(context_, packed)->flags & kImageLZ4);

  std::vector<std::vector<int>> placed = {
      {static_cast<int>(plain), 5, 7},    {static_cast<int>(packed), 40, 30}, {static_cast<int>(runs), 90, 60},
      {static_cast<int>(plain), 150, 110}, {static_cast<int>(runs), 50, 35},
  };
  std::vector<SpriteRec*> sprites;
  int order = 1;
  for (const auto& p : placed)
    sprites.push_back(CreateSprite(&window_, p[1], p[2], static_cast<uint32_t>(p[0]), 1, order++, 0, SPR_RETAINED,
                                   0));
  for (SpriteRec* s : sprites) SetSpriteEffect(&window_, s, kSpriteTransparent, 0);
  // The new state takes the image's size and hot spot from the bank.
  EXPECT_EQ(sprites[1]->fresh.width, 23);
  EXPECT_EQ(sprites[1]->fresh.left, 36);
  EXPECT_EQ(sprites[2]->fresh.top, 41);
  Cycle();
  cSurfaceImplementation* expected = DirectBlits(placed);
  EXPECT_EQ(Differences(expected), 0);
  expected->Release();

  // Moving one sprite over another redraws both from the bank again.
  ModifySprite(&window_, sprites[0], 45, 32, plain);
  placed[0] = {static_cast<int>(plain), 45, 32};
  Cycle();
  expected = DirectBlits(placed);
  EXPECT_EQ(Differences(expected), 0);
  expected->Release();
}

TEST_F(SpriteBankImageTest, TurnedRunCompressedImagesAndMissingImages) {
  const uint32_t runs = AddBankImage(12, 20, 0, 0, 0x104020, kAddStoreRuns);
  SpriteRec* scaled = CreateSprite(&window_, 10, 10, runs, 1, 1, 0, SPR_RETAINED, 0);
  SetSpriteScale(&window_, scaled, 2.0f, 1.5f, 0);
  SpriteRec* missing = CreateSprite(&window_, 60, 10, runs + 7, 1, 2, 0, SPR_RETAINED, 0);
  Cycle();
  ASSERT_NE(scaled->transformed, nullptr);
  EXPECT_EQ(scaled->transformed->GetWidth(), 24);
  EXPECT_EQ(scaled->transformed->GetHeight(), 30);
  EXPECT_EQ(missing->fresh.width, 1);
  // A released image is missing from then on.
  EXPECT_EQ(ReleaseImage(context_, runs), 0);
  velm::SpriteImage image;
  EXPECT_FALSE(velm::FindSpriteImage(context_, runs, &image));
}

TEST_F(SpriteBankImageTest, MasksComeFromTheMaskBanks) {
  const uint32_t h = AddBankImage(16, 8, 2, 1, 0x808080, 0);
  SpriteRec* s = CreateSprite(&window_, 20, 20, h, 1, 1, 0, SPR_RETAINED, 0);
  Cycle();
  struct Case {
    int options;
    int bank;
  };
  for (const Case& c : {Case{0, BANK_IMAGE_MASKS}, Case{1, BANK_PLATFORM_MASKS}, Case{0x1000, BANK_IMAGE_MASKS}}) {
    SCOPED_TRACE(c.options);
    CollisionMask* mask = GetSpriteMask(&window_, s, 0, c.options);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(static_cast<void*>(mask), GetImageMask(context_, h, c.options));
    EXPECT_NE(GetBankItem(context_, c.bank, h), nullptr);
    EXPECT_EQ(GetSpriteCurrentMask(&window_, s, 0, c.options), mask);
  }
  EXPECT_EQ(GetSpriteMask(&window_, s, h + 3, 0), nullptr);
}

}  // namespace
}  // namespace velmtest
