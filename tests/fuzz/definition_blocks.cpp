// The stored blocks of an animated object's definition data, decoded as the
// player decodes them: the header's fix-up; the movements block (its count,
// entries and names) and each movement's data by every built-in movement's
// reader (mouse, race car, eight directions, bouncing ball, platform, a path
// with its nodes and their names, the engine identifiers), each movement's
// data copied into a block of its own size so that a read past it is caught;
// the animations block (its animations, records and directions, the direction
// shown for every direction, the frames) before and after the filling of
// undefined directions and animations; the alterable values and strings
// blocks. The first byte of an input picks the case (bit 0: the texts are
// UTF-16, else ANSI; bit 1: a Direct3D display); the rest is the stored data.
// Seeds are definitions written by the application-file writer: every
// built-in movement, named path nodes, animations with undefined directions
// and animations, values, flags and strings; and movements data that ends
// inside an entry.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/reader/byte_source.h"
#include "data/reader/object_def_data.h"
#include "definitions.h"
#include "movements.h"
#include "objects/animations/animation_data.h"
#include "objects/movements/movement_data.h"
#include "objects/values/value_blocks.h"
#include "support.h"

namespace aw = velm::appwriter;

namespace {

// A promise that failed names its line.
void Check(bool holds, int line = __builtin_LINE()) {
  if (holds) return;
  std::fprintf(stderr, "definition_blocks.cpp:%d: a promise failed\n", line);
  std::abort();
}

// [p, p + n) lies inside [start, start + size).
void CheckInside(const uint8_t* p, uint64_t n, const uint8_t* start, uint64_t size) {
  Check(p >= start && static_cast<uint64_t>(p - start) <= size && n <= size - static_cast<uint64_t>(p - start));
}

// A copy of `n` bytes in a block of exactly that size (one byte for none).
struct ExactCopy {
  uint8_t* bytes;
  explicit ExactCopy(const uint8_t* from, uint32_t n) : bytes(static_cast<uint8_t*>(std::malloc(n ? n : 1))) {
    if (n) std::memcpy(bytes, from, n);
  }
  ~ExactCopy() { std::free(bytes); }
  ExactCopy(const ExactCopy&) = delete;
  ExactCopy& operator=(const ExactCopy&) = delete;
};

bool Mask(int32_t mask, std::initializer_list<int32_t> allowed) {
  for (int32_t a : allowed)
    if (mask == a) return true;
  return false;
}

// A path of an accepted movement: every node inside the path data with room
// for its fields and a terminated name, walked by its size bytes; names read
// within their records.
void CheckPath(const uint8_t* path, uint32_t size, bool wide) {
  const uint32_t count = velm::PathNodeCount(path), unit = wide ? 2 : 1;
  Check(count >= 1);
  const uint8_t* expected = path + velm::kPathNodesAt;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* node = velm::PathNodeAt(path, static_cast<int32_t>(i));
    Check(node == expected);
    const uint32_t nodeSize = node[velm::kNodeSize];
    Check(nodeSize >= velm::kPathNodeName + unit);
    CheckInside(node, nodeSize, path, size);
    Check(velm::PathNodeShort(node, velm::kNodeLength) >= 0);
    const uint32_t room = nodeSize - velm::kPathNodeName;
    if (wide) {
      velm::WideChar name[256];
      velm::PathNodeNameWide(node, name, 256);
      const size_t length = velm::WideLengthWithin(name, 256);
      Check(length < 256 && 2 * (length + 1) <= room);
      velm::WideChar small[4];
      velm::PathNodeNameWide(node, small, 4);
      Check(velm::WideLengthWithin(small, 4) < 4);
    } else {
      char name[256];
      velm::PathNodeNameAnsi(node, name, sizeof name);
      const size_t length = strnlen(name, sizeof name);
      Check(length < sizeof name && length + 1 <= room);
    }
    expected = node + nodeSize;
  }
}

// One movement's data by every reader: what each answers lies in its stated
// range.
void CheckMovementData(const uint8_t* data, uint32_t size, bool wide) {
  const ExactCopy copy(data, size);
  const uint8_t* m = copy.bytes;
  const velm::MovementHeader header = velm::ReadMovementHeader(m, size);
  Check(header.Type == (size >= 4 ? velm::ReadU16(m + 2) : 0));
  Check(!header.StoppedAtStart || size > 4);
  velm::ReadMouseData(m, size);
  const velm::RaceCarData car = velm::ReadRaceCarData(m, size);
  Check(Mask(car.DirectionsMask, {-8, -4, -2, -1}));
  Check(car.Rates.AccelerationStep > 0 && car.Rates.DecelerationStep > 0);
  const velm::EightDirData eight = velm::ReadEightDirData(m, size);
  Check(eight.Rates.AccelerationStep > 0 && eight.Rates.DecelerationStep > 0);
  const velm::BallData ball = velm::ReadBallData(m, size);
  Check(Mask(ball.DirectionRoundMask, {-4, -2, -1}));
  Check(ball.Security <= 12 && ball.Speed >= 0 && ball.DecelerationStep >= 0);
  const velm::PlatformData platform = velm::ReadPlatformData(m, size);
  Check(platform.JumpControl >= 0 && platform.JumpControl <= 3);
  if (size >= velm::kPathData) {
    const uint8_t* path = m + velm::kPathData;
    const uint32_t pathSize = size - velm::kPathData;
    const ExactCopy pathCopy(path, pathSize);
    if (velm::PathNodesInside(pathCopy.bytes, pathSize, wide)) CheckPath(pathCopy.bytes, pathSize, wide);
  }
}

void CheckMovements(velm::ObjectDef* def, bool wide) {
  const uint32_t count = velm::DefMovementCount(def);
  const uint32_t block = velm::DefU16(def, velm::kDefMovementsOffset);
  if (count) Check(block && velm::Inside(block + 4ull, 16ull * count, def->DataSize));
  velm::MovementEntry entry;
  Check(!velm::DefMovementEntry(def, count, &entry));
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t size = 0, seen = 0;
    const uint8_t* data = velm::DefMovementData(def, i, &size, &seen);
    Check(seen == count);
    if (!velm::DefMovementEntry(def, i, &entry)) {
      Check(!data);
      continue;
    }
    Check(data == entry.Data && size == entry.Size);
    CheckInside(entry.Data, entry.Size, def->Data, def->DataSize);
    if (entry.Name) Check(entry.Name >= def->Data && entry.Name + entry.NameBytes == def->Data + def->DataSize);
    velm::WideChar wideName[260];
    velm::MovementNameWide(entry, wideName, 260);
    const size_t units = velm::WideLengthWithin(wideName, 260);
    Check(units < 260 && 2 * units <= entry.NameBytes);
    char ansiName[260];
    velm::MovementNameAnsi(entry, ansiName, sizeof ansiName);
    const size_t bytes = strnlen(ansiName, sizeof ansiName);
    Check(bytes < sizeof ansiName && bytes <= entry.NameBytes);
    velm::IsEngineMovementId(entry.Parameter);
    CheckMovementData(entry.Data, entry.Size, wide);
  }
}

// Every animation's record, every direction shown and its frames lie inside
// the data.
void CheckAnimationBounds(const uint8_t* data, uint32_t size) {
  const velm::AnimationsBlock block(data, size);
  if (!block.count) return;
  Check(velm::Inside(block.at + 4ull, 2ull * block.count, size));
  for (uint32_t i = 0; i < block.count; ++i) {
    const uint32_t record = block.Record(i);
    if (!record) continue;
    Check(velm::Inside(record, velm::kAnimationRecordSize, size));
    for (int32_t d = 0; d < 32; ++d) {
      for (int32_t last : {-1, 17}) {
        bool defined = false;
        const uint32_t direction = block.ShownDirection(record, d, last, &defined);
        if (!direction) {
          Check(!defined);
          continue;
        }
        Check(velm::Inside(direction, velm::kDirectionHeaderSize, size));
        const velm::DirectionView view(data + direction, data + size);
        Check(velm::Inside(direction + velm::kDirectionHeaderSize, 2ull * view.frames, size));
        if (view.frames) view.Image(static_cast<int32_t>(view.frames - 1));
      }
    }
  }
}

// The byte ranges the filling writes or decides by: the word placing the
// block, the slot table, the records of defined animations and their directions' headers. When they do
// not overlap (a record shared by slots counts once), the filling keeps to
// its promises: lent slots name a defined animation's record, undefined
// directions name their nearest defined ones, and filling again changes
// nothing.
bool Disjoint(const velm::AnimationsBlock& block) {
  std::vector<uint8_t> owner(block.size, 0);
  auto claim = [&](uint32_t at, uint32_t n) {
    for (uint32_t k = at; k < at + n; ++k) {
      if (owner[k]) return false;
      owner[k] = 1;
    }
    return true;
  };
  // The header's word that places the block, then the block.
  if (!claim(velm::kDefAnimationsOffset, 2) || !claim(block.at, 4 + 2 * block.count)) return false;
  std::vector<uint32_t> records;
  for (uint32_t i = 0; i < block.count; ++i) {
    const uint32_t record = block.DefinedAnimation(i) ? block.Record(i) : 0;
    if (!record || std::find(records.begin(), records.end(), record) != records.end()) continue;
    records.push_back(record);
    if (!claim(record, velm::kAnimationRecordSize)) return false;
    std::vector<uint32_t> directions;
    for (uint32_t d = 0; d < 32; ++d) {
      const uint32_t direction = block.Direction(record, block.Entry(record, d));
      if (!direction || std::find(directions.begin(), directions.end(), direction) != directions.end()) continue;
      directions.push_back(direction);
      if (!claim(direction, velm::kDirectionHeaderSize)) return false;
    }
  }
  return true;
}

void CheckFilling(uint8_t* data, uint32_t size) {
  const std::vector<uint8_t> before(data, data + size);
  const velm::AnimationsBlock was(before.data(), size);
  const bool disjoint = was.count && Disjoint(was);
  velm::FillAnimationDirections(data, size);
  CheckAnimationBounds(data, size);
  if (!disjoint) return;
  const velm::AnimationsBlock now(data, size);
  Check(now.count == was.count);
  for (uint32_t i = 0; i < was.count; ++i) {
    if (!was.DefinedAnimation(i)) {
      const int16_t slot = now.Slot(i);
      Check(slot <= 0);
      bool named = slot == 0;
      for (uint32_t k = 0; k < was.count && !named; ++k) named = was.DefinedAnimation(k) && was.Slot(k) == -slot;
      Check(named);
      continue;
    }
    Check(now.Slot(i) == was.Slot(i) && now.DefinedAnimation(i));
    const uint32_t record = was.Record(i);
    for (uint32_t d = 0; d < 32; ++d) {
      if (was.Direction(record, was.Entry(record, d))) {
        Check(now.Entry(record, d) == was.Entry(record, d));
        continue;
      }
      const uint16_t word = static_cast<uint16_t>(now.Entry(record, d));
      Check((word & 0x8080) == 0x8080);
      Check(was.Direction(record, was.Entry(record, word & 0x1F)) != 0);
      Check(was.Direction(record, was.Entry(record, (word >> 8) & 0x1F)) != 0);
      for (int32_t last : {-1, 0, 15, 16, 31}) {
        bool defined = true;
        Check(now.ShownDirection(record, static_cast<int32_t>(d), last, &defined) != 0 && !defined);
      }
    }
  }
  const std::vector<uint8_t> once(data, data + size);
  velm::FillAnimationDirections(data, size);
  Check(std::memcmp(once.data(), data, size) == 0);
}

// The values and strings blocks: counts bounded by the data, each string
// inside it and right after the one before.
void CheckValues(const uint8_t* data, uint32_t size) {
  const velm::DefValueBlocks blocks(data, size);
  if (blocks.valuesAt) {
    Check(velm::Inside(blocks.valuesAt, 4ull * blocks.valueCount, size));
    for (uint32_t i = 0; i < blocks.valueCount; ++i) blocks.Value(i);
  } else {
    Check(blocks.valueCount == 0 && blocks.flags == 0);
  }
  if (!blocks.stringsAt) {
    Check(blocks.stringCount == 0);
    return;
  }
  Check(blocks.stringsAt <= size && blocks.stringCount <= (size - blocks.stringsAt) / 2);
  uint32_t at = blocks.stringsAt, start = 0, length = 0, walked = 0;
  for (uint32_t i = 0; i < blocks.stringCount; ++i) {
    const uint32_t from = at;
    if (!blocks.NextString(&at, &start, &length)) break;
    ++walked;
    Check(start == from && at > from);
    Check(velm::Inside(start, 2ull * length, size));
    for (uint32_t k = 0; k < length; ++k) Check(velm::ReadU16(data + start + 2 * k) != 0);
  }
  Check(walked <= blocks.stringCount);
}

aw::Animation Directions(std::initializer_list<int> defined, std::vector<uint16_t> frames) {
  aw::Animation animation;
  for (int d : defined) {
    aw::AnimationDirection direction;
    direction.minSpeed = 10;
    direction.maxSpeed = 60;
    direction.repeat = 2;
    direction.loopBack = 1;
    direction.frames = frames;
    animation.directions[d] = direction;
  }
  return animation;
}

}  // namespace

std::vector<velmfuzz::Bytes> velmfuzz::Seeds() {
  aw::PathMovement path;
  path.loop = 1;
  for (int i = 0; i < 3; ++i) {
    aw::PathNode node;
    node.dx = static_cast<int16_t>(10 * (i + 1));
    node.dy = static_cast<int16_t>(-5 * i);
    node.pause = static_cast<int16_t>(i);
    if (i != 1) node.name = i ? u"Corner" : u"Start";
    path.nodes.push_back(node);
  }
  std::vector<std::vector<aw::Movement>> sets = {
      {aw::Movement::Mouse(-20, 20, -10, 10)},
      {aw::Movement::RaceCar(50, 20, 10, 40), aw::Movement::EightDirections(40, 10, 30, 0x01010101)},
      {aw::Movement::BouncingBall(30, 0xFFFF, 20, 1, 60, 5)},
      {aw::Movement::Path(path)},
      {aw::Movement::Platform(40, 30, 20, 2, 50, 60), aw::Movement::Plugin(u"Mover", 0x44383242, {1, 2, 3})},
  };
  sets[0][0].movesAtStart = 0;
  std::vector<Bytes> seeds;
  for (uint8_t form : {0, 1}) {
    const aw::TextForm text = form ? aw::TextForm::Wide : aw::TextForm::Ansi;
    for (size_t s = 0; s < sets.size(); ++s) {
      aw::ObjectData object;
      object.movements = sets[s];
      if (s % 2 == 0) {
        object.animations = {Directions({0, 8, 16}, {1, 2, 3}), std::nullopt, Directions({4}, {5})};
      } else {
        object.animations = {std::nullopt, Directions({0, 31}, {7, 8})};
        object.options |= aw::ObjectData::kAutoRotation;
      }
      object.values = {1, -2, 300};
      if (s % 2) object.valueFlags = 0x80000001u;
      object.strings = {u"one", u"", u"three"};
      Bytes seed = {form};
      const Bytes data = object.Encode(text);
      seed.insert(seed.end(), data.begin(), data.end());
      seeds.push_back(seed);
    }
  }
  // Two movements whose data ends 12 to 15 bytes into the second entry: one
  // whole entry.
  aw::ObjectData cut;
  cut.movements = sets[4];
  for (uint8_t into = 12; into < 16; ++into) {
    const uint8_t form = into & 1;
    Bytes data = cut.Encode(form ? aw::TextForm::Wide : aw::TextForm::Ansi);
    data.resize(velm::ReadU16(data.data() + 6) + 4u + 16u + into);
    Bytes seed = {form};
    seed.insert(seed.end(), data.begin(), data.end());
    seeds.push_back(seed);
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t length) {
  if (length < 1 || length > (1u << 16)) return 0;
  const bool wide = input[0] & 1, direct3D = input[0] & 2;
  const uint32_t size = static_cast<uint32_t>(length - 1);
  ExactCopy copy(input + 1, size);
  uint8_t* data = copy.bytes;
  if (!velm::FixStoredDefHeader(data, size, direct3D)) {
    Check(size < velm::kDefCommonHeaderSize);
    return 0;
  }
  Check(velm::ReadU16(data + 14) == 0 && velm::ReadU16(data + 10) == velm::ReadU16(input + 1 + 14));
  if (direct3D) Check(!(velm::ReadU32(data + velm::kDefObjectFlags) & 0x1000));
  velm::ObjectDef def;
  std::memset(&def, 0, sizeof def);
  def.Type = 2;
  def.Data = data;
  def.DataSize = size;
  CheckMovements(&def, wide);
  CheckValues(data, size);
  CheckAnimationBounds(data, size);
  for (uint32_t a = 0; a < 4; ++a)
    for (uint32_t d = 0; d < 32; d += 5) {
      uint32_t frames = 0;
      if (const uint16_t* images = velm::DefAnimationFrames(&def, a, d, &frames))
        CheckInside(reinterpret_cast<const uint8_t*>(images), 2ull * frames, data, size);
    }
  CheckFilling(data, size);
  return 0;
}
