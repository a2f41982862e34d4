// Puts every test seam of the library back to where the machine leaves it; the
// test runner calls it after each test, so no test sees another's switches.
#pragma once

#include "bank/image_cache.h"
#include "core/seams.h"
#include "drivers/display_modules.h"
#include "pixel/ink.h"
#include "sound/channels.h"
#include "sound/sound_engine.h"
#include "sprite/sprite_images.h"
#include "support/guard.h"
#include "velm/unicode.h"

namespace velmtest {

inline void ResetSeams() {
  FailOperatorNew(false);
  AllocateAboveFourGiB(false);
  velm::ClearAllocFailures();
  velm::SetGuardPageMode(false);
  velm::SetCpuFeatureOverride(-1);
  InitUnicodeLayer();  // probes the flag again
  velm::ink::SetInkTableForTest(nullptr, nullptr);
  velm::SetWideVectorsForTest(-1);
  velm::SetDisplayModuleFolderForTest(nullptr);
  velm::SetCacheClockForTest(nullptr);
  velm::UseBankSpriteImages();
  velm::SetSoundOpener(nullptr);
  velm::SetMciSender(nullptr);
}

}  // namespace velmtest
