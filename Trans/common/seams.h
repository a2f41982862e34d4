// What the transitions read from the machine, each behind one switch so that
// the tests can drive it: the clock (the multimedia system time, in
// milliseconds), the random draws (the C library's generator, 0..32767) and
// the module whose resources hold the strings and dialog templates. The
// switches are internal to the library and never exported; the tests link the
// library's objects directly.
#pragma once

#include <windows.h>

#include <cstdint>

namespace velm::wipe {

// The clock of the transitions' timing.
uint32_t Clock();
// One random draw in 0..32767.
int RandomDraw();
// Seeds the C random generator with the clock (advanced scrolling does it
// whenever one is made).
void SeedRandomFromClock();

// Test switches: a function in place of the clock or the draws; null puts the
// machine's own back. Draws are kept in 0..32767.
using ClockSource = uint32_t (*)();
using RandomSource = int (*)();
void SetClockForTest(ClockSource source);
void SetRandomForTest(RandomSource source);

// The module whose resources the library loads: the DLL itself (stored when
// it is attached), or the program when the library's objects are linked into
// it.
HINSTANCE ResourceModule();
void SetResourceModule(HINSTANCE module);

}  // namespace velm::wipe
