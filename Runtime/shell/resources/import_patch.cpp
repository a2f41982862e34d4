// Import-table patching over the module's own image in memory. Every header,
// descriptor and name is checked readable before it is read.
#include "shell/resources/import_patch.h"

#include <cstdint>
#include <cstring>

namespace velm {

namespace {

// Swaps entries in a loaded module's import address table so that its calls to chosen functions
// land on replacements. Both public functions first have ViewImage reduce the headers to an
// ImageView, then FindDescriptor walks the import directory for one DLL. PatchImportTable goes on
// to step through that DLL's name and address tables in parallel, matching names in the first and
// overwriting pointers in the second through WriteAddress. No state is kept between calls; the old
// addresses go only to the caller's array.
constexpr WORD kMagicPe32 = 0x10B;
constexpr WORD kMagicPe32Plus = 0x20B;

// Walks the range region by region, since it may cross into memory with another state or
// protection. Two bytes starting at the last byte of a region take two passes, the second starting
// at the next region's base. A range that wraps past the end of the address space is refused.
bool Readable(const void* address, size_t size) {
  if (!address) return false;
  const uint8_t* p = static_cast<const uint8_t*>(address);
  const uint8_t* end = p + size;
  if (end < p) return false;
  while (p < end) {
    MEMORY_BASIC_INFORMATION info;
    if (!VirtualQuery(p, &info, sizeof(info)) || info.State != MEM_COMMIT) return false;
    // Touching a guard page raises an exception, so it counts as unreadable although it is
    // committed.
    if (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) return false;
    if (!(info.Protect & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                          PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)))
      return false;
    p = static_cast<const uint8_t*>(info.BaseAddress) + info.RegionSize;
  }
  return true;
}

// The length is unknown beforehand, so each byte is checked before it is read; a string may end
// right before an unreadable page.
bool ReadableString(const char* text) {
  for (const char* p = text;; ++p) {
    if (!Readable(p, 1)) return false;
    if (!*p) return true;
  }
}

int Fail() {
  SetLastErrorEx(ERROR_INVALID_PARAMETER, 1);
  return 0;
}

// The parts of an image's headers that the import walk needs.
struct ImageView {
  const uint8_t* base = nullptr;
  DWORD importRva = 0;
  size_t thunkSize = 0;  // 4 (PE32) or 8 (PE32+)
};

bool ViewImage(HMODULE module, ImageView* view) {
  const uint8_t* base = reinterpret_cast<const uint8_t*>(module);
  if (!Readable(base, sizeof(IMAGE_DOS_HEADER))) return false;
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0) return false;
  const uint8_t* nt = base + dos->e_lfanew;
  // Signature, file header and the optional header's magic word first: the
  // magic gives the form and the size of the rest.
  const size_t magicAt = 4 + sizeof(IMAGE_FILE_HEADER);
  // The signature takes 4 bytes and the file header 20, so the magic sits at offset 24 and 26
  // bytes must be readable.
  if (!Readable(nt, magicAt + 2)) return false;
  DWORD signature;
  WORD magic;
  std::memcpy(&signature, nt, 4);
  std::memcpy(&magic, nt + magicAt, 2);
  if (signature != IMAGE_NT_SIGNATURE) return false;
  if (magic == kMagicPe32) {
    if (!Readable(nt, sizeof(IMAGE_NT_HEADERS32))) return false;
    const IMAGE_NT_HEADERS32* headers = reinterpret_cast<const IMAGE_NT_HEADERS32*>(nt);
    // The import directory has index 1, so the image must declare at least two directories before
    // that entry may be read.
    if (headers->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT) return false;
    view->importRva = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    view->thunkSize = 4;
  } else if (magic == kMagicPe32Plus) {
    if (!Readable(nt, sizeof(IMAGE_NT_HEADERS64))) return false;
    const IMAGE_NT_HEADERS64* headers = reinterpret_cast<const IMAGE_NT_HEADERS64*>(nt);
    if (headers->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT) return false;
    view->importRva = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    view->thunkSize = 8;
  } else {
    return false;
  }
  view->base = base;
  // An image without an import directory is reported as a failure here, so callers never walk from
  // offset 0.
  return view->importRva != 0;
}

const IMAGE_IMPORT_DESCRIPTOR* FindDescriptor(const ImageView& view, const char* dllName) {
  for (const IMAGE_IMPORT_DESCRIPTOR* d =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(view.base + view.importRva);
       ; ++d) {
    // A zero Name marks the end of the descriptor array. An unreadable name further down only
    // skips its own descriptor.
    if (!Readable(d, sizeof(*d)) || d->Name == 0) return nullptr;
    const char* name = reinterpret_cast<const char*>(view.base + d->Name);
    if (ReadableString(name) && lstrcmpiA(name, dllName) == 0) return d;
  }
}

// Reads one thunk entry of the image's width.
uint64_t Thunk(const uint8_t* entry, size_t width) {
  // A 4-byte entry is widened with zeros, so the zero test and the ordinal flag test work alike
  // for both widths.
  if (width == 4) {
    uint32_t v;
    std::memcpy(&v, entry, 4);
    return v;
  }
  uint64_t v;
  std::memcpy(&v, entry, 8);
  return v;
}

bool WriteAddress(void** slot, void* value) {
  MEMORY_BASIC_INFORMATION info;
  if (!VirtualQuery(slot, &info, sizeof(info))) return false;
  DWORD old = 0;
  // The table may lie in read-only pages. VirtualQuery reports a run of pages with one common
  // protection, so the single old value is enough to restore them all.
  if (!VirtualProtect(info.BaseAddress, info.RegionSize, PAGE_READWRITE, &old)) return false;
  *slot = value;
  DWORD ignored;
  VirtualProtect(info.BaseAddress, info.RegionSize, old, &ignored);
  return true;
}

}  // namespace

const IMAGE_IMPORT_DESCRIPTOR* FindImportDescriptor(HMODULE base, const char* dllName) {
  ImageView view;
  if (!dllName || !ViewImage(base, &view)) {
    Fail();
    return nullptr;
  }
  return FindDescriptor(view, dllName);
}

int PatchImportTable(HMODULE base, const char* dllName, int count, const ImportRedirect* table, void** saved,
                     int* patchedCount) {
  // The count is tested first because a negative one would turn into a huge size in the cast.
  if (count <= 0 || !dllName || !Readable(table, sizeof(ImportRedirect) * static_cast<size_t>(count))) return Fail();
  // Cleared before the image is examined, so a null at position i means that table entry i
  // redirected nothing.
  if (saved) std::memset(saved, 0, sizeof(void*) * static_cast<size_t>(count));
  if (patchedCount) *patchedCount = 0;

  ImageView view;
  // Slots are overwritten as whole pointers, so the entry width must equal this process's pointer
  // size.
  if (!ViewImage(base, &view) || view.thunkSize != sizeof(void*)) return Fail();
  const IMAGE_IMPORT_DESCRIPTOR* descriptor = FindDescriptor(view, dllName);
  if (!descriptor) return 0;
  // Without a name table the names of the entries are not known.
  if (descriptor->OriginalFirstThunk == 0 || descriptor->FirstThunk == 0) return 0;

  const uint64_t ordinalFlag = view.thunkSize == 8 ? IMAGE_ORDINAL_FLAG64 : IMAGE_ORDINAL_FLAG32;
  // The loader overwrites the FirstThunk table with resolved addresses, so names can only come
  // from the OriginalFirstThunk table. Entry n of one belongs to entry n of the other, which is
  // why both pointers advance together.
  const uint8_t* names = view.base + descriptor->OriginalFirstThunk;
  uint8_t* addresses = const_cast<uint8_t*>(view.base) + descriptor->FirstThunk;
  int patched = 0;
  for (;; names += view.thunkSize, addresses += view.thunkSize) {
    if (!Readable(names, view.thunkSize) || !Readable(addresses, view.thunkSize)) break;
    const uint64_t entry = Thunk(names, view.thunkSize);
    if (entry == 0 || Thunk(addresses, view.thunkSize) == 0) break;
    // An import by ordinal carries no name to compare; the loop step still moves both tables on.
    if (entry & ordinalFlag) continue;
    const IMAGE_IMPORT_BY_NAME* byName =
        reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(view.base + static_cast<uint32_t>(entry));
    const char* importName = reinterpret_cast<const char*>(byName->Name);
    if (!Readable(byName, 2) || !ReadableString(importName)) continue;
    for (int i = 0; i < count; ++i) {
      const ImportRedirect& redirect = table[i];
      if (!redirect.replacement || !redirect.name || redirect.name[0] != importName[0] ||
          std::strcmp(redirect.name, importName) != 0)
        continue;
      void** slot = reinterpret_cast<void**>(addresses);
      void* old = *slot;
      if (WriteAddress(slot, redirect.replacement)) {
        // The old address is stored only once the write has succeeded, so a failed write leaves
        // null.
        if (saved) saved[i] = old;
        ++patched;
      }
      // The first usable table entry with this name wins; later duplicates are not tried.
      break;
    }
  }
  if (patchedCount) *patchedCount = patched;
  SetLastError(0);
  return 1;
}

}  // namespace velm
