// The nearest palette index of colours for the length of one drawing call.
#pragma once

#include <cstdint>

#include "velm/palette.h"

namespace velm {
namespace blit {

// The nearest palette index of colours (COLORREF, 24 bits), as
// GetNearestPaletteIndexCached gives it, remembered for one call. Only nonzero answers are kept: those cannot
// change while the palette stays (the palette's own cache keeps a nonzero
// byte), while a 0 from its search may be replaced by a later colour's index.
class NearestIndexMemo {
 public:
  explicit NearestIndexMemo(SharedPalette* palette) : palette_(palette) {}
  uint32_t operator()(uint32_t colour) {
    // Emptied at the first question: most calls have none.
    if (!ready_) {
      for (uint32_t& k : colours_) k = kNone;
      ready_ = true;
    }
    const uint32_t slot = (colour * 0x9E3779B1u) >> (32 - kBits);
    if (colours_[slot] == colour) return indexes_[slot];
    const uint32_t index = static_cast<uint32_t>(GetNearestPaletteIndexCached(palette_, colour));
    if (index) {
      colours_[slot] = colour;
      indexes_[slot] = static_cast<uint8_t>(index);
    }
    return index;
  }

 private:
  static constexpr int kBits = 12;
  static constexpr uint32_t kNone = 0xFFFFFFFFu;  // no 24-bit colour
  SharedPalette* palette_;
  bool ready_ = false;
  uint32_t colours_[1 << kBits];
  uint8_t indexes_[1 << kBits];
};

}  // namespace blit
}  // namespace velm
