// Read access to parsed JSON texts (json-parser values) with UTF-16 keys and
// results, as the translation files need it, and the UTF-8/UTF-16 converters.
// Every string these functions return is a new block that the caller frees
// with free().
#pragma once

#include <cstddef>

#include <json-parser/json.h>

namespace velm {

// New converted copies; null for a null input or when memory runs out. A
// length of -1 converts up to the terminator.
wchar_t* Utf8ToWide(const char* text, int length = -1);
char* WideToUtf8(const wchar_t* text);
// New copy of a UTF-16 string (null for null or out of memory).
wchar_t* CopyText(const wchar_t* text);

// A parsed document: the root value and whether it is freed with the document.
struct JsonDocument {
  json_value* root = nullptr;
  bool owned = false;
  JsonDocument() = default;
  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;
  ~JsonDocument() { Release(); }
  void Release();
};

// Parses `length` bytes of UTF-8 text into the document (replacing what it
// held). On failure returns false and leaves the parser's message (or "Cannot
// parse JSON file") in `error` when given (`errorSize` bytes, terminated).
bool JsonParseText(JsonDocument& document, const char* text, size_t length, char* error = nullptr,
                   size_t errorSize = 0);

bool JsonIsObject(const json_value* value);
// Member of an object by its UTF-16 name (compared as UTF-8 bytes); null when
// the value is not an object or has no such member.
const json_value* JsonGetMember(const json_value* object, const wchar_t* name);
// Item of an array; null out of range or for another type.
const json_value* JsonGetArrayItem(const json_value* array, unsigned index);
// String form of a string, integer ("%d"), double ("%g") or boolean (0 or 1);
// null (not found) for null, object and array values.
wchar_t* JsonGetString(const json_value* value);
wchar_t* JsonGetMemberString(const json_value* object, const wchar_t* name);
// Integer of a member: an integer, a truncated double, a decimal string or a
// boolean as 0/1. False when the member is missing or of another type.
bool JsonGetMemberInt(const json_value* object, const wchar_t* name, long long* out);
bool JsonGetMemberDouble(const json_value* object, const wchar_t* name, double* out);
// Copies a member's string form into `buffer` of `size` units, always
// terminated (empty when not found). True when the member was found.
bool JsonCopyMemberString(const json_value* object, const wchar_t* name, wchar_t* buffer, size_t size);

}  // namespace velm
