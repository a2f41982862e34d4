// A frame's event program as the fuzz targets read it: the frame record's
// event-program fields that the block reader fills, and a stream over memory
// with the reads of velmkit's memory input stream.
#pragma once

#include <cstdint>
#include <cstring>

#include "ground/records/run_object_info.h"
#include "velm/result_codes.h"

namespace velmfuzz {

// The frame record's event-program fields.
struct Frame {
  uint8_t* eventProgram = nullptr;
  uint32_t eventProgramSize = 0;
  uint16_t maxObjects = 0;
  uint16_t objectInfoCount = 0;
  uint16_t eventEngineValue = 0;
  uint16_t programCounts[17] = {};
  uint16_t qualifierCount = 0;
  velm::EventQualifier* qualifiers = nullptr;
};

// A stream over memory with the reads of velmkit's memory input stream: a read
// past the end takes what is left and answers ERR_EOF.
class Input {
 public:
  Input(const uint8_t* data, int size) : at_(data), left_(size) {}
  int ReadExact(void* out, int n) {
    if (n == 0) return FILE_OK;
    if (n < 0) return ERR_READ;
    const int take = n < left_ ? n : left_;
    if (take > 0) std::memcpy(out, at_, static_cast<size_t>(take));
    at_ += take, position_ += take, left_ -= take;
    return take < n ? ERR_EOF : FILE_OK;
  }
  int ReadWord(uint16_t* value) {
    uint8_t bytes[2];
    const int error = ReadExact(bytes, 2);
    if (error == FILE_OK) *value = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    return error;
  }
  int ReadDword(uint32_t* value) {
    uint16_t low = 0, high = 0;
    int error = ReadWord(&low);
    if (error == FILE_OK) error = ReadWord(&high);
    if (error == FILE_OK) *value = low | static_cast<uint32_t>(high) << 16;
    return error;
  }
  int ReadWords(uint16_t* values, int count) { return ReadExact(values, 2 * count); }
  int GetPosition() const { return position_; }
  int GetSize() const { return position_ + left_; }

 private:
  const uint8_t* at_;
  int position_ = 0;
  int left_;
};

}  // namespace velmfuzz
