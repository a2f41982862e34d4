// The ink effects, written once for every pixel layout.
//
// A layout (Layout8 ... Layout32 below) says how its pixels are stored and how
// the colour effects see them: as a "channel triple", three 8-bit channels in
// the three low bytes of a word (red in the low byte at 8, 15 and 16 bits, as
// in a COLORREF or a palette entry; blue in the low byte at 24 and 32 bits, as
// in the native value). An effect (EffectBlend ... EffectBlendKeyed) says what
// one source and one destination pixel become; the Routines template turns the
// pair into the four routines of the table (setup, pixel, row, constant row).
// Rows that are worth it have vector forms (ink8.cpp, ink16.cpp, ink_rgb.cpp),
// which the table puts in place of the generic row.
//
// Every routine keeps its state in the InkContext; none allocates. The 8-bit
// routines read and fill the destination palette's nearest-index cache.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/processor_features.h"
#include "palette/palettes.h"
#include "pixel/ink.h"
#include "pixel/pixel_engine.h"
#include "velm/palette.h"
#include "velm/pixel.h"

namespace velm {
namespace ink {

// ---- Channel triples ----

inline uint32_t Channel(uint32_t t, int shift) { return (t >> shift) & 0xFF; }

// Weighted blend of two triples: per channel (s * sw + d * dw) >> 7 with
// sw + dw = 128. Red and blue lanes share one multiplication: each product sum
// stays below 32768, so no lane reaches the next.
inline uint32_t BlendTriples(uint32_t s, uint32_t d, uint32_t sw, uint32_t dw) {
  const uint32_t rb = (((s & 0xFF00FF) * sw + (d & 0xFF00FF) * dw) >> 7) & 0xFF00FF;
  const uint32_t g = (((s & 0xFF00) * sw + (d & 0xFF00) * dw) >> 7) & 0xFF00;
  return rb | g;
}

// The MMX form of the same blend: per channel s + ((d - s) * k >> 7) with an
// arithmetic (flooring) shift, which equals the plain result for k in 0..128.
inline uint32_t BlendTriplesMmx(uint32_t s, uint32_t d, uint32_t k) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int sc = static_cast<int>(Channel(s, shift));
    const int dc = static_cast<int>(Channel(d, shift));
    out |= static_cast<uint32_t>(sc + (((dc - sc) * static_cast<int>(k)) >> 7)) << shift;
  }
  return out;
}

// Per channel min(s + d, 255) and max(d - s, 0).
inline uint32_t AddTriples(uint32_t s, uint32_t d) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t v = Channel(s, shift) + Channel(d, shift);
    out |= (v > 255 ? 255 : v) << shift;
  }
  return out;
}
inline uint32_t SubTriples(uint32_t s, uint32_t d) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t sc = Channel(s, shift), dc = Channel(d, shift);
    out |= (dc > sc ? dc - sc : 0) << shift;
  }
  return out;
}

// Grey level (5 R + 9 G + 2 B) >> 4 of a triple whose red sits at `redShift`.
inline uint32_t Grey(uint32_t t, int redShift) {
  const uint32_t r = Channel(t, redShift), g = Channel(t, 8), b = Channel(t, 16 - redShift);
  return (5 * r + 9 * g + 2 * b) >> 4;
}

// Per field min(s + d, max) and max(d - s, 0) of packed 16-bit pixels whose
// fields start at the given bits with the given maxima.
template <int kRedShift, uint32_t kRedMax, uint32_t kGreenMax>
inline uint32_t AddFields(uint32_t s, uint32_t d) {
  auto field = [&](int shift, uint32_t max) {
    const uint32_t v = ((s >> shift) & max) + ((d >> shift) & max);
    return (v > max ? max : v) << shift;
  };
  return field(kRedShift, kRedMax) | field(5, kGreenMax) | field(0, 31);
}
template <int kRedShift, uint32_t kRedMax, uint32_t kGreenMax>
inline uint32_t SubFields(uint32_t s, uint32_t d) {
  auto field = [&](int shift, uint32_t max) {
    const uint32_t sv = (s >> shift) & max, dv = (d >> shift) & max;
    return (dv > sv ? dv - sv : 0) << shift;
  };
  return field(kRedShift, kRedMax) | field(5, kGreenMax) | field(0, 31);
}

// Clamped weight: parameters above 128 count as 128 instead of wrapping.
inline uint32_t Weight(uint32_t value) { return value > 128 ? 128 : value; }

// Palette of a context whose caller had none to give: all entries black and no
// cache, so that the 8-bit routines stay safe.
SharedPalette* EmptyPalette();

inline const PALETTEENTRY* Entries(const void* entries) { return static_cast<const PALETTEENTRY*>(entries); }
inline uint32_t EntryTriple(const void* entries, uint32_t index) {
  const PALETTEENTRY& e = Entries(entries)[index & 0xFF];
  return e.peRed | (e.peGreen << 8) | (static_cast<uint32_t>(e.peBlue) << 16);
}

// ---- Layouts ----

struct Layout8 {
  static constexpr int kBytes = 1;
  static constexpr int kRedShift = 0;
  static constexpr uint32_t kMask = 0xFF;
  static constexpr uint32_t kInvert = 0xFF;
  static uint32_t Load(const uint8_t* p) { return *p; }
  static void Store(uint8_t* p, uint32_t v) { *p = static_cast<uint8_t>(v); }
  // Source indexes are read in the source's palette, destination indexes in
  // the destination's.
  static uint32_t SourceTriple(const InkContext* c, uint32_t v) { return EntryTriple(c->sourcePaletteEntries, v); }
  static uint32_t DestTriple(const InkContext* c, uint32_t v) { return EntryTriple(c->paletteEntries, v); }
  // A colour result becomes the destination palette's nearest index through
  // its cache; a cache byte of 0 is not filled yet and is searched and stored.
  static uint32_t Pack(InkContext* c, uint32_t t) {
    if (!c->paletteCache) return static_cast<uint32_t>(FindNearestPaletteEntry(Entries(c->paletteEntries), 256, t));
    uint8_t& slot = c->paletteCache[PaletteCacheKey(t)];
    if (!slot) slot = static_cast<uint8_t>(FindNearestPaletteEntry(Entries(c->paletteEntries), 256, t));
    return slot;
  }
  // The colour effects (blend with a colour, keyed blend) resolve a cache miss
  // through the palette service.
  static uint32_t PackColour(InkContext* c, uint32_t t) {
    if (c->paletteCache) {
      const uint8_t slot = c->paletteCache[PaletteCacheKey(t)];
      if (slot) return slot;
    }
    return static_cast<uint32_t>(GetNearestPaletteIndexCached(c->palette, t));
  }
  static uint32_t Add(InkContext* c, uint32_t s, uint32_t d) {
    return Pack(c, AddTriples(SourceTriple(c, s), DestTriple(c, d)));
  }
  static uint32_t Sub(InkContext* c, uint32_t s, uint32_t d) {
    return Pack(c, SubTriples(SourceTriple(c, s), DestTriple(c, d)));
  }
  // The destination stands for the effect colour where it is index 0.
  static bool IsTransparentDest(const InkContext*, uint32_t d) { return (d & 0xFF) == 0; }
  // The key is a colour: the destination entry's colour is compared.
  static bool IsKey(const InkContext* c, uint32_t d) { return DestTriple(c, d) == c->effectColor; }
  static uint32_t EffectColour(uint32_t colorref) { return colorref; }
  static uint32_t KeyValue(uint32_t colorref) { return colorref; }
  static uint32_t Constant(const InkContext* c) { return c->sourceTransparentValue & 0xFF; }
};

// 15-bit and 16-bit words: fields widened to 8-bit channels with low bits 0,
// narrowed by dropping low bits; add and subtract work on the fields.
template <bool k565>
struct Layout16 {
  static constexpr int kBytes = 2;
  static constexpr int kRedShift = 0;
  static constexpr uint32_t kMask = 0xFFFF;
  static constexpr uint32_t kInvert = 0xFFFF;  // bit 15 of a 5:5:5 word too
  static uint32_t Load(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  static void Store(uint8_t* p, uint32_t v) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
  }
  static uint32_t Widen(uint32_t v) { return k565 ? pixel::ColorFrom565(v) : pixel::ColorFrom555(v); }
  static uint32_t SourceTriple(const InkContext*, uint32_t v) { return Widen(v); }
  static uint32_t DestTriple(const InkContext*, uint32_t v) { return Widen(v); }
  static uint32_t Pack(InkContext*, uint32_t t) { return k565 ? pixel::ColorTo565(t) : pixel::ColorTo555(t); }
  static uint32_t PackColour(InkContext* c, uint32_t t) { return Pack(c, t); }
  static uint32_t Add(InkContext*, uint32_t s, uint32_t d) {
    return k565 ? AddFields<11, 31, 63>(s, d) : AddFields<10, 31, 31>(s, d);
  }
  static uint32_t Sub(InkContext*, uint32_t s, uint32_t d) {
    return k565 ? SubFields<11, 31, 63>(s, d) : SubFields<10, 31, 31>(s, d);
  }
  static bool IsTransparentDest(const InkContext* c, uint32_t d) {
    return (d & 0xFFFF) == (c->sourceTransparentValue & 0xFFFF);
  }
  // The key colour is compared on the colour bits (not bit 15 of 5:5:5).
  static bool IsKey(const InkContext* c, uint32_t d) { return (d & (k565 ? 0xFFFF : 0x7FFF)) == c->effectColor; }
  static uint32_t EffectColour(uint32_t colorref) { return colorref; }
  static uint32_t KeyValue(uint32_t colorref) {
    return k565 ? pixel::ColorTo565(colorref) : pixel::ColorTo555(colorref);
  }
  static uint32_t Constant(const InkContext* c) { return c->sourceTransparentValue & 0xFFFF; }
};

// 24-bit and 32-bit: the native value is the triple (blue low). At 32 bits the
// colour effects write 0 into the fourth byte, except the MMX blend, which
// keeps the source's.
template <bool k32>
struct LayoutRgb {
  static constexpr int kBytes = k32 ? 4 : 3;
  static constexpr int kRedShift = 16;
  static constexpr uint32_t kMask = k32 ? 0xFFFFFFFFu : 0xFFFFFF;
  static constexpr uint32_t kInvert = 0xFFFFFF;  // the three colour bytes
  static uint32_t Load(const uint8_t* p) {
    if (k32) {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
  }
  static void Store(uint8_t* p, uint32_t v) {
    if (k32) {
      std::memcpy(p, &v, 4);
      return;
    }
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
  }
  static uint32_t SourceTriple(const InkContext*, uint32_t v) { return v & 0xFFFFFF; }
  static uint32_t DestTriple(const InkContext*, uint32_t v) { return v & 0xFFFFFF; }
  static uint32_t Pack(InkContext*, uint32_t t) { return t & 0xFFFFFF; }
  static uint32_t PackColour(InkContext*, uint32_t t) { return t & 0xFFFFFF; }
  static uint32_t Add(InkContext*, uint32_t s, uint32_t d) { return AddTriples(s, d); }
  static uint32_t Sub(InkContext*, uint32_t s, uint32_t d) { return SubTriples(s, d); }
  // Compared like the transparent test: 24 bits, or the whole dword.
  static bool IsTransparentDest(const InkContext* c, uint32_t d) {
    return ((d ^ c->sourceTransparentValue) & kMask) == 0;
  }
  // The key colour is compared on the three colour bytes.
  static bool IsKey(const InkContext* c, uint32_t d) { return (d & 0xFFFFFF) == c->effectColor; }
  static uint32_t EffectColour(uint32_t colorref) { return pixel::ColorToRgb(colorref); }
  static uint32_t KeyValue(uint32_t colorref) { return pixel::ColorToRgb(colorref); }
  static uint32_t Constant(const InkContext* c) { return c->sourceTransparentValue & kMask; }
};

using Layout555 = Layout16<false>;
using Layout565 = Layout16<true>;
using Layout24 = LayoutRgb<false>;
using Layout32 = LayoutRgb<true>;

// ---- Setup ----

// The palette part of every 8-bit setup: the destination's entries and cache,
// and the palette source indexes are read in (the destination's when the
// caller gave none).
inline void PreparePalettes(InkContext* c) {
  if (!c->palette) c->palette = EmptyPalette();
  if (!c->sourcePalette) c->sourcePalette = c->palette;
  c->paletteEntries = c->palette->entries;
  c->paletteCache = c->palette->cache;
  c->sourcePaletteEntries = c->sourcePalette->entries;
}

// Setups are shared where layouts need the same one: the two 16-bit layouts
// share every setup but the keyed blend's, whose key is packed per layout.
template <class L> struct SetupKind { using Type = L; };
template <> struct SetupKind<Layout565> { using Type = Layout555; };

template <class L>
inline void PrepareLayout(InkContext* c) {
  if (std::is_same<L, Layout8>::value) PreparePalettes(c);
}

// ---- Effects ----
// Each effect: Setup (what it derives), Combine (source value, destination
// value -> value to store) and a Constant row.

// Generic constant row: each destination pixel combined with one source value.
template <class L, class E>
inline void ConstantRowGeneric(InkContext* c, uint8_t** dst, int count, uint32_t s) {
  uint8_t* p = *dst;
  for (int i = 0; i < count; ++i, p += L::kBytes) L::Store(p, E::template Combine<L>(c, s, L::Load(p)));
  *dst = p;
}
template <class L>
inline void FillRun(uint8_t** dst, int count, uint32_t value) {
  uint8_t* p = *dst;
  for (int i = 0; i < count; ++i, p += L::kBytes) L::Store(p, value);
  *dst = p;
}
template <class L>
inline void SkipRun(uint8_t** dst, int count) {
  *dst += static_cast<intptr_t>(count) * L::kBytes;
}

struct EffectNone {
  template <class L>
  static void Setup(InkContext* c) {
    PrepareLayout<L>(c);
  }
};

// INK_BLEND, plain: per channel (s (128 - k) + d k) >> 7.
struct EffectBlend : EffectNone {
  static constexpr bool kMmx = false;
  template <class L>
  static void Setup(InkContext* c) {
    PrepareLayout<L>(c);
    c->destinationWeight = Weight(c->parameter);
    c->sourceWeight = 128 - c->destinationWeight;
  }
  template <class L>
  static uint32_t Combine(InkContext* c, uint32_t s, uint32_t d) {
    return L::Pack(c, BlendTriples(L::SourceTriple(c, s), L::DestTriple(c, d), c->sourceWeight, c->destinationWeight));
  }
  // The source part of the blend is computed once. 15/16 bits blend the
  // source's full-precision transparent colour.
  template <class L>
  static void Constant(InkContext* c, uint8_t** dst, int count) {
    const uint32_t st = std::is_same<L, Layout555>::value || std::is_same<L, Layout565>::value
                            ? c->sourceTransparentColor & 0xFFFFFF
                            : L::SourceTriple(c, L::Constant(c));
    const uint32_t sw = c->sourceWeight, dw = c->destinationWeight;
    const uint32_t srb = (st & 0xFF00FF) * sw, sg = (st & 0xFF00) * sw;
    uint8_t* p = *dst;
    for (int i = 0; i < count; ++i, p += L::kBytes) {
      const uint32_t dt = L::DestTriple(c, L::Load(p));
      const uint32_t t = (((srb + (dt & 0xFF00FF) * dw) >> 7) & 0xFF00FF) | (((sg + (dt & 0xFF00) * dw) >> 7) & 0xFF00);
      L::Store(p, L::Pack(c, t));
    }
    *dst = p;
  }
};

// INK_BLEND, MMX: k is kept in the three low bytes of destinationWeight; the
// blend is s + ((d - s) k >> 7); the fourth byte of a 32-bit result is the
// source's; the 15/16-bit constant is the transparent value widened like any
// pixel.
struct EffectBlendMmx : EffectNone {
  static constexpr bool kMmx = true;
  template <class L>
  static void Setup(InkContext* c) {
    PrepareLayout<L>(c);
    const uint32_t k = Weight(c->parameter);
    c->destinationWeight = k * 0x010101;
    c->sourceWeight = 128 - k;
  }
  template <class L>
  static uint32_t Combine(InkContext* c, uint32_t s, uint32_t d) {
    const uint32_t t = L::Pack(c, BlendTriplesMmx(L::SourceTriple(c, s), L::DestTriple(c, d), c->destinationWeight & 0xFF));
    return std::is_same<L, Layout32>::value ? t | (s & 0xFF000000u) : t;
  }
  template <class L>
  static void Constant(InkContext* c, uint8_t** dst, int count) {
    ConstantRowGeneric<L, EffectBlendMmx>(c, dst, count, L::Constant(c));
  }
};

struct EffectInvert : EffectNone {
  template <class L>
  static uint32_t Combine(InkContext*, uint32_t s, uint32_t) {
    return (s ^ L::kInvert) & L::kMask;
  }
  template <class L>
  static void Constant(InkContext* c, uint8_t** dst, int count) {
    FillRun<L>(dst, count, (L::Constant(c) ^ L::kInvert) & L::kMask);
  }
};

// The bitwise effects work on whole native values; a constant of 0 leaves the
// destination (XOR, OR, AND NOT) or clears it (AND).
struct EffectXor : EffectNone {
  template <class L>
  static uint32_t Combine(InkContext*, uint32_t s, uint32_t d) {
    return (s ^ d) & L::kMask;
  }
  template <class L>
  static void Constant(InkContext* c, uint8_t** dst, int count) {
    const uint32_t s = L::Constant(c);
    if (s == 0) return SkipRun<L>(dst, count);
    ConstantRowGeneric<L, EffectXor>(c, dst, count, s);
  }
};
struct EffectAnd : EffectNone {
  template <class L>
  static uint32_t Combine(InkContext*, uint32_t s, uint32_t d) {
    return s & d & L::kMask;
  }
  template <class L>
  static void Constant(InkContext* c, uint8_t** dst, int count) {
    const uint32_t s = L::Constant(c);
    if (s == 0) return FillRun<L>(dst, count, 0);
    ConstantRowGeneric<L, EffectAnd>(c, dst, count, s);
  }
};
struct EffectOr : EffectNone {
  template <class L>
  static uint32_t Combine(InkContext*, uint32_t s, uint32_t d) {
    return (s | d) & L::kMask;
  }
  template <class L>
  static void Constant(InkContext* c, uint8_t** dst, int count) {
    const uint32_t s = L::Constant(c);
    if (s == 0) return SkipRun<L>(dst, count);
    ConstantRowGeneric<L, EffectOr>(c, dst, count, s);
  }
};
struct EffectAndNot : EffectNone {
  template <class L>
  static uint32_t Combine(InkContext*, uint32_t s, uint32_t d) {
    return d & ~s & L::kMask;
  }
  template <class L>
  static void Constant(InkContext* c, uint8_t** dst, int count) {
    const uint32_t s = L::Constant(c);
    if (s == 0) return SkipRun<L>(dst, count);
    ConstantRowGeneric<L, EffectAndNot>(c, dst, count, s);
  }
};

// INK_ADD and INK_SUB: clamped per channel (8, 24, 32 bits) or per field (15,
// 16 bits). A constant of 0 (8 bits: index 0, black) leaves the destination.
struct EffectAdd : EffectNone {
  template <class L>
  static uint32_t Combine(InkContext* c, uint32_t s, uint32_t d) {
    return L::Add(c, s, d);
  }
  template <class L>
  static void Constant(InkContext* c, uint8_t** dst, int count) {
    const uint32_t s = L::Constant(c);
    if (s == 0) return SkipRun<L>(dst, count);
    ConstantRowGeneric<L, EffectAdd>(c, dst, count, s);
  }
};
struct EffectSub : EffectNone {
  template <class L>
  static uint32_t Combine(InkContext* c, uint32_t s, uint32_t d) {
    return L::Sub(c, s, d);
  }
  template <class L>
  static void Constant(InkContext* c, uint8_t** dst, int count) {
    const uint32_t s = L::Constant(c);
    if (s == 0) return SkipRun<L>(dst, count);
    ConstantRowGeneric<L, EffectSub>(c, dst, count, s);
  }
};

// INK_MONO: the source's grey in all three channels; the destination is not
// read. A constant row computes the grey once and fills the run with it.
struct EffectMono : EffectNone {
  template <class L>
  static uint32_t Combine(InkContext* c, uint32_t s, uint32_t) {
    return L::Pack(c, Grey(L::SourceTriple(c, s), L::kRedShift) * 0x010101);
  }
  template <class L>
  static void Constant(InkContext* c, uint8_t** dst, int count) {
    const uint32_t s = L::Constant(c);
    FillRun<L>(dst, count, s == 0 ? 0 : Combine<L>(c, s, 0));
  }
};

// INK_BLEND_COLOR: a blend with weight k = parameter bits 24-31, where
// destination pixels equal to the source's transparent value (8 bits: index 0)
// count as the parameter's colour. That colour is a COLORREF at every depth;
// setup turns it into the layout's triple once.
struct EffectBlendColour : EffectNone {
  template <class L>
  static void Setup(InkContext* c) {
    PrepareLayout<L>(c);
    c->destinationWeight = Weight(c->parameter >> 24);
    c->sourceWeight = 128 - c->destinationWeight;
    c->effectColor = L::EffectColour(c->parameter & 0xFFFFFF);
  }
  template <class L>
  static uint32_t Combine(InkContext* c, uint32_t s, uint32_t d) {
    const uint32_t dt = L::IsTransparentDest(c, d) ? c->effectColor : L::DestTriple(c, d);
    return L::PackColour(c, BlendTriples(L::SourceTriple(c, s), dt, c->sourceWeight, c->destinationWeight));
  }
  template <class L>
  static void Constant(InkContext* c, uint8_t** dst, int count) {
    ConstantRowGeneric<L, EffectBlendColour>(c, dst, count, L::Constant(c));
  }
};

// INK_BLEND_KEYED: destination pixels of the key colour stay; all others get
// the blend with weight k = parameter bits 24-31. Setup turns the key (a
// COLORREF) into the destination's native value (8 bits: kept a colour).
struct EffectBlendKeyed : EffectNone {
  template <class L>
  static void Setup(InkContext* c) {
    PrepareLayout<L>(c);
    c->destinationWeight = Weight(c->parameter >> 24);
    c->sourceWeight = 128 - c->destinationWeight;
    c->effectColor = L::KeyValue(c->parameter & 0xFFFFFF);
  }
  template <class L>
  static uint32_t Combine(InkContext* c, uint32_t s, uint32_t d) {
    if (L::IsKey(c, d)) return d;
    return L::PackColour(c, BlendTriples(L::SourceTriple(c, s), L::DestTriple(c, d), c->sourceWeight,
                                         c->destinationWeight));
  }
  template <class L>
  static void Constant(InkContext* c, uint8_t** dst, int count) {
    ConstantRowGeneric<L, EffectBlendKeyed>(c, dst, count, L::Constant(c));
  }
};

// ---- The four routines of an effect for a layout ----

template <class L, class E>
struct Routines {
  static void Setup(InkContext* c) { E::template Setup<L>(c); }
  static uint32_t Pixel(InkContext* c, uint32_t s, uint32_t d) { return E::template Combine<L>(c, s, d); }
  static void Row(InkContext* c, const uint8_t** src, uint8_t** dst, int count) {
    const uint8_t* s = *src;
    uint8_t* d = *dst;
    for (int i = 0; i < count; ++i, s += L::kBytes, d += L::kBytes)
      L::Store(d, E::template Combine<L>(c, L::Load(s), L::Load(d)));
    *src = s;
    *dst = d;
  }
  static void RowConstant(InkContext* c, uint8_t** dst, int count) { E::template Constant<L>(c, dst, count); }
};

// ---- Vector rows (ink8.cpp, ink16.cpp, ink_rgb.cpp) ----
// Same results as the generic rows; the table uses them in their place.

void BlendRow555(InkContext* c, const uint8_t** src, uint8_t** dst, int count);
void BlendRow565(InkContext* c, const uint8_t** src, uint8_t** dst, int count);
void BlendRow555Mmx(InkContext* c, const uint8_t** src, uint8_t** dst, int count);
void BlendRow565Mmx(InkContext* c, const uint8_t** src, uint8_t** dst, int count);
void AddRow555(InkContext* c, const uint8_t** src, uint8_t** dst, int count);
void AddRow565(InkContext* c, const uint8_t** src, uint8_t** dst, int count);
void SubRow555(InkContext* c, const uint8_t** src, uint8_t** dst, int count);
void SubRow565(InkContext* c, const uint8_t** src, uint8_t** dst, int count);
void MonoRow555(InkContext* c, const uint8_t** src, uint8_t** dst, int count);
void MonoRow565(InkContext* c, const uint8_t** src, uint8_t** dst, int count);

void BlendRow8(InkContext* c, const uint8_t** src, uint8_t** dst, int count);
void BlendRow8Mmx(InkContext* c, const uint8_t** src, uint8_t** dst, int count);
void BlendRowConstant8(InkContext* c, uint8_t** dst, int count);
void BlendRowConstant8Mmx(InkContext* c, uint8_t** dst, int count);
void AddRow8(InkContext* c, const uint8_t** src, uint8_t** dst, int count);
void SubRow8(InkContext* c, const uint8_t** src, uint8_t** dst, int count);
void AddRowConstant8(InkContext* c, uint8_t** dst, int count);
void SubRowConstant8(InkContext* c, uint8_t** dst, int count);
void MonoRow8(InkContext* c, const uint8_t** src, uint8_t** dst, int count);

void BlendRow24(InkContext* c, const uint8_t** src, uint8_t** dst, int count);
void BlendRow24Mmx(InkContext* c, const uint8_t** src, uint8_t** dst, int count);
void BlendRowConstant24(InkContext* c, uint8_t** dst, int count);
void BlendRowConstant24Mmx(InkContext* c, uint8_t** dst, int count);
void AddRow24(InkContext* c, const uint8_t** src, uint8_t** dst, int count);
void SubRow24(InkContext* c, const uint8_t** src, uint8_t** dst, int count);
void AddRowConstant24(InkContext* c, uint8_t** dst, int count);
void SubRowConstant24(InkContext* c, uint8_t** dst, int count);
void MonoRow24(InkContext* c, const uint8_t** src, uint8_t** dst, int count);

void BlendRow32(InkContext* c, const uint8_t** src, uint8_t** dst, int count);
void BlendRow32Mmx(InkContext* c, const uint8_t** src, uint8_t** dst, int count);
void BlendRowConstant32(InkContext* c, uint8_t** dst, int count);
void BlendRowConstant32Mmx(InkContext* c, uint8_t** dst, int count);
void AddRow32(InkContext* c, const uint8_t** src, uint8_t** dst, int count);
void SubRow32(InkContext* c, const uint8_t** src, uint8_t** dst, int count);
void MonoRow32(InkContext* c, const uint8_t** src, uint8_t** dst, int count);

}  // namespace ink
}  // namespace velm
