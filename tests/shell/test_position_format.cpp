// The reading of position files on a model frame (tests/support/
// position_model.h): a whole file loads; each damaged part gives its code;
// damaged files read in guard-page mode end without reading or writing
// beyond a block and without hanging.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/seams.h"
#include "support/position_model.h"

namespace {

using velmtest::LoadModel;
using velmtest::ModelDamage;
using velmtest::ModelFile;

int Load(const velmtest::PositionBytes& file) { return LoadModel(file.data(), file.size()); }

TEST(PositionReading, AWholeFileLoads) {
  EXPECT_EQ(Load(ModelFile()), velm::kPositionOk);
  // The version's high bit is not compared.
  ModelDamage old;
  old.version = 0x0014;
  EXPECT_EQ(Load(ModelFile(old)), velm::kPositionOk);
}

TEST(PositionReading, DamagedPartsGiveTheirCode) {
  struct Case {
    const char* what;
    void (*damage)(ModelDamage&);
    int code;
  };
  const Case cases[] = {
      {"object number beyond the table", [](ModelDamage& d) { d.objectNumber = 16; }, velm::kPositionReadError},
      {"more objects than the table holds", [](ModelDamage& d) { d.objectCount = 17; }, velm::kPositionReadError},
      {"list size not in words", [](ModelDamage& d) { d.listSize = 6; }, velm::kPositionReadError},
      {"list without its closing 0", [](ModelDamage& d) { d.listSize = 2; }, velm::kPositionReadError},
      {"animation offset inside the data but no record", [](ModelDamage& d) { d.animationRecord = 10; },
       velm::kPositionReadError},
      {"animation offset beyond the data", [](ModelDamage& d) { d.animationRecord = 0x10000; },
       velm::kPositionReadError},
      {"frame shown beyond the direction's frames", [](ModelDamage& d) { d.shownFrame = 2; }, velm::kPositionReadError},
      {"path node inside a node", [](ModelDamage& d) { d.pathNode = 11; }, velm::kPositionReadError},
      {"path node beyond the path", [](ModelDamage& d) { d.pathNode = 46; }, velm::kPositionReadError},
      {"object twice in the selection lists", [](ModelDamage& d) { d.selectionTwice = true; },
       velm::kPositionReadError},
      {"global entry size that is not its records'", [](ModelDamage& d) { d.textEntrySize = 40; },
       velm::kPositionReadError},
      {"global entry larger than the file", [](ModelDamage& d) { d.textEntrySize = 0x7FFFFFFF; },
       velm::kPositionReadError},
      {"shader parameter count", [](ModelDamage& d) { d.shaderCount = 100000; }, velm::kPositionReadError},
      {"negative shader parameter count", [](ModelDamage& d) { d.shaderCount = -1; }, velm::kPositionReadError},
      {"odd text size", [](ModelDamage& d) { d.textSize = 5; }, velm::kPositionReadError},
      {"plug-in data larger than the file", [](ModelDamage& d) { d.pluginSize = 1000; }, velm::kPositionReadError},
      {"version of another runtime", [](ModelDamage& d) { d.version = 0x8015; }, velm::kPositionRuntimeVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelDamage damage;
    c.damage(damage);
    EXPECT_EQ(Load(ModelFile(damage)), c.code);
  }
  // A text of size 0 is no text.
  ModelDamage none;
  none.textSize = 0;
  const velmtest::PositionBytes file = ModelFile(none);
  EXPECT_EQ(Load(file), velm::kPositionOk);
}

// Every prefix of a whole file is refused, and damaged files (bytes
// changed, removed or repeated) are read within their bytes: each file ends
// against a guard page. The first of them are read in guard-page mode, where
// every block the reader makes ends against one too (slower: a few thousand).
TEST(PositionReading, DamagedFilesAreReadWithinTheirBytes) {
  const velmtest::PositionBytes whole = ModelFile();
  constexpr size_t kRoom = 4096;
  ASSERT_LT(whole.size() + 16, kRoom);
  uint8_t* block = static_cast<uint8_t*>(velm::GuardAlloc(kRoom, 1));
  const auto read = [&](const uint8_t* data, size_t n) {
    uint8_t* at = block + kRoom - n;
    memcpy(at, data, n);
    return LoadModel(at, n);
  };
  for (size_t n = 0; n < whole.size(); ++n) EXPECT_NE(read(whole.data(), n), velm::kPositionOk) << n;
  std::mt19937 random(46);
  int loaded = 0;
  for (int i = 0; i < 100000; ++i) {
    if (i == 0) velm::SetGuardPageMode(true);
    if (i == 3000) velm::SetGuardPageMode(false);
    velmtest::PositionBytes file = whole;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = random() % file.size();
      switch (random() % 4) {
        case 0: file[at] = static_cast<uint8_t>(random()); break;
        case 1: file[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
        case 2: file.erase(file.begin() + static_cast<ptrdiff_t>(at)); break;
        default: file.insert(file.begin() + static_cast<ptrdiff_t>(at), file[at]); break;
      }
    }
    loaded += read(file.data(), file.size()) == velm::kPositionOk;
  }
  velm::SetGuardPageMode(false);
  velm::GuardFree(block);
  // Bytes that no check reads (reserved words, values) leave some whole.
  EXPECT_LT(loaded, 100000);
}

}  // namespace
