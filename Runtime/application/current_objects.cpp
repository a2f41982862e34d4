// The current application, frame and run frame.
#include "application/app_state.h"

namespace velm {

PlayerApp* CurrentApp = nullptr;
FrameData* CurrentFrame = nullptr;
RunFrame* CurrentRunFrame = nullptr;

}  // namespace velm
