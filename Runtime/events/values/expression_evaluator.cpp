#include "events/values/expression_evaluator.h"

#include <cmath>
#include <cstring>

#include "events/dispatch/event_dispatch.h"
#include "events/records/event_records.h"
#include "events/values/run_values.h"
#include "ground/records/app_state.h"
#include "ground/records/current_app.h"

namespace velm {

namespace {

// Operator codes: the operator's number << 16; its index is code >> 17.
constexpr int32_t kLastOperatorCode = 0x13FFFF;
enum : int { kOpAdd = 1, kOpSubtract, kOpMultiply, kOpDivide, kOpModulo, kOpPower, kOpAnd, kOpOr, kOpXor };
// Operator tokens in operand position, by number / 2.
constexpr int kUnaryMinusIndex = 2;     // 0x40000
constexpr int kParenthesisIndex = 17;   // 0x220000

const uint8_t* Token(RunFrame* run) { return static_cast<const uint8_t*>(run->TokenPointer); }
int32_t CurrentCode(RunFrame* run) { return TokenCode(Token(run)); }
bool IsOperator(int32_t code) { return code >= 1 && code <= kLastOperatorCode; }

RunValue* Level(RunFrame* run, int32_t level) { return run->ValueSlots[level]; }

// The operand at the current token into the current level; the end token
// gives 0 without being passed.
void CallOperand(RunFrame* run) {
  if (CurrentCode(run) == 0) {
    SetInt(Level(run, run->ValueStackIndex), 0);
    return;
  }
  DispatchExpression();
}

void Overflow(RunFrame* run) { run->Events.ExpressionOverflow = 1; }

int32_t IntegerQuotient(int32_t a, int32_t b) {
  if (b == 0) return 0;
  if (b == -1) return static_cast<int32_t>(0u - static_cast<uint32_t>(a));  // -2147483648 / -1 stays itself
  return a / b;
}
int32_t IntegerRemainder(int32_t a, int32_t b) { return b == 0 || b == -1 ? 0 : a % b; }

// An operator on two levels: integer sums, differences, products and
// quotients here, the rest by ApplyOperator.
inline void Apply(int index, RunValue* a, const RunValue& b) {
  if (a->Type == kValueInteger && b.Type == kValueInteger && index >= kOpAdd && index <= kOpDivide) {
    if (index == kOpDivide) {
      a->Int = IntegerQuotient(a->Int, b.Int);
      return;
    }
    const uint32_t x = static_cast<uint32_t>(a->Int), y = static_cast<uint32_t>(b.Int);
    a->Int = static_cast<int32_t>(index == kOpAdd ? x + y : index == kOpSubtract ? x - y : x * y);
    return;
  }
  ApplyOperator(index, a, b);
}

// The token after `token`, unless it is the end token.
inline const uint8_t* Next(const uint8_t* token) {
  return TokenCode(token) != 0 ? token + TokenSize(token) : token;
}

// The evaluation proper; levels from base + 1. Returns the result's level,
// or -1 when the levels ran out. The token pointer is kept in a register and
// written back to the run frame before each operand routine (which reads and
// may move it) and on return.
int32_t Evaluate(RunFrame* run, int32_t base) {
  int32_t* ops = run->OperatorStack;
  if (base < 0 || base + 1 >= kValueLevels) {
    Overflow(run);
    return -1;
  }
  ops[base] = 0;
  int32_t level = base;
  const uint8_t* token = Token(run);
  for (;;) {
    // An operand one level up.
    if (++level >= kValueLevels) {
      run->TokenPointer = const_cast<uint8_t*>(token);
      Overflow(run);
      return -1;
    }
    run->ValueStackIndex = level;
    // Integer constants, the commonest operands, are read here; every other
    // operand's routine is called straight from the tables.
    const int32_t code = TokenCode(token);
    if (code == kTokenIntConstant) {
      SetInt(Level(run, level), static_cast<int32_t>(ReadU32At(token + events::kTokenHeader)));
      token += TokenSize(token);
    } else if (code == 0) {
      // The end token gives 0 without being passed.
      SetInt(Level(run, level), 0);
    } else {
      run->TokenPointer = const_cast<uint8_t*>(token);
      ExpressionRoutineOf(static_cast<uint32_t>(code))();
      if (run->Events.ExpressionOverflow) return -1;
      run->ValueStackIndex = level;
      token = Next(Token(run));
    }
    // Operators: a tighter one waits for its right operand; the others
    // apply to what is pending.
    for (;;) {
      const int32_t next = TokenCode(token);
      if (IsOperator(next)) {
        if (next > ops[level - 1]) {
          ops[level] = next;
          token += TokenSize(token);
          break;
        }
      } else if (level - 1 == base) {
        run->TokenPointer = const_cast<uint8_t*>(token);
        run->ValueStackIndex = base;
        return level;
      }
      --level;
      Apply(ops[level] >> 17, Level(run, level), *Level(run, level + 1));
    }
  }
}

}  // namespace

void AdvanceToken(RunFrame* run) {
  const uint8_t* token = Token(run);
  if (TokenCode(token) != 0) run->TokenPointer = const_cast<uint8_t*>(token) + TokenSize(token);
}

// Out of line: the evaluator's loop keeps integer sums, differences, products
// and quotients to itself, and needs fewer registers without the rest.
[[gnu::noinline]] void ApplyOperator(int index, RunValue* a, const RunValue& b) {
  const bool ints = a->Type == kValueInteger && b.Type == kValueInteger;
  const bool numbers = a->Type != kValueString && b.Type != kValueString;
  switch (index) {
    case kOpAdd:
      AddRunValue(a, b);
      return;
    case kOpSubtract:
      SubtractRunValue(a, b);
      return;
    case kOpMultiply:
      if (ints)
        a->Int = static_cast<int32_t>(static_cast<uint32_t>(a->Int) * static_cast<uint32_t>(b.Int));
      else if (numbers)
        SetDouble(a, ValueAsDouble(*a) * ValueAsDouble(b));
      return;
    case kOpDivide:
      if (ints) {
        a->Int = IntegerQuotient(a->Int, b.Int);
      } else if (numbers) {
        const double d = ValueAsDouble(b);
        SetDouble(a, d == 0.0 ? 0.0 : ValueAsDouble(*a) / d);
      }
      return;
    case kOpModulo:
      if (ints) {
        a->Int = IntegerRemainder(a->Int, b.Int);
      } else if (numbers) {
        const double d = ValueAsDouble(b);
        SetDouble(a, d == 0.0 ? 0.0 : std::fmod(ValueAsDouble(*a), d));
      }
      return;
    case kOpPower:
      // A string counts as 0.0 on either side.
      SetDouble(a, std::pow(ValueAsDouble(*a), ValueAsDouble(b)));
      return;
    case kOpAnd:
    case kOpOr:
    case kOpXor: {
      if (!numbers) return;
      const int32_t x = ValueAsInt(*a), y = ValueAsInt(b);
      SetInt(a, index == kOpAnd ? (x & y) : index == kOpOr ? (x | y) : (x ^ y));
      return;
    }
    default:
      return;
  }
}

RunValue* EvaluateExpression() {
  RunFrame* run = CurrentRunFrame();
  static RunValue zero;
  if (!run || !run->TokenPointer) {
    SetInt(&zero, 0);
    return &zero;
  }
  EventRunState& state = run->Events;
  const int32_t base = run->ValueStackIndex;
  if (state.ExpressionDepth == 0) state.ExpressionOverflow = 0;
  ++state.ExpressionDepth;
  const int32_t level = Evaluate(run, base);
  --state.ExpressionDepth;
  if (level >= 0 && !state.ExpressionOverflow) return Level(run, level);
  // Too deep: the levels are left as they were below, the result is 0.
  run->ValueStackIndex = base >= 0 && base < kValueLevels ? base : 0;
  RunValue* result = base + 1 >= 0 && base + 1 < kValueLevels ? Level(run, base + 1) : &zero;
  SetInt(result, 0);
  if (state.ExpressionDepth == 0) state.ExpressionOverflow = 0;
  return result;
}

RunValue* EvaluateParameterExpression(EventParam* param) {
  RunFrame* run = CurrentRunFrame();
  static RunValue zero;
  if (!run || !param || !events::IsExpressionCode(ParamCode(param))) {
    SetInt(&zero, 0);
    return &zero;
  }
  run->TokenPointer = FirstToken(param);
  return EvaluateExpression();
}

int32_t EvaluateParameterInt(EventParam* param) {
  const RunValue* value = EvaluateParameterExpression(param);
  return value->Type == kValueInteger ? value->Int : ValueAsInt(*value);
}
const wchar_t* EvaluateParameterString(EventParam* param) {
  return ValueAsString(*EvaluateParameterExpression(param));
}
const wchar_t* ParamStoredText(EventParam* param) {
  if (!param || ParamSize(param) < static_cast<int16_t>(events::kParamHeader)) return kEmptyText;
  const uint8_t* data = ParamData(param);
  const size_t room = (static_cast<size_t>(ParamSize(param)) - events::kParamHeader) / 2;
  size_t length = 0;
  while (length < room && ReadU16At(data + 2 * length)) ++length;
  if (!length) return kEmptyText;
  // Copied as bytes: the text need not be aligned in the program.
  const wchar_t* copy = NewTempString(reinterpret_cast<const wchar_t*>(data), static_cast<uint32_t>(length));
  return copy ? copy : kEmptyText;
}
int32_t EvaluateExpressionInt() { return ValueAsInt(*EvaluateExpression()); }
const wchar_t* EvaluateExpressionString() { return ValueAsString(*EvaluateExpression()); }

bool CompareWithExpression(EventItem* item, int32_t value) {
  EventParam* param = FirstParam(item);
  if (!param) return false;
  const int op = ReadI16At(ParamData(param));
  return CompareInts(value, EvaluateParameterInt(param), op);
}

// ---- Operands.

void OperatorOperand() {
  RunFrame* run = CurrentRunFrame();
  RunValue* value = Level(run, run->ValueStackIndex);
  const int index = (CurrentCode(run) >> 16) / 2;
  if (index == kUnaryMinusIndex) {
    // The next single operand, negated, into this level.
    AdvanceToken(run);
    const int32_t level = run->ValueStackIndex;
    CallOperand(run);
    run->ValueStackIndex = level;
    if (value->Type == kValueInteger)
      value->Int = static_cast<int32_t>(0u - static_cast<uint32_t>(value->Int));
    else if (value->Type == kValueDouble)
      value->Double = -value->Double;
  } else if (index == kParenthesisIndex) {
    // A sub-expression up to the closing token, which the caller steps over.
    AdvanceToken(run);
    const int32_t level = run->ValueStackIndex;
    const RunValue result = *EvaluateExpression();
    run->ValueStackIndex = level;
    *value = result;
  } else {
    SetInt(value, 0);
  }
}

void IntConstantOperand() {
  RunFrame* run = CurrentRunFrame();
  SetInt(Level(run, run->ValueStackIndex), static_cast<int32_t>(ReadU32At(Token(run) + events::kTokenHeader)));
}

const wchar_t* StringConstantText(const uint8_t* token) {
  const uint8_t* text = token + events::kTokenHeader;
  if (reinterpret_cast<uintptr_t>(text) % alignof(wchar_t) == 0) return reinterpret_cast<const wchar_t*>(text);
  // Copied as bytes; the copy ends with the token.
  const int16_t size = TokenSize(token);
  const size_t room = size > static_cast<int16_t>(events::kTokenHeader) ? (size - events::kTokenHeader) / 2 : 0;
  size_t length = 0;
  while (length < room && ReadU16At(text + 2 * length)) ++length;
  const wchar_t* copy = NewTempString(reinterpret_cast<const wchar_t*>(text), static_cast<uint32_t>(length));
  return copy ? copy : kEmptyText;
}

void StringConstantOperand() {
  RunFrame* run = CurrentRunFrame();
  SetString(Level(run, run->ValueStackIndex), StringConstantText(Token(run)));
}

void DoubleConstantOperand() {
  RunFrame* run = CurrentRunFrame();
  double v;
  std::memcpy(&v, Token(run) + events::kTokenHeader, 8);
  SetDouble(Level(run, run->ValueStackIndex), v);
}

void RegisterEvaluatorRoutines() {
  TypeTables.Expressions[TypeEntry(0)] = OperatorOperand;
  SystemEventRoutines& system = SystemRoutinesOf(kObjTypeSystem);
  system.Expressions[CodeNumber(kTokenIntConstant)] = IntConstantOperand;
  system.Expressions[CodeNumber(kTokenStringConstant)] = StringConstantOperand;
  system.Expressions[CodeNumber(kTokenDoubleConstant)] = DoubleConstantOperand;
}

}  // namespace velm
