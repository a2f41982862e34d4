// Typed values (RunValue: integer, string or double) as the event engine
// computes with them: reading one as an integer, float bits or a string,
// setting one from a plug-in's raw result, copying, adding and subtracting,
// the comparisons by a comparison operator, and the temporary strings that
// live until the end of the frame-loop pass.
#pragma once

#include <cstdint>

#include "velm/run_value.h"

namespace velm {

struct RunFrame;

// Comparison operators: 0 equal, 1 different, 2 lower or equal, 3 lower, 4
// greater or equal, 5 greater; any other compares false.
enum : int { kCmpEqual = 0, kCmpDifferent, kCmpLowerOrEqual, kCmpLower, kCmpGreaterOrEqual, kCmpGreater };

// The empty string the engine hands out (one shared static zero character).
extern const wchar_t kEmptyText[1];

inline void SetInt(RunValue* value, int32_t v) {
  value->Type = kValueInteger;
  value->Double = 0.0;
  value->Int = v;
}
inline void SetDouble(RunValue* value, double v) {
  value->Type = kValueDouble;
  value->Double = v;
}
inline void SetString(RunValue* value, const wchar_t* text) {
  value->Type = kValueString;
  value->Double = 0.0;
  value->String = text;
}

// A double truncated toward zero (clamped to the 32-bit range, NaN 0).
int32_t TruncateToInt(double v);
// An integer; a double truncated toward zero; a string 0.
int32_t ValueAsInt(const RunValue& value);
// A number as a double; a string 0.0.
double ValueAsDouble(const RunValue& value);
// Single-precision float bits of a double; integers and string pointers as
// they are (their low 32 bits).
uint32_t ValueAsFloatBits(const RunValue& value);
// The text of a non-null string value; the empty string otherwise.
const wchar_t* ValueAsString(const RunValue& value);
// Type 0 integer, 1 string pointer, 2 single-precision float bits.
void SetValueFromRaw(RunValue* value, uint32_t type, uintptr_t raw);
void CopyRunValue(RunValue* to, const RunValue& from);
// to += from / to -= from: integers stay integers (wrapping), a double on
// either side makes a double; strings concatenate on add (to a temporary
// string) and are left unchanged otherwise.
void AddRunValue(RunValue* to, const RunValue& from);
void SubtractRunValue(RunValue* to, const RunValue& from);

// Two numbers compared by an operator (inline: filters call it per object).
template <typename T>
inline bool CompareByOperator(T a, T b, int op) {
  switch (op) {
    case kCmpEqual:
      return a == b;
    case kCmpDifferent:
      return a != b;
    case kCmpLowerOrEqual:
      return a <= b;
    case kCmpLower:
      return a < b;
    case kCmpGreaterOrEqual:
      return a >= b;
    case kCmpGreater:
      return a > b;
    default:
      return false;
  }
}
bool CompareRunValues(const RunValue& a, const RunValue& b, int op);
inline bool CompareInts(int32_t a, int32_t b, int op) { return CompareByOperator(a, b, op); }

// Registers a string allocated with the player's allocator as temporary: it
// is freed at the end of the pass. Returns it, or null when the list cannot
// grow (the string is then freed; the strings already registered stay).
wchar_t* AddTempString(wchar_t* text);
// A new temporary copy of `length` characters, or null.
wchar_t* NewTempString(const wchar_t* text, uint32_t length);
// Frees every temporary string of the run frame.
void FreeTempStrings(RunFrame* run);

}  // namespace velm
