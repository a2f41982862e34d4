// The application's shader-effect bank and the stored parameter blocks of
// the effects' users (object definitions, layers, frames), read in place and
// bounded by their blocks. An effect whose offsets, sizes, names or types
// reach outside the bank is a bad entry: it gives no effect, no flags and no
// parameters. Free of Windows calls.
#pragma once

#include <cstdint>

namespace velm {

// Flags word of an effect (bits 0-3 a value for the instance, 0x100 the
// application draws through the frame effect surface, 0x200 passed to the
// instance's initialisation).
enum : uint32_t {
  kEffectShortValueMask = 0x000F,
  kEffectUsesFlag = 0x0100,
  kEffectInitFlag = 0x0200,
};

// Parameter types of an effect.
enum : uint8_t { kParamInteger = 0, kParamFloat = 1, kParamInteger2 = 2, kParamImage = 3 };

// The most parameters an effect can have (the instance keeps a 16-bit count).
constexpr uint32_t kMaxEffectParams = 0x7FFF;

// One effect of the bank; every pointer lies inside the bank.
struct EffectEntry {
  const char* name;           // NUL-ended
  const uint8_t* data;        // the compiled effect, dataSize bytes
  uint32_t dataSize;
  uint32_t flags;
  uint32_t paramCount;        // 0 without a parameter block
  const uint8_t* paramTypes;  // paramCount bytes
  const char* paramNames;     // paramCount NUL-ended names, one after the other
};

// The bank's effect count: as stored, cut to the offsets the bank holds (0
// without a bank of at least 4 bytes).
uint32_t EffectCount(const uint8_t* bank, uint32_t bankSize);
// Effect `index`: true and the entry, or false for an index beyond the
// table, an offset of 0 or a bad entry.
bool ReadEffectEntry(const uint8_t* bank, uint32_t bankSize, uint32_t index, EffectEntry* entry);
// The type of parameter `index` of an effect (0 integer, 1 float, 2 integer,
// 3 image); -1 outside its parameters or for a bad entry.
int EffectParamType(const uint8_t* bank, uint32_t bankSize, uint32_t effect, uint32_t index);
// The effect's flags word, 0 for a bad entry.
uint32_t EffectFlags(const uint8_t* bank, uint32_t bankSize, uint32_t effect);
// The effect's parameter count, 0 for a bad entry.
uint32_t EffectParamCount(const uint8_t* bank, uint32_t bankSize, uint32_t effect);

// A user's stored parameters: the effect index in the bank (0xFFFFFFFF none)
// and `count` 32-bit values (an integer, the bits of a float, or an image
// handle in the low 16 bits whose high 16 bits keep the stored handle).
struct StoredEffectParams {
  uint32_t effect;
  uint32_t count;    // cut to the values the block holds
  uint8_t* values;   // count x 4 bytes
};
constexpr uint32_t kNoEffect = 0xFFFFFFFF;

// A block {u32 effect index, u32 count, count u32 values} (object definitions,
// and a frame effect record from its byte 8): false when it is shorter than
// its two words.
bool ReadStoredEffectParams(uint8_t* block, uint32_t size, StoredEffectParams* params);

// A frame's effect record: {u32 ink effect, u32 ink parameter, then the
// stored parameters}; false when shorter than 8 bytes (the parameters are
// then none).
struct FrameEffectRecord {
  uint32_t inkEffect;
  uint32_t inkParam;
  StoredEffectParams params;
};
bool ReadFrameEffectRecord(uint8_t* block, uint32_t size, FrameEffectRecord* record);

// Layer i's 20-byte record of a frame's layer effects {u32 ink effect, u32
// ink parameter, u32 effect index, u32 count, u32 offset of the values from
// the block's start}; false when the record lies outside the block. Values
// outside the block count as none.
bool ReadLayerEffectRecord(uint8_t* block, uint32_t size, uint32_t layer, FrameEffectRecord* record);
constexpr uint32_t kLayerEffectRecordSize = 20;

// Calls back (pointer to the value's u32, 0, c1, c2) for every image
// parameter of the stored block, by the effect's types in the bank.
using EffectImageCallback = void (*)(uint16_t* handle, int kind, void* c1, void* c2);
void EnumEffectImageParams(const uint8_t* bank, uint32_t bankSize, const StoredEffectParams& params,
                           EffectImageCallback callback, void* c1, void* c2);
// Image parameters keep their stored handle: the low 16 bits copied into the
// high 16 bits (once, when the block is read).
void RestoreEffectImageParams(const uint8_t* bank, uint32_t bankSize, const StoredEffectParams& params);
// Image parameters take their stored handle again: the high 16 bits copied
// into the low 16 bits (before a frame's banks map them to loaded handles).
void ResetEffectImageParams(const uint8_t* bank, uint32_t bankSize, const StoredEffectParams& params);

}  // namespace velm
