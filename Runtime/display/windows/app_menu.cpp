/*
 * Turns an application's stored menu block into a live menu and a shortcut table, attaches and
 * detaches the menu on the main window, and draws its items. Loading walks the template within its
 * bounds before the system parses it. If the application has an image table, the items are then
 * rewritten as owner-drawn, each pointing at a text record in one shared buffer. Measuring and
 * drawing read those records back through the item data, and follow it just while the buffer
 * pointer is set. Attaching and detaching also resize the window and count a view change.
 */
#include "display/windows/app_menu.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "display/rendering/frame_rendering.h"
#include "display/windows/player_windows.h"
#include "display/windows/window_state.h"
#include "ground/process/input_seams.h"
#include "ground/records/current_app.h"
#include "velm/bank.h"
#include "velm/display_window.h"
#include "velm/ink_effects.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace velm {
namespace {

constexpr uint16_t kKeyShift = 0x04, kKeyControl = 0x08, kKeyAlt = 0x10, kKeyCommandRange = 0x40, kKeyLast = 0x80;
constexpr uint16_t kFirstAppCommand = 2000;
constexpr UINT kOwnerDrawSeparator = MF_BYPOSITION | MF_SEPARATOR | MF_OWNERDRAW;  // 0xD00
constexpr UINT kOwnerDrawPopup = MF_BYPOSITION | MF_OWNERDRAW | MF_POPUP;          // 0x510
constexpr UINT kOwnerDrawCommand = MF_BYPOSITION | MF_OWNERDRAW;                   // 0x500
// Bounds the recursion of the two template walkers: the top level is depth 0, so a level at depth
// 17 makes the template refused.
constexpr int kMaxMenuDepth = 16;

uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t ReadU16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// A block of the process heap; one retry after compacting the heap.
void* AllocateRetry(size_t size) {
  void* block = HeapAlloc(GetProcessHeap(), 0, size);
  if (!block) {
    HeapCompact(GetProcessHeap(), 0);
    block = HeapAlloc(GetProcessHeap(), 0, size);
  }
  return block;
}

// Skips a zero-terminated wide string inside [p, end); false when it runs out.
bool SkipString(const uint8_t*& p, const uint8_t* end) {
  // Comparing the distance left, rather than adding to the pointer, also fails cleanly when a
  // caller has stepped past `end`, because the difference is signed. A single leftover byte ends
  // the walk as well.
  while (end - p >= 2) {
    const uint16_t c = ReadU16(p);
    p += 2;
    if (!c) return true;
  }
  return false;
}

// Walks one level: a flags word, an id word for items that are not pop-ups, the text, then a
// pop-up's own items in line. The pointer is shared with the recursion, so the parent resumes
// right after the children. A plain item "Quit" takes 2 + 2 + 10 = 14 bytes.
bool NormalItemsFit(const uint8_t*& p, const uint8_t* end, int depth) {
  if (depth > kMaxMenuDepth) return false;
  for (;;) {
    if (end - p < 2) return false;
    const uint16_t flags = ReadU16(p);
    p += 2;
    if (!(flags & MF_POPUP)) {
      if (end - p < 2) return false;
      p += 2;
    }
    if (!SkipString(p, end)) return false;
    if ((flags & MF_POPUP) && !NormalItemsFit(p, end, depth + 1)) return false;
    if (flags & MF_END) return true;
  }
}

// Items of an extended template, walked as the system's parser walks them
// (the template is copied to an aligned block first, so offsets from its
// start stand for addresses): type, state and id (4 bytes each), a flags word
// (0x01 pop-up, 0x80 last), the text from the next even offset, the next
// field from the next multiple of four; a pop-up's help id, then its items.
bool ExtendedItemsFit(const uint8_t* start, const uint8_t*& p, const uint8_t* end, int depth) {
  if (depth > kMaxMenuDepth) return false;
  for (;;) {
    if (end - p < 14) return false;
    const uint16_t resInfo = ReadU16(p + 12);
    p += 14;
    if ((p - start) & 1) ++p;
    if (!SkipString(p, end)) return false;
    // Pads to the next multiple of four, with the outer mask turning a pad of 4 into 0: offset 22
    // moves to 24, and 24 stays. This may step beyond `end`, which the signed length tests then
    // catch.
    p += (4 - ((p - start) & 3)) & 3;
    if (resInfo & 0x01) {
      if (end - p < 4) return false;
      p += 4;
      if (!ExtendedItemsFit(start, p, end, depth + 1)) return false;
    }
    if (resInfo & 0x80) return true;
  }
}

// True when a normal or extended menu template lies wholly inside `size` bytes.
bool MenuTemplateFits(const uint8_t* data, size_t size) {
  if (size < 4) return false;
  const uint8_t* end = data + size;
  const uint16_t version = ReadU16(data);
  const uint16_t offset = ReadU16(data + 2);
  // The offset counts from the end of the 4-byte header. The size was tested above, so this
  // subtraction cannot wrap.
  if (size - 4 < offset) return false;
  const uint8_t* p = data + 4 + offset;
  if (version == 0) return NormalItemsFit(p, end, 0);
  if (version == 1) return ExtendedItemsFit(data, p, end, 0);
  return false;
}

HMENU LoadTemplate(const uint8_t* block, size_t size) {
  const uint32_t offset = ReadU32(block + 4), length = ReadU32(block + 8);
  // The offset is tested before it is subtracted, so the last test cannot wrap. In a block of 100
  // bytes, offset 90 with length 20 is refused because 10 bytes remain.
  if (!length || offset > size || length > size - offset) return nullptr;
  if (!MenuTemplateFits(block + offset, length)) return nullptr;
  // LoadMenuIndirectW wants the template aligned to a word; the block may not be.
  void* copy = AllocateRetry(length);
  if (!copy) return nullptr;
  std::memcpy(copy, block + offset, length);
  const HMENU menu = LoadMenuIndirectW(copy);
  HeapFree(GetProcessHeap(), 0, copy);
  return menu;
}

// The table copied whole entries at a time; the last entry copied is flagged
// last, so that a walk of the copy always ends inside it.
void* CopyShortcutTable(const uint8_t* block, size_t size) {
  const uint32_t offset = ReadU32(block + 12), length = ReadU32(block + 16);
  if (!length || offset > size || length > size - offset) return nullptr;
  // The division drops a partial entry at the end, and a length shorter than one entry gives no
  // table.
  const size_t count = length / sizeof(ShortcutKeyEntry);
  if (!count) return nullptr;
  ShortcutKeyEntry* table = static_cast<ShortcutKeyEntry*>(AllocateRetry(count * sizeof(ShortcutKeyEntry)));
  if (!table) return nullptr;
  std::memcpy(table, block + offset, count * sizeof(ShortcutKeyEntry));
  table[count - 1].flags |= kKeyLast;
  return table;
}

}  // namespace

void ResizeMainForMenu(HWND main, bool grow) {
  // Half the menu height goes above and half below, so the window keeps its centre. With a menu
  // height of 20, a window at top 100 and 500 high becomes top 90 and 520 high. Shrinking uses the
  // same halves, so it undoes growing exactly.
  const int height = GetSystemMetrics(SM_CYMENU);
  RECT r;
  GetWindowRect(main, &r);
  if (grow)
    SetWindowPos(main, nullptr, r.left, r.top - height / 2, r.right - r.left, r.bottom - r.top + height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  else
    SetWindowPos(main, nullptr, r.left, r.top + height / 2, r.right - r.left, r.bottom - r.top - height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

// The first character of a record is the top-level flag, so the text begins one further on.
const wchar_t* RecordText(ULONG_PTR data) { return reinterpret_cast<const wchar_t*>(data) + 1; }
bool RecordTopLevel(ULONG_PTR data) { return reinterpret_cast<const wchar_t*>(data)[0] != 0; }

}  // namespace

bool AppMenuAttached() { return Host.MainWindow && GetMenu(Host.MainWindow) != nullptr; }

void TickSoundItems(HMENU menu) {
  if (!menu) return;
  CheckMenuItem(menu, kCommandSamples, MF_BYCOMMAND | ((Host.SoundSwitches & kSamplesOn) ? MF_CHECKED : MF_UNCHECKED));
  CheckMenuItem(menu, kCommandMusic, MF_BYCOMMAND | ((Host.SoundSwitches & kMusicOn) ? MF_CHECKED : MF_UNCHECKED));
}

// Returns the place after the last record written, or null when the menu has no items. When the
// buffer is full the walk of that menu stops early, and the items it did not reach stay drawn by
// the system.
wchar_t* BuildOwnerDrawMenu(HMENU menu, wchar_t* position, const wchar_t* end, int topLevel) {
  if (!position || !menu) return nullptr;
  const int count = GetMenuItemCount(menu);
  if (count <= 0) return nullptr;
  for (int i = 0; i < count; ++i) {
    const UINT id = GetMenuItemID(menu, i);
    const HMENU sub = GetSubMenu(menu, i);
    wchar_t text[kMenuItemTextMax + 1] = {};
    const int length = std::min(GetMenuStringW(menu, static_cast<UINT>(i), text, kMenuItemTextMax + 1, MF_BYPOSITION),
                                kMenuItemTextMax);
    // For a pop-up, GetMenuState puts the number of its items in the high byte; the mask keeps
    // that out of the flags handed to ModifyMenuW.
    const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & 0x07;
    // A separator gets no record. Its null item data is how MeasureMenuItem and DrawMenuItem
    // recognise it.
    if (!sub && (id == 0 || id == static_cast<UINT>(-1)) && length <= 0) {
      ModifyMenuW(menu, static_cast<UINT>(i), kOwnerDrawSeparator, 0, nullptr);
      continue;
    }
    // The record: top-level flag, text, terminator.
    const ptrdiff_t needed = std::max(length, 0) + 2;
    // "Open" needs 6 characters: the flag, four letters and the terminator.
    if (end - position < needed) return position;
    wchar_t* record = position;
    record[0] = static_cast<wchar_t>(topLevel ? 1 : 0);
    std::wmemcpy(record + 1, text, static_cast<size_t>(std::max(length, 0)));
    record[1 + std::max(length, 0)] = 0;
    position += needed;
    if (sub) {
      ModifyMenuW(menu, static_cast<UINT>(i), kOwnerDrawPopup | state, reinterpret_cast<UINT_PTR>(sub),
                  reinterpret_cast<LPCWSTR>(record));
      // An empty submenu returns null, in which case the position stays where it was and the next
      // item carries on from there.
      if (wchar_t* after = BuildOwnerDrawMenu(sub, position, end, 0)) position = after;
    } else {
      ModifyMenuW(menu, static_cast<UINT>(i), kOwnerDrawCommand | state, id, reinterpret_cast<LPCWSTR>(record));
    }
  }
  return position;
}

void LoadAppMenu(const uint8_t* block, size_t size) {
  PlayerApp* app = CurrentApp();
  // The 20 bytes cover the header fields read at 4, 8, 12 and 16: offset and length of the
  // template, then of the shortcut table.
  if (!app || !block || size < 20) return;
  app->menu = LoadTemplate(block, size);
  // The table is read whether or not the template loaded, so shortcuts can work without a menu.
  // Both fields are overwritten without being freed, so FreeAppMenu has to come before a second
  // load.
  app->shortcutKeys = CopyShortcutTable(block, size);
  // Without the image table the items stay drawn by the system and menuText stays null.
  if (!app->menu || !app->Block2239) return;
  const size_t bytes = kMenuTextCapacity * sizeof(wchar_t);
  wchar_t* buffer = static_cast<wchar_t*>(AllocateRetry(bytes));
  if (!buffer) return;
  wchar_t* end = BuildOwnerDrawMenu(app->menu, buffer, buffer + kMenuTextCapacity, 1);
  // Null means the menu had no items, so nothing points into the buffer and it can go.
  if (!end) {
    HeapFree(GetProcessHeap(), 0, buffer);
    return;
  }
  // The items point into the buffer: it may only shrink where it is.
  HeapReAlloc(GetProcessHeap(), HEAP_REALLOC_IN_PLACE_ONLY, buffer,
              static_cast<size_t>(std::max<ptrdiff_t>(end - buffer, 1)) * sizeof(wchar_t));
  app->menuText = buffer;
}

void FreeAppMenu() {
  PlayerApp* app = CurrentApp();
  if (!app) return;
  // A menu still attached to the window is left alone, since the system destroys it together with
  // the window.
  if (app->menu && GetMenu(MainWindowOf(app)) != app->menu) DestroyMenu(app->menu);
  app->menu = nullptr;
  if (app->shortcutKeys) HeapFree(GetProcessHeap(), 0, const_cast<void*>(app->shortcutKeys));
  app->shortcutKeys = nullptr;
  if (app->menuText) HeapFree(GetProcessHeap(), 0, app->menuText);
  app->menuText = nullptr;
}

void ShowAppMenu() {
  PlayerApp* app = CurrentApp();
  if (!app || !app->menu) return;
  const HWND main = MainWindowOf(app);
  if (!main) return;
  // The window grows just when it has no menu yet, so a repeated call does not enlarge it again. A
  // full-screen or maximised window keeps its size.
  if (!FullScreenOn && !GetMenu(main) && !IsZoomed(main)) ResizeMainForMenu(main, true);
  TickSoundItems(app->menu);
  ::SetWindowMenu(Host.MainDisplayWindow, app->menu, 0);
  if (app->Header.flags2 & 0x4000) {
    if (const HWND client = ::GetMdiClientWindow(Host.MainDisplayWindow)) {
      HMENU windowMenu = nullptr;
      if (app->windowMenuPosition) {
        BOOL maximised = FALSE;
        SendMessageW(client, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(&maximised));
        // A maximised MDI child puts its system menu at the front of the bar, which moves the
        // positions on by one. The stored position counts from 1, with 0 for none: a value of 3
        // picks index 2 normally and index 3 while maximised.
        windowMenu = GetSubMenu(app->menu, maximised ? app->windowMenuPosition : app->windowMenuPosition - 1);
      }
      SendMessageW(client, WM_MDISETMENU, reinterpret_cast<WPARAM>(app->menu), reinterpret_cast<LPARAM>(windowMenu));
      // WM_MDISETMENU does not repaint the bar by itself.
      DrawMenuBar(main);
    }
  }
  NoteFrameViewChange();
  // The window's surface follows the new client size: the frame's own surface
  // becomes the window's again.
  FrameData* frame = app->Frame;
  if (frame && frame->WindowSurface) {
    // The order matters: the old effect surface goes first, the window surface is attached again,
    // and the new effect surface then takes its size from that.
    FreeFrameEffectSurface(frame);
    ::AttachWindowSurface(app->FrameDisplayWindow, frame->WindowSurface);
    UpdateFrameEffectSurface(frame);
  }
}

void HideAppMenu() {
  PlayerApp* app = CurrentApp();
  const HWND main = MainWindowOf(app);
  if (!main || !GetMenu(main)) return;
  ::SetWindowMenu(Host.MainDisplayWindow, nullptr, 0);
  // Takes back the height ShowAppMenu added, under the same two conditions. The application's menu
  // handle is kept, so the menu can be shown again.
  if (!FullScreenOn && !IsZoomed(main)) ResizeMainForMenu(main, false);
  NoteFrameViewChange();
}

void MeasureMenuItem(MEASUREITEMSTRUCT* item) {
  // This small size is what separators keep, as they have no item data.
  item->itemWidth = 64;
  item->itemHeight = 6;
  const PlayerApp* app = CurrentApp();
  // Once FreeAppMenu has cleared menuText the records are gone, so the item data must not be
  // followed.
  if (!item->itemData || !app || !app->menuText) return;
  const wchar_t* text = RecordText(item->itemData);
  HDC dc = GetDC(nullptr);
  const HGDIOBJ previous = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  const DWORD extent = GetTabbedTextExtentW(dc, text, static_cast<int>(std::wcslen(text)), 0, nullptr);
  SelectObject(dc, previous);
  ReleaseDC(nullptr, dc);
  // The 39 is the 26 on the left and 13 on the right that DrawMenuItem takes off a pop-up item's
  // text rectangle; the two must change together. Text 13 high gives an item height of 21.
  item->itemWidth = LOWORD(extent) + (RecordTopLevel(item->itemData) ? 0 : 39);
  item->itemHeight = std::max<UINT>(HIWORD(extent) + 8, 16);
}

namespace {

// The image of a pop-up item: the menu-image table's entry for its command,
// or for a checked item the tick's (0xFFFE).
constexpr uint32_t kTickImageKey = 0xFFFE;
constexpr int kItemImageSize = 16;
constexpr int kBlitTransparent = 1;

bool MenuImageOf(const PlayerApp* app, uint32_t key, uint32_t* image) {
  const uint8_t* table = app->Block2239;
  if (!table || app->Block2239Size < 4) return false;
  // The count as stored, bounded by the entries the block holds.
  const uint32_t room = (app->Block2239Size - 4) / 4;
  // Each entry is a 16-bit key followed by a 16-bit image number. A 12-byte block has room for
  // two, so a stored count of 5 is cut to 2. The first matching key wins.
  const uint32_t count = std::min(ReadU32(table), room);
  for (uint32_t i = 0; i < count; ++i) {
    if (ReadU16(table + 4 + 4 * i) == key) {
      *image = ReadU16(table + 4 + 4 * i + 2);
      return true;
    }
  }
  return false;
}

// Draws the item's image at (left + 5, top + 4): on a 16 x 16 surface of the
// application's depth filled with the item's colour, an image of at most that
// size centred with transparency, a larger one shrunk to fit (its longer side
// 16) and centred; greyed items through the mono ink effect.
void DrawItemImage(const PlayerApp* app, const DRAWITEMSTRUCT* item, COLORREF fill) {
  const uint32_t key = (item->itemState & ODS_CHECKED) ? kTickImageKey : item->itemID;
  uint32_t image = 0;
  if (!MenuImageOf(app, key, &image)) return;
  MediaContext* context = app->Media ? app->Media : DisplayContext;
  ImageInfo info = {};
  if (!context || !::GetImageInfo(context, image, &info) || !info.width || !info.height) return;
  cSurfaceHandle* prototype = nullptr;
  GetSurfacePrototype(&prototype, app->bitDepth ? app->bitDepth : 32, SURF_TYPE_DIBSECTION, SURF_DRIVER_NONE);
  // Each handle is made just when the step before it worked, and both are deleted at the end on
  // their own tests, so every failure path releases what it made.
  cSurfaceHandle* cell = prototype ? NewSurfaceHandle() : nullptr;
  cSurfaceHandle* picture = cell ? NewSurfaceHandle() : nullptr;
  if (picture && cell->Create(kItemImageSize, kItemImageSize, prototype) &&
      ::CreateSurfaceFromImage(context, image, picture, 0)) {
    // The palette is set before the fill, so that the fill colour is matched against the colours
    // the picture uses.
    if (cell->GetDepth() == 8 && picture->GetDepth() == 8) cell->SetPaletteFromSurface(picture, 0);
    cell->Fill(fill);
    const int effect = (item->itemState & ODS_GRAYED) ? INK_MONO : 0;
    const int width = info.width, height = info.height;
    if (width <= kItemImageSize && height <= kItemImageSize) {
      picture->Blit(cell, (kItemImageSize - width) / 2, (kItemImageSize - height) / 2, kBlitTransparent, effect, 0, 0);
    } else {
      const int longer = std::max(width, height);
      // A 64 x 24 image becomes 16 x 6 and is placed at (0, 5). The lower bound of 1 keeps a very
      // thin image visible: for 100 x 3 the height would divide down to 0.
      const int w = std::max(1, width * kItemImageSize / longer);
      const int h = std::max(1, height * kItemImageSize / longer);
      picture->Stretch(cell, (kItemImageSize - w) / 2, (kItemImageSize - h) / 2, w, h, kBlitTransparent, effect, 0,
                       0);
    }
    if (HDC source = cell->GetDC()) {
      BitBlt(item->hDC, item->rcItem.left + 5, item->rcItem.top + 4, kItemImageSize, kItemImageSize, source, 0, 0,
             SRCCOPY);
      cell->ReleaseDC(source);
    }
  }
  if (picture) DeleteSurfaceHandle(picture);
  if (cell) DeleteSurfaceHandle(cell);
}

}  // namespace

void DrawMenuItem(const DRAWITEMSTRUCT* item) {
  const PlayerApp* app = CurrentApp();
  HDC dc = item->hDC;
  RECT r = item->rcItem;
  int background = COLOR_MENU, bar = COLOR_3DFACE, highlight = COLOR_HIGHLIGHT;
  BOOL flat = FALSE;
  if (IsXpOrLater && SystemParametersInfoW(SPI_GETFLATMENU, 0, &flat, 0) && flat) {
    highlight = COLOR_MENUHILIGHT;
    bar = COLOR_MENUBAR;
  }
  // Separators are handled before the menuText test, so they are drawn even when there is no text
  // buffer.
  if (!item->itemData) {
    FillRect(dc, &r, GetSysColorBrush(background));
    RECT line = r;
    line.top = (r.top + r.bottom) / 2;
    DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
    return;
  }
  if (!app || !app->menuText) return;
  const bool topLevel = RecordTopLevel(item->itemData);
  const bool lit = (item->itemState & (ODS_SELECTED | ODS_HOTLIGHT)) != 0;
  HPALETTE previousPalette = nullptr;
  const bool palette = (Host.DisplayFlags & 0x0F) == kModePalette && Loader.palette;
  if (palette) {
    // The palette is selected and realised ahead of the drawing below, and the previous one is put
    // back at the end.
    previousPalette = SelectPalette(dc, Loader.palette, FALSE);
    RealizePalette(dc);
  }
  const int fill = lit ? highlight : (topLevel ? bar : background);
  int textColour = lit ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT;
  // Greyed wins over highlighted for the text, while the background still shows the selection.
  if (item->itemState & ODS_GRAYED) textColour = COLOR_GRAYTEXT;
  if (item->itemState & ODS_SELECTED) {
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(highlight));
    const HGDIOBJ oldPen = SelectObject(dc, pen);
    const HGDIOBJ oldBrush = SelectObject(dc, GetSysColorBrush(fill));
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
  } else {
    FillRect(dc, &r, GetSysColorBrush(fill));
  }
  if (!topLevel) DrawItemImage(app, item, GetSysColor(fill));
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldColour = SetTextColor(dc, GetSysColor(textColour));
  const HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  const UINT rtl = (ExtendedOption(app, 0) & 0x20) ? DT_RTLREADING : 0;
  const wchar_t* text = RecordText(item->itemData);
  RECT textRect = r;
  if (topLevel) {
    textRect.left += 5;
    textRect.right -= 5;
    DrawTextW(dc, text, -1, &textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | rtl);
  } else {
    // The image takes 5 to 21 from the left edge, so text at 26 leaves a gap of 5 beside it.
    textRect.left += 26;
    textRect.right -= 13;
    // A tab parts the label from its shortcut text: in "Open\tCtrl+O" the first four characters
    // are drawn on the left and "Ctrl+O" on the right. Without a tab the length of -1 draws the
    // whole text.
    const wchar_t* tab = std::wcschr(text, L'\t');
    const int labelLength = tab ? static_cast<int>(tab - text) : -1;
    DrawTextW(dc, text, labelLength, &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | rtl);
    if (tab) DrawTextW(dc, tab + 1, -1, &textRect, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | rtl);
  }
  SelectObject(dc, oldFont);
  SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
  if (palette) SelectPalette(dc, previousPalette, TRUE);
}

int MatchShortcutKey(HWND window, int alt, int key, const void* table) {
  if (!table) return 0;
  // Control and Shift are read from the keyboard here, where a negative value means held down,
  // while Alt comes from the caller.
  const bool control = Platform().getKeyState(VK_CONTROL) < 0;
  const bool shift = Platform().getKeyState(VK_SHIFT) < 0;
  // There is no count: the walk ends at the entry flagged kKeyLast, which CopyShortcutTable sets
  // on the last one it copies.
  for (const ShortcutKeyEntry* entry = static_cast<const ShortcutKeyEntry*>(table);; ++entry) {
    // Modifiers must agree exactly, so Ctrl+Shift+S does not set off an entry for Ctrl+S. An entry
    // with command 0 never matches.
    const bool match = entry->key == key && ((entry->flags & kKeyAlt) != 0) == (alt != 0) &&
                       ((entry->flags & kKeyControl) != 0) == control && ((entry->flags & kKeyShift) != 0) == shift &&
                       entry->command != 0;
    if (match) {
      const bool rangeFlag = (entry->flags & kKeyCommandRange) != 0;
      // The range flag swaps which side of 2000 belongs to the menu: 2005 without it and 500 with
      // it are both looked up, while 500 without it is posted directly.
      const bool menuItem = rangeFlag ? entry->command < kFirstAppCommand : entry->command >= kFirstAppCommand;
      if (menuItem) {
        const HMENU menu = GetMenu(window);
        const UINT state = menu ? GetMenuState(menu, entry->command, MF_BYCOMMAND) : static_cast<UINT>(-1);
        // A missing, greyed or disabled item ends the search, so a later entry for the same key is
        // not tried.
        if (state == static_cast<UINT>(-1) || (state & (MF_GRAYED | MF_DISABLED))) return 0;
      }
      // The high word of 1 marks the command as coming from an accelerator, as WM_COMMAND defines
      // it. It is posted, so it runs after this function has returned.
      PostMessageW(window, WM_COMMAND, static_cast<WPARAM>(entry->command) + 0x10000, 0);
      return 1;
    }
    if (entry->flags & kKeyLast) return 0;
  }
}

}  // namespace velm
