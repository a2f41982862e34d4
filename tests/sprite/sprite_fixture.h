// What the sprite tests share: a display-window record over a 32-bit memory
// surface (no system window), an image source of plain surfaces behind the
// engine's image lookup, and a from-scratch render of the visible sprites.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "media/media_context.h"
#include "sprite/sprite_engine.h"
#include "sprite/sprite_images.h"
#include "velm/media.h"
#include "velm/sprite.h"
#include "velm/surface.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"
#include "window/display_window.h"

namespace velmtest {

// The map that holds this record owns the surface: SpriteTest::TearDown calls Release on each
// entry once.
struct TestImage {
  cSurfaceImplementation* surface;
  int hotX, hotY;
};

// Shared by the free function LookupImage and the fixture. Being static, it outlives a single
// test, so TearDown has to empty it.
inline std::map<uint32_t, TestImage>& Images() {
  static std::map<uint32_t, TestImage> images;
  return images;
}

// The cache flags of each lookup, in order.
inline std::vector<int>& LookupCacheFlags() {
  static std::vector<int> flags;
  return flags;
}

// The flags are logged before the search, so a lookup that fails is recorded too. On failure `out`
// is left untouched.
inline bool LookupImage(MediaContext*, uint32_t image, int cacheFlags, velm::SpriteImage* out) {
  LookupCacheFlags().push_back(cacheFlags);
  auto it = Images().find(image);
  if (it == Images().end()) return false;
  out->surface = it->second.surface;
  out->width = it->second.surface->GetWidth();
  out->height = it->second.surface->GetHeight();
  out->hotX = it->second.hotX;
  out->hotY = it->second.hotY;
  return true;
}

class SpriteTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 160, kHeight = 120;

  void SetUp() override {
    InitSurfaceLibrary();
    context_ = CreateMediaContext(GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(context_, nullptr);
    SetDisplayMode(context_, kModeRGB32);
    // The main surface and everything from MakeSurface are created from this one prototype, which
    // lets Differences compare their pixels directly.
    ASSERT_EQ(GetSurfacePrototype(&prototype_, 32, SURF_TYPE_MEMORY, SURF_DRIVER_NONE) != 0, true);
    window_ = DisplayWindow{};
    window_.context = context_;
    window_.modeWord = context_->modeWord;
    window_.mainSurface = NewSurfaceHandle();
    ASSERT_NE(window_.mainSurface->Create(kWidth, kHeight, prototype_), nullptr);
    window_.mainImpl = window_.mainSurface->Impl();
    window_.sprites = velm::MakeSpritePool(64);
    // The window only points at the fixture's list, so the list must start empty and live as long
    // as the window.
    updates_.count = 0;
    window_.updates = &updates_;
    window_.playfieldWidth = kWidth;
    window_.playfieldHeight = kHeight;
    background_ = MakeSurface(kWidth, kHeight);
    // The colour changes with both x and y, so background restored from a wrong offset shows up as
    // differing pixels. The largest value, at (159, 119), is 0x12BBE4, so it stays within 24 bits
    // and no pixel is black.
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) background_->SetPixel(x, y, 0x102030u + static_cast<uint32_t>(x * 977 + y * 131));
    // The window starts as an exact copy of the background, the same starting point Render uses.
    background_->Blit(Main(), 0, 0, 0, 0, kWidth, kHeight, 0, 0, 0, 0);
    velm::SetSpriteImageLookup(LookupImage, nullptr);
  }

  // The lookup is removed and the sprite pool freed before the image surfaces are released; the
  // context and the surface library go last, after the surfaces.
  void TearDown() override {
    velm::SetSpriteImageLookup(nullptr, nullptr);
    velm::FreeSpritePool(&window_.sprites);
    if (window_.secondarySurface) DeleteSurfaceHandle(window_.secondarySurface);
    DeleteSurfaceHandle(window_.mainSurface);
    for (auto& entry : Images()) entry.second.surface->Release();
    Images().clear();
    LookupCacheFlags().clear();
    background_->Release();
    DestroyMediaContext(context_);
    FreeSurfaceLibrary();
  }

  cSurfaceImplementation* Main() { return window_.mainSurface->Impl(); }

  // The caller owns the result and must Release it. EXPECT is used because ASSERT works only in
  // functions returning void, so a failure still returns null.
  cSurfaceImplementation* MakeSurface(int width, int height) {
    cSurfaceImplementation* surface = prototype_->Impl()->CreateCompatible(width, height);
    EXPECT_NE(surface, nullptr);
    return surface;
  }

  // A square image of one colour with a transparent 2-pixel checker in its
  // lower right quarter (transparent colour black).
  uint32_t AddImage(uint32_t handle, int width, int height, uint32_t colour, int hotX = 0, int hotY = 0) {
    cSurfaceImplementation* surface = MakeSurface(width, height);
    surface->SetTransparentColor(0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // In an 8x8 image, (4, 4) gives 2 + 2, even, and stays solid; (6, 4) gives 3 + 2, odd, and
        // becomes a hole.
        const bool hole = x >= width / 2 && y >= height / 2 && ((x / 2 + y / 2) & 1);
        surface->SetPixel(x, y, hole ? 0u : colour);
      }
    // Use a handle once per test: a second assignment replaces the entry, and TearDown releases
    // only surfaces still in the map.
    Images()[handle] = TestImage{surface, hotX, hotY};
    return handle;
  }

  void Cycle() {
    EraseSprites(&window_);
    CommitSprites(&window_);
    DrawSprites(&window_);
  }

  std::vector<SpriteRec*> List() {
    std::vector<SpriteRec*> list;
    for (SpriteRec* s = velm::FirstSprite(&window_); s; s = velm::NextSprite(s)) list.push_back(s);
    return list;
  }

  // Background plus every visible sprite in list order, drawn from scratch.
  cSurfaceImplementation* Render() {
    // Starts from the clean background, never from the window, so leftovers in the window cannot
    // leak into the expected picture. The caller releases the result.
    cSurfaceImplementation* out = MakeSurface(kWidth, kHeight);
    background_->Blit(out, 0, 0, 0, 0, kWidth, kHeight, 0, 0, 0, 0);
    for (SpriteRec* s : List()) {
      if (s->flags & SPR_HIDDEN) continue;
      // A transformed surface takes precedence; the image lookup is only the fallback, and a
      // sprite with neither is skipped.
      cSurfaceImplementation* source = s->transformed;
      velm::SpriteImage image;
      if (!source && velm::FindSpriteImage(context_, static_cast<uint32_t>(s->drawnImage), &image))
        source = image.surface;
      if (!source) continue;
      source->Blit(out, s->drawn.left, s->drawn.top, 0, 0, source->GetWidth(), source->GetHeight(),
                   (s->effect & kSpriteTransparent) ? 1 : 0, static_cast<int>(s->effect & 0xFFFF), s->effectParam, 0);
    }
    return out;
  }

  static uint32_t Pixel(cSurfaceImplementation* surface, int x, int y) {
    // With 32-bit colours whose top byte is 0, this start value cannot be mistaken for a real
    // pixel if GetPixel writes nothing.
    uint32_t colour = 0xFFFFFFFF;
    surface->GetPixel(x, y, &colour);
    return colour;
  }

  // Number of pixels where the window surface differs from `expected`.
  int Differences(cSurfaceImplementation* expected) {
    // Zero means all 160 x 120 pixels match. `expected` must be at least that large and stays the
    // caller's to release.
    int count = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (Pixel(Main(), x, y) != Pixel(expected, x, y)) ++count;
    return count;
  }

  MediaContext* context_ = nullptr;
  cSurfaceHandle* prototype_ = nullptr;
  DisplayWindow window_{};
  UpdateList updates_{};
  cSurfaceImplementation* background_ = nullptr;
};

}  // namespace velmtest
