// Alterable values and strings of an object (its values part): built from
// the definition's values and strings blocks at creation, read and written by
// index, grown on demand and freed with the object. Indexes come from the
// event program's expressions: a negative index, or one whose grown size does
// not fit, is refused and changes nothing; so does a growth that fails.
#pragma once

#include <cstdint>

#include "velm/object_record.h"
#include "velm/run_value.h"

namespace velm {

// The one empty string that stands for every missing or empty string.
extern const wchar_t kEmptyObjectString[1];

// Builds the values part from the definition data (`size` bytes): 1 when
// built, 0 when an array could not be allocated (the part is then empty or
// partly built).
int InitObjectValues(ObjectRecord* object, const uint8_t* defData, uint32_t size);
// The value array with n slots (new ones integer 0): false when n is refused
// or the growth failed (the array stays as it was).
bool ResizeObjectValues(ValuesPart* part, int32_t n);
// Frees every string and the string array.
void FreeObjectStrings(ValuesPart* part);
// Frees the value array, then the strings.
void FreeObjectValues(ValuesPart* part);

// Value n: integer 0 outside the array.
RunValue GetObjectValue(const ValuesPart* part, int32_t n);
// Writes value n (an integer or a double), growing the array to n + 10 slots
// first when n is beyond it: false when refused or the growth failed.
bool SetObjectValue(ValuesPart* part, int32_t n, const RunValue& value);
// Writes values 0 to count - 1 as SetObjectValue writes each in turn (the
// array grown as it grows), a string value as integer 0: false when refused
// or a growth failed (the values before it written).
bool SetObjectValues(ValuesPart* part, const RunValue* values, uint32_t count);
// String n: the shared empty string when missing or empty.
const wchar_t* GetObjectString(const ValuesPart* part, int32_t n);
// Writes string n (an empty or null text leaves no string), growing the
// array to n + 10 entries first when n is beyond it: false when refused or an
// allocation failed (the old string stays).
bool SetObjectString(ValuesPart* part, int32_t n, const wchar_t* text);

}  // namespace velm
