/*
 * Gathers the registration of the common tables and the animated object's routines behind one
 * call, where order matters because a later entry replaces an earlier one, and passes on the
 * freeing of their state.
 */
#include "object_events/common_objects/common_objects.h"

#include "object_events/common_objects/animated_object.h"
#include "object_events/common_objects/common_actions.h"
#include "object_events/common_objects/common_conditions.h"
#include "object_events/common_objects/common_expressions.h"
#include "object_events/common_objects/common_state.h"

namespace velm {

void RegisterCommonObjectRoutines() {
  RegisterCommonConditions();
  RegisterCommonActions();
  RegisterCommonExpressions();
  // After the common actions: two of its actions are theirs.
  RegisterAnimatedObjectRoutines();
}

void FreeCommonObjectRoutinesState(RunFrame* run) { FreeCommonObjectState(run); }

}  // namespace velm
