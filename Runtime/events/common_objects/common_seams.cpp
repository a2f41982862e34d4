/*
 * Builds the starting set of function pointers through which the common object routines reach
 * other areas. Most entries are stubs that do nothing or answer 0, so a call through an entry set
 * here needs no null test. Three do real work from the start: the direction, the ball's bounce and
 * the screen's resolution.
 */
#include "events/common_objects/common_seams.h"

#include <cstring>

#include "events/common_objects/object_filters.h"
#include "objects/movements/movement_engine.h"

namespace velm {

namespace {

int32_t OwnDirection(ObjectRecord* object) {
  MotionArea* motion = MotionOf(object);
  if (!motion) return 0;
  // A plug-in movement is asked for its direction only from version 2 on; an older one falls
  // through to the stored direction. The mask keeps the answer within 0 to 31, so 33 becomes 1.
  if (PluginMovementInstance* plugin = ObjectPluginMovement(object))
    if (plugin->GetVersion() >= 2) return plugin->GetDirection(object) & 31;
  return motion->Direction;
}
int No(ObjectRecord*) { return 0; }
int BallBounced(ObjectRecord* object) {
  MotionArea* motion = MotionOf(object);
  MovementPart* movement = MovementOf(object);
  // The movement type has to be checked before the copy below, because the bytes in `Own` are read
  // as ball data whatever they hold.
  if (!motion || !movement || motion->MoveType != kMoveBall) return 0;
  BallMovement ball;
  std::memcpy(&ball, movement->Own, sizeof ball);
  return ball.Bounced != 0;
}
uint32_t NoStamp(ObjectRecord*, int) { return 0; }
int NoNode(ObjectRecord*, const wchar_t*, int) { return 0; }
void NoNodeAction(ObjectRecord*, const wchar_t*) {}
void NoObjectAction(ObjectRecord*) {}
void NoShot(ObjectRecord*, ObjectRecord*) {}
void NoMovementValue(ObjectRecord*, int32_t, int32_t) {}
int32_t NoGravity(ObjectRecord*) { return 0; }
intptr_t NoService(ObjectRecord*, int32_t, intptr_t) { return 0; }
void NoAngle(ObjectRecord*, float) {}
int NoEngineAngle(ObjectRecord*, float*) { return 0; }
int NoFont(ObjectRecord*, LOGFONTW*) { return 0; }
void NoSetFont(ObjectRecord*, const LOGFONTW*, const SIZE*) {}
int NoColour(ObjectRecord*, uint32_t*) { return 0; }
void NoSetColour(ObjectRecord*, uint32_t) {}
void Nothing() {}
void NoPaste(ObjectRecord*, int32_t, int32_t) {}
void NoReplace(ObjectRecord*, uint32_t, uint32_t) {}
void NoFrameImage(ObjectRecord*, const wchar_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                  uint32_t) {}
void NoImageFile(const wchar_t*, int32_t, int32_t, int32_t, int32_t, uint32_t) {}
uint32_t NoTexture(const wchar_t*) { return 0; }
int32_t ScreenPixelsPerInch() {
  // A null window gives the device context of the whole screen, which has to be released after the
  // value is read. The result is 0 when none can be had.
  HDC dc = GetDC(nullptr);
  if (!dc) return 0;
  const int32_t dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi;
}

}  // namespace

CommonObjectSeams DefaultCommonSeams() {
  // The empty braces null every pointer, so a member added to the structure stays null until it is
  // given a stub here.
  CommonObjectSeams s{};
  s.GetObjectDirection = OwnDirection;
  s.IsMovingBackwards = No;
  s.HasBounced = BallBounced;
  s.PathStamp = NoStamp;
  s.IsAtPathNode = NoNode;
  s.GoToPathNode = NoNodeAction;
  s.TravelToPathNode = NoNodeAction;
  s.StartShotMovement = NoShot;
  s.SetMovementValue = NoMovementValue;
  s.GetGravity = NoGravity;
  s.HasEngineMovement = No;
  s.EngineService = NoService;
  s.SetEngineAngle = NoAngle;
  s.GetEngineAngle = NoEngineAngle;
  s.EngineMovementStarted = NoObjectAction;
  s.GetKindFont = NoFont;
  s.SetKindFont = NoSetFont;
  s.GetKindTextColor = NoColour;
  s.SetKindTextColor = NoSetColour;
  s.FreeFontCaches = Nothing;
  s.IsTextKeptOnDestroy = No;
  s.PasteObjectToBackground = NoPaste;
  s.ReplaceObjectColor = NoReplace;
  s.LoadAnimationFrameImage = NoFrameImage;
  s.LoadImageFile = NoImageFile;
  s.LoadTextureImage = NoTexture;
  s.ScreenDpi = ScreenPixelsPerInch;
  return s;
}

// Filled by a function call at start-up, so static initialisers in other source files cannot count
// on finding it ready.
CommonObjectSeams CommonSeams = DefaultCommonSeams();

}  // namespace velm
