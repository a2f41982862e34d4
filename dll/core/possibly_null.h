// A member function that an export promises to call with a null object (the
// caller passes the object as its first argument): the compiler may assume
// that `this` is never null and drop a test of it, so the pointer is laundered
// through an empty assembly statement first.
#pragma once

namespace velm {

template <typename T>
inline T* PossiblyNull(T* self) {
  asm("" : "+r"(self));
  return self;
}

}  // namespace velm
