#include "application/host/host_callbacks.h"

#include <windows.h>

#include <cstring>

#include "application/app/player_app.h"
#include "application/host/host_dialogs.h"
#include "data/effects/ink_effects.h"
#include "data/files/embedded_files.h"
#include "display/windows/frame_placement.h"
#include "ground/records/app_state.h"
#include "ground/records/current_app.h"
#include "scene/frames/frame_banks.h"
#include "scene/images/runtime_backdrops.h"
#include "scene/images/runtime_images.h"
#include "shell/resources/text_files.h"
#include "shell/sound/sound_glue.h"

namespace velm {

namespace {

// The record of the application's plug-in loaded as `module`, first in slot
// order; null for a null application or another module.
ExtensionRecord* PluginOfModule(PlayerApp* app, HMODULE module) {
  for (uint32_t slot = 0; app && app->Extensions && slot < app->ExtensionCount; ++slot)
    if (app->Extensions[slot] && app->Extensions[slot]->Module == module) return app->Extensions[slot];
  return nullptr;
}

uint32_t VELM_STDCALL HostGetUserWord(PlayerApp* app, HMODULE module) {
  const ExtensionRecord* plugin = PluginOfModule(app, module);
  return plugin ? plugin->UserWord : 0;
}

uint32_t VELM_STDCALL HostSetUserWord(PlayerApp* app, HMODULE module, uint32_t value) {
  ExtensionRecord* plugin = PluginOfModule(app, module);
  if (!plugin) return 0;
  const uint32_t previous = plugin->UserWord;
  plugin->UserWord = value;
  return previous;
}

// The callbacks' calling convention in front of the player's own routines.
void VELM_STDCALL AddModelessDialogEntry(HWND window) { HostAddModelessDialog(window); }
void VELM_STDCALL RemoveModelessDialogEntry(HWND window) { HostRemoveModelessDialog(window); }

void VELM_STDCALL AddImageFromSurfaceEntry(void* surface, int32_t x, int32_t y, uint32_t inkEffect,
                                           uintptr_t inkParam, int32_t obstacle, int32_t layer) {
  AddImageFromSurface(static_cast<cSurfaceHandle*>(surface), x, y, inkEffect, inkParam, obstacle, layer);
}

// Real paths of embedded files (extracted while in use) or of files on disk.
int VELM_STDCALL HostGetRealPathW(const wchar_t* name, wchar_t* path, void*) {
  return path ? GetRealPathOfFile(name, path) : 0;
}
void VELM_STDCALL HostReleaseRealPathW(const wchar_t* name) {
  if (name && *name) ReleaseRealPathOfFile(name);
}

// ANSI names go through a 260-character wide buffer; an empty result (a
// null, empty or too long name) fails as an empty name.
bool WidenName(const char* name, wchar_t* wide) {
  wide[0] = 0;
  return name && MultiByteToWideChar(CP_ACP, 0, name, -1, wide, MAX_PATH) && wide[0];
}

// A wide path as ANSI into 260 bytes; false when it does not fit whole.
bool NarrowPath(const wchar_t* path, char* out) {
  if (WideCharToMultiByte(CP_ACP, 0, path, -1, out, MAX_PATH, nullptr, nullptr)) return true;
  out[0] = 0;
  return false;
}

int VELM_STDCALL HostGetRealPathA(const char* name, char* path, void*) {
  if (!path) return 0;
  wchar_t wide[MAX_PATH], real[MAX_PATH] = {};
  if (!WidenName(name, wide) || !GetRealPathOfFile(wide, real)) {
    path[0] = 0;
    return 0;
  }
  if (!NarrowPath(real, path)) {
    ReleaseRealPathOfFile(wide);
    return 0;
  }
  return 1;
}
void VELM_STDCALL HostReleaseRealPathA(const char* name) {
  wchar_t wide[MAX_PATH];
  if (WidenName(name, wide)) ReleaseRealPathOfFile(wide);
}

HANDLE VELM_STDCALL HostOpenFileW(const wchar_t* name, DWORD* size, void*) {
  return OpenAppOrEmbeddedFile(name, size);
}

HANDLE VELM_STDCALL HostOpenFileA(const char* name, DWORD* size, void*) {
  wchar_t wide[MAX_PATH];
  if (!WidenName(name, wide)) return INVALID_HANDLE_VALUE;
  return OpenAppOrEmbeddedFile(wide, size);
}

void VELM_STDCALL HostCloseFile(HANDLE file) { CloseAppOrEmbeddedFile(file); }

// By the product code of the running (top) application.
uint32_t VELM_STDCALL HostGetRuntimeVersion() {
  const PlayerApp* app = CurrentApp();
  while (app && app->Parent) app = app->Parent;
  const uint32_t product = app ? app->DataHeader.productCode : 0;
  if (product == 3) return 0x02054124;
  if (product == 1) return 0x02058124;
  return 0x02050124;
}

// A picture file named by a plug-in, loaded into the image handle (a u16)
// with its load record.
intptr_t LoadImageFileService(intptr_t handle, const wchar_t* name, intptr_t params) {
  if (!handle) return 0;
  return LoadImageFile(reinterpret_cast<uint16_t*>(handle), name, reinterpret_cast<ImageLoadParams*>(params), false);
}

template <typename T>
T* As(intptr_t value) {
  return reinterpret_cast<T*>(value);
}

intptr_t VELM_STDCALL HostServiceCall(void*, int code, intptr_t a, intptr_t b, intptr_t c) {
  switch (code) {
    case 19:
      ArrangeDockedWindows();
      return 1;
    case 24:
      // The runtime's build number and a second word, then two words of 0.
      if (a) {
        As<uint32_t>(a)[0] = 292;
        As<uint32_t>(a)[1] = 0;
      }
      if (b) {
        As<uint32_t>(b)[0] = 0;
        As<uint32_t>(b)[1] = 0;
      }
      return 1;
    case 100:
      return reinterpret_cast<intptr_t>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(a)));
    case 101:
      return reinterpret_cast<intptr_t>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, static_cast<SIZE_T>(a)));
    case 102:
      if (!a) return reinterpret_cast<intptr_t>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(b)));
      return reinterpret_cast<intptr_t>(HeapReAlloc(GetProcessHeap(), 0, As<void>(a), static_cast<SIZE_T>(b)));
    case 103:
      if (a) HeapFree(GetProcessHeap(), 0, As<void>(a));
      return 1;
    case 104:
      return reinterpret_cast<intptr_t>(GetSoundOutput());
    case 105:
      ReleaseSoundOutput();
      return 1;
    case 106:
      PauseApplication();
      return 1;
    case 107:
      ResumeApplication();
      return 1;
    case 108: {
      // An ink effect by name: its code and, for a shader effect, a new instance.
      uint32_t ink = 0;
      CEffectEx* effect = nullptr;
      const int known = InkEffectFromName(As<const wchar_t>(a), &ink, &effect);
      if (b) *As<uint32_t>(b) = ink;
      if (c) {
        *As<CEffectEx*>(c) = effect;
      } else {
        DeleteEffect(effect);
      }
      return known;
    }
    case 109:
      if ((a & 0xFFF) == kInkShader && b) As<CEffectEx>(b)->DeleteThis(kDeleteFree);
      return 1;
    case 110: {
      // An ANSI name that does not fit 260 characters is not cut: it fails.
      wchar_t name[MAX_PATH];
      if (!WidenName(As<const char>(b), name)) return 0;
      return LoadImageFileService(a, name, c);
    }
    case 111:
      if (a && b) As<FrameData>(a)->FrameSurfaceFlag = 1;
      return 0;
    case 112:
    case 113:
      return 1;
    case 114:
      return a ? As<PlayerApp>(a)->WideData : 1;
    case 115:
      return a ? As<PlayerApp>(a)->CodePageWord : 0;
    case 116:
      return b ? LoadImageFileService(a, As<const wchar_t>(b), c) : 0;
    case 117:
      return reinterpret_cast<intptr_t>(LoadTextFile(As<const wchar_t>(a), static_cast<int>(b), static_cast<int>(c)));
    case 118:
      return SaveTextFile(As<const wchar_t>(a), As<const wchar_t>(b), static_cast<int>(c));
    default:
      return 0;
  }
}

}  // namespace

void StoreHostCallbacks() {
  Host.AddImageFromSurface = AddImageFromSurfaceEntry;
  Host.GetUserWord = HostGetUserWord;
  Host.SetUserWord = HostSetUserWord;
  Host.AddModelessDialog = AddModelessDialogEntry;
  Host.RemoveModelessDialog = RemoveModelessDialogEntry;
  Host.GetRealPathA = HostGetRealPathA;
  Host.GetRealPathW = HostGetRealPathW;
  Host.ReleaseRealPathA = HostReleaseRealPathA;
  Host.ReleaseRealPathW = HostReleaseRealPathW;
  Host.OpenFileA = HostOpenFileA;
  Host.OpenFileW = HostOpenFileW;
  Host.CloseFile = HostCloseFile;
  Host.GetRuntimeVersion = HostGetRuntimeVersion;
  Host.ServiceCall = HostServiceCall;
}

}  // namespace velm
