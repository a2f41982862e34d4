// The plug-in calling convention: how conditions, actions and expressions of
// object plug-ins (types 32 to 127) and of the kinds that share their
// convention (rich text 8, sub-application 9) reach routines that take their
// object and the values of their first two parameters. Numbers below 80 go
// to the routines common to all objects; a missing routine makes an action do
// nothing, a condition false and an expression 0. Parameters become plain
// values (EvaluateParamForPlugin), strings converted for plug-ins that take
// ANSI strings; a comparison parameter makes the routine's result the value
// compared with it.
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"
#include "velm/events.h"

namespace velm {

// The value of a parameter for a plug-in routine. slot 0 or 1 keeps the
// value of a comparison or expression parameter in the run frame's stored
// values; *comparison is the operator + 1 for comparison parameters (else 0);
// *found is 0 when an object parameter found no object.
uintptr_t EvaluateParamForPlugin(EventParam* param, EventItem* item, int slot, uint32_t* valueType,
                                 int* comparison, int* found, int16_t objectType);
// The second form, for the parameter readers: stores nothing in the stored
// values and reports no comparison; expressions give their raw value (an
// integer, a string pointer or float bits) with its type.
uintptr_t ReadParamForPlugin(EventParam* param, EventItem* item, uint32_t* valueType, int16_t objectType);
// True when the object type's routines take wide strings (the built-in kinds
// do; a plug-in says so when it is bound).
bool TakesWideStrings(int16_t objectType);
// A new temporary ANSI copy of wide text in the application's code page (a
// temporary string), or null.
char* TempAnsiString(const wchar_t* text);
// A new temporary wide copy of an ANSI text, or null.
wchar_t* TempWideString(const char* text);

// The dispatchers of the convention, for the type tables.
int32_t PluginCondition(EventItem* item, ObjectRecord* trigger);
int32_t PluginConditionVariant(EventItem* item);
void PluginAction(EventItem* item);
void PluginExpression();
// Puts them into the type tables for types 8, 9 and 32 to 127.
void RegisterPluginDispatchers();

// How a position parameter (code 16) is decoded for a plug-in, to
// (y << 16) | (x & 0xFFFF); registered by the area that reads positions.
using PositionDecoder = uint32_t (*)(EventParam* param);
extern PositionDecoder DecodePositionForPlugin;

}  // namespace velm
