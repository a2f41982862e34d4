// Pixel-run packing and unpacking.
#include "bank/pixel_runs.h"

#include <cstring>

namespace velm {
namespace {

enum : size_t { kMaxRecord = 127 };

// Walks the units once; with a destination writes the records. Returns the
// packed size with the end byte.
size_t Pack(uint8_t* out, const uint8_t* pixels, size_t length, int option) {
  const int unit = PixelRunUnit(option);
  size_t written = 0;
  auto put = [&](const void* bytes, size_t n) {
    if (out) std::memcpy(out + written, bytes, n);
    written += n;
  };
  const size_t units = unit ? length / unit : 0;
  // Unit i equals unit j (both inside the input).
  auto same = [&](size_t i, size_t j) {
    return i < units && j < units && std::memcmp(pixels + i * unit, pixels + j * unit, unit) == 0;
  };
  // Unit i starts a repeat: for 2- and 3-byte units the next one is equal; for
  // bytes the next two are (a pair stays inside a literal).
  auto startsRepeat = [&](size_t i) { return unit == 1 ? same(i, i + 1) && same(i, i + 2) : same(i, i + 1); };
  size_t i = 0;
  while (i < units) {
    size_t run = 1;
    while (run < kMaxRecord && same(i, i + run)) ++run;
    if (run >= 2) {
      const uint8_t control = static_cast<uint8_t>(run);
      put(&control, 1);
      put(pixels + i * unit, unit);
      i += run;
      continue;
    }
    size_t count = 1;
    while (i + count < units && count < kMaxRecord && !startsRepeat(i + count)) ++count;
    const uint8_t control = static_cast<uint8_t>(0x80 + count);
    put(&control, 1);
    put(pixels + i * unit, count * unit);
    i += count;
  }
  const uint8_t end = 0;
  put(&end, 1);
  return written;
}

}  // namespace

size_t GetPixelRunsSize(const uint8_t* pixels, size_t length, int option) {
  return Pack(nullptr, pixels, length, option);
}

size_t PackPixelRuns(uint8_t* destination, const uint8_t* pixels, size_t length, int option) {
  return Pack(destination, pixels, length, option);
}

}  // namespace velm
