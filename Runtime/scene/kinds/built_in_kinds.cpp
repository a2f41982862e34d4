/*
 * Connects object types to the code that runs them: one routine table, indexed by type number,
 * receives the size, create, destroy, handle, display and zone routines, and two hook tables let
 * lower layers reach scene code. The font and colour functions then choose between text objects
 * and the score, lives and counter group by ObjectType. They keep no state of their own and hand
 * the object on to its kind's functions.
 */
#include "scene/kinds/built_in_kinds.h"

#include <initializer_list>

#include "ground/records/position_hooks.h"
#include "ground/records/runtime_hooks.h"
#include "ground/records/stored_app.h"
#include "objects/records/object_kinds.h"
#include "scene/frames/object_defs.h"
#include "scene/kinds/counter_objects.h"
#include "scene/kinds/question_objects.h"
#include "scene/kinds/rich_text_handler.h"
#include "scene/kinds/rich_text_object.h"
#include "scene/kinds/text_objects.h"

namespace velm {

namespace {

bool IsCounterKind(const ObjectRecord* object) {
  return object->ObjectType == kTypeScore || object->ObjectType == kTypeLives || object->ObjectType == kTypeCounter;
}

}  // namespace

// The function only assigns fixed routine addresses, so a repeated call writes the same values
// again.
void InstallObjectKinds() {
  // The scene's routines that lower areas call: the rich-text handler joins
  // the frame window's handlers, and object creation loads the bank items of
  // a definition that asks for them then.
  Hooks.RichTextWindowHandler = RichTextScrollHandler;
  Hooks.LoadDefBankItemsOnCreate = LoadObjectDefBankItemsOnCreate;
  KindRoutineTable& t = KindRoutines;
  t.Size[kTypeText] = TextObjectSize;
  t.Create[kTypeText] = CreateTextObject;
  t.Destroy[kTypeText] = DestroyTextObject;
  t.Handle[kTypeText] = HandleTextObject;
  t.Display[kTypeText] = DisplayText;
  t.Zone[kTypeText] = MeasureText;
  // Score, lives and counter share these five routines, which tell the types apart inside; only
  // their Handle routines differ.
  for (int type : {kTypeScore, kTypeLives, kTypeCounter}) {
    t.Size[type] = CounterObjectSize;
    t.Create[type] = CreateCounterObject;
    t.Destroy[type] = DestroyCounterObject;
    t.Display[type] = DisplayCounterObject;
    t.Zone[type] = CounterObjectZone;
  }
  t.Handle[kTypeScore] = HandleScore;
  t.Handle[kTypeLives] = HandleLives;
  t.Handle[kTypeCounter] = HandleCounter;
  // Questions get no destroy, display or zone routine here, so those slots keep what they already
  // held.
  t.Size[kTypeQuestion] = QuestionObjectSize;
  t.Create[kTypeQuestion] = CreateQuestionObject;
  t.Handle[kTypeQuestion] = HandleQuestion;
  t.Size[kTypeRichText] = RichTextObjectSize;
  t.Create[kTypeRichText] = CreateRichTextObject;
  t.Destroy[kTypeRichText] = DestroyRichTextObject;
  t.Handle[kTypeRichText] = HandleRichTextObject;
  t.Display[kTypeRichText] = DisplayRichTextObject;
  t.Zone[kTypeRichText] = RichTextZone;
  PositionKinds.SaveRichText = SaveRichTextPosition;
  PositionKinds.LoadRichText = LoadRichTextPosition;
}

bool GetKindFont(ObjectRecord* object, LOGFONTW* font) {
  if (object->ObjectType == kTypeText) return GetTextFont(object, font);
  return IsCounterKind(object) && GetCounterFont(object, font);
}

void SetKindFont(ObjectRecord* object, const LOGFONTW* font, const SIZE* size) {
  if (object->ObjectType == kTypeText) {
    // The box starts at 0,0, so its right and bottom are the width and height. Without a size a
    // null box is passed on instead of an empty one.
    const RECT box{0, 0, size ? size->cx : 0, size ? size->cy : 0};
    SetTextFont(object, font, size ? &box : nullptr);
  } else if (IsCounterKind(object)) {
    SetCounterFont(object, font, size);
  }
}

// On false the caller's colour is left untouched.
bool GetKindTextColour(ObjectRecord* object, uint32_t* colour) {
  if (object->ObjectType == kTypeText)
    *colour = GetTextColour(object);
  else if (IsCounterKind(object))
    *colour = GetCounterColour(object);
  else
    return false;
  return true;
}

void SetKindTextColour(ObjectRecord* object, uint32_t colour) {
  if (object->ObjectType == kTypeText)
    SetTextColour(object, colour);
  else if (IsCounterKind(object))
    SetCounterColour(object, colour);
}

}  // namespace velm
