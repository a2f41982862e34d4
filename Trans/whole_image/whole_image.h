// The transitions that change the whole picture by blending, scaling or
// turning: fade, zoom, zoom 2, stretch, stretch 2, turn and turn 2.
#pragma once

#include "dialogs/resource_ids.h"
#include "object/transition_impl.h"
#include "whole_image/whole_image_params.h"
#include "velm/transition.h"

namespace velm::wipe {

// Source 2 blends in over source 1; StepEx folds the fade into an object's
// own ink effect.
class CFade : public TransitionClass<CFade>, public NoParams {
 public:
  static constexpr uint32_t kId = TransitionCode("FADE"), kMode = 7, kNameId = IDS_FADE, kTemplateId = 0;
  int Query(int code, int value) override;
  VELM_TRANSITION_STEP;
  int StepEx(cSurfaceHandle* destination, int x, int y, cSurfaceHandle* source1, cSurfaceHandle* source2, int flags,
             void* unused, int blitMode, int inkEffect, uintptr_t inkParameter, int blitFlags) override;

 private:
  // How the library's blend fills the fourth byte of 32-bit pixels, tried at
  // the first step of a run.
  bool keepsFourthByte_ = false;
};

// Source 2 grows from the centre ("in"), or source 1 shrinks into it ("out").
class CZoom : public TransitionClass<CZoom>, public NoParams {
 public:
  static constexpr uint32_t kId = TransitionCode("ZOOM"), kMode = 15, kNameId = IDS_ZOOM, kTemplateId = 0;
  VELM_TRANSITION_STEP;
};

// A growing (direction 0) or shrinking (1) centre part of one image stretched
// over the whole destination.
class CZoom2 : public TransitionClass<CZoom2>, public Zoom2Params {
 public:
  static constexpr uint32_t kId = TransitionCode("SE11"), kMode = 11, kNameId = IDS_ZOOM2, kTemplateId = IDD_ZOOM2;
  VELM_TRANSITION_CONTROLS;
  VELM_TRANSITION_STEP;
};

// Source 2 stretched into a rectangle that grows from an anchor (0..9).
class CStretch : public TransitionClass<CStretch>, public StretchParams {
 public:
  static constexpr uint32_t kId = TransitionCode("SE07"), kMode = 11, kNameId = IDS_STRETCH,
                            kTemplateId = IDD_STRETCH;
  VELM_TRANSITION_CONTROLS;
  VELM_TRANSITION_STEP;

 private:
  int64_t sourceHalfWidth_ = 0, sourceHalfHeight_ = 0;
};

// Source 1 shrinks towards an anchor (0..10) during the first half, then
// source 2 grows from the opposite side.
class CStretch2 : public TransitionClass<CStretch2>, public Stretch2Params {
 public:
  static constexpr uint32_t kId = TransitionCode("SE09"), kMode = 11, kNameId = IDS_STRETCH2,
                            kTemplateId = IDD_STRETCH2;
  VELM_TRANSITION_CONTROLS;
  VELM_TRANSITION_STEP;

 private:
  bool secondPhase_ = false;
};

// Source 2 grows while its centre spirals in over source 1.
class CTurn : public TransitionClass<CTurn>, public TurnParams {
 public:
  static constexpr uint32_t kId = TransitionCode("SE08"), kMode = 3, kNameId = IDS_TURN, kTemplateId = IDD_TURN;
  VELM_TRANSITION_CONTROLS;
  VELM_TRANSITION_STEP;
};

// Source 1 spirals out of the picture over source 2.
class CTurn2 : public TransitionClass<CTurn2>, public Turn2Params {
 public:
  static constexpr uint32_t kId = TransitionCode("SE02"), kMode = 3, kNameId = IDS_TURN2, kTemplateId = IDD_TURN2;
  VELM_TRANSITION_CONTROLS;
  VELM_TRANSITION_STEP;

 private:
  uint32_t turns_ = 0;
};

}  // namespace velm::wipe
