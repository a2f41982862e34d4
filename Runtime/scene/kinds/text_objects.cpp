/*
 * Sizes an object to its word-wrapped text and draws that text in one font and colour. SourceOf
 * picks the string, font and flags, so measuring and drawing work from the same choice. The font
 * and colour setters raise TextChanged, and MeasureText answers it by working out the height
 * again, dropping the cached surface and lowering the flag. DisplayText copies a valid cached
 * surface as it is, and otherwise places and draws the text, filling the cache where the display
 * allows one. It does not compare the cache with the text, so code that changes the text must
 * raise TextChanged.
 */
#include "scene/kinds/text_objects.h"

#include <cstring>
#include <cwchar>

#include "data/reader/object_def_data.h"
#include "ground/records/player_memory.h"
#include "scene/frames/font_caches.h"
#include "scene/kinds/kind_common.h"
#include "velm/bank.h"
#include "velm/display_window.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace velm {

namespace {

constexpr int32_t kMaxTextHeight = 32767;
// These bits have the same values as the DT_ constants of DrawText, so the paragraph's flags pass
// through unconverted.
constexpr unsigned kAlignBits = 0x2F;  // horizontal and vertical alignment, single line

MediaContext* ContextOf(const ObjectRecord* object) {
  const RunFrame* run = object->Frame;
  return run && run->App ? run->App->Media : nullptr;
}

// The drawing format of a first paragraph's flags (DT_NOPREFIX,
// DT_EXPANDTABS, DT_WORDBREAK, DT_RTLREADING for right-to-left).
unsigned TextFormat(uint16_t flags) {
  // Flags 0x0406 keep 0x06 after the mask, which is DT_RIGHT with DT_VCENTER; bit 0x0400 lies
  // outside the mask and is turned into DT_RTLREADING separately.
  return (flags & kAlignBits) | DT_NOPREFIX | DT_EXPANDTABS | DT_WORDBREAK |
         ((flags & kParaRightToLeft) ? DT_RTLREADING : 0);
}

const wchar_t kEmpty[] = L"";

struct TextSource {
  TextParagraph First;  // font, flags and colour of the whole object
  const wchar_t* Text;  // the text shown
  HFONT Font;
  int NoSmoothing;
};

// Font, flags and colour come from paragraph 0 whichever paragraph is shown. A CurrentParagraph of
// 0 or more selects a definition paragraph, a negative one selects the object's buffer, and an
// absent paragraph or buffer gives the empty string, so Text is not left null by a missing source.
// A buffer's text is borrowed, not copied, so the result must not outlive it.
TextSource SourceOf(ObjectRecord* object, const TextObjectData* text) {
  TextSource source{};
  const TextBlockView block = ReadTextBlock(object);
  ReadParagraph(object, block, 0, &source.First);
  TextParagraph shown{};
  if (text->CurrentParagraph >= 0 && ReadParagraph(object, block, static_cast<uint32_t>(text->CurrentParagraph), &shown))
    source.Text = shown.Text;
  else if (text->CurrentParagraph < 0 && text->TextBuffer)
    source.Text = text->TextBuffer;
  else
    source.Text = kEmpty;
  source.NoSmoothing = InkOf(object).BlitFlag();
  // The object's own font wins over the paragraph's; an OwnFont of 0 means it has none.
  source.Font = GetCachedFont(text->OwnFont ? text->OwnFont : source.First.Font, source.NoSmoothing);
  return source;
}

void DropTextCache(TextObjectData* text) {
  if (text->TextCache) DeleteSurfaceHandle(text->TextCache);
  text->TextCache = nullptr;
}

// Objects of an application with a parent fail this test, so DisplayText draws them straight on
// the window.
bool IsDirect3D11TopApp(const ObjectRecord* object) {
  const PlayerApp* app = object->Frame ? object->Frame->App : nullptr;
  return (Host.DisplayFlags & 0x40) && app && !app->Parent;
}

// The text cache of a Direct3D 11 display, of the rectangle's size; false
// (and no cache) when no such surface can be made.
bool PrepareTextCache(TextObjectData* text, cSurfaceHandle* window, int width, int height) {
  // A valid surface of the right size is reused; with another size the same handle is created
  // again below.
  if (text->TextCache && text->TextCache->IsValid() && text->TextCache->GetWidth() == width &&
      text->TextCache->GetHeight() == height)
    return true;
  if (!text->TextCache) text->TextCache = NewSurfaceHandle();
  // Only a prototype of the display module will do: the library's own
  // stand-in would not draw on the display's surfaces.
  cSurfaceHandle* prototype = nullptr;
  GetSurfacePrototype(&prototype, window->GetDepth(), SURF_TYPE_MODULE5, SURF_DRIVER_D3D11);
  if (prototype && prototype->GetDriver() != SURF_DRIVER_D3D11) prototype = nullptr;
  if (!text->TextCache || !prototype || !text->TextCache->Create(width, height, prototype)) {
    // Dropping the handle on failure keeps DisplayText from finding a half-made cache; it draws on
    // the window instead.
    DropTextCache(text);
    return false;
  }
  return true;
}

}  // namespace

TextBlockView ReadTextBlock(const ObjectRecord* object) { return ReadTextBlock(KindDefinition(object)); }

bool ReadParagraph(const ObjectRecord* object, const TextBlockView& block, uint32_t index, TextParagraph* out) {
  return ReadParagraph(KindDefinition(object), block, index, out);
}

uint32_t TextObjectSize(const uint8_t*) { return kKindObjectSize; }

uint16_t CreateTextObject(ObjectRecord* object, const uint8_t*, CreationInfo* info) {
  TextObjectData* text = KindData<TextObjectData>(object);
  if (!text) return 1;
  // Zeroing selects paragraph 0 and no own font, and leaves no cache or buffer pointer for later
  // calls to free.
  std::memset(text, 0, sizeof *text);
  const TextBlockView block = ReadTextBlock(object);
  TextParagraph first{};
  ReadParagraph(object, block, 0, &first);
  text->BoxWidth = object->Width = block.BoxWidth;
  text->BoxHeight = object->Height = block.BoxHeight;
  text->ParagraphCount = static_cast<int32_t>(block.Count);
  text->TextColour = first.Colour;
  text->CreationFlags = static_cast<uint8_t>(info ? info->Flags : 0);
  // Raised so that the first MeasureText does its work instead of returning early.
  text->TextChanged = 1;
  if (info && (info->Flags & kCreatePlacedText)) {
    // A placed text keeps its first paragraph in its own buffer; without
    // memory it shows the paragraph.
    const size_t bytes = (std::wcslen(first.Text) + 1) * sizeof(wchar_t);
    void* buffer = nullptr;
    // The limit is there because TextBufferSize holds 32 bits. Filling the buffer does not select
    // it: CurrentParagraph is still 0, and SourceOf turns to the buffer only when that is
    // negative.
    if (bytes <= UINT32_MAX && TryMalloc(bytes, &buffer)) {
      std::memcpy(buffer, first.Text, bytes);
      text->TextBuffer = static_cast<wchar_t*>(buffer);
      text->TextBufferSize = static_cast<uint32_t>(bytes);
    }
  }
  return 0;
}

void DestroyTextObject(ObjectRecord* object, int) {
  TextObjectData* text = KindData<TextObjectData>(object);
  if (!text) return;
  FreeAndClear(text->TextBuffer);
  text->TextBufferSize = 0;
  DropTextCache(text);
  ReleaseBankFont(ContextOf(object), text->OwnFont);
  // With the handle released, a zero here makes any later lookup fall back to the first
  // paragraph's font.
  text->OwnFont = 0;
}

uint32_t HandleTextObject(ObjectRecord*) { return 0; }

uint32_t MeasureText(ObjectRecord* object) {
  TextObjectData* text = KindData<TextObjectData>(object);
  if (!text || !text->TextChanged) return 1;
  const RunFrame* run = object->Frame;
  RECT r;
  // The rectangle is in window coordinates, the object's position less the frame's scroll, and
  // starts out with the full size of the box.
  r.left = object->X - (run ? run->ScrollX : 0);
  r.top = object->Y - (run ? run->ScrollY : 0);
  r.right = r.left + text->BoxWidth;
  r.bottom = r.top + text->BoxHeight;
  object->Width = static_cast<int16_t>(text->BoxWidth);
  object->Height = static_cast<int16_t>(text->BoxHeight);
  object->HotX = object->HotY = 0;
  const TextSource source = SourceOf(object, text);
  const uint16_t flags = source.First.Flags;
  cSurfaceHandle* surface = KindWindowSurface(object);
  const bool top = !(flags & (kParaCentredVertically | kParaBottom));
  // Only top-aligned or single-line text shrinks or grows the object to its measured height.
  // Several lines that are centred or at the bottom keep the box height, because DisplayText needs
  // the spare room to place them.
  if ((top || (flags & kParaSingleLine)) && surface) {
    if (surface->DrawTextWide(source.Text, -1, &r, TextFormat(flags) | DT_CALCRECT, text->TextColour, source.Font, 1,
                              0, 0, 0, 0, 0, 8)) {
      // The subtraction is done in 64 bits so that extreme coordinates cannot overflow before the
      // clamp to 0..32767. A top of 100 and a measured bottom of 148 give a height of 48.
      const int64_t height = static_cast<int64_t>(r.bottom) - r.top;
      object->Height = static_cast<int32_t>(height > kMaxTextHeight ? kMaxTextHeight : height < 0 ? 0 : height);
    }
  }
  // The cached surface shows the text before the change, so it goes before the flag is lowered.
  DropTextCache(text);
  text->TextChanged = 0;
  return 1;
}

uint32_t DisplayText(ObjectRecord* object) {
  TextObjectData* text = KindData<TextObjectData>(object);
  if (!text) return 0;
  cSurfaceHandle* window = KindWindowSurface(object);
  const KindInk ink = InkOf(object);
  const RECT rect = ObjectWindowRect(object);
  if (text->TextCache && window && text->TextCache->IsValid()) {
    // The ink is applied at each copy and not stored in the surface, so a change of ink needs no
    // new cache. The offsets repeat the vertical placement found when the cache was filled.
    text->TextCache->Blit(window, rect.left + text->TextCacheX, rect.top + text->TextCacheY, 1, ink.Effect(), ink.Param,
                          0);
    return 0;
  }
  const TextSource source = SourceOf(object, text);
  unsigned format = TextFormat(source.First.Flags);
  RECT r = rect;
  // Several lines aligned to the bottom or centred vertically: the wrapped
  // text's height places it; a single line keeps the format's own alignment.
  if ((format & (DT_VCENTER | DT_BOTTOM)) && !(format & DT_SINGLELINE)) {
    int32_t height = r.bottom - r.top;
    RECT measured = r;
    if (window && window->DrawTextWide(source.Text, -1, &measured, format | DT_CALCRECT, text->TextColour, source.Font,
                                       1, 0, 0, 0, 0, 0, 8))
      height = measured.bottom - measured.top;
    if (format & DT_BOTTOM) {
      // In a rectangle 100 high, text 40 high starts 60 below the top. Text taller than the
      // rectangle starts above it.
      r.top = r.bottom - height;
    } else {
      // With heights 100 and 40, d is 30 and both edges move inwards by 30. Text 140 high gives
      // -20, which widens the rectangle by 20 on each side.
      const int32_t d = ((r.bottom - r.top) - height) / 2;
      r.top += d;
      r.bottom -= d;
    }
    // The rectangle now carries the alignment, so the text is drawn from its top.
    format &= ~static_cast<unsigned>(DT_VCENTER | DT_BOTTOM);
  }
  if (window && r.bottom > r.top) {
    int drawn = 0;
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (IsDirect3D11TopApp(object) && width > 0 && PrepareTextCache(text, window, width, height)) {
      RECT inside{0, 0, width, height};
      text->TextCache->BeginRendering(1, 0);
      // Drawn without ink effect, since the copy to the window below applies it.
      drawn = text->TextCache->DrawTextWide(source.Text, -1, &inside, format, text->TextColour, source.Font, 1, 0, 0,
                                            source.NoSmoothing, 0, 0, 8);
      text->TextCache->EndRendering();
      text->TextCache->BlitRect(window, r.left, r.top, 0, 0, width, height, 1, ink.Effect(), ink.Param, 0);
      // Kept relative to the object's rectangle, so the cache can still be placed after the object
      // has moved.
      text->TextCacheX = r.left - rect.left;
      text->TextCacheY = r.top - rect.top;
    } else {
      drawn = window->DrawTextWide(source.Text, -1, &r, format, text->TextColour, source.Font, 1, ink.Effect(),
                                   ink.Param, source.NoSmoothing, 0, 0, 8);
    }
    // The result is the height of the drawn text and trims the area to update; 0 leaves the whole
    // rectangle.
    if (drawn) r.bottom = r.top + drawn;
  }
  UpdateWindowArea(KindDisplay(object), &r);
  return 0;
}

void SetTextFont(ObjectRecord* object, const LOGFONTW* font, const RECT* box) {
  TextObjectData* text = KindData<TextObjectData>(object);
  if (!text) return;
  ReplaceBankFont(ContextOf(object), font, &text->OwnFont);
  if (box) {
    text->BoxWidth = object->Width = box->right - box->left;
    text->BoxHeight = object->Height = box->bottom - box->top;
  }
  // Setting the same colour again raises TextChanged and redisplays the object, after the font and
  // box are in place.
  SetTextColour(object, text->TextColour);
}

// Uses the same order of fonts as SourceOf. On failure the caller's description is left untouched.
bool GetTextFont(ObjectRecord* object, LOGFONTW* font) {
  TextObjectData* text = KindData<TextObjectData>(object);
  MediaContext* context = ContextOf(object);
  if (!text || !context) return false;
  TextParagraph first{};
  ReadParagraph(object, ReadTextBlock(object), 0, &first);
  const uint32_t handle = text->OwnFont ? text->OwnFont : first.Font;
  FontInfoW info{};
  if (!handle || !GetFontInfoW(context, handle, &info, 0)) return false;
  *font = info.font;
  return true;
}

void SetTextColour(ObjectRecord* object, uint32_t colour) {
  TextObjectData* text = KindData<TextObjectData>(object);
  if (!text) return;
  text->TextColour = colour;
  // Makes the next MeasureText drop the surface drawn in the old colour.
  text->TextChanged = 1;
  if (object->DisplayRoutine) object->DisplayRoutine(object);
  // An object without a motion area has nothing to mark.
  if (MotionArea* motion = object->Motion()) motion->Moved = 1;
}

uint32_t GetTextColour(ObjectRecord* object) {
  const TextObjectData* text = KindData<TextObjectData>(object);
  return text ? text->TextColour : 0;
}

}  // namespace velm
