/*
 * Builds a running frame of synthetic objects in memory, so that tests can drive the player's own
 * object code pass by pass. The constructor makes the media context, display, application and
 * frame records; images and definitions are then added, and Start loads the definitions and brings
 * up the run frame. From there Create places objects, and Pass alternates the handlers with the
 * redisplay. Calls that leave the objects' code land in the lambdas of InstallHooks, which answer
 * from the obstacle lists and log into the harness. The run frame, the hook table and the current
 * application are process-wide state, which the destructor puts back.
 */
#include "support/object_pass.h"

#include <zlib.h>

#include <stdexcept>

#include "application/frame_loop/frame_pass.h"
#include "data/reader/byte_source.h"
#include "data/reader/object_def_data.h"
#include "ground/process/media_seams.h"
#include "ground/records/current_app.h"
#include "media/media_context.h"
#include "objects/instances/object_instances.h"
#include "objects/records/object_hooks.h"
#include "scene/frames/font_caches.h"
#include "scene/frames/frame_start.h"
#include "scene/frames/run_frame.h"
#include "scene/kinds/built_in_kinds.h"
#include "velm/bank.h"
#include "velm/surface.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"
#include "window/sprite_pool.h"

namespace velmtest {

namespace {

// The hook lambdas capture nothing and reach their harness through this pointer, so one harness
// can be live at a time. InstallHooks sets it, the destructor clears it.
ObjectPass* g_pass = nullptr;

// Low byte first, whatever the host's order: 0x0330 is stored as 30 03.
void AppendU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
  AppendU16(out, v & 0xFFFF);
  AppendU16(out, v >> 16);
}

// The object's box at (x, y) in playfield coordinates.
void BoxAt(const velm::ObjectRecord* object, int32_t x, int32_t y, int32_t* box) {
  // Subtracting the hot spot turns a position into a top left corner. A 32 by 16 object with hot
  // spot (8, 4) at (100, 50) gives 92, 46, 124, 62.
  box[0] = x - object->HotX;
  box[1] = y - object->HotY;
  box[2] = box[0] + object->Width;
  box[3] = box[1] + object->Height;
}

}  // namespace

velm::appwriter::ObjectData MovingDefinition(uint16_t image, std::vector<velm::appwriter::Movement> movements) {
  velm::appwriter::ObjectData data;
  data.flags = 0x0330;
  velm::appwriter::AnimationDirection still;
  still.frames = {image};
  velm::appwriter::Animation stopped;
  stopped.directions[0] = still;
  data.animations = {stopped};
  data.movements = std::move(movements);
  return data;
}

ObjectPass::ObjectPass() : ObjectPass(Options{}) {}

ObjectPass::ObjectPass(const Options& options) : options_(options) {
  velm::InstallObjectKinds();
  InitSurfaceLibrary();
  context_ = CreateMediaContext(GetModuleHandleW(nullptr), nullptr);
  if (!context_) throw std::runtime_error("no media context");
  SetDisplayMode(context_, kModeRGB32);
  GetSurfacePrototype(&prototype_, 32, options.surfaceType, SURF_DRIVER_NONE);
  display_.context = context_;
  display_.modeWord = context_->modeWord;
  display_.mainSurface = NewSurfaceHandle();
  display_.mainSurface->Create(options.width, options.height, prototype_);
  display_.mainImpl = display_.mainSurface->Impl();
  // 64 sprites more than the object table holds: 364 for the default 300.
  display_.sprites = velm::MakeSpritePool(static_cast<int>(options.maxObjects) + 64);
  display_.updates = &updates_;
  display_.playfieldWidth = options.width;
  display_.playfieldHeight = options.height;

  app_ = new velm::PlayerApp();
  frame_ = new velm::FrameData();
  app_->Media = context_;
  app_->FrameDisplayWindow = &display_;
  app_->Frame = frame_;
  app_->Header.frameRate = 50;
  app_->WideData = 1;  // AddDefinition writes wide texts
  // Sized once, before its address goes into the frame: a later resize could move the layers and
  // leave frame_->Layers dangling.
  layers_.resize(static_cast<size_t>(options.layers));
  for (velm::FrameLayer& layer : layers_) layer.Flags = velm::kLayerVisible;
  frame_->Layers = layers_.data();
  frame_->LayerCount = options.layers;
  frame_->VirtualRect[2] = options.width;
  frame_->VirtualRect[3] = options.height;
  frame_->RandomSeed = 0;
  frame_->TimerFactor = 50;
  // A frame with an event program holds the object table it asks for.
  dummyProgram_.resize(4);
  frame_->eventProgram = dummyProgram_.data();
  // The frame's field has 16 bits, so maxObjects must stay at or below 65535.
  frame_->maxObjects = static_cast<uint16_t>(options.maxObjects);
  // No window surface to bring up to date on a switch of application.
  velm::Media.CallWindowSurfaceOp75 = [](DisplayWindow*) {};
}

ObjectPass::~ObjectPass() {
  // run_ is still null when Start was not called or threw before the run frame existed. Objects
  // are destroyed while the hooks and g_pass are in place, since the hooks use that pointer
  // without a check.
  if (run_) {
    velm::DestroyAllObjects();
    velm::FreeRunFrame();
  }
  velm::ObjectCalls = velm::ObjectHooks{};
  // Cached fonts are keyed by the handles of this context's font bank.
  velm::FreeFontCaches();
  g_pass = nullptr;
  velm::SetCurrentApp(nullptr);
  velm::Host.CurrentFrame = nullptr;
  velm::Host.CurrentRunFrame = nullptr;
  // The event program and the layers are storage of this object's vectors. They are detached
  // before the records are freed, so that the vectors remain their one owner.
  frame_->eventProgram = nullptr;
  frame_->Layers = nullptr;
  velm::FreeStoredApp(app_);
  delete frame_;
  delete app_;
  velm::Media = velm::DefaultMediaSeams();
  velm::FreeSpritePool(&display_.sprites);
  if (display_.secondarySurface) DeleteSurfaceHandle(display_.secondarySurface);
  DeleteSurfaceHandle(display_.mainSurface);
  DestroyMediaContext(context_);
  FreeSurfaceLibrary();
}

uint32_t ObjectPass::AddImage(int width, int height, int hotX, int hotY, uint32_t colour) {
  // One 32-bit value per pixel; the cast comes first so that the product is computed as size_t.
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, colour);
  return ::AddImage(context_, width, height, hotX, hotY, 0, 0, 0, 0, pixels.data(), nullptr);
}

uint16_t ObjectPass::AddDefinition(const velm::appwriter::ObjectData& data, uint16_t type, uint32_t inkEffect,
                                   uint32_t inkParam) {
  // The wide form has to agree with the WideData flag set in the constructor. The call appends the
  // entry, so defs_.back() is this definition when its ink is filled in.
  const uint16_t handle = AddDefinitionBytes(data.Encode(velm::appwriter::TextForm::Wide), type);
  defs_.back().ink = inkEffect;
  defs_.back().inkParam = inkParam;
  return handle;
}

uint16_t ObjectPass::AddDefinitionBytes(const std::vector<uint8_t>& stored, uint16_t type) {
  // The handle is the index in defs_: the first definition gets 0, the next 1. Start relies on
  // this order when it pairs defs_[i] with app_->Defs[i].
  const uint16_t handle = static_cast<uint16_t>(defs_.size());
  defs_.push_back(PendingDef{handle, type, 0, 0, stored});
  return handle;
}

void ObjectPass::SetTimerBased(bool on) {
  if (on)
    app_->Header.flags1 |= velm::kFlags1TimerMovements;
  else
    app_->Header.flags1 &= ~velm::kFlags1TimerMovements;
}

void ObjectPass::Start() {
  // The definitions, as the loader reads them from the application data.
  std::vector<uint8_t> headers;
  // Each header takes 16 bytes: two 16-bit fields, then three of 32 bits. Handle 1 of type 2
  // begins 01 00 02 00.
  for (const PendingDef& def : defs_) {
    AppendU16(headers, def.handle);
    AppendU16(headers, def.type);
    AppendU32(headers, 0);
    AppendU32(headers, def.ink);
    AppendU32(headers, def.inkParam);
  }
  if (!defs_.empty() && velm::LoadObjectDefHeaders(app_, headers.data(), static_cast<uint32_t>(headers.size())))
    throw std::runtime_error("definition headers refused");
  for (uint32_t i = 0; i < defs_.size(); ++i) {
    const std::vector<uint8_t>& data = defs_[i].stored;
    // packedSize goes into compress2 as the capacity and comes out as the length really written,
    // which is why the insert below stops at it and not at packed.size().
    uLongf packedSize = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, data.data(), static_cast<uLong>(data.size()), 9);
    // Four zero bytes lead, so the record starts at offset 4, the DataPosition given below. The
    // unpacked size lies at 4, the packed size at 8 and the zlib stream at 12.
    std::vector<uint8_t> file(4);
    AppendU32(file, static_cast<uint32_t>(data.size()));
    AppendU32(file, static_cast<uint32_t>(packedSize));
    file.insert(file.end(), packed.begin(), packed.begin() + static_cast<ptrdiff_t>(packedSize));
    velm::MemorySource source(file.data(), static_cast<uint32_t>(file.size()));
    velm::ObjectDef& def = app_->Defs[i];
    def.DataPosition = 4;
    if (velm::LoadObjectDefData(app_, &def, source, false)) throw std::runtime_error("definition data refused");
  }
  frame_->objectInfoCount = static_cast<uint16_t>(defs_.size() + 1);
  // AllocRunFrame takes no arguments, so the application and frame must be current before it is
  // called.
  velm::SetCurrentApp(app_);
  velm::SetCurrentFrame(frame_);
  if (velm::AllocRunFrame()) throw std::runtime_error("no run frame");
  run_ = velm::CurrentRunFrame();
  // Every definition is used by the frame, though none is placed.
  for (uint32_t i = 0; i < app_->DefCount; ++i) app_->Defs[i].State |= velm::kDefUsedInFrame;
  velm::ResetEventProgram();
  velm::InitFrameRun();
  // The objects of these tests are made as actions make them, once the
  // frame's event program is prepared: a program without events concerns
  // none of the definitions.
  for (uint32_t i = 0; i < run_->ObjectInfoCount && run_->ObjectInfos[i].Handle != 0xFFFF; ++i)
    run_->ObjectInfos[i].InterestFlags = run_->ObjectInfos[i].ListFlags = 0;
  run_->RunFrameFlags &= ~velm::kRunFramePlacingObjects;
  // Set after the frame's start, so that each test begins from the same seed; SetSeed can change
  // it from here on.
  run_->RandomSeed = 0;
  // Installed last, so events and border checks of the start-up are not counted as the test's own.
  InstallHooks();
}

velm::RunObjectInfo* ObjectPass::Info(uint16_t def) const { return velm::FindObjectInfo(run_, def); }

velm::ObjectDef* ObjectPass::Definition(uint16_t def) const { return velm::FindObjectDef(app_, def); }

velm::ObjectRecord* ObjectPass::Create(uint16_t def, int32_t x, int32_t y, int32_t direction, uint16_t flags,
                                       int32_t layer) {
  // The result is an index into the object table, negative on failure.
  const int32_t number = velm::CreateObjectInstance(0xFFFF, def, x, y, direction, flags, layer, -1);
  return number < 0 ? nullptr : run_->ObjectTable[number].object;
}

velm::ObjectRecord* ObjectPass::Object(uint32_t number) const {
  return number < run_->MaxObjects ? run_->ObjectTable[number].object : nullptr;
}

void ObjectPass::Pass(int count) {
  for (int i = 0; i < count; ++i) {
    Handlers();
    Redisplay();
  }
}

void ObjectPass::Handlers() {
  // Written again before every pass, so a value the previous pass changed does not carry over.
  // Player 1's input is byte 0.
  std::memcpy(run_->PlayersInput, input_, 4);
  run_->FrameDurationMs = durationMs_;
  run_->TimeFactor = timeFactor_;
  // Counted up before the handlers run, so they already see the new pass's number.
  ++run_->LoopCount;
  velm::RunObjectHandlers(run_);
}

void ObjectPass::Redisplay() {
  velm::RedisplayMovedObjects(run_);
  // Destructions follow the redisplay, so objects the handlers marked are still there while it
  // runs.
  velm::ProcessDestroySet();
}

void ObjectPass::Draw() { velm::RedrawFrameObjects(run_); }

void ObjectPass::AddBackdropObstacle(int32_t left, int32_t top, int32_t right, int32_t bottom, bool platformOnly) {
  obstacles_.push_back(Box{left, top, right, bottom, platformOnly});
}

void ObjectPass::AddLadder(int32_t layer, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  ladders_.emplace_back(layer, Box{left, top, right, bottom, false});
}

void ObjectPass::SetObstacleList(uint16_t def, const std::vector<int16_t>& handles) {
  // A second call for the same definition replaces its list. The closing -1 ends it for readers
  // that get only a pointer: handles 3 and 5 are kept as 3, 5, -1.
  std::vector<int16_t>& list = obstacleLists_[def];
  list = handles;
  list.push_back(-1);
  if (velm::RunObjectInfo* info = Info(def)) info->PartnerListIndex = 0;
}

bool ObjectPass::BoxHitsBackdrop(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t plane) const {
  // Edges that merely touch do not hit: a box ending at x 100 is clear of an obstacle starting at
  // 100. Plane 0 passes over platform-only obstacles, any other plane counts them.
  for (const Box& o : obstacles_)
    if ((plane || !o.platformOnly) && left < o.right && right > o.left && top < o.bottom && bottom > o.top)
      return true;
  return false;
}

void ObjectPass::InstallHooks() {
  g_pass = this;
  velm::ObjectHooks& hooks = velm::ObjectCalls;
  // Clears the whole table first, so hooks not assigned below keep their default value.
  hooks = velm::ObjectHooks{};
  hooks.CheckPlayfieldBorders = [](velm::ObjectRecord* object) {
    // Counted before the test's callback, which therefore finds its own check included.
    ++g_pass->borderChecks;
    if (g_pass->onBorderCheck) g_pass->onBorderCheck(object);
  };
  hooks.RaiseObjectEvent = [](velm::ObjectRecord* object, uint32_t code) {
    // The event value is copied now because the run frame's field may hold another by the time the
    // test looks.
    g_pass->events.push_back(RaisedEvent{object, code, g_pass->run_->EventValue});
  };
  hooks.TestBackdropCollision = [](velm::ObjectRecord* object, uint32_t, int32_t x, int32_t y, float, float, float,
                                   int32_t foot, int32_t plane) -> uint32_t {
    int32_t box[4];
    BoxAt(object, x, y, box);
    // A positive foot keeps just the lowest rows of the box: with top 46, bottom 62 and foot 4,
    // the top becomes 58.
    if (foot > 0) box[1] = box[3] - foot;
    return g_pass->BoxHitsBackdrop(box[0], box[1], box[2], box[3], plane)
               ? 0xFFF30000u | static_cast<uint16_t>(object->ObjectType)
               : 0u;
  };
  hooks.TestSpriteCollision = [](velm::ObjectRecord* object, uint32_t, int32_t x, int32_t y, float, float, float,
                                 CollidingSprite* pairs, uint32_t capacity) -> uint32_t {
    int32_t box[4];
    BoxAt(object, x, y, box);
    velm::RunFrame* run = g_pass->run_;
    uint32_t n = 0;
    // n + 1 keeps one slot free for the null entry that ends the list: a capacity of 4 yields at
    // most 3 pairs. The capacity must be at least 1, as that entry is written even when nothing
    // collides.
    for (uint32_t i = 0; i < run->MaxObjects && n + 1 < capacity; ++i) {
      velm::ObjectRecord* other = run->ObjectTable[i].object;
      if (!other || other == object || !other->CreationNumber) continue;
      int32_t o[4];
      BoxAt(other, other->X, other->Y, o);
      // Touching edges count here, unlike in BoxHitsBackdrop. The sprite pointer 1 merely sets a
      // pair apart from the null end entry and must not be dereferenced; the object travels in the
      // second field.
      if (o[0] <= box[2] && o[2] >= box[0] && o[1] <= box[3] && o[3] >= box[1])
        pairs[n++] = CollidingSprite{reinterpret_cast<SpriteRec*>(1), reinterpret_cast<uintptr_t>(other)};
    }
    pairs[n] = CollidingSprite{nullptr, 0};
    return n;
  };
  hooks.ObstacleList = [](const velm::ObjectRecord* object) -> const int16_t* {
    // Null tells the caller that the definition has no list, which differs from a list holding
    // just its end mark.
    auto it = g_pass->obstacleLists_.find(object->DefHandle);
    return it == g_pass->obstacleLists_.end() ? nullptr : it->second.data();
  };
  hooks.LadderZoneAt = [](int32_t layer, int32_t x, int32_t y) -> int {
    // The point is compared as it comes, without adding the scroll, because ladder zones are kept
    // in window coordinates.
    for (const auto& [l, o] : g_pass->ladders_)
      if (l == layer && x >= o.left && x < o.right && y >= o.top && y < o.bottom) return 1;
    return 0;
  };
  hooks.TestBackgroundPoint = [](int32_t x, int32_t y, int32_t, int32_t plane) -> int {
    const velm::RunFrame* run = g_pass->run_;
    // Obstacles are in playfield coordinates, so the scroll is added: x 10 with ScrollX 50 tests
    // column 60. The point is then tested as a box of one pixel.
    const int32_t px = x + run->ScrollX, py = y + run->ScrollY;
    return g_pass->BoxHitsBackdrop(px, py, px + 1, py + 1, plane);
  };
  hooks.TestBackgroundRect = [](int32_t x, int32_t y, int32_t width, int32_t height, int32_t, int32_t plane) -> int {
    const velm::RunFrame* run = g_pass->run_;
    const int32_t px = x + run->ScrollX, py = y + run->ScrollY;
    return g_pass->BoxHitsBackdrop(px, py, px + width, py + height, plane);
  };
}

}  // namespace velmtest
