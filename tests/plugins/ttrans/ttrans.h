// The test transition library "ttrans": CreateTransition makes objects laid
// out as the player's transition objects (a table of 17 operations, the
// object first), each logging its calls, with answers a test sets through
// TtransConfigure; a step can hand its surfaces to the test.
#pragma once

#include <cstdint>

#include "velm/platform.h"

struct TtransConfig {
  int Steps = 1;          // IsCompleted answers 1 once this many steps were drawn
  int Version = 1;        // GetVersion (2 and above offer StepEx)
  int Hardware = 0;       // Query(1, ...)
  uint32_t Mode = 3;      // GetMode
  uint32_t Refused = 0;   // an identifier CreateTransition gives no object for
  // Called by Step and StepEx with (destination, source 1, source 2, flags).
  void (*OnStep)(void* destination, void* source1, void* source2, int flags) = nullptr;
};

extern "C" {
// Sets the answers and empties the log.
typedef void(VELM_STDCALL* TtransConfigureFn)(const TtransConfig* config);
// Copies the log ("Name detail\n" per call) into `out`; its full length.
typedef int(VELM_STDCALL* TtransLogFn)(char* out, int size);
}
