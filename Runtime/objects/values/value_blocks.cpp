/*
 * Finds the initial values, the flags word and the strings inside a definition's raw bytes without
 * copying them. The constructor turns the two 16-bit block offsets into positions and cut counts,
 * and the accessors read from there.
 */
#include "objects/values/value_blocks.h"

#include "data/reader/byte_source.h"
#include "data/reader/object_def_data.h"

namespace velm {

namespace {

// Option bit of the definition data: the values block ends with the flags.
constexpr uint8_t kOptionValueFlags = 0x80;

}  // namespace

DefValueBlocks::DefValueBlocks(const uint8_t* defData, uint32_t defSize) : data(defData), size(defSize) {
  const uint32_t values = data && size >= kDefValuesOffset + 2 ? ReadU16(data + kDefValuesOffset) : 0;
  const uint32_t strings = data && size >= kDefStringsOffset + 2 ? ReadU16(data + kDefStringsOffset) : 0;
  if (values && values + 2 <= size) {
    valuesAt = values + 2;
    valueCount = ReadU16(data + values);
    if (valueCount > (size - valuesAt) / 4) valueCount = (size - valuesAt) / 4;
    const bool withFlags = size > kDefOptions && (data[kDefOptions] & kOptionValueFlags);
    // A cut count leaves fewer than 4 bytes behind the values, so a block that was cut gives no
    // flags.
    if (withFlags && valuesAt + 4ull * valueCount + 4 <= size) flags = ReadU32(data + valuesAt + 4 * valueCount);
  }
  if (strings && strings + 2 <= size) {
    stringsAt = strings + 2;
    stringCount = ReadU16(data + strings);
    if (stringCount > (size - stringsAt) / 2) stringCount = (size - stringsAt) / 2;
  }
}

int32_t DefValueBlocks::Value(uint32_t i) const { return ReadI32(data + valuesAt + 4 * i); }

// For "ab" at 40 the length is 2 and *at becomes 46; after an unterminated string *at passes the
// data's end, which stops the next call.
bool DefValueBlocks::NextString(uint32_t* at, uint32_t* start, uint32_t* length) const {
  if (!stringsAt || *at < stringsAt || static_cast<uint64_t>(*at) + 2 > size) return false;
  uint32_t n = 0;
  while (*at + 2ull * (n + 1) <= size && ReadU16(data + *at + 2 * n)) ++n;
  *start = *at;
  *length = n;
  *at += 2 * (n + 1);
  return true;
}

}  // namespace velm
