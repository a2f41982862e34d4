// The run-compressed transparent form of image pixels (RunCompressedBlock).
//
// Sprites are mostly transparent; in this form each row keeps its transparent
// runs as counts only and its other pixels copied out, so a blit skips the
// transparent runs without testing a pixel. The form is stored in image data,
// so its layout is a file format (every integer little-endian, offsets from the
// block's first byte):
//
//   0              uint32   total size: 4 + 8 x height + count bytes + pixel bytes
//   4              8 x h    row table: per row, top row first, two uint32
//                           {counts offset, pixels offset}, both counted from
//                           block offset 4 (the start of the row table)
//   4 + 8h         counts   the (skip, copy) byte pairs of all rows, in pixels
//   4 + 8h + cb    pixels   the copied pixels of all rows in the native layout
//
// The pairs of a row cover exactly its width. A row begins with a skip count (0
// when its first pixel is opaque); a row ending in transparent pixels ends with
// a pair whose copy count is 0. A run of 256 pixels or more is written as 255
// followed by 0 for the other kind of run, as often as needed, then the
// remainder: a transparent run of 300 is 255, 0, 45.
//
// Transparent pixels equal the surface's transparentValue over the pixel's
// whole width (all four bytes at 32 bits).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/pixel_engine.h"
#include "velm/pixel.h"
#include "velm/result_codes.h"

namespace velm {
namespace pixel {

enum : uint32_t {
  kRunBlockHeaderBytes = 4,  // the total size word
  kRunRowEntryBytes = 8,     // {counts offset, pixels offset}
  kRunMaxCount = 255,        // the largest count a byte holds
};

// ValidateRunCompressed answers ERR_BAD_DATA for a block that cannot be
// blitted safely.

// ---- Measuring and building (op columns PXOP_RLE_SIZE and PXOP_RLE_BUILD) ----
//
// `pixels` is the address of row 0 and `rowStep` the signed step from one row
// to the next, so top-down and bottom-up surfaces are read in their visual
// order. Width and height are at least 1.
//
// Measure writes {total size, 8 x height, 8 x height + count bytes} to
// header[0..2]. A form whose total size would not fit in 32 bits cannot be
// stored: the header is then {0, 0, 0}, which callers take as "keep the plain
// pixels".
//
// Build fills the row table, counts and pixels of a block whose first 12 bytes
// hold the header that Measure produced for the same pixels and transparent
// value (the third word doubles as the first row's pixels offset).
void MeasureRuns8(uint32_t* header, const uint8_t* pixels, int w, int h, int rowStep, uint32_t transparentValue);
void MeasureRuns16(uint32_t* header, const uint8_t* pixels, int w, int h, int rowStep, uint32_t transparentValue);
void MeasureRuns24(uint32_t* header, const uint8_t* pixels, int w, int h, int rowStep, uint32_t transparentValue);
void MeasureRuns32(uint32_t* header, const uint8_t* pixels, int w, int h, int rowStep, uint32_t transparentValue);
void BuildRuns8(uint8_t* block, const uint8_t* pixels, int w, int h, int rowStep, uint32_t transparentValue);
void BuildRuns16(uint8_t* block, const uint8_t* pixels, int w, int h, int rowStep, uint32_t transparentValue);
void BuildRuns24(uint8_t* block, const uint8_t* pixels, int w, int h, int rowStep, uint32_t transparentValue);
void BuildRuns32(uint8_t* block, const uint8_t* pixels, int w, int h, int rowStep, uint32_t transparentValue);

// What a surface's GetRunCompressedSize and BuildRunCompressed do: the op of
// the surface's full row over its `bits` with its `rowStep` (so rows come in
// visual order whatever the surface's orientation) and its transparentValue.
// Measure returns header[0] (0 for a surface without pixels or op, or a form
// too large); Build returns 1 when it wrote the block.
uint32_t MeasureRunCompressed(const PixelDescriptor* d, uint32_t* header);
int BuildRunCompressed(const PixelDescriptor* d, uint8_t* block);

// ---- Validation ----
//
// The blits trust their block. A block read from application data is checked
// once, when an image surface is attached to it: `size` bytes are readable
// from `block`; the image is width x height pixels of `depth` bits. The block
// is refused (ERR_BAD_DATA) unless its total size lies inside `size`, every
// row entry stands where the previous row's pairs and pixels end (the first
// right after the row table), every count lies before the pixel stream, every
// row's pairs add up to exactly the width without passing it, and every copied
// pixel lies inside the total size. Returns 0 for a sound block.
int ValidateRunCompressed(const uint8_t* block, size_t size, int width, int height, int depth);

// ---- Blits from a run-compressed source (the blit-only op rows) ----
//
// The ordinary blit arguments; the source descriptor's `bits` points at the
// block and its `width` is the image width; the rectangle lies inside the
// image and the destination (no bounds are tested). The alpha plane is not
// used.
//   BlitRunsTransparent     transparent runs leave the destination, opaque
//                           runs are copied
//   BlitRunsTransparentInk  opaque runs through the effect's InkRow
//   BlitRunsCopy            transparent runs filled with the source's
//                           transparentValue, opaque runs copied
//   BlitRunsCopyInk         transparent runs through the effect's
//                           InkRowConstant, opaque runs through its InkRow
// The ink forms draw nothing when the effect has no routines (or the routines
// they need are still empty). The 15-bit and 16-bit forms pick the 5:5:5 or
// 5:6:5 ink set by the source's depth.
void BlitRunsTransparent8(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                          int h);
void BlitRunsTransparent16(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                           int h);
void BlitRunsTransparent24(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                           int h);
void BlitRunsTransparent32(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                           int h);
void BlitRunsCopy8(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h);
void BlitRunsCopy16(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h);
void BlitRunsCopy24(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h);
void BlitRunsCopy32(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h);
void BlitRunsTransparentInk8(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                             int h, int effect, uint32_t parameter);
void BlitRunsTransparentInk16(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy,
                              int w, int h, int effect, uint32_t parameter);
void BlitRunsTransparentInk24(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy,
                              int w, int h, int effect, uint32_t parameter);
void BlitRunsTransparentInk32(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy,
                              int w, int h, int effect, uint32_t parameter);
void BlitRunsCopyInk8(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
                      int effect, uint32_t parameter);
void BlitRunsCopyInk16(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
                       int effect, uint32_t parameter);
void BlitRunsCopyInk24(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
                       int effect, uint32_t parameter);
void BlitRunsCopyInk32(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
                       int effect, uint32_t parameter);

}  // namespace pixel
}  // namespace velm
