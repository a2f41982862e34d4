// The built-in kinds that draw into the window, on the pass harness of the
// tests (a display window over a 32-bit memory surface):
// - a font of the font cache that is already made, against making and
//   deleting the same Windows font (CreateFontIndirectW, DeleteObject);
// - 200 counters of 8 digits drawn as images, each redisplayed after its
//   value changed, against drawing the same 1,600 digit images straight into
//   the window.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "bench_timing.h"
#include "kinds.h"
#include "scene/frames/font_caches.h"
#include "scene/kinds/counter_objects.h"
#include "support/object_pass.h"
#include "velm/bank.h"
#include "velm/sprite.h"

namespace {

namespace aw = velm::appwriter;
using velm::ObjectRecord;

void CachedFont() {
  velmtest::ObjectPass pass;
  pass.Start();
  FontInfoW info = {};
  info.font.lfHeight = -14;
  info.font.lfWeight = FW_NORMAL;
  std::wcscpy(info.font.lfFaceName, L"Tahoma");
  const uint32_t handle = AddFontW(pass.Context(), 0, &info, 0, 0);
  if (!handle || velm::GetCachedFont(handle, 0) == GetStockObject(SYSTEM_FONT)) {
    std::printf("bench_kinds: no font\n");
    std::exit(1);
  }
  const double hit = velmbench::SecondsPerCall([&] { velm::GetCachedFont(handle, 0); });
  const double made = velmbench::SecondsPerCall([&] { DeleteObject(CreateFontIndirectW(&info.font)); });
  std::printf("a font of the cache: %.4f us = %.4fx making and deleting it (%.3f us; goal 0.01x)\n", hit * 1e6,
              hit / made, made * 1e6);
}

void Counters() {
  velmtest::ObjectPass::Options options;
  options.maxObjects = 240;
  velmtest::ObjectPass pass(options);
  aw::CounterDisplay display;
  display.type = aw::CounterDisplay::kDigits;
  display.flags = 8;  // eight digits
  std::vector<uint32_t> digits;
  for (int i = 0; i < 14; ++i) {
    digits.push_back(pass.AddImage(8, 12, 0, 0, 0x102030u * static_cast<uint32_t>(i + 1)));
    display.images.push_back(static_cast<uint16_t>(digits.back()));
  }
  aw::ObjectData data;
  data.flags = 0;
  data.kindData = display.Encode();
  data.counterBlock = aw::CounterBlock{12345678, 0, 99999999}.Encode();
  const uint16_t def = pass.AddDefinition(data, 7);
  pass.Start();
  std::vector<ObjectRecord*> counters;
  for (int i = 0; i < 200; ++i) {
    counters.push_back(pass.Create(def, 64 + 64 * (i % 8), 12 + 18 * (i / 8)));
    if (!counters.back()) {
      std::printf("bench_kinds: creation failed\n");
      std::exit(1);
    }
  }
  int32_t value = 12345678;
  const double redisplay = velmbench::SecondsPerCall([&] {
    velm::RunValue v{};
    v.Int = ++value;
    if (value > 99999999) value = 10000000;
    for (ObjectRecord* counter : counters) {
      velm::StoreCounterValue(velm::KindData<velm::CounterData>(counter), v);
      counter->DisplayRoutine(counter);
    }
  });
  DisplayWindow* window = pass.Display();
  const double direct = velmbench::SecondsPerCall([&] {
    for (ObjectRecord* counter : counters)
      for (int d = 0; d < 8; ++d)
        DrawImageInWindow(window, digits[(value + d) % 10], counter->Rect[0] + 8 * d, counter->Rect[1], 0, 0, 0);
  });
  std::printf("200 counters of 8 image digits redisplayed after a change: %.3f ms = %.3fx drawing their 1,600 "
              "images directly (%.3f ms; goal 1.3x)\n",
              redisplay * 1e3, redisplay / direct, direct * 1e3);
}

}  // namespace

int main() {
  CachedFont();
  Counters();
  return 0;
}
