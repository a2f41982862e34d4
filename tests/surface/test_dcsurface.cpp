// GDI surfaces: DIB sections of every depth (format, bottom-up rows, 5:6:5
// masks, pixels seen alike by the pixel engine and by GDI), the nested device
// context, DC origins, blits and stretches between DIB sections and plain
// device contexts, the DC surface's clipping and ownership, screen modes and
// the GDI shape helpers.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "pixel/pixel_engine.h"
#include "surface/gdi_surfaces.h"
#include "velm/palette.h"

namespace {

// Exercises GDI-backed surfaces by writing through one route and reading through another: surface
// calls against GDI calls on the same pixels, or blits and shapes onto a plain memory DC whose
// bits are then read directly. MakeSurface supplies DIB sections with or without a lasting DC, and
// MemoryDC supplies a DC that stays with the test. The fixture sets up the thread's palettes
// before a test body and releases them after it, so surfaces live in SurfacePtr locals that die
// before TearDown. The screen mode tests add a window and the display's current settings, so that
// a switch and its restore can be compared with the state before.
struct SurfaceRelease {
  void operator()(cSurfaceImplementation* s) const {
    if (s) s->Release();
  }
};
using SurfacePtr = std::unique_ptr<cSurfaceImplementation, SurfaceRelease>;

// The kind picks the prototype class in MakeSurface and the class code a test expects: 3 for a
// plain section, which makes its DC on demand, and 4 for the one that holds a DC from creation on.
enum Kind { kSection, kSectionWithDC };

// A surface of the class and depth, made the way the library makes surfaces:
// a formatted prototype without pixels, then CreateCompatible.
SurfacePtr MakeSurface(Kind kind, int depth, int width, int height) {
  // The depth is set while the prototype has no pixels, because a surface that has them refuses
  // any depth but its own.
  SurfacePtr prototype(kind == kSection ? new cDIBSectionSurface() : new cDIBDCSurface());
  // Null stands for a refused depth as well as for a failed creation, so callers check the result
  // before using it.
  if (!prototype->ChangeDepth(depth)) return nullptr;
  return SurfacePtr(prototype->CreateCompatible(width, height));
}

// Gives access to the section's own fields, such as header, dibSection, dc and modeSaved. The cast
// is unchecked and is applied to both kinds, so it relies on cDIBDCSurface deriving from
// cDIBSectionSurface; a surface from NewDCSurface must not be passed here.
cDIBSectionSurface* AsSection(const SurfacePtr& s) { return static_cast<cDIBSectionSurface*>(s.get()); }

// A memory DC with a 32-bit top-down DIB of its own, for a plain DC that a
// caller owns.
class MemoryDC {
 public:
  MemoryDC(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, which lets Pixel find a row at y * width_ without
    // flipping y.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    // The DC's first bitmap is kept because it has to go back before the new one can be deleted.
    old_ = SelectObject(dc_, bitmap_);
    width_ = width;
  }
  ~MemoryDC() {
    // The order matters: GDI does not delete a bitmap that is still selected into a DC, so the old
    // one is selected first, then the bitmap and the DC go.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  // Reads the DIB memory directly instead of asking GDI, so the answer does not depend on the DC's
  // clip or origin. There is no range check; x and y must lie inside the bitmap.
  COLORREF Pixel(int x, int y) const {
    // GDI may batch drawing calls, and without the flush the memory could still hold the pixels
    // from before them.
    GdiFlush();
    const uint32_t v = bits_[y * width_ + x];
    // A 32-bit DIB keeps red in bits 16 to 23 while a COLORREF keeps it in bits 0 to 7, so the
    // channels swap: 0x00FF8000 in memory becomes RGB(0xFF, 0x80, 0), which is 0x000080FF.
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
  void Fill(COLORREF colour) {
    // Larger than the bitmaps used in these tests; GDI cuts the rectangle to the bitmap.
    RECT r{0, 0, 1000, 1000};
    FillRectWithColor(dc_, &r, colour);
    GdiFlush();
  }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
  // Points into memory that belongs to bitmap_, so it is valid only until DeleteObject and is not
  // freed by itself.
  uint32_t* bits_ = nullptr;
  int width_;
};

// Palettes belong to the thread and 8-bit surfaces need one, so they are set up before the first
// surface of a test and released after the last.
class DCSurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override { InitThreadPalettes(); }
  void TearDown() override { ReleaseThreadPalettes(); }
};

// Depths 15 and 16 both take two bytes per pixel and differ only in how the channels share the
// bits.
const int kDepths[] = {8, 15, 16, 24, 32};

TEST_F(DCSurfaceTest, SectionsHaveTheFormatOfTheirDepthWithBottomUpRows) {
  struct Format {
    int depth;
    int bitCount;
    DWORD red, green, blue;  // masks of 16-bit sections
  };
  // The masks are compared only for the two 16-bit rows; the zeros of the other rows are not
  // checked.
  const Format formats[] = {{8, 8, 0, 0, 0},
                            {15, 16, 0x7C00, 0x03E0, 0x001F},
                            {16, 16, 0xF800, 0x07E0, 0x001F},
                            {24, 24, 0, 0, 0},
                            {32, 32, 0, 0, 0}};
  for (Kind kind : {kSection, kSectionWithDC}) {
    for (const Format& f : formats) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " depth " << f.depth);
      SurfacePtr s = MakeSurface(kind, f.depth, 13, 7);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->GetClassCode(), kind == kSection ? 3 : 4);
      EXPECT_EQ(s->GetDepth(), f.depth);
      // BI_RGB at 16 bits already means 5:5:5, so only depth 16, with its six green bits, has to
      // spell out its masks.
      EXPECT_EQ(AsSection(s)->header.biCompression, static_cast<DWORD>(f.depth == 16 ? BI_BITFIELDS : BI_RGB));
      DIBSECTION section{};
      // GetObject returns the number of bytes it filled in. The full DIBSECTION size comes back
      // only for a real DIB section; an ordinary bitmap would fill just the BITMAP part.
      ASSERT_EQ(GetObject(AsSection(s)->dibSection, sizeof(section), &section), static_cast<int>(sizeof(section)));
      EXPECT_EQ(section.dsBmih.biBitCount, f.bitCount);
      if (f.bitCount == 16) {
        EXPECT_EQ(section.dsBitfields[0], f.red);
        EXPECT_EQ(section.dsBitfields[1], f.green);
        EXPECT_EQ(section.dsBitfields[2], f.blue);
      }
      // DIB rows are padded to 32 bits. Thirteen pixels of 24 bits are 312 bits; (312 + 31) / 32
      // is 10, so the row takes 40 bytes, of which 39 hold pixels.
      const int pitch = ((13 * f.bitCount + 31) / 32) * 4;
      EXPECT_EQ(section.dsBm.bmWidthBytes, pitch);
      // Row 0 is the last row in memory.
      EXPECT_EQ(s->bits, static_cast<uint8_t*>(section.dsBm.bmBits) + 6 * pitch);
      // The negative pitch goes with bits pointing at the last row in memory: bits + y * pitch
      // walks down the picture while it walks back through the section.
      EXPECT_EQ(s->GetPitch(), -pitch);
      EXPECT_EQ(AsSection(s)->header.biSizeImage, static_cast<DWORD>(7 * pitch));
    }
  }
}

TEST_F(DCSurfaceTest, PixelEngineAndGDISeeTheSamePixels) {
  for (Kind kind : {kSection, kSectionWithDC}) {
    for (int depth : kDepths) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " depth " << depth);
      SurfacePtr s = MakeSurface(kind, depth, 9, 5);
      ASSERT_NE(s, nullptr);
      // Colours whose channels are all bits set or all clear, which GDI
      // widens from 5 and 6 bits without a change (for 8 bits, palette
      // entries); red and blue differ so a swap shows.
      COLORREF a = RGB(0xFF, 0xFF, 0), b = RGB(0, 0xFF, 0xFF);
      if (depth == 8) {
        // At 8 bits only palette colours can be stored exactly, so both test colours are taken
        // from the surface's own palette and must come back unchanged.
        const PALETTEENTRY* e = s->palette->entries;
        a = RGB(e[250].peRed, e[250].peGreen, e[250].peBlue);
        b = RGB(e[12].peRed, e[12].peGreen, e[12].peBlue);
      }
      // First direction: the pixel engine writes and GDI reads. After that GDI writes (7, 4), the
      // far corner of the last row apart from one column, and the engine reads it, so a wrong row
      // order shows as well.
      ASSERT_EQ(s->SetPixel(2, 0, a), 1);
      HDC dc = s->GetDC();
      ASSERT_NE(dc, nullptr);
      EXPECT_EQ(::GetPixel(dc, 2, 0), a);
      ::SetPixel(dc, 7, 4, b);
      s->ReleaseDC(dc);
      uint32_t read = 0;
      ASSERT_EQ(s->GetPixel(7, 4, &read), 1);
      // The pixel engine widens 5 and 6 bits with zero bits: 0xFF reads back
      // as 0xF8, or 0xFC for the 6-bit green of 5:6:5.
      const COLORREF stored = depth == 15   ? RGB(0, 0xF8, 0xF8)
                              : depth == 16 ? RGB(0, 0xFC, 0xF8)
                                            : b;
      EXPECT_EQ(read, stored);
    }
  }
}

TEST_F(DCSurfaceTest, NestedGetDCKeepsOneDCUntilTheOutermostRelease) {
  SurfacePtr s = MakeSurface(kSection, 16, 4, 4);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(AsSection(s)->dc, nullptr);  // made on demand
  HDC outer = s->GetDC();
  ASSERT_NE(outer, nullptr);
  HDC inner = s->GetDC();
  EXPECT_EQ(inner, outer);
  // The inner release only undoes the inner GetDC. The handle must stay a live memory DC that can
  // still draw, which the next two checks prove.
  s->ReleaseDC(inner);
  EXPECT_EQ(GetObjectType(outer), static_cast<DWORD>(OBJ_MEMDC));
  // SetPixel of GDI returns -1 when it fails, for instance on a DC that has been deleted.
  EXPECT_NE(::SetPixel(outer, 1, 1, RGB(0xF8, 0, 0)), static_cast<COLORREF>(-1));
  s->ReleaseDC(outer);
  // GetObjectType answers 0 for a handle that no longer names an object, so the outermost release
  // really deleted the DC.
  EXPECT_EQ(GetObjectType(outer), 0u);
  EXPECT_EQ(AsSection(s)->dc, nullptr);
  uint32_t read = 0;
  s->GetPixel(1, 1, &read);
  // The pixel drawn between the two releases outlives the DC, since it is stored in the section.
  // Red 0xF8 is 31 in five bits and widens back to 0xF8 exactly.
  EXPECT_EQ(read, RGB(0xF8, 0, 0));
  // A release too many is harmless, and the next GetDC opens a new DC.
  s->ReleaseDC(nullptr);
  HDC again = s->GetDC();
  EXPECT_NE(again, nullptr);
  s->ReleaseDC(again);
}

TEST_F(DCSurfaceTest, SectionWithDCKeepsItsDCForItsWholeLife) {
  SurfacePtr s = MakeSurface(kSectionWithDC, 32, 4, 4);
  ASSERT_NE(s, nullptr);
  // Read from the field before any GetDC call, to show that this kind has its DC from creation on.
  HDC dc = AsSection(s)->dc;
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(s->GetDC(), dc);
  s->ReleaseDC(dc);
  // Two releases answer a single GetDC here. The extra one must not delete the DC, because its
  // life is tied to the surface and not to a count of users.
  s->ReleaseDC(dc);
  EXPECT_EQ(GetObjectType(dc), static_cast<DWORD>(OBJ_MEMDC));
  EXPECT_EQ(s->GetDC(), dc);
}

TEST_F(DCSurfaceTest, DCOriginMovesGDIDrawingLikeTheHandleOrigin) {
  for (Kind kind : {kSection, kSectionWithDC}) {
    SCOPED_TRACE(kind);
    SurfacePtr s = MakeSurface(kind, 32, 8, 8);
    ASSERT_NE(s, nullptr);
    s->SetDCOrigin(10, 20);
    // The origin is packed with y in the upper and x in the lower 16 bits: (10, 20) gives
    // 0x0014000A.
    EXPECT_EQ(s->GetDCOrigin(), (20 << 16) | 10);
    HDC dc = s->GetDC();
    ::SetPixel(dc, 13, 24, RGB(1, 2, 3));
    s->ReleaseDC(dc);
    uint32_t read = 0;
    // Drawing at (13, 24) under the origin (10, 20) must reach surface pixel (13 - 10, 24 - 20) =
    // (3, 4). The surface's own GetPixel takes no account of the origin.
    s->GetPixel(3, 4, &read);
    EXPECT_EQ(read, RGB(1, 2, 3));
  }
  SurfacePtr s = MakeSurface(kSection, 32, 2, 2);
  s->SetDCOrigin(-1, 2);
  // A negative x must be cut to 16 bits before packing. Otherwise the sign bits of -1 would run
  // into the upper half and turn y = 2 into 0xFFFF.
  EXPECT_EQ(static_cast<uint32_t>(s->GetDCOrigin()), 0x0002FFFFu);
}

TEST_F(DCSurfaceTest, ChangeDepthOfASurfaceWithPixelsKeepsItsLayout) {
  SurfacePtr s = MakeSurface(kSection, 15, 10, 10);
  ASSERT_NE(s, nullptr);
  // Another pixel size over the same section would read and write past it.
  EXPECT_EQ(s->ChangeDepth(32), 0);
  EXPECT_EQ(s->GetDepth(), 15);
  // Refused although both depths take two bytes per pixel: the section was made with 5:5:5 masks
  // and GDI would go on reading it that way.
  EXPECT_EQ(s->ChangeDepth(16), 0);
  // Asking for the depth the surface already has succeeds and leaves the layout alone; ten pixels
  // of two bytes are 20 bytes, with the minus sign of bottom-up rows.
  EXPECT_EQ(s->ChangeDepth(15), 1);
  EXPECT_EQ(s->GetPitch(), -20);
}

TEST_F(DCSurfaceTest, CreateCompatibleRefusesUnusableSizes) {
  SurfacePtr prototype(new cDIBSectionSurface());
  ASSERT_EQ(prototype->ChangeDepth(32), 1);
  // Beside zero and negative sides there are two sizes that are positive but too large: 60000 x
  // 60000 at four bytes is 14,400,000,000 bytes, beyond 32 bits, and a width of 0x7FFFFFFF already
  // overflows when it is turned into bits per row.
  const int sizes[][2] = {{0, 5}, {5, 0}, {-3, 5}, {5, -3}, {0x7FFFFFFF, 2}, {60000, 60000}};
  for (const auto& size : sizes) {
    SurfacePtr s(prototype->CreateCompatible(size[0], size[1]));
    EXPECT_EQ(s, nullptr) << size[0] << "x" << size[1];
  }
  // A prototype has no section and gives no DC.
  EXPECT_EQ(prototype->GetDC(), nullptr);
}

// Blits between a DIB section and a plain DC surface, with DC origins on
// either side.
TEST_F(DCSurfaceTest, BlitsBetweenSectionsAndDeviceContexts) {
  struct Case {
    int sectionOriginX, sectionOriginY, dcOriginX, dcOriginY;
  };
  // The four cases set no origin, one on either side, and both. The expected pixels are the same
  // in all of them, so an origin that leaked into the blit would show as a shift.
  const Case cases[] = {{0, 0, 0, 0}, {5, 3, 0, 0}, {0, 0, 4, 2}, {5, 3, 4, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sectionOriginX << "," << c.sectionOriginY << " / " << c.dcOriginX << ","
                                    << c.dcOriginY);
    MemoryDC plain(16, 16);
    plain.Fill(RGB(0, 0, 0));
    SurfacePtr dcSurface(NewDCSurface(plain.dc()));
    ASSERT_NE(dcSurface, nullptr);
    SurfacePtr section = MakeSurface(kSection, 32, 8, 8);
    ASSERT_NE(section, nullptr);
    // A dark blue ground sets copied pixels apart from the black device, and the single red pixel
    // shows where the source corner lands.
    section->FillRect(0, 0, 8, 8, RGB(0, 0, 0x80));
    section->SetPixel(1, 2, RGB(0xFF, 0, 0));
    section->SetDCOrigin(c.sectionOriginX, c.sectionOriginY);
    dcSurface->SetDCOrigin(c.dcOriginX, c.dcOriginY);

    // Section -> DC: source (1, 2) lands at (6, 7) of the surface's own
    // coordinates, which is (6, 7) of the device.
    ASSERT_EQ(section->Blit(dcSurface.get(), 5, 5, 1, 2, 2, 2, 0, 0, 0, 0), 1);
    // The 2 x 2 copy covers (5, 5) to (6, 6) of the device, with red at its first corner and blue
    // at its last. The pixels diagonally next to it, (4, 4) and (7, 7), must stay black.
    EXPECT_EQ(plain.Pixel(5, 5), RGB(0xFF, 0, 0));
    EXPECT_EQ(plain.Pixel(6, 6), RGB(0, 0, 0x80));
    EXPECT_EQ(plain.Pixel(4, 4), RGB(0, 0, 0));
    EXPECT_EQ(plain.Pixel(7, 7), RGB(0, 0, 0));

    // DC -> section: device (5, 5) comes back to (3, 4).
    section->FillRect(0, 0, 8, 8, RGB(0, 0, 0));
    ASSERT_EQ(dcSurface->Blit(section.get(), 3, 4, 5, 5, 1, 1, 0, 0, 0, 0), 1);
    uint32_t read = 0;
    section->GetPixel(3, 4, &read);
    EXPECT_EQ(read, RGB(0xFF, 0, 0));
    // The copy back is one pixel in size, so the neighbour on the right keeps the black it was
    // just filled with.
    section->GetPixel(4, 4, &read);
    EXPECT_EQ(read, RGB(0, 0, 0));
  }
}

TEST_F(DCSurfaceTest, StretchesOntoADeviceContextShrinkingAndGrowing) {
  // 4 x 4 in four 2 x 2 blocks.
  SurfacePtr section = MakeSurface(kSection, 32, 4, 4);
  ASSERT_NE(section, nullptr);
  const COLORREF blocks[4] = {RGB(0xFF, 0, 0), RGB(0, 0xFF, 0), RGB(0, 0, 0xFF), RGB(0xFF, 0xFF, 0)};
  // The remainder gives the column and the quotient the row of a block: i = 3 fills from (2, 2).
  for (int i = 0; i < 4; ++i) section->FillRect((i % 2) * 2, (i / 2) * 2, 2, 2, blocks[i]);

  struct Case {
    int width, height;
  };
  // Halved, doubled and unchanged. Since a block has one colour throughout, the result of halving
  // does not depend on which of its pixels the stretch picks.
  for (const Case& c : {Case{2, 2}, Case{8, 8}, Case{4, 4}}) {
    SCOPED_TRACE(c.width);
    MemoryDC plain(16, 16);
    plain.Fill(RGB(0, 0, 0));
    SurfacePtr dcSurface(NewDCSurface(plain.dc()));
    ASSERT_EQ(section->Stretch(dcSurface.get(), 1, 1, c.width, c.height, 0, 0, 4, 4, 0, 0, 0, 0), 1);
    for (int i = 0; i < 4; ++i) {
      // The first pixel of the block after scaling. For i = 3 it is (2, 2) at size 2, (5, 5) at
      // size 8 and (3, 3) at size 4, counted from the target corner (1, 1).
      const int x = 1 + (i % 2) * c.width / 2, y = 1 + (i / 2) * c.height / 2;
      EXPECT_EQ(plain.Pixel(x, y), blocks[i]) << i;
    }
    // The first column to the right of the target and the pixel before its corner show that the
    // stretch stays inside its rectangle.
    EXPECT_EQ(plain.Pixel(1 + c.width, 1), RGB(0, 0, 0));
    EXPECT_EQ(plain.Pixel(0, 0), RGB(0, 0, 0));
  }
}

TEST_F(DCSurfaceTest, DCSurfaceClipsOnlyNarrowerAndReportsItsClipBox) {
  MemoryDC plain(30, 20);
  SurfacePtr s(NewDCSurface(plain.dc()));
  int x, y, w, h;
  s->GetClipRect(&x, &y, &w, &h);
  // Before any clip is set, the box is the whole bitmap selected into the DC.
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{0, 0, 30, 20}));
  s->SetClipRect(5, 6, 10, 4);
  s->GetClipRect(&x, &y, &w, &h);
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{5, 6, 10, 4}));
  // A new rectangle is intersected with the clip already there, so a larger one cannot widen it
  // and the box stays (5, 6, 10, 4).
  s->SetClipRect(0, 0, 100, 100);
  s->GetClipRect(&x, &y, &w, &h);
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{5, 6, 10, 4}));
  // Pixels outside the clip do not change.
  plain.Fill(RGB(0, 0, 0));
  // Column 4 is the last one left of the clip and column 5 the first inside it, which pins the
  // left edge exactly.
  s->SetPixel(4, 6, RGB(0xFF, 0xFF, 0xFF));
  s->SetPixel(5, 6, RGB(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(plain.Pixel(4, 6), RGB(0, 0, 0));
  EXPECT_EQ(plain.Pixel(5, 6), RGB(0xFF, 0xFF, 0xFF));

  // A DC without a clip region reports the whole 0x7FFF square... a screen DC
  // has one, so only the answer's form is checked there.
  SurfacePtr screen(NewDCSurface(nullptr));
  ASSERT_NE(screen, nullptr);
  screen->GetClipRect(&x, &y, &w, &h);
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
}

TEST_F(DCSurfaceTest, DCSurfaceHasNoPixelsOfItsOwn) {
  MemoryDC plain(4, 4);
  SurfacePtr s(NewDCSurface(plain.dc()));
  uint32_t value = 0;
  EXPECT_EQ(s->GetClassCode(), 2);
  EXPECT_EQ(s->IsDCOnly(), 1);
  EXPECT_EQ(s->HasDC(), 1);
  EXPECT_EQ(s->GetDC(), plain.dc());
  EXPECT_EQ(s->CreateCompatible(4, 4), nullptr);
  // Reading pixels, filling and mirroring are refused with 0, unlike SetPixel, which does reach
  // the device. ChangeDepth still reports success.
  EXPECT_EQ(s->GetPixel(0, 0, &value), 0);
  EXPECT_EQ(s->FillRect(0, 0, 2, 2, RGB(1, 2, 3)), 0);
  EXPECT_EQ(s->MirrorX(0, 0, 2, 2), 0);
  EXPECT_EQ(s->ChangeDepth(8), 1);
}

TEST_F(DCSurfaceTest, DCSurfaceReleasesOnlyTheDCItObtained) {
  // A caller's DC stays with the caller.
  MemoryDC plain(4, 4);
  {
    SurfacePtr s(NewDCSurface(plain.dc()));
    EXPECT_EQ(static_cast<cDCSurface*>(s.get())->ownsDC, 0);
  }
  // The surface is gone by now, so a live memory DC here proves that it did not delete the
  // caller's handle.
  EXPECT_EQ(GetObjectType(plain.dc()), static_cast<DWORD>(OBJ_MEMDC));
  // The screen DC and a window's DC are the surface's own.
  SurfacePtr screen(NewDCSurface(nullptr));
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(static_cast<cDCSurface*>(screen.get())->ownsDC, 1);
  HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 20, 20, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  for (int whole : {0, 1}) {
    SurfacePtr s(NewWindowDCSurface(window, whole));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(static_cast<cDCSurface*>(s.get())->ownsDC, 1);
    // The window is kept beside the DC because giving back a window's DC takes both handles.
    EXPECT_EQ(static_cast<cDCSurface*>(s.get())->window, window);
  }
  DestroyWindow(window);
  // An arbitrary value that is meant to name no window: the function must answer null and make no
  // surface.
  EXPECT_EQ(NewWindowDCSurface(reinterpret_cast<HWND>(static_cast<intptr_t>(0x7FFF0)), 0), nullptr);
}

// ---- Screen modes ----

int CountModes(const int32_t* mode, intptr_t user) {
  // The user value carries a pointer to the caller's list, so the list has to outlive the
  // enumeration.
  auto* seen = reinterpret_cast<std::vector<std::vector<int>>*>(user);
  seen->push_back({mode[0], mode[1], mode[2]});
  // Returning 0 ends the enumeration. The limit of 1000 records keeps the test finite even if the
  // modes did not run out.
  return seen->size() < 1000 ? 1 : 0;
}
// Records the mode like CountModes, then turns the answer into 0, so exactly one record is
// expected.
int StopAtOnce(const int32_t* mode, intptr_t user) { return CountModes(mode, user) & 0; }

TEST_F(DCSurfaceTest, EnumScreenModesReportsEachModeUntilTheCallbackStops) {
  SurfacePtr s = MakeSurface(kSection, 32, 2, 2);
  std::vector<std::vector<int>> all, first;
  s->EnumScreenModes(CountModes, reinterpret_cast<intptr_t>(&all));
  s->EnumScreenModes(StopAtOnce, reinterpret_cast<intptr_t>(&first));
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(first.size(), 1u);
  DEVMODEA mode{};
  mode.dmSize = sizeof(mode);
  // Mode 0 as Windows reports it is the reference for the first callback, which also fixes the
  // order of its values: width, height, bits per pixel.
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, 0, &mode));
  EXPECT_EQ(all[0], (std::vector<int>{static_cast<int>(mode.dmPelsWidth), static_cast<int>(mode.dmPelsHeight),
                                      static_cast<int>(mode.dmBitsPerPel)}));
  // Nothing is compared here; a missing callback just has to be tolerated.
  s->EnumScreenModes(nullptr, 0);
}

// Keeps the window's rectangle and style and the display's settings from before a test, as the
// reference for what a restore has to bring back.
class ScreenModeTest : public DCSurfaceTest {
 protected:
  void SetUp() override {
    DCSurfaceTest::SetUp();
    window_ = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 30, 40, 200, 100, nullptr, nullptr, nullptr,
                              nullptr);
    ASSERT_NE(window_, nullptr);
    GetWindowRect(window_, &rect_);
    style_ = GetWindowLongW(window_, GWL_STYLE);
    current_.dmSize = sizeof(current_);
    EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current_);
  }
  void TearDown() override {
    DestroyWindow(window_);
    DCSurfaceTest::TearDown();
  }
  void ExpectWindowAsBefore() {
    RECT now;
    GetWindowRect(window_, &now);
    EXPECT_EQ(now.left, rect_.left);
    EXPECT_EQ(now.top, rect_.top);
    EXPECT_EQ(now.right, rect_.right);
    EXPECT_EQ(now.bottom, rect_.bottom);
    // Visibility is left out of the comparison: the window is created hidden, and being shown by a
    // switch does not count as a difference.
    EXPECT_EQ(GetWindowLongW(window_, GWL_STYLE) & ~WS_VISIBLE, style_ & ~WS_VISIBLE);
  }
  HWND window_ = nullptr;
  RECT rect_{};
  LONG style_ = 0;
  DEVMODEA current_{};
};

TEST_F(ScreenModeTest, RefusedModeChangesNothing) {
  SurfacePtr s = MakeSurface(kSection, 32, 2, 2);
  // An odd size and colour depth that a display is expected to refuse. The refusal must come
  // before the window is touched or any state is saved.
  EXPECT_EQ(s->SetScreenMode(window_, 123, 45, 13), 0);
  EXPECT_EQ(AsSection(s)->modeSaved, 0);
  ExpectWindowAsBefore();
  // Nothing saved: restoring does nothing either.
  SetWindowPos(window_, nullptr, 1, 2, 50, 60, SWP_NOZORDER);
  // The reference is taken again after the move, so a restore that put the window back to its
  // first place would be noticed.
  GetWindowRect(window_, &rect_);
  s->RestoreScreenMode(window_);
  ExpectWindowAsBefore();
}

TEST_F(ScreenModeTest, TwoSwitchesAndOneRestoreGiveBackTheFirstState) {
  SurfacePtr s = MakeSurface(kSection, 32, 2, 2);
  // Switching to the mode already in use runs the whole save and restore path without changing
  // what the display shows.
  const int w = static_cast<int>(current_.dmPelsWidth), h = static_cast<int>(current_.dmPelsHeight);
  const int bits = static_cast<int>(current_.dmBitsPerPel);
  if (!s->SetScreenMode(window_, w, h, bits)) GTEST_SKIP() << "the display refuses even its current mode";
  RECT now;
  GetWindowRect(window_, &now);
  EXPECT_EQ(now.left, 0);
  EXPECT_EQ(now.right, w);
  // All bits of the mask must be set after the switch; the other style bits are not checked.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window_, GWL_STYLE)) & 0x86000000u, 0x86000000u);
  // The second switch finds a window that already fills the screen. It must not save that state
  // over the first, or the restore below would bring back the full-screen window.
  ASSERT_EQ(s->SetScreenMode(window_, w, h, bits), 1);
  // Another surface takes over the saved state (the window surface is
  // re-created while the mode is switched).
  SurfacePtr other = MakeSurface(kSectionWithDC, 16, 2, 2);
  other->CopyScreenModeFrom(s.get());
  EXPECT_EQ(AsSection(other)->modeSaved, 1);
  // The restore runs through the surface that received the copy, not the one that switched, so the
  // copied state has to be complete on its own.
  other->RestoreScreenMode(window_);
  EXPECT_EQ(AsSection(other)->modeSaved, 0);
  ExpectWindowAsBefore();
  DEVMODEA after{};
  after.dmSize = sizeof(after);
  EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &after);
  EXPECT_EQ(after.dmPelsWidth, current_.dmPelsWidth);
  EXPECT_EQ(after.dmBitsPerPel, current_.dmBitsPerPel);
}

// ---- GDI shape helpers ----

TEST_F(DCSurfaceTest, ShapeHelpersDrawInsideTheirBoxAndRestoreTheDC) {
  // The lambdas capture nothing, which is what lets them convert to the plain function pointer.
  struct Case {
    const char* name;
    int (*draw)(HDC);
    POINT inside;         // a pixel that must be drawn
    COLORREF insideColour;
    POINT outside;        // a pixel that must stay black
  };
  static const Case cases[] = {
      // Pen width 3 on (0,0)-(10,10): the outline lies inside the box, so
      // column 0 and row 0 are the pen's, (10, 10) is outside.
      {"rectangle outline", [](HDC dc) { return DrawRectangleGDI(dc, 0, 0, 10, 10, RGB(0, 0xFF, 0), 3, RGB(0xFF, 0, 0), 0); },
       {0, 5}, RGB(0xFF, 0, 0), {5, 5}},
      {"rectangle filled", [](HDC dc) { return DrawRectangleGDI(dc, 0, 0, 10, 10, RGB(0, 0xFF, 0), 1, RGB(0xFF, 0, 0), 1); },
       {5, 5}, RGB(0, 0xFF, 0), {10, 10}},
      {"ellipse filled without pen",
       [](HDC dc) { return DrawEllipseGDI(dc, 0, 0, 10, 10, RGB(0, 0xFF, 0), 0, RGB(0xFF, 0, 0), 1); }, {5, 5},
       RGB(0, 0xFF, 0), {0, 0}},
      {"line", [](HDC dc) { return DrawLineGDI(dc, 0, 3, 8, 3, 1, RGB(0xFF, 0, 0)); }, {4, 3}, RGB(0xFF, 0, 0), {4, 4}},
      {"polygon",
       [](HDC dc) {
         static const POINT points[] = {{0, 0}, {9, 0}, {9, 9}, {0, 9}};
         return DrawPolygonGDI(dc, points, 4, RGB(0, 0xFF, 0), 1, RGB(0xFF, 0, 0), 1);
       },
       {5, 5}, RGB(0, 0xFF, 0), {12, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDC plain(16, 16);
    plain.Fill(RGB(0, 0, 0));
    // The pen and brush selected beforehand are compared afterwards: a helper that left its own
    // selected would change the caller's DC and could not delete them properly.
    HGDIOBJ penBefore = GetCurrentObject(plain.dc(), OBJ_PEN);
    HGDIOBJ brushBefore = GetCurrentObject(plain.dc(), OBJ_BRUSH);
    EXPECT_EQ(c.draw(plain.dc()), 1);
    EXPECT_EQ(plain.Pixel(c.inside.x, c.inside.y), c.insideColour);
    EXPECT_EQ(plain.Pixel(c.outside.x, c.outside.y), RGB(0, 0, 0));
    EXPECT_EQ(GetCurrentObject(plain.dc(), OBJ_PEN), penBefore);
    EXPECT_EQ(GetCurrentObject(plain.dc(), OBJ_BRUSH), brushBefore);
  }
  MemoryDC plain(8, 8);
  plain.Fill(RGB(0, 0, 0));
  // The right and bottom edges of a RECT are not part of it, so (3, 3) is the last pixel filled
  // and (4, 4) stays black.
  const RECT r{2, 2, 4, 4};
  EXPECT_EQ(FillRectWithColor(plain.dc(), &r, RGB(9, 9, 9)), 1);
  EXPECT_EQ(plain.Pixel(3, 3), RGB(9, 9, 9));
  EXPECT_EQ(plain.Pixel(4, 4), RGB(0, 0, 0));
  // The helper returns the previous mode, and a new DC starts out OPAQUE; the next line checks
  // that the new mode took effect.
  EXPECT_EQ(SetDCBkMode(plain.dc(), TRANSPARENT), OPAQUE);
  EXPECT_EQ(GetBkMode(plain.dc()), TRANSPARENT);
}

}  // namespace
