// The run-object services through which a plug-in routine reads what the
// calling convention did not hand it: the further parameters of the action
// or condition being called, the arguments of an expression with arguments,
// and the values kept by the last comparison or expression parameter. They
// are stdcall routines taking the running object first, reached through the
// run frame's service words. Values carrying a pointer (strings, parameter
// addresses) are pointer-sized.
#pragma once

#include <cstdint>

#include "velm/events.h"

namespace velm {

// Wanted types of the readers: 0 integer, 1 string, 2 single-precision float
// bits; -1 keeps the parameter's own.
enum : int32_t { kWantOwn = -1, kWantInt = 0, kWantString = 1, kWantFloat = 2 };

// The first argument of the plug-in expression being evaluated: steps over
// the routine's own token (by its size) and evaluates up to the separator or
// the closing token.
uintptr_t VELM_STDCALL ReadFirstExpressionArgument(ObjectRecord* object, uintptr_t wanted, uintptr_t unused);
// The next one: steps over the separator the last argument stopped on. At the
// end of the expression, or after its closing token, it reads nothing and
// gives 0 (the empty string for a string).
uintptr_t VELM_STDCALL ReadNextExpressionArgument(ObjectRecord* object, uintptr_t wanted, uintptr_t unused);
// The parameter at the object's current-parameter pointer, evaluated without
// touching the stored values, converted between integer and float bits when
// a type is wanted; the pointer moves to the next parameter. Past the item's
// last parameter it gives 0.
uintptr_t VELM_STDCALL ReadNextEventParam(ObjectRecord* object, uintptr_t wanted, uintptr_t unused);
// The same as an integer (an expression's double truncated toward zero).
uintptr_t VELM_STDCALL ReadNextEventParamInt(ObjectRecord* object);
// Stored value 0 (which = 0) or 1 (otherwise) as float bits: integers
// converted, doubles narrowed, strings 0.0.
uintptr_t VELM_STDCALL GetStoredValueAsFloat(ObjectRecord* object, uintptr_t which, uintptr_t unused);

}  // namespace velm
