// The frame's rendering pass on the test display module: when a frame draws
// through an effect surface, how each pass opens and clears its surfaces,
// the copy of the effect surface into the window surface (1:1, clipped or
// stretched, with the border bands of full screen), the pass that the module
// refuses to close and the pass without a window surface; the docked
// sub-applications composed into the frame's image and clicks routed to them.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "display/rendering/frame_rendering.h"
#include "drivers/display_modules.h"
#include "drivers/testmodule/testmodule.h"
#include "ground/process/shell_state.h"
#include "ground/records/current_app.h"
#include "objects/records/kind_data.h"
#include "shell/input/input_recorder.h"
#include "shell/startup/display_mode.h"
#include "velm/containers.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace {

constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kBorder = 0x336699;

bool Contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }
int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

uint32_t PixelAt(cSurfaceHandle* surface, int x, int y) {
  uint32_t colour = 0xDEADBEEF;
  surface->GetPixel(x, y, &colour);
  return colour & 0xFFFFFF;
}

// A top application on a Direct3D 9 display of the test module: its main
// window (client 800 x 600), its frame window inside it at (40, 30), a frame
// with a module window surface, the application current.
class FrameRendering : public ::testing::Test {
 protected:
  void SetUp() override {
    savedHost_ = velm::Host;
    velmtest::SetTestModuleBehaviour(L"");
    velmtest::ClearTestModuleLog();
    folder_ = velmtest::TestModuleFolder();
    velm::SetDisplayModuleFolderForTest(folder_.c_str());
    InitSurfaceLibrary();
    velm::Host.DisplayFlags = 0x10 | 6;
    velm::MonitorWidth = 1024;
    velm::MonitorHeight = 768;
    velm::FullScreenOn = 0;
    main_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, main_);
    velm::Host.MainWindow = main_;
    app_.FrameWindow =
        CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 40, 30, 720, 540, main_, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, app_.FrameWindow);
    app_.Header.windowWidth = 640;
    app_.Header.windowHeight = 480;
    app_.Header.borderColour = kBorder;
    app_.Frame = &frame_;
    frame_.Header.BackgroundColour = kBlue;
    apps_[0] = &app_;
    velm::RunningAppList = {1, 4, apps_};
    velm::SetCurrentApp(&app_);
  }
  void TearDown() override {
    velm::FreeFrameEffectSurface(&frame_);
    velm::FreeFrameEffectInstance(&frame_);
    if (frame_.WindowSurface) DeleteSurfaceHandle(frame_.WindowSurface);
    velm::SetCurrentApp(nullptr);
    velm::RunningAppList = {};
    DestroyWindow(main_);
    velm::Host = savedHost_;
    velm::FullScreenOn = 0;
    velm::UpdateMonitorSize();
    UnloadDisplayModules();
    velmtest::SetTestModuleBehaviour(L"");
    FreeSurfaceLibrary();
  }

  // A surface of the test module's Direct3D 9 driver.
  static cSurfaceHandle* ModuleSurface(int width, int height, uint32_t colour) {
    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, 32, SURF_TYPE_MODULE4, SURF_DRIVER_D3D9);
    cSurfaceHandle* surface = NewSurfaceHandle();
    if (!prototype || !surface || !surface->Create(width, height, prototype)) return surface;
    surface->Fill(colour);
    return surface;
  }
  void GiveWindowSurface(int width, int height) { frame_.WindowSurface = ModuleSurface(width, height, kGreen); }

  velm::HostInfo savedHost_;
  std::wstring folder_;
  HWND main_ = nullptr;
  velm::PlayerApp app_{};
  velm::FrameData frame_{};
  velm::PlayerApp* apps_[4] = {};
};

// When a frame draws through an effect surface: never with the frame's flag
// 0x0800 or without Direct3D, whatever asks for one; else when the frame, the
// application, its options or a frame effect ask; else only for a top
// application in full screen whose window surface is not the monitor's size.
TEST_F(FrameRendering, WhenAFrameNeedsAnEffectSurface) {
  uint8_t options[4] = {0x02, 0, 0, 0};
  uint8_t effect[16] = {1, 0, 0, 0, 0x80, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  const struct {
    const char* what;
    bool direct3D, frameFlag, appFlag, option, frameEffect, fullScreen, subApp, noSurfaceFlag;
    int surfaceWidth;
    bool needed;
  } cases[] = {
      {"plain window", true, false, false, false, false, false, false, false, 640, false},
      {"the frame asks", true, true, false, false, false, false, false, false, 640, true},
      {"the application asks", true, false, true, false, false, false, false, false, 640, true},
      {"the extended options ask", true, false, false, true, false, false, false, false, 640, true},
      {"a frame effect", true, false, false, false, true, false, false, false, 640, true},
      {"full screen, another size", true, false, false, false, false, true, false, false, 640, true},
      {"full screen, the monitor's size", true, false, false, false, false, true, false, false, 1024, false},
      {"a sub-application in full screen", true, false, false, false, false, true, true, false, 640, false},
      {"everything, flag 0x0800", true, true, true, true, true, true, false, true, 640, false},
      {"everything, no Direct3D", false, true, true, true, true, true, false, false, 640, false},
  };
  velm::PlayerApp parent{};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    velm::Host.DisplayFlags = c.direct3D ? 0x16 : 0x06;
    frame_.FrameSurfaceFlag = c.frameFlag;
    app_.NeedsFrameSurface = c.appFlag;
    app_.ExtendedOptions = c.option ? options : nullptr;
    app_.ExtendedOptionsSize = c.option ? 4 : 0;
    frame_.FrameEffect = c.frameEffect ? effect : nullptr;
    frame_.FrameEffectSize = c.frameEffect ? 16 : 0;
    velm::FullScreenOn = c.fullScreen;
    app_.Parent = c.subApp ? &parent : nullptr;
    frame_.Header.Flags = c.noSurfaceFlag ? uint32_t{velm::kFrameNoEffectSurface} : 0u;
    GiveWindowSurface(c.surfaceWidth, c.surfaceWidth * 3 / 4);
    EXPECT_EQ(c.needed, velm::NeedsFrameEffectSurface(&frame_));
    velm::BeginFrameRendering(1);
    EXPECT_EQ(c.needed && c.direct3D, frame_.FrameEffectSurface != nullptr);
    velm::EndFrameRendering();
    velm::FreeFrameEffectSurface(&frame_);
    DeleteSurfaceHandle(frame_.WindowSurface);
    frame_.WindowSurface = nullptr;
  }
  app_.ExtendedOptions = nullptr;
  frame_.FrameEffect = nullptr;
}

// A pass opens the window surface and the effect surface: the window surface
// cleared to the border colour (not with the frame's flag 0x00080000), the
// effect surface to the background colour when asked; without an effect
// surface the window surface alone, cleared to the background colour. The
// surface is made by the first pass that needs it, and a pass after the
// effect settings changed frees it once no longer needed.
TEST_F(FrameRendering, PassesOpenAndClearTheirSurfaces) {
  SetWindowPos(app_.FrameWindow, nullptr, 0, 0, 640, 480, SWP_NOZORDER | SWP_NOMOVE);
  GiveWindowSurface(640, 480);
  // Window surface 9 (type 4), effect surface 10 (type 5) of the module.
  velm::BeginFrameRendering(1);
  velm::EndFrameRendering();
  EXPECT_EQ(nullptr, frame_.FrameEffectSurface);
  std::string log = velmtest::TestModuleLog();
  EXPECT_TRUE(Contains(log, "begin9(1,ffff0000)")) << log;
  EXPECT_TRUE(Contains(log, "end9")) << log;
  frame_.FrameSurfaceFlag = 1;
  velmtest::ClearTestModuleLog();
  velm::BeginFrameRendering(0);
  log = velmtest::TestModuleLog();
  ASSERT_NE(nullptr, frame_.FrameEffectSurface);
  EXPECT_EQ(640, frame_.FrameEffectSurface->GetWidth());
  EXPECT_TRUE(Contains(log, "begin9(1,ff336699);d3d9:begin10(0,ffff0000)")) << log;
  frame_.FrameEffectSurface->Fill(kRed);
  velm::EndFrameRendering();
  log = velmtest::TestModuleLog();
  EXPECT_TRUE(Contains(log, "end10;d3d9:end9")) << log;
  EXPECT_EQ(kRed, PixelAt(frame_.WindowSurface, 600, 400)) << "the effect surface was copied";
  // The window surface is not cleared with the frame's flag 0x00080000.
  frame_.Header.Flags = velm::kFrameNoWindowClear;
  velmtest::ClearTestModuleLog();
  velm::BeginFrameRendering(1);
  velm::EndFrameRendering();
  EXPECT_TRUE(Contains(velmtest::TestModuleLog(), "begin9(0,ff336699);d3d9:begin10(1,ffff0000)"));
  // Changed settings: the surface stays while needed, and goes when not.
  cSurfaceHandle* kept = frame_.FrameEffectSurface;
  frame_.EffectDirty = 1;
  velm::BeginFrameRendering(1);
  velm::EndFrameRendering();
  EXPECT_EQ(kept, frame_.FrameEffectSurface);
  EXPECT_EQ(0, frame_.EffectDirty);
  frame_.FrameSurfaceFlag = 0;
  velm::BeginFrameRendering(1);
  EXPECT_EQ(kept, frame_.FrameEffectSurface) << "only a pass after a change frees it";
  velm::EndFrameRendering();
  frame_.EffectDirty = 1;
  velm::BeginFrameRendering(1);
  velm::EndFrameRendering();
  EXPECT_EQ(nullptr, frame_.FrameEffectSurface);
}

// Full screen with a window surface of another size than the monitor: the
// effect surface (the application's window size) is stretched over the frame
// window's client area at its place in the main window, and the bands around
// it take the border colour.
TEST_F(FrameRendering, FullScreenStretchesOverTheClientAreaWithBorderBands) {
  velm::FullScreenOn = 1;
  frame_.Header.Flags = velm::kFrameNoWindowClear;
  GiveWindowSurface(800, 600);
  velm::BeginFrameRendering(1);
  ASSERT_NE(nullptr, frame_.FrameEffectSurface);
  cSurfaceHandle* effect = frame_.FrameEffectSurface;
  EXPECT_EQ(640, effect->GetWidth());
  EXPECT_EQ(480, effect->GetHeight());
  effect->Fill(kRed);
  effect->FillRect(320, 0, 320, 480, kBlue);
  velm::EndFrameRendering();
  cSurfaceHandle* window = frame_.WindowSurface;
  const struct {
    int x, y;
    uint32_t colour;
  } points[] = {{20, 300, kBorder},  {780, 300, kBorder}, {400, 10, kBorder},  {400, 590, kBorder},
                {45, 35, kRed},      {395, 300, kRed},    {405, 300, kBlue},   {755, 565, kBlue},
                {39, 29, kBorder},   {760, 570, kBorder}};
  for (const auto& p : points) EXPECT_EQ(p.colour, PixelAt(window, p.x, p.y)) << p.x << "," << p.y;
}

// The three copies: 1:1 when the effect surface has the client's size;
// clipped to the smaller size for a sub-application without the stretch
// option; stretched for a sub-application with it. A pass the module refuses
// to close copies nothing.
TEST_F(FrameRendering, CopiesOfTheEffectSurface) {
  velm::PlayerApp parent{};
  app_.Parent = &parent;
  frame_.FrameSurfaceFlag = 1;
  frame_.Header.Flags = velm::kFrameNoWindowClear;  // what is not copied stays green
  SetWindowPos(app_.FrameWindow, nullptr, 0, 0, 320, 240, SWP_NOZORDER | SWP_NOMOVE);
  const struct {
    const char* what;
    uint32_t options;
    int x, y;
    uint32_t colour;
  } cases[] = {
      {"clipped: inside", 0, 300, 200, kRed},
      {"clipped: beyond the client area", 0, 330, 200, kGreen},
      {"stretched: the right half", velm::kSubStretch, 200, 100, kBlue},
      {"stretched: the left half", velm::kSubStretch, 100, 100, kRed},
      {"stretched: beyond", velm::kSubStretch, 330, 100, kGreen},
      {"drawn into the parent: 1:1", velm::kSubDrawnIntoParent, 500, 100, kBlue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app_.SubAppOptions = c.options;
    GiveWindowSurface(640, 480);
    velm::BeginFrameRendering(1);
    ASSERT_NE(nullptr, frame_.FrameEffectSurface);
    frame_.FrameEffectSurface->Fill(kRed);
    frame_.FrameEffectSurface->FillRect(320, 0, 320, 480, kBlue);
    velm::EndFrameRendering();
    EXPECT_EQ(c.colour, PixelAt(frame_.WindowSurface, c.x, c.y));
    DeleteSurfaceHandle(frame_.WindowSurface);
    frame_.WindowSurface = nullptr;
  }
  velm::FreeFrameEffectSurface(&frame_);
  UnloadDisplayModules();
  velmtest::SetTestModuleBehaviour(L"busy-end");
  app_.SubAppOptions = velm::kSubStretch;
  GiveWindowSurface(640, 480);
  velm::BeginFrameRendering(1);
  ASSERT_NE(nullptr, frame_.FrameEffectSurface);
  frame_.FrameEffectSurface->Fill(kRed);
  velm::EndFrameRendering();
  EXPECT_EQ(kGreen, PixelAt(frame_.WindowSurface, 100, 100)) << "a pass refused to close copies nothing";
}

// The mend: without a window surface the end of a pass closes the effect
// surface's pass only.
TEST_F(FrameRendering, APassWithoutWindowSurfaceClosesNothingElse) {
  frame_.FrameSurfaceFlag = 1;
  GiveWindowSurface(640, 480);
  velm::UpdateFrameEffectSurface(&frame_);
  ASSERT_NE(nullptr, frame_.FrameEffectSurface);
  DeleteSurfaceHandle(frame_.WindowSurface);
  frame_.WindowSurface = nullptr;
  velmtest::ClearTestModuleLog();
  velm::BeginFrameRendering(1);
  velm::EndFrameRendering();
  const std::string log = velmtest::TestModuleLog();
  EXPECT_EQ(0, CountOf(log, "begin")) << log;
  EXPECT_EQ(1, CountOf(log, "end")) << log;
  EXPECT_TRUE(Contains(log, "end10")) << log;
}

// Docked sub-applications: each object listed by the pass is composed into
// the window surface at its place (stretched, clipped to its docked size, or
// 1:1) and the list is emptied; a click goes to the first object in
// object-table order that is shown there.
class DockedSubApps : public FrameRendering {
 protected:
  struct Docked {
    velm::PlayerApp app{};
    velm::FrameData frame{};
    velm::RunFrame* run = nullptr;
    velm::ObjectRecord* object = nullptr;
  };
  void SetUp() override {
    FrameRendering::SetUp();
    run_ = std::make_unique<velm::RunFrame>();
    frame_.Run = run_.get();
    velm::SetCurrentFrame(&frame_);
    run_->MaxObjects = 4;
    run_->ObjectTable = table_;
    run_->ScrollX = 10;
    run_->ScrollY = 20;
    frame_.FrameObjectList = &list_;
  }
  void TearDown() override {
    for (Docked& d : docked_) {
      if (d.frame.WindowSurface) DeleteSurfaceHandle(d.frame.WindowSurface);
      delete d.run;
      free(d.object);
    }
    frame_.Run = nullptr;
    FrameRendering::TearDown();
  }
  // A docked sub-application object in slot `slot` at (x, y), w x h, whose
  // nested application shows a surface of `colour`.
  Docked& Add(int slot, int x, int y, int w, int h, uint32_t options, uint32_t colour) {
    Docked& d = docked_[slot];
    const uint32_t size = velm::KindDataOffset(0) + sizeof(velm::SubAppData);
    d.object = static_cast<velm::ObjectRecord*>(calloc(1, size));
    d.object->Size = size;
    d.object->ObjectType = velm::kTypeSubApplication;
    d.object->X = x;
    d.object->Y = y;
    d.object->Width = w;
    d.object->Height = h;
    d.object->Frame = run_.get();
    velm::KindData<velm::SubAppData>(d.object)->RunningApp = &d.app;
    d.app.Parent = &app_;
    d.app.SubAppOptions = options;
    d.app.shown = 1;
    d.app.Frame = &d.frame;
    d.frame.WindowSurface = ModuleSurface(100, 80, colour);
    d.run = new velm::RunFrame();
    d.frame.Run = d.run;
    d.frame.EventsPrepared = 1;  // its events take clicks
    table_[slot].object = d.object;
    return d;
  }

  std::unique_ptr<velm::RunFrame> run_;
  velm::FrameObjectSlot table_[4] = {};
  IndexList list_;
  Docked docked_[4];
};

TEST_F(DockedSubApps, ComposedAtTheirPlacesAndTheListEmptied) {
  GiveWindowSurface(640, 480);
  Docked& plain = Add(0, 110, 120, 100, 80, velm::kSubDrawnIntoParent, kRed);
  Docked& stretched = Add(1, 310, 120, 200, 160, velm::kSubDrawnIntoParent | velm::kSubStretch, kBlue);
  Docked& clipped = Add(2, 110, 320, 100, 80, velm::kSubDrawnIntoParent | velm::kSubKeepSize, kBorder);
  clipped.app.dockedWidth = 50;
  clipped.app.dockedHeight = 40;
  Docked& gone = Add(3, 410, 320, 100, 80, velm::kSubDrawnIntoParent, kRed);
  gone.app.Frame = nullptr;  // no loaded frame: not drawn
  for (const Docked& d : docked_) list_.AddTail(reinterpret_cast<intptr_t>(d.object));
  (void)plain;
  (void)stretched;
  velm::BeginFrameRendering(0);
  velm::EndFrameRendering();
  const struct {
    int x, y;
    uint32_t colour;
  } points[] = {{100, 100, kRed},    {199, 179, kRed},     {200, 180, kGreen},  {300, 100, kBlue},
                {499, 259, kBlue},   {500, 100, kGreen},   {100, 300, kBorder}, {149, 339, kBorder},
                {150, 300, kGreen},  {100, 340, kGreen},   {400, 300, kGreen}};
  for (const auto& p : points) EXPECT_EQ(p.colour, PixelAt(frame_.WindowSurface, p.x, p.y)) << p.x << "," << p.y;
  EXPECT_EQ(0, list_.GetCount());
}

// A click inside two overlapping docked sub-applications goes to the one in
// the lower object-table slot, made current for the call; clicks outside, or
// over objects not shown or not drawn into the frame, go to none.
TEST_F(DockedSubApps, ClicksGoToTheLowerSlot) {
  Docked& upper = Add(2, 110, 120, 100, 80, velm::kSubDrawnIntoParent, kRed);
  Docked& lower = Add(1, 150, 150, 100, 80, velm::kSubDrawnIntoParent, kBlue);
  Docked& hidden = Add(0, 110, 120, 100, 80, velm::kSubDrawnIntoParent, kBlue);
  hidden.app.shown = 0;
  Docked& windowed = Add(3, 110, 120, 100, 80, 0, kBlue);
  velm::InputRecorder* recorders[4];
  for (int i = 0; i < 4; ++i) {
    recorders[i] = new velm::InputRecorder(docked_[i].run, nullptr);
    ASSERT_TRUE(recorders[i]->StartRecording());
    docked_[i].run->Recorder = recorders[i];
    docked_[i].run->RecorderState = velm::kRecorderRecording;
  }
  (void)windowed;
  // (150, 140) in the window is (160, 160) in the playfield: inside both.
  EXPECT_EQ(1, velm::RouteClickToSubApp(WM_LBUTTONDOWN, POINT{150, 140}));
  EXPECT_EQ(2u, lower.run->Recorder->Size());
  EXPECT_EQ(0u, upper.run->Recorder->Size());
  EXPECT_EQ(&app_, velm::CurrentApp()) << "the parent is current again";
  // Only the upper one: (105, 105) is (115, 125).
  EXPECT_EQ(1, velm::RouteClickToSubApp(WM_LBUTTONDOWN, POINT{105, 105}));
  EXPECT_EQ(2u, upper.run->Recorder->Size());
  EXPECT_EQ(0, velm::RouteClickToSubApp(WM_LBUTTONDOWN, POINT{5, 5}));
  for (int i = 0; i < 4; ++i) {
    if (i != 1 && i != 2) {
      EXPECT_EQ(0u, recorders[i]->Size()) << i;
    }
    docked_[i].run->Recorder = nullptr;
    docked_[i].run->RecorderState = 0;
    delete recorders[i];
  }
}

}  // namespace
