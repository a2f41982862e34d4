// Colour operations of cSurfaceImplementation on one surface: alpha
// premultiplication and its inverse, colour replacement, index remapping,
// the transparency tests, opaque bounds and the tinted fill.
#include <windows.h>

#include <gtest/gtest.h>

#include <random>

#include "test_blit_surface.h"

using blittest::AllFormats;
using blittest::BlitTest;
using blittest::TestSurface;
using pxmodel::Format;
using pxmodel::Image;

namespace {

using Colours = BlitTest;

// One pixel value before and after the operation. `in` and `out` are raw values in the surface's
// own format, not RGB colours, so the 15- and 16-bit cases hold packed channels.
struct AlphaCase {
  Format format;
  uint32_t in;
  int alpha;
  uint32_t out;
};

// Runs each case on a fresh 2 x 1 surface whose two pixels start equal. The left one gets the
// alpha under test, the right one alpha 255 as a control: both operations must leave it unchanged,
// which also shows that alpha is read per pixel.
void RunAlphaCases(Colours* test, const AlphaCase* cases, size_t count, bool premultiply) {
  for (size_t i = 0; i < count; ++i) {
    const AlphaCase& c = cases[i];
    SCOPED_TRACE(::testing::Message() << pxmodel::NameOf(c.format) << "-bit 0x" << std::hex << c.in << std::dec
                                      << " alpha " << c.alpha);
    auto* s = new TestSurface(2, 1, pxmodel::DepthOf(c.format));
    s->Set(0, 0, c.in);
    s->Set(1, 0, c.in);
    s->CreateAlphaPlane();
    s->Alpha(0, 0) = static_cast<uint8_t>(c.alpha);
    s->Alpha(1, 0) = 255;
    EXPECT_EQ(premultiply ? s->PremultiplyAlpha() : s->UnpremultiplyAlpha(), 1);
    EXPECT_EQ(s->Get(0, 0), c.out);
    EXPECT_EQ(s->Get(1, 0), c.in) << "alpha 255 stays";
    s->Release();
  }
}

// Each channel becomes channel * alpha / 255, rounded down: at alpha 128, 0x32, 0x64 and 0xC8 (50,
// 100, 200) give 25, 50 and 100, and at alpha 1 even 200 falls to 0. The 15- and 16-bit channels
// are scaled without widening: 0xFFE1 holds 31, 63, 1 and becomes 15, 31, 0, which is 0x7BE0.
TEST_F(Colours, PremultiplyScalesEachChannelInItsOwnWidth) {
  const AlphaCase cases[] = {
      {pxmodel::F24, 0x3264C8, 128, 0x193264}, {pxmodel::F24, 0x3264C8, 0, 0},
      {pxmodel::F24, 0x3264C8, 1, 0x000000},   {pxmodel::F32, 0xAB3264C8, 128, 0xAB193264},
      {pxmodel::F32, 0xAB3264C8, 0, 0xAB000000},  // the fourth byte is no colour
      {pxmodel::F16, 0xFFE1, 128, 0x7BE0},     {pxmodel::F16, 0xFFE1, 0, 0},
      {pxmodel::F15, 0xFE08, 128, 0xBD04},     {pxmodel::F15, 0xFE08, 0, 0x8000},  // bit 15 is no colour
  };
  RunAlphaCases(this, cases, sizeof(cases) / sizeof(cases[0]), true);
}

// Each channel becomes channel * 255 / alpha, rounded down and limited to 255; alpha 0 gives 0
// instead of a division by zero. Narrow channels are widened by a plain shift first: in 0x7BE0 red
// 15 becomes 120, then 239 at alpha 128, then 29 after narrowing. Repeating the high bits while
// widening would give 30 and break the expected 0xEFA0.
TEST_F(Colours, UnpremultiplyDividesAndLimitsInsteadOfWrapping) {
  const AlphaCase cases[] = {
      {pxmodel::F24, 0x3264C8, 128, 0x63C7FF},
      {pxmodel::F24, 0x3264C8, 100, 0x7FFFFF},  // 200 and 100 over alpha 100 would wrap past 255
      {pxmodel::F24, 0x3264C8, 0, 0},
      {pxmodel::F32, 0xAB3264C8, 128, 0xAB63C7FF},
      {pxmodel::F16, 0x7BE0, 128, 0xEFA0},
      {pxmodel::F16, 0x7BE0, 64, 0xFFE0},  // widened to 8 bits, limited, narrowed
      {pxmodel::F15, 0xBD04, 128, 0xF5E7},
  };
  RunAlphaCases(this, cases, sizeof(cases) / sizeof(cases[0]), false);
}

TEST_F(Colours, AlphaWalksNeedAnAlphaPlaneAboveEightBits) {
  TestSurface* indexed = Make(pxmodel::F8, 2, 2);
  indexed->Fill(77);
  indexed->CreateAlphaPlane();
  EXPECT_EQ(indexed->PremultiplyAlpha(), 0);
  EXPECT_EQ(indexed->UnpremultiplyAlpha(), 0);
  EXPECT_EQ(indexed->Get(1, 1), 77u);
  TestSurface* plain = Make(pxmodel::F24, 2, 2);
  plain->Fill(0x808080);
  EXPECT_EQ(plain->PremultiplyAlpha(), 0);
  EXPECT_EQ(plain->Get(1, 1), 0x808080u);
  plain->CreateAlphaPlane();
  // Set only once the alpha plane exists, so the failed lock is the one reason left for the 0
  // below.
  plain->failLock = true;
  EXPECT_EQ(plain->PremultiplyAlpha(), 0);
}

TEST_F(Colours, ReplaceColorMatchesTheModelInEveryDepth) {
  std::mt19937 rng(31);
  SharedPalette* greys = Greys();
  for (Format f : AllFormats()) {
    SCOPED_TRACE(pxmodel::NameOf(f));
    TestSurface* s = Make(f, 9, 5, true, greys);
    const uint32_t oldColour = RGB(40, 40, 40), newColour = RGB(200, 200, 200);
    Image img = blittest::Random(rng, f, 9, 5, 0);
    // In the grey palette an index equals its grey level, so RGB(40, 40, 40) is index 40 at 8
    // bits.
    const uint32_t oldValue = f == pxmodel::F8 ? 40 : pxmodel::Pack(f, oldColour);
    // Plants the old colour in every second pixel of row 2, since random content might not contain
    // it at all.
    for (int x = 0; x < 9; x += 2) img.At(x, 2) = oldValue;
    if (f == pxmodel::F32) img.At(1, 2) = oldValue | 0x5A000000;  // matched by its colour bytes
    s->Load(img);
    Image expected = img;
    const pxmodel::Rect all{0, 0, 9, 5};
    // The model works on stored values, the surface on colours: at 8 bits the model gets indexes
    // 200 and 40, while ReplaceColor below has to find them through the palette. Both take the new
    // colour before the old one.
    if (f == pxmodel::F8)
      pxmodel::ReplaceColor(expected, all, 200, 40);
    else
      pxmodel::ReplaceColor(expected, all, newColour, oldColour);
    EXPECT_EQ(s->ReplaceColor(newColour, oldColour), 1);
    EXPECT_TRUE(s->Matches(expected));
  }
}

TEST_F(Colours, RemappingIndexes) {
  SharedPalette* greys = Greys();
  TestSurface* s = Make(pxmodel::F8, 16, 16, false, greys);
  // The 256 pixels hold every index once, so a single pass checks the whole table.
  for (int i = 0; i < 256; ++i) s->Set(i % 16, i / 16, static_cast<uint32_t>(i));
  uint8_t reverse[256];
  for (int i = 0; i < 256; ++i) reverse[i] = static_cast<uint8_t>(255 - i);
  EXPECT_EQ(s->RemapIndexes(reverse), 1);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(s->Get(i % 16, i / 16), static_cast<uint32_t>(255 - i));
  EXPECT_EQ(s->RemapIndexes(nullptr), 0);
  TestSurface* wide = Make(pxmodel::F16, 2, 2);
  EXPECT_EQ(wide->RemapIndexes(reverse), 0);

  // Pixels drawn with another palette keep their colours under the
  // surface's own: index i of the given palette (grey 255 - i) becomes the
  // surface's index of that grey; black stays 0.
  SharedPalette* inverted = MakePalette([](int i) { return RGB(255 - i, 255 - i, 255 - i); });
  // The first remap left the pixels reversed, so they are numbered afresh.
  for (int i = 0; i < 256; ++i) s->Set(i % 16, i / 16, static_cast<uint32_t>(i));
  EXPECT_EQ(s->RemapToPalette(inverted), 1);
  EXPECT_EQ(s->Get(0, 0), 0u);
  // Index 10, for example, is grey 245 in the given palette and so becomes 245 here. Index 0 is
  // checked apart because it stays 0 instead of following this rule to 255, and the result for
  // index 255 is not checked.
  for (int i = 1; i < 255; ++i) ASSERT_EQ(s->Get(i % 16, i / 16), static_cast<uint32_t>(255 - i)) << i;
  EXPECT_EQ(s->RemapToPalette(greys), 0) << "its own palette";
  EXPECT_EQ(s->RemapToPalette(nullptr), 0);
}

TEST_F(Colours, TransparencyTestsReadTheAlphaPlaneWhenThereIsOne) {
  // Without an alpha plane a pixel is transparent when its whole stored value equals the key; with
  // one, when its alpha is 0, so alpha 9 already counts as opaque. Each test asks about all
  // pixels, hence a mixed surface answers 0 to both.
  struct {
    const char* what;
    Format format;
    uint32_t key, fill, odd;  // every pixel `fill` except (1, 1) = `odd`
    bool alphaPlane;
    int alphaFill, alphaOdd;
    int transparent, opaque;
  } cases[] = {
      {"all transparent", pxmodel::F16, 0x1234, 0x1234, 0x1234, false, 0, 0, 1, 0},
      {"one opaque pixel", pxmodel::F16, 0x1234, 0x1234, 0x1235, false, 0, 0, 0, 0},
      {"none transparent", pxmodel::F24, 0, 0x10, 0x20, false, 0, 0, 0, 1},
      {"one transparent pixel", pxmodel::F8, 0, 5, 0, false, 0, 0, 0, 0},
      {"fourth byte differs: not transparent", pxmodel::F32, 0x00ABCDEF, 0x00ABCDEF, 0x01ABCDEF, false, 0, 0, 0,
       0},
      {"alpha all 0 whatever the pixels", pxmodel::F24, 0, 0x10, 0x20, true, 0, 0, 1, 0},
      {"alpha all set whatever the pixels", pxmodel::F24, 0, 0, 0, true, 9, 255, 0, 1},
      {"alpha with one 0", pxmodel::F24, 0, 0x10, 0x10, true, 9, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestSurface* s = Make(c.format, 4, 3);
    s->Fill(c.fill);
    s->Set(1, 1, c.odd);
    s->transparentValue = c.key;
    if (c.alphaPlane) {
      s->CreateAlphaPlane();
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) s->Alpha(x, y) = static_cast<uint8_t>(c.alphaFill);
      s->Alpha(1, 1) = static_cast<uint8_t>(c.alphaOdd);
    }
    EXPECT_EQ(s->IsTransparent() != 0, c.transparent != 0);
    EXPECT_EQ(s->IsOpaque() != 0, c.opaque != 0);
    // With a failed lock both tests answer 0, so a 0 from one never proves the other.
    s->failLock = true;
    EXPECT_EQ(s->IsTransparent(), 0);
    EXPECT_EQ(s->IsOpaque(), 0);
  }
}

TEST_F(Colours, OpaqueBounds) {
  TestSurface* s = Make(pxmodel::F24, 4, 4);
  // Starts with nonzero values to show that the rectangle is cleared even when the result is 0.
  RECT r{9, 9, 9, 9};
  EXPECT_EQ(s->GetOpaqueBounds(&r), 0) << "fully transparent";
  EXPECT_TRUE(r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) << "an empty rectangle";
  s->Set(2, 1, 0x010101);
  ASSERT_EQ(s->GetOpaqueBounds(&r), 1);
  // Right and bottom are exclusive: the single pixel (2, 1) gives 2, 1, 3, 2.
  EXPECT_TRUE(r.left == 2 && r.top == 1 && r.right == 3 && r.bottom == 2);
  // From here the coloured pixel (2, 1) no longer counts, as its alpha is 0; an alpha of 1 is
  // enough to count.
  s->CreateAlphaPlane();
  s->Alpha(1, 3) = 1;
  s->Alpha(3, 2) = 255;
  ASSERT_EQ(s->GetOpaqueBounds(&r), 1);
  EXPECT_TRUE(r.left == 1 && r.top == 2 && r.right == 4 && r.bottom == 4) << "from the alpha plane";
  TestSurface* tiny = Make(pxmodel::F24, 2, 2);
  tiny->Fill(0x112233);
  EXPECT_EQ(tiny->GetOpaqueBounds(&r), 0) << "2 x 2 and smaller";
  // Three pixels are accepted where the four of the 2 x 2 surface were not: the limit concerns the
  // sides, not the area, and one short side alone does not trigger it.
  TestSurface* row = Make(pxmodel::F24, 3, 1);
  row->Set(1, 0, 0x112233);
  ASSERT_EQ(row->GetOpaqueBounds(&r), 1);
  EXPECT_TRUE(r.left == 1 && r.top == 0 && r.right == 2 && r.bottom == 1);
  EXPECT_EQ(s->GetOpaqueBounds(nullptr), 0);
}

TEST_F(Colours, TintedFillScalesTheColourByTheCoefficients) {
  // `colour` is a COLORREF with red in the low byte, while `coefficients` and `value` have red in
  // the third byte. In the first case red is 200 * 128 / 255 = 100 (0x64), green 100 * 64 / 255 =
  // 25 (0x19) and blue 50 * 192 / 255 = 37 (0x25). The top byte of the coefficients has no effect:
  // the last case fills fully with 0 there.
  struct {
    uint32_t colour, coefficients, value;
  } cases[] = {
      {RGB(200, 100, 50), 0xFF8040C0, 0x641925},  // red x 0x80, green x 0x40, blue x 0xC0 (/ 255)
      {RGB(200, 100, 50), 0xFFFFFFFF, 0xC86432},  // all ones: the colour itself
      {RGB(200, 100, 50), 0x00000000, 0x000000},
      {RGB(255, 255, 255), 0x00FF00FF, 0xFF00FF},
  };
  for (const auto& c : cases) {
    TestSurface* s = Make(pxmodel::F32, 4, 4);
    // Leaves only columns and rows 1 and 2 writable, so the fill of the whole surface must stop
    // short of both corners.
    s->SetClipRect(1, 1, 2, 2);
    EXPECT_EQ(s->FillRectTinted(0, 0, 4, 4, c.colour, 0, c.coefficients), 1);
    EXPECT_EQ(s->Get(1, 1), c.value) << std::hex << c.coefficients;
    EXPECT_EQ(s->Get(2, 2), c.value);
    EXPECT_EQ(s->Get(0, 0), 0u) << "outside the clip rectangle";
    EXPECT_EQ(s->Get(3, 3), 0u);
    EXPECT_EQ(s->FillRectTinted(3, 3, 2, 2, c.colour, 0, c.coefficients), 0) << "nothing inside";
  }
  TestSurface* indexed = Make(pxmodel::F8, 2, 2, false, Greys());
  // The tint applies to the colour before the palette search: 200 * 128 / 255 gives grey 100,
  // which is index 100 in this palette.
  EXPECT_EQ(indexed->FillRectTinted(0, 0, 2, 2, RGB(200, 200, 200), 0, 0x80808080), 1);
  EXPECT_EQ(indexed->Get(1, 1), 100u) << "the nearest index of the tinted colour";
}

}  // namespace
