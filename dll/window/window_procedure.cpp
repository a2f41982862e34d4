// The library's window procedure for the windows it creates, and the
// message-filter hook that turns key presses in modal dialogs into messages
// for the dialog's parent.
#include <cwchar>

#include "media/media_context.h"
#include "velm/surface.h"
#include "velm/surface_handle.h"
#include "window/display_window.h"

namespace {

// The ANSI and wide forms of the system calls the procedure makes.
struct Calls {
  // False from DisplayWindowProcA and true from DisplayWindowProcW, so one procedure body serves
  // both while each message goes on in its own character set.
  bool wide;
  LRESULT Default(HWND window, UINT message, WPARAM wParam, LPARAM lParam) const {
    return wide ? DefWindowProcW(window, message, wParam, lParam) : DefWindowProcA(window, message, wParam, lParam);
  }
  LRESULT Frame(HWND window, HWND client, UINT message, WPARAM wParam, LPARAM lParam) const {
    return wide ? DefFrameProcW(window, client, message, wParam, lParam)
                : DefFrameProcA(window, client, message, wParam, lParam);
  }
  LRESULT Child(HWND window, UINT message, WPARAM wParam, LPARAM lParam) const {
    return wide ? DefMDIChildProcW(window, message, wParam, lParam) : DefMDIChildProcA(window, message, wParam, lParam);
  }
};

// The buffer is zeroed first, so a failed GetClassNameW leaves an empty name and the answer is
// false. The comparison ignores case.
bool ParentIsMdiClient(HWND window) {
  HWND parent = GetParent(window);
  if (!parent) return false;
  wchar_t name[16] = {};
  GetClassNameW(parent, name, 15);
  return _wcsnicmp(name, L"mdiclient", 14) == 0;
}

// A window with both MDI flags counts as a child. Without a record, as for the messages that
// arrive before WM_CREATE, the class of the parent decides instead.
LRESULT DefaultProcessing(const Calls& calls, DisplayWindow* record, HWND window, UINT message, WPARAM wParam,
                          LPARAM lParam) {
  if (record) {
    if ((record->flags & (kWindowMdiFrame | kWindowMdiChild)) == kWindowMdiFrame)
      return calls.Frame(window, record->mdiClient, message, wParam, lParam);
    if (record->flags & kWindowMdiChild) return calls.Child(window, message, wParam, lParam);
    return calls.Default(window, message, wParam, lParam);
  }
  if (ParentIsMdiClient(window)) return calls.Child(window, message, wParam, lParam);
  return calls.Default(window, message, wParam, lParam);
}

bool OnCreate(const Calls& calls, HWND window) {
  // The record being created on this thread; the creation parameter that
  // carries it too is not read, since a window of the same class made by
  // someone else may carry anything there.
  DisplayWindow* record = velm::TakeCreatingWindow();
  if (!record) return false;
  // The handle is stored before the MDI client is made, since making a child window can already
  // send messages to this one.
  record->window = window;
  if ((record->flags & (kWindowMdiFrame | kWindowMdiChild)) == kWindowMdiFrame) {
    // No window menu is given, and MDI children are numbered from 50 up.
    CLIENTCREATESTRUCT client = {nullptr, 50};
    record->mdiClient =
        calls.wide ? CreateWindowExW(0, L"mdiclient", nullptr, 0x52300000, 0, 0, 600, 400, window,
                                     reinterpret_cast<HMENU>(1), record->context->instance, &client)
                   : CreateWindowExA(0, "mdiclient", nullptr, 0x52300000, 0, 0, 600, 400, window,
                                     reinterpret_cast<HMENU>(1), record->context->instance, &client);
  }
  return true;
}

LRESULT Procedure(const Calls& calls, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    OnCreate(calls, window);
    // The record is looked up only now, because OnCreate has just put the handle in it.
    return DefaultProcessing(calls, FindDisplayWindow(window), window, message, wParam, lParam);
  }
  DisplayWindow* record = FindDisplayWindow(window);
  switch (message) {
    case WM_DESTROY:
    case WM_MDIDESTROY:
      if (record) {
        // The record must not be used after this call, so the case returns instead of reaching
        // DefaultProcessing, which reads its flags.
        velm::FreeDisplayWindowRecord(record);
        return 0;
      }
      break;
    case WM_SIZE:
      if (record && !(record->flags & (kWindowSizing | kWindowStretch))) {
        // SetWindowPos below sends another WM_SIZE before it returns. The flag makes that nested
        // message skip this block and go straight to default processing.
        record->flags |= kWindowSizing;
        const int width = LOWORD(lParam);
        const int height = HIWORD(lParam);
        if (width > record->playfieldWidth || height > record->playfieldHeight) {
          // Each side is cut to the playfield separately, then the frame is added. With a 640 x
          // 480 playfield and a frame of 8 x 27, a client area of 800 x 400 gives a window of 648
          // x 427.
          const int w = (width < record->playfieldWidth ? width : record->playfieldWidth) + record->frameWidth;
          const int h = (height < record->playfieldHeight ? height : record->playfieldHeight) + record->frameHeight;
          SetWindowPos(window, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
          record->flags &= ~kWindowSizing;
          return 0;
        }
        record->flags &= ~kWindowSizing;
      }
      break;
    case WM_PAINT:
      if (record && !(record->flags & kWindowDefaultPaint) && (record->modeWord & kModeDisplayModule) &&
          record->mainSurface) {
        PAINTSTRUCT paint;
        // This pair marks the area as painted; without it WM_PAINT would keep coming. The
        // rectangle stays readable in the structure, so the copy can follow EndPaint.
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        const RECT& r = paint.rcPaint;
        if (r.right > r.left && r.bottom > r.top)
          velm::CopySurfaceToWindow(record, r.left, r.top, r.right - r.left, r.bottom - r.top);
        return 0;
      }
      break;
    case WM_ERASEBKGND:
      if (record && !(record->flags & kWindowDefaultPaint)) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        RECT clip;
        if (!IsIconic(window) && GetClipBox(dc, &clip) != NULLREGION && clip.right > clip.left &&
            clip.bottom > clip.top) {
          if (record->mainSurface) {
            // These windows are drawn in WM_PAINT instead; 0 reports that the background was not
            // erased.
            if (record->modeWord & kModeDisplayModule) return 0;
            RECT client, area;
            GetClientRect(window, &client);
            // An empty first intersection leaves an empty area, so the second test fails too and
            // nothing is copied. A clip of 700 x 300 at the origin, in a client area of 800 x 600
            // with a 640 x 480 playfield, copies 640 x 300.
            IntersectRect(&area, &clip, &client);
            RECT playfield{0, 0, record->playfieldWidth, record->playfieldHeight};
            if (IntersectRect(&area, &area, &playfield))
              velm::CopySurfaceToWindow(record, area.left, area.top, area.right - area.left, area.bottom - area.top);
          } else if (record->updates) {
            // A drawing window's background is a colour (a palette index in
            // the palettized modes).
            const unsigned code = record->modeWord & kModeCodeMask;
            const COLORREF colour = code == kModePalette ? PALETTEINDEX(record->background & 0xFFFF)
                                                         : static_cast<COLORREF>(record->background);
            if (HBRUSH brush = CreateSolidBrush(colour)) {
              FillRect(dc, &clip, brush);
              DeleteObject(brush);
            }
          } else if (record->background) {
            // Here the background field holds a brush handle, not a colour. It belongs to the
            // record and is not deleted.
            FillRect(dc, &clip, reinterpret_cast<HBRUSH>(record->background));
          }
        }
        // Reports the background as erased even when the window is minimized or the clip is empty.
        return 1;
      }
      break;
    case WM_GETMINMAXINFO:
      // A window that stretches its surface is not held to the playfield size.
      if (record && !(record->flags & kWindowStretch) && record->playfieldWidth > 0 && record->playfieldHeight > 0) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        const LONG w = record->playfieldWidth + record->frameWidth;
        const LONG h = record->playfieldHeight + record->frameHeight;
        // The limits are only ever lowered, and the minimum sizes are left alone. Default
        // processing still follows.
        if (info->ptMaxSize.x > w) info->ptMaxSize.x = w;
        if (info->ptMaxSize.y > h) info->ptMaxSize.y = h;
        if (info->ptMaxTrackSize.x > w) info->ptMaxTrackSize.x = w;
        if (info->ptMaxTrackSize.y > h) info->ptMaxTrackSize.y = h;
      }
      break;
    case WM_MOUSEMOVE:
      if (record) {
        // Set again on every move, because default handling of WM_SETCURSOR can put the class
        // cursor back.
        SetCursor(record->cursor);
        return 0;
      }
      break;
    default:
      break;
  }
  return DefaultProcessing(calls, record, window, message, wParam, lParam);
}

// ---- Message-filter hook ----

HHOOK g_filterHook = nullptr;
// Successful installs not yet matched by a removal; the hook stays in place while this is above
// zero.
int g_filterUses = 0;

}  // namespace

extern "C" LRESULT CALLBACK DisplayWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Procedure(Calls{false}, window, message, wParam, lParam);
}

extern "C" LRESULT CALLBACK DisplayWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Procedure(Calls{true}, window, message, wParam, lParam);
}

extern "C" LRESULT CALLBACK MessageFilterProc(int code, WPARAM wParam, LPARAM lParam) {
  // The hook contract requires negative codes to be passed on unprocessed.
  if (code < 0) return CallNextHookEx(g_filterHook, code, wParam, lParam);
  const auto* msg = reinterpret_cast<const MSG*>(lParam);
  if (code == MSGF_DIALOGBOX && msg && msg->message == WM_KEYDOWN) {
    // For a key aimed at a control the parent is the dialog; for one aimed at the dialog itself it
    // is the dialog's owner. The key code and its flags travel unchanged.
    PostMessageW(GetParent(msg->hwnd), 0x8005, msg->wParam, msg->lParam);
    // A nonzero result stops the dialog from handling the key itself, so keys such as Tab and
    // Enter lose their usual effect there.
    return 1;
  }
  return 0;
}

extern "C" HHOOK InstallMessageFilterHook(intptr_t) {
  if (g_filterHook) {
    ++g_filterUses;
    return g_filterHook;
  }
  // The hook covers only the thread of this first call; later calls just raise the count. On
  // failure the handle stays null and the count zero, so the next call tries again.
  g_filterHook = SetWindowsHookExW(WH_MSGFILTER, MessageFilterProc, velm::LibraryModule(), GetCurrentThreadId());
  if (g_filterHook) g_filterUses = 1;
  return g_filterHook;
}

// Two installs need two removals: the first returns 1 and keeps the hook, the second unhooks it,
// and a third returns 0.
extern "C" int RemoveMessageFilterHook(intptr_t) {
  if (g_filterUses <= 0) return 0;
  if (--g_filterUses == 0) {
    UnhookWindowsHookEx(g_filterHook);
    // Cleared so that the next install sets a new hook instead of counting on a dead handle.
    g_filterHook = nullptr;
  }
  return 1;
}
