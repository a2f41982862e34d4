// The application's own chunks beyond definitions and frames, against byte
// dumps made by hand: embedded and attached files, the plug-in lists, the
// effect bank, the layer and frame effects and the display module's shaders,
// and the font, sound and music banks.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "app.h"
#include "byte_dumps.h"
#include "chunk_ids.h"
#include "fixtures.h"

namespace velm::appwriter {
namespace {

Bytes Inflate(const Bytes& stream, size_t size) {
  Bytes out(size);
  uLongf length = static_cast<uLongf>(size);
  EXPECT_EQ(uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
  out.resize(length);
  return out;
}

// The whole chunk (header and body) of the nth chunk with this id.
Bytes WholeChunk(const AppFile& file, uint16_t id, int nth = 0) {
  const ChunkRecord* r = file.Find(id, nth);
  EXPECT_NE(r, nullptr) << id;
  return r ? Slice(file.bytes, r->headerPos, r->End()) : Bytes{};
}

Bytes Body(const AppFile& file, uint16_t id, int nth = 0) {
  const ChunkRecord* r = file.Find(id, nth);
  EXPECT_NE(r, nullptr) << id;
  return r ? Slice(file.bytes, r->bodyPos, r->End()) : Bytes{};
}

// u32 count, then {u16 name length, the name without terminator, u32 size,
// the data}; always plain, whatever body form its id is given.
TEST(DataDumps, EmbeddedFiles) {
  Application app;
  app.embeddedFiles = {Embedded(u"a.txt", {1, 2, 3}), Embedded(u"B", {})};
  app.forms[chunk::kEmbeddedFiles] = BodyForm::CompressedEnciphered;
  EXPECT_EQ(WholeChunk(WriteApplication(app), chunk::kEmbeddedFiles),
            Hex("38 22 00 00 1F 00 00 00 02 00 00 00"
                "05 00 61 00 2E 00 74 00 78 00 74 00 03 00 00 00 01 02 03"
                "01 00 42 00 00 00 00 00"));
  app.text = TextForm::Ansi;
  EXPECT_EQ(Body(WriteApplication(app), chunk::kEmbeddedFiles),
            Hex("02 00 00 00 05 00 61 2E 74 78 74 03 00 00 00 01 02 03 01 00 42 00 00 00 00"));
}

// "wwDE", u16 version, u32 position of the first chunk, u16 count; each file
// a chunk {name NUL-ended UTF-16, bytes}.
TEST(DataDumps, AttachedFiles) {
  EXPECT_EQ(EncodeAttachedFilesBlock(0x1234, 2), Hex("77 77 44 45 01 00 34 12 00 00 02 00"));

  Bytes program = Hex("4D 5A 00 00 00 00");
  const Bytes block = EncodeAttachedFilesBlock(0, 0, 7);
  program.insert(program.end(), block.begin(), block.end());
  program.insert(program.end(), {'e', 'n', 'd'});
  AttachedFile x;
  x.name = u"x";
  x.data = {0xAA};
  AttachFiles(program, {x});
  EXPECT_EQ(program, Hex("4D 5A 00 00 00 00 77 77 44 45 07 00 15 00 00 00 01 00 65 6E 64"
                         "38 22 00 00 05 00 00 00 78 00 00 00 AA"));

  EXPECT_THROW(AttachFiles(program, program.size() - 11, {}), std::out_of_range);
  Bytes none = Hex("4D 5A");
  EXPECT_THROW(AttachFiles(none, {}), std::invalid_argument);
  Bytes twice = block;
  twice.insert(twice.end(), block.begin(), block.end());
  EXPECT_EQ(FindAttachedFilesBlocks(twice), (std::vector<size_t>{0, 12}));
  EXPECT_THROW(AttachFiles(twice, {}), std::invalid_argument);
}

// u16 count, then {u16 entry size, u16 name offset, ..., the name}.
TEST(DataDumps, MovementPluginList) {
  MovementPluginList list;
  list.entries = {MovementPlugin(u"mv"), MovementPlugin(u"x", {9, 9}), MovementPlugin(u"")};
  list.entries[2].sizeField = 0;
  EXPECT_EQ(list.Encode(TextForm::Wide), Hex("03 00"
                                             "0A 00 04 00 6D 00 76 00 00 00"
                                             "0A 00 06 00 09 09 78 00 00 00"
                                             "00 00 04 00 00 00"));
  list.entries = {MovementPlugin(u"mv")};
  EXPECT_EQ(list.Encode(TextForm::Ansi), Hex("01 00 07 00 04 00 6D 76 00"));
}

// u16 entries, u16 plug-ins, then {i16 size, u16 slot, u32, (new form) 8
// bytes, name, subtitle}.
TEST(DataDumps, ExtensionLists) {
  Application app;
  app.extensions->entries = {Extension(1, u"tobj", u"T")};
  EXPECT_EQ(WholeChunk(WriteApplication(app), chunk::kExtensions),
            Hex("34 22 00 00 22 00 00 00 01 00 02 00"
                "1E 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00"
                "74 00 6F 00 62 00 6A 00 00 00 54 00 00 00"));

  app.text = TextForm::Ansi;
  app.extensions->oldForm = true;
  app.extensions->entries = {Extension(0, u"a", u""), Extension(0, u"b", u"")};
  app.extensions->entries[0].skipped = true;
  const AppFile file = WriteApplication(app);
  EXPECT_EQ(file.Find(chunk::kExtensions), nullptr);
  EXPECT_EQ(Body(file, chunk::kExtensionsOld), Hex("02 00 01 00"
                                                   "F5 FF 00 00 00 00 00 00 61 00 00"
                                                   "0B 00 00 00 00 00 00 00 62 00 00"));
}

// The bank's offset table, then each effect: {name, data, parameter block
// offsets, flags, data size}, the data, the parameter block {count, types
// offset, names offset, types, names}, the name.
TEST(DataDumps, EffectBank) {
  Effect glow;
  glow.name = "Glow";
  glow.data = {1, 2, 3};
  glow.flags = Effect::kInitFlag | 2;
  glow.params = {{"amount", kParamFloat}, {"tex", kParamImage}};
  EffectBank bank;
  bank.effects = {std::nullopt, glow};
  EXPECT_EQ(bank.Encode(), Hex("02 00 00 00 00 00 00 00 0C 00 00 00"
                               "34 00 00 00 14 00 00 00 18 00 00 00 02 02 00 00 03 00 00 00"
                               "01 02 03 00"
                               "02 00 00 00 0C 00 00 00 0E 00 00 00 01 03"
                               "61 6D 6F 75 6E 74 00 74 65 78 00 00 00 00"
                               "47 6C 6F 77 00"));
  Effect plain;
  plain.name = "P";
  EXPECT_EQ(plain.Encode(), Hex("14 00 00 00 14 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 50 00"));

  Application app;
  app.effectBank = bank;
  app.AddDefinition(kAnimatedObject, u"a", {});
  const AppFile file = WriteApplication(app);
  ASSERT_TRUE(file.Find(chunk::kEffectBank) && file.Find(chunk::kDefinitionEffects));
  EXPECT_LT(file.Find(chunk::kEffectBank)->headerPos, file.Find(chunk::kDefinitionEffects)->headerPos);
}

// The display module's shaders: a 96-byte record each, the module's 92 bytes
// then where the shader's data begins in the data chunk, which holds the
// shaders' data one after the other.
TEST(DataDumps, DisplayShaders) {
  Application app;
  app.displayShaders = {{{0xAA, 0xBB}, {1, 2, 3}}, {{}, {4}}, {Bytes(100, 0xCC), {}}};
  const AppFile file = WriteApplication(app);
  Bytes records(3 * 96, 0);
  records[0] = 0xAA;
  records[1] = 0xBB;
  records[96 + 92] = 3;
  std::fill(records.begin() + 192, records.begin() + 192 + 92, 0xCC);
  records[192 + 92] = 4;
  EXPECT_EQ(Body(file, chunk::kDisplayShaders), records);
  EXPECT_EQ(Body(file, chunk::kDisplayShaderData), Hex("01 02 03 04"));
}

// One 20-byte record per layer {ink, parameter, effect, count, values offset},
// then the values; the frame's effect {ink, parameter, effect, count, values}.
TEST(DataDumps, LayerAndFrameEffects) {
  Application app;
  Frame frame;
  frame.events.reset();
  frame.layers.resize(2);
  LayerEffect shader;
  shader.inkEffect = kInkShader;
  shader.inkParam = 0x80FFFFFF;
  shader.params = Params(1, {EffectParams::Float(1.5f), 7});
  frame.layers[1].effect = shader;
  frame.effect = FrameEffect{kInkShader, 0x12345678, Params(0, {5})};
  app.frames.push_back(frame);
  AppFile file = WriteApplication(app);
  EXPECT_EQ(Body(file, chunk::kFrameLayerEffects),
            Hex("00 00 00 00 00 00 00 00 FF FF FF FF 00 00 00 00 00 00 00 00"
                "0D 00 00 00 FF FF FF 80 01 00 00 00 02 00 00 00 28 00 00 00"
                "00 00 C0 3F 07 00 00 00"));
  EXPECT_EQ(Body(file, chunk::kFrameEffect), Hex("0D 00 00 00 78 56 34 12 00 00 00 00 01 00 00 00 05 00 00 00"));

  app.frames[0].layers[1].effect.reset();
  app.frames[0].effect.reset();
  file = WriteApplication(app);
  EXPECT_EQ(file.Find(chunk::kFrameLayerEffects), nullptr);
  EXPECT_EQ(file.Find(chunk::kFrameEffect), nullptr);
}

// Font records: checksum, references, data size, then the LOGFONT (92 bytes
// wide, 60 ANSI); in a compressed bank {record size, packed size, stream}.
TEST(DataDumps, FontItems) {
  FontItem font;
  Bytes wide = Hex("00 00 00 00 00 00 00 00 00 00 00 00"
                   "F3 FF FF FF 00 00 00 00 00 00 00 00 00 00 00 00 90 01 00 00"  // height -13, weight 400
                   "00 00 00 01 00 00 00 00"                                       // default character set
                   "41 00 72 00 69 00 61 00 6C 00");                               // "Arial"
  wide.resize(104, 0);
  EXPECT_EQ(EncodeFontItem(font, TextForm::Wide, false), wide);
  const Bytes ansi = EncodeFontItem(font, TextForm::Ansi, false);
  ASSERT_EQ(ansi.size(), 72u);
  EXPECT_EQ(Slice(ansi, 40, 46), Hex("41 72 69 61 6C 00"));

  const Bytes packed = EncodeFontItem(font, TextForm::Wide, true);
  EXPECT_EQ(Slice(packed, 0, 4), Hex("68 00 00 00"));
  EXPECT_EQ(GetU32(packed, 4), packed.size() - 8);
  EXPECT_EQ(Inflate(Slice(packed, 8, packed.size()), 104), wide);

  font.font.face = std::u16string(32, u'F');
  EXPECT_EQ(EncodeFontItem(font, TextForm::Wide, false).size(), 104u);
  font.font.face += u'F';
  EXPECT_THROW(EncodeFontItem(font, TextForm::Wide, false), std::length_error);
}

// Sound and music items: a 24-byte header {checksum, references, data size
// with the name, flags, u32, name length with its terminator}, the name, the
// data; flag 0x4000 deflates name and data behind a packed size.
TEST(DataDumps, SoundAndMusicItems) {
  SoundItem sound;
  sound.name = u"s";
  sound.data = {'R', 'I', 'F', 'F'};
  const Bytes plain = Hex("00 00 00 00 00 00 00 00 08 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00"
                          "73 00 00 00 52 49 46 46");
  EXPECT_EQ(EncodeSoundItem(sound, TextForm::Wide), plain);
  EXPECT_EQ(Slice(EncodeSoundItem(sound, TextForm::Ansi), 8, 30),
            Hex("06 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00 73 00 52 49 46 46"));
  SoundItem unnamed = sound;
  unnamed.name.clear();
  EXPECT_EQ(Slice(EncodeSoundItem(unnamed, TextForm::Wide), 8, 28),
            Hex("04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 52 49 46 46"));

  sound.flags = SoundItem::kDeflated;
  const Bytes deflated = EncodeSoundItem(sound, TextForm::Wide);
  EXPECT_EQ(Slice(deflated, 8, 24), Hex("08 00 00 00 00 40 00 00 00 00 00 00 02 00 00 00"));
  EXPECT_EQ(GetU32(deflated, 24), deflated.size() - 28);
  EXPECT_EQ(Inflate(Slice(deflated, 28, deflated.size()), 8), Slice(plain, 24, 32));

  SoundItem music;
  music.name = u"m";
  music.data = {'M', 'T', 'h', 'd'};
  const Bytes stored = EncodeMusicItem(music, TextForm::Wide, false);
  EXPECT_EQ(stored.size(), 32u);
  const Bytes compressed = EncodeMusicItem(music, TextForm::Wide, true);
  EXPECT_EQ(GetU32(compressed, 0), 32u);
  EXPECT_EQ(GetU32(compressed, 4), compressed.size() - 8);
  EXPECT_EQ(Inflate(Slice(compressed, 8, compressed.size()), 32), stored);

  // Each bank's data chunk (a count, then the items) and its offset table.
  Application app;
  app.AddSound(sound);
  app.AddMusic(music);
  app.AddFont(FontItem{});
  const AppFile file = WriteApplication(app);
  EXPECT_EQ(Slice(Body(file, chunk::kBankData + 2), 0, 4), Hex("01 00 00 00"));
  EXPECT_EQ(Body(file, chunk::kBankOffsets + 2), Hex("04 00 00 00"));
  Bytes musics = Hex("01 00 00 00");
  musics.insert(musics.end(), stored.begin(), stored.end());
  EXPECT_EQ(Body(file, chunk::kBankData + 3), musics);
  EXPECT_EQ(Body(file, chunk::kBankData + 1).size(), 4 + 104u);
  EXPECT_LT(file.Find(chunk::kBankData + 1)->headerPos, file.Find(chunk::kBankOffsets + 1)->headerPos);
}

}  // namespace
}  // namespace velm::appwriter
