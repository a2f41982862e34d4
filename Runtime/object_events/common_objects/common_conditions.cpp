/*
 * Evaluates the conditions that objects share and narrows the event's selection to the objects
 * that meet them. They come in two forms: a trigger form, which judges the one object something
 * has just happened to, and a filter form, which goes over the candidates through FilterSelection
 * or FilterSelectionByValue and keeps those that pass. The counting conditions answer yes or no
 * and leave the selection as it was. The frame's EventValue and EventExtra2 carry the details of a
 * happening into the trigger form, and EventStop carries its stop request out.
 * RegisterCommonConditions enters the routines in the tables by condition number, so it has to run
 * before those tables are consulted.
 */
#include "object_events/common_objects/common_conditions.h"

#include <cstring>
#include <cwchar>

#include "events/dispatch/event_dispatch.h"
#include "events/records/event_loops.h"
#include "events/values/run_values.h"
#include "ground/records/current_app.h"
#include "object_events/common_objects/common_actions.h"
#include "object_events/common_objects/common_seams.h"
#include "object_events/common_objects/common_state.h"
#include "object_events/common_objects/object_filters.h"
#include "objects/movements/movement_engine.h"
#include "objects/records/object_hooks.h"
#include "objects/values/object_values.h"

namespace velm {

namespace {

// Code of the token that lets CompareFixedValue go straight to one object when it makes up the
// whole expression.
constexpr int32_t kTokenFixedValue = 0x0018FFFF;

RunFrame* Run() { return CurrentRunFrame(); }
// The trigger may be null or the system trigger; neither has object fields to read, so the trigger
// forms refuse both.
bool IsObject(ObjectRecord* trigger) { return trigger && trigger != SystemTrigger(); }

// A parameter's 16-bit or 32-bit data.
int32_t ShortOf(EventParam* param) {
  // The size counts four bytes ahead of the data, so 6 is the least that holds a short and 8 the
  // least that holds a 32-bit word. Shorter or missing parameters read as 0.
  return param && ParamSize(param) >= 6 ? ReadI16At(ParamData(param)) : 0;
}
uint32_t WordOf(EventParam* param) { return param && ParamSize(param) >= 8 ? ReadU32At(ParamData(param)) : 0; }
// A number given as a constant of its own code or as an integer expression.
int32_t NumberParam(EventParam* param, int16_t constantCode) {
  if (!param) return 0;
  // Directions are a mask that needs all 32 bits; other constants are shorts and are
  // sign-extended.
  if (ParamCode(param) == constantCode) return constantCode == kParamDirections ? static_cast<int32_t>(WordOf(param)) : ShortOf(param);
  return EvaluateParameterInt(param);
}
// An index given as a short or as an expression of its own code.
int32_t IndexParam(EventParam* param, int16_t expressionCode) {
  // A missing index gives -1 rather than 0, so it is not taken for the first value.
  if (!param) return -1;
  return ParamCode(param) == expressionCode ? EvaluateParameterInt(param) : ShortOf(param);
}

// The comparison of a value filter: the field against the value by the
// operator of the first parameter.
template <typename Field>
int32_t CompareField(EventItem* item, Field field) {
  // The operator belongs to the condition, not to an object, so it is read once before the filter
  // starts.
  const int op = ParamOperator(FirstParam(item));
  return FilterSelectionByValue(item, [&](EventItem*, ObjectRecord* o, int32_t value) {
    int32_t own;
    // An object whose field cannot be read fails whatever the operator is, even "different".
    return field(o, &own) && CompareInts(own, value, op);
  });
}

// ---- Animations.
int32_t CompareAnimationFrame(EventItem* item, ObjectRecord*) {
  return CompareField(item, [](ObjectRecord* o, int32_t* v) {
    // The comma expression stores the frame and yields true, so frame 0 counts as a value that was
    // read and not as a failure.
    AnimationPart* a = o->Animation();
    return a && (*v = a->CurrentAnimFrame, true);
  });
}
int32_t AnimationFinishedNow(EventItem* item, ObjectRecord* trigger) {
  RunFrame* run = Run();
  if (!run || !IsObject(trigger)) return 0;
  // EventValue holds the number of the animation that has just ended; the condition passes when it
  // is the one asked for.
  if (NumberParam(FirstParam(item), kParamAnimation) != run->EventValue) return 0;
  SelectOnly(ItemReference(item), trigger);
  return 1;
}
// The filter form has no event to rely on: an object passes while its current animation is still
// number n and its FrameCount has come down to 0.
int32_t AnimationFinished(EventItem* item, ObjectRecord*) {
  const int32_t n = NumberParam(FirstParam(item), kParamAnimation);
  return FilterSelection(item, [&](EventItem*, ObjectRecord* o) {
    AnimationPart* a = o->Animation();
    return a && a->CurrentAnimation == n && a->FrameCount == 0;
  });
}
int32_t AnimationPlaying(EventItem* item, ObjectRecord*) {
  const int32_t n = NumberParam(FirstParam(item), kParamAnimation);
  return FilterSelection(item, [&](EventItem* it, ObjectRecord* o) {
    AnimationPart* a = o->Animation();
    // The part is tested outside Negated, so an object without animations fails the negated
    // condition too. The movement filters below follow the same rule.
    return a && Negated(it, a->CurrentAnimation == n && a->FrameCount != 0);
  });
}

// ---- Movements.
int32_t GoingBackwards(EventItem* item, ObjectRecord*) {
  return FilterSelection(item, [](EventItem* it, ObjectRecord* o) {
    return o->Movement() && Negated(it, CommonSeams.IsMovingBackwards(o) != 0);
  });
}
int32_t Bouncing(EventItem* item, ObjectRecord*) {
  return FilterSelection(item, [](EventItem* it, ObjectRecord* o) {
    return o->Movement() && Negated(it, CommonSeams.HasBounced(o) != 0);
  });
}
int32_t Stopped(EventItem* item, ObjectRecord*) {
  return FilterSelection(item, [](EventItem* it, ObjectRecord* o) {
    MotionArea* m = o->Motion();
    // Stopped means a speed of exactly 0; an object without a motion area is neither stopped nor
    // moving here.
    return m && Negated(it, m->Speed == 0);
  });
}
int32_t CompareDirection(EventItem* item, ObjectRecord*) {
  EventParam* param = FirstParam(item);
  if (param && ParamCode(param) == kParamDirections) {
    const uint32_t mask = WordOf(param);
    return FilterSelection(item, [&](EventItem* it, ObjectRecord* o) {
      // Bit n of the mask stands for direction n: with mask 0x00000101, directions 0 and 8 pass.
      // The "& 31" keeps the shift below 32, beyond which it would be undefined.
      return o->Motion() && Negated(it, (mask >> (CommonSeams.GetObjectDirection(o) & 31)) & 1);
    });
  }
  // By expression the operator is not used: the direction must be the value.
  return FilterSelectionByValue(item, [](EventItem* it, ObjectRecord* o, int32_t value) {
    // The value wraps round the 32 directions: 33 is compared as 1 and -1 as 31.
    return o->Motion() && Negated(it, CommonSeams.GetObjectDirection(o) == (value & 31));
  });
}
// Which selects one of an object's two path stamps. Since IsRecentStamp also accepts the previous
// loop, an object still passes one loop after it was stamped.
template <int Which>
int32_t PathStampFilter(EventItem* item, ObjectRecord*) {
  return FilterSelection(item, [](EventItem*, ObjectRecord* o) {
    MotionArea* m = o->Motion();
    return m && m->MoveType == kMovePath && IsRecentStamp(CommonSeams.PathStamp(o, Which));
  });
}
// Tests the trigger alone, passing 0 as the last argument of IsAtPathNode where the filter form
// below passes 1. Path movement is checked first, so the node test is not made for other
// movements.
int32_t AtNamedNodeNow(EventItem* item, ObjectRecord* trigger) {
  if (!IsObject(trigger)) return 0;
  const wchar_t* name = EvaluateParameterString(FirstParam(item));
  MotionArea* m = trigger->Motion();
  if (!m || m->MoveType != kMovePath || !CommonSeams.IsAtPathNode(trigger, name, 0)) return 0;
  SelectOnly(ItemReference(item), trigger);
  return 1;
}
int32_t AtNamedNode(EventItem* item, ObjectRecord*) {
  // The name is evaluated once and the same text is used for each object tested.
  const wchar_t* name = EvaluateParameterString(FirstParam(item));
  return FilterSelection(item, [&](EventItem*, ObjectRecord* o) {
    MotionArea* m = o->Motion();
    return m && m->MoveType == kMovePath && CommonSeams.IsAtPathNode(o, name, 1) != 0;
  });
}

// ---- Playfield, window and borders.
bool WhollyOutside(const ObjectRecord* o) {
  const RunFrame* run = o->Frame;
  // X and Y are the hot spot's position, so the hot spot is subtracted to get the box's corner.
  // The sums are made in 64 bits so that extreme coordinates cannot overflow.
  const int64_t left = static_cast<int64_t>(o->X) - o->HotX, top = static_cast<int64_t>(o->Y) - o->HotY;
  // Touching an edge from outside counts as outside: a box 10 wide with left at -10 ends at 0 and
  // is out, while at -9 one column is still in. The right and bottom edges work alike, with left
  // equal to VirtualWidth being out.
  return left + o->Width <= 0 || left >= run->VirtualWidth || top + o->Height <= 0 || top >= run->VirtualHeight;
}
int32_t InPlayfield(EventItem* item, ObjectRecord*) {
  // Being partly inside is enough, so this is the exact opposite of the next condition.
  return FilterSelection(item, [](EventItem* it, ObjectRecord* o) { return Negated(it, !WhollyOutside(o)); });
}
int32_t OutOfPlayfield(EventItem* item, ObjectRecord*) {
  return FilterSelection(item, [](EventItem* it, ObjectRecord* o) { return Negated(it, WhollyOutside(o)); });
}
// Bit picks the flag looked up in the movement's BorderEvents; registration uses 1 for condition
// 10 and 2 for condition 11.
template <uint16_t Bit>
int32_t BorderEventFilter(EventItem* item, ObjectRecord*) {
  return FilterSelection(item, [](EventItem* it, ObjectRecord* o) {
    MovementPart* m = o->Movement();
    return m && Negated(it, (m->BorderEvents & Bit) != 0);
  });
}
int32_t InWindow(EventItem* item, ObjectRecord*) {
  RunFrame* run = Run();
  if (!run) return 0;
  return FilterSelectionByValue(item, [run](EventItem* it, ObjectRecord* o, int32_t margin) {
    const int64_t left = static_cast<int64_t>(o->X) - o->HotX, top = static_cast<int64_t>(o->Y) - o->HotY;
    const int64_t m = margin;
    // The whole box must lie strictly inside the window shrunk by the margin. With ScrollX 100,
    // WindowWidth 640, margin 0 and a box 32 wide, left may run from 101 to 707, as 708 + 32
    // reaches 740. A negative margin widens the area.
    return Negated(it, left > run->ScrollX + m && left + o->Width < int64_t{run->ScrollX} + run->WindowWidth - m &&
                           top > run->ScrollY + m && top + o->Height < int64_t{run->ScrollY} + run->WindowHeight - m);
  });
}
bool TouchesBackdrop(ObjectRecord* o) {
  MotionArea* m = o->Motion();
  // Without the collision hook nothing touches the backdrop.
  if (!ObjectCalls.TestBackdropCollision) return false;
  // An object without a motion area is tested as image 0, unrotated and at full scale.
  return ObjectCalls.TestBackdropCollision(o, m ? m->Image : 0, o->X, o->Y, m ? m->Angle : 0.0f, m ? m->ScaleX : 1.0f,
                                           m ? m->ScaleY : 1.0f, 0, 0) != 0;
}
int32_t OverlappingBackdrop(EventItem* item, ObjectRecord*) {
  return FilterSelection(item, [](EventItem* it, ObjectRecord* o) { return Negated(it, TouchesBackdrop(o)); });
}

// Once per contact: the trigger entered for this condition; when it already
// was, an event with the stop flag still runs its stop actions.
int32_t EnterContact(EventItem* item, ObjectRecord* trigger) {
  // The frame is used below without a test, so callers must have checked both it and the trigger,
  // as the two contact routines do.
  RunFrame* run = Run();
  if (FirstTimeForObject(trigger, ItemIdentifier(item))) {
    SelectOnly(ItemReference(item), trigger);
    return 1;
  }
  EventGroup* event = run->Events.CurrentEvent;
  // Without the stop flag a lasting contact ends here, which is what keeps the event from
  // repeating on each loop.
  if (!event || !(EventFlags(event) & kEvgStopBounce)) return 0;
  // The repeat returns 1 so that the event goes on, with EventStop set to mark it as a stop only.
  // The selection is left untouched on this path.
  run->EventExtra2 = 0xFFFF;
  run->EventStop = 1;
  return 1;
}

// ---- Values and flags.
int32_t FlagOff(EventItem* item, ObjectRecord*) {
  return FilterSelectionByValue(item, [](EventItem*, ObjectRecord* o, int32_t n) {
    const ValuesPart* v = o->Values();
    // An object without values has its flags off, so this stays the exact opposite of FlagOn. The
    // flag number wraps at 32: flag 33 is flag 1.
    return !v || !((v->Flags >> (n & 31)) & 1);
  });
}
int32_t FlagOn(EventItem* item, ObjectRecord*) {
  EventParam* param = FirstParam(item);
  // A value filter parameter takes the place of the flag number and is tested on each object
  // directly.
  if (param && ParamCode(param) == kParamValueFilter)
    return FilterSelection(item, [param](EventItem*, ObjectRecord* o) { return TestValueFilterParam(param, o, true); });
  return FilterSelectionByValue(item, [](EventItem*, ObjectRecord* o, int32_t n) {
    const ValuesPart* v = o->Values();
    return v && ((v->Flags >> (n & 31)) & 1);
  });
}
// The creation number fills the high half and the object number the low half: creation 3, number 5
// gives 3 * 65536 + 5 = 196613.
uint32_t FixedValueOf(const ObjectRecord* o) { return static_cast<uint32_t>(o->CreationNumber) << 16 | o->Number; }
int32_t CompareFixedValue(EventItem* item, ObjectRecord*) {
  EventParam* param = FirstParam(item);
  // Shortcut for "equals this one fixed value": the operator is equality and the token after the
  // first is the end mark 0. The object can then be looked up by its number without walking the
  // selection.
  if (param && ParamOperator(param) == kCmpEqual && TokenCode(FirstToken(param)) == kTokenFixedValue &&
      TokenCode(FirstToken(param) + TokenSize(FirstToken(param))) == 0) {
    const uint32_t wanted = static_cast<uint32_t>(EvaluateParameterInt(param));
    RunFrame* run = Run();
    ObjectRecord* object = ObjectNumbered(run, static_cast<int32_t>(wanted & 0xFFFF));
    const uint16_t reference = ItemReference(item);
    // Object numbers can be used again by later objects, so the creation number must match as
    // well; otherwise an old fixed value would find whichever object now holds that number.
    if (!object || BeingDestroyed(object) || object->CreationNumber != (wanted >> 16)) return 0;
    if (!(reference & kQualifierBit)) {
      // The object found must also be of the condition's own definition, or a fixed value of
      // another kind of object would be selected under this reference.
      if (object->ObjectInfo != ObjectInfoOf(run, reference)) return 0;
      SelectOnly(reference, object);
      return 1;
    }
    // A qualifier covers several definitions, so the single comparison above cannot decide it.
    return SelectByIdentifier(reference, wanted) ? 1 : 0;
  }
  // Values are compared as signed numbers, so one with a creation number of 0x8000 or more counts
  // as negative in the ordering operators.
  return CompareField(item, [](ObjectRecord* o, int32_t* v) { return *v = static_cast<int32_t>(FixedValueOf(o)), true; });
}
int32_t CompareAlterableValue(EventItem* item, ObjectRecord*) {
  EventParam* indexParam = FirstParam(item);
  EventParam* comparison = ItemParam(item, 1);
  if (!comparison) return 0;
  const int32_t index = IndexParam(indexParam, kParamValueIndex);
  const int op = ParamOperator(comparison);
  // A single-token comparison has the same value for all objects and is evaluated once here;
  // anything longer is evaluated again inside the filter for each object.
  const bool once = IsSingleValueToken(comparison);
  RunValue value{};
  if (once) value = *EvaluateParameterExpression(comparison);
  if (once && value.Type == kValueInteger && index >= 0) {
    // An integer constant: integer values compare in place.
    const int32_t constant = value.Int;
    return FilterSelection(item, [&](EventItem*, ObjectRecord* o) {
      const ValuesPart* v = o->Values();
      if (!v) return false;
      // A value past the object's count reads as 0: with 3 values, index 5 equals the constant 0
      // and passes. The check also keeps the access below within the array.
      if (index >= v->ValueCount) return CompareInts(0, constant, op);
      const RunValue& own = v->Values[index];
      // Integers are compared directly; an own value of another type goes through the general
      // comparison against the same constant.
      return own.Type == kValueInteger ? CompareInts(own.Int, constant, op) : CompareRunValues(own, value, op);
    });
  }
  return FilterSelection(item, [&](EventItem*, ObjectRecord* o) {
    const ValuesPart* v = o->Values();
    if (!v) return false;
    // A negative index names no value, and each object that has values passes without a
    // comparison.
    if (index < 0) return true;
    if (!once) value = *EvaluateParameterExpression(comparison);
    return CompareRunValues(GetObjectValue(v, index), value, op);
  });
}
// Like CompareAlterableValue, but both the index and the constant are read straight from the
// parameters, with no expression evaluated.
int32_t CompareAlterableValueConst(EventItem* item, ObjectRecord*) {
  EventParam* indexParam = FirstParam(item);
  EventParam* comparison = ItemParam(item, 1);
  if (!comparison || ParamSize(comparison) < 16) return 0;
  const int32_t index = ShortOf(indexParam);
  const int op = ParamOperator(comparison);
  const uint8_t* token = FirstToken(comparison);
  RunValue constant{};
  // The token code decides the type: four bytes of integer, or eight bytes of double, for which
  // the parameter must be at least 20 long. The double is copied with memcpy because the token
  // data need not be aligned for it.
  if (TokenCode(token) == kTokenIntConstant) {
    SetInt(&constant, static_cast<int32_t>(ReadU32At(token + events::kTokenHeader)));
  } else if (ParamSize(comparison) >= 20) {
    double d;
    std::memcpy(&d, token + events::kTokenHeader, 8);
    SetDouble(&constant, d);
  }
  return FilterSelection(item, [&](EventItem*, ObjectRecord* o) {
    const ValuesPart* v = o->Values();
    if (!v) return false;
    if (index < 0) return true;
    return CompareRunValues(GetObjectValue(v, index), constant, op);
  });
}
int32_t CompareAlterableString(EventItem* item, ObjectRecord*) {
  EventParam* indexParam = FirstParam(item);
  EventParam* comparison = ItemParam(item, 1);
  if (!comparison) return 0;
  const int32_t index = IndexParam(indexParam, kParamStringIndex);
  const int op = ParamOperator(comparison);
  return FilterSelection(item, [&](EventItem*, ObjectRecord* o) {
    const ValuesPart* v = o->Values();
    if (!v) return false;
    RunValue own{}, other{};
    SetString(&own, GetObjectString(v, index));
    // The text is evaluated anew for each object, unlike the single-token numbers above. Wrapping
    // both texts as run values lets the shared comparison apply the operator.
    SetString(&other, EvaluateParameterString(comparison));
    return CompareRunValues(own, other, op);
  });
}

// ---- Visibility and fonts.
template <bool Hidden>
int32_t Visibility(EventItem* item, ObjectRecord*) {
  return FilterSelection(item, [](EventItem*, ObjectRecord* o) {
    const SpritePart* s = o->Sprite();
    // An object without a sprite part is neither hidden nor visible, so it fails both conditions.
    return s && ((s->State & kSpriteHidden) != 0) == Hidden;
  });
}
template <int Field>
int32_t FontStyle(EventItem* item, ObjectRecord*) {
  return FilterSelection(item, [](EventItem*, ObjectRecord* o) {
    LOGFONTW font;
    GetObjectFont(o, &font);
    switch (Field) {
      // Bold starts at weight 600: the usual 700 passes, the normal 400 does not.
      case 0: return font.lfWeight >= 600;
      case 1: return font.lfItalic != 0;
      case 2: return font.lfUnderline != 0;
      default: return font.lfStrikeOut != 0;
    }
  });
}

// ---- Counts.
int32_t InZoneCount(EventItem* item, uint32_t* count) {
  RunFrame* run = Run();
  EventParam* zone = FirstParam(item);
  *count = 0;
  if (!run || !zone || ParamSize(zone) < 12) return 0;
  const uint8_t* d = ParamData(zone);
  // Left and top belong to the zone, right and bottom do not: in a zone from 0 to 100, X = 0
  // counts and X = 100 does not. The point tested is the object's X and Y, not its box.
  const int32_t left = ReadI16At(d), top = ReadI16At(d + 2), right = ReadI16At(d + 4), bottom = ReadI16At(d + 6);
  ForEachDefinition(run, ItemReference(item), [&](RunObjectInfo* info) {
    // If earlier conditions have already selected among this definition, the walk follows that
    // selection; otherwise it covers all its instances.
    const bool valid = SelectionValid(run, info);
    // The step limit ends the walk after MaxObjects links even if the list runs in a circle.
    uint32_t steps = 0;
    for (ObjectRecord* o = ObjectNumbered(run, valid ? info->FirstSelected : info->FirstInstance);
         o && steps++ < run->MaxObjects; o = ObjectNumbered(run, valid ? o->NextSelected : o->NextInstance))
      if (!BeingDestroyed(o) && o->X >= left && o->X < right && o->Y >= top && o->Y < bottom) ++*count;
  });
  return 1;
}
int32_t CompareObjectsInZone(EventItem* item, ObjectRecord*) {
  uint32_t count;
  EventParam* comparison = ItemParam(item, 1);
  if (!InZoneCount(item, &count) || !comparison) return 0;
  return CompareInts(static_cast<int32_t>(count), EvaluateParameterInt(comparison), ParamOperator(comparison));
}
int32_t NoObjectInZone(EventItem* item, ObjectRecord*) {
  uint32_t count;
  // The count alone would not do: it is also 0 when the zone could not be read.
  return InZoneCount(item, &count) && count == 0;
}
int32_t CompareObjectCount(EventItem* item, ObjectRecord*) {
  RunFrame* run = Run();
  EventParam* param = FirstParam(item);
  if (!run || !param) return 0;
  const int32_t count = InstanceCountOf(run, ItemReference(item));
  const int op = ParamOperator(param);
  const uint8_t* token = FirstToken(param);
  // "Different from 0" and "greater than 0" ask the same of a count, so a lone constant 0 is
  // answered without evaluating the expression.
  if ((op == kCmpDifferent || op == kCmpGreater) && TokenCode(token) == kTokenIntConstant &&
      ReadU32At(token + events::kTokenHeader) == 0 && TokenCode(token + TokenSize(token)) == 0)
    return count != 0;
  return CompareInts(count, EvaluateParameterInt(param), op);
}
int32_t NoMoreObjectsNow(EventItem* item, ObjectRecord* trigger) {
  RunFrame* run = Run();
  if (!run || !IsObject(trigger)) return 0;
  const uint16_t reference = ItemReference(item);
  // For a qualifier the condition holds when a single instance remains among all its definitions.
  // For a plain reference no count is taken; the trigger's definition just has to be the one
  // named.
  if (reference & kQualifierBit) return InstanceCountOf(run, reference) == 1;
  return trigger->ObjectInfo && trigger->ObjectInfo == ObjectInfoOf(run, reference);
}
int32_t NoMoreObjects(EventItem* item, ObjectRecord*) { return CountObjectsOfList(item, 0); }

// ---- Each-object loops.
int32_t EachObjectLoopCondition(EventItem* item, bool compareName) {
  RunFrame* run = Run();
  CommonObjectState* state = run ? static_cast<CommonObjectState*>(run->Events.CommonObjects) : nullptr;
  if (!state) return 0;
  const LoopNameText name = compareName ? LoopName(FirstParam(item)) : LoopNameText{nullptr, 0};
  const uint16_t reference = ItemReference(item);
  ObjectRecord* candidate = nullptr;
  for (EachObjectLoop* loop : state->Running) {
    // A positive count and a step of 0 or more are needed for the modulo below to give a valid
    // index.
    if (!loop || loop->Reference != reference || loop->Count <= 0 || loop->Step < 0) continue;
    if (name.text && !SameLoopName(loop->Name, name.text, name.length)) continue;
    // The search goes on after a match, so the last matching loop in Running wins. The step wraps
    // round the objects: step 7 of 3 objects gives index 1.
    candidate = loop->Objects[loop->Step % loop->Count];
  }
  if (!candidate) return 0;
  // An optional second parameter filters the chosen object; if it fails, the condition fails and
  // no other loop is tried.
  if (ItemParamCount(item) > 1 && !TestValueFilterParam(ItemParam(item, 1), candidate)) return 0;
  SelectOnly(reference, candidate);
  return 1;
}
int32_t LoopByName(EventItem* item, ObjectRecord*) { return EachObjectLoopCondition(item, true); }
int32_t LoopByNumber(EventItem* item, ObjectRecord*) { return EachObjectLoopCondition(item, false); }

}  // namespace

bool IsRecentStamp(uint32_t stamp) {
  RunFrame* run = Run();
  // A stamp of 0 means none was set. At loop 100 the stamps 100 and 99 are recent, 98 is not.
  return run && stamp && (stamp == run->LoopCount || stamp == run->LoopCount - 1);
}

int32_t OnBorderContact(EventItem* item, ObjectRecord* trigger) {
  RunFrame* run = Run();
  if (!run || !IsObject(trigger)) return 0;
  // The parameter is a mask of sides. The cast to 16 bits stops a set top bit from spreading into
  // the high half; a missing parameter gives 0 and matches no side.
  const uint32_t sides = static_cast<uint16_t>(ShortOf(FirstParam(item)));
  if (!(sides & static_cast<uint32_t>(run->EventValue))) return 0;
  return EnterContact(item, trigger);
}

int32_t OnBackdropContact(EventItem* item, ObjectRecord* trigger) {
  if (!Run() || !IsObject(trigger)) return 0;
  return EnterContact(item, trigger);
}

// Handles a contact between two objects. EventExtra2 must still hold the other object's number
// when this runs.
int32_t OnObjectContact(EventItem* item, ObjectRecord* trigger) {
  RunFrame* run = Run();
  if (!run || !IsObject(trigger)) return 0;
  ObjectRecord* other = ObjectNumbered(run, run->EventExtra2);
  if (!other || other == trigger) return 0;
  const uint16_t a = ItemReference(item), b = ObjectParamReference(FirstParam(item));
  ObjectRecord *inA, *inB;
  // Either object may be the trigger, so the pair is tried both ways round; inA then belongs to
  // the item's reference and inB to the parameter's.
  if (ReferenceHolds(a, trigger->DefHandle) && ReferenceHolds(b, other->DefHandle)) {
    inA = trigger;
    inB = other;
  } else if (ReferenceHolds(a, other->DefHandle) && ReferenceHolds(b, trigger->DefHandle)) {
    inA = other;
    inB = trigger;
  } else {
    return 0;
  }
  const uint32_t id = ItemIdentifier(item);
  // Each object is marked with the other's creation number in the high half of the key, so a
  // contact is counted per pair: an object already touching one partner still enters a new contact
  // with a second.
  const bool entered = FirstTimeForObject(trigger, id | static_cast<uint32_t>(other->CreationNumber) << 16) &&
                       FirstTimeForObject(other, id | static_cast<uint32_t>(trigger->CreationNumber) << 16);
  if (!entered) {
    EventGroup* event = run->Events.CurrentEvent;
    if (!event || !(EventFlags(event) & kEvgStopBounce)) return 0;
    // Unlike EnterContact, a repeated contact goes on to select both objects, so the stop actions
    // find them.
    run->EventStop = 1;
  }
  // Both selected (a definition against itself holds both).
  ForEachDefinition(run, a, [&](RunObjectInfo* info) { EmptySelection(run, info); });
  // Both selections are emptied before either object is added; with a equal to b, emptying later
  // would remove inA again.
  ForEachDefinition(run, b, [&](RunObjectInfo* info) { EmptySelection(run, info); });
  AddObjectToSelection(inA);
  AddObjectToSelection(inB);
  // The stamp of the move passes to the other, so that a stop or bounce of
  // this event backs out the object that moved.
  MovementPart* mt = trigger->Movement();
  MovementPart* mo = other->Movement();
  // The counter is cut to a signed 16-bit value before it is compared with the stamps and stored
  // in them.
  const int32_t now = static_cast<int16_t>(run->MoveCounter);
  if (mo && mo->MoveStamp == now) {
    if (mt) mt->MoveStamp = now;
  } else if (mt && mt->MoveStamp == now) {
    if (mo) mo->MoveStamp = now;
  }
  return 1;
}

int32_t OnEachObjectLoop(EventItem* item, ObjectRecord* trigger) { return LoopByName(item, trigger); }

void RegisterCommonConditions() {
  CommonEventRoutines& c = EventRoutines.Common;
  // Sets the two forms of a condition separately: the trigger form goes in Conditions, the filter
  // form in ConditionVariants under the same number.
  auto split = [&](int n, ConditionRoutine first, ConditionRoutine variant) {
    c.Conditions[n] = first;
    c.ConditionVariants[n] = variant;
  };
  SetBothConditions(c, 0, CompareAnimationFrame);
  split(1, AnimationFinishedNow, AnimationFinished);
  SetBothConditions(c, 2, AnimationPlaying);
  SetBothConditions(c, 3, AreObjectsOverlapping);
  SetBothConditions(c, 4, GoingBackwards);
  SetBothConditions(c, 5, Bouncing);
  SetBothConditions(c, 6, Stopped);
  SetBothConditions(c, 7, CompareDirection);
  SetBothConditions(c, 8, InPlayfield);
  SetBothConditions(c, 9, OutOfPlayfield);
  // Conditions 10 and 11 share the trigger form, which tells sides apart by its mask parameter;
  // just the filter forms differ by bit.
  split(10, OnBorderContact, BorderEventFilter<1>);
  split(11, OnBorderContact, BorderEventFilter<2>);
  split(12, OnBackdropContact, OverlappingBackdrop);
  split(13, OnObjectContact, AreObjectsOverlapping);
  // Speed, position, deceleration and acceleration differ only in the field read. Objects without
  // the needed part fail, while Y and X exist on each object.
  SetBothConditions(c, 14, [](EventItem* i, ObjectRecord*) {
    return CompareField(i, [](ObjectRecord* o, int32_t* v) {
      MotionArea* m = o->Motion();
      return m && (*v = m->Speed, true);
    });
  });
  SetBothConditions(c, 15, [](EventItem* i, ObjectRecord*) {
    return CompareField(i, [](ObjectRecord* o, int32_t* v) { return *v = o->Y, true; });
  });
  SetBothConditions(c, 16, [](EventItem* i, ObjectRecord*) {
    return CompareField(i, [](ObjectRecord* o, int32_t* v) { return *v = o->X, true; });
  });
  SetBothConditions(c, 17, [](EventItem* i, ObjectRecord*) {
    return CompareField(i, [](ObjectRecord* o, int32_t* v) {
      MovementPart* m = o->Movement();
      return m && (*v = static_cast<int32_t>(m->Deceleration), true);
    });
  });
  SetBothConditions(c, 18, [](EventItem* i, ObjectRecord*) {
    return CompareField(i, [](ObjectRecord* o, int32_t* v) {
      MovementPart* m = o->Movement();
      return m && (*v = static_cast<int32_t>(m->Acceleration), true);
    });
  });
  split(19, ConditionFalse, PathStampFilter<0>);
  split(20, ConditionFalse, PathStampFilter<1>);
  SetBothConditions(c, 21, InWindow);
  SetBothConditions(c, 22, OverlappingBackdrop);
  SetBothConditions(c, 23, FlagOff);
  SetBothConditions(c, 24, FlagOn);
  SetBothConditions(c, 25, CompareFixedValue);
  SetBothConditions(c, 26, CompareAlterableValue);
  SetBothConditions(c, 27, Visibility<true>);
  SetBothConditions(c, 28, Visibility<false>);
  SetBothConditions(c, 29, CompareObjectsInZone);
  SetBothConditions(c, 30, NoObjectInZone);
  SetBothConditions(c, 31, CompareObjectCount);
  split(32, NoMoreObjectsNow, NoMoreObjects);
  SetBothConditions(c, 33, PickRandomObject);
  split(34, AtNamedNodeNow, AtNamedNode);
  SetBothConditions(c, 35, CompareAlterableString);
  SetBothConditions(c, 36, FontStyle<0>);
  SetBothConditions(c, 37, FontStyle<1>);
  SetBothConditions(c, 38, FontStyle<2>);
  SetBothConditions(c, 39, FontStyle<3>);
  SetBothConditions(c, 40, LoopByName);
  // One routine serves 41 and 42 because it takes integer or double from the token itself.
  SetBothConditions(c, 41, CompareAlterableValueConst);
  SetBothConditions(c, 42, CompareAlterableValueConst);
  // The remaining numbers all serve each-object loops. Their first form goes by the reference
  // alone, their variant compares the name too, whereas condition 40 compares it in both.
  for (int n = 43; n < kCommonConditionCount; ++n) split(n, LoopByNumber, LoopByName);
}

}  // namespace velm
