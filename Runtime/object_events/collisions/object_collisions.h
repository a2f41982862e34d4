// Contacts of objects: the border and collision check that movements run
// after every step (entering and leaving the playfield, wrapping around it,
// touching the background, touching other objects), the collision tests
// themselves (an object against the obstacles of the background and against
// other objects, by the sprite engine's search or by boxes) and moving an
// object to the other side of the playfield. Events are raised as the
// object's own contact conditions with it (or the partner of smaller type) as
// trigger; only the tests the frame's event program asks about run (the
// object's interest flags).
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"
#include "velm/collision.h"

namespace velm {

// Interest flags (ObjectRecord::ListFlags) that select the tests.
enum : uint16_t {
  kInterestObjectCollision = 0x0080,  // collision events with other objects
  kInterestOverlap = 0x0100,          // found by the box test of objects without sprites
  kInterestBackdropCollision = 0x0200,
  kInterestBorders = 0x0400,
  kInterestSpritelessPartner = 0x1000,  // a partner that does not draw through a sprite
};

// Event codes of the contact conditions: the object type ORed with them.
enum : uint32_t {
  kCodeEntersPlayfield = 0xFFF50000,
  kCodeLeavesPlayfield = 0xFFF40000,
  kCodeHitsBackdrop = 0xFFF30000,
  kCodeHitsObject = 0xFFF20000,
};

// The sprite word of a pair found by the box test.
inline SpriteRec* BoxPairSprite() { return reinterpret_cast<SpriteRec*>(1); }

// What the check needs of the platform movement and of the layers' ladder
// zones. Empty entries: a platform's foot is the bottom edge under its hot
// spot, its step three eighths of its height, it never counts as rising, and
// no layer has ladder zones.
struct PlatformFoot {
  int32_t footX, footY;  // the foot point relative to x, y, in window coordinates
  int32_t stepHeight;
  int rising;            // jumping upwards: platforms do not stop it
};
struct CollisionSeams {
  // Brings the platform movement's foot point and step height up to date
  // from its current image and transform.
  void (*UpdatePlatformFoot)(ObjectRecord* object, PlatformFoot* foot);
  // A ladder zone of the layer contains the window point.
  int (*LadderZoneAt)(int32_t layer, int32_t x, int32_t y);
};
extern CollisionSeams CollisionCalls;

// Outcodes of a rectangle against the playfield (0, 0, VirtualWidth,
// VirtualHeight), through BorderOutcodeTable: partial for the sides it
// reaches out of, outside for the sides it lies entirely beyond.
uint32_t PartialOutcode(const RunFrame* run, int32_t left, int32_t top, int32_t right, int32_t bottom);
uint32_t OutsideOutcode(const RunFrame* run, int32_t left, int32_t top, int32_t right, int32_t bottom);

// 0, or the object's background-collision code, when the object shown with
// `image` at playfield (x, y) touches an obstacle (plane 0) or an obstacle or
// a platform (plane 1); foot > 0 tests only that many rows at the bottom.
uint32_t TestBackdropCollision(ObjectRecord* object, uint32_t image, int32_t x, int32_t y, float angle, float scaleX,
                               float scaleY, int32_t foot, int32_t plane);

// The objects that the object shown with `image` at (x, y) touches, written
// as pairs {sprite, object} from `pairs` (the sprite 1 for a box test), then
// a pair whose sprite is null; never more than `capacity` pairs in all,
// nothing when it is 0. `partners` is a definition's partner registrations
// (u32 count, then {u16 RunObjectInfo index, u16 handle} ended by a negative
// index) or null for all objects. *end receives the pair after the closing
// one. The number of pairs before the closing one.
uint32_t TestSpriteCollision(ObjectRecord* object, uint32_t image, int32_t x, int32_t y, float angle, float scaleX,
                             float scaleY, CollidingSprite* pairs, size_t capacity, const void* partners,
                             CollidingSprite** end);

// The per-step check.
void CheckPlayfieldBorders(ObjectRecord* object);
// Run-object service 251: a new move stamp, then the check.
void TestObjectCollisions(ObjectRecord* object);

// Moves an object to the other side of the playfield through its movement.
void WrapObjectX(ObjectRecord* object, int32_t newX);
void WrapObjectY(ObjectRecord* object, int32_t newY);

// Frees the lists of instances the collision tests keep for the frame.
void FreeCollisionLists(RunFrame* run);

// Fills the objects' hooks of the border check and the collision tests.
void InstallObjectCollisions();

}  // namespace velm
