// The bank store: tables, handles, items, reference counts and sharing of
// identical items, and the exported bank operations.
#include "bank/bank_store.h"

#include <cstring>

#include "core/memory_internal.h"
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

uint32_t ContinueBankChecksum(uint32_t sum, const void* bytes, size_t length) {
  // Each byte waits for the one before: the sum is kept in 16 bits, so that
  // a step is one add and one 16-bit rotate, without masks between them.
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint16_t s = static_cast<uint16_t>(sum);
  for (size_t i = 0; i < length; ++i) {
    s = static_cast<uint16_t>(s + p[i]);
    s = static_cast<uint16_t>((s << 1) | (s >> 15));
  }
  return s;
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
