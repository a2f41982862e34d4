// The test movement plug-in "tmvt.mvx": CreateMvt makes a MovementPlugin
// that keeps the parameters LoadParams gave it; the test reads them and the
// number of live objects.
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
};

extern "C" {
// A copy of the state; a non-zero `reset` clears it afterwards.
typedef void(VELM_STDCALL* TmvtStateFn)(TmvtState* state, int reset);
}
