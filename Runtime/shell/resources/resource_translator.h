// The resource translator: translation files (one JSON text per module) and
// the lookup of a module's texts in them. The resource hooks
// (resource_hooks.h) use it to rewrite dialogs, menus and string tables.
//
// Every translated text is a new block that the caller frees with free().
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "shell/resources/json_access.h"

namespace velm {

// What a text is looked up for: a string-table entry uses its string id as the
// context, dialogs and menus use these two.
enum : int { kTranslateDialog = 1, kTranslateMenu = 2 };

// Resource types that the hooks record and translate.
enum : uint32_t { kResourceMenu = 4, kResourceDialog = 5, kResourceStringTable = 6 };

// Number of hooked resource functions (the table of resource_hooks.h) and
// of module slots that have hook entry points.
constexpr int kHookedFunctionCount = 13;
constexpr int kHookedSlotCount = 60;

// Owned UTF-16 strings by index.
class StringList {
 public:
  StringList() = default;
  StringList(const StringList&) = delete;
  StringList& operator=(const StringList&) = delete;
  ~StringList();
  // Stores a copy; its index, or -1 when memory runs out.
  int Add(const wchar_t* text);
  // The string of an index, null out of range.
  const wchar_t* GetAt(int index) const;
  int Count() const { return count_; }

 private:
  int count_ = 0;
  int capacity_ = 0;
  wchar_t** items_ = nullptr;
};

// One recorded menu, dialog or string-table resource of a translated module and
// its translated copy, built at the first lock or size query.
class CResourceData {
 public:
  CResourceData(uint32_t resourceId, uint32_t resourceType, HRSRC information)
      : id(resourceId), type(resourceType), info(information) {}
  ~CResourceData();
  /* 0 */ virtual void DeleteThis(int flags);

  uint32_t id;          // integer id of the resource, 0 when named by a string
  uint32_t type;        // kResourceMenu, kResourceDialog or kResourceStringTable
  HRSRC info;           // FindResource result
  HGLOBAL loaded = nullptr;
  uint32_t copySize = 0;
  uint8_t* copy = nullptr;
};

// The translation of one module: its JSON document, dialog font, recorded
// resources and the addresses its import table held before the hooks.
class CModuleResources {
 public:
  explicit CModuleResources(HMODULE module);
  ~CModuleResources();
  CModuleResources(const CModuleResources&) = delete;
  CModuleResources& operator=(const CModuleResources&) = delete;

  /* 0 */ virtual void DeleteThis(int flags);
  // Appends a record; null when memory runs out.
  /* 1 */ virtual CResourceData* AddResourceData(uint32_t id, uint32_t type, HRSRC info);
  // The translation of `text` for the context and resource id, or a copy of
  // `text` without one; null only when memory runs out or `text` is null.
  /* 2 */ virtual wchar_t* TranslateText(const wchar_t* text, int context, uint32_t id);
  /* 3 */ virtual void SetDialogFont(const wchar_t* face);

  CResourceData* FindByInfo(HRSRC info) const;
  CResourceData* FindByLoaded(HGLOBAL loaded) const;
  // Keeps the text of string `id` for the life of the record (strings handed
  // out by pointer); asking again for the same text gives the same copy.
  const wchar_t* KeepText(uint32_t id, const wchar_t* text);

  HMODULE module;
  int32_t refCount = 1;
  JsonDocument document;
  wchar_t* fontFace = nullptr;
  int32_t fontSize = 0;
  int32_t dataCount = 0;
  uint32_t hooked = 0;
  CResourceData** data = nullptr;
  void* saved[kHookedFunctionCount] = {};

 private:
  int32_t dataCapacity_ = 0;
  StringList keptTexts_;
  std::vector<uint32_t> keptIds_;  // string id of each kept text
};

// The translator's implementation: the language fixed by the first accepted
// file and the table of module slots.
class CResourceTranslatorImpl {
 public:
  CResourceTranslatorImpl();
  ~CResourceTranslatorImpl();
  CResourceTranslatorImpl(const CResourceTranslatorImpl&) = delete;
  CResourceTranslatorImpl& operator=(const CResourceTranslatorImpl&) = delete;

  /* 0 */ virtual void DeleteThis(int flags);
  /* 1 */ virtual void MakeCurrent();
  /* 2 */ virtual int LoadTranslation(HMODULE module, const wchar_t* path, int dontHook);
  /* 3 */ virtual uint32_t GetLanguage();
  /* 4 */ virtual uint32_t GetCodePage();
  /* 5 */ virtual wchar_t* TranslateString(HMODULE module, const wchar_t* text, int context, uint32_t id);
  /* 6 */ virtual void SetDialogFont(HMODULE module, const wchar_t* face);

  CModuleResources* FindModule(HMODULE module) const;
  int FindModuleIndex(HMODULE module) const;
  void ReleaseModule(HMODULE module);
  // The record of a slot, null when empty or out of the table.
  CModuleResources* Slot(int index) const;
  int SlotCount() const { return slotCount_; }

 private:
  uint32_t language_ = 0;
  uint32_t codePage_ = 0;
  int32_t slotCount_ = 0;
  CModuleResources** slots_ = nullptr;
};

// The current implementation, through which the resource hooks work.
CResourceTranslatorImpl* CurrentTranslatorImpl();

// The ANSI code page of a language (0 when unknown).
uint32_t LanguageCodePage(uint32_t language);

// The player's translator object.
class CResourceTranslator {
 public:
  CResourceTranslator();
  ~CResourceTranslator();
  CResourceTranslator(const CResourceTranslator&) = delete;
  CResourceTranslator& operator=(const CResourceTranslator&) = delete;

  /* 0 */ virtual void DeleteThis(int flags);
  /* 1 */ virtual void ReleaseImplementation();
  /* 2 */ virtual void MakeCurrent();
  /* 3 */ virtual int LoadTranslation(HMODULE module, const wchar_t* path, int dontHook);
  /* 4 */ virtual void ReleaseModule(HMODULE module);
  /* 5 */ virtual uint32_t GetLanguage();
  // Always a new string (a copy of `text` without a translation).
  /* 6 */ virtual wchar_t* TranslateString(HMODULE module, const wchar_t* text, int context, uint32_t id);
  /* 7 */ virtual void SetDialogFont(HMODULE module, const wchar_t* face);

  CResourceTranslatorImpl* Implementation() const { return impl_; }

 private:
  CResourceTranslatorImpl* impl_ = nullptr;
};

// The one translator of the program.
extern CResourceTranslator ResourceTranslator;

}  // namespace velm
