// Shots (waiting for the shooter, leaving the frame, bodies of the physics
// engine object) and the loading of movement plug-ins by name.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app.h"
#include "data/reader/app_reader.h"
#include "data/reader/byte_source.h"
#include "data/reader/object_def_data.h"
#include "data/reader/reader_host.h"
#include "ground/process/shell_state.h"
#include "ground/records/app_state.h"
#include "objects/instances/object_instances.h"
#include "objects/movements/movement_engine.h"
#include "objects/movements/movement_plugins.h"
#include "objects/movements/shot_movement.h"
#include "plugins/tmvt/tmvt.h"
#include "scene/frames/frame_start.h"
#include "shell/resources/dialogs.h"
#include "support/engine_object.h"
#include "support/object_pass.h"
#include "support/runtime_plugins.h"

namespace {

namespace aw = velm::appwriter;
using velm::ObjectRecord;

// The engine object stand-in: a record of an object plug-in whose definition
// data holds "GE2B", with routines that log the bodies asked of it.
struct EngineLog {
  int created = 0, positions = 0, destroyed = 0;
  uintptr_t lastData = 0;
  float lastFactor = 0;
  uintptr_t lastBlock[velm::kAttachBlockWords] = {};
  uintptr_t answer = 0;  // the body handle given (0: refused)
  std::vector<uintptr_t> shots;  // of the bodies asked, in order
};
EngineLog g_engine;

uintptr_t CreateBody(ObjectRecord*, uintptr_t data, float factor, uintptr_t* block) {
  ++g_engine.created;
  g_engine.shots.push_back(block[2]);
  g_engine.lastData = data;
  g_engine.lastFactor = factor;
  std::memcpy(g_engine.lastBlock, block, sizeof g_engine.lastBlock);
  return g_engine.answer;
}
void BodyPosition(ObjectRecord*, uintptr_t, int32_t* x, int32_t* y, float* angle) {
  ++g_engine.positions;
  *x = 200 + g_engine.positions;
  *y = 100;
  *angle = 45.0f;
}
void DestroyBody(ObjectRecord*, uintptr_t) { ++g_engine.destroyed; }

class Shots : public ::testing::Test {
 protected:
  void SetUp() override {
    g_engine = EngineLog{};
    image = static_cast<uint16_t>(pass.AddImage(4, 4, 0, 0));
  }
  void TearDown() override {
    velmtest::RemoveEngineObject(pass, &engine_);
    if (movement_) {
      velm::DestroyAllObjects();
      velm::SetMovementPluginSlot(movementData_, movementSize_, nullptr);
      movement_->Release();
    }
    if (module_) FreeLibrary(module_);
  }
  // A definition of the still image without a movement.
  uint16_t AddStillDef() { return pass.AddDefinition(velmtest::MovingDefinition(image, {aw::Movement{}})); }
  // The definitions of a shooter that moves by the engine movement "B2SP" of
  // the test movement plug-in, of its shots and of the engine object, and the
  // pass started with the shooter's movement in place.
  struct EngineDefs {
    uint16_t shooter = 0, shot = 0, engine = 0;
  };
  void StartWithEngineShooter(EngineDefs* defs) {
    std::memcpy(&engineId_, "B2SP", 4);
    defs->shooter = pass.AddDefinition(velmtest::MovingDefinition(image, {aw::Movement::Plugin(u"tmvt", engineId_)}));
    defs->shot = AddStillDef();
    defs->engine = AddStillDef();
    pass.Start();
    module_ = LoadLibraryW(velmtest::TestPluginPath(L"tmvt.mvx").c_str());
    ASSERT_NE(nullptr, module_);
    auto create = velmtest::PluginEntry<velm::CreateMvtRoutine>(module_, "CreateMvt");
    ASSERT_NE(nullptr, create);
    movement_ = create(engineId_);
    movementData_ =
        const_cast<uint8_t*>(velm::DefMovementData(pass.Definition(defs->shooter), 0, &movementSize_, nullptr));
    velm::SetMovementPluginSlot(movementData_, movementSize_, movement_);
  }
  // A shot: an animated object started with the shot movement at a speed, as
  // the shoot actions start it.
  ObjectRecord* Fire(uint16_t def, int32_t x, int32_t y, int32_t speed, const ObjectRecord* shooter) {
    ObjectRecord* shot = pass.Create(def, x, y);
    if (!shot) return nullptr;
    velm::FreeObjectMovement(shot);
    shot->Motion()->Speed = speed;
    shot->Motion()->Direction = 0;
    velm::StartShotObjectMovement(shot, shooter);
    return shot;
  }
  // Puts the engine object into the object table, with the identifier in its
  // definition's data.
  void PlaceEngine(uint16_t def) {
    engine_.Context = 0xC0DE;
    engine_.CreateBody = CreateBody;
    engine_.BodyPosition = BodyPosition;
    engine_.DestroyBody = DestroyBody;
    velmtest::PlaceEngineObject(pass, def, &engine_);
  }
  velmtest::ObjectPass pass;
  velm::EngineObjectRecord engine_{};
  uint16_t image = 0;
  HMODULE module_ = nullptr;
  velm::MovementPlugin* movement_ = nullptr;
  uint8_t* movementData_ = nullptr;
  uint32_t movementSize_ = 0;
  uint32_t engineId_ = 0;
};

// A shot waits hidden and still while its shooter plays its shooting
// animation, then flies; a shooter gone meanwhile counts as done.
TEST_F(Shots, WaitsForTheShootingAnimation) {
  const uint16_t def = AddStillDef();
  pass.Start();
  ObjectRecord* shooter = pass.Create(def, 50, 50);
  ASSERT_NE(nullptr, shooter);
  // The shooting animation, held: the shooter does not animate.
  shooter->Motion()->AnimateRoutine = nullptr;
  shooter->Animation()->CurrentAnimation = 6;
  ObjectRecord* shot = Fire(def, 100, 100, 64, shooter);
  ASSERT_NE(nullptr, shot);
  auto fields = reinterpret_cast<velm::ShotMovement*>(shot->Movement()->Own);
  for (int i = 0; i < 3; ++i) {
    pass.Handlers();
    shooter->Animation()->CurrentAnimation = 6;
    EXPECT_EQ(100, shot->X);
    EXPECT_EQ(1, fields->AttachPending);
    EXPECT_FALSE(shot->Sprite()->State & velm::kSpriteMeantShown);
  }
  shooter->Animation()->CurrentAnimation = 0;
  pass.Handlers();
  EXPECT_EQ(0, fields->AttachPending);
  EXPECT_TRUE(shot->Sprite()->State & velm::kSpriteMeantShown);
  EXPECT_EQ(108, shot->X);
  // A shooter destroyed while its shot waits: the shot is attached as it goes.
  ObjectRecord* second = Fire(def, 100, 200, 64, shooter);
  ASSERT_NE(nullptr, second);
  shooter->Animation()->CurrentAnimation = 6;
  velm::DestroyObjectInstance(shooter->Number, 1);
  EXPECT_EQ(0, reinterpret_cast<velm::ShotMovement*>(second->Movement()->Own)->AttachPending);
  // A shooter whose entry was reused is not the shot's shooter.
  ObjectRecord* third = pass.Create(def, 50, 50);
  ObjectRecord* fourth = Fire(def, 100, 300, 64, third);
  velm::DestroyObjectInstance(third->Number, 1);
  ObjectRecord* reuse = pass.Create(def, 50, 50);
  ASSERT_TRUE(fourth && reuse);
  reuse->Motion()->AnimateRoutine = nullptr;
  reuse->Animation()->CurrentAnimation = 6;
  reinterpret_cast<velm::ShotMovement*>(fourth->Movement()->Own)->AttachPending = 1;
  pass.Handlers();
  EXPECT_EQ(108, fourth->X) << "the new object in the entry does not hold the shot";
}

// A shot lives up to 64 pixels beyond the frame and is destroyed beyond.
TEST_F(Shots, LeavesTheFrame) {
  const uint16_t def = AddStillDef();
  pass.Start();
  const int32_t width = pass.Run()->VirtualWidth;
  struct Case {
    int32_t x, y;
    bool lives;
  };
  const Case cases[] = {{width + 64, 100, true}, {width + 65, 100, false}, {-64, 100, true},
                        {-65, 100, false},      {100, -65, false},       {100, pass.Run()->VirtualHeight + 64, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    ObjectRecord* shot = Fire(def, c.x, c.y, 0, nullptr);
    ASSERT_NE(nullptr, shot);
    const uint16_t number = shot->Number;
    pass.Pass();
    EXPECT_EQ(c.lives, pass.Object(number) != nullptr);
    if (c.lives) velm::DestroyObjectInstance(number, 1);
  }
}

// A shooter moving by an engine movement gets its shots made bodies of the
// engine: the engine data, (speed / 250) x 50, the attach block; the body's
// place each pass; the body destroyed with the shot. A refused body flies
// straight.
TEST_F(Shots, BodiesOfTheEngine) {
  EngineDefs defs;
  ASSERT_NO_FATAL_FAILURE(StartWithEngineShooter(&defs));
  ObjectRecord* shooter = pass.Create(defs.shooter, 50, 50);
  ASSERT_NE(nullptr, shooter);
  EXPECT_TRUE(velm::HasEngineMovement(shooter));
  EXPECT_EQ(nullptr, velm::FindEngineObject());
  PlaceEngine(defs.engine);
  EXPECT_EQ(reinterpret_cast<ObjectRecord*>(&engine_), velm::FindEngineObject());
  // The identifier is looked for inside the definition's data only.
  velm::ObjectDef* engineLoaded = pass.Definition(defs.engine);
  const uint32_t fullSize = engineLoaded->DataSize;
  engineLoaded->DataSize = velm::kEngineIdOffset + 3;
  pass.Run()->EngineSearched = 0;
  EXPECT_EQ(nullptr, velm::FindEngineObject());
  engineLoaded->DataSize = fullSize;
  pass.Run()->EngineSearched = 0;
  ASSERT_EQ(reinterpret_cast<ObjectRecord*>(&engine_), velm::FindEngineObject());

  g_engine.answer = 0x77;
  ObjectRecord* shot = Fire(defs.shot, 100, 100, 125, shooter);
  ASSERT_NE(nullptr, shot);
  pass.Pass();
  EXPECT_EQ(1, g_engine.created);
  EXPECT_EQ(kTmvtEngineWord, g_engine.lastData);
  EXPECT_FLOAT_EQ(25.0f, g_engine.lastFactor);
  EXPECT_EQ(0xC0DEu, g_engine.lastBlock[0]);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(shot), g_engine.lastBlock[2]);
  EXPECT_EQ(9u, g_engine.lastBlock[8]);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&engine_), g_engine.lastBlock[13]);
  EXPECT_EQ((static_cast<uintptr_t>(shot->CreationNumber) << 16) | shot->Number, g_engine.lastBlock[26]);
  EXPECT_EQ(201, shot->X) << "placed by the engine";
  EXPECT_FLOAT_EQ(45.0f, shot->Motion()->Angle);
  velm::DestroyObjectInstance(shot->Number, 1);
  EXPECT_EQ(1, g_engine.destroyed);

  g_engine.answer = 0;
  ObjectRecord* straight = Fire(defs.shot, 100, 200, 64, shooter);
  ASSERT_NE(nullptr, straight);
  pass.Pass();
  EXPECT_EQ(2, g_engine.created);
  EXPECT_EQ(108, straight->X) << "refused: it flies straight";
  EXPECT_EQ(nullptr, reinterpret_cast<velm::ShotMovement*>(straight->Movement()->Own)->AttachBlock);

  // The first pass of the frame: the start routines of the engine's
  // companion plug-in objects (by their identifier, at their word) and of
  // the engine, in table order, before anything else; then the engine
  // movement's slots 31 then 32, every other animated object given to the
  // engine. A record too small for its word, or another plug-in, starts
  // nothing.
  auto state = velmtest::PluginEntry<TmvtStateFn>(module_, "TmvtGetState");
  TmvtState s;
  state(&s, 1);
  static std::string started;
  static int added;
  started.clear();
  added = 0;
  using Companion = velm::EngineCompanionRecord;
  static Companion companions[5];
  const struct {
    uint32_t id;
    size_t size;
  } records[] = {{0x4232EFFA, sizeof(Companion)},
                 {0x42324641, sizeof(Companion)},
                 {0x4232544D, sizeof(velm::ObjectRecordHeader) + 8},
                 {0x42369856, sizeof(Companion)},
                 {0x4A424F54, sizeof(Companion)}};
  velm::RunFrame* run = pass.Run();
  for (size_t i = 0; i < 5; ++i) {
    Companion& c = companions[i];
    c = Companion{};
    c.Header.ObjectType = 32;
    c.Header.Identifier = records[i].id;
    c.Header.Size = static_cast<uint32_t>(records[i].size);
    c.Header.Number = static_cast<uint16_t>(run->MaxObjects - 7 + i);
    const auto log = [](ObjectRecord* object) {
      char id[5] = {};
      std::memcpy(id, &object->Identifier, 4);
      started += std::string(id) + ";";
    };
    const auto lateLog = [](ObjectRecord* object) { started += "late " + std::to_string(object->Number) + ";"; };
    c.Start = +log;
    c.LateStart = +lateLog;
    ASSERT_EQ(nullptr, run->ObjectTable[c.Header.Number].object);
    run->ObjectTable[c.Header.Number].object = reinterpret_cast<ObjectRecord*>(&c);
  }
  engine_.Start = [](ObjectRecord*) {
    started += "engine;";
    EXPECT_EQ(0, added) << "started before any object is given";
  };
  engine_.AddObject = [](ObjectRecord*, ObjectRecord* object) { added += object->ObjectType == 2; };
  velm::StartEngineMovements();
  for (Companion& c : companions) run->ObjectTable[c.Header.Number].object = nullptr;
  state(&s, 1);
  EXPECT_EQ("late " + std::to_string(run->MaxObjects - 7) + ";AF2B;" + std::string("\x56\x98\x36\x42") + ";engine;",
            started);
  EXPECT_EQ(1, s.Engine31);
  EXPECT_EQ(1, s.Engine32);
  EXPECT_EQ(1, added) << "the shot flying straight";
}

// A shooter that goes attaches its shots still waiting, once each, in the
// order of their object numbers, and leaves the other shooters' shots
// waiting; an object that fired nothing attaches nothing.
TEST_F(Shots, AShooterThatGoesAttachesItsWaitingShots) {
  EngineDefs defs;
  ASSERT_NO_FATAL_FAILURE(StartWithEngineShooter(&defs));
  PlaceEngine(defs.engine);
  g_engine.answer = 0x77;
  ObjectRecord* a = pass.Create(defs.shooter, 50, 50);
  ObjectRecord* b = pass.Create(defs.shooter, 50, 150);
  ASSERT_TRUE(a && b);
  ObjectRecord* a1 = Fire(defs.shot, 100, 50, 64, a);
  ObjectRecord* gone = Fire(defs.shot, 100, 60, 64, a);
  ObjectRecord* b1 = Fire(defs.shot, 100, 150, 64, b);
  ObjectRecord* a2 = Fire(defs.shot, 100, 70, 64, a);
  ObjectRecord* attached = Fire(defs.shot, 100, 80, 64, a);
  ASSERT_TRUE(a1 && gone && b1 && a2 && attached);
  velm::DestroyObjectInstance(gone->Number, 1);
  // Made last, it takes the entry of the shot gone: its number comes first.
  ObjectRecord* a3 = Fire(defs.shot, 100, 90, 64, a);
  ASSERT_NE(nullptr, a3);
  ASSERT_LT(a3->Number, a2->Number);
  velm::AttachShotToEngine(attached);
  ObjectRecord* plain = pass.Create(defs.shot, 300, 300);
  ASSERT_NE(nullptr, plain);
  g_engine.shots.clear();
  velm::DestroyObjectInstance(plain->Number, 1);
  EXPECT_TRUE(g_engine.shots.empty());
  velm::DestroyObjectInstance(a->Number, 1);
  std::vector<ObjectRecord*> mine = {a1, a2, a3};
  std::sort(mine.begin(), mine.end(), [](ObjectRecord* x, ObjectRecord* y) { return x->Number < y->Number; });
  const std::vector<uintptr_t> expected = {reinterpret_cast<uintptr_t>(mine[0]), reinterpret_cast<uintptr_t>(mine[1]),
                                           reinterpret_cast<uintptr_t>(mine[2])};
  EXPECT_EQ(expected, g_engine.shots);
  auto waiting = [](ObjectRecord* shot) {
    return reinterpret_cast<velm::ShotMovement*>(shot->Movement()->Own)->AttachPending;
  };
  for (ObjectRecord* shot : mine) EXPECT_EQ(0, waiting(shot));
  EXPECT_EQ(1, waiting(b1));
  g_engine.shots.clear();
  velm::DestroyObjectInstance(b->Number, 1);
  EXPECT_EQ(std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(b1)}, g_engine.shots);
  EXPECT_EQ(0, waiting(b1));
}

std::vector<std::wstring> g_shown;
int Capture(HWND, const wchar_t* text, const wchar_t*, UINT) {
  g_shown.push_back(text);
  return IDOK;
}

// Movement plug-ins load by plain name from the extraction folder.
TEST(MovementPlugins, LoadByName) {
  const std::wstring folder = velmtest::TestPluginFolder();
  velmtest::TestPluginsExtracted extracted;
  velm::DialogSystemFunctions().messageBox = Capture;
  velm::ShowErrors = 1;
  velm::PlayerApp app{};
  ASSERT_EQ(0, velm::PrepareMovementPlugins(&app, 4));
  struct Case {
    const wchar_t* name;
    int result;
    const wchar_t* message;  // a part of the message shown; null: none
  };
  const std::wstring missing = L"Cannot find " + folder + L"\\nothing.mvx!";
  const std::wstring refused = L"Cannot load " + folder + L"\\..\\testplugins\\tmvt.mvx";
  const std::wstring tooLong(300, L'x');
  const Case cases[] = {
      {L"tmvt", 0, nullptr},
      {L"", 0, nullptr},
      {L"nothing", -1, missing.c_str()},
      {L"..\\testplugins\\tmvt", -1, refused.c_str()},
      {L"c:tmvt", -1, L"Cannot load "},
      {L"a/b", -1, L"Cannot load "},
      {tooLong.c_str(), -1, L"Cannot load "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::wstring(c.name).substr(0, 20).c_str());
    g_shown.clear();
    app.MovementPluginCount = 4;
    EXPECT_EQ(c.result, velm::LoadMovementPlugin(&app, 1, c.name));
    if (!c.message) {
      EXPECT_TRUE(g_shown.empty());
    } else {
      ASSERT_EQ(1u, g_shown.size());
      EXPECT_NE(std::wstring::npos, g_shown[0].find(c.message)) << g_shown[0].c_str();
    }
    velm::UnloadMovementPlugin(&app, 1);
  }
  EXPECT_EQ(13, velm::LoadMovementPlugin(&app, 4, L"tmvt"));
  ASSERT_EQ(0, velm::LoadMovementPlugin(&app, 2, L"tmvt"));
  velm::MovementPluginRecord* record = velm::FindMovementPluginRecord(&app, L"TMVT");
  ASSERT_NE(nullptr, record);
  EXPECT_NE(nullptr, record->CreateMvt);
  velm::UnloadAllMovementPlugins(&app);
  EXPECT_EQ(0u, app.MovementPluginCount);
  EXPECT_EQ(nullptr, app.MovementPlugins);
  velm::ResetDialogSystemFunctions();
}

// The reader's walk of the movement plug-in list with the player's loading:
// a second entry of size 0 ends the list, so only the first loads.
class PluginListHost final : public velm::ReaderHost {
 public:
  explicit PluginListHost(velm::PlayerApp* app) : app_(app) {}
  int PrepareMovementPlugins(uint32_t count) override { return velm::PrepareMovementPlugins(app_, count); }
  int LoadMovementPlugin(uint32_t index, const velm::WideChar* name) override {
    ++loads;
    return velm::LoadMovementPlugin(app_, index, reinterpret_cast<const wchar_t*>(name));
  }
  void UnloadMovementPlugins() override { velm::UnloadAllMovementPlugins(app_); }
  int loads = 0;

 private:
  velm::PlayerApp* app_;
};

TEST(MovementPlugins, ListEndsAtAnEmptyEntry) {
  velmtest::TestPluginsExtracted extracted;
  aw::Application written;
  aw::MovementPluginList list;
  aw::MovementPluginEntry first, second;
  first.name.assign(u"tmvt", 4);
  second.name = u"nothing";
  second.sizeField = 0;
  list.entries = {first, second};
  written.movementPlugins = list;
  const aw::Bytes bytes = aw::WriteApplication(written).bytes;
  velm::MemorySource source(bytes.data(), static_cast<uint32_t>(bytes.size()));
  auto* app = new velm::PlayerApp();
  app->File = velm::NoFile();
  PluginListHost host(app);
  ASSERT_EQ(0, velm::ReadAppDataHeader(source, app, false, 0));
  EXPECT_EQ(0, velm::ReadAppChunks(source, app, host));
  EXPECT_EQ(1, host.loads);
  ASSERT_EQ(2u, app->MovementPluginCount);
  const auto* records = static_cast<velm::MovementPluginRecord*>(app->MovementPlugins);
  EXPECT_NE(nullptr, records[0].CreateMvt);
  EXPECT_EQ(nullptr, records[1].Module);
  velm::UnloadAllMovementPlugins(app);
  velm::FreeStoredApp(app);
  delete app;
}

}  // namespace
