// Surface library services: the prototype lookup over depth x surface type x
// driver with and without the test display module (and its failure
// variants), per-thread start counts and the life of the prototypes, the
// system-colour cache, and copies between device contexts.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "drivers/display_modules.h"
#include "drivers/surface_library_internal.h"
#include "testmodule/testmodule.h"
#include "velm/display_module.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace {

// The search goes on one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Runs every test between one start and one end of the library, with the test module set to its
// defaults. Modules are not in play until a test calls UseTestModule.
class SurfaceLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    velmtest::SetTestModuleBehaviour(L"");
    velmtest::SetTestModuleDepth(0);
    velmtest::ClearTestModuleLog();
    InitSurfaceLibrary();
  }
  void TearDown() override {
    // Unloading also forgets a failed initialisation, so the next test can try the same driver
    // again.
    UnloadDisplayModules();
    velm::SetDisplayModuleFolderForTest(nullptr);
    velmtest::SetTestModuleBehaviour(L"");
    velmtest::SetTestModuleDepth(0);
    FreeSurfaceLibrary();
  }
  void UseTestModule() {
    // The member keeps the string alive for the whole test, so the pointer handed over stays good
    // until TearDown replaces it with null.
    folder_ = velmtest::TestModuleFolder();
    velm::SetDisplayModuleFolderForTest(folder_.c_str());
  }

  struct Answer {
    int classCode;
    int depth;
    int result;
  };
  // Reads the answer out into plain values, so tests need not hold on to the prototype. It uses
  // EXPECT, as ASSERT is not possible in a function that returns a value; a null prototype gives
  // class code and depth -1.
  static Answer Ask(int depth, int type, int driver) {
    cSurfaceHandle* prototype = nullptr;
    const int result = GetSurfacePrototype(&prototype, depth, type, driver);
    EXPECT_NE(nullptr, prototype);
    if (!prototype) return {-1, -1, result};
    return {prototype->implementation->GetClassCode(), prototype->GetDepth(), result};
  }

  std::wstring folder_;
};

// Besides the supported depths this has 1, 4, 12, 20 and 48, which must be moved to a supported
// one.
const int kRequestedDepths[] = {1, 4, 8, 12, 15, 16, 20, 24, 32, 48};

// The depth goes up to the next supported one, so 12 gives 15 and 20 gives 24. Above 24 the answer
// is 32, which makes 48 the case that goes down.
int RoundedDepth(int depth) {
  return depth <= 8 ? 8 : depth <= 15 ? 15 : depth == 16 ? 16 : depth <= 24 ? 24 : 32;
}

// Class codes: 1 memory, 3 DIB section, 4 DIB with DC; -2 stands for the
// module's own prototype of the type.
constexpr int kModule = -2;
struct TypeRow {
  int type;
  int driverNone;       // driver 0
  int moduleMissing;    // drivers 5, 6, 7 without a module
  int modulePresent;    // drivers 5, 6, 7 with the test module
};
// Two rows are easy to misread. Type 2 gives a DIB with DC until the module is present and a plain
// DIB section after that. Type 4 gives a DIB with DC when a driver was asked for but is missing,
// and a DIB section for driver 0.
const TypeRow kTypeRows[] = {
    {0, 1, 1, 1}, {1, 3, 3, 3}, {2, 4, 4, 3},       {3, 3, 3, 3},       {4, 3, 4, kModule},
    {5, 3, 3, kModule}, {6, 3, 3, kModule}, {7, 3, 3, kModule}, {8, 3, 3, 3},
};

// Valid for types 4 to 7, the rows marked kModule. Each driver has four codes in a row: type 5
// gives 9 + 5 - 4 = 10 for D3D9 and 22 for D3D11.
int ModuleClassCode(int driver, int type) {
  const int base = driver == SURF_DRIVER_D3D9 ? 9 : driver == SURF_DRIVER_D3D8 ? 13 : 21;
  return base + type - 4;
}

// Goes through 4 drivers, 9 types and 10 depths, 360 lookups in one library start, so later
// lookups also run against whatever earlier ones loaded.
void CheckTable(bool modulePresent) {
  for (int driver : {0, 5, 6, 7}) {
    for (const TypeRow& row : kTypeRows) {
      for (int depth : kRequestedDepths) {
        SCOPED_TRACE("depth " + std::to_string(depth) + " type " + std::to_string(row.type) + " driver " +
                     std::to_string(driver));
        // Driver 0 has its own column whether or not a module is there.
        int code = driver == 0 ? row.driverNone : modulePresent ? row.modulePresent : row.moduleMissing;
        cSurfaceHandle* prototype = nullptr;
        const int result = GetSurfacePrototype(&prototype, depth, row.type, driver);
        ASSERT_NE(nullptr, prototype);
        if (code == kModule) {
          EXPECT_EQ(ModuleClassCode(driver, row.type), prototype->implementation->GetClassCode());
          // The module's prototype has one depth, 32 by default, and is handed out for every
          // requested depth. The result then says whether it fits: 1 for a request of 32 and 0 for
          // the rest, including 48.
          EXPECT_EQ(32, prototype->GetDepth());
          EXPECT_EQ(depth == 32 ? 1 : 0, result);
        } else {
          EXPECT_EQ(code, prototype->implementation->GetClassCode());
          EXPECT_EQ(RoundedDepth(depth), prototype->GetDepth());
          // The result is 1 when the request needed no rounding, so 16 gives 1 and 12, answered
          // with 15, gives 0.
          EXPECT_EQ(depth == RoundedDepth(depth) ? 1 : 0, result);
        }
      }
    }
  }
}

TEST_F(SurfaceLibraryTest, PrototypeTableWithoutDisplayModules) { CheckTable(false); }

TEST_F(SurfaceLibraryTest, PrototypeTableWithTheTestModule) {
  UseTestModule();
  CheckTable(true);
  const std::string log = velmtest::TestModuleLog();
  // Each driver was asked 90 times by the table, yet its module may be initialised just once.
  EXPECT_EQ(1, CountOf(log, "d3d9:init;")) << log;
  EXPECT_EQ(1, CountOf(log, "d3d8:init;")) << log;
  EXPECT_EQ(1, CountOf(log, "d3d11:init;")) << log;
}

TEST_F(SurfaceLibraryTest, MemoryAndAlternativeDIBTypesNeverLoadAModule) {
  UseTestModule();
  // 9 and 100 lie outside the table and fall back to the DIB section, like 3 and 8.
  for (int type : {0, 3, 8, 9, 100}) {
    EXPECT_EQ(type == 0 ? 1 : 3, Ask(32, type, SURF_DRIVER_D3D9).classCode) << type;
  }
  // An empty log proves more than the class codes do: the module was not even loaded to find the
  // answer.
  EXPECT_EQ("", velmtest::TestModuleLog());
}

TEST_F(SurfaceLibraryTest, ModulePrototypeDepthDecidesTheResult) {
  UseTestModule();
  // Set before the first request, so the module's prototype is made with this depth.
  velmtest::SetTestModuleDepth(16);
  const Answer exact = Ask(16, 4, SURF_DRIVER_D3D9);
  EXPECT_EQ(9, exact.classCode);
  EXPECT_EQ(16, exact.depth);
  EXPECT_EQ(1, exact.result);
  // A 24-bit request answered by the 16-bit module prototype.
  const Answer other = Ask(24, 4, SURF_DRIVER_D3D9);
  EXPECT_EQ(9, other.classCode);
  // The module's prototype is still the answer; the result 0 tells the caller that 16 is not the
  // 24 it asked for.
  EXPECT_EQ(0, other.result);
}

TEST_F(SurfaceLibraryTest, ModulePrototypeWithoutDepthIsNotUsed) {
  UseTestModule();
  velmtest::SetTestModuleBehaviour(L"depth0");  // the type-4 prototype has depth 0
  const Answer four = Ask(16, 4, SURF_DRIVER_D3D9);
  EXPECT_EQ(4, four.classCode);  // as without a module: DIB with DC
  EXPECT_EQ(16, four.depth);
  EXPECT_EQ(1, four.result);
  // Just type 4 is affected: type 5 still comes from the module, with code 9 + 5 - 4 = 10.
  EXPECT_EQ(10, Ask(32, 5, SURF_DRIVER_D3D9).classCode);
}

TEST_F(SurfaceLibraryTest, FailedInitialisationIsNotRetried) {
  UseTestModule();
  velmtest::SetTestModuleBehaviour(L"fail-init");
  // A module that failed to initialise gives the same answers as a missing one: 4 for type 4 and 3
  // for type 5.
  EXPECT_EQ(4, Ask(16, 4, SURF_DRIVER_D3D11).classCode);
  EXPECT_EQ(3, Ask(16, 5, SURF_DRIVER_D3D11).classCode);
  velmtest::SetTestModuleBehaviour(L"");  // would succeed now, but is not asked again
  EXPECT_EQ(4, Ask(16, 4, SURF_DRIVER_D3D11).classCode);
  const std::string log = velmtest::TestModuleLog();
  EXPECT_EQ(1, CountOf(log, "d3d11:init;")) << log;
  // After unloading the driver may be tried again.
  UnloadDisplayModules();
  // 21 is the module's own type 4 for D3D11, so this time the initialisation was run again and
  // succeeded.
  EXPECT_EQ(21, Ask(16, 4, SURF_DRIVER_D3D11).classCode);
}

TEST_F(SurfaceLibraryTest, ModuleWithoutTypeFourIsLoadedAgainAtTheNextRequest) {
  UseTestModule();
  velmtest::SetTestModuleBehaviour(L"no-type4");
  // Both answers are those given without a module. Unlike a failed initialisation this state is
  // not remembered, so two requests lead to two initialisations.
  EXPECT_EQ(3, Ask(32, 5, SURF_DRIVER_D3D8).classCode);
  EXPECT_EQ(4, Ask(32, 4, SURF_DRIVER_D3D8).classCode);
  const std::string log = velmtest::TestModuleLog();
  EXPECT_EQ(2, CountOf(log, "d3d8:init;")) << log;
}

TEST_F(SurfaceLibraryTest, PrototypesMakeSurfacesOfTheirKindAndDepth) {
  for (int type : {0, 1, 2}) {
    // These are the supported depths, so the new surface must have the requested depth with no
    // rounding in between.
    for (int depth : {8, 15, 16, 24, 32}) {
      cSurfaceHandle* prototype = nullptr;
      GetSurfacePrototype(&prototype, depth, type, SURF_DRIVER_NONE);
      cSurfaceHandle h;
      ASSERT_NE(nullptr, h.Create(5, 3, prototype)) << type << " " << depth;
      EXPECT_EQ(depth, h.GetDepth());
      EXPECT_EQ(type, h.GetType());
      EXPECT_EQ(5, h.GetWidth());
    }
  }
  // The 8-bit memory prototype carries the library's default palette.
  cSurfaceHandle* eight = nullptr;
  GetSurfacePrototype(&eight, 8, SURF_TYPE_MEMORY, SURF_DRIVER_NONE);
  EXPECT_NE(nullptr, eight->GetPalette());
}

// ---- Starts and ends ----

TEST(SurfaceLibraryUse, PrototypesLiveFromTheFirstStartToTheLastEnd) {
  // The lookup yields a handle even when the library is not started, so validity and not the
  // pointer tells whether the prototype exists.
  auto memory32 = [] {
    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, 32, SURF_TYPE_MEMORY, SURF_DRIVER_NONE);
    return prototype->IsValid();
  };
  // This test does not use the fixture, whose own start would upset the counts. They have to begin
  // at 0.
  ASSERT_EQ(0, velm::SurfaceLibraryUsers());
  EXPECT_EQ(0, memory32());
  InitSurfaceLibrary();
  InitSurfaceLibrary();
  // Starts are counted per thread, and a thread is one user however often it starts: two starts
  // here make one user.
  EXPECT_EQ(2, velm::SurfaceLibraryThreadCount());
  EXPECT_EQ(1, velm::SurfaceLibraryUsers());
  EXPECT_EQ(1, memory32());

  // Another thread starts twice and ends twice; the prototypes stay.
  int otherCount = -1, usersWhileOther = -1;
  // The thread just stores what it sees, and the checks follow after join, when the values can be
  // read without a race.
  std::thread other([&] {
    InitSurfaceLibrary();
    InitSurfaceLibrary();
    otherCount = velm::SurfaceLibraryThreadCount();
    usersWhileOther = velm::SurfaceLibraryUsers();
    FreeSurfaceLibrary();
    FreeSurfaceLibrary();
    FreeSurfaceLibrary();  // one end too many: nothing
  });
  other.join();
  EXPECT_EQ(2, otherCount);
  // One user is this thread, which has not ended yet, and the other is the second thread with its
  // two starts.
  EXPECT_EQ(2, usersWhileOther);
  // The surplus end in the other thread must not use up a start of this one.
  EXPECT_EQ(1, velm::SurfaceLibraryUsers());
  EXPECT_EQ(1, memory32());

  FreeSurfaceLibrary();
  // One of this thread's two starts is still open, so the prototypes have to stay.
  EXPECT_EQ(1, memory32());
  FreeSurfaceLibrary();
  EXPECT_EQ(0, velm::SurfaceLibraryUsers());
  EXPECT_EQ(0, memory32());
  FreeSurfaceLibrary();  // without a start: nothing
  EXPECT_EQ(0, velm::SurfaceLibraryUsers());

  // A new first start builds them again.
  InitSurfaceLibrary();
  EXPECT_EQ(1, memory32());
  FreeSurfaceLibrary();
}

TEST(SurfaceLibraryUse, LastEndEmptiesModulePrototypesWithoutReleasingThem) {
  InitSurfaceLibrary();
  cSurfaceHandle* slot = velm::ModulePrototypeHandle(SURF_DRIVER_D3D11, 8);
  ASSERT_NE(nullptr, slot);
  // A driver and number that have no slot give null, and so does driver 0.
  EXPECT_EQ(nullptr, velm::ModulePrototypeHandle(SURF_DRIVER_D3D9, 8));
  EXPECT_EQ(nullptr, velm::ModulePrototypeHandle(0, 4));
  // A module-owned object: the library must not release it.
  struct Owned : cSurfaceImplementation {
    cSurfaceImplementation* CreateCompatible(int, int) override { return nullptr; }
    // Counts instead of freeing anything: the object lives on the stack, and a call here would
    // show that the library took ownership.
    int Release() override {
      ++releases;
      return 0;
    }
    int releases = 0;
  } owned;
  // Puts the object straight into the slot, as if a module had filled it, so no real module is
  // needed.
  slot->implementation = &owned;
  FreeSurfaceLibrary();
  EXPECT_EQ(0, owned.releases);
  // The handle is emptied although the object was not released; otherwise it would point to an
  // object whose module may be gone.
  EXPECT_EQ(0, slot->IsValid());
}

// ---- System colours ----

TEST(SystemColours, CachedUntilRefreshedOtherIndexesAskTheSystem) {
  // This first read also makes sure that the old colour is in the cache before the system's is
  // changed.
  const COLORREF before = GetSystemColor(COLOR_WINDOW);
  const INT element = COLOR_WINDOW;
  // Flips one bit in each of the three channels, so the new colour differs from the old whatever
  // that was.
  const COLORREF changed = before ^ 0x00404040;
  if (!SetSysColors(1, &element, &changed) || GetSysColor(COLOR_WINDOW) != changed) {
    GTEST_SKIP() << "the system colours cannot be changed here";
  }
  EXPECT_EQ(before, GetSystemColor(COLOR_WINDOW));
  EXPECT_EQ(GetSysColor(30), GetSystemColor(30));
  RefreshSystemColors();
  EXPECT_EQ(changed, GetSystemColor(COLOR_WINDOW));
  // SetSysColors changes the colour for the whole desktop session, so the old value has to be put
  // back.
  SetSysColors(1, &element, &before);
  RefreshSystemColors();
  EXPECT_EQ(before, GetSystemColor(COLOR_WINDOW));
}

// ---- Copies between device contexts ----

class DCCopyTest : public ::testing::Test {
 protected:
  struct Bitmap {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    // The bitmap is made compatible with the screen and not with the new memory DC, which starts
    // with a monochrome bitmap and would yield another monochrome one. Make is meant to be called
    // once per object, as it overwrites the handles.
    void Make(int width, int height, COLORREF fill) {
      HDC screen = ::GetDC(nullptr);
      dc = CreateCompatibleDC(screen);
      bitmap = CreateCompatibleBitmap(screen, width, height);
      ::ReleaseDC(nullptr, screen);
      previous = SelectObject(dc, bitmap);
      RECT all = {0, 0, width, height};
      HBRUSH brush = CreateSolidBrush(fill);
      FillRect(dc, &all, brush);
      DeleteObject(brush);
    }
    ~Bitmap() {
      // Make was not called, so there is nothing to give back.
      if (!dc) return;
      // A bitmap should not be deleted while it is selected into a DC, so the previous one goes
      // back in first.
      SelectObject(dc, previous);
      DeleteObject(bitmap);
      DeleteDC(dc);
    }
  };
};

TEST_F(DCCopyTest, CopiesTheRequestedAreaOfTheSource) {
  Bitmap source, destination;
  source.Make(32, 32, RGB(0, 0, 0));
  destination.Make(48, 48, RGB(255, 255, 255));
  // A 4 x 3 pattern at (10, 12) of the source, nothing like it at (0, 0).
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) SetPixel(source.dc, 10 + x, 12 + y, RGB(40 * x + 40, 60 * y + 60, 200));
  EXPECT_NE(0, CopyDCToDC(source.dc, destination.dc, 10, 12, 5, 6, 4, 3, 4, 3, 0, 0));
  // Starts at -1 and runs past the far edges, so a ring around the 4 x 3 area is checked for
  // pixels written outside it.
  for (int y = -1; y < 4; ++y)
    for (int x = -1; x < 5; ++x) {
      const bool inside = x >= 0 && x < 4 && y >= 0 && y < 3;
      // Compared with what the source really holds, because SetPixel may store the nearest colour
      // the screen format offers.
      EXPECT_EQ(inside ? GetPixel(source.dc, 10 + x, 12 + y) : RGB(255, 255, 255),
                GetPixel(destination.dc, 5 + x, 6 + y))
          << x << "," << y;
    }
}

TEST_F(DCCopyTest, FitKeepsTheAspectRatio) {
  Bitmap source, destination;
  source.Make(16, 16, RGB(0, 0, 255));
  destination.Make(40, 40, RGB(255, 255, 255));
  // 8 x 4 into a 16 x 16 box: drawn at 16 x 8.
  EXPECT_NE(0, CopyDCToDC(source.dc, destination.dc, 0, 0, 2, 3, 8, 4, 16, 16, 0, 1));
  EXPECT_EQ(RGB(0, 0, 255), GetPixel(destination.dc, 2, 3));
  EXPECT_EQ(RGB(0, 0, 255), GetPixel(destination.dc, 17, 10));
  // x 18 and y 11 are the first column and row outside the drawn area. Stretching to the full 16 x
  // 16 box would have painted (2, 11).
  EXPECT_EQ(RGB(255, 255, 255), GetPixel(destination.dc, 18, 10));
  EXPECT_EQ(RGB(255, 255, 255), GetPixel(destination.dc, 2, 11));
}

TEST_F(DCCopyTest, PumpsWaitingMessagesFirstAndRefusesBadArguments) {
  Bitmap source, destination;
  source.Make(8, 8, RGB(0, 0, 0));
  destination.Make(8, 8, RGB(255, 255, 255));
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // makes the thread's queue
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER + 5, 0, 0));
  // The width of 0 makes the copy fail, but the second last argument asks for messages to be
  // pumped first, so the posted message must be gone all the same.
  EXPECT_EQ(0, CopyDCToDC(source.dc, destination.dc, 0, 0, 0, 0, 0, 4, 4, 4, 1, 0));
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(0, CopyDCToDC(nullptr, destination.dc, 0, 0, 0, 0, 4, 4, 4, 4, 0, 0));
  // A negative height is refused and not taken as a request to mirror the picture.
  EXPECT_EQ(0, CopyDCToDC(source.dc, destination.dc, 0, 0, 0, 0, 4, -4, 4, 4, 0, 0));
  // The source is black, so a white pixel shows that none of the refused calls drew anything
  // there.
  EXPECT_EQ(RGB(255, 255, 255), GetPixel(destination.dc, 0, 0));
}

}  // namespace
