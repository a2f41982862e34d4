// The preparation of a frame's event program, free of Windows calls (it reads
// a stored program: the tests run it against guard pages and the native
// fuzzer runs it directly). It resolves every object reference of the program
// to a RunObjectInfo index or a qualifier, computes the events' flags,
// records which definitions take part in collision and border tests, numbers
// named events and loop names, and builds the index table and event lists
// through which a raised condition finds, in one step, the events that begin
// with it. Sizes, types, numbers and offsets all come from the file: every
// walk is bounded, every write into the program is checked against the size
// of what it writes into, and a damaged program is refused whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ground/records/event_run_state.h"
#include "ground/records/run_object_info.h"
#include "ground/records/stored_frame.h"
#include "ground/records/wide_text.h"

namespace velm {

// The names of a frame's named events (common condition 40 with a constant
// name), lowercased, numbered 44 to 79 in name order. Built by the first
// preparation that finds it empty and kept for the frame's life, so later
// preparations number alike; a program whose named events are not all
// constant names deletes it for the frame.
struct NamedEventTable {
  enum : uint8_t { kEmpty = 0, kBuilt = 1, kDeleted = 2 };
  struct Entry {
    WideChar* Name;  // lowercased, owned
    uint16_t Slot;   // 44 to 79: the condition's number field becomes -Slot
  };
  uint8_t State;
  uint32_t Count;
  Entry* Entries;  // in name order
};
void FreeNamedEventTable(NamedEventTable* table);
// The slot of a named event (its condition number + 1), 0 when the name is
// not in the table. Names compare lowercased, as they are counted.
uint16_t NamedEventSlot(const NamedEventTable* table, const WideChar* name, size_t length);
// The lowercase form the named events are counted and looked up in.
WideChar LowerNameChar(WideChar c);

// What the preparation reads from the frame and the application.
struct PreparationInput {
  uint8_t* Program;                      // the frame's program (written: references, flags, numbers); may be null
  size_t ProgramSize;
  RunObjectInfo* Infos;                  // the frame's RunObjectInfo array
  uint32_t InfoCount;                    // its length; used entries end at the first handle 0xFFFF
  const EventQualifier* Qualifiers;
  uint32_t QualifierCount;
  const uint16_t* HeaderCounts;          // 17 condition counts of types -7 to 9
  const uint16_t* PluginConditionCounts; // per plug-in type from 32
  uint32_t PluginCount;
  const FramePlacement* Placements;
  int32_t PlacementCount;
  bool StartDeferred;                    // the frame's start is deferred: no partner registrations
  NamedEventTable** NamedEvents;         // the frame's table (made when missing); null: none
  // The list area of the preparation before, or null: the lists are built in
  // it when it is large enough (a block the heap gives back and commits again
  // costs page faults on every preparation), else it is freed. Taken over in
  // every case.
  uint8_t* SpareListArea;
  // The working records of the preparation before, or null: they are written
  // again in place (grown when too small) and kept with the prepared program
  // for the next one. Taken over in every case.
  void* SpareListings;
};

enum class PrepareResult { kReady, kNoMemory, kDamaged };

// True when the program is whole: every event, item, parameter and
// expression token lies inside the program and inside what holds it, and the
// program ends with its 0 word.
bool CheckEventProgram(const uint8_t* program, size_t size);

// Prepares the program into state->Prepared (the old arrays must have been
// freed) and registers its loop names in the state's loop registry. On
// failure everything built is freed again.
PrepareResult PrepareProgram(const PreparationInput& input, EventRunState* state);
// Frees what PrepareProgram built, with the partner registrations of the
// RunObjectInfo entries, and clears the fields.
void FreePreparedEvents(EventRunState* state, RunObjectInfo* infos, uint32_t infoCount);

// ---- The prepared program, as evaluation reads it.

// A reference: a RunObjectInfo index below the used count, 0x8000 | a
// qualifier's position, or anything else (selects nothing).
constexpr uint16_t kQualifierBit = 0x8000;
constexpr uint16_t kNoReference = 0x7FFF;
// The reference of a definition handle (bit 15: a qualifier code) of a type.
uint16_t ResolveReference(const PreparedEvents& prepared, const RunObjectInfo* infos, const EventQualifier* qualifiers,
                          uint16_t handle, int16_t type);
// The members of a reference in the qualifier-member table ({handle, index}
// pairs ended by {0xFFFF, 0xFFFF}), or null for a plain or empty reference.
const uint16_t* QualifierMemberList(const PreparedEvents& prepared, uint16_t reference);

// The event list of a condition of a system type, or of a definition's slots;
// null when no event begins with it.
EventListEntry* SystemEventList(const PreparedEvents& prepared, uint32_t code);
EventListEntry* DefinitionEventList(const PreparedEvents& prepared, const RunObjectInfo* infos, uint32_t infoIndex,
                                    uint32_t code);
// The list at an offset of the list area when it is one the preparation made
// (8-byte aligned, inside the area); null otherwise.
EventListEntry* ListAt(const PreparedEvents& prepared, uint32_t offset);

}  // namespace velm
