/*
 * Turns font-bank handles into Windows fonts on a cache miss and drops those fonts when their bank
 * item goes. A miss in GetCachedFont lands in MakeCachedFont, which may evict another entry, so a
 * later request can delete an HFONT handed out earlier. ReleaseBankFont and ReplaceBankFont keep
 * both caches in step with the bank's reference counts.
 */
#include "scene/frames/font_caches.h"

#include "ground/records/current_app.h"
#include "velm/bank.h"

namespace velm {

FontCacheEntry FontCacheSmooth[kFontCacheSize];
FontCacheEntry FontCacheNoSmooth[kFontCacheSize];

namespace {

// Not entered in a cache, so a handle that failed is tried again on its next request.
HFONT StockFont() { return static_cast<HFONT>(GetStockObject(SYSTEM_FONT)); }

void ClearEntry(FontCacheEntry& entry) {
  if (entry.Font) DeleteObject(entry.Font);
  entry = FontCacheEntry{};
}

// The entry a new font takes: the first free one, else the least used, the
// highest index among equal counts (a count of 1 cannot be beaten). The
// choice starts from the last entry so that any count, however large, can be
// replaced.
FontCacheEntry& EntryForNewFont(FontCacheEntry* cache) {
  for (int i = 0; i < kFontCacheSize; ++i)
    if (!cache[i].Handle) return cache[i];
  int chosen = kFontCacheSize - 1;
  for (int i = kFontCacheSize - 2; i >= 0 && cache[chosen].Uses > 1; --i)
    if (cache[i].Uses < cache[chosen].Uses) chosen = i;
  return cache[chosen];
}

}  // namespace

HFONT MakeCachedFont(uint32_t handle, int noSmoothing) {
  if (!handle) return StockFont();
  FontCacheEntry* cache = FontCacheOf(noSmoothing);
  const PlayerApp* app = CurrentApp();
  FontInfoW info = {};
  if (!app || !app->Media || !GetFontInfoW(app->Media, handle, &info, 0)) return StockFont();
  if (noSmoothing) info.font.lfQuality = NONANTIALIASED_QUALITY;
  const HFONT font = CreateSubstitutedFontW(app->Media, &info.font);
  if (!font) return StockFont();
  // Chosen only once the new font exists, so a failure above evicts nothing.
  FontCacheEntry& entry = EntryForNewFont(cache);
  ClearEntry(entry);
  entry = FontCacheEntry{handle, 1, font};
  return font;
}

void ReleaseCachedFont(uint32_t handle, int noSmoothing) {
  if (!handle) return;
  FontCacheEntry* cache = FontCacheOf(noSmoothing);
  for (int i = 0; i < kFontCacheSize; ++i)
    if (cache[i].Handle == handle) ClearEntry(cache[i]);
}

void FreeFontCaches() {
  for (int i = 0; i < kFontCacheSize; ++i) {
    ClearEntry(FontCacheSmooth[i]);
    ClearEntry(FontCacheNoSmooth[i]);
  }
}

void ReleaseBankFont(MediaContext* context, uint32_t handle) {
  if (!context || !handle) return;
  FontInfoW info = {};
  // Read before the release, while the item still has its count: 2 leaves the caches alone, 1 (or
  // 0, when the lookup fails) clears the handle from both.
  const uint32_t uses = GetFontInfoW(context, handle, &info, 0) ? info.refCount : 0;
  ReleaseFont(context, handle);
  if (uses < 2) {
    ReleaseCachedFont(handle, 0);
    ReleaseCachedFont(handle, 1);
  }
}

void ReplaceBankFont(MediaContext* context, const LOGFONTW* font, uint32_t* held) {
  if (!context || !font) return;
  FontInfoW info = {};
  info.font = *font;
  // Added before the old one is released, so that an identical shared font at count 1 goes to 2
  // and back to 1, keeping its cached fonts.
  const uint32_t handle = AddFontW(context, kFontShare, &info, 0, 0);
  if (!handle) return;
  ReleaseBankFont(context, *held);
  *held = handle;
}

const FontCacheEntry* FontCacheEntries(int noSmoothing) { return FontCacheOf(noSmoothing); }

}  // namespace velm
