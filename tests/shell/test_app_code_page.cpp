// The code page of an application's own 8-bit texts, through the player: an
// application written by the application-file writer, made by the player and
// run by its main loop for its first pass. An ANSI application whose data
// names a code page the system has reads its event program's texts, its rich
// text and the texts of an ANSI plug-in (an expression's result, the font
// names the common actions and expressions hand over) in that code page;
// without one (no chunk, 0, or one the system lacks), and in wide data, they
// take the system's ANSI code page. The texts the data reader converts itself
// (the application's name among them) keep the system's code page throughout.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "event_text.h"
#include "kinds.h"
#include "plugins/tobj/tobj.h"
#include "scene/frames/run_globals.h"
#include "shell/runtime_fixture.h"
#include "support/runtime_plugins.h"
#include "support/tobj_object.h"

namespace {

namespace aw = velm::appwriter;

// Bytes as the system's ANSI code page reads them.
std::wstring SystemText(const std::string& bytes) {
  wchar_t wide[64] = {};
  const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide, 63);
  return std::wstring(wide, n > 0 ? static_cast<size_t>(n) : 0);
}
// Bytes one character each: how the writer stores them as ANSI text, and what
// they are as the units of wide text.
std::u16string Units(const std::string& bytes) {
  std::u16string units;
  for (char c : bytes) units += static_cast<char16_t>(static_cast<uint8_t>(c));
  return units;
}
std::wstring WideUnits(const std::string& bytes) {
  std::wstring units;
  for (char c : bytes) units += static_cast<wchar_t>(static_cast<uint8_t>(c));
  return units;
}
// The assembler's form of a text of those units, and rich text's.
std::string Escaped(const std::string& bytes, const char* escape) {
  std::string out;
  char hex[8];
  for (char c : bytes) {
    std::snprintf(hex, sizeof hex, "%s%02x", escape, static_cast<unsigned>(static_cast<uint8_t>(c)));
    out += hex;
  }
  return out;
}
std::string Hex(const std::string& bytes) { return Escaped(bytes, ""); }

// "Жарб" in code page 1251; "ﾆ日本" in code page 932 (a single-byte
// katakana, then two double-byte characters).
const std::string kCyrillic = "\xC6\xE0\xF0\xE1";
const std::string kJapanese = "\xC6\x93\xFA\x96\x7B";

// The face name the test plug-in was last given (its bytes in hexadecimal),
// from its log.
std::string FaceGiven(HMODULE module) {
  char log[8192] = {};
  velmtest::PluginEntry<TobjLogFn>(module, "TobjLog")(log, sizeof log);
  const std::string text = log;
  const size_t line = text.rfind("SetRunObjectFont ");
  if (line == std::string::npos) return "(none)";
  const size_t end = text.find('\n', line);
  const std::string call = text.substr(line, end - line);
  return call.substr(call.rfind(' ') + 1);
}

class AppCodePage : public velmtest::RuntimeFixture {
 protected:
  // The application: its name and an event program's literal made of
  // `bytes`; a rich-text object whose text holds them as \'hh; the test
  // plug-in (taking ANSI strings) whose expression gives them. At the
  // frame's start its program sets global string 0 to the literal, 1 to the
  // rich text's first word, 2 to the plug-in's text, gives the plug-in's
  // object that text as its font's name, and sets 3 to the font name read
  // back.
  static aw::Application Written(aw::TextForm form, std::optional<uint32_t> codePage, const std::string& bytes) {
    aw::Application app;
    app.text = form;
    app.codePage = codePage;
    app.name = Units(bytes);
    aw::RichTextBlock block;
    block.width = 200;
    block.height = 50;
    block.text = "{\\rtf1\\ansi " + Escaped(bytes, "\\'") + "\\par}";
    aw::ObjectData rich;
    rich.flags = aw::ObjectData::kMovements | aw::ObjectData::kSprite;
    rich.kindData = block.Encode();
    const uint16_t text = app.AddDefinition(aw::kRichText, u"Text", rich.Encode(app.text));
    const uint16_t plugin = velmtest::AddTobjDefinition(app);
    aw::Frame frame;
    frame.Place(text, 10, 10);
    frame.Place(plugin, 10, 100);
    const std::string richText = "richtext@" + std::to_string(text);
    const std::string pluginObject = "32@" + std::to_string(plugin);
    frame.events = aw::AssembleEvents("event\n  if frame 0\n"
                                      "  do system 19\n    59 1\n    45 \"" + Escaped(bytes, "\\x") + "\"\n"
                                      "  do system 19\n    59 2\n    45 e(" + richText + ", 87)(1)\n"
                                      "  do system 19\n    59 3\n    45 e(" + pluginObject + ", 80)\n"
                                      "  do " + pluginObject + " 50\n    45 e(" + pluginObject + ", 80)\n"
                                      "  do system 19\n    59 4\n    45 e(" + pluginObject + ", 20)\n"
                                      "end\n");
    app.frames = {frame};
    return app;
  }
};

TEST_F(AppCodePage, AnAnsiApplicationsOwnTextsTakeTheCodePageItsDataNames) {
  // A system whose ANSI code page is one of those named would show nothing.
  if (GetACP() == 1251 || GetACP() == 932) GTEST_SKIP() << "the system's ANSI code page is " << GetACP();
  ASSERT_FALSE(IsValidCodePage(12345)) << "a code page the system lacks";
  const struct Row {
    const char* what;
    aw::TextForm form;
    std::optional<uint32_t> codePage;  // chunk 0x2246
    std::string bytes;
    const wchar_t* own;  // the application's own texts; null: the system's reading of the bytes
  } rows[] = {
      {"ANSI data, code page 1251", aw::TextForm::Ansi, 1251, kCyrillic, L"\u0416\u0430\u0440\u0431"},
      {"ANSI data, code page 932", aw::TextForm::Ansi, 932, kJapanese, L"\uFF86\u65E5\u672C"},
      {"ANSI data without the chunk", aw::TextForm::Ansi, std::nullopt, kCyrillic, nullptr},
      {"ANSI data, code page 0", aw::TextForm::Ansi, 0, kCyrillic, nullptr},
      {"ANSI data, a code page the system lacks", aw::TextForm::Ansi, 12345, kCyrillic, nullptr},
      {"wide data, code page 1251", aw::TextForm::Wide, 1251, kCyrillic, nullptr},
  };
  velmtest::TestPluginsExtracted extracted;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const bool wide = row.form == aw::TextForm::Wide;
    const std::wstring own = row.own ? std::wstring(row.own) : SystemText(row.bytes);
    // What the data reader makes of texts stored in these bytes, and the
    // program's literal: wide data holds the units themselves.
    const std::wstring stored = wide ? WideUnits(row.bytes) : SystemText(row.bytes);
    const std::wstring literal = wide ? WideUnits(row.bytes) : own;
    // The plug-in as the player will find it, told what to answer first.
    HMODULE module = LoadLibraryW(velmtest::TestPluginPath(L"tobj.vlx").c_str());
    ASSERT_NE(nullptr, module);
    TobjConfig config;
    config.WideStrings = 0;
    std::snprintf(config.Text, sizeof config.Text, "%s", row.bytes.c_str());
    velmtest::PluginEntry<TobjConfigureFn>(module, "TobjConfigure")(&config);
    velm::PlayerApp* player = Create(aw::WriteApplication(Written(row.form, row.codePage, row.bytes)).bytes);
    bool started = false;
    [&] {
      ASSERT_NE(nullptr, player);
      ASSERT_NE(nullptr, player->Name);
      EXPECT_EQ(stored, player->Name) << "the reader's own conversion";
      started = velm::StartAppRun(player) == 1;
      ASSERT_TRUE(started);
      ASSERT_EQ(1, velm::StepAppRun(player, 0));  // the application's and the frame's start, one pass
      EXPECT_EQ(literal, velm::GetGlobalString(player, 0)) << "the event program's literal";
      EXPECT_EQ(own, velm::GetGlobalString(player, 1)) << "the rich text's word";
      EXPECT_EQ(own, velm::GetGlobalString(player, 2)) << "the plug-in's expression";
      EXPECT_EQ(own, velm::GetGlobalString(player, 3)) << "the plug-in's font name read back";
      EXPECT_EQ(Hex(row.bytes), FaceGiven(module)) << "the font name the plug-in was given";
    }();
    if (started) velm::EndAppRun(player);
    if (player) velm::DestroyPlayerApp(player);
    app_ = nullptr;
    FreeLibrary(module);
  }
}

}  // namespace
