// A fixture for tests that make palettes: the thread's palette list for the
// length of a test, and the palettes the test keeps, released before the list
// goes; palettes of given or random colours.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "velm/palette.h"

namespace velmtest {

class PaletteTest : public ::testing::Test {
 protected:
  void SetUp() override { InitThreadPalettes(); }
  void TearDown() override {
    for (SharedPalette* p : held_) ReleasePalette(p);
    held_.clear();
    ReleaseThreadPalettes();
  }
  // Keeps `p` until the test ends.
  SharedPalette* Keep(SharedPalette* p) {
    held_.push_back(p);
    return p;
  }
  SharedPalette* Acquire(const LogPalette256& lp) {
    return Keep(AcquireSharedPalette(reinterpret_cast<const LOGPALETTE*>(&lp)));
  }
  // Entry 0 black, entry i from the function; kept.
  template <typename F>
  SharedPalette* MakePalette(F colourOf) {
    LogPalette256 lp{};
    lp.palVersion = 0x300;
    lp.palNumEntries = 256;
    for (int i = 1; i < 256; ++i) {
      const COLORREF c = colourOf(i);
      lp.palPalEntry[i] = PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), 0};
    }
    return Acquire(lp);
  }

 private:
  std::vector<SharedPalette*> held_;
};

// A 256-entry palette of random colours (entry 0 black), acquired for the
// calling thread.
inline SharedPalette* RandomPalette(std::mt19937& rng) {
  LogPalette256 lp{};
  lp.palVersion = 0x300;
  lp.palNumEntries = 256;
  for (int i = 1; i < 256; ++i) {
    const uint32_t c = rng();
    lp.palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16), 0};
  }
  return AcquireSharedPalette(reinterpret_cast<const LOGPALETTE*>(&lp));
}

}  // namespace velmtest
