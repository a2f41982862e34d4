// cDCSurface: a surface over a device context that the library did not make
// (a window, the screen, a printer). It has no addressable pixels: blits and
// stretches go through GDI, pixels are set with SetPixel, and every pixel-
// engine operation refuses.
#include <new>

#include "surface/gdi_surfaces.h"

namespace {

// The DC origin of a surface that reports one (y << 16 | x, both signed
// 16-bit), as a point.
POINT DecodeOrigin(cSurfaceImplementation* surface) {
  // The unsigned word makes the right shift bring in zeros, and the int16_t casts restore the
  // signs: an origin of (-5, 3) arrives as 0x0003FFFB and gives back x = -5, y = 3.
  const uint32_t word = static_cast<uint32_t>(surface->GetDCOrigin());
  return POINT{static_cast<int16_t>(word & 0xFFFF), static_cast<int16_t>(word >> 16)};
}

}  // namespace

cDCSurface::cDCSurface() : cSurfaceImplementation(), dc(nullptr), window(nullptr), ownsDC(0), originX(0), originY(0) {
  // A null op row equals no row of PixelOpTable, so HasPlainRows is false for this surface.
  opRow = nullptr;
}

cDCSurface::~cDCSurface() { SetDC(nullptr); }

// Drops the held handle, giving it back to the system only if it was taken through TakeDC. The
// release comes first because it needs the old window and handle. The new handle is only borrowed:
// whoever passed it must keep it valid while the surface uses it, and must release it.
void cDCSurface::SetDC(HDC newDC) {
  if (ownsDC && dc) ::ReleaseDC(window, dc);
  dc = newDC;
  window = nullptr;
  ownsDC = 0;
}

// Makes the surface responsible for releasing newDC. newWindow must be the window the DC was
// obtained for (null for the screen), since SetDC later passes the pair to ReleaseDC. A null newDC
// leaves nothing owned.
void cDCSurface::TakeDC(HWND newWindow, HDC newDC) {
  SetDC(nullptr);
  dc = newDC;
  window = newWindow;
  ownsDC = newDC ? 1 : 0;
}

// Destruction and freeing are separate: without kDeleteFree the destructor still releases an owned
// DC, but the memory stays with the caller.
void cDCSurface::DeleteThis(int deleteFlags) {
  this->~cDCSurface();
  if (deleteFlags & kDeleteFree) ::operator delete(this);
}

cSurfaceImplementation* cDCSurface::CreateCompatible(int, int) { return nullptr; }
int cDCSurface::ChangeDepth(int) { return 1; }
int cDCSurface::GetClassCode() { return 2; }

int cDCSurface::SetDCOrigin(int x, int y) {
  originX = x;
  originY = y;
  // The handle moves its coordinates by the origin; moving the DC's window
  // origin the same way lets GDI drawing on the DC see the same place.
  if (dc) SetWindowOrgEx(dc, x, y, nullptr);
  return 1;
}

// Masking x keeps the sign bits of a negative x from overwriting y in the upper half. Each
// coordinate keeps only 16 bits, so an x of 40000 would be decoded as -25536.
int cDCSurface::GetDCOrigin() { return static_cast<int>((static_cast<uint32_t>(originY) << 16) | (originX & 0xFFFF)); }
int cDCSurface::HasDC() { return 1; }
int cDCSurface::IsDCOnly() { return 1; }
HDC cDCSurface::GetDC() { return dc; }
// Does nothing because GetDC hands out the stored handle itself, which must outlive the caller's
// use; SetDC and the destructor do the real release.
void cDCSurface::ReleaseDC(HDC) {}

void cDCSurface::GetClipRect(int* x, int* y, int* w, int* h) {
  // This box stands when there is no DC or the clip box cannot be read.
  RECT box{0, 0, 0x7FFF, 0x7FFF};
  if (dc) {
    RECT clip;
    const int kind = GetClipBox(dc, &clip);
    if (kind == SIMPLEREGION || kind == COMPLEXREGION) {
      // The box is in the DC's logical units, which the window origin has
      // moved: bring it back to the surface's own coordinates.
      box = RECT{clip.left - originX, clip.top - originY, clip.right - originX, clip.bottom - originY};
    }
  }
  if (x) *x = box.left;
  if (y) *y = box.top;
  if (w) *w = box.right - box.left;
  if (h) *h = box.bottom - box.top;
}

void cDCSurface::SetClipRect(int x, int y, int w, int h) {
  if (!dc) return;
  const int left = x + originX, top = y + originY;
  // GDI intersects with the clip already in force, so successive calls can only narrow it, and
  // ResetClipRect does not widen it again.
  IntersectClipRect(dc, left, top, left + w, top + h);
}

void cDCSurface::ResetClipRect() {}

int cDCSurface::SetPixelRaw(int x, int y, uint32_t value) { return SetPixel(x, y, value); }

int cDCSurface::SetPixel(int x, int y, uint32_t colour) {
  if (!dc) return 0;
  // GDI returns the colour it set, so 0 (black) is a success and only -1 a failure, for instance a
  // point outside the clip. With an origin of 10, x = 5 becomes logical 15, which the window
  // origin set by SetDCOrigin maps back to 5.
  return ::SetPixel(dc, x + originX, y + originY, colour) != static_cast<COLORREF>(-1) ? 1 : 0;
}

int cDCSurface::GetPixelRaw(int, int, uint32_t*) { return 0; }
int cDCSurface::GetPixel(int, int, uint32_t*) { return 0; }

// Source coordinates are used as given, so the caller must already have added the source's origin,
// as Blit does. Mode, effect and parameter are ignored: this is a plain copy.
int cDCSurface::BlitFromDC(HDC source, int x, int y, int sourceX, int sourceY, int w, int h, int, int, uintptr_t) {
  if (!dc || !source) return 0;
  return BitBlt(dc, x + originX, y + originY, w, h, source, sourceX, sourceY, SRCCOPY) ? 1 : 0;
}

int cDCSurface::StretchFromDC(HDC source, int x, int y, int w, int h, int sourceX, int sourceY, int sourceWidth,
                              int sourceHeight, int, int, uintptr_t) {
  if (!dc || !source) return 0;
  return StretchBlt(dc, x + originX, y + originY, w, h, source, sourceX, sourceY, sourceWidth, sourceHeight, SRCCOPY)
             ? 1
             : 0;
}

int cDCSurface::Blit(cSurfaceImplementation* destination, int x, int y, int sourceX, int sourceY, int w, int h,
                     int mode, int effect, uintptr_t parameter, int) {
  if (!destination || !dc) return 0;
  // A destination that is more than a DC does the copy itself, receives mode, effect and
  // parameter, and gets x and y without any origin added.
  if (!destination->IsDCOnly())
    return destination->BlitFromDC(dc, x, y, sourceX + originX, sourceY + originY, w, h, mode, effect, parameter);
  HDC target = destination->GetDC();
  if (!target) return 0;
  // BitBlt is called on the bare handle here, bypassing the destination's BlitFromDC, so its
  // origin has to be added by hand.
  if (destination->HasDC()) {
    const POINT o = DecodeOrigin(destination);
    x += o.x;
    y += o.y;
  }
  // The result is held until the target has been released, so a failed copy gives its DC back too.
  const BOOL ok = BitBlt(target, x, y, w, h, dc, sourceX + originX, sourceY + originY, SRCCOPY);
  destination->ReleaseDC(target);
  return ok ? 1 : 0;
}

int cDCSurface::Stretch(cSurfaceImplementation* destination, int x, int y, int w, int h, int sourceX, int sourceY,
                        int sourceWidth, int sourceHeight, int mode, int effect, uintptr_t parameter, int) {
  if (!destination || !dc) return 0;
  // Same two paths as in Blit: the destination's own StretchFromDC, or GDI directly between two
  // handles, where mode and effect are dropped.
  if (!destination->IsDCOnly())
    return destination->StretchFromDC(dc, x, y, w, h, sourceX + originX, sourceY + originY, sourceWidth,
                                      sourceHeight, mode, effect, parameter);
  HDC target = destination->GetDC();
  if (!target) return 0;
  if (destination->HasDC()) {
    const POINT o = DecodeOrigin(destination);
    x += o.x;
    y += o.y;
  }
  const BOOL ok =
      StretchBlt(target, x, y, w, h, dc, sourceX + originX, sourceY + originY, sourceWidth, sourceHeight, SRCCOPY);
  destination->ReleaseDC(target);
  return ok ? 1 : 0;
}

int cDCSurface::BlitPixelCallback(cSurfaceImplementation*, int, int, int, int, int, int, int, PixelCallback,
                                  intptr_t) {
  return 0;
}
int cDCSurface::MirrorX(int, int, int, int) { return 0; }
int cDCSurface::MirrorY(int, int, int, int) { return 0; }
int cDCSurface::FillRectRaw(int, int, int, int, uint32_t) { return 0; }
int cDCSurface::FillRect(int, int, int, int, uint32_t) { return 0; }
int cDCSurface::TextOutWide(const wchar_t*, int, int, int, unsigned, const RECT*, uint32_t, HFONT, intptr_t, int,
                            uintptr_t, int) {
  return 0;
}
int cDCSurface::TextOutAnsi(const char*, int, int, int, unsigned, const RECT*, uint32_t, HFONT, intptr_t, int,
                            uintptr_t, int) {
  return 0;
}
int cDCSurface::DrawTextWide(const wchar_t*, int, RECT*, unsigned, uint32_t, HFONT, intptr_t, int, uintptr_t, int,
                             int, int, int) {
  return 0;
}
int cDCSurface::DrawTextAnsi(const char*, int, RECT*, unsigned, uint32_t, HFONT, intptr_t, int, uintptr_t, int, int,
                             int, int) {
  return 0;
}
int cDCSurface::ReplaceColor(uint32_t, uint32_t) { return 0; }
int cDCSurface::SetLogPalette(const LOGPALETTE*, int) { return 0; }
int cDCSurface::GetLogPalette(LOGPALETTE*) { return 0; }
int cDCSurface::ExtraOperation(intptr_t, intptr_t, intptr_t, intptr_t) { return 0; }

// A null dc means the whole screen, whose DC is obtained here and owned by the surface; a given dc
// stays the caller's.
cSurfaceImplementation* NewDCSurface(HDC dc) {
  HDC screen = nullptr;
  if (!dc) {
    screen = ::GetDC(nullptr);
    if (!screen) return nullptr;
  }
  // The non-throwing new lets a failed allocation reach the branch below, which returns the screen
  // DC before giving up.
  cDCSurface* surface = new (std::nothrow) cDCSurface();
  if (!surface) {
    if (screen) ::ReleaseDC(nullptr, screen);
    return nullptr;
  }
  if (screen)
    surface->TakeDC(nullptr, screen);
  else
    surface->SetDC(dc);
  return surface;
}

cSurfaceImplementation* NewWindowDCSurface(HWND window, int wholeWindow) {
  // Both calls are undone by ReleaseDC with the same window, so TakeDC needs no note of which one
  // was used. GetWindowDC also covers the title bar and borders.
  HDC dc = wholeWindow ? ::GetWindowDC(window) : ::GetDC(window);
  if (!dc) return nullptr;
  cDCSurface* surface = new (std::nothrow) cDCSurface();
  if (!surface) {
    ::ReleaseDC(window, dc);
    return nullptr;
  }
  surface->TakeDC(window, dc);
  return surface;
}
