// Stretching: the nearest-pixel stretch through the row stretchers, the
// resampling stretch with weighted averages (one axis per pass, 16.16
// fixed-point weights computed once per pass), its transparency-aware form,
// and the way alpha planes go along.
#include <climits>
#include <cmath>
#include <cstring>

#include "surface/blit_internal.h"
#include "velm/memory.h"
#include "velm/palette.h"

using velm::blit::AlphaView;
using velm::blit::HasPlainRows;
using velm::blit::SurfaceLock;

namespace {

// Sizes of a stretch stay below this, so that a size times 65536 fits the
// 32-bit fixed-point steps.
constexpr int kStretchLimit = 65536;

// ---- Resample table ----

// One destination position: the weights of source indexes first..last (an
// empty range when first > last).
struct ResampleEntry {
  int32_t* weights;
  int32_t first;
  int32_t last;
};

// One block: this header, the entries, then the weights.
struct ResampleTable {
  ResampleEntry* entries;
  int32_t capacity;  // taps per entry at most
  int32_t count;     // entries
};

void FreeResampleTable(ResampleTable** table) { velm::MemFreeT(table); }

// The weights that map `sourceSize` samples onto `destinationSize`; null when
// memory runs out.
ResampleTable* BuildResampleTable(int destinationSize, int sourceSize) {
  const double scale = static_cast<double>(destinationSize) / sourceSize;
  const double radius = scale < 1.0 ? 1.0 / scale : 1.0;
  const double s = scale < 1.0 ? scale : 1.0;
  const int capacity = 2 * static_cast<int>(std::ceil(radius)) + 1;
  const size_t bytes = sizeof(ResampleTable) + sizeof(ResampleEntry) * static_cast<size_t>(destinationSize) +
                       sizeof(int32_t) * static_cast<size_t>(destinationSize) * capacity;
  ResampleTable* table = nullptr;
  if (!velm::MemAllocT(bytes, reinterpret_cast<uint8_t**>(&table))) return nullptr;
  table->entries = reinterpret_cast<ResampleEntry*>(table + 1);
  table->capacity = capacity;
  table->count = destinationSize;
  int32_t* weights = reinterpret_cast<int32_t*>(table->entries + destinationSize);
  double* real = nullptr;
  if (!velm::MemAllocT(static_cast<size_t>(capacity), &real)) {
    FreeResampleTable(&table);
    return nullptr;
  }
  auto weightOf = [&](double centre, int k) {
    const double d = std::fabs(centre - k) * s;
    return d < 1.0 ? s * (2.0 * (1.0 - d) * (1.0 - d) + (1.0 - d)) / 3.0 : 0.0;
  };
  for (int j = 0; j < destinationSize; ++j) {
    ResampleEntry& e = table->entries[j];
    e.weights = weights + static_cast<size_t>(j) * capacity;
    const double centre = j / scale;
    int first = static_cast<int>(std::floor(centre - radius));
    int last = static_cast<int>(std::ceil(centre + radius));
    if (first < 0) first = 0;
    if (last > sourceSize - 1) last = sourceSize - 1;
    // A range one tap too long loses the end that weighs less (an end tap
    // lies a whole radius away and weighs nothing).
    while (last - first + 1 > capacity) {
      if (weightOf(centre, first) <= weightOf(centre, last))
        ++first;
      else
        --last;
    }
    double sum = 0.0;
    for (int k = first; k <= last; ++k) sum += real[k - first] = weightOf(centre, k);
    int lo = 0, hi = last - first;
    while (lo <= hi && real[lo] == 0.0) ++lo;
    while (hi >= lo && real[hi] == 0.0) --hi;
    e.first = first + lo;
    e.last = first + hi;
    for (int k = lo; k <= hi; ++k)
      e.weights[k - lo] = sum > 0.0 ? static_cast<int32_t>(real[k] / sum * 65536.0) : 0;
  }
  velm::MemFreeT(&real);
  return table;
}

// ---- Planes that the passes read and write ----

// Either the pixels of a surface (colours) or a plane of bytes read and
// written as grey colours (alpha planes). Rows of a surface are read as
// COLORREFs; a surface that is not 24-bit is written through a 24-bit row and
// the depth converter, as a blit from a 24-bit surface would.
struct Plane {
  PixelDescriptor* surface = nullptr;  // colours
  uint8_t* bytes = nullptr;            // grey bytes when surface is null
  intptr_t step = 0;
  int width = 0, height = 0;

  static Plane Pixels(PixelDescriptor* d) {
    Plane p;
    p.surface = d;
    p.width = d->width;
    p.height = d->height;
    return p;
  }
  static Plane Bytes(uint8_t* bits, intptr_t step, int width, int height) {
    Plane p;
    p.bytes = bits;
    p.step = step;
    p.width = width;
    p.height = height;
    return p;
  }
  static Plane Alpha(PixelDescriptor* d) { return Bytes(d->alphaBits, d->alphaRowStep, d->width, d->height); }

  // n colours from (x, y) along the row; `transparent[i]` (when asked) says
  // whether pixel i is transparent: alpha 0 when the surface has an alpha
  // plane, else its colour equals `key`.
  void ReadRow(int x, int y, int n, uint32_t* colours, uint8_t* transparent, uint32_t key) const {
    if (!surface) {
      const uint8_t* p = bytes + static_cast<intptr_t>(y) * step + x;
      for (int i = 0; i < n; ++i) colours[i] = p[i] * 0x010101u;
      if (transparent) std::memset(transparent, 0, static_cast<size_t>(n));
      return;
    }
    const PixelDescriptor* d = surface;
    const uint8_t* p = velm::pixel::PixelAddress(d, x, y, d->bytesPerPixel);
    const velm::pixel::ReadPixelFn read = velm::pixel::ReadPixelTable[d->depthRow];
    for (int i = 0; i < n; ++i) colours[i] = velm::blit::ValueToColor(d, read(&p));
    if (!transparent) return;
    if (d->alphaBits) {
      const uint8_t* a = velm::pixel::AlphaAddress(d, x, y);
      for (int i = 0; i < n; ++i) transparent[i] = a[i] == 0;
    } else {
      for (int i = 0; i < n; ++i) transparent[i] = (colours[i] & 0xFFFFFF) == (key & 0xFFFFFF);
    }
  }

  // Writes n colours to (0, y); `row24` has room for n 24-bit pixels.
  void WriteRow(int y, int n, const uint32_t* colours, uint8_t* row24) const {
    if (!surface) {
      uint8_t* p = bytes + static_cast<intptr_t>(y) * step;
      for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(colours[i]);
      return;
    }
    PixelDescriptor* d = surface;
    uint8_t* out = d->depthRow == PXD_24 ? velm::pixel::PixelAddress(d, 0, y, 3) : row24;
    for (int i = 0; i < n; ++i) velm::pixel::Store24(out + 3 * i, velm::pixel::ColorToRgb(colours[i]));
    if (d->depthRow == PXD_24) return;
    PixelDescriptor row{};
    row.width = n;
    row.height = 1;
    row.clipRight = n;
    row.clipBottom = 1;
    row.depth = 24;
    row.depthRow = PXD_24;
    row.bits = row.bitsBlock = row24;
    row.pitch = row.rowStep = 3 * n;
    row.bytesPerPixel = 3;
    row.opRow = &velm::pixel::PixelOpTable[PXD_24];
    velm::pixel::PixelOpTable[PXD_24].convertCopy(d, 0, y, n * d->bytesPerPixel, &row, 0, 0, n, 1);
  }

  // Whether the plane can be written: 24-bit and byte planes directly, other
  // depths through the converter (8-bit ones with their palette's cache).
  bool Writable() const {
    if (!surface) return bytes != nullptr;
    if (!surface->bits || !HasPlainRows(surface)) return false;
    if (surface->depthRow == PXD_24) return true;
    if (!velm::pixel::PixelOpTable[PXD_24].convertCopy) return false;
    return surface->depthRow != PXD_8 || BuildPaletteCache(surface->palette);
  }
  bool Readable() const {
    if (!surface) return bytes != nullptr;
    return surface->bits && HasPlainRows(surface) && (surface->depthRow != PXD_8 || surface->palette);
  }
};

// Sums of one output pixel.
struct Sums {
  uint32_t channel[3] = {0, 0, 0};
  uint32_t opaque = 0;
  uint32_t transparent = 0;
  bool anyTransparent = false;

  void Add(int32_t weight, uint32_t colour, bool isTransparent) {
    const uint32_t w = static_cast<uint32_t>(weight);
    if (isTransparent) {
      transparent += w;
      anyTransparent = true;
      return;
    }
    opaque += w;
    channel[0] += w * (colour & 0xFF);
    channel[1] += w * ((colour >> 8) & 0xFF);
    channel[2] += w * ((colour >> 16) & 0xFF);
  }

  uint32_t Result(uint32_t key) const {
    uint32_t out = 0;
    if (!anyTransparent) {
      for (int c = 0; c < 3; ++c) {
        uint32_t v = 0x8000 + channel[c];
        if (v > 0xFF0000) v = 0xFF0000;
        out |= (v >> 16) << (8 * c);
      }
      return out;
    }
    // Mostly transparent, or nothing opaque to average: transparent.
    if (transparent > opaque || opaque == 0) return key;
    // The average of the opaque taps, rounded to nearest.
    for (int c = 0; c < 3; ++c) {
      uint32_t v = (opaque / 2 + channel[c]) / opaque;
      if (v > 255) v = 255;
      out |= v << (8 * c);
    }
    return out;
  }
};

// Work rows of a pass: colours in and out, transparency flags, a 24-bit row.
struct PassRows {
  uint32_t* in = nullptr;
  uint32_t* out = nullptr;
  uint8_t* transparent = nullptr;
  uint8_t* row24 = nullptr;
  Sums* sums = nullptr;

  bool Allocate(int inCount, int outCount, int sumCount) {
    return velm::MemAllocT(static_cast<size_t>(inCount), &in) && velm::MemAllocT(static_cast<size_t>(outCount), &out) &&
           velm::MemAllocT(static_cast<size_t>(inCount), &transparent) &&
           velm::MemAllocT(static_cast<size_t>(outCount) * 3, &row24) &&
           velm::MemAllocT(static_cast<size_t>(sumCount), &sums);
  }
  ~PassRows() {
    velm::MemFreeT(&in);
    velm::MemFreeT(&out);
    velm::MemFreeT(&transparent);
    velm::MemFreeT(&row24);
    velm::MemFreeT(&sums);
  }
};

bool SourceRectInside(const Plane& p, int x, int y, int w, int h) {
  return x >= 0 && y >= 0 && w >= 1 && h >= 1 && static_cast<int64_t>(x) + w <= p.width &&
         static_cast<int64_t>(y) + h <= p.height;
}

// Horizontal pass: each of the sh source rows becomes a row of dw pixels at
// (0, row) of the destination (rows and columns past the destination's edges
// are left out).
bool ResampleRows(const Plane& source, int sx, int sy, int sw, int sh, const Plane& destination, int dw,
                  bool transparency, uint32_t key) {
  if (dw < 1 || dw >= kStretchLimit || sw >= kStretchLimit || !SourceRectInside(source, sx, sy, sw, sh)) return false;
  if (!source.Readable() || !destination.Writable()) return false;
  const int rows = sh < destination.height ? sh : destination.height;
  const int columns = dw < destination.width ? dw : destination.width;
  if (rows < 1 || columns < 1) return false;
  ResampleTable* table = BuildResampleTable(dw, sw);
  if (!table) return false;
  PassRows work;
  if (!work.Allocate(sw, dw, 1)) {
    FreeResampleTable(&table);
    return false;
  }
  for (int y = 0; y < rows; ++y) {
    source.ReadRow(sx, sy + y, sw, work.in, transparency ? work.transparent : nullptr, key);
    for (int j = 0; j < columns; ++j) {
      const ResampleEntry& e = table->entries[j];
      Sums sums;
      for (int k = e.first; k <= e.last; ++k)
        sums.Add(e.weights[k - e.first], work.in[k], transparency && work.transparent[k]);
      work.out[j] = e.first > e.last ? 0 : sums.Result(key);
    }
    destination.WriteRow(y, columns, work.out, work.row24);
  }
  FreeResampleTable(&table);
  return true;
}

// Vertical pass: the sw source columns become columns of dh pixels at (column,
// 0) of the destination.
bool ResampleColumns(const Plane& source, int sx, int sy, int sw, int sh, const Plane& destination, int dh,
                     bool transparency, uint32_t key) {
  if (dh < 1 || dh >= kStretchLimit || sh >= kStretchLimit || !SourceRectInside(source, sx, sy, sw, sh)) return false;
  if (!source.Readable() || !destination.Writable()) return false;
  const int rows = dh < destination.height ? dh : destination.height;
  const int columns = sw < destination.width ? sw : destination.width;
  if (rows < 1 || columns < 1) return false;
  ResampleTable* table = BuildResampleTable(dh, sh);
  if (!table) return false;
  PassRows work;
  if (!work.Allocate(sw, sw, sw)) {
    FreeResampleTable(&table);
    return false;
  }
  for (int j = 0; j < rows; ++j) {
    const ResampleEntry& e = table->entries[j];
    for (int i = 0; i < columns; ++i) work.sums[i] = Sums();
    for (int k = e.first; k <= e.last; ++k) {
      source.ReadRow(sx, sy + k, sw, work.in, transparency ? work.transparent : nullptr, key);
      const int32_t weight = e.weights[k - e.first];
      for (int i = 0; i < columns; ++i) work.sums[i].Add(weight, work.in[i], transparency && work.transparent[i]);
    }
    for (int i = 0; i < columns; ++i) work.out[i] = e.first > e.last ? 0 : work.sums[i].Result(key);
    destination.WriteRow(j, columns, work.out, work.row24);
  }
  FreeResampleTable(&table);
  return true;
}

// Locks the surfaces of both planes (byte planes need no lock) for one pass.
template <typename Pass>
bool WithLocks(cSurfaceImplementation* source, cSurfaceImplementation* destination, Pass pass) {
  if (!source || !destination) return false;
  SurfaceLock sourceLock(source);
  if (!sourceLock.ok()) return false;
  SurfaceLock destinationLock(destination);
  if (!destinationLock.ok()) return false;
  return pass();
}

bool HorizontalPass(cSurfaceImplementation* source, int sx, int sy, int sw, int sh, cSurfaceImplementation* destination,
                    int dw, bool transparency, uint32_t key) {
  return WithLocks(source, destination, [&] {
    return ResampleRows(Plane::Pixels(source), sx, sy, sw, sh, Plane::Pixels(destination), dw, transparency, key);
  });
}

bool VerticalPass(cSurfaceImplementation* source, int sx, int sy, int sw, int sh, cSurfaceImplementation* destination,
                  int dh, bool transparency, uint32_t key) {
  return WithLocks(source, destination, [&] {
    return ResampleColumns(Plane::Pixels(source), sx, sy, sw, sh, Plane::Pixels(destination), dh, transparency, key);
  });
}

// The resampling stretch of a surface's pixels to (0, 0, dw, dh) of the
// destination.
bool SmoothPixels(cSurfaceImplementation* source, int sx, int sy, int sw, int sh, cSurfaceImplementation* destination,
                  int dw, int dh, bool transparency, uint32_t key) {
  if (!source || !destination) return false;
  if (dw < 1) dw = 1;
  if (dh < 1) dh = 1;
  if (dw == sw && dh == sh) return source->Blit(destination, 0, 0, sx, sy, sw, sh, 0, 0, 0, 0) != 0;
  if (dw == sw) return VerticalPass(source, sx, sy, sw, sh, destination, dh, transparency, key);
  if (dh == sh) return HorizontalPass(source, sx, sy, sw, sh, destination, dw, transparency, key);
  if (dw >= kStretchLimit || sh >= kStretchLimit) return false;
  cSurfaceImplementation* work = source->CreateCompatible(dw, sh);
  if (!work) return false;
  const bool done = HorizontalPass(source, sx, sy, sw, sh, work, dw, transparency, key) &&
                    VerticalPass(work, 0, 0, dw, sh, destination, dh, transparency, key);
  work->Release();
  return done;
}

// The same for alpha planes, read and written as grey bytes, without
// transparency; the intermediate plane of two passes is a byte buffer.
bool SmoothPlane(const Plane& source, int sx, int sy, int sw, int sh, const Plane& destination, int dw, int dh) {
  if (dw == sw && dh == sh) return false;  // callers stretch only changed sizes
  if (dw == sw) return ResampleColumns(source, sx, sy, sw, sh, destination, dh, false, 0);
  if (dh == sh) return ResampleRows(source, sx, sy, sw, sh, destination, dw, false, 0);
  uint8_t* middle = nullptr;
  if (dw >= kStretchLimit || sh >= kStretchLimit || !velm::MemAllocT(static_cast<size_t>(dw) * sh, &middle))
    return false;
  const Plane work = Plane::Bytes(middle, dw, dw, sh);
  const bool done = ResampleRows(source, sx, sy, sw, sh, work, dw, false, 0) &&
                    ResampleColumns(work, 0, 0, dw, sh, destination, dh, false, 0);
  velm::MemFreeT(&middle);
  return done;
}

}  // namespace

// ---- Public resampling entries ----

void cSurfaceImplementation::StretchSmooth(cSurfaceImplementation* source, int sourceX, int sourceY, int sourceWidth,
                                           int sourceHeight, cSurfaceImplementation* destination,
                                           int destinationWidth, int destinationHeight, int transparency,
                                           uint32_t transparentColour) {
  SmoothPixels(source, sourceX, sourceY, sourceWidth, sourceHeight, destination, destinationWidth, destinationHeight,
               transparency != 0, transparentColour);
}

void cSurfaceImplementation::ResampleHorizontal(cSurfaceImplementation* source, int sourceX, int sourceY,
                                                int sourceWidth, int sourceHeight,
                                                cSurfaceImplementation* destination, int destinationWidth, int,
                                                int transparency, uint32_t transparentColour) {
  HorizontalPass(source, sourceX, sourceY, sourceWidth, sourceHeight, destination,
                 destinationWidth < 1 ? 1 : destinationWidth, transparency != 0, transparentColour);
}

void cSurfaceImplementation::ResampleVertical(cSurfaceImplementation* source, int sourceX, int sourceY,
                                              int sourceWidth, int sourceHeight, cSurfaceImplementation* destination,
                                              int, int destinationHeight, int transparency,
                                              uint32_t transparentColour) {
  VerticalPass(source, sourceX, sourceY, sourceWidth, sourceHeight, destination,
               destinationHeight < 1 ? 1 : destinationHeight, transparency != 0, transparentColour);
}

// ---- Stretch ----

int cSurfaceImplementation::Stretch(cSurfaceImplementation* destination, int x, int y, int w, int h, int sourceX,
                                    int sourceY, int sourceWidth, int sourceHeight, int mode, int effect,
                                    uintptr_t parameter, int stretchFlags) {
  const int alphaFlag = (stretchFlags & kStretchAlphaPlane) ? kBlitAlphaPlane : 0;
  if (w == sourceWidth && h == sourceHeight)
    return Blit(destination, x, y, sourceX, sourceY, sourceWidth, sourceHeight, mode, effect, parameter, alphaFlag);
  if (static_cast<unsigned>(mode) > 1 || (effect & kEffectCodeMask) > INK_SHADER || !destination || destination->IsDCOnly()) return 0;
  if (sourceX < 0 || sourceY < 0 || sourceWidth < 1 || sourceHeight < 1 ||
      static_cast<int64_t>(sourceX) + sourceWidth > width || static_cast<int64_t>(sourceY) + sourceHeight > height)
    return 0;
  // Every size stays below 65536 so that the 16.16 steps cannot overflow.
  if (w < 1 || h < 1 || w >= kStretchLimit || h >= kStretchLimit || sourceWidth >= kStretchLimit ||
      sourceHeight >= kStretchLimit)
    return 0;

  const int64_t left = x > destination->clipLeft ? x : destination->clipLeft;
  const int64_t top = y > destination->clipTop ? y : destination->clipTop;
  const int64_t right = static_cast<int64_t>(x) + w < destination->clipRight ? static_cast<int64_t>(x) + w
                                                                             : destination->clipRight;
  const int64_t bottom = static_cast<int64_t>(y) + h < destination->clipBottom ? static_cast<int64_t>(y) + h
                                                                               : destination->clipBottom;
  if (right <= left || bottom <= top) return 0;
  const bool cut = left != x || top != y || right != static_cast<int64_t>(x) + w || bottom != static_cast<int64_t>(y) + h;

  if (destination->DisplayOp91())
    return destination->DisplayOp92(this, x, y, w, h, sourceX, sourceY, sourceWidth, sourceHeight, mode, effect,
                                    parameter, stretchFlags);
  int code = effect;
  uintptr_t value = parameter;
  const int normalised = NormalizeEffect(&code, &value);
  if (normalised == kEffectRefused) return 0;
  if (normalised == kEffectNothingToDraw) return 1;

  if (IsCompressed()) {
    // The row stretchers and the resampler read plain rows: expand the
    // source rectangle first (its alpha plane with it).
    cSurfaceImplementation* copy = CreateCompatible(sourceWidth, sourceHeight);
    if (!copy) return 0;
    int result = Blit(copy, 0, 0, sourceX, sourceY, sourceWidth, sourceHeight, 0, 0, 0, kBlitAlphaPlane);
    if (result)
      result = copy->Stretch(destination, x, y, w, h, 0, 0, sourceWidth, sourceHeight, mode, code, value,
                             stretchFlags);
    copy->Release();
    return result;
  }

  const bool resample = (stretchFlags & (kStretchResample | kStretchResampleKeyed)) != 0;
  if (resample || (destination->depthRow == depthRow && mode == 0 && code == INK_NONE)) {
    SurfaceLock sourceLock(this);
    if (!sourceLock.ok()) return 0;
    SurfaceLock destinationLock(destination);
    if (!destinationLock.ok()) return 0;
    if (resample) {
      cSurfaceImplementation* scaled = CreateCompatible(w, h);
      if (!scaled) return 0;
      bool done = SmoothPixels(this, sourceX, sourceY, sourceWidth, sourceHeight, scaled, w, h,
                               alphaBits != nullptr || (stretchFlags & kStretchResampleKeyed), transparentColor);
      if (done && alphaBits && (mode == 1 || (stretchFlags & kStretchAlphaPlane))) {
        done = scaled->CreateAlphaPlane() != nullptr &&
               SmoothPlane(Plane::Alpha(this), sourceX, sourceY, sourceWidth, sourceHeight, Plane::Alpha(scaled), w, h);
      }
      const int result = done ? scaled->Blit(destination, x, y, 0, 0, w, h, mode, code, value, alphaFlag) : 0;
      scaled->Release();
      return result;
    }
    const bool withAlpha = (stretchFlags & kStretchAlphaPlane) && alphaBits;
    if (withAlpha && !destination->alphaBits && !destination->CreateAlphaPlane()) return 0;
    auto stretch = cut ? velm::pixel::StretchPixelsClipped : velm::pixel::StretchPixels;
    stretch(destination, x, y, this, sourceX, sourceY, w, h, sourceWidth, sourceHeight);
    if (withAlpha) {
      PixelDescriptor to = AlphaView(destination);
      const PixelDescriptor from = AlphaView(this);
      stretch(&to, x, y, &from, sourceX, sourceY, w, h, sourceWidth, sourceHeight);
    }
    return 1;
  }

  // Other depths, the transparent mode or an effect: stretch the visible part
  // into a surface of this format, then blit that.
  const int visibleWidth = static_cast<int>(right - left), visibleHeight = static_cast<int>(bottom - top);
  cSurfaceImplementation* scaled = CreateCompatible(visibleWidth, visibleHeight);
  if (!scaled) return 0;
  if (depthRow == PXD_8)
    scaled->FillRectRaw(0, 0, visibleWidth, visibleHeight, transparentValue);
  else
    scaled->FillRect(0, 0, visibleWidth, visibleHeight, transparentColor);
  int result = Stretch(scaled, static_cast<int>(x - left), static_cast<int>(y - top), w, h, sourceX, sourceY,
                       sourceWidth, sourceHeight, 0, 0, 0, (mode == 1 || (stretchFlags & kStretchAlphaPlane)) ? kStretchAlphaPlane : 0);
  if (result)
    result = scaled->Blit(destination, static_cast<int>(left), static_cast<int>(top), 0, 0, visibleWidth,
                          visibleHeight, mode, code, value, alphaFlag);
  scaled->Release();
  return result;
}
