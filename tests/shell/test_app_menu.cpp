// The application's menu: loading from the menu block (damaged blocks too),
// owner-drawn records within the text buffer, measuring and drawing items,
// shortcut keys, and showing or hiding the menu with the client size kept.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ground/process/input_seams.h"
#include "ground/process/shell_state.h"
#include "shell/window_fixture.h"
#include "velm/bank.h"
#include "velm/surface_handle.h"

namespace {

using velmtest::TakePostedCommands;
using velmtest::WindowTest;

// A normal menu template written item by item.
class MenuTemplate {
 public:
  // A standard template opens with two zero words: version 0, and no extra header bytes before the
  // first item.
  MenuTemplate() { U16(0), U16(0); }
  // A pop-up entry has no id, so its text follows the flags directly. The items added next belong
  // to it until one carries MF_END. `last` sets MF_END on the pop-up itself, which closes the
  // level the pop-up stands in, not its own list.
  MenuTemplate& Popup(const wchar_t* text, bool last = false) {
    U16(MF_POPUP | (last ? MF_END : 0));
    Text(text);
    return *this;
  }
  // MF_END in `flags` closes the pop-up being filled, so the next call adds to the level above. An
  // empty text with flags and id 0 makes a separator.
  MenuTemplate& Item(const wchar_t* text, uint16_t id, uint16_t flags = 0) {
    U16(flags);
    U16(id);
    Text(text);
    return *this;
  }
  std::vector<uint8_t> bytes;

 private:
  // Low byte first, pushed one at a time, so the vector needs no alignment and the layout does not
  // depend on the host.
  void U16(uint16_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  void Text(const wchar_t* text) {
    for (; *text; ++text) U16(static_cast<uint16_t>(*text));
    U16(0);
  }
};

// The order of calls builds the tree: MF_END on Quit closes the first pop-up, so the second lands
// at the top level, and MF_END on Music closes that one. The result is 144 bytes; the offsets and
// counts in the tests below depend on these items.
std::vector<uint8_t> GameMenu() {
  MenuTemplate t;
  t.Popup(L"&Game")
      .Item(L"&Open\tCtrl+O", 2001)
      .Item(L"", 0)
      .Item(L"Greyed", 2005, MF_GRAYED)
      .Item(L"&Quit", 1008, MF_END)
      .Popup(L"&Options", true)
      .Item(L"Samples", 1020)
      .Item(L"Music", 1021, MF_END);
  return t.bytes;
}

// Three of the four words of a shortcut entry; MenuBlock writes the fourth as 0, which makes 8
// bytes per entry.
struct Key {
  uint16_t flags, key, command;
};

// The menu block: header, template, shortcut table (the last entry is not
// flagged last unless the caller says so).
std::vector<uint8_t> MenuBlock(const std::vector<uint8_t>& menu, const std::vector<Key>& keys) {
  // The header is five 32-bit fields: total size at 0, template offset at 4, template size at 8,
  // table offset at 12, table size at 16. The block is sized for header and template first, so
  // each `put` writes inside it.
  std::vector<uint8_t> block(20 + menu.size());
  auto put = [&](size_t at, uint32_t v) { std::memcpy(&block[at], &v, 4); };
  put(4, 20);
  put(8, static_cast<uint32_t>(menu.size()));
  for (size_t i = 0; i < menu.size(); ++i) block[20 + i] = menu[i];
  // Taken before the entries are appended, so the size at this point is the table's offset: 20 +
  // 144 = 164 for GameMenu.
  put(12, static_cast<uint32_t>(block.size()));
  put(16, static_cast<uint32_t>(keys.size() * 8));
  for (const Key& k : keys) {
    for (const uint16_t v : {k.flags, k.key, k.command, uint16_t{0}}) {
      block.push_back(static_cast<uint8_t>(v));
      block.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  // Written last, once the table is in: 164 + 6 * 8 = 212 bytes with GameMenu and kKeys.
  put(0, static_cast<uint32_t>(block.size()));
  return block;
}

// Order matters: the loading test looks at entries 0 and 5 by index. No entry carries 0x80, so
// finding that bit after a load shows that the loader set it.
const std::vector<Key> kKeys = {
    {0x08, 'O', 2001},         // Ctrl+O
    {0x00, VK_F5, 2005},       // a greyed item
    {0x10, 'X', 1008},         // Alt+X, a player command: no menu check
    {0x40, 'P', 1500},         // flagged: a command below 2000 must be in the menu
    {0x00, 'Q', 0},            // no command
    {0x04, 'S', 2001},         // Shift+S
};

class MenuTest : public WindowTest {
 protected:
  // ShortcutKeys replaces the platform's getKeyState. Resetting here rather than in the test also
  // covers a test that leaves early through a failed ASSERT.
  void TearDown() override {
    velm::ResetPlatformInput();
    WindowTest::TearDown();
  }
};

BYTE keyDown[256];
// -32768 sets the top bit of the SHORT, which is how GetKeyState reports a key held down. The mask
// keeps the index inside the 256 entries.
SHORT WINAPI FakeKeyState(int key) { return keyDown[key & 255] ? static_cast<SHORT>(-32768) : 0; }

TEST_F(MenuTest, LoadsTheMenuAndFlagsTheLastShortcut) {
  const std::vector<uint8_t> block = MenuBlock(GameMenu(), kKeys);
  velm::LoadAppMenu(block.data(), block.size());
  ASSERT_NE(app.menu, nullptr);
  EXPECT_EQ(GetMenuItemCount(app.menu), 2);
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(app.menu, 0)), 4);
  ASSERT_NE(app.shortcutKeys, nullptr);
  const auto* table = static_cast<const velm::ShortcutKeyEntry*>(app.shortcutKeys);
  EXPECT_EQ(table[0].key, 'O');
  // The entry went in as 0x04 and must come out as 0x84. The bit marks the end of the table, so a
  // walk over the entries needs no separate count.
  EXPECT_EQ(table[5].flags, 0x04 | 0x80) << "the walk of the copy ends inside it";
  EXPECT_EQ(app.menuText, nullptr) << "no menu images: no owner drawing";
}

// Template and shortcut table are judged separately: damage to one must still let the other load.
// Only a block too short for its header loses both.
TEST_F(MenuTest, DamagedBlocksLoadWhatFits) {
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;   // written at `at` of the block
    size_t cut;       // bytes taken off the end of the block
    bool menu, keys;
  };
  const std::vector<uint8_t> good = MenuBlock(GameMenu(), kKeys);
  const uint32_t size = static_cast<uint32_t>(good.size());
  // With the sound block at 212 bytes, the wrapping case gives 20 + 0xFFFFFFF0, which is 4 in 32
  // bits and would pass a plain end check. Size 40 stops within the text of the first item, which
  // runs from 22 to 48 in the template. The last two cases rewrite the size field with its own
  // value, so the cut is the only damage: 200 bytes remain, then 12.
  const Case cases[] = {
      {"template offset past the block", 4, size + 4, 0, false, true},
      {"template size past the block", 8, size, 0, false, true},
      {"template size wrapping", 8, 0xFFFFFFF0u, 0, false, true},
      {"template cut inside its items", 8, 40, 0, false, true},
      {"unknown template version", 20, 7, 0, false, true},
      {"shortcut table past the block", 16, 4096, 0, true, false},
      {"shortcut table offset past the block", 12, size + 1, 0, true, false},
      {"shortcut table of half an entry", 16, 4, 0, true, false},
      {"block cut inside the table", 0, size, 12, true, false},
      {"block shorter than its header", 0, size, size - 12, false, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> block = good;
    std::memcpy(&block[c.at], &c.value, 4);
    block.resize(block.size() - c.cut);
    velm::LoadAppMenu(block.data(), block.size());
    EXPECT_EQ(app.menu != nullptr, c.menu) << c.name;
    EXPECT_EQ(app.shortcutKeys != nullptr, c.keys) << c.name;
    // Releases what this case loaded before the next block is read, so that each check concerns
    // its own load.
    velm::FreeAppMenu();
  }
  // The size is not 0 here, so the null pointer itself has to be noticed.
  velm::LoadAppMenu(nullptr, 100);
  EXPECT_EQ(app.menu, nullptr);
}

TEST_F(MenuTest, ExtendedTemplatesLoadAndDamagedOnesAreRefused) {
  // One pop-up with one item, in the extended layout.
  std::vector<uint8_t> t = {1, 0, 4, 0, 0, 0, 0, 0};
  auto u16 = [&](uint16_t v) { t.push_back(v & 255), t.push_back(v >> 8); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  auto text = [&](const wchar_t* s) {
    for (; *s; ++s) u16(*s);
    u16(0);
    while (t.size() & 3) t.push_back(0);
  };
  // Each item is type, state and id as 32-bit values, then a 16-bit flag word and the text, padded
  // to four bytes. 0x81 combines "last of its level" (0x80) with "has a sub-menu" (0x01); a pop-up
  // has a help id after its text, the final u32.
  u32(0), u32(0), u32(0), u16(0x81), text(L"Game"), u32(0);
  u32(0), u32(0), u32(2001), u16(0x80), text(L"Open");
  std::vector<uint8_t> block = MenuBlock(t, {});
  velm::LoadAppMenu(block.data(), block.size());
  ASSERT_NE(app.menu, nullptr);
  EXPECT_EQ(GetMenuItemID(GetSubMenu(app.menu, 0), 0), 2001u);
  velm::FreeAppMenu();
  // The last item takes 24 bytes: 12 for the three values, 2 for the flags, 10 for "Open" with its
  // terminator. Twelve bytes from the end is therefore the low byte of its flags, and clearing it
  // makes a parser expect another item where the data stops.
  t[t.size() - 12] = 0;  // the last item no longer ends the pop-up
  block = MenuBlock(t, {});
  velm::LoadAppMenu(block.data(), block.size());
  EXPECT_EQ(app.menu, nullptr);
}

// Extended templates are checked as the system's parser reads them: an item's
// text starts at an even offset, the next field at a multiple of four. With
// an odd header offset the first item starts at an odd offset.
TEST_F(MenuTest, ExtendedTemplatesAreCheckedAsTheSystemReadsThem) {
  auto make = [](std::initializer_list<uint8_t> text) {
    // The offset counts from the end of its own field, so the first item starts at 4 + 5 = 9.
    std::vector<uint8_t> t = {1, 0, 5, 0, 0, 0, 0, 0, 0};  // version 1, offset 5: help id and a spare byte
    auto u32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) t.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // The three values fill 9 to 20 and the flags 21 and 22. The bytes given in `text` thus begin
    // at 23, and the system skips the first of them to reach 24.
    u32(0), u32(0), u32(2001), t.push_back(0x80), t.push_back(0);  // the last item, at offset 9
    t.insert(t.end(), text);
    return t;
  };
  // "Ok" read from offset 24 (after a spare byte), then padding.
  std::vector<uint8_t> t = make({0, 'O', 0, 'k', 0, 0, 0, 0, 0});
  std::vector<uint8_t> block = MenuBlock(t, {});
  velm::LoadAppMenu(block.data(), block.size());
  ASSERT_NE(app.menu, nullptr);
  wchar_t text[16] = {};
  GetMenuStringW(app.menu, 0, text, 16, MF_BYPOSITION);
  EXPECT_STREQ(L"Ok", text);
  EXPECT_EQ(GetMenuItemID(app.menu, 0), 2001u);
  velm::FreeAppMenu();
  // A text that ends within the data when read from odd offset 23, but runs
  // past it when read from 24, as the system does: refused.
  t = make({0, 'A', 0, 0, 'B'});
  // From 23 the units would be 0x4100 and then 0, a complete text. From 24 they are 'A' and
  // 0x4200, and the data ends at 28 without a terminator.
  block = MenuBlock(t, {});
  velm::LoadAppMenu(block.data(), block.size());
  EXPECT_EQ(app.menu, nullptr);
}

// Modifiers must match exactly, neither missing nor extra. Alt is passed as an argument, while
// Ctrl and Shift are read through getKeyState, which is why only those two go into keyDown.
TEST_F(MenuTest, ShortcutKeys) {
  struct Case {
    const char* name;
    int alt;
    int key;
    bool control, shift;
    // Serves both as the expected return value and as the number of commands posted, so a refused
    // key must also leave the queue empty.
    int result;
  };
  const Case cases[] = {
      {"Ctrl+O", 0, 'O', true, false, 1},
      {"O without Ctrl", 0, 'O', false, false, 0},
      {"Ctrl+Shift+O", 0, 'O', true, true, 0},
      {"greyed item posts nothing", 0, VK_F5, false, false, 0},
      {"Alt+X", 1, 'X', false, false, 1},
      {"X without Alt", 0, 'X', false, false, 0},
      {"flagged command missing from the menu", 0, 'P', false, false, 0},
      {"entry without a command", 0, 'Q', false, false, 0},
      {"Shift+S, the last entry", 0, 'S', false, true, 1},
      {"key in no entry", 0, 'Z', false, false, 0},
  };
  OpenWindows();
  const std::vector<uint8_t> block = MenuBlock(GameMenu(), kKeys);
  velm::LoadAppMenu(block.data(), block.size());
  // The menu is on the window before any key is tried, because the greyed and the missing command
  // are judged against its items.
  velm::ShowAppMenu();
  velm::Platform().getKeyState = FakeKeyState;
  for (const Case& c : cases) {
    std::memset(keyDown, 0, sizeof keyDown);
    keyDown[VK_CONTROL] = c.control;
    keyDown[VK_SHIFT] = c.shift;
    EXPECT_EQ(velm::MatchShortcutKey(app.mainWindow, c.alt, c.key, app.shortcutKeys), c.result) << c.name;
    const std::vector<WPARAM> posted = TakePostedCommands(app.mainWindow);
    // An ASSERT, since posted[0] is read below when a command is expected.
    ASSERT_EQ(posted.size(), static_cast<size_t>(c.result)) << c.name;
    if (c.result) {
      // A high word of 1 marks a WM_COMMAND that came from an accelerator; a menu choice has 0
      // there.
      EXPECT_EQ(HIWORD(posted[0]), 1) << c.name;
    }
  }
  // Through the main window's key handling: Ctrl+O posts command 2001.
  keyDown[VK_CONTROL] = 1;
  keyDown[VK_SHIFT] = 0;
  // SendMessage returns after the window procedure has run, so the command it posted is already
  // waiting in the queue.
  EXPECT_EQ(SendMessageW(app.mainWindow, WM_KEYDOWN, 'O', 0), 0);
  const std::vector<WPARAM> posted = TakePostedCommands(app.mainWindow);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(LOWORD(posted[0]), 2001);
}

// Gives the item's data as a record pointer and its type through `type`. The record is not a copy:
// it lies in the buffer the menu was built with. Null means the item has no record, as for a
// separator or an item that did not fit; if the query fails, the zeroed structure gives null and
// type 0.
const wchar_t* RecordOf(HMENU menu, int position, UINT* type) {
  MENUITEMINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE | MIIM_DATA;
  GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info);
  *type = info.fType;
  return reinterpret_cast<const wchar_t*>(info.dwItemData);
}

TEST_F(MenuTest, OwnerDrawnRecords) {
  // The first word is the number of entries, here none. An image block without images is still
  // enough to turn owner drawing on.
  const uint32_t images[1] = {0};
  app.Block2239 = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(images));
  app.Block2239Size = sizeof images;
  const std::vector<uint8_t> block = MenuBlock(GameMenu(), {});
  velm::LoadAppMenu(block.data(), block.size());
  ASSERT_NE(app.menuText, nullptr);
  UINT type;
  const wchar_t* record = RecordOf(app.menu, 0, &type);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(type & MFT_OWNERDRAW);
  // A record is one unit for the level (1 at the top, 0 in a pop-up), then the text and its
  // terminator. Measuring and drawing take the level from that unit.
  EXPECT_EQ(record[0], 1) << "top-level item";
  EXPECT_STREQ(record + 1, L"&Game");
  const HMENU game = GetSubMenu(app.menu, 0);
  ASSERT_NE(game, nullptr) << "the pop-up keeps its sub-menu";
  record = RecordOf(game, 0, &type);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record[0], 0);
  EXPECT_STREQ(record + 1, L"&Open\tCtrl+O");
  // A separator is owner-drawn but has no record, so code handling such items has to accept null
  // item data.
  EXPECT_EQ(RecordOf(game, 1, &type), nullptr);
  EXPECT_TRUE((type & MFT_OWNERDRAW) && (type & MFT_SEPARATOR)) << "separator";
  EXPECT_EQ(GetMenuState(game, 2, MF_BYPOSITION) & MF_GRAYED, static_cast<UINT>(MF_GRAYED)) << "state kept";
  EXPECT_EQ(GetMenuItemID(game, 3), 1008u);
}

TEST_F(MenuTest, OwnerDrawRecordsStayInsideTheBuffer) {
  const std::wstring long1(100, L'a'), long2(100, L'b'), long3(100, L'c');
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 2001, long1.c_str());
  AppendMenuW(menu, MF_STRING, 2002, long2.c_str());
  AppendMenuW(menu, MF_STRING, 2003, long3.c_str());
  // The eight extra units lie beyond the end given to the builder and show any write past it.
  std::vector<wchar_t> buffer(250 + 8, L'#');
  // The return value is the first free unit. Each record takes 1 + 100 + 1 = 102 units, so two end
  // at 204 and a third would need 306.
  wchar_t* end = velm::BuildOwnerDrawMenu(menu, buffer.data(), buffer.data() + 250, 0);
  EXPECT_EQ(end, buffer.data() + 204) << "two records of 102 units fit in 250";
  for (size_t i = 250; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], L'#') << "written past the end at " << i;
  UINT type;
  EXPECT_NE(RecordOf(menu, 1, &type), nullptr);
  EXPECT_EQ(RecordOf(menu, 2, &type), nullptr);
  EXPECT_FALSE(type & MFT_OWNERDRAW) << "an item whose record does not fit stays as it was";
  // Null is the answer both without a buffer and, below, for a menu with no items.
  EXPECT_EQ(velm::BuildOwnerDrawMenu(menu, nullptr, nullptr, 0), nullptr);
  DestroyMenu(menu);
  HMENU empty = CreatePopupMenu();
  EXPECT_EQ(velm::BuildOwnerDrawMenu(empty, buffer.data(), buffer.data() + 250, 0), nullptr);
  DestroyMenu(empty);
}

TEST_F(MenuTest, MenuTextBeyondTheBufferIsNotWritten) {
  // 450 items of 250 characters: more text than the 100,000-character buffer.
  MenuTemplate t;
  t.Popup(L"Big", true);
  const std::wstring text(250, L'x');
  for (int i = 0; i < 450; ++i) t.Item(text.c_str(), static_cast<uint16_t>(3000 + i), i == 449 ? MF_END : 0);
  const uint32_t images[1] = {0};
  app.Block2239 = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(images));
  app.Block2239Size = sizeof images;
  const std::vector<uint8_t> block = MenuBlock(t.bytes, {});
  velm::LoadAppMenu(block.data(), block.size());
  ASSERT_NE(app.menuText, nullptr);
  const HMENU big = GetSubMenu(app.menu, 0);
  UINT type;
  const wchar_t* first = RecordOf(big, 0, &type);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(RecordOf(big, 449, &type), nullptr);
  int drawn = 0;
  for (int i = 0; i < 450; ++i) {
    const wchar_t* record = RecordOf(big, i, &type);
    if (!record) continue;
    ++drawn;
    EXPECT_LE(record + 253, app.menuText + velm::kMenuTextCapacity);
  }
  // The pop-up's own record takes 1 + 3 + 1 = 5 units and each item 1 + 250 + 1 = 252. That leaves
  // room for 396 items, ending at 99,797; one more would end at 100,049.
  EXPECT_EQ(drawn, (100000 - 5) / 252);
}

TEST_F(MenuTest, MeasureItems) {
  const uint32_t images[1] = {0};
  app.Block2239 = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(images));
  app.Block2239Size = sizeof images;
  const std::vector<uint8_t> block = MenuBlock(GameMenu(), {});
  velm::LoadAppMenu(block.data(), block.size());
  UINT type;
  MEASUREITEMSTRUCT top = {ODT_MENU, 0, 0, 0, 0, reinterpret_cast<ULONG_PTR>(RecordOf(app.menu, 0, &type))};
  velm::MeasureMenuItem(&top);
  // The same text as the top-level item with only the level unit changed, so the difference of 39
  // in width is due to the level and not to the font.
  std::vector<wchar_t> popupRecord = {0, L'&', L'G', L'a', L'm', L'e', 0};
  MEASUREITEMSTRUCT inPopup = top;
  inPopup.itemData = reinterpret_cast<ULONG_PTR>(popupRecord.data());
  velm::MeasureMenuItem(&inPopup);
  EXPECT_EQ(inPopup.itemWidth, top.itemWidth + 39);
  EXPECT_GE(top.itemHeight, 16u);
  // Item data 0 stands for a separator, which gets a fixed size without any text being measured.
  MEASUREITEMSTRUCT separator = {ODT_MENU, 0, 0, 0, 0, 0};
  velm::MeasureMenuItem(&separator);
  EXPECT_EQ(separator.itemWidth, 64u);
  EXPECT_EQ(separator.itemHeight, 6u);
}

TEST_F(MenuTest, TabbedTextIsSplitLeftAndRight) {
  const uint32_t images[1] = {0};
  app.Block2239 = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(images));
  app.Block2239Size = sizeof images;
  // Only needs to be non-null, since no menu is loaded here. It is no address to read or free, so
  // it goes back to null before the fixture cleans up.
  app.menuText = reinterpret_cast<wchar_t*>(1);  // owner drawing in use
  std::vector<wchar_t> record = {0};
  const wchar_t text[] = L"Left\tRight";
  // The array's size includes its terminating 0, so the record ends properly.
  record.insert(record.end(), text, text + sizeof text / sizeof text[0]);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen DC because a new memory DC holds a one-pixel monochrome bitmap, and a
  // bitmap compatible with that would have no colours.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 300, 24);
  ReleaseDC(nullptr, screen);
  const HGDIOBJ old = SelectObject(dc, bitmap);
  DRAWITEMSTRUCT item = {};
  item.CtlType = ODT_MENU;
  item.hDC = dc;
  item.rcItem = {0, 0, 300, 24};
  item.itemData = reinterpret_cast<ULONG_PTR>(record.data());
  velm::DrawMenuItem(&item);
  const COLORREF fill = GetPixel(dc, 1, 1);
  // The bounds start crossed over, so if nothing is drawn they stay at 300 and -1 and the checks
  // below fail.
  int left = 300, right = -1;
  for (int x = 0; x < 300; ++x)
    for (int y = 0; y < 24; ++y)
      if (GetPixel(dc, x, y) != fill) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  EXPECT_GE(left, 26);
  EXPECT_LT(left, 40) << "the label starts at the left";
  EXPECT_LE(right, 287);
  EXPECT_GT(right, 270) << "the text after the tab ends at the right";
  // The record is used again each time the item is drawn, so drawing must leave its text as it
  // found it.
  EXPECT_STREQ(record.data() + 1, L"Left\tRight") << "the tab is kept";
  // A bitmap cannot be deleted while it is selected into a DC, so the old one is put back first.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  app.menuText = nullptr;
}

// An image of the bank, filled with one colour.
uint32_t FilledImage(int width, int height, COLORREF colour) {
  // An image number of 0 counts as failure: the fill is skipped and the 0 is returned for the
  // caller to assert on.
  const uint32_t image = AddImage(velm::DisplayContext, width, height, 0, 0, 0, 0, RGB(255, 0, 255), 0, nullptr, nullptr);
  cSurfaceHandle* pixels = NewSurfaceHandle();
  if (image && CreateSurfaceFromImage(velm::DisplayContext, image, pixels, 0)) pixels->Fill(colour);
  DeleteSurfaceHandle(pixels);
  return image;
}

// Items in pop-ups draw the image of their command at (5, 4), centred in 16 x
// 16 (a larger image shrunk to fit), the tick's image (0xFFFE) when checked,
// and greyed items through the mono ink: grey (5 R + 9 G + 2 B) / 16.
TEST_F(MenuTest, ItemImagesTicksAndGreyedItems) {
  app.bitDepth = 32;
  const uint32_t red = FilledImage(8, 8, RGB(220, 0, 0));
  const uint32_t tick = FilledImage(8, 8, RGB(0, 0, 220));
  const uint32_t wide = FilledImage(32, 16, RGB(0, 200, 0));
  ASSERT_TRUE(red && tick && wide);
  // The count, then one word per entry with the command in the low half and the image in the high
  // half. The tick uses 0xFFFE in place of a command.
  const uint32_t table[4] = {3, 2001u | red << 16, 0xFFFEu | tick << 16, 2002u | wide << 16};
  app.Block2239 = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(table));
  app.Block2239Size = sizeof table;
  app.menuText = reinterpret_cast<wchar_t*>(1);  // owner drawing in use
  std::vector<wchar_t> record = {0, L'I', L't', L'e', L'm', 0};
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 200, 24);
  ReleaseDC(nullptr, screen);
  const HGDIOBJ old = SelectObject(dc, bitmap);
  // The greyed case follows from the red image: 5 * 220 / 16 is 68.75, cut to 68 in all three
  // channels.
  struct Case {
    const char* what;
    UINT command, state;
    COLORREF centre;  // at (5 + 8, 4 + 8); CLR_INVALID: the item's colour
  } cases[] = {
      {"command image", 2001, 0, RGB(220, 0, 0)},
      {"checked: the tick", 2001, ODS_CHECKED, RGB(0, 0, 220)},
      {"greyed", 2001, ODS_GRAYED, RGB(68, 68, 68)},
      {"larger image shrunk to 16 x 8", 2002, 0, RGB(0, 200, 0)},
      {"no image", 2003, 0, CLR_INVALID},
  };
  // All cases draw on the same bitmap, so an item has to paint its whole background; otherwise the
  // image of the case before would still show in "no image".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DRAWITEMSTRUCT item = {};
    item.CtlType = ODT_MENU;
    item.itemID = c.command;
    item.itemState = c.state;
    item.hDC = dc;
    item.rcItem = {0, 0, 200, 24};
    item.itemData = reinterpret_cast<ULONG_PTR>(record.data());
    velm::DrawMenuItem(&item);
    const COLORREF fill = GetPixel(dc, 1, 1);
    // An 8 x 8 image covers x 9 to 16 and y 8 to 15, and the 32 x 16 one, shrunk to 16 x 8, covers
    // x 5 to 20 and y 8 to 15. So (13, 12) is inside both, while (6, 5) and (13, 6) are outside
    // both.
    EXPECT_EQ(c.centre == CLR_INVALID ? fill : c.centre, GetPixel(dc, 13, 12));
    EXPECT_EQ(fill, GetPixel(dc, 6, 5)) << "left of and above the image";
    EXPECT_EQ(fill, GetPixel(dc, 13, 6)) << "above the image";
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  app.menuText = nullptr;
  // The block points at this test's local table, so it is cleared before the table goes out of
  // scope.
  app.Block2239 = nullptr;
  app.Block2239Size = 0;
}

TEST_F(MenuTest, ShowingAndHidingKeepTheClientArea) {
  app.Header.flags1 = 0x100;
  OpenWindows();
  ShowWindow(app.mainWindow, SW_SHOWNORMAL);
  SetClientSize(700, 500);
  const std::vector<uint8_t> block = MenuBlock(GameMenu(), {});
  velm::LoadAppMenu(block.data(), block.size());
  RECT before, after;
  // Measured with no menu on the window. Adding the menu must enlarge the window by the menu's
  // height instead of taking that height from the client area.
  GetClientRect(app.mainWindow, &before);
  velm::ShowAppMenu();
  velmtest::DispatchWaiting();
  ASSERT_EQ(GetMenu(app.mainWindow), app.menu);
  GetClientRect(app.mainWindow, &after);
  EXPECT_TRUE(EqualRect(&before, &after)) << after.right << "x" << after.bottom;
  EXPECT_EQ(GetMenuState(app.menu, velm::kCommandSamples, MF_BYCOMMAND) & MF_CHECKED,
            static_cast<UINT>(MF_CHECKED));
  // The same command hides and shows the menu. Hiding only detaches it: app.menu stays loaded and
  // is the handle expected back on the window below.
  SendMessageW(app.mainWindow, WM_COMMAND, velm::kCommandMenu, 0);  // menu off
  velmtest::DispatchWaiting();
  EXPECT_EQ(GetMenu(app.mainWindow), nullptr);
  GetClientRect(app.mainWindow, &after);
  EXPECT_TRUE(EqualRect(&before, &after)) << after.right << "x" << after.bottom;
  SendMessageW(app.mainWindow, WM_COMMAND, velm::kCommandMenu, 0);  // on again
  velmtest::DispatchWaiting();
  EXPECT_EQ(GetMenu(app.mainWindow), app.menu);
  GetClientRect(app.mainWindow, &after);
  EXPECT_TRUE(EqualRect(&before, &after)) << after.right << "x" << after.bottom;
  velm::HideAppMenu();
}

TEST_F(MenuTest, MenuHiddenWhileMaximisedKeepsTheRestoredClientArea) {
  app.Header.flags1 = 0x114;  // stretch, keep aspect, menu can be hidden
  OpenWindows();
  const std::vector<uint8_t> block = MenuBlock(GameMenu(), {});
  velm::LoadAppMenu(block.data(), block.size());
  ShowWindow(app.mainWindow, SW_SHOWNORMAL);
  velm::ShowAppMenu();
  // Sized with the menu already showing, so `before` is the client area of a window whose outer
  // height includes the menu.
  SetClientSize(600, 400);
  RECT before;
  GetClientRect(app.mainWindow, &before);
  ShowWindow(app.mainWindow, SW_MAXIMIZE);
  velmtest::DispatchWaiting();
  // Records, while the window is maximised, that the menu was showing at that moment; it returns
  // to -1 once the window is restored.
  EXPECT_EQ(velm::SavedMenuShown, 1);
  SendMessageW(app.mainWindow, WM_COMMAND, velm::kCommandMenu, 0);  // menu off while maximised
  ASSERT_EQ(GetMenu(app.mainWindow), nullptr);
  // Windows restores the outer size saved before maximising, which still allows for the menu. With
  // the menu gone, the client area would come back taller by that height unless the window is
  // adjusted.
  ShowWindow(app.mainWindow, SW_RESTORE);
  velmtest::DispatchWaiting();
  EXPECT_EQ(velm::SavedMenuShown, -1);
  RECT after;
  GetClientRect(app.mainWindow, &after);
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(after.bottom, before.bottom) << "the window lost the menu's height when it was restored";
}

}  // namespace
