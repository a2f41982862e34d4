// cSurfaceImplementation: its exported constructor and table (the slot order is
// checked with every other class in tests/test_slot_order.cpp), format changes,
// the clip rectangle, pixels, fills, the alpha plane, palettes and the transparent colour.
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "core/seams.h"
#include "pixel/pixel_engine.h"
#include "support/guard.h"
#include "support/palette_test.h"
#include "velm/memory.h"
#include "velm/palette.h"
#include "velm/pixel.h"
#include "velm/surface.h"

using velm::pixel::BlitOnlyOpTable;
using velm::pixel::PixelOpTable;

namespace {

// A surface over a block of its own, laid out by the library pitch; rows run
// upwards in memory when asked.
class MemorySurface : public cSurfaceImplementation {
 public:
  // Static because the object is already gone when a test looks at the count. It rises once per
  // destructor run, copies included, and SetUp puts it back to zero.
  static int destroyed;

  MemorySurface() = default;
  // InitFormat has to come first: Allocate sizes the block from the pitch and height it sets.
  MemorySurface(int w, int h, int depth, bool upwards = false) {
    InitFormat(w, h, depth);
    Allocate(upwards);
  }
  // Copies show the other's format and palette but own no pixels.
  MemorySurface(const MemorySurface& other) : cSurfaceImplementation(other) { bitsBlock = bits = nullptr; }
  // The surface's own block is freed before the base assignment takes over the fields. Both
  // pointers are cleared afterwards, so that the destructor cannot free a block belonging to the
  // other surface.
  MemorySurface& operator=(const MemorySurface& other) {
    MemFree(reinterpret_cast<void**>(&bitsBlock));
    cSurfaceImplementation::operator=(other);
    bitsBlock = bits = nullptr;
    return *this;
  }
  // Frees just the pixel block, which is null for a surface that was never allocated. The palette
  // reference and an owned alpha plane are left to the base destructor, which runs after this one.
  ~MemorySurface() {
    MemFree(reinterpret_cast<void**>(&bitsBlock));
    ++destroyed;
  }
  // Needs a format from InitFormat. A height of 0 is counted as one row in the size. The block
  // starts zeroed, which the fill tests rely on to tell written bytes from untouched ones. When
  // the allocation fails, the assertion returns early and leaves the pointers as they were.
  void Allocate(bool upwards = false) {
    void* block = nullptr;
    ASSERT_TRUE(MemAllocZero(static_cast<size_t>(pitch) * (height > 0 ? height : 1), &block));
    bitsBlock = static_cast<uint8_t*>(block);
    bits = bitsBlock;
    // Row 0 is then the last row in memory and the step is negative. For 5 x 3 at 32 bits the
    // pitch is 20, so bits is the block plus 40 and row 2 starts at the block itself.
    if (upwards) {
      bottomUp = -1;
      rowStep = -pitch;
      bits = bitsBlock + static_cast<intptr_t>(pitch) * (height - 1);
    }
  }
  // Multiplying by the signed rowStep, not the pitch, finds row y in either direction; y is
  // widened first so that the product is computed at pointer size.
  uint8_t* Row(int y) const { return bits + static_cast<intptr_t>(y) * rowStep; }
  // Destruction and freeing are separate steps: the destructor always runs, while the memory goes
  // back only when kDeleteFree is set, so an object that did not come from new can be destroyed
  // here as well.
  void DeleteThis(int deleteFlags) override {
    this->~MemorySurface();
    if (deleteFlags & kDeleteFree) ::operator delete(this);
  }
  cSurfaceImplementation* CreateCompatible(int, int) override { return nullptr; }
};
int MemorySurface::destroyed = 0;

// A surface that records what the base hands on to other operations.
class RecordingSurface : public MemorySurface {
 public:
  // Returned by GetClassCode and changed by the gradient test, since FillGradient decides by this
  // code whether to hand the call on.
  int classCode = 1;
  // The last call recorded: first a number for the operation (1 gradient, 2 tinted fill, 3 float
  // blit), then its arguments in order, pointers and colours widened to integers. Each call
  // replaces the previous record.
  std::vector<intptr_t> calls;
  int GetClassCode() override { return classCode; }
  // The three overrides return 77, 78 and 79, so a test can tell from the result which one was
  // reached and that its answer came back unchanged.
  int FillGradientEx(int x, int y, int w, int h, const void* colours, int gradientFlags, int mode,
                     uintptr_t parameter) override {
    calls = {1, x, y, w, h, reinterpret_cast<intptr_t>(colours), gradientFlags, mode, static_cast<intptr_t>(parameter)};
    return 77;
  }
  int FillRectTinted(int x, int y, int w, int h, uint32_t colour, intptr_t unused, uint32_t coefficients) override {
    calls = {2, x, y, w, h, static_cast<intptr_t>(colour), unused, static_cast<intptr_t>(coefficients)};
    return 78;
  }
  int BlitFloatFrom(cSurfaceImplementation* source, float x, float y, int sx, int sy, int sw, int sh,
                    const POINT* hotSpot, float scaleX, float scaleY, float angle, int mode, int effect,
                    uintptr_t parameter, int blitFlags) override {
    // Positions and scales are stored times ten to keep one decimal in an integer: 1.5 becomes 15
    // and 0.5 becomes 5. The angle is cut to whole degrees.
    calls = {3,  reinterpret_cast<intptr_t>(source), static_cast<intptr_t>(x * 10), static_cast<intptr_t>(y * 10),
             sx, sy, sw, sh, reinterpret_cast<intptr_t>(hotSpot), static_cast<intptr_t>(scaleX * 10),
             static_cast<intptr_t>(scaleY * 10), static_cast<intptr_t>(angle), mode, effect,
             static_cast<intptr_t>(parameter), blitFlags};
    return 79;
  }
};

// The thread's palette list for the length of a test, and palettes made of
// given colours.
class SurfaceTest : public velmtest::PaletteTest {
 protected:
  void SetUp() override {
    PaletteTest::SetUp();
    // The counter is static and would otherwise carry over the surfaces destroyed by earlier
    // tests.
    MemorySurface::destroyed = 0;
  }
  // Entry i is the grey of level i, so an index and its colour channels are the same number: index
  // 7 reads as RGB(7, 7, 7).
  SharedPalette* Greys() {
    return MakePalette([](int i) { return RGB(i, i, i); });
  }
};

// ---- The binary interface ----

TEST_F(SurfaceTest, ExportedConstructorBuildsTheExportedTable) {
  // What a display module does: construct the base through the library's
  // exports and find the exported table in place.
  HMODULE module = LoadLibraryW(L"velmkit.dll");
  ASSERT_NE(module, nullptr);
  // The exports are looked up by ordinal, so these numbers are part of what the test holds fixed.
  auto entry = [module](int ordinal) {
    return reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
  };
  // Constructor, destructor and Release are called as plain functions that take the object as
  // their argument. This works where the calling convention passes the object pointer like a first
  // parameter.
  auto construct = reinterpret_cast<void (*)(void*)>(entry(836));
  auto destruct = reinterpret_cast<void (*)(void*)>(entry(838));
  auto release = reinterpret_cast<int (*)(void*)>(entry(864));
  // This export is data: its address is the table itself and is compared, not called.
  auto table = reinterpret_cast<void* const*>(entry(842));
  ASSERT_TRUE(construct && destruct && release && table);
  EXPECT_EQ(release(nullptr), 0) << "Release of no object";
  alignas(16) unsigned char object[sizeof(cSurfaceImplementation)];
  // The non-zero filling shows that the constructor itself writes the zeros checked below.
  std::memset(object, 0xCC, sizeof(object));
  construct(object);
  void* const* vptr;
  std::memcpy(&vptr, object, sizeof(vptr));
  EXPECT_EQ(vptr, table + 2) << "the object points past the table's offset and type words";
  // The descriptor fields begin directly after the table pointer, so this also fixes where they
  // lie in the object.
  const auto* fields = reinterpret_cast<const PixelDescriptor*>(object + sizeof(void*));
  EXPECT_EQ(fields->width, 0);
  EXPECT_EQ(fields->palette, nullptr);
  EXPECT_EQ(fields->alphaRowStep, 0);
  // Has to happen before FreeLibrary, because the destructor's code lies in the module.
  destruct(object);
  FreeLibrary(module);
}

TEST_F(SurfaceTest, ConstructionCopiesTheFeatureWordIntoTheFlags) {
  for (int word : {0, 1, 7}) {
    // Set before the surface is built, since the constructor is what reads the word.
    velm::SetCpuFeatureOverride(word);
    MemorySurface s;
    EXPECT_EQ(s.flags, static_cast<uint32_t>(word));
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(s.bits, nullptr);
  }
}

TEST_F(SurfaceTest, ReleaseDestroysAndAcceptsNull) {
  // The qualified call goes straight to the base method, as a null object has no table to look it
  // up in. The volatile pointer keeps the compiler from drawing conclusions from the known null.
  cSurfaceImplementation* volatile none = nullptr;
  EXPECT_EQ(none->cSurfaceImplementation::Release(), 0);
  cSurfaceImplementation* s = new MemorySurface(4, 4, 16);
  EXPECT_EQ(s->Release(), 1);
  EXPECT_EQ(MemorySurface::destroyed, 1);
}

// ---- Format ----

TEST_F(SurfaceTest, FormatsGetTheirRowPitchAndPixelSize) {
  // The pitch is width times bytes per pixel, rounded up to a multiple of four: 3 pixels of 2
  // bytes give 6, hence 8, and 5 of 3 bytes give 15, hence 16. A depth between two rows takes the
  // next larger one: 12 is handled as 15, 20 as 24.
  struct {
    int width, depth, pitch, bytesPerPixel, row;
  } cases[] = {
      {3, 16, 8, 2, PXD_16}, {5, 8, 8, 1, PXD_8},  {3, 15, 8, 2, PXD_15}, {5, 24, 16, 3, PXD_24},
      {1, 32, 4, 4, PXD_32}, {12, 12, 24, 2, PXD_15}, {4, 20, 12, 3, PXD_24},
      {7, 4, 8, 1, PXD_8},   // pixels below 8 bits are stored in bytes: the rows hold them
      {0, 8, 0, 1, PXD_8},
  };
  for (const auto& c : cases) {
    MemorySurface s;
    s.InitFormat(c.width, 2, c.depth);
    EXPECT_EQ(s.pitch, c.pitch) << c.width << " x " << c.depth;
    EXPECT_EQ(s.rowStep, c.pitch);
    EXPECT_EQ(s.bytesPerPixel, c.bytesPerPixel);
    EXPECT_EQ(s.depthRow, c.row);
    EXPECT_EQ(s.opRow, &PixelOpTable[c.row]);
    // InitFormat also opens the clip rectangle to the whole surface.
    EXPECT_EQ(s.clipRight, c.width);
    EXPECT_EQ(s.clipBottom, 2);
  }
}

TEST_F(SurfaceTest, SetDepthRecomputesThePitch) {
  MemorySurface top;
  top.InitFormat(5, 3, 8);
  top.SetDepth(32);
  EXPECT_EQ(top.pitch, 20);
  EXPECT_EQ(top.rowStep, 20);
  EXPECT_EQ(top.bytesPerPixel, 4);
  EXPECT_EQ(top.opRow, &PixelOpTable[PXD_32]);
  // Rows running upwards keep doing so, from the block's last row.
  MemorySurface up(5, 3, 32, true);
  // The 32-bit block holds 3 rows of 20 bytes. At 16 bits a row needs 10 bytes, rounded up to 12,
  // so the smaller layout fits and row 0 moves to 2 * 12 = 24.
  up.SetDepth(16);
  EXPECT_EQ(up.pitch, 12);
  EXPECT_EQ(up.rowStep, -12);
  EXPECT_EQ(up.bits, up.bitsBlock + 24);
  // Depths outside 0..32 change nothing.
  up.SetDepth(40);
  EXPECT_EQ(up.depth, 16);
  EXPECT_EQ(up.ChangeDepth(-1), 0);
  EXPECT_EQ(up.depth, 16);
}

TEST_F(SurfaceTest, ChangeDepthGivesEightBitsTheDefaultPalette) {
  // A format without pixels, rows upwards.
  MemorySurface s;
  s.InitFormat(4, 2, 16);
  // Direction is set by hand because no block is allocated. Unlike SetDepth, ChangeDepth turns the
  // rows downwards again, as the checks on bottomUp and rowStep show.
  s.bottomUp = -1;
  s.rowStep = -s.pitch;
  ASSERT_EQ(s.ChangeDepth(8), 1);
  ASSERT_NE(s.GetPalette(), nullptr);
  EXPECT_EQ(s.GetPaletteColor(1), RGB(0x80, 0, 0));
  EXPECT_EQ(s.GetPaletteColor(255), RGB(255, 255, 255));
  EXPECT_EQ(s.bottomUp, 0);
  EXPECT_EQ(s.rowStep, s.pitch);
  // Asking again holds the palette once, not twice.
  SharedPalette* palette = s.GetPalette();
  const int refs = palette->references;
  ASSERT_EQ(s.ChangeDepth(8), 1);
  EXPECT_EQ(s.GetPalette(), palette);
  EXPECT_EQ(palette->references, refs);
  ASSERT_EQ(s.ChangeDepth(16), 1);
  EXPECT_EQ(s.bottomUp, 0);
  EXPECT_EQ(s.depth, 16);
}

// Pixels laid out in rows of one size keep them: another depth is taken only
// when its pitch is the same (the next fill would run past the block, which
// ends against a guard page).
TEST_F(SurfaceTest, ChangeDepthWithPixelsKeepsThePitch) {
  // Switched on before the surfaces are allocated, because the guard page is placed when a block
  // is made.
  velm::SetGuardPageMode(true);
  // At 16 pixels the pitch is 16 for 8 bits, 32 for 15 and 16, 48 for 24 and 64 for 32, so 15 and
  // 16 can be exchanged. With one pixel a row, 8 bits round up to 4 bytes, the same as 32 bits.
  struct Case {
    int width, depth, to, result;
  } cases[] = {
      {16, 8, 32, 0}, {16, 32, 8, 0}, {16, 16, 24, 0}, {16, 16, 15, 1}, {16, 15, 16, 1},
      {16, 24, 24, 1}, {1, 8, 32, 1},  // one pixel a row: four bytes at every depth
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " px, " << c.depth << " to " << c.to);
    MemorySurface s(c.width, 16, c.depth);
    const int pitch = s.pitch;
    EXPECT_EQ(s.ChangeDepth(c.to), c.result);
    EXPECT_EQ(s.depth, c.result ? c.to : c.depth);
    EXPECT_EQ(s.pitch, pitch);
    // Fills up to the last pixel of the last row, so a pitch larger than the allocated one would
    // reach the guard page.
    EXPECT_EQ(s.FillRect(0, 0, c.width, 16, 0x123456), 1);
  }
  velm::SetGuardPageMode(false);
  // Without pixels any depth goes.
  MemorySurface format;
  format.InitFormat(16, 16, 8);
  EXPECT_EQ(format.ChangeDepth(32), 1);
  EXPECT_EQ(format.pitch, 64);
}

TEST_F(SurfaceTest, ChangeDepthToEightBitsFailsWithoutAThreadPaletteList) {
  ReleaseThreadPalettes();
  MemorySurface s(4, 2, 16);
  // The default palette comes from the thread's list; without the list the change is refused and
  // the surface stays without a palette.
  EXPECT_EQ(s.ChangeDepth(8), 0);
  EXPECT_EQ(s.GetPalette(), nullptr);
  // Puts back the list that the fixture keeps for the length of a test.
  InitThreadPalettes();
}

TEST_F(SurfaceTest, CopyFormatTakesTheFormatButNoPixels) {
  SharedPalette* greys = Greys();
  MemorySurface source(6, 4, 8, true);
  ASSERT_EQ(source.SetPalette(greys, 0), 1);
  source.SetTransparentColor(RGB(9, 9, 9));
  const int refs = greys->references;
  MemorySurface copy(2, 2, 32);
  ASSERT_NE(copy.CreateAlphaPlane(), nullptr);
  // Size and pitch come from the arguments; depth, palette, transparent value and row direction
  // come from the source. The source runs upwards, so the pitch of 12 becomes a step of -12, and
  // the clip opens to the new 10 x 7.
  EXPECT_EQ(copy.CopyFormat(&source, 10, 7, 12), 1);
  EXPECT_EQ(copy.width, 10);
  EXPECT_EQ(copy.clipRight, 10);
  EXPECT_EQ(copy.clipBottom, 7);
  EXPECT_EQ(copy.depth, 8);
  EXPECT_EQ(copy.opRow, &PixelOpTable[PXD_8]);
  EXPECT_EQ(copy.pitch, 12);
  EXPECT_EQ(copy.rowStep, -12);
  EXPECT_EQ(copy.transparentValue, 9u);
  EXPECT_EQ(copy.bits, nullptr);
  EXPECT_EQ(copy.alphaBits, nullptr);
  EXPECT_EQ(copy.palette, greys);
  // The copy holds a reference of its own, counted from after the source took its one.
  EXPECT_EQ(greys->references, refs + 1);
  copy.bitsBlock = nullptr;  // the 32-bit block went with CopyFormat; nothing to free
}

// A copy shows the same pixels and palette; destroying either leaves the
// other's palette and alpha plane intact.
TEST_F(SurfaceTest, CopiesHoldTheirOwnPaletteReferenceAndBorrowThePlane) {
  // With guard pages on, a freed block becomes inaccessible, which lets IsInaccessible tell a
  // freed plane from a live one.
  velm::SetGuardPageMode(true);
  SharedPalette* greys = Greys();
  // Read before any surface holds the palette: the original adds one and each living copy adds
  // another.
  const int refs = greys->references;
  MemorySurface original(8, 4, 8);
  original.SetPalette(greys, 0);
  uint8_t* plane = original.CreateAlphaPlane();
  ASSERT_NE(plane, nullptr);
  {
    MemorySurface copy(original);
    EXPECT_EQ(copy.alphaBits, plane);
    // The copy points at the same plane without the owner flag, so its destructor leaves the plane
    // to the original.
    EXPECT_EQ(copy.flags & kSurfaceOwnsAlpha, 0u);
    EXPECT_EQ(greys->references, refs + 2);
  }
  EXPECT_EQ(greys->references, refs + 1);
  EXPECT_FALSE(velmtest::IsInaccessible(plane));
  plane[0] = 1;
  {
    MemorySurface other(2, 2, 8);
    other.CreateAlphaPlane();
    uint8_t* otherPlane = other.alphaBits;
    other = original;  // frees its own plane, borrows the original's
    EXPECT_TRUE(velmtest::IsInaccessible(otherPlane));
    EXPECT_EQ(other.alphaBits, plane);
    EXPECT_EQ(greys->references, refs + 2);
  }
  EXPECT_FALSE(velmtest::IsInaccessible(plane));
  EXPECT_EQ(greys->references, refs + 1);
}

// ---- Clip rectangle ----

TEST_F(SurfaceTest, ClipRectangleStaysInsideTheSurface) {
  // Each edge is clamped on its own, and the far edge is computed from the position as asked: x -3
  // with width 6 gives left 0 and right 3, not 6. A start beyond the surface is kept, so 20 with
  // width 5 gives 20 to 10. The INT_MAX cases check that x + w does not wrap round.
  struct {
    int x, y, w, h;
    int left, top, right, bottom;
  } cases[] = {
      {2, 1, 3, 2, 2, 1, 5, 3},          {-3, -2, 6, 5, 0, 0, 3, 3},     {8, 5, 10, 10, 8, 5, 10, 6},
      {20, 1, 5, 1, 20, 1, 10, 2},       // wholly outside: empty
      {INT_MAX - 1, 0, 10, 1, INT_MAX - 1, 0, 10, 1},
      {-5, 0, INT_MAX, 1, 0, 0, 10, 1},
  };
  for (const auto& c : cases) {
    MemorySurface s(10, 6, 16);
    s.SetClipRect(c.x, c.y, c.w, c.h);
    EXPECT_EQ(s.clipLeft, c.left);
    EXPECT_EQ(s.clipTop, c.top);
    EXPECT_EQ(s.clipRight, c.right);
    EXPECT_EQ(s.clipBottom, c.bottom);
    int x, y, w, h;
    s.GetClipRect(&x, &y, &w, &h);
    EXPECT_EQ(x, c.left);
    // For a rectangle outside the surface this is negative, 10 - 20 = -10, and such a clip counts
    // as empty.
    EXPECT_EQ(w, c.right - c.left);
    EXPECT_EQ(h, c.bottom - c.top);
  }
  MemorySurface s(10, 6, 16);
  // An empty clip makes reads, writes and fills all answer 0, even at (0, 0), until ResetClipRect
  // opens it again.
  s.SetClipRect(20, 20, 5, 5);
  EXPECT_EQ(s.SetPixel(0, 0, RGB(255, 0, 0)), 0);
  EXPECT_EQ(s.FillRect(0, 0, 10, 6, RGB(255, 0, 0)), 0);
  uint32_t c = 0;
  EXPECT_EQ(s.GetPixel(0, 0, &c), 0);
  s.ResetClipRect();
  EXPECT_EQ(s.clipRight, 10);
  EXPECT_EQ(s.clipBottom, 6);
  EXPECT_EQ(s.SetPixel(0, 0, RGB(255, 0, 0)), 1);
}

// ---- Pixels and fills ----

TEST_F(SurfaceTest, PixelsInsideTheClipOnly) {
  for (bool upwards : {false, true}) {
    MemorySurface s(6, 4, 24, upwards);
    // The clip covers x 1 to 4 and y 1 to 2; right and bottom are exclusive, so (4, 2) is the last
    // pixel inside while (5, 1) and (1, 3) are refused.
    s.SetClipRect(1, 1, 4, 2);
    struct {
      int x, y;
      int stored;
    } cases[] = {{1, 1, 1}, {4, 2, 1}, {0, 1, 0}, {5, 1, 0}, {1, 3, 0}, {-1, 1, 0}};
    for (const auto& c : cases) {
      EXPECT_EQ(s.SetPixel(c.x, c.y, RGB(1, 2, 3)), c.stored) << c.x << "," << c.y;
      // The start value shows that a refused GetPixel leaves the caller's variable alone.
      uint32_t colour = 0xDEAD, raw = 0xDEAD;
      EXPECT_EQ(s.GetPixel(c.x, c.y, &colour), c.stored);
      EXPECT_EQ(s.GetPixelRaw(c.x, c.y, &raw), c.stored);
      if (c.stored) {
        EXPECT_EQ(colour, static_cast<uint32_t>(RGB(1, 2, 3)));
        EXPECT_EQ(raw, RGB(1, 2, 3));
        EXPECT_EQ(s.GetPixelFast(c.x, c.y), RGB(1, 2, 3));
      } else {
        EXPECT_EQ(colour, 0xDEADu);
      }
    }
    // Pixel (1, 1) starts at byte 1 * 3 of row 1, and its first byte is the blue 3 of RGB(1, 2,
    // 3).
    EXPECT_EQ(s.Row(1)[3], 3) << "blue byte first";
  }
}

TEST_F(SurfaceTest, EightBitPixelsReadAsTheirPaletteColour) {
  MemorySurface s(4, 2, 8);
  uint32_t colour = 0;
  // The index is written straight into the row, so the first read fails for want of a palette and
  // for no other reason.
  s.Row(0)[1] = 7;
  EXPECT_EQ(s.GetPixel(1, 0, &colour), 0) << "an index without palette has no colour";
  s.SetPalette(Greys(), 0);
  EXPECT_EQ(s.GetPixel(1, 0, &colour), 1);
  EXPECT_EQ(colour, RGB(7, 7, 7));
  EXPECT_EQ(s.GetPixelFast(1, 0), RGB(7, 7, 7));
  uint32_t raw = 0;
  EXPECT_EQ(s.GetPixelRaw(1, 0, &raw), 1);
  EXPECT_EQ(raw, 7u);
  EXPECT_EQ(s.SetPixel(2, 1, RGB(40, 40, 40)), 1);
  EXPECT_EQ(s.Row(1)[2], 40);
}

TEST_F(SurfaceTest, RawPixelsAreSingleBytes) {
  MemorySurface s(4, 2, 32);
  // Here x counts bytes whatever the depth: at 32 bits, byte 3 is still part of pixel 0. The value
  // is cut to its low byte, 0x1234 to 0x34. GetPixelRaw differs, as it returned a whole 24-bit
  // pixel in the clip test above.
  EXPECT_EQ(s.SetPixelRaw(3, 1, 0x1234), 1);
  EXPECT_EQ(s.Row(1)[3], 0x34) << "byte x of row y";
  EXPECT_EQ(s.Row(1)[4], 0);
  EXPECT_EQ(s.GetPixelRawFast(3, 1), 0x34u);
  s.SetPixelRawFast(0, 0, 0x1FF);
  EXPECT_EQ(s.Row(0)[0], 0xFF);
  s.SetPixelFast(1, 0, RGB(4, 5, 6));
  EXPECT_EQ(s.GetPixelFast(1, 0), RGB(4, 5, 6));
}

TEST_F(SurfaceTest, SurfacesWithoutPixelsRefuse) {
  MemorySurface s;
  // A format alone leaves bits null, so the refusals below come from the absent pixels and not
  // from the size or the clip.
  s.InitFormat(4, 4, 16);
  uint32_t c = 0;
  EXPECT_EQ(s.SetPixel(1, 1, 5), 0);
  EXPECT_EQ(s.SetPixelRaw(1, 1, 5), 0);
  EXPECT_EQ(s.GetPixel(1, 1, &c), 0);
  EXPECT_EQ(s.GetPixelRaw(1, 1, &c), 0);
  EXPECT_EQ(s.FillRect(0, 0, 4, 4, 5), 0);
  EXPECT_EQ(s.FillRectRaw(0, 0, 4, 4, 5), 0);
  EXPECT_EQ(s.GetPixelFast(1, 1), 0u);
  EXPECT_EQ(s.GetPixelRawFast(1, 1), 0u);
  // The fast setters return nothing; what counts is that they come back without touching the null
  // bits.
  s.SetPixelFast(1, 1, 5);
  s.SetPixelRawFast(1, 1, 5);
  EXPECT_EQ(s.LockBits(), nullptr);
  EXPECT_EQ(s.HasPixels(), 0);
}

// Surfaces over run-compressed pixels carry the blit-only row: their bits are
// not rows of pixels, so every pixel and fill operation refuses and leaves
// them as they are.
TEST_F(SurfaceTest, BlitOnlySurfacesRefusePixelOperations) {
  for (int depth : {8, 15, 16, 24, 32}) {
    MemorySurface s(8, 4, depth);
    // Done after construction, because InitFormat sets opRow to the ordinary row for the depth.
    s.opRow = &BlitOnlyOpTable[s.depthRow];
    // With a palette present, a refusal at 8 bits can come only from the operation row.
    if (depth == 8) s.SetPalette(Greys(), 0);
    std::vector<uint8_t> before(s.bitsBlock, s.bitsBlock + s.pitch * 4);
    uint32_t c = 0;
    EXPECT_EQ(s.SetPixel(1, 1, RGB(9, 9, 9)), 0) << depth;
    EXPECT_EQ(s.GetPixel(1, 1, &c), 0) << depth;
    EXPECT_EQ(s.GetPixelRaw(1, 1, &c), 0) << depth;
    EXPECT_EQ(s.FillRect(0, 0, 8, 4, RGB(9, 9, 9)), 0) << depth;
    EXPECT_EQ(s.FillRectRaw(0, 0, 8, 4, 9), 0) << depth;
    s.SetPixelFast(2, 2, RGB(9, 9, 9));
    EXPECT_EQ(s.GetPixelFast(2, 2), 0u);
    for (int op : {PXOP_SET_PIXEL, PXOP_GET_PIXEL, PXOP_FILL, PXOP_MIRROR_ROWS, PXOP_REPLACE_COLOR})
      EXPECT_EQ(s.PixelOpEntry(op), nullptr);
    EXPECT_EQ(std::memcmp(before.data(), s.bitsBlock, before.size()), 0) << depth;
  }
}

TEST_F(SurfaceTest, FillsCoverTheClippedRectangle) {
  // The clip is (1, 1)-(7, 3). In the first case x -2 to 3 leaves pixels 1 and 2, which at 2 bytes
  // each are bytes 2 to 5. The raw case covers bytes 2 to 4 although pixels have four bytes. At 24
  // bits pixels 1 to 6 are bytes 3 to 20. A last byte of -1 stands for an empty range.
  struct {
    int depth;
    bool raw;
    uint32_t value;
    int x, y, w, h;
    int result;
    int firstByte, lastByte;  // byte range of row 1 that changes
  } cases[] = {
      {16, false, RGB(255, 255, 255), -2, 1, 5, 9, 1, 2, 5},  // clip (1, 1)-(7, 3)
      {16, false, RGB(255, 255, 255), 7, 1, 5, 1, 0, 0, -1},  // right of the clip
      {32, true, 0xAB, 2, 0, 3, 3, 1, 2, 4},                   // x and width count bytes
      {24, false, RGB(1, 2, 3), 0, 0, 100, 100, 1, 3, 20},
      {8, false, RGB(200, 200, 200), 0, 0, 2, 3, 1, 1, 1},     // the nearest palette index
  };
  for (const auto& c : cases) {
    MemorySurface s(8, 4, c.depth);
    if (c.depth == 8) s.SetPalette(Greys(), 0);
    s.SetClipRect(1, 1, 6, 2);
    const int result = c.raw ? s.FillRectRaw(c.x, c.y, c.w, c.h, c.value) : s.FillRect(c.x, c.y, c.w, c.h, c.value);
    EXPECT_EQ(result, c.result) << c.depth;
    for (int y = 0; y < 4; ++y)
      for (int i = 0; i < s.pitch; ++i) {
        // Each fill that succeeds asks for at least rows 1 and 2, so after clipping these are the
        // rows that change.
        const bool inside = y >= 1 && y <= 2 && i >= c.firstByte && i <= c.lastByte;
        if (inside) {
          // Non-zero is enough because the block started zeroed and none of the fill values stores
          // a zero byte.
          EXPECT_NE(s.Row(y)[i], 0) << c.depth << " row " << y << " byte " << i;
        } else {
          EXPECT_EQ(s.Row(y)[i], 0) << c.depth << " row " << y << " byte " << i;
        }
      }
    if (c.depth == 8) {
      EXPECT_EQ(s.Row(1)[1], 200);
    }
  }
}

// ---- Alpha plane ----

TEST_F(SurfaceTest, AlphaPlaneCreationAttachmentAndDetachment) {
  MemorySurface s(5, 3, 32);
  uint8_t* plane = s.CreateAlphaPlane();
  ASSERT_NE(plane, nullptr);
  // One byte per pixel, rounded up to a multiple of four: 5 gives 8, so the three rows take the 24
  // zero bytes checked below.
  EXPECT_EQ(s.alphaPitch, 8);
  EXPECT_EQ(s.GetAlphaPitch(), 8);
  EXPECT_TRUE(s.flags & kSurfaceOwnsAlpha);
  EXPECT_EQ(s.HasAlphaPlane(), 1);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(plane[i], 0);
  // A caller's plane with rows running upwards.
  uint8_t mine[3 * 6] = {};
  // The pointer names row 0 and the step is signed. The block's lowest address follows from both:
  // 12 - 2 * 6 = 0, the start of the array. The plane stays the caller's, so the owner flag is
  // cleared.
  s.AttachAlphaPlane(mine + 12, -6);
  EXPECT_EQ(s.alphaBlock, mine);
  EXPECT_EQ(s.alphaBits, mine + 12);
  EXPECT_EQ(s.alphaPitch, 6);
  EXPECT_EQ(s.alphaRowStep, -6);
  EXPECT_FALSE(s.flags & kSurfaceOwnsAlpha);
  int pitch = 0;
  EXPECT_EQ(s.DetachAlphaPlane(&pitch), mine + 12);
  EXPECT_EQ(pitch, -6);
  EXPECT_EQ(s.HasAlphaPlane(), 0);
  EXPECT_EQ(s.alphaPitch, 0);
  // A detached owned plane belongs to the caller.
  plane = s.CreateAlphaPlane();
  // The pitch argument may be null. Detaching hands over ownership, so the test has to free the
  // plane itself.
  EXPECT_EQ(s.DetachAlphaPlane(nullptr), plane);
  EXPECT_FALSE(s.flags & kSurfaceOwnsAlpha);
  MemFree(reinterpret_cast<void**>(&plane));
}

TEST_F(SurfaceTest, AlphaPlaneThatCannotBeAllocated) {
  MemorySurface s(5, 3, 32);
  velm::InjectAllocFailures(0, 2);
  // A failed creation leaves pitch and step at 0, so the surface does not describe a plane it
  // lacks.
  EXPECT_EQ(s.CreateAlphaPlane(), nullptr);
  EXPECT_EQ(s.alphaPitch, 0);
  EXPECT_EQ(s.alphaRowStep, 0);
  EXPECT_EQ(s.HasAlphaPlane(), 0);
  uint8_t buffer[32] = {};
  velm::InjectAllocFailures(0, 2);
  // The surface has no plane yet, so this call has to create one first and fails with it.
  EXPECT_EQ(s.SetAlphaFromBuffer(buffer, 8), 0);
  velm::ClearAllocFailures();
  MemorySurface empty;
  EXPECT_EQ(empty.CreateAlphaPlane(), nullptr);
}

TEST_F(SurfaceTest, AlphaFromABufferCopiesEachRow) {
  // The plane's pitch is 8. Each row copies the smaller of that and the size of the buffer's
  // pitch, so a pitch of 3 copies 3 bytes and leaves the other 5 at zero.
  struct {
    int bufferPitch;  // 0: the plane's own step
    int copied;       // bytes per row
  } cases[] = {{8, 8}, {12, 8}, {3, 3}, {-8, 8}, {0, 8}};
  for (const auto& c : cases) {
    MemorySurface s(5, 3, 16);
    std::vector<uint8_t> buffer(64);
    // Starting at 1 keeps the source free of zeros, so a byte that was not copied stands out.
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i + 1);
    const int step = c.bufferPitch ? c.bufferPitch : 8;
    // With a negative pitch the pointer names the last row in memory: for -8 the rows are read
    // from offsets 16, 8 and 0.
    const uint8_t* start = step < 0 ? buffer.data() + 2 * -step : buffer.data();
    ASSERT_NE(s.SetAlphaFromBuffer(start, c.bufferPitch), 0) << c.bufferPitch;
    for (int y = 0; y < 3; ++y)
      for (int i = 0; i < 8; ++i) {
        const uint8_t want = i < c.copied ? start[y * step + i] : 0;
        EXPECT_EQ(s.alphaBits[y * 8 + i], want) << "pitch " << c.bufferPitch << " row " << y << " byte " << i;
      }
  }
  MemorySurface s(5, 3, 16);
  EXPECT_EQ(s.SetAlphaFromBuffer(nullptr, 8), 0);
}

TEST_F(SurfaceTest, DestructionReleasesThePaletteAndAnOwnedPlane) {
  velm::SetGuardPageMode(true);
  SharedPalette* greys = Greys();
  const int refs = greys->references;
  uint8_t* plane;
  {
    MemorySurface s(4, 4, 8);
    s.SetPalette(greys, 0);
    s.ChangeDepth(16);  // the palette stays held at another depth
    plane = s.CreateAlphaPlane();
    EXPECT_EQ(greys->references, refs + 1);
  }
  EXPECT_EQ(greys->references, refs);
  EXPECT_TRUE(velmtest::IsInaccessible(plane));
}

// ---- Palette ----

TEST_F(SurfaceTest, SetPaletteWithRemapKeepsTheColoursOfThePixels) {
  // The new palette holds the same colours in reverse order (entry 0 black).
  SharedPalette* a = MakePalette([](int i) { return RGB(i, 255 - i, (i * 7) & 255); });
  SharedPalette* b = MakePalette([](int i) { return RGB(256 - i, i - 1, ((256 - i) * 7) & 255); });
  // Rows run upwards here, so the remap has to follow the row step to reach the right pixels.
  MemorySurface s(5, 3, 8, true);
  // Set without remap, as the pixels get their indices only afterwards.
  ASSERT_EQ(s.SetPalette(a, 0), 1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) s.Row(y)[x] = static_cast<uint8_t>(y * 50 + x * 9);
  ASSERT_EQ(s.SetPalette(b, 1), 1);
  EXPECT_EQ(s.GetPalette(), b);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const int before = y * 50 + x * 9;
      EXPECT_EQ(s.Row(y)[x], before == 0 ? 0 : 256 - before) << x << "," << y;
    }
}

TEST_F(SurfaceTest, SetPaletteRefusals) {
  SharedPalette* a = Greys();
  SharedPalette* b = MakePalette([](int i) { return RGB(i, 0, 0); });
  struct {
    int depth;
    bool pixels, withPalette;
    int remap;
    int result;
  } cases[] = {
      {16, true, false, 0, 0},  // not 8-bit
      {8, true, false, 1, 0},   // nothing to remap from
      {8, false, true, 1, 0},   // the remap cannot run: no pixels to lock
      {8, false, true, 0, 1},   // no remap asked
      {8, true, true, 1, 1},
  };
  for (const auto& c : cases) {
    MemorySurface s;
    s.InitFormat(4, 2, c.depth);
    if (c.pixels) s.Allocate();
    // The field is filled directly, with a reference added by hand, so that the case does not
    // depend on SetPalette, the method under test. The surface's destructor gives the reference
    // back.
    if (c.withPalette) s.palette = AddPaletteReference(a);
    const int refsA = a->references, refsB = b->references;
    EXPECT_EQ(s.SetPalette(b, c.remap), c.result) << c.depth << " " << c.pixels << c.withPalette << c.remap;
    EXPECT_EQ(s.GetPalette(), c.result ? b : (c.withPalette ? a : nullptr)) << "a refused call keeps the palette";
    // A successful change drops one reference on the old palette and takes one on the new; a
    // refused one leaves both counts alone.
    EXPECT_EQ(a->references, refsA - (c.result && c.withPalette ? 1 : 0));
    EXPECT_EQ(b->references, refsB + (c.result ? 1 : 0));
  }
  MemorySurface s(4, 2, 8);
  s.SetPalette(a, 0);
  EXPECT_EQ(s.SetPalette(a, 1), 1) << "the same palette";
}

TEST_F(SurfaceTest, LogPalettesAndPalettesOfOtherSurfaces) {
  LogPalette256 lp{};
  lp.palVersion = 0x300;
  lp.palNumEntries = 256;
  // Entry 0 stays black from the zero initialisation.
  for (int i = 1; i < 256; ++i) lp.palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>(i), 3, 4, 0};
  MemorySurface s(4, 2, 8);
  ASSERT_EQ(s.SetLogPalette(reinterpret_cast<const LOGPALETTE*>(&lp), 0), 1);
  ASSERT_NE(s.GetPalette(), nullptr);
  EXPECT_EQ(s.GetPalette()->references, 1) << "the surface holds the only reference";
  EXPECT_EQ(s.GetPaletteColor(9), RGB(9, 3, 4));
  MemorySurface deep(4, 2, 24);
  EXPECT_EQ(deep.SetLogPalette(reinterpret_cast<const LOGPALETTE*>(&lp), 0), 0);
  MemorySurface other(2, 2, 8);
  EXPECT_EQ(other.SetPaletteFromSurface(&deep, 0), 0);
  EXPECT_EQ(other.SetPaletteFromSurface(nullptr, 0), 0);
  EXPECT_EQ(other.SetPaletteFromSurface(&s, 0), 1);
  // The palette is shared between the two surfaces, not duplicated.
  EXPECT_EQ(other.GetPalette(), s.GetPalette());
}

TEST_F(SurfaceTest, PaletteEntriesReportWhatWasCopied) {
  MemorySurface s(4, 2, 8);
  s.SetPalette(Greys(), 0);
  struct {
    // The count is cut at the end of the palette: from 250, ten entries become six. A start
    // outside 0 to 255, or a count of zero or less, copies nothing.
    int first, count, result, copied;
  } cases[] = {{250, 10, 6, 6}, {0, 3, 3, 3}, {255, 1, 1, 1}, {256, 1, 0, 0}, {-1, 4, 0, 0}, {5, 0, 0, 0},
               {5, -3, 0, 0}};
  for (const auto& c : cases) {
    PALETTEENTRY out[16];
    // The filling shows any write past the copied entries; none of the expected reds equals 0xEE.
    std::memset(out, 0xEE, sizeof(out));
    EXPECT_EQ(s.GetPaletteEntries(out, c.first, c.count), c.result) << c.first << " " << c.count;
    for (int i = 0; i < 16; ++i) {
      const BYTE want = i < c.copied ? static_cast<BYTE>(c.first + i) : 0xEE;
      EXPECT_EQ(out[i].peRed, want) << c.first << " entry " << i;
    }
  }
  // Without a buffer the call answers with the number of entries.
  EXPECT_EQ(s.GetPaletteEntries(nullptr, 0, 0), 256);
  // LOGPALETTE declares a single entry, so the array behind it supplies room for the other 255,
  // and more[99] is palette entry 100.
  struct {
    LOGPALETTE header;
    PALETTEENTRY more[255];
  } lp{};
  EXPECT_EQ(s.GetLogPalette(&lp.header), 256);
  EXPECT_EQ(lp.header.palVersion, 0x300);
  EXPECT_EQ(lp.header.palNumEntries, 256);
  EXPECT_EQ(lp.more[99].peGreen, 100);
  MemorySurface deep(4, 2, 16);
  EXPECT_EQ(deep.GetPaletteEntries(nullptr, 0, 0), 0);
  EXPECT_EQ(deep.GetLogPalette(&lp.header), 0);
}

TEST_F(SurfaceTest, PaletteQueries) {
  MemorySurface none(4, 2, 8);
  // Without a palette the queries give fixed answers instead of failing.
  EXPECT_EQ(none.GetNearestIndex(RGB(10, 10, 10)), 0);
  EXPECT_EQ(none.GetPaletteColor(3), 0u);
  EXPECT_EQ(none.GetPaletteStartIndex(), 4);
  MemorySurface s(4, 2, 8);
  SharedPalette* greys = Greys();
  s.SetPalette(greys, 0);
  EXPECT_EQ(s.GetNearestIndex(RGB(10, 11, 10)), 10);
  // Indices outside the palette read as colour 0, on both sides of the range.
  EXPECT_EQ(s.GetPaletteColor(300), 0u);
  EXPECT_EQ(s.GetPaletteColor(-1), 0u);
  EXPECT_EQ(s.GetPaletteColor(255), RGB(255, 255, 255));
  EXPECT_EQ(s.GetPaletteStartIndex(), greys->blackIndex);
}

// ---- Transparent colour ----

TEST_F(SurfaceTest, TransparentColourAtEveryDepth) {
  // The stored colour is what the pixel format can hold: at 16 bits white becomes 0xFFFF and reads
  // back as F8, FC, F8, and at 15 bits RGB(7, 7, 7) loses its low three bits and becomes black.
  // Values at 24 and 32 bits have red in the high byte, the reverse of a COLORREF.
  struct {
    int depth;
    bool palette;
    uint32_t colour, value, stored;
  } cases[] = {
      {8, true, 0, 0, 0},          {16, false, 0, 0, 0},          {32, false, 0, 0, 0},
      {16, false, 0x00FFFFFF, 0xFFFF, 0x00F8FCF8},
      {15, false, 0x00FFFFFF, 0x7FFF, 0x00F8F8F8},
      {15, false, RGB(7, 7, 7), 0, RGB(0, 0, 0)},
      {24, false, RGB(1, 2, 3), 0x010203, RGB(1, 2, 3)},
      {32, false, RGB(0xAA, 0xBB, 0xCC), 0xAABBCC, RGB(0xAA, 0xBB, 0xCC)},
      {8, true, RGB(21, 20, 20), 20, RGB(20, 20, 20)},  // the palette's exact colour
      {8, false, RGB(21, 20, 20), 0, RGB(21, 20, 20)},
  };
  for (const auto& c : cases) {
    MemorySurface s(2, 2, c.depth);
    // The palette has to be there first, since at 8 bits the colour is matched against it when it
    // is set.
    if (c.palette) s.SetPalette(Greys(), 0);
    s.SetTransparentColor(c.colour);
    EXPECT_EQ(s.GetTransparentValue(), c.value) << c.depth << " 0x" << std::hex << c.colour;
    EXPECT_EQ(s.GetTransparentColor(), c.stored) << c.depth << " 0x" << std::hex << c.colour;
  }
}

// ---- Fixed answers and operations handed on ----

TEST_F(SurfaceTest, OperationsOnlyDisplayModulesImplementGiveFixedAnswers) {
  RecordingSurface s;
  EXPECT_EQ(s.DisplayOp3(), 0);
  EXPECT_EQ(s.DisplayOp4(), 0);
  EXPECT_EQ(s.SetScreenMode(nullptr, 640, 480, 32), 0);
  EXPECT_EQ(s.WaitVerticalBlank(), 0);
  EXPECT_EQ(s.DisplayOp10(), -1);
  EXPECT_EQ(s.DisplayOp11(5), 0);
  EXPECT_EQ(s.Reallocate(4, 4), 0);
  // The qualified call reaches the base answer past the override in RecordingSurface.
  EXPECT_EQ(s.cSurfaceImplementation::GetClassCode(), 1);
  EXPECT_EQ(s.GetDeviceInfo(nullptr), 0);
  EXPECT_EQ(s.GetDCOrigin(), 0);
  EXPECT_EQ(s.HasDC(), 0);
  EXPECT_EQ(s.IsDCOnly(), 0);
  EXPECT_EQ(s.GetDC(), nullptr);
  EXPECT_EQ(s.AttachWindow(nullptr), 1);
  EXPECT_EQ(s.IsCompressed(), 0);
  EXPECT_EQ(s.GetRenderTarget(), &s);
  EXPECT_EQ(s.BeginRendering(1, 0), 0);
  EXPECT_EQ(s.Present(), 0);
  EXPECT_EQ(s.DisplayOp89(), 0);
  EXPECT_EQ(s.DisplayOp91(), 0);
  EXPECT_EQ(s.CanPurge(0), 0);
  EXPECT_EQ(s.LoadFromSurface(&s), 0);
}

TEST_F(SurfaceTest, GradientsOfModuleSurfacesGoToTheirExtendedFill) {
  RecordingSurface s;
  const int colours[2] = {};
  // Codes 1 and 20 are refused without a call, and 21 is handed on, which puts the boundary
  // between 20 and 21.
  for (int code : {1, 20}) {
    s.classCode = code;
    s.calls.clear();
    EXPECT_EQ(s.FillGradient(1, 2, 3, 4, colours, 5), 0);
    EXPECT_TRUE(s.calls.empty());
  }
  s.classCode = 21;
  EXPECT_EQ(s.FillGradient(1, 2, 3, 4, colours, 5), 77);
  // After the operation number and the six arguments come the two values that FillGradient adds
  // itself: mode 0 and a parameter with all bits set, recorded as -1.
  const std::vector<intptr_t> expected = {1, 1, 2, 3, 4, reinterpret_cast<intptr_t>(colours), 5, 0, -1};
  EXPECT_EQ(s.calls, expected);
}

TEST_F(SurfaceTest, HandedOnOperationsPassEveryArgument) {
  RecordingSurface source, destination;
  EXPECT_EQ(source.DisplayOp108(1, 2, 3, 4, 0x55, 6, 0x7F7F7F7F), 78);
  EXPECT_EQ(source.calls, (std::vector<intptr_t>{2, 1, 2, 3, 4, 0x55, 6, 0x7F7F7F7F}));
  const POINT hot{3, 4};
  // The roles turn round: the call is made on the source, but the destination's BlitFloatFrom does
  // the work and receives the source as its first argument.
  EXPECT_EQ(source.BlitFloat(&destination, 1.5f, 2.5f, 1, 2, 30, 40, &hot, 2.0f, 0.5f, 90.0f, 1, 9, 64, 3), 79);
  EXPECT_EQ(destination.calls, (std::vector<intptr_t>{3, reinterpret_cast<intptr_t>(&source), 15, 25, 1, 2, 30, 40,
                                                      reinterpret_cast<intptr_t>(&hot), 20, 5, 90, 1, 9, 64, 3}));
  EXPECT_EQ(source.BlitFloat(nullptr, 0, 0, 0, 0, 1, 1, nullptr, 1, 1, 0, 0, 0, 0, 0), 0);
}

}  // namespace
