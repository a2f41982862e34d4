// Translation files and text lookup: acceptance by language, module records,
// the lookup order of sections and contexts, and copies of every result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "shell/resources/resource_translator.h"
#include "support/files.h"

namespace {

using velm::CResourceTranslator;
using velmtest::Bytes;
using velmtest::TempFolder;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Two distinct module handles; the translator only compares them.
HMODULE ModuleA() { return reinterpret_cast<HMODULE>(0x10000); }
HMODULE ModuleB() { return reinterpret_cast<HMODULE>(0x20000); }

std::wstring Take(wchar_t* text) {
  std::wstring out = text ? text : L"<null>";
  std::free(text);
  return out;
}

class TranslatorTest : public ::testing::Test {
 protected:
  // Loads without hooking: the handles above are not images.
  int Load(HMODULE module, const std::string& json, bool byteOrderMark = false) {
    Bytes data = Text(json);
    if (byteOrderMark) data.insert(data.begin(), {0xEF, 0xBB, 0xBF});
    return translator.LoadTranslation(module, folder.Make(L"t" + std::to_wstring(++files) + L".txt", data).c_str(), 1);
  }
  std::wstring Translate(HMODULE module, const wchar_t* text, int context, uint32_t id) {
    return Take(translator.TranslateString(module, text, context, id));
  }

  TempFolder folder;
  CResourceTranslator translator;
  int files = 0;
};

TEST_F(TranslatorTest, SectionsContextsAndGeneralInLookupOrder) {
  ASSERT_EQ(1, Load(ModuleA(), R"({"lang":1036,
    "general":{"OK":"A","Close":{"1":"dialog form","2":"menu form","96":"string 96"},"Num":5,"Flag":true,"Half":0.5},
    "dialog_101":{"OK":{"1":"B"},"Help":"Aide","Blank":""},
    "menu_7":{"File":"Fichier","Edit":{"2":"Edition"}}})"));
  struct Case {
    const wchar_t* text;
    int context;
    uint32_t id;
    const wchar_t* expected;
  } cases[] = {
      {L"OK", 1, 101, L"B"},              // the dialog's own section wins over "general"
      {L"OK", 1, 102, L"A"},              // other dialogs fall back on "general"
      {L"OK", 2, 7, L"A"},                // and so do menus
      {L"Help", 1, 101, L"Aide"},         // a plain string in the section
      {L"Blank", 1, 101, L"Blank"},       // an empty translation counts as none
      {L"Close", 1, 5, L"Close"},         // an object in "general" is not used by dialogs
      {L"Close", 96, 0, L"string 96"},    // but by string ids
      {L"Close", 97, 0, L"Close"},        // only for its own string id
      {L"File", 2, 7, L"Fichier"},
      {L"Edit", 2, 7, L"Edition"},
      {L"Num", 1, 3, L"5"},               // numbers and booleans in their string form
      {L"Flag", 2, 1, L"1"},
      {L"Half", 40, 0, L"0.5"},
      {L"Missing", 1, 101, L"Missing"},
      {L"ok", 1, 101, L"ok"},             // names are compared with case
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Translate(ModuleA(), c.text, c.context, c.id))
        << "text " << velmtest::Narrow(c.text) << " context " << c.context << " id " << c.id;
  }
  // A module without a translation gets its text back.
  EXPECT_EQ(L"OK", Translate(ModuleB(), L"OK", 1, 101));
}

TEST_F(TranslatorTest, EveryResultIsACopyTheCallerOwns) {
  const wchar_t text[] = L"OK";
  // Without an implementation, with a module that has no record, and with
  // one whose text has no translation: never the caller's pointer.
  wchar_t* none = translator.TranslateString(ModuleA(), text, 1, 1);
  ASSERT_NE(nullptr, none);
  EXPECT_NE(text, none);
  EXPECT_STREQ(L"OK", none);
  std::free(none);
  ASSERT_EQ(1, Load(ModuleA(), R"({"lang":1036})"));
  for (HMODULE module : {ModuleA(), ModuleB()}) {
    wchar_t* result = translator.TranslateString(module, text, 1, 1);
    ASSERT_NE(nullptr, result);
    EXPECT_NE(text, result);
    EXPECT_STREQ(L"OK", result);
    std::free(result);
  }
}

TEST_F(TranslatorTest, FirstLanguageFixesTheRun) {
  EXPECT_EQ(1033u, translator.GetLanguage());
  // Without "lang" a file is taken while no language is set, and sets none.
  ASSERT_EQ(1, Load(ModuleA(), R"({"general":{"OK":"Oui"}})"));
  EXPECT_EQ(0u, translator.GetLanguage());
  ASSERT_EQ(1, Load(ModuleB(), R"({"lang":"1036","general":{"Yes":"Oui"}})"));
  EXPECT_EQ(1036u, translator.GetLanguage());
  EXPECT_EQ(1252u, translator.Implementation()->GetCodePage());
  // A second language is refused and its module stays untranslated.
  const HMODULE moduleC = reinterpret_cast<HMODULE>(0x30000);
  EXPECT_EQ(0, Load(moduleC, R"({"lang":1031,"general":{"Yes":"Ja"}})"));
  EXPECT_EQ(L"Yes", Translate(moduleC, L"Yes", 1, 1));
  // Once set, a file without a language is refused too; the same language is taken.
  EXPECT_EQ(0, Load(moduleC, R"({"general":{"Yes":"Ja"}})"));
  EXPECT_EQ(1, Load(moduleC, R"({"lang":1036.7,"general":{"Yes":"Oui!"}})"));
  EXPECT_EQ(L"Oui!", Translate(moduleC, L"Yes", 1, 1));
}

TEST_F(TranslatorTest, ByteOrderMarkAndDamagedFiles) {
  ASSERT_EQ(1, Load(ModuleA(), R"({"lang":1036,"general":{"Continue":"Continuer"}})", true));
  EXPECT_EQ(L"Continuer", Translate(ModuleA(), L"Continue", 1, 700));
  for (const char* damaged : {"", "{\"lang\":1036,", "not json", "\xEF\xBB\xBF", "{\"general\":{\"a\":}"}) {
    EXPECT_EQ(0, Load(ModuleB(), damaged)) << damaged;
  }
  EXPECT_EQ(0, translator.LoadTranslation(ModuleB(), folder.File(L"missing.txt").c_str(), 1));
  EXPECT_EQ(0, translator.LoadTranslation(ModuleB(), L"", 1));
  EXPECT_EQ(0, translator.LoadTranslation(ModuleB(), nullptr, 1));
  // A path of MAX_PATH characters or more is refused, not cut short.
  const std::wstring longPath = folder.Path() + L"\\" + std::wstring(MAX_PATH, L'a') + L".txt";
  EXPECT_EQ(0, translator.LoadTranslation(ModuleB(), longPath.c_str(), 1));
  EXPECT_EQ(L"x", Translate(ModuleB(), L"x", 1, 1));
}

TEST_F(TranslatorTest, ModuleRecordsAreCountedAndReleased) {
  ASSERT_EQ(1, Load(ModuleA(), R"({"lang":1036,"dlgfont":"Arial","dlgfontsize":"9","general":{"OK":"Oui"}})"));
  ASSERT_EQ(1, Load(ModuleA(), R"({"lang":1036,"general":{"OK":"Ignored"}})"));
  velm::CResourceTranslatorImpl* impl = translator.Implementation();
  ASSERT_NE(nullptr, impl);
  velm::CModuleResources* record = impl->FindModule(ModuleA());
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(2, record->refCount);
  EXPECT_STREQ(L"Arial", record->fontFace);
  EXPECT_EQ(9, record->fontSize);
  // The second load only counts: the first file's texts stay.
  translator.ReleaseModule(ModuleA());
  EXPECT_EQ(L"Oui", Translate(ModuleA(), L"OK", 1, 1));
  translator.ReleaseModule(ModuleA());
  EXPECT_EQ(nullptr, impl->FindModule(ModuleA()));
  EXPECT_EQ(L"OK", Translate(ModuleA(), L"OK", 1, 1));
  // The emptied slot is used again, and the table grows past 16 modules.
  for (int i = 1; i <= 20; ++i) {
    ASSERT_EQ(1, Load(reinterpret_cast<HMODULE>(static_cast<uintptr_t>(i) << 20), R"({"lang":1036})"));
  }
  EXPECT_EQ(0, impl->FindModuleIndex(reinterpret_cast<HMODULE>(uintptr_t{1} << 20)));
  EXPECT_EQ(19, impl->FindModuleIndex(reinterpret_cast<HMODULE>(uintptr_t{20} << 20)));
  translator.SetDialogFont(reinterpret_cast<HMODULE>(uintptr_t{3} << 20), L"Tahoma");
  EXPECT_STREQ(L"Tahoma", impl->Slot(2)->fontFace);
  // The implementation made first is the current one until it goes.
  EXPECT_EQ(impl, velm::CurrentTranslatorImpl());
  translator.ReleaseImplementation();
  EXPECT_EQ(nullptr, velm::CurrentTranslatorImpl());
}

}  // namespace
