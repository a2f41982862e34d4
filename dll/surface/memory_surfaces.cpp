// Memory surfaces: cBufferSurface (library-owned rows), cAlphaBufferSurface
// (8-bit grey surfaces over alpha planes) and cDIBSurface (a packed DIB shown
// in place).
#include "palette/palettes.h"
#include "surface/memory_surfaces.h"

#include <climits>
#include <cstring>
#include <new>

#include "pixel/pixel_engine.h"
#include "velm/image_data.h"
#include "surface/packed_dib.h"
#include "surface/surface_writes.h"
#include "velm/memory.h"
#include "velm/palette.h"
#include "velm/pixel.h"
#include "velm/stream.h"

namespace {

// Largest pixel block the memory surfaces make or show: pitch x height must
// stay a positive int, the type every row offset and file length here uses.
constexpr int64_t kMaxPixelBytes = INT_MAX - 16;

// Rounds a block address up to the next multiple of 8.
inline uint8_t* Align8(uint8_t* block) {
  return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + 7) & ~static_cast<uintptr_t>(7));
}

// A new pixel block for `pitch` x `height` bytes plus `extra` bytes of slack
// for the alignment; null when the size is out of range or memory runs out.
uint8_t* AllocatePixels(int pitch, int height, int extra) {
  if (pitch < 0 || height < 0) return nullptr;
  const int64_t bytes = static_cast<int64_t>(pitch) * height;
  if (bytes > kMaxPixelBytes) return nullptr;
  void* block = nullptr;
  if (!MemAlloc(static_cast<size_t>(bytes + extra), &block)) return nullptr;
  return static_cast<uint8_t*>(block);
}

// ---- The library's grey palette ----
//
// One per process, made by the first alpha surface over a buffer: entry i is
// (i, i, i). The process keeps one reference for its whole life, so the
// palette outlives the palette list of the thread that made it; every surface
// takes a reference of its own.
SRWLOCK g_greyLock = SRWLOCK_INIT;
SharedPalette* g_greyPalette = nullptr;

SharedPalette* GreyPalette() {
  AcquireSRWLockExclusive(&g_greyLock);
  if (!g_greyPalette) {
    LogPalette256 grey;
    grey.palVersion = 0x300;
    grey.palNumEntries = kPaletteEntries;
    for (int i = 0; i < kPaletteEntries; ++i) {
      const BYTE v = static_cast<BYTE>(i);
      grey.palPalEntry[i] = PALETTEENTRY{v, v, v, 0};
    }
    // Fails when the calling thread has no palette list; a later call tries
    // again.
    SharedPalette* palette = AcquireSharedPalette(reinterpret_cast<const LOGPALETTE*>(&grey));
    if (palette) {
      // Without its cache the palette still answers (searching its entries),
      // so a cache that cannot be built now is not a failure.
      BuildPaletteCache(palette);
      g_greyPalette = palette;
    }
  }
  SharedPalette* palette = g_greyPalette;
  ReleaseSRWLockExclusive(&g_greyLock);
  return palette;
}

}  // namespace

// ---- cBufferSurface ----

cBufferSurface::cBufferSurface() : cSurfaceImplementation() { opRow = nullptr; }

cBufferSurface::~cBufferSurface() {
  if (bitsBlock) MemFree(reinterpret_cast<void**>(&bitsBlock));
  bits = nullptr;
}

void cBufferSurface::DeleteThis(int deleteFlags) {
  this->~cBufferSurface();
  if (deleteFlags & kDeleteFree) ::operator delete(this);
}

cSurfaceImplementation* cBufferSurface::CreateCompatible(int w, int h) {
  if (w < 0 || h < 0) return nullptr;
  const int newPitch = LibraryPitch(w, depth);
  if (w > 0 && newPitch == 0) return nullptr;
  uint8_t* block = AllocatePixels(newPitch, h, 7);
  if (!block) return nullptr;
  cBufferSurface* surface = new (std::nothrow) cBufferSurface();
  if (!surface) {
    MemFree(reinterpret_cast<void**>(&block));
    return nullptr;
  }
  surface->CopyFormat(this, w, h, newPitch);
  // The fresh block is laid out top-down whatever this surface's rows do.
  surface->bottomUp = 0;
  surface->rowStep = newPitch;
  surface->bitsBlock = block;
  surface->bits = Align8(block);
  return surface;
}

int cBufferSurface::Reallocate(int w, int h) {
  if (w < 0 || h < 0) return 0;
  velm::NoteSurfaceWrite();
  const int newPitch = LibraryPitch(w, depth);
  if (w > 0 && newPitch == 0) return 0;
  uint8_t* block = AllocatePixels(newPitch, h, 7);
  if (!block) return 0;
  pitch = newPitch;
  rowStep = newPitch;
  bottomUp = 0;
  width = w;
  height = h;
  clipLeft = 0;
  clipTop = 0;
  clipRight = w;
  clipBottom = h;
  if (bitsBlock) MemFree(reinterpret_cast<void**>(&bitsBlock));
  bitsBlock = block;
  bits = Align8(block);
  FreeAlphaPlane();
  return 1;
}

int cBufferSurface::ReadBits(HANDLE file) {
  if (!bits || pitch < 0 || height < 0) return 0;
  velm::NoteSurfaceWrite();
  const int64_t bytes = static_cast<int64_t>(pitch) * height;
  if (bytes > kMaxPixelBytes) return 0;
  return ReadFileHandleExact(file, bits, static_cast<int>(bytes)) == FILE_OK ? 1 : 0;
}

int cBufferSurface::WriteBits(HANDLE file) {
  if (!bits || pitch < 0 || height < 0) return 0;
  const int64_t bytes = static_cast<int64_t>(pitch) * height;
  if (bytes > kMaxPixelBytes) return 0;
  return WriteFileHandle(file, bits, static_cast<int>(bytes)) == FILE_OK ? 1 : 0;
}

// ---- cAlphaBufferSurface ----

cAlphaBufferSurface::cAlphaBufferSurface() : cSurfaceImplementation(), ownsPixels(0) { opRow = nullptr; }

cAlphaBufferSurface::~cAlphaBufferSurface() {
  if (ownsPixels && bitsBlock) MemFree(reinterpret_cast<void**>(&bitsBlock));
  bitsBlock = nullptr;
  bits = nullptr;
  ownsPixels = 0;
}

void cAlphaBufferSurface::DeleteThis(int deleteFlags) {
  this->~cAlphaBufferSurface();
  if (deleteFlags & kDeleteFree) ::operator delete(this);
}

int cAlphaBufferSurface::InitOverBuffer(uint8_t* buffer, int w, int h, int bufferPitch) {
  velm::NoteSurfaceWrite();
  if (ownsPixels && bitsBlock) MemFree(reinterpret_cast<void**>(&bitsBlock));
  ownsPixels = 0;
  bitsBlock = nullptr;
  bits = nullptr;
  FreeAlphaPlane();
  if (w < 0 || h < 0 || bufferPitch == INT_MIN) {
    width = height = 0;
    clipLeft = clipTop = clipRight = clipBottom = 0;
    return 0;
  }
  SetDepth(8);
  width = w;
  height = h;
  pitch = bufferPitch < 0 ? -bufferPitch : bufferPitch;
  rowStep = bufferPitch;
  bottomUp = bufferPitch < 0 ? -1 : 0;
  bitsBlock = buffer;
  bits = buffer;
  clipLeft = 0;
  clipTop = 0;
  clipRight = w;
  clipBottom = h;
  SharedPalette* grey = GreyPalette();
  ReplacePalette(grey);
  return grey ? 1 : 0;
}

cSurfaceImplementation* cAlphaBufferSurface::CreateCompatible(int w, int h) {
  if (w < 0 || h < 0) return nullptr;
  const int64_t rowBytes = velm::DwordRowBytes(w, 8);
  if (rowBytes > INT_MAX) return nullptr;
  const int newPitch = static_cast<int>(rowBytes);
  uint8_t* block = AllocatePixels(newPitch, h, 8);
  if (!block) return nullptr;
  cAlphaBufferSurface* surface = new (std::nothrow) cAlphaBufferSurface();
  if (!surface) {
    MemFree(reinterpret_cast<void**>(&block));
    return nullptr;
  }
  surface->CopyFormat(this, w, h, newPitch);
  // A surface over a buffer whose rows run upwards still makes a top-down
  // block: the rows of the new block must not start below its address.
  surface->bottomUp = 0;
  surface->rowStep = newPitch;
  surface->bitsBlock = block;
  surface->bits = Align8(block);
  surface->ownsPixels = 1;
  return surface;
}

int cAlphaBufferSurface::Reallocate(int, int) { return 0; }

// ---- cDIBSurface ----

namespace {

// Colour masks of the accepted BI_BITFIELDS layouts.
struct BitFields {
  uint32_t red, green, blue;
};

bool MasksAre(const BitFields& m, uint32_t red, uint32_t green, uint32_t blue) {
  return m.red == red && m.green == green && m.blue == blue;
}

}  // namespace

cDIBSurface::cDIBSurface() : cSurfaceImplementation() { opRow = nullptr; }

cDIBSurface::~cDIBSurface() {
  bitsBlock = nullptr;
  bits = nullptr;
}

void cDIBSurface::DeleteThis(int deleteFlags) {
  this->~cDIBSurface();
  if (deleteFlags & kDeleteFree) ::operator delete(this);
}

cSurfaceImplementation* cDIBSurface::CreateCompatible(int, int) { return nullptr; }

int cDIBSurface::ChangeDepth(int) { return 0; }

void cDIBSurface::Clear() {
  velm::NoteSurfaceWrite();
  FreeAlphaPlane();
  ReplacePalette(nullptr);
  width = height = 0;
  clipLeft = clipTop = clipRight = clipBottom = 0;
  depth = depthRow = 0;
  bytesPerPixel = 0;
  pitch = rowStep = 0;
  bottomUp = 0;
  bitsBlock = nullptr;
  bits = nullptr;
  opRow = nullptr;
}

int cDIBSurface::InitFromBitmapInfo(const BITMAPINFOHEADER* header, void* dibBits, int usePalette) {
  Clear();
  if (!header) return kDIBUnreadable;

  // The packed-DIB checks and layout shared with the BMP readers: header
  // variants that share the 40-byte layout, the masks of BI_BITFIELDS, the
  // colour table, and above 8 bits the table that is only a hint but still
  // lies before the pixels when they follow the header.
  velm::DIBLayout layout;
  if (velm::CheckDIBHeader(header, true, &layout) != velm::kDIBReadable) return kDIBUnreadable;

  // Pixels of fewer than 8 bits are not stored one per byte: the caller
  // expands them first.
  const int bitCount = layout.bitCount;
  if (bitCount < 8) return kDIBUnreadable;
  int newDepth = bitCount == 16 ? 15 : bitCount;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(header);
  if (header->biCompression == BI_BITFIELDS) {
    BitFields masks;
    std::memcpy(&masks, base + 40, sizeof(masks));
    if (bitCount == 16 && MasksAre(masks, 0x7C00, 0x3E0, 0x1F))
      newDepth = 15;
    else if (bitCount == 16 && MasksAre(masks, 0xF800, 0x7E0, 0x1F))
      newDepth = 16;
    else if (bitCount == 32 && MasksAre(masks, 0xFF0000, 0xFF00, 0xFF))
      newDepth = 32;
    else
      return kDIBUnreadable;
  }
  const size_t pixelOffset = layout.pixelOffset;
  const int colourCount = layout.colourCount;
  const size_t hintBytes = layout.hintBytes;

  const LONG dibWidth = header->biWidth;
  const LONG dibHeight = header->biHeight;
  const int rows = dibHeight < 0 ? -dibHeight : dibHeight;
  const int rowBytes = static_cast<int>(layout.rowBytes);

  SharedPalette* dibPalette = nullptr;
  if (bitCount == 8 && usePalette) {
    LogPalette256 logPalette;
    std::memset(&logPalette, 0, sizeof(logPalette));
    logPalette.palVersion = 0x300;
    logPalette.palNumEntries = kPaletteEntries;
    const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(base + pixelOffset - 4 * static_cast<size_t>(colourCount));
    velm::RGBQuadsToPalette(logPalette.palPalEntry, table, colourCount);
    dibPalette = AcquireSharedPalette(reinterpret_cast<const LOGPALETTE*>(&logPalette));
    if (!dibPalette) return kDIBNoMemory;
  }

  uint8_t* block = dibBits ? static_cast<uint8_t*>(dibBits) : const_cast<uint8_t*>(base + pixelOffset + hintBytes);
  width = dibWidth;
  height = rows;
  clipRight = dibWidth;
  clipBottom = rows;
  SetDepth(newDepth);
  pitch = rowBytes;
  bitsBlock = block;
  if (dibHeight > 0) {
    bottomUp = -1;
    rowStep = -rowBytes;
    bits = block + static_cast<intptr_t>(rows - 1) * rowBytes;
  } else {
    bottomUp = 0;
    rowStep = rowBytes;
    bits = block;
  }
  if (dibPalette) {
    ReplacePalette(dibPalette);
    ReleasePalette(dibPalette);  // ReplacePalette took the surface's own reference
  }

  if (newDepth == 32) {
    // The fourth byte of every pixel becomes the alpha plane. Bitmaps whose
    // fourth bytes are all 255 are opaque; so are those whose fourth bytes
    // are all 0, which is how most 32-bit bitmaps leave a byte they do not
    // use.
    if (!Lock()) {
      Clear();
      return kDIBUnreadable;
    }
    uint8_t* plane = CreateAlphaPlane();
    if (!plane) {
      Unlock();
      Clear();
      return kDIBNoMemory;
    }
    bool allOpaque = true;
    bool allZero = true;
    for (int y = 0; y < rows; ++y) {
      const uint8_t* row = bits + static_cast<intptr_t>(y) * rowStep;
      uint8_t* alphaRow = plane + static_cast<intptr_t>(y) * alphaRowStep;
      for (int x = 0; x < dibWidth; ++x) {
        const uint8_t a = row[4 * x + 3];
        alphaRow[x] = a;
        allOpaque = allOpaque && a == 255;
        allZero = allZero && a == 0;
      }
    }
    Unlock();
    if (allOpaque || allZero) FreeAlphaPlane();
  }
  return kDIBShown;
}
