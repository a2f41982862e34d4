// The palettes of the display modes, colour-to-index conversion, the context
// palette and the default GDI palette.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/media_context.h"
#include "palette/palettes.h"
#include "support/surface_library.h"
#include "velm/media.h"
#include "velm/palette.h"
#include "velm/surface.h"
#include "velm/surface_library.h"

namespace {

class ContextPaletteTest : public velmtest::SurfaceLibraryTest {};

TEST_F(ContextPaletteTest, EachModeHasItsPalette) {
  struct {
    int mode, count;
  } cases[] = {{1, 2}, {2, 16}, {5, 16}, {3, 256}, {4, 0}, {6, 0}, {7, 0}, {8, 0}, {0x13, 256}};
  for (const auto& c : cases) {
    EXPECT_EQ(GetModePalette(nullptr, c.mode, nullptr), c.count) << c.mode;
    LogPalette256 out;
    std::memset(&out, 0xEE, sizeof(out));
    EXPECT_EQ(GetModePalette(reinterpret_cast<LOGPALETTE*>(&out), c.mode, nullptr), c.count);
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(out.palPalEntry[i].peFlags, 0) << c.mode << " entry " << i;
  }
  EXPECT_EQ(GetPaletteColor(nullptr, 1, 1), 0xFFFFFFu);
  EXPECT_EQ(GetPaletteColor(nullptr, 3, 249), 0x0000FFu);  // red
  EXPECT_EQ(GetPaletteColor(nullptr, 3, 256), 0u);
  EXPECT_EQ(GetPaletteColor(nullptr, 8, 0), 0u);
  EXPECT_EQ(GetBlackPaletteIndex(nullptr), 4);
}

TEST_F(ContextPaletteTest, ColourIndexesOfTheModes) {
  MediaContext* context = CreateMediaContext(nullptr, nullptr);
  ASSERT_NE(context, nullptr);
  struct {
    MediaContext* context;
    int mode;
    COLORREF colour;
    int index;
  } cases[] = {
      {context, 7, 0xFFFFFF, -1},     {context, 8, 0x01000005, -1},  {context, 3, 0x01000005, 5},
      {context, 3, 0xFFFFFF, 255},    {context, 3, RGB(0xA0, 0xA0, 0xA4), 247},
      {nullptr, 3, 0xFFFFFF, 255},    {context, 3, 0, 0},            {context, 3, 0x800000, 4},
      {context, 1, RGB(250, 250, 250), 1}, {context, 2, 0x0000FF, 9},
      // Only the low 24 bits count once the colour is not an index.
      {context, 3, 0x02FFFFFF, 255},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetModeColorIndex(c.context, c.mode, c.colour), c.index)
        << "mode " << c.mode << " colour " << std::hex << c.colour;
  DestroyMediaContext(context);
}

TEST_F(ContextPaletteTest, ContextPaletteComesFromTheGivenHandle) {
  LogPalette256 colours = *velm::DefaultPalette();
  colours.palPalEntry[100] = PALETTEENTRY{1, 2, 3, 0};
  HPALETTE handle = CreatePalette(reinterpret_cast<LOGPALETTE*>(&colours));
  ASSERT_NE(handle, nullptr);
  MediaContext* context = CreateMediaContext(nullptr, handle);
  ASSERT_NE(context, nullptr);
  SharedPalette* palette = context->palette;
  EXPECT_EQ(palette->gdiPalette, handle);
  EXPECT_EQ(palette->entries[100].peBlue, 3);
  EXPECT_EQ(context->backBuffer->palette, palette);
  // The same handle again makes no new shared palette.
  EXPECT_EQ(SetContextPalette(context, handle), 1);
  EXPECT_EQ(context->palette, palette);
  EXPECT_EQ(SetContextPalette(nullptr, handle), 0);
  // Another palette replaces it on the back buffer too.
  colours.palPalEntry[100] = PALETTEENTRY{9, 9, 9, 0};
  HPALETTE other = CreatePalette(reinterpret_cast<LOGPALETTE*>(&colours));
  SetContextPalette(context, other);
  EXPECT_NE(context->palette, palette);
  EXPECT_EQ(context->palette->entries[100].peRed, 9);
  EXPECT_EQ(context->backBuffer->palette, context->palette);
  // A shared palette given directly is taken with a reference of its own
  // (and one of the back buffer's).
  SharedPalette* shared = AcquirePalette(reinterpret_cast<LOGPALETTE*>(velm::DefaultPalette()));
  const int references = shared->references;
  ChangeContextPalette(context, nullptr, shared);
  EXPECT_EQ(context->palette, shared);
  EXPECT_EQ(context->backBuffer->palette, shared);
  EXPECT_EQ(shared->references, references + 2);
  DestroyMediaContext(context);
  EXPECT_EQ(shared->references, references);
  FreePalette(shared);
  // The handles stay the caller's: freeing the context's palettes deleted
  // neither.
  EXPECT_EQ(GetObjectType(handle), static_cast<DWORD>(OBJ_PAL));
  EXPECT_EQ(GetObjectType(other), static_cast<DWORD>(OBJ_PAL));
  DeleteObject(handle);
  DeleteObject(other);
}

TEST_F(ContextPaletteTest, DestroyingTheContextLeavesTheCallersPaletteHandle) {
  LogPalette256 colours = *velm::DefaultPalette();
  colours.palPalEntry[120] = PALETTEENTRY{4, 5, 6, 0};
  HPALETTE handle = CreatePalette(reinterpret_cast<LOGPALETTE*>(&colours));
  MediaContext* context = CreateMediaContext(nullptr, handle);
  ASSERT_NE(context, nullptr);
  DestroyMediaContext(context);
  EXPECT_EQ(GetObjectType(handle), static_cast<DWORD>(OBJ_PAL));
  EXPECT_TRUE(DeleteObject(handle));
}

// The source's 236 entries replace entries 10-245 of the library's default
// palette: the GDI palette made from it, the mode palette of mode 3 without a
// context and a new context's palette all show them.
TEST_F(ContextPaletteTest, DefaultGDIPaletteReplacesEntries10To245OfTheLibraryPalette) {
  const LogPalette256 before = *velm::DefaultPalette();
  auto sourceOf = [](const PALETTEENTRY* entries) {
    std::vector<uint8_t> source(40 + 236 * 4);
    std::memcpy(source.data() + 40, entries, 236 * 4);
    return source;
  };
  PALETTEENTRY wanted[236];
  for (int i = 0; i < 236; ++i) wanted[i] = PALETTEENTRY{static_cast<BYTE>(i), 7, 9, 0};
  HPALETTE made = MakeDefaultGDIPalette(sourceOf(wanted).data());
  ASSERT_NE(made, nullptr);
  PALETTEENTRY entries[256];
  ASSERT_EQ(GetPaletteEntries(made, 0, 256, entries), 256u);
  EXPECT_EQ(entries[10].peRed, 0);
  EXPECT_EQ(entries[20].peRed, 10);
  EXPECT_EQ(entries[20].peGreen, 7);
  EXPECT_EQ(entries[245].peBlue, 9);
  EXPECT_EQ(entries[255].peRed, 0xFF);
  DeleteObject(made);
  const LogPalette256& now = *velm::DefaultPalette();
  for (int i = 0; i < 256; ++i) {
    const bool replaced = i >= 10 && i < 246;
    const PALETTEENTRY& e = now.palPalEntry[i];
    const PALETTEENTRY& expected = replaced ? wanted[i - 10] : before.palPalEntry[i];
    EXPECT_TRUE(e.peRed == expected.peRed && e.peGreen == expected.peGreen && e.peBlue == expected.peBlue) << i;
    if (replaced) {
      EXPECT_EQ(e.peFlags, PC_NOCOLLAPSE) << i;
    }
  }
  EXPECT_EQ(GetPaletteColor(nullptr, kModePalette, 20), RGB(10, 7, 9));
  MediaContext* context = CreateMediaContext(nullptr, nullptr);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(GetPaletteColor(context, kModePalette, 30), RGB(20, 7, 9));
  DestroyMediaContext(context);
  // The next call without a source keeps the replaced entries.
  HPALETTE again = MakeDefaultGDIPalette(nullptr);
  ASSERT_EQ(GetPaletteEntries(again, 0, 256, entries), 256u);
  EXPECT_EQ(entries[20].peRed, 10);
  DeleteObject(again);
  // The library's palette as it was, for the other tests.
  DeleteObject(MakeDefaultGDIPalette(sourceOf(&before.palPalEntry[10]).data()));
  EXPECT_EQ(std::memcmp(&before, velm::DefaultPalette(), sizeof(before)), 0);
}

}  // namespace
