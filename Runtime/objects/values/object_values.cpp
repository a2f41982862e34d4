#include "objects/values/object_values.h"

#include <cstring>
#include <cwchar>

#include "ground/records/player_memory.h"
#include "objects/values/value_blocks.h"

namespace velm {

const wchar_t kEmptyObjectString[1] = {0};

namespace {

constexpr int32_t kLeastValues = 26;
constexpr int32_t kLeastStrings = 10;
constexpr int32_t kGrowthMargin = 10;

// The bytes of `count` elements of `unit` bytes, or 0 when they cannot be
// allocated at all (a negative count or a product beyond the address space).
size_t ArrayBytes(int64_t count, size_t unit) {
  if (count < 0) return 0;
  const uint64_t bytes = static_cast<uint64_t>(count) * unit;
  return bytes / unit == static_cast<uint64_t>(count) && bytes <= SIZE_MAX ? static_cast<size_t>(bytes) : 0;
}

// The size an array must grow to for index n: n + 10 entries, or 0 when n is
// negative or that count does not fit.
int32_t GrownCount(int32_t n) {
  const int64_t count = static_cast<int64_t>(n) + kGrowthMargin;
  return n >= 0 && count <= INT32_MAX ? static_cast<int32_t>(count) : 0;
}

bool ResizeStrings(ValuesPart* part, int32_t n) {
  const size_t bytes = ArrayBytes(n, sizeof(wchar_t*));
  if (!bytes) return false;
  void* block = part->Strings;
  if (!TryRealloc(bytes, &block)) return false;
  part->Strings = static_cast<wchar_t**>(block);
  part->StringCount = n;
  return true;
}

}  // namespace

int InitObjectValues(ObjectRecord* object, const uint8_t* defData, uint32_t size) {
  ValuesPart* part = object->Values();
  if (!part) return 0;
  // The blocks, each bounded by the data: counts that run past it are cut.
  const DefValueBlocks blocks(defData, size);
  const uint32_t n = blocks.valueCount;
  // 1. The value array: every slot integer 0, then the initial values.
  const int32_t count = static_cast<int32_t>(n) > kLeastValues ? static_cast<int32_t>(n) : kLeastValues;
  part->Values = static_cast<RunValue*>(AllocZeroBlock(ArrayBytes(count, sizeof(RunValue))));
  part->ValueCount = 0;
  part->Flags = 0;
  if (!part->Values) return 0;
  part->ValueCount = count;
  for (uint32_t i = 0; i < n; ++i) part->Values[i].Int = blocks.Value(i);
  // 2. The flags word after the values, when the definition has one.
  part->Flags = blocks.flags;
  // 3. The string array, then a copy of every non-empty string of the block.
  const uint32_t m = blocks.stringCount;
  const int32_t strings = static_cast<int32_t>(m) > kLeastStrings ? static_cast<int32_t>(m) : kLeastStrings;
  part->Strings = static_cast<wchar_t**>(AllocZeroBlock(ArrayBytes(strings, sizeof(wchar_t*))));
  part->StringCount = 0;
  if (!part->Strings) return 0;
  part->StringCount = strings;
  uint32_t at = blocks.stringsAt, start = 0, length = 0;
  for (uint32_t i = 0; i < m && blocks.NextString(&at, &start, &length); ++i)
    if (length) part->Strings[i] = AllocTextCopy(defData + start, length);
  return 1;
}

bool ResizeObjectValues(ValuesPart* part, int32_t n) {
  const size_t bytes = ArrayBytes(n, sizeof(RunValue));
  if (!part || !bytes) return false;
  void* block = part->Values;
  if (!TryRealloc(bytes, &block)) return false;
  part->Values = static_cast<RunValue*>(block);
  part->ValueCount = n;
  return true;
}

// The part is packed (its pointers need not be aligned): its words are read
// and written as fields, never bound to references.
void FreeObjectStrings(ValuesPart* part) {
  if (!part) return;
  for (int32_t i = 0; part->Strings && i < part->StringCount; ++i) FreeBlock(part->Strings[i]);
  FreeBlock(part->Strings);
  part->Strings = nullptr;
  part->StringCount = 0;
}

void FreeObjectValues(ValuesPart* part) {
  if (!part) return;
  FreeBlock(part->Values);
  part->Values = nullptr;
  part->ValueCount = 0;
  FreeObjectStrings(part);
}

RunValue GetObjectValue(const ValuesPart* part, int32_t n) {
  if (part && part->Values && n >= 0 && n < part->ValueCount) return part->Values[n];
  RunValue zero = {};
  return zero;
}

namespace {

// What a slot keeps of a value: a double, or else an integer.
RunValue Kept(const RunValue& value) {
  RunValue slot{};
  slot.Type = value.Type == kValueDouble ? kValueDouble : kValueInteger;
  if (slot.Type == kValueDouble)
    slot.Double = value.Double;
  else
    slot.Int = value.Int;
  return slot;
}

}  // namespace

bool SetObjectValue(ValuesPart* part, int32_t n, const RunValue& value) {
  if (!part || n < 0) return false;
  if (n >= part->ValueCount && !ResizeObjectValues(part, GrownCount(n))) return false;
  part->Values[n] = Kept(value);
  return true;
}

bool SetObjectValues(ValuesPart* part, const RunValue* values, uint32_t count) {
  if (!part || count > static_cast<uint32_t>(INT32_MAX)) return false;
  // Those the array holds already are written in one sweep, the rest one by
  // one so that the array grows as it would for each.
  const uint32_t held = part->Values && part->ValueCount > 0 ? static_cast<uint32_t>(part->ValueCount) : 0;
  const uint32_t sweep = count < held ? count : held;
  for (uint32_t i = 0; i < sweep; ++i)
    part->Values[i] = values[i].Type == kValueString ? RunValue{} : Kept(values[i]);
  for (uint32_t i = sweep; i < count; ++i) {
    const RunValue value = values[i].Type == kValueString ? RunValue{} : values[i];
    if (!SetObjectValue(part, static_cast<int32_t>(i), value)) return false;
  }
  return true;
}

const wchar_t* GetObjectString(const ValuesPart* part, int32_t n) {
  if (part && part->Strings && n >= 0 && n < part->StringCount && part->Strings[n]) return part->Strings[n];
  return kEmptyObjectString;
}

bool SetObjectString(ValuesPart* part, int32_t n, const wchar_t* text) {
  if (!part || n < 0) return false;
  if (n >= part->StringCount && !ResizeStrings(part, GrownCount(n))) return false;
  wchar_t* copy = nullptr;
  if (text && *text) {
    copy = AllocTextCopy(text, wcslen(text));
    if (!copy) return false;
  }
  FreeBlock(part->Strings[n]);
  part->Strings[n] = copy;
  return true;
}

}  // namespace velm
