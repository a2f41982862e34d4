// Palette-to-palette index remapping.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/platform.h"

extern "C" {
// Fills the 256-byte table: table[i] (for each source entry i) is the index
// of the destination entry nearest to source colour i, and the indexes beyond
// the source's entries map to themselves. With `keepZeroApart` nonzero and at
// least two destination entries, source entries 1 and up are searched among
// destination entries 1 and up only, so that no colour but entry 0 lands on
// index 0. Only the three colour bytes of the entries count; at most 256
// entries of either palette are read. Returns 0 without touching the table
// when no table is needed (two 256-entry palettes with the same colours) or
// the palettes are missing or the destination has no entry; 1 when the whole
// table was filled.
VELMKIT_API int BuildPaletteRemap(uint8_t* table, const LOGPALETTE* destination, const LOGPALETTE* source,
                                  int keepZeroApart);
}
