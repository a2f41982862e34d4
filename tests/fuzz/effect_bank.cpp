// The readers of the shader-effect bank and of its users' stored blocks: the
// input's first two bytes give the bank's length, the bank follows and the
// rest is a user's block. Every effect of the bank is read, and the block is
// read as stored parameters, as a frame's effect record and as a frame's
// layer effects, each walked for its image parameters. Whatever a reader
// hands back must lie inside its block.
#include <cstdlib>
#include <cstring>

#include "data/reader/byte_source.h"
#include "data/reader/effect_bank.h"
#include "support.h"

namespace {

// Aborts unless [p, p + length) lies inside [block, block + size).
void CheckInside(const void* p, uint64_t length, const uint8_t* block, uint32_t size) {
  const uint8_t* at = static_cast<const uint8_t*>(p);
  if (at < block || !velm::Inside(static_cast<uint64_t>(at - block), length, size)) std::abort();
}

// The length of the NUL-ended names at p, checked inside the block.
void CheckNames(const char* p, uint32_t count, const uint8_t* block, uint32_t size) {
  for (uint32_t i = 0; i < count; ++i) {
    CheckInside(p, 1, block, size);
    const uint8_t* at = reinterpret_cast<const uint8_t*>(p);
    const void* end = std::memchr(p, 0, size - (at - block));
    if (!end) std::abort();
    p = static_cast<const char*>(end) + 1;
  }
}

void Touch(uint16_t* handle, int, void* block, void* size) {
  CheckInside(handle, 4, static_cast<uint8_t*>(block), *static_cast<uint32_t*>(size));
}

void WalkParams(const uint8_t* bank, uint32_t bankSize, const velm::StoredEffectParams& params, uint8_t* block,
                uint32_t size) {
  if (params.count) CheckInside(params.values, 4ull * params.count, block, size);
  velm::EnumEffectImageParams(bank, bankSize, params, Touch, block, &size);
  velm::RestoreEffectImageParams(bank, bankSize, params);
  velm::ResetEffectImageParams(bank, bankSize, params);
}

void Put32(velmfuzz::Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

namespace velmfuzz {

std::vector<Bytes> Seeds() {
  // A bank of two effects: "Glow" without parameters, "Tint" with a float,
  // an image and an integer parameter; an empty slot between them.
  Bytes bank;
  Put32(bank, 3);
  Put32(bank, 16);
  Put32(bank, 0);
  Put32(bank, 0);  // patched below
  const uint8_t glow[] = {20, 0, 0, 0, 25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 'G', 'l', 'o', 'w', 0, 1, 2, 3};
  bank.insert(bank.end(), glow, glow + sizeof glow);
  const uint32_t tint = static_cast<uint32_t>(bank.size());
  bank[12] = static_cast<uint8_t>(tint);
  // header, then the parameter block {3, types at 12, names at 15}, the
  // types, the names, the effect's name and its data.
  const uint8_t tintEffect[] = {52, 0, 0, 0, 57, 0, 0, 0, 20, 0, 0, 0, 0x01, 0x02, 0, 0, 2, 0, 0, 0,
                                3,  0, 0, 0, 12, 0, 0, 0, 15, 0, 0, 0, 1,    3,    0, 'a', 0, 'b', 0, 'c', 0,
                                0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 'T', 'i', 'n', 't', 0, 9, 9};
  bank.insert(bank.end(), tintEffect, tintEffect + sizeof tintEffect);
  // The users' blocks: stored parameters, a frame effect, two layer effects.
  Bytes stored;
  Put32(stored, 2);
  Put32(stored, 3);
  Put32(stored, 0x3F800000);
  Put32(stored, 0x00050007);
  Put32(stored, 12);
  Bytes frame;
  Put32(frame, 13);
  Put32(frame, 0x80000000);
  frame.insert(frame.end(), stored.begin(), stored.end());
  Bytes layers;
  for (uint32_t v : {13u, 0u, 2u, 3u, 40u, 1u, 0x40u, 0xFFFFFFFFu, 0u, 0u, 0x3F800000u, 0x00050007u, 12u}) Put32(layers, v);
  std::vector<Bytes> seeds;
  for (const Bytes* block : {&stored, &frame, &layers}) {
    Bytes seed = {static_cast<uint8_t>(bank.size()), static_cast<uint8_t>(bank.size() >> 8)};
    seed.insert(seed.end(), bank.begin(), bank.end());
    seed.insert(seed.end(), block->begin(), block->end());
    seeds.push_back(seed);
  }
  return seeds;
}

}  // namespace velmfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 0x7FFFFFFF) return 0;
  uint32_t bankSize = data[0] | data[1] << 8;
  const uint32_t rest = static_cast<uint32_t>(size - 2);
  if (bankSize > rest) bankSize = rest;
  const uint32_t blockSize = rest - bankSize;
  // Each in a block of its exact size, as the player holds them.
  uint8_t* bank = static_cast<uint8_t*>(std::malloc(bankSize ? bankSize : 1));
  uint8_t* block = static_cast<uint8_t*>(std::malloc(blockSize ? blockSize : 1));
  std::memcpy(bank, data + 2, bankSize);
  std::memcpy(block, data + 2 + bankSize, blockSize);
  const uint8_t* bankArg = bankSize ? bank : nullptr;

  const uint32_t count = velm::EffectCount(bankArg, bankSize);
  for (uint32_t i = 0; i < count && i < 512; ++i) {
    velm::EffectEntry entry;
    if (!velm::ReadEffectEntry(bankArg, bankSize, i, &entry)) continue;
    CheckNames(entry.name, 1, bank, bankSize);
    if (entry.dataSize) CheckInside(entry.data, entry.dataSize, bank, bankSize);
    if (entry.paramCount) {
      CheckInside(entry.paramTypes, entry.paramCount, bank, bankSize);
      CheckNames(entry.paramNames, entry.paramCount, bank, bankSize);
    }
    if (velm::EffectParamCount(bankArg, bankSize, i) != entry.paramCount) std::abort();
    velm::EffectParamType(bankArg, bankSize, i, entry.paramCount);
  }

  velm::StoredEffectParams params;
  if (velm::ReadStoredEffectParams(block, blockSize, &params)) WalkParams(bankArg, bankSize, params, block, blockSize);
  velm::FrameEffectRecord record;
  if (velm::ReadFrameEffectRecord(block, blockSize, &record) && blockSize > 8)
    WalkParams(bankArg, bankSize, record.params, block + 8, blockSize - 8);
  for (uint32_t layer = 0; velm::ReadLayerEffectRecord(block, blockSize, layer, &record); ++layer)
    WalkParams(bankArg, bankSize, record.params, block, blockSize);

  std::free(bank);
  std::free(block);
  return 0;
}
