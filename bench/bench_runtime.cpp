// The application runtime against the plain work underneath it, in the same
// run, on an application that the application-file writer makes (5 MB: 4 MB
// of compressed image items, 1 MB of frames, chunks compressed):
// - opening it: the reader's data header and chunk table from the file,
//   against reading the whole file and inflating its compressed chunks with
//   zlib directly, and against reading and inflating only the chunks the
//   reader takes; the whole application object's creation (windows included)
//   is printed too;
// - loading a frame of 500 placements using 300 images, against reading,
//   inflating and adding the same images to the image bank directly;
// - a frame-loop pass of 1,000 moving balls of 32 x 32 (an application of
//   their own) with the display left out: the objects' display routines (the
//   changes of their sprites) run between passes, untimed, with the sprites'
//   drawing cycle, without presenting; against one redraw of their sprites
//   (each ball's image blitted where it stands); the pass again with
//   stand-ins answering the cursor, keyboard and joystick questions, the pass
//   of an empty frame and the display routines alone are printed too;
// - loading (and freeing) 200 object definitions with movements, animations,
//   values and strings from the file, against inflating their stored data
//   with zlib directly from memory;
// - 5,000 creations and destructions of objects with a movement and an
//   animation (no sprite), against allocating and freeing records of the
//   same size;
// - the frame's rendering pass through an effect surface of 640 x 480 on the
//   test display module keeping no log (neither surface cleared, the effect
//   surface copied 1:1 into the window surface), against one blit of the
//   same surface;
// - saving and restoring 1,000 global counters (ten definitions of 100
//   instances) against copying their 40-byte records out and back with
//   memcpy.
//
//   bench_runtime [ROUNDS [open|load|pass|defs|objects|effects|globals]]
#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "app.h"
#include "application/app/player_app.h"
#include "application/frame_loop/frame_pass.h"
#include "bench_player.h"
#include "bench_timing.h"
#include "data/reader/app_reader.h"
#include "definitions.h"
#include "display/rendering/frame_rendering.h"
#include "display/windows/player_windows.h"
#include "drivers/display_modules.h"
#include "drivers/testmodule/testmodule.h"
#include "ground/process/input_seams.h"
#include "ground/process/shell_state.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "objects/globals/global_objects.h"
#include "objects/instances/object_instances.h"
#include "objects/records/kind_data.h"
#include "scene/frames/app_file.h"
#include "scene/frames/frame_load.h"
#include "scene/frames/frame_start.h"
#include "scene/frames/object_defs.h"
#include "shell/startup/command_line.h"
#include "shell/startup/display_mode.h"
#include "sprite/sprite_engine.h"
#include "sprite/sprite_images.h"
#include "velm/bank.h"
#include "velm/media.h"
#include "velm/sprite.h"
#include "velm/surface.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"
#include "window/display_window.h"

namespace aw = velm::appwriter;
using velmbench::TempPath;
using velmbench::WriteWholeFile;

namespace {

constexpr int kImages = 430;       // 64 x 64, 24-bit, noisy: about 4 MB compressed
constexpr int kFrameImages = 300;  // used by the loaded frame
constexpr int kPlacements = 500;
constexpr int kBalls = 1000;
constexpr int kBulkFrames = 10;    // frames of about 100 KB of stored events each
constexpr int kDefinitions = 200;  // loaded one after the other
constexpr int kCreations = 5000;   // in rounds of kObjectsAtOnce
constexpr int kObjectsAtOnce = 1000;

uint32_t g_seed = 12345;
uint32_t Next() {
  g_seed = g_seed * 1103515245u + 12345u;
  return g_seed >> 8;
}

// A 64 x 64 picture of smooth colour with noise in its low bits, which zlib
// cannot shrink much.
aw::Picture NoisyPicture(int index) {
  aw::Picture p(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      p.At(x, y) = ((x * 4 + index) & 0xFF) | ((y * 4) & 0xFF) << 8 | (index & 0xFF) << 16 | (Next() & 0x3F3F3F);
  return p;
}

struct Made {
  aw::Bytes bytes;
  int loadFrame = 0;  // 500 placements, 300 images
  int emptyFrame = 0;
  int objectFrame = 0;  // uses the object definition without creating it
  uint16_t firstDefinition = 0;  // the first of kDefinitions definitions
  uint16_t objectDefinition = 0;
};

Made MakeApplication() {
  Made made;
  aw::Application app;
  app.name = u"Runtime benchmark";
  app.header.flags1 |= aw::AppHeader::kCompressedBanks;
  app.position = aw::Bytes{0, 0, 0, 0, 0x80, 2, 0xE0, 1};  // a 640 x 480 frame window
  std::vector<uint16_t> images;
  for (int i = 0; i < kImages; ++i)
    images.push_back(app.AddImage(aw::ImageItem::FromPicture(NoisyPicture(i), aw::kMode24, 32, 32)));
  // Half of the loaded frame's placements are image backdrops, half animated
  // objects without movement, over 300 definitions of 300 images.
  std::vector<uint16_t> defs;
  for (int i = 0; i < kFrameImages; ++i) {
    if (i % 2 == 0) {
      aw::ImageBackdrop backdrop;
      backdrop.width = backdrop.height = 64;
      backdrop.image = images[static_cast<size_t>(i)];
      defs.push_back(app.AddDefinition(aw::kImageBackdrop, u"Backdrop", backdrop.Encode()));
    } else {
      aw::ObjectData object;
      aw::AnimationDirection still;
      still.frames.push_back(images[static_cast<size_t>(i)]);
      aw::Animation animation;
      animation.directions[0] = still;
      object.animations = {animation};
      defs.push_back(app.AddDefinition(aw::kAnimatedObject, u"Object", object.Encode(app.text)));
    }
  }
  aw::Frame load;
  load.name = u"Loaded";
  load.events->maxObjects = 1000;
  for (int i = 0; i < kPlacements; ++i)
    load.Place(defs[static_cast<size_t>(i) % defs.size()], static_cast<int32_t>(Next() % 600),
               static_cast<int32_t>(Next() % 440));
  made.loadFrame = static_cast<int>(app.frames.size());
  app.frames.push_back(load);
  made.emptyFrame = static_cast<int>(app.frames.size());
  app.frames.push_back(aw::Frame{});
  // Definitions of a few kilobytes each: four movements, eight animations of
  // eight directions, 64 values and 16 strings.
  for (int d = 0; d < kDefinitions; ++d) {
    aw::ObjectData object;
    for (int m = 0; m < 4; ++m)
      object.movements.push_back(aw::Movement::BouncingBall(static_cast<uint16_t>(8 + m), 0xFFFFFFFFu >> m));
    aw::Animation animation;
    for (int dir = 0; dir < 32; dir += 4) {
      aw::AnimationDirection direction;
      for (int f = 0; f < 8; ++f) direction.frames.push_back(images[static_cast<size_t>((d + dir + f) % kImages)]);
      animation.directions[static_cast<size_t>(dir)] = direction;
    }
    object.animations.assign(8, animation);
    for (int v = 0; v < 64; ++v) object.values.push_back(static_cast<int32_t>(Next()));
    for (int t = 0; t < 16; ++t) object.strings.push_back(u"value string " + std::u16string(1, u'a' + t));
    const uint16_t handle = app.AddDefinition(aw::kAnimatedObject, u"Loaded", object.Encode(app.text));
    if (d == 0) made.firstDefinition = handle;
  }
  // The object made and destroyed: a movement and an animation, no sprite;
  // placed under a parent so that the frame uses it without making it.
  aw::ObjectData made1;
  made1.flags = 0x0030;
  made1.movements.push_back(aw::Movement::BouncingBall(16, 1));
  aw::AnimationDirection still;
  still.frames.push_back(images[0]);
  aw::Animation animation;
  animation.directions[0] = still;
  made1.animations = {animation};
  made.objectDefinition = app.AddDefinition(aw::kAnimatedObject, u"Made", made1.Encode(app.text));
  aw::Frame objects;
  objects.events->maxObjects = kObjectsAtOnce + 10;
  objects.placements[objects.Place(made.objectDefinition, 0, 0)].parentType = 2;
  made.objectFrame = static_cast<int>(app.frames.size());
  app.frames.push_back(objects);
  // The rest of the megabyte: frames whose event programs the opening skips.
  for (int f = 0; f < kBulkFrames; ++f) {
    aw::Frame bulk;
    bulk.events->trailing.resize(100 * 1000);
    for (auto& b : bulk.events->trailing) b = static_cast<uint8_t>(Next());
    app.frames.push_back(bulk);
  }
  // Chunks compressed as the authoring tool leaves them, except the frames
  // (whose sub-chunks are), the end, and the chunks whose items are read in
  // place (banks and definition data).
  app.editChunks = [](std::vector<aw::ChunkToWrite>& chunks) {
    for (aw::ChunkToWrite& chunk : chunks) {
      for (aw::ChunkToWrite& sub : chunk.children)
        if (sub.id != 0x7F7F) sub.form = aw::BodyForm::Compressed;
      const bool items = (chunk.id >= 0x6666 && chunk.id <= 0x6669) || chunk.id == 0x2256;  // read in place
      if (chunk.children.empty() && !items && chunk.id != 0x7F7F) chunk.form = aw::BodyForm::Compressed;
    }
  };
  made.bytes = aw::WriteApplication(app).bytes;
  return made;
}

HANDLE OpenForReading(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool ReadAt(HANDLE file, uint32_t position, void* buffer, uint32_t size) {
  LARGE_INTEGER at;
  at.QuadPart = position;
  DWORD got = 0;
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ReadFile(file, buffer, size, &got, nullptr) &&
         got == size;
}

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Inflates a compressed body {u32 unpacked, u32 packed, stream} into `out`.
void InflateBody(const uint8_t* body, uint32_t size, std::vector<uint8_t>& out) {
  if (size < 8) return;
  uLongf unpacked = U32(body);
  out.resize(unpacked);
  uncompress(out.data(), &unpacked, body + 8, std::min(U32(body + 4), size - 8));
}

// The chunks of the file: walks the envelopes {u16 id, u16 flags, u32 size}
// from byte 16 on and inflates every compressed body, the frames' sub-chunks
// too when `frames`; with `only`, only chunks the reader takes at opening
// (not frames, not the banks' items) are read, each by itself.
size_t InflateChunks(HANDLE file, uint32_t fileSize, bool whole, std::vector<uint8_t>& buffer,
                     std::vector<uint8_t>& out) {
  size_t inflated = 0;
  if (whole) {
    buffer.resize(fileSize);
    ReadAt(file, 0, buffer.data(), fileSize);
  }
  uint32_t at = 16;
  uint8_t header[8];
  while (at + 8 <= fileSize) {
    if (whole) {
      std::memcpy(header, buffer.data() + at, 8);
    } else if (!ReadAt(file, at, header, 8)) {
      break;
    }
    const uint16_t id = static_cast<uint16_t>(header[0] | header[1] << 8);
    const uint16_t flags = static_cast<uint16_t>(header[2] | header[3] << 8);
    const uint32_t size = U32(header + 4);
    const uint32_t body = at + 8;
    if (id == 0x7F7F) break;
    const bool frame = id == 0x3333, items = (id >= 0x6666 && id <= 0x6669) || id == 0x2256;
    if (whole || (!frame && !items)) {
      const uint8_t* bytes = nullptr;
      if (whole) {
        bytes = buffer.data() + body;
      } else {
        buffer.resize(size);
        ReadAt(file, body, buffer.data(), size);
        bytes = buffer.data();
      }
      if (frame && whole) {
        // Sub-chunks of the frame.
        for (uint32_t s = 0; s + 8 <= size;) {
          const uint16_t subFlags = static_cast<uint16_t>(bytes[s + 2] | bytes[s + 3] << 8);
          const uint32_t subSize = U32(bytes + s + 4);
          if (subFlags & 1) InflateBody(bytes + s + 8, std::min(subSize, size - s - 8), out), ++inflated;
          s += 8 + subSize;
        }
      } else if (flags & 1) {
        InflateBody(bytes, size, out);
        ++inflated;
      }
    }
    at = body + size;
  }
  return inflated;
}

// The bank items the loaded frame uses, read, inflated and added to the image
// bank the way the runtime adds them; then released (not timed).
void AddImagesDirectly(velm::PlayerApp* app, HANDLE file, std::vector<uint32_t>& handles) {
  const velm::BankIndex& bank = app->Banks[velm::kBankImages];
  std::vector<uint8_t> packed, unpacked;
  for (int h = 0; h < kFrameImages; ++h) {
    const uint32_t offset = bank.Offsets[h];
    uint8_t sizes[8];
    if (!ReadAt(file, offset, sizes, 8)) continue;
    packed.resize(U32(sizes + 4));
    unpacked.resize(U32(sizes));
    ReadAt(file, offset + 8, packed.data(), static_cast<uint32_t>(packed.size()));
    uLongf length = static_cast<uLongf>(unpacked.size());
    uncompress(unpacked.data(), &length, packed.data(), static_cast<uLong>(packed.size()));
    const uint8_t* p = unpacked.data();
    const uint16_t width = static_cast<uint16_t>(p[12] | p[13] << 8), height = static_cast<uint16_t>(p[14] | p[15] << 8);
    const uint32_t flags = p[16] | static_cast<uint32_t>(p[17]) << 8 | 0x10 | 0x80;
    handles.push_back(AddImage(app->Media, width, height, static_cast<int16_t>(p[20] | p[21] << 8),
                               static_cast<int16_t>(p[22] | p[23] << 8), 0, 0, U32(p + 28), flags, p + 32, nullptr));
  }
}

// What the player does between two passes, untimed: the objects' display
// routines (their sprites' changes) left out of the timed pass, the sprites'
// drawing cycle of a display update, without presenting the window (under
// Wine the present is work of the X server that the next call into the window
// system, the pass's cursor position, would wait for), and the waiting
// messages.
void BetweenPasses(DisplayWindow* display, const std::vector<velm::ObjectRecord*>& objects = {},
                   velm::ObjectRoutine displayRoutine = nullptr) {
  if (displayRoutine)
    for (velm::ObjectRecord* o : objects) displayRoutine(o);
  EraseSprites(display);
  CommitSprites(display);
  DrawSprites(display);
  if (display->updates) display->updates->count = 0;
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}


using velmbench::Best;

// The rendering pass of a frame that draws through its effect surface (640 x
// 480, the size of the frame window's client area) on the test display
// module, against one blit of the effect surface into the window surface.
void BenchEffectPass(int rounds) {
  const std::wstring folder = velmtest::TestModuleFolder();
  velm::SetDisplayModuleFolderForTest(folder.c_str());
  // The module keeps no log here: its passes cost what a display module's
  // bookkeeping would, not the test's logging.
  velmtest::SetTestModuleBehaviour(L"quiet");
  const uint32_t savedFlags = velm::Host.DisplayFlags;
  velm::Host.DisplayFlags = 0x10 | 6;
  HWND main = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
  velm::PlayerApp app{};
  velm::FrameData frame{};
  app.FrameWindow = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 640, 480, main, nullptr, nullptr, nullptr);
  app.Header.windowWidth = 640;
  app.Header.windowHeight = 480;
  app.Frame = &frame;
  frame.Header.Flags |= velm::kFrameNoWindowClear;
  frame.FrameSurfaceFlag = 1;
  cSurfaceHandle* prototype = nullptr;
  GetSurfacePrototype(&prototype, 32, SURF_TYPE_MODULE4, SURF_DRIVER_D3D9);
  frame.WindowSurface = NewSurfaceHandle();
  velm::PlayerApp* previous = velm::SetCurrentApp(&app);
  if (prototype && frame.WindowSurface && frame.WindowSurface->Create(640, 480, prototype)) {
    velm::BeginFrameRendering(0);
    velm::EndFrameRendering();
  }
  if (cSurfaceHandle* effect = frame.FrameEffectSurface) {
    auto timed = [&](auto fn) {
      return Best(rounds, [&] {
        const double t0 = velmbench::Now();
        for (int i = 0; i < 50; ++i) fn();
        return (velmbench::Now() - t0) / 50;
      });
    };
    const double pass = timed([] {
      velm::BeginFrameRendering(0);
      velm::EndFrameRendering();
    });
    const double blit = timed([&] { effect->Blit(frame.WindowSurface, 0, 0, 0, 0, 0, 0); });
    std::printf("rendering pass through a 640 x 480 effect surface: %.3f ms = %.3fx one blit of the surface "
                "(%.3f ms; goal within 1.2x)\n",
                pass * 1e3, pass / blit, blit * 1e3);
  } else {
    std::printf("rendering pass: no effect surface (the test display module is not in %ls)\n", folder.c_str());
  }
  velm::FreeFrameEffectSurface(&frame);
  if (frame.WindowSurface) DeleteSurfaceHandle(frame.WindowSurface);
  velm::SetCurrentApp(previous);
  DestroyWindow(main);
  velm::Host.DisplayFlags = savedFlags;
  UnloadDisplayModules();
  velmtest::SetTestModuleBehaviour(L"");
  velmtest::ClearTestModuleLog();
}

// Saving and restoring the counters of ten global definitions of 100
// instances each, against copying each counter's 40 bytes out and back.
void BenchGlobalObjects(int rounds) {
  constexpr int kDefinitions = 10, kInstances = 100, kCounters = kDefinitions * kInstances;
  velm::PlayerApp app{};
  std::vector<velm::ObjectDef> defs(kDefinitions);
  std::vector<uint16_t> map(kDefinitions);
  for (int d = 0; d < kDefinitions; ++d) {
    defs[d].Handle = static_cast<uint16_t>(d);
    defs[d].Type = velm::kTypeCounter;
    defs[d].Options = velm::kDefOptionGlobal;
    map[d] = static_cast<uint16_t>(d);
  }
  app.Defs = defs.data();
  app.DefCount = kDefinitions;
  app.DefHandleMap = map.data();
  app.DefHandleMapSize = kDefinitions;
  std::vector<velm::RunObjectInfo> infos(kDefinitions + 1);
  std::vector<velm::FrameObjectSlot> table(kCounters);
  const uint32_t size = velm::KindDataOffset(0) + sizeof(velm::CounterData);
  std::vector<uint8_t> records(static_cast<size_t>(kCounters) * ((size + 15) & ~15u));
  for (int d = 0; d < kDefinitions; ++d) {
    velm::RunObjectInfo& info = infos[d];
    info.Handle = static_cast<uint16_t>(d);
    info.ObjectType = velm::kTypeCounter;
    info.FirstInstance = static_cast<int16_t>(0x8000);
    std::swprintf(info.Name, 24, L"Counter %d", d);
    for (int i = 0; i < kInstances; ++i) {
      const int n = d * kInstances + i;
      auto* object = reinterpret_cast<velm::ObjectRecord*>(&records[n * ((size + 15) & ~15u)]);
      object->Size = size;
      object->ObjectType = velm::kTypeCounter;
      object->Number = static_cast<uint16_t>(n);
      object->NextInstance = info.FirstInstance;
      info.FirstInstance = static_cast<int16_t>(n);
      ++info.InstanceCount;
      velm::KindData<velm::CounterData>(object)->Minimum = n;
      table[n].object = object;
    }
  }
  infos[kDefinitions].Handle = 0xFFFF;
  velm::RunFrame* run = new velm::RunFrame{};
  run->ObjectInfos = infos.data();
  run->ObjectInfoCount = kDefinitions;
  run->ObjectTable = table.data();
  run->MaxObjects = kCounters;
  velm::PlayerApp* previous = velm::SetCurrentApp(&app);
  velm::RunFrame* previousRun = velm::CurrentRunFrame();
  velm::SetCurrentRunFrame(run);
  velm::SaveGlobalObjects();  // the store and its entries made once
  const double store = Best(rounds, [&] {
    const double t0 = velmbench::Now();
    for (int i = 0; i < 20; ++i) {
      velm::SaveGlobalObjects();
      velm::RestoreGlobalObjects();
    }
    return (velmbench::Now() - t0) / 20;
  });
  std::vector<uint8_t> copies(static_cast<size_t>(kCounters) * velm::kGlobalCounterStride);
  const double copy = Best(rounds, [&] {
    const double t0 = velmbench::Now();
    for (int i = 0; i < 20; ++i) {
      for (int n = 0; n < kCounters; ++n)
        std::memcpy(&copies[n * velm::kGlobalCounterStride],
                    &velm::KindData<velm::CounterData>(table[n].object)->ValueType, velm::kGlobalCounterStride);
      for (int n = 0; n < kCounters; ++n)
        std::memcpy(&velm::KindData<velm::CounterData>(table[n].object)->ValueType,
                    &copies[n * velm::kGlobalCounterStride], velm::kGlobalCounterStride);
    }
    return (velmbench::Now() - t0) / 20;
  });
  std::printf("saving and restoring %d global counters: %.3f ms = %.3fx copying their records out and back with"
              " memcpy (%.3f ms; goal within 5x)\n",
              kCounters, store * 1e3, store / copy, copy * 1e3);
  velm::FreeGlobalObjects(&app);
  velm::SetCurrentRunFrame(previousRun);
  velm::SetCurrentApp(previous);
  delete run;
}


// The pass of 1,000 balls, in an application of its own whose movements are
// pass-based (the big application's compressed bank items set the header bit
// that also makes movements follow the frame's timer rate); first the pass of
// an empty frame: the work of every pass whatever its objects (clocks, input,
// focus).
void BenchBallPass(int rounds) {
  aw::Application balls;
  balls.name = u"Balls";
  balls.position = aw::Bytes{0, 0, 0, 0, 0x80, 2, 0xE0, 1};  // a 640 x 480 frame window
  balls.frames.push_back(aw::Frame{});
  const int ballFrame = velmbench::AddBallFrame(balls, kBalls);
  const std::wstring path = TempPath(L"velm_bench_runtime_balls.dat");
  if (!WriteWholeFile(path, aw::WriteApplication(balls).bytes)) {
    std::printf("bench_runtime: cannot write %ls\n", path.c_str());
    return;
  }
  velm::PlayerApp* app = velm::CreatePlayerApp(path.c_str(), 0, nullptr, nullptr, 0x42000000, 4);
  velm::MisOverride = 1;
  velm::MisValue = 1;
  if (!app || velm::StartAppRun(app) != 1) {
    std::printf("bench_runtime: the ball application did not start\n");
    return;
  }
  velm::StepAppRun(app, 1);
  app->NextFrame = 0;
  if (velm::BeginFrame() != 0 || !velm::CurrentRunFrame()) {
    std::printf("bench_runtime: the empty frame did not start\n");
    return;
  }
  constexpr int kPasses = 100;
  constexpr int kPassesFromStart = 10;  // the balls go back to their starts, untimed, after as many
  DisplayWindow* display = reinterpret_cast<DisplayWindow*>(app->FrameDisplayWindow);
  std::vector<velm::ObjectRecord*> objects;
  std::vector<std::pair<int32_t, int32_t>> starts;
  velm::ObjectRoutine displayRoutine = nullptr;
  // Catch-up passes (no display work), the objects' display routines left
  // out and run between passes with the drawing cycle.
  auto timePasses = [&] {
    velm::UpdateFrame();  // the first display
    for (velm::ObjectRecord* o : objects) o->MoveDisplayRoutine = nullptr;
    const double best = Best(rounds, [&] {
      double t = 0;
      for (int p = 0; p < kPasses; ++p) {
        if (p % kPassesFromStart == 0)
          for (size_t i = 0; i < objects.size(); ++i) {
            objects[i]->X = starts[i].first, objects[i]->Y = starts[i].second;
            objects[i]->XFraction = objects[i]->YFraction = 0;
          }
        velm::RunFrame* run = velm::CurrentRunFrame();
        const double t0 = velmbench::Now();
        run->CatchUpPasses = 2;
        velm::UpdateFrame();
        t += velmbench::Now() - t0;
        BetweenPasses(display, objects, displayRoutine);
      }
      return t / kPasses;
    });
    for (velm::ObjectRecord* o : objects) o->MoveDisplayRoutine = displayRoutine;
    return best;
  };
  const velm::PlatformInput system = velm::Platform();
  double emptyPass[2];
  for (int standIns = 0; standIns < 2; ++standIns) {
    velmbench::AnswerInput(system, standIns);
    emptyPass[standIns] = timePasses();
  }
  velmbench::AnswerInput(system, false);
  app->Frame->EndCode = 3;
  velm::CurrentRunFrame()->EndRequestParam = 0x8000 | static_cast<uint32_t>(ballFrame);
  velm::FinishFrame();
  if (velm::BeginFrame() != 0 || !velm::CurrentRunFrame()) {
    std::printf("bench_runtime: the ball frame did not start\n");
    return;
  }
  velm::RunFrame* run = velm::CurrentRunFrame();
  for (uint32_t i = 0; i < run->MaxObjects; ++i)
    if (velm::ObjectRecord* o = run->ObjectTable[i].object) objects.push_back(o), starts.emplace_back(o->X, o->Y);
  displayRoutine = objects.empty() ? nullptr : objects[0]->MoveDisplayRoutine;
  double pass[2];
  for (int standIns = 0; standIns < 2; ++standIns) {
    velmbench::AnswerInput(system, standIns);
    pass[standIns] = timePasses();
  }
  velmbench::AnswerInput(system, false);
  size_t moved = 0;
  for (size_t i = 0; i < objects.size(); ++i)
    moved += objects[i]->X != starts[i].first || objects[i]->Y != starts[i].second;
  // The display routines alone: each sprite moved by a pixel.
  const double spriteMoves = Best(rounds, [&] {
    double t = 0;
    for (int p = 0; p < kPasses; ++p) {
      const int32_t dx = p % 2 ? -1 : 1;
      for (velm::ObjectRecord* o : objects) o->X += dx;
      const double t0 = velmbench::Now();
      for (velm::ObjectRecord* o : objects) o->MoveDisplayRoutine(o);
      t += velmbench::Now() - t0;
      BetweenPasses(display);
    }
    return t / kPasses;
  });
  // The reference: every ball's image blitted where it stands.
  const double redraw = Best(rounds, [&] {
    const double t0 = velmbench::Now();
    for (int p = 0; p < kPasses; ++p) {
      for (velm::ObjectRecord* o : objects) {
        velm::SpriteImage image;
        if (!velm::FindSpriteImage(display->context, o->Motion()->Image, &image)) continue;
        image.surface->Blit(display->mainImpl, o->X - o->HotX, o->Y - o->HotY, 0, 0, image.width, image.height, 1,
                            0, 0, 0);
      }
    }
    return (velmbench::Now() - t0) / kPasses;
  });
  std::printf("pass of %zu moving balls (%zu moved), display left out: %.3f ms = %.3fx one redraw of their sprites"
              " (%.3f ms; goal within 0.25x); with stand-ins answering the input questions %.3f ms = %.3fx; an empty"
              " frame's pass %.3f ms (%.3f ms with the stand-ins); their display routines (the library's moves of"
              " the sprites) %.3f ms = %.3fx\n",
              objects.size(), moved, pass[0] * 1e3, pass[0] / redraw, redraw * 1e3, pass[1] * 1e3, pass[1] / redraw,
              emptyPass[0] * 1e3, emptyPass[1] * 1e3, spriteMoves * 1e3, spriteMoves / redraw);
  if (app->Frame && app->Frame->Run) velm::FinishFrame();
  velm::EndAppRun(app);
  velm::DestroyPlayerApp(app);
  if (velm::Host.MainWindow) DestroyWindow(velm::Host.MainWindow);
  velm::Host.MainWindow = nullptr;
  DeleteFileW(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // A part alone ("open", "load" or "pass"), for profiling.
  const std::string only = argc > 2 ? argv[2] : "";
  auto runs = [&](const char* part) { return only.empty() || only == part; };
  if (!velmbench::StartPlayerCode("bench_runtime")) return 1;

  if (runs("effects")) BenchEffectPass(rounds);
  if (runs("globals")) BenchGlobalObjects(rounds);
  if (runs("pass")) BenchBallPass(rounds);
  if (only == "effects" || only == "globals" || only == "pass") return 0;
  const Made made = MakeApplication();
  const std::wstring path = TempPath(L"velm_bench_runtime.dat");
  if (!WriteWholeFile(path, made.bytes)) {
    std::printf("bench_runtime: cannot write %ls\n", path.c_str());
    return 1;
  }
  const uint32_t fileSize = static_cast<uint32_t>(made.bytes.size());
  std::printf("application: %.2f MB, %d images of 64 x 64 (compressed items), %d frames\n", fileSize / 1048576.0,
              kImages + 1, 3 + kBulkFrames);

  // Opening.
  HANDLE file = OpenForReading(path);
  if (runs("open")) {
    std::vector<uint8_t> buffer, out;
    size_t inflatedWhole = 0, inflatedTaken = 0;
    const double whole = Best(rounds, [&] {
      const double t0 = velmbench::Now();
      inflatedWhole = InflateChunks(file, fileSize, true, buffer, out);
      return velmbench::Now() - t0;
    });
    const double taken = Best(rounds, [&] {
      const double t0 = velmbench::Now();
      inflatedTaken = InflateChunks(file, fileSize, false, buffer, out);
      return velmbench::Now() - t0;
    });
    buffer = {}, out = {};
    const double reader = Best(rounds, [&] {
      velm::PlayerApp app{};
      velm::PlayerReaderHost host(&app);
      velm::FileHandleSource source(file);
      const double t0 = velmbench::Now();
      int rc = source.Seek(0);
      if (!rc) rc = velm::ReadAppDataHeader(source, &app, false, 0);
      if (!rc) rc = velm::ReadAppChunks(source, &app, host);
      const double t = velmbench::Now() - t0;
      if (rc) std::printf("bench_runtime: the reader refused the file (%d)\n", rc);
      velm::FreeStoredApp(&app);
      return t;
    });
    std::printf("opening, reader: %.3f ms = %.3fx reading the whole file and inflating its %zu compressed chunks"
                " (%.3f ms; goal within 1.2x), %.3fx reading and inflating only the %zu chunks it takes (%.3f ms)\n",
                reader * 1e3, reader / whole, inflatedWhole, whole * 1e3, reader / taken, inflatedTaken, taken * 1e3);
    const double creation = Best(rounds, [&] {
      const double t0 = velmbench::Now();
      velm::PlayerApp* app = velm::CreatePlayerApp(path.c_str(), 0, nullptr, nullptr, 0x42000000, 4);
      const double t = velmbench::Now() - t0;
      if (app) velm::DestroyPlayerApp(app);
      if (velm::Host.MainWindow) DestroyWindow(velm::Host.MainWindow), velm::Host.MainWindow = nullptr;
      return t;
    });
    std::printf("opening, the application object with its windows: %.3f ms\n", creation * 1e3);

  }

  // Frame loading.
  velm::PlayerApp* app = velm::CreatePlayerApp(path.c_str(), 0, nullptr, nullptr, 0x42000000, 4);
  if (!app) {
    std::printf("bench_runtime: the application was not created\n");
    return 1;
  }
  if (runs("load")) {
    const double load = Best(rounds, [&] {
      const double t0 = velmbench::Now();
      velm::FrameData* frame = velm::LoadFrame(made.loadFrame);
      const double t = velmbench::Now() - t0;
      if (!frame) std::printf("bench_runtime: the frame was not loaded\n");
      static bool told = false;
      if (frame && !told) {
        told = true;
        std::printf("loaded frame: %u placements, %u images in the bank\n", frame->PlacementCount,
                    GetBankCount(app->Media, 0));
      }
      velm::FreeFrameData(frame);
      app->Frame = nullptr;
      // An empty frame releases the images (not timed).
      velm::FreeFrameData(velm::LoadFrame(made.emptyFrame));
      app->Frame = nullptr;
      return t;
    });
    const double direct = Best(rounds, [&] {
      std::vector<uint32_t> handles;
      const double t0 = velmbench::Now();
      AddImagesDirectly(app, file, handles);
      const double t = velmbench::Now() - t0;
      for (uint32_t h : handles) ReleaseImage(app->Media, h);
      return t;
    });
    std::printf("frame of %d placements and %d images: %.3f ms = %.3fx reading, inflating and adding the images"
                " directly (%.3f ms; goal within 1.3x)\n",
                kPlacements, kFrameImages, load * 1e3, load / direct, direct * 1e3);

  }

  if (runs("defs")) {
    // The definitions loaded and freed one after the other, against their
    // stored data read and inflated into blocks of their size and freed.
    std::vector<velm::ObjectDef*> defs;
    for (int d = 0; d < kDefinitions; ++d)
      if (velm::ObjectDef* def = velm::FindObjectDef(app, static_cast<uint32_t>(made.firstDefinition + d)))
        defs.push_back(def);
    // They load as a frame load loads the definitions it places.
    size_t bytes = 0;
    velm::FrameData placing{};
    const double load = Best(rounds, [&] {
      bytes = 0;
      for (velm::ObjectDef* def : defs) def->State |= velm::kDefLoadPending;
      const double t0 = velmbench::Now();
      if (velm::LoadFrameDefinitions(app, &placing)) std::printf("bench_runtime: a definition was not loaded\n");
      for (velm::ObjectDef* def : defs) bytes += def->DataSize;
      for (velm::ObjectDef* def : defs) velm::UnloadObjectDef(app, def);
      return velmbench::Now() - t0;
    });
    // The reference inflates the stored bytes where they lie in memory.
    const double direct = Best(rounds, [&] {
      std::vector<uint8_t*> blocks;
      const double t0 = velmbench::Now();
      for (velm::ObjectDef* def : defs) {
        const uint8_t* stored = made.bytes.data() + def->DataPosition;
        uLongf unpacked = U32(stored);
        uint8_t* block = static_cast<uint8_t*>(velm::AllocZeroBlock(unpacked));
        uncompress(block, &unpacked, stored + 8, U32(stored + 4));
        blocks.push_back(block);
      }
      for (uint8_t* block : blocks) velm::FreeBlock(block);
      return velmbench::Now() - t0;
    });
    std::printf("%zu definitions (%zu bytes) loaded and freed: %.3f ms = %.3fx inflating their stored data"
                " directly from memory (%.3f ms; goal within 1.2x)\n",
                defs.size(), bytes, load * 1e3, load / direct, direct * 1e3);
  }

  // The run, started on `frame` the first time, then moved to it.
  bool running = false;
  auto runFrame = [&](int frame) {
    if (!running) {
      velm::MisOverride = 1;
      velm::MisValue = 1;
      app->NextFrame = frame;
      if (velm::StartAppRun(app) != 1) std::printf("bench_runtime: the run did not start\n");
      velm::StepAppRun(app, 1);
      running = true;
    } else {
      app->Frame->EndCode = 3;
      velm::CurrentRunFrame()->EndRequestParam = 0x8000 | static_cast<uint32_t>(frame);
      velm::FinishFrame();
    }
    app->NextFrame = frame;
    return velm::BeginFrame() == 0 && velm::CurrentRunFrame();
  };

  if (runs("objects")) {
    // Creations and destructions, kObjectsAtOnce at a time, against the
    // allocation and freeing of their records.
    if (!runFrame(made.objectFrame)) {
      std::printf("bench_runtime: the object frame did not start\n");
      return 1;
    }
    std::vector<int32_t> numbers(kObjectsAtOnce);
    uint32_t size = 0;
    const double make = Best(rounds, [&] {
      double t = 0;
      for (int done = 0; done < kCreations; done += kObjectsAtOnce) {
        const double t0 = velmbench::Now();
        for (int32_t& n : numbers) n = velm::CreateObjectInstance(0xFFFF, made.objectDefinition, 100, 100, 0, 0, 0, -1);
        for (int32_t n : numbers) velm::DestroyObjectInstance(n, 1);
        t += velmbench::Now() - t0;
      }
      return t;
    });
    const int32_t probe = velm::CreateObjectInstance(0xFFFF, made.objectDefinition, 100, 100, 0, 0, 0, -1);
    if (probe < 0) {
      std::printf("bench_runtime: the object was not created\n");
      return 1;
    }
    size = velm::CurrentRunFrame()->ObjectTable[probe].object->Size;
    velm::DestroyObjectInstance(probe, 1);
    std::vector<void*> records(kObjectsAtOnce);
    const double allocate = Best(rounds, [&] {
      double t = 0;
      for (int done = 0; done < kCreations; done += kObjectsAtOnce) {
        const double t0 = velmbench::Now();
        for (void*& r : records) r = velm::AllocZeroBlock(size);
        for (void* r : records) velm::FreeBlock(r);
        t += velmbench::Now() - t0;
      }
      return t;
    });
    std::printf("%d creations and destructions of %u-byte objects with a movement and an animation: %.3f ms ="
                " %.3fx allocating and freeing their records (%.3f ms; goal within 3x)\n",
                kCreations, size, make * 1e3, make / allocate, allocate * 1e3);
  }

  if (running) velm::EndAppRun(app);
  velm::DestroyPlayerApp(app);
  if (velm::Host.MainWindow) DestroyWindow(velm::Host.MainWindow);
  velm::Host.MainWindow = nullptr;
  CloseHandle(file);
  DeleteFileW(path.c_str());
  return 0;
}
