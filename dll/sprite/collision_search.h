// The sprite searches' internal forms.
#pragma once

#include "velm/collision.h"

namespace velm {

// GetCollidingSprites with the size of `out` in entries: at most capacity - 1
// hits and the closing null entry are written (nothing with a capacity below
// 1); the number of every hit is returned.
int CollectCollidingSprites(DisplayWindow* window, SpriteRec* sprite, CollidingSprite* out, int capacity,
                            uint32_t image, int x, int y, float angle, float scaleX, float scaleY, int flags);

}  // namespace velm
