/*
 * Computes the values that event expressions read from an object, such as its position, colours,
 * font and movement, together with four numeric functions that need no object. A routine typically
 * builds an ExpressionCall while the run frame's token pointer is still on its own token, which
 * fixes the value level and selects the object. Arguments are then evaluated in token order, each
 * moving the shared token pointer on, and the value goes through Result() into the saved level. A
 * missing object or part gives a default of the expected type, so evaluation can go on.
 * RegisterCommonExpressions puts the routines into the dispatch tables.
 */
#include "object_events/common_objects/common_expressions.h"

#include <cmath>
#include <cwchar>

#include "data/effects/ink_effects.h"
#include "data/reader/object_def_data.h"
#include "events/dispatch/event_dispatch.h"
#include "events/values/expression_evaluator.h"
#include "events/values/run_values.h"
#include "ground/records/current_app.h"
#include "ground/records/extensions.h"
#include "ground/records/player_memory.h"
#include "object_events/common_objects/common_seams.h"
#include "object_events/common_objects/common_state.h"
#include "object_events/common_objects/object_filters.h"
#include "objects/movements/movement_engine.h"
#include "objects/values/object_values.h"
#include "velm/bank.h"
#include "velm/effect.h"
#include "velm/extension.h"

namespace velm {

namespace {

constexpr uint32_t kInkCoefficient = 0x1000;
constexpr uint32_t kInkSemiTransparent = 1;

const uint8_t* Token(RunFrame* run) { return static_cast<const uint8_t*>(run->TokenPointer); }
// The resolved reference and the handle of the current object token.
uint16_t TokenReference(RunFrame* run) { return ReadU16At(Token(run) + 8); }
uint16_t TokenHandle(RunFrame* run) { return ReadU16At(Token(run) + 6); }

// A plain routine: the object, then its value.
template <typename F>
void Simple(F f) {
  // Writes integer 0 before f runs, so that a missing object, or an f that leaves the result
  // alone, still yields a value. Routines that return strings or doubles have to correct that type
  // themselves.
  ExpressionCall call;
  if (RunValue* result = call.Result()) {
    SetInt(result, 0);
    if (ObjectRecord* o = call.Object()) f(o, result);
  }
}
template <typename F>
void IntOf(F f) {
  Simple([&](ObjectRecord* o, RunValue* r) { SetInt(r, f(o)); });
}

// The ink number is the low 12 bits; kInkCoefficient is the bit just above them, so the flag never
// disturbs the comparison.
int32_t Ink(const SpritePart* s) { return static_cast<int32_t>(s->InkEffect & 0xFFF); }
// InkParam holds an effect pointer only under ink 13 and a plain number otherwise, so the ink has
// to be tested before the cast.
CEffectEx* EffectOf(const SpritePart* s) {
  return Ink(s) == 13 ? reinterpret_cast<CEffectEx*>(s->InkParam) : nullptr;
}
int32_t SemiTransparencyOf(const SpritePart* s) {
  const uint32_t p = static_cast<uint32_t>(s->InkParam);
  if (Ink(s) == 1) return static_cast<int32_t>(p);
  if (Ink(s) == 13) {
    CEffectEx* e = EffectOf(s);
    if (!e) return 0;
    const uint32_t c = static_cast<uint32_t>(e->GetIndex());
    // The top byte is halved to a scale that ends at 128: 0x80FFFFFF gives (255 - 128) >> 1 = 63.
    // A top byte of 0 is answered apart, because halving 255 would give 127 and not 128.
    return c > 0xFFFFFF ? static_cast<int32_t>((255 - (c >> 24)) >> 1) : 128;
  }
  if (s->InkEffect & kInkCoefficient) return p < 0x1000000 ? 128 : static_cast<int32_t>((255 - (p >> 24)) >> 1);
  return 0;
}
int32_t AlphaOf(const SpritePart* s) {
  const uint32_t p = static_cast<uint32_t>(s->InkParam);
  // Doubling maps the 0 to 128 scale onto 0 to 255: 64 gives 128, while 128 is answered apart
  // because it would give 256.
  if (Ink(s) == 1) return p == 128 ? 255 : static_cast<int32_t>(p * 2);
  if (Ink(s) == 13) {
    CEffectEx* e = EffectOf(s);
    return e ? static_cast<int32_t>(255 - (static_cast<uint32_t>(e->GetIndex()) >> 24)) : 0;
  }
  if (s->InkEffect & kInkCoefficient) return static_cast<int32_t>(255 - (p >> 24));
  return 0;
}
int32_t RgbOf(const SpritePart* s) {
  uint32_t c = 0xFFFFFF;
  if (Ink(s) == 13) {
    CEffectEx* e = EffectOf(s);
    c = e ? static_cast<uint32_t>(e->GetIndex()) : 0xFFFFFF;
  } else if (Ink(s) != 1 && (s->InkEffect & kInkCoefficient)) {
    c = static_cast<uint32_t>(s->InkParam);
  }
  // Drops the top byte, which AlphaOf reads, and then swaps the outer two bytes: 0x112233 becomes
  // 0x332211. White reads the same either way and skips the swap.
  c &= 0xFFFFFF;
  if (c < 0xFFFFFF) c = ((c & 0xFF) << 16) + (c & 0xFF00) + (c >> 16);
  return static_cast<int32_t>(c);
}

// The action point (or the position) on one axis.
int32_t ActionPoint(ObjectRecord* o, bool x) {
  MotionArea* m = o->Motion();
  int32_t at = x ? o->X : o->Y;
  RunFrame* run = o->Frame;
  ImageInfo info{};
  // X and Y lie on the hot spot, so the action point is reached by its offset from it, after
  // rotation and scaling: X 100, actionX 30 and hotX 10 give 120. If a condition fails, the plain
  // position is returned.
  if (m && (o->ObjectFlags & kObjAnimations) && m->Image && run &&
      GetTransformedImageInfo(run->Media, m->Image, m->Angle, m->ScaleX, m->ScaleY, &info))
    at += x ? info.actionX - info.hotX : info.actionY - info.hotY;
  return at;
}

using GetColourRoutine = uint32_t(VELM_STDCALL*)(ObjectRecord* object);
int32_t TextColourOf(ObjectRecord* o) {
  const int type = o->ObjectType;
  uint32_t colour = 0;
  // These built-in types are asked through the seam, whose colour counts only when it returns
  // nonzero. Otherwise the type must be an extension that supplies a text colour routine, or the
  // result is 0.
  if (type == 3 || (type >= 5 && type <= 7)) return CommonSeams.GetKindTextColor(o, &colour) ? static_cast<int32_t>(colour) : 0;
  RunFrame* run = o->Frame;
  ExtensionRoutines* routines = ExtensionRoutinesOfType(run ? run->App : nullptr, type);
  if (type < kTypeFirstExtension || !routines || !routines->GetRunObjectTextColor) return 0;
  return static_cast<int32_t>(reinterpret_cast<GetColourRoutine>(routines->GetRunObjectTextColor)(o));
}

// ---- The table.
void ExpY() { IntOf([](ObjectRecord* o) { return o->Y; }); }
void ExpX() { IntOf([](ObjectRecord* o) { return o->X; }); }
void ExpAnimationFrame() {
  IntOf([](ObjectRecord* o) { return o->Animation() ? o->Animation()->CurrentAnimFrame : 0; });
}
void ExpAnimationNumber() {
  IntOf([](ObjectRecord* o) { return o->Animation() ? o->Animation()->CurrentAnimation : 0; });
}
// Which picks speed (0), acceleration (1) or deceleration (2). An extension movement is asked
// through its plug-in; for the others speed comes from the motion area, so it is available even
// without a movement part.
template <int Which>
void ExpMovementValue() {
  IntOf([](ObjectRecord* o) -> int32_t {
    MotionArea* m = o->Motion();
    MovementPart* move = o->Movement();
    if (!m) return 0;
    if (m->MoveType == kMoveExtension) {
      PluginMovementInstance* p = ObjectPluginMovement(o);
      if (!p) return 0;
      return Which == 0 ? p->GetSpeed(o) : Which == 1 ? p->GetAcceleration(o) : p->GetDeceleration(o);
    }
    if (Which == 0) return m->Speed;
    if (!move) return 0;
    return static_cast<int32_t>(Which == 1 ? move->Acceleration : move->Deceleration);
  });
}
void ExpDirection() { IntOf([](ObjectRecord* o) { return o->Motion() ? CommonSeams.GetObjectDirection(o) : 0; }); }
void ExpLeft() { IntOf([](ObjectRecord* o) { return o->X - o->HotX; }); }
// The right edge is exclusive: a left edge of 10 and a width of 32 give 42. ExpBottom works the
// same way.
void ExpRight() { IntOf([](ObjectRecord* o) { return o->X - o->HotX + o->Width; }); }
void ExpTop() { IntOf([](ObjectRecord* o) { return o->Y - o->HotY; }); }
void ExpBottom() { IntOf([](ObjectRecord* o) { return o->Y - o->HotY + o->Height; }); }
void ExpFixedValue() {
  // The creation number fills the upper 16 bits and tells apart objects that use the same Number
  // in turn: creation 2 with Number 5 gives 131077.
  IntOf([](ObjectRecord* o) { return static_cast<int32_t>(static_cast<uint32_t>(o->CreationNumber) << 16 | o->Number); });
}
void ExpFlag() {
  ExpressionCall call;
  const int32_t n = call.NextInt();
  ObjectRecord* o = call.Object();
  const ValuesPart* v = o ? o->Values() : nullptr;
  // The index wraps at 32, which keeps the shift in range: 33 tests bit 1 and -1 tests bit 31.
  SetInt(call.Result(), v ? static_cast<int32_t>((v->Flags >> (n & 31)) & 1) : 0);
}
void ExpObjectCount() {
  RunFrame* run = CurrentRunFrame();
  // The count needs only the token's reference, so no object is selected; 0xFFFF counts as no
  // instances.
  const uint16_t reference = TokenReference(run);
  SetInt(CurrentLevelValue(run), reference == 0xFFFF ? 0 : InstanceCountOf(run, reference));
}
void ExpAlterableValue() {
  RunFrame* run = CurrentRunFrame();
  // The index is a constant stored in the token right after the reference, so no argument is
  // evaluated, unlike in ExpAlterableValueByIndex.
  const int32_t index = ReadI16At(Token(run) + 10);
  Simple([&](ObjectRecord* o, RunValue* r) {
    if (const ValuesPart* v = o->Values()) CopyRunValue(r, GetObjectValue(v, index));
  });
}
void ExpAlterableString() {
  RunFrame* run = CurrentRunFrame();
  const int32_t index = ReadI16At(Token(run) + 10);
  Simple([&](ObjectRecord* o, RunValue* r) {
    const ValuesPart* v = o->Values();
    SetString(r, v ? GetObjectString(v, index) : kEmptyText);
  });
  // Without an object Simple leaves integer 0; it is turned into a string here so that the
  // expression keeps its type.
  if (RunValue* r = CurrentLevelValue(run); r && r->Type == kValueInteger) SetString(r, kEmptyText);
}
void ExpSemiTransparency() { IntOf([](ObjectRecord* o) { return o->Sprite() ? SemiTransparencyOf(o->Sprite()) : 0; }); }
void ExpMovementNumber() {
  IntOf([](ObjectRecord* o) {
    const MovementPart* m = o->Movement();
    return m ? m->MovementIndex : 0;
  });
}
void ExpFontName() {
  ExpressionCall call;
  RunValue* r = call.Result();
  SetString(r, kEmptyText);
  LOGFONTW font;
  if (!call.Object() || !GetObjectFont(call.Object(), &font)) return;
  // The length is bounded by the array size, and the text is copied because font is a local that
  // ends with this routine. If no copy can be made, the result stays kEmptyText.
  const size_t length = wcsnlen(font.lfFaceName, LF_FACESIZE);
  if (wchar_t* copy = NewTempString(font.lfFaceName, static_cast<uint32_t>(length))) SetString(r, copy);
}
void ExpFontSize() {
  IntOf([](ObjectRecord* o) {
    LOGFONTW font;
    if (!GetObjectFont(o, &font)) return 0;
    const double h = std::abs(static_cast<double>(font.lfHeight));
    // Converts pixels to points, rounded to nearest: a height of 13 at 96 dpi gives 9.75 + 0.5,
    // cut to 10. The sign of lfHeight only tells cell height from character height, so it is
    // dropped.
    return static_cast<int32_t>(std::trunc(h * 72.0 / FrameScreenDpi(o->Frame) + 0.5));
  });
}
void ExpTextColor() { IntOf(TextColourOf); }
void ExpLayer() { IntOf([](ObjectRecord* o) { return o->Layer + 1; }); }
void ExpGravity() {
  IntOf([](ObjectRecord* o) -> int32_t {
    MotionArea* m = o->Motion();
    if (!m) return 0;
    if (m->MoveType == kMovePlatform) return CommonSeams.GetGravity(o);
    if (m->MoveType == kMoveExtension)
      if (PluginMovementInstance* p = ObjectPluginMovement(o)) return p->GetGravity(o);
    return 0;
  });
}
void ExpActionPointX() { IntOf([](ObjectRecord* o) { return ActionPoint(o, true); }); }
void ExpActionPointY() { IntOf([](ObjectRecord* o) { return ActionPoint(o, false); }); }
void ExpAlphaCoefficient() { IntOf([](ObjectRecord* o) { return o->Sprite() ? AlphaOf(o->Sprite()) : 0; }); }
void ExpRGBCoefficient() { IntOf([](ObjectRecord* o) { return o->Sprite() ? RgbOf(o->Sprite()) : 0; }); }
void ExpEffectParameter() {
  ExpressionCall call;
  RunFrame* run = CurrentRunFrame();
  // The name: a single string constant is taken without evaluation.
  const wchar_t* name = kEmptyText;
  auto* own = static_cast<uint8_t*>(run->TokenPointer);
  const uint8_t* first = own + TokenSize(own);
  const uint8_t* after = first + TokenSize(first);
  // The shortcut holds only if the constant is the whole argument. A following code from 1 to
  // 0x13FFFF would continue the expression, as in a joined string, and then it must be evaluated.
  if (TokenCode(first) == kTokenStringConstant && (TokenCode(after) < 1 || TokenCode(after) >= 0x140000)) {
    name = StringConstantText(first);
    run->TokenPointer = const_cast<uint8_t*>(after);
  } else {
    const RunValue v = call.Next();
    name = v.Type == kValueString ? ValueAsString(v) : kEmptyText;
  }
  RunValue* r = call.Result();
  SetInt(r, 0);
  ObjectRecord* o = call.Object();
  const SpritePart* s = o ? o->Sprite() : nullptr;
  CEffectEx* effect = s ? EffectOf(s) : nullptr;
  if (!effect) return;
  char utf8[50] = {};
  // The limit of 49 bytes leaves the last one for the terminator set below, so the buffer ends in
  // a zero even when the name does not fit.
  WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, 49, nullptr, nullptr);
  utf8[49] = 0;
  const int index = effect->GetParamIndex(utf8);
  if (index == -1) return;
  if (effect->GetParamType(index) == 0)
    SetInt(r, effect->GetParamInt(index));
  else
    SetDouble(r, effect->GetParamFloat(index));
}
void ExpAlterableValueByIndex() {
  ExpressionCall call;
  const int32_t index = call.NextInt();
  RunValue* r = call.Result();
  SetInt(r, 0);
  ObjectRecord* o = call.Object();
  if (const ValuesPart* v = o ? o->Values() : nullptr) CopyRunValue(r, GetObjectValue(v, index));
}
void ExpAlterableStringByIndex() {
  ExpressionCall call;
  const int32_t index = call.NextInt();
  ObjectRecord* o = call.Object();
  const ValuesPart* v = o ? o->Values() : nullptr;
  SetString(call.Result(), v ? GetObjectString(v, index) : kEmptyText);
}
int32_t Distance(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // The differences are taken in double, so far-apart coordinates cannot overflow. The root is
  // cut, not rounded: offsets of 1 and 1 give 1.
  const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
  return static_cast<int32_t>(std::sqrt(dx * dx + dy * dy));
}
void ExpDistanceTo() {
  ExpressionCall call;
  // Declarators in one declaration run left to right, so x is read before y. As arguments of a
  // single call their order would be unspecified.
  const int32_t x = call.NextInt(), y = call.NextInt();
  ObjectRecord* o = call.Object();
  SetInt(call.Result(), o ? Distance(o->X, o->Y, x, y) : 0);
}
void ExpAngleTo() {
  ExpressionCall call;
  const int32_t x = call.NextInt(), y = call.NextInt();
  ObjectRecord* o = call.Object();
  // Screen y grows downwards, so the y difference is reversed: a point straight above the object
  // gives 90.
  SetInt(call.Result(), o ? AngleOfVector(x - o->X, o->Y - y) : 0);
}
void ExpLoopIndex() {
  RunFrame* run = CurrentRunFrame();
  const uint16_t reference = TokenReference(run);
  ExpressionCall call;
  RunValue* r = call.Result();
  SetInt(r, 0);
  auto* state = static_cast<CommonObjectState*>(run->Events.CommonObjects);
  if (!state) return;
  ObjectRecord* o = call.Object();
  // A qualifier compares its own reference; a plain object its definition's.
  int32_t own = -1;
  if (reference & kQualifierBit)
    own = reference;
  else if (o && o->ObjectInfo && run->ObjectInfos)
    own = static_cast<int32_t>(o->ObjectInfo - run->ObjectInfos);
  // A single-object loop on this reference wins over a pair loop. For the pair loop the step is
  // reduced to a position within Count: step 6 with a count of 4 gives 2.
  if (EachObjectLoop* loop = state->Running[0]; loop && loop->Reference == own) {
    SetInt(r, loop->Step);
  } else if (EachObjectLoop* pair = state->Running[1]; pair && pair->Reference == own) {
    SetInt(r, pair->Count > 0 ? pair->Step % pair->Count : 0);
  }
}
template <int32_t Code, bool Double>
void ExpEngineQuery() {
  Simple([](ObjectRecord* o, RunValue* r) {
    if (Double) SetDouble(r, 0.0);
    if (!CommonSeams.HasEngineMovement(o)) return;
    const uint32_t bits = static_cast<uint32_t>(CommonSeams.EngineService(o, Code, 0));
    if (!Double) {
      SetInt(r, static_cast<int32_t>(bits));
      return;
    }
    float f;
    // For the double variants the 32 bits returned are those of a float, so they are copied and
    // not converted: 0x3F800000 becomes 1.0.
    std::memcpy(&f, &bits, sizeof f);
    SetDouble(r, f);
  });
  // Simple leaves integer 0 when there is no object; this restores the double type.
  if (Double) {
    RunValue* r = CurrentLevelValue(CurrentRunFrame());
    if (r && r->Type == kValueInteger) SetDouble(r, 0.0);
  }
}
void ExpWidth() { IntOf([](ObjectRecord* o) { return o->Width; }); }
void ExpHeight() { IntOf([](ObjectRecord* o) { return o->Height; }); }
void ExpObjectName() {
  RunFrame* run = CurrentRunFrame();
  const uint16_t tokenHandle = TokenHandle(run);
  ExpressionCall call;
  RunValue* r = call.Result();
  SetString(r, kEmptyText);
  // With no object selected, the handle stored in the token still finds the definition, so the
  // name can be given without an instance.
  const ObjectDef* def = run->App ? FindObjectDef(run->App, call.Object() ? call.Object()->DefHandle : tokenHandle) : nullptr;
  if (def && def->Name) SetString(r, reinterpret_cast<const wchar_t*>(def->Name));
}

// ---- The system object's numeric functions (no object).
void ExpDistanceBetween() {
  ExpressionCall call;
  const int32_t x1 = call.NextInt(), y1 = call.NextInt(), x2 = call.NextInt(), y2 = call.NextInt();
  SetInt(call.Result(), Distance(x1, y1, x2, y2));
}
void ExpAngleOfVector() {
  ExpressionCall call;
  const int32_t dx = call.NextInt(), dy = call.NextInt();
  SetInt(call.Result(), AngleOfVector(dx, -dy));
}
void ExpClamp() {
  ExpressionCall call;
  const RunValue value = call.Next(), low = call.Next(), high = call.Next();
  RunValue* r = call.Result();
  // One double among the three makes the whole comparison double; otherwise it stays in integers.
  if (value.Type == kValueDouble || low.Type == kValueDouble || high.Type == kValueDouble) {
    double v = ValueAsDouble(value);
    const double lo = ValueAsDouble(low), hi = ValueAsDouble(high);
    // The negated test also sends a NaN value to the low bound. The high bound is applied last and
    // wins if the bounds are crossed: 7 with low 10 and high 5 gives 5.
    if (!(v > lo)) v = lo;
    if (!(hi > v)) v = hi;
    SetDouble(r, v);
    return;
  }
  int32_t v = ValueAsInt(value);
  const int32_t lo = ValueAsInt(low), hi = ValueAsInt(high);
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  SetInt(r, v);
}
void ExpRandomBetween() {
  ExpressionCall call;
  RunFrame* run = CurrentRunFrame();
  const int32_t a = call.NextInt(), b = call.NextInt();
  const uint32_t span = static_cast<uint32_t>(b - a + 1) & 0xFFFF;
  // Advances the frame's shared 16-bit seed, after any draws made inside the arguments. Scaling
  // then picks the value: for 1 to 6 the span is 6, and a seed of 32768 gives 1 + 3 = 4.
  run->RandomSeed = static_cast<uint16_t>(run->RandomSeed * 31415u + 1u);
  SetInt(call.Result(), a + static_cast<int32_t>((static_cast<uint32_t>(run->RandomSeed) * span) >> 16));
}

}  // namespace

// Saves the level before any argument is evaluated. run_ must stay declared ahead of level_, whose
// initialiser reads it. Tokens with a negative type have no object.
ExpressionCall::ExpressionCall() : run_(CurrentRunFrame()), level_(run_ ? run_->ValueStackIndex : 0), object_(nullptr) {
  if (!run_ || !run_->TokenPointer) return;
  const uint8_t* token = Token(run_);
  if (CodeType(static_cast<uint32_t>(TokenCode(token))) >= 0) object_ = GetExpressionObject(ReadU16At(token + 8));
}

RunValue ExpressionCall::Next() {
  RunValue value{};
  SetInt(&value, 0);
  if (!run_ || !run_->TokenPointer) return value;
  // Over the routine's token, or the separator the last argument stopped on;
  // never past the expression's end.
  const uint8_t* token = Token(run_);
  if (TokenCode(token) == 0) return value;
  run_->TokenPointer = const_cast<uint8_t*>(token) + TokenSize(token);
  // The value is copied out and the index set back, so the next argument starts from the same
  // level and Result() still finds the routine's own slot.
  value = *EvaluateExpression();
  run_->ValueStackIndex = level_;
  return value;
}

int32_t ExpressionCall::NextInt() { return ValueAsInt(Next()); }

RunValue* ExpressionCall::Result() const {
  // Takes the write when there is no frame or the level is out of range, so Result() never returns
  // null.
  static RunValue spare;
  if (!run_ || level_ < 0 || level_ >= kValueLevels) return &spare;
  return run_->ValueSlots[level_];
}

int32_t AngleOfVector(int32_t dx, int32_t dy) {
  const float a = std::atan2(static_cast<float>(dy), static_cast<float>(dx)) * 180.0f / 3.1415927f;
  // Cutting comes before the wrap: -30.6 becomes -30 and then 330, while -0.4 becomes 0, so 360
  // never appears.
  int32_t degrees = static_cast<int32_t>(a);
  if (degrees < 0) degrees += 360;
  return degrees;
}

void RegisterCommonExpressions() {
  ExpressionRoutine* e = EventRoutines.Common.Expressions;
  e[1] = ExpY;
  e[2] = ExpAnimationFrame;
  e[3] = ExpMovementValue<0>;
  e[4] = ExpMovementValue<1>;
  e[5] = ExpMovementValue<2>;
  e[6] = ExpDirection;
  e[7] = ExpLeft;
  e[8] = ExpRight;
  e[9] = ExpTop;
  e[10] = ExpBottom;
  e[11] = ExpX;
  e[12] = ExpFixedValue;
  e[13] = ExpFlag;
  e[14] = ExpAnimationNumber;
  e[15] = ExpObjectCount;
  e[16] = ExpAlterableValue;
  e[17] = ExpSemiTransparency;
  e[18] = ExpMovementNumber;
  e[19] = ExpAlterableString;
  e[20] = ExpFontName;
  e[21] = ExpFontSize;
  e[22] = ExpTextColor;
  e[23] = ExpLayer;
  e[24] = ExpGravity;
  e[25] = ExpActionPointX;
  e[26] = ExpActionPointY;
  e[27] = ExpAlphaCoefficient;
  e[28] = ExpRGBCoefficient;
  e[29] = ExpEffectParameter;
  e[30] = ExpAlterableValueByIndex;
  e[31] = ExpAlterableStringByIndex;
  e[32] = ExpDistanceTo;
  e[33] = ExpAngleTo;
  e[34] = ExpLoopIndex;
  // The service code is the expression number shifted left by 8 bits: 35 is 0x23, hence 0x2300.
  // The flag marks answers that are float bits.
  e[35] = ExpEngineQuery<0x2300, false>;
  e[36] = ExpEngineQuery<0x2400, false>;
  e[37] = ExpEngineQuery<0x2500, false>;
  e[38] = ExpEngineQuery<0x2600, true>;
  e[39] = ExpEngineQuery<0x2700, true>;
  e[40] = ExpWidth;
  e[41] = ExpHeight;
  e[42] = ExpEngineQuery<0x2A00, true>;
  e[43] = ExpEngineQuery<0x2B00, true>;
  e[44] = ExpObjectName;
  SystemEventRoutines& system = SystemRoutinesOf(-1);
  system.Expressions[62] = ExpDistanceBetween;
  system.Expressions[63] = ExpAngleOfVector;
  system.Expressions[64] = ExpClamp;
  system.Expressions[65] = ExpRandomBetween;
}

}  // namespace velm
