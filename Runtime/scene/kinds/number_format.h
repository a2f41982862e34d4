// The texts of the numbers that counters, scores and lives show, made by the
// player's own code so that every C runtime shows the same digits (exponents
// of at least two digits, as in "1e+10").
#pragma once

#include <cstdint>

namespace velm {

// The room every formatting routine needs, terminator included.
constexpr int kNumberTextSize = 80;

// Display flags of counters.
enum : uint32_t {
  kCounterDigitsMask = 0x000F,   // integer digit count (0: as many as needed)
  kCounterFarEnd = 0x0100,       // bars grow from the far end
  kCounterFixed = 0x0200,        // doubles in fixed notation
  kCounterDecimalsGiven = 0x0400,
  kCounterZeroPad = 0x0800,
};

// An integer: plain decimal with a digit count of 0 in the flags, otherwise
// exactly that many digits after the sign, zero-padded on the left and
// keeping the last digits of a longer number.
void FormatIntPadded(wchar_t* buffer, int32_t value, uint32_t flags);
// A double: the shortest form of six significant digits, or with the fixed
// flag the significant digits and decimals the flags give, zero-padded to
// the digit count with the pad flag.
void FormatCounterDouble(wchar_t* buffer, uint32_t flags, double value);
// A double with `significant` digits: in the shortest form (without a
// trailing decimal point) when decimals is -1, else with that many decimals.
void FormatNumberText(wchar_t* buffer, int significant, int decimals, double value);

}  // namespace velm
