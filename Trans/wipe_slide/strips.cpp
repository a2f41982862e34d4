// Bands, door, scrolling and advanced scrolling: strips of the new picture
// uncovered or slid in.
#include "common/drawing.h"
#include "common/seams.h"
#include "dialogs/dialog_controls.h"
#include "velm/surface_handle.h"
#include "wipe_slide/wipe_slide.h"

namespace velm::wipe {

namespace {

// Any other value counts as horizontal, so extents then come from the width.
bool Vertical(uint32_t direction) { return direction == 2 || direction == 3; }

}  // namespace

// ---- Bands ----

void CBands::WriteControls(HWND dialog) {
  SetupNumber(dialog, IDC_COUNT_EDIT, IDC_COUNT_SPIN, 1, 5000, count);
  SetRadio(dialog, IDC_FIRST_OPTION, 4, direction);
}
void CBands::ReadControls(HWND dialog) {
  count = static_cast<uint16_t>(GetNumber(dialog, IDC_COUNT_EDIT, 1, 5000, count));
  direction = static_cast<uint16_t>(GetRadio(dialog, IDC_FIRST_OPTION, 4, direction));
}

// All bands open by the same amount, and a step copies only the strip added since the previous
// one. The destination must therefore keep what earlier steps drew.
int CBands::Step(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2, int,
                 RECT** changed) {
  // Cleared before the early returns, so a step that lists nothing leaves the caller with null and
  // not an old pointer.
  if (changed) *changed = nullptr;
  StepTime t;
  const StepStart begun = BeginStep(destination, source1, source2, source1, &t);
  if (begun == kCannotDraw) return 0;
  if (begun == kFirstStep) {
    const int64_t extent = Vertical(direction) ? runHeight : runWidth;
    bandCount_ = count ? count : 1;
    // Rounded up so that the bands reach the far edge: 640 pixels in 7 bands give 646 / 7 = 92,
    // and 7 * 92 = 644 overhangs by 4.
    band_ = (extent + bandCount_ - 1) / bandCount_;
    if (band_ == 0) {
      // An empty source: bands of one pixel, as many as it has (none).
      band_ = 1;
      bandCount_ = extent;
    }
    drawn_ = 0;
    // There is room for one rectangle per band and the closing empty one. If the allocation fails,
    // the bands are still drawn, only without a list.
    rects_.reset(new (std::nothrow) RECT[bandCount_ + 2]);
  }
  if (bandCount_ <= 0 || band_ <= 0 || t.Whole()) return ShowWhole(source2, destination);
  const int64_t pos = t.Part(band_);
  // On a small band several steps can give the same whole pixel; there is nothing to add then.
  if (pos <= drawn_) return 1;
  const int64_t W = runWidth, H = runHeight, strip = pos - drawn_;
  int64_t listed = 0;
  for (int64_t i = 0; i < bandCount_; ++i) {
    int64_t x = 0, y = 0, w = W, h = H;
    switch (direction) {
      case 0: x = i * band_ + drawn_, w = strip; break;
      // Counted from the right edge: with W 640, band_ 92, drawn_ 23 and pos 46, band 1 gets
      // columns 502 to 524, next to those it already has.
      case 1: x = W - i * band_ - pos, w = strip; break;
      case 2: y = i * band_ + drawn_, h = strip; break;
      case 3: y = H - i * band_ - pos, h = strip; break;
      default: continue;
    }
    CopySamePlace(source2, destination, x, y, w, h);
    if (!rects_) continue;
    // The list holds the changed part of the picture; never an empty
    // rectangle, which would end it.
    const int64_t left = x < 0 ? 0 : x, top = y < 0 ? 0 : y;
    // With more bands than pixels, some lie wholly outside. A band at x 700 in a width of 640 gets
    // right 640, less than left, and is not listed.
    const int64_t right = x + w > W ? W : x + w, bottom = y + h > H ? H : y + h;
    if (left < right && top < bottom)
      rects_[listed++] = RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                              static_cast<LONG>(bottom)};
  }
  // Moved on only after the loop, since every band's strip is measured from the old value.
  drawn_ = pos;
  if (rects_) {
    rects_[listed] = RECT{0, 0, 0, 0};
    // The array still belongs to rects_: the next step that draws overwrites it, and the first
    // step of a new run replaces it.
    if (changed) *changed = rects_.get();
  }
  return 1;
}

// ---- Door ----

void CDoor::WriteControls(HWND dialog) { SetRadio(dialog, IDC_FIRST_OPTION, 4, direction); }
void CDoor::ReadControls(HWND dialog) {
  direction = static_cast<uint16_t>(GetRadio(dialog, IDC_FIRST_OPTION, 4, direction));
}

int CDoor::Step(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2, int, RECT**) {
  StepTime t;
  const StepStart begun = BeginStep(destination, source1, source2, source1, &t);
  if (begun == kCannotDraw) return 0;
  if (begun == kFirstStep) half_ = (Vertical(direction) ? runHeight : runWidth) / 2;
  // An extent below 2 pixels has no half to open, so the new picture is shown at once.
  if (half_ == 0 || t.Whole()) return ShowWhole(source2, destination);
  // Both leaves are copied in full at each step. With an odd width such as 641 they cover 2 * 320
  // columns at most, and the last one appears with the whole picture.
  const int64_t W = runWidth, H = runHeight, a = t.Part(half_);
  if (a <= 0) return 1;
  switch (direction) {
    case 0:  // from the centre to the left and right edges
      CopySamePlace(source2, destination, W / 2 - a, 0, a, H);
      CopySamePlace(source2, destination, W / 2, 0, a, H);
      break;
    case 1:  // from the left and right edges to the centre
      CopySamePlace(source2, destination, 0, 0, a, H);
      CopySamePlace(source2, destination, W - a, 0, a, H);
      break;
    // Directions 2 and 3 do the same with rows: from the centre to the top and bottom edges, then
    // from those edges to the centre.
    case 2:
      CopySamePlace(source2, destination, 0, H / 2 - a, W, a);
      CopySamePlace(source2, destination, 0, H / 2, W, a);
      break;
    case 3:
      CopySamePlace(source2, destination, 0, 0, W, a);
      CopySamePlace(source2, destination, 0, H - a, W, a);
      break;
    default:
      break;
  }
  return 1;
}

// ---- Scrolling ----

void CScrolling::WriteControls(HWND dialog) { SetRadio(dialog, IDC_FIRST_OPTION, 4, direction); }
void CScrolling::ReadControls(HWND dialog) { direction = GetRadio(dialog, IDC_FIRST_OPTION, 4, direction); }

int CScrolling::Step(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2, int, RECT**) {
  StepTime t;
  const StepStart begun = BeginStep(destination, source1, source2, source1, &t);
  if (begun == kCannotDraw) return 0;
  if (begun == kFirstStep) drawn_ = 0;
  if (t.Whole()) return ShowWhole(source2, destination);
  const int64_t W = runWidth, H = runHeight;
  const int64_t c = t.Part(Vertical(direction) ? H : W);
  // The picture has not moved by a whole pixel since the last blit, so drawing again would change
  // nothing.
  if (c <= drawn_) return 1;
  switch (direction) {
    // With W 640 and c 160 the picture lies at -480 and shows its last 160 columns at the left
    // edge. Each position covers the previous strip, so nothing needs erasing.
    case 0: BlitWhole(source2, destination, c - W, 0, kCopyFlags); break;
    case 1: BlitWhole(source2, destination, W - c, 0, kCopyFlags); break;
    case 2: BlitWhole(source2, destination, 0, c - H, kCopyFlags); break;
    case 3: BlitWhole(source2, destination, 0, H - c, kCopyFlags); break;
    default: break;
  }
  drawn_ = c;
  return 1;
}

// ---- Advanced scrolling ----

CAdvancedScrolling::CAdvancedScrolling() { SeedRandomFromClock(); }

void CAdvancedScrolling::WriteControls(HWND dialog) { SetRadio(dialog, IDC_CHOICE0, 9, style); }
void CAdvancedScrolling::ReadControls(HWND dialog) { style = GetRadio(dialog, IDC_CHOICE0, 9, style); }

int CAdvancedScrolling::Step(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2, int,
                             RECT**) {
  StepTime t;
  const StepStart begun = BeginStep(destination, source1, source2, source2, &t);
  if (begun == kCannotDraw) return 0;
  // The style is settled once per run; a draw at each step would mix the movements.
  if (begun == kFirstStep) {
    // 0..7, and 8 (a plain copy) only for the largest draw.
    runStyle_ = style == kRandomStyle ? static_cast<uint32_t>(RandomDraw() * 8 / 32767) : style;
  }
  if (t.Whole() || runStyle_ > 7) return ShowWhole(source2, destination);
  const int64_t W = runWidth, H = runHeight, third = W / 3;
  const int64_t b = t.Part(third), d = t.Part(H);
  // Column (x, width) of source 2 slid in from the top or from the bottom.
  auto fromTop = [&](int64_t x, int64_t w) { CopyRect(source2, destination, x, 0, x, H - d, w, d); };
  // With H 480 and d 120, rows 0 to 119 land at y 360, so the top of the column leads. fromTop
  // puts rows 360 to 479 at y 0.
  auto fromBottom = [&](int64_t x, int64_t w) { CopyRect(source2, destination, x, H - d, x, 0, w, d); };
  if (runStyle_ <= 5) {
    // The outer thirds slide in from their sides.
    CopyRect(source2, destination, 0, 0, third - b, 0, b, H);
    // The piece starts at the left edge of its third and moves left as b grows; the left third
    // shows its right edge first.
    CopyRect(source2, destination, W - b, 0, 2 * W / 3, 0, b, H);
    const int64_t dh = t.Part(H / 2);
    switch (runStyle_) {
      case 0: fromTop(third, third); break;
      case 1: fromBottom(third, third); break;
      // Styles 2 and 3 uncover the middle third in place, from the top or the bottom, where 0 and
      // 1 slide it.
      case 2: CopySamePlace(source2, destination, third, 0, third, d); break;
      case 3: CopySamePlace(source2, destination, third, H - d, third, d); break;
      case 4:
        // The two halves of the middle third slide in from the top and bottom and meet at half
        // height; style 5 uncovers the same areas in place.
        CopyRect(source2, destination, third, 0, third, H / 2 - dh, third, dh);
        CopyRect(source2, destination, third, H - dh, third, H / 2, third, dh);
        break;
      default:
        CopySamePlace(source2, destination, third, 0, third, dh);
        CopySamePlace(source2, destination, third, H - dh, third, dh);
        break;
    }
  } else if (runStyle_ == 6) {
    fromBottom(0, third);
    fromTop(third, third);
    fromBottom(2 * third, third);
  } else {
    const int64_t g = W / 7;
    for (int64_t column = 0; column < 7; ++column) {
      // The last column is doubled to take in the remainder of the division: for W 640, g is 91
      // and seven columns end at 637, so the last runs from 546 past the right edge.
      const int64_t w = column == 6 ? 2 * g : g;
      if (column % 2 == 0)
        fromBottom(column * g, w);
      else
        fromTop(column * g, w);
    }
  }
  return 1;
}

}  // namespace velm::wipe
