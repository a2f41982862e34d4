/*
 * Turns movement descriptions into the bytes of a definition's movements block. The factory
 * functions pack a type's own parameters into raw type data, except for paths, which stay as nodes
 * until the block is written because their names depend on the text form. EncodeMovements then
 * writes a table of entries followed by names and data, asking each movement for its type data on
 * the way. Optional fields replace derived values in the output but never move the bytes around
 * them.
 */
#include "movements.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velm::appwriter {

namespace {

// Four single bytes and six 16-bit values, which must match what PathMovement::Encode writes
// before the name.
constexpr size_t kNodeHeader = 16;
constexpr double kPi = 3.14159265358979323846;

Bytes Words(std::initializer_list<uint16_t> words) {
  ByteWriter out;
  for (uint16_t w : words) out.U16(w);
  return out.Take();
}

Movement Typed(uint16_t type, uint16_t player, Bytes data) {
  Movement m;
  m.type = type;
  m.player = player;
  m.typeData = std::move(data);
  return m;
}

}  // namespace

size_t PathNode::Size(TextForm form) const { return kNodeHeader + EncodeText(name, form).size(); }

Bytes PathMovement::Encode(TextForm form) const {
  // Starting from the opposite extremes lets the first node set both bounds. Without nodes, high
  // is already 0 and only low needs resetting.
  uint16_t low = 0xFFFF, high = 0;
  for (const PathNode& n : nodes) {
    low = std::min<uint16_t>(low, n.speed);
    high = std::max<uint16_t>(high, n.speed);
  }
  if (nodes.empty()) low = 0;
  ByteWriter out;
  out.U16(countField.value_or(static_cast<uint32_t>(nodes.size())));
  out.U16(minSpeed.value_or(low));
  out.U16(maxSpeed.value_or(high));
  out.U8(loop);
  out.U8(reposition);
  out.U8(reverseAtEnd);
  out.U8(0);
  size_t previous = 0;
  for (const PathNode& n : nodes) {
    const size_t size = n.Size(form);
    // Tests the real size, so a given sizeField does not get a longer node past this check.
    if (size > 0xFF) throw std::length_error("a path node beyond 255 bytes");
    const double exact = std::hypot(static_cast<double>(n.dx), static_cast<double>(n.dy));
    // A given length also feeds the factors below. For dx 3 and dy 4 the length is 5 and the
    // factors are 9830 and 13107.
    const int16_t length = n.length.value_or(static_cast<int16_t>(std::lround(exact)));
    auto factor = [length](int16_t d) {
      return length == 0 ? int16_t{0} : static_cast<int16_t>(std::lround(d * 16384.0 / length));
    };
    // Directions turn counter-clockwise on the screen, whose y grows downwards.
    const double turns = std::atan2(-static_cast<double>(n.dy), static_cast<double>(n.dx)) / (2 * kPi);
    // The mask wraps negative angles into 0..31: straight down gives -8, stored as 24, and
    // straight up gives 8.
    const uint8_t direction = static_cast<uint8_t>(std::lround(turns * 32) & 31);
    out.U8(n.previousSizeField.value_or(static_cast<uint8_t>(previous)));
    out.U8(n.sizeField.value_or(static_cast<uint8_t>(size)));
    out.U8(n.speed);
    out.U8(n.direction.value_or(direction));
    out.I16(n.dx);
    out.I16(n.dy);
    out.I16(n.xFactor.value_or(factor(n.dx)));
    out.I16(n.yFactor.value_or(factor(n.dy)));
    out.I16(length);
    out.I16(n.pause);
    out.Raw(EncodeText(n.name, form));
    // Carries the real size, even if this node's sizeField was overridden; the first node gets 0.
    previous = size;
  }
  return out.Take();
}

Bytes Movement::TypeData(TextForm form) const { return path ? path->Encode(form) : typeData; }

Movement Movement::Mouse(int16_t left, int16_t right, int16_t top, int16_t bottom, uint16_t player) {
  return Typed(kMouse, player,
               Words({static_cast<uint16_t>(left), static_cast<uint16_t>(right), static_cast<uint16_t>(top),
                      static_cast<uint16_t>(bottom)}));
}

Movement Movement::RaceCar(uint16_t maxSpeed, uint16_t acceleration, uint16_t deceleration, uint16_t rotationSpeed,
                           uint16_t directionsCode, uint16_t reverseAllowed, uint16_t player) {
  return Typed(kRaceCar, player,
               Words({maxSpeed, acceleration, deceleration, rotationSpeed, 0, directionsCode, reverseAllowed}));
}

Movement Movement::EightDirections(uint16_t maxSpeed, uint16_t acceleration, uint16_t deceleration,
                                   uint32_t allowed, uint16_t player) {
  ByteWriter data;
  for (uint16_t w : {maxSpeed, acceleration, deceleration, uint16_t{0}}) data.U16(w);
  data.U32(allowed);
  return Typed(kEightDirections, player, data.Take());
}

Movement Movement::BouncingBall(uint16_t speed, uint32_t directions, uint16_t randomness, uint16_t angles,
                                uint16_t security, uint16_t deceleration) {
  // The direction mask belongs to the common header, so it is set on the movement and not packed
  // here.
  Movement m = Typed(kBouncingBall, 0, Words({speed, randomness, angles, security, deceleration}));
  m.directions = directions;
  return m;
}

Movement Movement::Path(PathMovement path) {
  Movement m;
  m.type = kPath;
  m.path = std::move(path);
  return m;
}

Movement Movement::Platform(uint16_t maxSpeed, uint16_t acceleration, uint16_t deceleration, uint16_t jumpControl,
                            uint16_t gravity, uint16_t jumpStrength, uint16_t player) {
  return Typed(kPlatform, player, Words({maxSpeed, acceleration, deceleration, jumpControl, gravity, jumpStrength}));
}

Movement Movement::Plugin(std::u16string name, uint32_t createParam, Bytes params) {
  ByteWriter data;
  // Type data begins at offset 12, so 14 zero bytes put the plug-in's parameters at offset 26.
  data.Zeros(kPluginParams - 12);
  data.Raw(params);
  Movement m = Typed(kPlugin, 0, data.Take());
  m.name = std::move(name);
  m.createParam = createParam;
  return m;
}

Bytes EncodeMovements(const std::vector<Movement>& movements, TextForm form) {
  ByteWriter out;
  out.U32(static_cast<uint32_t>(movements.size()));
  const size_t entries = out.Size();
  // Reserves the table, since offsets and sizes are known only once each movement is written.
  // Offsets count from the start of the block: with one movement, its name lies at 4 + 16 = 20.
  out.Zeros(16 * movements.size());
  for (size_t i = 0; i < movements.size(); ++i) {
    const Movement& m = movements[i];
    const size_t nameAt = out.Size();
    out.Raw(EncodeText(m.name, form));
    out.AlignTo(4);
    const size_t dataAt = out.Size();
    out.U16(m.player);
    out.U16(m.type);
    out.U8(m.movesAtStart);
    out.U8(m.options);
    out.U16(m.word6);
    out.U32(m.directions);
    out.Raw(m.TypeData(form));
    const size_t entry = entries + 16 * i;
    out.PatchU32(entry, m.nameOffsetField.value_or(static_cast<uint32_t>(nameAt)));
    out.PatchU32(entry + 4, m.createParam);
    out.PatchU32(entry + 8, m.dataOffsetField.value_or(static_cast<uint32_t>(dataAt)));
    // Taken before the final alignment, so the size covers the 12-byte header and type data but no
    // padding: 20 for a mouse movement.
    out.PatchU32(entry + 12, m.dataSizeField.value_or(static_cast<uint32_t>(out.Size() - dataAt)));
    out.AlignTo(4);
  }
  return out.Take();
}

}  // namespace velm::appwriter
