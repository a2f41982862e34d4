// The entry list of a filter manager: one record per loaded plug-in, and the
// string-list conversions its getters use.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/filter.h"

// Ownership flags of a FilterEntry: the strings and lists that the manager
// converted (and frees); everything else is borrowed from the plug-in.
enum : uint32_t {
  kOwnNameA = 0x1,
  kOwnExtsA = 0x2,
  kOwnDepsA = 0x4,
  kOwnPathA = 0x8,
  kOwnNameW = 0x10,
  kOwnExtsW = 0x20,
  kOwnDepsW = 0x40,
};

struct FilterEntry {
  HMODULE module;
  char* pathA;
  const char* nameA;
  const char* const* extsA;
  const char* const* depsA;
  wchar_t* pathW;  // always owned
  const wchar_t* nameW;
  const wchar_t* const* extsW;
  const wchar_t* const* depsW;
  uint32_t priority;
  intptr_t userValue;
  uint32_t id;
  uint32_t owned;
  FilterCreateProc create;
  FilterCanReadProc canRead;  // null when the plug-in has none
};
VELM_LAYOUT_SIZE(FilterEntry, 60);

struct FilterList {
  FilterEntry** entries;
  int32_t count;
  int32_t capacity;
};

namespace velm {

// The entry at `index`, or null outside the list.
FilterEntry* FilterAt(const CFilterMgr* manager, int index);
// Inserts before the first entry of greater or equal priority; false (nothing
// inserted) when the list cannot grow.
bool InsertFilterEntry(FilterList* list, FilterEntry* entry);
// Unloads the plug-in and frees everything the entry owns, and the entry.
void FreeFilterEntry(FilterEntry* entry);

// A converted list: one block holding the null-ended pointer array and the
// strings it points to. Null when memory runs out.
char** WideListToAnsi(const wchar_t* const* list);
wchar_t** AnsiListToWide(const char* const* list);

}  // namespace velm
