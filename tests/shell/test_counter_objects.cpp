// Counters, scores and lives: the number texts of every display flag, the
// zone of each display type (bars, repeated lives, animation frames, digits),
// values held complemented, scores and lives following the application's
// entries, and what the digits and bars draw on a DIB.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kinds.h"
#include "objects/instances/object_instances.h"
#include "objects/records/object_sprites.h"
#include "scene/kinds/built_in_kinds.h"
#include "scene/kinds/counter_objects.h"
#include "scene/kinds/number_format.h"
#include "support/object_pass.h"
#include "velm/bank.h"
#include "velm/surface_handle.h"

namespace {

namespace aw = velm::appwriter;
using velm::ObjectRecord;

// The formatter is given no buffer size, so the array must have kNumberTextSize characters. The
// text is copied into the returned string before the array goes out of scope.
std::wstring IntText(int32_t value, uint32_t flags) {
  wchar_t buffer[velm::kNumberTextSize];
  velm::FormatIntPadded(buffer, value, flags);
  return buffer;
}

// FormatCounterDouble takes the flags before the value, the reverse of FormatIntPadded. Both
// arguments convert implicitly, so swapping them would still compile and give a wrong text.
std::wstring DoubleText(double value, uint32_t flags) {
  wchar_t buffer[velm::kNumberTextSize];
  velm::FormatCounterDouble(buffer, flags, value);
  return buffer;
}

TEST(CounterFormat, Integers) {
  struct Case {
    int32_t value;
    uint32_t flags;
    const wchar_t* text;
  };
  // The flags here are a digit count. 0 leaves the number as it is, 4 pads 42 to 0042 and cuts
  // 123456 to its last four digits, and the sign is not counted: -7 with 3 gives -007. INT32_MIN
  // is there because its magnitude, 2147483648, does not fit in an int32_t, so a plain negation
  // before taking the digits would overflow.
  const Case cases[] = {
      {42, 4, L"0042"},          {123456, 4, L"3456"},     {-7, 3, L"-007"},
      {-7, 0, L"-7"},            {0, 0, L"0"},             {999999999, 0, L"999999999"},
      {INT32_MIN, 0, L"-2147483648"}, {INT32_MIN, 2, L"-48"}, {5, 15, L"000000000000005"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, IntText(c.value, c.flags)) << c.value << " flags " << c.flags;
}

TEST(CounterFormat, Doubles) {
  constexpr uint32_t kFixed = velm::kCounterFixed, kDecimals = velm::kCounterDecimalsGiven;
  constexpr uint32_t kPad = velm::kCounterZeroPad;
  // The field holds the count less one, so significant(3) is 2 << 4, or 0x20. The bits below it
  // carry the padding count that some cases add, such as 6.
  auto significant = [](uint32_t n) { return (n - 1) << 4; };
  // decimals(0) adds no bits, so kDecimals has to say whether a count was given at all. With it
  // 2.5 is shown without decimals; without it the significant digits decide, as for 3.14.
  auto decimals = [](uint32_t n) { return n << 12; };
  struct Case {
    const char* what;
    double value;
    uint32_t flags;
    const wchar_t* text;
  };
  // Padding counts differently from the integer texts: the count of 6 covers the sign and the
  // point, so 1.5 becomes 0001.5 and -1.5 becomes -001.5, six characters both. It also cuts
  // nothing, since 123.25 with a count of 3 stays whole. The 2.5 shown with zero decimals is an
  // exact tie and goes to the even 2.
  const Case cases[] = {
      {"half", 0.5, 0, L"0.5"},
      {"exponent of two digits", 1e10, 0, L"1e+10"},
      {"small exponent", 1.5e-7, 0, L"1.5e-07"},
      {"six significant digits", 3.14159265, 0, L"3.14159"},
      {"negative", -2.25, 0, L"-2.25"},
      {"whole", 12.0, 0, L"12"},
      {"fixed, decimals given", 3.14159, kFixed | significant(3) | kDecimals | decimals(4), L"3.1416"},
      {"fixed, no decimals given", 3.14159, kFixed | significant(3), L"3.14"},
      {"fixed below one: as many decimals as digits, zeros removed", 0.5, kFixed | significant(3), L"0.5"},
      {"fixed below one keeps its digits", 0.123456, kFixed | significant(3), L"0.123"},
      {"fixed large value: shortest form", 123456789.0, kFixed | significant(3), L"1.23e+08"},
      {"fixed, zero decimals", 2.5, kFixed | significant(5) | kDecimals | decimals(0), L"2"},
      {"padded to the digit count", 1.5, kFixed | significant(4) | kDecimals | decimals(1) | kPad | 6, L"0001.5"},
      {"padded after the sign", -1.5, kFixed | significant(4) | kDecimals | decimals(1) | kPad | 6, L"-001.5"},
      {"padding only with the pad flag", 1.5, kFixed | significant(4) | kDecimals | decimals(1) | 6, L"1.5"},
      {"longer than the digit count", 123.25, kFixed | significant(6) | kDecimals | decimals(2) | kPad | 3,
       L"123.25"},
  };
  // One side is a std::wstring, so the texts are compared by content and not by pointer.
  for (const Case& c : cases) EXPECT_EQ(c.text, DoubleText(c.value, c.flags)) << c.what;
}

// The second argument is the number of significant digits and a third of -1 asks for the shortest
// form. Three digits can hold 100, while two cannot and force the exponent.
TEST(CounterFormat, NumberTextShortestFormHasNoTrailingPoint) {
  wchar_t buffer[velm::kNumberTextSize];
  velm::FormatNumberText(buffer, 3, -1, 100.0);
  EXPECT_STREQ(L"100", buffer);
  velm::FormatNumberText(buffer, 2, -1, 100.0);
  EXPECT_STREQ(L"1e+02", buffer);
  // Fixed forms too long for a counter's text fall back to the shortest.
  velm::FormatNumberText(buffer, 4, 15, 1e300);
  // Written out with 15 decimals, 1e300 would need 301 digits, a point and the decimals, 317
  // characters in all.
  EXPECT_STREQ(L"1e+300", buffer);
}

// A counter, score or lives definition without parts of its own.
aw::ObjectData CounterData(const aw::CounterDisplay& display, const aw::CounterBlock& block = {}) {
  aw::ObjectData data;
  data.flags = 0;
  // The blocks are encoded at this point, so a display must be complete, its images included,
  // before it is passed in.
  data.kindData = display.Encode();
  data.counterBlock = block.Encode();
  return data;
}

// Use this on objects of types 5 (score), 6 (lives) and 7 (counter). The qualified name is needed
// because CounterData on its own is the function above, which builds a definition and not run-time
// data.
velm::CounterData* Kind(ObjectRecord* object) { return velm::KindData<velm::CounterData>(object); }

std::wstring Shown(ObjectRecord* object) {
  wchar_t buffer[velm::kNumberTextSize];
  velm::FormatCounterText(object, buffer);
  return buffer;
}

// Every case creates one object at 200, 100 and reads the zone that creation gave it; nothing is
// drawn. The value travels by two ways at once, as the block's initial value and as the first
// lives entry, and the object's type decides which one counts.
TEST(CounterZone, EachDisplayType) {
  struct Case {
    const char* what;
    uint16_t type;  // ObjectType
    uint16_t display;
    uint16_t flags;
    int32_t boxWidth, boxHeight;
    int32_t value, minimum, maximum;  // counters: initial value; lives: the entry
    int imageWidth, imageHeight, images;  // images of 10 + i wide for animations
    int32_t width, height, hotX, hotY;
    int frame;  // animations: the image shown (-1: not checked)
  };
  using D = aw::CounterDisplay;
  // A bar's length is its share of the box: 25 of 0 to 100 in 100 pixels is 25. Lives fill rows of
  // 40 / 16 = 2 images, so 7 need 4 rows, 64 high, and the zone takes the box's width of 40; 2
  // lives in a single row take just 32. An image wider than the box still gets a row to itself.
  // For animations, 0 lies halfway over the nine steps between ten images, 4.5, which is cut to
  // image 4, 14 wide.
  const Case cases[] = {
      {"horizontal bar at a quarter", 7, D::kHorizontalBar, 0, 100, 12, 25, 0, 100, 0, 0, 0, 25, 12, 0, 0, -1},
      {"horizontal bar from the far end", 7, D::kHorizontalBar, D::kFromFarEnd, 100, 12, 25, 0, 100, 0, 0, 0, 25, 12,
       -75, 0, -1},
      {"vertical bar", 7, D::kVerticalBar, 0, 12, 100, 25, 0, 100, 0, 0, 0, 12, 25, 0, 0, -1},
      {"vertical bar from the far end", 7, D::kVerticalBar, D::kFromFarEnd, 12, 100, 25, 0, 100, 0, 0, 0, 12, 25, 0,
       -75, -1},
      {"bar of an empty range", 7, D::kHorizontalBar, 0, 100, 12, 25, 5, 5, 0, 0, 0, 0, 12, 0, 0, -1},
      {"bar below its minimum", 7, D::kHorizontalBar, 0, 100, 12, -50, 0, 100, 0, 0, 0, 0, 12, 0, 0, -1},
      {"bar above its maximum", 7, D::kHorizontalBar, 0, 100, 12, 150, 0, 100, 0, 0, 0, 100, 12, 0, 0, -1},
      {"7 lives of 16 in a 40 box", 6, D::kAnimation, 0, 40, 10, 7, 0, 0, 16, 16, 1, 40, 64, 0, 0, -1},
      {"2 lives fit in one row", 6, D::kAnimation, 0, 40, 10, 2, 0, 0, 16, 16, 1, 32, 16, 0, 0, -1},
      {"lives wider than the box", 6, D::kAnimation, 0, 40, 10, 3, 0, 0, 50, 50, 1, 40, 150, 0, 0, -1},
      {"no lives", 6, D::kAnimation, 0, 40, 10, 0, 0, 0, 16, 16, 1, 0, 0, 0, 0, -1},
      {"score range at 0", 7, D::kAnimation, 0, 0, 0, 0, -999999999, 999999999, 0, 8, 10, 14, 8, 0, 0, 4},
      {"below the minimum", 7, D::kAnimation, 0, 0, 0, -5, 0, 100, 0, 8, 10, 10, 8, 0, 0, 0},
      {"at the maximum", 7, D::kAnimation, 0, 0, 0, 100, 0, 100, 0, 8, 10, 19, 8, 0, 0, 9},
      {"beyond the maximum", 7, D::kAnimation, 0, 0, 0, 1000, 0, 100, 0, 8, 10, 19, 8, 0, 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    velmtest::ObjectPass pass;
    aw::CounterDisplay display;
    display.type = c.display;
    display.flags = c.flags;
    display.width = c.boxWidth;
    display.height = c.boxHeight;
    // Players count from 1, so this one reads entry 0 of the lives.
    display.player = 1;
    for (int i = 0; i < c.images; ++i)
      display.images.push_back(static_cast<uint16_t>(
          pass.AddImage(c.imageWidth ? c.imageWidth : 10 + i, c.imageHeight, 0, 0)));
    // The application's entries are held complemented like a counter's own value: 7 lives are
    // stored as -8.
    int32_t lives[4] = {~c.value, 0, 0, 0};
    pass.App()->PlayersLives = lives;
    const uint16_t def = pass.AddDefinition(CounterData(display, {c.value, c.minimum, c.maximum}), c.type);
    pass.Start();
    ObjectRecord* object = pass.Create(def, 200, 100);
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(c.width, object->Width);
    EXPECT_EQ(c.height, object->Height);
    EXPECT_EQ(c.hotX, object->HotX);
    EXPECT_EQ(c.hotY, object->HotY);
    if (c.frame >= 0) {
      // BarLength serves two purposes: for an animation it holds the index of the image shown.
      EXPECT_EQ(c.frame, Kind(object)->BarLength);
    }
    // The left edge is the position less the hot spot. A bar from the far end has a hot spot of
    // -75, so its left edge is at 275 and its right edge stays at 300 whatever its length.
    EXPECT_EQ(200 - c.hotX, object->Rect[0]);
    // The array is destroyed before the pass, which was declared earlier, so the application must
    // not keep a pointer to it.
    pass.App()->PlayersLives = nullptr;
  }
}

TEST(CounterZone, DigitsPlaceTheNumberByItsBottomRightCorner) {
  velmtest::ObjectPass pass;
  aw::CounterDisplay display;
  display.type = aw::CounterDisplay::kDigits;
  // Digit i is 10 + i wide; '-' 30 wide and 20 high.
  for (int i = 0; i < 10; ++i) display.images.push_back(static_cast<uint16_t>(pass.AddImage(10 + i, 16, 0, 0)));
  display.images.push_back(static_cast<uint16_t>(pass.AddImage(30, 20, 0, 0)));
  // The list has fourteen places: the ten digits, then '-', '+', '.' and 'e'. A 0 keeps the place
  // of a character without an image, so the ones after it do not shift.
  for (int i = 0; i < 3; ++i) display.images.push_back(0);  // no '+', '.' or 'e'
  const uint16_t def = pass.AddDefinition(CounterData(display, {-23, -100, 100}), 7);
  pass.Start();
  ObjectRecord* object = pass.Create(def, 300, 200);
  ASSERT_NE(nullptr, object);
  EXPECT_EQ(L"-23", Shown(object));
  // '-' is 30 wide, the 2 is 12 and the 3 is 13, 55 in all. The height is that of the tallest
  // image used, here the '-'.
  EXPECT_EQ(30 + 12 + 13, object->Width);
  EXPECT_EQ(20, object->Height);
  // A hot spot equal to the size puts the object's position at the bottom right corner, so a
  // longer number grows to the left: this one covers 245 to 300.
  EXPECT_EQ(object->Width, object->HotX);
  EXPECT_EQ(object->Height, object->HotY);
  EXPECT_EQ(300 - 55, object->Rect[0]);
  EXPECT_EQ(200 - 20, object->Rect[1]);
  // Characters without an image add nothing: a double shows its point.
  velm::RunValue half{};
  half.Type = velm::kValueDouble;
  half.Double = 2.5;
  // Storing works on the kind data alone, so the zone has to be recomputed from the object before
  // its size is read again.
  velm::StoreCounterValue(Kind(object), half);
  velm::UpdateObjectZone(object);
  EXPECT_EQ(L"2.5", Shown(object));
  // The point has no image and adds no width, leaving 12 for the 2 and 15 for the 5. With the '-'
  // gone the height falls back to 16.
  EXPECT_EQ(12 + 15, object->Width);
  EXPECT_EQ(16, object->Height);
}

TEST(CounterValue, HeldComplemented) {
  velmtest::ObjectPass pass;
  aw::CounterDisplay display;
  display.type = aw::CounterDisplay::kText;
  display.width = 50;
  display.height = 20;
  const uint16_t def = pass.AddDefinition(CounterData(display, {5, 0, 10}), 7);
  pass.Start();
  ObjectRecord* object = pass.Create(def, 0, 0);
  ASSERT_NE(nullptr, object);
  int32_t stored;
  // Value is raw storage that also serves for doubles, so its first four bytes are copied out
  // instead of being read through a cast pointer.
  std::memcpy(&stored, Kind(object)->Value, 4);
  // ~5 is -6. The complement applies to the value and not to the limits, which are checked below
  // in plain form. Code that reads Value directly must undo it; CounterValue does.
  EXPECT_EQ(-6, stored);
  EXPECT_EQ(0u, Kind(object)->ValueType);
  EXPECT_EQ(5, velm::CounterValue(Kind(object)).Int);
  EXPECT_EQ(L"5", Shown(object));
  EXPECT_EQ(0, Kind(object)->Minimum);
  // The limits are kept as doubles as well as integers.
  EXPECT_EQ(10.0, Kind(object)->MaximumDouble);
  // Nothing has been drawn yet. DisplayCounterObject puts the value it drew here, as the digits
  // test below checks.
  EXPECT_EQ(-1, Kind(object)->LastDisplayed);
}

TEST(CounterValue, ScoresAndLivesFollowTheirPlayersEntry) {
  struct Case {
    uint16_t type;
    int32_t minimum;
  };
  // The block passed on is the default one, so the limits checked below come from the type: a
  // score may go down to -999999999, lives stop at 0.
  for (const Case& c : {Case{5, -999999999}, Case{6, 0}}) {
    SCOPED_TRACE(c.type);
    velmtest::ObjectPass pass;
    int32_t entries[4] = {~1, ~20, ~3, ~4};
    if (c.type == 5)
      pass.App()->PlayersScores = entries;
    else
      pass.App()->PlayersLives = entries;
    aw::CounterDisplay display;
    display.type = aw::CounterDisplay::kText;
    display.player = 2;
    const uint16_t def = pass.AddDefinition(CounterData(display), c.type);
    pass.Start();
    ObjectRecord* object = pass.Create(def, 0, 0);
    ASSERT_NE(nullptr, object);
    // Player 2 reads entry 1, which holds ~20.
    EXPECT_EQ(20, velm::CounterValue(Kind(object)).Int);
    EXPECT_EQ(c.minimum, Kind(object)->Minimum);
    EXPECT_EQ(999999999, Kind(object)->Maximum);
    ASSERT_NE(nullptr, object->HandleRoutine);
    // The routine compares the object's value with the player's entry. It returns 0 when they
    // agree, and 2 after taking over a new value, so a second call with the same entry returns 0
    // again.
    EXPECT_EQ(0u, object->HandleRoutine(object));
    entries[1] = ~21;
    entries[0] = ~100;  // another player's entry changes nothing
    EXPECT_EQ(2u, object->HandleRoutine(object));
    EXPECT_EQ(21, velm::CounterValue(Kind(object)).Int);
    EXPECT_EQ(0u, object->HandleRoutine(object));
    // A double equal to the entry once truncated is no change either.
    velm::RunValue value{};
    value.Type = velm::kValueDouble;
    value.Double = 21.75;
    velm::StoreCounterValue(Kind(object), value);
    // The stored 21.75 is cut to 21, which equals the entry, so no change is reported.
    EXPECT_EQ(0u, object->HandleRoutine(object));
    entries[1] = ~22;
    EXPECT_EQ(2u, object->HandleRoutine(object));
    // A real change replaces the double by the entry's integer, and the value type goes back to 0.
    EXPECT_EQ(0u, Kind(object)->ValueType);
    // The entries go out of scope before the pass does. Clearing both pointers covers either type.
    pass.App()->PlayersScores = pass.App()->PlayersLives = nullptr;
  }
}

TEST(CounterValue, ScoreWithoutPlayerShowsZero) {
  velmtest::ObjectPass pass;
  aw::CounterDisplay display;
  display.type = aw::CounterDisplay::kText;
  display.player = 7;  // beyond the four players
  const uint16_t def = pass.AddDefinition(CounterData(display), 5);
  pass.Start();
  ObjectRecord* object = pass.Create(def, 0, 0);
  ASSERT_NE(nullptr, object);
  EXPECT_EQ(0, velm::CounterValue(Kind(object)).Int);
  // The handle routine is set even without a valid player, and finds nothing to follow.
  EXPECT_EQ(0u, object->HandleRoutine(object));
}

TEST(CounterValue, DefinitionWithoutDisplayBlockIsOnePixel) {
  velmtest::ObjectPass pass;
  aw::ObjectData data;
  data.flags = 0;
  // The value comes from this block, apart from the display, so it is 3 even though the object has
  // nothing to show it with.
  data.counterBlock = aw::CounterBlock{3, 0, 9}.Encode();
  const uint16_t def = pass.AddDefinition(data, 7);
  pass.Start();
  ObjectRecord* object = pass.Create(def, 10, 10);
  ASSERT_NE(nullptr, object);
  EXPECT_EQ(1, object->Width);
  EXPECT_EQ(1, object->Height);
  EXPECT_EQ(3, velm::CounterValue(Kind(object)).Int);
  // There is no pixel to check here: the call has to return normally for an object without display
  // data.
  velm::DisplayCounterObject(object);  // draws nothing
}

TEST(CounterValue, PartsLeavingNoRoomAreRefused) {
  velmtest::ObjectPass pass;
  aw::CounterDisplay display;
  display.type = aw::CounterDisplay::kText;
  aw::ObjectData data = CounterData(display);
  // The same kind of display is created without trouble when the flags are 0, so it is these extra
  // parts that make creation fail. The result is null and not an object with some parts left out,
  // so callers must check for it.
  data.flags = aw::ObjectData::kMovements | aw::ObjectData::kAnimations | aw::ObjectData::kSprite |
               aw::ObjectData::kValues;
  const uint16_t def = pass.AddDefinition(data, 7);
  pass.Start();
  EXPECT_EQ(nullptr, pass.Create(def, 0, 0));
}

// Drawing on a DIB section under the display.
velmtest::ObjectPass::Options OnDib() {
  velmtest::ObjectPass::Options options;
  options.surfaceType = SURF_TYPE_DIBSECTION;
  return options;
}

uint32_t Pixel(velmtest::ObjectPass& pass, int x, int y) {
  uint32_t colour = 0;
  GetWindowSurface(pass.Display(), 0)->GetPixel(x, y, &colour);
  // Colours are COLORREF values with red in the low byte; the top byte is masked off so that they
  // compare with plain constants. The tests take 0 to mean that nothing was drawn at that place.
  return colour & 0xFFFFFF;
}

TEST(CounterDisplay, DigitsLeftToRight) {
  velmtest::ObjectPass pass(OnDib());
  aw::CounterDisplay display;
  display.type = aw::CounterDisplay::kDigits;
  // Digit i: 10 wide, 12 high, of green 0x10 * (i + 1).
  for (uint32_t i = 0; i < 10; ++i)
    display.images.push_back(static_cast<uint16_t>(pass.AddImage(10, 12, 0, 0, 0x1000 * (i + 1))));
  for (int i = 0; i < 4; ++i) display.images.push_back(0);
  const uint16_t def = pass.AddDefinition(CounterData(display, {407, 0, 1000}), 7);
  pass.Start();
  // The position is the bottom right corner: three digits make 30 by 12 pixels, so the number
  // starts at 100, 50.
  ObjectRecord* object = pass.Create(def, 130, 62);
  ASSERT_NE(nullptr, object);
  ASSERT_EQ(100, object->Rect[0]);
  ASSERT_EQ(50, object->Rect[1]);
  velm::DisplayCounterObject(object);
  // Digit 4 has the colour 0x1000 * 5. Counting from i + 1 keeps digit 0 from being black, which
  // could not be told from an empty background.
  EXPECT_EQ(0x5000u, Pixel(pass, 105, 55));  // 4
  EXPECT_EQ(0x1000u, Pixel(pass, 115, 55));  // 0
  // Row 61 is the last one of the digits, 50 + 12 - 1.
  EXPECT_EQ(0x8000u, Pixel(pass, 125, 61));  // 7
  EXPECT_EQ(0u, Pixel(pass, 135, 55));      // nothing past the number
  EXPECT_EQ(407, Kind(object)->LastDisplayed);
}

TEST(CounterDisplay, GradientBarEndsAtTheColourItsLengthReaches) {
  for (bool farEnd : {false, true}) {
    SCOPED_TRACE(farEnd);
    velmtest::ObjectPass pass(OnDib());
    aw::CounterDisplay display;
    display.type = aw::CounterDisplay::kHorizontalBar;
    display.flags = farEnd ? aw::CounterDisplay::kFromFarEnd : 0;
    display.width = 200;
    display.height = 10;
    display.fillStyle = 2;
    display.colour1 = 0x000028;  // red 40 to red 240: the middle is red 140
    display.colour2 = 0x0000F0;
    const uint16_t def = pass.AddDefinition(CounterData(display, {50, 0, 100}), 7);
    pass.Start();
    ObjectRecord* object = pass.Create(def, 20, 30);
    ASSERT_NE(nullptr, object);
    // The value is half of the range, so the bar has 100 of its 200 pixels. The gradient belongs
    // to the full box, not to the visible part: at half length it reaches 40 + 200 / 2 = 140 and
    // not 240.
    ASSERT_EQ(100, object->Width);
    velm::DisplayCounterObject(object);
    const int left = object->Rect[0], right = object->Rect[2] - 1;
    const uint32_t start = Pixel(pass, left, 35), end = Pixel(pass, right, 35);
    // A bar from the far end starts at its right edge, so the first colour is on the right and the
    // colour reached is on the left.
    const uint32_t colour1End = farEnd ? end : start, reachedEnd = farEnd ? start : end;
    EXPECT_NEAR(40, static_cast<int>(colour1End & 0xFF), 3);
    EXPECT_NEAR(140, static_cast<int>(reachedEnd & 0xFF), 3);
    EXPECT_EQ(0u, colour1End & 0xFFFF00);
    // The right side of the rectangle is exclusive, so this pixel lies outside the bar.
    EXPECT_EQ(0u, Pixel(pass, object->Rect[2] + 1, 35));
  }
}

// A full bar is filled as its description says, whatever way the bar
// grows: the gradient's direction from its flags, a motif from its image.
TEST(CounterDisplay, BarFillsFollowTheirDescription) {
  struct Case {
    const char* what;
    uint16_t type, fill;
    uint32_t gradientFlags;
    int32_t width, height;
  } cases[] = {
      {"vertical bar, gradient across", aw::CounterDisplay::kVerticalBar, 2, 0, 100, 40},
      {"horizontal bar, gradient down", aw::CounterDisplay::kHorizontalBar, 2, 1, 100, 40},
      {"horizontal bar, gradient across", aw::CounterDisplay::kHorizontalBar, 2, 0, 100, 40},
      {"vertical bar, motif", aw::CounterDisplay::kVerticalBar, 3, 0, 30, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    velmtest::ObjectPass pass(OnDib());
    aw::CounterDisplay display;
    display.type = c.type;
    display.width = c.width;
    display.height = c.height;
    display.fillStyle = c.fill;
    display.gradientFlags = c.gradientFlags;
    display.colour1 = 0x000028;  // red 40 to red 240
    display.colour2 = 0x0000F0;
    // The motif is much smaller than the 30 by 20 bar, so it has to be repeated to reach the
    // corners and the middle that are checked.
    if (c.fill == 3) display.motif = static_cast<uint16_t>(pass.AddImage(4, 4, 0, 0, 0x00FF00));
    // At its maximum the bar fills its box, so the fill can be judged apart from the length.
    const uint16_t def = pass.AddDefinition(CounterData(display, {100, 0, 100}), 7);
    pass.Start();
    ObjectRecord* object = pass.Create(def, 20, 30);
    ASSERT_NE(nullptr, object);
    velm::DisplayCounterObject(object);
    const int left = object->Rect[0], top = object->Rect[1], right = object->Rect[2] - 1, bottom = object->Rect[3] - 1;
    ASSERT_EQ(c.width - 1, right - left);
    ASSERT_EQ(c.height - 1, bottom - top);
    if (c.fill == 3) {
      for (const POINT p : {POINT{left, top}, POINT{right, bottom}, POINT{(left + right) / 2, (top + bottom) / 2}})
        EXPECT_EQ(0x00FF00u, Pixel(pass, p.x, p.y)) << p.x << ", " << p.y;
      continue;
    }
    // Bit 0 of the gradient flags turns the gradient downwards. The bar's own direction has no
    // say: the vertical bar with flags 0 still changes from left to right.
    const bool down = c.gradientFlags & 1;
    const uint32_t first = Pixel(pass, left, top);
    const uint32_t across = Pixel(pass, right, top), below = Pixel(pass, left, bottom);
    EXPECT_NEAR(40, static_cast<int>(first & 0xFF), 4);
    // Going down, 200 levels over 40 rows make 5 a row, so the last row can be about a step short
    // of 240. The wider tolerance allows for that.
    EXPECT_NEAR(240, static_cast<int>((down ? below : across) & 0xFF), 8);
    // The corner along the other side must still have the first colour; it would be near 240 if
    // the direction were mixed up.
    EXPECT_NEAR(40, static_cast<int>((down ? across : below) & 0xFF), 4);
  }
}

TEST(CounterDisplay, LivesTiledRowByRow) {
  velmtest::ObjectPass pass(OnDib());
  int32_t lives[4] = {~5, 0, 0, 0};
  pass.App()->PlayersLives = lives;
  aw::CounterDisplay display;
  display.type = aw::CounterDisplay::kAnimation;
  display.player = 1;
  display.width = 40;
  display.images.push_back(static_cast<uint16_t>(pass.AddImage(16, 16, 0, 0, 0x00FF00)));
  const uint16_t def = pass.AddDefinition(CounterData(display), 6);
  pass.Start();
  ObjectRecord* object = pass.Create(def, 100, 100);
  ASSERT_NE(nullptr, object);
  velm::DisplayCounterObject(object);
  // Two a row: rows 0 and 1 full, one in row 2.
  EXPECT_EQ(0x00FF00u, Pixel(pass, 120, 125));
  // Rows start at 100, 116 and 132, so this is the fifth life, first in row 2.
  EXPECT_EQ(0x00FF00u, Pixel(pass, 101, 133));
  // The second place of row 2, from x 116 to 131, stays empty because there is no sixth life.
  EXPECT_EQ(0u, Pixel(pass, 120, 140));
  EXPECT_EQ(0u, Pixel(pass, 133, 101));  // the box's width holds two images only
  pass.App()->PlayersLives = nullptr;
}

// A counter shown as text takes a font set at run time (sharing the bank's
// identical font, holding one reference until it goes) and a colour, through
// the same calls as text objects.
TEST(CounterDisplay, FontAndColourOfATextCounter) {
  velmtest::ObjectPass pass;
  aw::CounterDisplay display;
  display.type = aw::CounterDisplay::kText;
  display.width = 80;
  display.height = 20;
  display.colour1 = 0x0000FF;
  const uint16_t def = pass.AddDefinition(CounterData(display, {7, 0, 10}), 7);
  pass.Start();
  ObjectRecord* object = pass.Create(def, 100, 40);
  ASSERT_NE(nullptr, object);
  LOGFONTW font = {};
  EXPECT_FALSE(velm::GetKindFont(object, &font)) << "no font in the definition";
  uint32_t colour = 0;
  // For a text counter the colour is the display's first colour, which is also where
  // SetKindTextColour writes below.
  ASSERT_TRUE(velm::GetKindTextColour(object, &colour));
  EXPECT_EQ(0x0000FFu, colour);
  LOGFONTW wanted = {};
  wanted.lfHeight = -13;
  wcscpy(wanted.lfFaceName, L"Tahoma");
  const SIZE box{120, 30};
  // The box passed with the font replaces the counter's own 80 by 20, and the object's height
  // follows it at once.
  velm::SetKindFont(object, &wanted, &box);
  ASSERT_TRUE(velm::GetKindFont(object, &font));
  EXPECT_EQ(-13, font.lfHeight);
  EXPECT_EQ(120, Kind(object)->BoxWidth);
  EXPECT_EQ(30, object->Height);
  // The font's handle is read now because the kind data goes away with the object, and it is
  // needed afterwards to look the font up in the bank.
  const uint32_t own = Kind(object)->FontOverride;
  ASSERT_NE(0u, own);
  velm::SetKindTextColour(object, 0x00FF00);
  EXPECT_EQ(0x00FF00u, Kind(object)->Colour1);
  velm::DestroyObjectInstance(object->Number, 1);
  FontInfoW info = {};
  // The font may be gone from the bank or still be there without references; both pass. A
  // reference kept after the object's end fails the test.
  EXPECT_FALSE(GetFontInfoW(pass.Context(), own, &info, 0) && info.refCount);
}

}  // namespace
