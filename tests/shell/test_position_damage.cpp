// Damaged position files loaded into a running frame. The frame comes from a
// file of the application-file writer: objects of every built-in movement
// with values and strings, a shot, a text object, a counter and a rich-text
// object on two layers, global values and strings, an event group. Its
// program saves the position and loads it back through the frame-control
// actions when a global value asks, as a game's events would. The saved file
// is damaged in many ways (named fields of every record, a word sweep over
// the objects' records, seeded random byte damage, cuts at every byte), and
// each form is loaded into the live frame in guard-page mode, then the frame
// runs on for two passes and the whole file is loaded again. Every load
// ends with a clear code (and its message) or a frame whose object table and
// selection lists agree; the whole file then gives back the saved frame.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app.h"
#include "application/frame_loop/frame_pass.h"
#include "application/position/position_file.h"
#include "application/position/position_format.h"
#include "core/seams.h"
#include "definitions.h"
#include "event_text.h"
#include "ground/records/app_format.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "ground/records/runtime_hooks.h"
#include "ground/records/stored_app.h"
#include "images.h"
#include "kinds.h"
#include "movements.h"
#include "scene/frames/frame_start.h"
#include "scene/frames/run_frame.h"
#include "scene/frames/run_globals.h"
#include "shell/position_requests.h"
#include "support/files.h"
#include "velm/object_record.h"

namespace {

namespace aw = velm::appwriter;
using velm::ObjectRecord;
using Bytes = std::vector<uint8_t>;

aw::Animation TwoFrames(uint16_t first, uint16_t second) {
  aw::AnimationDirection rolling;
  rolling.minSpeed = 10;
  rolling.maxSpeed = 60;
  rolling.frames = {first, second, first};
  aw::Animation animation;
  animation.directions[0] = rolling;
  animation.directions[8] = rolling;
  return animation;
}

// The application: its first frame saves into and loads from `file`.
Bytes Application(const std::wstring& file) {
  aw::Application app;
  app.name = u"Damaged positions";
  app.globalValues = {{false, 7, 0}, {true, 0, 2.5f}, {false, 0, 0}};
  app.globalStrings = {u"left", u"right"};
  const uint16_t a = app.AddImage(aw::ImageItem::FromPicture(aw::Picture(16, 16, 0x0000FF), aw::kMode24, 8, 8));
  const uint16_t b = app.AddImage(aw::ImageItem::FromPicture(aw::Picture(16, 16, 0x00FF00), aw::kMode24, 8, 8));
  aw::PathMovement path;
  path.loop = 1;
  for (int i = 0; i < 4; ++i) {
    aw::PathNode node;
    node.dx = static_cast<int16_t>(i % 2 ? 40 : -40);
    node.dy = 12;
    node.speed = 40;
    node.pause = static_cast<int16_t>(i == 2 ? 5 : 0);
    path.nodes.push_back(node);
  }
  const aw::Movement movements[] = {aw::Movement::BouncingBall(20, 0xFFFFFFFF, 40, 2, 50, 2),
                                    aw::Movement::RaceCar(60, 20, 20, 50),
                                    aw::Movement::EightDirections(60, 20, 20),
                                    aw::Movement::Platform(60, 20, 20, 1, 20, 30),
                                    aw::Movement::Mouse(-40, 40, -40, 40),
                                    aw::Movement::Path(path)};
  aw::Frame frame;
  frame.layers = {aw::Layer{}, aw::Layer{}};
  int32_t x = 60;
  int16_t layer = 0;
  for (const aw::Movement& movement : movements) {
    aw::ObjectData data;
    data.movements = {movement, aw::Movement::BouncingBall(10, 1)};
    data.animations = {TwoFrames(a, b), TwoFrames(b, a)};
    data.values = {1, 2, 3};
    data.strings = {u"one", u"two"};
    frame.Place(app.AddDefinition(aw::kAnimatedObject, u"Mover", data.Encode(app.text)), x, 200, layer);
    layer = static_cast<int16_t>(1 - layer);
    x += 90;
  }
  aw::FontItem font;
  font.font.face = u"Courier";
  const uint16_t face = app.AddFont(font);
  aw::TextBlock text;
  for (const char16_t* item : {u"Hello", u"World", u"Again"}) {
    aw::Paragraph paragraph;
    paragraph.font = face;
    paragraph.text = item;
    text.paragraphs.push_back(paragraph);
  }
  aw::ObjectData shown;
  shown.flags = aw::ObjectData::kValues;
  shown.values = {5};
  shown.kindData = text.Encode(app.text);
  frame.Place(app.AddDefinition(aw::kText, u"Text", shown.Encode(app.text)), 10, 10);
  aw::CounterDisplay display;
  display.type = aw::CounterDisplay::kText;
  display.font = face;
  display.width = 80;
  display.height = 20;
  aw::ObjectData counter;
  counter.flags = 0;
  counter.kindData = display.Encode();
  aw::CounterBlock values;
  values.initial = 12;
  counter.counterBlock = values.Encode();
  frame.Place(app.AddDefinition(aw::kCounter, u"Counter", counter.Encode(app.text)), 300, 10, 1);
  aw::RichTextBlock rich;
  rich.options = aw::RichTextBlock::kVerticalBar;
  rich.width = 160;
  rich.height = 60;
  rich.text = "{\\rtf1\\ansi{\\fonttbl{\\f0 Courier;}}\\f0\\fs20 Rich {\\b text}\\par second\\par third\\par"
              " fourth\\par fifth\\par sixth\\par}";
  aw::ObjectData richData;
  richData.flags = aw::ObjectData::kMovements | aw::ObjectData::kSprite;
  richData.kindData = rich.Encode();
  frame.Place(app.AddDefinition(aw::kRichText, u"Rich", richData.Encode(app.text)), 10, 300);
  // The ball (definition 0) shoots a ball once; the keyboard event sits in a
  // group; global value 3 asks for the save (1) or the load (2).
  frame.events = aw::AssembleEvents(R"(
define ball active@0
event
  if system 5 eachpass          ; once
  do ball 29                    ; shoot a ball
    18 x=0 y=0 def=0 speed=30
end
group "Keys"
event
  if keyboard 0                 ; key X pressed
    14 'X'
  do ball 32                    ; add to a value
    22 e(ball, 80) + 1
end
endgroup
)" + velmtest::PositionRequestEvents(file));
  app.frames.push_back(frame);
  return aw::WriteApplication(app).bytes;
}

// Where the parts of a position file end, found by walking the file as a
// load walks it, answering for the running frame that saved it.
struct Mark {
  std::string what;
  uint32_t end;  // the offset after the part
  uint16_t object;
};
class FileMap final : public velm::PositionTarget {
 public:
  FileMap(const Bytes& file, velm::PlayerApp* app) : file_(file), app_(app), run_(velm::CurrentRunFrame()) {
    velm::FrameData* frame = velm::CurrentFrame();
    layers_ = frame->LayerCount > 0 ? static_cast<uint32_t>(frame->LayerCount) : 0;
    if (frame->eventProgram) program_.assign(frame->eventProgram, frame->eventProgram + frame->eventProgramSize);
    hasEffect_ = frame->FrameEffect && frame->FrameEffectSize >= 8;
  }
  // The marks, or empty when the walk failed.
  std::vector<Mark> Walk() {
    Source source{&file_, 0};
    velm::PositionReader in(Read, &source);
    in.SetSize(file_.size());
    in_ = &in;
    uint16_t stored = 0;
    if (velm::ReadPositionHeader(in, *this, &stored)) return {};
    Add("header");
    if (velm::ReadPositionBody(in, *this) || in.Consumed() != file_.size()) return {};
    Add("frame effect");
    return marks_;
  }

  bool SameApplication(const uint8_t*, uint32_t, uint32_t) override { return true; }
  uint16_t FrameNumber() override { return 0; }
  bool EmptyFrame() override { return true; }
  void FrameRun(const velm::FrameRunRecord&) override { Add("run"); }
  void Frame(const velm::FrameRecord&) override { Add("frame"); }
  uint32_t LayerCount() override { return layers_; }
  void Layer(uint32_t, const velm::LayerRecord&) override { Add("layer"); }
  void Players(const int32_t*, const int32_t*) override { Add("players"); }
  uint32_t GlobalValueCount() override { return 0; }
  void GlobalValue(uint32_t, const velm::RunValue&) override {}
  void GlobalValuesEnd(uint32_t) override { Add("global values"); }
  uint32_t GlobalStringCount() override { return 0; }
  void GlobalString(uint32_t, uint16_t* text) override { velm::FreeBlock(text); }
  void GlobalStringsEnd(uint32_t) override { Add("global strings"); }
  // The stored count, which follows the strings.
  uint32_t UsedDefinitions() override {
    uint32_t v = 0;
    std::memcpy(&v, file_.data() + marks_.back().end, 4);
    return v;
  }
  uint32_t ObjectTableSize() override { return run_->MaxObjects; }
  int CreateObject(const velm::CommonRecord& c, const velm::MotionRecord*) override {
    object_ = c.Number;
    Add("object");
    return 0;
  }
  int ObjectList(uint16_t, const uint8_t*, uint32_t) override { return 0; }
  int Motion(uint16_t, const velm::MotionRecord&) override { return 0; }
  int Movement(uint16_t, const velm::MovementRecord&, velm::PositionReader&) override {
    Add("movement");
    return 0;
  }
  int Animation(uint16_t, const velm::AnimationRecord&) override {
    Add("animation");
    return 0;
  }
  int Sprite(uint16_t, const velm::SpriteRecord&, const velm::ShaderBlock*) override {
    Add("sprite");
    return 0;
  }
  int Values(uint16_t, const velm::RunValue*, uint32_t, const uint16_t* const*, uint32_t, uint32_t) override {
    Add("values");
    return 0;
  }
  int KindData(uint16_t, int16_t, const uint8_t*, uint16_t* text) override {
    velm::FreeBlock(text);
    Add("kind data");
    return 0;
  }
  // The rich-text object's own data: its scroll and zoom words.
  int OwnData(uint16_t, int16_t type, uint8_t, uint32_t, velm::PositionReader& in) override {
    if (type == velm::kTypeRichText && !in.Skip(12)) return 1;
    Add("own data");
    return 0;
  }
  int16_t ObjectType(uint16_t number) override { return run_->ObjectTable[number].object->ObjectType; }
  int FinishObject(uint16_t, const velm::MotionRecord*) override { return 0; }
  bool IsLive(uint16_t number) override {
    return number < run_->MaxObjects && run_->ObjectTable[number].object &&
           run_->ObjectTable[number].object->CreationNumber;
  }
  void LayerOrder(uint32_t, const uint16_t*, uint32_t) override { Add("layer order"); }
  uint32_t ObjectInfoCount() override {
    uint32_t n = 0;
    while (n < run_->ObjectInfoCount && run_->ObjectInfos[n].Handle != 0xFFFF) ++n;
    return n;
  }
  bool InstanceList(uint32_t, const uint16_t*, uint32_t) override { return true; }
  void LinksDone() override { Add("selection lists"); }
  bool NewGlobalStore(uint32_t count) override {
    Add("global store");
    return count != 0;
  }
  void GlobalEntry(uint32_t, uint8_t* entry) override { velm::FreeBlock(entry); }
  uint8_t* EventProgram(uint32_t* size) override {
    *size = static_cast<uint32_t>(program_.size());
    return program_.empty() ? nullptr : program_.data();
  }
  void EventStatesDone() override { Add("event states"); }
  bool FrameEffect(uint32_t, uint32_t, const velm::ShaderBlock*) override { return hasEffect_; }

 private:
  struct Source {
    const Bytes* bytes;
    size_t at;
  };
  static int32_t Read(void* context, uint8_t* data, uint32_t n) {
    Source* s = static_cast<Source*>(context);
    const size_t left = s->bytes->size() - s->at;
    const uint32_t k = static_cast<uint32_t>(n < left ? n : left);
    std::memcpy(data, s->bytes->data() + s->at, k);
    s->at += k;
    return static_cast<int32_t>(k);
  }
  void Add(const char* what) { marks_.push_back(Mark{what, static_cast<uint32_t>(in_->Consumed()), object_}); }

  const Bytes& file_;
  velm::PlayerApp* app_;
  velm::RunFrame* run_;
  velm::PositionReader* in_ = nullptr;
  uint32_t layers_ = 0;
  Bytes program_;
  bool hasEffect_ = false;
  uint16_t object_ = 0xFFFF;
  std::vector<Mark> marks_;
};

// What the messages of the loads may be: a load's codes 1 to 6 (strings 130
// to 135) and the memory message.
bool KnownMessage(int id) { return (id >= 130 && id <= 135) || id == velm::kErrMemory; }

class PositionDamage : public velmtest::PositionRequests {
 protected:
  // The object table and the definitions' selection lists agree: each live
  // object is in its definition's list once, each list holds only its own
  // live objects, and the count of objects is the table's.
  std::string Inconsistency() const {
    const velm::RunFrame* run = velm::CurrentRunFrame();
    if (!run) return "no run frame";
    std::vector<int> seen(run->MaxObjects, 0);
    uint32_t live = 0;
    for (uint32_t n = 0; n < run->MaxObjects; ++n) {
      const ObjectRecord* o = run->ObjectTable[n].object;
      if (!o) continue;
      ++live;
      if (o->Number != n) return "object " + std::to_string(n) + " numbered " + std::to_string(o->Number);
    }
    if (live != run->ObjectCount) return "object count " + std::to_string(run->ObjectCount) + " of " +
                                         std::to_string(live);
    for (uint32_t i = 0; i < run->ObjectInfoCount && run->ObjectInfos[i].Handle != 0xFFFF; ++i) {
      const velm::RunObjectInfo& info = run->ObjectInfos[i];
      int32_t count = 0;
      for (int32_t n = info.FirstInstance; n >= 0 && count <= static_cast<int32_t>(run->MaxObjects); ++count) {
        if (static_cast<uint32_t>(n) >= run->MaxObjects || !run->ObjectTable[n].object)
          return "list " + std::to_string(i) + " holds an empty slot";
        const ObjectRecord* o = run->ObjectTable[n].object;
        if (o->ObjectInfo != &info) return "list " + std::to_string(i) + " holds another's object";
        if (seen[n]++) return "object " + std::to_string(n) + " listed twice";
        n = o->NextInstance;
      }
      if (count != info.InstanceCount)
        return "list " + std::to_string(i) + " of " + std::to_string(count) + " counts " +
               std::to_string(info.InstanceCount);
    }
    for (uint32_t n = 0; n < run->MaxObjects; ++n)
      if (run->ObjectTable[n].object && !seen[n]) return "object " + std::to_string(n) + " in no list";
    return "";
  }

  // What a load of the whole file must give back.
  std::string State() const {
    std::ostringstream out;
    const velm::RunFrame* run = velm::CurrentRunFrame();
    out << "run " << run->LoopCount << ' ' << run->RandomSeed << ' ' << run->CreationCounter << '\n';
    for (int32_t i = 0; i < 3; ++i) {
      const velm::RunValue* v = velm::GetGlobalValue(app_, i);
      out << "value " << v->Type << ' ' << (v->Type == velm::kValueDouble ? v->Double : v->Int) << '\n';
    }
    for (uint32_t n = 0; n < run->MaxObjects; ++n) {
      const ObjectRecord* o = run->ObjectTable[n].object;
      if (!o) continue;
      out << "object " << n << ' ' << o->DefHandle << ' ' << o->ObjectType << ' ' << o->X << ',' << o->Y << ' '
          << o->Layer << ' ' << o->ObjectFlags << ' ' << o->RunFlags;
      if (o->ObjectFlags & velm::kObjMotionArea)
        out << " motion " << o->Motion()->MoveType << ' ' << o->Motion()->Direction << ' ' << o->Motion()->Speed;
      if (const velm::AnimationPart* a = o->Animation())
        out << " animation " << a->CurrentAnimation << ' ' << a->CurrentAnimFrame;
      if (const velm::ValuesPart* v = o->Values())
        for (int32_t i = 0; i < v->ValueCount; ++i) out << ' ' << v->Values[i].Int;
      out << '\n';
    }
    return out.str();
  }

  // Starts the frame, runs it, saves it, and reads the file.
  void StartAndSave(Bytes* file) {
    app_ = Create(Application(PositionFile()));
    ASSERT_NE(nullptr, app_);
    velm::InstallPositionFiles();
    ASSERT_NE(nullptr, StartFirstFrame(app_));
    for (int i = 0; i < 12; ++i) ASSERT_EQ(0, Pass());
    ASSERT_EQ(0, Request(1));
    *file = velmtest::ReadWholeFile(PositionFile());
    ASSERT_FALSE(file->empty());
  }

  // Loads `file` through the program's request in guard-page mode and runs
  // three passes: the load's messages are known ones, the frame holds
  // together; then the whole file gives back `saved`.
  void LoadDamaged(const Bytes& file, const Bytes& whole, const std::string& saved) {
    ASSERT_TRUE(velmtest::WriteWholeFile(PositionFile(), file));
    Messages().clear();
    velm::SetGuardPageMode(true);
    int32_t result = Request(2);
    for (int i = 0; i < 2 && result == 0; ++i) result = Pass();
    velm::SetGuardPageMode(false);
    EXPECT_EQ(0, result) << "the frame goes on";
    EXPECT_LE(Messages().size(), 1u);
    for (int id : Messages()) EXPECT_TRUE(KnownMessage(id)) << id;
    shown_ = Messages();
    EXPECT_EQ("", Inconsistency());
    // The whole file, loaded whatever the damaged one left of the program's
    // states and the run's flags.
    ASSERT_TRUE(velmtest::WriteWholeFile(PositionFile(), whole));
    Messages().clear();
    HANDLE handle = CreateFileW(PositionFile().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    int32_t frameWord = 0;
    EXPECT_EQ(1, velm::LoadAppPosition(handle, &frameWord));
    CloseHandle(handle);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(saved, State());
  }

  std::vector<int> shown_;  // the messages of the last damaged load
};

// The parts of the saved file: where each ends, and where each object's
// records start.
struct Parts {
  std::vector<Mark> marks;
  // The offset of the n-th part named `what` (from 0), from its end back
  // `back` bytes; npos when there is none.
  size_t End(const std::string& what, int n = 0) const {
    for (const Mark& m : marks)
      if (m.what == what && n-- == 0) return m.end;
    return std::string::npos;
  }
  // Where the n-th object's common record starts: after the part before
  // it, which for the first object is the strings, the definition count
  // and the object count.
  size_t ObjectStart(int n) const {
    int seen = 0;
    for (size_t i = 1; i < marks.size(); ++i)
      if (marks[i].what == "object" && seen++ == n)
        return marks[i - 1].end + (marks[i - 1].what == "global strings" ? 8 : 0);
    return std::string::npos;
  }
  int Objects() const {
    int n = 0;
    for (const Mark& m : marks) n += m.what == "object";
    return n;
  }
  // The part of the object whose record `what` ends the n-th object's
  // parts (npos when the object has none).
  size_t ObjectPart(int n, const std::string& what) const {
    int seen = -1;
    for (const Mark& m : marks) {
      if (m.what == "object") ++seen;
      if (seen == n && m.what == what) return m.end;
      if (seen > n) break;
    }
    return std::string::npos;
  }
};

// One damage: `width` bytes of `value` at `at`.
struct Damage {
  std::string what;
  size_t at;
  int width;
  uint32_t value;
};
Bytes Damaged(const Bytes& whole, const Damage& d) {
  Bytes file = whole;
  for (int i = 0; i < d.width && d.at + i < file.size(); ++i) file[d.at + i] = static_cast<uint8_t>(d.value >> (8 * i));
  return file;
}

// The fixed records' sizes in the file.
constexpr size_t kCommonBytes = 76, kMotionBytes = 92, kMovementBytes = 116, kAnimationBytes = 80,
                 kSpriteBytes = 36, kKindBytes = 80;

class PositionDamageLoads : public PositionDamage {
 protected:
  void SetUp() override {
    PositionDamage::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartAndSave(&whole_));
    saved_ = State();
    FileMap map(whole_, app_);
    parts_.marks = map.Walk();
    ASSERT_FALSE(parts_.marks.empty());
  }
  void Load(const std::string& what, const Bytes& file) {
    SCOPED_TRACE(what);
    LoadDamaged(file, whole_, saved_);
  }
  Bytes whole_;
  std::string saved_;
  Parts parts_;
};

// The saved frame holds every part the damage aims at (objects with each
// record, kind data and own data, two layers' orders), and its file loads
// back to the frame as it was saved.
TEST_F(PositionDamageLoads, TheSavedFrameLoadsBack) {
  for (const char* part : {"run", "frame", "layer", "players", "global values", "global strings", "object",
                           "movement", "animation", "sprite", "values", "kind data", "own data", "layer order",
                           "selection lists", "global store", "event states"})
    EXPECT_NE(std::string::npos, parts_.End(part)) << part;
  EXPECT_EQ(2u, std::count_if(parts_.marks.begin(), parts_.marks.end(),
                              [](const Mark& m) { return m.what == "layer order"; }));
  EXPECT_EQ(10, parts_.Objects()) << "six movers, a shot, a text, a counter and a rich text";
  LoadDamaged(whole_, whole_, saved_);
  EXPECT_TRUE(Messages().empty());
}

// Named fields of every part, each given values a file must not hold.
TEST_F(PositionDamageLoads, NamedDamageEndsClearlyOrLoads) {
  std::vector<Damage> damage;
  const Parts& p = parts_;
  const size_t strings = p.End("global strings"), values = p.End("players");
  damage.push_back({"a frame of width 0", p.End("frame") - 44 + 16, 4, 0});
  damage.push_back({"a frame of negative height", p.End("frame") - 44 + 20, 4, 0x80000000});
  damage.push_back({"a layer's coefficient NaN", p.End("layer") - 8, 4, 0x7FC00000});
  damage.push_back({"a layer's flags all set", p.End("layer") - 12, 4, 0xFFFFFFFF});
  damage.push_back({"global values beyond the file", values, 4, 0x7FFFFFFF});
  damage.push_back({"a global value of an unknown type", values + 4, 2, 9});
  damage.push_back({"a global value that is a string", values + 4, 2, 1});
  damage.push_back({"global strings beyond the file", p.End("global values"), 4, 0x7FFFFFFF});
  damage.push_back({"a global string of odd size", p.End("global values") + 4, 2, 3});
  damage.push_back({"a global string past the file", p.End("global values") + 4, 2, 0xFFFE});
  damage.push_back({"one definition more", strings, 4, 0xFFFFFFFF});
  damage.push_back({"objects beyond the table", strings + 4, 4, 0x10000});
  damage.push_back({"no object", strings + 4, 4, 0});
  for (int n = 0; n < p.Objects(); ++n) {
    const std::string object = "object " + std::to_string(n) + ": ";
    const size_t common = p.ObjectStart(n);
    const struct {
      const char* what;
      size_t at;
      int width;
      uint32_t value;
    } fields[] = {
        {"number beyond the table", 0, 2, 0xFFFF},
        {"number of the object before", 0, 2, n ? static_cast<uint32_t>(n - 1) : 1u},
        {"creation number 0", 6, 2, 0},
        {"placement index beyond the frame's", 2, 2, 0x7FFF},
        {"unknown definition", 4, 2, 0x7FFF},
        {"another definition", 4, 2, 6},
        {"x far out", 12, 4, 0x7FFFFFFF},
        {"y far out", 20, 4, 0x80000000},
        {"negative width", 32, 4, 0xFFFFFFF0},
        {"object flags all set", 56, 4, 0xFFFFFFFF},
        {"object flags none", 56, 4, 0},
        {"run flags all set", 60, 2, 0xFFFF},
        {"layer beyond the frame's", 64, 4, 0x7FFFFFFF},
        {"negative layer", 64, 4, 0xFFFFFFFF},
        {"event list of odd size", 76, 2, 3},
        {"event list beyond the file", 76, 2, 0xFFFE},
    };
    // Each object takes a third of the fields, each field three objects;
    // the object flags, which say what parts follow, go to every object.
    for (size_t i = 0; i < std::size(fields); ++i)
      if ((i + n) % 3 == 0 || fields[i].at == 56) damage.push_back({object + fields[i].what, common + fields[i].at, fields[i].width, fields[i].value});
    const size_t motionEnd = p.ObjectPart(n, "object");
    const bool motion = motionEnd - common > kCommonBytes + 2 + kMotionBytes - 1;
    if (motion) {
      const size_t m = motionEnd - kMotionBytes;
      const struct {
        const char* what;
        size_t at;
        uint32_t value;
      } motions[] = {
          {"routine kinds unknown", 0, 0x00090009}, {"player beyond the players", 4, 0xFFFFFFFF},
          {"movement type unknown", 8, 99},         {"movement type of a shot", 8, 13},
          {"movement type of a plug-in", 8, 14},    {"wanted animation far out", 12, 0x7FFFFFFF},
          {"image not in the bank", 16, 0xFFFF},     {"scale NaN", 20, 0x7FC00000},
          {"scale 0", 24, 0},                        {"angle infinite", 28, 0x7F800000},
          {"direction negative", 32, 0x80000000},    {"speed far out", 36, 0x7FFFFFFF},
          {"maximum speed negative", 44, 0xFFFFFFFF}, {"appearing for ages", 84, 0xFFFFFFFF},
          {"disappearing for ages", 88, 0xFFFFFFFF}, {"disappearing just begun", 88, 1},
      };
      for (size_t i = 0; i < std::size(motions); ++i)
        if ((i + n) % 3 == 0) damage.push_back({object + "motion " + motions[i].what, m + motions[i].at, 4, motions[i].value});
    }
    const size_t movement = p.ObjectPart(n, "movement");
    if (movement != std::string::npos) {
      const size_t at = movement - kMovementBytes;
      damage.push_back({object + "movement index beyond the definition's", at + 20, 2, 7});
      damage.push_back({object + "the other movement of the definition", at + 20, 2, 1});
      damage.push_back({object + "acceleration far out", at, 4, 0x7FFFFFFF});
      // A third of the movement's own words, all set or the largest.
      for (uint32_t w = 0; w < 23; ++w) {
        if ((w + n) % 3) continue;
        const uint32_t value = (w + n) % 2 ? 0xFFFFFFFFu : 0x7FFFFFFFu;
        damage.push_back({object + "movement word " + std::to_string(w) + " " + std::to_string(value),
                          at + 24 + 4 * w, 4, value});
      }
    }
    const size_t animation = p.ObjectPart(n, "animation");
    if (animation != std::string::npos) {
      const size_t at = animation - kAnimationBytes;
      // Half the animation words: -1, the largest, or beyond the frames.
      for (uint32_t w = 0; w < 20; ++w) {
        if ((w + n) % 2) continue;
        const uint32_t value = (w + n) % 3 == 0 ? 0xFFFFFFFFu : (w + n) % 3 == 1 ? 0x7FFFFFFFu : 40u;
        damage.push_back({object + "animation word " + std::to_string(w) + " " + std::to_string(value),
                          at + 4 * w, 4, value});
      }
    }
    const size_t sprite = p.ObjectPart(n, "sprite");
    if (sprite != std::string::npos) {
      const size_t at = sprite - kSpriteBytes;
      const struct {
        const char* what;
        size_t at;
        int width;
        uint32_t value;
      } sprites[] = {
          {"flashing every pass", 0, 4, 1},          {"flash interval negative", 0, 4, 0x80000000},
          {"layer beyond the frame's", 8, 4, 0x7FFF}, {"order far out", 12, 4, 0x7FFFFFFF},
          {"sprite flags all set", 16, 4, 0xFFFFFFFF}, {"ink effect unknown", 24, 4, 0x7FFF},
          {"ink effect of a shader", 24, 4, 13},     {"ink parameter far out", 28, 4, 0xFFFFFFFF},
          {"state all set", 32, 2, 0xFFFF},
      };
      for (size_t i = 0; i < std::size(sprites); ++i)
        if ((i + n) % 3 == 0)
          damage.push_back({object + "sprite " + sprites[i].what, at + sprites[i].at, sprites[i].width, sprites[i].value});
    }
    const size_t valuesEnd = p.ObjectPart(n, "values");
    if (valuesEnd != std::string::npos && sprite != std::string::npos) {
      damage.push_back({object + "values beyond the file", sprite, 4, 0x7FFFFFFF});
      damage.push_back({object + "no value", sprite, 4, 0});
      damage.push_back({object + "a value of an unknown type", sprite + 4, 2, 5});
      // The string count follows the value records.
      size_t at = sprite + 4;
      for (uint32_t v = 0, count = whole_[sprite] | whole_[sprite + 1] << 8; v < count; ++v)
        at += 2 + (whole_[at] == velm::kValueDouble ? 8 : whole_[at] == velm::kValueString ? 0 : 4);
      damage.push_back({object + "strings beyond the file", at, 4, 0x7FFFFFFF});
      damage.push_back({object + "a string of odd size", at + 4, 2, 5});
    }
  }
  // Kind data: the 80 bytes after the object's last record before it.
  for (int n = 0; n < p.Objects(); ++n) {
    const size_t kind = p.ObjectPart(n, "kind data");
    if (kind == std::string::npos) continue;
    const size_t before = p.ObjectPart(n, "values") != std::string::npos ? p.ObjectPart(n, "values")
                                                                       : p.ObjectPart(n, "object");
    const std::string object = "object " + std::to_string(n) + ": ";
    static const uint32_t kKindValues[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 100u};
    for (uint32_t w = 0; w < kKindBytes / 4; ++w) {
      const uint32_t value = kKindValues[w % 4];
      damage.push_back({object + "kind word " + std::to_string(w) + " " + std::to_string(value), before + 4 * w, 4,
                        value});
    }
    if (kind > before + kKindBytes) {
      damage.push_back({object + "text of odd size", before + kKindBytes, 2, 7});
      damage.push_back({object + "text beyond the file", before + kKindBytes, 2, 0xFFFE});
      damage.push_back({object + "no text", before + kKindBytes, 2, 0});
    }
  }
  const size_t own = p.End("own data");
  damage.push_back({"rich text scrolled far", own - 12, 4, 0x7FFFFFFF});
  damage.push_back({"rich text scrolled back", own - 8, 4, 0x80000000});
  damage.push_back({"rich text zoom 0", own - 4, 4, 0});
  damage.push_back({"rich text zoom negative", own - 4, 4, 0xFFFFFFFF});
  damage.push_back({"rich text zoom far", own - 4, 4, 0x7FFFFFFF});
  const size_t lastObject = [&] {
    size_t end = 0;
    for (const Mark& m : p.marks)
      if (m.what != "layer order" && m.what != "selection lists" && m.what != "global store" &&
          m.what != "event states" && m.what != "frame effect")
        end = m.end;
    return end;
  }();
  damage.push_back({"a layer order of odd size", lastObject, 4, 3});
  damage.push_back({"a layer order beyond the file", lastObject, 4, 0x7FFFFFFE});
  damage.push_back({"a layer order naming no object", lastObject + 4, 2, 0x7FFF});
  damage.push_back({"a layer order naming an empty slot", lastObject + 4, 2, 200});
  const size_t lists = p.End("layer order", 1);
  damage.push_back({"selection lists of odd size", lists, 4, 5});
  damage.push_back({"selection lists one short", lists, 4, static_cast<uint32_t>(p.End("selection lists") - lists - 6)});
  damage.push_back({"a selection list naming an object twice", lists + 6, 2,
                    static_cast<uint32_t>(whole_[lists + 4] | whole_[lists + 5] << 8)});
  damage.push_back({"a selection list without its end", p.End("selection lists") - 2, 2, 3});
  damage.push_back({"a global store beyond the file", p.End("selection lists"), 4, 0x7FFFFFFF});
  damage.push_back({"a global store of one entry", p.End("selection lists"), 4, 1});
  damage.push_back({"an event program of another size", p.End("global store"), 4, 10});
  damage.push_back({"an event state all set", p.End("global store") + 4, 2, 0xFFFF});
  damage.push_back({"a frame effect the frame lacks", p.End("event states"), 4, 1});
  for (const Damage& d : damage) {
    ASSERT_NE(std::string::npos, d.at) << d.what;
    Load(d.what, Damaged(whole_, d));
  }
}

// The file cut at the end of every part, and a byte or two on either side:
// each cut is refused with a message (the header's checks give their own
// codes).
TEST_F(PositionDamageLoads, CutsAtEveryPartEndClearly) {
  std::vector<size_t> cuts = {0, 1, 12, 13};
  for (const Mark& m : parts_.marks)
    for (int d : {-2, -1, 0, 1, 2})
      if (static_cast<int64_t>(m.end) + d > 0 && m.end + d < whole_.size()) cuts.push_back(m.end + d);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  for (size_t cut : cuts) {
    Load("cut at " + std::to_string(cut), Bytes(whole_.begin(), whole_.begin() + cut));
    EXPECT_EQ(1u, shown_.size()) << "cut at " << cut;
  }
}

// A seeded series of one to four bytes changed at random places.
TEST_F(PositionDamageLoads, RandomDamageEndsClearlyOrLoads) {
  std::mt19937 random(0x5EED);
  const uint8_t special[] = {0x00, 0xFF, 0x7F, 0x80, 0x01};
  for (int i = 0; i < 150; ++i) {
    Bytes file = whole_;
    std::ostringstream what;
    what << "damage " << i << ':';
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int c = 0; c < changes; ++c) {
      const size_t at = 13 + random() % (file.size() - 13);
      file[at] = random() % 2 ? special[random() % sizeof special] : static_cast<uint8_t>(random());
      what << ' ' << at << '=' << int{file[at]};
    }
    Load(what.str(), file);
  }
}

}  // namespace
