// Object definitions: the header entry of each definition and the stored
// definition data of its type.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "text.h"
#include "transition_record.h"

namespace velm::appwriter {

enum ObjectType : uint16_t { kShapeBackdrop = 0, kImageBackdrop = 1, kAnimatedObject = 2 };

// One definition: its 16-byte header entry {u16 handle, u16 type, u16 options,
// u16 reserved, u32 ink effect, u32 ink parameter}, its name, its shader-effect
// parameters and its data, stored as {u32 unpacked size, u32 packed size, zlib}.
struct ObjectDef {
  uint16_t handle = 0;
  uint16_t type = kAnimatedObject;
  uint16_t options = 0;  // 0x0001 bank items at creation, 0x0040 not created at frame start
  uint16_t reserved = 0;
  uint32_t inkEffect = 0;
  uint32_t inkParam = 0;
  std::u16string name;
  Bytes effectParams;  // {u32 effect index, u32 count, count u32}; empty: none
  Bytes data;          // the definition data as the player inflates it

  std::optional<uint32_t> unpackedField;
  std::optional<uint32_t> packedField;
};

// Backdrop data (types 0 and 1): u32 size, u16 obstacle type, u16 collision
// mode (0 the image mask, otherwise the box), i32 width, i32 height, then the
// shape record or the image handle.
enum Obstacle : uint16_t { kObstacleNone = 0, kObstacleSolid = 1, kObstaclePlatform = 2, kObstacleLadder = 3,
                           kObstacleTransparent = 4 };

struct ShapeBackdrop {
  enum Shape : uint16_t { kLine = 1, kRectangle = 2, kEllipse = 3 };
  enum Fill : uint16_t { kNone = 0, kSolid = 1, kGradient = 2, kMotif = 3 };

  uint16_t obstacle = kObstacleNone;
  uint16_t collisionMode = 0;
  int32_t width = 0, height = 0;
  uint16_t borderThickness = 0;
  uint32_t borderColour = 0;
  uint16_t shape = kRectangle;
  uint16_t fill = kSolid;
  uint32_t colour = 0;        // solid fill, or the gradient's first colour
  uint32_t secondColour = 0;  // gradient
  uint32_t gradientFlags = 0; // bit 0 vertical
  uint16_t motif = 0;         // image handle of a motif fill
  uint32_t lineFlags = 0;     // a line without fill: bit 0 right to left, bit 1 bottom to top

  Bytes Encode() const;
};

struct ImageBackdrop {
  uint16_t obstacle = kObstacleNone;
  uint16_t collisionMode = 0;
  int32_t width = 0, height = 0;
  uint16_t image = 0;

  Bytes Encode() const;
};

// One movement of a definition: u16 player, u16 movement type, u8 moves at
// start, u8 options, u16, u32 direction mask, then the type's own data from
// offset 12 (`typeData`).
struct Movement {
  enum Type : uint16_t { kNone = 0, kMouse = 1, kRaceCar = 2, kEightDirections = 3, kBouncingBall = 4, kPath = 5,
                         kPlatform = 9, kPlugin = 14 };
  uint16_t player = 0;
  uint16_t type = kNone;
  uint8_t movesAtStart = 1;
  uint8_t options = 0;
  uint16_t word6 = 0;
  uint32_t directions = 0;
  Bytes typeData;
  std::u16string name;      // a plug-in movement's name
  uint32_t createParam = 0; // a plug-in movement's CreateMvt parameter

  // The bouncing ball: speed, randomness (0..100), angles code (0 8, 1 16, 2 32
  // directions), security (0..100), deceleration.
  static Movement BouncingBall(uint16_t speed, uint32_t directions, uint16_t randomness = 0, uint16_t angles = 2,
                               uint16_t security = 100, uint16_t deceleration = 0);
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
//   edit data; 14 u16 counter block; 16 u32 object flags; 36 u16 kind data;
//   38 u16 values; 40 u16 strings; 42 u8 options, 43 u8; 46 u32 identifier;
//   54 u32 appearing transition; 58 u32 disappearing transition; 64 bytes in all.
struct ObjectData {
  uint32_t flags = 0x0334;  // background saved, movements, animations, values, sprite
  uint8_t options = 0x08;   // visible at start
  uint8_t options2 = 0;     // bits 4-5 of the u16 at 42: obstacle type
  uint32_t identifier = 0;
  std::vector<Movement> movements;
  std::vector<std::optional<Animation>> animations;
  std::vector<int32_t> values;          // the values block, written when values or valueFlags are given
  std::optional<uint32_t> valueFlags;   // ends the values block; sets option 0x80
  std::vector<std::u16string> strings;  // the strings block (UTF-16), written when not empty
  std::optional<TransitionRecord> appear, disappear;
  Bytes kindData;      // a kind's own data
  Bytes counterBlock;  // counters
  Bytes editData;      // a plug-in's edit data

  Bytes Encode(TextForm form) const;
};

}  // namespace velm::appwriter
