/*
 * Three plain globals choose between a substitute and the machine's own clock, generator or
 * module. Null, their starting value, selects the machine's own, so the getters work before a
 * setter has run.
 */
#include "common/seams.h"

#include <mmsystem.h>

#include <cstdlib>

namespace velm::wipe {

namespace {
ClockSource g_clock = nullptr;
RandomSource g_random = nullptr;
HINSTANCE g_module = nullptr;
}  // namespace

uint32_t Clock() { return g_clock ? g_clock() : static_cast<uint32_t>(timeGetTime()); }

// The mask keeps the low 15 bits of a substitute's draw too: 32768 comes out as 0, and -1 as
// 32767.
int RandomDraw() { return (g_random ? g_random() : std::rand()) & 0x7FFF; }

void SeedRandomFromClock() {
  if (!g_random) std::srand(Clock());
}

void SetClockForTest(ClockSource source) { g_clock = source; }
void SetRandomForTest(RandomSource source) { g_random = source; }

HINSTANCE ResourceModule() { return g_module ? g_module : GetModuleHandleW(nullptr); }
void SetResourceModule(HINSTANCE module) { g_module = module; }

}  // namespace velm::wipe
