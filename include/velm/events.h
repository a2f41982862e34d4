// What object plug-ins receive from the event engine: the parameters of
// their conditions and actions by address (EventParam), the routines behind
// the four dispatch tables that the run-object service GetDispatchTables
// hands out, and the forms of the routines in the tables that a plug-in's
// GetRunObjectInfos gives (its information block is in velm/extension.h).
// Plug-ins are built
// separately: on i686 the sizes below are checked, on x86_64 pointer fields
// widen in place. Typed values (RunValue) are in velm/run_value.h.
#pragma once

#include <cstdint>

#include "velm/platform.h"

namespace velm {

struct ObjectRecord;

// One condition or action of an event program as it lies in memory (its
// layout is read field by field by the event engine).
struct EventItem;

// One parameter of a condition or action: its size in bytes (header
// included) and its code, then its data. Parameters follow one another by
// their size; a plug-in receives the address of the first for the codes that
// it reads itself.
#pragma pack(push, 2)
struct EventParam {
  int16_t Size;
  int16_t Code;
  // data follows
};
#pragma pack(pop)
static_assert(sizeof(EventParam) == 4, "EventParam: 4-byte header");

// The trigger of a condition raised by the system rather than by an object.
inline ObjectRecord* SystemTrigger() { return reinterpret_cast<ObjectRecord*>(1); }

// The routines of the four dispatch tables, indexed by object type + 7
// (types -7 to 128). A condition answers nonzero when it holds.
using ConditionDispatcher = int32_t (*)(EventItem* item, ObjectRecord* trigger);
using ConditionVariantDispatcher = int32_t (*)(EventItem* item);
using ActionDispatcher = void (*)(EventItem* item);
using ExpressionDispatcher = void (*)();

constexpr int kDispatchTypes = 136;
constexpr int kFirstDispatchType = -7;

// The block GetDispatchTables returns (allocated with the runtime's
// allocator; the caller owns it): the addresses of the four tables.
struct DispatchTableBlock {
  const ConditionDispatcher* Conditions;
  const ConditionVariantDispatcher* ConditionVariants;
  const ActionDispatcher* Actions;
  const ExpressionDispatcher* Expressions;
};
VELM_LAYOUT_SIZE(DispatchTableBlock, 16);

// A plug-in's routines, each called with its object: conditions and actions
// with the values of their first two parameters, expressions with the
// address of the run frame's token pointer. A condition's result is its
// truth value, or the value compared with a comparison parameter; an
// expression's result is an integer, a string pointer or single-precision
// float bits, as the object's run flags say.
using PluginConditionRoutine = uintptr_t(VELM_STDCALL*)(ObjectRecord* object, uintptr_t first, uintptr_t second);
using PluginActionRoutine = uintptr_t(VELM_STDCALL*)(ObjectRecord* object, uintptr_t first, uintptr_t second);
using PluginExpressionRoutine = uintptr_t(VELM_STDCALL*)(ObjectRecord* object, void* tokenPointer);

}  // namespace velm
