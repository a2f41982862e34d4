// Window drawing and presentation: the update-rectangle list, PresentWindow
// with its vertical-blank timing, the copy used by the window procedure, the
// GDI drawing calls that mark what they touched, and packed-DIB helpers of the
// display modes.
#include <ddraw.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "bank/image_cache.h"
#include "media/media_context.h"
#include "palette/palettes.h"
#include "pixel/pixel_engine.h"
#include "velm/image_data.h"
#include "surface/gdi_surfaces.h"
#include "surface/memory_surfaces.h"
#include "velm/palette.h"
#include "velm/surface.h"
#include "velm/surface_handle.h"
#include "window/display_window.h"
#include "window/rects.h"
#include "window/update_list.h"

namespace {

// The main surface's implementation, taken again from its handle: a caller
// that made the surface anew in the same handle released the one cached at
// attaching.
cSurfaceImplementation* RefreshMainImpl(DisplayWindow* window) {
  if (window->mainSurface) window->mainImpl = window->mainSurface->Impl();
  return window->mainImpl;
}

bool PresentsItself(int code) { return code == 9 || code == 13 || code == 21; }

// Waits for a good moment to copy to the screen: until the beam has passed
// the window's bottom or wrapped, at most 40 polls of the scan line, or for
// the vertical blank when the scan line cannot be followed. Never presents
// twice within 5 milliseconds.
void WaitForScanLine(DisplayWindow* window) {
  // Three cases follow from the time since the last present. Below 5 ms it sleeps for the rest, so
  // 2 ms gives a sleep of 3. Below 20 ms it then follows the scan line. From 20 ms on, or without
  // DirectDraw, the copy starts at once and only the time is stored.
  MediaContext* context = window->context;
  const DWORD now = GetTickCount();
  if (context && context->directDraw) {
    IDirectDraw7* draw = context->directDraw;
    RECT r;
    GetWindowRect(window->window, &r);
    LONG limit = r.bottom;
    const LONG screen = GetSystemMetrics(SM_CYSCREEN);
    if (limit > screen) limit = screen;
    if (limit < 0) limit = 0;
    const DWORD elapsed = now - window->lastPresentTime;
    if (elapsed <= 4) Sleep(5 - elapsed);
    if (elapsed < 20) {
      DWORD previous = 0;
      for (int poll = 0; poll < 40; ++poll) {
        DWORD line = 0;
        const HRESULT result = draw->GetScanLine(&line);
        if (result == static_cast<HRESULT>(0x88760219)) {
          line = 32000;
        } else if (FAILED(result) || line == static_cast<DWORD>(-1) || (poll > 0 && line == previous)) {
          // A failed call, or a line that stands still between two polls, gives nothing to follow,
          // so one blocking wait replaces the polling. The first poll skips the comparison because
          // previous is still its starting zero.
          draw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
          break;
        }
        if (static_cast<LONG>(line) >= limit || line < previous) break;
        previous = line;
        Sleep(1);
      }
    }
  }
  window->lastPresentTime = GetTickCount();
}

// A DC surface over the window's DC for one presentation.
class WindowTarget {
 public:
  explicit WindowTarget(DisplayWindow* window) : window_(window) {
    // A DC the window keeps is borrowed; otherwise one is fetched here, and owned_ makes the
    // destructor give it back.
    dc_ = window->windowDC;
    if (!dc_ && window->window) {
      dc_ = GetDC(window->window);
      owned_ = true;
    }
    surface_.SetDC(dc_);
  }
  // Holds the main surface's DC until the end of the presentation, so that
  // the blits of several rectangles share it.
  void HoldSourceDC() {
    if (!held_ && window_->mainImpl->HasDC()) held_ = window_->mainImpl->GetDC();
  }
  // The order matters: the source DC goes back first, and the DC surface lets go of the window DC
  // before that is released, so surface_ is not destroyed with a DC that is gone.
  ~WindowTarget() {
    if (held_) window_->mainImpl->ReleaseDC(held_);
    surface_.SetDC(nullptr);
    if (owned_) ReleaseDC(window_->window, dc_);
  }
  WindowTarget(const WindowTarget&) = delete;
  WindowTarget& operator=(const WindowTarget&) = delete;
  bool ok() const { return dc_ != nullptr; }
  HDC dc() const { return dc_; }
  cSurfaceImplementation* surface() { return &surface_; }

 private:
  DisplayWindow* window_;
  HDC dc_ = nullptr;
  HDC held_ = nullptr;
  bool owned_ = false;
  cDCSurface surface_;
};

// In stretch mode with a client area of another size than the surface: the
// whole surface is stretched over the client area and true is returned.
// `stop` tells that nothing can be drawn at all.
bool StretchWhole(DisplayWindow* window, WindowTarget* target, const RECT& client, bool* stop) {
  *stop = false;
  // False leaves the caller to copy rectangles one to one. True means the caller is done, whether
  // the surface was stretched or stop was set.
  if (!(window->flags & kWindowStretch)) return false;
  const unsigned width = static_cast<unsigned>(window->mainImpl->GetWidth());
  const unsigned height = static_cast<unsigned>(window->mainImpl->GetHeight());
  if (!width || !height) {
    *stop = true;
    return true;
  }
  // Scales in 16.16 fixed point: a client width of 800 over a surface width of 400 gives 131072,
  // equal sizes give 65536. They only decide whether to stretch; Stretch itself gets the plain
  // sizes.
  const unsigned scaleX = static_cast<unsigned>(client.right) * 65536u / width;
  const unsigned scaleY = static_cast<unsigned>(client.bottom) * 65536u / height;
  if (!scaleX || !scaleY) {
    *stop = true;
    return true;
  }
  if (scaleX == 65536u && scaleY == 65536u) return false;
  window->mainImpl->Stretch(target->surface(), 0, 0, client.right, client.bottom, 0, 0, static_cast<int>(width),
                            static_cast<int>(height), 0, 0, 0, 0);
  return true;
}

// A 24- or 32-bit DIB section copies a rectangle straight from its pixels:
// its memory DC (made anew for each presentation) is not needed for that.
// False when the surface is not such a section.
bool CopySectionPixels(cSurfaceImplementation* impl, HDC dc, const RECT& wanted) {
  if (impl->GetClassCode() != 3) return false;
  auto* section = static_cast<cDIBSectionSurface*>(impl);
  const BITMAPINFOHEADER& header = section->header;
  // A shifted origin, compression, a lower depth or top-down rows are left to the ordinary blit:
  // the source row computed below holds only for bottom-up rows counted from the section's own
  // corner.
  if (!section->dibSection || section->originX || section->originY || header.biCompression != BI_RGB ||
      header.biBitCount < 24 || header.biHeight <= 0)
    return false;
  DIBSECTION info;
  // GetObject fills a whole DIBSECTION only for a DIB section; for a plain bitmap it returns a
  // smaller size, and the copy is left to Blit.
  if (GetObjectW(section->dibSection, sizeof(info), &info) != sizeof(info) || !info.dsBm.bmBits) return false;
  const RECT bounds{0, 0, header.biWidth, header.biHeight};
  RECT r;
  // True although nothing is copied: the rectangle lies outside the surface, so the caller need
  // not try Blit.
  if (!IntersectRect(&r, &wanted, &bounds)) return true;
  // The source y counts from the bottom row of the DIB: rows 10 to 30 of a section 100 high start
  // at 100 - 30 = 70.
  SetDIBitsToDevice(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, r.left, header.biHeight - r.bottom, 0,
                    header.biHeight, info.dsBm.bmBits, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS);
  return true;
}

void CopyRect(DisplayWindow* window, WindowTarget* target, const RECT& r) {
  if (CopySectionPixels(window->mainImpl, target->dc(), r)) return;
  target->HoldSourceDC();
  window->mainImpl->Blit(target->surface(), r.left, r.top, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0, 0,
                         0);
}

bool TypeFourModule(DisplayWindow* window) {
  return window->mainSurface && window->mainSurface->GetType() == SURF_TYPE_MODULE4;
}

// Entries of a packed DIB's colour table: biClrUsed when it is below 2^bits,
// else 2^bits; 0 above 8 bits.
int64_t DIBColourEntries(const BITMAPINFOHEADER* h) {
  // At 8 bits a biClrUsed of 16 gives 16 entries, while 0 or 300 gives 256. ReplaceDIBIndexes
  // relies on this to find the pixels, which begin right after the table.
  if (h->biBitCount > 8) return 0;
  const int64_t most = int64_t{1} << h->biBitCount;
  return h->biClrUsed && h->biClrUsed < most ? h->biClrUsed : most;
}

// Every pixel of an 8-bit DIB through a 256-byte table.
void ReplaceDIBIndexes(BITMAPINFOHEADER* dib, const uint8_t* table) {
  const int64_t rows = dib->biHeight < 0 ? -static_cast<int64_t>(dib->biHeight) : dib->biHeight;
  // Rows are padded to 4 bytes, so a width of 10 moves on by 12, and the two padding bytes stay as
  // they are.
  const int64_t rowBytes = velm::DwordRowBytes(dib->biWidth, 8);
  uint8_t* pixels = reinterpret_cast<uint8_t*>(dib) + dib->biSize + DIBColourEntries(dib) * 4;
  for (int64_t y = 0; y < rows; ++y)
    for (int64_t x = 0; x < dib->biWidth; ++x) pixels[y * rowBytes + x] = table[pixels[y * rowBytes + x]];
}

}  // namespace

namespace velm {

// Unlike PresentWindow, this waits for no scan line and does not clear the update list, so a
// repaint does not use up rectangles still marked for the next present.
void CopySurfaceToWindow(DisplayWindow* window, int x, int y, int width, int height) {
  if (!window || (window->options & kWindowPresentSuspended) || !RefreshMainImpl(window)) return;
  const int code = window->mainImpl->GetClassCode();
  if (IsModuleClass(code)) {
    if (PresentsItself(code)) window->mainSurface->CallDisplayOp78();
    return;
  }
  // GDI may hold drawing calls back in a batch. CopySectionPixels reads the section's memory
  // directly, so they have to be carried out first.
  GdiFlush();
  WindowTarget target(window);
  if (!target.ok()) return;
  RECT client;
  GetClientRect(window->window, &client);
  if (client.right <= 0 || client.bottom <= 0) return;
  bool stop = false;
  if (StretchWhole(window, &target, client, &stop) || stop) return;
  RECT wanted{x, y, x + width, y + height}, r;
  if (IntersectRect(&r, &wanted, &client)) CopyRect(window, &target, r);
}

// Right and bottom are exclusive. Up to 8 bits the colour is not passed as a colour: its low byte
// goes on as the raw value, so 0x0105 fills with 5.
int FillPlayfieldRect(DisplayWindow* window, int left, int top, int right, int bottom, COLORREF colour) {
  if (!window || !window->mainSurface) return 0;
  if (window->mainSurface->GetDepth() > 8)
    return window->mainSurface->FillRect(left, top, right - left, bottom - top, colour);
  return window->mainSurface->FillRectRaw(left, top, right - left, bottom - top, colour & 0xFF);
}

}  // namespace velm

extern "C" int EnableWindowPresent(DisplayWindow* window, int enable) {
  if (!window) return 0;
  const int old = window->options | kWindowPresentSuspended;
  if (enable) window->options &= ~kWindowPresentSuspended;
  else window->options |= kWindowPresentSuspended;
  return old;
}

// ---- Presentation ----

extern "C" void PresentWindow(DisplayWindow* window) {
  if (!window || (window->options & kWindowPresentSuspended) || !RefreshMainImpl(window)) return;
  const int code = window->mainImpl->GetClassCode();
  if (velm::IsModuleClass(code)) {
    // Module surfaces are not copied by rectangles, so the marks are dropped here or they would
    // pile up.
    if (window->updates) window->updates->count = 0;
    if (PresentsItself(code)) {
      if (window->options & kWindowWaitVerticalBlank) window->mainImpl->WaitVerticalBlank();
      window->mainSurface->CallDisplayOp78();
      // Cached image surfaces not drawn for a while go after each present.
      velm::PurgeSurfaceCacheByTime(window->context);
    }
    return;
  }
  GdiFlush();
  if (window->options & kWindowWaitVerticalBlank) WaitForScanLine(window);
  RECT client;
  // A minimised window has an empty client area. Returning here leaves the update list as it is,
  // so its rectangles can go out with a later present.
  if (!window->window || !GetClientRect(window->window, &client) || client.right <= 0 || client.bottom <= 0) return;
  WindowTarget target(window);
  if (!target.ok()) return;
  bool stop = false;
  if (StretchWhole(window, &target, client, &stop)) {
    if (!stop) UpdateWindowArea(window, nullptr);
    return;
  }
  UpdateList* list = window->updates;
  if (!list) return;
  const int count = velm::UpdateListCount(list);
  for (int i = 0; i < count; ++i) {
    RECT r;
    if (IntersectRect(&r, &list->rects[i], &client)) CopyRect(window, &target, r);
  }
  // Reached only when the rectangles have been gone through; without a window DC the return above
  // keeps them listed.
  list->count = 0;
}

// ---- Drawing into the main surface ----

extern "C" void SetWindowClipRect(DisplayWindow* window, int left, int top, int right, int bottom) {
  if (window && window->mainSurface) window->mainSurface->SetClipRect(left, top, right - left, bottom - top);
}

// Here right and bottom belong to the filled area, unlike in FillWindowRectBrush. Corners 10 and
// 19 fill 10 pixels and mark 10 to 20, since the marked rectangle has exclusive edges.
extern "C" void FillWindowRect(DisplayWindow* window, int left, int top, int right, int bottom, COLORREF colour) {
  if (!window || !window->mainSurface) return;
  window->mainSurface->FillRect(left, top, right - left + 1, bottom - top + 1, colour);
  UpdateWindowRect(window, left, top, right + 1, bottom + 1);
}

extern "C" void FillWindowRectBrush(DisplayWindow* window, int left, int top, int right, int bottom, HBRUSH brush) {
  if (!window || !window->mainSurface) return;
  UpdateWindowRect(window, left, top, right, bottom);
  HDC dc = window->mainSurface->GetDC();
  if (!dc) return;
  const RECT r{left, top, right, bottom};
  ::FillRect(dc, &r, brush);
  window->mainSurface->ReleaseDC(dc);
}

extern "C" int DrawWindowRect(DisplayWindow* window, const RECT* rect) {
  if (!window || !rect || !window->mainSurface) return 0;
  const RECT& r = *rect;
  const int w = window->penWidth + 1;
  // A surface of this type gets the frame as one call, with no GDI DC and no mark made here in the
  // update list.
  if (TypeFourModule(window))
    return window->mainSurface->Rectangle(r.left, r.top, r.right, r.bottom, 0, w, window->penColour, 0);
  UpdateWindowArea(window, rect);
  HDC dc = window->mainSurface->GetDC();
  if (!dc) return 0;
  int result;
  // DrawFocusRect draws by XOR, so drawing the same frame again removes it. It stands in only for
  // an XOR pen of width 0; other pens go through Rectangle.
  if (window->rop2 != R2_XORPEN || window->penWidth != 0) {
    // The null brush leaves the inside unpainted. The old brush and pen are put back before the DC
    // is released, since GDI cannot delete a pen that is still selected.
    HGDIOBJ brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    HGDIOBJ pen = window->pen ? SelectObject(dc, window->pen) : nullptr;
    result = ::Rectangle(dc, r.left, r.top, r.right, r.bottom);
    if (pen) SelectObject(dc, pen);
    SelectObject(dc, brush);
  } else {
    result = DrawFocusRect(dc, &r);
  }
  window->mainSurface->ReleaseDC(dc);
  // The four edge strips do not overlap. For 10,10,50,40 and a w of 2, the top covers rows 10 to
  // 12 and the bottom 38 to 40 over the full width, while the sides take rows 12 to 38.
  UpdateWindowRect(window, r.left, r.top, r.right, r.top + w);
  UpdateWindowRect(window, r.right - w, r.top + w, r.right, r.bottom - w);
  UpdateWindowRect(window, r.left, r.bottom - w, r.right, r.bottom);
  UpdateWindowRect(window, r.left, r.top + w, r.left + w, r.bottom - w);
  return result;
}

extern "C" int DrawWindowRect16(DisplayWindow* window, const int16_t* corners) {
  if (!corners) return 0;
  // The 16-bit corners are inclusive: 0,0,9,9 becomes a rectangle of 10 by 10. The sum is made as
  // int, so 32767 gives 32768 without wrapping.
  const RECT r{corners[0], corners[1], corners[2] + 1, corners[3] + 1};
  return DrawWindowRect(window, &r);
}

// The array must hold segments + 1 points. Even with 0 segments the GDI path reads the first one.
extern "C" void DrawWindowPolyline(DisplayWindow* window, const POINT* points, int segments) {
  if (!window || !points || segments < 0 || !window->mainSurface) return;
  if (TypeFourModule(window)) {
    for (int i = 0; i < segments; ++i)
      window->mainSurface->Line(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, window->penWidth + 1,
                                window->penColour);
    return;
  }
  HDC dc = window->mainSurface->GetDC();
  if (!dc) return;
  HGDIOBJ pen = window->pen ? SelectObject(dc, window->pen) : nullptr;
  // Mode and back colour decide how the gaps of a dashed pen are filled, the raster operation how
  // the pen mixes with the pixels already there.
  SetBkMode(dc, window->bkMode);
  SetROP2(dc, window->rop2);
  SetBkColor(dc, window->backColour);
  // The marked box holds the last row and column of the points and the pen's
  // reach on each side of them.
  RECT box{points[0].x, points[0].y, points[0].x, points[0].y};
  for (int i = 1; i <= segments; ++i) {
    if (points[i].x < box.left) box.left = points[i].x;
    if (points[i].y < box.top) box.top = points[i].y;
    if (points[i].x > box.right) box.right = points[i].x;
    if (points[i].y > box.bottom) box.bottom = points[i].y;
  }
  // A pen width of 3 gives a reach of 2, so points from x 10 to 20 mark 8 to 23, the right edge
  // being exclusive.
  const int64_t reach = (int64_t{window->penWidth} + 1) / 2;
  auto limit = [](int64_t v) { return static_cast<LONG>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); };
  box = RECT{limit(box.left - reach), limit(box.top - reach), limit(box.right + 1 + reach),
             limit(box.bottom + 1 + reach)};
  UpdateWindowArea(window, &box);
  Polyline(dc, points, segments + 1);
  if (pen) SelectObject(dc, pen);
  window->mainSurface->ReleaseDC(dc);
}

namespace {

// Text formats: 0x8000 measures only (word break, tab expansion, calculated
// rectangle; no prefix unless 0x4000).
unsigned MeasureFormat(unsigned format) {
  // Bits outside 0x27 are dropped, the measuring flag among them: 0x8001 becomes 0x0C51, and
  // 0xC001 becomes 0x0451.
  return (format & 0x27) | 0x0450 | ((format & 0x4000) ? 0 : 0x0800);
}

template <typename Char, typename Draw>
int DrawTextInto(DisplayWindow* window, RECT* rect, const Char* text, unsigned format, Draw draw) {
  if (!window || !rect || !text || !window->mainSurface) return 0;
  if (format & 0x8000) {
    // Measuring works on a copy and hands back only the new bottom: the caller's left, top and
    // right stay, and nothing is marked.
    RECT measured = *rect;
    const int height = draw(&measured, MeasureFormat(format));
    rect->bottom = measured.bottom;
    return height;
  }
  const int result = draw(rect, format);
  UpdateWindowArea(window, rect);
  return result;
}

}  // namespace

extern "C" int DrawWindowText(DisplayWindow* window, HFONT font, RECT* rect, const wchar_t* text, COLORREF colour,
                              unsigned format) {
  return DrawTextInto(window, rect, text, format, [&](RECT* r, unsigned f) {
    // The length is taken inside the lambda, which runs only after DrawTextInto has turned away a
    // null text or a missing main surface.
    return window->mainSurface->DrawTextWide(text, static_cast<int>(std::wcslen(text)), r, f, colour, font, 1, 0, 0, 0,
                                             0, 0, 8);
  });
}

extern "C" int DrawWindowTextA(DisplayWindow* window, HFONT font, RECT* rect, const char* text, COLORREF colour,
                               unsigned format) {
  return DrawTextInto(window, rect, text, format, [&](RECT* r, unsigned f) {
    return window->mainSurface->DrawTextAnsi(text, static_cast<int>(std::strlen(text)), r, f, colour, font, 1, 0, 0, 0,
                                             0, 0, 8);
  });
}

extern "C" int CopyWindowSurfaceBlock(DisplayWindow* window, int sourceX, int sourceY, int destinationX,
                                      int destinationY, int width, int height) {
  if (!window || !window->mainSurface) return 0;
  // Moves pixels within the main surface. No mark is made here, so a caller that wants the result
  // presented has to mark the destination.
  return window->mainSurface->MoveRect(sourceX, sourceY, destinationX, destinationY, width, height);
}

extern "C" HDC GetWindowSurfaceDC(DisplayWindow* window) {
  // The caller gives the DC back through ReleaseWindowSurfaceDC and marks what it drew, as neither
  // function adds to the update list.
  return window && window->mainSurface ? window->mainSurface->GetDC() : nullptr;
}

extern "C" void ReleaseWindowSurfaceDC(DisplayWindow* window, HDC dc) {
  if (window && window->mainSurface) window->mainSurface->ReleaseDC(dc);
}

extern "C" int CopyScreenToWindowSurface(DisplayWindow* window) {
  if (!window || !window->mainSurface || !window->window) return 0;
  HDC screen = GetDC(nullptr);
  if (!screen) return 0;
  cSurfaceHandle source;
  int result = 0;
  if (source.CreateOnDC(screen)) {
    // The client area's corner in screen coordinates is the source position, so the surface
    // receives what the screen shows at the window's place. The size copied is that of the
    // surface, not of the client area.
    POINT origin{0, 0};
    ClientToScreen(window->window, &origin);
    result = source.BlitRect(window->mainSurface, 0, 0, origin.x, origin.y, window->mainSurface->GetWidth(),
                             window->mainSurface->GetHeight(), 0, 0, 0, 0);
    // The handle was made on the screen DC, so it is emptied before that DC is released.
    source.Reset();
  }
  ReleaseDC(nullptr, screen);
  return result;
}

// ---- Packed DIBs of the display modes ----

extern "C" int BuildModeDIBHeader(MediaContext* context, int mode, int width, int height, BITMAPINFOHEADER* out) {
  int code = mode & kModeCodeMask;
  if (code == kModeRGB15 || code == kModeRGB16 || code == kModeRGB32) code = kModeRGB24;
  const int bits = velm::ModeDepth(code);
  if (!bits || width < 0 || height < 0) return 0;
  const int64_t row = velm::DwordRowBytes(width, bits);
  // Dividing tests row * height against the 31-bit limit of the int result without forming the
  // product.
  if (height > 0 && row > 0x7FFFFFFF / height) return 0;
  const int64_t image = row * height;
  // The cut to 16 bits makes the table vanish above palette depths: 8 bits give 4 * 256 = 1024
  // bytes, while 24 bits give 4 << 16, whose low 16 bits are 0. An 8-bit image of 10 by 5 thus
  // takes 40 + 1024 + 12 * 5 = 1124 bytes.
  const int table = static_cast<uint16_t>(4 << (bits > 16 ? 16 : bits));
  const int64_t total = 40 + table + image;
  if (total > 0x7FFFFFFF) return 0;
  // Without out only the size is returned. With it, the buffer needs room for the header and the
  // colour table; the pixels are not written.
  if (out) {
    std::memset(out, 0, sizeof(*out));
    out->biSize = 40;
    out->biWidth = width;
    out->biHeight = height;
    out->biPlanes = 1;
    out->biBitCount = static_cast<WORD>(bits);
    out->biCompression = BI_RGB;
    out->biSizeImage = static_cast<DWORD>(image);
    auto* colours = reinterpret_cast<RGBQUAD*>(out + 1);
    const int entries = velm::GetModePaletteRGBQuads(nullptr, code, context);
    if (entries > 0 && entries * 4 <= table) velm::GetModePaletteRGBQuads(colours, code, context);
  }
  return static_cast<int>(total);
}

extern "C" void FillDIB(BITMAPINFOHEADER* dib, COLORREF colour) {
  if (!dib || dib->biBitCount < 8 || dib->biCompression != BI_RGB) return;
  cDIBSurface surface;
  if (!surface.InitFromBitmapInfo(dib, nullptr, 1)) return;
  surface.FillRect(0, 0, surface.GetWidth(), surface.GetHeight(), colour);
}

extern "C" void ConvertDIBToContextPalette(BITMAPINFOHEADER* dib, MediaContext* context, const uint8_t* table) {
  if (!dib || !context || !context->palette || dib->biBitCount != 8 || dib->biSize < 40 ||
      dib->biCompression != BI_RGB || dib->biWidth <= 0 || dib->biHeight == 0)
    return;
  const int entries = static_cast<int>(DIBColourEntries(dib));
  const PALETTEENTRY* target = context->palette->entries;
  auto* colours = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(dib) + dib->biSize);
  // The pixels are dealt with before the colour table, whose old colours the other branches may
  // still need; the context palette replaces them in the last line. A given table must hold 256
  // bytes, one for each pixel value.
  if (table && entries == 256) {
    ReplaceDIBIndexes(dib, table);
  } else if (entries == 256) {
    cDIBSurface surface;
    if (!surface.InitFromBitmapInfo(dib, nullptr, 1)) return;
    surface.SetPalette(context->palette, 1);
  } else {
    // The colour table has room for its own entries only: every pixel is
    // mapped to the nearest of the context palette's first entries, so that
    // the table written below covers it. With a table, the colour it maps
    // to; without, the pixel's own colour (an index past the table is black).
    uint8_t nearest[256];
    // All 256 values get an entry, even with a short colour table, as a pixel may hold any byte.
    for (int i = 0; i < 256; ++i) {
      COLORREF colour = 0;
      if (table) {
        // With 16 entries, a table value of 9 is kept. A value of 200 lies outside, so the colour
        // of palette entry 200 is looked up among the first 16.
        if (table[i] < entries) {
          nearest[i] = table[i];
          continue;
        }
        const PALETTEENTRY& e = target[table[i]];
        colour = RGB(e.peRed, e.peGreen, e.peBlue);
      } else if (i < entries) {
        colour = RGB(colours[i].rgbRed, colours[i].rgbGreen, colours[i].rgbBlue);
      }
      nearest[i] = static_cast<uint8_t>(velm::FindNearestPaletteEntry(target, entries, colour));
    }
    ReplaceDIBIndexes(dib, nearest);
  }
  velm::PaletteToRGBQuads(colours, target, entries);
}
