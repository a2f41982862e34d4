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

// Test seam: with false, a window that has no index yet gets none, and its
// overlap updates walk the whole list. Returns the previous setting.
bool UseSpriteIndex(bool use);

}  // namespace velm
