// The selection filters of the conditions common to all objects, which the
// system, creation, collision and kind routines call too: a walk over the
// objects selected for a condition that drops those failing a test, the same
// with the condition's first parameter as a value, the value-filter record,
// instance counts of a definition or qualifier, the random pick, the overlap
// of two objects' selections and an object's font. Also the accessors of an
// object's optional parts that these routines read.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "events/preparation/event_preparation.h"
#include "events/preparation/program_preparation.h"
#include "events/records/event_records.h"
#include "events/selection/object_selection.h"
#include "events/values/expression_evaluator.h"
#include "ground/records/app_state.h"
#include "velm/object_record.h"

namespace velm {

// ---- The sprite of an object that has one drawn.
inline SpriteRec* SpriteOf(ObjectRecord* object) {
  MotionArea* motion = object->Motion();
  return motion && (object->RunFlags & (kRunHasSprite | kRunOwnerDrawn)) ? motion->Sprite : nullptr;
}

// ---- Definitions of a reference.
// The RunObjectInfo of a plain reference or of each member of a qualifier.
template <typename F>
void ForEachDefinition(RunFrame* run, uint16_t reference, F f) {
  const uint32_t count = run->Events.Prepared.InfoCount;
  if (!(reference & kQualifierBit)) {
    if (reference < count) f(&run->ObjectInfos[reference]);
    return;
  }
  for (const uint16_t* list = QualifierMemberList(run->Events.Prepared, reference); list && list[0] != 0xFFFF;
       list += 2)
    if (list[1] < count) f(&run->ObjectInfos[list[1]]);
}
// The instances of a reference (a qualifier: of all its definitions).
int32_t InstanceCountOf(RunFrame* run, uint16_t reference);
// The condition's own test answered through its negate bit.
inline bool Negated(EventItem* item, bool answer) { return answer != ItemNegated(item); }
// The comparison operator of an expression parameter (its leading word).
inline int ParamOperator(EventParam* param) { return param ? ReadI16At(ParamData(param)) : -1; }
// The resolved reference of an object parameter (code 1), or kNoReference.
uint16_t ObjectParamReference(EventParam* param);

// ---- Filters. The test of every object selected for the item's object (or
// qualifier); failing objects are dropped. True when an object is left (or,
// when the walk found none, when the selection counted any).
template <typename Test>
int32_t FilterSelection(EventItem* item, Test test) {
  uint32_t count = 0;
  ObjectRecord* object = FirstSelected(ItemReference(item), &count);
  if (!object) return count != 0;
  bool any = false;
  for (; object; object = NextSelected()) {
    if (test(item, object))
      any = true;
    else
      DropSelected();
  }
  return any;
}
// True when an expression parameter is a single integer or double constant,
// or the single token 0x0018FFFF: it is then evaluated once per condition.
bool IsSingleValueToken(EventParam* param);
// The same with test(item, object, value), the value being the condition's
// first parameter as an integer.
template <typename Test>
int32_t FilterSelectionByValue(EventItem* item, Test test) {
  EventParam* param = FirstParam(item);
  const bool once = IsSingleValueToken(param);
  int32_t value = once ? EvaluateParameterInt(param) : 0;
  return FilterSelection(item, [&](EventItem* it, ObjectRecord* object) {
    if (!once) value = EvaluateParameterInt(param);
    return test(it, object, value);
  });
}

// ---- The value-filter record (parameter code 68): flags, flag mask, flag
// value, then four tests {index, operator, 64-bit value}.
constexpr size_t kValueFilterSize = 76;
enum : uint32_t {
  kFilterTest1 = 0x0001,
  kFilterTest1Global = 0x0002,
  kFilterTest1Double = 0x0004,
  kFilterTest2 = 0x0010,
  kFilterTest2Global = 0x0020,
  kFilterTest3 = 0x0100,
  kFilterTest3Global = 0x0200,
  kFilterTests23Double = 0x0400,
  kFilterTest4 = 0x1000,
  kFilterTest4Global = 0x2000,
  kFilterTest4Double = 0x4000,
};
// Whether the object passes the filter (`size` bytes; a shorter record
// passes nothing). Without values part: false. localOnly: every index is an
// alterable value.
bool TestValueFilter(const uint8_t* filter, size_t size, ObjectRecord* object, bool localOnly = false);
// The same for a code-68 parameter (anything else passes).
bool TestValueFilterParam(EventParam* param, ObjectRecord* object, bool localOnly = false);

// ---- Counts and picks.
// A plain object: whether its definition has no instance; a qualifier:
// whether its definitions' instances sum to compareWith.
int32_t CountObjectsOfList(EventItem* item, int32_t compareWith);
// Whether the definition handle is one of the reference's definitions.
inline bool IsDefinitionInQualifier(uint16_t reference, uint16_t handle) { return ReferenceHolds(reference, handle); }
// Condition 33: one draw of the frame's generator picks one of the objects
// available; it becomes the selection alone (unless it fails the optional
// value filter): true.
int32_t PickRandomObject(EventItem* item, ObjectRecord* trigger);
// Condition 3 (and the variant of 13): the objects of the item's object that
// overlap an object of the parameter's (same layer); B's selection narrowed
// to the objects touched. Negated: true when none of them overlaps any.
int32_t AreObjectsOverlapping(EventItem* item, ObjectRecord* trigger);

// ---- Fonts. The object's font (text, score, lives, counter and plug-in
// objects): false and a zeroed font for the others.
bool GetObjectFont(ObjectRecord* object, LOGFONTW* font);

}  // namespace velm
