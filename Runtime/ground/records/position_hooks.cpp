/*
 * Defines the one program-wide table of position routines.
 */
#include "ground/records/position_hooks.h"

namespace velm {

// Empty braces null every entry before any area installs its pair.
PositionKindHooks PositionKinds = {};

}  // namespace velm
