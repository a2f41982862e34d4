// The ANSI forms of the picture-file operations run the wide forms with the
// name converted.
#pragma once

#include "velm/unicode.h"

namespace velm {

// Runs `op` with the wide form of an ANSI name (conversion code page; a null
// name stays null); `noMemory` when the name cannot be converted.
template <typename Op>
int WithWideName(const char* name, int noMemory, Op op) {
  if (!name) return op(nullptr);
  wchar_t* wide = AnsiToWideAlloc(name, -1);
  if (!wide) return noMemory;
  const int result = op(wide);
  FreeConvertedString(wide);
  return result;
}

}  // namespace velm
