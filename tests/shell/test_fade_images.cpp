// The images that frame and object fades work on, with the test transition
// library ttrans.dll: on a Direct3D display (the test display module) a
// frame's fade images are the module's type-5 surfaces holding the frame's
// current image, and an object's fade surfaces are too; a frame's window
// surface registers the application's cleanup as its restore routine and
// gets the application's display options, and a lost device runs that
// cleanup; the colour side of an object's fade (a transparent object
// disappears into its own shape); a rotated and scaled object fades as its
// sprite shows it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app.h"
#include "application/transitions/frame_transitions.h"
#include "application/transitions/object_transitions.h"
#include "application/transitions/transition_libraries.h"
#include "definitions.h"
#include "display/rendering/frame_rendering.h"
#include "drivers/display_modules.h"
#include "drivers/testmodule/testmodule.h"
#include "ground/process/shell_state.h"
#include "ground/records/current_app.h"
#include "objects/records/object_sprites.h"
#include "scene/frames/frame_start.h"
#include "shell/startup/display_mode.h"
#include "support/object_pass.h"
#include "support/runtime_plugins.h"
#include "velm/bank.h"
#include "velm/sprite.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace {

namespace aw = velm::appwriter;

constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

bool Contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

uint32_t PixelAt(cSurfaceHandle* surface, int x, int y) {
  uint32_t colour = 0xDEADBEEF;
  surface->GetPixel(x, y, &colour);
  return colour & 0xFFFFFF;
}

// A fade record of the test transition library, in ANSI text.
std::vector<uint8_t> FadeRecord(uint32_t flags = 0, uint32_t colour = 0) {
  aw::TransitionRecord record;
  record.transition = aw::FourCC("FADE");
  record.durationMs = 500;
  record.flags = flags;
  record.colour = colour;
  record.module = u"ttrans";
  return record.Encode(aw::TextForm::Ansi);
}

// A top application on the test module's Direct3D 9 display: its frame with
// a module window surface (green), the application current, the test
// plug-ins' folder as the extraction folder.
class DisplayModuleFades : public ::testing::Test {
 protected:
  void SetUp() override {
    savedHost_ = velm::Host;
    velmtest::SetTestModuleBehaviour(L"");
    velmtest::ClearTestModuleLog();
    folder_ = velmtest::TestModuleFolder();
    velm::SetDisplayModuleFolderForTest(folder_.c_str());
    InitSurfaceLibrary();
    velm::Host.DisplayFlags = 0x10 | 6;
    velm::FullScreenOn = 0;
    app_.Header.windowWidth = 64;
    app_.Header.windowHeight = 48;
    app_.Frame = &frame_;
    app_.FrameCleanup = velm::SubAppFrameCleanup;
    frame_.WindowSurface = ModuleSurface(SURF_TYPE_MODULE4, 64, 48, kGreen);
    velm::SetCurrentApp(&app_);
  }
  void TearDown() override {
    velm::FreeFrameEffectSurface(&frame_);
    if (frame_.WindowSurface) DeleteSurfaceHandle(frame_.WindowSurface);
    if (app_.CaptureSurface) DeleteSurfaceHandle(app_.CaptureSurface);
    velm::SetCurrentApp(nullptr);
    velm::FreeTransitionLibraries();
    velm::Host = savedHost_;
    velm::VsyncRequested = 0;
    UnloadDisplayModules();
    velmtest::SetTestModuleBehaviour(L"");
    FreeSurfaceLibrary();
  }

  // A surface of the test module's Direct3D 9 driver.
  static cSurfaceHandle* ModuleSurface(int type, int width, int height, uint32_t colour) {
    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, 32, type, SURF_DRIVER_D3D9);
    cSurfaceHandle* surface = NewSurfaceHandle();
    if (!prototype || !surface || !surface->Create(width, height, prototype)) return surface;
    surface->Fill(colour);
    return surface;
  }

  velm::HostInfo savedHost_;
  std::wstring folder_;
  velmtest::TestPluginsExtracted extracted_;
  velm::PlayerApp app_{};
  velm::FrameData frame_{};
};

// On Direct3D both fade images are the module's type-5 surfaces at the window
// surface's size; the current image, taken from the effect surface when the
// frame draws through one, else from the window surface, goes into the
// source of a fade-out or the destination of a fade-in inside a rendering
// pass of that surface.
TEST_F(DisplayModuleFades, FrameFadeImagesAreModuleSurfaces) {
  const struct {
    const char* what;
    int fadeOut;
    bool effectSurface;
    int current;  // the fade image holding the current image
    uint32_t colour;
  } cases[] = {
      {"fade-out through an effect surface", 1, true, 0, kRed},
      {"fade-in straight into the window surface", 0, false, 1, kGreen},
  };
  std::vector<uint8_t> record = FadeRecord();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    (c.fadeOut ? frame_.FadeOut : frame_.FadeIn) = record.data();
    (c.fadeOut ? frame_.FadeOutSize : frame_.FadeInSize) = static_cast<uint32_t>(record.size());
    frame_.WindowSurface->Fill(kGreen);
    if (c.effectSurface) frame_.FrameEffectSurface = ModuleSurface(SURF_TYPE_MODULE5, 64, 48, kRed);
    velmtest::ClearTestModuleLog();
    ASSERT_EQ(1, velm::StartFrameTransition(c.fadeOut, nullptr));
    EXPECT_EQ(c.fadeOut ? velm::kAppFadeOut : velm::kAppFadeIn, app_.State);
    for (int side = 0; side < 2; ++side) {
      auto* image = static_cast<cSurfaceHandle*>(frame_.FadeSurfaces[side]);
      ASSERT_NE(nullptr, image);
      EXPECT_EQ(SURF_TYPE_MODULE5, image->GetType()) << side;
      EXPECT_EQ(SURF_DRIVER_D3D9, image->GetDriver()) << side;
      EXPECT_EQ(64, image->GetWidth());
      EXPECT_EQ(48, image->GetHeight());
    }
    EXPECT_EQ(c.colour, PixelAt(static_cast<cSurfaceHandle*>(frame_.FadeSurfaces[c.current]), 10, 10));
    EXPECT_TRUE(Contains(velmtest::TestModuleLog(), "begin10(0,00000000)")) << velmtest::TestModuleLog();
    velm::EndFrameTransition(&app_, c.fadeOut);
    EXPECT_EQ(nullptr, frame_.FadeSurfaces[0]);
    EXPECT_EQ(nullptr, frame_.Transition);
    velm::FreeFrameEffectSurface(&frame_);
    frame_.FadeOut = frame_.FadeIn = nullptr;
    app_.State = velm::kAppRunning;
  }
}

// A frame's window surface gets the application's cleanup as its restore
// routine and the application's display options: Direct3D 11's two option
// flags, the effects scale, the vertical blank of the top application only.
// When the module loses its device the cleanup runs: the effect surface, a
// fade under way and the previous frame's image go, and a sub-application
// drawn into its parent's image tells its window surface (operation 83).
TEST_F(DisplayModuleFades, WindowSurfaceRestoreAndOptions) {
  velm::PlayerApp parent{};
  uint8_t options[4] = {0, 0, 0, 0x40};  // 0x40000000
  const struct {
    const char* what;
    bool subApp, direct3D11, effectsUse;
    std::vector<std::string> logged, notLogged;
  } cases[] = {
      {"top application, Direct3D 11, every option", false, true, true,
       {"restore-set", "op102(1,1)", "op86(1)", "op11(37)"}, {"op83"}},
      {"sub-application drawn into its parent's image", true, false, false,
       {"restore-set", "op83"}, {"op102", "op86", "op11"}},
  };
  velm::VsyncRequested = 1;
  app_.Header.options[1] = 2;
  app_.ExtendedOptions = options;
  app_.ExtendedOptionsSize = sizeof options;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    velm::Host.DisplayFlags = 0x10 | 6 | (c.direct3D11 ? 0x40 : 0);
    app_.Parent = c.subApp ? &parent : nullptr;
    app_.SubAppOptions = c.subApp ? uint32_t{velm::kSubDrawnIntoParent} : 0u;
    app_.EffectsUseFlag = c.effectsUse ? 1 : 0;
    velmtest::ClearTestModuleLog();
    velm::PrepareWindowSurface(&app_, frame_.WindowSurface);
    frame_.FrameEffectSurface = ModuleSurface(SURF_TYPE_MODULE5, 64, 48, kRed);
    app_.CaptureSurface = ModuleSurface(SURF_TYPE_MODULE5, 64, 48, kBlue);
    EXPECT_EQ(1, velmtest::RestoreTestModuleSurfaces(L"velmd3d9.dll", 1));
    const std::string log = velmtest::TestModuleLog();
    for (const std::string& event : c.logged) EXPECT_TRUE(Contains(log, event)) << event << " in " << log;
    for (const std::string& event : c.notLogged) EXPECT_FALSE(Contains(log, event)) << event << " in " << log;
    EXPECT_EQ(nullptr, frame_.FrameEffectSurface);
    EXPECT_EQ(nullptr, app_.CaptureSurface);
    // The routine goes with its surface.
    cSurfaceHandle* replaced = ModuleSurface(SURF_TYPE_MODULE4, 64, 48, kGreen);
    DeleteSurfaceHandle(frame_.WindowSurface);
    frame_.WindowSurface = replaced;
    EXPECT_EQ(0, velmtest::RestoreTestModuleSurfaces(L"velmd3d9.dll", 1));
  }
  app_.Parent = nullptr;
  app_.ExtendedOptions = nullptr;
}

// An object's fade on Direct3D works on the module's type-5 surfaces, with
// no background surface (the transition draws over the window itself).
TEST_F(DisplayModuleFades, ObjectFadeSurfacesAreModuleSurfaces) {
  cSurfaceHandle* prototype = nullptr;
  GetSurfacePrototype(&prototype, 32, SURF_TYPE_MEMORY, SURF_DRIVER_NONE);
  cSurfaceHandle* image = NewSurfaceHandle();
  ASSERT_TRUE(image->Create(8, 4, prototype));
  image->Fill(kBlue);
  const std::vector<uint8_t> record = FadeRecord();
  velm::ObjectTransition* fade =
      velm::SetupObjectTransition(record.data(), static_cast<uint32_t>(record.size()), false, 0, 0, image);
  ASSERT_NE(nullptr, fade);
  for (cSurfaceHandle* side : {fade->Source, fade->Destination, fade->Work}) {
    ASSERT_NE(nullptr, side);
    EXPECT_EQ(SURF_TYPE_MODULE5, side->GetType());
    EXPECT_EQ(8, side->GetWidth());
  }
  EXPECT_EQ(nullptr, fade->Background);
  EXPECT_EQ(kBlue, PixelAt(fade->Destination, 3, 2)) << "appearing into the object's image";
  velm::FreeObjectTransition(fade);
  DeleteSurfaceHandle(image);
}

// The record's colour as the other side of an object's fade: filled whole,
// but a transparent object disappears into its own shape in the colour
// (transparent around it); without a colour that side is the background.
TEST(ObjectFadeColours, TheColourSide) {
  InitSurfaceLibrary();
  velmtest::TestPluginsExtracted extracted;
  cSurfaceHandle* prototype = nullptr;
  GetSurfacePrototype(&prototype, 32, SURF_TYPE_MEMORY, SURF_DRIVER_NONE);
  // Left half the transparent colour (black), right half blue.
  cSurfaceHandle* image = NewSurfaceHandle();
  ASSERT_TRUE(image->Create(8, 4, prototype));
  image->SetTransparentColor(0);
  image->Fill(0);
  for (int y = 0; y < 4; ++y)
    for (int x = 4; x < 8; ++x) image->SetPixel(x, y, kBlue);
  const struct {
    const char* what;
    int disappearing, transparent;
    uint32_t flags;
    uint32_t left, right;  // of the colour side
    bool background;
  } cases[] = {
      {"appearing from the colour", 0, 1, 1, kRed, kRed, false},
      {"an opaque object disappearing", 1, 0, 1, kRed, kRed, false},
      {"a transparent object disappearing", 1, 1, 1, 0, kRed, false},
      {"no colour: the background", 1, 1, 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> record = FadeRecord(c.flags, kRed);
    velm::ObjectTransition* fade = velm::SetupObjectTransition(record.data(), static_cast<uint32_t>(record.size()),
                                                               false, c.disappearing, c.transparent, image);
    ASSERT_NE(nullptr, fade);
    cSurfaceHandle* side = c.disappearing ? fade->Destination : fade->Source;
    EXPECT_EQ(c.left, PixelAt(side, 1, 1));
    EXPECT_EQ(c.right, PixelAt(side, 6, 2));
    EXPECT_EQ(c.background, (c.disappearing ? fade->DestinationIsBackground : fade->SourceIsBackground) != 0);
    velm::FreeObjectTransition(fade);
  }
  DeleteSurfaceHandle(image);
  velm::FreeTransitionLibraries();
  FreeSurfaceLibrary();
}

// A rotated and scaled object fades as its sprite shows it: its image (4 x 2,
// red left, blue right) stretched twice and turned a quarter, in a surface
// of the sprite's rectangle holding what the sprite draws there.
TEST(ObjectFadeImages, RotatedAndScaledObjects) {
  velmtest::TestPluginsExtracted extracted;
  velmtest::ObjectPass pass;
  const uint32_t pixels[8] = {kRed, kRed, kBlue, kBlue, kRed, kRed, kBlue, kBlue};
  const uint32_t image = ::AddImage(pass.Context(), 4, 2, 0, 0, 0, 0, 0, 0, pixels, nullptr);
  aw::ObjectData data = velmtest::MovingDefinition(static_cast<uint16_t>(image), {});
  aw::TransitionRecord record;
  record.transition = aw::FourCC("FADE");
  record.module = u"ttrans";
  data.disappear = record;
  const uint16_t def = pass.AddDefinition(data);
  pass.Start();
  velm::ObjectRecord* object = pass.Create(def, 100, 100);
  ASSERT_NE(nullptr, object);
  velm::MotionArea* motion = object->Motion();
  ASSERT_NE(nullptr, motion->Sprite);
  motion->ScaleX = motion->ScaleY = 2.0f;
  motion->Angle = 90.0f;
  velm::MoveObjectSprite(object);
  pass.Draw();
  ASSERT_EQ(1, velm::StartObjectTransition(object, 1));
  auto* fade = static_cast<velm::ObjectTransition*>(motion->DisappearTransition);
  ASSERT_NE(nullptr, fade);
  cSurfaceHandle* shown = fade->Source;
  RECT rect = {};
  GetSpriteRect(pass.Display(), motion->Sprite, &rect);
  ASSERT_EQ(4, shown->GetWidth());
  ASSERT_EQ(8, shown->GetHeight());
  ASSERT_EQ(4, rect.right - rect.left);
  ASSERT_EQ(8, rect.bottom - rect.top);
  int red = 0, blue = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint32_t drawn = PixelAt(pass.Display()->mainSurface, rect.left + x, rect.top + y);
      EXPECT_EQ(drawn, PixelAt(shown, x, y)) << x << ", " << y;
      red += drawn == kRed;
      blue += drawn == kBlue;
    }
  EXPECT_EQ(16, red);
  EXPECT_EQ(16, blue);
  velm::FreeObjectTransition(fade);
  motion->DisappearTransition = nullptr;
  velm::FreeTransitionLibraries();
}

}  // namespace
