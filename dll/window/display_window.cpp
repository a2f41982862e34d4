// Display windows: creation from a description (or attaching to and adopting
// existing windows), cascaded destruction, lookup through the calling thread's
// contexts, the small window operations, window palettes, full screen and the
// virtual screen.
#include "window/display_window.h"

#include <new>

#include "media/media_context.h"
#include "velm/memory.h"
#include "velm/palette.h"
#include "velm/surface.h"
#include "velm/surface_handle.h"

namespace {

// At most one window is full screen in the whole process. SetWindowFullScreen refuses while this
// is set, and freeing the window's record clears it, so the pointer does not outlive the record.
DisplayWindow* g_fullScreen = nullptr;
// Hands a record to the window procedure before its handle is known. It is per thread because the
// messages sent during creation arrive on the thread that creates the window.
thread_local DisplayWindow* t_creating = nullptr;

// The cursor moves on before the visitor runs, and null entries are skipped. A cursor of 0 marks
// the end of the list.
template <typename F>
void ForEachWindow(MediaContext* context, F&& visit) {
  int cursor = context->windows.GetHead();
  while (cursor) {
    auto* window = reinterpret_cast<DisplayWindow*>(context->windows.GetNext(&cursor));
    if (window) visit(window);
  }
}

// Compares the pointer only and never reads through it, so it can be asked about a record that may
// already have been freed. Find gives 0 for an absent entry.
bool InContext(MediaContext* context, DisplayWindow* window) {
  return context && context->windows.Find(reinterpret_cast<intptr_t>(window)) != 0;
}

void DestroyContextWindows(MediaContext* context) {
  // Each destruction may take others with it (child windows), so the list is
  // read again from its head every time.
  while (context->windows.GetCount() > 0) {
    auto* window = reinterpret_cast<DisplayWindow*>(context->windows.GetAt(context->windows.GetHead()));
    DestroyDisplayWindow(window);
    // The destruction normally takes the record off the list. One that is still there is freed by
    // force, because the loop ends only when the list is empty.
    if (InContext(context, window)) velm::FreeDisplayWindowRecord(window);
  }
}

void CopyModeToWindows(MediaContext* context) {
  ForEachWindow(context, [context](DisplayWindow* window) { window->modeWord = context->modeWord; });
}

// Modes of 1, 4 and 8 bits draw with palette indices.
bool Palettized(unsigned modeWord) {
  // The mode word carries flags beside the mode code, so they are masked off first. A depth of 0
  // or less does not count as palettized.
  const int depth = velm::ModeDepth(static_cast<int>(modeWord & kModeCodeMask));
  return depth > 0 && depth <= 8;
}

// Releases only what creation has allocated so far. It serves the failure paths of
// MakeDisplayWindow, while a finished record goes through FreeDisplayWindowRecord.
void FreeRecordBlocks(DisplayWindow* window) {
  velm::FreeSpritePool(&window->sprites);
  void* block = window->updates;
  MemFree(&block);
  window->updates = nullptr;
}

void RemoveFromContext(DisplayWindow* window) {
  if (!window->context) return;
  const int index = window->context->windows.Find(reinterpret_cast<intptr_t>(window));
  if (index) window->context->windows.RemoveAt(index);
}

// The record leaves its context's list before its memory goes, so that no walk over the list meets
// a freed pointer. Everything the record owns must have been released already.
void FreeRecord(DisplayWindow* window) {
  RemoveFromContext(window);
  void* block = window;
  MemFree(&block);
}

DisplayWindow* Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

// The common creation of CreateDisplayWindowA/W and the attach calls.
DisplayWindow* MakeDisplayWindow(MediaContext* context, const WindowDesc* desc, bool wide) {
  if (!context || !desc) return Fail(ERROR_INVALID_PARAMETER);
  // Done on every creation. Repeating it only stores the same two functions again, and it ensures
  // that a context with windows can destroy them and pass on mode changes.
  velm::RegisterWindowHooks();
  void* block = nullptr;
  // Zeroed memory makes every handle and pointer not yet set null, which the cleanup paths rely on
  // when creation stops halfway.
  if (!MemAllocZero(sizeof(DisplayWindow), &block) || !block) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  auto* window = static_cast<DisplayWindow*>(block);
  window->penWidth = 1;
  // The context field is still null here, so a failed AddTail frees the block directly. Once the
  // field is set below, FreeRecord can also take the record off the list.
  if (!context->windows.AddTail(reinterpret_cast<intptr_t>(window))) {
    MemFree(&block);
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  int width = desc->width;
  int height = desc->height;
  // A negative size asks for a client area: -640 by -480 becomes a 640 by 480 rectangle, which is
  // then enlarged by the borders the styles bring. CW_USEDEFAULT is negative as an int too, so it
  // is excluded by name. Only the width is tested, so both sizes must be given in the same form.
  if (desc->kind != kWindowKindAttach && width < 0 && width != static_cast<int>(CW_USEDEFAULT)) {
    RECT r{0, 0, -width, -height};
    AdjustWindowRectEx(&r, desc->style, FALSE, desc->exStyle);
    width = r.right - r.left;
    height = r.bottom - r.top;
  }
  window->context = context;
  window->modeWord = context->modeWord;
  if (desc->kind == kWindowKindDrawing) {
    // Only drawing windows get an update list and a sprite pool made with 400. The others get a
    // pool made with 0, so the sprite calls still find one.
    void* list = nullptr;
    if (MemAllocZero(sizeof(UpdateList), &list)) window->updates = static_cast<UpdateList*>(list);
    window->sprites = velm::MakeSpritePool(400);
  } else {
    window->sprites = velm::MakeSpritePool(0);
  }
  // A record without its update list or pool is not usable: creation fails.
  if (!window->sprites || (desc->kind == kWindowKindDrawing && !window->updates)) {
    FreeRecordBlocks(window);
    FreeRecord(window);
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  // The value 1 in place of a cursor handle stands for the standard arrow, and Attach passes it
  // too.
  window->cursor = reinterpret_cast<uintptr_t>(desc->cursor) == 1 ? LoadCursor(nullptr, IDC_ARROW) : desc->cursor;
  window->background = desc->background;
  if (desc->kind == kWindowKindDrawing && Palettized(context->modeWord))
    window->background = static_cast<uintptr_t>(
        GetModeColorIndex(context, context->modeWord, static_cast<COLORREF>(desc->background)));
  else if (desc->background == 1)
    window->background = reinterpret_cast<uintptr_t>(GetStockObject(WHITE_BRUSH));
  window->backColour = 0xFFFFFF;
  // The background index starts at the last palette entry: a palette of 256 entries gives 255. A
  // mode without a palette gives 0.
  const int entries = GetModePalette(nullptr, context->modeWord, context);
  window->backIndex = static_cast<int16_t>(entries > 0 ? entries - 1 : 0);
  window->bkMode = OPAQUE;
  window->rop2 = R2_COPYPEN;
  // Holding a DC is the default. The attach and adopt branches below take the flag away again,
  // because those windows were made elsewhere.
  unsigned flags = (desc->flags & 0xFFFF) | kWindowOwnDC | (wide ? static_cast<unsigned>(kWindowWide) : 0u);

  HWND made = nullptr;
  bool created = false;
  if (desc->kind == kWindowKindAttach) {
    // The library holds no DC of a window it did not make.
    made = desc->parent;
    flags = (flags | kWindowAttached) & ~kWindowOwnDC;
  } else if (desc->size >= kWindowDescSizeAdopt && desc->adopt) {
    // The size is tested before the field is read, since a caller with a shorter description has
    // no such field. An adopted window keeps its own DC handling and is not destroyed with its
    // record.
    made = desc->adopt;
    flags = (flags & ~kWindowOwnDC) | kWindowAdopted;
    window->parent = desc->parent;
  } else {
    window->parent = desc->parent;
    created = true;
    // Sizing messages during creation find a record whose playfield is not
    // known yet: the guard keeps them from resizing the window.
    window->flags = static_cast<uint16_t>(flags | kWindowSizing);
    // The same structure serves both ways of creation. An MDI child receives a pointer to such a
    // structure as its creation parameter, so passing it to CreateWindowEx as well lets a window
    // procedure find the record in lParam in either case.
    MDICREATESTRUCTW create = {};
    create.hOwner = desc->instance;
    create.x = create.y = create.cx = create.cy = static_cast<int>(CW_USEDEFAULT);
    create.style = desc->style;
    create.lParam = reinterpret_cast<LPARAM>(window);
    create.szClass = static_cast<const wchar_t*>(desc->className);
    create.szTitle = static_cast<const wchar_t*>(desc->title);
    t_creating = window;
    if (flags & kWindowMdiChild) {
      // An MDI child needs a parent that is itself a display window with an MDI client. Otherwise
      // no window is made and the check below turns that into a failure.
      DisplayWindow* frame = FindDisplayWindow(desc->parent);
      if (frame && frame->mdiClient) {
        window->mdiClient = frame->mdiClient;
        // The ANSI structure has the same layout with narrow strings.
        made = reinterpret_cast<HWND>(wide ? SendMessageW(frame->mdiClient, WM_MDICREATE, 0,
                                                          reinterpret_cast<LPARAM>(&create))
                                           : SendMessageA(frame->mdiClient, WM_MDICREATE, 0,
                                                          reinterpret_cast<LPARAM>(&create)));
      }
    } else if (wide) {
      made = CreateWindowExW(desc->exStyle, static_cast<const wchar_t*>(desc->className),
                             static_cast<const wchar_t*>(desc->title), desc->style, desc->x, desc->y, width, height,
                             desc->parent, desc->menu, desc->instance, &create);
    } else {
      made = CreateWindowExA(desc->exStyle, static_cast<const char*>(desc->className),
                             static_cast<const char*>(desc->title), desc->style, desc->x, desc->y, width, height,
                             desc->parent, desc->menu, desc->instance, &create);
    }
  }
  // Cleared even if no message collected it, so that a later window on this thread cannot pick up
  // a stale record.
  t_creating = nullptr;
  if (!made || !IsWindow(made)) {
    // The error is read before the cleanup, whose own calls could overwrite it. Only a window
    // created here is destroyed; an attached or adopted handle is left alone.
    const DWORD error = GetLastError();
    if (made && created) DestroyWindow(made);
    FreeRecordBlocks(window);
    FreeRecord(window);
    return Fail(error ? error : ERROR_INVALID_WINDOW_HANDLE);
  }
  window->window = made;
  // Storing the flags again without the sizing bit added for creation lifts the guard. From here
  // on, sizing messages see the window's real flags.
  window->flags = static_cast<uint16_t>(flags);
  if (created) {
    // The record goes into the window's extra bytes at offset 0, so the window class must reserve
    // room there for a pointer. Attached and adopted windows are skipped because their extra bytes
    // belong to their own class.
    if (wide) SetWindowLongPtrW(made, 0, reinterpret_cast<LONG_PTR>(window));
    else SetWindowLongPtrA(made, 0, reinterpret_cast<LONG_PTR>(window));
  }
  RECT outer, client;
  GetWindowRect(made, &outer);
  GetClientRect(made, &client);
  // The frame size is the outer size less the client size. SetWindowSize adds it back later: an
  // outer width of 656 over a client width of 640 gives 16.
  window->frameWidth = (outer.right - outer.left) - client.right;
  window->frameHeight = (outer.bottom - outer.top) - client.bottom;
  if (desc->kind == kWindowKindAttach) {
    window->playfieldWidth = outer.right - outer.left;
    window->playfieldHeight = outer.bottom - outer.top;
  } else {
    // A negative playfield size is taken as it is, while a positive one includes the frame. With a
    // frame of 16, both -640 and 656 give a playfield 640 wide.
    window->playfieldWidth = desc->playfieldWidth < 0 ? -desc->playfieldWidth : desc->playfieldWidth - window->frameWidth;
    window->playfieldHeight =
        desc->playfieldHeight < 0 ? -desc->playfieldHeight : desc->playfieldHeight - window->frameHeight;
  }
  if (created) window->windowDC = GetDC(made);
  // This comes after the DC is fetched, so that the palette can be selected into it at once.
  if (context->palette) SetWindowPalette(window, context->palette);
  return window;
}

// Builds a minimal description in which parent carries the handle to attach to. Its size is the
// short one, so the adopt field is not consulted.
DisplayWindow* Attach(MediaContext* context, HWND handle, bool wide) {
  WindowDesc desc = {};
  desc.size = kWindowDescSize;
  desc.parent = handle;
  desc.cursor = reinterpret_cast<HCURSOR>(1);
  desc.background = reinterpret_cast<uintptr_t>(GetStockObject(BLACK_BRUSH));
  desc.kind = kWindowKindAttach;
  return MakeDisplayWindow(context, &desc, wide);
}

void DeleteHandle(cSurfaceHandle** handle) {
  if (*handle) DeleteSurfaceHandle(*handle);
  *handle = nullptr;
}

// The palette selected earlier goes back into the DC before the DC is forgotten. Calling this
// twice does no harm, since both fields are cleared.
void RestorePaletteDC(DisplayWindow* window) {
  if (window->paletteDC && window->paletteDCPrevious) SelectPalette(window->paletteDC, window->paletteDCPrevious, FALSE);
  window->paletteDC = nullptr;
  window->paletteDCPrevious = nullptr;
}

}  // namespace

namespace velm {

void RegisterWindowHooks() {
  ContextHooks& hooks = MediaContextHooks();
  hooks.destroyWindows = DestroyContextWindows;
  hooks.modeChanged = CopyModeToWindows;
}

DisplayWindow* FullScreenWindow() { return g_fullScreen; }

// Works once per creation: the first caller gets the record and later callers get null. A window
// that is created inside another's creation messages is therefore not mistaken for the outer one.
DisplayWindow* TakeCreatingWindow() {
  DisplayWindow* window = t_creating;
  t_creating = nullptr;
  return window;
}

// The single place where a complete record is taken apart. It does not destroy the window itself,
// which may already be gone, so window calls are made only after IsWindow. The main surface is
// deleted here as well: a caller that wants to keep it must call DetachWindowSurface first.
void FreeDisplayWindowRecord(DisplayWindow* window) {
  if (!window) return;
  FreeSpritePool(&window->sprites);
  SetLayerParamCount(window, 0);
  DeleteHandle(&window->extraSurface);
  RestorePaletteDC(window);
  DeleteHandle(&window->secondarySurface);
  window->secondaryImpl = nullptr;
  DeleteHandle(&window->mainSurface);
  window->mainImpl = nullptr;
  window->surfaceAttached = 0;
  void* block = window->updates;
  MemFree(&block);
  window->updates = nullptr;
  block = window->planes.block;
  MemFree(&block);
  window->planes.block = nullptr;
  if (window->pen) DeleteObject(window->pen);
  window->pen = nullptr;
  if (window->windowDC) {
    // The original palette goes back before the DC is released, so the DC no longer uses a palette
    // that others may delete.
    if (window->previousPalette) SelectPalette(window->windowDC, window->previousPalette, FALSE);
    window->selectedPalette = nullptr;
    if (window->window && IsWindow(window->window)) ReleaseDC(window->window, window->windowDC);
    window->windowDC = nullptr;
  }
  if (window == g_fullScreen) g_fullScreen = nullptr;
  // A window that outlives its record must not keep pointing at it. The slot is cleared only for
  // windows made here, and only if it still holds this record.
  if (window->window && IsWindow(window->window) && !(window->flags & (kWindowAttached | kWindowAdopted)) &&
      GetWindowLongPtrW(window->window, 0) == reinterpret_cast<LONG_PTR>(window))
    SetWindowLongPtrW(window->window, 0, 0);
  FreeRecord(window);
}

}  // namespace velm

// ---- Creation and destruction ----

extern "C" DisplayWindow* CreateDisplayWindowA(MediaContext* context, const WindowDesc* desc) {
  return MakeDisplayWindow(context, desc, false);
}

extern "C" DisplayWindow* CreateDisplayWindowW(MediaContext* context, const WindowDesc* desc) {
  return MakeDisplayWindow(context, desc, true);
}

extern "C" DisplayWindow* AttachDisplayWindow(MediaContext* context, HWND window) {
  return Attach(context, window, false);
}

extern "C" DisplayWindow* AttachDisplayWindowW(MediaContext* context, HWND window) {
  return Attach(context, window, true);
}

// Destroys the windows shown inside first, then the window, then the record if it still exists.
// For an attached or adopted window only the record goes and the window stays open.
extern "C" void DestroyDisplayWindow(DisplayWindow* window) {
  if (!window) return;
  // Copied now because destroying the window can free the record through its procedure, after
  // which the field can no longer be read.
  MediaContext* context = window->context;
  if (window->window && context) {
    // Windows shown inside this one go first; the list is searched again
    // after each, since a destruction changes it.
    for (;;) {
      DisplayWindow* child = nullptr;
      ForEachWindow(context, [&](DisplayWindow* other) {
        if (!child && other != window && other->parent == window->window) child = other;
      });
      if (!child) break;
      DestroyDisplayWindow(child);
      // The nested call usually frees the child's record. One that stayed listed would be found
      // again on the next search, and the loop would not end.
      if (InContext(context, child)) velm::FreeDisplayWindowRecord(child);
    }
  }
  if ((window->flags & (kWindowAttached | kWindowAdopted)) || !window->window || !IsWindow(window->window)) {
    velm::FreeDisplayWindowRecord(window);
    return;
  }
  if (window->flags & kWindowMdiChild) {
    if (window->flags & kWindowWide)
      SendMessageW(window->mdiClient, WM_MDIDESTROY, reinterpret_cast<WPARAM>(window->window), 0);
    else
      SendMessageA(window->mdiClient, WM_MDIDESTROY, reinterpret_cast<WPARAM>(window->window), 0);
  } else {
    DestroyWindow(window->window);
  }
  // A window whose procedure never passed WM_DESTROY to the library (or that
  // could not be destroyed from here) still has its record: free it now.
  if (context ? InContext(context, window) : true) velm::FreeDisplayWindowRecord(window);
}

// Searches the contexts of the calling thread only, so a window known to another thread's context
// is not found here. The cost grows with the number of windows, as each record is compared in
// turn.
extern "C" DisplayWindow* FindDisplayWindow(HWND handle) {
  if (!handle) return nullptr;
  IndexList* contexts = velm::GetThreadContextList();
  if (!contexts) return nullptr;
  int cursor = contexts->GetHead();
  while (cursor) {
    auto* context = reinterpret_cast<MediaContext*>(contexts->GetNext(&cursor));
    if (!context) continue;
    int inner = context->windows.GetHead();
    while (inner) {
      auto* window = reinterpret_cast<DisplayWindow*>(context->windows.GetNext(&inner));
      if (window && window->window == handle) return window;
    }
  }
  return nullptr;
}

// ---- Small operations ----

extern "C" int GetWindowFlags(DisplayWindow* window) { return window ? window->flags : 0; }

extern "C" void SetWindowFlags(DisplayWindow* window, int flags) {
  if (!window) return;
  // The runtime sets 0x0008 while it creates or destroys many objects at
  // once; the sprite area may put work off until it is cleared.
  const bool changed = (window->flags ^ flags) & kWindowDefaultPaint;
  // The flags are stored before the sprite companion is told, so it sees the new state if it reads
  // them. It is told only when the bit really changes.
  window->flags = static_cast<uint16_t>(flags);
  if (changed && window->sprites)
    if (SpritePoolCompanion* companion = velm::PoolExtra(window->sprites)->companion)
      companion->manyObjects(companion, (flags & kWindowDefaultPaint) != 0);
}

extern "C" HWND GetWindowHandle(DisplayWindow* window) { return window ? window->window : nullptr; }

extern "C" HWND GetMdiClientWindow(DisplayWindow* window) { return window ? window->mdiClient : nullptr; }

extern "C" HWND GetDisplayWindowMdiClient(DisplayWindow* window) { return GetMdiClientWindow(window); }

// A coordinate of 0x8000 keeps the present one, so a window can move along one axis. That value is
// therefore not available as a real position.
extern "C" void SetWindowPosition(DisplayWindow* window, int x, int y) {
  if (!window || !window->window) return;
  RECT r;
  GetWindowRect(window->window, &r);
  // GetWindowRect gives screen coordinates, but SetWindowPos places a child relative to its
  // parent's client area. Without the conversion, a kept coordinate would shift a child window.
  POINT p{r.left, r.top};
  if (HWND parent = GetParent(window->window); parent && (GetWindowLongW(window->window, GWL_STYLE) & WS_CHILD))
    ScreenToClient(parent, &p);
  if (x == 0x8000) x = p.x;
  if (y == 0x8000) y = p.y;
  SetWindowPos(window->window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
}

// A positive size is the outer size, and 0x8000 keeps the present one. Zero or less means a client
// size: with a frame of 16, a width of -640 becomes 16 + 640 = 656, and 0 leaves only the frame.
extern "C" void SetWindowSize(DisplayWindow* window, int width, int height) {
  if (!window || !window->window) return;
  RECT r;
  GetWindowRect(window->window, &r);
  if (width == 0x8000) width = r.right - r.left;
  else if (width <= 0) width = window->frameWidth - width;
  if (height == 0x8000) height = r.bottom - r.top;
  else if (height <= 0) height = window->frameHeight - height;
  SetWindowPos(window->window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
}

extern "C" HMENU SetWindowMenu(DisplayWindow* window, HMENU menu, int value) {
  if (!window) return nullptr;
  // The frame height counts one menu row while a menu is set. The old row is taken off before the
  // new one is added, so replacing a menu leaves the height unchanged. The previous menu is not
  // destroyed, as SetMenu leaves that to its owner.
  if (window->menu) window->frameHeight -= GetSystemMetrics(SM_CYMENU);
  SetMenu(window->window, menu);
  window->menu = menu;
  if (menu) window->frameHeight += GetSystemMetrics(SM_CYMENU);
  window->menuValue = value;
  return menu;
}

extern "C" HCURSOR SetWindowCursor(DisplayWindow* window, HCURSOR cursor) {
  if (!window) return nullptr;
  HCURSOR previous = window->cursor;
  // Only the low 16 bits are compared, so a value whose upper bits are set still selects the arrow
  // if its low word is 1.
  if ((reinterpret_cast<uintptr_t>(cursor) & 0xFFFF) == 1) cursor = LoadCursor(nullptr, IDC_ARROW);
  window->cursor = cursor;
  // Setting a cursor ends any wait in progress. EndWaitCursor calls still outstanding then do
  // nothing and cannot bring back the older cursor.
  window->waitCount = 0;
  SetCursor(cursor);
  return previous;
}

extern "C" void BeginWaitCursor(DisplayWindow* window) {
  if (!window) return;
  // Only the outermost call saves the cursor. After two calls, the first EndWaitCursor lowers the
  // count to 1 and keeps the hourglass, and the second restores the saved cursor.
  if (window->waitCount == 0) window->savedCursor = window->cursor;
  window->cursor = LoadCursor(nullptr, IDC_WAIT);
  SetCursor(window->cursor);
  ++window->waitCount;
}

extern "C" void EndWaitCursor(DisplayWindow* window) {
  if (!window || window->waitCount <= 0) return;
  if (--window->waitCount == 0) {
    window->cursor = window->savedCursor;
    SetCursor(window->cursor);
  }
}

// A window that holds its DC returns the same one each time. For the others each call fetches a
// DC, which must be given back through ReleaseDisplayWindowDC.
extern "C" HDC GetDisplayWindowDC(DisplayWindow* window) {
  if (!window) return nullptr;
  if (window->flags & kWindowOwnDC) return window->windowDC;
  window->windowDC = GetDC(window->window);
  return window->windowDC;
}

extern "C" void ReleaseDisplayWindowDC(DisplayWindow* window, HDC dc) {
  if (!window || (window->flags & kWindowOwnDC)) return;
  ReleaseDC(window->window, dc);
  window->windowDC = nullptr;
}

// A small multiplexer: 1 rebuilds the sprite pool, 2 and 4 write and read the sprite options, 10
// and 9 write and read the window options. Unknown codes change nothing and still return 1, so the
// result does not show that a code is supported.
extern "C" intptr_t ControlDisplayWindow(DisplayWindow* window, int code, intptr_t value) {
  if (!window) return 0;
  switch (code) {
    case 1: {
      // The old pool's sprites are released one by one: their surfaces and
      // lists are freed and owner-drawn sprites hear that they go away.
      velm::FreeSpritePool(&window->sprites);
      window->sprites = velm::MakeSpritePool(static_cast<int>(value));
      return window->sprites ? 1 : 0;
    }
    case 2:
      window->spriteOptions = static_cast<uint16_t>(value);
      return 1;
    case 4:
      return window->sprites ? window->spriteOptions : 0;
    case 9:
      return window->options;
    case 10: {
      window->options = static_cast<uint16_t>(value);
      MediaContext* context = window->context;
      // Waiting for the vertical blank needs DirectDraw unless a display module drives the mode.
      // If it cannot be started, the bit is dropped but the call still returns 1; code 9 shows
      // what was kept.
      if ((window->options & kWindowWaitVerticalBlank) && context && !(context->modeWord & kModeDisplayModule) &&
          !context->directDraw && !velm::EnsureDirectDraw(context))
        window->options &= ~kWindowWaitVerticalBlank;
      return 1;
    }
    default:
      return 1;
  }
}

extern "C" int AttachWindowSurface(DisplayWindow* window, cSurfaceHandle* surface) {
  if (!window || !surface) return 0;
  window->playfieldWidth = surface->GetWidth();
  window->playfieldHeight = surface->GetHeight();
  window->flags |= kWindowSurfaceAttached;
  window->paletteDC = nullptr;
  window->surfaceAttached = -1;
  // The secondary surface is kept only if it matches the new main surface in width, height and
  // depth. Otherwise it is deleted and its cached implementation pointer is cleared with it.
  if (window->secondarySurface &&
      (window->secondarySurface->GetWidth() != surface->GetWidth() ||
       window->secondarySurface->GetHeight() != surface->GetHeight() ||
       window->secondarySurface->GetDepth() != surface->GetDepth())) {
    DeleteHandle(&window->secondarySurface);
    window->secondaryImpl = nullptr;
  }
  DeleteHandle(&window->extraSurface);
  // A main surface that another replaces stays its owner's: the caller deletes
  // it after attaching the new one. The new surface hears of it through its
  // restore callback's user data.
  cSurfaceHandle* previous = window->mainSurface;
  window->mainSurface = surface;
  window->mainImpl = surface->Impl();
  surface->AttachWindow(window->window);
  surface->CallDisplayOp75();
  if (previous) surface->SetRestoreCallback(nullptr, reinterpret_cast<intptr_t>(previous));
  return 1;
}

// The main surface is let go without being deleted, so it stays with the caller. The secondary
// surface and the sprite pool belong to the window and are freed.
extern "C" void DetachWindowSurface(DisplayWindow* window) {
  if (!window) return;
  window->mainSurface = nullptr;
  window->mainImpl = nullptr;
  DeleteHandle(&window->secondarySurface);
  window->secondaryImpl = nullptr;
  velm::FreeSpritePool(&window->sprites);
  RestorePaletteDC(window);
  window->flags &= ~kWindowSurfaceAttached;
  window->surfaceAttached = 0;
}

extern "C" cSurfaceHandle* GetWindowSurface(DisplayWindow* window, int which) {
  if (!window) return nullptr;
  if (which == 0) return window->mainSurface;
  if (which == 1) return window->secondarySurface;
  return nullptr;
}

extern "C" void CallWindowSurfaceOp75(DisplayWindow* window) {
  if (window && window->mainSurface) window->mainSurface->CallDisplayOp75();
}

extern "C" void CallWindowSurfaceOp81(DisplayWindow* window) {
  if (window && window->mainImpl) window->mainImpl->DisplayOp81();
}

extern "C" void SetWindowBackColor(DisplayWindow* window, COLORREF colour) {
  if (!window) return;
  window->backColour = colour;
  // The colour is kept both as RGB and as an index for the window's mode, so the index has to be
  // worked out again whenever the colour changes.
  window->backIndex = static_cast<int16_t>(GetModeColorIndex(window->context, window->modeWord, colour));
}

extern "C" void SetWindowPen(DisplayWindow* window, COLORREF colour, int style, int width) {
  if (!window) return;
  window->penColour = colour;
  window->penIndex = static_cast<int16_t>(GetModeColorIndex(window->context, window->modeWord, colour));
  // Stored as one less than the width and never below 0: a width of 3 gives 2, while 1 and 0 both
  // give 0. The GDI pen still gets the full width.
  window->penWidth = width > 0 ? width - 1 : 0;
  // The new pen is made first, so a failure leaves the old one in use. The mask drops the top
  // byte, which GDI would read as a kind of colour reference rather than as colour.
  if (HPEN pen = CreatePen(style, width, colour & 0xFFFFFF)) {
    if (window->pen) DeleteObject(window->pen);
    window->pen = pen;
  }
}

extern "C" void SetWindowBkMode(DisplayWindow* window, int mode) {
  if (window) window->bkMode = mode;
}

extern "C" RECT* GetPlayfieldRect(DisplayWindow* window, RECT* out) {
  if (!window || !out) return out;
  *out = RECT{0, 0, window->playfieldWidth, window->playfieldHeight};
  return out;
}

// Takes the head of the draw list until none is left, which relies on ReleasePoolSprite unlinking
// the sprite it is given. The pool itself stays, and the result is 0 in every case.
extern "C" int FreeAllWindowSprites(DisplayWindow* window) {
  if (!window || !window->sprites) return 0;
  SpritePool* pool = window->sprites;
  while (pool->drawHead) velm::ReleasePoolSprite(pool, reinterpret_cast<SpriteRec*>(pool->drawHead));
  return 0;
}

// ---- Layer parameters ----

extern "C" void SetLayerParamCount(DisplayWindow* window, int count) {
  if (!window) return;
  void* block = window->layers;
  MemFree(&block);
  window->layers = nullptr;
  window->layerCount = 0;
  if (count <= 0) return;
  if (!MemAllocZero(sizeof(LayerParams) * static_cast<size_t>(count), &block) || !block) return;
  window->layers = static_cast<LayerParams*>(block);
  window->layerCount = count;
  for (int i = 0; i < count; ++i)
    for (float& scale : window->layers[i].scales) scale = 1.0f;
}

extern "C" LayerParams* GetLayerParams(DisplayWindow* window, int index) {
  if (!window || index < 0 || index >= window->layerCount) return nullptr;
  return &window->layers[index];
}

extern "C" void SetLayerParams(DisplayWindow* window, int index, int effect, uintptr_t parameter, int flags) {
  LayerParams* layer = GetLayerParams(window, index);
  if (!layer) return;
  layer->effect = effect;
  layer->parameter = parameter;
  layer->flags = flags;
}

// ---- Full screen and screens ----

extern "C" int SetWindowFullScreen(DisplayWindow* window, int width, int height, int bitsPerPixel) {
  if (g_fullScreen || !window || !window->window || !window->mainSurface) return 0;
  if (!window->mainSurface->SetScreenMode(window->window, width, height, bitsPerPixel)) return 0;
  g_fullScreen = window;
  return bitsPerPixel;
}

extern "C" int RestoreWindowFullScreen() {
  DisplayWindow* window = g_fullScreen;
  // Cleared before the mode is restored, so code that asks for the full-screen window during the
  // change already gets null.
  g_fullScreen = nullptr;
  if (!window) return 0;
  if (window->mainSurface) window->mainSurface->RestoreScreenMode(window->window);
  return 1;
}

extern "C" int GetDisplayModeTable(DisplayModeEntry* out, int maximum) {
  static const DisplayModeEntry kTable[] = {
      {8, 8, kModePalette, {}}, {16, 15, kModeRGB15, {}}, {24, 24, kModeRGB24, {}}, {8, 8, kModePalette, {}}};
  const int total = static_cast<int>(sizeof(kTable) / sizeof(kTable[0]));
  if (!out || maximum <= 0) return 0;
  // Copies no more than the caller has room for: a maximum of 2 gives the first two rows, and 10
  // gives all four. The result is the number copied, not the number available.
  const int count = maximum < total ? maximum : total;
  for (int i = 0; i < count; ++i) out[i] = kTable[i];
  return count;
}

namespace velm {
int GetMonitorCount() { return GetSystemMetrics(SM_CMONITORS) > 0 ? GetSystemMetrics(SM_CMONITORS) : 1; }
}  // namespace velm

extern "C" void GetVirtualScreenRect(RECT* out) {
  if (!out) return;
  const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  if (width > 0 && height > 0) {
    // The origin can be negative when a monitor lies left of or above the primary one: a left of
    // -1920 with a width of 3840 gives a right edge of 1920. If the metrics give no size, the
    // primary screen's DC supplies one from 0, 0.
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    *out = RECT{left, top, left + width, top + height};
    return;
  }
  HDC dc = GetDC(nullptr);
  *out = RECT{0, 0, dc ? GetDeviceCaps(dc, HORZRES) : 0, dc ? GetDeviceCaps(dc, VERTRES) : 0};
  if (dc) ReleaseDC(nullptr, dc);
}

// ---- Window palettes ----

void SetWindowPalette(DisplayWindow* window, SharedPalette* palette) {
  if (!window || !palette) return;
  if (palette->gdiPalette && (!g_fullScreen || (g_fullScreen->options & kWindowPaletteInFullScreen))) {
    if (window->windowDC) {
      HPALETTE previous = SelectPalette(window->windowDC, palette->gdiPalette, FALSE);
      // Only the first selection yields the DC's original palette. Later ones return a palette set
      // here, so the saved handle must not be overwritten.
      if (!window->previousPalette) window->previousPalette = previous;
    }
    window->selectedPalette = palette->gdiPalette;
  }
  // The surface gets the palette even if there is no GDI palette or the full-screen window keeps
  // the DC from being touched.
  if (window->mainImpl) window->mainImpl->SetPalette(palette, 0);
}

extern "C" int SetContextPalette(MediaContext* context, HPALETTE palette) {
  if (!context) return 0;
  // An unchanged handle does not replace the context's palette, but in palette mode every window
  // is still given it again.
  if (!context->palette || palette != context->palette->gdiPalette)
    velm::SetContextPaletteInternal(context, palette, nullptr);
  if ((context->modeWord & kModeCodeMask) == kModePalette)
    ForEachWindow(context, [context](DisplayWindow* window) { SetWindowPalette(window, context->palette); });
  return 1;
}

extern "C" void ChangeContextPalette(MediaContext* context, HPALETTE palette, SharedPalette* shared) {
  if (!context) return;
  // Kept before the change because the context forgets it. Only windows still showing this palette
  // follow to the new one; a window that was given a different palette keeps it.
  HPALETTE old = context->palette ? context->palette->gdiPalette : nullptr;
  if ((shared && shared != context->palette) || (!shared && palette != old))
    velm::SetContextPaletteInternal(context, palette, shared);
  if ((context->modeWord & kModeCodeMask) == kModePalette)
    ForEachWindow(context, [&](DisplayWindow* window) {
      if (window->selectedPalette == old) SetWindowPalette(window, context->palette);
    });
}
