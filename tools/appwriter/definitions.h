// Object definitions: the header entry of each definition and the stored
// definition data of its type.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "effects.h"
#include "kinds.h"
#include "movements.h"
#include "text.h"
#include "transition_record.h"

namespace velm::appwriter {

enum ObjectType : uint16_t { kShapeBackdrop = 0, kImageBackdrop = 1, kAnimatedObject = 2, kText = 3, kQuestion = 4,
                             kScore = 5, kLives = 6, kCounter = 7, kRichText = 8, kSubApplication = 9,
                             kFirstExtension = 32 };  // plug-in slot s has type 32 + s

// One definition: its 16-byte header entry {u16 handle, u16 type, u16 options,
// u16 reserved, u32 ink effect, u32 ink parameter}, its name, its shader-effect
// parameters and its data, stored as {u32 unpacked size, u32 packed size, zlib}.
struct ObjectDef {
  enum Options : uint16_t { kBankItemsOnCreate = 0x0001, kGlobal = 0x0004, kNotCreatedAtStart = 0x0040 };

  uint16_t handle = 0;
  uint16_t type = kAnimatedObject;
  uint16_t options = 0;
  uint16_t reserved = 0;
  uint32_t inkEffect = 0;  // InkEffect code and bits
  uint32_t inkParam = 0;
  std::u16string name;
  std::optional<EffectParams> effectParams;  // stored as {u32 size, the block}; none: size 0
  Bytes data;                                // the definition data as the player inflates it

  std::optional<uint32_t> effectSizeField;
  std::optional<uint32_t> unpackedField;
  std::optional<uint32_t> packedField;
};

// Backdrop data (types 0 and 1): u32 size, u16 obstacle type, u16 collision
// mode (0 the image mask, otherwise the box), i32 width, i32 height, then the
// shape record or the image handle.
enum Obstacle : uint16_t { kObstacleNone = 0, kObstacleSolid = 1, kObstaclePlatform = 2, kObstacleLadder = 3,
                           kObstacleTransparent = 4 };

// The shape record from offset 16: u16 border thickness, u32 border colour,
// u16 shape, u16 fill type, then the fill data: a line without fill its u32
// direction flags, a solid fill its colour, a gradient its two colours and
// u32 flags, a motif its u16 image handle.
struct ShapeBackdrop {
  enum Shape : uint16_t { kLine = 1, kRectangle = 2, kEllipse = 3 };
  enum Fill : uint16_t { kNone = 0, kSolid = 1, kGradient = 2, kMotif = 3 };
  enum LineFlags : uint32_t { kRightToLeft = 0x1, kBottomToTop = 0x2 };
  enum GradientFlags : uint32_t { kVertical = 0x1 };

  uint16_t obstacle = kObstacleNone;
  uint16_t collisionMode = 0;
  int32_t width = 0, height = 0;
  uint16_t borderThickness = 0;
  uint32_t borderColour = 0;
  uint16_t shape = kRectangle;
  uint16_t fill = kSolid;
  uint32_t colour = 0;         // solid fill, or the gradient's first colour
  uint32_t secondColour = 0;   // gradient
  uint32_t gradientFlags = 0;  // kVertical: the first colour at the top
  uint16_t motif = 0;          // image handle of a motif fill
  uint32_t lineFlags = 0;      // without fill

  Bytes Encode() const;
};

struct ImageBackdrop {
  uint16_t obstacle = kObstacleNone;
  uint16_t collisionMode = 0;
  int32_t width = 0, height = 0;
  uint16_t image = 0;

  Bytes Encode() const;
};

// Direction record: u8 minimum speed, u8 maximum speed, i16 repeat count (0 for
// ever), i16 loop-back frame, i16 frame count, the u16 image handles.
struct AnimationDirection {
  uint8_t minSpeed = 0;
  uint8_t maxSpeed = 0;
  int16_t repeat = 0;
  int16_t loopBack = 0;
  std::vector<uint16_t> frames;
};

struct Animation {
  std::array<std::optional<AnimationDirection>, 32> directions;
};

// Definition data of types 2 and above. Offsets of the blocks are u16 from the
// block's start (0 absent). The stored header, in the order the authoring tool
// leaves it and the player rearranges on loading:
//   0 u32 size; 4 u16 animations; 6 u16 movements; 8, 10 u16 0; 12 u16 plug-in
//   edit data; 14 u16 counter block; 16 u32 object flags; 20 8 u16 the
//   qualifiers the object belongs to, ended by 0xFFFF; 36 u16 kind data;
//   38 u16 values; 40 u16 strings; 42 u8 options, 43 u8; 46 u32 identifier;
//   54 u32 appearing transition; 58 u32 disappearing transition; 64 bytes in all.
struct ObjectData {
  enum Flags : uint32_t { kObstacleTests = 0x2, kSaveBackground = 0x4, kMovements = 0x10, kAnimations = 0x20,
                          kValues = 0x100, kSprite = 0x200, kOwnBackground = 0x400, kQuickDisplay = 0x1000,
                          kNeverDestroyed = 0x2000, kNeverDeactivated = 0x4000, kDeactivationAsGiven = 0x8000 };
  // The option byte at 42; its bits 4-5 are the obstacle type (`obstacle`).
  enum Options : uint8_t { kBoxCollision = 0x04, kVisibleAtStart = 0x08, kAutoRotation = 0x40, kValueFlags = 0x80 };

  uint32_t flags = kSaveBackground | kMovements | kAnimations | kValues | kSprite;
  uint8_t options = kVisibleAtStart;
  uint8_t obstacle = kObstacleNone;  // 1 obstacle, 2 platform: bits 4-5 of the option byte
  uint8_t options2 = 0;              // the byte at 43 (not read)
  uint32_t identifier = 0;           // four-character code of the kind, e.g. FourCC("GE2B")
  std::vector<uint16_t> qualifiers;  // at most 8; the words after them are 0xFFFF
  std::vector<Movement> movements;
  std::vector<std::optional<Animation>> animations;
  std::vector<int32_t> values;          // the values block, written when values or valueFlags are given
  std::optional<uint32_t> valueFlags;   // ends the values block; sets kValueFlags
  std::vector<std::u16string> strings;  // the strings block (UTF-16), written when not empty
  std::optional<TransitionRecord> appear, disappear;
  Bytes kindData;      // a kind's own data: TextBlock, CounterDisplay, RichTextBlock, SubApplicationRecord
  Bytes counterBlock;  // CounterBlock of a counter
  Bytes editData;      // EditData of a plug-in object

  Bytes Encode(TextForm form) const;
};

}  // namespace velm::appwriter
