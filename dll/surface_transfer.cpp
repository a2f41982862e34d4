// Operations of cSurfaceImplementation that move pixels between surfaces or
// transform them (blits, stretching, rotation, mirrors, transparency tests,
// colour replacement and remapping, alpha premultiplication, the tinted fill,
// collision masks) and the text operations. Their implementations are not in
// the library yet: until then every one refuses (returns 0) and changes
// nothing. When they come, they must check the surface's op-table entries
// (PixelOpEntry) and refuse what a blit-only row cannot do.
#include "velm/surface.h"

int cSurfaceImplementation::Blit(cSurfaceImplementation*, int, int, int, int, int, int, int, int, uintptr_t, int) {
  return 0;
}
int cSurfaceImplementation::MoveRect(int, int, int, int, int, int) { return 0; }
int cSurfaceImplementation::BlitPixelCallback(cSurfaceImplementation*, int, int, int, int, int, int, int,
                                              PixelCallback, intptr_t) {
  return 0;
}
int cSurfaceImplementation::BlitWithCallback(cSurfaceImplementation*, int, int, int, int, int, int, int, int, int,
                                             int, int, int, NeighbourhoodCallback, intptr_t) {
  return 0;
}
int cSurfaceImplementation::Stretch(cSurfaceImplementation*, int, int, int, int, int, int, int, int, int, int,
                                    uintptr_t, int) {
  return 0;
}
int cSurfaceImplementation::MirrorX(int, int, int, int) { return 0; }
int cSurfaceImplementation::MirrorY(int, int, int, int) { return 0; }
int cSurfaceImplementation::GetOpaqueBounds(RECT*) { return 0; }
int cSurfaceImplementation::RotateBlit(const RotationRequest*) { return 0; }
int cSurfaceImplementation::Rotate90(cSurfaceImplementation*, int) { return 0; }
int cSurfaceImplementation::TextOutWide(const wchar_t*, int, int, int, unsigned, const RECT*, uint32_t, HFONT,
                                        intptr_t, int, uintptr_t, int) {
  return 0;
}
int cSurfaceImplementation::TextOutAnsi(const char*, int, int, int, unsigned, const RECT*, uint32_t, HFONT, intptr_t,
                                        int, uintptr_t, int) {
  return 0;
}
int cSurfaceImplementation::DrawTextWide(const wchar_t*, int, RECT*, unsigned, uint32_t, HFONT, intptr_t, int,
                                         uintptr_t, int, int, int, int) {
  return 0;
}
int cSurfaceImplementation::DrawTextAnsi(const char*, int, RECT*, unsigned, uint32_t, HFONT, intptr_t, int,
                                         uintptr_t, int, int, int, int) {
  return 0;
}
int cSurfaceImplementation::IsTransparent() { return 0; }
int cSurfaceImplementation::IsOpaque() { return 0; }
int cSurfaceImplementation::ReplaceColor(uint32_t, uint32_t) { return 0; }
int cSurfaceImplementation::RemapToPalette(SharedPalette*) { return 0; }
int cSurfaceImplementation::RemapIndexes(const uint8_t*) { return 0; }
int cSurfaceImplementation::BuildCollisionMask(void*, int) { return 0; }
int cSurfaceImplementation::PremultiplyAlpha() { return 0; }
int cSurfaceImplementation::FillRectTinted(int, int, int, int, uint32_t, intptr_t, uint32_t) { return 0; }
int cSurfaceImplementation::UnpremultiplyAlpha() { return 0; }
