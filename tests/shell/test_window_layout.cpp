// The pure layout rules of the windows: frame placement, docked margins, the
// full-screen mode search and keeping the main window on the monitor.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "display/windows/window_layout.h"

namespace {

using velm::FrameSizing;

// Checks pure layout arithmetic by passing plain numbers and rectangles to the velm functions, so
// the cases open no window. Frame placement and the screen mode choice are mostly driven by
// tables, where one row holds the inputs and the expected answers and its name is printed when a
// check fails. The dock tests hand over a list that is filled in place, along with the margins it
// leaves. The tests share no state, so they can run in any order.
struct PlacementCase {
  const char* name;
  FrameSizing sizing;
  // Edges, not a size: {100, 0, 900, 600} is a frame of 800 x 600 at (100, 0).
  RECT current;
  int clientWidth, clientHeight;
  int displayWidth, displayHeight;
  bool noCentring;
  POINT position;
  SIZE size;
  // Expected changes against `current`: position and size are judged separately, so centring a 640
  // x 480 frame that already has its size sets only `moved`.
  bool moved, resized;
};

// Keeping the aspect fits the display size into the client and centres it. For 640 x 480 in 1000 x
// 600 the height limits: the width is 640 * 600 / 480 = 800 and the left edge (1000 - 800) / 2 =
// 100. In the 1 x 600 client the height 480 * 1 / 640 rounds down to 0 and is raised to 1.
TEST(FramePlacement, Table) {
  const PlacementCase cases[] = {
      {"keep aspect, wider client", FrameSizing::StretchAspect, {0, 0, 640, 480}, 1000, 600, 640, 480, false,
       {100, 0}, {800, 600}, true, true},
      {"keep aspect, taller client", FrameSizing::StretchAspect, {0, 0, 10, 10}, 640, 960, 640, 480, false,
       {0, 240}, {640, 480}, true, true},
      {"keep aspect, already placed", FrameSizing::StretchAspect, {100, 0, 900, 600}, 1000, 600, 640, 480, false,
       {100, 0}, {800, 600}, false, false},
      {"keep aspect, zero frame width left unscaled", FrameSizing::StretchAspect, {0, 0, 1, 1}, 1000, 600, 0, 480,
       false, {499, 0}, {1, 600}, true, true},
      {"keep aspect, tiny client gives at least 1", FrameSizing::StretchAspect, {0, 0, 5, 5}, 1, 600, 640, 480,
       false, {0, 299}, {1, 1}, true, true},
      {"stretch fills the client", FrameSizing::Stretch, {10, 10, 20, 20}, 1000, 600, 640, 480, false, {0, 0},
       {1000, 600}, true, true},
      {"fixed, centred", FrameSizing::Fixed, {0, 0, 640, 480}, 1000, 600, 640, 480, false, {180, 60}, {640, 480},
       true, false},
      {"fixed, no centring keeps the position", FrameSizing::Fixed, {7, 9, 17, 19}, 1000, 600, 640, 480, true,
       {7, 9}, {640, 480}, false, true},
      {"fixed, larger than the monitor goes negative", FrameSizing::Fixed, {0, 0, 2000, 1500}, 3000, 3000, 2000,
       1500, false, {-488, -366}, {2000, 1500}, true, false},
      {"MDI top keeps its rectangle", FrameSizing::MdiTop, {3, 4, 103, 204}, 1000, 600, 640, 480, false, {3, 4},
       {100, 200}, false, false},
  };
  for (const PlacementCase& c : cases) {
    velm::FramePlacementInput in;
    in.sizing = c.sizing;
    in.current = c.current;
    in.clientWidth = c.clientWidth;
    in.clientHeight = c.clientHeight;
    in.displayWidth = c.displayWidth;
    in.displayHeight = c.displayHeight;
    // The monitor matters in the row with the 3000 x 3000 client: the 2000 x 1500 frame is centred
    // on 1024 x 768, giving (1024 - 2000) / 2 = -488 and (768 - 1500) / 2 = -366.
    in.monitorWidth = 1024;
    in.monitorHeight = 768;
    in.noCentring = c.noCentring;
    const velm::FramePlacementResult r = velm::ComputeFramePlacement(in);
    EXPECT_EQ(r.position.x, c.position.x) << c.name;
    EXPECT_EQ(r.position.y, c.position.y) << c.name;
    EXPECT_EQ(r.size.cx, c.size.cx) << c.name;
    EXPECT_EQ(r.size.cy, c.size.cy) << c.name;
    EXPECT_EQ(r.moved, c.moved) << c.name;
    EXPECT_EQ(r.resized, c.resized) << c.name;
  }
}

TEST(FramePlacement, SubApplicationsKeepTheirPosition) {
  velm::FramePlacementInput in;
  in.current = {30, 40, 230, 190};
  in.dockedWidth = 500;
  in.dockedHeight = 100;
  in.frameWidth = 320;
  in.frameHeight = 240;
  in.clientWidth = 1000;
  in.clientHeight = 600;

  in.sizing = FrameSizing::DockedSubApp;
  velm::FramePlacementResult r = velm::ComputeFramePlacement(in);
  EXPECT_EQ(r.position.x, 30);
  EXPECT_EQ(r.size.cx, 500);
  EXPECT_EQ(r.size.cy, 100);

  // The smaller value is taken for each dimension: min(500, 320) = 320 and min(100, 240) = 100.
  in.sizing = FrameSizing::SubApp;  // docked size clipped to the frame's
  r = velm::ComputeFramePlacement(in);
  EXPECT_EQ(r.size.cx, 320);
  EXPECT_EQ(r.size.cy, 100);
  EXPECT_FALSE(r.moved);

  // The size comes from the current rectangle, 230 - 30 by 190 - 40, and the docked and frame
  // sizes are ignored.
  in.sizing = FrameSizing::SubAppTakesSize;
  r = velm::ComputeFramePlacement(in);
  EXPECT_EQ(r.size.cx, 200);
  EXPECT_EQ(r.size.cy, 150);
  EXPECT_FALSE(r.resized);
}

// The side is 0 for left, 1 for top, 2 for right and 3 for bottom. The four -1 values fill the
// placement that ArrangeDocks writes, so a test can tell an untouched dock from a placed one.
velm::DockedWindow Dock(int side, int size, bool shown = true) {
  return {side, shown, size, size, -1, -1, -1, -1};
}

TEST(DockedWindows, TwoOnTopAndOneLeft) {
  std::vector<velm::DockedWindow> docks = {Dock(1, 50), Dock(1, 80), Dock(0, 120)};
  velm::DockMargins m;
  ASSERT_TRUE(velm::ArrangeDocks(docks, 800, 600, &m));
  // Docks on one side overlap instead of stacking: the margin is the larger of 50 and 80, not 130.
  // The left dock then starts at 80 and gets 600 - 80 = 520 of height.
  EXPECT_EQ(m.top, 80);
  EXPECT_EQ(m.left, 120);
  EXPECT_EQ(m.right, 0);
  EXPECT_EQ(m.bottom, 0);
  EXPECT_EQ(docks[0].width, 800);
  EXPECT_EQ(docks[1].width, 800);
  EXPECT_EQ(docks[2].y, 80);
  EXPECT_EQ(docks[2].height, 520);
}

TEST(DockedWindows, MarginsAccumulateInListOrder) {
  // Bottom docks: the first is placed with the margin as it stood then.
  std::vector<velm::DockedWindow> docks = {Dock(3, 40), Dock(3, 100), Dock(2, 60), Dock(2, 90), Dock(0, 30, false)};
  velm::DockMargins m;
  ASSERT_TRUE(velm::ArrangeDocks(docks, 800, 600, &m));
  EXPECT_EQ(m.bottom, 100);
  // 600 - 40 = 560; the second dock raises the margin to 100 and lands at 500, while the first is
  // not moved again.
  EXPECT_EQ(docks[0].y, 560);
  EXPECT_EQ(docks[1].y, 500);
  EXPECT_EQ(docks[2].x, 740);
  EXPECT_EQ(docks[3].x, 710);
  EXPECT_EQ(m.right, 90);
  EXPECT_EQ(m.left, 0) << "a hidden dock adds no margin";
  EXPECT_EQ(docks[2].height, 500);
}

TEST(DockedWindows, TallerDocksThanTheClientGiveZeroHeight) {
  std::vector<velm::DockedWindow> docks = {Dock(1, 400), Dock(3, 300), Dock(0, 10)};
  velm::DockMargins m;
  ASSERT_TRUE(velm::ArrangeDocks(docks, 800, 600, &m));
  // 600 - 400 - 300 is -100, which is held at 0.
  EXPECT_EQ(docks[2].height, 0);
}

TEST(DockedWindows, EmptyClientMovesNothing) {
  std::vector<velm::DockedWindow> docks = {Dock(1, 50), Dock(0, 60)};
  velm::DockMargins m = {7, 7, 7, 7};
  // A false return leaves both outputs alone, so the margins keep their 7s and the docks their
  // -1s.
  EXPECT_FALSE(velm::ArrangeDocks(docks, 0, 0, &m));
  EXPECT_EQ(m.top, 7);
  EXPECT_EQ(docks[0].width, -1);
  EXPECT_EQ(docks[1].y, -1);
}

struct ModeCase {
  const char* name;
  std::vector<velm::ScreenMode> modes;
  velm::ScreenMode request;
  bool stretch;
  bool found;
  // Also checked when `found` is false: the call then still writes a mode, the desktop size passed
  // in with 32 bits.
  velm::ScreenMode chosen;
};

TEST(ScreenModeChoice, Table) {
  // With the first field false the zero ratio and tolerance are not applied, or the 4:3 modes in
  // the table would be refused.
  const velm::AspectFilter off = {false, 0.0, 0.0};
  const ModeCase cases[] = {
      {"smallest above, ascending", {{800, 600, 16}, {1024, 768, 16}}, {640, 480, 16}, false, true, {800, 600, 16}},
      {"smallest above, descending", {{1024, 768, 16}, {800, 600, 16}}, {640, 480, 16}, false, true, {800, 600, 16}},
      {"exact match wins", {{1024, 768, 16}, {640, 480, 32}, {640, 480, 16}, {800, 600, 16}}, {640, 480, 16}, false,
       true, {640, 480, 16}},
      {"deeper mode of the same size", {{640, 480, 32}, {800, 600, 16}}, {640, 480, 16}, false, true,
       {640, 480, 32}},
      {"too shallow modes do not count", {{800, 600, 8}}, {640, 480, 16}, false, false, {1024, 768, 32}},
      {"nothing large enough, no stretch", {{320, 240, 16}}, {640, 480, 16}, false, false, {1024, 768, 32}},
      {"nothing large enough, stretch takes the closest",
       {{320, 200, 16}, {600, 400, 16}, {512, 384, 16}},
       {640, 480, 16},
       true,
       true,
       {600, 400, 16}},
      {"no modes at all", {}, {640, 480, 16}, true, false, {1024, 768, 32}},
  };
  for (const ModeCase& c : cases) {
    velm::ScreenMode chosen = {};
    EXPECT_EQ(velm::ChooseScreenMode(c.modes, c.request, c.stretch, off, 1024, 768, &chosen), c.found) << c.name;
    EXPECT_EQ(chosen.width, c.chosen.width) << c.name;
    EXPECT_EQ(chosen.height, c.chosen.height) << c.name;
    EXPECT_EQ(chosen.bits, c.chosen.bits) << c.name;
  }
}

TEST(ScreenModeChoice, AspectFilterSkipsOtherShapes) {
  // A 16:10 desktop: 4:3 modes are skipped unless the tolerance allows them.
  const std::vector<velm::ScreenMode> modes = {{800, 600, 32}, {1280, 800, 32}, {1024, 768, 32}};
  velm::ScreenMode chosen;
  // The ratio is height / width: 800 / 1280 = 0.625 matches, while 600 / 800 = 0.75 is off by
  // 0.125, more than 0.005 but within the 0.2 of the loose filter, where the smallest mode wins
  // again.
  const velm::AspectFilter strict = {true, 0.625, 0.005};
  ASSERT_TRUE(velm::ChooseScreenMode(modes, {640, 480, 32}, false, strict, 1680, 1050, &chosen));
  EXPECT_EQ(chosen.width, 1280);
  const velm::AspectFilter loose = {true, 0.625, 0.2};
  ASSERT_TRUE(velm::ChooseScreenMode(modes, {640, 480, 32}, false, loose, 1680, 1050, &chosen));
  EXPECT_EQ(chosen.width, 800);
}

TEST(KeepInsideMonitor, CutsThenShifts) {
  // The size fits, so it is only shifted: 1300 - 1024 = 276 to the left and 1000 - 768 = 232 up.
  RECT r = velm::KeepInsideMonitor({900, 700, 1300, 1000}, 1024, 768);
  EXPECT_EQ(r.left, 624);
  EXPECT_EQ(r.top, 468);
  EXPECT_EQ(r.right, 1024);
  EXPECT_EQ(r.bottom, 768);
  // The cut has to come first: shifting the full 2000 width back by 1076 would put the left edge
  // at -976.
  r = velm::KeepInsideMonitor({100, 50, 2100, 1550}, 1024, 768);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 1024);
  EXPECT_EQ(r.bottom, 768);
  r = velm::KeepInsideMonitor({10, 20, 110, 220}, 1024, 768);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.bottom, 220);
}

}  // namespace
