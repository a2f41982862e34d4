// The pure rules of the windows' layout: where the frame window goes inside the
// main window's client area, the margins and rectangles of docked windows, the
// choice of a full-screen mode among those the screen offers, and keeping the
// main window inside the monitor.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace velm {

// How the frame window is sized.
enum class FrameSizing {
  DockedSubApp,    // its docked width and height
  SubAppTakesSize, // the window keeps its size
  SubApp,          // its docked size clipped to the frame's size
  MdiTop,          // the top application of an MDI application keeps its size
  StretchAspect,   // stretched to the client, proportions kept, centred
  Stretch,         // fills the client
  Fixed,           // the frame's display size, centred unless asked not to
};

struct FramePlacementInput {
  FrameSizing sizing = FrameSizing::Fixed;
  RECT current = {};            // frame window's rectangle in main-window client coordinates
  int clientWidth = 0;          // main window's client size
  int clientHeight = 0;
  int dockedWidth = 0, dockedHeight = 0;
  int frameWidth = 0, frameHeight = 0;      // the frame's own size
  int displayWidth = 0, displayHeight = 0;  // the frame's display size
  int monitorWidth = 0, monitorHeight = 0;
  bool noCentring = false;
};

struct FramePlacementResult {
  POINT position;
  SIZE size;
  bool moved;
  bool resized;
};

FramePlacementResult ComputeFramePlacement(const FramePlacementInput& in);

// One docked window as the arrangement sees it. Side: 0 left, 1 top, 2 right,
// 3 bottom. `rect` is the sub-application object's rectangle (x, y, width,
// height), updated in place.
struct DockedWindow {
  int side;
  bool shown;
  int dockedWidth, dockedHeight;
  int x, y, width, height;
};

struct DockMargins {
  int left, top, right, bottom;
};

// Recomputes the margins from scratch in list order and places the windows
// (the two passes of the arrangement); false (nothing changed) when the client
// area is 0 x 0.
bool ArrangeDocks(std::vector<DockedWindow>& windows, int clientWidth, int clientHeight, DockMargins* margins);

struct ScreenMode {
  int width, height, bits;
};

// Aspect filter of the mode search: modes whose height / width differs from
// `ratio` by more than `tolerance` are skipped.
struct AspectFilter {
  bool on;
  double ratio;
  double tolerance;
};

// Chooses the full-screen mode for `request` among `modes` (in the order the
// screen lists them): an exact match wins; else the smallest mode at least as
// large as the request; else, for a stretching application, the closest one;
// else the monitor's size at 32 bits. True when a listed mode was chosen.
bool ChooseScreenMode(const std::vector<ScreenMode>& modes, ScreenMode request, bool stretch,
                      const AspectFilter& filter, int monitorWidth, int monitorHeight, ScreenMode* chosen);

// The rectangle `window` moved and cut so that it lies inside a monitor of
// the given size (its left and top are not moved below 0 by the shift).
RECT KeepInsideMonitor(RECT window, int monitorWidth, int monitorHeight);

}  // namespace velm
