// Filter managers: the plug-ins of one kind loaded from a folder into a list
// ordered by priority, their names, paths, IDs and lists, and the creation of
// filter objects.
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <new>

#include "core/possibly_null.h"
#include "core/seams.h"
#include "filter/filter_list.h"
#include "filter/sound_api.h"
#include "velm/containers.h"
#include "velm/filter.h"
#include "velm/memory.h"
#include "velm/sound_filter.h"
#include "velm/stream.h"
#include "velm/unicode.h"

namespace velm {
namespace {

// Loads plug-in libraries from a folder, keeps one entry for each in a list of ascending priority,
// and uses their exported functions to recognise streams and create filter objects. LoadW builds
// each path, LoadPlugin reads the exports and InsertFilterEntry places the entry; the getters then
// reach it by index. Text the plug-in gave in only one character form is converted on first
// request and flagged, so that FreeFilterEntry frees just what was converted. The image manager
// adds a fixed order for three preferred filters, and the sound manager registers its loads under
// the sound lock. Objects made by a plug-in must be released before it is unloaded, since their
// code lives in its library.
constexpr int kPatternChars = 260;

const char kEmptyA[] = "";
const wchar_t kEmptyW[] = L"";
// Lists holding only the terminating null, so callers can loop over a result without testing it
// for null.
const char* const kEmptyListA[] = {nullptr};
const wchar_t* const kEmptyListW[] = {nullptr};

// Only a backslash counts as an ending separator. An empty folder gets none, so the pattern is
// then the bare mask and not a path from the root.
inline bool NeedsSeparator(const wchar_t* folder) {
  const size_t n = std::wcslen(folder);
  return n > 0 && folder[n - 1] != L'\\';
}

template <typename Proc>
Proc Entry(HMODULE module, const char* name) {
  // The step through void* avoids the warning some compilers give for a direct cast between
  // function pointer types. The result is null when the plug-in lacks the export.
  return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Where the stream was, so that a plug-in that moved it can be undone.
struct StreamPosition {
  // A null stream is allowed: the position is then 0 and Restore does nothing.
  explicit StreamPosition(CInputFile* s) : stream(s), at(s ? s->GetPosition() : 0) {}
  void Restore() const {
    // Seeks only if the stream really moved, which spares a seek for plug-ins that put it back
    // themselves.
    if (stream && stream->GetPosition() != at) stream->Seek(at, SEEK_FROM_START);
  }
  CInputFile* stream;
  int at;
};

// Asks one plug-in about the stream and puts the stream back.
int AskCanRead(const FilterEntry* entry, const StreamPosition& position) {
  // A plug-in without CanReadFile is never chosen by content; it can still be created by ID or
  // index.
  if (!entry->canRead) return 0;
  const int answer = entry->canRead(position.stream);
  position.Restore();
  return answer;
}

// One plug-in file: loaded and described, or null when it is not a filter.
FilterEntry* LoadPlugin(wchar_t* path, intptr_t userValue) {
  // On success the entry takes over the path and frees it later. On null the path still belongs to
  // the caller.
  HMODULE module = LoadLibraryUni(path);
  if (!module) return nullptr;
  auto create = Entry<FilterCreateProc>(module, "CreateFilter");
  auto canRead = Entry<FilterCanReadProc>(module, "CanReadFile");
  auto getId = Entry<FilterIdProc>(module, "GetFilterID");
  auto nameA = Entry<FilterNameAProc>(module, "GetFilterName");
  auto nameW = Entry<FilterNameWProc>(module, "GetFilterNameW");
  FilterEntry* entry = nullptr;
  // The creation function, the ID and one form of the name are required. The allocation stands
  // last, so it happens only for a real filter and there is no entry to free when a check fails.
  // Zeroed memory leaves the ownership flags clear and the unused pointers null.
  if (!create || !getId || (!nameA && !nameW) || !MemAllocZeroT(1, &entry)) {
    FreeLibrary(module);
    return nullptr;
  }
  auto priority = Entry<FilterPriorityProc>(module, "GetPriority");
  auto extsA = Entry<FilterListAProc>(module, "GetFilterExts");
  auto extsW = Entry<FilterListWProc>(module, "GetFilterExtsW");
  auto depsA = Entry<FilterListAProc>(module, "GetDependencies");
  auto depsW = Entry<FilterListWProc>(module, "GetDependenciesW");
  entry->module = module;
  entry->pathW = path;
  entry->userValue = userValue;
  entry->priority = priority ? priority() : kFilterDefaultPriority;
  entry->id = getId();
  // The wide form is preferred and only one form is stored. The other stays null, which is what
  // later tells ConvertOnce to make it.
  if (nameW) {
    entry->nameW = nameW();
  } else {
    entry->nameA = nameA();
  }
  // Extensions and dependencies are optional: with neither export both pointers stay null and the
  // getters return an empty list.
  if (extsW) {
    entry->extsW = extsW();
  } else if (extsA) {
    entry->extsA = extsA();
  }
  if (depsW) {
    entry->depsW = depsW();
  } else if (depsA) {
    entry->depsA = depsA();
  }
  entry->create = create;
  entry->canRead = canRead;
  return entry;
}

// A string or a string list converted once and kept by the entry, marked by
// `flag`; `empty` when there is nothing to convert or memory runs out (tried
// again on the next call).
template <typename To, typename From, typename Convert>
const To* ConvertOnce(const To** target, const From* source, uint32_t* owned, uint32_t flag, const To* empty,
                      Convert convert) {
  // A plug-in that exports only GetFilterName has nameA set and nameW null. The first GetNameW
  // converts and stores the name and sets kOwnNameW; the second returns here with the same
  // pointer.
  if (*target) return *target;
  if (!source) return empty;
  const To* converted = convert(source);
  // The fallback is returned but not stored, so the entry never holds a pointer to a static
  // string.
  if (!converted) return empty;
  *target = converted;
  *owned |= flag;
  return converted;
}

// Frees a block only if its flag is set. Strings borrowed from the plug-in have no flag and must
// not reach MemFree.
template <typename T>
void FreeOwned(T* block, uint32_t owned, uint32_t flag) {
  if (!block || !(owned & flag)) return;
  void* p = const_cast<void*>(static_cast<const void*>(block));
  MemFree(&p);
}

// Number of strings of a null-ended list.
template <typename T>
size_t ListLength(const T* const* list) {
  size_t n = 0;
  while (list[n]) ++n;
  return n;
}

}  // namespace

FilterEntry* FilterAt(const CFilterMgr* manager, int index) {
  const FilterList* list = manager->list;
  // The list is null before the first load, so every index is then outside it.
  if (!list || index < 0 || index >= list->count) return nullptr;
  return list->entries[index];
}

// Lower numbers come first, and a new entry goes ahead of those with equal priority. Inserting 5
// into 1, 5, 5, 9 puts it at position 1.
bool InsertFilterEntry(FilterList* list, FilterEntry* entry) {
  int at = 0;
  while (at < list->count && list->entries[at]->priority < entry->priority) ++at;
  void** block = reinterpret_cast<void**>(list->entries);
  // Room is made before anything moves, so a failure leaves the order and the count as they were.
  // Growing may give a new block, which is why entries is assigned again below.
  if (!GrowPtrBuffer(&block, 0, &list->capacity, list->count)) return false;
  list->entries = reinterpret_cast<FilterEntry**>(block);
  // The ranges overlap, so this has to be memmove. With 4 entries and position 1, three pointers
  // move up by one.
  std::memmove(list->entries + at + 1, list->entries + at, static_cast<size_t>(list->count - at) * sizeof(void*));
  list->entries[at] = entry;
  ++list->count;
  return true;
}

void FreeFilterEntry(FilterEntry* entry) {
  if (!entry) return;
  // Borrowed strings become invalid with this call. The code below only tests their pointers and
  // flags and does not read the text.
  if (entry->module) FreeLibrary(entry->module);
  const uint32_t owned = entry->owned;
  FreeOwned(entry->pathA, owned, kOwnPathA);
  FreeOwned(entry->nameA, owned, kOwnNameA);
  FreeOwned(entry->extsA, owned, kOwnExtsA);
  FreeOwned(entry->depsA, owned, kOwnDepsA);
  FreeOwned(entry->nameW, owned, kOwnNameW);
  FreeOwned(entry->extsW, owned, kOwnExtsW);
  FreeOwned(entry->depsW, owned, kOwnDepsW);
  // The wide path has no flag because LoadW allocated it for every entry.
  MemFreeT(&entry->pathW);
  MemFreeT(&entry);
}

// The pointer array (entries and the terminating null) is sized with the
// pointer size of the target, then each string with room for the worst case of
// its conversion.
char** WideListToAnsi(const wchar_t* const* list) {
  const size_t n = ListLength(list);
  size_t bytes = sizeof(char*);
  // Each string gets three bytes per wide character, and three more for its end. For "png" and
  // "jpg" with 4-byte pointers that is 4 + 2 * (4 + 9 + 3) = 36 bytes, 12 for the pointers and 24
  // for the text.
  for (size_t i = 0; i < n; ++i) bytes += sizeof(char*) + 3 * std::wcslen(list[i]) + 3;
  char** block = nullptr;
  if (!MemAllocZero(bytes, reinterpret_cast<void**>(&block))) return nullptr;
  // The text starts after n + 1 pointers, the extra one being the terminating null. Everything is
  // in one block, so a single MemFree releases the list.
  char* text = reinterpret_cast<char*>(block + n + 1);
  char* const end = reinterpret_cast<char*>(block) + bytes;
  for (size_t i = 0; i < n; ++i) {
    block[i] = text;
    const int length = static_cast<int>(std::wcslen(list[i]));
    // One byte is held back for the terminator, which the conversion does not write because it
    // gets an explicit length.
    const int room = static_cast<int>(end - text) - 1;
    // WideCharToMultiByte fails for a length of 0, so an empty string is handled without calling
    // it.
    const int written =
        length ? WideCharToMultiByte(CP_ACP, 0, list[i], length, text, room, nullptr, nullptr) : 0;
    text += written;
    *text++ = 0;
  }
  block[n] = nullptr;
  return block;
}

wchar_t** AnsiListToWide(const char* const* list) {
  const size_t n = ListLength(list);
  size_t bytes = sizeof(wchar_t*);
  // An ANSI string never needs more wide characters than it has bytes, so two bytes for each and
  // two for the end are enough. "png" alone takes 4 + (4 + 6 + 2) = 16 bytes with 4-byte pointers.
  for (size_t i = 0; i < n; ++i) bytes += sizeof(wchar_t*) + 2 * std::strlen(list[i]) + 2;
  wchar_t** block = nullptr;
  if (!MemAllocZero(bytes, reinterpret_cast<void**>(&block))) return nullptr;
  wchar_t* text = reinterpret_cast<wchar_t*>(block + n + 1);
  for (size_t i = 0; i < n; ++i) {
    block[i] = text;
    const int length = static_cast<int>(std::strlen(list[i]));
    const int written = length ? MultiByteToWideChar(CP_ACP, 0, list[i], length, text, length) : 0;
    text += written;
    *text++ = 0;
  }
  block[n] = nullptr;
  return block;
}

}  // namespace velm

using velm::FilterAt;

// ---- CFilterMgr ----

CFilterMgr::CFilterMgr() : list(nullptr) {}
// Destroying a manager does not unload its list; that is the task of UnloadAll, which has to be
// called while the manager still exists.
CFilterMgr::~CFilterMgr() = default;

void CFilterMgr::DeleteThis(int flags) {
  this->~CFilterMgr();
  // Without kDeleteFree only the destructor runs and the memory stays with whoever provided it.
  // The global operator delete matches the plain new in NewManager.
  if (flags & kDeleteFree) ::operator delete(this);
}

void CFilterMgr::LoadW(const wchar_t* folder, const wchar_t* mask, intptr_t userValue) {
  // A load replaces the earlier list and does not add to it, so pointers obtained from the old
  // entries end here.
  if (list) UnloadAll();
  if (!velm::MemAllocZeroT(1, &list)) list = nullptr;
  // A null folder leaves an empty list, with a count of 0.
  if (!list || !folder) return;
  if (!mask) mask = L"";
  const bool separator = velm::NeedsSeparator(folder);
  const size_t folderLength = std::wcslen(folder);
  // Patterns longer than the buffer are refused: nothing is loaded.
  if (folderLength + (separator ? 1 : 0) + std::wcslen(mask) >= velm::kPatternChars) return;
  // The check above keeps one place for the terminating null: at most 259 characters go into the
  // 260.
  wchar_t pattern[velm::kPatternChars];
  std::wcscpy(pattern, folder);
  if (separator) std::wcscat(pattern, L"\\");
  std::wcscat(pattern, mask);

  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileUni(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const size_t nameLength = std::wcslen(found.cFileName);
    wchar_t* path = nullptr;
    // The two extra characters are for the separator and the terminating null. In this loop
    // continue goes to the FindNextFileUni test, so a failed allocation skips one file and the
    // search goes on.
    if (!velm::MemAllocZeroT(folderLength + nameLength + 2, &path)) continue;
    std::wcscpy(path, folder);
    if (separator) std::wcscat(path, L"\\");
    std::wcscat(path, found.cFileName);
    FilterEntry* entry = velm::LoadPlugin(path, userValue);
    if (!entry) {
      // LoadPlugin returned null and so did not take the path; freeing it is still this loop's
      // job.
      velm::MemFreeT(&path);
      continue;
    }
    // A plug-in that cannot be listed is unloaded at once.
    if (!velm::InsertFilterEntry(list, entry)) velm::FreeFilterEntry(entry);
  } while (FindNextFileUni(find, &found));
  FindClose(find);
}

void CFilterMgr::LoadA(const char* folder, const char* mask, intptr_t userValue) {
  wchar_t* wideFolder = AnsiToWideAlloc(folder, CP_ACP);
  wchar_t* wideMask = AnsiToWideAlloc(mask, CP_ACP);
  // A null result is a failure only where there was text to convert; a null folder or mask is
  // passed on to LoadW as null.
  if ((folder && !wideFolder) || (mask && !wideMask)) {
    // Out of memory: the manager ends up empty, as a failed list would leave it.
    if (list) UnloadAll();
  } else {
    LoadW(wideFolder, wideMask, userValue);
  }
  // The wide strings can go at once, because LoadW copies the folder into each path and keeps
  // neither argument.
  FreeConvertedString(wideFolder);
  FreeConvertedString(wideMask);
}

void CFilterMgr::UnloadAll() {
  if (!list) return;
  // The entries go first, since the array freed next holds the only pointers to them.
  for (int i = 0; i < list->count; ++i) velm::FreeFilterEntry(list->entries[i]);
  velm::MemFreeT(&list->entries);
  velm::MemFreeT(&list);
}

// PossiblyNull is needed because a compiler may assume that this is never null and remove a plain
// test.
void CFilterMgr::Release() {
  // The export accepts a null manager.
  if (CFilterMgr* self = velm::PossiblyNull(this)) self->DeleteThis(kDeleteFree);
}

int CFilterMgr::GetCount() { return list ? list->count : 0; }

const char* CFilterMgr::GetNameA(int index) {
  FilterEntry* e = FilterAt(this, index);
  if (!e) return velm::kEmptyA;
  return velm::ConvertOnce(&e->nameA, e->nameW, &e->owned, kOwnNameA, velm::kEmptyA,
                           [](const wchar_t* s) { return WideToAnsiAlloc(s, CP_ACP); });
}

const char* CFilterMgr::GetPathA(int index) {
  FilterEntry* e = FilterAt(this, index);
  if (!e) return velm::kEmptyA;
  // The field is a char* while ConvertOnce takes a const char**, so a local pointer stands in and
  // is written back. After a failed conversion it is still null, and the next call tries again.
  const char* path = e->pathA;
  const char* result = velm::ConvertOnce(&path, e->pathW, &e->owned, kOwnPathA, velm::kEmptyA,
                                         [](const wchar_t* s) { return WideToAnsiAlloc(s, CP_ACP); });
  e->pathA = const_cast<char*>(path);
  return result;
}

uint32_t CFilterMgr::GetID(int index) {
  FilterEntry* e = FilterAt(this, index);
  return e ? e->id : 0;
}

int CFilterMgr::FindID(uint32_t id) {
  for (int i = 0; i < GetCount(); ++i) {
    // The first match wins when two plug-ins report the same ID. With no list GetCount is 0, so
    // the list is not touched.
    if (list->entries[i]->id == id) return i;
  }
  return -1;
}

const char* const* CFilterMgr::GetExtsA(int index) {
  FilterEntry* e = FilterAt(this, index);
  if (!e) return velm::kEmptyListA;
  return velm::ConvertOnce(&e->extsA, e->extsW, &e->owned, kOwnExtsA, velm::kEmptyListA, velm::WideListToAnsi);
}

const char* const* CFilterMgr::GetDependenciesA(int index) {
  FilterEntry* e = FilterAt(this, index);
  if (!e) return velm::kEmptyListA;
  return velm::ConvertOnce(&e->depsA, e->depsW, &e->owned, kOwnDepsA, velm::kEmptyListA, velm::WideListToAnsi);
}

int CFilterMgr::CanRead(int index, CInputFile* stream) {
  FilterEntry* e = FilterAt(this, index);
  if (!e || !e->canRead) return 0;
  return velm::AskCanRead(e, velm::StreamPosition(stream));
}

void* CFilterMgr::CreateForFile(CInputFile* stream) {
  // The position is taken once, before the first plug-in is asked, so each one sees the stream
  // from the same place.
  const velm::StreamPosition position(stream);
  for (int i = 0; i < GetCount(); ++i) {
    FilterEntry* e = list->entries[i];
    if (!velm::AskCanRead(e, position)) continue;
    // The list order decides between plug-ins that accept the same stream. If creation fails the
    // next one is asked. The object is returned unopened; the caller still has to open it on the
    // stream.
    if (void* object = e->create(e->userValue)) return object;
  }
  return nullptr;
}

void* CFilterMgr::CreateByID(uint32_t id) {
  for (int i = 0; i < GetCount(); ++i) {
    FilterEntry* e = list->entries[i];
    if (e->id != id) continue;
    // A failed creation does not end the search, since a later entry may have the same ID.
    if (void* object = e->create(e->userValue)) return object;
  }
  return nullptr;
}

void* CFilterMgr::CreateByIndex(int index) {
  FilterEntry* e = FilterAt(this, index);
  return e ? e->create(e->userValue) : nullptr;
}

void CFilterMgr::Remove(int index) {
  FilterEntry* e = FilterAt(this, index);
  if (!e) return;
  velm::FreeFilterEntry(e);
  void** block = reinterpret_cast<void**>(list->entries);
  // Works on a void** copy of the array pointer, which is written back afterwards in case the call
  // changed it.
  RemovePtrBufferItem(&block, &list->count, &list->capacity, index);
  list->entries = reinterpret_cast<FilterEntry**>(block);
}

const wchar_t* CFilterMgr::GetNameW(int index) {
  FilterEntry* e = FilterAt(this, index);
  if (!e) return velm::kEmptyW;
  return velm::ConvertOnce(&e->nameW, e->nameA, &e->owned, kOwnNameW, velm::kEmptyW,
                           [](const char* s) { return AnsiToWideAlloc(s, CP_ACP); });
}

const wchar_t* CFilterMgr::GetPathW(int index) {
  FilterEntry* e = FilterAt(this, index);
  // No conversion is needed, as the wide path is the form in which LoadW built it.
  return e && e->pathW ? e->pathW : velm::kEmptyW;
}

const wchar_t* const* CFilterMgr::GetExtsW(int index) {
  FilterEntry* e = FilterAt(this, index);
  if (!e) return velm::kEmptyListW;
  return velm::ConvertOnce(&e->extsW, e->extsA, &e->owned, kOwnExtsW, velm::kEmptyListW, velm::AnsiListToWide);
}

const wchar_t* const* CFilterMgr::GetDependenciesW(int index) {
  FilterEntry* e = FilterAt(this, index);
  if (!e) return velm::kEmptyListW;
  return velm::ConvertOnce(&e->depsW, e->depsA, &e->owned, kOwnDepsW, velm::kEmptyListW, velm::AnsiListToWide);
}

// ---- CImageFilterMgr ----

CImageFilterMgr::CImageFilterMgr() : premultiplyAlpha(0) {}
CImageFilterMgr::~CImageFilterMgr() = default;

void CImageFilterMgr::DeleteThis(int flags) {
  this->~CImageFilterMgr();
  if (flags & kDeleteFree) ::operator delete(this);
}

void CImageFilterMgr::UnloadAll() { CFilterMgr::UnloadAll(); }

void CImageFilterMgr::LoadW(const wchar_t* folder, intptr_t userValue) {
  CFilterMgr::LoadW(folder, L"*.ift", userValue);
  // The preferred filters take the first positions, in this order, by exchange.
  int front = 0;
  // With GIF, BMP, TIFF, PNG, JPEG, PNG changes places with GIF, BMP already stands second and
  // JPEG changes places with TIFF, giving PNG, BMP, JPEG, GIF, TIFF. The displaced filters may
  // therefore leave their priority order.
  for (uint32_t id : {kFilterIdPNG, kFilterIdBMP, kFilterIdJPEG}) {
    const int at = FindID(id);
    // A missing filter uses up no position: without PNG, BMP goes first. This also covers a list
    // that could not be allocated, because FindID then returns -1.
    if (at < 0) continue;
    if (at != front) {
      FilterEntry* moved = list->entries[at];
      list->entries[at] = list->entries[front];
      list->entries[front] = moved;
    }
    ++front;
  }
}

void CImageFilterMgr::LoadA(const char* folder, intptr_t userValue) {
  wchar_t* wide = AnsiToWideAlloc(folder, -1);
  if (folder && !wide) {
    if (list) UnloadAll();
    return;
  }
  LoadW(wide, userValue);
  FreeConvertedString(wide);
}

int CImageFilterMgr::GetPremultiplyAlpha() { return premultiplyAlpha; }

int CImageFilterMgr::SetPremultiplyAlpha(int value) {
  // The old value is returned so that a caller can set it back later.
  const int previous = premultiplyAlpha;
  premultiplyAlpha = value;
  return previous;
}

namespace {
// The answer comes from a method of the filter object and not from an export, so a temporary
// object is created and released for each question. A bad index or a failed creation answers 0.
template <typename Ask>
int AskFilterObject(CFilterMgr* manager, int index, Ask ask) {
  auto* filter = static_cast<CFilterImpl*>(manager->CreateByIndex(index));
  if (!filter) return 0;
  const int answer = ask(filter);
  filter->Release();
  return answer;
}
}  // namespace

int CImageFilterMgr::IsImageFilter(int index) {
  return AskFilterObject(this, index, [](CFilterImpl* f) { return f->IsImageFormat(); });
}

int CImageFilterMgr::IsAnimationFilter(int index) {
  return AskFilterObject(this, index, [](CFilterImpl* f) { return f->IsAnimationFormat(); });
}

// ---- CSoundFilterMgr ----

CSoundFilterMgr::CSoundFilterMgr() = default;

// The copy points to the same list and does not duplicate the entries. Since the destructors leave
// the list alone, destroying one manager does not take it from the other.
CSoundFilterMgr::CSoundFilterMgr(const CSoundFilterMgr& other) : CFilterMgr() { list = other.list; }

CSoundFilterMgr& CSoundFilterMgr::operator=(const CSoundFilterMgr& other) {
  list = other.list;
  return *this;
}

CSoundFilterMgr::~CSoundFilterMgr() = default;

void CSoundFilterMgr::DeleteThis(int flags) {
  this->~CSoundFilterMgr();
  if (flags & kDeleteFree) ::operator delete(this);
}

void CSoundFilterMgr::UnloadAll() {
  // The lock covers only the change to the sound registration; the plug-ins are unloaded after it
  // has been left.
  EnterCriticalSection(velm::SoundLock());
  velm::RemoveSoundFilterLoad();
  LeaveCriticalSection(velm::SoundLock());
  CFilterMgr::UnloadAll();
}

void CSoundFilterMgr::LoadFiltersW(const wchar_t* folder, intptr_t userValue) {
  CFilterMgr::LoadW(folder, L"*.sft", userValue);
  // The manager is registered after its list has been filled, and the lock is not held while the
  // plug-in libraries load.
  EnterCriticalSection(velm::SoundLock());
  velm::AddSoundFilterLoad(this);
  LeaveCriticalSection(velm::SoundLock());
}

void CSoundFilterMgr::LoadFiltersA(const char* folder, intptr_t userValue) {
  wchar_t* wide = AnsiToWideAlloc(folder, -1);
  // Returns before anything is unloaded, so after a failed conversion the filters loaded earlier
  // stay in use.
  if (folder && !wide) return;
  LoadFiltersW(wide, userValue);
  FreeConvertedString(wide);
}

CSoundFilter* CSoundFilterMgr::OpenSound(CInputFile* stream) {
  const velm::StreamPosition position(stream);
  for (int i = 0; i < GetCount(); ++i) {
    FilterEntry* e = list->entries[i];
    if (!velm::AskCanRead(e, position)) continue;
    auto* sound = static_cast<CSoundFilter*>(e->create(e->userValue));
    if (!sound) continue;
    // An accepting CanReadFile is not enough: the filter must also open the stream, with 0 meaning
    // success. Otherwise the object is deleted, the stream goes back to its start position and the
    // next filter gets its turn.
    if (sound->Open(stream) == 0) {
      // Its own source format: by default nothing is converted.
      sound->SetOutputFormat(&sound->sourceFormat);
      return sound;
    }
    sound->Delete();
    // The next filter checks the stream from where it was.
    position.Restore();
  }
  return nullptr;
}

// ---- Exported creation ----

namespace {
template <typename T>
T* NewManager() {
  // Both ways of failing give null, which CFilterMgr::Release accepts.
  if (velm::AllocShouldFail()) return nullptr;
  return new (std::nothrow) T();
}
}  // namespace

// C linkage keeps the three exported names free of C++ decoration, so they can be looked up by
// their plain names.
extern "C" CFilterMgr* CreateFilterMgr() { return NewManager<CFilterMgr>(); }
extern "C" CImageFilterMgr* CreateImageFilterMgr() { return NewManager<CImageFilterMgr>(); }
extern "C" CSoundFilterMgr* CreateSoundFilterMgr() { return NewManager<CSoundFilterMgr>(); }
