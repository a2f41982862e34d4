// The sprite store: creation and deletion, every change of a sprite, the
// drawing list sorted by (layer key, order) with its reordering family, and
// the bookkeeping that decides what the next drawing cycle redraws (overlap
// lists and redraw propagation).
#include "sprite/sprite_engine.h"

#include <cmath>
#include <utility>
#include <vector>

#include "media/media_context.h"
#include "sprite/sprite_images.h"
#include "sprite/sprite_index.h"
#include "velm/media.h"
#include "velm/surface.h"

namespace velm {

namespace {

uint64_t gBlits = 0;

// False without a window or context. PlaceNewSprite asks this once, at creation, and keeps the
// answer in the sprite as SPR_DIRECT.
bool DrawsThroughModule(const DisplayWindow* window) {
  return window && window->context && (window->context->modeWord & kModeDisplayModule);
}

// The exact float comparison is enough, because unturned and unscaled sprites hold exactly 0 and
// 1; ReduceAngle turns 360 into 0 as well.
bool IsTrivialTransform(const SpriteState& state) {
  return state.angle == 0.0f && state.scaleX == 1.0f && state.scaleY == 1.0f;
}

// Angles are kept from 0 to below 360 degrees (most already are: every
// move of a sprite passes its angle through here).
float ReduceAngle(float angle) {
  if (angle >= 0.0f && angle < 360.0f) return angle;
  // fmod keeps the sign of its first argument: 450 gives 90, but -90 stays -90 and needs the added
  // turn below to become 270.
  float reduced = std::fmod(angle, 360.0f);
  if (reduced < 0.0f) reduced += 360.0f;
  // A tiny negative rest such as -0.000001 plus 360 rounds to exactly 360 in a float, which would
  // fall outside the range, so it becomes 0.
  if (reduced >= 360.0f) reduced = 0.0f;
  return reduced;
}

// The pointer is cleared along with the release, so a second call finds nothing to release.
void DropTransformed(SpriteRec* sprite) {
  if (sprite->transformed) sprite->transformed->Release();
  sprite->transformed = nullptr;
}

// A transform change makes the turned image stale. A sprite drawn through a
// display module uses it as it is, so it goes at once; any other sprite gets
// it rebuilt at the next commit, which reuses the surface in place.
void StaleTransformed(SpriteRec* sprite) {
  if (sprite->flags & SPR_DIRECT) DropTransformed(sprite);
}

// The new state's bounding rectangle from position, hot spot, size, scales
// and angle.
void UpdateSpriteBounds(SpriteState* state) {
  // Works on copies, because the state keeps the hot spot and size unscaled; writing the scaled
  // values back would compound them at every call. With x 100, hot spot 10, width 40 and scale
  // 1.5, the copies become 15 and 60, so left is 85 and right is 145.
  int hotX = state->hotX, hotY = state->hotY, width = state->width, height = state->height;
  if (state->scaleX != 1.0f) {
    hotX = static_cast<int>(static_cast<float>(hotX) * state->scaleX);
    width = static_cast<int>(static_cast<float>(width) * state->scaleX);
  }
  if (state->scaleY != 1.0f) {
    hotY = static_cast<int>(static_cast<float>(hotY) * state->scaleY);
    height = static_cast<int>(static_cast<float>(height) * state->scaleY);
  }
  // Turning comes after scaling, so the box handed over already has its scaled size. The box and
  // hot spot are changed in place, and right and bottom are then read as the width and height of
  // the turned image.
  if (state->angle != 0.0f) {
    RECT box{0, 0, width, height};
    POINT hot{hotX, hotY};
    GetRotatedBounds(&box, &hot, nullptr, state->angle);
    width = box.right;
    height = box.bottom;
    hotX = hot.x;
    hotY = hot.y;
  }
  state->left = state->x - hotX;
  state->top = state->y - hotY;
  state->right = state->left + width;
  state->bottom = state->top + height;
}

// Takes hot spot and size of the new state from the image (1 x 1 when it is
// missing).
void TakeImage(DisplayWindow* window, SpriteRec* sprite, uint32_t image) {
  // The number is stored even when the image is not found. Only the unscaled hot spot and size are
  // filled in here, so a caller has to run UpdateSpriteBounds afterwards to bring the rectangle in
  // line.
  sprite->newImage = image;
  SpriteImage found;
  if (FindSpriteImage(window ? window->context : nullptr, image, &found)) {
    // Without a hot spot the sprite's position is its top left corner.
    const bool noHot = (sprite->flags & SPR_NO_HOTSPOT) != 0;
    sprite->fresh.hotX = noHot ? 0 : found.hotX;
    sprite->fresh.hotY = noHot ? 0 : found.hotY;
    sprite->fresh.width = found.width;
    sprite->fresh.height = found.height;
  } else {
    sprite->fresh.hotX = sprite->fresh.hotY = 0;
    sprite->fresh.width = sprite->fresh.height = 1;
  }
}

// Rebuilds the overlap list of a sprite whose rectangles changed, and the
// lists of the sprites that enter or leave it.
void UpdateSpriteOverlaps(DisplayWindow* window, SpriteRec* sprite) {
  if (!window) return;
  // Held sprites have no overlap lists yet. They are built first, so that the comparison below
  // starts from complete lists on both sides.
  if (SpritesHeld()) SettleHeldSprites();
  SpriteIndex* index = WindowSpriteIndex(window);
  // Tracking comes before the return below, so the index also learns the new place of direct
  // sprites, whose overlap lists are not kept up here.
  TrackSprite(index, sprite);
  if (sprite->flags & SPR_DIRECT) return;
  PtrArray& list = sprite->overlaps;
  // Mark and sweep: each sprite now listed gets the mark, those that still meet the area lose it,
  // and whatever is still marked at the end has left. The mark has to be clear on all sprites
  // before and after, since PropagateSpriteRedraw uses the same bit.
  for (int i = 0; i < OverlapCount(sprite); ++i) OverlapAt(sprite, i)->flags |= SPR_MARK;
  // The area spans both the place last drawn and the new one, as a move uncovers the one and
  // covers the other. Being a single rectangle, it also takes in what lies between: a move from
  // 0..10 to 100..110 lists a sprite at 50 too.
  const RECT area = UniteRects(DrawnRect(sprite), NewRect(sprite));
  // The sprites that meet the area and are not listed yet enter both lists,
  // in list order. When the other list cannot grow the pair is dropped again,
  // so that the lists stay symmetric.
  auto enter = [&](SpriteRec* other) {
    if (AppendOverlap(&list, other) && !AppendOverlap(&other->overlaps, sprite)) DropOverlapAt(&list, list.count - 1);
  };
  // A null result means that the index gives no answer; the branch below then finds the same
  // neighbours by testing the whole drawing list.
  if (const std::vector<SpriteRec*>* found = CollectSpritesMeeting(index, area)) {
    // The index's scratch list holds room for every sprite of the pool, so
    // that gathering them allocates nothing.
    std::vector<SpriteRec*>& entering = *IndexScratch(index);
    entering.clear();
    for (SpriteRec* other : *found) {
      if (other == sprite) continue;
      // A marked sprite was listed already and stays; clearing its mark saves it from the sweep.
      if (other->flags & SPR_MARK) other->flags &= ~SPR_MARK;
      else entering.push_back(other);
    }
    // The fallback walk meets sprites in drawing order by itself; the index result is sorted so
    // that both ways append in the same order.
    SortByListOrder(index, &entering);
    for (SpriteRec* other : entering) enter(other);
  } else {
    for (SpriteRec* other = FirstSprite(window); other; other = NextSprite(other)) {
      if (other == sprite || !(RectsMeet(area, DrawnRect(other)) || RectsMeet(area, NewRect(other)))) continue;
      if (other->flags & SPR_MARK) other->flags &= ~SPR_MARK;
      else enter(other);
    }
  }
  for (int i = 0; i < OverlapCount(sprite);) {
    SpriteRec* other = OverlapAt(sprite, i);
    // Unmarked entries either still overlap or were just added.
    if (!(other->flags & SPR_MARK)) {
      ++i;
      continue;
    }
    other->flags &= ~SPR_MARK;
    // Both directions are removed together to keep the lists symmetric. The position does not
    // advance after a drop, because another entry may now stand there.
    RemoveOverlap(other, sprite);
    DropOverlapAt(&list, i);
  }
}

// The end of every change: the sprite is changed, its overlaps follow its new
// rectangle (when `overlaps`) and the clean sprites it touches are marked.
void FinishChange(DisplayWindow* window, SpriteRec* sprite, bool overlaps, bool skipFrozen) {
  // The order matters: propagation reads the overlap list, so the list has to follow the new
  // rectangle first. Effect changes pass false for `overlaps`, as they leave the rectangle alone.
  sprite->flags |= SPR_CHANGED;
  if (overlaps) UpdateSpriteOverlaps(window, sprite);
  // Direct and hidden sprites pass no redraw on to their neighbours. Frozen ones are left out only
  // when the caller asks, as SetOwnerDrawSpriteRect and SetSpriteEffect do.
  uint32_t skip = SPR_DIRECT | SPR_HIDDEN;
  if (skipFrozen) skip |= SPR_FROZEN;
  if (!(sprite->flags & skip)) PropagateSpriteRedraw(sprite);
}

// A reordered sprite that shows is redrawn, with what it overlaps.
void MarkReordered(SpriteRec* sprite) {
  // The overlap list needs no update here, since a change of order moves no rectangle.
  if (sprite->flags & SPR_HIDDEN) return;
  sprite->flags |= SPR_CHANGED;
  if (!(sprite->flags & SPR_DIRECT)) PropagateSpriteRedraw(sprite);
}

// Moves the sprite toward the head while its predecessor sorts after it.
void SortSpriteIntoPlace(SpritePool* pool, SpriteRec* sprite) {
  // Only looks toward the head, so the sprite has to stand behind its proper place when this is
  // called. Equal keys and orders stop the walk, which puts a newcomer in front of its equals:
  // among orders 1, 3, 3 a new 3 stays last and a new 2 goes right after the 1.
  SpriteRec* before = PreviousSprite(sprite);
  while (before && (before->layerKey > sprite->layerKey ||
                    (before->layerKey == sprite->layerKey && before->order > sprite->order)))
    before = PreviousSprite(before);
  // Already in place, so the links stay untouched.
  if (before == PreviousSprite(sprite)) return;
  UnlinkPoolSprite(pool, sprite);
  LinkPoolSpriteAfter(pool, sprite, before);
}

// The target's predecessor is read only after the unlinking. Read earlier, it could be the moving
// sprite itself, which would then be linked after itself. The target must be a different sprite.
void MoveBefore(SpritePool* pool, SpriteRec* sprite, SpriteRec* target) {
  UnlinkPoolSprite(pool, sprite);
  LinkPoolSpriteAfter(pool, sprite, PreviousSprite(target));
}

void MoveAfter(SpritePool* pool, SpriteRec* sprite, SpriteRec* target) {
  UnlinkPoolSprite(pool, sprite);
  LinkPoolSpriteAfter(pool, sprite, target);
}

// Renumbers the sprites that a move passes: walking from the sprite toward the
// tail (forward) or the head, each passed sprite takes the order of the one
// before it in the walk (the first the moving sprite's own), and the sprite
// takes the last passed one's. The walk ends at `other` (passed too when
// `throughOther`), at the first sprite of another key or at the list's end:
// after SwapSprites across layers the list need not be sorted, and `other`
// may lie elsewhere.
void ShiftOrders(SpriteRec* sprite, SpriteRec* other, bool forward, bool throughOther) {
  // With S, A, T at orders 1, 2, 3 and a forward walk through T, A takes 1, T takes 2 and S ends
  // with 3. Without passing T, A takes 1, S takes 2 and T keeps 3. The same set of numbers is only
  // handed round, so none is added or lost. The walk starts from the sprite's present neighbours,
  // so it has to run before the sprite is relinked.
  int32_t carried = sprite->order;
  for (SpriteRec* s = forward ? NextSprite(sprite) : PreviousSprite(sprite); s && s->layerKey == sprite->layerKey;
       s = forward ? NextSprite(s) : PreviousSprite(s)) {
    if (s == other && !throughOther) break;
    std::swap(carried, s->order);
    if (s == other) break;
  }
  sprite->order = carried;
}

// Returns the sprite itself when its predecessor has another key. It finds the start of the
// unbroken run, not of every sprite that has this key.
SpriteRec* FirstOfKey(SpriteRec* sprite) {
  while (PreviousSprite(sprite) && PreviousSprite(sprite)->layerKey == sprite->layerKey) sprite = PreviousSprite(sprite);
  return sprite;
}

SpriteRec* LastOfKey(SpriteRec* sprite) {
  while (NextSprite(sprite) && NextSprite(sprite)->layerKey == sprite->layerKey) sprite = NextSprite(sprite);
  return sprite;
}

// S moves to just after T, which lies in front of it in the same key.
void RaiseAfter(DisplayWindow* window, SpriteRec* sprite, SpriteRec* other) {
  // Orders first, links second: once the sprite has moved, the walk would no longer pass the
  // sprites between the two.
  ShiftOrders(sprite, other, true, true);
  MoveAfter(window->sprites, sprite, other);
  MarkReordered(sprite);
}

// S moves to just before T, which lies behind it in the same key.
void LowerBefore(DisplayWindow* window, SpriteRec* sprite, SpriteRec* other) {
  ShiftOrders(sprite, other, false, true);
  MoveBefore(window->sprites, sprite, other);
  MarkReordered(sprite);
}

SpriteRec* MakeSprite(DisplayWindow* window, int x, int y, int layer, int order, COLORREF background, uint32_t flags,
                      uintptr_t userValue) {
  // The pool may have no sprite to give; both creation functions hand the null on to their caller.
  SpriteRec* sprite = AllocPoolSprite(window->sprites);
  if (!sprite) return nullptr;
  sprite->flags = flags;
  // Two keys per layer let one number sort both layer and kind: in layer 3 a back sprite gets 6
  // and any other gets 7, so back sprites are drawn first within their layer. The key has 16 bits,
  // so layers 0 to 32767 give distinct keys.
  sprite->layerKey = static_cast<uint16_t>(layer * 2 + ((flags & SPR_BACK) ? 0 : 1));
  sprite->order = order;
  sprite->fresh.x = x;
  sprite->fresh.y = y;
  sprite->fresh.scaleX = sprite->fresh.scaleY = 1.0f;
  sprite->effect = kSpriteTransparent;
  // Until a rectangle is saved, ShowSprite can hide the sprite at once instead of going through
  // SPR_HIDING.
  ClearSavedRect(sprite);
  sprite->userValue = userValue;
  sprite->background = background;
  // In an 8 bit mode the background field holds a colour index instead of the colour. A negative
  // answer leaves the colour as given.
  if ((flags & SPR_REDRAW_BACKGROUND) && ModeDepth(window->modeWord & kModeCodeMask) == 8) {
    const int index = GetModeColorIndex(window->context, window->modeWord & kModeCodeMask, background);
    if (index >= 0) sprite->background = static_cast<uint32_t>(index);
  }
  return sprite;
}

// The common end of both creations. While many objects come at once (the
// runtime sets the window's flag 0x0008), the new sprites' overlap lists are
// made later, all together (see HoldNewSprite and SettleHeldSprites).
SpriteRec* PlaceNewSprite(DisplayWindow* window, SpriteRec* sprite) {
  // Old and new state start out equal, so the first overlap area is just the sprite's own
  // rectangle. The bounds in `fresh` must be complete before this copy.
  sprite->drawn = sprite->fresh;
  SortSpriteIntoPlace(window->sprites, sprite);
  // Set before the overlap decision, because a direct sprite is never held back and gets no
  // overlap list.
  if (DrawsThroughModule(window)) sprite->flags |= SPR_DIRECT;
  const bool later =
      !(sprite->flags & SPR_DIRECT) && (window->flags & kWindowDefaultPaint) && HoldNewSprite(window, sprite);
  // A sprite that could not be held gets its list right away, so a refusal by HoldNewSprite costs
  // time but loses nothing.
  if (!later) UpdateSpriteOverlaps(window, sprite);
  if (!(sprite->flags & SPR_HIDDEN) && (sprite->flags & (SPR_DIRECT | SPR_RETAINED)) == SPR_RETAINED)
    PropagateSpriteRedraw(sprite);
  return sprite;
}

// Tests only for presence; that the sprite belongs to this window's pool is up to the caller.
bool Usable(DisplayWindow* window, SpriteRec* sprite) { return window && sprite && window->sprites; }

}  // namespace

// Called before a change that can turn a sprite clean or flip SPR_DIRECT. Redraw spreads to clean
// sprites through overlap lists, so the delayed lists have to be built before such sprites exist.
void SpritesMayTurnClean() {
  SettleHeldSprites();
  NoteSpritesMayBeClean();
}

void SettleHeldSprites() {
  DisplayWindow* window = nullptr;
  std::vector<SpriteRec*>* held = TakeHeldSprites(&window);
  // Nothing is held, which makes the call cheap enough to repeat.
  if (!held) return;
  for (SpriteRec* sprite : *held) UpdateSpriteOverlaps(window, sprite);
  // Clearing a vector keeps its capacity, so the next run of held sprites can reuse it.
  held->clear();
}

void PropagateSpriteRedraw(SpriteRec* sprite) {
  // The sprites still to visit wait on the stack. A sprite that finds it full
  // is left with the transient mark and taken up by a walk of the list once
  // the stack is empty: a change allocates nothing.
  constexpr int kOnStack = 256;
  SpriteRec* stack[kOnStack];
  int depth = 0;
  bool marked = false;
  // A sprite is either on the stack or marked in the list, so none is lost when more than 256 wait
  // at once.
  auto visit = [&](SpriteRec* s) {
    if (depth < kOnStack) {
      stack[depth++] = s;
    } else {
      s->flags |= SPR_MARK;
      marked = true;
    }
  };
  visit(sprite);
  for (;;) {
    while (depth > 0) {
      SpriteRec* from = stack[--depth];
      for (int i = 0; i < OverlapCount(from); ++i) {
        SpriteRec* other = OverlapAt(from, i);
        // Passes on only to sprites that are retained and have no other redraw bit. The flag set
        // next takes the sprite out of this test, so each is visited once; without that, two
        // sprites listing each other would keep the loop running for ever.
        if ((other->flags & kRedrawBits) != SPR_RETAINED) continue;
        other->flags |= SPR_OVERLAP_REDRAW;
        visit(other);
      }
    }
    if (!marked) return;
    marked = false;
    // No window is passed in, so the head of the drawing list is found by walking back from the
    // starting sprite.
    SpriteRec* head = sprite;
    while (PreviousSprite(head)) head = PreviousSprite(head);
    for (SpriteRec* s = head; s; s = NextSprite(s)) {
      if (!(s->flags & SPR_MARK)) continue;
      // The mark goes before the visit, because the visit sets it again if the stack is full. With
      // 300 waiting sprites, this walk takes up 256 and leaves 44 marked for another round.
      s->flags &= ~SPR_MARK;
      visit(s);
    }
  }
}

// Releases the record at once, without any redraw; DeleteSprite only flags the sprite and leaves
// it in the list.
void DestroySprite(DisplayWindow* window, SpriteRec* sprite) {
  if (window && window->sprites && sprite) ReleasePoolSprite(window->sprites, sprite);
}

uint64_t SpriteBlitCount() { return gBlits; }
void CountSpriteBlit() { ++gBlits; }

}  // namespace velm

using namespace velm;

// ---- Creation and deletion ----

extern "C" SpriteRec* CreateSprite(DisplayWindow* window, int x, int y, uint32_t image, int layer, int order,
                                   COLORREF background, uint32_t flags, uintptr_t userValue) {
  if (!window || !window->sprites) return nullptr;
  // These bits are the engine's own state or belong to owner-drawn sprites, so a caller's values
  // are dropped.
  flags &= ~(SPR_REBUILD | SPR_DELETING | SPR_OVERLAP_REDRAW | SPR_OWNER_DRAW | SPR_OWNER_SAVE | SPR_ANTIALIAS |
             SPR_MARK);
  SpriteRec* sprite = MakeSprite(window, x, y, layer, order, background, flags | SPR_CHANGED, userValue);
  if (!sprite) return nullptr;
  // The image counts as drawn from the start, so GetSpriteMask has an answer before the first
  // drawing cycle.
  sprite->drawnImage = image;
  // Size and hot spot have to be known before the bounds, and the bounds before PlaceNewSprite
  // copies the state and searches for overlaps.
  TakeImage(window, sprite, image);
  UpdateSpriteBounds(&sprite->fresh);
  return PlaceNewSprite(window, sprite);
}

extern "C" SpriteRec* CreateOwnerDrawSprite(DisplayWindow* window, int left, int top, int right, int bottom,
                                            int layer, int order, COLORREF background, uint32_t flags,
                                            uintptr_t userValue, SpriteRoutine routine) {
  if (!window || !window->sprites) return nullptr;
  // Unlike in CreateSprite, SPR_OWNER_SAVE is left as the caller gave it.
  flags &= ~(SPR_REBUILD | SPR_DELETING | SPR_OVERLAP_REDRAW | SPR_ANTIALIAS | SPR_MARK);
  SpriteRec* sprite =
      MakeSprite(window, left, top, layer, order, background, flags | SPR_OWNER_DRAW | SPR_CHANGED, userValue);
  if (!sprite) return nullptr;
  // For an owner-drawn sprite this field holds the routine's address instead of an image number.
  // Test SPR_OWNER_DRAW before reading it.
  sprite->drawnImage = reinterpret_cast<uintptr_t>(routine);
  sprite->fresh.width = right - left;
  sprite->fresh.height = bottom - top;
  UpdateSpriteBounds(&sprite->fresh);
  return PlaceNewSprite(window, sprite);
}

extern "C" void DeleteSprite(DisplayWindow* window, SpriteRec* sprite) {
  if (!sprite) return;
  // The record stays valid and linked; nothing is released here. Collisions end at once, even
  // though the sprite may still be on the screen.
  sprite->flags = (sprite->flags | SPR_DELETING | SPR_CHANGED) & ~SPR_COLLIDE;
  if (!(sprite->flags & SPR_HIDDEN) && (sprite->flags & SPR_RETAINED) && window) {
    // Clearing the bit also makes a repeated call harmless: the condition above then fails and no
    // second redraw spreads.
    sprite->flags &= ~SPR_RETAINED;
    if (!(sprite->flags & SPR_DIRECT)) PropagateSpriteRedraw(sprite);
  }
}

extern "C" void FreeSprite(DisplayWindow* window, SpriteRec* sprite) {
  if (Usable(window, sprite)) DestroySprite(window, sprite);
}

// ---- Changes ----

extern "C" SpriteRec* ModifySprite(DisplayWindow* window, SpriteRec* sprite, int x, int y, uint32_t image) {
  if (!Usable(window, sprite)) return sprite;
  // Compared with the new state, not the drawn one, so repeating a pending change costs nothing.
  if (sprite->fresh.x == x && sprite->fresh.y == y && sprite->newImage == image) return sprite;
  if (sprite->newImage != image) {
    TakeImage(window, sprite, image);
    if (!IsTrivialTransform(sprite->fresh)) {
      // The turned or scaled picture was made from the old image. An untransformed sprite has no
      // need of such a picture.
      sprite->flags |= SPR_REBUILD;
      StaleTransformed(sprite);
    }
  }
  sprite->fresh.x = x;
  sprite->fresh.y = y;
  UpdateSpriteBounds(&sprite->fresh);
  FinishChange(window, sprite, true, false);
  return sprite;
}

extern "C" SpriteRec* ModifySpriteEx(DisplayWindow* window, SpriteRec* sprite, int x, int y, uint32_t image,
                                     float scaleX, float scaleY, int resample, float angle, int antialias) {
  if (!Usable(window, sprite)) return sprite;
  // Reduced before any comparison, so that 370 on a sprite already at 10 counts as no change.
  angle = ReduceAngle(angle);
  if (scaleX < 0.0f) scaleX = 0.0f;
  if (scaleY < 0.0f) scaleY = 0.0f;
  // Resampling without scaling and antialiasing without turning have no effect, so such requests
  // are treated as off and do not force a rebuild.
  const bool wantResample = resample && (scaleX != 1.0f || scaleY != 1.0f);
  const bool wantAntialias = antialias && angle != 0.0f;
  // Antialiasing is compared only for a turned sprite; at angle 0 a difference in that flag alone
  // triggers nothing.
  const bool transformChanged = scaleX != sprite->fresh.scaleX || scaleY != sprite->fresh.scaleY ||
                                wantResample != ((sprite->flags & SPR_RESAMPLE) != 0) ||
                                angle != sprite->fresh.angle ||
                                (angle != 0.0f && wantAntialias != ((sprite->flags & SPR_ANTIALIAS) != 0));
  if (transformChanged) {
    sprite->flags |= SPR_REBUILD;
    StaleTransformed(sprite);
  } else if (sprite->fresh.x == x && sprite->fresh.y == y && sprite->newImage == image) {
    return sprite;
  } else if (sprite->newImage != image && !IsTrivialTransform(sprite->fresh)) {
    sprite->flags |= SPR_REBUILD;
  }
  // With the same image the stored size and hot spot still hold, as they are kept unscaled.
  if (sprite->newImage != image) TakeImage(window, sprite, image);
  sprite->fresh.x = x;
  sprite->fresh.y = y;
  sprite->fresh.scaleX = scaleX;
  sprite->fresh.scaleY = scaleY;
  sprite->fresh.angle = angle;
  // Both quality flags are replaced together, so one that is no longer wanted does not linger from
  // an earlier call.
  sprite->flags = (sprite->flags & ~(SPR_RESAMPLE | SPR_ANTIALIAS)) | (wantResample ? SPR_RESAMPLE : 0u) |
                  (wantAntialias ? SPR_ANTIALIAS : 0u);
  UpdateSpriteBounds(&sprite->fresh);
  FinishChange(window, sprite, true, false);
  return sprite;
}

extern "C" SpriteRec* SetOwnerDrawSpriteRect(DisplayWindow* window, SpriteRec* sprite, int left, int top, int right,
                                             int bottom) {
  if (!Usable(window, sprite)) return sprite;
  sprite->fresh.x = left;
  sprite->fresh.y = top;
  sprite->fresh.width = right - left;
  sprite->fresh.height = bottom - top;
  // The rectangle is stored directly instead of through UpdateSpriteBounds, so scale, angle and
  // hot spot play no part in it.
  sprite->fresh.left = left;
  sprite->fresh.top = top;
  sprite->fresh.right = right;
  sprite->fresh.bottom = bottom;
  FinishChange(window, sprite, true, true);
  return sprite;
}

extern "C" SpriteRec* SetSpriteEffect(DisplayWindow* window, SpriteRec* sprite, uint32_t effect,
                                      uintptr_t parameter) {
  if (!Usable(window, sprite)) return sprite;
  sprite->effect = effect;
  sprite->effectParam = parameter;
  // An effect does not move the rectangle, so the overlap list stays as it is.
  FinishChange(window, sprite, false, true);
  return sprite;
}

extern "C" void SetSpriteAngle(DisplayWindow* window, SpriteRec* sprite, float angle, int antialias) {
  if (!Usable(window, sprite)) return;
  angle = ReduceAngle(angle);
  const bool wantAntialias = antialias && angle != 0.0f;
  // Setting 360 on a sprite at 0 ends here, since the angle was reduced first.
  if (angle == sprite->fresh.angle && wantAntialias == ((sprite->flags & SPR_ANTIALIAS) != 0)) return;
  sprite->fresh.angle = angle;
  sprite->flags = (sprite->flags & ~SPR_ANTIALIAS) | (wantAntialias ? SPR_ANTIALIAS : 0u) | SPR_REBUILD;
  StaleTransformed(sprite);
  UpdateSpriteBounds(&sprite->fresh);
  FinishChange(window, sprite, true, false);
}

extern "C" void SetSpriteScale(DisplayWindow* window, SpriteRec* sprite, float scaleX, float scaleY, int resample) {
  if (!Usable(window, sprite)) return;
  if (scaleX < 0.0f) scaleX = 0.0f;
  if (scaleY < 0.0f) scaleY = 0.0f;
  // At scale 1 by 1 the resample request is dropped, so switching it on for an unscaled sprite
  // changes nothing.
  const bool wantResample = resample && (scaleX != 1.0f || scaleY != 1.0f);
  if (scaleX == sprite->fresh.scaleX && scaleY == sprite->fresh.scaleY &&
      wantResample == ((sprite->flags & SPR_RESAMPLE) != 0))
    return;
  sprite->fresh.scaleX = scaleX;
  sprite->fresh.scaleY = scaleY;
  sprite->flags = (sprite->flags & ~SPR_RESAMPLE) | (wantResample ? SPR_RESAMPLE : 0u) | SPR_REBUILD;
  StaleTransformed(sprite);
  UpdateSpriteBounds(&sprite->fresh);
  FinishChange(window, sprite, true, false);
}

extern "C" void ShowSprite(DisplayWindow* window, SpriteRec* sprite, int show) {
  if (!Usable(window, sprite)) return;
  if (show) {
    // Showing also cancels a hide that is still pending.
    sprite->flags &= ~(SPR_HIDING | SPR_HIDDEN);
  } else {
    if (sprite->flags & SPR_HIDDEN) return;
    // With no saved rectangle the sprite becomes hidden at once and no neighbour is redrawn.
    // Otherwise it is only marked SPR_HIDING and goes on to the redraw below.
    if (!HasSavedRect(sprite)) {
      sprite->flags |= SPR_HIDDEN;
      return;
    }
    sprite->flags |= SPR_HIDING;
  }
  if (!(sprite->flags & SPR_RETAINED)) return;
  sprite->flags |= SPR_CHANGED;
  if (!(sprite->flags & SPR_DIRECT)) PropagateSpriteRedraw(sprite);
}

extern "C" void ChangeSpriteState(DisplayWindow* window, SpriteRec* sprite, int code) {
  if (!window || !window->sprites) return;
  // Removing SPR_FROZEN can leave a sprite clean, so the held overlap lists are settled first.
  if (code == 4) SpritesMayTurnClean();
  if (code == 32) {
    // For code 32 the sprite argument carries the address of a rectangle instead of a sprite.
    const RECT* given = reinterpret_cast<const RECT*>(sprite);
    if (!given) return;
    // Corners may come in either order: left 50 and right 20 become 20 and 50.
    const RECT area{given->left < given->right ? given->left : given->right,
                    given->top < given->bottom ? given->top : given->bottom,
                    given->left < given->right ? given->right : given->left,
                    given->top < given->bottom ? given->bottom : given->top};
    for (SpriteRec* s = FirstSprite(window); s; s = NextSprite(s)) {
      if (!IsCleanSprite(s->flags)) continue;
      if (!RectsMeet(DrawnRect(s), area) && !RectsMeet(NewRect(s), area)) continue;
      // Flagged before spreading. Sprites reached by the spread are no longer clean, so the loop
      // skips them when it comes to them.
      s->flags |= SPR_OVERLAP_REDRAW;
      PropagateSpriteRedraw(s);
    }
    return;
  }
  if (sprite) {
    // For one sprite, codes 0 and 1 mark it even when it is hidden, and a code not listed does
    // nothing.
    switch (code) {
      case 0:
        sprite->flags |= SPR_RETAINED;
        [[fallthrough]];
      case 1:
        sprite->flags |= SPR_CHANGED;
        if (!(sprite->flags & SPR_DIRECT)) PropagateSpriteRedraw(sprite);
        break;
      case 2: sprite->flags &= ~SPR_RETAINED; break;
      case 4: sprite->flags &= ~SPR_FROZEN; break;
      case 8: sprite->flags |= SPR_FROZEN; break;
      default: break;
    }
    return;
  }
  // A null sprite means all sprites of the window. Nothing spreads through overlap lists here; the
  // sprites are flagged directly.
  for (SpriteRec* s = FirstSprite(window); s; s = NextSprite(s)) {
    const bool shown = !(s->flags & SPR_HIDDEN);
    switch (code) {
      case 0:
        s->flags |= SPR_RETAINED;
        if (shown) s->flags |= SPR_CHANGED;
        break;
      case 1:
        if (shown) s->flags |= SPR_CHANGED;
        break;
      case 4: s->flags &= ~SPR_FROZEN; break;
      case 8: s->flags |= SPR_FROZEN; break;
      // Code 17 exists only in this form: it marks the shown sprites that are not back sprites.
      case 17:
        if (shown && !(s->flags & SPR_BACK)) s->flags |= SPR_CHANGED;
        break;
      // Here each remaining code, 2 among them, clears SPR_RETAINED, whereas the form for one
      // sprite ignores unknown codes.
      default: s->flags &= ~SPR_RETAINED; break;
    }
  }
}

extern "C" uint32_t SetSpriteFlags(DisplayWindow*, SpriteRec* sprite, uint32_t flags) {
  if (!sprite) return 0;
  // The overlap-list mark is the engine's own: a caller's mark would make
  // another sprite's list believe it holds this sprite.
  const uint32_t previous = sprite->flags;
  const uint32_t next = flags & ~SPR_MARK;
  // Settled before the new flags are stored, because building an overlap list depends on
  // SPR_DIRECT as it stood until now. The flags are then stored as given, with no redraw and no
  // overlap update.
  if ((IsCleanSprite(next) && !IsCleanSprite(previous)) || ((next ^ previous) & SPR_DIRECT)) SpritesMayTurnClean();
  sprite->flags = next;
  return previous;
}

extern "C" uint32_t GetSpriteFlags(DisplayWindow*, SpriteRec* sprite) { return sprite ? sprite->flags : 0; }

extern "C" int EnableSpriteCollisions(DisplayWindow*, SpriteRec* sprite, int value) {
  if (!sprite) return 0;
  const int previous = static_cast<int>(sprite->flags & SPR_COLLIDE);
  // The value is a set of flag bits, not a yes or no: its bits are added after SPR_COLLIDE is
  // cleared. The returned value holds just the old SPR_COLLIDE bits, so passing it back restores
  // them.
  const uint32_t next = (sprite->flags & ~SPR_COLLIDE) | (static_cast<uint32_t>(value) & ~SPR_MARK);
  if ((IsCleanSprite(next) && !IsCleanSprite(sprite->flags)) || ((next ^ sprite->flags) & SPR_DIRECT))
    SpritesMayTurnClean();
  sprite->flags = next;
  return previous;
}

extern "C" void SetSpriteLayer(DisplayWindow* window, SpriteRec* sprite, int layer) {
  if (!sprite) return;
  const uint16_t key = static_cast<uint16_t>(layer * 2 + ((sprite->flags & SPR_BACK) ? 0 : 1));
  // A sprite already in that layer keeps its place and order.
  if (key == sprite->layerKey) return;
  sprite->layerKey = key;
  if (!window || !window->sprites) return;
  while (NextSprite(sprite) && NextSprite(sprite)->layerKey <= key) MoveAfter(window->sprites, sprite, NextSprite(sprite));
  // Both loops end right behind the last sprite of the new key. With keys 3, 3, 5 after it, a
  // sprite going from 1 to 3 passes both 3s and stops before the 5; one coming down from 5 stops
  // right after the last 3.
  while (PreviousSprite(sprite) && PreviousSprite(sprite)->layerKey > key)
    MoveBefore(window->sprites, sprite, PreviousSprite(sprite));
  SpriteRec* before = PreviousSprite(sprite);
  // One more than the sprite now before it keeps the key sorted; the first sprite of a key starts
  // at 1.
  sprite->order = before && before->layerKey == key ? before->order + 1 : 1;
  if (sprite->flags & SPR_HIDDEN) return;
  sprite->flags |= SPR_CHANGED;
  if (!(sprite->flags & SPR_DIRECT)) PropagateSpriteRedraw(sprite);
}

// The division drops the back bit: keys 6 and 7 both give layer 3.
extern "C" int GetSpriteLayer(DisplayWindow*, SpriteRec* sprite) { return sprite ? sprite->layerKey / 2 : 0; }

extern "C" uintptr_t GetSpriteUserData(DisplayWindow*, SpriteRec* sprite) { return sprite ? sprite->userValue : 0; }

namespace {
// The antialias flag is kept once per sprite, not per state, so the drawn and the new angle report
// the same flag. A null sprite reads as angle 0 without antialiasing.
float AngleOf(const SpriteRec* sprite, const SpriteState& state, int* antialias) {
  if (antialias) *antialias = sprite && (sprite->flags & SPR_ANTIALIAS) ? 1 : 0;
  return sprite ? state.angle : 0.0f;
}
// The state is read only when there is a sprite; otherwise the answers are scale 1 by 1 and no
// resampling.
void ScaleOf(const SpriteRec* sprite, const SpriteState* state, float* scaleX, float* scaleY, int* resample) {
  if (scaleX) *scaleX = sprite ? state->scaleX : 1.0f;
  if (scaleY) *scaleY = sprite ? state->scaleY : 1.0f;
  if (resample) *resample = sprite && (sprite->flags & SPR_RESAMPLE) ? 1 : 0;
}
}  // namespace

extern "C" float GetSpriteAngle(DisplayWindow*, SpriteRec* sprite, int* antialias) {
  return sprite ? AngleOf(sprite, sprite->drawn, antialias) : AngleOf(nullptr, SpriteState{}, antialias);
}

extern "C" float GetSpriteNewAngle(DisplayWindow*, SpriteRec* sprite, int* antialias) {
  return sprite ? AngleOf(sprite, sprite->fresh, antialias) : AngleOf(nullptr, SpriteState{}, antialias);
}

extern "C" void GetSpriteScale(DisplayWindow*, SpriteRec* sprite, float* scaleX, float* scaleY, int* resample) {
  ScaleOf(sprite, sprite ? &sprite->drawn : nullptr, scaleX, scaleY, resample);
}

extern "C" void GetSpriteNewScale(DisplayWindow*, SpriteRec* sprite, float* scaleX, float* scaleY, int* resample) {
  ScaleOf(sprite, sprite ? &sprite->fresh : nullptr, scaleX, scaleY, resample);
}

extern "C" void GetSpriteDrawnRect(DisplayWindow*, SpriteRec* sprite, RECT* out) {
  // Without a sprite the caller's rectangle stays untouched.
  if (sprite && out) *out = DrawnRect(sprite);
}

extern "C" void GetSpriteRect(DisplayWindow*, SpriteRec* sprite, RECT* out) {
  if (sprite && out) *out = NewRect(sprite);
}

extern "C" CollisionMask* GetSpriteMask(DisplayWindow* window, SpriteRec* sprite, uint32_t image, int options) {
  if (!window || !sprite) return nullptr;
  // An owner-drawn sprite has no image, so its routine supplies the mask and the image argument is
  // ignored.
  if (sprite->flags & SPR_OWNER_DRAW) {
    auto routine = reinterpret_cast<SpriteRoutine>(sprite->drawnImage);
    return routine ? reinterpret_cast<CollisionMask*>(routine(sprite, kSpriteMessageMask, options)) : nullptr;
  }
  // Image 0 asks for the image last drawn.
  const uint32_t which = image ? image : static_cast<uint32_t>(sprite->drawnImage);
  return which ? FindSpriteImageMask(window->context, which, options) : nullptr;
}

extern "C" CollisionMask* GetSpriteCurrentMask(DisplayWindow* window, SpriteRec* sprite, intptr_t, int options) {
  if (!window || !sprite) return nullptr;
  // The routine is the same for both states, so the question goes to GetSpriteMask. Any other
  // sprite answers here with its new image, which may not be drawn yet.
  if (sprite->flags & SPR_OWNER_DRAW) return GetSpriteMask(window, sprite, 0, options);
  return sprite->newImage ? FindSpriteImageMask(window->context, sprite->newImage, options) : nullptr;
}

// ---- The drawing list ----

extern "C" SpriteRec* GetFirstSprite(DisplayWindow* window, int layer, int back) {
  SpriteRec* sprite = FirstSprite(window);
  // Layer -1 stands for the whole list, and `back` is then ignored.
  if (layer == -1) return sprite;
  const int key = layer * 2 + (back ? 0 : 1);
  for (; sprite; sprite = NextSprite(sprite)) {
    if (sprite->layerKey == key) return sprite;
    // The list is sorted by key, so a larger key means that no match follows.
    if (sprite->layerKey > key) return nullptr;
  }
  return nullptr;
}

extern "C" SpriteRec* GetLastSprite(DisplayWindow* window, int layer, int back) {
  if (!window || !window->sprites) return nullptr;
  SpriteRec* sprite = reinterpret_cast<SpriteRec*>(window->sprites->drawTail);
  if (layer == -1) return sprite;
  const int key = layer * 2 + (back ? 0 : 1);
  for (; sprite; sprite = PreviousSprite(sprite)) {
    if (sprite->layerKey == key) return sprite;
    // The mirror of GetFirstSprite: walking from the tail, a smaller key ends the search.
    if (sprite->layerKey < key) return nullptr;
  }
  return nullptr;
}

namespace {
SpriteRec* StepSprite(SpriteRec* sprite, int flags, SpriteRec* (*step)(const SpriteRec*)) {
  if (!sprite) return nullptr;
  // Bit 0 chooses back sprites, and bit 1 limits the step to the direct neighbour within the same
  // key. From key 7 with neighbours 8 and 9, flags 0 skips the back sprite at 8 and returns 9,
  // while flags 2 returns null.
  const bool wantBack = (flags & 1) != 0;
  SpriteRec* other = step(sprite);
  if (flags & 2)
    return other && ((other->flags & SPR_BACK) != 0) == wantBack && other->layerKey == sprite->layerKey ? other
                                                                                                          : nullptr;
  while (other && ((other->flags & SPR_BACK) != 0) != wantBack) other = step(other);
  return other;
}
}  // namespace

extern "C" SpriteRec* GetNextSprite(DisplayWindow*, SpriteRec* sprite, int flags) {
  return StepSprite(sprite, flags, NextSprite);
}

extern "C" SpriteRec* GetPreviousSprite(DisplayWindow*, SpriteRec* sprite, int flags) {
  return StepSprite(sprite, flags, PreviousSprite);
}

extern "C" int IsSpriteBehind(DisplayWindow*, SpriteRec* a, SpriteRec* b) {
  if (!a || !b) return 0;
  if (a->layerKey != b->layerKey) return a->layerKey < b->layerKey;
  if (a->order != b->order) return a->order < b->order;
  // With equal keys and orders the position in the list decides, so `a` is looked for between `b`
  // and the start of its equals. A sprite is not behind itself.
  for (SpriteRec* s = PreviousSprite(b); s && s->layerKey == b->layerKey && s->order == b->order;
       s = PreviousSprite(s))
    if (s == a) return 1;
  return 0;
}

extern "C" int IsSpriteInFront(DisplayWindow* window, SpriteRec* a, SpriteRec* b) {
  if (!a || !b) return 0;
  if (a->layerKey != b->layerKey) return a->layerKey > b->layerKey;
  if (a->order != b->order) return a->order > b->order;
  // In a tie this is the opposite of IsSpriteBehind, so a sprite compared with itself gives 1; the
  // moving functions rule that case out beforehand.
  return !IsSpriteBehind(window, a, b);
}

extern "C" void MoveSpriteToBack(DisplayWindow* window, SpriteRec* sprite) {
  if (!Usable(window, sprite)) return;
  SpriteRec* before = PreviousSprite(sprite);
  // Already the first of its key, so nothing is redrawn.
  if (!before || before->layerKey != sprite->layerKey) return;
  SpriteRec* first = FirstOfKey(before);
  // No end sprite is given, so the walk runs to the edge of the key. Orders 1, 2, 3 with the last
  // sent back leave it at 1 and the others at 2 and 3.
  ShiftOrders(sprite, nullptr, false, false);
  MoveBefore(window->sprites, sprite, first);
  MarkReordered(sprite);
}

extern "C" void MoveSpriteToFront(DisplayWindow* window, SpriteRec* sprite) {
  if (!Usable(window, sprite)) return;
  SpriteRec* after = NextSprite(sprite);
  if (!after || after->layerKey != sprite->layerKey) return;
  SpriteRec* last = LastOfKey(after);
  ShiftOrders(sprite, nullptr, true, false);
  MoveAfter(window->sprites, sprite, last);
  MarkReordered(sprite);
}

extern "C" void RaiseSpriteAbove(DisplayWindow* window, SpriteRec* sprite, SpriteRec* other) {
  if (!Usable(window, sprite) || !other || sprite == other || sprite->layerKey != other->layerKey) return;
  // Does nothing when the sprite is already in front, however far; PutSpriteAbove also brings it
  // down to sit right on top of the other.
  if (IsSpriteBehind(window, sprite, other)) RaiseAfter(window, sprite, other);
}

extern "C" void LowerSpriteBelow(DisplayWindow* window, SpriteRec* sprite, SpriteRec* other) {
  if (!Usable(window, sprite) || !other || sprite == other || sprite->layerKey != other->layerKey) return;
  if (IsSpriteInFront(window, sprite, other)) LowerBefore(window, sprite, other);
}

extern "C" void PutSpriteAbove(DisplayWindow* window, SpriteRec* sprite, SpriteRec* other) {
  if (!Usable(window, sprite) || !other || sprite == other || sprite->layerKey != other->layerKey) return;
  if (IsSpriteBehind(window, sprite, other)) {
    RaiseAfter(window, sprite, other);
    return;
  }
  if (PreviousSprite(sprite) == other) return;
  // The sprite comes down to just above `other`, which is not passed and keeps its order: with
  // other, A and sprite at 1, 2, 3, A takes 3 and the sprite takes 2.
  ShiftOrders(sprite, other, false, false);
  MoveAfter(window->sprites, sprite, other);
  MarkReordered(sprite);
}

extern "C" void PutSpriteBelow(DisplayWindow* window, SpriteRec* sprite, SpriteRec* other) {
  if (!Usable(window, sprite) || !other || sprite == other || sprite->layerKey != other->layerKey) return;
  if (IsSpriteInFront(window, sprite, other)) {
    LowerBefore(window, sprite, other);
    return;
  }
  if (NextSprite(sprite) == other) return;
  // The mirror case: with sprite, A and other at 1, 2, 3, A takes 1, the sprite takes 2 and
  // `other` keeps 3.
  ShiftOrders(sprite, other, true, false);
  MoveBefore(window->sprites, sprite, other);
  MarkReordered(sprite);
}

namespace {
// `last` has to be reachable from `first`, or the walk runs off the list; the callers make sure
// with IsRun.
void MarkRun(SpriteRec* first, SpriteRec* last) {
  for (SpriteRec* s = first;; s = NextSprite(s)) {
    MarkReordered(s);
    if (s == last) break;
  }
}
// True when `last` is reached from `first` walking toward the tail.
bool IsRun(SpriteRec* first, SpriteRec* last) {
  for (SpriteRec* s = first; s; s = NextSprite(s))
    if (s == last) return true;
  return false;
}
}  // namespace

extern "C" void MoveSpritesToBack(DisplayWindow* window, SpriteRec* first, SpriteRec* last) {
  if (!Usable(window, first) || !last || first->layerKey != last->layerKey || last->order < first->order) return;
  SpriteRec* before = PreviousSprite(first);
  // The cheap tests come first, as IsRun may walk the rest of the list. It has to pass before any
  // link changes, because the loops below stop only at the ends of the run.
  if (!before || before->layerKey != first->layerKey || !IsRun(first, last)) return;
  SpriteRec* head = FirstOfKey(before);
  // The run moves as a whole in front of the key's first sprite.
  for (SpriteRec* s = last, *stop = PreviousSprite(first); s != stop;) {
    // Read before the move, which changes the sprite's neighbours. Taking the run from its last
    // sprite and placing each before the one moved earlier keeps its inner order: A B F L becomes
    // L A B F, then F L A B.
    SpriteRec* previous = PreviousSprite(s);
    MoveBefore(window->sprites, s, head);
    head = s;
    s = previous;
  }
  // Numbers the moved stretch downward without gaps, from the sprite that now ends it. A, B, F, L
  // at 1, 5, 8, 9 end as F 6, L 7, A 8, B 9, so nothing rises above the old highest order.
  int32_t value = last->order;
  for (SpriteRec* s = before;; s = PreviousSprite(s)) {
    s->order = value--;
    if (s == first) break;
  }
  MarkRun(first, last);
}

extern "C" void MoveSpritesToFront(DisplayWindow* window, SpriteRec* first, SpriteRec* last) {
  if (!Usable(window, first) || !last || first->layerKey != last->layerKey || last->order < first->order) return;
  SpriteRec* after = NextSprite(last);
  if (!after || after->layerKey != last->layerKey || !IsRun(first, last)) return;
  SpriteRec* tail = LastOfKey(after);
  for (SpriteRec* s = first, *stop = NextSprite(last); s != stop;) {
    // The mirror of MoveSpritesToBack: the run is taken from its first sprite, and each goes
    // behind the one moved before it.
    SpriteRec* next = NextSprite(s);
    MoveAfter(window->sprites, s, tail);
    tail = s;
    s = next;
  }
  // Counts upward from the run's old lowest order, starting at the sprite that followed the run:
  // F, L, A, B at 1 to 4 end as A 1, B 2, F 3, L 4.
  int32_t value = first->order;
  for (SpriteRec* s = after;; s = NextSprite(s)) {
    s->order = value++;
    if (s == last) break;
  }
  MarkRun(first, last);
}

extern "C" void SwapSprites(DisplayWindow* window, SpriteRec* a, SpriteRec* b) {
  if (!Usable(window, a) || !b || a == b) return;
  SpritePool* pool = window->sprites;
  // Both predecessors are noted before any move, as they are the anchors for the exchange.
  SpriteRec* beforeA = PreviousSprite(a);
  SpriteRec* beforeB = PreviousSprite(b);
  // Neighbours need a single move. The general way would use one of the two sprites as an anchor
  // for itself.
  if (beforeB == a) {
    MoveAfter(pool, a, b);
  } else if (beforeA == b) {
    MoveAfter(pool, b, a);
  } else {
    MoveAfter(pool, a, beforeB);
    MoveAfter(pool, b, beforeA);
  }
  // The orders change places along with the positions, but the layer keys do not. No sprite is
  // marked for redraw here.
  const int32_t order = a->order;
  a->order = b->order;
  b->order = order;
}

// Ignores its arguments and returns 0.
extern "C" int SpriteKeptEntry10(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                 intptr_t, intptr_t) {
  return 0;
}

extern "C" int SpriteKeptEntry5(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) { return 0; }
