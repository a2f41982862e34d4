#include "shell/startup/pack_format.h"

namespace velm {

int64_t FindPackSignature(const uint8_t* window, size_t from, size_t to, uint32_t second) {
  // The first word is four bytes of 0x77, so every position that starts it
  // covers exactly one multiple of four holding 0x77: only the four
  // positions around such a byte are tested closely, in order, so the
  // earliest wins.
  for (size_t j = (from + 3) & ~size_t{3}; j <= to + 3; j += 4) {
    if (window[j] != 0x77) continue;
    const size_t last = j < to ? j : to;
    for (size_t i = j - (j - from < 3 ? j - from : 3); i <= last; ++i)
      if (PackWord(window + i) == kPackFirstSignature && PackWord(window + i + 4) == second)
        return static_cast<int64_t>(i);
  }
  return -1;
}

namespace {

wchar_t Upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

bool SameLetters(const wchar_t* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (Upper(a[i]) != static_cast<wchar_t>(b[i])) return false;
  return true;
}

size_t Length(const char* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// The character after "COM" or "LPT" that makes a device name: a digit 1 to
// 9, or a superscript 1, 2 or 3, which the system takes for digits there.
// "COM0" and "LPT0" are plain files.
bool IsPortNumber(wchar_t c) { return (c >= L'1' && c <= L'9') || c == 0xB9 || c == 0xB2 || c == 0xB3; }

// A component that Windows would not take as a plain file of the folder under
// its own name: one ending in a dot or a blank (Windows drops those, so ".."
// and "..." are refused too), or a device name such as "CON" or "COM1.txt".
bool IsReservedComponent(const wchar_t* part, size_t n) {
  if (part[n - 1] == L'.' || part[n - 1] == L' ') return true;
  size_t stem = 0;
  while (stem < n && part[stem] != L'.') ++stem;
  while (stem > 0 && part[stem - 1] == L' ') --stem;
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices) {
    if (stem == Length(device) && SameLetters(part, device, stem)) return true;
  }
  return stem == 4 && (SameLetters(part, "COM", 3) || SameLetters(part, "LPT", 3)) && IsPortNumber(part[3]);
}

}  // namespace

bool IsSafePackName(const wchar_t* name, size_t length) {
  if (length == 0) return false;
  size_t start = 0;
  for (size_t i = 0; i <= length; ++i) {
    const wchar_t c = i < length ? name[i] : L'\\';
    // Characters no file name may hold: such a file could not be made.
    if (c == 0 || (c < 0x20 && i < length)) return false;
    for (const wchar_t* bad = L":?*\"<>|"; *bad; ++bad)
      if (c == *bad) return false;
    if (c == L'\\' || c == L'/') {
      // Empty components cover a leading separator, "\\" runs and a trailing one.
      if (i == start || IsReservedComponent(name + start, i - start)) return false;
      start = i + 1;
    }
  }
  return true;
}

uint32_t ExtensionChecksum(uint32_t sum, const uint8_t* data, size_t size) {
  size_t i = 0;
  for (; i + 4 <= size; i += 4) sum = ((sum << 1) | (sum >> 31)) + PackWord(data + i);
  for (; i < size; ++i) sum = ((sum << 1) | (sum >> 31)) + data[i];
  return sum;
}

}  // namespace velm
