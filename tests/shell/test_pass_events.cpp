// Events on objects made by the player (the pass harness), with the event
// engine installed as the player installs it: the creation object's actions
// at absolute and relative positions, shots fired by the shoot action (and
// acted on by the actions after it, and made bodies of the engine when their
// shooter goes first), the path's node conditions and its go-to-node action,
// the movement values the actions set (the platform's gravity among them),
// the services, body angle and start of engine movements, "no more objects"
// as the last object goes, events queued for an object that goes, texts
// placed by the frame hidden by the destroy actions, and objects of every
// combination of the parts an object's flags give.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "application/app/player_app.h"
#include "data/reader/object_def_data.h"
#include "event_text.h"
#include "kinds.h"
#include "events/dispatch/event_dispatch.h"
#include "events/evaluation/event_evaluation.h"
#include "events/preparation/event_preparation.h"
#include "events/raising/raised_events.h"
#include "events/values/run_values.h"
#include "ground/records/runtime_hooks.h"
#include "object_events/common_objects/common_seams.h"
#include "objects/instances/object_instances.h"
#include "objects/movements/movement_engine.h"
#include "objects/movements/path_movement.h"
#include "objects/movements/player_movements.h"
#include "objects/movements/shot_movement.h"
#include "objects/records/object_kinds.h"
#include "objects/values/object_values.h"
#include "plugins/tmvt/tmvt.h"
#include "scene/frames/frame_start.h"
#include "shell/event_test_programs.h"
#include "support/engine_object.h"
#include "support/object_pass.h"
#include "support/pass_qualifiers.h"
#include "support/runtime_plugins.h"
#include "velm/movement_plugin.h"

namespace {

using namespace velm;
using namespace velmtest;
namespace aw = velm::appwriter;

constexpr int kActive = 2;

// The pass harness with the player's routines installed as an application's
// creation installs them, over the harness's stand-ins: the border and
// collision tests, object events raised and dropped with their objects, all
// the player's own. The frame's program is one that the test sets; the frame
// has `Layers` layers.
template <int Layers>
class PassWithEngine : public ::testing::Test {
 protected:
  void SetUp() override { image_ = static_cast<uint16_t>(pass.AddImage(8, 8, 4, 4)); }
  void TearDown() override {
    // The plug-in's instances go with their objects before its module.
    if (pass.Run()) DestroyAllObjects();
    FreeEventProgramArrays();
    if (FrameData* frame = pass.Frame()) {
      frame->eventProgram = keptProgram_;
      frame->eventProgramSize = keptSize_;
    }
    EventRoutines = savedRoutines_;
    TypeTables = savedTypes_;
    Hooks = savedHooks_;
    CommonSeams = savedSeams_;
    if (movement_) {
      SetMovementPluginSlot(pluginData_, pluginSize_, nullptr);
      movement_->Release();
    }
    if (module_) FreeLibrary(module_);
  }
  // Starts the frame and installs the player's routines.
  void Start() {
    pass.Start();
    InstallAppRoutines();
    keptProgram_ = pass.Frame()->eventProgram;
    keptSize_ = pass.Frame()->eventProgramSize;
  }
  // The frame's program, prepared.
  void SetEvents(const std::vector<aw::EventGroup>& events) {
    FreeEventProgramArrays();
    program_ = Program(events);
    program_.insert(program_.end(), {0, 0, 0xFF, 0xFF});
    pass.Frame()->eventProgram = program_.data();
    pass.Frame()->eventProgramSize = static_cast<uint32_t>(program_.size());
    ASSERT_EQ(0, PrepareEventProgram());
  }
  // The frame's program written as text, prepared.
  void SetEventText(const std::string& text) {
    FreeEventProgramArrays();
    program_ = aw::AssembleEvents(text).EncodeEvents();
    program_.insert(program_.end(), {0, 0, 0xFF, 0xFF});
    pass.Frame()->eventProgram = program_.data();
    pass.Frame()->eventProgramSize = static_cast<uint32_t>(program_.size());
    ASSERT_EQ(0, PrepareEventProgram());
  }
  // The events that begin with "always".
  void Always() { RaiseSystemList(ConditionCode(-1, 0)); }
  // The test movement plug-in "tmvt" as movement `index` of a definition.
  void PlugTmvt(uint16_t def, uint32_t index) {
    module_ = LoadLibraryW(TestPluginPath(L"tmvt.mvx").c_str());
    ASSERT_NE(nullptr, module_);
    movement_ = PluginEntry<CreateMvtRoutine>(module_, "CreateMvt")(0);
    pluginData_ = const_cast<uint8_t*>(DefMovementData(pass.Definition(def), index, &pluginSize_, nullptr));
    SetMovementPluginSlot(pluginData_, pluginSize_, movement_);
    State(true);
  }
  TmvtState State(bool reset = false) {
    TmvtState s;
    PluginEntry<TmvtStateFn>(module_, "TmvtGetState")(&s, reset ? 1 : 0);
    return s;
  }
  static int32_t Value(ObjectRecord* o, int n) {
    return n < o->Values()->ValueCount ? GetObjectValue(o->Values(), n).Int : 0;
  }

  static ObjectPass::Options WithLayers() {
    ObjectPass::Options options;
    options.layers = Layers;
    return options;
  }

  ObjectPass pass{WithLayers()};
  uint16_t image_ = 0;
  HMODULE module_ = nullptr;
  MovementPlugin* movement_ = nullptr;
  uint8_t* pluginData_ = nullptr;
  uint32_t pluginSize_ = 0;

 private:
  EventRoutineTables savedRoutines_ = EventRoutines;
  DispatchTypeTables savedTypes_ = TypeTables;
  RuntimeHooks savedHooks_ = Hooks;
  CommonObjectSeams savedSeams_ = CommonSeams;
  uint8_t* keptProgram_ = nullptr;
  uint32_t keptSize_ = 0;
  Bytes program_;
};

using EventMovements = PassWithEngine<1>;

aw::EventParam IntParam(int32_t v) { return ExpressionParam(kParamExpression, 0, {IntToken(v)}); }
aw::EventParam TextParam(const std::u16string& text) {
  return ExpressionParam(kParamStringExpression, 0, {StringToken(text)});
}
// Alterable value n of the action's objects set to an expression.
aw::EventItem SetValue(uint16_t def, int16_t n, const std::vector<aw::ExprToken>& tokens) {
  return Act(kActive, 31, def, {ShortParam(3, n), ExpressionParam(kParamExpression, 0, tokens)});
}

// A position at an offset from each object of a parent definition (0xFFFF:
// at that place of the frame), with the directions of a mask.
aw::Position Place(uint16_t parent, int16_t x, int16_t y, uint32_t directions) {
  aw::Position p;
  p.parent = parent;
  p.parentType = kActive;
  p.x = x;
  p.y = y;
  p.directions = directions;
  return p;
}
// The creation parameter: the position, no placement, the definition to make.
aw::EventParam CreateParam(aw::Position position, uint16_t def) {
  position.placement = 0xFFFF;
  position.definition = def;
  return aw::PositionParam(aw::evt::kCreate9, position);
}
// The shoot parameter: from the shooter's own place in direction 0, no
// placement, the shot's definition and its speed.
aw::EventParam ShootParam(uint16_t shooter, uint16_t shot, int16_t speed) {
  aw::Position p = Place(shooter, 0, 0, 1);
  p.placement = 0xFFFF;
  p.definition = shot;
  p.speed = speed;
  return aw::PositionParam(aw::evt::kShoot, p);
}
std::vector<ObjectRecord*> ObjectsOf(ObjectPass& pass, uint16_t def) {
  std::vector<ObjectRecord*> found;
  for (uint32_t i = 0; i < pass.Run()->MaxObjects; ++i)
    if (ObjectRecord* o = pass.Object(i); o && o->DefHandle == def) found.push_back(o);
  return found;
}

// The creation action at an absolute position (with its direction), and
// relative to a parent: one object for each of the parent's objects, at its
// offset from each; every new object is what the later actions of the event
// act on.
TEST_F(EventMovements, CreationAtPositions) {
  const uint16_t made = pass.AddDefinition(MovingDefinition(image_, {aw::Movement{}}));
  const uint16_t parent = pass.AddDefinition(MovingDefinition(image_, {aw::Movement{}}));
  Start();
  ObjectRecord* p1 = pass.Create(parent, 100, 50);
  ObjectRecord* p2 = pass.Create(parent, 200, 60);
  ObjectRecord* p3 = pass.Create(parent, 300, 70);
  ASSERT_TRUE(p1 && p2 && p3);
  struct Case {
    const char* what;
    aw::Position position;
    std::vector<std::pair<int32_t, int32_t>> places;
  };
  const Case cases[] = {
      {"absolute", Place(0xFFFF, 30, 40, 1u << 8), {{30, 40}}},
      {"from each parent", Place(parent, 5, -5, 1u << 8), {{105, 45}, {205, 55}, {305, 65}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (ObjectRecord* o : ObjectsOf(pass, made)) DestroyObjectInstance(o->Number, 1);
    SetEvents({Ev({Cnd(-1, 0)}, {Act(kObjTypeCreation, 0, 0, {CreateParam(c.position, made)}),
                                 SetValue(made, 0, {IntToken(9)})})});
    Always();
    std::vector<std::pair<int32_t, int32_t>> places;
    for (ObjectRecord* o : ObjectsOf(pass, made)) {
      places.emplace_back(o->X, o->Y);
      EXPECT_EQ(8, o->Motion()->Direction);
      EXPECT_EQ(9, Value(o, 0)) << "selected for the next action";
    }
    std::sort(places.begin(), places.end());
    EXPECT_EQ(c.places, places);
  }
}

// A shot fired by the shoot action gets the shot movement with its shooter
// and flies at its speed; the movement of its definition (a plug-in's here)
// never starts.
TEST_F(EventMovements, ShotsFiredByTheShootActionFly) {
  const uint16_t shooterDef = pass.AddDefinition(MovingDefinition(image_, {aw::Movement{}}));
  const uint16_t shotDef = pass.AddDefinition(MovingDefinition(image_, {aw::Movement::Plugin(u"tmvt", 0)}));
  Start();
  PlugTmvt(shotDef, 0);
  ObjectRecord* shooter = pass.Create(shooterDef, 100, 100);
  ASSERT_NE(nullptr, shooter);
  SetEvents({Ev({Cnd(-1, 0)}, {Act(kActive, 29, shooterDef, {ShootParam(shooterDef, shotDef, 64)})})});
  Always();
  ASSERT_EQ(1u, ObjectsOf(pass, shotDef).size());
  ObjectRecord* shot = ObjectsOf(pass, shotDef)[0];
  const TmvtState s = State();
  EXPECT_EQ(0, s.Instances);
  EXPECT_EQ(kMoveShot, shot->Motion()->MoveType);
  EXPECT_EQ(shooter->Number, reinterpret_cast<ShotMovement*>(shot->Movement()->Own)->ShooterNumber);
  EXPECT_EQ(100, shot->X);
  pass.Pass();
  EXPECT_EQ(108, shot->X) << "speed 64: 8 pixels a pass";
  EXPECT_EQ(100, shot->Y);
  pass.Pass();
  EXPECT_EQ(116, shot->X);
}

// A shoot parameter cut short of the shot's speed (the writer's damage
// form keeps the record, placement and definition: 26 bytes) makes no shot,
// nor does one with half its speed; the whole one, under code 18 or 17,
// makes the shot. Its speed is not read past the parameter.
TEST_F(EventMovements, ShootParametersWithoutTheirSpeedMakeNoShot) {
  const uint16_t shooterDef = pass.AddDefinition(MovingDefinition(image_, {aw::Movement{}}));
  const uint16_t shotDef = pass.AddDefinition(MovingDefinition(image_, {aw::Movement{}}));
  Start();
  ASSERT_NE(nullptr, pass.Create(shooterDef, 100, 100));
  const struct {
    int16_t code;
    size_t kept;  // data bytes
    size_t shots;
  } cases[] = {
      {aw::evt::kShoot, 24, 0}, {aw::evt::kShoot, 26, 0}, {aw::evt::kShoot, 27, 0}, {aw::evt::kShoot, 28, 1},
      {aw::evt::kShortOrShoot, 26, 0}, {aw::evt::kShortOrShoot, 27, 0}, {aw::evt::kShortOrShoot, 28, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + ", " + std::to_string(c.kept) + " bytes");
    for (ObjectRecord* o : ObjectsOf(pass, shotDef)) DestroyObjectInstance(o->Number, 1);
    aw::EventParam shoot = ShootParam(shooterDef, shotDef, 64);
    shoot.code = c.code;
    ASSERT_EQ(28u, shoot.head.size());
    shoot.head.resize(c.kept);
    SetEvents({Ev({Cnd(-1, 0)}, {Act(kActive, 29, shooterDef, {shoot})})});
    Always();
    const std::vector<ObjectRecord*> shots = ObjectsOf(pass, shotDef);
    EXPECT_EQ(c.shots, shots.size());
    if (c.shots && shots.size() == 1) {
      EXPECT_EQ(64, shots[0]->Motion()->Speed);
    }
  }
}

// The shot is what the event's later actions act on: with several shooters
// the shoot action fires once from each, and the next action reaches every
// new shot, not only the first.
TEST_F(EventMovements, ShotsAreTheObjectsOfTheNextAction) {
  const uint16_t shooterDef = pass.AddDefinition(MovingDefinition(image_, {aw::Movement{}}));
  const uint16_t shotDef = pass.AddDefinition(MovingDefinition(image_, {aw::Movement{}}));
  Start();
  SetEvents({Ev({Cnd(-1, 0)}, {Act(kActive, 29, shooterDef, {ShootParam(shooterDef, shotDef, 64)}),
                               SetValue(shotDef, 0, {IntToken(9)})})});
  for (const int shooters : {1, 3}) {
    SCOPED_TRACE(shooters);
    for (const uint16_t def : {shooterDef, shotDef})
      for (ObjectRecord* o : ObjectsOf(pass, def)) DestroyObjectInstance(o->Number, 1);
    for (int i = 0; i < shooters; ++i) ASSERT_NE(nullptr, pass.Create(shooterDef, 100 * (i + 1), 50));
    Always();
    const std::vector<ObjectRecord*> shots = ObjectsOf(pass, shotDef);
    ASSERT_EQ(static_cast<size_t>(shooters), shots.size());
    for (ObjectRecord* shot : shots) EXPECT_EQ(9, Value(shot, 0)) << "shot at " << shot->X;
  }
}

// Alterable value n of the action's objects increased by one.
aw::EventItem AddOne(uint16_t reference, int16_t n) {
  return Act(kActive, 32, reference, {ShortParam(3, n), ExpressionParam(kParamExpression, 0, {IntToken(1)})});
}

// An action on a qualifier after a creation made once for each parent (by
// definition or by name; or a shot fired by each shooter) or at a place acts
// once on every new object, and once on
// each object of the qualifier's other members, before or after the new
// objects' definition. Without creation the qualifier acts once on each of
// its members' objects, also when an action on its first member's
// definition walks the same objects in the same repeat passes.
TEST_F(EventMovements, QualifierActionsReachEveryObject) {
  const uint16_t before = pass.AddDefinition(MovingDefinition(image_, {aw::Movement{}}));
  const uint16_t made = pass.AddDefinition(MovingDefinition(image_, {aw::Movement{}}));
  const uint16_t parent = pass.AddDefinition(MovingDefinition(image_, {aw::Movement{}}));
  const uint16_t after = pass.AddDefinition(MovingDefinition(image_, {aw::Movement{}}));
  Start();
  PassQualifiers qualifiers(pass);
  const uint16_t onlyMade = qualifiers.Add(1, kActive, {made});
  const uint16_t madeFirst = qualifiers.Add(2, kActive, {made, after});
  const uint16_t madeSecond = qualifiers.Add(3, kActive, {before, made});
  const uint16_t three = qualifiers.Add(4, kActive, {before, parent, after});
  const uint16_t parentFirst = qualifiers.Add(5, kActive, {parent, after});
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(nullptr, pass.Create(before, 10 + 10 * i, 400));
    ASSERT_NE(nullptr, pass.Create(after, 10 + 10 * i, 420));
  }
  // Creation by name looks among the definitions the frame places.
  static WideChar madeName[] = {'M', 'a', 'd', 'e', 0};
  pass.Definition(made)->Name = madeName;
  std::vector<FramePlacement> placed;
  for (const uint16_t def : {before, made, parent, after}) {
    FramePlacement p{};
    p.Handle = static_cast<uint16_t>(placed.size() + 1);
    p.DefHandle = def;
    placed.push_back(p);
  }
  struct Placements {
    FrameData* frame;
    ~Placements() {
      frame->Placements = nullptr;
      frame->PlacementCount = 0;
    }
  } placements{pass.Frame()};
  pass.Frame()->Placements = placed.data();
  pass.Frame()->PlacementCount = static_cast<int32_t>(placed.size());
  const aw::EventParam fromParents = CreateParam(Place(parent, 5, -5, 1u << 8), made);
  const aw::EventItem create = Act(kObjTypeCreation, 0, 0, {fromParents});
  const aw::EventItem createAt = Act(kObjTypeCreation, 0, 0, {CreateParam(Place(0xFFFF, 30, 40, 1u << 8), made)});
  const aw::EventItem byName = Act(kObjTypeCreation, 1, 0, {TextParam(u"made"), fromParents});
  const aw::EventItem shoot = Act(kActive, 29, parent, {ShootParam(parent, made, 64)});
  struct Case {
    const char* what;
    std::vector<aw::EventItem> actions;
    std::vector<uint16_t> once;  // definitions whose every object has value 0 at 1, the others at 0
    bool parentValue1;           // every parent object has value 1 at 1
    int newObjects;              // -1: one for each parent
  };
  const Case cases[] = {
      {"create, one member", {create, AddOne(onlyMade, 0)}, {made}, false, -1},
      {"create, new objects' member first", {create, AddOne(madeFirst, 0)}, {made, after}, false, -1},
      {"create, new objects' member second", {create, AddOne(madeSecond, 0)}, {before, made}, false, -1},
      {"create at a place, new object's member second", {createAt, AddOne(madeSecond, 0)}, {before, made}, false, 1},
      {"create by name, one member", {byName, AddOne(onlyMade, 0)}, {made}, false, -1},
      {"create by name, new objects' member second", {byName, AddOne(madeSecond, 0)}, {before, made}, false, -1},
      {"shoot, one member", {shoot, AddOne(onlyMade, 0)}, {made}, false, -1},
      {"shoot, new objects' member first", {shoot, AddOne(madeFirst, 0)}, {made, after}, false, -1},
      {"shoot, new objects' member second", {shoot, AddOne(madeSecond, 0)}, {before, made}, false, -1},
      {"no creation", {AddOne(three, 0)}, {before, parent, after}, false, 0},
      {"no creation, after an action on a member", {AddOne(parent, 1), AddOne(parentFirst, 0)}, {parent, after},
       true, 0},
  };
  for (const int parents : {1, 3}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", parents: " + std::to_string(parents));
      for (const uint16_t def : {made, parent})
        for (ObjectRecord* o : ObjectsOf(pass, def)) DestroyObjectInstance(o->Number, 1);
      for (int i = 0; i < parents; ++i) ASSERT_NE(nullptr, pass.Create(parent, 100 * (i + 1), 50));
      RunValue zero{};
      SetInt(&zero, 0);
      for (const uint16_t def : {before, after})
        for (ObjectRecord* o : ObjectsOf(pass, def)) SetObjectValue(o->Values(), 0, zero);
      SetEvents({Ev({Cnd(-1, 0)}, c.actions)});
      Always();
      EXPECT_EQ(static_cast<size_t>(c.newObjects < 0 ? parents : c.newObjects), ObjectsOf(pass, made).size());
      for (const uint16_t def : {before, made, parent, after}) {
        const bool once = std::find(c.once.begin(), c.once.end(), def) != c.once.end();
        for (ObjectRecord* o : ObjectsOf(pass, def)) {
          EXPECT_EQ(once ? 1 : 0, Value(o, 0)) << "definition " << def << ", object at " << o->X << ", " << o->Y;
          if (def == parent) {
            EXPECT_EQ(c.parentValue1 ? 1 : 0, Value(o, 1)) << "object at " << o->X;
          }
        }
      }
    }
  }
}

aw::PathNode Node(int16_t dx, const std::u16string& name) {
  aw::PathNode node;
  node.dx = dx;
  node.speed = 128;  // 16 pixels a pass
  node.name = name;
  return node;
}
aw::Movement ThreeNodes() {
  aw::PathMovement path;
  path.nodes = {Node(16, u"A"), Node(16, u"B"), Node(16, u"C")};
  return aw::Movement::Path(path);
}

// A node's name is the name of its start. Reaching node "B" raises the
// named-node condition with the object; evaluated later in the pass, the
// node-reached and named-node conditions hold for the node reached, the
// end condition at the path's end. Names compare as they are stored.
TEST_F(EventMovements, PathConditionsFollowTheNodes) {
  const uint16_t def = pass.AddDefinition(MovingDefinition(image_, {ThreeNodes()}));
  Start();
  ObjectRecord* o = pass.Create(def, 100, 100);
  ASSERT_NE(nullptr, o);
  SetEvents({
      Ev({Cnd(kActive, 34, def, {TextParam(u"B")})}, {SetValue(def, 0, {IntToken(1)})}),
      Ev({Cnd(-1, 0), Cnd(kActive, 19, def)}, {SetValue(def, 1, {IntToken(1)})}),
      Ev({Cnd(-1, 0), Cnd(kActive, 34, def, {TextParam(u"B")})}, {SetValue(def, 2, {IntToken(1)})}),
      Ev({Cnd(-1, 0), Cnd(kActive, 34, def, {TextParam(u"b")})}, {SetValue(def, 3, {IntToken(1)})}),
      Ev({Cnd(-1, 0), Cnd(kActive, 20, def)}, {SetValue(def, 4, {IntToken(1)})}),
  });
  struct Step {
    int32_t x;
    int32_t raised, reached, named, lowerCase, ended;
  };
  const Step steps[] = {
      {116, 1, 1, 1, 0, 0},  // node "B" reached
      {132, 0, 1, 0, 0, 0},  // node "C"
      {148, 0, 1, 0, 0, 1},  // the end
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.x);
    RunValue zero{};
    SetInt(&zero, 0);
    for (int n = 0; n < 5 && n < o->Values()->ValueCount; ++n) SetObjectValue(o->Values(), n, zero);
    pass.Handlers();
    Always();
    EXPECT_EQ(step.x, o->X);
    EXPECT_EQ(step.raised, Value(o, 0));
    EXPECT_EQ(step.reached, Value(o, 1));
    EXPECT_EQ(step.named, Value(o, 2));
    EXPECT_EQ(step.lowerCase, Value(o, 3));
    EXPECT_EQ(step.ended, Value(o, 4));
    pass.Redisplay();
  }
}

// Going to a named node (any case) starts that node from where the object
// stands and counts it as reached; an unknown name does nothing; reversed,
// the first node has no node before it.
TEST_F(EventMovements, GoToPathNode) {
  const uint16_t def = pass.AddDefinition(MovingDefinition(image_, {ThreeNodes()}));
  Start();
  ObjectRecord* o = pass.Create(def, 100, 100);
  ASSERT_NE(nullptr, o);
  auto* path = reinterpret_cast<PathMovement*>(o->Movement()->Own);
  auto goTo = [&](const std::u16string& name) {
    SetEvents({
        Ev({Cnd(kActive, 34, def, {TextParam(u"C")})}, {SetValue(def, 0, {IntToken(7)})}),
        Ev({Cnd(-1, 0)}, {Act(kActive, 46, def, {TextParam(name)})}),
    });
    Always();
  };
  pass.Pass();
  pass.Redisplay();
  goTo(u"nowhere");
  EXPECT_EQ(1, path->NodeIndex);
  goTo(u"c");
  EXPECT_EQ(2, path->NodeIndex);
  EXPECT_EQ(0u, path->NodeProgress);
  EXPECT_EQ(116, path->NodeStartX) << "from where it stands";
  EXPECT_EQ(7, Value(o, 0)) << "the named-node event of the node reached";
  wchar_t last[8];
  PathLastNodeName(o, last, 8);
  EXPECT_STREQ(L"C", last);
  EXPECT_EQ(0, path->PauseRemaining);
  pass.Handlers();
  EXPECT_EQ(132, o->X);
  pass.Redisplay();
  // Reversed on node 2: going to "B" starts node 1 backwards.
  RunMovementRow(o, kRowReverse);
  ASSERT_EQ(1, path->Reversed);
  goTo(u"B");
  EXPECT_EQ(0, path->NodeIndex);
  EXPECT_EQ(1, path->Reversed);
  EXPECT_EQ(116, path->NodeEndX);
  const uint32_t reached = path->NodeReachedLoop;
  goTo(u"A");
  EXPECT_EQ(0, path->NodeIndex);
  EXPECT_EQ(reached, path->NodeReachedLoop) << "nothing before the first node";
}

// The movement-value actions reach the movement the object runs: the
// acceleration and deceleration (and their steps) of a built-in movement, the
// race car's rotation speed within 0..100, the allowed directions of the
// eight-direction movement; a movement plug-in gets every value as given
// through its own slots. A value for another movement's field changes
// nothing.
TEST_F(EventMovements, MovementValuesThroughActions) {
  const uint16_t eight =
      pass.AddDefinition(MovingDefinition(image_, {aw::Movement::EightDirections(50, 10, 12, 0x11111111)}));
  const uint16_t car = pass.AddDefinition(MovingDefinition(image_, {aw::Movement::RaceCar(50, 10, 12, 20)}));
  const uint16_t plugged = pass.AddDefinition(MovingDefinition(image_, {aw::Movement::Plugin(u"tmvt", 0)}));
  Start();
  PlugTmvt(plugged, 0);
  ObjectRecord* e = pass.Create(eight, 100, 100);
  ObjectRecord* c = pass.Create(car, 200, 100);
  ObjectRecord* p = pass.Create(plugged, 300, 100);
  ASSERT_TRUE(e && c && p);
  ASSERT_EQ(kMoveEightDirections, e->Motion()->MoveType);
  ASSERT_EQ(kMoveRaceCar, c->Motion()->MoveType);
  auto run = [&](uint16_t def, int action, const std::string& param) {
    SetEventText("event\n if system 0\n do active@" + std::to_string(def) + " " + std::to_string(action) + "\n " +
                 param + "\nend\n");
    Always();
  };
  const uint32_t* allowed = &reinterpret_cast<EightDirMovement*>(e->Movement()->Own)->AllowedMask;
  const int32_t* rotation = &reinterpret_cast<RaceCarMovement*>(c->Movement()->Own)->RotationStep;

  run(eight, 42, "22 37");
  EXPECT_EQ(37u, e->Movement()->Acceleration);
  EXPECT_EQ(ConvertSpeed(37), e->Movement()->AccelerationStep);
  run(eight, 43, "22 3 * 7");
  EXPECT_EQ(21u, e->Movement()->Deceleration);
  EXPECT_EQ(ConvertSpeed(21), e->Movement()->DecelerationStep);
  EXPECT_EQ(37u, e->Movement()->Acceleration) << "the acceleration stays";
  run(eight, 45, "29 0x00FF00FF");
  EXPECT_EQ(0x00FF00FFu, *allowed);
  run(eight, 44, "22 40");
  EXPECT_EQ(0x00FF00FFu, *allowed) << "no rotation speed to set";
  struct Rotation {
    int32_t value, step;
  };
  for (const Rotation r : {Rotation{40, 40}, Rotation{130, 100}, Rotation{-5, 0}, Rotation{100, 100}}) {
    run(car, 44, "22 " + std::to_string(r.value));
    EXPECT_EQ(r.step, *rotation) << r.value;
  }
  run(car, 45, "29 0x0F");
  EXPECT_EQ(100, *rotation);

  State(true);
  run(plugged, 42, "22 300");
  run(plugged, 43, "22 -4");
  run(plugged, 44, "22 130");
  run(plugged, 45, "29 0x80000001");
  run(plugged, 47, "22 400");
  const TmvtState s = State();
  EXPECT_EQ(300, s.Acceleration);
  EXPECT_EQ(-4, s.Deceleration);
  EXPECT_EQ(130, s.RotatingSpeed);
  EXPECT_EQ(0x80000001u, s.Directions);
  EXPECT_EQ(400, s.Gravity);
}

// An engine movement: selecting it calls its attach operation; the engine
// actions reach its service slot with their codes and values, the look-at
// action turns its body; its queries and the body's angle come back as
// expressions.
TEST_F(EventMovements, EngineMovementsThroughActions) {
  uint32_t engineId;
  std::memcpy(&engineId, "B2SP", 4);
  const uint16_t def =
      pass.AddDefinition(MovingDefinition(image_, {aw::Movement{}, aw::Movement::Plugin(u"tmvt", engineId)}));
  Start();
  PlugTmvt(def, 1);
  ObjectRecord* o = pass.Create(def, 100, 100);
  ASSERT_NE(nullptr, o);
  SetEvents({Ev({Cnd(-1, 0)}, {Act(kActive, 13, def, {IntParam(1)})})});
  Always();
  ASSERT_EQ(1, o->Movement()->MovementIndex);
  ASSERT_TRUE(HasEngineMovement(o));
  EXPECT_EQ(1, State().Engine31);

  float half = 1.5f, twoAndHalf = 2.5f;
  int32_t halfBits, twoAndHalfBits;
  std::memcpy(&halfBits, &half, 4);
  std::memcpy(&twoAndHalfBits, &twoAndHalf, 4);
  struct Case {
    int action;
    std::vector<aw::EventParam> params;
    intptr_t code;
    bool pair;  // the value is the address of two words
    intptr_t value;
    int32_t words[2];
  };
  const Case cases[] = {
      {68, {IntParam(5)}, 0x4400, false, 5, {}},
      {70, {IntParam(3), IntParam(4)}, 0x4600, true, 0, {3, 4}},
      {74,
       {ExpressionParam(kParamExpression, 0, {DoubleToken(1.5)}),
        ExpressionParam(kParamExpression, 0, {DoubleToken(2.5)})},
       0x4A00, true, 0, {halfBits, twoAndHalfBits}},
      {75, {IntParam(-9)}, 0x4B00, false, -9, {}},
      {78, {}, 0x4E00, false, 0, {}},
      {69, {IntParam(6)}, 0x4500, false, 6, {}},
      {71, {IntParam(7)}, 0x4700, false, 7, {}},
      {72, {IntParam(-1), IntParam(8)}, 0x4800, true, 0, {-1, 8}},
      {73, {IntParam(9)}, 0x4900, false, 9, {}},
      {79, {}, 0x4F00, false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    State(true);
    SetEvents({Ev({Cnd(-1, 0)}, {Act(kActive, c.action, def, c.params)})});
    Always();
    const TmvtState s = State();
    EXPECT_EQ(1, s.ServiceCalls);
    EXPECT_EQ(c.code, s.ServiceCode);
    if (c.pair) {
      EXPECT_EQ(c.words[0], s.ServicePair[0]);
      EXPECT_EQ(c.words[1], s.ServicePair[1]);
    } else {
      EXPECT_EQ(c.value, s.ServiceValue);
    }
  }
  // An object of the definition whose movement is not the engine's: the
  // service reaches only the engine's object.
  ObjectRecord* plain = pass.Create(def, 200, 100);
  ASSERT_NE(nullptr, plain);
  ASSERT_FALSE(HasEngineMovement(plain));
  State(true);
  SetEvents({Ev({Cnd(-1, 0)}, {Act(kActive, 71, def, {IntParam(3)}), SetValue(def, 0, {IntToken(4)})})});
  Always();
  EXPECT_EQ(1, State().ServiceCalls);
  EXPECT_EQ(4, Value(plain, 0)) << "the action walked both objects";
  DestroyObjectInstance(plain->Number, 1);

  // Queries 35 (integer) and 38 (a float), and the body's angle (83): none
  // before the look-at action, which turns the body towards (110, 90).
  auto expressions = [&] {
    SetEvents({Ev({Cnd(-1, 0)}, {SetValue(def, 0, {ObjectToken(kActive, 35, def)}),
                                 SetValue(def, 1, {ObjectToken(kActive, 38, def)}),
                                 SetValue(def, 2, {ObjectToken(kActive, 83, def)})})});
    Always();
  };
  o->Motion()->Angle = 30.0f;
  expressions();
  EXPECT_EQ(kTmvtQueryInt, Value(o, 0));
  EXPECT_EQ(2.5, GetObjectValue(o->Values(), 1).Double);
  EXPECT_EQ(30.0, GetObjectValue(o->Values(), 2).Double) << "the engine keeps no angle yet";
  aw::Position at = Place(0xFFFF, 110, 90, 0);
  at.flags = 0x0008;  // no direction
  SetEvents({Ev({Cnd(-1, 0)}, {Act(kActive, 14, def, {aw::PositionParam(aw::evt::kPosition, at)})})});
  Always();
  EXPECT_EQ(1, State().AngleSets);
  EXPECT_FLOAT_EQ(45.0f, State().Angle);
  expressions();
  EXPECT_DOUBLE_EQ(45.0, GetObjectValue(o->Values(), 2).Double);
}

// The gravity action sets a platform object's gravity within 0 to 250, and
// the gravity expression reads it back.
TEST_F(EventMovements, GravityOfAPlatformObject) {
  const uint16_t def = pass.AddDefinition(MovingDefinition(image_, {aw::Movement::Platform(50, 20, 20, 0, 10, 40)}));
  Start();
  ObjectRecord* o = pass.Create(def, 100, 100);
  ASSERT_NE(nullptr, o);
  ASSERT_EQ(kMovePlatform, o->Motion()->MoveType);
  const struct {
    int32_t set, read;
  } rows[] = {{30, 30}, {300, 250}, {-5, 0}, {250, 250}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.set);
    SetEvents({Ev({Cnd(-1, 0)}, {Act(kActive, 47, def, {IntParam(row.set)}),
                                 SetValue(def, 0, {ObjectToken(kActive, 24, def)})})});
    Always();
    EXPECT_EQ(row.read, Value(o, 0));
  }
}

// "No more objects" of a definition is raised as its last object goes at
// the end of a pass, while the object is still there; an object that leaves
// others of its definition raises nothing.
TEST_F(EventMovements, NoMoreObjectsAsTheLastGoes) {
  const uint16_t def = pass.AddDefinition(MovingDefinition(image_, {aw::Movement{}}));
  const uint16_t other = pass.AddDefinition(MovingDefinition(image_, {aw::Movement{}}));
  Start();
  ObjectRecord* first = pass.Create(def, 10, 10);
  ObjectRecord* last = pass.Create(def, 20, 10);
  ObjectRecord* watcher = pass.Create(other, 30, 10);
  ASSERT_TRUE(first && last && watcher);
  SetEvents({Ev({Cnd(kActive, 32, def)}, {AddOne(other, 0), SetValue(other, 1, {ObjectToken(kActive, 11, def)})})});
  const struct {
    ObjectRecord* going;
    int32_t raised;
  } rows[] = {{first, 0}, {last, 1}};
  for (const auto& row : rows) {
    const int32_t x = row.going->X;
    SCOPED_TRACE(x);
    MarkObjectForDestruction(pass.Run(), row.going->Number);
    pass.Redisplay();
    EXPECT_EQ(row.raised, Value(watcher, 0));
    if (row.raised) {
      EXPECT_EQ(x, Value(watcher, 1)) << "the object going is the event's";
    }
  }
  EXPECT_EQ(0, pass.Info(def)->InstanceCount);
}

// A shooter moving by an engine movement that goes at the end of the pass in
// which it fires (asked by a plug-in's destroy service, which marks it), before
// its shot makes its first move: the shot, still waiting, becomes a body of
// the engine as its shooter goes.
TEST_F(EventMovements, AShotWhoseShooterGoesFirstBecomesABody) {
  uint32_t engineId;
  std::memcpy(&engineId, "B2SP", 4);
  const uint16_t shooterDef = pass.AddDefinition(MovingDefinition(image_, {aw::Movement::Plugin(u"tmvt", engineId)}));
  const uint16_t shotDef = pass.AddDefinition(MovingDefinition(image_, {aw::Movement{}}));
  const uint16_t engineDef = pass.AddDefinition(MovingDefinition(image_, {aw::Movement{}}));
  Start();
  PlugTmvt(shooterDef, 0);
  ObjectRecord* shooter = pass.Create(shooterDef, 100, 100);
  ASSERT_NE(nullptr, shooter);
  ASSERT_TRUE(HasEngineMovement(shooter));
  // The engine object outlives the fixture's destruction of the objects,
  // which asks it to destroy the body.
  static EngineObjectRecord engine;
  static std::vector<uintptr_t> bodiesFor;
  engine = EngineObjectRecord{};
  bodiesFor.clear();
  engine.CreateBody = [](ObjectRecord*, uintptr_t, float, uintptr_t* block) -> uintptr_t {
    bodiesFor.push_back(block[2]);
    return 0x77;
  };
  PlaceEngineObject(pass, engineDef, &engine);
  struct Removed {
    ObjectPass& pass;
    ~Removed() { RemoveEngineObject(pass, &engine); }
  } removed{pass};
  SetEvents({Ev({Cnd(-1, 0)}, {Act(kActive, 29, shooterDef, {ShootParam(shooterDef, shotDef, 64)})})});
  Always();
  MarkObjectForDestruction(pass.Run(), shooter->Number);
  ASSERT_EQ(1u, ObjectsOf(pass, shotDef).size());
  ObjectRecord* shot = ObjectsOf(pass, shotDef)[0];
  const auto* fields = reinterpret_cast<const ShotMovement*>(shot->Movement()->Own);
  EXPECT_EQ(1, fields->AttachPending) << "waiting in the pass it was fired";
  pass.Redisplay();
  EXPECT_TRUE(ObjectsOf(pass, shooterDef).empty());
  EXPECT_EQ(0, fields->AttachPending);
  EXPECT_EQ(std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(shot)}, bodiesFor);
  EXPECT_EQ(0x77u, fields->Body);
}

// Events queued for an object (by its destroy routine, or left in the queue
// past the chain bound) are dropped when it goes at the end of a pass; the
// others run, and the queue goes on taking events at its end.
TEST_F(EventMovements, QueuedEventsOfAnObjectGoWithIt) {
  const uint16_t def = pass.AddDefinition(MovingDefinition(image_, {aw::Movement{}}));
  Start();
  ObjectRecord* going = pass.Create(def, 10, 10);
  ObjectRecord* staying = pass.Create(def, 20, 10);
  ASSERT_TRUE(going && staying);
  static std::vector<std::pair<ObjectRecord*, uint32_t>> ran;
  ran.clear();
  const DeferredHandler log = [](ObjectRecord* object, uint32_t code) { ran.emplace_back(object, code); };
  for (const auto& [object, code] : {std::pair{going, 1u}, {staying, 2u}, {going, 3u}})
    ASSERT_TRUE(QueueDeferredEvent(log, code, 0, object, 0));
  MarkObjectForDestruction(pass.Run(), going->Number);
  pass.Redisplay();
  ASSERT_TRUE(QueueDeferredEvent(log, 4, 0, staying, 0));
  ProcessDeferredEvents();
  const std::vector<std::pair<ObjectRecord*, uint32_t>> expected = {{staying, 2}, {staying, 4}};
  EXPECT_EQ(expected, ran);
}

// An animated object's definition with every combination of the bits of
// the background object, the saved background, movements, animations,
// values and a sprite: its object is made with the parts its flags give and
// no others, and runs pass after pass, with a program that acts on each of
// them and reads them through a second object: a part it lacks is left as
// it is and reads as nothing, a part it has does what it always does. The
// destroy action then takes it away.
TEST_F(EventMovements, EveryCombinationOfTheParts) {
  const uint32_t bits[] = {0x2, 0x4, 0x10, 0x20, 0x100, 0x200};
  std::vector<std::pair<uint32_t, uint16_t>> defs;  // flags, definition
  for (uint32_t combination = 0; combination < 64; ++combination) {
    aw::ObjectData data = MovingDefinition(image_, {aw::Movement::BouncingBall(8, 1)});  // 1 pixel a pass, right
    data.flags = 0;
    for (int i = 0; i < 6; ++i)
      if (combination & (1u << i)) data.flags |= bits[i];
    data.values = {7};
    defs.emplace_back(data.flags, pass.AddDefinition(data));
  }
  aw::ObjectData probeData = MovingDefinition(image_, {});
  probeData.flags = aw::ObjectData::kAnimations | aw::ObjectData::kValues | aw::ObjectData::kSprite;
  const uint16_t probeDef = pass.AddDefinition(probeData);
  Start();
  ObjectRecord* probe = pass.Create(probeDef, 300, 300);
  ASSERT_NE(nullptr, probe);
  // Each pass: the speed, direction and animation set, hidden and shown, a
  // flag and a value set; the probe takes the speed, animation, value 1,
  // flag 3 and x of the object, and 1 when its speed compares equal to 8.
  const std::string perPass = R"(
    event
      if system 0
      do o 6
        22 8
      do o 23
        29 1
      do o 17
        22 1
      do o 26
      do o 27
      do o 35
        22 3
      do o 31
        3 1
        22 5
      do p 31
        3 0
        22 e(o, 3)
      do p 31
        3 1
        22 e(o, 14)
      do p 31
        3 2
        22 e(o, 30)(1)
      do p 31
        3 3
        22 e(o, 13)(3)
      do p 31
        3 4
        22 e(o, 11)
      do p 31
        3 5
        22 0
    end
    event
      if system 0
      if o 14
        23 = 8
      do p 31
        3 5
        22 1
    end
  )";
  constexpr int kPasses = 3;
  for (const auto& [flags, def] : defs) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << flags);
    const bool moves = flags & 0x10, animated = flags & 0x20, values = flags & 0x100, sprite = flags & 0x200;
    ObjectRecord* o = pass.Create(def, 100, 100);
    ASSERT_NE(nullptr, o) << "made: its parts are what its flags give";
    const uint16_t number = o->Number;
    EXPECT_EQ((flags & 0x230) != 0, o->Motion() != nullptr);
    EXPECT_EQ(moves, o->Movement() != nullptr);
    EXPECT_EQ(animated, o->Animation() != nullptr);
    EXPECT_EQ(sprite, o->Sprite() != nullptr);
    EXPECT_EQ(values, o->Values() != nullptr);
    const std::string names =
        "define o active@" + std::to_string(def) + "\ndefine p active@" + std::to_string(probeDef) + "\n";
    SetEventText(names + perPass);
    for (int i = 0; i < kPasses; ++i) {
      pass.Handlers();
      Always();
      pass.Redisplay();
      pass.Draw();
    }
    ASSERT_EQ(o, pass.Object(number));
    EXPECT_EQ(moves ? 100 + kPasses : 100, o->X);
    EXPECT_EQ(moves ? 8 : 0, Value(probe, 0)) << "speed";
    EXPECT_EQ(animated ? 1 : 0, Value(probe, 1)) << "animation";
    EXPECT_EQ(values ? 5 : 0, Value(probe, 2)) << "value 1";
    if (values) {
      EXPECT_EQ(7, Value(o, 0)) << "value 0 from the definition";
    }
    EXPECT_EQ(values ? 1 : 0, Value(probe, 3)) << "flag 3";
    EXPECT_EQ(o->X, Value(probe, 4)) << "x";
    EXPECT_EQ(moves ? 1 : 0, Value(probe, 5)) << "its speed compared";
    EXPECT_EQ(0, GetObjectDirection(o));
    if (const MotionArea* m = o->Motion()) {
      EXPECT_EQ(sprite, m->Sprite != nullptr);
      EXPECT_EQ(animated ? image_ : 0u, m->Image);
    }
    if (const SpritePart* part = o->Sprite()) {
      EXPECT_EQ(0, part->State & kSpriteHidden) << "shown again";
    }
    SetEventText(names + "event\n if system 0\n do o 24\nend\n");
    Always();
    pass.Redisplay();
    pass.Draw();
    EXPECT_EQ(nullptr, pass.Object(number)) << "destroyed";
    EXPECT_EQ(1u, pass.Run()->ObjectCount);
  }
}

// Texts: one placed by the frame and one made by an action, of one
// definition on a frame of two layers.
using PlacedTexts = PassWithEngine<2>;

uint16_t AddTextDefinition(ObjectPass& pass) {
  aw::TextBlock block;
  block.width = 60;
  block.height = 20;
  block.paragraphs = {{0, 0, 0x000000, u"Hello"}};
  aw::ObjectData data;
  data.flags = aw::ObjectData::kMovements | aw::ObjectData::kSprite;
  data.kindData = block.Encode(aw::TextForm::Wide);
  return pass.AddDefinition(data, 3);
}

// The common destroy action destroys a text made by an action and only hides
// a text the frame placed, which stays for the display actions.
TEST_F(PlacedTexts, TheDestroyActionHidesAPlacedText) {
  const uint16_t def = AddTextDefinition(pass);
  Start();
  ObjectRecord* placed = pass.Create(def, 40, 50, 0, kCreatePlaced | kCreatePlacedText);
  ObjectRecord* made = pass.Create(def, 90, 50);
  ASSERT_TRUE(placed && made);
  const uint16_t placedNumber = placed->Number;
  SetEvents({Ev({Cnd(-1, 0)}, {Act(3, 24, def)})});
  Always();
  pass.Redisplay();
  EXPECT_EQ(1, pass.Info(def)->InstanceCount) << "the text made by an action is gone";
  ASSERT_EQ(placed, pass.Object(placedNumber));
  EXPECT_NE(0, placed->CreationNumber);
  EXPECT_TRUE(placed->Sprite()->State & kSpriteHidden);
  EXPECT_FALSE(placed->Sprite()->State & kSpriteMeantShown);
  EXPECT_TRUE(placed->RunFlags & kRunTextCreatedHidden);
}

// The text's own destroy action hides a placed text for good: moved to
// another layer it stays hidden.
TEST_F(PlacedTexts, ATextHiddenByItsDestroyActionStaysHiddenOnAnotherLayer) {
  const uint16_t def = AddTextDefinition(pass);
  Start();
  ObjectRecord* placed = pass.Create(def, 40, 50, 0, kCreatePlaced | kCreatePlacedText);
  ASSERT_NE(nullptr, placed);
  ASSERT_FALSE(placed->Sprite()->State & kSpriteHidden);
  SetEvents({Ev({Cnd(-1, 0)}, {Act(3, 80, def), Act(3, 61, def, {IntParam(2)})})});
  Always();
  pass.Redisplay();
  ASSERT_EQ(1, placed->Layer);
  EXPECT_TRUE(placed->Sprite()->State & kSpriteHidden);
  EXPECT_FALSE(placed->Sprite()->State & kSpriteMeantShown);
}

}  // namespace
