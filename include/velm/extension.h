// What object plug-ins (".vlx") and the player exchange: the entry points the
// player looks up by name, the 28 run-object routines of a plug-in slot in
// their lookup order, and the run-object information block the plug-in's
// GetRunObjectInfos fills. Every entry point and routine is stdcall. Plug-ins
// are built separately: on i686 the sizes and offsets below are checked, on
// x86_64 pointer fields widen in place.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/platform.h"

namespace velm {

struct HostInfo;
struct ObjectRecord;

// GetInfos(kInfoWideStrings): nonzero when the plug-in takes wide strings.
constexpr int kInfoWideStrings = 8;

// The callback a plug-in's EnumElts calls for every bank item of its edit
// data: (pointer to the u16 handle inside the data, kind 0 image / 1 font,
// the two context words it was given). It may rewrite the handle.
using EnumEltCallback = void(VELM_STDCALL*)(uint16_t* handle, int kind, void* c1, void* c2);
// The path callbacks of UpdateFileNames: (unused, a 260-character path to
// map in place), wide or ANSI as the plug-in takes strings.
using PathCallbackW = void(VELM_STDCALL*)(void* unused, wchar_t* path);
using PathCallbackA = void(VELM_STDCALL*)(void* unused, char* path);

// General entry points.
using ExtGetInfos = intptr_t(VELM_STDCALL*)(int which);
using ExtLoadObject = int(VELM_STDCALL*)(HostInfo* host, void* definition, void* editData, int reserved);
using ExtUnloadObject = void(VELM_STDCALL*)(HostInfo* host, void* editData, int reserved);
using ExtUpdateFileNames = void(VELM_STDCALL*)(HostInfo* host, void* unused, void* editData, void* callback);
using ExtGetRunObjectInfos = int(VELM_STDCALL*)(HostInfo* host, void* infoBlock);
using ExtEnumElts = void(VELM_STDCALL*)(HostInfo* host, void* editData, EnumEltCallback callback, void* unused,
                                        void* c1, void* c2);
using ExtAppBroadcast = void(VELM_STDCALL*)(HostInfo* host, void* app);
using ExtFrameBroadcast = void(VELM_STDCALL*)(HostInfo* host, void* app, int frame);
// A new edit-data block (global memory whose first u32 is its size), or null.
using ExtUpdateEditStructure = HGLOBAL(VELM_STDCALL*)(HostInfo* host, void* editData);

// Run-object routines the runtime calls with the running object.
using ExtCreateRunObject = uint32_t(VELM_STDCALL*)(ObjectRecord* object, void* editData, void* creationInfo);
using ExtDestroyRunObject = uint32_t(VELM_STDCALL*)(ObjectRecord* object, int fast);
using ExtObjectRoutine = uint32_t(VELM_STDCALL*)(ObjectRecord* object);
using ExtGetRunObjectDataSize = uint32_t(VELM_STDCALL*)(void* runFrame, void* editData);

// The run-object information block of a plug-in (34 bytes on i686): its
// routine tables indexed by number - 80, its condition count, the options and
// priority of its window procedure, its identifier and its edit-data version.
#pragma pack(push, 2)
struct ExtensionInfoBlock {
  const void* Conditions;
  const void* Actions;
  const void* Expressions;
  uint16_t ConditionCount;
  uint8_t Unread14[6];
  uint32_t Options;                // 0x80: the plug-in's WindowProc joins the frame's window-message list
  uint8_t WindowProcPriority;
  uint8_t Unread25[3];
  uint32_t Identifier;
  int16_t EditVersion;
};
#pragma pack(pop)
VELM_LAYOUT_OFFSET(ExtensionInfoBlock, ConditionCount, 12);
VELM_LAYOUT_OFFSET(ExtensionInfoBlock, Options, 20);
VELM_LAYOUT_OFFSET(ExtensionInfoBlock, Identifier, 28);
VELM_LAYOUT_OFFSET(ExtensionInfoBlock, EditVersion, 32);
VELM_LAYOUT_SIZE(ExtensionInfoBlock, 34);

constexpr int kRunObjectRoutineCount = 28;

// The names of the run-object routines, in slot order.
inline constexpr const char* kRunObjectRoutineNames[kRunObjectRoutineCount] = {
    "CreateRunObject",       "DestroyRunObject",      "HandleRunObject",         "DisplayRunObject",
    "GetRunObjectSurface",   "ReInitRunObject",       "PauseRunObject",          "ContinueRunObject",
    "PrepareToSaveRunObject", "RestartRunObject",     "GetRunObjectDataSize",    "SaveBackground",
    "RestoreBackground",     "ChangeRunData",         "KillBackground",          "GetZoneInfo",
    "GetDebugTree",          "GetDebugItem",          "EditDebugItem",           "GetRunObjectFont",
    "SetRunObjectFont",      "GetRunObjectTextColor", "SetRunObjectTextColor",   "GetRunObjectWindow",
    "GetRunObjectCollisionMask", "SaveRunObject",     "LoadRunObject",           "GetRunObjectMemoryUsage",
};

// The routines of one plug-in slot, in the order of kRunObjectRoutineNames,
// then the information block.
struct ExtensionRoutines {
  ExtCreateRunObject CreateRunObject;
  ExtDestroyRunObject DestroyRunObject;
  ExtObjectRoutine HandleRunObject;
  ExtObjectRoutine DisplayRunObject;
  void* GetRunObjectSurface;
  void* ReInitRunObject;
  void* PauseRunObject;
  void* ContinueRunObject;
  void* PrepareToSaveRunObject;
  void* RestartRunObject;
  ExtGetRunObjectDataSize GetRunObjectDataSize;
  void* SaveBackground;
  void* RestoreBackground;
  void* ChangeRunData;
  void* KillBackground;
  void* GetZoneInfo;
  void* GetDebugTree;
  void* GetDebugItem;
  void* EditDebugItem;
  void* GetRunObjectFont;
  void* SetRunObjectFont;
  void* GetRunObjectTextColor;
  void* SetRunObjectTextColor;
  void* GetRunObjectWindow;
  void* GetRunObjectCollisionMask;
  void* SaveRunObject;
  void* LoadRunObject;
  void* GetRunObjectMemoryUsage;
  ExtensionInfoBlock Info;
};
VELM_LAYOUT_OFFSET(ExtensionRoutines, GetRunObjectDataSize, 40);
VELM_LAYOUT_OFFSET(ExtensionRoutines, GetRunObjectCollisionMask, 96);
VELM_LAYOUT_OFFSET(ExtensionRoutines, Info, 112);

// The routine words of a slot by index (kRunObjectRoutineNames' order).
inline void** RunObjectRoutineWords(ExtensionRoutines* routines) { return reinterpret_cast<void**>(routines); }

}  // namespace velm
