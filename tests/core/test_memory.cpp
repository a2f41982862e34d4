// Memory helpers: allocation with one retry, realloc that keeps the old block on
// failure, the lock count, and the guard-page and failure-injection seams.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/memory_internal.h"
#include "core/seams.h"
#include "support/guard.h"
#include "velm/memory.h"

TEST(Memory, AllocZeroFreeAndSize) {
  void* block = reinterpret_cast<void*>(1);
  ASSERT_TRUE(MemAllocZero(100, &block));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(MemSize(block), 100u);
  const unsigned char* bytes = static_cast<unsigned char*>(block);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_NE(MemFree(&block), 0);
  EXPECT_EQ(block, nullptr);
}

TEST(Memory, FreeOfNullVariableReturnsZero) {
  void* block = nullptr;
  EXPECT_EQ(MemFree(&block), 0);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(MemFree(nullptr), 0);
}

TEST(Memory, AllocRetriesOnceAfterCompaction) {
  struct Case {
    int failures;
    bool succeeds;
  } cases[] = {{0, true}, {1, true}, {2, false}};
  for (const Case& c : cases) {
    velm::InjectAllocFailures(0, c.failures);
    void* block = reinterpret_cast<void*>(1);
    EXPECT_EQ(MemAlloc(16, &block) != 0, c.succeeds) << c.failures;
    EXPECT_EQ(block != nullptr, c.succeeds) << c.failures;
    MemFree(&block);
    velm::ClearAllocFailures();
  }
}

TEST(Memory, InjectionSkipsTheGivenNumberOfRequests) {
  velm::InjectAllocFailures(2, 2);
  void* a = nullptr;
  void* b = nullptr;
  void* c = nullptr;
  EXPECT_TRUE(MemAlloc(8, &a));
  EXPECT_TRUE(MemAlloc(8, &b));
  EXPECT_FALSE(MemAlloc(8, &c));
  EXPECT_TRUE(MemAlloc(8, &c));
  MemFree(&a);
  MemFree(&b);
  MemFree(&c);
}

TEST(Memory, ReallocGrowsKeepsContentsAndAllocatesFromNull) {
  void* block = nullptr;
  ASSERT_TRUE(MemRealloc(4, &block));
  std::memcpy(block, "abc", 4);
  ASSERT_TRUE(MemRealloc(100000, &block));
  EXPECT_STREQ(static_cast<char*>(block), "abc");
  EXPECT_GE(MemSize(block), 100000u);
  MemFree(&block);
  EXPECT_FALSE(MemRealloc(4, nullptr));
}

TEST(Memory, FailedReallocKeepsTheOldBlock) {
  void* block = nullptr;
  ASSERT_TRUE(MemAlloc(32, &block));
  std::memcpy(block, "still here", 11);
  void* const old = block;
  velm::InjectAllocFailures(0, 2);
  EXPECT_FALSE(MemRealloc(1 << 20, &block));
  EXPECT_EQ(block, old);
  EXPECT_STREQ(static_cast<char*>(block), "still here");
  MemFree(&block);
}

TEST(Memory, LockCountNeverGoesBelowZero) {
  const int base = velm::MemLockCount();
  MemLock();
  MemLock();
  EXPECT_EQ(velm::MemLockCount(), base + 2);
  MemUnlock();
  MemUnlock();
  EXPECT_EQ(velm::MemLockCount(), base);
  for (int i = 0; i <= base; ++i) MemUnlock();
  EXPECT_EQ(velm::MemLockCount(), 0);
  MemCompact();
}

// A large block freed to be kept comes back, zeroed when asked, for the next
// allocation of exactly its size only; small ones and guard blocks are freed.
TEST(Memory, LargeBlocksFreedToBeKeptComeBackAtTheirSize) {
  constexpr size_t kLarge = 300 * 1024;
  auto keep = [](size_t size) {
    void* block = nullptr;
    EXPECT_TRUE(MemAlloc(size, &block));
    std::memset(block, 0xAB, size);
    void* kept = block;
    velm::MemFreeKeepingLarge(&block);
    EXPECT_EQ(block, nullptr);
    return kept;
  };
  void* kept = keep(kLarge);
  void* other = nullptr;
  ASSERT_TRUE(MemAlloc(kLarge + 16, &other));
  EXPECT_NE(other, kept) << "another size";
  MemFree(&other);
  void* again = nullptr;
  ASSERT_TRUE(MemAllocZero(kLarge, &again));
  EXPECT_EQ(again, kept);
  EXPECT_EQ(MemSize(again), kLarge);
  const auto* bytes = static_cast<const unsigned char*>(again);
  EXPECT_TRUE(bytes[0] == 0 && bytes[kLarge / 2] == 0 && bytes[kLarge - 1] == 0) << "zeroed";
  MemFree(&again);
  // An allocation made to fail fails though a block of its size is kept.
  kept = keep(kLarge);
  velm::InjectAllocFailures(0, 2);
  EXPECT_FALSE(MemAlloc(kLarge, &again));
  velm::ClearAllocFailures();
  MemCompact();
  // The kept blocks hold 32 MB together at most: the oldest go first, and a
  // block above the bound is not kept at all.
  // Sizes differ, so that no allocation takes back a kept block.
  struct Step {
    size_t kilobytes;
    size_t keptAfter;  // kilobytes
  };
  const Step steps[] = {
      {12288, 12288},                              // kept
      {12292, 12288 + 12292},                      // kept
      {12296, 12292 + 12296},                      // the first goes: 36 MB would pass the bound
      {4096, 12292 + 12296 + 4096},                // kept
      {1024, 12292 + 12296 + 4096 + 1024},         // four kept
      {1028, 12296 + 4096 + 1024 + 1028},          // the oldest goes: no fifth place
      {33 * 1024, 12296 + 4096 + 1024 + 1028},     // above the bound: not kept
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.kilobytes);
    void* block = nullptr;
    ASSERT_TRUE(MemAlloc(step.kilobytes << 10, &block));
    velm::MemFreeKeepingLarge(&block);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(velm::KeptBlockBytes(), step.keptAfter << 10);
  }
  MemCompact();
  EXPECT_EQ(velm::KeptBlockBytes(), 0u);
  velm::SetGuardPageMode(true);
  void* guarded = nullptr;
  ASSERT_TRUE(MemAlloc(kLarge, &guarded));
  velm::MemFreeKeepingLarge(&guarded);
  EXPECT_EQ(guarded, nullptr);
  velm::SetGuardPageMode(false);
}

// A freed small block of a multiple of 16 bytes up to 1 KB comes back,
// zeroed when asked and with its size, for the next allocation of exactly its
// size; other sizes, guard blocks and blocks freed in guard mode are given
// back to the heap, an allocation made to fail still fails, and the kept
// blocks hold 1 MB together at most.
TEST(Memory, SmallBlocksFreedComeBackAtTheirSize) {
  MemCompact();
  ASSERT_EQ(velm::KeptSmallBlockBytes(), 0u);
  auto freed = [](size_t size) {
    void* block = nullptr;
    EXPECT_TRUE(MemAlloc(size, &block));
    std::memset(block, 0xAB, size);
    void* was = block;
    MemFree(&block);
    EXPECT_EQ(block, nullptr);
    return was;
  };
  const struct {
    size_t size;
    bool kept;
  } cases[] = {{16, true}, {128, true}, {1024, true}, {8, false}, {24, false}, {1040, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    void* was = freed(c.size);
    EXPECT_EQ(velm::KeptSmallBlockBytes(), c.kept ? c.size : 0u);
    if (!c.kept) continue;
    void* other = nullptr;
    ASSERT_TRUE(MemAlloc(c.size + 16, &other));
    EXPECT_NE(other, was) << "another size";
    void* again = nullptr;
    ASSERT_TRUE(MemAllocZero(c.size, &again));
    EXPECT_EQ(again, was);
    EXPECT_EQ(MemSize(again), c.size);
    const auto* bytes = static_cast<const unsigned char*>(again);
    EXPECT_TRUE(bytes[0] == 0 && bytes[c.size - 1] == 0) << "zeroed";
    EXPECT_EQ(velm::KeptSmallBlockBytes(), 0u);
    MemFree(&again);
    MemCompact();
    EXPECT_EQ(velm::KeptSmallBlockBytes(), 0u);
    MemFree(&other);
    MemCompact();
  }
  // An allocation made to fail fails though a block of its size is kept.
  freed(64);
  velm::InjectAllocFailures(0, 2);
  void* failed = reinterpret_cast<void*>(1);
  EXPECT_FALSE(MemAlloc(64, &failed));
  EXPECT_EQ(failed, nullptr);
  velm::ClearAllocFailures();
  // Guard mode: a new block is a guard block though one is kept, and neither
  // a guard block nor a heap block freed then is kept.
  freed(64);
  void* heapBlock = nullptr;
  ASSERT_TRUE(MemAlloc(48, &heapBlock));
  velm::SetGuardPageMode(true);
  void* guarded = nullptr;
  ASSERT_TRUE(MemAlloc(64, &guarded));
  EXPECT_TRUE(velm::IsGuardBlock(guarded));
  MemFree(&guarded);
  MemFree(&heapBlock);
  EXPECT_EQ(velm::KeptSmallBlockBytes(), 64u);
  velm::SetGuardPageMode(false);
  MemCompact();
  // The bound: 1,024 blocks of 1 KB fill it; the next one is freed.
  std::vector<void*> blocks(1025);
  for (void*& block : blocks) ASSERT_TRUE(MemAlloc(1024, &block));
  for (void*& block : blocks) MemFree(&block);
  EXPECT_EQ(velm::KeptSmallBlockBytes(), 1024u * 1024u);
  MemCompact();
  EXPECT_EQ(velm::KeptSmallBlockBytes(), 0u);
}

TEST(GuardPages, BlocksEndAgainstAnInaccessiblePage) {
  velm::SetGuardPageMode(true);
  for (size_t size : {1u, 3u, 4095u, 4096u, 4097u, 100000u}) {
    void* block = nullptr;
    ASSERT_TRUE(MemAlloc(size, &block)) << size;
    unsigned char* bytes = static_cast<unsigned char*>(block);
    EXPECT_EQ(MemSize(block), size);
    EXPECT_FALSE(velmtest::IsInaccessible(bytes + size - 1)) << size;
    EXPECT_TRUE(velmtest::IsInaccessible(bytes + size)) << size;
    bytes[0] = 1;
    bytes[size - 1] = 2;
    EXPECT_TRUE(velm::IsGuardBlock(block));
    MemFree(&block);
    EXPECT_EQ(block, nullptr);
  }
}

TEST(GuardPages, ReallocAndFreeCrossBetweenModes) {
  void* heapBlock = nullptr;
  ASSERT_TRUE(MemAlloc(10, &heapBlock));
  std::memcpy(heapBlock, "123456789", 10);
  velm::SetGuardPageMode(true);
  // A heap block grown in guard mode moves to a guard block.
  ASSERT_TRUE(MemRealloc(20, &heapBlock));
  EXPECT_TRUE(velm::IsGuardBlock(heapBlock));
  EXPECT_STREQ(static_cast<char*>(heapBlock), "123456789");
  EXPECT_TRUE(velmtest::IsInaccessible(static_cast<char*>(heapBlock) + 20));
  velm::SetGuardPageMode(false);
  // A guard block shrunk in normal mode returns to the heap.
  ASSERT_TRUE(MemRealloc(5, &heapBlock));
  EXPECT_FALSE(velm::IsGuardBlock(heapBlock));
  EXPECT_EQ(std::memcmp(heapBlock, "12345", 5), 0);
  MemFree(&heapBlock);
}

TEST(GuardPages, OperatorNewInTestProgramsUsesGuardPages) {
  velm::SetGuardPageMode(true);
  std::unique_ptr<char[]> text(new char[13]);
  EXPECT_TRUE(velm::IsGuardBlock(text.get()));
  // operator new keeps 16-byte alignment, so the guard lies within 15 bytes.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(text.get()) % 16, 0u);
  EXPECT_TRUE(velmtest::IsInaccessible(text.get() + 16));
  velm::SetGuardPageMode(false);
  text.reset();
}

TEST(GuardPagesDeathTest, OverrunFaultsAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        velm::SetGuardPageMode(true);
        void* block = nullptr;
        MemAlloc(24, &block);
        volatile char* bytes = static_cast<char*>(block);
        bytes[24] = 1;
      },
      "");
}

TEST(Cpu, FeatureOverrideAndProbe) {
  const int probed = velm::ProbeCpuFeatures();
  // SSE and SSE2 are reported only with MMX; every x86-64 processor has all three.
  if (probed & (velm::kCpuSse | velm::kCpuSse2)) {
    EXPECT_TRUE(probed & velm::kCpuMmx);
  }
#if defined(__x86_64__)
  EXPECT_EQ(probed, velm::kCpuMmx | velm::kCpuSse | velm::kCpuSse2);
#endif
  velm::SetCpuFeatureOverride(0);
  EXPECT_EQ(velm::CpuFeatureWord(), 0);
  velm::SetCpuFeatureOverride(velm::kCpuMmx);
  EXPECT_EQ(velm::CpuFeatureWord(), velm::kCpuMmx);
  velm::SetCpuFeatureOverride(-1);
  EXPECT_EQ(velm::CpuFeatureWord(), probed);
}
