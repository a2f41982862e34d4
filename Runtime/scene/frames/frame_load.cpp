/*
 * Builds a playable frame from the application file and takes it down again. LoadFrame finds the
 * frame's position, LoadFrameChunks reads it, then the palette, the object definitions and finally
 * the media banks are prepared; FreeFrameData undoes this. Many helpers take their frame from
 * CurrentFrame and app->Frame instead of an argument, so both are switched before the work starts
 * and must be put back when a step fails. The window title functions stand beside this path.
 */
#include "scene/frames/frame_load.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <cwchar>

#include "data/effects/ink_effects.h"
#include "data/event_program/event_program.h"
#include "data/reader/effect_bank.h"
#include "data/reader/frame_reader.h"
#include "data/reader/object_def_data.h"
#include "display/rendering/frame_rendering.h"
#include "events/preparation/program_preparation.h"
#include "ground/process/shell_state.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "ground/records/runtime_hooks.h"
#include "objects/movements/shot_movement.h"
#include "scene/frames/app_file.h"
#include "scene/frames/background_collisions.h"
#include "scene/frames/frame_banks.h"
#include "scene/frames/ladder_zones.h"
#include "scene/frames/object_defs.h"
#include "shell/startup/command_line.h"
#include "shell/startup/error_messages.h"
#include "velm/bank.h"
#include "velm/containers.h"
#include "velm/display_window.h"
#include "velm/media.h"
#include "velm/memory.h"
#include "velm/palette.h"
#include "velm/palette_remap.h"
#include "velm/sound.h"
#include "velm/sprite.h"
#include "velm/surface_handle.h"

namespace velm {

namespace {

bool IsDirect3D() { return Host.DisplayFlags & 0x10; }

// Shows positive codes only, and only while bit 0 of ShowErrors is set, so callers can pass any
// result without testing it.
void ShowCode(int code) {
  if (code > 0 && (ShowErrors & 1)) ShowErrorMessage(Host.MainWindow, code);
}

// Takes the array by reference and clears each pointer in its owner, so a second pass over the
// same backdrop frees nothing twice.
void FreeSpritesOf(DisplayWindow* display, void* (&sprites)[4]) {
  for (void*& sprite : sprites) {
    if (sprite) FreeSprite(display, static_cast<SpriteRec*>(sprite));
    sprite = nullptr;
  }
}

}  // namespace

// A Windows palette from a frame palette block {u16, u16, 256 x {r, g, b, flags}}.
static HPALETTE MakePalette(const uint8_t* block) {
  // Same layout as LOGPALETTE, which declares a single entry, but with room for all 256.
  struct {
    WORD version;
    WORD count;
    PALETTEENTRY entries[256];
  } palette;
  // Version and count are set here and not taken from the block's first four bytes; 0x300 is the
  // version Windows expects in a LOGPALETTE.
  palette.version = 0x300;
  palette.count = 256;
  std::memcpy(palette.entries, block + 4, sizeof palette.entries);
  return CreatePalette(reinterpret_cast<LOGPALETTE*>(&palette));
}

void UseDisplayPalette(const uint8_t* block) {
  HPALETTE palette = MakePalette(block);
  if (!palette) return;
  // The new palette is set in the context before the old one is deleted, so the context does not
  // keep a deleted object. If no palette could be created, the old one stays in use.
  SetContextPalette(DisplayContext, palette);
  if (Loader.palette) DeleteObject(Loader.palette);
  Loader.palette = palette;
  // Both fields hold the same handle; Loader.palette is the one through which it is deleted.
  Host.Palette = palette;
}

// Puts the layers back to their stored state and frees what was built on them at run time.
// freeNames is for a frame that is going away: it also drops the layer names and the layers'
// shader effects, which a frame that will be used again still needs.
void ReleaseLayerSprites(FrameData* frame, bool freeNames) {
  PlayerApp* app = CurrentApp();
  DisplayWindow* display = app ? app->FrameDisplayWindow : nullptr;
  for (int32_t i = 0; frame->Layers && i < frame->LayerCount; ++i) {
    FrameLayer& layer = frame->Layers[i];
    if (IsDirect3D() || i > 0) {
      // Uses the run-time placement range, so it has to run before the stored range is copied back
      // below. A negative first index means no placements.
      const int32_t first = layer.FirstPlacement, count = layer.PlacementCount;
      for (int32_t p = first; p >= 0 && p < first + count && p < frame->PlacementCount; ++p)
        FreeSpritesOf(display, frame->Placements[p].BackdropSprites);
    }
    layer.Flags = layer.StoredFlags;
    layer.CoefX = layer.StoredCoefX;
    layer.CoefY = layer.StoredCoefY;
    layer.PlacementCount = layer.StoredPlacementCount;
    layer.FirstPlacement = layer.StoredFirstPlacement;
    layer.OffsetX = layer.OffsetY = layer.PendingOffsetX = layer.PendingOffsetY = 0;
    if (freeNames) {
      FreeAndClear(layer.Name);
      if (IsShaderInk(layer.InkEffect)) {
        // InkParam is the pointer to the effect in this case. The low 16 bits of InkEffect are
        // cleared with it, so that the layer no longer counts as having a shader and the effect is
        // not deleted again; the upper bits are kept.
        DeleteEffect(reinterpret_cast<CEffectEx*>(layer.InkParam));
        layer.InkEffect &= ~0xFFFFu;
        layer.InkParam = 0;
      }
    }
    RuntimeBackdrop* items = static_cast<RuntimeBackdrop*>(layer.Backdrops);
    // What the backdrops hold is released one by one before the array itself is freed below.
    for (int32_t b = 0; items && b < layer.BackdropCount; ++b) {
      FreeSpritesOf(display, items[b].Sprites);
      DestroyEngineStaticBody(items[b].EngineBody);
      // A shader effect's instance is the backdrop's own copy.
      if (IsShaderInk(items[b].InkEffect)) DeleteEffect(reinterpret_cast<CEffectEx*>(items[b].InkParam));
    }
    FreeAndClear(layer.Backdrops);
    layer.BackdropCount = 0;
    FreeZonesOfLayer(&layer);
    FreeLayerZoneLists(&layer);
  }
  // Backdrops on layer 0 of a software display are painted, not sprites.
  if (frame->Placements)
    for (int32_t p = 0; p < frame->PlacementCount; ++p)
      if (frame->Placements[p].Layer >= frame->LayerCount) FreeSpritesOf(display, frame->Placements[p].BackdropSprites);
  if (app) {
    // Definitions with a type above kTypeImageBackdrop keep their effects here.
    for (uint32_t i = 0; i < app->DefCount; ++i)
      if (app->Defs[i].Type <= kTypeImageBackdrop) ReleaseDefinitionEffect(&app->Defs[i]);
    ReleaseRuntimeImages(app);
  }
}

void SetAppWindowTitle(const wchar_t* text) {
  if (!Host.MainWindow) return;
  if (!DebugTitle) {
    SetWindowTextW(Host.MainWindow, text);
    return;
  }
  const wchar_t* kind = L"";
  if (Host.DisplayFlags & 0x10) {
    // Bit 0x40 is tested before 0x80, and Direct3D 9 is what remains when neither is set.
    kind = (Host.DisplayFlags & 0x40) ? L" - D3D11 Mode" : (Host.DisplayFlags & 0x80) ? L" - D3D8 Mode" : L" - D3D9 Mode";
  } else {
    switch (Host.DisplayFlags & 0xF) {
      case 3: kind = L" - 256 colors"; break;
      case 4: kind = L" - 16M colors (24 bit)"; break;
      case 6: kind = L" - 32768 colors"; break;
      case 7: kind = L" - 65536 colors"; break;
      case 8: kind = L" - 16M colors (32 bit)"; break;
    }
  }
  // The text is cut to 400 characters; the longest mode text has 22 and the build part at most 19,
  // so 600 is enough.
  wchar_t title[600];
  std::swprintf(title, 600, L"%.400ls%ls - DLL Build #%d", text ? text : L"", kind,
                static_cast<int>(GetLibraryVersion() & 0xFFFF));
  SetWindowTextW(Host.MainWindow, title);
}

void SetFrameTitle(PlayerApp* app, FrameData* frame) {
  const bool frameName = (frame->Header.Flags & kFrameTitleShowsName) && frame->Name && frame->Name[0];
  // A sub-application changes the title of its own frame window and leaves the main window alone,
  // whatever the frame's title flag says.
  if (app->IsSubApp) {
    if (frame->Name && app->FrameWindow) SetWindowTextW(app->FrameWindow, frame->Name);
    return;
  }
  const wchar_t* name = app->Name && app->Name[0] ? app->Name : L"Untitled";
  if (!frameName) {
    SetAppWindowTitle(name);
    return;
  }
  // Two names of at most 255 characters, the three between them and the terminator make 514.
  wchar_t title[520];
  std::swprintf(title, 520, L"%.255ls - %.255ls", name, frame->Name);
  SetAppWindowTitle(title);
}

// On success the new frame is both app->Frame and the current frame, and the previous one is left
// unfreed for the caller. On failure both are as they were before the call.
FrameData* LoadFrameChunks(uint32_t position, uint32_t end) {
  PlayerApp* app = CurrentApp();
  FrameData* previous = app->Frame;
  FrameData* previousCurrent = CurrentFrame();
  FrameData* frame = static_cast<FrameData*>(AllocZeroBlock(sizeof(FrameData)));
  if (!frame) return nullptr;
  app->Frame = frame;
  SetCurrentFrame(frame);
  frame->RandomSeed = 0xFFFF;
  frame->FrameObjectList = new (std::nothrow) IndexList();
  FileHandleSource source(static_cast<HANDLE>(app->File));
  PlayerReaderHost host(app);
  BeginFrameDefinitionMarks(app);
  // A zero rc lets the next step run, so the first failure skips the rest and its code is the one
  // shown.
  int rc = source.Seek(position);
  if (!rc) rc = ReadFrameChunks(source, end, app, frame, host);
  if (!rc) MarkPlacedDefinitions(app, frame);
  if (rc) {
    app->Frame = previous;
    ShowCode(rc);
    // FreeFrameData leaves the current frame null when it frees the current one, so the previous
    // frame has to be set again after this call, not before it.
    FreeFrameData(frame);
    SetCurrentFrame(previousCurrent);
    return nullptr;
  }
  return frame;
}

FrameData* LoadFrame(int32_t index) {
  PlayerApp* app = CurrentApp();
  FrameData* previous = app->Frame;
  // A frame never indexed has no position: reading there would parse the
  // application's own header.
  if (index < 0 || static_cast<uint32_t>(index) >= app->FramesSeen || !app->FrameOffsets[index]) {
    ShowCode(kErrFile);
    return nullptr;
  }
  FrameData* frame = LoadFrameChunks(app->FrameOffsets[index], app->FrameEnds[index]);
  if (!frame) {
    app->Frame = previous;
    return nullptr;
  }
  // Common way out for failures after the chunks were read: the application gets its old frame
  // back, then the error is shown and the half-built frame freed.
  auto fail = [&](int code) -> FrameData* {
    app->Frame = previous;
    ShowCode(code);
    FreeFrameData(frame);
    return nullptr;
  };
  // Such a frame is refused without an error message.
  if (frame->Header.Flags & kFrameNotLoadable) {
    app->Frame = previous;
    FreeFrameData(frame);
    return nullptr;
  }
  if (index == 0 && !app->IsSubApp && (app->Header.flags2 & kFlags2MultipleDocument))
    frame->Header.Flags |= 0x0900;
  if (frame->Palette) {
    // Entry i starts at byte 4 + 4 * i and its flags are the fourth byte, so entry 10 sets byte
    // 47. Entries 10 to 245 get 4 (PC_NOCOLLAPSE), which keeps Windows from merging them with
    // existing colours; the ten at each end stay 0, where Windows has its static colours.
    for (int i = 0; i < 256; ++i) frame->Palette[4 + 4 * i + 3] = (i >= 10 && i < 246) ? 4 : 0;
    if (!app->IsSubApp) {
      UseDisplayPalette(frame->Palette);
    } else if (app->Header.modeWord == 3) {
      // A sub-application does not own the display palette, so it climbs to the topmost
      // application, whose frame palette is the one in use.
      PlayerApp* top = app;
      while (top->Parent) top = top->Parent;
      if ((Host.DisplayFlags & 0xF) == 3 && top->Frame && top->Frame->Palette) {
        // One byte per colour index. If the table cannot be allocated or built, PaletteRemap stays
        // null.
        uint8_t* remap = static_cast<uint8_t*>(AllocBlock(256));
        if (remap && !BuildPaletteRemap(remap, reinterpret_cast<const LOGPALETTE*>(top->Frame->Palette),
                                           reinterpret_cast<const LOGPALETTE*>(frame->Palette), 1))
          FreeAndClear(remap);
        frame->PaletteRemap = remap;
      } else if ((Host.DisplayFlags & 0xF) != 3) {
        // Here the field holds a shared palette, not a byte table. FreeFrameData tells the two
        // apart by testing the display mode again.
        frame->PaletteRemap = AcquirePalette(reinterpret_cast<const LOGPALETTE*>(frame->Palette));
      }
    }
  }
  // Definitions come before the banks because PrepareFrameBanks counts the items of definitions
  // already loaded.
  if (const int rc = LoadFrameDefinitions(app, frame)) return fail(rc);
  const int rc = PrepareFrameBanks();
  if (rc) return fail(rc);
  return frame;
}

void FreeFrameData(FrameData* frame) {
  if (!frame) return;
  PlayerApp* app = CurrentApp();
  FrameData* previousCurrent = CurrentFrame();
  // The helpers called below work on the current frame, so the one being freed is made current for
  // the time of the teardown.
  SetCurrentFrame(frame);
  if (frame->Run && Hooks.FreeEventProgramArrays) Hooks.FreeEventProgramArrays();
  MemFreeT(&frame->eventProgram);
  MemFreeT(&frame->qualifiers);
  FreeNamedEventTable(static_cast<NamedEventTable*>(frame->EventMap));
  frame->EventMap = nullptr;
  if (app && app->FrameDisplayWindow) {
    // Frees the window's sprites in one go. The pointers to them must then be cleared, or
    // ReleaseLayerSprites would free them a second time.
    FreeAllWindowSprites(app->FrameDisplayWindow);
    // The backdrops' sprites went with the window's.
    for (int32_t p = 0; frame->Placements && p < frame->PlacementCount; ++p)
      for (void*& sprite : frame->Placements[p].BackdropSprites) sprite = nullptr;
    for (int32_t i = 0; frame->Layers && i < frame->LayerCount; ++i) {
      RuntimeBackdrop* items = static_cast<RuntimeBackdrop*>(frame->Layers[i].Backdrops);
      for (int32_t b = 0; items && b < frame->Layers[i].BackdropCount; ++b)
        for (void*& sprite : items[b].Sprites) sprite = nullptr;
    }
  }
  // Walks the frame's layers and placements, so it has to run before FreeStoredFrame.
  ReleaseLayerSprites(frame, true);
  FreeFrameEffectInstance(frame);
  FreeStoredFrame(frame);
  if (frame->PaletteRemap) {
    // The same test as in LoadFrame decides what the field holds: a plain block in 256-colour
    // mode, an acquired shared palette otherwise.
    if ((Host.DisplayFlags & 0xF) == 3)
      FreeBlock(frame->PaletteRemap);
    else
      FreePalette(static_cast<SharedPalette*>(frame->PaletteRemap));
    frame->PaletteRemap = nullptr;
  }
  if (app) {
    // The frame's effect surface passes to the application as its capture surface. The earlier one
    // is deleted first, and the frame's pointer is cleared so that the surface has one owner.
    if (app->CaptureSurface) DeleteSurfaceHandle(app->CaptureSurface);
    app->CaptureSurface = frame->FrameEffectSurface;
    frame->FrameEffectSurface = nullptr;
  }
  delete frame->FrameObjectList;
  frame->FrameObjectList = nullptr;
  // Sounds made at run time leave with the frame unless they still play.
  if (app && app->Media) {
    const uint32_t count = GetBankCount(app->Media, 1);
    // Library handles start at 1, so the count itself is the last handle. Empty slots give null
    // and are skipped.
    for (uint32_t h = 1; h <= count; ++h) {
      const BankItem* item = GetBankItem(app->Media, 1, h);
      if (!item) continue;
      uint32_t flags;
      std::memcpy(&flags, reinterpret_cast<const uint8_t*>(item) + 16, 4);
      if ((flags & 0x2000) && !IsSoundPlaying(app->Media, h)) DeleteSound(app->Media, h);
    }
  }
  // If the freed frame was the current one, null is set, so that no pointer to the freed block
  // remains.
  SetCurrentFrame(previousCurrent == frame ? nullptr : previousCurrent);
  FreeBlock(frame);
}

namespace {

// The event program's sample and music parameters (kind 2 or 3, the banks'
// own numbers) through the bank callbacks: their first word is the handle.
template <void (*Callback)(uint16_t*, int, void*, void*)>
int EventSoundRef(void* data, int kind, uintptr_t app, uintptr_t tables) {
  // Fits the bank callbacks to the event enumerator, which passes its two context values as
  // integers instead of pointers.
  Callback(static_cast<uint16_t*>(data), kind, reinterpret_cast<void*>(app), reinterpret_cast<void*>(tables));
  return 0;
}

}  // namespace

// Makes two passes over the same records with the load between them: the first counts application
// handles, the second replaces them with library handles. Both passes must choose the same
// definitions, otherwise a record would be remapped to an item that was not loaded for it. Works
// on the current frame, which has to be the one just read.
int PrepareFrameBanks() {
  PlayerApp* app = CurrentApp();
  FrameData* frame = CurrentFrame();
  BankTables tables = {};
  if (AllocBankTables(app, &tables)) return kErrMemory;
  // Menu item images: {u32 count, count x {u16 item, u16 image}}.
  const uint32_t menuItems = app->Block2239 && app->Block2239Size >= 4 ? ReadU32(app->Block2239) : 0;
  auto menuImage = [&](uint32_t i) -> uint8_t* {
    // Entry i starts at 4 + 4 * i with its image word two bytes in: for i = 1 the word is at byte
    // 10 and the block needs at least 12 bytes. The 64-bit sum keeps a huge stored count from
    // wrapping past the test.
    return 4 + 4ull * i + 4 <= app->Block2239Size ? app->Block2239 + 4 + 4 * i + 2 : nullptr;
  };
  for (uint32_t i = 0; i < menuItems; ++i) {
    uint8_t* image = menuImage(i);
    if (!image) break;
    const uint16_t h = ReadU16(image);
    if (!(app->RunFlags & kRunBankCountersDone)) {
      if (h) CountBankItem(reinterpret_cast<uint16_t*>(image), 0, app, &tables);
    } else if (h != 0xFFFF && h < tables.Sizes[kBankImages]) {
      ++tables.Counts[kBankImages][h];
    }
  }
  // A definition whose items load when its objects are made is left out,
  // unless it was asked to load them with the frame or already has them.
  auto excluded = [&](const ObjectDef& def) {
    return !(def.State & (kDefBanksAtFrameStart | kDefBankItemsLoaded)) &&
           ((frame->Header.Flags & kFrameBanksOnCreate) || (def.Options & kDefOptionBanksOnCreate));
  };
  for (uint32_t i = 0; i < app->DefCount; ++i) {
    ObjectDef& def = app->Defs[i];
    if (!(def.State & kDefLoaded) || excluded(def)) continue;
    // A definition kept from an earlier frame already holds library handles, so its items are
    // counted through the reverse map. That keeps them loaded across the frame change.
    EnumObjectDefBankItems(&def, (def.State & kDefBankItemsLoaded) ? CountLoadedBankItem : CountBankItem, app,
                           &tables);
  }
  EnumFrameEffectImages(CountBankItem, app, &tables);
  EnumEventSoundRefs(frame, EventSoundRef<CountBankItem>, reinterpret_cast<uintptr_t>(app),
                     reinterpret_cast<uintptr_t>(&tables));
  // After this call the tables no longer hold counts but u16 library handles, ready for
  // RemapBankItem.
  LoadFrameBanks(app, &tables);
  if (!(app->RunFlags & kRunBankCountersDone)) {
    for (uint32_t i = 0; i < menuItems; ++i)
      if (uint8_t* image = menuImage(i)) RemapBankItem(reinterpret_cast<uint16_t*>(image), 0, app, &tables);
    // The menu block belongs to the application and outlasts the frame, so its words are converted
    // once; the flag stops later frames from remapping them again.
    app->RunFlags |= kRunBankCountersDone;
  }
  for (uint32_t i = 0; i < app->DefCount; ++i) {
    ObjectDef& def = app->Defs[i];
    // Definitions whose items are loaded were remapped earlier and are skipped, as a second remap
    // would read their library handles as application handles.
    if (!(def.State & kDefLoaded) || (def.State & kDefBankItemsLoaded)) continue;
    if (excluded(def)) continue;
    EnumObjectDefBankItems(&def, RemapBankItem, app, &tables);
    // The request to load with the frame is used up here. The loaded mark keeps later frames from
    // remapping the definition and makes them count it by its library handles.
    def.State = (def.State & ~kDefBanksAtFrameStart) | kDefBankItemsLoaded;
  }
  EnumFrameEffectImages(RemapBankItem, app, &tables);
  EnumEventSoundRefs(frame, EventSoundRef<RemapBankItem>, reinterpret_cast<uintptr_t>(app),
                     reinterpret_cast<uintptr_t>(&tables));
  FreeBankTables(&tables);
  return 0;
}

// Serves both the counting and the remapping pass, so it must visit the same words each time. The
// callback gets a pointer into the effect data and may rewrite the handle in place.
void EnumFrameEffectImages(void (*callback)(uint16_t*, int, void*, void*), void* a, void* b) {
  PlayerApp* app = CurrentApp();
  FrameData* frame = CurrentFrame();
  if (!app || !frame) return;
  // The records were checked against their blocks when the frame was read;
  // the views cut them to their blocks again.
  FrameEffectRecord record;
  // The low 16 bits of inkEffect select the effect; records with another value than 13 are passed
  // over. The record is looked at only if it could be read.
  if (ReadFrameEffectRecord(frame->FrameEffect, frame->FrameEffectSize, &record) && (record.inkEffect & 0xFFFF) == 13)
    EnumEffectImageParams(app->EffectBank, app->EffectBankSize, record.params, callback, a, b);
  // The same test for each layer's record. A layer without a readable one is skipped and the loop
  // goes on with the next.
  for (int32_t i = 0; i < frame->LayerCount; ++i)
    if (ReadLayerEffectRecord(frame->LayerEffects, frame->LayerEffectsSize, static_cast<uint32_t>(i), &record) &&
        (record.inkEffect & 0xFFFF) == 13)
      EnumEffectImageParams(app->EffectBank, app->EffectBankSize, record.params, callback, a, b);
}

}  // namespace velm
