// Error message boxes of the player. An error code of the player is the
// identifier of its text in the string table (player_strings.rc); the stream
// error codes 0x40000001, 0x40000002 and 0x40000005 show text 9.
#pragma once

#include <windows.h>

#include "ground/records/app_format.h"

namespace velm {


// The text that ShowErrorMessage shows for a code (for code 4 prefixed by the
// loader's current file name and " : ").
void FormatErrorMessage(int code, wchar_t* text, int capacity);
// Shows the text of the code in a box without caption. Callers test ShowErrors
// bit 0 first.
void ShowErrorMessage(HWND owner, int code);
// Texts 13 and 21 with the file name in place of their "%s"; shown only while
// ShowErrors bit 0 is set.
void ShowCannotFindMessage(const wchar_t* name);
void ShowCannotLoadMessage(const wchar_t* name);
// The text with its first "%s" replaced by `name`; "%%" gives "%", any other
// "%" stands as written. Never reads beyond `name`; the output is cut to fit.
void FormatWithName(const wchar_t* pattern, const wchar_t* name, wchar_t* out, size_t capacity);

}  // namespace velm
