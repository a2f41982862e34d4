// The objects of a damaged animated object's definition run by the player's
// own object code: the definition's data loaded by the definition loader
// (inflated, its header rearranged, ANSI texts widened), its plug-in
// movements left without their plug-in as the loader leaves a missing one;
// an object made from it by CreateObjectInstance (the parts its flags give
// placed, its movement started, its animation chosen, its sprite part filled
// and its sprite made, its values and strings read), then passes of the
// frame loop's object step: each object's handler from its table entry (the
// movement, animation and visibility step, with the active and destroy
// zones), the display routine of each object that moved, the objects marked
// for destruction destroyed, and the erase that frees the sprites deleted;
// at the end the frame's end destroys every object. So a read of a part the
// record does not hold, or of data past the definition's end, is found here.
//
// Not here: the areas above the objects (border and collision checks,
// raised events, fades: their hooks stay empty, as the object code allows)
// and drawing: velmkit's sprite exports are native stand-ins
// (native_velmkit.cpp) that keep what the object code sets; the run frame is
// made here with the fields the object step reads, as the frame start would
// for a 640 x 480 frame at scroll 0.
//
// An input is four bytes, then the stored definition data. Byte 0: bit 0 the
// texts are ANSI, bit 1 a Direct3D display, bits 4-6 the passes less one;
// byte 1 the definition's display flags (0x1 no saved background, 0x2 redraw
// with a colour, 0x4 box collisions); byte 2 its list flags' low byte (0x10
// and up: the collision and border tests); byte 3 the object's x, in steps of
// 16 pixels (signed), from the frame's left edge. Seeds are definitions that
// the application-file writer makes: each built-in movement and a plug-in's,
// animations with appearing and disappearing ones, values, flags and strings,
// and every combination of the flags of the parts and of the background
// object and saved background.
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/reader/byte_source.h"
#include "data/reader/object_def_data.h"
#include "definitions.h"
#include "ground/records/app_state.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "ground/process/input_seams.h"
#include "ground/process/media_seams.h"
#include "shell/frame_services/frame_input.h"
#include "movements.h"
#include "native_velmkit.h"
#include "objects/instances/object_instances.h"
#include "objects/movements/movement_data.h"
#include "objects/records/object_kinds.h"
#include "support.h"
#include "velm/collision.h"
#include "velm/object_record.h"

namespace aw = velm::appwriter;

// The seams of the process: no display window to bring up to date, a clock
// that stands still.
velm::MediaSeams velm::Media = {};
namespace {
uint32_t StillClock() { return 0; }
}  // namespace
// The players' controls are not read in these passes.
void velm::ReadPlayerControlsFromNowOn(RunFrame*) {}
velm::PlatformInput& velm::Platform() {
  static PlatformInput input = [] {
    PlatformInput still{};
    still.clockMs = StillClock;
    return still;
  }();
  return input;
}

namespace {

constexpr uint16_t kHandle = 3;
constexpr uint32_t kMaxObjects = 16;
constexpr int32_t kWidth = 640, kHeight = 480;

// The definition as the frame loads it: its header entry, then its data.
bool LoadDefinition(velm::PlayerApp* app, const uint8_t* stored, uint32_t storedSize, bool wide, bool direct3D) {
  uint8_t header[16] = {};
  velm::WriteU16(header, kHandle);
  velm::WriteU16(header + 2, velm::kTypeAnimated);
  if (velm::LoadObjectDefHeaders(app, header, sizeof header) != 0) return false;
  uLongf packed = compressBound(storedSize);
  std::vector<uint8_t> file(12 + packed);
  if (compress2(file.data() + 12, &packed, stored, storedSize, 1) != Z_OK) return false;
  file.resize(12 + packed);
  velm::WriteU32(file.data() + 4, storedSize);
  velm::WriteU32(file.data() + 8, static_cast<uint32_t>(packed));
  velm::MemorySource source(file.data(), static_cast<uint32_t>(file.size()));
  app->WideData = wide ? 1 : 0;
  velm::ObjectDef* def = &app->Defs[0];
  def->DataPosition = 4;
  if (velm::LoadObjectDefData(app, def, source, direct3D) != 0) return false;
  // No movement plug-in is loaded: a plug-in movement's slot stays empty.
  for (uint32_t i = 0; i < velm::DefMovementCount(def); ++i) {
    velm::MovementEntry entry;
    if (velm::DefMovementEntry(def, i, &entry) && entry.Size >= velm::kMovementPluginParams &&
        velm::ReadU16(entry.Data + velm::kMovementType) == velm::kMovementTypePlugin)
      velm::SetMovementPluginSlot(entry.Data, entry.Size, nullptr);
  }
  return true;
}

// The run frame of a frame whose one definition is `kHandle`, with the
// fields the object step reads.
velm::RunFrame* MakeRunFrame(velm::PlayerApp* app, velm::FrameData* frame, uint16_t displayFlags,
                             uint16_t listFlags) {
  auto* run = static_cast<velm::RunFrame*>(velm::AllocZeroBlock(sizeof(velm::RunFrame)));
  if (!run) return nullptr;
  run->App = app;
  run->Frame = frame;
  frame->Run = run;
  run->MaxObjects = kMaxObjects;
  run->ObjectInfoCount = 2;
  run->ObjectTable = velm::AllocZeroArray<velm::FrameObjectSlot>(kMaxObjects + 10);
  run->ObjectInfos = velm::AllocZeroArray<velm::RunObjectInfo>(run->ObjectInfoCount + 1);
  run->DestroySet = velm::AllocZeroArray<uint32_t>(kMaxObjects / 32 + 2);
  run->CollisionBuffer = velm::AllocZeroArray<CollidingSprite>(kMaxObjects + 1);
  run->CollisionBufferPairs = kMaxObjects + 1;
  run->RestingObjects = velm::AllocZeroArray<uint32_t>(kMaxObjects / 32 + 2);
  velm::RunObjectInfo& info = run->ObjectInfos[0];
  info.Handle = kHandle;
  info.ObjectType = velm::kTypeAnimated;
  info.FirstInstance = static_cast<int16_t>(0x8000);
  info.FirstPlacement = 0xFFFF;
  info.PartnerListIndex = 0xFFFF;
  info.DisplayFlags = displayFlags;
  info.ListFlags = info.InterestFlags = listFlags;
  run->ObjectInfos[1].Handle = 0xFFFF;
  run->VirtualWidth = kWidth;
  run->VirtualHeight = kHeight;
  run->WindowWidth = kWidth;
  run->WindowHeight = kHeight;
  run->BackgroundChainHead = run->BackgroundChainTail = 0x8000;
  const int32_t activity[4] = {-480, -300, kWidth + 480, kHeight + 300};
  std::memcpy(run->ActivityRect, activity, sizeof activity);
  std::memcpy(run->HandleRect, activity, sizeof activity);  // at the frame's edges: as far as the activity
  run->FrameDurationMs = 20;
  run->TimeFactor = 1.0;
  run->RandomSeed = 1;
  return run;
}

void FreeRunFrame(velm::RunFrame* run) {
  velm::FreeBlock(run->ObjectTable);
  velm::FreeBlock(run->ObjectInfos);
  velm::FreeBlock(run->DestroySet);
  velm::FreeBlock(run->CollisionBuffer);
  velm::FreeBlock(run->RestingObjects);
  velm::FreeBlock(run->PendingShots.Entries);
  velm::FreeBlock(run->PendingShots.Shooters);
  velm::FreeBlock(run);
}

// One pass of the objects: each handler, the redisplay of the objects that
// moved, the destructions asked for, the erase.
void Pass(velm::RunFrame* run) {
  ++run->LoopCount;
  for (uint32_t i = 0; i < run->MaxObjects; ++i) {
    velm::FrameObjectSlot* entry = &run->ObjectTable[i];
    if (!entry->object || !entry->handler) continue;
    run->PassEntry = entry;
    entry->handler(entry->object);
  }
  run->PassEntry = nullptr;
  ++run->MoveCounter;
  for (uint32_t i = 0; i < run->MaxObjects; ++i) {
    velm::ObjectRecord* object = run->ObjectTable[i].object;
    velm::MotionArea* motion = object ? object->Motion() : nullptr;
    if (!motion || !motion->Moved) continue;
    if (object->MoveDisplayRoutine) object->MoveDisplayRoutine(object);
    motion->Moved = 0;
  }
  if (run->PendingDestroyCount) {
    run->PendingDestroyCount = 0;
    for (uint32_t i = 0; i < run->MaxObjects; ++i) {
      if (!(run->DestroySet[i / 32] & (1u << (i % 32)))) continue;
      run->DestroySet[i / 32] &= ~(1u << (i % 32));
      velm::DestroyObjectInstance(static_cast<int32_t>(i), 0);
    }
  }
  EraseSprites(run->Display);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > (1u << 16)) return 0;
  const uint8_t options = data[0];
  const bool wide = !(options & 1), direct3D = options & 2;
  const int passes = 1 + ((options >> 4) & 7);
  const int32_t x = static_cast<int8_t>(data[3]) * 16;

  auto* app = new velm::PlayerApp();
  auto* frame = new velm::FrameData();
  velm::FrameLayer layer{};
  layer.Flags = velm::kLayerVisible;
  frame->Layers = &layer;
  frame->LayerCount = 1;
  if (LoadDefinition(app, data + 4, static_cast<uint32_t>(size - 4), wide, direct3D)) {
    velm::Host.CurrentApp = app;
    velm::Host.CurrentFrame = frame;
    if (velm::RunFrame* run = MakeRunFrame(app, frame, data[1], data[2])) {
      velm::Host.CurrentRunFrame = run;
      // Two objects: what one does to the frame the other meets.
      velm::CreateObjectInstance(0xFFFF, kHandle, x, 100, 0, 0, 0, -1);
      velm::CreateObjectInstance(0xFFFF, kHandle, kWidth - x, 200, 32, 0, 0, -1);
      for (int i = 0; i < passes; ++i) Pass(run);
      // The frame's end.
      for (uint32_t i = 0; i < run->MaxObjects; ++i) velm::DestroyObjectInstance(static_cast<int32_t>(i), 1);
      velmfuzz::FreeAllSprites();
      if (run->ObjectCount) std::abort();
      FreeRunFrame(run);
    }
  }
  velm::Host.CurrentApp = nullptr;
  velm::Host.CurrentFrame = nullptr;
  velm::Host.CurrentRunFrame = nullptr;
  frame->Layers = nullptr;
  velm::FreeObjectDefs(app);
  delete frame;
  delete app;
  return 0;
}

namespace velmfuzz {

namespace {

aw::Animation OneImage(uint16_t image) {
  aw::AnimationDirection direction;
  direction.frames = {image, static_cast<uint16_t>(image + 1)};
  direction.minSpeed = direction.maxSpeed = 50;
  aw::Animation animation;
  animation.directions[0] = direction;
  animation.directions[16] = direction;
  return animation;
}

Bytes Seed(uint8_t options, uint8_t display, uint8_t list, int8_t x, const aw::ObjectData& object) {
  Bytes seed = {options, display, list, static_cast<uint8_t>(x)};
  const Bytes stored = object.Encode((options & 1) ? aw::TextForm::Ansi : aw::TextForm::Wide);
  seed.insert(seed.end(), stored.begin(), stored.end());
  return seed;
}

}  // namespace

std::vector<Bytes> Seeds() {
  // A loop of two named nodes: right, then up.
  aw::PathMovement path;
  path.loop = 1;
  path.nodes.resize(2);
  path.nodes[0].dx = 24;
  path.nodes[0].name = u"Start";
  path.nodes[1].dy = -16;
  path.nodes[1].name = u"Turn";
  const std::vector<aw::Movement> movements = {
      aw::Movement{},
      aw::Movement::Mouse(-20, 20, -10, 10),
      aw::Movement::RaceCar(50, 20, 10, 40),
      aw::Movement::EightDirections(40, 10, 30, 0x01010101),
      aw::Movement::BouncingBall(60, 0xFFFF, 20, 1, 60, 5),
      aw::Movement::Path(path),
      aw::Movement::Platform(40, 30, 20, 2, 50, 60),
      aw::Movement::Plugin(u"Mover", 0x44383242, {1, 2, 3}),
  };
  std::vector<Bytes> seeds;
  for (size_t m = 0; m < movements.size(); ++m) {
    aw::ObjectData object;
    object.movements = {movements[m]};
    // Stopped and walking; with an appearing one (3); or only a
    // disappearing one (4), played at creation.
    object.animations = {OneImage(5), OneImage(7)};
    if (m % 3 == 1) object.animations = {OneImage(5), OneImage(7), std::nullopt, OneImage(9)};
    if (m % 3 == 2) object.animations = {std::nullopt, std::nullopt, std::nullopt, std::nullopt, OneImage(11)};
    object.values = {1, -2, 300};
    object.valueFlags = 0x80000001u;
    object.strings = {u"one", u"", u"three"};
    const uint8_t options = static_cast<uint8_t>((m & 1) | (m << 4));
    seeds.push_back(Seed(options, static_cast<uint8_t>(m & 7), 0, static_cast<int8_t>(m * 9 - 30), object));
  }
  // Every combination of the background object, saved background,
  // movements, animations, values and sprite flags.
  const uint32_t bits[] = {0x2, 0x4, 0x10, 0x20, 0x100, 0x200};
  for (uint32_t combination = 0; combination < 64; ++combination) {
    aw::ObjectData object;
    object.flags = 0;
    for (int i = 0; i < 6; ++i)
      if (combination & (1u << i)) object.flags |= bits[i];
    object.movements = {aw::Movement::BouncingBall(40, 1)};
    object.animations = {OneImage(3)};
    object.values = {4};
    seeds.push_back(Seed(0x70, 0, 0, 2, object));
  }
  return seeds;
}

}  // namespace velmfuzz
