// The expression evaluator: operator precedence over expression tokens with
// one operator slot per level of the run frame's 256 value levels. A higher
// operator code binds tighter and equal codes apply left to right; the
// operands are routines reached through the expression type table by the
// token's object type and number, each writing the value of the current
// level. Evaluation stops at the first token that is not an operator (the
// end token, or the closing token of a function argument) and leaves the
// token pointer on it. An expression deeper than the levels gives the integer
// 0 instead of running past them.
#pragma once

#include <cstdint>

#include "velm/events.h"
#include "velm/run_value.h"

namespace velm {

struct RunFrame;

constexpr int kValueLevels = 256;

// Evaluates from the run frame's current token pointer; the result lives in
// the run frame's level buffer until the next evaluation at that level.
RunValue* EvaluateExpression();
// From an expression parameter's first token (a parameter of another code
// gives the integer 0).
RunValue* EvaluateParameterExpression(EventParam* param);
// The typed forms: an integer (a double truncated toward zero, a string 0)
// and a string (the empty string unless a non-null string).
int32_t EvaluateParameterInt(EventParam* param);
const wchar_t* EvaluateParameterString(EventParam* param);
// The text a parameter stores in its data (UTF-16, a file name), up to its
// terminator or the parameter's end, as a temporary string: a text that the
// program left without terminator ends with its parameter. The empty string
// without a parameter or when no copy can be made.
const wchar_t* ParamStoredText(EventParam* param);
// The text of a string-constant token, where it lies in the program; a text
// that the program left at an odd address (after an item of odd size) is
// given as a temporary copy instead, so that every reader of a string value
// reads wide characters at their alignment. The copy ends with its token; the
// empty string when no copy can be made.
const wchar_t* StringConstantText(const uint8_t* token);
int32_t EvaluateExpressionInt();
const wchar_t* EvaluateExpressionString();
// Compares `value` with the integer value of the item's first parameter (a
// comparison expression) by the parameter's operator.
bool CompareWithExpression(EventItem* item, int32_t value);

// Steps the token pointer over the current token, unless it is the end token.
void AdvanceToken(RunFrame* run);
// Applies an operator (index 1 add ... 9 XOR) to a value and the next.
void ApplyOperator(int index, RunValue* a, const RunValue& b);

// Operand routines of the evaluator's own tokens: the operator-in-operand
// dispatcher (unary minus, opening parenthesis) for type 0 and the integer,
// string and double constants of the system object (expressions 0, 3, 23).
void OperatorOperand();
void IntConstantOperand();
void StringConstantOperand();
void DoubleConstantOperand();
// Registers them in the dispatch tables.
void RegisterEvaluatorRoutines();

}  // namespace velm
