// What the built-in kinds that draw straight into the frame's window share:
// the display window and its surface, the object's ink effect, and bounded
// reads of the object's definition data.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ground/records/app_state.h"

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

// Bounded reads of definition data of `size` bytes (0 outside it).
struct DefBytes {
  const uint8_t* Data;
  uint32_t Size;
  bool Has(uint32_t offset, uint32_t bytes) const { return Data && offset <= Size && Size - offset >= bytes; }
  uint16_t U16(uint32_t offset) const;
  uint32_t U32(uint32_t offset) const;
  int32_t I32(uint32_t offset) const { return static_cast<int32_t>(U32(offset)); }
};
// The object's definition data (empty when its definition is not found).
DefBytes KindDefinition(const ObjectRecord* object);

}  // namespace velm
