// cErrorSurface: the null surface that stands for an empty cSurfaceHandle.
// All fields are zero (no size, depth or pixels); its operations fail or do
// nothing. The operations it keeps from the base (release, transparency,
// collision masks, float blits, gradients, rotations and the display-module
// operations from 79 on) find nothing to do on a zero-sized surface.
#include "handle/error_surface.h"
#include "velm/surface_handle.h"

#include <new>

cErrorSurface::cErrorSurface() : cSurfaceImplementation() {}

// The one instance lives as long as the process; a handle never releases it,
// and a stray Release through the base finds nothing to free.
void cErrorSurface::DeleteThis(int) {}
cSurfaceImplementation* cErrorSurface::CreateCompatible(int, int) { return nullptr; }
int cErrorSurface::DisplayOp3() { return 0; }
int cErrorSurface::DisplayOp4() { return 0; }
void cErrorSurface::EnumScreenModes(ScreenModeCallback, intptr_t) {}
int cErrorSurface::SetScreenMode(HWND, int, int, int) { return 0; }
void cErrorSurface::RestoreScreenMode(HWND) {}
int cErrorSurface::WaitVerticalBlank() { return 0; }
int cErrorSurface::DisplayOp10() { return 0; }
int cErrorSurface::Reallocate(int, int) { return 0; }
void cErrorSurface::SetDepth(int) {}
int cErrorSurface::ChangeDepth(int) { return 0; }
int cErrorSurface::GetClassCode() { return 1; }
int cErrorSurface::SetDCOrigin(int, int) { return 0; }
int cErrorSurface::GetDCOrigin() { return 0; }
int cErrorSurface::HasDC() { return 0; }
int cErrorSurface::Lock() { return 0; }
void cErrorSurface::Unlock() {}
int cErrorSurface::IsDCOnly() { return 0; }
HDC cErrorSurface::GetDC() { return nullptr; }
void cErrorSurface::ReleaseDC(HDC) {}
void cErrorSurface::GetClipRect(int* x, int* y, int* width, int* height) {
  if (x) *x = 0;
  if (y) *y = 0;
  if (width) *width = 0;
  if (height) *height = 0;
}
void cErrorSurface::SetClipRect(int, int, int, int) {}
void cErrorSurface::ResetClipRect() {}
int cErrorSurface::SetPixelRaw(int, int, uint32_t) { return 0; }
int cErrorSurface::SetPixel(int, int, uint32_t) { return 0; }
int cErrorSurface::GetPixelRaw(int, int, uint32_t*) { return 0; }
int cErrorSurface::GetPixel(int, int, uint32_t*) { return 0; }
int cErrorSurface::BlitFromDC(HDC, int, int, int, int, int, int, int, int, uintptr_t) { return 0; }
int cErrorSurface::Blit(cSurfaceImplementation*, int, int, int, int, int, int, int, int, uintptr_t, int) { return 0; }
int cErrorSurface::MoveRect(int, int, int, int, int, int) { return 0; }
int cErrorSurface::BlitPixelCallback(cSurfaceImplementation*, int, int, int, int, int, int, int, PixelCallback,
                                     intptr_t) {
  return 0;
}
int cErrorSurface::BlitWithCallback(cSurfaceImplementation*, int, int, int, int, int, int, int, int, int, int, int,
                                    int, NeighbourhoodCallback, intptr_t) {
  return 0;
}
int cErrorSurface::StretchFromDC(HDC, int, int, int, int, int, int, int, int, int, int, uintptr_t) { return 0; }
int cErrorSurface::Stretch(cSurfaceImplementation*, int, int, int, int, int, int, int, int, int, int, uintptr_t,
                           int) {
  return 0;
}
int cErrorSurface::MirrorX(int, int, int, int) { return 0; }
int cErrorSurface::MirrorY(int, int, int, int) { return 0; }
int cErrorSurface::GetOpaqueBounds(RECT*) { return 0; }
int cErrorSurface::FillRectRaw(int, int, int, int, uint32_t) { return 0; }
int cErrorSurface::FillRect(int, int, int, int, uint32_t) { return 0; }
int cErrorSurface::Rotate90(cSurfaceImplementation*, int) { return 0; }
int cErrorSurface::TextOutWide(const wchar_t*, int, int, int, unsigned, const RECT*, uint32_t, HFONT, intptr_t, int,
                               uintptr_t, int) {
  return 0;
}
int cErrorSurface::TextOutAnsi(const char*, int, int, int, unsigned, const RECT*, uint32_t, HFONT, intptr_t, int,
                               uintptr_t, int) {
  return 0;
}
int cErrorSurface::DrawTextWide(const wchar_t*, int, RECT*, unsigned, uint32_t, HFONT, intptr_t, int, uintptr_t, int,
                                int, int, int) {
  return 0;
}
int cErrorSurface::DrawTextAnsi(const char*, int, RECT*, unsigned, uint32_t, HFONT, intptr_t, int, uintptr_t, int,
                                int, int, int) {
  return 0;
}
int cErrorSurface::IsTransparent() { return 0; }
int cErrorSurface::IsOpaque() { return 0; }
int cErrorSurface::ReplaceColor(uint32_t, uint32_t) { return 0; }
int cErrorSurface::RemapToPalette(SharedPalette*) { return 0; }
int cErrorSurface::RemapIndexes(const uint8_t*) { return 0; }
int cErrorSurface::SetPalette(SharedPalette*, int) { return 0; }
int cErrorSurface::SetLogPalette(const LOGPALETTE*, int) { return 0; }
int cErrorSurface::SetPaletteFromSurface(cSurfaceImplementation*, int) { return 0; }
int cErrorSurface::GetPaletteEntries(PALETTEENTRY*, int, int) { return 0; }
SharedPalette* cErrorSurface::GetPalette() { return nullptr; }
int cErrorSurface::GetLogPalette(LOGPALETTE*) { return 0; }
int cErrorSurface::GetNearestIndex(uint32_t) { return 0; }
uint32_t cErrorSurface::GetPaletteColor(int) { return 0; }
int cErrorSurface::GetPaletteStartIndex() { return 0; }
int cErrorSurface::AttachWindow(HWND) { return 0; }
int cErrorSurface::IsCompressed() { return 0; }
int cErrorSurface::ReadBits(HANDLE) { return 0; }
int cErrorSurface::WriteBits(HANDLE) { return 0; }
void cErrorSurface::DisplayOp75() {}
int cErrorSurface::BeginRendering(int, int) { return 0; }
int cErrorSurface::EndRendering() { return 0; }
int cErrorSurface::Present() { return 0; }
int cErrorSurface::ExtraOperation(intptr_t, intptr_t, intptr_t, intptr_t) { return 0; }

namespace velm {

cSurfaceImplementation* ErrorSurface() {
  // Built on first use (at the latest when the library's first handle is
  // made) and never destroyed, so handles in static records that die after
  // this file's statics still find it.
  alignas(cErrorSurface) static unsigned char storage[sizeof(cErrorSurface)];
  static cErrorSurface* const instance = new (storage) cErrorSurface();
  return instance;
}

}  // namespace velm
