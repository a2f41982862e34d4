// The extraction folder of the player's packed files.
#include "application/records/app_state.h"

namespace velm {

wchar_t* ExtractionFolder = nullptr;

}  // namespace velm
