// A definition's animations block as the animations read it: u16, u16 number
// of animations, then an i16 offset per animation from the block's start (0
// or negative: absent; a negative one is another animation's record lent to
// it). An animation record holds 32 i16 offsets of its directions from the
// record's start (0 or negative: absent; once filled, the nearest defined
// directions). A direction: u8 minimum and maximum speed, i16 repeat count,
// i16 loop-back frame, i16 frame count, then the u16 image handles. Byte-level
// and free of the system, so that the native fuzz targets run the same
// decoding; every offset and count is bounded by the definition's data.
#pragma once

#include <cstdint>

namespace velm {

enum : uint32_t { kAnimationRecordSize = 64, kDirectionHeaderSize = 8 };

struct AnimationsBlock {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  uint32_t at = 0;     // 0: none
  uint32_t count = 0;  // animations whose offsets lie inside the data

  // The block of a definition's data (`size` bytes from its start).
  AnimationsBlock(const uint8_t* d, uint32_t s);
  int16_t Slot(uint32_t i) const;
  // The record of slot i (below the count) through its offset's absolute
  // value, or 0 when it lies outside the data.
  uint32_t Record(uint32_t i) const;
  // Entry d (0..31) of a record.
  int16_t Entry(uint32_t record, uint32_t d) const;
  // The direction record of a positive entry, or 0 when it lies outside.
  uint32_t Direction(uint32_t record, int16_t entry) const;
  // A record is defined when one of its directions is.
  bool Defined(uint32_t record) const;
  bool DefinedAnimation(uint32_t i) const;
  // The direction record shown for direction d (0..31) of a record: its own
  // when defined (*defined true), else the nearest defined one its filled
  // entry names, the way the object turns from `lastDefined` (the last
  // defined direction shown, -1 none) deciding a tie; 0 when there is none.
  uint32_t ShownDirection(uint32_t record, int32_t d, int32_t lastDefined, bool* defined) const;
};

// A direction record: its speeds, repeat count, loop-back frame and frames,
// the frame count bounded by the data's end.
struct DirectionView {
  const uint8_t* record;
  uint32_t frames;

  DirectionView(const uint8_t* r, const uint8_t* end);
  int32_t MinSpeed() const { return record[0]; }
  int32_t MaxSpeed() const { return record[1]; }
  int32_t Repeat() const;
  int32_t LoopBack() const;
  // Frame `frame`, below `frames`.
  uint32_t Image(int32_t frame) const;
};

// Fills the undefined directions of every animation of a definition's data
// with their nearest defined ones, and lends undefined animations another
// one's record (frame start, for each definition used).
void FillAnimationDirections(uint8_t* defData, uint32_t size);

}  // namespace velm
