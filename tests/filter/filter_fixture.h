// What the filter tests share: the folder the test filters are built into, a
// folder of copies of some of them, and BMP files written independently of the
// test filter.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/files.h"

namespace velmtest {

// <folder of the running test program>\testfilters.
inline std::wstring TestFilterFolder() {
  wchar_t path[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  std::wstring own(path, length <= MAX_PATH ? length : 0);
  return own.substr(0, own.rfind(L'\\') + 1) + L"testfilters";
}

// A temporary folder holding copies of the named test filters ("bmp" copies
// bmp.ift), under their own names or the names given.
class FilterFolder {
 public:
  explicit FilterFolder(std::initializer_list<const wchar_t*> names) {
    for (const wchar_t* name : names) Add(name);
  }
  // `name` may carry its extension (".sft"); ".ift" when it has none.
  void Add(const std::wstring& name, const std::wstring& as = std::wstring()) {
    const std::wstring file = name.find(L'.') == std::wstring::npos ? name + L".ift" : name;
    const std::wstring from = TestFilterFolder() + L"\\" + file;
    const std::wstring to = folder_.File(as.empty() ? file : as);
    EXPECT_TRUE(CopyFileW(from.c_str(), to.c_str(), FALSE)) << Narrow(from);
  }
  const std::wstring& Path() const { return folder_.Path(); }
  std::wstring File(const std::wstring& name) const { return folder_.File(name); }
  std::wstring Make(const std::wstring& name, const Bytes& data) const { return folder_.Make(name, data); }

 private:
  TempFolder folder_;
};

// An uncompressed bottom-up BMP file. Pixels are given top row first: one
// index per pixel for 4 and 8 bits, 0x00RRGGBB for 24 and 32 bits.
inline Bytes MakeBmp(int width, int height, int bits, const std::vector<uint32_t>& pixels,
                     const std::vector<uint32_t>& colours = {}) {
  auto put32 = [](Bytes* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto put16 = [](Bytes* out, uint32_t v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
  };
  const int rowBytes = ((width * bits + 31) / 32) * 4;
  const uint32_t offBits = 54 + static_cast<uint32_t>(colours.size()) * 4;
  Bytes out = {'B', 'M'};
  put32(&out, offBits + static_cast<uint32_t>(rowBytes * height));
  put32(&out, 0);
  put32(&out, offBits);
  put32(&out, 40);
  put32(&out, static_cast<uint32_t>(width));
  put32(&out, static_cast<uint32_t>(height));
  put16(&out, 1);
  put16(&out, static_cast<uint32_t>(bits));
  put32(&out, 0);
  put32(&out, 0);
  put32(&out, 2835);
  put32(&out, 2835);
  put32(&out, static_cast<uint32_t>(colours.size()));
  put32(&out, 0);
  for (uint32_t c : colours) put32(&out, c);
  for (int y = height - 1; y >= 0; --y) {
    Bytes row(static_cast<size_t>(rowBytes), 0);
    for (int x = 0; x < width; ++x) {
      const uint32_t v = pixels[static_cast<size_t>(y * width + x)];
      switch (bits) {
        case 4: row[x / 2] |= static_cast<uint8_t>((v & 15) << (x % 2 ? 0 : 4)); break;
        case 8: row[x] = static_cast<uint8_t>(v); break;
        default:
          for (int b = 0; b < bits / 8; ++b) row[x * (bits / 8) + b] = static_cast<uint8_t>(b < 3 ? v >> (8 * b) : 0);
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// A 3 x 2 picture of 8 bits with four colours.
inline Bytes EightBitPicture() {
  return MakeBmp(3, 2, 8, {1, 2, 3, 3, 2, 1}, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF});
}

}  // namespace velmtest
