// The ink routine table and its lookup. The effect routines are filled in by
// the code that provides them; an entry still empty makes the ink blits draw
// nothing.
#include <atomic>

#include "velm/ink.h"

namespace velm {
namespace ink {

const InkRoutineSet InkRoutineTable[2] = {};

namespace {
std::atomic<const InkRoutineSet*> g_plainOverride{nullptr};
std::atomic<const InkRoutineSet*> g_mmxOverride{nullptr};
}  // namespace

const InkRoutines* FindInkRoutines(int layout, bool mmx, int effect) {
  if (layout < 0 || layout >= INK_LAYOUT_COUNT) return nullptr;
  if (effect < INK_BLEND || effect > INK_BLEND_KEYED || effect == INK_NOP) return nullptr;
  const InkRoutineSet* set = (mmx ? g_mmxOverride : g_plainOverride).load(std::memory_order_acquire);
  if (!set) set = &InkRoutineTable[mmx ? 1 : 0];
  return &set->byCode[layout][effect];
}

void SetInkTableForTest(const InkRoutineSet* plain, const InkRoutineSet* mmx) {
  g_plainOverride.store(plain, std::memory_order_release);
  g_mmxOverride.store(mmx, std::memory_order_release);
}

}  // namespace ink
}  // namespace velm
