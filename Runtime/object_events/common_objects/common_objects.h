// The routines common to all objects (conditions, actions and expressions
// 0 to 79, the system object's numeric functions 62 to 65) and the animated
// object's own, registered in the dispatch tables by the event engine's
// installer; their state in the run frame is freed with the frame's event
// arrays.
#pragma once

#include "ground/records/app_state.h"

namespace velm {

void RegisterCommonObjectRoutines();
void FreeCommonObjectRoutinesState(RunFrame* run);

}  // namespace velm
