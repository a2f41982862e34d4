// The movements of a definition as its movements block stores them: the
// common 12-byte header of every movement and the data of each type.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "text.h"

namespace velm::appwriter {

// One node of a path: {u8 size of the previous node, u8 size of this node,
// u8 speed, u8 direction, i16 dx, i16 dy, i16 x factor, i16 y factor, i16
// length, i16 pause}, then the node's name (in the data's text form) and its
// terminator. Direction, length and factors follow from dx and dy unless given.
struct PathNode {
  int16_t dx = 0, dy = 0;
  uint8_t speed = 50;   // 0..250
  int16_t pause = 0;    // in units of 20 ms
  std::u16string name;  // empty: an unnamed node

  std::optional<uint8_t> direction;  // default: the nearest of 32 directions (0 right, 8 up)
  std::optional<int16_t> length;     // default: the rounded length of (dx, dy)
  std::optional<int16_t> xFactor, yFactor;  // default: dx and dy x 16384 / length (0 for length 0)
  std::optional<uint8_t> sizeField, previousSizeField;

  // The record's size: 16 bytes and the name with its terminator.
  size_t Size(TextForm form) const;
};

// Path data from offset 12 of the movement: u16 node count, u16 minimum
// speed, u16 maximum speed, u8 loop, u8 reposition, u8 reverse at end, u8
// (not read), then the nodes back to back.
struct PathMovement {
  std::optional<uint16_t> minSpeed, maxSpeed;  // default: the lowest and highest node speed
  uint8_t loop = 0;
  uint8_t reposition = 0;
  uint8_t reverseAtEnd = 0;
  std::vector<PathNode> nodes;
  std::optional<uint16_t> countField;

  // Nodes longer than 255 bytes have no size byte: std::length_error.
  Bytes Encode(TextForm form) const;
};

// One movement of a definition: u16 player, u16 movement type, u8 moves at
// start, u8 options, u16, u32 direction mask, then the type's own data from
// offset 12. Its entry in the movements block is {u32 name offset, u32
// parameter for the plug-in's CreateMvt, u32 data offset, u32 data size}.
struct Movement {
  enum Type : uint16_t { kNone = 0, kMouse = 1, kRaceCar = 2, kEightDirections = 3, kBouncingBall = 4, kPath = 5,
                         kPlatform = 9, kPlugin = 14 };
  // Where a plug-in movement's own parameters start in its movement data
  // (offset 12 holds the slot that the player fills, the rest is zero).
  static constexpr size_t kPluginParams = 26;

  uint16_t player = 0;
  uint16_t type = kNone;
  uint8_t movesAtStart = 1;
  uint8_t options = 0;
  uint16_t word6 = 0;
  uint32_t directions = 0;
  Bytes typeData;                     // from offset 12 (ignored when `path` is set)
  std::optional<PathMovement> path;   // a path's data, written in the data's text form
  std::u16string name;                // written in the data's text form; a plug-in's file name without ".mvx"
  uint32_t createParam = 0;           // a plug-in movement's CreateMvt parameter

  std::optional<uint32_t> nameOffsetField, dataOffsetField, dataSizeField;

  // The type's data from offset 12.
  Bytes TypeData(TextForm form) const;

  // Mouse: the box around the start position (i16 left, right, top, bottom offsets).
  static Movement Mouse(int16_t left, int16_t right, int16_t top, int16_t bottom, uint16_t player = 1);
  // Race car: maximum speed, acceleration, deceleration, rotation speed, an
  // ignored word, directions code (0..3: 4, 8, 16 or 32 directions), reverse allowed.
  static Movement RaceCar(uint16_t maxSpeed, uint16_t acceleration, uint16_t deceleration, uint16_t rotationSpeed,
                          uint16_t directionsCode = 3, uint16_t reverseAllowed = 1, uint16_t player = 1);
  // Eight directions: maximum speed, acceleration, deceleration, an ignored
  // word, the u32 mask of allowed directions.
  static Movement EightDirections(uint16_t maxSpeed, uint16_t acceleration, uint16_t deceleration,
                                  uint32_t allowed = 0x11111111, uint16_t player = 1);
  // The bouncing ball: speed, randomness (0..100), angles code (0 8, 1 16, 2 32
  // directions), security (0..100), deceleration.
  static Movement BouncingBall(uint16_t speed, uint32_t directions, uint16_t randomness = 0, uint16_t angles = 2,
                               uint16_t security = 100, uint16_t deceleration = 0);
  static Movement Path(PathMovement path);
  // Platform: maximum speed, acceleration, deceleration, jump control (0 none,
  // 1 up with left or right, 2 fire 1, 3 fire 2), gravity, jump strength.
  static Movement Platform(uint16_t maxSpeed, uint16_t acceleration, uint16_t deceleration, uint16_t jumpControl,
                           uint16_t gravity, uint16_t jumpStrength, uint16_t player = 1);
  // A movement plug-in: its file name, the CreateMvt parameter (an engine
  // movement's four-character code) and its own parameters from offset 26.
  static Movement Plugin(std::u16string name, uint32_t createParam, Bytes params = {});
};

// The movements block: u32 count, the 16-byte entries, then per movement its
// name and its data, each starting at a multiple of four.
Bytes EncodeMovements(const std::vector<Movement>& movements, TextForm form);

}  // namespace velm::appwriter
