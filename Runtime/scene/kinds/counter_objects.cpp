/*
 * Shows a number as digit images, a bar, an animation image, repeated lives images or text, for
 * scores, lives and counters. The value lives in CounterData: an integer is kept as its bitwise
 * complement, as in the application's score and lives arrays, and a double as it is. Creation
 * fills the limits, box and value from the definition; the handle routines copy a changed player
 * entry; the zone routine derives size and hot spot from the value. Displaying updates the zone
 * first, because the drawing uses that size and the bar length or image number left in BarLength.
 */
#include "scene/kinds/counter_objects.h"

#include <cstring>

#include "data/reader/object_def_data.h"
#include "objects/records/object_sprites.h"
#include "scene/frames/font_caches.h"
#include "scene/frames/shape_backdrops.h"
#include "scene/kinds/kind_common.h"
#include "scene/kinds/number_format.h"
#include "velm/bank.h"
#include "velm/display_window.h"
#include "velm/sprite.h"
#include "velm/surface_handle.h"

namespace velm {

namespace {

// Upper limit of both scores and lives; scores may also go down to its negative, while lives stop
// at 0.
constexpr int32_t kScoreLimit = 999999999;
constexpr int kDigitImages = 14;

// Text formats: a single right-aligned line centred vertically, measured or drawn.
constexpr unsigned kCounterTextFormat = DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;

// The application's media context is preferred, and the frame's own is the fallback when there is
// no application or it has none. Null when the object has no frame, so callers must be ready for
// that.
MediaContext* ContextOf(const ObjectRecord* object) {
  const RunFrame* run = object->Frame;
  if (run && run->App && run->App->Media) return run->App->Media;
  return run ? run->Media : nullptr;
}

bool ImageSize(const ObjectRecord* object, uint32_t image, ImageInfo* info) {
  *info = {};
  // Image 0 counts as no image. The info was cleared above, so a call that ends before the lookup
  // leaves zero sizes.
  MediaContext* context = ContextOf(object);
  return image && context && GetImageInfo(context, image, info);
}

// The digit image of a character: 0-9, then '-', '+', '.', 'e'; -1 for others.
int DigitImageIndex(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  switch (c) {
    case L'-': return 10;
    case L'+': return 11;
    case L'.': return 12;
    case L'e':
    case L'E': return 13;
    default: return -1;
  }
}

// Only the low 16 bits of the type decide; the rest of the field is ignored.
bool IsInteger(const CounterData* counter) { return (counter->ValueType & 0xFFFF) == 0; }

// Gives the raw stored bits, still complemented: a value of 5 comes back as -6. Code that wants
// the number goes through CounterValue, while the player comparison wants exactly this form.
int32_t StoredInteger(const CounterData* counter) {
  int32_t stored;
  std::memcpy(&stored, counter->Value, 4);
  return stored;
}

// The player's entry of the application's array, or null.
int32_t* PlayerEntry(const ObjectRecord* object, const CounterData* counter, bool lives) {
  const PlayerApp* app = object->Frame ? object->Frame->App : nullptr;
  // Players are numbered from 1, so player 1 uses entry 0 and player 4 entry 3; other numbers have
  // no entry.
  if (!app || counter->Player < 1 || counter->Player > 4) return nullptr;
  int32_t* entries = lives ? app->PlayersLives : app->PlayersScores;
  return entries ? &entries[counter->Player - 1] : nullptr;
}

// A double as an integer, truncated and kept inside 32 bits.
int32_t TruncatedInt(double v) {
  // Only NaN differs from itself, and it becomes 0. The limits are tested before the cast because
  // converting a double outside the range of int32_t is undefined. So 3.9 gives 3, -3.9 gives -3
  // and 1e12 gives INT32_MAX.
  if (!(v == v)) return 0;
  return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(v);
}

// Brings the object's copy in line with the player's entry and returns 2 when it changed, 0 when
// it was equal or there is no entry to follow.
uint32_t HandlePlayerEntry(ObjectRecord* object, bool lives) {
  CounterData* counter = KindData<CounterData>(object);
  if (!counter) return 0;
  const int32_t* entry = PlayerEntry(object, counter, lives);
  if (!entry) return 0;
  // Both sides are compared in complemented form. A double is truncated and complemented first, so
  // 5.7 becomes -6 and equals an entry holding 5; the object then keeps its fraction.
  const int32_t stored = IsInteger(counter) ? StoredInteger(counter) : ~TruncatedInt(CounterNumber(counter));
  if (stored == *entry) return 0;
  // All eight bytes are cleared before four are written, so no half of an earlier double stays
  // behind the integer.
  std::memset(counter->Value, 0, 8);
  std::memcpy(counter->Value, entry, 4);
  counter->ValueType = kValueInteger;
  return 2;
}

// The bar's length in pixels for a full size: (value - minimum) over the
// range, within the box.
int32_t BarLength(const CounterData* counter, int32_t full) {
  // An empty or reversed range gives no bar, which also keeps the division below from dividing by
  // zero.
  if (counter->Maximum <= counter->Minimum || full <= 0) return 0;
  // Worked in doubles so that wide ranges don't overflow. With limits 0 to 200, a value of 50 and
  // a full size of 100 the length is 50 * 100 / 200 = 25.
  const double length = (CounterNumber(counter) - counter->Minimum) * full /
                        (static_cast<double>(counter->Maximum) - counter->Minimum);
  // Written as a negated test so that NaN also ends here, as do values at or below the minimum.
  if (!(length > 0)) return 0;
  return length >= full ? full : static_cast<int32_t>(length);
}

// The image an animation shows: (count - 1) x (value - minimum) over the
// range in 64 bits, kept inside the images.
uint32_t AnimationFrame(const CounterData* counter, uint32_t count) {
  if (count < 2 || counter->Maximum <= counter->Minimum) return 0;
  const double number = CounterNumber(counter);
  const int64_t value = number >= 4e18 ? INT64_C(4000000000000000000)
                        : number <= -4e18 ? -INT64_C(4000000000000000000)
                                          : static_cast<int64_t>(number);
  // Well inside 64 bits: the value is cut to +-4e18 only for doubles far
  // beyond any limit, and then falls on the first or last image anyway.
  const int64_t range = static_cast<int64_t>(counter->Maximum) - counter->Minimum;
  // The difference of two 32-bit limits may need 33 bits, hence the 64-bit offset. With five
  // images and limits 0 to 100, a value of 50 gives 4 * 50 / 100 = image 2, and 99 gives 3; the
  // last image appears only at the maximum.
  int64_t offset = value - counter->Minimum;
  if (offset < 0) return 0;
  if (offset > range) offset = range;
  const int64_t frame = static_cast<int64_t>(count - 1) * offset / range;
  return frame >= count ? count - 1 : static_cast<uint32_t>(frame);
}

// Lives images per row: at least one, even for an image wider than the box.
int32_t LivesPerRow(int32_t boxWidth, int32_t imageWidth) {
  // A box of 100 with images 30 wide takes 3 per row. A box of 20 would give 0, which is raised to
  // 1 because LivesZone divides by the result.
  const int32_t perRow = imageWidth > 0 ? boxWidth / imageWidth : 0;
  return perRow > 0 ? perRow : 1;
}

// A font set at run time wins over the one in the definition.
HFONT CounterFont(const ObjectRecord* object, const CounterData* counter, const CounterDisplayBlock& block) {
  return GetCachedFont(counter->FontOverride ? counter->FontOverride : block.Font, InkOf(object).BlitFlag());
}

int32_t ClampToInt(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v); }

void SetSize(ObjectRecord* object, int32_t width, int32_t height, int32_t hotX, int32_t hotY) {
  object->Width = width;
  object->Height = height;
  object->HotX = hotX;
  object->HotY = hotY;
}

// The zone of each display type.
void DigitsZone(ObjectRecord* object, const DefBytes& def, const CounterDisplayBlock& block) {
  wchar_t text[kNumberTextSize];
  FormatCounterText(object, text);
  int64_t width = 0;
  int32_t height = 0;
  for (const wchar_t* c = text; *c; ++c) {
    const int index = DigitImageIndex(*c);
    ImageInfo info;
    // Characters without a usable image add no width. DisplayCounterObject skips the same ones, so
    // the measured and the drawn number agree.
    if (index < 0 || !ImageSize(object, CounterBlockImage(def, block, static_cast<uint32_t>(index)), &info)) continue;
    width += info.width;
    if (info.height > height) height = info.height;
  }
  SetSize(object, ClampToInt(width), height, ClampToInt(width), height);
}

void BarZone(ObjectRecord* object, CounterData* counter, bool vertical, bool farEnd) {
  const int32_t length = BarLength(counter, vertical ? counter->BoxHeight : counter->BoxWidth);
  // The field has 16 bits, so the length is cut for storage; the object's size below still uses
  // the full length.
  counter->BarLength = static_cast<int16_t>(length > INT16_MAX ? INT16_MAX : length);
  // For a bar at the far end the hot spot is minus the unfilled part: a box of 100 with a length
  // of 25 gives 25 - 100 = -75. At a full bar it is 0, as for the near end.
  if (vertical)
    SetSize(object, counter->BoxWidth, length, 0, farEnd ? length - counter->BoxHeight : 0);
  else
    SetSize(object, length, counter->BoxHeight, farEnd ? length - counter->BoxWidth : 0, 0);
}

void LivesZone(ObjectRecord* object, CounterData* counter, const DefBytes& def, const CounterDisplayBlock& block) {
  ImageInfo info;
  // Held in 64 bits because a large count times the image width can exceed 32 bits.
  const int64_t lives = TruncatedInt(CounterNumber(counter));
  if (lives <= 0 || !ImageSize(object, CounterBlockImage(def, block, 0), &info) || !info.width || !info.height) {
    SetSize(object, 0, 0, 0, 0);
    return;
  }
  const int64_t w = info.width, h = info.height;
  // When the images fit in one row the zone shrinks to them: 3 lives of 30 pixels in a box of 100
  // make it 90 wide.
  if (lives * w <= counter->BoxWidth) {
    SetSize(object, ClampToInt(lives * w), info.height, 0, 0);
    return;
  }
  const int64_t perRow = LivesPerRow(counter->BoxWidth, info.width);
  // The row count is rounded up. Five lives at 3 per row give (5 + 2) / 3 = 2 rows, and the zone
  // takes the whole box width.
  SetSize(object, counter->BoxWidth, ClampToInt((lives + perRow - 1) / perRow * h), 0, 0);
}

void AnimationZone(ObjectRecord* object, CounterData* counter, const DefBytes& def, const CounterDisplayBlock& block) {
  const uint32_t frame = AnimationFrame(counter, CounterAnimationImageCount(def, block));
  // For an animation BarLength holds the image number instead of a length; DisplayCounterObject
  // draws from it.
  counter->BarLength = static_cast<int16_t>(frame > INT16_MAX ? INT16_MAX : frame);
  ImageInfo info;
  if (!CounterAnimationImageCount(def, block) || !ImageSize(object, CounterBlockImage(def, block, frame), &info)) {
    SetSize(object, 0, 0, 0, 0);
    return;
  }
  SetSize(object, info.width, info.height, info.hotX, info.hotY);
  // The box follows the image shown, so it can change from one value to the next. Without an image
  // the size becomes zero but the box keeps its last values.
  counter->BoxWidth = info.width;
  counter->BoxHeight = info.height;
}

void TextZone(ObjectRecord* object, CounterData* counter, const CounterDisplayBlock& block) {
  // The box is the answer when there is no surface to measure on or measuring fails.
  int32_t width = counter->BoxWidth, height = counter->BoxHeight;
  if (cSurfaceHandle* surface = KindWindowSurface(object)) {
    wchar_t text[kNumberTextSize];
    FormatCounterText(object, text);
    RECT r{0, 0, counter->BoxWidth, counter->BoxHeight};
    // DT_CALCRECT makes the call measure the text into r without drawing. The measured width
    // replaces the box width, but the height is never less than the box height.
    if (surface->DrawTextWide(text, -1, &r, kCounterTextFormat | DT_CALCRECT, counter->Colour1,
                              CounterFont(object, counter, block), 1, 0, 0, 0, 0, 0, 8)) {
      width = r.right - r.left;
      const int32_t measured = r.bottom - r.top;
      if (measured > height) height = measured;
    }
  }
  SetSize(object, width, height, width, height);
}

// Draws the bar through the shape drawing as shape backdrops are drawn: the
// display block describes the fill from 20 (its style), its data from 30
// (colour 1, or the motif's image; colour 2; the gradient's direction flags
// at 38, bit 0 vertical). A gradient runs from colour 1 toward the colour
// that the bar's length reaches between colours 1 and 2.
void DrawBar(ObjectRecord* object, const CounterData* counter, const DefBytes& def, const CounterDisplayBlock& block,
             cSurfaceHandle* surface, const KindInk& ink) {
  const bool vertical = block.Type == kCounterShowVerticalBar;
  const int32_t full = vertical ? counter->BoxHeight : counter->BoxWidth;
  ShapeRecord shape{};
  shape.shape = kShapeRectangle;
  shape.fill = def.U16(block.At + 20);
  shape.colour = counter->Colour1;
  shape.gradientFlags = def.U32(block.At + 38);
  shape.motif = def.U16(block.At + 30);
  if (shape.fill == kShapeFillGradient) {
    uint32_t reached = 0;
    for (int channel = 0; channel < 24; channel += 8) {
      const int32_t from = (counter->Colour1 >> channel) & 0xFF, to = (counter->Colour2 >> channel) & 0xFF;
      // Each 8-bit channel is mixed separately. From 0 to 200 with a bar of 25 out of 100 the
      // channel reaches 0 + 200 * 25 / 100 = 50. An empty box would divide by zero, so it keeps
      // colour 1.
      const int32_t c = full > 0 ? from + (to - from) * counter->BarLength / full : from;
      reached |= static_cast<uint32_t>(c & 0xFF) << channel;
    }
    // At the far end the bar grows the other way, so the two gradient colours change places and
    // colour 1 stays at the end where the bar begins.
    shape.colour = (block.Flags & kCounterFarEnd) ? reached : counter->Colour1;
    shape.secondColour = (block.Flags & kCounterFarEnd) ? counter->Colour1 : reached;
  }
  const RECT r = ObjectWindowRect(object);
  DrawShapeBackdrop(ContextOf(object), surface, shape, r.left, r.top, r.right - r.left, r.bottom - r.top,
                    ink.Transparent(), ink.Effect(), ink.Param, ink.BlitFlag());
  // The shape is drawn straight to the surface, so the changed window area is reported here.
  UpdateWindowArea(KindDisplay(object), &r);
}

void DrawLives(ObjectRecord* object, const CounterData* counter, const DefBytes& def, const CounterDisplayBlock& block,
               const KindInk& ink) {
  const uint32_t image = CounterBlockImage(def, block, 0);
  ImageInfo info;
  const int64_t lives = TruncatedInt(CounterNumber(counter));
  if (lives <= 0 || !ImageSize(object, image, &info) || !info.width || !info.height) return;
  const RECT r = ObjectWindowRect(object);
  // The number per row comes from the object's current rectangle, which is why the zone has to be
  // up to date before this runs.
  const int32_t perRow = LivesPerRow(r.right - r.left, info.width);
  // Drawing goes row by row and stops at the count of lives or the bottom of the rectangle,
  // whichever comes first, so a huge count can't keep it looping.
  int64_t drawn = 0;
  for (int32_t y = r.top; drawn < lives && y < r.bottom; y += info.height)
    for (int32_t i = 0; i < perRow && drawn < lives; ++i, ++drawn)
      DrawImageInWindow(KindDisplay(object), image, r.left + i * info.width, y, 0, ink.Word, ink.Param);
}

}  // namespace

uint32_t CounterObjectSize(const uint8_t*) { return kKindObjectSize; }

// Undoes the complement of a stored integer, so -6 is read as 5. StoreCounterValue is the matching
// writer, and the two must change together.
RunValue CounterValue(const CounterData* counter) {
  RunValue value{};
  if (IsInteger(counter)) {
    value.Type = kValueInteger;
    value.Int = ~StoredInteger(counter);
  } else {
    value.Type = kValueDouble;
    std::memcpy(&value.Double, counter->Value, 8);
  }
  return value;
}

void StoreCounterValue(CounterData* counter, const RunValue& value) {
  // Any type other than double is stored as an integer.
  counter->ValueType = value.Type == kValueDouble ? kValueDouble : kValueInteger;
  counter->ValueTypeTail = 0;
  if (counter->ValueType == kValueDouble) {
    std::memcpy(counter->Value, &value.Double, 8);
  } else {
    const int32_t stored = ~value.Int;
    std::memset(counter->Value, 0, 8);
    std::memcpy(counter->Value, &stored, 4);
  }
}

// Both value types as a double, which holds each 32-bit integer exactly.
double CounterNumber(const CounterData* counter) {
  const RunValue value = CounterValue(counter);
  return value.Type == kValueDouble ? value.Double : value.Int;
}

// The payload moves through the Double member whatever the type says, so an integer relies on Int
// lying in the same bytes.
void CopyRunValue(RunValue* to, const RunValue* from) {
  to->Type = from->Type;
  to->Double = from->Double;
}

// The buffer needs room for kNumberTextSize characters, as the callers here provide. It is left
// empty when the object has no counter data.
void FormatCounterText(const ObjectRecord* object, wchar_t* buffer) {
  const CounterData* counter = KindData<CounterData>(const_cast<ObjectRecord*>(object));
  buffer[0] = 0;
  if (!counter) return;
  const uint16_t flags = ReadCounterDisplay(KindDefinition(object)).Flags;
  const RunValue value = CounterValue(counter);
  if (value.Type == kValueDouble)
    FormatCounterDouble(buffer, flags, value.Double);
  else
    FormatIntPadded(buffer, value.Int, flags);
}

uint16_t CreateCounterObject(ObjectRecord* object, const uint8_t*, CreationInfo*) {
  CounterData* counter = KindData<CounterData>(object);
  // A result of 1 reports that there is no counter data to fill; success is 0.
  if (!counter) return 1;
  const DefBytes def = KindDefinition(object);
  const CounterDisplayBlock block = ReadCounterDisplay(def);
  // Cleared bytes would read as the integer -1, the complement of 0, so StoreCounterValue has to
  // run below even for a value of zero.
  std::memset(counter, 0, sizeof *counter);
  object->Width = object->Height = 1;
  counter->BoxWidth = counter->BoxHeight = 1;
  if (block.At) {
    counter->BoxWidth = block.BoxWidth;
    counter->BoxHeight = block.BoxHeight;
    if (block.Type == kCounterShowVerticalBar || block.Type == kCounterShowHorizontalBar) {
      counter->Colour1 = def.U32(block.At + 30);
      counter->Colour2 = def.U32(block.At + 34);
    } else if (block.Type == kCounterShowText) {
      counter->Colour1 = def.U32(block.At + 30);
      // The object holds one reference of its font while it exists.
      MediaContext* context = ContextOf(object);
      // The handle is remembered only when a reference was really taken, so destruction gives back
      // just what was acquired.
      if (block.Font && context && AddFontRef(context, block.Font)) counter->CachedFont = block.Font;
    }
  }
  RunValue value{};
  if (object->ObjectType == kTypeScore || object->ObjectType == kTypeLives) {
    const bool lives = object->ObjectType == kTypeLives;
    // Must be set before PlayerEntry, which reads the player number from the counter.
    counter->Player = static_cast<int16_t>(block.Player);
    counter->Maximum = kScoreLimit;
    counter->Minimum = lives ? 0 : -kScoreLimit;
    const int32_t* entry = PlayerEntry(object, counter, lives);
    // The entry is complemented here and again on storing, so Value ends up with the entry's own
    // bits and the handle routine sees no change until the entry moves. Without an entry the value
    // starts at 0.
    value.Int = entry ? ~*entry : 0;
  } else {
    CounterValues stored;
    // If the definition holds no values, the initial value and both limits stay 0; bars then have
    // no length and animations show their first image.
    if (ReadCounterValues(def, &stored)) {
      value.Int = stored.Initial;
      counter->Minimum = stored.Minimum;
      counter->Maximum = stored.Maximum;
    }
    counter->MinimumDouble = counter->Minimum;
    counter->MaximumDouble = counter->Maximum;
  }
  StoreCounterValue(counter, value);
  counter->LastDisplayed = -1;
  // Comes last because the size is worked out from the value, limits and box set above.
  UpdateObjectZone(object);
  return 0;
}

void DestroyCounterObject(ObjectRecord* object, int) {
  CounterData* counter = KindData<CounterData>(object);
  MediaContext* context = ContextOf(object);
  if (!counter) return;
  // Two references may be held, the definition's font from creation and the one set at run time.
  // Both handles are zeroed afterwards so they can't be released twice.
  ReleaseBankFont(context, counter->CachedFont);
  ReleaseBankFont(context, counter->FontOverride);
  counter->CachedFont = counter->FontOverride = 0;
}

// A plain counter follows no player entry, so there is nothing to bring up to date.
uint32_t HandleCounter(ObjectRecord*) { return 0; }
uint32_t HandleScore(ObjectRecord* object) { return HandlePlayerEntry(object, false); }
uint32_t HandleLives(ObjectRecord* object) { return HandlePlayerEntry(object, true); }

uint32_t CounterObjectZone(ObjectRecord* object) {
  CounterData* counter = KindData<CounterData>(object);
  if (!counter) return 0;
  const DefBytes def = KindDefinition(object);
  const CounterDisplayBlock block = ReadCounterDisplay(def);
  // Without a display block the object keeps the size it has, such as the 1 by 1 given at
  // creation.
  if (!block.At) return 0;
  switch (block.Type) {
    case kCounterShowDigits: DigitsZone(object, def, block); break;
    case kCounterShowVerticalBar:
    case kCounterShowHorizontalBar:
      BarZone(object, counter, block.Type == kCounterShowVerticalBar, block.Flags & kCounterFarEnd);
      break;
    case kCounterShowAnimation:
      // The same display type means one image repeated per life for lives, but an image chosen by
      // value for scores and counters.
      if (object->ObjectType == kTypeLives)
        LivesZone(object, counter, def, block);
      else
        AnimationZone(object, counter, def, block);
      break;
    case kCounterShowText: TextZone(object, counter, block); break;
    default: break;
  }
  return 0;
}

uint32_t DisplayCounterObject(ObjectRecord* object) {
  CounterData* counter = KindData<CounterData>(object);
  cSurfaceHandle* surface = KindWindowSurface(object);
  if (!counter || !surface) return 0;
  const DefBytes def = KindDefinition(object);
  const CounterDisplayBlock block = ReadCounterDisplay(def);
  if (!block.At) return 0;
  // The size follows the value shown now.
  UpdateObjectZone(object);
  const RunValue value = CounterValue(counter);
  // Records the whole number shown, with a double truncated.
  counter->LastDisplayed = value.Type == kValueDouble ? TruncatedInt(value.Double) : value.Int;
  const KindInk ink = InkOf(object);
  DisplayWindow* display = KindDisplay(object);
  // Read after the zone update, since the value may have changed the size and hot spot.
  const RECT r = ObjectWindowRect(object);
  switch (block.Type) {
    case kCounterShowDigits: {
      wchar_t text[kNumberTextSize];
      FormatCounterText(object, text);
      int32_t x = r.left;
      for (const wchar_t* c = text; *c; ++c) {
        const int index = DigitImageIndex(*c);
        ImageInfo info;
        const uint32_t image = index < 0 ? 0 : CounterBlockImage(def, block, static_cast<uint32_t>(index));
        // A character without an image is skipped and x stays put, leaving no gap.
        if (!ImageSize(object, image, &info)) continue;
        DrawImageInWindow(display, image, x, r.top, 0, ink.Word, ink.Param);
        x += info.width;
      }
      break;
    }
    case kCounterShowVerticalBar:
    case kCounterShowHorizontalBar: DrawBar(object, counter, def, block, surface, ink); break;
    case kCounterShowAnimation:
      if (object->ObjectType == kTypeLives) {
        DrawLives(object, counter, def, block, ink);
      } else if (CounterAnimationImageCount(def, block)) {
        // BarLength was set to the image number by the zone update, so the image drawn is the one
        // that was measured.
        DrawImageInWindow(display, CounterBlockImage(def, block, static_cast<uint16_t>(counter->BarLength)), r.left, r.top,
                          0, ink.Word, ink.Param);
      }
      break;
    case kCounterShowText: {
      wchar_t text[kNumberTextSize];
      FormatCounterText(object, text);
      // The draw call gets a copy because it takes a pointer to the rectangle; r remains the
      // object's area for the window update.
      RECT box = r;
      surface->DrawTextWide(text, -1, &box, kCounterTextFormat, counter->Colour1, CounterFont(object, counter, block),
                            1, ink.Effect(), ink.Param, ink.BlitFlag(), 0, 0, 8);
      UpdateWindowArea(display, &r);
      break;
    }
    default: break;
  }
  return 0;
}

void SetCounterFont(ObjectRecord* object, const LOGFONTW* font, const SIZE* box) {
  CounterData* counter = KindData<CounterData>(object);
  MediaContext* context = ContextOf(object);
  if (!counter) return;
  // Only the run-time font is replaced. The reference to the definition's font in CachedFont stays
  // until the object is destroyed.
  ReplaceBankFont(context, font, &counter->FontOverride);
  if (box) {
    counter->BoxWidth = box->cx;
    counter->BoxHeight = box->cy;
  }
  // A new font or box can change the text's size, so the zone is redone before drawing again. An
  // object without a display routine is only measured.
  UpdateObjectZone(object);
  if (object->DisplayRoutine) object->DisplayRoutine(object);
}

bool GetCounterFont(ObjectRecord* object, LOGFONTW* font) {
  CounterData* counter = KindData<CounterData>(object);
  MediaContext* context = ContextOf(object);
  if (!counter || !context) return false;
  // Uses the same preference as CounterFont, so the font reported is the one drawn with. The
  // caller's structure is written only on success.
  const uint32_t handle = counter->FontOverride ? counter->FontOverride : ReadCounterDisplay(KindDefinition(object)).Font;
  FontInfoW info{};
  if (!handle || !GetFontInfoW(context, handle, &info, 0)) return false;
  *font = info.font;
  return true;
}

void SetCounterColour(ObjectRecord* object, uint32_t colour) {
  CounterData* counter = KindData<CounterData>(object);
  if (!counter) return;
  // Colour 1 serves both text and bars, so either kind changes colour. It doesn't affect the size,
  // and a redraw is enough.
  counter->Colour1 = colour;
  if (object->DisplayRoutine) object->DisplayRoutine(object);
}

uint32_t GetCounterColour(ObjectRecord* object) {
  const CounterData* counter = KindData<CounterData>(object);
  return counter ? counter->Colour1 : 0;
}

}  // namespace velm
