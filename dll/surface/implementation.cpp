// cSurfaceImplementation: format, clip rectangle, pixels, alpha plane,
// palette and transparency of the base class, and the fixed answers of the
// operations that only display modules implement.
#include "palette/palettes.h"
#include "velm/surface.h"

#include <cstring>

#include "core/processor_features.h"
#include "pixel/pixel_internal.h"
#include "velm/image_data.h"
#include "pixel/runs.h"
#include "surface/blit_internal.h"
#include "surface/surface_writes.h"
#include "velm/memory.h"
#include "velm/palette.h"
#include "velm/palette_remap.h"

using velm::pixel::DepthRow;
using velm::pixel::PixelOpTable;

namespace {

// The arguments are 64-bit so that sums such as x + w can be clipped before they are narrowed to
// int.
inline int64_t Min64(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t Max64(int64_t a, int64_t b) { return a > b ? a : b; }

}  // namespace

// One counter serves all surfaces; it is atomic so that threads working on different surfaces can
// update it.
std::atomic<uint32_t> velm::gSurfaceWrites{0};

// ---- Construction and destruction ----

// A new surface, and the end of one, count as writes: a surface made later
// at the same address holds other pixels.
cSurfaceImplementation::cSurfaceImplementation() : PixelDescriptor() {
  velm::NoteSurfaceWrite();
  // Only the processor bits inside kSurfaceFeatureMask are taken over from the feature word.
  flags = static_cast<uint32_t>(velm::CpuFeatureWord()) & kSurfaceFeatureMask;
}

cSurfaceImplementation::cSurfaceImplementation(const cSurfaceImplementation& other) : PixelDescriptor(other) {
  velm::NoteSurfaceWrite();
  // Both objects release their palette and an owned plane when destroyed, so
  // the copy takes its own palette reference and only borrows the plane.
  AddPaletteReference(palette);
  // With the ownership bit cleared, only the original frees the plane, so the copy must not use it
  // after the original has gone.
  flags &= ~kSurfaceOwnsAlpha;
}

cSurfaceImplementation& cSurfaceImplementation::operator=(const cSurfaceImplementation& other) {
  if (this == &other) return *this;
  velm::NoteSurfaceWrite();
  // The old palette and plane are remembered before the assignment overwrites the members, and are
  // let go only afterwards.
  SharedPalette* oldPalette = palette;
  uint8_t* oldPlane = (flags & kSurfaceOwnsAlpha) ? alphaBlock : nullptr;
  PixelDescriptor::operator=(other);
  // The new reference is taken before the old one is dropped. If both surfaces share one palette,
  // releasing first could free it while it is still needed.
  AddPaletteReference(palette);
  flags &= ~kSurfaceOwnsAlpha;
  ReleasePalette(oldPalette);
  if (oldPlane) {
    // If the other surface had borrowed this object's own plane, the pointer is unchanged by the
    // assignment. Freeing it would leave alphaBlock dangling, so ownership is put back instead.
    if (oldPlane == alphaBlock)
      flags |= kSurfaceOwnsAlpha;  // the other only borrowed this object's plane
    else
      MemFree(reinterpret_cast<void**>(&oldPlane));
  }
  return *this;
}

cSurfaceImplementation::~cSurfaceImplementation() {
  velm::NoteSurfaceWrite();
  // A palette pointer always carries a reference (CopyFormat and ChangeDepth
  // take one whatever the depth is later changed to).
  ReleasePalette(palette);
  palette = nullptr;
  FreeAlphaPlane();
}

// Destruction and freeing are separate steps, so a caller can clear kDeleteFree and keep the
// memory. Derived classes override this to run their own destructor.
void cSurfaceImplementation::DeleteThis(int deleteFlags) {
  this->~cSurfaceImplementation();
  if (deleteFlags & kDeleteFree) ::operator delete(this);
}

int cSurfaceImplementation::Release() {
  // Reached through the export as a plain call, possibly on a null object;
  // the barrier keeps the compiler from assuming `this` is never null.
  cSurfaceImplementation* self = this;
  // The empty assembly statement makes the pointer's value unknown to the compiler, which could
  // otherwise drop the null test below.
  __asm__("" : "+r"(self));
  if (!self) return 0;
  self->DeleteThis(kDeleteFree);
  return 1;
}

// ---- Format ----

int cSurfaceImplementation::LibraryPitch(int width, int depth) {
  // Zero is the answer for an unsupported depth, a width of zero or less, and a row too long for
  // an int.
  const int row = DepthRow(depth);
  if (row < 0 || width <= 0) return 0;
  // Pixels are stored in whole bytes of their row's format, so depths below 8
  // take a byte and 15 bits take 16.
  const int64_t pitch = velm::DwordRowBytes(width, velm::pixel::StorageBits(row));
  return pitch > 0x7FFFFFFF ? 0 : static_cast<int>(pitch);
}

// Equal pointers return early and leave the count unchanged. Otherwise the new reference comes
// before the old release; InitFormat passes null to drop the palette.
void cSurfaceImplementation::ReplacePalette(SharedPalette* newPalette) {
  if (newPalette == palette) return;
  AddPaletteReference(newPalette);
  SharedPalette* old = palette;
  palette = newPalette;
  ReleasePalette(old);
}

// An unsupported depth leaves the surface as it was. The pixel pointers and the alpha plane are
// not touched, so the caller has to look after them.
void cSurfaceImplementation::InitFormat(int w, int h, int newDepth) {
  const int row = DepthRow(newDepth);
  if (row < 0) return;
  velm::NoteSurfaceWrite();
  width = w;
  height = h;
  clipLeft = 0;
  clipTop = 0;
  clipRight = w;
  clipBottom = h;
  depth = newDepth;
  depthRow = row;
  // Rows start out top-down, which is why rowStep equals the positive pitch below.
  bottomUp = 0;
  ReplacePalette(nullptr);
  pitch = LibraryPitch(w, newDepth);
  rowStep = pitch;
  // Rounds up to whole bytes: 15 bits give (15 + 7) / 8 = 2, and 24 bits give 3.
  bytesPerPixel = (newDepth + 7) / 8;
  opRow = &PixelOpTable[row];
}

// Takes the format but not the pixels. The size and pitch come from the caller, the clip rectangle
// is reset to the full new size, and the palette is shared by reference.
int cSurfaceImplementation::CopyFormat(const cSurfaceImplementation* other, int w, int h, int newPitch) {
  if (!other) return 0;
  velm::NoteSurfaceWrite();
  width = w;
  height = h;
  clipLeft = 0;
  clipTop = 0;
  clipRight = w;
  clipBottom = h;
  depth = other->depth;
  depthRow = other->depthRow;
  transparentColor = other->transparentColor;
  transparentValue = other->transparentValue;
  bytesPerPixel = other->bytesPerPixel;
  bottomUp = other->bottomUp;
  opRow = other->opRow;
  pitch = newPitch;
  // newPitch is the positive row length; the sign of rowStep carries the direction. A pitch of 640
  // gives -640 when the other surface is bottom-up.
  rowStep = other->bottomUp ? -newPitch : newPitch;
  // The pointers are dropped, not freed, so whoever owns the old pixel block must have dealt with
  // it before this call.
  bitsBlock = nullptr;
  bits = nullptr;
  FreeAlphaPlane();
  ReplacePalette(other->palette);
  return 1;
}

// Changes the pixel format but keeps the row direction and the palette, whereas ChangeDepth also
// goes back to top-down rows and sets a palette at 8 bits.
void cSurfaceImplementation::SetDepth(int newDepth) {
  const int row = DepthRow(newDepth);
  if (row < 0) return;
  velm::NoteSurfaceWrite();
  depth = newDepth;
  depthRow = row;
  bytesPerPixel = (newDepth + 7) / 8;
  opRow = &PixelOpTable[row];
  // The rows follow the new pixel size.
  pitch = LibraryPitch(width, newDepth);
  rowStep = bottomUp ? -pitch : pitch;
  // Row 0 of a bottom-up surface lies height - 1 rows into the block, so bits has to move when the
  // pitch does.
  if (bottomUp && bitsBlock && height > 0) bits = bitsBlock + static_cast<intptr_t>(height - 1) * pitch;
}

int cSurfaceImplementation::ChangeDepth(int newDepth) {
  if (DepthRow(newDepth) < 0) return 0;
  // Pixels already laid out in rows of one size cannot be read in rows of
  // another: a surface with pixels takes only a depth with the same pitch.
  if (bitsBlock && LibraryPitch(width, newDepth) != pitch) return 0;
  SetDepth(newDepth);
  // The base class always ends up top-down here; cDIBSectionSurface turns the rows round again
  // after calling this method.
  bottomUp = 0;
  rowStep = pitch;
  if (bitsBlock) bits = bitsBlock;
  // Indexes mean nothing without colours, so 8 bits gets the default palette. Other depths keep
  // the palette pointer they had, and its reference.
  if (newDepth == 8) {
    SharedPalette* defaultPalette =
        AcquireSharedPalette(reinterpret_cast<const LOGPALETTE*>(velm::DefaultPalette()));
    if (!defaultPalette) return 0;
    ReplacePalette(defaultPalette);
    ReleasePalette(defaultPalette);  // ReplacePalette took the surface's own reference
  }
  return 1;
}

// ---- Alpha plane ----

uint8_t* cSurfaceImplementation::CreateAlphaPlane() {
  velm::NoteSurfaceWrite();
  // An earlier plane goes first, so a call that then fails leaves the surface with no plane at
  // all.
  FreeAlphaPlane();
  if (width <= 0 || height <= 0) return nullptr;
  // One byte for each pixel, padded to a multiple of four: a width of 5 gives rows of 8 bytes, and
  // with a height of 3 the plane takes 24.
  const int64_t rowBytes = (static_cast<int64_t>(width) + 3) & ~int64_t{3};
  const uint64_t size = static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(height);
  if (rowBytes > 0x7FFFFFFF || size > static_cast<uint64_t>(SIZE_MAX / 2)) return nullptr;
  void* plane = nullptr;
  if (!MemAllocZero(static_cast<size_t>(size), &plane) || !plane) return nullptr;
  alphaBlock = static_cast<uint8_t*>(plane);
  alphaBits = alphaBlock;
  alphaPitch = static_cast<int32_t>(rowBytes);
  alphaRowStep = alphaPitch;
  // This bit is what makes FreeAlphaPlane and the destructor free the block.
  flags |= kSurfaceOwnsAlpha;
  return alphaBits;
}

// The plane is only borrowed: the ownership bit stays clear, and the caller must keep the memory
// alive. Because the current plane is freed first, planeBits must not point into a plane this
// surface owns.
void cSurfaceImplementation::AttachAlphaPlane(uint8_t* planeBits, int planePitch) {
  velm::NoteSurfaceWrite();
  FreeAlphaPlane();
  if (!planeBits) return;
  const int absolute = planePitch < 0 ? -planePitch : planePitch;
  alphaBits = planeBits;
  alphaPitch = absolute;
  alphaRowStep = planePitch;
  // planeBits is row 0. With a negative pitch the later rows lie below it, so for pitch -8 and
  // height 3 the block starts 16 bytes before planeBits.
  alphaBlock = planePitch < 0 && height > 1 ? planeBits - static_cast<intptr_t>(absolute) * (height - 1) : planeBits;
}

// Nothing is freed here: a plane the surface owned now belongs to the caller. The pitch handed
// back is signed, and the pointer is that of row 0.
uint8_t* cSurfaceImplementation::DetachAlphaPlane(int* planePitch) {
  velm::NoteSurfaceWrite();
  uint8_t* plane = alphaBits;
  if (planePitch) *planePitch = alphaRowStep;
  alphaBlock = nullptr;
  alphaBits = nullptr;
  alphaPitch = 0;
  alphaRowStep = 0;
  flags &= ~kSurfaceOwnsAlpha;
  return plane;
}

// A borrowed plane is merely forgotten. The members are cleared in both cases, so calling this
// twice does no harm.
void cSurfaceImplementation::FreeAlphaPlane() {
  velm::NoteSurfaceWrite();
  if ((flags & kSurfaceOwnsAlpha) && alphaBlock) MemFree(reinterpret_cast<void**>(&alphaBlock));
  alphaBlock = nullptr;
  alphaBits = nullptr;
  alphaPitch = 0;
  alphaRowStep = 0;
  flags &= ~kSurfaceOwnsAlpha;
}

int cSurfaceImplementation::SetAlphaFromBuffer(const uint8_t* buffer, int bufferPitch) {
  if (!buffer) return 0;
  velm::NoteSurfaceWrite();
  if (!alphaBits && !CreateAlphaPlane()) return 0;
  // A pitch of 0 means the buffer is laid out like the plane itself, direction included.
  if (bufferPitch == 0) bufferPitch = alphaRowStep;
  const int absolute = bufferPitch < 0 ? -bufferPitch : bufferPitch;
  // The shorter row decides: a buffer pitch of 6 against a plane pitch of 8 copies 6 bytes and
  // leaves the last 2 of each row as they were.
  const int n = absolute < alphaPitch ? absolute : alphaPitch;
  for (int y = 0; y < height; ++y)
    std::memcpy(alphaBits + static_cast<intptr_t>(y) * alphaRowStep, buffer + static_cast<intptr_t>(y) * bufferPitch,
                n);
  return 1;
}

// ---- Direct access ----

int cSurfaceImplementation::GetFormat(int* w, int* h, int* d) {
  // Each output is optional; a null pointer skips that value.
  if (w) *w = width;
  if (h) *h = height;
  if (d) *d = depth;
  return 1;
}

// There is no clip test and no lock, so the caller must make sure that x and y lie inside the
// surface and that its pixels are addressable.
uint32_t cSurfaceImplementation::GetPixelFast(int x, int y) {
  const PxGetPixelFn get = opRow ? opRow->getPixel : nullptr;
  if (!get || !bits) return 0;
  const uint32_t value = get(this, x, y);
  // An 8-bit pixel is an index and is turned into its palette colour. Without a palette the answer
  // is 0.
  if (depthRow != PXD_8) return value;
  return palette ? velm::pixel::EntryColor(palette, value) : 0;
}

uint32_t cSurfaceImplementation::GetPixelRawFast(int x, int y) {
  if (!bits) return 0;
  // Reads the single byte at offset x in the row, which is a whole pixel only where pixels take
  // one byte.
  return bits[static_cast<intptr_t>(y) * rowStep + x];
}

// Like GetPixelFast, this leaves range checks to the caller. It does nothing when there are no
// pixels or no setter for the format.
void cSurfaceImplementation::SetPixelFast(int x, int y, uint32_t colour) {
  const PxSetPixelFn set = opRow ? opRow->setPixel : nullptr;
  velm::NoteSurfaceWrite();
  if (set && bits) set(this, x, y, colour);
}

// Stores only the low byte of value, at byte offset x, with no range check.
void cSurfaceImplementation::SetPixelRawFast(int x, int y, uint32_t value) {
  velm::NoteSurfaceWrite();
  if (bits) bits[static_cast<intptr_t>(y) * rowStep + x] = static_cast<uint8_t>(value);
}

int cSurfaceImplementation::GetWidth() { return width; }
int cSurfaceImplementation::GetHeight() { return height; }
int cSurfaceImplementation::GetDepth() { return depth; }
// The signed step is returned, negative for bottom-up surfaces, so row y is found at bits + y *
// GetPitch().
int cSurfaceImplementation::GetPitch() { return rowStep; }
int cSurfaceImplementation::GetAlphaPitch() { return alphaRowStep; }
int cSurfaceImplementation::HasAlphaPlane() { return alphaBits != nullptr; }
int cSurfaceImplementation::HasPixels() { return bitsBlock != nullptr; }
// The caller may write through the pointer, so handing it out counts as a write; UnlockAlpha notes
// the end of that access.
uint8_t* cSurfaceImplementation::GetAlphaBits() {
  velm::NoteSurfaceWrite();
  return alphaBits;
}
void cSurfaceImplementation::UnlockAlpha() { velm::NoteSurfaceWrite(); }
// The result points at row 0, which on a bottom-up surface is not the lowest address. Each
// successful call is paired with UnlockBits.
uint8_t* cSurfaceImplementation::LockBits() { return Lock() ? bits : nullptr; }
void cSurfaceImplementation::UnlockBits() { Unlock(); }

// ---- Operations that only display modules implement ----

int cSurfaceImplementation::DisplayOp3() { return 0; }
int cSurfaceImplementation::DisplayOp4() { return 0; }
void cSurfaceImplementation::EnumScreenModes(ScreenModeCallback, intptr_t) {}
int cSurfaceImplementation::SetScreenMode(HWND, int, int, int) { return 0; }
void cSurfaceImplementation::RestoreScreenMode(HWND) {}
void cSurfaceImplementation::CopyScreenModeFrom(cSurfaceImplementation*) {}
int cSurfaceImplementation::WaitVerticalBlank() { return 0; }
int cSurfaceImplementation::DisplayOp10() { return -1; }
int cSurfaceImplementation::DisplayOp11(int) { return 0; }
int cSurfaceImplementation::Reallocate(int, int) { return 0; }
// Derived classes return their own codes, and code elsewhere branches on them: FillGradient tests
// for codes above 20.
int cSurfaceImplementation::GetClassCode() { return 1; }
int cSurfaceImplementation::GetDeviceInfo(void*) { return 0; }
int cSurfaceImplementation::SetDCOrigin(int, int) { return 0; }
int cSurfaceImplementation::GetDCOrigin() { return 0; }
// Zero means there is no DC origin to add; the DIB-section Blit asks this before it reads
// GetDCOrigin.
int cSurfaceImplementation::HasDC() { return 0; }
// The pixels a lock makes addressable may be written until the unlock: both
// count as writes.
int cSurfaceImplementation::Lock() {
  velm::NoteSurfaceWrite();
  // Pixels in plain memory need no real locking, so the lock succeeds exactly when there is a
  // block.
  return bitsBlock != nullptr;
}
void cSurfaceImplementation::Unlock() { velm::NoteSurfaceWrite(); }
// Zero sends blits from a DIB-section surface down the pixel path instead of through GDI.
int cSurfaceImplementation::IsDCOnly() { return 0; }
HDC cSurfaceImplementation::GetDC() {
  velm::NoteSurfaceWrite();
  // The base class has no DC, so callers must be ready for null.
  return nullptr;
}
void cSurfaceImplementation::ReleaseDC(HDC) { velm::NoteSurfaceWrite(); }
int cSurfaceImplementation::BlitFromDC(HDC, int, int, int, int, int, int, int, int, uintptr_t) { return 0; }
int cSurfaceImplementation::StretchFromDC(HDC, int, int, int, int, int, int, int, int, int, int, uintptr_t) {
  return 0;
}
int cSurfaceImplementation::AttachWindow(HWND) { return 1; }
int cSurfaceImplementation::IsCompressed() { return 0; }
int cSurfaceImplementation::ReadBits(HANDLE) { return 0; }
int cSurfaceImplementation::WriteBits(HANDLE) { return 0; }
void cSurfaceImplementation::SetNoTransparentColor(int) {}
void cSurfaceImplementation::DisplayOp75() {}
int cSurfaceImplementation::BeginRendering(int, int) { return 0; }
int cSurfaceImplementation::EndRendering() { return 0; }
int cSurfaceImplementation::Present() { return 0; }
int cSurfaceImplementation::DisplayOp79() { return 0; }
void cSurfaceImplementation::DisplayOp80() {}
void cSurfaceImplementation::DisplayOp81() {}
void cSurfaceImplementation::DisplayOp82() {}
void cSurfaceImplementation::DisplayOp83() {}
cSurfaceImplementation* cSurfaceImplementation::GetRenderTarget() { return this; }
void cSurfaceImplementation::DisplayOp85(intptr_t) {}
void cSurfaceImplementation::SetDisplayScale(float) {}
int cSurfaceImplementation::HasShapeDrawing() { return 0; }
int cSurfaceImplementation::DrawShape(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) { return 0; }
int cSurfaceImplementation::DisplayOp89() { return 0; }
int cSurfaceImplementation::DisplayOp90(cSurfaceImplementation*, int, int, int, int, int, int, int, int, uintptr_t,
                                        int) {
  return 0;
}
int cSurfaceImplementation::DisplayOp91() { return 0; }
int cSurfaceImplementation::DisplayOp92(cSurfaceImplementation*, int, int, int, int, int, int, int, int, int, int,
                                        uintptr_t, int) {
  return 0;
}
int cSurfaceImplementation::BlitFloatFrom(cSurfaceImplementation*, float, float, int, int, int, int, const POINT*,
                                          float, float, float, int, int, uintptr_t, int) {
  return 0;
}
int cSurfaceImplementation::DisplayOp94(const void*, int) { return 0; }
int cSurfaceImplementation::LoadFromSurface(cSurfaceImplementation*) { return 0; }
void cSurfaceImplementation::AttachEffect(CEffectEx*) {}
void cSurfaceImplementation::DetachEffect(CEffectEx*) {}
int cSurfaceImplementation::DisplayOp98(CEffectEx*, intptr_t, intptr_t) { return 0; }
void cSurfaceImplementation::EffectParameterChanged(CEffectEx*, int) {}
void cSurfaceImplementation::SetRestoreCallback(SurfaceRestoreCallback, cSurfaceHandle*, intptr_t) {}
void cSurfaceImplementation::RemoveRestoreCallback(SurfaceRestoreCallback, cSurfaceHandle*, intptr_t) {}
void cSurfaceImplementation::DisplayOp102(int, int) {}
int cSurfaceImplementation::AddImageToAtlas(const void*, int, int, int, int, void*) { return 0; }
int cSurfaceImplementation::AddSurfaceToAtlas(cSurfaceImplementation*, void*) { return 0; }
void cSurfaceImplementation::DisplayOp106(intptr_t) {}
int cSurfaceImplementation::CanPurge(intptr_t) { return 0; }
int cSurfaceImplementation::FillGradientEx(int, int, int, int, const void*, int, int, uintptr_t) { return 0; }

int cSurfaceImplementation::BlitFloat(cSurfaceImplementation* destination, float x, float y, int sourceX,
                                      int sourceY, int sourceWidth, int sourceHeight, const POINT* hotSpot,
                                      float scaleX, float scaleY, float angle, int mode, int effect,
                                      uintptr_t parameter, int blitFlags) {
  if (!destination) return 0;
  // The destination does the work, because it is the side that knows how to draw scaled and turned
  // images. The base version of BlitFloatFrom returns 0, so a plain memory destination reports
  // failure.
  return destination->BlitFloatFrom(this, x, y, sourceX, sourceY, sourceWidth, sourceHeight, hotSpot, scaleX, scaleY,
                                    angle, mode, effect, parameter, blitFlags);
}

int cSurfaceImplementation::FillGradient(int x, int y, int w, int h, const void* colours, int gradientFlags) {
  // Classes with a code of 20 or less, the base class among them, have no gradient fill and return
  // 0.
  if (GetClassCode() > 20) return FillGradientEx(x, y, w, h, colours, gradientFlags, 0, static_cast<uintptr_t>(-1));
  return 0;
}

int cSurfaceImplementation::DisplayOp108(int x, int y, int w, int h, uint32_t colour, intptr_t unused,
                                         uint32_t coefficients) {
  return FillRectTinted(x, y, w, h, colour, unused, coefficients);
}

// ---- Clip rectangle ----

void cSurfaceImplementation::GetClipRect(int* x, int* y, int* w, int* h) {
  // The rectangle is kept as edges, so width and height are worked out here. Null outputs are
  // skipped.
  if (x) *x = clipLeft;
  if (y) *y = clipTop;
  if (w) *w = clipRight - clipLeft;
  if (h) *h = clipBottom - clipTop;
}

// Cuts the rectangle to the surface but keeps its far edges: on a surface 100 wide, x = -10 and w
// = 50 give left 0 and right 40. A rectangle wholly outside is not refused; it becomes an empty
// clip in which FillClipped finds nothing to fill.
void cSurfaceImplementation::SetClipRect(int x, int y, int w, int h) {
  clipLeft = x > 0 ? x : 0;
  clipTop = y > 0 ? y : 0;
  // The sum is formed in 64 bits and held at INT32_MIN or above, so extreme arguments cannot wrap
  // round in the cast.
  clipRight = static_cast<int32_t>(Max64(Min64(width, static_cast<int64_t>(x) + w), INT32_MIN));
  clipBottom = static_cast<int32_t>(Max64(Min64(height, static_cast<int64_t>(y) + h), INT32_MIN));
}

void cSurfaceImplementation::ResetClipRect() { SetClipRect(0, 0, width, height); }

// ---- Pixels ----

int cSurfaceImplementation::SetPixelRaw(int x, int y, uint32_t value) {
  if (!InsideClip(x, y)) return 0;
  velm::NoteSurfaceWrite();
  // A lock is taken only when no block is present yet, and undone only if it was taken here.
  const bool lock = bitsBlock == nullptr;
  if (lock && !Lock()) return 0;
  const bool stored = bits != nullptr;
  // The value goes in as one byte at offset x without any colour conversion; SetPixel is the
  // method that converts.
  if (stored) bits[static_cast<intptr_t>(y) * rowStep + x] = static_cast<uint8_t>(value);
  if (lock) Unlock();
  return stored;
}

int cSurfaceImplementation::SetPixel(int x, int y, uint32_t colour) {
  if (!InsideClip(x, y)) return 0;
  // The setter for the current format turns the colour into a stored pixel. A surface without a
  // format has none, and the call fails.
  const PxSetPixelFn set = opRow ? opRow->setPixel : nullptr;
  if (!set) return 0;
  velm::NoteSurfaceWrite();
  const bool lock = bitsBlock == nullptr;
  if (lock && !Lock()) return 0;
  const bool stored = bits != nullptr;
  if (stored) set(this, x, y, colour);
  if (lock) Unlock();
  return stored;
}

int cSurfaceImplementation::GetPixelRaw(int x, int y, uint32_t* value) {
  // The output is written only on success, so a failed call leaves the caller's variable
  // unchanged.
  if (!value || !InsideClip(x, y)) return 0;
  const PxGetPixelFn get = opRow ? opRow->getPixel : nullptr;
  if (!get || !Lock()) return 0;
  const bool read = bits != nullptr;
  // The value comes as the format's getter returns it, which at 8 bits is the palette index and
  // not a colour.
  if (read) *value = get(this, x, y);
  Unlock();
  return read;
}

int cSurfaceImplementation::GetPixel(int x, int y, uint32_t* colour) {
  if (!colour || !InsideClip(x, y)) return 0;
  // The getter is tested before Lock, so no early return leaves the surface locked.
  const PxGetPixelFn get = opRow ? opRow->getPixel : nullptr;
  if (!get || !Lock()) return 0;
  // An index has a colour only through a palette.
  const bool read = bits != nullptr && (depthRow != PXD_8 || palette != nullptr);
  if (read) {
    const uint32_t value = get(this, x, y);
    *colour = depthRow == PXD_8 ? velm::pixel::EntryColor(palette, value) : value;
  }
  Unlock();
  return read;
}

// ---- Fills ----

int cSurfaceImplementation::FillClipped(int x, int y, int w, int h, uint32_t value, bool colour) {
  // Surfaces over run-compressed pixels have no fill: their bits are not rows.
  if (!PixelOpEntry(PXOP_FILL)) return 0;
  // The fill area is the overlap of the request and the clip rectangle: x = -5 and w = 20 with a
  // clip starting at 0 leave l = 0 and cw = 15.
  const int64_t left = Max64(x, clipLeft);
  const int64_t top = Max64(y, clipTop);
  const int64_t right = Min64(static_cast<int64_t>(x) + w, clipRight);
  const int64_t bottom = Min64(static_cast<int64_t>(y) + h, clipBottom);
  // An empty overlap returns 0, so a fill that lies wholly outside the clip counts as not done.
  if (right <= left || bottom <= top) return 0;
  if (!Lock()) return 0;
  if (!bits) {
    Unlock();
    return 0;
  }
  const int l = static_cast<int>(left), t = static_cast<int>(top);
  const int cw = static_cast<int>(right - left), ch = static_cast<int>(bottom - top);
  // Colours at deeper formats use the fill of that format. At 8 bits the colour is first matched
  // to its nearest palette index, and raw values go in as bytes through Fill8.
  if (colour && depthRow != PXD_8)
    opRow->fill(this, l, t, rowStep, cw, ch, value);
  else
    velm::pixel::Fill8(this, l, t, rowStep, cw, ch,
                       colour ? static_cast<uint32_t>(GetNearestPaletteIndexCached(palette, value)) : value & 0xFF);
  Unlock();
  return 1;
}

// The value is written as it is; FillRect differs only in treating it as a colour.
int cSurfaceImplementation::FillRectRaw(int x, int y, int w, int h, uint32_t value) {
  return FillClipped(x, y, w, h, value, false);
}

int cSurfaceImplementation::FillRect(int x, int y, int w, int h, uint32_t colour) {
  return FillClipped(x, y, w, h, colour, true);
}

// ---- Palette ----

int cSurfaceImplementation::SetPalette(SharedPalette* newPalette, int remap) {
  // The same palette succeeds at once, whatever the depth and without any remap.
  if (newPalette == palette) return 1;
  if (depth != 8) return 0;
  velm::NoteSurfaceWrite();
  if (remap && width > 0 && height > 0) {
    // Translating indexes needs colours on both sides, so a remap to or from no palette fails
    // before anything changes.
    if (!palette || !newPalette) return 0;
    // The pixels keep their colours: each index of the current palette becomes
    // the nearest index of the new one (index 0 kept apart). When the remap
    // cannot run, the surface keeps its palette and the call fails.
    uint8_t table[kPaletteEntries];
    // The table starts out mapping each index to itself, so entries that are not changed leave
    // their pixels alone.
    for (int i = 0; i < kPaletteEntries; ++i) table[i] = static_cast<uint8_t>(i);
    if (BuildPaletteRemap(table, reinterpret_cast<const LOGPALETTE*>(newPalette),
                          reinterpret_cast<const LOGPALETTE*>(palette), 1)) {
      // Failing here, before ReplacePalette, keeps the pixels and the palette in step.
      if (!Lock()) return 0;
      if (!bits) {
        Unlock();
        return 0;
      }
      velm::pixel::RemapIndexes8(this, rowStep, width, height, table);
      Unlock();
    }
  }
  // The surface takes its own reference, so the caller still has to release the one it holds.
  ReplacePalette(newPalette);
  return 1;
}

// The shared palette is held only for the length of the call. If SetPalette accepts it, the
// surface's own reference keeps it alive after the release.
int cSurfaceImplementation::SetLogPalette(const LOGPALETTE* logPalette, int remap) {
  if (!logPalette) return 0;
  SharedPalette* shared = AcquireSharedPalette(logPalette);
  if (!shared) return 0;
  const int result = SetPalette(shared, remap);
  ReleasePalette(shared);
  return result;
}

// Both surfaces end up sharing one palette object by reference; the entries are not copied. The
// source must be an 8-bit surface with a palette.
int cSurfaceImplementation::SetPaletteFromSurface(cSurfaceImplementation* other, int remap) {
  if (!other || other->depth != 8 || !other->palette) return 0;
  return SetPalette(other->palette, remap);
}

int cSurfaceImplementation::GetPaletteEntries(PALETTEENTRY* entries, int first, int count) {
  if (depth > 8 || !palette) return 0;
  const int available = palette->entryCount;
  // A null buffer asks only for the number of entries.
  if (!entries) return available;
  if (first < 0 || first >= available || count <= 0) return 0;
  // The count is cut at the end of the palette: first = 250 and count = 10 in a palette of 256
  // entries copies 6.
  const int copied = count < available - first ? count : available - first;
  std::memcpy(entries, palette->entries + first, static_cast<size_t>(copied) * sizeof(PALETTEENTRY));
  return copied;
}

// No reference is added for the caller, who must take one to keep the palette beyond the surface's
// own use of it.
SharedPalette* cSurfaceImplementation::GetPalette() { return palette; }

// LOGPALETTE declares room for a single entry, so the caller has to supply a block large enough
// for the whole palette.
int cSurfaceImplementation::GetLogPalette(LOGPALETTE* logPalette) {
  if (depth > 8 || !palette || !logPalette) return 0;
  logPalette->palVersion = palette->version;
  logPalette->palNumEntries = palette->entryCount;
  return GetPaletteEntries(logPalette->palPalEntry, 0, palette->entryCount);
}

int cSurfaceImplementation::GetNearestIndex(uint32_t colour) {
  return palette ? GetNearestPaletteIndexCached(palette, colour) : 0;
}

// An index out of range gives 0, which cannot be told apart from a black entry.
uint32_t cSurfaceImplementation::GetPaletteColor(int index) {
  if (!palette || index < 0 || index >= palette->entryCount) return 0;
  return velm::pixel::EntryColor(palette, static_cast<uint32_t>(index));
}

int cSurfaceImplementation::GetPaletteStartIndex() { return palette ? palette->blackIndex : 4; }

// ---- Transparency ----

void cSurfaceImplementation::SetTransparentColor(uint32_t colour) {
  // Two forms are kept: the colour, and the pixel value that stands for it in the current format.
  // SetPalette and SetDepth do not recompute them, so the format and palette should be set first.
  transparentColor = colour;
  transparentValue = 0;
  if (colour == 0) return;  // black is value 0 at every depth
  switch (depthRow) {
    case PXD_8:
      // The nearest entry stands in for the requested colour, and transparentColor becomes that
      // entry's real colour so that both forms agree.
      transparentValue = static_cast<uint32_t>(GetNearestIndex(colour));
      if (palette) transparentColor = velm::pixel::EntryColor(palette, transparentValue);
      break;
    case PXD_15:
      transparentValue = velm::pixel::ColorTo555(colour);
      transparentColor = colour & 0xF8F8F8;
      break;
    case PXD_16:
      transparentValue = velm::pixel::ColorTo565(colour);
      // Drops the bits that 5:6:5 cannot hold: 0x123456 becomes 0x103450. The 15-bit case also
      // cuts green to five bits and gives 0x103050.
      transparentColor = colour & 0xF8FCF8;
      break;
    default:
      transparentValue = velm::pixel::ColorToRgb(colour);
      break;
  }
}

uint32_t cSurfaceImplementation::GetTransparentColor() { return transparentColor; }
uint32_t cSurfaceImplementation::GetTransparentValue() { return transparentValue; }

uint32_t cSurfaceImplementation::GetRunCompressedSize(uint32_t* header) {
  if (!header) return 0;
  // Measuring walks ordinary rows of pixels. A surface without them gets a zeroed header, so
  // header must have room for at least three words.
  if (!velm::blit::HasPlainRows(this)) {
    header[0] = header[1] = header[2] = 0;
    return 0;
  }
  return velm::pixel::MeasureRunCompressed(this, header);
}

// No block size is passed in, so block must already be large enough; GetRunCompressedSize measures
// the same surface beforehand. Zero means there are no plain rows to compress.
int cSurfaceImplementation::BuildRunCompressed(uint8_t* block) {
  if (!velm::blit::HasPlainRows(this)) return 0;
  return velm::pixel::BuildRunCompressed(this, block);
}
