// Palette-to-palette index remapping.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/platform.h"

extern "C" {
// Fills table[i] (for each source entry i) with the index of the destination
// entry nearest to source colour i. With `keepZeroApart` nonzero, entries 1 and
// up are searched among destination entries 1 and up only, so that no colour
// but entry 0 lands on index 0. Returns 0 without touching the table when no
// table is needed (two 256-entry palettes with the same colours) or the
// palettes are missing or empty; 1 when the table was filled.
VELMKIT_API int BuildPaletteRemap(uint8_t* table, const LOGPALETTE* destination, const LOGPALETTE* source,
                                  int keepZeroApart);
}
