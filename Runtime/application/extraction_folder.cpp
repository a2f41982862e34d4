// The extraction folder of the player's packed files.
#include "application/app_state.h"

namespace velm {

wchar_t* ExtractionFolder = nullptr;

}  // namespace velm
