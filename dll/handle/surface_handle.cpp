// cSurfaceHandle: lifetime, creation, format, origin, clipping and pixels.
// The forwarding of drawing, palette, transparency and display operations is
// in forwarding.cpp.
#include "drivers/surface_library_internal.h"
#include "handle/dc_clip.h"
#include "handle/error_surface.h"
#include "velm/surface_handle.h"

#include <new>

#include "surface/gdi_surfaces.h"
#include "surface/memory_surfaces.h"
#include "surface/surface_writes.h"
#include "velm/memory.h"
#include "velm/palette.h"
#include "velm/surface_library.h"

// ---- Lifetime and identity ----

cSurfaceHandle::cSurfaceHandle() : implementation(velm::ErrorSurface()), originX(0), originY(0), lastError(0) {}

// The implementation must be the error surface before CreateCopy runs, because Store inspects and
// may release the previous pointer. The origin is not copied and starts at 0, 0.
cSurfaceHandle::cSurfaceHandle(const cSurfaceHandle& other)
    : implementation(velm::ErrorSurface()), originX(0), originY(0), lastError(0) {
  CreateCopy(&other, -1, -1);
}

// This handle keeps its own origin. An empty source empties it, and assigning a handle to itself
// works because the copy is made before the old surface is released.
cSurfaceHandle& cSurfaceHandle::operator=(const cSurfaceHandle& other) {
  // A member-wise copy would leave two handles owning one implementation;
  // copying the pixels gives this handle its own.
  CreateCopy(&other, -1, -1);
  return *this;
}

cSurfaceHandle::~cSurfaceHandle() {
  // A display module keeps restore callbacks by handle; drop this one's
  // before the handle dies.
  implementation->RemoveRestoreCallback(nullptr, this, 0);
  // This has to follow the callback removal, which is sent through the implementation given up
  // here.
  ReleaseImplementation();
}

// An empty handle points at the shared error surface, not at null, which is why the forwarding
// methods call through the pointer without a test.
bool cSurfaceHandle::IsEmpty() const { return implementation == velm::ErrorSurface() || !implementation; }

// The error surface is put in place before Release runs, so the handle does not point at a surface
// being destroyed. The error surface itself is shared and must not be released. Returns what
// Release reports, or 0 for an empty handle.
int cSurfaceHandle::ReleaseImplementation() {
  cSurfaceImplementation* old = implementation;
  implementation = velm::ErrorSurface();
  if (!old || old == velm::ErrorSurface()) return 0;
  return old->Release();
}

// Takes ownership of the replacement; null empties the handle. Storing the surface already held
// leaves it unreleased, since the handle still uses it.
void cSurfaceHandle::Store(cSurfaceImplementation* replacement) {
  cSurfaceImplementation* old = implementation;
  implementation = replacement ? replacement : velm::ErrorSurface();
  if (old && old != velm::ErrorSurface() && old != replacement) old->Release();
}

// Allocation and construction are separate steps, so that running out of memory gives the caller
// null instead of an exception. The caller owns the handle and frees it with DeleteSurfaceHandle.
extern "C" cSurfaceHandle* NewSurfaceHandle() {
  void* memory = ::operator new(sizeof(cSurfaceHandle), std::nothrow);
  if (!memory) return nullptr;
  return new (memory) cSurfaceHandle();
}

extern "C" void DeleteSurfaceHandle(cSurfaceHandle* handle) {
  if (!handle) return;
  // The explicit destructor call and plain operator delete mirror the two steps of
  // NewSurfaceHandle.
  handle->~cSurfaceHandle();
  ::operator delete(handle);
}

extern "C" void DestroySurfaceHandle(cSurfaceHandle* handle) { DeleteSurfaceHandle(handle); }

// Ignores null and this handle itself, so the result of GetRenderTargetHandle, which may be the
// handle it was called on, can be passed here without a check.
void cSurfaceHandle::DeleteOther(cSurfaceHandle* other) {
  if (other && other != this) DeleteSurfaceHandle(other);
}

// The surface is released, not handed over to the caller; the return value is that of Release.
int cSurfaceHandle::DetachImplementation() { return ReleaseImplementation(); }

extern "C" int EmptySurface(cSurfaceHandle* handle) { return handle ? handle->DetachImplementation() : 0; }

// The origin survives a reset; only the surface and the error code are cleared.
int cSurfaceHandle::Reset() {
  ReleaseImplementation();
  lastError = 0;
  return 0;
}

// Follows the same ownership rules as Store: the handle takes over the replacement, and null
// leaves it with the error surface.
extern "C" void ReplaceSurfaceImplementation(cSurfaceHandle* handle, cSurfaceImplementation* replacement) {
  if (!handle) return;
  cSurfaceImplementation* old = handle->implementation;
  handle->implementation = replacement ? replacement : velm::ErrorSurface();
  if (old && old != replacement && old != velm::ErrorSurface()) old->Release();
}

// Null comes back for a null handle; an empty one yields the error surface. Ownership stays with
// the handle.
cSurfaceImplementation* cSurfaceHandle::GetImplementation(const cSurfaceHandle* handle) {
  return handle ? handle->implementation : nullptr;
}

int cSurfaceHandle::IsValid() { return IsEmpty() ? 0 : 1; }

// ---- Creation ----

namespace {

// Types 4 and 5 are the first and second codes of a driver's run, the numbering GetType uses too:
// code 14 is type 5 of Direct3D 8, and code 22 is type 5 of Direct3D 11.
bool IsModuleType4(int code) { return code == 9 || code == 13 || code == 21; }
bool IsModuleType5(int code) { return code == 10 || code == 14 || code == 22; }
int DriverOfModuleCode(int code) {
  if (code >= 9 && code <= 12) return SURF_DRIVER_D3D9;
  if (code >= 13 && code <= 16) return SURF_DRIVER_D3D8;
  if (code >= 21 && code <= 25) return SURF_DRIVER_D3D11;
  return SURF_DRIVER_NONE;
}

}  // namespace

// Makes a surface like the prototype's, at least 1 by 1. On failure, which includes a null
// prototype, the handle ends up empty with ERR_NO_MEMORY. The returned pointer still belongs to
// the handle, whose origin is unchanged.
cSurfaceImplementation* cSurfaceHandle::Create(int width, int height, const cSurfaceHandle* prototype) {
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  lastError = 0;
  cSurfaceImplementation* source = prototype ? prototype->implementation : nullptr;
  // Both sides have to be small: 8 by 8 qualifies, 8 by 9 does not.
  if (source && width <= 8 && height <= 8) {
    // Display modules draw tiny surfaces poorly: a small surface of module
    // type 4 (or type 5, unless asked for through the library's own type-5
    // prototype) is made as a DIB section instead.
    const int code = source->GetClassCode();
    // The exception goes by the identity of the prototype handle, not by class code, so another
    // handle holding a type 5 surface still gets a DIB section.
    const bool own5 = IsModuleType5(code) && prototype == velm::ModulePrototypeHandle(DriverOfModuleCode(code), 5);
    if (IsModuleType4(code) || (IsModuleType5(code) && !own5)) {
      cSurfaceHandle* dib = velm::GetDIBSectionPrototype(source->GetDepth());
      // If there is no usable DIB prototype, the module surface remains the source.
      if (dib && dib->implementation != velm::ErrorSurface()) source = dib->implementation;
    }
  }
  // The new surface is made before the current one is released: the
  // prototype may be this very handle.
  cSurfaceImplementation* created = source ? source->CreateCompatible(width, height) : nullptr;
  ReleaseImplementation();
  if (!created) {
    lastError = ERR_NO_MEMORY;
    return nullptr;
  }
  implementation = created;
  return created;
}

// Replaces this handle's surface with a copy, at the source's size or stretched to the given one.
// Returns 1 on success; if the copy cannot be made, the handle is left empty.
int cSurfaceHandle::CreateCopy(const cSurfaceHandle* sourceHandle, int width, int height) {
  if (!sourceHandle || sourceHandle->IsEmpty()) {
    // A null or empty source empties this handle without setting lastError.
    Store(nullptr);
    return 0;
  }
  cSurfaceImplementation* source = sourceHandle->implementation;
  cSurfaceImplementation* created = nullptr;
  // A -1 in either argument selects the source's full size for both, so a width of -1 with a
  // height of 50 ignores the 50.
  if (width == -1 || height == -1) {
    created = source->CreateCompatible(source->GetWidth(), source->GetHeight());
    // The alpha plane flag asks for the transparency plane to be copied along with the pixels.
    if (created) source->Blit(created, 0, 0, 0, 0, source->GetWidth(), source->GetHeight(), 0, 0, 0, kBlitAlphaPlane);
  } else {
    created = source->CreateCompatible(width, height);
    if (created)
      source->Stretch(created, 0, 0, created->GetWidth(), created->GetHeight(), 0, 0, source->GetWidth(),
                      source->GetHeight(), 0, 0, 0, kStretchAlphaPlane);
  }
  if (!created) lastError = ERR_NO_MEMORY;
  // Released only now: the source may be this handle.
  Store(created);
  return created ? 1 : 0;
}

int cSurfaceHandle::CreateOnDC(HDC dc) {
  // Nothing here depends on the old surface, so it can go first, unlike in Create. A failure
  // therefore leaves the handle empty.
  ReleaseImplementation();
  lastError = 0;
  cSurfaceImplementation* created = NewDCSurface(dc);
  if (!created) {
    lastError = ERR_NO_MEMORY;
    return 0;
  }
  implementation = created;
  return 1;
}

int cSurfaceHandle::CreateOnWindowDC(HWND window, int wholeWindow) {
  ReleaseImplementation();
  lastError = 0;
  cSurfaceImplementation* created = NewWindowDCSurface(window, wholeWindow);
  if (!created) {
    lastError = ERR_NO_MEMORY;
    return 0;
  }
  implementation = created;
  return 1;
}

uint8_t* cSurfaceHandle::CreateAlpha() {
  // Without this test the request would go to the error surface that all empty handles share.
  if (IsEmpty()) return nullptr;
  return implementation->CreateAlphaPlane();
}

// Wraps the alpha plane in a surface of its own, so that it can be used like any other. Returns
// null when there is no plane or no memory; the caller owns the new handle.
cSurfaceHandle* cSurfaceHandle::NewAlphaView() {
  cSurfaceImplementation* impl = implementation;
  if (!impl->GetAlphaBits()) return nullptr;
  cAlphaBufferSurface* view = new (std::nothrow) cAlphaBufferSurface();
  if (!view) return nullptr;
  view->InitOverBuffer(impl->GetAlphaBits(), impl->GetWidth(), impl->GetHeight(), impl->GetAlphaPitch());
  cSurfaceHandle* handle = NewSurfaceHandle();
  if (!handle) {
    // No handle owns the view yet, so it has to be released by hand.
    view->Release();
    return nullptr;
  }
  // A plain assignment is enough, because a new handle holds only the error surface, which must
  // not be released.
  handle->implementation = view;
  return handle;
}

cSurfaceHandle* cSurfaceHandle::GetRenderTargetHandle() {
  cSurfaceImplementation* target = implementation->GetRenderTarget();
  // The result may be this very handle, so a caller has to compare before deleting it, or use
  // DeleteOther. If there is no render target, the new handle is returned empty.
  if (target == implementation) return this;
  cSurfaceHandle* handle = NewSurfaceHandle();
  if (!handle) return nullptr;
  if (target) handle->implementation = target;
  return handle;
}

// ---- Format, origin and direct access ----

int cSurfaceHandle::GetWidth() { return implementation->GetWidth(); }
int cSurfaceHandle::GetHeight() { return implementation->GetHeight(); }
int cSurfaceHandle::GetDepth() { return implementation->GetDepth(); }
int cSurfaceHandle::GetPitch() { return implementation->GetPitch(); }
int cSurfaceHandle::GetAlphaPitch() { return implementation->GetAlphaPitch(); }
uint8_t* cSurfaceHandle::GetAlphaBuffer() { return implementation->GetAlphaBits(); }
int cSurfaceHandle::HasAlpha() { return implementation->HasAlphaPlane(); }
int cSurfaceHandle::IsPaletted() { return implementation->GetDepth() < 9 ? 1 : 0; }

int cSurfaceHandle::GetFormat(int* width, int* height, int* depth) {
  implementation->GetFormat(width, height, depth);
  // The outputs are requested even for an empty handle; the return value tells whether a real
  // surface stands behind them.
  return IsEmpty() ? 0 : 1;
}

// Reading does not clear the code. Reset and the Create methods other than CreateCopy set it back
// to 0.
int cSurfaceHandle::GetLastError() { return lastError; }

// Drops the driver from the class code: 10, 14 and 22 all become SURF_TYPE_MODULE4 + 1. GetDriver
// supplies the other half. Codes not listed count as memory surfaces.
int cSurfaceHandle::GetType() {
  const int code = implementation->GetClassCode();
  switch (code) {
    case 3:
    case 5:
      return SURF_TYPE_DIBSECTION;
    case 4:
      return SURF_TYPE_DIBDC;
    case 25:
      return SURF_TYPE_MODULE8;
    default:
      break;
  }
  if (code >= 9 && code <= 12) return SURF_TYPE_MODULE4 + (code - 9);
  if (code >= 13 && code <= 16) return SURF_TYPE_MODULE4 + (code - 13);
  if (code >= 21 && code <= 24) return SURF_TYPE_MODULE4 + (code - 21);
  return SURF_TYPE_MEMORY;
}

int cSurfaceHandle::GetDriver() {
  const int code = implementation->GetClassCode();
  return DriverOfModuleCode(code);
}

int cSurfaceHandle::GetDeviceInfo(void* record) { return implementation->GetDeviceInfo(record); }

void cSurfaceHandle::GetOrigin(int* x, int* y) {
  if (x) *x = originX;
  if (y) *y = originY;
}

void cSurfaceHandle::GetOrigin(POINT* point) {
  if (!point) return;
  point->x = originX;
  point->y = originY;
}

// Callers' coordinates become surface pixels by subtracting the origin: with originX = 10, x = 25
// is column 15. A DC that is currently open has to be told as well, or GDI drawing would still use
// the old origin.
void cSurfaceHandle::SetOrigin(int x, int y) {
  originX = x;
  originY = y;
  if (implementation->HasDC()) implementation->SetDCOrigin(x, y);
}

void cSurfaceHandle::SetOrigin(POINT point) { SetOrigin(point.x, point.y); }

int cSurfaceHandle::OffsetOrigin(int dx, int dy) {
  originX += dx;
  originY += dy;
  if (implementation->HasDC()) return implementation->SetDCOrigin(originX, originY);
  return 0;
}

int cSurfaceHandle::OffsetOrigin(POINT delta) { return OffsetOrigin(delta.x, delta.y); }

uint8_t* cSurfaceHandle::LockBuffer() {
  // The pointer is read only after Lock, which may be what makes it valid. Pair each call with
  // UnlockBuffer.
  implementation->Lock();
  return implementation->bits;
}

void cSurfaceHandle::UnlockBuffer() { implementation->Unlock(); }
HDC cSurfaceHandle::GetDC() { return implementation->GetDC(); }
void cSurfaceHandle::ReleaseDC(HDC dc) { implementation->ReleaseDC(dc); }

// ---- Clipping ----

void cSurfaceHandle::SetClipRect(int x, int y, int width, int height) {
  implementation->SetClipRect(x - originX, y - originY, width, height);
}

void cSurfaceHandle::ResetClipRect() { implementation->ResetClipRect(); }

// The surface stores the clip in its own pixels, so the rectangle reported here moves when the
// origin changes, while the clipped area stays put. Null outputs are skipped.
void cSurfaceHandle::GetClipRect(int* x, int* y, int* width, int* height) {
  int cx = 0, cy = 0, cw = 0, ch = 0;
  implementation->GetClipRect(&cx, &cy, &cw, &ch);
  if (x) *x = cx + originX;
  if (y) *y = cy + originY;
  if (width) *width = cw;
  if (height) *height = ch;
}

HRGN velm::SaveAndIntersectDCClip(HDC dc, int x, int y, int width, int height) {
  if (!dc) return nullptr;
  // GetClipRgn needs an existing region to write into and returns 1 only if the DC has a clip
  // region. The caller owns the returned region and gives it back through RestoreDCClip.
  HRGN saved = CreateRectRgn(0, 0, 0, 0);
  if (saved && GetClipRgn(dc, saved) != 1) {
    // The DC has no clip region (or it could not be read): nothing to restore.
    DeleteObject(saved);
    saved = nullptr;
  }
  // GDI takes exclusive right and bottom edges, so x = 10 with width 20 ends at 30. The call can
  // only shrink the DC's existing clip.
  IntersectClipRect(dc, x, y, x + width, y + height);
  return saved;
}

HRGN cSurfaceHandle::SelectClipToDC(HDC dc) {
  int x = 0, y = 0, width = 0, height = 0;
  GetClipRect(&x, &y, &width, &height);
  return velm::SaveAndIntersectDCClip(dc, x, y, width, height);
}

void cSurfaceHandle::RestoreDCClip(HDC dc, HRGN saved) {
  // A null region removes clipping altogether, which is the right restore when none was saved.
  // SelectClipRgn works on a copy, so the saved region can be deleted afterwards.
  if (dc) SelectClipRgn(dc, saved);
  if (saved) DeleteObject(saved);
}

// ---- Pixels ----

int cSurfaceHandle::GetPixel(int x, int y, uint32_t* colour) {
  return implementation->GetPixel(x - originX, y - originY, colour);
}

int cSurfaceHandle::GetPixelRaw(int x, int y, uint32_t* value) {
  return implementation->GetPixelRaw(x - originX, y - originY, value);
}

// Red is in the low byte: 0xCC6633 gives red 0x33, green 0x66 and blue 0xCC. If the read fails,
// the outputs are left untouched.
int cSurfaceHandle::GetPixelRGB(int x, int y, uint8_t* red, uint8_t* green, uint8_t* blue) {
  uint32_t colour = 0;
  const int read = implementation->GetPixel(x - originX, y - originY, &colour);
  if (!read) return 0;
  if (red) *red = static_cast<uint8_t>(colour);
  if (green) *green = static_cast<uint8_t>(colour >> 8);
  if (blue) *blue = static_cast<uint8_t>(colour >> 16);
  return read;
}

// The fast pixel methods skip the clip rectangle and the lock, but a position
// outside the surface would read or write outside the pixel block: those are
// refused.
namespace {
bool InsideSurface(cSurfaceImplementation* impl, int x, int y) {
  return x >= 0 && y >= 0 && x < impl->width && y < impl->height;
}
}  // namespace

// Takes the surface's own pixel coordinates, without the origin. The 0 returned for a wrong depth
// or position cannot be told from index 0.
int cSurfaceHandle::GetPixelIndexFast(int x, int y) {
  cSurfaceImplementation* impl = implementation;
  if (impl->depth != 8 || !impl->bits || !InsideSurface(impl, x, y)) return 0;
  // The row offset is computed at pointer width, so it cannot overflow an int on a large surface.
  // With a rowStep of 64, pixel (5, 3) is byte 197.
  return impl->bits[static_cast<intptr_t>(y) * impl->rowStep + x];
}

uint32_t cSurfaceHandle::GetPixelFast(int x, int y) {
  cSurfaceImplementation* impl = implementation;
  if (!impl->bits) {
    uint32_t colour = 0;
    impl->GetPixel(x - originX, y - originY, &colour);
    return colour;
  }
  if (!InsideSurface(impl, x, y)) return 0;
  return impl->GetPixelFast(x, y);
}

int cSurfaceHandle::SetPixel(int x, int y, uint32_t colour) {
  return implementation->SetPixel(x - originX, y - originY, colour);
}

int cSurfaceHandle::SetPixelRaw(int x, int y, uint32_t value) {
  return implementation->SetPixelRaw(x - originX, y - originY, value);
}

int cSurfaceHandle::SetPixelRGB(int x, int y, int red, int green, int blue) {
  // Components are cut to their low 8 bits, not clamped, so 256 becomes 0.
  const uint32_t colour = RGB(red & 0xFF, green & 0xFF, blue & 0xFF);
  return implementation->SetPixel(x - originX, y - originY, colour);
}

void cSurfaceHandle::SetPixelIndexFast(int x, int y, int index) {
  cSurfaceImplementation* impl = implementation;
  if (impl->depth != 8 || !impl->bits || !InsideSurface(impl, x, y)) return;
  // The write below goes straight to memory past the implementation, so it has to be announced
  // here.
  velm::NoteSurfaceWrite();
  impl->bits[static_cast<intptr_t>(y) * impl->rowStep + x] = static_cast<uint8_t>(index);
}

void cSurfaceHandle::SetPixelFast(int x, int y, uint32_t colour) {
  cSurfaceImplementation* impl = implementation;
  if (!impl->bits || !InsideSurface(impl, x, y)) return;
  if (impl->depth <= 8) {
    // Below 8 bits a byte holds several pixels, so a one-byte store would change its neighbours.
    // At 8 bits the colour is first matched to the nearest palette entry.
    if (impl->depth != 8) return;
    velm::NoteSurfaceWrite();
    impl->bits[static_cast<intptr_t>(y) * impl->rowStep + x] =
        static_cast<uint8_t>(GetNearestPaletteIndexCached(impl->palette, colour));
    return;
  }
  impl->SetPixelFast(x, y, colour);
}
