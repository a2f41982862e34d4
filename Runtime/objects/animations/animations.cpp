/*
 * Chooses the animation, direction and frame an object shows and writes the resulting image, angle
 * and box to its records. AnimateObject does the work from the wanted values, where forced ones
 * win, and EndAnimation clears the forced values when a run finishes. The appear and disappear
 * routines watch for that clearing to move the object on to its next state. Forced fields hold
 * their value plus 1, with 0 meaning none. RefreshObjectAnimation saves the previous state before
 * stepping, and AnimationAtRest compares against it to tell whether a pass would change anything.
 */
#include "objects/animations/animations.h"

#include <cstring>

#include "data/reader/byte_source.h"
#include "data/reader/object_def_data.h"
#include "ground/records/app_state.h"
#include "ground/records/player_memory.h"
#include "ground/records/resting_objects.h"
#include "objects/movements/movement_engine.h"
#include "objects/records/object_hooks.h"
#include "objects/records/object_kinds.h"
#include "velm/bank.h"
#include "velm/sprite.h"

namespace velm {

namespace {

// Definition flag: the frame accumulator is kept across animation changes.
constexpr uint32_t kDefKeepAccumulator = 0x100000;
// Option byte: direction 0 serves every direction, turned by the angle.
constexpr uint8_t kOptionAutoRotation = 0x40;
// The immediate common condition 1 (an animation has finished).
constexpr uint32_t kAnimationFinishedCode = 0xFFFE0000;

// Every animation but appearing and disappearing.
const int32_t kRegularAnimations[] = {0, 1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The size and hot spot depend on angle and scale as well as the image, so this follows a change
// of either image or angle. If the lookup fails, the old box stays.
void RefreshBox(ObjectRecord* object) {
  MotionArea* motion = object->Motion();
  const RunFrame* run = object->Frame;
  ImageInfo info = {};
  if (run && GetTransformedImageInfo(run->Media, motion->Image, motion->Angle, motion->ScaleX, motion->ScaleY, &info)) {
    object->Width = info.width;
    object->Height = info.height;
    object->HotX = info.hotX;
    object->HotY = info.hotY;
  }
}

void SetImage(ObjectRecord* object, uint32_t image) {
  MotionArea* motion = object->Motion();
  motion->Image = image;
  motion->Moved = 1;
  motion->BorderCheckPending = 1;
}

// Has to run before the pass alters the object, or the comparison in AnimationAtRest would lose
// its meaning. The right and bottom edges are exclusive: X 100, hot spot 10 and width 32 give 90
// to 122.
void KeepPreviousState(ObjectRecord* object) {
  MotionArea* motion = object->Motion();
  motion->PreviousX = object->X;
  motion->PreviousY = object->Y;
  motion->PreviousImage = motion->Image;
  motion->PreviousRect[0] = object->X - object->HotX;
  motion->PreviousRect[1] = object->Y - object->HotY;
  motion->PreviousRect[2] = motion->PreviousRect[0] + object->Width;
  motion->PreviousRect[3] = motion->PreviousRect[1] + object->Height;
}

// The object goes at the end of the pass.
void DestroyNow(ObjectRecord* object) {
  RunFrame* run = object->Frame;
  // The number indexes ObjectTable below, so one beyond the table is refused.
  if (!run || object->Number >= run->MaxObjects) return;
  run->ObjectTable[object->Number].handler = nullptr;
  MarkObjectForDestruction(run, object->Number);
}

void PlayForced(ObjectRecord* object, int32_t animation) {
  AnimationPart* part = object->Animation();
  part->ForcedAnimation = animation + 1;
  AnimateObject(object, 0);
  // A repeat count of 0 loops forever, and the routines waiting for the end would never go on, so
  // it becomes one run. This comes after AnimateObject, which loads the count from the direction
  // record.
  if (part->RepeatCount == 0) part->RepeatCount = 1;
}

// The end of an animation: its last frame stays and the finished event is
// raised (unless the frame is placing its objects).
void EndAnimation(ObjectRecord* object, AnimationPart* part, const DirectionView& direction, int32_t acc,
                  bool rotated) {
  MotionArea* motion = object->Motion();
  RunFrame* run = object->Frame;
  // The last frame is worked out before the count is zeroed. A count of 0 is the mark of an ended
  // animation, on which AnimationStays stops further stepping.
  part->CurrentAnimFrame = part->FrameCount - 1;
  part->FrameCount = 0;
  if (part->ForcedAnimation) part->ForcedAnimation = part->ForcedDirection = part->ForcedSpeed = 0;
  const uint32_t last = direction.Image(part->CurrentAnimFrame);
  if (last != motion->Image) SetImage(object, last);
  part->FrameAccumulator = acc;
  if (!run || (run->RunFrameFlags & kRunFramePlacingObjects)) return;
  if (rotated) RefreshBox(object);
  if (!ObjectCalls.RaiseObjectEvent) return;
  // The event reads the finished animation's number from EventValue. The old value is put back
  // because this may be raised while another event's value is in use.
  const int32_t kept = run->EventValue;
  run->EventValue = part->CurrentAnimation;
  ObjectCalls.RaiseObjectEvent(object, kAnimationFinishedCode | static_cast<uint16_t>(object->ObjectType));
  run->EventValue = kept;
}

}  // namespace

namespace {

// Steps 1 and 2: the speed and the wanted animation (walking becomes stopped
// or running by the speed); the animation and the direction asked for.
struct AnimationWanted {
  int32_t speed, animation, direction;
};

inline AnimationWanted WantedBy(const AnimationPart* part, const MotionArea* motion) {
  const int32_t speed = part->ForcedSpeed ? part->ForcedSpeed - 1 : motion->Speed;
  int32_t wanted = motion->WantedAnimation;
  // Speed 0 gives stopped, 75 and above running, the rest walking. A forced speed counts here too,
  // so forcing 80 turns walking into running.
  if (wanted == kAnimWalking) wanted = speed == 0 ? kAnimStopped : speed > 74 ? kAnimRunning : kAnimWalking;
  // The mask wraps the direction into 0 to 31: 32 becomes 0 and -1 becomes 31.
  return {speed, part->ForcedAnimation ? part->ForcedAnimation - 1 : wanted,
          (part->ForcedDirection ? part->ForcedDirection - 1 : motion->Direction) & 31};
}

// Nothing changes for an object whose animation and direction stay and whose
// frame neither steps nor is forced: most objects of most passes.
inline bool AnimationStays(const AnimationPart* part, const AnimationWanted& w, int advance) {
  return w.animation == part->CurrentAnimation && w.direction == part->CurrentDirection && part->DirectionRecord &&
         ((!advance && !part->ForcedFrame) || part->FrameCount == 0);
}

}  // namespace

// A nonzero `advance` lets the frame step; with 0 only a changed animation or direction, or a
// forced frame, takes effect. The order matters: the animation picks the record, the record the
// direction, and the direction supplies the speeds and frame count used for stepping.
void AnimateObject(ObjectRecord* object, int advance) {
  AnimationPart* part = object->Animation();
  if (!part) return;
  MotionArea* motion = object->Motion();
  const AnimationWanted w = WantedBy(part, motion);
  if (AnimationStays(part, w, advance)) return;
  const int32_t speed = w.speed, animation = w.animation, d = w.direction;
  uint32_t size = 0;
  const uint8_t* data = ObjectDefinitionData(object, &size);
  const AnimationsBlock block(data, size);
  if (!block.count) return;
  // 3. The animation: the last one for a number beyond the count (a negative
  // one included).
  if (animation != part->CurrentAnimation) {
    // The number asked for is kept, not the clamped one, so the next pass sees no change. With 5
    // animations, asking for 7 shows number 4 but stores 7.
    part->CurrentAnimation = animation;
    const uint32_t index = static_cast<uint32_t>(animation) < block.count ? static_cast<uint32_t>(animation)
                                                                          : block.count - 1;
    const uint32_t at = block.Record(index);
    uint8_t* record = at ? const_cast<uint8_t*>(data) + at : nullptr;
    // Two numbers may share one record, as a lent animation does; the frame then runs on without a
    // restart. For a new record, -1 matches no direction and so forces the choice below.
    if (record != part->AnimationRecord) {
      part->AnimationRecord = record;
      part->CurrentDirection = -1;
      part->CurrentAnimFrame = 0;
      if (!(ReadU32(data + kDefObjectFlags) & kDefKeepAccumulator)) part->FrameAccumulator = 0;
    }
  }
  if (!part->AnimationRecord) return;
  const uint32_t record = static_cast<uint32_t>(part->AnimationRecord - data);
  // 4. The direction: an undefined one resolves to its nearest defined
  // neighbour, the way the object turns deciding a tie.
  bool rotated = false;
  if (d != part->CurrentDirection) {
    part->CurrentDirection = d;
    bool defined = false;
    uint32_t direction = block.ShownDirection(record, d, part->LastDefinedDirection, &defined);
    if (defined) part->LastDefinedDirection = d;
    const uint32_t zero = block.Direction(record, block.Entry(record, 0));
    // Needs direction 0 to be defined itself. Each direction is 11.25 degrees, so direction 8 sets
    // the angle to 90.
    if (zero && size > kDefOptions && (data[kDefOptions] & kOptionAutoRotation)) {
      direction = zero;
      motion->Angle = static_cast<float>(d * 360 * 0.03125);
      rotated = true;
    }
    uint8_t* chosen = direction ? const_cast<uint8_t*>(data) + direction : nullptr;
    if (!chosen) {
      // No defined direction to show: the animation counts as ended.
      part->DirectionRecord = nullptr;
      part->FrameCount = 0;
      return;
    }
    // Neighbouring directions can resolve to the same record, and then the frame and repeat count
    // carry on. Rotation always enters, since the box has to follow the new angle.
    if (chosen != part->DirectionRecord || rotated) {
      part->DirectionRecord = chosen;
      const DirectionView view(chosen, data + size);
      part->RepeatCount = view.Repeat();
      part->LoopBackFrame = view.LoopBack();
      if (view.MinSpeed() != part->MinAnimSpeed || view.MaxSpeed() != part->MaxAnimSpeed) {
        part->MinAnimSpeed = view.MinSpeed();
        part->MaxAnimSpeed = view.MaxSpeed();
        part->AnimSpeedRange = part->MaxAnimSpeed - part->MinAnimSpeed;
        part->AnimSpeed = part->MinAnimSpeed;
        // No speed in use matches this after a reload, short of a speed of -1, so step 6 works out
        // the rate again.
        part->SpeedUsed = -1;
      }
      part->FrameCount = static_cast<int32_t>(view.frames);
      // The forced value is one above the frame, so one equal to the count still names the last
      // frame.
      if (part->ForcedFrame > part->FrameCount) part->ForcedFrame = 0;
      // A frame that also exists in the new direction is kept, so turning does not restart the
      // cycle.
      if (part->CurrentAnimFrame >= part->FrameCount || part->CurrentAnimFrame < 0) part->CurrentAnimFrame = 0;
      // A direction without frames has ended; the image stays.
      if (!view.frames) return;
      if (!part->AnimationStopped) {
        SetImage(object, view.Image(part->CurrentAnimFrame));
        RefreshBox(object);
      }
      if (view.frames == 1) {
        // A lone frame with minimum speed 0 counts as ended at once, without a finished event.
        // With another speed the count stays 1, and later passes can still run down its repeats.
        if (part->MinAnimSpeed == 0) part->FrameCount = 0;
        RefreshBox(object);
        return;
      }
    }
  }
  // 5. Nothing more unless the frame steps or is forced.
  if (!advance && !part->ForcedFrame) return;
  if ((part->FrameCount == 0 && !rotated) || part->FrameCount <= 0 || !part->DirectionRecord) return;
  const DirectionView direction(part->DirectionRecord, data + size);
  // 6. The animation speed from the object's speed.
  if (speed != part->SpeedUsed) {
    part->SpeedUsed = speed;
    const int32_t range = part->AnimSpeedRange;
    const int32_t r = motion->MaxSpeed - motion->MinSpeed;
    if (!range) {
      // Without a range, a forced speed is itself the animation speed.
      part->AnimSpeed = part->ForcedSpeed ? part->ForcedSpeed - 1 : part->MinAnimSpeed;
    } else if (r) {
      // Scales the object's speed onto the animation's range: animation speeds 10 to 60, object
      // speeds 0 to 100 and speed 50 give 10 + 50 * 50 / 100 = 35. The product is taken in 64
      // bits, and the result is capped at the maximum.
      const int64_t s = part->MinAnimSpeed + static_cast<int64_t>(range) * speed / r;
      part->AnimSpeed = s < part->MaxAnimSpeed ? static_cast<int32_t>(s) : part->MaxAnimSpeed;
    } else if (!part->ForcedSpeed) {
      // An object without a speed range gets the middle rate: 35 for 10 to 60.
      part->AnimSpeed = range / 2 + part->MinAnimSpeed;
    } else {
      // Here the forced speed acts as a percentage of the range: 40 on 10 to 60 gives 30.
      const int64_t s = static_cast<int64_t>(speed) * range / 100 + part->MinAnimSpeed;
      part->AnimSpeed = s < part->MaxAnimSpeed ? static_cast<int32_t>(s) : part->MaxAnimSpeed;
    }
  }
  // 7. The frame: forced, or stepped by the speed (one frame per 100).
  int32_t frame = part->CurrentAnimFrame;
  // A forced frame leaves the accumulator and repeat count untouched, and stays in force on later
  // passes because it is not cleared here.
  if (part->ForcedFrame) {
    frame = part->ForcedFrame - 1;
  } else {
    if (part->AnimSpeed == 0 || part->AnimationStopped) return;
    int32_t step = part->AnimSpeed;
    const RunFrame* run = object->Frame;
    if (TimerBasedMoves(run))
      step = static_cast<int32_t>(part->AnimSpeed * run->TimeFactor);
    int32_t acc = part->FrameAccumulator + step;
    // Exactly 100 does not step yet. An accumulator of 70 plus a step of 50 moves one frame and
    // keeps 20; a total of 250 moves two and keeps 50.
    while (acc > 100) {
      acc -= 100;
      if (++frame >= part->FrameCount) {
        frame = part->LoopBackFrame;
        // A count of 0 is endless. A count of 1 ends the first time the frame runs past the last
        // one.
        if (part->RepeatCount && --part->RepeatCount == 0) {
          // 8. The end of the animation.
          EndAnimation(object, part, direction, acc, rotated);
          return;
        }
      }
    }
    part->FrameAccumulator = acc;
  }
  // 9. The frame shown.
  if (frame >= part->FrameCount) frame = part->FrameCount - 1;
  // The loop-back frame comes unchecked from the data and may be negative or too large; these two
  // limits keep Image within the direction's frames.
  if (frame < 0) frame = 0;
  part->CurrentAnimFrame = frame;
  SetImage(object, direction.Image(frame));
  if (motion->Image) RefreshBox(object);
}

void InitObjectAnimation(ObjectRecord* object) {
  AnimationPart* part = object->Animation();
  if (!part) return;
  object->Motion()->WantedAnimation = kAnimWalking;
  *part = AnimationPart{};
  // The -1 values match no real state, so the first AnimateObject call loads the record and its
  // speeds. The reset also drops forced values, so an animation must be forced after this, not
  // before.
  part->CurrentAnimation = -1;
  part->MinAnimSpeed = -1;
  part->LastDefinedDirection = -1;
  RefreshObjectAnimation(object);
}

uint32_t RefreshObjectAnimation(ObjectRecord* object) {
  KeepPreviousState(object);
  MotionArea* motion = object->Motion();
  motion->PreviousAngle = motion->Angle;
  // The call is left out when it would change nothing (every pass of a
  // still object).
  const AnimationPart* part = object->Animation();
  if (part && !AnimationStays(part, WantedBy(part, motion), 1)) AnimateObject(object, 1);
  return 0;
}

// The counterpart of RefreshObjectAnimation for an object whose image is not stepped: it only
// records the state for the next comparison.
uint32_t UpdateObjectRect(ObjectRecord* object) {
  KeepPreviousState(object);
  return 0;
}

bool AnimationAtRest(const ObjectRecord* object) {
  const MotionArea* motion = object->Motion();
  const ObjectRoutine routine = motion->AnimateRoutine;
  if (!routine) return true;
  // Other routines, such as OnObjectAppearDone, may change the object's state even when its
  // picture stands still, so they are not at rest.
  if (routine != UpdateObjectRect && routine != RefreshObjectAnimation) return false;
  const int32_t left = object->X - object->HotX, top = object->Y - object->HotY;
  if (motion->PreviousX != object->X || motion->PreviousY != object->Y || motion->PreviousImage != motion->Image ||
      motion->PreviousRect[0] != left || motion->PreviousRect[1] != top ||
      motion->PreviousRect[2] != left + object->Width || motion->PreviousRect[3] != top + object->Height)
    return false;
  if (routine == UpdateObjectRect) return true;
  // Comparing the bytes counts any change of bits: 0.0 and -0.0 differ, while an unchanged NaN is
  // equal to itself.
  if (std::memcmp(&motion->PreviousAngle, &motion->Angle, sizeof motion->Angle)) return false;
  const AnimationPart* part = object->Animation();
  return !part || AnimationStays(part, WantedBy(part, motion), 1);
}

// A lent animation answers 0 although it can be shown. A negative number or an object without
// definition data also gives 0.
int HasAnimation(const ObjectRecord* object, int32_t n) {
  uint32_t size = 0;
  const uint8_t* data = ObjectDefinitionData(object, &size);
  const AnimationsBlock block(data, size);
  return n >= 0 && block.DefinedAnimation(static_cast<uint32_t>(n)) ? 1 : 0;
}

void StartObjectAppear(ObjectRecord* object) {
  if (!object->Animation()) return;
  MotionArea* motion = object->Motion();
  motion->AnimateRoutine = RefreshObjectAnimation;
  InitObjectAnimation(object);
  ObjectRoutine routine = nullptr;
  int32_t animation = 0;
  if (HasAnimation(object, kAnimAppearing)) {
    routine = OnObjectAppearDone;
    animation = kAnimAppearing;
  } else if (HasAnimation(object, kAnimDisappearing)) {
    bool regular = false;
    // An object whose only animation is the disappearing one plays it on creation and is then
    // destroyed. One regular animation is enough to prevent this.
    for (int32_t n : kRegularAnimations) regular = regular || HasAnimation(object, n);
    if (!regular) {
      routine = OnObjectDisappearDone;
      animation = kAnimDisappearing;
    }
  }
  if (!routine) return;
  // The routine replaces the plain refresh before the animation is forced, so the next pass
  // already waits for its end.
  motion->AnimateRoutine = routine;
  PlayForced(object, animation);
  RefreshObjectAnimation(object);
}

uint32_t OnObjectAppearDone(ObjectRecord* object) {
  AnimationPart* part = object->Animation();
  AnimateObject(object, 1);
  // The forced number stays set while the appearing animation runs; EndAnimation clears it.
  if (part->ForcedAnimation == kAnimAppearing + 1) return 0;
  if (!HasAnimation(object, kAnimStopped) && !HasAnimation(object, kAnimWalking) &&
      !HasAnimation(object, kAnimRunning)) {
    StartObjectDisappear(object);
    return 0;
  }
  object->Motion()->AnimateRoutine = RefreshObjectAnimation;
  part->ForcedAnimation = 0;
  // Animating again in the same pass switches to the regular animation at once, instead of leaving
  // the last appearing frame up until the next pass.
  AnimateObject(object, 1);
  return 0;
}

uint32_t OnObjectDisappearDone(ObjectRecord* object) {
  if (object->RunFlags & kRunDisappearing) return 0;
  AnimateObject(object, 1);
  const AnimationPart* part = object->Animation();
  // A cleared forced number means the animation has run out, and an object without an animation
  // part has nothing to wait for.
  if (!part || part->ForcedAnimation != kAnimDisappearing + 1) DestroyNow(object);
  return 0;
}

void StartObjectDisappear(ObjectRecord* object) {
  int mode = 0;
  // Bit 1 of the mode asks for the disappearing animation; bit 2 records that kRunDisappearing was
  // already set. An object still flagged as appearing keeps mode 0 and is destroyed directly.
  if (!(object->RunFlags & kRunAppearing)) {
    if (!(object->RunFlags & kRunDisappearing) && object->Animation() && HasAnimation(object, kAnimDisappearing))
      mode |= 1;
    if (object->RunFlags & kRunDisappearing) mode |= 2;
  }
  MotionArea* motion = object->Motion();
  if (!mode || !motion) {
    DestroyNow(object);
    return;
  }
  if (motion->Sprite && object->Frame) EnableSpriteCollisions(object->Frame->Display, motion->Sprite, 0);
  FreeObjectMovement(object);
  object->RunFlags |= kRunDestroying;
  // Set after the movement is freed, so the move routine now waits for the animation's end and
  // destroys the object.
  motion->MoveRoutine = OnObjectDisappearDone;
  motion->Speed = 0;
  if (mode & 1) PlayForced(object, kAnimDisappearing);
}

int32_t SetAnimationArgAndAnimate(ObjectRecord* object, int32_t value) {
  MotionArea* motion = object ? object->Motion() : nullptr;
  if (!motion) return 0;
  // A resting object is woken before its wanted animation changes. The routine then runs at once,
  // so the new animation shows without waiting for the next pass.
  WakeObject(object);
  motion->WantedAnimation = value;
  if (motion->AnimateRoutine) motion->AnimateRoutine(object);
  return 0;
}

// The movements reach the animations through their seam.
[[maybe_unused]] const bool kMovementsJoined = (MovementAnimations = {HasAnimation, InitObjectAnimation}, true);

}  // namespace velm
