// What the display-window tests share: a window class whose procedure is the
// library's, a context per test and descriptions of windows to make.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>

#include "media/media_context.h"
#include "support/messages.h"
#include "velm/display_window.h"
#include "velm/media.h"
#include "velm/surface_library.h"
#include "window/display_window.h"

// Both helpers stay in the global namespace because SIZE lives there: googletest finds them by
// argument-dependent lookup, so inside velmtest they would be missed when EXPECT_EQ compares or
// prints sizes.
inline bool operator==(const SIZE& a, const SIZE& b) { return a.cx == b.cx && a.cy == b.cy; }
inline void PrintTo(const SIZE& s, std::ostream* os) { *os << s.cx << "x" << s.cy; }

namespace velmtest {

inline const wchar_t* const kClassName = L"VelmTestDisplayWindow";

// The static's initializer runs once per process, so every test's SetUp can call this without
// registering the same class name twice, which Windows refuses.
inline void RegisterTestClass() {
  static const bool registered = [] {
    WNDCLASSEXW c = {};
    c.cbSize = sizeof(c);
    c.lpfnWndProc = DisplayWindowProcW;
    c.cbWndExtra = sizeof(void*);
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = kClassName;
    c.hCursor = LoadCursor(nullptr, IDC_ARROW);
    return RegisterClassExW(&c) != 0;
  }();
  (void)registered;
}

inline SIZE ClientSize(DisplayWindow* window) {
  RECT r;
  GetClientRect(window->window, &r);
  // A client rectangle has its left and top at 0, so right and bottom are already the width and
  // height.
  return SIZE{r.right, r.bottom};
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitSurfaceLibrary();
    RegisterTestClass();
    context_ = CreateMediaContext(GetModuleHandleW(nullptr), nullptr);
    // A fatal failure in SetUp makes googletest skip the test body, so tests may use context_
    // without checking it.
    ASSERT_NE(context_, nullptr);
  }
  // Undoes SetUp in reverse: the context goes first, waiting messages are dispatched, and the
  // surface library is released last.
  void TearDown() override {
    DestroyMediaContext(context_);
    DispatchWaiting();
    FreeSurfaceLibrary();
  }
  // A description of a window of the test class at (40, 40) whose size is
  // also its playfield.
  WindowDesc Desc(int width, int height, DWORD style, int kind, unsigned flags) {
    WindowDesc d = {};
    d.size = kWindowDescSize;
    d.instance = GetModuleHandleW(nullptr);
    d.width = width;
    d.height = height;
    d.x = 40;
    d.y = 40;
    d.style = style;
    d.title = L"velm test";
    d.className = kClassName;
    d.playfieldWidth = width;
    d.playfieldHeight = height;
    d.cursor = reinterpret_cast<HCURSOR>(1);
    d.background = 0x808080;
    d.kind = kind;
    d.flags = flags;
    return d;
  }
  // Dispatches waiting messages before returning, so the caller sees the window after them. The
  // result is handed on unchecked.
  DisplayWindow* Make(int width, int height, DWORD style, int kind, unsigned flags) {
    WindowDesc d = Desc(width, height, style, kind, flags);
    DisplayWindow* window = CreateDisplayWindowW(context_, &d);
    DispatchWaiting();
    return window;
  }
  MediaContext* context_ = nullptr;
};

}  // namespace velmtest
