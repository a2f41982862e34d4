// Memory surfaces: the rows that cBufferSurface allocates and resizes, its
// pixel file transfer, alpha surfaces over buffers with the library's grey
// palette, and packed DIBs shown by cDIBSurface (accepted and refused headers,
// where the pixels are found, the palette and the alpha plane).
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "core/seams.h"
#include "pixel/pixel_engine.h"
#include "support/files.h"
#include "support/guard.h"
#include "surface/memory_surfaces.h"
#include "velm/memory.h"
#include "velm/palette.h"
#include "velm/pixel.h"
#include "velm/stream.h"

using velm::pixel::PixelOpTable;

namespace {

struct SurfaceRelease {
  void operator()(cSurfaceImplementation* s) const { s->Release(); }
};
using SurfacePtr = std::unique_ptr<cSurfaceImplementation, SurfaceRelease>;

// The thread's palette list for the length of a test.
class MemSurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override { InitThreadPalettes(); }
  void TearDown() override { ReleaseThreadPalettes(); }

  // A formatted prototype without pixels, as the surface library makes them.
  static SurfacePtr Prototype(int depth) {
    cBufferSurface* s = new cBufferSurface();
    EXPECT_EQ(1, s->ChangeDepth(depth));
    return SurfacePtr(s);
  }
};

// Every byte of every row can be written and read back: the rows lie inside
// memory that belongs to the surface.
void WriteAllRows(cSurfaceImplementation* s) {
  for (int y = 0; y < s->height; ++y) {
    uint8_t* row = s->bits + static_cast<intptr_t>(y) * s->rowStep;
    std::memset(row, 0x5A ^ y, s->pitch);
  }
  for (int y = 0; y < s->height; ++y) {
    const uint8_t* row = s->bits + static_cast<intptr_t>(y) * s->rowStep;
    for (int i = 0; i < s->pitch; ++i) ASSERT_EQ(static_cast<uint8_t>(0x5A ^ y), row[i]) << "row " << y;
  }
}

// ---- cBufferSurface ----

struct LayoutCase {
  int depth, width, height, pitch;
};
const LayoutCase kLayouts[] = {
    {16, 3, 5, 8}, {8, 5, 3, 8},  {15, 3, 4, 8},  {24, 5, 2, 16}, {32, 3, 3, 12},
    {8, 1, 7, 4},  {24, 1, 1, 4}, {8, 8, 9, 8},   {32, 1, 5, 4},  {15, 1, 1, 4},
};

// CreateCompatible and Reallocate both lay rows out by the library pitch, in
// a block of pitch x height + 7 bytes (its end against the guard page) with
// the first row 8-byte aligned.
TEST_F(MemSurfaceTest, BufferRowsFollowThePitchRuleInAnAlignedBlock) {
  velm::SetGuardPageMode(true);
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(::testing::Message() << c.depth << "-bit, " << c.width << " x " << c.height);
    SurfacePtr proto = Prototype(c.depth);
    for (int viaReallocate = 0; viaReallocate < 2; ++viaReallocate) {
      SCOPED_TRACE(viaReallocate ? "Reallocate" : "CreateCompatible");
      SurfacePtr s;
      if (viaReallocate) {
        s = Prototype(c.depth);
        ASSERT_EQ(1, s->Reallocate(c.width, c.height));
      } else {
        s.reset(proto->CreateCompatible(c.width, c.height));
        ASSERT_NE(nullptr, s);
      }
      EXPECT_EQ(c.pitch, s->pitch);
      EXPECT_EQ(c.pitch, s->rowStep);
      EXPECT_EQ(0, s->bottomUp);
      EXPECT_EQ(c.width, s->width);
      EXPECT_EQ(c.height, s->height);
      EXPECT_EQ(0, s->clipLeft);
      EXPECT_EQ(0, s->clipTop);
      EXPECT_EQ(c.width, s->clipRight);
      EXPECT_EQ(c.height, s->clipBottom);
      EXPECT_EQ(c.depth, s->depth);
      EXPECT_EQ(&PixelOpTable[velm::pixel::DepthRow(c.depth)], s->opRow);
      EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(s->bits) % 8);
      ASSERT_GE(s->bits, s->bitsBlock);
      const size_t blockSize = static_cast<size_t>(c.pitch) * c.height + 7;
      EXPECT_FALSE(velmtest::IsInaccessible(s->bitsBlock + blockSize - 1));
      EXPECT_TRUE(velmtest::IsInaccessible(s->bitsBlock + blockSize));
      WriteAllRows(s.get());
    }
  }
}

// The new surface takes the prototype's format: palette (one more
// reference), transparent colour and value.
TEST_F(MemSurfaceTest, BufferCreateCompatibleCopiesTheFormat) {
  SurfacePtr proto = Prototype(8);
  SharedPalette* palette = proto->palette;
  ASSERT_NE(nullptr, palette);
  proto->SetTransparentColor(RGB(255, 0, 0));
  const int references = palette->references;
  {
    SurfacePtr s(proto->CreateCompatible(10, 4));
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(palette, s->palette);
    EXPECT_EQ(references + 1, palette->references);
    EXPECT_EQ(proto->transparentColor, s->transparentColor);
    EXPECT_EQ(proto->transparentValue, s->transparentValue);
    EXPECT_EQ(1, s->SetPixel(9, 3, RGB(255, 0, 0)));
    uint32_t colour = 0;
    EXPECT_EQ(1, s->GetPixel(9, 3, &colour));
    EXPECT_EQ(proto->transparentColor, colour);
  }
  EXPECT_EQ(references, palette->references);
}

// Reallocate gives a surface that had pixels a new block: whole clip, no
// alpha plane, the old block freed.
TEST_F(MemSurfaceTest, BufferReallocateReplacesBlockClipAndAlphaPlane) {
  velm::SetGuardPageMode(true);
  SurfacePtr s = Prototype(32);
  ASSERT_EQ(1, s->Reallocate(6, 6));
  uint8_t* oldBlock = s->bitsBlock;
  s->SetClipRect(1, 1, 2, 2);
  ASSERT_NE(nullptr, s->CreateAlphaPlane());
  ASSERT_EQ(1, s->Reallocate(9, 2));
  EXPECT_NE(oldBlock, s->bitsBlock);
  EXPECT_TRUE(velmtest::IsInaccessible(oldBlock));
  EXPECT_EQ(0, s->HasAlphaPlane());
  EXPECT_EQ(9, s->clipRight);
  EXPECT_EQ(2, s->clipBottom);
  EXPECT_EQ(36, s->pitch);
  WriteAllRows(s.get());
}

// When memory runs out (or the size cannot be held) nothing changes and no
// surface is made.
TEST_F(MemSurfaceTest, BufferAllocationFailuresLeaveEverythingAsItWas) {
  SurfacePtr s = Prototype(16);
  ASSERT_EQ(1, s->Reallocate(5, 5));
  ASSERT_NE(nullptr, s->CreateAlphaPlane());
  s->SetClipRect(1, 2, 3, 2);
  const PixelDescriptor before = *s->Descriptor();

  velm::InjectAllocFailures(0, 2);
  EXPECT_EQ(0, s->Reallocate(8, 8));
  velm::InjectAllocFailures(0, 2);
  EXPECT_EQ(nullptr, s->CreateCompatible(8, 8));
  velm::ClearAllocFailures();

  struct Size {
    int width, height;
  };
  const Size unusable[] = {{-1, 4}, {4, -1}, {INT_MAX, 1}, {INT_MAX / 4, 3}, {70000, 70000}, {INT_MIN, INT_MIN}};
  for (const Size& z : unusable) {
    SCOPED_TRACE(::testing::Message() << z.width << " x " << z.height);
    EXPECT_EQ(0, s->Reallocate(z.width, z.height));
    EXPECT_EQ(nullptr, s->CreateCompatible(z.width, z.height));
  }
  EXPECT_EQ(0, std::memcmp(&before, s->Descriptor(), sizeof(before)));
}

// ReadBits and WriteBits move exactly pitch x height bytes from row 0 and
// report a short file, a bad handle or a surface without pixels as failures.
TEST_F(MemSurfaceTest, BufferBitsGoToAndComeFromFiles) {
  velmtest::TempFolder folder;
  SurfacePtr proto = Prototype(24);
  SurfacePtr a(proto->CreateCompatible(7, 5));
  SurfacePtr b(proto->CreateCompatible(7, 5));
  ASSERT_TRUE(a && b);
  const size_t bytes = static_cast<size_t>(a->pitch) * a->height;
  const velmtest::Bytes pattern = velmtest::Pattern(bytes);
  std::memcpy(a->bits, pattern.data(), bytes);

  const std::wstring path = folder.File(L"bits.raw");
  HANDLE out = CreateFileHandleW(path.c_str());
  ASSERT_NE(INVALID_HANDLE_VALUE, out);
  EXPECT_EQ(1, a->WriteBits(out));
  CloseFileHandle(out);
  EXPECT_EQ(pattern, velmtest::ReadWholeFile(path));

  HANDLE in = OpenFileHandleW(path.c_str(), 0);
  ASSERT_NE(INVALID_HANDLE_VALUE, in);
  EXPECT_EQ(1, b->ReadBits(in));
  EXPECT_EQ(0, b->ReadBits(in)) << "the file is used up";
  CloseFileHandle(in);
  EXPECT_EQ(0, std::memcmp(b->bits, pattern.data(), bytes));

  const std::wstring shortPath = folder.Make(L"short.raw", velmtest::Bytes(pattern.begin(), pattern.end() - 1));
  in = OpenFileHandleW(shortPath.c_str(), 0);
  EXPECT_EQ(0, b->ReadBits(in));
  CloseFileHandle(in);

  EXPECT_EQ(0, a->WriteBits(INVALID_HANDLE_VALUE));
  EXPECT_EQ(0, a->ReadBits(INVALID_HANDLE_VALUE));
  in = OpenFileHandleW(path.c_str(), 0);
  EXPECT_EQ(0, proto->ReadBits(in));
  EXPECT_EQ(0, proto->WriteBits(in));
  CloseFileHandle(in);
}

// ---- cAlphaBufferSurface ----

// Over a caller's buffer (rows downwards or upwards): an 8-bit grey surface
// whose pixel (x, y) is the buffer byte of row y, never freeing the buffer.
TEST_F(MemSurfaceTest, AlphaSurfaceShowsTheCallersBufferInGrey) {
  const int w = 5, h = 3, stride = 8;
  for (int upwards = 0; upwards < 2; ++upwards) {
    SCOPED_TRACE(upwards ? "negative pitch" : "positive pitch");
    std::vector<uint8_t> buffer(stride * h, 0);
    uint8_t* row0 = upwards ? buffer.data() + stride * (h - 1) : buffer.data();
    const int signedPitch = upwards ? -stride : stride;
    cAlphaBufferSurface s;
    EXPECT_EQ(1, s.InitOverBuffer(row0, w, h, signedPitch));
    EXPECT_EQ(8, s.depth);
    EXPECT_EQ(PXD_8, s.depthRow);
    EXPECT_EQ(1, s.bytesPerPixel);
    EXPECT_EQ(stride, s.pitch);
    EXPECT_EQ(signedPitch, s.rowStep);
    EXPECT_EQ(upwards ? -1 : 0, s.bottomUp);
    EXPECT_EQ(row0, s.bits);
    EXPECT_EQ(row0, s.bitsBlock);
    EXPECT_EQ(w, s.clipRight);
    EXPECT_EQ(h, s.clipBottom);
    EXPECT_EQ(0, s.ownsPixels);
    EXPECT_EQ(0, s.HasAlphaPlane());

    EXPECT_EQ(1, s.SetPixelRaw(4, 2, 200));
    EXPECT_EQ(200, row0[2 * signedPitch + 4]);
    uint32_t colour = 0;
    EXPECT_EQ(1, s.GetPixel(4, 2, &colour));
    EXPECT_EQ(RGB(200, 200, 200), colour);
    EXPECT_EQ(1, s.FillRect(0, 0, w, h, RGB(77, 77, 77)));
    EXPECT_EQ(77, row0[0]);
    EXPECT_EQ(77, row0[signedPitch * (h - 1) + w - 1]);
    EXPECT_EQ(0, row0[w]) << "the fill stays inside the width";
  }
}

// One grey palette for the process, with its cache; it outlives the palette
// list of the thread that made it, and each surface holds a reference.
TEST_F(MemSurfaceTest, GreyPaletteIsSharedCachedAndOutlivesTheThreadList) {
  uint8_t pixel[4] = {};
  cAlphaBufferSurface first;
  ASSERT_EQ(1, first.InitOverBuffer(pixel, 1, 1, 4));
  SharedPalette* grey = first.palette;
  ASSERT_NE(nullptr, grey);
  EXPECT_NE(nullptr, grey->cache);
  EXPECT_EQ(256, grey->entryCount);
  for (int i = 0; i < 256; ++i) {
    const PALETTEENTRY e = grey->entries[i];
    ASSERT_TRUE(e.peRed == i && e.peGreen == i && e.peBlue == i && e.peFlags == 0) << "entry " << i;
  }
  const int references = grey->references;
  {
    cAlphaBufferSurface second;
    ASSERT_EQ(1, second.InitOverBuffer(pixel, 1, 1, 4));
    EXPECT_EQ(grey, second.palette);
    EXPECT_EQ(references + 1, grey->references);
  }
  EXPECT_EQ(references, grey->references);

  ReleaseThreadPalettes();
  InitThreadPalettes();
  cAlphaBufferSurface later;
  ASSERT_EQ(1, later.InitOverBuffer(pixel, 1, 1, 4));
  EXPECT_EQ(grey, later.palette);
  EXPECT_EQ(RGB(9, 9, 9), later.GetPaletteColor(9));
  EXPECT_EQ(200, later.GetNearestIndex(RGB(200, 200, 200)));
}

// CreateCompatible of an alpha surface owns a top-down block of
// pitch x height + 8 bytes, even when the surface it is made from shows rows
// that run upwards; Reallocate is refused.
TEST_F(MemSurfaceTest, AlphaCreateCompatibleOwnsATopDownBlock) {
  velm::SetGuardPageMode(true);
  std::vector<uint8_t> buffer(4 * 6);
  cAlphaBufferSurface over;
  ASSERT_EQ(1, over.InitOverBuffer(buffer.data() + 4 * 5, 3, 6, -4));
  struct Size {
    int width, height, pitch;
  };
  const Size sizes[] = {{3, 6, 4}, {5, 2, 8}, {1, 1, 4}, {13, 9, 16}};
  for (const Size& z : sizes) {
    SCOPED_TRACE(::testing::Message() << z.width << " x " << z.height);
    SurfacePtr s(over.CreateCompatible(z.width, z.height));
    ASSERT_NE(nullptr, s);
    auto* alpha = static_cast<cAlphaBufferSurface*>(s.get());
    EXPECT_EQ(1, alpha->ownsPixels);
    EXPECT_EQ(0, s->bottomUp);
    EXPECT_EQ(z.pitch, s->pitch);
    EXPECT_EQ(z.pitch, s->rowStep);
    EXPECT_EQ(8, s->depth);
    EXPECT_EQ(over.palette, s->palette);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(s->bits) % 8);
    const size_t blockSize = static_cast<size_t>(z.pitch) * z.height + 8;
    EXPECT_TRUE(velmtest::IsInaccessible(s->bitsBlock + blockSize));
    EXPECT_FALSE(velmtest::IsInaccessible(s->bitsBlock + blockSize - 1));
    WriteAllRows(s.get());
    EXPECT_EQ(0, s->Reallocate(2, 2));
  }
  velm::InjectAllocFailures(0, 2);
  EXPECT_EQ(nullptr, over.CreateCompatible(4, 4));
  velm::ClearAllocFailures();
  EXPECT_EQ(nullptr, over.CreateCompatible(-1, 4));
  EXPECT_EQ(nullptr, over.CreateCompatible(INT_MAX, 4));
}

// ---- cDIBSurface ----

// A packed DIB built field by field: header (of the given size), masks, the
// colour table, then the pixel rows. Pixels are given top row first.
struct Dib {
  std::vector<uint8_t> bytes;
  size_t pixelOffset = 0;
  int rowBytes = 0;

  BITMAPINFOHEADER* header() { return reinterpret_cast<BITMAPINFOHEADER*>(bytes.data()); }
  uint8_t* pixels() { return bytes.data() + pixelOffset; }
};

struct DibSpec {
  int headerSize = 40;
  int bitCount = 24;
  DWORD compression = BI_RGB;
  uint32_t masks[3] = {0, 0, 0};  // red, green, blue
  int width = 3;
  int height = 2;  // positive: rows stored bottom-up
  DWORD coloursUsed = 0;
};

Dib MakeDib(const DibSpec& spec) {
  Dib dib;
  const int storedBits = spec.bitCount;
  dib.rowBytes = ((spec.width * storedBits + 31) >> 5) * 4;
  const bool masksAfterHeader = spec.compression == BI_BITFIELDS && spec.headerSize == 40;
  const int colours = spec.bitCount <= 8 ? (spec.coloursUsed ? static_cast<int>(spec.coloursUsed) : 1 << spec.bitCount) : 0;
  dib.pixelOffset = spec.headerSize + (masksAfterHeader ? 12 : 0) + 4 * colours;
  const int rows = spec.height < 0 ? -spec.height : spec.height;
  dib.bytes.assign(dib.pixelOffset + static_cast<size_t>(dib.rowBytes) * rows, 0);
  BITMAPINFOHEADER* h = dib.header();
  h->biSize = spec.headerSize;
  h->biWidth = spec.width;
  h->biHeight = spec.height;
  h->biPlanes = 1;
  h->biBitCount = static_cast<WORD>(spec.bitCount);
  h->biCompression = spec.compression;
  h->biClrUsed = spec.coloursUsed;
  if (spec.compression == BI_BITFIELDS) std::memcpy(dib.bytes.data() + 40, spec.masks, 12);
  // Colour table entry i: blue i, green 2i, red 3i.
  RGBQUAD* table = reinterpret_cast<RGBQUAD*>(dib.bytes.data() + dib.pixelOffset - 4 * colours);
  for (int i = 0; i < colours; ++i)
    table[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(2 * i), static_cast<BYTE>(3 * i), 0};
  return dib;
}

// Address of image row y (0 = top) of a DIB made by MakeDib.
uint8_t* DibRow(Dib& dib, const DibSpec& spec, int y) {
  const int rows = spec.height < 0 ? -spec.height : spec.height;
  const int stored = spec.height < 0 ? y : rows - 1 - y;
  return dib.pixels() + static_cast<size_t>(stored) * dib.rowBytes;
}

struct AcceptedCase {
  const char* name;
  DibSpec spec;
  int depth;
};

DibSpec Spec(int headerSize, int bitCount, DWORD compression, uint32_t r, uint32_t g, uint32_t b, int height,
             DWORD coloursUsed = 0) {
  DibSpec s;
  s.headerSize = headerSize;
  s.bitCount = bitCount;
  s.compression = compression;
  s.masks[0] = r;
  s.masks[1] = g;
  s.masks[2] = b;
  s.width = 5;
  s.height = height;
  s.coloursUsed = coloursUsed;
  return s;
}

const AcceptedCase kAccepted[] = {
    {"8-bit, full table, bottom-up", Spec(40, 8, BI_RGB, 0, 0, 0, 3), 8},
    {"8-bit, 16 colours used, top-down", Spec(40, 8, BI_RGB, 0, 0, 0, -3, 16), 8},
    {"16-bit BI_RGB is 5:5:5", Spec(40, 16, BI_RGB, 0, 0, 0, 3), 15},
    {"16-bit 5:5:5 masks", Spec(40, 16, BI_BITFIELDS, 0x7C00, 0x3E0, 0x1F, 3), 15},
    {"16-bit 5:6:5 masks", Spec(40, 16, BI_BITFIELDS, 0xF800, 0x7E0, 0x1F, -3), 16},
    {"24-bit", Spec(40, 24, BI_RGB, 0, 0, 0, 3), 24},
    {"32-bit", Spec(40, 32, BI_RGB, 0, 0, 0, -3), 32},
    {"32-bit masks", Spec(40, 32, BI_BITFIELDS, 0xFF0000, 0xFF00, 0xFF, 3), 32},
    {"version 4 header, 5:6:5 masks inside it", Spec(108, 16, BI_BITFIELDS, 0xF800, 0x7E0, 0x1F, 3), 16},
    {"version 5 header, 8-bit", Spec(124, 8, BI_RGB, 0, 0, 0, 3, 2), 8},
    {"version 3 header, 32-bit", Spec(56, 32, BI_BITFIELDS, 0xFF0000, 0xFF00, 0xFF, -3), 32},
    {"version 2 header, 24-bit", Spec(52, 24, BI_RGB, 0, 0, 0, 3), 24},
};

// Accepted DIBs: depth from bit count and masks, rows found after the header,
// its masks and colour table (or at the given address), row 0 the image's top
// row whichever way the rows are stored.
TEST_F(MemSurfaceTest, DibSurfaceFindsThePixelsOfEveryAcceptedHeader) {
  for (const AcceptedCase& c : kAccepted) {
    for (int givenBits = 0; givenBits < 2; ++givenBits) {
      SCOPED_TRACE(::testing::Message() << c.name << (givenBits ? ", bits given" : ", bits after header"));
      Dib dib = MakeDib(c.spec);
      std::vector<uint8_t> elsewhere(dib.bytes.size() - dib.pixelOffset);
      uint8_t* pixels = givenBits ? elsewhere.data() : dib.pixels();
      // Mark the top-left and bottom-right pixels of the image (colour bytes
      // only: a fourth byte would give 32-bit DIBs an alpha plane).
      const int bpp = c.spec.bitCount / 8;
      const int marked = bpp < 3 ? bpp : 3;
      const int rows = c.spec.height < 0 ? -c.spec.height : c.spec.height;
      const int topStored = c.spec.height < 0 ? 0 : rows - 1;
      const int bottomStored = rows - 1 - topStored;
      uint8_t* topLeft = pixels + static_cast<size_t>(topStored) * dib.rowBytes;
      uint8_t* bottomRight = pixels + static_cast<size_t>(bottomStored) * dib.rowBytes + (c.spec.width - 1) * bpp;
      std::memset(topLeft, 0x11, marked);
      std::memset(bottomRight, 0x22, marked);

      cDIBSurface s;
      ASSERT_EQ(1, s.InitFromBitmapInfo(dib.header(), givenBits ? pixels : nullptr, 1));
      EXPECT_EQ(c.depth, s.depth);
      EXPECT_EQ(&PixelOpTable[velm::pixel::DepthRow(c.depth)], s.opRow);
      EXPECT_EQ(bpp, s.bytesPerPixel);
      EXPECT_EQ(c.spec.width, s.width);
      EXPECT_EQ(rows, s.height);
      EXPECT_EQ(c.spec.width, s.clipRight);
      EXPECT_EQ(rows, s.clipBottom);
      EXPECT_EQ(dib.rowBytes, s.pitch);
      EXPECT_EQ(pixels, s.bitsBlock);
      EXPECT_EQ(c.spec.height > 0 ? -1 : 0, s.bottomUp);
      EXPECT_EQ(c.spec.height > 0 ? -dib.rowBytes : dib.rowBytes, s.rowStep);
      EXPECT_EQ(topLeft, s.bits);
      EXPECT_EQ(bottomRight, s.bits + static_cast<intptr_t>(rows - 1) * s.rowStep + (s.width - 1) * bpp);
      EXPECT_EQ(c.depth == 8, s.palette != nullptr);
      EXPECT_EQ(0, s.HasAlphaPlane());
    }
  }
}

// The colour table of an 8-bit DIB becomes the palette: RGBQUAD blue, green,
// red to the entry's red, green, blue; entries past the table are black
// (which a shared palette keeps apart from entry 0 as RGB(8, 0, 0)).
// Without the palette flag the pixels are still found after the table.
TEST_F(MemSurfaceTest, DibSurfacePaletteComesFromTheColourTable) {
  DibSpec spec = Spec(40, 8, BI_RGB, 0, 0, 0, 2, 16);
  Dib dib = MakeDib(spec);
  DibRow(dib, spec, 0)[0] = 15;
  cDIBSurface s;
  ASSERT_EQ(1, s.InitFromBitmapInfo(dib.header(), nullptr, 1));
  ASSERT_NE(nullptr, s.palette);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(RGB(3 * i, 2 * i, i), s.GetPaletteColor(i)) << "entry " << i;
  for (int i = 16; i < 256; ++i) EXPECT_EQ(RGB(8, 0, 0), s.GetPaletteColor(i)) << "entry " << i;
  uint32_t colour = 0;
  ASSERT_EQ(1, s.GetPixel(0, 0, &colour));
  EXPECT_EQ(RGB(45, 30, 15), colour);

  cDIBSurface plain;
  ASSERT_EQ(1, plain.InitFromBitmapInfo(dib.header(), nullptr, 0));
  EXPECT_EQ(nullptr, plain.palette);
  EXPECT_EQ(dib.pixels(), plain.bitsBlock);
  uint32_t index = 0;
  ASSERT_EQ(1, plain.GetPixelRaw(0, 0, &index));
  EXPECT_EQ(15u, index);
}

struct RefusedCase {
  const char* name;
  DibSpec spec;
  // Applied to the header after it is built.
  void (*change)(BITMAPINFOHEADER* h);
};

void NoChange(BITMAPINFOHEADER*) {}

const RefusedCase kRefused[] = {
    {"core header size 12", Spec(40, 24, BI_RGB, 0, 0, 0, 2), [](BITMAPINFOHEADER* h) { h->biSize = 12; }},
    {"header size 0", Spec(40, 24, BI_RGB, 0, 0, 0, 2), [](BITMAPINFOHEADER* h) { h->biSize = 0; }},
    {"header size 64", Spec(40, 24, BI_RGB, 0, 0, 0, 2), [](BITMAPINFOHEADER* h) { h->biSize = 64; }},
    {"run-length 8-bit", Spec(40, 8, BI_RLE8, 0, 0, 0, 2), NoChange},
    {"run-length 4-bit", Spec(40, 4, BI_RLE4, 0, 0, 0, 2), NoChange},
    {"JPEG inside", Spec(40, 24, BI_JPEG, 0, 0, 0, 2), NoChange},
    {"1-bit", Spec(40, 1, BI_RGB, 0, 0, 0, 2), NoChange},
    {"4-bit", Spec(40, 4, BI_RGB, 0, 0, 0, 2), NoChange},
    {"15-bit count", Spec(40, 16, BI_RGB, 0, 0, 0, 2), [](BITMAPINFOHEADER* h) { h->biBitCount = 15; }},
    {"0-bit count", Spec(40, 24, BI_RGB, 0, 0, 0, 2), [](BITMAPINFOHEADER* h) { h->biBitCount = 0; }},
    {"33-bit count", Spec(40, 32, BI_RGB, 0, 0, 0, 2), [](BITMAPINFOHEADER* h) { h->biBitCount = 33; }},
    {"16-bit odd masks", Spec(40, 16, BI_BITFIELDS, 0x7C00, 0x3E0, 0x1E, 2), NoChange},
    {"16-bit masks 4:4:4", Spec(40, 16, BI_BITFIELDS, 0xF00, 0xF0, 0xF, 2), NoChange},
    {"32-bit masks blue first", Spec(40, 32, BI_BITFIELDS, 0xFF, 0xFF00, 0xFF0000, 2), NoChange},
    {"24-bit masks", Spec(40, 24, BI_BITFIELDS, 0xFF0000, 0xFF00, 0xFF, 2), NoChange},
    {"8-bit masks", Spec(40, 8, BI_BITFIELDS, 0xE0, 0x1C, 0x3, 2), NoChange},
    {"257 colours used", Spec(40, 8, BI_RGB, 0, 0, 0, 2), [](BITMAPINFOHEADER* h) { h->biClrUsed = 257; }},
    {"all colours used", Spec(40, 8, BI_RGB, 0, 0, 0, 2), [](BITMAPINFOHEADER* h) { h->biClrUsed = 0xFFFFFFFF; }},
    {"width 0", Spec(40, 24, BI_RGB, 0, 0, 0, 2), [](BITMAPINFOHEADER* h) { h->biWidth = 0; }},
    {"negative width", Spec(40, 24, BI_RGB, 0, 0, 0, 2), [](BITMAPINFOHEADER* h) { h->biWidth = -5; }},
    {"height 0", Spec(40, 24, BI_RGB, 0, 0, 0, 2), [](BITMAPINFOHEADER* h) { h->biHeight = 0; }},
    {"most negative height", Spec(40, 24, BI_RGB, 0, 0, 0, 2), [](BITMAPINFOHEADER* h) { h->biHeight = LONG_MIN; }},
    {"rows beyond 2 GB", Spec(40, 32, BI_RGB, 0, 0, 0, 2),
     [](BITMAPINFOHEADER* h) {
       h->biWidth = 65536;
       h->biHeight = 65536;
     }},
    {"width beyond 2 GB per row", Spec(40, 32, BI_RGB, 0, 0, 0, 2),
     [](BITMAPINFOHEADER* h) { h->biWidth = LONG_MAX; }},
};

// Refused headers leave an empty surface that refuses to draw. The header
// (with its masks) ends against the guard page, so no refusal reads past it.
TEST_F(MemSurfaceTest, DibSurfaceRefusesWhatItCannotRead) {
  for (const RefusedCase& c : kRefused) {
    SCOPED_TRACE(c.name);
    Dib dib = MakeDib(c.spec);
    c.change(dib.header());
    const size_t headerBytes = 40 + (c.spec.compression == BI_BITFIELDS ? 12 : 0);
    velm::SetGuardPageMode(true);
    void* block = nullptr;
    ASSERT_TRUE(MemAlloc(headerBytes, &block));
    velm::SetGuardPageMode(false);
    std::memcpy(block, dib.bytes.data(), headerBytes);
    std::vector<uint8_t> pixels(64);

    for (int givenBits = 0; givenBits < 2; ++givenBits) {
      cDIBSurface s;
      EXPECT_EQ(0, s.InitFromBitmapInfo(static_cast<BITMAPINFOHEADER*>(block), givenBits ? pixels.data() : nullptr, 1));
      EXPECT_EQ(0, s.width);
      EXPECT_EQ(0, s.height);
      EXPECT_EQ(0, s.HasPixels());
      EXPECT_EQ(nullptr, s.palette);
      EXPECT_EQ(0, s.HasAlphaPlane());
      EXPECT_EQ(0, s.SetPixel(0, 0, RGB(1, 2, 3)));
      EXPECT_EQ(0, s.FillRect(0, 0, 4, 4, RGB(1, 2, 3)));
    }
    MemFree(&block);
  }
  cDIBSurface s;
  EXPECT_EQ(0, s.InitFromBitmapInfo(nullptr, nullptr, 1));
}

// A surface that showed one DIB and is given a header it refuses becomes
// empty and lets go of the first DIB's palette and alpha plane.
TEST_F(MemSurfaceTest, DibSurfaceRefusingASecondHeaderForgetsTheFirst) {
  DibSpec spec8 = Spec(40, 8, BI_RGB, 0, 0, 0, 2);
  Dib dib8 = MakeDib(spec8);
  cDIBSurface s;
  ASSERT_EQ(1, s.InitFromBitmapInfo(dib8.header(), nullptr, 1));
  SharedPalette* palette = s.palette;
  ASSERT_NE(nullptr, palette);
  const int references = palette->references;
  Dib bad = MakeDib(Spec(40, 4, BI_RGB, 0, 0, 0, 2));
  EXPECT_EQ(0, s.InitFromBitmapInfo(bad.header(), nullptr, 1));
  EXPECT_EQ(nullptr, s.palette);
  EXPECT_EQ(references - 1, palette->references);
  EXPECT_EQ(0, s.width);

  DibSpec spec32 = Spec(40, 32, BI_RGB, 0, 0, 0, 2);
  Dib dib32 = MakeDib(spec32);
  DibRow(dib32, spec32, 0)[3] = 9;
  ASSERT_EQ(1, s.InitFromBitmapInfo(dib32.header(), nullptr, 1));
  ASSERT_EQ(1, s.HasAlphaPlane());
  EXPECT_EQ(0, s.InitFromBitmapInfo(bad.header(), nullptr, 1));
  EXPECT_EQ(0, s.HasAlphaPlane());
  EXPECT_EQ(0, s.depth);
}

// The fourth bytes of a 32-bit DIB become an alpha plane only when they hold
// real transparency: all 255 and all 0 (a byte the bitmap does not use) are
// opaque.
TEST_F(MemSurfaceTest, DibSurfaceAlphaPlaneOnlyForRealTransparency) {
  struct AlphaCase {
    const char* name;
    uint8_t fill;         // every fourth byte
    int oddX, oddY;       // one pixel with another value (-1: none)
    uint8_t odd;
    bool plane;
  };
  const AlphaCase cases[] = {
      {"all 255", 255, -1, -1, 0, false},
      {"all 0", 0, -1, -1, 0, false},
      {"255 with a single 0", 255, 3, 1, 0, true},
      {"0 with a single 255", 0, 0, 0, 255, true},
      {"all 128", 128, -1, -1, 0, true},
  };
  for (const AlphaCase& c : cases) {
    for (int height : {3, -3}) {
      SCOPED_TRACE(::testing::Message() << c.name << (height > 0 ? ", bottom-up" : ", top-down"));
      DibSpec spec = Spec(40, 32, BI_RGB, 0, 0, 0, height);
      Dib dib = MakeDib(spec);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < spec.width; ++x) DibRow(dib, spec, y)[4 * x + 3] = c.fill;
      if (c.oddX >= 0) DibRow(dib, spec, c.oddY)[4 * c.oddX + 3] = c.odd;
      cDIBSurface s;
      ASSERT_EQ(1, s.InitFromBitmapInfo(dib.header(), nullptr, 0));
      ASSERT_EQ(c.plane ? 1 : 0, s.HasAlphaPlane());
      if (!c.plane) continue;
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < spec.width; ++x) {
          const uint8_t expected = (x == c.oddX && y == c.oddY) ? c.odd : c.fill;
          EXPECT_EQ(expected, s.alphaBits[y * s.alphaRowStep + x]) << "(" << x << ", " << y << ")";
        }
    }
  }
}

// A palette or alpha plane that cannot be made refuses the DIB, and says so.
TEST_F(MemSurfaceTest, DibSurfaceRefusesWhenPaletteOrPlaneCannotBeMade) {
  DibSpec spec32 = Spec(40, 32, BI_RGB, 0, 0, 0, 2);
  Dib dib32 = MakeDib(spec32);
  DibRow(dib32, spec32, 1)[3] = 40;
  cDIBSurface s;
  velm::InjectAllocFailures(0, 2);
  EXPECT_EQ(cDIBSurface::kDIBNoMemory, s.InitFromBitmapInfo(dib32.header(), nullptr, 0));
  velm::ClearAllocFailures();
  EXPECT_EQ(0, s.width);
  EXPECT_EQ(0, s.HasPixels());

  Dib dib8 = MakeDib(Spec(40, 8, BI_RGB, 0, 0, 0, 2));
  ReleaseThreadPalettes();  // no palette list: no shared palette can be had
  EXPECT_EQ(cDIBSurface::kDIBNoMemory, s.InitFromBitmapInfo(dib8.header(), nullptr, 1));
  EXPECT_EQ(0, s.width);
  EXPECT_EQ(1, s.InitFromBitmapInfo(dib8.header(), nullptr, 0)) << "without the palette flag none is needed";
  InitThreadPalettes();
}

// A DIB surface makes no compatible surface and keeps its format.
TEST_F(MemSurfaceTest, DibSurfaceNeitherCreatesCompatiblesNorChangesDepth) {
  Dib dib = MakeDib(Spec(40, 24, BI_RGB, 0, 0, 0, 2));
  cDIBSurface s;
  ASSERT_EQ(1, s.InitFromBitmapInfo(dib.header(), nullptr, 0));
  EXPECT_EQ(nullptr, s.CreateCompatible(2, 2));
  EXPECT_EQ(0, s.ChangeDepth(8));
  EXPECT_EQ(24, s.depth);
  EXPECT_EQ(dib.pixels(), s.bitsBlock);
}

}  // namespace
