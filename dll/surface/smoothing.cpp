// The edge-smoothing routines of the blit's smoothing pass. Each gets a 3 x 3
// block of destination colours and the matching block of source colours (or
// mask values), rows after each other, and returns the colour for the centre.
// Around a drawn shape, a background pixel next to drawn pixels on both axes
// becomes the weighted average of its block, which softens stair steps.
#include "surface/blit_internal.h"

namespace velm {
namespace blit {

namespace {

// Block positions: 0 1 2 / 3 4 5 / 6 7 8.
constexpr int kCentre = 4;
constexpr int kWeights[9] = {1, 2, 1, 2, 12, 2, 1, 2, 1};  // sum 24

// The centre is a background pixel at an edge: it is background itself, and
// on neither axis are both neighbours background.
template <typename IsBackground>
bool AtEdge(IsBackground background) {
  return background(kCentre) && !(background(1) && background(7)) && !(background(3) && background(5));
}

// Each colour byte: the weighted sum over the block / 24, background
// neighbours counting with the centre's colour.
template <typename IsBackground>
uint32_t Average(const uint32_t* colours, IsBackground background) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t sum = 0;
    for (int i = 0; i < 9; ++i) {
      const uint32_t c = (i != kCentre && background(i)) ? colours[kCentre] : colours[i];
      sum += kWeights[i] * ((c >> shift) & 0xFF);
    }
    out |= (sum / 24) << shift;
  }
  return out;
}

}  // namespace

uint32_t SmoothTransparentEdge(const uint32_t* colours, const uint32_t* sourceColours, intptr_t transparentColour) {
  const uint32_t key = static_cast<uint32_t>(transparentColour) & 0xFFFFFF;
  auto background = [&](int i) { return (sourceColours[i] & 0xFFFFFF) == key; };
  if (!AtEdge(background)) return colours[kCentre];
  return Average(colours, background);
}

uint32_t SmoothMaskedEdge(const uint32_t* colours, const uint32_t* mask, intptr_t keyColour) {
  const uint32_t key = static_cast<uint32_t>(keyColour) & 0xFFFFFF;
  uint32_t block[9];
  for (int i = 0; i < 9; ++i) block[i] = (key != 0 && (colours[i] & 0xFFFFFF) == 0) ? key : colours[i];
  auto background = [&](int i) { return (mask[i] & 0xFFFFFF) == 0; };
  if (!AtEdge(background)) return block[kCentre];
  return Average(block, background);
}

}  // namespace blit
}  // namespace velm
