// Reading a frame's event program: the stored blocks, the widening of ANSI
// programs with the relinking of group pointers, damaged programs, and the
// walkers over sound references and stored paths.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/seams.h"
#include "data/event_program/event_program.h"
#include "data/event_program/event_program_layout.h"
#include "data/files/app_paths.h"
#include "ground/records/app_state.h"
#include "ground/records/current_app.h"
#include "support/event_program_builder.h"
#include "velm/memory.h"
#include "velm/stream.h"

namespace {

using namespace velmtest;
using velm::events::LoadI16;
using velm::events::LoadI32;

// A frame and an application made current for one test.
struct Loaded {
  velm::PlayerApp app{};
  velm::FrameData frame{};
  explicit Loaded(bool ansi) {
    app.WideData = ansi ? 0 : 1;
    app.ansiCodePage = 1252;
    app.Frame = &frame;
    velm::SetCurrentApp(&app);
  }
  ~Loaded() {
    velm::MemFreeT(&frame.eventProgram);
    velm::MemFreeT(&frame.qualifiers);
    velm::SetCurrentApp(nullptr);
  }
  int Read(const Bytes& stream) {
    CInputMemFile input;
    input.Open(stream.data(), static_cast<int>(stream.size()));
    return velm::ReadFrameEvents(&input);
  }
  Bytes ProgramBytes() const {
    return frame.eventProgram ? Bytes(frame.eventProgram, frame.eventProgram + frame.eventProgramSize) : Bytes();
  }
};

// The blocks of a program stored as ANSI application data store it.
Blocks Ansi() {
  Blocks blocks;
  blocks.form = aw::TextForm::Ansi;
  return blocks;
}

TEST(EventProgram, HeaderValuesAndQualifiers) {
  const std::vector<aw::EventGroup> program = {aw::Event({}, {aw::Action(2, 1)})};
  struct Case {
    int stored;
    int kept;
  } cases[] = {{120, 300}, {299, 300}, {300, 300}, {1000, 1000}, {0x8000, 300}};
  for (const Case& c : cases) {
    Loaded loaded(false);
    Blocks blocks;
    blocks.maxObjects = c.stored;
    ASSERT_EQ(0, loaded.Read(blocks.Stream(program)));
    EXPECT_EQ(c.kept, loaded.frame.maxObjects) << c.stored;
    EXPECT_EQ(12, loaded.frame.objectInfoCount);
    EXPECT_EQ(0x0777, loaded.frame.eventEngineValue);
    EXPECT_EQ(17, loaded.frame.programCounts[16]);
    ASSERT_EQ(2, loaded.frame.qualifierCount);
    EXPECT_EQ(0x8005, loaded.frame.qualifiers[1].code);
    EXPECT_EQ(7, loaded.frame.qualifiers[1].objectType);
    EXPECT_EQ(0, loaded.frame.qualifiers[1].index);
  }
}

TEST(EventProgram, BlocksConcatenateAndUnicodeProgramsStayAsRead) {
  const std::vector<aw::EventGroup> program = {
      aw::Event({aw::Condition(2, 0, 0, {aw::ObjectParam(5, 2)})}, {}),
      aw::Event({}, {aw::Action(2, 3, 0, {aw::SoundParam(6, std::u16string(64, u'x'))})})};
  Loaded loaded(false);
  ASSERT_EQ(0, loaded.Read(Blocks().Stream(program, {10, 40})));
  Bytes expected = Program(program);
  expected.insert(expected.end(), {0, 0, 0xFF, 0xFF});
  EXPECT_EQ(expected, loaded.ProgramBytes());
}

TEST(EventProgram, BlocksOutOfOrderAreRefused) {
  const Bytes good = Blocks().Stream({aw::Event({}, {aw::Action(2, 1)})});
  const Bytes header = Blocks().Header();
  auto tag = [](const char* t, uint32_t size, const Bytes& body = {}) {
    Bytes b(t, t + 4);
    Put32(b, size);
    b.insert(b.end(), body.begin(), body.end());
    return b;
  };
  const Bytes end = {'<', '<', 'E', 'R'};
  auto join = [](std::vector<Bytes> parts) {
    Bytes b;
    for (auto& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
  };
  struct Case {
    const char* what;
    Bytes stream;
    int result;
  } cases[] = {
      {"events before the size", join({header, tag("ERev", 4, {1, 2, 3, 4}), tag("ERes", 4), end}), ERR_BAD_DATA},
      {"second size", join({header, tag("ERes", 4), tag("ERes", 4), tag("ERev", 4, {0, 0, 0, 0}), end}),
       ERR_BAD_DATA},
      {"events beyond the size", join({header, tag("ERes", 4), tag("ERev", 4, {1, 2, 3, 4}), tag("ERev", 2, {5, 6}), end}),
       ERR_BAD_DATA},
      {"size beyond the data", join({header, tag("ERes", 0xFFFFFFFF), end}), ERR_BAD_DATA},
      {"cut short", Bytes(good.begin(), good.end() - 6), ERR_EOF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded loaded(false);
    EXPECT_EQ(c.result, loaded.Read(c.stream));
    if (c.result == ERR_BAD_DATA) {
      EXPECT_EQ(nullptr, loaded.frame.eventProgram);
    }
  }
  // Unknown words between blocks are skipped; no events at all give an empty program.
  Loaded empty(false);
  EXPECT_EQ(0, empty.Read(join({{'x', 'y', 'z', 'w'}, header, end})));
  EXPECT_EQ(Bytes({0, 0, 0xFF, 0xFF}), empty.ProgramBytes());
}

TEST(EventProgram, WideningRewritesTextsAtTheirFixedWidths) {
  const std::vector<aw::EventGroup> program = {
      aw::Event({aw::Condition(3, 1, 0, {aw::ShortTextParam(3, u"hi")})},
                {aw::Action(2, 2, 0,
                            {aw::SoundParam(6, u"boom", 1, 2),
                             aw::ExpressionParam(22, {aw::StringToken(u"abc"), aw::OperandToken(3, 0, 42)}, 7)})}),
  };
  Loaded loaded(true);
  ASSERT_EQ(0, loaded.Read(Ansi().Stream(program)));
  const Bytes wide = loaded.ProgramBytes();
  ASSERT_GE(wide.size(), 16u);

  // Condition: text parameter 8 + 2 x 2 bytes.
  const uint8_t* condition = wide.data() + 16;
  const uint8_t* text = condition + 16;
  EXPECT_EQ(12, LoadI16(text));
  EXPECT_EQ(0, std::memcmp(text + 6, L"hi", 6));
  const uint8_t* action = condition + LoadI16(condition);
  // The sample: 136 bytes, its name in UTF-16 at byte 8, the two words kept.
  const uint8_t* sample = action + 14;
  EXPECT_EQ(136, LoadI16(sample));
  EXPECT_EQ(6, LoadI16(sample + 2));
  EXPECT_EQ(1, LoadI16(sample + 4));
  EXPECT_EQ(0, std::memcmp(sample + 8, L"boom", 10));
  // The expression: the string token is 8 + 2 x 3 bytes, the number token is
  // copied, and the end token closes the parameter.
  const uint8_t* expression = sample + 136;
  EXPECT_EQ(22, LoadI16(expression + 2));
  const uint8_t* token = expression + 6;
  EXPECT_EQ(0x3FFFF, LoadI32(token));
  EXPECT_EQ(14, LoadI16(token + 4));
  EXPECT_EQ(0, std::memcmp(token + 6, L"abc", 8));
  token += 14;
  EXPECT_EQ(3, LoadI32(token));
  EXPECT_EQ(42, LoadI32(token + 6));
  token += 10;
  EXPECT_EQ(0, LoadI32(token));
  EXPECT_EQ(token + 6 - expression, LoadI16(expression));
  // Item and event sizes follow the rewritten parameters.
  EXPECT_EQ(14 + 136 + LoadI16(expression), LoadI16(action));
  const size_t eventLength = 16 + LoadI16(condition) + LoadI16(action);
  EXPECT_EQ(-static_cast<int>(eventLength), LoadI16(wide.data()));
  EXPECT_EQ(eventLength + 2, wide.size());
  EXPECT_EQ(0, LoadI16(wide.data() + eventLength));

  // Widening the current frame's program afterwards gives the same program.
  Loaded later(false);
  ASSERT_EQ(0, later.Read(Ansi().Stream(program)));
  later.app.WideData = 0;
  EXPECT_EQ(static_cast<int>(wide.size()), velm::WidenEventProgram(static_cast<int>(later.frame.eventProgramSize)));
  EXPECT_EQ(wide, later.ProgramBytes());
  // A size beyond the program's buffer widens nothing.
  EXPECT_EQ(0, velm::WidenEventProgram(static_cast<int>(later.frame.eventProgramSize) + 1));
  EXPECT_EQ(wide, later.ProgramBytes());
}

TEST(EventProgram, GroupPointersReachTheirGroupAfterWidening) {
  // Event 0 points forward to event 2, event 3 points back to it; every event
  // grows when widened.
  const aw::EventGroup filler = aw::Event({}, {aw::Action(2, 4, 0, {aw::FileNameParam(40, u"a")})});
  aw::EventGroup group =
      aw::Event({aw::Condition(1, 17, 0, {aw::GroupParam(u"group", 0x3344, 0x1122, u"second", 0xCAFEF00D)})}, {});
  group.label = "group";
  const aw::EventGroup pointer = aw::Event({}, {aw::Action(2, 5, 0, {aw::GroupPointerParam("group")})});
  const std::vector<aw::EventGroup> program = {pointer, filler, group, pointer};

  Loaded loaded(true);
  ASSERT_EQ(0, loaded.Read(Ansi().Stream(program)));
  std::vector<size_t> events;
  for (size_t at = 0; LoadI16(loaded.frame.eventProgram + at) != 0; at -= LoadI16(loaded.frame.eventProgram + at))
    events.push_back(at);
  ASSERT_EQ(4u, events.size());
  const uint8_t* wide = loaded.frame.eventProgram;
  for (size_t e : {events[0], events[3]}) {
    const uint8_t* param = wide + e + 30;
    ASSERT_EQ(39, LoadI16(param + 2));
    EXPECT_EQ(static_cast<int64_t>(events[2]), static_cast<int64_t>(e + 30) + LoadI32(param + 4));
  }
  const uint8_t* groupParam = wide + events[2] + 32;
  EXPECT_EQ(204, LoadI16(groupParam));
  EXPECT_EQ(0, std::memcmp(groupParam + 8, L"group", 12));
  EXPECT_EQ(0, std::memcmp(groupParam + 168, L"second", 14));
  EXPECT_EQ(static_cast<int32_t>(0xCAFEF00D), LoadI32(groupParam + 200));
  EXPECT_EQ(524, LoadI16(wide + events[1] + 30));

  // A pointer that designates no group keeps its stored offset; the rest of
  // the program is widened as usual.
  // The pointer parameter sits 16 + 14 bytes into the first event, which
  // follows the "ER>>" block and the heads of "ERes" and "ERev".
  Bytes stream = Ansi().Stream({pointer, filler, group});
  const size_t offsetAt = Ansi().Header().size() + 16 + 30 + 4;
  const int32_t forward = LoadI32(&stream[offsetAt]);
  aw::SetU32(stream, offsetAt, static_cast<uint32_t>(forward + 2));
  Loaded stale(true);
  ASSERT_EQ(0, stale.Read(stream));
  ASSERT_NE(nullptr, stale.frame.eventProgram);
  EXPECT_EQ(39, LoadI16(stale.frame.eventProgram + 30 + 2));
  EXPECT_EQ(forward + 2, LoadI32(stale.frame.eventProgram + 30 + 4));
  EXPECT_EQ(524, LoadI16(stale.frame.eventProgram - LoadI16(stale.frame.eventProgram) + 30));
}

TEST(EventProgram, OutOfMemoryIsAnError) {
  const std::vector<aw::EventGroup> program = {aw::Event({}, {aw::Action(2, 2, 0, {aw::SoundParam(6, u"boom", 1, 2)})})};
  // The program buffer (allocation 1 after the two of the qualifiers), then
  // the widening's work buffer (allocation 4).
  for (int skip : {2, 3}) {
    SCOPED_TRACE(skip);
    Loaded loaded(true);
    velm::InjectAllocFailures(skip, 2);
    EXPECT_EQ(ERR_NO_MEMORY, loaded.Read(Ansi().Stream(program)));
    velm::ClearAllocFailures();
    EXPECT_EQ(nullptr, loaded.frame.eventProgram);
  }
}

// The application's code page widens its texts; 0 stands for the system's
// ANSI code page. (Which code page an application gets, a code page the system
// lacks among them, is the application's own test: test_app_code_page.)
TEST(EventProgram, WideningUsesTheApplicationsCodePage) {
  struct Case {
    unsigned codePage;
    std::u16string text;  // each character one byte of the stored text
  } cases[] = {{65001, u"caf\u00C3\u00A9"}, {1252, u"caf\u00E9"}, {1251, u"\u00F4"}, {0, u"caf\u00E9"}};
  wchar_t systemAnsi[8] = {};
  ASSERT_EQ(5, MultiByteToWideChar(CP_ACP, 0, "caf\xE9", -1, systemAnsi, 8));
  const wchar_t* expected[] = {L"caf\u00e9", L"caf\u00e9", L"\u0444", systemAnsi};
  for (size_t i = 0; i < 4; ++i) {
    const Case& c = cases[i];
    Loaded loaded(true);
    loaded.app.ansiCodePage = c.codePage;
    ASSERT_EQ(0, loaded.Read(Ansi().Stream({aw::Event({}, {aw::Action(2, 2, 0, {aw::NameParam(c.text)})})})))
        << c.codePage;
    const uint8_t* name = loaded.frame.eventProgram + 30;
    EXPECT_EQ(70, LoadI16(name));
    EXPECT_EQ(std::wstring(expected[i]), reinterpret_cast<const wchar_t*>(name + 6)) << c.codePage;
  }
}

TEST(EventProgram, WideningStaysInsideItsBuffers) {
  velm::SetGuardPageMode(true);
  // Texts without a terminator end with their parameter; each text is cut to
  // its field.
  const std::vector<aw::EventGroup> program = {aw::Event(
      {}, {aw::Action(2, 2, 0, {Param(40, Bytes(300, 'p')), Param(6, Bytes{1, 0, 2, 0, 'n', 'o', 'e', 'n', 'd'}),
                                Param(64, Bytes{'t', 'a', 'i', 'l'})})})};
  Loaded loaded(true);
  ASSERT_EQ(0, loaded.Read(Ansi().Stream(program)));
  const uint8_t* file = loaded.frame.eventProgram + 30;
  EXPECT_EQ(524, LoadI16(file));
  EXPECT_EQ(std::wstring(259, L'p'), std::wstring(reinterpret_cast<const wchar_t*>(file + 4)));
  const uint8_t* sample = file + 524;
  EXPECT_EQ(L"noend", std::wstring(reinterpret_cast<const wchar_t*>(sample + 8)));
  EXPECT_EQ(6 + 8, LoadI16(sample + 136));

  // Parameters that grow far more than twice: empty file names become 524 bytes.
  const aw::EventItem item = aw::Action(2, 2, 0, std::vector<aw::EventParam>(60, Param(63, Bytes{0})));
  Loaded grown(true);
  ASSERT_EQ(0, grown.Read(Ansi().Stream({aw::Event({}, {item}), aw::Event({}, {item})})));
  EXPECT_EQ(2u * (16 + 14 + 60 * 524) + 2, grown.frame.eventProgramSize);
  // A widened item that no longer fits its 16-bit size is refused.
  const aw::EventItem huge = aw::Action(2, 2, 0, std::vector<aw::EventParam>(63, Param(63, Bytes{0})));
  Loaded refused(true);
  EXPECT_EQ(ERR_BAD_DATA, refused.Read(Ansi().Stream({aw::Event({}, {huge})})));
}

// Damaged streams under Wine, ending against guard pages. (The native fuzz
// target tests/fuzz/event_program.cpp reads far more, in seconds.)
TEST(EventProgram, DamagedProgramsAreRefusedWithoutOverRead) {
  velm::SetGuardPageMode(true);
  const Bytes valid = Ansi().Stream(SampleProgram(), {50});
  std::mt19937 random(1234);
  int accepted = 0;
  for (int round = 0; round < 10000; ++round) {
    Bytes stream = valid;
    switch (random() % 4) {
      case 0:  // flipped bytes
        for (int n = 1 + random() % 3; n > 0; --n) stream[random() % stream.size()] ^= 1 << (random() % 8);
        break;
      case 1:  // a size word replaced
        stream[random() % stream.size()] = static_cast<uint8_t>(random());
        stream[random() % stream.size()] = random() % 2 ? 0xFF : 0x80;
        break;
      case 2:  // cut short
        stream.resize(random() % stream.size());
        break;
      default:  // bytes removed from the middle
        stream.erase(stream.begin() + random() % (stream.size() / 2), stream.begin() + stream.size() / 2);
        break;
    }
    // The stream's bytes end against a guard page too.
    void* data = velm::GuardAlloc(stream.size() + 1, 1);
    std::memcpy(data, stream.data(), stream.size());
    Loaded loaded(round % 8 != 0);
    CInputMemFile input;
    input.Open(data, static_cast<int>(stream.size()));
    const int result = velm::ReadFrameEvents(&input);
    if (result == 0) {
      ++accepted;
      ASSERT_NE(nullptr, loaded.frame.eventProgram);
      velm::EnumEventSoundRefs(&loaded.frame, [](void*, int, uintptr_t, uintptr_t) { return 0; }, 0, 0);
      velm::RelocateFrameEventPaths();
      if (round % 8 != 0) {
        EXPECT_TRUE(velm::events::ForEachEventParam(loaded.frame.eventProgram, loaded.frame.eventProgramSize,
                                                    [](auto&, auto&, auto&) {}));
      }
    }
    velm::GuardFree(data);
  }
  EXPECT_GT(accepted, 0);
}

TEST(EventProgram, SoundReferencesAndPaths) {
  Loaded loaded(true);
  loaded.app.BuildPath = const_cast<wchar_t*>(L"c:\\work\\game.exe");
  loaded.app.FileName = const_cast<wchar_t*>(L"D:\\Run\\game.exe");
  ASSERT_EQ(0, loaded.Read(Ansi().Stream(SampleProgram())));

  struct Seen {
    std::vector<std::pair<std::wstring, int>> refs;
  } seen;
  velm::EnumEventSoundRefs(
      &loaded.frame,
      [](void* data, int kind, uintptr_t a, uintptr_t b) {
        EXPECT_EQ(7u, b);
        reinterpret_cast<Seen*>(a)->refs.push_back({reinterpret_cast<const wchar_t*>(data) + 2, kind});
        return 1;
      },
      reinterpret_cast<uintptr_t>(&seen), 7);
  ASSERT_EQ(2u, seen.refs.size());
  EXPECT_EQ(std::make_pair(std::wstring(L"boom"), 2), seen.refs[0]);
  EXPECT_EQ(std::make_pair(std::wstring(L"tune"), 3), seen.refs[1]);

  velm::RelocateFrameEventPaths();
  bool found = false;
  velm::events::ForEachEventParam(loaded.frame.eventProgram, loaded.frame.eventProgramSize,
                                  [&](auto&, auto&, const velm::events::ParamSpan& param) {
                                    if (param.code != 33) return;
                                    const uint8_t* p = loaded.frame.eventProgram + param.offset;
                                    EXPECT_EQ(std::wstring(L"D:\\Run\\tool.exe"),
                                              reinterpret_cast<const wchar_t*>(p + 6));
                                    EXPECT_EQ(std::wstring(L"-x"), reinterpret_cast<const wchar_t*>(p + 526));
                                    found = true;
                                  });
  EXPECT_TRUE(found);
}

TEST(EventProgram, ConditionNegateFlag) {
  const Bytes plain = ItemOf(aw::Condition(2, 0));
  aw::EventItem negatedItem = aw::Condition(2, 0);
  negatedItem.modifiers = aw::evt::kNegated;
  const Bytes negated = ItemOf(negatedItem);
  EXPECT_EQ(1, velm::ConditionHolds(plain.data()));
  EXPECT_EQ(0, velm::ConditionFails(plain.data()));
  EXPECT_EQ(0, velm::ConditionHolds(negated.data()));
  EXPECT_EQ(1, velm::ConditionFails(negated.data()));
}

TEST(AppPaths, StoredPathsMoveToTheApplicationsFolder) {
  velm::PlayerApp app{};
  app.BuildPath = const_cast<wchar_t*>(L"C:\\Work\\Game\\game.exe");
  app.EditorPath = const_cast<wchar_t*>(L"E:\\Src\\game.src");
  app.FileName = const_cast<wchar_t*>(L"D:\\Run\\game.exe");
  wchar_t extraction[] = L"T:\\Qzt1.tmp";
  velm::SetCurrentApp(&app);
  velm::ExtractionFolder = extraction;
  struct Case {
    uint16_t flags;
    const wchar_t* stored;
    const wchar_t* mapped;
  } cases[] = {
      {0, L"C:\\Work\\Game\\data\\level.txt", L"D:\\Run\\data\\level.txt"},
      {0, L"c:\\work\\game\\Level.txt", L"D:\\Run\\Level.txt"},
      {0, L"E:\\Src\\music.mid", L"D:\\Run\\music.mid"},
      {0, L"C:\\Other\\level.txt", L"C:\\Other\\level.txt"},
      {0, L"C:\\Work\\Game\\", L"C:\\Work\\Game\\"},
      {0x40, L"C:\\Work\\Game\\level.txt", L"T:\\Qzt1.tmp\\level.txt"},
  };
  for (const Case& c : cases) {
    app.Header.flags3 = c.flags;
    wchar_t path[260] = {};
    wcscpy(path, c.stored);
    velm::RelocateAppPath(nullptr, path);
    EXPECT_EQ(std::wstring(c.mapped), path) << c.stored;
  }
  // A result that would not fit leaves the path as it was.
  wchar_t path[260];
  std::wstring longTail = L"C:\\Work\\Game\\" + std::wstring(240, L'x');
  wcscpy(path, longTail.c_str());
  app.Header.flags3 = 0x40;
  velm::ExtractionFolder = const_cast<wchar_t*>(L"T:\\a\\very\\long\\folder\\name\\of\\the\\extraction");
  velm::RelocateAppPath(nullptr, path);
  EXPECT_EQ(longTail, path);
  velm::SetCurrentApp(nullptr);
  velm::ExtractionFolder = nullptr;
}

}  // namespace
