// Surfaces drawn with GDI:
//
//   cDCSurface          wraps an existing device context (a window, the
//                       screen, a printer); it has no addressable pixels and
//                       can only be blitted to and from.
//   cDIBSectionSurface  a memory surface whose pixels live in a DIB section,
//                       so both the pixel engine and GDI draw on it; a memory
//                       DC is made on demand by GetDC and nested GetDC calls
//                       share it until the outermost ReleaseDC.
//   cDIBDCSurface       the same with the memory DC kept selected for the
//                       surface's whole life.
//
// The DIB-section classes also carry the full-screen display-mode switch
// (SetScreenMode / RestoreScreenMode). DIB sections are bottom-up: `bits` is
// the last row in memory and rowStep is negative. A 16-bit section uses
// BI_BITFIELDS with 5:6:5 masks; a 15-bit one is a plain 16-bit 5:5:5 DIB.
//
// All three are made with plain new and ended through DeleteThis / Release;
// copying them is not allowed (both copies would free the same GDI objects).
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/platform.h"
#include "velm/surface.h"

class cDCSurface : public cSurfaceImplementation {
 public:
  // No DC yet.
  cDCSurface();
  // Releases the DC when the surface obtained it itself.
  ~cDCSurface();
  cDCSurface(const cDCSurface&) = delete;
  cDCSurface& operator=(const cDCSurface&) = delete;

  // Releases a DC this surface owns, then wraps `dc` without owning it.
  void SetDC(HDC dc);
  // Wraps `dc` as obtained from `window` (0 = the screen) and owned: released
  // with ReleaseDC(window, dc) at destruction or on the next SetDC.
  void TakeDC(HWND window, HDC dc);

  void DeleteThis(int flags) override;
  cSurfaceImplementation* CreateCompatible(int width, int height) override;  // always null
  int ChangeDepth(int depth) override;                                        // 1, changes nothing
  int GetClassCode() override;                                                // 2
  int SetDCOrigin(int x, int y) override;
  int GetDCOrigin() override;
  int HasDC() override;
  int IsDCOnly() override;
  HDC GetDC() override;
  void ReleaseDC(HDC dc) override;
  void GetClipRect(int* x, int* y, int* width, int* height) override;
  void SetClipRect(int x, int y, int width, int height) override;
  void ResetClipRect() override;
  int SetPixelRaw(int x, int y, uint32_t value) override;
  int SetPixel(int x, int y, uint32_t colour) override;
  int GetPixelRaw(int x, int y, uint32_t* value) override;
  int GetPixel(int x, int y, uint32_t* colour) override;
  int BlitFromDC(HDC dc, int x, int y, int sourceX, int sourceY, int width, int height, int mode, int effect,
                 uintptr_t parameter) override;
  int Blit(cSurfaceImplementation* destination, int x, int y, int sourceX, int sourceY, int width, int height,
           int mode, int effect, uintptr_t parameter, int flags) override;
  int BlitPixelCallback(cSurfaceImplementation* destination, int x, int y, int sourceX, int sourceY, int width,
                        int height, int mode, PixelCallback callback, intptr_t user) override;
  int StretchFromDC(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                    int sourceHeight, int mode, int effect, uintptr_t parameter) override;
  int Stretch(cSurfaceImplementation* destination, int x, int y, int width, int height, int sourceX, int sourceY,
              int sourceWidth, int sourceHeight, int mode, int effect, uintptr_t parameter, int flags) override;
  int MirrorX(int x, int y, int width, int height) override;
  int MirrorY(int x, int y, int width, int height) override;
  int FillRectRaw(int x, int y, int width, int height, uint32_t value) override;
  int FillRect(int x, int y, int width, int height, uint32_t colour) override;
  int TextOutWide(const wchar_t* text, int length, int x, int y, unsigned alignment, const RECT* clip,
                  uint32_t colour, HFONT font, intptr_t unused, int effect, uintptr_t parameter, int flags) override;
  int TextOutAnsi(const char* text, int length, int x, int y, unsigned alignment, const RECT* clip, uint32_t colour,
                  HFONT font, intptr_t unused, int effect, uintptr_t parameter, int flags) override;
  int DrawTextWide(const wchar_t* text, int length, RECT* rect, unsigned format, uint32_t colour, HFONT font,
                   intptr_t unused, int effect, uintptr_t parameter, int flags, int leftMargin, int rightMargin,
                   int tabLength) override;
  int DrawTextAnsi(const char* text, int length, RECT* rect, unsigned format, uint32_t colour, HFONT font,
                   intptr_t unused, int effect, uintptr_t parameter, int flags, int leftMargin, int rightMargin,
                   int tabLength) override;
  int ReplaceColor(uint32_t newColour, uint32_t oldColour) override;
  int SetLogPalette(const LOGPALETTE* logPalette, int remap) override;
  int GetLogPalette(LOGPALETTE* logPalette) override;
  // One operation after the base's last; nothing calls it. Returns 0.
  virtual int ExtraOperation(intptr_t a, intptr_t b, intptr_t c, intptr_t d);

  HDC dc;
  HWND window;
  int32_t ownsDC;
  int32_t originX;
  int32_t originY;
};

class cDIBSectionSurface : public cSurfaceImplementation {
 public:
  // No format, no DIB section and no DC: prototypes are formatted by
  // ChangeDepth and make real surfaces with CreateCompatible.
  cDIBSectionSurface();
  // Restores the display mode when one is still switched, selects the
  // previous bitmap back, deletes the DC and the DIB section.
  ~cDIBSectionSurface();
  cDIBSectionSurface(const cDIBSectionSurface&) = delete;
  cDIBSectionSurface& operator=(const cDIBSectionSurface&) = delete;

  void DeleteThis(int flags) override;
  // A new surface of this class and format over a fresh DIB section of the
  // given size (pixels not cleared); null when the size is unusable or GDI
  // refuses.
  cSurfaceImplementation* CreateCompatible(int width, int height) override;
  // Calls `callback` with {width, height, bits per pixel} for each display
  // mode the system lists, until it returns 0.
  void EnumScreenModes(ScreenModeCallback callback, intptr_t user) override;
  // Switches the display to full screen at the given size and depth and
  // makes `window` (optional) a popup covering it; the settings, style and
  // rectangle from before the first switch are kept for RestoreScreenMode.
  // 0 when the system refuses the mode (nothing changed).
  int SetScreenMode(HWND window, int width, int height, int bitsPerPixel) override;
  void RestoreScreenMode(HWND window) override;
  void CopyScreenModeFrom(cSurfaceImplementation* other) override;
  // Formats the surface for `depth` (8, 15, 16, 24, 32 and the depths that
  // round to them) and sets up the DIB header; an existing DIB section is
  // not rebuilt.
  int ChangeDepth(int depth) override;
  int GetClassCode() override;  // 3
  int SetDCOrigin(int x, int y) override;
  int GetDCOrigin() override;
  int HasDC() override;
  HDC GetDC() override;
  void ReleaseDC(HDC dc) override;
  int BlitFromDC(HDC dc, int x, int y, int sourceX, int sourceY, int width, int height, int mode, int effect,
                 uintptr_t parameter) override;
  int Blit(cSurfaceImplementation* destination, int x, int y, int sourceX, int sourceY, int width, int height,
           int mode, int effect, uintptr_t parameter, int flags) override;
  int StretchFromDC(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                    int sourceHeight, int mode, int effect, uintptr_t parameter) override;
  int Stretch(cSurfaceImplementation* destination, int x, int y, int width, int height, int sourceX, int sourceY,
              int sourceWidth, int sourceHeight, int mode, int effect, uintptr_t parameter, int flags) override;
  int SetPalette(SharedPalette* palette, int remap) override;
  int AttachWindow(HWND window) override;

  HDC dc;
  int32_t originX;
  int32_t originY;
  HWND window;
  int32_t dcUseCount;
  BITMAPINFOHEADER header;
  HBITMAP dibSection;
  HGDIOBJ previousBitmap;
  int32_t modeSaved;
  RECT savedWindowRect;
  DEVMODEA savedMode;
  int32_t savedStyle;

 protected:
  // Builds the DIB section for `surface` (already formatted) and, with
  // `keepDC`, leaves it selected into a memory DC; false on failure.
  bool MakeSection(cDIBSectionSurface* surface, int width, int height, bool keepDC);
  cSurfaceImplementation* MakeCompatible(cDIBSectionSurface* surface, int width, int height, bool keepDC);
  // Sets the colour table of the selected DIB from the palette (8 bits or
  // less with a palette).
  void SetColourTable(HDC target);
};

class cDIBDCSurface : public cDIBSectionSurface {
 public:
  cDIBDCSurface();
  ~cDIBDCSurface();

  void DeleteThis(int flags) override;
  cSurfaceImplementation* CreateCompatible(int width, int height) override;
  int GetClassCode() override;  // 4
  HDC GetDC() override;          // the permanent DC
  void ReleaseDC(HDC dc) override;  // nothing
};

// A new cDCSurface wrapping `dc` (not owned); with 0 the screen DC, owned.
// Null when the screen DC cannot be had or memory runs out.
cSurfaceImplementation* NewDCSurface(HDC dc);
// A new cDCSurface over the window's DC (the whole-window DC with
// `wholeWindow`, else the client DC), owned; null when there is no DC.
cSurfaceImplementation* NewWindowDCSurface(HWND window, int wholeWindow);

// GDI drawing helpers (internal to the library). Each makes its own pen and brush, selects them, draws
// and puts the DC's previous objects back. With `fill` a solid brush of
// `fillColour` fills the shape (a pen width of 0 then draws no outline and
// uses the full box); without it only the outline is drawn. The ellipse and
// rectangle boxes are inset by half the pen width.
int DrawEllipseGDI(HDC dc, int left, int top, int right, int bottom, COLORREF fillColour, int penWidth,
                               COLORREF penColour, int fill);
int DrawLineGDI(HDC dc, int x1, int y1, int x2, int y2, int width, COLORREF colour);
int DrawPolygonGDI(HDC dc, const POINT* points, int count, COLORREF fillColour, int penWidth,
                               COLORREF penColour, int fill);
int DrawRectangleGDI(HDC dc, int left, int top, int right, int bottom, COLORREF fillColour, int penWidth,
                                 COLORREF penColour, int fill);
int FillRectWithColor(HDC dc, const RECT* rect, COLORREF colour);
int SetDCBkMode(HDC dc, int mode);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
VELM_LAYOUT_OFFSET(cDCSurface, dc, 96);
VELM_LAYOUT_OFFSET(cDCSurface, originY, 112);
VELM_LAYOUT_SIZE(cDCSurface, 116);
VELM_LAYOUT_OFFSET(cDIBSectionSurface, dc, 96);
VELM_LAYOUT_OFFSET(cDIBSectionSurface, header, 116);
VELM_LAYOUT_OFFSET(cDIBSectionSurface, dibSection, 156);
VELM_LAYOUT_OFFSET(cDIBSectionSurface, savedMode, 184);
VELM_LAYOUT_SIZE(cDIBSectionSurface, 344);
#pragma GCC diagnostic pop
