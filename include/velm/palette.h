// Shared palettes: reference-counted copies of a 256-entry logical palette,
// shared by everything on one thread that uses the same colours, each with an
// optional 32768-entry nearest-index cache and an optional GDI palette. The
// library's built-in palettes (default 256 colours, 16 colours, 2 colours) and
// the nearest-entry search that every colour-to-index conversion ends in are
// declared here too.
//
// Threads: each thread that uses palettes starts its palette list with
// InitThreadPalettes and ends it with ReleaseThreadPalettes (the surface
// library's per-thread start and the library's thread attach/detach do this).
// AcquireSharedPalette only finds and files palettes in the calling thread's
// list. The lists are guarded by one lock, so threads may start and end their
// lists while others work with theirs. A palette that is still referenced when
// its thread's list ends stays alive until its last reference is released.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/platform.h"

// Number of entries of a shared palette and size of its nearest-index cache.
enum : int { kPaletteEntries = 256, kPaletteCacheSize = 32768 };

struct SharedPalette {
  uint16_t version;                     // 0x300
  uint16_t entryCount;                  // entries in use, 1..256
  PALETTEENTRY entries[kPaletteEntries];  // the colours; only entry 0 is pure black
  uint8_t* cache;                       // 32768 bytes or null; a byte of 0: not computed
  HPALETTE gdiPalette;                  // made on first request, or set by the owner
  int32_t blackIndex;                   // entry nearest to black among 1..count-1
  int32_t references;                   // reference count
};
VELM_LAYOUT_OFFSET(SharedPalette, version, 0);
VELM_LAYOUT_OFFSET(SharedPalette, entryCount, 2);
VELM_LAYOUT_OFFSET(SharedPalette, entries, 4);
VELM_LAYOUT_OFFSET(SharedPalette, cache, 1028);
VELM_LAYOUT_OFFSET(SharedPalette, gdiPalette, 1032);
VELM_LAYOUT_OFFSET(SharedPalette, blackIndex, 1036);
VELM_LAYOUT_OFFSET(SharedPalette, references, 1040);
VELM_LAYOUT_SIZE(SharedPalette, 1044);

// A LOGPALETTE with room for all 256 entries; its address can be passed
// wherever a LOGPALETTE is expected.
struct LogPalette256 {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[kPaletteEntries];
};

extern "C" {
// The calling thread's palette with equal colours (one more reference), or a new
// one. Reads palNumEntries entries (at most 256) of the LOGPALETTE. Returns 0
// when the thread has no palette list, the LOGPALETTE is null or memory runs out.
VELMKIT_API SharedPalette* AcquireSharedPalette(const LOGPALETTE* logPalette);
// One more reference; returns the palette (null accepted).
VELMKIT_API SharedPalette* AddPaletteReference(SharedPalette* palette);
// One reference less; at 0 the palette is freed once no thread's list holds it
// any more (null accepted).
VELMKIT_API void ReleasePalette(SharedPalette* palette);
VELMKIT_API void ReleaseSharedPalette(SharedPalette* palette);
// The palette's HPALETTE, made on first request (entries 10-245 PC_NOCOLLAPSE).
// 0 for a null palette or when GDI refuses.
VELMKIT_API HPALETTE GetPaletteHandle(SharedPalette* palette);
// 1 when the nearest-index cache exists or was built; 0 without palette or memory.
VELMKIT_API int BuildPaletteCache(SharedPalette* palette);
// Nearest palette index 0..255 of a COLORREF; black gives 0, no other colour
// does in a 256-entry palette. Uses and fills the cache when there is one.
VELMKIT_API int GetNearestPaletteIndexCached(SharedPalette* palette, COLORREF colour);
// Nearest index through the cache, filling a missing cache byte; meant for a
// palette whose cache exists (without one it searches the entries).
VELMKIT_API int GetNearestIndexFromCache(SharedPalette* palette, COLORREF colour);
// Copies `count` entries from index `first` to `out`; the part of the range
// outside 0..255 is not copied. Null palette: nothing.
VELMKIT_API void CopyPaletteEntries(const SharedPalette* palette, PALETTEENTRY* out, int first, int count);
// The first palette of the calling thread's list with one more reference, or 0.
VELMKIT_API SharedPalette* GetThreadFirstPalette();
// Rearranges 256 entries so that the twenty system colours sit at 0-9 and
// 246-255. `out` and `in` may be the same array; `table` (256 bytes, optional)
// receives the index table. Nonzero when entries were moved.
VELMKIT_API int BuildSystemColorPalette(PALETTEENTRY* out, const PALETTEENTRY* in, uint8_t* table);
// A shared palette (one more reference) whose entries 0-9 and 246-255 are the
// system colours: the input itself when it already is one. `table` as above.
// Null palette: 0.
VELMKIT_API SharedPalette* AcquireSystemColorPalette(SharedPalette* palette, uint8_t* table);
// Starts the calling thread's palette list (or counts one more start of it) and
// returns the thread's default palette. The reference taken on that palette
// belongs to the thread's list and is dropped when the list ends: callers that
// keep the palette take their own reference with AddPaletteReference.
VELMKIT_API SharedPalette* InitThreadPalettes();
// Counts one end of the calling thread's list; at the last one the list ends:
// its palettes without references are freed, referenced ones live on until
// their last release. Nothing when the thread has no list.
VELMKIT_API void ReleaseThreadPalettes();
}

namespace velm {

// Cache key of a COLORREF: 5 bits of each channel, red highest.
inline int PaletteCacheKey(COLORREF colour) {
  return static_cast<int>(((colour & 0xF8) << 7) | ((colour >> 6) & 0x3E0) | ((colour >> 19) & 0x1F));
}

}  // namespace velm
