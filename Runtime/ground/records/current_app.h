// The current application, its frame and the frame's run record, kept in the
// HostInfo words that plug-ins read. They are always switched together: making
// an application current also makes its loaded frame and that frame's run
// record current, with its frame window and display window, and tells velmkit.
// Also here: the player's clocks and the frame's random generator, which every
// area of the runtime reads.
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"

namespace velm {

// Inline: the event engine reads them for every condition, action and
// expression operand.
inline PlayerApp* CurrentApp() { return Host.CurrentApp; }
inline FrameData* CurrentFrame() { return Host.CurrentFrame; }
inline RunFrame* CurrentRunFrame() { return Host.CurrentRunFrame; }
// Makes the application (or null) current; returns the previous one.
PlayerApp* SetCurrentApp(PlayerApp* app);
// Forgets the current application without touching the other values.
void ClearCurrentApp();
// Makes a frame (or null) the current one, with its run frame.
void SetCurrentFrame(FrameData* frame);
// Makes the current frame's run frame (or null) the current one.
void SetCurrentRunFrame(RunFrame* run);

// Milliseconds of the player's steady clock.
uint32_t GetElapsedMilliseconds();
// Ticks of the top application's frame rate since the current application's
// frame started, rounded to the nearest tick; 0 without a current application.
uint32_t GetAppTickCount();
// The same at a reading of GetElapsedMilliseconds.
uint32_t AppTickCountAt(uint32_t nowMs);

// The frame's random generator: RandomSeed = RandomSeed x 31415 + 1 (16 bits),
// then (RandomSeed x n) >> 16, a value in 0 .. n - 1 (0 for n = 0).
inline uint16_t NextRandom(uint16_t* seed, uint32_t n) {
  *seed = static_cast<uint16_t>(*seed * 31415u + 1u);
  return static_cast<uint16_t>((static_cast<uint32_t>(*seed) * (n & 0xFFFF)) >> 16);
}
// The current run frame's generator (0 without one).
uint16_t RandomInRange(uint32_t n);

}  // namespace velm
