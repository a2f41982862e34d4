/*
 * Runs a rich-text object from creation to destruction: its definition is parsed into a
 * RichDocument, scroll bars are made as child windows of the frame window, and the text is drawn
 * onto the window surface. Changes collect as bits in UpdateFlags; HandleRichTextObject asks for a
 * display while a bit is set, and DisplayRichTextObject acts on the bits and clears them. The
 * document only borrows a device context for measuring or drawing, so its dc field is reset to
 * null after such work. Scroll limits come from the laid-out section bounds, so layout has to
 * precede any update of the bars.
 */
#include "scene/kinds/rich_text_object.h"

#include <algorithm>
#include <cstring>

#include "data/reader/byte_source.h"
#include "data/reader/object_def_data.h"
#include "display/windows/control_windows.h"
#include "document/document_dc.h"
#include "document/rich_document.h"
#include "drawing/render.h"
#include "ground/records/position_hooks.h"
#include "objects/records/kind_data.h"
#include "reader/rtf_reader.h"
#include "scene/kinds/kind_common.h"
#include "scene/kinds/rich_text_definition.h"
#include "scene/plugins/run_object_services.h"
#include "velm/display_window.h"
#include "velm/media.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace velm {

namespace {

// The view is this much smaller on the side of an asked-for bar until the
// bars' own size is known.
constexpr int32_t kBarAllowance = 12;
constexpr uint32_t kRenderAlways = 0xE;  // paragraphs, clipped, the view filled first
constexpr uint32_t kRenderPassThrough = kRichRedraw | kRichMoved | kRichResized | kRichShowBars;

bool IsDirect3D() { return (Host.DisplayFlags & kModeDisplayModule) != 0; }

// A device context to measure or draw with: the own surface's, the window's
// main surface's, or, when neither gives one, a memory context of the screen.
class ObjectDC {
 public:
  // Remembers which source supplied the context, because each is given back in a different way. At
  // most one of surface_, display_ and memory_ ends up set, and the destructor acts on that one.
  explicit ObjectDC(ObjectRecord* object) {
    RichTextData* data = RichTextOf(object);
    if (data && data->OwnSurface && (dc_ = data->OwnSurface->GetDC()) != nullptr) {
      surface_ = data->OwnSurface;
      return;
    }
    if (DisplayWindow* display = KindDisplay(object)) {
      if ((dc_ = GetWindowSurfaceDC(display)) != nullptr) {
        display_ = display;
        return;
      }
    }
    dc_ = memory_ = CreateCompatibleDC(nullptr);
  }
  ~ObjectDC() {
    if (surface_) surface_->ReleaseDC(dc_);
    if (display_) ReleaseWindowSurfaceDC(display_, dc_);
    if (memory_) DeleteDC(memory_);
  }
  // A copy would give the same context back twice.
  ObjectDC(const ObjectDC&) = delete;
  ObjectDC& operator=(const ObjectDC&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_ = nullptr;
  cSurfaceHandle* surface_ = nullptr;
  DisplayWindow* display_ = nullptr;
  HDC memory_ = nullptr;
};

// A new empty document set up for the object: the code page of its 8-bit
// text (the application's), view, options and background colour.
RichDocument* NewDocument(ObjectRecord* object, RichTextData* data, const RichDocument* shareTablesOf) {
  // The caller owns the result. A null shareTablesOf starts a document with tables of its own,
  // while InsertRichText passes the document it inserts into.
  RichDocument* doc = CreateRichDocument(shareTablesOf);
  if (!doc) return nullptr;
  doc->codePage = AppCodePage(object->Frame ? object->Frame->App : nullptr);
  // The vertical bar costs width and the horizontal one height: an object 200 wide with the
  // vertical bar option starts with a view of 188. DisplayRichTextObject replaces this estimate
  // once kRichResized is handled.
  const int32_t width = object->Width - ((data->Options & kDocVerticalBar) ? kBarAllowance : 0);
  const int32_t height = object->Height - ((data->Options & kDocHorizontalBar) ? kBarAllowance : 0);
  SetDocumentProperty(doc, std::max(width, 0), std::max(height, 0), kPropViewSize);
  SetDocumentProperty(doc, data->Options, 0, kPropOptions);
  SetDocumentProperty(doc, data->Background, 0, kPropBackground);
  return doc;
}

const RichRect* SectionBounds(const RichDocument* doc) {
  if (!doc || doc->sections.empty()) return nullptr;
  // A negative index turns into a huge size_t here, so it falls back to section 0 just like one
  // past the end.
  const size_t current = static_cast<size_t>(doc->currentSection);
  return &doc->sections[current < doc->sections.size() ? current : 0].bounds;
}

// The frame's own window takes precedence over the application's; null when neither exists.
HWND FrameWindowOf(const ObjectRecord* object) {
  const RunFrame* run = object->Frame;
  if (run && run->FrameWindow) return run->FrameWindow;
  return run && run->App ? run->App->FrameWindow : nullptr;
}

// A rectangle of the window surface (the playfield) in the frame window's
// client coordinates, where the bars lie: a display stretched to the window
// scales it by the client size over the playfield size (16.16 fixed point).
void ToFrameWindow(const ObjectRecord* object, int32_t r[4]) {
  const RunFrame* run = object->Frame;
  const PlayerApp* app = run ? run->App : nullptr;
  // Without stretching the two coordinate systems are treated as equal and r stays as it is.
  if (!app || !(app->Header.flags1 & kFlags1StretchedDisplay) || run->WindowWidth <= 0 || run->WindowHeight <= 0)
    return;
  const HWND window = FrameWindowOf(object);
  RECT client;
  if (!window || !GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0) return;
  // A client 1280 wide over a playfield 640 wide gives 2 << 16 = 131072, so an x of 100 becomes
  // 200 after the shift below.
  const int64_t scaleX = (static_cast<int64_t>(client.right) << 16) / run->WindowWidth;
  const int64_t scaleY = (static_cast<int64_t>(client.bottom) << 16) / run->WindowHeight;
  // Even entries are left and right, odd ones top and bottom. The scales are 64-bit, so the
  // product is too.
  for (int i = 0; i < 4; ++i) r[i] = static_cast<int32_t>((r[i] * ((i & 1) ? scaleY : scaleX)) >> 16);
}

// Takes the handle by reference to clear the caller's slot; UpdateRichTextBars would otherwise
// take the dead handle for an existing bar.
void DestroyBar(HWND& bar) {
  if (bar) DestroyWindow(bar);
  bar = nullptr;
}

void MoveBar(HWND bar, const int32_t r[4]) {
  if (bar) MoveWindow(bar, r[0], r[1], r[2] - r[0], r[3] - r[1], TRUE);
}

// Draws the document through a surface: the own one, or a temporary one of
// the view's size, blitted onto the window surface with the object's ink.
void DrawThroughSurface(ObjectRecord* object, RichTextData* data, RichDocument* doc, cSurfaceHandle* window,
                        uint32_t flags) {
  // The surface covers just the view, so its size comes from the view and not from the object. An
  // empty view draws nothing.
  const int32_t width = doc->view.right - doc->view.left;
  const int32_t height = doc->view.bottom - doc->view.top;
  if (!window || width <= 0 || height <= 0) return;
  cSurfaceHandle* surface = data->OwnSurface;
  cSurfaceHandle* temporary = nullptr;
  if (!surface) {
    cSurfaceHandle* prototype = nullptr;
    // The temporary surface takes the window's colour depth. If any step of making it fails, it is
    // deleted and nothing is drawn in this pass.
    GetSurfacePrototype(&prototype, window->GetDepth(), SURF_TYPE_DIBSECTION, SURF_DRIVER_NONE);
    temporary = NewSurfaceHandle();
    if (!temporary || !prototype || !temporary->Create(width, height, prototype)) {
      if (temporary) DeleteSurfaceHandle(temporary);
      return;
    }
    surface = temporary;
  }
  // The background goes in first and doubles as the transparent colour, so with the transparent
  // option the pixels the text leaves untouched drop out of the blit.
  surface->Fill(data->Background);
  if (data->Options & kDocTransparent) surface->SetTransparentColor(data->Background);
  if (HDC dc = surface->GetDC()) {
    // The surface's own corner is 0,0, so the view is moved there for rendering. The saved origin
    // must be back before the blit below, which reads its target position from doc->view.
    const RichRect view = doc->view;
    SetDocumentProperty(doc, 0, 0, kPropViewOrigin);
    SetDocumentProperty(doc, reinterpret_cast<intptr_t>(Host.Palette), 0, kPropPalette);
    const bool palette = (Host.DisplayFlags & kModeCodeMask) == kModePalette;
    // Stays 8 unless the display is in palette mode with a palette set; then it becomes the colour
    // of the palette entry nearest to black.
    uint32_t replacement = 8;
    if (palette && Host.Palette) {
      const UINT nearest = GetNearestPaletteIndex(Host.Palette, RGB(0, 0, 0));
      PALETTEENTRY entry{};
      if (GetPaletteEntries(Host.Palette, nearest, 1, &entry))
        replacement = RGB(entry.peRed, entry.peGreen, entry.peBlue);
    }
    SetDocumentProperty(doc, static_cast<int32_t>(replacement), 0, kPropReplacement);
    RenderDocument(doc, dc, 0, flags);
    SetDocumentProperty(doc, view.left, view.top, kPropViewOrigin);
    surface->ReleaseDC(dc);
  }
  const KindInk ink = InkOf(object);
  surface->BlitRect(window, doc->view.left, doc->view.top, 0, 0, width, height,
                    static_cast<int>(data->Options & kDocTransparent), ink.Effect(), ink.Param,
                    ink.BlitFlag());
  // An own surface stays with the object for the next pass; only the temporary one ends here.
  if (temporary) DeleteSurfaceHandle(temporary);
}

}  // namespace

RichTextData* RichTextOf(ObjectRecord* object) {
  // The routines here reach their data through this check, so an object of another type yields
  // null before its bytes are read as RichTextData.
  if (!object || object->ObjectType != 8) return nullptr;
  return KindData<RichTextData>(object);
}

uint32_t RichTextObjectSize(const uint8_t*) {
  // The size is the same for every definition, because the text is kept in the document and not in
  // the object record.
  return static_cast<uint32_t>(sizeof(ObjectRecordHeader) + sizeof(MotionArea) + sizeof(MovementPart) +
                               sizeof(SpritePart) + sizeof(RichTextData));
}

uint16_t CreateRichTextObject(ObjectRecord* object, const uint8_t*, CreationInfo*) {
  RichTextData* data = RichTextOf(object);
  if (!data) return 1;
  // Must come before anything else touches the data: LoadRichText frees the previous document and
  // ObjectDC tests OwnSurface, and both need to find null here.
  std::memset(data, 0, sizeof *data);
  const DefBytes stored = KindDefinition(object);
  const RichTextDefinition def = ReadRichTextDefinition(stored.Data, stored.Size);
  data->Options = def.options;
  data->Background = def.background;
  object->Width = def.width;
  object->Height = def.height;
  object->Identifier = kRichTextIdentifier;

  // With a display module the object keeps a surface of its own. Failing to get one does not fail
  // the creation: OwnSurface stays null and drawing uses a temporary surface each time.
  if (IsDirect3D()) {
    cSurfaceHandle* window = KindWindowSurface(object);
    cSurfaceHandle* prototype = nullptr;
    if (window && object->Width > 0 && object->Height > 0 &&
        GetSurfacePrototype(&prototype, window->GetDepth(), SURF_TYPE_DIBDC, SURF_DRIVER_NONE) && prototype) {
      data->OwnSurface = NewSurfaceHandle();
      if (data->OwnSurface && !data->OwnSurface->Create(object->Width, object->Height, prototype)) {
        DeleteSurfaceHandle(data->OwnSurface);
        data->OwnSurface = nullptr;
      }
    }
  }

  data->WindowCount = 2;
  // Stored as a distance from the start of the object record, not as a pointer.
  object->ChildWindowsOffset =
      static_cast<uint32_t>(reinterpret_cast<uint8_t*>(&data->WindowCount) - reinterpret_cast<uint8_t*>(object));
  data->BarWidth = GetSystemMetrics(SM_CXVSCROLL);
  data->BarHeight = GetSystemMetrics(SM_CYHSCROLL);
  // A start value meant to differ from the real position, so that the first HandleRichTextObject
  // sees a move. Only an object at exactly 32767, 32767 would match it.
  data->LastX = data->LastY = 0x7FFF;

  // Creation reports 0 for success and 1 for failure, the reverse of LoadRichText's result.
  return LoadRichText(object, def.text, def.length) ? 0 : 1;
}

// Bars, document and surface are released in turn and each slot is cleared, so later calls on the
// object find no document and return early.
void DestroyRichTextObject(ObjectRecord* object, int) {
  RichTextData* data = RichTextOf(object);
  if (!data) return;
  DestroyBar(data->Bars[0]);
  DestroyBar(data->Bars[1]);
  FreeRichDocument(data->Document);
  data->Document = nullptr;
  if (data->OwnSurface) DeleteSurfaceHandle(data->OwnSurface);
  data->OwnSurface = nullptr;
}

bool LoadRichText(ObjectRecord* object, const char* text, size_t length) {
  RichTextData* data = RichTextOf(object);
  if (!data) return false;
  // The old document goes before the new one exists. If creating the new one fails, the object is
  // left without a document, a state the other routines test for.
  FreeRichDocument(data->Document);
  data->Document = nullptr;
  RichDocument* doc = NewDocument(object, data, nullptr);
  if (!doc) return false;
  {
    // The inner block ends the context's life before UpdateRichTextBars runs.
    ObjectDC dc(object);
    int read = ReadRichText(doc, dc.get(), text, length);
    if (!read) {
      // Removes whatever the failed rich-text attempt had already read, so the plain-text attempt
      // starts empty.
      ClearRichDocument(doc);
      read = ReadPlainText(doc, dc.get(), text, length);
    }
    if (!read) {
      // Neither rich text nor plain text: the default document, read into a
      // fresh document so that nothing of the refused text stays.
      FreeRichDocument(doc);
      doc = NewDocument(object, data, nullptr);
      if (!doc) return false;
      ReadRichText(doc, dc.get(), kDefaultRichText, std::strlen(kDefaultRichText));
    }
    // Reading may leave the context in the document; it is dropped here because ObjectDC gives it
    // back at the end of the block.
    doc->dc = nullptr;
  }
  data->Document = doc;
  // Assigned rather than added: the new document needs everything done again, whatever was
  // pending.
  data->UpdateFlags = kRichRedraw | kRichMoved | kRichResized;
  UpdateRichTextBars(object);
  if (data->Options & kDocTransparent)
    object->ObjectFlags &= ~kObjSavesBackground;
  else
    object->ObjectFlags |= kObjSavesBackground;
  return true;
}

// Parses the text into a separate document first and merges it afterwards, so text that cannot be
// read never reaches the object's own document. On false neither the update flags nor the bars are
// touched.
bool InsertRichText(ObjectRecord* object, const char* text, size_t length, const DocPosition& position) {
  RichTextData* data = RichTextOf(object);
  if (!data || !data->Document) return false;
  RichDocument* doc = data->Document;
  // The inserted text is read with the document's own tables and font cache:
  // what its reading adds to them stays with the document.
  RichDocument* inserted = NewDocument(object, data, doc);
  if (!inserted) return false;
  int done = 0;
  {
    ObjectDC dc(object);
    int read = ReadRichText(inserted, dc.get(), text, length);
    if (!read) {
      ClearRichDocument(inserted);
      read = ReadPlainText(inserted, dc.get(), text, length);
    }
    if (read) {
      // InsertDocument receives no context as an argument, so it is lent through the document for
      // this one call.
      doc->dc = dc.get();
      done = InsertDocument(doc, position, inserted);
      doc->dc = nullptr;
    }
  }
  // The temporary document is freed whether or not the insertion succeeded.
  FreeRichDocument(inserted);
  if (!done) return false;
  data->UpdateFlags = kRichRedraw | kRichMoved | kRichResized;
  UpdateRichTextBars(object);
  return true;
}

int32_t RichTextScrollLimit(ObjectRecord* object, int axis) {
  RichTextData* data = RichTextOf(object);
  const RichRect* bounds = data ? SectionBounds(data->Document) : nullptr;
  if (!bounds) return 0;
  const int64_t content = axis ? static_cast<int64_t>(bounds->bottom) - bounds->top
                               : static_cast<int64_t>(bounds->right) - bounds->left;
  // Content 500 high in an object 200 high can scroll by 300. Content of 150 gives -50, which the
  // clamp turns into 0, meaning no scrolling.
  const int64_t limit = content - (axis ? object->Height : object->Width);
  return static_cast<int32_t>(std::clamp<int64_t>(limit, 0, INT32_MAX));
}

// Brings the bars in line with the current layout: a bar exists only while its option is set and
// the content exceeds the object on that axis. Call it after anything that changes the section
// bounds.
void UpdateRichTextBars(ObjectRecord* object) {
  RichTextData* data = RichTextOf(object);
  if (!data || !data->Document) return;
  const RichDocument* doc = data->Document;
  // Bar 0 is horizontal (option 0x4), bar 1 vertical (option 0x2).
  for (int axis = 0; axis < 2; ++axis) {
    if (!(data->Options & (axis ? kDocVerticalBar : kDocHorizontalBar))) continue;
    const int32_t range = RichTextScrollLimit(object, axis);
    HWND& bar = data->Bars[axis];
    if (range < 1) {
      DestroyBar(bar);
      continue;
    }
    if (!bar) {
      // Created without WS_VISIBLE and with a placeholder size; DisplayRichTextObject moves it
      // into place and shows it, prompted by the flags set at the end.
      bar = CreateWindowExW(0, L"SCROLLBAR", nullptr, WS_CHILD | (axis ? SBS_VERT : SBS_HORZ), 0, 0, 16, 16,
                            FrameWindowOf(object), nullptr, GetModuleHandleW(nullptr), nullptr);
      if (!bar) return;
      SubclassObjectWindows(object, axis, nullptr);
    }
    SetScrollRange(bar, SB_CTL, 0, range, FALSE);
    const int32_t scroll = axis ? doc->scrollY : doc->scrollX;
    // The document's scroll value may lie past a range that has just shrunk, so the bar gets a
    // clamped copy while the document keeps its own value.
    SetScrollPos(bar, SB_CTL, std::clamp(scroll, 0, range), TRUE);
  }
  // A bar that appears or goes changes the room left for text, hence kRichResized as well.
  data->UpdateFlags |= kRichResized | kRichShowBars;
}

void LayoutRichText(ObjectRecord* object) {
  RichTextData* data = RichTextOf(object);
  if (!data || !data->Document) return;
  ObjectDC dc(object);
  // Layout measures text and needs a context; it is lent for this call and withdrawn before
  // ObjectDC gives it back.
  data->Document->dc = dc.get();
  LayoutDocument(data->Document);
  data->Document->dc = nullptr;
}

void SetRichTextScroll(ObjectRecord* object, int axis, int32_t value) {
  RichTextData* data = RichTextOf(object);
  if (!data || !data->Document) return;
  // A zero result from SetDocumentProperty ends the call without a redraw. The document receives
  // the value as given; only the bar's position is clamped below.
  if (!SetDocumentProperty(data->Document, value, 0, axis ? kPropScrollY : kPropScrollX)) return;
  RedisplayObject(object, 0, 0);
  if (HWND bar = data->Bars[axis]) SetScrollPos(bar, SB_CTL, std::clamp(value, 0, RichTextScrollLimit(object, axis)), TRUE);
}

void SetRichTextZoomPercent(ObjectRecord* object, int32_t percent) {
  RichTextData* data = RichTextOf(object);
  if (!data || !data->Document) return;
  if (!SetDocumentProperty(data->Document, percent, 0, kPropZoom)) return;
  // The order matters: the layout produces new bounds, the bars take their ranges from those
  // bounds, and the redraw then shows both.
  LayoutRichText(object);
  UpdateRichTextBars(object);
  RedisplayObject(object, 0, 0);
}

// Returns 2 when the object needs displaying and 0 when nothing has changed.
uint32_t HandleRichTextObject(ObjectRecord* object) {
  RichTextData* data = RichTextOf(object);
  if (!data) return 0;
  const SpritePart* sprite = object->Sprite();
  // The bars are windows of their own and do not vanish with the object's drawing, so they are
  // hidden explicitly. Clearing Shown makes the next visible pass place and show them again.
  if (sprite && (sprite->State & kSpriteHidden)) {
    for (HWND bar : data->Bars)
      if (bar) ShowWindow(bar, SW_HIDE);
    data->Shown = 0;
  } else if (!data->Shown) {
    // Turned from hidden to shown: bars placed and shown, text drawn. An
    // object that stays shown and unchanged is not drawn again.
    data->Shown = 1;
    data->UpdateFlags |= kRichMoved | kRichResized | kRichShowBars;
  }
  // Narrowed to 16 bits like the remembered values, so that both sides of the comparison have the
  // same form.
  const int16_t x = static_cast<int16_t>(object->X), y = static_cast<int16_t>(object->Y);
  if (x != data->LastX || y != data->LastY) {
    data->LastX = x;
    data->LastY = y;
    data->UpdateFlags |= kRichMoved;
    return 2;
  }
  return data->UpdateFlags ? 2 : 0;
}

uint32_t DisplayRichTextObject(ObjectRecord* object) {
  RichTextData* data = RichTextOf(object);
  if (!data || !data->Document) return 0;
  RichDocument* doc = data->Document;
  const RECT rect = ObjectWindowRect(object);
  // A copy taken at the start, so every step below works from the same set of bits until
  // UpdateFlags is cleared at the end.
  const uint32_t flags = data->UpdateFlags;
  if (flags & (kRichMoved | kRichResized)) {
    // For a window rectangle from 0,0 to 200,100 and a bar 17 wide, the vertical bar spans x 183
    // to 200 over the full height. Both rectangles must be ready before the MoveBar calls below
    // use them.
    int32_t vertical[4] = {rect.right - data->BarWidth, rect.top, rect.right, rect.bottom};
    int32_t horizontal[4] = {rect.left, rect.bottom - data->BarHeight, rect.right, rect.bottom};
    ToFrameWindow(object, vertical);
    ToFrameWindow(object, horizontal);
    std::memcpy(data->VerticalRect, vertical, sizeof vertical);
    std::memcpy(data->HorizontalRect, horizontal, sizeof horizontal);
  }
  if (flags & kRichResized) {
    // Only bars that exist take room: Bars[1], the vertical one, narrows the view and Bars[0]
    // lowers its height.
    const int32_t width = (rect.right - rect.left) - (data->Bars[1] ? data->BarWidth : 0);
    const int32_t height = (rect.bottom - rect.top) - (data->Bars[0] ? data->BarHeight : 0);
    SetDocumentProperty(doc, std::max(width, 0), std::max(height, 0), kPropViewSize);
    MoveBar(data->Bars[0], data->HorizontalRect);
    MoveBar(data->Bars[1], data->VerticalRect);
  }
  if (flags & kRichMoved) {
    SetDocumentProperty(doc, rect.left, rect.top, kPropViewOrigin);
    MoveBar(data->Bars[0], data->HorizontalRect);
    MoveBar(data->Bars[1], data->VerticalRect);
  }
  // SW_SHOWNA shows the bars without activating them, so the keyboard focus stays where it was.
  if (flags & kRichShowBars)
    for (HWND bar : data->Bars)
      if (bar) ShowWindow(bar, SW_SHOWNA);

  DisplayWindow* display = KindDisplay(object);
  const KindInk ink = InkOf(object);
  const uint32_t renderFlags = (flags & kRenderPassThrough) | kRenderAlways;
  // Direct drawing is possible only when no ink has to be applied and no surface lies in between.
  // Every other case renders to a surface first, since the ink is applied by the blit.
  if (!IsDirect3D() && !data->OwnSurface && ink.Effect() == 0 && !ink.BlitFlag()) {
    if (HDC dc = display ? GetWindowSurfaceDC(display) : nullptr) {
      RenderDocument(doc, dc, 0, renderFlags);
      doc->dc = nullptr;
      ReleaseWindowSurfaceDC(display, dc);
    }
  } else {
    DrawThroughSurface(object, data, doc, KindWindowSurface(object), renderFlags);
    doc->dc = nullptr;
  }
  if (display) {
    const RECT view{doc->view.left, doc->view.top, doc->view.right, doc->view.bottom};
    UpdateWindowArea(display, &view);
  }
  // Ends the redraws: HandleRichTextObject returns 0 from now on until a move, a change of
  // visibility or another update sets a bit.
  data->UpdateFlags = 0;
  return 0;
}

uint32_t RichTextZone(ObjectRecord*) { return 0; }

// Writes three 32-bit words, lowest byte first: scroll x, scroll y and zoom. A zoom of 100 puts
// 100, 0, 0, 0 into bytes 8 to 11. Without a document the state is 0, 0 and 100. LoadRichTextState
// relies on this order.
void SaveRichTextState(ObjectRecord* object, uint8_t state[kRichTextStateSize]) {
  RichTextData* data = RichTextOf(object);
  const RichDocument* doc = data ? data->Document : nullptr;
  const int32_t words[3] = {doc ? doc->scrollX : 0, doc ? doc->scrollY : 0, doc ? doc->zoom : 100};
  for (int i = 0; i < 3; ++i)
    for (int b = 0; b < 4; ++b) state[4 * i + b] = static_cast<uint8_t>(static_cast<uint32_t>(words[i]) >> (8 * b));
}

void LoadRichTextState(ObjectRecord* object, const uint8_t state[kRichTextStateSize]) {
  RichTextData* data = RichTextOf(object);
  if (!data || !data->Document) return;
  const int32_t scrollX = static_cast<int32_t>(ReadU32(state));
  const int32_t scrollY = static_cast<int32_t>(ReadU32(state + 4));
  const int32_t zoom = static_cast<int32_t>(ReadU32(state + 8));
  // The zoom first (it rescales the scroll values it finds), then the saved
  // scroll values, which belong to the saved zoom.
  if (SetDocumentProperty(data->Document, zoom, 0, kPropZoom)) LayoutRichText(object);
  SetDocumentProperty(data->Document, scrollX, scrollY, kPropScroll);
  // The zoom may have changed the layout, so the ranges are rebuilt, and the bars then pick up the
  // restored scroll values.
  UpdateRichTextBars(object);
  RedisplayObject(object, 0, 0);
}

int SaveRichTextPosition(ObjectRecord* object, HANDLE file) {
  uint8_t state[kRichTextStateSize];
  SaveRichTextState(object, state);
  return WritePositionBytes(file, state, kRichTextStateSize) ? 1 : 0;
}

int LoadRichTextPosition(ObjectRecord* object, HANDLE file) {
  uint8_t state[kRichTextStateSize];
  // When the read fails the object keeps its present scroll and zoom, because the state is applied
  // only once it has been read.
  if (!ReadPositionBytes(file, state, kRichTextStateSize)) return 0;
  LoadRichTextState(object, state);
  return 1;
}

}  // namespace velm
