// The creation object (type -5) and the players object (type -7).
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "events/dispatch/event_dispatch.h"
#include "events/preparation/program_preparation.h"
#include "events/raising/raised_events.h"
#include "events/records/event_loops.h"
#include "events/records/event_records.h"
#include "events/selection/object_selection.h"
#include "events/values/expression_evaluator.h"
#include "events/values/run_values.h"
#include "ground/records/app_state.h"
#include "ground/records/current_app.h"
#include "object_events/common_objects/common_actions.h"
#include "object_events/common_objects/object_filters.h"
#include "object_events/system/system_expressions.h"
#include "object_events/system_objects/system_objects.h"
#include "objects/instances/object_instances.h"
#include "objects/movements/shot_movement.h"
#include "objects/records/kind_data.h"
#include "objects/records/object_sprites.h"
#include "objects/values/object_values.h"
#include "scene/kinds/counter_objects.h"
#include "shell/frame_services/frame_input.h"
#include "shell/frame_services/object_defs.h"
#include "shell/resources/dialogs.h"

namespace velm {

namespace {

constexpr int kAnimatedType = 2;
constexpr int kScoreType = 5;
constexpr int kLivesType = 6;
constexpr int kPlayers = 4;
// The stored control kind for the keyboard. The action and the expression show it as 0, so both
// translate.
constexpr int kKeyboardControl = 5;
constexpr uint32_t kCodeNoLivesLeft = 0xFFFBFFF9;
// Flags of a layer that hide its objects unless exactly kLayerShown.
constexpr uint32_t kLayerVisibilityMask = 0x20010;
constexpr uint32_t kLayerShown = 0x10;

bool Holds(EventItem* item, bool truth) { return truth != ItemNegated(item); }

// ---- Zones: a rectangle parameter {left, top, right, bottom} of i16, as
// every zone of the program is stored.
bool ZoneOf(EventParam* param, int32_t rect[4]) {
  if (!param || ParamSize(param) < static_cast<int16_t>(events::kParamHeader + 8)) return false;
  for (int i = 0; i < 4; ++i) rect[i] = ReadI16At(ParamData(param) + 2 * i);
  return true;
}

// Objects of a type (0: any) in a zone, or of the type, counted.
uint32_t CountOf(int type, const int32_t* zone) {
  // An index no object reaches is asked for, since the returned count is what matters here; a null
  // zone means the whole frame.
  uint32_t count = 0;
  if (zone)
    NthInRect(zone, 0xFFFFFFFF, type, &count);
  else
    NthOfType(type, 0xFFFFFFFF, &count);
  return count;
}

// With `none` true, the zone alone is read. With it false, parameter 1 supplies both the
// expression and its operator and must exist, which the counting callers test before they call.
int32_t ZoneCondition(EventItem* item, int type, bool none) {
  int32_t zone[4];
  if (!ZoneOf(FirstParam(item), zone)) return Holds(item, false);
  const uint32_t count = CountOf(type, zone);
  return Holds(item, none ? count == 0 : CompareInts(static_cast<int32_t>(count),
                                                      EvaluateParameterInt(ItemParam(item, 1)),
                                                      ReadI16At(ParamData(ItemParam(item, 1)))));
}

int32_t CndNoAnimatedInZone(EventItem* item, ObjectRecord*) { return ZoneCondition(item, kAnimatedType, true); }
int32_t CndNoObjectInZone(EventItem* item, ObjectRecord*) { return ZoneCondition(item, 0, true); }
int32_t CndCountAnimatedInZone(EventItem* item, ObjectRecord*) {
  return ItemParam(item, 1) ? ZoneCondition(item, kAnimatedType, false) : Holds(item, false);
}
int32_t CndCountInZone(EventItem* item, ObjectRecord*) {
  return ItemParam(item, 1) ? ZoneCondition(item, 0, false) : Holds(item, false);
}
int32_t CndCountAnimated(EventItem* item, ObjectRecord*) {
  return Holds(item, CompareWithExpression(item, static_cast<int32_t>(CountOf(kAnimatedType, nullptr))));
}
int32_t CndCountObjects(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  return Holds(item, run && CompareWithExpression(item, static_cast<int32_t>(run->ObjectCount)));
}

// One of the objects of a type (or in a zone) drawn at random becomes the
// selection.
bool PickRandom(int type, const int32_t* zone) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return false;
  const uint32_t count = CountOf(type, zone);
  if (!count) return false;
  // Counting and picking walk the same type and zone, so the drawn index names an object of the
  // counted set: with 5 objects, index 3 is the fourth. The draw works on the frame's own seed,
  // the one the system object's seed action sets.
  const uint32_t index = NextRandom(&run->RandomSeed, count);
  uint32_t ignored;
  ObjectRecord* picked = zone ? NthInRect(zone, index, type, &ignored) : NthOfType(type, index, &ignored);
  if (!picked) return false;
  // A pick of type 2 over the whole frame clears the selections of that type alone; a pick in a
  // zone, or of any type, clears all of them. The picked object is then added to what was emptied.
  if (type == kAnimatedType && !zone)
    DeselectType2();
  else
    DeselectAll();
  AddObjectToSelection(picked);
  return true;
}

int32_t CndPickAnimatedInZone(EventItem* item, ObjectRecord*) {
  int32_t zone[4];
  return Holds(item, ZoneOf(FirstParam(item), zone) && PickRandom(kAnimatedType, zone));
}
int32_t CndPickAnimated(EventItem* item, ObjectRecord*) { return Holds(item, PickRandom(kAnimatedType, nullptr)); }
int32_t CndPickInZone(EventItem* item, ObjectRecord*) {
  int32_t zone[4];
  return Holds(item, ZoneOf(FirstParam(item), zone) && PickRandom(0, zone));
}
int32_t CndPickAny(EventItem* item, ObjectRecord*) { return Holds(item, PickRandom(0, nullptr)); }

template <int Type>
int32_t CndObjectsInZone(EventItem* item, ObjectRecord*) {
  int32_t zone[4];
  if (!ZoneOf(FirstParam(item), zone)) return Holds(item, false);
  // Two conventions meet here: SelectAllOfType takes -1 for any type, SelectInsideRect takes 0.
  // The full selection comes first because the second call narrows it.
  SelectAllOfType(Type ? Type : -1);
  return Holds(item, SelectInsideRect(zone, Type) != 0);
}

// The object of a fixed value ((creation number << 16) | number) becomes its
// definition's selection.
int32_t CndPickByFixedValue(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return Holds(item, false);
  const int32_t fixed = EvaluateParameterInt(FirstParam(item));
  // For example 196613 is 0x00030005: number 5, creation number 3.
  const uint32_t number = static_cast<uint32_t>(fixed) & 0xFFFF;
  if (number >= run->MaxObjects) return Holds(item, false);
  ObjectRecord* object = ObjectNumbered(run, static_cast<int32_t>(number));
  // The creation number must match too, so a value kept from an object that is gone does not pick
  // a later one in the same slot.
  if (!object || object->CreationNumber != static_cast<uint16_t>(fixed >> 16) || BeingDestroyed(object))
    return Holds(item, false);
  RunObjectInfo* info = object->ObjectInfo;
  if (!info) return Holds(item, false);
  // A valid selection that is empty means an earlier condition has already ruled this definition
  // out, and the object must not be brought back.
  if (SelectionValid(run, info) && info->SelectedCount == 0) return Holds(item, false);
  EmptySelection(run, info);
  AddObjectToSelection(object);
  return Holds(item, true);
}

// Walks the selected objects of every definition of a type (0: any),
// dropping those the test fails; true when one is left.
template <typename Test>
bool FilterType(int type, Test test) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return false;
  SelectAllOfType(type ? type : -1);
  bool any = false;
  for (uint32_t i = 0; i < run->Events.Prepared.InfoCount; ++i) {
    if (type && run->ObjectInfos[i].ObjectType != type) continue;
    // DropSelected takes no argument and works on the object where the FirstSelected and
    // NextSelected walk stands, so it has to come before the next step.
    for (ObjectRecord* object = FirstSelected(static_cast<uint16_t>(i)); object; object = NextSelected()) {
      if (test(object))
        any = true;
      else
        DropSelected();
    }
  }
  return any;
}

template <int Type>
int32_t CndCompareValue(EventItem* item, ObjectRecord*) {
  EventParam* number = FirstParam(item);
  EventParam* comparison = ItemParam(item, 1);
  if (!number || !comparison) return Holds(item, false);
  const int op = ReadI16At(ParamData(comparison));
  // A single value token gives the same number for each object, so it can be evaluated once before
  // the walk. For type 2 the expression is evaluated per object even then.
  const bool once = Type == 0 && IsSingleValueToken(comparison);
  const int32_t constant = once ? EvaluateParameterInt(comparison) : 0;
  return Holds(item, FilterType(Type, [&](ObjectRecord* object) {
    ValuesPart* values = object->Values();
    // An object without values passes here and stays selected, whatever the comparison.
    if (!values) return true;
    // The value number and the expression may name the object itself.
    const int32_t n = ParamCode(number) == kParamValueIndex ? EvaluateParameterInt(number) : ReadI16At(ParamData(number));
    const int32_t expected = once ? constant : EvaluateParameterInt(comparison);
    return CompareInts(ValueAsInt(GetObjectValue(values, n)), expected, op);
  }));
}

template <int Type, bool On>
int32_t CndFlag(EventItem* item, ObjectRecord*) {
  EventParam* param = FirstParam(item);
  const bool once = IsSingleValueToken(param);
  const int32_t constant = once ? EvaluateParameterInt(param) : 0;
  return Holds(item, FilterType(Type, [&](ObjectRecord* object) {
    ValuesPart* values = object->Values();
    // Without a values part the flags count as off: the object fails the test for on and passes
    // the test for off.
    if (!values) return !On;
    const int32_t f = once ? constant : EvaluateParameterInt(param);
    // The flag number is taken modulo 32, which also keeps the shift within range: 33 tests bit 1
    // and -1 tests bit 31.
    return ((values->Flags >> (f & 31)) & 1) == (On ? 1u : 0u);
  }));
}

int32_t CndCrossingLine(EventItem* item, ObjectRecord*) {
  const int32_t x1 = EvaluateParameterInt(ItemParam(item, 0));
  const int32_t y1 = EvaluateParameterInt(ItemParam(item, 1));
  const int32_t x2 = EvaluateParameterInt(ItemParam(item, 2));
  const int32_t y2 = EvaluateParameterInt(ItemParam(item, 3));
  SelectAllOfType(-1);
  return Holds(item, SelectCrossingLine(x1, y1, x2, y2) != 0);
}

// ---- Creation actions.

void ActCreateObject(EventItem* item) {
  EventParam* param = FirstParam(item);
  if (!param || ParamSize(param) < static_cast<int16_t>(events::kParamHeader + kCreateDefinitionAt + 2)) return;
  const uint8_t* data = ParamData(param);
  CreateFromAction(item, param, ReadU16At(data + kCreatePlacementAt), ReadU16At(data + kCreateDefinitionAt));
}

bool SameName(const WideChar* a, const wchar_t* b) {
  return a && SameLoopName(a, reinterpret_cast<const WideChar*>(b), std::wcslen(b));
}

void ActCreateObjectByName(EventItem* item) {
  PlayerApp* app = CurrentApp();
  if (!app) return;
  const wchar_t* name = EvaluateParameterString(ItemParam(item, 0));
  MarkObjectDefsUsedInFrame();
  // NextUsedObjectDef goes on from this cursor, so a new search must set it back; the definitions
  // have to be marked for the frame first.
  app->UsedDefCursor = 0;
  for (ObjectDef* def = NextUsedObjectDef(); def; def = NextUsedObjectDef()) {
    // Types below 2 are passed over, and the first definition whose name matches ends the search.
    // 0xFFFF takes the place of a placement number.
    if (def->Type < kAnimatedType || !SameName(def->Name, name)) continue;
    CreateFromAction(item, ItemParam(item, 1), 0xFFFF, def->Handle);
    return;
  }
}

void ExpTotalObjectCount() {
  RunFrame* run = CurrentRunFrame();
  SetInt(ResultValue(run), static_cast<int32_t>(run->ObjectCount));
}

// ---- Players.

int PlayerOfItem(EventItem* item) { return ItemHandle(item); }
int PlayerOfToken(RunFrame* run) { return ReadI16At(static_cast<const uint8_t*>(run->TokenPointer) + 6); }
bool ValidPlayer(int p) { return p >= 0 && p < kPlayers; }

int32_t* Scores() {
  PlayerApp* app = CurrentApp();
  return app ? app->PlayersScores : nullptr;
}
int32_t* Lives() {
  PlayerApp* app = CurrentApp();
  return app ? app->PlayersLives : nullptr;
}
// Scores and lives are stored as complements: 0 is kept as -1 and 100 as -101. Reading and writing
// both apply ~, and new code that touches the arrays directly must do so too. A player outside 0
// to 3 reads as 0.
int32_t ScoreOf(int p) { return ValidPlayer(p) && Scores() ? ~Scores()[p] : 0; }
int32_t LivesOf(int p) { return ValidPlayer(p) && Lives() ? ~Lives()[p] : 0; }

int32_t CndCompareScore(EventItem* item, ObjectRecord*) {
  const int p = PlayerOfItem(item);
  return Holds(item, ValidPlayer(p) && CompareWithExpression(item, ScoreOf(p)));
}
int32_t CndCompareLives(EventItem* item, ObjectRecord*) {
  const int p = PlayerOfItem(item);
  return Holds(item, ValidPlayer(p) && CompareWithExpression(item, LivesOf(p)));
}
// The control mask is a whole 16-bit word: a bit above the eight controls
// can never be set, so a mask holding one never holds.
uint32_t MaskOf(EventItem* item) {
  EventParam* param = FirstParam(item);
  return param ? ReadU16At(ParamData(param)) : 0;
}
int32_t CndControlPressed(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  const uint32_t mask = MaskOf(item);
  // Each bit of the mask has to be set in EventValue: mask 0x11 fails on 0x10. A missing parameter
  // gives mask 0, which asks for nothing and so fits.
  return Holds(item, run && ValidPlayer(PlayerOfItem(item)) && run->EventExtra == PlayerOfItem(item) &&
                         (static_cast<uint32_t>(run->EventValue) & mask) == mask);
}
int32_t CndControlPressedVariant(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  const int p = PlayerOfItem(item);
  if (!run || !ValidPlayer(p)) return Holds(item, false);
  const uint32_t mask = MaskOf(item);
  // One byte per player: the changes of player 2 sit in bits 16 to 23.
  const uint32_t changes = (run->InputChanges >> (8 * p)) & 0xFF;
  // A change alone could be a release; together with the bit in PlayersInput it means that the
  // control went down.
  return Holds(item, (changes & mask) == mask && (run->PlayersInput[p] & mask) == mask);
}
int32_t CndNoLivesLeft(EventItem* item, ObjectRecord*) {
  const int p = PlayerOfItem(item);
  // Lives() is asked first because LivesOf gives 0 when there is no table, which would pass for a
  // player with no lives left.
  return Holds(item, ValidPlayer(p) && Lives() && LivesOf(p) == 0);
}
int32_t CndControlDown(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  const int p = PlayerOfItem(item);
  const uint32_t mask = MaskOf(item);
  return Holds(item, run && ValidPlayer(p) && (run->PlayersInput[p] & mask) == mask);
}

int32_t ValueArgument(EventItem* item) { return EvaluateParameterInt(FirstParam(item)); }

void SetScore(int p, int32_t score) {
  if (!Scores()) return;
  Scores()[p] = ~score;
  UpdatePlayerObjects(p, kScoreType, Scores()[p]);
}

void ActSetScore(EventItem* item) {
  const int p = PlayerOfItem(item);
  if (ValidPlayer(p)) SetScore(p, ValueArgument(item));
}
void ActAddScore(EventItem* item) {
  const int p = PlayerOfItem(item);
  // Added as unsigned so that an overflow wraps and is not undefined; the subtraction below clamps
  // instead.
  if (ValidPlayer(p))
    SetScore(p, static_cast<int32_t>(static_cast<uint32_t>(ScoreOf(p)) + static_cast<uint32_t>(ValueArgument(item))));
}
void ActSubtractScore(EventItem* item) {
  const int p = PlayerOfItem(item);
  if (!ValidPlayer(p)) return;
  // 64 bits hold the exact difference before clamping: 10 minus 25 gives 0, and taking away a
  // negative value stops at INT32_MAX.
  const int64_t score = static_cast<int64_t>(ScoreOf(p)) - ValueArgument(item);
  SetScore(p, score < 0 ? 0 : static_cast<int32_t>(score > INT32_MAX ? INT32_MAX : score));
}
void ActSetLives(EventItem* item) {
  const int p = PlayerOfItem(item);
  if (ValidPlayer(p)) SetPlayerLives(p, ValueArgument(item));
}
void ActAddLives(EventItem* item) {
  const int p = PlayerOfItem(item);
  if (ValidPlayer(p))
    SetPlayerLives(p, static_cast<int32_t>(static_cast<uint32_t>(LivesOf(p)) + static_cast<uint32_t>(ValueArgument(item))));
}
void ActSubtractLives(EventItem* item) {
  const int p = PlayerOfItem(item);
  if (!ValidPlayer(p)) return;
  const int64_t lives = static_cast<int64_t>(LivesOf(p)) - ValueArgument(item);
  SetPlayerLives(p, lives < 0 ? 0 : static_cast<int32_t>(lives > INT32_MAX ? INT32_MAX : lives));
}
void ControlsMaskByte(EventItem* item, uint8_t value) {
  RunFrame* run = CurrentRunFrame();
  const int p = PlayerOfItem(item);
  if (!run || !ValidPlayer(p)) return;
  // Replaces one byte and keeps those of the other players: for player 1, bits 8 to 15 are cleared
  // and set to `value`. 0xFFu is unsigned so that the shift by 24 for player 3 stays defined.
  run->ControlsMask = (run->ControlsMask & ~(0xFFu << (8 * p))) | static_cast<uint32_t>(value) << (8 * p);
}
void ActIgnoreControls(EventItem* item) { ControlsMaskByte(item, 0); }
void ActRestoreControls(EventItem* item) { ControlsMaskByte(item, 255); }

PlayerControls* Controls() {
  PlayerApp* app = CurrentApp();
  return app ? app->PlayersControls : nullptr;
}
void ActSetControlType(EventItem* item) {
  const int p = PlayerOfItem(item);
  const int32_t t = ValueArgument(item);
  // Types 0 (keyboard) to 4 (joystick 4) only.
  if (!ValidPlayer(p) || t < 0 || t >= 5 || !Controls()) return;
  // Type 0 is stored as 5, types 1 to 4 as themselves. Joysticks count from 0 in the calibration
  // call, so type 2 calibrates number 1.
  Controls()->kind[p] = static_cast<uint16_t>(t == 0 ? kKeyboardControl : t);
  if (t) CalibrateJoystick(p, t - 1);
}
void ActSetControlKey(EventItem* item) {
  const int p = PlayerOfItem(item);
  if (!ValidPlayer(p) || !Controls()) return;
  const RunValue slotValue = *EvaluateParameterExpression(ItemParam(item, 0));
  // A string given as the slot counts as slot 0. Valid slots are 0 to 7, and a number outside them
  // changes nothing.
  const int32_t slot = slotValue.Type == kValueString ? 0 : ValueAsInt(slotValue);
  EventParam* key = ItemParam(item, 1);
  if (slot < 0 || slot > 7 || !key) return;
  Controls()->keys[p][slot] = ReadU16At(ParamData(key));
}
void ActSetPlayerName(EventItem* item) {
  PlayerApp* app = CurrentApp();
  const int p = PlayerOfItem(item);
  if (!app || !app->PlayersNames || !ValidPlayer(p)) return;
  const wchar_t* text = EvaluateParameterString(FirstParam(item));
  // The names lie one behind another in fields of kPlayerNameLength units. A longer text is cut
  // one unit short of the field, which leaves room for the terminator and spares the next player's
  // name.
  wchar_t* name = app->PlayersNames + p * kPlayerNameLength;
  const size_t length = wcsnlen(text, kPlayerNameLength - 1);
  std::memcpy(name, text, length * sizeof(wchar_t));
  name[length] = 0;
}

void ExpScore() {
  RunFrame* run = CurrentRunFrame();
  SetInt(ResultValue(run), ScoreOf(PlayerOfToken(run)));
}
void ExpLives() {
  RunFrame* run = CurrentRunFrame();
  SetInt(ResultValue(run), LivesOf(PlayerOfToken(run)));
}
void ExpControlType() {
  RunFrame* run = CurrentRunFrame();
  const int p = PlayerOfToken(run);
  const int type = ValidPlayer(p) && Controls() ? Controls()->kind[p] : 0;
  SetInt(ResultValue(run), type == kKeyboardControl ? 0 : type);
}
void ExpControlKeyName() {
  RunFrame* run = CurrentRunFrame();
  // Read before NextArgument, which moves the token pointer away from this expression's own token.
  const int p = PlayerOfToken(run);
  RunValue* out = ResultValue(run);
  const RunValue argument = NextArgument(run);
  const int32_t slot = argument.Type == kValueString ? 0 : ValueAsInt(argument);
  SetString(out, kEmptyText);
  if (!ValidPlayer(p) || !Controls() || slot < 0 || slot > 7) return;
  wchar_t name[102] = {};
  GetKeyName(name, Controls()->keys[p][slot]);
  name[101] = 0;
  SetTempStringResult(out, name, std::wcslen(name));
}
void ExpPlayerName() {
  RunFrame* run = CurrentRunFrame();
  PlayerApp* app = CurrentApp();
  const int p = PlayerOfToken(run);
  SetString(ResultValue(run),
            ValidPlayer(p) && app && app->PlayersNames ? app->PlayersNames + p * kPlayerNameLength : kEmptyText);
}
void ExpPlayersArgument() {
  RunFrame* run = CurrentRunFrame();
  RunValue* out = ResultValue(run);
  *out = NextArgument(run);
}

}  // namespace

// Reads the position, creates the object there, selects it for the actions that follow, and then
// hides it when its layer is hidden. Returns the object's number, or -1 when the position cannot
// be read or no object results.
int32_t CreateFromAction(EventItem* item, EventParam* position, uint16_t placement, uint16_t definition) {
  RunFrame* run = CurrentRunFrame();
  PositionResult at;
  if (!run || !ReadPositionParameter(position, kPositionDirection, &at)) return -1;
  if (at.MoreParents) {
    // The position may depend on a parent object of which several are selected. The item is then
    // marked to run again, and the frame is told that a repeat is needed; the last parent clears
    // the mark. This is settled before the creation, so a failed creation leaves the repeat for
    // the remaining parents in place.
    SetItemFlags(item, ItemFlags(item) | kItemRepeat);
    run->Events.RepeatNeeded = 1;
  } else {
    SetItemFlags(item, ItemFlags(item) & ~kItemRepeat);
  }
  const int32_t number = CreateObjectInstance(placement, definition, at.X, at.Y, at.Direction, 0, at.Layer, -1);
  if (number < 0) return -1;
  ObjectRecord* object = ObjectNumbered(run, number);
  if (!object) return -1;
  SelectCreatedObject(object, at.MoreParents);
  // The layer's flags under the mask must equal 0x10 exactly: 0x10 leaves the object shown, while
  // 0, 0x20000 and 0x20010 hide it. An object without kObjSprite, or without a valid layer, is
  // left as created.
  FrameData* frame = run->Frame;
  if (at.Layer >= 0 && frame && frame->Layers && at.Layer < frame->LayerCount && (object->ObjectFlags & kObjSprite) &&
      (frame->Layers[at.Layer].Flags & kLayerVisibilityMask) != kLayerShown)
    HideObject(object);
  AttachEngineCompanion(object);
  AttachNewObjectToEngine(object);
  return number;
}

void AttachEngineCompanion(ObjectRecord*) {
  // The physics engine's objects keep their companions in their own data,
  // which the engine's plug-in binding reaches; nothing is attached here.
}

// Brings the score or lives counters of one player up to date. `stored` is the complemented value
// from the player tables, so a score of 100 arrives as -101.
void UpdatePlayerObjects(int player, int type, int32_t stored) {
  RunFrame* run = CurrentRunFrame();
  if (!run || !run->ObjectTable) return;
  for (uint32_t i = 0; i < run->MaxObjects; ++i) {
    ObjectRecord* object = run->ObjectTable[i].object;
    if (!object || object->ObjectType != type || BeingDestroyed(object)) continue;
    CounterData* data = KindData<CounterData>(object);
    // The counter's own player number starts at 1, so player 0 is matched by 1.
    if (!data || data->Player != player + 1) continue;
    // The object shows ~w: its value word holds w itself.
    if (~ValueAsInt(CounterValue(data)) == stored) continue;
    // Reached by a counter whose value differs. One already at 100 meets a stored -101 as ~100 and
    // is skipped, which spares a redraw.
    RunValue value;
    SetInt(&value, ~stored);
    StoreCounterValue(data, value);
    if (MotionArea* motion = object->Motion()) motion->Moved = 1;
    if (object->DisplayRoutine) object->DisplayRoutine(object);
  }
}

void SetPlayerLives(int player, int32_t lives) {
  PlayerApp* app = CurrentApp();
  if (!ValidPlayer(player) || !app || !app->PlayersLives) return;
  // An unchanged count ends here, so setting 0 lives again does not queue the event a second time.
  if (~lives == app->PlayersLives[player]) return;
  // Queued, not raised on the spot, so that the new count is stored before the event's conditions
  // read it. A count below 0 queues nothing.
  if (lives == 0)
    QueueDeferredEvent([](ObjectRecord*, uint32_t code) { RaiseSystemEvent(code); }, kCodeNoLivesLeft, 0, nullptr,
                       static_cast<uint16_t>(player));
  app->PlayersLives[player] = ~lives;
  UpdatePlayerObjects(player, kLivesType, app->PlayersLives[player]);
}

void RegisterCreationAndPlayers() {
  SystemEventRoutines& c = SystemRoutinesOf(kObjTypeCreation);
  // Conditions 0 to 11 look at objects of type 2, those from 12 on at objects of any type, largely
  // through shared bodies. Picking by fixed value is the same routine in both ranges (6 and 18),
  // as it does not ask for the type.
  SetBothConditions(c, 0, CndNoAnimatedInZone);
  SetBothConditions(c, 1, CndCountAnimatedInZone);
  SetBothConditions(c, 2, CndCountAnimated);
  SetBothConditions(c, 3, CndPickAnimatedInZone);
  SetBothConditions(c, 4, CndPickAnimated);
  SetBothConditions(c, 5, CndObjectsInZone<kAnimatedType>);
  SetBothConditions(c, 6, CndPickByFixedValue);
  SetBothConditions(c, 7, CndCompareValue<kAnimatedType>);
  SetBothConditions(c, 10, CndFlag<kAnimatedType, true>);
  SetBothConditions(c, 11, CndFlag<kAnimatedType, false>);
  SetBothConditions(c, 12, CndNoObjectInZone);
  SetBothConditions(c, 13, CndCountInZone);
  SetBothConditions(c, 14, CndCountObjects);
  SetBothConditions(c, 15, CndPickInZone);
  SetBothConditions(c, 16, CndPickAny);
  SetBothConditions(c, 17, CndObjectsInZone<0>);
  SetBothConditions(c, 18, CndPickByFixedValue);
  SetBothConditions(c, 19, CndCompareValue<0>);
  SetBothConditions(c, 20, CndFlag<0, true>);
  SetBothConditions(c, 21, CndFlag<0, false>);
  SetBothConditions(c, 22, CndCrossingLine);
  c.Actions[0] = ActCreateObject;
  c.Actions[1] = ActCreateObjectByName;
  c.Expressions[0] = ExpTotalObjectCount;

  SystemEventRoutines& p = SystemRoutinesOf(kObjTypePlayers);
  SetBothConditions(p, 1, CndCompareScore);
  SetBothConditions(p, 2, CndCompareLives);
  p.Conditions[3] = CndControlPressed;
  p.ConditionVariants[3] = CndControlPressedVariant;
  SetBothConditions(p, 4, CndNoLivesLeft);
  SetBothConditions(p, 5, CndControlDown);
  p.Actions[0] = ActSetScore;
  p.Actions[1] = ActSetLives;
  p.Actions[2] = ActIgnoreControls;
  p.Actions[3] = ActRestoreControls;
  p.Actions[4] = ActAddScore;
  p.Actions[5] = ActAddLives;
  p.Actions[6] = ActSubtractScore;
  p.Actions[7] = ActSubtractLives;
  p.Actions[8] = ActSetControlType;
  p.Actions[9] = ActSetControlKey;
  p.Actions[10] = ActSetPlayerName;
  p.Expressions[0] = ExpScore;
  p.Expressions[1] = ExpLives;
  p.Expressions[2] = ExpControlType;
  p.Expressions[3] = ExpControlKeyName;
  p.Expressions[4] = ExpPlayerName;
  p.Expressions[7] = ExpPlayersArgument;
}

}  // namespace velm
