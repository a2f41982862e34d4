// Layers and backdrops on frames of the application-file writer, with real
// windows: the layer origin with coefficients and the sign-keeping wrap, the
// wrap copies of wrapping layers with their order values, the collision
// planes that the first layer's obstacles fill, the scroll step's strips and
// its full redraw, shape backdrops drawn on DIB pixels, and the background
// tests with the zone grids of large frames.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "app.h"
#include "application/app/player_app.h"
#include "application/frame_loop/frame_pass.h"
#include "data/reader/object_def_data.h"
#include "definitions.h"
#include "event_text.h"
#include "ground/records/current_app.h"
#include "kinds.h"
#include "plugins/tobj/tobj.h"
#include "scene/frames/background_collisions.h"
#include "scene/frames/frame_load.h"
#include "scene/frames/frame_start.h"
#include "scene/frames/ladder_zones.h"
#include "scene/frames/layer_backdrops.h"
#include "scene/frames/run_globals.h"
#include "scene/frames/shape_backdrops.h"
#include "scene/images/runtime_backdrops.h"
#include "shell/runtime_fixture.h"
#include "support/runtime_plugins.h"
#include "velm/bank.h"
#include "velm/collision.h"
#include "velm/display_window.h"
#include "velm/ink_effects.h"
#include "velm/mask.h"
#include "velm/sprite.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"
#include "window/sprite_pool.h"

namespace {

namespace aw = velm::appwriter;

uint16_t ImageBackdrop(aw::Application& app, int w, int h, uint16_t obstacle, uint32_t colour = 0x0000FF,
                       uint16_t collisionMode = 1) {
  const uint16_t image = app.AddImage(aw::ImageItem::FromPicture(aw::Picture(w, h, colour), aw::kMode24, 0, 0));
  aw::ImageBackdrop b;
  b.obstacle = obstacle;
  b.collisionMode = collisionMode;
  b.width = w;
  b.height = h;
  b.image = image;
  return app.AddDefinition(aw::kImageBackdrop, u"Image", b.Encode());
}

uint16_t ShapeBackdrop(aw::Application& app, aw::ShapeBackdrop shape) {
  return app.AddDefinition(aw::kShapeBackdrop, u"Shape", shape.Encode());
}

aw::ShapeBackdrop Box(int w, int h, uint16_t obstacle, uint32_t colour = 0x00FF00) {
  aw::ShapeBackdrop s;
  s.obstacle = obstacle;
  s.collisionMode = 1;
  s.width = w;
  s.height = h;
  s.colour = colour;
  return s;
}

// `count` placements of the definitions in turn, at places drawn from `seed`
// within [0, width) x [0, height): the same scattering for the same seed.
template <size_t N>
void Scatter(aw::Frame& frame, const uint16_t (&defs)[N], int count, uint32_t seed, int width, int height) {
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int x = static_cast<int>((seed >> 8) % static_cast<uint32_t>(width));
    const int y = static_cast<int>((seed >> 20) % static_cast<uint32_t>(height));
    frame.Place(defs[static_cast<size_t>(i) % N], x, y);
  }
}

// A frame of width x height whose obstacles count over the whole playfield,
// with `layers` layers after the first.
aw::Frame WholePlayfieldFrame(int32_t width, int32_t height, int layers) {
  aw::Frame frame;
  frame.header.width = width;
  frame.header.height = height;
  frame.header.flags = 0x20;
  frame.virtualRect = std::array<int32_t, 4>{0, 0, width, height};
  for (int i = 0; i < layers; ++i) frame.layers.push_back(aw::Layer{});
  return frame;
}

// One application at a time, its first frame started in a real window.
class Layers : public velmtest::RuntimeFixture {
 protected:
  void TearDown() override {
    if (app_) velm::EndAppRun(app_);
    RuntimeFixture::TearDown();
  }

  // Writes the application, creates it and starts its first frame.
  velm::RunFrame* Start(aw::Application& app) {
    if (!Create(aw::WriteApplication(app).bytes) || velm::StartAppRun(app_) != 1 || velm::StepAppRun(app_, 1) != 1 ||
        velm::BeginFrame() != 0)
      return nullptr;
    return velm::CurrentRunFrame();
  }

  static bool Plane(velm::RunFrame* run, int x, int y, int plane) {
    return TestCollisionPlanePoint(run->Display, x, y, plane) != 0;
  }
  // The rows of column x from top to bottom that are set in a plane.
  static std::vector<int> PlaneRows(velm::RunFrame* run, int x, int top, int bottom, int plane) {
    std::vector<int> rows;
    for (int y = top; y < bottom; ++y)
      if (Plane(run, x, y, plane)) rows.push_back(y);
    return rows;
  }
  // Where both planes, over the area allocated for a 640 x 480 window (784
  // columns from -64, 512 rows from -16), first differ from a full rebuild
  // after a scroll step ("" when nowhere); the rebuild stays.
  static std::string StepAgainstRebuild(velm::RunFrame* run) {
    auto planes = [&] {
      std::vector<uint8_t> bits;
      for (int plane = 0; plane < 2; ++plane)
        for (int y = -16; y < 496; ++y)
          for (int x = -64; x < 720; ++x) bits.push_back(Plane(run, x, y, plane));
      return bits;
    };
    const std::vector<uint8_t> scrolled = planes();
    velm::UpdateLayerBackdrops(0x006);
    const std::vector<uint8_t> full = planes();
    const size_t first = std::mismatch(full.begin(), full.end(), scrolled.begin()).first - full.begin();
    if (first == full.size()) return "";
    const int plane = static_cast<int>(first / (512 * 784)), cell = static_cast<int>(first % (512 * 784));
    return "plane " + std::to_string(plane) + " differs first at " + std::to_string(cell % 784 - 64) + "," +
           std::to_string(cell / 784 - 16);
  }
  static uint32_t Pixel(velm::RunFrame* run, int x, int y) {
    uint32_t colour = 0;
    GetWindowSurface(run->Display, 0)->GetPixel(x, y, &colour);
    return colour & 0xFFFFFF;
  }
};

TEST(LayerOrigin, CoefficientsOffsetAndTheSignKeepingWrap) {
  velm::FrameData frame{};
  frame.Header.Width = 640;
  frame.Header.Height = 480;
  const struct {
    const char* what;
    int32_t scrollX, scrollY;
    uint32_t flags;
    float coefX, coefY;
    int32_t offsetX, offsetY;
    int32_t width;
    int32_t x, y;
  } cases[] = {
      {"plain scroll", 100, 50, 0, 0.5f, 0.5f, 0, 0, 640, 100, 50},
      {"coefficients, truncated toward zero", -101, 101, 0x3, 0.5f, 0.5f, 0, 0, 640, -50, 50},
      {"offset added", 10, 10, 0, 1, 1, 5, -5, 640, 15, 5},
      {"wrap keeps the sign of a negative origin", 0, 0, 0x60, 1, 1, -700, 1000, 640, -60, 40},
      {"wrap of a positive origin", 1300, 0, 0x20, 1, 1, 0, 0, 640, 20, 0},
      {"an empty period does not wrap", 1300, 0, 0x20, 1, 1, 0, 0, 0, 1300, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    frame.Header.Width = c.width;
    frame.FrameScroll[0] = c.scrollX;
    frame.FrameScroll[1] = c.scrollY;
    velm::FrameLayer layer{};
    layer.Flags = c.flags;
    layer.CoefX = c.coefX;
    layer.CoefY = c.coefY;
    layer.OffsetX = c.offsetX;
    layer.OffsetY = c.offsetY;
    int32_t x = 0, y = 0;
    velm::LayerOrigin(&frame, &layer, &x, &y);
    EXPECT_EQ(c.x, x);
    EXPECT_EQ(c.y, y);
  }
}

TEST(WrapCopies, CopiesByTheEdgesTheRectangleLeaves) {
  velm::FrameData frame{};
  frame.Header.Width = 640;
  frame.Header.Height = 480;
  const struct {
    const char* what;
    uint32_t flags;
    velm::BackdropRect r;
    std::vector<int> order;
  } cases[] = {
      {"both ways: 0, 3, 2, 1", 0x60, {636, 476, 644, 484}, {0, 3, 2, 1}},
      {"right = period needs no copy", 0x20, {632, 10, 640, 18}, {0}},
      {"one pixel more makes copy 1", 0x20, {633, 10, 641, 18}, {0, 1}},
      {"a negative left makes copy 1", 0x20, {-1, 10, 7, 18}, {0, 1}},
      {"vertically only: copy 2", 0x60, {10, -3, 18, 5}, {0, 2}},
      {"a layer that does not wrap", 0x00, {636, 476, 644, 484}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const velm::WrapCopies copies = velm::PlanWrapCopies(&frame, c.flags, c.r);
    EXPECT_EQ(c.order, std::vector<int>(copies.order, copies.order + copies.count));
  }
  velm::BackdropRect r = {636, 476, 644, 484};
  velm::ShiftWrapCopy(&frame, 0x60, 3, &r);
  EXPECT_EQ(-4, r.left);
  EXPECT_EQ(-4, r.top);
  EXPECT_EQ(4, r.right);
  EXPECT_EQ(4, r.bottom);
}

// A layer wrapping both ways: the backdrop straddling the right and bottom
// edges has four sprites, copy c with order value 4n + c.
TEST_F(Layers, WrappingLayerShowsFourCopiesWithTheirOrderValues) {
  aw::Application app;
  aw::Frame frame;
  aw::Layer wrap;
  wrap.flags = 0x10 | 0x20 | 0x40;
  frame.layers.push_back(wrap);
  const uint16_t image = ImageBackdrop(app, 8, 8, aw::kObstacleNone);
  frame.Place(image, 100, 100, 1);
  frame.Place(image, 636, 476, 1);
  app.frames.push_back(frame);
  velm::RunFrame* run = Start(app);
  ASSERT_NE(nullptr, run);
  velm::FrameData* f = velm::CurrentFrame();
  const velm::FramePlacement& first = f->Placements[f->Layers[1].FirstPlacement];
  const velm::FramePlacement& p = f->Placements[f->Layers[1].FirstPlacement + 1];
  EXPECT_NE(nullptr, first.BackdropSprites[0]);
  EXPECT_EQ(nullptr, first.BackdropSprites[1]);
  const int left[4] = {636, -4, 636, -4}, top[4] = {476, 476, -4, -4};
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    SpriteRec* sprite = static_cast<SpriteRec*>(p.BackdropSprites[c]);
    ASSERT_NE(nullptr, sprite);
    EXPECT_EQ(4 + c, sprite->order);
    RECT r = {};
    GetSpriteRect(run->Display, sprite, &r);
    EXPECT_EQ(left[c], r.left);
    EXPECT_EQ(top[c], r.top);
  }
}

// The planes of layer 0: a later non-obstacle clears the obstacle bits under
// it, a transparent one does not; a platform box writes its top 6 rows into
// the platform plane only; ladders join the layer's zones.
TEST_F(Layers, FirstLayersObstaclesFillThePlanesInDrawingOrder) {
  aw::Application app;
  aw::Frame frame;
  const uint16_t solid = ShapeBackdrop(app, Box(40, 40, aw::kObstacleSolid));
  frame.Place(solid, 10, 10);
  frame.Place(solid, 100, 10);
  frame.Place(ShapeBackdrop(app, Box(10, 10, aw::kObstacleNone)), 20, 20);
  frame.Place(ShapeBackdrop(app, Box(10, 10, aw::kObstacleTransparent)), 110, 20);
  frame.Place(ShapeBackdrop(app, Box(30, 20, aw::kObstaclePlatform)), 200, 100);
  frame.Place(ShapeBackdrop(app, Box(30, 50, aw::kObstacleLadder)), 300, 100);
  app.frames.push_back(frame);
  velm::RunFrame* run = Start(app);
  ASSERT_NE(nullptr, run);
  EXPECT_TRUE(Plane(run, 15, 15, 0));
  EXPECT_FALSE(Plane(run, 25, 25, 0)) << "the non-obstacle cleared the solid bits";
  EXPECT_FALSE(Plane(run, 25, 25, 1));
  EXPECT_TRUE(Plane(run, 115, 25, 0)) << "a transparent backdrop leaves them";
  EXPECT_EQ((std::vector<int>{100, 101, 102, 103, 104, 105}), PlaneRows(run, 210, 90, 130, 1));
  EXPECT_TRUE(PlaneRows(run, 210, 90, 130, 0).empty());
  const velm::FrameLayer& layer = velm::CurrentFrame()->Layers[0];
  ASSERT_EQ(1, layer.ZoneCount);
  const int32_t* zone = static_cast<const int32_t*>(layer.Zones);
  EXPECT_EQ((std::vector<int32_t>{300, 100, 330, 150}), std::vector<int32_t>(zone, zone + 4));
  // The shapes are painted into the window surface.
  EXPECT_EQ(0x00FF00u, Pixel(run, 15, 15));
  EXPECT_EQ(0xFFFFFFu, Pixel(run, 5, 5));
}

// A ladder whose stored size reaches past the coordinates' end ends there:
// its zone keeps its left and top edges (the far edges once wrapped round,
// and the zone covered everything left of and above the ladder instead).
TEST_F(Layers, LaddersReachingPastTheCoordinatesEndKeepTheirPlace) {
  aw::Application app;
  aw::Frame frame;
  frame.Place(ShapeBackdrop(app, Box(0x7FFFFFFF, 0x7FFFF000, aw::kObstacleLadder)), 300, 100);
  app.frames.push_back(frame);
  velm::RunFrame* run = Start(app);
  ASSERT_NE(nullptr, run);
  const velm::FrameLayer& layer = velm::CurrentFrame()->Layers[0];
  ASSERT_EQ(1, layer.ZoneCount);
  const int32_t* zone = static_cast<const int32_t*>(layer.Zones);
  EXPECT_EQ((std::vector<int32_t>{300, 100, INT32_MAX, 0x7FFFF000 + 100}), std::vector<int32_t>(zone, zone + 4));
  EXPECT_EQ(nullptr, velm::FindLayerZoneAt(0, 10, 200));
  EXPECT_NE(nullptr, velm::FindLayerZoneAt(0, 310, 200));
}

// An invisible first layer draws nothing but still fills the planes.
TEST_F(Layers, InvisibleFirstLayerStillFillsThePlanes) {
  aw::Application app;
  aw::Frame frame;
  frame.layers[0].flags = 0;
  frame.Place(ShapeBackdrop(app, Box(40, 40, aw::kObstacleSolid)), 10, 10);
  app.frames.push_back(frame);
  velm::RunFrame* run = Start(app);
  ASSERT_NE(nullptr, run);
  EXPECT_TRUE(Plane(run, 20, 20, 0));
  EXPECT_EQ(0xFFFFFFu, Pixel(run, 20, 20));
}

// The planes reach 16 rows below a 480-row window, to row 495: a backdrop
// that begins on that last row writes it (a step down keeps the row, now
// above the strip it redraws).
TEST_F(Layers, BackdropsBeginningOnThePlanesLastRowWriteIt) {
  aw::Application app;
  aw::Frame frame;
  const uint16_t solid = ShapeBackdrop(app, Box(20, 12, aw::kObstacleSolid));
  const uint16_t platform = ShapeBackdrop(app, Box(20, 12, aw::kObstaclePlatform));
  const uint16_t clear = ImageBackdrop(app, 20, 12, aw::kObstacleNone, 0xFF0000, 0);
  frame.Place(solid, 100, 495);
  frame.Place(platform, 200, 495);
  frame.Place(solid, 300, 490);
  frame.Place(clear, 300, 495);
  app.frames.push_back(frame);
  velm::RunFrame* run = Start(app);
  ASSERT_NE(nullptr, run);
  const struct {
    const char* what;
    int x, y, plane;
    bool set;
  } cases[] = {
      {"a solid backdrop", 105, 495, 0, true},
      {"a platform", 205, 495, 1, true},
      {"a solid backdrop above", 305, 494, 0, true},
      {"a backdrop without obstacle over it", 305, 495, 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.set, Plane(run, c.x, c.y, c.plane)) << c.what;
}

// Scrolling: a small step moves the kept part and draws the uncovered strip,
// the planes following the view; more than three quarters of the window
// redraws the whole frame; a step the planes cannot follow in whole bytes
// leaves them rebuilt, as a full update makes them.
TEST_F(Layers, ScrollStepDrawsStripsAndRedrawsFullyBeyondThreeQuarters) {
  aw::Application app;
  aw::Frame frame;
  frame.header.width = 4000;
  frame.virtualRect = std::array<int32_t, 4>{0, 0, 4000, 480};
  const uint16_t solid = ShapeBackdrop(app, Box(20, 20, aw::kObstacleSolid, 0x0000FF));
  for (int x = 0; x < 4000; x += 50) frame.Place(solid, x, 200);
  app.frames.push_back(frame);
  velm::RunFrame* run = Start(app);
  ASSERT_NE(nullptr, run);
  auto snapshot = [&] {
    std::vector<int> planes, pixels;
    for (int x = 0; x < 640; ++x) {
      planes.push_back(Plane(run, x, 205, 0));
      pixels.push_back(Pixel(run, x, 205) == 0x0000FF);
    }
    return std::make_pair(planes, pixels);
  };
  const struct {
    const char* what;
    int32_t x;
  } steps[] = {{"4 pixels", 4}, {"3 more pixels", 7}, {"16 more pixels", 23}, {"back 9", 14}, {"500 on", 514}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    run->PendingScrollX = s.x;
    velm::ScrollFrameDisplay();
    EXPECT_EQ(s.x, velm::CurrentFrame()->FrameScroll[0]);
    EXPECT_EQ(s.x, velm::CurrentFrame()->FrameScroll[2]);
    const auto scrolled = snapshot();
    velm::UpdateLayerBackdrops(0x006);
    const auto full = snapshot();
    EXPECT_EQ(full.first, scrolled.first) << "planes";
    EXPECT_EQ(full.second, scrolled.second) << "pixels";
    // Backdrops every 50 pixels, 20 wide, at the scrolled place.
    EXPECT_TRUE(full.second[(50 - s.x % 50) % 50]);
  }
  // A mark drawn straight into the window surface travels with the kept part
  // of a step of 479 pixels and is gone after one of 481 (a full redraw).
  cSurfaceHandle* surface = GetWindowSurface(run->Display, 0);
  const int32_t at = velm::CurrentFrame()->FrameScroll[0];
  surface->SetPixel(600, 50, 0x123456);
  run->PendingScrollX = at + 479;
  velm::ScrollFrameDisplay();
  EXPECT_EQ(0x123456u, Pixel(run, 121, 50));
  surface->SetPixel(600, 50, 0x123456);
  run->PendingScrollX = at + 479 + 481;
  velm::ScrollFrameDisplay();
  EXPECT_EQ(0xFFFFFFu, Pixel(run, 119, 50));
}

// A display update for a changed background takes the pending scroll; the
// last drawn position follows it only when the first layer, scrolling at
// half speed, lands on another of its pixels.
TEST_F(Layers, BackgroundChangesTakeThePendingScroll) {
  aw::Application app;
  aw::Frame frame;
  frame.header.width = 4000;
  frame.virtualRect = std::array<int32_t, 4>{0, 0, 4000, 480};
  frame.layers[0].flags |= aw::Layer::kXCoef;
  frame.layers[0].coefX = 0.5f;
  app.frames.push_back(frame);
  velm::RunFrame* run = Start(app);
  ASSERT_NE(nullptr, run);
  const struct {
    int32_t to, drawn;
  } steps[] = {{10, 10}, {11, 10}, {12, 12}, {13, 12}, {40, 40}, {41, 40}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.to);
    run->PendingScrollX = s.to;
    run->DisplayChanges = velm::kDisplayBackground;
    velm::UpdateDisplay();
    EXPECT_EQ(s.to, velm::CurrentFrame()->FrameScroll[0]);
    EXPECT_EQ(s.drawn, velm::CurrentFrame()->FrameScroll[2]);
    EXPECT_EQ(s.to, run->PendingScrollX);
  }
}

// The active zone of a scroll position keeps 64 pixels beside the window and
// 16 above and below it, and reaches out to the activity rectangle (480 and
// 300 pixels beyond the frame) only when it would pass the frame's edge: a
// zone that starts at 0 or ends exactly at the frame's width or height keeps
// its own edge.
TEST_F(Layers, TheActiveZoneKeepsItsEdgesUpToTheFramesEdges) {
  constexpr int32_t kWidth = 2000, kHeight = 1500;
  aw::Application app;
  aw::Frame frame;
  frame.header.width = kWidth;
  frame.header.height = kHeight;
  frame.virtualRect = std::array<int32_t, 4>{0, 0, kWidth, kHeight};
  app.frames.push_back(frame);
  velm::RunFrame* run = Start(app);
  ASSERT_NE(nullptr, run);
  ASSERT_EQ(640, run->WindowWidth);
  ASSERT_EQ(480, run->WindowHeight);
  // Scroll positions whose zone's left or top edge lies at -1, 0 and 1, and
  // whose right or bottom edge lies one short of the frame's, at it and one
  // beyond.
  const int32_t right = kWidth - 640 - 64, bottom = kHeight - 480 - 16;
  const struct {
    int32_t x, y;
    std::array<int32_t, 4> zone;
  } scrolls[] = {
      {63, 100, {-480, 84, 767, 596}},
      {64, 100, {0, 84, 768, 596}},
      {65, 100, {1, 84, 769, 596}},
      {right - 1, 100, {right - 65, 84, kWidth - 1, 596}},
      {right, 100, {right - 64, 84, kWidth, 596}},
      {right + 1, 100, {right - 63, 84, kWidth + 480, 596}},
      {500, 15, {436, -300, 1204, 511}},
      {500, 16, {436, 0, 1204, 512}},
      {500, 17, {436, 1, 1204, 513}},
      {500, bottom - 1, {436, bottom - 17, 1204, kHeight - 1}},
      {500, bottom, {436, bottom - 16, 1204, kHeight}},
      {500, bottom + 1, {436, bottom - 15, 1204, kHeight + 300}},
  };
  for (const auto& s : scrolls) {
    SCOPED_TRACE(testing::Message() << "scroll " << s.x << ", " << s.y);
    run->PendingScrollX = s.x;
    run->PendingScrollY = s.y;
    velm::ScrollFrameDisplay();
    ASSERT_EQ(s.x, run->ScrollX);
    ASSERT_EQ(s.y, run->ScrollY);
    EXPECT_EQ(s.zone, (std::array<int32_t, 4>{run->HandleRect[0], run->HandleRect[1], run->HandleRect[2],
                                              run->HandleRect[3]}));
  }
}

// Steps of a few pixels either way over solid backdrops (boxes, and images
// by their masks), platforms (boxes, and images whose top band the planes
// take from their masks) and backdrops without obstacle over some of them:
// after each step both planes, margins included, hold what a full rebuild
// puts there, though a step's strip writes only the backdrops that reach it.
TEST_F(Layers, ScrollStripsKeepThePlanesOfAFullRebuild) {
  aw::Application app;
  aw::Frame frame;
  frame.header.width = 4000;
  frame.virtualRect = std::array<int32_t, 4>{0, 0, 4000, 480};
  const uint16_t defs[] = {ShapeBackdrop(app, Box(20, 12, aw::kObstacleSolid)),
                           ShapeBackdrop(app, Box(36, 20, aw::kObstaclePlatform)),
                           ImageBackdrop(app, 24, 16, aw::kObstacleSolid, 0x0000FF, 0),
                           ShapeBackdrop(app, Box(40, 10, aw::kObstaclePlatform)),
                           ImageBackdrop(app, 12, 30, aw::kObstacleNone, 0xFF0000, 0),
                           ImageBackdrop(app, 40, 14, aw::kObstaclePlatform, 0x00FFFF, 0)};
  Scatter(frame, defs, 600, 7, 1200, 470);
  app.frames.push_back(frame);
  velm::RunFrame* run = Start(app);
  ASSERT_NE(nullptr, run);
  int32_t at = 0;
  for (int step = 0; step < 48; ++step) {
    at += step < 32 ? 4 : -3;
    run->PendingScrollX = at;
    velm::ScrollFrameDisplay();
    const std::string differs = StepAgainstRebuild(run);
    if (!differs.empty()) {
      ADD_FAILURE() << "step " << step << ": " << differs;
      return;
    }
  }
}

// Steps up and down, alone and with a horizontal step within a byte or of
// whole bytes, over solid backdrops, platforms (boxes, and images whose top
// band the planes take from their masks) and backdrops without obstacle:
// after each step both planes, margins included, hold what a full rebuild
// puts there, and the window shows what a full redraw draws.
TEST_F(Layers, VerticalScrollStepsKeepThePlanesAndPixelsOfAFullRedraw) {
  aw::Application app;
  aw::Frame frame;
  frame.header.width = 2000;
  frame.header.height = 3000;
  frame.virtualRect = std::array<int32_t, 4>{0, 0, 2000, 3000};
  const uint16_t defs[] = {ShapeBackdrop(app, Box(20, 12, aw::kObstacleSolid, 0x0000FF)),
                           ShapeBackdrop(app, Box(36, 20, aw::kObstaclePlatform, 0x00FF00)),
                           ImageBackdrop(app, 24, 16, aw::kObstacleSolid, 0xFF00FF, 0),
                           ImageBackdrop(app, 12, 30, aw::kObstacleNone, 0xFF0000, 0),
                           ImageBackdrop(app, 40, 14, aw::kObstaclePlatform, 0x00FFFF, 0)};
  Scatter(frame, defs, 500, 11, 900, 900);
  app.frames.push_back(frame);
  velm::RunFrame* run = Start(app);
  ASSERT_NE(nullptr, run);
  auto pixels = [&] {
    std::vector<uint32_t> all;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) all.push_back(Pixel(run, x, y));
    return all;
  };
  const struct {
    const char* what;
    int32_t dx, dy;
  } steps[] = {{"4 down", 0, 4},          {"3 more down", 0, 3},       {"5 up", 0, -5},
               {"1 down", 0, 1},          {"40 down", 0, 40},          {"33 up", 0, -33},
               {"3 right, 6 down", 3, 6}, {"2 left, 7 up", -2, -7},    {"16 right, 5 down", 16, 5},
               {"9 left, 2 up", -9, -2},  {"24 left, 30 down", -24, 30}, {"100 down", 0, 100}};
  int32_t x = 0, y = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    x += s.dx;
    y += s.dy;
    run->PendingScrollX = x;
    run->PendingScrollY = y;
    velm::ScrollFrameDisplay();
    EXPECT_EQ(y, velm::CurrentFrame()->FrameScroll[1]);
    EXPECT_EQ(y, velm::CurrentFrame()->FrameScroll[3]);
    const std::vector<uint32_t> scrolled = pixels();
    const std::string differs = StepAgainstRebuild(run);
    EXPECT_EQ("", differs);
    const std::vector<uint32_t> full = pixels();
    const size_t first = std::mismatch(full.begin(), full.end(), scrolled.begin()).first - full.begin();
    EXPECT_EQ(full.size(), first) << "pixels differ first at " << first % 640 << "," << first / 640;
    if (!differs.empty() || first != full.size()) return;
  }
}

// The strip at the planes' left edge is narrow, and the top band of a
// platform image is written up to 16 pixels past such a strip, over the kept
// planes: steps back across platform images (placed ones, then run-time
// backdrops), each with a backdrop without obstacle drawn after it over its
// band, keep the planes of a full rebuild.
TEST_F(Layers, PlatformImagesAtTheLeftStripKeepThePlanesOfAFullRebuild) {
  aw::Application app;
  aw::Frame frame;
  frame.header.width = 4000;
  frame.virtualRect = std::array<int32_t, 4>{0, 0, 4000, 480};
  const uint16_t platform = ImageBackdrop(app, 40, 14, aw::kObstaclePlatform, 0x00FFFF, 0);
  const uint16_t clear = ImageBackdrop(app, 12, 30, aw::kObstacleNone, 0xFF0000, 0);
  for (int i = 0; i < 6; ++i) {
    frame.Place(platform, 40 + 53 * i, 40 + 60 * i);
    frame.Place(clear, 40 + 53 * i + 14 + 3 * i, 35 + 60 * i);
  }
  app.frames.push_back(frame);
  velm::RunFrame* run = Start(app);
  ASSERT_NE(nullptr, run);
  // The same pairs as run-time backdrops of layer 0, further right.
  auto imageOf = [&](uint16_t def) {
    return velm::DefU16(velm::FindObjectDef(app_, def), velm::kBackdropImage);
  };
  auto add = [&](int32_t x, int32_t y, uint16_t def, uint16_t obstacle) {
    velm::RuntimeBackdrop b = {};
    b.X = x;
    b.Y = y;
    b.Image = imageOf(def);
    b.FineCollision = 1;
    b.Obstacle = obstacle;
    velm::AddRuntimeBackdrop(b);
  };
  for (int i = 0; i < 6; ++i) {
    add(400 + 53 * i, 40 + 60 * i, platform, velm::kObstPlatform);
    add(400 + 53 * i + 14 + 3 * i, 35 + 60 * i, clear, velm::kObstNone);
  }
  run->PendingScrollX = 840;
  velm::ScrollFrameDisplay();
  velm::UpdateLayerBackdrops(0x006);
  for (int32_t step = 0, at = 840; at > 0; ++step) {
    at -= 8 + step % 3;
    run->PendingScrollX = at;
    velm::ScrollFrameDisplay();
    const std::string differs = StepAgainstRebuild(run);
    if (!differs.empty()) {
      ADD_FAILURE() << "step " << step << " to " << at << ": " << differs;
      return;
    }
  }
}

// Shapes drawn on the pixels of a DIB.
class Shapes : public ::testing::Test {
 protected:
  void SetUp() override {
    InitSurfaceLibrary();
    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, 32, SURF_TYPE_DIBSECTION, SURF_DRIVER_NONE);
    ASSERT_NE(nullptr, prototype);
    surface_ = NewSurfaceHandle();
    ASSERT_TRUE(surface_->Create(64, 64, prototype));
  }
  void TearDown() override {
    DeleteSurfaceHandle(surface_);
    FreeSurfaceLibrary();
  }
  std::vector<uint32_t> Draw(const velm::ShapeRecord& shape, int x, int y, int w, int h, int effect = 0,
                             int blitFlag = 0) {
    surface_->Fill(0xFFFFFF);
    velm::DrawShapeBackdrop(nullptr, surface_, shape, x, y, w, h, 0, effect, 0, blitFlag);
    std::vector<uint32_t> pixels;
    for (int py = 0; py < 64; ++py)
      for (int px = 0; px < 64; ++px) {
        uint32_t c = 0;
        surface_->GetPixel(px, py, &c);
        pixels.push_back(c & 0xFFFFFF);
      }
    return pixels;
  }
  static bool Set(const std::vector<uint32_t>& pixels, int x, int y) { return pixels[64 * y + x] != 0xFFFFFF; }
  static int Count(const std::vector<uint32_t>& pixels) {
    int n = 0;
    for (uint32_t p : pixels) n += p != 0xFFFFFF;
    return n;
  }
  cSurfaceHandle* surface_ = nullptr;
};

velm::ShapeRecord Shape(uint16_t shape, uint16_t fill, uint16_t thickness, uint32_t lineFlags = 0) {
  velm::ShapeRecord s = {};
  s.shape = shape;
  s.fill = fill;
  s.thickness = thickness;
  s.borderColour = 0x0000FF;
  s.colour = 0x00FF00;
  s.lineFlags = lineFlags;
  return s;
}

TEST_F(Shapes, LinesOutlinesAndTheirDirections) {
  // Thickness 0 draws a line and an outline one pixel wide.
  const auto line = Draw(Shape(velm::kShapeLine, velm::kShapeFillNone, 0), 10, 10, 40, 0);
  EXPECT_TRUE(Set(line, 30, 10));
  EXPECT_FALSE(Set(line, 30, 11));
  EXPECT_FALSE(Set(line, 30, 9));
  const auto outline = Draw(Shape(velm::kShapeRectangle, velm::kShapeFillNone, 0), 10, 10, 20, 20);
  EXPECT_TRUE(Set(outline, 10, 20));
  EXPECT_FALSE(Set(outline, 11, 20));
  EXPECT_FALSE(Set(outline, 20, 20));
  // The direction bits choose the diagonal: bit 0 alone runs from the top
  // right, both from the bottom right to the top left (the other diagonal).
  const auto plain = Draw(Shape(velm::kShapeLine, velm::kShapeFillNone, 1), 10, 10, 40, 40);
  const auto rightToLeft = Draw(Shape(velm::kShapeLine, velm::kShapeFillNone, 1, 1), 10, 10, 40, 40);
  const auto both = Draw(Shape(velm::kShapeLine, velm::kShapeFillNone, 1, 3), 10, 10, 40, 40);
  EXPECT_TRUE(Set(plain, 12, 12));
  EXPECT_FALSE(Set(plain, 48, 12));
  EXPECT_TRUE(Set(rightToLeft, 48, 12));
  EXPECT_FALSE(Set(rightToLeft, 12, 12));
  EXPECT_TRUE(Set(both, 12, 12));
  EXPECT_TRUE(Set(both, 48, 48));
  EXPECT_FALSE(Set(both, 48, 12));
  // A line with any fill draws nothing.
  for (uint16_t fill : {velm::kShapeFillSolid, velm::kShapeFillGradient, velm::kShapeFillMotif}) {
    SCOPED_TRACE(fill);
    EXPECT_EQ(0, Count(Draw(Shape(velm::kShapeLine, fill, 1), 10, 10, 40, 40)));
  }
}

TEST_F(Shapes, SolidRectangles) {
  // A negative width covers the same pixels as the positive one.
  const velm::ShapeRecord framed = Shape(velm::kShapeRectangle, velm::kShapeFillSolid, 2);
  EXPECT_EQ(Draw(framed, 10, 10, 20, 15), Draw(framed, 30, 10, -20, 15));
  EXPECT_EQ(Draw(framed, 10, 10, 20, 15), Draw(framed, 10, 25, 20, -15));
  const auto inside = Draw(framed, 10, 10, 20, 15);
  EXPECT_EQ(20 * 15, Count(inside));
  EXPECT_EQ(0x0000FFu, inside[64 * 10 + 10]);
  EXPECT_EQ(0x00FF00u, inside[64 * 15 + 15]);
  // Thickness 0: no border.
  const auto bare = Draw(Shape(velm::kShapeRectangle, velm::kShapeFillSolid, 0), 10, 10, 20, 15);
  EXPECT_EQ(0x00FF00u, bare[64 * 10 + 10]);
  // A border thicker than half the rectangle covers it and nothing beyond.
  const auto thick = Draw(Shape(velm::kShapeRectangle, velm::kShapeFillSolid, 7), 20, 20, 10, 6);
  EXPECT_EQ(60, Count(thick));
  for (int y = 20; y < 26; ++y)
    for (int x = 20; x < 30; ++x) EXPECT_EQ(0x0000FFu, thick[64 * y + x]) << x << "," << y;
}

// Gradients run from the first colour to the second, left to right or top
// to bottom, inside the border.
TEST_F(Shapes, GradientRectangles) {
  velm::ShapeRecord s = Shape(velm::kShapeRectangle, velm::kShapeFillGradient, 0);
  s.colour = 0x000000;
  s.secondColour = 0xFFFFFF;
  auto grey = [](uint32_t c) { return static_cast<int>(c & 0xFF); };
  for (uint32_t vertical : {0u, 1u}) {
    SCOPED_TRACE(vertical);
    s.gradientFlags = vertical;
    s.thickness = 0;
    const auto bare = Draw(s, 10, 10, 40, 40);
    // Along the gradient the grey grows; across it, it stays.
    const int first = grey(bare[64 * 10 + 10]), middle = grey(bare[64 * 30 + 30]);
    const int last = grey(vertical ? bare[64 * 49 + 10] : bare[64 * 10 + 49]);
    EXPECT_LT(first, 0x20);
    EXPECT_GT(last, 0xD0);
    EXPECT_GT(middle, 0x60);
    EXPECT_LT(middle, 0xA0);
    EXPECT_EQ(vertical ? bare[64 * 30 + 10] : bare[64 * 10 + 30], vertical ? bare[64 * 30 + 49] : bare[64 * 49 + 30]);
    EXPECT_EQ(0xFFFFFFu, bare[64 * 9 + 9]) << "outside";
    s.thickness = 3;
    const auto framed = Draw(s, 10, 10, 40, 40);
    for (int at : {10, 12, 47, 49}) {
      EXPECT_EQ(0x0000FFu, framed[64 * at + 30]) << at;
      EXPECT_EQ(0x0000FFu, framed[64 * 30 + at]) << at;
    }
    EXPECT_EQ(middle, grey(framed[64 * 30 + 30])) << "the inside as without border";
  }
}

// Ellipses: an outline leaves the inside, a solid one fills it inside its
// border, a gradient one grows across it; the corners of the box stay.
TEST_F(Shapes, Ellipses) {
  const auto outline = Draw(Shape(velm::kShapeEllipse, velm::kShapeFillNone, 1), 10, 10, 40, 30);
  EXPECT_EQ(0xFFFFFFu, outline[64 * 25 + 30]) << "inside";
  EXPECT_EQ(0x0000FFu, outline[64 * 10 + 30]) << "top";
  EXPECT_EQ(0x0000FFu, outline[64 * 25 + 10]) << "left";
  EXPECT_EQ(0xFFFFFFu, outline[64 * 11 + 11]) << "corner";
  const auto solid = Draw(Shape(velm::kShapeEllipse, velm::kShapeFillSolid, 2), 10, 10, 40, 30);
  EXPECT_EQ(0x00FF00u, solid[64 * 25 + 30]);
  EXPECT_EQ(0x0000FFu, solid[64 * 10 + 30]);
  EXPECT_EQ(0x0000FFu, solid[64 * 25 + 10]);
  EXPECT_EQ(0xFFFFFFu, solid[64 * 11 + 11]);
  EXPECT_EQ(0xFFFFFFu, solid[64 * 38 + 48]);
  const auto bare = Draw(Shape(velm::kShapeEllipse, velm::kShapeFillSolid, 0), 10, 10, 40, 30);
  EXPECT_EQ(0x00FF00u, bare[64 * 10 + 30]) << "no border";
  velm::ShapeRecord g = Shape(velm::kShapeEllipse, velm::kShapeFillGradient, 0);
  g.colour = 0x000000;
  g.secondColour = 0xFFFFFF;
  const auto gradient = Draw(g, 10, 10, 40, 30);
  EXPECT_LT(gradient[64 * 25 + 12] & 0xFF, 0x40u);
  EXPECT_GT(gradient[64 * 25 + 47] & 0xFF, 0xC0u);
  EXPECT_EQ(0xFFFFFFu, gradient[64 * 11 + 11]);
}

// With an ink effect or the blit flag a solid rectangle is drawn into a
// surface of its own and put on the target with them: the blit flag alone
// gives the pixels of the plain drawing; XOR combines them with the target's.
TEST_F(Shapes, SolidRectanglesThroughASurfaceOfTheirOwn) {
  const velm::ShapeRecord framed = Shape(velm::kShapeRectangle, velm::kShapeFillSolid, 2);
  const auto plain = Draw(framed, 10, 10, 20, 15);
  EXPECT_EQ(plain, Draw(framed, 10, 10, 20, 15, 0, 1));
  const auto crossed = Draw(framed, 10, 10, 20, 15, INK_XOR);
  EXPECT_EQ(0xFF00FFu, crossed[64 * 17 + 20]) << "white XOR the fill";
  EXPECT_EQ(0xFFFF00u, crossed[64 * 10 + 20]) << "white XOR the border";
  EXPECT_EQ(0xFFFFFFu, crossed[64 * 9 + 20]);
  EXPECT_EQ(0xFFFFFFu, crossed[64 * 25 + 20]);
}

TEST(MotifTiles, CutAtTheClipAndAtTheRectangle) {
  using Blits = std::vector<std::vector<int>>;
  auto plan = [](int x, int y, int w, int h, int cx, int cy, int cw, int ch, bool module) {
    Blits out;
    for (const velm::MotifBlit& b : velm::PlanMotifTiles(x, y, w, h, cx, cy, cw, ch, 16, 16, module))
      out.push_back({b.x, b.y, b.width, b.height, b.stretch});
    return out;
  };
  // The last column and row are cut at the rectangle's edge.
  EXPECT_EQ((Blits{{0, 0, 16, 16, 0}, {16, 0, 16, 16, 0}, {32, 0, 8, 16, 0}, {0, 16, 16, 4, 0},
                   {16, 16, 16, 4, 0}, {32, 16, 8, 4, 0}}),
            plan(0, 0, 40, 20, 0, 0, 640, 480, false));
  // Larger than the clip: only the tiles that meet it.
  EXPECT_EQ((Blits{{16, 16, 16, 16, 0}, {32, 16, 16, 16, 0}, {48, 16, 16, 16, 0}, {16, 32, 16, 16, 0},
                   {32, 32, 16, 16, 0}, {48, 32, 16, 16, 0}, {16, 48, 16, 16, 0}, {32, 48, 16, 16, 0},
                   {48, 48, 16, 16, 0}}),
            plan(0, 0, 100, 100, 30, 30, 20, 20, false));
  // Display modules: one stretch over the whole tiles, then the cut column
  // and row, the tile in their corner once.
  const Blits module = plan(0, 0, 40, 40, 0, 0, 640, 480, true);
  EXPECT_EQ((Blits{{0, 0, 32, 32, 1}, {32, 0, 8, 16, 0}, {32, 16, 8, 16, 0}, {0, 32, 16, 8, 0}, {16, 32, 16, 8, 0},
                   {32, 32, 8, 8, 0}}),
            module);
}

}  // namespace

namespace {

// The zone grids of large frames: the sizes of the grids and the cells a
// backdrop is listed in.
TEST_F(Layers, ZoneGridsOfLargeFrames) {
  const struct {
    int32_t width, height;
    int32_t cells;  // 0: no grid
  } sizes[] = {{1024, 768, 4 * 4}, {1025, 768, 5 * 4}, {1023, 1023, 0}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    aw::Application app;
    aw::Frame frame;
    frame.header.width = size.width;
    frame.header.height = size.height;
    frame.layers.push_back(aw::Layer{});
    frame.Place(ShapeBackdrop(app, Box(20, 10, aw::kObstacleSolid)), 500, 10, 1);
    frame.Place(ShapeBackdrop(app, Box(20, 10, aw::kObstacleNone)), 600, 10, 1);
    app.frames.push_back(frame);
    ASSERT_NE(nullptr, Start(app));
    velm::LayerZoneGrid* grid = velm::BuildLayerZoneGrid(1);
    if (!size.cells) {
      EXPECT_EQ(nullptr, grid);
    } else {
      ASSERT_NE(nullptr, grid);
      EXPECT_EQ(size.cells, grid->cells.GetCount());
      EXPECT_EQ(size.cells, grid->columns * grid->rows);
      EXPECT_EQ(grid, velm::BuildLayerZoneGrid(1)) << "built once";
      int32_t columns = 0, rows = 0;
      velm::LayerZoneGridSize(velm::CurrentFrame(), &columns, &rows);
      const int first = velm::CurrentFrame()->Layers[1].FirstPlacement;
      // The backdrop from 500 to 520 is listed in columns 1 and 2 of row 1;
      // the one that is no obstacle nowhere.
      for (int32_t cell = 0; cell < grid->cells.GetCount(); ++cell) {
        const PtrArray* list = reinterpret_cast<const PtrArray*>(grid->cells.ItemAt(cell));
        const bool listed = cell == columns + 1 || cell == columns + 2;
        ASSERT_EQ(listed, list != nullptr) << cell;
        if (listed) {
          EXPECT_EQ((std::vector<intptr_t>{first}), std::vector<intptr_t>(list->data, list->data + list->count));
        }
      }
    }
    velm::EndAppRun(app_);
    velm::DestroyPlayerApp(app_);
    app_ = nullptr;
  }
  EXPECT_EQ(0, velm::ZoneBand(-5, 4));
  EXPECT_EQ(1, velm::ZoneBand(511, 4));
  EXPECT_EQ(2, velm::ZoneBand(512, 4));
  EXPECT_EQ(4, velm::ZoneBand(100000, 4));
}

// A frame header giving a damaged size (more than 16,777,216 pixels a side,
// or negative) is refused as a file error. A frame grown that large while it
// runs (the frame-size actions) has no grid: its columns times rows would
// not fit 32 bits, and its backdrops are tested one by one.
TEST_F(Layers, DamagedAndHugeFrameSizes) {
  for (const auto& size : {std::array<int32_t, 2>{33554432, 33553408}, std::array<int32_t, 2>{640, -1}}) {
    SCOPED_TRACE(size[1]);
    aw::Application app;
    aw::Frame frame;
    frame.header.width = size[0];
    frame.header.height = size[1];
    app.frames.push_back(frame);
    ASSERT_NE(nullptr, Create(aw::WriteApplication(app).bytes));
    Boxes().clear();
    EXPECT_EQ(nullptr, velm::LoadFrame(0));
    EXPECT_EQ(1u, Boxes().size());
    velm::DestroyPlayerApp(app_);
    app_ = nullptr;
  }
  aw::Application app;
  aw::Frame frame = WholePlayfieldFrame(3000, 1200, 1);
  frame.Place(ShapeBackdrop(app, Box(20, 20, aw::kObstacleSolid)), 100, 100, 1);
  frame.Place(ShapeBackdrop(app, Box(20, 20, aw::kObstacleSolid)), 100, 1100, 1);
  app.frames.push_back(frame);
  ASSERT_NE(nullptr, Start(app));
  velm::FrameData* loaded = velm::CurrentFrame();
  loaded->Header.Width = 33554432;
  loaded->Header.Height = 33553408;
  velm::FreeLayerZoneLists(&loaded->Layers[1]);
  EXPECT_EQ(nullptr, velm::BuildLayerZoneGrid(1));
  EXPECT_TRUE(velm::TestBackgroundPoint(110, 110, 1, 0));
  EXPECT_TRUE(velm::TestBackgroundPoint(110, 1110, 1, 0));
  EXPECT_FALSE(velm::TestBackgroundPoint(130, 110, 1, 0));
}

// A grid cell's scan starts from the band of its column that holds the
// tested left edge, and skips the backdrops when the tested area meets no
// block of the playfield they cover: points and rectangles at every band's
// edges, in the columns left of 0 and past the last full one, against narrow
// and very wide backdrops, answer as a test of every backdrop does, on a
// frame whose blocks are 8 pixels and on one so large that they are 16.
class GridScans : public Layers, public ::testing::WithParamInterface<std::array<int32_t, 2>> {};
INSTANTIATE_TEST_SUITE_P(FrameSizes, GridScans,
                         ::testing::Values(std::array<int32_t, 2>{3000, 1200}, std::array<int32_t, 2>{60000, 10000}));

TEST_P(GridScans, AnswerAsEveryBackdropDoes) {
  aw::Application app;
  aw::Frame frame = WholePlayfieldFrame(GetParam()[0], GetParam()[1], 1);
  struct Placed {
    int32_t x, y, w, h;
  };
  const Placed placed[] = {{-30, 100, 20, 20},  {0, 100, 8, 8},      {500, 100, 12, 30},  {511, 140, 40, 10},
                           {512, 100, 1, 1},    {540, 100, 30, 30},  {700, 300, 700, 16}, {1023, 100, 9, 9},
                           {1055, 100, 33, 20}, {1536, 100, 32, 32}, {2990, 100, 40, 40}, {3100, 100, 20, 20},
                           {3650, 100, 16, 16}, {1200, 500, 5, 400}};
  for (const Placed& p : placed)
    frame.Place(ShapeBackdrop(app, Box(p.w, p.h, aw::kObstacleSolid)), p.x, p.y, 1);
  app.frames.push_back(frame);
  ASSERT_NE(nullptr, Start(app));
  ASSERT_NE(nullptr, velm::BuildLayerZoneGrid(1));
  auto any = [&](int32_t x, int32_t y, int32_t w, int32_t h) {
    for (const Placed& p : placed)
      if (x < p.x + p.w && p.x < x + w && y < p.y + p.h && p.y < y + h) return true;
    return false;
  };
  std::vector<int32_t> xs;
  for (const Placed& p : placed)
    for (int32_t x : {p.x - 1, p.x, p.x + p.w - 1, p.x + p.w}) xs.push_back(x);
  for (int32_t column = -1; column <= 8; ++column)
    for (int32_t band = 0; band <= 16; ++band)
      for (int32_t d : {-1, 0}) xs.push_back(column * 512 + band * 32 + d);
  const int32_t ys[] = {99, 100, 105, 115, 129, 130, 139, 140, 149, 150, 305, 600, 899, 900};
  int hits = 0;
  for (int32_t x : xs)
    for (int32_t y : ys) {
      SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
      const bool expected = any(x, y, 1, 1);
      hits += expected;
      ASSERT_EQ(expected, velm::TestBackgroundPoint(x, y, 1, 0));
      // Rectangles whose left edge lies in an earlier column or band.
      for (int32_t w : {2, 40, 600})
        ASSERT_EQ(any(x - w + 1, y, w, 2), velm::TestBackgroundRect(x - w + 1, y, w, 2, 1, 0)) << w;
    }
  EXPECT_GT(hits, 50);
}

// An object drawn with the backdrops is listed in its grid cell but not in
// the blocks the backdrops cover: a test where no backdrop lies still finds
// it.
TEST_F(Layers, GridScansFindObjectsDrawnWithTheBackdrops) {
  aw::Application app;
  aw::Frame frame = WholePlayfieldFrame(3000, 1200, 1);
  frame.Place(ShapeBackdrop(app, Box(20, 20, aw::kObstacleSolid)), 100, 100, 1);
  aw::ObjectData data;
  data.flags |= aw::ObjectData::kObstacleTests;
  data.options |= aw::ObjectData::kBoxCollision;
  data.obstacle = aw::kObstacleSolid;
  data.movements.push_back(aw::Movement{});
  aw::AnimationDirection frames;
  frames.frames = {app.AddImage(aw::ImageItem::FromPicture(aw::Picture(16, 16, 0x0000FF), aw::kMode24, 0, 0))};
  aw::Animation shown;
  shown.directions[0] = frames;
  data.animations = {shown};
  frame.Place(app.AddDefinition(aw::kAnimatedObject, u"Crate", data.Encode(app.text)), 2000, 600, 1);
  app.frames.push_back(frame);
  ASSERT_NE(nullptr, Start(app));
  ASSERT_NE(nullptr, velm::BuildLayerZoneGrid(1));
  EXPECT_TRUE(velm::TestBackgroundPoint(110, 110, 1, 0));
  EXPECT_TRUE(velm::TestBackgroundPoint(2008, 608, 1, 0));
  EXPECT_TRUE(velm::TestBackgroundRect(2004, 604, 2, 2, 1, 0));
  EXPECT_FALSE(velm::TestBackgroundPoint(2100, 608, 1, 0));
}

// The scan of the layers' backdrops when obstacles count over the whole
// playfield: edges, planes, layers, wrapping and the scroll.
TEST_F(Layers, BackgroundTestsScanTheLayersOverTheWholePlayfield) {
  aw::Application app;
  aw::Frame frame = WholePlayfieldFrame(2000, 1500, 2);
  frame.Place(ShapeBackdrop(app, Box(20, 20, aw::kObstacleSolid)), 100, 100, 1);
  frame.Place(ShapeBackdrop(app, Box(20, 20, aw::kObstaclePlatform)), 200, 100, 1);
  frame.Place(ShapeBackdrop(app, Box(20, 20, aw::kObstacleLadder)), 300, 100, 1);
  frame.Place(ShapeBackdrop(app, Box(20, 20, aw::kObstacleSolid)), 1500, 1200, 2);
  app.frames.push_back(frame);
  velm::RunFrame* run = Start(app);
  ASSERT_NE(nullptr, run);
  const struct {
    const char* what;
    int32_t x, y, layer;
    int plane;
    bool hit;
  } points[] = {
      {"inside the solid one", 100, 119, 1, 0, true},   {"x = right is outside", 120, 110, 1, 0, false},
      {"y = bottom is outside", 110, 120, 1, 0, false}, {"a solid one answers platforms", 110, 110, 1, 1, true},
      {"a platform is no obstacle", 210, 110, 1, 0, false}, {"a platform answers platforms", 210, 110, 1, 1, true},
      {"a ladder is neither", 310, 110, 1, 1, false},   {"all layers", 1510, 1210, -1, 0, true},
      {"another layer", 1510, 1210, 1, 0, false},       {"a layer beyond the count", 110, 110, 3, 0, false},
  };
  for (const auto& p : points) {
    SCOPED_TRACE(p.what);
    EXPECT_EQ(p.hit, velm::TestBackgroundPoint(p.x, p.y, p.layer, p.plane));
    EXPECT_EQ(p.hit, velm::TestBackgroundRect(p.x, p.y, 1, 1, p.layer, p.plane));
  }
  EXPECT_TRUE(velm::TestBackgroundRect(90, 90, 11, 11, 1, 0));
  EXPECT_FALSE(velm::TestBackgroundRect(90, 90, 10, 10, 1, 0));
  // Window coordinates: after a scroll the same place answers at its new
  // window position.
  velm::CurrentFrame()->FrameScroll[0] = run->ScrollX = 50;
  EXPECT_TRUE(velm::TestBackgroundPoint(60, 110, 1, 0));
  EXPECT_FALSE(velm::TestBackgroundPoint(110, 110, 1, 0));
  velm::CurrentFrame()->FrameScroll[0] = run->ScrollX = 0;
  // Mask tests of a sprite of layer 1 (a 10 x 10 image), by the sprite's
  // box rows: a zero scale answers false, a foot of 4 rows only the bottom.
  const uint32_t image =
      AddImage(app_->Media, 10, 10, 0, 0, 0, 0, 0xFFFFFFFF, 0, std::vector<uint8_t>(10 * 32, 0xFF).data(), nullptr);
  ASSERT_NE(0u, image);
  SpriteRec* sprite = CreateSprite(run->Display, 0, 0, image, 1, 1000, 0, 0, 0);
  ASSERT_NE(nullptr, sprite);
  EXPECT_TRUE(velm::TestBackgroundMask(sprite, image, 105, 95, 0, 1, 1, 0, 0));
  EXPECT_FALSE(velm::TestBackgroundMask(sprite, image, 105, 85, 0, 1, 1, 0, 0));
  EXPECT_TRUE(velm::TestBackgroundMask(sprite, image, 105, 85, 0, 2, 2, 0, 0)) << "scaled to 20 x 20";
  EXPECT_FALSE(velm::TestBackgroundMask(sprite, image, 105, 95, 0, 0, 1, 0, 0)) << "a zero scale";
  EXPECT_TRUE(velm::TestBackgroundMask(sprite, image, 105, 113, 0, 1, 1, 4, 0)) << "foot rows 119 to 122";
  EXPECT_FALSE(velm::TestBackgroundMask(sprite, image, 105, 116, 0, 1, 1, 4, 0)) << "foot rows 122 to 125";
  EXPECT_TRUE(velm::TestBackgroundMask(sprite, image, 105, 116, 0, 1, 1, 0, 0));
  EXPECT_TRUE(velm::TestBackgroundMask(sprite, image, 100, 95, 45, 1, 1, 0, 0)) << "turned";
  DeleteSprite(run->Display, sprite);
}

// Without whole-playfield obstacles: layer 0 answers from the planes, the
// other layers from the library's search over the drawn backdrop sprites.
TEST_F(Layers, BackgroundTestsUseThePlanesAndTheSpriteSearch) {
  aw::Application app;
  aw::Frame frame;
  frame.layers.push_back(aw::Layer{});
  frame.Place(ShapeBackdrop(app, Box(20, 20, aw::kObstacleSolid)), 100, 100, 0);
  frame.Place(ImageBackdrop(app, 20, 20, aw::kObstacleSolid), 300, 100, 1);
  frame.Place(ImageBackdrop(app, 20, 20, aw::kObstaclePlatform), 400, 100, 1);
  app.frames.push_back(frame);
  velm::RunFrame* run = Start(app);
  ASSERT_NE(nullptr, run);
  velm::UpdateLayerBackdrops(0x004);  // the sprites drawn
  const struct {
    const char* what;
    int32_t x, y, layer;
    int plane;
    bool hit;
  } points[] = {{"layer 0 in the planes", 110, 110, 0, 0, true},  {"layer 0 alone", 310, 110, 0, 0, false},
                {"all layers, the planes", 110, 110, -1, 0, true}, {"all layers, a sprite", 310, 110, -1, 0, true},
                {"layer 1, its sprite", 310, 110, 1, 0, true},     {"a platform sprite", 410, 110, 1, 1, true},
                {"a platform is no obstacle", 410, 110, 1, 0, false}, {"nothing there", 500, 300, -1, 0, false}};
  for (const auto& p : points) {
    SCOPED_TRACE(p.what);
    EXPECT_EQ(p.hit, velm::TestBackgroundPoint(p.x, p.y, p.layer, p.plane));
    EXPECT_EQ(p.hit, velm::TestBackgroundRect(p.x - 1, p.y - 1, 2, 2, p.layer, p.plane));
  }
}

// With a wrapping first layer, a test of all layers looks at layer 0 alone,
// through the scan and its wrap copies.
TEST_F(Layers, WrappingFirstLayerIsScanned) {
  aw::Application app;
  aw::Frame frame;
  frame.header.flags = 0x20;
  frame.layers[0].flags = 0x10 | 0x20;
  frame.layers.push_back(aw::Layer{});
  frame.Place(ShapeBackdrop(app, Box(40, 20, aw::kObstacleSolid)), 620, 100, 0);
  frame.Place(ShapeBackdrop(app, Box(20, 20, aw::kObstacleSolid)), 300, 300, 1);
  app.frames.push_back(frame);
  ASSERT_NE(nullptr, Start(app));
  EXPECT_TRUE(velm::TestBackgroundPoint(630, 110, -1, 0));
  EXPECT_TRUE(velm::TestBackgroundPoint(10, 110, -1, 0)) << "the copy past the period";
  EXPECT_FALSE(velm::TestBackgroundPoint(310, 310, -1, 0)) << "layer 1 is not looked at";
  EXPECT_TRUE(velm::TestBackgroundPoint(310, 310, 1, 0));
}

// A frame restarted in place gives its layers back as stored: a layer that a
// plug-in hid, gave other coefficients, offsets and placements shows again
// with its own, and its backdrop is an obstacle again.
TEST_F(Layers, ARestartInPlaceGivesTheLayersBackAsStored) {
  aw::Application app;
  aw::Frame frame = WholePlayfieldFrame(640, 480, 1);
  frame.layers[1].flags = aw::Layer::kVisible | aw::Layer::kXCoef;
  frame.layers[1].coefX = 0.5f;
  frame.Place(ShapeBackdrop(app, Box(20, 20, aw::kObstacleSolid)), 100, 100, 1);
  app.frames.push_back(frame);
  velm::RunFrame* run = Start(app);
  ASSERT_NE(nullptr, run);
  ASSERT_TRUE(velm::TestBackgroundPoint(110, 110, 1, 0));
  velm::FrameLayer& layer = velm::CurrentFrame()->Layers[1];
  const uint32_t atStart = layer.Flags;
  layer.Flags = (layer.Flags & ~0x10u) | 0x20000u | 0x2u;
  layer.CoefX = 3.0f;
  layer.CoefY = 2.0f;
  layer.OffsetX = 33;
  layer.OffsetY = 44;
  layer.PlacementCount = 0;
  ASSERT_FALSE(velm::TestBackgroundPoint(110, 110, 1, 0)) << "no placement left";
  run->EndRequest = velm::kEndRestartFrame;
  EXPECT_EQ(0, velm::RunFramePass());
  velm::FrameLayer& again = velm::CurrentFrame()->Layers[1];
  EXPECT_EQ(atStart, again.Flags);
  EXPECT_EQ(0.5f, again.CoefX);
  EXPECT_EQ(1.0f, again.CoefY);
  EXPECT_EQ(0, again.OffsetX);
  EXPECT_EQ(0, again.OffsetY);
  EXPECT_EQ(1, again.PlacementCount);
  EXPECT_TRUE(velm::TestBackgroundPoint(110, 110, 1, 0));
}

// The frame-control object's backdrop obstacle test (its condition and its
// collision expression) on a wrapping first layer, which scans that layer's
// backdrops one by one: a point lies in a backdrop from its left and top edges
// to before its right and bottom ones; a run-time backdrop of fine collision
// whose image gives no mask is no obstacle, one of box collision is by its
// box. Each point's answers land in two global values in one pass.
TEST_F(Layers, FrameControlObstacleTestOnAWrappingFirstLayer) {
  const struct {
    const char* what;
    int32_t x, y;
    bool hit;
  } points[] = {
      {"inside", 239, 119, true},
      {"the left and top edges", 200, 100, true},
      {"the right edge", 240, 110, false},
      {"the bottom edge", 220, 120, false},
      {"a run-time backdrop without mask", 300, 300, false},
      {"a run-time backdrop by its box", 405, 405, true},
      {"nothing", 500, 200, false},
  };
  aw::Application app;
  aw::Frame frame;
  frame.header.flags = 0x20;
  frame.layers[0].flags = 0x10 | 0x20;
  frame.Place(ShapeBackdrop(app, Box(40, 20, aw::kObstacleSolid)), 200, 100, 0);
  // Placed too, so that the frame loads its image for the run-time backdrop.
  const uint16_t image = ImageBackdrop(app, 20, 20, aw::kObstacleSolid);
  frame.Place(image, 580, 440, 0);
  std::string program;
  int global = 1;
  for (const auto& p : points) {
    const std::string at = std::to_string(p.x) + ", " + std::to_string(p.y);
    program += "event\n  if frame 4 eachpass\n    22 " + std::to_string(p.x) + "\n    22 " + std::to_string(p.y) +
               "\n  do system 3\n    52 " + std::to_string(global++) + "\n    22 1\nend\n";
    program += "event\n  if system 0 eachpass\n  do system 3\n    52 " + std::to_string(global++) +
               "\n    22 e(frame, 9)(" + at + ")\nend\n";
  }
  frame.events = aw::AssembleEvents(program);
  app.frames.push_back(frame);
  velm::RunFrame* run = Start(app);
  ASSERT_NE(nullptr, run);
  velm::RuntimeBackdrop fine = {};
  fine.X = fine.Y = 300;
  fine.Image = 999;  // no such image: no mask
  fine.FineCollision = 1;
  fine.Obstacle = velm::kObstSolid;
  velm::AddRuntimeBackdrop(fine);
  velm::RuntimeBackdrop box = fine;
  box.X = box.Y = 400;
  box.Image = velm::DefU16(velm::FindObjectDef(app_, image), velm::kBackdropImage);
  box.FineCollision = 0;
  velm::AddRuntimeBackdrop(box);
  ASSERT_EQ(0, velm::UpdateFrame());
  ASSERT_EQ(1u, run->LoopCount);
  global = 0;
  for (const auto& p : points) {
    SCOPED_TRACE(p.what);
    const velm::RunValue* condition = velm::GetGlobalValue(app_, global++);
    const velm::RunValue* expression = velm::GetGlobalValue(app_, global++);
    ASSERT_TRUE(condition && expression);
    EXPECT_EQ(p.hit ? 1 : 0, condition->Int) << "the condition";
    EXPECT_EQ(p.hit ? 1 : 0, expression->Int) << "the expression";
  }
}

// Objects drawn with the backdrops: the test plug-in's objects (16 x 16,
// drawn through the green surface the plug-in gives, a mask of its left half)
// and counters shown as bars.
class BackdropObjects : public Layers {
 protected:
  void SetUp() override {
    Layers::SetUp();
    module_ = LoadLibraryW(velmtest::TestPluginPath(L"tobj.vlx").c_str());
    ASSERT_NE(nullptr, module_);
    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, 32, SURF_TYPE_DIBSECTION, SURF_DRIVER_NONE);
    ASSERT_NE(nullptr, prototype);
    look_ = NewSurfaceHandle();
    ASSERT_TRUE(look_->Create(16, 16, prototype));
    look_->Fill(0x00FF00);
    mask_.assign(kCollisionMaskHeaderSize + 16 * 2, 0);
    CollisionMask* mask = reinterpret_cast<CollisionMask*>(mask_.data());
    mask->headerSize = kCollisionMaskHeaderSize;
    mask->width = 16;
    mask->height = 16;
    mask->bytesPerRow = 2;
    for (int y = 0; y < 16; ++y) mask_[kCollisionMaskHeaderSize + 2 * y] = 0xFF;
    TobjConfig config;
    config.Width = config.Height = 16;
    config.Surface = reinterpret_cast<uintptr_t>(look_);
    config.Mask = reinterpret_cast<uintptr_t>(mask_.data());
    velmtest::PluginEntry<TobjConfigureFn>(module_, "TobjConfigure")(&config);
  }
  void TearDown() override {
    if (app_) velm::EndAppRun(app_);
    if (app_) velm::DestroyPlayerApp(app_);
    app_ = nullptr;
    if (look_) DeleteSurfaceHandle(look_);
    if (module_) FreeLibrary(module_);
    Layers::TearDown();
  }
  // A plug-in definition drawn with the backdrops, a solid obstacle, by its
  // box when `box`.
  static uint16_t PluginObject(aw::Application& app, bool box) {
    aw::ExtensionEntry entry;
    entry.name = std::u16string(u"tobj");
    app.extensions->entries = {entry};
    aw::ObjectData data;
    data.flags = aw::ObjectData::kObstacleTests;
    data.obstacle = aw::kObstacleSolid;
    if (box) data.options |= aw::ObjectData::kBoxCollision;
    data.editData = aw::Bytes(16, 0);
    aw::SetU32(data.editData, 0, 16);
    return app.AddDefinition(aw::kFirstExtension, box ? u"Boxed" : u"Masked", data.Encode(app.text));
  }
  // A counter drawn with the backdrops: a horizontal bar of `value` of a
  // 100 x 10 box, in blue.
  static uint16_t CounterBar(aw::Application& app, int32_t value) {
    aw::CounterDisplay display;
    display.type = aw::CounterDisplay::kHorizontalBar;
    display.width = 100;
    display.height = 10;
    display.colour1 = display.colour2 = 0xFF0000;
    aw::CounterBlock block;
    block.initial = value;
    block.maximum = 100;
    aw::ObjectData data;
    data.flags = aw::ObjectData::kObstacleTests;
    data.kindData = display.Encode();
    data.counterBlock = block.Encode();
    return app.AddDefinition(aw::kCounter, u"Bar", data.Encode(app.text));
  }
  velm::RunFrame* StartWithPlugins(aw::Application& app) {
    velmtest::TestPluginsExtracted extracted;
    return Start(app);
  }

  HMODULE module_ = nullptr;
  cSurfaceHandle* look_ = nullptr;
  std::vector<uint8_t> mask_;
};

// Plug-in objects drawn with the backdrops are drawn through the surface
// their plug-in gives: on the first layer straight into the window, on the
// others by their owner-drawn sprites. The collision planes and the scan of
// the layers take them by the mask the plug-in gives, or by their box when
// their options ask for it.
TEST_F(BackdropObjects, PluginObjectsDrawAndCollideThroughTheirPlugin) {
  for (bool wholePlayfield : {false, true}) {
    SCOPED_TRACE(wholePlayfield);
    aw::Application app;
    aw::Frame frame = WholePlayfieldFrame(640, 480, 1);
    if (!wholePlayfield) frame.header.flags = 0;
    const uint16_t masked = PluginObject(app, false), boxed = PluginObject(app, true);
    frame.Place(masked, 100, 100);
    frame.Place(boxed, 200, 100);
    frame.Place(masked, 300, 100, 1);
    frame.Place(boxed, 400, 100, 1);
    app.frames.push_back(frame);
    velm::RunFrame* run = StartWithPlugins(app);
    ASSERT_NE(nullptr, run);
    velm::UpdateLayerBackdrops(0x006);
    for (int x : {100, 200, 300, 400}) {
      EXPECT_EQ(0x00FF00u, Pixel(run, x + 4, 104)) << x;
      EXPECT_EQ(0x00FF00u, Pixel(run, x + 12, 104)) << x;
      EXPECT_EQ(0xFFFFFFu, Pixel(run, x + 17, 104)) << x;
    }
    // The first layer: the mask's right half is no obstacle; the box is.
    EXPECT_TRUE(velm::TestBackgroundPoint(104, 104, 0, 0));
    EXPECT_FALSE(velm::TestBackgroundPoint(112, 104, 0, 0));
    EXPECT_TRUE(velm::TestBackgroundPoint(212, 104, 0, 0));
    if (wholePlayfield) {
      // The scan of the second layer asks the plug-in for its mask too.
      EXPECT_TRUE(velm::TestBackgroundPoint(304, 104, 1, 0));
      EXPECT_FALSE(velm::TestBackgroundPoint(312, 104, 1, 0));
      EXPECT_TRUE(velm::TestBackgroundPoint(412, 104, 1, 0));
      EXPECT_FALSE(velm::TestBackgroundRect(310, 100, 4, 16, 1, 0));
      EXPECT_TRUE(velm::TestBackgroundRect(305, 100, 4, 16, 1, 0));
    }
    velm::EndAppRun(app_);
    velm::DestroyPlayerApp(app_);
    app_ = nullptr;
  }
}

// Scroll steps over counter bars drawn with the backdrops on both layers and
// shape backdrops: after each step the window shows what a full redraw
// draws, the bars included.
TEST_F(BackdropObjects, ScrollStepsDrawTheObjectsAsAFullRedraw) {
  aw::Application app;
  aw::Frame frame;
  frame.header.width = 3000;
  frame.virtualRect = std::array<int32_t, 4>{0, 0, 3000, 480};
  frame.layers.push_back(aw::Layer{});
  const uint16_t defs[] = {CounterBar(app, 40), CounterBar(app, 75),
                           ShapeBackdrop(app, Box(30, 20, aw::kObstacleSolid, 0x0000FF))};
  for (int i = 0; i < 45; ++i)
    frame.Place(defs[i % 3], 30 + 37 * i, 20 + (i * 53) % 420, static_cast<uint16_t>((i / 3) % 2));
  app.frames.push_back(frame);
  velm::RunFrame* run = StartWithPlugins(app);
  ASSERT_NE(nullptr, run);
  auto pixels = [&] {
    std::vector<uint32_t> all;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) all.push_back(Pixel(run, x, y));
    return all;
  };
  velm::UpdateLayerBackdrops(0x006);
  // Drawn from scratch: the bars show, of the first layer and the second.
  EXPECT_EQ(0xFF0000u, Pixel(run, 30 + 20, 20 + 5));
  EXPECT_EQ(0xFFFFFFu, Pixel(run, 30 + 60, 20 + 5));
  EXPECT_EQ(0xFF0000u, Pixel(run, 30 + 37 * 4 + 60, 20 + 212 + 5));
  EXPECT_EQ(0xFFFFFFu, Pixel(run, 30 + 37 * 4 + 80, 20 + 212 + 5));
  int32_t x = 0;
  for (int32_t step : {4, 3, 16, -9, 40, -5, 200, 1}) {
    SCOPED_TRACE(step);
    x += step;
    run->PendingScrollX = x;
    velm::ScrollFrameDisplay();
    const std::vector<uint32_t> scrolled = pixels();
    velm::UpdateLayerBackdrops(0x006);
    const std::vector<uint32_t> full = pixels();
    const size_t first = std::mismatch(full.begin(), full.end(), scrolled.begin()).first - full.begin();
    EXPECT_EQ(full.size(), first) << "pixels differ first at " << first % 640 << "," << first / 640;
    if (first != full.size()) return;
  }
}

}  // namespace
