// The sub-application object's record in its definition data, read without
// the platform: size, start frame, options, the application file's name and
// the window's icon bitmap. The record's offset is the data's kind-data word;
// a record that does not lie whole inside the data is absent.
#pragma once

#include <cstdint>

#include "ground/records/stored_app.h"
#include "ground/records/wide_text.h"

namespace velm {

// The record's fields, from its start.
constexpr uint32_t kSubAppRecordWidth = 4, kSubAppRecordHeight = 8, kSubAppRecordStartFrame = 14,
                   kSubAppRecordOptions = 16, kSubAppRecordIcon = 20, kSubAppRecordName = 28,
                   kSubAppRecordNameUnits = 260;
constexpr uint32_t kSubAppRecordSize = kSubAppRecordName + 2 * kSubAppRecordNameUnits;

struct SubAppRecord {
  uint8_t* at = nullptr;
  uint32_t room = 0;  // bytes from `at` to the data's end (kSubAppRecordSize at least)
  ObjectDef* def = nullptr;

  explicit operator bool() const { return at != nullptr; }
  int32_t Width() const;
  int32_t Height() const;
  uint16_t StartFrame() const;
  uint32_t Options() const;
  void SetOptions(uint32_t options) const;
  WideChar* Name() const { return reinterpret_cast<WideChar*>(at + kSubAppRecordName); }
  // The name's length, or -1 when it is not ended inside its field.
  int32_t NameLength() const;
  // The icon bitmap and its bytes up to the data's end (null: none).
  const uint8_t* Icon(uint32_t* size) const;
};

// The record of a loaded sub-application definition (empty for any other).
SubAppRecord ReadSubAppRecord(ObjectDef* def);

}  // namespace velm
