// What the sprite engine's store and its drawing cycle share: walking the
// drawing list, the redraw bookkeeping and the release of a sprite.
#pragma once

#include <cstddef>
#include <cstdint>

#include "velm/sprite.h"
#include "window/display_window.h"
#include "window/rects.h"
#include "window/sprite_pool.h"

namespace velm {

inline SpriteRec* NextSprite(const SpriteRec* sprite) { return reinterpret_cast<SpriteRec*>(sprite->tag.next); }
inline SpriteRec* PreviousSprite(const SpriteRec* sprite) { return reinterpret_cast<SpriteRec*>(sprite->tag.prev); }
// The next sprite of a walk through the whole list, asking the memory for the
// record that lies kWalkAhead records further on in the pool. The drawing
// cycle's walks through hundreds of records would otherwise wait for each
// record in turn (the pixel copies between the walks push them out of the
// nearest caches); a pool's records mostly stand in list order, and where
// they do not, the request costs next to nothing (a prefetch never faults).
constexpr size_t kWalkAhead = 8;
inline SpriteRec* NextSpriteAhead(const SpriteRec* sprite) {
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(sprite) +
                                                   kWalkAhead * sizeof(SpriteRec) + offsetof(SpriteRec, flags)));
  return NextSprite(sprite);
}
inline SpriteRec* FirstSprite(const DisplayWindow* window) {
  return window && window->sprites ? reinterpret_cast<SpriteRec*>(window->sprites->drawHead) : nullptr;
}

// The bits that say whether a sprite needs drawing work.
constexpr uint32_t kRedrawBits = SPR_RETAINED | SPR_CHANGED | SPR_HIDDEN | SPR_FROZEN | SPR_OVERLAP_REDRAW;
// A clean sprite keeps its pixels on the surface and needs nothing.
inline bool IsCleanSprite(uint32_t flags) { return (flags & kRedrawBits) == SPR_RETAINED; }

inline bool HasSavedRect(const SpriteRec* sprite) { return !(sprite->saved[0] == -1 && sprite->saved[1] == -1); }
inline void ClearSavedRect(SpriteRec* sprite) { sprite->saved[0] = sprite->saved[1] = sprite->saved[2] = sprite->saved[3] = -1; }

inline RECT DrawnRect(const SpriteRec* sprite) {
  return RECT{sprite->drawn.left, sprite->drawn.top, sprite->drawn.right, sprite->drawn.bottom};
}
inline RECT NewRect(const SpriteRec* sprite) {
  return RECT{sprite->fresh.left, sprite->fresh.top, sprite->fresh.right, sprite->fresh.bottom};
}

// The entries of a sprite's overlap list, read in place (the container's
// exported accessors are calls, and these loops run for every sprite of every
// frame).
inline int OverlapCount(const SpriteRec* sprite) { return sprite->overlaps.count; }
inline SpriteRec* OverlapAt(const SpriteRec* sprite, int i) {
  return reinterpret_cast<SpriteRec*>(sprite->overlaps.data[i]);
}

// Marks every clean sprite reachable through the overlap lists from `sprite`
// with SPR_OVERLAP_REDRAW.
void PropagateSpriteRedraw(SpriteRec* sprite);
// Makes the overlap lists of the new sprites whose lists wait (see
// HoldNewSprite), in the order the sprites came. Every change of a sprite's
// rectangles or of the index, and every use of the lists other than passing
// a redraw on, comes after it.
void SettleHeldSprites();
// Before a change that may leave a sprite clean outside the drawing cycle
// (flags set from outside, a frozen sprite thawed) and at the drawing
// cycle's start: the held sprites are settled and the windows must be
// searched for clean sprites again before holding new ones.
void SpritesMayTurnClean();
// Frees the sprite and everything it owns, at once.
void DestroySprite(DisplayWindow* window, SpriteRec* sprite);

// Number of sprite images blitted onto window surfaces since the start (the
// tests count the drawing work of a frame with it).
uint64_t SpriteBlitCount();
void CountSpriteBlit();

}  // namespace velm
