// Reference models of the transitions: for every class, the rectangles its
// step copies, stretches or blends, written from the transitions' rules and
// kept apart from the library's code. A model draws through a Painter, which
// either paints plain colours into an array (sources of one colour) or
// replays the same rectangles with the surface library's own blits and
// stretches on a reference surface (patterned sources).
#pragma once

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace transtest {

// Drawing operations of a step; sources are 1 and 2.
class Painter {
 public:
  virtual ~Painter() = default;
  // Puts the w x h pixels at (sx, sy) of the source at (x, y). Models pass rectangles that begin
  // or end outside the picture, such as x = c - W in a slide, so an implementation has to clip
  // them.
  virtual void Copy(int source, int64_t x, int64_t y, int64_t sx, int64_t sy, int64_t w, int64_t h) = 0;
  virtual void Stretch(int source, int64_t x, int64_t y, int64_t w, int64_t h, int64_t sx, int64_t sy, int64_t sw,
                       int64_t sh, int mode = 0) = 0;
  // The whole source at (0, 0) with the blend ink and `coefficient`.
  virtual void Blend(int source, int64_t coefficient, int mode) = 0;
};

// One step as the model sees it.
struct Frame {
  Painter& paint;
  int64_t W, H;  // the pictures' size
  // The models divide by d, so it must not be 0.
  int64_t e, d;  // elapsed (already at most d) and duration
  int flags;
  // Multiplies before dividing, since e / d alone would be 0 until the end: 37 at 33 of 100 gives
  // 1221 / 100 = 12. The 64-bit type leaves room for the product.
  int64_t Part(int64_t v) const { return v * e / d; }
  void Whole(int source) { paint.Copy(source, 0, 0, 0, 0, W, H); }
  // Reveals a part of picture 2 in its own place. Empty and negative sizes draw nothing, so models
  // can pass strips that have not opened yet without testing for them.
  void Same(int64_t x, int64_t y, int64_t w, int64_t h) {
    if (w > 0 && h > 0) paint.Copy(2, x, y, x, y, w, h);
  }
  void Copy(int source, int64_t x, int64_t y, int64_t sx, int64_t sy, int64_t w, int64_t h) {
    if (w > 0 && h > 0) paint.Copy(source, x, y, sx, sy, w, h);
  }
  void StretchAll(int source, int64_t x, int64_t y, int64_t w, int64_t h, int mode = 0) {
    if (w > 0 && h > 0) paint.Stretch(source, x, y, w, h, 0, 0, W, H, mode);
  }
  // The source size is checked as well as the target, because a zoom or a split of a tiny picture
  // can give a source part of no width or height.
  void Stretch(int source, int64_t x, int64_t y, int64_t w, int64_t h, int64_t sx, int64_t sy, int64_t sw,
               int64_t sh) {
    if (w > 0 && h > 0 && sw > 0 && sh > 0) paint.Stretch(source, x, y, w, h, sx, sy, sw, sh);
  }
};

// A model keeps the per-run state of its transition; a new one per run.
using Model = std::function<void(Frame&)>;
// Parameters as the test passes them (the block is built from them).
using Values = std::vector<uint32_t>;

// Slightly less than two pi. Positions computed from it are cut to whole pixels, so a more exact
// value could move a picture by a pixel.
constexpr double kTurn = 6.28318;

// ---- Fade, zoom, stretch, turn ----

inline Model FadeModel(const Values&) {
  return [](Frame& f) {
    const int mode = f.flags & 4 ? 1 : 0;
    if (f.flags & 1) {
      f.Whole(1);
      // A blend coefficient of 128 is invisible and 0 is opaque, so picture 2 appears as the value
      // falls: 250 of 1000 gives 128 - 32 = 96. Fading out lays picture 2 underneath and lets
      // picture 1 vanish as its value climbs from 0 to 128.
      f.paint.Blend(2, 128 - f.e * 128 / f.d, mode);
    } else {
      f.Whole(2);
      f.paint.Blend(1, f.e * 128 / f.d, mode);
    }
  };
}

inline Model ZoomModel(const Values&) {
  return [](Frame& f) {
    const int mode = f.flags & 4 ? 1 : 0;
    // Out: picture 1 shrinks towards the centre over picture 2. With W = 100 at a quarter of the
    // run, h is 25, so it is drawn 75 wide from x = 12. Otherwise picture 2 grows from the centre
    // over picture 1. The lower picture is redrawn whole on every step.
    if (f.flags & 2) {
      const int64_t h = f.W * f.e / f.d, v = f.H * f.e / f.d;
      f.Whole(2);
      f.StretchAll(1, h / 2, v / 2, f.W - h, f.H - v, mode);
    } else {
      const int64_t w = f.W * f.e / f.d, h = f.H * f.e / f.d;
      f.Whole(1);
      f.StretchAll(2, (f.W - w) / 2, (f.H - h) / 2, w, h, mode);
    }
  };
}

inline Model Zoom2Model(const Values& v) {
  const uint32_t direction = v[0];
  return [direction](Frame& f) {
    const int image = f.flags & 1 ? 2 : 1;
    const int64_t w = f.W * f.e / f.d, h = f.H * f.e / f.d;
    // l x m is the centred part of the source that is stretched over the full picture. Direction 0
    // widens it from nothing to the whole image, any other value narrows it from the whole to
    // nothing; an empty part draws nothing.
    const int64_t l = direction == 0 ? w : f.W - w, m = direction == 0 ? h : f.H - h;
    f.Stretch(image, 0, 0, f.W, f.H, f.W / 2 - l / 2, f.H / 2 - m / 2, l, m);
  };
}

inline Model StretchModel(const Values& v) {
  const uint32_t anchor = v[0];
  return [anchor](Frame& f) {
    const int64_t W = f.W, H = f.H, tw = W * f.e / f.d, th = H * f.e / f.d;
    // q5 keeps the upper quarters at least 5 high: with H = 40 at 100 of 1000, qh is 2 and q5 is
    // 5. The lower quarters use qh as it is. At e = 0 the width qw is still 0, so nothing is
    // drawn.
    const int64_t qw = f.e * (W / 2) / f.d, qh = f.e * (H / 2) / f.d, q5 = qh > 5 ? qh : 5;
    auto quarters = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t x3,
                        int64_t y3, int64_t topHeight) {
      f.Stretch(2, x0, y0, qw, topHeight, 0, 0, W / 2, H / 2);
      f.Stretch(2, x1, y1, qw, topHeight, W / 2, 0, W / 2, H / 2);
      f.Stretch(2, x2, y2, qw, qh, 0, H / 2, W / 2, H / 2);
      f.Stretch(2, x3, y3, qw, qh, W / 2, H / 2, W / 2, H / 2);
    };
    switch (anchor) {
      case 0: f.StretchAll(2, 0, 0, tw, th); break;
      case 1: f.StretchAll(2, W - tw, 0, tw, th); break;
      case 2: f.StretchAll(2, 0, H - th, tw, th); break;
      case 3: f.StretchAll(2, W - tw, H - th, tw, th); break;
      case 4: quarters(0, 0, W - qw, 0, 0, H - qh, W - qw, H - qh, q5); break;
      // The quarters meet at the centre and grow outwards. The upper ones start at H / 2 - q5, not
      // H / 2 - qh, so that they still touch the middle line while the minimum height applies.
      case 5: quarters(W / 2 - qw, H / 2 - q5, W / 2, H / 2 - q5, W / 2 - qw, H / 2, W / 2, H / 2, q5); break;
      case 6: f.StretchAll(2, 0, 0, W, th); break;
      case 7: f.StretchAll(2, 0, 0, tw, H); break;
      case 8: f.StretchAll(2, W - tw, 0, tw, H); break;
      case 9: f.StretchAll(2, 0, H - th, W, th); break;
      default: break;
    }
  };
}

inline Model Stretch2Model(const Values& v) {
  const uint32_t anchor = v[0];
  // Held through a shared pointer because the lambda's own captures are const and a std::function
  // may be copied; copies of one model then share the run's state.
  auto second = std::make_shared<bool>(false);
  return [anchor, second](Frame& f) {
    const int64_t W = f.W, H = f.H, a = 2 * f.e * W / f.d, b = 2 * f.e * H / f.d;
    if (!*second) {
      // In the first half picture 1 shrinks from full size to nothing, since a and b reach W and H
      // at half time. Each row of the table is x, y, width and height for one anchor.
      const int64_t w = W - a, h = H - b;
      const int64_t r[11][4] = {{0, 0, w, h},       {0, 0, W, h},     {a, 0, w, h},
                                {0, 0, w, H},       {(W - w) / 2, 0, w, H}, {0, (H - h) / 2, W, h},
                                {(W - w) / 2, (H - h) / 2, w, h}, {a, 0, w, H}, {0, b, w, h},
                                {0, b, W, h},       {a, b, w, h}};
      if (anchor <= 10) f.StretchAll(1, r[anchor][0], r[anchor][1], r[anchor][2], r[anchor][3]);
      // The phase changes only after drawing. With steps at 33, 51 and 99 of 100, the step at 51
      // has a negative size and draws nothing, and the step at 99 is the first to draw picture 2.
      if (2 * f.e >= f.d) *second = true;
    } else {
      // Picture 2 grows at the same anchor. At a = 1.5 W, w is W / 2 and 2 * W - a is also W / 2,
      // which keeps the right edge at W.
      const int64_t w = a - W, h = b - H;
      const int64_t r[11][4] = {{0, 0, w, h},          {0, 0, W, h},          {2 * W - a, 0, w, h},
                                {0, 0, w, H},          {(W - w) / 2, 0, w, H}, {0, (H - h) / 2, W, h},
                                {(W - w) / 2, (H - h) / 2, w, h}, {W - w, 0, w, H}, {0, 2 * H - b, w, h},
                                {0, 2 * H - b, W, h},  {W - w, H - h, w, h}};
      if (anchor <= 10) f.StretchAll(2, r[anchor][0], r[anchor][1], r[anchor][2], r[anchor][3]);
    }
  };
}

inline Model TurnModel(const Values& v) {
  const uint32_t rotations = v[0], full = v[1], inverse = v[2];
  return [=](Frame& f) {
    double angle = rotations * kTurn * static_cast<double>(f.e) / static_cast<double>(f.d);
    if (inverse) angle = kTurn - angle;
    f.StretchAll(1, 0, 0, f.W, f.H);
    const int64_t w = f.W * f.e / f.d, h = f.H * f.e / f.d;
    // The radius shrinks from half the width to 0, so picture 2 spirals in to the centre. Width
    // sets the radius on both axes, which makes the path a circle even in a picture that is not
    // square.
    const int64_t r = f.W / 2 - f.e * (f.W / 2) / f.d;
    const int64_t cx = static_cast<int64_t>(std::cos(angle) * static_cast<double>(r) + static_cast<double>(f.W / 2));
    const int64_t cy = static_cast<int64_t>(std::sin(angle) * static_cast<double>(r) + static_cast<double>(f.H / 2));
    // Full scales all of picture 2 into w x h. Otherwise its lower right w x h corner is copied
    // unscaled, and that corner becomes the whole picture when e reaches d.
    if (full)
      f.StretchAll(2, cx - w / 2, cy - h / 2, w, h);
    else
      f.Copy(2, cx - w / 2, cy - h / 2, f.W - w, f.H - h, w, h);
  };
}

inline Model Turn2Model(const Values& v) {
  const uint32_t rotations = v[0], inverse = v[1];
  auto turns = std::make_shared<int>(0);
  return [=](Frame& f) {
    // Finished turns are subtracted, so raw starts again near 0 after each one. Picture 1 moves
    // outwards over picture 2 on a radius that grows to W.
    const double raw = rotations * kTurn * static_cast<double>(f.e) / static_cast<double>(f.d) - *turns * kTurn;
    const double angle = inverse ? kTurn - raw : raw;
    f.Whole(2);
    const double r = static_cast<double>(f.e * f.W / f.d);
    f.Copy(1, static_cast<int64_t>(std::cos(angle) * r + static_cast<double>(f.W / 2)) - f.W / 2,
           static_cast<int64_t>(std::sin(angle) * r + static_cast<double>(f.H / 2)) - f.H / 2, 0, 0, f.W, f.H);
    // The turn is counted after the draw, and at most one per step, so the step that passes a full
    // turn still draws with the old count.
    if (inverse ? angle <= 0 : angle >= kTurn) ++*turns;
  };
}

// ---- Wipes and slides ----

// Bands also keep the list they should return.
struct BandsState {
  // How far into each band the picture is already shown; one value serves all bands because they
  // advance together.
  int64_t drawn = 0;
  std::vector<RECT> list;  // empty: no list expected
};

inline Model BandsModel(const Values& v, std::shared_ptr<BandsState> state) {
  const uint32_t count = v[0] ? v[0] : 1, direction = v[1];
  return [=](Frame& f) {
    // Cleared before the early return below, so a step that makes no progress expects no list
    // instead of the previous step's.
    state->list.clear();
    const bool vertical = direction == 2 || direction == 3;
    const int64_t extent = vertical ? f.H : f.W;
    // Rounded up so that the bands cover the picture: an extent of 37 in 5 bands gives 8, and the
    // 3 pixels beyond the edge are cut off.
    const int64_t band = (extent + count - 1) / count;
    const int64_t pos = f.e * band / f.d;
    if (pos <= state->drawn) return;
    for (int64_t i = 0; i < count; ++i) {
      int64_t x = 0, y = 0, w = f.W, h = f.H;
      // Only the strip since the last step is drawn. With bands of 8, drawn 2 and pos 5, band 1
      // begins at 8 + 2 = 10 and is 3 wide. Directions 1 and 3 measure the same from the far edge.
      if (direction == 0) x = i * band + state->drawn, w = pos - state->drawn;
      if (direction == 1) x = f.W - i * band - pos, w = pos - state->drawn;
      if (direction == 2) y = i * band + state->drawn, h = pos - state->drawn;
      if (direction == 3) y = f.H - i * band - pos, h = pos - state->drawn;
      f.Same(x, y, w, h);
      // List rectangles are clipped to the picture, and strips wholly outside are left out. An
      // all-zero rectangle then closes the list.
      const int64_t l = std::max<int64_t>(x, 0), t = std::max<int64_t>(y, 0);
      const int64_t r = std::min(x + w, f.W), b = std::min(y + h, f.H);
      if (l < r && t < b) state->list.push_back(RECT{LONG(l), LONG(t), LONG(r), LONG(b)});
    }
    state->list.push_back(RECT{0, 0, 0, 0});
    state->drawn = pos;
  };
}

inline Model DoorModel(const Values& v) {
  const uint32_t direction = v[0];
  return [=](Frame& f) {
    const int64_t W = f.W, H = f.H;
    // Each of the two leaves covers half the extent. Directions 0 and 2 open from the middle
    // outwards, 1 and 3 from the edges inwards.
    const int64_t half = (direction >= 2 ? H : W) / 2, a = f.e * half / f.d;
    if (direction == 0) f.Same(W / 2 - a, 0, a, H), f.Same(W / 2, 0, a, H);
    if (direction == 1) f.Same(0, 0, a, H), f.Same(W - a, 0, a, H);
    if (direction == 2) f.Same(0, H / 2 - a, W, a), f.Same(0, H / 2, W, a);
    if (direction == 3) f.Same(0, 0, W, a), f.Same(0, H - a, W, a);
  };
}

inline Model ScrollingModel(const Values& v) {
  const uint32_t direction = v[0];
  auto drawn = std::make_shared<int64_t>(0);
  return [=](Frame& f) {
    const int64_t W = f.W, H = f.H, c = f.e * (direction >= 2 ? H : W) / f.d;
    if (c <= *drawn) return;
    // The direction picks the row, so it must be 0 to 3. The whole picture is placed partly
    // outside: at c = 10 direction 0 puts it at 10 - W, leaving its last 10 columns visible at the
    // left.
    const int64_t at[4][2] = {{c - W, 0}, {W - c, 0}, {0, c - H}, {0, H - c}};
    f.Copy(2, at[direction][0], at[direction][1], 0, 0, W, H);
    *drawn = c;
  };
}

// `style` is the style the run draws (the random one already chosen).
inline Model AdvancedScrollingModel(uint32_t style) {
  return [=](Frame& f) {
    const int64_t W = f.W, H = f.H, third = W / 3, b = f.e * third / f.d, d = f.e * H / f.d;
    const int64_t dh = f.e * (H / 2) / f.d;
    // Shows the picture's lowest d rows at the top, so the strip appears to slide down from above.
    // `bottom` does the reverse with the first d rows.
    auto top = [&](int64_t x, int64_t w) { f.Copy(2, x, 0, x, H - d, w, d); };
    auto bottom = [&](int64_t x, int64_t w) { f.Copy(2, x, H - d, x, 0, w, d); };
    if (style <= 5) {
      // Styles 0 to 5 share the side thirds, which slide in from the left and right edges; the
      // switch then adds only the middle third.
      f.Copy(2, 0, 0, third - b, 0, b, H);
      f.Copy(2, W - b, 0, 2 * W / 3, 0, b, H);
    }
    switch (style) {
      case 0: top(third, third); break;
      case 1: bottom(third, third); break;
      case 2: f.Same(third, 0, third, d); break;
      case 3: f.Same(third, H - d, third, d); break;
      case 4:
        f.Copy(2, third, 0, third, H / 2 - dh, third, dh);
        f.Copy(2, third, H - dh, third, H / 2, third, dh);
        break;
      case 5: f.Same(third, 0, third, dh), f.Same(third, H - dh, third, dh); break;
      case 6: bottom(0, third), top(third, third), bottom(2 * third, third); break;
      case 7:
        for (int64_t c = 0; c < 7; ++c) {
          // The last column is twice as wide to take in what the division leaves: for W = 37, g is
          // 5, the column starts at 30 and its 10 pixels reach past the edge.
          const int64_t g = W / 7, w = c == 6 ? 2 * g : g;
          if (c % 2 == 0) bottom(c * g, w); else top(c * g, w);
        }
        break;
      default: f.Whole(2); break;
    }
  };
}

inline Model BackModel(const Values& v) {
  const uint32_t style = v[0];
  return [=](Frame& f) {
    const int64_t W = f.W, H = f.H, u = f.e * W / f.d, v = f.e * H / f.d;
    const int64_t w2 = W / 2, h2 = H / 2, uw = f.e * w2 / f.d, vh = f.e * h2 / f.d;
    // Picture 2 goes down first in every style, as picture 1 leaves on top of it and uncovers more
    // with each step.
    f.Whole(2);
    switch (style) {
      case 0:
        f.Stretch(1, 0, 0, w2 - uw, h2 - vh, 0, 0, w2, h2);
        f.Stretch(1, w2 + uw, 0, w2 - uw, h2 - vh, w2, 0, W - w2, h2);
        f.Stretch(1, 0, h2 + vh, w2 - uw, h2 - vh, 0, h2, w2, H - h2);
        f.Stretch(1, w2 + uw, h2 + vh, w2 - uw, h2 - vh, w2, h2, W - w2, H - h2);
        break;
      // Cases 1 to 4 move picture 1 whole towards one corner: skipping u columns and v rows of the
      // source shifts it left and up. Cases 5 to 7 slide its parts apart unscaled, while case 0
      // shrinks the quarters into the corners.
      case 1: f.Copy(1, 0, 0, u, v, W - u, H - v); break;
      case 2: f.Copy(1, u, 0, 0, v, W - u, H - v); break;
      case 3: f.Copy(1, 0, v, u, 0, W - u, H - v); break;
      case 4: f.Copy(1, u, v, 0, 0, W - u, H - v); break;
      case 5:
        f.Copy(1, -uw, -vh, 0, 0, w2, h2);
        f.Copy(1, w2 + uw, -vh, w2, 0, W - w2, h2);
        f.Copy(1, -uw, h2 + vh, 0, h2, w2, H - h2);
        f.Copy(1, w2 + uw, h2 + vh, w2, h2, W - w2, H - h2);
        break;
      case 6: f.Copy(1, 0, -vh, 0, 0, W, h2), f.Copy(1, 0, h2 + vh, 0, h2, W, H - h2); break;
      case 7: f.Copy(1, -uw, 0, 0, 0, w2, H), f.Copy(1, w2 + uw, 0, w2, 0, W - w2, H); break;
      default: break;
    }
  };
}

inline Model PushModel(const Values& v) {
  const uint32_t corner = v[0];
  auto once = std::make_shared<bool>(false);
  return [=](Frame& f) {
    const int64_t W = f.W, H = f.H, h2 = H / 2;
    // In the first half of the time one half of picture 2 slides in sideways: its lower half into
    // the upper place for corners 0 and 1, its upper half into the lower place for 2 and 3.
    // Exactly half time still counts as this phase.
    if (static_cast<double>(f.e) / static_cast<double>(f.d) <= 0.5) {
      const int64_t u = f.e * W / f.d;
      if (corner == 0) f.Copy(2, 0, 0, W - 2 * u, h2, 2 * u, h2);
      if (corner == 1) f.Copy(2, W - 2 * u, 0, 0, h2, 2 * u, h2);
      if (corner == 2) f.Copy(2, 0, h2, W - 2 * u, 0, 2 * u, h2);
      if (corner == 3) f.Copy(2, W - 2 * u, h2, 0, 0, 2 * u, h2);
      return;
    }
    // Completes that half once on entering the second phase, because the steps may jump over the
    // moment when 2 * u equals W, as with steps at 33 and 51 of 100.
    if (!*once) {
      *once = true;
      if (corner < 2) f.Copy(2, 0, 0, 0, h2, W, h2);
      else f.Copy(2, 0, h2, 0, 0, W, h2);
    }
    const double half = static_cast<double>(f.d) * 0.5;
    // Progress through the second half in thousandths, cut to a whole number before q is taken:
    // 750 of 1000 gives p = 500 and q = h2 / 2. The half already in place moves by q and the other
    // half follows it in.
    const int64_t p = static_cast<int64_t>((static_cast<double>(f.e) - half) / half * 1000), q = p * h2 / 1000;
    if (corner < 2) {
      f.Stretch(2, 0, q, W, h2, 0, h2, W, h2);
      f.Stretch(2, 0, 0, W, q, 0, h2 - q, W, q);
    } else {
      f.Stretch(2, 0, h2 - q, W, h2, 0, 0, W, h2);
      f.Stretch(2, 0, H - q, W, q, 0, h2, W, q);
    }
  };
}

inline Model OpenModel(const Values&) {
  return [](Frame& f) {
    const int64_t W = f.W, H = f.H;
    if (static_cast<double>(f.e) / static_cast<double>(f.d) < 0.3) {
      // A cross opens from the centre. The arms grow by four times the elapsed share, so they span
      // the picture at a quarter of the run and overrun it until 0.3.
      const int64_t b = (f.e * W * 2 / f.d) * 2, c = (f.e * H * 2 / f.d) * 2;
      f.Same(W / 2 - b / 2, H / 2 - H / 14, b, H / 7);
      f.Same(W / 2 - W / 14, H / 2 - c / 2, W / 7, c);
      return;
    }
    // Both are negative before half time, so `Same` draws nothing between 0.3 and 0.5. After that
    // the quadrants open one from another: upper right to the right, lower right down, lower left
    // to the left, upper left up.
    const int64_t n = f.e * W / f.d - W / 2, m = f.e * H / f.d - H / 2;
    f.Same(W / 2, 0, n, H / 2);
    f.Same(W / 2, H / 2, W - W / 2, m);
    f.Same(W / 2 - n, H / 2, n, H - H / 2);
    f.Same(0, H / 2 - m, W / 2, m);
  };
}

inline Model SquareModel(const Values& v) {
  const int64_t s = v[1];
  const uint32_t stretch = v[2];
  return [=](Frame& f) {
    const int64_t W = f.W, H = f.H;
    // The centre part takes s percent of each side and the frame drawn from the edges takes the
    // rest. With W = 200 and s = 50 they end at 100 wide and 50 on each side, so they meet.
    const int64_t cw = s * W / 100, ch = s * H / 100, fw = f.e * cw / f.d, fh = f.e * ch / f.d;
    if (stretch)
      f.Stretch(2, W / 2 - fw / 2, H / 2 - fh / 2, fw, fh, W / 2 - cw / 2, H / 2 - ch / 2, cw, ch);
    else
      f.Same(W / 2 - fw / 2, H / 2 - fh / 2, fw, fh);
    const int64_t r = f.e * (H * (100 - s) / 200) / f.d, l = f.e * (W * (100 - s) / 200) / f.d;
    f.Same(0, 0, W, r);
    f.Same(0, H - r, W, r);
    f.Same(0, 0, l, H);
    f.Same(W - l, 0, l, H);
  };
}

inline Model LineModel(const Values& v) {
  const int64_t n = v[0];
  const uint32_t vertical = v[1], scrolling = v[2];
  return [=](Frame& f) {
    const int64_t W = f.W, H = f.H;
    for (int64_t i = 0; i < n; ++i) {
      if (!vertical) {
        // The last line is given the full height H, so that the rows left over by H / n are
        // covered; what passes the edge is clipped. Even lines grow from the left and odd ones
        // from the right.
        const int64_t w = W * f.e / f.d, y = i * H / n, h = i == n - 1 ? H : H / n;
        if (i % 2 == 0) f.Copy(2, 0, y, scrolling ? W - w : 0, y, w, h);
        else f.Copy(2, W - w, y, scrolling ? 0 : W - w, y, w, h);
      } else {
        const int64_t h = H * f.e / f.d, x = i * W / n, w = i == n - 1 ? W : W / n;
        if (i % 2 == 0) f.Copy(2, x, 0, x, scrolling ? H - h : 0, w, h);
        else f.Copy(2, x, H - h, x, scrolling ? 0 : H - h, w, h);
      }
    }
  };
}

inline Model ZigZag2Model(const Values& v) {
  const uint32_t vertical = v[0];
  const int64_t n = v[1];
  auto k = std::make_shared<int64_t>(0);
  auto side = std::make_shared<bool>(false);
  return [=](Frame& f) {
    const int64_t W = f.W, H = f.H;
    if (!vertical) {
      // The run makes n / 2 sweeps across the picture, and the *k finished ones are subtracted.
      // With n = 4, half time gives W / 2 * 4 / 2 = W, the end of the first sweep.
      const int64_t sweep = (f.e * W / f.d) * n / 2 - *k * W;
      // The two terms are truncated separately: for H = 23 and n = 4 the second sweep reaches 5 +
      // 5 = 10, where truncating the sum 11.5 would give 11.
      const int64_t o = static_cast<int64_t>(std::trunc(double(H) / n) + std::trunc(*k * (double(H) / n)));
      f.Same(*side ? W - sweep : 0, 0, sweep, o);
      f.Same(*side ? 0 : W - sweep, H - o, sweep, o);
      // The sweep is finished after drawing, so the step that reaches the far edge still draws at
      // full width before the side changes.
      if (sweep >= W) ++*k, *side = !*side;
    } else {
      const int64_t sweep = (f.e * H / f.d) * n / 2 - *k * H;
      const int64_t o = static_cast<int64_t>(std::trunc(double(W) / n) + std::trunc(*k * (double(W) / n)));
      f.Same(0, *side ? H - sweep : 0, o, sweep);
      f.Same(W - o, *side ? 0 : H - sweep, o, sweep);
      if (sweep >= H) ++*k, *side = !*side;
    }
  };
}

inline Model WeftModel(const Values& v) {
  const uint32_t kind = v[0];
  // Progress is kept rounded down to an even number: c = 5 is stored as 4. The next step then
  // starts on the same parity, and the weave does not shift between steps.
  auto rows = std::make_shared<int64_t>(0), columns = std::make_shared<int64_t>(0);
  return [=](Frame& f) {
    const int64_t W = f.W, H = f.H, c = f.e * H / f.d, d = f.e * W / f.d;
    auto px = [&](int64_t x, int64_t y) { f.Same(x, y, 1, 1); };
    const int64_t step = kind == 2 ? 2 : 1;
    if (kind == 0 || kind == 2) {
      for (int64_t x = 0; x < W; x += 2) {
        for (int64_t y = *rows; y < c; y += step) px(x, y);
        // The start is always an odd distance above H: 3 for c = 4 and 5 for c = 5. Steps of 2
        // therefore meet the same rows whatever c is.
        for (int64_t y = H - c + (c % 2 == 0); y <= H - *rows; y += step) px(x + 1, y);
      }
    }
    if (kind == 1 || kind == 2) {
      for (int64_t y = 0; y < H; y += step) {
        for (int64_t x = *columns + 1; x <= d; x += 2) px(x, y);
        const int64_t other = kind == 2 ? y + 1 : y;
        // Here the distance from W is always even: 4 for d = 4 and 6 for d = 5. Kind 2 moves these
        // pixels to the odd rows, between those filled from the left.
        for (int64_t x = W - d - d % 2; x < W - *columns; x += 2) px(x, other);
      }
    }
    *rows = c / 2 * 2;
    *columns = d / 2 * 2;
  };
}

// ---- Tiles ----

inline Model CellModel(const Values& v) {
  const int64_t columns = v[0], rows = v[1];
  return [=](Frame& f) {
    // Divides by the counts, so columns and rows must be at least 1.
    const int64_t cw = f.W / columns, ch = f.H / rows, w = cw * f.e / f.d, h = ch * f.e / f.d;
    for (int64_t i = 0; i < columns; ++i)
      for (int64_t j = 0; j < rows; ++j) {
        // Centres the opening in its cell: with W = 100 and 4 columns at half time, cw is 25, w is
        // 12 and column 1 opens at 25 + 6 = 31. Source and target are the same rectangle, so
        // nothing is scaled.
        const int64_t x = i * f.W / columns + (cw - w) / 2, y = j * f.H / rows + (ch - h) / 2;
        f.Stretch(2, x, y, w, h, x, y, w, h);
      }
  };
}

// The tiles of the zigzag path in order, for a picture of W x H.
inline std::vector<std::pair<int64_t, int64_t>> ZigZagPath(int64_t W, int64_t H, uint32_t percent, uint32_t start,
                                                           uint32_t vertical, int64_t* side) {
  // The tile side averages the percentage of both sides: 15 percent of 37 x 23 gives (3 + 5) / 2 =
  // 4. It is held at 1 or more because the counts below divide by it and the path advances by it.
  int64_t s = (H * percent / 100 + W * percent / 100) / 2;
  if (s < 1) s = 1;
  *side = s;
  std::vector<std::pair<int64_t, int64_t>> path;
  if (start == 4) {
    // A square spiral, clockwise, from the tile left of and above the centre:
    // right 1, down 1, left 2, up 2, right 3, down 3, ...
    const int64_t count = ((W - 2) / s + 2) * ((H - 2) / s + 2);
    int64_t x = W / 2 - s, y = H / 2 - s;
    const int dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1};
    int heading = vertical ? 1 : 0;
    path.push_back({x, y});
    // The size is tested in all three loops, so the spiral stops at exactly `count` tiles even in
    // the middle of a leg. Tiles may lie outside the picture.
    for (int64_t run = 1; static_cast<int64_t>(path.size()) < count; ++run)
      for (int leg = 0; leg < 2 && static_cast<int64_t>(path.size()) < count; ++leg) {
        for (int64_t i = 0; i < run && static_cast<int64_t>(path.size()) < count; ++i) {
          x += dx[heading] * s, y += dy[heading] * s;
          path.push_back({x, y});
        }
        heading = (heading + 1) % 4;
      }
    return path;
  }
  // Rows (columns when vertical) back and forth from the start corner, each
  // to the tile that touches the far edge.
  const int64_t count = ((W + s - 1) / s) * ((H + s - 1) / s);
  // The start corners are 0 upper left, 1 upper right, 2 lower left and 3 lower right.
  const bool fromRight = start == 1 || start == 3, fromBottom = start == 2 || start == 3;
  int64_t x = fromRight ? W - s : 0, y = fromBottom ? H - s : 0;
  bool backwards = vertical ? fromBottom : fromRight;
  while (static_cast<int64_t>(path.size()) < count) {
    int64_t& along = vertical ? y : x;
    const int64_t extent = vertical ? H : W;
    for (;;) {
      path.push_back({x, y});
      // Tested after the push, so the tile touching the edge belongs to the row and the next row
      // begins in line with it. For an extent of 37 and s = 4, the tiles run from 0 to 36, which
      // makes 10.
      if (backwards ? along <= 0 : along + s >= extent) break;
      along += backwards ? -s : s;
    }
    int64_t& across = vertical ? x : y;
    across += (vertical ? fromRight : fromBottom) ? -s : s;
    backwards = !backwards;
  }
  path.resize(static_cast<size_t>(count));
  return path;
}

inline Model ZigZagModel(const Values& v) {
  const uint32_t percent = v[0], start = v[1], vertical = v[2];
  auto shown = std::make_shared<int64_t>(0);
  return [=](Frame& f) {
    int64_t s = 0;
    const auto path = ZigZagPath(f.W, f.H, percent, start, vertical, &s);
    // A tile as wide or as high as the picture leaves no path to follow, so the new picture is
    // shown at once, even at e = 0.
    if (!(s < f.W && s < f.H)) {
      f.Whole(2);
      return;
    }
    // The tiles due by now, rounded down: 60 tiles at 33 of 100 give 19. Only those from *shown on
    // are drawn, and *shown never goes back, so a smaller e draws no tiles.
    const int64_t target = static_cast<int64_t>(double(path.size()) * double(f.e) / double(f.d));
    for (int64_t n = *shown; n < target; ++n) f.Same(path[n].first, path[n].second, s, s);
    if (target > *shown) *shown = target;
    // The spiral's last tiles may leave parts of a wide or tall picture: its
    // end shows the whole new picture.
    if (start == 4 && target >= static_cast<int64_t>(path.size())) f.Whole(2);
  };
}

}  // namespace transtest
