#include "common/pixel_copy.h"

#include <immintrin.h>

#include <cstring>

#include "common/drawing.h"
#include "velm/blend_lanes.h"
#include "velm/ink_effects.h"
#include "velm/surface_handle.h"

namespace velm::wipe {

namespace {

// True when the surface's pixels can be read one by one (not the
// run-compressed form, which only blits, nor a surface without pixels),
// tried at the corner of its clip rectangle.
bool ReadsPixels(cSurfaceHandle* surface) {
  int x = 0, y = 0, width = 0, height = 0;
  surface->GetClipRect(&x, &y, &width, &height);
  uint32_t colour = 0;
  return width > 0 && height > 0 && surface->GetPixel(x, y, &colour) != 0;
}

}  // namespace

PixelCopier::PixelCopier(cSurfaceHandle* source, cSurfaceHandle* destination)
    : source_(source), destination_(destination) {
  destinationBits_ = destination->LockBuffer();
  sourceBits_ = source->LockBuffer();
  const int depth = source->GetDepth();
  int sox = 0, soy = 0, dox = 0, doy = 0;
  source->GetOrigin(&sox, &soy);
  destination->GetOrigin(&dox, &doy);
  direct_ = sourceBits_ && destinationBits_ && depth >= 15 && depth == destination->GetDepth() &&
            source->GetDriver() == SURF_DRIVER_NONE && destination->GetDriver() == SURF_DRIVER_NONE &&
            !source->HasAlpha() && ReadsPixels(source) && ReadsPixels(destination);
  if (!direct_) return;
  bytes_ = (depth + 7) / 8;
  sourcePitch_ = source->GetPitch();
  destinationPitch_ = destination->GetPitch();
  sourceX_ = sox, sourceY_ = soy, sourceWidth_ = source->GetWidth(), sourceHeight_ = source->GetHeight();
  destinationX_ = dox, destinationY_ = doy;
  destinationWidth_ = destination->GetWidth(), destinationHeight_ = destination->GetHeight();
  int cx = 0, cy = 0, cw = 0, ch = 0;
  destination->GetClipRect(&cx, &cy, &cw, &ch);
  clipLeft_ = cx, clipTop_ = cy, clipRight_ = int64_t{cx} + cw, clipBottom_ = int64_t{cy} + ch;
}

PixelCopier::~PixelCopier() {
  source_->UnlockBuffer();
  destination_->UnlockBuffer();
}

void PixelCopier::Copy(int64_t x, int64_t y) {
  if (!direct_) {
    CopySamePlace(source_, destination_, x, y, 1, 1);
    return;
  }
  if (x < clipLeft_ || y < clipTop_ || x >= clipRight_ || y >= clipBottom_) return;
  const int64_t sx = x - sourceX_, sy = y - sourceY_, dx = x - destinationX_, dy = y - destinationY_;
  if (sx < 0 || sy < 0 || sx >= sourceWidth_ || sy >= sourceHeight_) return;
  if (dx < 0 || dy < 0 || dx >= destinationWidth_ || dy >= destinationHeight_) return;
  std::memcpy(destinationBits_ + dy * destinationPitch_ + dx * bytes_, sourceBits_ + sy * sourcePitch_ + sx * bytes_,
              static_cast<size_t>(bytes_));
}

namespace {

// The masks of a blended 16- or 32-byte group: the colour bytes kept from
// the blend, the bytes taken from the pixel drawn over.
struct BlendMasks {
  uint32_t colour, fromOver;
};

// Sixteen bytes of the row, blended and masked.
inline __m128i BlendGroup(const uint8_t* over, const uint8_t* under, __m128i sw, __m128i dw, __m128i colour,
                          __m128i fromOver) {
  const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(over));
  const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under));
  return _mm_or_si128(_mm_and_si128(Blend4(o, u, sw, dw), colour), _mm_and_si128(o, fromOver));
}

// Groups of 32 bytes on processors with AVX2; the bytes done.
__attribute__((target("avx2"))) int64_t BlendRowWide(const uint8_t* over, const uint8_t* under, uint8_t* out,
                                                     int64_t bytes, uint32_t sw, uint32_t dw, BlendMasks masks) {
  const __m256i vsw = _mm256_set1_epi16(static_cast<short>(sw)), vdw = _mm256_set1_epi16(static_cast<short>(dw));
  const __m256i colour = _mm256_set1_epi32(static_cast<int>(masks.colour));
  const __m256i fromOver = _mm256_set1_epi32(static_cast<int>(masks.fromOver));
  int64_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(over + i));
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(under + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_or_si256(_mm256_and_si256(Blend8(o, u, vsw, vdw), colour), _mm256_and_si256(o, fromOver)));
  }
  return i;
}

// One row of `bytes` bytes (whole pixels). The last bytes of the row go
// through a group of 16 in local buffers, so that nothing after the row is
// read or written.
void BlendRow(const uint8_t* over, const uint8_t* under, uint8_t* out, int64_t bytes, uint32_t sw, uint32_t dw,
              BlendMasks masks, bool wide) {
  int64_t i = wide ? BlendRowWide(over, under, out, bytes, sw, dw, masks) : 0;
  const __m128i vsw = _mm_set1_epi16(static_cast<short>(sw)), vdw = _mm_set1_epi16(static_cast<short>(dw));
  const __m128i colour = _mm_set1_epi32(static_cast<int>(masks.colour));
  const __m128i fromOver = _mm_set1_epi32(static_cast<int>(masks.fromOver));
  for (; i + 16 <= bytes; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), BlendGroup(over + i, under + i, vsw, vdw, colour, fromOver));
  if (i == bytes) return;
  alignas(16) uint8_t o[16] = {}, u[16] = {}, r[16];
  const size_t rest = static_cast<size_t>(bytes - i);
  std::memcpy(o, over + i, rest);
  std::memcpy(u, under + i, rest);
  _mm_store_si128(reinterpret_cast<__m128i*>(r), BlendGroup(o, u, vsw, vdw, colour, fromOver));
  std::memcpy(out + i, r, rest);
}

bool ProcessorHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}

// True when `surface` is a plain library surface of `width` x `height` at
// `depth` bits whose pixels the one-pass blend may read and write.
bool PlainPicture(cSurfaceHandle* surface, int width, int height, int depth) {
  int ox = 0, oy = 0;
  surface->GetOrigin(&ox, &oy);
  const int type = surface->GetType();
  return surface->GetDriver() == SURF_DRIVER_NONE && type < SURF_TYPE_MODULE4 && surface->GetDepth() == depth &&
         surface->GetWidth() == width && surface->GetHeight() == height && !ox && !oy && !surface->HasAlpha() &&
         ReadsPixels(surface);
}

}  // namespace

bool BlendKeepsFourthByte(cSurfaceHandle* like) {
  cSurfaceHandle over, under;
  if (!like || !over.Create(1, 1, like) || !under.Create(1, 1, like) || over.GetDepth() != 32 ||
      under.GetDepth() != 32)
    return false;
  uint8_t* bits = over.LockBuffer();
  if (bits) bits[3] = 0xFF;
  over.UnlockBuffer();
  bits = under.LockBuffer();
  if (bits) bits[3] = 0;
  under.UnlockBuffer();
  if (!over.Blit(&under, 0, 0, 0, INK_BLEND, 64, 0)) return false;
  bits = under.LockBuffer();
  const bool kept = bits && bits[3] == 0xFF;
  under.UnlockBuffer();
  return kept;
}

void BlendPictures(cSurfaceHandle* destination, cSurfaceHandle* under, cSurfaceHandle* over, int mode,
                   uintptr_t coefficient, bool keepsFourthByte) {
  const int width = destination->GetWidth(), height = destination->GetHeight(), depth = destination->GetDepth();
  int cx = 0, cy = 0, cw = 0, ch = 0;
  destination->GetClipRect(&cx, &cy, &cw, &ch);
  bool direct = mode == 0 && coefficient >= 1 && coefficient <= 127 && (depth == 24 || depth == 32) && !cx && !cy &&
                cw == width && ch == height && PlainPicture(destination, width, height, depth) &&
                PlainPicture(under, width, height, depth) && PlainPicture(over, width, height, depth);
  uint8_t *out = nullptr, *below = nullptr, *above = nullptr;
  if (direct) {
    out = destination->LockBuffer();
    below = under->LockBuffer();
    above = over->LockBuffer();
    // Drawing into the picture drawn over would read what the copy replaced.
    direct = out && below && above && out != above;
    if (!direct) {
      destination->UnlockBuffer();
      under->UnlockBuffer();
      over->UnlockBuffer();
    }
  }
  if (!direct) {
    under->CopyTo(destination);
    over->Blit(destination, 0, 0, mode, INK_BLEND, coefficient, 0);
    return;
  }
  const uint32_t dw = static_cast<uint32_t>(coefficient), sw = 128 - dw;
  // 24 bits: every byte is a colour byte. 32 bits: the fourth byte is 0 or
  // the drawn pixel's, as the library's blend makes it.
  const BlendMasks masks = depth == 24 ? BlendMasks{0xFFFFFFFFu, 0}
                                       : BlendMasks{0x00FFFFFFu, keepsFourthByte ? 0xFF000000u : 0};
  const int64_t bytes = int64_t{width} * (depth / 8);
  const int64_t outPitch = destination->GetPitch(), belowPitch = under->GetPitch(), abovePitch = over->GetPitch();
  const bool wide = ProcessorHasAvx2();
  for (int64_t y = 0; y < height; ++y)
    BlendRow(above + y * abovePitch, below + y * belowPitch, out + y * outPitch, bytes, sw, dw, masks, wide);
  destination->UnlockBuffer();
  under->UnlockBuffer();
  over->UnlockBuffer();
}

}  // namespace velm::wipe
