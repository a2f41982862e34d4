/*
 * Finds the sub-application record inside a definition's data, checking once that its whole fixed
 * part fits, so that the accessors can read their fixed offsets unchecked from a record that tests
 * true.
 */
#include "application/sub_application/sub_app_record.h"

#include "data/reader/byte_source.h"
#include "data/reader/object_def_data.h"

namespace velm {

int32_t SubAppRecord::Width() const { return ReadI32(at + kSubAppRecordWidth); }
int32_t SubAppRecord::Height() const { return ReadI32(at + kSubAppRecordHeight); }
uint16_t SubAppRecord::StartFrame() const { return ReadU16(at + kSubAppRecordStartFrame); }
uint32_t SubAppRecord::Options() const { return ReadU32(at + kSubAppRecordOptions); }
void SubAppRecord::SetOptions(uint32_t options) const { WriteU32(at + kSubAppRecordOptions, options); }

int32_t SubAppRecord::NameLength() const {
  // The search stays inside the 260-unit field: a terminator in the last unit gives 259, and 260
  // nonzero units give -1.
  for (uint32_t i = 0; i < kSubAppRecordNameUnits; ++i)
    if (ReadU16(at + kSubAppRecordName + 2 * i) == 0) return static_cast<int32_t>(i);
  return -1;
}

const uint8_t* SubAppRecord::Icon(uint32_t* size) const {
  const uint32_t offset = ReadU32(at + kSubAppRecordIcon);
  // The offset counts from the record's start; 0 means no icon, and `size` is not written when
  // null is returned.
  if (!offset || offset >= room) return nullptr;
  *size = room - offset;
  return at + offset;
}

SubAppRecord ReadSubAppRecord(ObjectDef* def) {
  SubAppRecord record;
  if (!def || !def->Data || def->Type != kTypeSubApplication) return record;
  const uint32_t k = DefU16(def, kDefKindDataOffset);
  if (!k || !Inside(k, kSubAppRecordSize, def->DataSize)) return record;
  record.at = def->Data + k;
  record.room = def->DataSize - k;
  record.def = def;
  return record;
}

}  // namespace velm
