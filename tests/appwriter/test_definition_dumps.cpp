// Definition data of every kind against byte dumps made by hand from the
// stored layouts: movements of each type, the kinds' blocks, plug-in edit
// data and the definitions' effect parameters.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app.h"
#include "byte_dumps.h"
#include "chunk_ids.h"
#include "fixtures.h"

namespace velm::appwriter {
namespace {

// A plug-in movement keeps offsets 12 to 25 for the player; a path's nodes
// follow its 10-byte head, each {previous size, size, speed, direction, dx,
// dy, x and y factors x 16384, length, pause, name}.
TEST(DefinitionDumps, PluginAndPathMovements) {
  PathMovement path;
  path.loop = 1;
  path.nodes = {Node(10, 0, 20, 5, u"A"), Node(0, -20, 40)};
  const std::vector<Movement> movements = {Movement::Plugin(u"mv", FourCC("B2SP"), {1, 2}), Movement::Path(path)};
  EXPECT_EQ(EncodeMovements(movements, TextForm::Wide),
            Hex("02 00 00 00"
                "24 00 00 00 42 32 53 50 2C 00 00 00 1C 00 00 00"  // name 36, "B2SP", data 44, 28 bytes
                "48 00 00 00 00 00 00 00 4C 00 00 00 3C 00 00 00"  // name 72, data 76, 60 bytes
                "6D 00 76 00 00 00 00 00"                          // "mv", padding
                "00 00 0E 00 01 00 00 00 00 00 00 00"              // plug-in movement
                "0000000000000000000000000000 01 02"               // the player's slot, then the parameters
                "00 00 00 00"                                      // "", padding
                "00 00 05 00 01 00 00 00 00 00 00 00"              // path
                "02 00 14 00 28 00 01 00 00 00"                    // 2 nodes, speeds 20 to 40, loop
                "00 14 14 00 0A 00 00 00 00 40 00 00 0A 00 05 00 41 00 00 00"  // right 10, pause 5, "A"
                "14 12 28 08 00 00 EC FF 00 00 00 C0 14 00 00 00 00 00"));     // up 20

  // ANSI data: names of one byte a character. The entry's name "" at 20, the
  // movement at 24, its nodes from 46.
  const Bytes ansi = EncodeMovements({Movement::Path(path)}, TextForm::Ansi);
  ASSERT_EQ(ansi.size(), 84u);
  EXPECT_EQ(Slice(ansi, 46, 81), Hex("00 12 14 00 0A 00 00 00 00 40 00 00 0A 00 05 00 41 00"
                                     "12 11 28 08 00 00 EC FF 00 00 00 C0 14 00 00 00 00"));
}

TEST(DefinitionDumps, PathNodeDirections) {
  struct Case {
    int16_t dx, dy;
    uint8_t direction;
  } cases[] = {{1, 0, 0}, {0, -1, 8}, {-1, 0, 16}, {0, 1, 24}, {5, 5, 28}, {-5, -5, 12}, {10, -1, 1}};
  for (const Case& c : cases) {
    PathMovement path;
    path.nodes = {Node(c.dx, c.dy)};
    EXPECT_EQ(path.Encode(TextForm::Wide).at(10 + 3), c.direction) << c.dx << "," << c.dy;
  }
  // A node of length 0 has no factors.
  PathMovement still;
  still.nodes = {Node(0, 0, 0)};
  EXPECT_EQ(Slice(still.Encode(TextForm::Wide), 14, 22), Hex("00 00 00 00 00 00 00 00"));
  PathMovement tooLong;
  tooLong.nodes = {Node(1, 1, 1, 0, std::u16string(120, u'n'))};
  EXPECT_THROW(tooLong.Encode(TextForm::Wide), std::length_error);
}

TEST(DefinitionDumps, BuiltInMovementData) {
  EXPECT_EQ(Movement::Mouse(-10, 10, -5, 5).typeData, Hex("F6 FF 0A 00 FB FF 05 00"));
  EXPECT_EQ(Movement::RaceCar(50, 10, 20, 30).typeData, Hex("32 00 0A 00 14 00 1E 00 00 00 03 00 01 00"));
  EXPECT_EQ(Movement::EightDirections(40, 5, 6).typeData, Hex("28 00 05 00 06 00 00 00 11 11 11 11"));
  EXPECT_EQ(Movement::Platform(60, 7, 8, 2, 250, 90).typeData, Hex("3C 00 07 00 08 00 02 00 FA 00 5A 00"));
  EXPECT_EQ(Movement::Platform(60, 7, 8, 2, 250, 90).player, 1);
}

// Text block: size, box, paragraph count, offsets, then {font, flags, colour, text}.
TEST(DefinitionDumps, TextBlock) {
  TextBlock text;
  text.width = 100;
  text.height = 20;
  text.paragraphs = {{1, Paragraph::kCentred, 0x00FF0000, u"Hi"}, {0, Paragraph::kRightAnswer, 0, u""}};
  EXPECT_EQ(text.Encode(TextForm::Wide), Hex("30 00 00 00 64 00 00 00 14 00 00 00 02 00 00 00 18 00 00 00 26 00 00 00"
                                             "01 00 01 00 00 00 FF 00 48 00 69 00 00 00"
                                             "00 00 00 01 00 00 00 00 00 00"));
  EXPECT_EQ(text.Encode(TextForm::Ansi), Hex("2C 00 00 00 64 00 00 00 14 00 00 00 02 00 00 00 18 00 00 00 23 00 00 00"
                                             "01 00 01 00 00 00 FF 00 48 69 00"
                                             "00 00 00 01 00 00 00 00 00"));
}

TEST(DefinitionDumps, CounterBlocks) {
  EXPECT_EQ((CounterBlock{5, -10, 100}.Encode()), Hex("0E 00 05 00 00 00 F6 FF FF FF 64 00 00 00"));

  CounterDisplay bar;
  bar.width = 100;
  bar.height = 8;
  bar.type = CounterDisplay::kHorizontalBar;
  bar.flags = CounterDisplay::kFromFarEnd;
  bar.fillStyle = 2;
  bar.colour1 = 0x0000FF;
  bar.colour2 = 0x00FF00;
  EXPECT_EQ(bar.Encode(), Hex("2A 00 00 00 64 00 00 00 08 00 00 00 00 00 03 00 00 01 00 00"
                              "02 00 00 00 00 00 00 00 00 00 FF 00 00 00 00 FF 00 00 00 00 00 00"));

  CounterDisplay digits;
  digits.type = CounterDisplay::kDigits;
  digits.player = 2;
  for (uint16_t i = 0; i < CounterDisplay::kDigitImages; ++i) digits.images.push_back(static_cast<uint16_t>(10 + i));
  EXPECT_EQ(digits.Encode(), Hex("32 00 00 00 00 00 00 00 00 00 00 00 02 00 01 00 00 00 00 00 0E 00"
                                 "0A 00 0B 00 0C 00 0D 00 0E 00 0F 00 10 00 11 00 12 00 13 00"
                                 "14 00 15 00 16 00 17 00"));  // '-', '+', '.', 'e'
}

// The file name fills a 260-character field: 260 bytes in ANSI data, 520 in
// wide data; the trailing data's offset counts from the record's start.
TEST(DefinitionDumps, SubApplicationRecord) {
  SubApplicationRecord sub;
  sub.width = 320;
  sub.height = 200;
  sub.startFrame = 2;
  sub.options = SubApplicationRecord::kOwnFrame | SubApplicationRecord::kStretch;
  sub.file = u"C:\\a.vln";
  sub.second = u"";
  sub.trailing = {0xDE, 0xAD};
  Bytes expected = Hex("26 02 00 00 40 01 00 00 C8 00 00 00 01 00 02 00 10 40 00 00 24 02 00 00 00 00 00 00"
                       "43 3A 5C 61 2E 76 6C 6E");
  expected.resize(28 + 520, 0);
  expected.push_back(0xDE);
  expected.push_back(0xAD);
  EXPECT_EQ(sub.Encode(TextForm::Ansi), expected);

  sub.second.reset();
  sub.trailing.clear();
  const Bytes wide = sub.Encode(TextForm::Wide);
  ASSERT_EQ(wide.size(), 28 + 520u);
  EXPECT_EQ(Slice(wide, 0, 36), Hex("24 02 00 00 40 01 00 00 C8 00 00 00 00 00 02 00 10 40 00 00 00 00 00 00"
                                    "00 00 00 00 43 00 3A 00 5C 00 61 00"));
  sub.file = std::u16string(260, u'x');
  EXPECT_EQ(sub.Encode(TextForm::Wide).size(), 28 + 520u);
  sub.file += u'x';
  EXPECT_THROW(sub.Encode(TextForm::Wide), std::length_error);
}

TEST(DefinitionDumps, RichTextAndEditData) {
  RichTextBlock rich;
  rich.options = RichTextBlock::kVerticalBar;
  rich.width = 200;
  rich.height = 100;
  rich.text = "{\\rtf1 Hi}";
  EXPECT_EQ(rich.Encode(), Hex("2A 00 00 00 00 00 00 00 02 00 00 00 FF FF FF 00 C8 00 00 00 64 00 00 00 00 00 00 00"
                               "0A 00 00 00 7B 5C 72 74 66 31 20 48 69 7D"));
  EditData edit;
  edit.version = 3;
  edit.payload = {1, 2};
  EXPECT_EQ(edit.Encode(), Hex("0E 00 00 00 00 00 00 00 03 00 00 00 01 02"));

  // A plug-in object: its edit data at 12 of the stored header, the kind's
  // identifier at 46, the obstacle type in bits 4-5 of the option byte, and
  // its qualifiers at 20, ended by 0xFFFF.
  ObjectData object;
  object.qualifiers = {5, 0};
  object.flags = ObjectData::kSprite;
  object.options = ObjectData::kVisibleAtStart | ObjectData::kBoxCollision;
  object.obstacle = kObstaclePlatform;
  object.identifier = FourCC("GE2B");
  object.editData = EditData().Encode();
  const Bytes data = object.Encode(TextForm::Wide);
  ASSERT_EQ(data.size(), 64 + 12u);
  EXPECT_EQ(GetU16(data, 12), 64);
  EXPECT_EQ(data[42], 0x2C);
  EXPECT_EQ(Slice(data, 46, 50), Hex("47 45 32 42"));
  EXPECT_EQ(Slice(data, 20, 36), Hex("05 00 00 00 FF FF FF FF FF FF FF FF FF FF FF FF"));
  object.qualifiers.assign(9, 1);
  EXPECT_THROW(object.Encode(TextForm::Wide), std::length_error);
}

// Chunk 0x2255: per definition {u32 size, {u32 effect, u32 count, values}}.
TEST(DefinitionDumps, DefinitionEffectParameters) {
  Application app;
  app.AddDefinition(kAnimatedObject, u"a", {});
  app.AddDefinition(kAnimatedObject, u"b", {});
  app.definitions[0].inkEffect = kInkShader;
  app.definitions[0].effectParams = Params(2, {9});
  app.definitions[1].options = ObjectDef::kGlobal;
  const AppFile file = WriteApplication(app);
  const ChunkRecord* effects = file.Find(chunk::kDefinitionEffects);
  ASSERT_NE(effects, nullptr);
  EXPECT_EQ(Slice(file.bytes, effects->bodyPos, effects->End()),
            Hex("0C 00 00 00 02 00 00 00 01 00 00 00 09 00 00 00  00 00 00 00"));
  const ChunkRecord* headers = file.Find(chunk::kDefinitionHeaders);
  EXPECT_EQ(Slice(file.bytes, headers->bodyPos, headers->End()),
            Hex("00 00 02 00 00 00 00 00 0D 00 00 00 00 00 00 00"    // shader ink effect
                "01 00 02 00 04 00 00 00 00 00 00 00 00 00 00 00"));  // global
}

}  // namespace
}  // namespace velm::appwriter
