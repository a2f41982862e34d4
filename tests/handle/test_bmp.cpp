// Packed DIBs, BMP files and icons on the surface object: size arithmetic,
// round trips through files at every depth, bitmaps written by an independent
// writer below (bottom-up and top-down, with and without a file header, with
// a gap before the pixels, 1 and 4 bits), damaged headers that must fail
// cleanly, palette flags, and icons and cursors made from a surface.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/seams.h"
#include "palette/palettes.h"
#include "support/files.h"
#include "support/surface_library.h"
#include "surface/memory_surfaces.h"
#include "velm/dib.h"
#include "velm/mask.h"
#include "velm/memory.h"
#include "velm/palette.h"
#include "velm/stream.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace {

using velmtest::Bytes;

// The error tests expect for a file or resource whose header, sizes or offsets cannot be honoured,
// and for a null header given to SaveDIB.
constexpr int kBadHeader = 0x40010002;
// The error tests expect when LoadDIB is given a compressed DIB, and when LoadDIB or SaveDIB runs
// on a surface that is only a device context. It shares its high bits with kBadHeader, so tests
// compare the whole value.
constexpr int kRefused = 0x40010000;

// ---- An independent BMP writer ----

struct BmpSpec {
  int width = 4;
  int height = 3;  // negative: rows stored top-down
  int bits = 24;
  uint32_t compression = 0;
  // Written into the header as it stands and never checked against the length of colours, so a
  // test can make the two disagree. With 0 at 8 bits a reader must assume the full table of 256
  // entries.
  uint32_t clrUsed = 0;
  // Only the size field and any padding above 40 bytes follow this value. With 12 the file still
  // carries the full 40-byte header but claims to be a core header.
  uint32_t headerSize = 40;
  bool fileHeader = true;
  int gap = 0;                 // bytes between the table and the pixels (file header only)
  // Moves only the offset the file header states; the pixels stay where they are. A plain 24-bit
  // file has 54 there, so -20 gives 34, inside the info header, and 1000 gives 1054, far past the
  // end.
  int64_t offBitsDelta = 0;    // added to the honest bfOffBits
  // A negative count appends zero bytes instead: -4 on a picture without rows leaves exactly 4
  // bytes of pixels.
  int cutPixels = 0;           // bytes missing at the end of the file
  std::vector<uint32_t> masks;                // written after the header
  std::vector<uint32_t> colours;              // colour table as 0x00RRGGBB
  // When empty, WriteBmp writes no rows at all, so the file ends after the tables and the gap.
  std::function<uint32_t(int, int)> pixel;    // (x, y from the top) -> index or packed value
};

// BMP fields are little-endian, so 40 becomes the bytes 28 00 00 00 in hexadecimal. Shifting the
// value out byte by byte keeps the writer free of the Windows structures that the tested code may
// use itself.
void Put32(Bytes* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(Bytes* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

// Builds the info header with its tables first, then the rows, and only then the file header,
// because the file header needs the sizes of both. Nothing in the spec is validated: damaged
// values go out unchanged, which is what the refusal tests need.
Bytes WriteBmp(const BmpSpec& spec) {
  Bytes info;
  Put32(&info, spec.headerSize);
  Put32(&info, static_cast<uint32_t>(spec.width));
  // The cast keeps the bits of a negative height, so -3 is stored as 0xFFFFFFFD, the BMP mark for
  // rows stored from the top.
  Put32(&info, static_cast<uint32_t>(spec.height));
  Put16(&info, 1);
  Put16(&info, spec.bits);
  Put32(&info, spec.compression);
  // The image size field stays 0, which BMP allows for uncompressed pictures, so a reader has to
  // work out the size from width, height and bit count.
  Put32(&info, 0);
  Put32(&info, 2835);
  Put32(&info, 2835);
  Put32(&info, spec.clrUsed);
  Put32(&info, 0);
  while (info.size() < spec.headerSize) info.push_back(0);
  for (uint32_t m : spec.masks) Put32(&info, m);
  for (uint32_t c : spec.colours) Put32(&info, c);

  Bytes pixels;
  const int rows = spec.height < 0 ? -spec.height : spec.height;
  // Rows are padded to whole 32-bit words. Five pixels of 24 bits are 120 bits; (120 + 31) / 32 is
  // 4 words, hence 16 bytes. Nine pixels of 1 bit take 4 bytes.
  const size_t rowBytes = ((static_cast<size_t>(spec.width) * spec.bits + 31) / 32) * 4;
  // The limits let a test state sizes such as 0x7FFFFFFF without the writer trying to build that
  // many rows: the header carries the huge size and no pixels follow. A zero or negative width
  // likewise gives no rows.
  if (spec.pixel && rows < 4096 && spec.width > 0 && spec.width < 4096) {
    for (int stored = 0; stored < rows; ++stored) {
      // The pixel function counts y from the top, so a bottom-up file of 3 rows asks for y = 2
      // first and y = 0 last, while a top-down one asks in plain order.
      const int y = spec.height < 0 ? stored : rows - 1 - stored;
      Bytes row(rowBytes, 0);
      for (int x = 0; x < spec.width; ++x) {
        const uint32_t v = spec.pixel(x, y);
        switch (spec.bits) {
          // The leftmost pixel sits in the highest bit: x = 0 sets bit 7 of byte 0, x = 8 bit 7 of
          // byte 1. The row starts out zeroed, so OR is enough.
          case 1: row[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8)); break;
          // Two pixels share a byte, the even x in the high half and the odd x in the low half.
          case 4: row[x / 2] |= static_cast<uint8_t>((v & 15) << (x % 2 ? 0 : 4)); break;
          case 8: row[x] = static_cast<uint8_t>(v); break;
          case 16: row[2 * x] = static_cast<uint8_t>(v); row[2 * x + 1] = static_cast<uint8_t>(v >> 8); break;
          default:
            // The low byte goes first, so 0x00RRGGBB is stored as blue, green, red, and at 32 bits
            // the top byte of the value becomes the fourth byte. At bit counts 0 and 2 the loop
            // runs zero times, so no pixel data is set.
            for (int b = 0; b < spec.bits / 8; ++b) row[spec.bits / 8 * x + b] = static_cast<uint8_t>(v >> (8 * b));
        }
      }
      pixels.insert(pixels.end(), row.begin(), row.end());
    }
  }
  // Runs after the rows are complete and before the file header is made, so the total size in the
  // file header matches the shortened file and only the picture's own dimensions reveal the
  // missing bytes.
  if (spec.cutPixels) pixels.resize(pixels.size() - spec.cutPixels);

  Bytes file;
  if (spec.fileHeader) {
    file.push_back('B');
    file.push_back('M');
    Put32(&file, static_cast<uint32_t>(14 + info.size() + spec.gap + pixels.size()));
    Put32(&file, 0);
    // The honest offset is 14 bytes of file header, the info header with its tables, and the gap.
    // A 24-bit file with a gap of 22 therefore says 76. This field is the only place where the gap
    // is recorded, so a reader that computes the pixel position from the header alone would start
    // inside the 0xEE filler.
    Put32(&file, static_cast<uint32_t>(14 + info.size() + spec.gap + spec.offBitsDelta));
  }
  file.insert(file.end(), info.begin(), info.end());
  file.insert(file.end(), spec.gap, 0xEE);
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

// A 24-bit value that differs at every position of a small picture.
uint32_t Colour24(int x, int y) { return (0x102030u * (x + 1) ^ 0x0B0705u * (y + 3)) & 0xFFFFFF; }
// The COLORREF of a 0x00RRGGBB value as stored in a file.
COLORREF Ref(uint32_t rgb) { return RGB(rgb >> 16, (rgb >> 8) & 255, rgb & 255); }

// ---- Surfaces ----

class BmpTest : public velmtest::SurfaceLibraryTest {
 protected:
  // The depth chosen here also decides how a later load stores its picture: the tests load one
  // file into an 8-bit surface to see indexes and into a 24-bit one to see colours. Most loads
  // start from a 1x1 surface, so a correct size afterwards proves that the load resized it.
  static bool Make(cSurfaceHandle* handle, int depth, int width, int height) {
    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, depth, SURF_TYPE_MEMORY, SURF_DRIVER_NONE);
    return prototype && handle->Create(width, height, prototype) != nullptr;
  }

  // Loads a file written from `bytes`; returns the load result.
  int LoadBytes(cSurfaceHandle* handle, const Bytes& bytes, int flags = 0) {
    // The counter gives each load within a test its own file name, in1.bmp, in2.bmp and so on, so
    // a later load never depends on overwriting the file of an earlier one.
    const std::wstring path = folder_.Make(L"in" + std::to_wstring(++files_) + L".bmp", bytes);
    return handle->LoadBMPFileW(path.c_str(), flags);
  }

  // Lists the colours row by row from the top, so pixel (x, y) is at y * width + x. The top byte
  // is masked off because a COLORREF keeps its colour in the low 24 bits.
  static std::vector<uint32_t> Colours(cSurfaceHandle* handle) {
    std::vector<uint32_t> out;
    for (int y = 0; y < handle->GetHeight(); ++y)
      for (int x = 0; x < handle->GetWidth(); ++x) {
        uint32_t c = 0;
        handle->GetPixel(x, y, &c);
        out.push_back(c & 0xFFFFFF);
      }
    return out;
  }
  // Lists the stored values in the same order as Colours, but without turning them into colours:
  // at 8 bits these are palette indexes. At 32 bits the fourth byte is dropped, so two pictures
  // compare equal when only that byte differs.
  static std::vector<uint32_t> Raw(cSurfaceHandle* handle) {
    std::vector<uint32_t> out;
    for (int y = 0; y < handle->GetHeight(); ++y)
      for (int x = 0; x < handle->GetWidth(); ++x) {
        uint32_t v = 0;
        handle->GetPixelRaw(x, y, &v);
        out.push_back(handle->GetDepth() == 32 ? v & 0xFFFFFF : v);
      }
    return out;
  }

  velmtest::TempFolder folder_;
  int files_ = 0;
};

// A memory surface that says it is only a device context.
class DCOnlySurface : public cBufferSurface {
 public:
  // Everything else stays a working memory surface, so when a load or save on it is refused, this
  // answer is the cause and not missing pixels.
  int IsDCOnly() override { return 1; }
};

// ---- Size arithmetic ----

TEST(DIBSizeTest, RowsHeadersAndTotals) {
  // The expected values are worked out by hand. For 33x2 at 1 bit, 33 bits need two words, so the
  // pitch is 8; the header is 40 plus two colours of 4 bytes, 48; the total is 48 + 2 * 8 = 64.
  // Depth 15 is stored in 16 bits without masks, header 40, while depth 16 adds 12 bytes of masks,
  // header 52. A negative height counts by its magnitude.
  struct Case {
    int width, height, bits, pitch, header, size;
  } cases[] = {
      {1, 1, 1, 4, 48, 52},       {33, 2, 1, 8, 48, 64},     {3, 2, 4, 4, 104, 112},
      {5, 3, 8, 8, 1064, 1088},   {5, 3, 15, 12, 40, 76},    {5, 3, 16, 12, 52, 88},
      {5, -3, 24, 16, 40, 88},    {5, 3, 32, 20, 40, 100},   {0, 7, 24, 0, 40, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
    EXPECT_EQ(GetDIBPitch(c.width, c.bits), c.pitch);
    EXPECT_EQ(GetDIBHeaderSize(c.bits), c.header);
    // Starts at a value no header size can have, so the check below also proves that the call
    // wrote it.
    int header = -1;
    EXPECT_EQ(GetDIBSize(c.width, c.height, c.bits, &header), c.size);
    EXPECT_EQ(header, c.header);
  }
  // Sizes that do not fit in 31 bits, negative widths and bit counts give 0
  // rather than a wrapped-around small size.
  EXPECT_EQ(GetDIBSize(0x7FFFFFFF, 2, 32, nullptr), 0);
  // The rows need 2^34 bytes, which wraps to 0 in 32 bits and would leave just the header size, a
  // small total that a caller would happily allocate.
  EXPECT_EQ(GetDIBSize(65536, 65536, 32, nullptr), 0);
  EXPECT_EQ(GetDIBSize(-4, 4, 24, nullptr), 0);
  // INT_MIN has no positive counterpart in 32 bits, so the usual step of negating a top-down
  // height cannot be relied on here.
  EXPECT_EQ(GetDIBSize(4, INT_MIN, 24, nullptr), 0);
  EXPECT_EQ(GetDIBPitch(0x7FFFFFFF, 32), 0);
  EXPECT_EQ(GetDIBHeaderSize(0), 0);
}

TEST(DIBSizeTest, BitsPointerSkipsHeaderMasksAndColourTable) {
  struct Case {
    int bits;
    uint32_t compression, clrUsed;
    // Expected distance from the header to the pixels: header, then masks, then table. At 8 bits a
    // clrUsed of 0 means all 256 entries, 1024 bytes, while 16 means 64 bytes. At 32 bits with
    // masks and three entries it is 40 + 12 + 12 = 64.
    size_t offset;
  } cases[] = {
      {8, 0, 0, 40 + 1024}, {8, 0, 16, 40 + 64}, {4, 0, 0, 40 + 64}, {1, 0, 0, 48},
      {16, 3, 0, 52},       {16, 0, 0, 40},      {24, 0, 0, 40},     {32, 3, 0, 52},
      // Above 8 bits a table of biClrUsed entries still lies before the pixels.
      {24, 0, 3, 52},       {32, 0, 3, 52},      {32, 3, 3, 64},     {16, 3, 2, 60},
  };
  for (const Case& c : cases) {
    BITMAPINFOHEADER header = {};
    header.biSize = 40;
    header.biBitCount = static_cast<WORD>(c.bits);
    header.biCompression = c.compression;
    header.biClrUsed = c.clrUsed;
    // Only the header exists here; the returned pointer is compared as a distance and never read
    // through.
    EXPECT_EQ(GetDIBBitsPointer(&header) - reinterpret_cast<uint8_t*>(&header), static_cast<ptrdiff_t>(c.offset))
        << c.bits << " bits, compression " << c.compression << ", " << c.clrUsed << " colours";
  }
  EXPECT_EQ(GetDIBBitsPointer(nullptr), nullptr);
}

// ---- Round trips ----

TEST_F(BmpTest, FilesRoundTripAtEveryDepth) {
  // Depths 15 and 16 both fill 16 bits per pixel in the file, so only the compression field and
  // the masks can tell a reader which layout it has.
  struct Case {
    int depth;
    uint16_t fileBits;
    uint32_t compression;
  } cases[] = {{8, 8, 0}, {15, 16, 0}, {16, 16, 3}, {24, 24, 0}, {32, 32, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    cSurfaceHandle source;
    ASSERT_TRUE(Make(&source, c.depth, 7, 5));
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) {
        // At 8 bits the indexes are set directly, so the comparison of stored values does not
        // depend on how a colour is matched to the palette. The other depths are set by colour and
        // may round it, which is why the loaded picture is compared with the source surface and
        // not with Colour24.
        if (c.depth == 8)
          source.SetPixelRaw(x, y, (x * 37 + y * 11) & 255);
        else
          source.SetPixel(x, y, Ref(Colour24(x, y)));
      }

    const std::wstring path = folder_.File(L"round" + std::to_wstring(c.depth) + L".bmp");
    ASSERT_EQ(source.SaveBMPFileW(path.c_str(), 0), 1);
    const Bytes file = velmtest::ReadWholeFile(path);
    ASSERT_EQ(file.size(), static_cast<size_t>(14 + GetDIBSize(7, 5, c.depth, nullptr)));
    EXPECT_EQ(file[0], 'B');
    // The offsets count from the start of the file: the 14-byte file header comes first, then
    // biBitCount at 14 of the info header, byte 28, and biCompression at byte 30. The pixel offset
    // is at byte 10 of the file header.
    EXPECT_EQ(file[28] | file[29] << 8, c.fileBits);
    EXPECT_EQ(file[30], c.compression);
    EXPECT_EQ(file[10] | file[11] << 8, 14 + GetDIBHeaderSize(c.depth));
    if (c.depth == 16) {
      // The three masks follow the info header, at 14 + 40 = 54, 58 and 62: red, green and blue of
      // the 5:6:5 layout.
      EXPECT_EQ(file[54] | file[55] << 8, 0xF800);
      EXPECT_EQ(file[58] | file[59] << 8, 0x07E0);
      EXPECT_EQ(file[62], 0x1F);
    }

    // Same depth: the same stored values; a 24-bit surface: the same colours,
    // so 16-bit files are read as 5:6:5 and 16-bit BI_RGB ones as 5:5:5.
    cSurfaceHandle back;
    ASSERT_TRUE(Make(&back, c.depth, 1, 1));
    ASSERT_EQ(back.LoadBMPFileW(path.c_str(), 0), 1);
    EXPECT_EQ(back.GetDepth(), c.depth);
    EXPECT_EQ(back.GetWidth(), 7);
    EXPECT_EQ(back.GetHeight(), 5);
    EXPECT_EQ(Raw(&back), Raw(&source));
    cSurfaceHandle wide;
    ASSERT_TRUE(Make(&wide, 24, 7, 5));
    ASSERT_EQ(wide.LoadBMPFileW(path.c_str(), 0), 1);
    EXPECT_EQ(Colours(&wide), Colours(&source));
  }
}

TEST_F(BmpTest, AlphaGoesIntoTheFourthByteOnlyWhenAskedAndComesBack) {
  cSurfaceHandle source;
  ASSERT_TRUE(Make(&source, 32, 3, 2));
  source.Fill(RGB(10, 20, 30));
  uint8_t* alpha = source.CreateAlpha();
  ASSERT_NE(alpha, nullptr);
  // The alpha plane has its own pitch, which need not equal the width, so rows are addressed
  // through it both here and after the reload.
  const int pitch = source.GetAlphaPitch();
  const uint8_t values[2][3] = {{0, 128, 255}, {7, 77, 200}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) alpha[y * pitch + x] = values[y][x];

  for (int flags : {0, 2}) {
    SCOPED_TRACE(flags);
    const int size = source.GetSurfaceDIBSize();
    // The filler makes an untouched byte visible: without the flag the fourth byte must be written
    // as 0, not left at 0xCC.
    std::vector<uint8_t> block(size, 0xCC);
    ASSERT_EQ(source.SaveDIB(reinterpret_cast<BITMAPINFO*>(block.data()), nullptr, flags), 1);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        // Three 32-bit pixels make a row of 12 bytes, and the top row is stored last. For y = 0, x
        // = 1 the fourth byte is at 40 + 12 + 4 + 3 = 59.
        const uint8_t fourth = block[40 + (1 - y) * 12 + 4 * x + 3];  // rows bottom-up
        EXPECT_EQ(fourth, flags ? values[y][x] : 0) << x << "," << y;
      }
    cSurfaceHandle back;
    ASSERT_TRUE(Make(&back, 32, 3, 2));
    ASSERT_EQ(back.LoadDIB(block.data(), nullptr, 0), 1);
    // Fourth bytes that are 0 throughout count as no alpha, so this reload must not create a
    // plane, which would have made the whole picture invisible.
    if (!flags) {
      EXPECT_FALSE(back.HasAlpha());
      continue;
    }
    ASSERT_TRUE(back.HasAlpha());
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(back.GetAlphaBuffer()[y * back.GetAlphaPitch() + x], values[y][x]);
  }
}

TEST_F(BmpTest, HeaderOnlySaveWritesNoPixels) {
  cSurfaceHandle source;
  ASSERT_TRUE(Make(&source, 8, 4, 4));
  std::vector<uint8_t> block(source.GetSurfaceDIBSize(), 0xCC);
  ASSERT_EQ(source.SaveDIB(reinterpret_cast<BITMAPINFO*>(block.data()), nullptr, 1), 1);
  // The pixels would begin right after the header and the 256-entry table; the filler must still
  // be there.
  EXPECT_EQ(block[40 + 1024], 0xCC);
  const BITMAPINFOHEADER* header = reinterpret_cast<const BITMAPINFOHEADER*>(block.data());
  // The header still states the size of the pixels that were left out: four rows of 4 bytes.
  EXPECT_EQ(header->biSizeImage, 16u);
  // The colour table is the surface's palette, red and blue swapped.
  const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(block.data() + 40);
  for (int i : {0, 10, 100, 255}) {
    const uint32_t colour = source.GetPaletteColor(i);
    EXPECT_EQ(table[i].rgbRed, GetRValue(colour));
    EXPECT_EQ(table[i].rgbBlue, GetBValue(colour));
  }
}

// ---- Files from the writer ----

TEST_F(BmpTest, StoredOrderFileHeaderAndPixelOffsetDoNotChangeThePicture) {
  BmpSpec base;
  base.width = 5;
  base.height = 4;
  base.pixel = Colour24;
  cSurfaceHandle expected;
  ASSERT_TRUE(Make(&expected, 24, 5, 4));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) expected.SetPixel(x, y, Ref(Colour24(x, y)));

  struct Case {
    const char* name;
    // Applied to a fresh copy of the base spec, so the changes of one case do not carry over into
    // the next. The pixel function counts from the top in all of them, which is why one expected
    // picture serves for both stored orders.
    std::function<void(BmpSpec*)> change;
  } cases[] = {
      {"bottom-up", [](BmpSpec*) {}},
      {"top-down", [](BmpSpec* s) { s->height = -s->height; }},
      {"no file header", [](BmpSpec* s) { s->fileHeader = false; }},
      {"top-down without file header", [](BmpSpec* s) { s->fileHeader = false; s->height = -4; }},
      {"gap before the pixels", [](BmpSpec* s) { s->gap = 22; }},
      {"top-down with a gap", [](BmpSpec* s) { s->gap = 6; s->height = -4; }},
      {"colour-count hint above 8 bits", [](BmpSpec* s) { s->clrUsed = 2; s->colours = {0xFFFFFF, 0}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpSpec spec = base;
    c.change(&spec);
    cSurfaceHandle loaded;
    ASSERT_TRUE(Make(&loaded, 24, 1, 1));
    ASSERT_EQ(LoadBytes(&loaded, WriteBmp(spec)), 1) << std::hex << loaded.GetLastError();
    EXPECT_EQ(loaded.GetWidth(), 5);
    EXPECT_EQ(loaded.GetHeight(), 4);
    EXPECT_EQ(Raw(&loaded), Raw(&expected));
  }
}

// 1- and 4-bit pictures go through 8 bits: their colour table lands on palette
// entries from 10 on; a 4-bit value 0 stays index 0 (the transparent index of
// 16-colour sprites), any other value n becomes 10 + n, and a 1-bit value b
// becomes 10 + b. Values past a short colour table take the entry the palette
// already holds there, not a colour of the table.
TEST_F(BmpTest, FewBitPicturesUseEntriesFromTen) {
  // The source of the expected colour wherever the picture's table does not reach, such as index 0
  // or a value past a short table.
  const LogPalette256* base = velm::DefaultPalette();
  auto baseColour = [base](uint32_t index) {
    const PALETTEENTRY& e = base->palPalEntry[index];
    return static_cast<COLORREF>(RGB(e.peRed, e.peGreen, e.peBlue));
  };
  struct Case {
    int bits;
    std::vector<uint32_t> colours;  // the table, 0x00RRGGBB
    std::vector<uint32_t> values;   // pixel values of a row, repeated
    std::vector<uint32_t> indexes;  // the 8-bit indexes they become
    bool topDown;
  } cases[] = {
      {4, {0xFFFFFF, 0x112233, 0x445566, 0xFF0000}, {0, 3, 1}, {0, 13, 11}, false},
      {4, {0xFFFFFF, 0x112233, 0x445566, 0xFF0000}, {0, 3, 1}, {0, 13, 11}, true},
      {4, {0x112233, 0x445566}, {1, 5, 15, 0}, {11, 15, 25, 0}, false},  // two colours only
      {1, {0xFFFFFF, 0x0000FF}, {0, 1}, {10, 11}, false},
      {1, {0x0000FF}, {0, 1}, {10, 11}, false},  // one colour only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.colours.size() << " colours"
                                    << (c.topDown ? ", top-down" : ""));
    BmpSpec spec;
    // Nine pixels make a 1-bit row run into its second byte and leave a 4-bit row with a
    // half-filled byte, so the unpacking at odd widths is covered too.
    spec.width = 9;
    spec.height = c.topDown ? -3 : 3;
    spec.bits = c.bits;
    spec.clrUsed = static_cast<uint32_t>(c.colours.size());
    spec.colours = c.colours;
    const std::vector<uint32_t> values = c.values;
    spec.pixel = [values](int x, int y) { return values[(x + y) % values.size()]; };
    const Bytes file = WriteBmp(spec);

    cSurfaceHandle indexed;
    ASSERT_TRUE(Make(&indexed, 8, 1, 1));
    // The flag makes the 8-bit surface take up the picture's table, so the indexes and the palette
    // entries behind them can both be checked. The 24-bit load below needs no flag, since it shows
    // only the resulting colours.
    ASSERT_EQ(LoadBytes(&indexed, file, 4), 1) << std::hex << indexed.GetLastError();
    cSurfaceHandle colour;
    ASSERT_TRUE(Make(&colour, 24, 1, 1));
    ASSERT_EQ(LoadBytes(&colour, file), 1);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 9; ++x) {
        const size_t at = (x + y) % values.size();
        const uint32_t value = values[at], index = c.indexes[at];
        uint32_t got = 0;
        indexed.GetPixelRaw(x, y, &got);
        EXPECT_EQ(got, index) << x << "," << y;
        // With two colours, value 1 becomes index 11 and takes colours[1], while value 5 becomes
        // index 15 and takes default entry 15. A 4-bit value 0 stays at index 0, so it shows the
        // default palette's entry 0 although the table has a colour for it.
        const bool inTable = index >= 10 && value < c.colours.size();
        const COLORREF want = inTable ? Ref(c.colours[value]) : baseColour(index);
        EXPECT_EQ(indexed.GetPaletteColor(index) & 0xFFFFFF, want) << "entry " << index;
        colour.GetPixel(x, y, &got);
        EXPECT_EQ(got & 0xFFFFFF, want) << x << "," << y;
      }
  }
}

TEST_F(BmpTest, PaletteFlagsKeepOrReplaceTheSurfacePalette) {
  // An 8-bit picture whose colour table is the surface's palette turned
  // round: entry i holds what the surface has at 255 - i.
  cSurfaceHandle surface;
  ASSERT_TRUE(Make(&surface, 8, 4, 1));
  std::vector<uint32_t> table(256);
  for (int i = 0; i < 256; ++i) {
    const uint32_t c = surface.GetPaletteColor(255 - i);
    // GetPaletteColor gives a COLORREF, with red in the low byte, while the writer expects
    // 0x00RRGGBB, so red and blue change places.
    table[i] = GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c);
  }
  // Copied before any load, because the second load replaces the palette and the later checks
  // still need the first one.
  const std::vector<uint32_t> before = [&] {
    std::vector<uint32_t> p;
    for (int i = 0; i < 256; ++i) p.push_back(surface.GetPaletteColor(i) & 0xFFFFFF);
    return p;
  }();
  BmpSpec spec;
  spec.width = 4;
  spec.height = 1;
  spec.bits = 8;
  spec.colours = table;
  // The four pixels use entries 40, 90, 140 and 190 of the file's table.
  spec.pixel = [](int x, int) { return static_cast<uint32_t>(40 + 50 * x); };
  const Bytes file = WriteBmp(spec);

  // Bit 0: the palette stays and every pixel keeps its colour.
  ASSERT_EQ(LoadBytes(&surface, file, 1), 1);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(surface.GetPaletteColor(i) & 0xFFFFFF, before[i]) << i;
  for (int x = 0; x < 4; ++x) {
    uint32_t index = 0;
    surface.GetPixelRaw(x, 0, &index);
    // Entry 40 of the file holds the colour the surface has at 215, so the stored index has to
    // change for the colour to stay. The colour is compared and not the index, since several
    // entries may hold the same colour.
    EXPECT_EQ(surface.GetPaletteColor(index) & 0xFFFFFF, Ref(table[40 + 50 * x])) << x;
  }
  // Bit 2: the picture's own table, pixels unchanged (shared palettes keep
  // pure black for entry 0 only, so the black that moved to 255 is not
  // compared).
  ASSERT_EQ(LoadBytes(&surface, file, 4), 1);
  // This relies on the load before it having left the palette as it was; otherwise the surface
  // would not go from the first palette to its reverse here.
  for (int i = 0; i < 255; ++i) ASSERT_EQ(surface.GetPaletteColor(i) & 0xFFFFFF, before[255 - i]) << i;
  for (int x = 0; x < 4; ++x) {
    uint32_t index = 0;
    surface.GetPixelRaw(x, 0, &index);
    EXPECT_EQ(index, static_cast<uint32_t>(40 + 50 * x));
  }
}

// ---- Damaged and refused files ----

TEST_F(BmpTest, DamagedHeadersFailCleanlyAndLeaveTheSurfaceAlone) {
  // With guard pages a read past the end of a block from the library's allocator faults at once
  // instead of quietly returning stray bytes, so a wrong size check shows up even if the load
  // still fails.
  velm::SetGuardPageMode(true);
  const std::vector<uint32_t> sixteen(16, 0x808080);
  struct Case {
    const char* name;
    int error;
    // Breaks one thing in a picture of 4x3 at 24 bits, whose rows take 36 bytes. A width of
    // 0x40000001 at 32 bits needs 0x100000004 bytes a row, which wraps to 4 in 32 bits; a cut of 5
    // leaves 31 of the 36 bytes; a table of 10 colours without pixels is far short of the 256 that
    // 8 bits imply.
    std::function<void(BmpSpec*)> change;
  } cases[] = {
      {"run-length 8", kBadHeader, [](BmpSpec* s) { s->bits = 8; s->compression = 1; s->colours.assign(256, 0); }},
      {"run-length 4", kBadHeader, [&](BmpSpec* s) { s->bits = 4; s->compression = 2; s->colours = sixteen; }},
      {"size overflows", kBadHeader, [](BmpSpec* s) { s->width = 0x7FFFFFFF; s->height = 0x7FFFFFFF; s->bits = 32; }},
      // 4 x (2^31 - 1)^2 bytes of rows: past 64 bits signed, its low 32 bits 4.
      {"size overflows, the 4 bytes it wraps to present", kBadHeader,
       [](BmpSpec* s) { s->width = 0x7FFFFFFF; s->height = 0x7FFFFFFF; s->bits = 32; s->cutPixels = -4; }},
      {"product wraps to a small size", kBadHeader, [](BmpSpec* s) { s->width = 0x40000001; s->height = 4; s->bits = 32; }},
      {"colours above 2^bits (8)", kBadHeader, [](BmpSpec* s) { s->bits = 8; s->clrUsed = 300; s->colours.assign(300, 0); }},
      {"colours above 2^bits (4)", kBadHeader, [](BmpSpec* s) { s->bits = 4; s->clrUsed = 17; s->colours.assign(17, 0); }},
      {"colours above 2^bits (1)", kBadHeader, [](BmpSpec* s) { s->bits = 1; s->clrUsed = 3; s->colours.assign(3, 0); }},
      {"pixel offset past the end", kBadHeader, [](BmpSpec* s) { s->offBitsDelta = 1000; }},
      {"pixel offset inside the header", kBadHeader, [](BmpSpec* s) { s->offBitsDelta = -20; }},
      {"pixel rows cut short", kBadHeader, [](BmpSpec* s) { s->cutPixels = 5; }},
      {"core header", kBadHeader, [](BmpSpec* s) { s->headerSize = 12; }},
      {"bit count 2", kBadHeader, [](BmpSpec* s) { s->bits = 2; s->colours.assign(4, 0); }},
      {"bit count 0", kBadHeader, [](BmpSpec* s) { s->bits = 0; }},
      {"zero width", kBadHeader, [](BmpSpec* s) { s->width = 0; }},
      {"negative width", kBadHeader, [](BmpSpec* s) { s->width = -4; }},
      {"zero height", kBadHeader, [](BmpSpec* s) { s->height = 0; }},
      {"most negative height", kBadHeader, [](BmpSpec* s) { s->height = INT_MIN; }},
      {"bit fields on 24 bits", kBadHeader, [](BmpSpec* s) { s->compression = 3; s->masks = {0xFF0000, 0xFF00, 0xFF}; }},
      {"unknown 16-bit masks", kBadHeader, [](BmpSpec* s) { s->bits = 16; s->compression = 3; s->masks = {0xF00, 0xF0, 0xF}; }},
      {"table cut short", kBadHeader, [](BmpSpec* s) { s->bits = 8; s->fileHeader = false; s->pixel = nullptr; s->colours.assign(10, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpSpec spec;
    // Set before the change runs, so that a case can remove it again to get a file without pixels.
    spec.pixel = [](int x, int y) { return static_cast<uint32_t>(x * 7 + y); };
    c.change(&spec);
    cSurfaceHandle surface;
    ASSERT_TRUE(Make(&surface, 24, 2, 2));
    surface.Fill(RGB(1, 2, 3));
    EXPECT_EQ(LoadBytes(&surface, WriteBmp(spec)), 0);
    EXPECT_EQ(surface.GetLastError(), c.error);
    EXPECT_EQ(surface.GetWidth(), 2);
    EXPECT_EQ(surface.GetHeight(), 2);
    // Size and colours must both survive, so a load has to finish checking the file before it
    // resizes or clears the surface.
    EXPECT_EQ(Colours(&surface), std::vector<uint32_t>(4, RGB(1, 2, 3)));
  }
}

TEST_F(BmpTest, ShortOrForeignFilesFail) {
  struct Case {
    const char* name;
    Bytes bytes;
    // Files that end within or right after the 14-byte file header report 0x40000002. The last
    // case has 16 bytes, enough to look at, so it is refused for its contents instead.
    int error;
  } cases[] = {
      {"empty", {}, 0x40000002},
      {"shorter than a file header", {'B', 'M', 1, 2}, 0x40000002},
      {"file header only", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0}, 0x40000002},
      {"not a bitmap", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kBadHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cSurfaceHandle surface;
    ASSERT_TRUE(Make(&surface, 24, 2, 2));
    EXPECT_EQ(LoadBytes(&surface, c.bytes), 0);
    EXPECT_EQ(surface.GetLastError(), c.error);
    EXPECT_EQ(surface.GetWidth(), 2);
  }
}

TEST_F(BmpTest, LoadDIBRefusesCompressionAndDCOnlySurfaces) {
  BmpSpec spec;
  spec.bits = 8;
  spec.compression = 1;
  // LoadDIB takes a pointer to the info header itself, so the bytes must not start with a file
  // header.
  spec.fileHeader = false;
  spec.colours.assign(256, 0);
  spec.pixel = [](int, int) { return 1u; };
  const Bytes dib = WriteBmp(spec);
  cSurfaceHandle surface;
  ASSERT_TRUE(Make(&surface, 24, 2, 2));
  EXPECT_EQ(surface.LoadDIB(dib.data(), nullptr, 0), 0);
  // The same compression read from a file gives kBadHeader, as in the damaged-header test; the
  // in-memory path has its own error.
  EXPECT_EQ(surface.GetLastError(), kRefused);
  EXPECT_EQ(surface.GetWidth(), 2);

  cSurfaceHandle dcOnly;
  auto* impl = new DCOnlySurface();
  ASSERT_TRUE(impl->ChangeDepth(24));
  // Depth and size are set while the surface is still reached through impl, before the handle gets
  // it. The refusals below therefore come from a surface that has pixels.
  ASSERT_TRUE(impl->Reallocate(2, 2));
  ReplaceSurfaceImplementation(&dcOnly, impl);
  // With the compression gone the DIB itself is valid, so the next refusal can only be due to the
  // surface.
  spec.compression = 0;
  const Bytes plain = WriteBmp(spec);
  EXPECT_EQ(dcOnly.LoadDIB(plain.data(), nullptr, 0), 0);
  EXPECT_EQ(dcOnly.GetLastError(), kRefused);
  std::vector<uint8_t> block(dcOnly.GetSurfaceDIBSize());
  EXPECT_EQ(dcOnly.SaveDIB(reinterpret_cast<BITMAPINFO*>(block.data()), nullptr, 0), 0);
  EXPECT_EQ(dcOnly.GetLastError(), kRefused);
  EXPECT_EQ(surface.SaveDIB(nullptr, nullptr, 0), 0);
  EXPECT_EQ(surface.GetLastError(), kBadHeader);
}

TEST_F(BmpTest, MissingFilesAndFoldersAndResources) {
  cSurfaceHandle surface;
  ASSERT_TRUE(Make(&surface, 24, 2, 2));
  EXPECT_EQ(surface.LoadBMPFileW(folder_.File(L"missing.bmp").c_str(), 0), 0);
  // A file that cannot be opened for reading gives 0x40000005, in both the wide and the ANSI form;
  // one that cannot be created, below, gives 0x40000006.
  EXPECT_EQ(surface.GetLastError(), 0x40000005);
  EXPECT_EQ(surface.LoadBMPFileA(velmtest::Narrow(folder_.File(L"missing.bmp")).c_str(), 0), 0);
  EXPECT_EQ(surface.GetLastError(), 0x40000005);
  EXPECT_EQ(surface.SaveBMPFileW(folder_.File(L"no\\such\\folder.bmp").c_str(), 0), 0);
  EXPECT_EQ(surface.GetLastError(), 0x40000006);
  EXPECT_EQ(surface.LoadBMPResource(GetModuleHandleW(nullptr), static_cast<uint16_t>(4321), 0), 0);
  EXPECT_EQ(surface.GetWidth(), 2);

  // The ANSI forms reach the same files.
  const std::string name = velmtest::Narrow(folder_.File(L"ansi.bmp"));
  EXPECT_EQ(surface.SaveBMPFileA(name.c_str(), 0), 1);
  cSurfaceHandle back;
  ASSERT_TRUE(Make(&back, 24, 1, 1));
  EXPECT_EQ(back.LoadBMPFileA(name.c_str(), 0), 1);
  EXPECT_EQ(back.GetWidth(), 2);
}

TEST_F(BmpTest, SaveDIBToFileWritesThePackedDIBWithoutFileHeader) {
  cSurfaceHandle surface;
  ASSERT_TRUE(Make(&surface, 24, 3, 3));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) surface.SetPixel(x, y, Ref(Colour24(x, y)));
  const std::wstring path = folder_.File(L"packed.dib");
  HANDLE file = CreateFileHandleW(path.c_str());
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(surface.SaveDIBToFile(file, 0), 1);
  // The caller opened the handle and closes it too; SaveDIBToFile leaves it open. It is closed
  // before the file is read back.
  CloseFileHandle(file);
  const Bytes bytes = velmtest::ReadWholeFile(path);
  // At 3x3 and 24 bits this is 40 + 3 * 12 = 76 bytes, without the 14 a file header would add.
  EXPECT_EQ(bytes.size(), static_cast<size_t>(surface.GetSurfaceDIBSize()));
  // A file that starts with the info header loads like a BMP file.
  cSurfaceHandle back;
  ASSERT_TRUE(Make(&back, 24, 1, 1));
  ASSERT_EQ(back.LoadBMPFileW(path.c_str(), 0), 1);
  EXPECT_EQ(Raw(&back), Raw(&surface));
}

// ---- Bitmap resources ----

TEST_F(BmpTest, BitmapResourcesLoadAndShortOnesAreRefused) {
  HMODULE self = GetModuleHandleW(nullptr);
  cSurfaceHandle surface;
  ASSERT_TRUE(Make(&surface, 24, 5, 5));
  // The surface starts larger than the picture, so this load must shrink it from 5x5 to 2x2.
  ASSERT_EQ(surface.LoadBMPResource(self, static_cast<uint16_t>(101), 0), 1) << std::hex << surface.GetLastError();
  EXPECT_EQ(surface.GetWidth(), 2);
  EXPECT_EQ(surface.GetHeight(), 2);
  EXPECT_EQ(Colours(&surface), (std::vector<uint32_t>{RGB(255, 0, 0), RGB(255, 255, 255), RGB(0, 0, 255),
                                                      RGB(0, 255, 0)}));
  // The header asks for 200x200 pixels that the resource does not hold.
  surface.Fill(RGB(1, 2, 3));
  EXPECT_EQ(surface.LoadBMPResource(self, 102, 0), 0);
  EXPECT_EQ(surface.GetLastError(), kBadHeader);
  EXPECT_EQ(surface.GetWidth(), 2);
  EXPECT_EQ(Colours(&surface), std::vector<uint32_t>(4, RGB(1, 2, 3)));
}

TEST_F(BmpTest, ResourceColourTableAbove8BitsIsSkippedAndCountedInItsSize) {
  HMODULE self = GetModuleHandleW(nullptr);
  cSurfaceHandle surface;
  ASSERT_TRUE(Make(&surface, 24, 5, 5));
  // If the table were not skipped, its entries would be read as the first pixels and the colours
  // below would be wrong.
  ASSERT_EQ(surface.LoadBMPResource(self, static_cast<uint16_t>(103), 0), 1) << std::hex << surface.GetLastError();
  EXPECT_EQ(Colours(&surface), (std::vector<uint32_t>{RGB(255, 0, 0), RGB(255, 255, 255), RGB(0, 0, 255),
                                                      RGB(0, 255, 0)}));
  // Header and pixels alone would fit, but with the table the last row runs
  // past the resource.
  surface.Fill(RGB(1, 2, 3));
  EXPECT_EQ(surface.LoadBMPResource(self, static_cast<uint16_t>(104), 0), 0);
  EXPECT_EQ(surface.GetLastError(), kBadHeader);
  EXPECT_EQ(Colours(&surface), std::vector<uint32_t>(4, RGB(1, 2, 3)));
}

// ---- Packed DIBs in memory ----

// A packed DIB above 8 bits holding a colour-table hint of three entries
// (filled with 0xEE) between its header (and masks) and its pixels, in a
// block that ends against a guard page.
struct HintedDib {
  void* block = nullptr;
  // Frees the block when a case ends, also when a failed ASSERT leaves the test early.
  ~HintedDib() { MemFree(&block); }
};

// Returns false if the block could not be had. Guard page mode must already be on when this runs,
// since it affects the allocation made here.
bool MakeHintedDib(HintedDib* dib, int bits, uint32_t compression, int width, int height) {
  const int rowBytes = GetDIBPitch(width, bits);
  const size_t masks = compression == BI_BITFIELDS ? 12 : 0;
  // The size is exact, so the last row ends where the guard page begins. At 5x3, 24 bits, it is 40
  // + 12 + 3 * 16 = 100 bytes; at 32 bits with masks, 40 + 12 + 12 + 3 * 20 = 124.
  const size_t size = 40 + masks + 12 + static_cast<size_t>(rowBytes) * height;
  if (!MemAlloc(size, &dib->block) || !dib->block) return false;
  uint8_t* bytes = static_cast<uint8_t*>(dib->block);
  std::memset(bytes, 0, size);
  BITMAPINFOHEADER header = {};
  header.biSize = 40;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(bits);
  header.biCompression = compression;
  header.biClrUsed = 3;
  std::memcpy(bytes, &header, 40);
  if (masks) {
    // These masks describe the byte order used for the pixels below, blue first, so the case with
    // masks must give the same colours as the ones without.
    const uint32_t m[3] = {0xFF0000, 0xFF00, 0xFF};
    std::memcpy(bytes + 40, m, 12);
  }
  // The filler stands in for the table: a reader that takes it for pixels shows 0xEE values, and
  // one that shifts the rows without counting it in the size misses the true end.
  std::memset(bytes + 40 + masks, 0xEE, 12);
  uint8_t* pixels = bytes + 40 + masks + 12;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The height is positive, so the top row is written last. At 32 bits the fourth byte keeps
      // the 0 of the memset above, and the picture carries no alpha.
      uint8_t* p = pixels + static_cast<size_t>(height - 1 - y) * rowBytes + x * (bits / 8);
      const uint32_t rgb = Colour24(x, y);
      p[0] = static_cast<uint8_t>(rgb);
      p[1] = static_cast<uint8_t>(rgb >> 8);
      p[2] = static_cast<uint8_t>(rgb >> 16);
    }
  return true;
}

TEST_F(BmpTest, PackedDIBsAbove8BitsSkipTheirColourTable) {
  velm::SetGuardPageMode(true);
  struct Case {
    const char* name;
    int bits;
    uint32_t compression;
  } cases[] = {{"24-bit", 24, BI_RGB}, {"32-bit", 32, BI_RGB}, {"32-bit masks", 32, BI_BITFIELDS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HintedDib dib;
    ASSERT_TRUE(MakeHintedDib(&dib, c.bits, c.compression, 5, 3));
    std::vector<uint32_t> expected;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) expected.push_back(Ref(Colour24(x, y)));

    // Looks straight into the block of dib, as the address checks below show. It is declared after
    // dib and so destroyed before the block is freed.
    cDIBSurface view;
    ASSERT_EQ(view.InitFromBitmapInfo(static_cast<BITMAPINFOHEADER*>(dib.block), nullptr, 1), 1);
    EXPECT_EQ(view.bitsBlock, GetDIBBitsPointer(static_cast<BITMAPINFOHEADER*>(dib.block)));
    // 40 + 12 bytes of table give 52, and the 12 bytes of masks make it 64. The fixed numbers keep
    // this check independent of GetDIBBitsPointer, which the line above compares with.
    EXPECT_EQ(view.bitsBlock, static_cast<uint8_t*>(dib.block) + (c.compression == BI_BITFIELDS ? 64 : 52));

    cSurfaceHandle loaded;
    ASSERT_TRUE(Make(&loaded, 24, 1, 1));
    ASSERT_EQ(loaded.LoadDIB(dib.block, nullptr, 0), 1) << std::hex << loaded.GetLastError();
    EXPECT_EQ(Colours(&loaded), expected);
  }
}

// A blit that fails for want of memory (here the alpha plane of the new
// surface) makes the load fail; a reported success always has the picture.
TEST_F(BmpTest, LoadDIBReportsAFailedCopyAndKeepsTheSurface) {
  Bytes bytes(40 + 3 * 2 * 4);
  BITMAPINFOHEADER header = {};
  header.biSize = 40;
  header.biWidth = 3;
  // Stored from the top, so pixel i lies at 40 + 4 * i in the same order that Colours lists.
  header.biHeight = -2;
  header.biPlanes = 1;
  header.biBitCount = 32;
  std::memcpy(bytes.data(), &header, 40);
  for (int i = 0; i < 6; ++i) {
    uint8_t* p = bytes.data() + 40 + 4 * i;
    p[0] = static_cast<uint8_t>(10 + i);
    p[1] = static_cast<uint8_t>(20 + i);
    p[2] = static_cast<uint8_t>(30 + i);
    p[3] = static_cast<uint8_t>(40 * i + 1);  // varied: the DIB gets an alpha plane
  }
  std::vector<uint32_t> expected;
  for (int i = 0; i < 6; ++i) expected.push_back(RGB(30 + i, 20 + i, 10 + i));

  int failures = 0;
  // Moves the first failure one allocation later on each pass, so that it strikes at different
  // steps of the load: making the view, its alpha plane, the new surface or the copy. Later passes
  // may let the load succeed, which the first branch checks.
  for (int skip = 0; skip < 40; ++skip) {
    SCOPED_TRACE(testing::Message() << "allocations before the failures: " << skip);
    cSurfaceHandle surface;
    ASSERT_TRUE(Make(&surface, 32, 1, 1));
    surface.Fill(RGB(1, 2, 3));
    velm::InjectAllocFailures(skip, 1000);
    const int done = surface.LoadDIB(bytes.data(), nullptr, 0);
    // The failures must end before the checks, which allocate themselves, and before the next pass
    // creates its surface.
    velm::ClearAllocFailures();
    if (done) {
      EXPECT_EQ(surface.GetWidth(), 3);
      EXPECT_EQ(Colours(&surface), expected);
      uint8_t* alpha = surface.GetAlphaBuffer();
      ASSERT_NE(alpha, nullptr);
      // The first pixel's fourth byte is 40 * 0 + 1, so a success also has to bring the alpha
      // values along, not just a plane.
      EXPECT_EQ(alpha[0], 1);
    } else {
      ++failures;
      // Every failure here is one of memory, the DIB view's alpha plane
      // included.
      EXPECT_EQ(surface.GetLastError(), 0x40000000);
      EXPECT_EQ(surface.GetWidth(), 1);
      EXPECT_EQ(Colours(&surface), std::vector<uint32_t>{RGB(1, 2, 3)});
    }
  }
  // Without this the test would pass even if the injected failures never reached the load.
  EXPECT_GT(failures, 0);
}

// A 32-bit picture whose fourth bytes are all 255 has no transparency of its
// own: it loads without an alpha plane and with pixels that compare equal to
// the surface's transparent colour, so the key colour is left out of
// transparent blits, opaque bounds and collisions.
TEST_F(BmpTest, OpaqueThirtyTwoBitPicturesKeepTheirKeyColourTransparent) {
  const COLORREF key = RGB(255, 0, 255);
  for (int fourth : {255, 0}) {
    SCOPED_TRACE(testing::Message() << "fourth bytes " << fourth);
    BmpSpec spec;
    spec.width = 4;
    spec.height = 3;
    spec.bits = 32;
    // Only pixel (1, 1) differs from the key.
    spec.pixel = [fourth](int x, int y) {
      // The key has equal red and blue, so 0xFF00FF is the same number in file order and as a
      // COLORREF.
      const uint32_t rgb = x == 1 && y == 1 ? 0x204060u : 0xFF00FFu;
      return rgb | static_cast<uint32_t>(fourth) << 24;
    };
    cSurfaceHandle picture;
    ASSERT_TRUE(Make(&picture, 32, 1, 1));
    ASSERT_EQ(LoadBytes(&picture, WriteBmp(spec)), 1) << std::hex << picture.GetLastError();
    EXPECT_EQ(picture.GetAlphaBuffer(), nullptr);
    picture.SetTransparentColor(key);

    cSurfaceHandle target;
    ASSERT_TRUE(Make(&target, 32, 4, 3));
    target.Fill(RGB(1, 2, 3));
    ASSERT_EQ(picture.Blit(&target, 0, 0, 1, 0, 0, 0), 1);
    std::vector<uint32_t> expected(12, RGB(1, 2, 3));
    // Pixel (1, 1) of a picture 4 wide is entry 1 * 4 + 1 = 5; the other eleven keep the target's
    // fill because the key colour was not copied.
    expected[5] = RGB(0x20, 0x40, 0x60);
    EXPECT_EQ(Colours(&target), expected);

    RECT bounds{};
    ASSERT_NE(picture.GetOpaqueBounds(&bounds), 0);
    EXPECT_EQ(bounds.left, 1);
    EXPECT_EQ(bounds.top, 1);
    // Right and bottom are exclusive, so the single pixel at (1, 1) gives 1, 1, 2, 2.
    EXPECT_EQ(bounds.right, 2);
    EXPECT_EQ(bounds.bottom, 2);

    cSurfaceHandle other;
    ASSERT_TRUE(Make(&other, 32, 4, 3));
    other.Fill(RGB(9, 9, 9));
    EXPECT_EQ(picture.CollidesWith(&other, 0, 0, 0, 0, 1, 1), 0) << "key colour against an opaque pixel";
    EXPECT_EQ(picture.CollidesWith(&other, 0, 0, 1, 1, 1, 1), 1);

    // The collision mask holds the one opaque pixel: bit 1 of row 1.
    std::vector<uint8_t> mask(static_cast<size_t>(velm::CollisionMaskSize(4, 3)));
    ASSERT_NE(picture.BuildCollisionMask(mask.data(), 0), 0);
    // In this mask the lowest bit is the leftmost pixel, so x = 1 gives the value 2, the opposite
    // order to a 1-bit BMP row. Rows are found through the header size and the row length, not
    // assumed to be packed one after another.
    const int rowBytes = static_cast<int>(velm::CollisionMaskRowBytes(4));
    for (int y = 0; y < 3; ++y)
      EXPECT_EQ(mask[kCollisionMaskHeaderSize + y * rowBytes], y == 1 ? 2 : 0) << "row " << y;
  }
}

// ---- Icons ----

TEST_F(BmpTest, IconsScaleLargePicturesAndMaskTheTransparentColour) {
  const COLORREF key = RGB(255, 0, 255);
  struct Case {
    int width, height, iconWidth, iconHeight;
    // A picture too large is scaled down with its proportions kept, a small one keeps its size,
    // and both are centred. 64x32 becomes 32x16, so it starts at (32 - 16) / 2 = 8 and ends at 24.
    // 10x6 starts at x = 11 and y = 13.
    RECT opaque;  // where the picture lands in the icon
  } cases[] = {
      {64, 32, 32, 32, {0, 8, 32, 24}},
      {32, 64, 32, 32, {8, 0, 24, 32}},
      {10, 6, 32, 32, {11, 13, 21, 19}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    cSurfaceHandle source;
    ASSERT_TRUE(Make(&source, 24, c.width, c.height));
    source.Fill(RGB(0, 128, 0));
    POINT hotSpot = {3, 5};
    // A hot spot makes the result a cursor, a null pointer an icon; the picture must land in the
    // same place either way.
    for (bool cursor : {false, true}) {
      HICON icon = source.CreateIcon(c.iconWidth, c.iconHeight, key, cursor ? &hotSpot : nullptr);
      ASSERT_NE(icon, nullptr);
      ICONINFO info = {};
      ASSERT_TRUE(GetIconInfo(icon, &info));
      EXPECT_EQ(info.fIcon, cursor ? FALSE : TRUE);
      if (cursor) {
        // The 64x32 picture is halved, yet the hot spot comes back as given, so it counts in
        // pixels of the icon and not of the source.
        EXPECT_EQ(info.xHotspot, 3u);
        EXPECT_EQ(info.yHotspot, 5u);
      }
      BITMAP mask = {};
      ASSERT_TRUE(GetObjectW(info.hbmMask, sizeof(mask), &mask));
      std::vector<uint8_t> bits(mask.bmWidthBytes * mask.bmHeight);
      ASSERT_GT(GetBitmapBits(info.hbmMask, static_cast<LONG>(bits.size()), bits.data()), 0);
      for (int y = 0; y < c.iconHeight; ++y)
        for (int x = 0; x < c.iconWidth; ++x) {
          // Windows puts the leftmost pixel in the highest bit, and a set mask bit lets the
          // background through. For x = 9 this reads byte 1 and shifts by 6. The source never
          // contains the key colour, so just the border around the picture may be transparent.
          const bool transparent = (bits[y * mask.bmWidthBytes + x / 8] >> (7 - x % 8)) & 1;
          const bool inside = x >= c.opaque.left && x < c.opaque.right && y >= c.opaque.top && y < c.opaque.bottom;
          ASSERT_EQ(transparent, !inside) << x << "," << y;
        }
      // GetIconInfo hands out its own copies of both bitmaps, which the caller must delete apart
      // from the icon itself.
      DeleteObject(info.hbmMask);
      DeleteObject(info.hbmColor);
      DestroyIcon(icon);
    }
  }
}

}  // namespace
