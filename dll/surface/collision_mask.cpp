// Building the collision mask of a surface: one bit per pixel, set where the
// pixel is not transparent (its alpha is not 0, or it differs from the
// transparent value, or, for run-compressed pixels, it lies in a copy run).
#include <climits>
#include <cstring>

#include "surface/blit_internal.h"
#include "velm/mask.h"
#include "velm/memory.h"

using velm::blit::HasPlainRows;
using velm::blit::SurfaceLock;

namespace {

inline void SetBit(uint8_t* row, int x) { row[x >> 3] |= static_cast<uint8_t>(1u << (x & 7)); }

// The opaque pixels of one row, marked 1 in `opaque` (width bytes).
class RowSource {
 public:
  explicit RowSource(const cSurfaceImplementation* s) : s_(s) {}
  virtual ~RowSource() = default;
  // False when the row cannot be read.
  virtual bool Read(int y, uint8_t* opaque) = 0;

 protected:
  const cSurfaceImplementation* s_;
};

class AlphaRows : public RowSource {
 public:
  using RowSource::RowSource;
  bool Read(int y, uint8_t* opaque) override {
    const uint8_t* a = s_->alphaBits + static_cast<intptr_t>(y) * s_->alphaRowStep;
    for (int x = 0; x < s_->width; ++x) opaque[x] = a[x] != 0;
    return true;
  }
};

class PixelRows : public RowSource {
 public:
  using RowSource::RowSource;
  bool Read(int y, uint8_t* opaque) override {
    const uint8_t* p = s_->bits + static_cast<intptr_t>(y) * s_->rowStep;
    const uint32_t key = s_->transparentValue;
    switch (s_->depthRow) {
      case PXD_8:
        for (int x = 0; x < s_->width; ++x) opaque[x] = p[x] != (key & 0xFF);
        break;
      case PXD_15:
      case PXD_16:
        for (int x = 0; x < s_->width; ++x) opaque[x] = velm::pixel::Load16(p + 2 * x) != (key & 0xFFFF);
        break;
      case PXD_24:
        for (int x = 0; x < s_->width; ++x) opaque[x] = velm::pixel::Load24(p + 3 * x) != (key & 0xFFFFFF);
        break;
      default:
        for (int x = 0; x < s_->width; ++x) opaque[x] = velm::pixel::Load32(p + 4 * x) != key;
        break;
    }
    return true;
  }
};

// Rows of the run-compressed form: a total size, a table of {counts offset,
// pixels offset} per row (offsets from byte 4), then (skip, copy) byte pairs
// per row. Pixels inside copy runs are opaque. Every offset is checked
// against the block's total size, so a damaged block fails the mask instead
// of being read past its end.
class RunRows : public RowSource {
 public:
  using RowSource::RowSource;
  bool Read(int y, uint8_t* opaque) override {
    const uint8_t* block = s_->bits;
    uint32_t total;
    std::memcpy(&total, block, 4);
    const uint64_t tableEnd = 4 + 8 * static_cast<uint64_t>(s_->height);
    if (total < tableEnd) return false;
    uint32_t countsOffset;
    std::memcpy(&countsOffset, block + 4 + 8 * static_cast<size_t>(y), 4);
    uint64_t pos = 4 + static_cast<uint64_t>(countsOffset);
    std::memset(opaque, 0, static_cast<size_t>(s_->width));
    int x = 0;
    while (x < s_->width) {
      if (pos + 2 > total) return false;
      const int skip = block[pos], copy = block[pos + 1];
      pos += 2;
      x += skip;
      for (int i = 0; i < copy && x < s_->width; ++i) opaque[x++] = 1;
    }
    return true;
  }
};

}  // namespace

int cSurfaceImplementation::BuildCollisionMask(void* mask, int maskFlags) {
  if (width < 0 || height < 0) return 0;
  const int64_t size = velm::CollisionMaskSize(width, height);
  if (size > INT_MAX) return 0;
  if (!mask) return static_cast<int>(size);
  const bool compressed = IsCompressed() != 0;
  if (!compressed && !alphaBits && !HasPlainRows(this)) return 0;
  SurfaceLock lock(this);
  if (!lock.ok()) return 0;

  const int rowBytes = static_cast<int>(velm::CollisionMaskRowBytes(width));
  CollisionMask header{};
  header.headerSize = kCollisionMaskHeaderSize;
  header.width = width;
  header.height = height;
  header.bytesPerRow = rowBytes;
  uint8_t* out = static_cast<uint8_t*>(mask);
  std::memcpy(out, &header, sizeof(header));
  uint8_t* rows = out + kCollisionMaskHeaderSize;
  std::memset(rows, 0, static_cast<size_t>(size - kCollisionMaskHeaderSize));
  if (width == 0 || height == 0) return static_cast<int>(size);

  // Opaque flags of one row, and for platform masks the bits each column may
  // still set.
  uint8_t* opaque = nullptr;
  uint8_t* left = nullptr;
  const bool platform = (maskFlags & kPlatformMask) != 0;
  if (!velm::MemAllocT(static_cast<size_t>(width), &opaque) ||
      (platform && !velm::MemAllocT(static_cast<size_t>(width), &left))) {
    velm::MemFreeT(&opaque);
    return 0;
  }
  if (platform) std::memset(left, kPlatformMaskDepth, static_cast<size_t>(width));

  AlphaRows alphaRows(this);
  PixelRows pixelRows(this);
  RunRows runRows(this);
  RowSource* source = compressed ? static_cast<RowSource*>(&runRows)
                                 : alphaBits ? static_cast<RowSource*>(&alphaRows) : &pixelRows;
  bool readable = true;
  for (int y = 0; y < height && readable; ++y) {
    readable = source->Read(y, opaque);
    if (!readable) break;  // a damaged run-compressed block
    uint8_t* row = rows + static_cast<intptr_t>(y) * rowBytes;
    for (int x = 0; x < width; ++x) {
      if (!opaque[x]) continue;
      if (platform) {
        if (left[x] == 0) continue;
        --left[x];
      }
      SetBit(row, x);
    }
  }
  velm::MemFreeT(&opaque);
  velm::MemFreeT(&left);
  return readable ? static_cast<int>(size) : 0;
}
