// Object instances in a running frame of a writer's application: the
// instance chain of a definition (newest first), creation numbers, a full
// object table, explicit slots, the objects of a plug-in (tobj.vlx) with
// their routines, record sizes and a refused creation, destruction, and the
// frame handlers chosen by an object's flags.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app.h"
#include "data/reader/object_def_data.h"
#include "definitions.h"
#include "ground/records/current_app.h"
#include "ground/records/runtime_hooks.h"
#include "objects/instances/object_instances.h"
#include "objects/movements/shot_movement.h"
#include "objects/records/object_kinds.h"
#include "plugins/tobj/tobj.h"
#include "scene/frames/frame_start.h"
#include "shell/runtime_fixture.h"
#include "support/runtime_plugins.h"

namespace {

namespace aw = velm::appwriter;

constexpr int32_t kAtPlacement = static_cast<int32_t>(0x80000000);

// A running frame whose definitions are placed under a parent, so that the
// frame uses them but creates none: a plain object (no parts), an object
// that saves its own background as a background object, and two of the test
// plug-in (without parts, and with a sprite part).
class Instances : public velmtest::RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    aw::Application written;
    aw::ObjectData plain;
    plain.flags = 0;
    plain_ = written.AddDefinition(aw::kAnimatedObject, u"Plain", plain.Encode(written.text));
    aw::ObjectData background = plain;
    background.flags = 0x0002;
    background_ = written.AddDefinition(aw::kAnimatedObject, u"Background", background.Encode(written.text));
    aw::ObjectData plugin = plain;
    plugin.editData = aw::Bytes(16, 0);
    aw::SetU32(plugin.editData, 0, 16);
    plugin_ = written.AddDefinition(32, u"Plug-in", plugin.Encode(written.text));
    plugin.flags = 0x0200;
    pluginSprite_ = written.AddDefinition(32, u"Plug-in sprite", plugin.Encode(written.text));
    // Blended: its sprite part's ink words, which lie where a movement
    // part's border words would, are not zero.
    written.definitions[pluginSprite_].inkEffect = 1;
    written.definitions[pluginSprite_].inkParam = 64;
    aw::Frame frame;
    for (uint16_t d : {plain_, background_, plugin_, pluginSprite_}) {
      const uint16_t p = frame.Place(d, 10 * d + 30, 20 * d + 40);
      frame.placements[p].parentType = 2;
    }
    written.frames.push_back(frame);
    ASSERT_NE(nullptr, Create(aw::WriteApplication(written).bytes));
    ASSERT_NE(nullptr, velmtest::BindObjectPlugin(app_, 0, L"tobj"));
    Configure(TobjConfig{});
    run_ = StartFirstFrame(app_);
    ASSERT_NE(nullptr, run_);
    ASSERT_EQ(0u, run_->ObjectCount);
  }
  void TearDown() override {
    if (app_) velm::EndAppRun(app_);
    RuntimeFixture::TearDown();
  }

  int32_t Make(uint16_t def, int32_t slot = -1, uint16_t placement = 0xFFFF) {
    return velm::CreateObjectInstance(placement, def, 5, 6, 0, 0, 0, slot);
  }
  velm::ObjectRecord* Object(int32_t number) { return run_->ObjectTable[number].object; }
  velm::RunObjectInfo* Info(uint16_t def) { return velm::FindObjectInfo(run_, def); }
  void Configure(const TobjConfig& config) {
    velmtest::PluginEntry<TobjConfigureFn>(app_->Extensions[0]->Module, "TobjConfigure")(&config);
  }
  std::string PluginLog() {
    char text[4096] = {};
    velmtest::PluginEntry<TobjLogFn>(app_->Extensions[0]->Module, "TobjLog")(text, sizeof text);
    return text;
  }

  uint16_t plain_ = 0, background_ = 0, plugin_ = 0, pluginSprite_ = 0;
  velm::RunFrame* run_ = nullptr;
};

// A, B, C created give the chain C, B, A; destroying C makes B first; the
// last instance leaves the definition without one.
TEST_F(Instances, ChainNewestFirst) {
  velm::RunObjectInfo* info = Info(plain_);
  ASSERT_NE(nullptr, info);
  const int16_t index = static_cast<int16_t>(0x8000 | (info - run_->ObjectInfos));
  const int32_t a = Make(plain_), b = Make(plain_), c = Make(plain_);
  ASSERT_EQ(0, a);
  ASSERT_EQ(1, b);
  ASSERT_EQ(2, c);
  EXPECT_EQ(3, info->InstanceCount);
  EXPECT_EQ(c, info->FirstInstance);
  EXPECT_EQ(index, Object(c)->PreviousInstance);
  EXPECT_EQ(b, Object(c)->NextInstance);
  EXPECT_EQ(c, Object(b)->PreviousInstance);
  EXPECT_EQ(a, Object(b)->NextInstance);
  EXPECT_EQ(b, Object(a)->PreviousInstance);
  EXPECT_EQ(static_cast<int16_t>(0x8000), Object(a)->NextInstance);
  velm::DestroyObjectInstance(c, 1);
  EXPECT_EQ(nullptr, Object(c));
  EXPECT_EQ(b, info->FirstInstance);
  EXPECT_EQ(index, Object(b)->PreviousInstance);
  EXPECT_EQ(2, info->InstanceCount);
  velm::DestroyObjectInstance(a, 0);  // an object without sprite goes at once
  EXPECT_EQ(nullptr, Object(a));
  EXPECT_EQ(static_cast<int16_t>(0x8000), Object(b)->NextInstance);
  velm::DestroyObjectInstance(b, 1);
  EXPECT_EQ(static_cast<int16_t>(0x8000), info->FirstInstance);
  EXPECT_EQ(0, info->InstanceCount);
  EXPECT_EQ(0u, run_->ObjectCount);
}

// Creation numbers count from 1 and skip 0; the object takes its position,
// definition and placement; the first placement of the definition is kept.
TEST_F(Instances, CreationNumbersAndPlacements) {
  run_->CreationCounter = 65534;
  const int32_t first = Make(plain_), second = Make(plain_);
  EXPECT_EQ(65535, Object(first)->CreationNumber);
  EXPECT_EQ(1, Object(second)->CreationNumber);
  const int32_t placed =
      velm::CreateObjectInstance(0, plain_, kAtPlacement, kAtPlacement, 0, 0, -1, -1);
  ASSERT_GE(placed, 0);
  EXPECT_EQ(30, Object(placed)->X) << "the placement's x";
  EXPECT_EQ(40, Object(placed)->Y) << "the placement's y";
  EXPECT_EQ(0, Object(placed)->PlacementIndex);
  EXPECT_EQ(Object(placed), velm::FindObjectByPlacement(0));
  EXPECT_EQ(nullptr, velm::FindObjectByPlacement(3));
  EXPECT_EQ(0, Info(plain_)->FirstPlacement);
  EXPECT_EQ(0xFFFF, Object(first)->PlacementIndex) << "made before any placement";
  const int32_t later = Make(plain_);
  EXPECT_EQ(0, Object(later)->PlacementIndex) << "no placement: the definition's first";
  EXPECT_EQ(5, Object(first)->X);
  EXPECT_EQ(6, Object(first)->Y);
  EXPECT_EQ(plain_, Object(first)->DefHandle);
  EXPECT_EQ(run_, Object(first)->Frame);
  EXPECT_EQ(Object(first), Object(first)->Self);
  // Unknown definitions create nothing.
  EXPECT_EQ(-1, Make(99));
}

// A full table refuses without changing anything; an explicit slot is taken
// when free and refused when not.
TEST_F(Instances, FullTableAndSlots) {
  EXPECT_EQ(10, Make(plain_, 10));
  EXPECT_EQ(-1, Make(plain_, 10));
  EXPECT_EQ(-1, Make(plain_, static_cast<int32_t>(run_->MaxObjects)));
  while (run_->ObjectCount < run_->MaxObjects) ASSERT_GE(Make(plain_), 0);
  const uint16_t counter = run_->CreationCounter;
  const int32_t instances = Info(plain_)->InstanceCount;
  EXPECT_EQ(-1, Make(plain_));
  EXPECT_EQ(run_->MaxObjects, run_->ObjectCount);
  EXPECT_EQ(counter, run_->CreationCounter);
  EXPECT_EQ(instances, Info(plain_)->InstanceCount);
  velm::ClearObjectTableEntries();
  for (uint32_t i = 0; i < run_->MaxObjects; ++i) ASSERT_EQ(nullptr, run_->ObjectTable[i].object);
  run_->ObjectCount = 0;  // the records went with the position load that clears the table
}

// A plug-in object: its record size from GetRunObjectDataSize (low 16 bits),
// its create routine, and its handle and display routines reached through
// the record (a plug-in that has GetRunObjectSurface is asked for its
// surface first, and draws itself when it gives none); destruction calls its
// destroy routine.
TEST_F(Instances, PluginObjectsAndTheirRoutines) {
  TobjConfig config;
  const uint32_t size = sizeof(velm::ObjectRecordHeader) + 40;
  config.RecordSize = 0x10000 | size;
  Configure(config);
  const int32_t number = Make(plugin_);
  ASSERT_GE(number, 0);
  velm::ObjectRecord* object = Object(number);
  EXPECT_EQ(size, object->Size);
  ASSERT_NE(nullptr, object->HandleRoutine);
  ASSERT_NE(nullptr, run_->ObjectTable[number].handler);
  run_->ObjectTable[number].handler(object);
  object->DisplayRoutine(object);
  velm::DestroyObjectInstance(number, 1);
  const std::string log = PluginLog();
  const std::string n = std::to_string(number);
  EXPECT_NE(std::string::npos, log.find("CreateRunObject " + n)) << log;
  EXPECT_NE(std::string::npos, log.find("HandleRunObject " + n)) << log;
  EXPECT_NE(std::string::npos, log.find("DisplayRunObject " + n)) << log;
  EXPECT_LT(log.find("GetRunObjectSurface " + n), log.find("DisplayRunObject " + n)) << log;
  EXPECT_NE(std::string::npos, log.find("DestroyRunObject " + n + " fast=1")) << log;
}

// Plug-in objects whose definition holds the physics engine's identifier:
// the frame keeps the first as its engine object; once it is destroyed the
// frame finds the other, and none after both are gone (never the freed
// record).
TEST_F(Instances, DestroyedEngineObjectIsForgotten) {
  velm::ObjectDef* def = velm::FindObjectDef(app_, plugin_);
  ASSERT_NE(nullptr, def);
  ASSERT_GE(def->DataSize, velm::kEngineIdOffset + 4);
  std::memcpy(def->Data + velm::kEngineIdOffset, "GE2B", 4);
  const int32_t first = Make(plugin_), second = Make(plugin_);
  ASSERT_GE(first, 0);
  ASSERT_GT(second, first);
  velm::ObjectRecord* kept = Object(second);
  run_->EngineSearched = 0;
  ASSERT_EQ(Object(first), velm::FindEngineObject());
  velm::DestroyObjectInstance(first, 0);
  EXPECT_EQ(kept, velm::FindEngineObject());
  velm::DestroyObjectInstance(second, 1);
  EXPECT_EQ(nullptr, velm::FindEngineObject());
}

// Sizes that cannot hold the record: 0 and, for a definition with a sprite
// part, less than the header and its parts.
TEST_F(Instances, PluginRecordSizesBelowTheParts) {
  const struct {
    uint32_t size;
    uint16_t* def;
    bool created;
  } cases[] = {
      {0x10000, &plugin_, false},
      {sizeof(velm::ObjectRecordHeader), &plugin_, true},
      {sizeof(velm::ObjectRecordHeader) + 8, &pluginSprite_, false},
      {sizeof(velm::ObjectRecordHeader) + sizeof(velm::MotionArea) + sizeof(velm::SpritePart), &pluginSprite_, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    TobjConfig config;
    config.RecordSize = c.size;
    Configure(config);
    const int32_t number = Make(*c.def);
    EXPECT_EQ(c.created, number >= 0);
    if (number >= 0) velm::DestroyObjectInstance(number, 1);
    EXPECT_EQ(0u, run_->ObjectCount);
  }
}

// A plug-in moves its objects by their speed through the run frame's
// service: an object without a motion area has neither speed nor direction
// and stays, nothing of its record written; one with a motion area but no
// movement part moves by its speed, through the border check that follows
// each step, and keeps its sprite part (which lies where a movement part
// would, its ink words where that part's border words would) as it was.
TEST_F(Instances, PluginObjectsMovedBySpeedWithoutTheirParts) {
  using Service = int32_t (*)(velm::ObjectRecord*);
  const auto bySpeed = reinterpret_cast<Service>(run_->RunObjectServices[249 - 215]);
  constexpr uint32_t kHeader = sizeof(velm::ObjectRecordHeader);
  TobjConfig config;
  config.RecordSize = kHeader + sizeof(velm::MotionArea) + sizeof(velm::MovementPart);
  Configure(config);
  const int32_t bare = Make(plugin_);
  ASSERT_GE(bare, 0);
  velm::ObjectRecord* object = Object(bare);
  EXPECT_EQ(0, bySpeed(object));
  EXPECT_EQ(5, object->X);
  const auto* bytes = reinterpret_cast<const uint8_t*>(object);
  EXPECT_TRUE(std::all_of(bytes + kHeader, bytes + object->Size, [](uint8_t b) { return b == 0; }))
      << "nothing written past the header";

  config.RecordSize = kHeader + sizeof(velm::MotionArea) + sizeof(velm::SpritePart);
  Configure(config);
  const int32_t drawn = Make(pluginSprite_);
  ASSERT_GE(drawn, 0);
  object = Object(drawn);
  ASSERT_NE(nullptr, object->Motion());
  ASSERT_NE(nullptr, object->Sprite());
  const velm::SpritePart kept = *object->Sprite();
  ASSERT_EQ(1u, kept.InkEffect & 0xFFFF);
  ASSERT_NE(0u, kept.InkParam);
  object->Motion()->Speed = 8;  // a pixel in direction 0
  EXPECT_EQ(0, bySpeed(object));
  EXPECT_EQ(6, object->X);
  EXPECT_EQ(0, std::memcmp(&kept, object->Sprite(), sizeof kept)) << "the sprite part as it was";
  velm::DestroyObjectInstance(drawn, 1);
  velm::DestroyObjectInstance(bare, 1);
}

// A plug-in that refuses creation leaves no object: the count and the
// instance list as they were, the creation number spent, and the objects
// handled after the current one in this pass still handled (an object made
// later in the table counts for the pass only when it is made).
TEST_F(Instances, RefusedCreationLeavesTheRestIntact) {
  const int32_t a = Make(plain_);
  ASSERT_EQ(0, a);
  const int32_t kept = Make(plugin_);
  ASSERT_GE(kept, 0);
  run_->PassEntry = &run_->ObjectTable[a];
  run_->PassExtra = 0;
  TobjConfig config;
  config.CreateResult = 1;
  Configure(config);
  const uint32_t count = run_->ObjectCount;
  const uint16_t counter = run_->CreationCounter;
  const int32_t instances = Info(plugin_)->InstanceCount;
  EXPECT_EQ(-1, Make(plugin_));
  EXPECT_EQ(count, run_->ObjectCount);
  EXPECT_EQ(instances, Info(plugin_)->InstanceCount);
  EXPECT_EQ(kept, Info(plugin_)->FirstInstance);
  EXPECT_EQ(counter + 1, run_->CreationCounter);
  EXPECT_EQ(0, run_->PassExtra) << "the refused object is not counted for the pass";
  const std::string log = PluginLog();
  EXPECT_NE(std::string::npos, log.find("DestroyRunObject 2 fast=1")) << log;
  // Refused in a slot before the one being handled: nothing was added to the
  // pass, so nothing is taken from it (the object after the current one is
  // still handled).
  run_->PassEntry = &run_->ObjectTable[4];
  run_->PassExtra = 1;
  Configure(config);
  EXPECT_EQ(-1, Make(plugin_));
  EXPECT_EQ(1, run_->PassExtra);
  run_->PassEntry = &run_->ObjectTable[a];
  run_->PassExtra = 0;
  config.CreateResult = 0;
  Configure(config);
  EXPECT_EQ(2, Make(plugin_));
  EXPECT_EQ(1, run_->PassExtra) << "an object made after the current one is handled in this pass";
  run_->PassEntry = nullptr;
}

// The frame handler follows the object's routines and flags; background
// objects redisplay by asking for the layer's redraw, with the collision
// planes too for a plug-in that gives collision masks.
TEST_F(Instances, HandlersAndLayerRedraws) {
  const int32_t number = Make(plain_);
  velm::ObjectRecord* object = Object(number);
  const struct {
    bool routine;
    uint32_t flags;
    velm::ObjectHandler handler;
  } cases[] = {
      {false, 0x230, velm::HandleInertObject},   {true, 0x200, velm::HandleSpriteObject},
      {true, 0x10, velm::HandleMovingObject},    {true, 0x30, velm::HandleMovingObject},
      {true, 0x20, velm::HandleAnimatedObject},  {true, 0x0, velm::HandlePlainObject},
  };
  const velm::ObjectRoutine routine = object->HandleRoutine;
  for (const auto& c : cases) {
    object->HandleRoutine = c.routine ? reinterpret_cast<velm::ObjectRoutine>(&velm::RequestLayerRedraw) : nullptr;
    object->ObjectFlags = c.flags;
    velm::RechooseObjectHandler(object);
    EXPECT_EQ(c.handler, run_->ObjectTable[number].handler) << c.flags;
  }
  object->HandleRoutine = routine;
  object->ObjectFlags = 0;
  const int32_t background = Make(background_);
  EXPECT_EQ(&velm::RequestLayerRedraw, Object(background)->DisplayRoutine);
  run_->DisplayChanges = 0;
  Object(background)->DisplayRoutine(Object(background));
  EXPECT_EQ(velm::kDisplayBackground, run_->DisplayChanges);
  // A plug-in background object with collision masks: obstacle bits 0x10 on
  // layer 0 redraw the planes too.
  velmtest::PluginRoutines(app_, 0).GetRunObjectCollisionMask =
      reinterpret_cast<void*>(+[](velm::ObjectRecord*, intptr_t) -> void* { return nullptr; });
  const int32_t plugin = Make(plugin_);
  velm::ObjectRecord* p = Object(plugin);
  p->ObjectFlags |= velm::kObjBackground;
  const uint32_t obstacle = velm::DefU16(velm::FindObjectDef(app_, plugin_), velm::kDefOptions);
  EXPECT_EQ(0u, obstacle & 0x30);
  run_->DisplayChanges = 0;
  velm::RequestLayerRedraw(p);
  EXPECT_EQ(velm::kDisplayBackground | velm::kDisplayFrameSize, run_->DisplayChanges) << "0 on layer 0";
  velm::MarkObjectForDestruction(run_, static_cast<uint32_t>(plugin));
  EXPECT_EQ(1, run_->PendingDestroyCount);
  EXPECT_TRUE(run_->DestroySet[plugin / 32] & (1u << (plugin % 32)));
}

}  // namespace
