// A grid of buckets over a window that finds the sprites whose rectangles may
// meet an area without walking the whole drawing list. Each sprite sits in
// the buckets that its drawn and new rectangles cover; the engine moves it
// whenever either rectangle changes, and the pool drops it when it releases
// the sprite.
#pragma once

#include <cstdint>
#include <vector>

#include "window/display_window.h"

namespace velm {

class SpriteIndex;

// The window's index, made on first use with every sprite of the list in it;
// null when there is none (out of memory, or switched off), and callers then
// walk the whole list.
SpriteIndex* WindowSpriteIndex(DisplayWindow* window);

// Puts the sprite in the buckets of its present drawn and new rectangles.
void TrackSprite(SpriteIndex* index, SpriteRec* sprite);

// Every sprite whose drawn or new rectangle meets `area` (RectsMeet), each
// once, in no particular order, in a list that the index keeps for the next
// search. Null when there is no index or it failed.
const std::vector<SpriteRec*>* CollectSpritesMeeting(SpriteIndex* index, const RECT& area);

// A list the caller may use until its next call into the index (the overlap
// update gathers the sprites it adds there without allocating).
std::vector<SpriteRec*>* IndexScratch(SpriteIndex* index);

// Sorts sprites of the index's pool into drawing-list order.
void SortByListOrder(SpriteIndex* index, std::vector<SpriteRec*>* sprites);

// New sprites whose overlap lists wait. While many objects come at once
// (the window's flag 0x0008) the engine makes their lists later, all
// together, in the order the sprites came; the index holds them in room for
// every sprite of its pool. A window holds sprites only while none of its
// sprites is clean: a redraw passed on through the lists then marks nothing,
// with or without the held sprites' entries, so that only changes of the
// rectangles, of the index and the drawing cycle wait for the lists (see
// SettleHeldSprites). One index holds sprites at a time. False when the
// window has no usable index, holds a clean sprite, or another index holds
// sprites.
bool HoldNewSprite(DisplayWindow* window, SpriteRec* sprite);
// A sprite may have turned clean outside the drawing cycle: a window is
// searched for clean sprites again before it holds new ones.
void NoteSpritesMayBeClean();
// Whether any index holds sprites (read before every use of the lists).
extern bool gSpritesHeld;
inline bool SpritesHeld() { return gSpritesHeld; }
// The held sprites and their window, taken: the index holds none after the
// call; the caller empties the list once it has made their lists. Null when
// none are held.
std::vector<SpriteRec*>* TakeHeldSprites(DisplayWindow** window);

// Test seam: with false, a window that has no index yet gets none, and its
// overlap updates walk the whole list. Returns the previous setting.
bool UseSpriteIndex(bool use);

}  // namespace velm
