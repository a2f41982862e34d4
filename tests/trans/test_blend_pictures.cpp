// The fade's blend of two whole pictures into a third: its one pass over the
// locked pixels must give every byte that a CopyTo of the picture under and
// a blend blit of the picture over give, for any size (odd widths, rows and
// columns of one pixel, the vector groups and their rests), at 24 and 32
// bits, on memory surfaces and bottom-up DIB sections, with the library's
// blend keeping or clearing the fourth byte, and where it must fall back to
// those two calls (a clip rectangle, an origin, an alpha plane, pictures of
// other sizes or depths, the transparent mode, the coefficients 0 and 128).
#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/pixel_copy.h"
#include "core/processor_features.h"
#include "trans/transition_test.h"
#include "velm/ink_effects.h"

namespace transtest {
namespace {

class BlendPicturesTest : public TransitionTest {
 protected:
  void TearDown() override {
    velm::SetCpuFeatureOverride(-1);
    TransitionTest::TearDown();
  }
};

Surface Picture(int width, int height, int depth, int type, std::mt19937& rng) {
  cSurfaceHandle* prototype = nullptr;
  GetSurfacePrototype(&prototype, depth, type, SURF_DRIVER_NONE);
  Surface surface(new cSurfaceHandle());
  if (!prototype || !surface->Create(width, height, prototype)) return nullptr;
  // Every byte of every row at random, the fourth byte of 32-bit pixels too.
  uint8_t* bits = surface->LockBuffer();
  const int rowBytes = width * ((depth + 7) / 8);
  for (int y = 0; y < height; ++y)
    for (int i = 0; i < rowBytes; ++i) bits[static_cast<intptr_t>(y) * surface->GetPitch() + i] = uint8_t(rng());
  surface->UnlockBuffer();
  return surface;
}

std::vector<uint8_t> RowBytes(cSurfaceHandle* surface) {
  const int rowBytes = surface->GetWidth() * ((surface->GetDepth() + 7) / 8);
  std::vector<uint8_t> bytes;
  const uint8_t* bits = surface->LockBuffer();
  for (int y = 0; y < surface->GetHeight(); ++y) {
    const uint8_t* row = bits + static_cast<intptr_t>(y) * surface->GetPitch();
    bytes.insert(bytes.end(), row, row + rowBytes);
  }
  surface->UnlockBuffer();
  return bytes;
}

TEST_F(BlendPicturesTest, GivesTheBytesOfACopyAndABlendBlit) {
  enum Variant { kPlain, kClipped, kOrigin, kAlphaPlane, kSmallerOver, kOtherDepth, kTransparent };
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{1, 1}, {1, 9}, {9, 1}, {3, 5}, {5, 3}, {8, 2}, {13, 3}, {31, 2}, {64, 4}, {103, 10}};
  const uintptr_t coefficients[] = {0, 1, 37, 64, 127, 128};
  std::mt19937 rng(44);
  for (int cpu : {velm::kCpuMmx | velm::kCpuSse | velm::kCpuSse2, velm::kCpuSse | velm::kCpuSse2})
    for (int type : {int(SURF_TYPE_MEMORY), int(SURF_TYPE_DIBDC)})
      for (int depth : {24, 32})
        for (Size size : sizes)
          for (uintptr_t coefficient : coefficients)
            for (Variant variant : {kPlain, kClipped, kOrigin, kAlphaPlane, kSmallerOver, kOtherDepth, kTransparent}) {
              if (variant != kPlain && (size.width < 3 || coefficient != 64)) continue;
              SCOPED_TRACE(testing::Message() << (cpu & velm::kCpuMmx ? "MMX" : "plain") << " blend, type " << type
                                              << ", " << depth << " bits, " << size.width << " x " << size.height
                                              << ", coefficient " << coefficient << ", variant " << variant);
              velm::SetCpuFeatureOverride(cpu);
              const int w = size.width, h = size.height;
              Surface under = Picture(w, h, depth, type, rng);
              Surface over = variant == kSmallerOver ? Picture(w - 1, h, depth, type, rng)
                             : variant == kOtherDepth ? Picture(w, h, depth == 32 ? 24 : 32, type, rng)
                                                      : Picture(w, h, depth, type, rng);
              Surface destination = Picture(w, h, depth, type, rng);
              ASSERT_TRUE(under && over && destination);
              Surface expected(new cSurfaceHandle());
              ASSERT_TRUE(expected->CreateCopy(destination.get(), -1, -1));
              if (variant == kClipped) {
                destination->SetClipRect(1, 0, w - 2, h);
                expected->SetClipRect(1, 0, w - 2, h);
              }
              if (variant == kOrigin) {
                destination->SetOrigin(1, 0);
                expected->SetOrigin(1, 0);
              }
              if (variant == kAlphaPlane) {
                uint8_t* alpha = under->CreateAlpha();
                ASSERT_NE(nullptr, alpha);
                for (int y = 0; y < h; ++y)
                  for (int x = 0; x < w; ++x) alpha[static_cast<intptr_t>(y) * under->GetAlphaPitch() + x] = uint8_t(rng());
              }
              const int mode = variant == kTransparent ? 1 : 0;
              if (mode) over->SetTransparentColor(over->GetPixelFast(0, 0) & 0xFFFFFF);

              under->CopyTo(expected.get());
              over->Blit(expected.get(), 0, 0, mode, INK_BLEND, coefficient, 0);
              const bool keeps = velm::wipe::BlendKeepsFourthByte(destination.get());
              if (depth == 32) {
                EXPECT_EQ(keeps, (cpu & velm::kCpuMmx) != 0);
              }
              velm::wipe::BlendPictures(destination.get(), under.get(), over.get(), mode, coefficient, keeps);
              destination->SetOrigin(0, 0);
              expected->SetOrigin(0, 0);
              ASSERT_EQ(RowBytes(expected.get()), RowBytes(destination.get()));
            }
}

}  // namespace
}  // namespace transtest
