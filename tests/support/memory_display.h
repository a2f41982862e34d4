// A display window over a 32-bit memory surface, without a system window:
// a media context, the window's main surface, a sprite pool and an update
// list. Owner-drawn sprites stand for objects drawn through sprites; they are
// placed as drawn at once, so that the searches over the drawn state find
// them without a drawing cycle.
#pragma once

#include <windows.h>

#include <cstdint>

#include "media/media_context.h"
#include "velm/media.h"
#include "velm/sprite.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"
#include "window/display_window.h"
#include "window/sprite_pool.h"

namespace velmtest {

class MemoryDisplay {
 public:
  MemoryDisplay(int width, int height, int sprites = 64) {
    InitSurfaceLibrary();
    context_ = CreateMediaContext(GetModuleHandleW(nullptr), nullptr);
    SetDisplayMode(context_, kModeRGB32);
    GetSurfacePrototype(&prototype_, 32, SURF_TYPE_MEMORY, SURF_DRIVER_NONE);
    window_.context = context_;
    window_.modeWord = context_->modeWord;
    window_.mainSurface = NewSurfaceHandle();
    window_.mainSurface->Create(width, height, prototype_);
    window_.mainImpl = window_.mainSurface->Impl();
    window_.sprites = velm::MakeSpritePool(sprites);
    window_.updates = &updates_;
    window_.playfieldWidth = width;
    window_.playfieldHeight = height;
  }
  ~MemoryDisplay() {
    velm::FreeSpritePool(&window_.sprites);
    DeleteSurfaceHandle(window_.mainSurface);
    DestroyMediaContext(context_);
    FreeSurfaceLibrary();
  }
  MemoryDisplay(const MemoryDisplay&) = delete;
  MemoryDisplay& operator=(const MemoryDisplay&) = delete;

  DisplayWindow* Window() { return &window_; }
  cSurfaceHandle* Surface() { return window_.mainSurface; }
  // The pixel at (x, y) as 0x00BBGGRR.
  uint32_t Pixel(int x, int y) {
    uint32_t c = 0;
    window_.mainSurface->GetPixel(x, y, &c);
    return c & 0xFFFFFF;
  }
  // An owner-drawn sprite over (left, top, right, bottom) with its user
  // value, as drawn.
  SpriteRec* AddSprite(int left, int top, int right, int bottom, uintptr_t user, int order = 1) {
    SpriteRec* s = CreateOwnerDrawSprite(&window_, left, top, right, bottom, 1, order, 0, 0, user,
                                         [](SpriteRec*, int, intptr_t) -> intptr_t { return 0; });
    if (s) s->drawn = s->fresh;
    return s;
  }

 private:
  MediaContext* context_ = nullptr;
  cSurfaceHandle* prototype_ = nullptr;
  DisplayWindow window_{};
  UpdateList updates_{};
};

}  // namespace velmtest
