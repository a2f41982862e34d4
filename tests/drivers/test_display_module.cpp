// Display modules, with the test module of tests/testmodule: loading on
// demand, the prototypes taken from a module, the failure variants (no
// module, failed initialisation, no type-4 prototype), unloading with a
// module that faults while it is freed, the module function call, and module
// folders whose names the ANSI code page cannot hold.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/display_modules.h"
#include "drivers/surface_library_internal.h"
#include "support/files.h"
#include "testmodule/testmodule.h"
#include "velm/display_module.h"
#include "velm/surface.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace {

struct DriverCase {
  int driver;
  const char* name;
  const wchar_t* file;
  int firstClassCode;
  int lastType;
};
const DriverCase kDrivers[] = {
    {SURF_DRIVER_D3D9, "d3d9", L"velmd3d9.dll", 9, 7},
    {SURF_DRIVER_D3D8, "d3d8", L"velmd3d8.dll", 13, 7},
    {SURF_DRIVER_D3D11, "d3d11", L"velmd3d11.dll", 21, 8},
};

// Number of times `event` ("d3d9:init") appears in the module log.
int Count(const std::string& event) {
  const std::string log = velmtest::TestModuleLog();
  const std::string needle = event + ";";
  int n = 0;
  for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
  return n;
}

bool ModuleInMemory(const wchar_t* file) { return GetModuleHandleW(file) != nullptr; }

class DisplayModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitSurfaceLibrary();
    UnloadDisplayModules();
    velmtest::SetTestModuleBehaviour(L"");
    velmtest::SetTestModuleDepth(0);
    velmtest::ClearTestModuleLog();
    velm::SetDisplayModuleFolderForTest(velmtest::TestModuleFolder().c_str());
  }
  void TearDown() override {
    UnloadDisplayModules();
    velm::SetDisplayModuleFolderForTest(nullptr);
    velmtest::SetTestModuleBehaviour(L"");
    velmtest::ClearTestModuleLog();
    FreeSurfaceLibrary();
  }
};

TEST_F(DisplayModuleTest, OtherDriverCodesLoadNothing) {
  for (int driver : {-1, 0, 1, 4, 8, 255}) {
    EXPECT_EQ(LoadDisplayModule(driver), 0) << driver;
  }
  EXPECT_EQ(velmtest::TestModuleLog(), "");
}

TEST_F(DisplayModuleTest, LoadTakesEveryPrototypeOfTheDriverOnce) {
  for (const DriverCase& c : kDrivers) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(LoadDisplayModule(c.driver), 1);
    EXPECT_TRUE(ModuleInMemory(c.file));
    for (int type = 4; type <= c.lastType; ++type) {
      cSurfaceHandle* handle = velm::ModulePrototypeHandle(c.driver, type);
      ASSERT_NE(handle, nullptr);
      ASSERT_TRUE(handle->IsValid()) << type;
      cSurfaceImplementation* prototype = cSurfaceHandle::GetImplementation(handle);
      EXPECT_EQ(prototype->GetClassCode(), c.firstClassCode + type - 4) << type;
      EXPECT_EQ(prototype->GetDepth(), 32);
    }
    EXPECT_EQ(Count(std::string(c.name) + ":init"), 1);
    EXPECT_EQ(Count(std::string(c.name) + ":proto" + std::to_string(c.lastType)), 1);
    // Asking again finds the type-4 prototype and calls nothing in the module.
    const std::string before = velmtest::TestModuleLog();
    EXPECT_EQ(LoadDisplayModule(c.driver), 1);
    EXPECT_EQ(velmtest::TestModuleLog(), before);
  }
}

TEST_F(DisplayModuleTest, FailedInitialisationUnloadsAndIsNotTriedAgain) {
  velmtest::SetTestModuleBehaviour(L"fail-init");
  EXPECT_EQ(LoadDisplayModule(SURF_DRIVER_D3D9), 0);
  EXPECT_EQ(Count("d3d9:init"), 1);
  EXPECT_EQ(Count("d3d9:detach"), 1);
  EXPECT_FALSE(ModuleInMemory(L"velmd3d9.dll"));
  EXPECT_EQ(GetDisplayModuleLoader(SURF_DRIVER_D3D9)->tried, 1);

  // Even a module that would now initialise is not loaded again...
  velmtest::SetTestModuleBehaviour(L"");
  EXPECT_EQ(LoadDisplayModule(SURF_DRIVER_D3D9), 0);
  EXPECT_EQ(Count("d3d9:attach"), 1);
  // ...until the modules are unloaded, which clears the flag.
  UnloadDisplayModules();
  EXPECT_EQ(LoadDisplayModule(SURF_DRIVER_D3D9), 1);
  EXPECT_EQ(Count("d3d9:attach"), 2);
}

TEST_F(DisplayModuleTest, MissingModuleIsNotLookedForAgain) {
  velmtest::TempFolder empty;
  velm::SetDisplayModuleFolderForTest(empty.Path().c_str());
  EXPECT_EQ(LoadDisplayModule(SURF_DRIVER_D3D8), 0);
  EXPECT_EQ(GetDisplayModuleLoader(SURF_DRIVER_D3D8)->tried, 1);
  // The file appearing later does not matter: the driver was tried.
  ASSERT_TRUE(CopyFileW((velmtest::TestModuleFolder() + L"\\velmd3d8.dll").c_str(),
                        empty.File(L"velmd3d8.dll").c_str(), FALSE));
  EXPECT_EQ(LoadDisplayModule(SURF_DRIVER_D3D8), 0);
  EXPECT_EQ(velmtest::TestModuleLog(), "");
  UnloadDisplayModules();
  EXPECT_EQ(LoadDisplayModule(SURF_DRIVER_D3D8), 1);
  UnloadDisplayModules();  // before the folder goes
}

TEST_F(DisplayModuleTest, ModuleWithoutType4PrototypeIsLoadedAgainAtTheNextRequest) {
  velmtest::SetTestModuleBehaviour(L"no-type4");
  EXPECT_EQ(LoadDisplayModule(SURF_DRIVER_D3D11), 0);
  EXPECT_EQ(GetDisplayModuleLoader(SURF_DRIVER_D3D11)->tried, 0);
  EXPECT_FALSE(velm::ModulePrototypeHandle(SURF_DRIVER_D3D11, 4)->IsValid());
  EXPECT_TRUE(velm::ModulePrototypeHandle(SURF_DRIVER_D3D11, 5)->IsValid());

  EXPECT_EQ(LoadDisplayModule(SURF_DRIVER_D3D11), 0);
  EXPECT_EQ(Count("d3d11:init"), 2);
  // The earlier instance was freed before the new load, so the module does
  // not pile up references and leaves memory at the unload.
  EXPECT_EQ(Count("d3d11:free"), 1);
  EXPECT_EQ(Count("d3d11:detach"), 1);

  velmtest::SetTestModuleBehaviour(L"");
  EXPECT_EQ(LoadDisplayModule(SURF_DRIVER_D3D11), 1);
  UnloadDisplayModules();
  EXPECT_FALSE(ModuleInMemory(L"velmd3d11.dll"));
}

TEST_F(DisplayModuleTest, UnloadEmptiesThePrototypesAndFreesTheModules) {
  for (const DriverCase& c : kDrivers) ASSERT_EQ(LoadDisplayModule(c.driver), 1) << c.name;
  UnloadDisplayModules();
  for (const DriverCase& c : kDrivers) {
    SCOPED_TRACE(c.name);
    for (int type = 4; type <= c.lastType; ++type)
      EXPECT_FALSE(velm::ModulePrototypeHandle(c.driver, type)->IsValid()) << type;
    EXPECT_FALSE(ModuleInMemory(c.file));
    EXPECT_EQ(Count(std::string(c.name) + ":free"), 1);
    EXPECT_EQ(GetDisplayModuleLoader(c.driver)->module, nullptr);
  }
  // Direct3D 8, then 9, then 11.
  const std::string log = velmtest::TestModuleLog();
  EXPECT_LT(log.find("d3d8:free"), log.find("d3d9:free"));
  EXPECT_LT(log.find("d3d9:free"), log.find("d3d11:free"));
  // A second unload has nothing to do.
  UnloadDisplayModules();
  EXPECT_EQ(Count("d3d9:free"), 1);
  // And the next request loads the module again.
  EXPECT_EQ(LoadDisplayModule(SURF_DRIVER_D3D9), 1);
}

TEST_F(DisplayModuleTest, FaultInsideTheModuleWhileFreeingIsSwallowed) {
  velmtest::SetTestModuleBehaviour(L"fault-free");
  ASSERT_EQ(LoadDisplayModule(SURF_DRIVER_D3D9), 1);
  UnloadDisplayModules();
  EXPECT_EQ(Count("d3d9:free"), 1);
  // The module was still freed after its SEFree faulted.
  EXPECT_EQ(Count("d3d9:detach"), 1);
  EXPECT_EQ(GetDisplayModuleLoader(SURF_DRIVER_D3D9)->module, nullptr);
}

struct ThreadLoad {
  const wchar_t* file;
  HMODULE module;
};
DWORD WINAPI LoadOnThread(void* argument) {
  auto* load = static_cast<ThreadLoad*>(argument);
  load->module = LoadLibraryW(load->file);
  return 0;
}

// Loads a library on another thread; false when that does not finish in time
// (a loader lock left held by this thread blocks it).
bool OtherThreadLoads(const wchar_t* file) {
  ThreadLoad load{file, nullptr};
  HANDLE thread = CreateThread(nullptr, 0, LoadOnThread, &load, 0, nullptr);
  if (!thread) return false;
  const bool done = WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0;
  CloseHandle(thread);
  if (done && load.module) FreeLibrary(load.module);
  return done && load.module != nullptr;
}

// A module that faults while it is being freed leaves the process fully
// working: the module is gone and other threads still load libraries.
TEST_F(DisplayModuleTest, ModuleThatFaultsAtUnloadLeavesTheLoaderWorking) {
  velmtest::SetTestModuleBehaviour(L"fault-detach");
  ASSERT_EQ(LoadDisplayModule(SURF_DRIVER_D3D9), 1);
  UnloadDisplayModules();
  EXPECT_EQ(Count("d3d9:detach"), 1);
  EXPECT_FALSE(ModuleInMemory(L"velmd3d9.dll"));
  EXPECT_TRUE(OtherThreadLoads(L"version.dll"));
  velmtest::SetTestModuleBehaviour(L"");
  EXPECT_EQ(LoadDisplayModule(SURF_DRIVER_D3D9), 1) << "loaded again";
}

// A module that faults in its initialisation is unusable, like one whose
// initialisation fails, and is not tried again.
TEST_F(DisplayModuleTest, ModuleThatFaultsInItsInitialisationIsNotUsed) {
  velmtest::SetTestModuleBehaviour(L"fault-init");
  EXPECT_EQ(LoadDisplayModule(SURF_DRIVER_D3D9), 0);
  EXPECT_EQ(Count("d3d9:init"), 1);
  EXPECT_EQ(GetDisplayModuleLoader(SURF_DRIVER_D3D9)->module, nullptr);
  EXPECT_EQ(GetDisplayModuleLoader(SURF_DRIVER_D3D9)->tried, 1);
  EXPECT_EQ(LoadDisplayModule(SURF_DRIVER_D3D9), 0);
  EXPECT_EQ(Count("d3d9:init"), 1);
  EXPECT_TRUE(OtherThreadLoads(L"version.dll"));
}

void Fault(void*) { *static_cast<volatile int*>(nullptr) = 1; }
void DivideByZero(void* argument) {
  volatile int zero = *static_cast<int*>(argument);
  volatile int dividend = 1000;
  volatile int result = dividend / zero;
  (void)result;
}
void Increment(void* argument) { ++*static_cast<int*>(argument); }
void NestedFault(void* argument) {
  // An inner guard swallows its own fault; the outer call then completes.
  *static_cast<int*>(argument) = velm::CallGuarded(Fault, nullptr) ? 1 : 2;
}

TEST(GuardedCall, SwallowsProcessorFaultsOnlyInsideTheCall) {
  int zero = 0;
  EXPECT_FALSE(velm::CallGuarded(Fault, nullptr));
  EXPECT_FALSE(velm::CallGuarded(DivideByZero, &zero));
  int calls = 0;
  EXPECT_TRUE(velm::CallGuarded(Increment, &calls));
  EXPECT_EQ(calls, 1);
  int inner = 0;
  EXPECT_TRUE(velm::CallGuarded(NestedFault, &inner));
  EXPECT_EQ(inner, 2);
  // The guard is gone afterwards: the state of this thread is as before.
  EXPECT_TRUE(velm::CallGuarded(Increment, &calls));
  EXPECT_EQ(calls, 2);
}

// The first fields of a media context: module instance, display mode word.
struct ContextHead {
  uintptr_t instance;
  uint16_t modeWord;
  uint16_t state;
};

TEST_F(DisplayModuleTest, ModuleFunctionGetsTheValuesInItsOrderOnlyForDirect3D11) {
  ASSERT_EQ(LoadDisplayModule(SURF_DRIVER_D3D11), 1);
  ASSERT_EQ(LoadDisplayModule(SURF_DRIVER_D3D9), 1);
  struct Case {
    uint16_t modeWord;
    bool called;
  };
  const Case cases[] = {{0x40 | 0x10 | 8, true}, {0x40, true}, {0x10 | 8, false}, {0x80 | 0x10, false}, {0, false}};
  for (const Case& c : cases) {
    velmtest::ClearTestModuleLog();
    ContextHead context{0, c.modeWord, 0};
    CallDisplayModuleFunction(reinterpret_cast<MediaContext*>(&context), 1, 2, 3, 4);
    EXPECT_EQ(velmtest::TestModuleLog(), c.called ? "d3d11:function0(2,3,1,4);" : "") << c.modeWord;
  }
  // The second value carries an address: all of it reaches the module.
  const intptr_t address = static_cast<intptr_t>(sizeof(intptr_t) > 4 ? 0x7654321012345678LL : 0x12345678LL);
  velmtest::ClearTestModuleLog();
  ContextHead direct3D11{0, 0x40, 0};
  CallDisplayModuleFunction(reinterpret_cast<MediaContext*>(&direct3D11), 1, address, 3, 4);
  EXPECT_EQ(velmtest::TestModuleLog(), "d3d11:function0(" + std::to_string(static_cast<long long>(address)) + ",3,1,4);");
  velmtest::ClearTestModuleLog();
  CallDisplayModuleFunction(nullptr, 1, 2, 3, 4);
  // Without the Direct3D 11 module nothing is called.
  UnloadDisplayModules();
  velmtest::ClearTestModuleLog();
  ContextHead context{0, 0x50, 0};
  CallDisplayModuleFunction(reinterpret_cast<MediaContext*>(&context), 1, 2, 3, 4);
  EXPECT_EQ(velmtest::TestModuleLog(), "");
}

TEST_F(DisplayModuleTest, LoadsFromAFolderThatTheAnsiCodePageCannotName) {
  const std::wstring name = L"velmtest_\u65E5\u672C\u0416\u03A9";
  // Precondition: the name really has no ANSI form here.
  BOOL lossy = FALSE;
  char narrow[MAX_PATH];
  WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, narrow, sizeof(narrow), nullptr, &lossy);
  if (!lossy) GTEST_SKIP() << "the ANSI code page holds the folder name";

  velmtest::TempFolder base;
  const std::wstring folder = base.File(name);
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(
      CopyFileW((velmtest::TestModuleFolder() + L"\\velmd3d9.dll").c_str(), (folder + L"\\velmd3d9.dll").c_str(), FALSE));
  velm::SetDisplayModuleFolderForTest(folder.c_str());
  EXPECT_EQ(LoadDisplayModule(SURF_DRIVER_D3D9), 1);
  UnloadDisplayModules();  // before the folder goes
}

TEST_F(DisplayModuleTest, WithoutTheSeamModulesAreLookedForBesideTheLibrary) {
  // The test program stands in for the library; no module lies beside it.
  velm::SetDisplayModuleFolderForTest(nullptr);
  EXPECT_EQ(LoadDisplayModule(SURF_DRIVER_D3D9), 0);
  EXPECT_EQ(GetDisplayModuleLoader(SURF_DRIVER_D3D9)->tried, 1);
  EXPECT_EQ(velmtest::TestModuleLog(), "");
}

}  // namespace
