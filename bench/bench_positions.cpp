// Position files: saving and loading a frame of 1,000 objects (bouncing
// balls with values and strings, on the pass harness of the tests) against
// writing and reading the same bytes through a file handle directly, in
// blocks of the sizes the save's writer and the load's reader use. Goal:
// within 2x. The save and the write, and the load and the read, run in
// alternating rounds; each ratio is the median of the rounds' ratios.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "application/position/position_file.h"
#include "bench_timing.h"
#include "ground/records/current_app.h"
#include "ground/records/kept_blocks.h"
#include "movements.h"
#include "objects/values/object_values.h"
#include "support/object_pass.h"
#include "velm/stream.h"

namespace {

namespace aw = velm::appwriter;

constexpr int kObjects = 1000;

std::wstring TempPath() {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  return std::wstring(folder) + L"velm_bench_position_" + std::to_wstring(GetCurrentProcessId()) + L".vlp";
}

HANDLE OpenForReading(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

// `move`(offset, count) over `size` bytes in blocks of `block`, the last one
// short: the reference side's reads and writes, in the blocks the position
// reader and writer use.
template <typename Move>
void InBlocks(size_t size, size_t block, Move move) {
  for (size_t at = 0; at < size; at += block) move(at, static_cast<int>(size - at < block ? size - at : block));
}

}  // namespace

int main() {
  // The player keeps freed blocks for its next allocations (its entry turns
  // that on; test programs leave it off).
  velm::KeepFreedBlocks(true);
  velmtest::ObjectPass::Options options;
  options.maxObjects = kObjects + 100;
  velmtest::ObjectPass pass(options);
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(8, 8, 4, 4));
  aw::ObjectData ball = velmtest::MovingDefinition(image, {aw::Movement::BouncingBall(40, 0xFFFFFFFF, 10, 2, 4)});
  ball.values = {1, 2, 3};
  ball.strings = {u"first"};
  const uint16_t def = pass.AddDefinition(ball);
  pass.Start();
  velm::FramePlacement placement{};
  placement.DefHandle = def;
  placement.ParentHandle = 0xFFFF;
  pass.Frame()->Placements = &placement;
  pass.Frame()->PlacementCount = 1;
  wchar_t name[] = L"Bench";
  pass.App()->Name = name;
  for (int i = 0; i < kObjects; ++i) {
    velm::ObjectRecord* o = pass.Create(def, 20 + (i % 40) * 15, 20 + (i / 40) * 15, i % 32);
    if (!o) {
      std::printf("object %d not created\n", i);
      return 1;
    }
    velm::SetObjectString(o->Values(), 1, L"a string of the object");
  }
  pass.Pass(3);
  const std::wstring path = TempPath();

  auto saveOnce = [&] {
    HANDLE file = CreateFileHandleW(path.c_str());
    velm::SaveAppPosition(file);
    CloseFileHandle(file);
  };
  saveOnce();
  std::vector<uint8_t> bytes;
  {
    HANDLE file = OpenForReading(path);
    bytes.resize(static_cast<size_t>(GetFileHandleSize(file)));
    ReadFileHandleExact(file, bytes.data(), static_cast<int>(bytes.size()));
    CloseFileHandle(file);
  }
  const std::wstring copy = path + L".copy";
  // The save against the write of its bytes in alternating rounds: the file
  // system's time moves from one moment to the next under load.
  const velmbench::Comparison saving = velmbench::Interleaved(
      15, [] {}, saveOnce,
      [&] {
        HANDLE file = CreateFileHandleW(copy.c_str());
        InBlocks(bytes.size(), velm::PositionWriter::kWriteBlock,
                 [&](size_t at, int n) { WriteFileHandle(file, bytes.data() + at, n); });
        CloseFileHandle(file);
      });
  const double save = saving.a, write = saving.b;
  // The load against the read of the same bytes, likewise.
  std::vector<uint8_t> back(bytes.size());
  const velmbench::Comparison loading = velmbench::Interleaved(
      15, [] {},
      [&] {
        HANDLE file = OpenForReading(path);
        int32_t frameWord = 0;
        velm::LoadAppPosition(file, &frameWord);
        CloseFileHandle(file);
      },
      [&] {
        HANDLE file = OpenForReading(copy);
        InBlocks(back.size(), velm::PositionReader::kReadBlock,
                 [&](size_t at, int n) { ReadFileHandleExact(file, back.data() + at, n); });
        CloseFileHandle(file);
      });
  const double load = loading.a, read = loading.b;
  DeleteFileW(path.c_str());
  DeleteFileW(copy.c_str());
  pass.Frame()->Placements = nullptr;
  pass.Frame()->PlacementCount = 0;
  pass.App()->Name = nullptr;
  std::printf("position file of %d objects: %zu bytes\n", kObjects, bytes.size());
  std::printf("save %.1f us, write the bytes %.1f us: ratio %.2f (rounds %.2f-%.2f) (goal 2)\n", save * 1e6,
              write * 1e6, saving.ratio, saving.lowest, saving.highest);
  std::printf("load %.1f us, read the bytes %.1f us: ratio %.2f (rounds %.2f-%.2f) (goal 2)\n", load * 1e6,
              read * 1e6, loading.ratio, loading.lowest, loading.highest);
  std::printf("save and load against write and read: ratio %.2f (goal 2)\n", (save + load) / (write + read));
  return 0;
}
