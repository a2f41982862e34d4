// The player's two font caches: Windows fonts made from font-bank handles for
// the text, score, lives and counter objects, one cache for smoothed text and
// one for text drawn without smoothing. They live for the whole run; a font
// of a cache belongs to it and is deleted only by it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/media.h"

namespace velm {

constexpr int kFontCacheSize = 20;

struct FontCacheEntry {
  uint32_t Handle;  // font-bank handle, 0: free
  uint32_t Uses;
  HFONT Font;
};

// The two caches (entries in index order).
extern FontCacheEntry FontCacheSmooth[kFontCacheSize];
extern FontCacheEntry FontCacheNoSmooth[kFontCacheSize];
inline FontCacheEntry* FontCacheOf(int noSmoothing) { return noSmoothing ? FontCacheNoSmooth : FontCacheSmooth; }

// What GetCachedFont does when the handle has no entry in the chosen cache.
HFONT MakeCachedFont(uint32_t handle, int noSmoothing);

// The Windows font of a font-bank handle of the current application, made on
// first use. Never fails: without a font, or when it cannot be made, the
// stock system font. A hit (one use more for its entry) is looked up in
// place; what a miss does is out of line.
inline HFONT GetCachedFont(uint32_t handle, int noSmoothing) {
  FontCacheEntry* cache = FontCacheOf(noSmoothing);
  if (handle)
    for (int i = 0; i < kFontCacheSize; ++i) {
      if (cache[i].Handle != handle) continue;
      if (cache[i].Uses != UINT32_MAX) ++cache[i].Uses;
      return cache[i].Font;
    }
  return MakeCachedFont(handle, noSmoothing);
}
// Deletes the entry of that handle from the chosen cache (nothing for 0 or a
// handle not cached).
void ReleaseCachedFont(uint32_t handle, int noSmoothing);
// Deletes every cached font of both caches.
void FreeFontCaches();
// Releases one reference of a font-bank item; when that was its last, the
// caches let go of its fonts too.
void ReleaseBankFont(MediaContext* context, uint32_t handle);
// Adds the font to the bank, sharing an identical one, and makes it the font
// `held` names in place of the one it held (released); a failed addition
// keeps the old font.
void ReplaceBankFont(MediaContext* context, const LOGFONTW* font, uint32_t* held);
// The entries of a cache (read only).
const FontCacheEntry* FontCacheEntries(int noSmoothing);

}  // namespace velm
