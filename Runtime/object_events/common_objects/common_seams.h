// What the common object routines ask of areas that build on them or come
// later: the movements' own state (directions of plug-in movements, the race
// car's reversing, bounces, path nodes, the shot and engine movements), the
// fonts and text colours of the text, score, lives and counter objects, the
// run-time images, and the screen's resolution. The defaults call the
// movements that are built (reversing, bounces, rotating speed, allowed
// directions, the platform's gravity, plug-in movements' directions) and
// otherwise answer as an object without that state would (no node, no
// engine, no font) and change nothing; the event engine's installer puts in
// the kinds' fonts and colours, the text kept on destroy, the path's nodes
// and the shot and engine movements, and tests replace entries to see the
// calls.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/object_record.h"

namespace velm {

struct CommonObjectSeams {
  // ---- Movements.
  // The object's direction (plug-in movements asked when they can tell).
  int32_t (*GetObjectDirection)(ObjectRecord* object);
  // The race car reversing; the movement bounced in this pass.
  int (*IsMovingBackwards)(ObjectRecord* object);
  int (*HasBounced)(ObjectRecord* object);
  // Path movement: the LoopCount stamp of the last node reached (which 0)
  // or of the path's end (which 1), 0 for none; whether the object stands at
  // (recent 0) or reached in this pass or the last (recent 1) a node of that
  // name; the named node actions (go to it; travel to it).
  uint32_t (*PathStamp)(ObjectRecord* object, int which);
  int (*IsAtPathNode)(ObjectRecord* object, const wchar_t* name, int recent);
  void (*GoToPathNode)(ObjectRecord* object, const wchar_t* name);
  void (*TravelToPathNode)(ObjectRecord* object, const wchar_t* name);
  // The shot movement of a new shot, which records its shooter.
  void (*StartShotMovement)(ObjectRecord* shot, ObjectRecord* shooter);
  // A value of a built-in movement: the race car's rotating speed (44), the
  // eight directions' allowed directions (45), the platform's gravity (47).
  void (*SetMovementValue)(ObjectRecord* object, int32_t action, int32_t value);
  // Gravity of the platform movement (0 for the others).
  int32_t (*GetGravity)(ObjectRecord* object);
  // Engine movements: whether the current movement is one; a call of its
  // service slot (code, value); its body's angle (set; get: 0 when there is
  // none or the engine keeps none);
  // the call a new engine movement gets after NextMovement and the like.
  int (*HasEngineMovement)(ObjectRecord* object);
  intptr_t (*EngineService)(ObjectRecord* object, int32_t code, intptr_t value);
  void (*SetEngineAngle)(ObjectRecord* object, float angle);
  int (*GetEngineAngle)(ObjectRecord* object, float* angle);
  void (*EngineMovementStarted)(ObjectRecord* object);

  // ---- Text, score, lives and counter objects (types 3, 5, 6, 7).
  // The current font (1) or none (0); the font applied, with the object's
  // new size when `size` is not null; the text colour word read and written;
  // the player's font caches emptied.
  int (*GetKindFont)(ObjectRecord* object, LOGFONTW* font);
  void (*SetKindFont)(ObjectRecord* object, const LOGFONTW* font, const SIZE* size);
  int (*GetKindTextColor)(ObjectRecord* object, uint32_t* colour);
  void (*SetKindTextColor)(ObjectRecord* object, uint32_t colour);
  void (*FreeFontCaches)();
  // A text object that the destroy action only hides (its display mode).
  int (*IsTextKeptOnDestroy)(ObjectRecord* object);

  // ---- Run-time images.
  void (*PasteObjectToBackground)(ObjectRecord* object, int32_t obstacle, int32_t asBackdrop);
  void (*ReplaceObjectColor)(ObjectRecord* object, uint32_t oldColour, uint32_t newColour);
  void (*LoadAnimationFrameImage)(ObjectRecord* object, const wchar_t* file, int32_t animation, int32_t direction,
                                  int32_t frame, int32_t hotX, int32_t hotY, int32_t actionX, int32_t actionY,
                                  uint32_t colour);
  void (*LoadImageFile)(const wchar_t* file, int32_t hotX, int32_t hotY, int32_t actionX, int32_t actionY,
                        uint32_t colour);
  // A texture image loaded for a shader effect: its image handle, 0 failed.
  uint32_t (*LoadTextureImage)(const wchar_t* file);

  // ---- The screen's vertical logical pixels per inch (0 when unknown).
  int32_t (*ScreenDpi)();
};
extern CommonObjectSeams CommonSeams;
// The defaults.
CommonObjectSeams DefaultCommonSeams();

}  // namespace velm
