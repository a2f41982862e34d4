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
