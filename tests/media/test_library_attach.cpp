// A program that only loads velmkit.dll and calls it by ordinal, with no
// start-up call: surfaces of every depth and kind can be made, filled and
// blitted at once, on the loading thread, on a thread that existed before the
// library was loaded and on one started after it.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "velm/platform.h"

namespace {

#if defined(__i386__)
#define THISCALL __attribute__((thiscall))
#else
#define THISCALL
#endif

struct Handle;  // cSurfaceHandle, reached only through the exports
struct Exports {
  int (*prototype)(Handle**, int, int, int);
  Handle* (*newHandle)();
  void (*deleteHandle)(Handle*);
  void*(THISCALL* create)(Handle*, int, int, const Handle*);
  int(THISCALL* fill)(Handle*, uint32_t);
  int(THISCALL* fillRect)(Handle*, int, int, int, int, uint32_t);
  int(THISCALL* blit)(Handle*, Handle*, int, int, int, int, uintptr_t, int);
  int(THISCALL* getPixel)(Handle*, int, int, uint32_t*);
  void* (*createContext)(HINSTANCE, HPALETTE);
  void (*destroyContext)(void*);
};

template <typename F>
void Bind(HMODULE dll, int ordinal, F* out) {
  *out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, MAKEINTRESOURCEA(ordinal))));
}

Exports BindAll(HMODULE dll) {
  Exports e{};
  Bind(dll, 172, &e.prototype);
  Bind(dll, 173, &e.newHandle);
  Bind(dll, 174, &e.deleteHandle);
  Bind(dll, 372, &e.create);
  Bind(dll, 445, &e.fill);
  Bind(dll, 443, &e.fillRect);
  Bind(dll, 344, &e.blit);
  Bind(dll, 554, &e.getPixel);
  Bind(dll, 2, &e.createContext);
  Bind(dll, 4, &e.destroyContext);
  return e;
}

// Colours as a surface of any depth keeps them: each channel within 8.
bool Near(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > 8 || d < -8) return false;
  }
  return true;
}

// Makes, fills and blits a surface of each depth and library kind; returns
// the number of failures and writes the first into `what`.
int Exercise(const Exports& e, std::string* what) {
  int failures = 0;
  auto fail = [&](const std::string& text) {
    if (!failures++) *what = text;
  };
  for (int depth : {8, 15, 16, 24, 32}) {
    for (int type : {0, 1, 2}) {
      const std::string name = std::to_string(depth) + " bits, type " + std::to_string(type);
      Handle* prototype = nullptr;
      e.prototype(&prototype, depth, type, 0);
      Handle* a = e.newHandle();
      Handle* b = e.newHandle();
      if (!prototype || !a || !b) {
        fail(name + ": no prototype or handle");
      } else if (!e.create(a, 16, 8, prototype) || !e.create(b, 16, 8, prototype)) {
        fail(name + ": surface not made");
      } else {
        uint32_t pixel = 0;
        e.fill(a, 0x0000FF);
        e.fill(b, 0xFFFFFF);
        e.fillRect(a, 2, 2, 4, 4, 0x00FF00);
        if (!e.blit(a, b, 0, 0, 0, 0, 0, 0)) fail(name + ": blit failed");
        if (!e.getPixel(b, 3, 3, &pixel) || !Near(pixel, 0x00FF00))
          fail(name + ": wrong pixel after the blit");
        if (!e.getPixel(b, 10, 1, &pixel) || !Near(pixel, 0x0000FF))
          fail(name + ": wrong fill colour");
      }
      if (a) e.deleteHandle(a);
      if (b) e.deleteHandle(b);
    }
  }
  void* context = e.createContext(nullptr, nullptr);
  if (!context) fail("no media context");
  e.destroyContext(context);
  return failures;
}

TEST(LibraryAttach, SurfacesWorkWithoutAStartCallOnEveryThread) {
  // A thread that exists before the library is loaded gets no notification of
  // its start from the loader.
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Exports shared{};
  std::string earlyWhat;
  std::atomic<int> earlyFailures{-1};
  std::thread early([&] {
    WaitForSingleObject(go, INFINITE);
    earlyFailures = Exercise(shared, &earlyWhat);
  });

  HMODULE dll = LoadLibraryW(L"velmkit.dll");
  ASSERT_NE(dll, nullptr);
  shared = BindAll(dll);
  ASSERT_TRUE(shared.prototype && shared.newHandle && shared.deleteHandle && shared.create && shared.fill &&
              shared.fillRect && shared.blit && shared.getPixel && shared.createContext && shared.destroyContext);

  std::string what;
  EXPECT_EQ(Exercise(shared, &what), 0) << "loading thread: " << what;
  SetEvent(go);
  early.join();
  EXPECT_EQ(earlyFailures.load(), 0) << "thread from before the load: " << earlyWhat;
  std::string laterWhat;
  int laterFailures = -1;
  std::thread later([&] { laterFailures = Exercise(shared, &laterWhat); });
  later.join();
  EXPECT_EQ(laterFailures, 0) << "thread started after the load: " << laterWhat;
  CloseHandle(go);
  FreeLibrary(dll);
}

}  // namespace
