/*
 * Takes an object definition from its stored bytes to a form the player can run, and back again. A
 * load reads the data, lets an object plug-in renew and load its edit data, makes the plug-in
 * movements and maps file names last, so each step works on what the earlier ones left. Unloading
 * calls the plug-ins while the data holding their edit data and slots still exists, and frees that
 * data last. A frame load does its releases before its loads, choosing both by state bits in the
 * application's definition table. Bank items are reached through one enumeration, walked with
 * different callbacks.
 */
#include "scene/frames/object_defs.h"

#include <cstring>

#include "data/files/app_paths.h"
#include "data/files/file_source.h"
#include "data/reader/effect_bank.h"
#include "ground/records/app_format.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "scene/frames/app_file.h"
#include "scene/frames/frame_banks.h"

namespace velm {

namespace {

constexpr uint32_t kDisplayDirect3D = 0x10;
// In UTF-16 units, terminator included. The sub-application's file name is cut at this length too,
// so its buffer must hold as many.
constexpr uint32_t kNameUnits = 260;

MovementPluginRecord* MovementPluginRecords(const PlayerApp* app) {
  return static_cast<MovementPluginRecord*>(app->MovementPlugins);
}

// A movement's name as stored (UTF-16, or ANSI converted with the
// application's code page) in `name`; false when it has none.
bool MovementName(const PlayerApp* app, const MovementEntry& entry, PlayerReaderHost& host, wchar_t (&name)[kNameUnits]) {
  name[0] = 0;
  if (!entry.Name) return false;
  if (app->WideData) {
    MovementNameWide(entry, name, kNameUnits);
  } else {
    char ansi[kNameUnits];
    MovementNameAnsi(entry, ansi, kNameUnits);
    // The converted string is a block owned here. It is cut to 259 units and a terminator, then
    // freed.
    WideChar* wide = host.AnsiToWide(ansi);
    if (!wide) return false;
    lstrcpynW(name, wide, kNameUnits);
    FreeBlock(wide);
  }
  // A stored but empty name counts as no name, so no plug-in is looked up for it.
  return name[0] != 0;
}

// The first record whose name matches without regard to case wins. The result points into the
// application's table and is not the caller's to free.
const MovementPluginRecord* FindMovementPlugin(const PlayerApp* app, const wchar_t* name) {
  MovementPluginRecord* records = MovementPluginRecords(app);
  for (uint32_t i = 0; records && i < app->MovementPluginCount; ++i)
    if (records[i].Name && CompareStringOrdinal(records[i].Name, -1, name, -1, TRUE) == CSTR_EQUAL)
      return &records[i];
  return nullptr;
}

// Plug-in movements get the object their movement plug-in makes for their
// parameter, which then loads the stored parameters.
void MakePluginMovements(PlayerApp* app, ObjectDef* def, PlayerReaderHost& host) {
  const uint32_t count = DefMovementCount(def);
  for (uint32_t i = 0; i < count; ++i) {
    MovementEntry entry;
    // The size test also keeps the parameter length passed to LoadParams below from wrapping under
    // zero.
    if (!DefMovementEntry(def, i, &entry) || entry.Size < kMovementPluginParams) continue;
    if (ReadU16(entry.Data + kMovementType) != kMovementTypePlugin) continue;
    // The slot is emptied before anything can give up below. Otherwise bytes from the file would
    // remain there, and ReleasePluginMovements would take them for an object to release.
    SetMovementPluginSlot(entry.Data, entry.Size, nullptr);
    wchar_t name[kNameUnits];
    if (!MovementName(app, entry, host, name)) continue;
    const MovementPluginRecord* record = FindMovementPlugin(app, name);
    if (!record || !record->CreateMvt) continue;
    MovementPlugin* plugin = record->CreateMvt(entry.Parameter);
    if (!plugin) continue;
    // From here the slot holds the object, until ReleasePluginMovements releases it.
    SetMovementPluginSlot(entry.Data, entry.Size, plugin);
    plugin->LoadParams(entry.Data + kMovementPluginParams, entry.Size - kMovementPluginParams,
                       app->WideData ? kMovementParamsWide : kMovementParamsAnsi);
  }
}

// Uses the same tests as MakePluginMovements, so it visits the same entries. Clearing each slot
// keeps a second call from releasing an object twice.
void ReleasePluginMovements(ObjectDef* def) {
  const uint32_t count = DefMovementCount(def);
  for (uint32_t i = 0; i < count; ++i) {
    MovementEntry entry;
    if (!DefMovementEntry(def, i, &entry) || entry.Size < kMovementPluginParams) continue;
    if (ReadU16(entry.Data + kMovementType) != kMovementTypePlugin) continue;
    if (auto* plugin = static_cast<MovementPlugin*>(MovementPluginSlot(entry.Data, entry.Size))) plugin->Release();
    SetMovementPluginSlot(entry.Data, entry.Size, nullptr);
  }
}

// An object plug-in brings edit data older than itself (or any of ANSI
// data) to its current form; the new block is checked against what the
// plug-in handed over. Then the plug-in loads the edit data.
void UpdatePluginEditData(PlayerApp* app, ObjectDef* def) {
  ExtensionRecord* plugin = ExtensionRecordOfType(app, def->Type);
  const ExtensionRoutines* routines = ExtensionRoutinesOfType(app, def->Type);
  uint32_t size = 0;
  uint8_t* edit = DefEditData(def, &size);
  if (!plugin || !edit) return;
  // The stored version lies at bytes 8 to 11. A block shorter than 12 bytes counts as version 0,
  // so wide data of 8 bytes is updated when the plug-in's version is 3. Without routines the
  // current version is 0 and wide data is never updated.
  const int64_t stored = size >= 12 ? ReadU32(edit + 8) : 0;
  const int64_t current = routines ? routines->Info.EditVersion : 0;
  if (plugin->UpdateEditStructure && (!app->WideData || stored < current)) {
    if (HGLOBAL block = plugin->UpdateEditStructure(&Host, edit)) {
      const uint8_t* bytes = static_cast<const uint8_t*>(GlobalLock(block));
      const SIZE_T held = GlobalSize(block);
      if (bytes && held >= 4) {
        const uint32_t updated = ReadU32(bytes);
        // The block states its own size in its first four bytes, which must lie between 4 and what
        // the handle really holds. With 128 bytes held, a stated 100 is taken, while a stated 200
        // is refused and the old edit data stays.
        if (updated >= 4 && updated <= held) ReplaceDefEditData(def, bytes, updated);
      }
      if (bytes) GlobalUnlock(block);
      GlobalFree(block);
      // Fetched again, since the replacement may have changed both address and size.
      edit = DefEditData(def, &size);
    }
  }
  if (plugin->LoadObject && edit) plugin->LoadObject(&Host, def, edit, 1);
}

void MapPluginFileNames(PlayerApp* app, ObjectDef* def) {
  ExtensionRecord* plugin = ExtensionRecordOfType(app, def->Type);
  uint32_t size = 0;
  uint8_t* edit = DefEditData(def, &size);
  if (!plugin || !plugin->UpdateFileNames || !edit) return;
  // The plug-in's string width picks the callback, not the application's data format.
  void* callback = plugin->WideStrings ? reinterpret_cast<void*>(RelocateAppPathCallback)
                                       : reinterpret_cast<void*>(RelocateAppPathCallbackA);
  plugin->UpdateFileNames(&Host, nullptr, edit, callback);
}

// EnumElts calls back in the plug-ins' convention; the context carries the
// player's callback and its two words.
struct EnumContext {
  BankItemCallback callback;
  void* c1;
  void* c2;
};

// The plug-in hands back the context given to EnumElts. That context lives on the caller's stack,
// so it is valid only until EnumElts returns.
void VELM_STDCALL ForwardBankItem(uint16_t* handle, int kind, void* context, void*) {
  const EnumContext* c = static_cast<const EnumContext*>(context);
  // A plug-in's items are images (0) or fonts (anything else).
  c->callback(handle, kind ? 1 : 0, c->c1, c->c2);
}

}  // namespace

int LoadObjectDef(ObjectDef* def) {
  PlayerApp* app = CurrentApp();
  if (!app || !def) return kErrFile;
  FileHandleSource source(static_cast<HANDLE>(app->File));
  PlayerReaderHost host(app);
  return LoadObjectDefFrom(app, def, source, host);
}

int LoadObjectDefFrom(PlayerApp* app, ObjectDef* def, ByteSource& source, PlayerReaderHost& host) {
  const int rc = LoadObjectDefData(app, def, source, (Host.DisplayFlags & kDisplayDirect3D) != 0, &host);
  // On failure no plug-in is called for this definition.
  if (rc) return rc;
  if (def->Type >= kTypeFirstExtension) UpdatePluginEditData(app, def);
  if (def->Type >= kTypeAnimated) MakePluginMovements(app, def, host);
  if (def->Type >= kTypeFirstExtension) {
    MapPluginFileNames(app, def);
  } else if (WideChar* name = SubAppFileName(def)) {
    // Ends the name by force, as the stored characters need not hold a terminator.
    name[kNameUnits - 1] = 0;
    RelocateAppPath(nullptr, name);
  }
  return 0;
}

void UnloadObjectDef(PlayerApp* app, ObjectDef* def) {
  // Without data there is nothing to hand to a plug-in, but the states are still reset below.
  if (def->Data) {
    if (ExtensionRecord* plugin = ExtensionRecordOfType(app, def->Type)) {
      uint32_t size = 0;
      if (uint8_t* edit = DefEditData(def, &size); edit && plugin->UnloadObject) plugin->UnloadObject(&Host, edit, 1);
    }
    if (def->Type >= kTypeAnimated) ReleasePluginMovements(def);
  }
  FreeObjectDefData(def);
}

int LoadFrameDefinitions(PlayerApp* app, FrameData* frame) {
  for (uint32_t i = 0; i < app->DefCount; ++i)
    if (app->Defs[i].State & kDefReleasePending) UnloadObjectDef(app, &app->Defs[i]);
  // One reading of the file for all of them: its window serves neighbours.
  FileHandleSource source(static_cast<HANDLE>(app->File));
  PlayerReaderHost host(app);
  for (uint32_t i = 0; i < app->DefCount; ++i) {
    ObjectDef& def = app->Defs[i];
    if (!(def.State & kDefLoadPending)) continue;
    const int rc = LoadObjectDefFrom(app, &def, source, host);
    // The first failure ends the pass: definitions loaded before it stay loaded, later ones are
    // not tried.
    if (rc) return rc;
    StoredEffectParams params;
    if (ReadStoredEffectParams(def.EffectParams, def.EffectParamsSize, &params))
      ResetEffectImageParams(app->EffectBank, app->EffectBankSize, params);
    // The transitions are read only for types from kTypeAnimated up.
    const bool fades = def.Type >= kTypeAnimated && (DefU32(&def, kDefAppearTransition) || DefU32(&def, kDefDisappearTransition));
    // Only ever set here, so one such definition is enough for the whole frame.
    if (def.Data && (fades || def.Type == kTypeQuestion)) frame->FrameSurfaceFlag = 1;
    def.Reserved2 = 0;
  }
  return 0;
}

void UnloadAllObjectDefs(PlayerApp* app) {
  for (uint32_t i = 0; app->Defs && i < app->DefCount; ++i)
    if (app->Defs[i].Data) UnloadObjectDef(app, &app->Defs[i]);
}

void EnumObjectDefBankItems(ObjectDef* def, BankItemCallback callback, void* c1, void* c2) {
  PlayerApp* app = CurrentApp();
  if (!app || !def || !def->Data) return;
  // The overload taking the application reports the definition's own items, before those of the
  // plug-in.
  EnumObjectDefBankItems(app, def, callback, c1, c2);
  const ExtensionRecord* plugin = ExtensionRecordOfType(app, def->Type);
  uint32_t size = 0;
  uint8_t* edit = DefEditData(def, &size);
  if (plugin && plugin->EnumElts && edit) {
    EnumContext context = {callback, c1, c2};
    plugin->EnumElts(&Host, edit, ForwardBankItem, nullptr, &context, nullptr);
  }
}

int LoadObjectDefBankItemsOnCreate(ObjectDef* def) {
  PlayerApp* app = CurrentApp();
  const FrameData* frame = CurrentFrame();
  if (!app || !def) return 0;
  const bool asked = (frame && (frame->Header.Flags & kFrameBanksOnCreate)) || (def->Options & kDefOptionBanksOnCreate);
  // The loaded bit limits this to the first creation, so later instances do not remap the handles
  // again.
  if (!asked || !(def->State & kDefLoaded) || (def->State & kDefBankItemsLoaded)) return 0;
  BankTables tables = {};
  if (AllocBankTables(app, &tables)) return kErrMemory;
  EnumObjectDefBankItems(def, CountBankItem, app, &tables);
  LoadBankItemsForObject(app, &tables);
  // The second walk must follow the load, since it uses the tables the load worked on.
  EnumObjectDefBankItems(def, RemapBankItem, app, &tables);
  def->State |= kDefBankItemsLoaded;
  FreeBankTables(&tables);
  return 0;
}

}  // namespace velm
