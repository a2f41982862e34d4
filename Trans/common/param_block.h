// Parameter blocks: a transition's parameters stored as a raw little-endian
// copy of its fields in their order (u32 and u16 fields). A class's parameters
// list their fields once, in a Fields(ParamBlock&) routine; the same list
// measures the block, writes it and reads it. Stored blocks come from the
// application data: they are read without the system (no Windows calls here
// nor in the parameter headers of the families), so that the reading also
// compiles natively.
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

// Writes the block of `params` (a class's parameters: Fields and Clamp) into
// `buffer` (when not null); its size.
template <class Params>
int WriteParamBlock(Params& params, void* buffer) {
  ParamBlock block(buffer ? ParamBlock::kWrite : ParamBlock::kMeasure, buffer);
  params.Fields(block);
  return block.size();
}

// The size of the block of `params`.
template <class Params>
int ParamBlockSize(Params& params) {
  return WriteParamBlock(params, nullptr);
}

// Reads a stored block of `size` bytes into `params` when it holds the whole
// block (only the block's bytes are read), then brings the values into their
// ranges; a null or shorter block leaves the parameters as they are. Whether
// it was read.
template <class Params>
bool ReadParamBlock(Params& params, const void* data, uint32_t size) {
  if (!data || size < static_cast<uint32_t>(ParamBlockSize(params))) return false;
  ParamBlock read(ParamBlock::kRead, const_cast<void*>(data));
  params.Fields(read);
  params.Clamp();
  return true;
}

// `value` brought into [low, high].
inline uint32_t ClampU32(uint32_t value, uint32_t low, uint32_t high) {
  return value < low ? low : value > high ? high : value;
}

}  // namespace velm::wipe
