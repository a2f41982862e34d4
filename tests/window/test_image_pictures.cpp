// Bank pictures as packed DIBs, as pixels stretched into a caller's buffer,
// and the test whether a picture is wholly transparent.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "velm/bank.h"
#include "velm/display_window.h"
#include "velm/media.h"
#include "velm/surface_library.h"

namespace {

// Every test gets its own media context, switched to 32-bit mode, so pictures go in as one
// uint32_t per pixel unless the test changes the mode.
class ImagePictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitSurfaceLibrary();
    context_ = CreateMediaContext(GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(context_, nullptr);
    SetDisplayMode(context_, kModeRGB32);
  }
  void TearDown() override {
    DestroyMediaContext(context_);
    FreeSurfaceLibrary();
  }
  // Only the data pointer is passed on, so the vector must hold width * height pixels, row by row
  // from the top. Returns the new picture's handle, which the tests expect to be nonzero.
  uint32_t Add(int width, int height, const std::vector<uint32_t>& pixels) {
    return AddImage(context_, width, height, 0, 0, 0, 0, 0, 0, pixels.data(), nullptr);
  }
  MediaContext* context_ = nullptr;
};

TEST_F(ImagePictureTest, CopyImageToDIBWritesTheSizeItReports) {
  const std::vector<uint32_t> pixels = {0x010203, 0x0A0B0C, 0x112233, 0x445566, 0x778899, 0xAABBCC};
  const uint32_t h = Add(3, 2, pixels);
  ASSERT_NE(h, 0u);
  // No picture has been added under h + 1, so it stands for an unknown handle.
  EXPECT_EQ(CopyImageToDIB(context_, h + 1, 0, nullptr), 0);
  EXPECT_EQ(CopyImageToDIB(nullptr, h, 0, nullptr), 0);
  EXPECT_EQ(CopyImageToDIB(context_, h, 12, nullptr), 0);  // a mode code without a depth
  // Mode 0 takes 24 bits from a true-colour picture; 15-, 16- and 32-bit
  // modes are written at 24 bits, and the size reported is that of the DIB.
  for (int mode : {0, int{kModeRGB24}, int{kModeRGB15}, int{kModeRGB16}, int{kModeRGB32}}) {
    SCOPED_TRACE(mode);
    const int size = CopyImageToDIB(context_, h, mode, nullptr);
    // Three pixels of 3 bytes make 9, padded to a 12-byte row; two rows after the 40-byte header
    // give 64.
    ASSERT_EQ(size, 40 + 12 * 2);
    // The 16 extra bytes of 0xEE reveal a write beyond the reported size.
    std::vector<uint8_t> dib(size + 16, 0xEE);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    EXPECT_NE(CopyImageToDIB(context_, h, mode, header), 0);
    EXPECT_EQ(header->biBitCount, 24);
    EXPECT_EQ(header->biHeight, 2);
    for (int i = size; i < size + 16; ++i) EXPECT_EQ(dib[i], 0xEE) << "written past the size at " << i;
    // Bottom-up rows of blue, green, red.
    const uint8_t* bottom = dib.data() + 40;
    // The first row stored is the picture's last, so it begins with 0x445566, lowest byte first.
    EXPECT_EQ(bottom[0], 0x66);
    EXPECT_EQ(bottom[1], 0x55);
    EXPECT_EQ(bottom[2], 0x44);
    const uint8_t* top = dib.data() + 40 + 12;
    // The third pixel of the top row, 0x112233, starts at byte 2 * 3 = 6.
    EXPECT_EQ(top[6], 0x33);
    EXPECT_EQ(top[8], 0x11);
  }
}

TEST_F(ImagePictureTest, IsImageTransparentLooksAtEveryPixel) {
  std::vector<uint32_t> clear(12, 0);
  const uint32_t empty = Add(4, 3, clear);
  // Only the last of the 12 pixels is set, so a scan that stops early would miss it.
  clear[11] = 0x000100;
  const uint32_t one = Add(4, 3, clear);
  EXPECT_NE(IsImageTransparent(context_, empty), 0);
  EXPECT_EQ(IsImageTransparent(context_, one), 0);
  EXPECT_EQ(IsImageTransparent(context_, one + 5), 0);
}

TEST_F(ImagePictureTest, StretchImageToBufferFillsTheCallersPixels) {
  const uint32_t h = Add(2, 2, {0x111111, 0x222222, 0x333333, 0x444444});
  std::vector<uint32_t> buffer(4 * 4 + 4, 0xDEADBEEF);
  EXPECT_EQ(StretchImageToBuffer(context_, h + 1, 4, 4, buffer.data()), 0);
  EXPECT_EQ(StretchImageToBuffer(context_, h, 0, 4, buffer.data()), 0);
  EXPECT_NE(StretchImageToBuffer(context_, h, 4, 4, buffer.data()), 0);
  // Doubling gives each source pixel a 2 x 2 block: x = 3, y = 1 reads entry 0 * 2 + 1, 0x222222.
  const uint32_t expected[4] = {0x111111, 0x222222, 0x333333, 0x444444};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(buffer[y * 4 + x] & 0xFFFFFF, expected[(y / 2) * 2 + x / 2]) << x << "," << y;
  for (int i = 16; i < 20; ++i) EXPECT_EQ(buffer[i], 0xDEADBEEFu);

  // A 16-bit context fills its buffers with 15-bit pixels.
  SetDisplayMode(context_, kModeRGB16);
  // Add takes 32-bit pixels, so this 16-bit picture goes to AddImage directly.
  const uint16_t green565[4] = {0x07E0, 0x07E0, 0x07E0, 0x07E0};
  const uint32_t g = AddImage(context_, 2, 2, 0, 0, 0, 0, 0, 0, green565, nullptr);
  ASSERT_NE(g, 0u);
  std::vector<uint16_t> small(2 * 2, 0);
  EXPECT_NE(StretchImageToBuffer(context_, g, 2, 2, small.data()), 0);
  // Full green shrinks from six bits to five: 63 becomes 31, and 31 << 5 is 0x03E0.
  for (uint16_t p : small) EXPECT_EQ(p, 0x03E0);
}

}  // namespace
