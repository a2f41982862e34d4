// RenderDocument: the paragraphs in view, line by line in three passes
// (backgrounds, marker glyphs, text), the gaps between them, the focus
// rectangle and the inverted selection.
#include "drawing/render.h"

#include <algorithm>
#include <new>
#include <vector>

#include "document/document_dc.h"

namespace velm {
namespace {

RichTextOutFn g_textOut = ExtTextOutW;

// The marker glyph: 17 points over a piece of height h, in 99ths of h.
constexpr POINT kMarker[17] = {{0, 0},    {-50, 0},   {-15, 15}, {-60, 20}, {-20, 40}, {-80, 50},
                               {-35, 70}, {-115, 99}, {0, 99},   {50, 99},  {15, 70},  {60, 50},
                               {20, 40},  {80, 20},   {35, 15},  {115, 0},  {0, 0}};

enum Pass { kPassBackground = 0x100, kPassGlyph = 0x200, kPassText = 0x400 };

RECT ToRect(const RichRect& r) { return {r.left, r.top, r.right, r.bottom}; }

RichRect Moved(const RichRect& r, int32_t dx, int32_t dy) {
  return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

bool Intersects(const RichRect& a, const RichRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

void Fill(const RichDocument* doc, HDC dc, const RichRect& r, uint32_t colour) {
  if (RectIsEmpty(r)) return;
  HBRUSH brush = CreateSolidBrush(MatchColour(doc, colour));
  const RECT rect = ToRect(r);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

class Painter {
 public:
  Painter(RichDocument* doc, HDC dc, bool gaps) : doc_(doc), dc_(dc), gaps_(gaps) {}
  void DrawParagraph(Paragraph* para, int32_t dx, int32_t dy);

 private:
  void DrawWord(Paragraph* para, const Word& word, const RichRect& line, int pass);
  void Piece(Paragraph* para, Run* run, int32_t from, int32_t to, const RichRect& rect, int32_t baseline,
             int pass);
  // Puts the text into wide_ as UTF-16; its length there, 0 when there is
  // none or it cannot be held.
  int Widen(const char* bytes, int length);
  void Text(const char* bytes, int length, int x, int y);
  void WideOutline(int count, int x, int y, int width, COLORREF colour);

  RichDocument* doc_;
  HDC dc_;
  bool gaps_;
  std::vector<wchar_t> wide_;  // the text being drawn, in UTF-16
};

void Painter::DrawParagraph(Paragraph* para, int32_t dx, int32_t dy) {
  const RichRect box = Moved(para->rect, dx, dy);
  const RichRect& view = doc_->view;
  int32_t previousBottom = box.top;
  for (const Line& line : para->lines) {
    const RichRect r = Moved(GetLineRect(doc_, para, &line), dx, dy);
    if (gaps_) {
      Fill(doc_, dc_, {box.left, previousBottom, box.right, r.top}, doc_->background);
      Fill(doc_, dc_, {box.left, r.top, std::min(r.left, box.right), r.bottom}, doc_->background);
      Fill(doc_, dc_, {std::max(r.right, box.left), r.top, box.right, r.bottom}, doc_->background);
    }
    previousBottom = r.bottom;
    if (r.bottom <= view.top || r.top >= view.bottom) continue;
    for (int pass : {kPassBackground, kPassGlyph, kPassText}) {
      for (int32_t w = line.firstWord; w < line.firstWord + line.wordCount; ++w) {
        if (w < 0 || static_cast<size_t>(w) >= para->words.size()) break;
        DrawWord(para, para->words[w], r, pass);
      }
    }
  }
  if (gaps_) Fill(doc_, dc_, {box.left, previousBottom, box.right, box.bottom}, doc_->background);
}

void Painter::DrawWord(Paragraph* para, const Word& word, const RichRect& line, int pass) {
  const bool showHidden = doc_->options & kDocShowHidden;
  const unsigned char* text = reinterpret_cast<const unsigned char*>(para->text.data());
  const int32_t end = std::min<int32_t>(word.start + word.length, static_cast<int32_t>(para->text.size()));
  int r = RunAt(*para, word.start);
  if (r < 0) return;
  const int32_t baseline = line.top + TwipsToPixels(doc_, word.ascent);
  int64_t offset = 0;  // twips from the word's start
  for (int32_t from = word.start; from < end && static_cast<size_t>(r) < para->runs.size(); ++r) {
    Run& run = para->runs[r];
    const int32_t to = std::min(run.start + run.length, end);
    if (to <= from) continue;
    const bool hidden = (run.format.flags & kFxHidden) && !showHidden;
    int64_t width = 0;
    if (!hidden) {
      if (text[from] == '\t') {
        width = word.width;  // a tab is a word of its own, measured where it stands
      } else {
        const FontMetrics& metrics = RunMetrics(doc_, &run);
        for (int32_t c = from; c < to; ++c) width += static_cast<int64_t>(metrics.widths[text[c]]) * 15;
      }
      RichRect piece = line;
      piece.left = line.left + TwipsToPixels(doc_, static_cast<int32_t>(word.x + offset));
      piece.right = line.left + TwipsToPixels(doc_, static_cast<int32_t>(word.x + offset + width));
      Piece(para, &run, from, to, piece, baseline, pass);
    }
    offset += width;
    from = to;
  }
}

int Painter::Widen(const char* bytes, int length) {
  const int needed = MultiByteToWideChar(doc_->codePage, 0, bytes, length, nullptr, 0);
  if (needed <= 0) return 0;
  if (wide_.size() < static_cast<size_t>(needed)) {
    try {
      wide_.resize(needed);
    } catch (const std::bad_alloc&) {
      return 0;  // the text is left out rather than the drawing ended
    }
  }
  return MultiByteToWideChar(doc_->codePage, 0, bytes, length, wide_.data(), needed);
}

void Painter::Text(const char* bytes, int length, int x, int y) {
  if (const int count = Widen(bytes, length))
    g_textOut(dc_, x, y, 0, nullptr, wide_.data(), static_cast<UINT>(count), nullptr);
}

// Outlines up to this width are drawn as the text repeated at every offset
// of the outline; wider ones through a mask of the same pixels.
constexpr int kRepeatedOutlineWidth = 8;
int g_repeatedOutlineWidth = kRepeatedOutlineWidth;

// The widest and highest mask a wide outline is worked out in: a pixel of
// the target's format, a bit and a byte a pixel, about 5.2 MB at 32 bits a
// pixel whatever the size of the text.
constexpr int kMaskSide = 1024;
// Row runs filled as one region at most; more are filled as several.
constexpr size_t kRegionRuns = 4096;

// Distances over a w x h monochrome mask (rows of `stride` bytes, the first
// pixel in the top bit): 0 on the mask's pixels grown by the 3 x 3 square,
// elsewhere the city-block distance to the nearest of those, by a forward
// and a backward pass, saturating at 255 (outlines are at most 255 wide, so
// only distances below 255 are ever compared). `rows` holds 2 x stride bytes.
void SpreadMask(const uint8_t* bits, int stride, int w, int h, uint8_t* distance, uint8_t* rows) {
  uint8_t* across = rows;          // the row and its two neighbours
  uint8_t* grown = rows + stride;  // that, and each pixel's two neighbours
  for (int r = 0; r < h; ++r) {
    const uint8_t* row = bits + static_cast<size_t>(r) * stride;
    for (int i = 0; i < stride; ++i)
      across[i] = row[i] | (r > 0 ? row[i - stride] : 0) | (r + 1 < h ? row[i + stride] : 0);
    for (int i = 0; i < stride; ++i) {
      const unsigned b = across[i], before = i > 0 ? across[i - 1] : 0, after = i + 1 < stride ? across[i + 1] : 0;
      grown[i] = static_cast<uint8_t>(b | (b << 1) | (b >> 1) | (before << 7) | (after >> 7));
    }
    uint8_t* d = distance + static_cast<size_t>(r) * w;
    for (int c = 0; c < w; ++c) {
      int v = (grown[c >> 3] >> (7 - (c & 7))) & 1 ? 0 : 255;
      if (r > 0) v = std::min(v, d[c - w] + 1);
      if (c > 0) v = std::min(v, d[c - 1] + 1);
      d[c] = static_cast<uint8_t>(std::min(v, 255));
    }
  }
  for (int r = h - 1; r >= 0; --r) {
    uint8_t* d = distance + static_cast<size_t>(r) * w;
    for (int c = w - 1; c >= 0; --c) {
      int v = d[c];
      if (r + 1 < h) v = std::min(v, d[c + w] + 1);
      if (c + 1 < w) v = std::min(v, d[c + 1] + 1);
      d[c] = static_cast<uint8_t>(v);
    }
  }
}

// Fills `count` row runs (after the header of `data`) bounded by `bound` as
// one region.
void FillRuns(HDC dc, std::vector<uint8_t>* data, size_t count, const RECT& bound, HBRUSH brush) {
  if (count == 0) return;
  auto* header = reinterpret_cast<RGNDATAHEADER*>(data->data());
  header->dwSize = sizeof(RGNDATAHEADER);
  header->iType = RDH_RECTANGLES;
  header->nCount = static_cast<DWORD>(count);
  header->nRgnSize = static_cast<DWORD>(count * sizeof(RECT));
  header->rcBound = bound;
  HRGN region = ExtCreateRegion(nullptr, static_cast<DWORD>(sizeof(RGNDATAHEADER) + count * sizeof(RECT)),
                                reinterpret_cast<RGNDATA*>(data->data()));
  if (!region) return;
  FillRgn(dc, region, brush);
  DeleteObject(region);
}

// The outline of width w covers the text moved by every offset (dx, dy) with
// |dx| + |dy| <= w + 1, save the four offsets of length w + 1 along the
// axes: the 3 x 3 square spread by |dx| + |dy| <= w - 1, so it reaches w
// pixels from the text. Only what lies in the clip box can show, and most of
// a huge font's outline lies outside it: that part is worked out piece by
// piece in one mask of at most kMaskSide x kMaskSide pixels, each piece with
// the w + 1 pixels around it from whose text the outline can reach into it.
// For each piece the text is drawn in black on white into a bitmap of the
// target's format, so its glyphs come out as they do on the target, smoothed
// where the target smooths them; every pixel the text touches there, however
// little, makes a mask pixel (a copy to a monochrome bitmap sets the pixels of
// the background colour and clears all others), as it is touched by one of
// the repeated drawings. The mask is grown and spread (SpreadMask), and the
// pixels within w - 1 are filled with the colour as a region of row runs: the
// work and the memory follow the visible part, not the number of offsets nor
// the size of the text. Where the repeated drawings blend smoothed glyph edges
// into the pixels below, the fill gives the colour in full. When the bitmaps
// or their memory cannot be had, the outline is left out. The text is the
// first `count` characters of wide_.
void Painter::WideOutline(int count, int x, int y, int width, COLORREF colour) {
  TEXTMETRICW tm = {};
  SIZE extent = {};
  RECT clip = {};
  if (!GetTextMetricsW(dc_, &tm) || !GetTextExtentPoint32W(dc_, wide_.data(), count, &extent)) return;
  const int clipKind = GetClipBox(dc_, &clip);
  if (clipKind == ERROR || clipKind == NULLREGION) return;
  // The glyphs' ink: the text's box with room for their overhangs.
  const int64_t overhang = std::max<int64_t>(std::max(tm.tmMaxCharWidth, tm.tmHeight), 1);
  const int64_t inkLeft = x - overhang, inkRight = x + static_cast<int64_t>(extent.cx) + overhang;
  const int64_t inkTop = static_cast<int64_t>(y) - tm.tmAscent - overhang;
  const int64_t inkBottom = inkTop + tm.tmHeight + 2 * overhang;
  // Then room for the outline.
  const int64_t left = std::max<int64_t>(inkLeft - width - 2, clip.left);
  const int64_t right = std::min<int64_t>(inkRight + width + 2, clip.right);
  const int64_t top = std::max<int64_t>(inkTop - width - 2, clip.top);
  const int64_t bottom = std::min<int64_t>(inkBottom + width + 2, clip.bottom);
  if (left >= right || top >= bottom) return;

  const int reach = width + 1;
  const int side = kMaskSide - 2 * reach;  // of a piece
  const int maskWidth = static_cast<int>(std::min<int64_t>(right - left, side)) + 2 * reach;
  const int maskHeight = static_cast<int>(std::min<int64_t>(bottom - top, side)) + 2 * reach;
  const int stride = ((maskWidth + 15) / 16) * 2;  // of a monochrome bitmap's rows
  std::vector<uint8_t> bits, distance, rows, region;
  try {
    bits.resize(static_cast<size_t>(stride) * maskHeight);
    distance.resize(static_cast<size_t>(maskWidth) * maskHeight);
    rows.resize(2 * static_cast<size_t>(stride));
    region.resize(sizeof(RGNDATAHEADER) + kRegionRuns * sizeof(RECT));
  } catch (const std::bad_alloc&) {
    return;
  }
  HDC maskDC = CreateCompatibleDC(dc_);
  HBITMAP mask = maskDC ? CreateBitmap(maskWidth, maskHeight, 1, 1, nullptr) : nullptr;
  HDC sourceDC = mask ? CreateCompatibleDC(dc_) : nullptr;
  HBITMAP source = sourceDC ? CreateCompatibleBitmap(dc_, maskWidth, maskHeight) : nullptr;
  HBRUSH brush = source ? CreateSolidBrush(colour) : nullptr;
  if (!brush) {
    if (source) DeleteObject(source);
    if (sourceDC) DeleteDC(sourceDC);
    if (mask) DeleteObject(mask);
    if (maskDC) DeleteDC(maskDC);
    return;
  }
  HGDIOBJ oldBitmap = SelectObject(maskDC, mask);
  HGDIOBJ oldSource = SelectObject(sourceDC, source);
  HGDIOBJ oldFont = SelectObject(sourceDC, GetCurrentObject(dc_, OBJ_FONT));
  SetTextAlign(sourceDC, GetTextAlign(dc_));
  SetTextCharacterExtra(sourceDC, GetTextCharacterExtra(dc_));
  SetBkMode(sourceDC, TRANSPARENT);
  SetBkColor(sourceDC, RGB(255, 255, 255));
  SetTextColor(sourceDC, RGB(0, 0, 0));
  RECT* runs = reinterpret_cast<RECT*>(region.data() + sizeof(RGNDATAHEADER));
  for (int64_t pieceTop = top; pieceTop < bottom; pieceTop += side) {
    const int pieceHeight = static_cast<int>(std::min<int64_t>(bottom - pieceTop, side));
    for (int64_t pieceLeft = left; pieceLeft < right; pieceLeft += side) {
      const int pieceWidth = static_cast<int>(std::min<int64_t>(right - pieceLeft, side));
      const int w = pieceWidth + 2 * reach, h = pieceHeight + 2 * reach;
      const int64_t maskLeft = pieceLeft - reach, maskTop = pieceTop - reach;
      // Only the part of the piece's mask that the ink can reach is drawn;
      // a piece out of its reach has no outline.
      const RECT ink{static_cast<LONG>(std::clamp<int64_t>(inkLeft - maskLeft, 0, w)),
                     static_cast<LONG>(std::clamp<int64_t>(inkTop - maskTop, 0, h)),
                     static_cast<LONG>(std::clamp<int64_t>(inkRight - maskLeft, 0, w)),
                     static_cast<LONG>(std::clamp<int64_t>(inkBottom - maskTop, 0, h))};
      if (ink.left >= ink.right || ink.top >= ink.bottom) continue;
      FillRect(sourceDC, &ink, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      ExtTextOutW(sourceDC, static_cast<int>(x - maskLeft), static_cast<int>(y - maskTop), 0, nullptr, wide_.data(),
                  static_cast<UINT>(count), nullptr);
      PatBlt(maskDC, 0, 0, maskWidth, maskHeight, BLACKNESS);
      // Copied to the monochrome mask, the untouched pixels (white, the
      // background colour) become set bits: inverted, the set bits are the
      // pixels the text touches.
      BitBlt(maskDC, ink.left, ink.top, ink.right - ink.left, ink.bottom - ink.top, sourceDC, ink.left, ink.top,
             NOTSRCCOPY);
      GetBitmapBits(mask, static_cast<LONG>(bits.size()), bits.data());
      SpreadMask(bits.data(), stride, w, h, distance.data(), rows.data());
      const RECT bound{static_cast<LONG>(pieceLeft), static_cast<LONG>(pieceTop),
                       static_cast<LONG>(pieceLeft + pieceWidth), static_cast<LONG>(pieceTop + pieceHeight)};
      size_t used = 0;
      for (int r = reach; r < reach + pieceHeight; ++r) {
        const uint8_t* d = distance.data() + static_cast<size_t>(r) * w;
        int c = reach;
        while (c < reach + pieceWidth) {
          while (c < reach + pieceWidth && d[c] > width - 1) ++c;
          const int start = c;
          while (c < reach + pieceWidth && d[c] <= width - 1) ++c;
          if (c == start) continue;
          runs[used++] = RECT{static_cast<LONG>(maskLeft + start), static_cast<LONG>(maskTop + r),
                              static_cast<LONG>(maskLeft + c), static_cast<LONG>(maskTop + r + 1)};
          if (used == kRegionRuns) {
            FillRuns(dc_, &region, used, bound, brush);
            used = 0;
          }
        }
      }
      FillRuns(dc_, &region, used, bound, brush);
    }
  }
  SelectObject(sourceDC, oldFont);
  SelectObject(sourceDC, oldSource);
  DeleteObject(source);
  DeleteDC(sourceDC);
  SelectObject(maskDC, oldBitmap);
  DeleteObject(mask);
  DeleteDC(maskDC);
  DeleteObject(brush);
}

void Painter::Piece(Paragraph* para, Run* run, int32_t from, int32_t to, const RichRect& rect,
                    int32_t baseline, int pass) {
  const CharFormat& f = run->format;
  const char first = para->text[from];
  const bool tab = first == '\t';
  const bool mark = first == kParagraphMark;
  const bool showMarks = doc_->options & kDocShowHidden;
  uint32_t textColour = (f.flags & kFxTextColour) ? ColourValue(doc_, f.textColour, doc_->textColour) : doc_->textColour;
  uint32_t backColour = (f.flags & kFxBackColour) ? ColourValue(doc_, f.backColour, doc_->background) : doc_->background;
  if (f.flags & kFxInverse) std::swap(textColour, backColour);

  if (pass == kPassBackground) {
    if (tab || mark) return;
    const bool solid = (f.flags & kFxBackColour) || ((f.flags & kFxInverse) && (f.flags & kFxTextColour));
    if (solid) Fill(doc_, dc_, rect, backColour);
    if (f.flags & kFxHatch) {
      const uint32_t hatch = ColourValue(doc_, f.hatchColour, 0xFFFFFFFF);
      HBRUSH brush = CreateHatchBrush(HS_BDIAGONAL, hatch == 0xFFFFFFFF ? hatch : MatchColour(doc_, hatch));
      const int oldMode = SetBkMode(dc_, TRANSPARENT);
      const RECT r = ToRect(rect);
      FillRect(dc_, &r, brush);
      SetBkMode(dc_, oldMode);
      DeleteObject(brush);
    }
    return;
  }

  if (pass == kPassGlyph) {
    if (!(f.flags & kFxMarker)) return;
    const int h = rect.bottom - rect.top;
    POINT points[17];
    for (int i = 0; i < 17; ++i) {
      points[i].x = rect.left - 1 + kMarker[i].x * h / 99;
      points[i].y = rect.top + kMarker[i].y * h / 99;
    }
    HBRUSH brush = CreateSolidBrush(MatchColour(doc_, backColour));
    HGDIOBJ oldBrush = SelectObject(dc_, brush);
    HGDIOBJ oldPen = SelectObject(dc_, GetStockObject(NULL_PEN));
    Polygon(dc_, points, 17);
    SelectObject(dc_, oldPen);
    SelectObject(dc_, oldBrush);
    DeleteObject(brush);
    return;
  }

  // The text pass.
  if (tab || mark) {
    if (!showMarks) return;
    SetTextColor(dc_, MatchColour(doc_, doc_->textColour));
    if (const CachedFont* font = RunDrawFont(doc_, run); font && font->handle != doc_->selectedFont) {
      SelectObject(dc_, static_cast<HFONT>(font->handle));
      doc_->selectedFont = font->handle;
    }
    const char shown = tab ? '\t' : static_cast<char>(0xB6);
    Text(&shown, 1, rect.left, baseline);
    return;
  }
  if (const CachedFont* font = RunDrawFont(doc_, run); font && font->handle != doc_->selectedFont) {
    SelectObject(dc_, static_cast<HFONT>(font->handle));
    doc_->selectedFont = font->handle;
  }
  const COLORREF colour = MatchColour(doc_, textColour);
  SetTextColor(dc_, colour);
  if (f.flags & kFxHidden) {
    // Shown hidden text: a dotted line along the piece's bottom row.
    HPEN pen = CreatePen(PS_DOT, 1, colour);
    HGDIOBJ oldPen = SelectObject(dc_, pen);
    MoveToEx(dc_, rect.left, rect.bottom - 1, nullptr);
    LineTo(dc_, rect.right, rect.bottom - 1);
    SelectObject(dc_, oldPen);
    DeleteObject(pen);
  }
  const char* bytes = para->text.data() + from;
  const int length = to - from;
  const int x = rect.left;
  if (f.flags & kFxOutline) {
    const int w = std::clamp<int>(f.outlineWidth, 1, 255);
    if (w > g_repeatedOutlineWidth) {
      if (const int count = Widen(bytes, length)) WideOutline(count, x, baseline, w, colour);
    } else {
      for (int k = 1; k <= w; ++k) {
        Text(bytes, length, x + k, baseline);
        Text(bytes, length, x - k, baseline);
        Text(bytes, length, x, baseline + k);
        Text(bytes, length, x, baseline - k);
      }
      for (int b = w; b >= 1; --b) {
        for (int j = 1; j <= b; ++j) {
          const int d = b - j + 1;
          Text(bytes, length, x - d, baseline - j);
          Text(bytes, length, x + d, baseline - j);
          Text(bytes, length, x - d, baseline + j);
          Text(bytes, length, x + d, baseline + j);
        }
      }
    }
    SetTextColor(dc_, MatchColour(doc_, ColourValue(doc_, f.outlineColour, doc_->background)));
  }
  Text(bytes, length, x, baseline);
}

void InvertSelection(RichDocument* doc, HDC dc, int32_t dx, int32_t dy) {
  for (const HighlightRange& range : doc->selection) {
    const DocPosition& a = range.start;
    const DocPosition& b = range.end;
    if (a.section != b.section || a.section < 0 || static_cast<size_t>(a.section) >= doc->sections.size()) continue;
    const Section& section = doc->sections[a.section];
    for (int32_t p = std::max(a.paragraph, 0); p <= b.paragraph && static_cast<size_t>(p) < section.paragraphs.size();
         ++p) {
      const Paragraph& para = section.paragraphs[p];
      const int32_t from = p == a.paragraph ? a.offset : 0;
      const int32_t to = p == b.paragraph ? range.endOffset : static_cast<int32_t>(para.text.size());
      for (size_t w = 0; w < para.words.size(); ++w) {
        const Word& word = para.words[w];
        if (word.start + word.length <= from || word.start >= to) continue;
        DocPosition at{a.section, p, 0, static_cast<int32_t>(w), word.start};
        RichRect r;
        if (!GetUnitRect(doc, &r, at, kUnitWord)) continue;
        const RECT rect = ToRect(Moved(r, dx, dy));
        InvertRect(dc, &rect);
      }
    }
  }
}

}  // namespace

RichTextOutFn SetRichTextOutForTest(RichTextOutFn fn) {
  const RichTextOutFn previous = g_textOut;
  g_textOut = fn ? fn : ExtTextOutW;
  return previous;
}

int SetRichTextRepeatedOutlineForTest(int width) {
  const int previous = g_repeatedOutlineWidth;
  g_repeatedOutlineWidth = width;
  return previous;
}

void RenderDocument(RichDocument* doc, HDC dc, uint32_t, uint32_t flags) {
  if (!doc || !dc) return;
  const RichRect view = doc->view;
  const bool transparent = doc->options & kDocTransparent;
  if ((flags & kRenderFillView) && !transparent) Fill(doc, dc, view, doc->background);
  if (!(flags & kRenderParagraphs)) return;

  doc->dc = dc;
  HRGN savedClip = nullptr;
  int hadClip = 0;
  if (flags & kRenderClip) {
    savedClip = CreateRectRgn(0, 0, 0, 0);
    hadClip = savedClip ? GetClipRgn(dc, savedClip) : 0;
    POINT corners[2] = {{view.left, view.top}, {view.right, view.bottom}};
    LPtoDP(dc, corners, 2);
    HRGN clip = CreateRectRgn(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
    ExtSelectClipRgn(dc, clip, RGN_AND);
    DeleteObject(clip);
  }
  PrepareDocumentDC(doc);
  doc->selectedFont = nullptr;
  const bool gaps = !transparent || (flags & kRenderSelection);
  const int32_t dx = view.left - doc->scrollX;
  const int32_t dy = view.top - doc->scrollY;

  int32_t lowest = view.top;
  if (doc->currentSection >= 0 && static_cast<size_t>(doc->currentSection) < doc->sections.size()) {
    Painter painter(doc, dc, gaps);
    for (Paragraph& para : doc->sections[doc->currentSection].paragraphs) {
      const RichRect box = Moved(para.rect, dx, dy);
      if (box.top >= view.bottom) break;
      if (!Intersects(box, view)) continue;
      painter.DrawParagraph(&para, dx, dy);
      lowest = std::max(lowest, box.bottom);
    }
  }
  if (gaps) Fill(doc, dc, {view.left, lowest, view.right, view.bottom}, doc->background);

  if (doc->focus.on) {
    RichRect r;
    if (GetUnitRect(doc, &r, doc->focus.position, kUnitWord)) {
      const RECT rect = ToRect(Moved(r, dx, dy));
      DrawFocusRect(dc, &rect);
    }
  }
  if ((flags & kRenderSelection) && !doc->selection.empty() && !(doc->options & kDocNoInvert))
    InvertSelection(doc, dc, dx, dy);

  RestoreDocumentDC(doc);
  if (flags & kRenderClip) {
    SelectClipRgn(dc, hadClip == 1 ? savedClip : nullptr);
    if (savedClip) DeleteObject(savedClip);
  }
}

}  // namespace velm
