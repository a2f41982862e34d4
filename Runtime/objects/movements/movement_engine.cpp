/*
 * Moves objects and works out where they may stand. StartObjectMovement reads the stored movement,
 * settles type and direction and installs the object's pass routine; RunMovementRow later sends
 * start, stop, speed and bounce requests to the handler of the object's type. StepInDirection
 * splits a move into steps of at most 8 pixels and runs the border check after each. Handlers
 * called meanwhile can set MoveInterrupted, which ends the move. BackOutOfObstacle uses the
 * obstacle tests, the previous position and the condition in the frame's EventCode to get a
 * colliding object free again.
 */
#include "objects/movements/movement_engine.h"

#include <cstring>

#include "data/reader/byte_source.h"
#include "data/reader/object_def_data.h"
#include "ground/records/current_app.h"
#include "ground/records/resting_objects.h"
#include "objects/movements/ball_movement.h"
#include "objects/movements/path_movement.h"
#include "objects/movements/platform_movement.h"
#include "objects/movements/player_movements.h"
#include "objects/movements/shot_movement.h"
#include "objects/records/object_hooks.h"
#include "shell/frame_services/frame_input.h"

namespace velm {

// Cosines times 256 of the 32 directions, counted counter-clockwise from 0, right. y grows
// downwards, so the sine of 8, up, is -256.
const int32_t DirCos[32] = {256,  251,  236,  212,  181,  142,  97,   49,   0,    -49, -97,
                            -142, -181, -212, -236, -251, -256, -251, -236, -212, -181, -142,
                            -97,  -49,  0,    49,   97,   142,  181,  212,  236,  251};
const int32_t DirSin[32] = {0,    -49, -97,  -142, -181, -212, -236, -251, -256, -251, -236,
                            -212, -181, -142, -97, -49,  0,    49,   97,   142,  181,  212,
                            236,  251,  256,  251, 236,  212,  181,  142,  97,   49};

// Indexed by side bits: 1 left, 2 right, 4 top, 8 bottom. Being out on two opposite sides at once,
// as an object larger than the playfield can be, clears the whole code: 3 and also 7 give 0.
const uint32_t BorderOutcodeTable[16] = {0, 1, 2, 0, 4, 5, 6, 0, 8, 9, 10, 0, 0, 0, 0, 0};

// One row per eighth of a turn. A row first tries offsets across the direction, by 2, 4 and 8 to
// both sides, then by 4 and 8 straight back; for row 0, right, that is up and down, then left. The
// pair 0, 0 ends the row.
const EscapeOffset EscapeOffsets[8][9] = {
    {{0, -2}, {0, 2}, {0, -4}, {0, 4}, {0, -8}, {0, 8}, {-4, 0}, {-8, 0}, {0, 0}},
    {{-2, -2}, {2, 2}, {-4, -4}, {4, 4}, {-8, -8}, {8, 8}, {-4, 4}, {-8, 8}, {0, 0}},
    {{-2, 0}, {2, 0}, {-4, 0}, {4, 0}, {-8, 0}, {8, 0}, {0, 4}, {0, 8}, {0, 0}},
    {{-2, 2}, {2, -2}, {-4, 4}, {4, -4}, {-8, 8}, {8, -8}, {4, 4}, {8, 8}, {0, 0}},
    {{0, 2}, {0, -2}, {0, 4}, {0, -4}, {0, 8}, {0, -8}, {4, 0}, {8, 0}, {0, 0}},
    {{2, 2}, {-2, -2}, {4, 4}, {-4, -4}, {8, 8}, {-8, -8}, {4, -4}, {8, -8}, {0, 0}},
    {{2, 0}, {-2, 0}, {4, 0}, {-4, 0}, {8, 0}, {-8, 0}, {0, -4}, {0, -8}, {0, 0}},
    {{2, -2}, {-2, 2}, {4, -4}, {-4, 4}, {8, -8}, {-8, 8}, {-4, -4}, {-8, -8}, {0, 0}},
};

namespace {

// Condition numbers of the contact conditions that stop movements.
constexpr int kLeavesPlayfield = 11, kHitsBackdrop = 12, kHitsObject = 13;

void Nothing(ObjectRecord*) {}
void NothingWith(ObjectRecord*, int32_t) {}

int64_t GetX(const ObjectRecord* o) { return FixedX(o); }
int64_t GetY(const ObjectRecord* o) { return FixedY(o); }
void SetXY(ObjectRecord* o, int64_t x, int64_t y) { SetFixedPosition(o, x, y); }

void CheckBorders(ObjectRecord* object) {
  if (ObjectCalls.CheckPlayfieldBorders) ObjectCalls.CheckPlayfieldBorders(object);
}

// The plug-in column of the handler table: the instance's operation of the
// row's slot, nothing without an instance.
void PluginStart(ObjectRecord* o) {
  if (PluginMovementInstance* p = ObjectPluginMovement(o)) p->Start(o);
}
void PluginSetMaxSpeed(ObjectRecord* o, int32_t v) {
  if (PluginMovementInstance* p = ObjectPluginMovement(o)) p->SetMaxSpeed(o, v);
}
void PluginSetSpeed(ObjectRecord* o, int32_t v) {
  if (PluginMovementInstance* p = ObjectPluginMovement(o)) p->SetSpeed(o, v);
}
void PluginStop(ObjectRecord* o) {
  if (PluginMovementInstance* p = ObjectPluginMovement(o)) p->Stop(o, DuringOwnMove(o));
}
void PluginReverse(ObjectRecord* o) {
  if (PluginMovementInstance* p = ObjectPluginMovement(o)) p->Reverse(o);
}
void PluginBounce(ObjectRecord* o) {
  if (PluginMovementInstance* p = ObjectPluginMovement(o)) p->Bounce(o, DuringOwnMove(o));
}
void PluginSetDirection(ObjectRecord* o, int32_t v) {
  if (PluginMovementInstance* p = ObjectPluginMovement(o)) p->SetDirection(o, v);
}
void PluginFree(ObjectRecord* o) {
  if (PluginMovementInstance* p = ObjectPluginMovement(o)) p->Release();
  // Cleared so that ObjectPluginMovement finds no instance after the release and a second free
  // releases nothing.
  o->HeldMotion()->PluginMovement = nullptr;
}

// The condition being evaluated: n of a condition code ((-(n + 1)) << 16 | type).
int CurrentConditionNumber(const ObjectRecord* object) {
  const RunFrame* run = object->Frame;
  // The high word holds -(n + 1): 0xFFF4 is -12 and gives 11, the playfield condition. Without a
  // frame, -1 matches none of the conditions.
  return run ? -static_cast<int16_t>(run->EventCode >> 16) - 1 : -1;
}

// Moves the object back inside the playfield on each side it is out of.
void MoveBackInside(ObjectRecord* object) {
  const RunFrame* run = object->Frame;
  const uint32_t sides = ObjectOutcode(object, object->X, object->Y);
  if (sides & 1) object->X = object->HotX;
  if (sides & 2) object->X = run->VirtualWidth - object->Width + object->HotX;
  if (sides & 4) object->Y = object->HotY;
  if (sides & 8) object->Y = run->VirtualHeight - object->Height + object->HotY;
}

// The bisection from A, taken as blocked, to B, taken as free, with a test
// that answers 1 for a free point; 1 when a free point was found.
template <typename Free>
int Bisect(int32_t ax, int32_t ay, int32_t bx, int32_t by, Free free, int32_t* x, int32_t* y) {
  // The sum is taken in 64 bits so that it cannot overflow; the half is cut towards zero, so the
  // last midpoint may fall on either end.
  auto middle = [](int32_t a, int32_t b) { return static_cast<int32_t>((static_cast<int64_t>(a) + b) / 2); };
  int32_t mx = middle(ax, bx), my = middle(ay, by);
  bool lastFree = false;
  // A is known blocked once a tested midpoint replaced it: no second test.
  bool aTested = false;
  // The distance halves at each step: 64 steps cover any two 32-bit points.
  for (int step = 0; step < 70; ++step) {
    // A free midpoint pulls B towards the obstacle, a blocked one pushes A away from it. From 0 to
    // 10 with 5 and above free, the tests are 5, 2, 3, 4; then the midpoint of 4 and 5 is 4 again
    // and the loop ends.
    lastFree = free(mx, my) != 0;
    if (lastFree) {
      bx = mx;
      by = my;
    } else {
      ax = mx;
      ay = my;
      aTested = true;
    }
    const int32_t nx = middle(ax, bx), ny = middle(ay, by);
    if (nx == mx && ny == my) break;
    mx = nx;
    my = ny;
  }
  *x = mx;
  *y = my;
  if (lastFree) {
    // If no midpoint was blocked, A itself was never tested; when it proves free, the object need
    // not move at all.
    if ((mx != ax || my != ay) && !aTested && free(ax, ay)) {
      *x = ax;
      *y = ay;
    }
    return 1;
  }
  if (ax == bx && ay == by) return 0;
  // The last midpoint was blocked, so B is the nearest candidate: 5 in the example above. It may
  // still be the caller's own B, which was only assumed free.
  if (free(bx, by)) {
    *x = bx;
    *y = by;
    return 1;
  }
  return 0;
}

// Tries the escape offsets of the object's direction from its position: the
// first free one moves it; false when none is.
bool Escape(ObjectRecord* object, int ignoreOwnKind) {
  const MotionArea* motion = object->HeldMotion();
  for (const EscapeOffset* o = EscapeOffsets[(motion->Direction >> 2) & 7]; o->dx || o->dy; ++o) {
    if (IsPositionFree(object, object->X + o->dx, object->Y + o->dy, ignoreOwnKind)) {
      object->X += o->dx;
      object->Y += o->dy;
      return true;
    }
  }
  return false;
}

// Image and angle go back too, since TestPositionObstacle tests with them: the old position alone
// could still collide in the new shape.
void RestorePrevious(ObjectRecord* object) {
  MotionArea* motion = object->HeldMotion();
  object->X = motion->PreviousX;
  object->Y = motion->PreviousY;
  motion->Image = motion->PreviousImage;
  motion->Angle = motion->PreviousAngle;
}

}  // namespace

// The position as a 32.32 fixed-point value: X is the whole part, rounded down, and XFraction the
// rest. X = -1 with fraction 0x80000000 is -0.5. The unsigned casts let a negative X be shifted.
int64_t FixedX(const ObjectRecord* o) {
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(o->X)) << 32 | o->XFraction);
}
int64_t FixedY(const ObjectRecord* o) {
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(o->Y)) << 32 | o->YFraction);
}
void SetFixedPosition(ObjectRecord* o, int64_t x, int64_t y) {
  o->X = static_cast<int32_t>(static_cast<uint64_t>(x) >> 32);
  o->XFraction = static_cast<uint32_t>(x);
  o->Y = static_cast<int32_t>(static_cast<uint64_t>(y) >> 32);
  o->YFraction = static_cast<uint32_t>(y);
}

void StepPosition(const ObjectRecord* object, int32_t d, int32_t* x, int32_t* y) {
  // 256 * 2048 * 65536 is 8 * 2^32, so the point lies 8 pixels away along the direction, the
  // longest step that StepInDirection takes.
  const int64_t step = int64_t{2048} * 65536;
  *x = static_cast<int32_t>(static_cast<uint64_t>(FixedX(object) + DirCos[d & 31] * step) >> 32);
  *y = static_cast<int32_t>(static_cast<uint64_t>(FixedY(object) + DirSin[d & 31] * step) >> 32);
}

int IsStepFree(ObjectRecord* object, int32_t d) {
  int32_t x = 0, y = 0;
  StepPosition(object, d, &x, &y);
  return IsPositionFree(object, x, y, 0);
}

// Common opening for a start routine. It clears the Own bytes, so a routine fills its own fields
// afterwards, and it only reports the stopped start: the routine applies its stop itself once the
// speed is set, as StartBallMovement does.
bool BeginMovement(ObjectRecord* object, const uint8_t* data, uint32_t size, ObjectRoutine pass) {
  MotionArea* motion = object->HeldMotion();
  MovementPart* move = object->HeldMovement();
  motion->MoveRoutine = pass;
  const MovementHeader header = ReadMovementHeader(data, size);
  motion->Player = header.Player;
  object->XFraction = object->YFraction = 0;
  motion->Moved = 1;
  move->StoppedSpeed = 0;
  std::memset(move->Own, 0, sizeof move->Own);
  return header.StoppedAtStart;
}

int DuringOwnMove(const ObjectRecord* object) {
  const RunFrame* run = object->Frame;
  // Each move raises the counter and stamps its object's movement part, so equal values mean that
  // this object's move was the last one begun. The stamp holds the low 16 bits, hence the cast.
  return run && object->HeldMovement()->MoveStamp == static_cast<int16_t>(run->MoveCounter) ? 1 : 0;
}

int32_t PerPass(const ObjectRecord* object, int32_t amount) {
  const RunFrame* run = object->Frame;
  return TimerBasedMoves(run) ? static_cast<int32_t>(amount * run->TimeFactor) : amount;
}

// Turns |dx| * 256 / |dyInRatio| into a direction of the lower right quarter, then mirrors it by
// the signs of dy and dx. For -10, -10 the ratio 256 passes 210 and gives 28; up makes it 4, left
// makes it 12. dy supplies the vertical sign and dyInRatio the length. Zero for both dx and dy
// gives 24.
int32_t DirectionFromRatio(int32_t dx, int32_t dy, int32_t dyInRatio) {
  if (dx == 0) return dy < 0 ? 8 : 24;
  if (dyInRatio == 0) return dx < 0 ? 16 : 0;
  static const int32_t kRatios[][2] = {{2599, 0}, {844, 31}, {479, 30}, {312, 29}, {210, 28},
                                       {137, 27}, {78, 26},  {25, 25},  {0, 24}};
  const int64_t adx = dx < 0 ? -static_cast<int64_t>(dx) : dx;
  const int64_t ady = dyInRatio < 0 ? -static_cast<int64_t>(dyInRatio) : dyInRatio;
  const int64_t r = (adx << 8) / ady;
  int32_t d = 24;
  for (const auto& pair : kRatios)
    if (r >= pair[0]) {
      d = pair[1];
      break;
    }
  if (dy < 0) d = -d & 31;
  if (dx < 0) d = (16 - d) & 31;
  return d;
}

int32_t DirectionFromDelta(int32_t dx, int32_t dy) { return DirectionFromRatio(dx, dy, dy); }

MovementAnimationCalls MovementAnimations;

MovementHandlerTable MovementHandlers = [] {
  MovementHandlerTable t;
  // Each row of each type gets a default that does nothing; types then replace the rows they
  // support, so RunMovementRow needs no null test and setting the speed of a mouse movement has no
  // effect.
  for (int i = 0; i < kMovementTypes; ++i) {
    t.Start[i] = t.Stop[i] = t.Reverse[i] = t.Bounce[i] = Nothing;
    t.SetMaxSpeed[i] = t.SetSpeed[i] = t.SetDirection[i] = NothingWith;
  }
  t.Start[kMoveMouse] = MouseResume;
  t.Stop[kMoveMouse] = MouseStop;
  t.Start[kMoveRaceCar] = RaceCarResume;
  t.SetMaxSpeed[kMoveRaceCar] = RaceCarSetMaxSpeed;
  t.SetSpeed[kMoveRaceCar] = RaceCarSetSpeed;
  t.Stop[kMoveRaceCar] = RaceCarStop;
  t.Bounce[kMoveRaceCar] = RaceCarBounce;
  t.SetDirection[kMoveRaceCar] = RaceCarSetDirection;
  t.Start[kMoveEightDirections] = EightDirResume;
  t.SetMaxSpeed[kMoveEightDirections] = EightDirSetMaxSpeed;
  t.SetSpeed[kMoveEightDirections] = EightDirSetSpeed;
  t.Stop[kMoveEightDirections] = EightDirStop;
  t.Bounce[kMoveEightDirections] = EightDirBounce;
  t.Start[kMoveBall] = BallStart;
  t.Stop[kMoveBall] = BallStop;
  t.SetMaxSpeed[kMoveBall] = BallSetMaxSpeed;
  t.SetSpeed[kMoveBall] = BallSetSpeed;
  t.Bounce[kMoveBall] = BallBounce;
  t.Start[kMovePath] = PathResume;
  t.SetMaxSpeed[kMovePath] = PathSetSpeed;
  t.SetSpeed[kMovePath] = PathSetSpeed;
  t.Stop[kMovePath] = PathStop;
  t.Reverse[kMovePath] = PathReverse;
  t.SetMaxSpeed[kMovePlatform] = PlatformSetMaxSpeed;
  t.SetSpeed[kMovePlatform] = PlatformSetSpeed;
  t.Stop[kMovePlatform] = PlatformStop;
  t.Bounce[kMovePlatform] = PlatformStop;
  t.SetDirection[kMovePlatform] = PlatformSetDirection;
  t.Start[kMoveExtension] = PluginStart;
  t.SetMaxSpeed[kMoveExtension] = PluginSetMaxSpeed;
  t.SetSpeed[kMoveExtension] = PluginSetSpeed;
  t.Stop[kMoveExtension] = PluginStop;
  t.Reverse[kMoveExtension] = PluginReverse;
  t.Bounce[kMoveExtension] = PluginBounce;
  t.SetDirection[kMoveExtension] = PluginSetDirection;
  return t;
}();

MovementStart MovementStartTable[kMoveExtension] = {
    [](ObjectRecord* object, const uint8_t*, uint32_t) { StartNoMovement(object); }, StartMouseMovement,
    StartRaceCarMovement, StartEightDirMovement, StartBallMovement, StartPathMovement, nullptr, nullptr, nullptr,
    StartPlatformMovement, nullptr, nullptr, nullptr, StartShotMovement};

MovementFree MovementFreeTable[kMovementTypes] = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  PathFree, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, ReleaseShotBody, PluginFree};

MovementShift MovementShiftTable[kMovementTypes] = {nullptr, nullptr, nullptr, nullptr, nullptr, PathShift};

void RunMovementRow(ObjectRecord* object, int row, int32_t value) {
  if (!(object->ObjectFlags & kObjMovements)) return;
  const int32_t type = object->HeldMotion()->MoveType;
  // MoveType is -1 while a movement is being set up, so a request arriving then is dropped.
  if (type < 0 || type >= kMovementTypes) return;
  switch (row) {
    case kRowStart: MovementHandlers.Start[type](object); break;
    case kRowSetMaxSpeed: MovementHandlers.SetMaxSpeed[type](object, value); break;
    case kRowSetSpeed: MovementHandlers.SetSpeed[type](object, value); break;
    case kRowStop: MovementHandlers.Stop[type](object); break;
    case kRowReverse: MovementHandlers.Reverse[type](object); break;
    case kRowBounce: MovementHandlers.Bounce[type](object); break;
    case kRowSetDirection: MovementHandlers.SetDirection[type](object, value); break;
  }
}

PluginMovementInstance* ObjectPluginMovement(const ObjectRecord* object) {
  if (!(object->ObjectFlags & kObjMovements)) return nullptr;
  const MotionArea* motion = object->HeldMotion();
  return motion->MoveType == kMoveExtension ? static_cast<PluginMovementInstance*>(motion->PluginMovement) : nullptr;
}

int32_t ChooseRandomDirection(uint32_t mask) {
  uint32_t n = 0;
  // Clearing the lowest set bit each time makes n the number of allowed directions. With mask
  // 0x101, n is 2 and a draw of 1 gives direction 8; an empty mask gives 0.
  for (uint32_t m = mask; m; m &= m - 1) ++n;
  if (!n) return 0;
  uint32_t r = RandomInRange(n);
  for (int32_t d = 0; d < 32; ++d) {
    if (!(mask & (1u << d))) continue;
    if (r-- == 0) return d;
  }
  return 0;
}

int32_t PickRandomDirection(ObjectRecord*, uint32_t mask) { return ChooseRandomDirection(mask); }

void StartNoMovement(ObjectRecord* object) {
  MotionArea* motion = object->HeldMotion();
  motion->MoveRoutine = NoMovementPass;
  motion->Speed = 0;
  // Asks NoMovementPass for one border check, so that an object placed across an edge is noticed
  // though it does not move.
  motion->BorderCheckPending = 1;
  motion->Moved = 1;
}

uint32_t NoMovementPass(ObjectRecord* object) {
  MotionArea* motion = object->HeldMotion();
  if (motion->AnimateRoutine) motion->AnimateRoutine(object);
  if (motion->BorderCheckPending) {
    motion->BorderCheckPending = 0;
    CheckBorders(object);
  }
  return 0;
}

bool MovementAtRest(const ObjectRecord* object) {
  const MotionArea* motion = object->HeldMotion();
  // An object still owing its border check is not at rest; leaving it out of the passes would lose
  // the check.
  return motion->MoveRoutine == NoMovementPass && !motion->BorderCheckPending;
}

uint32_t PluginMovementPass(ObjectRecord* object) {
  if (PluginMovementInstance* instance = ObjectPluginMovement(object))
    if (instance->Move(object)) object->HeldMotion()->Moved = 1;
  return 0;
}

void StartShotObjectMovement(ObjectRecord* object, const ObjectRecord* shooter) {
  MotionArea* motion = object->HeldMotion();
  MovementPart* move = object->HeldMovement();
  move->WrapSides = object->ObjectInfo ? object->ObjectInfo->WrapSides : 0;
  // Keeps RunMovementRow and FreeObjectMovement off the object until the shot is set up; the real
  // type follows at the end.
  motion->MoveType = -1;
  std::memset(move->Own, 0, sizeof move->Own);
  SetShotShooter(object, shooter);
  StartShotMovement(object, nullptr, 0);
  move->MovementIndex = 0;
  motion->MoveType = kMoveShot;
}

void StartObjectMovement(int32_t index, ObjectRecord* object, const uint8_t* defData, const CreationInfo* info) {
  MotionArea* motion = object->HeldMotion();
  MovementPart* move = object->HeldMovement();
  // The creation value serves as the direction: for a built-in type 0 to 31 is taken as it is, and
  // a larger or negative value becomes a random choice below.
  if (info) motion->Direction = info->Value;
  move->WrapSides = object->ObjectInfo ? object->ObjectInfo->WrapSides : 0;
  motion->MoveType = -1;
  if (index == -1) {
    // The shot movement of an object restored from a position file: no
    // shooter.
    StartShotObjectMovement(object, nullptr);
    return;
  }
  uint32_t size = 0, count = 0;
  const RunFrame* run = object->Frame;
  const ObjectDef* def = run && run->App ? FindObjectDef(run->App, object->DefHandle) : nullptr;
  // The data is used only if defData is that of the definition found by the object's handle,
  // because the size and the bounds come from that definition. Otherwise data stays null and the
  // object ends up without movement.
  const uint8_t* data = def && def->Data == defData && index >= 0
                            ? DefMovementData(def, static_cast<uint32_t>(index), &size, &count)
                            : nullptr;
  if (data && size >= 12) {
    move->MovementIndex = index;
    const MovementHeader header = ReadMovementHeader(data, size);
    const int32_t type = header.Type;
    motion->MoveType = type;
    MovementPlugin* plugin =
        type == kMoveExtension ? static_cast<MovementPlugin*>(MovementPluginSlot(data, size)) : nullptr;
    PluginMovementInstance* instance = plugin ? plugin->CreateInstance() : nullptr;
    if (instance) {
      motion->PluginMovement = instance;
      motion->Direction = 0;
      motion->MoveRoutine = PluginMovementPass;
      instance->Attach(plugin, object);
    } else {
      // Settled before the start routine runs. The unsigned compare also catches negatives: -1
      // draws from the header's mask.
      if (static_cast<uint32_t>(motion->Direction) >= 32) motion->Direction = ChooseRandomDirection(header.Directions);
      MovementStart start = type >= 0 && type < kMoveExtension ? MovementStartTable[type] : nullptr;
      if (start)
        start(object, data, size);
      else
        StartNoMovement(object);
    }
  }
  // Still -1 means that there was no usable data; the direction may hold an arbitrary creation
  // value, hence the reset.
  if (motion->MoveType == -1) {
    StartNoMovement(object);
    motion->Direction = 0;
  }
}

void FreeObjectMovement(ObjectRecord* object) {
  if (!(object->ObjectFlags & kObjMovements)) return;
  const int32_t type = object->HeldMotion()->MoveType;
  if (type >= 0 && type < kMovementTypes && MovementFreeTable[type]) MovementFreeTable[type](object);
}

namespace {

// The steps of a move. An object moved by speed without a movement part (a
// plug-in's) has no stamp to keep and no step that a stop can interrupt.
template <bool HasMovementPart>
int32_t StepInDirection(ObjectRecord* object, MotionArea* motion, MovementPart* move, int32_t speed,
                        int32_t direction) {
  RunFrame* run = object->Frame;
  auto interrupted = [&]() -> int32_t {
    if constexpr (HasMovementPart)
      return move->MoveInterrupted;
    else
      return 0;
  };
  // Raised before the stamp is taken, so that DuringOwnMove is true for this object while the
  // border check runs.
  ++run->MoveCounter;
  if constexpr (HasMovementPart) {
    move->MoveStamp = static_cast<int16_t>(run->MoveCounter);
    move->MoveInterrupted = 0;
  }
  if (speed == 0) {
    CheckBorders(object);
    return 0;
  }
  const int32_t d32 = direction & 31;
  const int64_t cx = static_cast<int64_t>(DirCos[d32]) * 65536, cy = static_cast<int64_t>(DirSin[d32]) * 65536;
  // One unit of d is 1/256 pixel, so speed counts eighths of a pixel: speed 100 makes 3200, moved
  // as 2048 (8 pixels) and 1152 (4.5 pixels).
  int64_t d = static_cast<int64_t>(speed) * 32;
  if (TimerBasedMoves(run))
    d = static_cast<int64_t>(static_cast<double>(speed) * run->TimeFactor * 32.0);
  // Each step is followed by a check, so a fast object is not judged only at the end of its path.
  while (d > 2048) {
    SetXY(object, GetX(object) + cx * 2048, GetY(object) + cy * 2048);
    CheckBorders(object);
    // A handler that ran during the check may have moved or turned the object; the rest of the
    // distance is dropped, and MovePassActive is not cleared here.
    if (const int32_t code = interrupted()) {
      motion->Moved = 1;
      return code;
    }
    d -= 2048;
  }
  SetXY(object, GetX(object) + cx * d, GetY(object) + cy * d);
  CheckBorders(object);
  motion->Moved = 1;
  const int32_t code = interrupted();
  if (!code) run->MovePassActive = 0;
  return code;
}

}  // namespace

int32_t MoveObjectInDirection(ObjectRecord* object, int32_t speed, int32_t direction) {
  return StepInDirection<true>(object, object->HeldMotion(), object->HeldMovement(), speed, direction);
}

int32_t MoveObjectBySpeed(ObjectRecord* object) {
  // Without a motion area an object has no speed and no direction.
  MotionArea* motion = object->Motion();
  if (!motion) return 0;
  WakeObject(object);
  MovementPart* move = object->Movement();
  const int32_t code = move ? StepInDirection<true>(object, motion, move, motion->Speed, motion->Direction)
                            : StepInDirection<false>(object, motion, nullptr, motion->Speed, motion->Direction);
  return code ? 1 : 0;
}

void SetObjectPosition(ObjectRecord* object, int32_t x, int32_t y) {
  MotionArea* motion = object->HeldMotion();
  const int32_t type = motion->MoveType;
  PluginMovementInstance* instance = ObjectPluginMovement(object);
  if (instance) {
    instance->SetPosition(object, x, y);
  } else {
    // The shift routine gets the distance and has to run before X and Y are overwritten, or the
    // difference would be 0.
    if (type >= 0 && type < kMovementTypes && MovementShiftTable[type])
      MovementShiftTable[type](object, x - object->X, y - object->Y);
    object->X = x;
    object->Y = y;
  }
  motion->BorderCheckPending = 1;
  // Ends a move in progress, which would otherwise carry on from the new place.
  object->HeldMovement()->MoveInterrupted = -1;
  motion->Moved = 1;
}

uint32_t ObjectOutcode(const ObjectRecord* object, int32_t x, int32_t y) {
  const RunFrame* run = object->Frame;
  // 64 bits keep the edges exact for coordinates near the 32-bit limits. Touching an edge counts
  // as inside: with a playfield 640 wide and an object 32 wide, left 608 is in and 609 is out.
  const int64_t left = static_cast<int64_t>(x) - object->HotX, top = static_cast<int64_t>(y) - object->HotY;
  uint32_t code = 0;
  if (left < 0) code |= 1;
  if (left + object->Width > run->VirtualWidth) code |= 2;
  if (top < 0) code |= 4;
  if (top + object->Height > run->VirtualHeight) code |= 8;
  return BorderOutcodeTable[code];
}

// Answers 1 for free and 0 for blocked, testing playfield sides, backdrop and other objects in
// that order. Each test runs only if InterestFlags or the partner list ask for it, so an object
// interested in nothing finds any position free. The object is not moved; its current image, angle
// and scale are used. ignoreOwnKind affects just the last test.
int32_t TestPositionObstacle(ObjectRecord* object, int32_t x, int32_t y, int32_t a, int32_t b,
                             int32_t ignoreOwnKind) {
  const RunObjectInfo* info = object->ObjectInfo;
  RunFrame* run = object->Frame;
  if (!info || !run) return 1;
  const uint32_t word = info->InterestFlags;
  if ((word & 0xF) && (ObjectOutcode(object, x, y) & word)) return 0;
  const MotionArea* motion = object->Motion();
  const uint32_t image = motion ? motion->Image : 0;
  const float angle = motion ? motion->Angle : 0.0f;
  const float scaleX = motion ? motion->ScaleX : 1.0f, scaleY = motion ? motion->ScaleY : 1.0f;
  if ((word & 0x10) && ObjectCalls.TestBackdropCollision &&
      ObjectCalls.TestBackdropCollision(object, image, x, y, angle, scaleX, scaleY, a, b))
    return 0;
  const int16_t* list = info->PartnerListIndex != 0xFFFF && ObjectCalls.ObstacleList ? ObjectCalls.ObstacleList(object)
                                                                                      : nullptr;
  if (!list) return 1;
  // Room for every object of the table: the buffer is sized with the table.
  if (!run->CollisionBuffer || run->CollisionBufferPairs < run->ObjectCount + 1) return 0;
  if (!ObjectCalls.TestSpriteCollision) return 1;
  const uint32_t n = ObjectCalls.TestSpriteCollision(object, image, x, y, angle, scaleX, scaleY, run->CollisionBuffer,
                                                     run->CollisionBufferPairs);
  const int32_t excluded = ignoreOwnKind ? object->DefHandle : -1;
  // The hits end at the count, the buffer size or an entry without a sprite, whichever comes
  // first. A hit blocks only if its definition is in the partner list, which ends at a negative
  // value.
  for (uint32_t i = 0; i < n && i < run->CollisionBufferPairs && run->CollisionBuffer[i].sprite; ++i) {
    const ObjectRecord* other = reinterpret_cast<const ObjectRecord*>(run->CollisionBuffer[i].userValue);
    if (!other || other->DefHandle == excluded) continue;
    for (const int16_t* entry = list; *entry >= 0; ++entry)
      if (*entry == other->DefHandle) return 0;
  }
  return 1;
}

int IsPositionFree(ObjectRecord* object, int32_t x, int32_t y, int ignoreOwnKind) {
  return TestPositionObstacle(object, x, y, 0, 0, ignoreOwnKind);
}

int FindFreePositionBetween(ObjectRecord* object, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t a, int32_t b,
                            int32_t* x, int32_t* y) {
  return Bisect(
      x1, y1, x2, y2, [&](int32_t px, int32_t py) { return TestPositionObstacle(object, px, py, a, b, 0); }, x, y);
}

int32_t ApproachPosition(ObjectRecord* object, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t a, int32_t b,
                         int32_t* x, int32_t* y) {
  const RunFrame* run = object->Frame;
  // The obstacle tests take positions with the scroll subtracted, so it is added back to the
  // result. The output is written even when nothing was found; the return value tells the two
  // cases apart.
  const int32_t sx = run ? run->ScrollX : 0, sy = run ? run->ScrollY : 0;
  int32_t rx = 0, ry = 0;
  const int found = FindFreePositionBetween(object, x1 - sx, y1 - sy, x2 - sx, y2 - sy, a, b, &rx, &ry);
  if (x) *x = rx + sx;
  if (y) *y = ry + sy;
  return found;
}

// Three tries, from gentle to firm: a free point on the way back to the previous position, a small
// escape offset, and the previous state itself. With ignoreOwnKind the last is left out and the
// object stays put. Conditions other than the two contacts and leaving the playfield change
// nothing.
void BackOutOfObstacle(ObjectRecord* object, int ignoreOwnKind) {
  const int condition = CurrentConditionNumber(object);
  if (condition == kLeavesPlayfield) {
    MoveBackInside(object);
    return;
  }
  if (condition != kHitsBackdrop && condition != kHitsObject) return;
  const MotionArea* motion = object->HeldMotion();
  int32_t x = 0, y = 0;
  if (Bisect(
          object->X, object->Y, motion->PreviousX, motion->PreviousY,
          [&](int32_t px, int32_t py) { return IsPositionFree(object, px, py, ignoreOwnKind); }, &x, &y)) {
    object->X = x;
    object->Y = y;
    return;
  }
  if (!Escape(object, ignoreOwnKind) && !ignoreOwnKind) RestorePrevious(object);
}

// With searchFirst 0 the object is not drawn back along its path: it keeps its place if that is
// free, and otherwise takes an escape offset or the previous state.
void StepAwayFromObstacle(ObjectRecord* object, int searchFirst) {
  if (searchFirst) {
    BackOutOfObstacle(object, 0);
    return;
  }
  const int condition = CurrentConditionNumber(object);
  if (condition == kLeavesPlayfield) {
    MoveBackInside(object);
    return;
  }
  if (condition != kHitsBackdrop && condition != kHitsObject) return;
  if (IsPositionFree(object, object->X, object->Y, 0)) return;
  if (!Escape(object, 0)) RestorePrevious(object);
}

uint8_t GetPlayerInputByte(ObjectRecord* object, int32_t player) {
  const RunFrame* run = object ? object->Frame : nullptr;
  return run && player >= 1 && player <= 4 ? run->PlayersInput[player - 1] : 0;
}

int32_t GetPlayerInput(ObjectRecord* object, int32_t player) {
  if (object) ReadPlayerControlsFromNowOn(object->Frame);
  return GetPlayerInputByte(object, player);
}

intptr_t VELM_STDCALL CallMovementPluginService(ObjectRecord* object, intptr_t a, intptr_t b) {
  PluginMovementInstance* instance = object ? ObjectPluginMovement(object) : nullptr;
  return instance ? instance->Service(object, a, b) : 0;
}

intptr_t VELM_STDCALL SetObjectPositionService(ObjectRecord* object, intptr_t x, intptr_t y) {
  if (!object) return 0;
  WakeObject(object);
  // Objects without movements have no held parts for SetObjectPosition to write, so their
  // coordinates are set directly.
  if (object->ObjectFlags & kObjMovements) {
    SetObjectPosition(object, static_cast<int32_t>(x), static_cast<int32_t>(y));
  } else {
    object->X = static_cast<int32_t>(x);
    object->Y = static_cast<int32_t>(y);
  }
  return 0;
}

// Subtracts the scroll from the position for the background test and turns a hit into 0. Without
// an object the current frame supplies the scroll; without a frame or a test routine the rectangle
// counts as free. IsPointFree follows the same rules.
int32_t IsRectangleFree(ObjectRecord* object, int32_t x, int32_t y, int32_t width, int32_t height) {
  const RunFrame* run = object ? object->Frame : CurrentRunFrame();
  if (!run || !ObjectCalls.TestBackgroundRect) return 1;
  return ObjectCalls.TestBackgroundRect(x - run->ScrollX, y - run->ScrollY, width, height, -1, 0) ? 0 : 1;
}

int32_t IsPointFree(ObjectRecord* object, int32_t x, int32_t y) {
  const RunFrame* run = object ? object->Frame : CurrentRunFrame();
  if (!run || !ObjectCalls.TestBackgroundPoint) return 1;
  return ObjectCalls.TestBackgroundPoint(x - run->ScrollX, y - run->ScrollY, -1, 0) ? 0 : 1;
}

}  // namespace velm
