// The run-time record of one object definition in the running frame
// (RunObjectInfo), through which the event engine selects and iterates the
// definition's objects, and the qualifier table of a frame's event program.
// Plain data without Windows types: the event program's preparation, which
// fills them, is also built natively for fuzzing.
#pragma once

#include <cstdint>

#include "ground/records/wide_text.h"

namespace velm {

// One qualifier of a frame's event program: the stored qualifier code (bit 15
// set) and object type, and a word the reader leaves 0.
struct EventQualifier {
  uint16_t code;
  uint16_t objectType;
  uint16_t index;
};
static_assert(sizeof(EventQualifier) == 6, "EventQualifier: 6 bytes");

// The record of one object definition in the running frame. The array is
// ended by an entry whose handle is 0xFFFF. Object numbers link the
// definition's instances (FirstInstance, the objects' NextInstance) and its
// current selection (FirstSelected, the objects' NextSelected); a negative
// number ends either chain.
struct RunObjectInfo {
  uint16_t Handle;                 // 0xFFFF ends the array
  int16_t FirstSelected;
  int16_t ObjectType;
  int16_t FirstInstance;           // negative: none (0x8000 from frame start)
  uint32_t IndexTableOffset;       // bytes from the index table to the definition's slots
  int8_t WrapSides;
  uint8_t IterMore;                // 1 while the action iteration has further objects
  int32_t InstanceCount;
  uint32_t InstanceStamp;          // changes whenever the instance chain is linked anew
  uint32_t ActionStamp;            // action-run counter when the iteration started
  uint32_t RepeatStamp;            // repeat-pass counter when it last advanced
  void* Iterator;                  // how the iteration finds its next object (event engine)
  int32_t IterCurrent, IterNext;
  uint32_t SelectionStamp;         // event counter when the selection was made valid
  uint32_t SelectedCount;
  uint32_t DefinitionFlags;        // the definition data's object flags
  uint16_t InterestFlags;          // which collision and border tests concern it
  uint16_t PartnerListIndex;       // in u16 units into the partner lists, 0xFFFF none
  uint16_t Qualifiers[8];          // ended by 0xFFFF
  uint32_t OrGroupId;
  void* PartnerRegistrations;      // compact array of collision partners, or null
  uint32_t ListOffset;             // of the definition's slots from the run frame's list base
  uint16_t ListFlags;              // copy of the interest flags that new objects take
  uint16_t DisplayFlags;           // 0x1 no background save, 0x2 redraw background colour, 0x4 box collision
  uint32_t BackgroundColour;
  uint32_t InkEffect;
  uintptr_t InkParam;
  uint16_t FirstPlacement;         // 0xFFFF none
  uint32_t Identifier;
  WideChar Name[24];
};

}  // namespace velm
