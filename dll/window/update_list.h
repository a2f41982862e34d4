// The update list's internal forms: its count as callers may have left it,
// and runs of many areas marked in a row, as the sprite cycle marks hundreds
// a frame. A run gathers its areas and puts them on the list together, each
// exactly as UpdateWindowArea would, in the order they were marked: the list
// is then searched while it stays in the nearest caches (between two marks
// of a cycle the pixel copies push it out), and in merge mode through copies
// of its edges in four arrays, whose compares take a whole vector of
// rectangles at once.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/display_window.h"

namespace velm {

// The list's count, kept inside 0..kUpdateRects whatever a caller wrote into
// it.
int UpdateListCount(UpdateList* list);

class UpdateRun {
 public:
  explicit UpdateRun(DisplayWindow* window) : window_(window) {}
  ~UpdateRun() { Flush(); }
  UpdateRun(const UpdateRun&) = delete;
  UpdateRun& operator=(const UpdateRun&) = delete;

  // As UpdateWindowArea(window, &area), once the run is flushed.
  void Mark(const RECT& area);
  // Puts the areas marked so far on the list. Called before anything else
  // may read or write the list (code outside the library, such as an
  // owner-drawn sprite's routine); the run's end does it too.
  void Flush();

 private:
  static constexpr int kPending = 256;
  DisplayWindow* window_;
  int pending_ = 0;
  RECT areas_[kPending];
};

}  // namespace velm
