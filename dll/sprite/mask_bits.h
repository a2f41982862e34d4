// Reading and writing runs of mask bits a machine word at a time. A mask row
// is a run of bytes; pixel x is bit (x mod 8) of byte (x / 8), least
// significant bit first, so on a little-endian machine 64 pixels starting at
// a byte boundary are one 64-bit load with pixel x at bit x.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/low_bits.h"
#include "surface/turning.h"

namespace velm::maskbits {

// Bits [pos, pos + 64) of a row of `rowBytes` bytes; bits outside the row
// read as 0, so `pos` may be negative or run past the end.
inline uint64_t Load(const uint8_t* row, int64_t rowBytes, int64_t pos) {
  if (pos < 0) {
    if (pos <= -64) return 0;
    return Load(row, rowBytes, 0) << -pos;
  }
  const int64_t byte = pos >> 3;
  if (byte >= rowBytes) return 0;
  const int shift = static_cast<int>(pos & 7);
  const int64_t avail = rowBytes - byte;
  uint64_t v;
  if (avail >= 9) {
    std::memcpy(&v, row + byte, 8);
    if (shift) v = (v >> shift) | (static_cast<uint64_t>(row[byte + 8]) << (64 - shift));
    return v;
  }
  if (avail == 8) {
    std::memcpy(&v, row + byte, 8);
    return v >> shift;
  }
  uint32_t low = 0;
  if (avail >= 4) {
    std::memcpy(&low, row + byte, 4);
    v = low;
    for (int64_t i = 4; i < avail; ++i) v |= static_cast<uint64_t>(row[byte + i]) << (8 * i);
  } else {
    v = 0;
    for (int64_t i = 0; i < avail; ++i) v |= static_cast<uint64_t>(row[byte + i]) << (8 * i);
  }
  return v >> shift;
}

// A whole row of at most 64 pixels (2, 4, 6 or 8 bytes) as one word.
inline uint64_t LoadShortRow(const uint8_t* row, int64_t rowBytes) {
  switch (rowBytes) {
    case 2: {
      uint16_t v;
      std::memcpy(&v, row, 2);
      return v;
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, row, 4);
      return v;
    }
    case 6: {
      uint32_t low;
      uint16_t high;
      std::memcpy(&low, row, 4);
      std::memcpy(&high, row + 4, 2);
      return low | (static_cast<uint64_t>(high) << 32);
    }
    default: {
      uint64_t v;
      std::memcpy(&v, row, 8);
      return v;
    }
  }
}

using velm::LowBits;

// Loads and stores `count` (1 to 8) bytes at `p` as the low bytes of a word.
inline uint64_t LoadBytes(const uint8_t* p, int count) {
  uint64_t v = 0;
  std::memcpy(&v, p, static_cast<size_t>(count));
  return v;
}
inline void StoreBytes(uint8_t* p, uint64_t v, int count) { std::memcpy(p, &v, static_cast<size_t>(count)); }

inline bool Bit(const uint8_t* row, int64_t x) { return (row[x >> 3] >> (x & 7)) & 1; }

// Truncation toward zero of a double into a 64-bit integer, saturating far
// outside any mask (NaN counts as outside).
inline int64_t Trunc(double v) {
  if (!(v > -4.0e18 && v < 4.0e18)) return v > 0 ? INT64_C(4000000000000000000) : INT64_C(-4000000000000000000);
  return static_cast<int64_t>(v);
}


}  // namespace velm::maskbits
