/*
 * Finds effects in a bank block and parameter values in their users' blocks, handing out pointers
 * into those blocks instead of copies, so a block must outlive what was read from it.
 * ReadEffectEntry does the bounds checks, and the type, flag and count lookups parse the entry
 * again through it on every call. The image functions join the two sides: the bank's types tell
 * which stored values are image handles. Restore has to run before handles are mapped, so that
 * Reset can later bring the stored ones back.
 */
#include "data/reader/effect_bank.h"

#include "data/reader/byte_source.h"

namespace velm {

namespace {

constexpr uint32_t kEffectHeaderSize = 20;
constexpr uint32_t kParamBlockSize = 12;

// Where `count` NUL-ended strings starting at `at` end inside the block, or 0
// when one runs past it.
uint64_t EndOfNames(const uint8_t* block, uint64_t size, uint64_t at, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    while (at < size && block[at]) ++at;
    // No NUL before the end of the block. An empty name still passes, since its NUL alone moves
    // the position on.
    if (at >= size) return 0;
    ++at;
  }
  return at;
}

bool HasName(const uint8_t* block, uint64_t size, uint64_t at) { return at < size && EndOfNames(block, size, at, 1); }

}  // namespace

uint32_t EffectCount(const uint8_t* bank, uint32_t bankSize) {
  if (!bank || bankSize < 4) return 0;
  // The offsets follow the count word: a 20-byte bank has room for 4, so a stored count of 10
  // gives 4.
  const uint32_t stored = ReadU32(bank), held = (bankSize - 4) / 4;
  return stored < held ? stored : held;
}

bool ReadEffectEntry(const uint8_t* bank, uint32_t bankSize, uint32_t index, EffectEntry* entry) {
  *entry = EffectEntry{};
  if (index >= EffectCount(bank, bankSize)) return false;
  const uint64_t start = ReadU32(bank + 4 + 4 * index);
  if (!start || !Inside(start, kEffectHeaderSize, bankSize)) return false;
  const uint8_t* header = bank + start;
  // Offsets count from the effect's own start, not the bank's. The 64-bit sums cannot wrap round
  // to a small position that would pass the checks.
  const uint64_t name = start + ReadU32(header);
  const uint64_t data = start + ReadU32(header + 4);
  const uint32_t paramsOffset = ReadU32(header + 8);
  const uint32_t flags = ReadU32(header + 12);
  const uint32_t dataSize = ReadU32(header + 16);
  if (!HasName(bank, bankSize, name)) return false;
  if (dataSize > 0x7FFFFFFF || !Inside(data, dataSize, bankSize)) return false;
  EffectEntry found = {reinterpret_cast<const char*>(bank + name), bank + data, dataSize, flags, 0, nullptr, nullptr};
  if (paramsOffset) {
    const uint64_t block = start + paramsOffset;
    if (!Inside(block, kParamBlockSize, bankSize)) return false;
    const uint32_t count = ReadU32(bank + block);
    const uint64_t types = block + ReadU32(bank + block + 4);
    const uint64_t names = block + ReadU32(bank + block + 8);
    if (count > kMaxEffectParams || !Inside(types, count, bankSize)) return false;
    // Without parameters the names offset is not checked, as nothing is read through it.
    if (count && !EndOfNames(bank, bankSize, names, count)) return false;
    found.paramCount = count;
    if (count) {
      found.paramTypes = bank + types;
      found.paramNames = reinterpret_cast<const char*>(bank + names);
    }
  }
  *entry = found;
  return true;
}

int EffectParamType(const uint8_t* bank, uint32_t bankSize, uint32_t effect, uint32_t index) {
  EffectEntry entry;
  // The index test also guards the null paramTypes of an effect without parameters.
  if (!ReadEffectEntry(bank, bankSize, effect, &entry) || index >= entry.paramCount) return -1;
  return entry.paramTypes[index];
}

uint32_t EffectFlags(const uint8_t* bank, uint32_t bankSize, uint32_t effect) {
  EffectEntry entry;
  return ReadEffectEntry(bank, bankSize, effect, &entry) ? entry.flags : 0;
}

uint32_t EffectParamCount(const uint8_t* bank, uint32_t bankSize, uint32_t effect) {
  EffectEntry entry;
  return ReadEffectEntry(bank, bankSize, effect, &entry) ? entry.paramCount : 0;
}

bool ReadStoredEffectParams(uint8_t* block, uint32_t size, StoredEffectParams* params) {
  *params = StoredEffectParams{kNoEffect, 0, nullptr};
  if (!block || size < 8) return false;
  const uint32_t count = ReadU32(block + 4);
  // Whole values after the two words: a 20-byte block holds 3, and a larger stored count is cut to
  // that.
  const uint32_t room = (size - 8) / 4;
  *params = StoredEffectParams{ReadU32(block), count < room ? count : room, block + 8};
  return true;
}

bool ReadFrameEffectRecord(uint8_t* block, uint32_t size, FrameEffectRecord* record) {
  *record = FrameEffectRecord{0, 0, {kNoEffect, 0, nullptr}};
  if (!block || size < 8) return false;
  record->inkEffect = ReadU32(block);
  record->inkParam = ReadU32(block + 4);
  // The result is ignored on purpose: a record of 8 to 15 bytes is still valid and keeps its ink
  // words, with kNoEffect and no values.
  ReadStoredEffectParams(block + 8, size - 8, &record->params);
  return true;
}

bool ReadLayerEffectRecord(uint8_t* block, uint32_t size, uint32_t layer, FrameEffectRecord* record) {
  *record = FrameEffectRecord{0, 0, {kNoEffect, 0, nullptr}};
  const uint64_t at = static_cast<uint64_t>(kLayerEffectRecordSize) * layer;
  if (!block || !Inside(at, kLayerEffectRecordSize, size)) return false;
  const uint8_t* r = block + at;
  record->inkEffect = ReadU32(r);
  record->inkParam = ReadU32(r + 4);
  record->params.effect = ReadU32(r + 8);
  const uint32_t values = ReadU32(r + 16);
  const uint32_t count = ReadU32(r + 12);
  // The offset is from the block's start, not the record's. With 100 bytes and values at 92, room
  // is 2, so a count of 5 becomes 2.
  if (values <= size) {
    const uint32_t room = (size - values) / 4;
    record->params.count = count < room ? count : room;
    record->params.values = record->params.count ? block + values : nullptr;
  }
  return true;
}

void EnumEffectImageParams(const uint8_t* bank, uint32_t bankSize, const StoredEffectParams& params,
                           EffectImageCallback callback, void* c1, void* c2) {
  EffectEntry entry;
  if (!params.values || !ReadEffectEntry(bank, bankSize, params.effect, &entry)) return;
  // The user's count and the bank's may differ, so the loop stops at the smaller one.
  for (uint32_t i = 0; i < params.count && i < entry.paramCount; ++i)
    if (entry.paramTypes[i] == kParamImage) callback(reinterpret_cast<uint16_t*>(params.values + 4 * i), 0, c1, c2);
}

namespace {

void CopyImageHalves(const uint8_t* bank, uint32_t bankSize, const StoredEffectParams& params, int from, int to) {
  EffectEntry entry;
  if (!params.values || !ReadEffectEntry(bank, bankSize, params.effect, &entry)) return;
  for (uint32_t i = 0; i < params.count && i < entry.paramCount; ++i) {
    if (entry.paramTypes[i] != kParamImage) continue;
    uint8_t* value = params.values + 4 * i;
    // Byte 0 is the low half and byte 2 the high half. Restore turns 0x00000007 into 0x00070007;
    // once the low half is mapped to 0x0012, Reset turns 0x00070012 back into 0x00070007.
    WriteU16(value + to, ReadU16(value + from));
  }
}

}  // namespace

void RestoreEffectImageParams(const uint8_t* bank, uint32_t bankSize, const StoredEffectParams& params) {
  CopyImageHalves(bank, bankSize, params, 0, 2);
}

void ResetEffectImageParams(const uint8_t* bank, uint32_t bankSize, const StoredEffectParams& params) {
  CopyImageHalves(bank, bankSize, params, 2, 0);
}

}  // namespace velm
