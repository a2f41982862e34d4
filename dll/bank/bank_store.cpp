// The bank store: tables, handles, items, reference counts and sharing of
// identical items, and the exported bank operations.
#include "bank/bank_store.h"

#include <immintrin.h>
#include <cstring>

#include "core/memory_internal.h"
#include "core/processor_features.h"
#include "media/media_context.h"
#include "velm/memory.h"
#include "velm/surface.h"

namespace velm {
namespace {

// The largest item block the store makes (header, data and slack).
constexpr uint64_t kMaxItemBytes = 0x7FFFFFF0;
// Slots that a table block can hold without its size overflowing.
constexpr uint32_t kMaxSlots = (0x7FFFFFF0u - offsetof(BankTable, items)) / sizeof(BankItem*);

BankItemRelease g_release[kBankNumbers] = {};

bool ValidBank(int bank) { return bank >= 0 && bank < kBankNumbers; }

// A bank's items changed: its stamp takes the next value of one counter of
// the library, so no stamp value is ever seen twice, even by a context made
// where a destroyed one lay.
void NoteChange(MediaContext* context, int bank) {
  static volatile LONG64 changes = 0;
  context->bankStamps[bank] = static_cast<uint64_t>(InterlockedIncrement64(&changes));
}

size_t TableBytes(uint32_t capacity) { return offsetof(BankTable, items) + size_t{capacity} * sizeof(BankItem*); }

BankTable* MakeTable(uint32_t capacity) {
  if (capacity == 0 || capacity > kMaxSlots) return nullptr;
  void* block = nullptr;
  if (!MemAllocZero(TableBytes(capacity), &block)) return nullptr;
  auto* table = static_cast<BankTable*>(block);
  table->capacity = capacity;
  return table;
}

void FreeItems(MediaContext* context, BankTable* table, int bank) {
  for (uint32_t i = 0; i < table->capacity; ++i) {
    if (!table->items[i]) continue;
    if (g_release[bank]) g_release[bank](context, i + 1, table->items[i]);
    FreeBankItem(table->items[i]);
    table->items[i] = nullptr;
  }
}

void FreeOneBank(MediaContext* context, int bank) {
  BankTable* table = context->banks[bank];
  if (!table) return;
  FreeItems(context, table, bank);
  NoteChange(context, bank);
  void* block = table;
  MemFree(&block);
  context->banks[bank] = nullptr;
}

// Fills a new item: a copy of the source, or a zeroed header with the sizes
// and one reference.
void FillItem(BankItem* item, uint32_t headerSize, uint32_t dataSize, int options, const BankItem* source) {
  if (source) {
    std::memcpy(item, source, size_t{headerSize} + dataSize);
    return;
  }
  if (!(options & kBankZeroFill)) std::memset(item, 0, headerSize < sizeof(BankItem) ? sizeof(BankItem) : headerSize);
  item->headerSize = headerSize;
  item->dataSize = dataSize;
  item->refCount = 1;
}

// The context's banks go with it: images (with their masks and surfaces),
// fonts, then sounds.
void FreeContextBanks(MediaContext* context) {
  FreeBank(context, BANK_IMAGES);
  FreeBank(context, BANK_FONTS);
  FreeBank(context, BANK_SOUNDS);
}

}  // namespace

void SetBankItemRelease(int bank, BankItemRelease release) {
  if (ValidBank(bank)) g_release[bank] = release;
}

BankTable* FindBankTable(MediaContext* context, int bank) {
  if (!context || !ValidBank(bank)) return nullptr;
  return context->banks[bank];
}

BankTable* CreateBankTable(MediaContext* context, int bank, uint32_t capacity) {
  if (!context || !ValidBank(bank)) return nullptr;
  if (context->banks[bank]) return context->banks[bank];
  BankTable* table = MakeTable(capacity);
  if (!table) return nullptr;
  MediaContextHooks().freeBanks = FreeContextBanks;
  context->banks[bank] = table;
  return table;
}

BankTable* GrowBankTable(MediaContext* context, int bank, uint32_t minimum) {
  BankTable* old = FindBankTable(context, bank);
  if (!old) return nullptr;
  if (old->capacity >= minimum) return old;
  const uint64_t rounded = (uint64_t{minimum} + kBankGrowth - 1) / kBankGrowth * kBankGrowth;
  if (rounded > kMaxSlots) return nullptr;
  BankTable* table = MakeTable(static_cast<uint32_t>(rounded));
  if (!table) return nullptr;
  table->count = old->count;
  table->flags = old->flags;
  table->firstFree = old->firstFree;
  const uint32_t kept = old->count < old->capacity ? old->count : old->capacity;
  std::memcpy(table->items, old->items, size_t{kept} * sizeof(BankItem*));
  void* block = old;
  MemFree(&block);
  context->banks[bank] = table;
  return table;
}

BankItem* AllocBankItem(uint64_t size, int options) {
  const uint64_t bytes = (size + 15) & ~uint64_t{7};
  if (size > kMaxItemBytes || bytes < sizeof(BankItem)) return nullptr;
  void* block = nullptr;
  const int ok = (options & kBankZeroFill) ? MemAllocZero(static_cast<size_t>(bytes), &block)
                                           : MemAlloc(static_cast<size_t>(bytes), &block);
  return ok ? static_cast<BankItem*>(block) : nullptr;
}

void FreeBankItem(BankItem* item) {
  // An image of a size loaded and released again gets the same block back.
  void* block = item;
  MemFreeKeepingLarge(&block);
}

uint32_t AddBankItem(MediaContext* context, int bank, uint32_t headerSize, uint32_t dataSize, int options,
                     const BankItem* source) {
  if (!context || !ValidBank(bank) || headerSize < sizeof(BankItem)) return 0;
  BankTable* table = CreateBankTable(context, bank, kBankGrowth);
  if (!table) return 0;
  uint32_t slot;
  if (options & kBankPutAfterLast) {
    slot = table->capacity;
    while (slot > 0 && !table->items[slot - 1]) --slot;
  } else {
    slot = table->firstFree;
    while (slot < table->capacity && table->items[slot]) ++slot;
    if (slot < table->capacity) table->firstFree = slot;
  }
  if (slot >= table->capacity) {
    if (slot == UINT32_MAX) return 0;
    table = GrowBankTable(context, bank, slot + 1);
    if (!table) return 0;
  }
  BankItem* item = AllocBankItem(uint64_t{headerSize} + dataSize, options);
  if (!item) return 0;
  FillItem(item, headerSize, dataSize, options, source);
  table->items[slot] = item;
  NoteChange(context, bank);
  if (table->firstFree == slot) table->firstFree = slot + 1;
  if (table->count < slot + 1) table->count = slot + 1;
  return slot + 1;
}

uint32_t SetBankItem(MediaContext* context, int bank, uint32_t handle, uint32_t headerSize, uint32_t dataSize,
                     int options, const BankItem* source) {
  if (!context || !ValidBank(bank) || handle == 0 || headerSize < sizeof(BankItem)) return 0;
  BankTable* table = context->banks[bank];
  if (!table) {
    table = CreateBankTable(context, bank, handle > kBankGrowth ? handle : uint32_t{kBankGrowth});
    if (!table) return 0;
  }
  if (handle > table->capacity) {
    table = GrowBankTable(context, bank, handle);
    if (!table) return 0;
  }
  BankItem* item = AllocBankItem(uint64_t{headerSize} + dataSize, options);
  if (!item) return 0;
  // The source may be the item being replaced: copy it before freeing it.
  FillItem(item, headerSize, dataSize, options, source);
  BankItem*& slot = table->items[handle - 1];
  item->refCount = slot ? slot->refCount : 0;
  FreeBankItem(slot);
  slot = item;
  NoteChange(context, bank);
  if (table->count < handle) table->count = handle;
  return handle;
}

int ReleaseBankItem(MediaContext* context, int bank, uint32_t handle) {
  BankTable* table = FindBankTable(context, bank);
  if (!table || handle == 0 || handle > table->count) return -1;
  if (handle > table->capacity) return 0;
  BankItem*& slot = table->items[handle - 1];
  if (!slot) return 0;
  if (slot->refCount > 1) return static_cast<int>(--slot->refCount);
  FreeBankItem(slot);
  slot = nullptr;
  NoteChange(context, bank);
  if (handle - 1 < table->firstFree) table->firstFree = handle - 1;
  return 0;
}

int AddBankItemRef(MediaContext* context, int bank, uint32_t handle) {
  BankItem* item = GetBankItem(context, bank, handle);
  return item ? static_cast<int>(++item->refCount) : 0;
}

uint32_t FindIdenticalBankItem(MediaContext* context, int bank, const BankItem* item) {
  BankTable* table = FindBankTable(context, bank);
  if (!table || !item) return 0;
  const uint32_t last = table->count < table->capacity ? table->count : table->capacity;
  const uint64_t compared = uint64_t{item->headerSize} + item->dataSize - sizeof(BankItem);
  for (uint32_t i = 0; i < last; ++i) {
    const BankItem* other = table->items[i];
    if (!other || other == item) continue;
    if (other->checksum != item->checksum || other->dataSize != item->dataSize ||
        other->headerSize != item->headerSize)
      continue;
    if (CompareBankBytes(other + 1, item + 1, static_cast<size_t>(compared)) == 0) return i + 1;
  }
  return 0;
}

uint32_t ShareIdenticalBankItem(MediaContext* context, int bank, uint32_t handle) {
  BankItem* item = GetBankItem(context, bank, handle);
  if (!item) return handle;
  const uint32_t older = FindIdenticalBankItem(context, bank, item);
  if (!older) return handle;
  AddBankItemRef(context, bank, older);
  ReleaseBankItem(context, bank, handle);
  return older;
}

namespace {

// The checksum byte after byte. Each byte waits for the one before: the sum
// is kept in 16 bits, so that a step is one add and one 16-bit rotate,
// without masks between them.
uint16_t ChecksumBytes(uint16_t s, const uint8_t* p, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    s = static_cast<uint16_t>(s + p[i]);
    s = static_cast<uint16_t>((s << 1) | (s >> 15));
  }
  return s;
}

// Blocks of 256 bytes with 256-bit vectors: sixteen rows of 16 bytes, one row
// in each 16-bit lane, so that one add and one rotate of a vector take the
// sums of sixteen rows a byte further. A row's sum can only start once the
// row before has ended, so each lane starts from a guess that is then
// checked:
//
// Turning a 16-bit value left by one bit doubles it modulo 65535, and adding
// a byte adds it modulo 65535 unless the add carries out of 16 bits. So while
// no add carries, 16 bytes take a sum x to x + F(0) modulo 65535 (2^16 is 1
// there), where F(0) is what the same bytes make of a sum of 0. Carries are
// rare (a sum above 0xFF00 and a byte large enough): a first pass takes
// every row from 0, and the guessed start of each row is the block's start
// plus the F(0) of the rows before it, modulo 65535. A second pass takes
// every row from its guess by the rule itself. A row that started right ends
// right; where a row's end is not the guess of the next row, the rows up to
// it are right, the next one starts from that end and the guesses after it
// move by the same amount, and the second pass runs again.
//
// Modular values are kept in 16 bits as 0 to 65534 (65535 has the residue
// of 0; a guess of 0 for a sum of 65535 is one more guess found wrong).
__attribute__((target("avx2"), always_inline)) inline __m256i AddMod65535(__m256i a, __m256i b) {
  // a + b, less 65535 where it reaches 65535 (a <= 65534).
  const __m256i sum = _mm256_add_epi16(a, b);
  const __m256i reached = _mm256_cmpeq_epi16(_mm256_adds_epu16(a, b), _mm256_set1_epi16(-1));
  return _mm256_sub_epi16(sum, reached);
}
// The lanes moved n places up (1, 2, 4 or 8; zeros come in) or one place down.
template <int n>
__attribute__((target("avx2"), always_inline)) inline __m256i LanesUp(__m256i v) {
  const __m256i lowUp = _mm256_permute2x128_si256(v, v, 0x08);
  if (n == 8) return lowUp;
  return _mm256_alignr_epi8(v, lowUp, 16 - 2 * n);
}
__attribute__((target("avx2"), always_inline)) inline __m256i LaneDown(__m256i v) {
  return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, v, 0x81), v, 2);
}
// One byte of the rule in every lane.
__attribute__((target("avx2"), always_inline)) inline __m256i ChecksumStep(__m256i s, __m256i bytes) {
  s = _mm256_add_epi16(s, bytes);
  return _mm256_or_si256(_mm256_slli_epi16(s, 1), _mm256_srli_epi16(s, 15));
}

struct ChecksumBlock {
  __m256i columns[16];  // columns[j]: byte j of each row, a row in each lane
  __m256i before;       // sum modulo 65535 of F(0) of the rows before each row
};

// Reads a block and makes its first pass.
__attribute__((target("avx2"), always_inline)) inline void PrepareChecksumBlock(const uint8_t* p, ChecksumBlock& b) {
  __m256i r[16], t[16];
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) r[i] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)));
  // Rows into columns: each half of a vector holds 8 words, so three rounds
  // of interleaving turn the halves, and the last round joins the halves of
  // rows 0-7 with those of rows 8-15.
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
    t[i] = _mm256_unpacklo_epi16(r[2 * i], r[2 * i + 1]);
    t[i + 8] = _mm256_unpackhi_epi16(r[2 * i], r[2 * i + 1]);
  }
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h)
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      r[h * 8 + i] = _mm256_unpacklo_epi32(t[h * 8 + 2 * i], t[h * 8 + 2 * i + 1]);
      r[h * 8 + i + 4] = _mm256_unpackhi_epi32(t[h * 8 + 2 * i], t[h * 8 + 2 * i + 1]);
    }
#pragma GCC unroll 4
  for (int h = 0; h < 4; ++h)
#pragma GCC unroll 2
    for (int i = 0; i < 2; ++i) {
      t[h * 4 + i] = _mm256_unpacklo_epi64(r[h * 4 + 2 * i], r[h * 4 + 2 * i + 1]);
      t[h * 4 + i + 2] = _mm256_unpackhi_epi64(r[h * 4 + 2 * i], r[h * 4 + 2 * i + 1]);
    }
#pragma GCC unroll 4
  for (int h = 0; h < 4; ++h)
#pragma GCC unroll 2
    for (int w = 0; w < 2; ++w) {
      const __m256i top = t[h * 4 + w * 2], bottom = t[h * 4 + w * 2 + 1];
      b.columns[2 * h + w] = _mm256_permute2x128_si256(top, bottom, 0x20);
      b.columns[2 * h + w + 8] = _mm256_permute2x128_si256(top, bottom, 0x31);
    }
  __m256i ends = _mm256_setzero_si256();
#pragma GCC unroll 16
  for (int j = 0; j < 16; ++j) ends = ChecksumStep(ends, b.columns[j]);
  ends = AddMod65535(ends, LanesUp<1>(ends));
  ends = AddMod65535(ends, LanesUp<2>(ends));
  ends = AddMod65535(ends, LanesUp<4>(ends));
  ends = AddMod65535(ends, LanesUp<8>(ends));
  b.before = LanesUp<1>(ends);
}

// The second pass over a block from the sum before it; the sum after it.
__attribute__((target("avx2"), always_inline)) inline uint16_t EndChecksumBlock(const ChecksumBlock& b, uint16_t sum) {
  const __m256i lanes = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m256i first = _mm256_cmpeq_epi16(lanes, _mm256_setzero_si256());
  // The first row starts from the sum itself, the others from their guesses.
  __m256i starts = AddMod65535(b.before, _mm256_set1_epi16(static_cast<int16_t>(sum == 0xFFFF ? 0 : sum)));
  starts = _mm256_blendv_epi8(starts, _mm256_set1_epi16(static_cast<int16_t>(sum)), first);
  for (;;) {
    __m256i ends = starts;
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j) ends = ChecksumStep(ends, b.columns[j]);
    alignas(32) uint16_t endOf[16], startOf[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(endOf), ends);
    // Bit pairs of the rows whose end is the next row's start (the last row
    // has none to match).
    const uint32_t matched =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(ends, LaneDown(starts)))) | 0xC0000000u;
    if (matched == 0xFFFFFFFFu) return endOf[15];
    _mm256_store_si256(reinterpret_cast<__m256i*>(startOf), starts);
    const int row = __builtin_ctz(~matched) / 2;
    const uint32_t end = endOf[row];
    // The next row starts from the end; the guesses after it move as much.
    uint32_t move = (end == 0xFFFF ? 0 : end) + (65535u - startOf[row + 1]);
    if (move >= 65535) move -= 65535;
    const __m256i next = _mm256_set1_epi16(static_cast<int16_t>(row + 1));
    starts = _mm256_blendv_epi8(starts, AddMod65535(starts, _mm256_set1_epi16(static_cast<int16_t>(move))),
                                _mm256_cmpgt_epi16(lanes, next));
    starts = _mm256_blendv_epi8(starts, _mm256_set1_epi16(static_cast<int16_t>(end)), _mm256_cmpeq_epi16(lanes, next));
  }
}

// Whole blocks: each block's first pass is made before the second pass of
// the block before it, which waits for the sum. Compiled twice: for 256-bit
// vectors, and with the 32 vector registers of the 512-bit level, where a
// block's columns stay in registers.
#define VELM_CHECKSUM_BLOCKS(name, target)                                    \
  target uint16_t name(uint16_t sum, const uint8_t* p, size_t blocks) {       \
    ChecksumBlock current, next;                                              \
    PrepareChecksumBlock(p, current);                                         \
    for (size_t i = 0; i < blocks; ++i) {                                     \
      const bool more = i + 1 < blocks;                                       \
      if (more) PrepareChecksumBlock(p + 256 * (i + 1), next);                \
      sum = EndChecksumBlock(current, sum);                                   \
      if (more) current = next;                                               \
    }                                                                         \
    return sum;                                                               \
  }
VELM_CHECKSUM_BLOCKS(ChecksumBlocks256, __attribute__((target("avx2"))))
VELM_CHECKSUM_BLOCKS(ChecksumBlocks512, VELM_TARGET_512)
#undef VELM_CHECKSUM_BLOCKS

}  // namespace

uint32_t ContinueBankChecksum(uint32_t sum, const void* bytes, size_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint16_t s = static_cast<uint16_t>(sum);
  if (length >= 256 && WideVectors()) {
    const size_t blocks = length / 256;
    s = Vectors512() ? ChecksumBlocks512(s, p, blocks) : ChecksumBlocks256(s, p, blocks);
    p += blocks * 256;
    length -= blocks * 256;
  }
  return ChecksumBytes(s, p, length);
}

uint32_t ComputeBankChecksum(const void* bytes, size_t length) { return ContinueBankChecksum(0, bytes, length); }

int CompareBankBytes(const void* a, const void* b, size_t length) { return std::memcmp(a, b, length) ? 1 : 0; }

}  // namespace velm

using namespace velm;

extern "C" int FreeBank(MediaContext* context, int bank) {
  if (context && ValidBank(bank)) {
    if (bank == BANK_IMAGES) {
      FreeOneBank(context, BANK_IMAGE_MASKS);
      FreeOneBank(context, BANK_PLATFORM_MASKS);
      FreeOneBank(context, BANK_IMAGE_SURFACES);
    }
    FreeOneBank(context, bank);
  }
  MemCompact();
  return 0;
}

extern "C" int LockBank(MediaContext* context, int bank) {
  if (BankTable* table = FindBankTable(context, bank)) table->flags |= 1;
  MemLock();
  return 0;
}

extern "C" int UnlockBank(MediaContext* context, int bank) {
  if (BankTable* table = FindBankTable(context, bank)) table->flags &= ~1u;
  MemUnlock();
  return 0;
}

extern "C" BankItem* GetBankItem(MediaContext* context, int bank, uint32_t handle) {
  BankTable* table = FindBankTable(context, bank);
  if (!table || handle == 0 || handle > table->count || handle > table->capacity) return nullptr;
  return table->items[handle - 1];
}

extern "C" uint32_t GetBankCount(MediaContext* context, int bank) {
  BankTable* table = FindBankTable(context, bank);
  return table ? table->count : 0;
}

extern "C" uint64_t GetBankStamp(MediaContext* context, int bank) {
  return context && ValidBank(bank) ? context->bankStamps[bank] : 0;
}
