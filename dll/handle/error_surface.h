// The one error surface that stands for an empty surface handle.
#pragma once

#include "velm/surface.h"

// The null surface that stands for an empty handle: width, height and depth 0,
// class code 1; its operations fail or do nothing.
class cErrorSurface : public cSurfaceImplementation {
 public:
  // Runs once, when velm::ErrorSurface first constructs the instance in static storage with
  // placement new, so no heap block is involved.
  cErrorSurface();
  // The one instance is static: it is never destroyed through DeleteThis.
  void DeleteThis(int flags) override;
  // Returns null rather than another error surface, so the result must be tested before use.
  cSurfaceImplementation* CreateCompatible(int width, int height) override;
  int DisplayOp3() override;
  int DisplayOp4() override;
  // The callback is never called and nothing is returned, so the caller just sees an empty list of
  // modes.
  void EnumScreenModes(ScreenModeCallback callback, intptr_t user) override;
  int SetScreenMode(HWND window, int width, int height, int bitsPerPixel) override;
  void RestoreScreenMode(HWND window) override;
  int WaitVerticalBlank() override;
  int DisplayOp10() override;
  // Refuses any size: empty handles share this one instance, so growing it for one would change
  // them all.
  int Reallocate(int width, int height) override;
  // Ignored, so the shared depth stays 0 whatever a caller asks for.
  void SetDepth(int depth) override;
  int ChangeDepth(int depth) override;
  // The one int override here whose result is not 0, so a zero test on it does not detect this
  // surface.
  int GetClassCode() override;
  int SetDCOrigin(int x, int y) override;
  int GetDCOrigin() override;
  int HasDC() override;
  // Takes no lock, and Unlock is empty, so the two need no pairing here.
  int Lock() override;
  void Unlock() override;
  int IsDCOnly() override;
  // Null means there is nothing to draw into; callers must check it before drawing, and ReleaseDC
  // ignores whatever it is handed.
  HDC GetDC() override;
  void ReleaseDC(HDC dc) override;
  // Writes 0 through each non-null pointer, unlike the other getters with output parameters, which
  // leave them untouched. The resulting empty clip has no pixel inside it.
  void GetClipRect(int* x, int* y, int* width, int* height) override;
  // Dropped, so a clip set through one empty handle cannot show up in another.
  void SetClipRect(int x, int y, int width, int height) override;
  void ResetClipRect() override;
  int SetPixelRaw(int x, int y, uint32_t value) override;
  int SetPixel(int x, int y, uint32_t colour) override;
  int GetPixelRaw(int x, int y, uint32_t* value) override;
  // Returns 0 without writing the colour, so the caller must initialise it or check the result.
  // cSurfaceHandle::FloodFill relies on that 0 to stop before it reads the clip or allocates.
  int GetPixel(int x, int y, uint32_t* colour) override;
  int BlitFromDC(HDC dc, int x, int y, int sourceX, int sourceY, int width, int height, int mode, int effect,
                 uintptr_t parameter) override;
  int Blit(cSurfaceImplementation* destination, int x, int y, int sourceX, int sourceY, int width, int height,
           int mode, int effect, uintptr_t parameter, int flags) override;
  int MoveRect(int destinationX, int destinationY, int sourceX, int sourceY, int width, int height) override;
  // Fails without calling the callback or touching the destination; BlitWithCallback does the
  // same.
  int BlitPixelCallback(cSurfaceImplementation* destination, int x, int y, int sourceX, int sourceY, int width,
                        int height, int mode, PixelCallback callback, intptr_t user) override;
  int BlitWithCallback(cSurfaceImplementation* destination, int x, int y, int sourceX, int sourceY, int width,
                       int height, int kernelWidth, int kernelHeight, int centreX, int centreY, int marginX,
                       int marginY, NeighbourhoodCallback callback, intptr_t user) override;
  int StretchFromDC(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                    int sourceHeight, int mode, int effect, uintptr_t parameter) override;
  int Stretch(cSurfaceImplementation* destination, int x, int y, int width, int height, int sourceX, int sourceY,
              int sourceWidth, int sourceHeight, int mode, int effect, uintptr_t parameter, int flags) override;
  int MirrorX(int x, int y, int width, int height) override;
  int MirrorY(int x, int y, int width, int height) override;
  // The rectangle is left as it was, so it holds no bounds after the 0 result.
  int GetOpaqueBounds(RECT* bounds) override;
  int FillRectRaw(int x, int y, int width, int height, uint32_t value) override;
  int FillRect(int x, int y, int width, int height, uint32_t colour) override;
  int Rotate90(cSurfaceImplementation* destination, int direction) override;
  int TextOutWide(const wchar_t* text, int length, int x, int y, unsigned alignment, const RECT* clip,
                  uint32_t colour, HFONT font, intptr_t unused, int effect, uintptr_t parameter, int flags) override;
  int TextOutAnsi(const char* text, int length, int x, int y, unsigned alignment, const RECT* clip, uint32_t colour,
                  HFONT font, intptr_t unused, int effect, uintptr_t parameter, int flags) override;
  // Neither draws nor measures: the rectangle keeps the caller's values whatever the format asks
  // for.
  int DrawTextWide(const wchar_t* text, int length, RECT* rect, unsigned format, uint32_t colour, HFONT font,
                   intptr_t unused, int effect, uintptr_t parameter, int flags, int leftMargin, int rightMargin,
                   int tabLength) override;
  int DrawTextAnsi(const char* text, int length, RECT* rect, unsigned format, uint32_t colour, HFONT font,
                   intptr_t unused, int effect, uintptr_t parameter, int flags, int leftMargin, int rightMargin,
                   int tabLength) override;
  // Both this and IsOpaque return 0, so neither answer may be derived by negating the other.
  int IsTransparent() override;
  int IsOpaque() override;
  int ReplaceColor(uint32_t newColour, uint32_t oldColour) override;
  int RemapToPalette(SharedPalette* palette) override;
  int RemapIndexes(const uint8_t* table) override;
  // The palette is neither kept nor referenced, so GetPalette still returns null afterwards.
  int SetPalette(SharedPalette* palette, int remap) override;
  int SetLogPalette(const LOGPALETTE* logPalette, int remap) override;
  int SetPaletteFromSurface(cSurfaceImplementation* other, int remap) override;
  int GetPaletteEntries(PALETTEENTRY* entries, int first, int count) override;
  SharedPalette* GetPalette() override;
  int GetLogPalette(LOGPALETTE* logPalette) override;
  // The 0 returned here looks the same as a real match at index 0, and GetPaletteColor's 0 the
  // same as black.
  int GetNearestIndex(uint32_t colour) override;
  uint32_t GetPaletteColor(int index) override;
  int GetPaletteStartIndex() override;
  int AttachWindow(HWND window) override;
  int IsCompressed() override;
  // Returns 0 without reading, so the file position does not move.
  int ReadBits(HANDLE file) override;
  int WriteBits(HANDLE file) override;
  void DisplayOp75() override;
  int BeginRendering(int a, int b) override;
  int EndRendering() override;
  int Present() override;
  // One operation after the base's last. Nothing in the library calls it; a
  // class that wraps a foreign surface may use it for a four-value request.
  // Here it refuses.
  virtual int ExtraOperation(intptr_t a, intptr_t b, intptr_t c, intptr_t d);
};

namespace velm {
// The one shared error surface of the process.
cSurfaceImplementation* ErrorSurface();
}  // namespace velm
