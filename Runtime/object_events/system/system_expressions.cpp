/*
 * Supplies the system object's expression routines, from number parsing, arithmetic, text, paths
 * and clipboard to command line options, along with the parsing helpers they use. The expression
 * evaluator calls a routine without parameters: it finds the run frame, takes the result cell of
 * the current evaluation level, and then pulls its arguments off the token stream one by one. Each
 * pull moves the frame's shared token pointer, so arguments must be read in their written order
 * and a routine's own token before all of them. Computed text becomes a temporary string, with the
 * shared empty text standing in when there is nothing to return. Registration places the routines
 * in the table slots by expression number.
 */
#include "object_events/system/system_expressions.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "data/files/app_path_parts.h"
#include "data/files/embedded_files.h"
#include "events/dispatch/event_dispatch.h"
#include "events/records/event_loops.h"
#include "events/records/event_records.h"
#include "events/triggers/window_events.h"
#include "events/values/expression_evaluator.h"
#include "events/values/run_values.h"
#include "ground/records/app_state.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "scene/frames/run_globals.h"
#include "scene/kinds/number_format.h"

namespace velm {

namespace {

// Degrees in one radian (180 / pi): angles are divided by it on the way into the C functions and
// results multiplied by it on the way out.
constexpr double kDegrees = 57.29577951308232;
// One below the largest 32-bit integer and applied to both signs, so 2147483646 stays an integer
// while 2147483647 becomes a double.
constexpr int32_t kIntegerLimit = 2147483646;

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
// Returns -1 for a character that is no hex digit, which is what ends the digit loop in
// ParseNumber, the terminating zero included.
int HexDigit(wchar_t c) {
  if (IsDigit(c)) return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

}  // namespace

// Reads the number at the start of the text and ignores what follows it: "12abc" gives the integer
// 12, "1.5" a double, "0x1F" gives 31. The zero is stored first, so every early return leaves a
// valid integer.
void ParseNumber(const wchar_t* text, RunValue* out) {
  SetInt(out, 0);
  if (!text) return;
  const wchar_t* p = text;
  while (*p == L' ') ++p;
  // Only a minus sign or a digit can begin a number, so "+5" and ".5" both leave 0.
  if (*p != L'-' && !IsDigit(*p)) return;
  // The prefix is looked for at the first character after the spaces, so a minus sign rules it
  // out: "-0x10" is read as decimal, stops at the x and gives 0.
  if (p[0] == L'0' && (p[1] == L'x' || p[1] == L'X')) {
    uint32_t v = 0;
    // Unsigned arithmetic lets the value wrap instead of overflowing: "0xFFFFFFFF" gives -1, and
    // of more than eight digits the last eight count.
    for (p += 2; HexDigit(*p) >= 0; ++p) v = v * 16 + static_cast<uint32_t>(HexDigit(*p));
    SetInt(out, static_cast<int32_t>(v));
    return;
  }
  if (p[0] == L'0' && (p[1] == L'b' || p[1] == L'B')) {
    uint32_t v = 0;
    // For "0b101" the value goes 1, 2, 5. Any other character ends it, and a bare "0b" gives 0.
    for (p += 2; *p == L'0' || *p == L'1'; ++p) v = v * 2 + static_cast<uint32_t>(*p - L'0');
    SetInt(out, static_cast<int32_t>(v));
    return;
  }
  // The extent of the number: sign, digits, one point, one exponent.
  const wchar_t* start = p;
  bool point = false, exponent = false;
  int digits = 0;
  uint64_t whole = 0;
  if (*p == L'-') ++p;
  for (;; ++p) {
    const wchar_t c = *p;
    if (IsDigit(c)) {
      // Nineteen digits at most keep the sum within 64 bits. The sum is used only for numbers of
      // up to ten digits; longer ones are converted from their text.
      if (!point && !exponent && digits < 19) whole = whole * 10 + static_cast<uint64_t>(c - L'0');
      ++digits;
    } else if (c == L'.' && !point && !exponent) {
      point = true;
    } else if ((c == L'E' || c == L'e' || c == L'D' || c == L'd') && !exponent) {
      exponent = true;
      // Steps onto the sign so that the loop's own step passes it; otherwise the minus of "1e-5"
      // would end the number.
      if (p[1] == L'-' || p[1] == L'+') ++p;
    } else {
      break;
    }
  }
  const bool negative = *start == L'-';
  // Plain integers are read here; only they can give an integer result.
  if (!point && !exponent && digits <= 10) {
    // Ten digits fit easily in 64 bits, so the range can be tested after the sign is applied. A
    // lone "-" has no digits and comes out as integer 0.
    const int64_t v = negative ? -static_cast<int64_t>(whole) : static_cast<int64_t>(whole);
    if (v >= -kIntegerLimit && v <= kIntegerLimit)
      SetInt(out, static_cast<int32_t>(v));
    else
      SetDouble(out, static_cast<double>(v));
    return;
  }
  // The rest by the standard conversion, with D and d read as the exponent.
  wchar_t local[128];
  // Up to 127 characters are converted on the stack and longer numbers in a block, which is freed
  // below. If that block cannot be had, the result stays 0.
  wchar_t* buffer = local;
  const size_t length = static_cast<size_t>(p - start);
  if (length >= sizeof local / sizeof local[0]) {
    buffer = static_cast<wchar_t*>(AllocBlock((length + 1) * sizeof(wchar_t)));
    if (!buffer) return;
  }
  // wcstod does not know D as an exponent letter, so "1D3" has to become "1e3". The copy also cuts
  // the text off at the extent found above.
  for (size_t i = 0; i < length; ++i) buffer[i] = (start[i] == L'D' || start[i] == L'd') ? L'e' : start[i];
  buffer[length] = 0;
  const double v = std::wcstod(buffer, nullptr);
  if (buffer != local) FreeBlock(buffer);
  // Without a point or exponent this is reached only by more than ten digits, so "00000000042"
  // still gives the integer 42. "1e3" stays a double although it is whole.
  if (!point && !exponent && v == std::trunc(v) && v >= -kIntegerLimit && v <= kIntegerLimit)
    SetInt(out, static_cast<int32_t>(v));
  else
    SetDouble(out, v);
}

namespace {

// The value that starts at p: inside the quotes that begin it, else up to
// the next space.
CommandOption ValueAt(const wchar_t* p) {
  // The result points into the text given and is not terminated there, so callers must use the
  // length. A missing closing quote lets the value run to the end of the text.
  const wchar_t end = *p == L'"' ? L'"' : L' ';
  if (*p == L'"') ++p;
  const wchar_t* begin = p;
  while (*p && *p != end) ++p;
  return {begin, static_cast<size_t>(p - begin)};
}
// Past the item at p (a quoted item whole) and the spaces after it.
const wchar_t* SkipItem(const wchar_t* p) {
  // Spaces inside the quotes do not end the item, which matters for a program path such as "C:\My
  // Games\a.exe". Characters directly after the closing quote still belong to the item.
  if (*p == L'"') {
    ++p;
    while (*p && *p != L'"') ++p;
    if (*p) ++p;
  }
  while (*p && *p != L' ') ++p;
  while (*p == L' ') ++p;
  return p;
}

}  // namespace

// Finds the first item that begins with / or - and then the name, ignoring case, and returns what
// follows the name. With "/size=10" the name "size=" gives "10", while "size" gives "=10". A null
// Text means no such option.
CommandOption FindCommandOption(const wchar_t* commandLine, const wchar_t* name) {
  static const wchar_t kEmptyWord[] = L"empty";
  if (!commandLine) return {nullptr, 0};
  // The program's name first.
  const wchar_t* p = SkipItem(commandLine);
  // Without a name the first item after the program's name is returned. If there is none, the
  // length is 0 but Text is not null.
  if (!name || !*name) return ValueAt(p);
  for (; *p; p = SkipItem(p)) {
    if (*p != L'/' && *p != L'-') continue;
    const wchar_t* q = p + 1;
    size_t i = 0;
    while (name[i] && *q && std::towlower(*q) == std::towlower(name[i])) {
      ++q;
      ++i;
    }
    // Characters of the name are left over, so this item differs from it or is shorter.
    if (name[i]) continue;
    // An option present without a value gives the word "empty", which tells it apart from an
    // absent one.
    if (*q == L' ' || *q == 0) return {kEmptyWord, 5};
    return ValueAt(q);
  }
  return {nullptr, 0};
}

RunValue* ResultValue(RunFrame* run) { return CurrentLevelValue(run); }

// Evaluates the next argument and leaves the token pointer where that evaluation ended. At the end
// of the tokens or at a closing parenthesis there is no argument, and the integer 0 stands for it
// without moving the pointer.
RunValue NextArgument(RunFrame* run) {
  RunValue value{};
  SetInt(&value, 0);
  const uint8_t* token = static_cast<const uint8_t*>(run->TokenPointer);
  if (!token || TokenCode(token) == 0 || TokenCode(token) == kTokenCloseParenthesis) return value;
  // The pointer still stands on the token before the argument, at first the routine's own, so it
  // must move on before the evaluator starts.
  AdvanceToken(run);
  // The value is copied out of the evaluator's cell, so a routine can keep one argument while it
  // evaluates the next.
  value = *EvaluateExpression();
  return value;
}

int32_t NextIntArgument(RunFrame* run) { return ValueAsInt(NextArgument(run)); }
const wchar_t* NextStringArgument(RunFrame* run) { return ValueAsString(NextArgument(run)); }

// The length is passed on as 32 bits, so longer text is turned away instead of cut. That case and
// a failed allocation give kEmptyText, never a null string.
void SetTempStringResult(RunValue* out, const wchar_t* text, size_t length) {
  const wchar_t* copy = length < 0x7FFFFFFF ? NewTempString(text, static_cast<uint32_t>(length)) : nullptr;
  SetString(out, copy ? copy : kEmptyText);
}

namespace {

// The routines below start with the run frame current and its token pointer
// on their token.
RunFrame* Run() { return CurrentRunFrame(); }
// Valid only before the first NextArgument call, which moves the token pointer away.
const uint8_t* OwnToken(RunFrame* run) { return static_cast<const uint8_t*>(run->TokenPointer); }

void SetResultInt(int32_t v) { SetInt(ResultValue(Run()), v); }

// ---- Constants and values.

void ExpRandom() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  const int32_t n = NextIntArgument(run);
  SetInt(out, NextRandom(&run->RandomSeed, static_cast<uint32_t>(n)));
}

void ExpGlobalValue() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  const int32_t number = NextIntArgument(run);
  // Expressions count global values from 1 and the store from 0: number 1 reads index 0.
  CopyRunValue(out, *GetGlobalValue(CurrentApp(), number - 1));
}
void ExpGlobalValueAt() {
  RunFrame* run = Run();
  // Here the index is a constant in the token itself, 16 bits at offset 10, and already counts
  // from 0, so nothing is subtracted or evaluated.
  CopyRunValue(ResultValue(run), *GetGlobalValue(CurrentApp(), ReadI16At(OwnToken(run) + 10)));
}
void ExpGlobalString() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  const int32_t number = NextIntArgument(run);
  SetString(out, GetGlobalString(CurrentApp(), number - 1));
}
void ExpGlobalStringAt() {
  RunFrame* run = Run();
  SetString(ResultValue(run), GetGlobalString(CurrentApp(), ReadI16At(OwnToken(run) + 10)));
}
void ExpEmptyString() { SetString(ResultValue(Run()), kEmptyText); }

void ExpNamedLoopIndex() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  const wchar_t* name = NextStringArgument(run);
  // The name is looked up without adding it, so a loop that was never started gives index 0.
  const EventLoop* loop = FindLoop(&run->Events, reinterpret_cast<const WideChar*>(name), std::wcslen(name));
  SetInt(out, loop ? static_cast<int32_t>(loop->Index) : 0);
}
void ExpLoopIndexAt() {
  RunFrame* run = Run();
  // The token carries the loop's position in the registry, which spares the search by name. The
  // position is checked against the current count because the registry grows as loops are started.
  const uint32_t position = ReadU32At(OwnToken(run) + 6);
  const bool inside = position < static_cast<uint32_t>(run->Events.LoopCount);
  SetResultInt(inside ? static_cast<int32_t>(run->Events.Loops[position].Index) : 0);
}
void ExpNewLine() { SetString(ResultValue(Run()), L"\r\n"); }
void ExpPlatformName() { SetString(ResultValue(Run()), L"Windows"); }

// ---- Conversions.

void ExpStr() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  const RunValue v = NextArgument(run);
  if (v.Type == kValueString) {
    SetString(out, ValueAsString(v));
    return;
  }
  wchar_t text[64];
  // %g keeps six significant digits: 3.14159265 becomes "3.14159" and 1234567.0 becomes
  // "1.23457e+06".
  const int n = v.Type == kValueInteger ? std::swprintf(text, 64, L"%i", v.Int) : std::swprintf(text, 64, L"%g", v.Double);
  SetTempStringResult(out, text, n > 0 ? static_cast<size_t>(n) : 0);
}

void ExpVal() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  const wchar_t* text = NextStringArgument(run);
  // ParseNumber writes its output before it reads the text, so it works on a local and the result
  // cell changes only once the text has been read.
  RunValue v;
  ParseNumber(text, &v);
  *out = v;
}

void ExpHex() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  const uint32_t v = static_cast<uint32_t>(NextIntArgument(run));
  wchar_t text[16];
  // The bits are printed as unsigned without leading zeros: 255 gives "0xFF" and -1 gives
  // "0xFFFFFFFF".
  const int n = std::swprintf(text, 16, L"0x%lX", static_cast<unsigned long>(v));
  SetTempStringResult(out, text, n > 0 ? static_cast<size_t>(n) : 0);
}

void ExpBin() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  const uint32_t v = static_cast<uint32_t>(NextIntArgument(run));
  wchar_t text[40] = L"0b";
  size_t n = 2;
  // The search for the highest set bit stops at bit 0, so 0 still prints one digit, "0b0". For 5
  // it stops at bit 2 and gives "0b101". The longest result, 2 + 32 characters, fits the buffer.
  int top = 31;
  while (top > 0 && !(v >> top & 1)) --top;
  for (int bit = top; bit >= 0; --bit) text[n++] = (v >> bit & 1) ? L'1' : L'0';
  SetTempStringResult(out, text, n);
}

void ExpInt() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  SetInt(out, ValueAsInt(NextArgument(run)));
}

void ExpRound() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  const RunValue v = NextArgument(run);
  if (v.Type != kValueDouble) {
    SetInt(out, ValueAsInt(v));
    return;
  }
  // Halves go away from zero on both sides.
  const double whole = std::trunc(v.Double);
  // Testing the fraction avoids the rounding error of adding 0.5 first, which would lift
  // 0.49999999999999994 to 1. 2.5 gives 3 and -2.5 gives -3.
  const double fraction = v.Double - whole;
  double r = whole;
  if (fraction >= 0.5) r += 1.0;
  if (fraction <= -0.5) r -= 1.0;
  // Going through a RunValue leaves the step to an integer to ValueAsInt, the same conversion the
  // other routines use.
  RunValue rounded;
  SetDouble(&rounded, r);
  SetInt(out, ValueAsInt(rounded));
}

void ExpFormatNumber() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  const double value = ValueAsDouble(NextArgument(run));
  const int32_t digits = NextIntArgument(run);
  const int32_t decimals = NextIntArgument(run);
  wchar_t text[kNumberTextSize] = {};
  FormatNumberText(text, digits, decimals, value);
  // Guarantees that wcslen stops inside the buffer whatever the formatter wrote.
  text[kNumberTextSize - 1] = 0;
  SetTempStringResult(out, text, std::wcslen(text));
}

// ---- Mathematics.

double ReducedAngle(RunFrame* run) {
  // fmod keeps the sign of its input, so negative angles are moved up by a full turn: -90 becomes
  // 270. The exact comparisons in the sine and cosine rely on this.
  double a = std::fmod(ValueAsDouble(NextArgument(run)), 360.0);
  if (a < 0) a += 360.0;
  return a;
}
void ExpSin() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  const double a = ReducedAngle(run);
  // Pi has no exact double, so the sine of 180 degrees would come out as a tiny non-zero number;
  // it is set to 0 instead. 360 needs no such case because it reduces to 0.
  SetDouble(out, a == 180.0 ? 0.0 : std::sin(a / kDegrees));
}
void ExpCos() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  const double a = ReducedAngle(run);
  // Both zeros of the cosine are forced for the same reason; -90 is covered too, as it reduces to
  // 270.
  SetDouble(out, a == 90.0 || a == 270.0 ? 0.0 : std::cos(a / kDegrees));
}
void ExpTan() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  // No angle is singled out here: 90 degrees gives a very large finite number, not an error.
  SetDouble(out, std::tan(ReducedAngle(run) / kDegrees));
}

// Makes a table routine out of a plain function of one double. Inputs outside the function's
// domain follow the C library, so the square root of -1 is a NaN.
template <double (*F)(double)>
void DoubleFunction() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  SetDouble(out, F(ValueAsDouble(NextArgument(run))));
}
// The wrappers give the template one unambiguous address each, as the std functions are
// overloaded. The inverse trigonometric ones also turn radians into degrees: Acos(0) is 90.
double Sqrt(double v) { return std::sqrt(v); }
double Log10(double v) { return std::log10(v); }
double Ln(double v) { return std::log(v); }
double Exp(double v) { return std::exp(v); }
double Abs(double v) { return std::fabs(v); }
double Ceil(double v) { return std::ceil(v); }
double Floor(double v) { return std::floor(v); }
double Acos(double v) { return std::acos(v) * kDegrees; }
double Asin(double v) { return std::asin(v) * kDegrees; }
double Atan(double v) { return std::atan(v) * kDegrees; }

void ExpAtan2() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  // The arguments are read in separate statements because C++ does not fix the order in which a
  // call's arguments are evaluated, and y comes first in the tokens. For y = 1 and x = -1 the
  // result is 135.
  const double y = ValueAsDouble(NextArgument(run));
  const double x = ValueAsDouble(NextArgument(run));
  SetDouble(out, std::atan2(y, x) * kDegrees);
}
void ExpNot() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  // The complement is bitwise, not logical: 0 gives -1 and 5 gives -6.
  SetInt(out, ~NextIntArgument(run));
}

template <bool Larger>
void MinMax() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  const RunValue a = NextArgument(run);
  const RunValue b = NextArgument(run);
  // The result is an integer only if both arguments are; otherwise both are compared as doubles,
  // so the larger of 3 and 2.5 is the double 3.0.
  if (a.Type == kValueInteger && b.Type == kValueInteger) {
    SetInt(out, (Larger ? a.Int > b.Int : a.Int < b.Int) ? a.Int : b.Int);
    return;
  }
  const double x = ValueAsDouble(a), y = ValueAsDouble(b);
  SetDouble(out, (Larger ? x > y : x < y) ? x : y);
}

void ExpRGB() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  const int32_t r = NextIntArgument(run);
  const int32_t g = NextIntArgument(run);
  const int32_t b = NextIntArgument(run);
  // Red lies in the low byte, as in a Windows COLORREF: 255, 128, 0 gives 255 + 128 * 256 = 33023.
  // Each part keeps only its low eight bits, so 256 counts as 0.
  SetInt(out, (b & 255) << 16 | (g & 255) << 8 | (r & 255));
}
template <int Shift>
void ColourPart() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  // The mask removes the higher parts and any sign bits the shift brings in: 33023 >> 8 is 128,
  // the green part.
  SetInt(out, (NextIntArgument(run) >> Shift) & 255);
}

// ---- Strings.

void ExpLen() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  // Counts UTF-16 units, so a character outside the basic plane counts as two.
  SetInt(out, static_cast<int32_t>(std::wcslen(NextStringArgument(run))));
}

void ExpLeftText() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  const wchar_t* s = NextStringArgument(run);
  const int32_t n = NextIntArgument(run);
  const size_t length = std::wcslen(s);
  // Must come before the cast to size_t below, where a negative count would turn into a huge one
  // and return the whole text.
  if (n < 1) return SetString(out, kEmptyText);
  SetTempStringResult(out, s, std::min(static_cast<size_t>(n), length));
}
void ExpRightText() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  const wchar_t* s = NextStringArgument(run);
  const int32_t n = NextIntArgument(run);
  const size_t length = std::wcslen(s);
  if (n < 1) return SetString(out, kEmptyText);
  const size_t count = std::min(static_cast<size_t>(n), length);
  // For "hello" and 3 the copy starts at 5 - 3 = 2 and gives "llo"; a count above the length gives
  // the whole text.
  SetTempStringResult(out, s + length - count, count);
}
void ExpMid() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  const wchar_t* s = NextStringArgument(run);
  int32_t start = NextIntArgument(run);
  const int32_t count = NextIntArgument(run);
  const size_t length = std::wcslen(s);
  // The start counts from 0, and a negative one is moved to 0 without shortening the count.
  if (start < 0) start = 0;
  if (count < 1 || static_cast<size_t>(start) >= length) return SetString(out, kEmptyText);
  // The count is cut to what remains after the start: "hello" from 3 for 10 takes min(10, 2)
  // characters, "lo".
  SetTempStringResult(out, s + start, std::min(static_cast<size_t>(count), length - static_cast<size_t>(start)));
}

template <bool Upper>
void ChangeCase() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  const wchar_t* s = NextStringArgument(run);
  const size_t length = std::wcslen(s);
  // The text is copied first and changed in the copy, so the argument's own characters, which may
  // belong to someone else, stay as they are.
  SetTempStringResult(out, s, length);
  // kEmptyText is shared and must not be written to. This also stops the loop below when the copy
  // failed, as it would run over the original length.
  if (out->String == kEmptyText) return;
  wchar_t* copy = const_cast<wchar_t*>(out->String);
  const PlayerApp* app = CurrentApp();
  // The application's own locale decides the case mapping if it has set one; otherwise the C
  // runtime's current locale does.
  _locale_t locale = app && app->LocaleSet ? static_cast<_locale_t>(app->Locale) : nullptr;
  for (size_t i = 0; i < length; ++i) {
    if (locale)
      copy[i] = Upper ? _towupper_l(copy[i], locale) : _towlower_l(copy[i], locale);
    else
      copy[i] = static_cast<wchar_t>(Upper ? std::towupper(copy[i]) : std::towlower(copy[i]));
  }
}

// The position of `sub` in `s` at or after `from` (forward), or at or before
// it (backward); -1 when there is none.
int32_t FindText(const wchar_t* s, const wchar_t* sub, int64_t from, bool last) {
  // Signed 64-bit lengths keep the sums below from overflowing and let length - subLength go
  // negative when the sought text is the longer one.
  const int64_t length = static_cast<int64_t>(std::wcslen(s));
  const int64_t subLength = static_cast<int64_t>(std::wcslen(sub));
  if (!last) {
    if (from >= length) return -1;
    // In "abcabc" the text "bc" searched from 3 is found at 4.
    for (int64_t i = from; i + subLength <= length; ++i)
      if (std::wcsncmp(s + i, sub, static_cast<size_t>(subLength)) == 0) return static_cast<int32_t>(i);
    return -1;
  }
  if (from > length) from = length;
  // Starts no later than the last place where the text still fits. "bc" in "abcabc" from 3 tries
  // 3, 2 and then 1, where it matches. A text longer than the string gives a negative start and no
  // round at all.
  for (int64_t i = std::min(from, length - subLength); i >= 0; --i)
    if (std::wcsncmp(s + i, sub, static_cast<size_t>(subLength)) == 0) return static_cast<int32_t>(i);
  return -1;
}
void ExpFind() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  const wchar_t* s = NextStringArgument(run);
  const wchar_t* sub = NextStringArgument(run);
  const int32_t start = NextIntArgument(run);
  // A negative start searches from the beginning.
  SetInt(out, FindText(s, sub, start < 0 ? 0 : start, false));
}
void ExpFindLast() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  const wchar_t* s = NextStringArgument(run);
  const wchar_t* sub = NextStringArgument(run);
  const int32_t start = NextIntArgument(run);
  // No occurrence begins before the text.
  SetInt(out, start < 0 ? -1 : FindText(s, sub, start, true));
}

void ExpClipboardText() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  // Set first, so that a clipboard that cannot be opened, holds no text or cannot be locked gives
  // the empty text.
  SetString(out, kEmptyText);
  if (!OpenClipboard(run->MainWindow)) return;
  // The handle stays the clipboard's property: it is not freed here, and its text must be copied
  // before the unlock and the close.
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    const SIZE_T bytes = GlobalSize(data);
    if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
      // The block need not be terminated: read within its size.
      const size_t units = bytes / sizeof(wchar_t);
      SetTempStringResult(out, text, wcsnlen(text, units));
      GlobalUnlock(data);
    }
  }
  // Reached on every path after a successful open; while the clipboard stays open, other windows
  // cannot open it.
  CloseClipboard();
}

// ---- The application and the system.

template <int Part>
void AppPathPart() {
  wchar_t path[kAppPathUnits];
  GetAppPathPart(Part, path);
  path[kAppPathUnits - 1] = 0;
  SetTempStringResult(ResultValue(Run()), path, std::wcslen(path));
}

void ExpRealPath() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  const wchar_t* name = NextStringArgument(run);
  const EmbeddedFile* file = FindEmbeddedFile(name);
  // An embedded file that has a temporary path is answered with that path. Any other name comes
  // back as it was given, cut to MAX_PATH characters.
  if (file && file->TempPath) return SetTempStringResult(out, file->TempPath, wcsnlen(file->TempPath, MAX_PATH));
  SetTempStringResult(out, name, wcsnlen(name, MAX_PATH));
}

// The dropped names: DroppedFileCount of them, one after the other.
void ExpDroppedCount() {
  RunFrame* run = Run();
  // Without a block of names the count is 0, whatever the frame's counter says.
  SetInt(ResultValue(run), DroppedFileNames() ? static_cast<int32_t>(run->DroppedFileCount) : 0);
}
void ExpDroppedName() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  const int32_t n = NextIntArgument(run);
  SetString(out, kEmptyText);
  // A negative index names no file.
  const wchar_t* p = DroppedFileNames();
  if (n < 0 || !p || static_cast<uint32_t>(n) >= run->DroppedFileCount) return;
  // Each step passes one name and its terminating zero: with "a.txt" first, name 1 begins at 5 + 1
  // = 6. The check above keeps the walk inside the stored names.
  for (int32_t i = 0; i < n; ++i) p += std::wcslen(p) + 1;
  SetTempStringResult(out, p, std::wcslen(p));
}

void ExpCommandLine() {
  const wchar_t* line = GetCommandLineW();
  SetTempStringResult(ResultValue(Run()), line, line ? std::wcslen(line) : 0);
}
void ExpCommandOption() {
  RunFrame* run = Run();
  RunValue* out = ResultValue(run);
  const wchar_t* name = NextStringArgument(run);
  const CommandOption option = FindCommandOption(GetCommandLineW(), name);
  // An absent option gives the empty text, while one without a value gives the word "empty" from
  // FindCommandOption.
  if (!option.Text) return SetString(out, kEmptyText);
  SetTempStringResult(out, option.Text, option.Length);
}

}  // namespace

// The index is the expression number that programs store in their tokens, so a routine must keep
// its slot. Slots 3 and 23 are not written here.
void RegisterSystemExpressions() {
  ExpressionRoutine* e = SystemRoutinesOf(kObjTypeSystem).Expressions;
  e[1] = ExpRandom;
  e[2] = ExpGlobalValue;
  e[4] = ExpStr;
  e[5] = ExpVal;
  e[6] = AppPathPart<1>;
  e[7] = AppPathPart<2>;
  e[8] = AppPathPart<3>;
  e[9] = AppPathPart<4>;
  e[10] = ExpSin;
  e[11] = ExpCos;
  e[12] = ExpTan;
  e[13] = DoubleFunction<Sqrt>;
  e[14] = DoubleFunction<Log10>;
  e[15] = DoubleFunction<Ln>;
  e[16] = ExpHex;
  e[17] = ExpBin;
  e[18] = DoubleFunction<Exp>;
  e[19] = ExpLeftText;
  e[20] = ExpRightText;
  e[21] = ExpMid;
  e[22] = ExpLen;
  e[24] = ExpGlobalValueAt;
  e[25] = e[26] = e[27] = ExpressionZero;
  e[28] = ExpInt;
  e[29] = DoubleFunction<Abs>;
  e[30] = DoubleFunction<Ceil>;
  e[31] = DoubleFunction<Floor>;
  e[32] = DoubleFunction<Acos>;
  e[33] = DoubleFunction<Asin>;
  e[34] = DoubleFunction<Atan>;
  e[35] = ExpNot;
  e[36] = ExpDroppedCount;
  e[37] = ExpDroppedName;
  e[38] = ExpCommandLine;
  e[39] = ExpCommandOption;
  e[40] = MinMax<false>;
  e[41] = MinMax<true>;
  e[42] = ExpRGB;
  e[43] = ColourPart<0>;
  e[44] = ColourPart<8>;
  e[45] = ColourPart<16>;
  e[46] = ExpNamedLoopIndex;
  e[47] = ExpNewLine;
  e[48] = ExpRound;
  e[49] = ExpGlobalString;
  e[50] = ExpGlobalStringAt;
  e[51] = ChangeCase<false>;
  e[52] = ChangeCase<true>;
  e[53] = ExpFind;
  e[54] = ExpFindLast;
  e[55] = ExpClipboardText;
  e[56] = AppPathPart<5>;
  e[57] = ExpRealPath;
  e[58] = ExpFormatNumber;
  e[59] = ExpAtan2;
  e[60] = ExpressionZero;
  e[61] = ExpEmptyString;
  e[66] = ExpLoopIndexAt;
  e[67] = ExpPlatformName;
  // 62 to 65 are registered by the objects' common expressions, beside
  // which they live.
}

}  // namespace velm
