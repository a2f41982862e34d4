// The parameter blocks of velmwipe's 21 transitions as a stored fade's record
// hands them to CreateTransition: the input's first byte picks the class (in
// prototype order), the next four the picture's width and height (u16 each)
// for the tile grid of mosaic and zigzag, and the rest is the stored block,
// in a block of its exact size. A block shorter than the class's leaves the
// defaults; a whole one is read field by field and only within it; values in
// their ranges are kept as stored, others brought into them; the block
// written back reads again to itself; and a tile grid covers the picture
// with a side of at least 1 and no more tiles than pixels.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support.h"
#include "tile/tile_params.h"
#include "whole_image/whole_image_params.h"
#include "wipe_slide/wipe_slide_params.h"

namespace {

using namespace velm::wipe;

template <class Params>
std::vector<uint8_t> Written(const Params& params) {
  Params copy = params;
  std::vector<uint8_t> bytes(static_cast<size_t>(WriteParamBlock(copy, nullptr)));
  if (WriteParamBlock(copy, bytes.data()) != static_cast<int>(bytes.size())) std::abort();
  return bytes;
}

// The ranges a class promises after reading; the others keep any value.
bool InRange(const CellParams& p) { return p.columns >= 1 && p.columns <= 30 && p.rows >= 1 && p.rows <= 30; }
bool InRange(const ZigZagParams& p) { return p.start <= ZigZagParams::kCentre; }
bool InRange(const LineParams& p) { return p.lines >= 1 && p.lines <= 20; }
bool InRange(const ZigZag2Params& p) { return p.lines >= 2 && p.lines <= 30; }
template <class Params>
bool InRange(const Params&) {
  return true;
}

void CheckGrid(int64_t width, int64_t height, uint32_t percent) {
  const TileGrid grid = TileGrid::For(width, height, percent);
  if (grid.side < 1 || grid.columns < 1 || grid.rows < 1) std::abort();
  if (grid.columns * grid.side < width || (grid.columns - 1) * grid.side >= width) std::abort();
  if (grid.rows * grid.side < height || (grid.rows - 1) * grid.side >= height) std::abort();
  if (grid.columns * grid.rows > width * height) std::abort();
}
void Grid(const MosaicParams& p, int64_t width, int64_t height) { CheckGrid(width, height, p.percent); }
void Grid(const ZigZagParams& p, int64_t width, int64_t height) { CheckGrid(width, height, p.percent); }
template <class Params>
void Grid(const Params&, int64_t, int64_t) {}

template <class Params>
void Check(const uint8_t* block, uint32_t size, int64_t width, int64_t height) {
  const Params defaults;
  Params params;
  const int need = ParamBlockSize(params);
  if (need < 0 || need > 12) std::abort();
  const bool read = ReadParamBlock(params, block, size);
  const std::vector<uint8_t> written = Written(params);
  if (size < static_cast<uint32_t>(need)) {
    if (read || written != Written(defaults)) std::abort();
    return;
  }
  if (!read) std::abort();
  if (!InRange(params)) std::abort();
  // The values as stored: kept when they are in range.
  Params stored;
  ParamBlock raw(ParamBlock::kRead, const_cast<uint8_t*>(block));
  stored.Fields(raw);
  if (InRange(stored) && !std::equal(written.begin(), written.end(), block)) std::abort();
  // What is written back reads again to the same block.
  uint8_t back[12] = {};
  std::copy(written.begin(), written.end(), back);
  Params again;
  if (!ReadParamBlock(again, back, static_cast<uint32_t>(written.size())) || Written(again) != written) std::abort();
  Grid(params, width, height);
}

using CheckFn = void (*)(const uint8_t*, uint32_t, int64_t, int64_t);

// In prototype order: fade, bands, door, mosaic, scrolling, zigzag, zoom,
// advanced scrolling, back, cell, line, open, push, square, stretch,
// stretch 2, weft, turn, turn 2, zigzag 2, zoom 2.
const CheckFn kClasses[] = {
    Check<NoParams>,      Check<BandsParams>,  Check<DoorParams>,   Check<MosaicParams>,
    Check<ScrollingParams>, Check<ZigZagParams>, Check<NoParams>,   Check<AdvancedScrollingParams>,
    Check<BackParams>,    Check<CellParams>,   Check<LineParams>,   Check<OpenParams>,
    Check<PushParams>,    Check<SquareParams>, Check<StretchParams>, Check<Stretch2Params>,
    Check<TrameParams>,   Check<TurnParams>,   Check<Turn2Params>,  Check<ZigZag2Params>,
    Check<Zoom2Params>,
};
constexpr size_t kClassCount = sizeof kClasses / sizeof kClasses[0];

}  // namespace

std::vector<velmfuzz::Bytes> velmfuzz::Seeds() {
  // Per class its default block and one with every byte 0xFF, on a
  // 640 x 480 picture.
  const std::vector<std::vector<uint8_t>> defaults = {
      Written(NoParams{}),      Written(BandsParams{}),  Written(DoorParams{}),   Written(MosaicParams{}),
      Written(ScrollingParams{}), Written(ZigZagParams{}), Written(NoParams{}),   Written(AdvancedScrollingParams{}),
      Written(BackParams{}),    Written(CellParams{}),   Written(LineParams{}),   Written(OpenParams{}),
      Written(PushParams{}),    Written(SquareParams{}), Written(StretchParams{}), Written(Stretch2Params{}),
      Written(TrameParams{}),   Written(TurnParams{}),   Written(Turn2Params{}),  Written(ZigZag2Params{}),
      Written(Zoom2Params{}),
  };
  std::vector<Bytes> seeds;
  for (size_t i = 0; i < defaults.size(); ++i) {
    for (bool full : {false, true}) {
      Bytes seed = {static_cast<uint8_t>(i), 0x7F, 0x02, 0xDF, 0x01};
      for (uint8_t b : defaults[i]) seed.push_back(full ? 0xFF : b);
      seeds.push_back(seed);
    }
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > 4096) return 0;
  const int64_t width = 1 + (data[1] | data[2] << 8), height = 1 + (data[3] | data[4] << 8);
  const uint32_t length = static_cast<uint32_t>(size - 5);
  uint8_t* block = static_cast<uint8_t*>(std::malloc(length ? length : 1));
  if (length) std::memcpy(block, data + 5, length);
  kClasses[data[0] % kClassCount](block, length, width, height);
  std::free(block);
  return 0;
}
