// The code page of an application's own 8-bit texts, through the player: an
// application written by the application-file writer, made by the player and
// run by its main loop for its first pass. An ANSI application whose data
// names a code page the system has reads all its texts in that code page,
// wherever the code page's chunk stands among the chunks: those its data
// holds (its name in the window's title, a frame's name, a text object's and
// a question's texts, global strings, path node names, the names of its
// embedded files), which its program compares with its own constants, and
// those its program hands over or takes back: its event program's texts, its
// rich text with the text its program searches for and inserts, and the
// texts of an ANSI plug-in (a parameter, an expression's result, the font
// names the common actions and expressions hand over). Without one (no
// chunk, 0, or one the system lacks), and in wide data, they take the
// system's ANSI code page.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "chunk_ids.h"
#include "data/reader/object_def_data.h"
#include "event_text.h"
#include "ground/records/current_app.h"
#include "images.h"
#include "kinds.h"
#include "movements.h"
#include "objects/movements/path_movement.h"
#include "plugins/tobj/tobj.h"
#include "scene/frames/frame_banks.h"
#include "scene/frames/run_globals.h"
#include "scene/kinds/kind_blocks.h"
#include "shell/runtime_fixture.h"
#include "support/runtime_plugins.h"
#include "support/tobj_object.h"
#include "velm/sound.h"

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

// The last word of the test plug-in's last log line that begins with `call`
// (a face name it was given, a text it logged: bytes in hexadecimal).
std::string LastLogged(HMODULE module, const std::string& call) {
  char log[8192] = {};
  velmtest::PluginEntry<TobjLogFn>(module, "TobjLog")(log, sizeof log);
  const std::string text = log;
  const size_t line = text.rfind(call + " ");
  if (line == std::string::npos) return "(none)";
  const size_t end = text.find('\n', line);
  const std::string logged = text.substr(line, end - line);
  return logged.substr(logged.rfind(' ') + 1);
}

class AppCodePage : public velmtest::RuntimeFixture {
 protected:
  // Makes the application, starts its run and hands it to `check`; ends and
  // destroys it afterwards, whatever `check` found.
  template <typename Check>
  void Run(const aw::Application& app, Check check) {
    velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
    bool started = false;
    [&] {
      ASSERT_NE(nullptr, player);
      started = velm::StartAppRun(player) == 1;
      ASSERT_TRUE(started);
      check(player);
    }();
    if (started) velm::EndAppRun(player);
    if (player) velm::DestroyPlayerApp(player);
    app_ = nullptr;
  }

  // The application: its name and an event program's literal made of
  // `bytes`; a rich-text object whose text holds them as \'hh; the test
  // plug-in (taking ANSI strings) whose expression gives them. At the
  // frame's start its program sets global string 0 to the literal, 1 to the
  // rich text's first word, 2 to the plug-in's text, gives the plug-in's
  // object that text as its font's name, sets 3 to the font name read back
  // and hands the literal to the plug-in's action that logs it. Then it
  // inserts the literal and "1" before the rich text's first word and sets
  // 4 to that word; last, it finds the literal as a whole word (the second),
  // inserts "2" there and sets 5 to the second word.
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
    const std::string literal = Escaped(bytes, "\\x");
    frame.events = aw::AssembleEvents("event\n  if frame 0\n"
                                      "  do system 19\n    59 1\n    45 \"" + literal + "\"\n"
                                      "  do system 19\n    59 2\n    45 e(" + richText + ", 87)(1)\n"
                                      "  do system 19\n    59 3\n    45 e(" + pluginObject + ", 80)\n"
                                      "  do " + pluginObject + " 50\n    45 e(" + pluginObject + ", 80)\n"
                                      "  do system 19\n    59 4\n    45 e(" + pluginObject + ", 20)\n"
                                      "  do " + pluginObject + " 82\n    45 \"" + literal + "\"\n"
                                      "  do " + richText + " 87\n    22 1\n"
                                      "  do " + richText + " 112\n    45 \"" + literal + "1 \"\n"
                                      "  do system 19\n    59 5\n    45 e(" + richText + ", 87)(1)\n"
                                      "  do " + richText + " 83\n"
                                      "  do " + richText + " 84\n    45 \"" + literal + "\"\n    22 1\n"
                                      "  do " + richText + " 112\n    45 \"2 \"\n"
                                      "  do system 19\n    59 6\n    45 e(" + richText + ", 87)(2)\n"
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
    const std::wstring stored = wide ? WideUnits(row.bytes) : own;
    // The plug-in as the player will find it, told what to answer first.
    HMODULE module = LoadLibraryW(velmtest::TestPluginPath(L"tobj.vlx").c_str());
    ASSERT_NE(nullptr, module);
    TobjConfig config;
    config.WideStrings = 0;
    std::snprintf(config.Text, sizeof config.Text, "%s", row.bytes.c_str());
    velmtest::PluginEntry<TobjConfigureFn>(module, "TobjConfigure")(&config);
    Run(Written(row.form, row.codePage, row.bytes), [&](velm::PlayerApp* player) {
      ASSERT_NE(nullptr, player->Name);
      EXPECT_EQ(stored, player->Name) << "the application's name";
      ASSERT_EQ(1, velm::StepAppRun(player, 0));  // the application's and the frame's start, one pass
      EXPECT_EQ(stored, velm::GetGlobalString(player, 0)) << "the event program's literal";
      EXPECT_EQ(own, velm::GetGlobalString(player, 1)) << "the rich text's word";
      EXPECT_EQ(own, velm::GetGlobalString(player, 2)) << "the plug-in's expression";
      EXPECT_EQ(own, velm::GetGlobalString(player, 3)) << "the plug-in's font name read back";
      EXPECT_EQ(Hex(row.bytes), LastLogged(module, "SetRunObjectFont")) << "the font name the plug-in was given";
      EXPECT_EQ(Hex(row.bytes), LastLogged(module, "Text")) << "the parameter the plug-in was given";
      EXPECT_EQ(own + L"1", velm::GetGlobalString(player, 4)) << "the rich text's word where its text went in";
      EXPECT_EQ(L"2", std::wstring(velm::GetGlobalString(player, 5))) << "the word inserted where its text was found";
    });
    FreeLibrary(module);
  }
}

// The texts an ANSI application's data holds, with its program comparing them
// with its own constants, written with the bytes of kCyrillic: its name and its
// frame's name (the window's title shows both), a global string, a sample's
// name, a text object's text and its font's face name, a question and its
// answer (a question the frame does not make at its start, whose texts are read
// as its box would show them), the names of an active object's path nodes, and
// the name of an embedded file. At the frame's start the program sets global
// value 1 when the global string equals its constant, 2 when the text object's
// text does and 4 when its font's name does, jumps the object to its second
// node by name, extracts the embedded file by name and sends the object towards
// its third node by name; the named-node event of the node it jumped to, named
// by the constant, sets global value 3. *question receives the question's
// definition handle.
aw::Application StoredTexts(std::optional<uint32_t> codePage, uint16_t* question) {
  aw::Application app;
  app.text = aw::TextForm::Ansi;
  app.codePage = codePage;
  const std::u16string own = Units(kCyrillic);
  const std::string literal = Escaped(kCyrillic, "\\x");
  app.name = own;
  app.globalStrings = {own};
  aw::EmbeddedFile file;
  file.name = own + u".txt";
  file.data = {'d', 'a', 't', 'a'};
  app.embeddedFiles = {file};
  aw::SoundItem sample;
  sample.name = own;
  sample.data = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
  app.AddSound(sample);
  aw::FontItem font;
  font.font.face = own;
  aw::TextBlock words;
  words.paragraphs = {{app.AddFont(font), 0, 0, own}};
  aw::ObjectData text;
  text.flags = aw::ObjectData::kMovements | aw::ObjectData::kSprite;
  text.kindData = words.Encode(app.text);
  const uint16_t textDef = app.AddDefinition(aw::kText, u"Text", text.Encode(app.text));
  aw::TextBlock asked;
  asked.paragraphs = {{0, 0, 0, own + u"?"}, {0, aw::Paragraph::kRightAnswer, 0, own + u"!"}};
  aw::ObjectData box;
  box.flags = 0;
  box.options = 0;  // not visible at the start: the frame does not make it
  box.kindData = asked.Encode(app.text);
  const uint16_t questionDef = app.AddDefinition(aw::kQuestion, u"Question", box.Encode(app.text));
  *question = questionDef;
  aw::PathMovement path;
  for (const char16_t* suffix : {u"1", u"2", u"3"}) {
    aw::PathNode node;
    node.dx = 16;
    node.speed = 10;
    node.name = own + suffix;
    path.nodes.push_back(node);
  }
  aw::AnimationDirection still;
  still.frames = {app.AddImage(aw::ImageItem::FromPicture(aw::Picture(8, 8, 0x0000FF)))};
  aw::Animation animation;
  animation.directions[0] = still;
  aw::ObjectData mover;
  mover.movements = {aw::Movement::Path(path)};
  mover.animations = {animation, animation};
  const uint16_t moverDef = app.AddDefinition(aw::kAnimatedObject, u"Mover", mover.Encode(app.text));
  aw::Frame frame;
  frame.name = own;
  frame.header.flags |= aw::FrameHeader::kNameInTitle;
  frame.Place(textDef, 10, 10);
  frame.Place(questionDef, 10, 50);
  frame.Place(moverDef, 100, 100);
  const std::string setValue = "  do system 3\n    52 ";
  frame.events = aw::AssembleEvents(
      "define words text@" + std::to_string(textDef) + "\ndefine mover active@" + std::to_string(moverDef) +
      "\nevent\n  if frame 0\n  if system 19\n    59 1\n    23 = \"" + literal + "\"\n" + setValue + "1\n    22 1\nend\n"
      "event\n  if frame 0\n  if system 2\n    22 e(words, 81)\n    23 = \"" + literal + "\"\n" + setValue +
      "2\n    22 1\nend\n"
      "event\n  if frame 0\n  if system 2\n    22 e(words, 20)\n    23 = \"" + literal + "\"\n" + setValue +
      "4\n    22 1\nend\n"
      "event\n  if frame 0\n  do mover 46\n    45 \"" + literal + "2\"\n  do system 25\n    45 \"" + literal +
      ".txt\"\n  do mover 48\n    45 \"" + literal + "3\"\nend\n"
      "event\n  if mover 34\n    45 \"" + literal + "2\"\n" + setValue + "3\n    22 1\nend\n");
  app.frames = {frame};
  return app;
}

// The first paragraph and the next of a question's definition, as its box
// reads them.
std::wstring QuestionTexts(velm::PlayerApp* player, uint16_t handle) {
  const velm::ObjectDef* def = velm::FindObjectDef(player, handle);
  if (!def || !def->Data) return L"(not loaded)";
  const velm::DefBytes bytes{def->Data, def->DataSize};
  const velm::TextBlockView block = velm::ReadTextBlock(bytes);
  std::wstring texts;
  for (uint32_t i = 0; i < 2; ++i) {
    velm::TextParagraph paragraph{};
    velm::ReadParagraph(bytes, block, i, &paragraph);
    texts += reinterpret_cast<const wchar_t*>(paragraph.Text);
  }
  return texts;
}

int32_t GlobalInt(velm::PlayerApp* player, int32_t index) {
  const velm::RunValue* value = velm::GetGlobalValue(player, index);
  return value && value->Type == velm::kValueInteger ? value->Int : -1;
}

TEST_F(AppCodePage, AnAnsiApplicationsStoredTextsMatchItsProgramsConstants) {
  if (GetACP() == 1251) GTEST_SKIP() << "the system's ANSI code page is 1251";
  ASSERT_FALSE(IsValidCodePage(12345)) << "a code page the system lacks";
  const struct Row {
    const char* what;
    std::optional<uint32_t> codePage;  // chunk 0x2246
    bool codePageLast;                 // the chunk after every other, texts and frames among them
    bool ownCodePage;                  // the texts read as code page 1251, else as the system's
  } rows[] = {
      {"code page 1251", 1251, false, true},
      {"code page 1251, its chunk last", 1251, true, true},
      {"no code page", std::nullopt, false, false},
      {"a code page the system lacks, its chunk last", 12345, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::wstring own = row.ownCodePage ? L"\u0416\u0430\u0440\u0431" : SystemText(kCyrillic);
    uint16_t question = 0;
    aw::Application app = StoredTexts(row.codePage, &question);
    if (row.codePageLast)
      app.editChunks = [](std::vector<aw::ChunkToWrite>& chunks) {
        const auto named = std::find_if(chunks.begin(), chunks.end(),
                                        [](const aw::ChunkToWrite& c) { return c.id == aw::chunk::kCodePage; });
        ASSERT_NE(chunks.end(), named);
        const aw::ChunkToWrite moved = *named;
        chunks.erase(named);
        chunks.insert(chunks.end() - 1, moved);  // before the end chunk
      };
    Run(app, [&](velm::PlayerApp* player) {
      ASSERT_EQ(1, velm::StepAppRun(player, 0));  // the application's and the frame's start, one pass
      wchar_t title[64] = {};
      GetWindowTextW(velm::Host.MainWindow, title, 64);
      EXPECT_EQ(own + L" - " + own, title) << "the window's title";
      EXPECT_EQ(1, GlobalInt(player, 0)) << "the global string";
      EXPECT_EQ(1, GlobalInt(player, 1)) << "the text object's text";
      EXPECT_EQ(1, GlobalInt(player, 3)) << "the text object's font name";
      EXPECT_EQ(own + L"?" + own + L"!", QuestionTexts(player, question)) << "the question and its answer";
      EXPECT_EQ(1, GlobalInt(player, 2)) << "the named-node event of a node jumped to by its name";
      ASSERT_EQ(1u, player->EmbeddedFileCount);
      EXPECT_NE(nullptr, player->EmbeddedFiles[0]->TempPath) << "the embedded file extracted by its name";
      // A program names a sample by its constant, which the sound bank looks up.
      const uint32_t sample = velm::LoadBankItem(player, velm::kBankSounds, 0);
      EXPECT_NE(0u, sample);
      EXPECT_EQ(sample, FindSoundW(player->Media, SND_SAMPLE, own.c_str())) << "the sample found by its name";
      velm::ObjectRecord* mover = nullptr;
      for (uint32_t i = 0; i < velm::CurrentRunFrame()->MaxObjects && !mover; ++i)
        if (velm::ObjectRecord* o = velm::CurrentRunFrame()->ObjectTable[i].object)
          if (o->ObjectType == aw::kAnimatedObject) mover = o;
      ASSERT_NE(nullptr, mover);
      const auto* path = reinterpret_cast<const velm::PathMovement*>(mover->Movement()->Own);
      EXPECT_NE(nullptr, path->TargetNodeName) << "sent towards a node by its name";
    });
  }
}

// A frame's fade names the library of its transition by a text of the data,
// the library's file name: an ANSI application's in its code page. The
// standard transitions' library is extracted under the name the kCyrillic
// bytes have in that code page, or the system's; the frame's fade-in finds
// it (and nothing says it cannot).
TEST_F(AppCodePage, AnAnsiApplicationsFadeFindsItsLibraryByItsName) {
  if (GetACP() == 1251) GTEST_SKIP() << "the system's ANSI code page is 1251";
  const struct Row {
    const char* what;
    std::optional<uint32_t> codePage;  // chunk 0x2246
    bool ownCodePage;                  // the name read as code page 1251, else as the system's
  } rows[] = {{"code page 1251", 1251, true}, {"no code page", std::nullopt, false}};
  velmtest::WipeLibraryExtraction wipe;
  ASSERT_TRUE(wipe.Copied());
  const std::wstring folder = std::wstring(velm::ExtractionFolder) + L"\\";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::wstring own = row.ownCodePage ? L"\u0416\u0430\u0440\u0431" : SystemText(kCyrillic);
    ASSERT_TRUE(CopyFileW((folder + L"velmwipe.dll").c_str(), (folder + own + L".dll").c_str(), FALSE));
    aw::Application app;
    app.text = aw::TextForm::Ansi;
    app.codePage = row.codePage;
    aw::TransitionRecord fade;
    fade.transition = aw::FourCC("FADE");
    fade.durationMs = 60000;
    fade.module = Units(kCyrillic);
    aw::Frame frame;
    frame.fadeIn = fade;
    app.frames = {frame};
    Boxes().clear();
    Run(app, [&](velm::PlayerApp* player) {
      // Steps until the frame fades in or runs without its fade (a minute at most).
      const ULONGLONG end = GetTickCount64() + 60000;
      while (player->State != velm::kAppFadeIn && player->State != velm::kAppRunning && GetTickCount64() < end)
        velm::StepAppRun(player, 0);
      EXPECT_EQ(velm::kAppFadeIn, player->State) << "the frame fades in";
      EXPECT_TRUE(Boxes().empty()) << (Boxes().empty() ? L"" : Boxes().front());
    });
  }
}

}  // namespace
