/*
 * Walks a definition's animations block from animation number to direction record by bounded
 * offsets, and fills its gaps in place. The AnimationsBlock constructor finds the block and limits
 * the count; the other lookups build on it and give 0 for an absent or outside offset.
 * FillAnimationDirections rewrites undefined slots as negative offsets and undefined directions as
 * packed pairs of neighbours. ShownDirection decodes those pairs, so the fill has to come first.
 */
#include "objects/animations/animation_data.h"

#include "data/reader/byte_source.h"
#include "data/reader/object_def_data.h"
#include "ground/records/player_memory.h"

namespace velm {

namespace {

// The animations whose rate does not follow the object's speed.
bool FixedRate(uint32_t animation) {
  return animation == 0 || animation == 3 || animation == 4 || animation == 6;
}

// The animations tried, in order, for an undefined animation below 12.
const int8_t kFallbacks[12][4] = {{3, 1, 2, -1}, {2, 0, -1, -1}, {1, 0, -1, -1}, {0, 1, 2, -1},
                                  {0, -1, -1, -1}, {0, 1, 2, -1}, {0, 1, 2, -1}, {1, 2, 0, -1},
                                  {0, 1, 2, -1}, {1, 2, 0, -1}, {0, 1, 2, -1}, {0, 1, 2, -1}};

}  // namespace

// A null, short or blockless definition leaves `at` and `count` at 0, so callers need test only
// the count. The stored count is cut to the words that fit: with 10 bytes after the 4-byte header,
// at most 5 animations remain.
AnimationsBlock::AnimationsBlock(const uint8_t* d, uint32_t s) : data(d), size(s) {
  if (!data || size < kDefCommonHeaderSize) return;
  const uint32_t block = ReadU16(data + kDefAnimationsOffset);
  if (!block || !Inside(block, 4, size)) return;
  at = block;
  count = ReadU16(data + block + 2);
  if (count > (size - block - 4) / 2) count = (size - block - 4) / 2;
}

int16_t AnimationsBlock::Slot(uint32_t i) const { return ReadI16(data + at + 4 + 2 * i); }

uint32_t AnimationsBlock::Record(uint32_t i) const {
  // The negation happens in int, so a slot of -32768 gives 32768 without overflow.
  const int32_t offset = Slot(i) < 0 ? -Slot(i) : Slot(i);
  const uint32_t record = at + static_cast<uint32_t>(offset);
  return offset && Inside(record, kAnimationRecordSize, size) ? record : 0;
}

int16_t AnimationsBlock::Entry(uint32_t record, uint32_t d) const { return ReadI16(data + record + 2 * d); }

uint32_t AnimationsBlock::Direction(uint32_t record, int16_t entry) const {
  const uint32_t direction = record + static_cast<uint32_t>(entry);
  return entry > 0 && Inside(direction, kDirectionHeaderSize, size) ? direction : 0;
}

bool AnimationsBlock::Defined(uint32_t record) const {
  for (uint32_t d = 0; record && d < 32; ++d)
    if (Direction(record, Entry(record, d))) return true;
  return false;
}

// The test for a positive slot matters: a lent slot also leads to a valid record, but the
// animation is not its own.
bool AnimationsBlock::DefinedAnimation(uint32_t i) const { return i < count && Slot(i) > 0 && Defined(Record(i)); }

uint32_t AnimationsBlock::ShownDirection(uint32_t record, int32_t d, int32_t lastDefined, bool* defined) const {
  const int16_t entry = Entry(record, static_cast<uint32_t>(d & 31));
  if (const uint32_t own = Direction(record, entry)) {
    *defined = true;
    return own;
  }
  *defined = false;
  const uint16_t word = static_cast<uint16_t>(entry);
  // Bit 0x4000 marks the lower neighbour as nearer, 0x40 the upper one. With neither, the last
  // defined direction decides: for d 4 between 0 and 8, coming from 0 gives 4, below 16, so 0 is
  // shown; coming from 8 gives 28, so 8 is shown. Without a last direction the upper one wins.
  const bool down = (word & 0x4000) || (!(word & 0x40) && lastDefined >= 0 && ((d - lastDefined) & 31) < 16);
  const uint32_t nearest = (down ? word >> 8 : word) & 0x1F;
  return Direction(record, Entry(record, nearest));
}

DirectionView::DirectionView(const uint8_t* r, const uint8_t* end) : record(r), frames(0) {
  const int16_t n = ReadI16(r + 6);
  // The header must lie before `end`, as Direction ensures, or this difference would go negative.
  // Six bytes after the header leave room for 3 images.
  const uint32_t room = static_cast<uint32_t>((end - r - kDirectionHeaderSize) / 2);
  frames = n > 0 ? (static_cast<uint32_t>(n) < room ? static_cast<uint32_t>(n) : room) : 0;
}

int32_t DirectionView::Repeat() const { return ReadI16(record + 2); }
int32_t DirectionView::LoopBack() const { return ReadI16(record + 4); }
uint32_t DirectionView::Image(int32_t frame) const { return ReadU16(record + kDirectionHeaderSize + 2 * frame); }

void FillAnimationDirections(uint8_t* data, uint32_t size) {
  const AnimationsBlock block(data, size);
  if (!block.count) return;
  // Which animations are defined, before any slot is lent.
  uint8_t* defined = static_cast<uint8_t*>(AllocZeroBlock(block.count));
  if (!defined) return;
  for (uint32_t i = 0; i < block.count; ++i) defined[i] = block.DefinedAnimation(i);
  int16_t firstDefined = 0;
  for (uint32_t i = 0; i < block.count && !firstDefined; ++i)
    if (defined[i]) firstDefined = block.Slot(i);
  for (uint32_t i = 0; i < block.count; ++i) {
    uint8_t* slot = data + block.at + 4 + 2 * i;
    if (!defined[i]) {
      int16_t lent = firstDefined;
      // Animations from 12 up skip the table and borrow the first defined one. With none defined,
      // the slot becomes 0.
      for (int k = 0; i < 12 && k < 4 && kFallbacks[i][k] >= 0; ++k) {
        const uint32_t candidate = static_cast<uint32_t>(kFallbacks[i][k]);
        if (candidate < block.count && defined[candidate]) {
          lent = block.Slot(candidate);
          break;
        }
      }
      // The negative sign keeps the loan recognisable: Record follows its absolute value, while
      // DefinedAnimation still says no.
      WriteU16(slot, static_cast<uint16_t>(-lent));
      continue;
    }
    const uint32_t record = block.Record(i);
    bool has[32];
    for (uint32_t d = 0; d < 32; ++d) has[d] = block.Direction(record, block.Entry(record, d)) != 0;
    for (uint32_t d = 0; d < 32; ++d) {
      if (has[d]) {
        if (i < 16 && FixedRate(i)) {
          // Raising the minimum speed to the maximum leaves a range of 0, so AnimateObject takes
          // the rate without looking at the object's speed.
          uint8_t* direction = data + block.Direction(record, block.Entry(record, d));
          direction[0] = direction[1];
        }
        continue;
      }
      uint32_t up = 1, down = 1;
      while (up < 32 && !has[(d + up) & 31]) ++up;
      while (down < 32 && !has[(d - down) & 31]) ++down;
      const uint32_t u = (d + up) & 31, w = (d - down) & 31;
      uint32_t low = 0x80 | u, high = 0x80 | w;
      if (u == w || up < down)
        low |= 0x40;
      else if (down < up)
        high |= 0x40;
      // With 0 and 8 defined, direction 3 is 5 below and 3 above them, giving low 0x88, high 0xC0
      // and the word 0xC088. The top bit makes the entry negative, so Direction never takes it for
      // an offset.
      WriteU16(data + record + 2 * d, static_cast<uint16_t>(high << 8 | low));
    }
  }
  FreeBlock(defined);
}

}  // namespace velm
