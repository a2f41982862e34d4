// ObjectRecord: a running object of a frame. A common header, then optional
// parts in a fixed order, each present when its object flag is set: the
// motion area (flags 0x10, 0x20 or 0x200), the movement part (0x10, always
// right after the motion area), the animation part (0x20), the sprite part
// (0x200) and the alterable values part (0x100), then the kind's own data.
// Object plug-ins are built separately against this layout: on i686 every
// offset below is checked; on x86_64 pointer fields widen in place. The parts
// after the movement part lie at the offsets the header and the motion area
// record, which need not be aligned: they are packed.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/platform.h"
#include "velm/run_value.h"
#include "velm/sprite.h"

namespace velm {
struct RunFrame;
struct RunObjectInfo;
}  // namespace velm

namespace velm {

struct ObjectRecord;

// Routines of an object: the handle routine returns 16-bit flags (0x1 stop
// handling, 0x2 redisplay); display, move and animation routines return 0.
using ObjectRoutine = uint32_t (*)(ObjectRecord* object);

// Object flags (ObjectRecord::ObjectFlags, copied from the definition data).
enum : uint32_t {
  kObjBackground = 0x2,
  kObjSavesBackground = 0x4,
  kObjMovements = 0x10,
  kObjAnimations = 0x20,
  kObjValues = 0x100,
  kObjSprite = 0x200,
  kObjOwnBackground = 0x400,
  kObjQuickDisplay = 0x1000,
  kObjNeverLeaves = 0x2000,
  kObjNeverDeactivated = 0x4000,
  kObjKeepDeactivationFlag = 0x8000,
  kObjMotionArea = kObjMovements | kObjAnimations | kObjSprite,
};

// Run flags (ObjectRecord::RunFlags).
enum : uint16_t {
  kRunDestroying = 0x1,
  kRunHasSprite = 0x4,
  kRunAppearing = 0x8,
  kRunDisappearing = 0x10,
  kRunOwnerDrawn = 0x20,
  kRunPluginCondition = 0x2,     // a plug-in condition is being called on the object
  kRunTextCreatedHidden = 0x2000,
  kRunResultDouble = 0x4000,
  kRunResultString = 0x8000,
};

// The background chain's link values (ObjectRecord::ChainLink).
enum : int16_t {
  kChainEnd = -3,
  kChainNotIn = -1,
  kChainHidden = -2,
};

// The common header, 184 bytes on i686.
struct ObjectRecordHeader {
  uint16_t Number;               // index in the run frame's object table
  int16_t NextSelected;          // event engine's current selection
  uint32_t Size;                 // record size in bytes
  RunFrame* Frame;
  ObjectRecord* Self;
  uint16_t PlacementIndex;       // placement handle (0xFFFF: none)
  uint16_t DefHandle;
  int16_t PreviousInstance;      // first instance: 0x8000 | RunObjectInfo index
  int16_t NextInstance;          // 0x8000: none
  int16_t ObjectType;
  uint16_t CreationNumber;       // 0 once destroyed
  RunObjectInfo* ObjectInfo;
  void* EventList;
  uint32_t Reserved36;
  void* PreviousConditions;      // condition identifiers of the previous pass
  void* CurrentConditions;       // ... of this pass
  void* CurrentParam;            // the parameter the plug-in parameter services read next (event engine)
  int32_t CurrentRoutine;        // number - 80 of the plug-in routine being called
  uint8_t Reserved56[12];
  uint8_t* DefData;              // the definition data
  uint32_t XFraction;            // X and Y: 64-bit fixed point, pixel in the high word
  int32_t X;
  uint32_t YFraction;
  int32_t Y;
  int32_t HotX, HotY;
  int32_t Width, Height;
  int32_t Rect[4];               // window coordinates: left, top, right, bottom
  uint32_t ObjectFlags;
  uint16_t RunFlags;
  uint8_t OrMark;
  uint8_t Reserved127;
  uint32_t ValuesOffset;         // from the record's start, 0: none
  int32_t Layer;
  ObjectRoutine HandleRoutine;
  ObjectRoutine MoveDisplayRoutine;  // after a move or scroll
  ObjectRoutine DisplayRoutine;      // plain redisplay
  uint16_t ListFlags;
  int16_t ChainLink;
  SavedArea Background;
  uint32_t Reserved172;
  uint32_t ChildWindowsOffset;   // {u32 count, HWND windows[]} from the record's start, 0: none
  uint32_t Identifier;           // four-character code of the kind
};
VELM_LAYOUT_OFFSET(ObjectRecordHeader, Number, 0);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, NextSelected, 2);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, Size, 4);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, Frame, 8);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, Self, 12);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, PlacementIndex, 16);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, DefHandle, 18);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, PreviousInstance, 20);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, NextInstance, 22);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, ObjectType, 24);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, CreationNumber, 26);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, ObjectInfo, 28);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, EventList, 32);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, Reserved36, 36);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, PreviousConditions, 40);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, CurrentConditions, 44);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, CurrentParam, 48);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, CurrentRoutine, 52);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, Reserved56, 56);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, DefData, 68);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, XFraction, 72);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, X, 76);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, YFraction, 80);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, Y, 84);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, HotX, 88);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, HotY, 92);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, Width, 96);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, Height, 100);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, Rect, 104);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, ObjectFlags, 120);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, RunFlags, 124);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, OrMark, 126);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, ValuesOffset, 128);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, Layer, 132);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, HandleRoutine, 136);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, MoveDisplayRoutine, 140);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, DisplayRoutine, 144);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, ListFlags, 148);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, ChainLink, 150);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, Background, 152);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, Reserved172, 172);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, ChildWindowsOffset, 176);
VELM_LAYOUT_OFFSET(ObjectRecordHeader, Identifier, 180);
VELM_LAYOUT_SIZE(ObjectRecordHeader, 184);

// The records of the physics engine's companion plug-in objects, as far as
// the player reads them: the plug-ins keep the routine that the frame's first
// pass starts each object with in a pointer-sized word of their own part,
// which of two by the identifier of the object's definition (bytes 644 and
// 680 of the 32-bit records).
using CompanionStartRoutine = void (*)(ObjectRecord* object);
struct EngineCompanionRecord {
  ObjectRecordHeader Header;
  uintptr_t Own[115];
  CompanionStartRoutine Start;      // "AF2B", "MT2B" and 0x42369856
  uintptr_t Own2[8];
  CompanionStartRoutine LateStart;  // 0x42326AF3 and 0x4232EFFA
};
VELM_LAYOUT_OFFSET(EngineCompanionRecord, Start, 644);
VELM_LAYOUT_OFFSET(EngineCompanionRecord, LateStart, 680);

// The motion area, 120 bytes on i686, right after the header.
struct MotionArea {
  uint32_t AnimationOffset;      // of the animation part from the record's start, 0: none
  uint32_t SpriteOffset;         // of the sprite part, 0: none
  ObjectRoutine MoveRoutine;     // run once per pass by the object's handler
  ObjectRoutine AnimateRoutine;
  uint32_t Player;               // controlling player, 0: none
  int32_t MoveType;              // MovementType, -1: none
  void* PluginMovement;
  SpriteRec* Sprite;
  int32_t WantedAnimation;
  uint32_t Image;                // image bank handle now shown
  float ScaleX, ScaleY;
  float Angle;                   // degrees
  int32_t Direction;             // 0..31
  int32_t Speed;
  int32_t MinSpeed, MaxSpeed;
  int32_t Moved;                 // the redisplay request of the pass
  int32_t BorderCheckPending;
  int32_t PreviousX, PreviousY;
  uint32_t PreviousImage;
  float PreviousAngle;
  int32_t PreviousDirection;
  int32_t PreviousRect[4];
  void* AppearTransition;
  void* DisappearTransition;
};
VELM_LAYOUT_OFFSET(MotionArea, AnimationOffset, 0);
VELM_LAYOUT_OFFSET(MotionArea, SpriteOffset, 4);
VELM_LAYOUT_OFFSET(MotionArea, MoveRoutine, 8);
VELM_LAYOUT_OFFSET(MotionArea, AnimateRoutine, 12);
VELM_LAYOUT_OFFSET(MotionArea, Player, 16);
VELM_LAYOUT_OFFSET(MotionArea, MoveType, 20);
VELM_LAYOUT_OFFSET(MotionArea, PluginMovement, 24);
VELM_LAYOUT_OFFSET(MotionArea, Sprite, 28);
VELM_LAYOUT_OFFSET(MotionArea, WantedAnimation, 32);
VELM_LAYOUT_OFFSET(MotionArea, Image, 36);
VELM_LAYOUT_OFFSET(MotionArea, ScaleX, 40);
VELM_LAYOUT_OFFSET(MotionArea, ScaleY, 44);
VELM_LAYOUT_OFFSET(MotionArea, Angle, 48);
VELM_LAYOUT_OFFSET(MotionArea, Direction, 52);
VELM_LAYOUT_OFFSET(MotionArea, Speed, 56);
VELM_LAYOUT_OFFSET(MotionArea, MinSpeed, 60);
VELM_LAYOUT_OFFSET(MotionArea, MaxSpeed, 64);
VELM_LAYOUT_OFFSET(MotionArea, Moved, 68);
VELM_LAYOUT_OFFSET(MotionArea, BorderCheckPending, 72);
VELM_LAYOUT_OFFSET(MotionArea, PreviousX, 76);
VELM_LAYOUT_OFFSET(MotionArea, PreviousY, 80);
VELM_LAYOUT_OFFSET(MotionArea, PreviousImage, 84);
VELM_LAYOUT_OFFSET(MotionArea, PreviousAngle, 88);
VELM_LAYOUT_OFFSET(MotionArea, PreviousDirection, 92);
VELM_LAYOUT_OFFSET(MotionArea, PreviousRect, 96);
VELM_LAYOUT_OFFSET(MotionArea, AppearTransition, 112);
VELM_LAYOUT_OFFSET(MotionArea, DisappearTransition, 116);
VELM_LAYOUT_SIZE(MotionArea, 120);

#pragma pack(push, 1)
// The movement part, 158 bytes on i686, always at offset 304 (right after the
// motion area): the fields all movements share, then each movement's own (a
// union per type).
struct MovementPart {
  uint32_t Acceleration, Deceleration;
  int32_t MoveStamp;             // the run frame's MoveCounter at the last move
  uint32_t StoppedSpeed;         // speed saved by a stop with bit 0x8000, 0: not stopped
  int32_t AccelerationStep, DecelerationStep;
  uint16_t BorderEvents;         // of the last border check: 1 entered, 2 left
  uint16_t Reserved26;
  int32_t MoveInterrupted;       // -1 asks a step loop in progress to stop
  int32_t WrapSides;             // 1 left, 2 right, 4 top, 8 bottom
  int32_t MovementIndex;
  uint8_t Own[118];              // the movement's own fields
};
VELM_LAYOUT_OFFSET(MovementPart, Acceleration, 0);
VELM_LAYOUT_OFFSET(MovementPart, Deceleration, 4);
VELM_LAYOUT_OFFSET(MovementPart, MoveStamp, 8);
VELM_LAYOUT_OFFSET(MovementPart, StoppedSpeed, 12);
VELM_LAYOUT_OFFSET(MovementPart, AccelerationStep, 16);
VELM_LAYOUT_OFFSET(MovementPart, DecelerationStep, 20);
VELM_LAYOUT_OFFSET(MovementPart, BorderEvents, 24);
VELM_LAYOUT_OFFSET(MovementPart, Reserved26, 26);
VELM_LAYOUT_OFFSET(MovementPart, MoveInterrupted, 28);
VELM_LAYOUT_OFFSET(MovementPart, WrapSides, 32);
VELM_LAYOUT_OFFSET(MovementPart, MovementIndex, 36);
VELM_LAYOUT_OFFSET(MovementPart, Own, 40);
VELM_LAYOUT_SIZE(MovementPart, 158);

// Own fields of the bouncing ball (MovementPart::Own).
struct BallMovement {
  int32_t Bounced;
  int32_t Speed88;               // speed in 1/256 units
  int32_t Randomness;
  int32_t AnglesCode;
  int32_t DirectionRoundMask;
  int32_t Security;
  int32_t SecurityCounter;
  int32_t LastBounceLoop;
  int32_t Stuck;
};
static_assert(sizeof(BallMovement) <= sizeof(MovementPart::Own), "BallMovement fits the movement part");

// The animation part, 80 bytes on i686, at the offset the motion area's first
// word holds. Forced values are 0 when not forced, else the value + 1. The
// two record words point into the definition's animations block.
struct AnimationPart {
  int32_t ForcedAnimation;
  int32_t ForcedDirection;
  int32_t ForcedSpeed;
  int32_t AnimationStopped;      // nonzero freezes the frame
  int32_t CurrentAnimation;      // -1 forces a new choice
  uint8_t* AnimationRecord;
  int32_t CurrentDirection;      // -1 forces a new choice
  int32_t LastDefinedDirection;  // -1 none
  uint8_t* DirectionRecord;
  int32_t SpeedUsed;             // -1 forces a recomputation
  int32_t MinAnimSpeed, MaxAnimSpeed;
  int32_t AnimSpeedRange;
  int32_t FrameAccumulator;
  int32_t AnimSpeed;
  int32_t RepeatCount;
  int32_t LoopBackFrame;
  int32_t CurrentAnimFrame;
  int32_t FrameCount;            // 0 once the animation has ended
  int32_t ForcedFrame;
};
VELM_LAYOUT_OFFSET(AnimationPart, ForcedAnimation, 0);
VELM_LAYOUT_OFFSET(AnimationPart, ForcedDirection, 4);
VELM_LAYOUT_OFFSET(AnimationPart, ForcedSpeed, 8);
VELM_LAYOUT_OFFSET(AnimationPart, AnimationStopped, 12);
VELM_LAYOUT_OFFSET(AnimationPart, CurrentAnimation, 16);
VELM_LAYOUT_OFFSET(AnimationPart, AnimationRecord, 20);
VELM_LAYOUT_OFFSET(AnimationPart, CurrentDirection, 24);
VELM_LAYOUT_OFFSET(AnimationPart, LastDefinedDirection, 28);
VELM_LAYOUT_OFFSET(AnimationPart, DirectionRecord, 32);
VELM_LAYOUT_OFFSET(AnimationPart, SpeedUsed, 36);
VELM_LAYOUT_OFFSET(AnimationPart, MinAnimSpeed, 40);
VELM_LAYOUT_OFFSET(AnimationPart, MaxAnimSpeed, 44);
VELM_LAYOUT_OFFSET(AnimationPart, AnimSpeedRange, 48);
VELM_LAYOUT_OFFSET(AnimationPart, FrameAccumulator, 52);
VELM_LAYOUT_OFFSET(AnimationPart, AnimSpeed, 56);
VELM_LAYOUT_OFFSET(AnimationPart, RepeatCount, 60);
VELM_LAYOUT_OFFSET(AnimationPart, LoopBackFrame, 64);
VELM_LAYOUT_OFFSET(AnimationPart, CurrentAnimFrame, 68);
VELM_LAYOUT_OFFSET(AnimationPart, FrameCount, 72);
VELM_LAYOUT_OFFSET(AnimationPart, ForcedFrame, 76);
VELM_LAYOUT_SIZE(AnimationPart, 80);

// The sprite part, 36 bytes, at the offset the motion area's second word holds.
struct SpritePart {
  int32_t FlashInterval;         // ms, 0: not flashing
  int32_t FlashCountdown;
  uint32_t Layer;                // its low 16 bits go to the sprite engine
  int32_t Order;                 // order value inside the layer
  uint32_t SpriteFlags;          // to create the sprite with
  uint32_t BackgroundColour;
  uint32_t InkEffect;            // low 16 bits to the sprite engine; bits 28, 29 blit flags
  uintptr_t InkParam;            // the effect instance for effect 13
  uint16_t State;
  uint16_t FirstFlags;           // the sprite flags as first computed (low 16 bits)
};
VELM_LAYOUT_OFFSET(SpritePart, FlashInterval, 0);
VELM_LAYOUT_OFFSET(SpritePart, FlashCountdown, 4);
VELM_LAYOUT_OFFSET(SpritePart, Layer, 8);
VELM_LAYOUT_OFFSET(SpritePart, Order, 12);
VELM_LAYOUT_OFFSET(SpritePart, SpriteFlags, 16);
VELM_LAYOUT_OFFSET(SpritePart, BackgroundColour, 20);
VELM_LAYOUT_OFFSET(SpritePart, InkEffect, 24);
VELM_LAYOUT_OFFSET(SpritePart, InkParam, 28);
VELM_LAYOUT_OFFSET(SpritePart, State, 32);
VELM_LAYOUT_OFFSET(SpritePart, FirstFlags, 34);
VELM_LAYOUT_SIZE(SpritePart, 36);

// The alterable values part, 142 bytes on i686, at the offset the header's
// values word holds: a growable array of typed values, 32 alterable flags and
// a growable array of strings (null entries read as the empty string). The
// part owns both arrays and every string.
struct ValuesPart {
  RunValue* Values;
  int32_t ValueCount;            // at least 26 after creation
  uint8_t Reserved8[96];
  uint32_t Flags;                // bit n is flag n
  uint8_t Reserved108[26];
  wchar_t** Strings;             // NUL-terminated UTF-16 strings
  int32_t StringCount;           // at least 10 after creation
};
VELM_LAYOUT_OFFSET(ValuesPart, Values, 0);
VELM_LAYOUT_OFFSET(ValuesPart, ValueCount, 4);
VELM_LAYOUT_OFFSET(ValuesPart, Reserved8, 8);
VELM_LAYOUT_OFFSET(ValuesPart, Flags, 104);
VELM_LAYOUT_OFFSET(ValuesPart, Reserved108, 108);
VELM_LAYOUT_OFFSET(ValuesPart, Strings, 134);
VELM_LAYOUT_OFFSET(ValuesPart, StringCount, 138);
VELM_LAYOUT_SIZE(ValuesPart, 142);
#pragma pack(pop)

// SpritePart::State bits.
enum : uint16_t {
  kSpriteHidden = 0x1,
  kSpriteStatic = 0x2,
  kSpriteDeactivated = 0x4,
  kSpriteResample = 0x8,
  kSpriteAntialias = 0x10,
  kSpriteMeantShown = 0x20,
  kSpriteOwnEffect = 0x40,
};

// Where the parts lie: the motion area right after the header, the movement
// part right after the motion area (offset 304 on i686); the others are placed
// in order after the parts present and their offsets kept in the record.
constexpr uint32_t kMotionAreaOffset = sizeof(ObjectRecordHeader);
constexpr uint32_t kMovementPartOffset = kMotionAreaOffset + sizeof(MotionArea);
static_assert(!VELM_TARGET_32 || kMovementPartOffset == 304, "movement part at 304");
// The alterable values part's size (its pointers widen on x86_64).
constexpr uint32_t kValuesPartSize = sizeof(ValuesPart);

// The animated object's record: header, motion area, movement, animation,
// sprite and values parts, and 32 bytes behind them (752 bytes on i686).
constexpr uint32_t kAnimatedTail = 32;
constexpr uint32_t kAnimatedAnimationOffset = kMovementPartOffset + sizeof(MovementPart);
constexpr uint32_t kAnimatedSpriteOffset = kAnimatedAnimationOffset + sizeof(AnimationPart);
constexpr uint32_t kAnimatedValuesOffset = kAnimatedSpriteOffset + sizeof(SpritePart);
constexpr uint32_t kAnimatedObjectSize = kAnimatedValuesOffset + sizeof(ValuesPart) + kAnimatedTail;
static_assert(!VELM_TARGET_32 || (kAnimatedAnimationOffset == 462 && kAnimatedSpriteOffset == 542 &&
                                  kAnimatedValuesOffset == 578),
              "animated object: parts at 462, 542, 578");
static_assert(!VELM_TARGET_32 || kAnimatedObjectSize == 752, "animated object: 752 bytes");

// The records of the other built-in kinds: text, question, score, lives,
// counter and sub-application objects have a motion area, a sprite part and
// a values part, then 108 bytes of their own (590 on i686); the rich-text
// object has a motion area, a movement part and a sprite part, then 78 bytes
// of its own (576 on i686).
constexpr uint32_t kKindObjectSize =
    sizeof(ObjectRecordHeader) + sizeof(MotionArea) + sizeof(SpritePart) + sizeof(ValuesPart) + 108;
constexpr uint32_t kRichTextObjectSize =
    sizeof(ObjectRecordHeader) + sizeof(MotionArea) + sizeof(MovementPart) + sizeof(SpritePart) + 78;
static_assert(!VELM_TARGET_32 || kKindObjectSize == 590, "kind objects: 590 bytes");
static_assert(!VELM_TARGET_32 || kRichTextObjectSize == 576, "rich-text object: 576 bytes");

// The record: its header, then its parts at the offsets they are placed.
// Each part is null when the object flags give the record none: where it
// would lie, such a record holds its other parts, its kind's data, or
// nothing (a plug-in's record may end with its header).
struct ObjectRecord : ObjectRecordHeader {
  MotionArea* Motion() {
    return (ObjectFlags & kObjMotionArea) ? reinterpret_cast<MotionArea*>(Bytes() + kMotionAreaOffset) : nullptr;
  }
  const MotionArea* Motion() const { return const_cast<ObjectRecord*>(this)->Motion(); }
  MovementPart* Movement() {
    return (ObjectFlags & kObjMovements) ? reinterpret_cast<MovementPart*>(Bytes() + kMovementPartOffset) : nullptr;
  }
  const MovementPart* Movement() const { return const_cast<ObjectRecord*>(this)->Movement(); }
  // The motion area and movement part of a record known to hold them, not
  // tested again: for the movements' own routines, which only such records
  // run (their passes, rows, starts and frees), and for code that has just
  // tested the flags.
  MotionArea* HeldMotion() { return reinterpret_cast<MotionArea*>(Bytes() + kMotionAreaOffset); }
  const MotionArea* HeldMotion() const { return const_cast<ObjectRecord*>(this)->HeldMotion(); }
  MovementPart* HeldMovement() { return reinterpret_cast<MovementPart*>(Bytes() + kMovementPartOffset); }
  const MovementPart* HeldMovement() const { return const_cast<ObjectRecord*>(this)->HeldMovement(); }
  SpritePart* Sprite() {
    const MotionArea* motion = Motion();
    return reinterpret_cast<SpritePart*>(PartAt(motion ? motion->SpriteOffset : 0));
  }
  const SpritePart* Sprite() const { return const_cast<ObjectRecord*>(this)->Sprite(); }
  AnimationPart* Animation() {
    const MotionArea* motion = Motion();
    return reinterpret_cast<AnimationPart*>(PartAt(motion ? motion->AnimationOffset : 0));
  }
  const AnimationPart* Animation() const { return const_cast<ObjectRecord*>(this)->Animation(); }
  ValuesPart* Values() { return reinterpret_cast<ValuesPart*>(PartAt(ValuesOffset)); }
  const ValuesPart* Values() const { return const_cast<ObjectRecord*>(this)->Values(); }

 private:
  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this); }
  uint8_t* PartAt(uint32_t offset) { return offset ? Bytes() + offset : nullptr; }
};

}  // namespace velm
