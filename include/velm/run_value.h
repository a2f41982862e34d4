// RunValue: the 16-byte typed value of expressions, global values and
// alterable values: a 32-bit type (0 integer, 1 string, 2 double) and the value
// at offset 8.
#pragma once

#include <cstdint>

#include "velm/platform.h"

namespace velm {

enum : uint32_t { kValueInteger = 0, kValueString = 1, kValueDouble = 2 };

struct RunValue {
  uint32_t Type;
  uint32_t Reserved;
  union {
    int32_t Int;
    double Double;
    const wchar_t* String;  // not owned; null reads as ""
  };
};
static_assert(sizeof(RunValue) == 16, "RunValue: 16 bytes");

}  // namespace velm
