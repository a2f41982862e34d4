// The frame effect as the frame-control object changes it: the effect by
// name, a shader effect's parameters and the colour coefficient. The record
// is the frame's stored effect block: {u32 code word, u32 parameter, ...};
// the code word's low 12 bits are the ink effect and bit 0x1000 says that the
// parameter is a colour coefficient 0xAARRGGBB (the blend effect's parameter
// is instead its coefficient 0 to 128).
#include <windows.h>

#include <cstring>

#include "data/effects/ink_effects.h"
#include "display/rendering/frame_rendering.h"
#include "events/values/run_values.h"
#include "ground/records/current_app.h"
#include "object_events/frame_control/frame_control.h"
#include "scene/images/runtime_images.h"
#include "velm/effect.h"

namespace velm {

namespace {

// The low 12 bits leave out the coefficient bit, so an effect compares equal with or without a
// colour.
constexpr uint32_t kInkMask = 0xFFF;
constexpr uint32_t kColourCoefficient = 0x1000;
constexpr uint32_t kBlend = 1, kShader = 13;
// Opaque white, the coefficient that changes nothing, doubles as the mark for no coefficient.
constexpr uint32_t kNone = 0xFFFFFFFF;

// A view of the frame's own bytes, not a copy: Set changes the frame at once. The words go through
// memcpy, so the block needs no alignment.
struct EffectRecord {
  uint8_t* at;
  uint32_t Code() const {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
  }
  uint32_t Param() const {
    uint32_t v;
    std::memcpy(&v, at + 4, 4);
    return v;
  }
  void Set(uint32_t code, uint32_t param) {
    std::memcpy(at, &code, 4);
    std::memcpy(at + 4, &param, 4);
  }
};

// Fails when the block is missing or too short for the two words; the record is then left unset
// and must not be used.
bool RecordOf(FrameData* frame, EffectRecord* out) {
  if (!frame || !frame->FrameEffect || frame->FrameEffectSize < 8) return false;
  out->at = frame->FrameEffect;
  return true;
}

// The blend coefficient's alpha: 0 for 128, else 255 - 2 x coefficient.
uint32_t BlendAlpha(uint32_t coefficient) { return coefficient == 128 ? 0 : (255 - 2 * coefficient) & 0xFF; }

// Turns 0x00BBGGRR into 0x00RRGGBB and back, since it is its own inverse; green and the top byte
// stay in place.
uint32_t SwapRedBlue(uint32_t c) { return (c & 0xFF00FF00u) | ((c & 0xFF) << 16) | ((c >> 16) & 0xFF); }

}  // namespace

// Swaps the effect but carries the coefficient over, converting between the three places it can
// live: the blend number, the shader instance or the parameter word. An unknown name leaves the
// old effect intact, as the lookup comes before any change.
void SetFrameEffect(const wchar_t* name) {
  FrameData* frame = CurrentFrame();
  EffectRecord record;
  if (!RecordOf(frame, &record)) return;
  uint32_t code = 0;
  CEffectEx* effect = nullptr;
  if (!InkEffectFromName(name, &code, &effect)) return;
  // The colour coefficient the old effect had (kNone: none).
  uint32_t c = kNone;
  const uint32_t old = record.Code() & kInkMask;
  if (old == kBlend) {
    c = BlendAlpha(record.Param()) << 24 | 0xFFFFFF;
  } else if (old == kShader) {
    if (auto* instance = static_cast<CEffectEx*>(frame->FrameEffectObject)) {
      // The instance's index holds the coefficient, so it must be read before the instance is
      // freed.
      c = static_cast<uint32_t>(instance->GetIndex());
      FreeFrameEffectInstance(frame);
    } else {
      c = record.Param();
    }
  } else if (record.Code() & kColourCoefficient) {
    c = record.Param();
  }
  // The upper 16 bits are kept; the lower 16 are replaced, which also drops the old coefficient
  // bit until it is set again below.
  uint32_t newCode = (record.Code() & ~0xFFFFu) | (code & 0xFFFF);
  uint32_t param = 0;
  if (code == kBlend) {
    // Inverse of BlendAlpha: alpha 127 gives (255 - 127) >> 1 = 64. Alpha 0 would give 127, which
    // reads back as alpha 1, so it is mapped to 128 directly. The colour is lost, as the blend
    // effect has no room for it.
    param = c < 0x01000000 ? 128 : (255 - (c >> 24)) >> 1;
  } else if (code == kShader) {
    if (effect) effect->SetIndex(static_cast<int>(c));
    frame->FrameEffectObject = effect;
    // The record keeps a copy of the coefficient, which is used whenever the frame has no
    // instance.
    param = c;
  } else if (c != kNone) {
    newCode |= kColourCoefficient;
    param = c;
  }
  record.Set(newCode, param);
  frame->EffectDirty = 1;
}

// Works only while the current effect is a shader; an unknown parameter name or an image that
// fails to load changes nothing.
void SetFrameEffectParam(const wchar_t* name, const RunValue& value, bool image) {
  FrameData* frame = CurrentFrame();
  EffectRecord record;
  if (!RecordOf(frame, &record) || (record.Code() & kInkMask) != kShader || !name) return;
  CEffectEx* instance = GetFrameEffectInstance(frame);
  if (!instance) return;
  char utf8[49] = {};
  WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, 48, nullptr, nullptr);
  // The conversion is offered 48 of the 49 bytes, so the last one ends the string even when the
  // name is too long.
  utf8[48] = 0;
  const int index = instance->GetParamIndex(utf8);
  if (index == -1) return;
  if (image) {
    // The file, when named, becomes an image of the bank that the parameter
    // shows.
    const wchar_t* file = value.Type == kValueString ? value.String : nullptr;
    uint16_t handle = 0;
    ImageLoadParams params{sizeof(ImageLoadParams), 0, 0, 0, 0, 0};
    if (!file || !*file || LoadImageFile(&handle, file, &params, false) != 1) return;
    instance->SetParamInt(kEffectExtraValueIndex, EffectContextValue(CurrentApp()));
    instance->SetParamTexture(index, handle);
    frame->EffectDirty = 1;
    return;
  }
  // Integers are set as integers and doubles narrowed to float; a value of another type, such as a
  // string, sets 0.
  if (value.Type == kValueInteger)
    instance->SetParamInt(index, ValueAsInt(value));
  else
    instance->SetParamFloat(index, value.Type == kValueDouble ? static_cast<float>(ValueAsDouble(value)) : 0.0f);
  frame->EffectDirty = 1;
}

void SetFrameCoefficient(bool alpha, int32_t value) {
  FrameData* frame = CurrentFrame();
  EffectRecord record;
  if (!RecordOf(frame, &record)) return;
  // The stored alpha is the complement of the clamped value: 0 stores 0xFF and 255 stores 0.
  // FrameCoefficientValue complements it again, so a value set here reads back the same.
  const uint32_t a = static_cast<uint32_t>(255 - (value < 0 ? 0 : value > 255 ? 255 : value)) << 24;
  const uint32_t rgb = SwapRedBlue(static_cast<uint32_t>(value)) & 0xFFFFFF;
  const uint32_t code = record.Code();
  if ((code & kInkMask) == kBlend) {
    // A blend number cannot hold a colour, so the effect becomes a plain coefficient. Blend 64
    // with colour 0x000000FF gives alpha 127 and red, 0x7FFF0000; setting alpha instead starts
    // from white.
    const uint32_t param = alpha ? (a | 0xFFFFFF) : (BlendAlpha(record.Param()) << 24 | rgb);
    if (param == kNone)
      record.Set(0, 0);
    else
      record.Set((code & ~kInkMask) | kColourCoefficient, param);
  } else if ((code & kInkMask) == kShader) {
    CEffectEx* instance = GetFrameEffectInstance(frame);
    if (!instance) return;
    // For a shader the live instance is changed and the record is not, which is why readers ask
    // the instance first.
    const uint32_t c = static_cast<uint32_t>(instance->GetIndex());
    instance->SetIndex(static_cast<int>(alpha ? ((c & 0xFFFFFF) | a) : ((c & 0xFF000000) | rgb)));
  } else {
    uint32_t c = record.Param();
    uint32_t newCode = code;
    if (!(code & kColourCoefficient)) {
      newCode |= kColourCoefficient;
      // Without the coefficient bit the parameter word is not a colour, so it is replaced by a
      // neutral start: white when alpha is set, opaque when the colour is.
      c = alpha ? 0xFFFFFF : (0xFF000000 | rgb);
    }
    c = alpha ? ((c & 0xFFFFFF) | a) : ((c & 0xFF000000) | rgb);
    // Opaque white with no ink effect has no visible result, so the record is cleared; another ink
    // effect keeps its code.
    if (c == kNone && (newCode & kInkMask) == 0)
      record.Set(0, 0);
    else
      record.Set(newCode, c);
  }
  frame->EffectDirty = 1;
}

int32_t FrameCoefficientValue(bool alpha) {
  FrameData* frame = CurrentFrame();
  EffectRecord record;
  if (!RecordOf(frame, &record)) return alpha ? 0 : 0xFFFFFF;
  const uint32_t code = record.Code();
  uint32_t c;
  if ((code & kInkMask) == kBlend) {
    // 128 would double to 256, so it reads as 255. Others come back even: 127 turned into blend by
    // SetFrameEffect is stored as 63 and reads as 126.
    if (alpha) return record.Param() == 128 ? 255 : static_cast<int32_t>(2 * record.Param());
    return 0xFFFFFF;
  } else if ((code & kInkMask) == kShader) {
    const auto* instance = static_cast<CEffectEx*>(frame->FrameEffectObject);
    c = instance ? static_cast<uint32_t>(const_cast<CEffectEx*>(instance)->GetIndex()) : record.Param();
  } else if (code & kColourCoefficient) {
    c = record.Param();
  } else {
    return alpha ? 0 : 0xFFFFFF;
  }
  if (alpha) return static_cast<int32_t>(255 - (c >> 24));
  return static_cast<int32_t>(SwapRedBlue(c) & 0xFFFFFF);
}

}  // namespace velm
