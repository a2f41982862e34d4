// The application runtime's records as far as the player shell reads and writes
// them: the application object, the loaded frame with its run state, the running
// frame's record and the host block handed to plug-ins. The runtime itself fills
// in the rest of these records; each shell area adds the fields it uses, in its
// own block.
#pragma once

#include <windows.h>

#include <cstdint>

namespace velm {

struct PlayerApp;
struct FrameData;
struct RunFrame;

}  // namespace velm
