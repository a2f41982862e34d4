// A fixture for tests that need the surface library: velmkit, linked
// statically into the tests, starts it only when asked; surfaces made from
// its prototypes and their pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace velmtest {

// Makes `handle` a surface of `depth` bits and the size given, of `type` (a
// memory surface unless said), without a driver.
inline void MakeSurface(cSurfaceHandle* handle, int depth, int width, int height, int type = SURF_TYPE_MEMORY) {
  cSurfaceHandle* prototype = nullptr;
  GetSurfacePrototype(&prototype, depth, type, SURF_DRIVER_NONE);
  ASSERT_NE(nullptr, prototype);
  ASSERT_NE(nullptr, handle->Create(width, height, prototype));
}

// The word the surface's own GetPixel gives at (x, y): 0xDEADBEEF when it
// writes none.
inline uint32_t PixelWord(cSurfaceHandle* handle, int x, int y) {
  uint32_t colour = 0xDEADBEEF;
  handle->implementation->GetPixel(x, y, &colour);
  return colour;
}

// Its colour: the low 24 bits.
inline uint32_t Pixel(cSurfaceHandle* handle, int x, int y) { return PixelWord(handle, x, y) & 0xFFFFFF; }

class SurfaceLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { InitSurfaceLibrary(); }
  void TearDown() override { FreeSurfaceLibrary(); }
};

}  // namespace velmtest
