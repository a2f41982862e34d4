// Fade: the new picture blends in over the old one. Step blends whole
// surfaces with the blend ink (coefficient 0 opaque, 128 invisible); StepEx
// draws a fading object straight onto the destination, its fade folded into
// the object's own ink effect.
#include <algorithm>

#include "common/drawing.h"
#include "common/pixel_copy.h"
#include "velm/effect.h"
#include "velm/ink_effects.h"
#include "velm/surface_handle.h"
#include "whole_image/whole_image.h"

namespace velm::wipe {

namespace {

// The object's own alpha (0..255) from its ink effect and parameter.
int64_t ObjectAlpha(int inkEffect, uintptr_t inkParameter) {
  const int code = inkEffect & kEffectCodeMask;
  const uint32_t parameter = static_cast<uint32_t>(inkParameter);
  if (code == INK_SHADER) {
    auto* effect = reinterpret_cast<CEffectEx*>(inkParameter);
    return effect ? static_cast<uint32_t>(effect->GetIndex()) >> 24 : 255;
  }
  if (inkEffect & kEffectAlphaCoefficient) return parameter >> 24;
  // A blend coefficient above 127 keeps less than nothing of the object: 0.
  if (code == INK_BLEND) return parameter == 128 ? 0 : std::clamp<int64_t>(255 - 2 * int64_t{parameter}, 0, 255);
  return 255;
}

}  // namespace

int CFade::Query(int code, int value) { return code == kTransitionQueryHardware && value != 0; }

int CFade::Step(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2, int flags, RECT**) {
  StepTime t;
  const StepStart start = BeginStep(destination, source1, source2, nullptr, &t);
  if (!start) return 0;
  if (start == kFirstStep) keepsFourthByte_ = BlendKeepsFourthByte(destination);
  if (t.Whole()) return ShowWhole(source2, destination);
  const int mode = (flags & kTransitionTransparent) ? 1 : 0;
  const int64_t gone = t.Part(128);
  // Source 2 over source 1 fading in, source 1 over source 2 fading out.
  if (flags & kTransitionIn)
    BlendPictures(destination, source1, source2, mode, static_cast<uintptr_t>(128 - gone), keepsFourthByte_);
  else
    BlendPictures(destination, source2, source1, mode, static_cast<uintptr_t>(gone), keepsFourthByte_);
  return 1;
}

int CFade::StepEx(cSurfaceHandle* destination, int x, int y, cSurfaceHandle* source1, cSurfaceHandle* source2,
                  int flags, void*, int blitMode, int inkEffect, uintptr_t inkParameter, int blitFlags) {
  StepTime t;
  if (!BeginStep(destination, source1, source2, nullptr, &t)) return 0;

  // How far the faded image shows (0..255), and the object's alpha with it.
  int64_t shown = t.d ? t.Part(255) : 255;
  if (!(flags & kTransitionIn)) shown = 255 - shown;
  const int64_t alpha = ObjectAlpha(inkEffect, inkParameter) * shown / 255;

  // The object's ink with the fade folded in.
  const int code = inkEffect & kEffectCodeMask;
  int fadedInk = inkEffect;
  uintptr_t fadedParameter = inkParameter;
  CEffectEx* shader = code == INK_SHADER ? reinterpret_cast<CEffectEx*>(inkParameter) : nullptr;
  if (code == INK_SHADER) {
    // The effect's colour word carries the alpha during the draw.
  } else if (inkEffect & kEffectAlphaCoefficient) {
    fadedParameter = (inkParameter & 0xFFFFFF) | static_cast<uintptr_t>(alpha) << 24;
  } else if (code == INK_BLEND) {
    fadedParameter = alpha == 0 ? 128 : static_cast<uintptr_t>((255 - alpha) / 2);
  } else {
    fadedInk = inkEffect | kEffectAlphaCoefficient;
    fadedParameter = static_cast<uintptr_t>(alpha) << 24 | 0xFFFFFF;
  }

  cSurfaceHandle* faded = (flags & kTransitionIn) ? source2 : source1;
  cSurfaceHandle* background = (flags & kTransitionIn) ? source1 : source2;
  auto drawFaded = [&](int mode) {
    const int saved = shader ? shader->GetIndex() : 0;
    if (shader) shader->SetIndex(static_cast<int>((static_cast<uint32_t>(saved) & 0xFFFFFF) | alpha << 24));
    faded->Blit(destination, x, y, mode, fadedInk, fadedParameter, blitFlags);
    if (shader) shader->SetIndex(saved);
  };

  if (flags & kTransitionBackground) {
    drawFaded(blitMode);
  } else if (NeedsComposedImage(blitMode, inkEffect, inkParameter)) {
    // The fade is composed first; the object's own ink then applies to the
    // composed picture as it would to the object.
    cSurfaceHandle* composed = GetWorkSurface(faded);
    if (!composed) return 0;
    composed->BeginRendering(0, 0);
    background->CopyTo(composed);
    faded->Blit(composed, 0, 0, 0, kEffectAlphaCoefficient, static_cast<uintptr_t>(shown) << 24 | 0xFFFFFF, 0);
    composed->EndRendering();
    composed->Blit(destination, x, y, blitMode, inkEffect, inkParameter, blitFlags);
  } else {
    background->Blit(destination, x, y, 0, 0, 0, 0);
    drawFaded(destination->GetDriver() >= SURF_DRIVER_D3D11 ? 1 : blitMode);
  }
  return 1;
}

}  // namespace velm::wipe
