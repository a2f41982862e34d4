// The media context: creation, display mode, destruction, the per-thread
// context lists and what the library does when it is loaded and when threads
// start and end.
#include "drivers/display_modules.h"
#include "drivers/surface_library_internal.h"
#include "media/media_context.h"
#include "palette/palettes.h"

#include <ddraw.h>

#include <new>

#include "velm/surface_library.h"
#include "surface/memory_surfaces.h"
#include "velm/display_module.h"
#include "velm/memory.h"
#include "velm/palette.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace {

HMODULE g_module = nullptr;
wchar_t g_moduleFile[264] = {};

// ---- Screen mode code ----

// The screen depth as a mode code; a 16-bit screen is told apart from a 15-bit
// one by its display settings or, failing those, by how a pixel of green 4
// reads back.
int ProbeScreenMode() {
  HDC dc = GetDC(nullptr);
  if (!dc) return kModeRGB32;
  const int depth = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
  int mode;
  if (depth == 16) {
    DEVMODEW settings = {};
    settings.dmSize = sizeof(settings);
    if (EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &settings)) {
      mode = settings.dmBitsPerPel == 15 ? kModeRGB15 : kModeRGB16;
    } else {
      const COLORREF saved = ::GetPixel(dc, 0, 0);
      ::SetPixel(dc, 0, 0, 0x000400);
      const COLORREF read = ::GetPixel(dc, 0, 0);
      ::SetPixel(dc, 0, 0, saved);
      mode = read == 0 ? kModeRGB15 : kModeRGB16;
    }
  } else if (depth <= 4) {
    mode = kModeFourBit;
  } else if (depth <= 8) {
    mode = kModePalette;
  } else if (depth <= 15) {
    mode = kModeRGB15;
  } else if (depth < 25) {
    mode = kModeRGB24;
  } else {
    mode = kModeRGB32;
  }
  ReleaseDC(nullptr, dc);
  return mode;
}

INIT_ONCE g_screenOnce = INIT_ONCE_STATIC_INIT;
int g_screenMode = kModeRGB32;

BOOL CALLBACK FindScreenMode(PINIT_ONCE, PVOID, PVOID*) {
  g_screenMode = ProbeScreenMode();
  return TRUE;
}

// ---- Per-thread context lists ----

INIT_ONCE g_slotOnce = INIT_ONCE_STATIC_INIT;
DWORD g_contextSlot = TLS_OUT_OF_INDEXES;

BOOL CALLBACK AllocContextSlot(PINIT_ONCE, PVOID, PVOID*) {
  g_contextSlot = TlsAlloc();
  return TRUE;
}

// The calling thread's list, made on first need; null when memory or the
// slot cannot be had.
IndexList* MakeThreadContextList() {
  if (IndexList* list = velm::GetThreadContextList()) return list;
  if (g_contextSlot == TLS_OUT_OF_INDEXES) return nullptr;
  auto* list = new (std::nothrow) IndexList();
  if (list) TlsSetValue(g_contextSlot, list);
  return list;
}

// Guards the context lists against a context that another thread destroys
// while its creator's list ends.
SRWLOCK g_listLock = SRWLOCK_INIT;

struct ListLock {
  ListLock() { AcquireSRWLockExclusive(&g_listLock); }
  ~ListLock() { ReleaseSRWLockExclusive(&g_listLock); }
};

// Frees the calling thread's list; the contexts still in it forget it.
void FreeThreadContextList() {
  if (g_contextSlot == TLS_OUT_OF_INDEXES) return;
  auto* list = static_cast<IndexList*>(TlsGetValue(g_contextSlot));
  if (!list) return;
  {
    ListLock lock;
    for (int node = list->GetHead(); node;)
      reinterpret_cast<MediaContext*>(list->GetNext(&node))->ownerList = nullptr;
  }
  delete list;
  TlsSetValue(g_contextSlot, nullptr);
}

// ---- Back buffer ----

// A buffer surface formatted for the context's mode (no pixels), carrying the
// context palette at 8 bits; null when it cannot be made.
cSurfaceImplementation* MakeBackBuffer(MediaContext* context) {
  auto* buffer = new (std::nothrow) cBufferSurface();
  if (!buffer) return nullptr;
  const int depth = velm::ModeDepth(context->modeWord & kModeCodeMask);
  if (!buffer->ChangeDepth(depth)) {
    buffer->Release();
    return nullptr;
  }
  if (depth == 8 && context->palette) buffer->SetPalette(context->palette, 0);
  return buffer;
}

void ReleaseDirectDraw(void* argument) {
  auto* context = static_cast<MediaContext*>(argument);
  context->directDraw->Release();
}

// The mode word of a driver's display module when it loads and has a type-4
// prototype with a depth; 0 otherwise.
unsigned TryDisplayModule(int driver, unsigned flags) {
  if (!LoadDisplayModule(driver)) return 0;
  cSurfaceHandle* prototype = velm::ModulePrototypeHandle(driver, SURF_TYPE_MODULE4);
  const int depth = prototype ? prototype->GetDepth() : 0;
  if (depth == 0) return 0;
  return (flags & 0xFFF0u) | static_cast<unsigned>(velm::DepthMode(depth));
}

}  // namespace

namespace velm {

int DepthMode(int depth) {
  if (depth <= 8) return kModePalette;
  if (depth <= 15) return kModeRGB15;
  if (depth == 16) return kModeRGB16;
  if (depth <= 24) return kModeRGB24;
  return kModeRGB32;
}

int ScreenModeCode() {
  InitOnceExecuteOnce(&g_screenOnce, FindScreenMode, nullptr, nullptr);
  return g_screenMode;
}

HMODULE LibraryModule() { return g_module; }
const wchar_t* LibraryFileName() { return g_moduleFile; }

IndexList* GetThreadContextList() {
  InitOnceExecuteOnce(&g_slotOnce, AllocContextSlot, nullptr, nullptr);
  if (g_contextSlot == TLS_OUT_OF_INDEXES) return nullptr;
  return static_cast<IndexList*>(TlsGetValue(g_contextSlot));
}

ContextHooks& MediaContextHooks() {
  static ContextHooks hooks{};
  return hooks;
}

bool EnsureDirectDraw(MediaContext* context) {
  if (!context) return false;
  if (context->directDraw) return true;
  HMODULE ddraw = LoadLibraryW(L"ddraw.dll");
  if (!ddraw) return false;
  using CreateFn = HRESULT(WINAPI*)(GUID*, LPDIRECTDRAW*, IUnknown*);
  auto create = reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(ddraw, "DirectDrawCreate")));
  IDirectDraw* first = nullptr;
  if (!create || FAILED(create(nullptr, &first, nullptr)) || !first) return false;
  // {9C59509A-39BD-11D1-8C4A-00C04FD930C5}
  static const GUID kDirectDraw7 = {0x9C59509A, 0x39BD, 0x11D1, {0x8C, 0x4A, 0x00, 0xC0, 0x4F, 0xD9, 0x30, 0xC5}};
  if (SUCCEEDED(first->SetCooperativeLevel(nullptr, DDSCL_NORMAL))) {
    void* seven = nullptr;
    if (SUCCEEDED(first->QueryInterface(kDirectDraw7, &seven))) context->directDraw = static_cast<IDirectDraw7*>(seven);
  }
  first->Release();
  // The DLL stays loaded while any DirectDraw object lives; the reference taken
  // here is never given back.
  return context->directDraw != nullptr;
}

int LibraryAttach(HMODULE module, DWORD reason) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      // Only what needs no other library: the display, the palettes and the
      // surface library start on first use, outside the loader lock.
      g_module = module;
      if (!GetModuleFileNameW(module, g_moduleFile, 263)) g_moduleFile[0] = 0;
      g_moduleFile[263] = 0;
      EnableLazySurfaceLibraryStart();
      break;
    case DLL_THREAD_ATTACH:
      // A new thread gets its palette list at once when the process palettes
      // are set up; otherwise its first use starts it.
      if (ProcessPalettesReady()) InitThreadPalettes();
      break;
    case DLL_THREAD_DETACH: {
      // Only the thread's list goes: its contexts live on (another thread may
      // have been handed one), and destroying them would mean window, sound
      // and DirectDraw work under the loader lock.
      FreeThreadContextList();
      ReleaseThreadPalettes();
      EndLazySurfaceLibraryStart();
      break;
    }
    case DLL_PROCESS_DETACH:
      EndLazySurfaceLibraryStart();
      FreeAllPalettes();
      if (g_contextSlot != TLS_OUT_OF_INDEXES) {
        FreeThreadContextList();
        TlsFree(g_contextSlot);
        g_contextSlot = TLS_OUT_OF_INDEXES;
      }
      FreeLazySurfaceLibraryStart();
      break;
    default:
      break;
  }
  return 1;
}

}  // namespace velm

extern "C" MediaContext* CreateMediaContext(HINSTANCE instance, HPALETTE palette) {
  velm::StartSurfaceLibraryForThread();
  void* block = nullptr;
  if (!MemAllocZero(sizeof(MediaContext), &block) || !block) return nullptr;
  auto* context = static_cast<MediaContext*>(block);
  new (&context->windows) IndexList();
  context->faceNames = new (std::nothrow) FaceNameMap();
  IndexList* list = velm::GetThreadContextList();
  if (!list) list = MakeThreadContextList();
  if (!context->faceNames || !list) {
    delete context->faceNames;
    context->windows.~IndexList();
    MemFree(&block);
    return nullptr;
  }
  context->instance = instance;
  context->modeWord = kModePalette;
  context->mainVolume = 100;
  context->mainPan = 0;
  context->channelCount = kSoundChannels;
  for (SoundChannel& channel : context->channels) channel.volume = 100;
  context->music.deviceId = -1;
  context->lastDrawTime = GetTickCount();
  velm::SetContextPaletteInternal(context, palette, nullptr);
  context->backBuffer = MakeBackBuffer(context);
  bool listed = false;
  if (context->palette && context->backBuffer) {
    ListLock lock;
    listed = list->AddTail(reinterpret_cast<intptr_t>(context)) != 0;
    if (listed) context->ownerList = list;
  }
  if (!listed) {
    velm::ReturnLentPalette(context);
    if (context->backBuffer) context->backBuffer->Release();
    ReleasePalette(context->palette);
    delete context->faceNames;
    context->windows.~IndexList();
    MemFree(&block);
    if (list->GetCount() == 0) FreeThreadContextList();
    return nullptr;
  }
  return context;
}

extern "C" int SetDisplayMode(MediaContext* context, int flags) {
  if (!context) return 0;
  unsigned requested = static_cast<unsigned>(flags);
  int mode = static_cast<int>(requested & kModeCodeMask);
  if (mode == 0) mode = velm::ScreenModeCode();
  if (mode != kModePalette && mode != kModeRGB24 && mode != kModeRGB15 && mode != kModeRGB16 && mode != kModeRGB32)
    mode = kModePalette;
  unsigned word = static_cast<unsigned>(mode);
  if (requested & kModeDisplayModule) {
    unsigned found = 0;
    if (requested & kModeDirect3D11) {
      found = TryDisplayModule(SURF_DRIVER_D3D11, requested);
      if (!found) requested &= ~kModeDirect3D11;
    }
    if (!found) {
      if (requested & kModeDirect3D8) {
        found = TryDisplayModule(SURF_DRIVER_D3D8, requested);
      } else {
        found = TryDisplayModule(SURF_DRIVER_D3D9, requested);
        if (!found) {
          requested |= kModeDirect3D8;
          found = TryDisplayModule(SURF_DRIVER_D3D8, requested);
        }
      }
    }
    if (found) word = found;
  }
  context->modeWord = static_cast<uint16_t>(word);
  if (cSurfaceImplementation* rebuilt = MakeBackBuffer(context)) {
    if (context->backBuffer) context->backBuffer->Release();
    context->backBuffer = rebuilt;
  }
  if (velm::MediaContextHooks().modeChanged) velm::MediaContextHooks().modeChanged(context);
  return context->modeWord;
}

extern "C" void CallDisplayModuleFunction(MediaContext* context, int a, intptr_t b, int c, int d) {
  if (!context) return;
  velm::CallDisplayModuleFunctionForMode(context->modeWord, a, b, c, d);
}

extern "C" void DestroyMediaContext(MediaContext* context) {
  if (!context || (context->stateWord & 1)) return;
  context->stateWord |= 1;
  velm::ContextHooks& hooks = velm::MediaContextHooks();
  if (hooks.stopSounds) hooks.stopSounds(context);
  if (hooks.destroyWindows) hooks.destroyWindows(context);
  if (hooks.freeBanks) {
    MemLock();
    hooks.freeBanks(context);
    MemUnlock();
  }
  for (cSurfaceImplementation*& atlas : context->atlas) {
    if (atlas) atlas->Release();
    atlas = nullptr;
  }
  velm::ReturnLentPalette(context);
  if (context->backBuffer) context->backBuffer->Release();
  context->backBuffer = nullptr;
  ReleasePalette(context->palette);
  context->palette = nullptr;
  // The context leaves the list of the thread that made it, also when another
  // thread destroys it, so that no list keeps it after its end. A list of
  // another thread that becomes empty is freed when that thread ends.
  bool emptied = false;
  {
    ListLock lock;
    if (IndexList* list = context->ownerList) {
      const int index = list->Find(reinterpret_cast<intptr_t>(context));
      if (index) list->RemoveAt(index);
      emptied = list->GetCount() == 0 && list == velm::GetThreadContextList();
    }
    context->ownerList = nullptr;
  }
  if (emptied) FreeThreadContextList();
  context->stateWord &= ~1u;
  if (context->directDraw) velm::CallGuarded(ReleaseDirectDraw, context);
  context->directDraw = nullptr;
  delete context->faceNames;
  context->windows.~IndexList();
  void* block = context;
  MemFree(&block);
}

extern "C" int GetLibraryVersion() { return kLibraryVersion; }
