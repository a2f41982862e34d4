// Object definitions as the running player loads and frees them: the stored
// data read and adapted (object plug-ins update their edit data, load it and
// map its paths; plug-in movements get their movement plug-in's object; a
// sub-application's file name is mapped), the bank items a definition refers
// to (with those a plug-in reports), and the bank items loaded when an
// instance is created.
#pragma once

#include <cstdint>

#include "data/reader/object_def_data.h"
#include "ground/records/app_state.h"
#include "ground/records/extensions.h"
#include "scene/frames/app_file.h"

namespace velm {

// Loads a definition of the current application from its file: 0 or the
// reader's code (the definition stays unloaded).
int LoadObjectDef(ObjectDef* def);
// The same from a reading of the application's file already open (the
// current application's), with its reader host.
int LoadObjectDefFrom(PlayerApp* app, ObjectDef* def, ByteSource& source, PlayerReaderHost& host);
// Frees a definition's data after its plug-in has unloaded its edit data and
// its plug-in movements are released; clears the loaded, bank-items and
// release states.
void UnloadObjectDef(PlayerApp* app, ObjectDef* def);
// The definitions' part of a frame load, after its placements marked them:
// those marked for release are unloaded, those marked for loading loaded
// (their image effect parameters take back their stored handles, and an
// object with a fade or a question asks for the frame's effect surface).
// 0, or the code of the first definition that failed to load.
int LoadFrameDefinitions(PlayerApp* app, FrameData* frame);
// Unloads every loaded definition of the application (before its plug-ins go).
void UnloadAllObjectDefs(PlayerApp* app);

// Calls back for every bank item of a definition of the current application,
// those its plug-in reports through EnumElts included.
void EnumObjectDefBankItems(ObjectDef* def, BankItemCallback callback, void* c1, void* c2);

// When the frame or the definition asks for bank items at creation, loads
// those of a loaded definition whose items are not loaded yet: 0 or 8.
int LoadObjectDefBankItemsOnCreate(ObjectDef* def);

}  // namespace velm
