// Operations of cSurfaceImplementation that work on the colours of one
// surface: the whole-surface transparency tests and opaque bounds, colour
// replacement, index remapping, alpha premultiplication and its inverse, and
// the tinted fill.
#include <cstring>

#include "surface/blit_internal.h"
#include "velm/palette.h"
#include "velm/palette_remap.h"

using velm::blit::AlphaView;
using velm::blit::HasPlainRows;
using velm::blit::SurfaceLock;

// ---- Transparency tests and opaque bounds ----

namespace {

// Runs `test` on the alpha plane when there is one (alpha 0 is transparent),
// else on the pixels against transparentValue. 0 when the surface has
// nothing to test or cannot be locked.
template <typename Test>
int TestTransparency(cSurfaceImplementation* s, Test test) {
  if (s->width <= 0 || s->height <= 0) return 0;
  if (!s->alphaBits && !HasPlainRows(s)) return 0;
  SurfaceLock lock(s);
  if (!lock.ok()) return 0;
  if (s->alphaBits) {
    const PixelDescriptor plane = AlphaView(s);
    return test(&plane);
  }
  return test(s);
}

}  // namespace

int cSurfaceImplementation::IsTransparent() {
  return TestTransparency(this, [](const PixelDescriptor* d) { return velm::pixel::IsAllTransparent(d); });
}

int cSurfaceImplementation::IsOpaque() {
  return TestTransparency(this, [](const PixelDescriptor* d) { return velm::pixel::HasNoTransparentPixel(d); });
}

int cSurfaceImplementation::GetOpaqueBounds(RECT* bounds) {
  if (!bounds || (width <= 2 && height <= 2)) return 0;
  velm::pixel::PixelRect r{};
  const int found =
      TestTransparency(this, [&r](const PixelDescriptor* d) { return velm::pixel::FindOpaqueBounds(d, &r); });
  if (!found) {
    // Nothing opaque (or nothing readable): an empty rectangle, never one
    // whose edges cross.
    *bounds = RECT{0, 0, 0, 0};
    return 0;
  }
  *bounds = RECT{r.left, r.top, r.right, r.bottom};
  return 1;
}

// ---- Colour replacement and index remapping ----

int cSurfaceImplementation::ReplaceColor(uint32_t newColour, uint32_t oldColour) {
  if (width <= 0 || height <= 0 || !HasPlainRows(this)) return 0;
  const PxReplaceColorFn replace = opRow->replaceColor;
  if (depthRow != PXD_8 && !replace) return 0;
  SurfaceLock lock(this);
  if (!lock.ok()) return 0;
  if (depthRow == PXD_8)
    velm::pixel::ReplaceColor8(this, 0, 0, width, height,
                               static_cast<uint32_t>(GetNearestIndex(newColour & 0xFFFFFF)),
                               static_cast<uint32_t>(GetNearestIndex(oldColour & 0xFFFFFF)));
  else
    replace(this, 0, 0, width, height, width * bytesPerPixel, newColour, oldColour);
  return 1;
}

int cSurfaceImplementation::RemapIndexes(const uint8_t* table) {
  if (depthRow != PXD_8 || !table || width <= 0 || height <= 0 || !HasPlainRows(this)) return 0;
  SurfaceLock lock(this);
  if (!lock.ok()) return 0;
  velm::pixel::RemapIndexes8(this, rowStep, width, height, table);
  return 1;
}

int cSurfaceImplementation::RemapToPalette(SharedPalette* given) {
  if (depthRow != PXD_8 || !palette || !given || given == palette) return 0;
  // Each index is read as an entry of the given palette and becomes the
  // nearest entry of the surface's own (index 0 kept for black).
  uint8_t table[kPaletteEntries];
  for (int i = 0; i < kPaletteEntries; ++i) table[i] = static_cast<uint8_t>(i);
  if (!BuildPaletteRemap(table, reinterpret_cast<const LOGPALETTE*>(palette),
                         reinterpret_cast<const LOGPALETTE*>(given), 1))
    return 1;  // the same colours: nothing to change
  return RemapIndexes(table);
}

// ---- Alpha premultiplication ----

namespace {

// Walks every pixel of a surface above 8 bits with an alpha plane whose alpha
// is not 255; `channel(c, a, bits)` gives the new value of a channel of
// `bits` bits (alpha 0 clears every colour bit before it is called).
template <typename Channel>
int WalkAlpha(cSurfaceImplementation* s, Channel channel) {
  if (s->depthRow == PXD_8 || !s->alphaBits || s->width <= 0 || s->height <= 0 || !HasPlainRows(s)) return 0;
  SurfaceLock lock(s);
  if (!lock.ok()) return 0;
  const int bpp = s->bytesPerPixel;
  for (int y = 0; y < s->height; ++y) {
    uint8_t* p = s->bits + static_cast<intptr_t>(y) * s->rowStep;
    const uint8_t* alpha = s->alphaBits + static_cast<intptr_t>(y) * s->alphaRowStep;
    for (int x = 0; x < s->width; ++x, p += bpp) {
      const uint32_t a = alpha[x];
      if (a == 255) continue;
      if (s->depthRow == PXD_15 || s->depthRow == PXD_16) {
        const bool is565 = s->depthRow == PXD_16;
        const uint32_t v = velm::pixel::Load16(p);
        const int greenBits = is565 ? 6 : 5;
        const int redShift = is565 ? 11 : 10;
        uint32_t out = v & (is565 ? 0 : 0x8000);  // bit 15 of 5:5:5 is no colour
        if (a != 0) {
          const uint32_t r = channel((v >> redShift) & 31, a, 5);
          const uint32_t g = channel((v >> 5) & ((1u << greenBits) - 1), a, greenBits);
          const uint32_t b = channel(v & 31, a, 5);
          out |= (r << redShift) | (g << 5) | b;
        }
        velm::pixel::Store16(p, out);
      } else {
        // Blue, green and red bytes; the fourth byte of 32-bit pixels stays.
        for (int i = 0; i < 3; ++i) p[i] = a == 0 ? 0 : static_cast<uint8_t>(channel(p[i], a, 8));
      }
    }
  }
  return 1;
}

}  // namespace

int cSurfaceImplementation::PremultiplyAlpha() {
  return WalkAlpha(this, [](uint32_t c, uint32_t a, int) { return c * a / 255; });
}

int cSurfaceImplementation::UnpremultiplyAlpha() {
  // Channels are taken to 8 bits, divided by the alpha and limited to 255 (a
  // channel above its alpha cannot come from premultiplication and would
  // otherwise wrap), then narrowed back by their top bits.
  return WalkAlpha(this, [](uint32_t c, uint32_t a, int bits) {
    const uint32_t wide = c << (8 - bits);
    uint32_t v = wide * 255 / a;
    if (v > 255) v = 255;
    return v >> (8 - bits);
  });
}

// ---- Tinted fill ----

int cSurfaceImplementation::FillRectTinted(int x, int y, int w, int h, uint32_t colour, intptr_t,
                                           uint32_t coefficients) {
  if (coefficients != 0xFFFFFFFFu) {
    // Coefficients 0xAARRGGBB scale the colour's channels; AA becomes the
    // colour's top byte.
    const uint32_t red = (colour & 0xFF) * ((coefficients >> 16) & 0xFF) / 255;
    const uint32_t green = ((colour >> 8) & 0xFF) * ((coefficients >> 8) & 0xFF) / 255;
    const uint32_t blue = ((colour >> 16) & 0xFF) * (coefficients & 0xFF) / 255;
    colour = red | (green << 8) | (blue << 16) | (coefficients & 0xFF000000u);
  }
  // Memory surfaces have no use for the top byte; palettes never see it.
  return FillClipped(x, y, w, h, depthRow == PXD_8 ? colour & 0xFFFFFF : colour, true);
}
