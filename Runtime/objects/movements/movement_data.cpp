/*
 * Decodes the stored bytes of a movement into one plain structure per type, reading a field beyond
 * the data's end as 0. The per-type readers go through MovementWord and MovementLong, which do the
 * bounds checks, so they need no size test of their own. Path nodes vary in length and are handled
 * differently: PathNodesInside checks the whole chain once, and PathNodeAt and the name readers
 * rely on that result without checking again.
 */
#include "objects/movements/movement_data.h"

#include "data/reader/byte_source.h"

namespace velm {

const int32_t SpeedFactorTable[101] = {
    2,    3,    4,    6,    8,    10,   12,   16,   20,   24,   48,   56,   64,    72,    80,    88,    96,
    104,  112,  120,  144,  160,  176,  192,  208,  224,  240,  256,  272,  288,   320,   336,   352,   368,
    384,  400,  416,  432,  448,  480,  512,  544,  560,  592,  624,  640,  672,   688,   720,   736,   768,
    784,  816,  848,  864,  896,  928,  944,  976,  992,  1024, 1120, 1216, 1312,  1440,  1536,  1632,  1728,
    1824, 1952, 2048, 2240, 2432, 2688, 2880, 3072, 3264, 3456, 3712, 3904, 4096,  6544,  4914,  5216,  5732,
    6144, 6553, 6962, 7366, 7780, 8192, 9836, 11672, 13316, 14960, 16604, 18248, 19892, 21504, 25600, 25600};

// The entry for 0 is 2, not 0, so a caller that needs zero to mean no change has to test for it
// first, as ReadBallData does. 50 gives 768, three whole units; 101 gives 25856.
int32_t ConvertSpeed(int32_t v) {
  if (v > 100) return static_cast<int32_t>(static_cast<uint32_t>(v) << 8);
  return SpeedFactorTable[v < 0 ? 0 : v];
}

uint16_t MovementWord(const uint8_t* data, uint32_t size, uint32_t offset) {
  // A value only partly inside counts as missing: offset 12 with size 13 gives 0.
  return data && offset + 2 <= size ? ReadU16(data + offset) : 0;
}

uint32_t MovementLong(const uint8_t* data, uint32_t size, uint32_t offset) {
  return data && offset + 4 <= size ? ReadU32(data + offset) : 0;
}

MovementHeader ReadMovementHeader(const uint8_t* data, uint32_t size) {
  MovementHeader header;
  header.Player = MovementWord(data, size, 0);
  header.Type = MovementWord(data, size, 2);
  // Data too short to hold the byte reads as moving.
  header.StoppedAtStart = data && size > 4 && data[4] == 0;
  header.Options = data && size > 5 ? data[5] : 0;
  header.Directions = MovementLong(data, size, 8);
  return header;
}

namespace {

MovementRates ReadRates(const uint8_t* data, uint32_t size, uint32_t offset) {
  MovementRates rates;
  rates.Acceleration = MovementWord(data, size, offset);
  rates.Deceleration = MovementWord(data, size, offset + 2);
  rates.AccelerationStep = ConvertSpeed(static_cast<int32_t>(rates.Acceleration));
  rates.DecelerationStep = ConvertSpeed(static_cast<int32_t>(rates.Deceleration));
  return rates;
}

int16_t Signed(const uint8_t* data, uint32_t size, uint32_t offset) {
  return static_cast<int16_t>(MovementWord(data, size, offset));
}

}  // namespace

MouseData ReadMouseData(const uint8_t* data, uint32_t size) {
  return {Signed(data, size, 12), Signed(data, size, 14), Signed(data, size, 16), Signed(data, size, 18)};
}

RaceCarData ReadRaceCarData(const uint8_t* data, uint32_t size) {
  // A mask rounds a direction down by clearing its low bits: -8 leaves 0, 8, 16 and 24. Only the
  // code's two low bits count, so 5 acts as 1.
  static const int32_t kMasks[4] = {-8, -4, -2, -1};
  RaceCarData car;
  car.MaxSpeed = MovementWord(data, size, 12);
  car.Rates = ReadRates(data, size, 14);
  car.RotationStep = MovementWord(data, size, 18);
  car.DirectionsMask = kMasks[MovementWord(data, size, 22) & 3];
  car.ReverseAllowed = MovementWord(data, size, 24);
  return car;
}

EightDirData ReadEightDirData(const uint8_t* data, uint32_t size) {
  EightDirData eight;
  eight.MaxSpeed = MovementWord(data, size, 12);
  eight.Rates = ReadRates(data, size, 14);
  eight.AllowedMask = MovementLong(data, size, 20);
  return eight;
}

BallData ReadBallData(const uint8_t* data, uint32_t size) {
  BallData ball;
  ball.Speed = MovementWord(data, size, 12);
  ball.Randomness = MovementWord(data, size, 14);
  ball.AnglesCode = MovementWord(data, size, 16);
  ball.DirectionRoundMask = ball.AnglesCode == 0 ? -4 : ball.AnglesCode == 1 ? -2 : -1;
  // The integer division makes 100 give 0, 50 give 6, and 0 to 4 give 12, the value SecurityNudge
  // takes as never.
  ball.Security = (100 - MovementWord(data, size, 18)) / 8;
  const int32_t deceleration = MovementWord(data, size, 20);
  ball.DecelerationStep = deceleration ? ConvertSpeed(deceleration) : 0;
  return ball;
}

PlatformData ReadPlatformData(const uint8_t* data, uint32_t size) {
  PlatformData platform;
  platform.MaxSpeed = MovementWord(data, size, 12);
  platform.Rates = ReadRates(data, size, 14);
  platform.JumpControl = MovementWord(data, size, 18);
  if (platform.JumpControl > 3) platform.JumpControl = 1;
  platform.Gravity = MovementWord(data, size, 20);
  platform.JumpStrength = MovementWord(data, size, 22);
  return platform;
}

uint32_t PathNodeCount(const uint8_t* pathData) { return ReadU16(pathData + kPathCount); }

bool PathNodesInside(const uint8_t* pathData, uint32_t size, bool wide) {
  if (!pathData || size < kPathNodesAt) return false;
  const uint32_t count = PathNodeCount(pathData);
  if (count == 0) return false;
  const uint32_t unit = wide ? 2 : 1;
  uint32_t at = kPathNodesAt;
  for (uint32_t i = 0; i < count; ++i) {
    // The offset never passes size, as each record is checked against the rest before it is added,
    // so the subtraction cannot wrap. The 16 fixed bytes must be there before the size byte is
    // read.
    if (size - at < kPathNodeName) return false;
    const uint8_t* node = pathData + at;
    const uint32_t nodeSize = node[kNodeSize];
    // The smallest record is 17 bytes, or 18 with wide names: the fixed fields and an empty name's
    // terminator. This also keeps the walk from standing still on a size of 0.
    if (nodeSize < kPathNodeName + unit || nodeSize > size - at || PathNodeShort(node, kNodeLength) < 0) return false;
    bool terminated = false;
    for (uint32_t k = kPathNodeName; k + unit <= nodeSize && !terminated; k += unit)
      terminated = wide ? ReadU16(node + k) == 0 : node[k] == 0;
    if (!terminated) return false;
    at += nodeSize;
  }
  return true;
}

const uint8_t* PathNodeAt(const uint8_t* pathData, int32_t index) {
  const uint8_t* node = pathData + kPathNodesAt;
  for (int32_t i = 0; i < index; ++i) node += node[kNodeSize];
  return node;
}

void PathNodeNameWide(const uint8_t* node, WideChar* out, uint32_t room) {
  if (!room) return;
  const uint8_t* text = node + kPathNodeName;
  // An accepted node is larger than 16 bytes, so this does not wrap.
  const uint32_t limit = node[kNodeSize] - kPathNodeName;
  uint32_t n = 0;
  // One unit of room is kept for the terminator: room 4 takes three units of a longer name.
  for (uint32_t k = 0; k + 2 <= limit && n + 1 < room; k += 2, ++n) {
    out[n] = static_cast<WideChar>(ReadU16(text + k));
    if (!out[n]) break;
  }
  out[n < room ? n : room - 1] = 0;
}

void PathNodeNameAnsi(const uint8_t* node, char* out, uint32_t room) {
  if (!room) return;
  const uint8_t* text = node + kPathNodeName;
  const uint32_t limit = node[kNodeSize] - kPathNodeName;
  uint32_t n = 0;
  for (; n < limit && n + 1 < room && text[n]; ++n) out[n] = static_cast<char>(text[n]);
  out[n] = 0;
}

bool IsEngineMovementId(uint32_t id) {
  static const char kIds[9][5] = {"B28D", "B2SP", "B2SS", "B2ST", "B2AX", "B2BB", "B2BG", "B2PL", "B2RC"};
  for (const char* code : kIds)
    if (id == ReadU32(reinterpret_cast<const uint8_t*>(code))) return true;
  return false;
}

}  // namespace velm
