// Host callbacks as plug-ins reach them through HostInfo: modeless dialogs
// listed once, the service call's codes (version, memory, effects, the
// application's text form), the runtime version, the plug-ins' user words,
// files opened and closed (never the application's own), ANSI names too
// long to convert, and the callbacks' places in the block.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "application/host/host_callbacks.h"
#include "ground/records/app_state.h"
#include "shell/input/message_pump.h"
#include "support/files.h"
#include "velm/containers.h"
#include "velm/effect.h"

namespace {

class HostCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    velm::Host = {};
    velm::StoreHostCallbacks();
  }
  void TearDown() override { velm::Host = {}; }
};

TEST_F(HostCallbacks, EveryCallbackIsStored) {
  const void* callbacks[] = {
      reinterpret_cast<void*>(velm::Host.GetUserWord),      reinterpret_cast<void*>(velm::Host.SetUserWord),
      reinterpret_cast<void*>(velm::Host.AddModelessDialog), reinterpret_cast<void*>(velm::Host.RemoveModelessDialog),
      reinterpret_cast<void*>(velm::Host.AddImageFromSurface), reinterpret_cast<void*>(velm::Host.GetRealPathA),
      reinterpret_cast<void*>(velm::Host.ReleaseRealPathA),  reinterpret_cast<void*>(velm::Host.OpenFileA),
      reinterpret_cast<void*>(velm::Host.CloseFile),         reinterpret_cast<void*>(velm::Host.GetRuntimeVersion),
      reinterpret_cast<void*>(velm::Host.ServiceCall),       reinterpret_cast<void*>(velm::Host.GetRealPathW),
      reinterpret_cast<void*>(velm::Host.ReleaseRealPathW),  reinterpret_cast<void*>(velm::Host.OpenFileW),
  };
  for (const void* callback : callbacks) EXPECT_NE(nullptr, callback);
  EXPECT_EQ(nullptr, velm::Host.Null328[0]);
  EXPECT_EQ(nullptr, velm::Host.Null344[4]);
}

TEST_F(HostCallbacks, ModelessDialogsAreListedOnce) {
  HWND a = reinterpret_cast<HWND>(0x10), b = reinterpret_cast<HWND>(0x20);
  velm::Host.AddModelessDialog(a);
  velm::Host.AddModelessDialog(a);
  velm::Host.AddModelessDialog(b);
  ASSERT_NE(nullptr, velm::ModelessDialogList);
  EXPECT_EQ(2, velm::ModelessDialogList->GetCount());
  velm::Host.RemoveModelessDialog(a);
  EXPECT_EQ(1, velm::ModelessDialogList->GetCount());
  velm::Host.RemoveModelessDialog(b);
  EXPECT_EQ(0, velm::ModelessDialogList->GetCount());
  velm::Host.RemoveModelessDialog(b);
}

TEST_F(HostCallbacks, ServiceCall) {
  uint32_t a[2] = {7, 7}, b[2] = {7, 7};
  EXPECT_EQ(1, velm::Host.ServiceCall(&velm::Host, 24, reinterpret_cast<intptr_t>(a), reinterpret_cast<intptr_t>(b), 0));
  EXPECT_EQ(292u, a[0]);
  EXPECT_EQ(0u, a[1]);
  EXPECT_EQ(0u, b[0]);
  EXPECT_EQ(0u, b[1]);
  auto* zeroed = reinterpret_cast<uint8_t*>(velm::Host.ServiceCall(&velm::Host, 101, 64, 0, 0));
  ASSERT_NE(nullptr, zeroed);
  EXPECT_EQ(0, zeroed[63]);
  zeroed = reinterpret_cast<uint8_t*>(velm::Host.ServiceCall(&velm::Host, 102, reinterpret_cast<intptr_t>(zeroed), 128, 0));
  ASSERT_NE(nullptr, zeroed);
  EXPECT_EQ(1, velm::Host.ServiceCall(&velm::Host, 103, reinterpret_cast<intptr_t>(zeroed), 0, 0));
  for (int code : {0, 18, 20, 99, 119}) EXPECT_EQ(0, velm::Host.ServiceCall(&velm::Host, code, 1, 2, 3)) << code;
  for (int code : {112, 113}) EXPECT_EQ(1, velm::Host.ServiceCall(&velm::Host, code, 1, 2, 3)) << code;
  // Code 24 writes nothing through null pointers.
  EXPECT_EQ(1, velm::Host.ServiceCall(&velm::Host, 24, 0, 0, 0));
  // The text form and code page of an application; a null one reads as wide
  // with no code page.
  velm::PlayerApp app{};
  app.WideData = 0;
  app.CodePageWord = 1252;
  const intptr_t at = reinterpret_cast<intptr_t>(&app);
  EXPECT_EQ(0, velm::Host.ServiceCall(&velm::Host, 114, at, 0, 0));
  EXPECT_EQ(1252, velm::Host.ServiceCall(&velm::Host, 115, at, 0, 0));
  EXPECT_EQ(1, velm::Host.ServiceCall(&velm::Host, 114, 0, 0, 0));
  EXPECT_EQ(0, velm::Host.ServiceCall(&velm::Host, 115, 0, 0, 0));
}

// The runtime version by the running application's product code.
TEST_F(HostCallbacks, RuntimeVersion) {
  EXPECT_EQ(0x02050124u, velm::Host.GetRuntimeVersion());
  velm::PlayerApp top{}, sub{};
  sub.Parent = &top;
  velm::Host.CurrentApp = &sub;
  for (auto [product, version] : {std::pair<uint32_t, uint32_t>{3, 0x02054124}, {1, 0x02058124}, {2, 0x02050124}}) {
    top.DataHeader.productCode = product;
    EXPECT_EQ(version, velm::Host.GetRuntimeVersion()) << product;
  }
}

// The word kept for each loaded plug-in of an application, found by its
// module; other modules and a null application have none.
TEST_F(HostCallbacks, UserWords) {
  velm::ExtensionRecord first{}, second{};
  first.Module = reinterpret_cast<HMODULE>(0x1000);
  second.Module = reinterpret_cast<HMODULE>(0x2000);
  velm::ExtensionRecord* plugins[] = {&first, nullptr, &second};
  velm::PlayerApp app{};
  app.Extensions = plugins;
  app.ExtensionCount = 3;
  EXPECT_EQ(0u, velm::Host.SetUserWord(&app, second.Module, 7));
  EXPECT_EQ(7u, velm::Host.SetUserWord(&app, second.Module, 9));
  EXPECT_EQ(9u, velm::Host.GetUserWord(&app, second.Module));
  EXPECT_EQ(0u, velm::Host.GetUserWord(&app, first.Module));
  EXPECT_EQ(0u, velm::Host.SetUserWord(&app, reinterpret_cast<HMODULE>(0x3000), 5));
  EXPECT_EQ(0u, velm::Host.SetUserWord(nullptr, second.Module, 5));
  EXPECT_EQ(0u, velm::Host.GetUserWord(nullptr, second.Module));
  EXPECT_EQ(9u, second.UserWord);
  EXPECT_EQ(0u, first.UserWord);
}

// ANSI names that do not fit 260 characters fail (never cut to another
// file's name), as does a picture named so.
TEST_F(HostCallbacks, LongAnsiNamesFail) {
  const std::string name = "C:\\" + std::string(300, 'n') + ".png";
  char path[MAX_PATH] = "kept";
  EXPECT_EQ(0, velm::Host.GetRealPathA(name.c_str(), path, nullptr));
  EXPECT_EQ(0, path[0]);
  DWORD size = 0;
  EXPECT_EQ(INVALID_HANDLE_VALUE, velm::Host.OpenFileA(name.c_str(), &size, nullptr));
  uint32_t image = 0;
  EXPECT_EQ(0, velm::Host.ServiceCall(&velm::Host, 110, reinterpret_cast<intptr_t>(&image),
                                      reinterpret_cast<intptr_t>(name.c_str()), 0));
}

// The effect services: ink effects by name (a shader's instance handed to
// the caller, who releases it with 109), and a frame's request of an effect
// surface.
TEST_F(HostCallbacks, EffectServices) {
  auto call = [](int code, const void* a, const void* b, const void* c) {
    return velm::Host.ServiceCall(&velm::Host, code, reinterpret_cast<intptr_t>(a), reinterpret_cast<intptr_t>(b),
                                  reinterpret_cast<intptr_t>(c));
  };
  uint32_t code = 77;
  CEffectEx* effect = reinterpret_cast<CEffectEx*>(1);
  EXPECT_EQ(1, call(108, L"sub", &code, &effect));
  EXPECT_EQ(11u, code);
  EXPECT_EQ(nullptr, effect);
  EXPECT_EQ(0, call(108, L"Nothing", &code, &effect));
  EXPECT_EQ(0u, code);
  EXPECT_EQ(1, call(108, L"", nullptr, nullptr));
  effect = NewEffect();
  ASSERT_NE(nullptr, effect);
  EXPECT_EQ(1, call(109, reinterpret_cast<const void*>(0x1000 | 13), effect, nullptr));
  EXPECT_EQ(1, call(109, reinterpret_cast<const void*>(3), reinterpret_cast<const void*>(8), nullptr));
  velm::FrameData frame{};
  EXPECT_EQ(0, call(111, &frame, nullptr, nullptr));
  EXPECT_EQ(0, frame.FrameSurfaceFlag);
  EXPECT_EQ(0, call(111, &frame, reinterpret_cast<const void*>(1), nullptr));
  EXPECT_EQ(1, frame.FrameSurfaceFlag);
  EXPECT_EQ(0, call(111, nullptr, reinterpret_cast<const void*>(1), nullptr));
}

// True when no handle holds the file open: only then can it be opened
// without sharing.
bool NobodyHolds(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

TEST_F(HostCallbacks, FilesOpenAndCloseButNeverTheApplicationsOwn) {
  velmtest::TempFolder folder;
  const velmtest::Bytes pattern = velmtest::Pattern(123);
  const std::wstring path = folder.Make(L"data.bin", pattern);
  DWORD size = 0;
  HANDLE file = velm::Host.OpenFileW(path.c_str(), &size, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  EXPECT_EQ(123u, size);
  uint8_t first[4] = {};
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(file, first, 4, &got, nullptr));
  EXPECT_EQ(velmtest::Bytes(pattern.begin(), pattern.begin() + 4), velmtest::Bytes(first, first + got));
  EXPECT_FALSE(NobodyHolds(path));
  velm::Host.CloseFile(file);
  EXPECT_TRUE(NobodyHolds(path)) << "the plug-in's file is closed";
  EXPECT_EQ(INVALID_HANDLE_VALUE, velm::Host.OpenFileW(nullptr, &size, nullptr));
  EXPECT_EQ(INVALID_HANDLE_VALUE, velm::Host.OpenFileW(folder.File(L"none.bin").c_str(), &size, nullptr));
  EXPECT_EQ(INVALID_HANDLE_VALUE, velm::Host.OpenFileA("", &size, nullptr));
  velm::Host.CloseFile(INVALID_HANDLE_VALUE);

  velm::PlayerApp app{};
  app.File = velm::Host.OpenFileW(path.c_str(), &size, nullptr);
  velm::Host.CurrentApp = &app;
  velm::Host.CloseFile(app.File);
  EXPECT_FALSE(NobodyHolds(path)) << "the application's own file stays open";
  CloseHandle(app.File);
}

}  // namespace
