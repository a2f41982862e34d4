// Widening an ANSI event program to UTF-16, free of Windows calls: the caller
// gives the conversion of texts (event_program_code_page.cpp: the system's).
#pragma once

#include <cstddef>
#include <cstdint>

namespace velm {

// Converts the `bytes` bytes of `text` in `codePage` to UTF-16 as
// MultiByteToWideChar does: with `out` null, the units it takes; else the units
// written to `out` (room for `units`); 0 when it cannot.
using TextWidener = int (*)(unsigned codePage, const char* text, int bytes, uint16_t* out, int units);

// 0, ERR_BAD_DATA or ERR_NO_MEMORY; *widened is a new MemAlloc block of
// *widenedSize bytes.
int WidenProgramWith(const uint8_t* program, size_t size, unsigned codePage, TextWidener widen, uint8_t** widened,
                     size_t* widenedSize);

}  // namespace velm
