// Image data as the image bank takes and keeps it: the display mode codes and
// their depths, the rows of an image in the bank's layout and its alpha plane,
// the 16-colour source forms, pixel-run records, the stored forms and the
// flags of AddImage, and what AddImage reads of the data it is given.
//
// AddImage takes no length with its data: the caller vouches for the bytes.
// The player and plug-ins hand it data read from files, so they measure that
// data with ImageSourceBytes, which takes its sizes from the same routines as
// AddImage itself (DescribeImageSource, the row and alpha sizes, the pixel-run
// walk). No Windows calls: the readers of stored files use it natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Display mode codes: the low 4 bits of a context's mode word.
enum : int {
  kModeOneBit = 1,
  kModeFourBit = 2,
  kModePalette = 3,
  kModeRGB24 = 4,
  kModeFourBitAlt = 5,
  kModeRGB15 = 6,
  kModeRGB16 = 7,
  kModeRGB32 = 8,
};
// Flags of the mode word and of SetDisplayMode.
enum : unsigned {
  kModeCodeMask = 0xF,
  kModeDisplayModule = 0x10,
  kModeDirect3D11 = 0x40,
  kModeDirect3D8 = 0x80,
};

// Stored forms of an image (ImageHeader::flags).
enum : uint32_t {
  kImageLZ4 = 0x08,          // uint32 unpacked size, then one LZ4 block of the plain form
  kImageAlpha = 0x10,        // an alpha plane follows the pixel rows
  kImageAlphaSwapped = 0x20, // LZ4 only: 32-bit pixels, alpha in byte 4, red and blue exchanged
  kImageRuns = 0x40,         // the run-compressed transparent form (blit source only)
  kImageAlphaPacked = 0x80,  // LZ4 only: 32-bit pixels with alpha in byte 4
};

// Flags of AddImage.
enum : uint32_t {
  kAddSourceMode = 0xF,         // source mode code; 0 = the context's
  kAddSourceMask = 0x10,        // 16-colour source: a transparency mask follows
  kAddShare = 0x20,             // return an identical image's handle
  kAddStoreLZ4 = 0x40,          // store LZ4-packed
  kAddStoreRuns = 0x80,         // store in the run-compressed form
  kAddSourcePixelRuns = 0x700,  // source pixel-run packed; bits >> 8 = unit option
  kAddSourceLZ4 = 0x800,        // source LZ4-packed (N, unpacked size, block)
  kAddAlpha = 0x1000,           // an alpha plane follows the pixel rows
  kAddLZ4AlphaSwapped = 0x2000, // LZ4 source: alpha in byte 4, red and blue exchanged
  kAddSourceRuns = 0x4000,      // source in the run-compressed form
  kAddLZ4AlphaPacked = 0x8000,  // LZ4 source: alpha in byte 4
  kAddAfterLast = 0x10000,      // put the image after the last used handle
  kAddPremultiply = 0x20000,    // premultiply the pixels by their alpha
};

namespace velm {

// Bits per pixel of a mode code; 0 for a code that is no mode.
inline int ModeDepth(int mode) {
  switch (mode) {
    case kModeOneBit:
      return 1;
    case kModeFourBit:
    case kModeFourBitAlt:
      return 4;
    case kModePalette:
      return 8;
    case kModeRGB24:
      return 24;
    case kModeRGB15:
      return 15;
    case kModeRGB16:
      return 16;
    case kModeRGB32:
      return 32;
    default:
      return 0;
  }
}

// Bytes of a row of `width` pixels of `bitsPerPixel` bits, rounded up to whole
// DWORDs: ((width x bits + 31) >> 5) x 4, 15 bits counted as 16: the rows of
// the surfaces the library allocates, of DIB sections, of packed DIBs and of
// an image's alpha plane. 64-bit, so that callers compare it with their own
// limit before narrowing it.
constexpr int64_t DwordRowBytes(int64_t width, int bitsPerPixel) {
  return ((width * (bitsPerPixel == 15 ? 16 : bitsPerPixel) + 31) >> 5) * 4;
}

// Bytes of one row of an image in the bank's layout: depths 1 to 8 take the
// 8-bit row, (width + 1) rounded down to even; 15 and 16 bits 2 x width; 24
// bits ((width + 1) / 2) x 6; 32 bits 4 x width; any other positive depth
// whole bytes of width x depth bits. 0 for a width or depth of 0 or below.
inline uint64_t ImageRowBytes(int64_t width, int depth) {
  if (width <= 0 || depth <= 0) return 0;
  const uint64_t w = static_cast<uint64_t>(width);
  if (depth <= 8) return (w + 1) & ~uint64_t{1};
  if (depth == 15 || depth == 16) return 2 * w;
  if (depth == 24) return ((w + 1) >> 1) * 6;
  if (depth == 32) return 4 * w;
  return (w * static_cast<uint64_t>(depth) + 7) / 8;
}
// Bytes of the rows of an image.
inline uint64_t ComputeImageDataSize(int64_t width, int64_t height, int depth) {
  if (height <= 0) return 0;
  return ImageRowBytes(width, depth) * static_cast<uint64_t>(height);
}
// Bytes of a row of an image's alpha plane: a byte a pixel, the row padded to
// whole DWORDs; and of the whole plane.
inline uint64_t ImageAlphaRowBytes(int64_t width) { return static_cast<uint64_t>(DwordRowBytes(width, 8)); }
inline uint64_t ImageAlphaBytes(int64_t width, int64_t height) {
  return ImageAlphaRowBytes(width) * static_cast<uint64_t>(height);
}

// The 16-colour source forms. Planar (mode 5): four bit planes per row, each
// (width + 15) / 16 16-bit words, and with a mask a fifth plane of the same
// size. Packed (mode 2): two pixels a byte, rows of ((width + 3) AND NOT 3) / 2
// bytes, and with a mask as many rows again. 0 for a width or height below 1.
inline uint64_t Planar4PlaneRowBytes(int width) { return (static_cast<uint64_t>(width) + 15) / 16 * 2; }
inline uint64_t Packed4RowBytes(int width) { return ((static_cast<uint64_t>(width) + 3) & ~uint64_t{3}) / 2; }
inline uint64_t Planar4SourceBytes(int width, int height, int mask) {
  if (width <= 0 || height <= 0) return 0;
  return Planar4PlaneRowBytes(width) * (mask ? 5 : 4) * static_cast<uint64_t>(height);
}
inline uint64_t Packed4SourceBytes(int width, int height, int mask) {
  if (width <= 0 || height <= 0) return 0;
  return Packed4RowBytes(width) * (mask ? 2 : 1) * static_cast<uint64_t>(height);
}

// Pixel-run records, the packing of image data exchanged with the player and
// plug-ins: a byte stream of records, each starting with a control byte c:
//   c = 0          end of data
//   c = 1..127     a run: one unit follows and is repeated c times
//   c = 0x81..0xFF a literal stretch: c - 0x80 units follow as they are
// A unit is 1, 2 or 3 bytes, chosen by an option value: 1 one byte, 2 two
// bytes, 4 three bytes (4 wins over 2, 2 over 1).
inline int PixelRunUnit(int option) { return (option & 4) ? 3 : (option & 2) ? 2 : (option & 1) ? 1 : 0; }

// Unpacks at most `capacity` bytes from `sourceSize` readable bytes into
// `destination`, or only walks the records when it is null. Returns the number
// of bytes written, or -1 when the data is damaged: a record that would write
// past `capacity`, a record that reads past the source, or no end byte. With
// `read`, the bytes of the source read, the end byte included.
inline int64_t UnpackPixelRuns(uint8_t* destination, size_t capacity, const uint8_t* source, size_t sourceSize,
                               int option, size_t* read = nullptr) {
  const size_t unit = static_cast<size_t>(PixelRunUnit(option));
  if (!unit || !source) return -1;
  size_t in = 0, out = 0;
  while (in < sourceSize) {
    const uint8_t control = source[in++];
    if (control == 0) {
      if (read) *read = in;
      return static_cast<int64_t>(out);
    }
    if (control < 0x80) {
      const size_t bytes = size_t{control} * unit;
      if (sourceSize - in < unit || capacity - out < bytes) return -1;
      if (destination)
        for (size_t k = 0; k < control; ++k) std::memcpy(destination + out + k * unit, source + in, unit);
      in += unit;
      out += bytes;
    } else {
      const size_t bytes = size_t{control - 0x80u} * unit;
      if (sourceSize - in < bytes || capacity - out < bytes) return -1;
      if (destination) std::memcpy(destination + out, source + in, bytes);
      in += bytes;
      out += bytes;
    }
  }
  return -1;
}

// The source of an AddImage call as its flags and size describe it.
struct ImageSource {
  int mode;        // the source mode: the flags' low 4 bits, or the context's mode when they are 0
  int depth;       // its bits per pixel; 0 when it is no mode
  uint64_t rows;   // bytes of its pixel rows in its own form (16 colours: packed or planar, with the mask)
  uint64_t alpha;  // bytes of the alpha plane after them (flag 0x1000), in the image layout
};

// The source an image of this size (taken as 16-bit values) and these AddImage
// flags has on a context of `contextMode`; rows 0 when the mode is no mode.
inline ImageSource DescribeImageSource(int width, int height, uint32_t flags, int contextMode) {
  const int w = width & 0xFFFF, h = height & 0xFFFF;
  ImageSource source;
  source.mode = (flags & kAddSourceMode) ? static_cast<int>(flags & kAddSourceMode) : contextMode & kModeCodeMask;
  source.depth = ModeDepth(source.mode);
  const int mask = (flags & kAddSourceMask) != 0;
  if (source.mode == kModeFourBit)
    source.rows = Packed4SourceBytes(w, h, mask);
  else if (source.mode == kModeFourBitAlt)
    source.rows = Planar4SourceBytes(w, h, mask);
  else
    source.rows = ComputeImageDataSize(w, h, source.depth);
  source.alpha = (flags & kAddAlpha) ? ImageAlphaBytes(w, h) : 0;
  return source;
}

// What ImageSourceBytes answers for data that AddImage would refuse before
// reading it whole, or that does not hold what AddImage reads.
constexpr uint64_t kImageSourceRefused = ~uint64_t{0};

// The bytes AddImage reads from `data` for an image of this size and these
// flags on a context of `contextMode`, when the `held` bytes at `data` hold
// them; kImageSourceRefused otherwise, and for the forms AddImage refuses (an
// empty size, no mode, source forms that cannot go together). Reads only
// inside the held bytes. Per source form:
// - pixel-run packed (0x700): the records up to their end byte, which unpack
//   to at most the rows and alpha plane; with the run-compressed form (0x4000)
//   its leading part (the block's size word, row table and run counts) comes
//   first, as it is, and the records unpack the rest of the block;
// - LZ4 (0x800): the length word N and the N bytes after it;
// - run-compressed (0x4000): the block of its size word, then the alpha plane;
// - plain rows, and 16-colour rows (whose converted rows carry no alpha):
//   the rows, then the alpha plane.
inline uint64_t ImageSourceBytes(int width, int height, uint32_t flags, int contextMode, const void* data,
                                 uint64_t held) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (!bytes || (width & 0xFFFF) == 0 || (height & 0xFFFF) == 0) return kImageSourceRefused;
  const ImageSource source = DescribeImageSource(width, height, flags, contextMode);
  if (source.rows == 0) return kImageSourceRefused;
  const bool sixteenColours = source.mode == kModeFourBit || source.mode == kModeFourBitAlt;
  const bool runs = (flags & kAddSourceRuns) != 0;
  const bool lz4 = (flags & kAddSourceLZ4) != 0;
  const int runOption = static_cast<int>((flags & kAddSourcePixelRuns) >> 8);
  if ((lz4 && (runOption || runs || sixteenColours)) || (runs && sixteenColours) || (runs && runOption && source.alpha))
    return kImageSourceRefused;
  auto word = [&](uint64_t at) {
    uint32_t v;
    std::memcpy(&v, bytes + at, 4);
    return uint64_t{v};
  };
  auto fits = [&](uint64_t needed) { return needed <= held ? needed : kImageSourceRefused; };
  // The records of a pixel-run stream at `at`, unpacking to at most `capacity`
  // (sizes beyond the address space walk as far as it goes).
  auto records = [&](uint64_t at, uint64_t capacity) {
    auto bounded = [](uint64_t n) { return n < SIZE_MAX ? static_cast<size_t>(n) : SIZE_MAX; };
    size_t read = 0;
    if (at > held || UnpackPixelRuns(nullptr, bounded(capacity), bytes + at, bounded(held - at), runOption, &read) < 0)
      return kImageSourceRefused;
    return at + read;
  };
  if (runOption && !runs) return records(0, source.rows + source.alpha);
  if (runOption) {
    if (held < 12) return kImageSourceRefused;
    const uint64_t total = word(0), lead = word(8) + 4;
    if (lead < 4 + 8 * static_cast<uint64_t>(height & 0xFFFF) || lead > total) return kImageSourceRefused;
    return records(lead, total - lead);
  }
  if (lz4) {
    if (held < 8 || word(0) < 4) return kImageSourceRefused;
    return fits(4 + word(0));
  }
  if (runs) {
    if (held < 4) return kImageSourceRefused;
    return fits((word(0) < 4 ? 4 : word(0)) + source.alpha);
  }
  return fits(source.rows + (sixteenColours ? 0 : source.alpha));
}

}  // namespace velm
