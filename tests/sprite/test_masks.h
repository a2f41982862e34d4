// What the collision tests share: masks made in memory with the library's
// layout, random masks, and sprites placed by hand in a record of their own.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "sprite/sprite_images.h"
#include "velm/mask.h"
#include "window/sprite_pool.h"

namespace velmtest {

// A collision mask: the 44-byte header, then rows of whole 16-bit words.
class TestMask {
 public:
  TestMask(int width, int height, int hotX = 0, int hotY = 0)
      : rowBytes_(static_cast<int>(velm::CollisionMaskRowBytes(width))),
        data_(static_cast<size_t>(velm::CollisionMaskSize(width, height)) + 8, 0) {
    CollisionMask h = {};
    h.headerSize = kCollisionMaskHeaderSize;
    h.width = width;
    h.height = height;
    h.bytesPerRow = rowBytes_;
    h.reserved[0] = static_cast<uint32_t>(hotX);
    h.reserved[1] = static_cast<uint32_t>(hotY);
    std::memcpy(data_.data(), &h, sizeof(h));
  }
  CollisionMask* header() { return reinterpret_cast<CollisionMask*>(data_.data()); }
  uint8_t* bits() { return data_.data() + kCollisionMaskHeaderSize; }
  int width() const { return reinterpret_cast<const CollisionMask*>(data_.data())->width; }
  int height() const { return reinterpret_cast<const CollisionMask*>(data_.data())->height; }
  void Set(int x, int y, bool on = true) {
    uint8_t& b = bits()[y * rowBytes_ + x / 8];
    b = on ? b | (1 << (x & 7)) : b & ~(1 << (x & 7));
  }
  bool Get(int x, int y) const {
    return (data_[kCollisionMaskHeaderSize + y * rowBytes_ + x / 8] >> (x & 7)) & 1;
  }
  void Fill(int x, int y, int w, int h) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) Set(i, j);
  }
  // Every pixel set with the given probability (per mille).
  void Randomise(std::mt19937& rng, int perMille) {
    for (int y = 0; y < height(); ++y)
      for (int x = 0; x < width(); ++x) Set(x, y, static_cast<int>(rng() % 1000) < perMille);
  }

 private:
  int rowBytes_;
  std::vector<uint8_t> data_;
};

// A sprite record outside any pool, with its drawn state set from a
// position, hot spot and size (unscaled, unturned).
inline SpriteRec MakeSprite(uint32_t flags, int layerKey, int x, int y, int hotX, int hotY, int width, int height) {
  SpriteRec s = {};
  s.flags = flags;
  s.layerKey = static_cast<uint16_t>(layerKey);
  s.drawn = SpriteState{x, y, hotX, hotY, width, height, 1.0f, 1.0f, 0.0f, x - hotX, y - hotY,
                        x - hotX + width, y - hotY + height};
  s.fresh = s.drawn;
  return s;
}

// Puts the sprite engine's image lookups in place for one test and takes them
// away again.
class ImageLookups {
 public:
  ImageLookups(velm::SpriteImageLookup images, velm::SpriteMaskLookup masks) {
    velm::SetSpriteImageLookup(images, masks);
  }
  ~ImageLookups() { velm::SetSpriteImageLookup(nullptr, nullptr); }
};

}  // namespace velmtest
