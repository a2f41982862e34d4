// No C++ exception leaves the library: every export, every operation of the
// transition object and every dialog procedure runs its body through Guarded,
// which turns an exception into the operation's failure result.
#pragma once

#include <type_traits>

namespace velm::wipe {

template <typename R, typename Body>
R Guarded(R failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

template <typename Body>
void Guarded(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

// A pointer the compiler may not assume to be non-null (`this` included).
template <typename T>
inline bool IsNull(T* pointer) {
  asm("" : "+r"(pointer));
  return pointer == nullptr;
}

}  // namespace velm::wipe
