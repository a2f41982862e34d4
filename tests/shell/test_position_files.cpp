// Position files: the typed values' record, the streams over file handles
// that the kinds' own save and load routines share with the frame's, and the
// links between objects of a writer's frame saved and loaded by its program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app.h"
#include "application/position/position_file.h"
#include "definitions.h"
#include "event_text.h"
#include "ground/records/current_app.h"
#include "ground/records/position_hooks.h"
#include "images.h"
#include "movements.h"
#include "objects/movements/movement_engine.h"
#include "objects/movements/platform_movement.h"
#include "shell/position_requests.h"
#include "support/files.h"
#include "velm/object_record.h"
#include "velm/stream.h"

namespace velm {
namespace {

using velmtest::Bytes;

HANDLE OpenRead(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST(RunValueRecord, ReadsWhatItWrote) {
  velmtest::TempFolder folder;
  const std::wstring path = folder.File(L"values.vlp");
  RunValue integer{};
  integer.Type = kValueInteger;
  integer.Int = -123456;
  RunValue real{};
  real.Type = kValueDouble;
  real.Double = -2.5e-300;
  RunValue text{};
  text.Type = kValueString;
  text.String = L"kept nowhere";
  HANDLE file = CreateFileHandleW(path.c_str());
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  for (const RunValue& v : {integer, real, text}) EXPECT_TRUE(WriteRunValue(file, v));
  CloseFileHandle(file);
  // u16 type, then i32, f64 or nothing.
  const Bytes bytes = velmtest::ReadWholeFile(path);
  ASSERT_EQ(bytes.size(), 6u + 10u + 2u);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[6], 2);
  EXPECT_EQ(bytes[16], 1);

  file = OpenRead(path);
  RunValue v{};
  ASSERT_TRUE(ReadRunValue(file, &v));
  EXPECT_EQ(v.Type, kValueInteger);
  EXPECT_EQ(v.Int, -123456);
  ASSERT_TRUE(ReadRunValue(file, &v));
  EXPECT_EQ(v.Type, kValueDouble);
  EXPECT_EQ(v.Double, -2.5e-300);
  // A string record is what the writer writes for a string value: it loads.
  ASSERT_TRUE(ReadRunValue(file, &v));
  EXPECT_EQ(v.Type, kValueString);
  EXPECT_EQ(v.String, nullptr);
  EXPECT_FALSE(ReadRunValue(file, &v));
  CloseFileHandle(file);
}

TEST(RunValueRecord, RefusesUnknownTypesAndShortRecords) {
  velmtest::TempFolder folder;
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"type 3", {3, 0, 1, 2, 3, 4}},
      {"type 0x100", {0, 1, 1, 2, 3, 4}},
      {"integer cut short", {0, 0, 1, 2, 3}},
      {"double cut short", {2, 0, 1, 2, 3, 4, 5, 6, 7}},
      {"type cut short", {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE file = OpenRead(folder.Make(L"bad.vlp", c.bytes));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    RunValue v{};
    v.Int = 77;
    EXPECT_FALSE(ReadRunValue(file, &v));
    EXPECT_EQ(v.Int, 77);
    CloseFileHandle(file);
  }
}

// The frame's reader reads ahead; a kind's routine that reads the file
// itself finds it right after what the frame consumed, and the frame goes on
// after what the routine read.
TEST(PositionFileStreams, KindRoutinesReadAndWriteBetweenBufferedParts) {
  velmtest::TempFolder folder;
  const std::wstring path = folder.File(L"mixed.vlp");
  const Bytes big = velmtest::Pattern(20000);
  HANDLE file = CreateFileHandleW(path.c_str());
  {
    PositionFileWriter out(file);
    EXPECT_TRUE(out.U32(0x11223344));
    EXPECT_TRUE(out.Write(big.data(), 5000));
    ASSERT_TRUE(out.Flush());
    EXPECT_TRUE(WritePositionBytes(file, "kind", 4));
    EXPECT_TRUE(out.U16(0xBEEF));
    EXPECT_TRUE(out.Write(big.data(), static_cast<uint32_t>(big.size())));
    EXPECT_TRUE(out.Flush());
  }
  CloseFileHandle(file);
  EXPECT_EQ(velmtest::ReadWholeFile(path).size(), 4u + 5000 + 4 + 2 + big.size());

  file = OpenRead(path);
  PositionFileReader in(file);
  uint32_t word = 0;
  Bytes got(big.size());
  ASSERT_TRUE(in.U32(&word));
  EXPECT_EQ(word, 0x11223344u);
  ASSERT_TRUE(in.Read(got.data(), 5000));
  EXPECT_EQ(0, memcmp(got.data(), big.data(), 5000));
  ASSERT_TRUE(in.SyncFile());
  char kind[4] = {};
  ASSERT_TRUE(ReadPositionBytes(file, kind, 4));
  EXPECT_EQ(0, memcmp(kind, "kind", 4));
  in.ResumeFile();
  uint16_t half = 0;
  ASSERT_TRUE(in.U16(&half));
  EXPECT_EQ(half, 0xBEEF);
  ASSERT_TRUE(in.Read(got.data(), static_cast<uint32_t>(got.size())));
  EXPECT_EQ(got, big);
  uint8_t beyond = 0;
  EXPECT_FALSE(in.U8(&beyond));
  CloseFileHandle(file);
}


namespace aw = appwriter;

// An animated object showing one still image in every animation it asks for.
aw::ObjectData StillImage(uint16_t image, aw::Movement movement) {
  aw::AnimationDirection still;
  still.frames = {image};
  aw::Animation animation;
  animation.directions[0] = still;
  aw::ObjectData object;
  object.movements = {std::move(movement)};
  object.animations = {animation, animation};
  return object;
}

// The application of the riding test: a solid floor across the frame at y
// 400; a plank going right and back on a path at y 300, placed first (object
// 0); a box standing on the floor and one standing on the plank, both moving
// by the platform movement and stopping at the floor and the plank, as a
// platform game's events ask. Its program saves into and loads from `file`.
Bytes RidingApplication(const std::wstring& file) {
  aw::Application app;
  app.globalValues.assign(velmtest::kPositionRequestValue, aw::GlobalValue{});
  const uint16_t boxImage = app.AddImage(aw::ImageItem::FromPicture(aw::Picture(10, 10, 0x0000FF), aw::kMode24, 0, 0));
  const uint16_t plankImage =
      app.AddImage(aw::ImageItem::FromPicture(aw::Picture(60, 10, 0x00FF00), aw::kMode24, 0, 0));
  aw::ShapeBackdrop floor;
  floor.obstacle = aw::kObstacleSolid;
  floor.collisionMode = 1;
  floor.width = 640;
  floor.height = 40;
  aw::PathMovement path;
  path.loop = 1;
  for (int16_t dx : {40, -40}) {
    aw::PathNode node;
    node.dx = dx;
    node.speed = 40;
    path.nodes.push_back(node);
  }
  const uint16_t plank = app.AddDefinition(aw::kAnimatedObject, u"Plank",
                                           StillImage(plankImage, aw::Movement::Path(path)).Encode(app.text));
  const uint16_t box = app.AddDefinition(
      aw::kAnimatedObject, u"Box", StillImage(boxImage, aw::Movement::Platform(40, 30, 30, 1, 50, 60)).Encode(app.text));
  aw::Frame frame;
  frame.Place(plank, 100, 300);
  frame.Place(app.AddDefinition(aw::kShapeBackdrop, u"Floor", floor.Encode()), 0, 400);
  frame.Place(box, 300, 390);
  frame.Place(box, 120, 290);
  frame.events = aw::AssembleEvents("define box active@" + std::to_string(box) + "\ndefine plank active@" +
                                    std::to_string(plank) + R"(
event
  if box 12                     ; meets the floor
  do box 4                      ; stop
end
event
  if box 13                     ; meets the plank
    1 plank
  do box 4
end
)" + velmtest::PositionRequestEvents(file));
  app.frames.push_back(frame);
  return aw::WriteApplication(app).bytes;
}

class PositionLinks : public velmtest::PositionRequests {
 protected:
  static PlatformMovement* Platform(ObjectRecord* object) {
    return reinterpret_cast<PlatformMovement*>(object->Movement()->Own);
  }
  // The live object of number `number`.
  static ObjectRecord* Object(uint32_t number) {
    const RunFrame* run = CurrentRunFrame();
    return run && number < run->MaxObjects ? run->ObjectTable[number].object : nullptr;
  }
};

// A platform object riding a moving plank and one standing on the floor,
// saved and loaded back by the frame's program: the one on the plank rides it
// again and moves with it; the one on the floor rides nothing (not object 0,
// which a link word of 1 would name).
TEST_F(PositionLinks, PlatformObjectsRideWhatTheyRodeWhenSaved) {
  app_ = Create(RidingApplication(PositionFile()));
  ASSERT_NE(nullptr, app_);
  InstallPositionFiles();
  ASSERT_NE(nullptr, StartFirstFrame(app_));
  for (int i = 0; i < 5; ++i) ASSERT_EQ(0, Pass());
  ObjectRecord *plank = nullptr, *onFloor = nullptr, *onPlank = nullptr;
  const RunFrame* run = CurrentRunFrame();
  for (uint32_t n = 0; n < run->MaxObjects; ++n)
    if (ObjectRecord* o = run->ObjectTable[n].object)
      (o->Motion()->MoveType == 5 ? plank : o->Y > 350 ? onFloor : onPlank) = o;
  ASSERT_TRUE(plank && onFloor && onPlank);
  ASSERT_EQ(0, plank->Number) << "the object a link word of 1 names";
  ASSERT_EQ(390, onFloor->Y) << "standing on the floor";
  ASSERT_EQ(290, onPlank->Y) << "standing on the plank";
  ASSERT_EQ(0u, Platform(onFloor)->RiddenCreation);
  ASSERT_EQ(plank->CreationNumber, Platform(onPlank)->RiddenCreation);
  const uint32_t plankNumber = plank->Number, plankCreation = plank->CreationNumber;
  const uint32_t floorNumber = onFloor->Number, riderNumber = onPlank->Number;
  const int32_t floorX = onFloor->X, riderOffset = onPlank->X - plank->X;

  ASSERT_EQ(0, Request(1));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, Pass());
  ASSERT_EQ(0, Request(2));
  EXPECT_TRUE(Messages().empty());
  plank = Object(plankNumber);
  onFloor = Object(floorNumber);
  onPlank = Object(riderNumber);
  ASSERT_TRUE(plank && onFloor && onPlank);
  EXPECT_EQ(0u, Platform(onFloor)->RiddenNumber);
  EXPECT_EQ(0u, Platform(onFloor)->RiddenCreation) << "rides nothing";
  EXPECT_EQ(plankNumber, Platform(onPlank)->RiddenNumber);
  EXPECT_EQ(plankCreation, Platform(onPlank)->RiddenCreation);
  const int32_t plankX = plank->X;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, Pass());
  EXPECT_NE(plankX, plank->X) << "the plank moves";
  EXPECT_EQ(riderOffset, onPlank->X - plank->X) << "the rider moves with it";
  EXPECT_EQ(floorX, onFloor->X);
}

// The application of the tests of objects without a movement part: a
// shooter, a shot whose definition has no movement part (made by the frame's
// shoot action in its first pass) and, placed by the frame, an object whose
// definition has none either. Its program saves into and loads from `file`.
struct NoMovementPart {
  uint16_t shot = 0, still = 0;
  Bytes bytes;
};
NoMovementPart NoMovementPartApplication(const std::wstring& file) {
  NoMovementPart made;
  aw::Application app;
  app.globalValues.assign(velmtest::kPositionRequestValue, aw::GlobalValue{});
  const uint16_t image = app.AddImage(aw::ImageItem::FromPicture(aw::Picture(8, 8, 0x0000FF), aw::kMode24, 0, 0));
  const uint16_t shooter =
      app.AddDefinition(aw::kAnimatedObject, u"Shooter", StillImage(image, aw::Movement{}).Encode(app.text));
  aw::ObjectData bullet = StillImage(image, aw::Movement{});
  bullet.movements.clear();
  bullet.flags = aw::ObjectData::kAnimations | aw::ObjectData::kSprite | 0x20000;  // placed, not created by the frame
  made.shot = app.AddDefinition(aw::kAnimatedObject, u"Shot", bullet.Encode(app.text));
  aw::ObjectData still = StillImage(image, aw::Movement{});
  still.movements.clear();
  still.flags = aw::ObjectData::kAnimations | aw::ObjectData::kSprite;
  made.still = app.AddDefinition(aw::kAnimatedObject, u"Still", still.Encode(app.text));
  aw::Frame frame;
  frame.Place(shooter, 100, 100);
  frame.Place(made.shot, 0, 0);
  frame.Place(made.still, 200, 150);
  frame.events = aw::AssembleEvents("define shooter active@" + std::to_string(shooter) + "\ndefine shot active@" +
                                    std::to_string(made.shot) + R"(
event
  if system 5 eachpass          ; once
  do shooter 29                 ; shoot from the shooter
    18 parent=shooter dirs=1 place=0xFFFF def=)" + std::to_string(made.shot) + R"( speed=64
end
)" + velmtest::PositionRequestEvents(file));
  app.frames.push_back(frame);
  made.bytes = aw::WriteApplication(app).bytes;
  return made;
}

// The live object of definition `def`, or null.
const ObjectRecord* ObjectOf(uint16_t def) {
  const RunFrame* run = CurrentRunFrame();
  for (uint32_t n = 0; run && n < run->MaxObjects; ++n)
    if (const ObjectRecord* o = run->ObjectTable[n].object; o && o->DefHandle == def) return o;
  return nullptr;
}

// A shot whose definition has no movement part, made by the frame's shoot
// action, saved and loaded back by the frame's program: it comes back at its
// place with the shot's movement type its motion area held, no message
// shown, and stays there.
TEST_F(PositionLinks, AShotWithoutAMovementPartComesBack) {
  const NoMovementPart made = NoMovementPartApplication(PositionFile());
  const uint16_t shot = made.shot;
  app_ = Create(made.bytes);
  ASSERT_NE(nullptr, app_);
  InstallPositionFiles();
  ASSERT_NE(nullptr, StartFirstFrame(app_));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, Pass());
  const ObjectRecord* fired = ObjectOf(shot);
  ASSERT_NE(nullptr, fired) << "the shot was made";
  ASSERT_EQ(nullptr, fired->Movement());
  ASSERT_EQ(kMoveShot, fired->Motion()->MoveType);
  const uint16_t number = fired->Number;
  const int32_t x = fired->X, y = fired->Y;

  ASSERT_EQ(0, Request(1));
  ASSERT_EQ(0, Pass());
  ASSERT_EQ(0, Request(2));
  EXPECT_EQ(std::vector<int>{}, Messages());
  ASSERT_EQ(0, Pass());
  const ObjectRecord* back = Object(number);
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(shot, back->DefHandle);
  EXPECT_EQ(kMoveShot, back->Motion()->MoveType);
  EXPECT_EQ(x, back->X);
  EXPECT_EQ(y, back->Y);
}

// Objects without a movement part, the one the frame placed (its creation
// gives it no movement type, -1) and the shot (13), saved by the player's
// own saving with each movement type in their motion area and loaded back
// by the frame's program: the type their creation gives and the shot's
// load; any other is refused with the read error's message (nothing could
// start that movement without its part) and is not what the object has.
TEST_F(PositionLinks, ObjectsWithoutAMovementPartLoadOnlyTheCreationOrTheShotType) {
  const int32_t types[] = {-1,        kMoveShot, kMoveNone,     kMoveMouse,     kMoveRaceCar, kMoveEightDirections,
                           kMoveBall, kMovePath, kMovePlatform, kMoveExtension, 6,            100};
  for (const bool isShot : {false, true}) {
    for (const int32_t type : types) {
      SCOPED_TRACE(std::string(isShot ? "the shot" : "the placed object") + " stored with movement type " +
                   std::to_string(type));
      const bool loads = type == -1 || type == kMoveShot;
      const NoMovementPart made = NoMovementPartApplication(PositionFile());
      const uint16_t def = isShot ? made.shot : made.still;
      [&] {
        app_ = Create(made.bytes);
        ASSERT_NE(nullptr, app_);
        InstallPositionFiles();
        ASSERT_NE(nullptr, StartFirstFrame(app_));
        for (int i = 0; i < 3; ++i) ASSERT_EQ(0, Pass());
        ObjectRecord* object = const_cast<ObjectRecord*>(ObjectOf(def));
        ASSERT_NE(nullptr, object);
        ASSERT_EQ(nullptr, object->Movement());
        ASSERT_EQ(isShot ? kMoveShot : -1, object->Motion()->MoveType);
        const uint16_t number = object->Number;
        const int32_t kept = object->Motion()->MoveType;
        object->Motion()->MoveType = type;
        HANDLE file = CreateFileHandleW(PositionFile().c_str());
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        const int saved = SaveAppPosition(file);
        CloseFileHandle(file);
        object->Motion()->MoveType = kept;
        ASSERT_TRUE(saved);
        ASSERT_EQ(0, Pass());
        Messages().clear();
        ASSERT_EQ(0, Request(2));
        ASSERT_EQ(0, Pass());
        if (loads) {
          EXPECT_EQ(std::vector<int>{}, Messages());
          const ObjectRecord* back = Object(number);
          ASSERT_NE(nullptr, back);
          EXPECT_EQ(def, back->DefHandle);
          EXPECT_EQ(type, back->Motion()->MoveType);
        } else {
          EXPECT_EQ(std::vector<int>{130}, Messages()) << "the read error's message";
          if (const ObjectRecord* again = ObjectOf(def)) {
            EXPECT_NE(type, again->Motion()->MoveType) << "what the file held did not load";
          }
        }
      }();
      EndApplication();
    }
  }
}

}  // namespace
}  // namespace velm
