// HostInfo: the player-wide block whose address every object-extension entry
// point receives as its first argument: data words the player keeps current,
// then the table of host callbacks. Plug-ins are built separately, so the byte
// offsets are fixed (checked on i686; on x86_64 pointer fields widen in place).
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/platform.h"

namespace velm {
struct PlayerApp;
struct FrameData;
struct RunFrame;
}  // namespace velm
struct MediaContext;
struct DisplayWindow;

extern "C" {
// Host callbacks (stdcall on i686).
typedef uint32_t(VELM_STDCALL* HostGetUserWordFn)(velm::PlayerApp* app, HMODULE module);
typedef uint32_t(VELM_STDCALL* HostSetUserWordFn)(velm::PlayerApp* app, HMODULE module, uint32_t value);
typedef void(VELM_STDCALL* HostDialogFn)(HWND window);
// (surface, x, y, ink effect, ink parameter, obstacle type, layer): adds the
// surface's picture as an image and as a run-time backdrop of the layer.
typedef void(VELM_STDCALL* AddImageFromSurfaceFn)(void* surface, int32_t x, int32_t y, uint32_t inkEffect,
                                                  uintptr_t inkParam, int32_t obstacle, int32_t layer);
typedef int(VELM_STDCALL* HostGetRealPathAFn)(const char* name, char* path, void* unused);
typedef int(VELM_STDCALL* HostGetRealPathWFn)(const wchar_t* name, wchar_t* path, void* unused);
typedef void(VELM_STDCALL* HostReleaseRealPathAFn)(const char* name);
typedef void(VELM_STDCALL* HostReleaseRealPathWFn)(const wchar_t* name);
typedef HANDLE(VELM_STDCALL* HostOpenFileAFn)(const char* name, DWORD* size, void* unused);
typedef HANDLE(VELM_STDCALL* HostOpenFileWFn)(const wchar_t* name, DWORD* size, void* unused);
typedef void(VELM_STDCALL* HostCloseFileFn)(HANDLE file);
typedef uint32_t(VELM_STDCALL* HostGetRuntimeVersionFn)();
typedef intptr_t(VELM_STDCALL* HostServiceCallFn)(void* hostInfo, int code, intptr_t a, intptr_t b, intptr_t c);
}

namespace velm {

// The record by which plug-ins (service calls 110 and 116) and the player
// load a picture file as an image, little-endian, 24 bytes: hot spot and
// action point (100000 the middle, 110000 the last pixel) and the transparent
// colour used when the picture brings none (0xFFFFFFFF: the top-left
// pixel's), each written back resolved.
struct ImageLoadParams {
  uint32_t Size;          // 24
  int32_t HotX, HotY;
  int32_t ActionX, ActionY;
  uint32_t Transparent;   // COLORREF
};
static_assert(sizeof(ImageLoadParams) == 24, "ImageLoadParams: 24 bytes");

struct HostInfo {
  HINSTANCE PlayerModule;            // 0
  MediaContext* Context;             // 4
  DisplayWindow* MainDisplayWindow;  // 8  velmkit window record
  DisplayWindow* FrameDisplayWindow;  // 12 of the current application
  HWND MainWindow;                   // 16
  HWND FrameWindow;                  // 20 of the current application
  HPALETTE Palette;                  // 24
  uint16_t DisplayFlags;             // 28 mode code in the low 4 bits; 0x10 module, 0x40 D3D11, 0x80 D3D8
  uint16_t DisplayModeCode;          // 30
  uint32_t Unused32[2];              // 32
  void* ImageFilterManager;          // 40
  void* SoundFilterManager;          // 44
  void* SoundObject;                 // 48
  PlayerApp* CurrentApp;             // 52
  FrameData* CurrentFrame;           // 56
  RunFrame* CurrentRunFrame;         // 60
  uint32_t SoundSwitches;            // 64 0x8000 samples, 0x4000 music
  const wchar_t* Subtitle;           // 68 of the plug-in being bound
  uint8_t PlayerGlobals[220];        // 72..291 kept by the application runtime
  HostGetUserWordFn GetUserWord;     // 292
  HostSetUserWordFn SetUserWord;     // 296
  HostDialogFn AddModelessDialog;    // 300
  HostDialogFn RemoveModelessDialog; // 304
  AddImageFromSurfaceFn AddImageFromSurface;  // 308
  HostGetRealPathAFn GetRealPathA;            // 312
  HostReleaseRealPathAFn ReleaseRealPathA;    // 316
  HostOpenFileAFn OpenFileA;                  // 320
  HostCloseFileFn CloseFile;                  // 324
  void* Null328[2];                           // 328, 332
  HostGetRuntimeVersionFn GetRuntimeVersion;  // 336
  HostServiceCallFn ServiceCall;              // 340
  void* Null344[5];                           // 344..360
  HostGetRealPathWFn GetRealPathW;            // 364
  HostReleaseRealPathWFn ReleaseRealPathW;    // 368
  HostOpenFileWFn OpenFileW;                  // 372
};
VELM_LAYOUT_OFFSET(HostInfo, Context, 4);
VELM_LAYOUT_OFFSET(HostInfo, MainWindow, 16);
VELM_LAYOUT_OFFSET(HostInfo, DisplayFlags, 28);
VELM_LAYOUT_OFFSET(HostInfo, DisplayModeCode, 30);
VELM_LAYOUT_OFFSET(HostInfo, ImageFilterManager, 40);
VELM_LAYOUT_OFFSET(HostInfo, CurrentApp, 52);
VELM_LAYOUT_OFFSET(HostInfo, CurrentRunFrame, 60);
VELM_LAYOUT_OFFSET(HostInfo, SoundSwitches, 64);
VELM_LAYOUT_OFFSET(HostInfo, Subtitle, 68);
VELM_LAYOUT_OFFSET(HostInfo, GetUserWord, 292);
VELM_LAYOUT_OFFSET(HostInfo, AddImageFromSurface, 308);
VELM_LAYOUT_OFFSET(HostInfo, CloseFile, 324);
VELM_LAYOUT_OFFSET(HostInfo, GetRuntimeVersion, 336);
VELM_LAYOUT_OFFSET(HostInfo, ServiceCall, 340);
VELM_LAYOUT_OFFSET(HostInfo, GetRealPathW, 364);
VELM_LAYOUT_OFFSET(HostInfo, OpenFileW, 372);
VELM_LAYOUT_SIZE(HostInfo, 376);

}  // namespace velm
