// The context palette and the palettes of the display modes: which palette a
// mode uses, colour-to-index conversion for drawing colours, and the default
// GDI palette.
#include <cstring>

#include "media/media_context.h"
#include "palette/palettes.h"
#include "velm/palette.h"
#include "velm/surface.h"

namespace {

const PALETTEENTRY* Entries(const LOGPALETTE* palette) { return palette->palPalEntry; }

int EntryCount(const LOGPALETTE* palette) {
  const int count = palette->palNumEntries;
  // palNumEntries is a WORD and could claim up to 65535 entries, so the count is capped at
  // kPaletteEntries before anything loops over or copies the entries.
  return count > kPaletteEntries ? kPaletteEntries : count;
}

COLORREF EntryColour(const PALETTEENTRY& e) { return RGB(e.peRed, e.peGreen, e.peBlue); }

// Index among `count` entries from `first` whose colour is exactly `colour`
// by the nearest-entry search, or -1.
int ExactAmong(const PALETTEENTRY* entries, int first, int count, COLORREF colour) {
  // The search answers relative to the slice it was given, so `first` is added back: with first
  // 246, a result of 3 means palette entry 249.
  const int nearest = first + velm::FindNearestPaletteEntry(entries + first, count, colour);
  return EntryColour(entries[nearest]) == colour ? nearest : -1;
}

}  // namespace

namespace velm {

// The result is borrowed, not a copy. For kModePalette it may point into the context's shared
// palette, which SetContextPaletteInternal can release, so don't hold it across a palette change.
// Modes without a palette give nullptr; a null context falls back to the default palette.
const LOGPALETTE* ModePalette(int mode, const MediaContext* context) {
  switch (mode & kModeCodeMask) {
    case kModeOneBit:
      return reinterpret_cast<const LOGPALETTE*>(Palette2());
    case kModeFourBit:
    case kModeFourBitAlt:
      return reinterpret_cast<const LOGPALETTE*>(Palette16());
    case kModePalette:
      // A shared palette begins as a LOGPALETTE does: version, count, entries.
      if (context && context->palette) return reinterpret_cast<const LOGPALETTE*>(context->palette);
      return reinterpret_cast<const LOGPALETTE*>(DefaultPalette());
    default:
      return nullptr;
  }
}

// Clears the GDI handle from the shared palette only if it is still the one this context lent; a
// handle set there since then stays. The handle itself is not deleted.
void ReturnLentPalette(MediaContext* context) {
  if (context->palette && context->lentPalette && context->palette->gdiPalette == context->lentPalette)
    context->palette->gdiPalette = nullptr;
  context->lentPalette = nullptr;
}

void SetContextPaletteInternal(MediaContext* context, HPALETTE palette, SharedPalette* shared) {
  if (shared) {
    // The new reference is taken before the old palette is released, because both may be the same
    // object.
    AddPaletteReference(shared);
    ReturnLentPalette(context);
    ReleasePalette(context->palette);
    context->palette = shared;
  } else {
    LogPalette256 colours;
    const LOGPALETTE* source;
    if (palette) {
      std::memset(&colours, 0, sizeof(colours));
      colours.palVersion = 0x300;
      colours.palNumEntries = kPaletteEntries;
      // Both early returns, here and after a failed acquire, come before the context is touched,
      // so it keeps its old palette and lent handle.
      if (GetPaletteEntries(palette, 0, kPaletteEntries, colours.palPalEntry) == 0) return;
      source = reinterpret_cast<const LOGPALETTE*>(&colours);
    } else {
      source = reinterpret_cast<const LOGPALETTE*>(DefaultPalette());
    }
    SharedPalette* acquired = AcquireSharedPalette(source);
    if (!acquired) return;
    // Must precede the release: the handle is cleared through context->palette, which may be gone
    // afterwards, while other holders of it would otherwise still see the handle.
    ReturnLentPalette(context);
    ReleasePalette(context->palette);
    context->palette = acquired;
  }
  context->blackIndex = context->palette->blackIndex;
  context->palette->gdiPalette = palette;
  context->lentPalette = palette;
  if (context->backBuffer && context->backBuffer->depth == 8) context->backBuffer->SetPalette(context->palette, 0);
}

}  // namespace velm

extern "C" int GetBlackPaletteIndex(MediaContext* context) { return context ? context->blackIndex : 4; }

// With a null `out` only the count is returned, so a caller can size its buffer first. `out` needs
// room for that many entries, more than the single one LOGPALETTE declares.
extern "C" int GetModePalette(LOGPALETTE* out, int mode, MediaContext* context) {
  const LOGPALETTE* palette = velm::ModePalette(mode, context);
  if (!palette) return 0;
  const int count = EntryCount(palette);
  if (!out) return count;
  out->palVersion = palette->palVersion;
  out->palNumEntries = static_cast<WORD>(count);
  for (int i = 0; i < count; ++i) {
    out->palPalEntry[i] = palette->palPalEntry[i];
    out->palPalEntry[i].peFlags = 0;
  }
  return count;
}

namespace velm {
int GetModePaletteRGBQuads(RGBQUAD* out, int mode, MediaContext* context) {
  const LOGPALETTE* palette = ModePalette(mode, context);
  if (!palette) return 0;
  const int count = EntryCount(palette);
  if (out) PaletteToRGBQuads(out, Entries(palette), count);
  return count;
}
}  // namespace velm

// A missing palette or an index out of range gives 0, which is also the value of black.
extern "C" COLORREF GetPaletteColor(MediaContext* context, int mode, int index) {
  const LOGPALETTE* palette = velm::ModePalette(mode, context);
  if (!palette || index < 0 || index >= EntryCount(palette)) return 0;
  return EntryColour(palette->palPalEntry[index]);
}

extern "C" int GetModeColorIndex(MediaContext* context, int mode, COLORREF colour) {
  const int code = mode & kModeCodeMask;
  if (code == kModeRGB24 || code == kModeRGB15 || code == kModeRGB16 || code == kModeRGB32) return -1;
  // A PALETTEINDEX colour already names its entry: 0x01000007 returns 7 without a palette lookup.
  if ((colour & 0xFFFF0000u) == 0x01000000u) return static_cast<int>(colour & 0xFFFF);
  const LOGPALETTE* palette = velm::ModePalette(mode, context);
  if (!palette) return -1;
  // Drops the high byte, so a PALETTERGB value such as 0x020000FF compares equal to the plain red
  // that EntryColour builds.
  colour &= 0xFFFFFF;
  const PALETTEENTRY* entries = Entries(palette);
  const int count = EntryCount(palette);
  if (code == kModePalette && count == kPaletteEntries) {
    // The twenty fixed system colours first, so that they keep their places.
    int exact = ExactAmong(entries, 0, 10, colour);
    if (exact >= 0) return exact;
    exact = ExactAmong(entries, 246, 10, colour);
    if (exact >= 0) return exact;
  }
  // Reached when no system colour matches exactly, or for smaller palettes; the search covers all
  // entries, so an approximate match may still land on a system colour.
  return velm::FindNearestPaletteEntry(entries, count, colour);
}

extern "C" SharedPalette* AcquirePalette(const LOGPALETTE* palette) { return AcquireSharedPalette(palette); }

extern "C" void FreePalette(SharedPalette* palette) { ReleasePalette(palette); }

extern "C" HPALETTE MakeDefaultGDIPalette(const void* source) {
  // The source's colours become entries 10-245 of the library's default
  // palette, which later mode palettes and 8-bit conversions use.
  if (source) {
    PALETTEENTRY entries[236];
    // Skips ten 4-byte entries, so `source` is a table starting at entry 0 and must hold at least
    // 40 + 236 * 4 = 984 bytes.
    std::memcpy(entries, static_cast<const uint8_t*>(source) + 40, sizeof(entries));
    for (PALETTEENTRY& e : entries) e.peFlags = PC_NOCOLLAPSE;
    velm::SetDefaultPaletteEntries(10, entries, 236);
  }
  // Copied after the update above, so the new GDI palette includes the source's colours; with a
  // null source it takes the default palette as it stands. The caller owns the returned handle.
  LogPalette256 copy = *velm::DefaultPalette();
  copy.palVersion = 0x300;
  copy.palNumEntries = kPaletteEntries;
  return CreatePalette(reinterpret_cast<const LOGPALETTE*>(&copy));
}
