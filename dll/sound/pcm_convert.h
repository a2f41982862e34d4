// PCM converters of the sound filters: 8-bit unsigned and 16-bit signed
// samples, mono or stereo, with whole-number rate steps.
//
// Stepping converters walk `frames` source frames in steps of `down` and write
// `up` copies of each visited frame, so they write ceil(frames / down) x up
// frames; the equal-rate ones write one frame per source frame.
#pragma once

#include <windows.h>
#include <mmsystem.h>

namespace velm {

using PcmStepFn = void (*)(const void* src, void* dst, int frames, int down, int up);
using PcmCopyFn = void (*)(const void* src, void* dst, int frames);

// One converter routine: exactly one of the two is set.
struct PcmConverter {
  PcmStepFn step;
  PcmCopyFn copy;
  const char* name;  // "m8>s16" and the like, for the benchmark and failures
};

// The converter between two PCM layouts, compared on bits per sample, channels
// and rate; null when they are the same.
const PcmConverter* ChooseSoundConverter(const WAVEFORMATEX* source, const WAVEFORMATEX* output);

// All 28 routines: the 4 rate-only routines, then for each source layout
// (mono 8, stereo 8, mono 16, stereo 16) the three targets with stepping, then
// the same twelve for equal rates.
const PcmConverter* PcmConverters(int* count);

// Frames a stepping conversion writes for `frames` source frames.
inline int SteppedFrames(int frames, int down, int up) { return (frames + down - 1) / down * up; }

}  // namespace velm
