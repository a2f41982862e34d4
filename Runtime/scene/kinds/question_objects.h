// Question objects (type 4): a modal box over the frame that shows the
// question (paragraph 0 of the text block) and its answers (the other
// paragraphs) as push buttons, waits for a click, raises the answer
// conditions as deferred events and destroys itself.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ground/records/app_state.h"
#include "objects/records/object_kinds.h"

class cSurfaceHandle;

namespace velm {

// Conditions of the question object.
enum : uint32_t { kCndRightAnswer = 80, kCndWrongAnswer = 81, kCndAnswerNumber = 82 };
// The answer flag of AskQuestion's result: the answer's paragraph is right.
constexpr uint32_t kRightAnswerBit = 0x8000;

uint32_t QuestionObjectSize(const uint8_t* defData);
uint16_t CreateQuestionObject(ObjectRecord* object, const uint8_t* defData, CreationInfo* info);
// The handle routine: asks the question with the frame paused (a pause that
// no key ends), queues the answer's events and marks the object for
// destruction; in the pass run before a fade-in it leaves the question for
// the first pass after it. 0.
uint32_t HandleQuestion(ObjectRecord* object);
// Shows the box and waits: 0 (no answer) or the answer's number, with
// kRightAnswerBit for a right one.
uint32_t AskQuestion(ObjectRecord* object);

// One answer button: the face, the bevel, the text (first in white two pixels
// further with relief), moved by two pixels when pressed.
void DrawAnswerButton(cSurfaceHandle* target, DisplayWindow* display, const wchar_t* text, const RECT& rect,
                      uint32_t colour, bool relief, HFONT font, bool pressed);
// A raised or pressed bevel of two one-pixel lines a side.
void DrawBevel(cSurfaceHandle* target, const RECT& rect, bool pressed);

}  // namespace velm
