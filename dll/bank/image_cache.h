// The per-image cache of drawing surfaces (bank 4) and its purges.
#pragma once

#include <cstdint>

#include "velm/bank.h"
#include "velm/platform.h"

class cSurfaceImplementation;
struct MediaContext;

// The data of a bank-4 item, right after the common head; the item lives
// under the image's handle.
struct CachedSurfaceEntry {
  cSurfaceImplementation* surface;
  uint32_t flags;         // bit 0 keep (never stamped or purged); bit 1 made outside an atlas
  uint32_t lastUseTime;   // milliseconds
  uint32_t lastUseFrame;  // the context's drawn-frame count
};
VELM_LAYOUT_SIZE(CachedSurfaceEntry, 16);

namespace velm {

// Releases every cached surface not used for more than 10000 ms, looking at
// no more than 101 entries from the context's purge position.
void PurgeSurfaceCacheByTime(MediaContext* context);
// With flag 0: releases every cached surface last used more than 4 drawn
// frames back (the restore callback of module surfaces; `user` is the
// context).
void PurgeSurfaceCacheByFrame(int flag, intptr_t user);
// Empties the atlases, drops every cached surface living in one, releases the
// atlas objects.
void FreeImageAtlases(MediaContext* context);
// What FreeBank does with every bank-4 item: releases its surface.
void ReleaseCachedSurface(BankItem* item);

// The cache's clock in milliseconds; the tests replace it (null: the system's).
uint32_t CacheClock();
void SetCacheClockForTest(uint32_t (*clock)());

}  // namespace velm
