// The event assembler: a small text form of a frame's event program (events
// of conditions and actions by object type and number, their parameters by
// code, infix expressions, OR markers, groups, nested blocks, loops and the
// counts of the "ER>>" block), read into the structs of events.h. The README's
// section on the application-file writer describes the language.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "events.h"

namespace velm::appwriter {

// A mistake in the text: its 1-based line and what is wrong there.
struct AssemblyError : std::runtime_error {
  AssemblyError(int line, const std::string& what);
  int line;
};

// The program that the text describes.
EventProgram AssembleEvents(std::string_view text);

// The tokens of one infix expression (without the end token), read with the
// evaluator's rules: the higher operator code binds tighter (+ - * / % ^ &
// | xor, in rising order), equal codes apply left to right, a unary minus
// takes the single operand after it. The tokens keep the order of the text.
std::vector<ExprToken> CompileExpression(std::string_view text);

// An expression parameter from infix text; the end token is added.
EventParam ExpressionParam(int16_t code, std::string_view infix, uint16_t word = 0);

}  // namespace velm::appwriter
