// The system object's expressions: constants, random numbers, global values
// and strings, the named loops' indexes, number and string conversions,
// mathematics in degrees, colours, string functions counted in UTF-16 units,
// the application's path parts, the command line and its options, dropped
// files and the clipboard. Each is an operand routine of the expression
// evaluator: it reads its own token and its arguments (the argument list
// ends at the closing token, where the routine leaves the token pointer) and
// writes its result into the current level. New strings are temporary (freed
// at the end of the pass).
#pragma once

#include <cstddef>
#include <cstdint>

#include "velm/run_value.h"

namespace velm {

struct RunFrame;

// The number a text stands for: leading spaces skipped; "0x" hexadecimal and
// "0b" binary integers; otherwise digits with at most one decimal point and
// one exponent letter (E, e, D or d); an integer when the text has neither a
// point nor an exponent and the value lies within +-2147483646, else a double;
// the integer 0 when the text does not begin with a minus sign or a digit.
void ParseNumber(const wchar_t* text, RunValue* out);

// An option of a command line ("/name..." or "-name...", the name compared
// without regard to case): its value (up to the next space, or inside the
// quotes that begin it), "empty" when nothing follows the name, Text null
// when no option matches. An empty name gives the first item after the
// program's name.
struct CommandOption {
  const wchar_t* Text;
  size_t Length;
};
CommandOption FindCommandOption(const wchar_t* commandLine, const wchar_t* name);

// The value of the current expression level, where an operand routine writes.
RunValue* ResultValue(RunFrame* run);
// The next argument of a routine with arguments (the token pointer is on the
// routine's own token or on the separator before the argument): evaluated
// and copied; the integer 0 when the list has ended.
RunValue NextArgument(RunFrame* run);
int32_t NextIntArgument(RunFrame* run);
const wchar_t* NextStringArgument(RunFrame* run);
// A new temporary copy of a text as the result (the empty string when it
// cannot be made).
void SetTempStringResult(RunValue* out, const wchar_t* text, size_t length);

// Registers the expressions in the system object's table.
void RegisterSystemExpressions();

}  // namespace velm
