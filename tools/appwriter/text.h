// Texts of the application data: UTF-16 in wide data ("PAMU"), one byte per
// character in ANSI data ("PAME").
#pragma once

#include <string>
#include <string_view>

#include "bytes.h"

namespace velm::appwriter {

enum class TextForm : uint8_t { Wide, Ansi };

// The text followed by its terminating zero. ANSI data takes each character
// up to 0xFF as its byte (the Latin-1 range, which the ANSI code page 1252
// shares outside 0x80-0x9F) and '?' for any other.
Bytes EncodeText(std::u16string_view text, TextForm form);
// The same without the terminator.
Bytes EncodeTextBare(std::u16string_view text, TextForm form);

}  // namespace velm::appwriter
