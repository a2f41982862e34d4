// The sprite pool of a display window: one zero-filled block with a free list
// and a drawing list of blocks, each block starting with a tag. The window
// makes and frees the pool; the sprite engine places its sprites in it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "velm/containers.h"
#include "velm/platform.h"
#include "velm/sprite.h"

class cSurfaceImplementation;

// Tag at the start of every block of the pool.
struct PoolTag {
  uint32_t size;  // bytes, tag included; 0 marks the end of the pool
  uint32_t back;  // distance back to the previous block, 0 for the first
  uint32_t list;  // 1 free, 2 drawing list
  PoolTag* prev;  // neighbours in that list
  PoolTag* next;
};
VELM_LAYOUT_SIZE(PoolTag, 20);

enum : uint32_t { kPoolFree = 1, kPoolDrawing = 2 };

// A sprite's position, size, scale, angle and bounding rectangle.
struct SpriteState {
  int32_t x, y;
  int32_t hotX, hotY;
  int32_t width, height;
  float scaleX, scaleY;
  float angle;
  int32_t left, top, right, bottom;
};
VELM_LAYOUT_SIZE(SpriteState, 52);

struct SpriteRec {
  PoolTag tag;
  uint32_t flags;
  uint16_t layerKey;
  int32_t order;
  SpriteState drawn;
  SpriteState fresh;  // the new state
  int32_t saved[4];   // left, top, right, bottom of the saved area
  uintptr_t drawnImage;  // for an owner-drawn sprite its SpriteRoutine
  uint32_t newImage;
  uint32_t effect;
  uintptr_t effectParam;
  uint32_t background;
  cSurfaceImplementation* saveSurface;
  cSurfaceImplementation* transformed;
  uintptr_t userValue;
  PtrArray overlaps;  // sprites whose rectangles meet this one
};
VELM_LAYOUT_OFFSET(SpriteRec, flags, 20);
VELM_LAYOUT_OFFSET(SpriteRec, order, 28);
VELM_LAYOUT_OFFSET(SpriteRec, saved, 136);
VELM_LAYOUT_OFFSET(SpriteRec, saveSurface, 172);
VELM_LAYOUT_OFFSET(SpriteRec, overlaps, 184);
VELM_LAYOUT_SIZE(SpriteRec, 192);
static_assert(offsetof(SpriteRec, flags) == offsetof(SpriteRecHead, flags) &&
                  offsetof(SpriteRec, order) == offsetof(SpriteRecHead, order),
              "SpriteRec: the head its owners read");

// Header of the pool block; the blocks follow it.
struct SpritePool {
  PoolTag* freeHead;
  PoolTag* freeTail;
  PoolTag* drawHead;
  PoolTag* drawTail;
};

// What the sprite area keeps beside a pool (its spatial index of the
// sprites). The pool tells it of every sprite it links into the drawing list,
// and of every sprite it releases, before the block is reused, and destroys
// it with the pool, so that it never holds a freed sprite. The window code
// knows nothing more of it.
struct SpritePoolCompanion {
  void (*spriteLinked)(SpritePoolCompanion* self, SpriteRec* sprite);
  void (*spriteReleased)(SpritePoolCompanion* self, SpriteRec* sprite);
  void (*destroy)(SpritePoolCompanion* self);
  // The window's flag 0x0008 (many objects created or destroyed at once)
  // was set or cleared: work may be put off while it is set, and is done
  // when it is cleared.
  void (*manyObjects)(SpritePoolCompanion* self, bool set);
};

// An area that the erase of the drawing cycle numbered `cycle` put back on
// the window surface from the window's save surface, so that both held the
// same pixels there (one entry per pool block, for the sprite in that block).
struct RestoredArea {
  uint32_t cycle;
  int32_t left, top, right, bottom;
};

// What the drawing cycle keeps between its erase and its save: the number of
// the cycle whose restored areas still hold (never 0), the surfaces they
// belong to, and the surface write count after the cycle's last own copy.
struct CycleMarks {
  RestoredArea* areas;  // capacity entries, after the blocks
  uint32_t cycle;
  uint32_t writes;
  cSurfaceImplementation* main;
  cSurfaceImplementation* save;
};

// Kept in the same allocation just before the pool's header, so that the
// header and the blocks keep their layout.
struct SpritePoolExtra {
  SpritePoolCompanion* companion;  // null until the sprite area sets one
  int32_t capacity;                // blocks of a sprite the pool was made for
  CycleMarks marks;
};

namespace velm {
// A pool with room for `capacity` blocks of a sprite (it holds at most
// capacity - 1 sprites at once); null when memory runs out.
SpritePool* MakeSpritePool(int capacity);
// A zeroed sprite appended to the drawing list; null when the pool is full.
SpriteRec* AllocPoolSprite(SpritePool* pool);
// Frees what the sprite owns (saved background, transformed image, overlap
// list; an owner-drawn sprite's routine hears message 3) and returns its block
// to the free list.
void ReleasePoolSprite(SpritePool* pool, SpriteRec* sprite);
// Drawing-list links: takes a sprite out of the list, and puts it back after
// `after` (null: at the head).
void UnlinkPoolSprite(SpritePool* pool, SpriteRec* sprite);
void LinkPoolSpriteAfter(SpritePool* pool, SpriteRec* sprite, SpriteRec* after);
// Releases every sprite of the drawing list, then the companion and the pool
// block; the pointer becomes null.
void FreeSpritePool(SpritePool** pool);
inline SpritePoolExtra* PoolExtra(SpritePool* pool) { return reinterpret_cast<SpritePoolExtra*>(pool) - 1; }
// The sprite's block number in the pool, 0 to capacity - 1.
inline int PoolSlotOf(const SpritePool* pool, const SpriteRec* sprite) {
  return static_cast<int>((reinterpret_cast<const uint8_t*>(sprite) - reinterpret_cast<const uint8_t*>(pool + 1)) /
                          static_cast<intptr_t>(sizeof(SpriteRec)));
}

// Overlap lists read and written in place: the container's exported members
// are calls, and the lists change with every move of a sprite. Each form
// leaves the list as its member would (the capacity is the count rounded up
// to 16 entries, and the block's entries past the count are zero).
// Appends `sprite`; false when the list cannot grow.
inline bool AppendOverlap(PtrArray* list, const SpriteRec* sprite) {
  if (list->data && (list->count & 15) != 0) {
    list->data[list->count++] = reinterpret_cast<intptr_t>(sprite);
    return true;
  }
  return list->Add(reinterpret_cast<intptr_t>(sprite)) >= 0;
}
// Entry i goes; the last entry takes its place.
inline void DropOverlapAt(PtrArray* list, int i) {
  const int last = list->count - 1;
  list->data[i] = list->data[last];
  list->data[last] = 0;
  list->count = last;
}
// Takes `sprite` out of the overlap list of `from`, if it is listed.
inline void RemoveOverlap(SpriteRec* from, const SpriteRec* sprite) {
  PtrArray* list = &from->overlaps;
  const intptr_t value = reinterpret_cast<intptr_t>(sprite);
  for (int i = 0; i < list->count; ++i)
    if (list->data[i] == value) return DropOverlapAt(list, i);
}
}  // namespace velm
