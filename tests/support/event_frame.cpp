/*
 * Builds an application, a frame and a run frame in memory and hooks counting probe routines into
 * the global event tables, so that tests can run event programs and see what was called. A test
 * adds definitions and then objects of them, sets a program, prepares it, and drives it with Pass
 * for whole loops or Raise for single events. The probes reach the test's answers, values and logs
 * through one global pointer to the live frame. The constructor saves the global tables and Host
 * pointers it changes, and the destructor frees the frame's blocks and puts them back.
 */
#include "support/event_frame.h"

#include <cstring>
#include <new>

#include "events/evaluation/event_evaluation.h"
#include "events/preparation/event_preparation.h"
#include "events/preparation/program_preparation.h"
#include "events/raising/raised_events.h"
#include "events/records/event_records.h"
#include "events/selection/object_selection.h"
#include "events/values/expression_evaluator.h"
#include "events/values/run_values.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "object_events/collisions/object_collisions.h"
#include "object_events/common_objects/common_objects.h"
#include "object_events/installer/event_engine.h"
#include "object_events/sound_object/sound_object.h"
#include "scene/kinds/built_in_kinds.h"
#include "velm/memory.h"

namespace velmtest {

using namespace velm;

namespace {

// The routines in the event tables are plain functions without a context argument, so they find
// their frame here. The destructor sets it to null instead of the frame before, so only one
// EventFrame may live at a time.
EventFrame* g_current = nullptr;
constexpr uint32_t kScratchHalf = 64 * 1024;
constexpr uint32_t kObjectBytes = 1024;

EventFrame* F() { return g_current; }
uint32_t RepeatPass() { return CurrentRunFrame()->Events.RepeatPassCounter; }

// ---- The test kind.

int32_t ProbeFilterFirst(EventItem*, ObjectRecord* trigger) {
  F()->Count("c80");
  // The call is counted before this test, so rejected triggers show up in Calls too. The system
  // trigger stands for "no object" (Raise passes it for a null trigger) and must not enter a
  // selection.
  if (!trigger || trigger == SystemTrigger() || !F()->Answer(trigger)) return 0;
  AddObjectToSelection(trigger);
  return 1;
}

// Narrows the present selection: an object stays when its answer differs from the item's negation.
// With answers true and false, a plain item keeps the first object and a negated one keeps the
// second. The condition holds if at least one object stays.
int32_t ProbeFilter(EventItem* item, ObjectRecord*) {
  F()->Count("c80");
  bool any = false;
  // DropSelected takes no object, so it has to come before NextSelected moves the walk on.
  for (ObjectRecord* o = FirstSelected(ItemReference(item)); o; o = NextSelected()) {
    if (F()->Answer(o) != ItemNegated(item))
      any = true;
    else
      DropSelected();
  }
  return any;
}

int32_t ProbeTrue(EventItem*, ObjectRecord*) {
  F()->Count("c81");
  return 1;
}

int32_t ProbeFalse(EventItem*, ObjectRecord*) {
  F()->Count("c82");
  return 0;
}

// Drops every selected object and still returns true, so the actions that follow meet an empty
// selection.
int32_t ProbeEmpty(EventItem* item, ObjectRecord*) {
  F()->Count("c83");
  for (ObjectRecord* o = FirstSelected(ItemReference(item)); o; o = NextSelected()) DropSelected();
  return 1;
}

// As a collision does when its contact was already recorded: the stop-only
// pass, for the trigger.
int32_t ProbeStopOnly(EventItem*, ObjectRecord* trigger) {
  F()->Count("c84");
  if (!trigger || trigger == SystemTrigger()) return 0;
  AddObjectToSelection(trigger);
  CurrentRunFrame()->EventStop = 1;
  return 1;
}

// Records the object's number, or -1 when the item has no object to act on, along with the repeat
// pass and a value.
void LogAction(EventItem* item, int32_t value) {
  ObjectRecord* object = GetActionObjectForItem(item);
  F()->Record({object ? object->Number : -1, RepeatPass(), value});
}

void ProbeAction(EventItem* item) {
  F()->Count("a80");
  LogAction(item, 0);
}

void ProbeActionValue(EventItem* item) {
  F()->Count("a81");
  ObjectRecord* object = GetActionObjectForItem(item);
  const int32_t value = EvaluateParameterInt(FirstParam(item));
  F()->Record({object ? object->Number : -1, RepeatPass(), value});
}

// One routine serves every common action a test hooks, so the counter's name is built from the
// item: number 3 counts as "a3c".
void ProbeCommonActionRoutine(EventItem* item) {
  F()->Count("a" + std::to_string(ItemNumber(item)) + "c");
  LogAction(item, 0);
}

// Answers by type and number alone, without looking at the trigger, so it can stand in both
// condition tables. Type -1 with number 7 counts as "s-1_7".
int32_t ProbeSystemConditionRoutine(EventItem* item, ObjectRecord*) {
  const int type = ItemType(item), n = ConditionNumber(item);
  F()->Count("s" + std::to_string(type) + "_" + std::to_string(n));
  return F()->SystemAnswer(type, n);
}

// The 16-bit word at byte 8 of the current token says which object the expression refers to. The
// result may be null, and the probes then give 0.
ObjectRecord* TokenObject() {
  RunFrame* run = CurrentRunFrame();
  return GetExpressionObject(ReadU16At(static_cast<const uint8_t*>(run->TokenPointer) + 8));
}

// Expression routines return nothing; their result is what they leave in the current level's
// value.
void SetLevel(int32_t v) { SetInt(CurrentLevelValue(CurrentRunFrame()), v); }

void ProbeNumber() {
  F()->Count("x80");
  ObjectRecord* o = TokenObject();
  SetLevel(o ? o->Number : 0);
}
void ProbeX() {
  F()->Count("x81");
  ObjectRecord* o = TokenObject();
  SetLevel(o ? o->X : 0);
}
void ProbeY() {
  F()->Count("x82");
  ObjectRecord* o = TokenObject();
  SetLevel(o ? o->Y : 0);
}
void ProbeValue() {
  F()->Count("x83");
  ObjectRecord* o = TokenObject();
  SetLevel(o ? F()->Value(o) : 0);
}

// ---- The test plug-in.

uintptr_t VELM_STDCALL PluginProbeCondition(ObjectRecord* o, uintptr_t, uintptr_t) {
  F()->Count("p80");
  // The cast through uint32_t keeps a negative value to 32 bits: -1 becomes 0xFFFFFFFF even where
  // uintptr_t is wider.
  return static_cast<uint32_t>(F()->Value(o));
}
uintptr_t VELM_STDCALL PluginProbeAction(ObjectRecord* o, uintptr_t first, uintptr_t) {
  F()->Count("pa80");
  F()->Record({o->Number, RepeatPass(), static_cast<int32_t>(first)});
  return 0;
}
uintptr_t VELM_STDCALL PluginProbeExpression(ObjectRecord* o, void*) {
  F()->Count("px80");
  return static_cast<uint32_t>(F()->Value(o));
}

// The tables end with a null entry, as plug-ins end theirs.
const PluginConditionRoutine kPluginConditions[] = {PluginProbeCondition, nullptr};
const PluginActionRoutine kPluginActions[] = {PluginProbeAction, nullptr};
const PluginExpressionRoutine kPluginExpressions[] = {PluginProbeExpression, nullptr};

}  // namespace

EventFrame* EventFrame::Current() { return g_current; }

// The installers run before the tables are copied, so what they put there survives the destructor;
// the probes are registered after the copies and vanish with it.
EventFrame::EventFrame(uint32_t maxObjects, uint32_t infoCount) {
  InstallEventEngine();
  InstallObjectKinds();
  savedRoutines_ = EventRoutines;
  savedTypes_ = TypeTables;
  savedHooks_ = Hooks;
  savedApp_ = Host.CurrentApp;
  savedFrame_ = Host.CurrentFrame;
  savedRun_ = Host.CurrentRunFrame;
  g_current = this;

  app_ = new PlayerApp();
  frame_ = new FrameData();
  run_ = static_cast<RunFrame*>(AllocZeroBlock(sizeof(RunFrame)));
  app_->Frame = frame_;
  app_->ExtensionCount = 1;
  app_->Extensions = plugins_;
  app_->ExtensionRoutineTable = &pluginRoutines_;
  plugin_.WideStrings = 1;
  pluginRoutines_.Info.Conditions = kPluginConditions;
  pluginRoutines_.Info.Actions = kPluginActions;
  pluginRoutines_.Info.Expressions = kPluginExpressions;
  // Counts the routines without the closing null entry.
  pluginRoutines_.Info.ConditionCount = 1;

  frame_->Run = run_;
  frame_->maxObjects = static_cast<uint16_t>(maxObjects);
  frame_->objectInfoCount = static_cast<uint16_t>(infoCount);
  run_->App = app_;
  run_->Frame = frame_;
  run_->MaxObjects = maxObjects;
  run_->ObjectTable = AllocZeroArray<FrameObjectSlot>(maxObjects + 10);
  run_->ObjectInfoCount = infoCount;
  run_->ObjectInfos = AllocZeroArray<RunObjectInfo>(infoCount + 1);
  // Unused entries hold 0xFF bytes, so their handle reads 0xFFFF. The one extra entry at the end
  // stays zero.
  std::memset(run_->ObjectInfos, 0xFF, sizeof(RunObjectInfo) * infoCount);
  for (RunValue*& slot : run_->ValueSlots) slot = static_cast<RunValue*>(AllocZeroBlock(sizeof(RunValue)));
  // One block holds both halves of the value buffer; Pass swaps them, and only scratch_ is ever
  // freed.
  scratch_ = static_cast<uint8_t*>(AllocZeroBlock(2 * kScratchHalf));
  scratchHalf_ = kScratchHalf;
  run_->ValueBufferKB = kScratchHalf / 1024;
  run_->ValueBufferPos = run_->ValueBufferHalf = scratch_;
  run_->ValueBufferLimit = scratch_ + kScratchHalf;
  run_->ValueBufferOther = scratch_ + kScratchHalf;
  Host.CurrentApp = app_;
  Host.CurrentFrame = frame_;
  Host.CurrentRunFrame = run_;
  // Leaves a program holding just the end marker, so there is a valid one before the test sets its
  // own.
  SetProgram({});
  RegisterProbes();
}

// The cleanup runs while Host still points to this frame, and whatever hangs on run_ is freed
// before run_ itself.
EventFrame::~EventFrame() {
  FreeEventProgramArrays();
  ForgetSampleNames();
  FreeCommonObjectRoutinesState(run_);
  FreeCollisionLists(run_);
  FreeEventRunState(run_);
  FreeDeferredEvents(run_);
  FreeBlock(run_->DroppedFiles);
  // Frees every record still in the table, so a record that did not come from AllocZeroBlock must
  // be taken out first.
  for (uint32_t i = 0; i < run_->MaxObjects; ++i) FreeBlock(run_->ObjectTable[i].object);
  FreeTempStrings(run_);
  FreeBlock(run_->TempStrings);
  for (RunValue* slot : run_->ValueSlots) FreeBlock(slot);
  FreeBlock(scratch_);
  FreeBlock(run_->ObjectInfos);
  FreeBlock(run_->ObjectTable);
  MemFree(reinterpret_cast<void**>(&frame_->eventProgram));
  // The pointer leads into the qualifiers_ vector, which owns the memory, so it is cleared and not
  // freed.
  frame_->qualifiers = nullptr;
  FreeNamedEventTable(static_cast<NamedEventTable*>(frame_->EventMap));
  FreeBlock(run_);
  delete frame_;
  delete app_;
  EventRoutines = savedRoutines_;
  TypeTables = savedTypes_;
  Hooks = savedHooks_;
  Host.CurrentApp = savedApp_;
  Host.CurrentFrame = savedFrame_;
  Host.CurrentRunFrame = savedRun_;
  g_current = nullptr;
}

void EventFrame::RegisterProbes() {
  KindEventRoutines& kind = EventRoutines.Kinds[kProbeKind];
  kind.Conditions[0] = ProbeFilterFirst;
  // Entry 0 has two forms: the first tests only the trigger and selects it, the variant filters
  // the selection there is.
  kind.ConditionVariants[0] = ProbeFilter;
  kind.Conditions[1] = kind.ConditionVariants[1] = ProbeTrue;
  kind.Conditions[2] = kind.ConditionVariants[2] = ProbeFalse;
  kind.Conditions[3] = kind.ConditionVariants[3] = ProbeEmpty;
  kind.Conditions[4] = ProbeStopOnly;
  kind.Actions[0] = ProbeAction;
  kind.Actions[1] = ProbeActionValue;
  kind.Expressions[0] = ProbeNumber;
  kind.Expressions[1] = ProbeX;
  kind.Expressions[2] = ProbeY;
  kind.Expressions[3] = ProbeValue;
}

void EventFrame::ProbeCommonAction(int n) { EventRoutines.Common.Actions[n] = ProbeCommonActionRoutine; }

void EventFrame::ProbeSystemCondition(int type, int n, bool answer) {
  systemAnswers_[{type, n}] = answer;
  SystemRoutinesOf(type).Conditions[n] = ProbeSystemConditionRoutine;
  SystemRoutinesOf(type).ConditionVariants[n] = ProbeSystemConditionRoutine;
}

// Takes the next unused entry without a bounds check, so callers must stay within the
// constructor's infoCount.
uint32_t EventFrame::AddDefinition(uint16_t handle, int16_t type, uint32_t definitionFlags,
                                   std::vector<uint16_t> qualifiers) {
  const uint32_t index = usedInfos_++;
  RunObjectInfo& info = run_->ObjectInfos[index];
  std::memset(&info, 0, sizeof info);
  info.Handle = handle;
  info.ObjectType = type;
  info.FirstSelected = -1;
  // The set sign bit marks an empty instance chain; AddObject copies it into the first object's
  // NextInstance as the chain's end.
  info.FirstInstance = static_cast<int16_t>(0x8000);
  info.DefinitionFlags = definitionFlags;
  info.PartnerListIndex = 0xFFFF;
  info.ActionStamp = info.RepeatStamp = info.SelectionStamp = 0xFFFFFFFF;
  for (uint16_t& q : info.Qualifiers) q = 0xFFFF;
  // Takes at most seven qualifiers; the places left over keep 0xFFFF.
  for (size_t i = 0; i < qualifiers.size() && i < 7; ++i) info.Qualifiers[i] = qualifiers[i];
  return index;
}

// Uses the first definition with this handle and the lowest free slot, and returns null if either
// is lacking. The definition must therefore be added first.
ObjectRecord* EventFrame::AddObject(uint16_t handle, int32_t x, int32_t y) {
  uint32_t index = 0;
  while (index < usedInfos_ && run_->ObjectInfos[index].Handle != handle) ++index;
  if (index == usedInfos_) return nullptr;
  RunObjectInfo& info = run_->ObjectInfos[index];
  uint32_t number = 0;
  while (number < run_->MaxObjects && run_->ObjectTable[number].object) ++number;
  if (number == run_->MaxObjects) return nullptr;
  auto* object = static_cast<ObjectRecord*>(AllocZeroBlock(kObjectBytes));
  run_->ObjectTable[number].object = object;
  ++run_->ObjectCount;
  object->Number = static_cast<uint16_t>(number);
  object->Size = kObjectBytes;
  object->Frame = run_;
  object->Self = object;
  object->DefHandle = handle;
  object->ObjectType = info.ObjectType;
  object->CreationNumber = ++run_->CreationCounter;
  object->NextSelected = -1;
  // New objects go to the head of the chain, whose back link names the definition with the high
  // bit set. For definition 2, object 0 gets 0x8002; when object 1 is added, object 0 links back
  // to 1, and object 1 gets 0x8002 and links on to 0.
  object->PreviousInstance = static_cast<int16_t>(0x8000 | index);
  object->NextInstance = info.FirstInstance;
  if (ObjectRecord* next = ObjectNumbered(run_, info.FirstInstance)) next->PreviousInstance = static_cast<int16_t>(number);
  info.FirstInstance = static_cast<int16_t>(number);
  ++info.InstanceStamp;
  ++info.InstanceCount;
  object->ObjectInfo = &info;
  object->X = x;
  object->Y = y;
  object->Width = object->Height = 16;
  // Without an event list base the object's list stays null from the zeroed block.
  if (run_->EventListBase) object->EventList = static_cast<uint8_t*>(run_->EventListBase) + info.IndexTableOffset;
  return object;
}

// Lists the newest object of a definition first, since AddObject inserts at the head.
std::vector<ObjectRecord*> EventFrame::Instances(uint16_t handle) {
  std::vector<ObjectRecord*> objects;
  for (uint32_t i = 0; i < usedInfos_; ++i) {
    if (run_->ObjectInfos[i].Handle != handle) continue;
    for (ObjectRecord* o = ObjectNumbered(run_, run_->ObjectInfos[i].FirstInstance); o;
         o = ObjectNumbered(run_, o->NextInstance))
      objects.push_back(o);
  }
  return objects;
}

void EventFrame::SetProgram(const std::vector<uint8_t>& events) {
  MemFree(reinterpret_cast<void**>(&frame_->eventProgram));
  void* block = nullptr;
  // Four more bytes hold the end marker, so 10 bytes of events give a program size of 14.
  MemAlloc(events.size() + 4, &block);
  auto* program = static_cast<uint8_t*>(block);
  if (!events.empty()) std::memcpy(program, events.data(), events.size());
  const uint8_t end[4] = {0, 0, 0xFF, 0xFF};
  std::memcpy(program + events.size(), end, 4);
  frame_->eventProgram = program;
  frame_->eventProgramSize = static_cast<uint32_t>(events.size() + 4);
}

// Adding may move the vector's storage, so Prepare has to run afterwards to hand the frame the
// current pointer and count.
void EventFrame::AddQualifier(uint16_t code, uint16_t type) { qualifiers_.push_back({code, type, 0}); }

int EventFrame::Prepare() {
  frame_->qualifiers = qualifiers_.empty() ? nullptr : qualifiers_.data();
  frame_->qualifierCount = static_cast<uint16_t>(qualifiers_.size());
  return PrepareEventProgram();
}

void EventFrame::Pass(uint32_t ms) {
  ++run_->LoopCount;
  run_->ElapsedMs += ms;
  // Swaps the halves so that values written in the last pass stay intact during this one. The
  // first pass writes to the second half, the next to the first half again.
  uint8_t* other = run_->ValueBufferOther;
  run_->ValueBufferOther = run_->ValueBufferHalf;
  run_->ValueBufferHalf = run_->ValueBufferPos = other;
  run_->ValueBufferLimit = other + scratchHalf_;
  for (uint32_t i = 0; i < run_->MaxObjects; ++i) {
    if (ObjectRecord* o = run_->ObjectTable[i].object) {
      // Must come before the evaluation, which then starts with an empty current list and last
      // pass's conditions as the previous one.
      o->PreviousConditions = o->CurrentConditions;
      o->CurrentConditions = nullptr;
    }
  }
  EvaluateLoopEvents();
  EvaluateAlwaysList();
  FreeTempStrings(run_);
  // What lasts one pass, as the frame loop ends it.
  run_->MenuCommand = 0;
}

// A negative type in the code picks a system list; other codes look in the trigger's own lists.
// True means that a list was found and evaluated, not that its conditions held.
bool EventFrame::Raise(uint32_t code, ObjectRecord* trigger) {
  run_->EventCode = code;
  EventListEntry* list = CodeType(code) < 0 ? SystemEventListOf(code) : ObjectEventListOf(trigger, code);
  if (!list) return false;
  EvaluateEventList(list, trigger ? trigger : SystemTrigger());
  return true;
}

void EventFrame::SetAnswer(ObjectRecord* object, bool answer) { answers_[object] = answer; }
// An object without a set answer counts as false, so filters drop it unless the item is negated.
bool EventFrame::Answer(const ObjectRecord* object) const {
  auto it = answers_.find(object);
  return it != answers_.end() && it->second;
}
void EventFrame::SetValue(ObjectRecord* object, int32_t value) { values_[object] = value; }
int32_t EventFrame::Value(const ObjectRecord* object) const {
  auto it = values_.find(object);
  return it == values_.end() ? 0 : it->second;
}
bool EventFrame::SystemAnswer(int type, int n) const {
  auto it = systemAnswers_.find({type, n});
  return it != systemAnswers_.end() && it->second;
}
// A probe that never ran gives 0, and so does a misspelled name.
int EventFrame::Calls(const std::string& probe) const {
  auto it = calls_.find(probe);
  return it == calls_.end() ? 0 : it->second;
}

}  // namespace velmtest
