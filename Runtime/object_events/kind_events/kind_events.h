// The event routines of the built-in kinds that have their own (numbers 80
// and up): the text object's actions and expressions, the question object's
// action and conditions, and the counter's condition, actions and
// expressions; with the text and counter operations they share. The score
// and lives objects have none: their numbers reach the fillers, as do the
// text's conditions and the question's expressions.
#pragma once

#include <cstdint>

#include "velm/events.h"
#include "velm/run_value.h"

namespace velm {

// What the routines ask of an area that lands later: the reading of a text
// as a number. An empty entry: a text reads as 0.
struct KindEventSeams {
  void (*ParseNumber)(const wchar_t* text, RunValue* out);
};
extern KindEventSeams KindEventCalls;

// A text object the frame placed: the destroy actions only hide it, and the
// display actions show it again at its place.
bool IsPlacedText(ObjectRecord* object);
// Copies a string into the text's own buffer (grown when too small); false,
// and nothing changed, when memory runs out.
bool SetTextBuffer(ObjectRecord* text, const wchar_t* string);
// Selects paragraph n (limited to -1 .. count - 1), copying its text into the
// buffer: true when it changed and the text is shown.
bool SelectParagraph(ObjectRecord* text, int32_t n);
// Shows a text of the item's definition (each member of a qualifier) at the
// position of its first parameter with paragraph p: the text already at that
// place is shown again, else a new one is made. The object's number, 0xFFFF
// for a qualifier, -1 when nothing could be shown.
int32_t ShowTextAt(EventItem* item, int32_t paragraph);

// A double counter takes the value as a double; an integer counter given a
// double becomes a double counter (and is redisplayed).
void PrepareCounterForValue(ObjectRecord* counter, RunValue* value);
// The value limited to the counter's minimum and maximum; a change is stored
// and redisplayed.
void SetCounterValue(ObjectRecord* counter, const RunValue& value);

// "Redisplay": the redisplay request, the kind's display routine, and the
// request again for objects with motion parts.
void RedisplayObject(ObjectRecord* object);

// Writes the routines into the kinds' tables.
void RegisterKindEventRoutines();

}  // namespace velm
