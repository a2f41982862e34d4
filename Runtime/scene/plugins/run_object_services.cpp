/*
 * Gives plug-ins a table of host routines, called with the running object and two words whose
 * meaning depends on the service. InstallRunObjectServices writes the addresses into the run
 * frame; the services defined here are mostly thin adapters that check for null, convert the words
 * and pass the call on to the engine. Those that depend on the current application switch to the
 * object's own through ObjectAppCurrent and switch back on return.
 */
#include "scene/plugins/run_object_services.h"

#include <cstring>
#include <cwchar>

#include "data/files/app_path_parts.h"
#include "display/windows/control_windows.h"
#include "events/dispatch/event_dispatch.h"
#include "events/plugins/param_services.h"
#include "events/plugins/plugin_calls.h"
#include "events/raising/raised_events.h"
#include "events/selection/object_selection.h"
#include "events/values/run_values.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "ground/records/resting_objects.h"
#include "ground/records/runtime_hooks.h"
#include "objects/animations/animations.h"
#include "objects/instances/object_instances.h"
#include "objects/movements/movement_engine.h"
#include "objects/records/object_hooks.h"
#include "objects/records/object_kinds.h"
#include "shell/frame_services/frame_pause.h"

namespace velm {

namespace {

// The object's application made current for the duration of a service.
class ObjectAppCurrent {
 public:
  // switched_ is declared before previous_ and so is initialised first; previous_ relies on that.
  // An object without frame or application leaves the current application alone.
  explicit ObjectAppCurrent(const ObjectRecord* object)
      : switched_(object && object->Frame && object->Frame->App),
        previous_(switched_ ? SetCurrentApp(object->Frame->App) : nullptr) {}
  // Restoring on scope exit covers every return path, and nested guards unwind in reverse order.
  ~ObjectAppCurrent() {
    if (switched_) SetCurrentApp(previous_);
  }
  // A copy would restore the previous application a second time, possibly after another one was
  // made current.
  ObjectAppCurrent(const ObjectAppCurrent&) = delete;
  ObjectAppCurrent& operator=(const ObjectAppCurrent&) = delete;

 private:
  bool switched_;
  PlayerApp* previous_;
};

// Sizes are 32-bit words; the 4 extra bytes must not wrap them.
uintptr_t TempBuffer(uintptr_t size) {
  // The size is cut to 32 bits before the test. 0xFFFFFFFB is the largest accepted, giving
  // 0xFFFFFFFF with the extra bytes; 0xFFFFFFFC would wrap to 0 and yield a block far too small.
  const uint32_t bytes = static_cast<uint32_t>(size);
  if (bytes > UINT32_MAX - 4) return 0;
  void* block = AllocBlock(bytes + 4);
  if (!block) return 0;
  // The pass's temporary strings free it; a list that cannot grow frees it now.
  return reinterpret_cast<uintptr_t>(AddTempString(static_cast<wchar_t*>(block)));
}

}  // namespace

uintptr_t VELM_STDCALL RechooseObjectHandlerService(ObjectRecord* object, uintptr_t, uintptr_t) {
  if (object) RechooseObjectHandler(object);
  return 0;
}

// The two allocation services differ only in which argument carries the size: the last one here,
// the middle one below.
uintptr_t VELM_STDCALL AllocTempBufferEx(ObjectRecord*, uintptr_t, uintptr_t size) { return TempBuffer(size); }
uintptr_t VELM_STDCALL AllocTempBuffer(ObjectRecord*, uintptr_t size, uintptr_t) { return TempBuffer(size); }

uintptr_t VELM_STDCALL PauseFrameRun(ObjectRecord*, uintptr_t, uintptr_t) {
  EnterFramePause();
  return 0;
}

uintptr_t VELM_STDCALL ResumeFrameRun(ObjectRecord*, uintptr_t, uintptr_t) {
  LeaveFramePause();
  return 0;
}

uintptr_t VELM_STDCALL RequestFullRedraw(ObjectRecord* object, uintptr_t, uintptr_t) {
  ObjectAppCurrent current(object);
  // The current run frame is looked up after the guard has switched applications, so the request
  // lands in the object's frame. The bits are added to changes already waiting, not stored over
  // them.
  if (RunFrame* run = CurrentRunFrame()) run->DisplayChanges |= kDisplayBackground | kDisplayFrameSize;
  return 0;
}

uintptr_t VELM_STDCALL GetAppFileInfo(ObjectRecord* object, uintptr_t part, uintptr_t buffer) {
  if (!buffer) return 0;
  wchar_t path[kAppPathUnits];
  GetAppPathPart(static_cast<int>(part), path);
  // A null object has no type to ask about, so it gets wide text. The buffer has to have room for
  // that many wide characters.
  if (!object || TakesWideStrings(object->ObjectType)) {
    std::memcpy(reinterpret_cast<wchar_t*>(buffer), path, (std::wcslen(path) + 1) * sizeof(wchar_t));
  } else {
    char* out = reinterpret_cast<char*>(buffer);
    // The length of -1 makes the conversion include the terminator. If the ANSI form does not fit
    // or cannot be converted, the plug-in gets an empty string instead of a partial one.
    if (!WideCharToMultiByte(CP_ACP, 0, path, -1, out, kAppPathUnits, nullptr, nullptr)) out[0] = 0;
  }
  return 0;
}

uintptr_t VELM_STDCALL SubclassObjectWindowsService(ObjectRecord* object, uintptr_t id, uintptr_t callback) {
  if (object) SubclassObjectWindows(object, static_cast<int>(id), reinterpret_cast<ControlCallback>(callback));
  return 0;
}

uintptr_t VELM_STDCALL RedisplayObject(ObjectRecord* object, uintptr_t, uintptr_t) {
  if (!object) return 0;
  // The object is woken before its display routine is called.
  WakeObject(object);
  ObjectAppCurrent current(object);
  if (object->DisplayRoutine) object->DisplayRoutine(object);
  // The object counts as moved even when it has no display routine.
  if (MotionArea* motion = object->Motion()) motion->Moved = 1;
  return 0;
}

uintptr_t VELM_STDCALL RequestObjectDestroy(ObjectRecord* object, uintptr_t, uintptr_t) {
  if (!object || !object->Frame) return 0;
  ObjectAppCurrent current(object);
  // The object is named by its number within its frame, which is why one without a frame is
  // ignored.
  MarkObjectForDestruction(object->Frame, object->Number);
  return 0;
}

uintptr_t VELM_STDCALL RunProgramService(ObjectRecord* object, uintptr_t, uintptr_t block) {
  // An empty hook and a null block both end in the same 0 as a started program, so the plug-in
  // cannot tell them apart.
  if (!block || !Hooks.RunProgramBlock) return 0;
  ObjectAppCurrent current(object);
  Hooks.RunProgramBlock(reinterpret_cast<const uint8_t*>(block));
  return 0;
}

// These two keep words 235 and 236 callable: a plug-in that uses them gets 0 instead of jumping
// through a null pointer.
uintptr_t VELM_STDCALL ObjectServiceStubA(ObjectRecord*, uintptr_t, uintptr_t) { return 0; }
uintptr_t VELM_STDCALL ObjectServiceStubB(ObjectRecord*, uintptr_t, uintptr_t) { return 0; }

uintptr_t VELM_STDCALL GetDispatchTablesService(ObjectRecord*, uintptr_t, uintptr_t) {
  return reinterpret_cast<uintptr_t>(GetDispatchTables());
}

uintptr_t VELM_STDCALL RandomBelow(ObjectRecord*, uintptr_t n, uintptr_t) {
  // Only the low 32 bits of n count.
  return RandomInRange(static_cast<uint32_t>(n));
}

uintptr_t VELM_STDCALL AddObjectToSelectionService(ObjectRecord*, uintptr_t, uintptr_t instance) {
  // The object to select comes in the last argument; the calling object plays no part.
  if (instance) AddObjectToSelection(reinterpret_cast<ObjectRecord*>(instance));
  return 0;
}

// The word numbers are a contract with the plug-ins and must not be shifted or reused. Word 215 is
// entry 0 of the array and word 255 is entry 40.
void InstallRunObjectServices(RunFrame* run) {
  // The cast to void* drops the signature, so the compiler cannot notice a routine stored under
  // the wrong word or with the wrong calling convention.
  auto put = [run](int word, auto routine) { RunObjectService(run, word) = reinterpret_cast<void*>(routine); };
  put(215, RechooseObjectHandlerService);
  put(216, RaiseObjectEventNow);
  put(217, QueueObjectEvent);
  put(218, AllocTempBufferEx);
  put(219, ReadNextExpressionArgument);
  put(220, ReadFirstExpressionArgument);
  put(221, QueueObjectEventTagged);
  put(222, PauseFrameRun);
  put(223, ResumeFrameRun);
  put(224, RequestFullRedraw);
  put(225, GetAppFileInfo);
  put(226, SubclassObjectWindowsService);
  put(227, RedisplayObject);
  put(228, RequestObjectDestroy);
  put(229, AllocTempBuffer);
  put(230, RunProgramService);
  put(232, ReadNextEventParam);
  put(234, GetStoredValueAsFloat);
  put(235, ObjectServiceStubA);
  put(236, ObjectServiceStubB);
  put(237, CallMovementPluginService);
  put(238, SetObjectPositionService);
  put(239, GetDispatchTablesService);
  put(240, RaiseEventByCode);
  put(241, RandomBelow);
  put(242, AddObjectToSelectionService);
  put(243, ReadNextEventParamInt);
  // Words 247 to 255 are cdecl.
  put(247, SetAnimationArgAndAnimate);
  put(248, PickRandomDirection);
  put(249, MoveObjectBySpeed);
  put(250, ApproachPosition);
  // The collision tests of a later area, through the objects' hook.
  if (ObjectCalls.TestObjectCollisions) put(251, ObjectCalls.TestObjectCollisions);
  put(252, TestPositionObstacle);
  put(253, GetPlayerInput);
  put(254, IsRectangleFree);
  put(255, IsPointFree);
}

}  // namespace velm
