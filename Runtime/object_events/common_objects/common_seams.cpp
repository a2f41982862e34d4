/*
 * Provides the default functions behind CommonSeams, the table through which the common routines
 * reach movement, font, colour and image services. Direction, bounce, backward motion, movement
 * settings, gravity and screen dpi get working defaults; the remaining entries do nothing or
 * return 0, so callers may call them without a null test. CommonSeams is a plain variable, so
 * entries can be replaced by assignment.
 */
#include "object_events/common_objects/common_seams.h"

#include <cstring>

#include "object_events/common_objects/object_filters.h"
#include "objects/movements/movement_engine.h"
#include "objects/movements/platform_movement.h"
#include "objects/movements/player_movements.h"

namespace velm {

namespace {

int32_t OwnDirection(ObjectRecord* object) {
  MotionArea* motion = object->Motion();
  if (!motion) return 0;
  if (PluginMovementInstance* plugin = ObjectPluginMovement(object))
    if (plugin->GetVersion() >= 2) return plugin->GetDirection(object) & 31;
  return motion->Direction;
}
int No(ObjectRecord*) { return 0; }
// A built-in movement's own fields (MovementPart::Own), by type.
template <typename Own>
bool OwnFields(ObjectRecord* object, int32_t type, Own* own) {
  MotionArea* motion = object->Motion();
  MovementPart* movement = object->Movement();
  // The bytes in Own have a different layout for each movement type, so the type must match before
  // they are copied. The caller gets a copy, and changes to it do not reach the object.
  if (!motion || !movement || motion->MoveType != type) return false;
  std::memcpy(own, movement->Own, sizeof *own);
  return true;
}
int Backwards(ObjectRecord* object) {
  RaceCarMovement car;
  return OwnFields(object, kMoveRaceCar, &car) && car.Backwards != 0;
}
int Bounced(ObjectRecord* object) {
  RaceCarMovement car;
  EightDirMovement eight;
  BallMovement ball;
  if (OwnFields(object, kMoveRaceCar, &car)) return car.Bounced != 0;
  if (OwnFields(object, kMoveEightDirections, &eight)) return eight.Bounced != 0;
  return OwnFields(object, kMoveBall, &ball) && ball.Bounced != 0;
}
// The action number and the movement type must both match; any other pair is ignored without
// notice.
void MovementValue(ObjectRecord* object, int32_t action, int32_t value) {
  MotionArea* motion = object->Motion();
  if (!motion) return;
  if (action == 44 && motion->MoveType == kMoveRaceCar) SetRotationSpeed(object, value);
  if (action == 45 && motion->MoveType == kMoveEightDirections) SetEightDirDirections(object, static_cast<uint32_t>(value));
  if (action == 47 && motion->MoveType == kMovePlatform) SetPlatformGravity(object, value);
}
int32_t PlatformGravity(ObjectRecord* object) {
  PlatformMovement platform;
  return OwnFields(object, kMovePlatform, &platform) ? platform.Gravity : 0;
}
uint32_t NoStamp(ObjectRecord*, int) { return 0; }
int NoNode(ObjectRecord*, const wchar_t*, int) { return 0; }
void NoNodeAction(ObjectRecord*, const wchar_t*) {}
void NoObjectAction(ObjectRecord*) {}
void NoShot(ObjectRecord*, ObjectRecord*) {}
intptr_t NoService(ObjectRecord*, int32_t, intptr_t) { return 0; }
void NoAngle(ObjectRecord*, float) {}
// Returns 0 and leaves the output untouched, as NoFont and NoColour do, so a caller must test the
// result before reading it.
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
  HDC dc = GetDC(nullptr);
  // Returns 0 if no screen device context is available, so a caller that divides by the dpi has to
  // allow for it.
  if (!dc) return 0;
  const int32_t dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi;
}

}  // namespace

CommonObjectSeams DefaultCommonSeams() {
  // Starts with every field zeroed, so a pointer added to the structure but not assigned below
  // stays null.
  CommonObjectSeams s{};
  s.GetObjectDirection = OwnDirection;
  s.IsMovingBackwards = Backwards;
  s.HasBounced = Bounced;
  s.PathStamp = NoStamp;
  s.IsAtPathNode = NoNode;
  s.GoToPathNode = NoNodeAction;
  s.TravelToPathNode = NoNodeAction;
  s.StartShotMovement = NoShot;
  s.SetMovementValue = MovementValue;
  s.GetGravity = PlatformGravity;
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

// Filled during static initialisation, whose order across source files is not fixed, so static
// initialisers elsewhere should not call through it.
CommonObjectSeams CommonSeams = DefaultCommonSeams();

}  // namespace velm
