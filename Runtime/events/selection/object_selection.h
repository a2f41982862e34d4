// Object selection: which objects of each definition the conditions of the
// event under evaluation have kept, and which object each action works on.
//
// A definition's selection is valid in an event when its selection stamp
// equals the run frame's event counter. It is made valid lazily, at the first
// touch in the event: it becomes all the definition's instances (none while
// the current OR alternative has failed), so an event that never names a
// definition costs nothing for it. Filters then unlink the objects that fail.
// Actions run once per object: an event's actions run once, then in repeat
// passes while some action's definition has further objects; each definition
// walks its own chain, a shorter one wrapping around.
//
// References are the resolved references of the program: a RunObjectInfo
// index, or 0x8000 | a qualifier, whose members are walked in turn.
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"
#include "velm/events.h"

namespace velm {

// ---- Objects and definitions.
ObjectRecord* ObjectNumbered(RunFrame* run, int32_t number);
bool BeingDestroyed(const ObjectRecord* object);
// Makes the definition's selection valid in this event (all instances, or
// none while the OR alternative failed); records it in the OR save area.
void MakeSelectionValid(RunFrame* run, RunObjectInfo* info);
bool SelectionValid(const RunFrame* run, const RunObjectInfo* info);
// Empties the definition's selection, valid in this event.
void EmptySelection(RunFrame* run, RunObjectInfo* info);

// ---- Walks for condition routines.
// The first object of the reference's selection (made valid) and the total
// count; the last SelectOnly of this event answers from its cache.
ObjectRecord* FirstSelected(uint16_t reference, uint32_t* count = nullptr);
ObjectRecord* NextSelected();
// Unlinks the object the walk last returned from its selection; the walk
// goes on after it.
void DropSelected();
// Objects of every definition of a type (all types for -1). The first call
// for a type in an event selects all their objects; later calls keep the
// selections.
ObjectRecord* SelectAllOfType(int32_t type);
ObjectRecord* NextOfType();
void AddObjectToSelection(ObjectRecord* object);
// An object an action has just created joins the selection; while actions
// run, the later actions of the pass on its definition act on it, and when
// the creating action runs again in the next pass (once per object of a
// parent, `createdAgain`), so do they, each time on the next new object.
void SelectCreatedObject(ObjectRecord* object, bool createdAgain);
void SelectOnly(uint16_t reference, ObjectRecord* object);
// Selects exactly the object of that fixed value ((creation number << 16) |
// number) when it belongs to the reference; false otherwise.
bool SelectByIdentifier(uint16_t reference, uint32_t fixedValue);
void DeselectType2();
void DeselectAll();
// Keep in the valid selections only the objects whose box the line crosses,
// or whose box lies in the rectangle ({left, top, right, bottom}; type 0 all
// types); the number left.
uint32_t SelectCrossingLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
uint32_t SelectInsideRect(const int32_t* rect, int32_t type);
// The n-th (0-based) object, counting the selection when it is valid and the
// instances otherwise (none while the OR alternative failed); *count the
// number counted.
ObjectRecord* NthSelected(uint16_t reference, uint32_t n, uint32_t* count);
ObjectRecord* NthOfType(int32_t type, uint32_t n, uint32_t* count);
// Only objects with a size whose position lies in the rectangle.
ObjectRecord* NthInRect(const int32_t* rect, uint32_t n, int32_t type, uint32_t* count);
// Once per contact: false when the identifier is already recorded for the
// object in this pass (or its record is full); otherwise records it and
// answers true unless it was recorded in the previous pass.
bool FirstTimeForObject(ObjectRecord* object, uint32_t identifier);

// ---- Objects for actions and expressions.
// The object the current action pass works on; *more when further objects
// follow it.
ObjectRecord* GetActionObject(uint16_t reference, bool* more);
// The same for an action item: sets its flag 0x01 and repeat needed when more
// objects follow, its flag 0x10 when there is none.
ObjectRecord* GetActionObjectForItem(EventItem* item);
// During actions the current action object; otherwise the first selected
// object when the selection is valid, else the first instance.
ObjectRecord* GetExpressionObject(uint16_t reference);

// ---- For the evaluation of OR events and nested blocks.
// Marks the objects the current OR alternative selected.
void MarkAlternative(RunFrame* run);
// Makes the marked objects the selections of the OR event.
void RebuildOrSelections(RunFrame* run);
// The selection-save stack of nested blocks: a new frame (a copy of the
// previous one) holding the valid selections of the definitions in a
// code-69 object list; false when the stack cannot grow.
bool PushSelectionFrame(RunFrame* run, EventParam* objectList);
void PopSelectionFrame(RunFrame* run);
// Restores the saved selections of the listed definitions from the top frame.
void RestoreSelections(RunFrame* run, EventParam* objectList);
// The scratch block of an event with common action 25: one word per object
// table entry from the pass's scratch area (null when it has no room).
uint32_t* ClaimScratchBlock(RunFrame* run);

}  // namespace velm
