// Position files of a running frame: a frame's state saved, changed and
// loaded back; the files refused by their header and the frame they name;
// the save that cannot be written whole. The frame is the pass harness's
// (synthetic objects, real creation, movements and animations).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "application/position/position_file.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "ground/records/position_hooks.h"
#include "ground/records/resting_objects.h"
#include "ground/records/runtime_hooks.h"
#include "events.h"
#include "movements.h"
#include "objects/instances/object_instances.h"
#include "objects/movements/movement_engine.h"
#include "objects/movements/path_movement.h"
#include "objects/movements/platform_movement.h"
#include "objects/movements/shot_movement.h"
#include "objects/values/object_values.h"
#include "scene/frames/frame_start.h"
#include "scene/frames/run_frame.h"
#include "scene/frames/run_globals.h"
#include "support/files.h"
#include "support/guard.h"
#include "support/object_pass.h"
#include "velm/sprite.h"
#include "velm/stream.h"
#include "velm/surface_handle.h"

namespace {

namespace aw = velm::appwriter;
using velm::ObjectRecord;
using velmtest::Bytes;

aw::PathNode Node(int16_t dx, int16_t dy, uint8_t speed) {
  aw::PathNode node;
  node.dx = dx;
  node.dy = dy;
  node.speed = speed;
  return node;
}

// An event program of two events of one condition and one action each,
// with its end word.
Bytes TwoEvents() {
  aw::EventProgram program;
  const aw::EventGroup event = aw::Event({aw::Condition(aw::evt::kSystem, 0)}, {aw::Action(0, 0)});
  program.events = {event, event};
  Bytes bytes = program.EncodeEvents();
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// The event program's states: each event's flag word and run words and its
// items' flag bytes.
void SetEventStates(Bytes& program, uint8_t seed) {
  for (size_t at : {size_t{0}, size_t{46}}) {
    for (int i : {4, 5, 8, 9, 10, 11, 12, 13, 14, 15}) program[at + i] = static_cast<uint8_t>(seed + i);
    program[at + 16 + 10] = program[at + 16 + 11] = static_cast<uint8_t>(seed * 3);
    program[at + 32 + 10] = program[at + 32 + 11] = static_cast<uint8_t>(seed * 5);
  }
}

class PositionFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    image = static_cast<uint16_t>(pass.AddImage(8, 8, 4, 4));
    aw::ObjectData ball = velmtest::MovingDefinition(image, {aw::Movement::BouncingBall(40, 0xFFFFFFFF, 10, 2, 4)});
    ball.values = {1, 2, 3};
    ball.strings = {u"first"};
    ballDef = pass.AddDefinition(ball);
    aw::PathMovement path;
    path.nodes = {Node(30, 0, 20), Node(0, 30, 20), Node(-30, -30, 20)};
    path.loop = 1;
    pathDef = pass.AddDefinition(velmtest::MovingDefinition(image, {aw::Movement::Path(path)}));
    stillDef = pass.AddDefinition(velmtest::MovingDefinition(image, {aw::Movement{}}));
    platformDef = pass.AddDefinition(velmtest::MovingDefinition(image, {aw::Movement::Platform(50, 10, 10, 1, 20, 30)}));
    pass.Start();
    app = pass.App();
    frame = pass.Frame();
    // The frame places one object of each definition (placements are what
    // says a frame uses a definition); none is created at the start.
    for (uint16_t def : {ballDef, pathDef, stillDef, platformDef}) {
      velm::FramePlacement placement{};
      placement.Handle = def;
      placement.DefHandle = def;
      placement.ParentHandle = 0xFFFF;
      placements.push_back(placement);
    }
    frame->Placements = placements.data();
    frame->PlacementCount = static_cast<int32_t>(placements.size());
    name = L"Position test";
    app->Name = const_cast<wchar_t*>(name.c_str());
    app->CurrentFrame = 2;
    program = TwoEvents();
    frame->eventProgram = program.data();
    frame->eventProgramSize = static_cast<uint32_t>(program.size());
    velm::GrowGlobalValues(app, 4);
    strings.assign(3, nullptr);
    app->GlobalStrings = strings.data();
    app->GlobalStringCount = 3;
    app->PlayersScores = scores;
    app->PlayersLives = lives;
    velm::PositionSeams.ShowMessage = [](velm::PlayerApp*, int id) { Messages().push_back(id); };
    velm::PositionSeams.FileDialog = [](velm::PlayerApp*, bool, wchar_t*, uint32_t) { return false; };
    Messages().clear();
  }
  void TearDown() override {
    for (wchar_t*& s : strings) velm::FreeAndClear(s);
    app->GlobalStrings = nullptr;
    app->GlobalStringCount = 0;
    app->Name = nullptr;
    app->PlayersScores = app->PlayersLives = nullptr;
    frame->eventProgram = nullptr;
    frame->Placements = nullptr;
    frame->PlacementCount = 0;
    velm::PositionSeams = saved;
  }

  static std::vector<int>& Messages() {
    static std::vector<int> messages;
    return messages;
  }

  void SetGlobals(int32_t base, const wchar_t* text) {
    for (uint32_t i = 0; i < app->GlobalValueCount; ++i) {
      app->GlobalValues[i] = velm::RunValue{};
      app->GlobalValues[i].Int = base + static_cast<int32_t>(i);
    }
    app->GlobalValues[3].Type = velm::kValueDouble;
    app->GlobalValues[3].Double = base / 4.0;
    velm::FreeAndClear(strings[1]);
    strings[1] = velm::AllocTextCopy(text, wcslen(text));
    for (int i = 0; i < 4; ++i) {
      scores[i] = ~(base * 10 + i);
      lives[i] = ~(base + i);
    }
    SetEventStates(program, static_cast<uint8_t>(base));
  }

  // Everything a load must give back, as text.
  std::string Dump() const {
    std::ostringstream out;
    const velm::RunFrame* run = velm::CurrentRunFrame();
    out << "run " << run->LoopCount << ' ' << run->RandomSeed << ' ' << run->CreationCounter << ' ' << run->ScrollX
        << ' ' << run->ControlsMask << ' ' << run->PassCounter << '\n';
    for (uint32_t i = 0; i < app->GlobalValueCount; ++i)
      out << "value " << app->GlobalValues[i].Type << ' ' << app->GlobalValues[i].Int << ' '
          << (app->GlobalValues[i].Type == velm::kValueDouble ? app->GlobalValues[i].Double : 0) << '\n';
    for (wchar_t* s : strings) out << "string " << (s ? velmtest::Narrow(s) : "(none)") << '\n';
    for (int i = 0; i < 4; ++i) out << "player " << scores[i] << ' ' << lives[i] << '\n';
    out << "events";
    for (uint8_t b : program) out << ' ' << int{b};
    out << '\n';
    for (uint32_t n = 0; n < run->MaxObjects; ++n) {
      const ObjectRecord* o = run->ObjectTable[n].object;
      if (!o) continue;
      const velm::MotionArea* m = o->Motion();
      out << "object " << n << ' ' << o->CreationNumber << ' ' << o->DefHandle << ' ' << o->X << ',' << o->Y << ' '
          << o->XFraction << ',' << o->YFraction << ' ' << o->ObjectFlags << ' ' << o->RunFlags << ' ' << o->Layer
          << " prev " << o->PreviousInstance << " next " << o->NextInstance << '\n';
      out << " motion " << m->Direction << ' ' << m->Speed << ' ' << m->Image << ' ' << m->Angle << ' '
          << m->WantedAnimation << ' ' << m->MoveType << ' ' << m->PreviousX << ',' << m->PreviousY << '\n';
      const velm::MovementPart* mv = o->Movement();
      out << " movement " << mv->MovementIndex << ' ' << mv->Acceleration << ' ' << mv->MoveInterrupted;
      if (m->MoveType == 5) {
        const auto* p = reinterpret_cast<const velm::PathMovement*>(mv->Own);
        out << " path " << p->NodeIndex << ' ' << (p->CurrentNode - p->PathData) << ' ' << p->NodeProgress << ' '
            << p->PathOriginX << ',' << p->PathOriginY;
      } else {
        for (size_t b = 0; b < sizeof(velm::BallMovement); ++b) out << ' ' << int{mv->Own[b]};
      }
      out << '\n';
      const velm::AnimationPart* a = o->Animation();
      out << " animation " << a->CurrentAnimation << ' ' << a->CurrentDirection << ' ' << a->CurrentAnimFrame << ' '
          << a->FrameCount << ' ' << (a->AnimationRecord - o->DefData) << ' '
          << (a->DirectionRecord ? a->DirectionRecord - a->AnimationRecord : 0) << '\n';
      const velm::SpritePart* s = o->Sprite();
      out << " sprite " << s->Layer << ' ' << s->Order << ' ' << s->InkEffect << ' ' << s->State << '\n';
      const velm::ValuesPart* v = o->Values();
      out << " values " << v->ValueCount << ' ' << v->Flags;
      for (int32_t i = 0; i < v->ValueCount; ++i) out << ' ' << v->Values[i].Int;
      for (int32_t i = 0; i < v->StringCount; ++i)
        out << " '" << (v->Strings[i] ? velmtest::Narrow(v->Strings[i]) : "") << "'";
      out << '\n';
    }
    for (uint32_t i = 0; i < run->ObjectInfoCount && run->ObjectInfos[i].Handle != 0xFFFF; ++i)
      out << "info " << i << ' ' << run->ObjectInfos[i].FirstInstance << ' ' << run->ObjectInfos[i].InstanceCount
          << '\n';
    out << "sprites";
    DisplayWindow* display = run->Display;
    for (SpriteRec* s = GetFirstSprite(display, -1, 0); s; s = GetNextSprite(display, s, 0))
      out << ' ' << reinterpret_cast<const ObjectRecord*>(GetSpriteUserData(display, s))->Number;
    out << '\n';
    // What each sprite shows and how, as the next redraw draws it (a sprite
    // made again waits for that redraw: its change mark is left out).
    for (SpriteRec* s = GetFirstSprite(display, -1, 0); s; s = GetNextSprite(display, s, 0)) {
      RECT rect = {};
      GetSpriteRect(display, s, &rect);
      out << "sprite " << reinterpret_cast<const ObjectRecord*>(GetSpriteUserData(display, s))->Number << ' '
          << (GetSpriteFlags(display, s) & ~SPR_CHANGED) << ' ' << GetSpriteLayer(display, s) << ' ' << SpriteOrderOf(s) << ' '
          << rect.left << ',' << rect.top << ',' << rect.right << ',' << rect.bottom << '\n';
    }
    return out.str();
  }

  HANDLE Create(const std::wstring& path) { return CreateFileHandleW(path.c_str()); }
  HANDLE Open(const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  int Load(const std::wstring& path, int32_t frameWord = 0, int32_t* out = nullptr) {
    HANDLE file = Open(path);
    int32_t word = frameWord;
    const int result = velm::LoadAppPosition(file, &word);
    CloseFileHandle(file);
    if (out) *out = word;
    return result;
  }
  bool Save(const std::wstring& path) {
    HANDLE file = Create(path);
    const int saved = velm::SaveAppPosition(file);
    CloseFileHandle(file);
    return saved != 0;
  }

  velmtest::ObjectPass pass;
  velmtest::TempFolder folder;
  velm::PlayerApp* app = nullptr;
  velm::FrameData* frame = nullptr;
  uint16_t image = 0, ballDef = 0, pathDef = 0, stillDef = 0, platformDef = 0;
  std::wstring name;
  Bytes program;
  std::vector<wchar_t*> strings;
  std::vector<velm::FramePlacement> placements;
  int32_t scores[4] = {}, lives[4] = {};
  velm::PositionHooksForTests saved = velm::PositionSeams;
};

TEST_F(PositionFrames, ALoadGivesBackTheSavedState) {
  for (int i = 0; i < 3; ++i) pass.Create(ballDef, 100 + 40 * i, 100, 8 * i);
  ObjectRecord* walker = pass.Create(pathDef, 300, 200);
  pass.Create(pathDef, 200, 300);
  ASSERT_NE(walker, nullptr);
  velm::SetObjectValue(walker->Values(), 5, velm::RunValue{velm::kValueInteger, 0, {55}});
  velm::SetObjectString(walker->Values(), 2, L"walker");
  walker->Values()->Flags = 0x8001;
  SetGlobals(7, L"seven");
  pass.Pass(13);
  MoveSpriteToBack(pass.Display(), walker->Motion()->Sprite);
  const std::string before = Dump();
  const std::wstring path = folder.File(L"state.vlp");
  ASSERT_TRUE(Save(path));

  // Everything changes: objects move on, one goes, another comes, values,
  // globals and event states change.
  pass.Pass(9);
  velm::DestroyObjectInstance(1, 1);
  pass.Create(ballDef, 10, 10);
  velm::SetObjectValue(walker->Values(), 5, velm::RunValue{velm::kValueInteger, 0, {-1}});
  SetGlobals(21, L"twenty-one");
  ASSERT_NE(Dump(), before);

  EXPECT_EQ(Load(path), 1);
  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(Messages(), std::vector<int>{});
  EXPECT_EQ(velm::CurrentRunFrame()->PositionLoadMark, velm::CurrentRunFrame()->LoopCount);
}

// A file of fewer global values than the application now has gives back
// those it holds and resets the others, the first of them included.
TEST_F(PositionFrames, GlobalValuesBeyondTheFilesAreReset) {
  SetGlobals(7, L"seven");
  const std::wstring path = folder.File(L"globals.vlp");
  ASSERT_TRUE(Save(path));
  ASSERT_TRUE(velm::GrowGlobalValues(app, 7));
  SetGlobals(50, L"fifty");
  ASSERT_EQ(7u, app->GlobalValueCount);
  EXPECT_EQ(Load(path), 1);
  const int32_t expected[] = {7, 8, 9, 0, 0, 0, 0};
  for (uint32_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    const velm::RunValue v = app->GlobalValues[i];
    if (i == 3) {
      EXPECT_EQ(velm::kValueDouble, v.Type);
      EXPECT_EQ(7 / 4.0, v.Double);
      continue;
    }
    EXPECT_EQ(velm::kValueInteger, v.Type);
    EXPECT_EQ(expected[i], v.Int);
  }
}

// Still objects that the frame loop no longer handles (they rest) are
// moved; a load puts them back where they were saved, and there they show
// and rest again.
TEST_F(PositionFrames, RestingObjectsComeBack) {
  std::vector<ObjectRecord*> stills;
  for (int i = 0; i < 5; ++i) stills.push_back(pass.Create(stillDef, 50 + 60 * i, 80));
  pass.Create(ballDef, 200, 300, 4);
  pass.Pass(3);
  pass.Draw();
  for (ObjectRecord* o : stills) ASSERT_TRUE(velm::IsObjectResting(pass.Run(), o->Number));
  const std::string before = Dump();
  const std::wstring path = folder.File(L"still.vlp");
  ASSERT_TRUE(Save(path));
  for (ObjectRecord* o : stills) velm::SetObjectPositionService(o, o->X + 7, 200);
  pass.Pass(2);
  ASSERT_NE(Dump(), before);

  EXPECT_EQ(Load(path), 1);
  EXPECT_EQ(Dump(), before);
  pass.Pass(2);
  pass.Draw();
  for (uint32_t n = 0; n < 5; ++n) {
    ObjectRecord* o = pass.Object(n);
    ASSERT_NE(nullptr, o);
    EXPECT_EQ(o->X, 50 + 60 * static_cast<int32_t>(n));
    EXPECT_EQ(o->Y, 80);
    RECT rect = {};
    GetSpriteRect(pass.Display(), o->Motion()->Sprite, &rect);
    EXPECT_EQ(rect.left, o->X - 4);
    EXPECT_EQ(rect.top, 76);
    EXPECT_EQ(o->Motion()->Moved, 0) << "the load's redisplay request was served";
    EXPECT_TRUE(velm::IsObjectResting(pass.Run(), n));
  }
}

// The objects' stacking order comes back, whether the objects made again
// already stand in it or must be brought to the front one by one.
TEST_F(PositionFrames, TheStackingOrderComesBack) {
  std::vector<uint16_t> numbers;
  for (int i = 0; i < 5; ++i) numbers.push_back(pass.Create(i % 2 ? pathDef : ballDef, 40 * i, 50)->Number);
  auto order = [] {
    std::vector<uint16_t> numbers;
    DisplayWindow* display = velm::CurrentRunFrame()->Display;
    for (SpriteRec* s = GetFirstSprite(display, -1, 0); s; s = GetNextSprite(display, s, 0))
      numbers.push_back(reinterpret_cast<const ObjectRecord*>(GetSpriteUserData(display, s))->Number);
    return numbers;
  };
  const struct {
    const char* what;
    int toBack, toFront;  // objects moved before the save (-1 none)
  } cases[] = {
      {"as made", -1, -1}, {"the last at the back", 4, -1}, {"the first at the front", -1, 0},
      {"the middle at the back", 2, -1}, {"two moved", 3, 1},
  };
  const std::wstring path = folder.File(L"order.vlp");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto sprite = [&](int i) { return velm::CurrentRunFrame()->ObjectTable[numbers[i]].object->Motion()->Sprite; };
    if (c.toBack >= 0) MoveSpriteToBack(pass.Display(), sprite(c.toBack));
    if (c.toFront >= 0) MoveSpriteToFront(pass.Display(), sprite(c.toFront));
    const std::vector<uint16_t> saved = order();
    ASSERT_TRUE(Save(path));
    ASSERT_EQ(Load(path), 1);
    EXPECT_EQ(order(), saved);
    // The next case starts from the objects as made again.
    ASSERT_EQ(Load(path), 1);
  }
}

// A file refused by its header or its frame leaves the frame as it runs,
// with the message of its code; with a frame word only the header is read.
TEST_F(PositionFrames, RefusedFilesLeaveTheFrameRunning) {
  pass.Create(ballDef, 100, 100);
  pass.Create(pathDef, 200, 100);
  const std::wstring path = folder.File(L"base.vlp");
  ASSERT_TRUE(Save(path));
  const Bytes whole = velmtest::ReadWholeFile(path);
  const size_t nameAt = 17, wordAt = nameAt + 2 * (name.size() + 1), frameAt = wordAt + 4;
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    size_t keep;
    int message;  // string id, 0 none
  } cases[] = {
      {"not a position file", 3, 'X', 0, 131},
      {"version of another runtime", 13, 0x15, 0, 133},
      {"version without its high bit", 14, 0x00, 0, 0},
      {"another application's name", nameAt, 'Q', 0, 132},
      {"another position word", wordAt, 9, 0, 132},
      {"another frame", frameAt, 5, 0, 135},
      {"cut in the header text", 0, 0, 10, 130},
      {"cut in the name", 0, 0, nameAt + 3, 133},
  };
  const std::string before = Dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = whole;
    if (c.keep) {
      file.resize(c.keep);
    } else {
      file[c.at] = c.value;
    }
    const std::wstring damaged = folder.Make(L"damaged.vlp", file);
    Messages().clear();
    EXPECT_EQ(Load(damaged), 1);
    EXPECT_EQ(Messages(), c.message ? std::vector<int>{c.message} : std::vector<int>{});
    if (c.message) {
      EXPECT_EQ(Dump(), before);
    }
  }
  // The header alone: the stored frame, result 0, no message.
  Messages().clear();
  int32_t frameNumber = 0;
  EXPECT_EQ(Load(path, -1, &frameNumber), 0);
  EXPECT_EQ(frameNumber, 2);
  EXPECT_TRUE(Messages().empty());
}

// A save that cannot be written whole leaves the file it would replace as
// it was, and says so.
TEST_F(PositionFrames, AFailedSaveKeepsTheOldFile) {
  pass.Create(ballDef, 100, 100);
  const std::wstring path = folder.File(L"kept.vlp");
  const Bytes old = {'o', 'l', 'd'};
  velmtest::WriteWholeFile(path, old);
  static std::wstring chosen;
  chosen = path;
  velm::PositionSeams.FileDialog = [](velm::PlayerApp*, bool, wchar_t* out, uint32_t capacity) {
    wcsncpy(out, chosen.c_str(), capacity);
    return true;
  };
  // The disk fills after the first 200 bytes.
  static uint32_t written;
  written = 0;
  velm::PositionSeams.WriteBytes = [](HANDLE file, const uint8_t* data, uint32_t n) {
    if (written + n > 200) return false;
    written += n;
    return WriteFileHandle(file, data, static_cast<int>(n)) == FILE_OK;
  };
  EXPECT_EQ(velm::SaveAppPosition(INVALID_HANDLE_VALUE), 0);
  EXPECT_EQ(velmtest::ReadWholeFile(path), old);
  EXPECT_EQ(Messages(), std::vector<int>{140});
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(folder.File(L"*").c_str(), &found);
  int files = 0;
  do files += !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  while (FindNextFileW(search, &found));
  FindClose(search);
  EXPECT_EQ(files, 1);
  // Written whole, the new file replaces the old one.
  velm::PositionSeams.WriteBytes = saved.WriteBytes;
  Messages().clear();
  EXPECT_EQ(velm::SaveAppPosition(INVALID_HANDLE_VALUE), 1);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Load(path), 1);
}

// Memory that runs out once the frame was emptied: the load reports 0, so
// that the frame starts again, with the memory message.
TEST_F(PositionFrames, OutOfMemoryAfterTheFrameWasEmptiedAsksForAFreshStart) {
  pass.Create(ballDef, 100, 100);
  const std::wstring path = folder.File(L"memory.vlp");
  ASSERT_TRUE(Save(path));
  Messages().reserve(8);
  velmtest::FailOperatorNewAfter(1);  // the application's name read first
  const int result = Load(path);
  velmtest::FailOperatorNew(false);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Messages(), std::vector<int>{8});
}

// The frame loop's requests without a file chosen: the frame goes on.
TEST_F(PositionFrames, RequestsWithoutAFileKeepTheFrameRunning) {
  pass.Create(ballDef, 100, 100);
  velm::InstallPositionFiles();
  const std::string before = Dump();
  for (int32_t request : {velm::kEndLoadPosition, velm::kEndLoadPositionHere}) {
    velm::CurrentRunFrame()->EndRequest = static_cast<int16_t>(request);
    EXPECT_EQ(velm::Hooks.PositionRequest(request), 0);
    EXPECT_EQ(velm::CurrentRunFrame()->EndRequest, 0);
  }
  EXPECT_EQ(Dump(), before);
  EXPECT_TRUE(Messages().empty());
  // A file that names another frame: the frame is left for that one, which
  // loads the file at its start.
  const std::wstring path = folder.File(L"other.vlp");
  app->CurrentFrame = 4;
  ASSERT_TRUE(Save(path));
  app->CurrentFrame = 2;
  velm::CurrentRunFrame()->PositionFileName = velm::AllocTextCopy(path.c_str(), path.size());
  EXPECT_EQ(velm::Hooks.PositionRequest(velm::kEndLoadPosition), velm::kEndJump);
  EXPECT_EQ(velm::CurrentRunFrame()->EndRequestParam, 0x8004u);
  ASSERT_NE(app->StartPosition, nullptr);
  EXPECT_EQ(std::wstring(app->StartPosition), path);
  velm::FreeAndClear(app->StartPosition);
  velm::Hooks = velm::RuntimeHooks{};
}

// A kept position file refused at the start of its frame (changed since the
// request, or gone), before any run exists: its message is shown and the
// frame starts from its beginning.
TEST_F(PositionFrames, AFileRefusedAtTheFrameStartStartsTheFrameAfresh) {
  const std::wstring other = folder.File(L"other.vlp");
  app->CurrentFrame = 4;
  ASSERT_TRUE(Save(other));
  app->CurrentFrame = 2;
  const struct {
    const char* what;
    std::wstring file;
    int message;
  } cases[] = {
      {"saved on another frame", other, 135},
      {"not a position file", folder.Make(L"text.vlp", Bytes(40, 'x')), 131},
      {"gone", folder.File(L"gone.vlp"), 130},
  };
  velm::InstallPositionFiles();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    velm::DestroyAllObjects();
    velm::FreeRunFrame();
    ASSERT_EQ(frame->Run, nullptr);
    app->StartPosition = velm::AllocTextCopy(c.file.c_str(), c.file.size());
    Messages().clear();
    EXPECT_EQ(velm::StartFrameRun(false), 0);
    EXPECT_EQ(Messages(), std::vector<int>{c.message});
    EXPECT_EQ(app->StartPosition, nullptr);
    ASSERT_NE(frame->Run, nullptr);
    EXPECT_EQ(velm::CurrentRunFrame(), frame->Run);
    EXPECT_EQ(frame->Run->ObjectCount, placements.size()) << "the frame's placements are created";
  }
  velm::Hooks = velm::RuntimeHooks{};
}

// A position inside a larger file (a sub-application's inside its
// parent's): the save leaves the file right after it, and so does the load,
// which reads ahead.
TEST_F(PositionFrames, PositionsFollowEachOtherInOneFile) {
  ObjectRecord* ball = pass.Create(ballDef, 100, 100);
  const std::wstring path = folder.File(L"two.vlp");
  HANDLE file = Create(path);
  ASSERT_TRUE(velm::SaveAppPosition(file));
  ball->X = 333;
  ASSERT_TRUE(velm::SaveAppPosition(file));
  const uint8_t tail[4] = {'E', 'N', 'D', '!'};
  ASSERT_TRUE(velm::WritePositionBytes(file, tail, 4));
  CloseFileHandle(file);
  file = Open(path);
  int32_t frameWord = 0;
  EXPECT_EQ(velm::LoadAppPosition(file, &frameWord), 1);
  EXPECT_EQ(velm::CurrentRunFrame()->ObjectTable[0].object->X, 100);
  EXPECT_EQ(velm::LoadAppPosition(file, &frameWord), 1);
  EXPECT_EQ(velm::CurrentRunFrame()->ObjectTable[0].object->X, 333);
  uint8_t end[4] = {};
  EXPECT_TRUE(velm::ReadPositionBytes(file, end, 4));
  EXPECT_EQ(0, memcmp(end, tail, 4));
  CloseFileHandle(file);
  EXPECT_TRUE(Messages().empty());
}

// A shot keeps its shooter through a load; a path its node.
// A load draws the frame again at once: the objects show where the file put
// them before any further pass, whatever the window held.
TEST_F(PositionFrames, ALoadRedrawsTheFrameAtOnce) {
  ObjectRecord* still = pass.Create(stillDef, 100, 100);
  ASSERT_NE(nullptr, still);
  pass.Pass(1);
  pass.Draw();
  auto pixel = [&](int x, int y) {
    uint32_t colour = 0;
    pass.Display()->mainSurface->GetPixel(x, y, &colour);
    return colour & 0xFFFFFF;
  };
  // The object's colour, and the background's where it is not.
  const uint32_t object = pixel(100, 100);
  ASSERT_NE(object, pixel(300, 100));
  const std::wstring file = folder.File(L"drawn.vlp");
  ASSERT_TRUE(Save(file));
  velm::SetObjectPositionService(still, 300, 100);
  pass.Pass(1);
  pass.Display()->mainSurface->Fill(0x123456);
  ASSERT_EQ(Load(file), 1);
  EXPECT_EQ(object, pixel(100, 100));
  EXPECT_NE(object, pixel(300, 100));
}

TEST_F(PositionFrames, ShotsAndPathsComeBackWithTheirLinks) {
  ObjectRecord* shooter = pass.Create(ballDef, 50, 50);
  ObjectRecord* shot = pass.Create(ballDef, 60, 60);
  ObjectRecord* walker = pass.Create(pathDef, 200, 200);
  pass.Pass(40);
  velm::FreeObjectMovement(shot);
  velm::StartObjectMovement(-1, shot, shot->DefData, nullptr);
  ASSERT_EQ(shot->Motion()->MoveType, 13);
  auto* own = reinterpret_cast<velm::ShotMovement*>(shot->Movement()->Own);
  own->ShooterNumber = shooter->Number;
  own->ShooterCreation = shooter->CreationNumber;
  const auto* path = reinterpret_cast<const velm::PathMovement*>(walker->Movement()->Own);
  const ptrdiff_t node = path->CurrentNode - path->PathData;
  ASSERT_GT(node, 10);
  const uint16_t shotNumber = shot->Number, walkerNumber = walker->Number;
  const std::wstring file = folder.File(L"links.vlp");
  ASSERT_TRUE(Save(file));
  pass.Pass(25);
  EXPECT_EQ(Load(file), 1);
  const velm::RunFrame* run = velm::CurrentRunFrame();
  ObjectRecord* back = run->ObjectTable[shotNumber].object;
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Motion()->MoveType, 13);
  own = reinterpret_cast<velm::ShotMovement*>(back->Movement()->Own);
  EXPECT_EQ(own->ShooterNumber, 0u);
  EXPECT_EQ(own->ShooterCreation, 1u);
  path = reinterpret_cast<const velm::PathMovement*>(run->ObjectTable[walkerNumber].object->Movement()->Own);
  EXPECT_EQ(path->CurrentNode - path->PathData, node);
  EXPECT_TRUE(Messages().empty());
  // Still waiting to be attached, the shot is attached when its shooter goes.
  EXPECT_EQ(own->AttachPending, 1);
  velm::DestroyObjectInstance(0, 1);
  EXPECT_EQ(own->AttachPending, 0);
}

// The movements' own words in the file follow the format's layout, so that
// files of other players of the format load here and ours there: a
// platform's numbers, its linked object as number + 1 and the link's place;
// a path's numbers, current node offset, direction, progress, origin and
// pause; a waiting shot's body as -1, its waiting word and its shooter's
// number. Loaded back, the links find their objects again.
TEST_F(PositionFrames, MovementWordsFollowTheFormat) {
  pass.Create(stillDef, 10, 10);
  ObjectRecord* carrier = pass.Create(stillDef, 300, 300);
  ObjectRecord* rider = pass.Create(platformDef, 300, 280);
  ObjectRecord* walker = pass.Create(pathDef, 200, 200);
  ObjectRecord* shooter = pass.Create(ballDef, 50, 50);
  ObjectRecord* shot = pass.Create(ballDef, 60, 60);
  ASSERT_TRUE(carrier && rider && walker && shooter && shot);
  pass.Pass(20);
  velm::FreeObjectMovement(shot);
  velm::StartObjectMovement(-1, shot, shot->DefData, nullptr);
  ASSERT_EQ(shot->Motion()->MoveType, 13);
  auto* flying = reinterpret_cast<velm::ShotMovement*>(shot->Movement()->Own);
  flying->ShooterNumber = shooter->Number;
  flying->ShooterCreation = shooter->CreationNumber;
  ASSERT_EQ(rider->Motion()->MoveType, 9);
  auto* riding = reinterpret_cast<velm::PlatformMovement*>(rider->Movement()->Own);
  int32_t* numbers[] = {&riding->PlatformState, &riding->HSpeed88,  &riding->VSpeed88, &riding->Gravity,
                        &riding->JumpStrength,  &riding->JumpControl, &riding->FootX,   &riding->FootY,
                        &riding->StepHeight,    &riding->HControlFrozen, &riding->NoJump};
  for (int i = 0; i < 11; ++i) *numbers[i] = 0x7100 + i;
  riding->RiddenNumber = carrier->Number;
  riding->RiddenCreation = carrier->CreationNumber;
  riding->RiddenX = 0x7151;
  riding->RiddenY = 0x7152;
  auto* path = reinterpret_cast<velm::PathMovement*>(walker->Movement()->Own);
  path->NodeProgress = 0x7260;
  path->PathOriginX = 0x7261;
  path->PathOriginY = 0x7262;
  path->PauseRemaining = 0x7263;
  const uint32_t node = static_cast<uint32_t>(path->CurrentNode - path->PathData);
  const std::wstring file = folder.File(L"words.vlp");
  ASSERT_TRUE(Save(file));
  std::vector<uint8_t> bytes;
  {
    HANDLE h = Open(file);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    bytes.resize(GetFileSize(h, nullptr));
    DWORD read = 0;
    ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(h);
  }
  // Where the words lie in the file, one after the other (npos: nowhere).
  auto find = [&](const std::vector<uint32_t>& words) {
    std::vector<uint8_t> pattern(4 * words.size());
    memcpy(pattern.data(), words.data(), pattern.size());
    const auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    return at == bytes.end() ? std::string::npos : static_cast<size_t>(at - bytes.begin());
  };
  std::vector<uint32_t> platformWords;
  for (int i = 0; i < 11; ++i) platformWords.push_back(0x7100 + i);
  platformWords.insert(platformWords.end(), {carrier->Number + 1u, 0x7151, 0x7152});
  EXPECT_NE(std::string::npos, find(platformWords)) << "platform";
  EXPECT_NE(std::string::npos, find({node, static_cast<uint32_t>(path->Reversed), 0, 0x7260, 0x7261, 0x7262, 0x7263}))
      << "path";
  EXPECT_NE(std::string::npos, find({0xFFFFFFFF, 1, shooter->Number})) << "shot";

  const uint16_t riderNumber = rider->Number, shotNumber = shot->Number, walkerNumber = walker->Number;
  const uint32_t carrierNumber = carrier->Number, carrierCreation = carrier->CreationNumber;
  const uint32_t shooterNumber = shooter->Number, shooterCreation = shooter->CreationNumber;
  pass.Pass(5);
  ASSERT_EQ(Load(file), 1);
  const velm::RunFrame* run = velm::CurrentRunFrame();
  riding = reinterpret_cast<velm::PlatformMovement*>(run->ObjectTable[riderNumber].object->Movement()->Own);
  EXPECT_EQ(carrierNumber, riding->RiddenNumber);
  EXPECT_EQ(carrierCreation, riding->RiddenCreation);
  EXPECT_EQ(0x7151, riding->RiddenX);
  EXPECT_EQ(0x710A, riding->NoJump);
  flying = reinterpret_cast<velm::ShotMovement*>(run->ObjectTable[shotNumber].object->Movement()->Own);
  EXPECT_EQ(shooterNumber, flying->ShooterNumber);
  EXPECT_EQ(shooterCreation, flying->ShooterCreation);
  EXPECT_EQ(1, flying->AttachPending);
  path = reinterpret_cast<velm::PathMovement*>(run->ObjectTable[walkerNumber].object->Movement()->Own);
  EXPECT_EQ(node, static_cast<uint32_t>(path->CurrentNode - path->PathData));
  EXPECT_EQ(0x7263, path->PauseRemaining);
  EXPECT_EQ(0x7261, path->PathOriginX);
  EXPECT_TRUE(Messages().empty());
}

// The objects' strings come back whatever their lengths and order: a long
// string after short ones in one object, a short one after a long one in
// the next, absent ones between (the reader keeps its blocks from one
// object to the next and grows them as it goes).
// Object values come back with their types, whether the made object's array
// holds them all or they had grown beyond it. In the file, a string value
// becomes the integer 0, and a value of an unknown type or a file ending
// among the values fails the load with the object's values as it was made.
TEST_F(PositionFrames, ObjectValuesComeBackWithTheirTypes) {
  auto integer = [](int32_t n) { return velm::RunValue{velm::kValueInteger, 0, {n}}; };
  auto real = [](double d) {
    velm::RunValue v{};
    v.Type = velm::kValueDouble;
    v.Double = d;
    return v;
  };
  constexpr int32_t kMarker = 0x5A5A1234;
  ObjectRecord* held = pass.Create(ballDef, 10, 10);
  ObjectRecord* grown = pass.Create(ballDef, 40, 10);
  ASSERT_TRUE(held && grown);
  const uint16_t numbers[2] = {held->Number, grown->Number};
  velm::SetObjectValue(held->Values(), 3, real(2.5));
  velm::SetObjectValue(held->Values(), 7, integer(kMarker));
  velm::SetObjectValue(held->Values(), 25, integer(-7));
  velm::SetObjectValue(grown->Values(), 40, integer(9));
  velm::SetObjectValue(grown->Values(), 41, real(-0.5));
  auto values = [](uint16_t number) {
    const velm::ValuesPart* v = velm::CurrentRunFrame()->ObjectTable[number].object->Values();
    std::ostringstream out;
    out << v->ValueCount << ':';
    for (int32_t i = 0; i < v->ValueCount; ++i) {
      out << ' ' << v->Values[i].Type << '/';
      if (v->Values[i].Type == velm::kValueDouble)
        out << v->Values[i].Double;
      else
        out << v->Values[i].Int;
    }
    return out.str();
  };
  const std::string saved[2] = {values(numbers[0]), values(numbers[1])};
  // Written back one value at a time, the made object's 26 values grow ten
  // past each index beyond them (36, 46, 56), not straight to the saved 50.
  std::string grownBack = saved[1];
  ASSERT_EQ(grownBack.substr(0, 3), "50:");
  grownBack.replace(0, 3, "56:");
  for (int i = 0; i < 6; ++i) grownBack += " 0/0";
  const std::wstring path = folder.File(L"values.vlp");
  ASSERT_TRUE(Save(path));
  const Bytes file = velmtest::ReadWholeFile(path);
  // The marker's record: type 0, then the integer.
  const uint8_t record[6] = {0, 0, 0x34, 0x12, 0x5A, 0x5A};
  const auto at = std::search(file.begin(), file.end(), std::begin(record), std::end(record)) - file.begin();
  ASSERT_LT(static_cast<size_t>(at), file.size());
  std::string asString = saved[0], asMade;
  asString.replace(asString.find("0/" + std::to_string(kMarker)), 2 + std::to_string(kMarker).size(), "0/0");
  {
    velm::DestroyObjectInstance(numbers[0], 1);
    ObjectRecord* made = pass.Create(ballDef, 10, 10);
    ASSERT_EQ(made->Number, numbers[0]);
    asMade = values(numbers[0]);
  }
  const struct {
    const char* name;
    Bytes bytes;
    int result;
    std::string first, second;
  } cases[] = {
      {"as saved", file, 1, saved[0], grownBack},
      {"a string value", [&] {
         Bytes b = file;
         b.erase(b.begin() + at + 2, b.begin() + at + 6);
         b[static_cast<size_t>(at)] = velm::kValueString;
         return b;
       }(), 1, asString, grownBack},
      {"a value of an unknown type", [&] {
         Bytes b = file;
         b[static_cast<size_t>(at)] = 7;
         return b;
       }(), 0, asMade, ""},
      {"the file ending inside the values", Bytes(file.begin(), file.begin() + at + 3), 0, asMade, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(velmtest::WriteWholeFile(path, c.bytes));
    for (uint16_t number : numbers)
      if (ObjectRecord* o = velm::CurrentRunFrame()->ObjectTable[number].object)
        for (int32_t i = 0; i < 30; ++i) velm::SetObjectValue(o->Values(), i, integer(-100 - i));
    Messages().clear();
    EXPECT_EQ(Load(path), c.result);
    EXPECT_EQ(values(numbers[0]), c.first);
    if (!c.second.empty()) {
      EXPECT_EQ(values(numbers[1]), c.second);
    }
    // A damaged record's message: string 130.
    EXPECT_EQ(Messages(), c.result ? std::vector<int>{} : std::vector<int>{130});
  }
}

TEST_F(PositionFrames, StringsOfEveryLengthComeBack) {
  const std::wstring longer(700, L'x'), longest(3000, L'y');
  const std::vector<std::vector<std::wstring>> cases = {
      {L"a", L"bc", longer, L"d"}, {longest, L"e"}, {L"", L"", L"f"}, {L"g", L"", longest, L"", longer}, {}};
  std::vector<uint16_t> numbers;
  for (size_t i = 0; i < cases.size(); ++i) {
    ObjectRecord* o = pass.Create(ballDef, 10 + 20 * static_cast<int>(i), 10);
    ASSERT_NE(o, nullptr);
    for (size_t n = 0; n < cases[i].size(); ++n)
      ASSERT_TRUE(velm::SetObjectString(o->Values(), static_cast<int32_t>(n), cases[i][n].c_str()));
    numbers.push_back(o->Number);
  }
  auto object = [](uint16_t number) { return velm::CurrentRunFrame()->ObjectTable[number].object; };
  auto strings = [&] {
    std::vector<std::vector<std::wstring>> all;
    for (uint16_t number : numbers) {
      const ObjectRecord* now = object(number);
      std::vector<std::wstring> texts;
      for (size_t n = 0; n < 5; ++n) texts.push_back(velm::GetObjectString(now->Values(), static_cast<int32_t>(n)));
      all.push_back(texts);
    }
    return all;
  };
  const auto before = strings();
  const std::wstring path = folder.File(L"strings.vlp");
  ASSERT_TRUE(Save(path));
  for (uint16_t number : numbers)
    for (int32_t n = 0; n < 5; ++n) velm::SetObjectString(object(number)->Values(), n, L"changed");
  ASSERT_NE(strings(), before);
  EXPECT_EQ(Load(path), 1);
  EXPECT_EQ(strings(), before);
  EXPECT_EQ(before[0][2], longer);
  EXPECT_EQ(before[1][1], L"e");
  EXPECT_TRUE(Messages().empty());
}

}  // namespace
