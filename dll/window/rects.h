// Rectangle tests shared by the window's update list and the sprite engine
// (right and bottom exclusive).
#pragma once

#include <windows.h>

namespace velm {

// Strict overlap of two rectangles.
inline bool RectsMeet(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
inline RECT UniteRects(const RECT& a, const RECT& b) {
  return RECT{a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top, a.right > b.right ? a.right : b.right,
              a.bottom > b.bottom ? a.bottom : b.bottom};
}

}  // namespace velm
