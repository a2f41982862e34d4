// The stored data of the built-in movements as their start routines read it:
// the common 12-byte header of every movement, the fields of each type from
// offset 12, and a path's nodes. Byte-level and free of the system, so that
// the native fuzz targets run the same decoding. Every read is bounded by the
// movement's data: a field that does not lie inside it reads 0.
#pragma once

#include <cstdint>

#include "ground/records/wide_text.h"

namespace velm {

// Speeds 0 to 100 in 1/256 units of speed per pass.
extern const int32_t SpeedFactorTable[101];
// v of 100 or less: its table entry (the entry of 0 for a negative v); above
// 100: v << 8.
int32_t ConvertSpeed(int32_t v);

// Words of a movement's data (0 beyond its size).
uint16_t MovementWord(const uint8_t* data, uint32_t size, uint32_t offset);
uint32_t MovementLong(const uint8_t* data, uint32_t size, uint32_t offset);

// The header: u16 player, u16 movement type, u8 moves at start, u8 options,
// u16, u32 mask of the directions a random start direction is drawn from.
struct MovementHeader {
  uint16_t Player;
  uint16_t Type;
  bool StoppedAtStart;  // the moves-at-start byte is there and 0
  uint8_t Options;
  uint32_t Directions;
};
MovementHeader ReadMovementHeader(const uint8_t* data, uint32_t size);

// Acceleration and deceleration with their steps (ConvertSpeed of each).
struct MovementRates {
  uint32_t Acceleration, Deceleration;
  int32_t AccelerationStep, DecelerationStep;
};

// Mouse: the box around the start position, i16 offsets left, right, top,
// bottom.
struct MouseData {
  int16_t Left, Right, Top, Bottom;
};
MouseData ReadMouseData(const uint8_t* data, uint32_t size);

// Race car: maximum speed, the rates, rotation speed, the directions mask of
// its directions code (-8, -4, -2, -1 for 4, 8, 16 or 32 directions), reverse
// allowed.
struct RaceCarData {
  int32_t MaxSpeed;
  MovementRates Rates;
  int32_t RotationStep;
  int32_t DirectionsMask;
  int32_t ReverseAllowed;
};
RaceCarData ReadRaceCarData(const uint8_t* data, uint32_t size);

// Eight directions: maximum speed, the rates, the mask of allowed directions.
struct EightDirData {
  int32_t MaxSpeed;
  MovementRates Rates;
  uint32_t AllowedMask;
};
EightDirData ReadEightDirData(const uint8_t* data, uint32_t size);

// Bouncing ball: speed, randomness, angles code with the direction rounding
// mask it gives (-4, -2, -1), security held as the number of axis bounces let
// through before a nudge ((100 - security) / 8: 12 never nudges), and the
// deceleration step (0: none).
struct BallData {
  int32_t Speed;
  int32_t Randomness;
  int32_t AnglesCode;
  int32_t DirectionRoundMask;
  int32_t Security;
  int32_t DecelerationStep;
};
BallData ReadBallData(const uint8_t* data, uint32_t size);

// Platform: maximum speed, the rates, jump control (0..3; above 3 counts as
// 1), gravity, jump strength.
struct PlatformData {
  int32_t MaxSpeed;
  MovementRates Rates;
  int32_t JumpControl;
  int32_t Gravity;
  int32_t JumpStrength;
};
PlatformData ReadPlatformData(const uint8_t* data, uint32_t size);

// The path data from offset 12 of the movement: u16 node count, u16 minimum
// and maximum speed, u8 loop, reposition and reverse-at-end flags, a spare
// byte, then the node records from offset 10. A node record: u8 size of the
// previous record, u8 size of this one, u8 speed, u8 direction, i16 dx, dy,
// x factor, y factor, length and pause, then its name from offset 16 in the
// application's text form, ended by a zero.
enum : uint32_t { kPathData = 12, kPathNodesAt = 10, kPathNodeName = 16 };
enum : uint32_t { kPathCount = 0, kPathMinSpeed = 2, kPathMaxSpeed = 4, kPathLoop = 6, kPathReposition = 7,
                  kPathReverseAtEnd = 8 };
enum : uint32_t { kNodeSize = 1, kNodeSpeed = 2, kNodeDirection = 3, kNodeDx = 4, kNodeDy = 6, kNodeXFactor = 8,
                  kNodeYFactor = 10, kNodeLength = 12, kNodePause = 14 };
// True when the path's `count` nodes (at least one), each big enough for its
// fields and a terminated name, lie inside `size` bytes of path data with
// lengths that are not negative. Only such a path is walked.
bool PathNodesInside(const uint8_t* pathData, uint32_t size, bool wide);
uint32_t PathNodeCount(const uint8_t* pathData);
// Node `index` (below the count) of a path PathNodesInside accepted, walked
// by the size bytes from the first.
const uint8_t* PathNodeAt(const uint8_t* pathData, int32_t index);
inline int16_t PathNodeShort(const uint8_t* node, uint32_t at) {
  return static_cast<int16_t>(node[at] | node[at + 1] << 8);
}
// The name of a node of an accepted path: its UTF-16 units (wide data) or its
// bytes (ANSI data), at most room - 1 of them and the terminator, never past
// the node's record.
void PathNodeNameWide(const uint8_t* node, WideChar* out, uint32_t room);
void PathNodeNameAnsi(const uint8_t* node, char* out, uint32_t room);

// The four characters (in memory order) of the CreateMvt parameters that make
// a plug-in movement an engine movement.
bool IsEngineMovementId(uint32_t id);

}  // namespace velm
