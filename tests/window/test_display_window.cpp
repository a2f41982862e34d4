// Display windows: sizes from the description, size clamping, failures,
// cascaded destruction, the sprite pool and main-surface ownership, layer
// records and the message-filter hook in a modal dialog.
#include <windows.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "media/media_context.h"
#include "surface/memory_surfaces.h"
#include "velm/display_window.h"
#include "velm/media.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"
#include "window/display_window.h"
#include "window/test_window.h"

namespace {

using velmtest::WindowTest;

// A negative size in the description asks for that client area. With -640 by -480 the client is
// 640 by 480, and the outer window is larger by its borders and caption.
TEST_F(WindowTest, NegativeSizeIsTheClientSize) {
  DisplayWindow* window = Make(-640, -480, WS_OVERLAPPEDWINDOW, kWindowKindDrawing, 0);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(velmtest::ClientSize(window), SIZE({640, 480}));
  EXPECT_EQ(window->playfieldWidth, 640);
  EXPECT_EQ(window->playfieldHeight, 480);
  RECT outer;
  GetWindowRect(window->window, &outer);
  // The frame size is outer size minus client size on each axis, so client plus frame gives the
  // outer size. The next test builds its SetWindowPos size that way.
  EXPECT_EQ(window->frameWidth, outer.right - outer.left - 640);
  EXPECT_EQ(window->frameHeight, outer.bottom - outer.top - 480);
  EXPECT_EQ(FindDisplayWindow(window->window), window);
  // The record's address sits in the window's extra bytes at offset 0, so a class used for display
  // windows must reserve room for a pointer there.
  EXPECT_EQ(GetWindowLongPtrW(window->window, 0), reinterpret_cast<LONG_PTR>(window));
  EXPECT_TRUE(window->flags & kWindowOwnDC);
  EXPECT_NE(window->windowDC, nullptr);
  // A drawing window starts with an update list that exists but is empty; a window made with kind
  // 0 gets null instead.
  ASSERT_NE(GetUpdateList(window), nullptr);
  EXPECT_EQ(GetUpdateList(window)->count, 0);
  DestroyDisplayWindow(window);
  EXPECT_EQ(context_->windows.GetCount(), 0);
}

// Both passes ask for a 500 by 400 client area through plain Win32. Without the stretch flag the
// window returns to its 320 by 240 playfield; with it the new size stands.
TEST_F(WindowTest, DrawingWindowSnapsBackToItsPlayfieldUnlessItStretches) {
  for (unsigned flags : {0u, static_cast<unsigned>(kWindowStretch)}) {
    DisplayWindow* window = Make(-320, -240, WS_OVERLAPPEDWINDOW, kWindowKindDrawing, flags);
    ASSERT_NE(window, nullptr);
    SetWindowPos(window->window, nullptr, 0, 0, 500 + window->frameWidth, 400 + window->frameHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const SIZE expected = flags ? SIZE{500, 400} : SIZE{320, 240};
    EXPECT_EQ(velmtest::ClientSize(window), expected) << "flags " << flags;
    // A client size given to SetWindowSize; 0x8000 keeps the width.
    SetWindowSize(window, 0x8000, -200);
    // The height -200 is again a client height. The width stays as the resize left it, so the
    // results are 320 by 200 and 500 by 200: this call, unlike SetWindowPos, does change a window
    // that cannot stretch.
    EXPECT_EQ(velmtest::ClientSize(window), SIZE({expected.cx, 200})) << "flags " << flags;
    DestroyDisplayWindow(window);
  }
}

TEST_F(WindowTest, FailedCreationReturnsNullWithTheReason) {
  WindowDesc desc = Desc(-100, -100, WS_OVERLAPPEDWINDOW, kWindowKindDrawing, 0);
  // Clearing the thread's last error first proves that the value read afterwards was set by the
  // failed call and is not left over.
  SetLastError(0);
  EXPECT_EQ(CreateDisplayWindowW(nullptr, &desc), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CreateDisplayWindowW(context_, nullptr), nullptr);
  desc.className = L"NoSuchClassAnywhere";
  SetLastError(0);
  EXPECT_EQ(CreateDisplayWindowW(context_, &desc), nullptr);
  // Only a nonzero reason is required here, because it comes from the failed window creation and
  // not from an argument check.
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_EQ(context_->windows.GetCount(), 0) << "no record is left behind";
  // An MDI child without an MDI frame to hold it.
  desc.className = velmtest::kClassName;
  desc.flags = kWindowMdiChild;
  EXPECT_EQ(CreateDisplayWindowW(context_, &desc), nullptr);
  EXPECT_EQ(context_->windows.GetCount(), 0);
}

// Three records form a chain through their parent handles, and only the outermost is destroyed by
// name. The count must fall from 3 to 0 in that one call.
TEST_F(WindowTest, DestroyingAFrameDestroysTheWindowsInsideItFirst) {
  DisplayWindow* frame = Make(-200, -200, WS_OVERLAPPEDWINDOW, kWindowKindDrawing, 0);
  ASSERT_NE(frame, nullptr);
  WindowDesc inner = Desc(-50, -50, WS_CHILD, kWindowKindDrawing, 0);
  inner.parent = frame->window;
  DisplayWindow* child = CreateDisplayWindowW(context_, &inner);
  ASSERT_NE(child, nullptr);
  inner.parent = child->window;
  DisplayWindow* grandchild = CreateDisplayWindowW(context_, &inner);
  ASSERT_NE(grandchild, nullptr);
  // The handles are copied out now because the records that hold them no longer exist after the
  // destroy call.
  const HWND handles[] = {frame->window, child->window, grandchild->window};
  EXPECT_EQ(context_->windows.GetCount(), 3);
  DestroyDisplayWindow(frame);
  EXPECT_EQ(context_->windows.GetCount(), 0);
  for (HWND handle : handles) EXPECT_FALSE(IsWindow(handle));
}

// Covers both ways to put a record on a window made elsewhere. Destroying the record removes it
// from the context, but the window itself must survive.
TEST_F(WindowTest, AttachedAndAdoptedWindowsAreLeftStandingAndGetNoKeptDC) {
  HWND own = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 120, 90, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(own, nullptr);
  DisplayWindow* attached = AttachDisplayWindowW(context_, own);
  ASSERT_NE(attached, nullptr);
  EXPECT_TRUE(attached->flags & kWindowAttached);
  EXPECT_FALSE(attached->flags & kWindowOwnDC);
  // A WS_POPUP window without a border is all client area, so the playfield equals the 120 by 90
  // given at creation.
  EXPECT_EQ(attached->playfieldWidth, 120);
  EXPECT_EQ(attached->playfieldHeight, 90);
  // With kWindowOwnDC clear there is no DC held for the record's lifetime, so each one obtained
  // here has to be paired with a release.
  HDC dc = GetDisplayWindowDC(attached);
  EXPECT_NE(dc, nullptr);
  ReleaseDisplayWindowDC(attached, dc);
  DestroyDisplayWindow(attached);
  EXPECT_TRUE(IsWindow(own));

  WindowDesc desc = Desc(-10, -10, 0, 0, 0);
  // The size field selects the adopting form of the description, and the adopt field then supplies
  // the window. The same handle can be used again only because destroying the attached record left
  // it alive.
  desc.size = kWindowDescSizeAdopt;
  desc.adopt = own;
  DisplayWindow* adopted = CreateDisplayWindowW(context_, &desc);
  ASSERT_NE(adopted, nullptr);
  EXPECT_EQ(adopted->window, own);
  EXPECT_TRUE(adopted->flags & kWindowAdopted);
  EXPECT_FALSE(adopted->flags & kWindowOwnDC);
  DestroyDisplayWindow(adopted);
  EXPECT_TRUE(IsWindow(own));
  EXPECT_EQ(context_->windows.GetCount(), 0);
  // Neither record destroyed the window, so the test that created it has to.
  DestroyWindow(own);
}

TEST_F(WindowTest, MdiFrameMakesItsClientAndHoldsItsChildren) {
  DisplayWindow* frame = Make(-300, -200, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, kWindowMdiFrame);
  ASSERT_NE(frame, nullptr);
  HWND client = GetMdiClientWindow(frame);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(GetParent(client), frame->window);
  EXPECT_EQ(GetDisplayWindowMdiClient(frame), client);
  WindowDesc desc = Desc(-100, -80, WS_CHILD | WS_VISIBLE, kWindowKindDrawing, kWindowMdiChild);
  desc.parent = frame->window;
  DisplayWindow* child = CreateDisplayWindowW(context_, &desc);
  ASSERT_NE(child, nullptr);
  // The description named the frame as parent, yet the child ends up under the MDI client, which
  // is where Windows requires MDI children to live.
  EXPECT_EQ(GetParent(child->window), client);
  EXPECT_EQ(child->mdiClient, client);
  EXPECT_EQ(FindDisplayWindow(child->window), child);
  // Saved before the frame goes, since destroying the frame also removes the child's record.
  const HWND childWindow = child->window;
  DestroyDisplayWindow(frame);
  EXPECT_FALSE(IsWindow(childWindow));
  EXPECT_EQ(context_->windows.GetCount(), 0);
}

TEST_F(WindowTest, VerticalBlankOptionNeedsDirectDrawUnlessADisplayModuleDraws) {
  DisplayWindow* window = Make(-64, -64, WS_POPUP, kWindowKindDrawing, 0);
  ASSERT_NE(window, nullptr);
  // With this mode bit set, the option is accepted without any DirectDraw object being made.
  // Command 10 sets the option and command 9 reads it back.
  context_->modeWord |= kModeDisplayModule;
  EXPECT_EQ(ControlDisplayWindow(window, 10, kWindowWaitVerticalBlank), 1);
  EXPECT_EQ(ControlDisplayWindow(window, 9, 0), kWindowWaitVerticalBlank);
  EXPECT_EQ(context_->directDraw, nullptr);
  // The option is still on from the call above, so setting it again must also turn it off if no
  // DirectDraw object can be made. The outcome depends on the machine, hence a comparison and not
  // a fixed value.
  context_->modeWord &= ~kModeDisplayModule;
  ControlDisplayWindow(window, 10, kWindowWaitVerticalBlank);
  // Kept exactly when a DirectDraw object could be made.
  EXPECT_EQ((ControlDisplayWindow(window, 9, 0) & kWindowWaitVerticalBlank) != 0, context_->directDraw != nullptr);
  DestroyDisplayWindow(window);
}

// A display-mode change reaches every window of the context, with the rules
// of the new mode (a window colour's palette index exists in 8 bits only).
TEST_F(WindowTest, DisplayModeChangesReachEveryWindow) {
  DisplayWindow* a = Make(-64, -64, WS_POPUP, kWindowKindDrawing, 0);
  // The second window is not a drawing window, which shows that the mode change does not depend on
  // the kind.
  DisplayWindow* b = Make(-32, -32, WS_POPUP, 0, 0);
  ASSERT_TRUE(a && b);
  SetWindowBackColor(a, RGB(255, 255, 255));
  EXPECT_EQ(a->backIndex, 255);
  for (int mode : {kModeRGB24, kModeRGB16, kModePalette}) {
    ASSERT_EQ(SetDisplayMode(context_, mode), mode);
    EXPECT_EQ(a->modeWord, mode);
    EXPECT_EQ(b->modeWord, mode);
  }
  // The loop ended in the palette mode. In 32-bit mode the same white has no palette index, which
  // is stored as -1, where it was 255 before.
  SetDisplayMode(context_, kModeRGB32);
  SetWindowBackColor(a, RGB(255, 255, 255));
  EXPECT_EQ(a->backIndex, -1);
  DestroyDisplayWindow(b);
  DestroyDisplayWindow(a);
}

TEST_F(WindowTest, LayerRecordsAndSmallOperations) {
  DisplayWindow* window = Make(-64, -64, WS_POPUP, 0, 0);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(GetUpdateList(window), nullptr) << "only drawing windows keep a list";
  // Three records have the indexes 0 to 2. Index 3 and index -1 both give null, so a caller can
  // test the pointer instead of the range.
  SetLayerParamCount(window, 3);
  ASSERT_NE(GetLayerParams(window, 2), nullptr);
  EXPECT_EQ(GetLayerParams(window, 3), nullptr);
  EXPECT_EQ(GetLayerParams(window, -1), nullptr);
  EXPECT_EQ(GetLayerParams(window, 1)->scales[2], 1.0f);
  SetLayerParams(window, 1, 5, 6, 7);
  // This index is one past the end, so the write must be dropped: record 1 still holds the flags
  // 7, and record 0 still has effect 0.
  SetLayerParams(window, 3, 8, 8, 8);
  EXPECT_EQ(GetLayerParams(window, 1)->flags, 7);
  EXPECT_EQ(GetLayerParams(window, 0)->effect, 0);
  RECT playfield;
  EXPECT_EQ(GetPlayfieldRect(window, &playfield)->right, 64);
  EXPECT_EQ(ControlDisplayWindow(window, 9, 0), 0);
  // The call returns 1 for switching off as well as on, so the state has to be read through
  // command 9, which shows the suspended bit only while presenting is off.
  EXPECT_EQ(EnableWindowPresent(window, 0), 1);
  EXPECT_EQ(ControlDisplayWindow(window, 9, 0), kWindowPresentSuspended);
  EXPECT_EQ(EnableWindowPresent(window, 1), 1);
  EXPECT_EQ(ControlDisplayWindow(window, 9, 0), 0);
  EXPECT_EQ(ControlDisplayWindow(nullptr, 9, 0), 0);
  DisplayModeEntry modes[8];
  // The result is the number of entries written, limited by the array's capacity: room for 8 gives
  // all 4, room for 2 gives 2.
  EXPECT_EQ(GetDisplayModeTable(modes, 8), 4);
  EXPECT_EQ(modes[1].depth, 15);
  EXPECT_EQ(GetDisplayModeTable(modes, 2), 2);
  DestroyDisplayWindow(window);
}

// Forwards every message to the library's ANSI procedure, so that a class registered with it is
// handled entirely on the narrow side.
LRESULT CALLBACK AnsiProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DisplayWindowProcA(window, message, wParam, lParam);
}

TEST_F(WindowTest, AnsiWindowsUseTheAnsiCalls) {
  WNDCLASSEXA c = {};
  c.cbSize = sizeof(c);
  c.lpfnWndProc = AnsiProcedure;
  // Reserves the pointer-sized slot at offset 0 from which the test later reads the record's
  // address.
  c.cbWndExtra = sizeof(void*);
  c.hInstance = GetModuleHandleW(nullptr);
  c.lpszClassName = "VelmTestAnsiWindow";
  RegisterClassExA(&c);
  WindowDesc desc = Desc(-120, -90, WS_OVERLAPPEDWINDOW, kWindowKindDrawing, 0);
  // The A call reads narrow strings from the same fields in which other tests pass wide ones, so
  // the strings must match the creation function that is called.
  desc.className = "VelmTestAnsiWindow";
  desc.title = "ansi";
  DisplayWindow* window = CreateDisplayWindowA(context_, &desc);
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->flags & kWindowWide);
  EXPECT_EQ(velmtest::ClientSize(window), SIZE({120, 90}));
  char title[16] = {};
  GetWindowTextA(window->window, title, sizeof(title));
  EXPECT_STREQ(title, "ansi");
  EXPECT_EQ(GetWindowLongPtrA(window->window, 0), reinterpret_cast<LONG_PTR>(window));
  DestroyDisplayWindow(window);
  EXPECT_EQ(context_->windows.GetCount(), 0);
}

// Wait cursors are counted. After two begins the first end still shows the wait cursor, and only
// the second brings the arrow back.
TEST_F(WindowTest, WaitCursorNestsAndMenuChangesTheFrame) {
  DisplayWindow* window = Make(-100, -100, WS_OVERLAPPEDWINDOW, kWindowKindDrawing, 0);
  ASSERT_NE(window, nullptr);
  HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
  EXPECT_EQ(window->cursor, arrow);
  BeginWaitCursor(window);
  BeginWaitCursor(window);
  EXPECT_EQ(window->cursor, LoadCursor(nullptr, IDC_WAIT));
  EndWaitCursor(window);
  EXPECT_EQ(window->cursor, LoadCursor(nullptr, IDC_WAIT));
  EndWaitCursor(window);
  EXPECT_EQ(window->cursor, arrow);
  // An end without a matching begin must leave the cursor alone.
  EndWaitCursor(window);
  EXPECT_EQ(window->cursor, arrow);
  // The return value is the cursor that was set before. The handle 1 is only a marker, as nothing
  // is drawn with it.
  EXPECT_EQ(SetWindowCursor(window, reinterpret_cast<HCURSOR>(1)), arrow);

  const int frame = window->frameHeight;
  HMENU menu = CreateMenu();
  AppendMenuW(menu, MF_STRING, 1, L"File");
  EXPECT_EQ(SetWindowMenu(window, menu, 7), menu);
  // The menu bar adds one row of system menu height to the frame, and taking the menu off must
  // restore the earlier value exactly.
  EXPECT_EQ(window->frameHeight, frame + GetSystemMetrics(SM_CYMENU));
  EXPECT_EQ(window->menuValue, 7);
  SetWindowMenu(window, nullptr, 0);
  EXPECT_EQ(window->frameHeight, frame);
  // Windows destroys a menu along with the window it is assigned to. This one was taken off first,
  // so the test has to destroy it.
  DestroyMenu(menu);
  DestroyDisplayWindow(window);
}

// Each refused request returns 0, and none may leave a window registered as the full-screen one.
TEST_F(WindowTest, FullScreenNeedsAWindowWithASurface) {
  DisplayWindow* window = Make(-64, -64, WS_POPUP, kWindowKindDrawing, 0);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(SetWindowFullScreen(window, 640, 480, 32), 0) << "no main surface";
  EXPECT_EQ(SetWindowFullScreen(nullptr, 640, 480, 32), 0);
  EXPECT_EQ(RestoreWindowFullScreen(), 0) << "nothing to restore";
  EXPECT_EQ(velm::FullScreenWindow(), nullptr);
  DestroyDisplayWindow(window);
}

// ---- Sprites and surfaces the window owns ----

// A buffer surface that counts its destruction and records the restore
// callbacks it is given.
class CountedSurface : public cBufferSurface {
 public:
  // The counter belongs to the test and must outlive the surface. The depth is set here so that
  // Reallocate needs only a width and height.
  explicit CountedSurface(int* deleted) : deleted_(deleted) { ChangeDepth(32); }
  // Counts before passing the flags on, because the base call may free this object and the member
  // could not be read afterwards.
  void DeleteThis(int flags) override {
    ++*deleted_;
    cBufferSurface::DeleteThis(flags);
  }
  // Records the callback and its user value without handing them to the base class, so no callback
  // is really installed.
  void SetRestoreCallback(SurfaceRestoreCallback callback, cSurfaceHandle*, intptr_t user) override {
    restoreCalls.push_back({callback, user});
  }
  std::vector<std::pair<SurfaceRestoreCallback, intptr_t>> restoreCalls;

 private:
  int* deleted_;
};

// The sprite callback appends here, so a test clears the list before it starts counting messages.
std::vector<int> g_messages;
intptr_t RecordMessage(SpriteRec*, int message, intptr_t) {
  g_messages.push_back(message);
  return 0;
}

// Both kinds of sprite content are covered: surfaces that must be deleted and an owner-draw
// callback that must be told.
TEST_F(WindowTest, RemakingTheSpritePoolReleasesEverySprite) {
  DisplayWindow* window = Make(-64, -64, WS_POPUP, kWindowKindDrawing, 0);
  ASSERT_NE(window, nullptr);
  int deleted = 0;
  g_messages.clear();
  SpriteRec* drawn = velm::AllocPoolSprite(window->sprites);
  SpriteRec* owner = velm::AllocPoolSprite(window->sprites);
  ASSERT_TRUE(drawn && owner);
  // Both surfaces share one counter, so a final count of 2 means that each was deleted.
  drawn->saveSurface = new CountedSurface(&deleted);
  drawn->transformed = new CountedSurface(&deleted);
  owner->flags = SPR_OWNER_DRAW;
  // For an owner-draw sprite this field holds a function's address and not an image, so releasing
  // the sprite must send a message through it and never free it.
  owner->drawnImage = reinterpret_cast<uintptr_t>(&RecordMessage);
  // Each sprite lists the other, so whichever is released first, the release runs with a reference
  // to it still in the other's list.
  drawn->overlaps.Add(reinterpret_cast<intptr_t>(owner));
  owner->overlaps.Add(reinterpret_cast<intptr_t>(drawn));
  EXPECT_EQ(ControlDisplayWindow(window, 1, 10), 1);
  EXPECT_EQ(deleted, 2) << "the sprites' surfaces are freed";
  EXPECT_EQ(g_messages, std::vector<int>({kSpriteMessageDestroy}));
  ASSERT_NE(window->sprites, nullptr);
  // The draw list of the new pool is empty, and the two sprite pointers from the old pool must not
  // be used any more.
  EXPECT_EQ(window->sprites->drawHead, nullptr);
  DestroyDisplayWindow(window);
}

TEST_F(WindowTest, PoolHoldsOneSpriteLessThanItsCapacityAndReusesFreedBlocks) {
  SpritePool* pool = velm::MakeSpritePool(3);
  ASSERT_NE(pool, nullptr);
  SpriteRec* a = velm::AllocPoolSprite(pool);
  SpriteRec* b = velm::AllocPoolSprite(pool);
  EXPECT_TRUE(a && b);
  EXPECT_EQ(velm::AllocPoolSprite(pool), nullptr);
  velm::ReleasePoolSprite(pool, a);
  SpriteRec* c = velm::AllocPoolSprite(pool);
  // With both sprites taken, the space left is too small for another, so the block just released
  // is the only one that can serve this request.
  EXPECT_EQ(c, a);
  velm::ReleasePoolSprite(pool, b);
  velm::ReleasePoolSprite(pool, c);
  // Everything merged back into one free block.
  EXPECT_EQ(pool->freeHead, pool->freeTail);
  // The whole pool is three records less one tag, in bytes. That missing tag is why a capacity of
  // 3 can hold only two sprites.
  EXPECT_EQ(pool->freeHead->size, 3 * sizeof(SpriteRec) - sizeof(PoolTag));
  velm::FreeSpritePool(&pool);
  // A capacity of 0 still gives a valid pool, which refuses every request, so callers need no
  // special case for it.
  SpritePool* none = velm::MakeSpritePool(0);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(velm::AllocPoolSprite(none), nullptr);
  velm::FreeSpritePool(&none);
}

// The frame runtime attaches a new main surface and then deletes the one it
// replaces: the window must not have deleted it already.
TEST_F(WindowTest, AttachingAnotherMainSurfaceLeavesThePreviousToItsOwner) {
  DisplayWindow* window = Make(-64, -64, WS_POPUP, kWindowKindDrawing, 0);
  ASSERT_NE(window, nullptr);
  int deleted = 0;
  cSurfaceHandle* first = NewSurfaceHandle();
  auto* firstSurface = new CountedSurface(&deleted);
  // The two surfaces differ in both width and height, so the playfield size shows which one is
  // attached.
  firstSurface->Reallocate(40, 30);
  ReplaceSurfaceImplementation(first, firstSurface);
  cSurfaceHandle* second = NewSurfaceHandle();
  auto* secondSurface = new CountedSurface(&deleted);
  secondSurface->Reallocate(50, 20);
  ReplaceSurfaceImplementation(second, secondSurface);
  EXPECT_EQ(AttachWindowSurface(window, first), 1);
  EXPECT_EQ(window->playfieldWidth, 40);
  EXPECT_TRUE(firstSurface->restoreCalls.empty()) << "no surface was attached before";
  EXPECT_EQ(AttachWindowSurface(window, second), 1);
  EXPECT_EQ(deleted, 0) << "the replaced surface stays its owner's";
  // On replacement the new surface is given a null callback with the previous handle as its user
  // value. The first attachment made no such call because there was no previous surface.
  ASSERT_EQ(secondSurface->restoreCalls.size(), 1u);
  EXPECT_EQ(secondSurface->restoreCalls[0].first, nullptr);
  EXPECT_EQ(secondSurface->restoreCalls[0].second, reinterpret_cast<intptr_t>(first));
  EXPECT_EQ(GetWindowSurface(window, 0), second);
  EXPECT_EQ(window->playfieldHeight, 20);
  EXPECT_TRUE(window->flags & kWindowSurfaceAttached);
  DeleteSurfaceHandle(first);
  EXPECT_EQ(deleted, 1);
  DetachWindowSurface(window);
  EXPECT_EQ(deleted, 1) << "a detached surface goes back to the caller";
  // Detaching left the handle usable, so the same one can be attached again; from here the window
  // owns it and deletes it when destroyed.
  EXPECT_EQ(AttachWindowSurface(window, second), 1);
  DestroyDisplayWindow(window);
  EXPECT_EQ(deleted, 2) << "the window deletes its main surface";
  EXPECT_EQ(AttachWindowSurface(nullptr, second), 0);
}

// ---- Message-filter hook ----

struct DialogRun {
  // Counts the 0x8005 messages. A value of 1 shows that the key press was forwarded once and that
  // the character message was not forwarded too.
  int forwarded = 0;
  WPARAM key = 0;
  wchar_t typed[8] = {};
  // Counts the finish messages handled while waiting for the forwarded key, to put an end to the
  // wait.
  int rounds = 0;
};

constexpr int kEditId = 100;
constexpr UINT kFinish = WM_APP + 1;

INT_PTR CALLBACK TestDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // This is null until WM_INITDIALOG stores the pointer. Messages that come earlier reach the
  // default case, which must therefore not touch it.
  auto* run = reinterpret_cast<DialogRun*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 2, 2, 40, 12, dialog,
                                  reinterpret_cast<HMENU>(static_cast<intptr_t>(kEditId)), nullptr, nullptr);
      SetFocus(edit);
      // The messages are posted and not sent, because the hook sees only what the dialog's own
      // loop takes from the queue. The character is posted separately, so the edit box gets its
      // letter even though the key press is taken.
      PostMessageW(edit, WM_KEYDOWN, 'A', 0x1E0001);
      PostMessageW(edit, WM_CHAR, 'a', 0x1E0001);
      PostMessageW(dialog, kFinish, 0, 0);
      // FALSE tells the dialog manager to keep the focus set above instead of choosing a control
      // itself.
      return FALSE;
    }
    case 0x8005:
      ++run->forwarded;
      run->key = wParam;
      return TRUE;
    case kFinish:
      // The forwarded message is posted while the key is taken from the
      // queue, behind this one: give it a few rounds to arrive.
      if (!run->forwarded && ++run->rounds < 10) {
        // Reposts at most nine times; the tenth finish message ends the dialog. A key that is
        // never forwarded therefore fails the test instead of hanging it.
        PostMessageW(dialog, kFinish, 0, 0);
        return TRUE;
      }
      // The text is read before EndDialog, while the edit box still exists. The 1 given to
      // EndDialog becomes the result of the modal call.
      GetDlgItemTextW(dialog, kEditId, run->typed, 8);
      EndDialog(dialog, 1);
      return TRUE;
    default:
      return FALSE;
  }
}

// The hook is installed again after its last use was removed: each round
// forwards the key.
TEST_F(WindowTest, KeyDownInAModalDialogReachesTheDialogAsMessage8005) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NE(InstallMessageFilterHook(0), nullptr);
    EXPECT_EQ(InstallMessageFilterHook(0), InstallMessageFilterHook(0)) << "counted uses share the hook";
    // A dialog template needs these three words directly after its header. Left at zero they mean
    // no menu, the standard dialog class and an empty title, and the item count of zero is why the
    // edit box is made in code.
    struct {
      DLGTEMPLATE head;
      WORD menu, windowClass, title;
    } dialog = {};
    dialog.head.style = WS_POPUP | DS_MODALFRAME;
    dialog.head.cx = 60;
    dialog.head.cy = 40;
    DialogRun run;
    // The call returns only after the dialog has ended, so the run record can live on the stack
    // and be read right after.
    const INT_PTR result =
        DialogBoxIndirectParamW(nullptr, &dialog.head, nullptr, TestDialog, reinterpret_cast<LPARAM>(&run));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(run.forwarded, 1);
    EXPECT_EQ(run.key, static_cast<WPARAM>('A'));
    EXPECT_STREQ(run.typed, L"a") << "WM_CHAR is not swallowed";
    // Three installs, three removals; a fourth finds no use.
    EXPECT_EQ(RemoveMessageFilterHook(0), 1);
    EXPECT_EQ(RemoveMessageFilterHook(0), 1);
    EXPECT_EQ(RemoveMessageFilterHook(0), 1);
    EXPECT_EQ(RemoveMessageFilterHook(0), 0);
  }
}

// Calls the filter directly, without a hook installed. Each case has one condition wrong: first a
// character message in a dialog, then a key press in a menu. Zero means the message goes on as
// usual.
TEST(MessageFilter, OnlyKeyDownInDialogsIsTaken) {
  HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
  MSG msg = {window, WM_CHAR, 'a', 0, 0, {0, 0}};
  EXPECT_EQ(MessageFilterProc(MSGF_DIALOGBOX, 0, reinterpret_cast<LPARAM>(&msg)), 0);
  msg.message = WM_KEYDOWN;
  EXPECT_EQ(MessageFilterProc(MSGF_MENU, 0, reinterpret_cast<LPARAM>(&msg)), 0);
  DestroyWindow(window);
}

}  // namespace
