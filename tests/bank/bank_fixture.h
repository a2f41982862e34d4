// A media context for the bank tests, in a chosen display mode.
#pragma once

#include <gtest/gtest.h>

#include "media/media_context.h"
#include "velm/bank.h"
#include "velm/media.h"
#include "velm/surface_library.h"

namespace velmtest {

class BankTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitSurfaceLibrary();
    context = CreateMediaContext(nullptr, nullptr);
    ASSERT_NE(context, nullptr);
  }
  void TearDown() override {
    DestroyMediaContext(context);
    FreeSurfaceLibrary();
  }
  void Mode(int mode) { ASSERT_EQ(SetDisplayMode(context, mode), mode); }
  MediaContext* context = nullptr;
};

}  // namespace velmtest
