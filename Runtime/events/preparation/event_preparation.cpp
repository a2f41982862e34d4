/*
 * Ties the preparation of an event program to the current frame. PrepareEventProgram gathers its
 * input from the frame, run frame and application, has PrepareProgram build the tables, and then
 * AttachObjects points the existing objects at their definitions' parts of them. The lookups
 * further down read those same tables, so the list pointers they give hold only until the next
 * preparation or freeing. Walks over a reference's members keep their place in one of two shared
 * cursors, which a new walk on the same cursor overwrites.
 */
#include "events/preparation/event_preparation.h"

#include "events/preparation/program_preparation.h"
#include "events/records/event_loops.h"
#include "events/records/event_records.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "velm/events.h"
#include "velm/sprite.h"

namespace velm {

namespace {

constexpr uint32_t kEngineDrawsSprite = 0x1200;
constexpr uint16_t kInterestSprite = 0x0100;
constexpr uint16_t kInterestBackdrop = 0x0200;
// Either of two bits is enough: 0x0100, from overlap, collision and click conditions, or 0x0400,
// from entering or leaving the playfield.
constexpr uint16_t kInterestNeverDeactivated = 0x0500;

// The plug-ins' own condition counts, by object type from 32.
uint16_t* PluginConditionCounts(const PlayerApp* app, uint32_t* count) {
  *count = 0;
  if (!app || !app->ExtensionCount || !app->ExtensionRoutineTable) return nullptr;
  auto* counts = static_cast<uint16_t*>(AllocZeroBlock(app->ExtensionCount * sizeof(uint16_t)));
  // Without memory the count stays 0 and preparation goes on: the slot tables then cover the
  // plug-ins' own conditions only as far as the program uses them.
  if (!counts) return nullptr;
  const auto* routines = static_cast<const ExtensionRoutines*>(app->ExtensionRoutineTable);
  for (uint32_t i = 0; i < app->ExtensionCount; ++i) counts[i] = routines[i].Info.ConditionCount;
  *count = app->ExtensionCount;
  return counts;
}

ObjectRecord* ObjectNumbered(RunFrame* run, int32_t number) {
  if (number < 0 || static_cast<uint32_t>(number) >= run->MaxObjects) return nullptr;
  return run->ObjectTable[number].object;
}

// Gives every existing object its definition's slots, record and interest
// flags, and counts the instances.
void AttachObjects(RunFrame* run, FrameData* frame) {
  const PreparedEvents& prepared = run->Events.Prepared;
  for (uint32_t i = 0; i < prepared.InfoCount; ++i) {
    RunObjectInfo& info = run->ObjectInfos[i];
    int32_t count = 0;
    uint32_t steps = 0;
    // The step limit ends the walk even if the instance links form a ring.
    for (ObjectRecord* object = ObjectNumbered(run, info.FirstInstance); object && steps < run->MaxObjects;
         object = ObjectNumbered(run, object->NextInstance), ++steps) {
      // IndexTableOffset counts bytes, hence the byte pointer: a definition whose first slot is 90
      // has offset 360.
      object->EventList = reinterpret_cast<uint8_t*>(prepared.IndexTable) + info.IndexTableOffset;
      object->ObjectInfo = &info;
      object->ListFlags = info.InterestFlags;
      if ((object->ObjectFlags & kObjMovements) && (info.DefinitionFlags & kObjMovements))
        object->Movement()->WrapSides = static_cast<uint8_t>(info.WrapSides);
      ++count;
      // A sprite whose definition no overlap, collision or click condition concerns has its
      // collisions turned off.
      if ((info.DefinitionFlags & kEngineDrawsSprite) == kObjSprite && !(info.InterestFlags & kInterestSprite) &&
          object->Motion() && object->Motion()->Sprite)
        EnableSpriteCollisions(run->Display, object->Motion()->Sprite, 0);
      // The bit is worked out afresh at each preparation, so one left by an earlier program goes,
      // unless the object is marked to keep it. Backdrop interest counts only with frame flag
      // 0x20.
      if (!(object->ObjectFlags & kObjKeepDeactivationFlag)) {
        object->ObjectFlags &= ~kObjNeverDeactivated;
        if (((info.InterestFlags & kInterestBackdrop) && (frame->Header.Flags & 0x20)) ||
            (info.InterestFlags & kInterestNeverDeactivated))
          object->ObjectFlags |= kObjNeverDeactivated;
      }
    }
    info.InstanceCount = count;
  }
}

}  // namespace

void FreeEventProgramArrays() {
  RunFrame* run = CurrentRunFrame();
  FrameData* frame = CurrentFrame();
  if (frame) frame->EventsPrepared = 0;
  if (!run) return;
  FreePreparedEvents(&run->Events, run->ObjectInfos, run->ObjectInfoCount);
  // These point into the arrays just freed or at the frame's own program, so they are cleared, not
  // freed.
  run->EventListBase = nullptr;
  run->ProgramBase = nullptr;
  run->QualifierLists = nullptr;
}

void FreeEventRunState(RunFrame* run) {
  if (!run) return;
  FreePreparedEvents(&run->Events, run->ObjectInfos, run->ObjectInfoCount);
  // The loop registry and save stack outlast single preparations; FreeEventProgramArrays leaves
  // them alone.
  FreeLoopRegistry(&run->Events);
  FreeAndClear(run->Events.SaveStack.Words);
  run->Events.SaveStack = SelectionSaveStack{};
}

int PrepareEventProgram() {
  RunFrame* run = CurrentRunFrame();
  FrameData* frame = CurrentFrame();
  PlayerApp* app = CurrentApp();
  if (!run || !frame) return 0;
  // The old list area is built in again when it is large enough, and the
  // old working records serve again.
  uint8_t* spare = run->Events.Prepared.ListArea;
  // Both blocks are taken out of Prepared first, or FreeEventProgramArrays would free them.
  // PrepareProgram then takes them over and reuses or frees them.
  run->Events.Prepared.ListArea = nullptr;
  void* spareListings = run->Events.Prepared.Listings;
  run->Events.Prepared.Listings = nullptr;
  FreeEventProgramArrays();
  uint32_t plugins = 0;
  uint16_t* pluginCounts = PluginConditionCounts(app, &plugins);
  PreparationInput input = {};
  input.Program = frame->eventProgram;
  input.ProgramSize = frame->eventProgram ? frame->eventProgramSize : 0;
  input.Infos = run->ObjectInfos;
  input.InfoCount = run->ObjectInfos ? run->ObjectInfoCount : 0;
  input.Qualifiers = frame->qualifiers;
  input.QualifierCount = frame->qualifiers ? frame->qualifierCount : 0;
  input.HeaderCounts = frame->programCounts;
  input.PluginConditionCounts = pluginCounts;
  input.PluginCount = plugins;
  input.Placements = frame->Placements;
  input.PlacementCount = frame->Placements ? frame->PlacementCount : 0;
  // While a fade-in is pending, object collisions register no partners; the preparation after it
  // does that.
  input.StartDeferred = (run->RunFrameFlags & kRunFrameFadeInPending) != 0;
  // The address of the frame's pointer is passed, so a table built now stays with the frame and
  // later preparations reuse its slots.
  input.NamedEvents = reinterpret_cast<NamedEventTable**>(&frame->EventMap);
  input.SpareListArea = spare;
  input.SpareListings = spareListings;
  const PrepareResult result = PrepareProgram(input, &run->Events);
  FreeBlock(pluginCounts);
  // PrepareProgram has already freed its arrays on failure, so only the state words are left to
  // set.
  if (result != PrepareResult::kReady) {
    frame->EventsPrepared = 0;
    run->Events.PrepareFailed = 1;
    return result == PrepareResult::kDamaged ? kErrFile : kErrMemory;
  }
  EventRunState& state = run->Events;
  state.PrepareFailed = 0;
  state.RespectEmptySelection = 1;
  run->EventListBase = state.Prepared.IndexTable;
  run->ProgramBase = state.Prepared.Program;
  run->QualifierLists = state.Prepared.QualifierMembers;
  AttachObjects(run, frame);
  // Set last, once the objects carry their new lists.
  frame->EventsPrepared = 1;
  return 0;
}

uint16_t ResolveObjectReference(uint16_t handle, int16_t type) {
  RunFrame* run = CurrentRunFrame();
  FrameData* frame = CurrentFrame();
  if (!run || !frame) return kNoReference;
  return ResolveReference(run->Events.Prepared, run->ObjectInfos, frame->qualifiers, handle, type);
}

bool DefinitionUsesSprite(int16_t type) {
  RunFrame* run = CurrentRunFrame();
  for (uint32_t i = 0; run && i < run->Events.Prepared.InfoCount; ++i)
    if (run->ObjectInfos[i].ObjectType == type)
      return (run->ObjectInfos[i].DefinitionFlags & kEngineDrawsSprite) == kObjSprite;
  return true;
}

RunObjectInfo* ObjectInfoOf(RunFrame* run, uint16_t reference) {
  return run && reference < run->Events.Prepared.InfoCount ? &run->ObjectInfos[reference] : nullptr;
}

uint16_t FirstQualifierMember(uint16_t reference, int cursor) {
  RunFrame* run = CurrentRunFrame();
  if (!run || cursor < 0 || cursor > 1) return 0xFFFF;
  QualifierCursor& c = run->Events.Cursors[cursor];
  c = QualifierCursor{};
  if (!(reference & kQualifierBit)) {
    c.At = reference;
    c.Plain = 1;
  } else if (const uint16_t* list = QualifierMemberList(run->Events.Prepared, reference)) {
    c.At = static_cast<uint32_t>(list - run->Events.Prepared.QualifierMembers);
    c.Active = 1;
  }
  return NextQualifierMember(cursor);
}

uint16_t NextQualifierMember(int cursor) {
  RunFrame* run = CurrentRunFrame();
  if (!run || cursor < 0 || cursor > 1) return 0xFFFF;
  QualifierCursor& c = run->Events.Cursors[cursor];
  if (c.Plain) {
    c.Plain = 0;
    // A handle no definition has resolves to the array's end, so this range test turns it into the
    // end mark.
    return c.At < run->Events.Prepared.InfoCount ? static_cast<uint16_t>(c.At) : 0xFFFF;
  }
  if (!c.Active) return 0xFFFF;
  const uint16_t* pair = run->Events.Prepared.QualifierMembers + 2 * static_cast<size_t>(c.At);
  if (pair[0] == 0xFFFF) {
    // Later calls keep answering 0xFFFF until the cursor is started again.
    c.Active = 0;
    return 0xFFFF;
  }
  ++c.At;
  return pair[1];
}

bool ReferenceHolds(uint16_t reference, uint16_t handle) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return false;
  if (!(reference & kQualifierBit))
    return reference < run->Events.Prepared.InfoCount && run->ObjectInfos[reference].Handle == handle;
  // Each pair is a handle and an info index; only the handle matters here.
  for (const uint16_t* pair = QualifierMemberList(run->Events.Prepared, reference); pair && pair[0] != 0xFFFF;
       pair += 2)
    if (pair[0] == handle) return true;
  return false;
}

EventListEntry* SystemEventListOf(uint32_t code) {
  RunFrame* run = CurrentRunFrame();
  return run ? SystemEventList(run->Events.Prepared, code) : nullptr;
}

EventListEntry* ObjectEventListOf(ObjectRecord* object, uint32_t code) {
  // The object's own run frame is used, not the current one, and the index is ObjectInfo's place
  // in that frame's array.
  RunFrame* run = object ? object->Frame : nullptr;
  if (!run || !object->ObjectInfo || !run->ObjectInfos) return nullptr;
  const uint32_t index = static_cast<uint32_t>(object->ObjectInfo - run->ObjectInfos);
  return DefinitionEventList(run->Events.Prepared, run->ObjectInfos, index, code);
}

uint16_t NamedEventSlotOf(const wchar_t* name) {
  FrameData* frame = CurrentFrame();
  if (!frame || !name) return 0;
  const auto* text = reinterpret_cast<const WideChar*>(name);
  // The table's names are lowercase and this one is lowered while comparing. Slots follow name
  // order from 44, so the third name has 46.
  return NamedEventSlot(static_cast<const NamedEventTable*>(frame->EventMap), text, WideLength(text));
}

}  // namespace velm
