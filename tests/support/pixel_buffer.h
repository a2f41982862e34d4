// Real pixel memory for the pixel-engine tests: a PixelDescriptor over a block
// laid out top-down with padding, bottom-up, or tight (rows without padding)
// with the last row ending against an inaccessible page. Every byte of the
// block that is not a pixel holds a marker, so writes outside the pixels show.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/seams.h"
#include "pixel/pixel_engine.h"
#include "support/pixel_model.h"
#include "velm/pixel.h"

namespace pxtest {

enum Layout { kTopDown = 0, kBottomUp = 1, kTightGuard = 2 };

// Every pixel format and every buffer layout, for the tables of the tests.
inline const pxmodel::Format kAllFormats[] = {pxmodel::F8, pxmodel::F15, pxmodel::F16, pxmodel::F24, pxmodel::F32};
inline const Layout kAllLayouts[] = {kTopDown, kBottomUp, kTightGuard};
inline const char* LayoutName(Layout l) {
  static const char* names[] = {"top-down", "bottom-up", "tight at guard page"};
  return names[l];
}

constexpr uint8_t kMarker = 0xA5;

// A block of memory: ordinary (with marker bytes around) or a guard block
// whose last byte lies right before an inaccessible page.
class Block {
 public:
  Block(size_t size, bool guard) : size_(size), guard_(guard) {
    if (guard) {
      base_ = static_cast<uint8_t*>(velm::GuardAlloc(size, 1));
    } else {
      storage_.assign(size + 2 * kLead, kMarker);
      base_ = storage_.data() + kLead;
    }
    std::memset(base_, kMarker, size);
  }
  ~Block() {
    if (guard_) velm::GuardFree(base_);
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  uint8_t* data() const { return base_; }
  size_t size() const { return size_; }
  // The marker bytes before and after an ordinary block are untouched.
  bool SurroundIntact() const {
    if (guard_) return true;
    for (size_t i = 0; i < kLead; ++i)
      if (storage_[i] != kMarker || storage_[kLead + size_ + i] != kMarker) return false;
    return true;
  }

 private:
  static constexpr size_t kLead = 32;
  size_t size_;
  bool guard_;
  uint8_t* base_ = nullptr;
  std::vector<uint8_t> storage_;
};

inline int RowOf(pxmodel::Format f) { return static_cast<int>(f); }

// Pixels of one format in one layout, with an optional alpha plane laid out
// the same way.
class PixelBuffer {
 public:
  PixelBuffer(pxmodel::Format format, int width, int height, Layout layout, bool withAlpha = false)
      : format_(format), layout_(layout) {
    const int bpp = pxmodel::BytesOf(format);
    // Padding of an odd size puts rows at every alignment.
    pitch_ = layout == kTightGuard ? width * bpp : width * bpp + 7;
    pixels_.reset(new Block(static_cast<size_t>(pitch_) * height, layout == kTightGuard));
    std::memset(&d_, 0, sizeof(d_));
    d_.width = width;
    d_.height = height;
    d_.clipRight = width;
    d_.clipBottom = height;
    d_.depth = pxmodel::DepthOf(format);
    d_.depthRow = RowOf(format);
    d_.bytesPerPixel = bpp;
    d_.bitsBlock = pixels_->data();
    d_.pitch = pitch_;
    if (layout == kBottomUp) {
      d_.bits = pixels_->data() + static_cast<size_t>(pitch_) * (height - 1);
      d_.rowStep = -pitch_;
      d_.bottomUp = -1;
    } else {
      d_.bits = pixels_->data();
      d_.rowStep = pitch_;
    }
    d_.opRow = &velm::pixel::PixelOpTable[RowOf(format)];
    if (withAlpha) {
      alphaPitch_ = layout == kTightGuard ? width : width + 5;
      alpha_.reset(new Block(static_cast<size_t>(alphaPitch_) * height, layout == kTightGuard));
      d_.alphaBlock = alpha_->data();
      d_.alphaPitch = alphaPitch_;
      if (layout == kBottomUp) {
        d_.alphaBits = alpha_->data() + static_cast<size_t>(alphaPitch_) * (height - 1);
        d_.alphaRowStep = -alphaPitch_;
      } else {
        d_.alphaBits = alpha_->data();
        d_.alphaRowStep = alphaPitch_;
      }
    }
  }

  PixelDescriptor* d() { return &d_; }
  int width() const { return d_.width; }
  int height() const { return d_.height; }

  uint8_t* At(int x, int y) const {
    return d_.bits + static_cast<intptr_t>(y) * d_.rowStep + static_cast<intptr_t>(x) * d_.bytesPerPixel;
  }
  uint32_t Get(int x, int y) const {
    uint32_t v = 0;
    std::memcpy(&v, At(x, y), d_.bytesPerPixel);
    return v;
  }
  void Set(int x, int y, uint32_t v) { std::memcpy(At(x, y), &v, d_.bytesPerPixel); }
  uint8_t& Alpha(int x, int y) const { return d_.alphaBits[static_cast<intptr_t>(y) * d_.alphaRowStep + x]; }

  void Load(const pxmodel::Image& img) {
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        Set(x, y, img.At(x, y));
        if (alpha_) Alpha(x, y) = img.alpha[static_cast<size_t>(y) * img.width + x];
      }
    d_.transparentValue = img.transparentValue;
    if (img.mmx) d_.flags |= kSurfaceMmx;
  }

  // Every pixel equals the model's; the first difference is reported.
  ::testing::AssertionResult Matches(const pxmodel::Image& img) const {
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        if (Get(x, y) != img.At(x, y))
          return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is 0x" << std::hex << Get(x, y)
                                               << ", expected 0x" << img.At(x, y);
    return ::testing::AssertionSuccess();
  }

  // No byte outside the pixels (row padding, the surroundings of the block)
  // was written.
  ::testing::AssertionResult PaddingIntact() const {
    const int rowBytes = d_.width * d_.bytesPerPixel;
    for (int y = 0; y < d_.height; ++y) {
      const uint8_t* rowStart = pixels_->data() + static_cast<size_t>(y) * pitch_;
      for (int i = rowBytes; i < pitch_; ++i)
        if (rowStart[i] != kMarker) return ::testing::AssertionFailure() << "padding of memory row " << y << " written";
    }
    if (!pixels_->SurroundIntact()) return ::testing::AssertionFailure() << "bytes around the pixel block written";
    if (alpha_ && !alpha_->SurroundIntact()) return ::testing::AssertionFailure() << "bytes around the plane written";
    return ::testing::AssertionSuccess();
  }

 private:
  pxmodel::Format format_;
  Layout layout_;
  int pitch_ = 0;
  int alphaPitch_ = 0;
  PixelDescriptor d_;
  std::unique_ptr<Block> pixels_;
  std::unique_ptr<Block> alpha_;
};

// Random native values of a format (15-bit words with bit 15 set or clear).
inline uint32_t RandomValue(std::mt19937& rng, pxmodel::Format f) {
  return static_cast<uint32_t>(rng()) & pxmodel::MaskOf(f);
}

// An image of random values where about a third equal the transparent value;
// at 32 bits some differ from it only in the fourth byte.
inline pxmodel::Image RandomImage(std::mt19937& rng, pxmodel::Format f, int w, int h, uint32_t transparentValue) {
  pxmodel::Image img(f, w, h);
  img.transparentValue = transparentValue;
  for (uint32_t& v : img.pixels) {
    const unsigned pick = rng() % 12;
    if (pick < 4)
      v = transparentValue;
    else if (pick == 4 && f == pxmodel::F32)
      v = transparentValue ^ 0x80000000u;
    else
      v = RandomValue(rng, f);
  }
  // Runs of transparent and of opaque pixels, as sprites have.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((x / 9 + y) % 3 == 0) img.At(x, y) = transparentValue;
  return img;
}

// Alpha values in runs of 0, of 255 and of mixed values (1..254 included).
inline std::vector<uint8_t> RandomAlpha(std::mt19937& rng, int w, int h) {
  std::vector<uint8_t> a(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; x += 8) {
      const unsigned kind = rng() % 4;
      for (int i = x; i < x + 8 && i < w; ++i) {
        uint8_t v = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<uint8_t>(rng());
        if (kind == 3 && (i & 1)) v = static_cast<uint8_t>(1 + rng() % 254);
        a[static_cast<size_t>(y) * w + i] = v;
      }
    }
  return a;
}

}  // namespace pxtest
