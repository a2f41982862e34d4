// Parameter blocks: a transition's parameters stored as a raw little-endian
// copy of its fields in their order (u32 and u16 fields). A class lists its
// fields once, in a Fields(ParamBlock&) routine; the same list measures the
// block, writes it and reads it.
#pragma once

#include <cstdint>

namespace velm::wipe {

class ParamBlock {
 public:
  enum Mode { kMeasure, kWrite, kRead };

  // `bytes` may be null for kMeasure.
  ParamBlock(Mode mode, void* bytes) : mode_(mode), bytes_(static_cast<uint8_t*>(bytes)) {}

  void U32(uint32_t& field) { Field(&field, 4); }
  void U16(uint16_t& field) { Field(&field, 2); }
  int size() const { return size_; }

 private:
  template <typename T>
  void Field(T* field, int width) {
    uint8_t* at = bytes_ ? bytes_ + size_ : nullptr;
    if (mode_ == kWrite) {
      for (int i = 0; i < width; ++i) at[i] = static_cast<uint8_t>(*field >> (8 * i));
    } else if (mode_ == kRead) {
      T value = 0;
      for (int i = 0; i < width; ++i) value = static_cast<T>(value | static_cast<T>(at[i]) << (8 * i));
      *field = value;
    }
    size_ += width;
  }

  Mode mode_;
  uint8_t* bytes_;
  int size_ = 0;
};

// `value` brought into [low, high].
inline uint32_t ClampU32(uint32_t value, uint32_t low, uint32_t high) {
  return value < low ? low : value > high ? high : value;
}

}  // namespace velm::wipe
