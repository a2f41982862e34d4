// Picture filters: ConvertRow for every pair of depths as a ratio to memcpy of
// the destination bytes, and a 640x480 picture read through the test BMP filter
// as a ratio to the surface's own BMP loader on the same file. Ratios are
// reference time / measured time, so 1.0 is as fast as the reference. Goals:
// conversions between equal pixel sizes at 0.5 or better; the filter path at
// 0.67 or better (within 1.5 times the direct loader).
//
// The filter path needs the test filters (built with the tests, into
// bin/testfilters). Optional argument: the vector level to use
// (bench_vectors.h).
//
//   tools/wine-run.sh --state build/x86_64/wine build/x86_64/bin/bench_filter.exe [level]
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "bench_vectors.h"
#include "velm/filter.h"
#include "velm/stream.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kDepths[] = {8, 15, 16, 24, 32};

class Converter : public CFilterImpl {
 public:
  void Release() override {}
  uint32_t GetID() override { return 0; }
  int ReservedOpB() override { return 0; }
  int CanRead(CInputFile*) override { return 0; }
  int Open(CInputFile*) override { return 0; }
  int ReadPixels(CInputFile*, uint8_t*, int, uint8_t*, int) override { return 0; }
};

struct Palette {
  WORD version = 0x300;
  WORD count = 256;
  PALETTEENTRY entries[256];
};

int Bytes(int depth) { return (depth + 1) / 8; }

void ConvertRows() {
  std::printf("ConvertRow, %dx%d, ratio to memcpy of the destination bytes (higher is faster)\n", kWidth, kHeight);
  std::printf("%8s", "from\\to");
  for (int to : kDepths) std::printf("%8d", to);
  std::printf("\n");
  Palette palette;
  for (int i = 0; i < 256; ++i) palette.entries[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i * 7), static_cast<BYTE>(255 - i), 0};
  Palette other = palette;
  for (int i = 0; i < 256; ++i) other.entries[i].peRed ^= 0x10;
  std::vector<uint8_t> source(static_cast<size_t>(kWidth) * kHeight * 4);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  std::vector<uint8_t> destination(source.size());
  for (int from : kDepths) {
    std::printf("%8d", from);
    for (int to : kDepths) {
      Converter c;
      c.depth = from;
      c.width = kWidth;
      c.height = kHeight;
      c.AllocPalette(256);
      std::memcpy(c.palette->palPalEntry, palette.entries, sizeof palette.entries);
      c.SetOutputFormat(to, reinterpret_cast<LOGPALETTE*>(from == 8 ? &other : &palette));
      const int inRow = kWidth * Bytes(from);
      const int outRow = kWidth * Bytes(to);
      const double convert = velmbench::SecondsPerCall([&] {
        for (int y = 0; y < kHeight; ++y) c.ConvertRow(&destination[static_cast<size_t>(y) * outRow], &source[static_cast<size_t>(y) * inRow], kWidth);
      });
      const double copy = velmbench::SecondsPerCall([&] {
        for (int y = 0; y < kHeight; ++y)
          std::memcpy(&destination[static_cast<size_t>(y) * outRow], &source[static_cast<size_t>(y) * outRow], static_cast<size_t>(outRow));
      });
      std::printf("%8.2f", copy / convert);
    }
    std::printf("\n");
  }
}

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH + 1];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  std::wstring own(path, n <= MAX_PATH ? n : 0);
  return own.substr(0, own.rfind(L'\\') + 1);
}

void FilterPath() {
  InitSurfaceLibrary();
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"velmbench_filter";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring plugin = folder + L"\\bmp.ift";
  const std::wstring picture = folder + L"\\picture.bmp";
  if (!CopyFileW((ProgramFolder() + L"testfilters\\bmp.ift").c_str(), plugin.c_str(), FALSE)) {
    std::printf("filter path: the test filters are not built (build with the tests)\n");
    return;
  }
  cSurfaceHandle* prototype = nullptr;
  GetSurfacePrototype(&prototype, 24, SURF_TYPE_MEMORY, SURF_DRIVER_NONE);
  {
    cSurfaceHandle source;
    source.Create(kWidth, kHeight, prototype);
    for (int y = 0; y < kHeight; y += 8) source.FillRect(0, y, kWidth, 4, RGB(y % 256, 80, 200));
    source.SaveBMPFileW(picture.c_str(), 0);
  }
  CImageFilterMgr manager;
  manager.LoadW(folder.c_str(), 0);
  {
    cSurfaceHandle target;
    target.Create(kWidth, kHeight, prototype);
    const double filter = velmbench::SecondsPerCall(
        [&] { LoadPictureW(&manager, picture.c_str(), &target, nullptr, kPictureKeepDepth); });
    const double direct = velmbench::SecondsPerCall([&] { target.LoadBMPFileW(picture.c_str(), 0); });
    std::printf("\n%dx%d 24-bit BMP: filter %.2f ms, direct loader %.2f ms, ratio %.2f (goal 0.67 or better)\n",
                kWidth, kHeight, filter * 1e3, direct * 1e3, direct / filter);
  }
  manager.UnloadAll();
  DeleteFileW(picture.c_str());
  DeleteFileW(plugin.c_str());
  RemoveDirectoryW(folder.c_str());
  FreeSurfaceLibrary();
}

}  // namespace

int main(int argc, char** argv) {
  if (!velmbench::ForceVectorLevel(argc > 1 ? argv[1] : nullptr)) return 1;
  ConvertRows();
  FilterPath();
  return 0;
}
