// The native stand-ins of velmkit's sprite exports (native_velmkit.cpp): what
// a target asks of their drawing list.
#pragma once

#include <cstddef>

namespace velmfuzz {

// Frees every sprite left, telling the owner-drawn ones' routines.
void FreeAllSprites();
// The sprites in the list.
size_t SpriteCount();

}  // namespace velmfuzz
