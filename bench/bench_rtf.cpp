// The rich-text document engine: reading and laying out 200 KB of rich text
// (paragraphs of runs in six distinct formats) against GDI wrapping the same
// runs with DrawTextW (DT_WORDBREAK | DT_CALCRECT), one font per distinct
// format, at the same width. Both sides make their fonts inside the timing.
//
//   bench_rtf.exe [kilobytes]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "document/rich_document.h"
#include "reader/rtf_reader.h"

namespace {

constexpr int kViewWidth = 600;

// The control words drive the engine's side, the other fields the GDI font. They must describe the
// same format, or the two sides would lay out different text.
struct Format {
  const char* control;  // rich-text words
  int size;             // half points
  bool bold, italic;
};
// Each entry starts with \plain, so bold or italic from the run before does not carry over. The
// closing space ends the control word and is not part of the text.
const Format kFormats[] = {
    {"\\plain\\fs24 ", 24, false, false}, {"\\plain\\fs24\\b ", 24, true, false},
    {"\\plain\\fs24\\i ", 24, false, true}, {"\\plain\\fs28 ", 28, false, false},
    {"\\plain\\fs20\\b\\i ", 20, true, true}, {"\\plain\\fs32\\b ", 32, true, false},
};
constexpr int kFormatCount = sizeof kFormats / sizeof kFormats[0];

struct RunText {
  int format;
  std::wstring text;
};

// Plain ASCII without backslashes or braces, so the words can go into the rich text unescaped and
// be widened byte by byte.
const char* kWords[] = {"the", "player", "draws", "frames", "of", "objects", "whose", "events", "react", "to",
                        "keys", "and", "mouse", "while", "sounds", "play", "in", "a", "window", "under",
                        "rich", "text", "with", "fonts", "colours", "paragraphs", "lines", "words"};

// Rich text of about `bytes` bytes, and the runs of each paragraph as text.
std::string MakeDocument(size_t bytes, std::vector<std::vector<RunText>>* paragraphs) {
  // The fixed seed gives the same document for the same size, which keeps runs comparable.
  std::mt19937 random(20240647);
  std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\pard\\f0 ";
  while (rtf.size() < bytes) {
    std::vector<RunText> runs;
    // 3 to 7 runs a paragraph, each of 5 to 29 words.
    const int runCount = 3 + random() % 5;
    for (int r = 0; r < runCount; ++r) {
      const int format = random() % kFormatCount;
      std::string text;
      const int words = 5 + random() % 25;
      for (int w = 0; w < words; ++w) {
        text += kWords[random() % (sizeof kWords / sizeof kWords[0])];
        text += ' ';
      }
      rtf += kFormats[format].control;
      rtf += text;
      runs.push_back({format, std::wstring(text.begin(), text.end())});
    }
    // The size is tested only between paragraphs, so the document can pass the requested size by
    // part of a paragraph.
    rtf += "\\par\n";
    paragraphs->push_back(std::move(runs));
  }
  rtf += "}";
  return rtf;
}

// The engine's logical font of a format.
HFONT MakeFont(const Format& f) {
  LOGFONTW lf = {};
  // Half points to pixels at 100 to the inch, rounded down: 24 gives 2400 / 144 = 16. The minus
  // sign asks GDI for character height instead of cell height.
  lf.lfHeight = -(f.size * 100 / 144);
  lf.lfWeight = f.bold ? 700 : 400;
  lf.lfItalic = f.italic;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = PROOF_QUALITY;
  lf.lfPitchAndFamily = 0x20;
  lstrcpyW(lf.lfFaceName, L"Arial");
  return CreateFontIndirectW(&lf);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t kilobytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  std::vector<std::vector<RunText>> paragraphs;
  const std::string rtf = MakeDocument(kilobytes * 1024, &paragraphs);
  HDC dc = CreateCompatibleDC(nullptr);

  int lines = 0;
  // The timed call runs repeatedly, so each one builds and frees its own document, and the line
  // count restarts instead of adding up.
  const double engine = velmbench::SecondsPerCall([&] {
    velm::RichDocument* doc = velm::CreateRichDocument();
    doc->codePage = 1252;
    velm::SetDocumentProperty(doc, kViewWidth, 480, velm::kPropViewSize);
    velm::ReadRichText(doc, dc, rtf.data(), rtf.size());
    lines = 0;
    for (const velm::Paragraph& para : doc->sections[0].paragraphs) lines += static_cast<int>(para.lines.size());
    velm::FreeRichDocument(doc);
  });

  int gdiHeight = 0;
  const double gdi = velmbench::SecondsPerCall([&] {
    HFONT fonts[kFormatCount];
    for (int i = 0; i < kFormatCount; ++i) fonts[i] = MakeFont(kFormats[i]);
    HGDIOBJ old = SelectObject(dc, fonts[0]);
    gdiHeight = 0;
    for (const auto& runs : paragraphs) {
      for (const RunText& run : runs) {
        SelectObject(dc, fonts[run.format]);
        // DT_CALCRECT writes the measured size back into the rectangle, so each run needs a fresh
        // one to wrap at the full width.
        RECT r = {0, 0, kViewWidth, 0};
        // Each run is wrapped from the left edge as a block of its own, so the summed height is
        // not the height of the flowing paragraphs.
        gdiHeight += DrawTextW(dc, run.text.data(), static_cast<int>(run.text.size()), &r, DT_WORDBREAK | DT_CALCRECT);
      }
    }
    // The original font goes back first, because a font should not be deleted while it is selected
    // into a device context.
    SelectObject(dc, old);
    for (HFONT font : fonts) DeleteObject(font);
  });

  std::printf("rich text: %zu bytes, %zu paragraphs, %d lines at %d pixels\n", rtf.size(), paragraphs.size(), lines,
              kViewWidth);
  std::printf("read and lay out: %8.3f ms\n", engine * 1e3);
  std::printf("GDI DrawTextW:    %8.3f ms (the same runs wrapped, %d pixels high)\n", gdi * 1e3, gdiHeight);
  std::printf("ratio engine / GDI: %.2f (goal 1.5 or less)\n", engine / gdi);
  DeleteDC(dc);
  return 0;
}
