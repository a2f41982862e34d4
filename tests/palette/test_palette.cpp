// Shared palettes: sharing and reference counts, the colour equality rule, black
// entries, the nearest-index cache, GDI palettes, the system-colour arrangement,
// per-thread lists and their ends, and the nearest-entry search.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "core/processor_features.h"
#include "core/seams.h"
#include "palette/palettes.h"
#include "support/guard.h"
#include "velm/memory.h"
#include "velm/palette.h"

namespace {

// Builds small colour tables, hands them to the palette calls and checks which palette object,
// index or reference count comes back. The PaletteTest fixture starts a list for the calling
// thread, without which an acquire gives null, and ends it afterwards. Held pairs an acquire with
// its release, while the tests of freeing release by hand, turn on guard pages and probe the old
// pointers. Tests with other threads join them before reading the plain pointers those threads
// wrote. The key, search and arrangement tests need no list and work on plain arrays.
PALETTEENTRY Entry(COLORREF c, BYTE flags = 0) {
  return PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), flags};
}
// Drops the flags byte, so comparisons made through this look at the colour alone.
COLORREF ColourOf(const PALETTEENTRY& e) { return RGB(e.peRed, e.peGreen, e.peBlue); }

// Only reinterprets the pointer, so the result lives no longer than the object passed in. A
// temporary such as BasePalette() is good until the end of the full expression that calls this.
const LOGPALETTE* AsLog(const LogPalette256& p) { return reinterpret_cast<const LOGPALETTE*>(&p); }

// Entry 0 black, every other entry distinct and distant from black.
LogPalette256 BasePalette() {
  // The value initialisation makes entry 0 black and all flags 0. The loop gives entry 1 the
  // colour (64, 1, 255) and entry 255 the colour (127, 255, 128): green equals the index, so no
  // two entries match, and red is at least 64.
  LogPalette256 p{};
  p.palVersion = 0x300;
  p.palNumEntries = 256;
  for (int i = 1; i < 256; ++i) p.palPalEntry[i] = Entry(RGB(64 + i / 4, i, 255 - i / 2));
  return p;
}

// Releases its palette when it goes out of scope.
class Held {
 public:
  // Takes over a reference the caller already owns and adds none, so it can wrap the result of an
  // acquire directly, null included.
  explicit Held(SharedPalette* p = nullptr) : p_(p) {}
  ~Held() { ReleasePalette(p_); }
  // A copy would release the same reference twice.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  SharedPalette* get() const { return p_; }
  SharedPalette* operator->() const { return p_; }
  SharedPalette* release() {
    SharedPalette* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  SharedPalette* p_;
};

// The calling thread's palette list for the length of a test.
class PaletteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    threadDefault_ = InitThreadPalettes();
    ASSERT_NE(threadDefault_, nullptr);
  }
  void TearDown() override { ReleaseThreadPalettes(); }
  // The first palette of the thread's list, borrowed from the list: tests do not release it, and
  // it must not be used after TearDown. Held objects local to a test are gone before TearDown
  // runs, so their releases still find the list.
  SharedPalette* threadDefault_ = nullptr;
};

// Runs `body` on a new thread and waits for it.
template <typename F>
void OnOtherThread(F body) {
  // Because the join comes before the return, the body may capture locals by reference, and what
  // it wrote can be read right after the call.
  std::thread t(body);
  t.join();
}

}  // namespace

// ---- Sharing and reference counts ----------------------------------------

TEST_F(PaletteTest, EqualColoursShareOnePaletteAndCountReferences) {
  const LogPalette256 lp = BasePalette();
  Held a(AcquireSharedPalette(AsLog(lp)));
  ASSERT_NE(a.get(), nullptr);
  EXPECT_EQ(a->references, 1);
  EXPECT_EQ(a->version, 0x300);
  EXPECT_EQ(a->entryCount, 256);
  EXPECT_EQ(a->cache, nullptr);
  EXPECT_EQ(a->gdiPalette, nullptr);

  Held b(AcquireSharedPalette(AsLog(lp)));
  EXPECT_EQ(b.get(), a.get());
  EXPECT_EQ(a->references, 2);
  // The call hands back its argument, so taking a reference can be written inline. The count goes
  // from 2 to 3 here and is brought back by hand below, which leaves one reference each for the
  // two Held objects.
  EXPECT_EQ(AddPaletteReference(a.get()), a.get());
  EXPECT_EQ(a->references, 3);
  ReleaseSharedPalette(a.get());
  EXPECT_EQ(a->references, 2);

  EXPECT_EQ(AddPaletteReference(nullptr), nullptr);
  ReleasePalette(nullptr);
  ReleaseSharedPalette(nullptr);
}

TEST_F(PaletteTest, LastReleaseFreesThePaletteAndItsGdiPalette) {
  velm::SetGuardPageMode(true);
  LogPalette256 lp = BasePalette();
  lp.palPalEntry[1] = Entry(RGB(1, 2, 3));
  SharedPalette* p = AcquireSharedPalette(AsLog(lp));
  ASSERT_NE(p, nullptr);
  // The cache and the GDI palette are made on demand, so both are asked for before the release;
  // otherwise there would be nothing to see freed.
  ASSERT_EQ(BuildPaletteCache(p), 1);
  HPALETTE gdi = GetPaletteHandle(p);
  ASSERT_NE(gdi, nullptr);
  // Saved now because the palette object itself cannot be read once it has been released.
  uint8_t* cache = p->cache;
  ReleasePalette(p);
  EXPECT_TRUE(velmtest::IsInaccessible(p));
  EXPECT_TRUE(velmtest::IsInaccessible(cache));
  // GetObjectType gives 0 for a handle that no longer names a GDI object.
  EXPECT_EQ(GetObjectType(gdi), 0u);
  // A new palette of the same colours is a new object.
  Held again(AcquireSharedPalette(AsLog(lp)));
  ASSERT_NE(again.get(), nullptr);
  EXPECT_EQ(again->references, 1);
}

TEST(PaletteNoList, AcquireNeedsTheThreadsList) {
  const LogPalette256 lp = BasePalette();
  // This test does not use the fixture, so its thread has no list. It depends on earlier tests on
  // the same thread having ended theirs.
  EXPECT_EQ(AcquireSharedPalette(AsLog(lp)), nullptr);
  EXPECT_EQ(GetThreadFirstPalette(), nullptr);
  ReleaseThreadPalettes();  // no list: nothing happens
}

TEST_F(PaletteTest, RefusesMissingOrEmptyInput) {
  EXPECT_EQ(AcquireSharedPalette(nullptr), nullptr);
  LogPalette256 lp = BasePalette();
  lp.palNumEntries = 0;
  EXPECT_EQ(AcquireSharedPalette(AsLog(lp)), nullptr);
}

TEST_F(PaletteTest, ReadsOnlyTheEntriesTheLogPaletteHolds) {
  velm::SetGuardPageMode(true);
  // A 16-entry LOGPALETTE that ends against an inaccessible page.
  LOGPALETTE* lp = nullptr;
  // The size is 4 bytes for the version and count plus 16 entries of 4 bytes, 68 in all. Reading a
  // seventeenth entry would fault at once instead of passing unnoticed.
  ASSERT_TRUE(MemAlloc(4 + 16 * sizeof(PALETTEENTRY), reinterpret_cast<void**>(&lp)));
  lp->palVersion = 0x300;
  lp->palNumEntries = 16;
  for (int i = 0; i < 16; ++i) lp->palPalEntry[i] = velm::Palette16()->palPalEntry[i];
  Held p(AcquireSharedPalette(lp));
  ASSERT_NE(p.get(), nullptr);
  EXPECT_EQ(p->entryCount, 16);
  EXPECT_EQ(ColourOf(p->entries[15]), RGB(255, 255, 255));
  // The same colours with another entry count are another palette.
  LogPalette256 wide = BasePalette();
  for (int i = 0; i < 16; ++i) wide.palPalEntry[i] = lp->palPalEntry[i];
  // The first 16 colours agree with the short palette, and the rest are red 8, which the equality
  // rule also accepts for black after entry 0. An unused tail left at zero could therefore pass as
  // equal, and the entry count has to tell the two apart.
  for (int i = 16; i < 256; ++i) wide.palPalEntry[i] = Entry(RGB(8, 0, 0));
  Held w(AcquireSharedPalette(AsLog(wide)));
  EXPECT_NE(w.get(), p.get());
  MemFree(reinterpret_cast<void**>(&lp));

  // More than 256 entries claimed: only 256 are taken.
  LogPalette256 big = BasePalette();
  // The structure really holds 256 entries, so the count must be cut down before any entry is
  // read, not after.
  big.palNumEntries = 300;
  Held b(AcquireSharedPalette(AsLog(big)));
  ASSERT_NE(b.get(), nullptr);
  EXPECT_EQ(b->entryCount, 256);
}

TEST_F(PaletteTest, OutOfMemoryGivesNullAndKeepsTheList) {
  // Fill the list's first block of eight (the thread's default palette is one).
  std::vector<std::unique_ptr<Held>> held;
  // Seven palettes join the default one and make eight. Each has its own red value in entry 10, as
  // equal ones would be shared and take no new place in the list.
  for (int n = 1; n < 8; ++n) {
    LogPalette256 lp = BasePalette();
    lp.palPalEntry[10] = Entry(RGB(n, 200, 0));
    held.emplace_back(new Held(AcquireSharedPalette(AsLog(lp))));
    ASSERT_NE(held.back()->get(), nullptr);
  }
  LogPalette256 ninth = BasePalette();
  ninth.palPalEntry[10] = Entry(RGB(99, 200, 0));
  // The first argument is how many allocations still succeed: with 0 the palette object fails,
  // with 1 the object is made and the growth of the list fails. In the second case the new object
  // must not stay behind half registered.
  velm::InjectAllocFailures(0, 2);  // the palette object
  EXPECT_EQ(AcquireSharedPalette(AsLog(ninth)), nullptr);
  velm::InjectAllocFailures(1, 2);  // the list's growth
  EXPECT_EQ(AcquireSharedPalette(AsLog(ninth)), nullptr);
  // Without this the next acquire could still meet an injected failure instead of showing that the
  // list has recovered.
  velm::ClearAllocFailures();
  Held p(AcquireSharedPalette(AsLog(ninth)));
  ASSERT_NE(p.get(), nullptr);
  EXPECT_EQ(p->references, 1);
  // The earlier palettes are still found.
  LogPalette256 first = BasePalette();
  first.palPalEntry[10] = Entry(RGB(1, 200, 0));
  Held again(AcquireSharedPalette(AsLog(first)));
  EXPECT_EQ(again.get(), held[0]->get());
}

// ---- Equality rule and black entries -------------------------------------

TEST_F(PaletteTest, ColourEqualityRule) {
  // One entry differs between two otherwise equal palettes. Black after entry 0 is stored as red
  // 8, so black and red 8 match at entry 5 from either side. Entry 0 keeps real black, so the same
  // pair differs there. Red 16 or green 8 is already another colour, and flags do not count.
  struct Case {
    const char* what;
    int index;
    COLORREF a, b;
    BYTE flagsB;
    bool same;
  };
  const Case cases[] = {
      {"black and red 8 at entry 5", 5, RGB(0, 0, 0), RGB(8, 0, 0), 0, true},
      {"red 8 and black at entry 5", 5, RGB(8, 0, 0), RGB(0, 0, 0), 0, true},
      {"black and red 8 at entry 0", 0, RGB(0, 0, 0), RGB(8, 0, 0), 0, false},
      {"black and red 16", 5, RGB(0, 0, 0), RGB(16, 0, 0), 0, false},
      {"black and green 8", 5, RGB(0, 0, 0), RGB(0, 8, 0), 0, false},
      {"entry 10 differs in blue", 10, RGB(1, 2, 3), RGB(1, 2, 4), 0, false},
      {"last entry differs in red", 255, RGB(1, 2, 3), RGB(2, 2, 3), 0, false},
      {"only the flags differ", 77, RGB(1, 2, 3), RGB(1, 2, 3), PC_NOCOLLAPSE, true},
  };
  for (const Case& c : cases) {
    LogPalette256 a = BasePalette(), b = BasePalette();
    a.palPalEntry[c.index] = Entry(c.a);
    b.palPalEntry[c.index] = Entry(c.b, c.flagsB);
    // Both palettes are held at the same time. If the first were released before the second
    // acquire, it would be freed and there would be nothing left to share.
    Held pa(AcquireSharedPalette(AsLog(a)));
    Held pb(AcquireSharedPalette(AsLog(b)));
    ASSERT_NE(pa.get(), nullptr) << c.what;
    ASSERT_NE(pb.get(), nullptr) << c.what;
    EXPECT_EQ(pa.get() == pb.get(), c.same) << c.what;
  }
}

TEST_F(PaletteTest, BlackEntriesBecomeRed8AndFlagsAreCleared) {
  LogPalette256 lp = BasePalette();
  lp.palPalEntry[7] = Entry(RGB(0, 0, 0));
  lp.palPalEntry[200] = Entry(RGB(0, 0, 0), PC_RESERVED);
  lp.palPalEntry[20].peFlags = PC_NOCOLLAPSE;
  Held p(AcquireSharedPalette(AsLog(lp)));
  ASSERT_NE(p.get(), nullptr);
  // Entry 0 is the one place where black survives, so an exact black found in the stored entries
  // of a full palette is at index 0.
  EXPECT_EQ(ColourOf(p->entries[0]), RGB(0, 0, 0));
  EXPECT_EQ(ColourOf(p->entries[7]), RGB(8, 0, 0));
  EXPECT_EQ(ColourOf(p->entries[200]), RGB(8, 0, 0));
  for (int i = 0; i < 256; ++i) EXPECT_EQ(p->entries[i].peFlags, 0) << i;
  // Its adjusted colours are found again from either spelling.
  lp.palPalEntry[7] = Entry(RGB(8, 0, 0));
  Held q(AcquireSharedPalette(AsLog(lp)));
  EXPECT_EQ(q.get(), p.get());
}

TEST_F(PaletteTest, BlackIndexIsTheEntryNearestBlackAfterEntry0) {
  // Squared distances from black show why the planted entry wins: red 8 gives 64, (2, 2, 2) gives
  // 12, (0, 0, 5) gives 25 and (0, 3, 0) gives 9. The other entries after 0 have red of at least
  // 64, so they are at 4096 or more.
  struct Case {
    const char* what;
    int index;
    COLORREF colour;
    int expected;
  };
  const Case cases[] = {
      {"a second black entry (stored as red 8)", 7, RGB(0, 0, 0), 7},
      {"a dark grey", 40, RGB(2, 2, 2), 40},
      {"the last entry", 255, RGB(0, 0, 5), 255},
      {"entry 1", 1, RGB(0, 3, 0), 1},
  };
  for (const Case& c : cases) {
    LogPalette256 lp = BasePalette();
    lp.palPalEntry[c.index] = Entry(c.colour);
    Held p(AcquireSharedPalette(AsLog(lp)));
    ASSERT_NE(p.get(), nullptr) << c.what;
    EXPECT_EQ(p->blackIndex, c.expected) << c.what;
  }
}

// ---- Nearest-index cache --------------------------------------------------

TEST(PaletteCacheKey, FiveBitsPerChannelRedHighest) {
  // Each channel loses its low three bits, so (7, 7, 7) shares key 0 with black. For (0x56, 0x34,
  // 0x12) the channels 86, 52 and 18 become 10, 6 and 2, giving 10240 + 192 + 2 = 10434. A fourth
  // byte has no effect, and the highest key is 32767.
  const struct {
    COLORREF colour;
    int key;
  } cases[] = {
      {RGB(0, 0, 0), 0},          {RGB(7, 7, 7), 0},        {RGB(8, 0, 0), 1 << 10},
      {RGB(0, 8, 0), 1 << 5},     {RGB(0, 0, 8), 1},        {RGB(255, 0, 0), 31 << 10},
      {RGB(0, 255, 0), 31 << 5},  {RGB(0, 0, 255), 31},     {RGB(255, 255, 255), 32767},
      {0x01FFFFFF, 32767},        {RGB(0x56, 0x34, 0x12), (10 << 10) | (6 << 5) | 2},
  };
  for (const auto& c : cases) EXPECT_EQ(velm::PaletteCacheKey(c.colour), c.key) << std::hex << c.colour;
}

TEST_F(PaletteTest, CacheHoldsEachEntryAtItsKeyLaterEntriesWinning) {
  SharedPalette* p = threadDefault_;  // the default palette repeats red 8 many times
  ASSERT_EQ(BuildPaletteCache(p), 1);
  ASSERT_NE(p->cache, nullptr);
  uint8_t* cache = p->cache;
  EXPECT_EQ(BuildPaletteCache(p), 1);
  EXPECT_EQ(p->cache, cache);  // built once
  // Many entries share key 1024 and each one overwrites the byte, so the last of them, 245,
  // remains.
  EXPECT_EQ(cache[velm::PaletteCacheKey(RGB(8, 0, 0))], 245);
  EXPECT_EQ(cache[velm::PaletteCacheKey(RGB(255, 255, 255))], 255);
  EXPECT_EQ(cache[velm::PaletteCacheKey(RGB(0x80, 0, 0))], 1);
  // Key 0 holds 0 both for the black entry and for an empty slot; the cache makes no difference
  // between the two.
  EXPECT_EQ(cache[0], 0);
  EXPECT_EQ(BuildPaletteCache(nullptr), 0);
}

TEST_F(PaletteTest, CacheBuildFailsWithoutMemory) {
  LogPalette256 lp = BasePalette();
  Held p(AcquireSharedPalette(AsLog(lp)));
  ASSERT_NE(p.get(), nullptr);
  // The very next allocation fails, which is the one for the cache, as the palette itself already
  // exists.
  velm::InjectAllocFailures(0, 2);
  EXPECT_EQ(BuildPaletteCache(p.get()), 0);
  EXPECT_EQ(p->cache, nullptr);
  // Without a cache the lookups still answer, by searching.
  EXPECT_EQ(GetNearestPaletteIndexCached(p.get(), RGB(64, 1, 255)), 1);
  EXPECT_EQ(GetNearestIndexFromCache(p.get(), RGB(64, 1, 255)), 1);
}

TEST_F(PaletteTest, NearestIndexCachedLookups) {
  LogPalette256 lp = BasePalette();
  lp.palPalEntry[255] = Entry(RGB(255, 255, 255));
  Held p(AcquireSharedPalette(AsLog(lp)));
  ASSERT_NE(p.get(), nullptr);

  // Without cache: black is 0, a near-black colour is never 0.
  EXPECT_EQ(GetNearestPaletteIndexCached(p.get(), 0), 0);
  EXPECT_EQ(GetNearestPaletteIndexCached(p.get(), 0x7F000000), 0);  // only the low 24 bits count
  // The colour is one step from black, yet in a full palette the search leaves entry 0 out, so the
  // answer is the nearest of entries 1 to 255.
  EXPECT_NE(GetNearestPaletteIndexCached(p.get(), RGB(1, 0, 0)), 0);
  EXPECT_EQ(GetNearestPaletteIndexCached(nullptr, RGB(1, 2, 3)), 0);

  ASSERT_EQ(BuildPaletteCache(p.get()), 1);
  uint8_t* cache = p->cache;
  // Colour 0 answers 0 without looking at the cache.
  cache[0] = 77;
  EXPECT_EQ(GetNearestPaletteIndexCached(p.get(), 0), 0);
  EXPECT_EQ(cache[0], 77);
  // Put back to empty, as near-black colours share this slot and would otherwise read the planted
  // 77.
  cache[0] = 0;

  // The entry named by the colour's low byte answers when it has exactly that colour.
  const int white = velm::PaletteCacheKey(RGB(255, 255, 255));
  // A deliberately wrong byte makes the two lookups differ. The low byte of white is 255 and entry
  // 255 is exactly white, so the first one answers without the cache, while
  // GetNearestIndexFromCache reads the planted 3.
  cache[white] = 3;
  EXPECT_EQ(GetNearestPaletteIndexCached(p.get(), RGB(255, 255, 255)), 255);
  EXPECT_EQ(GetNearestIndexFromCache(p.get(), RGB(255, 255, 255)), 3);  // the cache byte
  // With a top byte the colour is not exactly the entry's: the cache answers.
  EXPECT_EQ(GetNearestPaletteIndexCached(p.get(), 0x01FFFFFF), 3);

  // A miss is searched once and stored at the colour's key.
  const COLORREF red = RGB(200, 10, 10);
  // The key is 25 * 1024 + 1 * 32 + 1 = 25633. No entry of this palette falls on it, since red is
  // at most 127 except in the white entry, so the slot starts out empty.
  const int key = velm::PaletteCacheKey(red);
  ASSERT_EQ(cache[key], 0);
  const int index = GetNearestPaletteIndexCached(p.get(), red);
  EXPECT_NE(index, 0);
  EXPECT_EQ(cache[key], index);
  // An arbitrary index shows that the search does not run again: a new search would return the
  // index found above.
  cache[key] = 9;  // from now on the stored byte is the answer
  EXPECT_EQ(GetNearestPaletteIndexCached(p.get(), red), 9);
  EXPECT_EQ(GetNearestIndexFromCache(p.get(), red), 9);
}

TEST_F(PaletteTest, IndexZeroIsNeverCached) {
  // In a 16-entry palette a near-black colour may map to entry 0: it is looked
  // up again each time, the cache byte staying 0.
  Held p(AcquireSharedPalette(reinterpret_cast<const LOGPALETTE*>(velm::Palette16())));
  ASSERT_NE(p.get(), nullptr);
  ASSERT_EQ(BuildPaletteCache(p.get()), 1);
  const COLORREF dark = RGB(1, 1, 1);
  const int key = velm::PaletteCacheKey(dark);
  // The key of (1, 1, 1) is 0. A stored 0 reads as an empty slot, so an answer of 0 cannot be
  // remembered and each lookup searches afresh.
  p->cache[key] = 0;
  for (int n = 0; n < 2; ++n) {
    EXPECT_EQ(GetNearestPaletteIndexCached(p.get(), dark), 0);
    EXPECT_EQ(p->cache[key], 0);
  }
  // In a 256-entry palette only black gives 0.
  LogPalette256 lp = BasePalette();
  Held q(AcquireSharedPalette(AsLog(lp)));
  ASSERT_EQ(BuildPaletteCache(q.get()), 1);
  // Here the answer is not 0 and is stored in slot 0, the slot black would use. That is why black
  // has to be answered before the cache is read.
  EXPECT_NE(GetNearestPaletteIndexCached(q.get(), dark), 0);
  EXPECT_NE(q->cache[key], 0);
}

// A row of 32-bit pixels gets, in order, the answers of one lookup per pixel,
// and leaves the cache as those lookups leave it: cold and warm caches, black
// with a fourth byte, entries named by their own low byte, runs, colours whose
// nearest entry is 0 (16-entry palette), rows shorter and longer than a vector,
// with 256-bit vectors off and on; a last pass with every cache byte set reads
// each colour's own byte.
TEST_F(PaletteTest, RowLookupsAnswerAsOneLookupPerPixel) {
  LogPalette256 lp = BasePalette();
  lp.palPalEntry[200] = Entry(RGB(200, 50, 60));  // red 200: named by its own low byte
  lp.palPalEntry[9] = Entry(RGB(9, 9, 9));
  Held big(AcquireSharedPalette(AsLog(lp)));
  Held small(AcquireSharedPalette(reinterpret_cast<const LOGPALETTE*>(velm::Palette16())));
  ASSERT_NE(big.get(), nullptr);
  ASSERT_NE(small.get(), nullptr);
  std::mt19937 rng(7);
  // The plain path is always tested. The wide one joins only when the machine supports it, which
  // the call with -1 lets the library decide for itself.
  std::vector<int> vectorModes = {0};
  velm::SetWideVectorsForTest(-1);
  if (velm::WideVectors()) vectorModes.push_back(1);
  for (SharedPalette* palette : {big.get(), small.get()})
    for (int vectors : vectorModes)
      for (int length : {0, 1, 7, 8, 9, 37, 300}) {
        SCOPED_TRACE(::testing::Message() << palette->entryCount << " entries, " << length << " pixels"
                                          << (vectors ? ", wide vectors" : ""));
        velm::SetWideVectorsForTest(vectors);
        velm::MemFreeT(&palette->cache);  // a fresh cache for every case
        // A build keeps a cache that already exists, so the old one has to be freed first for this
        // case to start cold.
        ASSERT_EQ(BuildPaletteCache(palette), 1);
        const uint32_t picks[] = {0x00000000, 0x7F000000, 0x003C32C8, 0x00090909, 0x01090909,
                                  0x00010101, 0x00FFFFFF, 0x00102030};
        std::vector<uint32_t> row(static_cast<size_t>(length));
        for (auto& v : row) {
          const uint32_t r = rng();
          // A third of the pixels come from the special colours, a third have channels from 0x40
          // to 0x4F and a third are fully random. The middle group has only two key values per
          // channel, so it meets at most eight cache slots, and pixels of one row depend on what
          // earlier ones stored.
          v = r % 3 == 0 ? picks[r / 3 % 8] : (r % 3 == 1 ? (rng() & 0x0F0F0F0F) | 0x404040 : rng());
        }
        // Pixels 10 to 18 become nine equal ones, more than the eight 32-bit pixels of a 256-bit
        // vector. The length test keeps the range inside the row.
        if (length > 20) std::fill(row.begin() + 10, row.begin() + 19, row[10]);  // a run
        for (int pass = 0; pass < 3; ++pass) {  // cold, warm, then every slot answered
          // The filler is 1 to 251, never 0, because 0 would leave the slot empty and bring the
          // search back. Slots already filled keep their answers.
          if (pass == 2)
            for (int key = 0; key < 32768; ++key)
              if (!palette->cache[key]) palette->cache[key] = static_cast<uint8_t>(1 + key % 251);
          std::vector<uint8_t> before(palette->cache, palette->cache + 32768);
          // One extra byte of 0xEE follows the output, so a vector store that runs past the row is
          // noticed.
          std::vector<uint8_t> expected(row.size()), got(row.size() + 1, 0xEE);
          for (size_t i = 0; i < row.size(); ++i) {
            const uint32_t v = row[i];
            // The pixel holds red in bits 16 to 23, while a COLORREF holds it in the low byte, so
            // the channels are picked out and put together again. The fourth byte is dropped on
            // the way: 0x01090909 is looked up as (9, 9, 9) and finds entry 9.
            expected[i] = static_cast<uint8_t>(
                GetNearestPaletteIndexCached(palette, RGB(v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF)));
          }
          std::vector<uint8_t> after(palette->cache, palette->cache + 32768);
          // The single lookups have just filled slots. Restoring the snapshot lets the row call
          // start from the same cache, so both its answers and the slots it fills can be compared.
          std::memcpy(palette->cache, before.data(), before.size());
          velm::NearestIndexesOfRow32(palette, reinterpret_cast<const uint8_t*>(row.data()), length, got.data());
          EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin())) << "pass " << pass;
          EXPECT_EQ(got[row.size()], 0xEE);
          EXPECT_EQ(std::memcmp(palette->cache, after.data(), after.size()), 0) << "pass " << pass;
        }
      }
  // Returns the choice of vectors to the library, so later tests do not inherit the forced
  // setting.
  velm::SetWideVectorsForTest(-1);
  uint8_t out[3] = {1, 2, 3};
  const uint32_t three[3] = {0, 0xFFFFFF, 0x123456};
  velm::NearestIndexesOfRow32(nullptr, reinterpret_cast<const uint8_t*>(three), 3, out);
  // The outputs began as 1, 2 and 3, so a zero OR proves that a null palette still writes an index
  // of 0 for each pixel.
  EXPECT_EQ(out[0] | out[1] | out[2], 0);
}

// ---- GDI palette, entry copies, RGBQUADs -----------------------------------

TEST_F(PaletteTest, GdiPaletteIsMadeOnceWithMiddleEntriesNoCollapse) {
  LogPalette256 lp = BasePalette();
  Held p(AcquireSharedPalette(AsLog(lp)));
  ASSERT_NE(p.get(), nullptr);
  HPALETTE h = GetPaletteHandle(p.get());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(p->gdiPalette, h);
  EXPECT_EQ(GetPaletteHandle(p.get()), h);
  PALETTEENTRY entries[256];
  ASSERT_EQ(GetPaletteEntries(h, 0, 256, entries), 256u);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(ColourOf(entries[i]), ColourOf(p->entries[i])) << i;
    // The first ten and the last ten entries have no flag, and the 236 between them carry
    // PC_NOCOLLAPSE. The flag belongs to the GDI copy only.
    EXPECT_EQ(entries[i].peFlags, (i >= 10 && i < 246) ? PC_NOCOLLAPSE : 0) << i;
  }
  EXPECT_EQ(p->entries[100].peFlags, 0);  // the shared palette's own entries keep flags 0
  EXPECT_EQ(GetPaletteHandle(nullptr), nullptr);
}

TEST_F(PaletteTest, CopyPaletteEntriesCopiesOnlyTheRangeInside) {
  SharedPalette* p = threadDefault_;
  const PALETTEENTRY marker = Entry(RGB(1, 2, 3), 9);
  struct Case {
    int first, count;
    int copiedFrom, copiedTo;  // positions in the output that receive entries
  };
  // Output position k belongs to entry first + k, even when that entry does not exist. From 250
  // with count 10, entries 250 to 255 land in positions 0 to 5. From -3 with count 5, positions 0
  // to 2 stay as they were and positions 3 and 4 get entries 0 and 1.
  const Case cases[] = {
      {0, 256, 0, 256}, {250, 10, 0, 6}, {-3, 5, 3, 5}, {300, 4, 0, 0}, {5, 0, 0, 0}, {5, -4, 0, 0},
  };
  for (const Case& c : cases) {
    // The output is longer than a whole palette and filled with a marker, so a write outside the
    // expected range shows up.
    PALETTEENTRY out[300];
    for (PALETTEENTRY& e : out) e = marker;
    CopyPaletteEntries(p, out, c.first, c.count);
    for (int k = 0; k < 300; ++k) {
      const bool copied = k >= c.copiedFrom && k < c.copiedTo;
      // The entry is read only for copied positions, which keeps first + k inside 0 to 255 for the
      // negative and too high starts as well.
      const PALETTEENTRY expected = copied ? p->entries[c.first + k] : marker;
      EXPECT_EQ(std::memcmp(&out[k], &expected, sizeof expected), 0) << c.first << "," << c.count << " at " << k;
    }
  }
  PALETTEENTRY out[4] = {marker, marker, marker, marker};
  CopyPaletteEntries(nullptr, out, 0, 4);
  EXPECT_EQ(std::memcmp(&out[0], &marker, sizeof marker), 0);
}

TEST(PaletteQuads, SwapRedAndBlueAndClearTheFourthByte) {
  const PALETTEENTRY in[2] = {{1, 2, 3, 4}, {250, 0, 9, PC_NOCOLLAPSE}};
  RGBQUAD quads[2];
  velm::PaletteToRGBQuads(quads, in, 2);
  EXPECT_EQ(quads[0].rgbBlue, 3);
  EXPECT_EQ(quads[0].rgbGreen, 2);
  EXPECT_EQ(quads[0].rgbRed, 1);
  EXPECT_EQ(quads[0].rgbReserved, 0);
  EXPECT_EQ(quads[1].rgbBlue, 9);
  EXPECT_EQ(quads[1].rgbRed, 250);
  // A nonzero fourth byte is planted so that the way back has something to clear when the flags
  // are checked.
  quads[1].rgbReserved = 7;
  PALETTEENTRY back[2];
  velm::RGBQuadsToPalette(back, quads, 2);
  EXPECT_EQ(ColourOf(back[1]), RGB(250, 0, 9));
  EXPECT_EQ(back[1].peFlags, 0);
}

TEST(BuiltInPalettes, SizesAndFixedColours) {
  const LogPalette256* d = velm::DefaultPalette();
  EXPECT_EQ(d->palNumEntries, 256);
  EXPECT_EQ(ColourOf(d->palPalEntry[0]), RGB(0, 0, 0));
  EXPECT_EQ(ColourOf(d->palPalEntry[247]), RGB(0xA0, 0xA0, 0xA4));
  EXPECT_EQ(ColourOf(d->palPalEntry[255]), RGB(255, 255, 255));
  for (int i = 0; i < 256; ++i) EXPECT_EQ(d->palPalEntry[i].peFlags, (i >= 10 && i < 246) ? PC_NOCOLLAPSE : 0) << i;
  EXPECT_EQ(velm::Palette16()->palNumEntries, 16);
  EXPECT_EQ(ColourOf(velm::Palette16()->palPalEntry[8]), RGB(0x80, 0x80, 0x80));
  EXPECT_EQ(velm::Palette2()->palNumEntries, 2);
  EXPECT_EQ(ColourOf(velm::Palette2()->palPalEntry[1]), RGB(255, 255, 255));
}

// ---- System colour arrangement -------------------------------------------

namespace {
LogPalette256 DefaultCopy() { return *velm::DefaultPalette(); }
}  // namespace

TEST(SystemColours, DefaultPaletteIsAlreadyArranged) {
  const LogPalette256 in = DefaultCopy();
  PALETTEENTRY out[256];
  uint8_t table[256];
  // Filled with 0xEE so that positions the call does not write stand out from the identity table
  // expected here.
  std::memset(table, 0xEE, sizeof table);
  EXPECT_EQ(BuildSystemColorPalette(out, in.palPalEntry, table), 0);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(ColourOf(out[i]), ColourOf(in.palPalEntry[i])) << i;
    EXPECT_EQ(table[i], i);
  }
}

TEST(SystemColours, Rearrangements) {
  // The table leads from an input index to the place where that colour sits in the output. In the
  // second case input entry 4 is white, navy returns to 4 and white already stands at 255, so
  // position 4 of the table holds 255. In the first case entries 3 and 100 change places, so each
  // points to the other.
  struct Case {
    const char* what;
    void (*edit)(LogPalette256&);
    int changed;
    std::vector<std::pair<int, int>> tableChanges;  // (position, value); the rest identity
    std::vector<std::pair<int, COLORREF>> colours;  // expected output colours
  };
  const Case cases[] = {
      {"a system colour moved into the middle comes back",
       [](LogPalette256& p) { std::swap(p.palPalEntry[3], p.palPalEntry[100]); },
       1,
       {{3, 100}, {100, 3}},
       {{3, RGB(0x80, 0x80, 0x00)}, {100, RGB(0x00, 0xA7, 0xEF)}}},
      {"the colour it displaces exists elsewhere: no swap, the table points there",
       [](LogPalette256& p) {
         // Navy is copied to entry 150 before entry 4 is overwritten; in the other order it would
         // be lost from the palette.
         p.palPalEntry[150] = p.palPalEntry[4];
         p.palPalEntry[4] = Entry(RGB(255, 255, 255));
       },
       1,
       {{4, 255}},
       {{4, RGB(0x00, 0x00, 0x80)}, {150, RGB(0x00, 0x00, 0x80)}}},
      {"a missing top colour takes the nearest middle entry",
       [](LogPalette256& p) { p.palPalEntry[250] = Entry(RGB(0, 0, 1)); },
       1,
       {{250, 64}, {64, 250}},
       {{250, RGB(0x00, 0xFF, 0x00)}, {64, RGB(8, 0, 0)}}},
      {"near-black middle entries become red 8",
       [](LogPalette256& p) {
         // The first two colours have all channels below 8 and turn into red 8, while blue 8 is
         // just enough to stay. The call still returns 0 and the table stays the identity, since
         // no entry has moved.
         p.palPalEntry[20] = Entry(RGB(7, 7, 7));
         p.palPalEntry[21] = Entry(RGB(0, 0, 0));
         p.palPalEntry[22] = Entry(RGB(0, 0, 8));
       },
       0,
       {},
       {{20, RGB(8, 0, 0)}, {21, RGB(8, 0, 0)}, {22, RGB(0, 0, 8)}}},
  };
  for (const Case& c : cases) {
    LogPalette256 in = DefaultCopy();
    c.edit(in);
    PALETTEENTRY out[256];
    uint8_t table[256];
    EXPECT_EQ(BuildSystemColorPalette(out, in.palPalEntry, table), c.changed) << c.what;
    uint8_t expected[256];
    for (int i = 0; i < 256; ++i) expected[i] = static_cast<uint8_t>(i);
    for (const auto& t : c.tableChanges) expected[t.first] = static_cast<uint8_t>(t.second);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(table[i], expected[i]) << c.what << " table " << i;
    for (const auto& e : c.colours) EXPECT_EQ(ColourOf(out[e.first]), e.second) << c.what << " entry " << e.first;
    for (int i = 0; i < 256; ++i) {
      EXPECT_EQ(out[i].peFlags, (i >= 10 && i < 246) ? PC_NOCOLLAPSE : 0) << c.what << " flags " << i;
      // Whatever the input was, the ten entries at each end must come out with the fixed default
      // colours.
      if (i < 10 || i >= 246) {
        EXPECT_EQ(ColourOf(out[i]), ColourOf(velm::DefaultPalette()->palPalEntry[i])) << c.what << " " << i;
      }
    }
    // In place, without a table, gives the same entries.
    LogPalette256 inPlace = in;
    EXPECT_EQ(BuildSystemColorPalette(inPlace.palPalEntry, inPlace.palPalEntry, nullptr), c.changed) << c.what;
    // The comparison covers the flags too. Working in place matters because an entry may be
    // overwritten before its old colour has been used.
    EXPECT_EQ(std::memcmp(inPlace.palPalEntry, out, sizeof out), 0) << c.what;
  }
  EXPECT_EQ(BuildSystemColorPalette(nullptr, DefaultCopy().palPalEntry, nullptr), 0);
}

TEST_F(PaletteTest, AcquireSystemColorPalette) {
  // Already arranged: the same palette, one more reference.
  const int before = threadDefault_->references;
  Held same(AcquireSystemColorPalette(threadDefault_, nullptr));
  EXPECT_EQ(same.get(), threadDefault_);
  EXPECT_EQ(threadDefault_->references, before + 1);

  // Rearranged: the thread's palette with the arranged colours.
  LogPalette256 lp = DefaultCopy();
  // Arranging undoes this swap, so the result has the default colours again and the equality rule
  // finds the thread's existing default palette instead of making a new one.
  std::swap(lp.palPalEntry[3], lp.palPalEntry[100]);
  Held moved(AcquireSharedPalette(AsLog(lp)));
  ASSERT_NE(moved.get(), nullptr);
  ASSERT_NE(moved.get(), threadDefault_);
  uint8_t table[256];
  Held arranged(AcquireSystemColorPalette(moved.get(), table));
  EXPECT_EQ(arranged.get(), threadDefault_);
  EXPECT_EQ(table[3], 100);
  // The input palette keeps only the caller's reference: the call neither consumes it nor adds
  // one.
  EXPECT_EQ(moved->references, 1);

  EXPECT_EQ(AcquireSystemColorPalette(nullptr, nullptr), nullptr);
}

// ---- Nearest-entry search -------------------------------------------------

TEST(NearestEntry, SearchRules) {
  // The last two numbers are the expected indexes of the plain search and of the search by pairs.
  // In the first case entries 2 and 3 both lie at distance 100 and form one pair, so plain gives 3
  // and pairs gives 2. In the partial sums case entry 0 is at 400, entry 1 has 900 from red alone,
  // and entry 2 wins with 300.
  struct Case {
    const char* what;
    std::vector<COLORREF> entries;
    bool full;  // padded with white to 256 entries
    COLORREF colour;
    int plain, pairs;
  };
  const COLORREF distant = RGB(250, 250, 250);
  const Case cases[] = {
      {"tie inside a pair: plain takes the higher, pairs the first",
       {distant, distant, RGB(110, 100, 100), RGB(90, 100, 100)}, false, RGB(100, 100, 100), 3, 2},
      {"tie across pairs: the later wins in both",
       {distant, RGB(110, 100, 100), RGB(90, 100, 100), distant}, false, RGB(100, 100, 100), 2, 2},
      {"odd last entry alone", {distant, RGB(110, 100, 100), RGB(90, 100, 100)}, false, RGB(100, 100, 100), 2, 2},
      {"an exact match returns at once", {distant, RGB(5, 6, 7), distant, RGB(5, 6, 7)}, false, RGB(5, 6, 7), 1, 1},
      {"partial sums: red alone already too distant", {RGB(0, 0, 0), RGB(30, 0, 0), RGB(10, 10, 10)}, false,
       RGB(0, 0, 20), 2, 2},
      {"one entry", {RGB(9, 9, 9)}, false, RGB(200, 0, 0), 0, 0},
      {"black in 256 entries gives 0 even when entry 0 is not black", {RGB(255, 255, 255), RGB(0, 0, 0)}, true,
       RGB(0, 0, 0), 0, 0},
      {"near black in 256 entries never gives 0", {RGB(0, 0, 0), RGB(200, 200, 200)}, true, RGB(1, 0, 0), 1, 1},
      {"black in fewer entries is searched like any colour", {RGB(9, 9, 9), RGB(0, 0, 0)}, false, RGB(0, 0, 0), 1, 1},
  };
  for (int pass = 0; pass < 2; ++pass) {
    // The processor override selects the search under test: no features for the plain one, MMX for
    // the one by pairs.
    velm::SetCpuFeatureOverride(pass == 0 ? 0 : velm::kCpuMmx);
    for (const Case& c : cases) {
      std::vector<PALETTEENTRY> entries;
      for (COLORREF e : c.entries) entries.push_back(Entry(e));
      // The special treatment of black belongs to palettes of exactly 256 entries, so these cases
      // are padded. For (1, 0, 0), entry 0 is only 1 away, yet the answer is entry 1.
      if (c.full) entries.resize(256, Entry(RGB(255, 255, 255)));
      EXPECT_EQ(velm::FindNearestPaletteEntry(entries.data(), static_cast<int>(entries.size()), c.colour),
                pass == 0 ? c.plain : c.pairs)
          << c.what << (pass ? " (pairs)" : " (plain)");
    }
  }
  EXPECT_EQ(velm::FindNearestPaletteEntry(nullptr, 4, RGB(1, 1, 1)), 0);
  PALETTEENTRY one = Entry(RGB(1, 1, 1));
  EXPECT_EQ(velm::FindNearestPaletteEntry(&one, 0, RGB(1, 1, 1)), 0);
}

TEST(NearestEntry, PlainSearchFindsTheNearestOfRandomPalettes) {
  // Against a full distance scan: the nearest entry, the highest of ties, the
  // first exact match.
  velm::SetCpuFeatureOverride(0);
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 50; ++round) {
    const int count = 1 + byte(rng) % 40;
    std::vector<PALETTEENTRY> entries(count);
    // Masking leaves 32 levels per channel, so ties come up far more often than with full bytes.
    // The counts of 1 to 40 keep the rule for 256 entries out of this test.
    for (PALETTEENTRY& e : entries) e = Entry(RGB(byte(rng) & 0xF8, byte(rng) & 0xF8, byte(rng) & 0xF8));
    for (int n = 0; n < 50; ++n) {
      const COLORREF colour = RGB(byte(rng) & 0xF8, byte(rng) & 0xF8, byte(rng) & 0xF8);
      int expected = -1;
      // Above the largest possible distance, 3 * 255 * 255 = 195075, so the first entry is
      // accepted in any case.
      long best = 1L << 30;
      for (int i = 0; i < count; ++i) {
        const long dr = entries[i].peRed - GetRValue(colour), dg = entries[i].peGreen - GetGValue(colour),
                   db = entries[i].peBlue - GetBValue(colour);
        const long d = dr * dr + dg * dg + db * db;
        if (d == 0) {
          expected = i;
          break;
        }
        // Less or equal lets a later entry replace an earlier one at the same distance, while an
        // exact match has already ended the scan at its first place.
        if (d <= best) best = d, expected = i;
      }
      ASSERT_EQ(velm::FindNearestPaletteEntry(entries.data(), count, colour), expected) << round << "/" << n;
    }
  }
}

// ---- Per-thread lists -----------------------------------------------------

TEST_F(PaletteTest, ThreadsHaveSeparatePalettesForEqualColours) {
  const LogPalette256 lp = BasePalette();
  Held mine(AcquireSharedPalette(AsLog(lp)));
  ASSERT_NE(mine.get(), nullptr);
  SharedPalette* theirs = nullptr;
  SharedPalette* theirFirst = nullptr;
  // Starts as a value that is not null, so the later check proves that the acquire on the thread
  // without a list really returned null.
  SharedPalette* noList = reinterpret_cast<SharedPalette*>(1);
  OnOtherThread([&] {
    noList = AcquireSharedPalette(AsLog(lp));
    SharedPalette* d = InitThreadPalettes();
    theirs = AcquireSharedPalette(AsLog(lp));
    theirFirst = GetThreadFirstPalette();
    EXPECT_EQ(theirFirst, d);
    // GetThreadFirstPalette adds a reference for its caller, so each result has to be released
    // like an acquired palette.
    ReleasePalette(theirFirst);
    ReleasePalette(theirs);
    ReleaseThreadPalettes();
  });
  EXPECT_EQ(noList, nullptr);
  ASSERT_NE(theirs, nullptr);
  EXPECT_NE(theirs, mine.get());
  EXPECT_NE(theirFirst, threadDefault_);
  Held first(GetThreadFirstPalette());
  EXPECT_EQ(first.get(), threadDefault_);
}

TEST_F(PaletteTest, ListStartsAreCountedAndTheListsReferencesDropAtItsEnd) {
  velm::SetGuardPageMode(true);
  SharedPalette* d = nullptr;
  SharedPalette* afterFirstEnd = nullptr;
  int referencesTwice = 0;
  OnOtherThread([&] {
    d = InitThreadPalettes();
    // A second start gives the same palette with one more reference and must be matched by a
    // second end. Only that last end takes the list away.
    EXPECT_EQ(InitThreadPalettes(), d);
    referencesTwice = d->references;
    ReleaseThreadPalettes();
    afterFirstEnd = GetThreadFirstPalette();  // the list still stands
    ReleasePalette(afterFirstEnd);
    ReleaseThreadPalettes();
    EXPECT_EQ(GetThreadFirstPalette(), nullptr);
  });
  EXPECT_EQ(referencesTwice, 2);
  EXPECT_EQ(afterFirstEnd, d);
  EXPECT_TRUE(velmtest::IsInaccessible(d));  // nobody else held it: freed
}

TEST_F(PaletteTest, EndedListKeepsPalettesReferencedElsewhere) {
  velm::SetGuardPageMode(true);
  LogPalette256 lp = BasePalette();
  lp.palPalEntry[9] = Entry(RGB(9, 9, 9));
  SharedPalette* kept = nullptr;
  SharedPalette* dropped = nullptr;
  SharedPalette* theirDefault = nullptr;
  OnOtherThread([&] {
    theirDefault = InitThreadPalettes();
    kept = AcquireSharedPalette(AsLog(lp));
    // This one is not released on the thread, so its reference outlives the list and is given back
    // by the main thread at the end of the test.
    dropped = AcquireSharedPalette(AsLog(BasePalette()));
    ASSERT_EQ(BuildPaletteCache(kept), 1);
    // The count goes to 2 and the release below brings it back to 1. That one reference now
    // belongs to the main thread and keeps the palette alive when the list ends.
    AddPaletteReference(kept);  // handed to the main thread
    ReleasePalette(kept);
    ReleaseThreadPalettes();
  });
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(velmtest::IsInaccessible(theirDefault));
  // Still referenced though never released: kept, not freed under its holder.
  EXPECT_FALSE(velmtest::IsInaccessible(dropped));
  ASSERT_FALSE(velmtest::IsInaccessible(kept));
  EXPECT_EQ(kept->references, 1);
  EXPECT_EQ(ColourOf(kept->entries[9]), RGB(9, 9, 9));
  // The palette and its cache must stay usable after their list is gone, on a thread that did not
  // create them.
  EXPECT_EQ(GetNearestPaletteIndexCached(kept, RGB(9, 9, 9)), 9);
  // It is no palette of this thread's list.
  Held mine(AcquireSharedPalette(AsLog(lp)));
  EXPECT_NE(mine.get(), kept);
  // Its last release, on another thread, frees it.
  ReleasePalette(kept);
  EXPECT_TRUE(velmtest::IsInaccessible(kept));
  ReleasePalette(dropped);
  EXPECT_TRUE(velmtest::IsInaccessible(dropped));
}

TEST_F(PaletteTest, LastReleaseOnAnotherThreadLeavesThePaletteInItsList) {
  velm::SetGuardPageMode(true);
  const LogPalette256 lp = BasePalette();
  SharedPalette* p = AcquireSharedPalette(AsLog(lp));
  ASSERT_NE(p, nullptr);
  OnOtherThread([&] { ReleasePalette(p); });  // a thread without a list
  ASSERT_FALSE(velmtest::IsInaccessible(p));
  // A count of 0 does not free the palette here, because the releasing thread is not the one whose
  // list holds it. It stays there, ready to be found again.
  EXPECT_EQ(p->references, 0);
  // Having some list is not enough: the count goes to 1 and back to 0, but this thread's list does
  // not hold the palette, so it must survive this release as well.
  OnOtherThread([&] {  // a thread with a list of its own
    InitThreadPalettes();
    AddPaletteReference(p);
    ReleasePalette(p);
    ReleaseThreadPalettes();
  });
  ASSERT_FALSE(velmtest::IsInaccessible(p));
  // The owner finds it again, and its own last release frees it.
  SharedPalette* again = AcquireSharedPalette(AsLog(lp));
  EXPECT_EQ(again, p);
  EXPECT_EQ(p->references, 1);
  ReleasePalette(again);
  EXPECT_TRUE(velmtest::IsInaccessible(p));
}

TEST_F(PaletteTest, EndOfListFreesPalettesReleasedByOtherThreads) {
  velm::SetGuardPageMode(true);
  SharedPalette* p = nullptr;
  OnOtherThread([&] {
    InitThreadPalettes();
    p = AcquireSharedPalette(AsLog(BasePalette()));
    // The inner thread drops the only reference and leaves an unreferenced palette in the outer
    // thread's list, which the end of that list then has to clear away.
    std::thread([&] { ReleasePalette(p); }).join();
    EXPECT_FALSE(velmtest::IsInaccessible(p));
    ReleaseThreadPalettes();
  });
  EXPECT_TRUE(velmtest::IsInaccessible(p));
}

TEST(PaletteLists, FreeAllPalettesEndsEveryList) {
  velm::SetGuardPageMode(true);
  SharedPalette* mine = InitThreadPalettes();
  ASSERT_NE(mine, nullptr);
  // The flags fix the order: the main thread frees only after the other list exists, and the other
  // thread looks only after the freeing is done. Its checks therefore run on a thread whose list
  // was ended from outside.
  std::atomic<bool> started{false}, freed{false};
  SharedPalette* theirs = nullptr;
  std::thread other([&] {
    theirs = InitThreadPalettes();
    started = true;
    while (!freed) Sleep(1);
    EXPECT_EQ(GetThreadFirstPalette(), nullptr);
    EXPECT_EQ(AcquireSharedPalette(AsLog(BasePalette())), nullptr);
    ReleaseThreadPalettes();  // nothing left to end
  });
  while (!started) Sleep(1);
  velm::FreeAllPalettes();
  freed = true;
  other.join();
  EXPECT_TRUE(velmtest::IsInaccessible(mine));
  EXPECT_TRUE(velmtest::IsInaccessible(theirs));
  // The calling thread's own list ends too, so it needs no ReleaseThreadPalettes of its own and
  // the next start begins from nothing.
  EXPECT_EQ(GetThreadFirstPalette(), nullptr);
  // Lists start again afterwards.
  EXPECT_NE(InitThreadPalettes(), nullptr);
  ReleaseThreadPalettes();
}

TEST_F(PaletteTest, ConcurrentListStartsAndEnds) {
  // Threads start and end their lists and share one palette while the main
  // thread acquires and releases its own.
  const LogPalette256 lp = BasePalette();
  Held shared(AcquireSharedPalette(AsLog(lp)));
  ASSERT_NE(shared.get(), nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 6; ++w) {
    workers.emplace_back([&, w] {
      for (int round = 0; round < 150; ++round) {
        SharedPalette* d = InitThreadPalettes();
        LogPalette256 own = BasePalette();
        // Worker number and round make these colours unlike the shared palette and the main
        // thread's, which use 200 and 2 in the same entry. Nothing but the two acquires below
        // should thus lead to one object.
        own.palPalEntry[10] = Entry(RGB(w, round & 0xFF, 1));
        SharedPalette* a = AcquireSharedPalette(AsLog(own));
        SharedPalette* b = AcquireSharedPalette(AsLog(own));
        SharedPalette* first = GetThreadFirstPalette();
        // Failures are counted rather than asserted, so a bad round still gives back its
        // references and ends its list.
        if (!d || !a || a != b || first != d) ++failures;
        // Each round adds and drops one reference to a palette of the main thread's list. A lost
        // update would show in the final count, which must be 1.
        AddPaletteReference(shared.get());
        ReleasePalette(first);
        ReleasePalette(b);
        ReleasePalette(a);
        ReleasePalette(shared.get());
        ReleaseThreadPalettes();
      }
    });
  }
  std::thread ender([&] {  // threads that only start and end lists
    while (!stop) std::thread([] {
        InitThreadPalettes();
        ReleaseThreadPalettes();
      }).join();
  });
  for (int round = 0; round < 2000; ++round) {
    LogPalette256 own = BasePalette();
    own.palPalEntry[10] = Entry(RGB(200, round & 0xFF, 2));
    SharedPalette* a = AcquireSharedPalette(AsLog(own));
    SharedPalette* b = AcquireSharedPalette(AsLog(own));
    // Only this thread's list holds the palette, so no other thread can find it, and exactly the
    // two references taken here must be counted.
    if (!a || a != b || a->references != 2) ++failures;
    ReleasePalette(b);
    ReleasePalette(a);
  }
  for (std::thread& t : workers) t.join();
  // Set after the workers have been joined, so lists keep starting and ending for as long as any
  // other work goes on.
  stop = true;
  ender.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(shared->references, 1);
  Held again(AcquireSharedPalette(AsLog(lp)));
  EXPECT_EQ(again.get(), shared.get());
}

// ---- The library's thread attach and detach --------------------------------

namespace {
// MAKEINTRESOURCEA passes the number in place of a name, so GetProcAddress looks the export up by
// ordinal and gives null if there is none. F must match the real signature, since the casts check
// nothing.
template <typename F>
F Ordinal(HMODULE module, int ordinal) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
}
}  // namespace

TEST(PaletteDll, NewThreadsGetListsWhileTheMainThreadWorks) {
  HMODULE dll = LoadLibraryW(L"velmkit.dll");
  ASSERT_NE(dll, nullptr);
  using AcquireFn = SharedPalette* (*)(const LOGPALETTE*);
  using FirstFn = SharedPalette* (*)();
  using ReleaseFn = void (*)(SharedPalette*);
  using InitFn = SharedPalette* (*)();
  using EndFn = void (*)();
  auto acquire = Ordinal<AcquireFn>(dll, 128);
  auto first = Ordinal<FirstFn>(dll, 129);
  auto init = Ordinal<InitFn>(dll, 134);
  auto end = Ordinal<EndFn>(dll, 135);
  auto release = Ordinal<ReleaseFn>(dll, 394);
  ASSERT_TRUE(acquire && first && init && end && release);

  // The thread that loads a library gets its process attach, not a thread attach, so the main
  // thread starts its list itself and ends it before the library is freed.
  ASSERT_NE(init(), nullptr);
  constexpr int kWorkers = 4, kThreadsEach = 25;
  std::atomic<int> withList{0}, done{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWorkers; ++w) {
    threads.emplace_back([&] {
      for (int n = 0; n < kThreadsEach; ++n) {
        // Every pass makes a new thread, because an attach happens once in a thread's life. Four
        // workers with 25 threads each give the 100 lists expected below; the workers themselves
        // are not counted.
        std::thread([&] {
          // The library's thread attach started this thread's list.
          if (SharedPalette* p = first()) {
            ++withList;
            release(p);
          }
        }).join();
      }
      ++done;
    });
  }
  const LogPalette256 lp = BasePalette();
  int mainFailures = 0;
  // The main thread keeps acquiring until the last worker is done, so its work overlaps the
  // attaches and detaches however long they take.
  while (done < kWorkers) {
    SharedPalette* a = acquire(AsLog(lp));
    SharedPalette* b = acquire(AsLog(lp));
    if (!a || a != b) ++mainFailures;
    release(b);
    release(a);
  }
  // All threads must be gone before FreeLibrary, as their detach runs code of the library.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mainFailures, 0);
  EXPECT_EQ(withList.load(), kWorkers * kThreadsEach);
  end();
  FreeLibrary(dll);
}
