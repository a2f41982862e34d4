/*
 * Moves an object that walks, jumps, falls, crouches and climbs ladders under a player's input.
 * Each PlatformPass turns the input into HSpeed88 and VSpeed88, asks the engine for one move along
 * the resulting direction, then changes PlatformState by the keys and what lies at the feet. A
 * contact met during that move is handled by PlatformStop, which reads the condition from the
 * frame's EventCode and finds the object a free place or puts it back inside the playfield. Both
 * speeds are in 1/256 of a speed unit, negative to the left and upwards.
 */
#include "objects/movements/platform_movement.h"

#include <cstdlib>

#include "ground/records/app_state.h"
#include "objects/movements/movement_engine.h"
#include "objects/records/object_hooks.h"

namespace velm {

namespace {

enum : uint8_t { kUp = 1, kDown = 2, kLeft = 4, kRight = 8, kFire1 = 16, kFire2 = 32 };
// Condition numbers of the contacts that stop a platform object.
constexpr int kLeavesPlayfield = 11, kHitsBackdrop = 12, kHitsObject = 13;
// Animations the platform movement asks for.
constexpr int32_t kAnimCrouching = 10, kAnimStandingUp = 11;

PlatformMovement* Platform(ObjectRecord* object) {
  return reinterpret_cast<PlatformMovement*>(object->HeldMovement()->Own);
}

int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// A ladder zone of the object's layer at its foot point moved by dy.
bool LadderAtFoot(ObjectRecord* object, int32_t dy = 0) {
  const PlatformMovement* p = Platform(object);
  return ObjectCalls.LadderZoneAt &&
         ObjectCalls.LadderZoneAt(object->Layer, object->X + p->FootX, object->Y + p->FootY + dy);
}

// Obstacles and platforms, the object's own kind excluded, tested with the
// step height as foot height.
int FreeAt(ObjectRecord* object, int32_t x, int32_t y) {
  return TestPositionObstacle(object, x, y, Platform(object)->StepHeight, 1, 1);
}

// A free point from the object's (blocked) position towards (x, y).
bool FreeTowards(ObjectRecord* object, int32_t x, int32_t y, int32_t* fx, int32_t* fy) {
  return FindFreePositionBetween(object, object->X, object->Y, x, y, Platform(object)->StepHeight, 1, fx, fy) != 0;
}

// The horizontal scheme, shared by the ladder control: `less` held pushes
// the speed down, `more` up, each turning a speed the other way at once.
int32_t Steer(ObjectRecord* object, int32_t speed, bool less, bool more) {
  const int32_t limit = object->HeldMotion()->MaxSpeed << 8;
  const int32_t acceleration = PerPass(object, object->HeldMovement()->AccelerationStep);
  const int32_t deceleration = PerPass(object, object->HeldMovement()->DecelerationStep);
  // Both halves can run in one call. With `more` held, a speed of -512, deceleration 32 and
  // acceleration 64, the first half gives -480 and turns it to 480, and the second makes it 544.
  // With both keys held `less` wins: 0 goes to -64, 64, 128 and ends at -128.
  if (speed <= 0) {
    if (less) {
      speed -= acceleration;
      if (speed < -limit) speed = -limit;
    } else if (speed < 0) {
      speed += deceleration;
      if (speed > 0) speed = 0;
    }
    if (more) speed = -speed;
  }
  if (speed >= 0) {
    if (more) {
      speed += acceleration;
      if (speed > limit) speed = limit;
    } else if (speed > 0) {
      speed -= deceleration;
      if (speed < 0) speed = 0;
    }
    if (less) speed = -speed;
  }
  return speed;
}

// Puts the object on the ground below it, or lets it fall.
void GroundCheck(ObjectRecord* object) {
  PlatformMovement* p = Platform(object);
  if (LadderAtFoot(object)) return;
  // Something solid within ten pixels below counts as ground. The search then starts StepHeight -
  // 1 pixels lower and works back towards the present position, which lets the object follow
  // ground that drops away a little instead of falling at every dip.
  if (!FreeAt(object, object->X, object->Y + 10)) {
    int32_t x = object->X, y = object->Y;
    FindFreePositionBetween(object, object->X, object->Y + p->StepHeight - 1, object->X, object->Y, p->StepHeight,
                            1, &x, &y);
    object->X = x;
    object->Y = y;
    // Ground gives back the jump that StopAtBorder took away at a side of the playfield.
    p->NoJump = 0;
  } else {
    p->PlatformState = kPlatformFalling;
  }
}

// The object found alone under the feet of one standing on nothing: it
// carries the object along by its own displacement.
void Ride(ObjectRecord* object) {
  PlatformMovement* p = Platform(object);
  RunFrame* run = object->Frame;
  auto forget = [&] { p->RiddenNumber = p->RiddenCreation = 0; };
  if (!ObjectCalls.TestSpriteCollision || !run->CollisionBuffer || run->CollisionBufferPairs < run->ObjectCount + 1)
    return forget();
  MotionArea* motion = object->HeldMotion();
  auto overlaps = [&](int32_t y) {
    return ObjectCalls.TestSpriteCollision(object, motion->Image, object->X, y, motion->Angle, motion->ScaleX,
                                           motion->ScaleY, run->CollisionBuffer, run->CollisionBufferPairs);
  };
  // Standing on the background, nothing lies under it: that test comes first.
  if (overlaps(object->Y + 3) != 1) return forget();
  auto* carrier = reinterpret_cast<ObjectRecord*>(run->CollisionBuffer[0].userValue);
  if (!carrier || overlaps(object->Y) != 0) return forget();
  // The first pass on a carrier only notes its position, since there is no earlier one to measure
  // from; the object moves along from the next pass. Both numbers must match, so a different
  // object with the same Number is not taken for the old carrier.
  if (carrier->Number != p->RiddenNumber || carrier->CreationNumber != p->RiddenCreation) {
    if (carrier->DefHandle == object->DefHandle) return forget();
    p->RiddenNumber = carrier->Number;
    p->RiddenCreation = carrier->CreationNumber;
    p->RiddenX = carrier->X;
    p->RiddenY = carrier->Y;
    return;
  }
  // A carrier that went from X 100 to 103 since the last pass moves its rider 3 pixels right.
  object->X += carrier->X - p->RiddenX;
  object->Y += carrier->Y - p->RiddenY;
  p->RiddenX = carrier->X;
  p->RiddenY = carrier->Y;
  if (ObjectCalls.CheckPlayfieldBorders) ObjectCalls.CheckPlayfieldBorders(object);
  motion->Moved = 1;
}

void StopSpeeds(ObjectRecord* object) {
  object->HeldMotion()->Speed = 0;
  Platform(object)->HSpeed88 = 0;
  Platform(object)->VSpeed88 = 0;
}

// Takes the free point found from the object's (blocked) position towards
// (x, y), its speeds stopped when asked; false when there is none.
bool TakeFreePoint(ObjectRecord* object, int32_t x, int32_t y, bool stop) {
  int32_t fx = 0, fy = 0;
  if (!FreeTowards(object, x, y, &fx, &fy)) return false;
  object->X = fx;
  object->Y = fy;
  if (stop) StopSpeeds(object);
  object->HeldMotion()->Moved = 1;
  return true;
}

// A collision found while the object moved.
void StopAtObstacle(ObjectRecord* object) {
  PlatformMovement* p = Platform(object);
  MotionArea* motion = object->HeldMotion();
  p->NoJump = 0;
  // A case that finds a free point returns; one that breaks goes on to the common end, which takes
  // back the previous image and angle, and the previous position too if the object is still
  // blocked.
  switch (p->PlatformState) {
    case kPlatformFalling:
      if (!TakeFreePoint(object, motion->PreviousX, motion->PreviousY, false)) break;
      p->PlatformState = kPlatformGround;
      // Blocked one pixel lower means the fall ended on ground. Otherwise a side or something
      // above was hit: the horizontal speed goes but VSpeed88 stays, and GroundCheck can set the
      // object falling again later in the pass.
      if (!FreeAt(object, object->X, object->Y + 1)) {
        // Standing: walking goes on at the speed it had.
        p->HControlFrozen = 0;
        p->VSpeed88 = 0;
        motion->Speed = Abs(p->HSpeed88) >> 8;
      } else {
        motion->Speed = 0;
        p->HSpeed88 = 0;
      }
      return;
    // Climbing a step keeps the speeds, while going back towards the previous position stops them,
    // so the step is tried first.
    case kPlatformGround:
    case kPlatformCrouching:
    case kPlatformStandingUp:
      // A step it can climb, else back towards where it came from.
      if (TakeFreePoint(object, object->X, object->Y - p->StepHeight, false) ||
          TakeFreePoint(object, motion->PreviousX, motion->PreviousY, true))
        return;
      break;
    case kPlatformJumping:
      if (TakeFreePoint(object, object->X, object->Y - p->StepHeight, false)) return;
      // The jump goes on straight up: steering stays frozen until the object stands, takes a
      // ladder or meets a playfield border.
      p->HSpeed88 = 0;
      p->HControlFrozen = 1;
      break;
    case kPlatformLadder:
      if (TakeFreePoint(object, motion->PreviousX, motion->PreviousY, true)) return;
      break;
  }
  motion->Image = motion->PreviousImage;
  motion->Angle = motion->PreviousAngle;
  if (!FreeAt(object, object->X, object->Y)) {
    object->X = motion->PreviousX;
    object->Y = motion->PreviousY;
  }
  motion->Moved = 1;
}

// Back inside the playfield on each side it is out of.
void StopAtBorder(ObjectRecord* object) {
  PlatformMovement* p = Platform(object);
  const RunFrame* run = object->Frame;
  const uint32_t sides = ObjectOutcode(object, object->X, object->Y);
  // Bits 1 and 2 are the left and right sides, 4 and 8 the top and bottom. On the right, a
  // playfield 640 wide and an object 32 wide with HotX 16 give X = 624, its right edge on the
  // border.
  if (sides & 3) {
    object->X = (sides & 1) ? object->HotX : run->VirtualWidth - object->Width + object->HotX;
    p->HSpeed88 = 0;
    p->NoJump = 1;
  }
  if (sides & 12) {
    object->Y = (sides & 4) ? object->HotY : run->VirtualHeight - object->Height + object->HotY;
    p->VSpeed88 = 0;
    p->NoJump = 0;
  }
  // A jump cut short by a border becomes a fall. The other states become ground, and GroundCheck
  // then decides whether anything is below.
  p->PlatformState = p->PlatformState == kPlatformJumping ? kPlatformFalling : kPlatformGround;
  p->HControlFrozen = 0;
}

}  // namespace

// Works out the foot point as an offset from the object's position, with the scroll already taken
// off, and the step it can climb: three eighths of its height, 24 pixels for an object 64 tall.
// PlatformPass calls it again after AnimateForPass so that the values fit the image now shown.
void ComputeObjectImageBox(ObjectRecord* object) {
  PlatformMovement* p = Platform(object);
  const RunFrame* run = object->Frame;
  p->FootX = -run->ScrollX;
  p->FootY = object->Height - object->HotY - run->ScrollY;
  p->StepHeight = (object->Height * 3) >> 3;
}

void StartPlatformMovement(ObjectRecord* object, const uint8_t* data, uint32_t size) {
  const bool stopped = BeginMovement(object, data, size, PlatformPass);
  MotionArea* motion = object->HeldMotion();
  MovementPart* move = object->HeldMovement();
  PlatformMovement* p = Platform(object);
  const PlatformData stored = ReadPlatformData(data, size);
  motion->Speed = 0;
  move->Acceleration = stored.Rates.Acceleration;
  move->Deceleration = stored.Rates.Deceleration;
  move->AccelerationStep = stored.Rates.AccelerationStep;
  move->DecelerationStep = stored.Rates.DecelerationStep;
  motion->MaxSpeed = stored.MaxSpeed;
  motion->MinSpeed = 0;
  p->JumpControl = stored.JumpControl;
  p->Gravity = stored.Gravity;
  p->JumpStrength = stored.JumpStrength;
  // The start makes no test for ground; the first pass does, and lets an object placed in the air
  // fall.
  p->PlatformState = kPlatformGround;
  if (stopped) PlatformStop(object);
  motion->Moved = 1;
}

uint32_t PlatformPass(ObjectRecord* object) {
  MotionArea* motion = object->HeldMotion();
  PlatformMovement* p = Platform(object);
  RunFrame* run = object->Frame;
  run->MovePassActive = 1;
  ComputeObjectImageBox(object);
  const uint8_t input = GetPlayerInputByte(object, static_cast<int32_t>(motion->Player));
  const bool left = input & kLeft, right = input & kRight, up = input & kUp, down = input & kDown;
  int32_t h = p->HSpeed88;
  if (!p->HControlFrozen) h = Steer(object, h, left, right);
  p->HSpeed88 = h;
  int32_t v = p->VSpeed88;
  switch (p->PlatformState) {
    case kPlatformGround:
      // Looking four pixels above the foot for up and four below for down lets the object take a
      // ladder from either of its ends.
      if ((up && LadderAtFoot(object, -4)) || (down && LadderAtFoot(object, 4))) {
        p->PlatformState = kPlatformLadder;
        v = Steer(object, v, up, down);
      }
      break;
    case kPlatformLadder:
      p->HControlFrozen = 0;
      if (LadderAtFoot(object) || LadderAtFoot(object, -4)) v = Steer(object, v, up, down);
      break;
    case kPlatformJumping:
    case kPlatformFalling:
      // Gravity adds 32 times its value, scaled by PerPass. The limit of 64000 is speed 250 in
      // 1/256 units.
      v += PerPass(object, p->Gravity << 5);
      if (v > 64000) v = 64000;
      break;
  }
  p->VSpeed88 = v;
  const int32_t d = v == 0 ? (h < 0 ? 16 : 0) : DirectionFromDelta(h, v);
  const int32_t cosine = Abs(DirCos[d]), sine = Abs(DirSin[d]);
  // The speed along `d` comes from the axis with the larger factor, so the divisor is not the one
  // that falls to zero when the object moves straight along the other axis.
  const int32_t speed = !h && !v ? 0 : sine <= cosine ? Abs(h) / cosine : Abs(v) / sine;
  motion->Speed = speed > 250 ? 250 : speed;
  if (p->PlatformState == kPlatformLadder) {
    if (v) motion->Direction = v < 0 ? 8 : 24;
  } else if (p->PlatformState == kPlatformFalling) {
    motion->Direction = d;
  } else if (h) {
    motion->Direction = h < 0 ? 16 : 0;
  }
  // The order must follow the values of the kPlatform states, which index it; a state outside 0 to
  // 5 takes the first entry.
  static const int32_t kAnimations[6] = {1, 9, 7, 8, kAnimCrouching, kAnimStandingUp};
  motion->WantedAnimation = kAnimations[p->PlatformState >= 0 && p->PlatformState < 6 ? p->PlatformState : 0];
  AnimateForPass(object);
  ComputeObjectImageBox(object);
  // A contact during this call can change the state and both speeds through PlatformStop, so the
  // code below reads them from the record again and not from `h` and `v`.
  MoveObjectInDirection(object, motion->Speed, d);
  // Jumps.
  if ((p->PlatformState == kPlatformGround || p->PlatformState == kPlatformLadder) && !p->NoJump) {
    const bool jump = (p->JumpControl == 1 && up && (left || right)) || (p->JumpControl == 2 && (input & kFire1)) ||
                      (p->JumpControl == 3 && (input & kFire2));
    if (jump) {
      p->PlatformState = kPlatformJumping;
      // With strength 20 the jump starts at -5120. Gravity 10 adds 320 a pass when PerPass leaves
      // it unscaled, so the rise ends after 16 passes.
      p->VSpeed88 = -p->JumpStrength * 256;
    }
  }
  switch (p->PlatformState) {
    case kPlatformGround:
      // Left and right must be released, since the ladder case below would end the climb again on
      // either key.
      if ((up || down) && !(left || right) && LadderAtFoot(object)) {
        p->PlatformState = kPlatformLadder;
        p->HSpeed88 = 0;
        return 0;
      }
      if (down && MovementAnimations.HasAnimation && MovementAnimations.HasAnimation(object, kAnimCrouching)) {
        p->HSpeed88 = 0;
        p->PlatformState = kPlatformCrouching;
      }
      GroundCheck(object);
      break;
    case kPlatformLadder:
      if (!LadderAtFoot(object)) {
        // Off the ladder's end, either way, the climb stops; climbed past
        // the top, the object goes back down onto the ladder.
        if (p->VSpeed88 < 0)
          for (int32_t k = 0; k < 32; ++k)
            if (LadderAtFoot(object, k)) {
              object->Y += k;
              break;
            }
        p->VSpeed88 = 0;
      }
      if (left || right) {
        p->PlatformState = kPlatformGround;
        p->VSpeed88 = 0;
      }
      break;
    case kPlatformJumping:
      if (p->VSpeed88 >= 0) p->PlatformState = kPlatformFalling;
      break;
    case kPlatformFalling:
      if (LadderAtFoot(object)) {
        p->VSpeed88 = 0;
        p->PlatformState = kPlatformLadder;
        motion->Direction = 8;
      }
      break;
    case kPlatformCrouching:
      if (!down) {
        if (!MovementAnimations.HasAnimation || !MovementAnimations.HasAnimation(object, kAnimStandingUp)) {
          p->PlatformState = kPlatformGround;
        } else {
          // The rising animation is set to play once, and the state lasts until its frame count is
          // zero.
          p->PlatformState = kPlatformStandingUp;
          motion->WantedAnimation = kAnimStandingUp;
          AnimateForPass(object);
          if (AnimationPart* animation = object->Animation()) animation->RepeatCount = 1;
        }
      }
      GroundCheck(object);
      break;
    case kPlatformStandingUp:
      if (AnimationPart* animation = object->Animation(); !animation || animation->FrameCount == 0)
        p->PlatformState = kPlatformGround;
      break;
  }
  // In the other states the carrier is forgotten, so that landing on it again does not add the
  // distance it covered meanwhile.
  if (p->PlatformState == kPlatformGround || p->PlatformState == kPlatformCrouching ||
      p->PlatformState == kPlatformStandingUp)
    Ride(object);
  else
    p->RiddenNumber = p->RiddenCreation = 0;
  return 0;
}

void PlatformStop(ObjectRecord* object) {
  PlatformMovement* p = Platform(object);
  p->Hit = 0;
  // Outside the object's own move there is no contact to settle, so only the speeds are cleared.
  if (!DuringOwnMove(object)) {
    StopSpeeds(object);
    return;
  }
  object->HeldMovement()->MoveInterrupted = -1;
  const RunFrame* run = object->Frame;
  // The upper half of EventCode holds -(condition + 1): -13 there gives 12, a backdrop hit.
  const int condition = -static_cast<int16_t>(run->EventCode >> 16) - 1;
  if (condition == kHitsBackdrop || condition == kHitsObject)
    StopAtObstacle(object);
  else if (condition == kLeavesPlayfield)
    StopAtBorder(object);
}

void PlatformSetMaxSpeed(ObjectRecord* object, int32_t value) {
  PlatformMovement* p = Platform(object);
  object->HeldMotion()->MaxSpeed = value;
  object->HeldMovement()->MoveInterrupted = -1;
  if (p->HSpeed88 > value << 8) p->HSpeed88 = value << 8;
}

void PlatformSetDirection(ObjectRecord* object, int32_t value) {
  MotionArea* motion = object->HeldMotion();
  PlatformMovement* p = Platform(object);
  motion->Direction = value & 31;
  p->HSpeed88 = DirCos[motion->Direction] * motion->Speed;
  p->VSpeed88 = DirSin[motion->Direction] * motion->Speed;
}

void PlatformSetSpeed(ObjectRecord* object, int32_t value) {
  MotionArea* motion = object->HeldMotion();
  motion->Speed = value < motion->MaxSpeed ? value : motion->MaxSpeed;
  // The pass works Speed out anew from HSpeed88 and VSpeed88, so a new speed lasts only once it is
  // split into those two.
  PlatformSetDirection(object, motion->Direction);
  object->HeldMovement()->MoveInterrupted = -1;
}

void SetPlatformGravity(ObjectRecord* object, int32_t value) {
  if (!(object->ObjectFlags & kObjMovements)) return;
  // Own holds different fields for other movement types, so Gravity is written only when the type
  // is the platform one.
  if (object->HeldMotion()->MoveType == kMovePlatform)
    Platform(object)->Gravity = value < 0 ? 0 : value > 250 ? 250 : value;
  if (PluginMovementInstance* instance = ObjectPluginMovement(object)) instance->SetGravity(object, value);
}

}  // namespace velm
