// The application-file writer against byte dumps made by hand from the stored
// layouts (field by field, with the zlib streams at level 0 and the cipher's
// published key-stream vectors), so that the writer and the reader, written
// apart, check each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "app.h"
#include "byte_dumps.h"
#include "chunk_ids.h"
#include "damage.h"
#include "demo.h"
#include "fixtures.h"

namespace velm::appwriter {
namespace {

Bytes Written(const std::vector<ChunkToWrite>& chunks, const Bytes& key) {
  ByteWriter out;
  std::vector<ChunkRecord> records;
  WriteChunks(chunks, key, out, records);
  return out.Take();
}

TEST(Checksum, RotatesLeftAndAddsWordsThenBytes) {
  struct Case {
    const char* bytes;
    uint32_t start;
    uint32_t sum;
  } cases[] = {
      {"01 00 00 00 02 00 00 00 03", 0, 11},
      {"", 0x12345678, 0x12345678},
      {"05", 0, 5},
      {"FF FF FF FF", 0x80000000, 0},  // rotl gives 1; 1 + 0xFFFFFFFF wraps to 0
      {"00 00 00 00 07 00", 0x80000001, 26},  // 3, then 6 + 7, then 26 + 0
  };
  for (const Case& c : cases) EXPECT_EQ(Checksum(Hex(c.bytes), c.start), c.sum) << c.bytes;
}

TEST(KeyText, TakesNameKeyTextAndEditorPathByTheirBytes) {
  EXPECT_EQ(KeyText(u"Key", u"", u"", TextForm::Wide), Hex("4B 65 79"));
  // Low byte when not zero, then the high byte of a character above 255.
  EXPECT_EQ(KeyText(u"\u0141b", u"\u0100", u"c", TextForm::Wide), Hex("41 01 62 01 63"));
  EXPECT_EQ(KeyText(u"\x01\x02", u"\x03", u"\x04\x05", TextForm::Ansi), Hex("01 02 03 04 05"));
  EXPECT_EQ(KeyText(std::u16string(300, u'a'), u"b", u"c", TextForm::Wide), Bytes(128, 'a'));
  EXPECT_TRUE(KeyText(u"", u"", u"", TextForm::Wide).empty());
}

// The 16-byte data header and the least chunks an application has.
TEST(Dumps, MinimalFile) {
  Application app;
  app.name = u"A";
  app.editorPath = u"";
  app.extensions.reset();
  app.position.clear();
  const Bytes expected = Hex(
      "50 41 4D 55 02 03 00 00 00 00 00 00 22 01 00 00"  // "PAMU", 0x0302, 0, product 0, build 290
      "23 22 00 00 70 00 00 00"                          // header chunk, plain, 112 bytes
      "70 00 00 00"                                      // size 112
      "00 00 00 00 00 00 00 00"                          // three flag words and the display mode
      "80 02 E0 01"                                      // window 640 x 480
      "FF FF FF FF FC FF FF FF"                          // score 0 and lives 3, complemented
      "05 00 00 00 00 00 00 00"                          // player 1 on the keyboard
      "26 00 28 00 25 00 27 00 10 00 11 00 20 00 0D 00"  // player 1's keys
      "00000000000000000000000000000000"                 // players 2 to 4
      "00000000000000000000000000000000"
      "00000000000000000000000000000000"
      "00 00 00 00 00 00 00 00 32 00 00 00 00 00 00 00"  // border, no frame, 50 per second, options
      "24 22 00 00 04 00 00 00 41 00 00 00"              // name "A"
      "2E 22 00 00 02 00 00 00 00 00"                    // editor path ""
      "7F 7F 00 00 00 00 00 00");                        // end
  EXPECT_EQ(WriteApplication(app).bytes, expected);

  app.text = TextForm::Ansi;
  const AppFile ansi = WriteApplication(app);
  EXPECT_EQ(Slice(ansi.bytes, 0, 4), Hex("50 41 4D 45"));
  EXPECT_EQ(Slice(ansi.bytes, ansi.Find(chunk::kName)->headerPos, ansi.bytes.size()),
            Hex("24 22 00 00 02 00 00 00 41 00  2E 22 00 00 01 00 00 00 00  7F 7F 00 00 00 00 00 00"));
}

// RC4 with the key "Key" turns "Plaintext" into BB F3 16 E8 D9 40 AF 0A D3 (the
// cipher's published vector); an odd id also XORs the first byte with 0x22 ^ 0x3B.
TEST(Dumps, EncipheredChunk) {
  const Bytes key = KeyText(u"Key", u"", u"", TextForm::Wide);
  const Bytes plaintext(std::begin("Plaintext"), std::end("Plaintext") - 1);
  EXPECT_EQ(Written({MakeChunk(chunk::kGlobalValues, plaintext, BodyForm::Enciphered)}, key),
            Hex("32 22 02 00 09 00 00 00  BB F3 16 E8 D9 40 AF 0A D3"));
  EXPECT_EQ(Written({MakeChunk(chunk::kKeyText, plaintext, BodyForm::Enciphered)}, key),
            Hex("3B 22 02 00 09 00 00 00  A2 F3 16 E8 D9 40 AF 0A D3"));
  EXPECT_THROW(Written({MakeChunk(chunk::kGlobalValues, plaintext, BodyForm::Enciphered)}, {}),
               std::invalid_argument);
}

// zlib at level 0: header 78 01, one stored block (01, length, its complement,
// the bytes), then the Adler-32 of the data, big-endian.
TEST(Dumps, CompressedChunk) {
  ChunkToWrite c = MakeChunk(chunk::kGlobalStrings, {'a', 'b', 'c'}, BodyForm::Compressed);
  c.level = 0;
  EXPECT_EQ(Written({c}, {}),
            Hex("33 22 01 00 16 00 00 00"  // compressed, 22 bytes
                "03 00 00 00 0E 00 00 00"  // unpacked 3, packed 14
                "78 01 01 03 00 FC FF 61 62 63 02 4D 01 27"));

  // Both forms: the unpacked size in the clear, then {packed size, stream}
  // enciphered. Key 01 02 03 04 05 starts its key stream with
  // B2 39 63 05 F0 3D C0 27 CC C3 52 4A 0A 11 18 (published vector).
  ChunkToWrite both = MakeChunk(chunk::kGlobalValues, {}, BodyForm::CompressedEnciphered);
  both.level = 0;
  const Bytes key = KeyText(u"\x01\x02\x03\x04\x05", u"", u"", TextForm::Ansi);
  EXPECT_EQ(Written({both}, key),
            Hex("32 22 03 00 13 00 00 00"
                "00 00 00 00"  // unpacked 0
                // 0B 00 00 00 78 01 01 00 00 FF FF 00 00 00 01, enciphered
                "B9 39 63 05 88 3C C1 27 CC 3C AD 4A 0A 11 19"));
}

TEST(Dumps, FrameWithOnePlacement) {
  Application app;
  Frame frame;
  frame.header = {320, 200, 0x00112233, 0};
  frame.name = u"F";
  frame.layers[0].name = u"L";
  frame.events.reset();
  frame.placementCheck = 0x12345678;
  frame.Place(7, 10, -20);
  app.frames.push_back(frame);
  const AppFile file = WriteApplication(app);
  const ChunkRecord* r = file.Find(chunk::kFrame);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Slice(file.bytes, r->headerPos, r->End()),
            Hex("33 33 00 00 72 00 00 00"
                "34 33 00 00 10 00 00 00  40 01 00 00 C8 00 00 00 33 22 11 00 00 00 00 00"
                "35 33 00 00 04 00 00 00  46 00 00 00"
                "41 33 00 00 1C 00 00 00  01 00 00 00"              // one layer:
                "10 00 00 00 00 00 80 3F 00 00 80 3F"               //   visible, coefficients 1.0
                "01 00 00 00 00 00 00 00 4C 00 00 00"               //   placement 0 only, "L"
                "38 33 00 00 1A 00 00 00  01 00"                    // one placement:
                "00 00 07 00 0A 00 00 00 EC FF FF FF"               //   handle 0, definition 7, (10, -20)
                "00 00 00 00 00 00 00 00  78 56 34 12"              //   no parent, layer 0; check word
                "7F 7F 00 00 00 00 00 00"));
  // The frame handles of the application map each handle to its frame.
  const ChunkRecord* handles = file.Find(chunk::kFrameHandles);
  ASSERT_NE(handles, nullptr);
  EXPECT_EQ(Slice(file.bytes, handles->headerPos, handles->End()), Hex("2B 22 00 00 02 00 00 00 00 00"));
}

// A fade's record: the fixed 32 bytes, then the module name and the
// parameter block they point to; a palette: version, count, {R, G, B, flags}.
TEST(Dumps, FadeAndPalette) {
  TransitionRecord fade;
  fade.transition = FourCC("FADE");
  fade.durationMs = 500;
  fade.flags = 1;
  fade.colour = 0x00102030;
  fade.module = u"w";
  fade.params = {9, 8};
  EXPECT_EQ(fade.Encode(TextForm::Ansi), Hex("24 00 00 00 46 41 44 45 F4 01 00 00 01 00 00 00"
                                             "30 20 10 00 20 00 00 00 22 00 00 00 02 00 00 00"
                                             "77 00 09 08"));
  EXPECT_EQ(fade.Encode(TextForm::Wide).size(), 32 + 4 + 2u);

  Palette palette;
  palette.colours[1] = 0x00332211;
  palette.flags[1] = 4;
  const Bytes bytes = palette.Encode();
  ASSERT_EQ(bytes.size(), 4 + 1024u);
  EXPECT_EQ(Slice(bytes, 0, 12), Hex("00 03 00 01 00 00 00 00 11 22 33 04"));
}

TEST(Dumps, EmptyEventProgram) {
  EventProgram program;
  EXPECT_EQ(program.Encode(1), Hex("45 52 3E 3E 2C 01 01 00 01 00"  // "ER>>", 300 objects, 1 info, 1 player
                                   "0000000000000000000000000000000000000000000000000000000000000000 0000"
                                   "00 00"                         // no qualifier
                                   "45 52 65 73 00 00 00 00"       // "ERes" 0
                                   "3C 3C 45 52"));                // "<<ER"
}

// 3 x 1 pixels of 24 bits: rows of ((3 + 1) / 2) x 6 = 12 bytes, B, G, R.
TEST(Dumps, ImageItem) {
  Picture p(3, 1);
  p.At(0, 0) = 0x0000FF;
  p.At(1, 0) = 0x00FF00;
  p.At(2, 0) = 0xFF0000;
  const ImageItem item = ImageItem::FromPicture(p, kMode24, 1, 0);
  const Bytes itemBytes = Hex(
      "00 00 00 00 00 00 00 00 0C 00 00 00"  // two words, data size 12
      "03 00 01 00 04 00 00 00"              // 3 x 1, mode 4, flags 0
      "01 00 00 00 00 00 00 00 00 00 00 00"  // hot spot (1, 0), action point, transparent 0
      "00 00 FF 00 FF 00 FF 00 00 00 00 00");
  EXPECT_EQ(EncodeImageItem(item, false), itemBytes);

  Application app;
  app.AddImage(item);
  app.images.emplace_back();  // handle 1: no item
  AppFile file = WriteApplication(app);
  const ChunkRecord* data = file.Find(chunk::kBankData);
  const ChunkRecord* offsets = file.Find(chunk::kBankOffsets);
  ASSERT_TRUE(data && offsets);
  EXPECT_LT(data->headerPos, offsets->headerPos);
  Bytes bank = Hex("66 66 00 00 30 00 00 00 02 00 00 00");  // two handles
  bank.insert(bank.end(), itemBytes.begin(), itemBytes.end());
  EXPECT_EQ(Slice(file.bytes, data->headerPos, data->End()), bank);
  EXPECT_EQ(Slice(file.bytes, offsets->headerPos, offsets->End()),
            Hex("55 55 00 00 08 00 00 00 04 00 00 00 00 00 00 00"));

  // Compressed banks after build 283 store offsets 256 too high; an item kept
  // as it is follows the size word FFFFFFFF.
  app.header.flags1 = AppHeader::kCompressedBanks;
  app.images[0]->storedInCompressedBank = true;
  file = WriteApplication(app);
  offsets = file.Find(chunk::kBankOffsets);
  EXPECT_EQ(Slice(file.bytes, offsets->bodyPos, offsets->End()), Hex("04 01 00 00 00 00 00 00"));
  data = file.Find(chunk::kBankData);
  EXPECT_EQ(Slice(file.bytes, data->bodyPos + 4, data->bodyPos + 8), Hex("FF FF FF FF"));
  EXPECT_EQ(Slice(file.bytes, data->bodyPos + 8, data->End()), itemBytes);
  app.build = 283;
  file = WriteApplication(app);
  offsets = file.Find(chunk::kBankOffsets);
  EXPECT_EQ(Slice(file.bytes, offsets->bodyPos, offsets->End()), Hex("04 00 00 00 00 00 00 00"));
}

// The image data forms beside plain rows: 16-colour rows with their masks,
// pixel-run records, an LZ4 block of literals and the run-compressed form,
// with its long runs split.
TEST(Dumps, ImageDataForms) {
  Picture p(3, 1);
  p.At(0, 0) = 0x1;
  p.At(1, 0) = 0xA | 1u << 24;  // transparent in the mask
  p.At(2, 0) = 0xF;
  EXPECT_EQ(EncodeSixteenColours(p, kModePacked4), Hex("1A F0  08 00"));
  p.At(1, 0) = 0xA;
  p.At(2, 0) = 0xF | 1u << 24;
  EXPECT_EQ(EncodeSixteenColours(p, kModePlanar4), Hex("A0 00  60 00  20 00  60 00  20 00"));

  EXPECT_EQ(PackPixelRuns({5, 5, 5, 7}, 1), Hex("03 05  81 07  00"));
  EXPECT_EQ(PackPixelRuns({7, 0, 5, 0, 5, 0, 8, 0}, 2), Hex("81 07 00  02 05 00  81 08 00  00"));
  EXPECT_EQ(PackPixelRuns(Bytes(300, 9), 1), Hex("7F 09  7F 09  2E 09  00"));
  EXPECT_EQ(Lz4Literals({1, 2, 3}), Hex("30 01 02 03"));
  Bytes twenty = Hex("F0 05");
  twenty.resize(22, 4);
  EXPECT_EQ(Lz4Literals(Bytes(20, 4)), twenty);

  // A transparent row of 10: one pair; 600 opaque pixels: 0, 255, 0, 255, 0, 90.
  EXPECT_EQ(EncodeRunCompressed(Picture(10, 1), kMode8), Hex("0E 00 00 00  08 00 00 00 0A 00 00 00  0A 00"));
  const Bytes wide = EncodeRunCompressed(Picture(600, 1, 0x33), kMode8);
  EXPECT_EQ(Slice(wide, 0, 18), Hex("6A 02 00 00  08 00 00 00 0E 00 00 00  00 FF 00 FF 00 5A"));
  EXPECT_EQ(Slice(wide, 18, wide.size()), Bytes(600, 0x33));
}

TEST(Dumps, BackdropDefinitions) {
  ImageBackdrop image;
  image.width = 640;
  image.height = 480;
  image.image = 3;
  image.obstacle = kObstacleSolid;
  EXPECT_EQ(image.Encode(), Hex("12 00 00 00 01 00 00 00 80 02 00 00 E0 01 00 00 03 00"));
  ShapeBackdrop shape;
  shape.width = 16;
  shape.height = 8;
  shape.borderThickness = 2;
  shape.borderColour = 0x00AABBCC;
  shape.fill = ShapeBackdrop::kGradient;
  shape.colour = 1;
  shape.secondColour = 2;
  shape.gradientFlags = 1;
  EXPECT_EQ(shape.Encode(), Hex("26 00 00 00 00 00 00 00 10 00 00 00 08 00 00 00"
                                "02 00 CC BB AA 00 02 00 02 00"  // border 2, rectangle, gradient
                                "01 00 00 00 02 00 00 00 01 00 00 00"));
}

// The stored header keeps the animations at 4 and the movements at 6 (the
// player exchanges them on loading), the kind data at 36 and the plug-in edit
// data at 12, and the counter block at 14; an object of no qualifier has eight
// words 0xFFFF at 20.
TEST(Dumps, AnimatedObjectDefinition) {
  ObjectData ball;
  ball.movements.push_back(Movement::BouncingBall(6, 1));
  Animation walking;
  walking.directions[0] = AnimationDirection{0, 0, 0, 0, {5}};
  ball.animations = {walking};
  Bytes expected = Hex(
      "C0 00 00 00 70 00 40 00 00 00 00 00 00 00 00 00"  // size 192, animations 0x70, movements 0x40
      "34 03 00 00 FF FF FF FF FF FF FF FF FF FF FF FF"  // object flags 0x334, no qualifiers
      "FF FF FF FF 00 00 00 00 00 00 08 00 00 00 00 00"  // visible at start
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
      // movements: one entry {name 20, parameter 0, data 24, size 22}
      "01 00 00 00 14 00 00 00 00 00 00 00 18 00 00 00 16 00 00 00"
      "00 00 00 00"                          // name "", then padding
      "00 00 04 00 01 00 00 00 01 00 00 00"  // player 0, ball, moving, direction 0
      "06 00 00 00 02 00 64 00 00 00"        // speed 6, 32 angles, security 100
      "00 00"                                // padding
      // animations: one, at 6; its direction 0 at 64 from it
      "00 00 01 00 06 00 40 00");
  expected.resize(expected.size() + 62, 0);
  const Bytes direction = Hex("00 00 00 00 00 00 01 00 05 00");  // speeds 0, repeat, loop, 1 frame: 5
  expected.insert(expected.end(), direction.begin(), direction.end());
  EXPECT_EQ(ball.Encode(TextForm::Wide), expected);
}

TEST(Writer, DataCheckCoversTheBytesFromTheBuildPathToTheCheck) {
  Application app;
  app.dataCheck = DataCheck::kValid;
  app.buildPath = u"C:\\b";
  const AppFile file = WriteApplication(app);
  const ChunkRecord* start = file.Find(chunk::kBuildPath);
  const ChunkRecord* check = file.Find(chunk::kDataCheck);
  ASSERT_TRUE(start && check);
  EXPECT_LT(start->headerPos, file.Find(chunk::kEditorPath)->headerPos);
  Bytes value = Slice(file.bytes, check->bodyPos, check->End());
  value[0] ^= Application::kDataCheckXor;
  EXPECT_EQ(GetU32(value, 0), Checksum(file.bytes.data() + start->headerPos, check->headerPos - start->headerPos));

  app.dataCheck = DataCheck::kMissing;
  EXPECT_EQ(WriteApplication(app).Find(chunk::kDataCheck), nullptr);
}

TEST(Writer, BodyFormsChosenByChunkId) {
  Application app;
  app.globalValues = {{false, 7, 0}, {true, 0, 1.5f}};
  app.forms[chunk::kGlobalValues] = BodyForm::CompressedEnciphered;
  app.frames.emplace_back();
  app.frames[0].forms[chunk::kFrameName] = BodyForm::Enciphered;
  const AppFile file = WriteApplication(app);
  EXPECT_EQ(file.Find(chunk::kGlobalValues)->flags, 3);
  EXPECT_EQ(file.Find(chunk::kFrameName)->flags, 2);
  EXPECT_EQ(file.Find(chunk::kFrameHeader)->flags, 0);
  // The values block: u16 count, the 4-byte slots (a float as its bits), the type bytes.
  app.forms.clear();
  const AppFile plain = WriteApplication(app);
  const ChunkRecord* values = plain.Find(chunk::kGlobalValues);
  EXPECT_EQ(Slice(plain.bytes, values->bodyPos, values->End()), Hex("02 00 07 00 00 00 00 00 C0 3F 00 02"));
}

// The names of the application's damaged variants, each checked to differ from
// the file, to be named once, and, for cuts, to be a prefix of the file.
std::set<std::string> VariantNames(const Application& app) {
  const Bytes good = WriteApplication(app).bytes;
  std::set<std::string> names;
  for (const Variant& v : DamagedVariants(app)) {
    EXPECT_NE(v.bytes, good) << v.name;
    EXPECT_TRUE(names.insert(v.name).second) << v.name;
    if (v.name.rfind("cut at ", 0) == 0) {
      EXPECT_LT(v.bytes.size(), good.size());
      EXPECT_TRUE(v.bytes.size() <= good.size() && std::equal(v.bytes.begin(), v.bytes.end(), good.begin())) << v.name;
    }
  }
  return names;
}

void ExpectNames(const std::set<std::string>& names, const std::vector<std::string>& wanted) {
  for (const std::string& w : wanted) EXPECT_EQ(names.count(w), 1u) << w;
}

TEST(Damage, VariantsDifferFromTheFileAndNameWhatTheyBreak) {
  Demo demo = MakeDemo();
  demo.app.globalValues = {{false, 1, 0}};
  demo.app.globalStrings = {u"s"};
  demo.app.forms[chunk::kGlobalStrings] = BodyForm::CompressedEnciphered;
  demo.app.forms[chunk::kFrameLayers] = BodyForm::Compressed;
  ExpectNames(VariantNames(demo.app),
              {"magic PAMX", "format version 0x0301", "frame chunks beyond the header's count", "data check wrong",
               "packed size beyond the body in 0x2233", "stream longer than stated in 0x3341",
               "enciphered with another key in 0x2233", "enciphered chunk before the header",
               "text without its terminator in 0x2233", "global values counted beyond the block in 0x2232",
               "placements check word wrong (frame 0)", "layers counted far beyond the block (frame 0) in 0x3341",
               "event block sizes beyond the chunk (frame 0) in 0x333D", "bank offsets beyond the data in 0x5555",
               "event program: block left open (frame 0)", "event program: condition size 65535 (frame 0)"});
}

// An application with every stored form the writer knows: a definition of
// each kind, every movement type, the plug-in lists, an embedded file, an
// effect bank with the effects that use it, fades and the four banks.
Application EveryForm(TextForm form) {
  Application app;
  app.text = form;
  app.extensions->entries = {Extension(0, u"tobj", u"T")};
  app.movementPlugins = MovementPluginList{};
  app.movementPlugins->entries = {MovementPlugin(u"mv")};
  app.embeddedFiles = {Embedded(u"C:\\Work\\data.txt", {1, 2, 3})};
  Effect glow;
  glow.name = "Glow";
  glow.data = {1, 2, 3, 4};
  glow.params = {{"tex", kParamImage}};
  app.effectBank = EffectBank{};
  app.effectBank->effects = {glow};
  const uint16_t image = app.AddImage(ImageItem::FromPicture(Picture(2, 2, 0x00FF00)));
  const uint16_t font = app.AddFont(FontItem{});
  app.AddSound(Sound(u"s", {'R', 'I', 'F', 'F'}));
  app.AddMusic(Sound(u"m", {'M', 'T', 'h', 'd'}));

  ShapeBackdrop shape;
  shape.width = shape.height = 10;
  shape.fill = ShapeBackdrop::kMotif;
  shape.motif = image;
  std::vector<uint16_t> defs = {app.AddDefinition(kShapeBackdrop, u"shape", shape.Encode())};

  ObjectData animated;
  PathMovement path;
  path.nodes = {Node(10, 0, 20, 0, u"A")};
  animated.movements = {Movement::Mouse(-8, 8, -8, 8), Movement::RaceCar(50, 10, 10, 50),
                        Movement::EightDirections(50, 10, 10), Movement::BouncingBall(20, 1), Movement::Path(path),
                        Movement::Platform(50, 10, 10, 1, 20, 30), Movement::Plugin(u"mv", FourCC("B2SP"), {1})};
  Animation walk;
  walk.directions[0] = AnimationDirection{0, 0, 0, 0, {image}};
  animated.animations = {walk};
  animated.values = {1, 2};
  animated.strings = {u"a", u""};
  TransitionRecord fade;
  fade.transition = FourCC("FADE");
  fade.module = u"velmwipe";
  animated.appear = fade;
  defs.push_back(app.AddDefinition(kAnimatedObject, u"animated", animated.Encode(form)));
  app.definitions.back().inkEffect = kInkShader;
  app.definitions.back().effectParams = Params(0, {image});

  TextBlock text;
  text.paragraphs = {{font, 0, 0, u"Question?"}, {font, Paragraph::kRightAnswer, 0, u"Yes"}};
  ObjectData textObject;
  textObject.kindData = text.Encode(form);
  defs.push_back(app.AddDefinition(kText, u"text", textObject.Encode(form)));
  defs.push_back(app.AddDefinition(kQuestion, u"question", textObject.Encode(form)));

  CounterDisplay digits;
  digits.type = CounterDisplay::kDigits;
  digits.images.assign(CounterDisplay::kDigitImages, image);
  ObjectData counter;
  counter.flags = ObjectData::kValues;
  counter.counterBlock = CounterBlock{3, 0, 10}.Encode();
  counter.kindData = digits.Encode();
  defs.push_back(app.AddDefinition(kCounter, u"counter", counter.Encode(form)));

  RichTextBlock rich;
  rich.text = "{\\rtf1 x}";
  ObjectData richObject;
  richObject.kindData = rich.Encode();
  defs.push_back(app.AddDefinition(kRichText, u"rich", richObject.Encode(form)));

  SubApplicationRecord sub;
  sub.file = u"C:\\Work\\child.vln";
  sub.trailing = {1, 2};
  ObjectData subObject;
  subObject.kindData = sub.Encode(form);
  defs.push_back(app.AddDefinition(kSubApplication, u"sub", subObject.Encode(form)));

  EditData edit;
  edit.payload = {7, 7};
  ObjectData plugin;
  plugin.editData = edit.Encode();
  defs.push_back(app.AddDefinition(kFirstExtension, u"plug-in", plugin.Encode(form)));
  app.definitions.back().options = ObjectDef::kGlobal;

  Frame frame;
  frame.layers.resize(2);
  frame.layers[1].flags |= Layer::kWrapX | Layer::kXCoef;
  frame.layers[1].coefX = 0.5f;
  LayerEffect layerEffect;
  layerEffect.inkEffect = kInkShader;
  layerEffect.params = Params(0, {image});
  frame.layers[1].effect = layerEffect;
  frame.effect = FrameEffect{kInkShader, 0, Params(0, {image})};
  frame.fadeIn = fade;
  frame.fadeOut = fade;
  for (uint16_t def : defs) frame.Place(def, 10, 10);
  app.frames.push_back(frame);
  return app;
}

TEST(Damage, EveryStoredFormHasItsVariants) {
  EXPECT_NO_THROW(WriteApplication(EveryForm(TextForm::Ansi)));
  ExpectNames(VariantNames(EveryForm(TextForm::Wide)),
              {"plug-in entries counted far beyond the list", "plug-in names without their terminator in 0x2234",
               "movement plug-in name offset beyond its entry", "embedded file size 0xFFFFFFFF",
               "effect 0: parameter types beyond the bank", "effect offsets beyond the bank in 0x2243",
               "definition 1: effect parameters counted beyond their block",
               "layer effect values beyond the block (frame 0) in 0x3345",
               "frame effect values counted far beyond the record (frame 0) in 0x3349",
               "font records cut short in 0x6667", "sound items: name longer than the item",
               "music items: data size below the name's bytes", "bank offsets beyond the data in 0x5558",
               "fade-out parameter size 0xFFFFFFFF (frame 0)", "module name without its terminator (frame 0) in 0x333B",
               "definition 0: motif handle beyond the bank", "definition 1: offset at 6 beyond the data",
               "definition 1: movement of type 14: data size 0x00000019",
               "definition 1: movement of type 5: first node of size 0",
               "definition 1: transition at 54: module name beyond the data",
               "definition 1: frames counted far beyond the data", "definition 1: strings without terminators",
               "definition 2: paragraphs without terminators",
               "definition 4: display images counted far beyond the data",
               "definition 5: text length 0xFFFFFFFF", "definition 6: file name without terminator",
               "definition 7: edit data size 0xFFFFFFFC"});
}

}  // namespace
}  // namespace velm::appwriter
