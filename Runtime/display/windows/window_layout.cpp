/*
 * Works out where windows go and which screen mode to use, purely from the sizes and rectangles
 * passed in; nothing is kept between calls. Frame placement and the monitor fit return new values,
 * while dock arrangement updates the caller's list and margins in place. The mode choice walks the
 * list once for a mode large enough and, if that fails and stretching is allowed, once more for a
 * near one.
 */
#include "display/windows/window_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velm {

FramePlacementResult ComputeFramePlacement(const FramePlacementInput& in) {
  const int currentWidth = in.current.right - in.current.left;
  const int currentHeight = in.current.bottom - in.current.top;
  // Both start as the current rectangle, so a case that sets only the size leaves the window where
  // it is, and a case that sets neither reports no change.
  POINT position = {in.current.left, in.current.top};
  SIZE size = {currentWidth, currentHeight};
  switch (in.sizing) {
    case FrameSizing::DockedSubApp:
      size = {in.dockedWidth, in.dockedHeight};
      break;
    case FrameSizing::SubAppTakesSize:
    case FrameSizing::MdiTop:
      break;
    case FrameSizing::SubApp:
      size = {std::min(in.dockedWidth, in.frameWidth), std::min(in.dockedHeight, in.frameHeight)};
      break;
    case FrameSizing::StretchAspect: {
      const int cw = in.clientWidth, ch = in.clientHeight;
      const int fw = in.displayWidth, fh = in.displayHeight;
      // A zero dimension on either side leaves that value unscaled.
      const double rw = cw ? static_cast<double>(fw) / cw : 0.0;
      const double rh = ch ? static_cast<double>(fh) / ch : 0.0;
      // The side with the larger ratio fills the client and the other follows from the
      // proportions. For a 320 x 200 display in an 800 x 600 client, 0.4 beats 0.33, so the size
      // is 800 x 500 and the position (0, 50). The product is taken in 64 bits because two large
      // sizes can overflow an int.
      if (rw > rh)
        size = {cw, fw ? static_cast<int>(static_cast<int64_t>(fh) * cw / fw) : fh};
      else
        size = {fh ? static_cast<int>(static_cast<int64_t>(fw) * ch / fh) : fw, ch};
      // The division rounds down and a client side may be 0, so each side is held at 1 pixel or
      // more before centring.
      size.cx = std::max<LONG>(size.cx, 1);
      size.cy = std::max<LONG>(size.cy, 1);
      position = {(cw - size.cx) / 2, (ch - size.cy) / 2};
      break;
    }
    case FrameSizing::Stretch:
      position = {0, 0};
      size = {in.clientWidth, in.clientHeight};
      break;
    case FrameSizing::Fixed:
      size = {in.displayWidth, in.displayHeight};
      // A frame wider than the space gets a negative position and overhangs both sides equally:
      // 800 in 640 starts at -80.
      if (!in.noCentring)
        position = {(std::min(in.clientWidth, in.monitorWidth) - size.cx) / 2,
                    (std::min(in.clientHeight, in.monitorHeight) - size.cy) / 2};
      break;
  }
  const bool moved = position.x != in.current.left || position.y != in.current.top;
  const bool resized = size.cx != currentWidth || size.cy != currentHeight;
  return {position, size, moved, resized};
}

bool ArrangeDocks(std::vector<DockedWindow>& windows, int clientWidth, int clientHeight, DockMargins* margins) {
  if (clientWidth == 0 && clientHeight == 0) return false;
  DockMargins m = {0, 0, 0, 0};
  // Top and bottom windows come first because the left and right ones are fitted between the
  // finished top and bottom margins. A margin is the largest docked size among the shown windows
  // of its side, not their sum; hidden windows add nothing to it but still get their coordinates.
  for (DockedWindow& w : windows) {
    if (w.side == 1) {
      if (w.shown) m.top = std::max(m.top, w.dockedHeight);
      w.width = clientWidth;
    } else if (w.side == 3) {
      if (w.shown) m.bottom = std::max(m.bottom, w.dockedHeight);
      w.y = clientHeight - m.bottom;
      w.width = clientWidth;
    }
  }
  for (DockedWindow& w : windows) {
    if (w.side == 0) {
      if (w.shown) m.left = std::max(m.left, w.dockedWidth);
    } else if (w.side == 2) {
      if (w.shown) m.right = std::max(m.right, w.dockedWidth);
      w.x = clientWidth - m.right;
    } else {
      continue;
    }
    w.y = m.top;
    // Top and bottom margins together may exceed the client height; the height then stays at 0
    // instead of going negative.
    w.height = std::max(0, clientHeight - m.top - m.bottom);
  }
  *margins = m;
  return true;
}

namespace {

bool Between(int value, int low, int high) { return value >= low && value <= high; }

bool SameMode(const ScreenMode& a, const ScreenMode& b) {
  return a.width == b.width && a.height == b.height && a.bits == b.bits;
}

// One walk over the modes. Returns true when an exact match ended it.
bool Walk(const std::vector<ScreenMode>& modes, const ScreenMode& request, bool closest, const AspectFilter& filter,
          ScreenMode* best, bool* found) {
  for (const ScreenMode& mode : modes) {
    // The width test guards the division, so a mode of width 0 passes the filter.
    if (filter.on && mode.width > 0 &&
        std::fabs(static_cast<double>(mode.height) / mode.width - filter.ratio) > filter.tolerance)
      continue;
    if (SameMode(mode, request)) {
      *best = mode;
      *found = true;
      return true;
    }
    // The first mode that fits becomes the one to beat. When looking for the closest, only its
    // colour depth has to suffice, as its size may lie on either side of the request.
    if (!*found) {
      const bool fits = closest ? mode.bits >= request.bits
                                : mode.width >= request.width && mode.height >= request.height &&
                                      mode.bits >= request.bits;
      if (fits) {
        *best = mode;
        *found = true;
      }
      continue;
    }
    // A mode replaces the best only if it is at least as good in all three values. With 800 x 600
    // asked for and 1024 x 768 held, 1280 x 720 is refused for its width although its height is
    // nearer.
    const bool better =
        closest ? std::abs(mode.width - request.width) < std::abs(best->width - request.width) &&
                      std::abs(mode.height - request.height) < std::abs(best->height - request.height) &&
                      Between(mode.bits, request.bits, best->bits)
                : Between(mode.width, request.width, best->width) && Between(mode.height, request.height, best->height) &&
                      Between(mode.bits, request.bits, best->bits);
    if (better) *best = mode;
  }
  return false;
}

}  // namespace

bool ChooseScreenMode(const std::vector<ScreenMode>& modes, ScreenMode request, bool stretch,
                      const AspectFilter& filter, int monitorWidth, int monitorHeight, ScreenMode* chosen) {
  ScreenMode best = {100000, 100000, 0};
  bool found = false;
  Walk(modes, request, false, filter, &best, &found);
  // The second walk runs only when nothing was found, so it never compares against the starting
  // value of `best`: its first fitting mode overwrites that.
  if (!found && stretch) Walk(modes, request, true, filter, &best, &found);
  *chosen = found ? best : ScreenMode{monitorWidth, monitorHeight, 32};
  return found;
}

// The size is cut before the shift, so the shift cannot push the left or top edge below 0. On an
// 800 wide monitor, 100 to 1000 is cut to 100 to 900 and then moved to 0 to 800.
RECT KeepInsideMonitor(RECT window, int monitorWidth, int monitorHeight) {
  const int width = std::min<int>(window.right - window.left, monitorWidth);
  const int height = std::min<int>(window.bottom - window.top, monitorHeight);
  window.right = window.left + width;
  window.bottom = window.top + height;
  if (window.right > monitorWidth) OffsetRect(&window, monitorWidth - window.right, 0);
  if (window.bottom > monitorHeight) OffsetRect(&window, 0, monitorHeight - window.bottom);
  return window;
}

}  // namespace velm
