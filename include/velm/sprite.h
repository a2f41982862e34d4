// The sprite engine of a display window: sprites made from images (or from a
// routine of the caller that draws itself), kept in one drawing list sorted by
// (layer key, order), changed between frames, and drawn once per frame by the
// cycle erase - the caller's own drawing - commit - draw, which touches only
// the sprites that changed and those they overlap.
//
// The sprite record itself (SpriteRec, 192 bytes) lives in the window's pool.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/containers.h"
#include "velm/platform.h"

struct DisplayWindow;
struct SpriteRec;
struct CollisionMask;
class cSurfaceImplementation;

// Sprite flags.
enum : uint32_t {
  SPR_COLLIDE = 0x1,
  SPR_REBUILD = 0x2,
  SPR_RETAINED = 0x8,
  SPR_HIDING = 0x10,
  SPR_DELETING = 0x20,
  SPR_CHANGED = 0x40,
  SPR_HIDDEN = 0x80,
  SPR_BOX_COLLISION = 0x100,
  SPR_NO_SAVE = 0x200,
  SPR_REDRAW_BACKGROUND = 0x400,
  SPR_FROZEN = 0x800,
  SPR_OVERLAP_REDRAW = 0x1000,
  SPR_OWNER_DRAW = 0x2000,
  SPR_OWNER_SAVE = 0x4000,
  SPR_PLATFORM = 0x20000,
  SPR_BACK = 0x80000,
  SPR_RESAMPLE = 0x100000,
  SPR_ANTIALIAS = 0x200000,
  SPR_NO_HOTSPOT = 0x400000,
  SPR_MARK = 0x10000000,  // transient, while overlap lists are rebuilt
  SPR_DIRECT = 0x20000000,
};

// Ink-effect word of a sprite: the low 16 bits are the effect code (with bit
// 0x1000, the parameter's top byte is an alpha coefficient).
enum : uint32_t {
  kSpriteEffectMask = 0xFFFF,
  kSpriteTransparent = 0x10000000,  // blit mode 1
  kSpriteSmoothEdge = 0x20000000,   // blit flags 1; saved and updated areas one pixel larger
};

// Messages to the routine of an owner-drawn sprite.
enum : int {
  kSpriteMessageDraw = 0,
  kSpriteMessageRestore = 1,
  kSpriteMessageSave = 2,
  kSpriteMessageDestroy = 3,  // the sprite goes away (its routine is forgotten first)
  kSpriteMessageMask = 4,
};

// A window area saved by SaveWindowArea.
struct SavedArea {
  cSurfaceImplementation* surface;  // null when empty
  RECT rect;
};
VELM_LAYOUT_OFFSET(SavedArea, rect, 4);
VELM_LAYOUT_SIZE(SavedArea, 20);

// The head of a sprite record as its owner reads it: the flags word and the
// order value inside its layer (the rest of the record is the engine's). The
// player keeps an object's order value from its sprite before the sprite goes.
struct SpriteRecHead {
  uint32_t tag[3];
  void* tagLinks[2];
  uint32_t flags;
  uint16_t layerKey;
  int32_t order;
};
VELM_LAYOUT_OFFSET(SpriteRecHead, flags, 20);
VELM_LAYOUT_OFFSET(SpriteRecHead, order, 28);
inline int32_t SpriteOrderOf(const SpriteRec* sprite) {
  return reinterpret_cast<const SpriteRecHead*>(sprite)->order;
}

// The routine of an owner-drawn sprite: (sprite, message, parameter).
typedef intptr_t (*SpriteRoutine)(SpriteRec* sprite, int message, intptr_t parameter);

// The entry points of the container that holds a sprite's overlap list (the
// list is a PtrArray; this view adds no field).
class VELMKIT_API SpriteOverlapList : public PtrArray {
 public:
  SpriteOverlapList();
  // Frees the data; the count becomes 0.
  ~SpriteOverlapList();
  // Copies the other list's entries into a block of its own.
  SpriteOverlapList& operator=(const SpriteOverlapList& other);
  SpriteOverlapList& operator=(const PtrArray& other);
  // Appends a value: its index, or -1 when memory runs out.
  int Append(intptr_t value);
  // Removes n entries at an index (cut at the end); an index at or beyond the
  // count changes nothing. Returns the new count.
  int RemoveRange(int index, int n);
  // Index of the first entry equal to the value, or -1.
  int Find(intptr_t value) const;
  // The entry at an index below the count, without a range check.
  intptr_t At(int index) const;
  // Frees the data; the count becomes 0.
  void Clear();
  // Stores a value at an index below the count; otherwise nothing.
  void Store(int index, intptr_t value);
};
VELM_LAYOUT_SIZE(SpriteOverlapList, 8);

extern "C" {
// ---- Creation and deletion ----
VELMKIT_API SpriteRec* CreateSprite(DisplayWindow* window, int x, int y, uint32_t image, int layer, int order,
                                    COLORREF background, uint32_t flags, uintptr_t userValue);
VELMKIT_API SpriteRec* CreateOwnerDrawSprite(DisplayWindow* window, int left, int top, int right, int bottom,
                                             int layer, int order, COLORREF background, uint32_t flags,
                                             uintptr_t userValue, SpriteRoutine routine);
VELMKIT_API void DeleteSprite(DisplayWindow* window, SpriteRec* sprite);
VELMKIT_API void FreeSprite(DisplayWindow* window, SpriteRec* sprite);

// ---- Changes ----
VELMKIT_API SpriteRec* ModifySprite(DisplayWindow* window, SpriteRec* sprite, int x, int y, uint32_t image);
VELMKIT_API SpriteRec* ModifySpriteEx(DisplayWindow* window, SpriteRec* sprite, int x, int y, uint32_t image,
                                      float scaleX, float scaleY, int resample, float angle, int antialias);
VELMKIT_API SpriteRec* SetOwnerDrawSpriteRect(DisplayWindow* window, SpriteRec* sprite, int left, int top, int right,
                                              int bottom);
VELMKIT_API SpriteRec* SetSpriteEffect(DisplayWindow* window, SpriteRec* sprite, uint32_t effect,
                                       uintptr_t parameter);
VELMKIT_API void SetSpriteAngle(DisplayWindow* window, SpriteRec* sprite, float angle, int antialias);
VELMKIT_API void SetSpriteScale(DisplayWindow* window, SpriteRec* sprite, float scaleX, float scaleY, int resample);
VELMKIT_API void ShowSprite(DisplayWindow* window, SpriteRec* sprite, int show);
VELMKIT_API void ChangeSpriteState(DisplayWindow* window, SpriteRec* sprite, int code);
VELMKIT_API uint32_t SetSpriteFlags(DisplayWindow* window, SpriteRec* sprite, uint32_t flags);
VELMKIT_API uint32_t GetSpriteFlags(DisplayWindow* window, SpriteRec* sprite);
VELMKIT_API int EnableSpriteCollisions(DisplayWindow* window, SpriteRec* sprite, int value);
VELMKIT_API void SetSpriteLayer(DisplayWindow* window, SpriteRec* sprite, int layer);
VELMKIT_API int GetSpriteLayer(DisplayWindow* window, SpriteRec* sprite);
VELMKIT_API uintptr_t GetSpriteUserData(DisplayWindow* window, SpriteRec* sprite);
VELMKIT_API float GetSpriteAngle(DisplayWindow* window, SpriteRec* sprite, int* antialias);
VELMKIT_API float GetSpriteNewAngle(DisplayWindow* window, SpriteRec* sprite, int* antialias);
VELMKIT_API void GetSpriteScale(DisplayWindow* window, SpriteRec* sprite, float* scaleX, float* scaleY,
                                int* resample);
VELMKIT_API void GetSpriteNewScale(DisplayWindow* window, SpriteRec* sprite, float* scaleX, float* scaleY,
                                   int* resample);
VELMKIT_API void GetSpriteDrawnRect(DisplayWindow* window, SpriteRec* sprite, RECT* out);
VELMKIT_API void GetSpriteRect(DisplayWindow* window, SpriteRec* sprite, RECT* out);
VELMKIT_API CollisionMask* GetSpriteMask(DisplayWindow* window, SpriteRec* sprite, uint32_t image, int options);
VELMKIT_API CollisionMask* GetSpriteCurrentMask(DisplayWindow* window, SpriteRec* sprite, intptr_t unused,
                                                int options);

// ---- The drawing list ----
VELMKIT_API SpriteRec* GetFirstSprite(DisplayWindow* window, int layer, int back);
VELMKIT_API SpriteRec* GetLastSprite(DisplayWindow* window, int layer, int back);
VELMKIT_API SpriteRec* GetNextSprite(DisplayWindow* window, SpriteRec* sprite, int flags);
VELMKIT_API SpriteRec* GetPreviousSprite(DisplayWindow* window, SpriteRec* sprite, int flags);
VELMKIT_API int IsSpriteBehind(DisplayWindow* window, SpriteRec* a, SpriteRec* b);
VELMKIT_API int IsSpriteInFront(DisplayWindow* window, SpriteRec* a, SpriteRec* b);
VELMKIT_API void MoveSpriteToBack(DisplayWindow* window, SpriteRec* sprite);
VELMKIT_API void MoveSpriteToFront(DisplayWindow* window, SpriteRec* sprite);
VELMKIT_API void MoveSpritesToBack(DisplayWindow* window, SpriteRec* first, SpriteRec* last);
VELMKIT_API void MoveSpritesToFront(DisplayWindow* window, SpriteRec* first, SpriteRec* last);
VELMKIT_API void RaiseSpriteAbove(DisplayWindow* window, SpriteRec* sprite, SpriteRec* other);
VELMKIT_API void LowerSpriteBelow(DisplayWindow* window, SpriteRec* sprite, SpriteRec* other);
VELMKIT_API void PutSpriteAbove(DisplayWindow* window, SpriteRec* sprite, SpriteRec* other);
VELMKIT_API void PutSpriteBelow(DisplayWindow* window, SpriteRec* sprite, SpriteRec* other);
VELMKIT_API void SwapSprites(DisplayWindow* window, SpriteRec* a, SpriteRec* b);
// Kept entry points: they take ten and five arguments and return 0.
VELMKIT_API int SpriteKeptEntry10(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                  intptr_t, intptr_t);
VELMKIT_API int SpriteKeptEntry5(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);

// ---- The drawing cycle ----
VELMKIT_API void EraseSprites(DisplayWindow* window);
VELMKIT_API void CommitSprites(DisplayWindow* window);
VELMKIT_API void DrawSprites(DisplayWindow* window);
// Saves (left, top, right, bottom inclusive) of the window surface; 0, or -1
// when nothing was saved.
VELMKIT_API int SaveWindowArea(DisplayWindow* window, SavedArea* area, int left, int top, int right, int bottom);
VELMKIT_API void RestoreSavedArea(DisplayWindow* window, SavedArea* area);
VELMKIT_API void FreeSavedArea(SavedArea* area);
VELMKIT_API int DrawImageInWindow(DisplayWindow* window, uint32_t image, int x, int y, int options, uint32_t effect,
                                  uintptr_t parameter);
VELMKIT_API int DrawImageInWindowSimple(DisplayWindow* window, uint32_t image, int x, int y, int options);
}
