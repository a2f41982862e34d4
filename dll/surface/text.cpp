// Text operations of cSurfaceImplementation, inherited by every surface class
// of the library: TextOut and DrawText, each in a wide and an ANSI form.
//
// Plain text is drawn through the surface's device context. Text with an ink
// effect (or edge smoothing) cannot be drawn by GDI, so it is drawn into a
// work surface of the text rectangle's size, filled with a key colour that is
// also its transparent colour, and that work surface is then blitted onto the
// surface with the effect: only the text's own pixels arrive. The work surface
// is made by the surface's own CreateCompatible, so it has a device context
// exactly when the surface has one.
#include <windows.h>

#include <cstring>

#include "core/unicode_layer.h"
#include "velm/surface.h"

namespace {

// The key colour's text must not mix with it: smoothed (antialiased) glyph
// edges would carry pixels between the two colours, which the key does not
// remove. Fonts are drawn without smoothing on this path.
constexpr BYTE kNoSmoothing = NONANTIALIASED_QUALITY;

// The system calls of the two forms.
struct WideForm {
  using Char = wchar_t;
  static int Length(const wchar_t* text) { return static_cast<int>(wcslen(text)); }
  static BOOL TextOut(HDC dc, int x, int y, UINT options, const RECT* clip, const wchar_t* text, int length) {
    return ExtTextOutW(dc, x, y, options, clip, text, static_cast<UINT>(length), nullptr);
  }
  static int DrawText(HDC dc, const wchar_t* text, int length, RECT* rect, UINT format, DRAWTEXTPARAMS* params) {
    // DrawTextEx takes a writable string; it writes into it only with
    // DT_MODIFYSTRING, which is never passed on.
    return DrawTextExW(dc, const_cast<wchar_t*>(text), length, rect, format, params);
  }
  static HFONT CopyWithoutSmoothing(HFONT font) {
    LOGFONTW logFont;
    if (GetObjectW(font, sizeof(logFont), &logFont) != sizeof(logFont)) return nullptr;
    if (logFont.lfQuality == kNoSmoothing) return nullptr;
    logFont.lfQuality = kNoSmoothing;
    return CreateFontIndirectW(&logFont);
  }
};

struct AnsiForm {
  using Char = char;
  static int Length(const char* text) { return static_cast<int>(strlen(text)); }
  static BOOL TextOut(HDC dc, int x, int y, UINT options, const RECT* clip, const char* text, int length) {
    return ExtTextOutA(dc, x, y, options, clip, text, static_cast<UINT>(length), nullptr);
  }
  static int DrawText(HDC dc, const char* text, int length, RECT* rect, UINT format, DRAWTEXTPARAMS* params) {
    return DrawTextExA(dc, const_cast<char*>(text), length, rect, format, params);
  }
  static HFONT CopyWithoutSmoothing(HFONT font) {
    LOGFONTA logFont;
    if (GetObjectA(font, sizeof(logFont), &logFont) != sizeof(logFont)) return nullptr;
    if (logFont.lfQuality == kNoSmoothing) return nullptr;
    logFont.lfQuality = kNoSmoothing;
    return CreateFontIndirectA(&logFont);
  }
};

// DrawText strips the modifying flag: the library never writes into a
// caller's text.
constexpr unsigned kFormatMask = ~static_cast<unsigned>(DT_MODIFYSTRING);

// Holds the surface's device context for one call.
class SurfaceDC {
 public:
  explicit SurfaceDC(cSurfaceImplementation* surface) : surface_(surface), dc_(surface->GetDC()) {}
  ~SurfaceDC() {
    if (dc_) surface_->ReleaseDC(dc_);
  }
  SurfaceDC(const SurfaceDC&) = delete;
  SurfaceDC& operator=(const SurfaceDC&) = delete;
  HDC get() const { return dc_; }

 private:
  cSurfaceImplementation* surface_;
  HDC dc_;
};

// Selects a font (when one is given) for the length of a scope.
class FontSelection {
 public:
  FontSelection(HDC dc, HFONT font) : dc_(dc), old_(font ? SelectObject(dc, font) : nullptr) {}
  ~FontSelection() {
    if (old_ && old_ != HGDI_ERROR) SelectObject(dc_, old_);
  }
  FontSelection(const FontSelection&) = delete;
  FontSelection& operator=(const FontSelection&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// Transparent background and the text colour for the length of a scope.
class TextColours {
 public:
  TextColours(HDC dc, uint32_t colour)
      : dc_(dc), mode_(SetBkMode(dc, TRANSPARENT)), colour_(SetTextColor(dc, colour)) {}
  ~TextColours() {
    if (colour_ != CLR_INVALID) SetTextColor(dc_, colour_);
    if (mode_) SetBkMode(dc_, mode_);
  }
  TextColours(const TextColours&) = delete;
  TextColours& operator=(const TextColours&) = delete;

 private:
  HDC dc_;
  int mode_;
  COLORREF colour_;
};

// ---- The direct path ----

template <class Form>
int DirectTextOut(cSurfaceImplementation* surface, const typename Form::Char* text, int length, int x, int y,
                  unsigned alignment, const RECT* clip, uint32_t colour, HFONT font) {
  SurfaceDC dc(surface);
  if (!dc.get()) return 0;
  FontSelection selected(dc.get(), font);
  TextColours colours(dc.get(), colour);
  const UINT oldAlignment = GetTextAlign(dc.get());
  SetTextAlign(dc.get(), alignment);
  const int result = Form::TextOut(dc.get(), x, y, ETO_CLIPPED, clip, text, length);
  if (oldAlignment != GDI_ERROR) SetTextAlign(dc.get(), oldAlignment);
  return result;
}

template <class Form>
int DirectDrawText(cSurfaceImplementation* surface, const typename Form::Char* text, int length, RECT* rect,
                   unsigned format, uint32_t colour, HFONT font, DRAWTEXTPARAMS* params) {
  SurfaceDC dc(surface);
  if (!dc.get()) return 0;
  FontSelection selected(dc.get(), font);
  TextColours colours(dc.get(), colour);
  return Form::DrawText(dc.get(), text, length, rect, format, params);
}

// Measuring only selects the font: nothing is drawn.
template <class Form>
int MeasureText(cSurfaceImplementation* surface, const typename Form::Char* text, int length, RECT* rect,
                unsigned format, HFONT font, DRAWTEXTPARAMS* params) {
  SurfaceDC dc(surface);
  if (!dc.get()) return 0;
  FontSelection selected(dc.get(), font);
  return Form::DrawText(dc.get(), text, length, rect, format, params);
}

// ---- The effect path ----

// A work surface of the text rectangle's size, filled with the key colour,
// which is also its transparent colour; released with the object.
class WorkSurface {
 public:
  WorkSurface(cSurfaceImplementation* surface, int width, int height, uint32_t key)
      : work_(surface->CreateCompatible(width, height)) {
    if (!work_) return;
    work_->FillRect(0, 0, width, height, key);
    work_->SetTransparentColor(key);
  }
  ~WorkSurface() {
    if (work_) work_->Release();
  }
  WorkSurface(const WorkSurface&) = delete;
  WorkSurface& operator=(const WorkSurface&) = delete;
  cSurfaceImplementation* get() const { return work_; }

 private:
  cSurfaceImplementation* work_;
};

// A copy of the caller's font that draws without smoothing, deleted with the
// object; null (use the caller's font) when there is no font, it already
// draws unsmoothed, or no copy can be made.
template <class Form>
class UnsmoothedFont {
 public:
  explicit UnsmoothedFont(HFONT font) : copy_(font ? Form::CopyWithoutSmoothing(font) : nullptr) {
    // Off the NT family a new font must have been selected into a screen
    // device context once before it draws into a memory one.
    if (copy_ && !velm::IsNTPlatform()) {
      HDC screen = ::GetDC(nullptr);
      if (screen) {
        HGDIOBJ old = SelectObject(screen, copy_);
        if (old && old != HGDI_ERROR) SelectObject(screen, old);
        ::ReleaseDC(nullptr, screen);
      }
    }
  }
  ~UnsmoothedFont() {
    if (copy_) DeleteObject(copy_);
  }
  UnsmoothedFont(const UnsmoothedFont&) = delete;
  UnsmoothedFont& operator=(const UnsmoothedFont&) = delete;
  HFONT Or(HFONT font) const { return copy_ ? copy_ : font; }

 private:
  HFONT copy_;
};

// Size of a text rectangle; false when it has no area (nothing can be drawn
// into it) or does not fit in int.
bool RectSize(const RECT& r, int* width, int* height) {
  const int64_t w = static_cast<int64_t>(r.right) - r.left;
  const int64_t h = static_cast<int64_t>(r.bottom) - r.top;
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

// Blits the work surface onto the surface at the rectangle's place: text
// coordinates are those of the device context, whose origin (x in the low
// 16 bits, y in the high 16 bits) the surface reports.
void BlitWork(cSurfaceImplementation* work, cSurfaceImplementation* surface, const RECT& r, int width, int height,
              int effect, uintptr_t parameter, int flags) {
  const uint32_t origin = static_cast<uint32_t>(surface->GetDCOrigin());
  const int originX = static_cast<int16_t>(origin & 0xFFFF);
  const int originY = static_cast<int16_t>(origin >> 16);
  work->Blit(surface, r.left - originX, r.top - originY, 0, 0, width, height, 1, effect, parameter, flags);
}

template <class Form>
int TextOutForm(cSurfaceImplementation* surface, const typename Form::Char* text, int length, int x, int y,
                unsigned alignment, const RECT* clip, uint32_t colour, HFONT font, int effect, uintptr_t parameter,
                int flags) {
  if (!text) return 0;
  // A negative length stands for a NUL-terminated text, as it does for
  // DrawText; ExtTextOut itself would take it as a huge count.
  if (length < 0) length = Form::Length(text);
  const int normalised = cSurfaceImplementation::NormalizeEffect(&effect, &parameter);
  if (normalised == cSurfaceImplementation::kEffectRefused) return 0;
  if (normalised == cSurfaceImplementation::kEffectNothingToDraw) return 1;
  if (effect == 0 && flags == 0)
    return DirectTextOut<Form>(surface, text, length, x, y, alignment, clip, colour, font);

  // Without a clip rectangle the text may reach every pixel of the surface.
  RECT r;
  if (clip) {
    r = *clip;
  } else {
    const uint32_t origin = static_cast<uint32_t>(surface->GetDCOrigin());
    r.left = static_cast<int16_t>(origin & 0xFFFF);
    r.top = static_cast<int16_t>(origin >> 16);
    r.right = r.left + surface->width;
    r.bottom = r.top + surface->height;
  }
  int w, h;
  if (!RectSize(r, &w, &h)) return 0;
  WorkSurface work(surface, w, h, (colour & 0xFFFFFF) ^ 0xFFFFFF);
  if (!work.get()) return 0;
  UnsmoothedFont<Form> unsmoothed(font);
  const RECT workClip{0, 0, w, h};
  const int result = DirectTextOut<Form>(work.get(), text, length, static_cast<int>(static_cast<int64_t>(x) - r.left),
                                         static_cast<int>(static_cast<int64_t>(y) - r.top), alignment, &workClip,
                                         colour, unsmoothed.Or(font));
  if (result) BlitWork(work.get(), surface, r, w, h, effect, parameter, flags);
  return result;
}

template <class Form>
int DrawTextForm(cSurfaceImplementation* surface, const typename Form::Char* text, int length, RECT* rect,
                 unsigned format, uint32_t colour, HFONT font, int effect, uintptr_t parameter, int flags,
                 int leftMargin, int rightMargin, int tabLength) {
  if (!text || !rect) return 0;
  format &= kFormatMask;
  DRAWTEXTPARAMS params;
  params.cbSize = sizeof(params);
  params.iTabLength = tabLength;
  params.iLeftMargin = leftMargin;
  params.iRightMargin = rightMargin;
  params.uiLengthDrawn = 0;
  // Measuring draws nothing, so no effect has a say in it (a text that an
  // effect hides still has a size).
  if (format & DT_CALCRECT) return MeasureText<Form>(surface, text, length, rect, format, font, &params);
  const int normalised = cSurfaceImplementation::NormalizeEffect(&effect, &parameter);
  if (normalised == cSurfaceImplementation::kEffectRefused) return 0;
  if (normalised == cSurfaceImplementation::kEffectNothingToDraw) return 1;
  if (effect == 0 && flags == 0)
    return DirectDrawText<Form>(surface, text, length, rect, format, colour, font, &params);

  const RECT r = *rect;
  int w, h;
  if (!RectSize(r, &w, &h)) return 0;
  // Black text keys with a colour that is not black: black is the
  // transparent colour of most images and is kept apart from every other.
  const uint32_t key = (colour & 0xFFFFFF) == 0 ? 0x000008 : (colour & 0xFFFFFF) ^ 0xFFFFFF;
  WorkSurface work(surface, w, h, key);
  if (!work.get()) return 0;
  UnsmoothedFont<Form> unsmoothed(font);
  RECT workRect{0, 0, w, h};
  const int result =
      DirectDrawText<Form>(work.get(), text, length, &workRect, format, colour, unsmoothed.Or(font), &params);
  if (result) BlitWork(work.get(), surface, r, w, h, effect, parameter, flags);
  return result;
}

}  // namespace

int cSurfaceImplementation::TextOutWide(const wchar_t* text, int length, int x, int y, unsigned alignment,
                                        const RECT* clip, uint32_t colour, HFONT font, intptr_t, int effect,
                                        uintptr_t parameter, int flags) {
  return TextOutForm<WideForm>(this, text, length, x, y, alignment, clip, colour, font, effect, parameter, flags);
}

int cSurfaceImplementation::TextOutAnsi(const char* text, int length, int x, int y, unsigned alignment,
                                        const RECT* clip, uint32_t colour, HFONT font, intptr_t, int effect,
                                        uintptr_t parameter, int flags) {
  return TextOutForm<AnsiForm>(this, text, length, x, y, alignment, clip, colour, font, effect, parameter, flags);
}

int cSurfaceImplementation::DrawTextWide(const wchar_t* text, int length, RECT* rect, unsigned format,
                                         uint32_t colour, HFONT font, intptr_t, int effect, uintptr_t parameter,
                                         int flags, int leftMargin, int rightMargin, int tabLength) {
  return DrawTextForm<WideForm>(this, text, length, rect, format, colour, font, effect, parameter, flags, leftMargin,
                                rightMargin, tabLength);
}

int cSurfaceImplementation::DrawTextAnsi(const char* text, int length, RECT* rect, unsigned format, uint32_t colour,
                                         HFONT font, intptr_t, int effect, uintptr_t parameter, int flags,
                                         int leftMargin, int rightMargin, int tabLength) {
  return DrawTextForm<AnsiForm>(this, text, length, rect, format, colour, font, effect, parameter, flags, leftMargin,
                                rightMargin, tabLength);
}
