/*
 * Computes with typed values and owns the strings those computations create. The arithmetic
 * changes its first operand in place and picks integer or double by the types of both sides;
 * strings take part only in adding and comparing two strings. A joined text is a new block that
 * AddTempString enters in the run frame's list, and the value merely points to it. FreeTempStrings
 * empties that list, so a value that still points to such a text must not be read afterwards.
 */
#include "events/values/run_values.h"

#include <cmath>
#include <cstring>

#include "ground/records/app_state.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "ground/records/wide_text.h"

namespace velm {

const wchar_t kEmptyText[1] = {0};

namespace {

constexpr uint32_t kTempStringStep = 64;

// UTF-16 code units in order; a prefix is lower.
int CompareTexts(const wchar_t* a, const wchar_t* b) {
  for (;; ++a, ++b) {
    // "ab" against "abc" differs at the third unit, 0 against 'c', and gives -1.
    const uint16_t x = static_cast<uint16_t>(*a), y = static_cast<uint16_t>(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

bool IsNumber(const RunValue& v) { return v.Type == kValueInteger || v.Type == kValueDouble; }

}  // namespace

int32_t TruncateToInt(double v) {
  // NaN fails both range tests below, and converting it or an out-of-range double to int32_t is
  // undefined, so all three cases return before the cast.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int32_t ValueAsInt(const RunValue& value) {
  if (value.Type == kValueInteger) return value.Int;
  if (value.Type == kValueDouble) return TruncateToInt(value.Double);
  return 0;
}

double ValueAsDouble(const RunValue& value) {
  if (value.Type == kValueInteger) return value.Int;
  if (value.Type == kValueDouble) return value.Double;
  return 0.0;
}

uint32_t ValueAsFloatBits(const RunValue& value) {
  if (value.Type == kValueDouble) {
    // The value is rounded to single precision first: 1.5 gives the bits 0x3FC00000.
    const float f = static_cast<float>(value.Double);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
  }
  if (value.Type == kValueString) return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value.String));
  return static_cast<uint32_t>(value.Int);
}

const wchar_t* ValueAsString(const RunValue& value) {
  return value.Type == kValueString && value.String ? value.String : kEmptyText;
}

void SetValueFromRaw(RunValue* value, uint32_t type, uintptr_t raw) {
  if (type == kValueDouble) {
    const uint32_t bits = static_cast<uint32_t>(raw);
    float f;
    std::memcpy(&f, &bits, 4);
    SetDouble(value, f);
  } else if (type == kValueString) {
    // Only the pointer is stored, so the text has to outlive the value.
    SetString(value, reinterpret_cast<const wchar_t*>(raw));
  } else {
    SetInt(value, static_cast<int32_t>(raw));
  }
}

void CopyRunValue(RunValue* to, const RunValue& from) { *to = from; }

void AddRunValue(RunValue* to, const RunValue& from) {
  if (to->Type == kValueString || from.Type == kValueString) {
    // A string and a number do not mix: the target keeps its old value and type.
    if (to->Type != kValueString || from.Type != kValueString) return;
    const wchar_t* a = ValueAsString(*to);
    const wchar_t* b = ValueAsString(from);
    const size_t la = WideLength(reinterpret_cast<const WideChar*>(a));
    const size_t lb = WideLength(reinterpret_cast<const WideChar*>(b));
    // "ab" and "cde" take 2 + 3 + 1 = 6 characters; the second copy brings the terminator along.
    wchar_t* joined = static_cast<wchar_t*>(AllocBlock((la + lb + 1) * sizeof(wchar_t)));
    if (joined) {
      std::memcpy(joined, a, la * sizeof(wchar_t));
      std::memcpy(joined + la, b, (lb + 1) * sizeof(wchar_t));
      // The result must replace the pointer: on failure the block is already freed, and null
      // selects the empty string below.
      joined = AddTempString(joined);
    }
    SetString(to, joined ? joined : kEmptyText);
    return;
  }
  if (to->Type == kValueInteger && from.Type == kValueInteger) {
    // Added as unsigned because signed overflow is undefined: 2147483647 + 1 becomes -2147483648.
    to->Int = static_cast<int32_t>(static_cast<uint32_t>(to->Int) + static_cast<uint32_t>(from.Int));
    return;
  }
  if (IsNumber(*to) && IsNumber(from)) SetDouble(to, ValueAsDouble(*to) + ValueAsDouble(from));
}

void SubtractRunValue(RunValue* to, const RunValue& from) {
  if (!IsNumber(*to) || !IsNumber(from)) return;
  if (to->Type == kValueInteger && from.Type == kValueInteger) {
    to->Int = static_cast<int32_t>(static_cast<uint32_t>(to->Int) - static_cast<uint32_t>(from.Int));
    return;
  }
  SetDouble(to, ValueAsDouble(*to) - ValueAsDouble(from));
}

// Texts are first reduced to -1, 0 or 1 and that is compared with 0: "a" lower than "b" becomes -1
// < 0, true. A string against a number is false for every operator, even "different".
bool CompareRunValues(const RunValue& a, const RunValue& b, int op) {
  if (a.Type == kValueString && b.Type == kValueString)
    return CompareByOperator(CompareTexts(ValueAsString(a), ValueAsString(b)), 0, op);
  if (!IsNumber(a) || !IsNumber(b)) return false;
  if (a.Type == kValueInteger && b.Type == kValueInteger) return CompareByOperator(a.Int, b.Int, op);
  return CompareByOperator(ValueAsDouble(a), ValueAsDouble(b), op);
}


// Takes over the block whatever happens, so a caller that gets null must neither use nor free the
// text.
wchar_t* AddTempString(wchar_t* text) {
  RunFrame* run = CurrentRunFrame();
  if (!text) return nullptr;
  if (!run) {
    FreeBlock(text);
    return nullptr;
  }
  if (run->TempStringCount == run->TempStringCapacity) {
    void* list = run->TempStrings;
    const uint32_t capacity = run->TempStringCapacity + kTempStringStep;
    // Grown through a local pointer, so the frame's list and capacity change only once the larger
    // block exists.
    if (!TryRealloc(capacity * sizeof(wchar_t*), &list)) {
      FreeBlock(text);
      return nullptr;
    }
    run->TempStrings = static_cast<wchar_t**>(list);
    run->TempStringCapacity = capacity;
  }
  run->TempStrings[run->TempStringCount++] = text;
  return text;
}

// The source needs no terminator, since exactly `length` characters are copied and the zero is
// added here.
wchar_t* NewTempString(const wchar_t* text, uint32_t length) {
  wchar_t* copy = static_cast<wchar_t*>(AllocBlock((static_cast<size_t>(length) + 1) * sizeof(wchar_t)));
  if (!copy) return nullptr;
  if (length) std::memcpy(copy, text, length * sizeof(wchar_t));
  copy[length] = 0;
  return AddTempString(copy);
}

void FreeTempStrings(RunFrame* run) {
  if (!run) return;
  for (uint32_t i = 0; run->TempStrings && i < run->TempStringCount; ++i) FreeAndClear(run->TempStrings[i]);
  // The list block and its capacity stay, so the next strings reuse the slots without a new
  // allocation.
  run->TempStringCount = 0;
}

}  // namespace velm
