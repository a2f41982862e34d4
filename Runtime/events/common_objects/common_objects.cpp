/*
 * Passes registration and the freeing of a run's state on to the condition and state modules.
 */
#include "events/common_objects/common_objects.h"

#include "events/common_objects/common_conditions.h"
#include "events/common_objects/common_state.h"

namespace velm {

void RegisterCommonObjectRoutines() { RegisterCommonConditions(); }

void FreeCommonObjectRoutinesState(RunFrame* run) { FreeCommonObjectState(run); }

}  // namespace velm
