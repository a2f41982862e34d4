// The pictures of every transition against its reference model
// (transition_models.h): sources of one colour (source 1 red, source 2 blue,
// the destination green) painted by the model as plain rectangles, and
// patterned sources whose rectangles the model replays with the surface
// library's own blits and stretches. Each run steps at 0, d/4, d/2, 3d/4, d
// and d + 1 on pictures of 64 x 48 and 103 x 10 with the flags 0x1, 0x2 and
// 0x4, for each value of the class's parameters; every pixel must match.
// Mosaic, whose tiles come in random order, is checked by its properties.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "trans/transition_models.h"
#include "trans/transition_test.h"
#include "velm/ink_effects.h"

namespace transtest {
namespace {

// ---- Painters ----

// The blend ink of the surface library on two colours, read from 1 x 1
// surfaces (the transitions choose the coefficient; the library blends).
uint32_t BlendColour(uint32_t over, uint32_t under, int64_t coefficient) {
  static std::map<std::tuple<uint32_t, uint32_t, int64_t>, uint32_t> cache;
  const auto key = std::make_tuple(over, under, coefficient);
  auto hit = cache.find(key);
  if (hit != cache.end()) return hit->second;
  Surface top = SolidSurface(1, 1, over), bottom = SolidSurface(1, 1, under);
  top->Blit(bottom.get(), 0, 0, 0, INK_BLEND, static_cast<uintptr_t>(coefficient), 0);
  return cache[key] = bottom->GetPixelFast(0, 0) & 0xFFFFFF;
}

// Sources of one colour: rectangles are filled with the source's colour.
class SolidPainter : public Painter {
 public:
  SolidPainter(int64_t w, int64_t h) : w_(w), h_(h), pixels_(static_cast<size_t>(w * h), kGreen) {}
  const std::vector<uint32_t>& pixels() const { return pixels_; }

  void Copy(int source, int64_t x, int64_t y, int64_t sx, int64_t sy, int64_t w, int64_t h) override {
    // A pixel is drawn when its source pixel exists and it lies inside the
    // destination.
    for (int64_t j = 0; j < h; ++j)
      for (int64_t i = 0; i < w; ++i)
        if (Inside(sx + i, sy + j) && Inside(x + i, y + j)) At(x + i, y + j) = Colour(source);
  }
  void Stretch(int source, int64_t x, int64_t y, int64_t w, int64_t h, int64_t sx, int64_t sy, int64_t sw, int64_t sh,
               int) override {
    if (w == sw && h == sh) return Copy(source, x, y, sx, sy, w, h);
    // A stretch reads only whole source rectangles.
    if (sx < 0 || sy < 0 || sw < 1 || sh < 1 || sx + sw > w_ || sy + sh > h_) return;
    for (int64_t j = 0; j < h; ++j)
      for (int64_t i = 0; i < w; ++i)
        if (Inside(x + i, y + j)) At(x + i, y + j) = Colour(source);
  }
  void Blend(int source, int64_t coefficient, int) override {
    for (uint32_t& p : pixels_) p = BlendColour(Colour(source), p, coefficient);
  }

 private:
  static uint32_t Colour(int source) { return source == 1 ? kRed : kBlue; }
  bool Inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < w_ && y < h_; }
  uint32_t& At(int64_t x, int64_t y) { return pixels_[static_cast<size_t>(y * w_ + x)]; }
  int64_t w_, h_;
  std::vector<uint32_t> pixels_;
};

// Patterned sources: the same rectangles through the surface library, onto
// a green reference surface or onto one the test prepares (`copyFlags` are
// the blit flags of the copies).
class SurfacePainter : public Painter {
 public:
  SurfacePainter(cSurfaceHandle* s1, cSurfaceHandle* s2, int w, int h)
      : s1_(s1), s2_(s2), own_(SolidSurface(w, h, kGreen)), reference_(own_.get()) {}
  SurfacePainter(cSurfaceHandle* s1, cSurfaceHandle* s2, cSurfaceHandle* reference, int copyFlags)
      : s1_(s1), s2_(s2), reference_(reference), copyFlags_(copyFlags) {}
  std::vector<uint32_t> pixels() const { return ReadPixels(reference_); }

  void Copy(int source, int64_t x, int64_t y, int64_t sx, int64_t sy, int64_t w, int64_t h) override {
    Of(source)->BlitRect(reference_, int(x), int(y), int(sx), int(sy), int(w), int(h), 0, 0, 0, copyFlags_);
  }
  void Stretch(int source, int64_t x, int64_t y, int64_t w, int64_t h, int64_t sx, int64_t sy, int64_t sw, int64_t sh,
               int mode) override {
    Of(source)->StretchRect(reference_, int(x), int(y), int(w), int(h), int(sx), int(sy), int(sw), int(sh), mode, 0,
                            0, 0);
  }
  void Blend(int source, int64_t coefficient, int mode) override {
    Of(source)->Blit(reference_, 0, 0, mode, INK_BLEND, static_cast<uintptr_t>(coefficient), 0);
  }

 private:
  cSurfaceHandle* Of(int source) const { return source == 1 ? s1_ : s2_; }
  cSurfaceHandle* s1_;
  cSurfaceHandle* s2_;
  Surface own_;
  cSurfaceHandle* reference_;
  int copyFlags_ = 0;
};

// ---- Cases ----

struct Case {
  std::string name;
  const char* id;
  Block block;
  std::function<Model()> model;
  std::vector<int> draws;                         // for the random style
  std::shared_ptr<BandsState> bands = nullptr;    // bands: the list to expect
};

std::string Name(const char* what, const Values& v) {
  std::ostringstream out;
  out << what;
  for (uint32_t x : v) out << ' ' << x;
  return out.str();
}

Block U32s(const Values& v) {
  Block b;
  for (uint32_t x : v) b.U32(x);
  return b;
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  auto add = [&](const char* what, const char* id, Block block, std::function<Model()> model, const Values& v) {
    cases.push_back(Case{Name(what, v), id, std::move(block), std::move(model), {}});
  };
  add("fade", "FADE", {}, [] { return FadeModel({}); }, {});
  add("zoom", "ZOOM", {}, [] { return ZoomModel({}); }, {});
  for (uint32_t d : {0u, 1u}) add("zoom 2", "SE11", U32s({d}), [=] { return Zoom2Model({d}); }, {d});
  for (uint32_t a = 0; a <= 10; ++a) add("stretch", "SE07", U32s({a}), [=] { return StretchModel({a}); }, {a});
  for (uint32_t a = 0; a <= 11; ++a) add("stretch 2", "SE09", U32s({a}), [=] { return Stretch2Model({a}); }, {a});
  for (uint32_t r : {1u, 3u, 7u})
    for (uint32_t full : {0u, 1u})
      for (uint32_t inverse : {0u, 1u}) {
        const Values v{r, full, inverse};
        add("turn", "SE08", U32s(v), [=] { return TurnModel(v); }, v);
      }
  for (uint32_t r : {1u, 2u, 10u})
    for (uint32_t inverse : {0u, 1u}) {
      const Values v{r, inverse};
      add("turn 2", "SE02", U32s(v), [=] { return Turn2Model(v); }, v);
    }
  for (uint32_t count : {0u, 1u, 5u, 7u})
    for (uint32_t direction = 0; direction < 4; ++direction) {
      const Values v{count, direction};
      auto state = std::make_shared<BandsState>();
      Block b;
      b.U16(uint16_t(count)).U16(uint16_t(direction));
      cases.push_back(Case{Name("bands", v), "BAND", b, [=] {
                             *state = BandsState{};
                             return BandsModel(v, state);
                           }, {}, state});
    }
  for (uint32_t d = 0; d < 4; ++d) {
    Block b;
    b.U16(uint16_t(d));
    add("door", "DOOR", b, [=] { return DoorModel({d}); }, {d});
  }
  for (uint32_t d = 0; d < 4; ++d) add("scrolling", "SCRL", U32s({d}), [=] { return ScrollingModel({d}); }, {d});
  for (uint32_t s = 0; s < 8; ++s)
    add("advanced scrolling", "SE00", U32s({s}), [=] { return AdvancedScrollingModel(s); }, {s});
  // The random style: 20000 x 8 / 32767 is style 4.
  cases.push_back(Case{"advanced scrolling random", "SE00", U32s({8}), [] { return AdvancedScrollingModel(4); },
                       {20000}});
  for (uint32_t s = 0; s < 8; ++s) add("back", "SE10", U32s({s}), [=] { return BackModel({s}); }, {s});
  for (uint32_t c = 0; c < 4; ++c) add("push", "SE06", U32s({c}), [=] { return PushModel({c}); }, {c});
  add("open", "SE05", U32s({0}), [] { return OpenModel({0}); }, {0});
  for (uint32_t size : {20u, 50u, 80u})
    for (uint32_t stretch : {0u, 1u}) {
      const Values v{0, size, stretch};
      add("square", "SE01", U32s(v), [=] { return SquareModel(v); }, v);
    }
  for (uint32_t n : {1u, 2u, 5u, 20u})
    for (uint32_t vertical : {0u, 1u})
      for (uint32_t scrolling : {0u, 1u}) {
        const Values v{n, vertical, scrolling};
        add("line", "SE03", U32s(v), [=] { return LineModel(v); }, v);
      }
  for (uint32_t vertical : {0u, 1u})
    for (uint32_t n : {2u, 4u, 30u}) {
      const Values v{vertical, n};
      add("zigzag 2", "SE04", U32s(v), [=] { return ZigZag2Model(v); }, v);
    }
  for (uint32_t kind = 0; kind < 3; ++kind)
    add("weft", "SE13", U32s({kind}), [=] { return WeftModel({kind}); }, {kind});
  for (auto [c, r] : {std::pair{1u, 1u}, {4u, 4u}, {3u, 7u}, {30u, 30u}}) {
    const Values v{c, r};
    add("cell", "SE12", U32s(v), [=] { return CellModel(v); }, v);
  }
  for (uint32_t percent : {15u, 30u})
    for (uint32_t start = 0; start <= 4; ++start)
      for (uint32_t vertical : {0u, 1u}) {
        const Values v{percent, start, vertical};
        Block b;
        b.U32(percent).U16(uint16_t(start)).U16(uint16_t(vertical));
        add("zigzag", "ZIGZ", b, [=] { return ZigZagModel(v); }, v);
      }
  return cases;
}

// The first pixel that differs, or "" when none does.
std::string Difference(const std::vector<uint32_t>& actual, const std::vector<uint32_t>& expected, int width) {
  for (size_t i = 0; i < actual.size(); ++i)
    if (actual[i] != expected[i]) {
      std::ostringstream out;
      out << "pixel (" << i % width << ", " << i / width << ") is " << std::hex << actual[i] << ", model "
          << expected[i];
      return out.str();
    }
  return "";
}

std::string ListText(const RECT* list) {
  std::ostringstream out;
  if (!list) return "null";
  for (;; ++list) {
    out << '(' << list->left << ',' << list->top << ',' << list->right << ',' << list->bottom << ')';
    if (!list->left && !list->top && !list->right && !list->bottom) break;
  }
  return out.str();
}

class Pictures : public TransitionTest {
 protected:
  static constexpr int64_t kDuration = 1000;

  void Run(const Case& c, int width, int height, int flags, bool patterned) {
    SCOPED_TRACE(c.name + " at " + std::to_string(width) + "x" + std::to_string(height) + ", flags " +
                 std::to_string(flags) + (patterned ? ", patterned" : ", plain"));
    Surface s1 = patterned ? PatternSurface(width, height, 1) : SolidSurface(width, height, kRed);
    Surface s2 = patterned ? PatternSurface(width, height, 2) : SolidSurface(width, height, kBlue);
    Surface destination = SolidSurface(width, height, kGreen);
    SolidPainter plain(width, height);
    SurfacePainter replay(s1.get(), s2.get(), width, height);
    Painter& painter = patterned ? static_cast<Painter&>(replay) : plain;

    g_draws = c.draws;
    g_nextDraw = 0;
    g_clock = kStart;
    Transition t = Make(c.id, c.block);
    ASSERT_TRUE(t);
    ASSERT_EQ(1, t->Start(kDuration));
    Model model = c.model();
    for (int64_t e : {int64_t{0}, kDuration / 4, kDuration / 2, 3 * kDuration / 4, kDuration, kDuration + 1}) {
      SCOPED_TRACE("e = " + std::to_string(e));
      g_clock = kStart + static_cast<uint32_t>(e);
      RECT* list = reinterpret_cast<RECT*>(1);
      ASSERT_EQ(1, t->Step(destination.get(), s1.get(), s2.get(), flags, &list));
      Frame frame{painter, width, height, std::min(e, kDuration), kDuration, flags};
      model(frame);
      const std::vector<uint32_t> expected = patterned ? replay.pixels() : plain.pixels();
      const std::string difference = Difference(ReadPixels(destination.get()), expected, width);
      ASSERT_EQ("", difference);
      if (c.bands) {
        const std::vector<RECT>& want = c.bands->list;
        ASSERT_EQ(want.empty() ? std::string("null") : ListText(want.data()), ListText(list));
      } else if (std::string(c.id) != "BAND") {
        EXPECT_EQ(nullptr, list);
      }
    }
  }
};

TEST_F(Pictures, EveryTransitionMatchesItsModel) {
  const std::vector<Case> cases = AllCases();
  for (const Case& c : cases)
    for (auto [width, height] : {std::pair{64, 48}, {103, 10}})
      for (int flags : {int{kTransitionIn}, int{kTransitionOut}, int{kTransitionTransparent}})
        for (bool patterned : {false, true}) {
          Run(c, width, height, flags, patterned);
          if (HasFatalFailure()) return;
        }
}

// ---- Named cases ----

class Named : public TransitionTest {
 protected:
  void Begin(const char* id, const Block& block, int width, int height, bool patterned = false) {
    s1_ = patterned ? PatternSurface(width, height, 1) : SolidSurface(width, height, kRed);
    s2_ = patterned ? PatternSurface(width, height, 2) : SolidSurface(width, height, kBlue);
    destination_ = SolidSurface(width, height, kGreen);
    width_ = width;
    g_clock = kStart;
    t_ = Make(id, block);
    ASSERT_TRUE(t_);
    t_->Start(1000);
  }
  int StepAt(uint32_t e, RECT** list = nullptr, int flags = kTransitionIn) {
    g_clock = kStart + e;
    return t_->Step(destination_.get(), s1_.get(), s2_.get(), flags, list);
  }
  uint32_t At(int x, int y) { return destination_->GetPixelFast(x, y) & 0xFFFFFF; }
  // The picture is source 2 inside the rectangles (x, y, w, h), green elsewhere.
  void ExpectBlueIn(const std::vector<RECT>& boxes) {
    const std::vector<uint32_t> pixels = ReadPixels(destination_.get());
    for (size_t i = 0; i < pixels.size(); ++i) {
      const int x = int(i % width_), y = int(i / width_);
      bool inside = false;
      for (const RECT& b : boxes) inside |= x >= b.left && x < b.left + b.right && y >= b.top && y < b.top + b.bottom;
      ASSERT_EQ(inside ? kBlue : kGreen, pixels[i]) << "at " << x << ", " << y;
    }
  }
  Surface s1_, s2_, destination_;
  int width_ = 0;
  Transition t_;
};

TEST_F(Named, FiveBandsOn103PixelsAre21WideAndARepeatedTimeGivesNoList) {
  Begin("BAND", Block().U16(5).U16(0), 103, 10);
  RECT* list = nullptr;
  ASSERT_EQ(1, StepAt(500, &list));
  EXPECT_EQ("(0,0,10,10)(21,0,31,10)(42,0,52,10)(63,0,73,10)(84,0,94,10)(0,0,0,0)", ListText(list));
  ASSERT_EQ(1, StepAt(500, &list));
  EXPECT_EQ(nullptr, list);
  ASSERT_EQ(1, StepAt(1000, &list));
  // The last band ends at the picture's edge.
  EXPECT_EQ("(10,0,21,10)(31,0,42,10)(52,0,63,10)(73,0,84,10)(94,0,103,10)(0,0,0,0)", ListText(list));
  ExpectBlueIn({{0, 0, 103, 10}});
}

TEST_F(Named, DoorFromTheCentreAtHalfTimeUncoversColumns16To47Of64) {
  Begin("DOOR", Block().U16(0), 64, 48);
  ASSERT_EQ(1, StepAt(500));
  ExpectBlueIn({{16, 0, 32, 48}});
}

TEST_F(Named, ZigzagFromTheTopRightGoesRightToLeftFirst) {
  // 64 x 48 at 15 %: tiles of 8, 8 x 6 of them.
  Begin("ZIGZ", Block().U32(15).U16(1).U16(0), 64, 48);
  ASSERT_EQ(1, StepAt(63));  // 3 tiles
  ExpectBlueIn({{40, 0, 24, 8}});
  ASSERT_EQ(1, StepAt(188));  // 9 tiles: the first row, then the second from the left
  ExpectBlueIn({{0, 0, 64, 8}, {0, 8, 8, 8}});
}

TEST_F(Named, TheCentreSpiralCoversThePicture) {
  for (auto [width, height] : {std::pair{64, 48}, {103, 10}, {20, 90}})
    for (uint16_t vertical : {0, 1}) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + (vertical ? " vertical" : ""));
      Begin("ZIGZ", Block().U32(15).U16(4).U16(vertical), width, height);
      ASSERT_EQ(1, StepAt(500));
      ASSERT_EQ(1, StepAt(1000));
      ExpectBlueIn({{0, 0, width, height}});
    }
}

TEST_F(Named, Square20EndsWithA20PercentCentreAnd40PercentBorders) {
  Begin("SE01", Block().U32(0).U32(20).U32(0), 64, 48);
  ASSERT_EQ(1, StepAt(1000));
  // Centre 12 x 9 (20 %) at the middle; borders of 25 of 64 and 19 of 48 (40 %).
  ExpectBlueIn({{26, 20, 12, 9}, {0, 0, 25, 48}, {39, 0, 25, 48}, {0, 0, 64, 19}, {0, 29, 64, 19}});
}

TEST_F(Named, Stretch2Anchor7GrowsFromTheRightEdgeOfAWideImage) {
  Begin("SE09", Block().U32(7), 64, 48);
  ASSERT_EQ(1, StepAt(250));  // source 1 shrinks towards the right: (32, 0, 32, 48)
  for (int y : {0, 47}) {
    EXPECT_EQ(kRed, At(32, y));
    EXPECT_EQ(kGreen, At(31, y));
  }
  // At half the duration the first phase has no size left: nothing is drawn,
  // and the step still succeeds.
  const std::vector<uint32_t> before = ReadPixels(destination_.get());
  ASSERT_EQ(1, StepAt(500));
  EXPECT_EQ(before, ReadPixels(destination_.get()));
  ASSERT_EQ(1, StepAt(750));  // source 2 grows from the right edge: x = 64 - 32
  ExpectBlueIn({{32, 0, 32, 48}});
}

TEST_F(Named, TurnEndsWithTheNewPictureWhole) {
  for (uint32_t rotations : {1u, 2u, 7u})
    for (uint32_t full : {0u, 1u})
      for (uint32_t inverse : {0u, 1u}) {
        Begin("SE08", Block().U32(rotations).U32(full).U32(inverse), 64, 48, true);
        ASSERT_EQ(1, StepAt(500));
        ASSERT_EQ(1, StepAt(1000));
        EXPECT_EQ(ReadPixels(s2_.get()), ReadPixels(destination_.get()))
            << rotations << " " << full << " " << inverse;
      }
}

TEST_F(Named, TheRandomStyleIsDrawnOnceAndKeptForTheRun) {
  // The largest draw gives style 8: a plain copy.
  g_draws = {32767, 5};
  Begin("SE00", Block().U32(8), 64, 48);
  ASSERT_EQ(1, StepAt(0));
  ExpectBlueIn({{0, 0, 64, 48}});
  EXPECT_EQ(1u, g_nextDraw);
  // One less gives style 7, for every step of the run.
  g_draws = {32766, 0, 0};
  g_nextDraw = 0;
  Begin("SE00", Block().U32(8), 64, 48);
  SolidPainter painter(64, 48);
  Model model = AdvancedScrollingModel(7);
  for (uint32_t e : {0u, 400u, 800u}) {
    ASSERT_EQ(1, StepAt(e));
    Frame frame{painter, 64, 48, e, 1000, kTransitionIn};
    model(frame);
    EXPECT_EQ(painter.pixels(), ReadPixels(destination_.get())) << e;
  }
  EXPECT_EQ(1u, g_nextDraw);
}

TEST_F(Named, ZoomWithoutTimeShowsTheNewPicture) {
  // Start(0) runs 1 ms: one millisecond later source 2 is whole.
  Begin("ZOOM", {}, 64, 48);
  g_clock = kStart;
  t_->Start(0);
  ASSERT_EQ(1, StepAt(1));
  ExpectBlueIn({{0, 0, 64, 48}});
  // Never started: source 2 at once.
  s1_ = SolidSurface(64, 48, kRed);
  destination_ = SolidSurface(64, 48, kGreen);
  Transition unstarted = Make("ZOOM");
  ASSERT_EQ(1, unstarted->Step(destination_.get(), s1_.get(), s2_.get(), kTransitionIn, nullptr));
  ExpectBlueIn({{0, 0, 64, 48}});
}

TEST_F(Named, StepsWithoutAValidDestinationDrawNothing) {
  Begin("FADE", {}, 8, 8);
  cSurfaceHandle empty;
  for (const char* id : {"FADE", "BAND", "MOSA", "SE13", "SE08"}) {
    Transition t = Make(id);
    t->Start(100);
    EXPECT_EQ(0, t->Step(&empty, s1_.get(), s2_.get(), kTransitionIn, nullptr)) << id;
    EXPECT_EQ(0, t->Step(nullptr, s1_.get(), s2_.get(), kTransitionIn, nullptr)) << id;
    EXPECT_EQ(0, t->Step(destination_.get(), nullptr, s2_.get(), kTransitionIn, nullptr)) << id;
  }
}

// ---- Weft on other surfaces ----

// Weft copies single pixels straight between the locked pixels of plain
// surfaces of one format; on others, and within clip rectangles and origins,
// its pixels must still be what 1 x 1 blits give (the alpha plane with them).
TEST_F(Named, WeftPixelsAreWhatOnePixelBlitsGive) {
  struct Setup {
    const char* name;
    int depth;
    bool alpha;   // source 2 has an alpha plane
    bool clip;    // the destination has a clip rectangle
    bool origin;  // the destination and source 2 have origins
  };
  for (const Setup& c : {Setup{"32 bits", 32, false, false, false}, Setup{"16 bits", 16, false, false, false},
                         Setup{"24 bits", 24, false, false, false}, Setup{"source alpha", 32, true, false, false},
                         Setup{"clip", 32, false, true, false}, Setup{"origins", 32, false, false, true}})
    for (uint32_t kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE(std::string(c.name) + ", kind " + std::to_string(kind));
      auto make = [&](int seed) {
        Surface surface = MakeSurface(40, 30, c.depth);
        for (int y = 0; y < 30; ++y)
          for (int x = 0; x < 40; ++x) surface->SetPixel(x, y, seed ? PatternColour(x, y, seed) : kGreen);
        return surface;
      };
      Surface s1 = make(1), s2 = make(2), destination = make(0), reference = make(0);
      if (c.alpha) {
        s2->CreateAlpha();
        uint8_t* alpha = s2->GetAlphaBuffer();
        for (int y = 0; y < 30; ++y)
          for (int x = 0; x < 40; ++x) alpha[y * s2->GetAlphaPitch() + x] = uint8_t(x * 5 + y);
      }
      for (cSurfaceHandle* d : {destination.get(), reference.get()}) {
        if (c.clip) d->SetClipRect(5, 3, 20, 17);
        if (c.origin) d->SetOrigin(3, -2);
      }
      if (c.origin) s2->SetOrigin(-1, 4);
      SurfacePainter painter(s1.get(), s2.get(), reference.get(), 2);
      Model model = WeftModel({kind});
      g_clock = kStart;
      Transition t = Make("SE13", Block().U32(kind));
      t->Start(1000);
      for (uint32_t e : {0u, 250u, 500u, 1000u}) {
        g_clock = kStart + e;
        ASSERT_EQ(1, t->Step(destination.get(), s1.get(), s2.get(), kTransitionIn, nullptr));
        Frame frame{painter, 40, 30, e, 1000, kTransitionIn};
        model(frame);
        ASSERT_EQ(ReadPixels(reference.get()), ReadPixels(destination.get())) << e;
      }
      ASSERT_EQ(reference->HasAlpha() != 0, destination->HasAlpha() != 0);
      if (!c.alpha) continue;
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
          ASSERT_EQ(reference->GetAlphaBuffer()[y * reference->GetAlphaPitch() + x],
                    destination->GetAlphaBuffer()[y * destination->GetAlphaPitch() + x]);
        }
    }
}

// ---- Mosaic ----

class Mosaic : public TransitionTest {
 protected:
  // Steps a mosaic of `percent` on a W x H picture at the given times; after
  // each step every tile is whole (all source 2 or all untouched) and the
  // number of uncovered tiles is trunc(tiles x t). Returns the tiles
  // uncovered at each step, in index order.
  std::vector<std::vector<int>> Steps(int width, int height, uint32_t percent, const std::vector<int64_t>& times) {
    Surface s1 = SolidSurface(width, height, kRed), s2 = SolidSurface(width, height, kBlue);
    Surface destination = SolidSurface(width, height, kGreen);
    Transition t = Make("MOSA", Block().U32(percent));
    g_clock = kStart;
    t->Start(1000);
    const int side = std::max(1, int((height * int64_t(percent) / 100 + width * int64_t(percent) / 100) / 2));
    const int columns = (width + side - 1) / side, rows = (height + side - 1) / side;
    std::vector<std::vector<int>> result;
    for (int64_t e : times) {
      g_clock = kStart + uint32_t(e);
      EXPECT_EQ(1, t->Step(destination.get(), s1.get(), s2.get(), kTransitionIn, nullptr));
      const std::vector<uint32_t> pixels = ReadPixels(destination.get());
      std::vector<int> uncovered;
      for (int ty = 0; ty < rows; ++ty)
        for (int tx = 0; tx < columns; ++tx) {
          std::set<uint32_t> colours;
          for (int y = ty * side; y < std::min(height, (ty + 1) * side); ++y)
            for (int x = tx * side; x < std::min(width, (tx + 1) * side); ++x) colours.insert(pixels[y * width + x]);
          EXPECT_EQ(1u, colours.size()) << "tile " << tx << "," << ty << " is cut";
          if (colours.count(kBlue)) uncovered.push_back(tx + columns * ty);
        }
      EXPECT_EQ(int64_t(double(columns * rows) * double(std::min<int64_t>(e, 1000)) / 1000.0),
                int64_t(uncovered.size()))
          << "at e = " << e;
      result.push_back(uncovered);
    }
    return result;
  }
};

TEST_F(Mosaic, WholeTilesEachOnceInARun) {
  // Draws of a small linear congruential generator.
  uint32_t seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    g_draws.push_back(int(seed >> 16) & 0x7FFF);
  }
  // (103 x 10 at 25 % would be one tile high: a plain copy; 128 x 64 at 1 %
  // has 8192 tiles of 1 pixel, more than the search passes over at once.)
  for (auto [width, height, percent] : {std::tuple{64, 48, 4u}, {64, 48, 10u}, {64, 48, 25u}, {103, 10, 4u},
                                        {103, 10, 10u}, {128, 64, 1u}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " at " + std::to_string(percent) + "%");
    g_nextDraw = 0;
    const auto steps = Steps(width, height, percent, {0, 250, 500, 750, 1000, 1001});
    // Tiles once uncovered stay so; the last step shows them all.
    for (size_t i = 1; i < steps.size(); ++i)
      EXPECT_TRUE(std::includes(steps[i].begin(), steps[i].end(), steps[i - 1].begin(), steps[i - 1].end()));
  }
}

TEST_F(Mosaic, ATakenTileSendsTheSearchFromItsByteOnwardsThenFromTheStart) {
  // 64 x 48 at 10 %: side 5, 13 x 10 tiles. Every draw names tile 13 (x 0,
  // y 1: draws 0 then 3277 x 10 >> 15 = 1): 13 first, then the search from
  // its byte's first tile, 8: 8, 9, 10, 11, 12, 14, ...
  g_draws.assign(400, 0);
  for (size_t i = 1; i < g_draws.size(); i += 2) g_draws[i] = 3277;
  const auto steps = Steps(64, 48, 10, {50, 1000});
  // trunc(130 x 0.05) = 6 tiles.
  EXPECT_EQ((std::vector<int>{8, 9, 10, 11, 12, 13}), steps[0]);
  EXPECT_EQ(130u, steps[1].size());
}

TEST_F(Mosaic, OneTileASideCopiesTheNewPictureAtOnce) {
  Surface s1 = SolidSurface(40, 40, kRed), s2 = SolidSurface(40, 40, kBlue);
  Surface destination = SolidSurface(40, 40, kGreen);
  Transition t = Make("MOSA", Block().U32(100));
  t->Start(1000);
  ASSERT_EQ(1, t->Step(destination.get(), s1.get(), s2.get(), kTransitionIn, nullptr));
  for (uint32_t p : ReadPixels(destination.get())) ASSERT_EQ(kBlue, p);
}

}  // namespace
}  // namespace transtest
