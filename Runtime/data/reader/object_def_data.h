// Object definitions as the application data stores them: the headers, names,
// effect parameters and offsets chunks, the stored definition data (inflated
// and fixed up on load) and the bank items a definition refers to. Every
// offset read from stored data is checked against its block.
#pragma once

#include <cstdint>

#include "data/reader/byte_source.h"
#include "ground/records/stored_app.h"

namespace velm {

class ReaderHost;

// Offsets of the definition data of types 2 and above (after the fix-up).
enum : uint32_t {
  kDefMovementsOffset = 4,
  kDefAnimationsOffset = 6,
  kDefCounterOffset = 10,
  kDefKindDataOffset = 12,
  kDefObjectFlags = 16,
  kDefQualifiers = 20,  // 8 u16: the qualifiers the definition belongs to
  kDefEditDataOffset = 36,
  kDefValuesOffset = 38,
  kDefStringsOffset = 40,
  kDefOptions = 42,
  kDefIdentifier = 46,
  kDefAppearTransition = 54,
  kDefDisappearTransition = 58,
  kDefCommonHeaderSize = 62,
};
// Backdrop data (types 0 and 1).
enum : uint32_t {
  kBackdropObstacle = 4,
  kBackdropCollisionMode = 6,
  kBackdropWidth = 8,
  kBackdropHeight = 12,
  kBackdropImage = 16,     // image backdrop: u16 image handle
  kShapeFillKind = 24,     // shape backdrop: 3 = filled with an image
  kShapeFillImage = 26,
  kBackdropDataSize = 18,  // the least an image backdrop holds
};
// Definition data option byte (offset 42).
enum : uint8_t { kDefOptionBoxCollision = 0x04, kDefOptionVisibleAtStart = 0x08 };

// Chunk 0x2253: the definition array; 0, -1 (no entry) or 8 (memory).
int LoadObjectDefHeaders(StoredApp* app, const uint8_t* body, uint32_t size);
// Chunk 0x2254: the names block (owned by the application from now on).
void AttachObjectDefNames(StoredApp* app, uint8_t* block, uint32_t size);
// Chunk 0x2255: the effect parameters block (owned from now on); 0 or 9 when
// a record runs past the block. Image parameters keep their stored handle in
// their high 16 bits.
int AttachObjectDefEffects(StoredApp* app, uint8_t* block, uint32_t size);
// Chunk 0x2257: the offsets block (owned from now on); each definition's data
// position is the data base plus its offset.
void AttachObjectDefOffsets(StoredApp* app, uint8_t* block, uint32_t size);

// The definition of a handle, or null (no such handle); ObjectDefByHandle
// also sets the used-definition cursor to it.
ObjectDef* ObjectDefByHandle(StoredApp* app, uint32_t handle);
ObjectDef* FindObjectDef(const StoredApp* app, uint32_t handle);

// The fix-up of the common header of types 2 and above: the stored words in
// the order the player reads them (the counter block's offset from 14 to 10,
// movements and animations exchanged, kind data and edit data exchanged);
// `direct3D` clears object flag 0x1000. False when the data is too small for
// the header.
bool FixStoredDefHeader(uint8_t* data, uint32_t size, bool direct3D);
// Reads, inflates and fixes up the stored data of a definition: 0 or a file
// code; the definition stays unloaded on failure. `direct3D` clears object
// flag 0x1000 of types 2 and above. In ANSI data the texts of text and
// question items and a sub-application's file name become UTF-16 through
// `host` (the default reader host when null).
int LoadObjectDefData(StoredApp* app, ObjectDef* def, ByteSource& source, bool direct3D, ReaderHost* host = nullptr);
// Frees the data; clears the loaded, bank-items and release states.
void FreeObjectDefData(ObjectDef* def);
// Frees every definition and the blocks and maps.
void FreeObjectDefs(StoredApp* app);

// Bounded reads of a definition's data (0 outside it).
uint16_t DefU16(const ObjectDef* def, uint32_t offset);
uint32_t DefU32(const ObjectDef* def, uint32_t offset);
// The definition's option byte and object flags (types 2 and above).
inline uint8_t DefOptionByte(const ObjectDef* def) { return static_cast<uint8_t>(DefU16(def, kDefOptions)); }
inline uint32_t DefObjectFlags(const ObjectDef* def) { return DefU32(def, kDefObjectFlags); }
// The qualifiers a definition of type 2 and above belongs to, as stored (at
// most eight, ended by 0xFFFF): every word from the first 0xFFFF on is 0xFFFF,
// and all eight are when the data does not hold them.
enum : uint32_t { kDefQualifierCount = 8 };
void DefQualifiers(const ObjectDef* def, uint16_t out[kDefQualifierCount]);

// Calls back for every bank item a definition's data refers to: (pointer to
// the u16 handle inside the data, kind 0 image / 1 font, c1, c2). The callback
// may rewrite the handle.
using BankItemCallback = void (*)(uint16_t* handle, int kind, void* c1, void* c2);
void EnumObjectDefBankItems(StoredApp* app, ObjectDef* def, BankItemCallback callback, void* c1, void* c2);

// A plug-in definition's edit data (types 32 and above): its start and its
// size (its first u32), or null when the definition has none or it does not
// lie inside the data.
uint8_t* DefEditData(const ObjectDef* def, uint32_t* size);
// Puts `size` bytes of new edit data in place of the old: over it when not
// larger; otherwise the data grows, what followed the old edit data moves
// behind the new one and the offsets that pointed there move with it. 0, or
// 0x40000000 (no memory) or 0x40000009 (an offset would not fit its word):
// the old data is kept then.
int ReplaceDefEditData(ObjectDef* def, const uint8_t* edit, uint32_t size);

// A sub-application's file name (260 UTF-16 units inside the data), or null.
WideChar* SubAppFileName(const ObjectDef* def);

// Movement data: u16, u16 movement type, ..., at offset 12 the slot where the
// player keeps the movement plug-in's object, from offset 26 the plug-in's
// parameters. The slot is pointer-sized (it widens in place on 64-bit
// targets), so only movement data that reaches the parameters has one.
enum : uint32_t { kMovementType = 2, kMovementPluginSlot = 12, kMovementPluginParams = 26 };
enum : uint16_t { kMovementTypePlugin = 14 };
// One entry of the movements block: its name (bytes inside the data, the
// text form of the application, up to NameBytes), its CreateMvt parameter
// and its movement data.
struct MovementEntry {
  const uint8_t* Name;
  uint32_t NameBytes;
  uint32_t Parameter;
  uint8_t* Data;
  uint32_t Size;
};
// Entry `index`: false when absent or outside the data.
bool DefMovementEntry(const ObjectDef* def, uint32_t index, MovementEntry* entry);
// The number of movements (0 without a movements block inside the data): the
// stored count, at most the entries the data holds.
uint32_t DefMovementCount(const ObjectDef* def);
// A movement's name as stored: its UTF-16 units (wide data) or its bytes
// (ANSI data), at most room - 1 of them and the terminator, never past the
// definition's data.
void MovementNameWide(const MovementEntry& entry, WideChar* out, uint32_t room);
void MovementNameAnsi(const MovementEntry& entry, char* out, uint32_t room);
// The plug-in slot of movement data, null when it has none.
void* MovementPluginSlot(const uint8_t* data, uint32_t size);
void SetMovementPluginSlot(uint8_t* data, uint32_t size, void* plugin);

// The movement data of movement `index` of a definition and its size, or null;
// `count` (optional) receives DefMovementCount.
const uint8_t* DefMovementData(const ObjectDef* def, uint32_t index, uint32_t* size, uint32_t* count);
// One image handle of an animation: animation a, direction d, frame f; 0 when
// absent. `frames` (optional) receives the direction's frame count.
uint16_t* DefAnimationFrames(const ObjectDef* def, uint32_t animation, uint32_t direction, uint32_t* frames);

}  // namespace velm
