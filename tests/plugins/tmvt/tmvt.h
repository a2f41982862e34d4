// The test movement plug-in "tmvt.mvx": CreateMvt makes a MovementPlugin
// that keeps the parameters LoadParams gave it; the test reads them and the
// number of live objects. Its instances read their object through the
// published record layout: each Move adds alterable value 0 to x (and moves
// nothing without values); Service answers what it reads: 1 x, 2 y, 3 the
// object flags, 4 alterable value b, 5 the number of values; codes from
// 0x2000 are engine services and queries, logged. Their operations are
// counted, and their engine data is an engine body that keeps its angle.
#pragma once

#include <cstdint>

#include "velm/platform.h"

struct TmvtState {
  int Live;                // MovementPlugin objects made and not released
  int Made;                // CreateMvt calls that made one
  uint32_t LastParameter;  // of the last CreateMvt
  uint32_t LastSize;       // of the last LoadParams
  int LastMode;
  uint8_t LastBytes[8];    // the first bytes of the last parameters
  // Instances: made, attached, moves, stops (with the during-own-move
  // argument of the last), bounces, starts, releases, the last speed set.
  int Instances, Attached, Moves, Stops, LastStopOwnMove, Bounces, Starts, Released, Speed;
  // The engine operations (slots 31 and 32) asked of its instances.
  int Engine31, Engine32;
  // Service calls with codes from 0x2000: the last code and value (for the
  // codes of pairs, 0x4600, 0x4800 and 0x4A00, the two words it points to).
  int ServiceCalls;
  intptr_t ServiceCode, ServiceValue;
  int32_t ServicePair[2];
  // The engine body's angle: times set, the last set (kNoEngineAngle before).
  int AngleSets;
  float Angle;
  // The last values given by the movement-value slots (15 to 19).
  int32_t Acceleration, Deceleration, RotatingSpeed, Gravity;
  uint32_t Directions;
};

// An instance's second word, its engine data: an engine body whose second
// word is 0x5EED.
constexpr uintptr_t kTmvtEngineWord = 0x5EED;
// What Service answers for the engine queries: 0x2300 to 0x2500 this integer,
// 0x2600 and above the bits of kTmvtQueryFloat.
constexpr intptr_t kTmvtQueryInt = 0x77;
constexpr float kTmvtQueryFloat = 2.5f;

extern "C" {
// A copy of the state; a non-zero `reset` clears it afterwards.
typedef void(VELM_STDCALL* TmvtStateFn)(TmvtState* state, int reset);
}
