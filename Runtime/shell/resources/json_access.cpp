// JSON access for the translation files: members by UTF-16 name, values in
// their string and integer forms.
#include "shell/resources/json_access.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace velm {

// Turns JSON text into a value tree and reads wide strings and numbers out of it. JsonParseText
// fills a JsonDocument, JsonGetMember looks up a value in the tree, and the string and number
// readers convert what it found. Null passes through that chain, so a missing member comes out as
// null or false without extra checks at each step. Values point into the tree and die with it,
// whereas returned strings are separate blocks that outlive the document.
wchar_t* Utf8ToWide(const char* text, int length) {
  if (!text) return nullptr;
  // MultiByteToWideChar treats a length of 0 as an error, so empty input is handled apart and
  // yields an empty string.
  const int units = length == 0 ? 0 : MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0);
  if (units < 0 || (units == 0 && length != 0 && text[0] != 0)) return nullptr;
  // One extra unit leaves room for the terminator when an explicit length is given: "ab" with
  // length 2 gives 2 units and allocates 3.
  wchar_t* out = static_cast<wchar_t*>(std::malloc((static_cast<size_t>(units) + 1) * sizeof(wchar_t)));
  if (!out) return nullptr;
  if (units > 0) MultiByteToWideChar(CP_UTF8, 0, text, length, out, units);
  // With length -1 the count includes the terminator; either way end the text here.
  out[units] = 0;
  return out;
}

char* WideToUtf8(const wchar_t* text) {
  if (!text) return nullptr;
  // Length -1 counts the terminator too, so even an empty text needs 1 byte and 0 means failure.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return nullptr;
  char* out = static_cast<char*>(std::malloc(static_cast<size_t>(bytes)));
  if (!out) return nullptr;
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out, bytes, nullptr, nullptr);
  return out;
}

wchar_t* CopyText(const wchar_t* text) {
  if (!text) return nullptr;
  const size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
  wchar_t* out = static_cast<wchar_t*>(std::malloc(bytes));
  if (out) std::memcpy(out, text, bytes);
  return out;
}

void JsonDocument::Release() {
  // A root that is not owned is only forgotten. Both fields are reset, so a second call, or the
  // destructor afterwards, does nothing.
  if (root && owned) json_value_free(root);
  root = nullptr;
  owned = false;
}

bool JsonParseText(JsonDocument& document, const char* text, size_t length, char* error, size_t errorSize) {
  // The old tree goes before parsing starts, so a failed parse leaves the document empty and
  // values taken from an owned old tree are invalid either way.
  document.Release();
  json_settings settings = {};
  char message[json_error_max] = {};
  json_value* root = text ? json_parse_ex(&settings, text, length, message) : nullptr;
  if (!root) {
    if (error && errorSize) {
      std::snprintf(error, errorSize, "%s", message[0] ? message : "Cannot parse JSON file");
    }
    return false;
  }
  document.root = root;
  document.owned = true;
  return true;
}

bool JsonIsObject(const json_value* value) { return value && value->type == json_object; }

const json_value* JsonGetMember(const json_value* object, const wchar_t* name) {
  if (!JsonIsObject(object) || !name) return nullptr;
  // The key is converted once, before the loop, and compared byte for byte, so case matters.
  char* key = WideToUtf8(name);
  if (!key) return nullptr;
  const size_t keyLength = std::strlen(key);
  const json_value* found = nullptr;
  for (unsigned i = 0; i < object->u.object.length; ++i) {
    const json_object_entry& entry = object->u.object.values[i];
    if (entry.name_length == keyLength && std::memcmp(entry.name, key, keyLength) == 0) {
      // With duplicate names the first member wins. The loop breaks instead of returning so that
      // the key is freed on every path.
      found = entry.value;
      break;
    }
  }
  std::free(key);
  return found;
}

const json_value* JsonGetArrayItem(const json_value* array, unsigned index) {
  if (!array || array->type != json_array || index >= array->u.array.length) return nullptr;
  return array->u.array.values[index];
}

wchar_t* JsonGetString(const json_value* value) {
  if (!value) return nullptr;
  wchar_t number[64];
  switch (value->type) {
    case json_string:
      return Utf8ToWide(value->u.string.ptr, static_cast<int>(value->u.string.length));
    case json_integer:
      std::swprintf(number, 64, L"%d", static_cast<int>(value->u.integer));
      return CopyText(number);
    case json_double:
      // "%g" keeps six significant digits: 1234567.0 becomes "1.23457e+06".
      std::swprintf(number, 64, L"%g", value->u.dbl);
      return CopyText(number);
    case json_boolean:
      return CopyText(value->u.boolean ? L"1" : L"0");
    default:
      return nullptr;
  }
}

wchar_t* JsonGetMemberString(const json_value* object, const wchar_t* name) {
  return JsonGetString(JsonGetMember(object, name));
}

namespace {

// The number a value stands for: an integer, a double, a decimal string or a
// boolean as 0/1; false for other types.
bool NumberOf(const json_value* value, long long* integer, double* real) {
  if (!value) return false;
  switch (value->type) {
    case json_integer:
      *integer = value->u.integer;
      *real = static_cast<double>(value->u.integer);
      return true;
    // The cast drops the fraction toward zero, so -2.9 gives the integer -2.
    case json_double:
      *integer = static_cast<long long>(value->u.dbl);
      *real = value->u.dbl;
      return true;
    // Both forms are parsed from the text separately: "12.7" gives the integer 12 and the double
    // 12.7. Text with no leading number counts as 0 and still succeeds.
    case json_string:
      *integer = std::strtoll(value->u.string.ptr, nullptr, 10);
      *real = std::strtod(value->u.string.ptr, nullptr);
      return true;
    case json_boolean:
      *integer = value->u.boolean ? 1 : 0;
      *real = static_cast<double>(*integer);
      return true;
    default:
      return false;
  }
}

}  // namespace

bool JsonGetMemberInt(const json_value* object, const wchar_t* name, long long* out) {
  // NumberOf writes both forms, so the unwanted one needs somewhere to go.
  double ignored;
  return out && NumberOf(JsonGetMember(object, name), out, &ignored);
}

bool JsonGetMemberDouble(const json_value* object, const wchar_t* name, double* out) {
  long long ignored;
  return out && NumberOf(JsonGetMember(object, name), &ignored, out);
}

bool JsonCopyMemberString(const json_value* object, const wchar_t* name, wchar_t* buffer, size_t size) {
  if (!buffer || size == 0) return false;
  // Emptied first, so every later failure leaves a terminated empty string.
  buffer[0] = 0;
  wchar_t* text = JsonGetMemberString(object, name);
  if (!text) return false;
  // wcsncpy adds no terminator when it cuts the text, hence the next line. With size 4, "abcdef"
  // is stored as "abc" and the result is still true.
  std::wcsncpy(buffer, text, size - 1);
  buffer[size - 1] = 0;
  std::free(text);
  return true;
}

}  // namespace velm
