// The reset that the test runner applies around every test puts each seam of
// the library back: every switch is thrown, then the reset must undo it.
#include <gtest/gtest.h>

#include "core/processor_features.h"
#include "core/unicode_layer.h"
#include "drivers/display_modules.h"
#include "support/seam_reset.h"
#include "testmodule/testmodule.h"
#include "velm/memory.h"

namespace {

TEST(SeamReset, PutsEverySwitchBack) {
  // The probed values are read before any switch is thrown; read later they would just repeat the
  // overrides.
  const int probedCpu = velm::ProbeCpuFeatures();
  const int probedUnicode = InitUnicodeLayer();
  const int probedLevel = velm::VectorLevel();
  const InkRoutines* ownInk = velm::ink::FindInkRoutines(0, false, 1);
  ASSERT_NE(ownInk, nullptr);
  // An empty set is enough, because the lookup result is compared by address.
  static const InkRoutineSet kOtherInk{};

  velm::InjectAllocFailures(0, 1000);
  velm::SetGuardPageMode(true);
  // Flipping one bit makes the override differ from the probed word on any processor. The Unicode
  // flag and vector level are inverted for the same reason; a switch set to its normal value would
  // prove nothing.
  velm::SetCpuFeatureOverride(probedCpu ^ velm::kCpuMmx);
  velm::SetUnicodeFlagForTest(!probedUnicode);
  velm::ink::SetInkTableForTest(&kOtherInk, &kOtherInk);
  velm::SetWideVectorsForTest(probedLevel ? 0 : 1);
  velm::SetDisplayModuleFolderForTest(velmtest::TestModuleFolder().c_str());

  velmtest::ResetSeams();

  void* block = nullptr;
  // With failures still armed, this small request would be refused.
  EXPECT_EQ(MemAlloc(16, &block), 1) << "allocation failures";
  EXPECT_FALSE(velm::IsGuardBlock(block)) << "guard pages";
  MemFree(&block);
  EXPECT_FALSE(velm::GuardPageMode());
  EXPECT_EQ(velm::CpuFeatureWord(), probedCpu);
  EXPECT_EQ(velm::UnicodeFlag(), probedUnicode);
  EXPECT_EQ(velm::ink::FindInkRoutines(0, false, 1), ownInk);
  EXPECT_EQ(velm::VectorLevel(), probedLevel);
  EXPECT_EQ(velm::DisplayModuleFolderForTest(), nullptr);
}

}  // namespace
