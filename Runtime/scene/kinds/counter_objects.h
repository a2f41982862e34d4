// Counters (type 7), scores (5) and lives (6): objects that show a number and
// draw it straight into the frame's window, as digit images, a bar, repeated
// or animated images, or text. A counter holds its own value between its
// limits; scores and lives mirror the entry of one player in the
// application's arrays. Integers are held complemented (~v), doubles as they
// are, in the objects as in the application.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ground/records/app_state.h"
#include "objects/records/kind_data.h"
#include "objects/records/object_kinds.h"
#include "scene/kinds/kind_blocks.h"

namespace velm {

// The kind routines (one set for the three types; the handle routines differ).
uint32_t CounterObjectSize(const uint8_t* defData);
uint16_t CreateCounterObject(ObjectRecord* object, const uint8_t* defData, CreationInfo* info);
void DestroyCounterObject(ObjectRecord* object, int fast);
uint32_t HandleCounter(ObjectRecord* object);
uint32_t HandleScore(ObjectRecord* object);
uint32_t HandleLives(ObjectRecord* object);
uint32_t DisplayCounterObject(ObjectRecord* object);
uint32_t CounterObjectZone(ObjectRecord* object);

// The value shown: ~stored for integers, the double itself otherwise.
RunValue CounterValue(const CounterData* counter);
// Stores a value (integers complemented); the limits are the caller's.
void StoreCounterValue(CounterData* counter, const RunValue& value);
// The value as a double.
double CounterNumber(const CounterData* counter);
// Copies type and value.
void CopyRunValue(RunValue* to, const RunValue* from);
// The object's number as its display flags format it.
void FormatCounterText(const ObjectRecord* object, wchar_t* buffer);

// The font and colour of a counter shown as text: the font set at run time
// (added to the font bank, sharing an identical font; `box`, when given,
// becomes the display box) or the definition's; colour 1.
void SetCounterFont(ObjectRecord* object, const LOGFONTW* font, const SIZE* box);
bool GetCounterFont(ObjectRecord* object, LOGFONTW* font);
void SetCounterColour(ObjectRecord* object, uint32_t colour);
uint32_t GetCounterColour(ObjectRecord* object);

}  // namespace velm
