/*
 * Carries the values of global objects from one frame to the next through a store that hangs on
 * the application. A save fixes one stride for the alterable-values records, walks the run frame's
 * definitions, finds or makes the entry for a definition's name and type, and writes a record per
 * instance along the instance chain. A restore walks the same tables and gives record r to the
 * r-th instance of the chain. Both directions therefore depend on the chain order and on matching
 * field offsets in the paired save and restore routines. Text records own a further memory block,
 * which has to be freed through the entry before the entry itself goes.
 */
#include "objects/globals/global_objects.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <cwchar>

#include "data/reader/object_def_data.h"
#include "ground/records/app_format.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "objects/records/kind_data.h"
#include "objects/values/object_values.h"
#include "velm/object_record.h"

namespace velm {

namespace {

constexpr uint32_t kEntryHeader = 8;  // record count, stride
// Fixed bytes of an alterable-values record: value count, flags word, string count.
constexpr uint32_t kValuesRecordFixed = 12;

// Field access at any byte offset.
template <typename T>
T Get(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
template <typename T>
void Put(uint8_t* at, const T& value) {
  std::memcpy(at, &value, sizeof value);
}

GlobalObjectStore* StoreOf(const PlayerApp* app) { return static_cast<GlobalObjectStore*>(app->GlobalObjects); }
// Entries is declared with one element, so the size is counted from its offset and not from sizeof
// the struct. With 8-byte pointers, 256 entries take 8 + 256 * 8 = 2056 bytes.
size_t StoreBytes(uint32_t capacity) { return offsetof(GlobalObjectStore, Entries) + capacity * sizeof(uint8_t*); }

uint32_t EntryCount(const uint8_t* entry) { return Get<uint32_t>(entry); }
uint32_t EntryStride(const uint8_t* entry) { return Get<uint32_t>(entry + 4); }
const wchar_t* EntryKey(const uint8_t* entry) { return reinterpret_cast<const wchar_t*>(entry + kEntryHeader); }
size_t KeyBytes(const wchar_t* key) { return (std::wcslen(key) + 1) * sizeof(wchar_t); }
// The key's length is measured again on every call, as it is not stored. For the key "Score::7" (9
// units with its terminator, 18 bytes) and stride 40, record 2 starts at 8 + 18 + 80 = 106. The
// index is not checked here; callers keep it below the entry's record count.
uint8_t* EntryRecord(uint8_t* entry, uint32_t i) {
  return entry + kEntryHeader + KeyBytes(EntryKey(entry)) + static_cast<size_t>(i) * EntryStride(entry);
}

// The bytes of an entry of `count` records at `stride` behind `key`, with 4
// spare bytes; 0 when that does not fit.
size_t EntryBytes(const wchar_t* key, uint32_t count, uint32_t stride) {
  // The product is taken in 64 bits so that a large count times a large stride cannot wrap to a
  // small block. Three records of 40 bytes behind "Score::7" need 8 + 18 + 120 + 4 = 150 bytes.
  const uint64_t records = static_cast<uint64_t>(count) * stride;
  const uint64_t bytes = kEntryHeader + KeyBytes(key) + records + 4;
  return bytes < 0x7FFFFFFF ? static_cast<size_t>(bytes) : 0;
}

// A new zero-filled entry for `count` records, its header and key written.
uint8_t* NewEntry(const wchar_t* key, uint32_t count, uint32_t stride) {
  const size_t bytes = EntryBytes(key, count, stride);
  void* entry = nullptr;
  // The zero fill has a meaning for text records: a null copy pointer says that nothing was saved
  // there yet, so SaveText allocates a block and RestoreText leaves its object alone.
  if (!bytes || !TryCalloc(bytes, &entry)) return nullptr;
  uint8_t* e = static_cast<uint8_t*>(entry);
  Put(e, count);
  Put(e + 4, stride);
  std::memcpy(e + kEntryHeader, key, KeyBytes(key));
  return e;
}

// The key of a definition: "%s::%i" of its name and type, in a block sized to
// the name (freed by the caller).
wchar_t* MakeKey(const RunObjectInfo& info) {
  // The scan is bounded by the array, since a name may fill it without a terminator.
  size_t length = 0;
  while (length < sizeof info.Name / sizeof info.Name[0] && info.Name[length]) ++length;
  // Room for the name, the two colons, a number of up to 11 characters ("-2147483648") with one to
  // spare, and the terminator. A name of 5 units gets 20 units, of which swprintf may use the 15
  // behind the name.
  const size_t units = length + 2 + 12 + 1;
  wchar_t* key = static_cast<wchar_t*>(AllocBlock(units * sizeof(wchar_t)));
  if (!key) return nullptr;
  std::memcpy(key, info.Name, length * sizeof(wchar_t));
  std::swprintf(key + length, units - length, L"::%i", static_cast<int>(info.ObjectType));
  return key;
}

// A linear search by ordinal comparison that ignores case; -1 also stands for a null store. The
// type is part of the key, so objects of the same name but different types get separate entries.
int FindEntryIndex(const GlobalObjectStore* store, const wchar_t* key) {
  for (uint32_t i = 0; store && i < store->EntryCount; ++i) {
    const uint8_t* entry = store->Entries[i];
    if (entry && CompareStringOrdinal(EntryKey(entry), -1, key, -1, TRUE) == CSTR_EQUAL) return static_cast<int>(i);
  }
  return -1;
}

// The global definitions of the run frame with instances, by their
// RunObjectInfo, with the kind of record they keep.
enum class Kind { None, Text, Counter, Values };

// The type is tested before the values flag, so a text object or counter that also has alterable
// values is saved by its text or counter fields alone. A negative FirstInstance means the
// definition has no instance to save or restore.
Kind KindOf(const PlayerApp* app, const RunObjectInfo& info) {
  if (info.Handle == 0xFFFF || info.FirstInstance < 0) return Kind::None;
  const ObjectDef* def = FindObjectDef(app, info.Handle);
  if (!def || !(def->Options & kDefOptionGlobal)) return Kind::None;
  if (info.ObjectType == kTypeText) return Kind::Text;
  if (info.ObjectType == kTypeCounter) return Kind::Counter;
  return (info.DefinitionFlags & kObjValues) ? Kind::Values : Kind::None;
}

// Ends every chain walk in these routines: the number that closes an instance chain is negative
// and gives null here, as does a number outside the table.
ObjectRecord* InstanceAt(const RunFrame* run, int16_t number) {
  if (number < 0 || static_cast<uint32_t>(number) >= run->MaxObjects || !run->ObjectTable) return nullptr;
  return run->ObjectTable[number].object;
}

ValuesPart* ValuesOf(ObjectRecord* object) {
  return (object->ObjectFlags & kObjValues) ? reinterpret_cast<ValuesPart*>(object->Values()) : nullptr;
}

// The bytes an object's alterable values take in a record.
uint64_t ValuesRecordSize(const ValuesPart* part) {
  // Must count exactly what SaveValues writes: 12 fixed bytes, 16 per value, and the strings with
  // their terminators, a null string counting as a terminator alone. Three values with the strings
  // "ab" and null take 12 + 48 + 6 + 2 = 68 bytes.
  const int32_t values = part->Values ? part->ValueCount : 0;
  uint64_t size = kValuesRecordFixed + 16ull * (values > 0 ? values : 0);
  for (int32_t s = 0; part->Strings && s < part->StringCount; ++s)
    size += (part->Strings[s] ? std::wcslen(part->Strings[s]) + 1 : 1) * sizeof(wchar_t);
  return size;
}

// The stride of the values records of this save: the largest record of any
// global object with values, at least 424 bytes; 0 when too large.
uint32_t ValuesStride(const PlayerApp* app, const RunFrame* run) {
  // One stride serves all values definitions of the save. If the largest record needs 68 bytes the
  // stride stays 424; if it needs 1000 the stride is 1000. At 0x10000000 bytes or more the result
  // is 0, and SaveGlobalObjects then skips the values definitions but still saves texts and
  // counters.
  uint64_t stride = kGlobalValuesLeastStride;
  for (uint32_t i = 0; i < run->ObjectInfoCount; ++i) {
    const RunObjectInfo& info = run->ObjectInfos[i];
    if (info.Handle == 0xFFFF) break;
    if (KindOf(app, info) != Kind::Values) continue;
    for (ObjectRecord* object = InstanceAt(run, info.FirstInstance); object;
         object = InstanceAt(run, object->NextInstance))
      if (const ValuesPart* part = ValuesOf(object)) {
        const uint64_t size = ValuesRecordSize(part);
        if (size > stride) stride = size;
      }
  }
  return stride < 0x10000000 ? static_cast<uint32_t>(stride) : 0;
}

// Record writers; false when an allocation failed.
bool SaveText(ObjectRecord* object, uint8_t* record) {
  // The record owns its copy of the text, so a later save reuses that block when the size is the
  // same and resizes it otherwise. An object without a text buffer counts as success and leaves
  // the record as it was.
  TextObjectData* text = KindData<TextObjectData>(object);
  if (!text || !text->TextBuffer) return true;
  void* copy = Get<void*>(record);
  const uint32_t size = text->TextBufferSize;
  if (!copy) {
    if (!TryMalloc(size ? size : 1, &copy)) return false;
  } else if (Get<uint32_t>(record + sizeof(void*)) != size) {
    if (!TryRealloc(size ? size : 1, &copy)) return false;
  }
  std::memcpy(copy, text->TextBuffer, size);
  Put(record, copy);
  Put(record + sizeof(void*), size);
  Put(record + sizeof(void*) + 4, text->CurrentParagraph);
  return true;
}

// The fields fill offsets 0 to 39, the whole counter stride. The value itself is copied as 8 raw
// bytes next to its type, so no conversion can alter it.
void SaveCounter(ObjectRecord* object, uint8_t* record) {
  const CounterData* counter = KindData<CounterData>(object);
  if (!counter) return;
  Put(record, counter->ValueType);
  Put(record + 4, counter->ValueTypeTail);
  std::memcpy(record + 8, counter->Value, 8);
  Put(record + 16, counter->Minimum);
  Put(record + 20, counter->Maximum);
  Put(record + 24, counter->MinimumDouble);
  Put(record + 32, counter->MaximumDouble);
}

void SaveValues(ObjectRecord* object, uint8_t* record, uint32_t stride) {
  const ValuesPart* part = ValuesOf(object);
  // The limit is the stride of the entry found, which may be wider than the one worked out for
  // this save. A record that would not fit is left untouched.
  if (!part || ValuesRecordSize(part) > stride) return;
  const uint32_t values = part->Values && part->ValueCount > 0 ? static_cast<uint32_t>(part->ValueCount) : 0;
  const uint32_t strings = part->Strings && part->StringCount > 0 ? static_cast<uint32_t>(part->StringCount) : 0;
  Put(record, values);
  Put(record + 4, part->Flags);
  uint8_t* at = record + 8;
  if (values) std::memcpy(at, part->Values, 16ull * values);
  at += 16ull * values;
  Put(at, strings);
  at += 4;
  for (uint32_t s = 0; s < strings; ++s) {
    // A null string is stored as an empty one, and RestoreValues turns an empty one back into a
    // null pointer.
    const wchar_t* text = part->Strings[s] ? part->Strings[s] : L"";
    const size_t bytes = KeyBytes(text);
    std::memcpy(at, text, bytes);
    at += bytes;
  }
}

// Restores one alterable-values record (bounded by its stride).
void RestoreValues(ObjectRecord* object, const uint8_t* record, uint32_t stride) {
  ValuesPart* part = ValuesOf(object);
  if (!part || stride < kValuesRecordFixed) return;
  const uint32_t values = Get<uint32_t>(record);
  // This bound also keeps the string count that follows the values inside the record. At stride
  // 424 up to (424 - 12) / 16 = 25 values pass, and the string count then sits at offset 408. The
  // test comes before the object's own values are freed, so an impossible count leaves the object
  // unchanged.
  if (values > (stride - kValuesRecordFixed) / 16) return;
  const uint8_t* stringsAt = record + 8 + 16ull * values;
  const uint32_t strings = Get<uint32_t>(stringsAt);
  const uint8_t* end = record + stride;
  FreeObjectValues(part);
  void* array = nullptr;
  if (values && TryMalloc(16ull * values, &array)) {
    std::memcpy(array, record + 8, 16ull * values);
    part->Values = static_cast<RunValue*>(array);
    part->ValueCount = static_cast<int32_t>(values);
  }
  part->Flags = Get<uint32_t>(record + 4);
  const uint8_t* at = stringsAt + 4;
  // Every string takes at least the 2 bytes of its terminator, which limits the count. With 25
  // values at stride 424, 12 bytes are left, so a count above 6 is refused; the values and flags
  // restored above remain.
  if (!strings || strings > static_cast<uint32_t>(end - at) / 2) return;
  // The array is zeroed so that strings which are empty, cut off or not copied stay null.
  if (!TryCalloc(strings * sizeof(wchar_t*), &array)) return;
  part->Strings = static_cast<wchar_t**>(array);
  part->StringCount = static_cast<int32_t>(strings);
  for (uint32_t s = 0; s < strings; ++s) {
    // One string: its units up to the terminator, inside the record.
    size_t length = 0;
    while (at + 2 * length + 1 < end && Get<uint16_t>(at + 2 * length)) ++length;
    // A string that reaches the record's end without a terminator ends the loop. Past this test
    // the terminator lies inside the record, which the copy of length + 1 units relies on.
    if (at + 2 * length + 1 >= end) break;
    if (length) {
      void* copy = nullptr;
      if (TryMalloc((length + 1) * sizeof(wchar_t), &copy)) {
        std::memcpy(copy, at, (length + 1) * sizeof(wchar_t));
        part->Strings[s] = static_cast<wchar_t*>(copy);
      }
    }
    at += 2 * (length + 1);
  }
}

void RestoreText(ObjectRecord* object, const uint8_t* record) {
  TextObjectData* text = KindData<TextObjectData>(object);
  const void* copy = Get<void*>(record);
  if (!text || !copy) return;
  const uint32_t size = Get<uint32_t>(record + sizeof(void*));
  // A buffer that is already large enough is reused. The object gets its own copy of the text and
  // the store keeps its block, so the same record can be restored again in a later frame.
  if (!text->TextBuffer || text->TextBufferSize < size) {
    void* buffer = text->TextBuffer;
    if (!TryRealloc(size ? size : 1, &buffer)) return;
    text->TextBuffer = static_cast<wchar_t*>(buffer);
  }
  std::memcpy(text->TextBuffer, copy, size);
  text->TextBufferSize = size;
  text->CurrentParagraph = Get<int32_t>(record + sizeof(void*) + 4);
}

// Reads the offsets that SaveCounter writes; a change to one needs the same change to the other.
void RestoreCounter(ObjectRecord* object, const uint8_t* record) {
  CounterData* counter = KindData<CounterData>(object);
  if (!counter) return;
  counter->ValueType = Get<uint32_t>(record);
  counter->ValueTypeTail = Get<uint32_t>(record + 4);
  std::memcpy(counter->Value, record + 8, 8);
  counter->Minimum = Get<int32_t>(record + 16);
  counter->Maximum = Get<int32_t>(record + 20);
  counter->MinimumDouble = Get<double>(record + 24);
  counter->MaximumDouble = Get<double>(record + 32);
}

// The store, made when the application has none; null when that fails.
GlobalObjectStore* EnsureStore(PlayerApp* app) {
  if (!app->GlobalObjects) {
    void* store = nullptr;
    if (!TryCalloc(StoreBytes(kGlobalStoreGrowth), &store)) return nullptr;
    static_cast<GlobalObjectStore*>(store)->Capacity = kGlobalStoreGrowth;
    app->GlobalObjects = store;
  }
  return StoreOf(app);
}

// The entry a definition's records go to, found or appended; null when an
// allocation failed.
uint8_t** EntryFor(PlayerApp* app, const wchar_t* key, uint32_t count, uint32_t stride) {
  // The result points into the store's pointer array, so that the caller can put a moved entry
  // back in place. It holds until the array itself is resized by a further append.
  GlobalObjectStore* store = EnsureStore(app);
  if (!store) return nullptr;
  const int found = FindEntryIndex(store, key);
  if (found >= 0) {
    uint8_t*& entry = store->Entries[found];
    // An entry that is wide enough is kept with its record count, even when there are fewer
    // instances now; the surplus records keep what an earlier save wrote.
    if (stride > EntryStride(entry)) {
      // A larger stride: the entry is made again for the current instances.
      uint8_t* grown = NewEntry(key, count, stride);
      // The old entry is freed once its replacement exists, so a failed allocation loses nothing.
      // Text and counter strides are fixed, so just values entries are replaced here, and those
      // own no memory outside their block.
      if (!grown) return nullptr;
      FreeBlock(entry);
      entry = grown;
    }
    return &entry;
  }
  if (store->EntryCount >= store->Capacity) {
    const uint64_t capacity = static_cast<uint64_t>(store->Capacity) + kGlobalStoreGrowth;
    void* block = store;
    if (capacity > 0x01000000 || !TryRealloc(StoreBytes(static_cast<uint32_t>(capacity)), &block)) return nullptr;
    // The block may have moved, so the application's pointer is renewed at once. Capacity is
    // raised last because the clearing loop starts from its old value.
    store = static_cast<GlobalObjectStore*>(block);
    app->GlobalObjects = store;
    for (uint32_t i = store->Capacity; i < capacity; ++i) store->Entries[i] = nullptr;
    store->Capacity = static_cast<uint32_t>(capacity);
  }
  uint8_t* entry = NewEntry(key, count, stride);
  if (!entry) return nullptr;
  store->Entries[store->EntryCount] = entry;
  return &store->Entries[store->EntryCount++];
}

// Saves one definition's instances; false when an allocation failed.
bool SaveDefinition(PlayerApp* app, RunFrame* run, const RunObjectInfo& info, Kind kind, uint32_t valuesStride) {
  const uint32_t stride =
      kind == Kind::Text ? kGlobalTextStride : kind == Kind::Counter ? kGlobalCounterStride : valuesStride;
  wchar_t* key = MakeKey(info);
  if (!key) return false;
  // The instance count is a first size for the entry, at least one record; the loop below follows
  // the chain itself and enlarges the entry if the chain proves longer.
  const uint32_t instances = info.InstanceCount > 0 ? static_cast<uint32_t>(info.InstanceCount) : 1;
  uint8_t** slot = EntryFor(app, key, instances, stride);
  // NewEntry has copied the key into the entry, so this block is no longer needed, whether or not
  // an entry was found.
  FreeBlock(key);
  if (!slot) return false;
  uint32_t i = 0;
  for (ObjectRecord* object = InstanceAt(run, info.FirstInstance); object; ++i) {
    // Read through the slot on every turn, because the enlargement below may have moved the entry.
    uint8_t* entry = *slot;
    const uint32_t entryStride = EntryStride(entry);
    uint8_t* record = EntryRecord(entry, i);
    switch (kind) {
      case Kind::Text:
        if (!SaveText(object, record)) return false;
        break;
      case Kind::Counter:
        SaveCounter(object, record);
        break;
      default:
        SaveValues(object, record, entryStride);
        break;
    }
    object = InstanceAt(run, object->NextInstance);
    // Done before the next turn, so that EntryRecord is not asked for a record past the count.
    // With 2 records and a third instance, i is 1 here and the entry grows to 3.
    if (object && i + 1 >= EntryCount(entry)) {
      // One more zero-filled record for the further instance.
      const size_t bytes = EntryBytes(EntryKey(entry), i + 2, entryStride);
      void* block = entry;
      if (!bytes || !TryRealloc(bytes, &block)) return false;
      entry = static_cast<uint8_t*>(block);
      Put(entry, i + 2);
      *slot = entry;
    }
  }
  return true;
}

}  // namespace

// The entry still belongs to the store: a later save may move or replace it, and FreeGlobalObjects
// frees it.
const uint8_t* FindGlobalEntry(const PlayerApp* app, const wchar_t* key) {
  const GlobalObjectStore* store = app ? StoreOf(app) : nullptr;
  const int found = FindEntryIndex(store, key);
  return found >= 0 ? store->Entries[found] : nullptr;
}

void SaveGlobalObjects() {
  PlayerApp* app = CurrentApp();
  RunFrame* run = CurrentRunFrame();
  if (!app || !run || !run->ObjectInfos) return;
  // Worked out before any definition is saved, since it depends on the instances of all of them.
  const uint32_t valuesStride = ValuesStride(app, run);
  for (uint32_t i = 0; i < run->ObjectInfoCount; ++i) {
    const RunObjectInfo& info = run->ObjectInfos[i];
    if (info.Handle == 0xFFFF) break;
    const Kind kind = KindOf(app, info);
    if (kind == Kind::None || (kind == Kind::Values && !valuesStride)) continue;
    if (!SaveDefinition(app, run, info, kind, valuesStride)) return;
  }
}

void RestoreGlobalObjects() {
  PlayerApp* app = CurrentApp();
  RunFrame* run = CurrentRunFrame();
  if (!app || !app->GlobalObjects || !run || !run->ObjectInfos) return;
  for (uint32_t i = 0; i < run->ObjectInfoCount; ++i) {
    const RunObjectInfo& info = run->ObjectInfos[i];
    if (info.Handle == 0xFFFF) break;
    const Kind kind = KindOf(app, info);
    if (kind == Kind::None) continue;
    wchar_t* key = MakeKey(info);
    if (!key) return;
    const int found = FindEntryIndex(StoreOf(app), key);
    FreeBlock(key);
    if (found < 0) continue;
    uint8_t* entry = StoreOf(app)->Entries[found];
    const uint32_t stride = EntryStride(entry);
    // A kind whose records do not fit the entry's stride takes none of them.
    if ((kind == Kind::Text && stride != kGlobalTextStride) || (kind == Kind::Counter && stride < kGlobalCounterStride))
      continue;
    // Records and instances are paired by position. With 3 records and 5 instances the first three
    // of the chain are restored and the other two keep the values they have.
    uint32_t r = 0;
    for (ObjectRecord* object = InstanceAt(run, info.FirstInstance); object && r < EntryCount(entry);
         object = InstanceAt(run, object->NextInstance), ++r) {
      const uint8_t* record = EntryRecord(entry, r);
      switch (kind) {
        case Kind::Text:
          RestoreText(object, record);
          break;
        case Kind::Counter:
          RestoreCounter(object, record);
          break;
        default:
          RestoreValues(object, record, stride);
          break;
      }
    }
  }
}

void FreeGlobalObjects(PlayerApp* app) {
  GlobalObjectStore* store = app ? StoreOf(app) : nullptr;
  if (!store) return;
  for (uint32_t i = 0; i < store->EntryCount; ++i) {
    uint8_t* entry = store->Entries[i];
    if (!entry) continue;
    // Text entries are told by their stride alone, which works because counters use 40 bytes and
    // values at least 424, while a text record has 12 or 16 depending on the pointer size. The
    // copies go first, as their pointers lie inside the entry.
    if (EntryStride(entry) == kGlobalTextStride)
      for (uint32_t r = 0; r < EntryCount(entry); ++r) FreeBlock(Get<void*>(EntryRecord(entry, r)));
    FreeBlock(entry);
  }
  FreeBlock(store);
  // With the pointer cleared, a second call does nothing and the next save builds a new store.
  app->GlobalObjects = nullptr;
}

}  // namespace velm
