// CFilterImpl: the base of every picture-filter object. It keeps the picture's
// properties, supplies the defaults of the virtual operations and converts the
// plug-in's rows to the depth and palette the caller asked for.
#include <windows.h>
#include <immintrin.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/processor_features.h"
#include "velm/filter.h"
#include "velm/memory.h"

namespace {

constexpr int kMaxEntries = 256;
constexpr size_t kInverseEntries = 65536;

// Entries of a LOGPALETTE that may be read: its count, at most 256 (a plug-in
// may have written any count).
inline int EntryCount(const LOGPALETTE* palette) {
  return palette ? (palette->palNumEntries > kMaxEntries ? kMaxEntries : palette->palNumEntries) : 0;
}

inline size_t PaletteBytes(int count) { return static_cast<size_t>(count) * 4 + 4; }

template <typename T>
void FreeBlock(T** block) {
  velm::MemFreeT(block);
}

inline bool SameColour(const PALETTEENTRY& a, const PALETTEENTRY& b) {
  return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue;
}

// Same count and the same red, green and blue in every entry.
bool SameColours(const LOGPALETTE* a, const LOGPALETTE* b) {
  const int n = EntryCount(a);
  if (n != EntryCount(b)) return false;
  for (int i = 0; i < n; ++i) {
    if (!SameColour(a->palPalEntry[i], b->palPalEntry[i])) return false;
  }
  return true;
}

inline unsigned Key565(unsigned red, unsigned green, unsigned blue) {
  return (red >> 3) << 11 | (green >> 2) << 5 | (blue >> 3);
}
inline uint16_t Pack555(unsigned red, unsigned green, unsigned blue) {
  return static_cast<uint16_t>((red & 0xF8) << 7 | (green & 0xF8) << 2 | blue >> 3);
}
inline uint16_t Pack565(unsigned red, unsigned green, unsigned blue) { return static_cast<uint16_t>(Key565(red, green, blue)); }
inline uint16_t Widen555(unsigned v) { return static_cast<uint16_t>((v & 0x7FE0) << 1 | (v & 0x1F)); }
inline uint16_t Narrow565(unsigned v) { return static_cast<uint16_t>(((v >> 1) & 0x7FE0) | (v & 0x1F)); }

inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void Store16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// ---- Rows into 8 bits ----

// Direct colour to an index through the inverse table; an entry not computed
// yet is computed from the exact colour and stored.
struct InverseLookup {
  uint8_t* table;
  const LOGPALETTE* target;
  uint8_t operator()(unsigned key, unsigned red, unsigned green, unsigned blue) const {
    uint8_t index = table[key];
    if (index == kInverseUnknown) {
      index = static_cast<uint8_t>(NearestPaletteIndex(target, static_cast<int>(red), static_cast<int>(green),
                                                       static_cast<int>(blue)));
      table[key] = index;
    }
    return index;
  }
};

// 8-bit rows through the 256-entry index map, eight bytes a step: each
// half of a step is read and written as one 32-bit word.
void MapBytesScalar(const uint8_t* map, uint8_t* d, const uint8_t* s, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint32_t a, b;
    std::memcpy(&a, s + i, 4);
    std::memcpy(&b, s + i + 4, 4);
    const uint32_t ma = map[a & 0xFF] | map[a >> 8 & 0xFF] << 8 | map[a >> 16 & 0xFF] << 16 |
                        static_cast<uint32_t>(map[a >> 24]) << 24;
    const uint32_t mb = map[b & 0xFF] | map[b >> 8 & 0xFF] << 8 | map[b >> 16 & 0xFF] << 16 |
                        static_cast<uint32_t>(map[b >> 24]) << 24;
    std::memcpy(d + i, &ma, 4);
    std::memcpy(d + i + 4, &mb, 4);
  }
  for (; i < n; ++i) d[i] = map[s[i]];
}

// The same with 256-bit vectors, 64 bytes a step: 16 byte shuffles of 16
// entries each. For block h of the map, an index whose value lies in
// 16h..16h+15 is brought to 0x70..0x7F and every other one to 0x80 or above,
// which the shuffle turns into 0, so each byte takes its entry from exactly
// one block. The rest of the row goes eight bytes a step.
__attribute__((target("avx2"))) void MapBytes256(const uint8_t* map, uint8_t* d, const uint8_t* s, int n) {
  const __m256i up = _mm256_set1_epi8(0x70), next = _mm256_set1_epi8(0x10);
  int i = 0;
  for (; i + 64 <= n; i += 64) {
    __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 32));
    __m256i r0 = _mm256_setzero_si256(), r1 = _mm256_setzero_si256();
    for (int h = 0; h < 16; ++h) {
      const __m256i block =
          _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(map + 16 * h)));
      r0 = _mm256_or_si256(r0, _mm256_shuffle_epi8(block, _mm256_adds_epu8(x0, up)));
      r1 = _mm256_or_si256(r1, _mm256_shuffle_epi8(block, _mm256_adds_epu8(x1, up)));
      x0 = _mm256_sub_epi8(x0, next);
      x1 = _mm256_sub_epi8(x1, next);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), r0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 32), r1);
  }
  // The compiler leaves out the upper-state clear before a tail call.
  _mm256_zeroupper();
  MapBytesScalar(map, d + i, s + i, n - i);
}

// The same with 512-bit byte permutes: the map is four registers; one permute
// looks up the low 128 entries, one the high 128, and the index's top bit
// picks between them, 64 bytes a step. The last bytes go through masked loads
// and stores, so no byte past either row is touched.
struct ByteTable512 {
  __m512i t0, t1, t2, t3;
};
VELM_TARGET_512 __attribute__((always_inline)) inline __m512i Look512(const ByteTable512& t, __m512i x) {
  const __m512i low = _mm512_permutex2var_epi8(t.t0, x, t.t1);
  const __m512i high = _mm512_permutex2var_epi8(t.t2, x, t.t3);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
}

VELM_TARGET_512 void MapBytes512(const uint8_t* map, uint8_t* d, const uint8_t* s, int n) {
  const ByteTable512 t{_mm512_loadu_si512(map), _mm512_loadu_si512(map + 64), _mm512_loadu_si512(map + 128),
                       _mm512_loadu_si512(map + 192)};
  int i = 0;
  for (; i + 128 <= n; i += 128) {
    const __m512i x0 = _mm512_loadu_si512(s + i), x1 = _mm512_loadu_si512(s + i + 64);
    _mm512_storeu_si512(d + i, Look512(t, x0));
    _mm512_storeu_si512(d + i + 64, Look512(t, x1));
  }
  for (; i + 64 <= n; i += 64) _mm512_storeu_si512(d + i, Look512(t, _mm512_loadu_si512(s + i)));
  if (i < n) {
    const __mmask64 left = (uint64_t{1} << (n - i)) - 1;  // the lanes of the bytes left
    _mm512_mask_storeu_epi8(d + i, left, Look512(t, _mm512_maskz_loadu_epi8(left, s + i)));
  }
}

void RowTo8(const CFilterImpl* f, uint8_t* d, const uint8_t* s, int n) {
  if (f->depth == 8) {
    // Held in a local: stores through the byte pointer could alias the fields.
    if (const uint8_t* map = f->indexMap) {
      const int level = velm::VectorLevel();
      if (level >= velm::kVectors512)
        MapBytes512(map, d, s, n);
      else if (level == velm::kVectors256)
        MapBytes256(map, d, s, n);
      else
        MapBytesScalar(map, d, s, n);
    } else {
      std::memcpy(d, s, static_cast<size_t>(n));
    }
    return;
  }
  if (!f->inverseTable) return;
  const InverseLookup look{f->inverseTable, f->targetPalette};
  switch (f->depth) {
    case 15:
      for (int i = 0; i < n; ++i) {
        const unsigned v = Load16(s + 2 * i);
        d[i] = look(Widen555(v), (v >> 10 & 31) << 3, (v >> 5 & 31) << 3, (v & 31) << 3);
      }
      break;
    case 16:
      for (int i = 0; i < n; ++i) {
        const unsigned v = Load16(s + 2 * i);
        d[i] = look(v, (v >> 11) << 3, (v >> 5 & 63) << 2, (v & 31) << 3);
      }
      break;
    case 24:
    case 32: {
      const int step = f->depth / 8;
      for (int i = 0; i < n; ++i, s += step) d[i] = look(Key565(s[2], s[1], s[0]), s[2], s[1], s[0]);
      break;
    }
    default:
      break;
  }
}

// ---- Rows into 15 and 16 bits ----

template <bool k565>
void RowTo16(const CFilterImpl* f, uint8_t* d, const uint8_t* s, int n) {
  auto* out = reinterpret_cast<uint16_t*>(d);
  switch (f->depth) {
    case 8: {
      if (!f->palette) return;
      // The 256 packed values first, then one lookup per pixel.
      const PALETTEENTRY* e = f->palette->palPalEntry;
      uint16_t packed[256];
      for (int k = 0; k < 256; ++k) packed[k] = k565 ? Pack565(e[k].peRed, e[k].peGreen, e[k].peBlue)
                                                     : Pack555(e[k].peRed, e[k].peGreen, e[k].peBlue);
      for (int i = 0; i < n; ++i) out[i] = packed[s[i]];
      break;
    }
    case 15:
      if (!k565) {
        std::memcpy(d, s, static_cast<size_t>(n) * 2);
      } else {
        const auto* in = reinterpret_cast<const uint16_t*>(s);
        for (int i = 0; i < n; ++i) out[i] = Widen555(in[i]);
      }
      break;
    case 16:
      if (k565) {
        std::memcpy(d, s, static_cast<size_t>(n) * 2);
      } else {
        const auto* in = reinterpret_cast<const uint16_t*>(s);
        for (int i = 0; i < n; ++i) out[i] = Narrow565(in[i]);
      }
      break;
    case 24:
    case 32: {
      const int step = f->depth / 8;
      for (int i = 0; i < n; ++i, s += step) {
        out[i] = k565 ? Pack565(s[2], s[1], s[0]) : Pack555(s[2], s[1], s[0]);
      }
      break;
    }
    default:
      break;
  }
}

// ---- Rows into 24 and 32 bits ----

template <int kStep>
void RowToDirect(const CFilterImpl* f, uint8_t* d, const uint8_t* s, int n) {
  auto put = [](uint8_t* p, unsigned blue, unsigned green, unsigned red) {
    p[0] = static_cast<uint8_t>(blue);
    p[1] = static_cast<uint8_t>(green);
    p[2] = static_cast<uint8_t>(red);
    if (kStep == 4) p[3] = 0;
  };
  switch (f->depth) {
    case 8: {
      if (!f->palette) return;
      const PALETTEENTRY* e = f->palette->palPalEntry;
      if (kStep == 4) {
        uint32_t packed[256];
        for (int k = 0; k < 256; ++k) packed[k] = e[k].peBlue | e[k].peGreen << 8 | static_cast<uint32_t>(e[k].peRed) << 16;
        auto* out = reinterpret_cast<uint32_t*>(d);
        for (int i = 0; i < n; ++i) out[i] = packed[s[i]];
      } else {
        for (int i = 0; i < n; ++i, d += kStep) put(d, e[s[i]].peBlue, e[s[i]].peGreen, e[s[i]].peRed);
      }
      break;
    }
    case 15: {
      const auto* in = reinterpret_cast<const uint16_t*>(s);
      for (int i = 0; i < n; ++i, d += kStep) {
        const unsigned v = in[i];
        put(d, (v << 3) & 0xFF, (v >> 2) & 0xF8, (v >> 7) & 0xF8);
      }
      break;
    }
    case 16: {
      const auto* in = reinterpret_cast<const uint16_t*>(s);
      for (int i = 0; i < n; ++i, d += kStep) {
        const unsigned v = in[i];
        put(d, (v << 3) & 0xFF, (v >> 3) & 0xFC, (v >> 8) & 0xF8);
      }
      break;
    }
    case 24:
      if (kStep == 3) {
        std::memcpy(d, s, static_cast<size_t>(n) * 3);
      } else {
        for (int i = 0; i < n; ++i, d += kStep, s += 3) put(d, s[0], s[1], s[2]);
      }
      break;
    case 32:
      if (kStep == 4) {
        std::memcpy(d, s, static_cast<size_t>(n) * 4);
      } else {
        for (int i = 0; i < n; ++i, d += kStep, s += 4) put(d, s[0], s[1], s[2]);
      }
      break;
    default:
      break;
  }
}

}  // namespace

// ---- Construction ----

CFilterImpl::CFilterImpl()
    : width(0),
      height(0),
      depth(0),
      rowBytes(0),
      pitch(0),
      bytesPerPixel(0),
      alpha(0),
      user{0, 0, 0},
      frameCount(1),
      currentFrame(0),
      frameDelay(0),
      propertyC(0),
      palette(nullptr),
      conversionNeeded(0),
      targetChanged(0),
      outputDepth(0),
      outputBytesPerPixel(0),
      targetPalette(nullptr),
      savedPalette(nullptr),
      indexMap(nullptr),
      inverseTable(nullptr) {}

CFilterImpl::~CFilterImpl() {
  FreeBlock(&palette);
  FreeBlock(&targetPalette);
  FreeBlock(&savedPalette);
  FreeBlock(&indexMap);
  FreeBlock(&inverseTable);
}

void CFilterImpl::DeleteThis(int flags) {
  this->~CFilterImpl();
  if (flags & kDeleteFree) ::operator delete(this);
}

// ---- Defaults of the virtual operations ----

void CFilterImpl::ReservedOpA(intptr_t, intptr_t) {}
int CFilterImpl::GetSaveDepths() { return kSaveDepthAll; }
int CFilterImpl::ReservedOpC() { return 1; }
void CFilterImpl::SetOption(intptr_t) {}
int CFilterImpl::IsImageFormat() { return 0; }
int CFilterImpl::IsAnimationFormat() { return 0; }
int CFilterImpl::CanSaveImage() { return 0; }
int CFilterImpl::CanSaveAnimation() { return 0; }
int CFilterImpl::SaveImage(COutputFile*, const uint8_t*, int, int, int, int, const LOGPALETTE*, const void*, int) {
  return kPictureCannotSave;
}
void CFilterImpl::EndRead(CInputFile*) {}
void CFilterImpl::EndWrite(COutputFile*) {}
int CFilterImpl::GetWidth() { return width; }
int CFilterImpl::GetHeight() { return height; }
int CFilterImpl::GetPitch() { return pitch; }
int CFilterImpl::GetDepth() { return depth; }
int CFilterImpl::GetImageSize() { return pitch * height; }
LOGPALETTE* CFilterImpl::GetPalette() { return palette; }
int CFilterImpl::GetTransparentColor(COLORREF*) { return 0; }
int CFilterImpl::HasAlpha() { return alpha; }
int CFilterImpl::IsAnimated() { return 0; }
int CFilterImpl::GetFrameCount() { return frameCount; }
int CFilterImpl::GetCurrentFrame() { return currentFrame; }
int CFilterImpl::GetFrameRect(RECT* rect) {
  if (rect) SetRect(rect, 0, 0, width, height);
  return 0;
}
int CFilterImpl::GetPropertyA() { return 0; }
int CFilterImpl::GetPropertyB() { return 0; }
int CFilterImpl::GetPropertyC() { return propertyC; }
int CFilterImpl::GetFrameDelay(int) { return frameDelay; }
int CFilterImpl::GetPropertyD() { return 1; }
int CFilterImpl::GetPropertyE() { return 0; }
void CFilterImpl::Rewind() {}
int CFilterImpl::BeginAnimation(COutputFile*, int, int, int, int, int, int, int, int, int) {
  return kPictureCannotSave;
}
int CFilterImpl::WriteFrame(COutputFile*, const uint8_t*, const uint8_t*, int, int, int, int, const LOGPALETTE*, int,
                            int, int, int, int) {
  return kPictureCannotSave;
}
void CFilterImpl::SetOutputOption(COutputFile*, intptr_t) {}

// ---- Palettes and pitch ----

int CFilterImpl::AllocPalette(int count) {
  // The block holds 256 entries; a larger count would let readers run past it.
  if (count < 0) count = 0;
  if (count > kMaxEntries) count = kMaxEntries;
  if (!palette && !MemAllocZero(kFilterPaletteBytes, reinterpret_cast<void**>(&palette))) {
    palette = nullptr;
    return 0;
  }
  std::memset(palette->palPalEntry, 0, sizeof(PALETTEENTRY) * kMaxEntries);
  palette->palVersion = kFilterPaletteVersion;
  palette->palNumEntries = static_cast<WORD>(count);
  return 1;
}

void CFilterImpl::ComputePitch() {
  bytesPerPixel = (depth + 1) / 8;
  switch (depth) {
    case 1: rowBytes = ((width + 15) & ~15) / 8; break;
    case 4: rowBytes = (width + 1) / 2; break;
    case 15:
    case 16: rowBytes = 2 * width; break;
    case 24: rowBytes = 3 * width; break;
    case 32: rowBytes = 4 * width; break;
    default: rowBytes = width; break;
  }
}

// ---- Output format ----

int CFilterImpl::SetOutputFormat(int newDepth, const LOGPALETTE* target) {
  switch (newDepth) {
    case 8: {
      outputDepth = 8;
      outputBytesPerPixel = 1;
      if (!target || target->palNumEntries > kMaxEntries) return kPictureBadArguments;
      if (depth == 8 && target == palette) {
        FreeBlock(&targetPalette);
        FreeBlock(&savedPalette);
        FreeBlock(&indexMap);
        FreeBlock(&inverseTable);
        conversionNeeded = 0;
        return 0;
      }
      const size_t bytes = PaletteBytes(target->palNumEntries);
      if (!targetPalette) {
        if (!MemAllocZero(kFilterPaletteBytes, reinterpret_cast<void**>(&targetPalette))) {
          targetPalette = nullptr;
          return kPictureNoMemory;
        }
        std::memcpy(targetPalette, target, bytes);
        targetChanged = 1;
      } else if (std::memcmp(targetPalette, target, bytes) != 0) {
        std::memcpy(targetPalette, target, bytes);
        targetChanged = 1;
      }
      break;
    }
    case 15:
    case 16:
    case 24:
    case 32:
      outputDepth = newDepth;
      outputBytesPerPixel = (newDepth + 1) / 8;
      FreeBlock(&targetPalette);
      break;
    default:
      return kPictureBadArguments;
  }
  return PrepareConversion() ? 0 : kPictureNoMemory;
}

int CFilterImpl::PrepareConversion() {
  conversionNeeded = outputDepth != depth ? 1 : 0;
  if (outputDepth != 8 || !targetPalette) return 1;
  if (depth == 8) {
    if (!palette) return 1;
    if (savedPalette && !targetChanged) {
      if (EntryCount(savedPalette) != EntryCount(palette)) return BuildIndexMap();
      if (SameColours(savedPalette, palette)) {
        conversionNeeded = 1;
        return 1;
      }
    } else {
      targetChanged = 0;
    }
    if (!SameColours(palette, targetPalette)) return BuildIndexMap();
    FreeBlock(&savedPalette);
    FreeBlock(&indexMap);
    return 1;
  }
  if (depth != 15 && depth != 16 && depth != 24 && depth != 32) return 1;
  if (!inverseTable) {
    if (!MemAlloc(kInverseEntries, reinterpret_cast<void**>(&inverseTable))) {
      inverseTable = nullptr;
      return 0;
    }
    targetChanged = 1;
  }
  if (targetChanged) {
    targetChanged = 0;
    std::memset(inverseTable, kInverseUnknown, kInverseEntries);
    const int n = EntryCount(targetPalette);
    for (int i = 0; i < n; ++i) {
      const PALETTEENTRY& e = targetPalette->palPalEntry[i];
      inverseTable[Key565(e.peRed, e.peGreen, e.peBlue)] = static_cast<uint8_t>(i);
    }
  }
  return 1;
}

int CFilterImpl::BuildIndexMap() {
  conversionNeeded = 1;
  const int count = EntryCount(palette);
  if (savedPalette && EntryCount(savedPalette) != count) FreeBlock(&savedPalette);
  if (!savedPalette && !MemAlloc(PaletteBytes(count) + 4, reinterpret_cast<void**>(&savedPalette))) {
    savedPalette = nullptr;
    return 0;
  }
  std::memcpy(savedPalette, palette, PaletteBytes(count));
  savedPalette->palNumEntries = static_cast<WORD>(count);
  if (!indexMap && !MemAllocZero(kMaxEntries, reinterpret_cast<void**>(&indexMap))) {
    indexMap = nullptr;
    FreeBlock(&savedPalette);
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    const PALETTEENTRY& e = palette->palPalEntry[i];
    indexMap[i] = static_cast<uint8_t>(NearestPaletteIndex(targetPalette, e.peRed, e.peGreen, e.peBlue));
  }
  return 1;
}

void CFilterImpl::ConvertRow(uint8_t* destination, const uint8_t* source, int count) {
  if (!destination || !source || count <= 0) return;
  switch (outputDepth) {
    case 8: RowTo8(this, destination, source, count); break;
    case 15: RowTo16<false>(this, destination, source, count); break;
    case 16: RowTo16<true>(this, destination, source, count); break;
    case 24: RowToDirect<3>(this, destination, source, count); break;
    case 32: RowToDirect<4>(this, destination, source, count); break;
    default: break;
  }
}

extern "C" int NearestPaletteIndex(const LOGPALETTE* palette, int red, int green, int blue) {
  const int n = EntryCount(palette);
  int best = 0;
  int bestDistance = 0x7FFFFFFF;
  for (int i = 0; i < n; ++i) {
    const PALETTEENTRY& e = palette->palPalEntry[i];
    const int d = std::abs(e.peRed - red) + std::abs(e.peGreen - green) + std::abs(e.peBlue - blue);
    if (d == 0) return i;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}
