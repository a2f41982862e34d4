// The image bank: adding 1,000 32x32 images of each stored form and drawing
// each once (a keyed blit from an image surface over it), as a ratio to
// copying the same pixels with memcpy in the same run; and the image-surface
// cache hit (GetCachedImageSurface of a cached image, then its blit) as a
// ratio to the plain blit of the same surface, with the test display module
// serving the cache (goal: at most 1.1).
//
//   tools/wine-run.sh --state build/x86_64/wine build/x86_64/bin/bench_bank.exe
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bank/image_surface.h"
#include "bank/pixel_runs.h"
#include "bench_timing.h"
#include "drivers/display_modules.h"
#include "media/media_context.h"
#include "velm/bank.h"
#include "velm/compress.h"
#include "velm/display_module.h"
#include "velm/media.h"
#include "velm/stream.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace {

using velmbench::Now;
using velmbench::SecondsPerCall;

constexpr int kSide = 32, kImages = 1000;
constexpr size_t kBytes = 4 * kSide * kSide;

// A sprite: a disk of varied colours on transparent black.
std::vector<uint8_t> Sprite(int seed) {
  std::vector<uint8_t> p(kBytes, 0);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const int dx = x - 16, dy = y - 16;
      if (dx * dx + dy * dy > 196) continue;
      uint8_t* px = &p[4 * (y * kSide + x)];
      px[0] = static_cast<uint8_t>(x * 8 + seed);
      px[1] = static_cast<uint8_t>(y * 8);
      px[2] = static_cast<uint8_t>(seed * 3 + 1);
    }
  return p;
}

std::vector<uint8_t> LZ4Source(const std::vector<uint8_t>& plain) {
  COutputMemFile stream;
  stream.Create(512);
  CompressLZ4(&stream, plain.data(), static_cast<int>(plain.size()), 1);
  const uint32_t n = static_cast<uint32_t>(stream.GetSize()) + 4, size = static_cast<uint32_t>(plain.size());
  std::vector<uint8_t> out(8);
  std::memcpy(&out[0], &n, 4);
  std::memcpy(&out[4], &size, 4);
  out.insert(out.end(), stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
  return out;
}

std::vector<uint8_t> PixelRuns(const std::vector<uint8_t>& plain) {
  std::vector<uint8_t> out(velm::GetPixelRunsSize(plain.data(), plain.size(), 1));
  velm::PackPixelRuns(out.data(), plain.data(), plain.size(), 1);
  return out;
}

}  // namespace

int main() {
  InitSurfaceLibrary();
  MediaContext* context = CreateMediaContext(nullptr, nullptr);
  SetDisplayMode(context, kModeRGB32);
  cSurfaceHandle* prototype = nullptr;
  GetSurfacePrototype(&prototype, 32, SURF_TYPE_MEMORY, SURF_DRIVER_NONE);
  cSurfaceHandle target;
  target.Create(64, 64, prototype);

  // Sources: 16 different sprites cycled, so sharing never applies.
  std::vector<std::vector<uint8_t>> plain, lz4, runs, alphaLZ4;
  for (int i = 0; i < 16; ++i) {
    plain.push_back(Sprite(i));
    lz4.push_back(LZ4Source(plain.back()));
    runs.push_back(PixelRuns(plain.back()));
    // Alpha in the fourth byte: opaque where the sprite is.
    std::vector<uint8_t> withAlpha = plain.back();
    for (size_t p = 0; p < withAlpha.size(); p += 4)
      withAlpha[p + 3] = withAlpha[p] | withAlpha[p + 1] | withAlpha[p + 2] ? 255 : 0;
    alphaLZ4.push_back(LZ4Source(withAlpha));
  }
  // The reference: copying the same pixels.
  std::vector<uint8_t> sink(kBytes * kImages);
  const double copy = SecondsPerCall([&] {
    for (int i = 0; i < kImages; ++i) std::memcpy(&sink[kBytes * i], plain[i & 15].data(), kBytes);
  });
  struct {
    const char* name;
    uint32_t flags;
    const std::vector<std::vector<uint8_t>>* source;
  } forms[] = {
      {"plain", 0, &plain},
      {"pixel runs -> plain", 0x100, &runs},
      {"LZ4 kept", kAddSourceLZ4 | kAddStoreLZ4, &lz4},
      {"plain -> LZ4", kAddStoreLZ4, &plain},
      {"plain -> run-compressed", kAddStoreRuns, &plain},
      {"LZ4 with alpha kept", kAddSourceLZ4 | kAddStoreLZ4 | kAddAlpha | kAddLZ4AlphaPacked, &alphaLZ4},
  };
  std::printf("add and first draw of %d %dx%d images, 32-bit; ratio to memcpy of the pixels\n", kImages, kSide,
              kSide);
  for (const auto& form : forms) {
    const double t = SecondsPerCall([&] {
      for (int i = 0; i < kImages; ++i) {
        const uint32_t h = AddImage(context, kSide, kSide, 0, 0, 0, 0, 0, form.flags, (*form.source)[i & 15].data(),
                                    nullptr);
        cImageSurface shown;
        shown.InitOverImage(context, reinterpret_cast<ImageHeader*>(GetBankItem(context, BANK_IMAGES, h)));
        shown.Blit(target.Impl(), 0, 0, 0, 0, kSide, kSide, 1, 0, 0, 0);
      }
      FreeBank(context, BANK_IMAGES);
    });
    std::printf("  %-26s %8.2f us/image  %6.1fx memcpy\n", form.name, t / kImages * 1e6, t / copy);
  }

  // The cache hit against the plain blit of the cached surface.
  wchar_t path[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  std::wstring folder(path, length);
  folder = folder.substr(0, folder.rfind(L'\\') + 1) + L"testmodule";
  velm::SetDisplayModuleFolderForTest(folder.c_str());
  if (SetDisplayMode(context, kModeRGB32 | kModeDisplayModule) & kModeDisplayModule) {
    const uint32_t h = AddImage(context, kSide, kSide, 0, 0, 0, 0, 0, 0, plain[0].data(), nullptr);
    cSurfaceImplementation* cached = GetCachedImageSurface(context, h, 0);
    if (cached) {
      // Measured in turns, the best of each kept, so that a busy machine
      // weighs on both alike.
      double blit = 1e30, hit = 1e30;
      for (int turn = 0; turn < 5; ++turn) {
        const double b = SecondsPerCall([&] { cached->Blit(target.Impl(), 0, 0, 0, 0, kSide, kSide, 1, 0, 0, 0); });
        const double c = SecondsPerCall([&] {
          GetCachedImageSurface(context, h, 0)->Blit(target.Impl(), 0, 0, 0, 0, kSide, kSide, 1, 0, 0, 0);
        });
        if (b < blit) blit = b;
        if (c < hit) hit = c;
      }
      std::printf("cache hit and blit %.3f us, plain blit %.3f us: %.2fx the plain blit (goal 1.1)\n", hit * 1e6,
                  blit * 1e6, hit / blit);
    }
  } else {
    std::printf("cache hit: the test display module is not beside the program\n");
  }
  DestroyMediaContext(context);
  UnloadDisplayModules();
  FreeSurfaceLibrary();
  return 0;
}
