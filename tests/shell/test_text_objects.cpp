// Text objects: creation from the text block (a placed text keeps its first
// paragraph in its own buffer), damaged blocks, the measure after a change,
// the vertical alignment of wrapped text on a DIB, the font and colour
// operations with the font bank's references, and the text's own surface
// under a Direct3D 11 display (the test display module).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/display_modules.h"
#include "drivers/testmodule/testmodule.h"
#include "kinds.h"
#include "objects/instances/object_instances.h"
#include "objects/records/object_sprites.h"
#include "scene/kinds/text_objects.h"
#include "support/object_pass.h"
#include "velm/bank.h"
#include "velm/display_module.h"
#include "velm/surface_handle.h"

namespace {

namespace aw = velm::appwriter;
using velm::ObjectRecord;
using velm::TextObjectData;

constexpr wchar_t kFace[] = L"DejaVu Sans Mono";

// The flag is set only after the font has loaded, so a failed attempt is repeated by the next
// caller. ASSERT_GT returns from this helper alone; the calling test carries on. FR_PRIVATE keeps
// the font to this process.
void PinTestFont() {
  static bool pinned = false;
  if (pinned) return;
  std::wstring path = L"Z:";
  // Turns a slash path such as /fonts/a.ttf into Z:\fonts\a.ttf. Each byte is widened on its own,
  // which suits ASCII paths only.
  for (const char* c = VELM_TEST_FONT; *c; ++c) path += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
  ASSERT_GT(AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr), 0);
  pinned = true;
}

LOGFONTW TestFont(int height) {
  LOGFONTW font = {};
  // A negative height asks GDI for the character height, not the cell height. A line can therefore
  // be taller than this number, which is why the tests measure it with LineHeight.
  font.lfHeight = -height;
  font.lfWeight = FW_NORMAL;
  font.lfQuality = NONANTIALIASED_QUALITY;
  // lfFaceName holds 32 characters with the terminator; kFace takes 17.
  wcscpy(font.lfFaceName, kFace);
  return font;
}

uint32_t AddBankFont(MediaContext* context, const LOGFONTW& font) {
  FontInfoW info = {};
  info.font = font;
  return AddFontW(context, 0, &info, 0, 0);
}

// Packs a text block as the kind data of a sprite object's definition, in its wide form, so
// characters and terminators take two bytes each.
aw::ObjectData TextData(const aw::TextBlock& block) {
  aw::ObjectData data;
  data.flags = aw::ObjectData::kMovements | aw::ObjectData::kSprite;
  data.kindData = block.Encode(aw::TextForm::Wide);
  return data;
}

TextObjectData* Kind(ObjectRecord* object) { return velm::KindData<TextObjectData>(object); }

TEST(TextObjects, Creation) {
  struct Case {
    const char* what;
    uint16_t flags;
    bool buffer;
  };
  for (const Case& c : {Case{"placed by the frame", velm::kCreatePlacedText, true}, Case{"created", 0, false}}) {
    SCOPED_TRACE(c.what);
    velmtest::ObjectPass pass;
    aw::TextBlock block;
    block.width = 120;
    block.height = 30;
    block.paragraphs = {{0, 0, 0x123456, u"Hello"}, {0, 0, 0x654321, u"World"}};
    const uint16_t def = pass.AddDefinition(TextData(block), 3);
    pass.Start();
    ObjectRecord* object = pass.Create(def, 10, 20, 0, c.flags);
    ASSERT_NE(nullptr, object);
    TextObjectData* text = Kind(object);
    EXPECT_EQ(0, text->CurrentParagraph);
    EXPECT_EQ(2, text->ParagraphCount);
    EXPECT_EQ(120, text->BoxWidth);
    EXPECT_EQ(30, object->Height);
    EXPECT_EQ(0x123456u, text->TextColour);
    // CreationFlags holds the low byte of the creation flags, hence the cast.
    EXPECT_EQ(static_cast<uint8_t>(c.flags), text->CreationFlags);
    if (c.buffer) {
      ASSERT_NE(nullptr, text->TextBuffer);
      EXPECT_STREQ(L"Hello", text->TextBuffer);
      // The size is in bytes with the terminator: "Hello" is 6 characters of 2 bytes, so 12.
      EXPECT_EQ(12u, text->TextBufferSize);
    } else {
      EXPECT_EQ(nullptr, text->TextBuffer);
    }
    // The measure runs after a change only.
    EXPECT_EQ(1, text->TextChanged);
    // UpdateObjectZone measures the text and clears TextChanged. The tests below call it before
    // they draw or read a measured size.
    velm::UpdateObjectZone(object);
    EXPECT_EQ(0, text->TextChanged);
  }
}

// Each case spoils one field of a valid one-paragraph block. Most of the test is that creation,
// reading, measuring and drawing all return; few values are checked, since a damaged block can
// still hold readable text.
TEST(TextObjects, DamagedBlocksReadAsEmpty) {
  struct Case {
    const char* what;
    std::optional<uint32_t> count;
    std::vector<std::optional<uint32_t>> offsets;
    bool terminated;
  };
  // An unset count or an empty offset list leaves that field as encoded. The offset 0xFFFFFFFE is
  // chosen for 32-bit sums: adding 4 to it gives 2, which would pass a plain end-of-data check.
  const Case cases[] = {
      {"count beyond the offsets", 100000, {}, true},
      {"offset past the data", std::nullopt, {0x7FFFFFF0u}, true},
      {"offset wrapping", std::nullopt, {0xFFFFFFFEu}, true},
      {"text without terminator", std::nullopt, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    velmtest::ObjectPass pass;
    aw::TextBlock block;
    block.paragraphs = {{0, 0, 0, u"Text"}};
    block.countField = c.count;
    block.offsetFields = c.offsets;
    aw::ObjectData data = TextData(block);
    // Two bytes are the one wide terminator, so the data stops right after the last "t" of "Text".
    if (!c.terminated) data.kindData.resize(data.kindData.size() - 2);  // the block ends the data
    const uint16_t def = pass.AddDefinition(data, 3);
    pass.Start();
    // Creating it as placed text also sends the damaged block through the copy into the object's
    // own buffer.
    ObjectRecord* object = pass.Create(def, 0, 0, 0, velm::kCreatePlacedText);
    ASSERT_NE(nullptr, object);
    const velm::TextBlockView view = velm::ReadTextBlock(object);
    velm::TextParagraph paragraph;
    velm::ReadParagraph(object, view, 0, &paragraph);
    // Only the two offset cases must read as empty. With a wrong count, paragraph 0 itself is
    // still intact.
    if (c.terminated && !c.count) {
      EXPECT_STREQ(L"", paragraph.Text);
    }
    EXPECT_LE(Kind(object)->ParagraphCount, 100000);
    velm::UpdateObjectZone(object);
    velm::DisplayText(object);
  }
}

// The text's rows on the DIB: the first and last rows holding a text pixel
// between x0 and x1 (-1 when none).
struct Rows {
  int first = -1, last = -1;
};
// Scans a window area for text on a black background. One lit pixel is enough to count a row, so
// the text must not be black.
Rows TextRows(velmtest::ObjectPass& pass, int x0, int x1, int height) {
  Rows rows;
  cSurfaceHandle* surface = GetWindowSurface(pass.Display(), 0);
  for (int y = 0; y < height; ++y)
    for (int x = x0; x < x1; ++x) {
      // Reset for each pixel, so one that GetPixel does not fill in counts as background.
      uint32_t colour = 0;
      surface->GetPixel(x, y, &colour);
      if (!(colour & 0xFFFFFF)) continue;
      if (rows.first < 0) rows.first = y;
      rows.last = y;
      break;
    }
  return rows;
}

int LineHeight(const LOGFONTW& font) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT made = CreateFontIndirectW(&font);
  HGDIOBJ old = SelectObject(dc, made);
  SIZE size = {};
  GetTextExtentPoint32W(dc, L"One", 3, &size);
  // A font must not be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(dc, old);
  DeleteObject(made);
  DeleteDC(dc);
  return size.cy;
}

TEST(TextObjects, VerticalAlignmentOfWrappedText) {
  PinTestFont();
  const LOGFONTW font = TestFont(16);
  const int line = LineHeight(font);
  ASSERT_GT(line, 10);
  struct Case {
    const char* what;
    uint16_t flags;
    int top;  // the text block's top relative to the box's top (box 120 high, 3 lines)
  };
  const Case cases[] = {
      {"top", 0, 0},
      {"bottom", aw::Paragraph::kBottom, 120 - 3 * line},
      {"centred", aw::Paragraph::kCentredVertically, (120 - 3 * line) / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    velmtest::ObjectPass::Options options;
    options.surfaceType = SURF_TYPE_DIBSECTION;
    velmtest::ObjectPass pass(options);
    const uint32_t handle = AddBankFont(pass.Context(), font);
    aw::TextBlock block;
    block.width = 200;
    block.height = 120;
    block.paragraphs = {{static_cast<uint16_t>(handle), c.flags, 0xFFFFFF, u"One\r\nTwo\r\nSix"}};
    const uint16_t def = pass.AddDefinition(TextData(block), 3);
    pass.Start();
    ObjectRecord* object = pass.Create(def, 40, 30);
    ASSERT_NE(nullptr, object);
    velm::UpdateObjectZone(object);
    velm::DisplayText(object);
    // The columns are the box's own, 40 to 40 + 200. The 300 rows reach well past its end at 150,
    // so text drawn too low is seen as well.
    const Rows rows = TextRows(pass, 40, 240, 300);
    const int top = 30 + c.top, bottom = top + 3 * line;
    // Without any text both rows are -1, and the upper bound on the last row would pass for
    // nothing.
    ASSERT_GE(rows.first, 0);
    EXPECT_GE(rows.first, top);
    // Letters do not fill their line's full height, so the first and last lit rows are only
    // required to fall within the first and last lines.
    EXPECT_LT(rows.first, top + line);
    EXPECT_LT(rows.last, bottom);
    EXPECT_GE(rows.last, bottom - line);
  }
}

TEST(TextObjects, TopAlignedTextTallerThanItsBoxMakesTheObjectAsTall) {
  PinTestFont();
  const LOGFONTW font = TestFont(16);
  velmtest::ObjectPass::Options options;
  options.surfaceType = SURF_TYPE_DIBSECTION;
  velmtest::ObjectPass pass(options);
  const uint32_t handle = AddBankFont(pass.Context(), font);
  aw::TextBlock block;
  block.width = 200;
  block.height = 10;
  block.paragraphs = {{static_cast<uint16_t>(handle), 0, 0xFFFFFF, u"One\r\nTwo\r\nSix"}};
  const uint16_t def = pass.AddDefinition(TextData(block), 3);
  pass.Start();
  ObjectRecord* object = pass.Create(def, 0, 0);
  ASSERT_NE(nullptr, object);
  velm::UpdateObjectZone(object);
  EXPECT_EQ(3 * LineHeight(font), object->Height);
  EXPECT_EQ(200, object->Width);
  // The object grows to its three lines, while BoxHeight keeps the 10 the block asked for.
  EXPECT_EQ(10, Kind(object)->BoxHeight);
}

TEST(TextObjects, FontAndColour) {
  velmtest::ObjectPass pass;
  const uint32_t first = AddBankFont(pass.Context(), TestFont(11));
  aw::TextBlock block;
  block.paragraphs = {{static_cast<uint16_t>(first), 0, 0x0000FF, u"Text"}};
  const uint16_t def = pass.AddDefinition(TextData(block), 3);
  pass.Start();
  ObjectRecord* object = pass.Create(def, 0, 0);
  ASSERT_NE(nullptr, object);
  LOGFONTW font = {};
  ASSERT_TRUE(velm::GetTextFont(object, &font));
  EXPECT_EQ(-11, font.lfHeight);
  // Clears TextChanged, so the 1 checked below can only come from SetTextFont.
  velm::UpdateObjectZone(object);
  const LOGFONTW larger = TestFont(20);
  const RECT box{0, 0, 300, 40};
  velm::SetTextFont(object, &larger, &box);
  TextObjectData* text = Kind(object);
  ASSERT_NE(0u, text->OwnFont);
  EXPECT_EQ(1, text->TextChanged);
  EXPECT_EQ(300, text->BoxWidth);
  EXPECT_EQ(40, object->Height);
  ASSERT_TRUE(velm::GetTextFont(object, &font));
  EXPECT_EQ(-20, font.lfHeight);
  // A second identical font shares the bank item; the first is released.
  const uint32_t own = text->OwnFont;
  // The same font again, this time without a box.
  velm::SetTextFont(object, &larger, nullptr);
  EXPECT_EQ(own, text->OwnFont);
  FontInfoW info = {};
  ASSERT_TRUE(GetFontInfoW(pass.Context(), own, &info, 0));
  // A reference left over from the first call would make this 2.
  EXPECT_EQ(1u, info.refCount);
  velm::SetTextColour(object, 0x00FF00);
  EXPECT_EQ(0x00FF00u, velm::GetTextColour(object));
  EXPECT_EQ(1, object->Motion()->Moved);
  // Destruction lets go of the object's own font.
  velm::DestroyObjectInstance(object->Number, 1);
  // Passes if the bank no longer knows the font or if it keeps the item with no references.
  EXPECT_FALSE(GetFontInfoW(pass.Context(), own, &info, 0) && info.refCount);
}

// Under a Direct3D 11 display the text is drawn once into a surface of its
// own (of the test display module) and redisplayed by one blit of it until it
// changes; without the module's surfaces it is drawn directly.
TEST(TextObjects, Direct3D11TextCache) {
  // Host is shared by the whole program, so it is copied here and put back at the end.
  const velm::HostInfo saved = velm::Host;
  velmtest::SetTestModuleBehaviour(L"");
  const std::wstring folder = velmtest::TestModuleFolder();
  for (bool module : {true, false}) {
    SCOPED_TRACE(module ? "test module" : "no module");
    velm::SetDisplayModuleFolderForTest(module ? folder.c_str() : L"Z:\\no modules here");
    {
      velmtest::ObjectPass::Options options;
      options.surfaceType = SURF_TYPE_DIBSECTION;
      velmtest::ObjectPass pass(options);
      aw::TextBlock block;
      block.width = 100;
      block.height = 60;
      block.paragraphs = {{0, aw::Paragraph::kBottom, 0xFFFFFF, u"Cached\r\ntext"}};
      const uint16_t def = pass.AddDefinition(TextData(block), 3);
      pass.Start();
      ObjectRecord* object = pass.Create(def, 20, 30);
      ASSERT_NE(nullptr, object);
      // Set once the object exists and put back on both ways out of the block, before the pass is
      // destroyed.
      velm::Host.DisplayFlags = 0x10 | 0x40;
      velm::UpdateObjectZone(object);
      velm::DisplayText(object);
      TextObjectData* text = Kind(object);
      if (!module) {
        EXPECT_EQ(nullptr, text->TextCache);
        velm::Host.DisplayFlags = saved.DisplayFlags;
        continue;
      }
      cSurfaceHandle* cache = text->TextCache;
      ASSERT_NE(nullptr, cache);
      EXPECT_EQ(SURF_TYPE_MODULE5, cache->GetType());
      EXPECT_EQ(SURF_DRIVER_D3D11, cache->GetDriver());
      EXPECT_EQ(100, cache->GetWidth());
      // Bottom-aligned: the cache holds the text's lines, placed at the box's bottom.
      EXPECT_EQ(0, text->TextCacheX);
      EXPECT_GT(text->TextCacheY, 0);
      // If the two lines were 38 high together, the cache would sit at 60 - 38 = 22.
      EXPECT_EQ(60, text->TextCacheY + cache->GetHeight());
      velm::DisplayText(object);
      EXPECT_EQ(cache, text->TextCache) << "redisplayed from the cache";
      velm::SetTextColour(object, 0x00FF00);
      velm::UpdateObjectZone(object);
      // Checked before any further DisplayText, which could make a new cache.
      EXPECT_EQ(nullptr, text->TextCache) << "a change drops the cache";
      velm::Host.DisplayFlags = saved.DisplayFlags;
    }
    // The inner block has ended, so the pass is destroyed before the module that made its surfaces
    // is unloaded.
    UnloadDisplayModules();
  }
  velm::Host = saved;
}

}  // namespace
