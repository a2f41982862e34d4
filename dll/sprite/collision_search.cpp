// Searches over the sprites of a display window: the sprite under a point, the
// sprites in a rectangle, the sprites that a sprite would touch at a given
// place with a given image, scale and angle. They read the drawn state of the
// sprites, compare bounding rectangles first and fetch masks only for the
// candidates that pass.
#include "sprite/collision_search.h"

#include <climits>

#include "sprite/collision_internal.h"
#include "sprite/collision_sources.h"
#include "sprite/sprite_engine.h"
#include "velm/surface.h"
#include "window/display_window.h"
#include "window/sprite_pool.h"

using velm::MaskView;
using velm::PlacedFrame;
using velm::maskbits::Trunc;

namespace {

// The drawing list runs ascending by (layer key, order).
using velm::FirstSprite;
using velm::NextSprite;

bool Unturned(const SpriteState& s) { return s.angle == 0.0f; }
bool Unscaled(const SpriteState& s) { return s.scaleX == 1.0f && s.scaleY == 1.0f; }

// A candidate's mask: none for a box sprite; the platform mask for a platform
// sprite among background sprites.
bool CandidateMask(DisplayWindow* window, SpriteRec* c, bool platform, int extra, MaskView* out) {
  if (c->flags & SPR_BOX_COLLISION) return false;
  const int options = extra | (platform ? velm::kMaskPlatform : 0);
  return velm::ViewMask(velm::CollisionSpriteMask(window, c, 0, options), out);
}

// The candidate rules shared by every search: the collide flag (unless any
// sprite may be found), not being deleted, not the tested sprite, and the
// platform rule among background sprites. `platform` says whether its
// platform mask is used.
bool Candidate(SpriteRec* c, SpriteRec* tested, int flags, bool anySprite, bool* platform) {
  if ((!anySprite && !(c->flags & SPR_COLLIDE)) || (c->flags & SPR_DELETING) || c == tested) return false;
  *platform = (flags & kCollideBackground) && (c->flags & SPR_PLATFORM);
  return !(*platform && (flags & kCollideObstacle));
}

// The layer walk: start after `start` (or at the head); the wanted key, or
// any key of the wanted half with layer -1.
template <typename Visit>
SpriteRec* WalkLayer(DisplayWindow* window, SpriteRec* start, int layer, bool back, Visit visit) {
  const int key = layer * 2 + (back ? 0 : 1);
  for (SpriteRec* s = start ? NextSprite(start) : FirstSprite(window); s; s = NextSprite(s)) {
    if (layer == -1) {
      if ((s->layerKey & 1) != (back ? 0 : 1)) continue;
    } else {
      if (s->layerKey < key) continue;
      if (s->layerKey > key) break;
    }
    if (visit(s)) return s;
  }
  return nullptr;
}

// A sprite's drawn rectangle as a turned, scaled placed rectangle.
PlacedRect DrawnPlaced(const SpriteState& d) {
  return PlacedRect{double(d.x), double(d.y), d.hotX * double(d.scaleX), d.hotY * double(d.scaleY),
                    d.width * double(d.scaleX), d.height * double(d.scaleY), double(d.angle)};
}

int ClampInt(int64_t v) { return int(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v); }

// The point test of one candidate (bounding rectangle already matched or not
// needed).
bool PointHits(SpriteRec* c, const MaskView* mask, int x, int y, bool background) {
  const SpriteState& d = c->drawn;
  if (mask) {
    if (!Unturned(d) || !Unscaled(d)) {
      const PlacedFrame f(d.x, d.y, mask->hotX, mask->hotY, mask->width, mask->height, d.scaleX, d.scaleY, d.angle);
      int64_t u, v;
      return f.Map(x, y, &u, &v) && velm::maskbits::Bit(mask->bits + v * velm::CollisionMaskRowBytes(mask->width), u);
    }
    const int64_t u = int64_t{x} - d.x + (background ? 0 : mask->hotX);
    const int64_t v = int64_t{y} - d.y + (background ? 0 : mask->hotY);
    if (u < 0 || v < 0 || u >= mask->width || v >= mask->height) return false;
    return TestMaskPixel(mask->bits, int(u), int(v), mask->width, mask->height);
  }
  if (Unturned(d)) return true;
  if (!(d.scaleX > 0 && d.scaleY > 0)) return false;
  const PlacedFrame f(d.x, d.y, d.hotX, d.hotY, d.width, d.height, d.scaleX, d.scaleY, d.angle);
  int64_t u, v;
  return f.Map(x, y, &u, &v);
}

// ---- Sprite against sprite ----

// The tested sprite: its mask (fetched once, on first need), its hot spot and
// size, and the test rectangle at the tested place.
struct Tested {
  DisplayWindow* window;
  SpriteRec* sprite;
  uint32_t maskImage;  // 0 = the drawn image
  bool wantMask;
  bool fetched = false;
  bool hasMask = false;
  MaskView mask{};
  int hotX = 0, hotY = 0, width = 0, height = 0;
  int x, y;
  float angle, scaleX, scaleY;
  int band;
  int64_t left = 0, top = 0, right = 0, bottom = 0;  // the test rectangle (band applied)

  const MaskView* Mask() {
    if (!fetched) {
      fetched = true;
      hasMask = wantMask && !(sprite->flags & SPR_BOX_COLLISION) &&
                velm::ViewMask(velm::CollisionSpriteMask(window, sprite, maskImage, velm::kMaskForShapes), &mask);
      if (hasMask && (sprite->flags & SPR_NO_HOTSPOT)) mask.hotX = mask.hotY = 0;
    }
    return hasMask ? &mask : nullptr;
  }
  void Place() {
    const int64_t sw = Trunc(width * double(scaleX)), sh = Trunc(height * double(scaleY));
    RECT r = {0, 0, ClampInt(sw), ClampInt(sh)};
    POINT hot = {ClampInt(Trunc(hotX * double(scaleX))), ClampInt(Trunc(hotY * double(scaleY)))};
    if (angle != 0.0f) GetRotatedBounds(&r, &hot, nullptr, angle);
    left = int64_t{x} - hot.x;
    top = int64_t{y} - hot.y;
    right = left + r.right;
    bottom = top + r.bottom;
    if (band > 0 && bottom - top > band) top = bottom - band;
  }
  PlacedRect Placed() const {
    return PlacedRect{double(x), double(y), hotX * double(scaleX), hotY * double(scaleY), width * double(scaleX),
                      height * double(scaleY), double(angle)};
  }
};

// A candidate's mask, unturned and unscaled with its top-left at (cx, cy),
// against the tested mask placed at (px, py) with its hot spot, scales, angle
// and band.
bool MaskPair(const MaskView& cand, int64_t cx, int64_t cy, const MaskView& t, double px, double py, double scaleX,
              double scaleY, double angle, int band) {
  if (!(scaleX > 0) || !(scaleY > 0)) return false;
  if (angle != 0.0) {
    const double bx = px, by = py;
    if (!(bx > INT_MIN && bx < INT_MAX && by > INT_MIN && by < INT_MAX) || cx < INT_MIN || cx > INT_MAX ||
        cy < INT_MIN || cy > INT_MAX)
      return false;
    const int ibx = int(Trunc(bx)), iby = int(Trunc(by));
    if (scaleX == 1.0 && scaleY == 1.0)
      return MasksOverlapRotated(cand.bits, t.bits, int(cx), int(cy), cand.width, cand.height, ibx, iby, t.hotX,
                                 t.hotY, t.width, t.height, float(angle), band);
    return MasksOverlapRotatedScaled(cand.bits, t.bits, int(cx), int(cy), cand.width, cand.height, ibx, iby, t.hotX,
                                     t.hotY, t.width, t.height, float(scaleX), float(scaleY), float(angle), band);
  }
  const bool scaled = scaleX != 1.0 || scaleY != 1.0;
  const int64_t tl = Trunc(px) - (scaled ? Trunc(t.hotX * scaleX) : t.hotX);
  const int64_t tt = Trunc(py) - (scaled ? Trunc(t.hotY * scaleY) : t.hotY);
  const int64_t th = scaled ? Trunc(t.height * scaleY) : t.height;
  // Only the candidate's rows under the tested mask (or its band) can hit:
  // the candidate is cut to them, which keeps the places in range as well.
  int64_t r0 = std::max(cy, band > 0 ? tt + th - band : tt), r1 = std::min(cy + cand.height, tt + th);
  if (r0 >= r1) return false;
  const int64_t rel = tl - cx, relY = tt - r0;
  if (rel < INT_MIN / 2 || rel > INT_MAX / 2 || relY < INT_MIN / 2) return false;
  const uint8_t* rows = cand.bits + (r0 - cy) * velm::CollisionMaskRowBytes(cand.width);
  if (!scaled)
    return MasksOverlap(rows, t.bits, 0, 0, cand.width, int(r1 - r0), int(rel), int(relY), t.width, t.height);
  return MasksOverlapScaled(rows, t.bits, 0, 0, cand.width, int(r1 - r0), int(rel), int(relY), t.width, t.height,
                            float(scaleX), float(scaleY));
}

// Whether the tested sprite touches one candidate whose rectangle matched.
bool SpritesTouch(DisplayWindow* window, Tested& t, SpriteRec* c, bool platform) {
  const SpriteState& d = c->drawn;
  MaskView cm;
  const bool candHas = CandidateMask(window, c, platform, velm::kMaskForShapes, &cm);
  const MaskView* tm = t.Mask();
  if (candHas && tm) {
    if (!(d.scaleX > 0 && d.scaleY > 0)) return false;
    if (Unturned(d) && Unscaled(d))
      return MaskPair(cm, d.left, d.top, *tm, t.x, t.y, t.scaleX, t.scaleY, t.angle, t.band);
    // Into the candidate's frame: the candidate's mask at (0, 0).
    double c2, s2;
    velm::TurnCosSin(d.angle, &c2, &s2);
    const double dx = double(t.x) - d.x, dy = double(t.y) - d.y;
    const double px = Trunc((dx * c2 - dy * s2) / d.scaleX) + double(cm.hotX);
    const double py = Trunc((dx * s2 + dy * c2) / d.scaleY) + double(cm.hotY);
    return MaskPair(cm, 0, 0, *tm, px, py, double(t.scaleX) / d.scaleX, double(t.scaleY) / d.scaleY,
                    double(t.angle) - d.angle, t.band);
  }
  const bool turned = t.angle != 0.0f || !Unturned(d);
  if (turned) {
    const PlacedRect a = t.Placed(), b = DrawnPlaced(d);
    if (!RotatedRectsOverlap(nullptr, nullptr, &a, &b)) return false;
  }
  if (tm) {
    if (!Unturned(d)) return true;
    // Through the tested sprite's view of its mask: a SPR_NO_HOTSPOT sprite
    // places it by hot spot 0.
    const RECT r = {d.left, d.top, d.right, d.bottom};
    return velm::TestMaskViewRectTransformed(r, *tm, t.x, t.y, t.scaleX, t.scaleY, t.angle) != 0;
  }
  if (candHas) {
    if (t.angle != 0.0f) return true;
    const RECT r = {ClampInt(t.left), ClampInt(t.top), ClampInt(t.right), ClampInt(t.bottom)};
    return TestMaskRectTransformed(&r, cm.header, d.x, d.y, d.scaleX,
                                   d.scaleY, d.angle);
  }
  return true;
}

bool RectsMeet(const SpriteState& d, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  return d.left < right && left < d.right && d.top < bottom && top < d.bottom;
}

// The tested sprite's hot spot and size: FindCollidingSprite takes them from
// the image (an owner-drawn sprite from its mask, or its drawn rectangle);
// GetCollidingSprites from the drawn state unless another image is given.
bool PrepareTested(DisplayWindow* window, SpriteRec* s, uint32_t image, bool fromImage, Tested& t) {
  const SpriteState& d = s->drawn;
  t.hotX = d.hotX, t.hotY = d.hotY, t.width = d.width, t.height = d.height;
  t.maskImage = 0;
  if (s->flags & SPR_OWNER_DRAW) {
    if (fromImage) {
      if (const MaskView* m = t.Mask()) {
        t.hotX = m->hotX, t.hotY = m->hotY, t.width = m->width, t.height = m->height;
      } else {
        t.hotX = t.hotY = 0, t.width = d.right - d.left, t.height = d.bottom - d.top;
      }
    }
  } else {
    const uint32_t drawn = static_cast<uint32_t>(s->drawnImage);
    const uint32_t wanted = image ? image : drawn;
    velm::ImageGeometry g;
    if ((fromImage || wanted != drawn) && velm::CollisionImageGeometry(window, wanted, &g)) {
      t.hotX = g.hotX, t.hotY = g.hotY, t.width = g.width, t.height = g.height;
    }
    t.maskImage = wanted != drawn ? wanted : 0;
  }
  if (s->flags & SPR_NO_HOTSPOT) t.hotX = t.hotY = 0;
  t.Place();
  return true;
}

// The key and walk of FindCollidingSprite and GetCollidingSprites.
template <typename Visit>
void WalkTestedLayer(DisplayWindow* window, SpriteRec* s, int flags, Visit visit) {
  int key;
  if (flags & kCollideBackground) {
    key = s->layerKey & ~1;
  } else {
    if (!(s->flags & SPR_COLLIDE)) return;
    key = s->layerKey | 1;
  }
  for (SpriteRec* c = FirstSprite(window); c; c = NextSprite(c)) {
    if (c->layerKey < key) continue;
    if (c->layerKey > key) break;
    if (visit(c)) return;
  }
}

bool StartTested(DisplayWindow* window, SpriteRec* s, uint32_t image, int x, int y, float angle, float scaleX,
                 float scaleY, int band, bool wantMask, bool fromImage, Tested& t) {
  if (!window || !s || !(scaleX > 0) || !(scaleY > 0)) return false;
  t.window = window, t.sprite = s, t.wantMask = wantMask;
  t.x = x, t.y = y, t.angle = angle, t.scaleX = scaleX, t.scaleY = scaleY, t.band = band;
  return PrepareTested(window, s, image, fromImage, t);
}

// One candidate of the sprite searches: the rules, the rectangles, the masks.
bool Touches(DisplayWindow* window, Tested& t, SpriteRec* c, int flags) {
  bool platform;
  if (!Candidate(c, t.sprite, flags, false, &platform)) return false;
  if (!RectsMeet(c->drawn, t.left, t.top, t.right, t.bottom)) return false;
  return SpritesTouch(window, t, c, platform);
}

}  // namespace

namespace velm {

int CollectCollidingSprites(DisplayWindow* window, SpriteRec* sprite, CollidingSprite* out, int capacity,
                            uint32_t image, int x, int y, float angle, float scaleX, float scaleY, int flags) {
  Tested t;
  const int band = (flags & kCollideBand) ? kCollideBandRows : 0;
  if (!StartTested(window, sprite, image, x, y, angle, scaleX, scaleY, band, window && window->planes.fineCollision,
                   false, t))
    return 0;
  int count = 0;
  auto record = [&](SpriteRec* c) {
    if (out && count < capacity - 1) out[count] = CollidingSprite{c, c->userValue};
    ++count;
  };
  if ((flags & kCollideGivenList) && out) {
    // The candidates are read from the array that the hits overwrite: a hit
    // is never written beyond the entry read last.
    for (int i = 0; i < capacity && out[i].sprite; ++i) {
      SpriteRec* c = out[i].sprite;
      if (Touches(window, t, c, flags)) record(c);
    }
  } else if (!(flags & kCollideGivenList)) {
    WalkTestedLayer(window, sprite, flags, [&](SpriteRec* c) {
      if (Touches(window, t, c, flags)) record(c);
      return false;
    });
  }
  if (out && capacity > 0) out[count < capacity - 1 ? count : capacity - 1] = CollidingSprite{nullptr, 0};
  return count;
}

}  // namespace velm

extern "C" intptr_t FindSpriteAtPoint(DisplayWindow* window, SpriteRec* start, int layer, int x, int y, int flags) {
  if (!window) return 0;
  const bool background = (flags & kCollideBackground) != 0;
  if (flags & kCollideOneSprite) {
    SpriteRec* s = start;
    if (!s || (s->flags & SPR_DELETING)) return 0;
    bool platform;
    if (!Candidate(s, nullptr, flags, true, &platform)) return 0;
    MaskView m;
    const bool has = CandidateMask(window, s, platform, 0, &m);
    return PointHits(s, has ? &m : nullptr, x, y, background);
  }
  const bool fine = window->planes.fineCollision != 0;
  return reinterpret_cast<intptr_t>(WalkLayer(window, start, layer, background, [&](SpriteRec* c) {
    bool platform;
    if (!Candidate(c, nullptr, flags, (flags & kCollideAnySprite) != 0, &platform)) return false;
    const SpriteState& d = c->drawn;
    if (!(d.left <= x && x < d.right && d.top <= y && y < d.bottom)) return false;
    MaskView m;
    const bool has = fine && CandidateMask(window, c, platform, 0, &m);
    return PointHits(c, has ? &m : nullptr, x, y, background);
  }));
}

extern "C" SpriteRec* FindSpriteInRect(DisplayWindow* window, SpriteRec* start, int layer, int x, int y, int width,
                                       int height, int flags) {
  if (!window) return nullptr;
  const bool fine = window->planes.fineCollision != 0;
  const int64_t left = x, top = y, right = int64_t{x} + width, bottom = int64_t{y} + height;
  return WalkLayer(window, start, layer, (flags & kCollideBackground) != 0, [&](SpriteRec* c) {
    bool platform;
    if (!Candidate(c, nullptr, flags, (flags & kCollideAnySprite) != 0, &platform)) return false;
    const SpriteState& d = c->drawn;
    // A candidate that ends where the rectangle starts still counts.
    if (!(d.left < right && left <= d.right && d.top < bottom && top <= d.bottom)) return false;
    MaskView m;
    if (fine && CandidateMask(window, c, platform, velm::kMaskForShapes, &m)) {
      const RECT r = {ClampInt(left), ClampInt(top), ClampInt(right), ClampInt(bottom)};
      return TestMaskRectTransformed(&r, m.header, d.x, d.y, d.scaleX,
                                     d.scaleY, d.angle) != 0;
    }
    if (Unturned(d)) return true;
    const PlacedRect a{double(left), double(top), 0, 0, double(right - left), double(bottom - top), 0};
    const PlacedRect b = DrawnPlaced(d);
    return RectOverlap(nullptr, nullptr, &a, &b) != 0;
  });
}

extern "C" SpriteRec* FindCollidingSprite(DisplayWindow* window, SpriteRec* sprite, uint32_t image, int x, int y,
                                          float angle, float scaleX, float scaleY, int band, int flags) {
  Tested t;
  if (flags & kCollideBand) band = kCollideBandRows;
  if (!StartTested(window, sprite, image, x, y, angle, scaleX, scaleY, band, window && window->planes.fineCollision,
                   true, t))
    return nullptr;
  SpriteRec* found = nullptr;
  WalkTestedLayer(window, sprite, flags, [&](SpriteRec* c) {
    if (!Touches(window, t, c, flags)) return false;
    found = c;
    return true;
  });
  return found;
}

extern "C" int GetCollidingSprites(DisplayWindow* window, SpriteRec* sprite, CollidingSprite* out, uint32_t image,
                                   int x, int y, float angle, float scaleX, float scaleY, int flags) {
  // The caller's array has no stated size. With the candidates given in it,
  // its size is known: the candidates and their closing entry, which the
  // hits never outnumber; otherwise it must hold every hit and the end.
  int capacity = INT_MAX;
  if ((flags & kCollideGivenList) && out) {
    capacity = 0;
    while (out[capacity].sprite) ++capacity;
    ++capacity;
  }
  return velm::CollectCollidingSprites(window, sprite, out, capacity, image, x, y, angle, scaleX, scaleY, flags);
}

extern "C" int GetCollidingSpritesInList(DisplayWindow* window, SpriteRec* sprite, CollidingSprite* out,
                                         const CollidingSprite* candidates, uint32_t image, int x, int y, float angle,
                                         float scaleX, float scaleY, int flags) {
  Tested t;
  const int band = (flags & kCollideBand) ? kCollideBandRows : 0;
  if (!sprite || !(sprite->flags & SPR_COLLIDE) ||
      !StartTested(window, sprite, image, x, y, angle, scaleX, scaleY, band, true, false, t))
    return 0;
  int count = 0;
  for (int i = 0; candidates && candidates[i].sprite; ++i) {
    SpriteRec* c = candidates[i].sprite;
    bool platform;
    if (!Candidate(c, sprite, 0, false, &platform) || !RectsMeet(c->drawn, t.left, t.top, t.right, t.bottom) ||
        !SpritesTouch(window, t, c, false))
      continue;
    if (out) out[count] = CollidingSprite{c, candidates[i].userValue};
    ++count;
  }
  if (out) out[count] = CollidingSprite{nullptr, 0};
  return count;
}
