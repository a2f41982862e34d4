// Layers, backdrops, background collisions and per-frame banks against the
// work they stand for, in the same run, on applications that the
// application-file writer makes:
// - a scroll step of 4 pixels of a 640 x 480 window over 500 backdrops
//   (shapes and images, half of them obstacles), against a full redraw of the
//   same frame (goal: 0.15x);
// - 100,000 point tests on an 8192 x 8192 frame of 20,000 backdrops whose
//   obstacles count over the whole playfield, answered by the scan of a layer
//   with its zone grid, against the same tests on the collision planes that
//   hold the same backdrops (goal: 2x);
// - a frame change whose bank items are all shared with the frame before,
//   against the first load of those items: the items read are counted.
//
// With VELM_PROFILE set, the parts of a scroll step are printed too: the move
// of the kept block, one strip, a fill of the window, its presentation, the
// presentation of a 4-pixel strip alone, and the move of the window's own
// pixels by the step (a BitBlt of its DC).
//
//   bench_layers [ROUNDS]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app.h"
#include "application/app/player_app.h"
#include "bench_player.h"
#include "bench_timing.h"
#include "definitions.h"
#include "display/windows/player_windows.h"
#include "ground/process/shell_state.h"
#include "ground/records/current_app.h"
#include "scene/frames/background_collisions.h"
#include "scene/frames/frame_load.h"
#include "scene/frames/frame_start.h"
#include "scene/frames/layer_backdrops.h"
#include "shell/startup/command_line.h"
#include "shell/startup/display_mode.h"
#include "velm/bank.h"
#include "velm/collision.h"
#include "velm/display_window.h"
#include "velm/media.h"
#include "velm/surface_library.h"

namespace aw = velm::appwriter;
using velmbench::TempPath;
using velmbench::WriteWholeFile;

namespace {

constexpr int kScrollBackdrops = 500;
constexpr int kBigSize = 8192;
constexpr int kBigBackdrops = 20000;
constexpr int kPointTests = 100000;
constexpr int kSharedImages = 100;

struct Made {
  aw::Bytes bytes;
  int scrollFrame, bigFrame, firstShared, secondShared;
};

uint32_t g_seed = 12345;
int Random(int n) {
  g_seed = g_seed * 1103515245u + 12345u;
  return static_cast<int>((g_seed >> 8) % static_cast<uint32_t>(n));
}

uint16_t Shape(aw::Application& app, int w, int h, uint16_t obstacle, uint32_t colour) {
  aw::ShapeBackdrop s;
  s.obstacle = obstacle;
  s.collisionMode = 1;
  s.width = w;
  s.height = h;
  s.colour = colour;
  return app.AddDefinition(aw::kShapeBackdrop, u"Shape", s.Encode());
}

uint16_t Image(aw::Application& app, uint16_t image, int w, int h, uint16_t obstacle) {
  aw::ImageBackdrop b;
  b.obstacle = obstacle;
  b.collisionMode = 1;
  b.width = w;
  b.height = h;
  b.image = image;
  return app.AddDefinition(aw::kImageBackdrop, u"Image", b.Encode());
}

Made MakeApplication() {
  aw::Application app;
  Made made = {};
  // The scroll frame: 500 backdrops over the first 1040 x 480 of a frame of
  // 4000 x 480, of which the window shows about 300 as it scrolls between 0
  // and 400.
  std::vector<uint16_t> shapes, images;
  for (int i = 0; i < 8; ++i)
    shapes.push_back(Shape(app, 16 + 8 * i, 12 + 6 * i, i % 2 ? aw::kObstacleSolid : aw::kObstacleNone,
                           0x102030u * static_cast<uint32_t>(i + 1)));
  for (int i = 0; i < 8; ++i) {
    const uint16_t picture =
        app.AddImage(aw::ImageItem::FromPicture(aw::Picture(24 + 4 * i, 24, 0x00FF00u >> i), aw::kMode24));
    images.push_back(Image(app, picture, 24 + 4 * i, 24, i % 2 ? aw::kObstacleSolid : aw::kObstacleNone));
  }
  aw::Frame scroll;
  scroll.header.width = 4000;
  scroll.header.height = 480;
  scroll.virtualRect = std::array<int32_t, 4>{0, 0, 4000, 480};
  for (int i = 0; i < kScrollBackdrops; ++i)
    scroll.Place(i % 2 ? shapes[i % 8] : images[i % 8], Random(1040), Random(480));
  scroll.events.reset();
  made.scrollFrame = static_cast<int>(app.frames.size());
  app.frames.push_back(scroll);
  // The big frame: the same 20,000 solid backdrops on layer 0 (the planes)
  // and layer 1 (the scan).
  aw::Frame big;
  big.header.width = big.header.height = kBigSize;
  big.header.flags = 0x20;
  big.virtualRect = std::array<int32_t, 4>{0, 0, kBigSize, kBigSize};
  big.layers.push_back(aw::Layer{});
  const uint16_t box = Shape(app, 32, 32, aw::kObstacleSolid, 0x0000FF);
  std::vector<std::pair<int, int>> places;
  for (int i = 0; i < kBigBackdrops; ++i) places.emplace_back(Random(kBigSize - 32), Random(kBigSize - 32));
  for (int layer = 0; layer < 2; ++layer)
    for (const auto& p : places) big.Place(box, p.first, p.second, static_cast<uint16_t>(layer));
  big.events.reset();
  made.bigFrame = static_cast<int>(app.frames.size());
  app.frames.push_back(big);
  // Two frames sharing every image.
  aw::Frame shared;
  shared.events.reset();
  for (int i = 0; i < kSharedImages; ++i) {
    const uint16_t picture = app.AddImage(aw::ImageItem::FromPicture(aw::Picture(32, 32, 0x010101u * i), aw::kMode24));
    shared.Place(Image(app, picture, 32, 32, aw::kObstacleNone), 4 * i, 0);
  }
  made.firstShared = static_cast<int>(app.frames.size());
  app.frames.push_back(shared);
  made.secondShared = static_cast<int>(app.frames.size());
  app.frames.push_back(shared);
  made.bytes = aw::WriteApplication(app).bytes;
  return made;
}

// Ends the running frame and starts frame `index`.
bool StartFrame(velm::PlayerApp* app, int index) {
  if (velm::CurrentRunFrame()) {
    app->Frame->EndCode = 3;
    velm::CurrentRunFrame()->EndRequestParam = 0x8000 | static_cast<uint32_t>(index);
    velm::FinishFrame();
  } else {
    app->NextFrame = index;
  }
  return velm::BeginFrame() == 0 && velm::CurrentRunFrame();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (!velmbench::StartPlayerCode("bench_layers")) return 1;
  const Made made = MakeApplication();
  const std::wstring path = TempPath(L"velm_bench_layers.dat");
  if (!WriteWholeFile(path, made.bytes)) return 1;
  velm::PlayerApp* app = velm::CreatePlayerApp(path.c_str(), 0, nullptr, nullptr, 0x42000000, 4);
  if (!app || velm::StartAppRun(app) != 1) {
    std::printf("bench_layers: the application did not start\n");
    return 1;
  }
  velm::StepAppRun(app, 1);

  // The scroll step against a full redraw.
  if (!StartFrame(app, made.scrollFrame)) return 1;
  velm::RunFrame* run = velm::CurrentRunFrame();
  int direction = 4;
  const double step = velmbench::SecondsPerCall([&] {
    if (run->PendingScrollX + direction > 400 || run->PendingScrollX + direction < 0) direction = -direction;
    run->PendingScrollX += direction;
    velm::ScrollFrameDisplay();
  });
  run->PendingScrollX = 200;
  velm::ScrollFrameDisplay();
  const double full = velmbench::SecondsPerCall([&] { velm::UpdateLayerBackdrops(0x004); });
  if (getenv("VELM_PROFILE")) {
    const double copy = velmbench::SecondsPerCall([&] { CopyWindowSurfaceBlock(run->Display, 4, 0, 0, 0, 636, 480); });
    const double strip = velmbench::SecondsPerCall([&] {
      SetWindowClipRect(run->Display, 635, 0, 32767, 32767);
      velm::UpdateLayerBackdrops(0x212);
      SetWindowClipRect(run->Display, 0, 0, 32767, 32767);
    });
    const double fill = velmbench::SecondsPerCall([&] { FillWindowRect(run->Display, 0, 0, 639, 479, 0x02FFFFFF); });
    const double present = velmbench::SecondsPerCall([&] { UpdateWindowArea(run->Display, nullptr); PresentWindow(run->Display); });
    // Presenting only the strip, and what that would need besides: the
    // window's own pixels moved by the step.
    const double stripPresent = velmbench::SecondsPerCall([&] {
      RECT strip = {636, 0, 640, 480};
      UpdateWindowArea(run->Display, &strip);
      PresentWindow(run->Display);
    });
    const HWND window = GetWindowHandle(run->Display);
    const HDC dc = GetDC(window);
    const double windowMove = velmbench::SecondsPerCall([&] {
      BitBlt(dc, 0, 0, 636, 480, dc, 4, 0, SRCCOPY);
      GdiFlush();
    });
    ReleaseDC(window, dc);
    std::printf("copy %.1f us, strip %.1f us, fill %.1f us, present %.1f us, present of the strip %.1f us, window's own "
                "pixels moved %.1f us\n",
                copy * 1e6, strip * 1e6, fill * 1e6, present * 1e6, stripPresent * 1e6, windowMove * 1e6);
  }
  std::printf("scroll of 4 pixels, 640 x 480, %d backdrops: %.1f us, full redraw %.1f us: %.3fx (goal 0.15x)\n",
              kScrollBackdrops, step * 1e6, full * 1e6, step / full);

  // Point tests: the scan of layer 1 against the planes of layer 0.
  if (!StartFrame(app, made.bigFrame)) return 1;
  run = velm::CurrentRunFrame();
  std::vector<std::pair<int, int>> points;
  for (int i = 0; i < kPointTests; ++i) points.emplace_back(Random(kBigSize), Random(kBigSize));
  int planeHits = 0, scanHits = 0;
  velm::BuildLayerZoneGrid(1);
  double planes = 1e30, scan = 1e30;
  for (int r = 0; r < rounds; ++r) {
    double t0 = velmbench::Now();
    planeHits = 0;
    for (const auto& p : points) planeHits += TestCollisionPlanePoint(run->Display, p.first, p.second, 0);
    planes = std::min(planes, velmbench::Now() - t0);
    t0 = velmbench::Now();
    scanHits = 0;
    for (const auto& p : points) scanHits += velm::TestScrolledLayersAt(p.first, p.second, 1, 0);
    scan = std::min(scan, velmbench::Now() - t0);
  }
  std::printf("%d point tests, %d x %d frame, %d backdrops: scan %.2f ms (%d hits), planes %.2f ms (%d hits): "
              "%.2fx (goal 2x)\n",
              kPointTests, kBigSize, kBigSize, kBigBackdrops, scan * 1e3, scanHits, planes * 1e3, planeHits,
              scan / planes);

  // A frame change whose items are all shared: an item read anew would come
  // back as a new library item (the counts of the bank's items rise).
  auto loaded = [&] {
    std::vector<uint32_t> counts;
    const velm::BankIndex& images = app->Banks[velm::kBankImages];
    for (uint32_t h = 0; h < images.ItemCount; ++h) counts.push_back(images.ForwardMap[h]);
    return counts;
  };
  double t0 = velmbench::Now();
  if (!StartFrame(app, made.firstShared)) return 1;
  const double first = velmbench::Now() - t0;
  const std::vector<uint32_t> afterFirst = loaded();
  const uint32_t highest = GetBankCount(app->Media, BANK_IMAGES);
  t0 = velmbench::Now();
  if (!StartFrame(app, made.secondShared)) return 1;
  const double second = velmbench::Now() - t0;
  const std::vector<uint32_t> afterSecond = loaded();
  int kept = 0, read = 0;
  for (size_t h = 0; h < afterFirst.size(); ++h) {
    if (!afterFirst[h]) continue;
    if (afterFirst[h] == afterSecond[h]) ++kept; else ++read;
  }
  read += static_cast<int>(GetBankCount(app->Media, BANK_IMAGES) - highest);
  std::printf("frame change, %d shared images: %d kept, %d read; %.2f ms against %.2f ms for the first load\n",
              kSharedImages, kept, read, second * 1e3, first * 1e3);
  velm::EndAppRun(app);
  velm::DestroyPlayerApp(app);
  DeleteFileW(path.c_str());
  return 0;
}
