// Pixel-run packing: the record layout, the record limits, round trips for
// every unit size, and damaged packed data.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bank/pixel_runs.h"
#include "core/seams.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The buffer gets exactly the size computed beforehand, and the packer must report the same
// number. The two functions therefore have to agree on each record they choose.
Bytes Pack(const Bytes& pixels, int option) {
  Bytes out(velm::GetPixelRunsSize(pixels.data(), pixels.size(), option));
  EXPECT_EQ(velm::PackPixelRuns(out.data(), pixels.data(), pixels.size(), option), out.size());
  return out;
}

// A record starts with a count byte: high bit clear for a run of one repeated unit, set for that
// many literal units. A zero byte ends the data. In the second case the pair of fives stays inside
// the literal, since a run of two single bytes would save nothing.
TEST(PixelRuns, PackVectors) {
  struct {
    Bytes pixels;
    int option;
    Bytes packed;
  } cases[] = {
      {{5, 5, 5, 7}, 1, {0x03, 5, 0x81, 7, 0}},
      {{7, 5, 5, 8}, 1, {0x84, 7, 5, 5, 8, 0}},
      {{7, 0, 5, 0, 5, 0, 8, 0}, 2, {0x81, 7, 0, 0x02, 5, 0, 0x81, 8, 0, 0}},
      {{1, 2, 3, 1, 2, 3, 9}, 4, {0x02, 1, 2, 3, 0}},  // the byte short of a unit is dropped
      {{1, 2, 3}, 0, {0}},
      {{}, 1, {0}},
  };
  for (const auto& c : cases) EXPECT_EQ(Pack(c.pixels, c.option), c.packed) << c.option;
}

TEST(PixelRuns, RecordsNeverPassTheirLimit) {
  // The count has seven bits, so a record holds at most 127 units: 300 = 127 + 127 + 46, and 46 is
  // 0x2E.
  EXPECT_EQ(Pack(Bytes(300, 9), 1), (Bytes{0x7F, 9, 0x7F, 9, 0x2E, 9, 0}));
  Bytes ramp(130);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i);
  const Bytes packed = Pack(ramp, 1);
  // The 130 different bytes split into literals of 127 and 3. The second count byte therefore
  // follows at index 1 + 127 = 128.
  ASSERT_EQ(packed.size(), 1 + 127 + 1 + 3 + 1u);
  EXPECT_EQ(packed[0], 0xFF);
  EXPECT_EQ(packed[128], 0x83);
}

TEST(PixelRuns, UnpackRestoresEveryUnitSize) {
  Bytes pixels;
  // Seven equal bytes alternate with fourteen changing ones, so the packed data contains both runs
  // and literals.
  for (int i = 0; i < 600; ++i) pixels.push_back(static_cast<uint8_t>((i / 7) % 3 == 0 ? 4 : i * 13));
  for (int option : {1, 2, 4}) {
    // Option 4 works on units of 3 bytes, while options 1 and 2 equal their unit size.
    const size_t unit = option == 4 ? 3 : option;
    const Bytes whole(pixels.begin(), pixels.begin() + pixels.size() / unit * unit);
    const Bytes packed = Pack(whole, option);
    Bytes out(whole.size());
    EXPECT_EQ(velm::UnpackPixelRuns(out.data(), out.size(), packed.data(), packed.size(), option),
              static_cast<int64_t>(whole.size()));
    EXPECT_EQ(out, whole) << option;
  }
}

TEST(PixelRuns, DamagedDataIsRefusedWithoutOverrun) {
  struct {
    Bytes packed;
    size_t capacity;
  } cases[] = {
      {{0x7F, 1, 0}, 100},     // a run past the output
      {{0x90, 1, 2}, 100},     // a literal past the source
      {{0x02, 1, 0x02}, 100},  // no end byte
      {{0x03}, 100},           // a run without its unit
      {{0x81, 1, 0x81, 2, 0}, 1},
  };
  velm::SetGuardPageMode(true);
  for (const auto& c : cases) {
    // Both buffers have exactly the needed size and lie against guard pages, so a read or write
    // past the end faults at once instead of passing unnoticed.
    auto* out = static_cast<uint8_t*>(velm::GuardAlloc(c.capacity, 1));
    auto* in = static_cast<uint8_t*>(velm::GuardAlloc(c.packed.size(), 1));
    std::copy(c.packed.begin(), c.packed.end(), in);
    // Refusal is -1, even when earlier records were sound: in the last case the first literal
    // fills the single output byte and the second no longer fits.
    EXPECT_EQ(velm::UnpackPixelRuns(out, c.capacity, in, c.packed.size(), 1), -1) << c.packed.size();
    velm::GuardFree(out);
    velm::GuardFree(in);
  }
  velm::SetGuardPageMode(false);
}

}  // namespace
