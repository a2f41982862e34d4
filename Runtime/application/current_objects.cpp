// The current application, frame and run frame, and the extraction folder.
#include "application/app_state.h"

namespace velm {

PlayerApp* CurrentApp = nullptr;
FrameData* CurrentFrame = nullptr;
RunFrame* CurrentRunFrame = nullptr;
wchar_t* ExtractionFolder = nullptr;

}  // namespace velm
