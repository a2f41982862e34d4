// Depth conversion between the pixel formats, and the expansion of 16-colour
// image rows into 8-bit palette indexes.
//
// Conversions into 15-bit, 16-bit and 8-bit pixels keep black at 0 and never
// produce 0 for another colour: a colour that is not black but packs to 0 is
// stored as 1 (8-bit: the nearest-index search never answers 0 for it in a
// 256-entry palette). 0 is the usual transparent value of images. Channels
// widen by shifting left with zero low bits and narrow by dropping low bits;
// nothing rounds.
#pragma once

#include <cstdint>

#include "pixel/pixel_engine.h"
#include "velm/image_data.h"
#include "velm/pixel.h"

struct SharedPalette;

namespace velm {
namespace pixel {

// One row converter: `count` pixels (at least 1) from `source` to
// `destination`. `palette` is the source palette for 8-bit sources and the
// destination palette for 8-bit destinations; the others ignore it.
typedef void (*ConvertRowFn)(const uint8_t* source, uint8_t* destination, int count, SharedPalette* palette);

void ConvertRow8To15(const uint8_t* source, uint8_t* destination, int count, SharedPalette* palette);
void ConvertRow8To16(const uint8_t* source, uint8_t* destination, int count, SharedPalette* palette);
void ConvertRow8To24(const uint8_t* source, uint8_t* destination, int count, SharedPalette* palette);
void ConvertRow8To32(const uint8_t* source, uint8_t* destination, int count, SharedPalette* palette);
void ConvertRow15To8(const uint8_t* source, uint8_t* destination, int count, SharedPalette* palette);
void ConvertRow15To16(const uint8_t* source, uint8_t* destination, int count, SharedPalette* palette);
void ConvertRow15To24(const uint8_t* source, uint8_t* destination, int count, SharedPalette* palette);
void ConvertRow15To32(const uint8_t* source, uint8_t* destination, int count, SharedPalette* palette);
void ConvertRow16To8(const uint8_t* source, uint8_t* destination, int count, SharedPalette* palette);
void ConvertRow16To15(const uint8_t* source, uint8_t* destination, int count, SharedPalette* palette);
void ConvertRow16To24(const uint8_t* source, uint8_t* destination, int count, SharedPalette* palette);
void ConvertRow16To32(const uint8_t* source, uint8_t* destination, int count, SharedPalette* palette);
void ConvertRow24To8(const uint8_t* source, uint8_t* destination, int count, SharedPalette* palette);
void ConvertRow24To15(const uint8_t* source, uint8_t* destination, int count, SharedPalette* palette);
void ConvertRow24To16(const uint8_t* source, uint8_t* destination, int count, SharedPalette* palette);
void ConvertRow24To32(const uint8_t* source, uint8_t* destination, int count, SharedPalette* palette);
void ConvertRow32To8(const uint8_t* source, uint8_t* destination, int count, SharedPalette* palette);
void ConvertRow32To15(const uint8_t* source, uint8_t* destination, int count, SharedPalette* palette);
void ConvertRow32To16(const uint8_t* source, uint8_t* destination, int count, SharedPalette* palette);
void ConvertRow32To24(const uint8_t* source, uint8_t* destination, int count, SharedPalette* palette);
// Same depth on both sides: writes nothing.
void ConvertRowNothing(const uint8_t* source, uint8_t* destination, int count, SharedPalette* palette);

// The converters by [source row][destination row] (rows of PixelDepth; the
// 15-bit row holds the 5:5:5 converters, the 16-bit row the 5:6:5 ones).
extern const ConvertRowFn ConvertRowTable[PXD_COUNT][PXD_COUNT];

// PXOP_CONVERT_COPY: converts the w x h rectangle at (sx, sy) of the source
// to (dx, dy) of a destination of another depth, one row converter call per
// row (the destination's depthRow picks the converter). Each row starts at its
// own row address on both sides, so rows of either direction in memory
// (rowStep of either sign) stay in order; `destinationRowBytes` (w times the
// destination's bytesPerPixel) is what the caller computed for the row and is
// not needed to find the next one. When the palette a conversion needs is
// missing (8-bit source or destination without one) nothing is written. The
// 15-bit and 16-bit rows share ConvertCopy16, which reads 5:6:5 when the
// source's depth is 16 and 5:5:5 otherwise. Like every pixel routine, these do
// not clip: the caller has.
void ConvertCopy8(PixelDescriptor* dst, int dx, int dy, int destinationRowBytes, const PixelDescriptor* src, int sx,
                  int sy, int w, int h);
void ConvertCopy16(PixelDescriptor* dst, int dx, int dy, int destinationRowBytes, const PixelDescriptor* src, int sx,
                   int sy, int w, int h);
void ConvertCopy24(PixelDescriptor* dst, int dx, int dy, int destinationRowBytes, const PixelDescriptor* src, int sx,
                   int sy, int w, int h);
void ConvertCopy32(PixelDescriptor* dst, int dx, int dy, int destinationRowBytes, const PixelDescriptor* src, int sx,
                   int sy, int w, int h);

}  // namespace pixel

// ---- 16-colour image rows into 8-bit indexes ----
//
// Colour numbers 0-7 become indexes 0-7 and 8-15 become 248-255 (the top
// eight entries of the palette). The destination receives `height` rows of
// Expanded8RowBytes(width) bytes, one after the other; the byte that pads an
// odd row to an even length is 0. With `mask` nonzero a transparency mask
// follows the pixel rows in the source: a masked pixel becomes 0 and a kept
// pixel of colour 0 becomes `replacement`, so that opaque black does not turn
// transparent. Without a mask every pixel keeps its mapped colour. Nothing is
// done for a width or height below 1. The byte counts below are what the
// routines read and write; callers check the data they have against them.

// 8-bit row bytes: width rounded up to even.
uint64_t Expanded8RowBytes(int width);
uint64_t Expanded8Bytes(int width, int height);

// Four bit planes per row, each (width + 15) / 16 words; pixel x is bit
// 7 - (x mod 8) of byte x / 8 of each plane, plane 0 the lowest bit of the
// colour number. The mask has one row of the same plane size per pixel row,
// most significant bit first, a set bit meaning transparent.
// Planar4SourceBytes (velm/image_data.h) gives the bytes read.
void ConvertPlanar4To8(uint8_t* destination, const uint8_t* source, int width, int height, int mask,
                       int replacement);

// Two pixels per byte, the high nibble first, rows of ((width + 3) AND NOT 3)
// / 2 bytes. The mask has the same layout and row size: a pixel is transparent
// when the top bit of its nibble is set.
// Packed4SourceBytes (velm/image_data.h) gives the bytes read.
void ConvertPacked4To8(uint8_t* destination, const uint8_t* source, int width, int height, int mask,
                       int replacement);

}  // namespace velm
