/*
 * Builds the application object from its data file and takes it apart again. CreatePlayerApp reads
 * the header and chunks, then sets up the menu, the main window, the display mode and the frame
 * window as far as the application needs them, and leaves the new application current. Once the
 * object exists, a failure goes through Fail to DestroyPlayerApp, which therefore has to cope with
 * an object filled in only partly. DestroyPlayerApp frees what uses a resource before the
 * resource, and the object's own memory last.
 */
#include "application/app/player_app.h"

#include <cstring>
#include <locale.h>
#include <new>

#include "application/frame_loop/frame_pass.h"
#include "application/sub_application/sub_app_object.h"
#include "application/transitions/frame_transitions.h"
#include "data/effects/ink_effects.h"
#include "data/files/embedded_files.h"
#include "data/files/temp_files.h"
#include "data/reader/app_reader.h"
#include "data/reader/object_def_data.h"
#include "display/windows/app_menu.h"
#include "display/windows/full_screen.h"
#include "display/windows/player_windows.h"
#include "ground/process/shell_state.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "ground/records/runtime_hooks.h"
#include "object_events/installer/event_engine.h"
#include "objects/globals/global_objects.h"
#include "objects/movements/movement_plugins.h"
#include "scene/frames/app_file.h"
#include "scene/frames/frame_banks.h"
#include "scene/frames/frame_load.h"
#include "scene/frames/object_defs.h"
#include "scene/frames/run_globals.h"
#include "scene/images/runtime_images.h"
#include "scene/kinds/built_in_kinds.h"
#include "scene/plugins/extension_binding.h"
#include "scene/plugins/plugin_objects.h"
#include "shell/sound/sound_glue.h"
#include "shell/startup/display_mode.h"
#include "shell/startup/error_messages.h"
#include "shell/startup/file_pack.h"
#include "velm/containers.h"
#include "velm/display_module.h"
#include "velm/display_window.h"
#include "velm/media.h"
#include "velm/memory.h"
#include "velm/stream.h"
#include "velm/surface_handle.h"

namespace velm {

namespace {

// Heap compaction before the second attempt of an allocation.
void CompactHeaps() {
  HeapCompact(GetProcessHeap(), 0);
  MemCompact();
}
const bool compactInstalled = (SetHeapCompactRoutine(CompactHeaps), true);

void DeleteMenuTail(HMENU menu) {
  // The trailing separators of the second pop-up menu go with item 0x401.
  HMENU popup = GetSubMenu(menu, 1);
  if (!popup) return;
  // Goes from the end, so that a deletion does not shift the positions still to be looked at, and
  // stops at the first item that is not a separator.
  for (int count = GetMenuItemCount(popup); count > 0; --count) {
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE;
    if (!GetMenuItemInfoW(popup, count - 1, TRUE, &info) || !(info.fType & MFT_SEPARATOR)) break;
    DeleteMenu(popup, count - 1, MF_BYPOSITION);
  }
}

void DisableIme(PlayerApp* app) {
  if (!(ExtendedOption(app, 0) & 0x8000000) || !IsXpOrLater) return;
  if (HMODULE imm = LoadLibraryW(L"Imm32.dll")) {
    using DisableFn = BOOL(WINAPI*)(DWORD);
    // Thread id 0 means the calling thread. The function is looked up at run time, so a system
    // without it just keeps the input method on.
    if (auto disable = reinterpret_cast<DisableFn>(reinterpret_cast<void*>(GetProcAddress(imm, "ImmDisableIME")))) disable(0);
    FreeLibrary(imm);
  }
}

// The display-module shader blocks joined and handed to a Direct3D 11 module.
void HandShaderBlocks(PlayerApp* app) {
  if ((Host.DisplayFlags & 0x40) && app->DisplayShaderBlocks[0] && app->DisplayShaderBlocks[1]) {
    const uint32_t first = app->DisplayShaderSizes[0], second = app->DisplayShaderSizes[1];
    void* joined = app->DisplayShaderBlocks[0];
    // Growing the block may move it, so the application's pointer is replaced only after success.
    // If it fails, nothing is handed over and both blocks are freed below.
    if (TryRealloc(static_cast<size_t>(first) + second, &joined)) {
      uint8_t* block = static_cast<uint8_t*>(joined);
      app->DisplayShaderBlocks[0] = block;
      std::memcpy(block + first, app->DisplayShaderBlocks[1], second);
      const uint32_t records = first / kShaderRecordSize;
      for (uint32_t i = 0; i < records; ++i) {
        // The offsets in the records count from the start of the second block, which now follows
        // the first. With a first block of 96 bytes, an offset of 10 becomes 106.
        uint8_t* offset = block + kShaderRecordSize * i + kShaderRecordDataOffset;
        WriteU32(offset, ReadU32(offset) + first);
      }
      const int flag = !app->Parent || (app->SubAppOptions & kSubOwnData) ? 1 : 0;
      // The block is freed right after this call, so its address is good only while the call
      // lasts.
      CallDisplayModuleFunction(app->Media, static_cast<int>(records), reinterpret_cast<intptr_t>(block),
                                static_cast<int>(first + second), flag);
    }
  }
  FreeAndClear(app->DisplayShaderBlocks[0]);
  FreeAndClear(app->DisplayShaderBlocks[1]);
}

// The failure path: the message (positive codes, messages on), then the
// half-made application destroyed.
PlayerApp* Fail(PlayerApp* app, PlayerApp* previous, int code) {
  if (app->KeptPalette) DeleteObject(app->KeptPalette);
  app->KeptPalette = nullptr;
  if (code > 0 && (ShowErrors & 1)) ShowErrorMessage(Host.MainWindow, code);
  DestroyPlayerApp(app);
  // DestroyPlayerApp finds the failed application current and so has no earlier one to return to;
  // the caller's application is put back here.
  SetCurrentApp(previous);
  return nullptr;
}

}  // namespace

void InstallAppRoutines() {
  Hooks.StepAppRun = StepAppRun;
  Hooks.UpdateDisplay = UpdateDisplay;
  Hooks.CallPluginObjects = CallPluginObjects;
  InstallObjectKinds();
  InstallEventEngine();
  InstallPluginObjectCalls();
  InstallTransitions();
  InstallSubApplicationObject();
}

PlayerApp* CreatePlayerApp(const wchar_t* fileName, int startFrameIndex, PlayerApp* parent,
                           const uint32_t* subAppRecord, DWORD frameStyle, DWORD frameExStyle) {
  InstallAppRoutines();
  void* block = nullptr;
  // The block comes zeroed and the object is constructed in place, which is why DestroyPlayerApp
  // calls the destructor and frees the block by hand.
  if (!TryCalloc(sizeof(PlayerApp), &block)) return nullptr;
  PlayerApp* app = new (block) PlayerApp();
  // Listed and made current before the first step that can fail, because the failure path undoes
  // both.
  AddRunningApp(app);
  PlayerApp* previous = SetCurrentApp(app);
  for (BankIndex& bank : app->Banks) bank.File = NoFile();
  app->CurrentFrame = -1;
  app->Parent = parent;
  app->IsSubApp = parent ? 1 : 0;
  app->FrameWindowStyle = frameStyle;
  app->LoadTextEncoding = 0;
  app->SaveTextEncoding = 3;
  app->File = NoFile();
  app->fullScreenDepth = -1;
  app->FrameCleanup = SubAppFrameCleanup;
  if (subAppRecord) {
    const uint32_t options = *subAppRecord;
    app->SubAppOptions = options;
    app->ShareLives = (options & kSubShareLives) ? 1 : 0;
    app->ShareScores = (options & kSubShareScores) ? 1 : 0;
    app->ShareValues = app->ShareStrings = (options & kSubShareGlobals) ? 1 : 0;
    app->ShareControls = (options & kSubShareControls) ? 1 : 0;
    // Mode 2 needs display flag 0x10 and none of three option bits: 0x4100020 is 0x4000000,
    // 0x100000 and 0x20 together.
    if ((Host.DisplayFlags & 0x10) && !(options & 0x4100020)) app->SubAppMode = 2;
  }
  // The file.
  const wchar_t* path = fileName;
  uint32_t offset = 0;
  if (!path) {
    path = ExePath;
    // Application data cannot begin at the very start of the program's own file, so an offset of 0
    // means there is none, and creation ends without a message.
    offset = LoadedPack.AppDataPosition;
    if (!path || !path[0] || !offset) return Fail(app, previous, kErrSilent);
  }
  Loader.currentFileName = path;
  HANDLE file = OpenFileHandleW(path, 0);
  if (file == INVALID_HANDLE_VALUE || !file) return Fail(app, previous, kErrOpenFile);
  app->File = file;
  // Kept as a pointer, so the string must outlive the application. DestroyPlayerApp compares it by
  // address with the loader's name to know whether to clear that.
  app->FileName = path;
  app->DataOffset = offset;
  FileHandleSource source(file);
  if (offset && source.Seek(offset)) return Fail(app, previous, kErrFile);
  // The pack carries no product code: nothing to compare.
  int rc = ReadAppDataHeader(source, app, false, 0);
  if (rc) return Fail(app, previous, rc);
  PlayerReaderHost host(app);
  rc = ReadAppChunks(source, app, host);
  if (rc) return Fail(app, previous, rc);
  app->StartFrameIndex = startFrameIndex;
  SetFramePositionValues(app->Chunk222CPosition, app->Chunk222CSize);
  if (app->MenuData) LoadAppMenu(app->MenuData, app->MenuDataSize);
  // Comes before CreateMainWindow because Windows wants the input method disabled before the
  // thread's first top-level window is created.
  DisableIme(app);
  // After a failed data check no window is made, here or further down, yet creation carries on and
  // still returns the application.
  if (!parent && !app->DataCheckFailed) {
    if (app->FirstPalette) {
      app->KeptPalette = nullptr;
      UseDisplayPalette(app->FirstPalette);
    }
    rc = CreateMainWindow(app);
    if (rc) return Fail(app, previous, kErrWindow);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    rc = ChooseDisplayMode();
    if (rc) return Fail(app, previous, rc);
  }
  // An application flagged for Direct3D that runs without display flag 0x40 takes the alternative
  // effect bank. Ownership moves with the pointer: clearing AltEffectBank keeps the FreeAndClear
  // below from freeing the bank now in use.
  if ((app->Header.flags3 & kFlags3Direct3D) && !(Host.DisplayFlags & 0x40) && app->AltEffectBank) {
    FreeBlock(app->EffectBank);
    app->EffectBank = app->AltEffectBank;
    app->EffectBankSize = app->AltEffectBankSize;
    app->AltEffectBank = nullptr;
  }
  FreeAndClear(app->AltEffectBank);
  app->Media = DisplayContext;
  if (!SelectDisplaySurfacePrototype()) return Fail(app, previous, kErrSilent);
  if (app->menu) {
    if (!app->FramePasswords) DeleteMenu(app->menu, 0x3F3, MF_BYCOMMAND);
    if (!(app->Header.flags1 & kFlags1KeepMenuItem401)) {
      DeleteMenu(app->menu, 0x401, MF_BYCOMMAND);
      DeleteMenuTail(app->menu);
    }
  }
  if (!parent && (app->Header.flags2 & kFlags2WindowOption4) && Host.MainDisplayWindow) {
    // The options are read first and written back with 0x10 added, so that those already set stay.
    const intptr_t options = ControlDisplayWindow(Host.MainDisplayWindow, 4, 0);
    ControlDisplayWindow(Host.MainDisplayWindow, 2, options | 0x10);
  }
  if (!app->DataCheckFailed) {
    rc = CreateFrameWindow(parent ? parent->FrameWindow : Host.MainWindow, frameStyle, frameExStyle);
    if (rc) return Fail(app, previous, rc);
  }
  if (!parent && (app->Header.flags1 & kFlags1FullScreen) && app->FrameWindow) {
    EnterFullScreen(1);
    // Selected a second time because the switch to full screen came after the first choice.
    SelectDisplaySurfacePrototype();
  }
  HandShaderBlocks(app);
  if (!app->DataCheckFailed) {
    Host.FrameWindow = app->FrameWindow;
    Host.FrameDisplayWindow = app->FrameDisplayWindow;
  }
  return app;
}

void DestroyPlayerApp(PlayerApp* app) {
  if (!app) return;
  PlayerApp* previous = SetCurrentApp(app);
  if (app->CaptureSurface) DeleteSurfaceHandle(app->CaptureSurface);
  app->CaptureSurface = nullptr;
  if (app->Frame) {
    FreeFrameData(app->Frame);
    app->Frame = nullptr;
  }
  if (app->Locale) _free_locale(static_cast<_locale_t>(app->Locale));
  app->Locale = nullptr;
  if (app->menu) FreeAppMenu();
  if (app->Media && Hooks.StopAllSounds) Hooks.StopAllSounds();
  FreeSoundNames(app);
  FreeImageFileCache(app);
  FreeAppBanks(app);
  // Plug-ins unload their definitions' edit data while they are still loaded.
  UnloadAllObjectDefs(app);
  UnloadAllExtensions(app);
  UnloadAllMovementPlugins(app);
  FreeGlobalObjects(app);
  // The frame window's WM_DESTROY clears the application's display window.
  if (DisplayWindow* display = app->FrameDisplayWindow) {
    if (Host.DisplayFlags & 0x40) AttachWindowSurface(display, nullptr);
    DestroyDisplayWindow(display);
    // The host record may by now name another application's frame window, so it is cleared only
    // while it still points to this one.
    if (Host.FrameDisplayWindow == display) {
      Host.FrameDisplayWindow = nullptr;
      Host.FrameWindow = nullptr;
    }
  }
  app->FrameWindow = nullptr;
  app->FrameDisplayWindow = nullptr;
  FreeRunGlobals(app, true);
  if (app->Icon) DestroyIcon(app->Icon);
  if (app->SubAppWindowIcon) DestroyIcon(app->SubAppWindowIcon);
  app->Icon = app->SubAppWindowIcon = nullptr;
  // Null and NoFile both mean that no file was opened, as when creation failed early.
  if (app->File != NoFile() && app->File) CloseFileHandle(static_cast<HANDLE>(app->File));
  app->File = NoFile();
  // The definitions' effect instances go before the definitions and the
  // effect bank they draw from.
  for (uint32_t i = 0; i < app->DefCount; ++i) ReleaseDefinitionEffect(&app->Defs[i]);
  FreeStoredApp(app);
  RemoveRunningApp(app);
  // The folder is removed while its path still exists; the string is freed after that.
  RemoveSequencerTempFolder(app->TempFolder);
  FreeAndClear(app->TempFolder);
  if (!app->Parent && FullScreenOn) LeaveFullScreen();
  FreeEmbeddedFiles(app);
  if (Loader.currentFileName == app->FileName) Loader.currentFileName = nullptr;
  ClearCurrentApp();
  // A sub-application destroyed while its parent is current gives the parent back. If the
  // destroyed application was itself current, nothing stays current and the host's frame windows
  // are cleared.
  if (previous && previous != app) {
    SetCurrentApp(previous);
  } else {
    SetCurrentFrame(nullptr);
    Host.FrameWindow = nullptr;
    Host.FrameDisplayWindow = nullptr;
  }
  app->~PlayerApp();
  FreeBlock(app);
}

}  // namespace velm
