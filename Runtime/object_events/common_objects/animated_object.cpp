/*
 * Implements the actions and expressions that the event program runs on objects of type 2:
 * pasting, recolouring, scaling, turning and loading images, and reading back a pixel colour, a
 * scale or the angle. Registration puts the routines into numbered slots of the type's table, from
 * which they are reached. An action finds its object, turns event parameters into plain values,
 * then passes them to a seam or to the scale and angle setters. Those setters change the object's
 * MotionArea, recompute its box and set Moved.
 */
#include "object_events/common_objects/animated_object.h"

#include <cmath>

#include "events/dispatch/event_dispatch.h"
#include "events/values/expression_evaluator.h"
#include "events/values/run_values.h"
#include "ground/records/app_state.h"
#include "ground/records/current_app.h"
#include "object_events/common_objects/common_actions.h"
#include "object_events/common_objects/common_expressions.h"
#include "object_events/common_objects/common_seams.h"
#include "object_events/common_objects/object_filters.h"
#include "objects/animations/animations.h"
#include "velm/bank.h"
#include "velm/host_info.h"
#include "velm/sprite.h"
#include "velm/surface_handle.h"

namespace velm {

namespace {

constexpr int kAnimatedType = 2;
constexpr uint32_t kOptionPremultipliedAlpha = 0x40000000;
constexpr uint16_t kDisplayDirect3D11 = 0x40;

ObjectRecord* ActionObject(EventItem* item) { return ActionObjectOf(item); }

// Parameters given as constants of their own codes, or as expressions.
uint32_t ColourParam(EventParam* p) {
  if (!p) return 0;
  // A parameter too short to hold the four-byte value gives 0 instead of a read past its end; the
  // two-byte constants below are guarded likewise with a minimum size of 6.
  if (ParamCode(p) == kParamColour) return ParamSize(p) >= 8 ? ReadU32At(ParamData(p)) : 0;
  return static_cast<uint32_t>(EvaluateParameterInt(p));
}
const wchar_t* FileParam(EventParam* p) {
  if (!p) return kEmptyText;
  if (ParamCode(p) == kParamFileName) return ParamStoredText(p);
  return EvaluateParameterString(p);
}
int32_t IntParam(EventParam* p) { return p ? EvaluateParameterInt(p) : 0; }
double NumberParam(EventParam* p) { return p ? ValueAsDouble(*EvaluateParameterExpression(p)) : 0.0; }

// The size and hot spot of the object's image as now transformed.
void RefreshTransformedBox(ObjectRecord* o) {
  // Motion() is used unchecked after the guard, so callers must have made sure that it is not
  // null.
  MotionArea* m = o->Motion();
  RunFrame* run = o->Frame;
  ImageInfo info{};
  // When the object is being destroyed, has no frame or its image can't be measured, the old size
  // and hot spot stay in place.
  if (BeingDestroyed(o) || !run ||
      !GetTransformedImageInfo(run->Media, m->Image, m->Angle, m->ScaleX, m->ScaleY, &info))
    return;
  o->Width = info.width;
  o->Height = info.height;
  o->HotX = info.hotX;
  o->HotY = info.hotY;
}

bool StateBit(ObjectRecord* o, uint16_t bit) {
  const SpritePart* s = o->Sprite();
  return s && (s->State & bit);
}
void SetStateBit(ObjectRecord* o, uint16_t bit, bool on) {
  if (SpritePart* s = o->Sprite()) s->State = static_cast<uint16_t>(on ? (s->State | bit) : (s->State & ~bit));
}

// ---- Actions.
template <int AsBackdrop>
void PasteAction(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  if (!o || BeingDestroyed(o)) return;
  // A missing or short first parameter counts as obstacle value 0.
  const int32_t obstacle = FirstParam(item) && ParamSize(FirstParam(item)) >= 6 ? ReadI16At(ParamData(FirstParam(item))) : 0;
  AnimateObject(o, 0);
  if (!AsBackdrop && o->Layer == 0)
    if (SpriteRec* sprite = SpriteOf(o)) ChangeSpriteState(o->Frame->Display, sprite, 1);
  CommonSeams.PasteObjectToBackground(o, obstacle, AsBackdrop);
}
void ReplaceColorAction(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  if (!o || !o->Motion()) return;
  const uint32_t from = ColourParam(FirstParam(item)), to = ColourParam(ItemParam(item, 1));
  AnimateObject(o, 0);
  CommonSeams.ReplaceObjectColor(o, from, to);
  o->Motion()->Moved = 1;
}
template <int Axes>
void ScaleAction(EventItem* item) {
  // Both parameters are evaluated before the object is checked, so their expressions run even when
  // there is nothing to scale.
  ObjectRecord* o = ActionObject(item);
  const float s = static_cast<float>(NumberParam(FirstParam(item)));
  const int32_t resample = IntParam(ItemParam(item, 1));
  MotionArea* m = o ? o->Motion() : nullptr;
  if (!m) return;
  // Axes is a bit mask, 1 for X and 2 for Y, and an axis left out keeps its current scale. With
  // Axes 1 and s = 2, an object at (1, 1.5) goes to (2, 1.5).
  SetObjectScale(o, resample, Axes & 1 ? s : m->ScaleX, Axes & 2 ? s : m->ScaleY);
}
void SetAngleAction(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  const double angle = NumberParam(FirstParam(item));
  const int32_t antialias = IntParam(ItemParam(item, 1));
  if (o && o->Motion()) SetObjectAngle(o, angle, antialias);
}
void LoadFrameImageAction(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  if (!o || !o->Motion()) return;
  const wchar_t* file = FileParam(ItemParam(item, 0));
  EventParam* animation = ItemParam(item, 1);
  EventParam* direction = ItemParam(item, 2);
  const int32_t anim = animation && ParamCode(animation) == kParamAnimation && ParamSize(animation) >= 6
                           ? ReadI16At(ParamData(animation))
                           : IntParam(animation);
  // A constant direction is a 32-bit mask from which one direction is picked; an expression gives
  // the direction number itself.
  const int32_t dir = direction && ParamCode(direction) == kParamDirections && ParamSize(direction) >= 8
                          ? PickDirectionFromMask(ReadU32At(ParamData(direction)))
                          : IntParam(direction);
  const int32_t frame = IntParam(ItemParam(item, 3)), hotX = IntParam(ItemParam(item, 4)),
                hotY = IntParam(ItemParam(item, 5)), actionX = IntParam(ItemParam(item, 6)),
                actionY = IntParam(ItemParam(item, 7));
  const uint32_t colour = ColourParam(ItemParam(item, 8));
  AnimateObject(o, 0);
  // The mask wraps any direction number into 0 to 31: 35 becomes 3 and -1 becomes 31.
  CommonSeams.LoadAnimationFrameImage(o, file, anim, dir & 31, frame, hotX, hotY, actionX, actionY, colour);
  o->Motion()->Moved = 1;
}
void PreloadImageFileAction(EventItem* item) {
  if (!ActionObject(item)) return;
  const wchar_t* file = FileParam(ItemParam(item, 0));
  const int32_t hotX = IntParam(ItemParam(item, 1)), hotY = IntParam(ItemParam(item, 2)),
                actionX = IntParam(ItemParam(item, 3)), actionY = IntParam(ItemParam(item, 4));
  CommonSeams.LoadImageFile(file, hotX, hotY, actionX, actionY, ColourParam(ItemParam(item, 5)));
}
void NoAction(EventItem* item) { ActionObject(item); }

// ---- Expressions.
void ExpColorAt() {
  ExpressionCall call;
  // The coordinates are separate declarators, so x is taken from the call before y.
  const int32_t x = call.NextInt(), y = call.NextInt();
  RunValue* r = call.Result();
  // The result is set first, so each early return below leaves 0.
  SetInt(r, 0);
  ObjectRecord* o = call.Object();
  MotionArea* m = o ? o->Motion() : nullptr;
  RunFrame* run = o ? o->Frame : nullptr;
  if (!m || !m->Image || !run) return;
  // From here on the surface has to reach the release at the end, which is why the failures below
  // fall through instead of returning.
  cSurfaceHandle* surface = NewSurfaceHandle();
  if (!surface) return;
  uint32_t c = 0;
  if (CreateSurfaceFromImage(run->Media, m->Image, surface, 1)) {
    if (!surface->GetPixel(x, y, &c)) c = 0;
    const bool premultiplied = (ExtendedOption(run->App, 0) & kOptionPremultipliedAlpha) &&
                               (Host.DisplayFlags & kDisplayDirect3D11) && surface->HasAlpha();
    // The alpha buffer is indexed directly, so the coordinates must be checked against the surface
    // here. Without a buffer, alpha counts as 255 and the colour stays as read.
    if (premultiplied && x >= 0 && y >= 0 && x < surface->GetWidth() && y < surface->GetHeight()) {
      const uint8_t* alphaBits = surface->GetAlphaBuffer();
      const uint32_t alpha = alphaBits ? alphaBits[static_cast<size_t>(y) * surface->GetAlphaPitch() + x] : 255;
      if (alpha == 0) {
        c = 0;
      } else if (alpha != 255) {
        uint32_t out = 0;
        // Undoes the premultiplication for each of the three colour bytes, rounding down: a
        // channel of 64 at alpha 128 gives 64 * 255 / 128 = 127. Alpha 0 is handled above because
        // it would divide by zero.
        for (int shift = 0; shift < 24; shift += 8) out |= (((c >> shift) & 0xFF) * 255 / alpha & 0xFF) << shift;
        c = out;
      }
    }
  }
  EmptySurface(surface);
  DeleteSurfaceHandle(surface);
  SetInt(r, static_cast<int32_t>(c));
}
template <bool X>
void ExpScale() {
  ExpressionCall call;
  RunValue* r = call.Result();
  SetInt(r, 0);
  if (MotionArea* m = call.Object() ? call.Object()->Motion() : nullptr) SetDouble(r, X ? m->ScaleX : m->ScaleY);
}
void ExpAngle() {
  ExpressionCall call;
  RunValue* r = call.Result();
  SetInt(r, 0);
  ObjectRecord* o = call.Object();
  MotionArea* m = o ? o->Motion() : nullptr;
  if (!m) return;
  double a = m->Angle;
  float engine = 0.0f;
  // For an engine movement the engine's angle wins, since SetObjectAngle hands the angle to the
  // engine without storing it in the MotionArea.
  if (CommonSeams.HasEngineMovement(o) && CommonSeams.GetEngineAngle(o, &engine)) a = engine;
  SetDouble(r, a);
}

}  // namespace

void SetObjectScale(ObjectRecord* o, int32_t resample, float scaleX, float scaleY) {
  MotionArea* m = o->Motion();
  if (!m) return;
  const bool resampling = resample != 0;
  // An unchanged request stops here, so setting the same scale again neither recomputes the box
  // nor sets Moved.
  if (scaleX == m->ScaleX && scaleY == m->ScaleY && resampling == StateBit(o, kSpriteResample)) return;
  SetStateBit(o, kSpriteResample, resampling);
  m->ScaleX = scaleX;
  m->ScaleY = scaleY;
  // Must follow the two assignments, because the box is computed from the scale stored in the
  // MotionArea.
  RefreshTransformedBox(o);
  m->Moved = 1;
}

void SetObjectAngle(ObjectRecord* o, double angle, int32_t antialias) {
  MotionArea* m = o->Motion();
  if (!m) return;
  // fmod keeps the sign of its argument, hence the correction after it: 450 becomes 90, while -90
  // stays -90 and then becomes 270.
  double a = std::fmod(angle, 360.0);
  if (a < 0) a += 360.0;
  // On this path the antialias choice is ignored, and the stored angle, the box and Moved are left
  // alone here.
  if (CommonSeams.HasEngineMovement(o)) {
    CommonSeams.SetEngineAngle(o, static_cast<float>(a));
    return;
  }
  const bool smooth = antialias != 0;
  // Compared as float, the precision in which the angle is stored; as a double, a value such as
  // 0.1 would never match its stored copy.
  if (static_cast<float>(a) == m->Angle && smooth == StateBit(o, kSpriteAntialias)) return;
  SetStateBit(o, kSpriteAntialias, smooth);
  m->Angle = static_cast<float>(a);
  RefreshTransformedBox(o);
  m->Moved = 1;
}

void RegisterAnimatedObjectRoutines() {
  KindEventRoutines& kind = EventRoutines.Kinds[kAnimatedType];
  ActionRoutine* a = kind.Actions;
  ActionRoutine* common = EventRoutines.Common.Actions;
  a[0] = PasteAction<0>;
  // These two entries are copied by value, so the common action table must be filled before this
  // runs; later changes to it don't reach this type.
  a[1] = common[57];
  a[2] = common[58];
  a[3] = PasteAction<1>;
  a[4] = ReplaceColorAction;
  a[5] = ScaleAction<3>;
  a[6] = ScaleAction<1>;
  a[7] = ScaleAction<2>;
  a[8] = SetAngleAction;
  a[9] = LoadFrameImageAction;
  a[10] = PreloadImageFileAction;
  a[11] = a[12] = NoAction;
  SetBothConditions(kind, 0, ConditionFalse);
  kind.Expressions[0] = ExpColorAt;
  kind.Expressions[1] = ExpScale<true>;
  kind.Expressions[2] = ExpScale<false>;
  kind.Expressions[3] = ExpAngle;
}

}  // namespace velm
