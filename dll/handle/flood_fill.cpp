// cSurfaceHandle::FloodFill: the scanline seed fill.
//
// Runs of the region are filled a row at a time; for every filled run the
// rows above and below are scanned over the run's extent and the start of
// each run of region pixels found there is pushed as a new seed. Only pixels
// inside the clip rectangle can change, so every walk stops at the clip's
// edges, and a bit per clip pixel records what was filled so that no run is
// filled or pushed twice: the fill ends whatever the colours read back. The
// seed stack grows as needed, so every reachable pixel is filled however
// large the region.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "velm/memory.h"
#include "velm/surface_handle.h"

namespace {

struct Seed {
  int32_t x, y;
};

// A growable stack of seeds in MemAlloc blocks; starts at 80,000 bytes.
class SeedStack {
 public:
  ~SeedStack() {
    if (seeds_) velm::MemFreeT(&seeds_);
  }
  bool Init() {
    capacity_ = 80000 / sizeof(Seed);
    return velm::MemAllocT(capacity_, &seeds_);
  }
  bool Push(int x, int y) {
    if (count_ == capacity_) {
      const size_t grown = capacity_ * 2;
      if (!velm::MemReallocT(grown, &seeds_)) return false;
      capacity_ = grown;
    }
    seeds_[count_++] = Seed{x, y};
    return true;
  }
  bool Pop(Seed* out) {
    if (!count_) return false;
    *out = seeds_[--count_];
    return true;
  }

 private:
  Seed* seeds_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

// The colour form that pixels are compared in for a depth.
uint32_t MatchForm(int depth, uint32_t colour) {
  if (depth == 15) return colour & 0xF8F8F8;
  if (depth == 16) return colour & 0xF8FCF8;
  return colour & 0xFFFFFF;
}

bool WithinTolerance(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(d) > tolerance) return false;
  }
  return true;
}

}  // namespace

int cSurfaceHandle::FloodFill(int x, int y, int* left, int* top, int* right, int* bottom, uint32_t colour,
                              int flags, int tolerance, int /*mode*/, int effect, uintptr_t parameter) {
  cSurfaceImplementation* impl = implementation;
  const int depth = impl->GetDepth();
  const bool paletted = depth == 8;
  const uint32_t index = paletted ? static_cast<uint32_t>(impl->GetNearestIndex(colour)) : 0;
  const uint32_t match = paletted ? (impl->GetPaletteColor(static_cast<int>(index)) & 0xFFFFFF) : MatchForm(depth, colour);

  const int sx = x - originX, sy = y - originY;
  uint32_t seedColour = 0;
  if (!impl->GetPixel(sx, sy, &seedColour)) return 0;
  seedColour &= 0xFFFFFF;

  int cx = 0, cy = 0, cw = 0, ch = 0;
  impl->GetClipRect(&cx, &cy, &cw, &ch);
  if (cw <= 0 || ch <= 0 || sx < cx || sy < cy || sx >= cx + cw || sy >= cy + ch) return 0;
  if (MatchForm(depth, seedColour) == match) return 0;

  // Drawing through a temporary keeps the caller's effect for the final blit.
  cSurfaceHandle temporary;
  cSurfaceImplementation* draw = impl;
  if (colour != 0 && parameter != 0) {
    if (!temporary.Create(impl->GetWidth(), impl->GetHeight(), this)) {
      lastError = ERR_NO_MEMORY;
      return 0;
    }
    draw = temporary.implementation;
    // The cleared background (value 0) must be what the blit back skips.
    draw->SetTransparentColor(0);
    if (paletted) draw->SetPaletteFromSurface(impl, 0);
    // Cleared to pixel value 0: index 0, or black, whose value is 0 at every
    // other depth (the raw fill writes single bytes, right only for 8 bits).
    if (paletted)
      draw->FillRectRaw(0, 0, draw->GetWidth(), draw->GetHeight(), 0);
    else
      draw->FillRect(0, 0, draw->GetWidth(), draw->GetHeight(), 0);
    draw->SetClipRect(cx, cy, cw, ch);
  }

  // One bit per clip pixel: set once the pixel is filled.
  const size_t cells = static_cast<size_t>(cw) * static_cast<size_t>(ch);
  uint8_t* filled = nullptr;
  if (!velm::MemAllocZeroT((cells + 7) / 8, &filled)) {
    lastError = ERR_NO_MEMORY;
    return 0;
  }
  auto isFilled = [&](int px, int py) {
    const size_t i = static_cast<size_t>(py - cy) * cw + (px - cx);
    return (filled[i >> 3] >> (i & 7)) & 1;
  };
  auto markFilled = [&](int px, int py) {
    const size_t i = static_cast<size_t>(py - cy) * cw + (px - cx);
    filled[i >> 3] |= static_cast<uint8_t>(1u << (i & 7));
  };
  auto belongs = [&](int px, int py) {
    if (isFilled(px, py)) return false;
    uint32_t c = 0;
    impl->GetPixel(px, py, &c);
    if (!WithinTolerance(c & 0xFFFFFF, seedColour, tolerance)) return false;
    if (draw != impl) draw->GetPixel(px, py, &c);
    if (paletted) {
      uint32_t raw = 0;
      draw->GetPixelRaw(px, py, &raw);
      return raw != index;
    }
    return MatchForm(depth, c) != match;
  };

  int boxLeft = sx, boxTop = sy, boxRight = sx, boxBottom = sy;
  bool any = false;
  SeedStack stack;
  bool ok = stack.Init() && stack.Push(sx, sy);
  const int clipRight = cx + cw - 1, clipBottom = cy + ch - 1;
  Seed seed;
  while (ok && stack.Pop(&seed)) {
    if (!belongs(seed.x, seed.y)) continue;
    int l = seed.x, r = seed.x;
    while (l > cx && belongs(l - 1, seed.y)) --l;
    while (r < clipRight && belongs(r + 1, seed.y)) ++r;
    for (int px = l; px <= r; ++px) {
      if (paletted)
        draw->SetPixelRaw(px, seed.y, index);
      else
        draw->SetPixel(px, seed.y, colour);
      markFilled(px, seed.y);
    }
    any = true;
    if (l < boxLeft) boxLeft = l;
    if (r > boxRight) boxRight = r;
    if (seed.y < boxTop) boxTop = seed.y;
    if (seed.y > boxBottom) boxBottom = seed.y;
    for (int ny : {seed.y - 1, seed.y + 1}) {
      if (ny < cy || ny > clipBottom) continue;
      bool inRun = false;
      for (int px = l; px <= r && ok; ++px) {
        const bool b = belongs(px, ny);
        if (b && !inRun) ok = stack.Push(px, ny);
        inRun = b;
      }
    }
  }
  velm::MemFreeT(&filled);
  if (!ok) {
    lastError = ERR_NO_MEMORY;
    return 0;
  }
  if (draw != impl) temporary.implementation->Blit(impl, 0, 0, 0, 0, impl->GetWidth(), impl->GetHeight(), 1, effect, parameter, flags);
  if (!any) return 0;
  if (left) *left = boxLeft + originX;
  if (top) *top = boxTop + originY;
  if (right) *right = boxRight + 1 + originX;
  if (bottom) *bottom = boxBottom + 1 + originY;
  return 1;
}

int cSurfaceHandle::FloodFillRecord(const FloodFillRequest* request) {
  if (!request) return 0;
  return FloodFill(request->x, request->y, request->left, request->top, request->right, request->bottom,
                   request->colour, request->flags, request->tolerance, request->mode, request->effect,
                   request->parameter);
}
