// cSurfaceImplementation: the polymorphic base of every pixel surface of
// velmkit, and of the surfaces that display modules create.
//
// The order of the 112 virtual operations is a binary interface: display
// modules derive their surface classes from this one (its constructor,
// destructor and virtual table are exported) and the library calls their
// operations by slot. Never reorder, insert or remove a virtual operation. The
// object is destroyed through DeleteThis (slot 0), not through a virtual C++
// destructor, so that slot 0 takes a flags argument and the table keeps its
// 112 slots.
//
// After the virtual-table pointer come the fields of the pixel descriptor (the
// PixelDescriptor base), which the pixel engine reads by address.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/ink_effects.h"
#include "velm/pixel.h"
#include "velm/platform.h"

struct SharedPalette;
class CEffectEx;
class cSurfaceHandle;
class cSurfaceImplementation;

// Argument of RotateBlit: five 32-bit words on the 32-bit target.
struct RotationRequest {
  cSurfaceImplementation* destination;
  float angle;      // degrees
  int32_t interpolate;
  uint32_t outsideColor;  // COLORREF
  int32_t keyed;
};
VELM_LAYOUT_OFFSET(RotationRequest, angle, 4);
VELM_LAYOUT_OFFSET(RotationRequest, keyed, 16);
VELM_LAYOUT_SIZE(RotationRequest, 20);

// Flags of Blit (the last argument of Blit and of the operations that end in
// it): kBlitSmoothEdges runs the edge-smoothing pass after the blit;
// kBlitAlphaPlane, in blit mode 0, also copies the source's alpha plane into
// the destination's (created when missing).
enum : int { kBlitSmoothEdges = 1, kBlitAlphaPlane = 2 };
// Flags of Stretch: either resample flag resamples with weighted averages
// instead of picking the nearest pixel, kStretchResampleKeyed also respecting
// transparency; kStretchAlphaPlane takes the alpha plane along.
enum : int { kStretchResample = 1, kStretchResampleKeyed = 2, kStretchAlphaPlane = 4 };

// Callbacks taken by surface operations.
typedef int (*ScreenModeCallback)(const int32_t* mode /* width, height, bits */, intptr_t user);
typedef uint32_t (*NeighbourhoodCallback)(const uint32_t* destinationBlock, const uint32_t* sourceBlock,
                                          intptr_t user);
typedef void (*SurfaceRestoreCallback)(int flag, intptr_t user);

class cSurfaceImplementation : public PixelDescriptor {
 public:
  // Sets the base virtual table, zeroes every field from width to
  // alphaRowStep and copies the processor feature word into flags; opRow is
  // left for the subclass.
  cSurfaceImplementation();
  // A copy shows the same pixels and palette: it takes its own reference of
  // the palette and borrows (never frees) the alpha plane.
  cSurfaceImplementation(const cSurfaceImplementation& other);
  cSurfaceImplementation& operator=(const cSurfaceImplementation& other);
  // Releases the palette reference and frees an owned alpha plane.
  ~cSurfaceImplementation();

  // ---- Format ----
  // Size, full clip, depth and its row, top-down rows with the library pitch,
  // no palette, the depth's full op row. No pixels are allocated.
  void InitFormat(int width, int height, int depth);
  // Size and full clip from the arguments, the rest of the format (depth,
  // transparency, bottom-up, op row, a reference of the palette) from `other`;
  // no pixels and no alpha plane. Returns 1.
  int CopyFormat(const cSurfaceImplementation* other, int width, int height, int pitch);
  // Bytes per row of `width` pixels of `depth` bits: whole 32-bit words, 15-bit
  // pixels counted as 16.
  static int LibraryPitch(int width, int depth);

  // ---- Alpha plane ----
  uint8_t* CreateAlphaPlane();
  void AttachAlphaPlane(uint8_t* bits, int pitch);
  uint8_t* DetachAlphaPlane(int* pitch);
  void FreeAlphaPlane();
  int SetAlphaFromBuffer(const uint8_t* buffer, int pitch);

  // ---- Direct access ----
  int GetFormat(int* width, int* height, int* depth);
  uint32_t GetPixelFast(int x, int y);
  uint32_t GetPixelRawFast(int x, int y);
  void SetPixelFast(int x, int y, uint32_t colour);
  void SetPixelRawFast(int x, int y, uint32_t value);
  int GetWidth();
  int GetHeight();
  int GetDepth();
  int GetPitch();
  int GetAlphaPitch();
  int HasAlphaPlane();
  int HasPixels();
  uint8_t* GetAlphaBits();
  void UnlockAlpha();
  uint8_t* LockBits();
  void UnlockBits();

  // The op-table entry of `op` for this surface's format, or null when the
  // surface cannot perform it (surfaces over run-compressed pixels offer only
  // the blit columns). Operations refuse instead of calling an empty entry.
  const void* PixelOpEntry(int op) const { return opRow ? opRow->Entry(op) : nullptr; }
  const PixelDescriptor* Descriptor() const { return this; }
  // The run-compressed form of the pixels (rows in visual order, the
  // transparent value as the key): Get writes the form's three leading words
  // {total size, 8 x height, 8 x height + count bytes} and returns the total
  // size (0 when the surface cannot give one); Build fills a block whose first
  // 12 bytes hold those words, 1 when it did.
  uint32_t GetRunCompressedSize(uint32_t* header);
  int BuildRunCompressed(uint8_t* block);
  PixelDescriptor* Descriptor() { return this; }

  // ---- Blits, resampling and overlap tests (non-virtual) ----
  // What NormalizeEffect found.
  enum EffectNormalisation : int { kEffectRefused = -1, kEffectDraw = 0, kEffectNothingToDraw = 1 };
  // Rewrites an effect word and its parameter as the drawing operations use
  // them: *effect becomes the bare effect code (0 = none). INK_BLEND 0 is no
  // effect; INK_SHADER takes its alpha from the description's colour word
  // (none without a description); effect 0 with bit 0x1000 takes it from the
  // parameter's top byte; an alpha between 1 and 254 becomes INK_BLEND. Returns
  // kEffectNothingToDraw when drawing would change nothing (INK_BLEND 128,
  // alpha 0) and kEffectRefused for codes of 14 and above.
  static int NormalizeEffect(int* effect, uintptr_t* parameter);
  // Blit between surfaces of different depths; the rectangle is already
  // clipped to both surfaces.
  int BlitConvert(cSurfaceImplementation* destination, int x, int y, int sourceX, int sourceY, int width, int height,
                  int mode, int effect, uintptr_t parameter, int flags);
  // width x height colours (COLORREF, rows after each other) from (x, y).
  // Positions outside the clip rectangle read the nearest pixel inside it
  // (Clamped) or give transparentColor (Keyed).
  void GetPixelBlockClamped(int x, int y, int width, int height, uint32_t* colours);
  void GetPixelBlockKeyed(int x, int y, int width, int height, uint32_t* colours);
  // Nonzero when a pixel of the width x height rectangle at (x, y) and the
  // one at the same place of other's rectangle at (otherX, otherY) are both
  // not transparent. 0 when they are not, or when the surfaces cannot be
  // compared (different pixel sizes, no pixels).
  int CollidesWith(cSurfaceImplementation* other, int otherX, int otherY, int x, int y, int width, int height);
  // Resamples the source rectangle into (0, 0, destinationWidth,
  // destinationHeight) of the destination with weighted averages; with
  // `transparency` transparent pixels (alpha 0, or `transparentColour` without
  // an alpha plane) take no part in the average and an output pixel that is
  // mostly transparent becomes `transparentColour`. The two passes do one axis
  // each (Horizontal keeps the rows, Vertical the columns).
  static void StretchSmooth(cSurfaceImplementation* source, int sourceX, int sourceY, int sourceWidth,
                            int sourceHeight, cSurfaceImplementation* destination, int destinationWidth,
                            int destinationHeight, int transparency, uint32_t transparentColour);
  static void ResampleHorizontal(cSurfaceImplementation* source, int sourceX, int sourceY, int sourceWidth,
                                 int sourceHeight, cSurfaceImplementation* destination, int destinationWidth,
                                 int destinationHeight, int transparency, uint32_t transparentColour);
  static void ResampleVertical(cSurfaceImplementation* source, int sourceX, int sourceY, int sourceWidth,
                               int sourceHeight, cSurfaceImplementation* destination, int destinationWidth,
                               int destinationHeight, int transparency, uint32_t transparentColour);

  // ---- Virtual operations, in slot order ----
  /*   0 */ virtual void DeleteThis(int flags);
  /*   1 */ virtual int Release();
  /*   2 */ virtual cSurfaceImplementation* CreateCompatible(int width, int height) = 0;
  /*   3 */ virtual int DisplayOp3();
  /*   4 */ virtual int DisplayOp4();
  /*   5 */ virtual void EnumScreenModes(ScreenModeCallback callback, intptr_t user);
  /*   6 */ virtual int SetScreenMode(HWND window, int width, int height, int bitsPerPixel);
  /*   7 */ virtual void RestoreScreenMode(HWND window);
  /*   8 */ virtual void CopyScreenModeFrom(cSurfaceImplementation* other);
  /*   9 */ virtual int WaitVerticalBlank();
  /*  10 */ virtual int DisplayOp10();
  /*  11 */ virtual int DisplayOp11(int value);
  /*  12 */ virtual int Reallocate(int width, int height);
  /*  13 */ virtual void SetDepth(int depth);
  /*  14 */ virtual int ChangeDepth(int depth);
  /*  15 */ virtual int GetClassCode();
  /*  16 */ virtual int GetDeviceInfo(void* record);
  /*  17 */ virtual int SetDCOrigin(int x, int y);
  /*  18 */ virtual int GetDCOrigin();
  /*  19 */ virtual int HasDC();
  /*  20 */ virtual int Lock();
  /*  21 */ virtual void Unlock();
  /*  22 */ virtual int IsDCOnly();
  /*  23 */ virtual HDC GetDC();
  /*  24 */ virtual void ReleaseDC(HDC dc);
  /*  25 */ virtual void GetClipRect(int* x, int* y, int* width, int* height);
  /*  26 */ virtual void SetClipRect(int x, int y, int width, int height);
  /*  27 */ virtual void ResetClipRect();
  /*  28 */ virtual int SetPixelRaw(int x, int y, uint32_t value);
  /*  29 */ virtual int SetPixel(int x, int y, uint32_t colour);
  /*  30 */ virtual int GetPixelRaw(int x, int y, uint32_t* value);
  /*  31 */ virtual int GetPixel(int x, int y, uint32_t* colour);
  /*  32 */ virtual int BlitFromDC(HDC dc, int x, int y, int sourceX, int sourceY, int width, int height, int mode,
                                   int effect, uintptr_t parameter);
  /*  33 */ virtual int Blit(cSurfaceImplementation* destination, int x, int y, int sourceX, int sourceY, int width,
                             int height, int mode, int effect, uintptr_t parameter, int flags);
  /*  34 */ virtual int BlitFloat(cSurfaceImplementation* destination, float x, float y, int sourceX, int sourceY,
                                  int sourceWidth, int sourceHeight, const POINT* hotSpot, float scaleX, float scaleY,
                                  float angle, int mode, int effect, uintptr_t parameter, int flags);
  /*  35 */ virtual int MoveRect(int destinationX, int destinationY, int sourceX, int sourceY, int width, int height);
  /*  36 */ virtual int BlitPixelCallback(cSurfaceImplementation* destination, int x, int y, int sourceX, int sourceY,
                                          int width, int height, int mode, PixelCallback callback, intptr_t user);
  /*  37 */ virtual int BlitWithCallback(cSurfaceImplementation* destination, int x, int y, int sourceX, int sourceY,
                                         int width, int height, int kernelWidth, int kernelHeight, int centreX,
                                         int centreY, int marginX, int marginY, NeighbourhoodCallback callback,
                                         intptr_t user);
  /*  38 */ virtual int StretchFromDC(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY,
                                      int sourceWidth, int sourceHeight, int mode, int effect, uintptr_t parameter);
  /*  39 */ virtual int Stretch(cSurfaceImplementation* destination, int x, int y, int width, int height, int sourceX,
                                int sourceY, int sourceWidth, int sourceHeight, int mode, int effect,
                                uintptr_t parameter, int flags);
  /*  40 */ virtual int MirrorX(int x, int y, int width, int height);
  /*  41 */ virtual int MirrorY(int x, int y, int width, int height);
  /*  42 */ virtual int GetOpaqueBounds(RECT* bounds);
  /*  43 */ virtual int FillGradient(int x, int y, int width, int height, const void* colours, int flags);
  /*  44 */ virtual int FillRectRaw(int x, int y, int width, int height, uint32_t value);
  /*  45 */ virtual int FillRect(int x, int y, int width, int height, uint32_t colour);
  /*  46 */ virtual int RotateBlit(const RotationRequest* request);
  /*  47 */ virtual int Rotate90(cSurfaceImplementation* destination, int direction);
  /*  48 */ virtual int TextOutWide(const wchar_t* text, int length, int x, int y, unsigned alignment,
                                    const RECT* clip, uint32_t colour, HFONT font, intptr_t unused, int effect,
                                    uintptr_t parameter, int flags);
  /*  49 */ virtual int TextOutAnsi(const char* text, int length, int x, int y, unsigned alignment, const RECT* clip,
                                    uint32_t colour, HFONT font, intptr_t unused, int effect, uintptr_t parameter,
                                    int flags);
  /*  50 */ virtual int DrawTextWide(const wchar_t* text, int length, RECT* rect, unsigned format, uint32_t colour,
                                     HFONT font, intptr_t unused, int effect, uintptr_t parameter, int flags,
                                     int leftMargin, int rightMargin, int tabLength);
  /*  51 */ virtual int DrawTextAnsi(const char* text, int length, RECT* rect, unsigned format, uint32_t colour,
                                     HFONT font, intptr_t unused, int effect, uintptr_t parameter, int flags,
                                     int leftMargin, int rightMargin, int tabLength);
  /*  52 */ virtual int IsTransparent();
  /*  53 */ virtual int IsOpaque();
  /*  54 */ virtual int ReplaceColor(uint32_t newColour, uint32_t oldColour);
  /*  55 */ virtual int RemapToPalette(SharedPalette* palette);
  /*  56 */ virtual int RemapIndexes(const uint8_t* table);
  /*  57 */ virtual int SetPalette(SharedPalette* palette, int remap);
  /*  58 */ virtual int SetLogPalette(const LOGPALETTE* logPalette, int remap);
  /*  59 */ virtual int SetPaletteFromSurface(cSurfaceImplementation* other, int remap);
  /*  60 */ virtual int GetPaletteEntries(PALETTEENTRY* entries, int first, int count);
  /*  61 */ virtual SharedPalette* GetPalette();
  /*  62 */ virtual int GetLogPalette(LOGPALETTE* logPalette);
  /*  63 */ virtual int GetNearestIndex(uint32_t colour);
  /*  64 */ virtual uint32_t GetPaletteColor(int index);
  /*  65 */ virtual int GetPaletteStartIndex();
  /*  66 */ virtual int AttachWindow(HWND window);
  /*  67 */ virtual int IsCompressed();
  /*  68 */ virtual int ReadBits(HANDLE file);
  /*  69 */ virtual int WriteBits(HANDLE file);
  /*  70 */ virtual void SetTransparentColor(uint32_t colour);
  /*  71 */ virtual uint32_t GetTransparentColor();
  /*  72 */ virtual uint32_t GetTransparentValue();
  /*  73 */ virtual void SetNoTransparentColor(int flag);
  /*  74 */ virtual int BuildCollisionMask(void* mask, int flags);
  /*  75 */ virtual void DisplayOp75();
  /*  76 */ virtual int BeginRendering(int a, int b);
  /*  77 */ virtual int EndRendering();
  /*  78 */ virtual int Present();
  /*  79 */ virtual int DisplayOp79();
  /*  80 */ virtual void DisplayOp80();
  /*  81 */ virtual void DisplayOp81();
  /*  82 */ virtual void DisplayOp82();
  /*  83 */ virtual void DisplayOp83();
  /*  84 */ virtual cSurfaceImplementation* GetRenderTarget();
  /*  85 */ virtual void DisplayOp85(intptr_t value);
  /*  86 */ virtual void SetDisplayScale(float scale);
  /*  87 */ virtual int HasShapeDrawing();
  /*  88 */ virtual int DrawShape(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f);
  /*  89 */ virtual int DisplayOp89();
  /*  90 */ virtual int DisplayOp90(cSurfaceImplementation* source, int x, int y, int sourceX, int sourceY, int width,
                                    int height, int mode, int effect, uintptr_t parameter, int flags);
  /*  91 */ virtual int DisplayOp91();
  /*  92 */ virtual int DisplayOp92(cSurfaceImplementation* source, int x, int y, int width, int height, int sourceX,
                                    int sourceY, int sourceWidth, int sourceHeight, int mode, int effect,
                                    uintptr_t parameter, int flags);
  /*  93 */ virtual int BlitFloatFrom(cSurfaceImplementation* source, float x, float y, int sourceX, int sourceY,
                                      int sourceWidth, int sourceHeight, const POINT* hotSpot, float scaleX,
                                      float scaleY, float angle, int mode, int effect, uintptr_t parameter,
                                      int flags);
  /*  94 */ virtual int DisplayOp94(const void* imageData, int dataSize);
  /*  95 */ virtual int LoadFromSurface(cSurfaceImplementation* source);
  /*  96 */ virtual void AttachEffect(CEffectEx* effect);
  /*  97 */ virtual void DetachEffect(CEffectEx* effect);
  /*  98 */ virtual int DisplayOp98(CEffectEx* effect, intptr_t a, intptr_t b);
  /*  99 */ virtual void EffectParameterChanged(CEffectEx* effect, int index);
  /* 100 */ virtual void SetRestoreCallback(SurfaceRestoreCallback callback, cSurfaceHandle* handle, intptr_t user);
  /* 101 */ virtual void RemoveRestoreCallback(SurfaceRestoreCallback callback, cSurfaceHandle* handle,
                                               intptr_t user);
  /* 102 */ virtual void DisplayOp102(int a, int b);
  /* 103 */ virtual int PremultiplyAlpha();
  /* 104 */ virtual int AddImageToAtlas(const void* imageData, int dataSize, int width, int height, int zero,
                                        void* record);
  /* 105 */ virtual int AddSurfaceToAtlas(cSurfaceImplementation* source, void* record);
  /* 106 */ virtual void DisplayOp106(intptr_t value);
  /* 107 */ virtual int CanPurge(intptr_t value);
  /* 108 */ virtual int DisplayOp108(int x, int y, int width, int height, uint32_t colour, intptr_t unused,
                                     uint32_t coefficients);
  /* 109 */ virtual int FillGradientEx(int x, int y, int width, int height, const void* colours, int flags, int mode,
                                       uintptr_t parameter);
  /* 110 */ virtual int FillRectTinted(int x, int y, int width, int height, uint32_t colour, intptr_t unused,
                                       uint32_t coefficients);
  /* 111 */ virtual int UnpremultiplyAlpha();

 protected:
  // True when (x, y) lies inside the clip rectangle.
  bool InsideClip(int x, int y) const {
    return x >= clipLeft && x < clipRight && y >= clipTop && y < clipBottom;
  }
  // Replaces the palette by `palette` (taking a reference of it) and releases
  // the previous one.
  void ReplacePalette(SharedPalette* palette);
  // Fills the clipped rectangle with an 8-bit index (x and width count bytes)
  // or, with `colour` set, through the format's fill; 1 when something was
  // filled.
  int FillClipped(int x, int y, int width, int height, uint32_t value, bool colour);
};

// Number of virtual operations of cSurfaceImplementation.
enum : int { kSurfaceVirtualCount = 112 };

extern "C" {
// The bounding box of a width x height rectangle (rect->right and
// rect->bottom hold the size; left and top are left alone) turned by `angle`
// degrees counter-clockwise about the hot spot (0, 0 without one): the size
// is replaced by the turned size, the hot spot by its place in the turned
// box, and `point` (optional) is turned and placed the same way. Returns rect.
VELMKIT_API RECT* GetRotatedBounds(RECT* rect, POINT* hotSpot, POINT* point, float angle);
}

// The class is polymorphic, so offsetof is conditionally supported; GCC
// supports it for this single-inheritance layout.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
VELM_LAYOUT_OFFSET(cSurfaceImplementation, width, 4);
VELM_LAYOUT_OFFSET(cSurfaceImplementation, height, 8);
VELM_LAYOUT_OFFSET(cSurfaceImplementation, clipLeft, 12);
VELM_LAYOUT_OFFSET(cSurfaceImplementation, clipTop, 16);
VELM_LAYOUT_OFFSET(cSurfaceImplementation, clipRight, 20);
VELM_LAYOUT_OFFSET(cSurfaceImplementation, clipBottom, 24);
VELM_LAYOUT_OFFSET(cSurfaceImplementation, depth, 28);
VELM_LAYOUT_OFFSET(cSurfaceImplementation, depthRow, 32);
VELM_LAYOUT_OFFSET(cSurfaceImplementation, transparentColor, 36);
VELM_LAYOUT_OFFSET(cSurfaceImplementation, transparentValue, 40);
VELM_LAYOUT_OFFSET(cSurfaceImplementation, flags, 44);
VELM_LAYOUT_OFFSET(cSurfaceImplementation, palette, 48);
VELM_LAYOUT_OFFSET(cSurfaceImplementation, bitsBlock, 52);
VELM_LAYOUT_OFFSET(cSurfaceImplementation, bits, 56);
VELM_LAYOUT_OFFSET(cSurfaceImplementation, pitch, 60);
VELM_LAYOUT_OFFSET(cSurfaceImplementation, rowStep, 64);
VELM_LAYOUT_OFFSET(cSurfaceImplementation, bytesPerPixel, 68);
VELM_LAYOUT_OFFSET(cSurfaceImplementation, bottomUp, 72);
VELM_LAYOUT_OFFSET(cSurfaceImplementation, alphaBlock, 76);
VELM_LAYOUT_OFFSET(cSurfaceImplementation, alphaBits, 80);
VELM_LAYOUT_OFFSET(cSurfaceImplementation, alphaPitch, 84);
VELM_LAYOUT_OFFSET(cSurfaceImplementation, alphaRowStep, 88);
VELM_LAYOUT_OFFSET(cSurfaceImplementation, opRow, 92);
VELM_LAYOUT_SIZE(cSurfaceImplementation, 96);
#pragma GCC diagnostic pop
