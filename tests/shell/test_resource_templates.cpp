// Translated copies of dialog, menu and string-table resources: texts replaced,
// items aligned, fonts replaced or kept, and damaged data refused without a
// read past its end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/seams.h"
#include "shell/resources/resource_templates.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes resource templates as the resource compiler lays them out.
struct TemplateWriter {
  Bytes out;
  void Word(uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  void Dword(uint32_t v) {
    Word(static_cast<uint16_t>(v));
    Word(static_cast<uint16_t>(v >> 16));
  }
  void String(const wchar_t* text) {
    for (; *text; ++text) Word(static_cast<uint16_t>(*text));
    Word(0);
  }
  void Align() {
    while (out.size() & 3) out.push_back(0);
  }
};

struct Item {
  uint16_t id;
  uint16_t classOrdinal;  // 0x80 button, 0x82 static
  const wchar_t* text;    // null: an ordinal title (an icon)
};

// A dialog template with the font "Helv" 8 (extended: weight 700, italic,
// character set 2) and the given items.
Bytes DialogTemplate(bool extended, const wchar_t* title, const std::vector<Item>& items) {
  TemplateWriter w;
  const uint32_t style = WS_POPUP | WS_CAPTION | DS_SETFONT;
  if (extended) {
    w.Word(1);
    w.Word(0xFFFF);
    w.Dword(0);  // help id
    w.Dword(0);  // extended style
    w.Dword(style);
  } else {
    w.Dword(style);
    w.Dword(0);
  }
  w.Word(static_cast<uint16_t>(items.size()));
  for (int i = 0; i < 4; ++i) w.Word(static_cast<uint16_t>(10 * i + 100));
  w.Word(0);  // no menu
  w.Word(0);  // default class
  w.String(title);
  w.Word(8);
  if (extended) {
    w.Word(700);
    w.out.push_back(1);
    w.out.push_back(2);
  }
  w.String(L"Helv");
  for (const Item& item : items) {
    w.Align();
    const uint32_t itemStyle = WS_CHILD | WS_VISIBLE;
    if (extended) {
      w.Dword(0);
      w.Dword(0);
      w.Dword(itemStyle);
    } else {
      w.Dword(itemStyle);
      w.Dword(0);
    }
    for (int i = 0; i < 4; ++i) w.Word(static_cast<uint16_t>(5 + i * 10));
    if (extended)
      w.Dword(item.id);
    else
      w.Word(item.id);
    w.Word(0xFFFF);
    w.Word(item.classOrdinal);
    if (item.text) {
      w.String(item.text);
    } else {
      w.Word(0xFFFF);
      w.Word(100);
    }
    w.Word(0);  // no creation data
  }
  return w.out;
}

class TemplateTest : public ::testing::Test {
 protected:
  void Translation(const char* json) {
    ASSERT_TRUE(velm::JsonParseText(module.document, json, std::strlen(json)));
  }
  // The translated copy of a dialog; records the data in a record as the hooks do.
  Bytes Dialog(const Bytes& data, uint32_t id) {
    Bytes out;
    EXPECT_TRUE(velm::RewriteDialogTemplate(module, id, data.data(), data.size(), out));
    return out;
  }
  std::wstring ItemText(HWND dialog, int id) {
    wchar_t text[128] = {};
    GetDlgItemTextW(dialog, id, text, 128);
    return text;
  }

  velm::CModuleResources module{reinterpret_cast<HMODULE>(0x10000)};
};

// Offsets of the items of a copy, found by walking it as the dialog manager does.
std::vector<size_t> ItemOffsets(const Bytes& copy, bool extended, int count) {
  std::vector<size_t> offsets;
  size_t pos = extended ? 26 : 18;
  auto skipField = [&] {
    if (copy[pos] == 0xFF && copy[pos + 1] == 0xFF) {
      pos += 4;
    } else {
      while (copy[pos] || copy[pos + 1]) pos += 2;
      pos += 2;
    }
  };
  skipField();  // menu
  skipField();  // class
  skipField();  // title (a string)
  pos += extended ? 6 : 2;
  skipField();  // face
  for (int i = 0; i < count; ++i) {
    pos = (pos + 3) & ~size_t{3};
    offsets.push_back(pos);
    pos += extended ? 24 : 18;
    skipField();
    skipField();
    uint16_t extra;
    std::memcpy(&extra, &copy[pos], 2);
    pos += 2 + extra;
  }
  return offsets;
}

TEST_F(TemplateTest, TranslatedItemsStayAlignedInBothForms) {
  // "OK" -> "Oui" and "Cancel" -> "Annuler" change lengths by one character.
  Translation(R"({"general":{"OK":"Oui","Cancel":"Annuler","Title":"Titre"},"dialog_9":{"Keep":{"1":"Garde"}}})");
  const std::vector<Item> items = {{1, 0x80, L"OK"}, {2, 0x80, L"Cancel"}, {3, 0x82, L"Keep"}, {4, 0x82, nullptr},
                                   {5, 0x82, L""}};
  for (bool extended : {false, true}) {
    for (const wchar_t* title : {L"", L"Title"}) {
      SCOPED_TRACE(std::string(extended ? "extended" : "standard") + (title[0] ? " with title" : " without title"));
      const Bytes copy = Dialog(DialogTemplate(extended, title, items), 9);
      for (size_t offset : ItemOffsets(copy, extended, static_cast<int>(items.size()))) EXPECT_EQ(0u, offset % 4);
      HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                               reinterpret_cast<LPCDLGTEMPLATEW>(copy.data()), nullptr, nullptr, 0);
      ASSERT_NE(nullptr, dialog);
      EXPECT_EQ(L"Oui", ItemText(dialog, 1));
      EXPECT_EQ(L"Annuler", ItemText(dialog, 2));
      EXPECT_EQ(L"Garde", ItemText(dialog, 3));
      EXPECT_EQ(L"", ItemText(dialog, 5));
      wchar_t caption[32] = {};
      GetWindowTextW(dialog, caption, 32);
      EXPECT_STREQ(title[0] ? L"Titre" : L"", caption);
      DestroyWindow(dialog);
    }
  }
}

TEST_F(TemplateTest, DialogFontReplacedOrKept) {
  Translation(R"({})");
  const std::vector<Item> items = {{1, 0x80, L"OK"}};
  // A face much longer than the template's, in a copy that ends against a
  // guard page: the copy has room for it.
  const std::wstring longFace(31, L'W');
  velm::SetGuardPageMode(true);
  struct Case {
    const wchar_t* face;
    int size;
    uint16_t expectedSize;
    std::wstring expectedFace;
  } cases[] = {{nullptr, 0, 8, L"Helv"}, {longFace.c_str(), 0, 8, longFace}, {L"Arial", 12, 12, L"Arial"},
               {L"", 10, 10, L"Helv"}};
  for (bool extended : {false, true}) {
    for (const Case& c : cases) {
      module.SetDialogFont(c.face);
      module.fontSize = c.size;
      const Bytes copy = Dialog(DialogTemplate(extended, L"T", items), 1);
      size_t pos = (extended ? 26 : 18) + 4 + 4;  // header, menu, class, title "T"
      uint16_t pointSize;
      std::memcpy(&pointSize, &copy[pos], 2);
      EXPECT_EQ(c.expectedSize, pointSize);
      pos += 2;
      if (extended) {
        // Weight, italic and character set as the template had them.
        EXPECT_EQ(700, copy[pos] | copy[pos + 1] << 8);
        EXPECT_EQ(1, copy[pos + 2]);
        EXPECT_EQ(2, copy[pos + 3]);
        pos += 4;
      }
      std::wstring face;
      for (; copy[pos] || copy[pos + 1]; pos += 2) face.push_back(static_cast<wchar_t>(copy[pos] | copy[pos + 1] << 8));
      EXPECT_EQ(c.expectedFace, face);
      HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                               reinterpret_cast<LPCDLGTEMPLATEW>(copy.data()), nullptr, nullptr, 0);
      ASSERT_NE(nullptr, dialog);
      EXPECT_EQ(L"OK", ItemText(dialog, 1));
      DestroyWindow(dialog);
    }
  }
  velm::SetGuardPageMode(false);
}

// A popup "&File" with "Open" (101), a separator and "Quit" (102), then
// "Help" (103): in the standard form and in the extended one.
Bytes StandardMenu() {
  TemplateWriter w;
  w.Word(0);
  w.Word(0);
  w.Word(MF_POPUP);
  w.String(L"&File");
  w.Word(0);
  w.Word(101);
  w.String(L"Open");
  w.Word(0);
  w.Word(0);
  w.String(L"");  // separator
  w.Word(MF_END);
  w.Word(102);
  w.String(L"Quit");
  w.Word(MF_END);
  w.Word(103);
  w.String(L"Help");
  return w.out;
}

Bytes ExtendedMenu() {
  TemplateWriter w;
  w.Word(1);
  w.Word(4);
  w.Dword(77);  // the menu's help id
  auto item = [&w](uint32_t type, uint32_t id, uint16_t flags, const wchar_t* text) {
    w.Dword(type);
    w.Dword(0);
    w.Dword(id);
    w.Word(flags);
    w.String(text);
    w.Align();
  };
  item(MFT_STRING, 0, 0x01, L"&File");
  w.Dword(0);  // the popup's help id
  item(MFT_STRING, 101, 0, L"Open");
  item(MFT_SEPARATOR, 0, 0, L"");
  item(MFT_STRING, 102, 0x80, L"Quit");
  item(MFT_STRING, 103, 0x80, L"Help");
  return w.out;
}

TEST_F(TemplateTest, MenuTextsTranslatedSeparatorsAndIdsKept) {
  Translation(R"({"general":{"Quit":"Quitter"},"menu_3":{"&File":{"2":"&Fichier"},"Open":"Ouvrir"}})");
  for (bool extended : {false, true}) {
    SCOPED_TRACE(extended ? "extended" : "standard");
    const Bytes data = extended ? ExtendedMenu() : StandardMenu();
    Bytes copy;
    ASSERT_TRUE(velm::RewriteMenuTemplate(module, 3, data.data(), data.size(), copy));
    HMENU menu = LoadMenuIndirectW(copy.data());
    ASSERT_NE(nullptr, menu);
    wchar_t text[64];
    GetMenuStringW(menu, 0, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(L"&Fichier", text);
    GetMenuStringW(menu, 103, text, 64, MF_BYCOMMAND);
    EXPECT_STREQ(L"Help", text);
    HMENU popup = GetSubMenu(menu, 0);
    ASSERT_NE(nullptr, popup);
    EXPECT_EQ(3, GetMenuItemCount(popup));
    EXPECT_EQ(101u, GetMenuItemID(popup, 0));
    EXPECT_EQ(0, GetMenuStringW(popup, 1, text, 64, MF_BYPOSITION));
    MENUITEMINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE;
    ASSERT_TRUE(GetMenuItemInfoW(popup, 1, TRUE, &info));
    EXPECT_TRUE(info.fType & MFT_SEPARATOR);
    EXPECT_EQ(102u, GetMenuItemID(popup, 2));
    GetMenuStringW(popup, 0, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(L"Ouvrir", text);
    GetMenuStringW(popup, 2, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(L"Quitter", text);
    DestroyMenu(menu);
    // A standard copy grows by exactly the translations' extra characters.
    if (!extended) {
      EXPECT_EQ(data.size() + 2 * (3 + 2 + 3), copy.size());
    }
  }
}

TEST_F(TemplateTest, StringTablesUseTheStringIdAsContext) {
  Translation(R"({"general":{"Frame %d":{"96":"Image %d"},"Other":{"96":"wrong"},"Plain":"Simple"},
                  "dialog_0":{"One":"Un"},"menu_0":{"Two":"Deux"}})");
  auto block = [](const std::vector<std::wstring>& strings) {
    TemplateWriter w;
    for (const std::wstring& s : strings) {
      w.Word(static_cast<uint16_t>(s.size()));
      for (wchar_t c : s) w.Word(static_cast<uint16_t>(c));
    }
    return w.out;
  };
  auto strings = [](const Bytes& data) {
    std::vector<std::wstring> out;
    for (size_t pos = 0; pos + 2 <= data.size();) {
      const size_t n = data[pos] | data[pos + 1] << 8;
      pos += 2;
      std::wstring s;
      for (size_t i = 0; i < n; ++i, pos += 2) s.push_back(static_cast<wchar_t>(data[pos] | data[pos + 1] << 8));
      out.push_back(s);
    }
    return out;
  };
  Bytes copy;
  // Block 7 starts with string 96.
  const Bytes seven = block({L"Frame %d", L"Other", L"", L"Plain"});
  ASSERT_TRUE(velm::RewriteStringTable(module, 7, seven.data(), seven.size(), copy));
  EXPECT_EQ((std::vector<std::wstring>{L"Image %d", L"Other", L"", L"Simple"}), strings(copy));
  // Strings 1 and 2 are looked up in the sections of dialog 0 and menu 0.
  const Bytes one = block({L"", L"One", L"Two"});
  ASSERT_TRUE(velm::RewriteStringTable(module, 1, one.data(), one.size(), copy));
  EXPECT_EQ((std::vector<std::wstring>{L"", L"Un", L"Deux"}), strings(copy));
}

// Every prefix of a valid resource is read without touching a byte past it.
TEST_F(TemplateTest, DamagedResourcesAreReadWithinTheirSize) {
  Translation(R"({"general":{"OK":"Oui","File":"Fichier"}})");
  const Bytes dialog = DialogTemplate(false, L"T", {{1, 0x80, L"OK"}, {2, 0x82, nullptr}});
  const Bytes extendedDialog = DialogTemplate(true, L"", {{1, 0x80, L"OK"}});
  const Bytes standardMenu = StandardMenu();
  const Bytes extendedMenu = ExtendedMenu();
  struct Case {
    uint32_t type;
    const Bytes* data;
  } cases[] = {{velm::kResourceDialog, &dialog},
               {velm::kResourceDialog, &extendedDialog},
               {velm::kResourceMenu, &standardMenu},
               {velm::kResourceMenu, &extendedMenu}};
  for (const Case& c : cases) {
    for (size_t size = 1; size < c.data->size(); ++size) {
      // The data ends against a guard page.
      uint8_t* guarded = static_cast<uint8_t*>(velm::GuardAlloc(size, 1));
      std::memcpy(guarded, c.data->data(), size);
      velm::CResourceData record(1, c.type, nullptr);
      velm::TranslateResource(record, module, guarded, static_cast<uint32_t>(size));
      velm::GuardFree(guarded);
    }
  }
  // Items whose ordinal title is cut after its marker, in both forms: no copy
  // (and nothing read from where the title would be).
  for (bool extended : {false, true}) {
    const Bytes whole = DialogTemplate(extended, L"T", {{2, 0x82, nullptr}});
    for (size_t cut : {4, 3, 2}) {
      Bytes copy;
      EXPECT_FALSE(velm::RewriteDialogTemplate(module, 1, whole.data(), whole.size() - cut, copy))
          << (extended ? "extended, " : "standard, ") << cut;
    }
  }
  // A dialog that counts more items than it holds gives no copy.
  Bytes missingItem = dialog;
  missingItem[8] = 3;
  Bytes copy;
  EXPECT_FALSE(velm::RewriteDialogTemplate(module, 1, missingItem.data(), missingItem.size(), copy));
  // A popup that never ends is damage, not a loop.
  Bytes endless = {0, 0, 0, 0};
  for (int i = 0; i < 100; ++i) endless.insert(endless.end(), {MF_POPUP, 0, 'A', 0, 0, 0});
  EXPECT_FALSE(velm::RewriteMenuTemplate(module, 1, endless.data(), endless.size(), copy));
}

}  // namespace
