// The pixel engine: the lowest drawing layer of the memory surfaces.
//
// Every surface carries a PixelDescriptor (the run of its fields from width to
// opRow) and points opRow at the row of routines for its pixel format. The
// surface operations clip, lock and pick the routine; the routines here never
// clip, lock, validate or allocate, and are only called with a rectangle of at
// least one pixel that lies inside both surfaces.
//
// Pixel formats (rows of the op table):
//   row 0  8-bit palette index
//   row 1  15-bit word, red bits 10-14, green 5-9, blue 0-4 (bit 15 no colour)
//   row 2  16-bit word, red bits 11-15, green 5-10, blue 0-4
//   row 3  24-bit, bytes blue, green, red (native value 0x00RRGGBB)
//   row 4  32-bit, bytes blue, green, red, X (native value X:R:G:B)
// Colours cross the routines as COLORREF (0x00BBGGRR); conversions between the
// two are bare shifts and masks that never round.
#pragma once

#include <cstdint>

#include "velm/platform.h"

struct SharedPalette;

// Pixel formats, the row index of a format in the op tables.
enum PixelDepth : int { PXD_8 = 0, PXD_15 = 1, PXD_16 = 2, PXD_24 = 3, PXD_32 = 4, PXD_COUNT = 5 };

// Columns of the op table.
enum PixelOp : int {
  PXOP_SET_PIXEL = 0,
  PXOP_GET_PIXEL = 1,
  PXOP_FILL = 2,
  PXOP_BLIT_TRANSPARENT = 3,
  PXOP_BLIT_TRANSPARENT_INK = 4,
  PXOP_COPY = 5,
  PXOP_COPY_INK = 6,
  PXOP_BLIT_CALLBACK_KEYED = 7,
  PXOP_BLIT_CALLBACK = 8,
  PXOP_MIRROR_ROWS = 9,
  PXOP_REPLACE_COLOR = 10,
  PXOP_CONVERT_COPY = 11,
  PXOP_RLE_SIZE = 12,
  PXOP_RLE_BUILD = 13,
  PXOP_COUNT = 14
};

struct PixelOpRow;

// What every pixel routine receives by address: the fields of a surface from
// width to opRow, in this order.
struct PixelDescriptor {
  int32_t width;
  int32_t height;
  int32_t clipLeft;    // inclusive
  int32_t clipTop;     // inclusive
  int32_t clipRight;   // exclusive
  int32_t clipBottom;  // exclusive
  int32_t depth;       // bits per pixel: 8, 15, 16, 24 or 32
  int32_t depthRow;    // PixelDepth of the format
  uint32_t transparentColor;  // COLORREF
  uint32_t transparentValue;  // the same colour as a native pixel value
  uint32_t flags;             // low byte: processor feature word (bit 0 MMX); 0x100 owns alpha plane
  SharedPalette* palette;     // 8-bit surfaces; one reference held
  uint8_t* bitsBlock;         // lowest address of the pixel block (what is freed), null = none
  uint8_t* bits;              // row 0 (the top row)
  int32_t pitch;              // bytes per row, absolute
  int32_t rowStep;            // signed step from row y to row y + 1
  int32_t bytesPerPixel;      // (depth + 7) / 8
  int32_t bottomUp;           // 0, or -1 when rows run upwards in memory
  uint8_t* alphaBlock;        // lowest address of the 8-bit alpha plane, null = none
  uint8_t* alphaBits;         // row 0 of the alpha plane
  int32_t alphaPitch;         // bytes per alpha row, absolute
  int32_t alphaRowStep;       // signed step between alpha rows
  const PixelOpRow* opRow;    // the op-table row of this surface
};
VELM_LAYOUT_OFFSET(PixelDescriptor, width, 0);
VELM_LAYOUT_OFFSET(PixelDescriptor, clipLeft, 8);
VELM_LAYOUT_OFFSET(PixelDescriptor, depth, 24);
VELM_LAYOUT_OFFSET(PixelDescriptor, transparentColor, 32);
VELM_LAYOUT_OFFSET(PixelDescriptor, flags, 40);
VELM_LAYOUT_OFFSET(PixelDescriptor, palette, 44);
VELM_LAYOUT_OFFSET(PixelDescriptor, bitsBlock, 48);
VELM_LAYOUT_OFFSET(PixelDescriptor, bits, 52);
VELM_LAYOUT_OFFSET(PixelDescriptor, pitch, 56);
VELM_LAYOUT_OFFSET(PixelDescriptor, rowStep, 60);
VELM_LAYOUT_OFFSET(PixelDescriptor, bytesPerPixel, 64);
VELM_LAYOUT_OFFSET(PixelDescriptor, bottomUp, 68);
VELM_LAYOUT_OFFSET(PixelDescriptor, alphaBlock, 72);
VELM_LAYOUT_OFFSET(PixelDescriptor, alphaBits, 76);
VELM_LAYOUT_OFFSET(PixelDescriptor, alphaPitch, 80);
VELM_LAYOUT_OFFSET(PixelDescriptor, alphaRowStep, 84);
VELM_LAYOUT_OFFSET(PixelDescriptor, opRow, 88);
VELM_LAYOUT_SIZE(PixelDescriptor, 92);

// Surface flag bits.
enum : uint32_t { kSurfaceMmx = 0x1, kSurfaceFeatureMask = 0xFF, kSurfaceOwnsAlpha = 0x100 };

// A caller's per-pixel routine of the callback blits: (destination COLORREF,
// source COLORREF, user value) -> the COLORREF to store.
typedef uint32_t (*PixelCallback)(uint32_t destination, uint32_t source, intptr_t user);

// Routine types of the op-table columns.
typedef void (*PxSetPixelFn)(PixelDescriptor* d, int x, int y, uint32_t colour);
typedef uint32_t (*PxGetPixelFn)(const PixelDescriptor* d, int x, int y);
typedef void (*PxFillFn)(PixelDescriptor* d, int x, int y, int step, int w, int h, uint32_t colour);
typedef void (*PxBlitFn)(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy,
                         int w, int h);
typedef void (*PxBlitInkFn)(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy,
                            int w, int h, int effect, uint32_t parameter);
typedef void (*PxBlitCallbackFn)(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx,
                                 int sy, int w, int h, PixelCallback callback, intptr_t user);
typedef void (*PxMirrorFn)(PixelDescriptor* d, int x, int y, int step, int w, int h);
// Rows 1-4 take (new COLORREF, old COLORREF) with the row byte count before
// them; the 8-bit row takes indexes in the same places (rowBytes unused).
typedef void (*PxReplaceColorFn)(PixelDescriptor* d, int x, int y, int w, int h, int rowBytes,
                                 uint32_t newValue, uint32_t oldValue);
typedef void (*PxConvertCopyFn)(PixelDescriptor* dst, int dx, int dy, int dstRowBytes, const PixelDescriptor* src,
                                int sx, int sy, int w, int h);
// The run-compressed form: `pixels` is row 0 and `rowStep` the signed step to
// the next row (velm/runs.h).
typedef void (*PxRleSizeFn)(uint32_t* header, const uint8_t* pixels, int w, int h, int rowStep,
                            uint32_t transparentValue);
typedef void (*PxRleBuildFn)(uint8_t* block, const uint8_t* pixels, int w, int h, int rowStep,
                             uint32_t transparentValue);

// One row of the op table: fourteen routine addresses in PixelOp order. An
// empty (null) entry is an operation the format does not offer.
struct PixelOpRow {
  PxSetPixelFn setPixel;
  PxGetPixelFn getPixel;
  PxFillFn fill;
  PxBlitFn blitTransparent;
  PxBlitInkFn blitTransparentInk;
  PxBlitFn copy;
  PxBlitInkFn copyInk;
  PxBlitCallbackFn blitCallbackKeyed;
  PxBlitCallbackFn blitCallback;
  PxMirrorFn mirrorRows;
  PxReplaceColorFn replaceColor;
  PxConvertCopyFn convertCopy;
  PxRleSizeFn rleSize;
  PxRleBuildFn rleBuild;

  // The entry of column `op` as an untyped address (null when empty).
  const void* Entry(int op) const { return reinterpret_cast<const void* const*>(this)[op]; }
};
static_assert(sizeof(PixelOpRow) == PXOP_COUNT * sizeof(void*), "op row: fourteen addresses");

namespace velm {
namespace pixel {

// The op tables: one full row per format and the blit-only rows of surfaces
// over run-compressed pixels (only the four blit columns filled).
extern const PixelOpRow PixelOpTable[PXD_COUNT];
extern const PixelOpRow BlitOnlyOpTable[PXD_COUNT];

// Bits per pixel 0..32 -> PixelDepth row; depth of each row.
extern const uint8_t DepthRowTable[33];
extern const int PixelDepthList[PXD_COUNT];

// Row of a depth (-1 outside 0..32), and the stored bits per pixel of a row
// (15-bit pixels take 16).
inline int DepthRow(int depth) { return depth >= 0 && depth <= 32 ? DepthRowTable[depth] : -1; }
inline int StorageBits(int row) { return row == PXD_8 ? 8 : row == PXD_24 ? 24 : row == PXD_32 ? 32 : 16; }

// COLORREF <-> native values of the formats.
inline uint32_t ColorTo555(uint32_t c) {
  return ((c & 0xF8) << 7) | ((c >> 6) & 0x3E0) | ((c >> 19) & 0x1F);
}
inline uint32_t ColorTo565(uint32_t c) {
  return ((c & 0xF8) << 8) | ((c >> 5) & 0x7E0) | ((c >> 19) & 0x1F);
}
inline uint32_t ColorToRgb(uint32_t c) {  // 0x00BBGGRR -> 0x00RRGGBB
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline uint32_t ColorFrom555(uint32_t v) {
  return ((v >> 7) & 0xF8) | ((v << 6) & 0xF800) | ((v << 19) & 0xF80000);
}
inline uint32_t ColorFrom565(uint32_t v) {
  return ((v >> 8) & 0xF8) | ((v << 5) & 0xFC00) | ((v << 19) & 0xF80000);
}
inline uint32_t ColorFromRgb(uint32_t v) { return ColorToRgb(v); }

// ---- Per-format routines (reached through the rows; Fill8 and ReplaceColor8
// are also called directly with indexes). ----
void SetPixel8(PixelDescriptor* d, int x, int y, uint32_t colour);
void SetPixel15(PixelDescriptor* d, int x, int y, uint32_t colour);
void SetPixel16(PixelDescriptor* d, int x, int y, uint32_t colour);
void SetPixel24(PixelDescriptor* d, int x, int y, uint32_t colour);
void SetPixel32(PixelDescriptor* d, int x, int y, uint32_t colour);
uint32_t GetPixel8(const PixelDescriptor* d, int x, int y);
uint32_t GetPixel15(const PixelDescriptor* d, int x, int y);
uint32_t GetPixel16(const PixelDescriptor* d, int x, int y);
uint32_t GetPixel24(const PixelDescriptor* d, int x, int y);
uint32_t GetPixel32(const PixelDescriptor* d, int x, int y);
void Fill8(PixelDescriptor* d, int x, int y, int step, int w, int h, uint32_t index);
void Fill15(PixelDescriptor* d, int x, int y, int step, int w, int h, uint32_t colour);
void Fill16(PixelDescriptor* d, int x, int y, int step, int w, int h, uint32_t colour);
void Fill24(PixelDescriptor* d, int x, int y, int step, int w, int h, uint32_t colour);
void Fill32(PixelDescriptor* d, int x, int y, int step, int w, int h, uint32_t colour);
void BlitTransparent8(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h);
void BlitTransparent16(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h);
void BlitTransparent24(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h);
void BlitTransparent32(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h);
void BlitTransparentInk8(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                         int h, int effect, uint32_t parameter);
void BlitTransparentInk16(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                          int h, int effect, uint32_t parameter);
void BlitTransparentInk24(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                          int h, int effect, uint32_t parameter);
void BlitTransparentInk32(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                          int h, int effect, uint32_t parameter);
void CopyInk8(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
              int effect, uint32_t parameter);
void CopyInk16(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
               int effect, uint32_t parameter);
void CopyInk24(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
               int effect, uint32_t parameter);
void CopyInk32(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
               int effect, uint32_t parameter);
void BlitCallbackKeyed8(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                        int h, PixelCallback callback, intptr_t user);
void BlitCallbackKeyed15(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                         int h, PixelCallback callback, intptr_t user);
void BlitCallbackKeyed16(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                         int h, PixelCallback callback, intptr_t user);
void BlitCallbackKeyed24(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                         int h, PixelCallback callback, intptr_t user);
void BlitCallbackKeyed32(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                         int h, PixelCallback callback, intptr_t user);
void BlitCallback8(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
                   PixelCallback callback, intptr_t user);
void BlitCallback15(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
                    PixelCallback callback, intptr_t user);
void BlitCallback16(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
                    PixelCallback callback, intptr_t user);
void BlitCallback24(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
                    PixelCallback callback, intptr_t user);
void BlitCallback32(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
                    PixelCallback callback, intptr_t user);
void MirrorRows8(PixelDescriptor* d, int x, int y, int step, int w, int h);
void MirrorRows16(PixelDescriptor* d, int x, int y, int step, int w, int h);
void MirrorRows24(PixelDescriptor* d, int x, int y, int step, int w, int h);
void MirrorRows32(PixelDescriptor* d, int x, int y, int step, int w, int h);
// 8-bit: new and old are indexes.
void ReplaceColor8(PixelDescriptor* d, int x, int y, int w, int h, uint32_t newIndex, uint32_t oldIndex);
void ReplaceColor16(PixelDescriptor* d, int x, int y, int w, int h, int rowBytes, uint32_t newColour,
                    uint32_t oldColour);
void ReplaceColor24(PixelDescriptor* d, int x, int y, int w, int h, int rowBytes, uint32_t newColour,
                    uint32_t oldColour);
void ReplaceColor32(PixelDescriptor* d, int x, int y, int w, int h, int rowBytes, uint32_t newColour,
                    uint32_t oldColour);

// PXOP_COPY of every format: byte-for-byte copy of a w x h rectangle.
void CopyRect(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h);

// The row copier: h rows of n bytes; after each row both addresses advance by
// their advance. Forward moves each row from its first byte; backward gets the
// addresses one past the end of the first row to process and moves each row
// from its end (for overlapping moves to higher addresses).
enum RowDirection : int { kRowsForward = 0, kRowsBackward = 1 };
void CopyRows(const uint8_t* src, uint8_t* dst, int n, int h, intptr_t srcAdvance, intptr_t dstAdvance,
              RowDirection direction);

// ---- Direct routines: moves, transparency tests, opaque bounds, remap,
// stretching. ----

// Rectangle {left, top, right, bottom}, right and bottom exclusive.
struct PixelRect {
  int32_t left, top, right, bottom;
};

// Overlap-safe move of a w x h rectangle inside one pixel buffer.
void MoveRectOverlapped(PixelDescriptor* d, int dx, int dy, int sx, int sy, int w, int h);
// Exchanges rows y + i and y + h - 1 - i (n bytes from column x) for the top half.
void SwapRowsVertical(PixelDescriptor* d, int x, int y, int step, int w, int h, int rowBytes);
// 1 when every pixel equals transparentValue / when none does.
int IsAllTransparent(const PixelDescriptor* d);
int HasNoTransparentPixel(const PixelDescriptor* d);
// Bounding box of the pixels that differ from transparentValue: 1 with the
// rectangle filled; 0 (rectangle untouched) for an empty surface or one
// without such a pixel.
int FindOpaqueBounds(const PixelDescriptor* d, PixelRect* out);
// Every byte of the w x h block from bits (rows step apart) becomes table[byte];
// a null table changes nothing.
void RemapIndexes8(PixelDescriptor* d, int step, int w, int h, const uint8_t* table);
// Nearest-pixel stretch of the source rectangle (sw x sh at sx, sy) onto the
// destination rectangle (dw x dh at dx, dy), both of the same format; the
// clipped form writes only inside the destination's clip rectangle.
void StretchPixels(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int dw, int dh,
                   int sw, int sh);
void StretchPixelsClipped(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int dw,
                          int dh, int sw, int sh);

// Per-format helpers used outside the op rows (indexed by PixelDepth; rows 1
// and 2 share). ReadPixel reads the native value at *pos and advances *pos.
typedef uint32_t (*ReadPixelFn)(const uint8_t** pos);
// Stretches one row: hStep is (dw << 16) / sw.
typedef void (*StretchRowFn)(const uint8_t* src, uint8_t* dst, int dw, int sw, uint32_t hStep);
// As StretchRowFn, writing only destination columns inside [clipLeft, clipRight);
// dx is the destination column of the row's first pixel.
typedef void (*StretchRowClippedFn)(const uint8_t* src, uint8_t* dst, int dw, int sw, uint32_t hStep, int dx,
                                    int clipLeft, int clipRight);
extern const ReadPixelFn ReadPixelTable[PXD_COUNT];
extern const StretchRowFn StretchRowTable[PXD_COUNT];
extern const StretchRowClippedFn StretchRowClippedTable[PXD_COUNT];

}  // namespace pixel
}  // namespace velm
