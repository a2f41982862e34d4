// The engine's system calls: GDI fonts and their widths per 8-bit character,
// the window colour, upper case, letters and digits and OEM-to-ANSI through
// USER.
#include <windows.h>

#include <cstring>

#include "document/rich_platform.h"

namespace velm {
namespace {

// The UTF-16 character of each byte of a code page (0 where a byte alone
// means nothing, such as a lead byte).
struct CodePageChars {
  uint32_t codePage = 0xFFFFFFFF;
  wchar_t chars[256] = {};
};

const wchar_t* CharsOf(uint32_t codePage) {
  static CodePageChars cache;
  if (cache.codePage != codePage) {
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      wchar_t wide = 0;
      if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, &byte, 1, &wide, 1) != 1) wide = 0;
      cache.chars[b] = wide;
    }
    cache.chars[0] = 0;
    cache.codePage = codePage;
  }
  return cache.chars;
}

// Widths of the 256 bytes in the selected font: characters outside the
// font's range, and bytes that are no character, take the default
// character's width.
void ReadMetrics(HDC dc, uint32_t codePage, FontMetrics* metrics) {
  TEXTMETRICW tm = {};
  GetTextMetricsW(dc, &tm);
  metrics->height = tm.tmHeight;
  metrics->ascent = tm.tmAscent;
  INT fallback = tm.tmAveCharWidth;
  GetCharWidth32W(dc, tm.tmDefaultChar, tm.tmDefaultChar, &fallback);
  const wchar_t* chars = CharsOf(codePage);
  for (int b = 0; b < 256; ++b) metrics->widths[b] = fallback;
  // Consecutive characters are asked for in one call.
  int b = 0;
  while (b < 256) {
    const wchar_t first = chars[b];
    if (first == 0 || first < tm.tmFirstChar || first > tm.tmLastChar) {
      ++b;
      continue;
    }
    int end = b + 1;
    while (end < 256 && chars[end] == first + (end - b) && chars[end] <= tm.tmLastChar) ++end;
    INT widths[256];
    if (GetCharWidth32W(dc, first, first + (end - b) - 1, widths)) {
      for (int i = b; i < end; ++i) metrics->widths[i] = widths[i - b];
    }
    b = end;
  }
}

// A device context for measuring when the caller gave none.
HDC MeasuringDC() {
  static HDC dc = CreateCompatibleDC(nullptr);
  return dc;
}

void* CreateFontGdi(const FontRequest& request, void* dcHandle, FontMetrics* metrics) {
  LOGFONTW lf = {};
  lf.lfHeight = request.height;
  lf.lfWeight = request.weight;
  lf.lfItalic = request.italic;
  lf.lfUnderline = request.underline;
  lf.lfStrikeOut = request.strikeout;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = PROOF_QUALITY;
  lf.lfPitchAndFamily = request.pitchAndFamily;
  if (request.face[0]) {
    const int n = MultiByteToWideChar(request.codePage, 0, request.face, -1, lf.lfFaceName, LF_FACESIZE);
    if (n <= 0) lf.lfFaceName[0] = 0;
    lf.lfFaceName[LF_FACESIZE - 1] = 0;
  }
  HFONT font = CreateFontIndirectW(&lf);
  if (!font) return nullptr;
  HDC dc = dcHandle ? static_cast<HDC>(dcHandle) : MeasuringDC();
  HGDIOBJ old = SelectObject(dc, font);
  ReadMetrics(dc, request.codePage, metrics);
  SelectObject(dc, old);
  return font;
}

void DeleteFontGdi(void* font) { DeleteObject(static_cast<HFONT>(font)); }

void SelectedMetrics(void* dcHandle, uint32_t codePage, FontMetrics* metrics) {
  HDC dc = dcHandle ? static_cast<HDC>(dcHandle) : MeasuringDC();
  ReadMetrics(dc, codePage, metrics);
}

uint32_t WindowColour() { return GetSysColor(COLOR_WINDOW); }

void UpperCase(char* text, size_t length, uint32_t codePage) {
  struct Table {
    uint32_t codePage = 0xFFFFFFFF;
    char upper[256];
  };
  static Table table;
  if (table.codePage != codePage) {
    const wchar_t* chars = CharsOf(codePage);
    for (int b = 0; b < 256; ++b) {
      table.upper[b] = static_cast<char>(b);
      wchar_t wide = chars[b];
      if (!wide) continue;
      CharUpperBuffW(&wide, 1);
      char back[4];
      BOOL lost = FALSE;
      const int n = WideCharToMultiByte(codePage, 0, &wide, 1, back, sizeof back, nullptr,
                                        codePage == CP_UTF8 ? nullptr : &lost);
      if (n == 1 && !lost) table.upper[b] = back[0];
    }
    table.codePage = codePage;
  }
  for (size_t i = 0; i < length; ++i) text[i] = table.upper[static_cast<unsigned char>(text[i])];
}

uint8_t OemToAnsi(uint8_t c) {
  static char table[256];
  static bool made = false;
  if (!made) {
    for (int b = 0; b < 256; ++b) {
      const char in[2] = {static_cast<char>(b), 0};
      char out[2] = {0, 0};
      OemToCharBuffA(in, out, 1);
      table[b] = out[0];
    }
    made = true;
  }
  return static_cast<uint8_t>(table[c]);
}

bool IsLetterOrDigit(uint8_t c, uint32_t codePage) {
  const wchar_t wide = CharsOf(codePage)[c];
  return wide && IsCharAlphaNumericW(wide);
}

const RichPlatform kGdiPlatform = {CreateFontGdi,    DeleteFontGdi, SelectedMetrics, WindowColour,
                                   UpperCase,        OemToAnsi,     IsLetterOrDigit};

}  // namespace

const RichPlatform& RichTextPlatform() { return kGdiPlatform; }

}  // namespace velm
