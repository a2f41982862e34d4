// Media contexts: creation, display modes with their driver fallbacks,
// destruction and the per-thread context lists, including what a thread's end
// does to the contexts it leaves behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "drivers/display_modules.h"
#include "drivers/testmodule/testmodule.h"
#include "media/media_context.h"
#include "support/surface_library.h"
#include "velm/display_module.h"
#include "velm/media.h"
#include "velm/palette.h"
#include "velm/surface.h"
#include "velm/surface_library.h"

namespace {

// Exercises media contexts through the library's calls and checks the fields that creation, mode
// changes and destruction leave behind. Tests that need a second thread join it before they go on,
// so the context pointers it wrote can be read without a lock. Those threads bracket their work
// with InitSurfaceLibrary and FreeSurfaceLibrary. The driver tests point the loader at a folder of
// chosen test modules and unload the modules before that folder is emptied.
class MediaContextTest : public velmtest::SurfaceLibraryTest {};

TEST_F(MediaContextTest, NewContextStartsInTheEightBitModeWithItsDefaults) {
  // The two readings bracket the creation. The check below subtracts the first one in unsigned
  // arithmetic, so it holds even when the tick count wraps: with before 0xFFFFFFF0, a stamp of 5
  // and after 0x10 it compares 21 with 32. A stamp older than before would wrap to a huge
  // difference and fail.
  const DWORD before = GetTickCount();
  MediaContext* context = CreateMediaContext(nullptr, nullptr);
  const DWORD after = GetTickCount();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->modeWord, kModePalette);
  EXPECT_EQ(context->stateWord, 0);
  EXPECT_EQ(context->drawnFrames, 0u);
  // Stamped during creation, however long a loaded machine took for it.
  EXPECT_LE(context->lastDrawTime - before, after - before);
  EXPECT_EQ(context->mainVolume, 100);
  EXPECT_EQ(context->mainPan, 0);
  EXPECT_EQ(context->channelCount, 48);
  for (const SoundChannel& channel : context->channels) EXPECT_EQ(channel.volume, 100);
  EXPECT_EQ(context->music.deviceId, -1);
  ASSERT_NE(context->palette, nullptr);
  ASSERT_NE(context->backBuffer, nullptr);
  EXPECT_EQ(context->backBuffer->GetDepth(), 8);
  EXPECT_EQ(context->backBuffer->palette, context->palette);
  EXPECT_EQ(context->blackIndex, context->palette->blackIndex);
  EXPECT_EQ(GetBlackPaletteIndex(context), context->blackIndex);
  EXPECT_EQ(GetLibraryVersion(), 196900);
  DestroyMediaContext(context);
}

TEST_F(MediaContextTest, DisplayModesKeepTheFiveKeptCodesAndTurnOthersIntoTheEightBitMode) {
  MediaContext* context = CreateMediaContext(nullptr, nullptr);
  ASSERT_NE(context, nullptr);
  // Each row gives the requested code, the mode word expected back and the depth the back buffer
  // must then have. One context goes through the rows in turn, so codes such as 5 or 9 must
  // actively bring back mode 3 from whatever row came before.
  struct {
    int flags, mode, depth;
  } cases[] = {{3, 3, 8}, {4, 4, 24}, {6, 6, 15}, {7, 7, 16}, {8, 8, 32}, {5, 3, 8}, {1, 3, 8}, {2, 3, 8},
               {9, 3, 8}, {15, 3, 8}};
  for (const auto& c : cases) {
    EXPECT_EQ(SetDisplayMode(context, c.flags), c.mode) << c.flags;
    EXPECT_EQ(context->modeWord, c.mode);
    EXPECT_EQ(context->backBuffer->GetDepth(), c.depth) << c.flags;
  }
  EXPECT_EQ(SetDisplayMode(context, 0), velm::ScreenModeCode());
  EXPECT_EQ(SetDisplayMode(nullptr, 8), 0);
  DestroyMediaContext(context);
}

class DisplayModuleModeTest : public MediaContextTest {
 protected:
  void SetUp() override {
    MediaContextTest::SetUp();
    UnloadDisplayModules();
    velmtest::SetTestModuleBehaviour(L"");
    // The test module reports 16 bits, which differs from the 32-bit and 24-bit modes requested
    // below, so a result of kModeRGB16 shows that the module decided the depth.
    velmtest::SetTestModuleDepth(16);
  }
  void TearDown() override {
    UnloadDisplayModules();
    velm::SetDisplayModuleFolderForTest(nullptr);
    velmtest::SetTestModuleDepth(0);
    MediaContextTest::TearDown();
  }
  // A folder holding only the named test modules.
  std::wstring FolderWith(std::initializer_list<const wchar_t*> files) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps parallel test runs apart. Within one run each call gives the same path,
    // so RemoveFolder has to come between two calls, or modules from the earlier set would still
    // be found.
    folder_ = std::wstring(temp) + L"velm-media-modules-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder_.c_str(), nullptr);
    for (const wchar_t* file : files)
      CopyFileW((velmtest::TestModuleFolder() + L"\\" + file).c_str(), (folder_ + L"\\" + file).c_str(), FALSE);
    return folder_;
  }
  // Tries each module name the tests copy, since RemoveDirectoryW removes only an empty folder.
  // Call it after UnloadDisplayModules: Windows does not delete a DLL file that is still loaded.
  void RemoveFolder() {
    for (const wchar_t* file : {L"velmd3d9.dll", L"velmd3d8.dll", L"velmd3d11.dll"})
      DeleteFileW((folder_ + L"\\" + file).c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  std::wstring folder_;
};

TEST_F(DisplayModuleModeTest, MissingDriversFallBackToTheNextAndDropTheirFlags) {
  MediaContext* context = CreateMediaContext(nullptr, nullptr);
  ASSERT_NE(context, nullptr);
  velm::SetDisplayModuleFolderForTest(FolderWith({L"velmd3d9.dll"}).c_str());
  // Direct3D 11 is missing, Direct3D 9 works: its 16-bit prototype decides.
  EXPECT_EQ(SetDisplayMode(context, 0x10 | 0x40 | 8), 0x10 | kModeRGB16);
  UnloadDisplayModules();
  RemoveFolder();
  velm::SetDisplayModuleFolderForTest(FolderWith({L"velmd3d8.dll"}).c_str());
  // Direct3D 9 is missing: Direct3D 8 is tried and its flag stays.
  EXPECT_EQ(SetDisplayMode(context, 0x10 | 4), 0x10 | 0x80 | kModeRGB16);
  UnloadDisplayModules();
  RemoveFolder();
  velm::SetDisplayModuleFolderForTest(FolderWith({}).c_str());
  // No module at all: the plain mode code.
  EXPECT_EQ(SetDisplayMode(context, 0x10 | 0x40 | 4), kModeRGB24);
  UnloadDisplayModules();
  RemoveFolder();
  DestroyMediaContext(context);
}

TEST_F(MediaContextTest, ThreadListLivesFromTheFirstContextToTheLastDestroy) {
  std::thread([] {
    InitSurfaceLibrary();
    // Destroying null must neither fail nor start a list for this fresh thread.
    DestroyMediaContext(nullptr);
    EXPECT_EQ(velm::GetThreadContextList(), nullptr);
    MediaContext* a = CreateMediaContext(nullptr, nullptr);
    MediaContext* b = CreateMediaContext(nullptr, nullptr);
    ASSERT_TRUE(a && b);
    IndexList* list = velm::GetThreadContextList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 2);
    DestroyMediaContext(a);
    // The list pointer is still good here because b keeps the list alive. After b is destroyed the
    // list is gone, so only a new call to GetThreadContextList may be asked about it.
    EXPECT_EQ(list->GetCount(), 1);
    DestroyMediaContext(b);
    EXPECT_EQ(velm::GetThreadContextList(), nullptr);
    FreeSurfaceLibrary();
  }).join();
}

TEST_F(MediaContextTest, AContextDestroyedOnAnotherThreadLeavesItsOwnersList) {
  MediaContext* kept = CreateMediaContext(nullptr, nullptr);
  MediaContext* moved = CreateMediaContext(nullptr, nullptr);
  ASSERT_TRUE(kept && moved);
  std::thread([moved] {
    InitSurfaceLibrary();
    DestroyMediaContext(moved);
    FreeSurfaceLibrary();
  }).join();
  IndexList* list = velm::GetThreadContextList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetCount(), 1);
  // The list holds contexts as integers, and Find gives 0 for a value it does not hold. The
  // destroyed pointer is only compared here, not followed.
  EXPECT_EQ(list->Find(reinterpret_cast<intptr_t>(moved)), 0);
  DestroyMediaContext(kept);
  EXPECT_EQ(velm::GetThreadContextList(), nullptr);
}

int g_stopped = 0;
// Stands in for the stopSounds hook, which runs once for each context destroyed in the test below,
// so the counter tells how many contexts have been destroyed.
void CountStop(MediaContext*) { ++g_stopped; }

// A thread's end frees its list only: its contexts are not destroyed under the
// loader lock, and one handed to another thread goes on working there.
TEST_F(MediaContextTest, ThreadEndFreesItsListAndLeavesItsContexts) {
  velm::ContextHooks saved = velm::MediaContextHooks();
  velm::MediaContextHooks().stopSounds = CountStop;
  g_stopped = 0;
  // This thread may have no list at all, so null is a valid starting state and must be found
  // unchanged at the end.
  IndexList* mine = velm::GetThreadContextList();
  const int mineCount = mine ? mine->GetCount() : 0;
  MediaContext* handed[2] = {};
  std::thread([&handed] {
    InitSurfaceLibrary();
    handed[0] = CreateMediaContext(nullptr, nullptr);
    handed[1] = CreateMediaContext(nullptr, nullptr);
    // What the library does when the thread ends.
    velm::LibraryAttach(nullptr, DLL_THREAD_DETACH);
    EXPECT_EQ(velm::GetThreadContextList(), nullptr);
    FreeSurfaceLibrary();
  }).join();
  ASSERT_TRUE(handed[0] && handed[1]);
  EXPECT_EQ(g_stopped, 0) << "no context is destroyed at the thread's end";
  EXPECT_EQ(SetDisplayMode(handed[0], kModeRGB24), kModeRGB24);
  EXPECT_EQ(handed[0]->backBuffer->GetDepth(), 24);
  EXPECT_EQ(GetModeColorIndex(handed[1], kModePalette, RGB(255, 255, 255)), 255);
  DestroyMediaContext(handed[0]);
  DestroyMediaContext(handed[1]);
  EXPECT_EQ(g_stopped, 2);
  EXPECT_EQ(velm::GetThreadContextList(), mine) << "this thread's own list is not touched";
  if (mine) {
    EXPECT_EQ(mine->GetCount(), mineCount);
  }
  velm::MediaContextHooks() = saved;
}

}  // namespace
