// cSurfaceHandle: the methods that forward one drawing, palette,
// transparency or display operation to the implementation, moving the
// caller's coordinates by the handle's origin (each handle's own origin for
// its own coordinates when two handles take part).
#include <cstring>

#include "handle/error_surface.h"
#include "velm/memory.h"
#include "velm/palette.h"
#include "velm/palette_remap.h"
#include "velm/surface_handle.h"

namespace {

// The implementation a destination handle stands for; a null destination
// handle is the error surface, which refuses everything.
inline cSurfaceImplementation* ImplOf(cSurfaceHandle* handle) {
  // The check sits here so that the blits below can pass a null destination on and still return
  // whatever result the error surface path gives, with no test of their own.
  return handle ? handle->implementation : velm::ErrorSurface();
}
// These answer 0 for a null handle, to pair with ImplOf: the argument lists below work out the
// destination's coordinates before the call is made, so they must not read through a null pointer.
inline int OriginX(cSurfaceHandle* handle) { return handle ? handle->originX : 0; }
inline int OriginY(cSurfaceHandle* handle) { return handle ? handle->originY : 0; }

}  // namespace

// ---- Fills ----

int cSurfaceHandle::Fill(uint32_t colour) {
  // These are implementation coordinates, which start at (0, 0) whatever the handle's origin is,
  // so the origin is not taken off here and the fill covers the full width and height.
  return implementation->FillRect(0, 0, implementation->GetWidth(), implementation->GetHeight(), colour);
}

int cSurfaceHandle::FillRaw(uint32_t value) {
  return implementation->FillRectRaw(0, 0, implementation->GetWidth(), implementation->GetHeight(), value);
}

int cSurfaceHandle::FillRGB(int red, int green, int blue) {
  // Each component keeps its low 8 bits and is not clamped: 300 becomes 44, 256 becomes 0 and -1
  // becomes 255.
  return Fill(RGB(red & 0xFF, green & 0xFF, blue & 0xFF));
}

int cSurfaceHandle::FillRect(int x, int y, int width, int height, uint32_t colour) {
  // Subtracting the origin turns handle coordinates into implementation coordinates. With an
  // origin of (10, 5), the caller's (12, 9) becomes (2, 4). The size is a distance, so it stays as
  // it is.
  return implementation->FillRect(x - originX, y - originY, width, height, colour);
}

int cSurfaceHandle::FillRectRaw(int x, int y, int width, int height, uint32_t value) {
  return implementation->FillRectRaw(x - originX, y - originY, width, height, value);
}

int cSurfaceHandle::FillRectRGB(int x, int y, int width, int height, int red, int green, int blue) {
  // The coordinates go on unmoved because FillRect takes the origin off; subtracting it here as
  // well would move the rectangle twice.
  return FillRect(x, y, width, height, RGB(red & 0xFF, green & 0xFF, blue & 0xFF));
}

int cSurfaceHandle::FillGradient(int x, int y, int width, int height, const void* colours, int flags) {
  return implementation->FillGradient(x - originX, y - originY, width, height, colours, flags);
}

int cSurfaceHandle::FillGradientEx(int x, int y, int width, int height, const void* colours, int flags, int mode,
                                   uintptr_t parameter) {
  return implementation->FillGradientEx(x - originX, y - originY, width, height, colours, flags, mode, parameter);
}

int cSurfaceHandle::FillRectTinted(int x, int y, int width, int height, uint32_t colour, intptr_t value,
                                   uint32_t coefficients) {
  return implementation->FillRectTinted(x - originX, y - originY, width, height, colour, value, coefficients);
}

// ---- Blits and copies ----

int cSurfaceHandle::CopyTo(cSurfaceHandle* destination) {
  if (!destination) return 0;
  const int type = destination->GetType();
  // Destinations of these two types pull the picture in themselves: the call is made on the
  // destination's implementation with the source as its argument, and neither origin takes part.
  if (type == SURF_TYPE_MODULE6 || type == SURF_TYPE_MODULE7)
    return destination->implementation->LoadFromSurface(implementation);
  // Both start points are handle coordinate (0, 0) less that handle's own origin. With a source
  // origin of (10, 5) the source rectangle starts at (-10, -5) and still has the full width and
  // height.
  return implementation->Blit(destination->implementation, -destination->originX, -destination->originY, -originX,
                              -originY, implementation->GetWidth(), implementation->GetHeight(), 0, 0, 0, kBlitAlphaPlane);
}

// The source start is fixed at this handle's (0, 0) and the size at the whole surface; x and y
// place it in the destination's coordinates. BlitRect is the form that takes a source rectangle.
int cSurfaceHandle::Blit(cSurfaceHandle* destination, int x, int y, int mode, int effect, uintptr_t parameter,
                         int flags) {
  return implementation->Blit(ImplOf(destination), x - OriginX(destination), y - OriginY(destination), -originX,
                              -originY, implementation->GetWidth(), implementation->GetHeight(), mode, effect,
                              parameter, flags);
}

int cSurfaceHandle::BlitRect(cSurfaceHandle* destination, int x, int y, int sourceX, int sourceY, int width,
                             int height, int mode, int effect, uintptr_t parameter, int flags) {
  // Each point loses the origin of the handle it belongs to, and mixing them up shows only when
  // the origins differ. With a destination origin of 10 and a source origin of 3, x = 15 and
  // sourceX = 7 become 5 and 4.
  return implementation->Blit(ImplOf(destination), x - OriginX(destination), y - OriginY(destination),
                              sourceX - originX, sourceY - originY, width, height, mode, effect, parameter, flags);
}

int cSurfaceHandle::BlitFloat(cSurfaceHandle* destination, float x, float y, int sourceX, int sourceY,
                              int sourceWidth, int sourceHeight, const POINT* hotSpot, float scaleX, float scaleY,
                              float angle, int mode, int effect, uintptr_t parameter, int flags) {
  // The destination position stays in floating point, so its fraction survives the move: 12.5 with
  // an origin of 10 gives 2.5. The hot spot, scales and angle are passed on as given.
  return implementation->BlitFloat(ImplOf(destination), x - static_cast<float>(OriginX(destination)),
                                   y - static_cast<float>(OriginY(destination)), sourceX - originX,
                                   sourceY - originY, sourceWidth, sourceHeight, hotSpot, scaleX, scaleY, angle,
                                   mode, effect, parameter, flags);
}

int cSurfaceHandle::BlitPixelCallback(cSurfaceHandle* destination, int x, int y, int sourceX, int sourceY, int width,
                                      int height, int mode, PixelCallback callback, intptr_t user) {
  return implementation->BlitPixelCallback(ImplOf(destination), x - OriginX(destination), y - OriginY(destination),
                                           sourceX - originX, sourceY - originY, width, height, mode, callback, user);
}

int cSurfaceHandle::BlitWholePixelCallback(cSurfaceHandle* destination, PixelCallback callback, intptr_t user,
                                           int mode) {
  // Runs from the top left corner of both implementations, so neither handle's origin matters, and
  // the size is taken from the source.
  return implementation->BlitPixelCallback(ImplOf(destination), 0, 0, 0, 0, implementation->GetWidth(),
                                           implementation->GetHeight(), mode, callback, user);
}

int cSurfaceHandle::BlitWithCallback(cSurfaceHandle* destination, int x, int y, int sourceX, int sourceY, int width,
                                     int height, int kernelWidth, int kernelHeight, int centreX, int centreY,
                                     int marginX, int marginY, NeighbourhoodCallback callback, intptr_t user) {
  // Just the two start points are moved by the origins; the kernel size, centre and margins go
  // through as the caller gave them.
  return implementation->BlitWithCallback(ImplOf(destination), x - OriginX(destination), y - OriginY(destination),
                                          sourceX - originX, sourceY - originY, width, height, kernelWidth,
                                          kernelHeight, centreX, centreY, marginX, marginY, callback, user);
}

int cSurfaceHandle::Stretch(cSurfaceHandle* destination, int x, int y, int width, int height, int mode, int effect,
                            uintptr_t parameter, int flags) {
  // The implementation takes the destination point and size first, then the source point and size.
  // All of these are plain integers, so the compiler will not notice if the groups are swapped.
  return implementation->Stretch(ImplOf(destination), x - OriginX(destination), y - OriginY(destination), width,
                                 height, -originX, -originY, implementation->GetWidth(), implementation->GetHeight(),
                                 mode, effect, parameter, flags);
}

int cSurfaceHandle::StretchRect(cSurfaceHandle* destination, int x, int y, int width, int height, int sourceX,
                                int sourceY, int sourceWidth, int sourceHeight, int mode, int effect,
                                uintptr_t parameter, int flags) {
  return implementation->Stretch(ImplOf(destination), x - OriginX(destination), y - OriginY(destination), width,
                                 height, sourceX - originX, sourceY - originY, sourceWidth, sourceHeight, mode,
                                 effect, parameter, flags);
}

int cSurfaceHandle::StretchTo(cSurfaceHandle* destination, int flags) {
  // The target is fetched once because its size is needed as well as its address. For a null
  // destination, the size is the one the error surface reports.
  cSurfaceImplementation* target = ImplOf(destination);
  // The scale follows from the two sizes: a 100 by 50 source on a 200 by 200 target is sent as 200
  // by 200 from 100 by 50, so the proportions are not kept.
  return implementation->Stretch(target, -OriginX(destination), -OriginY(destination), target->GetWidth(),
                                 target->GetHeight(), -originX, -originY, implementation->GetWidth(),
                                 implementation->GetHeight(), 0, 0, 0, flags);
}

int cSurfaceHandle::MoveRect(int sourceX, int sourceY, int destinationX, int destinationY, int width, int height) {
  // The order of the points changes here: callers give the source first, while the implementation
  // expects the destination first.
  return implementation->MoveRect(destinationX, destinationY, sourceX, sourceY, width, height);
}

int cSurfaceHandle::CollidesWith(cSurfaceHandle* other, int otherX, int otherY, int x, int y, int width,
                                 int height) {
  // There is no implementation to test against without the other handle, so the answer is 0.
  if (!other) return 0;
  return implementation->CollidesWith(other->implementation, otherX, otherY, x, y, width, height);
}

// ---- Mirrors and rotations ----

int cSurfaceHandle::MirrorXRect(int x, int y, int width, int height) {
  return implementation->MirrorX(x - originX, y - originY, width, height);
}

int cSurfaceHandle::MirrorYRect(int x, int y, int width, int height) {
  return implementation->MirrorY(x - originX, y - originY, width, height);
}

// The origin is passed in so that the subtraction in MirrorXRect cancels it: with an origin of
// (10, 5) the implementation receives (0, 0) and the whole surface is mirrored. Passing 0, 0 here
// would shift the mirrored area.
int cSurfaceHandle::MirrorX() { return MirrorXRect(originX, originY, GetWidth(), GetHeight()); }
int cSurfaceHandle::MirrorY() { return MirrorYRect(originX, originY, GetWidth(), GetHeight()); }

int cSurfaceHandle::Rotate90(cSurfaceHandle* destination, int direction) {
  // No coordinates are passed, so no origin has to be taken off.
  return implementation->Rotate90(ImplOf(destination), direction);
}

// ---- Palettes ----

SharedPalette* cSurfaceHandle::GetPalette() { return implementation->GetPalette(); }

int cSurfaceHandle::GetPaletteEntries(PALETTEENTRY* entries, int first, int count) {
  return implementation->GetPaletteEntries(entries, first, count);
}

int cSurfaceHandle::GetNearestIndex(uint32_t colour) { return implementation->GetNearestIndex(colour); }
uint32_t cSurfaceHandle::GetPaletteColor(int index) { return implementation->GetPaletteColor(index); }
int cSurfaceHandle::GetPaletteStartIndex() { return implementation->GetPaletteStartIndex(); }

// Above 8 bits per pixel the implementation is not asked at all and the call counts as refused. On
// failure lastError is set; on success it keeps its earlier value, so test the return value first.
int cSurfaceHandle::SetPalette(SharedPalette* palette, int remap) {
  const int done = implementation->GetDepth() <= 8 ? implementation->SetPalette(palette, remap) : 0;
  if (!done) lastError = ERR_SURFACE_REFUSED;
  return done;
}

int cSurfaceHandle::SetLogPalette(const LOGPALETTE* logPalette, int remap) {
  const int done = implementation->GetDepth() <= 8 ? implementation->SetLogPalette(logPalette, remap) : 0;
  if (!done) lastError = ERR_SURFACE_REFUSED;
  return done;
}

int cSurfaceHandle::SetPaletteFromSurface(cSurfaceHandle* other, int remap) {
  // A null handle gives a null palette, which still goes through SetPalette, so the depth check
  // and the error code are the same as for a direct call.
  SharedPalette* palette = other ? other->implementation->GetPalette() : nullptr;
  return SetPalette(palette, remap);
}

// Copies the entries of a GDI palette into a temporary logical palette and hands that to the
// implementation. The depth is tested first so that a refused call allocates nothing.
int cSurfaceHandle::SetPaletteFromHPALETTE(HPALETTE palette, int remap) {
  if (implementation->GetDepth() > 8) {
    lastError = ERR_SURFACE_REFUSED;
    return 0;
  }
  void* block = nullptr;
  // The block must start zeroed: with a null palette nothing is copied into it, and the entries
  // then stay zero, which is black.
  if (!MemAllocZero(sizeof(LogPalette256), &block) || !block) {
    lastError = ERR_NO_MEMORY;
    return 0;
  }
  LogPalette256* logPalette = static_cast<LogPalette256*>(block);
  // Windows expects 0x300 as the version number of a logical palette.
  logPalette->palVersion = 0x300;
  logPalette->palNumEntries = kPaletteEntries;
  // The leading :: selects the Windows function; without it the name would resolve to this class's
  // own GetPaletteEntries.
  if (palette) ::GetPaletteEntries(palette, 0, kPaletteEntries, logPalette->palPalEntry);
  const int done = implementation->SetLogPalette(reinterpret_cast<const LOGPALETTE*>(logPalette), remap);
  // The block is freed as soon as the call returns, on success and failure alike, so the
  // implementation must not keep the pointer.
  MemFree(&block);
  if (!done) lastError = ERR_SURFACE_REFUSED;
  return done;
}

int cSurfaceHandle::RemapToPaletteOf(cSurfaceHandle* other) {
  // Both surfaces must hold palette indexes, so either one above 8 bits ends the call. This
  // refusal returns 0 without setting lastError.
  if (!other || implementation->GetDepth() > 8 || other->implementation->GetDepth() > 8) return 0;
  SharedPalette* own = implementation->GetPalette();
  SharedPalette* target = other->implementation->GetPalette();
  // One entry for each value an 8-bit pixel can have, so a lookup by pixel value stays inside the
  // table.
  uint8_t table[256];
  if (!BuildPaletteRemap(table, reinterpret_cast<const LOGPALETTE*>(target), reinterpret_cast<const LOGPALETTE*>(own),
                         1))
    return 0;
  // This method installs no palette; it just has the indexes rewritten. The depth was checked
  // above, so the implementation is called directly.
  return implementation->RemapIndexes(table);
}

int cSurfaceHandle::RemapIndexes(const uint8_t* table) {
  // Pixels above 8 bits are not palette indexes, so a 256-entry table does not apply to them.
  // Unlike SetPalette, this leaves lastError alone.
  if (implementation->GetDepth() > 8) return 0;
  return implementation->RemapIndexes(table);
}

// ---- Transparency, alpha, text, masks ----

void cSurfaceHandle::SetTransparentColor(uint32_t colour) {
  // All bits set means "no transparent colour". It cannot be confused with white, since RGB(255,
  // 255, 255) is 0x00FFFFFF.
  if (colour == 0xFFFFFFFFu) {
    implementation->SetNoTransparentColor(1);
    return;
  }
  // Undoes an earlier call with 0xFFFFFFFF before the new colour is set.
  implementation->SetNoTransparentColor(0);
  implementation->SetTransparentColor(colour);
}

uint32_t cSurfaceHandle::GetTransparentColor() { return implementation->GetTransparentColor(); }
uint32_t cSurfaceHandle::GetTransparentValue() { return implementation->GetTransparentValue(); }
int cSurfaceHandle::IsTransparent() { return implementation->IsTransparent(); }

int cSurfaceHandle::ReplaceColor(uint32_t newColour, uint32_t oldColour) {
  // The new colour comes first and the old one second; both have the same type, so a swap
  // compiles.
  return implementation->ReplaceColor(newColour, oldColour);
}

int cSurfaceHandle::GetOpaqueBounds(RECT* bounds) { return implementation->GetOpaqueBounds(bounds); }

// Replaces the implementation with a smaller copy holding just the opaque area. Returns 1 when the
// surface was replaced and 0 when it was not; lastError is set to ERR_NO_MEMORY when the copy
// could not be made, but not when there was nothing to crop.
int cSurfaceHandle::CropToOpaqueBounds(RECT* bounds) {
  RECT own = {0, 0, 0, 0};
  if (!bounds) bounds = &own;
  *bounds = RECT{0, 0, 0, 0};
  // The result is not tested: the rectangle was zeroed just before, so if it is left unfilled the
  // width and height come out as 0 and the call ends below.
  implementation->GetOpaqueBounds(bounds);
  // The right and bottom edges are exclusive: left 10 and right 40 give a width of 30.
  const int width = bounds->right - bounds->left;
  const int height = bounds->bottom - bounds->top;
  if (width <= 0 || height <= 0) return 0;
  // Bounds as large as the surface leave nothing to cut off, so no copy is made.
  if (width >= implementation->GetWidth() && height >= implementation->GetHeight()) return 0;
  cSurfaceImplementation* cropped = implementation->CreateCompatible(width, height);
  if (!cropped) {
    lastError = ERR_NO_MEMORY;
    return 0;
  }
  // The bounds come from the implementation and are already in its coordinates, so the origin is
  // not subtracted. For bounds of (10, 20, 40, 60) the copy is 30 by 40 and old pixel (10, 20)
  // lands at (0, 0).
  if (!implementation->Blit(cropped, 0, 0, bounds->left, bounds->top, width, height, 0, 0, 0, kBlitAlphaPlane)) {
    // The copy fails only for want of memory (the alpha plane); the surface
    // stays as it was.
    cropped->Release();
    lastError = ERR_NO_MEMORY;
    return 0;
  }
  // The exchange happens after the copy has succeeded, so each failure above leaves the handle
  // with its old picture. The handle's origin is not changed.
  cSurfaceImplementation* old = implementation;
  implementation = cropped;
  // The error surface is shared by whoever asks velm::ErrorSurface() for it, so this handle must
  // not release it.
  if (old != velm::ErrorSurface()) old->Release();
  return 1;
}

int cSurfaceHandle::CropToOpaqueBounds() {
  // The rectangle needs no initial value because the other overload clears it before reading it.
  RECT bounds;
  return CropToOpaqueBounds(&bounds);
}

void cSurfaceHandle::AttachAlphaPlane(uint8_t* bits, int pitch) {
  // On a handle that is not valid nothing is attached, and bits stays with the caller.
  if (IsValid()) implementation->AttachAlphaPlane(bits, pitch);
}

uint8_t* cSurfaceHandle::DetachAlphaPlane(int* pitch) { return implementation->DetachAlphaPlane(pitch); }

int cSurfaceHandle::SetAlphaFromBuffer(const uint8_t* buffer, int pitch) {
  return implementation->SetAlphaFromBuffer(buffer, pitch);
}

int cSurfaceHandle::PremultiplyAlpha() { return implementation->PremultiplyAlpha(); }
int cSurfaceHandle::UnpremultiplyAlpha() { return implementation->UnpremultiplyAlpha(); }

int cSurfaceHandle::DrawTextAnsi(const char* text, int length, RECT* rect, unsigned format, uint32_t colour,
                                 HFONT font, intptr_t unused, int effect, uintptr_t parameter, int flags,
                                 int leftMargin, int rightMargin, int tabLength) {
  // The caller's own rect pointer is passed on, so a change the implementation makes to the
  // rectangle is visible to the caller.
  return implementation->DrawTextAnsi(text, length, rect, format, colour, font, unused, effect, parameter, flags,
                                      leftMargin, rightMargin, tabLength);
}

int cSurfaceHandle::DrawTextWide(const wchar_t* text, int length, RECT* rect, unsigned format, uint32_t colour,
                                 HFONT font, intptr_t unused, int effect, uintptr_t parameter, int flags,
                                 int leftMargin, int rightMargin, int tabLength) {
  return implementation->DrawTextWide(text, length, rect, format, colour, font, unused, effect, parameter, flags,
                                      leftMargin, rightMargin, tabLength);
}

int cSurfaceHandle::TextOutAnsi(const char* text, int length, int x, int y, unsigned alignment, const RECT* clip,
                                uint32_t colour, HFONT font, intptr_t unused, int effect, uintptr_t parameter,
                                int flags) {
  return implementation->TextOutAnsi(text, length, x, y, alignment, clip, colour, font, unused, effect, parameter,
                                     flags);
}

int cSurfaceHandle::TextOutWide(const wchar_t* text, int length, int x, int y, unsigned alignment, const RECT* clip,
                                uint32_t colour, HFONT font, intptr_t unused, int effect, uintptr_t parameter,
                                int flags) {
  return implementation->TextOutWide(text, length, x, y, alignment, clip, colour, font, unused, effect, parameter,
                                     flags);
}

int cSurfaceHandle::BuildCollisionMask(void* mask, int flags) {
  return implementation->BuildCollisionMask(mask, flags);
}

// ---- Screen modes and display-module operations ----

void cSurfaceHandle::EnumScreenModes(ScreenModeCallback callback, intptr_t user) {
  implementation->EnumScreenModes(callback, user);
}

int cSurfaceHandle::SetScreenMode(HWND window, int width, int height, int bitsPerPixel) {
  return implementation->SetScreenMode(window, width, height, bitsPerPixel);
}

void cSurfaceHandle::RestoreScreenMode(HWND window) { implementation->RestoreScreenMode(window); }

// Here 0 means the copy was carried out. A mismatch returns this handle's own type or driver, not
// the other's, and a null handle returns the type.
int cSurfaceHandle::CopyScreenModeFrom(cSurfaceHandle* other) {
  if (!other) return GetType();
  const int type = GetType();
  if (type != other->GetType()) return type;
  const int driver = GetDriver();
  if (driver != other->GetDriver()) return driver;
  // Reached when type and driver both agree, so the implementation receives a counterpart of its
  // own kind.
  implementation->CopyScreenModeFrom(other->implementation);
  return 0;
}

int cSurfaceHandle::AttachWindow(HWND window) { return implementation->AttachWindow(window); }
int cSurfaceHandle::CallDisplayOp4() { return implementation->DisplayOp4(); }
int cSurfaceHandle::WaitVerticalBlank() { return implementation->WaitVerticalBlank(); }
int cSurfaceHandle::CallDisplayOp11(int value) { return implementation->DisplayOp11(value); }
int cSurfaceHandle::BeginRendering(int a, int b) { return implementation->BeginRendering(a, b); }
int cSurfaceHandle::EndRendering() { return implementation->EndRendering(); }
void cSurfaceHandle::CallDisplayOp75() { implementation->DisplayOp75(); }
// The implementation's name for this operation is Present; the numbered name exists on the handle
// alone. CallDisplayOp86 likewise leads to SetDisplayScale.
int cSurfaceHandle::CallDisplayOp78() { return implementation->Present(); }
void cSurfaceHandle::CallDisplayOp83() { implementation->DisplayOp83(); }
// The implementation takes an argument that callers of the handle cannot choose; it is fixed at 0.
void cSurfaceHandle::CallDisplayOp85() { implementation->DisplayOp85(0); }
void cSurfaceHandle::CallDisplayOp86(float scale) { implementation->SetDisplayScale(scale); }
void cSurfaceHandle::CallDisplayOp102(int a, int b) { implementation->DisplayOp102(a, b); }

void cSurfaceHandle::SetRestoreCallback(SurfaceRestoreCallback callback, intptr_t user) {
  // The handle passes itself along with the callback and the user value, so the registration
  // refers to this handle object, not just to the implementation.
  implementation->SetRestoreCallback(callback, this, user);
}

void cSurfaceHandle::RemoveRestoreCallback(SurfaceRestoreCallback callback, intptr_t user) {
  // Hands over the same three values as SetRestoreCallback, so call it on the same handle with the
  // same callback and user value.
  implementation->RemoveRestoreCallback(callback, this, user);
}

void cSurfaceHandle::DoNothing() {}
