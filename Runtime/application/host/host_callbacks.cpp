#include "application/host/host_callbacks.h"

#include <windows.h>

#include <cstring>

#include "application/effects/ink_effects.h"
#include "application/files/embedded_files.h"
#include "application/host/host_dialogs.h"
#include "application/host/host_files.h"
#include "application/records/app_state.h"

namespace velm {

HostInfo Host = {};

namespace {

// Plug-in records do not exist yet: no module has a user word.
uint32_t VELM_STDCALL HostGetUserWord(PlayerApp*, HMODULE) { return 0; }
uint32_t VELM_STDCALL HostSetUserWord(PlayerApp*, HMODULE, uint32_t) { return 0; }

// The callbacks' calling convention in front of the player's own routines.
void VELM_STDCALL AddModelessDialogEntry(HWND window) { HostAddModelessDialog(window); }
void VELM_STDCALL RemoveModelessDialogEntry(HWND window) { HostRemoveModelessDialog(window); }

int VELM_STDCALL AddImageFromSurface(void*, void*, void*, void*) { return 0; }

// Real paths of embedded files (extracted while in use) or of files on disk.
int VELM_STDCALL HostGetRealPathW(const wchar_t* name, wchar_t* path, void*) {
  return path ? GetRealPathOfFile(name, path) : 0;
}
void VELM_STDCALL HostReleaseRealPathW(const wchar_t* name) {
  if (name && *name) ReleaseRealPathOfFile(name);
}

// ANSI names go through a 260-character wide buffer; an empty result fails as
// an empty name.
bool WidenName(const char* name, wchar_t* wide) {
  wide[0] = 0;
  return name && MultiByteToWideChar(CP_ACP, 0, name, -1, wide, MAX_PATH) && wide[0];
}

int VELM_STDCALL HostGetRealPathA(const char* name, char* path, void*) {
  if (!path) return 0;
  wchar_t wide[MAX_PATH], real[MAX_PATH] = {};
  if (!WidenName(name, wide) || !GetRealPathOfFile(wide, real)) {
    path[0] = 0;
    return 0;
  }
  if (!WideCharToMultiByte(CP_ACP, 0, real, -1, path, MAX_PATH, nullptr, nullptr)) {
    ReleaseRealPathOfFile(wide);
    path[0] = 0;
    return 0;
  }
  return 1;
}
void VELM_STDCALL HostReleaseRealPathA(const char* name) {
  wchar_t wide[MAX_PATH];
  if (WidenName(name, wide)) ReleaseRealPathOfFile(wide);
}

HANDLE VELM_STDCALL OpenFileWEntry(const wchar_t* name, DWORD* size, void*) {
  if (!name || !*name) return INVALID_HANDLE_VALUE;
  return HostOpenFileW(name, size, 0);
}

HANDLE VELM_STDCALL OpenFileAEntry(const char* name, DWORD* size, void*) {
  wchar_t wide[MAX_PATH];
  if (!WidenName(name, wide)) return INVALID_HANDLE_VALUE;
  return HostOpenFileW(wide, size, 0);
}

void VELM_STDCALL CloseFileEntry(HANDLE file) { HostCloseFile(file); }

uint32_t VELM_STDCALL HostGetRuntimeVersion() { return 0x02050124; }

intptr_t VELM_STDCALL HostServiceCall(void*, int code, intptr_t a, intptr_t b, intptr_t c) {
  switch (code) {
    case 24:
      if (a) {
        reinterpret_cast<uint32_t*>(a)[0] = 292;
        reinterpret_cast<uint32_t*>(a)[1] = 0;
      }
      if (b) {
        reinterpret_cast<uint32_t*>(b)[0] = 0;
        reinterpret_cast<uint32_t*>(b)[1] = 0;
      }
      return 1;
    case 100:
      return reinterpret_cast<intptr_t>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(a)));
    case 101:
      return reinterpret_cast<intptr_t>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, static_cast<SIZE_T>(a)));
    case 102:
      if (!a) return reinterpret_cast<intptr_t>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(b)));
      return reinterpret_cast<intptr_t>(
          HeapReAlloc(GetProcessHeap(), 0, reinterpret_cast<void*>(a), static_cast<SIZE_T>(b)));
    case 103:
      if (a) HeapFree(GetProcessHeap(), 0, reinterpret_cast<void*>(a));
      return 1;
    case 108: {
      // An ink effect by name: its code and, for a shader effect, a new instance.
      uint32_t code = 0;
      CEffectEx* effect = nullptr;
      const int known = InkEffectFromName(reinterpret_cast<const wchar_t*>(a), &code, &effect);
      if (b) *reinterpret_cast<uint32_t*>(b) = code;
      if (c) {
        *reinterpret_cast<CEffectEx**>(c) = effect;
      } else {
        DeleteEffect(effect);
      }
      return known;
    }
    case 109:
      if ((a & 0xFFF) == kInkShader && b) reinterpret_cast<CEffectEx*>(b)->DeleteThis(kDeleteFree);
      return 1;
    case 111:
      if (a && b) reinterpret_cast<FrameData*>(a)->FrameSurfaceFlag = 1;
      return 0;
    default:
      return 0;
  }
}

}  // namespace

void StoreHostCallbacks() {
  Host.AddImageFromSurface = AddImageFromSurface;
  Host.GetUserWord = HostGetUserWord;
  Host.SetUserWord = HostSetUserWord;
  Host.AddModelessDialog = AddModelessDialogEntry;
  Host.RemoveModelessDialog = RemoveModelessDialogEntry;
  Host.GetRealPathA = HostGetRealPathA;
  Host.GetRealPathW = HostGetRealPathW;
  Host.ReleaseRealPathA = HostReleaseRealPathA;
  Host.ReleaseRealPathW = HostReleaseRealPathW;
  Host.OpenFileA = OpenFileAEntry;
  Host.OpenFileW = OpenFileWEntry;
  Host.CloseFile = CloseFileEntry;
  Host.GetRuntimeVersion = HostGetRuntimeVersion;
  Host.ServiceCall = HostServiceCall;
}

}  // namespace velm
