/*
 * Keeps the app's table of object definitions and the data block of each. LoadObjectDefHeaders
 * comes first, since it discards the old table; the Attach functions then give names, effects and
 * file positions to the definitions in table order. LoadObjectDefData uses that position to
 * inflate one block, puts its header in the player's order and widens ANSI texts. The remaining
 * functions find movements, animations, names and bank items through offsets inside the block,
 * checked against DataSize. The pointers they return lie in the block and end with it, and growing
 * the block replaces it too.
 */
#include "data/reader/object_def_data.h"

#include <cstring>

#include "data/reader/chunk_reader.h"
#include "data/reader/effect_bank.h"
#include "data/reader/reader_host.h"
#include "ground/records/player_memory.h"

namespace velm {

namespace {

// Shared by definitions without a name. A name is either this or a place inside DefNames, so no
// definition owns one to free.
const WideChar kEmptyName[1] = {0};

void CallImage(uint8_t* data, uint32_t size, uint32_t offset, BankItemCallback callback, void* c1, void* c2,
               int kind) {
  // The callback gets the address of the handle inside the block, so it can change it in place.
  // Kind 0 is used for images and 1 for fonts. A handle outside the block is skipped.
  if (Inside(offset, 2, size)) callback(reinterpret_cast<uint16_t*>(data + offset), kind, c1, c2);
}

// Text and question items: the font of each of the first `items` items.
void EnumTextFonts(ObjectDef* def, uint32_t items, BankItemCallback callback, void* c1, void* c2) {
  // The kind data holds the item count at 12 and, from 16, one u32 offset per item, measured from
  // the kind data's start. The font handle is the item's first word.
  const uint32_t k = DefU16(def, kDefKindDataOffset);
  if (!k || !Inside(k, 16, def->DataSize)) return;
  const uint32_t count = ReadU32(def->Data + k + 12);
  for (uint32_t i = 0; i < items && i < count; ++i) {
    if (!Inside(k + 16 + 4ull * i, 4, def->DataSize)) return;
    // Added in 64 bits so that a large stored offset cannot wrap round to a place inside the
    // block.
    const uint64_t item = static_cast<uint64_t>(k) + ReadU32(def->Data + k + 16 + 4 * i);
    if (Inside(item, 8, def->DataSize))
      CallImage(def->Data, def->DataSize, static_cast<uint32_t>(item), callback, c1, c2, 1);
  }
}

// Score, lives and counter displays: their images or their font.
void EnumCounterItems(ObjectDef* def, BankItemCallback callback, void* c1, void* c2) {
  const uint32_t k = DefU16(def, kDefKindDataOffset);
  if (!k) return;
  // The kind selects the layout. Kinds 1 and 4 have an image count at 20 and the handles from 22;
  // kind 5 has a font at 18; kinds 2 and 3 have an image at 30 when the fill word at 20 is 3. Past
  // the block's end DefU16 gives 0, which matches none of them.
  const int16_t kind = static_cast<int16_t>(DefU16(def, k + 14));
  if (kind == 1 || kind == 4) {
    const uint32_t count = DefU16(def, k + 20);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t at = k + 22 + 2 * i;
      if (!Inside(at, 2, def->DataSize)) return;
      CallImage(def->Data, def->DataSize, at, callback, c1, c2, 0);
    }
  } else if (kind == 5) {
    CallImage(def->Data, def->DataSize, k + 18, callback, c1, c2, 1);
  } else if ((kind == 2 || kind == 3) && Inside(k + 20, 2, def->DataSize) && DefU16(def, k + 20) == 3) {
    // A bar filled with a motif: its image.
    CallImage(def->Data, def->DataSize, k + 30, callback, c1, c2, 0);
  }
}

void EnumAnimationImages(ObjectDef* def, BankItemCallback callback, void* c1, void* c2) {
  const uint32_t block = DefU16(def, kDefAnimationsOffset);
  if (!block) return;
  const uint32_t animations = DefU16(def, block + 2);
  for (uint32_t a = 0; a < animations; ++a) {
    // Missing directions need no test here: DefAnimationFrames returns null for them and the inner
    // loop does not run.
    for (uint32_t d = 0; d < 32; ++d) {
      uint32_t frames = 0;
      uint16_t* first = DefAnimationFrames(def, a, d, &frames);
      for (uint32_t f = 0; first && f < frames; ++f) callback(first + f, 0, c1, c2);
    }
  }
}

// The u16 and u32 words of the common header that hold offsets from the
// block's start (0 = absent).
constexpr uint32_t kOffsetWords16[] = {kDefMovementsOffset, kDefAnimationsOffset, kDefCounterOffset,
                                       kDefKindDataOffset, kDefEditDataOffset, kDefValuesOffset,
                                       kDefStringsOffset};
constexpr uint32_t kOffsetWords32[] = {kDefAppearTransition, kDefDisappearTransition};

// A new block of the data with `count` zero bytes inserted at `at`, every
// header offset at or past `at` moved by `count`: 0, or a code with the data
// unchanged.
int InsertDefBytes(ObjectDef* def, uint32_t at, uint32_t count) {
  // The tests and the allocation all come before the first change, so an error leaves the
  // definition as it was.
  const uint64_t grown = static_cast<uint64_t>(def->DataSize) + count;
  if (at > def->DataSize || grown > 0x7FFFFFFF) return ERR_BAD_DATA;
  for (uint32_t word : kOffsetWords16) {
    const uint32_t offset = ReadU16(def->Data + word);
    // A moved offset still has to fit its 16-bit word: 0xFFF0 moved by 0x20 would be 0x10010, so
    // the insertion is refused.
    if (offset && offset >= at && offset + static_cast<uint64_t>(count) > 0xFFFF) return ERR_BAD_DATA;
  }
  uint8_t* data = static_cast<uint8_t*>(AllocZeroBlock(static_cast<size_t>(grown)));
  if (!data) return ERR_NO_MEMORY;
  std::memcpy(data, def->Data, at);
  std::memcpy(data + at + count, def->Data + at, def->DataSize - at);
  for (uint32_t word : kOffsetWords16) {
    const uint32_t offset = ReadU16(data + word);
    // Inserting 50 bytes at 200 leaves an offset of 120 alone and turns 200 into 250. An offset of
    // 0 means absent and must stay 0.
    if (offset && offset >= at) WriteU16(data + word, static_cast<uint16_t>(offset + count));
  }
  for (uint32_t word : kOffsetWords32) {
    const uint32_t offset = ReadU32(data + word);
    // A 32-bit offset that would land beyond the grown block is left as stored.
    if (offset && offset >= at && offset + static_cast<uint64_t>(count) <= grown)
      WriteU32(data + word, offset + count);
  }
  // The first word of the data carries the block's size and has to follow DataSize.
  WriteU32(data, static_cast<uint32_t>(grown));
  // From here on, pointers into the old block are dead; callers keep offsets and start again from
  // `def->Data`.
  FreeBlock(def->Data);
  def->Data = data;
  def->DataSize = static_cast<uint32_t>(grown);
  return 0;
}

// An ANSI text inside the data (NUL-ended before `end`) as a new UTF-16
// block; `*bytes` receives its length with the NUL. Null when it has no
// terminator (*bytes 0) or memory runs out.
WideChar* WidenStoredText(ReaderHost& host, const uint8_t* text, uint32_t limit, uint32_t* bytes) {
  *bytes = 0;
  const void* nul = std::memchr(text, 0, limit);
  if (!nul) return nullptr;
  *bytes = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - text) + 1;
  return host.AnsiToWide(reinterpret_cast<const char*>(text));
}

// Text and question items of ANSI data: a new kind-data block at the end of
// the data (at an even offset) with the same header, one offset per item and
// the items with their texts in UTF-16.
int WidenTextItems(ObjectDef* def, ReaderHost& host) {
  const uint32_t k = DefU16(def, kDefKindDataOffset);
  // Without kind data, or with no items, there is nothing to widen, and that counts as success.
  if (!k || !Inside(k, 16, def->DataSize)) return 0;
  const uint32_t count = ReadU32(def->Data + k + 12);
  if (!count) return 0;
  // The whole offset table is checked once, so the loops below can read its entries without
  // further tests.
  if (!Inside(k + 16ull, 4ull * count, def->DataSize)) return ERR_BAD_DATA;
  WideChar** texts = AllocZeroArray<WideChar*>(count);
  if (!texts) return ERR_NO_MEMORY;
  // Rounds up to an even offset, so that the UTF-16 units are aligned within the block: 101
  // becomes 102.
  const uint32_t base = (def->DataSize + 1) & ~1u;
  uint64_t size = base + 16ull + 4ull * count;
  int rc = 0;
  for (uint32_t i = 0; !rc && i < count; ++i) {
    const uint64_t item = static_cast<uint64_t>(k) + ReadU32(def->Data + k + 16 + 4 * i);
    uint32_t bytes = 0;
    // An item is 8 bytes followed by its text, which takes at least one byte for the terminator.
    if (!Inside(item, 9, def->DataSize)) {
      rc = ERR_BAD_DATA;
    } else {
      texts[i] = WidenStoredText(host, def->Data + item + 8, def->DataSize - static_cast<uint32_t>(item) - 8, &bytes);
      // `bytes` tells the two failures apart: it is nonzero once a terminator was found, so a null
      // result then means that memory ran out.
      if (!texts[i]) rc = bytes ? ERR_NO_MEMORY : ERR_BAD_DATA;
    }
    // A text of two characters adds 8 + 2 * 3 = 14 bytes.
    if (!rc) size += 8 + 2 * (WideLength(texts[i]) + 1);
  }
  // The new block's offset goes into a 16-bit header word, so it must not exceed 0xFFFF.
  if (!rc && (base > 0xFFFF || size > 0x7FFFFFFF)) rc = ERR_BAD_DATA;
  uint8_t* data = nullptr;
  if (!rc && !(data = static_cast<uint8_t*>(AllocZeroBlock(static_cast<size_t>(size))))) rc = ERR_NO_MEMORY;
  if (!rc) {
    // The old data stays whole at the front, so the other header offsets remain right. The old
    // kind data is still there too, but the header no longer points to it.
    std::memcpy(data, def->Data, def->DataSize);
    std::memcpy(data + base, def->Data + k, 16);
    // Offsets count from `base`. With two items the first begins at 16 + 4 * 2 = 24, and after a
    // 14-byte item the second begins at 38.
    uint32_t at = 16 + 4 * count;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* item = def->Data + k + ReadU32(def->Data + k + 16 + 4 * i);
      WriteU32(data + base + 16 + 4 * i, at);
      std::memcpy(data + base + at, item, 8);
      const size_t units = WideLength(texts[i]) + 1;
      for (size_t u = 0; u < units; ++u) WriteU16(data + base + at + 8 + 2 * u, static_cast<uint16_t>(texts[i][u]));
      at += static_cast<uint32_t>(8 + 2 * units);
    }
    WriteU16(data + kDefKindDataOffset, static_cast<uint16_t>(base));
    WriteU32(data, static_cast<uint32_t>(size));
    FreeBlock(def->Data);
    def->Data = data;
    def->DataSize = static_cast<uint32_t>(size);
  }
  // Reached on success and on failure alike: the converted texts are temporary, since their units
  // were copied into the new block.
  for (uint32_t i = 0; i < count; ++i) FreeBlock(texts[i]);
  FreeBlock(texts);
  return rc;
}

// Sub-application kind data: u16 at 12 (nonzero: a second 260-unit field
// follows the file name), u32 at 20 (nonzero: offset of trailing data), the
// file name from 28.
constexpr uint32_t kSubAppSecondField = 12, kSubAppTrailing = 20, kSubAppName = 28, kSubAppNameUnits = 260;

// A sub-application of ANSI data: each 260-byte field becomes 260 UTF-16
// units (the file name converted, the second field left zeroed), and what
// follows them moves by 260 bytes per field.
int WidenSubAppName(ObjectDef* def, ReaderHost& host) {
  const uint32_t k = DefU16(def, kDefKindDataOffset);
  if (!k) return 0;
  if (!Inside(k, kSubAppName, def->DataSize)) return ERR_BAD_DATA;
  // One or two fields of 260 bytes follow the fixed part. Both have to lie inside the data before
  // the name is read.
  const uint32_t fields = ReadU16(def->Data + k + kSubAppSecondField) ? 2 : 1;
  const uint32_t names = k + kSubAppName;
  if (!Inside(names, kSubAppNameUnits * fields, def->DataSize)) return ERR_BAD_DATA;
  char name[kSubAppNameUnits];
  // The stored field may lack a terminator, so 259 bytes are copied and the last one is set to
  // zero.
  std::memcpy(name, def->Data + names, kSubAppNameUnits - 1);
  name[kSubAppNameUnits - 1] = 0;
  WideChar* wide = host.AnsiToWide(name);
  if (!wide) return ERR_NO_MEMORY;
  const uint32_t growth = kSubAppNameUnits * fields;
  // The new bytes go in right after the old fields: one field of 260 bytes grows to 520, which is
  // 260 units. The insertion lies past `k`, so `k` and `names` stay valid, but `def->Data` is a
  // new block and must be read afresh.
  int rc = InsertDefBytes(def, names + growth, growth);
  if (!rc) {
    std::memset(def->Data + names, 0, 2 * growth);
    // At most 259 units are taken, so the last unit of the zeroed field still ends the name.
    const size_t units = WideLengthWithin(wide, kSubAppNameUnits - 1);
    for (size_t u = 0; u < units; ++u) WriteU16(def->Data + names + 2 * u, static_cast<uint16_t>(wide[u]));
    // This offset lies inside the kind data, where InsertDefBytes does not look, so it has to be
    // moved here.
    const uint32_t trailing = ReadU32(def->Data + k + kSubAppTrailing);
    if (trailing) WriteU32(def->Data + k + kSubAppTrailing, trailing + growth);
  }
  FreeBlock(wide);
  return rc;
}

}  // namespace

// The edit data starts with its own length, which includes those 4 bytes; a length below 4 is
// therefore refused. Definitions below the first extension type have none, and `*size` is 0
// whenever null is returned.
uint8_t* DefEditData(const ObjectDef* def, uint32_t* size) {
  *size = 0;
  if (!def || !def->Data || def->Type < kTypeFirstExtension) return nullptr;
  const uint32_t at = DefU16(def, kDefEditDataOffset);
  if (!at || !Inside(at, 4, def->DataSize)) return nullptr;
  const uint32_t length = ReadU32(def->Data + at);
  if (length < 4 || !Inside(at, length, def->DataSize)) return nullptr;
  *size = length;
  return def->Data + at;
}

// The new bytes bring their own length word, as the first 4 bytes of `edit`. A shorter replacement
// leaves the rest of the old bytes behind it, while a longer one first makes room at the old end.
// `edit` must not point into the definition's own data, because growing frees that block before
// the copy.
int ReplaceDefEditData(ObjectDef* def, const uint8_t* edit, uint32_t size) {
  uint32_t old = 0;
  uint8_t* at = DefEditData(def, &old);
  if (!at || size < 4) return ERR_BAD_DATA;
  // Kept as an offset because the insertion may replace the block that `at` points into.
  const uint32_t start = static_cast<uint32_t>(at - def->Data);
  if (size > old) {
    const int rc = InsertDefBytes(def, start + old, size - old);
    if (rc) return rc;
  }
  std::memcpy(def->Data + start, edit, size);
  return 0;
}

WideChar* SubAppFileName(const ObjectDef* def) {
  if (!def || def->Type != kTypeSubApplication) return nullptr;
  const uint32_t k = DefU16(def, kDefKindDataOffset);
  // Asks for the full 520 bytes of the widened field, so ANSI data must have gone through
  // WidenSubAppName first.
  if (!k || !Inside(k + static_cast<uint64_t>(kSubAppName), 2 * kSubAppNameUnits, def->DataSize)) return nullptr;
  return reinterpret_cast<WideChar*>(def->Data + k + kSubAppName);
}

namespace {

// The stored movement count, bounded by the 16-byte entries the data holds
// after the count: a damaged count never drives a walk past the block.
uint32_t MovementEntries(const ObjectDef* def, uint32_t block) {
  const uint32_t stored = ReadU32(def->Data + block);
  // With the movements at 100 in a block of 200 bytes, (200 - 100 - 4) / 16 leaves room for 6
  // entries. Callers have already checked the 4 count bytes, so the subtraction cannot wrap.
  const uint32_t room = (def->DataSize - block - 4) / 16;
  return stored < room ? stored : room;
}

}  // namespace

uint32_t DefMovementCount(const ObjectDef* def) {
  const uint32_t block = DefU16(def, kDefMovementsOffset);
  if (!block || !Inside(block, 4, def->DataSize)) return 0;
  return MovementEntries(def, block);
}

// An entry is four u32 words: name offset, parameter, data offset and data length, with both
// offsets measured from the movement block. Data outside the block makes the call fail, whereas a
// bad name offset merely leaves the entry without a name.
bool DefMovementEntry(const ObjectDef* def, uint32_t index, MovementEntry* entry) {
  *entry = MovementEntry{};
  const uint32_t block = DefU16(def, kDefMovementsOffset);
  if (index >= DefMovementCount(def) || !Inside(block + 4 + 16ull * index, 16, def->DataSize)) return false;
  const uint8_t* e = def->Data + block + 4 + 16 * index;
  const uint64_t data = static_cast<uint64_t>(block) + ReadU32(e + 8);
  const uint32_t length = ReadU32(e + 12);
  if (!Inside(data, length, def->DataSize)) return false;
  const uint64_t name = static_cast<uint64_t>(block) + ReadU32(e);
  if (ReadU32(e) && name < def->DataSize) {
    entry->Name = def->Data + name;
    // This is the room up to the end of the data, not the length of the name, so readers have to
    // look for the terminator themselves.
    entry->NameBytes = def->DataSize - static_cast<uint32_t>(name);
  }
  entry->Parameter = ReadU32(e + 4);
  entry->Data = def->Data + data;
  entry->Size = length;
  return true;
}

void MovementNameWide(const MovementEntry& entry, WideChar* out, uint32_t room) {
  if (!room) return;
  uint32_t n = 0;
  // `room` counts units with the terminator, and both bytes of a unit must lie inside the data.
  // Whichever way the loop ends, `n` is where the final zero belongs.
  for (; entry.Name && n < room - 1 && 2ull * n + 1 < entry.NameBytes; ++n) {
    out[n] = static_cast<WideChar>(ReadU16(entry.Name + 2 * n));
    if (!out[n]) break;
  }
  out[n] = 0;
}

void MovementNameAnsi(const MovementEntry& entry, char* out, uint32_t room) {
  if (!room) return;
  // Copies as much as fits without looking for the name's end; a zero byte inside the copy ends
  // the string for its readers.
  const uint32_t n = !entry.Name ? 0 : entry.NameBytes < room - 1 ? entry.NameBytes : room - 1;
  if (n) std::memcpy(out, entry.Name, n);
  out[n] = 0;
}

void* MovementPluginSlot(const uint8_t* data, uint32_t size) {
  if (!data || size < kMovementPluginParams) return nullptr;
  void* plugin;
  // The slot lies in a byte block that need not be aligned for a pointer, so it is copied rather
  // than dereferenced.
  std::memcpy(&plugin, data + kMovementPluginSlot, sizeof plugin);
  return plugin;
}

void SetMovementPluginSlot(uint8_t* data, uint32_t size, void* plugin) {
  // The size test below compares with the start of the parameters; this ensures that passing it
  // also covers the slot.
  static_assert(kMovementPluginSlot + sizeof(void*) <= kMovementPluginParams, "the slot ends before the parameters");
  if (data && size >= kMovementPluginParams) std::memcpy(data + kMovementPluginSlot, &plugin, sizeof plugin);
}

uint16_t DefU16(const ObjectDef* def, uint32_t offset) {
  // A missing definition, missing data and an offset out of range all read as 0, the value that
  // header offsets use for absent. Callers can thus chain lookups without testing each one.
  return def && def->Data && Inside(offset, 2, def->DataSize) ? ReadU16(def->Data + offset) : 0;
}

uint32_t DefU32(const ObjectDef* def, uint32_t offset) {
  return def && def->Data && Inside(offset, 4, def->DataSize) ? ReadU32(def->Data + offset) : 0;
}

void DefQualifiers(const ObjectDef* def, uint16_t out[kDefQualifierCount]) {
  const bool held = def && def->Data && Inside(kDefQualifiers, 2 * kDefQualifierCount, def->DataSize);
  bool ended = !held;
  for (uint32_t i = 0; i < kDefQualifierCount; ++i) {
    // The first 0xFFFF ends the list, and what follows it is not passed on: 5, 0xFFFF, 7 comes out
    // as 5 and then 0xFFFF throughout.
    if (!ended && ReadU16(def->Data + kDefQualifiers + 2 * i) == 0xFFFF) ended = true;
    out[i] = ended ? 0xFFFF : ReadU16(def->Data + kDefQualifiers + 2 * i);
  }
}

int LoadObjectDefHeaders(StoredApp* app, const uint8_t* body, uint32_t size) {
  FreeObjectDefs(app);
  app->DefHeadersRead = 1;
  // Entries are 16 bytes and an incomplete last one is ignored: 50 bytes give 3 definitions.
  const uint32_t count = size / 16;
  if (!count) return kErrSilent;
  app->Defs = AllocZeroArray<ObjectDef>(count);
  app->DefTable = AllocZeroArray<ObjectDef*>(count);
  if (!app->Defs || !app->DefTable) {
    FreeObjectDefs(app);
    return kErrMemory;
  }
  uint32_t highest = 0;
  for (uint32_t i = 0; i < count; ++i) {
    ObjectDef* def = &app->Defs[i];
    const uint8_t* entry = body + 16 * i;
    def->Handle = ReadU16(entry);
    def->Type = ReadU16(entry + 2);
    def->Options = ReadU16(entry + 4);
    def->Reserved2 = ReadU16(entry + 6);
    def->InkEffect = ReadU32(entry + 8);
    def->InkEffectParam = ReadU32(entry + 12);
    def->Name = kEmptyName;
    app->DefTable[i] = def;
    if (def->Handle > highest) highest = def->Handle;
  }
  // Set once the entries are filled; until then FreeObjectDefs finds a count of 0 and walks no
  // definitions.
  app->DefCount = count;
  app->DefHandleMap = AllocZeroArray<uint16_t>(highest + 1);
  if (!app->DefHandleMap) {
    FreeObjectDefs(app);
    return kErrMemory;
  }
  // Gives unused handles the index 0xFFFF, which FindObjectDef turns away as long as DefCount is
  // at most 0xFFFF.
  std::memset(app->DefHandleMap, 0xFF, (highest + 1) * sizeof(uint16_t));
  app->DefHandleMapSize = highest + 1;
  // A handle given twice names its first definition.
  for (uint32_t i = count; i-- > 0;) app->DefHandleMap[app->Defs[i].Handle] = static_cast<uint16_t>(i);
  return 0;
}

// The app takes over the block, and the names point into it. They are stored one after another in
// table order, so the headers must be loaded already.
void AttachObjectDefNames(StoredApp* app, uint8_t* block, uint32_t size) {
  FreeAndClear(app->DefNames);
  app->DefNames = reinterpret_cast<WideChar*>(block);
  app->DefNamesSize = size;
  // The block keeps a zero unit after its end (ReadChunkData), so the last
  // name is terminated whatever the block holds.
  const uint32_t units = size / 2;
  uint32_t at = 0;
  for (uint32_t i = 0; i < app->DefCount; ++i) {
    // The block holds fewer names than there are definitions; the rest get the shared empty one.
    if (at >= units) {
      app->Defs[i].Name = kEmptyName;
      continue;
    }
    app->Defs[i].Name = app->DefNames + at;
    // The search stops at the block's end. A name of 2 units at 0 puts the next one at 3, past the
    // terminator.
    at += static_cast<uint32_t>(WideLengthWithin(app->DefNames + at, units - at)) + 1;
  }
}

int AttachObjectDefEffects(StoredApp* app, uint8_t* block, uint32_t size) {
  FreeAndClear(app->DefEffects);
  // Ownership passes before anything is checked, so the caller must not free the block even when
  // an error is returned.
  app->DefEffects = block;
  app->DefEffectsSize = size;
  uint32_t at = 0;
  for (uint32_t i = 0; i < app->DefCount && at < size; ++i) {
    ObjectDef* def = &app->Defs[i];
    def->EffectParams = nullptr;
    def->EffectParamsSize = 0;
    if (!Inside(at, 4, size)) return kErrFile;
    // Each definition has a u32 length followed by that many bytes. A length of 0 means no
    // parameters, yet its 4 bytes still have to be stepped over to stay in line with the table.
    const uint32_t length = ReadU32(block + at);
    at += 4;
    if (!Inside(at, length, size)) return kErrFile;
    if (length) {
      if (length < 8) return kErrFile;
      uint8_t* record = block + at;
      // The word at 4 counts the 4-byte values after the 8-byte head, so a record of 20 bytes can
      // hold at most 3. The length test above keeps the subtraction from wrapping.
      if (ReadU32(record + 4) > (length - 8) / 4) return kErrFile;
      def->EffectParams = record;
      def->EffectParamsSize = length;
      StoredEffectParams params;
      ReadStoredEffectParams(record, length, &params);
      RestoreEffectImageParams(app->EffectBank, app->EffectBankSize, params);
    }
    at += length;
  }
  return 0;
}

void AttachObjectDefOffsets(StoredApp* app, uint8_t* block, uint32_t size) {
  // The app owns the new block from here. DefDataBase must be set by now, because the positions
  // computed below are final and LoadObjectDefData seeks straight to them.
  FreeAndClear(app->DefOffsets);
  app->DefOffsets = block;
  for (uint32_t i = 0; i < app->DefCount; ++i) {
    // A definition without an offset has no stored data.
    app->Defs[i].DataPosition = Inside(4ull * i, 4, size) ? app->DefDataBase + ReadU32(block + 4 * i) : 0;
  }
}

ObjectDef* FindObjectDef(const StoredApp* app, uint32_t handle) {
  if (!app->Defs || handle >= app->DefHandleMapSize) return nullptr;
  const uint16_t index = app->DefHandleMap[handle];
  // The index test refuses the filler entries of handles that no definition has.
  return index < app->DefCount ? &app->Defs[index] : nullptr;
}

ObjectDef* ObjectDefByHandle(StoredApp* app, uint32_t handle) {
  ObjectDef* def = FindObjectDef(app, handle);
  // A successful lookup also moves the cursor that NextUsedObjectDef walks with; FindObjectDef is
  // the lookup without this effect.
  if (def) app->UsedDefCursor = static_cast<int32_t>(def - app->Defs);
  return def;
}

bool FixStoredDefHeader(uint8_t* data, uint32_t size, bool direct3D) {
  // To be applied exactly once, to a freshly inflated block: a second pass would exchange the
  // words back and overwrite the word at 10 with the zero left at 14.
  if (!data || size < kDefCommonHeaderSize) return false;
  // The stored header in the order the player reads it.
  WriteU16(data + 10, ReadU16(data + 14));
  WriteU16(data + 14, 0);
  // Both words are read before either is written, because they trade places; the same goes for the
  // pair at 12 and 36.
  const uint16_t movements = ReadU16(data + 6), animations = ReadU16(data + 4);
  WriteU16(data + 4, movements);
  WriteU16(data + 6, animations);
  const uint16_t kind = ReadU16(data + 36), edit = ReadU16(data + 12);
  WriteU16(data + 12, kind);
  WriteU16(data + 36, edit);
  if (direct3D) WriteU32(data + kDefObjectFlags, ReadU32(data + kDefObjectFlags) & ~0x1000u);
  return true;
}

int LoadObjectDefData(StoredApp* app, ObjectDef* def, ByteSource& source, bool direct3D, ReaderHost* host) {
  // The old data goes first, so a failed load leaves the definition without data and without its
  // loaded mark.
  FreeObjectDefData(def);
  if (!def->DataPosition) return kErrFile;
  int rc = source.Seek(def->DataPosition);
  if (rc) return rc;
  uint8_t sizes[8];
  rc = source.Read(sizes, sizeof sizes);
  if (rc) return rc;
  const uint32_t size = ReadU32(sizes), packed = ReadU32(sizes + 4);
  // Both sizes come from the file, so they are checked against the source and against each other
  // before memory is asked for.
  if (packed > source.Remaining()) return ERR_EOF;
  if (!UnpackedSizePlausible(size, packed)) return ERR_BAD_DATA;
  // Data of size 0 still gets a block, so that a null result can only mean that memory ran out.
  uint8_t* data = static_cast<uint8_t*>(AllocZeroBlock(size ? size : 1));
  if (!data) return ERR_NO_MEMORY;
  rc = InflateFromSource(source, data, size, packed);
  if (rc) {
    FreeBlock(data);
    return rc;
  }
  if (def->Type >= kTypeAnimated) {
    // Types 2 and above begin with the common header, which the fix-up and
    // every reader of the data rely on.
    if (!FixStoredDefHeader(data, size, direct3D)) {
      FreeBlock(data);
      return ERR_BAD_DATA;
    }
  }
  def->Data = data;
  def->DataSize = size;
  // Runs after the header fix-up, since the widening finds its block through the header's kind
  // data offset.
  if (!app->WideData) {
    // Stands in when the caller passes no host, so the texts are then converted by ReaderHost's
    // own AnsiToWide.
    struct PlainTexts final : ReaderHost {} plain;
    ReaderHost& texts = host ? *host : plain;
    if (def->Type == kTypeText || def->Type == kTypeQuestion)
      rc = WidenTextItems(def, texts);
    else if (def->Type == kTypeSubApplication)
      rc = WidenSubAppName(def, texts);
    // Data whose texts could not be widened is dropped altogether, so readers do not meet ANSI
    // texts where they expect UTF-16.
    if (rc) {
      FreeAndClear(def->Data);
      def->DataSize = 0;
      return rc;
    }
  }
  // Clears the pending load and the reload request, as both are now met. The bank items still have
  // to be loaded for the new data.
  def->State = (def->State & ~(kDefBankItemsLoaded | kDefLoadPending | kDefReloadWhenPlaced)) | kDefLoaded;
  return 0;
}

void FreeObjectDefData(ObjectDef* def) {
  FreeAndClear(def->Data);
  def->DataSize = 0;
  // A pending load or a reload request survives the release, so the definition can still be read
  // again afterwards.
  def->State &= ~(kDefLoaded | kDefBankItemsLoaded | kDefReleasePending);
}

void FreeObjectDefs(StoredApp* app) {
  // The data blocks are reached through Defs and DefCount, so they are freed before either is
  // cleared.
  for (uint32_t i = 0; app->Defs && i < app->DefCount; ++i) FreeObjectDefData(&app->Defs[i]);
  app->UsedDefCursor = app->UnusedDefCursor = 0;
  app->DefHandleMapSize = 0;
  app->DefCount = 0;
  FreeAndClear(app->DefHandleMap);
  FreeAndClear(app->DefTable);
  FreeAndClear(app->Defs);
  FreeAndClear(app->DefNames);
  FreeAndClear(app->DefEffects);
  FreeAndClear(app->DefOffsets);
  app->DefNamesSize = app->DefEffectsSize = 0;
}

// `*count` is filled as soon as the movement block is found, so a caller learns it even when
// `index` is out of range or the entry's data is refused.
const uint8_t* DefMovementData(const ObjectDef* def, uint32_t index, uint32_t* size, uint32_t* count) {
  *size = 0;
  if (count) *count = 0;
  const uint32_t block = DefU16(def, kDefMovementsOffset);
  if (!block || !Inside(block, 4, def->DataSize)) return nullptr;
  const uint32_t n = MovementEntries(def, block);
  if (count) *count = n;
  if (index >= n || !Inside(block + 4 + 16ull * index, 16, def->DataSize)) return nullptr;
  const uint8_t* entry = def->Data + block + 4 + 16 * index;
  const uint64_t at = static_cast<uint64_t>(block) + ReadU32(entry + 8);
  const uint32_t length = ReadU32(entry + 12);
  if (!Inside(at, length, def->DataSize)) return nullptr;
  *size = length;
  return def->Data + at;
}

namespace {

// Where animation `animation`'s table of 32 direction offsets lies in the
// definition's data; 0 when the definition has no such animation.
uint32_t AnimationTable(const ObjectDef* def, uint32_t animation) {
  const uint32_t block = DefU16(def, kDefAnimationsOffset);
  if (!block || animation >= DefU16(def, block + 2)) return 0;
  // The table offsets follow the count, one signed word per animation, measured from the block.
  // With the block at 100, animation 2 has its word at 108, and a value of 40 puts its table at
  // 140. Since a real table lies past the block's start, 0 is free to mean none.
  const int16_t a = static_cast<int16_t>(DefU16(def, block + 4 + 2 * animation));
  return a > 0 ? block + static_cast<uint32_t>(a) : 0;
}

uint16_t* DirectionFrames(const ObjectDef* def, uint32_t table, uint32_t direction, uint32_t* frames) {
  // Direction offsets are measured from the table: with the table at 140, direction 3 has its word
  // at 146, and a value of 64 leads to 204. The frame count is then at 210 and the image handles
  // start at 212.
  const int16_t d = static_cast<int16_t>(DefU16(def, table + 2 * direction));
  if (d <= 0) return nullptr;
  const uint32_t dir = table + static_cast<uint32_t>(d);
  if (!Inside(dir, 8, def->DataSize)) return nullptr;
  const int16_t n = static_cast<int16_t>(ReadU16(def->Data + dir + 6));
  // The whole list of handles has to fit, so callers can walk `*frames` entries without checking
  // again.
  if (n <= 0 || !Inside(dir + 8, 2ull * static_cast<uint32_t>(n), def->DataSize)) return nullptr;
  if (frames) *frames = static_cast<uint32_t>(n);
  return reinterpret_cast<uint16_t*>(def->Data + dir + 8);
}

}  // namespace

uint16_t* DefAnimationFrames(const ObjectDef* def, uint32_t animation, uint32_t direction, uint32_t* frames) {
  if (frames) *frames = 0;
  // A table has 32 directions; a larger number would read words beyond it.
  const uint32_t table = direction < 32 ? AnimationTable(def, animation) : 0;
  return table ? DirectionFrames(def, table, direction, frames) : nullptr;
}

void EnumObjectDefBankItems(StoredApp* app, ObjectDef* def, BankItemCallback callback, void* c1, void* c2) {
  // The effect's images, listed at the end, live outside this block, but they too are left out
  // while the data is not loaded.
  if (!def->Data) return;
  switch (def->Type) {
    case kTypeShapeBackdrop:
      // A shape refers to an image only with fill kind 3.
      if (DefU16(def, kShapeFillKind) == 3) CallImage(def->Data, def->DataSize, kShapeFillImage, callback, c1, c2, 0);
      break;
    case kTypeImageBackdrop:
      CallImage(def->Data, def->DataSize, kBackdropImage, callback, c1, c2, 0);
      break;
    case kTypeText:
      EnumTextFonts(def, 1, callback, c1, c2);
      break;
    case kTypeQuestion:
      EnumTextFonts(def, 2, callback, c1, c2);
      break;
    case kTypeScore:
    case kTypeLives:
    case kTypeCounter:
      EnumCounterItems(def, callback, c1, c2);
      break;
    default:
      // Other types that reach this point have no bank items in their data and go on to the
      // effect.
      if (def->Type == kTypeAnimated || def->Type >= kTypeRichText) EnumAnimationImages(def, callback, c1, c2);
      break;
  }
  // The image parameters of the definition's shader effect.
  StoredEffectParams params;
  // The low half of InkEffect gives the effect's number, and 13 is the one whose parameters are
  // read here. The record was bounded by AttachObjectDefEffects.
  if ((def->InkEffect & 0xFFFF) == 13 && ReadStoredEffectParams(def->EffectParams, def->EffectParamsSize, &params))
    EnumEffectImageParams(app->EffectBank, app->EffectBankSize, params, callback, c1, c2);
}

}  // namespace velm
