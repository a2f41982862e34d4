// The wide/ANSI compatibility layer, internal side.
#pragma once

#include <windows.h>

namespace velm {
// The current Unicode flag: 1 when the wide system calls are used.
int UnicodeFlag();
// Character offset in the wide form of `text` of the ANSI byte offset `bytes`
// (the file dialog reports its offsets in bytes).
WORD AnsiOffsetToWide(const char* text, WORD bytes, UINT codePage);
}  // namespace velm
