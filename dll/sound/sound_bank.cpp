// The sound bank (bank 1 of a media context): adding, replacing, finding and
// reading sound items, and unpacking items still stored in the application
// file.
#include "sound/sound_bank.h"

#include <cstring>
#include <cwchar>

#include "bank/bank_store.h"
#include "io/compression.h"
#include "media/media_context.h"
#include "sound/channels.h"
#include "velm/memory.h"
#include "velm/stream.h"
#include "velm/unicode.h"

namespace velm {
namespace {

// Header and data of one item stay inside what the bank store allocates.
constexpr uint64_t kMaxItemBytes = 0x7FFFFFF0;

// An owned block of the library's allocator, freed on scope exit.
struct Block {
  void* p = nullptr;
  ~Block() { MemFree(&p); }
};

SoundItem* FindItem(MediaContext* context, uint32_t handle) {
  BankItem* item = GetBankItem(context, BANK_SOUNDS, handle);
  if (!item || item->headerSize < sizeof(SoundItem)) return nullptr;
  auto* sound = reinterpret_cast<SoundItem*>(item);
  // The name must lie within the header and end there.
  const uint64_t nameBytes = uint64_t{sound->nameCapacity} * sizeof(wchar_t);
  if (sound->nameCapacity == 0 || sizeof(SoundItem) + nameBytes > item->headerSize) return nullptr;
  const auto* name = reinterpret_cast<const wchar_t*>(sound + 1);
  if (!std::wmemchr(name, 0, sound->nameCapacity)) return nullptr;
  return sound;
}

const wchar_t* NameOf(const SoundItem* item) { return reinterpret_cast<const wchar_t*>(item + 1); }
uint8_t* DataOf(SoundItem* item) { return reinterpret_cast<uint8_t*>(item) + item->head.headerSize; }

bool Inside(const void* p, const BankItem* item) {
  const auto* b = reinterpret_cast<const uint8_t*>(item);
  const auto* q = static_cast<const uint8_t*>(p);
  return item && q >= b && q < b + item->headerSize + item->dataSize;
}

// The checksum of a sound: the type word, 0 and the ANSI name's padded size,
// then that padded ANSI name, then the data.
uint32_t SoundChecksum(uint32_t typeWord, const char* ansiName, const void* data, uint32_t size) {
  const size_t nameBytes = std::strlen(ansiName);
  const size_t padded = (nameBytes + 1 + 3) & ~size_t{3};
  const uint32_t head[3] = {typeWord, 0, static_cast<uint32_t>(padded)};
  static const uint8_t zeros[4] = {};
  uint32_t sum = ComputeBankChecksum(head, sizeof(head));
  sum = ContinueBankChecksum(sum, ansiName, nameBytes);
  sum = ContinueBankChecksum(sum, zeros, padded - nameBytes);
  return ContinueBankChecksum(sum, data, size);
}

// Adds (handle 0) or replaces an item; the handle, or 0. `textForm` is the
// form of the entry it came through (SOUND_TEXT_WIDE or SOUND_TEXT_ANSI),
// which a music keeps: its data is its file's name, and the same bytes name
// another file in the other form. Other items keep no form (their data names
// no file), so that a sample added through either entry is shared with an
// identical one added through the other.
uint32_t StoreSound(MediaContext* context, uint32_t flags, uint32_t handle, const wchar_t* name, const void* data,
                    int size, uint32_t textForm) {
  if (!context || size < 0) return 0;
  if (!name) name = L"";
  const size_t length = std::wcslen(name);
  const uint64_t capacity = 4 * (uint64_t{length} / 4 + 1);
  const uint64_t headerSize = sizeof(SoundItem) + capacity * sizeof(wchar_t);
  if (headerSize + static_cast<uint64_t>(size) > kMaxItemBytes) return 0;

  char* ansi = nullptr;
  if (!(flags & SOUND_ADD_NO_CHECKSUM) && !(ansi = WideToAnsiAlloc(name, CP_ACP))) return 0;
  Block ansiBlock{ansi};
  // A replacement may be made of the item it replaces: keep copies of what
  // lies inside it, since the old item goes before the new one is filled.
  Block nameCopy, dataCopy;
  if (handle) {
    const BankItem* old = GetBankItem(context, BANK_SOUNDS, handle);
    if (Inside(name, old)) {
      if (!MemAlloc((length + 1) * sizeof(wchar_t), &nameCopy.p)) return 0;
      std::memcpy(nameCopy.p, name, (length + 1) * sizeof(wchar_t));
      name = static_cast<const wchar_t*>(nameCopy.p);
    }
    if (data && size && Inside(data, old)) {
      if (!MemAlloc(static_cast<size_t>(size), &dataCopy.p)) return 0;
      std::memcpy(dataCopy.p, data, static_cast<size_t>(size));
      data = dataCopy.p;
    }
  }

  const auto header = static_cast<uint32_t>(headerSize);
  const auto dataSize = static_cast<uint32_t>(size);
  handle = handle ? SetBankItem(context, BANK_SOUNDS, handle, header, dataSize, kBankZeroFill, nullptr)
                  : AddBankItem(context, BANK_SOUNDS, header, dataSize, kBankZeroFill, nullptr);
  // FreeBank stops the samples of each item before freeing it.
  SetBankItemRelease(BANK_SOUNDS,
                     [](MediaContext* owner, uint32_t stored, BankItem*) { StopItemSamples(owner, stored); });
  SoundItem* item = reinterpret_cast<SoundItem*>(GetBankItem(context, BANK_SOUNDS, handle));
  if (!handle || !item) return 0;
  item->typeWord = flags & 0xFFFF;
  item->textForm = (flags & SND_TYPE_MASK) == SND_MUSIC ? textForm : SOUND_TEXT_WIDE;
  item->nameCapacity = static_cast<uint32_t>(capacity);
  std::memcpy(item + 1, name, length * sizeof(wchar_t));
  if (data && size) std::memcpy(DataOf(item), data, dataSize);
  if (ansi) item->head.checksum = SoundChecksum(item->typeWord, ansi, DataOf(item), dataSize);
  if (flags & SOUND_ADD_SHARE) handle = ShareIdenticalBankItem(context, BANK_SOUNDS, handle);
  return handle;
}

uint32_t ReplaceSound(MediaContext* context, uint32_t flags, uint32_t handle, const wchar_t* name, const void* data,
                      int size, uint32_t textForm) {
  if (!handle) return 0;
  // Samples playing the old item read its memory: they stop first.
  StopItemSamples(context, handle);
  return StoreSound(context, flags, handle, name, data, size, textForm);
}

// Reads a packed item's stored block into `block` (storedSize bytes).
bool ReadStoredBlock(const PackedSoundRecord& record, void* block) {
  CInputBufFile in;
  bool ok;
  if (!record.compressed) {
    ok = in.AttachRange(record.file, record.offset, record.storedSize) == FILE_OK &&
         in.ReadExact(block, record.storedSize) == FILE_OK;
  } else {
    int32_t length = 0;
    COutputMemFile out;
    ok = in.AttachRange(record.file, record.offset, 0) == FILE_OK && in.ReadExact(&length, 4) == FILE_OK &&
         length >= 0 && out.Open(block, record.storedSize) == FILE_OK &&
         InflateStream(&out, &in, length) == FILE_OK && out.GetSize() == record.storedSize;
  }
  in.Detach();
  return ok;
}

int FillSoundInfo(MediaContext* context, uint32_t handle, SoundInfo* info, uint32_t nameUnit) {
  const SoundItem* item = FindItem(context, handle);
  if (!item || !info) return 0;
  *info = {item->head.checksum,
           item->head.refCount,
           item->head.dataSize + nameUnit * item->nameCapacity,
           item->typeWord,
           0,
           item->nameCapacity};
  return 1;
}

}  // namespace

bool GetSoundItemView(MediaContext* context, uint32_t handle, SoundItemView* out) {
  SoundItem* item = FindItem(context, handle);
  if (!item) return false;
  *out = {item->typeWord, NameOf(item), DataOf(item), static_cast<int32_t>(item->head.dataSize),
          item->textForm == SOUND_TEXT_ANSI};
  return true;
}

bool UnpackSoundItem(MediaContext* context, uint32_t handle, bool wide) {
  SoundItem* item = FindItem(context, handle);
  if (!item || !(item->typeWord & SND_PACKED) || item->head.dataSize < sizeof(PackedSoundRecord)) return false;
  PackedSoundRecord record;
  std::memcpy(&record, DataOf(item), sizeof(record));
  const int unit = wide ? 2 : 1;
  if (record.offset < 0 || record.storedSize < 0 || record.nameLength < 0 ||
      record.storedSize > kInflateToMemoryLimit || int64_t{record.nameLength} * unit > record.storedSize)
    return false;
  // Plain blocks must lie within the file before anything is allocated.
  if (!record.compressed) {
    const int fileSize = GetFileHandleSize(record.file);
    if (fileSize < 0 || int64_t{record.offset} + record.storedSize > fileSize) return false;
  }
  Block block;
  if (!MemAllocZero(static_cast<size_t>(record.storedSize) + sizeof(wchar_t), &block.p) ||
      !ReadStoredBlock(record, block.p))
    return false;

  // The name is the block's first nameLength units; it ends at its first 0.
  const size_t nameBytes = static_cast<size_t>(record.nameLength) * unit;
  Block name;
  if (!MemAllocZero(nameBytes + sizeof(wchar_t), &name.p)) return false;
  std::memcpy(name.p, block.p, nameBytes);
  const uint8_t* data = static_cast<const uint8_t*>(block.p) + nameBytes;
  const int size = record.storedSize - static_cast<int>(nameBytes);
  const uint32_t stored = wide ? ReplaceSoundW(context, SND_SAMPLE, handle, static_cast<wchar_t*>(name.p), data, size)
                               : ReplaceSoundA(context, SND_SAMPLE, handle, static_cast<char*>(name.p), data, size);
  return stored != 0;
}

}  // namespace velm

using namespace velm;

extern "C" {

uint32_t AddSoundW(MediaContext* context, uint32_t flags, const wchar_t* name, const void* data, int size) {
  return StoreSound(context, flags, 0, name, data, size, SOUND_TEXT_WIDE);
}

uint32_t AddSoundA(MediaContext* context, uint32_t flags, const char* name, const void* data, int size) {
  if (!context) return 0;
  wchar_t* wide = AnsiToWideAlloc(name ? name : "", -1);
  const uint32_t handle = wide ? StoreSound(context, flags, 0, wide, data, size, SOUND_TEXT_ANSI) : 0;
  FreeConvertedString(wide);
  return handle;
}

uint32_t ReplaceSoundW(MediaContext* context, uint32_t flags, uint32_t handle, const wchar_t* name, const void* data,
                       int size) {
  return ReplaceSound(context, flags, handle, name, data, size, SOUND_TEXT_WIDE);
}

uint32_t ReplaceSoundA(MediaContext* context, uint32_t flags, uint32_t handle, const char* name, const void* data,
                       int size) {
  if (!context || !handle) return 0;
  wchar_t* wide = AnsiToWideAlloc(name ? name : "", -1);
  const uint32_t stored = wide ? ReplaceSound(context, flags, handle, wide, data, size, SOUND_TEXT_ANSI) : 0;
  FreeConvertedString(wide);
  return stored;
}

int DeleteSound(MediaContext* context, uint32_t handle) {
  // The samples of an item about to be freed stop first: the sound timer
  // streams them from its memory.
  if (const BankItem* item = GetBankItem(context, BANK_SOUNDS, handle); item && item->refCount <= 1)
    StopItemSamples(context, handle);
  return ReleaseBankItem(context, BANK_SOUNDS, handle);
}

int AddSoundRef(MediaContext* context, uint32_t handle) { return AddBankItemRef(context, BANK_SOUNDS, handle); }

uint32_t FindSoundW(MediaContext* context, int type, const wchar_t* name) {
  if (!context || !name) return 0;
  const uint32_t count = GetBankCount(context, BANK_SOUNDS);
  for (uint32_t handle = 1; handle <= count; ++handle) {
    const SoundItem* item = FindItem(context, handle);
    if (item && int(item->typeWord & SND_TYPE_MASK) == type && lstrcmpiW(NameOf(item), name) == 0) return handle;
  }
  return 0;
}

uint32_t FindSoundA(MediaContext* context, int type, const char* name) {
  if (!context || !name) return 0;
  wchar_t* wide = AnsiToWideAlloc(name, -1);
  const uint32_t handle = wide ? FindSoundW(context, type, wide) : 0;
  FreeConvertedString(wide);
  return handle;
}

int SetSoundOptions(MediaContext* context, uint32_t handle, uint32_t value) {
  SoundItem* item = FindItem(context, handle);
  if (!item) return 0;
  item->typeWord = (value & ~uint32_t{SND_TYPE_MASK}) | (item->typeWord & SND_TYPE_MASK);
  return 1;
}

int GetSoundData(MediaContext* context, uint32_t handle, void* buffer) {
  SoundItem* item = FindItem(context, handle);
  if (!item) return 0;
  if (buffer) std::memcpy(buffer, DataOf(item), item->head.dataSize);
  return static_cast<int>(item->head.dataSize);
}

void* GetSoundDataPtr(MediaContext* context, uint32_t handle) {
  SoundItem* item = FindItem(context, handle);
  return item ? DataOf(item) : nullptr;
}

int GetSoundInfoW(MediaContext* context, uint32_t handle, SoundInfo* info) {
  return FillSoundInfo(context, handle, info, sizeof(wchar_t));
}

int GetSoundInfoA(MediaContext* context, uint32_t handle, SoundInfo* info) {
  return FillSoundInfo(context, handle, info, 1);
}

int GetSoundNameW(MediaContext* context, uint32_t handle, wchar_t* buffer, int count) {
  const SoundItem* item = FindItem(context, handle);
  if (!item || !buffer || count <= 0) return 0;
  const size_t length = std::wcslen(NameOf(item));
  const size_t copied = length < size_t(count) ? length : size_t(count) - 1;
  std::memcpy(buffer, NameOf(item), copied * sizeof(wchar_t));
  buffer[copied] = 0;
  return 1;
}

int GetSoundNameA(MediaContext* context, uint32_t handle, char* buffer, int size) {
  const SoundItem* item = FindItem(context, handle);
  if (!item || !buffer || size <= 0) return 0;
  char* ansi = WideToAnsiAlloc(NameOf(item), CP_ACP);
  if (!ansi) return 0;
  const size_t length = std::strlen(ansi);
  const size_t copied = length < size_t(size) ? length : size_t(size) - 1;
  std::memcpy(buffer, ansi, copied);
  buffer[copied] = 0;
  FreeConvertedString(ansi);
  return 1;
}

}  // extern "C"
