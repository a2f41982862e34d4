// The event engine's part of the running frame: what the preparation of the
// frame's event program builds (index table, event lists, partner and
// qualifier-member lists, loop records) and the state of evaluation
// (counters and stamps, the OR save area, the selection-save stack, walks in
// progress, the loop registry, the expression evaluator's depth). Plain data
// without Windows types: the preparation is also built natively for fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ground/records/run_object_info.h"
#include "ground/records/wide_text.h"

namespace velm {

struct ObjectRecord;
struct EventItem;
// One event of a frame's event program (its header, then its items).
struct EventGroup;

// One entry of an event list: the offsets, from the program's start, of the
// event and of the condition that starts its test. A list ends with an entry
// whose event offset is 0xFFFFFFFF.
struct EventListEntry {
  uint32_t Event;
  uint32_t Condition;
};
static_assert(sizeof(EventListEntry) == 8, "EventListEntry: 8 bytes");
constexpr uint32_t kEventListEnd = 0xFFFFFFFF;

// An entry of the run frame's loop registry: one per loop name met by the
// preparation or by a running loop action.
struct EventLoop {
  WideChar* Name;    // owned; compared case-insensitively on A to Z
  uint16_t Flags;    // 0x1: a stop is requested
  uint32_t Index;    // the loop's current index
};

// A loop name of the program with its on-loop events: pairs {event offset,
// 1 when the event has OR markers}, ended by 0xFFFFFFFF.
struct NamedLoopRecord {
  uint32_t* Events;
  uint32_t Count;           // pairs
  uint32_t Capacity;        // pairs, the end mark not counted
  uint32_t OrFlags;         // OR of the pairs' flags
  WideChar* Name;           // owned
  int32_t RegistryIndex;    // the registry entry, -1 until the loop first runs
};

// System object types -1 (index 0) to -7 (index 6).
constexpr int kSystemTypes = 7;

// What PrepareEventProgram builds; freed by FreeEventProgramArrays.
struct PreparedEvents {
  uint8_t* Program;                    // the frame's program (not owned)
  uint32_t ProgramSize;
  uint32_t* IndexTable;                // one slot per condition number of each type: 0 or a list offset
  uint32_t SlotCount;
  uint32_t SystemFirstSlot[kSystemTypes];
  uint32_t SystemSlotCount[kSystemTypes];
  uint32_t* InfoSlotCounts;            // slots of each RunObjectInfo
  uint32_t InfoCount;                  // used RunObjectInfo entries
  uint8_t* ListArea;                   // EventListEntry lists
  uint32_t ListAreaSize;
  EventListEntry* AlwaysList;          // events tested every pass, null: none
  EventListEntry* TimerList2;          // events that begin with timer condition 2, null: none
  uint16_t* PartnerLists;              // handles, each list ended by 0xFFFF
  uint32_t PartnerListUnits;
  uint16_t* QualifierMembers;          // {handle, index} pairs, each list ended by {0xFFFF, 0xFFFF}
  uint32_t* QualifierStarts;           // per qualifier, its first pair
  uint32_t QualifierCount;
  NamedLoopRecord* NamedLoops;
  uint32_t NamedLoopCount;
  // The preparation's working records, kept for the next preparation (whose
  // own would otherwise be committed afresh on every preparation).
  void* Listings;
};

// A walk over the objects of a reference (FirstSelected, NextSelected), over
// the members of a qualifier.
struct SelectionWalk {
  uint16_t Reference;
  uint8_t Active;
  uint8_t Cached;           // the answer came from the single-selection cache
  uint8_t Dropped;          // the current object was unlinked
  uint32_t Member;          // position in the qualifier's member list
  RunObjectInfo* Info;      // the definition being walked
  int32_t Current;          // object last returned, -1 none
  int32_t Previous;         // the selected object before it, -1 none
};

// A walk over the objects of every definition of a type (SelectAllOfType).
struct TypeWalk {
  int32_t Type;             // -1: all types
  uint32_t Info;            // RunObjectInfo position
  int32_t Current;
};

// A cursor over the members of a reference (FirstQualifierMember).
struct QualifierCursor {
  uint32_t At;              // next pair, or the plain index still to give
  uint8_t Plain;            // 1: a plain index not yet given
  uint8_t Active;
};

// The action iteration of a qualifier: the member whose objects it is on.
struct QualifierIteration {
  uint32_t ActionStamp;
  uint32_t RepeatStamp;
  uint32_t Member;          // position in the member list
  uint8_t More;             // the member had further objects at the last call
  uint8_t Phase;            // 0: on the members a creation started, 1: on the others
};

// A frame of the selection-save stack: the saved selections of the
// definitions a nested block lists, as {info, count, objects...} words.
struct SelectionSaveStack {
  uint32_t* Words;
  uint32_t Size;            // words used
  uint32_t Capacity;
  uint32_t Top;             // start of the top frame ({word count} header), 0: no frame
};

struct EventRunState {
  PreparedEvents Prepared;
  uint8_t PrepareFailed;               // set when the last preparation failed
  uint8_t RepeatNeeded;
  uint8_t ActionsRunning;
  uint8_t RespectEmptySelection;
  uint8_t Failed;                      // the current OR alternative has a false condition
  uint8_t DeferredStartMarker;
  uint8_t DynamicLoopNames;
  uint8_t ExpressionOverflow;          // an expression went past the last level
  uint32_t ActionRunCounter;
  uint32_t RepeatPassCounter;
  uint32_t OrGroupCounter;
  EventGroup* CurrentEvent;            // the event under evaluation
  EventItem* CurrentAction;
  EventItem* PluginItem;               // the item whose plug-in routine is being called
  EventItem* PendingBlockCall;
  void (*AfterActions)();
  uint32_t TypesTaken[4];              // one bit per object type 0 to 127
  // The OR save area: one entry per RunObjectInfo plus one.
  RunObjectInfo** SaveArea;
  RunObjectInfo** SaveCursor;          // null outside OR alternatives
  uint32_t SaveCapacity;
  // The scratch block an event with common action 25 claims.
  uint32_t* ScratchBlock;
  uint32_t ScratchCount;
  SelectionSaveStack SaveStack;
  // The last SelectOnly: reference, event counter, object.
  uint16_t CachedReference;
  uint32_t CachedCounter;
  ObjectRecord* CachedObject;
  SelectionWalk Walk;
  TypeWalk TypeWalk;
  QualifierCursor Cursors[2];
  QualifierIteration* QualifierIterations;  // per qualifier
  // The loop registry and the loop being run.
  EventLoop* Loops;
  int32_t LoopCount;
  const WideChar* CurrentLoopName;
  int32_t ExpressionDepth;             // nested EvaluateExpression calls
  // The common object routines' own state (object_events/common_objects/).
  void* CommonObjects;
  // The collision tests' lists of each definition's instances (object_events/collisions/).
  void* CollisionLists;
  // The key-pressed conditions' pass stamps: {item offset, stamp} pairs.
  uint32_t* KeyStamps;
  uint32_t KeyStampCount;
};

}  // namespace velm
