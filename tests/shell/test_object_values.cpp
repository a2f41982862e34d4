// Alterable values and strings: the part built from the definition's blocks,
// reads and writes with growth, and writes that must change nothing (negative
// indexes, sizes that do not fit, failed allocations), with damaged blocks
// read against guard pages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/seams.h"
#include "data/reader/object_def_data.h"
#include "objects/values/object_values.h"
#include "support/guard.h"
#include "support/object_pass.h"

namespace {

namespace aw = velm::appwriter;
using velm::ObjectRecord;
using velm::ValuesPart;

// A record with a values part only (header, then the part).
struct ValuesRecord {
  ValuesRecord() {
    std::memset(bytes, 0, sizeof bytes);
    record()->ObjectFlags = velm::kObjValues;
    record()->ValuesOffset = sizeof(velm::ObjectRecordHeader);
  }
  ~ValuesRecord() { velm::FreeObjectValues(part()); }
  ObjectRecord* record() { return reinterpret_cast<ObjectRecord*>(bytes); }
  ValuesPart* part() { return record()->Values(); }
  alignas(16) uint8_t bytes[sizeof(velm::ObjectRecordHeader) + sizeof(ValuesPart)];
};

// The definition data the player reads (the loader's fix-up applied).
std::vector<uint8_t> Loaded(const aw::ObjectData& data) {
  velmtest::ObjectPass pass;
  const uint16_t def = pass.AddDefinition(data);
  pass.Start();
  const velm::ObjectDef* loaded = pass.Definition(def);
  return std::vector<uint8_t>(loaded->Data, loaded->Data + loaded->DataSize);
}

// A copy of the data that ends against a guard page.
struct GuardedCopy {
  explicit GuardedCopy(const std::vector<uint8_t>& data) : size(static_cast<uint32_t>(data.size())) {
    bytes = static_cast<uint8_t*>(velm::GuardAlloc(data.size(), 1));
    std::memcpy(bytes, data.data(), data.size());
  }
  ~GuardedCopy() { velm::GuardFree(bytes); }
  uint8_t* bytes;
  uint32_t size;
};

std::wstring Text(const wchar_t* s) { return s; }

// The edge cases of building the part from a definition.
TEST(ObjectValues, BuiltFromTheDefinition) {
  struct Case {
    const char* what;
    std::vector<int32_t> values;
    std::optional<uint32_t> flags;
    std::vector<std::u16string> strings;
    int32_t valueCount, stringCount;
    uint32_t expectFlags;
  };
  std::vector<int32_t> thirty(30);
  for (int i = 0; i < 30; ++i) thirty[i] = 100 + i;
  const Case cases[] = {
      {"no blocks", {}, std::nullopt, {}, 26, 10, 0},
      {"30 values", thirty, std::nullopt, {}, 30, 10, 0},
      {"5 values", {5, -4, 3, 2, 1}, std::nullopt, {}, 26, 10, 0},
      {"values and flags", {7}, 0x80000001u, {}, 26, 10, 0x80000001u},
      {"strings, an empty one among them", {}, std::nullopt, {u"one", u"", u"three"}, 26, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    aw::ObjectData data;
    data.values = c.values;
    data.valueFlags = c.flags;
    data.strings = c.strings;
    const std::vector<uint8_t> loaded = Loaded(data);
    ValuesRecord record;
    EXPECT_EQ(1, velm::InitObjectValues(record.record(), loaded.data(), static_cast<uint32_t>(loaded.size())));
    ValuesPart* part = record.part();
    ASSERT_EQ(c.valueCount, part->ValueCount);
    ASSERT_EQ(c.stringCount, part->StringCount);
    EXPECT_EQ(c.expectFlags, part->Flags);
    for (int32_t i = 0; i < part->ValueCount; ++i) {
      EXPECT_EQ(velm::kValueInteger, part->Values[i].Type);
      EXPECT_EQ(i < static_cast<int32_t>(c.values.size()) ? c.values[i] : 0, part->Values[i].Int) << i;
    }
    for (int32_t i = 0; i < part->StringCount; ++i) {
      const std::u16string expected = i < static_cast<int32_t>(c.strings.size()) ? c.strings[i] : u"";
      EXPECT_EQ(expected.empty(), part->Strings[i] == nullptr) << "an empty string leaves no entry";
      EXPECT_EQ(std::wstring(expected.begin(), expected.end()), Text(velm::GetObjectString(part, i)));
    }
    EXPECT_EQ(velm::kEmptyObjectString, velm::GetObjectString(part, 2 * c.stringCount));
  }
  // The flags word counts only with the values block and the option bit.
  aw::ObjectData flagsOnly;
  flagsOnly.values = {1, 2};
  flagsOnly.valueFlags = 0x5;
  std::vector<uint8_t> loaded = Loaded(flagsOnly);
  loaded[velm::kDefOptions] &= ~0x80;
  ValuesRecord record;
  velm::InitObjectValues(record.record(), loaded.data(), static_cast<uint32_t>(loaded.size()));
  EXPECT_EQ(0u, record.part()->Flags);
}

// Writes beyond the arrays grow them to the index + 10; every new value is an
// integer 0 and every new string empty.
TEST(ObjectValues, WritesGrowTheArrays) {
  ValuesRecord record;
  ASSERT_EQ(1, velm::InitObjectValues(record.record(), nullptr, 0));
  ValuesPart* part = record.part();
  velm::RunValue value = {};
  value.Type = velm::kValueDouble;
  value.Double = 2.5;
  ASSERT_TRUE(velm::SetObjectValue(part, 40, value));
  EXPECT_EQ(50, part->ValueCount);
  for (int32_t i = 26; i < 50; ++i)
    if (i != 40) {
      EXPECT_EQ(0, velm::GetObjectValue(part, i).Int);
    }
  EXPECT_EQ(velm::kValueDouble, velm::GetObjectValue(part, 40).Type);
  EXPECT_EQ(2.5, velm::GetObjectValue(part, 40).Double);
  ASSERT_TRUE(velm::SetObjectString(part, 12, L"twelve"));
  EXPECT_EQ(22, part->StringCount);
  EXPECT_EQ(L"twelve", Text(velm::GetObjectString(part, 12)));
  for (int32_t i = 10; i < 22; ++i)
    if (i != 12) {
      EXPECT_EQ(nullptr, part->Strings[i]);
    }
  // Writing a string with itself, then the empty string.
  ASSERT_TRUE(velm::SetObjectString(part, 12, velm::GetObjectString(part, 12)));
  EXPECT_EQ(L"twelve", Text(velm::GetObjectString(part, 12)));
  ASSERT_TRUE(velm::SetObjectString(part, 12, L""));
  EXPECT_EQ(nullptr, part->Strings[12]);
}

// Writing a run of values at once leaves the part as writing each in turn
// does (a string as integer 0): the same slots, the array grown to the same
// size, a failed growth keeping the values before it.
TEST(ObjectValues, ARunOfValuesIsWrittenAsOneByOne) {
  const auto value = [](uint32_t type, int32_t i) {
    velm::RunValue v;
    std::memset(&v, 0xA5, sizeof v);  // the reserved word and the payload's high half not cleared
    v.Type = type;
    if (type == velm::kValueDouble)
      v.Double = i + 0.25;
    else if (type == velm::kValueString)
      v.String = L"not kept";
    else
      v.Int = -i;
    return v;
  };
  const auto run = [&](uint32_t count, uint32_t strings, uint32_t doubles) {
    std::vector<velm::RunValue> values;
    for (uint32_t i = 0; i < count; ++i)
      values.push_back(value(i % 7 < strings ? velm::kValueString : i % 7 < strings + doubles ? velm::kValueDouble
                                                                                                : velm::kValueInteger,
                             static_cast<int32_t>(i)));
    return values;
  };
  struct Case {
    const char* what;
    std::vector<velm::RunValue> values;
    int32_t grownFirst;  // the array grown to this many slots before (0: as built, 26)
  };
  const Case cases[] = {
      {"none", {}, 0},
      {"integers within the array", run(26, 0, 0), 0},
      {"doubles and strings within the array", run(20, 2, 3), 0},
      {"beyond the array, growing twice", run(47, 1, 2), 0},
      {"one beyond the array", run(27, 0, 0), 0},
      {"fewer than an array grown before", run(30, 2, 2), 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ValuesRecord together, apart;
    ASSERT_EQ(1, velm::InitObjectValues(together.record(), nullptr, 0));
    ASSERT_EQ(1, velm::InitObjectValues(apart.record(), nullptr, 0));
    if (c.grownFirst) {
      ASSERT_TRUE(velm::ResizeObjectValues(together.part(), c.grownFirst));
      ASSERT_TRUE(velm::ResizeObjectValues(apart.part(), c.grownFirst));
    }
    for (ValuesPart* part : {together.part(), apart.part()})
      for (int32_t i = 0; i < part->ValueCount; ++i) part->Values[i] = value(velm::kValueInteger, 1000 + i);
    ASSERT_TRUE(velm::SetObjectValues(together.part(), c.values.data(), static_cast<uint32_t>(c.values.size())));
    for (size_t i = 0; i < c.values.size(); ++i) {
      velm::RunValue v = c.values[i];
      if (v.Type == velm::kValueString) v = velm::RunValue{};
      ASSERT_TRUE(velm::SetObjectValue(apart.part(), static_cast<int32_t>(i), v));
    }
    ASSERT_EQ(together.part()->ValueCount, apart.part()->ValueCount);
    for (int32_t i = 0; i < apart.part()->ValueCount; ++i)
      EXPECT_EQ(0, std::memcmp(&together.part()->Values[i], &apart.part()->Values[i], sizeof(velm::RunValue))) << i;
  }
  // A growth that fails: the values the array held are written, the rest not.
  ValuesRecord record;
  ASSERT_EQ(1, velm::InitObjectValues(record.record(), nullptr, 0));
  const std::vector<velm::RunValue> values = run(40, 0, 0);
  velmtest::FailOperatorNew(true);
  EXPECT_FALSE(velm::SetObjectValues(record.part(), values.data(), 40));
  velmtest::FailOperatorNew(false);
  EXPECT_EQ(26, record.part()->ValueCount);
  EXPECT_EQ(-25, record.part()->Values[25].Int);
  EXPECT_FALSE(velm::SetObjectValues(nullptr, values.data(), 1));
}

// Indexes from expressions that cannot be written, and a failed growth,
// change nothing.
TEST(ObjectValues, RefusedWritesChangeNothing) {
  ValuesRecord record;
  ASSERT_EQ(1, velm::InitObjectValues(record.record(), nullptr, 0));
  ValuesPart* part = record.part();
  ASSERT_TRUE(velm::SetObjectString(part, 3, L"kept"));
  velm::RunValue value = {};
  value.Int = 99;
  const auto unchanged = [&](const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(26, part->ValueCount);
    EXPECT_EQ(10, part->StringCount);
    for (int32_t i = 0; i < 26; ++i) EXPECT_EQ(0, part->Values[i].Int);
    EXPECT_EQ(L"kept", Text(velm::GetObjectString(part, 3)));
  };
  for (int32_t index : {-1, static_cast<int32_t>(0x80000000), 0x7FFFFFF8}) {
    EXPECT_FALSE(velm::SetObjectValue(part, index, value)) << index;
    EXPECT_FALSE(velm::SetObjectString(part, index, L"x")) << index;
    EXPECT_EQ(0, velm::GetObjectValue(part, index).Int);
    EXPECT_EQ(velm::kEmptyObjectString, velm::GetObjectString(part, index));
    unchanged("an index that cannot be written");
  }
  velmtest::FailOperatorNew(true);
  EXPECT_FALSE(velm::SetObjectValue(part, 30, value));
  EXPECT_FALSE(velm::SetObjectString(part, 20, L"x"));
  EXPECT_FALSE(velm::SetObjectString(part, 3, L"other"));
  velmtest::FailOperatorNew(false);
  unchanged("allocations that fail");
  // No part at all.
  EXPECT_FALSE(velm::SetObjectValue(nullptr, 0, value));
  EXPECT_EQ(velm::kEmptyObjectString, velm::GetObjectString(nullptr, 0));
}

// A part whose arrays cannot be allocated is left empty and reads as such.
TEST(ObjectValues, FailedBuildLeavesAnEmptyPart) {
  ValuesRecord record;
  velmtest::FailOperatorNew(true);
  EXPECT_EQ(0, velm::InitObjectValues(record.record(), nullptr, 0));
  velmtest::FailOperatorNew(false);
  EXPECT_EQ(0, record.part()->ValueCount);
  EXPECT_EQ(0, record.part()->StringCount);
  EXPECT_EQ(0, velm::GetObjectValue(record.part(), 0).Int);
  velm::RunValue value = {};
  value.Int = 5;
  EXPECT_TRUE(velm::SetObjectValue(record.part(), 0, value)) << "a later write grows the array";
  EXPECT_EQ(5, velm::GetObjectValue(record.part(), 0).Int);
}

// Damaged blocks (counts beyond the data, an unterminated last string,
// offsets past the end) are read within the data only.
TEST(ObjectValues, DamagedBlocksStayInsideTheData) {
  aw::ObjectData data;
  data.values = {1, 2, 3};
  data.valueFlags = 0x77;
  data.strings = {u"alpha", u"beta"};
  const std::vector<uint8_t> good = Loaded(data);
  const uint16_t valuesAt = velm::ReadU16(good.data() + velm::kDefValuesOffset);
  const uint16_t stringsAt = velm::ReadU16(good.data() + velm::kDefStringsOffset);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> b = good;
    velm::WriteU16(b.data() + valuesAt, 0xFFFF);
    cases.push_back({"value count beyond the data", b});
  }
  {
    std::vector<uint8_t> b = good;
    velm::WriteU16(b.data() + stringsAt, 0xFFFF);
    cases.push_back({"string count beyond the data", b});
  }
  {
    // The data cut inside the last string: it has no terminator.
    std::vector<uint8_t> b(good.begin(), good.begin() + stringsAt + 2 + 12 + 4);
    cases.push_back({"unterminated string at the end", b});
  }
  {
    std::vector<uint8_t> b = good;
    velm::WriteU16(b.data() + velm::kDefValuesOffset, static_cast<uint16_t>(b.size() - 1));
    velm::WriteU16(b.data() + velm::kDefStringsOffset, static_cast<uint16_t>(b.size()));
    cases.push_back({"blocks at the end", b});
  }
  {
    std::vector<uint8_t> b(good.begin(), good.begin() + valuesAt + 2 + 12);
    b[velm::kDefOptions] |= 0x80;
    cases.push_back({"flags word cut", b});
  }
  velm::SetGuardPageMode(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuardedCopy copy(c.bytes);
    ValuesRecord record;
    EXPECT_EQ(1, velm::InitObjectValues(record.record(), copy.bytes, copy.size));
    EXPECT_GE(record.part()->ValueCount, 26);
    EXPECT_GE(record.part()->StringCount, 10);
  }
  velm::SetGuardPageMode(false);
}

}  // namespace
