#include "object_events/collisions/object_collisions.h"

#include "events/preparation/event_preparation.h"
#include "events/raising/raised_events.h"
#include "events/selection/object_selection.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "objects/movements/movement_engine.h"
#include "objects/movements/platform_movement.h"
#include "objects/records/object_hooks.h"
#include "scene/frames/background_collisions.h"
#include "velm/object_record.h"
#include "velm/sprite.h"

namespace velm {

CollisionSeams CollisionCalls{};

namespace {

// Run flags: the object draws through a sprite; the box test's mark on the
// object under test, so that it never finds itself.
constexpr uint16_t kSpriteDrawn = kRunHasSprite | kRunOwnerDrawn;
constexpr uint16_t kInTestMark = 0x2000;
// Definition flags of objects that can own a sprite.
constexpr uint32_t kSpriteOwners = kObjMovements | kObjAnimations | kObjSprite;

struct Box {
  int64_t left, top, right, bottom;
};

// The object's box at playfield (x, y), in 64 bits so that no coordinate
// wraps.
Box BoxAt(const ObjectRecord* o, int32_t x, int32_t y) {
  Box b;
  b.left = int64_t{x} - o->HotX;
  b.top = int64_t{y} - o->HotY;
  b.right = b.left + o->Width;
  b.bottom = b.top + o->Height;
  return b;
}

int32_t Clamp32(int64_t v) {
  return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

uint32_t Partial(const RunFrame* run, const Box& b) {
  uint32_t code = 0;
  if (b.left < 0) code |= 1;
  if (b.right > run->VirtualWidth) code |= 2;
  if (b.top < 0) code |= 4;
  if (b.bottom > run->VirtualHeight) code |= 8;
  return BorderOutcodeTable[code];
}

uint32_t Outside(const RunFrame* run, const Box& b) {
  uint32_t code = 0;
  if (b.right <= 0) code |= 1;
  if (b.left >= run->VirtualWidth) code |= 2;
  if (b.bottom <= 0) code |= 4;
  if (b.top >= run->VirtualHeight) code |= 8;
  return BorderOutcodeTable[code];
}

bool HasMotion(const ObjectRecord* o) { return (o->ObjectFlags & kObjMotionArea) != 0; }
bool HasMovement(const ObjectRecord* o) { return (o->ObjectFlags & kObjMovements) != 0; }
SpriteRec* SpriteOf(const ObjectRecord* o) { return HasMotion(o) ? o->HeldMotion()->Sprite : nullptr; }

// What the check shows of the object: its image and transform.
struct Shown {
  uint32_t image = 0;
  float angle = 0.0f, scaleX = 1.0f, scaleY = 1.0f;
};
Shown ShownOf(const ObjectRecord* o) {
  Shown s;
  if (HasMotion(o)) {
    const MotionArea* m = o->HeldMotion();
    s.image = m->Image;
    s.angle = m->Angle;
    s.scaleX = m->ScaleX;
    s.scaleY = m->ScaleY;
  }
  return s;
}

// Writes pairs from a cursor, never past the limit (which keeps room for
// the closing pair).
struct PairWriter {
  CollidingSprite* at;
  CollidingSprite* limit;
  uint32_t count = 0;
  bool Put(SpriteRec* sprite, ObjectRecord* object) {
    if (at >= limit) return false;
    *at++ = CollidingSprite{sprite, reinterpret_cast<uintptr_t>(object)};
    ++count;
    return true;
  }
};

// The partner definitions of a registration block: index of each
// RunObjectInfo, until a negative one.
template <typename Visit>
void ForPartnerInfos(RunFrame* run, const void* partners, Visit visit) {
  const auto* words = static_cast<const uint16_t*>(partners) + 2;
  for (; static_cast<int16_t>(words[0]) >= 0; words += 2)
    if (words[0] < run->ObjectInfoCount) visit(&run->ObjectInfos[words[0]]);
}

template <typename Visit>
void WalkInstances(RunFrame* run, const RunObjectInfo* info, Visit visit) {
  FrameObjectSlot* table = run->ObjectTable;
  const uint32_t size = table ? run->MaxObjects : 0;
  // A chain longer than the table is damaged: stop there.
  uint32_t steps = 0;
  for (int32_t n = info->FirstInstance; n >= 0 && static_cast<uint32_t>(n) < size && steps++ < size;) {
    ObjectRecord* o = table[n].object;
    if (!o) break;
    n = o->NextInstance;
    visit(o);
  }
}

// The instances of each definition in chain order, kept from one test to the
// next while the chain is linked as it was (its stamp, first instance and
// count unchanged): a test then reads the candidates one after the other
// instead of following the chain from record to record, where every step
// waits for the record before.
struct InstanceList {
  bool listed;
  uint32_t stamp;
  int16_t first;
  int32_t count;
  uint32_t size, capacity;
  ObjectRecord** objects;
};
struct CollisionLists {
  uint32_t count;  // one list per RunObjectInfo
  InstanceList* lists;
};

CollisionLists* ListsOf(RunFrame* run) {
  auto* lists = static_cast<CollisionLists*>(run->Events.CollisionLists);
  if (lists || !run->ObjectInfos || !run->ObjectInfoCount) return lists;
  lists = static_cast<CollisionLists*>(AllocZeroBlock(sizeof(CollisionLists)));
  if (!lists) return nullptr;
  lists->lists = AllocZeroArray<InstanceList>(run->ObjectInfoCount);
  if (!lists->lists) {
    FreeBlock(lists);
    return nullptr;
  }
  lists->count = run->ObjectInfoCount;
  run->Events.CollisionLists = lists;
  return lists;
}

// The definition's instances, listed again when the chain changed; null when
// no list can be kept (the chain is then walked).
const InstanceList* ListedInstances(RunFrame* run, const RunObjectInfo* info) {
  CollisionLists* lists = ListsOf(run);
  const size_t index = static_cast<size_t>(info - run->ObjectInfos);
  if (!lists || index >= lists->count) return nullptr;
  InstanceList& list = lists->lists[index];
  if (list.listed && list.stamp == info->InstanceStamp && list.first == info->FirstInstance &&
      list.count == info->InstanceCount)
    return &list;
  uint32_t n = 0;
  WalkInstances(run, info, [&](ObjectRecord*) { ++n; });
  if (n > list.capacity) {
    void* grown = list.objects;
    if (!TryRealloc(n * sizeof(ObjectRecord*), &grown)) {
      list.listed = false;
      return nullptr;
    }
    list.objects = static_cast<ObjectRecord**>(grown);
    list.capacity = n;
  }
  list.size = 0;
  WalkInstances(run, info, [&](ObjectRecord* o) { list.objects[list.size++] = o; });
  list.listed = true;
  list.stamp = info->InstanceStamp;
  list.first = info->FirstInstance;
  list.count = info->InstanceCount;
  return &list;
}

template <typename Visit>
void ForInstances(RunFrame* run, const RunObjectInfo* info, Visit visit) {
  if (const InstanceList* list = ListedInstances(run, info)) {
    // Nothing a visit does changes the list: its words stay in registers.
    ObjectRecord* const* objects = list->objects;
    const uint32_t size = list->size;
    // Unrolled: the box test's loop does little per candidate.
#pragma GCC unroll 4
    for (uint32_t i = 0; i < size; ++i) visit(objects[i]);
  } else {
    WalkInstances(run, info, visit);
  }
}

// The box test: candidates whose box meets the object's box, edges
// included, are written as {1, candidate}.
template <typename Accept>
void BoxTest(RunFrame* run, ObjectRecord* object, int32_t x, int32_t y, const void* partners, PairWriter& out,
             Accept accept) {
  const uint16_t saved = object->RunFlags;
  object->RunFlags = static_cast<uint16_t>(saved | kInTestMark);
  const Box me = BoxAt(object, x, y);
  // The boxes first: most candidates are far, and their flags lie further
  // into the record. Two boxes meet, edges included, when none of the four
  // distances between a side of one and the opposite side of the other is
  // negative. Most candidates lie apart horizontally, so the two horizontal
  // distances come first, ORed into one sign test on three words of the
  // candidate; the rest of the test lies out of line, so that a candidate
  // turned away takes no branch (one taken branch more per candidate would
  // halve the candidates tested per cycle).
  auto test = [&](ObjectRecord* c) {
    const int64_t left = int64_t{c->X} - c->HotX;
    if (__builtin_expect(((me.right - left) | (left + c->Width - me.left)) >= 0, 0)) {
      const int64_t top = int64_t{c->Y} - c->HotY;
      if (((me.bottom - top) | (top + c->Height - me.top)) >= 0 && accept(c)) out.Put(BoxPairSprite(), c);
    }
  };
  if (partners) {
    ForPartnerInfos(run, partners, [&](RunObjectInfo* info) { ForInstances(run, info, test); });
  } else {
    for (uint32_t i = 0; i < run->MaxObjects; ++i)
      if (ObjectRecord* c = run->ObjectTable[i].object) test(c);
  }
  object->RunFlags = saved;
}

// The sprite engine's search for an object with a sprite; its pairs go from
// the writer's cursor.
void SpriteSearch(RunFrame* run, ObjectRecord* object, SpriteRec* sprite, uint32_t image, int32_t wx, int32_t wy,
                  float angle, float scaleX, float scaleY, const void* partners, PairWriter& out) {
  CollidingSprite* start = out.at;
  int flags = 0;
  if (partners) {
    // The candidates, then their closing pair, which the hits overwrite.
    PairWriter candidates{start, out.limit};
    ForPartnerInfos(run, partners, [&](RunObjectInfo* info) {
      if (!info->InstanceCount) return;
      ForInstances(run, info, [&](ObjectRecord* c) {
        SpriteRec* s = SpriteOf(c);
        if (c != object && (c->ObjectFlags & kSpriteOwners) && !BeingDestroyed(c) && c->Layer == object->Layer && s)
          candidates.Put(s, c);
      });
    });
    if (!candidates.count) return;
    *candidates.at = CollidingSprite{nullptr, 0};
    flags = kCollideGivenList;
  } else {
    // The library writes every hit it finds: count them first so that they
    // are written only when they all fit.
    const int found = GetCollidingSprites(run->Display, sprite, nullptr, image, wx, wy, angle, scaleX, scaleY, 0);
    if (found <= 0 || static_cast<size_t>(found) > static_cast<size_t>(out.limit - start)) return;
  }
  const int n = GetCollidingSprites(run->Display, sprite, start, image, wx, wy, angle, scaleX, scaleY, flags);
  if (n > 0) {
    out.at = start + n;
    out.count += static_cast<uint32_t>(n);
  }
}

// Raises a contact condition for the object with the event value given for
// the time of the raise.
void RaiseWithValue(ObjectRecord* object, uint32_t code, int32_t value) {
  RunFrame* run = object->Frame;
  const int32_t saved = run->EventValue;
  run->EventValue = value;
  RaiseObjectEvent(object, code);
  run->EventValue = saved;
}

uint32_t TypeCode(const ObjectRecord* o, uint32_t code) { return code | static_cast<uint16_t>(o->ObjectType); }

void CheckBorders(ObjectRecord* object, RunFrame* run, MovementPart* move) {
  const MotionArea* motion = object->Motion();
  const Box previous = motion ? Box{motion->PreviousRect[0], motion->PreviousRect[1], motion->PreviousRect[2],
                                    motion->PreviousRect[3]}
                              : BoxAt(object, object->X, object->Y);
  const uint32_t came = Outside(run, previous);
  if (came && !Outside(run, BoxAt(object, object->X, object->Y))) {
    if (move) move->BorderEvents = 1;
    RaiseWithValue(object, TypeCode(object, kCodeEntersPlayfield), static_cast<int32_t>(came));
  }
  const uint32_t outside = Outside(run, BoxAt(object, object->X, object->Y));
  if (move && (outside & static_cast<uint32_t>(move->WrapSides))) {
    if (outside & 1)
      WrapObjectX(object, object->X + run->VirtualWidth);
    else if (outside & 2)
      WrapObjectX(object, object->X - run->VirtualWidth);
    if (outside & 4)
      WrapObjectY(object, object->Y + run->VirtualHeight);
    else if (outside & 8)
      WrapObjectY(object, object->Y - run->VirtualHeight);
  }
  const uint32_t sides = Partial(run, BoxAt(object, object->X, object->Y)) & ~Partial(run, previous);
  if (sides) {
    if (move) move->BorderEvents |= 2;
    RaiseWithValue(object, TypeCode(object, kCodeLeavesPlayfield), static_cast<int32_t>(sides));
  }
}

bool TouchesBackdrop(ObjectRecord* object, RunFrame* run) {
  const Shown s = ShownOf(object);
  if (!HasMotion(object) || object->HeldMotion()->MoveType != kMovePlatform)
    return TestBackdropCollision(object, s.image, object->X, object->Y, s.angle, s.scaleX, s.scaleY, 0, 1) != 0;
  PlatformFoot foot{-run->ScrollX, object->Height - object->HotY - run->ScrollY, (object->Height * 3) >> 3, 0};
  if (CollisionCalls.UpdatePlatformFoot) CollisionCalls.UpdatePlatformFoot(object, &foot);
  if (CollisionCalls.LadderZoneAt &&
      CollisionCalls.LadderZoneAt(object->Layer, object->X + foot.footX, object->Y + foot.footY))
    return false;
  if (TestBackdropCollision(object, s.image, object->X, object->Y, s.angle, s.scaleX, s.scaleY, 0, 0)) return true;
  return !foot.rising &&
         TestBackdropCollision(object, s.image, object->X, object->Y, s.angle, s.scaleX, s.scaleY, foot.stepHeight, 1);
}

void CheckObjects(ObjectRecord* object, RunFrame* run) {
  // Room for one pair per object of the frame, else no test this step.
  const uintptr_t at = (reinterpret_cast<uintptr_t>(run->ValueBufferPos) + 3) & ~uintptr_t{3};
  const uintptr_t limit = reinterpret_cast<uintptr_t>(run->ValueBufferLimit);
  if (!run->ValueBufferPos || at >= limit ||
      (limit - at) / sizeof(CollidingSprite) <= static_cast<uintptr_t>(run->ObjectCount))
    return;
  auto* pairs = reinterpret_cast<CollidingSprite*>(at);
  const size_t capacity = (limit - at) / sizeof(CollidingSprite);
  const Shown s = ShownOf(object);
  CollidingSprite* end = pairs;
  const RunObjectInfo* info = object->ObjectInfo;
  const uint32_t n = TestSpriteCollision(object, s.image, object->X, object->Y, s.angle, s.scaleX, s.scaleY, pairs,
                                         capacity, info ? info->PartnerRegistrations : nullptr, &end);
  if (!n) return;
  // The pairs stay reserved for the rest of the pass; events raised below
  // collect theirs after them.
  run->ValueBufferPos = reinterpret_cast<uint8_t*>(end);
  for (const CollidingSprite* p = pairs; p->sprite; ++p) {
    auto* other = reinterpret_cast<ObjectRecord*>(p->userValue);
    if (!other || BeingDestroyed(other)) continue;
    ObjectRecord* subject = other->ObjectType < object->ObjectType ? other : object;
    ObjectRecord* partner = subject == object ? other : object;
    run->EventExtra2 = partner->Number;
    RaiseWithValue(subject, TypeCode(subject, kCodeHitsObject), static_cast<int16_t>(partner->DefHandle));
  }
}

// The objects' hook of the movement engine's obstacle test: all objects, at
// most `capacity` pairs.
uint32_t SpriteCollisionHook(ObjectRecord* object, uint32_t image, int32_t x, int32_t y, float angle, float scaleX,
                             float scaleY, CollidingSprite* pairs, uint32_t capacity) {
  CollidingSprite* end = nullptr;
  return TestSpriteCollision(object, image, x, y, angle, scaleX, scaleY, pairs, capacity, nullptr, &end);
}

// The definitions an object's movement stops at: its definition's partner
// list of the prepared program.
const int16_t* ObstacleListOf(const ObjectRecord* object) {
  const RunFrame* run = object->Frame;
  const RunObjectInfo* info = object->ObjectInfo;
  if (!run || !info || info->PartnerListIndex == 0xFFFF || !run->Events.Prepared.PartnerLists ||
      info->PartnerListIndex >= run->Events.Prepared.PartnerListUnits)
    return nullptr;
  return reinterpret_cast<const int16_t*>(run->Events.Prepared.PartnerLists + info->PartnerListIndex);
}

int BackgroundPointHook(int32_t x, int32_t y, int32_t layer, int32_t plane) {
  return TestBackgroundPoint(x, y, layer, plane) ? 1 : 0;
}
int BackgroundRectHook(int32_t x, int32_t y, int32_t width, int32_t height, int32_t layer, int32_t plane) {
  return TestBackgroundRect(x, y, width, height, layer, plane) ? 1 : 0;
}

// Moves the object on one axis to `to` through its movement: a plug-in
// movement moves it itself, a path moves its nodes along and gives up the
// rest of its step.
void WrapObjectOnAxis(ObjectRecord* object, bool vertical, int32_t to) {
  const int32_t type = HasMotion(object) ? object->HeldMotion()->MoveType : -1;
  if (type == kMoveExtension) {
    if (PluginMovementInstance* p = ObjectPluginMovement(object)) {
      if (vertical)
        p->SetY(object, to);
      else
        p->SetX(object, to);
    }
    return;
  }
  int32_t& at = vertical ? object->Y : object->X;
  if (type == kMovePath && HasMovement(object)) {
    const int32_t by = to - at;
    if (MovementShiftTable[kMovePath]) MovementShiftTable[kMovePath](object, vertical ? 0 : by, vertical ? by : 0);
    object->HeldMovement()->MoveInterrupted = -1;
    object->HeldMotion()->Moved = 1;
  }
  at = to;
}

}  // namespace

uint32_t PartialOutcode(const RunFrame* run, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return Partial(run, Box{left, top, right, bottom});
}

uint32_t OutsideOutcode(const RunFrame* run, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return Outside(run, Box{left, top, right, bottom});
}

uint32_t TestBackdropCollision(ObjectRecord* object, uint32_t image, int32_t x, int32_t y, float angle, float scaleX,
                               float scaleY, int32_t foot, int32_t plane) {
  const RunFrame* run = object ? object->Frame : nullptr;
  if (!run) return 0;
  const int32_t wx = x - run->ScrollX, wy = y - run->ScrollY;
  bool hit;
  const SpritePart* part = object->Sprite();
  const bool transformed = angle != 0.0f || scaleX != 1.0f || scaleY != 1.0f;
  if ((object->RunFlags & kSpriteDrawn) && (transformed || !part || !(part->SpriteFlags & SPR_BOX_COLLISION))) {
    SpriteRec* sprite = SpriteOf(object);
    if (!sprite) return 0;
    hit = TestBackgroundMask(sprite, image, wx, wy, angle, scaleX, scaleY, foot, plane);
  } else {
    int64_t top = int64_t{wy} - object->HotY, height = object->Height;
    if (foot > 0) {
      top += height - foot;
      height = foot;
    }
    // Through the objects' hook, which holds the layers' rectangle test.
    hit = ObjectCalls.TestBackgroundRect &&
          ObjectCalls.TestBackgroundRect(Clamp32(int64_t{wx} - object->HotX), Clamp32(top), object->Width,
                                         Clamp32(height), object->Layer, plane);
  }
  return hit ? TypeCode(object, kCodeHitsBackdrop) : 0;
}

uint32_t TestSpriteCollision(ObjectRecord* object, uint32_t image, int32_t x, int32_t y, float angle, float scaleX,
                             float scaleY, CollidingSprite* pairs, size_t capacity, const void* partners,
                             CollidingSprite** end) {
  if (end) *end = pairs;
  RunFrame* run = object ? object->Frame : nullptr;
  if (!run || !pairs || capacity == 0) return 0;
  // The last pair is kept for the closing one.
  PairWriter out{pairs, pairs + (capacity - 1)};
  const bool drawn = (object->RunFlags & kSpriteDrawn) != 0;
  if (drawn) {
    if (SpriteRec* sprite = SpriteOf(object))
      SpriteSearch(run, object, sprite, image, x - run->ScrollX, y - run->ScrollY, angle, scaleX, scaleY, partners,
                   out);
    if (object->ListFlags & kInterestSpritelessPartner)
      BoxTest(run, object, x, y, partners, out,
              [](const ObjectRecord* c) { return !(c->RunFlags & (kSpriteDrawn | kInTestMark)); });
  } else if (!(object->RunFlags & kInTestMark)) {
    BoxTest(run, object, x, y, partners, out, [](const ObjectRecord* c) {
      return !(c->RunFlags & kInTestMark) && (c->ListFlags & kInterestOverlap);
    });
  }
  *out.at = CollidingSprite{nullptr, 0};
  if (end) *end = out.at + 1;
  return out.count;
}

void FreeCollisionLists(RunFrame* run) {
  auto* lists = run ? static_cast<CollisionLists*>(run->Events.CollisionLists) : nullptr;
  if (!lists) return;
  for (uint32_t i = 0; i < lists->count; ++i) FreeBlock(lists->lists[i].objects);
  FreeBlock(lists->lists);
  FreeBlock(lists);
  run->Events.CollisionLists = nullptr;
}

void CheckPlayfieldBorders(ObjectRecord* object) {
  RunFrame* run = object ? object->Frame : nullptr;
  if (!run) return;
  MovementPart* move = HasMovement(object) ? object->HeldMovement() : nullptr;
  if (move) {
    move->BorderEvents = 0;
    move->MoveInterrupted = 0;
  }
  const uint16_t interest = object->ListFlags;
  if (interest & kInterestBorders) CheckBorders(object, run, move);
  if ((interest & kInterestBackdropCollision) && TouchesBackdrop(object, run))
    RaiseObjectEvent(object, TypeCode(object, kCodeHitsBackdrop));
  if (interest & kInterestObjectCollision) CheckObjects(object, run);
}

void TestObjectCollisions(ObjectRecord* object) {
  RunFrame* run = object ? object->Frame : nullptr;
  if (!run) return;
  ++run->MoveCounter;
  if (HasMovement(object)) object->HeldMovement()->MoveStamp = static_cast<int16_t>(run->MoveCounter);
  CheckPlayfieldBorders(object);
}

void WrapObjectX(ObjectRecord* object, int32_t newX) { WrapObjectOnAxis(object, false, newX); }
void WrapObjectY(ObjectRecord* object, int32_t newY) { WrapObjectOnAxis(object, true, newY); }

void InstallObjectCollisions() {
  ObjectCalls.CheckPlayfieldBorders = CheckPlayfieldBorders;
  ObjectCalls.TestBackdropCollision = TestBackdropCollision;
  ObjectCalls.TestSpriteCollision = SpriteCollisionHook;
  ObjectCalls.ObstacleList = ObstacleListOf;
  ObjectCalls.TestBackgroundPoint = BackgroundPointHook;
  ObjectCalls.TestBackgroundRect = BackgroundRectHook;
  ObjectCalls.TestObjectCollisions = TestObjectCollisions;
  // The platform movement's foot and step from its current box.
  CollisionCalls.UpdatePlatformFoot = [](ObjectRecord* object, PlatformFoot* foot) {
    ComputeObjectImageBox(object);
    const auto* platform = reinterpret_cast<const PlatformMovement*>(object->HeldMovement()->Own);
    foot->footX = platform->FootX;
    foot->footY = platform->FootY;
    foot->stepHeight = platform->StepHeight;
    foot->rising = platform->PlatformState == kPlatformJumping && platform->VSpeed88 < 0;
  };
}

}  // namespace velm
