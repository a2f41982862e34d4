// The display-module loader: finds a driver's module beside velmkit, checks
// and initialises it, takes its prototypes into the driver's prototype
// handles, and unloads it again with faults inside the module swallowed.
#include "drivers/display_modules.h"
#include "drivers/surface_library_internal.h"
#include "velm/display_module.h"

#include <cstring>
#include <string>

#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace {

struct DriverEntry {
  int driver;
  const wchar_t* fileName;
  int lastType;  // prototype types 4..lastType
};

const DriverEntry kDrivers[] = {
    {SURF_DRIVER_D3D9, L"velmd3d9.dll", 7},
    {SURF_DRIVER_D3D8, L"velmd3d8.dll", 7},
    {SURF_DRIVER_D3D11, L"velmd3d11.dll", 8},
};

DisplayModuleLoader g_loaders[3];

const DriverEntry* FindDriver(int driver) {
  for (const DriverEntry& entry : kDrivers)
    if (entry.driver == driver) return &entry;
  return nullptr;
}

// The folder that the test seam names instead of velmkit's own; empty when
// the seam is off.
std::wstring g_testFolder;
bool g_testFolderSet = false;

// Full path of a module file beside velmkit (wide calls, so that folders whose
// names the ANSI code page cannot hold work); empty when velmkit's own file
// name cannot be read or holds no backslash.
std::wstring ModulePath(const wchar_t* fileName) {
  std::wstring own;
  if (g_testFolderSet) {
    own = g_testFolder + L"\\velmkit.dll";
  } else {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ModulePath), &self))
      return std::wstring();
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(self, buffer, MAX_PATH + 1);
    // A name that fills the buffer was cut short.
    if (length == 0 || length > MAX_PATH) return std::wstring();
    own.assign(buffer, length);
  }
  const size_t slash = own.rfind(L'\\');
  if (slash == std::wstring::npos) return std::wstring();
  return own.substr(0, slash + 1) + fileName;
}

// ---- Guarded calls ----
//
// A vectored exception handler is installed around the call; the resume point
// is the processor context captured just before the call. When a fault
// reaches the handler on the guarding thread, the handler puts that captured
// context back and the guarding function continues as if the capture had just
// returned, now seeing the fault flag set.

struct GuardState {
  CONTEXT resume;
  volatile LONG active;
  volatile LONG faulted;
};

thread_local GuardState* t_guard = nullptr;

bool IsProcessorFault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_PRIV_INSTRUCTION:
      return true;
    default:
      return false;
  }
}

LONG CALLBACK GuardHandler(EXCEPTION_POINTERS* info) {
  GuardState* guard = t_guard;
  if (!guard || !guard->active || !IsProcessorFault(info->ExceptionRecord->ExceptionCode))
    return EXCEPTION_CONTINUE_SEARCH;
  guard->active = 0;
  guard->faulted = 1;
  *info->ContextRecord = guard->resume;
  return EXCEPTION_CONTINUE_EXECUTION;
}

// The module's entry points, each called under a guard through one of these.
struct InitializeCall {
  SEInitializeFn routine;
  int result;
};
void CallSEInitialize(void* argument) {
  auto* call = static_cast<InitializeCall*>(argument);
  call->result = call->routine();
}
struct PrototypeCall {
  SEGetSIPrototypeFn routine;
  int type;
  cSurfaceImplementation* result;
};
void CallSEGetSIPrototype(void* argument) {
  auto* call = static_cast<PrototypeCall*>(argument);
  call->result = call->routine(call->type);
}
struct FunctionCall {
  SEFunctionFn routine;
  intptr_t* values;
};
void CallSEFunction(void* argument) {
  auto* call = static_cast<FunctionCall*>(argument);
  call->routine(0, call->values);
}
void CallSEFree(void* argument) { reinterpret_cast<SEFreeFn>(argument)(); }

}  // namespace

namespace velm {

__attribute__((noinline)) bool CallGuarded(void (*routine)(void*), void* argument) {
  if (!routine) return true;
  GuardState state;
  std::memset(&state, 0, sizeof(state));
  GuardState* volatile outer = t_guard;
  PVOID handler = AddVectoredExceptionHandler(1, GuardHandler);
  if (!handler) {
    routine(argument);
    return true;
  }
  t_guard = &state;
  RtlCaptureContext(&state.resume);
  if (!state.faulted) {
    state.active = 1;
    routine(argument);
    state.active = 0;
  }
  t_guard = outer;
  RemoveVectoredExceptionHandler(handler);
  return state.faulted == 0;
}

void SetDisplayModuleFolderForTest(const wchar_t* folder) {
  g_testFolderSet = folder != nullptr;
  g_testFolder = folder ? folder : L"";
}

const wchar_t* DisplayModuleFolderForTest() { return g_testFolderSet ? g_testFolder.c_str() : nullptr; }

void CallDisplayModuleFunctionForMode(unsigned modeWord, int a, intptr_t b, int c, int d) {
  if (!(modeWord & 0x40)) return;
  DisplayModuleLoader* loader = GetDisplayModuleLoader(SURF_DRIVER_D3D11);
  if (!loader->module || !loader->SEFunction) return;
  intptr_t values[4] = {b, c, a, d};
  FunctionCall call{loader->SEFunction, values};
  CallGuarded(CallSEFunction, &call);
}

}  // namespace velm

// ---- DisplayModuleLoader ----

void DisplayModuleLoader::Load(const wchar_t* path) {
  const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE loaded = path ? LoadLibraryW(path) : nullptr;
  SetErrorMode(previousMode);
  if (reinterpret_cast<uintptr_t>(loaded) <= 32) {
    module = nullptr;
    tried = 1;
    return;
  }
  module = loaded;
  SEInitialize = reinterpret_cast<SEInitializeFn>(reinterpret_cast<void*>(GetProcAddress(loaded, "SEInitialize")));
  SEFree = reinterpret_cast<SEFreeFn>(reinterpret_cast<void*>(GetProcAddress(loaded, "SEFree")));
  SEGetSIPrototype =
      reinterpret_cast<SEGetSIPrototypeFn>(reinterpret_cast<void*>(GetProcAddress(loaded, "SEGetSIPrototype")));
  SEFunction = reinterpret_cast<SEFunctionFn>(reinterpret_cast<void*>(GetProcAddress(loaded, "SEFunction")));
  InitializeCall init{SEInitialize, 0};
  if (SEInitialize && SEGetSIPrototype && velm::CallGuarded(CallSEInitialize, &init) && init.result) {
    tried = 0;
    return;
  }
  Unload();
  tried = 1;
}

int DisplayModuleLoader::Unload() {
  HMODULE held = module;
  SEFreeFn freeRoutine = SEFree;
  module = nullptr;
  tried = 0;
  SEInitialize = nullptr;
  SEFree = nullptr;
  SEGetSIPrototype = nullptr;
  SEFunction = nullptr;
  if (!held) return 0;
  if (freeRoutine) velm::CallGuarded(CallSEFree, reinterpret_cast<void*>(freeRoutine));
  // The module's detach routine runs inside the loader, under its lock; the
  // loader catches a fault there itself and unwinds its own state. A guard
  // that resumed here would skip that and leave the lock held, blocking every
  // other thread's library loads, so the loader's own handling is left alone.
  FreeLibrary(held);
  return 1;
}

DisplayModuleLoader* GetDisplayModuleLoader(int driver) {
  for (int i = 0; i < 3; ++i)
    if (kDrivers[i].driver == driver) return &g_loaders[i];
  return nullptr;
}

int LoadDisplayModule(int driver) {
  const DriverEntry* entry = FindDriver(driver);
  if (!entry) return 0;
  DisplayModuleLoader* loader = GetDisplayModuleLoader(driver);
  cSurfaceHandle* type4 = velm::ModulePrototypeHandle(driver, 4);
  if (!type4) return 0;
  if (type4->IsValid()) return 1;
  if (loader->tried) return 0;
  const std::wstring path = ModulePath(entry->fileName);
  if (path.empty()) return 0;
  if (loader->module) {
    // Loaded before without a type-4 prototype: it is loaded afresh. The
    // module is freed first (loading it over itself would only raise its
    // reference count, and it could never be unloaded), and so are the
    // prototypes it gave, which live inside it.
    velm::ForgetModulePrototypes(driver);
    loader->Unload();
  }
  loader->Load(path.c_str());
  if (loader->module) {
    for (int type = 4; type <= entry->lastType; ++type) {
      PrototypeCall call{loader->SEGetSIPrototype, type, nullptr};
      cSurfaceImplementation* prototype =
          velm::CallGuarded(CallSEGetSIPrototype, &call) ? call.result : nullptr;
      cSurfaceHandle* handle = velm::ModulePrototypeHandle(driver, type);
      if (prototype && handle) ReplaceSurfaceImplementation(handle, prototype);
    }
  }
  return type4->IsValid() ? 1 : 0;
}

extern "C" void UnloadDisplayModules() {
  const int order[3] = {SURF_DRIVER_D3D8, SURF_DRIVER_D3D9, SURF_DRIVER_D3D11};
  for (int driver : order) {
    velm::ForgetModulePrototypes(driver);
    GetDisplayModuleLoader(driver)->Unload();
  }
}
