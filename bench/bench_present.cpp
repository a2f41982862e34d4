// Presentation of a 640x480x32 display window: a full present and a present of
// 20 small listed rectangles, each against a plain GDI BitBlt of the same
// pixels from the same DIB section to the same window, measured in this run.
#include <windows.h>

#include <cstdio>

#include "bench_timing.h"
#include "velm/display_window.h"
#include "velm/media.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

}  // namespace

int main() {
  InitSurfaceLibrary();
  WNDCLASSEXW c = {};
  c.cbSize = sizeof(c);
  c.lpfnWndProc = DisplayWindowProcW;
  // Each window of the class gets room for one pointer in its extra bytes, next to the library's
  // own window procedure.
  c.cbWndExtra = sizeof(void*);
  c.hInstance = GetModuleHandleW(nullptr);
  c.lpszClassName = L"VelmBenchPresent";
  RegisterClassExW(&c);
  MediaContext* context = CreateMediaContext(GetModuleHandleW(nullptr), nullptr);
  SetDisplayMode(context, kModeRGB32);
  WindowDesc desc = {};
  desc.size = kWindowDescSize;
  desc.instance = GetModuleHandleW(nullptr);
  desc.width = -kWidth;
  desc.height = -kHeight;
  desc.style = WS_POPUP | WS_VISIBLE;
  desc.className = L"VelmBenchPresent";
  desc.title = L"";
  desc.playfieldWidth = -kWidth;
  desc.playfieldHeight = -kHeight;
  desc.cursor = reinterpret_cast<HCURSOR>(1);
  desc.kind = kWindowKindDrawing;
  DisplayWindow* window = CreateDisplayWindowW(context, &desc);
  cSurfaceHandle* prototype = nullptr;
  GetSurfacePrototype(&prototype, 32, SURF_TYPE_DIBSECTION, SURF_DRIVER_NONE);
  cSurfaceHandle* surface = NewSurfaceHandle();
  // Create runs only when the window exists, because the test stops at the first failure.
  if (!window || !surface->Create(kWidth, kHeight, prototype)) {
    std::printf("no window or surface\n");
    return 1;
  }
  AttachWindowSurface(window, surface);
  // Covers the surface with 40 x 30 tiles, each coloured from its own corner: the tile at (16, 32)
  // gets RGB(16, 32, 48).
  for (int y = 0; y < kHeight; y += 16)
    for (int x = 0; x < kWidth; x += 16) surface->FillRect(x, y, 16, 16, RGB(x & 255, y & 255, (x ^ y) & 255));
  // Handles the messages already queued by creating and showing the window, so that they do not
  // wait into the timed rounds.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);

  HWND handle = GetWindowHandle(window);
  HDC target = GetDC(handle);
  HDC source = surface->GetDC();
  // GDI may batch calls on the thread, so the flush makes the timing include the blit itself and
  // not just its queuing. Both present timings below flush for the same reason.
  const double plain = velmbench::SecondsPerCall([&] {
    BitBlt(target, 0, 0, kWidth, kHeight, source, 0, 0, SRCCOPY);
    GdiFlush();
  });
  surface->ReleaseDC(source);
  const double full = velmbench::SecondsPerCall([&] {
    UpdateWindowArea(window, nullptr);
    PresentWindow(window);
    GdiFlush();
  });
  // Five columns 128 apart and four rows 120 apart: i = 7 gives (264, 128). The squares of 40
  // never overlap and stay inside the window; together they cover 32,000 of its 307,200 pixels.
  // One present follows all 20 updates.
  const double small = velmbench::SecondsPerCall([&] {
    for (int i = 0; i < 20; ++i) {
      const int x = (i % 5) * 128 + 8, y = (i / 5) * 120 + 8;
      UpdateWindowRect(window, x, y, x + 40, y + 40);
    }
    PresentWindow(window);
    GdiFlush();
  });
  ReleaseDC(handle, target);
  std::printf("present of a 640x480x32 window (ratio to one plain GDI BitBlt of the whole surface, %.1f us)\n",
              plain * 1e6);
  std::printf("  full present          %6.2f   (goal: within 1.10)\n", full / plain);
  std::printf("  20 small rectangles   %6.2f   (goal: within the full present, %.2f)\n", small / plain,
              full / plain);
  DestroyMediaContext(context);
  FreeSurfaceLibrary();
  return 0;
}
