// Pixel-exact tests on 1-bit collision masks and on turned rectangles.
//
// Unturned, unscaled tests compare 64 pixels at a time (the rows of the
// second mask shifted into the first one's columns); scaled and turned tests
// visit only the set pixels of the first mask inside the common area and look
// each one up in the second.
#include <algorithm>
#include <cmath>

#include "sprite/collision_internal.h"

using velm::MaskView;
using velm::PlacedFrame;
using velm::maskbits::Bit;
using velm::maskbits::Load;
using velm::maskbits::LowBits;
using velm::maskbits::Trunc;

namespace {

inline int64_t RowBytes(int64_t width) { return velm::CollisionMaskRowBytes(width); }

// Calls `visit(X)` for every set pixel of a row whose column (row-relative)
// lies in [c0, c1), with X = base + column; stops and returns true as soon as
// `visit` does.
template <typename Visit>
bool ForSetPixels(const uint8_t* row, int64_t rowBytes, int64_t c0, int64_t c1, int64_t base, Visit visit) {
  // Steps in words of 64 columns from c0, which need not be byte-aligned. With c0 = 5 and c1 = 100
  // the words start at 5 and 69, and LowBits keeps 31 columns of the second, so padding bits and
  // columns from c1 on are never visited.
  for (int64_t p = c0; p < c1; p += 64) {
    uint64_t v = Load(row, rowBytes, p) & LowBits(c1 - p);
    // Each round takes the lowest set bit and clears it, so empty words cost nothing and columns
    // come in ascending order. `v` must be nonzero for `__builtin_ctzll`, which the loop condition
    // ensures.
    while (v) {
      const int k = __builtin_ctzll(v);
      if (visit(base + p + k)) return true;
      v &= v - 1;
    }
  }
  return false;
}

// The four corners of a placed rectangle on the playfield, in order around it.
void Corners(const PlacedRect& r, double angle, double xs[4], double ys[4]) {
  double c, s;
  velm::TurnCosSin(angle, &c, &s);
  // Corner offsets are taken from the hot spot because the rectangle turns about it: (r.x, r.y) is
  // where the hot spot lies, not the top-left corner.
  const double px[4] = {-r.hotX, r.width - r.hotX, r.width - r.hotX, -r.hotX};
  const double py[4] = {-r.hotY, -r.hotY, r.height - r.hotY, r.height - r.hotY};
  for (int i = 0; i < 4; ++i) {
    xs[i] = r.x + px[i] * c + py[i] * s;
    ys[i] = r.y - px[i] * s + py[i] * c;
  }
}

// Whether a playfield point lies in a placed rectangle (edges included).
bool InsidePlaced(const PlacedRect& r, double X, double Y) {
  double c, s;
  velm::TurnCosSin(r.angle, &c, &s);
  const double dx = X - r.x, dy = Y - r.y;
  // The inverse of the turn in Corners: the point goes back into the rectangle's own frame, where
  // the test is a plain range check from 0 to the width and height.
  const double u = dx * c - dy * s + r.hotX, v = dx * s + dy * c + r.hotY;
  // Absorbs rounding from the turn, so that a corner lying exactly on an edge still counts as
  // inside.
  const double eps = 1e-9;
  return u >= -eps && u <= r.width + eps && v >= -eps && v <= r.height + eps;
}

// Treats `a` as unturned and never reads its angle; callers with a turned `a` first move `b` into
// its frame. Returns the number of outline points, 0 when the rectangles do not meet or one has no
// area. Either output pointer may be null.
int OutlineOfOverlap(RECT* box, int32_t* points, const PlacedRect& a, const PlacedRect& b) {
  if (!(a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0)) return 0;
  const double al = a.x - a.hotX, at = a.y - a.hotY, ar = al + a.width, ab = at + a.height;
  double bx[4], by[4];
  Corners(b, b.angle, bx, by);
  const double minX = *std::min_element(bx, bx + 4), maxX = *std::max_element(bx, bx + 4);
  const double minY = *std::min_element(by, by + 4), maxY = *std::max_element(by, by + 4);
  // Strict comparisons: rectangles that merely share an edge do not meet. With A spanning 0 to 10,
  // a B that starts at 10 gives 0. Passing is not yet a hit, since a turned B can miss A although
  // its bounding box meets it.
  if (!(maxX > al && minX < ar && maxY > at && minY < ab)) return 0;

  double xs[3 * kOverlapPoints], ys[3 * kOverlapPoints];
  int n = 0;
  auto add = [&](double x, double y) {
    if (n < 3 * kOverlapPoints) xs[n] = x, ys[n++] = y;
  };
  const double ax4[4] = {al, ar, ar, al}, ay4[4] = {at, at, ab, ab};
  bool aInsideB = true;
  for (int i = 0; i < 4; ++i) aInsideB = aInsideB && InsidePlaced(b, ax4[i], ay4[i]);
  // With B wholly inside A, the points are the corners of B's bounding box, not B's own turned
  // corners. The resulting box is the same either way.
  if (minX >= al && maxX <= ar && minY >= at && maxY <= ab) {
    add(minX, minY), add(maxX, minY), add(maxX, maxY), add(minX, maxY);
  } else if (aInsideB) {
    for (int i = 0; i < 4; ++i) add(ax4[i], ay4[i]);
  } else {
    // In the general case the corners of the common area are A's corners inside B, B's corners
    // inside A and the edge crossings. They are added in that order, not in order around the area,
    // and one point can appear twice when a corner lies on an edge.
    for (int i = 0; i < 4; ++i)
      if (InsidePlaced(b, ax4[i], ay4[i])) add(ax4[i], ay4[i]);
    for (int i = 0; i < 4; ++i)
      if (bx[i] >= al && bx[i] <= ar && by[i] >= at && by[i] <= ab) add(bx[i], by[i]);
    // Crossings of B's edges with A's four edges.
    for (int i = 0; i < 4; ++i) {
      const double px = bx[i], py = by[i], qx = bx[(i + 1) & 3], qy = by[(i + 1) & 3];
      // An edge crosses the line when its ends lie on opposite sides or one lies on it, which
      // makes the product zero or negative. For an edge from (2, -4) to (6, 4) and A's top at 0
      // the product is -16 and x = 2 + 4 / 8 * 4 = 4. Edges parallel to the line are skipped,
      // which also avoids dividing by zero.
      for (double y : {at, ab})
        if (py != qy && (py - y) * (qy - y) <= 0) {
          const double x = px + (y - py) / (qy - py) * (qx - px);
          if (x >= al && x <= ar) add(x, y);
        }
      for (double x : {al, ar})
        if (px != qx && (px - x) * (qx - x) <= 0) {
          const double y = py + (x - px) / (qx - px) * (qy - py);
          if (y >= at && y <= ab) add(x, y);
        }
    }
  }
  // No corner and no crossing: the bounding boxes met but the turned rectangle passes A by.
  if (n == 0) return 0;
  // Only `count` points are handed out, so `points` needs room for 2 * kOverlapPoints integers at
  // most. The box below is still taken over all the points collected.
  const int count = std::min(n, static_cast<int>(kOverlapPoints));
  int64_t l = INT64_MAX, t = INT64_MAX, r = INT64_MIN, bt = INT64_MIN;
  for (int i = 0; i < n; ++i) {
    const int64_t x = Trunc(xs[i]), y = Trunc(ys[i]);
    l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), bt = std::max(bt, y);
    if (points && i < count) {
      points[2 * i] = static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
      points[2 * i + 1] = static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
    }
  }
  if (box) {
    // The largest truncated coordinates are pixels that belong to the area, while a RECT excludes
    // its right and bottom, hence the + 1. Points from x = 2.5 to 7.9 give left 2 and right 8.
    auto clamp32 = [](int64_t v) { return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    *box = RECT{clamp32(l), clamp32(t), clamp32(r + 1), clamp32(bt + 1)};
  }
  return count;
}

// The common part of the turned tests: A's set pixels in the box that
// RectOverlap gives (clipped to A, cut to the band) are mapped into B, a mask
// (bitsB) or a solid rectangle (bitsB null).
int TurnedTest(const uint8_t* bitsA, int ax, int ay, int aw, int ah, const uint8_t* bitsB, int bx, int by,
               int bHotX, int bHotY, int bw, int bh, float scaleX, float scaleY, float angle, int band) {
  // Written as `!(scale > 0)` so that a NaN scale is refused along with zero and negative ones.
  if (!bitsA || aw <= 0 || ah <= 0 || bw <= 0 || bh <= 0 || !(scaleX > 0) || !(scaleY > 0)) return 0;
  const PlacedRect ra{double(ax), double(ay), 0, 0, double(aw), double(ah), 0};
  // A PlacedRect has no scales of its own, so the hot spot and size are scaled here, while
  // PlacedFrame below takes the unscaled values together with the scales.
  const PlacedRect rb{double(bx), double(by), double(bHotX) * scaleX, double(bHotY) * scaleY,
                      double(bw) * scaleX, double(bh) * scaleY, double(angle)};
  RECT box;
  if (!RectOverlap(&box, nullptr, &ra, &rb)) return 0;
  // The box can reach one pixel past A because of its + 1, so it is clipped to A again. The row
  // pointer and the column range below rely on this.
  const int64_t x0 = std::max<int64_t>(box.left, ax), x1 = std::min<int64_t>(box.right, int64_t{ax} + aw);
  int64_t y0 = std::max<int64_t>(box.top, ay);
  const int64_t y1 = std::min<int64_t>(box.bottom, int64_t{ay} + ah);
  // The band is counted from the bottom of the whole turned B, not from the bottom of the common
  // area, so an overlap that lies only higher up is no hit.
  if (band > 0) y0 = std::max(y0, velm::BandTop(rb, band));
  if (x0 >= x1 || y0 >= y1) return 0;
  const PlacedFrame frame(bx, by, bHotX, bHotY, bw, bh, scaleX, scaleY, angle);
  const int64_t rowA = RowBytes(aw), rowB = RowBytes(bw);
  for (int64_t Y = y0; Y < y1; ++Y) {
    const uint8_t* row = bitsA + (Y - ay) * rowA;
    const bool hit = ForSetPixels(row, rowA, x0 - ax, x1 - ax, ax, [&](int64_t X) {
      int64_t u, v;
      if (!frame.Map(double(X), double(Y), &u, &v)) return false;
      // Without a mask for B, a pixel that maps into B's rectangle is already a hit.
      return !bitsB || Bit(bitsB + v * rowB, u);
    });
    if (hit) return 1;
  }
  return 0;
}

}  // namespace

namespace velm {

// The top row of the lowest `band` rows of the turned rectangle, never above its own top. Corners
// from 10 to 50 with a band of 8 give 43, so rows 43 to 50 count; a band of 100 gives 10.
int64_t BandTop(const PlacedRect& rect, int band) {
  double xs[4], ys[4];
  Corners(rect, rect.angle, xs, ys);
  const int64_t top = Trunc(*std::min_element(ys, ys + 4)), bottom = Trunc(*std::max_element(ys, ys + 4));
  return std::max(top, bottom - (band - 1));
}

}  // namespace velm

extern "C" int TestMaskPixel(const uint8_t* bits, int x, int y, int width, int height) {
  if (!bits || x < 0 || y < 0 || x >= width || y >= height) return 0;
  return Bit(bits + y * RowBytes(width), x);
}

extern "C" int TestMaskRect(const uint8_t* bits, int width, int height, int x, int y, int w, int h) {
  if (!bits || width <= 0 || height <= 0) return 0;
  // The far edges are added in 64 bits because x + w can overflow an int. Clipping also handles
  // negative places and sizes: x = -3 with w = 10 tests columns 0 to 6, and a negative w leaves an
  // empty range.
  const int64_t x0 = std::max(x, 0), x1 = std::min<int64_t>(int64_t{x} + w, width);
  const int64_t y0 = std::max(y, 0), y1 = std::min<int64_t>(int64_t{y} + h, height);
  if (x0 >= x1 || y0 >= y1) return 0;
  const int64_t rowBytes = RowBytes(width);
  for (int64_t row = y0; row < y1; ++row) {
    const uint8_t* p = bits + row * rowBytes;
    for (int64_t c = x0; c < x1; c += 64)
      if (Load(p, rowBytes, c) & LowBits(x1 - c)) return 1;
  }
  return 0;
}

extern "C" int MasksOverlap(const uint8_t* bitsA, const uint8_t* bitsB, int ax, int ay, int aw, int ah, int bx,
                            int by, int bw, int bh) {
  if (!bitsA || !bitsB || aw <= 0 || ah <= 0 || bw <= 0 || bh <= 0) return 0;
  // The test is symmetric, so the mask that starts further left becomes A. This keeps d from being
  // negative, which the shift and the column masks below need.
  if (bx < ax) {
    std::swap(bitsA, bitsB), std::swap(ax, bx), std::swap(ay, by), std::swap(aw, bw), std::swap(ah, bh);
  }
  // In A's columns: B starts at d; the common columns are [d, c1).
  const int64_t d = int64_t{bx} - ax, c1 = std::min<int64_t>(aw, d + bw);
  const int64_t y0 = std::max(ay, by), y1 = std::min(int64_t{ay} + ah, int64_t{by} + bh);
  if (d >= c1 || y0 >= y1) return 0;
  const int64_t rowA = RowBytes(aw), rowB = RowBytes(bw);
  const uint8_t* pa = bitsA + (y0 - ay) * rowA;
  const uint8_t* pb = bitsB + (y0 - by) * rowB;
  // The early return has ensured d < c1, and c1 is at most 64 here, so the shift by d stays below
  // the word size. With two 32-pixel masks and d = 20, B's pixel 0 moves to bit 20 and `keep`
  // holds bits 20 to 31.
  if (rowA <= 8 && rowB <= 8) {
    // Masks of at most 64 pixels a row: each row is one word, B's shifted
    // into A's columns.
    const uint64_t keep = LowBits(c1) & ~LowBits(d);
    for (int64_t y = y0; y < y1; ++y, pa += rowA, pb += rowB)
      if (velm::maskbits::LoadShortRow(pa, rowA) & (velm::maskbits::LoadShortRow(pb, rowB) << d) & keep) return 1;
    return 0;
  }
  // `start` is d rounded down to a byte boundary, so A's load needs no bit shift and B's starts up
  // to 7 bits before its row, where Load supplies zeros. For d = 70 and c1 = 120, start is 64, B
  // is read from -6 and `keep` holds bits 6 to 55.
  if (c1 - d <= 64 - (d & 7)) {
    // The common columns fit one word of A: one load from each row.
    const int64_t start = d & ~int64_t{7};
    const uint64_t keep = LowBits(c1 - start) & ~LowBits(d - start);
    for (int64_t y = y0; y < y1; ++y, pa += rowA, pb += rowB)
      if (Load(pa, rowA, start) & Load(pb, rowB, start - d) & keep) return 1;
    return 0;
  }
  // Wider overlaps go 64 columns at a time. The first word starts at d itself, so only the right
  // end needs cutting.
  for (int64_t y = y0; y < y1; ++y, pa += rowA, pb += rowB)
    for (int64_t c = d; c < c1; c += 64)
      if (Load(pa, rowA, c) & Load(pb, rowB, c - d) & LowBits(c1 - c)) return 1;
  return 0;
}

extern "C" int MasksOverlapScaled(const uint8_t* bitsA, const uint8_t* bitsB, int ax, int ay, int aw, int ah, int bx,
                                  int by, int bw, int bh, float scaleX, float scaleY) {
  if (!bitsA || !bitsB || aw <= 0 || ah <= 0 || bw <= 0 || bh <= 0 || !(scaleX > 0) || !(scaleY > 0)) return 0;
  const double sx = scaleX, sy = scaleY;
  // B lies with its top-left at (bx, by) and covers whole pixels only. A width of 10 at scale 1.5
  // covers 15 columns; at scale 0.05 it covers none and nothing can hit.
  const int64_t coverW = Trunc(bw * sx), coverH = Trunc(bh * sy);
  const int64_t x0 = std::max<int64_t>(ax, bx), x1 = std::min(int64_t{ax} + aw, bx + coverW);
  const int64_t y0 = std::max<int64_t>(ay, by), y1 = std::min(int64_t{ay} + ah, by + coverH);
  if (x0 >= x1 || y0 >= y1) return 0;
  const int64_t rowA = RowBytes(aw), rowB = RowBytes(bw);
  for (int64_t Y = y0; Y < y1; ++Y) {
    const int64_t v = Trunc((Y - by) / sy);
    if (v >= bh) continue;
    const uint8_t* rb = bitsB + v * rowB;
    const bool hit = ForSetPixels(bitsA + (Y - ay) * rowA, rowA, x0 - ax, x1 - ax, ax, [&](int64_t X) {
      // X is never left of bx, so u cannot be negative and only the upper end is checked. At scale
      // 1.5, column 14 of the cover reads mask column 9.
      const int64_t u = Trunc((X - bx) / sx);
      return u < bw && Bit(rb, u);
    });
    if (hit) return 1;
  }
  return 0;
}

extern "C" int MasksOverlapRotated(const uint8_t* bitsA, const uint8_t* bitsB, int ax, int ay, int aw, int ah, int bx,
                                   int by, int bHotX, int bHotY, int bw, int bh, float angle, int band) {
  // TurnedTest takes a null second mask for a solid rectangle, so a missing mask must be stopped
  // here or it would count as fully set.
  if (!bitsB) return 0;
  return TurnedTest(bitsA, ax, ay, aw, ah, bitsB, bx, by, bHotX, bHotY, bw, bh, 1.0f, 1.0f, angle, band);
}

extern "C" int MasksOverlapRotatedScaled(const uint8_t* bitsA, const uint8_t* bitsB, int ax, int ay, int aw, int ah,
                                         int bx, int by, int bHotX, int bHotY, int bw, int bh, float scaleX,
                                         float scaleY, float angle, int band) {
  if (!bitsB) return 0;
  return TurnedTest(bitsA, ax, ay, aw, ah, bitsB, bx, by, bHotX, bHotY, bw, bh, scaleX, scaleY, angle, band);
}

extern "C" int MaskMeetsRotatedRect(const uint8_t* bitsA, int ax, int ay, int aw, int ah, int bx, int by, int bHotX,
                                    int bHotY, int bw, int bh, float scaleX, float scaleY, float angle, int band) {
  return TurnedTest(bitsA, ax, ay, aw, ah, nullptr, bx, by, bHotX, bHotY, bw, bh, scaleX, scaleY, angle, band);
}

namespace velm {

// Brings the RECT into the mask's own frame instead of transforming the mask. The hot spot is read
// from the view, so a caller can replace it, as Tested does for sprites without one.
int TestMaskViewRectTransformed(const RECT& rect, const MaskView& m, int x, int y, float scaleX, float scaleY,
                                float angle) {
  if (!(scaleX > 0) || !(scaleY > 0)) return 0;
  const double left = double(rect.left) - x, top = double(rect.top) - y;
  const double width = double(rect.right) - rect.left, height = double(rect.bottom) - rect.top;
  if (angle == 0.0f) {
    // A RECT smaller than one enlarged mask pixel would truncate to nothing: width 2 at scale 4
    // gives 0. It tests one column instead, and so does a RECT of width 0.
    auto atLeastOne = [](int64_t v) { return v == 0 ? int64_t{1} : v; };
    // For example, a left edge at 10 with x = 4, scale 2 and hot spot 3 falls on mask column 6.
    const int64_t mx = Trunc(left / scaleX) + m.hotX, my = Trunc(top / scaleY) + m.hotY;
    const int64_t mw = atLeastOne(Trunc(width / scaleX)), mh = atLeastOne(Trunc(height / scaleY));
    // Clip in 64 bits before narrowing: what lies outside the mask has no pixel.
    const int64_t x0 = std::max<int64_t>(mx, 0), y0 = std::max<int64_t>(my, 0);
    const int64_t x1 = std::min<int64_t>(mx + mw, m.width), y1 = std::min<int64_t>(my + mh, m.height);
    if (x0 >= x1 || y0 >= y1) return 0;
    return TestMaskRect(m.bits, m.width, m.height, int(x0), int(y0), int(x1 - x0), int(y1 - y0));
  }
  // The RECT's corner in the mask's frame, then the RECT turned back.
  double c, s;
  velm::TurnCosSin(angle, &c, &s);
  const int64_t cx = Trunc((left * c - top * s) / scaleX) + m.hotX;
  const int64_t cy = Trunc((left * s + top * c) / scaleY) + m.hotY;
  // Checked before the narrowing to int below, since a small scale can push the corner far out of
  // range.
  if (cx < INT32_MIN || cx > INT32_MAX || cy < INT32_MIN || cy > INT32_MAX || width > INT32_MAX ||
      height > INT32_MAX)
    return 0;
  // The mask stays unturned at (0, 0) and the RECT becomes the turned solid rectangle, pivoting on
  // its top-left corner through hot spot 0. Scales are inverted and the angle negated: at scale 2
  // a RECT 30 wide spans 15 mask columns. Band 0 means all rows count.
  return MaskMeetsRotatedRect(m.bits, 0, 0, m.width, m.height, int(cx), int(cy), 0, 0, int(width), int(height),
                              1.0f / scaleX, 1.0f / scaleY, -angle, 0);
}

}  // namespace velm

extern "C" int TestMaskRectTransformed(const RECT* rect, const CollisionMask* mask, int x, int y, float scaleX,
                                       float scaleY, float angle) {
  MaskView m;
  if (!rect || !velm::ViewMask(mask, &m)) return 0;
  return velm::TestMaskViewRectTransformed(*rect, m, x, y, scaleX, scaleY, angle);
}

// The angle of `a` is ignored, so `a` must be unturned; RotatedRectsOverlap takes two turned
// rectangles.
extern "C" int RectOverlap(RECT* box, int32_t* points, const PlacedRect* a, const PlacedRect* b) {
  if (!a || !b) return 0;
  return OutlineOfOverlap(box, points, *a, *b);
}

extern "C" int RotatedRectsOverlap(RECT* box, int32_t* points, const PlacedRect* a, const PlacedRect* b) {
  if (!a || !b) return 0;
  // B moved into A's unturned frame.
  double c, s;
  velm::TurnCosSin(a->angle, &c, &s);
  // Turning both rectangles back by A's angle about A's hot spot leaves their overlap unchanged.
  // B's hot spot moves with it and only the difference of the angles remains: 30 and 75 leave B at
  // 45. A box or points asked for are therefore in A's frame, not on the playfield.
  const double dx = b->x - a->x, dy = b->y - a->y;
  PlacedRect moved = *b;
  moved.x = a->x + dx * c - dy * s;
  moved.y = a->y + dx * s + dy * c;
  moved.angle = b->angle - a->angle;
  return OutlineOfOverlap(box, points, *a, moved);
}
