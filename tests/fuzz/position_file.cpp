// The reading of position files, into the model frame of the damaged-input
// tests (support/position_model.h): every count, size, object number and
// offset the file gives is bounded before the model sees it, and what the
// reader hands over is freed with the model.
#include "support.h"
#include "support/position_model.h"

std::vector<velmfuzz::Bytes> velmfuzz::Seeds() {
  velmtest::ModelDamage old;
  old.version = 0x0014;
  velmtest::ModelDamage noText;
  noText.textSize = 0;
  return {velmtest::ModelFile(), velmtest::ModelFile(old), velmtest::ModelFile(noText)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  velmtest::LoadModel(data, size);
  return 0;
}
