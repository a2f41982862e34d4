// The obstacle and platform planes of a display window's playfield: two 1-bit
// planes in one block, reaching beyond the playfield by margins, that the
// player fills from its backdrops, scrolls with the playfield and tests
// points, rectangles and sprites against.
//
// Writes are clipped to the active rectangle, which never reaches outside the
// allocated one; tests are clipped to the allocated planes.
#include <algorithm>

#include "sprite/collision_internal.h"
#include "sprite/collision_sources.h"
#include "velm/memory.h"
#include "pixel/pixel_engine.h"
#include "velm/pixel.h"
#include "window/display_window.h"
#include "window/sprite_pool.h"

using velm::MaskView;
using velm::maskbits::Bit;
using velm::maskbits::Load;
using velm::maskbits::LoadBytes;
using velm::maskbits::LowBits;
using velm::maskbits::StoreBytes;
using velm::maskbits::Trunc;

namespace {

// The planes of a window that has a block, or null.
CollisionPlanes* PlanesOf(DisplayWindow* window) {
  // A create call with no plane options sets the rectangles but allocates no block. The block
  // pointer therefore decides whether planes exist, and the functions that start here do nothing
  // for such a window.
  return window && window->planes.block ? &window->planes : nullptr;
}

// The bottom row is inclusive, hence the + 1. Widening before the subtraction keeps distant edges
// from overflowing.
int64_t Rows(const CollisionPlanes& p) { return int64_t{p.allocatedBottom} - p.allocatedTop + 1; }

// An offset of -1 marks a plane that was not allocated, so callers must check for null before
// writing or testing.
uint8_t* Plane(const CollisionPlanes& p, int32_t offset) { return offset < 0 ? nullptr : p.block + offset; }

// The plane a test reads: 1 = platform, anything else = obstacle.
int32_t TestedOffset(const CollisionPlanes& p, int plane) {
  // When only the obstacle plane was requested, both offsets are 0, so a platform test reads the
  // obstacle plane.
  return plane == kPlaneTestPlatform ? p.platformOffset : p.obstacleOffset;
}

// Offsets go back to -1 together with the pointer so that no stale offset outlives the block. The
// rectangles, the origin and fineCollision are left as they were.
void ReleaseBlock(CollisionPlanes& p) {
  void* block = p.block;
  MemFree(&block);
  p.block = nullptr;
  p.obstacleOffset = p.platformOffset = -1;
}

// Inclusive playfield rectangle.
struct Area {
  // The 64-bit fields let callers add an origin or a size to 32-bit coordinates without overflow
  // before they clip.
  int64_t left, top, right, bottom;
  bool Empty() const { return left > right || top > bottom; }
};

// Areas that do not meet give left > right or top > bottom, which Empty() reports. Callers have to
// test that before they use the result.
Area Intersect(const Area& a, const Area& b) {
  return Area{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

Area Allocated(const CollisionPlanes& p) {
  return Area{p.allocatedLeft, p.allocatedTop, p.allocatedRight, p.allocatedBottom};
}

// Where writes may go: the active rectangle inside the allocation.
Area Writable(const CollisionPlanes& p) {
  // A clip that misses the allocation makes this area empty, and the fills and mask writes then
  // change nothing.
  return Intersect(Area{p.activeLeft, p.activeTop, p.activeRight, p.activeBottom}, Allocated(p));
}

// Sets the allocated and active rectangles and allocates the planes that the
// options ask for; 0 when the area is unusable or memory runs out.
int AllocMaskPlanes(DisplayWindow* window, int64_t left, int64_t top, int64_t right, int64_t bottom, int options) {
  CollisionPlanes& p = window->planes;
  // The old block goes before the new values are checked, so a failed call leaves the window
  // without planes rather than with its former ones.
  ReleaseBlock(p);
  const int64_t width = right - left + 1, rows = bottom - top + 1;
  const int64_t rowBytes = width / 8;
  // Every coordinate of the planes is a 32-bit value and a row's byte count
  // a 16-bit one; the block's size must fit a 32-bit offset.
  if (width <= 0 || rows <= 0 || width % 16 != 0 || rowBytes > 0xFFFE || left < INT32_MIN || right > INT32_MAX ||
      top < INT32_MIN || bottom > INT32_MAX || rowBytes * rows > INT32_MAX / 2 - 4)
    return 0;
  // A new allocation starts with the active rectangle covering all of it, which drops any clip set
  // before.
  p.allocatedLeft = p.activeLeft = static_cast<int32_t>(left);
  p.allocatedRight = p.activeRight = static_cast<int32_t>(right);
  p.allocatedTop = p.activeTop = static_cast<int32_t>(top);
  p.allocatedBottom = p.activeBottom = static_cast<int32_t>(bottom);
  p.bytesPerRow = static_cast<uint16_t>(rowBytes);
  p.planeSize = static_cast<int32_t>(rowBytes * rows);
  p.originX = p.originY = 0;
  int64_t total = 0;
  int32_t obstacle = -1, platform = -1;
  // With the obstacle option alone, the platform offset becomes 0 as well and both names share one
  // plane. The platform option alone leaves the obstacle offset at -1.
  if (options & kPlanesObstacle) obstacle = platform = 0, total = p.planeSize;
  // For 656 columns by 480 rows a row takes 82 bytes and a plane 39360. With both options the
  // platform plane starts at 39360 and the total is 78720.
  if (options & kPlanesPlatform) platform = static_cast<int32_t>(total), total += p.planeSize;
  if (total == 0) return 1;
  void* block = nullptr;
  // Zeroed memory means that new planes hold no obstacles or platforms. The size limit above
  // leaves room for two planes plus these four extra bytes within a 32-bit size.
  if (!MemAllocZero(static_cast<size_t>(total) + 4, &block)) return 0;
  p.block = static_cast<uint8_t*>(block);
  p.obstacleOffset = obstacle;
  p.platformOffset = platform;
  return 1;
}

enum class RowOp { kSet, kClear };

// Sets or clears plane columns [p0, p1) of a row where the source row (null:
// every pixel) has a set pixel; plane column c reads source bit c - shift.
void ApplyRow(uint8_t* row, int64_t rowBytes, int64_t p0, int64_t p1, const uint8_t* src, int64_t srcBytes,
              int64_t shift, RowOp op) {
  // Each step handles up to 64 columns, starting on the byte that holds p0. Near the row's end n
  // shrinks, so the store does not spill into the next row.
  for (int64_t byte = p0 >> 3; byte * 8 < p1; byte += 8) {
    const int64_t pos = byte * 8;
    const int n = static_cast<int>(std::min<int64_t>(8, rowBytes - byte));
    // Keeps only the columns inside [p0, p1). For p0 = 10 and p1 = 20 the step starts at column 8
    // and the bits are 0xFFC, which are columns 10 to 19.
    uint64_t bits = LowBits(p1 - pos) & ~LowBits(std::max<int64_t>(0, p0 - pos));
    // The source position can be negative: shift 10 with pos 8 gives -2. Columns left of p0 are
    // already masked out, and source pixels that are clear leave the plane as it is, for clearing
    // as well as for setting.
    if (src) bits &= Load(src, srcBytes, pos - shift);
    if (!bits) continue;
    const uint64_t v = LoadBytes(row + byte, n);
    StoreBytes(row + byte, op == RowOp::kSet ? v | bits : v & ~bits, n);
  }
}

// Sets or clears an inclusive playfield area (already clipped) of a plane, or
// puts a mask's pixels (top-left at maskX, maskY) into it.
void ApplyArea(const CollisionPlanes& p, uint8_t* plane, const Area& area, const MaskView* mask, int64_t maskX,
               int64_t maskY, RowOp op) {
  const int64_t rowBytes = p.bytesPerRow;
  if (!mask) {
    // Every pixel: the same bytes of each row, the end bytes masked.
    const int64_t p0 = area.left - p.allocatedLeft, p1 = area.right - p.allocatedLeft;  // inclusive
    const int64_t b0 = p0 >> 3, b1 = p1 >> 3;
    // The lowest bit of a byte is its leftmost column. Columns 10 to 19 give first = 0xFC in byte
    // 1 and last = 0x0F in byte 2.
    uint8_t first = static_cast<uint8_t>(0xFF << (p0 & 7)), last = static_cast<uint8_t>(0xFF >> (7 - (p1 & 7)));
    // When both ends fall in one byte the masks are combined. Columns 3 to 5 give 0xF8 & 0x3F =
    // 0x38.
    if (b0 == b1) first = last = first & last;
    const uint8_t fill = op == RowOp::kSet ? 0xFF : 0;
    uint8_t* row = plane + (area.top - p.allocatedTop) * rowBytes;
    for (int64_t y = area.top; y <= area.bottom; ++y, row += rowBytes) {
      row[b0] = op == RowOp::kSet ? row[b0] | first : row[b0] & ~first;
      // The end byte is handled only when it differs from the first one. The whole bytes between
      // them number b1 - b0 - 1 and need no masking.
      if (b1 > b0) {
        if (b1 > b0 + 1) std::memset(row + b0 + 1, fill, static_cast<size_t>(b1 - b0 - 1));
        row[b1] = op == RowOp::kSet ? row[b1] | last : row[b1] & ~last;
      }
    }
    return;
  }
  const int64_t maskRowBytes = mask ? velm::CollisionMaskRowBytes(mask->width) : 0;
  for (int64_t y = area.top; y <= area.bottom; ++y) {
    // The caller must have clipped the area to the mask's own rectangle, otherwise y - maskY would
    // select a row outside the mask.
    const uint8_t* src = mask ? mask->bits + (y - maskY) * maskRowBytes : nullptr;
    // The inclusive right edge becomes an exclusive one here, as ApplyRow expects. The shift is
    // the plane column on which the mask's column 0 falls.
    ApplyRow(plane + (y - p.allocatedTop) * rowBytes, rowBytes, area.left - p.allocatedLeft,
             area.right + 1 - p.allocatedLeft, src, maskRowBytes, maskX - p.allocatedLeft, op);
  }
}

// TestMaskRect of a plane for a playfield rectangle (after the origin),
// clipped to the allocated plane first so no coordinate overflows.
int PlaneRect(const CollisionPlanes& p, int32_t offset, int64_t left, int64_t top, int64_t width, int64_t height) {
  // A plane that is not allocated or a rectangle without pixels counts as no hit.
  const uint8_t* plane = Plane(p, offset);
  if (!plane || width <= 0 || height <= 0) return 0;
  const Area a = Intersect(Area{left, top, left + width - 1, top + height - 1}, Allocated(p));
  if (a.Empty()) return 0;
  // The plane is handed over as one large mask of bytesPerRow * 8 columns, with the rectangle made
  // relative to its top-left corner. The active rectangle plays no part in this test.
  return TestMaskRect(plane, p.bytesPerRow * 8, static_cast<int>(Rows(p)),
                      static_cast<int>(a.left - p.allocatedLeft), static_cast<int>(a.top - p.allocatedTop),
                      static_cast<int>(a.right - a.left + 1), static_cast<int>(a.bottom - a.top + 1));
}

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Moves a plane's contents e bytes left and dy rows down (right and up for
// negative values); both stay smaller than the plane.
void MovePlane(const CollisionPlanes& p, uint8_t* plane, int64_t e, int64_t dy) {
  const int64_t rowBytes = p.bytesPerRow, rows = Rows(p);
  // Only the part that stays inside the plane is moved. With 480 rows and dy = 16, rows 0 to 463
  // go to rows 16 to 479, and the uncovered strip keeps its old bits until the caller refills it.
  const int64_t width = rowBytes - (e < 0 ? -e : e), height = rows - (dy < 0 ? -dy : dy);
  const int64_t srcX = e > 0 ? e : 0, dstX = e < 0 ? -e : 0;
  const int64_t srcY = dy < 0 ? -dy : 0, dstY = dy > 0 ? dy : 0;
  if (e == 0) {
    // Whole rows: one move of the contiguous bytes.
    std::memmove(plane + dstY * rowBytes, plane + srcY * rowBytes, static_cast<size_t>(height * rowBytes));
    return;
  }
  // The plane is described as an image with one byte per pixel, so that the pixel engine's
  // overlapping move can shift it by whole bytes. One such "pixel" holds eight plane columns.
  PixelDescriptor d = {};
  d.width = static_cast<int32_t>(rowBytes);
  d.height = static_cast<int32_t>(rows);
  d.bits = plane;
  d.pitch = d.rowStep = static_cast<int32_t>(rowBytes);
  d.bytesPerPixel = 1;
  velm::pixel::MoveRectOverlapped(&d, int(dstX), int(dstY), int(srcX), int(srcY), int(width), int(height));
}

}  // namespace

extern "C" int CreateCollisionPlanes(DisplayWindow* window, int marginX, int marginY, int options) {
  if (!window) return 0;
  const int64_t mx = marginX, my = marginY;
  // The left edge is rounded outward to a multiple of 16, so a margin of 20 gives -32. Rows need
  // no such rounding and use the margin as it is.
  const int64_t left = -((mx + 15) & ~int64_t{15});
  // Adding 31 rounds up to a multiple of 16 and adds another 16 columns. A playfield 640 wide with
  // margin 20 ends at column 687, which makes 720 columns together with the left edge at -32.
  const int64_t right = ((window->playfieldWidth + mx + 31) & ~int64_t{15}) - 1;
  return AllocMaskPlanes(window, left, -my, right, window->playfieldHeight + my - 1, options);
}

extern "C" int CreateCollisionPlanesInRect(DisplayWindow* window, int left, int top, int right, int bottom,
                                           int options) {
  if (!window) return 0;
  // Both branches give a multiple of 16. Together with the rounding of the right edge this meets
  // the width rule of AllocMaskPlanes.
  const int64_t l = left >= 0 ? (int64_t{left} + 15) & ~int64_t{15} : (int64_t{left} - 15) & ~int64_t{15};
  // The right and bottom arguments are exclusive, and the planes reach at least to the playfield's
  // edges. A right of 600 with a playfield of 640 gives a last column of 639.
  const int64_t r = ((std::max<int64_t>(right, window->playfieldWidth) + 15) & ~int64_t{15}) - 1;
  const int64_t b = std::max<int64_t>(bottom, window->playfieldHeight) - 1;
  return AllocMaskPlanes(window, l, top, r, b, options);
}

extern "C" void FreeCollisionPlanes(DisplayWindow* window) {
  if (window) ReleaseBlock(window->planes);
}

// Bit 0 of the value is for the obstacle plane and bit 1 for the platform plane. This fill covers
// the whole allocation and ignores the active rectangle.
extern "C" void FillCollisionPlanes(DisplayWindow* window, int value) {
  CollisionPlanes* p = PlanesOf(window);
  if (!p) return;
  if (uint8_t* plane = Plane(*p, p->obstacleOffset)) std::memset(plane, (value & 1) ? 0xFF : 0, p->planeSize);
  if (uint8_t* plane = Plane(*p, p->platformOffset)) std::memset(plane, (value & 2) ? 0xFF : 0, p->planeSize);
}

extern "C" int FillCollisionPlanesRect(DisplayWindow* window, int left, int top, int right, int bottom, int value) {
  CollisionPlanes* p = PlanesOf(window);
  if (!p) return 0;
  // All four edges are inclusive and are moved by the scroll origin before clipping. A result of 0
  // means there are no planes or nothing of the area lies in the active rectangle.
  const Area area = Intersect(Area{int64_t{left} + p->originX, int64_t{top} + p->originY,
                                   int64_t{right} + p->originX, int64_t{bottom} + p->originY},
                              Writable(*p));
  if (area.Empty()) return 0;
  // A zero bit clears the area instead of leaving it alone. With separate planes, value 2 clears
  // the obstacles there and sets the platform.
  if (uint8_t* plane = Plane(*p, p->obstacleOffset))
    ApplyArea(*p, plane, area, nullptr, 0, 0, (value & 1) ? RowOp::kSet : RowOp::kClear);
  if (uint8_t* plane = Plane(*p, p->platformOffset))
    ApplyArea(*p, plane, area, nullptr, 0, 0, (value & 2) ? RowOp::kSet : RowOp::kClear);
  return 1;
}

extern "C" void PutMaskInCollisionPlanes(DisplayWindow* window, const CollisionMask* mask, int x, int y, int planes,
                                         int value) {
  CollisionPlanes* p = PlanesOf(window);
  MaskView m;
  if (!p || !velm::ViewMask(mask, &m) || m.width == 0 || m.height == 0) return;
  // (x, y) is the mask's top-left corner, and its hot spot is not applied. Clipping to the mask's
  // own size as well keeps the row lookup in ApplyArea within the mask.
  const int64_t mx = int64_t{x} + p->originX, my = int64_t{y} + p->originY;
  const Area area = Intersect(Area{mx, my, mx + m.width - 1, my + m.height - 1}, Writable(*p));
  if (area.Empty()) return;
  if (planes & 1)
    if (uint8_t* plane = Plane(*p, p->obstacleOffset))
      ApplyArea(*p, plane, area, &m, mx, my, (value & 1) ? RowOp::kSet : RowOp::kClear);
  if (planes & 2)
    if (uint8_t* plane = Plane(*p, p->platformOffset))
      ApplyArea(*p, plane, area, &m, mx, my, (value >> 1) ? RowOp::kSet : RowOp::kClear);
}

// For each mask column, finds the topmost set pixel and copies the kPlatformMaskDepth rows from
// there down. Only the upper surface of a shape becomes a platform, following its outline column
// by column.
extern "C" void PutPlatformInPlane(DisplayWindow* window, const CollisionMask* mask, int x, int y) {
  CollisionPlanes* p = PlanesOf(window);
  MaskView m;
  if (!p || !velm::ViewMask(mask, &m)) return;
  uint8_t* plane = Plane(*p, p->platformOffset);
  if (!plane) return;
  const Area active = Writable(*p);
  if (active.Empty()) return;
  // A narrow active area reaches one 16-pixel word further to the right.
  int64_t rangeRight = active.right;
  // The limit is measured from the allocation's left edge. With that edge at 0, an active right of
  // 100 is extended to 116, if the allocation reaches that far.
  if (rangeRight - p->allocatedLeft <= 120) rangeRight = std::min<int64_t>(rangeRight + 16, p->allocatedRight);
  const int64_t mx = int64_t{x} + p->originX, my = int64_t{y} + p->originY;
  const int64_t maskRowBytes = velm::CollisionMaskRowBytes(m.width);
  // Limits the loop to mask columns that land in the range: a mask at -5 with active left 0 starts
  // at its column 5. A mask of width 0 gives a negative c1 and writes nothing.
  const int64_t c0 = std::max<int64_t>(0, active.left - mx), c1 = std::min<int64_t>(m.width - 1, rangeRight - mx);
  for (int64_t c = c0; c <= c1; ++c) {
    // A column without set pixels ends with first equal to the height, so the copy loop does not
    // run and the plane's column stays as it was.
    int64_t first = 0;
    while (first < m.height && !Bit(m.bits + first * maskRowBytes, c)) ++first;
    const int64_t column = mx + c - p->allocatedLeft;
    for (int64_t r = first; r < first + kPlatformMaskDepth && r < m.height; ++r) {
      const int64_t Y = my + r;
      // Rows above the active area are skipped but still count towards the depth, so clipping does
      // not push the platform further down.
      if (Y < active.top) continue;
      if (Y > active.bottom) break;
      uint8_t& byte = plane[(Y - p->allocatedTop) * p->bytesPerRow + (column >> 3)];
      const uint8_t bit = static_cast<uint8_t>(1u << (column & 7));
      // Clear mask pixels within the depth also clear the plane, unlike in
      // PutMaskInCollisionPlanes, where they leave it unchanged.
      byte = Bit(m.bits + r * maskRowBytes, c) ? byte | bit : byte & ~bit;
    }
  }
}

extern "C" void PutImageInCollisionPlanes(DisplayWindow* window, uint32_t image, int x, int y, int value) {
  if (!PlanesOf(window)) return;
  // Plane selection 3 writes to both planes. If the lookup yields a null mask, ViewMask rejects it
  // and nothing is written.
  PutMaskInCollisionPlanes(window, velm::CollisionImageMask(window, image, 0), x, y, 3, value);
}

extern "C" void PutImagePlatformInPlane(DisplayWindow* window, uint32_t image, int x, int y) {
  if (!PlanesOf(window)) return;
  PutPlatformInPlane(window, velm::CollisionImageMask(window, image, 0), x, y);
}

extern "C" int TestCollisionPlanePoint(DisplayWindow* window, int x, int y, int plane) {
  CollisionPlanes* p = PlanesOf(window);
  if (!p) return 0;
  const uint8_t* bits = Plane(*p, TestedOffset(*p, plane));
  const int64_t X = int64_t{x} + p->originX, Y = int64_t{y} + p->originY;
  // A point outside the active rectangle reads as empty even if its bit is set. The rectangle and
  // mask tests look at the whole allocation instead.
  const Area active = Writable(*p);
  if (!bits || X < active.left || X > active.right || Y < active.top || Y > active.bottom) return 0;
  return Bit(bits + (Y - p->allocatedTop) * p->bytesPerRow, X - p->allocatedLeft);
}

extern "C" int TestCollisionPlaneRect(DisplayWindow* window, int x, int y, int width, int height, int plane) {
  CollisionPlanes* p = PlanesOf(window);
  if (!p) return 0;
  return PlaneRect(*p, TestedOffset(*p, plane), int64_t{x} + p->originX, int64_t{y} + p->originY, width, height);
}

extern "C" int TestCollisionPlaneMask(DisplayWindow* window, SpriteRec* sprite, uint32_t image, int x, int y,
                                      float angle, float scaleX, float scaleY, int band, int plane) {
  CollisionPlanes* p = PlanesOf(window);
  if (!p || !sprite) return 0;
  const int32_t offset = TestedOffset(*p, plane);
  const int64_t ox = p->originX, oy = p->originY;

  // The box: the drawn rectangle moved to (x, y), or the other image's.
  auto boxTest = [&] {
    velm::ImageGeometry g;
    // The geometry lookup comes last, so g is filled whenever the other branch reads it. If the
    // lookup fails, the drawn rectangle is used.
    const bool own = image == 0 || image == sprite->drawnImage || (sprite->flags & SPR_OWNER_DRAW) ||
                     !velm::CollisionImageGeometry(window, image, &g);
    int64_t left, top, width, height;
    if (own) {
      // Keeps the drawn rectangle's offset from the sprite's position. Drawn at x = 100 with left
      // = 90, a test at x = 150 gives left = 140.
      left = int64_t{sprite->drawn.left} + x - sprite->drawn.x;
      top = int64_t{sprite->drawn.top} + y - sprite->drawn.y;
      width = int64_t{sprite->drawn.right} - sprite->drawn.left;
      height = int64_t{sprite->drawn.bottom} - sprite->drawn.top;
    } else {
      left = int64_t{x} - g.hotX, top = int64_t{y} - g.hotY, width = g.width, height = g.height;
    }
    // A band keeps only the bottom rows: height 32 with band 4 moves the top down by 28 and leaves
    // 4 rows.
    if (band > 0 && band < height) top += height - band, height = band;
    return PlaneRect(*p, offset, left + ox, top + oy, width, height);
  };
  if (p->fineCollision == 0 || (sprite->flags & SPR_BOX_COLLISION)) return boxTest();
  const uint8_t* bits = Plane(*p, offset);
  if (!bits) return 0;
  MaskView m;
  // A sprite without a usable mask falls back to the box test instead of counting as no hit.
  if (!velm::ViewMask(velm::CollisionSpriteMask(window, sprite, image, velm::kMaskForShapes), &m)) return boxTest();
  // With SPR_NO_HOTSPOT set, (x, y) is the image's top-left corner.
  const int hotX = (sprite->flags & SPR_NO_HOTSPOT) ? 0 : m.hotX, hotY = (sprite->flags & SPR_NO_HOTSPOT) ? 0 : m.hotY;
  const int planeWidth = p->bytesPerRow * 8;
  const int64_t rows = Rows(*p);
  if (angle != 0.0f) {
    const int64_t bx = int64_t{x} + ox, by = int64_t{y} + oy;
    // Adding the origin can leave the 32-bit range, and the casts to int below need values within
    // it.
    if (bx < INT32_MIN || bx > INT32_MAX || by < INT32_MIN || by > INT32_MAX) return 0;
    if (scaleX == 1.0f && scaleY == 1.0f)
      return MasksOverlapRotated(bits, m.bits, p->allocatedLeft, p->allocatedTop, planeWidth, int(rows), int(bx),
                                 int(by), hotX, hotY, m.width, m.height, angle, band);
    return MasksOverlapRotatedScaled(bits, m.bits, p->allocatedLeft, p->allocatedTop, planeWidth, int(rows), int(bx),
                                     int(by), hotX, hotY, m.width, m.height, scaleX, scaleY, angle, band);
  }
  const bool scaled = scaleX != 1.0f || scaleY != 1.0f;
  // Written as a negated comparison so that a NaN scale is turned away along with zero and
  // negative ones.
  if (scaled && !(scaleX > 0 && scaleY > 0)) return 0;
  // Sizes and hot spots are scaled separately and truncated: a height of 15 at scale 1.5 becomes
  // 22, and a hot spot of 5 becomes 7.
  const int64_t scaledHeight = scaled ? Trunc(m.height * double(scaleY)) : m.height;
  const int64_t left = int64_t{x} + ox - (scaled ? Trunc(hotX * double(scaleX)) : hotX);
  const int64_t top = int64_t{y} + oy - (scaled ? Trunc(hotY * double(scaleY)) : hotY);
  // Only the plane rows that the mask (or its band) covers can hit: the plane
  // is cut to them, which also keeps every coordinate in range.
  int64_t r0 = top, r1 = top + scaledHeight;
  // The end row r1 is exclusive. With top 100, height 32 and band 4, the rows tested are 128 to
  // 131.
  if (band > 0) r0 = std::max(r0, r1 - band);
  r0 = std::max<int64_t>(r0, p->allocatedTop);
  r1 = std::min<int64_t>(r1, p->allocatedBottom + 1);
  const int64_t maskRight = left + (scaled ? Trunc(m.width * double(scaleX)) : m.width);
  if (r0 >= r1 || maskRight <= p->allocatedLeft || left > p->allocatedRight) return 0;
  // Row 0 of the cut plane is playfield row r0, so by below is zero or negative. In the example
  // with band 4 it is -28, and only the mask's last 4 rows meet the plane.
  const uint8_t* rowsA = bits + (r0 - p->allocatedTop) * p->bytesPerRow;
  // The mask's place relative to the plane's left, kept inside 32 bits.
  const int64_t bx = left - p->allocatedLeft, by = top - r0;
  // bx needs no upper check, because left was already found to be no further right than the
  // allocation.
  if (bx < INT32_MIN / 2 || by < INT32_MIN / 2 || by > INT32_MAX / 2) return 0;
  if (!scaled)
    return MasksOverlap(rowsA, m.bits, 0, 0, planeWidth, int(r1 - r0), int(bx), int(by), m.width, m.height);
  return MasksOverlapScaled(rowsA, m.bits, 0, 0, planeWidth, int(r1 - r0), int(bx), int(by), m.width, m.height,
                            scaleX, scaleY);
}

extern "C" int ScrollCollisionPlanes(DisplayWindow* window, int dx, int dy, RECT* columns, RECT* rows) {
  CollisionPlanes* p = PlanesOf(window);
  if (!p) return 0;
  // Without either rectangle the call only sets the origin to (dx, dy) and moves no bits. With at
  // least one, dx and dy are a scroll distance.
  if (!columns && !rows) {
    p->originX = dx;
    p->originY = dy;
    return 0;
  }
  const int64_t shift = int64_t{p->originX} - dx;
  // Rounds down for negative shifts too, so the remaining origin is 0 to 7. From origin 0, dx = 10
  // gives shift -10 and e = -2: the bits move 16 columns right and the origin becomes 6, a net
  // move of 10.
  const int64_t e = shift >= 0 ? shift / 8 : -((7 - shift) / 8);
  p->originX = static_cast<int32_t>(shift - 8 * e);
  // A horizontal scroll that fits in the origin moves no bits. The return value 0 tells the caller
  // that the rectangles were not filled in.
  if (e == 0 && dy == 0) return 0;
  const Area all = Allocated(*p);
  Area c = all, r = all;
  // The reported strip is wider than the columns that the move uncovers: e = 2 uncovers 16 columns
  // and reports 24, while e = -2 reports 32.
  if (e > 0)
    c.left = all.right - 8 * e - 7;
  else
    c.right = all.left + 8 * ((1 - e) & ~int64_t{1}) + 15;
  if (dy < 0)
    r.top = all.bottom + dy;
  else if (dy > 0)
    r.bottom = all.top + dy - 1;
  // A scroll larger than the planes invalidates all of them and moves nothing.
  auto toRect = [&](const Area& a) {
    // The rectangles have inclusive edges in allocation coordinates, without the origin taken off.
    // Clamping keeps them inside the planes when the scroll is larger than they are.
    return RECT{LONG(Clamp(a.left, all.left, all.right)), LONG(Clamp(a.top, all.top, all.bottom)),
                LONG(Clamp(a.right, all.left, all.right)), LONG(Clamp(a.bottom, all.top, all.bottom))};
  };
  if (columns) *columns = toRect(c);
  if (rows) *rows = toRect(r);
  const int64_t rowCount = Rows(*p);
  // MovePlane needs both distances smaller than the plane, or its sizes would be zero or negative.
  // Widening dy first avoids overflow when the most negative int is negated.
  if (e >= p->bytesPerRow || -e >= p->bytesPerRow || dy >= rowCount || -int64_t{dy} >= rowCount) return 1;
  if (uint8_t* plane = Plane(*p, p->obstacleOffset)) MovePlane(*p, plane, e, dy);
  // When both names share one plane, a second move would shift the same bits twice.
  if (p->platformOffset != p->obstacleOffset)
    if (uint8_t* plane = Plane(*p, p->platformOffset)) MovePlane(*p, plane, e, dy);
  return 1;
}

extern "C" void SetCollisionPlanesClip(DisplayWindow* window, const RECT* rect) {
  CollisionPlanes* p = PlanesOf(window);
  if (!p) return;
  const Area all = Allocated(*p);
  // The rectangle's right and bottom are inclusive, and the origin is not added to it. A null
  // rectangle makes the whole allocation active again.
  const Area a = rect ? Intersect(Area{rect->left, rect->top, rect->right, rect->bottom}, all) : all;
  p->activeLeft = static_cast<int32_t>(a.left);
  p->activeTop = static_cast<int32_t>(a.top);
  p->activeRight = static_cast<int32_t>(a.right);
  p->activeBottom = static_cast<int32_t>(a.bottom);
}

// Changes only how later coordinates map to plane bits; the contents stay where they are.
extern "C" void SetCollisionPlanesOrigin(DisplayWindow* window, int x, int y) {
  CollisionPlanes* p = PlanesOf(window);
  if (!p) return;
  p->originX = x;
  p->originY = y;
}

// Works without allocated planes, and creating or freeing them keeps the setting. Zero makes
// TestCollisionPlaneMask use boxes instead of masks.
extern "C" int SetFineCollision(DisplayWindow* window, int value) {
  if (!window) return 0;
  const int previous = window->planes.fineCollision;
  window->planes.fineCollision = static_cast<uint16_t>(value);
  return previous;
}

extern "C" void CollisionPlanesNoOp(intptr_t, intptr_t) {}
