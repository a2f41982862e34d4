// Text operations of the surfaces: plain text drawn through the surface's
// device context, measured text, the effect path through a key-coloured work
// surface, and what is refused. Wine's fonts differ from Windows', so the
// tests check the regions that text reaches and the colours it leaves, never
// exact glyphs.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/seams.h"
#include "palette/palettes.h"
#include "pixel/ink.h"
#include "pixel/pixel_engine.h"
#include "support/files.h"
#include "surface/memory_surfaces.h"
#include "velm/palette.h"
#include "velm/pixel.h"
#include "velm/surface.h"

namespace {

// What a work surface looked like when it was blitted onto a surface.
struct BlitCall {
  cSurfaceImplementation* source;
  cSurfaceImplementation* destination;
  int x, y, sourceX, sourceY, width, height, mode, effect;
  uintptr_t parameter;
  int flags;
  int sourceWidth, sourceHeight;
  uint32_t sourceTransparentColour;
  std::set<uint32_t> sourceColours;  // every colour the work surface held
};

// A surface over a DIB section with one memory device context for its whole
// life, so the text operations reach GDI and the tests can look at the
// context's state afterwards. Its compatible surfaces (the work surfaces of
// the effect path) are of the same kind. Blit records what it is asked and
// then either runs the library's blit or, by default, a plain keyed copy of
// its own, so that the effect path can be checked whatever the ink effects
// do.
class DCSurface : public cSurfaceImplementation {
 public:
  static std::vector<BlitCall> blits;
  static int created;       // compatible surfaces made
  static bool failCreate;   // CreateCompatible answers null
  static bool libraryBlit;  // Blit runs the library's blit

  DCSurface(int w, int h, int depth, SharedPalette* palette) {
    InitFormat(w, h, depth);
    if (depth == 8) ReplacePalette(palette);
    struct {
      BITMAPINFOHEADER header;
      RGBQUAD colours[256];
    } info;
    std::memset(&info, 0, sizeof(info));
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = w;
    info.header.biHeight = -h;
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(depth == 15 ? 16 : depth);
    info.header.biCompression = depth == 16 ? BI_BITFIELDS : BI_RGB;
    if (depth == 16) {
      const DWORD masks[3] = {0xF800, 0x7E0, 0x1F};
      std::memcpy(info.colours, masks, sizeof(masks));
    }
    if (depth == 8 && palette) velm::PaletteToRGBQuads(info.colours, palette->entries, 256);
    void* pixels = nullptr;
    bitmap_ = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &pixels, nullptr, 0);
    dc_ = CreateCompatibleDC(nullptr);
    if (bitmap_ && dc_) oldBitmap_ = SelectObject(dc_, bitmap_);
    bitsBlock = bits = static_cast<uint8_t*>(pixels);
  }
  ~DCSurface() {
    if (dc_) {
      if (oldBitmap_) SelectObject(dc_, oldBitmap_);
      DeleteDC(dc_);
    }
    if (bitmap_) DeleteObject(bitmap_);
    bitsBlock = bits = nullptr;
  }
  bool ok() const { return bits != nullptr && dc_ != nullptr; }

  void DeleteThis(int deleteFlags) override {
    this->~DCSurface();
    if (deleteFlags & kDeleteFree) ::operator delete(this);
  }
  cSurfaceImplementation* CreateCompatible(int w, int h) override {
    if (failCreate || w <= 0 || h <= 0) return nullptr;
    auto* s = new DCSurface(w, h, depth, palette);
    if (!s->ok()) {
      s->Release();
      return nullptr;
    }
    ++created;
    return s;
  }
  int GetDCOrigin() override { return origin; }
  int HasDC() override { return 1; }
  HDC GetDC() override {
    ++gets;
    return dc_;
  }
  void ReleaseDC(HDC dc) override {
    GdiFlush();
    if (dc == dc_) ++releases;
  }
  int Blit(cSurfaceImplementation* destination, int x, int y, int sx, int sy, int w, int h, int mode, int effect,
           uintptr_t parameter, int blitFlags) override {
    BlitCall call{this, destination, x, y, sx, sy, w, h, mode, effect, parameter, blitFlags, width, height,
                  transparentColor, {}};
    for (int py = 0; py < height; ++py)
      for (int px = 0; px < width; ++px) call.sourceColours.insert(ColourAt(this, px, py));
    blits.push_back(call);
    if (libraryBlit)
      return cSurfaceImplementation::Blit(destination, x, y, sx, sy, w, h, mode, effect, parameter, blitFlags);
    for (int py = 0; py < h; ++py)
      for (int px = 0; px < w; ++px) {
        uint32_t value = 0;
        std::memcpy(&value, Address(this, sx + px, sy + py), bytesPerPixel);
        if (depth == 32) value &= 0xFFFFFF;
        const int dx = x + px, dy = y + py;
        if (value == transparentValue || dx < destination->clipLeft || dx >= destination->clipRight ||
            dy < destination->clipTop || dy >= destination->clipBottom)
          continue;
        std::memcpy(Address(destination, dx, dy), Address(this, sx + px, sy + py), bytesPerPixel);
      }
    return 1;
  }

  static uint8_t* Address(cSurfaceImplementation* s, int x, int y) {
    return s->bits + static_cast<intptr_t>(y) * s->rowStep + static_cast<intptr_t>(x) * s->bytesPerPixel;
  }
  static uint32_t ColourAt(cSurfaceImplementation* s, int x, int y) {
    uint32_t colour = 0;
    s->GetPixel(x, y, &colour);
    return colour;
  }

  HDC dc() const { return dc_; }
  int origin = 0;
  int gets = 0;
  int releases = 0;

 private:
  HBITMAP bitmap_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
};
std::vector<BlitCall> DCSurface::blits;
int DCSurface::created = 0;
bool DCSurface::failCreate = false;
bool DCSurface::libraryBlit = false;

struct SurfaceRelease {
  void operator()(cSurfaceImplementation* s) const { s->Release(); }
};
template <class T>
using Owned = std::unique_ptr<T, SurfaceRelease>;

// The two forms of each text operation, called with a wide text.
enum Form { kWide, kAnsi };
const Form kForms[] = {kWide, kAnsi};
const char* FormName(Form f) { return f == kWide ? "wide" : "ANSI"; }

using velmtest::Narrow;

int TextOutForm(Form form, cSurfaceImplementation* s, const std::wstring& text, int length, int x, int y,
                unsigned alignment, const RECT* clip, uint32_t colour, HFONT font, int effect = 0,
                uintptr_t parameter = 0, int flags = 0) {
  if (form == kWide)
    return s->TextOutWide(text.c_str(), length, x, y, alignment, clip, colour, font, 1, effect, parameter, flags);
  const std::string narrow = Narrow(text);
  return s->TextOutAnsi(narrow.c_str(), length, x, y, alignment, clip, colour, font, 1, effect, parameter, flags);
}

int DrawTextForm(Form form, cSurfaceImplementation* s, const std::wstring& text, RECT* rect, unsigned format,
                 uint32_t colour, HFONT font, int effect = 0, uintptr_t parameter = 0, int flags = 0,
                 int leftMargin = 0, int rightMargin = 0, int tabLength = 0) {
  if (form == kWide)
    return s->DrawTextWide(text.c_str(), -1, rect, format, colour, font, 1, effect, parameter, flags, leftMargin,
                           rightMargin, tabLength);
  const std::string narrow = Narrow(text);
  return s->DrawTextAnsi(narrow.c_str(), -1, rect, format, colour, font, 1, effect, parameter, flags, leftMargin,
                         rightMargin, tabLength);
}

// The colours of every pixel, to find what an operation changed.
std::vector<uint32_t> Snapshot(cSurfaceImplementation* s) {
  std::vector<uint32_t> out;
  for (int y = 0; y < s->height; ++y)
    for (int x = 0; x < s->width; ++x) out.push_back(DCSurface::ColourAt(s, x, y));
  return out;
}

// The pixels that differ from a snapshot: how many, their bounding box
// (right and bottom exclusive) and their colours.
struct Changes {
  int count = 0;
  RECT box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  std::set<uint32_t> colours;
};

Changes Diff(const std::vector<uint32_t>& before, cSurfaceImplementation* s) {
  Changes c;
  for (int y = 0; y < s->height; ++y)
    for (int x = 0; x < s->width; ++x) {
      const uint32_t now = DCSurface::ColourAt(s, x, y);
      if (now == before[static_cast<size_t>(y) * s->width + x]) continue;
      ++c.count;
      c.colours.insert(now);
      c.box.left = std::min<LONG>(c.box.left, x);
      c.box.top = std::min<LONG>(c.box.top, y);
      c.box.right = std::max<LONG>(c.box.right, x + 1);
      c.box.bottom = std::max<LONG>(c.box.bottom, y + 1);
    }
  return c;
}

::testing::AssertionResult Within(const RECT& inner, const RECT& outer) {
  if (inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "changes (" << inner.left << ", " << inner.top << ") - (" << inner.right
                                       << ", " << inner.bottom << ") leave (" << outer.left << ", " << outer.top
                                       << ") - (" << outer.right << ", " << outer.bottom << ")";
}

RECT Intersect(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

const int kDepths[] = {8, 15, 16, 24, 32};
const uint32_t kBackground = RGB(0, 0, 128);

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitThreadPalettes();
    palette_ = AcquireSharedPalette(reinterpret_cast<const LOGPALETTE*>(velm::DefaultPalette()));
    DCSurface::blits.clear();
    DCSurface::created = 0;
    DCSurface::failCreate = false;
    DCSurface::libraryBlit = false;
    font_ = MakeFont(NONANTIALIASED_QUALITY);
  }
  void TearDown() override {
    for (HFONT f : fonts_) DeleteObject(f);
    ReleasePalette(palette_);
    ReleaseThreadPalettes();
  }

  HFONT MakeFont(int quality, int height = 16) {
    HFONT f = CreateFontW(-height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, quality, DEFAULT_PITCH | FF_SWISS, L"DejaVu Sans");
    fonts_.push_back(f);
    return f;
  }

  // A surface filled with the background colour.
  Owned<DCSurface> Surface(int depth, int w = 96, int h = 40) {
    Owned<DCSurface> s(new DCSurface(w, h, depth, palette_));
    EXPECT_TRUE(s->ok());
    s->FillRect(0, 0, w, h, kBackground);
    return s;
  }

  // The colour that a surface of `depth` shows for `colour`.
  uint32_t Shown(int depth, uint32_t colour) {
    Owned<DCSurface> s(new DCSurface(1, 1, depth, palette_));
    s->SetPixel(0, 0, colour);
    return DCSurface::ColourAt(s.get(), 0, 0);
  }

  // Width and height of a text in a font.
  SIZE Extent(const std::wstring& text, HFONT font) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    DeleteDC(dc);
    return size;
  }

  SharedPalette* palette_ = nullptr;
  HFONT font_ = nullptr;
  std::vector<HFONT> fonts_;
};

const std::wstring kText = L"Hello";

// Plain TextOut at every depth, in both forms: the text's pixels are the text
// colour and lie in its box, cut by the clip rectangle.
TEST_F(TextTest, TextOutDrawsTheTextColourInsideItsBoxAndClip) {
  const SIZE extent = Extent(kText, font_);
  ASSERT_GT(extent.cx, 8);
  for (int depth : kDepths) {
    for (Form form : kForms) {
      SCOPED_TRACE(::testing::Message() << depth << "-bit, " << FormName(form));
      Owned<DCSurface> s = Surface(depth);
      const int x = 7, y = 5;
      const RECT box{x, y, x + extent.cx, y + extent.cy};
      const RECT clip{0, 0, x + extent.cx / 2, 40};
      const std::vector<uint32_t> before = Snapshot(s.get());
      EXPECT_NE(0, TextOutForm(form, s.get(), kText, static_cast<int>(kText.size()), x, y, TA_LEFT | TA_TOP, &clip,
                               RGB(255, 255, 255), font_));
      const Changes c = Diff(before, s.get());
      EXPECT_GT(c.count, 5);
      EXPECT_TRUE(Within(c.box, Intersect(box, clip)));
      EXPECT_EQ(std::set<uint32_t>{Shown(depth, RGB(255, 255, 255))}, c.colours);
      EXPECT_EQ(0, DCSurface::created) << "plain text needs no work surface";
      EXPECT_EQ(s->gets, s->releases);
    }
  }
}

// The alignment flags place the text around (x, y); afterwards the device
// context has its alignment, font, colour and background mode back.
TEST_F(TextTest, TextOutAlignsAndRestoresTheDeviceContext) {
  const SIZE extent = Extent(kText, font_);
  struct AlignCase {
    unsigned alignment;
    RECT box;  // relative to (x, y)
  };
  const AlignCase cases[] = {
      {TA_LEFT | TA_TOP, {0, 0, extent.cx, extent.cy}},
      {TA_RIGHT | TA_BOTTOM, {-extent.cx, -extent.cy, 0, 0}},
      {TA_CENTER | TA_TOP, {-(extent.cx + 1) / 2 - 1, 0, (extent.cx + 1) / 2 + 1, extent.cy}},
  };
  HFONT other = MakeFont(NONANTIALIASED_QUALITY, 10);
  for (const AlignCase& a : cases) {
    for (Form form : kForms) {
      SCOPED_TRACE(::testing::Message() << "alignment " << a.alignment << ", " << FormName(form));
      Owned<DCSurface> s = Surface(24);
      HDC dc = s->dc();
      SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
      SetBkMode(dc, OPAQUE);
      SetTextColor(dc, RGB(1, 2, 3));
      SelectObject(dc, other);
      const int x = 48, y = 30;
      const std::vector<uint32_t> before = Snapshot(s.get());
      EXPECT_NE(0, TextOutForm(form, s.get(), kText, -1, x, y, a.alignment, nullptr, RGB(255, 255, 0), font_));
      const Changes c = Diff(before, s.get());
      EXPECT_GT(c.count, 5);
      EXPECT_TRUE(Within(c.box, RECT{x + a.box.left, y + a.box.top, x + a.box.right, y + a.box.bottom}));
      EXPECT_EQ(static_cast<UINT>(TA_LEFT | TA_TOP | TA_NOUPDATECP), GetTextAlign(dc));
      EXPECT_EQ(OPAQUE, GetBkMode(dc));
      EXPECT_EQ(RGB(1, 2, 3), GetTextColor(dc));
      EXPECT_EQ(other, GetCurrentObject(dc, OBJ_FONT));
      EXPECT_EQ(s->gets, s->releases);
    }
  }
}

// DrawText formats in its rectangle: the text lands inside it where the
// format and the margins put it, the result is the text height, and the
// device context is left as it was.
TEST_F(TextTest, DrawTextFormatsInsideItsRectangle) {
  const SIZE extent = Extent(kText, font_);
  struct FormatCase {
    const char* name;
    unsigned format;
    int leftMargin, rightMargin;
    // Where the changes must lie, relative to the rectangle (10, 4, 90, 36).
    RECT region;
    // DrawText answers the text height for text at the top; for text moved
    // down it answers the distance from the top to the text's bottom.
    int result;
  };
  const LONG l = 10, t = 4, r = 90, b = 36;
  const LONG midX = (l + r) / 2, midY = (t + b) / 2;
  const FormatCase cases[] = {
      {"left top", DT_LEFT | DT_TOP | DT_SINGLELINE, 0, 0, {l, t, l + extent.cx, t + extent.cy}, extent.cy},
      {"left margin", DT_LEFT | DT_SINGLELINE, 20, 0, {l + 20, t, l + 20 + extent.cx, t + extent.cy}, extent.cy},
      {"right, right margin", DT_RIGHT | DT_SINGLELINE, 0, 15, {r - 15 - extent.cx, t, r - 15, t + extent.cy},
       extent.cy},
      {"centred both ways", DT_CENTER | DT_VCENTER | DT_SINGLELINE, 0, 0,
       {midX - extent.cx / 2 - 1, midY - extent.cy / 2 - 1, midX + extent.cx / 2 + 1, midY + extent.cy / 2 + 1},
       (b - t + extent.cy) / 2},
      {"bottom", DT_LEFT | DT_BOTTOM | DT_SINGLELINE, 0, 0, {l, b - extent.cy, l + extent.cx, b}, b - t},
  };
  for (const FormatCase& f : cases) {
    for (Form form : kForms) {
      SCOPED_TRACE(::testing::Message() << f.name << ", " << FormName(form));
      Owned<DCSurface> s = Surface(32);
      HDC dc = s->dc();
      SetBkMode(dc, OPAQUE);
      SetTextColor(dc, RGB(1, 2, 3));
      HGDIOBJ fontBefore = GetCurrentObject(dc, OBJ_FONT);
      RECT rect{l, t, r, b};
      const std::vector<uint32_t> before = Snapshot(s.get());
      EXPECT_NEAR(f.result, DrawTextForm(form, s.get(), kText, &rect, f.format, RGB(0, 255, 0), font_, 0, 0, 0,
                                         f.leftMargin, f.rightMargin), 1);
      const Changes c = Diff(before, s.get());
      EXPECT_GT(c.count, 5);
      EXPECT_TRUE(Within(c.box, f.region));
      EXPECT_EQ(std::set<uint32_t>{RGB(0, 255, 0)}, c.colours);
      EXPECT_EQ(OPAQUE, GetBkMode(dc));
      EXPECT_EQ(RGB(1, 2, 3), GetTextColor(dc));
      EXPECT_EQ(fontBefore, GetCurrentObject(dc, OBJ_FONT));
      EXPECT_EQ(s->gets, s->releases);
    }
  }
}

// The tab length reaches DrawText: a longer tab puts the text after it
// further right.
TEST_F(TextTest, DrawTextPassesTheTabLength) {
  for (Form form : kForms) {
    SCOPED_TRACE(FormName(form));
    int right[2] = {};
    const int tabs[2] = {2, 12};
    for (int i = 0; i < 2; ++i) {
      Owned<DCSurface> s = Surface(24, 200, 30);
      RECT rect{0, 0, 200, 30};
      const std::vector<uint32_t> before = Snapshot(s.get());
      EXPECT_NE(0, DrawTextForm(form, s.get(), L"H\tH", &rect, DT_LEFT | DT_SINGLELINE | DT_EXPANDTABS | DT_TABSTOP,
                                RGB(255, 255, 255), font_, 0, 0, 0, 0, 0, tabs[i]));
      right[i] = Diff(before, s.get()).box.right;
    }
    EXPECT_GT(right[1], right[0] + 20);
  }
}

// Measuring draws nothing and ignores the effect (one that hides the text,
// or one that is refused): the rectangle gets the text's size.
TEST_F(TextTest, DrawTextMeasuresWhateverTheEffect) {
  const SIZE extent = Extent(kText, font_);
  struct Effect {
    int effect;
    uintptr_t parameter;
    int flags;
  };
  const Effect effects[] = {{0, 0, 0}, {INK_BLEND, 128, 0}, {INK_XOR, 0, 1}, {14, 0, 0}, {0x1000, 0, 0}};
  for (const Effect& e : effects) {
    for (Form form : kForms) {
      SCOPED_TRACE(::testing::Message() << "effect " << e.effect << ", " << FormName(form));
      Owned<DCSurface> s = Surface(16);
      RECT rect{5, 6, 5, 6};
      const std::vector<uint32_t> before = Snapshot(s.get());
      EXPECT_EQ(extent.cy, DrawTextForm(form, s.get(), kText, &rect, DT_CALCRECT | DT_SINGLELINE, RGB(255, 0, 0),
                                        font_, e.effect, e.parameter, e.flags));
      EXPECT_EQ(5 + extent.cx, rect.right);
      EXPECT_EQ(6 + extent.cy, rect.bottom);
      EXPECT_EQ(0, Diff(before, s.get()).count);
      EXPECT_EQ(0, DCSurface::created);
      EXPECT_EQ(s->gets, s->releases);
    }
  }
}

// How the effect word and parameter decide the path: refused, nothing to
// draw, drawn directly, or drawn through a work surface blitted with the
// normalised effect, at the rectangle's place less the device context's
// origin.
TEST_F(TextTest, EffectsChooseThePath) {
  enum Outcome { kRefused, kNothing, kDirect, kWork };
  struct EffectCase {
    const char* name;
    int effect;
    uintptr_t parameter;
    int flags;
    Outcome outcome;
    int blitEffect;
    uintptr_t blitParameter;
  };
  const EffectCase cases[] = {
      {"code 14", 14, 0, 0, kRefused, 0, 0},
      {"code 0xFFF", 0xFFF, 0, 0, kRefused, 0, 0},
      {"code 14 with the alpha bit", 0x100E, 0xFF000000, 0, kRefused, 0, 0},
      {"blend 128", INK_BLEND, 128, 0, kNothing, 0, 0},
      {"blend 128 smoothed", INK_BLEND, 128, 1, kNothing, 0, 0},
      {"alpha 0", 0x1000, 0x00FFFFFF, 0, kNothing, 0, 0},
      {"none", 0, 0, 0, kDirect, 0, 0},
      {"blend 0", INK_BLEND, 0, 0, kDirect, 0, 0},
      {"alpha 255", 0x1000, 0xFF000000, 0, kDirect, 0, 0},
      {"shader without description", INK_SHADER, 0, 0, kDirect, 0, 0},
      {"blend 64", INK_BLEND, 64, 0, kWork, INK_BLEND, 64},
      {"alpha 0x80", 0x1000, 0x80123456, 0, kWork, INK_BLEND, 0x3F},
      {"xor", INK_XOR, 0, 0, kWork, INK_XOR, 0},
      {"add with the parameter kept", INK_ADD, 0x123, 0, kWork, INK_ADD, 0x123},
      {"smoothing alone", 0, 0, 1, kWork, 0, 0},
      {"alpha-plane flag alone", 0, 0, 2, kWork, 0, 0},
  };
  const RECT rect{12, 6, 80, 30};
  for (const EffectCase& e : cases) {
    for (Form form : kForms) {
      for (int drawText = 0; drawText < 2; ++drawText) {
        SCOPED_TRACE(::testing::Message() << e.name << ", " << FormName(form) << (drawText ? " DrawText" : " TextOut"));
        DCSurface::blits.clear();
        DCSurface::created = 0;
        Owned<DCSurface> s = Surface(32);
        s->origin = static_cast<int>(0xFFFE0003u);  // x 3, y -2
        const std::vector<uint32_t> before = Snapshot(s.get());
        RECT r = rect;
        const int result =
            drawText ? DrawTextForm(form, s.get(), kText, &r, DT_LEFT | DT_SINGLELINE, RGB(255, 255, 255), font_,
                                    e.effect, e.parameter, e.flags)
                     : TextOutForm(form, s.get(), kText, -1, rect.left + 2, rect.top + 1, TA_LEFT | TA_TOP, &rect,
                                   RGB(255, 255, 255), font_, e.effect, e.parameter, e.flags);
        const Changes c = Diff(before, s.get());
        switch (e.outcome) {
          case kRefused:
          case kNothing:
            EXPECT_EQ(e.outcome == kNothing ? 1 : 0, result);
            EXPECT_EQ(0, c.count);
            EXPECT_EQ(0, s->gets);
            EXPECT_EQ(0, DCSurface::created);
            break;
          case kDirect:
            EXPECT_NE(0, result);
            EXPECT_GT(c.count, 5);
            EXPECT_EQ(0, DCSurface::created);
            EXPECT_TRUE(DCSurface::blits.empty());
            break;
          case kWork:
            EXPECT_NE(0, result);
            EXPECT_EQ(1, DCSurface::created);
            ASSERT_EQ(1u, DCSurface::blits.size());
            const BlitCall& b = DCSurface::blits[0];
            EXPECT_EQ(s.get(), b.destination);
            EXPECT_EQ(rect.left - 3, b.x);
            EXPECT_EQ(rect.top + 2, b.y);
            EXPECT_EQ(0, b.sourceX);
            EXPECT_EQ(0, b.sourceY);
            EXPECT_EQ(rect.right - rect.left, b.width);
            EXPECT_EQ(rect.bottom - rect.top, b.height);
            EXPECT_EQ(rect.right - rect.left, b.sourceWidth);
            EXPECT_EQ(rect.bottom - rect.top, b.sourceHeight);
            EXPECT_EQ(1, b.mode);
            EXPECT_EQ(e.blitEffect, b.effect);
            EXPECT_EQ(e.blitParameter, b.parameter);
            EXPECT_EQ(e.flags, b.flags);
            break;
        }
        EXPECT_EQ(rect.left, r.left) << "the caller's rectangle is not written";
        EXPECT_EQ(rect.bottom, r.bottom);
      }
    }
  }
}

// On the effect path the work surface holds only the key colour (its
// transparent colour) and the text colour, and the text arrives on the
// surface in its box, moved by the device context's origin.
TEST_F(TextTest, EffectPathKeysTheWorkSurfaceAndPlacesTheText) {
  struct KeyCase {
    bool drawText;
    uint32_t colour;
    uint32_t key;
  };
  const KeyCase cases[] = {
      {false, RGB(0, 0, 0), RGB(255, 255, 255)},
      {false, RGB(0x56, 0x34, 0x12), RGB(0xA9, 0xCB, 0xED)},
      {true, RGB(0, 0, 0), RGB(8, 0, 0)},
      {true, RGB(0x56, 0x34, 0x12), RGB(0xA9, 0xCB, 0xED)},
      {true, RGB(255, 255, 255), RGB(0, 0, 0)},
  };
  const SIZE extent = Extent(kText, font_);
  for (const KeyCase& k : cases) {
    for (Form form : kForms) {
      SCOPED_TRACE(::testing::Message() << (k.drawText ? "DrawText" : "TextOut") << ", colour 0x" << std::hex
                                        << k.colour << ", " << FormName(form));
      DCSurface::blits.clear();
      Owned<DCSurface> s = Surface(32);
      s->origin = (1 << 16) | 4;  // x 4, y 1
      const RECT rect{20, 8, 20 + extent.cx + 10, 8 + extent.cy + 6};
      const std::vector<uint32_t> before = Snapshot(s.get());
      RECT r = rect;
      const int result = k.drawText ? DrawTextForm(form, s.get(), kText, &r, DT_LEFT | DT_TOP | DT_SINGLELINE,
                                                   k.colour, font_, INK_XOR, 0)
                                    : TextOutForm(form, s.get(), kText, -1, rect.left, rect.top, TA_LEFT | TA_TOP,
                                                  &rect, k.colour, font_, INK_XOR, 0);
      EXPECT_NE(0, result);
      ASSERT_EQ(1u, DCSurface::blits.size());
      EXPECT_EQ(k.key, DCSurface::blits[0].sourceTransparentColour);
      EXPECT_EQ((std::set<uint32_t>{k.key, k.colour}), DCSurface::blits[0].sourceColours);
      const Changes c = Diff(before, s.get());
      EXPECT_GT(c.count, 5);
      EXPECT_EQ(std::set<uint32_t>{k.colour}, c.colours);
      EXPECT_TRUE(Within(c.box, RECT{rect.left - 4, rect.top - 1, rect.left - 4 + extent.cx, rect.top - 1 + extent.cy}));
      EXPECT_EQ(s->gets, s->releases);
    }
  }
}

// Smoothed glyph edges would mix the text colour with the key: the effect
// path draws with an unsmoothed copy of the caller's font and leaves the
// caller's font as it was.
TEST_F(TextTest, EffectPathDrawsWithAnUnsmoothedCopyOfTheFont) {
  HFONT smooth = MakeFont(ANTIALIASED_QUALITY, 20);
  const uint32_t colour = RGB(255, 255, 255);
  {
    Owned<DCSurface> s = Surface(32);
    const std::vector<uint32_t> before = Snapshot(s.get());
    TextOutForm(kWide, s.get(), L"Wave", -1, 4, 4, TA_LEFT | TA_TOP, nullptr, colour, smooth);
    if (Diff(before, s.get()).colours.size() < 2) GTEST_SKIP() << "this system draws the font without smoothing";
  }
  const int objectsBefore = static_cast<int>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS));
  for (Form form : kForms) {
    for (int drawText = 0; drawText < 2; ++drawText) {
      SCOPED_TRACE(::testing::Message() << FormName(form) << (drawText ? " DrawText" : " TextOut"));
      DCSurface::blits.clear();
      Owned<DCSurface> s = Surface(32);
      RECT rect{0, 0, 96, 40};
      const std::vector<uint32_t> before = Snapshot(s.get());
      if (drawText)
        EXPECT_NE(0, DrawTextForm(form, s.get(), L"Wave", &rect, DT_LEFT | DT_TOP, colour, smooth, INK_XOR, 0));
      else
        EXPECT_NE(0, TextOutForm(form, s.get(), L"Wave", -1, 4, 4, TA_LEFT | TA_TOP, &rect, colour, smooth,
                                 INK_XOR, 0));
      ASSERT_EQ(1u, DCSurface::blits.size());
      EXPECT_EQ(2u, DCSurface::blits[0].sourceColours.size());
      EXPECT_EQ(std::set<uint32_t>{colour}, Diff(before, s.get()).colours);
    }
  }
  LOGFONTW logFont;
  ASSERT_EQ(static_cast<int>(sizeof(logFont)), GetObjectW(smooth, sizeof(logFont), &logFont));
  EXPECT_EQ(ANTIALIASED_QUALITY, logFont.lfQuality);
  const int objectsAfter = static_cast<int>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS));
  if (objectsBefore > 0) {
    EXPECT_EQ(objectsBefore, objectsAfter) << "font copies are deleted";
  }
}

// Surfaces without a device context (the memory classes) draw no text: the
// direct path, the measure and the effect path (whose work surface has no
// device context either) all answer 0 and leave the pixels alone.
TEST_F(TextTest, SurfacesWithoutDeviceContextDrawNothing) {
  Owned<cBufferSurface> s(new cBufferSurface());
  ASSERT_EQ(1, s->ChangeDepth(24));
  ASSERT_EQ(1, s->Reallocate(40, 20));
  s->FillRect(0, 0, 40, 20, kBackground);
  const std::vector<uint32_t> before = Snapshot(s.get());
  for (Form form : kForms) {
    SCOPED_TRACE(FormName(form));
    RECT rect{0, 0, 40, 20};
    EXPECT_EQ(0, TextOutForm(form, s.get(), kText, -1, 0, 0, TA_LEFT, &rect, RGB(255, 255, 255), font_));
    EXPECT_EQ(0, TextOutForm(form, s.get(), kText, -1, 0, 0, TA_LEFT, &rect, RGB(255, 255, 255), font_, INK_XOR, 0));
    EXPECT_EQ(0, DrawTextForm(form, s.get(), kText, &rect, DT_LEFT, RGB(255, 255, 255), font_));
    EXPECT_EQ(0, DrawTextForm(form, s.get(), kText, &rect, DT_LEFT, RGB(255, 255, 255), font_, INK_BLEND, 40));
    EXPECT_EQ(0, DrawTextForm(form, s.get(), kText, &rect, DT_CALCRECT, RGB(255, 255, 255), font_));
    EXPECT_EQ(40, rect.right);
  }
  EXPECT_EQ(0, Diff(before, s.get()).count);
}

// What the effect path cannot do is a failure that draws nothing: no work
// surface, or a rectangle without area.
TEST_F(TextTest, EffectPathFailuresDrawNothing) {
  for (Form form : kForms) {
    SCOPED_TRACE(FormName(form));
    Owned<DCSurface> s = Surface(24);
    const std::vector<uint32_t> before = Snapshot(s.get());
    DCSurface::failCreate = true;
    RECT rect{0, 0, 60, 30};
    EXPECT_EQ(0, TextOutForm(form, s.get(), kText, -1, 2, 2, TA_LEFT, &rect, RGB(255, 255, 255), font_, INK_XOR, 0));
    EXPECT_EQ(0, DrawTextForm(form, s.get(), kText, &rect, DT_LEFT, RGB(255, 255, 255), font_, INK_XOR, 0));
    DCSurface::failCreate = false;
    const RECT empty[] = {{10, 10, 10, 30}, {10, 10, 30, 10}, {30, 10, 10, 30}, {INT_MIN, 0, INT_MAX, 10}};
    for (const RECT& e : empty) {
      RECT r = e;
      EXPECT_EQ(0, TextOutForm(form, s.get(), kText, -1, 2, 2, TA_LEFT, &r, RGB(255, 255, 255), font_, INK_XOR, 0));
      EXPECT_EQ(0, DrawTextForm(form, s.get(), kText, &r, DT_LEFT, RGB(255, 255, 255), font_, INK_XOR, 0));
    }
    EXPECT_EQ(0, DCSurface::created);
    EXPECT_TRUE(DCSurface::blits.empty());
    EXPECT_EQ(0, Diff(before, s.get()).count);
    EXPECT_EQ(s->gets, s->releases);
  }
}

// Text arguments from callers: a null text or rectangle is refused; a
// negative TextOut length means a NUL-terminated text, as it does for
// DrawText; DrawText never writes into the caller's text, even when asked to.
TEST_F(TextTest, TextArgumentsAreHandledSafely) {
  Owned<DCSurface> s = Surface(24);
  RECT rect{0, 0, 96, 40};
  EXPECT_EQ(0, s->TextOutWide(nullptr, 3, 0, 0, TA_LEFT, nullptr, 0, font_, 1, 0, 0, 0));
  EXPECT_EQ(0, s->TextOutAnsi(nullptr, -1, 0, 0, TA_LEFT, nullptr, 0, font_, 1, 0, 0, 0));
  EXPECT_EQ(0, s->DrawTextWide(nullptr, -1, &rect, DT_LEFT, 0, font_, 1, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(0, s->DrawTextAnsi("text", -1, nullptr, DT_LEFT, 0, font_, 1, 0, 0, 0, 0, 0, 0));

  for (Form form : kForms) {
    SCOPED_TRACE(FormName(form));
    Owned<DCSurface> counted = Surface(24);
    Owned<DCSurface> terminated = Surface(24);
    TextOutForm(form, counted.get(), kText, static_cast<int>(kText.size()), 3, 3, TA_LEFT, nullptr, RGB(255, 255, 255),
                font_);
    EXPECT_NE(0, TextOutForm(form, terminated.get(), kText, -1, 3, 3, TA_LEFT, nullptr, RGB(255, 255, 255), font_));
    EXPECT_EQ(Snapshot(counted.get()), Snapshot(terminated.get()));
  }

  // The text lies in a read-only page: any write into it faults.
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  char* page = static_cast<char*>(VirtualAlloc(nullptr, info.dwPageSize, MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(nullptr, page);
  const char* narrow = "A rather long line of text";
  wchar_t* wide = reinterpret_cast<wchar_t*>(page + 256);
  std::strcpy(page, narrow);
  for (size_t i = 0; i <= std::strlen(narrow); ++i) wide[i] = static_cast<wchar_t>(narrow[i]);
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(page, info.dwPageSize, PAGE_READONLY, &old));
  const unsigned format = DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING;
  RECT narrowRect{0, 0, 30, 20};
  EXPECT_NE(0, s->DrawTextAnsi(page, -1, &narrowRect, format, RGB(255, 255, 255), font_, 1, 0, 0, 0, 0, 0, 0));
  RECT wideRect{0, 20, 30, 40};
  EXPECT_NE(0, s->DrawTextWide(wide, -1, &wideRect, format, RGB(255, 255, 255), font_, 1, 0, 0, 0, 0, 0, 0));
  EXPECT_STREQ(narrow, page);
  VirtualFree(page, 0, MEM_RELEASE);
}

// With the library's own blit: an effect path that leaves no ink effect
// (the alpha-plane flag alone, which a keyed blit ignores) puts exactly the
// text's pixels on the surface.
TEST_F(TextTest, EffectPathThroughTheLibraryBlit) {
  DCSurface::libraryBlit = true;
  const SIZE extent = Extent(kText, font_);
  for (int depth : kDepths) {
    for (Form form : kForms) {
      SCOPED_TRACE(::testing::Message() << depth << "-bit, " << FormName(form));
      Owned<DCSurface> s = Surface(depth);
      const RECT rect{6, 5, 90, 35};
      const std::vector<uint32_t> before = Snapshot(s.get());
      RECT r = rect;
      EXPECT_EQ(extent.cy, DrawTextForm(form, s.get(), kText, &r, DT_LEFT | DT_TOP | DT_SINGLELINE,
                                        RGB(255, 255, 255), font_, 0, 0, 2));
      const Changes c = Diff(before, s.get());
      EXPECT_GT(c.count, 5);
      EXPECT_TRUE(Within(c.box, RECT{rect.left, rect.top, rect.left + extent.cx, rect.top + extent.cy}));
      EXPECT_EQ(std::set<uint32_t>{Shown(depth, RGB(255, 255, 255))}, c.colours);
    }
  }
}

// With the library's blit and a real ink effect: XOR text changes exactly
// the text's pixels, each to the background XOR the text colour.
TEST_F(TextTest, InkEffectTextThroughTheLibraryBlit) {
  velm::SetCpuFeatureOverride(0);  // the plain routine set
  DCSurface::libraryBlit = true;
  const SIZE extent = Extent(kText, font_);
  const uint32_t colour = RGB(0x0F, 0xF0, 0x3C);
  for (int depth : {24, 32}) {
    for (int drawText = 0; drawText < 2; ++drawText) {
      SCOPED_TRACE(::testing::Message() << depth << "-bit" << (drawText ? " DrawText" : " TextOut"));
      Owned<DCSurface> s = Surface(depth);
      const RECT rect{6, 5, 90, 35};
      const std::vector<uint32_t> before = Snapshot(s.get());
      RECT r = rect;
      const int result = drawText ? DrawTextForm(kWide, s.get(), kText, &r, DT_LEFT | DT_TOP | DT_SINGLELINE, colour,
                                                 font_, INK_XOR, 0)
                                  : TextOutForm(kWide, s.get(), kText, -1, rect.left, rect.top, TA_LEFT | TA_TOP,
                                                &rect, colour, font_, INK_XOR, 0);
      EXPECT_NE(0, result);
      const Changes c = Diff(before, s.get());
      EXPECT_GT(c.count, 5);
      EXPECT_TRUE(Within(c.box, RECT{rect.left, rect.top, rect.left + extent.cx, rect.top + extent.cy}));
      EXPECT_EQ(std::set<uint32_t>{kBackground ^ colour}, c.colours);
    }
  }
}

}  // namespace
