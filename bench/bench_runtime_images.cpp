// Run-time images: a picture file loaded into the image bank as the image
// actions and plug-ins load it (LoadImageFile: the file opened, the picture
// decoded through the filter into a surface, added to the bank and re-added
// for sharing), against the picture filter's own decode of the same file
// (the filter client opening it and reading its pixels into a buffer kept
// from call to call), the two in alternating rounds. The ratio is the median
// of the rounds' ratios of the load's time over the decode's, with the lowest
// and the highest (goal: 1.1 or lower), for a 24-bit BMP read by the test BMP
// filter at a few sizes.
// Beside it, the decode into a new surface each time (LoadPictureW), which
// pays for fresh memory as the load does.
//
//   tools/wine-run.sh --state build/x86_64/wine build/x86_64/bin/bench_runtime_images.exe
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "filter/filter_fixture.h"
#include "scene/images/runtime_images.h"
#include "support/object_pass.h"
#include "velm/bank.h"
#include "velm/filter.h"
#include "velm/surface_handle.h"

namespace {

// The filter's own decode: open the file and read its pixels at 32 bits.
void Decode(CImageFilterMgr* manager, const std::wstring& file, std::vector<uint8_t>& pixels) {
  CImageFilterClient client(manager);
  if (client.OpenW(file.c_str()) != 0) return;
  const int width = client.GetWidth(), height = client.GetHeight();
  client.ReadPixels(pixels.data(), width, height, width * 4, 32, nullptr, nullptr, 0);
  client.Close();
}

}  // namespace

int main() {
  velmtest::FilterFolder filters({L"bmp"});
  CImageFilterMgr* manager = CreateImageFilterMgr();
  manager->LoadW(filters.Path().c_str(), 0);
  if (manager->GetCount() != 1) {
    std::printf("the BMP test filter was not found (build the tests first)\n");
    return 1;
  }
  velmtest::ObjectPass pass;
  pass.Start();
  velm::Host.ImageFilterManager = manager;
  std::printf("picture file into the image bank against the filter's decode (lower is faster; goal 1.1)\n");
  std::printf("%10s %12s %12s %8s %16s %16s %8s\n", "size", "load us", "decode us", "ratio", "rounds", "new surface us",
              "ratio");
  for (int side : {64, 256, 640}) {
    std::vector<uint32_t> colours(static_cast<size_t>(side) * side);
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    const std::wstring file = filters.Make(L"p" + std::to_wstring(side) + L".bmp", velmtest::MakeBmp(side, side, 24, colours));
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4);
    const velmbench::Comparison c = velmbench::Interleaved(
        15, [] {},
        [&] {
          uint16_t image = 0;
          velm::ImageLoadParams params{sizeof(velm::ImageLoadParams), 0, 0, 0, 0, 0};
          if (velm::LoadImageFile(&image, file.c_str(), &params, false)) ReleaseImage(pass.Context(), image);
        },
        [&] { Decode(manager, file, pixels); });
    const double load = c.a, decode = c.b;
    const double fresh = velmbench::SecondsPerCall([&] {
      cSurfaceHandle surface;
      LoadPictureW(manager, file.c_str(), &surface, nullptr, 0);
    });
    std::printf("%4dx%-5d %12.1f %12.1f %8.2f %11.2f-%-4.2f %16.1f %8.2f\n", side, side, load * 1e6, decode * 1e6,
                c.ratio, c.lowest, c.highest, fresh * 1e6, load / fresh);
  }
  velm::Host.ImageFilterManager = nullptr;
  manager->Release();
  return 0;
}
