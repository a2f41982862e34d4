// The sprite pool: block allocation in address order with merging of free
// neighbours, and the release of everything a sprite owns.
#include "window/sprite_pool.h"

#include <cstring>

#include "velm/memory.h"
#include "velm/surface.h"

namespace {

// A SpriteRec starts with its PoolTag, so one address serves both as block and as sprite.
constexpr uint32_t kBlock = sizeof(SpriteRec);
constexpr uint32_t kTag = sizeof(PoolTag);

PoolTag* NextBlock(PoolTag* block) {
  auto* next = reinterpret_cast<PoolTag*>(reinterpret_cast<uint8_t*>(block) + block->size);
  // A size of 0 marks the end of the pool; the zeroed memory behind the last block supplies it.
  return next->size ? next : nullptr;
}

PoolTag* PreviousBlock(PoolTag* block) {
  // A back distance of 0 belongs to the first block, which has nothing before it.
  return block->back ? reinterpret_cast<PoolTag*>(reinterpret_cast<uint8_t*>(block) - block->back) : nullptr;
}

// Keeps the back distance of the block after `block` right.
void FixFollower(PoolTag* block) {
  auto* after = reinterpret_cast<PoolTag*>(reinterpret_cast<uint8_t*>(block) + block->size);
  if (after->size) after->back = block->size;
}

void Unlink(PoolTag** head, PoolTag** tail, PoolTag* block) {
  if (block->prev) block->prev->next = block->next; else *head = block->next;
  if (block->next) block->next->prev = block->prev; else *tail = block->prev;
  block->prev = block->next = nullptr;
}

// Puts `block` into a list after `after` (null: at the head).
void LinkAfter(PoolTag** head, PoolTag** tail, PoolTag* block, PoolTag* after) {
  block->prev = after;
  block->next = after ? after->next : *head;
  if (block->next) block->next->prev = block; else *tail = block;
  if (after) after->next = block; else *head = block;
}

// `replacement` takes `old`'s place in a list.
void Replace(PoolTag** head, PoolTag** tail, PoolTag* old, PoolTag* replacement) {
  replacement->prev = old->prev;
  replacement->next = old->next;
  if (old->prev) old->prev->next = replacement; else *head = replacement;
  if (old->next) old->next->prev = replacement; else *tail = replacement;
}

// The companion hears of every sprite put into the drawing list.
void NoteLinked(SpritePool* pool, SpriteRec* sprite) {
  if (SpritePoolCompanion* companion = velm::PoolExtra(pool)->companion) companion->spriteLinked(companion, sprite);
}

}  // namespace

namespace velm {

SpritePool* MakeSpritePool(int capacity) {
  if (capacity < 0 || capacity > 0x100000) return nullptr;
  // One allocation holds, in this order, the extra record, the pool, the sprite blocks with a
  // tag's room behind them, and the restored areas.
  const size_t blocks = sizeof(SpritePoolExtra) + sizeof(SpritePool) + static_cast<size_t>(capacity) * kBlock + kTag;
  const size_t bytes = blocks + static_cast<size_t>(capacity) * sizeof(RestoredArea);
  void* block = nullptr;
  if (!MemAllocZero(bytes, &block) || !block) return nullptr;
  auto* extra = static_cast<SpritePoolExtra*>(block);
  extra->capacity = capacity;
  extra->marks.areas = reinterpret_cast<RestoredArea*>(static_cast<uint8_t*>(block) + blocks);
  extra->marks.cycle = 1;
  auto* pool = reinterpret_cast<SpritePool*>(extra + 1);
  if (capacity > 0) {
    auto* first = reinterpret_cast<PoolTag*>(pool + 1);
    // The block is one tag short, so the zero size that ends the pool lies right behind it. With
    // capacity 3, two sprites can be taken; the remainder is then a tag short of a block.
    first->size = static_cast<uint32_t>(capacity) * kBlock - kTag;
    first->list = kPoolFree;
    pool->freeHead = pool->freeTail = first;
  }
  return pool;
}

SpriteRec* AllocPoolSprite(SpritePool* pool) {
  if (!pool) return nullptr;
  PoolTag* block = pool->freeHead;
  while (block && block->size < kBlock) block = block->next;
  if (!block) return nullptr;
  // Splitting needs a remainder longer than a tag. The sprite takes the front and the rest
  // inherits the block's place, which keeps the free list in address order.
  if (block->size > kBlock + kTag) {
    auto* rest = reinterpret_cast<PoolTag*>(reinterpret_cast<uint8_t*>(block) + kBlock);
    rest->size = block->size - kBlock;
    rest->back = kBlock;
    rest->list = kPoolFree;
    Replace(&pool->freeHead, &pool->freeTail, block, rest);
    FixFollower(rest);
    block->size = kBlock;
  } else {
    // The last free block of the pool always stays free.
    if (pool->freeHead == block && pool->freeTail == block) return nullptr;
    Unlink(&pool->freeHead, &pool->freeTail, block);
  }
  block->list = kPoolDrawing;
  LinkAfter(&pool->drawHead, &pool->drawTail, block, pool->drawTail);
  // Clears what an earlier sprite left but spares the tag, which already holds the list links. The
  // companion is told afterwards, so it gets a zeroed sprite.
  std::memset(reinterpret_cast<uint8_t*>(block) + kTag, 0, block->size - kTag);
  NoteLinked(pool, reinterpret_cast<SpriteRec*>(block));
  return reinterpret_cast<SpriteRec*>(block);
}

void ReleasePoolSprite(SpritePool* pool, SpriteRec* sprite) {
  if (!pool || !sprite) return;
  // Told first, while the sprite still holds everything it owns.
  if (SpritePoolCompanion* companion = PoolExtra(pool)->companion) companion->spriteReleased(companion, sprite);
  if (sprite->saveSurface) sprite->saveSurface->Release();
  sprite->saveSurface = nullptr;
  if ((sprite->flags & SPR_OWNER_DRAW) && sprite->drawnImage) {
    auto routine = reinterpret_cast<SpriteRoutine>(sprite->drawnImage);
    // Cleared before the call, so the sprite no longer refers to the routine while that handles
    // the destruction.
    sprite->drawnImage = 0;
    routine(sprite, kSpriteMessageDestroy, 0);
  }
  // Each partner drops this sprite from its own list, or it would keep a pointer to a freed block.
  for (int i = 0; i < sprite->overlaps.GetCount(); ++i)
    RemoveOverlap(reinterpret_cast<SpriteRec*>(sprite->overlaps.GetAt(i)), sprite);
  sprite->overlaps.RemoveAll();
  if (sprite->transformed) sprite->transformed->Release();
  sprite->transformed = nullptr;

  PoolTag* block = &sprite->tag;
  Unlink(&pool->drawHead, &pool->drawTail, block);
  block->list = kPoolFree;
  PoolTag* before = PreviousBlock(block);
  PoolTag* after = NextBlock(block);
  if (before && before->list == kPoolFree) {
    // The free block in front keeps its place in the free list and only grows. A free block behind
    // is swallowed too, so it must leave the list.
    before->size += block->size;
    if (after && after->list == kPoolFree) {
      Unlink(&pool->freeHead, &pool->freeTail, after);
      before->size += after->size;
    }
    FixFollower(before);
  } else if (after && after->list == kPoolFree) {
    Replace(&pool->freeHead, &pool->freeTail, after, block);
    block->size += after->size;
    FixFollower(block);
  } else {
    // With no free neighbour, walking back by address finds the free block to follow; if there is
    // none, the block goes to the head.
    PoolTag* free = before;
    while (free && free->list != kPoolFree) free = PreviousBlock(free);
    LinkAfter(&pool->freeHead, &pool->freeTail, block, free);
  }
}

void UnlinkPoolSprite(SpritePool* pool, SpriteRec* sprite) {
  // The sprite stays allocated. It has to be linked again before ReleasePoolSprite, whose own
  // Unlink would find both links null and set the drawing list's head and tail to null.
  Unlink(&pool->drawHead, &pool->drawTail, &sprite->tag);
}

void LinkPoolSpriteAfter(SpritePool* pool, SpriteRec* sprite, SpriteRec* after) {
  LinkAfter(&pool->drawHead, &pool->drawTail, &sprite->tag, after ? &after->tag : nullptr);
  NoteLinked(pool, sprite);
}

void FreeSpritePool(SpritePool** pool) {
  if (!*pool) return;
  while ((*pool)->drawHead) ReleasePoolSprite(*pool, reinterpret_cast<SpriteRec*>((*pool)->drawHead));
  SpritePoolExtra* extra = PoolExtra(*pool);
  // The companion goes after the sprites, whose releases it still hears, and is detached before it
  // is destroyed.
  if (SpritePoolCompanion* companion = extra->companion) {
    extra->companion = nullptr;
    companion->destroy(companion);
  }
  // The allocation begins at the extra record, which lies ahead of the pool.
  void* block = extra;
  MemFree(&block);
  *pool = nullptr;
}

}  // namespace velm
