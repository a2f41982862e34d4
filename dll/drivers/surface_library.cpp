// Surface library services: the library lock with per-thread start counts,
// the platform and processor probe, the prototype surfaces and their lookup,
// the system-colour cache and CopyDCToDC.
#include "drivers/surface_library_internal.h"
#include "drivers/display_modules.h"
#include "handle/error_surface.h"
#include "velm/surface_library.h"

#include <new>

#include "core/processor_features.h"
#include "velm/image_data.h"
#include "surface/gdi_surfaces.h"
#include "surface/memory_surfaces.h"
#include "velm/display_module.h"
#include "velm/memory.h"
#include "velm/palette.h"
#include "velm/surface_handle.h"

namespace {

constexpr int kDepths[5] = {8, 15, 16, 24, 32};
constexpr int kModulePrototypeCount = 13;

// Every prototype handle of the library. Kept in storage that is never
// destroyed: handles outliving the palettes at process exit must not release
// anything then.
struct Prototypes {
  cSurfaceHandle memory[5];
  cSurfaceHandle alpha;
  cSurfaceHandle dibSection[5];
  cSurfaceHandle dibDC[5];
  // Direct3D 8 types 4-7, Direct3D 9 types 4-7, Direct3D 11 types 4-8.
  cSurfaceHandle module[kModulePrototypeCount];
};

Prototypes& Protos() {
  alignas(Prototypes) static unsigned char storage[sizeof(Prototypes)];
  static Prototypes* const instance = new (storage) Prototypes();
  return *instance;
}

struct ThreadUse {
  uint32_t threadId;
  int32_t count;
};

// The library lock guards the thread list, the process use count and the
// building and freeing of the prototypes.
CRITICAL_SECTION& LibraryLock() {
  static CRITICAL_SECTION* const lock = [] {
    alignas(CRITICAL_SECTION) static unsigned char storage[sizeof(CRITICAL_SECTION)];
    auto* section = reinterpret_cast<CRITICAL_SECTION*>(storage);
    InitializeCriticalSection(section);
    return section;
  }();
  return *lock;
}

ThreadUse** g_threads = nullptr;
int g_threadCount = 0;
int g_processUsers = 0;

int FindThread(uint32_t id) {
  for (int i = 0; i < g_threadCount; ++i)
    if (g_threads[i]->threadId == id) return i;
  return -1;
}

// Appends a new item; false when memory runs out.
bool AddThread(uint32_t id) {
  void* item = nullptr;
  if (!MemAlloc(sizeof(ThreadUse), &item) || !item) return false;
  void* list = g_threads;
  if (!MemRealloc(sizeof(ThreadUse*) * (g_threadCount + 1), &list) || !list) {
    MemFree(&item);
    return false;
  }
  g_threads = static_cast<ThreadUse**>(list);
  auto* use = static_cast<ThreadUse*>(item);
  use->threadId = id;
  use->count = 1;
  g_threads[g_threadCount++] = use;
  return true;
}

void RemoveThread(int index) {
  void* item = g_threads[index];
  MemFree(&item);
  for (int i = index + 1; i < g_threadCount; ++i) g_threads[i - 1] = g_threads[i];
  if (--g_threadCount == 0) {
    void* list = g_threads;
    MemFree(&list);
    g_threads = nullptr;
  }
}

// Gives `handle` a fresh implementation formatted for `depth`; a surface
// that cannot be made or formatted leaves the handle empty.
void BuildPrototype(cSurfaceHandle* handle, cSurfaceImplementation* created, int depth) {
  if (created && !created->ChangeDepth(depth)) {
    created->Release();
    created = nullptr;
  }
  ReplaceSurfaceImplementation(handle, created);
}

void BuildPrototypes() {
  Prototypes& p = Protos();
  for (int i = 0; i < 5; ++i) {
    BuildPrototype(&p.memory[i], new (std::nothrow) cBufferSurface(), kDepths[i]);
    BuildPrototype(&p.dibSection[i], new (std::nothrow) cDIBSectionSurface(), kDepths[i]);
    BuildPrototype(&p.dibDC[i], new (std::nothrow) cDIBDCSurface(), kDepths[i]);
  }
  BuildPrototype(&p.alpha, new (std::nothrow) cAlphaBufferSurface(), 8);
}

// Back to empty without releasing: display modules own their prototypes.
void Forget(cSurfaceHandle* handle) {
  handle->implementation = velm::ErrorSurface();
  handle->originX = 0;
  handle->originY = 0;
  handle->lastError = 0;
}

void FreePrototypes() {
  Prototypes& p = Protos();
  for (int i = 0; i < 5; ++i) {
    ReplaceSurfaceImplementation(&p.memory[i], nullptr);
    ReplaceSurfaceImplementation(&p.dibSection[i], nullptr);
    ReplaceSurfaceImplementation(&p.dibDC[i], nullptr);
  }
  ReplaceSurfaceImplementation(&p.alpha, nullptr);
  for (cSurfaceHandle& handle : p.module) Forget(&handle);
}

bool IsEmptyHandle(const cSurfaceHandle* handle) { return handle->implementation == velm::ErrorSurface(); }

}  // namespace

namespace velm {

int DepthIndex(int depth) {
  if (depth <= 8) return 0;
  if (depth <= 15) return 1;
  if (depth == 16) return 2;
  if (depth <= 24) return 3;
  return 4;
}

cSurfaceHandle* ModulePrototypeHandle(int driver, int type) {
  Prototypes& p = Protos();
  switch (driver) {
    case SURF_DRIVER_D3D8:
      return type >= 4 && type <= 7 ? &p.module[type - 4] : nullptr;
    case SURF_DRIVER_D3D9:
      return type >= 4 && type <= 7 ? &p.module[4 + type - 4] : nullptr;
    case SURF_DRIVER_D3D11:
      return type >= 4 && type <= 8 ? &p.module[8 + type - 4] : nullptr;
    default:
      return nullptr;
  }
}

void ForgetModulePrototypes(int driver) {
  for (int type = 4; type <= 8; ++type)
    if (cSurfaceHandle* handle = ModulePrototypeHandle(driver, type)) Forget(handle);
}

cSurfaceHandle* GetDIBDCPrototype(int depth) { return &Protos().dibDC[DepthIndex(depth)]; }
cSurfaceHandle* GetDIBSectionPrototype(int depth) { return &Protos().dibSection[DepthIndex(depth)]; }

int SurfaceLibraryUsers() {
  EnterCriticalSection(&LibraryLock());
  const int users = g_processUsers;
  LeaveCriticalSection(&LibraryLock());
  return users;
}

int SurfaceLibraryThreadCount() {
  EnterCriticalSection(&LibraryLock());
  const int index = FindThread(GetCurrentThreadId());
  const int count = index < 0 ? 0 : g_threads[index]->count;
  LeaveCriticalSection(&LibraryLock());
  return count;
}

}  // namespace velm

extern "C" void InitSurfaceLibrary() {
  CRITICAL_SECTION& lock = LibraryLock();
  EnterCriticalSection(&lock);
  const uint32_t id = GetCurrentThreadId();
  const int index = FindThread(id);
  if (index >= 0) {
    ++g_threads[index]->count;
    LeaveCriticalSection(&lock);
    return;
  }
  if (!AddThread(id)) {
    // Without an item the thread's end could not be matched: it does not
    // count as a user.
    LeaveCriticalSection(&lock);
    return;
  }
  velm::CpuFeatureWord();  // probes the processor once; surfaces copy the word
  InitThreadPalettes();
  if (g_processUsers++ == 0) BuildPrototypes();
  LeaveCriticalSection(&lock);
}

extern "C" void FreeSurfaceLibrary() {
  CRITICAL_SECTION& lock = LibraryLock();
  EnterCriticalSection(&lock);
  const int index = FindThread(GetCurrentThreadId());
  if (index < 0 || --g_threads[index]->count > 0) {
    LeaveCriticalSection(&lock);
    return;
  }
  RemoveThread(index);
  if (--g_processUsers == 0) FreePrototypes();
  LeaveCriticalSection(&lock);
  ReleaseThreadPalettes();
}

// ---- Start on first use ----
//
// Inside velmkit.dll the library starts itself: the first call of a thread
// that needs the prototypes (or a media context) starts the library for that
// thread, and the thread's end or the library's unloading ends that start.
// Nothing of it runs in the loader's notifications but the slot bookkeeping, so
// no display or palette work happens under the loader lock. Programs that link
// the library's code directly start and end it themselves.

namespace {
DWORD g_startSlot = TLS_OUT_OF_INDEXES;
}  // namespace

namespace velm {

void EnableLazySurfaceLibraryStart() {
  if (g_startSlot == TLS_OUT_OF_INDEXES) g_startSlot = TlsAlloc();
}

void StartSurfaceLibraryForThread() {
  if (g_startSlot == TLS_OUT_OF_INDEXES || TlsGetValue(g_startSlot)) return;
  TlsSetValue(g_startSlot, reinterpret_cast<void*>(1));
  InitSurfaceLibrary();
}

void EndLazySurfaceLibraryStart() {
  if (g_startSlot == TLS_OUT_OF_INDEXES || !TlsGetValue(g_startSlot)) return;
  TlsSetValue(g_startSlot, nullptr);
  FreeSurfaceLibrary();
}

void FreeLazySurfaceLibraryStart() {
  if (g_startSlot == TLS_OUT_OF_INDEXES) return;
  TlsFree(g_startSlot);
  g_startSlot = TLS_OUT_OF_INDEXES;
}

}  // namespace velm

extern "C" int GetSurfacePrototype(cSurfaceHandle** out, int depth, int type, int driver) {
  velm::StartSurfaceLibraryForThread();
  const int index = velm::DepthIndex(depth);
  const int rounded = kDepths[index];
  Prototypes& p = Protos();
  cSurfaceHandle* chosen = nullptr;
  int chosenDepth = rounded;
  if (type == SURF_TYPE_MEMORY) {
    chosen = &p.memory[index];
  } else if (type == SURF_TYPE_DIBSECTION_ALT || type > SURF_TYPE_MODULE7 || type < 0) {
    chosen = &p.dibSection[index];
  } else if (driver != SURF_DRIVER_D3D9 && driver != SURF_DRIVER_D3D8 && driver != SURF_DRIVER_D3D11) {
    chosen = type == SURF_TYPE_DIBDC ? &p.dibDC[index] : &p.dibSection[index];
  } else {
    bool available = LoadDisplayModule(driver) != 0;
    if (available && type >= SURF_TYPE_MODULE4) {
      cSurfaceHandle* module = velm::ModulePrototypeHandle(driver, type);
      if (module && !IsEmptyHandle(module)) {
        const int moduleDepth = module->implementation->GetDepth();
        if (moduleDepth != 0) {
          chosen = module;
          chosenDepth = moduleDepth;
        } else {
          available = false;  // a module prototype without a depth is not used
        }
      }
    }
    if (!chosen) {
      if (available)
        chosen = &p.dibSection[index];
      else
        chosen = (type == SURF_TYPE_DIBDC || type == SURF_TYPE_MODULE4) ? &p.dibDC[index] : &p.dibSection[index];
    }
  }
  if (out) *out = chosen;
  return out && depth == chosenDepth ? 1 : 0;
}

// ---- System colours ----

namespace {

constexpr int kCachedColours = 29;
COLORREF g_systemColours[kCachedColours];
bool g_systemColoursFilled = false;

}  // namespace

extern "C" int ReadSystemColors() {
  for (int i = 0; i < kCachedColours; ++i)
    if (i != 25) g_systemColours[i] = GetSysColor(i);
  HDC screen = ::GetDC(nullptr);
  if (!screen) return 0;
  const int bits = GetDeviceCaps(screen, PLANES) * GetDeviceCaps(screen, BITSPIXEL);
  if (bits == 15 || bits == 16) {
    // The screen shows the colours with fewer bits: read them back as it
    // shows them.
    constexpr int kWidth = 100, kHeight = 8, kPitch = static_cast<int>(velm::DwordRowBytes(kWidth, 24));
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, kWidth, kHeight);
    void* pixels = nullptr;
    if (memory && bitmap && MemAllocZero(kPitch * kHeight, &pixels) && pixels) {
      HGDIOBJ previous = SelectObject(memory, bitmap);
      for (int i = 0; i < kCachedColours; ++i) ::SetPixel(memory, i, 0, g_systemColours[i]);
      SelectObject(memory, previous);
      BITMAPINFO info = {};
      info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      info.bmiHeader.biWidth = kWidth;
      info.bmiHeader.biHeight = kHeight;
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 24;
      info.bmiHeader.biCompression = BI_RGB;
      if (GetDIBits(memory, bitmap, 0, kHeight, pixels, &info, DIB_RGB_COLORS) > 0) {
        // Bottom-up: the top row is the last one in memory.
        const uint8_t* row = static_cast<const uint8_t*>(pixels) + (kHeight - 1) * kPitch;
        for (int i = 0; i < kCachedColours; ++i)
          g_systemColours[i] = RGB(row[i * 3 + 2], row[i * 3 + 1], row[i * 3]);
      }
    }
    if (pixels) MemFree(&pixels);
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
  }
  return ::ReleaseDC(nullptr, screen);
}

extern "C" COLORREF GetSystemColor(int index) {
  if (index < 0 || index >= kCachedColours) return GetSysColor(index);
  if (!g_systemColoursFilled) {
    ReadSystemColors();
    g_systemColoursFilled = true;
  }
  return g_systemColours[index];
}

extern "C" void RefreshSystemColors() {
  if (g_systemColoursFilled) ReadSystemColors();
}

// ---- Copying between device contexts ----

extern "C" int CopyDCToDC(HDC source, HDC destination, int sourceX, int sourceY, int destinationX, int destinationY,
                          int width, int height, int fitWidth, int fitHeight, int pump, int fit) {
  if (pump) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  if (!source || !destination || width <= 0 || height <= 0) return 0;
  int targetWidth = fitWidth, targetHeight = fitHeight;
  if (fit) {
    const double scaleX = static_cast<double>(fitWidth) / width;
    const double scaleY = static_cast<double>(fitHeight) / height;
    const double scale = scaleX < scaleY ? scaleX : scaleY;
    targetWidth = static_cast<int>(width * scale + 0.5);
    targetHeight = static_cast<int>(height * scale + 0.5);
  }

  int result = 0;
  HDC memory = CreateCompatibleDC(source);
  HBITMAP bitmap = CreateCompatibleBitmap(source, width, height);
  HDC screen = ::GetDC(nullptr);
  void* infoBlock = nullptr;
  void* pixels = nullptr;
  HPALETTE palette = nullptr;
  HPALETTE previousPalette = nullptr;
  const size_t infoSize = sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD);
  if (memory && bitmap && screen && MemAllocZero(infoSize, &infoBlock) && infoBlock) {
    // The captured image starts at the requested source position, so the
    // drawing below reads it from its own origin.
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, source, sourceX, sourceY, SRCCOPY);
    SelectObject(memory, previous);

    auto* info = static_cast<BITMAPINFO*>(infoBlock);
    int bits = GetDeviceCaps(screen, PLANES) * GetDeviceCaps(screen, BITSPIXEL);
    if (bits <= 1) bits = 1;
    else if (bits <= 4) bits = 4;
    else if (bits <= 8) bits = 8;
    else if (bits <= 16) bits = 16;
    else if (bits <= 24) bits = 24;
    else bits = 32;
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = static_cast<WORD>(bits);
    info->bmiHeader.biCompression = BI_RGB;
    const uint64_t pitch = static_cast<uint64_t>(velm::DwordRowBytes(width, bits));
    const uint64_t size = pitch * static_cast<uint64_t>(height);
    if (size <= 0x7FFFFFFF && MemAlloc(static_cast<size_t>(size), &pixels) && pixels &&
        GetDIBits(memory, bitmap, 0, height, pixels, info, DIB_RGB_COLORS) > 0) {
      if (bits <= 8) {
        LogPalette256 logPalette = {};
        logPalette.palVersion = 0x300;
        logPalette.palNumEntries = static_cast<WORD>(1 << bits);
        for (int i = 0; i < logPalette.palNumEntries; ++i) {
          logPalette.palPalEntry[i].peRed = info->bmiColors[i].rgbRed;
          logPalette.palPalEntry[i].peGreen = info->bmiColors[i].rgbGreen;
          logPalette.palPalEntry[i].peBlue = info->bmiColors[i].rgbBlue;
        }
        palette = CreatePalette(reinterpret_cast<LOGPALETTE*>(&logPalette));
        if (palette) {
          previousPalette = SelectPalette(destination, palette, TRUE);
          RealizePalette(destination);
        }
      }
      result = StretchDIBits(destination, destinationX, destinationY, targetWidth, targetHeight, 0, 0, width, height,
                             pixels, info, DIB_RGB_COLORS, SRCCOPY);
      if (result == static_cast<int>(GDI_ERROR)) result = 0;
    }
  }
  if (palette) {
    if (previousPalette) SelectPalette(destination, previousPalette, TRUE);
    DeleteObject(palette);
  }
  if (pixels) MemFree(&pixels);
  if (infoBlock) MemFree(&infoBlock);
  if (screen) ::ReleaseDC(nullptr, screen);
  if (bitmap) DeleteObject(bitmap);
  if (memory) DeleteDC(memory);
  return result;
}
