// What a window shows: its client area read back through its device context,
// which gives the window's own drawing whether or not other windows cover it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace velmtest {

// One COLORREF per pixel, top row first; empty for a window without a client
// area.
struct WindowPixels {
  int width = 0, height = 0;
  std::vector<COLORREF> pixels;
  COLORREF At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline WindowPixels ReadClientArea(HWND window) {
  WindowPixels read;
  RECT client = {};
  if (!GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0) return read;
  const int w = client.right, h = client.bottom;
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC memory = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    HDC dc = GetDC(window);
    BitBlt(memory, 0, 0, w, h, dc, 0, 0, SRCCOPY);
    ReleaseDC(window, dc);
    GdiFlush();
    read.width = w;
    read.height = h;
    read.pixels.resize(static_cast<size_t>(w) * h);
    const auto* quads = static_cast<const uint32_t*>(bits);
    for (size_t i = 0; i < read.pixels.size(); ++i) {
      const uint32_t q = quads[i];
      read.pixels[i] = RGB((q >> 16) & 0xFF, (q >> 8) & 0xFF, q & 0xFF);
    }
    SelectObject(memory, old);
  }
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(memory);
  return read;
}

}  // namespace velmtest
