// Little-endian byte building for the application-file writer: every stored
// field is written one by one, so the layout is the same on every host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace velm::appwriter {

using Bytes = std::vector<uint8_t>;

class ByteWriter {
 public:
  void U8(uint32_t v) { bytes_.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v);
    U16(v >> 16);
  }
  void I16(int32_t v) { U16(static_cast<uint32_t>(v)); }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
  }
  void Raw(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  void Raw(const Bytes& data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
  void Zeros(size_t n) { bytes_.resize(bytes_.size() + n, 0); }
  // Zeros up to the next multiple of n.
  void AlignTo(size_t n) {
    while (bytes_.size() % n) U8(0);
  }
  // Four characters in file order ("PAMU", "ER>>").
  void Tag(const char (&tag)[5]) { Raw(tag, 4); }

  void PatchU16(size_t at, uint32_t v) {
    bytes_.at(at) = static_cast<uint8_t>(v);
    bytes_.at(at + 1) = static_cast<uint8_t>(v >> 8);
  }
  void PatchU32(size_t at, uint32_t v) {
    PatchU16(at, v);
    PatchU16(at + 2, v >> 16);
  }

  size_t Size() const { return bytes_.size(); }
  const Bytes& Data() const { return bytes_; }
  Bytes Take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

inline uint16_t GetU16(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
inline uint32_t GetU32(const Bytes& b, size_t at) {
  return GetU16(b, at) | static_cast<uint32_t>(GetU16(b, at + 2)) << 16;
}
inline void SetU16(Bytes& b, size_t at, uint32_t v) {
  b.at(at) = static_cast<uint8_t>(v);
  b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
inline void SetU32(Bytes& b, size_t at, uint32_t v) {
  SetU16(b, at, v);
  SetU16(b, at + 2, v >> 16);
}

// A four-character code as the 32-bit value whose bytes read as the text in
// memory order.
constexpr uint32_t FourCC(const char (&c)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(c[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(c[3])) << 24;
}

}  // namespace velm::appwriter
