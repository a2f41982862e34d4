// What the document engine's tests share: a pinned font, a DIB with a
// device context to measure and draw on, and documents read from text.
//
// The pinned font is DejaVu Sans Mono from Debian's fonts-dejavu-core (the
// test command installs it), added to the test process privately, so every
// machine measures the same glyphs: each character is as wide as every other.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "document/rich_document.h"
#include "drawing/render.h"
#include "reader/rtf_reader.h"

namespace rtftest {

constexpr const char kPinnedFace[] = "DejaVu Sans Mono";

inline void PinTestFont() {
  static bool pinned = false;
  if (pinned) return;
  std::wstring path = L"Z:";
  for (const char* c = VELM_TEST_FONT; *c; ++c) path += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
  ASSERT_GT(AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr), 0) << "cannot add " << VELM_TEST_FONT;
  pinned = true;
}

// A top-down DIB selected into a memory device context: 32 bits a pixel, or
// 8 with a colour table of greys in which entries 1 to 3 are pure red, green
// and blue (the form of the palette display mode). Pixels read as 0x00RRGGBB.
class Canvas {
 public:
  Canvas(int width, int height, uint32_t fill = 0x00FFFFFF, int bitCount = 32)
      : width_(width), height_(height), bitCount_(bitCount) {
    struct {
      BITMAPINFOHEADER header;
      RGBQUAD colours[256];
    } info = {};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = -height;
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(bitCount);
    info.header.biCompression = BI_RGB;
    if (bitCount == 8) {
      for (int i = 0; i < 256; ++i) {
        const BYTE grey = static_cast<BYTE>(i);
        info.colours[i] = {grey, grey, grey, 0};
      }
      info.colours[1] = {0, 0, 255, 0};
      info.colours[2] = {0, 255, 0, 0};
      info.colours[3] = {255, 0, 0, 0};
      for (int i = 0; i < 256; ++i)
        table_[i] = (info.colours[i].rgbRed << 16) | (info.colours[i].rgbGreen << 8) | info.colours[i].rgbBlue;
    }
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits_, nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    Clear(fill);
  }
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC dc() const { return dc_; }
  // Fills with a 0x00RRGGBB pixel value (at 8 bits, one of the table's).
  void Clear(uint32_t pixel) {
    GdiFlush();
    if (bitCount_ == 8) {
      const uint32_t* entry = std::find(table_, table_ + 256, pixel & 0x00FFFFFF);
      std::memset(bits_, static_cast<int>(entry - table_), static_cast<size_t>(Stride()) * height_);
      return;
    }
    for (int i = 0; i < width_ * height_; ++i) static_cast<uint32_t*>(bits_)[i] = pixel;
  }
  uint32_t At(int x, int y) const {
    GdiFlush();
    if (bitCount_ == 8) return table_[static_cast<const uint8_t*>(bits_)[y * Stride() + x]];
    return static_cast<const uint32_t*>(bits_)[y * width_ + x] & 0x00FFFFFF;
  }
  // Pixels of the rectangle that differ from `pixel`.
  int CountOtherThan(uint32_t pixel, int left, int top, int right, int bottom) const {
    int count = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) count += At(x, y) != pixel;
    return count;
  }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int Stride() const { return (width_ * bitCount_ + 31) / 32 * 4; }

  int width_, height_, bitCount_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
  uint32_t table_[256] = {};
};

struct DocDeleter {
  void operator()(velm::RichDocument* doc) const { velm::FreeRichDocument(doc); }
};
using DocPtr = std::unique_ptr<velm::RichDocument, DocDeleter>;

// A document of the given view width, read from rich text on `dc`.
inline DocPtr ReadRtf(HDC dc, const std::string& rtf, int viewWidth = 640, int* result = nullptr) {
  DocPtr doc(velm::CreateRichDocument());
  doc->codePage = 1252;
  velm::SetDocumentProperty(doc.get(), viewWidth, 480, velm::kPropViewSize);
  const int r = velm::ReadRichText(doc.get(), dc, rtf.data(), rtf.size());
  if (result) *result = r;
  return doc;
}

// Rich text in the pinned font at `size` half points (default 24).
inline std::string Pinned(const std::string& body, int size = 24) {
  return "{\\rtf1\\ansi{\\fonttbl{\\f0\\fmodern " + std::string(kPinnedFace) + ";}}\\f0\\fs" + std::to_string(size) +
         " " + body + "}";
}

inline const velm::Paragraph& Para(const DocPtr& doc, size_t index) { return doc->sections.at(0).paragraphs.at(index); }

inline std::string RunText(const velm::Paragraph& para, const velm::Run& run) {
  return para.text.substr(run.start, run.length);
}

}  // namespace rtftest
