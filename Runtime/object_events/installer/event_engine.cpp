#include "object_events/installer/event_engine.h"

#include "events/evaluation/event_evaluation.h"
#include "events/plugins/plugin_calls.h"
#include "events/preparation/event_preparation.h"
#include "events/raising/raised_events.h"
#include "events/records/event_records.h"
#include "events/triggers/input_events.h"
#include "events/triggers/window_events.h"
#include "events/values/expression_evaluator.h"
#include "ground/records/current_app.h"
#include "ground/records/runtime_hooks.h"
#include "object_events/collisions/object_collisions.h"
#include "object_events/common_objects/common_actions.h"
#include "object_events/common_objects/common_conditions.h"
#include "object_events/common_objects/common_objects.h"
#include "object_events/common_objects/common_seams.h"
#include "object_events/frame_control/frame_control.h"
#include "object_events/kind_events/kind_events.h"
#include "object_events/kind_events/rich_text_events.h"
#include "object_events/sound_object/sound_object.h"
#include "object_events/system/system_expressions.h"
#include "object_events/system/system_object.h"
#include "object_events/system_objects/system_objects.h"
#include "objects/movements/movement_engine.h"
#include "objects/movements/path_movement.h"
#include "objects/movements/shot_movement.h"
#include "objects/records/object_hooks.h"
#include "scene/frames/font_caches.h"
#include "scene/frames/ladder_zones.h"
#include "scene/images/runtime_backdrops.h"
#include "scene/images/runtime_images.h"
#include "scene/kinds/built_in_kinds.h"
#include "shell/frame_services/frame_input.h"
#include "shell/sound/sound_glue.h"
#include "velm/bank.h"

namespace velm {

namespace {

int EvaluateConditionList(uint32_t code, int) { return RaiseSystemList(code) ? 1 : 0; }
void RaiseImmediate(uint32_t code, int32_t) { RaiseImmediateEvent(static_cast<int32_t>(code)); }
int LadderZoneAt(int32_t layer, int32_t x, int32_t y) { return FindLayerZoneAt(layer, x, y) ? 1 : 0; }
// A picture file preloaded into the image-file cache, where later loads of
// the file find it: the cache holds the image, the action keeps no handle.
void PreloadImageFile(const wchar_t* file, int32_t hotX, int32_t hotY, int32_t actionX, int32_t actionY,
                      uint32_t colour) {
  uint16_t image = 0;
  ImageLoadParams params{sizeof(ImageLoadParams), hotX, hotY, actionX, actionY, colour};
  PlayerApp* app = CurrentApp();
  if (LoadImageFile(&image, file, &params, true) == 1)
    ReleaseImage(app && app->Media ? app->Media : Host.Context, image);
}
// A shader effect's texture image from a file: its handle, 0 when it cannot
// be loaded.
uint32_t LoadTextureImage(const wchar_t* file) {
  uint16_t image = 0;
  ImageLoadParams params{sizeof(ImageLoadParams), 0, 0, 0, 0, 0};
  return LoadImageFile(&image, file, &params, false) == 1 ? image : 0;
}
// The common condition "no more objects".
constexpr int kNoMoreObjectsCondition = 32;
// A position parameter as plug-in routines take it: (y << 16) | (x & 0xFFFF);
// a parent without objects gives 0, 0.
uint32_t DecodePosition(EventParam* param) {
  PositionResult position{};
  ReadPositionParameter(param, 0, &position);
  return static_cast<uint32_t>(position.Y) << 16 | (static_cast<uint32_t>(position.X) & 0xFFFF);
}
// What the queue and the routines still hold goes with the program's arrays.
void FreeEventArrays() {
  FreeDeferredEvents(CurrentRunFrame());
  FreeCommonObjectRoutinesState(CurrentRunFrame());
  FreeCollisionLists(CurrentRunFrame());
  ForgetSampleNames();
  FreeEventProgramArrays();
}

}  // namespace

void InstallEventEngine() {
  // Routines, in the order of the areas.
  RegisterEvaluatorRoutines();
  RegisterPluginDispatchers();
  RegisterEvaluationRoutines();
  RegisterSoundObjectRoutines();
  RegisterKindEventRoutines();
  RegisterRichTextEventRoutines();
  RegisterCommonObjectRoutines();
  RegisterSystemExpressions();
  RegisterSystemObject();
  RegisterKeyboardAndTimer();
  RegisterCreationAndPlayers();
  RegisterFrameControlRoutines();
  // The runtime's calls into the engine.
  Hooks.PrepareEventProgram = PrepareEventProgram;
  Hooks.FreeEventProgramArrays = FreeEventArrays;
  Hooks.EvaluateLoopEvents = EvaluateLoopEvents;
  Hooks.EvaluateAlwaysList = EvaluateAlwaysList;
  Hooks.EvaluateConditionList = EvaluateConditionList;
  Hooks.RaiseImmediateEvent = RaiseImmediate;
  SetClickMouseUpdate(UpdateMousePosition);
  Hooks.PlayerInputEvents = RaisePlayerInputEvents;
  Hooks.ProcessDeferredEvents = ProcessDeferredEvents;
  Hooks.RunProgramBlock = RunProgramBlock;
  Hooks.RaiseMouseButton = OnMouseButtonEvent;
  // The last instance of a definition about to go at the end of a pass.
  Hooks.NoMoreObjects = [](ObjectRecord* object) {
    RaiseObjectEvent(object, ConditionCode(object->ObjectType, kNoMoreObjectsCondition));
  };
  // Positions handed to plug-in, rich-text and sub-application routines.
  DecodePositionForPlugin = DecodePosition;
  // The objects' calls: their own events, the border check and the collision
  // tests.
  ObjectCalls.RaiseObjectEvent = RaiseObjectEvent;
  ObjectCalls.DropQueuedEvents = DropDeferredEventsOf;
  InstallObjectCollisions();
  CollisionCalls.LadderZoneAt = LadderZoneAt;
  // The fonts and text colours of the kinds that draw text.
  CommonSeams.GetKindFont = [](ObjectRecord* object, LOGFONTW* font) { return GetKindFont(object, font) ? 1 : 0; };
  CommonSeams.SetKindFont = SetKindFont;
  CommonSeams.GetKindTextColor = [](ObjectRecord* object, uint32_t* colour) {
    return GetKindTextColour(object, colour) ? 1 : 0;
  };
  CommonSeams.SetKindTextColor = SetKindTextColour;
  CommonSeams.FreeFontCaches = FreeFontCaches;
  // A text the frame placed is hidden by the destroy action, not destroyed.
  CommonSeams.IsTextKeptOnDestroy = [](ObjectRecord* object) { return IsPlacedText(object) ? 1 : 0; };
  ObjectCalls.LadderZoneAt = LadderZoneAt;
  // A text's value read as a number, as the system object's parser reads it;
  // the path and engine movements the common actions reach.
  KindEventCalls.ParseNumber = ParseNumber;
  CommonSeams.TravelToPathNode = TravelToNamedPathNode;
  CommonSeams.GoToPathNode = GoToNamedPathNode;
  CommonSeams.PathStamp = [](ObjectRecord* object, int which) { return PathEventStamp(object, which); };
  CommonSeams.IsAtPathNode = [](ObjectRecord* object, const wchar_t* name, int recent) {
    return PathLastNodeIs(object, name) && (!recent || IsRecentStamp(PathEventStamp(object, 0))) ? 1 : 0;
  };
  // A shot fired by an action: its shooter recorded, then the shot movement.
  CommonSeams.StartShotMovement = [](ObjectRecord* shot, ObjectRecord* shooter) {
    if (shot->ObjectFlags & kObjMovements) StartShotObjectMovement(shot, shooter);
  };
  CommonSeams.HasEngineMovement = [](ObjectRecord* object) { return HasEngineMovement(object) ? 1 : 0; };
  CommonSeams.EngineService = EngineMovementService;
  CommonSeams.SetEngineAngle = SetEngineBodyAngle;
  CommonSeams.GetEngineAngle = [](ObjectRecord* object, float* angle) {
    return GetEngineBodyAngle(object, angle) ? 1 : 0;
  };
  CommonSeams.EngineMovementStarted = [](ObjectRecord* object) { EngineMovementOperation(object, 31); };
  // The sound actions play through the sound glue, which also stops the
  // application's sounds at frame ends.
  SoundGlue.PlaySample = PlaySample;
  SoundGlue.PlayMusic = PlayMusic;
  Hooks.StopAllSounds = StopAllSounds;
  // Run-time images: pasting, colour replacement, images from files (their
  // cache emptied whenever the run-time images are released), and the
  // frame-control object's deletion of backdrops at a point.
  CommonSeams.PasteObjectToBackground = PasteObjectToBackground;
  CommonSeams.ReplaceObjectColor = ReplaceObjectColor;
  CommonSeams.LoadAnimationFrameImage = LoadAnimationFrameImage;
  CommonSeams.LoadImageFile = PreloadImageFile;
  Hooks.ReleaseImageFileCache = ReleaseImageFileCache;
  CommonSeams.LoadTextureImage = LoadTextureImage;
  FrameControl.DeleteBackdropAt = [](int32_t layer, int32_t x, int32_t y, int32_t fine) {
    DeleteBackdropAt(layer, x, y, fine != 0);
  };
}

}  // namespace velm
