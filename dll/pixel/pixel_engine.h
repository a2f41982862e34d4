// The pixel engine's tables and routines: the op tables, the depth rows, the
// colour packing of the formats, the per-format routines the op rows point at
// and the direct routines the surface operations call. The layout the rows
// share with the surface object is in velm/pixel.h; everything here is
// internal to the library.
#pragma once

#include <cstdint>

#include "velm/pixel.h"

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
// The same stretch in the transparent mode, as if stretched into a surface of
// the source's format and drawn with that format's keyed blit
// (PXOP_BLIT_TRANSPARENT): source pixels equal to the source's transparent
// value are skipped; only the clip rectangle is written. The source has no
// alpha plane. False (nothing drawn) when its work memory cannot be had.
bool StretchPixelsKeyed(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int dw,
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
