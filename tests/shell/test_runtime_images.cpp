// Run-time images on the pass harness's frame (a memory display with
// collision planes) with the BMP test picture filter: pictures loaded into
// the image bank with their hot-spot codes, the file cache and shared loads,
// the load record's write-back, a failing re-add, animation frames replaced
// from files and colours replaced; backdrops pasted into the first layer
// (planes, ladder zones) or added to a layer's list, refreshed, refused when
// the list is full and deleted at a point; the physics engine object's static
// bodies; images added from plug-in surfaces; and the actions and services
// that reach them.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/host/host_callbacks.h"
#include "core/seams.h"
#include "data/effects/ink_effects.h"
#include "data/reader/object_def_data.h"
#include "filter/filter_fixture.h"
#include "ground/records/current_app.h"
#include "object_events/common_objects/common_seams.h"
#include "object_events/installer/event_engine.h"
#include "scene/frames/frame_banks.h"
#include "scene/frames/frame_load.h"
#include "scene/frames/ladder_zones.h"
#include "scene/frames/layer_backdrops.h"
#include "scene/frames/run_frame.h"
#include "scene/images/runtime_backdrops.h"
#include "scene/images/runtime_images.h"
#include "shell/pass_events.h"
#include "support/engine_object.h"
#include "support/files.h"
#include "support/object_pass.h"
#include "velm/bank.h"
#include "velm/collision.h"
#include "velm/effect.h"
#include "velm/filter.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace {

using namespace velm;
using namespace velmtest;
namespace aw = velm::appwriter;

constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

// What the engine object stand-in was asked.
struct BodyLog {
  struct Made {
    int32_t x, y;
    uint32_t image;
    int32_t obstacle;
  };
  std::vector<Made> made;
  std::vector<uint32_t> destroyed;
};
BodyLog g_bodies;
uint32_t CreateStaticBody(ObjectRecord*, int32_t x, int32_t y, uint32_t image, int32_t obstacle) {
  g_bodies.made.push_back({x, y, image, obstacle});
  return static_cast<uint32_t>(0xB0D0 + g_bodies.made.size());
}
void DestroyStaticBody(ObjectRecord*, uint32_t body) { g_bodies.destroyed.push_back(body); }

// An object definition showing `images` as the frames of its first
// animation's first direction.
aw::ObjectData Showing(std::vector<uint16_t> images) {
  aw::ObjectData data = MovingDefinition(images.front(), {});
  data.animations[0]->directions[0]->frames = std::move(images);
  return data;
}

class RuntimeImages : public ::testing::Test {
 protected:
  static ObjectPass::Options Layers(int layers, uint32_t maxObjects) {
    ObjectPass::Options o;
    o.layers = layers;
    o.maxObjects = maxObjects;
    return o;
  }
  RuntimeImages() : RuntimeImages(Layers(2, 300)) {}
  explicit RuntimeImages(ObjectPass::Options options) : pass(options), filters_({L"bmp"}) {}
  void SetUp() override {
    InstallEventEngine();
    manager_ = CreateImageFilterMgr();
    ASSERT_NE(nullptr, manager_);
    manager_->LoadW(filters_.Path().c_str(), 0);
    ASSERT_EQ(1, manager_->GetCount());
    savedHost_ = Host;
    Host.ImageFilterManager = manager_;
    Host.DisplayFlags = 0;
    g_bodies = BodyLog{};
  }
  void TearDown() override {
    RemoveEngineObject(pass, &engine_);
    if (pass.App()) FreeImageFileCache(pass.App());
    Host.ImageFilterManager = savedHost_.ImageFilterManager;
    Host.DisplayFlags = savedHost_.DisplayFlags;
    manager_->Release();
  }
  // Starts the frame with collision planes over the display.
  void Start() {
    pass.Start();
    ASSERT_TRUE(CreateCollisionPlanes(pass.Display(), 0, 0, kPlanesObstacle | kPlanesPlatform));
  }
  // A 24-bit BMP file of one colour, with a second colour in its first `band`
  // columns (colours 0x00BBGGRR): its path.
  std::wstring Picture(const std::wstring& name, int width, int height, uint32_t colour, int band = 0,
                       uint32_t bandColour = 0) {
    auto rgb = [](uint32_t c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); };
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, rgb(colour));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < band; ++x) pixels[static_cast<size_t>(y) * width + x] = rgb(bandColour);
    return filters_.Make(name, MakeBmp(width, height, 24, pixels));
  }
  // An image of the bank whose pixels are transparent (black) where `hole`
  // says so, opaque red elsewhere.
  uint16_t ImageWithHole(int width, int height, bool (*hole)(int x, int y)) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = hole(x, y) ? 0 : kRed;
    return static_cast<uint16_t>(::AddImage(pass.Context(), width, height, 0, 0, 0, 0, 0, 0, pixels.data(), nullptr));
  }
  int Refs(uint32_t image) {
    ImageInfo info{};
    return GetImageInfo(pass.Context(), image, &info) ? static_cast<int>(info.refCount) : 0;
  }
  uint32_t PixelOf(uint32_t image, int x, int y) {
    cSurfaceHandle shown;
    uint32_t colour = 0xDEADBEEF;
    if (CreateSurfaceFromImage(pass.Context(), image, &shown, 1)) shown.GetPixel(x, y, &colour);
    return colour & 0xFFFFFF;
  }
  int Load(uint16_t* handle, const std::wstring& file, bool keep = false) {
    ImageLoadParams params{sizeof(ImageLoadParams), 0, 0, 0, 0, 0};
    return LoadImageFile(handle, file.c_str(), &params, keep);
  }
  bool Solid(int x, int y) { return TestCollisionPlanePoint(pass.Display(), x, y, 0) != 0; }
  FrameLayer& Layer(int i) { return pass.Frame()->Layers[i]; }
  std::vector<RuntimeBackdrop> Backdrops(int layer) {
    const auto* items = static_cast<const RuntimeBackdrop*>(Layer(layer).Backdrops);
    return items ? std::vector<RuntimeBackdrop>(items, items + Layer(layer).BackdropCount)
                 : std::vector<RuntimeBackdrop>();
  }
  RuntimeBackdrop Record(int32_t x, int32_t y, uint16_t image, uint16_t layer, uint16_t obstacle = kObstNone,
                         uint32_t ink = 0) {
    RuntimeBackdrop r{};
    r.X = x;
    r.Y = y;
    r.Image = image;
    r.FineCollision = 1;
    r.Layer = layer;
    r.Obstacle = obstacle;
    r.InkEffect = ink;
    return r;
  }
  void PlaceEngine(uint16_t def) {
    engine_.CreateStaticBody = CreateStaticBody;
    engine_.DestroyStaticBody = DestroyStaticBody;
    PlaceEngineObject(pass, def, &engine_);
  }

  ObjectPass pass;
  FilterFolder filters_;
  CImageFilterMgr* manager_ = nullptr;
  HostInfo savedHost_{};
  EngineObjectRecord engine_{};
};

// The record's hot spot and action point codes resolve against the
// picture's size; the top-left colour is written back; fields beyond the
// record's size are neither read nor written.
TEST_F(RuntimeImages, LoadRecordResolvesAndWritesBackWithinItsSize) {
  Start();
  const std::wstring file = Picture(L"a.bmp", 33, 20, kGreen, 1, kBlue);
  const struct {
    const char* what;
    uint32_t size;
    int32_t hotX, hotY, actionX, actionY;
    uint32_t colour;
    int32_t wantHotX, wantHotY, wantActionX, wantActionY;
    uint32_t wantColour;
  } cases[] = {
      {"middle", 24, 100000, 100000, 100000, 100000, 0, 16, 10, 16, 10, 0},
      {"last pixel", 24, 110000, 110000, 110000, 110000, 0, 32, 19, 32, 19, 0},
      {"plain values", 24, 5, -3, 7, 2, 0, 5, -3, 7, 2, 0},
      {"top-left colour", 24, 0, 0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0, kBlue},
      {"a record of two fields", 12, 100000, 110000, 100000, 110000, 0xFFFFFFFF, 16, 19, 100000, 110000,
       0xFFFFFFFF},
      {"no fields", 0, 100000, 100000, 100000, 100000, 0xFFFFFFFF, 100000, 100000, 100000, 100000, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImageLoadParams params{c.size, c.hotX, c.hotY, c.actionX, c.actionY, c.colour};
    uint16_t image = 0;
    ASSERT_EQ(1, LoadImageFile(&image, file.c_str(), &params, false));
    EXPECT_EQ(c.wantHotX, params.HotX);
    EXPECT_EQ(c.wantHotY, params.HotY);
    EXPECT_EQ(c.wantActionX, params.ActionX);
    EXPECT_EQ(c.wantActionY, params.ActionY);
    EXPECT_EQ(c.wantColour, params.Transparent);
    ImageInfo info{};
    ASSERT_TRUE(GetImageInfo(pass.Context(), image, &info));
    EXPECT_EQ(33, info.width);
    EXPECT_EQ(c.size >= 8 ? c.wantHotX : 0, info.hotX);
    EXPECT_EQ(kGreen, PixelOf(image, 5, 5));
    ReleaseImage(pass.Context(), image);
  }
  uint16_t image = 0;
  EXPECT_EQ(0, Load(&image, L""));
  EXPECT_EQ(0, Load(&image, filters_.File(L"missing.bmp")));
  EXPECT_EQ(0, Load(&image, filters_.Make(L"bad.bmp", Bytes{'B', 'M', 1, 2, 3})));
  EXPECT_EQ(0, image);
}

// Two loads of one file share one image; with "imgFilesDontChange" (or
// kept as loaded) they come from the cache, which holds a reference of its
// own: the image outlives its loaders' references. A load of the image the
// handle already names gives 0 and changes nothing.
TEST_F(RuntimeImages, SharedAndCachedLoads) {
  Start();
  const std::wstring file = Picture(L"s.bmp", 12, 8, kGreen);
  uint16_t first = 0, second = 0;
  ASSERT_EQ(1, Load(&first, file));
  ASSERT_EQ(1, Load(&second, file));
  EXPECT_EQ(first, second);
  EXPECT_EQ(2, Refs(first));
  EXPECT_EQ(0, Load(&second, file));
  EXPECT_EQ(first, second);
  EXPECT_EQ(2, Refs(first));

  pass.App()->ImageFilesDontChange = 1;
  const std::wstring other = Picture(L"c.bmp", 9, 9, kBlue);
  uint16_t a = 0, b = 0;
  ASSERT_EQ(1, Load(&a, other));
  ASSERT_EQ(1, Load(&b, other));
  EXPECT_EQ(a, b);
  EXPECT_EQ(3, Refs(a)) << "two loads and the cache";
  ReleaseImage(pass.Context(), a);
  ReleaseImage(pass.Context(), b);
  EXPECT_EQ(1, Refs(a)) << "the cache keeps the image";
  uint16_t c = 0;
  ASSERT_EQ(1, Load(&c, other, true));
  EXPECT_EQ(a, c);
  EXPECT_EQ(kBlue, PixelOf(c, 1, 1));
  FreeImageFileCache(pass.App());
  EXPECT_EQ(1, Refs(c));
}

// The run-time images released at a frame change take the file cache with
// them: every cached image goes with all its references, one that is also
// marked as a run-time image (a later identical load that shares it marks
// it) included, and no entry is left behind to take the next image given
// its handle for its own.
TEST_F(RuntimeImages, ReleasedRunTimeImagesEmptyTheCache) {
  Start();
  const std::wstring kept = Picture(L"k.bmp", 10, 10, kGreen), other = Picture(L"o.bmp", 10, 10, kBlue);
  uint16_t cached = 0;
  ASSERT_EQ(1, Load(&cached, kept, true));
  ReleaseImage(pass.Context(), cached);  // the cache alone holds it, as after a preload
  ASSERT_TRUE(MarkRuntimeImage(pass.App(), cached, false));
  ReleaseRuntimeImages(pass.App());
  EXPECT_EQ(0, Refs(cached));
  // The next picture of that size kept as loaded takes the freed handle; the
  // first file loaded again is read afresh, not taken for it.
  uint16_t next = 0, again = 0;
  ASSERT_EQ(1, Load(&next, other, true));
  ASSERT_EQ(cached, next);
  ASSERT_EQ(1, Load(&again, kept, true));
  EXPECT_NE(next, again);
  EXPECT_EQ(kGreen, PixelOf(again, 1, 1));
  EXPECT_EQ(2, Refs(next)) << "its loader and the cache";
  EXPECT_EQ(2, Refs(again));
  // Cached images that are no run-time images go too.
  ReleaseRuntimeImages(pass.App());
  EXPECT_EQ(0, Refs(next));
  EXPECT_EQ(0, Refs(again));
}

// Pictures loaded one after another, of one size or another: each image
// holds its own picture and takes the transparent colour its own load asks
// for, whatever the load before it had.
TEST_F(RuntimeImages, PicturesLoadedInTurn) {
  Start();
  const struct {
    const wchar_t* name;
    int width, height;
    uint32_t colour, corner, asked, wanted;
  } pictures[] = {
      {L"1.bmp", 12, 9, kGreen, kBlue, 0x123456, 0x123456},
      {L"2.bmp", 12, 9, kRed, kGreen, 0xFFFFFFFF, kGreen},
      {L"3.bmp", 12, 9, kBlue, kRed, 0, 0},
      {L"4.bmp", 7, 9, kGreen, kRed, 0xFFFFFFFF, kRed},
      {L"5.bmp", 12, 9, kRed, kBlue, 0xFFFFFFFF, kBlue},
  };
  std::vector<uint16_t> images;
  for (const auto& p : pictures) {
    SCOPED_TRACE(velmtest::Narrow(p.name));
    ImageLoadParams params{sizeof(ImageLoadParams), 0, 0, 0, 0, p.asked};
    uint16_t image = 0;
    ASSERT_EQ(1, LoadImageFile(&image, Picture(p.name, p.width, p.height, p.colour, 1, p.corner).c_str(), &params,
                               false));
    ImageInfo info{};
    ASSERT_TRUE(GetImageInfo(pass.Context(), image, &info));
    EXPECT_EQ(p.wanted, info.transparentColor & 0xFFFFFF);
    EXPECT_EQ(p.wanted, params.Transparent & 0xFFFFFF);
    images.push_back(image);
  }
  for (size_t i = 0; i < images.size(); ++i) {
    EXPECT_EQ(pictures[i].corner, PixelOf(images[i], 0, 0)) << i;
    EXPECT_EQ(pictures[i].colour, PixelOf(images[i], 3, 3)) << i;
  }
}

// A picture loaded to be shared is the image the bank makes when the
// decoded picture is drawn into an image added without pixels and that
// image is added again from its pixels: adding that again shares the
// loaded image (same header, pixels and checksum). Pictures of odd and even
// widths (24-bit rows are padded to whole pairs of pixels, with zeros
// whatever a larger picture left in the blocks kept from load to load),
// decoded at the window's depth or, for a frame without a display, at 24
// bits, into a bank of 32-bit images or of 24-bit ones.
TEST_F(RuntimeImages, PicturesGoIntoTheBankAsDrawnThere) {
  const struct {
    int width, height;
    uint32_t asked;
  } cases[] = {{64, 64, 0xFFFFFFFF}, {1, 1, 0}, {7, 3, 0xFFFFFFFF}, {12, 9, 0x123456}, {33, 5, 0}};
  Start();
  RunFrame* run = CurrentRunFrame();
  const struct {
    const char* what;
    bool shown;
    int mode;
  } settings[] = {{"on the display", true, kModeRGB32},
                  {"without a display", false, kModeRGB32},
                  {"into 24-bit images", false, kModeRGB24}};
  for (const auto& setting : settings) {
    const bool shown = setting.shown;
    SetDisplayMode(pass.Context(), setting.mode);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.width) + " " + setting.what);
      std::vector<uint32_t> colours(static_cast<size_t>(c.width) * c.height);
      for (size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
      const std::wstring file = filters_.Make(L"d" + std::to_wstring(c.width) + std::to_wstring(setting.mode) + (shown ? L"s.bmp" : L".bmp"),
                                              MakeBmp(c.width, c.height, 24, colours));
      ImageLoadParams params{sizeof(ImageLoadParams), 3, kHotSpotCentre, kHotSpotEnd, 2, c.asked};
      uint16_t image = 0;
      DisplayWindow* display = run->Display;
      if (!shown) run->Display = nullptr;
      const int result = LoadImageFile(&image, file.c_str(), &params, false);
      run->Display = display;
      ASSERT_EQ(1, result);

      cSurfaceHandle* window = shown ? GetWindowSurface(pass.Display(), 0) : nullptr;
      cSurfaceHandle* prototype = nullptr;
      GetSurfacePrototype(&prototype, window ? window->GetDepth() : 24, SURF_TYPE_MEMORY, SURF_DRIVER_NONE);
      ASSERT_NE(nullptr, prototype);
      cSurfaceHandle decoded;
      ASSERT_TRUE(decoded.Create(c.width, c.height, prototype));
      decoded.Fill(0);
      ASSERT_TRUE(LoadPictureW(manager_, file.c_str(), &decoded, nullptr, kPictureKeepDepth | kPictureKeepPalette));
      const uint32_t first = ::AddImage(pass.Context(), c.width, c.height, params.HotX, params.HotY, params.ActionX,
                                        params.ActionY, params.Transparent, 0, nullptr, nullptr);
      {
        cSurfaceHandle target;
        ASSERT_TRUE(CreateSurfaceFromImage(pass.Context(), first, &target, 0));
        decoded.Blit(&target, 0, 0, 0, 0, 0, kBlitAlphaPlane);
      }
      ImageInfo info{};
      ASSERT_TRUE(GetImageInfo(pass.Context(), first, &info));
      std::vector<uint8_t> drawn(static_cast<size_t>(GetImagePixels(pass.Context(), first, 0, nullptr)));
      ASSERT_FALSE(drawn.empty());
      ASSERT_GT(GetImagePixels(pass.Context(), first, 0, drawn.data()), 0);
      ReleaseImage(pass.Context(), first);
      std::vector<uint8_t> loaded(drawn.size() + 16);
      EXPECT_EQ(static_cast<int>(drawn.size()), GetImagePixels(pass.Context(), image, 0, loaded.data()));
      loaded.resize(drawn.size());
      EXPECT_EQ(drawn, loaded);
      const uint32_t again = ::AddImage(pass.Context(), info.width, info.height, info.hotX, info.hotY, info.actionX,
                                        info.actionY, info.transparentColor, info.mode | kAddShare, drawn.data(),
                                        nullptr);
      EXPECT_EQ(image, again);
      ReleaseImage(pass.Context(), again);
      ReleaseImage(pass.Context(), image);
    }
  }
  SetDisplayMode(pass.Context(), kModeRGB32);
}

// Whatever allocation fails during a load into a handle that names an
// image, a load that succeeds names an existing image of the picture, and
// one that fails leaves the handle and its image.
TEST_F(RuntimeImages, FailedAllocationsNeverLeaveABadHandle) {
  Start();
  const std::wstring file = Picture(L"f.bmp", 16, 16, kGreen);
  int succeeded = 0, failed = 0;
  for (int skip = 0; skip < 40; ++skip) {
    SCOPED_TRACE(skip);
    const uint16_t before = static_cast<uint16_t>(pass.AddImage(4, 4, 0, 0));
    uint16_t image = before;
    InjectAllocFailures(skip, 2);
    const int result = Load(&image, file);
    ClearAllocFailures();
    ImageInfo info{};
    if (result == 1) {
      ++succeeded;
      ASSERT_TRUE(GetImageInfo(pass.Context(), image, &info));
      EXPECT_EQ(16, info.width);
    } else {
      ++failed;
      EXPECT_EQ(before, image);
      ASSERT_TRUE(GetImageInfo(pass.Context(), image, &info));
      EXPECT_EQ(4, info.width);
    }
    ReleaseImage(pass.Context(), image);
  }
  EXPECT_GT(succeeded, 0);
  EXPECT_GT(failed, 0);
}

// Picture files of a damaged form loaded at run time, every block of the
// player and the tests against a guard page: a picture without pixels, rows
// cut short, pixels placed past the file, a size no surface can take, and
// indices past a short colour table. Those the picture filter reads load
// with their size; the others leave the holder's image as it was.
TEST_F(RuntimeImages, DamagedPictureFilesLoadOrLeaveTheImage) {
  Start();
  auto put32 = [](Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  const Bytes whole = MakeBmp(5, 4, 24, std::vector<uint32_t>(20, 0x336699));
  Bytes empty = whole, cut = whole, pastTheFile = whole, huge = whole;
  put32(empty, 18, 0);
  cut.resize(cut.size() - 20);
  put32(pastTheFile, 10, 0x7FFFFF00);
  put32(huge, 18, 65536);
  put32(huge, 22, 65536);
  // Two colours in the table, indices up to 255 in the pixels.
  std::vector<uint32_t> indices(64);
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint32_t>(i * 4 + 3);
  const Bytes shortTable = MakeBmp(8, 8, 8, indices, {0x00FF00, 0x0000FF});
  const struct {
    const char* what;
    const Bytes& file;
    bool loads;
    int width, height;
  } rows[] = {
      {"whole", whole, true, 5, 4},
      {"no pixels", empty, false, 0, 0},
      {"rows cut short", cut, false, 0, 0},
      {"pixels past the file", pastTheFile, false, 0, 0},
      {"65536 x 65536", huge, false, 0, 0},
      {"indices past the table", shortTable, true, 8, 8},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::wstring file = filters_.Make(L"damaged.bmp", row.file);
    const uint16_t before = static_cast<uint16_t>(pass.AddImage(3, 3, 0, 0));
    uint16_t image = before;
    SetGuardPageMode(true);
    const int result = Load(&image, file);
    SetGuardPageMode(false);
    EXPECT_EQ(row.loads ? 1 : 0, result);
    ImageInfo info{};
    ASSERT_TRUE(GetImageInfo(pass.Context(), image, &info));
    if (row.loads) {
      EXPECT_NE(before, image);
      EXPECT_EQ(row.width, info.width);
      EXPECT_EQ(row.height, info.height);
    } else {
      EXPECT_EQ(before, image);
      EXPECT_EQ(3, info.width);
    }
    if (image != before) ReleaseImage(pass.Context(), image);
    ReleaseImage(pass.Context(), before);
  }
}

// An animation frame replaced by a file: the instances showing the old
// image show the new one and the definition reloads when placed again;
// frames, directions and names that do not exist change nothing.
TEST_F(RuntimeImages, AnimationFrameFromAFile) {
  const uint16_t old = static_cast<uint16_t>(pass.AddImage(8, 8, 0, 0));
  AddImageRef(pass.Context(), old);  // one reference per use, as a frame's bank load gives
  const uint16_t def = pass.AddDefinition(Showing({old, old}));
  Start();
  ObjectRecord* o = pass.Create(def, 40, 40);
  ASSERT_NE(nullptr, o);
  ASSERT_EQ(old, o->Motion()->Image);
  const std::wstring file = Picture(L"frame.bmp", 20, 10, kBlue);
  uint32_t frames = 0;
  const struct {
    const char* what;
    int32_t a, d, f;
    const wchar_t* name;
  } refused[] = {{"direction 32", 0, 32, 0, file.c_str()}, {"negative frame", 0, 0, -1, file.c_str()},
                 {"frame beyond", 0, 0, 2, file.c_str()},  {"animation beyond", 5, 0, 0, file.c_str()},
                 {"empty name", 0, 0, 0, L""}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    LoadAnimationFrameImage(o, c.name, c.a, c.d, c.f, 0, 0, 0, 0, 0);
    EXPECT_EQ(old, DefAnimationFrames(pass.Definition(def), 0, 0, &frames)[1]);
    EXPECT_EQ(old, o->Motion()->Image);
  }
  LoadAnimationFrameImage(o, file.c_str(), 0, 0, 1, 100000, 0, 0, 0, 0);
  const uint16_t* slots = DefAnimationFrames(pass.Definition(def), 0, 0, &frames);
  ASSERT_EQ(2u, frames);
  EXPECT_EQ(old, slots[0]);
  EXPECT_NE(old, slots[1]);
  EXPECT_EQ(slots[1], o->Motion()->Image);
  EXPECT_EQ(kBlue, PixelOf(slots[1], 3, 3));
  ImageInfo info{};
  ASSERT_TRUE(GetImageInfo(pass.Context(), slots[1], &info));
  EXPECT_EQ(10, info.hotX);
  EXPECT_TRUE(pass.Definition(def)->State & kDefReloadWhenPlaced);
}

// Each use of an image in the definition's data holds one reference of the
// recoloured image, so that replacing one use later leaves the others
// their image; instances show the recoloured image.
TEST_F(RuntimeImages, ReplacedColourHoldsAReferencePerUse) {
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(6, 6, 0, 0, 0xFF0000));  // red, as 32-bit pixels hold it
  AddImageRef(pass.Context(), image);  // one reference per use, as a frame's bank load gives
  const uint16_t def = pass.AddDefinition(Showing({image, image}));
  Start();
  ObjectRecord* o = pass.Create(def, 10, 10);
  ASSERT_NE(nullptr, o);
  pass.Definition(def)->State &= ~kDefBankItemsLoaded;
  ReplaceObjectColor(o, kRed, kGreen);
  EXPECT_EQ(image, o->Motion()->Image) << "nothing before the definition's items are loaded";
  pass.Definition(def)->State |= kDefBankItemsLoaded;
  ReplaceObjectColor(o, kRed, kGreen);
  uint32_t frames = 0;
  const uint16_t* slots = DefAnimationFrames(pass.Definition(def), 0, 0, &frames);
  const uint16_t recoloured = slots[0];
  ASSERT_NE(image, recoloured);
  EXPECT_EQ(recoloured, slots[1]);
  EXPECT_EQ(recoloured, o->Motion()->Image);
  EXPECT_EQ(kGreen, PixelOf(recoloured, 2, 2));
  EXPECT_EQ(2, Refs(recoloured));
  EXPECT_EQ(0, Refs(image));
  ASSERT_LT(recoloured, pass.App()->RuntimeImageCount);
  EXPECT_TRUE(pass.App()->RuntimeImageFlags[recoloured]);
  const std::wstring file = Picture(L"one.bmp", 6, 6, kBlue);
  LoadAnimationFrameImage(o, file.c_str(), 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(1, Refs(recoloured)) << "the second frame still shows it";
  EXPECT_EQ(kGreen, PixelOf(slots[1], 2, 2));
}

// Pasting into the first layer at the next display update: an image without
// obstacle clears the obstacle bits under its mask (its transparent pixels
// keep theirs) and takes away the ladder zones it meets; a ladder clears
// its rectangle, right and bottom excluded, and becomes a zone.
TEST_F(RuntimeImages, PasteIntoTheFirstLayer) {
  const uint16_t holed = ImageWithHole(10, 10, [](int x, int) { return x < 5; });
  const uint16_t def = pass.AddDefinition(Showing({holed}));
  Start();
  DisplayWindow* display = pass.Display();
  FillCollisionPlanesRect(display, 0, 0, 199, 199, 3);
  AddLayerZone(0, 106, 106, 120, 120);
  AddLayerZone(0, 150, 150, 160, 160);
  ObjectRecord* o = pass.Create(def, 100, 100);
  ASSERT_NE(nullptr, o);
  PasteObjectToBackground(o, kObstNone, 0);
  EXPECT_TRUE(Solid(107, 105)) << "not before the display update";
  RunDrawTasks();
  EXPECT_FALSE(Solid(107, 105));
  EXPECT_FALSE(Solid(109, 109));
  EXPECT_TRUE(Solid(102, 105)) << "a transparent pixel";
  EXPECT_TRUE(Solid(110, 105));
  EXPECT_EQ(nullptr, FindLayerZoneAt(0, 115, 115));
  EXPECT_NE(nullptr, FindLayerZoneAt(0, 155, 155));
  EXPECT_TRUE(Backdrops(0).empty()) << "a paste into the first layer keeps no record";

  o->X = 50;
  o->Y = 20;
  PasteObjectToBackground(o, kObstLadder, 0);
  RunDrawTasks();
  for (int x : {50, 54, 59}) EXPECT_FALSE(Solid(x, 25)) << x;
  EXPECT_TRUE(Solid(60, 25)) << "the right edge is excluded";
  EXPECT_TRUE(Solid(55, 30)) << "the bottom edge is excluded";
  EXPECT_NE(nullptr, FindLayerZoneAt(0, 55, 25));
}

// A paste as a backdrop of another layer keeps a record; pasted again at the
// same place it refreshes that record and moves it to the end of the list,
// unless that record has an ink effect. A list holding as many entries as
// the frame's objects refuses more.
class FullLayers : public RuntimeImages {
 protected:
  FullLayers() : RuntimeImages(Layers(2, 4)) {}
};
TEST_F(FullLayers, RepeatedPastesAndAFullList) {
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(8, 8, 0, 0));
  const uint16_t def = pass.AddDefinition(Showing({image}));
  Start();
  ObjectRecord* o = pass.Create(def, 10, 10, 0, 0, 1);
  ASSERT_NE(nullptr, o);
  ASSERT_EQ(1, o->Layer);
  PasteObjectToBackground(o, kObstSolid, 1);
  o->X = 30;
  PasteObjectToBackground(o, kObstNone, 1);
  ASSERT_EQ(2u, Backdrops(1).size());
  EXPECT_NE(nullptr, Backdrops(1)[0].Sprites[0]) << "the other layers show their backdrops as sprites";
  o->X = 10;
  PasteObjectToBackground(o, kObstPlatform, 1);
  std::vector<RuntimeBackdrop> list = Backdrops(1);
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ(30, list[0].X);
  EXPECT_EQ(10, list[1].X);
  EXPECT_EQ(kObstPlatform, list[1].Obstacle);
  AddRuntimeBackdrop(Record(70, 10, image, 1, kObstNone, 1));
  AddRuntimeBackdrop(Record(70, 10, image, 1, kObstNone, 1));
  ASSERT_EQ(4u, Backdrops(1).size()) << "an entry with an ink effect is not refreshed";
  AddRuntimeBackdrop(Record(90, 10, image, 1));
  EXPECT_EQ(4u, Backdrops(1).size());
  AddRuntimeBackdrop(Record(90, 10, image, 5));
  EXPECT_TRUE(Backdrops(0).empty());
}

// Deleting at a point deletes every backdrop there (wrap copies included);
// a fine test on a transparent pixel of a fine-collision backdrop deletes
// nothing.
TEST_F(RuntimeImages, DeleteAtAPoint) {
  const uint16_t holed = ImageWithHole(10, 10, [](int x, int) { return x < 5; });
  Start();
  const struct {
    const char* what;
    int32_t x, y;
    bool fine;
    size_t left;
  } cases[] = {
      {"fine, on a transparent pixel", 12, 15, true, 3},
      {"fine, beside the backdrops", 40, 40, true, 3},
      {"box, on a transparent pixel", 12, 15, false, 1},
      {"fine, where both are set", 17, 15, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    while (Layer(1).BackdropCount) DeleteBackdropAt(1, Backdrops(1)[0].X, Backdrops(1)[0].Y, false);
    AddRuntimeBackdrop(Record(10, 10, holed, 1));
    AddRuntimeBackdrop(Record(10, 12, holed, 1));
    AddRuntimeBackdrop(Record(100, 100, holed, 1));
    pass.Run()->DisplayChanges = 0;
    Layer(1).Flags &= ~kLayerChanged;
    DeleteBackdropAt(1, c.x, c.y, c.fine);
    EXPECT_EQ(c.left, Backdrops(1).size());
    const bool deleted = c.left != 3;
    EXPECT_EQ(deleted, (pass.Run()->DisplayChanges & kDisplayBackdrops) != 0);
    EXPECT_EQ(deleted, (Layer(1).Flags & kLayerChanged) != 0);
  }
  DeleteBackdropAt(7, 100, 100, false);
  DeleteBackdropAt(-1, 100, 100, false);
  EXPECT_EQ(1u, Backdrops(1).size());
}

// Obstacles and platforms get a static body of the engine object where the
// image's hot spot lies; the body goes with its backdrop. A paste into the
// first layer makes one that is not kept.
TEST_F(RuntimeImages, StaticBodiesOfTheEngine) {
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(8, 8, 3, 2));
  const uint16_t def = pass.AddDefinition(Showing({image}));
  const uint16_t engineDef = pass.AddDefinition(Showing({image}));
  Start();
  PlaceEngine(engineDef);
  for (uint16_t obstacle : {kObstNone, kObstSolid, kObstPlatform, kObstLadder})
    AddRuntimeBackdrop(Record(20 * obstacle, 50, image, 1, obstacle));
  ASSERT_EQ(2u, g_bodies.made.size());
  EXPECT_EQ(23, g_bodies.made[0].x);
  EXPECT_EQ(52, g_bodies.made[0].y);
  EXPECT_EQ(image, g_bodies.made[0].image);
  EXPECT_EQ(kObstSolid, g_bodies.made[0].obstacle);
  EXPECT_EQ(kObstPlatform, g_bodies.made[1].obstacle);
  DeleteBackdropAt(1, 21, 51, false);
  ASSERT_EQ(1u, g_bodies.destroyed.size());
  EXPECT_EQ(0xB0D1u, g_bodies.destroyed[0]);
  DeleteBackdropAt(1, 1, 51, false);
  EXPECT_EQ(1u, g_bodies.destroyed.size()) << "no body, nothing destroyed";
  ObjectRecord* o = pass.Create(def, 200, 100);
  ASSERT_NE(nullptr, o);
  PasteObjectToBackground(o, kObstSolid, 0);
  ASSERT_EQ(3u, g_bodies.made.size());
  EXPECT_EQ(200, g_bodies.made[2].x);
  EXPECT_EQ(100, g_bodies.made[2].y);
}

// A layer's run-time backdrops go when its sprites are released (at a
// frame's end or restart, or a position load): their sprites, their engine
// bodies and the effect instances of their own.
TEST_F(RuntimeImages, ReleasedLayersTakeTheirBackdropsAlong) {
  // Told when an effect instance is handed back, as its deletion does.
  struct EffectRecorder : cSurfaceImplementation {
    cSurfaceImplementation* CreateCompatible(int, int) override { return nullptr; }
    void DetachEffect(CEffectEx* effect) override { detached.push_back(effect); }
    std::vector<CEffectEx*> detached;
  };
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(8, 8, 0, 0));
  const uint16_t engineDef = pass.AddDefinition(Showing({image}));
  Start();
  PlaceEngine(engineDef);
  CEffectEx* effect = NewEffect();
  RuntimeBackdrop shaded = Record(40, 10, image, 1, kObstSolid, kInkShader);
  shaded.InkParam = reinterpret_cast<uintptr_t>(effect);
  AddRuntimeBackdrop(shaded);
  ASSERT_EQ(1u, Backdrops(1).size());
  auto* own = reinterpret_cast<CEffectEx*>(Backdrops(1)[0].InkParam);
  ASSERT_NE(nullptr, own);
  ASSERT_NE(effect, own) << "the backdrop holds a copy of its own";
  DeleteEffect(effect);
  EffectRecorder recorder;
  own->attached = &recorder;
  ReleaseLayerSprites(pass.Frame(), false);
  EXPECT_TRUE(Backdrops(1).empty());
  EXPECT_EQ(std::vector<CEffectEx*>{own}, recorder.detached);
  EXPECT_EQ(std::vector<uint32_t>{0xB0D1u}, g_bodies.destroyed);
}

// A plug-in's surface through the host block: a new image, shared with an
// identical one, marked as a surface image, added as a backdrop whose fine
// collision follows the transparent ink bit.
TEST_F(RuntimeImages, ImagesFromSurfaces) {
  Start();
  StoreHostCallbacks();
  cSurfaceHandle* prototype = nullptr;
  GetSurfacePrototype(&prototype, 32, SURF_TYPE_MEMORY, SURF_DRIVER_NONE);
  cSurfaceHandle surface;
  ASSERT_TRUE(surface.Create(7, 5, prototype));
  surface.Fill(kBlue);
  Host.AddImageFromSurface(&surface, 30, 40, 0x10000000, 0, kObstSolid, 1);
  Host.AddImageFromSurface(&surface, 60, 40, 0, 0, kObstNone, 1);
  const std::vector<RuntimeBackdrop> list = Backdrops(1);
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ(list[0].Image, list[1].Image);
  EXPECT_EQ(kBlue, PixelOf(list[0].Image, 3, 3));
  EXPECT_EQ(1, list[0].FineCollision);
  EXPECT_EQ(0, list[1].FineCollision);
  EXPECT_EQ(kObstSolid, list[0].Obstacle);
  ASSERT_LT(list[0].Image, pass.App()->RuntimeImageCount2);
  EXPECT_TRUE(pass.App()->RuntimeImageFlags2[list[0].Image]);
  Host.AddImageFromSurface(&surface, 0, 0, 0, 0, kObstSolid, 0);
  RunDrawTasks();
  EXPECT_TRUE(Solid(3, 3));
  Host.AddImageFromSurface(nullptr, 0, 0, 0, 0, kObstSolid, 1);
  EXPECT_EQ(2u, Backdrops(1).size());
}

// Frame-control action 34 gives a shader effect of the frame an image
// parameter loaded from a file, with the library context as its extra value;
// an empty name loads nothing.
TEST_F(RuntimeImages, FrameEffectImageParameter) {
  Start();
  uint8_t record[8] = {13, 0, 0, 0, 0, 0, 0, 0};
  FrameData* frame = pass.Frame();
  frame->FrameEffect = record;
  frame->FrameEffectSize = sizeof record;
  CEffectEx* effect = NewEffect();
  ASSERT_NE(nullptr, effect);
  const uint8_t types[1] = {3};
  effect->Initialize("effect", 0, 0, 1, "tex\0", types);
  frame->FrameEffectObject = effect;
  const std::wstring file = Picture(L"tex.bmp", 4, 4, kGreen);
  const std::u16string name(file.begin(), file.end());
  {
    PassEvents events(pass);
    auto text = [](const std::u16string& t) { return ExpressionParam(kParamStringExpression, 0, {StringToken(t)}); };
    events.Run({Act(-3, 34, 0, {text(u"tex"), text(u"")})});
    EXPECT_EQ(0, effect->GetParamTexture(0));
    EXPECT_EQ(0, frame->EffectDirty);
    events.Run({Act(-3, 34, 0, {text(u"tex"), text(name)})});
  }
  const int image = effect->GetParamTexture(0);
  EXPECT_NE(0, image);
  EXPECT_EQ(kGreen, PixelOf(static_cast<uint32_t>(image), 1, 1));
  EXPECT_EQ(1, frame->EffectDirty);
  frame->FrameEffectObject = nullptr;
  frame->FrameEffect = nullptr;
  frame->FrameEffectSize = 0;
  DeleteEffect(effect);
}

// Common action 67 gives an object's shader effect an image parameter loaded
// from a file, named by a file parameter or by a text; the sprite is redrawn.
// A parameter the effect lacks, or a file that cannot be loaded, leaves the
// image as it was; an object without a shader is left alone.
TEST_F(RuntimeImages, ObjectEffectImageParameter) {
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(8, 8, 0, 0));
  const uint16_t def = pass.AddDefinition(MovingDefinition(image, {}));
  Start();
  ObjectRecord* o = pass.Create(def, 20, 20);
  ObjectRecord* plain = pass.Create(def, 60, 20);
  ASSERT_TRUE(o && plain);
  CEffectEx* effect = NewEffect();
  ASSERT_NE(nullptr, effect);
  const uint8_t types[2] = {3, 0};
  effect->Initialize("effect", 0, 0, 2, "tex\0steps\0", types);
  SpritePart* s = o->Sprite();
  s->InkEffect = 13;
  s->InkParam = reinterpret_cast<uintptr_t>(effect);
  s->State |= kSpriteOwnEffect;
  auto quoted = [](const std::wstring& path) {
    std::string text = "\"";
    for (const wchar_t c : path) text += c == L'\\' ? std::string("\\\\") : std::string(1, static_cast<char>(c));
    return text + "\"";
  };
  const std::string green = quoted(Picture(L"green.bmp", 4, 4, kGreen));
  const std::string blue = quoted(Picture(L"blue.bmp", 4, 4, kBlue));
  const std::string missing = quoted(filters_.File(L"missing.bmp"));
  PassEvents events(pass);
  auto set = [&](const std::string& name, const std::string& file) {
    o->Motion()->Moved = 0;
    events.RunText("event\n if system 0\n do active@" + std::to_string(def) + " 67\n  45 " + name + "\n  " + file +
                   "\nend\n");
  };
  struct Step {
    const char* what;
    std::string name, file;
    uint32_t colour;  // of the image the parameter shows afterwards, 0: none yet
  };
  const Step steps[] = {
      {"a file parameter", "\"tex\"", "63 " + green, kGreen},
      {"a text", "\"t\" + \"ex\"", "45 " + blue, kBlue},
      {"a parameter the effect lacks", "\"none\"", "63 " + green, kBlue},
      {"a file that is not there", "\"tex\"", "63 " + missing, kBlue},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    set(step.name, step.file);
    const int texture = effect->GetParamTexture(0);
    ASSERT_NE(0, texture);
    EXPECT_EQ(step.colour, PixelOf(static_cast<uint32_t>(texture), 1, 1));
  }
  EXPECT_EQ(0, effect->GetParamInt(1)) << "the other parameter untouched";
  set("\"tex\"", "63 " + green);
  EXPECT_EQ(1, o->Motion()->Moved);
  EXPECT_EQ(0u, plain->Sprite()->InkEffect & 0xFFF) << "no shader, nothing to set";
}

// The actions and services reach the routines through the installer: the
// paste action, the frame-control deletion at a point (less the scroll),
// the preload into the cache, and the plug-ins' picture loads 110 and 116.
TEST_F(RuntimeImages, ActionsAndServicesReachThem) {
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(8, 8, 0, 0));
  const uint16_t def = pass.AddDefinition(Showing({image}));
  Start();
  ObjectRecord* o = pass.Create(def, 10, 10, 0, 0, 1);
  ASSERT_NE(nullptr, o);
  {
    PassEvents events(pass);
    events.Run({Act(2, 83, def, {ShortParam(3, kObstNone)})});
    ASSERT_EQ(1u, Backdrops(1).size());
    pass.Run()->ScrollX = 5;
    events.Run({Act(-3, 24, 0,
                    {ExpressionParam(kParamExpression, 0, {IntToken(2)}),
                     ExpressionParam(kParamExpression, 0, {IntToken(17)}),
                     ExpressionParam(kParamExpression, 0, {IntToken(12)}),
                     ExpressionParam(kParamExpression, 0, {IntToken(0)})})});
    EXPECT_TRUE(Backdrops(1).empty());
    pass.Run()->ScrollX = 0;
  }
  const std::wstring preloaded = Picture(L"pre.bmp", 12, 12, kGreen);
  CommonSeams.LoadImageFile(preloaded.c_str(), 0, 0, 0, 0, 0);
  uint16_t cached = 0;
  ASSERT_EQ(1, Load(&cached, preloaded, true));
  EXPECT_EQ(2, Refs(cached)) << "the cache's and this load's";
  const std::wstring file = Picture(L"svc.bmp", 12, 12, kBlue);

  StoreHostCallbacks();
  uint16_t loaded = 0;
  ImageLoadParams params{sizeof(ImageLoadParams), 110000, 0, 0, 0, 0};
  const std::string ansi(file.begin(), file.end());
  EXPECT_EQ(1, Host.ServiceCall(&Host, 110, reinterpret_cast<intptr_t>(&loaded),
                                reinterpret_cast<intptr_t>(ansi.c_str()), reinterpret_cast<intptr_t>(&params)));
  EXPECT_EQ(11, params.HotX);
  uint16_t wide = 0;
  params.HotX = 110000;
  EXPECT_EQ(1, Host.ServiceCall(&Host, 116, reinterpret_cast<intptr_t>(&wide),
                                reinterpret_cast<intptr_t>(file.c_str()), reinterpret_cast<intptr_t>(&params)));
  EXPECT_EQ(loaded, wide) << "an identical image is shared";
  EXPECT_EQ(0, Host.ServiceCall(&Host, 116, reinterpret_cast<intptr_t>(&wide), 0, 0));
}

}  // namespace
