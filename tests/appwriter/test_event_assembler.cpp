// The event assembler against byte dumps made by hand from the stored layout
// of event programs (events, conditions and actions, parameters by code,
// expression tokens), in wide and ANSI text.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "app.h"
#include "byte_dumps.h"
#include "chunk_ids.h"
#include "event_damage.h"
#include "event_text.h"

namespace velm::appwriter {
namespace {

// The one parameter of the one action of a program made of `param`; the
// parameter encoded on its own gives the same bytes.
Bytes ParamBytes(const std::string& param, TextForm form = TextForm::Wide) {
  // The parameter is the last thing written before `end`, in the only action of the only event, so
  // in the encoded program nothing follows it.
  const EventProgram p = AssembleEvents("event\n do system 0\n " + param + "\nend\n");
  std::vector<EventPlace> places;
  const Bytes bytes = p.EncodeEvents(form, &places);
  // Slicing to the end of the program, not by the parameter's own size word, keeps the helper
  // right for parameters whose size word is false: `14 size=99 1` states 0x63 bytes but writes 6.
  const Bytes inProgram = Slice(bytes, places[0].actions[0].params[0], bytes.size());
  EXPECT_EQ(EncodeParam(p.events[0].actions[0].params[0], form), inProgram) << param;
  return inProgram;
}

// Drops the data of the tokens and keeps the codes. A code holds the number in its high 16 bits
// and the type in its low 16, so `e(system, 1)`, type -1 and number 1, is 0x1FFFF.
std::vector<int32_t> Codes(const std::vector<ExprToken>& tokens) {
  std::vector<int32_t> codes;
  for (const ExprToken& t : tokens) codes.push_back(t.code);
  return codes;
}

// "Key X pressed: add 1 to the counter" (the counter set to its value plus 1).
const char* const kKeyPressed = R"(
    define points counter@3
    event
      if keyboard 0            ; key pressed
        14 'X'
      do points 80             ; set the counter
        22 e(points, 80) + 1
    end
  )";

TEST(EventDumps, KeyPressedAddsOneToTheCounter) {
  // The size word of an event is stored negated: 90 bytes give -90, which is FF A6, written low
  // byte first. The sizes of conditions, actions, parameters and tokens are positive, and each
  // covers its own header and what is nested in it: the condition's 22 are 16 of header and a
  // 6-byte parameter, the action's 52 are 14 of header and a 38-byte parameter.
  const Bytes expected = Hex(
      "A6 FF 01 01 00 00 00 00 00 00 00 00 00 00 00 00"  // size -90, one condition, one action
      "16 00 FA FF FF FF 00 00 00 00 00 00 01 00 01 00"  // (-6, ~0), 22 bytes, one parameter, identifier 1
      "06 00 0E 00 58 00"                                // code 14: the key 'X'
      "34 00 07 00 50 00 03 00 00 00 00 00 01 00"        // (7, 80) on definition 3, 52 bytes
      "26 00 16 00 00 00"                                // code 22, 38 bytes, word 0
      "07 00 50 00 0A 00 03 00 00 00"                    // token (7, 80): definition 3, index 0
      "00 00 02 00 06 00"                                // +
      "FF FF 00 00 0A 00 01 00 00 00"                    // the integer 1
      "00 00 00 00 06 00");                              // end
  // Checks the dump typed above before anything is compared with it: 16 bytes of event header, 22
  // of condition and 52 of action make 90. A slip in the hex then stops the test here instead of
  // looking like an encoder error.
  ASSERT_EQ(expected.size(), 90u);
  const EventProgram program = AssembleEvents(kKeyPressed);
  EXPECT_EQ(program.EncodeEvents(), expected);

  // The blocks: counts for type -6 (its condition 0 in slot 1), nothing else.
  Bytes blocks = Hex("45 52 3E 3E 2C 01 02 00 01 00"  // "ER>>", 300 objects, 2 infos, 1 player
                     "00 00 02 00 00 00 00 00 00 00 00 00 00 00"  // types -7 to -1
                     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"  // 0 to 9
                     "00 00"                                     // no qualifier
                     "45 52 65 73 5A 00 00 00"                   // "ERes" 90
                     "45 52 65 76 5A 00 00 00");                 // "ERev" 90
  // The bare program goes in unchanged between its 8-byte "ERev" header and the end mark, so both
  // parts of the test share one dump.
  blocks.insert(blocks.end(), expected.begin(), expected.end());
  const Bytes end = Hex("3C 3C 45 52");
  blocks.insert(blocks.end(), end.begin(), end.end());
  // The argument of Encode ends up in the header as the object info count, the word `02 00` in the
  // first row of the dump.
  EXPECT_EQ(program.Encode(2), blocks);
}

TEST(EventDumps, ConditionAndActionCodes) {
  const EventProgram p = AssembleEvents(R"(
    event
      if system 13
        14 1
      do active@9 4
        14 2
    end)");
  std::vector<EventPlace> places;
  const Bytes b = p.EncodeEvents(TextForm::Wide, &places);
  const size_t c = places[0].conditions[0].at, a = places[0].actions[0].at;
  // Offset 2 skips the item's size word. Condition numbers are stored complemented, action numbers
  // as they are: condition 13 of type -1 becomes ~13 = 0xFFF2 over 0xFFFF, action 4 of type 2
  // becomes 0x0004 over 0x0002.
  EXPECT_EQ(GetU32(b, c + 2), 0xFFF2FFFFu);
  // A condition's header is 16 bytes and an action's is 14. The two extra bytes, at offset 14,
  // hold the condition's identifier, so an offset worked out for one kind of item is wrong for the
  // other.
  EXPECT_EQ(places[0].conditions[0].params[0], c + 16);
  EXPECT_EQ(GetU32(b, a + 2), 0x00040002u);
  EXPECT_EQ(places[0].actions[0].params[0], a + 14);
  EXPECT_EQ(p.events[0].conditions[0].Code(), static_cast<int32_t>(0xFFF2FFFF));
}

// Each parameter form, as written in wide and ANSI programs.
TEST(EventDumps, ParameterForms) {
  // The text begins with the parameter's code, and the size word in the expected bytes counts
  // itself and the code word too. A position written with `bytes=20` keeps 20 data bytes and so
  // has size 24 (0x18); with `as=16` it keeps 22 and has 26 (0x1A); the full layout of codes 17
  // and 18 keeps 28 and has 32 (0x20).
  struct Case {
    const char* text;
    const char* wide;
    const char* ansi;  // null: as wide
  } cases[] = {
      {"1 active@5", "0A 00 01 00 00 00 05 00 02 00", nullptr},
      {"1 2@0x8003 index=7", "0A 00 01 00 07 00 03 80 02 00", nullptr},
      {"2 -2", "08 00 02 00 FE FF FF FF", nullptr},
      {"24 0x00112233", "08 00 18 00 33 22 11 00", nullptr},
      {"29 0x80000001", "08 00 1D 00 01 00 00 80", nullptr},
      {"14 'X'", "06 00 0E 00 58 00", nullptr},
      {"17 -1", "06 00 11 00 FF FF", nullptr},
      {"10 3 \"hi\"", "0C 00 0A 00 03 00 68 00 69 00 00 00", "0A 00 0A 00 03 00 68 69 00 00"},
      {"10 4", "08 00 0A 00 04 00 00 00", "08 00 0A 00 04 00 00 00"},
      {"16 x=10 y=-20 layer=2",
       "1A 00 10 00 FF FF 00 00 0A 00 EC FF 00 00 00 00 00 00 00 00 02 00 00 00 00 00", nullptr},
      {"9 parent=active@4 flags=3 x=1 y=2 dist=5 angle=6 dirs=0x101 place=7 def=8",
       "1E 00 09 00 04 00 03 00 01 00 02 00 05 00 06 00 01 01 00 00 02 00 00 00 00 00 07 00 08 00", nullptr},
      {"18 x=1 speed=50 def=2",
       "20 00 12 00 FF FF 00 00 01 00  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  02 00 32 00", nullptr},
      {"17 x=1 speed=50 def=2",
       "20 00 11 00 FF FF 00 00 01 00  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  02 00 32 00", nullptr},
      // A position in another code's layout: the record alone, with the
      // placement and definition, with the speed too; and a record cut short.
      {"17 as=16 x=1 speed=50 def=2",
       "1A 00 11 00 FF FF 00 00 01 00  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", nullptr},
      {"17 as=9 x=1 speed=50 def=2",
       "1E 00 11 00 FF FF 00 00 01 00  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  00 00 02 00", nullptr},
      {"16 as=21 x=1 def=2",
       "1E 00 10 00 FF FF 00 00 01 00  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  00 00 02 00", nullptr},
      {"9 as=18 x=1 speed=50 def=2",
       "20 00 09 00 FF FF 00 00 01 00  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  02 00 32 00", nullptr},
      {"17 as=16 x=1 bytes=20", "18 00 11 00 FF FF 00 00 01 00  00 00 00 00 00 00 00 00 00 00 00 00 00 00", nullptr},
      {"17 x=1 def=2 bytes=27",
       "1F 00 11 00 FF FF 00 00 01 00  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  02 00 00", nullptr},
      {"22 7", "16 00 16 00 00 00 FF FF 00 00 0A 00 07 00 00 00 00 00 00 00 06 00", nullptr},
      {"23 >= 5", "16 00 17 00 04 00 FF FF 00 00 0A 00 05 00 00 00 00 00 00 00 06 00", nullptr},
      {"46 <> \"ab\"", "18 00 2E 00 01 00 FF FF 03 00 0C 00 61 00 62 00 00 00 00 00 00 00 06 00",
       "16 00 2E 00 01 00 FF FF 03 00 0A 00 61 62 00 00 00 00 00 00 06 00"},
      {"25", "08 00 19 00 00 00 00 00", nullptr},
      {"42 >= 500 w4=2", "0E 00 2A 00 F4 01 00 00 02 00 00 00 04 00", nullptr},
      {"55 raw u8 1 i16 -2 u32 3 hex \"0A0b\"", "0D 00 37 00 01 FE FF 03 00 00 00 0A 0B", nullptr},
      {"64 \"abc\"", "0C 00 40 00 61 00 62 00 63 00 00 00", "08 00 40 00 61 62 63 00"},
      {"69 5 6", "12 00 45 00 00 00 00 00 05 00 00 00 06 00 00 00 FF FF", nullptr},
      {"69 words=0x10 ", "0A 00 45 00 10 00 00 00 FF FF", nullptr},
      {"31 short 2", "06 00 1F 00 02 00", nullptr},
      {"68 int 9", "08 00 44 00 09 00 00 00", nullptr},
      {"60 expr 1", "16 00 3C 00 00 00 FF FF 00 00 0A 00 01 00 00 00 00 00 00 00 06 00", nullptr},
      {"14 size=99 1", "63 00 0E 00 01 00", nullptr},
  };
  for (const Case& c : cases) {
    if (!c.wide) continue;
    EXPECT_EQ(ParamBytes(c.text), Hex(c.wide)) << c.text;
    // Only characters change their width between the two forms, so a case without text,
    // expressions included, must give identical bytes in both.
    EXPECT_EQ(ParamBytes(c.text, TextForm::Ansi), Hex(c.ansi ? c.ansi : c.wide)) << c.text;
  }
}

// The forms that only their routines read, under their codes.
TEST(EventDumps, FormsOfTheirRoutines) {
  ValueFilter filter;
  filter.flags = 0x0005;
  filter.flagMask = 0x10;
  filter.flagValue = 0x10;
  // The threshold is given as the bit pattern of a double: 0x3FF8000000000000 is 1.5 and appears
  // in the dump low byte first, ending in F8 3F.
  filter.tests[0] = {2, 3, 0x3FF8000000000000};  // value 2 < 1.5
  // A mark in the last of the four tests shows that unused tests are written too, at their fixed
  // places. After 4 bytes of size and code and 12 of flags, mask and value, each test takes 16
  // bytes, so this index lies at 4 + 12 + 3 * 16 = 64 and the whole parameter is 80 bytes (0x50).
  filter.tests[3].index = -1;
  const struct {
    EventParam param;
    const char* bytes;
  } cases[] = {
      {EveryParam(100, 7), "0C 00 0D 00 64 00 00 00 07 00 00 00"},
      {ZoneParam(2, -10, 20, 300, -1), "0C 00 02 00 F6 FF 14 00 2C 01 FF FF"},
      {ValueFilterParam(filter),
       "50 00 44 00 05 00 00 00 10 00 00 00 10 00 00 00"
       " 02 00 00 00 03 00 00 00 00 00 00 00 00 00 F8 3F"
       " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
       " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
       " FF FF FF FF 00 00 00 00 00 00 00 00 00 00 00 00"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(c.bytes), EncodeParam(c.param)) << c.bytes;
}

// Fixed-width texts: wide programs hold their characters in UTF-16 units,
// ANSI programs one byte each; a text is cut to its width.
TEST(EventDumps, FixedWidthTexts) {
  struct Case {
    const char* text;
    // The two sizes differ by one byte for each character the parameter has room for: 136 - 72 =
    // 64 for code 6, and 742 - 374 = 368 for code 33, which is 260 for the first text and 108 for
    // the second. The text in the case does not change them, since unused room is still written.
    size_t wideSize, ansiSize;
    std::vector<std::pair<size_t, size_t>> textsAt;  // {wide offset, ANSI offset} of each text
  } cases[] = {
      {"6 \"boom\" handle=2 flags=1", 136, 72, {{8, 8}}},
      {"36 \"tune\"", 136, 72, {{8, 8}}},
      {"33 \"run.exe\" \"-x\" flags=1", 742, 374, {{6, 6}, {526, 266}}},
      {"38 \"Group\" id=3 password=\"pw\" last=9", 204, 108, {{8, 8}, {168, 88}}},
      {"40 \"file.txt\"", 524, 264, {{4, 4}}},
      {"63 \"file.txt\"", 524, 264, {{4, 4}}},
      {"57 \"name\" word=4", 70, 38, {{6, 6}}},
  };
  for (const Case& c : cases) {
    const Bytes wide = ParamBytes(c.text), ansi = ParamBytes(c.text, TextForm::Ansi);
    EXPECT_EQ(GetU16(wide, 0), c.wideSize) << c.text;
    EXPECT_EQ(GetU16(ansi, 0), c.ansiSize) << c.text;
    for (const auto& [w, a] : c.textsAt) {
      // The texts are plain ASCII of at least two characters. In a wide program the byte after the
      // first character is therefore the zero high half of its unit, and in an ANSI program it is
      // already the second character. A text written in the wrong width fails one of these four
      // checks.
      EXPECT_NE(wide[w], 0) << c.text;
      EXPECT_EQ(wide[w + 1], 0) << c.text;
      EXPECT_NE(ansi[a], 0) << c.text;
      EXPECT_NE(ansi[a + 1], 0) << c.text;
    }
  }
  const Bytes sound = ParamBytes("6 \"boom\" handle=2 flags=1");
  EXPECT_EQ(Slice(sound, 0, 18), Hex("88 00 06 00 02 00 01 00 62 00 6F 00 6F 00 6D 00 00 00"));
  const Bytes group = ParamBytes("38 \"G\" id=3 flags=1 password=\"p\" last=9", TextForm::Ansi);
  EXPECT_EQ(Slice(group, 0, 10), Hex("6C 00 26 00 01 00 03 00 47 00"));
  // The name at offset 8 has room for 80 characters, which puts the password at 88 in ANSI. The
  // password has room for 16, which puts `last` at 104. In a wide program the same fields lie at
  // 8, 168 and 200.
  EXPECT_EQ(Slice(group, 88, 90), Hex("70 00"));
  EXPECT_EQ(Slice(group, 104, 108), Hex("09 00 00 00"));
  // A text of the full width has no terminator; a longer one is cut.
  const Bytes full = ParamBytes("57 \"" + std::string(40, 'n') + "\"", TextForm::Ansi);
  // Six bytes before the text and 32 characters make 38. Byte 37 is the thirty-second 'n', where a
  // shorter text would have a zero; the other eight of the 40 are dropped.
  EXPECT_EQ(full.size(), 38u);
  EXPECT_EQ(full[37], 'n');
}

// Expressions keep the order of the text; parentheses, argument lists and
// unary minus become their tokens.
TEST(EventExpressions, TokensInTheOrderOfTheText) {
  using namespace evt;
  const int32_t C = kIntConstant, D = kDoubleConstant, S = kStringConstant;
  // No precedence is applied here: `2+3*4` and `(7*3)/2` keep their tokens where the text has
  // them. Unary minus has the same code as subtraction, so `3 - -2` gives two of them in a row. A
  // function token opens its own argument list, which is why `e(system, 1)(10)` has a closing
  // parenthesis but no opening one.
  struct Case {
    const char* text;
    std::vector<int32_t> codes;
  } cases[] = {
      {"2+3*4", {C, kAdd, C, kMultiply, C}},
      {"20/4/2", {C, kDivide, C, kDivide, C}},
      {"4 OR 1*3", {C, kOrOperator, C, kMultiply, C}},
      {"4 | 1 & 2 xor 3 ^ 2 % 5", {C, kOrOperator, C, kAnd, C, kXor, C, kPower, C, kModulo, C}},
      {"3 - -2", {C, kSubtract, kSubtract, C}},
      {"--2", {kSubtract, kSubtract, C}},
      {"(7*3)/2", {kOpenParenthesis, C, kMultiply, C, kCloseParenthesis, kDivide, C}},
      {"-(1)", {kSubtract, kOpenParenthesis, C, kCloseParenthesis}},
      {"5.9 AND 3", {D, kAnd, C}},
      {"\"ab\" + 1", {S, kAdd, C}},
      {"e(system, 1)(10)", {0x1FFFF, C, kCloseParenthesis}},
      {"e(system, 21)(\"abc\", 1, 2 + 1)", {0x15FFFF, S, kSeparator, C, kSeparator, C, kAdd, C, kCloseParenthesis}},
      {"e(active@3, 13)(e(system, 0){i32 1} + 2)", {0xD0002, 0xFFFF, kAdd, C, kCloseParenthesis}},
      {"e(keyboard, 0) * e(timer, 2)", {0xFFFA, kMultiply, 0x2FFFC}},
      {"tok(0x240000) + 1", {kCloseParenthesis, kAdd, C}},
  };
  for (const Case& c : cases) EXPECT_EQ(Codes(CompileExpression(c.text)), c.codes) << c.text;

  const std::vector<ExprToken> object = CompileExpression("e(active@0x8002, 16, index=5){i16 4}");
  ASSERT_EQ(object.size(), 1u);
  // For an object the data starts with the object definition and its index, both 16 bits wide, and
  // the values in braces follow: 0x8002, 5 and then the i16 4.
  EXPECT_EQ(object[0].data, Hex("02 80 05 00 04 00"));
  const std::vector<ExprToken> system = CompileExpression("e(system, 50){u32 0, i16 3}");
  // A system token has no object fields, so its data is just what the braces list: four bytes for
  // the u32 and two for the i16.
  EXPECT_EQ(system[0].data, Hex("00 00 00 00 03 00"));

  // 300 nested parentheses.
  const std::string deep = std::string(300, '(') + "1" + std::string(300, ')');
  const std::vector<ExprToken> tokens = CompileExpression(deep);
  // 300 opening parentheses, one constant and 300 closing ones. CompileExpression returns no end
  // token; that one is seen only in the encoded parameter.
  ASSERT_EQ(tokens.size(), 601u);
  EXPECT_EQ(tokens[299].code, kOpenParenthesis);
  EXPECT_EQ(tokens[300].code, C);
  EXPECT_EQ(tokens[600].code, kCloseParenthesis);
}

TEST(EventExpressions, ConstantsAndTheirSizes) {
  // The token takes 14 bytes (0x0E): 6 for code and size, then the 8 bytes of the double, 2.5
  // being 0x4004000000000000. With 6 bytes before it and the 6-byte end token, the parameter has
  // 26 (0x1A).
  EXPECT_EQ(ParamBytes("22 2.5"), Hex("1A 00 16 00 00 00  FF FF 17 00 0E 00 00 00 00 00 00 00 04 40  00 00 00 00 06 00"));
  // The sign remains a token of its own and the constant holds the magnitude, so 0x80000000 has to
  // be accepted as an integer constant although it is above the largest signed 32-bit value.
  EXPECT_EQ(ParamBytes("22 -0x80000000"), Hex("1C 00 16 00 00 00  00 00 04 00 06 00  FF FF 00 00 0A 00 00 00 00 80"
                                               "00 00 00 00 06 00"));
  // String constants: ((text bytes) | 1) + 7 bytes, the text's terminator included.
  for (const auto& [text, wide, ansi] : {std::tuple{"\"\"", 8, 8}, std::tuple{"\"a\"", 10, 8},
                                         std::tuple{"\"ab\"", 12, 10}, std::tuple{"\"abc\"", 14, 10}}) {
    // The size word of the first token lies at offset 10, after the parameter's 6 bytes and the
    // token's 4-byte code. The expected values are 6 bytes of code and size plus the text with its
    // terminator, rounded up to an even length: "ab" takes 6 bytes in wide text, giving 12, and 3
    // rounded up to 4 in ANSI, giving 10.
    EXPECT_EQ(GetU16(ParamBytes(std::string("45 ") + text), 10), wide) << text;
    EXPECT_EQ(GetU16(ParamBytes(std::string("45 ") + text, TextForm::Ansi), 10), ansi) << text;
  }
  // The "tokens" form writes exactly what it lists.
  EXPECT_EQ(ParamBytes("22 tokens 1 + ( end end"),
            Hex("28 00 16 00 00 00  FF FF 00 00 0A 00 01 00 00 00  00 00 02 00 06 00  00 00 22 00 06 00"
                "00 00 00 00 06 00  00 00 00 00 06 00"));
  // A size given by hand goes into the token as it stands, here 2 for a token of 6 bytes. The
  // parameter's own size still counts the bytes really written, 6 + 6 = 12, and no end token is
  // added.
  EXPECT_EQ(ParamBytes("22 tokens tok(7, size=2)"), Hex("0C 00 16 00 00 00 07 00 00 00 02 00"));
}

// Markers, groups, nested blocks and loops, with the flags, offsets and
// counts the encoding computes for them.
TEST(EventStructure, GroupsOrMarkersBlocksAndLoops) {
  const EventProgram p = AssembleEvents(R"(
    define hero active@1
    define enemies active@0x8001
    group "Enemies" inactive
    event
      if system 0 eachpass
      or
      if hero 3
        1 enemies
      lor
      if keyboard 1
        14 32
      do system 7
        39 "Enemies"
    end
    event
      if system 0
      block hero 2
    end
    event inner flags=0x0001
      if system 0
      block
    end
    event addflags=0x0100
      if system 0
    end
    endblock
    endblock
    event
      if system 0
      loop "walk" 3
    end
    event
      onloop "walk"
      do enemies 2
    end
    endgroup
  )");
  // The group line, `endgroup` and both `endblock` lines become events of their own, so six
  // written events make ten. Index 0 is the group, 1 to 4 are written events, 5 and 6 close the
  // blocks, 7 and 8 are the loop and its body, and 9 closes the group.
  ASSERT_EQ(p.events.size(), 10u);
  // Event 3 stands inside the first block and opens a second one, yet shows just the 0x0001 it was
  // given. Event 4 has no `flags=`, so its `addflags=0x0100` is joined to the computed 0x8000.
  const uint16_t flags[] = {0, evt::kOr, evt::kBlockOpen, 0x0001, 0x8100, evt::kInBlock, evt::kInBlock, 0, 0, 0};
  for (size_t i = 0; i < p.events.size(); ++i) EXPECT_EQ(p.Flags(i), flags[i]) << i;
  EXPECT_EQ(p.Flags(3), 0x0001);  // given flags replace the computed ones
  // The two kinds of marker set separate flags, and an event with both carries both, here with the
  // markers in the opposite order to the event above.
  EXPECT_EQ(AssembleEvents("event\n lor\n or\nend").Flags(0), evt::kOr | evt::kLogicalOr);

  std::vector<EventPlace> places;
  // Text changes the length of the items and with it the offsets after them, so the places are
  // taken afresh for each form and the checks below go through them rather than through fixed
  // offsets.
  for (TextForm form : {TextForm::Wide, TextForm::Ansi}) {
    const Bytes b = p.EncodeEvents(form, &places);
    // The group: condition (-1, 9) with its code-38 parameter.
    const size_t group = places[0].conditions[0].params[0];
    EXPECT_EQ(GetU32(b, places[0].conditions[0].at + 2), 0xFFF6FFFFu);
    // Past the size word come code 38, the flags with 1 for `inactive`, identifier 1 and the 'E'
    // of the name. The slice stops after one letter because the next byte depends on the text
    // form.
    EXPECT_EQ(Slice(b, group + 2, group + 9), Hex("26 00 01 00 01 00 45"));
    // The OR markers, and the group pointer: the group's event from the parameter.
    EXPECT_EQ(GetU32(b, places[1].conditions[1].at + 2), 0xFFE8FFFFu);
    // `or` and `lor` are stored as conditions in the places where they stand: the event has system
    // 0, the `or` marker, hero 3, the `lor` marker and keyboard 1 at indexes 0 to 4. The `lor`
    // marker is condition 24, since ~24 is 0xFFE7.
    EXPECT_EQ(GetU32(b, places[1].conditions[3].at + 2), 0xFFE7FFFFu);
    const size_t pointer = places[1].actions[0].params[0];
    // The offset is counted from the start of the pointer parameter, not from the field that holds
    // it. The group is the first event, at position 0, so the way back is exactly minus the
    // parameter's position.
    EXPECT_EQ(static_cast<int32_t>(GetU32(b, pointer + 4)), -static_cast<int32_t>(pointer)) << int(form);
    // The block's action (-1, 43) and its object list; the closing markers.
    EXPECT_EQ(Slice(b, places[2].actions[0].at + 2, places[2].actions[0].at + 6), Hex("FF FF 2B 00"));
    EXPECT_EQ(Slice(b, places[2].actions[0].params[0], places[2].actions[0].params[0] + 18),
              Hex("12 00 45 00 00 00 00 00 01 00 00 00 02 00 00 00 FF FF"));
    EXPECT_EQ(GetU32(b, places[5].conditions[0].at + 2), 0xFFD6FFFFu);
    // The loop: a constant name followed directly by the end token, then the count.
    const size_t name = places[7].actions[0].params[0];
    EXPECT_EQ(GetU32(b, places[7].actions[0].at + 2), 0x000EFFFFu);
    EXPECT_EQ(GetU16(b, name + 2), evt::kStringExpression);
    EXPECT_EQ(GetU32(b, name + 6), 0x0003FFFFu);
    // The second token is found by adding the first one's size word to its position, as a reader
    // of the program would do. This holds for both forms, though "walk" takes 10 bytes wide and 6
    // in ANSI. A zero code there is the end token, so the name is a single constant.
    EXPECT_EQ(GetU32(b, name + 6 + GetU16(b, name + 10)), 0u);
    EXPECT_EQ(GetU32(b, places[8].conditions[0].at + 2), 0xFFF0FFFFu);
    // Identifiers count the conditions from 1.
    EXPECT_EQ(GetU16(b, places[1].conditions[4].at + 14), 6);
    EXPECT_EQ(GetU32(b, places[9].conditions[0].at + 2), 0xFFF5FFFFu);
  }
  // Types -1 and -6 count up to their largest slots; the qualifier comes from its first use.
  EXPECT_EQ(p.ConditionCount(evt::kSystem), 43);
  EXPECT_EQ(p.ConditionCount(evt::kKeyboard), 3);
  // `hero 3` is a condition of type 2 but adds nothing to the count. Object types count from
  // number 80 on: 80 gives 1 and 82 gives 3, as HeaderCountsComputedOrGiven shows.
  EXPECT_EQ(p.ConditionCount(2), 0);
  EXPECT_EQ(p.Qualifiers(), (std::vector<std::pair<uint16_t, uint16_t>>{{0x8001, 2}}));
}

TEST(EventStructure, HeaderCountsComputedOrGiven) {
  EventProgram p = AssembleEvents(R"(
    event
      if counter@4 80
        23 = 1
      if active@0x8002 82
      if 32@0x8005 85
        1 question@0x8003
    end)");
  EXPECT_EQ(p.ConditionCount(7), 1);
  EXPECT_EQ(p.ConditionCount(2), 3);
  EXPECT_EQ(p.ConditionCount(32), 0);  // plug-ins report their own
  // The list is in order of first use, not sorted: 0x8005 comes from a condition's object and
  // 0x8003 from the parameter below it. Each entry pairs the qualifier with the type it was used
  // with.
  EXPECT_EQ(p.Qualifiers(),
            (std::vector<std::pair<uint16_t, uint16_t>>{{0x8002, 2}, {0x8005, 32}, {0x8003, 4}}));
  const Bytes computed = p.Encode(5);
  EXPECT_EQ(Slice(computed, 0, 10), Hex("45 52 3E 3E 2C 01 05 00 01 00"));
  // The counts start at offset 10 with type -7 and take two bytes each, so type t lies at 10 + 2 *
  // (t + 7), and type 7 at 38. The 17 types up to 9 end at 44, where the qualifier count and its
  // 4-byte entries begin.
  EXPECT_EQ(GetU16(computed, 10 + 2 * (7 + 7)), 1);
  EXPECT_EQ(Slice(computed, 44, 58), Hex("03 00 02 80 02 00 05 80 20 00 03 80 04 00"));

  p = AssembleEvents(R"(
    maxobjects 120
    objectinfos 9
    players 4
    count -1 2
    count 9 7
    qualifier 0x8001 3
    reserve 1000
    perblock 1
    event
      if active@0x8002 82
    end
    event
    end
    trailing u16 0
  )");
  const Bytes given = p.Encode(5);
  // The header lines of the text win over computed values and over the argument: the info count is
  // 9 although Encode is passed 5.
  EXPECT_EQ(Slice(given, 4, 10), Hex("78 00 09 00 04 00"));
  EXPECT_EQ(GetU16(given, 10 + 2 * 6), 2);
  EXPECT_EQ(GetU16(given, 10 + 2 * 16), 7);
  EXPECT_EQ(GetU16(given, 10 + 2 * 9), 3);  // type 2's count is computed
  // One given `qualifier` line replaces the computed list as a whole; the 0x8002 used by the first
  // event is absent.
  EXPECT_EQ(Slice(given, 44, 50), Hex("01 00 01 80 03 00"));
  // `reserve 1000` is written as it stands (0x3E8), although the program itself has only 50 bytes.
  EXPECT_EQ(Slice(given, 50, 58), Hex("45 52 65 73 E8 03 00 00"));
  // One "ERev" per event, the trailing bytes with the last.
  const Bytes program = p.EncodeEvents();
  EXPECT_EQ(Slice(given, 58, 66), Hex("45 52 65 76 20 00 00 00"));
  // The first block's data begins at 66 and has 0x20 bytes, an event header and a condition of 16
  // each, so the next header follows at once. The second block has 0x12: the 16 bytes of an empty
  // event and the 2 trailing ones.
  EXPECT_EQ(Slice(given, 66 + 0x20, 66 + 0x20 + 8), Hex("45 52 65 76 12 00 00 00"));
  EXPECT_EQ(Slice(given, given.size() - 4, given.size()), Hex("3C 3C 45 52"));
  EXPECT_EQ(program.size(), 0x20u + 0x12u);
  EXPECT_EQ(AssembleEvents("noqualifiers\nevent\n if active@0x8002 82\nend").Qualifiers().size(), 0u);
  // The parent of a position under code 17 too, in each layout and from the
  // 20 bytes that end with the parent's resolved index on; an i16 under 17
  // names none, whatever its value (-7 is 0xFFF9, a qualifier's bit and all),
  // nor does a code-17 parameter short of a position's fields.
  EXPECT_EQ(AssembleEvents("event\n if system 0\n do active@1 29\n  17 parent=active@0x8006 def=3\n"
                           "  17 as=16 parent=active@0x8007\n  17 as=9 parent=active@0x8008\n  17 5\n  17 -7\n"
                           "  17 raw u16 0x8009 hex \"00 00 00 00 00 00 00 00 00 00 00 00 00 00\" i16 2\n"
                           "  17 as=16 parent=active@0x800A bytes=20\n  17 as=16 parent=active@0x800B bytes=19\nend")
                .Qualifiers(),
            (std::vector<std::pair<uint16_t, uint16_t>>{{0x8006, 2}, {0x8007, 2}, {0x8008, 2}, {0x800A, 2}}));
}

// An ANSI application carries the ANSI form of its frames' programs.
TEST(EventStructure, FramesWriteTheProgramInTheApplicationsTextForm) {
  Application app;
  app.frames.emplace_back();
  app.frames[0].events = AssembleEvents(R"(
    event
      if system 15
        45 "abc"
      do system 2
        33 "run.exe" "-x"
    end)");
  for (TextForm form : {TextForm::Wide, TextForm::Ansi}) {
    app.text = form;
    const AppFile file = WriteApplication(app);
    const ChunkRecord* events = file.Find(chunk::kFrameEvents);
    ASSERT_NE(events, nullptr);
    const Bytes program = app.frames[0].events->EncodeEvents(form);
    const Bytes body = Slice(file.bytes, events->bodyPos, events->End());
    // The program ends four bytes before the end of the chunk, in front of the closing mark `3C 3C
    // 45 52`. Counting from the end keeps the check independent of the length of the header
    // blocks.
    EXPECT_EQ(Slice(body, body.size() - 4 - program.size(), body.size() - 4), program);
    // In order: event header, condition header, the parameter's size and code, its comparison
    // word, the string token, the end token, the action header and the code-33 parameter. "abc"
    // with its terminator takes 8 bytes wide and 4 in ANSI, hence 14 against 10 for the token.
    EXPECT_EQ(program.size(), form == TextForm::Wide ? 16u + 16 + 4 + 2 + 14 + 6 + 14 + 742
                                                     : 16u + 16 + 4 + 2 + 10 + 6 + 14 + 374);
  }
}

// The data size of the first parameter of a code in a program (0: none).
size_t HeadOf(const EventProgram& p, int16_t code) {
  for (const EventGroup& e : p.events)
    for (const auto* items : {&e.conditions, &e.actions})
      for (const EventItem& i : *items)
        for (const EventParam& q : i.params)
          if (q.code == code) return q.head.size();
  // An empty head also gives 0, so a caller can't tell it from a missing code. The cases below
  // expect 26 and 22, so either one fails them.
  return 0;
}

// Damaged programs: each named, each different, each written in both text
// forms; what the program lacks comes from events added for the purpose.
TEST(EventDamage, VariantsNameWhatTheyBreak) {
  const EventProgram program = AssembleEvents(kKeyPressed);
  const Bytes good = program.Encode(1);
  const std::vector<EventVariant> variants = DamagedEventPrograms(program);
  std::set<std::string> names;
  for (const EventVariant& v : variants) {
    // The cases further down look variants up by name, and a second variant with the same name
    // would be hidden by the first.
    EXPECT_TRUE(names.insert(v.name).second) << v.name;
    Bytes wide;
    // ASSERT_NO_THROW runs its statement in a block of its own, so `wide` has to be declared
    // outside it to be compared afterwards.
    ASSERT_NO_THROW(wide = v.program.Encode(1)) << v.name;
    ASSERT_NO_THROW(v.program.Encode(1, TextForm::Ansi)) << v.name;
    EXPECT_NE(wide, good) << v.name;
  }
  // Returns a reference into `variants`, or the undamaged program after recording the failure, so
  // a renamed variant is reported by name and the remaining cases still run.
  const auto find = [&](const std::string& name) -> const EventProgram& {
    for (const EventVariant& v : variants)
      if (v.name == name) return v.program;
    ADD_FAILURE() << name;
    return program;
  };
  struct Case {
    const char* name;
    // The predicates on bytes use the offsets of the KeyPressed dump: event header at 0, condition
    // at 16 with its type at 18, its parameter at 32, the action at 38, its parameter at 52 and
    // that one's first token at 58. For example, a size of -88 instead of -90 reads 0xFFA8. The
    // others look into the assembled program, because what they need was added to it and has no
    // offset known here.
    std::function<bool(const EventProgram&, const Bytes&)> holds;
  } cases[] = {
      {"event size 0", [](const EventProgram&, const Bytes& b) { return GetU16(b, 0) == 0; }},
      {"event size one word short", [](const EventProgram&, const Bytes& b) { return GetU16(b, 0) == 0xFFA8; }},
      {"event size positive", [](const EventProgram&, const Bytes& b) { return GetU16(b, 0) == 90; }},
      {"condition count one beyond the items", [](const EventProgram&, const Bytes& b) { return b[2] == 2; }},
      {"condition size 13", [](const EventProgram&, const Bytes& b) { return GetU16(b, 16) == 13; }},
      {"action size one word long", [](const EventProgram&, const Bytes& b) { return GetU16(b, 38) == 54; }},
      {"condition of type 200 (no dispatcher)", [](const EventProgram&, const Bytes& b) { return GetU16(b, 18) == 200; }},
      {"system condition 1000 (beyond its table)",
       [](const EventProgram&, const Bytes& b) { return GetU32(b, 18) == static_cast<uint32_t>(evt::Code(-1, ~1000)); }},
      {"parameter size 3", [](const EventProgram&, const Bytes& b) { return GetU16(b, 32) == 3; }},
      {"expression without its end",
       [](const EventProgram& p, const Bytes&) { return p.events[0].actions[0].params[0].tokens.back().code == evt::kIntConstant; }},
      {"token code 393216 as an operand", [](const EventProgram&, const Bytes& b) { return GetU32(b, 58) == 0x60000; }},
      {"block left open",
       [](const EventProgram& p, const Bytes&) {
         for (const EventGroup& e : p.events)
           if (!e.conditions.empty() && e.conditions[0].type == -1 && e.conditions[0].number == evt::kBlockEnd)
             return false;
         // The sample program has a single event and no block, so more than one event shows that a
         // block was added; without this check the untouched program would pass as well.
         return p.events.size() > 1;
       }},
      {"300 nested parentheses",
       [](const EventProgram& p, const Bytes&) { return p.events.back().actions[0].params[0].tokens.size() == 602; }},
      {"loop name without its data word",
       [](const EventProgram& p, const Bytes&) {
         for (const EventGroup& e : p.events)
           for (const EventItem& a : e.actions)
             if (a.type == -1 && a.number == evt::kStartLoop) return a.params[0].head.empty() && a.params[0].tokens.empty();
         // Reached when no loop start exists. Returning false makes a variant that lacks the thing
         // it should break fail, instead of passing for want of anything to look at.
         return false;
       }},
      {"group pointer beyond the program",
       [](const EventProgram& p, const Bytes&) {
         for (const EventGroup& e : p.events)
           for (const EventItem& a : e.actions)
             for (const EventParam& q : a.params)
               if (q.code == evt::kGroupPointer) return !q.target && GetU32(q.head, 0) == 0x7FFFFFF0u;
         return false;
       }},
      {"condition counts 0xFFFF", [](const EventProgram& p, const Bytes&) { return p.ConditionCount(-1) == 0xFFFF; }},
      // Cut where the record's next field begins: the shoot parameter keeps its
      // record, placement and definition (26 bytes), the creation parameter its
      // record (22 bytes).
      {"shoot position without its speed",
       [](const EventProgram& p, const Bytes&) { return HeadOf(p, evt::kShoot) == 26; }},
      {"create position without its placement",
       [](const EventProgram& p, const Bytes&) { return HeadOf(p, evt::kCreate21) == 22; }},
  };
  for (const Case& c : cases) {
    const EventProgram& p = find(c.name);
    EXPECT_TRUE(c.holds(p, p.EncodeEvents())) << c.name;
  }
}

TEST(EventDamage, RandomDamageRepeatsBySeed) {
  const EventProgram program = AssembleEvents(kKeyPressed);
  const Bytes good = program.EncodeEvents();
  int changed = 0;
  for (uint32_t seed = 0; seed < 1000; ++seed) {
    const Bytes once = RandomlyDamaged(program, seed).EncodeEvents(TextForm::Ansi);
    // Damaging the same program twice with one seed must give the same bytes, so a seed alone is
    // enough to bring a damaged program back. It also shows that the first call left `program` as
    // it was.
    EXPECT_EQ(RandomlyDamaged(program, seed).EncodeEvents(TextForm::Ansi), once) << seed;
    // `good` is in wide form, so this comparison needs the wide encoding and not the ANSI bytes in
    // `once`.
    if (RandomlyDamaged(program, seed).EncodeEvents() != good) ++changed;
  }
  // Some seeds may leave the bytes as they were, so the test asks for a large share of the 1000
  // and not for all of them.
  EXPECT_GT(changed, 800);
  // A program without events still has to come back with some damage, which then takes the form of
  // trailing bytes.
  EXPECT_FALSE(RandomlyDamaged(EventProgram{}, 1).trailing.empty());
}

TEST(EventText, MistakesNameTheirLine) {
  struct Case {
    const char* text;
    int line;
    const char* message;
  } cases[] = {
      {"event\n if keyboard 0\n", 1, "the event has no \"end\""},
      {"event\n 14 5\nend", 2, "needs a condition or action above it"},
      {"event\n if keyboard 0\n 22 1 +\nend", 3, "an operand is missing"},
      {"event\n if keyboard 0\n 22 (1\nend", 3, "\")\" is missing"},
      {"event\n if keyboard 0\n 22 e(system, 1)()\nend", 3, "at least one argument"},
      {"event\n if keyboard 0\n 31 5\nend", 3, "has no form of its own"},
      {"event\n if mouse 0\nend", 2, "unknown object \"mouse\""},
      {"event\n if counter 80\nend", 2, "needs @"},
      {"event\n do system 0\n if system 0\nend", 3, "cannot follow the event's actions"},
      {"define system counter@1", 1, "is a name of the language"},
      {"event\n if keyboard 0 frobnicate\nend", 2, "unknown option"},
      {"event\n if keyboard 0\n 14 70000\nend", 3, "out of range"},
      {"event\n if keyboard 0\n 40 \"a\nend", 3, "not closed"},
      {"event\n if keyboard 0\n 23 1 2\nend", 3, "at the end of the line"},
      {"\n\nfrobnicate", 3, "unknown statement"},
      {"event\n group \"g\"\nend", 2, "cannot stand inside an event"},
      {"event\nif keyboard 0\n 55 raw i64 1\nend", 3, "unknown data"},
      {"event\nif keyboard 0\n 22 12abc\nend", 3, "runs into a name"},
      {"event\ndo active@1 29\n 17 x=1 as=22\nend", 3, "a position is written as"},
      {"event\ndo active@1 29\n 17 x=1 bytes=0\nend", 3, "keeps at least one byte"},
      {"event\ndo active@1 29\n 16 x=1 bytes=23\nend", 3, "no more bytes than its layout"},
  };
  for (const Case& c : cases) {
    try {
      AssembleEvents(c.text);
      ADD_FAILURE() << c.text;
    } catch (const AssemblyError& e) {
      EXPECT_EQ(e.line, c.line) << c.text << ": " << e.what();
      // Only a part of the message is compared, so its remaining words can change without touching
      // this table.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.text << ": " << e.what();
    }
  }
  // A group name that nothing in the program defines has no position to point to, and getting from
  // this text to bytes must end in std::invalid_argument.
  EXPECT_THROW(AssembleEvents("event\n do system 6\n 39 nowhere\nend").EncodeEvents(), std::invalid_argument);
  // Two operands with no operator between them are refused, not taken as two expressions.
  EXPECT_THROW(CompileExpression("1 2"), AssemblyError);
}

}  // namespace
}  // namespace velm::appwriter
