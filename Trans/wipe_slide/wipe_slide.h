// The transitions that uncover the new picture in growing strips or slide
// parts of the pictures: bands, door, scrolling, advanced scrolling, back,
// push, open, square, line, zigzag 2 and weft. Unless a class draws source 1
// itself, the destination is expected to hold the old picture already and
// only the uncovered parts of source 2 are drawn.
#pragma once

#include <memory>

#include "dialogs/resource_ids.h"
#include "object/transition_impl.h"
#include "wipe_slide/wipe_slide_params.h"
#include "velm/transition.h"

namespace velm::wipe {

// Bands of one size open side by side; the step returns the strips it drew.
class CBands : public TransitionClass<CBands>, public BandsParams {
 public:
  static constexpr uint32_t kId = TransitionCode("BAND"), kMode = 3, kNameId = IDS_BANDS, kTemplateId = IDD_BANDS;
  VELM_TRANSITION_CONTROLS;
  VELM_TRANSITION_STEP;

 private:
  int64_t bandCount_ = 0, band_ = 0, drawn_ = 0;
  std::unique_ptr<RECT[]> rects_;  // bandCount_ + 2 entries
};

// Two strips from the centre outwards or from the edges inwards.
class CDoor : public TransitionClass<CDoor>, public DoorParams {
 public:
  static constexpr uint32_t kId = TransitionCode("DOOR"), kMode = 3, kNameId = IDS_DOOR, kTemplateId = IDD_DOOR;
  VELM_TRANSITION_CONTROLS;
  VELM_TRANSITION_STEP;

 private:
  int64_t half_ = 0;
};

// The whole new picture slides in from one side.
class CScrolling : public TransitionClass<CScrolling>, public ScrollingParams {
 public:
  static constexpr uint32_t kId = TransitionCode("SCRL"), kMode = 11, kNameId = IDS_SCROLLING,
                            kTemplateId = IDD_SCROLLING;
  VELM_TRANSITION_CONTROLS;
  VELM_TRANSITION_STEP;

 private:
  int64_t drawn_ = 0;
};

// Thirds or sevenths of the picture slide or wipe in; style 8 draws one of
// the others at random.
class CAdvancedScrolling : public TransitionClass<CAdvancedScrolling>, public AdvancedScrollingParams {
 public:
  static constexpr uint32_t kId = TransitionCode("SE00"), kMode = 11, kNameId = IDS_ADVANCED_SCROLLING,
                            kTemplateId = IDD_ADVANCED_SCROLLING;
  CAdvancedScrolling();
  VELM_TRANSITION_CONTROLS;
  VELM_TRANSITION_STEP;

 private:
  uint32_t runStyle_ = 0;
};

// The old picture leaves (shrinking, sliding or opening) over the new one.
class CBack : public TransitionClass<CBack>, public BackParams {
 public:
  static constexpr uint32_t kId = TransitionCode("SE10"), kMode = 3, kNameId = IDS_BACK, kTemplateId = IDD_BACK;
  VELM_TRANSITION_CONTROLS;
  VELM_TRANSITION_STEP;
};

// Half of the new picture slides in, then pushes into place.
class CPush : public TransitionClass<CPush>, public PushParams {
 public:
  static constexpr uint32_t kId = TransitionCode("SE06"), kMode = 3, kNameId = IDS_PUSH, kTemplateId = IDD_PUSH;
  VELM_TRANSITION_CONTROLS;
  VELM_TRANSITION_STEP;

 private:
  bool halfDone_ = false;
};

// A cross grows from the centre, then the quarters open outwards.
class COpen : public TransitionClass<COpen>, public OpenParams {
 public:
  static constexpr uint32_t kId = TransitionCode("SE05"), kMode = 3, kNameId = IDS_OPEN, kTemplateId = IDD_OPEN;
  VELM_TRANSITION_STEP;
};

// A centre rectangle grows while bands close in from the edges.
class CSquare : public TransitionClass<CSquare>, public SquareParams {
 public:
  static constexpr uint32_t kId = TransitionCode("SE01"), kMode = 3, kNameId = IDS_SQUARE,
                            kTemplateId = IDD_SQUARE;
  VELM_TRANSITION_CONTROLS;
  VELM_TRANSITION_STEP;
};

// Lines uncovered alternately from each side.
class CLine : public TransitionClass<CLine>, public LineParams {
 public:
  static constexpr uint32_t kId = TransitionCode("SE03"), kMode = 3, kNameId = IDS_LINE, kTemplateId = IDD_LINE;
  VELM_TRANSITION_CONTROLS;
  VELM_TRANSITION_STEP;
};

// Pairs of line groups swept from opposite sides, one pair after the other.
class CZigZag2 : public TransitionClass<CZigZag2>, public ZigZag2Params {
 public:
  static constexpr uint32_t kId = TransitionCode("SE04"), kMode = 3, kNameId = IDS_ZIGZAG2,
                            kTemplateId = IDD_ZIGZAG2;
  VELM_TRANSITION_CONTROLS;
  VELM_TRANSITION_STEP;

 private:
  int64_t pair_ = 0;
  bool otherSide_ = false;
};

// Weft: single pixels woven in from two or four directions.
class CTrame : public TransitionClass<CTrame>, public TrameParams {
 public:
  static constexpr uint32_t kId = TransitionCode("SE13"), kMode = 3, kNameId = IDS_WEFT, kTemplateId = IDD_WEFT;
  VELM_TRANSITION_CONTROLS;
  VELM_TRANSITION_STEP;

 private:
  int64_t rowsDrawn_ = 0, columnsDrawn_ = 0;
};

}  // namespace velm::wipe
