// Translation files and text lookup: one JSON document per translated module,
// the language fixed by the first file accepted, lookups by section, context
// and "general".
#include "shell/resources/resource_translator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

#include "shell/resources/resource_hooks.h"

namespace velm {

namespace {

// Set by the first translator constructed while it is null, or by MakeCurrent. The destructor of
// the current translator resets it to null without choosing a successor, and TranslateResource
// makes no copies in that state.
CResourceTranslatorImpl* currentImpl = nullptr;

// Arrays of the translator grow by this many entries.
constexpr int kGrowth = 16;
// A translation file larger than this is refused rather than read whole.
constexpr LONGLONG kMaxTranslationFile = 64LL * 1024 * 1024;

// Adds kGrowth zeroed entries. On failure the array and its capacity are unchanged, so the
// caller's entries stay valid. The zeroing matters for slots_, where a null entry marks a free
// slot and the capacity doubles as the slot count.
template <typename T>
bool Grow(T**& array, int32_t& capacity) {
  const size_t bytes = (static_cast<size_t>(capacity) + kGrowth) * sizeof(T*);
  T** grown = static_cast<T**>(std::realloc(array, bytes));
  if (!grown) return false;
  std::memset(grown + capacity, 0, kGrowth * sizeof(T*));
  array = grown;
  capacity += kGrowth;
  return true;
}

bool IsEmptyText(const wchar_t* text) { return !text || !text[0]; }

// The string form of a value when it is not empty; null otherwise.
wchar_t* NonEmptyString(const json_value* value) {
  // The text is a heap block that the caller must free. An empty translation counts as missing,
  // which lets TranslateText go on to its next fallback.
  wchar_t* text = JsonGetString(value);
  if (text && !text[0]) {
    std::free(text);
    text = nullptr;
  }
  return text;
}

// Reads a whole file into a new zero-terminated block; null when it cannot be
// opened or read, or is empty.
char* ReadTranslationFile(const wchar_t* path, size_t* length) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  char* text = nullptr;
  LARGE_INTEGER size;
  // The upper limit also keeps the size within a DWORD and the later bytes + 1u from wrapping.
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= kMaxTranslationFile) {
    const DWORD bytes = static_cast<DWORD>(size.QuadPart);
    text = static_cast<char*>(std::malloc(bytes + 1u));
    DWORD got = 0;
    // A short read counts as failure, so a partly read document is not parsed.
    if (text && ReadFile(file, text, bytes, &got, nullptr) && got == bytes) {
      text[bytes] = 0;
      *length = bytes;
    } else {
      std::free(text);
      text = nullptr;
    }
  }
  CloseHandle(file);
  return text;
}

}  // namespace

// ---- StringList ----

StringList::~StringList() {
  for (int i = 0; i < count_; ++i) std::free(items_[i]);
  std::free(items_);
}

// Returns the new entry's index, or -1 without memory, with count_ unchanged in that case. Null is
// stored as an empty string.
int StringList::Add(const wchar_t* text) {
  if (count_ == capacity_ && !Grow(items_, capacity_)) return -1;
  wchar_t* copy = CopyText(text ? text : L"");
  if (!copy) return -1;
  items_[count_] = copy;
  return count_++;
}

const wchar_t* StringList::GetAt(int index) const {
  return index >= 0 && index < count_ ? items_[index] : nullptr;
}

// ---- CResourceData ----

CResourceData::~CResourceData() { std::free(copy); }

// Bit 0 of flags decides whether the memory is released after the destructor has run. Records come
// from plain new, so their owners here pass 1.
void CResourceData::DeleteThis(int flags) {
  this->~CResourceData();
  if (flags & 1) ::operator delete(this);
}

// ---- CModuleResources ----

CModuleResources::CModuleResources(HMODULE moduleHandle) : module(moduleHandle) {}

CModuleResources::~CModuleResources() {
  for (int i = 0; i < dataCount; ++i) data[i]->DeleteThis(1);
  std::free(data);
  std::free(fontFace);
}

void CModuleResources::DeleteThis(int flags) {
  this->~CModuleResources();
  if (flags & 1) ::operator delete(this);
}

// The module owns the new record. Growing moves the array of pointers but not the records, so a
// returned pointer holds until the module is deleted. Null means out of memory.
CResourceData* CModuleResources::AddResourceData(uint32_t id, uint32_t type, HRSRC info) {
  if (dataCount == dataCapacity_ && !Grow(data, dataCapacity_)) return nullptr;
  CResourceData* record = new (std::nothrow) CResourceData(id, type, info);
  if (record) data[dataCount++] = record;
  return record;
}

// Dialog and menu texts are looked up in their own section first, then in "general"; other
// contexts go straight to "general". A menu text with id 5 tries "menu_5" before "general". The
// result is a new string the caller frees.
wchar_t* CModuleResources::TranslateText(const wchar_t* text, int context, uint32_t id) {
  if (!text) return nullptr;
  wchar_t section[32];
  if (context == kTranslateDialog) {
    std::swprintf(section, 32, L"dialog_%u", id);
  } else if (context == kTranslateMenu) {
    std::swprintf(section, 32, L"menu_%u", id);
  } else {
    std::wcscpy(section, L"general");
  }
  const json_value* root = document.root;
  if (const json_value* member = JsonGetMember(JsonGetMember(root, section), text)) {
    // An object gives one text several translations, keyed by the context in decimal.
    // RewriteStringTable passes the string's number: entry 2 of block 3 is (3 - 1) * 16 + 2 = 34,
    // so the key is "34".
    if (JsonIsObject(member)) {
      wchar_t contextName[16];
      std::swprintf(contextName, 16, L"%d", context);
      member = JsonGetMember(member, contextName);
    }
    if (wchar_t* result = NonEmptyString(member)) return result;
  }
  if (context == kTranslateDialog || context == kTranslateMenu) {
    // Dialogs and menus fall back on the plain translations of "general".
    const json_value* member = JsonGetMember(JsonGetMember(root, L"general"), text);
    // Objects in "general" are keyed by context number, so they are no plain translation for a
    // dialog or menu.
    if (member && !JsonIsObject(member)) {
      if (wchar_t* result = NonEmptyString(member)) return result;
    }
  }
  return CopyText(text);
}

// Affects dialogs rewritten from now on. A record that already has its copy keeps the earlier
// face, because TranslateResource builds a copy just once.
void CModuleResources::SetDialogFont(const wchar_t* face) {
  std::free(fontFace);
  fontFace = CopyText(face);
}

CResourceData* CModuleResources::FindByInfo(HRSRC info) const {
  for (int i = 0; i < dataCount; ++i) {
    if (data[i]->info == info) return data[i];
  }
  return nullptr;
}

CResourceData* CModuleResources::FindByLoaded(HGLOBAL loaded) const {
  for (int i = 0; i < dataCount; ++i) {
    if (data[i]->loaded == loaded) return data[i];
  }
  return nullptr;
}

// Gives a text a lasting address: asking again for the same id and text returns the stored pointer
// instead of adding another entry. Different texts under one id are kept side by side.
const wchar_t* CModuleResources::KeepText(uint32_t id, const wchar_t* text) {
  for (size_t i = 0; i < keptIds_.size(); ++i) {
    const wchar_t* kept = keptTexts_.GetAt(static_cast<int>(i));
    if (keptIds_[i] == id && kept && std::wcscmp(kept, text) == 0) return kept;
  }
  try {
    // Reserving first means the push_back below cannot throw after the text was added, so keptIds_
    // and keptTexts_ keep matching indexes.
    keptIds_.reserve(keptIds_.size() + 1);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  const int index = keptTexts_.Add(text);
  if (index < 0) return nullptr;
  keptIds_.push_back(id);
  return keptTexts_.GetAt(index);
}

// ---- CResourceTranslatorImpl ----

CResourceTranslatorImpl* CurrentTranslatorImpl() { return currentImpl; }

// The locale reports its ANSI code page as decimal text, for example "1252" for language 1033. An
// unknown language gives 0.
uint32_t LanguageCodePage(uint32_t language) {
  char digits[16] = {};
  if (!GetLocaleInfoA(MAKELCID(language, SORT_DEFAULT), LOCALE_IDEFAULTANSICODEPAGE, digits, sizeof(digits))) return 0;
  return static_cast<uint32_t>(std::strtoul(digits, nullptr, 10));
}

CResourceTranslatorImpl::CResourceTranslatorImpl() {
  if (!currentImpl) currentImpl = this;
}

// Slots can be null in the middle, since ReleaseModule empties them in place. Remaining records
// are deleted whatever their refCount.
CResourceTranslatorImpl::~CResourceTranslatorImpl() {
  for (int i = 0; i < slotCount_; ++i) {
    if (slots_[i]) slots_[i]->DeleteThis(1);
  }
  std::free(slots_);
  if (currentImpl == this) currentImpl = nullptr;
}

void CResourceTranslatorImpl::DeleteThis(int flags) {
  this->~CResourceTranslatorImpl();
  if (flags & 1) ::operator delete(this);
}

void CResourceTranslatorImpl::MakeCurrent() { currentImpl = this; }

// Returns 1 when the file is accepted and 0 otherwise. The record is completed before it is given
// a slot, so a refused file leaves no half-filled module behind.
int CResourceTranslatorImpl::LoadTranslation(HMODULE module, const wchar_t* path, int dontHook) {
  // Paths hold at most MAX_PATH - 1 characters; a longer one is refused.
  if (IsEmptyText(path) || std::wcslen(path) >= MAX_PATH) return 0;
  wchar_t localPath[MAX_PATH];
  std::wcscpy(localPath, path);

  size_t length = 0;
  char* text = ReadTranslationFile(localPath, &length);
  if (!text) return 0;
  const char* start = text;
  // A UTF-8 byte order mark is skipped before parsing. The original pointer stays in text for the
  // free below.
  if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
    start += 3;
    length -= 3;
  }

  CModuleResources* record = new (std::nothrow) CModuleResources(module);
  if (!record) {
    std::free(text);
    return 0;
  }
  char message[256];
  const bool parsed = JsonParseText(record->document, start, length, message, sizeof(message));
  // The document is used after this, so it must not refer to the file's text.
  std::free(text);
  bool accepted = false;
  if (parsed) {
    long long language = 0;
    JsonGetMemberInt(record->document.root, L"lang", &language);
    // The first nonzero language fixes the translator's language. After a file with 1031, one with
    // 1033 is refused; while the language is still 0, the next parsed file may set it.
    if (language_ == 0) {
      language_ = static_cast<uint32_t>(language);
      codePage_ = language_ ? LanguageCodePage(language_) : 0;
      accepted = true;
    } else {
      accepted = static_cast<uint32_t>(language) == language_;
    }
    record->fontFace = JsonGetMemberString(record->document.root, L"dlgfont");
    long long size = 0;
    // RewriteDialogTemplate takes a font size of 0 as "keep the template's own point size".
    if (JsonGetMemberInt(record->document.root, L"dlgfontsize", &size)) record->fontSize = static_cast<int32_t>(size);
  }
  if (!accepted) {
    record->DeleteThis(1);
    return 0;
  }

  int slot = FindModuleIndex(module);
  // A module that is already loaded keeps its first document; the new one is dropped and just the
  // reference count rises.
  if (slot >= 0) {
    record->DeleteThis(1);
    ++slots_[slot]->refCount;
  } else {
    // Reuses the lowest free slot. Records are not moved between slots, because the hook entry
    // points identify a module by its slot number.
    for (slot = 0; slot < slotCount_ && slots_[slot]; ++slot) {
    }
    // With no gap, slot equals the old count and becomes the first new entry: 16 full slots grow
    // to 32 and the record goes into slot 16.
    if (slot == slotCount_ && !Grow(slots_, slotCount_)) {
      record->DeleteThis(1);
      return 0;
    }
    slots_[slot] = record;
  }
  // Also runs for a repeated load, so a module first loaded with dontHook set can be hooked later.
  if (!dontHook) InstallResourceHooks(slot);
  return 1;
}

uint32_t CResourceTranslatorImpl::GetLanguage() { return language_; }

uint32_t CResourceTranslatorImpl::GetCodePage() { return codePage_; }

wchar_t* CResourceTranslatorImpl::TranslateString(HMODULE module, const wchar_t* text, int context, uint32_t id) {
  CModuleResources* record = FindModule(module);
  return record ? record->TranslateText(text, context, id) : CopyText(text);
}

void CResourceTranslatorImpl::SetDialogFont(HMODULE module, const wchar_t* face) {
  if (CModuleResources* record = FindModule(module)) record->SetDialogFont(face);
}

CModuleResources* CResourceTranslatorImpl::FindModule(HMODULE module) const { return Slot(FindModuleIndex(module)); }

int CResourceTranslatorImpl::FindModuleIndex(HMODULE module) const {
  for (int i = 0; i < slotCount_; ++i) {
    if (slots_[i] && slots_[i]->module == module) return i;
  }
  return -1;
}

// A count of 2 drops to 1, and the next release deletes the record. The slot is set to null rather
// than closed up, so other modules keep their numbers.
void CResourceTranslatorImpl::ReleaseModule(HMODULE module) {
  const int slot = FindModuleIndex(module);
  if (slot < 0) return;
  if (slots_[slot]->refCount < 2) {
    slots_[slot]->DeleteThis(1);
    slots_[slot] = nullptr;
  } else {
    --slots_[slot]->refCount;
  }
}

// Accepts the -1 of FindModuleIndex and answers null, which FindModule relies on.
CModuleResources* CResourceTranslatorImpl::Slot(int index) const {
  return index >= 0 && index < slotCount_ ? slots_[index] : nullptr;
}

// ---- CResourceTranslator ----

CResourceTranslator ResourceTranslator;

CResourceTranslator::CResourceTranslator() { ReferenceHookedFunctions(); }

CResourceTranslator::~CResourceTranslator() { ReleaseImplementation(); }

void CResourceTranslator::DeleteThis(int flags) {
  this->~CResourceTranslator();
  if (flags & 1) ::operator delete(this);
}

// Clearing impl_ returns the object to its unloaded state: the methods fall back to their
// defaults, and a later LoadTranslation creates a new implementation.
void CResourceTranslator::ReleaseImplementation() {
  if (impl_) impl_->DeleteThis(1);
  impl_ = nullptr;
}

void CResourceTranslator::MakeCurrent() {
  if (impl_) impl_->MakeCurrent();
}

// The implementation is created on the first load, whether or not that file is then accepted.
int CResourceTranslator::LoadTranslation(HMODULE module, const wchar_t* path, int dontHook) {
  if (!impl_) impl_ = new (std::nothrow) CResourceTranslatorImpl();
  return impl_ ? impl_->LoadTranslation(module, path, dontHook) : 0;
}

void CResourceTranslator::ReleaseModule(HMODULE module) {
  if (impl_) impl_->ReleaseModule(module);
}

// The default 1033 applies just while there is no implementation; afterwards the answer is the
// implementation's own language, even if no file has set one.
uint32_t CResourceTranslator::GetLanguage() { return impl_ ? impl_->GetLanguage() : 1033; }

wchar_t* CResourceTranslator::TranslateString(HMODULE module, const wchar_t* text, int context, uint32_t id) {
  // Always a new string, so that a caller may free what it gets whatever the
  // translator holds.
  return impl_ ? impl_->TranslateString(module, text, context, id) : CopyText(text);
}

void CResourceTranslator::SetDialogFont(HMODULE module, const wchar_t* face) {
  if (impl_) impl_->SetDialogFont(module, face);
}

}  // namespace velm
