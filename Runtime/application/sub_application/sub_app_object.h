// The sub-application object (type 9): a complete second application run
// inside a frame of the running one, on the same thread. The nested
// application is another application file or another frame of the running
// application's own data; its frame window is a child window following the
// object, a pop-up, a window docked to a side of the main window, or (under a
// Direct3D display) drawn into the parent frame's image. Every call into it
// makes it the current application and makes the previous one current again.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ground/records/app_state.h"
#include "objects/records/kind_data.h"
#include "objects/records/object_kinds.h"

namespace velm {

// The longest file name the record holds, without its terminator.
constexpr uint32_t kSubAppMaxName = 259;

// The window style and extended style of a nested frame window for options.
void SubAppWindowStyle(uint32_t options, DWORD* style, DWORD* exStyle);

// The kind routines.
uint32_t SubAppObjectSize(const uint8_t* defData);
uint16_t CreateSubAppObject(ObjectRecord* object, const uint8_t* defData, CreationInfo* info);
void DestroySubAppObject(ObjectRecord* object, int fast);
uint32_t HandleSubAppObject(ObjectRecord* object);
uint32_t SubAppObjectZone(ObjectRecord* object);
// The display routine: one step of the nested application (the whole run of
// a modal one while it is shown). A step the parent makes from inside a
// window message is one for the nested application too (InWindowStep),
// unless it is modal.
uint32_t StepSubApplication(ObjectRecord* object);

// The object's kind data, or null.
SubAppData* SubAppOf(ObjectRecord* object);
// The nested application when its frame runs (a run frame exists), else null.
PlayerApp* SubAppRunningFrame(ObjectRecord* object);

// Starts the nested application of the object's record (create: at the
// object's creation; startFrame -1: the record's). Returns it, or null when
// nothing runs.
PlayerApp* StartSubApplication(ObjectRecord* object, int create, int32_t startFrame);
// Starts an application file by name in place of the record's (width and
// height 0: the record's size; visible -1: the definition's).
PlayerApp* StartSubApplicationFile(ObjectRecord* object, const wchar_t* name, int32_t width, int32_t height,
                                   int32_t visible);
void PlaceSubAppWindow(ObjectRecord* object, PlayerApp* app, int32_t width, int32_t height);
// Ends and destroys the nested application, whatever its state; while code
// holds it (ground/records/app_holds.h), the object forgets it at once and
// the last release ends it.
void StopSubApplication(ObjectRecord* object);
// Ends and destroys a nested application that no object runs any more and
// nothing holds, whatever its state: its frame ended, its loaded frame freed,
// its run ended. The application current before is current again
// afterwards, or its parent when it was this one.
void EndNestedApplication(PlayerApp* app);

// The object's part of a position file: a marker byte, then the nested
// application's own position (nonzero on success).
int SaveSubAppPosition(ObjectRecord* object, HANDLE file);
int LoadSubAppPosition(ObjectRecord* object, HANDLE file);

// The object's conditions (80-83), actions (80-94) and expressions (80-82)
// and its kind routines, written into their tables.
void InstallSubApplicationObject();

}  // namespace velm
