// The picture file dialog: open and save dialogs listing the picture filters,
// hooked to show the selected file's type, size and depth and a preview.
#include "filter/picture_dialog.h"

#include <windows.h>
#include <commdlg.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "core/seams.h"
#include "core/unicode_layer.h"
#include "drivers/surface_library_internal.h"
#include "velm/filter.h"
#include "velm/memory.h"
#include "velm/palette.h"
#include "velm/stream.h"
#include "velm/surface.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"
#include "velm/unicode.h"

namespace velm {
namespace {

// What the hook keeps for one dialog.
struct DialogState {
  // Borrowed from the caller of the file dialog function; nothing here frees it.
  CImageFilterMgr* manager;
  // Owned by this state. It holds the picture at full size or is null, and goes through
  // DeletePreview before a new one is made and again when the dialog ends.
  cSurfaceHandle* preview;
  int kinds;
  // Starts as the caller's filter id and is replaced when CDN_FILEOK opens the chosen file. The
  // open dialog hands it back, while the save dialog works out its id from the filter index
  // instead.
  uint32_t selectedId;
  const wchar_t* defaultExtensions;  // zero-separated, one per filter entry
};

// Calls `visit(index, extensions)` for each filter that gets an entry: it fits
// the kinds, can save them in a save dialog, and has extensions.
template <typename Visit>
void ForEachListedFilter(CImageFilterMgr* manager, int open, int kinds, Visit visit) {
  // With no manager the walk visits nothing, so the callers end up with an empty list or an id of
  // 0.
  if (!manager) return;
  for (int i = 0; i < manager->GetCount(); ++i) {
    // A filter for both images and animations passes through either kind. The index passed on is
    // the manager's own, which is not the entry's position once some filter has been skipped.
    const bool fits = ((kinds & kPictureKindImages) && manager->IsImageFilter(i)) ||
                      ((kinds & kPictureKindAnimations) && manager->IsAnimationFilter(i));
    if (!fits) continue;
    // Saving ability is asked of a client with the filter selected, so a save dialog makes a
    // temporary client for each fitting filter. Open dialogs skip this test.
    if (!open) {
      CImageFilterClient client(manager);
      if (!client.SelectFilterByID(manager->GetID(i))) continue;
      const bool saves = ((kinds & kPictureKindImages) && client.CanSaveImage()) ||
                         ((kinds & kPictureKindAnimations) && client.CanSaveAnimation());
      if (!saves) continue;
    }
    const wchar_t* const* exts = manager->GetExtsW(i);
    // The extension array ends with a null pointer, so a null first element means the filter has
    // no extensions and could give no pattern.
    if (!exts[0]) continue;
    visit(i, exts);
  }
}

// A text for the filter string: '|' separates its fields, so a name or an
// extension that holds one would break the string; it is dropped.
std::wstring WithoutBars(const wchar_t* text) {
  // A null text gives an empty string, so callers need not test a filter name first.
  std::wstring out;
  for (; text && *text; ++text) {
    if (*text != L'|') out += *text;
  }
  return out;
}

// Joins the extensions as wildcards. With "bmp" and "dib" and the separator ";" the result is
// "*.bmp;*.dib"; the separator goes before every element but the first, so none trails.
std::wstring Patterns(const wchar_t* const* exts, const wchar_t* separator) {
  std::wstring out;
  for (int k = 0; exts[k]; ++k) {
    if (k) out += separator;
    out += L"*." + WithoutBars(exts[k]);
  }
  return out;
}

// printf-style "%s ... %s" with two strings.
std::wstring Format2(const std::wstring& format, const std::wstring& a, const std::wstring& b) {
  std::wstring out;
  int used = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == L'%' && i + 1 < format.size() && format[i + 1] == L's') {
      // The counter is raised before the second test reads it, hence the 2. The first "%s" sees 0
      // and takes a, the second sees 2 and takes b, and further ones become empty. Other percent
      // signs are copied as they are.
      out += used++ == 0 ? a : used == 2 ? b : std::wstring();
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

void SetField(HWND dialog, int id, const wchar_t* text) { SetDlgItemTextUni(dialog, id, text); }

void SetNumber(HWND dialog, int id, int value) {
  // The longest int, -2147483648, takes 11 characters and a terminator, so 16 are enough.
  wchar_t text[16];
  wsprintfW(text, L"%d", value);
  SetField(dialog, id, text);
}

// Resetting the pointer makes repeated calls harmless, which matters because WM_DESTROY and the
// code after the dialog both call this.
void DeletePreview(DialogState* state) {
  delete state->preview;
  state->preview = nullptr;
}

// The file the dialog has selected, or false. On systems without wide calls
// the dialog is an ANSI one and answers in ANSI.
bool SelectedPath(HWND dialog, wchar_t (&path)[MAX_PATH]) {
  path[0] = 0;
  // The hook's window is a child of the real file dialog, and the CDM_ messages must go to that
  // parent.
  HWND owner = GetParent(dialog);
  if (UnicodeFlag()) {
    if (SendMessageW(owner, CDM_GETFILEPATH, MAX_PATH, reinterpret_cast<LPARAM>(path)) <= 0) return false;
  } else {
    char ansi[MAX_PATH] = {};
    if (SendMessageA(owner, CDM_GETFILEPATH, MAX_PATH, reinterpret_cast<LPARAM>(ansi)) <= 0) return false;
    ansi[MAX_PATH - 1] = 0;
    if (!MultiByteToWideChar(static_cast<UINT>(GetConversionCodePage()), 0, ansi, -1, path, MAX_PATH)) return false;
  }
  path[MAX_PATH - 1] = 0;
  // The file must exist, so a new name typed into a save dialog counts as no selection. The
  // callers rely on this and do not try to open it.
  return path[0] && CheckFileExistsW(path);
}

// Refreshes the panel for the current selection. Fields and preview are cleared first, so a file
// that can't be opened leaves nothing behind from the previous one. The picture is read here and
// drawn later by PaintPreview.
void ShowSelection(HWND dialog, DialogState* state) {
  for (int id : {kFieldType, kFieldWidth, kFieldHeight, kFieldDepth, kFieldFrames}) SetField(dialog, id, L"");
  DeletePreview(state);
  wchar_t path[MAX_PATH];
  bool shown = false;
  if (SelectedPath(dialog, path)) {
    CImageFilterClient client(state->manager);
    if (client.OpenW(path) == 0) {
      shown = true;
      const int width = client.GetWidth();
      const int height = client.GetHeight();
      const int depth = client.GetDepth();
      SetNumber(dialog, kFieldWidth, width);
      SetNumber(dialog, kFieldHeight, height);
      SetNumber(dialog, kFieldDepth, depth);
      // A still picture counts as one frame.
      SetNumber(dialog, kFieldFrames, client.IsAnimated() ? client.GetFrameCount() : 1);
      SetField(dialog, kFieldType, client.GetFilterNameW());
      cSurfaceHandle* prototype = nullptr;
      // The preview has at least 8 bits per pixel, so a 1 or 4 bit picture is read into an 8 bit
      // surface. Deeper pictures keep their depth.
      GetSurfacePrototype(&prototype, depth > 8 ? depth : 8, SURF_TYPE_MEMORY, SURF_DRIVER_NONE);
      auto* preview = new (std::nothrow) cSurfaceHandle();
      if (preview && prototype && preview->Create(width, height, prototype)) {
        // Set before the pixels are read. An 8 bit surface holds palette indexes, which need the
        // file's palette to show the right colours.
        if (preview->GetDepth() == 8 && client.GetPalette()) preview->SetLogPalette(client.GetPalette(), 0);
        uint8_t* pixels = preview->LockBuffer();
        // A failed lock is turned into an error code, so it takes the same path as a failed read
        // and the surface is dropped below.
        const int error = pixels ? client.ReadPixels(pixels, width, height, preview->GetPitch(),
                                                     preview->GetDepth(), nullptr, nullptr, 0)
                                 : kPictureNotOpen;
        if (pixels) preview->UnlockBuffer();
        if (error == 0) {
          // Ownership moves to the state only after a complete read. Clearing the local pointer
          // turns the delete below into a no-op; on failure that delete frees the surface and the
          // state's preview stays null.
          state->preview = preview;
          preview = nullptr;
        }
      }
      delete preview;
    }
    client.Close();
  }
  // The text depends on whether the file was opened, not on the preview. A picture whose pixels
  // can't be read still shows its type and size, with an empty frame. Having no selection also
  // gives the unknown format text.
  if (!shown) SetField(dialog, kFieldType, PictureDialogString(kStringUnknownFormat).c_str());
  InvalidateRect(GetDlgItem(dialog, kPreviewFrame), nullptr, TRUE);
  // The preview is painted by the dialog's own WM_PAINT, so the dialog itself must be invalidated
  // as well as the frame control.
  InvalidateRect(dialog, nullptr, FALSE);
}

// Draws the preview (or an empty sunken frame) into the frame control's place.
void PaintPreview(HWND dialog, DialogState* state) {
  PAINTSTRUCT paint;
  // BeginPaint and EndPaint must stay paired on every path, even when there is no state or frame,
  // or Windows keeps sending WM_PAINT.
  HDC dc = BeginPaint(dialog, &paint);
  HWND frame = GetDlgItem(dialog, kPreviewFrame);
  RECT r;
  if (frame && GetWindowRect(frame, &r)) {
    // GetWindowRect answers in screen coordinates, while drawing needs the dialog's client
    // coordinates. The rectangle is converted as two points.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    const int fw = r.right - r.left;
    const int fh = r.bottom - r.top;
    bool drawn = false;
    // The frame needs more than 2 pixels each way because the border lines take one on each side.
    if (state && state->preview && fw > 2 && fh > 2) {
      cSurfaceHandle canvas;
      if (canvas.Create(fw, fh, GetDIBDCPrototype(24))) {
        // The picture is composed on an off-screen canvas and copied in one step. The button face
        // colour fills whatever the fitted picture leaves uncovered.
        canvas.Fill(GetSysColor(COLOR_BTNFACE));
        int w = 0, h = 0;
        FitPicture(state->preview->GetWidth(), state->preview->GetHeight(), fw - 2, fh - 2, &w, &h);
        // Centres the picture. In a frame 102 wide, a picture fitted to 80 starts at (102 - 80) /
        // 2 = 11.
        const int x = (fw - w) / 2;
        const int y = (fh - h) / 2;
        state->preview->Stretch(&canvas, x, y, w, h, 0, 0, 0, 0);
        canvas.Line(0, 0, fw - 1, 0, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
        canvas.Line(0, 0, 0, fh - 1, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
        canvas.Line(0, fh - 1, fw - 1, fh - 1, 1, GetSysColor(COLOR_BTNSHADOW));
        canvas.Line(fw - 1, 0, fw - 1, fh - 1, 1, GetSysColor(COLOR_BTNSHADOW));
        // Displays of 8 bits or less draw through the preview's palette, or a
        // halftone palette for a direct-colour preview.
        HPALETTE halftone = nullptr;
        HPALETTE previous = nullptr;
        if (GetDeviceCaps(dc, BITSPIXEL) <= 8) {
          HPALETTE use = state->preview->GetDepth() <= 8 ? GetPaletteHandle(state->preview->GetPalette()) : nullptr;
          // Only a palette created here is remembered in halftone, as that one must be deleted
          // below. The preview's palette is just used.
          if (!use) use = halftone = CreateHalftonePalette(dc);
          if (use) {
            previous = SelectPalette(dc, use, FALSE);
            RealizePalette(dc);
          }
        }
        HDC source = canvas.GetDC();
        if (source) {
          BitBlt(dc, r.left, r.top, fw, fh, source, 0, 0, SRCCOPY);
          canvas.ReleaseDC(source);
          drawn = true;
        }
        // The old palette goes back first, since a palette must not be deleted while it is
        // selected into a device context.
        if (previous) SelectPalette(dc, previous, FALSE);
        if (halftone) DeleteObject(halftone);
      }
    }
    // Reached with no preview, a tiny frame, or a canvas or device context that could not be had,
    // so the frame's place is never left unpainted.
    if (!drawn) {
      FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
      DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT);
    }
  }
  EndPaint(dialog, &paint);
}

UINT_PTR HandleNotify(HWND dialog, DialogState* state, const OFNOTIFYW* notify) {
  switch (notify->hdr.code) {
    case CDN_TYPECHANGE: {
      const int n = static_cast<int>(notify->lpOFN->nFilterIndex);
      const wchar_t* ext = state->defaultExtensions;
      // Steps over one string per entry, with the index starting at 1. For "bmp", "gif" and index
      // 2 it skips 3 + 1 characters and lands on "gif". An index past the end stops at the empty
      // string closing the list, and no extension is sent.
      for (int k = 1; ext && *ext && k < n; ++k) ext += std::wcslen(ext) + 1;
      if (n >= 1 && ext && *ext) {
        if (UnicodeFlag()) {
          SendMessageW(GetParent(dialog), CDM_SETDEFEXT, 0, reinterpret_cast<LPARAM>(ext));
        } else if (char* ansi = WideToAnsiAlloc(ext, -1)) {
          SendMessageA(GetParent(dialog), CDM_SETDEFEXT, 0, reinterpret_cast<LPARAM>(ansi));
          FreeConvertedString(ansi);
        }
      }
      return 0;
    }
    case CDN_SELCHANGE:
      ShowSelection(dialog, state);
      return 0;
    case CDN_FILEOK: {
      wchar_t path[MAX_PATH];
      // Returning 0 lets the dialog close. This is the path of a save under a new name, where
      // there is no file to test yet.
      if (!SelectedPath(dialog, path)) return 0;
      CImageFilterClient client(state->manager);
      if (client.OpenW(path) != 0) {
        const std::wstring unknown = PictureDialogString(kStringUnknownFormat);
        MessageBoxW(dialog, unknown.c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
        // A dialog procedure passes its answer through DWLP_MSGRESULT. The nonzero value there,
        // together with the nonzero return, keeps the file dialog open so another file can be
        // chosen.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 1);
        return 1;
      }
      // Must be read before Close, while the client still has the file open.
      state->selectedId = client.GetFilterID();
      client.Close();
      return 0;
    }
    default:
      return 0;
  }
}

// The child template, loaded into a fixed memory block, as the dialog wants
// it (a moveable block gives no panel under some systems).
HGLOBAL LoadPreviewTemplate() {
  // Returns a block the caller must release with GlobalFree, or null. Null is not fatal: the file
  // dialog then opens without the preview panel.
  HMODULE module = PictureDialogModule();
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(kDialogPicturePreview), reinterpret_cast<LPCWSTR>(RT_DIALOG));
  if (!found) return nullptr;
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(module, found);
  if (!bytes || !size) return nullptr;
  HGLOBAL copy = GlobalAlloc(GMEM_FIXED, size);
  if (!copy) return nullptr;
  // Copying straight to the handle works because GMEM_FIXED makes the handle the memory's address.
  // A moveable block would need GlobalLock.
  std::memcpy(copy, bytes, size);
  return copy;
}

}  // namespace

// Finds the module that contains this very function, so resources come from there even when
// another executable loaded it. The reference count is left alone, so the handle must not be
// passed to FreeLibrary.
HMODULE PictureDialogModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&PictureDialogModule), &module);
  return module;
}

// Loads a text of this module through a 256 character buffer. A missing string gives an empty
// result, as no more than the returned count is copied.
std::wstring PictureDialogString(int id) {
  wchar_t text[256];
  const int n = LoadStringUni(PictureDialogModule(), static_cast<UINT>(id), text, 256);
  return std::wstring(text, n > 0 ? static_cast<size_t>(n) : 0);
}

// Fills the filter string, still with bars, and the matching extension lists. Returns false when
// memory runs out, in which case the output may be partly filled. PictureFileDialogW turns the
// bars into zeros afterwards.
bool BuildPictureFilterList(CImageFilterMgr* manager, int open, int kinds, uint32_t selectedId,
                            PictureFilterList* out) {
  try {
    *out = PictureFilterList();
    const std::wstring format = PictureDialogString(kStringFilesFormat);
    std::wstring entries;
    std::wstring groupPatterns;
    int number = 0;
    ForEachListedFilter(manager, open, kinds, [&](int i, const wchar_t* const* exts) {
      ++number;
      const std::wstring name = WithoutBars(manager->GetNameW(i));
      // One entry is a display text and its patterns, each closed by a bar. The text lists the
      // patterns with ", " for reading, while the field after it needs ";" because the dialog
      // parses it.
      entries += Format2(format, name, Patterns(exts, L", ")) + L"|" + Patterns(exts, L";") + L"|";
      out->defaultExtensions += WithoutBars(exts[0]);
      // Each extension keeps its own zero. The terminator that c_str() adds then forms the empty
      // string where the CDN_TYPECHANGE walk stops.
      out->defaultExtensions += L'\0';
      if (out->defaultExtension.empty()) out->defaultExtension = WithoutBars(exts[0]);
      if (!groupPatterns.empty()) groupPatterns += L";";
      groupPatterns += Patterns(exts, L";");
      if (manager->GetID(i) == selectedId) out->filterIndex = number;
    });
    if (open) {
      // An exact match picks the narrower label; both kinds together get the general one.
      const int group = kinds == kPictureKindImages       ? kStringImageFiles
                        : kinds == kPictureKindAnimations ? kStringAnimationFiles
                                                          : kStringGraphicFiles;
      out->filter = PictureDialogString(group) + L"|" + groupPatterns + L"|" + entries +
                    PictureDialogString(kStringAllFiles);
    } else {
      // Save dialogs get neither a group entry nor an all files entry, so the nth entry is the nth
      // listed filter. PictureFilterIdAt depends on that.
      out->filter = entries + L"||";
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Turns a save dialog's filter index, counted from 1, into a filter id by repeating the walk that
// built the list. It passes 0 for open, so the manager and kinds must be the same as for the list.
// An index matching no entry gives 0.
uint32_t PictureFilterIdAt(CImageFilterMgr* manager, int kinds, int index) {
  uint32_t id = 0;
  int number = 0;
  ForEachListedFilter(manager, 0, kinds, [&](int i, const wchar_t* const*) {
    if (++number == index) id = manager->GetID(i);
  });
  return id;
}

// Shrinks a size to fit the frame and keeps its proportions; a picture that already fits keeps its
// size and is not enlarged. A 400 by 300 picture in a 100 by 100 frame has ratios 4 and 3, so the
// width decides and the result is 100 by 75.
void FitPicture(int width, int height, int frameWidth, int frameHeight, int* outWidth, int* outHeight) {
  // The products and the 16 bit shifts below can exceed 32 bits, so the work is done in 64.
  const int64_t w = width, h = height, fw = frameWidth, fh = frameHeight;
  int64_t rw = w, rh = h;
  auto widthBound = [&] {
    rw = fw;
    rh = w ? h * fw / w : 0;
  };
  auto heightBound = [&] {
    rw = h ? fh * w / h : 0;
    rh = fh;
  };
  if (w > fw && h <= fh) {
    widthBound();
  } else if (w > fw && h > fh) {
    // The larger of the two ratios, in 16.16 fixed point, decides.
    const int64_t byWidth = fw ? (w << 16) / fw : 0;
    const int64_t byHeight = fh ? (h << 16) / fh : 0;
    if (byWidth > byHeight) {
      widthBound();
    } else {
      heightBound();
    }
  } else if (h > fh) {
    heightBound();
  }
  *outWidth = static_cast<int>(rw);
  *outHeight = static_cast<int>(rh);
}

}  // namespace velm

// The hook for the preview panel. WM_INITDIALOG brings the state in lCustData and stores it in the
// window; later messages fetch it from there. It stays null for messages that come earlier, hence
// the null tests.
extern "C" UINT_PTR CALLBACK PictureDialogHookProc(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
  auto* state = reinterpret_cast<velm::DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      const auto* ofn = reinterpret_cast<const OPENFILENAMEW*>(lParam);
      state = ofn ? reinterpret_cast<velm::DialogState*>(ofn->lCustData) : nullptr;
      SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
      // The frame count and its label are shown only when animations are among the kinds.
      if (state && (state->kinds & kPictureKindAnimations)) {
        ShowWindow(GetDlgItem(dialog, velm::kLabelFrames), SW_SHOW);
        ShowWindow(GetDlgItem(dialog, velm::kFieldFrames), SW_SHOW);
      }
      return TRUE;
    }
    case WM_NOTIFY:
      if (!state) return 0;
      return velm::HandleNotify(dialog, state, reinterpret_cast<const OFNOTIFYW*>(lParam));
    case WM_PAINT:
      velm::PaintPreview(dialog, state);
      return TRUE;
    case WM_DESTROY:
      if (state) velm::DeletePreview(state);
      return 0;
    default:
      return 0;
  }
}

// Runs the dialog on a copy of the caller's structure, with this code's own filter list, hook and
// custom data. Returns 1 when a file was confirmed, and 0 on cancel or failure, leaving *filterId
// alone in that case.
extern "C" int PictureFileDialogW(OPENFILENAMEW* ofn, int open, CImageFilterMgr* manager, uint32_t* filterId,
                                  int kinds) {
  if (!ofn) return 0;
  velm::PictureFilterList list;
  if (!velm::BuildPictureFilterList(manager, open, kinds, filterId ? *filterId : 0, &list)) return 0;
  // The Windows dialogs want zero-separated fields. The change is made here because a bar is
  // easier to join with, and WithoutBars has kept stray bars out of names and extensions.
  for (wchar_t& c : list.filter) {
    if (c == L'|') c = 0;
  }
  // The state and the list it points into live on this stack frame. That is enough because the
  // dialog call below does not return until the dialog is closed.
  velm::DialogState state = {manager, nullptr, kinds, filterId ? *filterId : 0, list.defaultExtensions.c_str()};

  // The copy still points to the caller's buffers, so the chosen file name is written directly
  // into them.
  OPENFILENAMEW dialog = *ofn;
  dialog.lpstrFilter = list.filter.c_str();
  // Stays 0 when no listed filter has the requested id, and the caller's own index then remains in
  // force.
  if (list.filterIndex) dialog.nFilterIndex = static_cast<DWORD>(list.filterIndex);
  if (!open && !list.defaultExtension.empty()) dialog.lpstrDefExt = list.defaultExtension.c_str();
  dialog.Flags |= OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLESIZING;
  dialog.lpfnHook = PictureDialogHookProc;
  dialog.lCustData = reinterpret_cast<LPARAM>(&state);
  HGLOBAL preview = nullptr;
  // A caller that brings its own template keeps it. The hook is installed all the same.
  if (!(ofn->Flags & (OFN_ENABLETEMPLATE | OFN_ENABLETEMPLATEHANDLE))) {
    preview = velm::LoadPreviewTemplate();
    if (preview) {
      dialog.Flags |= OFN_ENABLETEMPLATEHANDLE;
      // With OFN_ENABLETEMPLATEHANDLE this field holds the memory block of the template instead of
      // a module.
      dialog.hInstance = static_cast<HINSTANCE>(preview);
    }
  }
  const BOOL confirmed = open ? GetOpenFileNameUni(&dialog) : GetSaveFileNameUni(&dialog);
  velm::DeletePreview(&state);
  // The template block must outlive the dialog, so it is freed only after the call returns.
  if (preview) GlobalFree(preview);
  // The caller's structure receives what the dialog returns, nothing else.
  ofn->nFilterIndex = dialog.nFilterIndex;
  ofn->nFileOffset = dialog.nFileOffset;
  ofn->nFileExtension = dialog.nFileExtension;
  ofn->FlagsEx = dialog.FlagsEx;
  if (!confirmed) return 0;
  if (filterId) {
    *filterId = open ? state.selectedId : velm::PictureFilterIdAt(manager, kinds, static_cast<int>(dialog.nFilterIndex));
  }
  return 1;
}

namespace {

// An ANSI string as a wide copy, or a wide buffer of the same capacity with the
// ANSI contents; freed by the destructor.
struct WideCopy {
  // Null when the ANSI field was null, so that an absent field stays absent in the wide structure.
  wchar_t* text = nullptr;
  ~WideCopy() { FreeConvertedString(text); }
};

// Length of a list of zero-ended strings up to its final double zero.
size_t DoubleZeroLength(const char* s) {
  // Returns the count with both closing zeros. For "a", "b" the bytes are a 0 b 0 0; the scan
  // stops at 3 and gives 5. The list must end in two zeros, or the scan runs on.
  size_t n = 0;
  while (s[n] || s[n + 1]) ++n;
  return n + 2;
}

// Converts an input string, or a whole zero-separated list when list is set. A null input succeeds
// and leaves the copy null; false means the allocation failed.
bool ToWide(const char* in, WideCopy* out, bool list) {
  if (!in) return true;
  const size_t length = list ? DoubleZeroLength(in) : std::strlen(in) + 1;
  if (!velm::MemAllocZeroT(length + 1, &out->text)) return false;
  // The explicit length takes in the terminators, so the zeros inside a list are converted too.
  // With -1 the conversion would stop after the first string.
  MultiByteToWideChar(CP_ACP, 0, in, static_cast<int>(length), out->text, static_cast<int>(length));
  return true;
}

// Makes a wide buffer that the dialog can write to, with the caller's capacity and its present
// contents. The zeroed extra element keeps it terminated even when the input fills the whole
// capacity.
bool ToWideBuffer(const char* in, DWORD capacity, WideCopy* out) {
  if (!in || !capacity) return true;
  if (!velm::MemAllocZeroT(capacity + 1, &out->text)) return false;
  const size_t length = strnlen(in, capacity);
  if (length) MultiByteToWideChar(CP_ACP, 0, in, static_cast<int>(length), out->text, static_cast<int>(capacity));
  return true;
}

void ToAnsiBuffer(const wchar_t* in, char* out, DWORD capacity) {
  if (!in || !out || !capacity) return;
  const int n = WideCharToMultiByte(CP_ACP, 0, in, -1, out, static_cast<int>(capacity), nullptr, nullptr);
  // A conversion that fails, for instance because the ANSI text needs more bytes than the buffer
  // has, leaves an empty string and not a cut one.
  if (n <= 0) out[0] = 0;
  out[capacity - 1] = 0;
}

}  // namespace

// Converts the ANSI structure to a wide one, runs PictureFileDialogW and converts the results
// back. The caller's text buffers are written only after a confirmed choice; the filter index is
// copied back on cancel too.
extern "C" int PictureFileDialogA(OPENFILENAMEA* ofn, int open, CImageFilterMgr* manager, uint32_t* filterId,
                                  int kinds) {
  if (!ofn) return 0;
  // The destructors free these copies on every return, including the one where a later conversion
  // fails.
  WideCopy filter, initialDir, title, defExt, custom, file, fileTitle, templateName;
  if (!ToWide(ofn->lpstrFilter, &filter, true) || !ToWide(ofn->lpstrInitialDir, &initialDir, false) ||
      !ToWide(ofn->lpstrTitle, &title, false) || !ToWide(ofn->lpstrDefExt, &defExt, false) ||
      !ToWideBuffer(ofn->lpstrCustomFilter, ofn->nMaxCustFilter, &custom) ||
      !ToWideBuffer(ofn->lpstrFile, ofn->nMaxFile, &file) ||
      !ToWideBuffer(ofn->lpstrFileTitle, ofn->nMaxFileTitle, &fileTitle) ||
      ((ofn->Flags & OFN_ENABLETEMPLATE) && !IS_INTRESOURCE(ofn->lpTemplateName) &&
       !ToWide(ofn->lpTemplateName, &templateName, false))) {
    return 0;
  }
  OPENFILENAMEW wide = {};
  wide.lStructSize = sizeof wide;
  wide.hwndOwner = ofn->hwndOwner;
  wide.hInstance = ofn->hInstance;
  wide.lpstrFilter = filter.text;
  wide.lpstrCustomFilter = custom.text;
  // A missing buffer must have a capacity of 0, so the size is passed on only together with its
  // buffer.
  wide.nMaxCustFilter = custom.text ? ofn->nMaxCustFilter : 0;
  wide.nFilterIndex = ofn->nFilterIndex;
  wide.lpstrFile = file.text;
  wide.nMaxFile = file.text ? ofn->nMaxFile : 0;
  wide.lpstrFileTitle = fileTitle.text;
  wide.nMaxFileTitle = fileTitle.text ? ofn->nMaxFileTitle : 0;
  wide.lpstrInitialDir = initialDir.text;
  wide.lpstrTitle = title.text;
  wide.Flags = ofn->Flags;
  wide.lpstrDefExt = defExt.text;
  wide.lCustData = ofn->lCustData;
  // A template given as a resource number is no string and passes through unchanged; a named one
  // uses its wide copy.
  wide.lpTemplateName = templateName.text ? templateName.text : reinterpret_cast<LPCWSTR>(ofn->lpTemplateName);
  const int confirmed = PictureFileDialogW(&wide, open, manager, filterId, kinds);
  ofn->nFilterIndex = wide.nFilterIndex;
  if (!confirmed) return 0;
  ToAnsiBuffer(custom.text, ofn->lpstrCustomFilter, ofn->nMaxCustFilter);
  ToAnsiBuffer(file.text, ofn->lpstrFile, ofn->nMaxFile);
  ToAnsiBuffer(fileTitle.text, ofn->lpstrFileTitle, ofn->nMaxFileTitle);
  // Offsets into the ANSI name, which may differ from the wide one's.
  if (ofn->lpstrFile) {
    const char* name = ofn->lpstrFile;
    const char* slash = std::strrchr(name, '\\');
    const char* base = slash ? slash + 1 : name;
    const char* dot = std::strrchr(base, '.');
    // For "C:\pics\a.bmp" the last backslash is at 7, so the name starts at 8. The dot at 9 puts
    // the extension at 10. The dot is sought after the backslash, so one in a folder name does not
    // count, and a name without a dot gives 0.
    ofn->nFileOffset = static_cast<WORD>(base - name);
    ofn->nFileExtension = static_cast<WORD>(dot ? dot + 1 - name : 0);
  }
  return confirmed;
}
