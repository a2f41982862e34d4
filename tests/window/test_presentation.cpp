// The update-rectangle list, presentation to the window (read back from the
// window with GDI), drawing calls that mark what they touch, and the packed
// DIB header of the display modes.
#include <windows.h>
#include <ddraw.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "bank/bank_store.h"
#include "bank/image_cache.h"
#include "core/processor_features.h"
#include "palette/palettes.h"
#include "support/vector_levels.h"
#include "support/window_pixels.h"
#include "surface/memory_surfaces.h"
#include "velm/display_window.h"
#include "velm/palette.h"
#include "velm/surface_handle.h"
#include "window/display_window.h"
#include "window/test_window.h"
#include "window/update_list.h"

namespace {

using velmtest::WindowTest;

RECT R(int l, int t, int r, int b) { return RECT{l, t, r, b}; }
bool Same(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != 0; }

class UpdateListTest : public WindowTest {
 protected:
  DisplayWindow* Drawing(unsigned flags) { return Make(-200, -150, WS_POPUP, kWindowKindDrawing, flags); }
  std::vector<RECT> Listed(DisplayWindow* window) {
    UpdateList* list = GetUpdateList(window);
    return std::vector<RECT>(list->rects, list->rects + list->count);
  }
};

TEST_F(UpdateListTest, MergeModeJoinsOverlapsAndKeepsTouchingRectanglesApart) {
  DisplayWindow* window = Drawing(0);
  ASSERT_NE(window, nullptr);
  UpdateWindowRect(window, 0, 0, 10, 10);
  UpdateWindowRect(window, 5, 5, 20, 20);
  ASSERT_EQ(Listed(window).size(), 1u);
  EXPECT_TRUE(Same(Listed(window)[0], R(0, 0, 20, 20)));
  UpdateWindowRect(window, 20, 0, 30, 10);
  EXPECT_EQ(Listed(window).size(), 2u);
  // One rectangle over both merges all three, corners given in any order.
  UpdateWindowRect(window, 40, 30, 2, 2);
  ASSERT_EQ(Listed(window).size(), 1u);
  EXPECT_TRUE(Same(Listed(window)[0], R(0, 0, 40, 30)));
  UpdateWindowArea(window, nullptr);
  ASSERT_EQ(Listed(window).size(), 1u);
  EXPECT_TRUE(Same(Listed(window)[0], R(0, 0, 200, 150)));
  ClearUpdateRects(window);
  EXPECT_EQ(GetUpdateList(window)->count, 0);
  DestroyDisplayWindow(window);
}

// Each of the four edges: a rectangle that only touches the listed one stays
// apart, one that overlaps it by a pixel merges.
TEST_F(UpdateListTest, MergeModeComparesEveryEdgeStrictly) {
  DisplayWindow* window = Drawing(0);
  ASSERT_NE(window, nullptr);
  const struct {
    RECT added;
    size_t listed;
  } cases[] = {
      {R(20, 10, 30, 20), 2}, {R(0, 10, 10, 20), 2}, {R(10, 20, 20, 30), 2}, {R(10, 0, 20, 10), 2},
      {R(19, 10, 29, 20), 1}, {R(1, 10, 11, 20), 1}, {R(10, 19, 20, 29), 1}, {R(10, 1, 20, 11), 1},
  };
  for (const auto& c : cases) {
    ClearUpdateRects(window);
    UpdateWindowRect(window, 10, 10, 20, 20);
    UpdateWindowArea(window, &c.added);
    EXPECT_EQ(Listed(window).size(), c.listed) << c.added.left << "," << c.added.top;
  }
  DestroyDisplayWindow(window);
}

// A merge that grows the new rectangle over one listed before the merged one
// swallows that one too.
TEST_F(UpdateListTest, MergeModeLooksAgainAfterEachMerge) {
  DisplayWindow* window = Drawing(0);
  ASSERT_NE(window, nullptr);
  UpdateWindowRect(window, 0, 12, 10, 20);
  UpdateWindowRect(window, 20, 0, 30, 15);
  UpdateWindowRect(window, 100, 100, 110, 110);
  UpdateWindowRect(window, 5, 0, 25, 10);  // meets only the second at first
  const std::vector<RECT> listed = Listed(window);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const RECT& r) { return Same(r, R(0, 0, 30, 20)); }), 1);
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const RECT& r) { return Same(r, R(100, 100, 110, 110)); }),
            1);
  DestroyDisplayWindow(window);
}

// Wherever the rectangle that a new one meets stands in a list of any length,
// it is the one taken out: the last listed takes its place and the merged one
// is appended. Of two that it meets, the earlier goes first (the lists of 1 to
// 17 put them at every place of the searches' steps of four and eight, with
// each vector width the processor has). Edges at the ends of the integer
// range compare like any other.
TEST_F(UpdateListTest, MergeModeTakesTheMeetingRectangleWhereverItStands) {
  DisplayWindow* window = Drawing(0);
  ASSERT_NE(window, nullptr);
  for (int vectors : velmtest::VectorLevels(velm::kVectors256)) {
    SCOPED_TRACE(vectors ? "256-bit vectors" : "128-bit vectors");
    velm::SetWideVectorsForTest(vectors);
    for (int n = 2; n <= 17; ++n)
      for (int first = 0; first < n; ++first)
        for (int second = first + 1; second < n; ++second) {
          // Rectangles along a row; the two that the new one meets stand apart
          // from the others, one above the other.
          ClearUpdateRects(window);
          std::vector<RECT> expected;
          for (int i = 0; i < n; ++i) {
            const RECT r = i == first ? R(1000, 0, 1010, 10) : i == second ? R(1000, 20, 1010, 30)
                                                                             : R(20 * i, 0, 20 * i + 10, 10);
            UpdateWindowArea(window, &r);
            expected.push_back(r);
          }
          UpdateWindowRect(window, 1005, 5, 1008, 25);
          // The earlier goes, the last takes its place; then the other, wherever
          // it stands now.
          expected[static_cast<size_t>(first)] = expected.back();
          expected.pop_back();
          const size_t other = static_cast<size_t>(second) == expected.size() ? static_cast<size_t>(first)
                                                                               : static_cast<size_t>(second);
          expected[other] = expected.back();
          expected.pop_back();
          expected.push_back(R(1000, 0, 1010, 30));
          const std::vector<RECT> listed = Listed(window);
          ASSERT_EQ(listed.size(), expected.size()) << n << " listed, meeting " << first << " and " << second;
          for (size_t i = 0; i < listed.size(); ++i)
            ASSERT_TRUE(Same(listed[i], expected[i])) << n << " listed, meeting " << first << " and " << second
                                                      << ", entry " << i;
        }
    for (int n = 1; n <= 17; ++n) {
      for (int k = 0; k < n; ++k) {
        ClearUpdateRects(window);
        std::vector<RECT> expected;
        for (int i = 0; i < n; ++i) {
          UpdateWindowRect(window, 20 * i, 0, 20 * i + 10, 10);
          expected.push_back(R(20 * i, 0, 20 * i + 10, 10));
        }
        UpdateWindowRect(window, 20 * k + 5, 5, 20 * k + 8, 30);  // meets the k-th alone
        expected[static_cast<size_t>(k)] = expected.back();
        expected.pop_back();
        expected.push_back(R(20 * k, 0, 20 * k + 10, 30));
        const std::vector<RECT> listed = Listed(window);
        ASSERT_EQ(listed.size(), expected.size()) << n << " listed, meeting " << k;
        for (size_t i = 0; i < listed.size(); ++i)
          EXPECT_TRUE(Same(listed[i], expected[i])) << n << " listed, meeting " << k << ", entry " << i;
      }
    }
    const struct {
      RECT listed, added;
      size_t count;
    } ends[] = {
        {R(INT_MIN, INT_MIN, INT_MAX, 0), R(0, -1, 1, 0), 1},
        {R(INT_MIN, INT_MIN, INT_MAX, 0), R(0, 0, 1, 1), 2},
        {R(INT_MAX - 2, INT_MAX - 2, INT_MAX, INT_MAX), R(INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX), 1},
        {R(INT_MAX - 2, INT_MAX - 2, INT_MAX - 1, INT_MAX - 1), R(INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX), 2},
        {R(INT_MIN, INT_MIN, INT_MIN + 1, INT_MIN + 1), R(INT_MIN, INT_MIN, INT_MIN + 2, INT_MIN + 2), 1},
        {R(INT_MIN + 1, INT_MIN, INT_MIN + 2, INT_MIN + 1), R(INT_MIN, INT_MIN, INT_MIN + 1, INT_MIN + 1), 2},
    };
    // The listed one first, then others: a list of 3 and one of 9 (a step of
    // eight).
    for (const size_t others : {3u, 9u})
      for (const auto& c : ends) {
        ClearUpdateRects(window);
        UpdateWindowArea(window, &c.listed);
        for (int i = 0; i < static_cast<int>(others); ++i)
          UpdateWindowRect(window, 100 * i, 100, 100 * i + 10, 110);
        UpdateWindowArea(window, &c.added);
        EXPECT_EQ(Listed(window).size(), others + c.count) << c.added.left << "," << c.added.top;
      }
  }
  velm::SetWideVectorsForTest(-1);
  DestroyDisplayWindow(window);
}

TEST_F(UpdateListTest, FullListWidensItsFirstRectangle) {
  DisplayWindow* window = Drawing(0);
  ASSERT_NE(window, nullptr);
  for (int i = 0; i < kUpdateRects; ++i) UpdateWindowRect(window, 2 * i, 0, 2 * i + 1, 1);
  ASSERT_EQ(GetUpdateList(window)->count, kUpdateRects);
  UpdateWindowRect(window, 0, 5, 3, 9);
  EXPECT_EQ(GetUpdateList(window)->count, kUpdateRects);
  EXPECT_TRUE(Same(GetUpdateList(window)->rects[0], R(0, 0, 3, 9)));
  // A count that a caller spoiled is kept inside the list.
  GetUpdateList(window)->count = 100000;
  UpdateWindowRect(window, 7, 70, 8, 71);
  EXPECT_EQ(GetUpdateList(window)->count, kUpdateRects);
  DestroyDisplayWindow(window);
}

TEST_F(UpdateListTest, ContainmentModeIgnoresInnerAndReplacesOuterRectangles) {
  DisplayWindow* window = Drawing(kWindowContainment);
  ASSERT_NE(window, nullptr);
  UpdateWindowRect(window, 0, 0, 10, 10);
  UpdateWindowRect(window, 2, 2, 4, 4);
  ASSERT_EQ(Listed(window).size(), 1u);
  EXPECT_TRUE(Same(Listed(window)[0], R(0, 0, 10, 10)));
  UpdateWindowRect(window, 5, 5, 20, 20);  // overlaps without containing: listed too
  EXPECT_EQ(Listed(window).size(), 2u);
  UpdateWindowRect(window, 0, 0, 100, 100);
  ASSERT_EQ(Listed(window).size(), 2u);
  EXPECT_TRUE(Same(Listed(window)[0], R(0, 0, 100, 100)));
  DestroyDisplayWindow(window);
}

TEST_F(UpdateListTest, DisplayModuleContextsKeepNoList) {
  DisplayWindow* window = Drawing(0);
  ASSERT_NE(window, nullptr);
  context_->modeWord |= kModeDisplayModule;
  UpdateWindowRect(window, 0, 0, 10, 10);
  EXPECT_EQ(GetUpdateList(window)->count, 0);
  context_->modeWord &= ~kModeDisplayModule;
  DestroyDisplayWindow(window);
}

// A run of marks leaves the list as the same marks made one by one: from
// lists of every length up to full, holding rectangles that callers wrote
// (inverted, empty, at the ends of the integer range) and a count that a
// caller spoiled, with runs longer than the run gathers at once, in both
// modes and with each vector width the processor has.
TEST_F(UpdateListTest, ARunOfMarksEndsAsTheMarksOneByOne) {
  uint32_t seed = 12345;
  auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
  };
  // Mostly small rectangles scattered over a large area, so that lists grow
  // long, and some larger, inverted, empty or reaching the integer's ends.
  auto area = [&]() {
    const int kind = next(20);
    if (kind == 0) return R(INT_MIN, next(400), next(400) - 200, INT_MAX);
    if (kind == 1) return R(next(400), next(400), next(400), next(400));
    const int x = next(1000), y = next(1000), size = kind < 4 ? 80 : 12;
    return R(x, y, x + next(size), y + next(size));
  };
  for (const unsigned flags : {0u, static_cast<unsigned>(kWindowContainment)}) {
    DisplayWindow* window = Drawing(flags);
    ASSERT_NE(window, nullptr);
    UpdateList* list = GetUpdateList(window);
    for (int vectors : velmtest::VectorLevels()) {
      velm::SetWideVectorsForTest(vectors);
      for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(testing::Message() << velmtest::VectorLevelName(vectors) << ", flags " << flags << ", round "
                                        << round);
        // The list a caller left: rectangles at random, or apart on a lattice
        // (a full list of them widens its first one at each new area).
        const int start = round < 8 ? kUpdateRects - round % 4 : next(kUpdateRects + 1);
        std::vector<RECT> before(kUpdateRects);
        for (int i = 0; i < kUpdateRects; ++i)
          before[static_cast<size_t>(i)] = round % 2 ? R(i % 23 * 40, i / 23 * 40, i % 23 * 40 + 3, i / 23 * 40 + 3)
                                         : next(3) ? R(next(1000), next(1000), next(1000), next(1000))
                                                   : area();
        const int count = round % 7 == 3 ? 100000 : round % 7 == 5 ? -4 : start;
        std::vector<RECT> marks(static_cast<size_t>(1 + next(700)));
        for (RECT& r : marks) r = area();

        list->count = count;
        std::copy(before.begin(), before.end(), list->rects);
        for (const RECT& r : marks) UpdateWindowArea(window, &r);
        const std::vector<RECT> expected = Listed(window);

        list->count = count;
        std::copy(before.begin(), before.end(), list->rects);
        {
          velm::UpdateRun run(window);
          for (const RECT& r : marks) run.Mark(r);
        }
        const std::vector<RECT> listed = Listed(window);
        ASSERT_EQ(listed.size(), expected.size());
        for (size_t i = 0; i < listed.size(); ++i) ASSERT_TRUE(Same(listed[i], expected[i])) << "entry " << i;
      }
    }
    velm::SetWideVectorsForTest(-1);
    DestroyDisplayWindow(window);
  }
}

// ---- Presentation, read back from the window ----

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

class PresentTest : public WindowTest {
 protected:
  // A visible drawing window of the surface's size with a 32-bit DIB-section
  // main surface.
  DisplayWindow* Shown(unsigned flags, int width = 100, int height = 80) {
    DisplayWindow* window = Make(-width, -height, WS_POPUP | WS_VISIBLE, kWindowKindDrawing, flags);
    if (!window) return nullptr;
    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, 32, SURF_TYPE_DIBSECTION, SURF_DRIVER_NONE);
    cSurfaceHandle* surface = NewSurfaceHandle();
    if (!surface->Create(width, height, prototype)) return nullptr;
    AttachWindowSurface(window, surface);
    return window;
  }
  // The window's client pixels as COLORREFs, row by row.
  static std::vector<COLORREF> ReadBack(DisplayWindow* window) {
    return velmtest::ReadClientArea(window->window).pixels;
  }
  // The window shows red everywhere; the surface is blue and nothing is listed.
  void RedShownBlueDrawn(DisplayWindow* window) {
    window->mainSurface->Fill(kRed);
    UpdateWindowArea(window, nullptr);
    PresentWindow(window);
    window->mainSurface->Fill(kBlue);
    ClearUpdateRects(window);
  }
  // Number of pixels whose colour is not what the rectangles say: `inside`
  // in any of them, `outside` elsewhere.
  int Wrong(DisplayWindow* window, const std::vector<RECT>& rects, COLORREF inside, COLORREF outside) {
    const std::vector<COLORREF> pixels = ReadBack(window);
    RECT client;
    GetClientRect(window->window, &client);
    int wrong = 0;
    for (int y = 0; y < client.bottom; ++y) {
      for (int x = 0; x < client.right; ++x) {
        bool in = false;
        for (const RECT& r : rects) in = in || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
        if (pixels[static_cast<size_t>(y) * client.right + x] != (in ? inside : outside)) ++wrong;
      }
    }
    return wrong;
  }
};

TEST_F(PresentTest, OnlyTheListedRectanglesReachTheWindow) {
  for (unsigned flags : {0u, static_cast<unsigned>(kWindowStretch)}) {
    SCOPED_TRACE(flags ? "stretch mode at the surface's size" : "plain");
    DisplayWindow* window = Shown(flags);
    ASSERT_NE(window, nullptr);
    window->mainSurface->Fill(kRed);
    UpdateWindowArea(window, nullptr);
    PresentWindow(window);
    EXPECT_EQ(GetUpdateList(window)->count, 0);
    EXPECT_EQ(Wrong(window, {}, kBlue, kRed), 0);

    window->mainSurface->Fill(kBlue);
    const std::vector<RECT> listed = {R(10, 10, 30, 30), R(50, 5, 60, 15), R(95, 70, 140, 120)};
    for (const RECT& r : listed) UpdateWindowArea(window, &r);
    PresentWindow(window);
    EXPECT_EQ(Wrong(window, listed, kBlue, kRed), 0);
    DestroyDisplayWindow(window);
  }
}

TEST_F(PresentTest, SurfaceMadeAnewInTheAttachedHandleIsTheOnePresented) {
  DisplayWindow* window = Shown(0);
  ASSERT_NE(window, nullptr);
  cSurfaceHandle* prototype = nullptr;
  GetSurfacePrototype(&prototype, 24, SURF_TYPE_DIBSECTION, SURF_DRIVER_NONE);
  // The implementation cached at attaching is released here.
  ASSERT_NE(window->mainSurface->Create(100, 80, prototype), nullptr);
  window->mainSurface->Fill(kBlue);
  UpdateWindowArea(window, nullptr);
  PresentWindow(window);
  EXPECT_EQ(Wrong(window, {}, kRed, kBlue), 0);
  DestroyDisplayWindow(window);
}

// A DirectDraw object whose scan line follows a script: each GetScanLine
// answers the next entry (a line, or an error code when the entry is negative
// beyond -1), the last one again when the script ends.
class ScriptedDirectDraw : public IDirectDraw7 {
 public:
  struct Answer {
    HRESULT result;
    DWORD line;
  };
  std::vector<Answer> script;
  int polls = 0, waits = 0;

  STDMETHOD(GetScanLine)(LPDWORD line) override {
    const Answer& a = script[std::min<size_t>(size_t(polls), script.size() - 1)];
    ++polls;
    *line = a.line;
    return a.result;
  }
  STDMETHOD(WaitForVerticalBlank)(DWORD flags, HANDLE) override {
    if (flags == DDWAITVB_BLOCKBEGIN) ++waits;
    return DD_OK;
  }
  STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(Compact)() override { return E_NOTIMPL; }
  STDMETHOD(CreateClipper)(DWORD, LPDIRECTDRAWCLIPPER*, IUnknown*) override { return E_NOTIMPL; }
  STDMETHOD(CreatePalette)(DWORD, LPPALETTEENTRY, LPDIRECTDRAWPALETTE*, IUnknown*) override { return E_NOTIMPL; }
  STDMETHOD(CreateSurface)(LPDDSURFACEDESC2, LPDIRECTDRAWSURFACE7*, IUnknown*) override { return E_NOTIMPL; }
  STDMETHOD(DuplicateSurface)(LPDIRECTDRAWSURFACE7, LPDIRECTDRAWSURFACE7*) override { return E_NOTIMPL; }
  STDMETHOD(EnumDisplayModes)(DWORD, LPDDSURFACEDESC2, LPVOID, LPDDENUMMODESCALLBACK2) override { return E_NOTIMPL; }
  STDMETHOD(EnumSurfaces)(DWORD, LPDDSURFACEDESC2, LPVOID, LPDDENUMSURFACESCALLBACK7) override { return E_NOTIMPL; }
  STDMETHOD(FlipToGDISurface)() override { return E_NOTIMPL; }
  STDMETHOD(GetCaps)(LPDDCAPS, LPDDCAPS) override { return E_NOTIMPL; }
  STDMETHOD(GetDisplayMode)(LPDDSURFACEDESC2) override { return E_NOTIMPL; }
  STDMETHOD(GetFourCCCodes)(LPDWORD, LPDWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetGDISurface)(LPDIRECTDRAWSURFACE7*) override { return E_NOTIMPL; }
  STDMETHOD(GetMonitorFrequency)(LPDWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetVerticalBlankStatus)(WINBOOL*) override { return E_NOTIMPL; }
  STDMETHOD(Initialize)(GUID*) override { return E_NOTIMPL; }
  STDMETHOD(RestoreDisplayMode)() override { return E_NOTIMPL; }
  STDMETHOD(SetCooperativeLevel)(HWND, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(SetDisplayMode)(DWORD, DWORD, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetAvailableVidMem)(LPDDSCAPS2, LPDWORD, LPDWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetSurfaceFromDC)(HDC, LPDIRECTDRAWSURFACE7*) override { return E_NOTIMPL; }
  STDMETHOD(RestoreAllSurfaces)() override { return E_NOTIMPL; }
  STDMETHOD(TestCooperativeLevel)() override { return E_NOTIMPL; }
  STDMETHOD(GetDeviceIdentifier)(LPDDDEVICEIDENTIFIER2, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(StartModeTest)(LPSIZE, DWORD, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(EvaluateMode)(DWORD, DWORD*) override { return E_NOTIMPL; }
};

// The scan-line rules of a presentation with vertical-blank timing, against
// scripted scan lines: polling stops without waiting when the beam reaches
// the window's bottom or wraps; it waits for the vertical blank when the scan
// line cannot be followed (an error, line -1, the same line twice); it gives
// up after 40 polls; a presentation 20 ms or more after the last one polls
// nothing. The list is presented every time.
TEST_F(PresentTest, VerticalBlankTimingFollowsTheScanLine) {
  DisplayWindow* window = Shown(0);
  ASSERT_NE(window, nullptr);
  ScriptedDirectDraw draw;
  IDirectDraw7* real = context_->directDraw;
  context_->directDraw = &draw;
  ControlDisplayWindow(window, 10, kWindowWaitVerticalBlank);
  ASSERT_TRUE(ControlDisplayWindow(window, 9, 0) & kWindowWaitVerticalBlank);
  RECT outer;
  GetWindowRect(window->window, &outer);
  const DWORD bottom = DWORD(std::min<LONG>(outer.bottom, GetSystemMetrics(SM_CYSCREEN)));
  ASSERT_GT(bottom, 20u);
  const HRESULT kInBlank = HRESULT(0x88760219);
  using A = ScriptedDirectDraw::Answer;
  const struct {
    const char* what;
    std::vector<A> script;
    DWORD sinceLast;
    int polls, waits;
  } cases[] = {
      {"beam reaches the bottom", {{DD_OK, 5}, {DD_OK, 9}, {DD_OK, bottom}}, 8, 3, 0},
      {"beam wraps", {{DD_OK, bottom - 10}, {DD_OK, bottom - 5}, {DD_OK, 2}}, 8, 3, 0},
      {"in the vertical blank", {{kInBlank, 0}}, 8, 1, 0},
      {"same line twice", {{DD_OK, 7}, {DD_OK, 7}}, 8, 2, 1},
      {"line 0 at the first poll", {{DD_OK, 0}, {DD_OK, bottom}}, 8, 2, 0},
      {"error", {{DD_OK, 3}, {DDERR_GENERIC, 0}}, 8, 2, 1},
      {"line -1", {{DD_OK, DWORD(-1)}}, 8, 1, 1},
      {"never there", {{DD_OK, 1}, {DD_OK, 2}, {DD_OK, 3}, {DD_OK, 4}, {DD_OK, 5}, {DD_OK, 6}, {DD_OK, 7},
                       {DD_OK, 8}, {DD_OK, 9}, {DD_OK, 10}, {DD_OK, 11}, {DD_OK, 12}, {DD_OK, 13}, {DD_OK, 14},
                       {DD_OK, 15}, {DD_OK, 16}, {DD_OK, 17}, {DD_OK, 18}, {DD_OK, 19}, {DD_OK, 20}, {DD_OK, 21},
                       {DD_OK, 22}, {DD_OK, 23}, {DD_OK, 24}, {DD_OK, 25}, {DD_OK, 26}, {DD_OK, 27}, {DD_OK, 28},
                       {DD_OK, 29}, {DD_OK, 30}, {DD_OK, 31}, {DD_OK, 32}, {DD_OK, 33}, {DD_OK, 34}, {DD_OK, 35},
                       {DD_OK, 36}, {DD_OK, 37}, {DD_OK, 38}, {DD_OK, 39}, {DD_OK, 40}, {DD_OK, 41}},
       8, 40, 0},
      {"long after the last presentation", {{DD_OK, 5}}, 100, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    draw.script = {{kInBlank, 0}};
    RedShownBlueDrawn(window);
    UpdateWindowRect(window, 0, 0, 30, 30);
    draw.script = c.script;
    draw.polls = draw.waits = 0;
    window->lastPresentTime = GetTickCount() - c.sinceLast;
    const DWORD before = GetTickCount();
    PresentWindow(window);
    EXPECT_EQ(draw.polls, c.polls);
    EXPECT_EQ(draw.waits, c.waits);
    EXPECT_GE(window->lastPresentTime, before);
    EXPECT_EQ(Wrong(window, {R(0, 0, 30, 30)}, kBlue, kRed), 0);
  }
  context_->directDraw = real;
  DestroyDisplayWindow(window);
}

TEST_F(PresentTest, SuspendedPresentationDrawsNothingAndKeepsTheList) {
  DisplayWindow* window = Shown(0);
  ASSERT_NE(window, nullptr);
  RedShownBlueDrawn(window);
  UpdateWindowRect(window, 0, 0, 20, 20);
  EnableWindowPresent(window, 0);
  PresentWindow(window);
  EXPECT_EQ(GetUpdateList(window)->count, 1);
  EXPECT_EQ(Wrong(window, {}, kBlue, kRed), 0);
  EnableWindowPresent(window, 1);
  PresentWindow(window);
  EXPECT_EQ(Wrong(window, {R(0, 0, 20, 20)}, kBlue, kRed), 0);
  DestroyDisplayWindow(window);
}

TEST_F(PresentTest, StretchModeScalesTheWholeSurfaceToAnotherClientSize) {
  DisplayWindow* window = Shown(kWindowStretch, 50, 40);
  ASSERT_NE(window, nullptr);
  SetWindowSize(window, -100, -80);
  window->mainSurface->Fill(kBlue);
  window->mainSurface->FillRect(0, 0, 25, 40, kRed);
  ClearUpdateRects(window);
  PresentWindow(window);
  // The left half of the surface covers the left half of the window.
  EXPECT_EQ(Wrong(window, {R(50, 0, 100, 80)}, kBlue, kRed), 0);
  ASSERT_EQ(GetUpdateList(window)->count, 1);
  EXPECT_TRUE(Same(GetUpdateList(window)->rects[0], R(0, 0, 50, 40))) << "the whole playfield stays listed";
  DestroyDisplayWindow(window);
}

TEST_F(PresentTest, RepaintingTheWindowCopiesFromTheSurface) {
  DisplayWindow* window = Shown(0);
  ASSERT_NE(window, nullptr);
  RedShownBlueDrawn(window);
  const RECT part = R(20, 10, 70, 40);
  InvalidateRect(window->window, &part, TRUE);
  UpdateWindow(window->window);
  EXPECT_EQ(Wrong(window, {part}, kBlue, kRed), 0);
  DestroyDisplayWindow(window);
}

// A display-module surface of a given class code that counts the
// presentations and vertical-blank waits asked of it.
class ModuleLikeSurface : public cBufferSurface {
 public:
  explicit ModuleLikeSurface(int classCode) : classCode_(classCode) { ChangeDepth(32); }
  int GetClassCode() override { return classCode_; }
  int Present() override {
    ++presents;
    return 1;
  }
  int WaitVerticalBlank() override {
    ++waits;
    return 1;
  }
  int presents = 0;
  int waits = 0;

 private:
  int classCode_;
};

TEST_F(PresentTest, DisplayModuleSurfacesPresentThemselves) {
  struct {
    int classCode, presents;
  } cases[] = {{9, 1}, {13, 1}, {21, 1}, {10, 0}, {27, 0}};
  for (const auto& c : cases) {
    DisplayWindow* window = Make(-40, -30, WS_POPUP, kWindowKindDrawing, 0);
    ASSERT_NE(window, nullptr);
    auto* module = new ModuleLikeSurface(c.classCode);
    module->Reallocate(40, 30);
    cSurfaceHandle* handle = NewSurfaceHandle();
    ReplaceSurfaceImplementation(handle, module);
    AttachWindowSurface(window, handle);
    UpdateWindowRect(window, 0, 0, 5, 5);
    window->options |= kWindowWaitVerticalBlank;
    PresentWindow(window);
    EXPECT_EQ(module->presents, c.presents) << c.classCode;
    EXPECT_EQ(module->waits, c.presents) << c.classCode;
    EXPECT_EQ(GetUpdateList(window)->count, 0) << c.classCode;
    DestroyDisplayWindow(window);
  }
}

uint32_t g_clock = 0;
uint32_t Clock() { return g_clock; }

TEST_F(PresentTest, PresentingADisplayModuleSurfacePurgesOldCachedImageSurfaces) {
  velm::SetCacheClockForTest(Clock);
  for (int classCode : {10, 9}) {
    DisplayWindow* window = Make(-40, -30, WS_POPUP, kWindowKindDrawing, 0);
    ASSERT_NE(window, nullptr);
    auto* module = new ModuleLikeSurface(classCode);
    module->Reallocate(40, 30);
    cSurfaceHandle* handle = NewSurfaceHandle();
    ReplaceSurfaceImplementation(handle, module);
    AttachWindowSurface(window, handle);
    // A cached image surface last used 20 s ago.
    g_clock = 1000;
    constexpr uint32_t kItem = sizeof(BankItem) + sizeof(CachedSurfaceEntry);
    ASSERT_EQ(velm::SetBankItem(window->context, BANK_IMAGE_SURFACES, 1, kItem, 0, velm::kBankZeroFill, nullptr), 1u);
    BankItem* item = GetBankItem(window->context, BANK_IMAGE_SURFACES, 1);
    item->refCount = 1;
    auto* entry = reinterpret_cast<CachedSurfaceEntry*>(item + 1);
    entry->surface = new ModuleLikeSurface(10);
    velm::SetBankItemRelease(BANK_IMAGE_SURFACES,
                             [](MediaContext*, uint32_t, BankItem* cached) { velm::ReleaseCachedSurface(cached); });
    g_clock = 21000;
    PresentWindow(window);
    EXPECT_EQ(GetBankItem(window->context, BANK_IMAGE_SURFACES, 1) == nullptr, classCode == 9) << classCode;
    FreeBank(window->context, BANK_IMAGES);
    DestroyDisplayWindow(window);
  }
}

// ---- Drawing calls ----

TEST_F(PresentTest, DrawingMarksWhatItTouchesAndMeasuringDrawsNothing) {
  DisplayWindow* window = Shown(0);
  ASSERT_NE(window, nullptr);
  cSurfaceHandle* surface = window->mainSurface;
  surface->Fill(kRed);
  ClearUpdateRects(window);
  FillWindowRect(window, 10, 10, 19, 14, kBlue);
  ASSERT_EQ(GetUpdateList(window)->count, 1);
  EXPECT_TRUE(Same(GetUpdateList(window)->rects[0], R(10, 10, 20, 15)));
  uint32_t pixel = 0;
  surface->GetPixel(19, 14, &pixel);
  EXPECT_EQ(pixel & 0xFFFFFF, kBlue);
  surface->GetPixel(20, 14, &pixel);
  EXPECT_EQ(pixel & 0xFFFFFF, kRed);

  ClearUpdateRects(window);
  const int16_t corners[4] = {30, 30, 39, 39};
  SetWindowPen(window, kBlue, PS_SOLID, 2);
  DrawWindowRect16(window, corners);
  // The inclusive corners as a rectangle; its border bands lie inside it.
  ASSERT_EQ(GetUpdateList(window)->count, 1);
  EXPECT_TRUE(Same(GetUpdateList(window)->rects[0], R(30, 30, 40, 40)));
  surface->GetPixel(30, 35, &pixel);
  EXPECT_EQ(pixel & 0xFFFFFF, kBlue) << "the border is drawn";
  surface->GetPixel(35, 35, &pixel);
  EXPECT_EQ(pixel & 0xFFFFFF, kRed) << "the inside is not filled";

  ClearUpdateRects(window);
  surface->Fill(kRed);
  RECT box = R(0, 0, 60, 0);
  const int height = DrawWindowText(window, nullptr, &box, L"one two three four five six", kBlue, 0x8000);
  EXPECT_GT(height, 0);
  EXPECT_EQ(box.right, 60);
  EXPECT_EQ(box.bottom, height);
  EXPECT_EQ(GetUpdateList(window)->count, 0);
  std::vector<COLORREF> unchanged;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x) {
      surface->GetPixel(x, y, &pixel);
      if ((pixel & 0xFFFFFF) != kRed) unchanged.push_back(pixel);
    }
  EXPECT_TRUE(unchanged.empty()) << "measuring changed " << unchanged.size() << " pixels";
  DestroyDisplayWindow(window);
}

// A polyline marks the box of its points with their last row and column and
// the pen's reach: every pixel it draws is presented.
TEST_F(PresentTest, PolylineMarksEveryPixelItDraws) {
  DisplayWindow* window = Shown(0);
  ASSERT_NE(window, nullptr);
  const struct {
    int width;
    RECT marked;
  } cases[] = {{1, R(10, 5, 41, 21)}, {2, R(9, 4, 42, 22)}, {3, R(9, 4, 42, 22)}, {4, R(8, 3, 43, 23)}};
  const POINT points[] = {{10, 20}, {40, 20}, {40, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    window->mainSurface->Fill(kRed);
    ClearUpdateRects(window);
    SetWindowPen(window, kBlue, PS_SOLID, c.width);
    DrawWindowPolyline(window, points, 2);
    ASSERT_EQ(GetUpdateList(window)->count, 1);
    const RECT& marked = GetUpdateList(window)->rects[0];
    EXPECT_TRUE(Same(marked, c.marked));
    uint32_t pixel = 0;
    window->mainSurface->GetPixel(25, 20, &pixel);
    EXPECT_EQ(pixel & 0xFFFFFF, kBlue);
    int outside = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 60; ++x) {
        window->mainSurface->GetPixel(x, y, &pixel);
        const POINT p{x, y};
        if ((pixel & 0xFFFFFF) != kRed && !PtInRect(&marked, p)) ++outside;
      }
    EXPECT_EQ(outside, 0) << "pixels drawn outside the marked box";
  }
  DestroyDisplayWindow(window);
}

TEST_F(PresentTest, ContextPaletteIsSelectedIntoTheWindowsOfTheEightBitMode) {
  DisplayWindow* window = Make(-32, -32, WS_POPUP, kWindowKindDrawing, 0);
  ASSERT_NE(window, nullptr);
  LogPalette256 colours = *velm::DefaultPalette();
  HPALETTE handle = CreatePalette(reinterpret_cast<LOGPALETTE*>(&colours));
  EXPECT_EQ(SetContextPalette(context_, handle), 1);
  EXPECT_EQ(window->selectedPalette, handle);
  EXPECT_EQ(GetCurrentObject(window->windowDC, OBJ_PAL), handle);
  SharedPalette* palette = context_->palette;
  // The same handle again reselects without a new shared palette.
  window->selectedPalette = nullptr;
  SetContextPalette(context_, handle);
  EXPECT_EQ(context_->palette, palette);
  EXPECT_EQ(window->selectedPalette, handle);
  DestroyDisplayWindow(window);
  SetContextPalette(context_, nullptr);
  DeleteObject(handle);
}

TEST(PackedDIBs, FillAndConvertToTheContextPalette) {
  InitSurfaceLibrary();
  MediaContext* context = CreateMediaContext(nullptr, nullptr);
  ASSERT_NE(context, nullptr);
  std::vector<uint8_t> block(BuildModeDIBHeader(context, 3, 6, 3, nullptr));
  auto* dib = reinterpret_cast<BITMAPINFOHEADER*>(block.data());
  BuildModeDIBHeader(context, 3, 6, 3, dib);
  uint8_t* pixels = block.data() + 40 + 1024;
  FillDIB(dib, RGB(0, 0, 255));
  EXPECT_EQ(pixels[0], 252) << "blue of the default palette";
  EXPECT_EQ(pixels[8 * 2 + 5], 252);
  EXPECT_EQ(pixels[6], 0) << "row padding untouched";
  // Through a table: every index is replaced.
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
  ConvertDIBToContextPalette(dib, context, table);
  EXPECT_EQ(pixels[0], 3);
  EXPECT_EQ(pixels[8 + 1], 3);
  // 24-bit DIBs are not touched.
  std::vector<uint8_t> wide(BuildModeDIBHeader(context, 4, 2, 2, nullptr));
  auto* rgb = reinterpret_cast<BITMAPINFOHEADER*>(wide.data());
  BuildModeDIBHeader(context, 4, 2, 2, rgb);
  const std::vector<uint8_t> before = wide;
  ConvertDIBToContextPalette(rgb, context, table);
  EXPECT_EQ(wide, before);
  DestroyMediaContext(context);
  FreeSurfaceLibrary();
}

// A DIB whose colour table is shorter than 256 entries has room for no more:
// its pixels map to the context palette's first entries, which the table
// written then holds, so that every pixel keeps a colour of its own.
TEST(PackedDIBs, ConvertingADIBWithAShortColourTableKeepsEveryIndexInTheTable) {
  InitSurfaceLibrary();
  // The context palette: the default one with greys in entries 0-15 but for
  // entry 7, green, and entry 5, red, the red of entry 200 as well.
  LogPalette256 colours = *velm::DefaultPalette();
  for (int i = 0; i < 16; ++i) {
    const BYTE grey = static_cast<BYTE>(i * 8);
    colours.palPalEntry[i] = PALETTEENTRY{grey, grey, grey, 0};
  }
  colours.palPalEntry[5] = PALETTEENTRY{255, 0, 0, 0};
  colours.palPalEntry[7] = PALETTEENTRY{0, 255, 0, 0};
  colours.palPalEntry[200] = PALETTEENTRY{255, 0, 0, 0};
  HPALETTE handle = CreatePalette(reinterpret_cast<LOGPALETTE*>(&colours));
  MediaContext* context = CreateMediaContext(nullptr, handle);
  ASSERT_NE(context, nullptr);
  // 4 x 1 pixels, 16 colours: entry 2 green, entry 3 red.
  constexpr int kEntries = 16;
  std::vector<uint8_t> block(40 + kEntries * 4 + 4);
  auto* dib = reinterpret_cast<BITMAPINFOHEADER*>(block.data());
  *dib = BITMAPINFOHEADER{40, 4, 1, 1, 8, BI_RGB, 4, 0, 0, kEntries, 0};
  auto* table = reinterpret_cast<RGBQUAD*>(block.data() + 40);
  uint8_t* pixels = block.data() + 40 + kEntries * 4;
  const RGBQUAD green{0, 255, 0, 0}, red{0, 0, 255, 0};
  const uint8_t drawn[4] = {2, 3, 2, 3};
  auto reset = [&] {
    table[2] = green;
    table[3] = red;
    std::memcpy(pixels, drawn, 4);
  };
  reset();
  ConvertDIBToContextPalette(dib, context, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 4), std::vector<uint8_t>({7, 5, 7, 5}));
  EXPECT_EQ(table[7].rgbGreen, 255);
  EXPECT_EQ(table[5].rgbRed, 255);
  // Through an index table that maps 3 to 200, past the colour table: the
  // pixel takes the colour of entry 200 from within the table.
  reset();
  uint8_t map[256];
  for (int i = 0; i < 256; ++i) map[i] = static_cast<uint8_t>(i);
  map[3] = 200;
  ConvertDIBToContextPalette(dib, context, map);
  EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 4), std::vector<uint8_t>({2, 5, 2, 5}));
  DestroyMediaContext(context);
  DeleteObject(handle);
  FreeSurfaceLibrary();
}

TEST(ModeDIBHeader, SizesAndHeaders) {
  EXPECT_EQ(BuildModeDIBHeader(nullptr, 3, 10, 10, nullptr), 40 + 1024 + 120);
  EXPECT_EQ(BuildModeDIBHeader(nullptr, 8, 10, 10, nullptr), 40 + 32 * 10);
  EXPECT_EQ(BuildModeDIBHeader(nullptr, 1, 10, 2, nullptr), 40 + 8 + 8);
  EXPECT_EQ(BuildModeDIBHeader(nullptr, 0, 10, 2, nullptr), 0);
  EXPECT_EQ(BuildModeDIBHeader(nullptr, 4, 0x7FFFFFFF, 0x7FFFFFFF, nullptr), 0) << "too large";
  std::vector<uint8_t> block(40 + 1024 + 120);
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(block.data());
  ASSERT_EQ(BuildModeDIBHeader(nullptr, 3, 10, 10, header), 40 + 1024 + 120);
  EXPECT_EQ(header->biBitCount, 8);
  EXPECT_EQ(header->biSizeImage, 120u);
  const auto* colours = reinterpret_cast<const RGBQUAD*>(header + 1);
  EXPECT_EQ(colours[249].rgbRed, 0xFF);  // entry 249 of the default palette is red
  EXPECT_EQ(colours[249].rgbBlue, 0);
}

}  // namespace
