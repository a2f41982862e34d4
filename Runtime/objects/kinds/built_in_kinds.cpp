/*
 * Fills the type-indexed slots of KindRoutines with the routines of text, counter-like and
 * question objects; a slot it does not assign, such as a question's Destroy, keeps its earlier
 * value.
 */
#include "objects/kinds/built_in_kinds.h"

#include <initializer_list>

#include "application/records/stored_app.h"
#include "objects/kinds/counter_objects.h"
#include "objects/kinds/question_objects.h"
#include "objects/kinds/text_objects.h"
#include "objects/records/object_kinds.h"

namespace velm {

void InstallObjectKinds() {
  KindRoutineTable& t = KindRoutines;
  t.Size[kTypeText] = TextObjectSize;
  t.Create[kTypeText] = CreateTextObject;
  t.Destroy[kTypeText] = DestroyTextObject;
  t.Handle[kTypeText] = HandleTextObject;
  t.Display[kTypeText] = DisplayText;
  t.Zone[kTypeText] = MeasureText;
  // Score, lives and counter share one set of routines for data and drawing and differ just in
  // Handle, assigned after the loop.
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
  t.Size[kTypeQuestion] = QuestionObjectSize;
  t.Create[kTypeQuestion] = CreateQuestionObject;
  t.Handle[kTypeQuestion] = HandleQuestion;
}

}  // namespace velm
