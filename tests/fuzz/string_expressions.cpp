// The expressions of a frame's event program evaluated as the event engine
// evaluates them, on programs from the input (the end word is appended): the
// program is prepared (PrepareEventProgram); the events that begin with
// system condition 0 run, with the system object's named loops (the loop
// actions and the on-loop condition, their names read by LoopName); then
// every expression parameter is evaluated, and a string it gives is read as
// the routines that take string values read it (its length, a comparison). The
// event engine's core is built here from the player's own units, with the
// Windows types of its records (native_windows/) and 16-bit wide characters.
// Not built here: the units whose routines call Windows or velmkit (the rest
// of the system object, the sound object, the common object routines).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/event_program/event_program_layout.h"
#include "event_text.h"
#include "events/dispatch/event_dispatch.h"
#include "events/evaluation/event_evaluation.h"
#include "events/preparation/event_preparation.h"
#include "events/preparation/program_preparation.h"
#include "events/records/event_records.h"
#include "events/values/expression_evaluator.h"
#include "events/values/run_values.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "ground/records/wide_text.h"
#include "object_events/system/named_loops.h"
#include "support.h"
#include "velm/sprite.h"

namespace velm {
// The process-wide host block, which the current application, frame and run
// frame live in (the player's own is in ground/records/current_app.cpp,
// which reaches the clock and the display).
HostInfo Host = {};
}  // namespace velm

// The program's objects have no sprites here: preparation never turns their
// collisions off.
int EnableSpriteCollisions(DisplayWindow*, SpriteRec*, int) { return 0; }

namespace {

using namespace velm;

constexpr uint32_t kMaxObjects = 8;
// The condition counts of the program's header, by object type -7 to 9: all
// of the system object's conditions have their slots.
constexpr uint16_t kHeaderCounts[17] = {3, 4, 5, 6, 8, 10, 44};

// Loops run as the player runs them, but within 64 rounds for all the loops
// an input starts and their index changes (a start counts one round at
// least: it sets its loop's index back): a program that loops without end (a
// negative count, an index set back in every round, a loop that starts
// itself) holds the player, and would hold the fuzzer.
constexpr int32_t kLoopRounds = 64;
int32_t g_roundsLeft = 0;
ActionRoutine g_setLoopIndex = nullptr;
void BoundedLoop(EventItem* item) {
  const int32_t rounds = EvaluateParameterInt(ItemParam(item, 1));
  if (rounds < 0 || rounds >= g_roundsLeft) return;
  g_roundsLeft -= rounds > 0 ? rounds : 1;
  RunNamedLoop(item);
}
void BoundedLoopIndex(EventItem* item) {
  if (g_roundsLeft <= 0) return;
  --g_roundsLeft;
  g_setLoopIndex(item);
}

void Install() {
  RegisterEvaluatorRoutines();
  RegisterNamedLoops();
  SystemEventRoutines& system = SystemRoutinesOf(kObjTypeSystem);
  SetBothConditions(system, 0, ConditionTrue);
  system.Actions[14] = BoundedLoop;
  g_setLoopIndex = system.Actions[16];
  system.Actions[16] = BoundedLoopIndex;
}

// A string value read as its readers read it: its length, and a comparison
// with itself.
void ReadString(const RunValue& value) {
  const wchar_t* text = ValueAsString(value);
  (void)WideLength(reinterpret_cast<const WideChar*>(text));
  if (!CompareRunValues(value, value, kCmpEqual)) std::abort();
}

}  // namespace

std::vector<velmfuzz::Bytes> velmfuzz::Seeds() {
  // Loops named by constants and by expressions, stopped, indexed, nested;
  // string constants, concatenations and comparisons.
  const char* texts[] = {R"(
    event
      if system 0
      loop "walk" 3
      do system 14
        45 "run" + "ning"
        22 2
    end
    event
      onloop "walk"
      do system 16
        45 "walk"
        22 1
      do system 15
        45 ("walk")
    end
    event
      if system 15
        45 "run" + "ning"
      do system 14
        45 "walk"
        22 1
    end
  )",
                         R"(
    event
      if system 2
        22 "abc" + "def"
        23 = "abcdef"
      do system 42
        45 "text" + 7
      do system 42
        22 ("a" + ("b" + "c")) + -"d"
    end
    event
      if system 0
      do system 14
        45 "" + ""
        22 2
    end
    event
      onloop ""
      do system 15
        45 "" + 0
    end
  )"};
  // A parameter of odd size: the items and events after it lie at odd
  // offsets, and so do their string constants.
  const char* odd = R"(
    event
      if system 0
      do system 0
        55 u8 1
      loop "walk" 2
      do system 14
        45 ("run")
        22 1
    end
    event
      if system 15
        45 ("walk")
      do system 15
        45 "walk" + 0
    end
  )";
  std::vector<Bytes> seeds;
  seeds.push_back(velm::appwriter::AssembleEvents(odd).EncodeEvents());
  for (const char* text : texts) seeds.push_back(velm::appwriter::AssembleEvents(text).EncodeEvents());
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = (Install(), true);
  (void)installed;
  if (size > 0x7FFF0000) return 0;
  std::vector<uint8_t> program(data, data + size);
  program.insert(program.end(), {0, 0, 0xFF, 0xFF});

  // A frame without definitions, current with its run frame.
  PlayerApp* app = new PlayerApp();
  FrameData* frame = new FrameData();
  auto* run = static_cast<RunFrame*>(AllocZeroBlock(sizeof(RunFrame)));
  auto* values = static_cast<RunValue*>(AllocZeroBlock(sizeof(RunValue) * kValueLevels));
  auto* objects = static_cast<FrameObjectSlot*>(AllocZeroBlock(sizeof(FrameObjectSlot) * (kMaxObjects + 10)));
  auto* infos = static_cast<RunObjectInfo*>(AllocZeroBlock(sizeof(RunObjectInfo)));
  if (!run || !values || !objects || !infos) std::abort();
  std::memset(infos, 0xFF, sizeof(RunObjectInfo));
  app->Frame = frame;
  frame->Run = run;
  frame->eventProgram = program.data();
  frame->eventProgramSize = static_cast<uint32_t>(program.size());
  std::memcpy(frame->programCounts, kHeaderCounts, sizeof kHeaderCounts);
  run->App = app;
  run->Frame = frame;
  run->MaxObjects = kMaxObjects;
  run->ObjectTable = objects;
  run->ObjectInfos = infos;
  for (int level = 0; level < kValueLevels; ++level) run->ValueSlots[level] = &values[level];
  Host.CurrentApp = app;
  Host.CurrentFrame = frame;
  Host.CurrentRunFrame = run;

  g_roundsLeft = kLoopRounds;
  if (PrepareEventProgram() == 0) {
    RaiseSystemList(ConditionCode(kObjTypeSystem, 0));
    uint8_t* const start = program.data();
    events::ForEachEventParam(start, program.size(),
                              [start](const events::EventSpan&, const events::ItemSpan&, const events::ParamSpan& param) {
                                if (!events::IsExpressionCode(param.code)) return;
                                auto* at = reinterpret_cast<EventParam*>(start + param.offset);
                                const RunValue value = *EvaluateParameterExpression(at);
                                if (value.Type == kValueString) ReadString(value);
                              });
  }

  // What the run frame's end frees.
  FreeTempStrings(run);
  FreeBlock(run->TempStrings);
  FreeEventRunState(run);
  FreeNamedEventTable(static_cast<NamedEventTable*>(frame->EventMap));
  Host.CurrentApp = nullptr;
  Host.CurrentFrame = nullptr;
  Host.CurrentRunFrame = nullptr;
  FreeBlock(infos);
  FreeBlock(objects);
  FreeBlock(values);
  FreeBlock(run);
  delete frame;
  delete app;
  return 0;
}
