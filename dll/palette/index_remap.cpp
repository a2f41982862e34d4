// Palette-to-palette index remapping.
#include "palette/palettes.h"
#include "velm/palette_remap.h"

#include "velm/palette.h"

namespace {

inline COLORREF EntryColour(const PALETTEENTRY& e) { return RGB(e.peRed, e.peGreen, e.peBlue); }

inline int ClampCount(int count) { return count < 0 ? 0 : count > kPaletteEntries ? kPaletteEntries : count; }

}  // namespace

// Writes one destination index for each source colour into table, which must hold 256 bytes, and
// returns 1. A return of 0 leaves table untouched, whether an argument is null, the destination is
// empty or no remap is needed.
extern "C" int BuildPaletteRemap(uint8_t* table, const LOGPALETTE* destination, const LOGPALETTE* source,
                                 int keepZeroApart) {
  if (!table || !destination || !source) return 0;
  const int destinationCount = ClampCount(destination->palNumEntries);
  const int sourceCount = ClampCount(source->palNumEntries);
  if (destinationCount == 0) return 0;
  // Only two full palettes are tested for equality, on colour alone since EntryColour drops the
  // flags; shorter equal palettes still get a table.
  if (destinationCount == kPaletteEntries && sourceCount == kPaletteEntries) {
    bool same = true;
    for (int i = 0; i < kPaletteEntries && same; ++i)
      same = EntryColour(destination->palPalEntry[i]) == EntryColour(source->palPalEntry[i]);
    if (same) return 0;
  }
  const PALETTEENTRY* entries = destination->palPalEntry;
  // With a single destination entry, leaving out entry 0 would leave nothing to search, so every
  // source colour then maps to 0.
  const bool apart = keepZeroApart && destinationCount >= 2;
  for (int i = 0; i < sourceCount; ++i) {
    const COLORREF colour = EntryColour(source->palPalEntry[i]);
    // The search starts at entry 1, so its result is one too low: a match on entry 5 comes back as
    // 4. A full destination is passed as 255 entries, which avoids the search's 256-entry rule
    // that black gives 0, so black at a source index above 0 also lands in 1-255.
    if (apart && i > 0)
      table[i] = static_cast<uint8_t>(1 + velm::FindNearestPaletteEntry(entries + 1, destinationCount - 1, colour));
    else
      table[i] = static_cast<uint8_t>(velm::FindNearestPaletteEntry(entries, destinationCount, colour));
  }
  // Indexes beyond the source's entries have no colour to match: they keep
  // their value, so a filled table is always whole and callers need not
  // prepare it.
  for (int i = sourceCount; i < kPaletteEntries; ++i) table[i] = static_cast<uint8_t>(i);
  return 1;
}
