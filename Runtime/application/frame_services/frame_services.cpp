/*
 * Empty bodies: surfaces stay untouched and clicks are reported as not taken.
 */
#include "application/frame_services/frame_services.h"

namespace velm {

void FreeFrameEffectSurface(FrameData*) {}
void UpdateFrameEffectSurface(FrameData*) {}

int RouteClickToSubApp(UINT, POINT) { return 0; }

}  // namespace velm
