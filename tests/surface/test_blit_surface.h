// Fixtures of the blit tests: a surface class over a block of its own whose
// locks, class answers and compatible surfaces the tests can steer and
// count, with loading from and reading into the reference model's images.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/seams.h"
#include "pixel/pixel_engine.h"
#include "support/palette_test.h"
#include "support/pixel_buffer.h"
#include "support/pixel_model.h"
#include "velm/memory.h"
#include "velm/palette.h"
#include "velm/pixel.h"
#include "velm/surface.h"

namespace blittest {

using pxmodel::Format;

// A surface whose rows come from MemAlloc (so guard-page mode puts the end
// of the block against an inaccessible page). Rows are the library pitch, or
// exactly the pixels with `tight`; top-down, or bottom-up with `upwards`.
class TestSurface : public cSurfaceImplementation {
 public:
  inline static int live = 0;  // surfaces of this class not yet destroyed
  inline static int created = 0;  // CreateCompatible calls that made a surface
  inline static int passCreations = 0;  // with failCreations: calls that succeed first
  inline static int failCreations = 0;  // then the next n CreateCompatible calls fail

  int locks = 0, unlocks = 0;
  bool failLock = false;
  bool dcOnly = false;
  bool compressed = false;
  int classCode = 1;

  TestSurface() { ++live; }
  TestSurface(int w, int h, int depth, bool upwards = false, bool tight = false) {
    ++live;
    InitFormat(w, h, depth);
    if (tight) pitch = rowStep = w * bytesPerPixel;
    Allocate(upwards);
  }
  ~TestSurface() {
    MemFree(reinterpret_cast<void**>(&bitsBlock));
    bits = nullptr;
    --live;
  }
  TestSurface(const TestSurface&) = delete;
  TestSurface& operator=(const TestSurface&) = delete;

  void DeleteThis(int deleteFlags) override {
    this->~TestSurface();
    if (deleteFlags & kDeleteFree) ::operator delete(this);
  }
  cSurfaceImplementation* CreateCompatible(int w, int h) override {
    if (failCreations > 0) {
      if (passCreations > 0) {
        --passCreations;
      } else {
        --failCreations;
        return nullptr;
      }
    }
    if (w < 0 || h < 0) return nullptr;
    TestSurface* s = new TestSurface();
    s->CopyFormat(this, w, h, LibraryPitch(w, depth));
    s->opRow = &velm::pixel::PixelOpTable[depthRow];  // a copy of run-compressed pixels is plain
    s->pitch = s->rowStep = LibraryPitch(w, depth);
    if (!s->AllocateOrFail(false)) {
      s->Release();
      return nullptr;
    }
    ++created;
    return s;
  }
  // Successful locks are counted; each must be undone by one Unlock.
  int Lock() override {
    if (failLock || !cSurfaceImplementation::Lock()) return 0;
    ++locks;
    return 1;
  }
  void Unlock() override { ++unlocks; }
  int IsDCOnly() override { return dcOnly; }
  int IsCompressed() override { return compressed; }
  int GetClassCode() override { return classCode; }

  // Native pixel values and alpha bytes.
  uint8_t* At(int x, int y) const { return bits + static_cast<intptr_t>(y) * rowStep + x * bytesPerPixel; }
  uint32_t Get(int x, int y) const {
    uint32_t v = 0;
    std::memcpy(&v, At(x, y), bytesPerPixel);
    return v;
  }
  void Set(int x, int y, uint32_t v) { std::memcpy(At(x, y), &v, bytesPerPixel); }
  uint8_t& Alpha(int x, int y) const { return alphaBits[static_cast<intptr_t>(y) * alphaRowStep + x]; }

  // Pixels (and the alpha plane when the image has one) from a model image.
  void Load(const pxmodel::Image& img) {
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) Set(x, y, img.At(x, y));
    if (!img.alpha.empty()) {
      if (!alphaBits) CreateAlphaPlane();
      for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) Alpha(x, y) = img.alpha[static_cast<size_t>(y) * img.width + x];
    }
    transparentValue = img.transparentValue;
  }
  pxmodel::Image Image() const {
    pxmodel::Image img(static_cast<Format>(depthRow), width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) img.At(x, y) = Get(x, y);
    if (alphaBits) {
      img.alpha.resize(static_cast<size_t>(width) * height);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) img.alpha[static_cast<size_t>(y) * width + x] = Alpha(x, y);
    }
    img.transparentValue = transparentValue;
    return img;
  }
  // Every pixel (and alpha byte when both have a plane) equals the image's.
  ::testing::AssertionResult Matches(const pxmodel::Image& img) const {
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        if (Get(x, y) != img.At(x, y))
          return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is 0x" << std::hex << Get(x, y)
                                               << ", expected 0x" << img.At(x, y);
        if (alphaBits && !img.alpha.empty() && Alpha(x, y) != img.AlphaAt(x, y))
          return ::testing::AssertionFailure() << "alpha (" << x << ", " << y << ") is " << int(Alpha(x, y))
                                               << ", expected " << img.AlphaAt(x, y);
      }
    return ::testing::AssertionSuccess();
  }
  void Fill(uint32_t value) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) Set(x, y, value);
  }
  bool LocksBalanced() const { return locks == unlocks; }

 private:
  bool AllocateOrFail(bool upwards) {
    void* block = nullptr;
    const size_t size = static_cast<size_t>(pitch) * (height > 0 ? height : 1);
    if (!MemAlloc(size ? size : 1, &block)) return false;
    std::memset(block, 0, size ? size : 1);
    bitsBlock = static_cast<uint8_t*>(block);
    bits = bitsBlock;
    if (upwards && height > 0) {
      bottomUp = -1;
      rowStep = -pitch;
      bits = bitsBlock + static_cast<intptr_t>(pitch) * (height - 1);
    }
    return true;
  }
  void Allocate(bool upwards) { ASSERT_TRUE(AllocateOrFail(upwards)); }
};

// The thread's palette list for each test, palettes made of given colours,
// and checks that every temporary surface is released and every lock undone.
class BlitTest : public velmtest::PaletteTest {
 protected:
  void SetUp() override {
    PaletteTest::SetUp();
    TestSurface::created = 0;
    TestSurface::failCreations = 0;
    TestSurface::passCreations = 0;
    liveAtStart_ = TestSurface::live;
  }
  void TearDown() override {
    owned_.clear();
    EXPECT_EQ(TestSurface::live, liveAtStart_) << "a temporary surface was not released";
    TestSurface::failCreations = 0;
    PaletteTest::TearDown();
  }
  // Colours that differ in every channel, none black.
  SharedPalette* Rainbow() {
    return MakePalette([](int i) { return RGB(((i * 37) & 0xFF) | 1, (i * 91 + 7) & 0xFF, (i * 53 + 100) & 0xFF); });
  }
  SharedPalette* Greys() {
    return MakePalette([](int i) { return RGB(i, i, i); });
  }
  // A surface of a model format, with a palette for 8 bits.
  TestSurface* Make(Format f, int w, int h, bool upwards = false, SharedPalette* palette = nullptr) {
    auto* s = new TestSurface(w, h, pxmodel::DepthOf(f), upwards);
    if (f == pxmodel::F8) s->SetPalette(palette ? palette : Rainbow(), 0);
    owned_.emplace_back(s);
    return s;
  }
  struct Releaser {
    void operator()(TestSurface* s) const { s->Release(); }
  };
  std::vector<std::unique_ptr<TestSurface, Releaser>> owned_;
  int liveAtStart_ = 0;
};

inline std::vector<Format> AllFormats() {
  return {pxmodel::F8, pxmodel::F15, pxmodel::F16, pxmodel::F24, pxmodel::F32};
}

// A model image of random values; `transparentEvery` > 0 makes about one
// pixel in that many equal the transparent value.
inline pxmodel::Image Random(std::mt19937& rng, Format f, int w, int h, uint32_t transparentValue = 0) {
  return pxtest::RandomImage(rng, f, w, h, transparentValue);
}

// The value of a colour in a format (8-bit: a palette index given as is).
inline uint32_t Value(Format f, uint32_t colour) { return f == pxmodel::F8 ? colour : pxmodel::Pack(f, colour); }

}  // namespace blittest
