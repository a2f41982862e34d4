// Object definitions on files of the application-file writer: handles and the
// iterators over used definitions and placed objects, the collision kinds of
// the first layer, loading adapted to the running player (plug-in edit data
// and paths through the test plug-in tobj.vlx, movement plug-ins through
// tmvt.mvx, ANSI texts and sub-application file names), the bank items of a
// definition, and damaged definition data refused within bounds.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app.h"
#include "chunk_ids.h"
#include "core/seams.h"
#include "damage.h"
#include "data/files/file_source.h"
#include "data/reader/app_reader.h"
#include "data/reader/frame_reader.h"
#include "data/reader/object_def_data.h"
#include "definitions.h"
#include "ground/records/current_app.h"
#include "kinds.h"
#include "plugins/tmvt/tmvt.h"
#include "plugins/tobj/tobj.h"
#include "scene/frames/app_file.h"
#include "scene/frames/object_defs.h"
#include "shell/frame_services/object_defs.h"
#include "shell/guarded_reading.h"
#include "support/files.h"
#include "support/runtime_plugins.h"
#include "velm/stream.h"

namespace {

namespace aw = velm::appwriter;

// The current application read from a file of the writer: the stored record
// with its definitions, frames read on request; plug-ins bound by the test.
class Defs : public ::testing::Test {
 protected:
  void TearDown() override { Close(); }

  // Writes and reads `written`; 0 or the reader's code.
  int Open(const aw::Application& written) {
    Close();
    path_ = folder_.Make(L"game.dat", aw::WriteApplication(written).bytes);
    app_ = velm::PlayerApp{};
    app_.FileName = path_.c_str();
    app_.File = OpenFileHandleW(path_.c_str(), 0);
    previous_ = velm::SetCurrentApp(&app_);
    open_ = true;
    velm::FileHandleSource source(static_cast<HANDLE>(app_.File));
    velm::PlayerReaderHost host(&app_);
    int rc = velm::ReadAppDataHeader(source, &app_, false, 0);
    if (!rc) rc = velm::ReadAppChunks(source, &app_, host);
    return rc;
  }
  // Reads frame `index` into the current frame, with the marks of a load.
  int ReadFrame(uint32_t index) {
    FreeFrame();
    velm::FileHandleSource source(static_cast<HANDLE>(app_.File));
    velm::PlayerReaderHost host(&app_);
    velm::BeginFrameDefinitionMarks(&app_);
    // The frame's event program is read into the current frame.
    app_.Frame = &frame_;
    velm::SetCurrentFrame(&frame_);
    int rc = source.Seek(app_.FrameOffsets[index]);
    if (!rc) rc = velm::ReadFrameChunks(source, app_.FrameEnds[index], &app_, &frame_, host);
    if (!rc) velm::MarkPlacedDefinitions(&app_, &frame_);
    return rc;
  }
  void FreeFrame() {
    velm::FreeStoredFrame(&frame_);
    frame_ = velm::FrameData{};
  }
  void Close() {
    if (!open_) return;
    velm::UnloadAllObjectDefs(&app_);
    velm::FreeObjectDefs(&app_);
    velmtest::UnbindObjectPlugins(&app_);
    velmtest::UnbindMovementPlugins(&app_);
    FreeFrame();
    velm::FreeStoredApp(&app_);
    CloseFileHandle(static_cast<HANDLE>(app_.File));
    velm::SetCurrentFrame(nullptr);
    velm::SetCurrentApp(previous_);
    open_ = false;
  }
  velm::ObjectDef* Def(uint32_t handle) { return velm::FindObjectDef(&app_, handle); }
  std::string PluginLog() {
    auto log = velmtest::PluginEntry<TobjLogFn>(app_.Extensions[0]->Module, "TobjLog");
    char text[4096] = {};
    log(text, sizeof text);
    return text;
  }
  void Configure(const TobjConfig& config) {
    velmtest::PluginEntry<TobjConfigureFn>(app_.Extensions[0]->Module, "TobjConfigure")(&config);
  }

  velmtest::TempFolder folder_;
  std::wstring path_;
  velm::PlayerApp app_{};
  velm::FrameData frame_{};
  velm::PlayerApp* previous_ = nullptr;
  bool open_ = false;
};

aw::Bytes Backdrop(uint16_t type, uint16_t obstacle) {
  if (type == aw::kShapeBackdrop) {
    aw::ShapeBackdrop shape;
    shape.obstacle = obstacle;
    return shape.Encode();
  }
  aw::ImageBackdrop image;
  image.obstacle = obstacle;
  return image.Encode();
}

// Handles map to definitions, and a handle without one to none (not to the
// first definition); the iterators walk what the frame uses, placements of
// backdrops and of unknown handles skipped, and end for good; the first
// layer's obstacles and platforms make the frame's collision kinds.
TEST_F(Defs, HandlesIteratorsAndCollisionKinds) {
  aw::Application written;
  const uint16_t shape = written.AddDefinition(aw::kShapeBackdrop, u"Wall", Backdrop(aw::kShapeBackdrop, 1));
  const uint16_t image = written.AddDefinition(aw::kImageBackdrop, u"Floor", Backdrop(aw::kImageBackdrop, 2));
  aw::ObjectData plain;
  plain.flags = 0;
  const uint16_t a = written.AddDefinition(aw::kAnimatedObject, u"A", plain.Encode(written.text));
  const uint16_t unused = written.AddDefinition(aw::kAnimatedObject, u"Unused", plain.Encode(written.text));
  const uint16_t b = written.AddDefinition(aw::kAnimatedObject, u"B", plain.Encode(written.text));
  written.definitions[b].handle = 7;  // handles 5 and 6 name no definition
  aw::Frame frame;
  frame.Place(shape, 0, 0);
  frame.Place(a, 1, 1);
  frame.Place(image, 2, 2);
  frame.Place(50, 3, 3);  // no such definition
  frame.Place(7, 4, 4);
  frame.layers.push_back(aw::Layer{});
  frame.Place(image, 5, 5, 1);  // a platform on the second layer counts for nothing
  written.frames.push_back(frame);
  ASSERT_EQ(0, Open(written));
  EXPECT_EQ(8u, app_.DefHandleMapSize);
  for (uint32_t handle : {5u, 6u, 8u, 0xFFFFu}) EXPECT_EQ(nullptr, velm::ObjectDefByHandle(handle)) << handle;
  velm::ObjectDef* bDef = velm::ObjectDefByHandle(7);
  ASSERT_NE(nullptr, bDef);
  EXPECT_EQ(u"B", std::u16string(reinterpret_cast<const char16_t*>(bDef->Name)));
  EXPECT_EQ(4, app_.UsedDefCursor);

  ASSERT_EQ(0, ReadFrame(0));
  frame_.PlacementCursor = 0;
  velm::FramePlacement* first = velm::NextPlacedObject();
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(a, first->DefHandle);
  velm::FramePlacement* second = velm::NextPlacedObject();
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(7, second->DefHandle);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(nullptr, velm::NextPlacedObject());
  EXPECT_EQ(frame_.PlacementCount + 1, frame_.PlacementCursor);

  velm::MarkObjectDefsUsedInFrame();
  app_.UsedDefCursor = 0;
  EXPECT_EQ(Def(a), velm::NextUsedObjectDef());
  EXPECT_EQ(bDef, velm::NextUsedObjectDef());
  EXPECT_EQ(nullptr, velm::NextUsedObjectDef());
  EXPECT_FALSE(Def(unused)->State & velm::kDefUsedInFrame);
  EXPECT_TRUE(Def(shape)->State & velm::kDefUsedInFrame);

  ASSERT_EQ(0, velm::LoadFrameDefinitions(&app_, &frame_));
  EXPECT_EQ(3u, velm::GetFrameCollisionKinds());
  frame_.EventCollisionKinds = 4;
  EXPECT_EQ(7u, velm::GetFrameCollisionKinds());
}

// Loading a frame keeps the definitions both frames place (inflated once),
// frees those only the earlier frame placed, and loads again a definition
// that asks to be reloaded whenever placed.
TEST_F(Defs, FrameLoadsKeepFreeAndReload) {
  aw::Application written;
  aw::ObjectData plain;
  plain.flags = 0;
  const uint16_t both = written.AddDefinition(aw::kAnimatedObject, u"Both", plain.Encode(written.text));
  const uint16_t firstOnly = written.AddDefinition(aw::kAnimatedObject, u"First", plain.Encode(written.text));
  written.frames.resize(3);
  written.frames[0].Place(both, 0, 0);
  written.frames[0].Place(firstOnly, 0, 0);
  written.frames[1].Place(both, 0, 0);
  written.frames[2].Place(both, 0, 0);
  ASSERT_EQ(0, Open(written));
  ASSERT_EQ(0, ReadFrame(0));
  ASSERT_EQ(0, velm::LoadFrameDefinitions(&app_, &frame_));
  ASSERT_TRUE(Def(both)->State & velm::kDefLoaded);
  ASSERT_TRUE(Def(firstOnly)->State & velm::kDefLoaded);
  // A mark in the data's first qualifier word (0xFFFF as written: no
  // qualifier) shows whether it was inflated again.
  Def(both)->Data[20] = 0x5A;
  ASSERT_EQ(0, ReadFrame(1));
  ASSERT_EQ(0, velm::LoadFrameDefinitions(&app_, &frame_));
  EXPECT_EQ(0x5A, Def(both)->Data[20]) << "kept, not inflated again";
  EXPECT_EQ(nullptr, Def(firstOnly)->Data);
  EXPECT_EQ(0u, Def(firstOnly)->State & (velm::kDefLoaded | velm::kDefReleasePending));
  Def(both)->State |= velm::kDefReloadWhenPlaced;
  ASSERT_EQ(0, ReadFrame(2));
  ASSERT_EQ(0, velm::LoadFrameDefinitions(&app_, &frame_));
  ASSERT_NE(nullptr, Def(both)->Data);
  EXPECT_EQ(0xFF, Def(both)->Data[20]) << "reloaded";
  EXPECT_FALSE(Def(both)->State & velm::kDefReloadWhenPlaced);
}

// A plug-in definition's edit data as the test plug-in reads it: a path in
// the author's folder and one image.
aw::Bytes TobjEditData(bool widePath, uint32_t version) {
  TobjEdit edit = {};
  edit.Size = sizeof edit;
  edit.Version = version;
  edit.Images[0] = 3;
  edit.Images[1] = 0xFFFF;
  edit.Font = 0xFFFF;
  const char* path = "C:\\Work\\Game\\data\\x.txt";
  for (size_t i = 0; path[i]; ++i) {
    if (widePath)
      edit.PathW[i] = static_cast<wchar_t>(path[i]);
    else
      edit.PathA[i] = path[i];
  }
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&edit);
  return aw::Bytes(bytes, bytes + sizeof edit);
}

// What follows a plug-in's edit data in the definition: the appearing
// transition record.
aw::TransitionRecord Appearing() {
  aw::TransitionRecord fade;
  fade.transition = aw::FourCC("FADE");
  fade.module = u"velmwipe";
  fade.params = {1, 2, 3, 4, 5, 6, 7, 8};
  return fade;
}

// The plug-in's calls at a definition's load: UpdateEditStructure only for
// edit data older than the plug-in or for ANSI data, the new edit data in
// place (with what followed it kept behind it when it grew), LoadObject,
// UpdateFileNames with the wide or the ANSI mapping of paths, EnumElts
// reporting its images, and UnloadObject when the data is freed.
TEST_F(Defs, PluginEditDataAndPaths) {
  const struct {
    const char* what;
    aw::TextForm text;
    int wideStrings;
    uint32_t storedVersion;
    int16_t pluginVersion;
    uint32_t updatedSize;  // 0: the plug-in gives no block
    bool updated;          // UpdateEditStructure is called
  } cases[] = {
      {"current edit data", aw::TextForm::Wide, 1, 2, 2, sizeof(TobjEdit) + 40, false},
      {"older edit data grows", aw::TextForm::Wide, 1, 1, 2, sizeof(TobjEdit) + 40, true},
      {"older edit data shrinks", aw::TextForm::Wide, 1, 1, 2, 24, true},
      {"no block from the plug-in", aw::TextForm::Wide, 1, 1, 2, 0, true},
      {"ANSI data always asks", aw::TextForm::Ansi, 1, 5, 2, 0, true},
      {"a plug-in taking ANSI strings", aw::TextForm::Wide, 0, 2, 2, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    aw::Application written;
    written.text = c.text;
    written.buildPath = u"C:\\Work\\Game\\game.exe";
    aw::ObjectData data;
    data.flags = 0;
    data.editData = TobjEditData(c.wideStrings != 0, c.storedVersion);
    data.appear = Appearing();
    const uint16_t handle = written.AddDefinition(32, u"Plug-in object", data.Encode(c.text));
    written.frames.resize(1);
    written.frames[0].Place(handle, 0, 0);
    ASSERT_EQ(0, Open(written));
    ASSERT_NE(nullptr, velmtest::BindObjectPlugin(&app_, 0, L"tobj"));
    TobjConfig config;
    config.WideStrings = c.wideStrings;
    config.EditVersion = c.pluginVersion;
    config.UpdatedSize = c.updatedSize;
    Configure(config);
    app_.Extensions[0]->WideStrings = static_cast<uint32_t>(c.wideStrings);
    velmtest::PluginRoutines(&app_, 0).Info.EditVersion = c.pluginVersion;
    velm::ObjectDef* def = Def(handle);
    ASSERT_EQ(0, velm::LoadObjectDef(def));
    const std::string log = PluginLog();
    EXPECT_EQ(c.updated, log.find("UpdateEditStructure") != std::string::npos) << log;
    EXPECT_NE(std::string::npos, log.find("LoadObject")) << log;
    uint32_t size = 0;
    const uint8_t* edit = velm::DefEditData(def, &size);
    ASSERT_NE(nullptr, edit);
    const bool grew = c.updated && c.updatedSize > sizeof(TobjEdit);
    EXPECT_EQ(grew ? c.updatedSize : c.updated && c.updatedSize ? c.updatedSize : sizeof(TobjEdit), size);
    if (grew) {
      EXPECT_EQ(0xE0, edit[sizeof(TobjEdit)]) << "the plug-in's new bytes";
      EXPECT_EQ(static_cast<uint32_t>(c.pluginVersion), velm::ReadU32(edit + 8));
    }
    // The appearing transition behind the edit data is whole at its offset.
    const uint32_t appear = velm::DefU32(def, velm::kDefAppearTransition);
    ASSERT_GE(appear, velm::DefU16(def, velm::kDefEditDataOffset) + size);
    const aw::Bytes record = Appearing().Encode(c.text);
    ASSERT_LE(appear + record.size(), def->DataSize);
    EXPECT_EQ(0, std::memcmp(record.data(), def->Data + appear, record.size()));
    EXPECT_EQ(def->DataSize, velm::DefU32(def, 0)) << "the size word";
    // The path, mapped to the application's folder in the plug-in's form.
    const std::wstring mapped = folder_.File(L"data\\x.txt");
    const TobjEdit* e = reinterpret_cast<const TobjEdit*>(edit);
    if (c.wideStrings) {
      EXPECT_EQ(mapped, std::wstring(e->PathW));
    } else {
      EXPECT_EQ(velmtest::Narrow(mapped), std::string(e->PathA));
    }
    // EnumElts reports the plug-in's image beside the definition's own items.
    std::vector<uint16_t> images;
    velm::EnumObjectDefBankItems(
        def, [](uint16_t* h, int kind, void* out, void*) { static_cast<std::vector<uint16_t>*>(out)->push_back(*h); },
        &images, nullptr);
    EXPECT_EQ(std::vector<uint16_t>{3}, images);
    velm::UnloadObjectDef(&app_, def);
    EXPECT_NE(std::string::npos, PluginLog().find("UnloadObject")) << PluginLog();
    EXPECT_EQ(0u, def->State & velm::kDefLoaded);
  }
}

// A movement data block of a plug-in movement: the common 12 bytes, the
// slot, then the plug-in's parameters from 26.
aw::Movement PluginMovement(const std::u16string& name, uint32_t parameter, size_t parameters) {
  aw::Movement m;
  m.type = aw::Movement::kPlugin;
  m.name = name;
  m.createParam = parameter;
  m.typeData = aw::Bytes(14, 0);
  for (size_t i = 0; i < parameters; ++i) m.typeData.push_back(static_cast<uint8_t>(0x40 + i));
  return m;
}

// Plug-in movements get their MovementPlugin from the movement plug-in of
// their name (letter case ignored, ANSI names converted) with their stored
// parameters; a missing plug-in and movement data too short for the slot
// leave it empty; freeing the data releases them.
TEST_F(Defs, MovementPluginsMadeAndReleased) {
  for (aw::TextForm text : {aw::TextForm::Wide, aw::TextForm::Ansi}) {
    SCOPED_TRACE(text == aw::TextForm::Wide ? "wide" : "ANSI");
    aw::Application written;
    written.text = text;
    aw::ObjectData data;
    data.flags = 0x10;
    data.movements = {PluginMovement(u"TMVT", 0x1234, 6), PluginMovement(u"missing", 1, 4),
                      aw::Movement::BouncingBall(10, 1)};
    aw::Movement shortMovement;
    shortMovement.type = aw::Movement::kPlugin;
    shortMovement.name = u"tmvt";
    shortMovement.typeData = aw::Bytes(6, 0);  // 18 bytes: no room for the slot
    data.movements.push_back(shortMovement);
    const uint16_t handle = written.AddDefinition(aw::kAnimatedObject, u"Mover", data.Encode(text));
    ASSERT_EQ(0, Open(written));
    HMODULE module = velmtest::BindMovementPlugin(&app_, L"tmvt", L"tmvt.mvx");
    ASSERT_NE(nullptr, module);
    auto state = velmtest::PluginEntry<TmvtStateFn>(module, "TmvtGetState");
    TmvtState s;
    state(&s, 1);
    velm::ObjectDef* def = Def(handle);
    ASSERT_EQ(0, velm::LoadObjectDef(def));
    state(&s, 0);
    EXPECT_EQ(1, s.Made);
    EXPECT_EQ(1, s.Live);
    EXPECT_EQ(0x1234u, s.LastParameter);
    EXPECT_EQ(6u, s.LastSize);
    EXPECT_EQ(text == aw::TextForm::Wide ? 3 : 1, s.LastMode);
    EXPECT_EQ(0x40, s.LastBytes[0]);
    EXPECT_EQ(0x45, s.LastBytes[5]);
    velm::MovementEntry entry;
    ASSERT_TRUE(velm::DefMovementEntry(def, 0, &entry));
    EXPECT_NE(nullptr, velm::MovementPluginSlot(entry.Data, entry.Size));
    ASSERT_TRUE(velm::DefMovementEntry(def, 1, &entry));
    EXPECT_EQ(nullptr, velm::MovementPluginSlot(entry.Data, entry.Size));
    velm::UnloadObjectDef(&app_, def);
    state(&s, 0);
    EXPECT_EQ(0, s.Live);
    Close();
  }
}

// Text and question items of the writer: a paragraph per (font, text), each
// of colour 0xABCD.
aw::Bytes TextItems(const std::vector<std::pair<uint16_t, std::u16string>>& items, aw::TextForm form) {
  aw::TextBlock block;
  for (const auto& item : items) {
    aw::Paragraph paragraph;
    paragraph.font = item.first;
    paragraph.colour = 0xABCD;
    paragraph.text = item.second;
    block.paragraphs.push_back(paragraph);
  }
  return block.Encode(form);
}

// A sub-application record of the writer with its trailing data.
aw::Bytes SubAppData(aw::TextForm form, bool secondField, const std::u16string& name, const std::string& trailing) {
  aw::SubApplicationRecord record;
  record.file = name;
  if (secondField) record.second = u"";
  record.trailing = aw::Bytes(trailing.begin(), trailing.end());
  return record.Encode(form);
}

// ANSI text items become UTF-16 in a kind-data block of their own (fonts
// still found); a sub-application's file name field becomes 260 units,
// mapped to the application's folder, and what follows it (the trailing data
// and the appearing transition) moves by 260 bytes per field.
TEST_F(Defs, AnsiTextsAndSubApplicationNames) {
  aw::Application written;
  written.text = aw::TextForm::Ansi;
  written.buildPath = u"C:\\Work\\Game\\game.exe";
  aw::ObjectData text;
  text.flags = 0;
  text.kindData = TextItems({{5, u"Hello"}, {6, u"World!"}}, written.text);
  const uint16_t textHandle = written.AddDefinition(3, u"Text", text.Encode(written.text));
  aw::ObjectData question = text;
  const uint16_t questionHandle = written.AddDefinition(4, u"Question", question.Encode(written.text));
  uint16_t subs[2];
  for (int second = 0; second < 2; ++second) {
    aw::ObjectData sub;
    sub.flags = 0;
    sub.kindData = SubAppData(written.text, second != 0, u"C:\\Work\\Game\\levels\\sub.dat", "TAIL");
    sub.appear = Appearing();
    subs[second] = written.AddDefinition(9, u"Sub", sub.Encode(written.text));
  }
  ASSERT_EQ(0, Open(written));
  velm::ObjectDef* def = Def(textHandle);
  ASSERT_EQ(0, velm::LoadObjectDef(def));
  const uint32_t k = velm::DefU16(def, velm::kDefKindDataOffset);
  ASSERT_EQ(0u, k % 2);
  ASSERT_EQ(2u, velm::DefU32(def, k + 12));
  const char* expected[] = {"Hello", "World!"};
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t item = k + velm::DefU32(def, k + 16 + 4 * i);
    EXPECT_EQ(5u + i, velm::DefU32(def, item));
    EXPECT_EQ(0xABCDu, velm::DefU32(def, item + 4));
    std::string read;
    for (uint32_t u = 0; velm::DefU16(def, item + 8 + 2 * u); ++u)
      read += static_cast<char>(velm::DefU16(def, item + 8 + 2 * u));
    EXPECT_EQ(expected[i], read);
  }
  EXPECT_EQ(def->DataSize, velm::DefU32(def, 0));
  std::vector<uint16_t> fonts;
  auto collect = [](uint16_t* h, int kind, void* out, void*) {
    if (kind == 1) static_cast<std::vector<uint16_t>*>(out)->push_back(*h);
  };
  velm::EnumObjectDefBankItems(def, collect, &fonts, nullptr);
  EXPECT_EQ(std::vector<uint16_t>{5}, fonts) << "a text reports its first item's font";
  ASSERT_EQ(0, velm::LoadObjectDef(Def(questionHandle)));
  fonts.clear();
  velm::EnumObjectDefBankItems(Def(questionHandle), collect, &fonts, nullptr);
  EXPECT_EQ(std::vector<uint16_t>({5, 6}), fonts) << "a question its first two";

  for (int second = 0; second < 2; ++second) {
    SCOPED_TRACE(second ? "two fields" : "one field");
    velm::ObjectDef* sub = Def(subs[second]);
    ASSERT_EQ(0, velm::LoadObjectDef(sub));
    const uint32_t sk = velm::DefU16(sub, velm::kDefKindDataOffset);
    const wchar_t* name = velm::SubAppFileName(sub);
    ASSERT_NE(nullptr, name);
    EXPECT_EQ(folder_.File(L"levels\\sub.dat"), std::wstring(name));
    const uint32_t fields = second ? 2 : 1;
    const uint32_t trailing = velm::DefU32(sub, sk + 20);
    EXPECT_EQ(28 + 520 * fields, trailing) << "260 bytes more per field";
    EXPECT_EQ(0, std::memcmp(sub->Data + sk + trailing, "TAIL", 4));
    const aw::Bytes record = Appearing().Encode(written.text);
    const uint32_t appear = velm::DefU32(sub, velm::kDefAppearTransition);
    ASSERT_LE(appear + record.size(), sub->DataSize);
    EXPECT_EQ(0, std::memcmp(record.data(), sub->Data + appear, record.size()));
  }
}

// Damaged definition data, each refused (or read within bounds) while every
// block ends against a guard page.
// A counter's bar filled with a motif names the motif's image among the
// definition's bank items, so that a frame placing it loads the image; bars
// of other fills name none.
TEST_F(Defs, CounterBarMotifIsABankItem) {
  aw::Application written;
  written.frames.push_back(aw::Frame{});
  uint16_t handles[3] = {};
  for (uint16_t fill = 1; fill <= 3; ++fill) {
    aw::CounterDisplay display;
    display.type = aw::CounterDisplay::kHorizontalBar;
    display.width = 50;
    display.height = 10;
    display.fillStyle = fill;
    display.motif = 7;
    display.colour1 = 0x070707;
    aw::ObjectData data;
    data.flags = 0;
    data.kindData = display.Encode();
    data.counterBlock = aw::CounterBlock{}.Encode();
    handles[fill - 1] = written.AddDefinition(aw::kCounter, u"Bar", data.Encode(written.text));
  }
  ASSERT_EQ(0, Open(written));
  for (uint16_t fill = 1; fill <= 3; ++fill) {
    SCOPED_TRACE(fill);
    velm::ObjectDef* def = Def(handles[fill - 1]);
    ASSERT_EQ(0, velm::LoadObjectDef(def));
    std::vector<uint16_t> images;
    velm::EnumObjectDefBankItems(
        def,
        [](uint16_t* h, int kind, void* out, void*) {
          if (kind == 0) static_cast<std::vector<uint16_t>*>(out)->push_back(*h);
        },
        &images, nullptr);
    EXPECT_EQ(fill == 3 ? std::vector<uint16_t>{7} : std::vector<uint16_t>{}, images);
  }
}

TEST_F(Defs, DamagedDefinitionDataWithinBounds) {
  struct Case {
    const char* what;
    uint16_t type;
    std::function<void(aw::ObjectDef&)> damage;
    bool refused;
  };
  auto header = [](uint32_t at, uint32_t value, bool word) {
    return [at, value, word](aw::ObjectDef& d) {
      if (word)
        aw::SetU16(d.data, at, static_cast<uint16_t>(value));
      else
        aw::SetU32(d.data, at, value);
    };
  };
  const Case cases[] = {
      {"an unpacked size above the stream's", 2, [](aw::ObjectDef& d) { d.unpackedField = 5000; }, true},
      {"an unpacked size below the stream's", 2, [](aw::ObjectDef& d) { d.unpackedField = 70; }, true},
      {"a huge unpacked size", 2, [](aw::ObjectDef& d) { d.unpackedField = 0x7FFFFFFF; }, true},
      {"a block shorter than the common header", 2, [](aw::ObjectDef& d) { d.data.resize(40); }, true},
      {"movements beyond the block", 2, header(6, 0xFFF0, true), false},
      {"animations beyond the block", 2, header(4, 0xFFF0, true), false},
      {"a movement count beyond the block", 2,
       [](aw::ObjectDef& d) { aw::SetU32(d.data, aw::GetU16(d.data, 6), 0x10000000); }, false},
      {"edit data larger than the block", 32,
       [](aw::ObjectDef& d) { aw::SetU32(d.data, aw::GetU16(d.data, 12), 0x7FFFFFFF); }, false},
      {"a text item beyond the block", 3,
       [](aw::ObjectDef& d) { aw::SetU32(d.data, aw::GetU16(d.data, 36) + 16, 0xFFFF); }, true},
      {"a text without its terminator", 3, [](aw::ObjectDef& d) { d.data.back() = 'x'; }, true},
      {"sub-application data shorter than its name field", 9, [](aw::ObjectDef& d) { d.data.resize(d.data.size() - 300); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    aw::Application written;
    written.text = aw::TextForm::Ansi;
    aw::ObjectData data;
    data.flags = 0x10;
    data.movements = {aw::Movement::BouncingBall(10, 1)};
    aw::AnimationDirection direction;
    direction.frames = {1, 2};
    aw::Animation animation;
    animation.directions[0] = direction;
    data.animations = {animation};
    if (c.type == 3) data.kindData = TextItems({{1, u"text"}}, written.text);
    if (c.type == 9) data.kindData = SubAppData(written.text, false, u"x.dat", "");
    if (c.type == 32) data.editData = TobjEditData(true, 1);
    written.AddDefinition(c.type, u"Damaged", data.Encode(written.text));
    c.damage(written.definitions[0]);
    ASSERT_EQ(0, Open(written));
    velm::SetGuardPageMode(true);
    velm::ObjectDef* def = Def(0);
    const int rc = velm::LoadObjectDef(def);
    EXPECT_EQ(c.refused, rc != 0) << rc;
    if (!rc) {
      int items = 0;
      velm::EnumObjectDefBankItems(def, [](uint16_t*, int, void* n, void*) { ++*static_cast<int*>(n); }, &items,
                                   nullptr);
      velm::MovementEntry entry;
      for (uint32_t i = 0; i < 4; ++i) velm::DefMovementEntry(def, i, &entry);
      uint32_t size = 0;
      velm::DefEditData(def, &size);
      EXPECT_LE(size, def->DataSize);
    } else {
      EXPECT_EQ(nullptr, def->Data);
      EXPECT_EQ(0u, def->State & velm::kDefLoaded);
    }
    velm::FreeObjectDefData(def);
    velm::SetGuardPageMode(false);
    Close();
  }
}

// Movement data that ends inside a 16-byte entry of the movements block: only
// the entries the data holds whole are movements, however much of the cut
// one it holds (12 to 15 bytes hold all of it but part of its last word).
TEST_F(Defs, AMovementEntryCutShortIsNoMovement) {
  struct Cut {
    uint32_t entry;  // the entry the data ends in
    uint32_t into;   // the bytes of it the data holds
    uint32_t movements;
  };
  const Cut cuts[] = {{0, 12, 0}, {0, 13, 0}, {0, 14, 0}, {0, 15, 0}, {0, 16, 1},
                      {1, 12, 1}, {1, 13, 1}, {1, 14, 1}, {1, 15, 1}, {1, 16, 2}};
  for (const Cut& c : cuts) {
    SCOPED_TRACE(testing::Message() << "entry " << c.entry << ", " << c.into << " bytes of it");
    aw::Application written;
    aw::ObjectData data;
    data.flags = 0x10;
    data.movements = {aw::Movement::BouncingBall(10, 1), aw::Movement::Platform(40, 30, 20, 1, 50, 60),
                      aw::Movement::BouncingBall(20, 1)};
    aw::Bytes stored = data.Encode(written.text);
    // The stored header gives the movements block's offset at 6.
    const uint32_t end = aw::GetU16(stored, 6) + 4 + 16 * c.entry + c.into;
    ASSERT_LT(end, stored.size());
    stored.resize(end);
    aw::SetU32(stored, 0, end);
    const uint16_t handle = written.AddDefinition(aw::kAnimatedObject, u"Cut", stored);
    ASSERT_EQ(0, Open(written));
    velm::ObjectDef* def = Def(handle);
    ASSERT_EQ(0, velm::LoadObjectDef(def));
    EXPECT_EQ(c.movements, velm::DefMovementCount(def));
    uint32_t size = 0, count = 0;
    velm::DefMovementData(def, 0, &size, &count);
    EXPECT_EQ(c.movements, count);
    Close();
  }
}

// An application with every kind of definition data the loader adapts, each
// placed in its one frame with an appearing fade behind it: ANSI or wide text
// and question blocks, sub-applications with one and two name fields, a
// counter shown by images, a plug-in's edit data, and an object with a ball
// movement, a plug-in movement and an animation.
aw::Application EveryKind(aw::TextForm form) {
  aw::Application written;
  written.text = form;
  aw::Frame frame;
  auto add = [&](uint16_t type, aw::ObjectData data) {
    data.appear = Appearing();
    frame.Place(written.AddDefinition(type, u"Kind", data.Encode(form)), 0, 0);
  };
  aw::ObjectData text;
  text.kindData = TextItems({{1, u"one"}, {2, u"two"}}, form);
  add(aw::kText, text);
  add(aw::kQuestion, text);
  for (bool second : {false, true}) {
    aw::ObjectData sub;
    sub.kindData = SubAppData(form, second, u"C:\\Work\\sub.dat", "TAIL");
    add(aw::kSubApplication, sub);
  }
  aw::ObjectData counter;
  aw::CounterDisplay display;
  display.type = aw::CounterDisplay::kDigits;
  display.images.assign(aw::CounterDisplay::kDigitImages, 1);
  counter.kindData = display.Encode();
  add(aw::kCounter, counter);
  aw::ObjectData plugin;
  plugin.editData = TobjEditData(true, 1);
  add(aw::kFirstExtension, plugin);
  aw::ObjectData mover;
  mover.movements = {aw::Movement::BouncingBall(10, 1), PluginMovement(u"tmvt", 7, 8)};
  aw::AnimationDirection direction;
  direction.frames = {1, 2};
  aw::Animation animation;
  animation.directions[0] = direction;
  mover.animations = {animation};
  add(aw::kAnimatedObject, mover);
  written.frames.push_back(frame);
  return written;
}

// The writer's damaged forms of such applications (offsets, counts and texts
// of the definition data among them), read from memory that ends against a
// guard page: every definition the frame places is loaded and walked within
// its block, or refused.
TEST(DefsDamaged, WriterVariantsLoadWithinBounds) {
  class Host final : public velm::ReaderHost {} host;
  for (aw::TextForm form : {aw::TextForm::Wide, aw::TextForm::Ansi}) {
    const std::vector<aw::Variant> variants = aw::DamagedVariants(EveryKind(form));
    ASSERT_GT(variants.size(), 20u);
    velm::SetGuardPageMode(true);
    int loaded = 0;
    for (const aw::Variant& variant : variants) {
      SCOPED_TRACE(variant.name);
      velmtest::ReadGuarded(variant.bytes, host, [&](velm::StoredApp& stored, velm::StoredFrame& frame,
                                                     velm::ByteSource& source) {
        velm::MarkPlacedDefinitions(&stored, &frame);
        for (uint32_t d = 0; d < stored.DefCount; ++d) {
          velm::ObjectDef* def = &stored.Defs[d];
          if (!(def->State & velm::kDefLoadPending) || velm::LoadObjectDefData(&stored, def, source, false)) continue;
          ++loaded;
          int items = 0;
          velm::EnumObjectDefBankItems(&stored, def, [](uint16_t*, int, void* n, void*) { ++*static_cast<int*>(n); },
                                       &items, nullptr);
          velm::MovementEntry entry;
          for (uint32_t m = 0; m < 3; ++m)
            if (velm::DefMovementEntry(def, m, &entry)) velm::SetMovementPluginSlot(entry.Data, entry.Size, nullptr);
          uint32_t size = 0;
          velm::DefEditData(def, &size);
          EXPECT_LE(size, def->DataSize);
          if (velm::WideChar* name = velm::SubAppFileName(def)) name[259] = 0;
        }
        return 0;
      });
    }
    velm::SetGuardPageMode(false);
    EXPECT_GT(loaded, 0);
  }
}

}  // namespace
