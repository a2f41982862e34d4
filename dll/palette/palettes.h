// Shared palettes, internal side: the built-in palettes, conversions between
// palette entries and colour-table quads, and the nearest-entry search.
#pragma once

#include <windows.h>
#include "velm/palette.h"

namespace velm {

// The library's built-in palettes. They are process-wide and set up when a
// thread's palette list starts (on palettized screens the system's entries are
// read into them then).
LogPalette256* DefaultPalette();  // 256 entries; 10-245 flagged PC_NOCOLLAPSE
LogPalette256* Palette16();       // the 16 standard colours (palNumEntries 16)
LogPalette256* Palette2();        // black and white (palNumEntries 2)
// Replaces `count` entries of the default palette from entry `first` on.
void SetDefaultPaletteEntries(int first, const PALETTEENTRY* entries, int count);

// Ends every thread's list and frees every palette (process detach).
void FreeAllPalettes();
// True once the first thread list of the process has set up the built-in
// palettes (after that, starting a list reads nothing from the display).
bool ProcessPalettesReady();

// PALETTEENTRY <-> RGBQUAD: red and blue swapped, flags / reserved byte 0.
// `out` and `in` may be the same array.
void PaletteToRGBQuads(RGBQUAD* out, const PALETTEENTRY* in, int count);
void RGBQuadsToPalette(PALETTEENTRY* out, const RGBQUAD* in, int count);

// Index of the entry nearest to `colour` (squared distance of the three colour
// bytes). With exactly 256 entries black gives 0 and every other colour is
// searched among entries 1-255 only. Among equally near entries the plain
// search returns the highest index; with the MMX bit of the processor feature
// word the two-entries-per-step search returns the first of a pair that ties.
// A count below 1 gives 0.
int FindNearestPaletteEntry(const PALETTEENTRY* entries, int count, COLORREF colour);

// The indexes GetNearestPaletteIndexCached gives, in order, for `count` pixels
// of a 32-bit row (bytes blue, green, red and a fourth byte that is no part of
// the colour): the palette's cache fills as those calls would fill it. A null
// palette gives 0s.
void NearestIndexesOfRow32(SharedPalette* palette, const uint8_t* pixels, int count, uint8_t* out);

}  // namespace velm
