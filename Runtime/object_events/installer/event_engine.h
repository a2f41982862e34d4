// The event engine's installer: registers every area's routines in the
// dispatch tables (the evaluator's operands and constants, the plug-in calling
// convention, the system object's block routines, and each later area's
// routines in its turn) and puts the engine's entry points into the runtime
// hooks that frame start, the frame loop and frame end call. Called once
// before the first application is made; calling it again does no harm.
#pragma once

namespace velm {

void InstallEventEngine();

}  // namespace velm
