/*
 * Supplies the routines for the actions common to objects and enters them in a table by action
 * number. A routine usually asks ActionObjectOf for its object, evaluates the item's parameters,
 * then writes the object's record or goes through its movement, and finally refreshes the
 * animation, sprite or Moved mark. Three kinds of work are gathered over several objects first:
 * position swaps and object loops wait for the AfterActions hook, while sprite reordering waits in
 * a group until FlushSpriteGroup runs. The ink routines share one rule: InkEffect decides whether
 * InkParam is an effect pointer, a coefficient or a semi-transparency strength.
 */
#include "object_events/common_objects/common_actions.h"

#include <cmath>
#include <cstring>
#include <cwchar>

#include "data/effects/ink_effects.h"
#include "data/reader/object_def_data.h"
#include "events/dispatch/event_dispatch.h"
#include "events/evaluation/event_evaluation.h"
#include "events/preparation/program_preparation.h"
#include "events/records/event_loops.h"
#include "events/values/expression_evaluator.h"
#include "events/values/run_values.h"
#include "ground/records/current_app.h"
#include "ground/records/extensions.h"
#include "ground/records/player_memory.h"
#include "object_events/common_objects/common_seams.h"
#include "object_events/common_objects/common_state.h"
#include "object_events/common_objects/object_filters.h"
#include "objects/animations/animations.h"
#include "objects/instances/object_instances.h"
#include "objects/movements/movement_engine.h"
#include "objects/records/object_sprites.h"
#include "objects/values/object_values.h"
#include "velm/bank.h"
#include "velm/effect.h"
#include "velm/extension.h"
#include "velm/sprite.h"

namespace velm {

namespace {

// A bit above the 0xFFF ink code: with it set, InkParam holds a coefficient, alpha in the top byte
// and RGB in the lower three.
constexpr uint32_t kInkCoefficient = 0x1000;
constexpr uint32_t kInkSemiTransparent = 1;
constexpr int kNoDirection = -1;
constexpr int kCommonLoopCondition = 40;

RunFrame* Run() { return CurrentRunFrame(); }

ObjectRecord* ActionObject(EventItem* item) { return ActionObjectOf(item); }

// A missing parameter, or one too short to hold the value, reads as 0 here and in WordOf.
int32_t ShortOf(EventParam* p) { return p && ParamSize(p) >= 6 ? ReadI16At(ParamData(p)) : 0; }
uint32_t WordOf(EventParam* p) { return p && ParamSize(p) >= 8 ? ReadU32At(ParamData(p)) : 0; }
// An integer: an expression evaluated, a constant of its own code read.
int32_t IntParam(EventParam* p, int16_t constantCode = 0) {
  // The order matters: an expression is evaluated first, then the 32-bit constants are read whole,
  // and the rest as a signed 16-bit number. A constantCode of kParamAnimation is excluded from the
  // 32-bit case, so an animation constant is read as 16 bits.
  if (!p) return 0;
  if (events::IsExpressionCode(ParamCode(p))) return EvaluateParameterInt(p);
  if (ParamCode(p) == kParamLong || ParamCode(p) == kParamColour || ParamCode(p) == kParamDirections ||
      (constantCode && ParamCode(p) == constantCode && constantCode != kParamAnimation))
    return static_cast<int32_t>(WordOf(p));
  return ShortOf(p);
}
// A direction mask may pick at random, so two calls can differ. A plain number comes back
// unwrapped, which is why the callers apply & 31 themselves.
int32_t DirectionParam(EventParam* p) {
  if (p && ParamCode(p) == kParamDirections) return PickDirectionFromMask(WordOf(p));
  return IntParam(p);
}

int32_t Direction(ObjectRecord* o) { return CommonSeams.GetObjectDirection(o); }
// Objects with an animation part are animated with a step of 0; the others use the routine in
// their motion area, if it is set.
void RefreshAnimation(ObjectRecord* o) {
  MotionArea* m = o->Motion();
  if (!m) return;
  if (o->Animation())
    AnimateObject(o, 0);
  else if (m->AnimateRoutine)
    m->AnimateRoutine(o);
}
// A new direction through the movement when it differs from the current one.
bool TurnTo(ObjectRecord* o, int32_t d) {
  // The result tells the caller whether anything changed, so SetDirectionAction redraws only after
  // a real turn. Direction is stored before the movement row runs, so the row finds the new value
  // in the record.
  MotionArea* m = o->Motion();
  if (!m || d == Direction(o)) return false;
  m->Direction = d;
  m->Moved = 1;
  RunMovementRow(o, kRowSetDirection, d);
  return true;
}
// Moves an object: through its movement when it has one.
void PlaceObject(ObjectRecord* o, int32_t x, int32_t y) {
  // Without a movement part nobody else records the change, so the coordinates are written
  // directly and the Moved and border-check marks set by hand.
  if (o->Movement()) {
    SetObjectPosition(o, x, y);
    return;
  }
  o->X = x;
  o->Y = y;
  if (MotionArea* m = o->Motion()) {
    m->Moved = 1;
    m->BorderCheckPending = 1;
  }
}
void Moved(ObjectRecord* o) {
  if (MotionArea* m = o->Motion()) m->Moved = 1;
}

// ---- Position and movement.
void SetPositionAction(EventItem* item) {
  PositionResult at;
  ObjectRecord* o = ActionObject(item);
  // The position is applied before the direction. A Direction of -1 means the parameter asks for
  // none, and the object then keeps the one it has.
  if (!o || !ReadPositionParameter(FirstParam(item), kPositionDirection, &at)) return;
  PlaceObject(o, at.X, at.Y);
  if (at.Direction >= 0) TurnTo(o, at.Direction);
  RefreshAnimation(o);
}
template <bool IsX>
void SetCoordinateAction(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  if (!o) return;
  const int32_t v = IntParam(FirstParam(item));
  MotionArea* m = o->Motion();
  MovementPart* move = o->Movement();
  // There are three ways to set one coordinate. A path movement is repositioned as a whole with
  // the other coordinate kept, a plug-in movement gets its own setter, and everything else has the
  // field written directly.
  if (m && m->MoveType == kMovePath && move) {
    SetObjectPosition(o, IsX ? v : o->X, IsX ? o->Y : v);
  } else if (PluginMovementInstance* plugin = ObjectPluginMovement(o)) {
    if (IsX)
      plugin->SetX(o, v);
    else
      plugin->SetY(o, v);
  } else {
    int32_t& field = IsX ? o->X : o->Y;
    // Only a real change interrupts the movement and sets Moved; writing the same value again
    // leaves a running movement undisturbed.
    if (field != v) {
      if (move) move->MoveInterrupted = -1;
      if (m) m->Moved = 1;
    }
    field = v;
  }
  // This is set in all three cases, even when the coordinate did not change.
  if (m) m->BorderCheckPending = 1;
}
template <int Row>
void RowAction(EventItem* item) {
  if (ObjectRecord* o = ActionObject(item)) RunMovementRow(o, Row);
}
template <int Row>
void RowValueAction(EventItem* item) {
  if (ObjectRecord* o = ActionObject(item)) RunMovementRow(o, Row, IntParam(FirstParam(item)));
}
void MarkBorderAction(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  if (MovementPart* m = o ? o->Movement() : nullptr) m->BorderEvents |= 4;
}
void ChangeMovement(ObjectRecord* o, int32_t index) {
  MotionArea* m = o->Motion();
  RunFrame* run = o->Frame;
  // Everything that can fail on the index is checked before the old movement is freed, so a bad
  // index leaves the current movement running. There is no wrapping: stepping back from movement 0
  // gives -1, and stepping past the last gives the count, and both are refused. Choosing the
  // current index starts that movement afresh.
  if (!m || !o->Movement() || !run || !run->App || index < 0) return;
  const ObjectDef* def = FindObjectDef(run->App, o->DefHandle);
  uint32_t size = 0, count = 0;
  if (!def || !DefMovementData(def, 0, &size, &count) || static_cast<uint32_t>(index) >= count) return;
  FreeObjectMovement(o);
  StartObjectMovement(index, o, def->Data, nullptr);
  if (CommonSeams.HasEngineMovement(o)) CommonSeams.EngineMovementStarted(o);
}
template <int Step>
void StepMovementAction(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  if (!o || !o->Movement()) return;
  ChangeMovement(o, o->Movement()->MovementIndex + Step);
}
void SelectMovementAction(EventItem* item) {
  if (ObjectRecord* o = ActionObject(item)) ChangeMovement(o, IntParam(FirstParam(item)));
}
void LookAtAction(EventItem* item) {
  PositionResult at;
  ObjectRecord* o = ActionObject(item);
  if (!o || !o->Motion() || !ReadPositionParameter(FirstParam(item), 0, &at)) return;
  const int32_t dx = at.X - o->X, dy = at.Y - o->Y;
  // An engine movement takes an exact angle rather than one of the 32 directions. Y grows
  // downwards on screen, so dy is negated; atan2 gives -180 to 180, and negative results are
  // lifted by 360. A target straight below, dx 0 and dy 10, gives -90 and so 270.
  if (CommonSeams.HasEngineMovement(o)) {
    double angle = std::atan2(-static_cast<double>(dy), static_cast<double>(dx)) * 180.0 / 3.141592653589793;
    if (angle < 0) angle += 360.0;
    CommonSeams.SetEngineAngle(o, static_cast<float>(angle));
    return;
  }
  TurnTo(o, DirectionFromDelta(dx, dy));
}
void SetDirectionAction(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  if (!o) return;
  // The mask wraps the number into the 32 directions: 33 becomes 1 and -1 becomes 31.
  if (TurnTo(o, DirectionParam(FirstParam(item)) & 31)) RefreshAnimation(o);
}

// ---- Animations.
template <int Stopped>
void AnimationStopAction(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  if (AnimationPart* a = o ? o->Animation() : nullptr) a->AnimationStopped = Stopped;
}
// A forced animation value (0 restores the choice), then the new image.
template <int Field>
void Force(ObjectRecord* o, int32_t value) {
  // Field chooses the value in the order of the array: 0 animation, 1 direction, 2 speed, 3 frame.
  // Because 0 means nothing is forced, callers store their number plus one, so animation 0 is
  // forced by a 1. RestoreAction passes the plain 0.
  AnimationPart* a = o->Animation();
  if (!a) return;
  // The array order must match the template numbers used by the callers and in the registration
  // table.
  int32_t* fields[] = {&a->ForcedAnimation, &a->ForcedDirection, &a->ForcedSpeed, &a->ForcedFrame};
  *fields[Field] = value;
  AnimateObject(o, 0);
  Moved(o);
}
void ChangeAnimationAction(EventItem* item) {
  if (ObjectRecord* o = ActionObject(item)) {
    // Negative numbers count as animation 0. Animation 5 is stored as 6.
    const int32_t n = IntParam(FirstParam(item), kParamAnimation);
    Force<0>(o, (n > 0 ? n : 0) + 1);
  }
}
void ChangeAnimationDirectionAction(EventItem* item) {
  if (ObjectRecord* o = ActionObject(item)) Force<1>(o, (DirectionParam(FirstParam(item)) & 31) + 1);
}
void ChangeAnimationSpeedAction(EventItem* item) {
  if (ObjectRecord* o = ActionObject(item)) {
    const int32_t v = IntParam(FirstParam(item));
    // The speed is held to 0 to 100 before the one is added: 150 is stored as 101, -3 as 1.
    Force<2>(o, (v < 0 ? 0 : v > 100 ? 100 : v) + 1);
  }
}
void ForceFrameAction(EventItem* item) {
  if (ObjectRecord* o = ActionObject(item)) {
    const int32_t v = IntParam(FirstParam(item));
    Force<3>(o, (v > 0 ? v : 0) + 1);
  }
}
template <int Field>
void RestoreAction(EventItem* item) {
  if (ObjectRecord* o = ActionObject(item)) Force<Field>(o, 0);
}

// ---- Destruction, swapping, visibility.
void DestroyAction(EventItem* item) {
  RunFrame* run = Run();
  ObjectRecord* o = ActionObject(item);
  if (!o) return;
  // Type 3 takes its own way out. An object that is kept is only hidden and flagged, and stays
  // alive; otherwise it is marked for destruction at once, without a disappearing transition or
  // animation.
  if (o->ObjectType == 3) {
    if (CommonSeams.IsTextKeptOnDestroy(o)) {
      HideObjectUntilShown(o);
      o->RunFlags |= kRunTextCreatedHidden;
      return;
    }
    o->RunFlags |= kRunDestroying;
    MarkObjectForDestruction(run, o->Number);
    return;
  }
  // An object already on its way out is left alone, so its transition or its marking is not
  // started a second time.
  if (BeingDestroyed(o)) return;
  o->RunFlags |= kRunDestroying;
  if (o->ObjectFlags & (kObjAnimations | kObjSprite)) {
    // The definition's disappearing transition, when it has one, replaces
    // the object's sprite until it completes; the disappearing animation
    // plays only without it.
    if (!(o->RunFlags & (kRunAppearing | kRunDisappearing)) && o->Sprite()) StartObjectFade(o, 1);
    StartObjectDisappear(o);
    return;
  }
  // Destroyed at the end of the pass, its handler stopped now.
  if (o->Number < run->MaxObjects) run->ObjectTable[o->Number].handler = nullptr;
  MarkObjectForDestruction(run, o->Number);
}
void SwapPositions() {
  RunFrame* run = Run();
  EventRunState& state = run->Events;
  // The list holds the numbers of the objects gathered by SwapPositionAction. The count is cleared
  // before any early return, so no leftovers reach the next event.
  const uint32_t count = state.ScratchCount;
  uint32_t* list = state.ScratchBlock;
  state.ScratchCount = 0;
  // Two entries are the least that can work: with a single one the loop below could never draw a
  // second index different from the first.
  if (!list || count < 2) return;
  const uint32_t a = NextRandom(&run->RandomSeed, count);
  uint32_t b = NextRandom(&run->RandomSeed, count);
  while (b == a) b = NextRandom(&run->RandomSeed, count);
  // Only one pair changes places per call, however many objects were gathered. The numbers are
  // looked up again here because an object may have gone since it was listed; a missing one
  // cancels the swap.
  ObjectRecord* first = ObjectNumbered(run, static_cast<int32_t>(list[a]));
  ObjectRecord* second = ObjectNumbered(run, static_cast<int32_t>(list[b]));
  if (!first || !second) return;
  // The first position must be saved, as placing the first object overwrites it.
  const int32_t x = first->X, y = first->Y;
  PlaceObject(first, second->X, second->Y);
  PlaceObject(second, x, y);
  Moved(first);
  Moved(second);
}
void SwapPositionAction(EventItem* item);
void HideAction(EventItem* item) {
  if (ObjectRecord* o = ActionObject(item)) HideObjectUntilShown(o);
}
void ShowAction(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  SpritePart* s = o ? o->Sprite() : nullptr;
  if (!s) return;
  // The mark is set before ShowObject is called. Clearing the interval afterwards ends any
  // flashing, so the object stays shown.
  s->State |= kSpriteMeantShown;
  ShowObject(o);
  s->FlashInterval = 0;
}
void FlashAction(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  SpritePart* s = o ? o->Sprite() : nullptr;
  if (!s) return;
  // The object starts its flashing hidden, with the interval and the countdown both at the full
  // period.
  const int32_t period = IntParam(FirstParam(item));
  HideObject(o);
  s->State &= ~kSpriteMeantShown;
  s->FlashInterval = s->FlashCountdown = period;
}

// ---- Shots.
void ShootAction(EventItem* item) {
  PositionResult at;
  ObjectRecord* o = ActionObject(item);
  EventParam* shoot = FirstParam(item);
  // The same parameter carries the position and the data of the shot, so it is handed on to
  // CreateShot as well. When no direction is given, the shot flies in direction 0.
  if (!o || !ReadPositionParameter(shoot, kPositionDirection | kPositionShoot, &at)) return;
  CreateShot(item, shoot, o, at.X, at.Y, at.Direction < 0 ? 0 : at.Direction);
}
void ShootTowardsAction(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  if (!o) return;
  // While the shooting animation is the current one no new shot is made. CreateShot forces that
  // animation, so its length limits how fast the object can shoot.
  if (AnimationPart* a = o->Animation(); a && a->CurrentAnimation == kAnimShooting) return;
  PositionResult from, to;
  EventParam* shoot = FirstParam(item);
  // The direction is measured from the launch point, not from the shooter's own position, so a
  // launch offset does not spoil the aim.
  if (!ReadPositionParameter(shoot, kPositionShoot, &from) || !ReadPositionParameter(ItemParam(item, 1), 0, &to))
    return;
  CreateShot(item, shoot, o, from.X, from.Y, DirectionFromDelta(to.X - from.X, to.Y - from.Y));
}

// ---- Alterable values, strings and flags.
enum class ValueOp { kSet, kAdd, kSubtract };
template <ValueOp Op>
void ValueAction(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  ValuesPart* v = o ? o->Values() : nullptr;
  if (!v) return;
  // An item without parameters gives -1. A kParamValueIndex parameter is evaluated, other kinds
  // hold the index as a 16-bit constant.
  const int32_t index = ItemParamCount(item) ? (ParamCode(FirstParam(item)) == kParamValueIndex
                                                     ? EvaluateParameterInt(FirstParam(item))
                                                     : ShortOf(FirstParam(item)))
                                             : -1;
  // The expression is evaluated even if the index turns out negative, so whatever it does besides
  // giving a value still happens. The result is copied into a local value because it is changed
  // below.
  RunValue value = *EvaluateParameterExpression(ItemParam(item, 1));
  if (index < 0) return;
  // These slots take numbers, so a string counts as 0: setting stores 0, while adding or
  // subtracting leaves the amount unchanged.
  if (value.Type == kValueString) SetInt(&value, 0);
  if (Op != ValueOp::kSet) {
    RunValue old = GetObjectValue(v, index);
    if (Op == ValueOp::kAdd)
      AddRunValue(&old, value);
    else
      SubtractRunValue(&old, value);
    value = old;
  }
  SetObjectValue(v, index, value);
}
void SpreadValueAction(EventItem* item) {
  // The item and the run counter together identify one walk of the action. Starting at 10, three
  // objects receive 10, 11 and 12, and the next run of the action starts at 10 again. The start
  // expression is evaluated for the first object only.
  RunFrame* run = Run();
  ObjectRecord* o = ActionObject(item);
  CommonObjectState* state = CommonStateOf(run);
  ValuesPart* v = o ? o->Values() : nullptr;
  EventParam* which = FirstParam(item);
  // An object without values leaves here and uses up no number, whereas a negative index is
  // refused only after the number has advanced.
  if (!v || !state || !which) return;
  const int32_t index = ParamCode(which) == kParamValueIndex ? EvaluateParameterInt(which) : ShortOf(which);
  // The first object of the walk takes the start value, each next one more.
  int32_t value;
  if (state->SpreadItem == item && state->SpreadRun == run->Events.ActionRunCounter) {
    value = ++state->SpreadValue;
  } else {
    value = IntParam(ItemParam(item, 1));
    state->SpreadItem = item;
    state->SpreadRun = run->Events.ActionRunCounter;
    state->SpreadValue = value;
  }
  if (index < 0) return;
  RunValue r{};
  SetInt(&r, value);
  SetObjectValue(v, index, r);
}
template <int Op>
void FlagAction(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  ValuesPart* v = o ? o->Values() : nullptr;
  if (!v) return;
  // The flag number wraps at 32, so 32 addresses flag 0 again and the shift stays in range. Op 0
  // sets the bit, 1 clears it and 2 toggles it.
  const uint32_t bit = 1u << (IntParam(FirstParam(item)) & 31);
  v->Flags = Op == 0 ? (v->Flags | bit) : Op == 1 ? (v->Flags & ~bit) : (v->Flags ^ bit);
}
void SetStringAction(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  ValuesPart* v = o ? o->Values() : nullptr;
  EventParam* which = FirstParam(item);
  if (!v || !which) return;
  const int32_t index = ParamCode(which) == kParamStringIndex ? EvaluateParameterInt(which) : ShortOf(which);
  const wchar_t* text = EvaluateParameterString(ItemParam(item, 1));
  if (index >= 0) SetObjectString(v, index, text);
}

// ---- Ink effects.
// Coefficients replace semi-transparency when the application's effects
// ask for it.
bool UsesCoefficients(RunFrame* run) { return run && run->App && run->App->EffectsUseFlag; }
// InkParam is a pointer only while the ink is a shader. Under any other ink it is a number, so it
// must be read as an effect through this check alone.
CEffectEx* EffectOf(SpritePart* s) { return IsShaderInk(s->InkEffect) ? reinterpret_cast<CEffectEx*>(s->InkParam) : nullptr; }
// Passes the ink to the display sprite, if there is one. The ink fields must be complete before
// this call, as both are handed over together.
void ApplyInk(ObjectRecord* o, SpritePart* s) {
  if (SpriteRec* sprite = SpriteOf(o)) SetSpriteEffect(o->Frame->Display, sprite, s->InkEffect, s->InkParam);
  Moved(o);
}
// Deletes the effect and clears its pointer and ownership mark, but leaves the shader code in
// InkEffect. The caller has to write a new ink code afterwards.
void ReleaseEffect(SpritePart* s) {
  if (CEffectEx* effect = EffectOf(s)) DeleteEffect(effect);
  s->InkParam = 0;
  s->State &= ~kSpriteOwnEffect;
}
// Turns strength 0 (opaque) to 128 (invisible) into an alpha in the top byte: 0 gives 255, 64
// gives 127, 127 gives 1. For 128 the formula would give -1 and wrap round to full alpha, hence
// the separate case.
uint32_t AlphaOfSemiTransparency(int32_t c) { return c >= 128 ? 0 : static_cast<uint32_t>(255 - 2 * c) << 24; }
void SetInkEffectAction(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  SpritePart* s = o ? o->Sprite() : nullptr;
  EventParam* p = FirstParam(item);
  if (!s || !p || ParamSize(p) < 10) return;
  const uint32_t code = ReadU16At(ParamData(p)) & 0xFFF;
  const uint32_t parameter = ReadU32At(ParamData(p) + 2);
  // The shader effect has to be released while InkEffect still says shader and InkParam still
  // holds the pointer; the next lines overwrite both.
  if (IsShaderInk(s->InkEffect)) ReleaseEffect(s);
  s->InkEffect = (s->InkEffect & ~0xFFFu) | code;
  s->InkParam = code == kInkSemiTransparent ? parameter : 0;
  ApplyInk(o, s);
}
void SetSemiTransparencyAction(EventItem* item) {
  RunFrame* run = Run();
  ObjectRecord* o = ActionObject(item);
  SpritePart* s = o ? o->Sprite() : nullptr;
  if (!s) return;
  const int32_t v = IntParam(FirstParam(item));
  // The strength is held to 0 to 128. What is written depends on the ink in use and on whether the
  // application works with coefficients.
  const int32_t c = v < 0 ? 0 : v > 128 ? 128 : v;
  const uint32_t alpha = AlphaOfSemiTransparency(c);
  const uint32_t ink = s->InkEffect & 0xFFF;
  const bool coefficients = UsesCoefficients(run);
  // With coefficients, semi-transparency turns into an alpha over white: a strength of 64 is
  // stored as 0x7FFFFFFF. Without them the strength itself is the parameter.
  if (ink == kInkSemiTransparent) {
    if (coefficients) {
      s->InkEffect = (s->InkEffect & ~0xFFFFu) | kInkCoefficient;
      s->InkParam = alpha | 0xFFFFFF;
    } else {
      s->InkParam = static_cast<uintptr_t>(c);
    }
  } else if (ink == kInkShader) {
    if (CEffectEx* effect = EffectOf(s))
      effect->SetIndex(static_cast<int>((static_cast<uint32_t>(effect->GetIndex()) & 0xFFFFFF) | alpha));
  } else if (coefficients) {
    const uint32_t rgb = (s->InkEffect & kInkCoefficient) ? static_cast<uint32_t>(s->InkParam) & 0xFFFFFF : 0xFFFFFF;
    s->InkEffect |= kInkCoefficient;
    s->InkParam = rgb | alpha;
  } else {
    // Without coefficients the ink has nowhere to hold an alpha, so its code is replaced by
    // semi-transparency.
    s->InkEffect = (s->InkEffect & ~0xFFFFu) | kInkSemiTransparent;
    s->InkParam = static_cast<uintptr_t>(c);
  }
  ApplyInk(o, s);
}
// A new alpha (at the top) or RGB (0x00BBGGRR) of the ink coefficient.
void SetCoefficient(ObjectRecord* o, SpritePart* s, uint32_t value, bool alphaPart) {
  // The value must already sit in its own bits, as it is combined without shifting. With
  // 0x80FFFFFF before, an RGB of 0x0000FF gives 0x800000FF, and an alpha of 0x37000000 gives
  // 0x37FFFFFF.
  auto merge = [&](uint32_t old) { return alphaPart ? ((old & 0xFFFFFF) | value) : ((old & 0xFF000000) | value); };
  const uint32_t ink = s->InkEffect & 0xFFF;
  // The old strength is first turned into an equal alpha over white, so changing only the colour
  // keeps the transparency the object had.
  if (ink == kInkSemiTransparent) {
    const uint32_t old = AlphaOfSemiTransparency(static_cast<int32_t>(s->InkParam)) | 0xFFFFFF;
    s->InkEffect = (s->InkEffect & ~0xFFFFu) | kInkCoefficient;
    s->InkParam = merge(old);
  } else if (ink == kInkShader) {
    if (CEffectEx* effect = EffectOf(s)) effect->SetIndex(static_cast<int>(merge(static_cast<uint32_t>(effect->GetIndex()))));
  } else {
    // An ink without a coefficient starts from opaque white, so the half that is not being set has
    // no effect on the picture.
    const uint32_t old = (s->InkEffect & kInkCoefficient) ? static_cast<uint32_t>(s->InkParam) : 0xFFFFFFFF;
    s->InkEffect |= kInkCoefficient;
    s->InkParam = merge(old);
  }
  ApplyInk(o, s);
}
void SetAlphaCoefficientAction(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  SpritePart* s = o ? o->Sprite() : nullptr;
  if (!s) return;
  const int32_t v = IntParam(FirstParam(item));
  // The action counts transparency and the coefficient counts opacity, so the value is inverted: 0
  // gives alpha 255, and 200 gives 55, stored as 0x37000000.
  SetCoefficient(o, s, static_cast<uint32_t>(255 - (v < 0 ? 0 : v > 255 ? 255 : v)) << 24, true);
}
void SetRGBCoefficientAction(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  SpritePart* s = o ? o->Sprite() : nullptr;
  if (!s) return;
  // The mask drops the top byte so that it cannot reach the alpha. The outer bytes then change
  // places: 0x123456 becomes 0x563412.
  const uint32_t c = static_cast<uint32_t>(IntParam(FirstParam(item))) & 0xFFFFFF;
  // Colours are 0x00BBGGRR; the coefficient holds 0xRRGGBB.
  SetCoefficient(o, s, ((c & 0xFF) << 16) | (c & 0xFF00) | (c >> 16), false);
}
void SetEffectByNameAction(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  SpritePart* s = o ? o->Sprite() : nullptr;
  if (!s) return;
  uint32_t code = 0;
  CEffectEx* fresh = nullptr;
  // An unknown name returns before anything is touched, so the object keeps its present ink and
  // effect.
  if (!InkEffectFromName(EvaluateParameterString(FirstParam(item)), &code, &fresh)) return;
  // The coefficient the object had, if any.
  bool has = true;
  uint32_t k = 0;
  // The old coefficient is collected in one form, alpha over RGB, whichever way the old ink stored
  // it, so that it can be carried into the new ink.
  const uint32_t ink = s->InkEffect & 0xFFF;
  if (ink == kInkSemiTransparent) {
    k = AlphaOfSemiTransparency(static_cast<int32_t>(s->InkParam)) | 0xFFFFFF;
  } else if (ink == kInkShader) {
    CEffectEx* old = EffectOf(s);
    // The coefficient lives inside the old effect, so it must be read before ReleaseEffect deletes
    // that effect.
    k = old ? static_cast<uint32_t>(old->GetIndex()) : 0xFFFFFFFF;
    ReleaseEffect(s);
  } else if (s->InkEffect & kInkCoefficient) {
    k = static_cast<uint32_t>(s->InkParam);
  } else {
    has = false;
  }
  s->InkEffect = (s->InkEffect & ~0xFFFFu) | code;
  // This reverses AlphaOfSemiTransparency: alpha 255 gives 0 and 127 gives 64. Alpha 0 is caught
  // first because the formula would give 127 rather than the full 128. The RGB part has no place
  // in this ink and is dropped.
  if (code == kInkSemiTransparent) {
    const uint32_t kk = has ? k : 0xFFFFFFFF;
    s->InkParam = kk < 0x1000000 ? 128 : (255 - (kk >> 24)) >> 1;
  } else if (code == kInkShader && fresh) {
    fresh->SetIndex(static_cast<int>(has ? k : 0xFFFFFFFF));
    s->InkParam = reinterpret_cast<uintptr_t>(fresh);
    s->State |= kSpriteOwnEffect;
  } else if (has) {
    s->InkEffect |= kInkCoefficient;
    s->InkParam = k;
  } else {
    s->InkParam = 0;
  }
  ApplyInk(o, s);
}
// The index of a shader parameter named by a string constant or expression
// (UTF-8, at most 48 bytes), -1 when not found.
int EffectParamIndex(CEffectEx* effect, EventParam* p) {
  // The conversion is given 48 of the 49 bytes, so the last one is left for the closing zero,
  // which a conversion that runs out of room does not write itself.
  char name[49] = {};
  WideCharToMultiByte(CP_UTF8, 0, EvaluateParameterString(p), -1, name, 48, nullptr, nullptr);
  name[48] = 0;
  return effect->GetParamIndex(name);
}
void SetEffectParameterAction(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  SpritePart* s = o ? o->Sprite() : nullptr;
  CEffectEx* effect = s ? EffectOf(s) : nullptr;
  if (!effect) return;
  const int index = EffectParamIndex(effect, FirstParam(item));
  // The value is evaluated even for a parameter name that was not found. Doubles go in as floats
  // and every other type as an integer.
  const RunValue value = *EvaluateParameterExpression(ItemParam(item, 1));
  if (index < 0) return;
  if (value.Type == kValueDouble)
    effect->SetParamFloat(index, static_cast<float>(value.Double));
  else
    effect->SetParamInt(index, ValueAsInt(value));
  ApplyInk(o, s);
}
void SetEffectTextureAction(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  SpritePart* s = o ? o->Sprite() : nullptr;
  CEffectEx* effect = s ? EffectOf(s) : nullptr;
  if (!effect) return;
  const int index = EffectParamIndex(effect, FirstParam(item));
  EventParam* file = ItemParam(item, 1);
  if (index < 0 || !file) return;
  // A file-name parameter holds its text directly, while any other kind is evaluated as an
  // expression.
  const wchar_t* path = (ParamCode(file) == kParamFileName || ParamCode(file) == kParamFileName2)
                            ? ParamStoredText(file)
                            : EvaluateParameterString(file);
  // When no image could be loaded the parameter keeps the texture it had.
  if (const uint32_t image = CommonSeams.LoadTextureImage(path)) effect->SetParamTexture(index, static_cast<int>(image));
  ApplyInk(o, s);
}

// ---- Fonts and text colours.
using SetFontRoutine = void(VELM_STDCALL*)(ObjectRecord* object, void* font, RECT* size);
using GetColourRoutine = uint32_t(VELM_STDCALL*)(ObjectRecord* object);
using SetColourRoutine = void(VELM_STDCALL*)(ObjectRecord* object, uint32_t colour);
void SetObjectFont(ObjectRecord* o, const LOGFONTW& font, const SIZE* size) {
  // Types 3 and 5 to 7 have their fonts set through the seams. Other types need an extension with
  // a SetRunObjectFont routine; without one the call does nothing.
  const int type = o->ObjectType;
  if (type == 3 || (type >= 5 && type <= 7)) {
    CommonSeams.SetKindFont(o, &font, size);
    return;
  }
  RunFrame* run = o->Frame;
  PlayerApp* app = run ? run->App : nullptr;
  ExtensionRoutines* routines = ExtensionRoutinesOfType(app, type);
  ExtensionRecord* record = ExtensionRecordOfType(app, type);
  if (!routines || !record || !routines->SetRunObjectFont) return;
  auto set = reinterpret_cast<SetFontRoutine>(routines->SetRunObjectFont);
  // The rectangle counts only when a size was passed; otherwise the routine receives a null
  // pointer in its place.
  RECT rect{0, 0, size ? size->cx : 0, size ? size->cy : 0};
  // The font arrives as a constant, so the extension gets a copy of its own to work on.
  LOGFONTW wide = font;
  if (record->WideStrings) {
    set(o, &wide, size ? &rect : nullptr);
    return;
  }
  // An extension without wide strings needs a LOGFONTA. Both structures have the same layout up to
  // the face name, so that part is copied as bytes and only the name is converted, with the
  // application's code page.
  LOGFONTA ansi{};
  std::memcpy(&ansi, &font, offsetof(LOGFONTA, lfFaceName));
  WideCharToMultiByte(AppCodePage(app), 0, font.lfFaceName, -1, ansi.lfFaceName, LF_FACESIZE - 1, nullptr, nullptr);
  ansi.lfFaceName[LF_FACESIZE - 1] = 0;
  set(o, &ansi, size ? &rect : nullptr);
}
template <typename Change>
void FontAction(EventItem* item, Change change) {
  ObjectRecord* o = ActionObject(item);
  LOGFONTW font;
  // The object's present font is read first and passed to change, so only the attribute in
  // question is altered. Nothing happens if the font cannot be read.
  if (!o || !GetObjectFont(o, &font)) return;
  change(item, font);
  SetObjectFont(o, font, nullptr);
}
void SetFontNameAction(EventItem* item) {
  RunFrame* run = Run();
  ObjectRecord* o = ActionObject(item);
  if (!o) return;
  const wchar_t* name = EvaluateParameterString(FirstParam(item));
  // For example, "map#A#B#" has B stand in for A, while "map#A" has no second separator and passes
  // a null substitute.
  if (std::wcsncmp(name, L"map#", 4) == 0) {
    // "map#face#substitute#": a face-name substitution, no font change.
    wchar_t face[LF_FACESIZE] = {}, substitute[LF_FACESIZE] = {};
    const wchar_t* at = name + 4;
    size_t n = 0;
    // Both copies stop at 31 characters but keep scanning to the separator, so an overlong face
    // name does not spill into the substitute.
    while (*at && *at != L'#') {
      if (n < LF_FACESIZE - 1) face[n++] = *at;
      ++at;
    }
    const bool hasSubstitute = *at == L'#';
    if (hasSubstitute) {
      ++at;
      n = 0;
      while (*at && *at != L'#') {
        if (n < LF_FACESIZE - 1) substitute[n++] = *at;
        ++at;
      }
    }
    SetFaceNameSubstituteW(run ? run->Media : nullptr, face, hasSubstitute ? substitute : nullptr);
    CommonSeams.FreeFontCaches();
    return;
  }
  LOGFONTW font;
  if (!GetObjectFont(o, &font)) return;
  // wcsncpy writes no closing zero when the name fills the space, so the next line adds it.
  std::wcsncpy(font.lfFaceName, name, LF_FACESIZE - 1);
  font.lfFaceName[LF_FACESIZE - 1] = 0;
  SetObjectFont(o, font, nullptr);
}
void SetFontSizeAction(EventItem* item) {
  RunFrame* run = Run();
  ObjectRecord* o = ActionObject(item);
  LOGFONTW font;
  if (!o || !GetObjectFont(o, &font)) return;
  const int32_t points = IntParam(FirstParam(item));
  const bool resize = IntParam(ItemParam(item, 1)) != 0;
  const int32_t old = font.lfHeight;
  // A negative lfHeight asks for the character height in pixels, and a point is 1/72 inch. 12
  // points at 96 DPI give 16.5 with the rounding half, cut to 16 and stored as -16.
  font.lfHeight = -static_cast<int32_t>(std::trunc(FrameScreenDpi(run) * static_cast<double>(points) / 72.0 + 0.5));
  if (!resize) {
    SetObjectFont(o, font, nullptr);
    return;
  }
  // Going from -16 to -32 gives a ratio of -2, whose absolute value doubles the object's width and
  // height. An old height of 0 offers no base for a ratio, so the size stays.
  const double ratio = old ? static_cast<double>(font.lfHeight) / std::abs(static_cast<double>(old)) : 1.0;
  const SIZE size{static_cast<LONG>(o->Width * std::abs(ratio)), static_cast<LONG>(o->Height * std::abs(ratio))};
  SetObjectFont(o, font, &size);
}
void SetTextColorAction(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  if (!o) return;
  const uint32_t colour = static_cast<uint32_t>(IntParam(FirstParam(item)));
  const int type = o->ObjectType;
  if (type == 3 || (type >= 5 && type <= 7)) {
    // For these types the object's own display routine is run and Moved set after the change; an
    // extension is only told the colour through its routine.
    CommonSeams.SetKindTextColor(o, colour);
    if (o->DisplayRoutine) o->DisplayRoutine(o);
    Moved(o);
    return;
  }
  RunFrame* run = o->Frame;
  ExtensionRoutines* routines = ExtensionRoutinesOfType(run ? run->App : nullptr, type);
  if (routines && routines->SetRunObjectTextColor)
    reinterpret_cast<SetColourRoutine>(routines->SetRunObjectTextColor)(o, colour);
}

// ---- Sprite order and layers.
void FlushSpriteGroup(RunFrame* run) {
  // Applies the sprites gathered by OrderAction. Other order changes call this first, so that they
  // compare and move sprites in their up-to-date places. The array is kept for the next group and
  // only its count is cleared.
  CommonObjectState* state = run ? static_cast<CommonObjectState*>(run->Events.CommonObjects) : nullptr;
  if (!state || !state->Group.Count) return;
  SpriteOrderGroup& g = state->Group;
  DisplayWindow* display = run->Display;
  // Back to front for the front (the front one moved last), front to back
  // for the back: their order among themselves stays.
  for (uint32_t i = 1; i < g.Count; ++i)
    for (uint32_t j = i; j > 0 && IsSpriteBehind(display, g.Sprites[j], g.Sprites[j - 1]); --j) {
      // An insertion sort by the present order on display, from the rearmost sprite to the front
      // one.
      SpriteRec* t = g.Sprites[j];
      g.Sprites[j] = g.Sprites[j - 1];
      g.Sprites[j - 1] = t;
    }
  if (g.Front)
    for (uint32_t i = 0; i < g.Count; ++i) MoveSpriteToFront(display, g.Sprites[i]);
  else
    for (uint32_t i = g.Count; i-- > 0;) MoveSpriteToBack(display, g.Sprites[i]);
  g.Count = 0;
}
void OrderAction(EventItem* item, bool front) {
  RunFrame* run = Run();
  ObjectRecord* o = ActionObject(item);
  CommonObjectState* state = CommonStateOf(run);
  if (!o || !state) return;
  SpriteOrderGroup& g = state->Group;
  // A group left over from another action, another run or the other direction is carried out
  // before this one starts, so the actions take effect in their order.
  if (g.Count && (g.Item != item || g.EventCounter != run->Events.ActionRunCounter || g.Front != front))
    FlushSpriteGroup(run);
  g.Item = item;
  g.EventCounter = run->Events.ActionRunCounter;
  g.Front = front;
  SpriteRec* sprite = SpriteOf(o);
  // If the array cannot grow, the sprite is left out of the group and keeps its place.
  if (sprite && GrowArray(reinterpret_cast<void**>(&g.Sprites), &g.Capacity, g.Count + 1, sizeof(SpriteRec*)))
    g.Sprites[g.Count++] = sprite;
  // Without the repeat flag no further object follows for this item, so the group is complete and
  // can be moved.
  if (!(ItemFlags(item) & kItemRepeat)) FlushSpriteGroup(run);
}
void BringToFrontAction(EventItem* item) { OrderAction(item, true); }
void SendToBackAction(EventItem* item) { OrderAction(item, false); }
template <bool Behind>
void RelativeOrderAction(EventItem* item) {
  RunFrame* run = Run();
  ObjectRecord* o = ActionObject(item);
  if (!o) return;
  ObjectRecord* other = GetExpressionObject(ObjectParamReference(FirstParam(item)));
  SpriteRec* a = SpriteOf(o);
  SpriteRec* b = other ? SpriteOf(other) : nullptr;
  if (!a || !b || a == b) return;
  // Gathered sprites must be moved first, or the comparison below would use an order about to
  // change.
  FlushSpriteGroup(run);
  if (Behind) {
    // A sprite already on the wanted side stays where it is, so repeating the action does not
    // shift it again.
    if (IsSpriteInFront(run->Display, a, b)) LowerSpriteBelow(run->Display, a, b);
  } else if (IsSpriteBehind(run->Display, a, b)) {
    RaiseSpriteAbove(run->Display, a, b);
  }
}
void MoveToLayerAction(EventItem* item) {
  RunFrame* run = Run();
  ObjectRecord* o = ActionObject(item);
  FrameData* frame = run ? run->Frame : nullptr;
  if (!o || !frame) return;
  // Layers are numbered from 1 in the action and from 0 in the array, so 3 means index 2. An index
  // out of range, or the layer the object is already on, changes nothing.
  const int32_t layer = IntParam(FirstParam(item)) - 1;
  if (layer < 0 || layer >= frame->LayerCount || !frame->Layers || layer == o->Layer) return;
  FrameLayer& target = frame->Layers[layer];
  o->Layer = layer;
  // The object takes the next order number of its new layer.
  const int32_t order = ++target.ObjectCounter;
  SpritePart* s = o->Sprite();
  if (s) {
    s->Layer = static_cast<uint32_t>(layer);
    s->Order = order;
  }
  // The group is flushed before the layer changes, so gathered sprites are ordered on the layer
  // they had. After the move the visibility follows the new layer: hidden with a hidden one, and
  // shown again on a visible one only if the object is meant to be shown.
  if (SpriteRec* sprite = SpriteOf(o)) {
    FlushSpriteGroup(run);
    SetSpriteLayer(run->Display, sprite, layer);
    // A layer asked to hide in this pass counts as hidden already.
    if (!(target.Flags & kLayerVisible) || (target.Flags & kLayerHideRequest))
      HideObject(o);
    else if (s && (s->State & kSpriteHidden) && (s->State & kSpriteMeantShown))
      ShowObject(o);
  }
}

// ---- Engine services and loops.
template <int32_t Code, int Values>
void EngineServiceAction(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  if (!o) return;
  // Values gives the form of the argument: 0 none, 1 an integer in the value itself, 2 a pointer
  // to two integers, 3 a pointer to two floats. The arrays are local, so the pointers hold only
  // during the call.
  intptr_t value = 0;
  int32_t pair[2] = {};
  float floats[2] = {};
  if (Values == 1) {
    value = IntParam(FirstParam(item));
  } else if (Values == 2) {
    pair[0] = IntParam(FirstParam(item));
    pair[1] = IntParam(ItemParam(item, 1));
    value = reinterpret_cast<intptr_t>(pair);
  } else if (Values == 3) {
    floats[0] = static_cast<float>(ValueAsDouble(*EvaluateParameterExpression(FirstParam(item))));
    floats[1] = static_cast<float>(ValueAsDouble(*EvaluateParameterExpression(ItemParam(item, 1))));
    value = reinterpret_cast<intptr_t>(floats);
  }
  // The parameters have been evaluated by now, even for an object without an engine movement,
  // which is then passed over.
  if (CommonSeams.HasEngineMovement(o)) CommonSeams.EngineService(o, Code, value);
}
template <int Action>
void MovementValueAction(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  MotionArea* m = o ? o->Motion() : nullptr;
  if (!m || !o->Movement()) return;
  EventParam* p = FirstParam(item);
  // Action is the action's own number. For 45 the parameter is a direction mask, read raw as 32
  // bits instead of being evaluated.
  const int32_t v = Action == 45 ? static_cast<int32_t>(WordOf(p)) : IntParam(p);
  if (PluginMovementInstance* plugin = ObjectPluginMovement(o)) {
    switch (Action) {
      case 42: plugin->SetAcceleration(o, v); break;
      case 43: plugin->SetDeceleration(o, v); break;
      case 44: plugin->SetRotatingSpeed(o, v); break;
      case 45: plugin->SetDirections(o, static_cast<uint32_t>(v)); break;
      default: plugin->SetGravity(o, v); break;
    }
    return;
  }
  MovementPart* move = o->Movement();
  if (Action == 42) {
    // The value as given and its converted step are stored together; changing one without the
    // other would leave the movement inconsistent.
    move->Acceleration = static_cast<uint32_t>(v);
    move->AccelerationStep = ConvertSpeed(v);
  } else if (Action == 43) {
    move->Deceleration = static_cast<uint32_t>(v);
    move->DecelerationStep = ConvertSpeed(v);
  } else {
    CommonSeams.SetMovementValue(o, Action, v);
  }
}
template <int Action>
void PathNodeAction(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  MotionArea* m = o ? o->Motion() : nullptr;
  if (!m || m->MoveType != kMovePath) return;
  const wchar_t* name = EvaluateParameterString(FirstParam(item));
  if (Action == 46)
    CommonSeams.GoToPathNode(o, name);
  else
    CommonSeams.TravelToPathNode(o, name);
}
// AfterActions holds a single routine, so swaps and loops share this one and either kind of action
// may install it. The half with nothing gathered returns at once.
void AfterCommonActions() {
  SwapPositions();
  RunEachObjectLoops();
}
void StartEachObjectLoopAction(EventItem* item) {
  RunFrame* run = Run();
  ObjectRecord* o = ActionObject(item);
  if (!o) return;
  // The object is only noted here. The loop's events run once the hook is called, by when the
  // objects of the walk have been gathered.
  AddObjectToLoop(LoopName(FirstParam(item)), o, ItemReference(item));
  run->Events.AfterActions = AfterCommonActions;
}
void StartPairedLoopAction(EventItem* item) {
  RunFrame* run = Run();
  ObjectRecord* o = ActionObject(item);
  if (!o) return;
  const LoopNameText name = LoopName(FirstParam(item));
  const uint16_t second = ObjectParamReference(ItemParam(item, 1));
  bool more = false;
  ObjectRecord* other = GetActionObject(second, &more);
  // The pair is entered only when both objects exist, so step n of one record matches step n of
  // the other. The two entries share the name and differ by reference, which is how
  // RunEachObjectLoops recognises them.
  if (!other) return;
  AddObjectToLoop(name, o, ItemReference(item));
  AddObjectToLoop(name, other, second);
  run->Events.AfterActions = AfterCommonActions;
}

void SwapPositionAction(EventItem* item) {
  RunFrame* run = Run();
  ObjectRecord* o = ActionObject(item);
  if (!o) return;
  EventRunState& state = run->Events;
  // Object numbers are stored, not pointers, and the count never passes MaxObjects.
  if (state.ScratchBlock && state.ScratchCount < run->MaxObjects) state.ScratchBlock[state.ScratchCount++] = o->Number;
  state.AfterActions = AfterCommonActions;
}

// Runs one loop record with its pair (which follows its steps).
void RunLoop(RunFrame* run, CommonObjectState* state, EachObjectLoop* loop, EachObjectLoop* pair) {
  // Slot 0 means the name has no slot of its own, and the common loop condition is used. Otherwise
  // the condition is the slot less one, so slot 1 gives condition 0.
  const uint16_t slot = NamedEventSlotOf(loop->Name);
  const int condition = slot ? slot - 1 : kCommonLoopCondition;
  // Count, Stop and the chain cut are tested anew before each step, so an event run by one step
  // can end the loop before the next.
  for (int32_t step = 0; step < loop->Count && !loop->Stop && !EvaluationChainCut(); ++step) {
    loop->Step = step;
    if (pair) pair->Step = step;
    state->Running[0] = loop;
    state->Running[1] = pair;
    ObjectRecord* object = loop->Objects[step];
    // An earlier step may have destroyed an object further on in the list; it is passed over, but
    // its step number is still used up.
    if (!object || BeingDestroyed(object)) continue;
    // The code depends on the object's type, so it is worked out for each step rather than once
    // per loop.
    const uint32_t code = ConditionCode(object->ObjectType, condition);
    run->EventCode = code;
    if (EventListEntry* list = ObjectEventListOf(object, code)) EvaluateEventList(list, object);
  }
}

}  // namespace

ObjectRecord* ActionObjectOf(EventItem* item) {
  RunFrame* run = Run();
  if (!run) return nullptr;
  // Both the selection mode and the item's no-object mark are reset before the object is looked
  // up, so a mark left by an earlier run does not carry over.
  run->Events.RespectEmptySelection = 1;
  SetItemFlags(item, ItemFlags(item) & ~kItemNoObject);
  return GetActionObjectForItem(item);
}

bool ReadPositionParameter(EventParam* param, uint32_t options, PositionResult* out) {
  RunFrame* run = Run();
  *out = PositionResult{0, 0, kNoDirection, 0, false};
  // The output already holds its defaults here, with Direction -1, so a caller whose parameter is
  // refused finds no stale values.
  if (!run || !param || ParamSize(param) < static_cast<int16_t>(events::kParamHeader + kPositionFieldsSize))
    return false;
  const uint8_t* d = ParamData(param);
  const uint16_t parent = ReadU16At(d), flags = ReadU16At(d + 2);
  const int32_t x = ReadI16At(d + 4), y = ReadI16At(d + 6), distance = ReadI16At(d + 8), angle = ReadI16At(d + 10);
  const uint32_t mask = ReadU32At(d + 12);
  auto direction = [&](ObjectRecord* from) {
    // The no-direction flag wins over the parent's direction, which wins over the mask.
    if (flags & 0x0008) return kNoDirection;
    if ((flags & 0x0004) && from) return Direction(from);
    return PickDirectionFromMask(mask);
  };
  // A parent of 0xFFFF marks a fixed place in the frame with its own layer. Anything else is an
  // offset from another object, whose layer is taken over.
  if (parent == 0xFFFF) {
    out->X = x;
    out->Y = y;
    // The layer: from 0 to the frame's last.
    const int32_t last = run->Frame && run->Frame->LayerCount > 0 ? run->Frame->LayerCount - 1 : 0;
    const int32_t layer = ReadI16At(d + 16);
    out->Layer = layer < 0 ? 0 : layer > last ? last : layer;
    if (options & kPositionDirection) out->Direction = (flags & 0x0008) ? kNoDirection : PickDirectionFromMask(mask);
  } else {
    const uint16_t reference = ReadU16At(d + 18);
    // While actions run, the parent comes from the action's walk over objects, which also reports
    // whether more parents follow; at other times it is picked as in an expression.
    ObjectRecord* from = run->Events.ActionsRunning ? GetActionObject(reference, &out->MoreParents)
                                                    : GetExpressionObject(reference);
    if (!from) return false;
    int64_t px = from->X, py = from->Y;
    out->Layer = from->Layer;
    MotionArea* m = from->Motion();
    // Here the place starts from the action point of the image as scaled and turned. X and Y
    // locate the hot spot, so the difference is added: hot spot (16, 16) and action point (30, 10)
    // shift it by (14, -6).
    if ((flags & 0x0002) && m && from->Animation() && m->Image) {
      ImageInfo info{};
      float turn = m->Angle;
      CommonSeams.GetEngineAngle(from, &turn);
      if (GetTransformedImageInfo(run->Media, m->Image, turn, m->ScaleX, m->ScaleY, &info)) {
        px += info.actionX - info.hotX;
        py += info.actionY - info.hotY;
      }
    }
    if (!(flags & 0x0001)) {
      px += x;
      py += y;
    } else {
      // In this form the offset turns with the parent: direction 30 with an angle of 4 gives 34,
      // wrapped to 2. The shift by 8 removes the factor of 256 from the table, so an entry of 256
      // and a distance of 50 give 50.
      const int32_t dir = (Direction(from) + angle) & 31;
      px += (static_cast<int64_t>(DirCos[dir]) * distance) >> 8;
      py += (static_cast<int64_t>(DirSin[dir]) * distance) >> 8;
    }
    out->X = static_cast<int32_t>(px);
    out->Y = static_cast<int32_t>(py);
    if (options & kPositionDirection) out->Direction = direction(from);
  }
  if (options & kPositionInActivity) {
    const int32_t* r = run->ActivityRect;
    // Left and top edges count as inside, right and bottom as outside. On this failure the output
    // has already been filled in.
    if (out->X < r[0] || out->X >= r[2] || out->Y < r[1] || out->Y >= r[3]) return false;
  }
  return true;
}

int32_t PickDirectionFromMask(uint32_t mask) {
  RunFrame* run = Run();
  // An empty or a full mask allows all 32 directions. The seed is kept to 16 bits and its top five
  // give 0 to 31: a seed of 1 becomes 31416, which gives 15.
  if (mask == 0 || mask == 0xFFFFFFFF) {
    if (!run) return 0;
    run->RandomSeed = static_cast<uint16_t>(run->RandomSeed * 31415u + 1u);
    return run->RandomSeed >> 11;
  }
  // Clearing the lowest bit leaves nothing only when a single bit was set. The bit's position is
  // then the direction and no random number is used: mask 0x10 gives 4.
  if (!(mask & (mask - 1))) {
    int32_t d = 0;
    while (!(mask & 1)) {
      mask >>= 1;
      ++d;
    }
    return d;
  }
  return ChooseRandomDirection(mask);
}

void CreateShot(EventItem* item, EventParam* shoot, ObjectRecord* shooter, int32_t x, int32_t y, int32_t direction) {
  RunFrame* run = Run();
  if (!run || !shoot || ParamSize(shoot) < static_cast<int16_t>(events::kParamHeader + kShootFormSize)) return;
  const uint8_t* d = ParamData(shoot);
  const uint16_t placement = ReadU16At(d + kCreatePlacementAt), definition = ReadU16At(d + kCreateDefinitionAt);
  const int32_t speed = ReadI16At(d + kShotSpeedAt);
  // The shot is created on the shooter's layer.
  const int32_t number = CreateObjectInstance(placement, definition, x, y, direction, 3, shooter->Layer, -1);
  ObjectRecord* shot = ObjectNumbered(run, number);
  if (!shot) return;
  if (MotionArea* m = shot->Motion()) {
    // The direction, speed and type are filled in before StartShotMovement is called with the
    // shot.
    m->Direction = direction;
    m->Speed = speed;
    m->MoveType = kMoveShot;
  }
  FrameData* frame = run->Frame;
  if (SpriteOf(shot) && frame && shot->Layer >= 0 && shot->Layer < frame->LayerCount && frame->Layers &&
      (frame->Layers[shot->Layer].Flags & 0x20010) != kLayerVisible)
    HideObject(shot);
  CommonSeams.StartShotMovement(shot, shooter);
  if (shot->ObjectInfo && run->ObjectInfos) {
    // The object's index in the ObjectInfos array, found by pointer difference, names the type
    // whose selection is narrowed to this shot.
    SelectOnly(static_cast<uint16_t>(shot->ObjectInfo - run->ObjectInfos), shot);
    // The later actions of the event act on this shot; when the shoot action
    // runs again for the next shooter, on that one's shot in turn.
    SelectCreatedObject(shot, item && (ItemFlags(item) & kItemRepeat));
  }
  AnimationPart* a = shooter->Animation();
  // The shooting animation is forced as a number plus one, as in Force. A shooter without that
  // animation still shoots but does not change its picture.
  if (a && HasAnimation(shooter, kAnimShooting)) {
    a->ForcedAnimation = kAnimShooting + 1;
    AnimateObject(shooter, 0);
    if (a->RepeatCount == 0) a->RepeatCount = 1;
  }
}

bool AddObjectToLoop(LoopNameText name, ObjectRecord* object, uint16_t reference) {
  CommonObjectState* state = CommonStateOf(Run());
  if (!state || !object) return false;
  const size_t length = name.length;
  // Walking the links themselves leaves the pointer at the end of the list when nothing matches,
  // so a new record is appended. That keeps the two records of a newly started pair next to each
  // other, as RunEachObjectLoops needs.
  EachObjectLoop** at = &state->Loops;
  for (; *at; at = &(*at)->Next)
    if ((*at)->Reference == reference && SameLoopName((*at)->Name, name.text, length)) break;
  EachObjectLoop* loop = *at;
  if (!loop) {
    loop = static_cast<EachObjectLoop*>(AllocZeroBlock(sizeof(EachObjectLoop)));
    wchar_t* copy = static_cast<wchar_t*>(AllocBlock((length + 1) * sizeof(wchar_t)));
    // Nothing has been linked yet, so a failed allocation leaves the list as it was.
    if (!loop || !copy) {
      FreeBlock(loop);
      FreeBlock(copy);
      return false;
    }
    // The name is stored in lower case, so that RunEachObjectLoops can compare records exactly.
    for (size_t i = 0; i < length; ++i)
      copy[i] = static_cast<wchar_t>(LowerNameChar(static_cast<WideChar>(ReadU16At(name.text + i))));
    copy[length] = 0;
    loop->Name = copy;
    loop->Reference = reference;
    // A step of -1 marks a record that has not run yet.
    loop->Step = -1;
    *at = loop;
  }
  // A new record has both at 0, so its first object makes the first allocation; after that the
  // array grows by 128 at a time. If growing fails, the objects already gathered stay.
  if (static_cast<uint32_t>(loop->Count) == loop->Capacity) {
    void* objects = loop->Objects;
    if (loop->Capacity > 0x7FFFFF || !TryRealloc((loop->Capacity + 128) * sizeof(ObjectRecord*), &objects)) return false;
    loop->Objects = static_cast<ObjectRecord**>(objects);
    loop->Capacity += 128;
  }
  loop->Objects[loop->Count++] = object;
  return true;
}

void RunEachObjectLoops() {
  RunFrame* run = Run();
  CommonObjectState* state = run ? static_cast<CommonObjectState*>(run->Events.CommonObjects) : nullptr;
  if (!state || !state->Loops) return;
  // The records of this event; loops started inside them make their own.
  EachObjectLoop* loops = state->Loops;
  state->Loops = nullptr;
  // Loops started too deep inside other evaluations are not run (and end
  // their chain).
  NestedEvaluation nested;
  // This call can come from inside a running loop's event, so that loop's records and event code
  // are put back at the end.
  EachObjectLoop* const saved[2] = {state->Running[0], state->Running[1]};
  const uint32_t savedCode = run->EventCode;
  for (EachObjectLoop* loop = nested.Entered() ? loops : nullptr; loop; loop = loop->Next) {
    if (loop->Step != -1) continue;
    // Two neighbouring records with the same name form a pair. Each is run in turn with the other
    // beside it, and the walk then jumps past the second so that it does not run again.
    EachObjectLoop* pair = loop->Next && std::wcscmp(loop->Next->Name, loop->Name) == 0 ? loop->Next : nullptr;
    RunLoop(run, state, loop, pair);
    if (pair) {
      RunLoop(run, state, pair, loop);
      loop = pair;
    }
  }
  state->Running[0] = saved[0];
  state->Running[1] = saved[1];
  run->EventCode = savedCode;
  // The records are freed only after Running has been restored, so it does not point at freed
  // memory. This happens too when the nesting was too deep and none of them ran.
  FreeEachObjectLoops(loops);
}

void RegisterCommonActions() {
  // The index is the action number. Where a routine takes that number as its template argument, as
  // 42 to 48 do, the two must agree, since the routine branches on it.
  ActionRoutine* a = EventRoutines.Common.Actions;
  a[1] = SetPositionAction;
  a[2] = SetCoordinateAction<true>;
  a[3] = SetCoordinateAction<false>;
  a[4] = RowAction<kRowStop>;
  a[5] = RowAction<kRowStart>;
  a[6] = RowValueAction<kRowSetSpeed>;
  a[7] = RowValueAction<kRowSetMaxSpeed>;
  a[8] = MarkBorderAction;
  a[9] = RowAction<kRowBounce>;
  a[10] = RowAction<kRowReverse>;
  a[11] = StepMovementAction<1>;
  a[12] = StepMovementAction<-1>;
  a[13] = SelectMovementAction;
  a[14] = LookAtAction;
  a[15] = AnimationStopAction<1>;
  a[16] = AnimationStopAction<0>;
  a[17] = ChangeAnimationAction;
  a[18] = ChangeAnimationDirectionAction;
  a[19] = ChangeAnimationSpeedAction;
  a[20] = RestoreAction<0>;
  a[21] = RestoreAction<1>;
  a[22] = RestoreAction<2>;
  a[23] = SetDirectionAction;
  a[24] = DestroyAction;
  a[25] = SwapPositionAction;
  a[26] = HideAction;
  a[27] = ShowAction;
  a[28] = FlashAction;
  a[29] = ShootAction;
  a[30] = ShootTowardsAction;
  a[31] = ValueAction<ValueOp::kSet>;
  a[32] = ValueAction<ValueOp::kAdd>;
  a[33] = ValueAction<ValueOp::kSubtract>;
  a[34] = SpreadValueAction;
  a[35] = FlagAction<0>;
  a[36] = FlagAction<1>;
  a[37] = FlagAction<2>;
  a[38] = SetInkEffectAction;
  a[39] = SetSemiTransparencyAction;
  a[40] = ForceFrameAction;
  a[41] = RestoreAction<3>;
  a[42] = MovementValueAction<42>;
  a[43] = MovementValueAction<43>;
  a[44] = MovementValueAction<44>;
  a[45] = MovementValueAction<45>;
  a[46] = PathNodeAction<46>;
  a[47] = MovementValueAction<47>;
  a[48] = PathNodeAction<48>;
  a[49] = SetStringAction;
  a[50] = SetFontNameAction;
  a[51] = SetFontSizeAction;
  // These lambdas capture nothing, so they convert to plain routine pointers. Any non-zero value
  // means bold, weight 700, and 0 means normal, weight 400.
  a[52] = [](EventItem* i) { FontAction(i, [](EventItem* it, LOGFONTW& f) { f.lfWeight = IntParam(FirstParam(it)) ? 700 : 400; }); };
  a[53] = [](EventItem* i) { FontAction(i, [](EventItem* it, LOGFONTW& f) { f.lfItalic = static_cast<BYTE>(IntParam(FirstParam(it))); }); };
  a[54] = [](EventItem* i) { FontAction(i, [](EventItem* it, LOGFONTW& f) { f.lfUnderline = static_cast<BYTE>(IntParam(FirstParam(it))); }); };
  a[55] = [](EventItem* i) { FontAction(i, [](EventItem* it, LOGFONTW& f) { f.lfStrikeOut = static_cast<BYTE>(IntParam(FirstParam(it))); }); };
  a[56] = SetTextColorAction;
  a[57] = BringToFrontAction;
  a[58] = SendToBackAction;
  a[59] = RelativeOrderAction<true>;
  a[60] = RelativeOrderAction<false>;
  a[61] = MoveToLayerAction;
  a[63] = SetEffectByNameAction;
  a[64] = SetEffectParameterAction;
  a[65] = SetAlphaCoefficientAction;
  a[66] = SetRGBCoefficientAction;
  a[67] = SetEffectTextureAction;
  // The service code is the action number shifted up by eight bits: 68 is 0x44, so 0x4400. The
  // second argument must match the number and type of the action's parameters.
  a[68] = EngineServiceAction<0x4400, 1>;
  a[69] = EngineServiceAction<0x4500, 1>;
  a[70] = EngineServiceAction<0x4600, 2>;
  a[71] = EngineServiceAction<0x4700, 1>;
  a[72] = EngineServiceAction<0x4800, 2>;
  a[73] = EngineServiceAction<0x4900, 1>;
  a[74] = EngineServiceAction<0x4A00, 3>;
  a[75] = EngineServiceAction<0x4B00, 1>;
  a[76] = StartEachObjectLoopAction;
  a[77] = StartPairedLoopAction;
  a[78] = EngineServiceAction<0x4E00, 0>;
  a[79] = EngineServiceAction<0x4F00, 0>;
}

}  // namespace velm
