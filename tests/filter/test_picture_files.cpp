// Picture files by name with the test BMP filter: loading into surfaces of
// another depth or size, palettes, transparency options, probing, saving, and
// the fit rule of the dialog's preview.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/seams.h"
#include "filter/filter_fixture.h"
#include "filter/picture_dialog.h"
#include "velm/filter.h"
#include "velm/palette.h"
#include "velm/stream.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace {

using velmtest::Bytes;
using velmtest::EightBitPicture;
using velmtest::FilterFolder;
using velmtest::MakeBmp;

// A memory surface of the given size and depth.
cSurfaceImplementation* MakeSurface(cSurfaceHandle* surface, int width, int height, int depth) {
  cSurfaceHandle* prototype = nullptr;
  // The prototype carries the depth and the memory type, and Create adds the size. A failure comes
  // back as null, which the callers assert against.
  GetSurfacePrototype(&prototype, depth, SURF_TYPE_MEMORY, SURF_DRIVER_NONE);
  return surface->Create(width, height, prototype);
}

// Gives each test the surface library, a folder with the BMP plug-in and a manager loaded from it.
// Surfaces are locals of the test bodies, so they are gone before TearDown frees the library.
class PictureFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    InitSurfaceLibrary();
    manager_.LoadW(folder_.Path().c_str(), 0);
  }
  void TearDown() override {
    // The reverse of SetUp: the plug-ins go first, then the surface library they were loaded
    // under.
    manager_.UnloadAll();
    FreeSurfaceLibrary();
  }
  // Declared before the manager, so the folder is destroyed after it, when TearDown has already
  // let go of the plug-in file.
  FilterFolder folder_{L"bmp"};
  CImageFilterMgr manager_;
};

TEST_F(PictureFiles, EightBitFileIntoA24BitSurfaceKeepsItsDepthOnlyWithOption1) {
  const std::wstring path = folder_.Make(L"p.bmp", EightBitPicture());
  cSurfaceHandle surface;
  // Starts with a size and a depth that both differ from the file's, so the values checked after
  // the load can only come from the picture.
  ASSERT_NE(MakeSurface(&surface, 10, 10, 24), nullptr);
  uint32_t id = 0;
  ASSERT_NE(LoadPictureW(&manager_, path.c_str(), &surface, &id, 0), 0);
  EXPECT_EQ(id, kFilterIdBMP);
  EXPECT_EQ(surface.GetWidth(), 3);
  EXPECT_EQ(surface.GetHeight(), 2);
  EXPECT_EQ(surface.GetDepth(), 8);
  EXPECT_EQ(surface.GetPaletteColor(2), 0x00FF00u);
  uint32_t colour = 0;
  // The 8-bit pixel is read back as a colour through the palette: the top left one is red.
  ASSERT_TRUE(surface.GetPixel(0, 0, &colour));
  EXPECT_EQ(colour, RGB(0xFF, 0, 0));

  cSurfaceHandle kept;
  // This surface already has the picture's size, so only the depth is in question. The palette
  // indexes have to be turned into colours on the way in: green at (1, 0) and blue at (0, 1).
  ASSERT_NE(MakeSurface(&kept, 3, 2, 24), nullptr);
  ASSERT_NE(LoadPictureW(&manager_, path.c_str(), &kept, nullptr, kPictureKeepDepth), 0);
  EXPECT_EQ(kept.GetDepth(), 24);
  ASSERT_TRUE(kept.GetPixel(1, 0, &colour));
  EXPECT_EQ(colour, RGB(0, 0xFF, 0));
  ASSERT_TRUE(kept.GetPixel(0, 1, &colour));
  EXPECT_EQ(colour, RGB(0, 0, 0xFF));
}

TEST_F(PictureFiles, TransparencyOptions) {
  const std::wstring path = folder_.Make(L"p.bmp", EightBitPicture());
  cSurfaceHandle surface;
  ASSERT_NE(MakeSurface(&surface, 3, 2, 24), nullptr);
  // Differs from the red of the picture's top left pixel, so the two outcomes can be told apart:
  // the first load leaves this colour alone, the second replaces it.
  surface.SetTransparentColor(RGB(1, 2, 3));
  ASSERT_NE(LoadPictureW(&manager_, path.c_str(), &surface, nullptr, kPictureKeepDepth), 0);
  EXPECT_EQ(surface.GetTransparentColor(), RGB(1, 2, 3));
  ASSERT_NE(LoadPictureW(&manager_, path.c_str(), &surface, nullptr, kPictureKeepDepth | kPictureTopLeftTransparent),
            0);
  EXPECT_EQ(surface.GetTransparentColor(), RGB(0xFF, 0, 0));
}

TEST_F(PictureFiles, FailuresToOpenLeaveTheOutIdAlone) {
  cSurfaceHandle surface;
  ASSERT_NE(MakeSurface(&surface, 3, 2, 24), nullptr);
  // A marker value: if a failed load wrote to the output, it would no longer be 77.
  uint32_t id = 77;
  EXPECT_EQ(LoadPictureW(&manager_, L"", &surface, &id, 0), 0);
  EXPECT_EQ(LoadPictureW(&manager_, nullptr, &surface, &id, 0), 0);
  EXPECT_EQ(LoadPictureW(&manager_, folder_.File(L"missing.bmp").c_str(), &surface, &id, 0), 0);
  // The file exists and can be read, but its content is nothing the filter recognises.
  EXPECT_EQ(LoadPictureW(&manager_, folder_.Make(L"x.bmp", Bytes(80, 'x')).c_str(), &surface, &id, 0), 0);
  EXPECT_EQ(id, 77u);
  // A file that opens but has no width fails after its filter was found.
  const Bytes empty = MakeBmp(0, 2, 24, {});
  EXPECT_EQ(LoadPictureW(&manager_, folder_.Make(L"w0.bmp", empty).c_str(), &surface, &id, 0), 0);
  EXPECT_EQ(id, kFilterIdBMP);
  // The name ends in .bmp, yet the answer is no: the content decides, not the extension.
  EXPECT_EQ(CanReadPictureW(&manager_, folder_.File(L"x.bmp").c_str()), 0);
}

TEST_F(PictureFiles, ProbeAndPalette) {
  const std::wstring eight = folder_.Make(L"p.bmp", EightBitPicture());
  const std::wstring direct = folder_.Make(L"d.bmp", MakeBmp(2, 2, 24, {1, 2, 3, 4}));
  EXPECT_EQ(CanReadPictureW(&manager_, eight.c_str()), 1);
  EXPECT_EQ(CanReadPictureA(&manager_, velmtest::Narrow(direct).c_str()), 1);
  // Starts at -1 so that the 1 checked below must have been written by the call.
  int still = -1;
  EXPECT_EQ(ProbePictureFileW(&manager_, eight.c_str(), &still), 1);
  EXPECT_EQ(still, 1);
  // LOGPALETTE itself declares a single colour entry, so the call gets a larger structure with
  // room for 256 and sees it through a cast.
  LogPalette256 palette = {};
  ASSERT_EQ(GetPictureFilePaletteW(&manager_, eight.c_str(), reinterpret_cast<LOGPALETTE*>(&palette)), 1);
  EXPECT_EQ(palette.palNumEntries, 4);
  EXPECT_EQ(palette.palPalEntry[1].peRed, 0xFF);
  // A 24-bit picture has no palette to return, and the answer is 0 even though the file itself is
  // readable.
  EXPECT_EQ(GetPictureFilePaletteW(&manager_, direct.c_str(), reinterpret_cast<LOGPALETTE*>(&palette)), 0);
}

TEST_F(PictureFiles, SaveAndLoadBack) {
  cSurfaceHandle surface;
  ASSERT_NE(MakeSurface(&surface, 5, 3, 24), nullptr);
  surface.Fill(RGB(10, 20, 30));
  // Marks the last pixel of the last row. A 24-bit row of 5 pixels takes 15 bytes, which BMP pads
  // to 16, so a mistake in the padding or in the order of the rows would move this pixel.
  surface.SetPixel(4, 2, RGB(200, 100, 50));
  const std::wstring path = folder_.File(L"s.bmp");
  ASSERT_EQ(SavePictureW(&manager_, path.c_str(), &surface, 0), 1);
  cSurfaceHandle back;
  // Starts at 1 by 1, so reading the pixel at (4, 2) works only if the load has resized the
  // surface.
  ASSERT_NE(MakeSurface(&back, 1, 1, 24), nullptr);
  ASSERT_NE(LoadPictureW(&manager_, path.c_str(), &back, nullptr, 0), 0);
  uint32_t colour = 0;
  ASSERT_TRUE(back.GetPixel(4, 2, &colour));
  EXPECT_EQ(colour, RGB(200, 100, 50));
  ASSERT_TRUE(back.GetPixel(0, 0, &colour));
  EXPECT_EQ(colour, RGB(10, 20, 30));
  // An ID that no loaded filter has makes the save fail; no other filter steps in, although 0 was
  // accepted above.
  EXPECT_EQ(SavePictureW(&manager_, path.c_str(), &surface, 0x12345678), 0);
}

TEST(PictureSave, A32BitSurfaceWithAlphaGoesOutAt24BitsWhenThatIsAllTheFilterSaves) {
  InitSurfaceLibrary();
  FilterFolder folder({L"bmp824"});
  CImageFilterMgr manager;
  manager.LoadW(folder.Path().c_str(), 0);
  {
    // The surface lives in an inner block so that it is destroyed before FreeSurfaceLibrary runs.
    cSurfaceHandle surface;
    ASSERT_NE(MakeSurface(&surface, 2, 2, 32), nullptr);
    ASSERT_NE(surface.CreateAlpha(), nullptr);
    surface.Fill(RGB(1, 2, 3));
    const std::wstring path = folder.File(L"a.bmp");
    ASSERT_EQ(SavePictureW(&manager, path.c_str(), &surface, kFilterIdBMP), 1);
    const Bytes file = velmtest::ReadWholeFile(path);
    // Makes sure that the byte read next lies inside the file.
    ASSERT_GT(file.size(), 30u);
    // The bit depth is 14 bytes into the BMP info header, which follows a file header of 14 bytes:
    // offset 28.
    EXPECT_EQ(file[28], 24);
  }
  manager.UnloadAll();
  FreeSurfaceLibrary();
}

TEST(PicturePreview, FitRule) {
  // The tighter side sets the scale and fractions are cut off. For 100x300 in a frame of 100 the
  // width is 100 * 100 / 300 = 33. For 400x300, fitting the height would give a width of 133, so
  // the width decides and the height becomes 75.
  struct Case {
    int w, h, frameW, frameH, outW, outH;
  } cases[] = {
      {200, 100, 100, 100, 100, 50},  // wider than the frame
      {50, 40, 100, 100, 50, 40},     // never enlarged
      {100, 300, 100, 100, 33, 100},  // taller
      {400, 300, 100, 100, 100, 75},  // both, width decides
      {300, 400, 100, 100, 75, 100},  // both, height decides
      {100, 100, 100, 100, 100, 100},
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    velm::FitPicture(c.w, c.h, c.frameW, c.frameH, &w, &h);
    EXPECT_EQ(w, c.outW) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.outH) << c.w << "x" << c.h;
  }
}

}  // namespace

namespace {

// ---- The dialog's filter list ----

constexpr uint32_t kPipeId = 0x45507C50u;  // "P|PE"

// The second argument chooses the kind of dialog: 1 gives the list of an open dialog, with a group
// entry in front and "All files" at the end, and 0 the list of a save dialog, which has neither.
TEST(PictureDialog, FilterListsOfOpenAndSaveDialogs) {
  FilterFolder folder({L"pipe", L"bmp"});
  CImageFilterMgr manager;
  manager.LoadW(folder.Path().c_str(), 0);
  ASSERT_EQ(manager.GetCount(), 2);
  velm::PictureFilterList list;
  ASSERT_TRUE(velm::BuildPictureFilterList(&manager, 1, kPictureKindImages, kPipeId, &list));
  // A '|' in a filter's name would split its entry: it is dropped.
  EXPECT_EQ(list.filter,
            L"Image files|*.bmp;*.dib;*.bmp;*.dib|"
            L"Test BMP  files (*.bmp, *.dib)|*.bmp;*.dib|"
            L"Test PPE files (*.bmp, *.dib)|*.bmp;*.dib|"
            L"All files (*.*)|*.*||");
  EXPECT_EQ(list.filterIndex, 2);
  // Holds the first extension of each filter, each with its own null: twice four characters. The
  // length of 8 is given because the string would otherwise end at the first null.
  EXPECT_EQ(list.defaultExtensions, std::wstring(L"bmp\0bmp\0", 8));

  ASSERT_TRUE(velm::BuildPictureFilterList(&manager, 0, kPictureKindImages, 0, &list));
  EXPECT_EQ(list.filter, L"Test BMP  files (*.bmp, *.dib)|*.bmp;*.dib|Test PPE files (*.bmp, *.dib)|*.bmp;*.dib|||");
  EXPECT_EQ(list.filterIndex, 0);
  EXPECT_EQ(list.defaultExtension, L"bmp");
  // Positions count from 1 in list order, so 1 is the BMP filter, 2 is this one and 3 is past the
  // end, which gives 0.
  EXPECT_EQ(velm::PictureFilterIdAt(&manager, kPictureKindImages, 2), kPipeId);
  EXPECT_EQ(velm::PictureFilterIdAt(&manager, kPictureKindImages, 3), 0u);

  // No filter reads animations.
  ASSERT_TRUE(velm::BuildPictureFilterList(&manager, 1, kPictureKindAnimations, 0, &list));
  // The group entry stays even when no filter qualifies, with nothing between its bars, and "All
  // files" still follows.
  EXPECT_EQ(list.filter, L"Animation files||All files (*.*)|*.*||");
  ASSERT_TRUE(velm::BuildPictureFilterList(&manager, 1, kPictureKindImages | kPictureKindAnimations, 0, &list));
  // Only the heading is compared, 13 letters and the bar, because asking for both kinds changes
  // the group's name.
  EXPECT_EQ(list.filter.substr(0, 14), L"Graphic files|");
  manager.UnloadAll();
}

}  // namespace

namespace {

// ---- The dialog itself ----

// Drives the open dialog from a CBT hook: when the dialog is activated, the file
// name is typed and OK pressed (or Cancel, with an empty name).
std::wstring g_typedName;
// The running hook, kept so that the hook procedures can pass each call on to the next one in the
// chain.
HHOOK g_cbt = nullptr;

LRESULT CALLBACK DriveDialog(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    HWND dialog = reinterpret_cast<HWND>(wParam);
    wchar_t cls[32] = {};
    GetClassNameW(dialog, cls, 32);
    // "#32770" is the system's class for dialogs, and the preview panel inside the file dialog has
    // it too. The tests give the file dialog no owner, so GetParent returns null for it and a
    // window for the panel.
    if (std::wstring(cls) == L"#32770" && !GetParent(dialog)) {
      if (g_typedName.empty()) {
        // Posted, not sent: the command waits in the queue until the activation is over and the
        // dialog's own loop fetches it.
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      } else {
        // The dialog is a wide or an ANSI one, as the library's Unicode flag says.
        const std::string ansi = velmtest::Narrow(g_typedName);
        for (int control : {0x47c, 0x480}) {
          if (IsWindowUnicode(dialog)) {
            SendMessageW(dialog, CDM_SETCONTROLTEXT, control, reinterpret_cast<LPARAM>(g_typedName.c_str()));
          } else {
            SendMessageA(dialog, CDM_SETCONTROLTEXT, control, reinterpret_cast<LPARAM>(ansi.c_str()));
          }
        }
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
      }
    }
  }
  return CallNextHookEx(g_cbt, code, wParam, lParam);
}

// An open dialog's description: the file into `file`, starting in the folder.
OPENFILENAMEW OpenIn(const FilterFolder& folder, wchar_t (&file)[MAX_PATH]) {
  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof ofn;
  // The dialog writes its result into the caller's array. Taking the array by reference fixes its
  // size at MAX_PATH, so the length given on the next line always fits.
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrInitialDir = folder.Path().c_str();
  return ofn;
}

// The preview template, the hook and the filter string work together: the
// dialog opens, is cancelled, then confirms a typed name.
TEST(PictureDialog, OpenDialogWithThePreviewPanelRunsAndReturnsTheChosenFile) {
  InitSurfaceLibrary();
  FilterFolder folder({L"bmp", L"pipe"});
  CImageFilterMgr manager;
  manager.LoadW(folder.Path().c_str(), 0);
  const std::wstring picture = folder.Make(L"chosen.bmp", EightBitPicture());
  // Runs the same steps with the library's Unicode flag on and off. The chosen name must come back
  // as the same wide string either way.
  for (int unicode : {1, 0}) {
    SCOPED_TRACE(unicode ? "wide dialog" : "ANSI dialog");
    const int savedFlag = velm::SetUnicodeFlagForTest(unicode);
    wchar_t file[MAX_PATH] = {};
    OPENFILENAMEW ofn = OpenIn(folder, file);
    uint32_t id = 0;
    // Has to be in place before the call: the dialog is modal, so the test gets control again only
    // after the hook has made it close.
    g_cbt = SetWindowsHookExW(WH_CBT, DriveDialog, nullptr, GetCurrentThreadId());
    // An empty name tells DriveDialog to cancel, so the first call returns 0. The second has a
    // path to type and returns 1.
    g_typedName.clear();
    EXPECT_EQ(PictureFileDialogW(&ofn, 1, &manager, &id, kPictureKindImages), 0);
    g_typedName = picture;
    EXPECT_EQ(PictureFileDialogW(&ofn, 1, &manager, &id, kPictureKindImages), 1);
    UnhookWindowsHookEx(g_cbt);
    // The flag is shared by the whole library, so the value found at the start is put back before
    // the next round.
    velm::SetUnicodeFlagForTest(savedFlag);
    EXPECT_EQ(std::wstring(file), picture);
  }
  {
    // The ANSI form returns the name and its offsets in the caller's buffer.
    char file[MAX_PATH] = {};
    const std::string initial = velmtest::Narrow(folder.Path());
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = initial.c_str();
    uint32_t id = 0;
    g_cbt = SetWindowsHookExW(WH_CBT, DriveDialog, nullptr, GetCurrentThreadId());
    g_typedName = picture;
    EXPECT_EQ(PictureFileDialogA(&ofn, 1, &manager, &id, kPictureKindImages), 1);
    UnhookWindowsHookEx(g_cbt);
    EXPECT_EQ(std::string(file), velmtest::Narrow(picture));
    // Both offsets count characters from the start of the buffer and have to be passed back into
    // the caller's ANSI structure. For C:\t\chosen.bmp they would be 5 for the name and 12 for the
    // extension.
    EXPECT_STREQ(file + ofn.nFileOffset, "chosen.bmp");
    EXPECT_STREQ(file + ofn.nFileExtension, "bmp");
  }
  manager.UnloadAll();
  FreeSurfaceLibrary();
}

// What the panel showed once a picture was selected.
struct PanelSeen {
  // Stays false if the panel is not found, which tells a missing panel apart from one with wrong
  // contents.
  bool found = false;
  std::wstring type, width, height, depth;
  // GetPixel also returns CLR_INVALID when it fails, so neither an untouched nor a failed reading
  // can pass for the picture's green.
  COLORREF centre = CLR_INVALID;
};
// Filled by the timer callback while the modal dialog runs, and read by the test once the dialog
// has returned.
PanelSeen g_panel;

BOOL CALLBACK FindPreviewFrame(HWND window, LPARAM found) {
  wchar_t cls[16] = {};
  GetClassNameW(GetParent(window), cls, 16);
  // The control number alone may also occur elsewhere in the file dialog, so the parent must be a
  // dialog as well, as the preview panel is.
  if (GetDlgCtrlID(window) == velm::kPreviewFrame && std::wstring(cls) == L"#32770") {
    *reinterpret_cast<HWND*>(found) = window;
    // Ends the enumeration at the first match, so the window just stored is not replaced by a
    // later one.
    return FALSE;
  }
  return TRUE;
}

std::wstring FieldText(HWND panel, int id) {
  // The buffer starts out as zeros, so a control that does not exist gives an empty text.
  wchar_t text[64] = {};
  GetDlgItemTextW(panel, id, text, 64);
  return text;
}

// Once the dialog runs: its preview panel (the library's template, a child
// dialog holding the preview frame), the picture typed in and announced as
// selected, the fields, and the frame's centre as the screen shows it. Then
// the dialog is cancelled.
void CALLBACK InspectPanel(HWND dialog, UINT, UINT_PTR timer, DWORD) {
  // A timer keeps firing until it is stopped, and the inspection must run once only.
  KillTimer(dialog, timer);
  HWND frame = nullptr;
  EnumChildWindows(dialog, FindPreviewFrame, reinterpret_cast<LPARAM>(&frame));
  if (frame) {
    g_panel.found = true;
    HWND panel = GetParent(frame);
    for (int control : {0x47c, 0x480})
      SendMessageW(dialog, CDM_SETCONTROLTEXT, control, reinterpret_cast<LPARAM>(g_typedName.c_str()));
    OFNOTIFYW notify = {};
    notify.hdr.hwndFrom = dialog;
    notify.hdr.code = CDN_SELCHANGE;
    // Sent, not posted: the panel has handled the selection by the time this returns, so its
    // fields can be read right away.
    SendMessageW(panel, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
    g_panel.type = FieldText(panel, velm::kFieldType);
    g_panel.width = FieldText(panel, velm::kFieldWidth);
    g_panel.height = FieldText(panel, velm::kFieldHeight);
    g_panel.depth = FieldText(panel, velm::kFieldDepth);
    // RDW_UPDATENOW has the panel and its children painted before the call returns. Without it the
    // pixel below might be read while the painting is still pending.
    RedrawWindow(panel, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT r;
    GetClientRect(frame, &r);
    HDC dc = GetDC(frame);
    // A client rectangle starts at 0, 0, so half of its right and bottom edges is the centre.
    g_panel.centre = GetPixel(dc, r.right / 2, r.bottom / 2);
    ReleaseDC(frame, dc);
  }
  // Stands outside the condition so that the dialog is also closed when no panel was found.
  // Otherwise the modal call would not return and the test would hang.
  PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

LRESULT CALLBACK WatchDialog(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    HWND dialog = reinterpret_cast<HWND>(wParam);
    wchar_t cls[32] = {};
    GetClassNameW(dialog, cls, 32);
    // At activation the dialog is not yet ready to be inspected, so a timer gives it 300 ms, and
    // its own message loop then runs the callback. A further activation sets the same timer again
    // and does not add another.
    if (std::wstring(cls) == L"#32770" && !GetParent(dialog)) SetTimer(dialog, 0x5151, 300, InspectPanel);
  }
  return CallNextHookEx(g_cbt, code, wParam, lParam);
}

// The panel is there, shows a selected picture's type and size, and its frame
// leaves the preview visible: a green picture larger than the frame fills its
// centre.
TEST(PictureDialog, PreviewPanelShowsTheSelectedPicture) {
  InitSurfaceLibrary();
  FilterFolder folder({L"bmp"});
  CImageFilterMgr manager;
  manager.LoadW(folder.Path().c_str(), 0);
  // All pixels have index 1, which is green; index 0 is black. At 600 by 400 the picture has to be
  // scaled down, and any part of it that is shown is green.
  folder.Make(L"green.bmp", MakeBmp(600, 400, 8, std::vector<uint32_t>(600 * 400, 1), {0x000000, 0x00FF00}));
  wchar_t file[MAX_PATH] = {};
  OPENFILENAMEW ofn = OpenIn(folder, file);
  uint32_t id = 0;
  g_panel = PanelSeen();
  // A bare name this time, which the dialog looks up in the initial folder set by OpenIn.
  g_typedName = L"green.bmp";
  g_cbt = SetWindowsHookExW(WH_CBT, WatchDialog, nullptr, GetCurrentThreadId());
  // The result is 0 because InspectPanel cancels the dialog after it has taken its readings.
  EXPECT_EQ(PictureFileDialogW(&ofn, 1, &manager, &id, kPictureKindImages), 0);
  UnhookWindowsHookEx(g_cbt);
  // Without a panel the fields were not read, so comparing them would only add misleading
  // failures.
  ASSERT_TRUE(g_panel.found) << "no preview panel";
  EXPECT_EQ(g_panel.type, L"Test BMP ");
  EXPECT_EQ(g_panel.width, L"600");
  EXPECT_EQ(g_panel.height, L"400");
  EXPECT_EQ(g_panel.depth, L"8");
  EXPECT_EQ(g_panel.centre, RGB(0, 255, 0)) << "the preview is not shown";
  manager.UnloadAll();
  FreeSurfaceLibrary();
}

}  // namespace

namespace {

// ---- Animations by name ----

TEST(PictureAnimation, OpenReadAndCloseFrameByFrameThenSave) {
  InitSurfaceLibrary();
  FilterFolder folder({L"anim"});
  CImageFilterMgr manager;
  manager.LoadW(folder.Path().c_str(), 0);
  Bytes file = MakeBmp(2, 4, 24, {1, 1, 1, 1, 2, 2, 2, 2});
  // With 2 in this byte of the header the four rows are read as two frames of two rows each, which
  // is why the surface comes out 2 high below. The first frame has pixels of value 1, the second
  // of value 2.
  file[6] = 2;
  const std::wstring path = folder.Make(L"a.bmp", file);
  {
    CImageFilterClient client(&manager);
    cSurfaceHandle surface;
    ASSERT_NE(MakeSurface(&surface, 5, 5, 24), nullptr);
    // Opening already fits the surface to the frame and reads the first one into it, so the value
    // 1 is there before ReadAnimationFrame is called.
    ASSERT_EQ(OpenAnimationW(nullptr, path.c_str(), &surface, &client, 0), 1);
    EXPECT_EQ(surface.GetWidth(), 2);
    EXPECT_EQ(surface.GetHeight(), 2);
    uint32_t colour = 0;
    ASSERT_TRUE(surface.GetPixel(1, 1, &colour));
    EXPECT_EQ(colour, RGB(0, 0, 1));
    ASSERT_EQ(ReadAnimationFrame(nullptr, &surface, &client), 1);
    ASSERT_TRUE(surface.GetPixel(1, 1, &colour));
    EXPECT_EQ(colour, RGB(0, 0, 2));
    // Both frames have been read, so the call reports the end with 0.
    EXPECT_EQ(ReadAnimationFrame(nullptr, &surface, &client), 0);
    // A surface of another size is not written.
    cSurfaceHandle small;
    ASSERT_NE(MakeSurface(&small, 1, 1, 24), nullptr);
    EXPECT_EQ(ReadAnimationFrame(nullptr, &small, &client), 0);
    CloseAnimation(nullptr, &client);
    // Closing lets go of the input, and the same client then serves for saving.
    EXPECT_EQ(client.input, nullptr);

    const std::wstring out = folder.File(L"out.anim");
    ASSERT_EQ(client.SelectFilterByID(0x4D494E41u), 1);  // "ANIM"
    // Writes the surface as the first frame as well, so one AddAnimationFrame makes the two frames
    // counted below.
    ASSERT_EQ(BeginAnimationSaveW(nullptr, out.c_str(), &surface, &client, 0, 40, 0, 0), 1);
    ASSERT_EQ(AddAnimationFrame(nullptr, &surface, &client, 40), 1);
    CloseAnimation(nullptr, &client);
    const Bytes log = velmtest::ReadWholeFile(out);
    // "A" + 12, then two frames: "F", flag, rows (12 bytes each), delay.
    ASSERT_EQ(log.size(), 13u + (2 + 12 + 4) + (2 + 12 + 12 + 4));
    // The log has 13 + 18 + 30 = 61 bytes. The first frame's delay starts after its letter, flag
    // and 12 bytes, at offset 27, and the lowest byte comes first, so 40 stands there.
    EXPECT_EQ(log[13 + 2 + 12], 40);
    EXPECT_EQ(BeginAnimationSaveW(nullptr, nullptr, &surface, &client, 0, 40, 0, 0), 0);
  }
  manager.UnloadAll();
  FreeSurfaceLibrary();
}

}  // namespace

namespace {

// ---- Alpha ----

TEST(PictureAlpha, LoadedAlphaIsPremultipliedOnlyWhenTheManagerSaysSo) {
  InitSurfaceLibrary();
  FilterFolder folder({L"bmpalpha"});
  CImageFilterMgr manager;
  manager.LoadW(folder.Path().c_str(), 0);
  // One pixel, blue 50, green 100, red 200, alpha 128 in the fourth byte.
  Bytes file = MakeBmp(1, 1, 32, {0});
  const uint8_t pixel[4] = {50, 100, 200, 128};
  // The pixels follow a file header of 14 bytes and an info header of 40, so the only pixel is at
  // offset 54.
  std::memcpy(&file[54], pixel, 4);
  const std::wstring path = folder.Make(L"a.bmp", file);
  // The third case shows which setting wins: the option given with a single load turns
  // premultiplying off even though the manager has it on.
  struct Case {
    int premultiply, options;
    bool expectPremultiplied;
  } cases[] = {{0, 0, false}, {1, 0, true}, {1, kPictureNoPremultiply, false}};
  for (const Case& c : cases) {
    manager.SetPremultiplyAlpha(c.premultiply);
    // Made anew for each case, so no alpha or colour from the load before can remain.
    cSurfaceHandle surface;
    ASSERT_NE(MakeSurface(&surface, 1, 1, 32), nullptr);
    ASSERT_NE(LoadPictureW(&manager, path.c_str(), &surface, nullptr, c.options), 0);
    ASSERT_TRUE(surface.HasAlpha());
    // The alpha value itself is the same in all three cases; only the colours may change.
    EXPECT_EQ(surface.GetAlphaBuffer()[0], 128);
    uint32_t colour = 0;
    ASSERT_TRUE(surface.GetPixel(0, 0, &colour));
    const int red = GetRValue(colour);
    if (c.expectPremultiplied) {
      // 200 * 128 / 255 is 100.4. The tolerance of 1 leaves the way of rounding open, and an
      // untouched red would still be 200.
      EXPECT_NEAR(red, 100, 1) << c.premultiply << "/" << c.options;
    } else {
      EXPECT_EQ(red, 200) << c.premultiply << "/" << c.options;
    }
  }
  manager.UnloadAll();
  FreeSurfaceLibrary();
}

}  // namespace
