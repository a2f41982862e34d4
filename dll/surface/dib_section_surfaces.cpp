// cDIBSectionSurface and cDIBDCSurface: memory surfaces whose pixels live in a
// DIB section, so the pixel engine draws on them through `bits` and GDI
// through a memory DC with the section selected. The DIB-section surface makes
// that DC on demand (nested GetDC calls share it); the DIB-with-DC surface
// keeps it for its whole life.
#include <climits>
#include <cstring>
#include <new>

#include "palette/palettes.h"
#include "pixel/pixel_engine.h"
#include "velm/image_data.h"
#include "surface/gdi_surfaces.h"
#include "surface/surface_writes.h"
#include "velm/palette.h"
#include "velm/pixel.h"

namespace {

// A BITMAPINFO with room for the bit-field masks or a 256-entry colour table.
struct BitmapInfo256 {
  BITMAPINFOHEADER header;
  union {
    RGBQUAD colours[256];
    DWORD masks[3];
    WORD indexes[256];
  };
};

// The DC origin of a surface that reports one, as a point.
POINT DecodeOrigin(cSurfaceImplementation* surface) {
  // The two 16-bit halves are read back as signed numbers, so negative origins survive the packing
  // done by GetDCOrigin: the word 0xFFFE0005 gives x = 5 and y = -2. Only origins from -32768 to
  // 32767 fit.
  const uint32_t word = static_cast<uint32_t>(surface->GetDCOrigin());
  return POINT{static_cast<int16_t>(word & 0xFFFF), static_cast<int16_t>(word >> 16)};
}

// Bits per stored pixel of a depth (15 bits take 16).
int StoredBits(int depth) {
  // Zero means the depth is not supported, which ChangeDepth uses as its refusal.
  const int row = velm::pixel::DepthRow(depth);
  return row < 0 ? 0 : velm::pixel::StorageBits(row);
}

// Codes 3 and 4 are the two classes built on cDIBSectionSurface, so a true result is what makes
// the static_cast in CopyScreenModeFrom valid.
bool IsDIBSectionClass(cSurfaceImplementation* surface) {
  if (!surface) return false;
  const int code = surface->GetClassCode();
  return code == 3 || code == 4;
}

}  // namespace

// ---- cDIBSectionSurface ----

cDIBSectionSurface::cDIBSectionSurface()
    : cSurfaceImplementation(),
      dc(nullptr),
      originX(0),
      originY(0),
      window(nullptr),
      dcUseCount(0),
      header(),
      dibSection(nullptr),
      previousBitmap(nullptr),
      modeSaved(0),
      savedWindowRect(),
      savedMode(),
      savedStyle(0) {
  // A new surface has no format. MakeSection refuses to work while header.biBitCount is 0, so
  // ChangeDepth has to run before CreateCompatible can succeed.
  opRow = nullptr;
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biPlanes = 1;
}

// The order matters: GDI will not delete a bitmap that is still selected into a DC, so the earlier
// bitmap goes back first, then the DC is deleted, then the section.
cDIBSectionSurface::~cDIBSectionSurface() {
  if (dc) {
    if (previousBitmap) SelectObject(dc, previousBitmap);
    DeleteDC(dc);
    dc = nullptr;
  }
  previousBitmap = nullptr;
  dcUseCount = 0;
  if (dibSection) DeleteObject(dibSection);
  dibSection = nullptr;
  // The section owned the pixels; the base must not see them any more.
  bitsBlock = nullptr;
  bits = nullptr;
}

// Each class overrides this so that Release, which calls it virtually, runs the destructor of the
// real class. The memory is freed only when kDeleteFree is set.
void cDIBSectionSurface::DeleteThis(int deleteFlags) {
  this->~cDIBSectionSurface();
  if (deleteFlags & kDeleteFree) ::operator delete(this);
}

int cDIBSectionSurface::GetClassCode() { return 3; }

int cDIBSectionSurface::ChangeDepth(int newDepth) {
  const int bitCount = StoredBits(newDepth);
  if (!bitCount) return 0;
  // The section's layout is fixed when it is made: a surface that already
  // has pixels cannot take another pixel format over them.
  if (dibSection && velm::pixel::DepthRow(newDepth) != depthRow) return 0;
  // The base lays the rows out top-down and, at 8 bits, installs the default palette. The
  // bottom-up settings must therefore be applied after this call, or they would be overwritten.
  if (!cSurfaceImplementation::ChangeDepth(newDepth)) return 0;
  // DIB sections are bottom-up: row 0 is the last row in memory.
  bottomUp = -1;
  rowStep = -pitch;
  // With height 480 and pitch 640, row 0 starts 479 * 640 = 306560 bytes into the block, and the
  // negative rowStep walks from there back to bitsBlock.
  if (bitsBlock && height > 0) bits = bitsBlock + static_cast<intptr_t>(height - 1) * pitch;
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(bitCount);
  // A 16-bit DIB marked BI_RGB is read as 5:5:5, so depth 16 needs the bit-field form for its
  // 5:6:5 pixels while depth 15 stays with BI_RGB.
  header.biCompression = newDepth == 16 ? BI_BITFIELDS : BI_RGB;
  header.biSizeImage = static_cast<DWORD>(pitch) * static_cast<DWORD>(height > 0 ? height : 0);
  return 1;
}

// SetDIBColorTable changes the DIB that is selected into the DC, so the section must already be
// selected into target. Deeper formats and surfaces without a palette are left alone.
void cDIBSectionSurface::SetColourTable(HDC target) {
  if (!target || depth > 8 || !palette) return;
  RGBQUAD quads[256];
  velm::PaletteToRGBQuads(quads, palette->entries, 256);
  SetDIBColorTable(target, 0, 256, quads);
}

// This object is the pattern and is only read; the results go into surface. On failure surface may
// be partly filled in, and MakeCompatible then deletes it.
bool cDIBSectionSurface::MakeSection(cDIBSectionSurface* surface, int w, int h, bool keepDC) {
  if (w <= 0 || h <= 0 || !header.biBitCount) return false;
  velm::NoteSurfaceWrite();
  // DIB rows are padded to a multiple of four bytes: 5 pixels of 24 bits take 15 bytes and are
  // stored in 16.
  const int64_t rowBytes = velm::DwordRowBytes(w, header.biBitCount);
  // The product is formed in 64 bits before any narrowing, so the int pitch and the size put into
  // biSizeImage below cannot overflow.
  if (rowBytes > INT_MAX || rowBytes * h > INT_MAX - 16) return false;
  const int newPitch = static_cast<int>(rowBytes);

  // CopyFormat also clears the pixel pointers and takes a palette reference for the new surface.
  // It must come before the section is stored, because it would wipe bits and bitsBlock.
  surface->CopyFormat(this, w, h, newPitch);
  surface->bottomUp = -1;
  surface->rowStep = -newPitch;
  surface->window = window;
  surface->header = header;
  surface->header.biWidth = w;
  surface->header.biHeight = h;
  surface->header.biSizeImage = static_cast<DWORD>(newPitch) * static_cast<DWORD>(h);

  // The window's DC serves only as the model for the memory DC and is given back at once. A null
  // window gives the screen's DC.
  HDC windowDC = ::GetDC(window);
  HDC memoryDC = CreateCompatibleDC(windowDC);
  if (windowDC) ::ReleaseDC(window, windowDC);
  if (!memoryDC) return false;

  BitmapInfo256 info;
  std::memset(&info, 0, sizeof(info));
  info.header = surface->header;
  UINT usage = DIB_RGB_COLORS;
  if (header.biBitCount > 8) {
    // The header's bit count is 16 for both 15 and 16 bits, so the choice is made on depth. The
    // masks describe 5 red, 6 green and 5 blue bits.
    if (depth == 16) {
      info.header.biCompression = BI_BITFIELDS;
      info.masks[0] = 0xF800;
      info.masks[1] = 0x07E0;
      info.masks[2] = 0x001F;
    } else {
      info.header.biCompression = BI_RGB;
    }
  } else if (palette) {
    // The table has one entry for each possible pixel value, 1 << 8 = 256 at 8 bits.
    velm::PaletteToRGBQuads(info.colours, palette->entries, 1 << header.biBitCount);
  } else {
    // With no palette to copy colours from, the table holds indexes 0, 1, 2 and so on into the
    // logical palette of the DC passed to CreateDIBSection.
    usage = DIB_PAL_COLORS;
    for (int i = 0; i < (1 << header.biBitCount); ++i) info.indexes[i] = static_cast<WORD>(i);
  }
  // The new surface's header records the compression that was really used, so it agrees with the
  // section and not merely with the pattern.
  surface->header.biCompression = info.header.biCompression;

  void* sectionBits = nullptr;
  HBITMAP section = CreateDIBSection(memoryDC, reinterpret_cast<BITMAPINFO*>(&info), usage, &sectionBits, nullptr, 0);
  if (!section || !sectionBits) {
    if (section) DeleteObject(section);
    DeleteDC(memoryDC);
    return false;
  }
  surface->dibSection = section;
  surface->bitsBlock = static_cast<uint8_t*>(sectionBits);
  // As in ChangeDepth, bits points at the top row, which is the last one in memory.
  surface->bits = surface->bitsBlock + static_cast<intptr_t>(h - 1) * newPitch;

  // The DC was needed only to create the section. GetDC makes another when someone asks for one.
  if (!keepDC) {
    DeleteDC(memoryDC);
    return true;
  }
  HGDIOBJ previous = SelectObject(memoryDC, section);
  if (!previous || previous == HGDI_ERROR) {
    DeleteDC(memoryDC);
    return false;  // the caller's destruction deletes the section
  }
  // The surface takes over the DC only once the selection has worked. The failure path above
  // deletes the DC itself, and the destructor must not find it here and delete it again.
  surface->dc = memoryDC;
  surface->previousBitmap = previous;
  surface->SetColourTable(memoryDC);
  SetWindowOrgEx(memoryDC, surface->originX, surface->originY, nullptr);
  return true;
}

// Gives a freshly made surface this surface's format and a section of w x h
// (keeping its DC for its whole life with `keepDC`); null, with the surface
// deleted, when either fails.
cSurfaceImplementation* cDIBSectionSurface::MakeCompatible(cDIBSectionSurface* surface, int w, int h, bool keepDC) {
  // The callers allocate with std::nothrow, so running out of memory arrives here as null.
  if (!surface) return nullptr;
  if (!MakeSection(surface, w, h, keepDC)) {
    surface->DeleteThis(kDeleteFree);
    return nullptr;
  }
  return surface;
}

cSurfaceImplementation* cDIBSectionSurface::CreateCompatible(int w, int h) {
  return MakeCompatible(new (std::nothrow) cDIBSectionSurface(), w, h, false);
}

// The origin is remembered for DCs made later and applied at once to a live one. It becomes the
// logical coordinate of the top-left pixel: with originX = 10, pixel 3 is addressed as 13.
int cDIBSectionSurface::SetDCOrigin(int x, int y) {
  originX = x;
  originY = y;
  if (dc) SetWindowOrgEx(dc, x, y, nullptr);
  return 1;
}

// Packs y into the high word and x into the low word; x = 5 and y = -2 give 0xFFFE0005. Masking x
// keeps the sign bits of a negative value out of y's half.
int cDIBSectionSurface::GetDCOrigin() {
  return static_cast<int>((static_cast<uint32_t>(originY) << 16) | (originX & 0xFFFF));
}

int cDIBSectionSurface::HasDC() { return 1; }

// A device context draws into the section until it is given back: handing
// it out and taking it back both count as writes.
HDC cDIBSectionSurface::GetDC() {
  velm::NoteSurfaceWrite();
  // A nested call gets the same DC and raises the count, so each successful GetDC needs its own
  // ReleaseDC.
  if (dc && dcUseCount > 0) {
    ++dcUseCount;
    return dc;
  }
  // A surface that has only been formatted has no section to draw into.
  if (!dibSection) return nullptr;
  HDC windowDC = ::GetDC(window);
  HDC memoryDC = CreateCompatibleDC(windowDC);
  if (windowDC) ::ReleaseDC(window, windowDC);
  if (!memoryDC) return nullptr;
  HGDIOBJ previous = SelectObject(memoryDC, dibSection);
  if (!previous || previous == HGDI_ERROR) {
    DeleteDC(memoryDC);
    return nullptr;
  }
  SetColourTable(memoryDC);
  SetWindowOrgEx(memoryDC, originX, originY, nullptr);
  // The members are set only after everything has succeeded, so a failed call leaves no half-made
  // DC behind.
  dc = memoryDC;
  previousBitmap = previous;
  dcUseCount = 1;
  return dc;
}

// The argument is ignored because there is only one DC. After two GetDC calls the count is 2: the
// first release lowers it to 1 and the second takes the DC down.
void cDIBSectionSurface::ReleaseDC(HDC) {
  velm::NoteSurfaceWrite();
  if (dcUseCount >= 2) {
    --dcUseCount;
    return;
  }
  dcUseCount = 0;
  if (!dc) return;
  // GDI may still be drawing into the section: finish before the pixel
  // engine looks at the bits again.
  GdiFlush();
  // Deselecting the section leaves it free to be selected again by the next GetDC, and to be
  // deleted by the destructor.
  if (previousBitmap) SelectObject(dc, previousBitmap);
  DeleteDC(dc);
  dc = nullptr;
  previousBitmap = nullptr;
}

// A live DC keeps its own colour table, which must follow the new palette or GDI would go on
// drawing with the old colours. Without a live DC, GetDC sets the table later.
int cDIBSectionSurface::SetPalette(SharedPalette* newPalette, int remap) {
  const int result = cSurfaceImplementation::SetPalette(newPalette, remap);
  if (result && depth == 8 && dc) SetColourTable(dc);
  return result;
}

// The window is used only when a DC is created, so a live DC is not rebuilt.
int cDIBSectionSurface::AttachWindow(HWND newWindow) {
  window = newWindow;
  return 1;
}

// The mode, effect and parameter are ignored: this is a plain GDI copy.
int cDIBSectionSurface::BlitFromDC(HDC source, int x, int y, int sourceX, int sourceY, int w, int h, int, int,
                                   uintptr_t) {
  if (!source) return 0;
  HDC target = GetDC();
  if (!target) return 0;
  // The DC's window origin subtracts originX and originY from logical coordinates, so adding them
  // here lands the copy on surface pixel (x, y).
  const BOOL ok = BitBlt(target, x + originX, y + originY, w, h, source, sourceX, sourceY, SRCCOPY);
  ReleaseDC(target);
  return ok ? 1 : 0;
}

int cDIBSectionSurface::StretchFromDC(HDC source, int x, int y, int w, int h, int sourceX, int sourceY,
                                      int sourceWidth, int sourceHeight, int, int, uintptr_t) {
  if (!source) return 0;
  HDC target = GetDC();
  if (!target) return 0;
  const BOOL ok =
      StretchBlt(target, x + originX, y + originY, w, h, source, sourceX, sourceY, sourceWidth, sourceHeight, SRCCOPY);
  ReleaseDC(target);
  return ok ? 1 : 0;
}

int cDIBSectionSurface::Blit(cSurfaceImplementation* destination, int x, int y, int sourceX, int sourceY, int w,
                             int h, int mode, int effect, uintptr_t parameter, int blitFlags) {
  if (!destination) return 0;
  // Destinations with reachable pixels go to the pixel engine, which receives mode, effect and
  // flags. A DC-only destination gets a plain SRCCOPY through GDI instead.
  if (!destination->IsDCOnly())
    return cSurfaceImplementation::Blit(destination, x, y, sourceX, sourceY, w, h, mode, effect, parameter,
                                        blitFlags);
  HDC target = destination->GetDC();
  if (!target) return 0;
  HDC source = GetDC();
  if (!source) {
    destination->ReleaseDC(target);
    return 0;
  }
  // The destination's DC applies its own origin, so that origin is added first, just as this
  // surface's origin is added to the source position below.
  if (destination->HasDC()) {
    const POINT o = DecodeOrigin(destination);
    x += o.x;
    y += o.y;
  }
  const BOOL ok = BitBlt(target, x, y, w, h, source, sourceX + originX, sourceY + originY, SRCCOPY);
  ReleaseDC(source);
  destination->ReleaseDC(target);
  return ok ? 1 : 0;
}

int cDIBSectionSurface::Stretch(cSurfaceImplementation* destination, int x, int y, int w, int h, int sourceX,
                                int sourceY, int sourceWidth, int sourceHeight, int mode, int effect,
                                uintptr_t parameter, int blitFlags) {
  if (!destination) return 0;
  if (!destination->IsDCOnly())
    return cSurfaceImplementation::Stretch(destination, x, y, w, h, sourceX, sourceY, sourceWidth, sourceHeight, mode,
                                           effect, parameter, blitFlags);
  // Both sides must shrink: 100 x 50 to 50 x 25 takes this path, while 100 x 50 to 50 x 80 goes to
  // StretchBlt and loses the blit options.
  if (w > 0 && h > 0 && w < sourceWidth && h < sourceHeight) {
    // Shrinking: the memory stretch (with every blit option) into a surface
    // of the target size, then a plain blit of that onto the DC.
    cSurfaceImplementation* work = CreateCompatible(w, h);
    if (!work) return 0;
    int ok = cSurfaceImplementation::Stretch(work, 0, 0, w, h, sourceX, sourceY, sourceWidth, sourceHeight, mode,
                                             effect, parameter, blitFlags);
    // The work surface already has the target size, so this second step is a 1:1 copy. Release
    // follows whether or not it succeeds.
    if (ok) ok = work->Blit(destination, x, y, 0, 0, w, h, 0, 0, 0, 0);
    work->Release();
    return ok;
  }
  HDC target = destination->GetDC();
  if (!target) return 0;
  HDC source = GetDC();
  if (!source) {
    destination->ReleaseDC(target);
    return 0;
  }
  if (destination->HasDC()) {
    const POINT o = DecodeOrigin(destination);
    x += o.x;
    y += o.y;
  }
  const BOOL ok = StretchBlt(target, x, y, w, h, source, sourceX + originX, sourceY + originY, sourceWidth,
                             sourceHeight, SRCCOPY);
  ReleaseDC(source);
  destination->ReleaseDC(target);
  return ok ? 1 : 0;
}

// ---- Screen modes ----

void cDIBSectionSurface::EnumScreenModes(ScreenModeCallback callback, intptr_t user) {
  if (!callback) return;
  for (DWORD number = 0;; ++number) {
    DEVMODEA mode;
    std::memset(&mode, 0, sizeof(mode));
    mode.dmSize = sizeof(DEVMODEA);
    // The call fails once number passes the last mode, which ends the loop.
    if (!EnumDisplaySettingsA(nullptr, number, &mode)) return;
    const int32_t values[3] = {static_cast<int32_t>(mode.dmPelsWidth), static_cast<int32_t>(mode.dmPelsHeight),
                               static_cast<int32_t>(mode.dmBitsPerPel)};
    if (!callback(values, user)) return;
  }
}

int cDIBSectionSurface::SetScreenMode(HWND target, int w, int h, int bitsPerPixel) {
  // Only the first switch records the earlier state. A second switch without a restore must not
  // replace the desktop settings with the full-screen ones.
  const bool first = !modeSaved;
  if (first) {
    if (target) GetWindowRect(target, &savedWindowRect);
    std::memset(&savedMode, 0, sizeof(savedMode));
    savedMode.dmSize = sizeof(DEVMODEA);
    EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &savedMode);
  }
  DEVMODEA mode;
  std::memset(&mode, 0, sizeof(mode));
  mode.dmSize = sizeof(DEVMODEA);
  mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  mode.dmPelsWidth = static_cast<DWORD>(w);
  mode.dmPelsHeight = static_cast<DWORD>(h);
  mode.dmBitsPerPel = static_cast<DWORD>(bitsPerPixel);
  // A refusal leaves modeSaved as it was, so after a failed first switch the next attempt records
  // the state afresh.
  if (ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) return 0;
  if (target) {
    if (first) savedStyle = static_cast<int32_t>(GetWindowLongA(target, GWL_STYLE));
    // The whole style word is replaced, not merged, so the old one has to be read just before.
    SetWindowLongA(target, GWL_STYLE, static_cast<LONG>(0x86000000u));
    SetWindowPos(target, nullptr, 0, 0, w, h, SWP_NOZORDER | SWP_SHOWWINDOW);
  }
  modeSaved = 1;
  return 1;
}

// Does nothing unless a switch is on record. The target should be the window given to the first
// SetScreenMode, since its style and rectangle are the ones saved.
void cDIBSectionSurface::RestoreScreenMode(HWND target) {
  if (!modeSaved) return;
  // When the system refuses, modeSaved stays set and a later call can try again.
  if (ChangeDisplaySettingsA(&savedMode, 0) != DISP_CHANGE_SUCCESSFUL) return;
  if (target) {
    SetWindowLongA(target, GWL_STYLE, savedStyle);
    SetWindowPos(target, nullptr, savedWindowRect.left, savedWindowRect.top,
                 savedWindowRect.right - savedWindowRect.left, savedWindowRect.bottom - savedWindowRect.top,
                 SWP_NOZORDER | SWP_SHOWWINDOW);
  }
  modeSaved = 0;
}

// Hands over the saved state so that this surface can do the restore; the display is not touched,
// and the other surface keeps its own record.
void cDIBSectionSurface::CopyScreenModeFrom(cSurfaceImplementation* other) {
  if (!IsDIBSectionClass(other) || other == this) return;
  cDIBSectionSurface* from = static_cast<cDIBSectionSurface*>(other);
  modeSaved = from->modeSaved;
  savedWindowRect = from->savedWindowRect;
  savedMode = from->savedMode;
  savedStyle = from->savedStyle;
}

// ---- cDIBDCSurface ----

cDIBDCSurface::cDIBDCSurface() : cDIBSectionSurface() {}
cDIBDCSurface::~cDIBDCSurface() {}

void cDIBDCSurface::DeleteThis(int deleteFlags) {
  this->~cDIBDCSurface();
  if (deleteFlags & kDeleteFree) ::operator delete(this);
}

int cDIBDCSurface::GetClassCode() { return 4; }

// Passing true for keepDC is what gives this class its permanent DC.
cSurfaceImplementation* cDIBDCSurface::CreateCompatible(int w, int h) {
  return MakeCompatible(new (std::nothrow) cDIBDCSurface(), w, h, true);
}

// No use count is kept here, since the DC lives as long as the surface. It is null on a surface
// that was not made by CreateCompatible.
HDC cDIBDCSurface::GetDC() {
  velm::NoteSurfaceWrite();
  return dc;
}
void cDIBDCSurface::ReleaseDC(HDC) {
  velm::NoteSurfaceWrite();
  // The DC stays selected; GDI's queued drawing is finished before the pixel
  // engine reads the bits.
  GdiFlush();
}
