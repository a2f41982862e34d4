// One plan kept between calls: the work a routine prepares from its sizes
// alone (a picture is often stretched the same way again and again), held one
// at a time, taken by the call that uses it and handed back after. Calls on
// other threads find the slot empty and make their own.
#pragma once

#include <atomic>
#include <cstddef>

namespace velm {

template <typename T>
class KeptPlan {
 public:
  using FreeFn = void (*)(T*);
  // Plans holding more than `most` bytes are not kept.
  constexpr KeptPlan(FreeFn free, size_t most) : free_(free), most_(most) {}

  // The kept plan when `same(plan)` says it fits, else nullptr (a plan that
  // does not fit is freed).
  template <typename Same>
  T* Take(Same same) {
    T* p = slot_.exchange(nullptr);
    if (p && same(*p)) return p;
    if (p) free_(p);
    return nullptr;
  }

  // Hands `p` (holding `bytes` bytes; may be null) back, in place of the plan
  // kept before.
  void Keep(T* p, size_t bytes) {
    if (!p) return;
    if (bytes > most_) {
      free_(p);
      return;
    }
    T* before = slot_.exchange(p);
    if (before) free_(before);
  }

 private:
  std::atomic<T*> slot_{nullptr};
  FreeFn free_;
  size_t most_;
};

}  // namespace velm
