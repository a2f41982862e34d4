// The transitions that uncover the new picture in growing strips or slide
// parts of the pictures: bands, door, scrolling, advanced scrolling, back,
// push, open, square, line, zigzag 2 and weft. Unless a class draws source 1
// itself, the destination is expected to hold the old picture already and
// only the uncovered parts of source 2 are drawn.
#pragma once

#include <memory>

#include "dialogs/resource_ids.h"
#include "object/transition_impl.h"
#include "velm/transition.h"

namespace velm::wipe {

// Bands of one size open side by side; the step returns the strips it drew.
class CBands : public TransitionClass<CBands> {
 public:
  static constexpr uint32_t kId = TransitionCode("BAND"), kMode = 3, kNameId = IDS_BANDS, kTemplateId = IDD_BANDS;
  void Fields(ParamBlock& block) {
    block.U16(count);
    block.U16(direction);
  }
  VELM_TRANSITION_CONTROLS;
  VELM_TRANSITION_STEP;

  uint16_t count = 1, direction = 0;

 private:
  int64_t bandCount_ = 0, band_ = 0, drawn_ = 0;
  std::unique_ptr<RECT[]> rects_;  // bandCount_ + 2 entries
};

// Two strips from the centre outwards or from the edges inwards.
class CDoor : public TransitionClass<CDoor> {
 public:
  static constexpr uint32_t kId = TransitionCode("DOOR"), kMode = 3, kNameId = IDS_DOOR, kTemplateId = IDD_DOOR;
  void Fields(ParamBlock& block) { block.U16(direction); }
  VELM_TRANSITION_CONTROLS;
  VELM_TRANSITION_STEP;

  uint16_t direction = 0;

 private:
  int64_t half_ = 0;
};

// The whole new picture slides in from one side.
class CScrolling : public TransitionClass<CScrolling> {
 public:
  static constexpr uint32_t kId = TransitionCode("SCRL"), kMode = 11, kNameId = IDS_SCROLLING,
                            kTemplateId = IDD_SCROLLING;
  void Fields(ParamBlock& block) { block.U32(direction); }
  VELM_TRANSITION_CONTROLS;
  VELM_TRANSITION_STEP;

  uint32_t direction = 0;

 private:
  int64_t drawn_ = 0;
};

// Thirds or sevenths of the picture slide or wipe in; style 8 draws one of
// the others at random.
class CAdvancedScrolling : public TransitionClass<CAdvancedScrolling> {
 public:
  static constexpr uint32_t kId = TransitionCode("SE00"), kMode = 11, kNameId = IDS_ADVANCED_SCROLLING,
                            kTemplateId = IDD_ADVANCED_SCROLLING;
  // The style that chooses at random.
  static constexpr uint32_t kRandomStyle = 8;
  CAdvancedScrolling();
  void Fields(ParamBlock& block) { block.U32(style); }
  VELM_TRANSITION_CONTROLS;
  VELM_TRANSITION_STEP;

  uint32_t style = 0;

 private:
  uint32_t runStyle_ = 0;
};

// The old picture leaves (shrinking, sliding or opening) over the new one.
class CBack : public TransitionClass<CBack> {
 public:
  static constexpr uint32_t kId = TransitionCode("SE10"), kMode = 3, kNameId = IDS_BACK, kTemplateId = IDD_BACK;
  void Fields(ParamBlock& block) { block.U32(style); }
  VELM_TRANSITION_CONTROLS;
  VELM_TRANSITION_STEP;

  uint32_t style = 0;
};

// Half of the new picture slides in, then pushes into place.
class CPush : public TransitionClass<CPush> {
 public:
  static constexpr uint32_t kId = TransitionCode("SE06"), kMode = 3, kNameId = IDS_PUSH, kTemplateId = IDD_PUSH;
  void Fields(ParamBlock& block) { block.U32(corner); }
  VELM_TRANSITION_CONTROLS;
  VELM_TRANSITION_STEP;

  uint32_t corner = 0;

 private:
  bool halfDone_ = false;
};

// A cross grows from the centre, then the quarters open outwards.
class COpen : public TransitionClass<COpen> {
 public:
  static constexpr uint32_t kId = TransitionCode("SE05"), kMode = 3, kNameId = IDS_OPEN, kTemplateId = IDD_OPEN;
  void Fields(ParamBlock& block) { block.U32(unused); }
  VELM_TRANSITION_STEP;

  uint32_t unused = 0;  // stored, no effect on drawing
};

// A centre rectangle grows while bands close in from the edges.
class CSquare : public TransitionClass<CSquare> {
 public:
  static constexpr uint32_t kId = TransitionCode("SE01"), kMode = 3, kNameId = IDS_SQUARE,
                            kTemplateId = IDD_SQUARE;
  void Fields(ParamBlock& block) {
    block.U32(choice);
    block.U32(size);
    block.U32(stretch);
  }
  VELM_TRANSITION_CONTROLS;
  VELM_TRANSITION_STEP;

  uint32_t choice = 0;  // shown by the dialog, no effect on drawing
  uint32_t size = 50;   // percent of the picture the centre rectangle reaches
  uint32_t stretch = 0;
};

// Lines uncovered alternately from each side.
class CLine : public TransitionClass<CLine> {
 public:
  static constexpr uint32_t kId = TransitionCode("SE03"), kMode = 3, kNameId = IDS_LINE, kTemplateId = IDD_LINE;
  void Fields(ParamBlock& block) {
    block.U32(lines);
    block.U32(vertical);
    block.U32(scrolling);
  }
  void Clamp();
  VELM_TRANSITION_CONTROLS;
  VELM_TRANSITION_STEP;

  uint32_t lines = 2, vertical = 0, scrolling = 0;
};

// Pairs of line groups swept from opposite sides, one pair after the other.
class CZigZag2 : public TransitionClass<CZigZag2> {
 public:
  static constexpr uint32_t kId = TransitionCode("SE04"), kMode = 3, kNameId = IDS_ZIGZAG2,
                            kTemplateId = IDD_ZIGZAG2;
  void Fields(ParamBlock& block) {
    block.U32(vertical);
    block.U32(lines);
  }
  void Clamp();
  VELM_TRANSITION_CONTROLS;
  VELM_TRANSITION_STEP;

  uint32_t vertical = 0, lines = 4;

 private:
  int64_t pair_ = 0;
  bool otherSide_ = false;
};

// Weft: single pixels woven in from two or four directions.
class CTrame : public TransitionClass<CTrame> {
 public:
  static constexpr uint32_t kId = TransitionCode("SE13"), kMode = 3, kNameId = IDS_WEFT, kTemplateId = IDD_WEFT;
  void Fields(ParamBlock& block) { block.U32(kind); }
  VELM_TRANSITION_CONTROLS;
  VELM_TRANSITION_STEP;

  uint32_t kind = 2;

 private:
  int64_t rowsDrawn_ = 0, columnsDrawn_ = 0;
};

}  // namespace velm::wipe
