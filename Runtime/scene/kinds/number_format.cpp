#include "scene/kinds/number_format.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace velm {

namespace {

// Narrow text of at most kNumberTextSize - 1 characters into the buffer.
void Widen(wchar_t* buffer, const char* text, size_t length) {
  if (length > kNumberTextSize - 1) length = kNumberTextSize - 1;
  for (size_t i = 0; i < length; ++i) buffer[i] = static_cast<unsigned char>(text[i]);
  buffer[length] = 0;
}

// The shortest form with `significant` digits (1 to 17), as "%g" shows it.
size_t ShortestForm(char* out, size_t room, int significant, double value) {
  if (significant < 1) significant = 1;
  if (significant > 17) significant = 17;
  const std::to_chars_result r = std::to_chars(out, out + room, value, std::chars_format::general, significant);
  return r.ec == std::errc() ? static_cast<size_t>(r.ptr - out) : 0;
}

// Zeros of the fraction removed, and the point when nothing follows it.
size_t TrimFraction(const char* text, size_t length) {
  if (!std::memchr(text, '.', length) || std::memchr(text, 'e', length)) return length;
  while (length && text[length - 1] == '0') --length;
  if (length && text[length - 1] == '.') --length;
  return length;
}

}  // namespace

void FormatIntPadded(wchar_t* buffer, int32_t value, uint32_t flags) {
  const int digits = static_cast<int>(flags & kCounterDigitsMask);
  // The magnitude as a 64-bit number: the most negative value has none in 32.
  uint64_t magnitude = value < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
  char reversed[24];
  int n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (digits) {
    while (n < digits) reversed[n++] = '0';
    n = digits;
  }
  char text[24];
  size_t length = 0;
  if (value < 0) text[length++] = '-';
  while (n) text[length++] = reversed[--n];
  Widen(buffer, text, length);
}

void FormatNumberText(wchar_t* buffer, int significant, int decimals, double value) {
  char text[400];
  size_t length = 0;
  if (decimals >= 0 && std::isfinite(value)) {
    const std::to_chars_result r =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals > 17 ? 17 : decimals);
    // A number too long for the counter's text takes the shortest form.
    if (r.ec == std::errc() && r.ptr - text < kNumberTextSize) length = static_cast<size_t>(r.ptr - text);
  }
  if (!length) length = TrimFraction(text, ShortestForm(text, sizeof text, significant, value));
  Widen(buffer, text, length);
}

void FormatCounterDouble(wchar_t* buffer, uint32_t flags, double value) {
  if (!(flags & kCounterFixed)) {
    FormatNumberText(buffer, 6, -1, value);
    return;
  }
  const int significant = static_cast<int>((flags >> 4) & 0xF) + 1;
  if (flags & kCounterDecimalsGiven) {
    FormatNumberText(buffer, significant, static_cast<int>((flags >> 12) & 0xF), value);
  } else if (value > -1.0 && value < 1.0) {
    FormatNumberText(buffer, significant, significant, value);
    size_t length = 0;
    while (buffer[length]) ++length;
    char narrow[kNumberTextSize];
    for (size_t i = 0; i < length; ++i) narrow[i] = static_cast<char>(buffer[i]);
    Widen(buffer, narrow, TrimFraction(narrow, length));
  } else {
    FormatNumberText(buffer, significant, -1, value);
  }
  if (!(flags & kCounterZeroPad)) return;
  // Zeros after the sign up to the digit count (the width of the whole text).
  const size_t width = flags & kCounterDigitsMask;
  size_t length = 0;
  while (buffer[length]) ++length;
  if (length >= width || !std::isfinite(value)) return;
  const size_t sign = buffer[0] == L'-' ? 1 : 0;
  const size_t pad = width - length;
  std::memmove(buffer + sign + pad, buffer + sign, (length - sign + 1) * sizeof(wchar_t));
  for (size_t i = 0; i < pad; ++i) buffer[sign + i] = L'0';
}

}  // namespace velm
