// Collision tests: pixel-exact tests on 1-bit collision masks (placed, scaled
// and turned as sprites are drawn), the searches over the sprites of a display
// window, and the obstacle and platform planes of a window's playfield.
//
// Raw mask bits are rows of whole 16-bit words, top row first; pixel x of a
// row is bit (x mod 8) of byte (x / 8), least significant bit first (the
// CollisionMask layout of velm/mask.h). Angles are degrees, counter-clockwise
// on the screen, turned about the hot spot; scaled and turned coordinates are
// truncated toward zero.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/mask.h"
#include "velm/platform.h"

struct DisplayWindow;
struct SpriteRec;

// A rectangle placed on the playfield: its hot spot lies at (x, y), the
// rectangle is turned about it by `angle` degrees.
struct PlacedRect {
  double x, y;
  double hotX, hotY;
  double width, height;
  double angle;
};
VELM_LAYOUT_SIZE(PlacedRect, 56);

// Flags of the sprite searches (their last argument).
enum : int {
  kCollideObstacle = 0x1,     // with kCollideBackground: skip platform sprites
  kCollideAnySprite = 0x4,    // not only sprites that take part in collisions
  kCollideBackground = 0x8,   // background sprites (even layer key) instead of front ones
  kCollideBand = 0x10,        // only the bottom kCollideBandRows rows of the tested sprite
  kCollideGivenList = 0x20,   // candidates come in the output array
  kCollideOneSprite = 0x40,   // test only the given sprite
};
enum : int { kCollideBandRows = 6 };

// Options of the collision planes.
enum : int { kPlanesObstacle = 1, kPlanesPlatform = 2 };
// The plane argument of the plane tests: 1 = platform, anything else = obstacle.
enum : int { kPlaneTestPlatform = 1 };

// One entry of the result of GetCollidingSprites: a sprite and its user value;
// the list ends with a null sprite.
struct CollidingSprite {
  SpriteRec* sprite;
  uintptr_t userValue;
};
VELM_LAYOUT_SIZE(CollidingSprite, 8);

extern "C" {
// ---- Mask and rectangle tests: 1 for a hit, else 0 ----
VELMKIT_API int TestMaskPixel(const uint8_t* bits, int x, int y, int width, int height);
VELMKIT_API int TestMaskRect(const uint8_t* bits, int width, int height, int x, int y, int w, int h);
VELMKIT_API int MasksOverlap(const uint8_t* bitsA, const uint8_t* bitsB, int ax, int ay, int aw, int ah, int bx,
                             int by, int bw, int bh);
VELMKIT_API int MasksOverlapScaled(const uint8_t* bitsA, const uint8_t* bitsB, int ax, int ay, int aw, int ah, int bx,
                                   int by, int bw, int bh, float scaleX, float scaleY);
VELMKIT_API int MasksOverlapRotated(const uint8_t* bitsA, const uint8_t* bitsB, int ax, int ay, int aw, int ah, int bx,
                                    int by, int bHotX, int bHotY, int bw, int bh, float angle, int band);
VELMKIT_API int MasksOverlapRotatedScaled(const uint8_t* bitsA, const uint8_t* bitsB, int ax, int ay, int aw, int ah,
                                          int bx, int by, int bHotX, int bHotY, int bw, int bh, float scaleX,
                                          float scaleY, float angle, int band);
VELMKIT_API int MaskMeetsRotatedRect(const uint8_t* bitsA, int ax, int ay, int aw, int ah, int bx, int by, int bHotX,
                                     int bHotY, int bw, int bh, float scaleX, float scaleY, float angle, int band);
VELMKIT_API int TestMaskRectTransformed(const RECT* rect, const CollisionMask* mask, int x, int y, float scaleX,
                                        float scaleY, float angle);
// The outline of the common area of A (unturned) and B (turned): the number of
// points written (at most kOverlapPoints pairs), 0 when they do not overlap;
// the box (right and bottom exclusive) and the points may be null.
enum : int { kOverlapPoints = 16 };
VELMKIT_API int RectOverlap(RECT* box, int32_t* points, const PlacedRect* a, const PlacedRect* b);
VELMKIT_API int RotatedRectsOverlap(RECT* box, int32_t* points, const PlacedRect* a, const PlacedRect* b);

// ---- Searches over the sprites of a window ----
VELMKIT_API intptr_t FindSpriteAtPoint(DisplayWindow* window, SpriteRec* start, int layer, int x, int y, int flags);
VELMKIT_API SpriteRec* FindSpriteInRect(DisplayWindow* window, SpriteRec* start, int layer, int x, int y, int width,
                                        int height, int flags);
VELMKIT_API SpriteRec* FindCollidingSprite(DisplayWindow* window, SpriteRec* sprite, uint32_t image, int x, int y,
                                           float angle, float scaleX, float scaleY, int band, int flags);
// Every hit is written to `out` (when not null) with its user value, then a
// null entry; with kCollideGivenList the candidates are read from `out` and
// overwritten in place by the hits. Returns the number of hits.
VELMKIT_API int GetCollidingSprites(DisplayWindow* window, SpriteRec* sprite, CollidingSprite* out, uint32_t image,
                                    int x, int y, float angle, float scaleX, float scaleY, int flags);
VELMKIT_API int GetCollidingSpritesInList(DisplayWindow* window, SpriteRec* sprite, CollidingSprite* out,
                                          const CollidingSprite* candidates, uint32_t image, int x, int y, float angle,
                                          float scaleX, float scaleY, int flags);

// ---- Collision planes of a window's playfield ----
VELMKIT_API int CreateCollisionPlanes(DisplayWindow* window, int marginX, int marginY, int options);
VELMKIT_API int CreateCollisionPlanesInRect(DisplayWindow* window, int left, int top, int right, int bottom,
                                            int options);
VELMKIT_API void FreeCollisionPlanes(DisplayWindow* window);
VELMKIT_API void FillCollisionPlanes(DisplayWindow* window, int value);
VELMKIT_API int FillCollisionPlanesRect(DisplayWindow* window, int left, int top, int right, int bottom, int value);
VELMKIT_API void PutImageInCollisionPlanes(DisplayWindow* window, uint32_t image, int x, int y, int value);
VELMKIT_API void PutImagePlatformInPlane(DisplayWindow* window, uint32_t image, int x, int y);
VELMKIT_API void PutMaskInCollisionPlanes(DisplayWindow* window, const CollisionMask* mask, int x, int y,
                                          int planes, int value);
VELMKIT_API void PutPlatformInPlane(DisplayWindow* window, const CollisionMask* mask, int x, int y);
VELMKIT_API int TestCollisionPlanePoint(DisplayWindow* window, int x, int y, int plane);
VELMKIT_API int TestCollisionPlaneRect(DisplayWindow* window, int x, int y, int width, int height, int plane);
VELMKIT_API int TestCollisionPlaneMask(DisplayWindow* window, SpriteRec* sprite, uint32_t image, int x, int y,
                                       float angle, float scaleX, float scaleY, int band, int plane);
VELMKIT_API int ScrollCollisionPlanes(DisplayWindow* window, int dx, int dy, RECT* columns, RECT* rows);
VELMKIT_API void SetCollisionPlanesClip(DisplayWindow* window, const RECT* rect);
VELMKIT_API void SetCollisionPlanesOrigin(DisplayWindow* window, int x, int y);
VELMKIT_API int SetFineCollision(DisplayWindow* window, int value);
// A kept entry point: takes two arguments and does nothing.
VELMKIT_API void CollisionPlanesNoOp(intptr_t a, intptr_t b);
}
