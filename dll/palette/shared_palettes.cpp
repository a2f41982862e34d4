// Shared palettes: per-thread lists of reference-counted 256-entry palettes,
// their nearest-index caches and GDI palettes, the library's built-in palettes
// and the rearrangement that puts the twenty system colours at their places.
//
// Ownership: a palette lives in the list of the thread that made it, and only
// that thread finds it again by its colours. Releasing the last reference frees
// a palette that sits in the calling thread's list. A palette released to 0 by
// another thread stays in its owner's list (the owner may find it again) and is
// freed when that list ends. A palette that is still referenced when its list
// ends is moved to the process-wide list of detached palettes and is freed by
// its last release, from whichever thread it comes. One lock guards all lists;
// reference counts change atomically, and the decision to free is taken under
// the lock, so a release cannot free a palette that its owner is handing out
// again at the same moment.
#include "palette/palettes.h"
#include "palette/cache_lanes.h"
#include "core/processor_features.h"
#include "velm/palette.h"

#include <windows.h>

#include <immintrin.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "velm/memory.h"

namespace velm {
namespace {

// ---- Built-in palettes ---------------------------------------------------

// The default 256-colour palette as RRGGBB; 0-9 and 246-255 are the twenty
// standard system colours.
constexpr uint32_t kDefaultColours[kPaletteEntries] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0xC0DCC0, 0xA6CAF0, 0xFFA700, 0xD78700, 0xB36B07, 0x8B4F07, 0x673707, 0x432307,
    0x27002F, 0x3B003F, 0x4F004F, 0x630057, 0x730057, 0x83005B, 0x970057, 0xA7004F,
    0xB70047, 0xCB003B, 0xCF002F, 0xD3001F, 0xDB0013, 0xDF0007, 0xE30000, 0xE71300,
    0xEF2300, 0xF33300, 0xF74300, 0xFF5700, 0xFF6300, 0xFF6F00, 0xFF7F00, 0xFF8B00,
    0xFF9700, 0xFFA300, 0xFFAF00, 0xFFBF00, 0xFFCB00, 0xFFD700, 0xFFE300, 0xFFEF00,
    0xFFFF01, 0xEFFF00, 0xDFFF00, 0xCFFF00, 0xBFFF00, 0xAFFF00, 0x9FFF00, 0x8FFF00,
    0x7FFF00, 0x6FFF00, 0x5FFF00, 0x4FFF00, 0x3FFF00, 0x2FFF00, 0x1FFF00, 0x0FFF00,
    0x01FF00, 0x00F300, 0x00E700, 0x00DF00, 0x00D300, 0x00C700, 0x00BF00, 0x00B300,
    0x00A700, 0x009B00, 0x008F00, 0x008300, 0x007B00, 0x006F00, 0x006300, 0x005B00,
    0x005300, 0x005B07, 0x00670B, 0x007313, 0x007B1F, 0x008727, 0x009337, 0x009B43,
    0x00A753, 0x00B363, 0x00BB73, 0x00C787, 0x00D39F, 0x00DFB3, 0x00E7CB, 0x00F3E3,
    0x01FFFF, 0x00E7FB, 0x00D3F7, 0x00BBF3, 0x00A7EF, 0x0093E7, 0x007FE3, 0x006FDF,
    0x005BDB, 0x004BD7, 0x0037D3, 0x0027CF, 0x0017CB, 0x0007C7, 0x0000C3, 0x0F00BF,
    0x1B00BB, 0x3300B3, 0x4B00AB, 0x5F00A3, 0x6F009B, 0x7F0093, 0x8B0087, 0x83006B,
    0x7B0053, 0x8B0063, 0x9B0073, 0xAB0087, 0xBB009B, 0xCB00B3, 0xDB00CB, 0xEB00E3,
    0xFF01FF, 0xFF00F3, 0xFF00E7, 0xFF00DB, 0xFF00CF, 0xFF00C7, 0xFF00BB, 0xFF00AF,
    0xFF00A3, 0xFF009B, 0xFF008F, 0xFF0083, 0xFF0077, 0xFF006B, 0xFF0063, 0xFF0057,
    0xFF004B, 0xFF003F, 0xFF0037, 0xFF002B, 0xFF001F, 0xFF0013, 0xFF0007, 0xFF0001,
    0xFEFEFE, 0xEFEFEF, 0xDFDFDF, 0xCFCFCF, 0xBFBFBF, 0xAFAFAF, 0x9F9F9F, 0x8F8F8F,
    0x7F7F7F, 0x6F6F6F, 0x5F5F5F, 0x4F4F4F, 0x3F3F3F, 0x2F2F2F, 0x1F1F1F, 0x0F0F0F,
    0x080000, 0xFFF3E7, 0xF7E3D3, 0xEFD7BF, 0xE7C7AB, 0xDFBB9B, 0xD7AF8B, 0xCFA37B,
    0xC7976B, 0xBF8B5F, 0xB77F4F, 0xAF7743, 0xA76B37, 0x9F632F, 0x975723, 0x8F4F1B,
    0x874713, 0x080000, 0xFB0000, 0xEF0007, 0xE3000F, 0xD70017, 0xCF001B, 0xC30023,
    0xB70027, 0xAB002B, 0xA3002F, 0x97002F, 0x8B0033, 0x830033, 0x770033, 0x6B0033,
    0x5F002F, 0x57002F, 0x0000BF, 0x000097, 0x000073, 0x00005B, 0x00003F, 0x080000,
    0xFF003B, 0xFF1F63, 0xFF438F, 0xFF639F, 0xFF87BF, 0xFFA7CF, 0xFFCBFF, 0x874713,
    0x733B0F, 0x63330B, 0x532B0B, 0x432307, 0x331B07, 0x1F0F00, 0x0F0700, 0x080000,
    0x87C3D3, 0x67ABBF, 0x4B9BAF, 0x2F879B, 0x1B738B, 0x0B6377, 0x005367, 0x003F4F,
    0x002F3B, 0xFF01FF, 0x080000, 0x080000, 0x080000, 0x080000, 0x080000, 0x080000,
    0x080000, 0x080000, 0x080000, 0x080000, 0x080000, 0x080000, 0xFFFBF0, 0xA0A0A4,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

constexpr uint32_t kStandard16[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                      0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                      0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

constexpr PALETTEENTRY EntryFromRgb(uint32_t rrggbb, BYTE flags) {
  return PALETTEENTRY{static_cast<BYTE>(rrggbb >> 16), static_cast<BYTE>(rrggbb >> 8),
                      static_cast<BYTE>(rrggbb), flags};
}

constexpr LogPalette256 MakeDefaultPalette() {
  LogPalette256 p{};
  p.palVersion = 0x300;
  p.palNumEntries = kPaletteEntries;
  for (int i = 0; i < kPaletteEntries; ++i)
    p.palPalEntry[i] = EntryFromRgb(kDefaultColours[i], (i >= 10 && i < 246) ? PC_NOCOLLAPSE : 0);
  return p;
}

constexpr LogPalette256 MakePalette16() {
  LogPalette256 p{};
  p.palVersion = 0x300;
  p.palNumEntries = 16;
  for (int i = 0; i < 16; ++i) p.palPalEntry[i] = EntryFromRgb(kStandard16[i], 0);
  return p;
}

constexpr LogPalette256 MakePalette2() {
  LogPalette256 p{};
  p.palVersion = 0x300;
  p.palNumEntries = 2;
  p.palPalEntry[0] = EntryFromRgb(0x000000, 0);
  p.palPalEntry[1] = EntryFromRgb(0xFFFFFF, 0);
  return p;
}

// Constant-initialized: valid before any code of the library runs.
LogPalette256 g_defaultPalette = MakeDefaultPalette();
LogPalette256 g_palette16 = MakePalette16();
LogPalette256 g_palette2 = MakePalette2();

// Positions of the twenty system colours in a 256-entry palette.
inline int SystemSlot(int n) { return n < 10 ? n : 236 + n; }

// ---- Lists ---------------------------------------------------------------

// One thread's palettes. `held` are the references that the list's starts took
// on the thread's default palette; they are dropped when the list ends.
struct ThreadPaletteList {
  uint32_t processId;
  uint32_t threadId;
  int32_t count;
  int32_t capacity;
  SharedPalette** palettes;
  int32_t references;
  int32_t heldCount;
  int32_t heldCapacity;
  SharedPalette** held;
};

SRWLOCK g_lock = SRWLOCK_INIT;
ThreadPaletteList* g_lists = nullptr;  // guarded by g_lock
int g_listCount = 0;
int g_listCapacity = 0;
SharedPalette** g_detached = nullptr;  // referenced palettes of ended lists
int g_detachedCount = 0;
int g_detachedCapacity = 0;

class LockGuard {
 public:
  LockGuard() { AcquireSRWLockExclusive(&g_lock); }
  ~LockGuard() { ReleaseSRWLockExclusive(&g_lock); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
};

// Makes room for one more item in a growable array (grown by `step`).
template <typename T>
bool Reserve(T** items, int count, int* capacity, int step) {
  if (count < *capacity) return true;
  if (!MemReallocT(static_cast<size_t>(*capacity) + step, items)) return false;
  *capacity += step;
  return true;
}

template <typename T>
bool RemoveItem(T** items, int* count, T item) {
  for (int i = 0; i < *count; ++i) {
    if ((*items)[i] != item) continue;
    std::memmove(*items + i, *items + i + 1, sizeof(T) * (*count - i - 1));
    --*count;
    return true;
  }
  return false;
}

ThreadPaletteList* FindCallerList() {
  const uint32_t pid = GetCurrentProcessId();
  const uint32_t tid = GetCurrentThreadId();
  for (int i = 0; i < g_listCount; ++i)
    if (g_lists[i].processId == pid && g_lists[i].threadId == tid) return &g_lists[i];
  return nullptr;
}

int32_t AddReference(SharedPalette* palette) {
  return __atomic_add_fetch(&palette->references, 1, __ATOMIC_ACQ_REL);
}
int32_t DropReference(SharedPalette* palette) {
  return __atomic_sub_fetch(&palette->references, 1, __ATOMIC_ACQ_REL);
}

// Frees the object with its cache and GDI palette. Called outside the lock.
void FreePaletteObject(SharedPalette* palette) {
  MemFreeT(&palette->cache);
  if (palette->gdiPalette) DeleteObject(palette->gdiPalette);
  MemFreeT(&palette);
}

// ---- Colours -------------------------------------------------------------

inline uint32_t Rgb24(const PALETTEENTRY& e) {
  return static_cast<uint32_t>(e.peRed) | (static_cast<uint32_t>(e.peGreen) << 8) |
         (static_cast<uint32_t>(e.peBlue) << 16);
}
constexpr uint32_t kNearBlack = 0x000008;  // red 8, green 0, blue 0

// Two entries are equal when their colours are, or (but for entry 0) when one
// is black and the other red 8, which is what a black entry becomes.
inline bool EntriesEqual(const PALETTEENTRY& a, const PALETTEENTRY& b, int index) {
  const uint32_t ca = Rgb24(a), cb = Rgb24(b);
  if (ca == cb) return true;
  if (index == 0) return false;
  return (ca == 0 && cb == kNearBlack) || (ca == kNearBlack && cb == 0);
}

// Colour equality of a palette and `count` entries. Entry 10 is compared first,
// as most palettes that differ already differ there.
bool SameColours(const SharedPalette* palette, const PALETTEENTRY* entries, int count) {
  if (palette->entryCount != count) return false;
  if (count > 10 && !EntriesEqual(palette->entries[10], entries[10], 10)) return false;
  for (int i = 0; i < count; ++i)
    if (!EntriesEqual(palette->entries[i], entries[i], i)) return false;
  return true;
}

SharedPalette* FindEqual(const ThreadPaletteList* list, const PALETTEENTRY* entries, int count) {
  for (int i = 0; i < list->count; ++i)
    if (SameColours(list->palettes[i], entries, count)) return list->palettes[i];
  return nullptr;
}

// Entries that a LOGPALETTE supplies: its count, at most 256; 0 is refused.
int UsableCount(const LOGPALETTE* logPalette) {
  const int count = logPalette->palNumEntries;
  return count > kPaletteEntries ? kPaletteEntries : count;
}

// AcquireSharedPalette with the lock held.
SharedPalette* AcquireLocked(const LOGPALETTE* logPalette) {
  ThreadPaletteList* list = FindCallerList();
  if (!list) return nullptr;
  const int count = UsableCount(logPalette);
  if (count < 1) return nullptr;
  if (SharedPalette* found = FindEqual(list, logPalette->palPalEntry, count)) {
    AddReference(found);
    return found;
  }

  SharedPalette* palette = nullptr;
  if (!MemAllocZeroT(1, &palette)) return nullptr;
  palette->version = logPalette->palVersion;
  palette->entryCount = static_cast<uint16_t>(count);
  std::memcpy(palette->entries, logPalette->palPalEntry, sizeof(PALETTEENTRY) * count);
  // Only entry 0 stays pure black: it is the transparent colour of 8-bit images.
  for (int i = 0; i < kPaletteEntries; ++i) {
    PALETTEENTRY& e = palette->entries[i];
    e.peFlags = 0;
    if (i != 0 && Rgb24(e) == 0) e.peRed = 8;
  }
  if (SharedPalette* found = FindEqual(list, palette->entries, count)) {
    MemFreeT(&palette);
    AddReference(found);
    return found;
  }
  palette->cache = nullptr;
  palette->gdiPalette = nullptr;
  palette->references = 1;
  palette->blackIndex = count > 1 ? 1 + FindNearestPaletteEntry(palette->entries + 1, count - 1, 0) : 0;
  if (!Reserve(&list->palettes, list->count, &list->capacity, 8)) {
    MemFreeT(&palette);
    return nullptr;
  }
  list->palettes[list->count++] = palette;
  return palette;
}

}  // namespace

LogPalette256* DefaultPalette() { return &g_defaultPalette; }
LogPalette256* Palette16() { return &g_palette16; }
LogPalette256* Palette2() { return &g_palette2; }

void SetDefaultPaletteEntries(int first, const PALETTEENTRY* entries, int count) {
  if (!entries || first < 0 || count <= 0 || count > kPaletteEntries - first) return;
  LockGuard lock;
  std::memcpy(&g_defaultPalette.palPalEntry[first], entries, sizeof(PALETTEENTRY) * static_cast<size_t>(count));
}

void FreeAllPalettes() {
  ThreadPaletteList* lists;
  int listCount;
  SharedPalette** detached;
  int detachedCount;
  {
    LockGuard lock;
    lists = g_lists;
    listCount = g_listCount;
    detached = g_detached;
    detachedCount = g_detachedCount;
    g_lists = nullptr;
    g_listCount = g_listCapacity = 0;
    g_detached = nullptr;
    g_detachedCount = g_detachedCapacity = 0;
  }
  for (int i = 0; i < listCount; ++i) {
    for (int k = 0; k < lists[i].count; ++k) FreePaletteObject(lists[i].palettes[k]);
    MemFreeT(&lists[i].palettes);
    MemFreeT(&lists[i].held);
  }
  MemFreeT(&lists);
  for (int k = 0; k < detachedCount; ++k) FreePaletteObject(detached[k]);
  MemFreeT(&detached);
}

void PaletteToRGBQuads(RGBQUAD* out, const PALETTEENTRY* in, int count) {
  if (!out || !in) return;
  for (int i = 0; i < count; ++i) {
    const PALETTEENTRY e = in[i];
    out[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
  }
}

void RGBQuadsToPalette(PALETTEENTRY* out, const RGBQUAD* in, int count) {
  if (!out || !in) return;
  for (int i = 0; i < count; ++i) {
    const RGBQUAD q = in[i];
    out[i] = PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
  }
}

}  // namespace velm

using namespace velm;

extern "C" SharedPalette* AcquireSharedPalette(const LOGPALETTE* logPalette) {
  if (!logPalette) return nullptr;
  LockGuard lock;
  return AcquireLocked(logPalette);
}

extern "C" SharedPalette* AddPaletteReference(SharedPalette* palette) {
  if (palette) AddReference(palette);
  return palette;
}

extern "C" void ReleasePalette(SharedPalette* palette) {
  if (!palette) return;
  SharedPalette* toFree = nullptr;
  {
    LockGuard lock;
    if (DropReference(palette) != 0) return;
    ThreadPaletteList* list = FindCallerList();
    if ((list && RemoveItem(&list->palettes, &list->count, palette)) ||
        RemoveItem(&g_detached, &g_detachedCount, palette))
      toFree = palette;
  }
  if (toFree) FreePaletteObject(toFree);
}

extern "C" void ReleaseSharedPalette(SharedPalette* palette) { ReleasePalette(palette); }

extern "C" HPALETTE GetPaletteHandle(SharedPalette* palette) {
  if (!palette) return nullptr;
  HPALETTE existing = __atomic_load_n(&palette->gdiPalette, __ATOMIC_ACQUIRE);
  if (existing) return existing;
  LogPalette256 copy;
  copy.palVersion = palette->version;
  copy.palNumEntries = palette->entryCount;
  std::memcpy(copy.palPalEntry, palette->entries, sizeof(copy.palPalEntry));
  for (int i = 10; i < 246; ++i) copy.palPalEntry[i].peFlags = PC_NOCOLLAPSE;
  HPALETTE made = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&copy));
  if (!made) return nullptr;
  // Another thread may have made one meanwhile: the first stored stays.
  if (!__atomic_compare_exchange_n(&palette->gdiPalette, &existing, made, false, __ATOMIC_ACQ_REL,
                                   __ATOMIC_ACQUIRE)) {
    DeleteObject(made);
    return existing;
  }
  return made;
}

extern "C" int BuildPaletteCache(SharedPalette* palette) {
  if (!palette) return 0;
  if (__atomic_load_n(&palette->cache, __ATOMIC_ACQUIRE)) return 1;
  uint8_t* cache = nullptr;
  if (!MemAllocZeroT(kPaletteCacheSize, &cache)) return 0;
  // Every entry answers for its own key; a later entry wins a shared key.
  for (int i = 0; i < palette->entryCount; ++i)
    cache[PaletteCacheKey(Rgb24(palette->entries[i]))] = static_cast<uint8_t>(i);
  uint8_t* expected = nullptr;
  if (!__atomic_compare_exchange_n(&palette->cache, &expected, cache, false, __ATOMIC_ACQ_REL,
                                   __ATOMIC_ACQUIRE))
    MemFreeT(&cache);
  return 1;
}

namespace {
// Cache byte at the colour's key; 0 means not computed yet: search and store.
// Index 0 is stored as 0, so a colour whose nearest entry is 0 is searched
// again each time.
int LookUpCache(SharedPalette* palette, uint8_t* cache, COLORREF colour) {
  uint8_t& slot = cache[PaletteCacheKey(colour)];
  if (slot) return slot;
  const int index = FindNearestPaletteEntry(palette->entries, palette->entryCount, colour);
  slot = static_cast<uint8_t>(index);
  return index;
}

// The cached nearest index of a colour, `cache` being the palette's cache as
// loaded by the caller (or null).
inline int NearestCached(SharedPalette* palette, uint8_t* cache, COLORREF colour) {
  if ((colour & 0xFFFFFF) == 0) return 0;
  const int direct = colour & 0xFF;
  if (direct < palette->entryCount && Rgb24(palette->entries[direct]) == colour) return direct;
  if (!cache) return FindNearestPaletteEntry(palette->entries, palette->entryCount, colour);
  return LookUpCache(palette, cache, colour);
}
}  // namespace

extern "C" int GetNearestPaletteIndexCached(SharedPalette* palette, COLORREF colour) {
  if (!palette) return 0;
  return NearestCached(palette, __atomic_load_n(&palette->cache, __ATOMIC_ACQUIRE), colour);
}

namespace {

// Eight pixels at a time with 256-bit gathers: black, the direct entry and
// the cache slot of every colour at once, the same answers the colours get
// one by one. A block where a colour has no answer in the cache yet is left
// to the caller (its search writes the cache, which the later colours of
// the block may read). Returns the pixels done.
__attribute__((target("avx2"))) int NearestIndexesOfRow32Wide(const SharedPalette* palette, const uint8_t* cache,
                                                              const uint8_t* pixels, int count, uint8_t* out) {
  // Bytes blue, green, red, X -> the COLORREF red | green << 8 | blue << 16.
  const __m256i toColorref = _mm256_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1,  //
                                              2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
  const __m256i low8 = _mm256_set1_epi32(0xFF), low24 = _mm256_set1_epi32(0xFFFFFF);
  const __m256i entryCount = _mm256_set1_epi32(palette->entryCount);
  const int* entries = reinterpret_cast<const int*>(palette->entries);
  const int* cacheWords = reinterpret_cast<const int*>(cache);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i c =
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 4 * i)), toColorref);
    const __m256i black = _mm256_cmpeq_epi32(c, _mm256_setzero_si256());
    const __m256i index = _mm256_and_si256(c, low8);
    const __m256i entry = _mm256_and_si256(_mm256_i32gather_epi32(entries, index, 4), low24);
    const __m256i direct = _mm256_and_si256(_mm256_cmpgt_epi32(entryCount, index), _mm256_cmpeq_epi32(entry, c));
    const __m256i slot = CacheSlots8(cacheWords, c);
    const __m256i answered = _mm256_or_si256(_mm256_or_si256(black, direct),
                                             _mm256_xor_si256(_mm256_cmpeq_epi32(slot, _mm256_setzero_si256()),
                                                              _mm256_set1_epi32(-1)));
    if (_mm256_movemask_epi8(answered) != -1) break;
    StoreEightIndexes(out + i, _mm256_andnot_si256(black, _mm256_blendv_epi8(slot, index, direct)));
  }
  return i;
}

}  // namespace

namespace velm {
void NearestIndexesOfRow32(SharedPalette* palette, const uint8_t* pixels, int count, uint8_t* out) {
  if (!palette) {
    std::memset(out, 0, static_cast<size_t>(count > 0 ? count : 0));
    return;
  }
  uint8_t* cache = __atomic_load_n(&palette->cache, __ATOMIC_ACQUIRE);
  const bool wide = cache && WideVectors();
  // Runs of one colour take the answer once; black (where every run of
  // answers starts) is 0.
  COLORREF last = 0;
  uint8_t lastIndex = 0;
  for (int i = 0; i < count; ++i, pixels += 4) {
    if (wide && (i & 7) == 0) {
      const int done = NearestIndexesOfRow32Wide(palette, cache, pixels, count - i, out + i);
      i += done;
      pixels += 4 * done;
      if (i >= count) break;
      last = 0;
      lastIndex = 0;
    }
    const COLORREF colour = pixels[2] | (static_cast<COLORREF>(pixels[1]) << 8) | (static_cast<COLORREF>(pixels[0]) << 16);
    if (colour != last) {
      last = colour;
      lastIndex = static_cast<uint8_t>(NearestCached(palette, cache, colour));
    }
    out[i] = lastIndex;
  }
}
}  // namespace velm

extern "C" int GetNearestIndexFromCache(SharedPalette* palette, COLORREF colour) {
  if (!palette) return 0;
  uint8_t* cache = __atomic_load_n(&palette->cache, __ATOMIC_ACQUIRE);
  if (!cache) return FindNearestPaletteEntry(palette->entries, palette->entryCount, colour);
  return LookUpCache(palette, cache, colour);
}

extern "C" void CopyPaletteEntries(const SharedPalette* palette, PALETTEENTRY* out, int first, int count) {
  if (!palette || !out) return;
  for (int k = 0; k < count; ++k) {
    const long long index = static_cast<long long>(first) + k;
    if (index >= 0 && index < kPaletteEntries) out[k] = palette->entries[index];
  }
}

extern "C" SharedPalette* GetThreadFirstPalette() {
  LockGuard lock;
  ThreadPaletteList* list = FindCallerList();
  if (!list || list->count == 0) return nullptr;
  AddReference(list->palettes[0]);
  return list->palettes[0];
}

namespace {

// Nearest of positions [first, end) by the sum of channel differences; an exact
// match ends the search and ties keep the lower position.
int NearestBySum(const PALETTEENTRY* entries, int first, int end, const PALETTEENTRY& colour) {
  int best = first;
  int bestDistance = INT32_MAX;
  for (int i = first; i < end; ++i) {
    const int d = abs(entries[i].peRed - colour.peRed) + abs(entries[i].peGreen - colour.peGreen) +
                  abs(entries[i].peBlue - colour.peBlue);
    if (d == 0) return i;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

int ExactMatch(const PALETTEENTRY* entries, int first, int end, const PALETTEENTRY& colour) {
  for (int i = first; i < end; ++i)
    if (Rgb24(entries[i]) == Rgb24(colour)) return i;
  return -1;
}

}  // namespace

extern "C" int BuildSystemColorPalette(PALETTEENTRY* out, const PALETTEENTRY* in, uint8_t* table) {
  if (!out || !in) return 0;
  PALETTEENTRY system[20];
  {
    LockGuard lock;
    for (int n = 0; n < 20; ++n) system[n] = g_defaultPalette.palPalEntry[SystemSlot(n)];
  }
  if (out != in) std::memmove(out, in, sizeof(PALETTEENTRY) * kPaletteEntries);
  uint8_t ownTable[kPaletteEntries];
  uint8_t* map = table ? table : ownTable;
  for (int i = 0; i < kPaletteEntries; ++i) map[i] = static_cast<uint8_t>(i);

  bool changed = false;
  // Brings the colour at position j to position i. When the colour now at i is
  // also found elsewhere, its pixels can go there and nothing needs to move.
  auto bring = [&](int i, int j) {
    if (j == i) return;
    changed = true;
    for (int k = 0; k < kPaletteEntries; ++k) {
      if (k != i && Rgb24(out[k]) == Rgb24(out[i])) {
        map[i] = static_cast<uint8_t>(k);
        return;
      }
    }
    std::swap(out[i], out[j]);
    std::swap(map[i], map[j]);
  };
  for (int i = 0; i < 10; ++i) bring(i, NearestBySum(out, i, kPaletteEntries, system[i]));
  for (int i = 246; i < kPaletteEntries; ++i) {
    const PALETTEENTRY& colour = system[i - 236];
    int j = ExactMatch(out, i, kPaletteEntries, colour);
    if (j < 0) j = NearestBySum(out, 10, 246, colour);
    bring(i, j);
  }

  for (int n = 0; n < 20; ++n) out[SystemSlot(n)] = system[n];
  for (int i = 0; i < kPaletteEntries; ++i) {
    PALETTEENTRY& e = out[i];
    const bool middle = i >= 10 && i < 246;
    e.peFlags = middle ? PC_NOCOLLAPSE : 0;
    // Near-black middle entries would share the cache key of black.
    if (middle && PaletteCacheKey(Rgb24(e)) == 0) {
      e.peRed = 8;
      e.peGreen = 0;
      e.peBlue = 0;
    }
  }
  return changed ? 1 : 0;
}

extern "C" SharedPalette* AcquireSystemColorPalette(SharedPalette* palette, uint8_t* table) {
  if (!palette) return nullptr;
  LogPalette256 arranged;
  arranged.palVersion = 0x300;
  arranged.palNumEntries = kPaletteEntries;
  BuildSystemColorPalette(arranged.palPalEntry, palette->entries, table);
  bool same = true;
  for (int i = 0; i < kPaletteEntries && same; ++i)
    same = Rgb24(arranged.palPalEntry[i]) == Rgb24(palette->entries[i]);
  if (!same) {
    if (SharedPalette* result = AcquireSharedPalette(reinterpret_cast<const LOGPALETTE*>(&arranged)))
      return result;
  }
  AddReference(palette);
  return palette;
}

namespace {

// On a palettized screen, the system's own entries take the places of the
// standard colours: all 16 on a 16-colour screen, the twenty fixed ones on a
// 256-colour screen.
void ReadSystemPalette() {
  HDC dc = GetDC(nullptr);
  if (!dc) return;
  PALETTEENTRY system[kPaletteEntries];
  int colours = 0;
  if (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) {
    const int bits = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
    if (bits == 4 || bits == 8) colours = 1 << bits;
    if (colours && GetSystemPaletteEntries(dc, 0, colours, system) != static_cast<UINT>(colours))
      colours = 0;
  }
  ReleaseDC(nullptr, dc);
  if (!colours) return;
  LockGuard lock;
  if (colours == 16) {
    for (int i = 0; i < 16; ++i) g_palette16.palPalEntry[i] = PALETTEENTRY{system[i].peRed, system[i].peGreen, system[i].peBlue, 0};
  } else {
    for (int n = 0; n < 20; ++n) {
      const PALETTEENTRY& e = system[SystemSlot(n)];
      g_defaultPalette.palPalEntry[SystemSlot(n)] = PALETTEENTRY{e.peRed, e.peGreen, e.peBlue, 0};
    }
  }
}

BOOL CALLBACK SetUpProcessPalettes(PINIT_ONCE, PVOID, PVOID*) {
  {
    LockGuard lock;
    g_defaultPalette.palVersion = 0x300;
    g_defaultPalette.palNumEntries = kPaletteEntries;
    g_palette16.palVersion = 0x300;
    g_palette16.palNumEntries = 16;
  }
  ReadSystemPalette();
  return TRUE;
}

INIT_ONCE g_processPalettesOnce = INIT_ONCE_STATIC_INIT;

}  // namespace

bool velm::ProcessPalettesReady() {
  BOOL pending = FALSE;
  return InitOnceBeginInitialize(&g_processPalettesOnce, INIT_ONCE_CHECK_ONLY, &pending, nullptr) && !pending;
}

// The screen's palette is read by the first list start of the process only:
// later starts run for new threads under the loader lock, where a call into the
// display is unsafe, and rewriting the built-in palettes then would change them
// under threads that read them.
extern "C" SharedPalette* InitThreadPalettes() {
  InitOnceExecuteOnce(&g_processPalettesOnce, SetUpProcessPalettes, nullptr, nullptr);

  LockGuard lock;
  ThreadPaletteList* list = FindCallerList();
  if (list) {
    ++list->references;
  } else {
    if (!Reserve(&g_lists, g_listCount, &g_listCapacity, 4)) return nullptr;
    list = &g_lists[g_listCount++];
    *list = ThreadPaletteList{GetCurrentProcessId(), GetCurrentThreadId(), 0, 0, nullptr, 1, 0, 0, nullptr};
  }
  // The reference taken here is the list's; room for it is made first, so that
  // an acquired reference is always recorded.
  if (!Reserve(&list->held, list->heldCount, &list->heldCapacity, 4)) return nullptr;
  SharedPalette* palette = AcquireLocked(reinterpret_cast<const LOGPALETTE*>(&g_defaultPalette));
  if (palette) list->held[list->heldCount++] = palette;
  return palette;
}

extern "C" void ReleaseThreadPalettes() {
  SharedPalette** palettes;
  int toFree = 0;
  {
    LockGuard lock;
    ThreadPaletteList* list = FindCallerList();
    if (!list || --list->references > 0) return;
    for (int k = 0; k < list->heldCount; ++k) DropReference(list->held[k]);
    MemFreeT(&list->held);
    palettes = list->palettes;
    // Palettes still referenced elsewhere outlive the list; the others are freed
    // below, once the lock is given back. Should the detached list not grow, a
    // referenced palette is left allocated rather than freed under its holder.
    for (int k = 0; k < list->count; ++k) {
      SharedPalette* p = palettes[k];
      if (__atomic_load_n(&p->references, __ATOMIC_ACQUIRE) <= 0) {
        palettes[toFree++] = p;
      } else if (Reserve(&g_detached, g_detachedCount, &g_detachedCapacity, 8)) {
        g_detached[g_detachedCount++] = p;
      }
    }
    const int index = static_cast<int>(list - g_lists);
    std::memmove(g_lists + index, g_lists + index + 1, sizeof(ThreadPaletteList) * (g_listCount - index - 1));
    if (--g_listCount == 0) {
      MemFreeT(&g_lists);
      g_listCapacity = 0;
    }
  }
  for (int k = 0; k < toFree; ++k) FreePaletteObject(palettes[k]);
  MemFreeT(&palettes);
}
