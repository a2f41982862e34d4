// A display module for the tests: memory-backed surfaces in place of
// hardware-drawn ones, a call log, and failure variants.
//
// Built once per driver (TESTMODULE_DRIVER 5, 6 or 7) as velmd3d9.dll,
// velmd3d8.dll and velmd3d11.dll. Its behaviour is chosen when SEInitialize
// runs, from the environment of the process:
//   VELM_TESTMODULE        "" normal, "fail-init" (SEInitialize returns 0),
//                          "no-type4" (no prototype of type 4), "fail-type5"
//                          (no surface of type 5 can be made, as on a device
//                          out of memory: the window's surface can, no frame
//                          effect surface), "fail-type5-after-resize" (as
//                          "fail-type5" once a window surface was told of a
//                          resize, display operation 81, after a surface of
//                          type 5 was made: a device lost with the window's
//                          old size; each refusal logged as
//                          "refused<class>"), "depth0" (the type-4 prototype
//                          has depth 0), "fault-free" (SEFree
//                          faults), "fault-init" (SEInitialize faults),
//                          "fault-detach" (DllMain faults when the module is
//                          freed), "busy-end" (a rendering pass refuses to
//                          close: EndRendering returns 1), "quiet" (nothing
//                          is logged after SEInitialize: for benchmarks)
//   VELM_TESTMODULE_DEPTH  depth of the prototypes (default 32)
// Every entry point appends "<name>:<event>;" to VELM_TESTMODULE_LOG, so the
// log outlives the module; so do the module-only operations the player calls
// (display operations 11, 83, 86 and 102, restore routines registered, screen
// modes set and restored: every mode is taken) and what function 0 reads of
// the shader records it is given, and TestModuleRestore calls the registered
// restore routines.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "surface/memory_surfaces.h"
#include "velm/compress.h"

#if TESTMODULE_DRIVER == 5
#define MODULE_NAME "d3d9"
static const int kFirstClassCode = 9;
static const int kLastType = 7;
#elif TESTMODULE_DRIVER == 6
#define MODULE_NAME "d3d8"
static const int kFirstClassCode = 13;
static const int kLastType = 7;
#else
#define MODULE_NAME "d3d11"
static const int kFirstClassCode = 21;
static const int kLastType = 8;
#endif

namespace {

std::string g_behaviour;
bool g_quiet = false;
// "fail-type5-after-resize": a surface of type 5 was made, and a window
// surface was told of a resize since.
bool g_type5Made = false, g_resized = false;

void Log(const char* event) {
  if (g_quiet) return;
  char previous[4096] = "";
  const DWORD length = GetEnvironmentVariableA("VELM_TESTMODULE_LOG", previous, sizeof(previous));
  if (length >= sizeof(previous)) previous[0] = 0;
  std::string text = previous;
  text += MODULE_NAME ":";
  text += event;
  text += ";";
  SetEnvironmentVariableA("VELM_TESTMODULE_LOG", text.c_str());
}

std::string Behaviour() {
  char value[64] = "";
  const DWORD length = GetEnvironmentVariableA("VELM_TESTMODULE", value, sizeof(value));
  return length && length < sizeof(value) ? value : "";
}

int PrototypeDepth() {
  char value[16] = "";
  const DWORD length = GetEnvironmentVariableA("VELM_TESTMODULE_DEPTH", value, sizeof(value));
  return length && length < sizeof(value) ? std::atoi(value) : 32;
}

struct Restore {
  SurfaceRestoreCallback callback;
  cSurfaceHandle* handle;
  intptr_t user;
};
std::vector<Restore> g_restores;

// A module surface: pixels in ordinary memory, the class code of the module's
// surface type. A rendering pass logs its begin and end; a begin with the
// clear flag fills the surface with the colour (its alpha byte dropped).
class ModuleSurface : public cBufferSurface {
 public:
  explicit ModuleSurface(int classCode) : cBufferSurface(), classCode_(classCode) {}
  void DeleteThis(int deleteFlags) override {
    this->~ModuleSurface();
    if (deleteFlags & kDeleteFree) ::operator delete(this);
  }
  int GetClassCode() override { return classCode_; }
  cSurfaceImplementation* CreateCompatible(int w, int h) override {
    // Type 5's class code follows type 4's, the first.
    if (g_behaviour == "fail-type5" && classCode_ == kFirstClassCode + 1) return nullptr;
    if (g_behaviour == "fail-type5-after-resize" && g_resized && classCode_ == kFirstClassCode + 1) {
      char event[32];
      std::snprintf(event, sizeof(event), "refused%d", classCode_);
      Log(event);
      return nullptr;
    }
    ModuleSurface* surface = new (std::nothrow) ModuleSurface(classCode_);
    if (!surface) return nullptr;
    surface->CopyFormat(this, 0, 0, 0);
    if (!surface->Reallocate(w, h)) {
      surface->DeleteThis(kDeleteFree);
      return nullptr;
    }
    char event[64];
    std::snprintf(event, sizeof(event), "create%d:%dx%d", classCode_, w, h);
    Log(event);
    if (classCode_ == kFirstClassCode + 1) g_type5Made = true;
    return surface;
  }
  // Takes the pixels of a library surface of the same size.
  int LoadFromSurface(cSurfaceImplementation* source) override {
    return source && source->Blit(this, 0, 0, 0, 0, width, height, 0, 0, 0, kBlitAlphaPlane);
  }
  // An atlas accepts every image: the image gets a surface of its own, with
  // the class code of a surface living in an atlas.
  int AddSurfaceToAtlas(cSurfaceImplementation* source, void* record) override {
    ModuleSurface* placed = new (std::nothrow) ModuleSurface(kAtlasEntryClassCode);
    if (!placed) return 0;
    placed->CopyFormat(this, 0, 0, 0);
    if (!placed->Reallocate(source->GetWidth(), source->GetHeight()) || !placed->LoadFromSurface(source)) {
      placed->DeleteThis(kDeleteFree);
      return 0;
    }
    *static_cast<cSurfaceImplementation**>(record) = placed;
    Log("atlas");
    return 1;
  }
  // Images whose pixels carry alpha come as the image's LZ4 data: the
  // unpacked size, then the block of 32-bit pixels.
  int AddImageToAtlas(const void* data, int size, int w, int h, int, void* record) override {
    ModuleSurface* placed = new (std::nothrow) ModuleSurface(kAtlasEntryClassCode);
    if (!placed) return 0;
    placed->CopyFormat(this, 0, 0, 0);
    if (!placed->Reallocate(w, h) || !placed->DisplayOp94(data, size)) {
      placed->DeleteThis(kDeleteFree);
      return 0;
    }
    *static_cast<cSurfaceImplementation**>(record) = placed;
    Log("atlas-image");
    return 1;
  }
  int DisplayOp94(const void* data, int size) override {
    uint32_t unpacked = 0;
    if (size < 4 || depth != 32) return 0;
    std::memcpy(&unpacked, data, 4);
    if (unpacked != 4u * width * height) return 0;
    std::string pixels(unpacked, '\0');
    if (DecompressLZ4(&pixels[0], static_cast<const char*>(data) + 4, static_cast<int>(unpacked), size - 4) != 0)
      return 0;
    for (int y = 0; y < height; ++y) std::memcpy(bits + y * rowStep, &pixels[4 * width * y], 4 * width);
    return 1;
  }
  void DisplayOp106(intptr_t) override { Log("atlas-empty"); }
  // Full screen: every mode asked for is taken.
  int SetScreenMode(HWND, int w, int h, int bits) override {
    char event[48];
    std::snprintf(event, sizeof(event), "mode(%dx%dx%d)", w, h, bits);
    Log(event);
    return 1;
  }
  void RestoreScreenMode(HWND) override { Log("mode-restore"); }
  int BeginRendering(int clear, int colour) override {
    char event[48];
    std::snprintf(event, sizeof(event), "begin%d(%d,%08x)", classCode_, clear, static_cast<unsigned>(colour));
    Log(event);
    if (clear) FillRect(0, 0, width, height, static_cast<uint32_t>(colour) & 0xFFFFFF);
    return 0;
  }
  // The module-only operations the player passes its options and notices
  // through.
  int DisplayOp11(int value) override {
    char event[32];
    std::snprintf(event, sizeof(event), "op11(%d)", value);
    Log(event);
    return 0;
  }
  void DisplayOp83() override { Log("op83"); }
  void DisplayOp81() override {
    if (g_behaviour == "fail-type5-after-resize" && g_type5Made) g_resized = true;
  }
  void SetDisplayScale(float scale) override {
    char event[32];
    std::snprintf(event, sizeof(event), "op86(%g)", static_cast<double>(scale));
    Log(event);
  }
  void DisplayOp102(int a, int b) override {
    char event[32];
    std::snprintf(event, sizeof(event), "op102(%d,%d)", a, b);
    Log(event);
  }
  // Restore routines are kept until their handle goes; TestModuleRestore
  // calls them as a device loss would.
  void SetRestoreCallback(SurfaceRestoreCallback callback, cSurfaceHandle* handle, intptr_t user) override {
    if (!callback) return;
    g_restores.push_back({callback, handle, user});
    Log("restore-set");
  }
  void RemoveRestoreCallback(SurfaceRestoreCallback, cSurfaceHandle* handle, intptr_t) override {
    for (size_t i = g_restores.size(); i-- > 0;)
      if (g_restores[i].handle == handle) g_restores.erase(g_restores.begin() + static_cast<std::ptrdiff_t>(i));
  }
  int EndRendering() override {
    char event[32];
    std::snprintf(event, sizeof(event), "end%d", classCode_);
    Log(event);
    return g_behaviour == "busy-end" ? 1 : 0;
  }

 private:
  static const int kAtlasEntryClassCode = 26;
  int classCode_;
};

ModuleSurface* g_prototypes[9];

void Fault() { *static_cast<volatile int*>(nullptr) = 1; }

}  // namespace

extern "C" __declspec(dllexport) int SEInitialize() {
  g_behaviour = Behaviour();
  g_quiet = g_behaviour == "quiet";
  Log("init");
  if (g_behaviour == "fault-init") Fault();
  return g_behaviour == "fail-init" ? 0 : 1;
}

extern "C" __declspec(dllexport) void SEFree() {
  Log("free");
  for (ModuleSurface*& prototype : g_prototypes) {
    if (prototype) prototype->DeleteThis(kDeleteFree);
    prototype = nullptr;
  }
  if (g_behaviour == "fault-free") Fault();
}

extern "C" __declspec(dllexport) cSurfaceImplementation* SEGetSIPrototype(int type) {
  char event[32];
  std::snprintf(event, sizeof(event), "proto%d", type);
  Log(event);
  if (type < 4 || type > kLastType) return nullptr;
  if (type == 4 && g_behaviour == "no-type4") return nullptr;
  if (!g_prototypes[type]) {
    ModuleSurface* prototype = new (std::nothrow) ModuleSurface(kFirstClassCode + type - 4);
    if (!prototype) return nullptr;
    prototype->InitFormat(0, 0, type == 4 && g_behaviour == "depth0" ? 0 : PrototypeDepth());
    g_prototypes[type] = prototype;
  }
  return g_prototypes[type];
}

// Function 0 with values that hold whole shader records (the joined block of
// 96-byte records and their data, its size, the record count, a flag) reads
// the block through the address it was given: each record's data offset (its
// word at byte 92) and the data's first byte there are logged as
// "shaders(offset=byte,...)".
extern "C" __declspec(dllexport) void SEFunction(int function, intptr_t* values) {
  char event[128];
  std::snprintf(event, sizeof(event), "function%d(%lld,%lld,%lld,%lld)", function, static_cast<long long>(values[0]),
                static_cast<long long>(values[1]), static_cast<long long>(values[2]),
                static_cast<long long>(values[3]));
  Log(event);
  constexpr intptr_t kRecord = 96, kOffsetAt = 92;
  const intptr_t size = values[1], records = values[2];
  if (function != 0 || records <= 0 || records > size / kRecord) return;
  const auto* block = reinterpret_cast<const unsigned char*>(values[0]);
  std::string shaders = "shaders(";
  for (intptr_t i = 0; i < records; ++i) {
    uint32_t offset;
    std::memcpy(&offset, block + kRecord * i + kOffsetAt, 4);
    shaders += (i ? "," : "") + std::to_string(offset) + "=";
    shaders += offset < size ? std::to_string(block[offset]) : "-";
  }
  Log((shaders + ")").c_str());
}

// Calls every restore routine registered on the module's surfaces with the
// flag, as the module would when its device is lost; the number called.
extern "C" __declspec(dllexport) int TestModuleRestore(int flag) {
  const std::vector<Restore> restores = g_restores;
  for (const Restore& r : restores) r.callback(flag, r.user);
  return static_cast<int>(restores.size());
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Log("attach");
  if (reason == DLL_PROCESS_DETACH) {
    Log("detach");
    if (g_behaviour == "fault-detach") Fault();
  }
  return TRUE;
}
