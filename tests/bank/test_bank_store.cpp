// The bank store: handles, growth, slot reuse, reference counts, the
// checksum, replacing items and sharing identical ones.
#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "bank/bank_fixture.h"
#include "bank/bank_store.h"
#include "core/seams.h"
#include "support/vector_levels.h"
#include "velm/memory.h"

namespace {

using velm::AddBankItem;
using velm::ReleaseBankItem;
using velm::SetBankItem;
using velmtest::BankTest;

constexpr uint32_t kHead = sizeof(BankItem);

TEST(BankChecksum, RotateAddOverTheBytes) {
  struct {
    const char* bytes;
    size_t length;
    uint32_t sum;
  } cases[] = {{"", 0, 0}, {"\x01", 1, 2}, {"\x80\x00", 2, 0x200}, {"abc", 3, 0x556}};
  for (const auto& c : cases) EXPECT_EQ(velm::ComputeBankChecksum(c.bytes, c.length), c.sum) << c.length;
  // A sum carried on from earlier bytes: only its low 16 bits count, the
  // carry out of 16 bits is dropped and the top bit comes round to bit 0.
  struct {
    uint32_t start;
    const char* bytes;
    size_t length;
    uint32_t sum;
  } continued[] = {{0x1FFFF, "\x01", 1, 0}, {0x8000, "\x00", 1, 1}, {0xFFF0, "\x20", 1, 0x20}, {0, "\xFF\xFF", 2, 0x5FA}};
  for (const auto& c : continued)
    EXPECT_EQ(velm::ContinueBankChecksum(c.start, c.bytes, c.length), c.sum) << std::hex << c.start;
  EXPECT_EQ(velm::CompareBankBytes("ab", "ab", 2), 0);
  EXPECT_EQ(velm::CompareBankBytes("ab", "ac", 2), 1);
}

// Long runs of bytes, as images bring them: every vector width gives the sums
// of the rule taken byte after byte, wherever the adds carry out of 16 bits
// and wherever the sum passes through 0xFFFF.
TEST(BankChecksum, LongRunsGiveTheSumsOfTheRule) {
  auto byRule = [](uint32_t sum, const std::vector<uint8_t>& bytes) {
    uint32_t s = sum & 0xFFFF;
    for (uint8_t b : bytes) {
      s = (s + b) & 0xFFFF;
      s = ((s << 1) | (s >> 15)) & 0xFFFF;
    }
    return s;
  };
  std::mt19937 rng(46);
  auto bytes = [&](size_t length, int kind) {
    std::vector<uint8_t> v(length);
    for (size_t i = 0; i < length; ++i) {
      const uint32_t r = rng();
      switch (kind) {
        case 0: v[i] = static_cast<uint8_t>(r); break;              // noise
        case 1: v[i] = 0xFF; break;                                 // an add carries every few bytes
        case 2: v[i] = 0; break;                                    // the sum only turns
        case 3: v[i] = i % 4 == 3 ? 0 : static_cast<uint8_t>(r); break;  // 32-bit pixels
        default: v[i] = r % 64 ? 0 : static_cast<uint8_t>(r); break;     // a few bytes among zeros
      }
    }
    return v;
  };
  struct Case {
    const char* what;
    int kind;
    size_t length;
    uint32_t start;
  } cases[] = {
      {"noise", 0, 100003, 0},
      {"noise from a sum above 16 bits", 0, 4099, 0x1ABCD},
      {"a megabyte of noise (the sum meets 0xFFFF)", 0, 1 << 20, 0x1234},
      {"bytes of 0xFF", 1, 4111, 0},
      {"zeros from 0xFFFF", 2, 1024, 0xFFFF},
      {"zeros from 0", 2, 1024, 0},
      {"zeros from 0x8000", 2, 600, 0x8000},
      {"32-bit pixels", 3, 65536 * 4, 0},
      {"a few bytes among zeros", 4, 300007, 0xFFFF},
      {"less than a block of 256", 0, 255, 0x7777},
      {"one block", 0, 256, 0x7777},
      {"one block and one byte", 3, 257, 0xFFFF},
      {"blocks and a rest", 0, 1000, 0x7777},
  };
  for (int level : velmtest::VectorLevels()) {
    velm::SetWideVectorsForTest(level);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << velmtest::VectorLevelName(level));
      const std::vector<uint8_t> data = bytes(c.length, c.kind);
      EXPECT_EQ(velm::ContinueBankChecksum(c.start, data.data(), data.size()), byRule(c.start, data));
      // Every start of the sum, over a block and a rest of 0xFF bytes.
      if (c.length == 256) {
        std::vector<uint8_t> run = data;
        run.insert(run.end(), 40, 0xFF);
        for (uint32_t start = 0; start < 0x10000; ++start)
          ASSERT_EQ(velm::ContinueBankChecksum(start, run.data(), run.size()), byRule(start, run)) << start;
      }
    }
  }
  velm::SetWideVectorsForTest(-1);
}

// The 257th item grows the table; the 256 before it keep their handles and
// their bytes.
TEST_F(BankTest, HandlesStartAtOneAndTheTableGrowsBy256) {
  EXPECT_EQ(GetBankCount(context, BANK_SOUNDS), 0u);
  BankItem* before[257] = {};
  for (uint32_t i = 1; i <= 256; ++i) {
    ASSERT_EQ(AddBankItem(context, BANK_SOUNDS, kHead, 4, 0, nullptr), i);
    before[i] = GetBankItem(context, BANK_SOUNDS, i);
    std::memcpy(before[i] + 1, &i, 4);
  }
  EXPECT_EQ(context->banks[BANK_SOUNDS]->capacity, 256u);
  EXPECT_EQ(AddBankItem(context, BANK_SOUNDS, kHead, 4, 0, nullptr), 257u);
  EXPECT_EQ(context->banks[BANK_SOUNDS]->capacity, 512u);
  EXPECT_EQ(GetBankCount(context, BANK_SOUNDS), 257u);
  for (uint32_t i = 1; i <= 256; ++i) {
    BankItem* kept = GetBankItem(context, BANK_SOUNDS, i);
    ASSERT_EQ(kept, before[i]) << i;
    uint32_t value = 0;
    std::memcpy(&value, kept + 1, 4);
    EXPECT_EQ(value, i);
  }
  BankItem* item = GetBankItem(context, BANK_SOUNDS, 257);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->headerSize, kHead);
  EXPECT_EQ(item->dataSize, 4u);
  EXPECT_EQ(item->refCount, 1u);
  EXPECT_EQ(MemSize(item), 32u) << "(16 + 4 + 15) rounded down to 8";
}

TEST_F(BankTest, ReleasedSlotsAreReusedAndOptionOnePutsItemsAfterTheLast) {
  for (int i = 0; i < 5; ++i) AddBankItem(context, BANK_FONTS, kHead, 0, 0, nullptr);
  EXPECT_EQ(ReleaseBankItem(context, BANK_FONTS, 3), 0);
  EXPECT_EQ(GetBankItem(context, BANK_FONTS, 3), nullptr);
  EXPECT_EQ(AddBankItem(context, BANK_FONTS, kHead, 0, velm::kBankPutAfterLast, nullptr), 6u);
  EXPECT_EQ(AddBankItem(context, BANK_FONTS, kHead, 0, 0, nullptr), 3u);
  for (uint32_t h = 1; h <= 6; ++h) ReleaseBankItem(context, BANK_FONTS, h);
  EXPECT_EQ(GetBankCount(context, BANK_FONTS), 6u) << "the count keeps the highest handle";
  EXPECT_EQ(AddBankItem(context, BANK_FONTS, kHead, 0, 0, nullptr), 1u);
}

TEST_F(BankTest, ReleaseCountsDownAndRefusesBadArguments) {
  const uint32_t h = AddBankItem(context, BANK_IMAGES, kHead, 0, 0, nullptr);
  EXPECT_EQ(velm::AddBankItemRef(context, BANK_IMAGES, h), 2);
  EXPECT_EQ(ReleaseBankItem(context, BANK_IMAGES, h), 1);
  EXPECT_EQ(ReleaseBankItem(context, BANK_IMAGES, h), 0);
  EXPECT_EQ(ReleaseBankItem(context, BANK_IMAGES, h), 0) << "empty slot inside the range";
  EXPECT_EQ(ReleaseBankItem(context, BANK_IMAGES, h + 1), -1) << "above the count";
  EXPECT_EQ(ReleaseBankItem(context, BANK_IMAGES, 0), -1);
  EXPECT_EQ(ReleaseBankItem(context, 6, 1), -1);
  EXPECT_EQ(ReleaseBankItem(context, BANK_FONTS, 1), -1) << "absent bank";
  EXPECT_EQ(ReleaseBankItem(nullptr, BANK_IMAGES, 1), -1);
  EXPECT_EQ(velm::AddBankItemRef(context, BANK_IMAGES, h), 0);
  EXPECT_EQ(GetBankItem(nullptr, 0, 1), nullptr);
  EXPECT_EQ(GetBankItem(context, -1, 1), nullptr);
  EXPECT_EQ(AddBankItem(context, 6, kHead, 0, 0, nullptr), 0u);
  EXPECT_EQ(GetBankCount(context, 7), 0u);
}

TEST_F(BankTest, SetBankItemKeepsTheOldCountAndCopiesFromTheItemItReplaces) {
  // In guard-page mode a freed item can no longer be read.
  velm::SetGuardPageMode(true);
  const uint32_t h = AddBankItem(context, BANK_SOUNDS, kHead, 8, velm::kBankZeroFill, nullptr);
  BankItem* item = GetBankItem(context, BANK_SOUNDS, h);
  item->refCount = 3;
  std::memcpy(item + 1, "ABCDEFGH", 8);
  // The source is the item being replaced: it must be read before it is freed.
  EXPECT_EQ(SetBankItem(context, BANK_SOUNDS, h, kHead, 8, 0, item), h);
  velm::SetGuardPageMode(false);
  BankItem* replaced = GetBankItem(context, BANK_SOUNDS, h);
  EXPECT_EQ(replaced->refCount, 3u);
  EXPECT_EQ(std::memcmp(replaced + 1, "ABCDEFGH", 8), 0);
  // Into an empty slot beyond the count: count 0 until the caller sets one.
  EXPECT_EQ(SetBankItem(context, BANK_SOUNDS, 300, kHead, 0, 0, nullptr), 300u);
  EXPECT_EQ(GetBankItem(context, BANK_SOUNDS, 300)->refCount, 0u);
  EXPECT_EQ(GetBankCount(context, BANK_SOUNDS), 300u);
  EXPECT_EQ(context->banks[BANK_SOUNDS]->capacity, 512u);
  // A missing bank is made with the handle as its capacity.
  EXPECT_EQ(SetBankItem(context, BANK_FONTS, 700, kHead, 0, 0, nullptr), 700u);
  EXPECT_EQ(context->banks[BANK_FONTS]->capacity, 700u);
  // When memory runs out the old item stays.
  velm::InjectAllocFailures(0, 2);
  EXPECT_EQ(SetBankItem(context, BANK_SOUNDS, h, kHead, 8, 0, nullptr), 0u);
  velm::ClearAllocFailures();
  EXPECT_EQ(GetBankItem(context, BANK_SOUNDS, h), replaced);
}

TEST_F(BankTest, IdenticalItemsAreFoundByChecksumSizesAndBytes) {
  auto add = [&](const char* bytes, uint32_t checksum) {
    const uint32_t h = AddBankItem(context, BANK_SOUNDS, kHead + 4, 4, 0, nullptr);
    BankItem* item = GetBankItem(context, BANK_SOUNDS, h);
    std::memcpy(item + 1, bytes, 8);
    item->checksum = checksum;
    return h;
  };
  const uint32_t a = add("1234abcd", 7);
  const uint32_t b = add("1234abce", 7);  // same checksum, other bytes
  const uint32_t c = add("1234abcd", 8);  // same bytes, other checksum
  const uint32_t d = add("1234abcd", 7);
  EXPECT_EQ(velm::FindIdenticalBankItem(context, BANK_SOUNDS, GetBankItem(context, BANK_SOUNDS, b)), 0u);
  EXPECT_EQ(velm::FindIdenticalBankItem(context, BANK_SOUNDS, GetBankItem(context, BANK_SOUNDS, c)), 0u);
  EXPECT_EQ(velm::ShareIdenticalBankItem(context, BANK_SOUNDS, d), a);
  EXPECT_EQ(GetBankItem(context, BANK_SOUNDS, d), nullptr);
  EXPECT_EQ(GetBankItem(context, BANK_SOUNDS, a)->refCount, 2u);
}

// Every change of which item a handle names gives the bank a stamp it never
// had; what changes no item keeps it, and other banks keep theirs.
TEST_F(BankTest, TheStampChangesWithEveryItemAddedReplacedOrFreed) {
  const uint32_t h = AddBankItem(context, BANK_SOUNDS, kHead, 0, 0, nullptr);
  AddBankItem(context, BANK_SOUNDS, kHead, 0, 0, nullptr);
  const uint64_t images = GetBankStamp(context, BANK_IMAGES);
  std::vector<uint64_t> seen = {0, GetBankStamp(context, BANK_SOUNDS)};
  struct {
    const char* change;
    bool changes;
    std::function<void()> make;
  } steps[] = {
      {"another reference", false, [&] { velm::AddBankItemRef(context, BANK_SOUNDS, h); }},
      {"a reference released", false, [&] { ReleaseBankItem(context, BANK_SOUNDS, h); }},
      {"replaced", true, [&] { SetBankItem(context, BANK_SOUNDS, h, kHead, 0, 0, nullptr); }},
      {"freed", true, [&] { ReleaseBankItem(context, BANK_SOUNDS, h); }},
      {"an empty slot released", false, [&] { ReleaseBankItem(context, BANK_SOUNDS, h); }},
      {"added", true, [&] { AddBankItem(context, BANK_SOUNDS, kHead, 0, 0, nullptr); }},
      {"the bank freed", true, [&] { FreeBank(context, BANK_SOUNDS); }},
      {"an absent bank freed", false, [&] { FreeBank(context, BANK_SOUNDS); }},
      {"added to a new bank", true, [&] { AddBankItem(context, BANK_SOUNDS, kHead, 0, 0, nullptr); }},
  };
  for (const auto& step : steps) {
    const uint64_t before = GetBankStamp(context, BANK_SOUNDS);
    step.make();
    const uint64_t after = GetBankStamp(context, BANK_SOUNDS);
    if (!step.changes) {
      EXPECT_EQ(after, before) << step.change;
      continue;
    }
    EXPECT_EQ(std::find(seen.begin(), seen.end(), after), seen.end()) << step.change;
    seen.push_back(after);
  }
  EXPECT_EQ(GetBankStamp(context, BANK_IMAGES), images);
  // Another context's changes take values this one never had.
  MediaContext* other = CreateMediaContext(nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(GetBankStamp(other, BANK_SOUNDS), 0u);
  AddBankItem(other, BANK_SOUNDS, kHead, 0, 0, nullptr);
  EXPECT_EQ(std::find(seen.begin(), seen.end(), GetBankStamp(other, BANK_SOUNDS)), seen.end());
  DestroyMediaContext(other);
  EXPECT_EQ(GetBankStamp(nullptr, BANK_SOUNDS), 0u);
  EXPECT_EQ(GetBankStamp(context, kBankNumbers), 0u);
}

TEST_F(BankTest, FreeingTheImageBankFreesItsMasksAndSurfacesAndLockingMarksTheBank) {
  for (int bank : {BANK_IMAGES, BANK_IMAGE_MASKS, BANK_PLATFORM_MASKS, BANK_IMAGE_SURFACES, BANK_FONTS})
    AddBankItem(context, bank, kHead + 16, 0, velm::kBankZeroFill, nullptr);
  EXPECT_EQ(LockBank(context, BANK_FONTS), 0);
  EXPECT_EQ(context->banks[BANK_FONTS]->flags, 1u);
  EXPECT_EQ(UnlockBank(context, BANK_FONTS), 0);
  EXPECT_EQ(context->banks[BANK_FONTS]->flags, 0u);
  EXPECT_EQ(LockBank(context, -1), 0);
  EXPECT_EQ(UnlockBank(context, -1), 0);
  EXPECT_EQ(FreeBank(context, BANK_IMAGES), 0);
  for (int bank : {BANK_IMAGES, BANK_IMAGE_MASKS, BANK_PLATFORM_MASKS, BANK_IMAGE_SURFACES})
    EXPECT_EQ(context->banks[bank], nullptr) << bank;
  EXPECT_NE(context->banks[BANK_FONTS], nullptr);
  EXPECT_EQ(FreeBank(nullptr, BANK_IMAGES), 0);
}

}  // namespace
