// Loading a frame of the current application: its sub-chunks into a new
// FrameData, the definitions it places loaded and the others freed, its
// palette made the display's, and the banks brought to what it needs. Also
// freeing a frame, the release of its layers' backdrop sprites, and the main
// window's title.
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"

namespace velm {

// Makes a palette block {u16, u16, 256 x {r, g, b, flags}} the display's palette
// (the display context's, the loader's and the host's).
void UseDisplayPalette(const uint8_t* block);

// Loads frame `index` of the current application; null on failure (its
// message shown when it has one).
FrameData* LoadFrame(int32_t index);
// Reads the sub-chunks at `position` up to `end` into a new FrameData, which
// becomes the application's Frame and the current frame; null on failure,
// with both put back.
FrameData* LoadFrameChunks(uint32_t position, uint32_t end);
void FreeFrameData(FrameData* frame);
// Deletes the backdrop sprites and run-time backdrops of the layers and puts
// their stored values back; with freeNames also their names and effects.
void ReleaseLayerSprites(FrameData* frame, bool freeNames);
// The main window's title (with the DEBUG option, the display and build).
void SetAppWindowTitle(const wchar_t* text);
// The frame's title rule: "application - frame" when the frame asks for its
// name, else the application's name ("Untitled" without one).
void SetFrameTitle(PlayerApp* app, FrameData* frame);
// Counts and loads the bank items of the current frame: 0 or 8.
int PrepareFrameBanks();
// Calls back for every image parameter of the frame effect and layer effects.
void EnumFrameEffectImages(void (*callback)(uint16_t*, int, void*, void*), void* a, void* b);

}  // namespace velm
