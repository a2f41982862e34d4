/*
 * Finds what a kind needs to draw an object: where to draw, with which ink, and from which
 * definition bytes. KindWindowSurface builds on KindDisplay, which prefers the run frame's display
 * to the application's and may give null.
 */
#include "scene/kinds/kind_common.h"

#include "data/effects/ink_effects.h"
#include "data/reader/byte_source.h"
#include "objects/records/object_kinds.h"
#include "velm/display_window.h"

namespace velm {

DisplayWindow* KindDisplay(const ObjectRecord* object) {
  const RunFrame* run = object->Frame;
  if (run && run->Display) return run->Display;
  return run && run->App ? run->App->FrameDisplayWindow : nullptr;
}

cSurfaceHandle* KindWindowSurface(const ObjectRecord* object) {
  DisplayWindow* display = KindDisplay(object);
  return display ? GetWindowSurface(display, 0) : nullptr;
}

KindInk InkOf(const ObjectRecord* object) {
  if (const SpritePart* part = object->Sprite()) return KindInk{part->InkEffect, part->InkParam};
  const RunObjectInfo* info = object->ObjectInfo;
  // Only the low 16 bits are cleared, so a word 0x1000xxxx becomes 0x10000000: Effect() gives 0
  // while Transparent() still gives 1.
  if (!info || IsShaderInk(info->InkEffect)) return KindInk{info ? info->InkEffect & ~0xFFFFu : 0, 0};
  return KindInk{info->InkEffect, info->InkParam};
}

RECT ObjectWindowRect(const ObjectRecord* object) {
  return RECT{object->Rect[0], object->Rect[1], object->Rect[2], object->Rect[3]};
}

DefBytes KindDefinition(const ObjectRecord* object) {
  DefBytes def{};
  def.Data = ObjectDefinitionData(object, &def.Size);
  return def;
}

}  // namespace velm
