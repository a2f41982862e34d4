// What the built-in kinds that draw straight into the frame's window share:
// the display window and its surface, the object's ink effect, and bounded
// reads of the object's definition data (scene/kinds/kind_blocks.h).
#pragma once

#include <windows.h>

#include <cstdint>

#include "ground/records/app_state.h"
#include "scene/kinds/kind_blocks.h"

class cSurfaceHandle;

namespace velm {

DisplayWindow* KindDisplay(const ObjectRecord* object);
// The display window's main surface, or null.
cSurfaceHandle* KindWindowSurface(const ObjectRecord* object);

// The ink-effect word (low 16 bits the effect, bit 28 the transparent blit,
// bit 29 the smooth-edge flag) and its parameter: the sprite part's when the
// object has one, else its definition's as the run frame records it. A shader
// effect needs an instance of the object's own, which an object without a
// sprite part has not: it draws without effect.
struct KindInk {
  uint32_t Word;
  uintptr_t Param;
  int Effect() const { return static_cast<int>(Word & 0xFFFF); }
  int Transparent() const { return (Word >> 28) & 1; }
  int BlitFlag() const { return (Word >> 29) & 1; }
};
KindInk InkOf(const ObjectRecord* object);

// The object's window rectangle (left, top, right, bottom).
RECT ObjectWindowRect(const ObjectRecord* object);

// The object's definition data (empty when its definition is not found).
DefBytes KindDefinition(const ObjectRecord* object);

}  // namespace velm
