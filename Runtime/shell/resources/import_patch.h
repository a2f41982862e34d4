// Redirection of a loaded module's imported functions by rewriting its import
// address table. Both image forms are read: the 32-bit one (PE32, 4-byte
// entries, ordinal flag bit 31) and the 64-bit one (PE32+, 8-byte entries,
// ordinal flag bit 63); only an image of the running process's own form can be
// patched.
#pragma once

#include <windows.h>

namespace velm {

// One function to redirect: its imported name and the replacement (0 leaves it).
struct ImportRedirect {
  const char* name;
  void* replacement;
};

// For every function of `dllName` (compared without regard to case) that the
// module imports by name and that the table names with a nonzero replacement,
// writes the replacement into the import address table and stores the old
// address in `saved` at the table entry's position. Returns nonzero on success
// (also when nothing matched); 0 after SetLastErrorEx(ERROR_INVALID_PARAMETER)
// for bad arguments or a module that is not a valid image of this process's form.
int PatchImportTable(HMODULE base, const char* dllName, int count, const ImportRedirect* table, void** saved,
                     int* patchedCount);

// The import descriptor of `dllName` in the module (either form), or null (with
// the same error for an invalid image).
const IMAGE_IMPORT_DESCRIPTOR* FindImportDescriptor(HMODULE base, const char* dllName);

}  // namespace velm
