// A fixture for tests that need the surface library: velmkit, linked
// statically into the tests, starts it only when asked.
#pragma once

#include <gtest/gtest.h>

#include "velm/surface_library.h"

namespace velmtest {

class SurfaceLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { InitSurfaceLibrary(); }
  void TearDown() override { FreeSurfaceLibrary(); }
};

}  // namespace velmtest
