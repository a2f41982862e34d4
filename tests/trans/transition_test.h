// What the transitions tests share: the surface library started around each
// test, the library's clock and random switches (a clock the test sets, draws
// from a list), surfaces of one colour or a pattern, transitions made through
// the export with a parameter block, and pixel reads.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/seams.h"
#include "support/surface_library.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"
#include "velm/transition.h"

namespace transtest {

constexpr uint32_t kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255);

// The clock the library reads, and the draws it gets (then 0 when the list
// runs out).
inline uint32_t g_clock = 0;
inline std::vector<int> g_draws;
inline size_t g_nextDraw = 0;
inline uint32_t TestClock() { return g_clock; }
inline int TestDraw() { return g_nextDraw < g_draws.size() ? g_draws[g_nextDraw++] : 0; }

using Surface = std::unique_ptr<cSurfaceHandle>;

inline Surface MakeSurface(int width, int height, int depth = 32) {
  cSurfaceHandle* prototype = nullptr;
  GetSurfacePrototype(&prototype, depth, SURF_TYPE_MEMORY, SURF_DRIVER_NONE);
  Surface surface(new cSurfaceHandle());
  if (prototype) surface->Create(width, height, prototype);
  return surface;
}

inline Surface SolidSurface(int width, int height, uint32_t colour) {
  Surface surface = MakeSurface(width, height);
  surface->Fill(colour);
  return surface;
}

// Every pixel different from its neighbours (and from the other pattern).
inline uint32_t PatternColour(int x, int y, int seed) {
  return RGB((x * 7 + seed * 40) & 0xFF, (y * 11 + seed * 90) & 0xFF, (x * 3 + y * 5 + seed) & 0xFF);
}
inline Surface PatternSurface(int width, int height, int seed) {
  Surface surface = MakeSurface(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) surface->SetPixel(x, y, PatternColour(x, y, seed));
  return surface;
}

inline std::vector<uint32_t> ReadPixels(cSurfaceHandle* surface) {
  const int width = surface->GetWidth(), height = surface->GetHeight();
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = surface->GetPixelFast(x, y) & 0xFFFFFF;
  return pixels;
}

// A parameter block of u32 fields (and u16 fields where a class has them).
struct Block {
  std::vector<uint8_t> bytes;
  Block& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Block& U16(uint16_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
};

struct TransitionDeleter {
  void operator()(CTransition* t) const {
    if (t) t->Delete();
  }
};
using Transition = std::unique_ptr<CTransition, TransitionDeleter>;

// A four-character id as the library's 32-bit code.
inline uint32_t Code(const char* id) {
  return uint32_t(uint8_t(id[0])) | uint32_t(uint8_t(id[1])) << 8 | uint32_t(uint8_t(id[2])) << 16 |
         uint32_t(uint8_t(id[3])) << 24;
}

inline Transition Make(const char* id, const Block& block = {}) {
  return Transition(CreateTransition(0, Code(id), block.bytes.empty() ? nullptr : block.bytes.data(),
                                     static_cast<uint32_t>(block.bytes.size())));
}

// The surface library, the test clock (at `kStart`) and draws, put back after.
class TransitionTest : public velmtest::SurfaceLibraryTest {
 protected:
  static constexpr uint32_t kStart = 5000;
  void SetUp() override {
    velmtest::SurfaceLibraryTest::SetUp();
    g_clock = kStart;
    g_draws.clear();
    g_nextDraw = 0;
    velm::wipe::SetClockForTest(TestClock);
    velm::wipe::SetRandomForTest(TestDraw);
  }
  void TearDown() override {
    velm::wipe::SetClockForTest(nullptr);
    velm::wipe::SetRandomForTest(nullptr);
    velmtest::SurfaceLibraryTest::TearDown();
  }
};

}  // namespace transtest
