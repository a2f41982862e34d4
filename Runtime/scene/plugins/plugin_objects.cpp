/*
 * Lets the object records call a plug-in's routine without knowing its table: the object's type
 * finds the table, the role picks the entry, and the entry is called with the signature of that
 * role. InstallPluginObjectCalls has to run first, since the records reach this code through the
 * hook it fills.
 */
#include "scene/plugins/plugin_objects.h"

#include "ground/records/current_app.h"
#include "ground/records/extensions.h"

namespace velm {

namespace {

using PointerRoutine = intptr_t(VELM_STDCALL*)(ObjectRecord* object);
using WordRoutine = uint32_t(VELM_STDCALL*)(ObjectRecord* object);
using MaskRoutine = intptr_t(VELM_STDCALL*)(ObjectRecord* object, intptr_t argument);

// Null stands both for a role outside the switch and for a routine the plug-in left empty; the
// caller answers 0 for either.
void* RoutineOfRole(const ExtensionRoutines* r, ExtensionRole role) {
  switch (role) {
    case ExtensionRole::Display: return reinterpret_cast<void*>(r->DisplayRunObject);
    case ExtensionRole::GetSurface: return r->GetRunObjectSurface;
    case ExtensionRole::Pause: return r->PauseRunObject;
    case ExtensionRole::Continue: return r->ContinueRunObject;
    case ExtensionRole::SaveBackground: return r->SaveBackground;
    case ExtensionRole::RestoreBackground: return r->RestoreBackground;
    case ExtensionRole::KillBackground: return r->KillBackground;
    case ExtensionRole::GetZoneInfo: return r->GetZoneInfo;
    case ExtensionRole::GetCollisionMask: return r->GetRunObjectCollisionMask;
  }
  return nullptr;
}

}  // namespace

int CallPluginObjectRoutine(ObjectRecord* object, ExtensionRole role, intptr_t argument, intptr_t* result) {
  if (!object) return 0;
  // An object not tied to a frame with an application is looked up in the current application.
  const PlayerApp* app = object->Frame && object->Frame->App ? object->Frame->App : CurrentApp();
  const ExtensionRoutines* routines = ExtensionRoutinesOfType(app, object->ObjectType);
  void* routine = routines ? RoutineOfRole(routines, role) : nullptr;
  if (!routine) return 0;
  // The surface and the mask are pointers; the other routines answer a 32-bit word.
  intptr_t value = 0;
  // The cast must match the routine's real parameters, because a stdcall routine removes its own
  // arguments from the stack on 32-bit x86. Word answers are widened unsigned, so 0xFFFFFFFF
  // becomes 4294967295 in a 64-bit intptr_t.
  if (role == ExtensionRole::GetCollisionMask)
    value = reinterpret_cast<MaskRoutine>(routine)(object, argument);
  else if (role == ExtensionRole::GetSurface)
    value = reinterpret_cast<PointerRoutine>(routine)(object);
  else
    value = static_cast<intptr_t>(reinterpret_cast<WordRoutine>(routine)(object));
  if (result) *result = value;
  return 1;
}

void InstallPluginObjectCalls() { ObjectCalls.CallExtension = CallPluginObjectRoutine; }

}  // namespace velm
