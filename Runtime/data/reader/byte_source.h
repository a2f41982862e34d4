// Where the readers of the application data take their bytes from: the
// application file through velmkit's file handles in the player, a block of
// memory in the tests and the fuzzing harness. Positions are absolute in the
// file. Results are velmkit's file codes (velm/result_codes.h).
#pragma once

#include <cstdint>

#include "velm/result_codes.h"

namespace velm {

class ByteSource {
 public:
  // Reads exactly n bytes: FILE_OK, ERR_READ, or ERR_EOF when fewer remain.
  virtual int Read(void* buffer, uint32_t n) = 0;
  // Moves to an absolute position; FILE_OK or ERR_READ (a position beyond the
  // end is refused).
  virtual int Seek(uint32_t position) = 0;
  virtual uint32_t Position() = 0;
  // The size of the whole file.
  virtual uint32_t Size() = 0;

  // Bytes from the current position to the end.
  uint32_t Remaining() {
    const uint32_t size = Size(), at = Position();
    return at < size ? size - at : 0;
  }

 protected:
  ~ByteSource() = default;
};

// A source over a caller's block of memory (not owned).
class MemorySource final : public ByteSource {
 public:
  MemorySource(const void* data, uint32_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  int Read(void* buffer, uint32_t n) override;
  int Seek(uint32_t position) override {
    if (position > size_) return ERR_READ;
    at_ = position;
    return FILE_OK;
  }
  uint32_t Position() override { return at_; }
  uint32_t Size() override { return size_; }

 private:
  const uint8_t* data_;
  uint32_t size_;
  uint32_t at_ = 0;
};

// Little-endian words of stored data.
inline uint16_t ReadU16(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}
inline uint32_t ReadU32(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}
inline int32_t ReadI32(const void* p) { return static_cast<int32_t>(ReadU32(p)); }
inline int16_t ReadI16(const void* p) { return static_cast<int16_t>(ReadU16(p)); }
// Whether `length` bytes at `offset` lie inside a block of `size` bytes.
inline bool Inside(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }
inline void WriteU16(void* p, uint16_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
inline void WriteU32(void* p, uint32_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace velm
