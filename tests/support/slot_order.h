// Slot-order checks for the classes whose virtual tables are a binary
// interface (plug-ins, display modules and the player call their operations by
// slot). A class joins by listing its operations in their published order:
//
//   const velmtest::Slot slots[] = {
//       VELM_SLOT(CFillData, DeleteThis, 0), VELM_SLOT(CFillData, SetOffset, 732), ...};
//   velmtest::ExpectSlotOrder("CFillData", slots);
//
// ExpectSlotOrder checks that the compiler put operation k in slot k, which
// fails as soon as a virtual destructor (two slots with this compiler) or a
// stray virtual comes back. ExpectTableMatchesExports checks a table taken from
// an object that velmkit.dll built: the slot of every operation that has an
// export ordinal holds the function exported under that ordinal. CallSlot
// calls an operation through a table, as a plug-in does.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "velm/platform.h"

namespace velmtest {

// One published operation: its name, the slot the compiler gave it (-1 when
// the member is not virtual) and its export ordinal (0 when it has none).
struct Slot {
  const char* name;
  int slot;
  int ordinal;
};

// Slot of a virtual operation, from its pointer to member (Itanium C++ ABI, as
// GCC lays it out on both targets: 1 + the byte offset in the table).
template <typename F>
int SlotOf(F member) {
  struct {
    uintptr_t ptr;
    ptrdiff_t adj;
  } rep;
  static_assert(sizeof(rep) == sizeof(member), "member pointer layout");
  std::memcpy(&rep, &member, sizeof(rep));
  return (rep.ptr & 1) ? static_cast<int>((rep.ptr - 1) / sizeof(void*)) : -1;
}

#define VELM_SLOT(Class, op, ordinal) \
  velmtest::Slot { #op, velmtest::SlotOf(&Class::op), ordinal }
// For a name that is overloaded: the member's type picks the operation.
#define VELM_SLOT_OF_TYPE(Class, op, Type, ordinal) \
  velmtest::Slot { #op, velmtest::SlotOf(static_cast<Type>(&Class::op)), ordinal }

// Operation k of `slots` sits in slot `first + k`.
template <size_t N>
void ExpectSlotOrder(const char* cls, const Slot (&slots)[N], int first = 0) {
  for (size_t k = 0; k < N; ++k) {
    EXPECT_EQ(slots[k].slot, first + static_cast<int>(k)) << cls << "::" << slots[k].name;
  }
}

// The table that `object` points at.
inline void* const* TableOf(const void* object) {
  void* const* table;
  std::memcpy(&table, object, sizeof(table));
  return table;
}

// What velmkit.dll exports under `ordinal`.
inline void* Export(HMODULE dll, int ordinal) {
  return reinterpret_cast<void*>(GetProcAddress(dll, MAKEINTRESOURCEA(ordinal)));
}

// Every operation with an ordinal: its slot in `table` (a table of the DLL)
// holds the exported function.
template <size_t N>
void ExpectTableMatchesExports(const char* cls, void* const* table, HMODULE dll, const Slot (&slots)[N]) {
  for (const Slot& s : slots) {
    if (!s.ordinal || s.slot < 0) continue;
    void* exported = Export(dll, s.ordinal);
    ASSERT_NE(exported, nullptr) << cls << "::" << s.name << " ordinal " << s.ordinal;
    EXPECT_EQ(table[s.slot], exported) << cls << "::" << s.name << " in slot " << s.slot << ", ordinal "
                                       << s.ordinal;
  }
}

// Member calls as the compiler makes them: `this` first, thiscall on i686.
#if VELM_TARGET_32
#define VELM_THISCALL __attribute__((thiscall))
#else
#define VELM_THISCALL
#endif

// Calls slot `slot` of `object`'s table with `args`.
template <typename R, typename... Args>
R CallSlot(void* object, int slot, Args... args) {
  using Fn = R(VELM_THISCALL*)(void*, Args...);
  return reinterpret_cast<Fn>(TableOf(object)[slot])(object, args...);
}

// Calls an exported member function (a constructor, a non-virtual member)
// on `object`.
template <typename R, typename... Args>
R CallMember(void* function, void* object, Args... args) {
  using Fn = R(VELM_THISCALL*)(void*, Args...);
  return reinterpret_cast<Fn>(function)(object, args...);
}

}  // namespace velmtest
