// The ink routine table and its lookup.
//
// Two sets, plain and MMX, equal but for INK_BLEND. In each, every layout has
// the four routines of codes 1-6 and 8-12; code 7 stays empty. The two 16-bit
// layouts share the bitwise effects whole and the setups that do not depend on
// the packing. Vector rows take the place of the generic rows where they exist.
// The table is built at compile time, so it is complete before any code runs.
#include <atomic>

#include "pixel/ink_internal.h"

namespace velm {
namespace ink {

SharedPalette* EmptyPalette() {
  static SharedPalette empty = {0x300, kPaletteEntries, {}, nullptr, nullptr, 0, 1};
  return &empty;
}

namespace {

// The row and constant row of an entry: the generic ones, or vector forms.
template <class L, class E>
struct Rows {
  static constexpr InkRowFn row = Routines<L, E>::Row;
  static constexpr InkRowConstantFn rowConstant = Routines<L, E>::RowConstant;
};
#define VELM_INK_VECTOR(L, E, ROW, CONSTANT)                   \
  template <>                                                  \
  struct Rows<L, E> {                                          \
    static constexpr InkRowFn row = ROW;                       \
    static constexpr InkRowConstantFn rowConstant = CONSTANT;  \
  };
#define VELM_INK_ROW(L, E, ROW) VELM_INK_VECTOR(L, E, ROW, (Routines<L, E>::RowConstant))
VELM_INK_VECTOR(Layout8, EffectBlend, BlendRow8, BlendRowConstant8)
VELM_INK_VECTOR(Layout8, EffectBlendMmx, BlendRow8Mmx, BlendRowConstant8Mmx)
VELM_INK_VECTOR(Layout8, EffectAdd, AddRow8, AddRowConstant8)
VELM_INK_VECTOR(Layout8, EffectSub, SubRow8, SubRowConstant8)
VELM_INK_ROW(Layout8, EffectMono, MonoRow8)
VELM_INK_ROW(Layout555, EffectBlend, BlendRow555)
VELM_INK_ROW(Layout565, EffectBlend, BlendRow565)
VELM_INK_ROW(Layout555, EffectBlendMmx, BlendRow555Mmx)
VELM_INK_ROW(Layout565, EffectBlendMmx, BlendRow565Mmx)
VELM_INK_ROW(Layout555, EffectAdd, AddRow555)
VELM_INK_ROW(Layout565, EffectAdd, AddRow565)
VELM_INK_ROW(Layout555, EffectSub, SubRow555)
VELM_INK_ROW(Layout565, EffectSub, SubRow565)
VELM_INK_ROW(Layout555, EffectMono, MonoRow555)
VELM_INK_ROW(Layout565, EffectMono, MonoRow565)
VELM_INK_VECTOR(Layout24, EffectBlend, BlendRow24, BlendRowConstant24)
VELM_INK_VECTOR(Layout24, EffectBlendMmx, BlendRow24Mmx, BlendRowConstant24Mmx)
VELM_INK_VECTOR(Layout24, EffectAdd, AddRow24, AddRowConstant24)
VELM_INK_VECTOR(Layout24, EffectSub, SubRow24, SubRowConstant24)
VELM_INK_ROW(Layout24, EffectMono, MonoRow24)
VELM_INK_VECTOR(Layout32, EffectBlend, BlendRow32, BlendRowConstant32)
VELM_INK_VECTOR(Layout32, EffectBlendMmx, BlendRow32Mmx, BlendRowConstant32Mmx)
VELM_INK_ROW(Layout32, EffectAdd, AddRow32)
VELM_INK_ROW(Layout32, EffectSub, SubRow32)
VELM_INK_ROW(Layout32, EffectMono, MonoRow32)
#undef VELM_INK_ROW
#undef VELM_INK_VECTOR

// The bitwise effects do not depend on the packing of 16-bit words.
template <class L> struct Bitwise { using Type = L; };
template <> struct Bitwise<Layout565> { using Type = Layout555; };

template <class L, class E>
constexpr InkRoutines Entry() {
  using R = Routines<L, E>;
  return InkRoutines{R::Setup, R::Pixel, Rows<L, E>::row, Rows<L, E>::rowConstant};
}
// An entry whose setup is the one shared by layouts of one kind.
template <class L, class E>
constexpr InkRoutines EntrySharedSetup() {
  InkRoutines r = Entry<L, E>();
  r.setup = Routines<typename SetupKind<L>::Type, E>::Setup;
  return r;
}

template <class L>
constexpr void FillLayout(InkRoutineSet& set, int layout, bool mmx) {
  using B = typename Bitwise<L>::Type;
  InkRoutines* row = set.byCode[layout];
  row[INK_BLEND] = mmx ? EntrySharedSetup<L, EffectBlendMmx>() : EntrySharedSetup<L, EffectBlend>();
  row[INK_INVERT] = Entry<B, EffectInvert>();
  row[INK_XOR] = Entry<B, EffectXor>();
  row[INK_AND] = Entry<B, EffectAnd>();
  row[INK_OR] = Entry<B, EffectOr>();
  row[INK_BLEND_COLOR] = EntrySharedSetup<L, EffectBlendColour>();
  row[INK_AND_NOT] = Entry<B, EffectAndNot>();
  row[INK_ADD] = EntrySharedSetup<L, EffectAdd>();
  row[INK_MONO] = EntrySharedSetup<L, EffectMono>();
  row[INK_SUB] = EntrySharedSetup<L, EffectSub>();
  row[INK_BLEND_KEYED] = Entry<L, EffectBlendKeyed>();
}

constexpr InkRoutineSet MakeSet(bool mmx) {
  InkRoutineSet set{};
  FillLayout<Layout8>(set, INK_LAYOUT_8, mmx);
  FillLayout<Layout555>(set, INK_LAYOUT_555, mmx);
  FillLayout<Layout565>(set, INK_LAYOUT_565, mmx);
  FillLayout<Layout24>(set, INK_LAYOUT_24, mmx);
  FillLayout<Layout32>(set, INK_LAYOUT_32, mmx);
  return set;
}

constexpr InkRoutineSet kPlainSet = MakeSet(false);
constexpr InkRoutineSet kMmxSet = MakeSet(true);

std::atomic<const InkRoutineSet*> g_plainOverride{nullptr};
std::atomic<const InkRoutineSet*> g_mmxOverride{nullptr};

}  // namespace

const InkRoutineSet InkRoutineTable[2] = {kPlainSet, kMmxSet};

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
