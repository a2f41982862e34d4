// The public surface object: the empty handle and the shared error surface,
// origins on every coordinate that is passed on, creation and copies (and the
// small-surface rule for display-module prototypes), type and driver from the
// class code, last-error rules of the palette methods, safe copies of
// handles, and the bounds of the unclipped fast pixel methods.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/seams.h"
#include "drivers/surface_library_internal.h"
#include "handle/error_surface.h"
#include "support/guard.h"
#include "support/surface_library.h"
#include "surface/memory_surfaces.h"
#include "velm/palette.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace {

// A memory surface that reports a chosen class code (so it stands for a DC,
// DIB-section or display-module surface) and records the operations a handle
// must call in a certain way.
class SpySurface : public cBufferSurface {
 public:
  // The log is borrowed and may be null. It must outlive the spy, because Release writes to it, so
  // the tests declare the string before the handles that hold spies: locals are destroyed in
  // reverse order.
  explicit SpySurface(int code, std::string* log = nullptr) : code_(code), log_(log) {}
  int GetClassCode() override { return code_; }
  // The new spy takes over the class code and the log, so a copy that a handle makes reports the
  // same type and writes to the same string. The depth is set before Reallocate, which receives
  // just the width and height. A spy that fails halfway is released here and the caller gets null.
  cSurfaceImplementation* CreateCompatible(int w, int h) override {
    auto* s = new SpySurface(code_, log_);
    if (!s->ChangeDepth(depth) || !s->Reallocate(w, h)) {
      s->Release();
      return nullptr;
    }
    return s;
  }
  // The note is taken before the base call, since log_ must not be read once the base may have
  // destroyed the object.
  int Release() override {
    Note("release;");
    return cBufferSurface::Release();
  }
  // Passed on to the base as well as logged, so that the colour can be read back through the
  // handle afterwards.
  void SetTransparentColor(uint32_t colour) override {
    Note("transparent " + std::to_string(colour) + ";");
    cBufferSurface::SetTransparentColor(colour);
  }
  // The flag is logged and goes no further, as do the mode copy and the callback calls below.
  // These overrides show which calls a handle makes and in what order, not their effect.
  void SetNoTransparentColor(int flag) override { Note("none " + std::to_string(flag) + ";"); }
  void CopyScreenModeFrom(cSurfaceImplementation*) override { Note("copymode;"); }
  void SetRestoreCallback(SurfaceRestoreCallback, cSurfaceHandle* handle, intptr_t user) override {
    Note("set " + Who(handle) + " " + std::to_string(user) + ";");
  }
  // Tells a real callback ("cb") from a null one ("0"), because the text must be the same on each
  // run and a function address would not be.
  void RemoveRestoreCallback(SurfaceRestoreCallback callback, cSurfaceHandle* handle, intptr_t user) override {
    Note(std::string("remove ") + (callback ? "cb " : "0 ") + Who(handle) + " " + std::to_string(user) + ";");
  }
  // The 7 is a marker: a test that gets it back from the handle knows that the handle returned
  // this method's own result.
  int SetDCOrigin(int x, int y) override {
    Note("dcorigin " + std::to_string(x) + "," + std::to_string(y) + ";");
    return 7;
  }
  // Of the codes used here, 2, 3 and 4 claim a device context. That decides whether a handle
  // forwards its origin: code 3 logs "dcorigin", code 1 logs nothing.
  int HasDC() override { return code_ == 2 || code_ == 3 || code_ == 4; }

  // The one handle that the log calls "this"; a different one is "other". Addresses change between
  // runs, so they can't be part of an expected string. A test that sets it must set it back to
  // null when the handle is gone.
  static const cSurfaceHandle* watched;

 private:
  void Note(const std::string& text) {
    if (log_) *log_ += text;
  }
  static std::string Who(cSurfaceHandle* handle) { return handle == watched ? "this" : "other"; }
  int code_;
  std::string* log_;
};
const cSurfaceHandle* SpySurface::watched = nullptr;

// Gives the caller a spy to put into a handle, which then releases it. With a width of 0 no pixels
// are allocated; such a spy has a class code and a depth, which is enough for the type and driver
// tests. The depth must come first, as Reallocate is told just the size.
SpySurface* NewSpy(int code, int depth, int width, int height, std::string* log = nullptr) {
  auto* s = new SpySurface(code, log);
  EXPECT_EQ(1, s->ChangeDepth(depth));
  if (width > 0) {
    EXPECT_EQ(1, s->Reallocate(width, height));
  }
  return s;
}

// A handle holding a new memory surface of the given format.
using velmtest::MakeSurface;
using velmtest::PixelWord;

class SurfaceHandleTest : public velmtest::SurfaceLibraryTest {};

// ---- The empty handle ----

TEST_F(SurfaceHandleTest, DefaultHandleReportsNothingAndRefusesEveryDrawingCall) {
  cSurfaceHandle empty;
  // Starting at -1 shows that GetFormat writes zeros even when it fails: untouched variables would
  // add up to -3.
  int w = -1, h = -1, d = -1;
  EXPECT_EQ(0, empty.GetWidth());
  EXPECT_EQ(0, empty.GetHeight());
  EXPECT_EQ(0, empty.GetDepth());
  EXPECT_EQ(0, empty.IsValid());
  EXPECT_EQ(0, empty.GetType());
  EXPECT_EQ(0, empty.GetDriver());
  EXPECT_EQ(0, empty.GetFormat(&w, &h, &d));
  EXPECT_EQ(0, w + h + d);
  EXPECT_EQ(0, empty.GetLastError());
  EXPECT_EQ(nullptr, empty.LockBuffer());
  EXPECT_EQ(nullptr, empty.GetDC());
  EXPECT_EQ(nullptr, empty.NewAlphaView());
  EXPECT_EQ(nullptr, empty.CreateAlpha());
  // An empty handle points at the shared error surface and not at null, which is why the calls
  // below can be made on it at all.
  EXPECT_EQ(velm::ErrorSurface(), cSurfaceHandle::GetImplementation(&empty));

  // A real surface in a known colour. It takes part in the two-handle calls below, and the loop at
  // the end of the test looks for pixels that a refused call changed.
  cSurfaceHandle target;
  MakeSurface(&target, 32, 8, 8);
  target.Fill(0x123456);
  uint8_t table[256] = {};
  LogPalette256 logPalette = {0x300, 256, {}};
  RECT rect = {0, 0, 8, 8};
  uint32_t value = 0;
  uint8_t r = 0, g = 0, b = 0;
  // Each entry pairs a name for the failure message with a call whose result, turned into an int
  // where needed, must be 0. A new drawing method of the handle can be covered by adding a line
  // here.
  const std::vector<std::pair<const char*, std::function<int()>>> calls = {
      {"Fill", [&] { return empty.Fill(0xFF); }},
      {"FillRaw", [&] { return empty.FillRaw(1); }},
      {"FillRGB", [&] { return empty.FillRGB(1, 2, 3); }},
      {"FillRect", [&] { return empty.FillRect(0, 0, 4, 4, 0xFF); }},
      {"FillRectRaw", [&] { return empty.FillRectRaw(0, 0, 4, 4, 1); }},
      {"FillRectRGB", [&] { return empty.FillRectRGB(0, 0, 4, 4, 1, 2, 3); }},
      {"SetPixel", [&] { return empty.SetPixel(0, 0, 0xFF); }},
      {"SetPixelRaw", [&] { return empty.SetPixelRaw(0, 0, 1); }},
      {"SetPixelRGB", [&] { return empty.SetPixelRGB(0, 0, 1, 2, 3); }},
      {"GetPixel", [&] { return empty.GetPixel(0, 0, &value); }},
      {"GetPixelRaw", [&] { return empty.GetPixelRaw(0, 0, &value); }},
      {"GetPixelRGB", [&] { return empty.GetPixelRGB(0, 0, &r, &g, &b); }},
      {"GetPixelFast", [&] { return static_cast<int>(empty.GetPixelFast(0, 0)); }},
      {"GetPixelIndexFast", [&] { return empty.GetPixelIndexFast(0, 0); }},
      {"Blit onto a surface", [&] { return empty.Blit(&target, 0, 0, 0, 0, 0, 0); }},
      {"Blit onto nothing", [&] { return target.Blit(&empty, 0, 0, 0, 0, 0, 0); }},
      {"Blit onto a null handle", [&] { return target.Blit(nullptr, 0, 0, 0, 0, 0, 0); }},
      {"BlitRect", [&] { return empty.BlitRect(&target, 0, 0, 0, 0, 4, 4, 0, 0, 0, 0); }},
      {"CopyTo", [&] { return empty.CopyTo(&target); }},
      {"Stretch", [&] { return empty.Stretch(&target, 0, 0, 8, 8, 0, 0, 0, 0); }},
      {"StretchRect", [&] { return empty.StretchRect(&target, 0, 0, 8, 8, 0, 0, 2, 2, 0, 0, 0, 0); }},
      {"StretchTo", [&] { return empty.StretchTo(&target, 0); }},
      {"MoveRect", [&] { return empty.MoveRect(0, 0, 1, 1, 2, 2); }},
      {"MirrorX", [&] { return empty.MirrorX(); }},
      {"MirrorY", [&] { return empty.MirrorY(); }},
      {"Rotate90", [&] { return empty.Rotate90(&target, 1); }},
      {"SetPalette", [&] { return empty.SetPalette(nullptr, 0); }},
      {"SetLogPalette", [&] { return empty.SetLogPalette(reinterpret_cast<LOGPALETTE*>(&logPalette), 0); }},
      {"RemapIndexes", [&] { return empty.RemapIndexes(table); }},
      {"ReplaceColor", [&] { return empty.ReplaceColor(1, 2); }},
      {"IsTransparent", [&] { return empty.IsTransparent(); }},
      {"GetOpaqueBounds", [&] { return empty.GetOpaqueBounds(&rect); }},
      {"CropToOpaqueBounds", [&] { return empty.CropToOpaqueBounds(); }},
      {"SetScreenMode", [&] { return empty.SetScreenMode(nullptr, 640, 480, 32); }},
      {"AttachWindow", [&] { return empty.AttachWindow(nullptr); }},
      {"Present", [&] { return empty.CallDisplayOp78(); }},
      {"TextOutAnsi", [&] { return empty.TextOutAnsi("a", 1, 0, 0, 0, nullptr, 0, nullptr, 0, 0, 0, 0); }},
      {"DrawTextWide",
       [&] { return empty.DrawTextWide(L"a", 1, &rect, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0); }},
  };
  for (const auto& call : calls) EXPECT_EQ(0, call.second()) << call.first;
  // None of the refused calls may have given the handle an implementation of its own.
  EXPECT_EQ(0, empty.IsValid());
  // Nothing reached the other surface.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(0x123456u, PixelWord(&target, x, y)) << x << "," << y;
}

TEST_F(SurfaceHandleTest, DeletingNothingAndDetachingAnEmptyHandleAreHarmless) {
  DeleteSurfaceHandle(nullptr);
  DestroySurfaceHandle(nullptr);
  EXPECT_EQ(0, EmptySurface(nullptr));
  cSurfaceHandle* handle = NewSurfaceHandle();
  ASSERT_NE(nullptr, handle);
  EXPECT_EQ(0, handle->DetachImplementation());
  handle->DeleteOther(handle);  // never itself
  handle->DeleteOther(nullptr);
  // This reads the handle after DeleteOther was given that same handle, so it relies on the call
  // having left it alive.
  EXPECT_EQ(0, handle->IsValid());
  DeleteSurfaceHandle(handle);
}

// ---- Origins ----

TEST_F(SurfaceHandleTest, OriginMovesEveryCoordinateOfTheHandle) {
  cSurfaceHandle h;
  MakeSurface(&h, 32, 16, 16);
  h.Fill(0);
  h.SetOrigin(10, 20);
  // The handle subtracts its origin before it calls the implementation: (10, 20) becomes (0, 0),
  // so the 5x5 square lands in the top left corner. Without the subtraction it would fall outside
  // the 16x16 surface.
  EXPECT_NE(0, h.FillRect(10, 20, 5, 5, 0x0000FF));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(x < 5 && y < 5 ? 0x0000FFu : 0u, PixelWord(&h, x, y)) << x << "," << y;

  // Fill ignores the origin.
  h.Fill(0x00FF00);
  EXPECT_EQ(0x00FF00u, PixelWord(&h, 15, 15));
  EXPECT_EQ(0x00FF00u, PixelWord(&h, 0, 0));

  // (13, 24) less the origin (10, 20) is (3, 4), where PixelWord finds the pixel. PixelWord is
  // given positions of the surface itself, not of the handle.
  EXPECT_NE(0, h.SetPixel(13, 24, 0xABCDEF));
  EXPECT_EQ(0xABCDEFu, PixelWord(&h, 3, 4));
  uint32_t colour = 0;
  EXPECT_NE(0, h.GetPixel(13, 24, &colour));
  EXPECT_EQ(0xABCDEFu, colour);
  uint8_t r = 0, g = 0, b = 0;
  EXPECT_NE(0, h.GetPixelRGB(13, 24, &r, &g, &b));
  // Red is the lowest byte of a colour value, as in a COLORREF: 0xABCDEF splits into red 0xEF,
  // green 0xCD and blue 0xAB.
  EXPECT_EQ(0xEF, r);
  EXPECT_EQ(0xCD, g);
  EXPECT_EQ(0xAB, b);

  h.SetClipRect(12, 22, 4, 3);
  int x = 0, y = 0, w = 0, hh = 0;
  // Asking the implementation directly shows the stored rectangle: (12, 22) less (10, 20) is (2,
  // 2). The handle's GetClipRect adds the origin back and returns (12, 22), so setting and getting
  // agree. Width and height are not shifted.
  h.implementation->GetClipRect(&x, &y, &w, &hh);
  EXPECT_EQ(2, x);
  EXPECT_EQ(2, y);
  h.GetClipRect(&x, &y, &w, &hh);
  EXPECT_EQ(12, x);
  EXPECT_EQ(22, y);
  EXPECT_EQ(4, w);
  EXPECT_EQ(3, hh);

  // The offset adds to the current origin: 10 - 10 and 20 - 20 give (0, 0). The result is 0
  // because this surface has no device context to pass the origin to.
  EXPECT_EQ(0, h.OffsetOrigin(-10, -20));
  POINT origin = {-1, -1};
  h.GetOrigin(&origin);
  EXPECT_EQ(0, origin.x);
  EXPECT_EQ(0, origin.y);
}

TEST_F(SurfaceHandleTest, BlitsUseEachHandlesOwnOrigin) {
  cSurfaceHandle source, destination;
  MakeSurface(&source, 32, 8, 8);
  MakeSurface(&destination, 32, 16, 16);
  source.Fill(0);
  source.implementation->SetPixel(2, 3, 0x112233);
  destination.Fill(0);
  source.SetOrigin(100, 200);
  destination.SetOrigin(-5, 7);
  // Source (102, 203) is its implementation's (2, 3); destination (0, 10)
  // is its implementation's (5, 3).
  EXPECT_NE(0, source.BlitRect(&destination, 0, 10, 102, 203, 1, 1, 0, 0, 0, 0));
  EXPECT_EQ(0x112233u, PixelWord(&destination, 5, 3));

  // Blit of the whole source from the handle's own (0, 0): with origin
  // (-2, -3) that is the implementation's (2, 3), drawn at the
  // destination's (-5, 7), its implementation's (0, 0).
  destination.Fill(0);
  source.SetOrigin(-2, -3);
  EXPECT_NE(0, source.Blit(&destination, -5, 7, 0, 0, 0, 0));
  EXPECT_EQ(0x112233u, PixelWord(&destination, 0, 0));
  // A blit that ignored the source's origin would have left the pixel here, at its unshifted
  // place.
  EXPECT_EQ(0u, PixelWord(&destination, 2, 3));
}

TEST_F(SurfaceHandleTest, OriginReachesTheDeviceContextOfClassesThatHaveOne) {
  // Declared before the handles because their destructors still write to it through the spies.
  std::string log;
  cSurfaceHandle h;
  ReplaceSurfaceImplementation(&h, NewSpy(3, 32, 4, 4, &log));
  h.SetOrigin(3, 4);
  // OffsetOrigin hands the device context the resulting origin, not the step: (3, 4) plus (1, 1)
  // is logged as "4,5".
  EXPECT_EQ(7, h.OffsetOrigin(1, 1));
  EXPECT_EQ("dcorigin 3,4;dcorigin 4,5;", log);
  log.clear();
  cSurfaceHandle memory;
  // Class code 1 has no device context, so SetDCOrigin is not called and OffsetOrigin returns 0
  // instead of the spy's 7.
  ReplaceSurfaceImplementation(&memory, NewSpy(1, 32, 4, 4, &log));
  memory.SetOrigin(3, 4);
  EXPECT_EQ(0, memory.OffsetOrigin(1, 1));
  EXPECT_EQ("", log);
}

// ---- Creation and copies ----

TEST_F(SurfaceHandleTest, CreateRaisesSizesToOneAndRecordsFailures) {
  cSurfaceHandle prototype;  // empty
  cSurfaceHandle* memory32 = nullptr;
  GetSurfacePrototype(&memory32, 32, SURF_TYPE_MEMORY, SURF_DRIVER_NONE);

  cSurfaceHandle h;
  // Both sizes are below 1 and are raised to 1 each on its own: 0 and -5 give a 1x1 surface.
  EXPECT_NE(nullptr, h.Create(0, -5, memory32));
  EXPECT_EQ(1, h.GetWidth());
  EXPECT_EQ(1, h.GetHeight());
  EXPECT_EQ(32, h.GetDepth());
  EXPECT_EQ(0, h.GetLastError());

  // From an empty prototype, a null one, and when memory runs out: empty
  // with the memory error.
  const std::vector<std::pair<const char*, std::function<cSurfaceImplementation*()>>> failures = {
      {"empty prototype", [&] { return h.Create(4, 4, &prototype); }},
      {"null prototype", [&] { return h.Create(4, 4, nullptr); }},
      {"out of memory",
       [&] {
         // Fails from the first allocation onwards, with far more failures than one Create uses
         // up. They are cleared before the lambda returns, so that the next successful Create can
         // get memory.
         velm::InjectAllocFailures(0, 1000);
         cSurfaceImplementation* result = h.Create(64, 64, memory32);
         velm::ClearAllocFailures();
         return result;
       }},
  };
  for (const auto& failure : failures) {
    // Each round starts from a valid surface. The checks below then prove that a failed Create
    // drops the old surface, not just that it made no new one.
    ASSERT_NE(nullptr, h.Create(2, 2, memory32));
    EXPECT_EQ(nullptr, failure.second()) << failure.first;
    EXPECT_EQ(0, h.IsValid()) << failure.first;
    EXPECT_EQ(ERR_NO_MEMORY, h.GetLastError()) << failure.first;
  }
  // The next success clears the error.
  EXPECT_NE(nullptr, h.Create(2, 2, memory32));
  EXPECT_EQ(0, h.GetLastError());
}

TEST_F(SurfaceHandleTest, CreateMayUseTheHandleItselfAsPrototype) {
  // Freed blocks become inaccessible: reading the old implementation after
  // releasing it would fault.
  velm::SetGuardPageMode(true);
  cSurfaceHandle h;
  MakeSurface(&h, 16, 3, 3);
  EXPECT_NE(nullptr, h.Create(6, 2, &h));
  EXPECT_EQ(6, h.GetWidth());
  EXPECT_EQ(2, h.GetHeight());
  // The depth can come from nowhere but the handle's old implementation, so that one has to be
  // used before it is let go.
  EXPECT_EQ(16, h.GetDepth());
}

TEST_F(SurfaceHandleTest, SmallSurfacesOfModulePrototypesAreMadeAsDIBSections) {
  struct Case {
    int code;
    bool libraryType5Handle;  // the prototype is the library's own type-5 handle of the driver
    int width, height;
    int type, driver;  // of the created surface
  };
  // The limit is 8 in both directions: 8x8 becomes a DIB section, while 9x8 and 8x9 keep the
  // module type because one side is over it. Codes 11 and 25 (types 6 and 8) keep their type even
  // at 8x8, and so does type 5 when the prototype is the library's own handle.
  const Case cases[] = {
      {9, false, 8, 8, SURF_TYPE_DIBSECTION, 0},    {9, false, 9, 8, 4, SURF_DRIVER_D3D9},
      {9, false, 8, 9, 4, SURF_DRIVER_D3D9},        {13, false, 1, 1, SURF_TYPE_DIBSECTION, 0},
      {21, false, 8, 8, SURF_TYPE_DIBSECTION, 0},   {10, false, 8, 8, SURF_TYPE_DIBSECTION, 0},
      {10, true, 8, 8, 5, SURF_DRIVER_D3D9},        {14, true, 8, 8, 5, SURF_DRIVER_D3D8},
      {22, false, 4, 4, SURF_TYPE_DIBSECTION, 0},   {11, false, 8, 8, 6, SURF_DRIVER_D3D9},
      {25, false, 8, 8, 8, SURF_DRIVER_D3D11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("class code " + std::to_string(c.code) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height) + (c.libraryType5Handle ? " library handle" : ""));
    // Repeats the split of the class codes by driver number: up to 12 is 5, up to 16 is 6, above
    // that 7. It is needed to ask for the right library handle.
    const int driver = c.code <= 12 ? 5 : c.code <= 16 ? 6 : 7;
    cSurfaceHandle own;
    // Code 10 occurs with both kinds of handle at 8x8 and gives different types, so the exception
    // depends on which handle is the prototype and not on what it holds.
    cSurfaceHandle* prototype = c.libraryType5Handle ? velm::ModulePrototypeHandle(driver, 5) : &own;
    ASSERT_NE(nullptr, prototype);
    // A plain store releases nothing, so the handle must not own an implementation at this point.
    // The spy has no pixels, as a prototype supplies just the class and the depth.
    prototype->implementation = NewSpy(c.code, 16, 0, 0);
    cSurfaceHandle h;
    EXPECT_NE(nullptr, h.Create(c.width, c.height, prototype));
    EXPECT_EQ(c.type, h.GetType());
    EXPECT_EQ(c.driver, h.GetDriver());
    EXPECT_EQ(16, h.GetDepth());
    EXPECT_EQ(c.width, h.GetWidth());
    prototype->implementation->Release();
    // The library's handle lives on after the test and must not keep a pointer to the released
    // spy. The local handle needs this too, or its destructor would release the spy a second time.
    prototype->implementation = velm::ErrorSurface();
  }
}

TEST_F(SurfaceHandleTest, TypeAndDriverComeFromTheClassCode) {
  // Codes 9 to 12, 13 to 16 and 21 to 24 each run through types 4 to 7, for drivers 5, 6 and 7;
  // code 25 adds type 8 to the last. So code 14 is type 5 of driver 6. The codes tested just
  // outside these runs (8, 17, 20, 26) must give 0 for both.
  const struct {
    int code, type, driver;
  } cases[] = {
      {0, 0, 0},  {1, 0, 0},  {2, 0, 0},  {3, 1, 0},  {4, 2, 0},  {5, 1, 0},  {6, 0, 0},  {8, 0, 0},
      {9, 4, 5},  {10, 5, 5}, {11, 6, 5}, {12, 7, 5}, {13, 4, 6}, {14, 5, 6}, {15, 6, 6}, {16, 7, 6},
      {17, 0, 0}, {20, 0, 0}, {21, 4, 7}, {22, 5, 7}, {23, 6, 7}, {24, 7, 7}, {25, 8, 7}, {26, 0, 0},
  };
  for (const auto& c : cases) {
    cSurfaceHandle h;
    ReplaceSurfaceImplementation(&h, NewSpy(c.code, 32, 0, 0));
    EXPECT_EQ(c.type, h.GetType()) << "class code " << c.code;
    EXPECT_EQ(c.driver, h.GetDriver()) << "class code " << c.code;
  }
}

TEST_F(SurfaceHandleTest, CreateCopyCopiesOrStretchesAndMayCopyItself) {
  cSurfaceHandle source;
  MakeSurface(&source, 24, 4, 2);
  source.Fill(0x0000FF);
  // One odd pixel in the bottom right corner shows whether the whole source was copied and which
  // way round.
  source.implementation->SetPixel(3, 1, 0x00FF00);
  // The source's origin must not shift or cut what is copied; the expected pixels below are at
  // their unshifted places.
  source.SetOrigin(5, 5);

  cSurfaceHandle copy;
  copy.SetOrigin(1, 2);
  // A size of -1 stands for the source's own width and height.
  EXPECT_NE(0, copy.CreateCopy(&source, -1, -1));
  EXPECT_EQ(4, copy.GetWidth());
  EXPECT_EQ(2, copy.GetHeight());
  EXPECT_EQ(24, copy.GetDepth());
  EXPECT_EQ(0x00FF00u, PixelWord(&copy, 3, 1));
  EXPECT_EQ(0x0000FFu, PixelWord(&copy, 0, 0));
  POINT origin;
  copy.GetOrigin(&origin);
  EXPECT_EQ(1, origin.x);  // the origin is not changed
  EXPECT_EQ(2, origin.y);

  // Doubled in both directions.
  cSurfaceHandle stretched;
  // At double size each source pixel covers 2x2: (3, 1) fills x 6 to 7 and y 2 to 3, so (7, 3) is
  // green, while (5, 1) comes from (2, 0) and is red.
  EXPECT_NE(0, stretched.CreateCopy(&source, 8, 4));
  EXPECT_EQ(8, stretched.GetWidth());
  EXPECT_EQ(0x00FF00u, PixelWord(&stretched, 7, 3));
  EXPECT_EQ(0x0000FFu, PixelWord(&stretched, 5, 1));

  // The source may be the handle itself.
  EXPECT_NE(0, copy.CreateCopy(&copy, 2, 1));
  EXPECT_EQ(2, copy.GetWidth());
  EXPECT_EQ(0x0000FFu, PixelWord(&copy, 0, 0));

  // An empty source empties the handle without an error.
  cSurfaceHandle empty;
  // Differs from Create, which records the memory error for an empty prototype: here the result is
  // 0 and the handle ends up empty, but the last error stays 0.
  EXPECT_EQ(0, copy.CreateCopy(&empty, -1, -1));
  EXPECT_EQ(0, copy.IsValid());
  EXPECT_EQ(0, copy.GetLastError());
}

TEST_F(SurfaceHandleTest, CopiedAndAssignedHandlesOwnTheirOwnPixels) {
  std::string log;
  cSurfaceHandle* original = NewSurfaceHandle();
  ReplaceSurfaceImplementation(original, NewSpy(1, 32, 3, 3, &log));
  original->Fill(0x010203);
  {
    cSurfaceHandle constructed(*original);
    cSurfaceHandle assigned;
    // Gives the target an older surface of another depth and size, so the assignment has to
    // replace the format too. Pixel (2, 2), read below, does not even exist in the 2x2 surface.
    MakeSurface(&assigned, 8, 2, 2);
    assigned = *original;
    assigned = assigned;  // keeps its pixels
    EXPECT_EQ(0x010203u, PixelWord(&assigned, 2, 2));
    for (cSurfaceHandle* h : {&constructed, &assigned}) {
      EXPECT_NE(original->implementation, h->implementation);
      EXPECT_EQ(0x010203u, PixelWord(h, 2, 2));
      // Painting the copy white would show up in the original if the two shared their pixels.
      h->Fill(0xFFFFFF);
    }
    EXPECT_EQ(0x010203u, PixelWord(original, 1, 1));
    // Cleared as the last statement of the block, so that the log holds just what the two
    // destructors do. No handle is being watched, hence "other" in the expected text.
    log.clear();
  }
  // The two copies (each a copy of the spy) released their own
  // implementations once each; the original is untouched and still usable.
  EXPECT_EQ("remove 0 other 0;release;remove 0 other 0;release;", log);
  EXPECT_EQ(0x010203u, PixelWord(original, 0, 0));
  DeleteSurfaceHandle(original);
}

TEST_F(SurfaceHandleTest, ReplacingTheImplementationReleasesTheOldOneOnce) {
  std::string log;
  cSurfaceHandle h;
  SpySurface* first = NewSpy(1, 32, 2, 2, &log);
  ReplaceSurfaceImplementation(&h, first);
  // Releasing the old object first would leave the handle with a dead one, as old and new are the
  // same.
  ReplaceSurfaceImplementation(&h, first);  // the same object: kept
  EXPECT_EQ("", log);
  ReplaceSurfaceImplementation(&h, NewSpy(1, 32, 2, 2, &log));
  EXPECT_EQ("release;", log);
  // Null does not end up in the handle: the old implementation is released and the handle becomes
  // an empty one.
  ReplaceSurfaceImplementation(&h, nullptr);
  EXPECT_EQ("release;release;", log);
  EXPECT_EQ(0, h.IsValid());
}

TEST_F(SurfaceHandleTest, DestructionRemovesTheRestoreCallbackBeforeReleasing) {
  std::string log;
  auto* h = new cSurfaceHandle();
  // Must be set before the callback calls, which compare their handle with it when they write the
  // log.
  SpySurface::watched = h;
  ReplaceSurfaceImplementation(h, NewSpy(9, 32, 2, 2, &log));
  h->SetRestoreCallback([](int, intptr_t) {}, 42);
  EXPECT_EQ("set this 42;", log);
  log.clear();
  // The order matters because the registration names this handle: the implementation has to forget
  // it while both still exist. The destructor passes a null callback and 0, not the 42 used when
  // the callback was set.
  delete h;
  EXPECT_EQ("remove 0 this 0;release;", log);
  // A later handle could get the same address and would then be logged as "this".
  SpySurface::watched = nullptr;
}

// ---- Palettes and transparency ----

TEST_F(SurfaceHandleTest, PaletteMethodsRefuseDeepSurfacesWithTheFormatError) {
  cSurfaceHandle eight, deep;
  MakeSurface(&eight, 8, 4, 4);
  MakeSurface(&deep, 24, 4, 4);
  // Borrowed from the surface and not freed here. Just the first entry of the table uses the
  // pointer, before a later entry sets another palette on the same surface.
  SharedPalette* palette = eight.GetPalette();
  ASSERT_NE(nullptr, palette);
  LogPalette256 logPalette = {0x300, 256, {}};
  std::memcpy(logPalette.palPalEntry, palette->entries, sizeof(logPalette.palPalEntry));
  HPALETTE gdiPalette = CreatePalette(reinterpret_cast<LOGPALETTE*>(&logPalette));
  ASSERT_NE(nullptr, gdiPalette);

  const std::vector<std::pair<const char*, std::function<int(cSurfaceHandle*)>>> calls = {
      {"SetPalette", [&](cSurfaceHandle* h) { return h->SetPalette(palette, 0); }},
      {"SetLogPalette",
       [&](cSurfaceHandle* h) { return h->SetLogPalette(reinterpret_cast<LOGPALETTE*>(&logPalette), 0); }},
      {"SetPaletteFromSurface", [&](cSurfaceHandle* h) { return h->SetPaletteFromSurface(&eight, 0); }},
      {"SetPaletteFromHPALETTE", [&](cSurfaceHandle* h) { return h->SetPaletteFromHPALETTE(gdiPalette, 0); }},
  };
  for (const auto& call : calls) {
    // The error is reset by hand before each call, so a value left by the previous entry can't
    // pass for this one's.
    deep.lastError = 0;
    EXPECT_EQ(0, call.second(&deep)) << call.first;
    EXPECT_EQ(ERR_SURFACE_REFUSED, deep.GetLastError()) << call.first;
    eight.lastError = 0;
    EXPECT_NE(0, call.second(&eight)) << call.first;
    EXPECT_EQ(0, eight.GetLastError()) << call.first;
  }
  DeleteObject(gdiPalette);
}

TEST_F(SurfaceHandleTest, SetPaletteFromHPALETTEReportsMemoryFailure) {
  cSurfaceHandle eight;
  MakeSurface(&eight, 8, 4, 4);
  // Two failures cover a request and its one retry; with a single one the retry could still
  // succeed.
  velm::InjectAllocFailures(0, 2);
  EXPECT_EQ(0, eight.SetPaletteFromHPALETTE(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0));
  EXPECT_EQ(ERR_NO_MEMORY, eight.GetLastError());
}

TEST_F(SurfaceHandleTest, TransparentColourMinusOneOnlyMarksNoTransparentColour) {
  std::string log;
  cSurfaceHandle h;
  ReplaceSurfaceImplementation(&h, NewSpy(1, 32, 2, 2, &log));
  h.SetTransparentColor(0x0000FF);
  EXPECT_EQ("none 0;transparent 255;", log);
  log.clear();
  // The special value sets the "none" flag and never reaches SetTransparentColor, so the colour
  // set before is kept and still returned below.
  h.SetTransparentColor(0xFFFFFFFF);
  EXPECT_EQ("none 1;", log);
  EXPECT_EQ(0x0000FFu, h.GetTransparentColor());
}

TEST_F(SurfaceHandleTest, ScreenModeIsCopiedOnlyBetweenHandlesOfTheSameTypeAndDriver) {
  std::string log;
  // A result of 0 means copied. Otherwise it is this handle's type if the types differ, or its
  // driver if the types agree: code 3 from 4 gives type 1, and code 9 from 13 (both type 4) gives
  // driver 5.
  struct Case {
    int ownCode, otherCode, result;
    bool copied;
  } cases[] = {
      {3, 3, 0, true},    // both DIB sections
      {3, 4, 1, false},   // types differ: this handle's type
      {9, 13, 5, false},  // same type 4, drivers differ: this handle's driver
      {9, 9, 0, true},
  };
  for (const Case& c : cases) {
    cSurfaceHandle own, other;
    ReplaceSurfaceImplementation(&own, NewSpy(c.ownCode, 32, 0, 0, &log));
    // This spy gets no log, so a "copymode" in the string can have come from the receiving handle
    // alone.
    ReplaceSurfaceImplementation(&other, NewSpy(c.otherCode, 32, 0, 0));
    // The destructor of the previous round's handle wrote to the same string.
    log.clear();
    EXPECT_EQ(c.result, own.CopyScreenModeFrom(&other)) << c.ownCode << " from " << c.otherCode;
    EXPECT_EQ(c.copied ? "copymode;" : "", log) << c.ownCode << " from " << c.otherCode;
  }
}

// ---- Alpha views, crops and the fast pixel methods ----

TEST_F(SurfaceHandleTest, AlphaViewShowsThePlaneInPlace) {
  cSurfaceHandle h;
  MakeSurface(&h, 32, 5, 3);
  EXPECT_EQ(nullptr, h.NewAlphaView());
  uint8_t* plane = h.CreateAlpha();
  ASSERT_NE(nullptr, plane);
  EXPECT_EQ(0, plane[0]);
  cSurfaceHandle* view = h.NewAlphaView();
  ASSERT_NE(nullptr, view);
  EXPECT_EQ(5, view->GetWidth());
  EXPECT_EQ(3, view->GetHeight());
  EXPECT_EQ(8, view->GetDepth());
  // On an 8-bit view one pixel is one byte, so the raw fill of a 1x1 rectangle changes exactly one
  // byte of the plane. It is found at row 2 times the pitch plus 4; the pitch is used because a
  // row may be longer than its 5 pixels.
  view->FillRectRaw(4, 2, 1, 1, 0x80);
  EXPECT_EQ(0x80, plane[2 * h.GetAlphaPitch() + 4]);
  DeleteSurfaceHandle(view);
  // The plane belongs to the surface, not the view.
  EXPECT_EQ(plane, h.GetAlphaBuffer());
  EXPECT_EQ(0x80, plane[2 * h.GetAlphaPitch() + 4]);
}

TEST_F(SurfaceHandleTest, CropToOpaqueBoundsKeepsTheOpaquePart) {
  cSurfaceHandle h;
  MakeSurface(&h, 32, 10, 8);
  h.Fill(0);
  // Covers x 3 to 4 and y 2 to 4. The right and bottom bounds are exclusive, which gives (3, 2, 5,
  // 5) and a cropped size of 2x3. The black around it counts as transparent.
  h.FillRect(3, 2, 2, 3, 0x00AA00);
  h.implementation->SetPixel(4, 4, 0x0000CC);
  RECT bounds = {};
  EXPECT_EQ(1, h.CropToOpaqueBounds(&bounds));
  EXPECT_EQ(3, bounds.left);
  EXPECT_EQ(2, bounds.top);
  EXPECT_EQ(5, bounds.right);
  EXPECT_EQ(5, bounds.bottom);
  EXPECT_EQ(2, h.GetWidth());
  EXPECT_EQ(3, h.GetHeight());
  // The marked pixel moves with the crop: (4, 4) less the corner (3, 2) is (1, 2).
  EXPECT_EQ(0x0000CCu, PixelWord(&h, 1, 2));
  // Already as small as its opaque part.
  EXPECT_EQ(0, h.CropToOpaqueBounds());
  EXPECT_EQ(2, h.GetWidth());
}

// The copy into the cropped surface needs an alpha plane; when it cannot be
// made the crop fails and the surface keeps its size and pixels.
TEST_F(SurfaceHandleTest, CropToOpaqueBoundsReportsAFailedCopy) {
  int failures = 0;
  // Each round lets one more allocation through before all later ones fail, so the crop is stopped
  // at each of its allocations in turn until it has all it needs.
  for (int skip = 0; skip < 20; ++skip) {
    SCOPED_TRACE("allocations before the failures: " + std::to_string(skip));
    cSurfaceHandle h;
    MakeSurface(&h, 32, 10, 8);
    h.Fill(0);
    h.FillRect(3, 2, 2, 3, 0x00AA00);
    uint8_t* plane = h.implementation->CreateAlphaPlane();
    ASSERT_NE(nullptr, plane);
    for (int y = 2; y < 5; ++y)
      for (int x = 3; x < 5; ++x) plane[y * h.GetAlphaPitch() + x] = 255;
    // Set after the surface and its plane are made, so the failures hit the crop alone, and
    // cleared right after it so the checks and the next round can allocate.
    velm::InjectAllocFailures(skip, 1000);
    const int done = h.CropToOpaqueBounds();
    velm::ClearAllocFailures();
    if (done) {
      EXPECT_EQ(2, h.GetWidth());
      EXPECT_EQ(0x00AA00u, PixelWord(&h, 1, 2));
      ASSERT_NE(nullptr, h.GetAlphaBuffer());
      EXPECT_EQ(255, h.GetAlphaBuffer()[0]);
    } else {
      ++failures;
      EXPECT_EQ(0x40000000, h.GetLastError());
      EXPECT_EQ(10, h.GetWidth());
      EXPECT_EQ(0x00AA00u, PixelWord(&h, 4, 4));
    }
  }
  // If no round had failed, the checks in the else branch would never have run and the test would
  // prove nothing.
  EXPECT_GT(failures, 0);
}

TEST_F(SurfaceHandleTest, FastPixelMethodsStayInsideTheSurface) {
  velm::SetGuardPageMode(true);
  for (int depth : {8, 16, 24, 32}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    cSurfaceHandle h;
    MakeSurface(&h, depth, 7, 5);
    h.Fill(0);  // the raw fill counts bytes, so it would leave most of a deep row as the block held it
    h.SetPixelFast(6, 4, 0xFFFFFF);
    // A 16-bit surface keeps five or six bits of each channel, so the low three bits are left out
    // of the comparison for all depths.
    EXPECT_EQ(0xF8F8F8u, h.GetPixelFast(6, 4) & 0xF8F8F8);
    // Has the nearest neighbours of the valid area as well as far points. Some would still give an
    // address inside the block if just the offset were checked: (7, 0) can run on into the next
    // row. (-100000, 2) names a valid row but lies far before the block.
    const POINT outside[] = {{-1, 0}, {7, 0}, {0, 5}, {6, 5}, {7, 4}, {0, -1}, {1 << 20, 1 << 20}, {-100000, 2}};
    for (POINT p : outside) {
      h.SetPixelFast(p.x, p.y, 0xFFFFFF);
      h.SetPixelIndexFast(p.x, p.y, 0xFF);
      EXPECT_EQ(0u, h.GetPixelFast(p.x, p.y)) << p.x << "," << p.y;
      EXPECT_EQ(0, h.GetPixelIndexFast(p.x, p.y)) << p.x << "," << p.y;
    }
    // Nothing but the one pixel changed.
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x)
        if (x != 6 || y != 4) {
          ASSERT_EQ(0u, PixelWord(&h, x, y)) << x << "," << y;
        }
  }
}

TEST_F(SurfaceHandleTest, IndexFastMethodsAreForEightBitSurfacesOnly) {
  cSurfaceHandle eight, deep;
  MakeSurface(&eight, 8, 4, 4);
  MakeSurface(&deep, 32, 4, 4);
  eight.FillRaw(0);
  deep.Fill(0);  // the raw fill counts bytes: on 32 bits it would clear only the first pixel of each row
  eight.SetPixelIndexFast(1, 2, 77);
  deep.SetPixelIndexFast(1, 2, 77);
  EXPECT_EQ(77, eight.GetPixelIndexFast(1, 2));
  // On the 32-bit surface the index write does nothing and the index read returns 0; the next
  // check confirms through the pixel itself that nothing was written.
  EXPECT_EQ(0, deep.GetPixelIndexFast(1, 2));
  EXPECT_EQ(0u, PixelWord(&deep, 1, 2));
}

// ---- Clipping a device context ----

TEST_F(SurfaceHandleTest, SelectClipToDCNarrowsTheDCAndRestoreUndoesIt) {
  cSurfaceHandle h;
  MakeSurface(&h, 32, 40, 30);
  h.SetOrigin(5, 5);
  h.SetClipRect(10, 10, 20, 10);  // implementation (5, 5, 20, 10)
  HDC dc = CreateCompatibleDC(nullptr);
  // A new memory DC holds a 1x1 bitmap, which would cut every clip box to one pixel. The larger
  // bitmap makes room for the rectangles checked below.
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 100, 100);
  HGDIOBJ previous = SelectObject(dc, bitmap);

  HRGN saved = h.SelectClipToDC(dc);
  EXPECT_EQ(nullptr, saved);  // the DC had no clip region
  RECT box = {};
  GetClipBox(dc, &box);
  // The box is in the handle's coordinates, not the implementation's: it starts at (10, 10), and
  // 10 + 20 and 10 + 10 give the right and bottom edges.
  EXPECT_EQ(10, box.left);
  EXPECT_EQ(10, box.top);
  EXPECT_EQ(30, box.right);
  EXPECT_EQ(20, box.bottom);
  h.RestoreDCClip(dc, saved);
  HRGN probe = CreateRectRgn(0, 0, 0, 0);
  // GetClipRgn returns 0 when a DC has no clip region, so the restore removed the region and did
  // not leave a large one behind. It needs an existing region to write to, hence the probe.
  EXPECT_EQ(0, GetClipRgn(dc, probe));

  // A DC that had a clip region gets it back.
  HRGN region = CreateRectRgn(0, 0, 15, 15);
  // SelectClipRgn takes a copy, so the region can be deleted straight away.
  SelectClipRgn(dc, region);
  DeleteObject(region);
  saved = h.SelectClipToDC(dc);
  ASSERT_NE(nullptr, saved);
  GetClipBox(dc, &box);
  // The two areas are intersected: x 10 to 30 with x 0 to 15 leaves 10 to 15. Had the handle's
  // rectangle replaced the region, the right edge would be 30.
  EXPECT_EQ(15, box.right);
  EXPECT_EQ(10, box.left);
  h.RestoreDCClip(dc, saved);
  GetClipBox(dc, &box);
  EXPECT_EQ(0, box.left);
  EXPECT_EQ(15, box.right);

  DeleteObject(probe);
  // A bitmap can't be deleted while it is selected into a DC, so the old one is put back first.
  SelectObject(dc, previous);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace
