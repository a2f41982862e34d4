// Global objects: counters, text objects and objects with alterable values
// of definitions marked global, saved from one run frame into the
// application's store and restored into the objects of the next one.
// The run frames and their objects are made in memory, except in the last
// test, where a global counter goes from one real frame to the next.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app.h"
#include "application/app/player_app.h"
#include "core/seams.h"
#include "ground/records/app_format.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "kinds.h"
#include "objects/globals/global_objects.h"
#include "objects/records/kind_data.h"
#include "scene/frames/frame_start.h"
#include "scene/kinds/counter_objects.h"
#include "shell/runtime_fixture.h"
#include "support/guard.h"
#include "velm/object_record.h"

namespace {

using velm::ObjectRecord;

// An in-memory run frame: its definitions' records and its objects.
class TestFrame {
 public:
  // The value-initialised RunFrame gets only the definition and object tables, and only in
  // MakeCurrent; until then it refers to neither.
  TestFrame() : run_(new velm::RunFrame{}) {
    // Room for 16 entries, the end entry included, keeps the array from moving. MakeCurrent hands
    // out its raw address, which goes stale if a later Define makes the vector grow.
    infos_.reserve(16);
    // Add uses an object's number as its slot without a range check, so a frame holds at most 32
    // objects. The vector must not be resized after MakeCurrent.
    table_.resize(32);
  }
  ~TestFrame() {
    // The string blocks go before the array that points to them, and the object goes last, because
    // its values part and its text data lie inside its own block. Frames must therefore be saved
    // before they leave scope.
    for (ObjectRecord* object : objects_) {
      if (velm::ValuesPart* part = Values(object)) {
        for (int32_t s = 0; part->Strings && s < part->StringCount; ++s) velm::FreeBlock(part->Strings[s]);
        velm::FreeBlock(part->Strings);
        velm::FreeBlock(part->Values);
      }
      if (object->ObjectType == velm::kTypeText) velm::FreeBlock(Text(object)->TextBuffer);
      velm::FreeBlock(object);
    }
  }

  // A definition (its handle names the application's definition).
  void Define(uint16_t handle, int16_t type, const wchar_t* name, uint32_t objectFlags = 0) {
    velm::RunObjectInfo info{};
    info.Handle = handle;
    info.ObjectType = type;
    // 0x8000 is negative as an int16_t and marks an empty instance list. Add copies it into
    // NextInstance of the first object, where it ends the chain.
    info.FirstInstance = static_cast<int16_t>(0x8000);
    info.DefinitionFlags = objectFlags;
    // wcsncpy adds no terminator when a name uses all 23 characters; the zeroes of the initialised
    // record end it then.
    wcsncpy(info.Name, name, 23);
    infos_.push_back(info);
  }

  // A new instance, first in its definition's list.
  ObjectRecord* Add(uint16_t handle) {
    velm::RunObjectInfo& info = InfoOf(handle);
    const uint32_t flags = info.DefinitionFlags & velm::kObjValues;
    // The kind data lies behind the header and, when the flags ask for one, the values part, so
    // its offset depends on the flags. The 128 bytes after it must hold the largest kind data a
    // test uses.
    const uint32_t size = velm::KindDataOffset(flags) + 128;
    ObjectRecord* object = static_cast<ObjectRecord*>(velm::AllocZeroBlock(size));
    object->Size = size;
    object->ObjectFlags = flags;
    object->ObjectType = info.ObjectType;
    object->DefHandle = handle;
    if (flags) {
      // The values part directly follows the header. Objects without the flag keep offset 0, and
      // the destructor tests for a missing part before it frees anything.
      object->ValuesOffset = sizeof(velm::ObjectRecordHeader);
      velm::ValuesPart* part = Values(object);
      part->ValueCount = 26;
      part->Values = static_cast<velm::RunValue*>(velm::AllocZeroBlock(26 * sizeof(velm::RunValue)));
      part->StringCount = 10;
      // Zeroed memory makes all ten strings null, that is absent, until a test allocates one.
      part->Strings = static_cast<wchar_t**>(velm::AllocZeroBlock(10 * sizeof(wchar_t*)));
    }
    // The number is both the index in objects_ and the slot in table_, so list links can be
    // followed through the table. Three Adds of one definition give the chain 2, 1, 0, 0x8000.
    const int16_t number = static_cast<int16_t>(objects_.size());
    object->Number = static_cast<uint16_t>(number);
    object->NextInstance = info.FirstInstance;
    info.FirstInstance = number;
    ++info.InstanceCount;
    objects_.push_back(object);
    table_[number].object = object;
    return object;
  }

  // This frame becomes the current run frame.
  void MakeCurrent() {
    velm::RunObjectInfo end{};
    // Handle 0xFFFF closes the array but is left out of ObjectInfoCount. Call this once, after the
    // last Define: a further definition would land behind the end entry, and a second call would
    // append another one.
    end.Handle = 0xFFFF;
    infos_.push_back(end);
    run_->ObjectInfos = infos_.data();
    run_->ObjectInfoCount = static_cast<uint32_t>(infos_.size() - 1);
    run_->ObjectTable = table_.data();
    run_->MaxObjects = static_cast<uint32_t>(table_.size());
    velm::SetCurrentRunFrame(run_.get());
  }

  // These accessors only reinterpret the object's memory and do not check ObjectType, so the
  // caller must ask for the data that fits the definition.
  static velm::CounterData* Counter(ObjectRecord* object) { return velm::KindData<velm::CounterData>(object); }
  static velm::TextObjectData* Text(ObjectRecord* object) { return velm::KindData<velm::TextObjectData>(object); }
  static velm::ValuesPart* Values(ObjectRecord* object) {
    return reinterpret_cast<velm::ValuesPart*>(object->Values());
  }

 private:
  velm::RunObjectInfo& InfoOf(uint16_t handle) {
    for (velm::RunObjectInfo& info : infos_)
      if (info.Handle == handle) return info;
    // An unknown handle fails the test but still yields a valid reference, so Add can go on,
    // provided at least one definition exists.
    ADD_FAILURE() << "no definition " << handle;
    return infos_.front();
  }

  // run_ holds raw pointers into infos_ and table_, so the three must live and die together. The
  // objects are freed by the destructor, not by these containers.
  std::unique_ptr<velm::RunFrame> run_;
  std::vector<velm::RunObjectInfo> infos_;
  std::vector<velm::FrameObjectSlot> table_;
  std::vector<ObjectRecord*> objects_;
};

// An integer counter is kept as its bitwise complement in the first four bytes of Value: 77 is
// stored as 0xFFFFFFB2. A freshly zeroed counter therefore reads as -1, not 0.
int32_t CounterInt(ObjectRecord* object) {
  int32_t complement;
  std::memcpy(&complement, TestFrame::Counter(object)->Value, 4);
  return ~complement;
}
void SetCounterInt(ObjectRecord* object, int32_t value) {
  const int32_t complement = ~value;
  std::memcpy(TestFrame::Counter(object)->Value, &complement, 4);
}

// The application's definitions, by handle: handle h is definition h.
class GlobalObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    velm::SetCurrentApp(&app_);
    // The vector gets its full size before app_ takes its address and must not grow afterwards.
    // Handles 0 to 7 map to themselves, so a test can use a handle as an index.
    defs_.resize(8);
    for (uint16_t h = 0; h < defs_.size(); ++h) {
      defs_[h].Handle = h;
      map_[h] = h;
    }
    app_.Defs = defs_.data();
    app_.DefCount = static_cast<uint32_t>(defs_.size());
    app_.DefHandleMap = map_;
    app_.DefHandleMapSize = 8;
  }
  void TearDown() override {
    // The store is freed while the application is still current, and the check proves that its
    // pointer is cleared as well. The frames of a test body are already destroyed by now.
    velm::FreeGlobalObjects(&app_);
    EXPECT_EQ(nullptr, app_.GlobalObjects);
    velm::SetCurrentRunFrame(nullptr);
    velm::SetCurrentApp(nullptr);
  }
  // Sets the application's side of a definition, which decides whether it is global.
  // TestFrame::Define gives the frame's side, including the name; a test needs both under the same
  // handle.
  void Def(uint16_t handle, uint16_t type, bool global) {
    defs_[handle].Type = type;
    defs_[handle].Options = global ? velm::kDefOptionGlobal : 0;
  }
  // An entry begins with its record count in four bytes. 0xFFFFFFFF stands for no entry at all,
  // which keeps it apart from an entry with zero records.
  uint32_t Records(const wchar_t* key) {
    const uint8_t* entry = velm::FindGlobalEntry(&app_, key);
    uint32_t count = 0;
    if (entry) std::memcpy(&count, entry, 4);
    return entry ? count : 0xFFFFFFFF;
  }

  velm::PlayerApp app_{};
  std::vector<velm::ObjectDef> defs_;
  uint16_t map_[8] = {};
};

TEST_F(GlobalObjects, ACounterKeepsItsValueLimitsAndType) {
  Def(1, velm::kTypeCounter, true);
  Def(2, velm::kTypeCounter, false);
  {
    // The inner scope destroys the first frame before the restore, so whatever comes back must
    // have been copied into the store.
    TestFrame first;
    first.Define(1, velm::kTypeCounter, L"Score");
    first.Define(2, velm::kTypeCounter, L"Local");
    velm::CounterData* score = TestFrame::Counter(first.Add(1));
    score->ValueType = 2;
    score->ValueTypeTail = 0xABCD;
    const double value = 12.5;
    // All eight value bytes hold a plain double here, not a complemented integer, so the test
    // notices if only the integer part is carried over.
    std::memcpy(score->Value, &value, 8);
    score->Minimum = -5;
    score->Maximum = 100;
    score->MinimumDouble = -5.5;
    score->MaximumDouble = 100.25;
    SetCounterInt(first.Add(2), 77);
    first.MakeCurrent();
    velm::SaveGlobalObjects();
  }
  EXPECT_EQ(1u, Records(L"Score::7"));
  EXPECT_EQ(0xFFFFFFFFu, Records(L"Local::7"));

  TestFrame next;
  // The definitions come in the opposite order to the first frame's, so a restore that matched by
  // position instead of by name would give Score's record to the wrong object.
  next.Define(2, velm::kTypeCounter, L"Local");
  next.Define(1, velm::kTypeCounter, L"Score");
  ObjectRecord* local = next.Add(2);
  ObjectRecord* scoreObject = next.Add(1);
  next.MakeCurrent();
  velm::RestoreGlobalObjects();
  const velm::CounterData* score = TestFrame::Counter(scoreObject);
  EXPECT_EQ(2u, score->ValueType);
  EXPECT_EQ(0xABCDu, score->ValueTypeTail);
  double value;
  std::memcpy(&value, score->Value, 8);
  EXPECT_EQ(12.5, value);
  EXPECT_EQ(-5, score->Minimum);
  EXPECT_EQ(100, score->Maximum);
  EXPECT_EQ(-5.5, score->MinimumDouble);
  EXPECT_EQ(100.25, score->MaximumDouble);
  // A definition that is not global keeps its own values.
  EXPECT_EQ(~0, CounterInt(local));
}

// Saved with three instances and then with one, the entry keeps three
// records; a restore writes them into the newest instances first.
TEST_F(GlobalObjects, RecordsOfEarlierSavesStay) {
  Def(1, velm::kTypeCounter, true);
  auto save = [&](std::vector<int32_t> newestFirst) {
    TestFrame frame;
    frame.Define(1, velm::kTypeCounter, L"Lives");
    // Add puts each instance at the head of the list, so the values are added back to front: {1,
    // 2, 3} is added as 3, 2, 1, and 1 ends up newest.
    for (auto v = newestFirst.rbegin(); v != newestFirst.rend(); ++v) SetCounterInt(frame.Add(1), *v);
    frame.MakeCurrent();
    velm::SaveGlobalObjects();
  };
  save({1, 2, 3});
  EXPECT_EQ(3u, Records(L"Lives::7"));
  // One instance overwrites only the first record, which turns 1, 2, 3 into 9, 2, 3.
  save({9});
  EXPECT_EQ(3u, Records(L"Lives::7"));

  TestFrame frame;
  frame.Define(1, velm::kTypeCounter, L"Lives");
  std::vector<ObjectRecord*> objects;
  // Inserting at the front keeps this vector in list order, newest first, so objects[3] is the
  // oldest instance and the one without a record.
  for (int i = 0; i < 4; ++i) objects.insert(objects.begin(), frame.Add(1));
  SetCounterInt(objects[3], 50);
  frame.MakeCurrent();
  velm::RestoreGlobalObjects();
  EXPECT_EQ(9, CounterInt(objects[0]));
  EXPECT_EQ(2, CounterInt(objects[1]));
  EXPECT_EQ(3, CounterInt(objects[2]));
  // The instance beyond the saved records keeps its definition's value.
  EXPECT_EQ(50, CounterInt(objects[3]));
}

// Keys are "name::type" without regard to letter case: another kind of the
// same name has an entry of its own. Long names and records behind keys of
// any length stay inside their blocks (each ends against a guard page).
TEST_F(GlobalObjects, KeysByNameAndKind) {
  Def(1, velm::kTypeCounter, true);
  Def(2, velm::kTypeText, true);
  Def(3, velm::kTypeCounter, true);
  // These 23 letters are the most that Define copies, so the key is as long as a frame's name can
  // make it.
  const wchar_t* kLong = L"ABCDEFGHIJKLMNOPQRSTUVW";
  // Switched on before the first frame is built, so that its blocks and those made by the save and
  // the restore are all covered.
  velm::SetGuardPageMode(true);
  {
    TestFrame first;
    first.Define(1, velm::kTypeCounter, L"Abc");
    first.Define(3, velm::kTypeCounter, kLong);
    SetCounterInt(first.Add(1), 41);
    SetCounterInt(first.Add(3), 42);
    first.MakeCurrent();
    velm::SaveGlobalObjects();
  }
  EXPECT_EQ(1u, Records(L"abc::7"));
  EXPECT_EQ(1u, Records((std::wstring(kLong) + L"::7").c_str()));
  // The first frame had only counters, so no entry of type 3 may exist under the same name.
  EXPECT_EQ(0xFFFFFFFFu, Records(L"Abc::3"));

  TestFrame next;
  next.Define(1, velm::kTypeCounter, L"ABC");
  next.Define(2, velm::kTypeText, L"Abc");
  next.Define(3, velm::kTypeCounter, kLong);
  ObjectRecord* upper = next.Add(1);
  ObjectRecord* text = next.Add(2);
  ObjectRecord* longer = next.Add(3);
  next.MakeCurrent();
  velm::RestoreGlobalObjects();
  velm::SetGuardPageMode(false);
  EXPECT_EQ(41, CounterInt(upper));
  EXPECT_EQ(42, CounterInt(longer));
  // The text object shares its name with a saved counter; a buffer here would mean that the
  // counter's record had been applied to it.
  EXPECT_EQ(nullptr, TestFrame::Text(text)->TextBuffer);
}

// Alterable values, their flags and strings come back; an empty string comes
// back absent.
TEST_F(GlobalObjects, AlterableValuesAndStrings) {
  Def(4, velm::kTypeAnimated, true);
  velm::SetGuardPageMode(true);
  {
    TestFrame first;
    first.Define(4, velm::kTypeAnimated, L"Hero", velm::kObjValues);
    velm::ValuesPart* part = TestFrame::Values(first.Add(4));
    // The array of 26 values is replaced by one of 30, while the next frame's object keeps 26. The
    // restore has to enlarge that array to bring back index 29.
    velm::FreeBlock(part->Values);
    part->Values = static_cast<velm::RunValue*>(velm::AllocZeroBlock(30 * sizeof(velm::RunValue)));
    part->ValueCount = 30;
    part->Values[0].Int = 5;
    part->Values[29].Type = velm::kValueDouble;
    part->Values[29].Double = 2.5;
    part->Flags = 0x80000001;
    for (const auto& [index, text] : {std::pair<int, const wchar_t*>{0, L"one"}, {1, L""}, {9, L"ten"}}) {
      part->Strings[index] = static_cast<wchar_t*>(velm::AllocBlock((wcslen(text) + 1) * sizeof(wchar_t)));
      wcscpy(part->Strings[index], text);
    }
    first.MakeCurrent();
    velm::SaveGlobalObjects();
  }
  TestFrame next;
  next.Define(4, velm::kTypeAnimated, L"Hero", velm::kObjValues);
  velm::ValuesPart* part = TestFrame::Values(next.Add(4));
  // Slot 1 was saved as an empty string, so this old text must be gone after the restore, not left
  // in place.
  part->Strings[1] = static_cast<wchar_t*>(velm::AllocBlock(4 * sizeof(wchar_t)));
  wcscpy(part->Strings[1], L"old");
  next.MakeCurrent();
  velm::RestoreGlobalObjects();
  velm::SetGuardPageMode(false);
  // An assertion that ends the test, because reading Values[29] would run past an array that had
  // stayed at 26.
  ASSERT_EQ(30, part->ValueCount);
  EXPECT_EQ(5, part->Values[0].Int);
  EXPECT_EQ(velm::kValueDouble, part->Values[29].Type);
  EXPECT_EQ(2.5, part->Values[29].Double);
  EXPECT_EQ(0x80000001u, part->Flags);
  ASSERT_EQ(10, part->StringCount);
  EXPECT_STREQ(L"one", part->Strings[0]);
  EXPECT_EQ(nullptr, part->Strings[1]);
  EXPECT_EQ(nullptr, part->Strings[5]);
  EXPECT_STREQ(L"ten", part->Strings[9]);
}

// A text object's text and paragraph; one saved without a text leaves the
// restored object's text as it was.
TEST_F(GlobalObjects, TextObjects) {
  Def(5, velm::kTypeText, true);
  Def(6, velm::kTypeText, true);
  const wchar_t kHello[] = L"Hello";
  {
    TestFrame first;
    first.Define(5, velm::kTypeText, L"Title");
    first.Define(6, velm::kTypeText, L"Empty");
    velm::TextObjectData* text = TestFrame::Text(first.Add(5));
    text->TextBuffer = static_cast<wchar_t*>(velm::AllocBlock(sizeof kHello));
    std::memcpy(text->TextBuffer, kHello, sizeof kHello);
    // The size counts bytes and includes the terminator: six characters of two bytes make 12 for
    // "Hello".
    text->TextBufferSize = sizeof kHello;
    text->CurrentParagraph = -2;
    // This object's zeroed data has no text buffer, which is the case of a save without a text.
    first.Add(6);
    first.MakeCurrent();
    velm::SaveGlobalObjects();
    // A second save with a longer text replaces the copy.
    velm::FreeBlock(text->TextBuffer);
    const wchar_t kLonger[] = L"Hello again";
    text->TextBuffer = static_cast<wchar_t*>(velm::AllocBlock(sizeof kLonger));
    std::memcpy(text->TextBuffer, kLonger, sizeof kLonger);
    text->TextBufferSize = sizeof kLonger;
    velm::SaveGlobalObjects();
  }
  TestFrame next;
  next.Define(5, velm::kTypeText, L"title");
  next.Define(6, velm::kTypeText, L"Empty");
  velm::TextObjectData* title = TestFrame::Text(next.Add(5));
  velm::TextObjectData* empty = TestFrame::Text(next.Add(6));
  // Four bytes cannot hold the 24 of "Hello again", so the restore must provide a larger buffer
  // and update the size with it.
  title->TextBuffer = static_cast<wchar_t*>(velm::AllocBlock(4));
  title->TextBufferSize = 4;
  empty->TextBuffer = static_cast<wchar_t*>(velm::AllocBlock(sizeof kHello));
  std::memcpy(empty->TextBuffer, kHello, sizeof kHello);
  empty->TextBufferSize = sizeof kHello;
  empty->CurrentParagraph = 3;
  next.MakeCurrent();
  velm::RestoreGlobalObjects();
  EXPECT_STREQ(L"Hello again", title->TextBuffer);
  EXPECT_EQ(sizeof(L"Hello again"), title->TextBufferSize);
  EXPECT_EQ(-2, title->CurrentParagraph);
  EXPECT_STREQ(L"Hello", empty->TextBuffer);
  // The saved object's paragraph was 0; 3 shows that the paragraph, like the text, is left alone
  // when there was no text to save.
  EXPECT_EQ(3, empty->CurrentParagraph);
}

// Memory running out: a save stops and keeps what it saved; nothing without
// a store is restored.
TEST_F(GlobalObjects, AllocationFailuresStopTheSave) {
  Def(1, velm::kTypeCounter, true);
  Def(2, velm::kTypeCounter, true);
  TestFrame frame;
  frame.Define(1, velm::kTypeCounter, L"First");
  frame.Define(2, velm::kTypeCounter, L"Second");
  ObjectRecord* first = frame.Add(1);
  SetCounterInt(first, 1);
  SetCounterInt(frame.Add(2), 2);
  frame.MakeCurrent();
  // No save has happened yet, so there is no store and the counter must keep its 1.
  velm::RestoreGlobalObjects();
  EXPECT_EQ(1, CounterInt(first));
  // Failure is switched on only around the save, since the checks and the test framework need
  // memory as well.
  velmtest::FailOperatorNew(true);
  velm::SaveGlobalObjects();
  velmtest::FailOperatorNew(false);
  EXPECT_EQ(nullptr, app_.GlobalObjects);
  velm::SaveGlobalObjects();
  EXPECT_EQ(1u, Records(L"Second::7"));
  // With the store made, a failing save keeps every entry it has.
  SetCounterInt(first, 5);
  velmtest::FailOperatorNew(true);
  velm::SaveGlobalObjects();
  velmtest::FailOperatorNew(false);
  EXPECT_EQ(1u, Records(L"First::7"));
  EXPECT_EQ(1u, Records(L"Second::7"));
}

// Two frames of an application in a real window, each placing a counter of
// the same global definition and one of a definition that is not global: the
// first frame's value reaches the second frame's global counter only.
class GlobalCounterAcrossFrames : public velmtest::RuntimeFixture {
 protected:
  void TearDown() override {
    // Runs even after a failed assertion in the test, and ends the application's run before the
    // base fixture cleans up.
    if (app_) velm::EndAppRun(app_);
    RuntimeFixture::TearDown();
  }
};

TEST_F(GlobalCounterAcrossFrames, KeepsItsValue) {
  namespace aw = velm::appwriter;
  aw::Application app;
  aw::CounterDisplay display;
  display.type = aw::CounterDisplay::kText;
  display.width = 60;
  display.height = 20;
  aw::ObjectData data;
  data.flags = 0;
  data.kindData = display.Encode();
  // The counter starts at 5 with 100 as its maximum; both numbers are checked again below.
  data.counterBlock = aw::CounterBlock{5, 0, 100}.Encode();
  const uint16_t global = app.AddDefinition(aw::kCounter, u"Points", data.Encode(aw::TextForm::Wide));
  app.definitions[global].options = aw::ObjectDef::kGlobal;
  const uint16_t plain = app.AddDefinition(aw::kCounter, u"Moves", data.Encode(aw::TextForm::Wide));
  for (int i = 0; i < 2; ++i) {
    aw::Frame frame;
    frame.Place(global, 100, 50);
    frame.Place(plain, 100, 100);
    app.frames.push_back(frame);
  }
  app.header.frameCount = 2;
  velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
  ASSERT_NE(nullptr, player);
  ASSERT_EQ(1, velm::StartAppRun(player));
  velm::StepAppRun(player, 1);
  ASSERT_EQ(0, velm::BeginFrame());
  // Finds the first object of a definition in whichever run frame is current, skipping empty
  // slots. The pointer belongs to that frame, so it must be looked up again after a frame change.
  auto counterOf = [](uint16_t def) -> velm::CounterData* {
    const velm::RunFrame* run = velm::CurrentRunFrame();
    for (uint32_t i = 0; run && i < run->MaxObjects; ++i) {
      ObjectRecord* object = run->ObjectTable[i].object;
      if (object && object->DefHandle == def) return velm::KindData<velm::CounterData>(object);
    }
    return nullptr;
  };
  velm::CounterData* first = counterOf(global);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(5, velm::CounterValue(first).Int);
  velm::RunValue value{};
  value.Int = 42;
  velm::StoreCounterValue(first, value);
  // The counter that is not global gets 42 as well, so finding 5 in the second frame proves that
  // it started afresh.
  velm::StoreCounterValue(counterOf(plain), value);
  player->Frame->EndCode = 1;  // the next frame
  velm::FinishFrame();
  // Frames are numbered from 0, so 1 is the second frame, which the next BeginFrame makes current.
  ASSERT_EQ(1, player->NextFrame);
  ASSERT_EQ(0, velm::BeginFrame());
  EXPECT_EQ(1, player->CurrentFrame);
  velm::CounterData* second = counterOf(global);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(42, velm::CounterValue(second).Int);
  EXPECT_EQ(100, second->Maximum);
  ASSERT_NE(nullptr, counterOf(plain));
  EXPECT_EQ(5, velm::CounterValue(counterOf(plain)).Int);
}

}  // namespace
